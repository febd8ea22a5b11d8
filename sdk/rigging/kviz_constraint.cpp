/*
 * Gives constraints of different kinds one shared implementation driven by a description table.
 * BuildKind receives a block and a kind, makes one handle per row, has the block's properties
 * created, notes which of them the default take will need, and then binds the handles. Handle i
 * belongs to row i from then on, and cloning and the offset setter rely on that. Object lists are
 * looked up by name in the block, whose record of direction decides whether a call works on the
 * sources or the destinations of the list's property.
 */
#include "rigging/kviz_constraint.h"

#include <algorithm>
#include <cstring>

#include "core/plug/kplug.h"
#include "rigging/kviz_constraint_internal.h"

namespace {

// The constructor passes this table with a count of 1; a text added here needs that count raised
// too.
const char* const kErrorTexts[] = {"Error"};

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraint)

// ---- lifetime -----------------------------------------------------------------------------------

KVizConstraint::KVizConstraint(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, &mError), mError(kErrorTexts, 1) {}

KVizConstraint::~KVizConstraint() = default;

void KVizConstraint::CreateInternalObject() {
    // A block already set by BuildKind is kept rather than replaced by the base class's.
    if (!mBlock) KVizTakeNodeContainer::CreateInternalObject();
}

void KVizConstraint::Destruct(bool recursive, bool dependents) {
    KVizTakeNodeContainer::Destruct(recursive, dependents);
    // Cleared after the base has finished; from here the block getters fall back to the stored
    // object and the list calls find nothing.
    mBlock = nullptr;
}

void KVizConstraint::BuildKind(KVizConstraint_internal* block, const KindDescription& kind) {
    // The description is kept by address, so it must outlive the constraint.
    mKind = &kind;
    mHandles.clear();
    for (int i = 0; i < kind.mRowCount; ++i) mHandles.push_back(MakeHandle(kind.mRows[i].mType));
    mBlock = block;
    CreateKindProperties();
    // Placed after the block's properties exist and before the rows are bound: a property that
    // binding adds or turns animatable is not in the deferred list.
    DeferDefaultTake();
    mBlock->SetName(GetName());
    SyncPropertiesFromInternal();
    for (int i = 0; i < kind.mRowCount; ++i) {
        BindRow(kind.mRows[i], *mHandles[static_cast<std::size_t>(i)]);
    }
}

// Most constraints never have their takes looked at, and a character's default take alone holds
// hundreds of curves: the take is built when first reached, with the channels the constructor
// would have built, those of the block's properties animatable now.
void KVizConstraint::DeferDefaultTake() {
    mDeferredChannels.clear();
    for (int i = 0; i < mBlock->GetPropertyCount(); ++i) {
        const KProperty* property = mBlock->GetPropertyAt(i);
        if (property && property->IsAnimatable()) mDeferredChannels.push_back(property);
    }
    // Sorted by address purely for the binary search; channel order comes from the block walk in
    // BuildPendingDefaultTake.
    std::sort(mDeferredChannels.begin(), mDeferredChannels.end());
    CreateDefaultTakeNodeWhenReached();
}

bool KVizConstraint::HasDeferredChannel(const KProperty* property) const {
    return property &&
           std::binary_search(mDeferredChannels.begin(), mDeferredChannels.end(), property);
}

// In block order, as built at construction; a property removed since built the take first.
void KVizConstraint::BuildPendingDefaultTake(KVizTakeNode* takeNode) {
    if (mBlock && takeNode) {
        // Walks the block's present properties and uses the deferred addresses just for
        // comparison, so none of them is followed.
        for (int i = 0; i < mBlock->GetPropertyCount(); ++i) {
            KProperty* property = mBlock->GetPropertyAt(i);
            if (HasDeferredChannel(property)) CreatePropertyChannels(property, takeNode);
        }
    }
    // Emptied even when nothing could be built, after which PendingTakeIgnores answers false for
    // every property.
    mDeferredChannels.clear();
    mDeferredChannels.shrink_to_fit();
}

