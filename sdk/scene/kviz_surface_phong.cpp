/*
 * Binds the five specular and reflection values to named properties, gives them their starting
 * values and copies them between materials. The constructor binds all five handles before
 * InitDefaults, because the defaults are written through those handles. Clone builds a fresh
 * material through Create, which starts with these defaults, and then overwrites them with
 * CopyFrom.
 */
#include "scene/kviz_surface_phong.h"

namespace {

using Vector3 = vizVectorTemplate3<double>;

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSurfacePhong)

KVizSurfacePhong::KVizSurfacePhong(KVizSdkManagerBase* manager, const char* name)
    : KVizSurfaceLambert(manager, name) {
    BindProperty(mSpecularColor, "SpecularColor", DTColor);
    BindProperty(mSpecularFactor, "SpecularFactor", GetPropertyDataTypeFromCode(eVizValueDouble));
    BindProperty(mShininessExponent, "ShininessExponent",
                 GetPropertyDataTypeFromCode(eVizValueDouble));
    BindProperty(mReflectionColor, "ReflectionColor", DTColor);
    BindProperty(mReflectionFactor, "ReflectionFactor",
                 GetPropertyDataTypeFromCode(eVizValueDouble));
    InitDefaults();
}

KVizSurfacePhong::~KVizSurfacePhong() = default;

void KVizSurfacePhong::InitDefaults() {
    // Has to run first: it puts "unknown" into "ShadingModel", so calling it after SetShadingModel
    // below would wipe out "Phong".
    InitMaterialDefaults();
    mSpecularColor.Set(Vector3(0.2, 0.2, 0.2));
    mSpecularFactor.Set(1.0);
    mShininessExponent.Set(20.0);
    mReflectionColor.Set(Vector3(0.0, 0.0, 0.0));
    mReflectionFactor.Set(1.0);
    SetShadingModel(KString("Phong"));
}

KVizSurfacePhong& KVizSurfacePhong::CopyFrom(const KVizSurfacePhong& source) {
    if (&source == this) return *this;
    KVizSurfaceLambert::CopyFrom(source);
    mSpecularColor.Set(source.mSpecularColor.Get());
    mSpecularFactor.Set(source.mSpecularFactor.Get());
    mShininessExponent.Set(source.mShininessExponent.Get());
    mReflectionColor.Set(source.mReflectionColor.Get());
    mReflectionFactor.Set(source.mReflectionFactor.Get());
    return *this;
}

KVizObject* KVizSurfacePhong::Clone(int cloneType) {
    // Other clone types get null, so callers must test the result.
    if (cloneType != 2) return nullptr;
    KVizSurfacePhong* copy = Create(GetSdkManager(), GetName());
    if (copy) copy->CopyFrom(*this);
    return copy;
}
