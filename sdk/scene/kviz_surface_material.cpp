/*
 * Implements a material whose values live in named properties, paired with a mirror object in the
 * older layer. The constructor creates the mirror, then binds the handles, then writes defaults
 * through them. Copying and comparing walk the property list instead of the fields, so they also
 * reach properties that derived classes bind.
 */
#include "scene/kviz_surface_material.h"

#include <new>

#include "animation/kviz_take_node_container_internal.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "scene/kviz_mirror_helpers_internal.h"
#include "scene/kviz_node_attribute_internal.h"

// ---- mirror -------------------------------------------------------------------------------------

namespace {

// The constructor passes this table to mError with a count of 1, so a new text needs that count
// raised too.
const char* const kErrorTexts[] = {"Take node error"};

// The older-layer mirror of a surface material. It holds no values of its own: the material's
// properties are mirrored onto it.
class KVizSurfaceMaterial_internal : public KVizTakeNodeContainer_internal {
public:
    static TypeInfo& GetTypeRecord() {
        // Looked up on the first call and then shared by every mirror, since the reference is
        // static.
        static TypeInfo& record = KVizSceneMirrorRecord("KVizSurfaceMaterial_internal");
        return record;
    }

    explicit KVizSurfaceMaterial_internal(KVizObject* owner)
        : KVizTakeNodeContainer_internal(owner) {
        // The result is dropped: the call makes sure the type record has been looked up once a
        // mirror exists.
        GetTypeRecord();
    }
    TypeInfo* GetClassTypeInfo() const override { return &GetTypeRecord(); }
};

}  // namespace

// ---- material -----------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSurfaceMaterial)

KVizSurfaceMaterial::KVizSurfaceMaterial(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, &mError), mError(kErrorTexts, 1) {
    mInternal = new KVizSurfaceMaterial_internal(this);
    SyncPropertiesFromInternal();
    CreateDefaultTakeNode();
    BindProperty(mShadingModel, "ShadingModel", DTKString);
    BindProperty(mMultiLayer, "MultiLayer", DTBool);
    // Needs both handles bound above, because it writes through them.
    InitMaterialDefaults();
}

KVizSurfaceMaterial::~KVizSurfaceMaterial() = default;

// Also used by derived constructors for their own handles. The name and type given here are the
// keys by which CopyFrom and IsEquivalentTo later find the property.
void KVizSurfaceMaterial::BindProperty(KVizProperty& handle, const char* name,
                                       KVizPropertyDataType type) {
    // A material short of one of its properties would be written without it: not made.
    if (!handle.CreateDynamic(this, name, type, "").IsValid()) throw std::bad_alloc();
    // No flag bits: only refreshes the mirrored older property.
    handle.ModifyFlag(0, true);
}

void KVizSurfaceMaterial::InitMaterialDefaults() {
    SetShadingModel(KString("unknown"));
    mMultiLayer.Set(false);
}

// Accepts any string without checking it against known models, so the result is true in every
// case.
bool KVizSurfaceMaterial::SetShadingModel(const KString& model) {
    mShadingModel.Set(model);
    return true;
}

// Matches by name and data type, not by position. A property missing from other counts as a
// difference, and one that only other has is not looked at.
bool KVizSurfaceMaterial::IsEquivalentTo(const KVizSurfaceMaterial& other) const {
    for (int i = 0; i < GetPropertyCount(); ++i) {
        const KVizProperty mine = GetProperty(i);
        const KString name = mine.GetName();
        const KVizProperty theirs = other.FindProperty(name.Buffer(), mine.GetPropertyDataType());
        if (!theirs.IsValid() || !mine.CompareValue(theirs)) return false;
    }
    return true;
}

KVizSurfaceMaterial& KVizSurfaceMaterial::CopyFrom(const KVizSurfaceMaterial& source) {
    if (&source == this) return *this;
    KVizTakeNodeContainer::CopyFrom(source);
    for (int i = 0; i < source.GetPropertyCount(); ++i) {
        const KVizProperty from = source.GetProperty(i);
        const KString name = from.GetName();
        const KVizPropertyDataType type = from.GetPropertyDataType();
        KVizProperty to = FindProperty(name.Buffer(), type);
        // A source property with no match here is created first: if only the source has
        // "DiffuseColor", this material gains it and then takes its value. Properties found only
        // here are not visited by this loop.
        if (!to.IsValid()) to = KVizProperty::Create(this, name.Buffer(), type, "", false);
        to.CopyValue(from);
    }
    return *this;
}

void KVizSurfaceMaterial::Destruct(bool recursive, bool dependents) {
    // Layer elements name it by its address: the manager clears them once the destruction ends.
    if (KVizSdkManagerBase* manager = GetSdkManager()) {
        manager->NoteDestroyedReferent(static_cast<const KVizSurfaceMaterial*>(this));
    }
    KVizTakeNodeContainer::Destruct(recursive, dependents);
    // From here on both internal getters return null.
    mInternal = nullptr;
}

KVizObject* KVizSurfaceMaterial::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    // Makes a plain KVizSurfaceMaterial, so a derived class has to override Clone to keep its own
    // type.
    KVizSurfaceMaterial* copy = Create(GetSdkManager(), GetName());
    if (copy) copy->CopyFrom(*this);
    return copy;
}

KVizObject_internal* KVizSurfaceMaterial::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizSurfaceMaterial::GetInternalObjectImpl() const {
    return mInternal;
}

void KVizSurfaceMaterial::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    // Passes mInternal as it stands, so this belongs before Destruct, which clears the pointer.
    KCreateMirrorPropertyChannels(*this, mInternal, takeNode);
}
