/*
 * Holds the registration steps that the constructors generated from the row lists call, one call
 * per row, so the order of the rows is the order in which properties join the block. Bool,
 * enumeration and list properties are members embedded in the block, while values are made on it
 * by name. Teardown therefore has to close the block while those members still exist.
 */
#include "rigging/kviz_constraint_internal.h"

#include "core/plug/kdata_type.h"
#include "scene/kviz_node_attribute_internal.h"

namespace {

// State flag of a property that the takes animate; always set together with the animatable mark.
constexpr std::uint32_t kAnimatedFlag = 0x08;
// State flag of a property that is an object list.
constexpr std::uint32_t kObjectListStateFlag = 0x01;

}  // namespace

KPlug::TypeInfo& KVizConstraintBlockRecord(const char* name) {
    return KVizSceneMirrorRecord(name);
}

KPlug::TypeInfo& KVizConstraint_internal::GetTypeRecord() {
    static KPlug::TypeInfo& record = KVizConstraintBlockRecord("KVizConstraint_internal");
    return record;
}

KPlug::TypeInfo* KVizConstraint_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

KVizConstraint_internal::KVizConstraint_internal(KVizObject* owner)
    : KVizTakeNodeContainer_internal(owner) {
    GetTypeRecord();
}

// For a kind, its own destructor has already made this call, and its members are gone by now.
KVizConstraint_internal::~KVizConstraint_internal() {
    CloseEmbedded();
}

void KVizConstraint_internal::CloseEmbedded() {
    // The check lets both destructors in the chain call this.
    if (!HasPlugFlag(kPlugClosed)) {
        EndUpdate();
        Close();
    }
}

KVizConstraintObjectList* KVizConstraint_internal::FindObjectList(const char* name) const {
    KProperty* property = name ? FindProperty(name) : nullptr;
    // The cast turns a null name, an unknown name and a property of another type, such as
    // "WorldUpType", alike into null.
    return dynamic_cast<KVizConstraintObjectList*>(property);
}

void KVizConstraint_internal::RegisterBool(KPropertyTemplate<bool>& member, const char* name,
                                           KPropertyTemplate<bool>::Getter getter,
                                           KPropertyTemplate<bool>::Setter setter) {
    member.Init(name, this, getter, setter);
    AddProperty(&member);
}

// Expects Init to have run on the member; the generated constructor stores the initial value
// afterwards, past the setter.
void KVizConstraint_internal::RegisterEnum(KProperty& member, KPropertyEnumNameCallback items) {
    member.SetType(eKPropertyEnum);
    member.SetEnumCallback(items);
    AddProperty(&member);
}

void KVizConstraint_internal::RegisterObjectList(KVizConstraintObjectList& list, const char* name,
                                                 int maxCount,
                                                 KVizConstraintObjectList::EDirection direction) {
    list.Init(name, this, nullptr, nullptr);
    list.SetType(eKPropertyObject);
    list.Declare(maxCount, direction);
    // The items are the list's sources or its destinations; objects of any class are taken.
    const bool sources = direction == KVizConstraintObjectList::eSource;
    // Exactly one side is open: "Aim At Object" accepts sources only, "Constrained Object"
    // destinations only.
    list.ModifyPlugFlags(kPlugAcceptsSrc, sources);
    list.ModifyPlugFlags(kPlugAcceptsDst, !sources);
    list.ModifyPlugFlags(kPlugOneWay, false);
    AddProperty(&list);
    list.ModifyFlag(kObjectListStateFlag, true);
}

void KVizConstraint_internal::RegisterValue(const char* name, const char* dataType,
                                            double initial) {
    KDataType* type = KDataType::Find(dataType);
    KProperty* property =
        NewProperty(name, KDataType::GetPropertyTypeCode(type), type, true, false);
    // A failed creation leaves the block without this property and reports nothing.
    if (!property) return;
    property->ModifyFlag(kAnimatedFlag, true);
    // A weight of 100 is passed as 100, 100, 100, 1; the fourth component does not follow initial.
    const double value[4] = {initial, initial, initial, 1.0};
    property->SetAsDoubles(value);
}