// The values of the channels the take is built with are read when it is built; any other
// property reaching the take builds it first.
bool KVizConstraint::PendingTakeIgnores(KVizProperty* property) const {
    return property && HasDeferredChannel(property->GetKProperty());
}

void KVizConstraint::BindRow(const PublicRow& row, KVizProperty& handle) {
    // The property has to exist before the default and the flags below can be put on it.
    handle.CreateDynamic(this, row.mName, DataTypeOf(row.mType), "");
    if (row.mHasDefault) {
        if (row.mType == eBoolValue) {
            handle.SetBool(row.mDefault[0] != 0.0);
        } else if (row.mType == eVectorValue) {
            // A vector row uses its whole default array, the other types its first element.
            handle.Set(row.mDefault, eVizValueDouble3);
        } else {
            // Enum defaults pass through here as well, so choice 2 is stored in the row as 2.0.
            handle.SetDouble(row.mDefault[0]);
        }
    }
    if (row.mAnimatable) {
        handle.ModifyFlag(KVizProperty::eAnimatable | KVizProperty::eAnimated, true);
    }
}

KVizPropertyDataType KVizConstraint::DataTypeOf(EPublicType type) {
    switch (type) {
        case eBoolValue:
            return DTBool;
        case eEnumValue:
            return DTEnum;
        case eWeightValue:
            return DTWeight;
        case eNumberValue:
            return DTNumber;
        case eVectorValue:
            return DTVector;
        case eObject:
            break;
    }
    // Reached by eObject and by any type without a case above; a new type needs a case both here
    // and in MakeHandle.
    return DTObject;
}

std::unique_ptr<KVizProperty> KVizConstraint::MakeHandle(EPublicType type) {
    switch (type) {
        case eBoolValue:
            return std::make_unique<KVizTypedProperty<bool>>();
        case eEnumValue:
            return std::make_unique<KVizTypedProperty<int>>();
        case eWeightValue:
        case eNumberValue:
            return std::make_unique<KVizTypedProperty<double>>();
        case eVectorValue:
            // SetOffset casts its handle to exactly this type without a check, so the two must
            // change together.
            return std::make_unique<KVizTypedProperty<vizVectorTemplate3<double>>>();
        case eObject:
            break;
    }
    return std::make_unique<KVizTypedProperty<vizReference>>();
}

// ---- object operations --------------------------------------------------------------------------

KVizObject* KVizConstraint::Clone(int cloneType) {
    if (!mKind || cloneType != 2) return nullptr;
    KVizSdkManagerBase* manager = GetSdkManager();
    // Created through the manager by class id, so that the copy is of this object's own class and
    // sets up its own handles; a null manager or a failed creation ends in null.
    auto* copy = dynamic_cast<KVizConstraint*>(
        manager ? manager->CreateObject(GetClassId(), GetName()) : nullptr);
    if (!copy) return nullptr;
    copy->CopyFrom(*this);
    copy->mError = mError;
    // Values are paired by position, and the shorter list sets the limit.
    const std::size_t count = std::min(mHandles.size(), copy->mHandles.size());
    for (std::size_t i = 0; i < count; ++i) copy->mHandles[i]->CopyValue(*mHandles[i]);
    return copy;
}

KVizObject_internal* KVizConstraint::GetInternalPlugImpl() const {
    return mBlock ? mBlock : GetStoredInternalObject();
}

KVizObject_internal* KVizConstraint::GetInternalObjectImpl() const {
    return mBlock ? mBlock : GetStoredInternalObject();
}

KString KVizConstraint::GetTypeName() const {
    return KString(mKind ? mKind->mTypeName : "Constraint");
}

KStringList KVizConstraint::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("");
    return list;
}

void KVizConstraint::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    if (!mBlock) return;
    for (int i = 0; i < mBlock->GetPropertyCount(); ++i) {
        KProperty* property = mBlock->GetPropertyAt(i);
        // Tests the flag at the time of the call, whereas the deferred default take uses the set
        // noted at construction.
        if (property && property->IsAnimatable()) CreatePropertyChannels(property, takeNode);
    }
}

