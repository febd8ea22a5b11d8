/*
 * Extends the base material with nine properties bound by name, gives them their defaults, and
 * copies or clones them. The base constructor runs first and sets the shading model to "unknown",
 * so this one replaces it with "Lambert".
 */
#include "scene/kviz_surface_lambert.h"

namespace {

using Vector3 = vizVectorTemplate3<double>;

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSurfaceLambert)

KVizSurfaceLambert::KVizSurfaceLambert(KVizSdkManagerBase* manager, const char* name)
    : KVizSurfaceMaterial(manager, name) {
    // Bind before Set: BindProperty ties the handle to its property, and a failed creation throws
    // std::bad_alloc out of this constructor.
    BindProperty(mEmissiveColor, "EmissiveColor", DTColor);
    BindProperty(mEmissiveFactor, "EmissiveFactor", DTNumber);
    BindProperty(mAmbientColor, "AmbientColor", DTColor);
    BindProperty(mAmbientFactor, "AmbientFactor", DTNumber);
    BindProperty(mDiffuseColor, "DiffuseColor", DTColor);
    BindProperty(mDiffuseFactor, "DiffuseFactor", DTNumber);
    BindProperty(mBump, "Bump", DTVector);
    BindProperty(mTransparentColor, "TransparentColor", DTColor);
    BindProperty(mTransparencyFactor, "TransparencyFactor", DTNumber);
    mEmissiveColor.Set(Vector3(0.0, 0.0, 0.0));
    mEmissiveFactor.Set(1.0);
    mAmbientColor.Set(Vector3(0.2, 0.2, 0.2));
    mAmbientFactor.Set(1.0);
    mDiffuseColor.Set(Vector3(0.8, 0.8, 0.8));
    mDiffuseFactor.Set(1.0);
    mBump.Set(Vector3(0.0, 0.0, 0.0));
    mTransparentColor.Set(Vector3(0.0, 0.0, 0.0));
    mTransparencyFactor.Set(0.0);
    SetShadingModel(KString("Lambert"));
}

KVizSurfaceLambert::~KVizSurfaceLambert() = default;

KVizSurfaceLambert& KVizSurfaceLambert::CopyFrom(const KVizSurfaceLambert& source) {
    if (&source == this) return *this;
    // Carries the shading model and the multi-layer flag, which the sets below do not touch.
    KVizSurfaceMaterial::CopyFrom(source);
    mEmissiveColor.Set(source.mEmissiveColor.Get());
    mEmissiveFactor.Set(source.mEmissiveFactor.Get());
    mAmbientColor.Set(source.mAmbientColor.Get());
    mAmbientFactor.Set(source.mAmbientFactor.Get());
    mDiffuseColor.Set(source.mDiffuseColor.Get());
    mDiffuseFactor.Set(source.mDiffuseFactor.Get());
    mBump.Set(source.mBump.Get());
    mTransparentColor.Set(source.mTransparentColor.Get());
    mTransparencyFactor.Set(source.mTransparencyFactor.Get());
    return *this;
}

KVizObject* KVizSurfaceLambert::Clone(int cloneType) {
    // Types other than 2 give null, as does a failed Create, so callers must check the result.
    // CopyFrom is called on the Lambert type, so its nine values are included.
    if (cloneType != 2) return nullptr;
    KVizSurfaceLambert* copy = Create(GetSdkManager(), GetName());
    if (copy) copy->CopyFrom(*this);
    return copy;
}