void KVizConstraint::PropertyRemoved(KVizProperty* property) {
    KVizTakeNodeContainer::PropertyRemoved(property);
    if (!property) return;
    for (auto& handle : mHandles) {
        // The handle is emptied but keeps its slot, since erasing it would shift later handles
        // away from their rows.
        if (*handle == *property) *handle = KVizProperty();
    }
}

// ---- constraint operations ----------------------------------------------------------------------

int KVizConstraint::GetConstraintType() const {
    // Until BuildKind has run there is no kind, and the type is eUnidentified.
    return mKind ? mKind->mType : eUnidentified;
}

void KVizConstraint::SetOffset(KVizVec4 offset) {
    if (!mKind || !mKind->mOffsetName) return;
    for (int i = 0; i < mKind->mRowCount; ++i) {
        if (std::strcmp(mKind->mRows[i].mName, mKind->mOffsetName) != 0) continue;
        // The fourth component is dropped: (1, 2, 3, 1) is stored as (1, 2, 3). The row named by
        // mOffsetName must be a vector row for the cast below to hold.
        const vizVectorTemplate3<double> xyz(offset[0], offset[1], offset[2]);
        static_cast<KVizTypedProperty<vizVectorTemplate3<double>>&>(
            *mHandles[static_cast<std::size_t>(i)])
            .Set(xyz);
        return;
    }
}

// ---- object lists -------------------------------------------------------------------------------

KVizProperty KVizConstraint::ListProperty(const char* listName, bool* sources) const {
    // For an unknown name or a missing block the direction is left unwritten and an invalid
    // property returned, so callers test the property before using the direction.
    const KVizConstraintObjectList* list = mBlock ? mBlock->FindObjectList(listName) : nullptr;
    if (!list) return KVizProperty();
    *sources = list->GetDirection() == KVizConstraintObjectList::eSource;
    return FindProperty(listName, true);
}

int KVizConstraint::GetConstraintObjectCount(const char* listName) const {
    bool sources = true;
    const KVizProperty property = ListProperty(listName, &sources);
    if (!property.IsValid()) return 0;
    return sources ? GetSrcObjectCountImpl(&property, KVizObject::ClassId)
                   : GetDstObjectCountImpl(&property, KVizObject::ClassId);
}

KVizObject* KVizConstraint::GetConstraintObject(const char* listName, int index) const {
    bool sources = true;
    const KVizProperty property = ListProperty(listName, &sources);
    // The index is checked against the count for the same list, so an unknown list, a negative
    // index or one past the end gives null.
    if (!property.IsValid() || index < 0 || index >= GetConstraintObjectCount(listName)) {
        return nullptr;
    }
    KVizPlug* plug = sources ? GetSrcObjectImpl(&property, KVizObject::ClassId, index)
                             : GetDstObjectImpl(&property, KVizObject::ClassId, index);
    return KVizAsObject(plug);
}

bool KVizConstraint::AddConstraintObject(const char* listName, KVizObject* object) {
    return ChangeConstraintObject(listName, object, true);
}

bool KVizConstraint::RemoveConstraintObject(const char* listName, KVizObject* object) {
    return ChangeConstraintObject(listName, object, false);
}

bool KVizConstraint::ChangeConstraintObject(const char* listName, KVizObject* object,
                                            bool connect) {
    bool sources = true;
    KVizProperty property = ListProperty(listName, &sources);
    if (!property.IsValid() || !object) return false;
    if (sources) {
        // In a source list the property is the receiving end, so the object is connected to it
        // directly.
        return connect ? property.ConnectSrcObject(object) : property.DisconnectSrcObject(object);
    }
    // A property is no object: the constrained object takes it as a source on the mirrors.
    KPlug* objectMirror = object->GetInternalPlug();
    KPlug* propertyPlug = property.GetInternalPlug();
    if (!objectMirror || !propertyPlug) return false;
    // Here the roles are swapped: the object's mirror receives the property, which makes the
    // object a destination of the list, as GetConstraintObject expects when it reads it back.
    return connect ? objectMirror->ConnectSrc(propertyPlug)
                   : objectMirror->DisconnectSrc(propertyPlug);
}
