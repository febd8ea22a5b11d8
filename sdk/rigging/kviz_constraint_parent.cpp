/*
 * Sets up the parent constraint from a table of property rows and gives access to its sources and
 * their offset vectors. The constructor hands a new block and the kind description to BuildKind.
 * Offsets are ordinary properties looked up by a name built from the source, so both getters and
 * the setter go through FindOffset and treat an invalid handle as "no offset".
 */
#include "rigging/kviz_constraint_parent.h"

#include "rigging/kviz_constraint_internal.h"

namespace {

// Shared by the property row and both source getters, which look the list up by this text, so the
// three must stay identical.
constexpr const char* kSourceList = "Source (Parent)";

using C = KVizConstraint;

// Every public property is the block's. The scaling switches get no handle: they stay false.
constexpr C::PublicRow kRows[] = {
    C::BoolRow("Lock", false),
    C::BoolRow("Active", true),
    C::BoolRow("AffectTranslationX", true),
    C::BoolRow("AffectTranslationY", true),
    C::BoolRow("AffectTranslationZ", true),
    C::BoolRow("AffectRotationX", true),
    C::BoolRow("AffectRotationY", true),
    C::BoolRow("AffectRotationZ", true),
    C::WeightRow(),
    C::ObjectRow("Constrained object (Child)"),
    C::ObjectRow(kSourceList),
};

constexpr C::KindDescription kKind = {C::eParent, "Parent-Child", nullptr, kRows,
                                      static_cast<int>(std::size(kRows))};

}  // namespace

TREVANE_CONSTRAINT_BLOCK_IMPLEMENT(KVizConstraintParent_internal, TREVANE_CONSTRAINT_PARENT_ROWS);

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintParent)

KVizConstraintParent::KVizConstraintParent(KVizSdkManagerBase* manager, const char* name)
    : KVizConstraint(manager, name) {
    BuildKind(new KVizConstraintParent_internal(this), kKind);
}

int KVizConstraintParent::GetConstraintSourceCount() const {
    return GetConstraintObjectCount(kSourceList);
}

KVizObject* KVizConstraintParent::GetConstraintSource(int index) const {
    return GetConstraintObject(kSourceList, index);
}

// ---- per-source offsets -------------------------------------------------------------------------

KVizProperty KVizConstraintParent::FindOffset(const KVizObject* source, const char* suffix) const {
    if (!source) return KVizProperty();
    // Named as the source was when the offsets were made: a later rename must not lose them.
    KString name(source->GetInitialName());
    const KString prefix = source->GetNamePrefix();
    // An initial name of "Model::Hips" with the prefix "Model::" and the suffix ".Offset T" looks
    // up "Hips.Offset T".
    if (!prefix.IsEmpty()) name.FindAndReplace(prefix.Buffer(), "", 0);
    name += suffix;
    return FindProperty(name.Buffer(), true);
}

namespace {

KVizVec4 ReadOffset(const KVizProperty& property) {
    if (!property.IsValid()) return KVizVec4(0.0, 0.0, 0.0, 1.0);
    // Start at zero so that the result is defined even if GetDouble3 writes nothing.
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    property.GetDouble3(x, y, z);
    return KVizVec4(x, y, z, 1.0);
}

}  // namespace

KVizVec4 KVizConstraintParent::GetTranslationOffset(const KVizObject* source) const {
    return ReadOffset(FindOffset(source, ".Offset T"));
}

KVizVec4 KVizConstraintParent::GetRotationOffset(const KVizObject* source) const {
    return ReadOffset(FindOffset(source, ".Offset R"));
}

void KVizConstraintParent::SetRotationOffset(const KVizObject* source, KVizVec4 offset) {
    KVizProperty property = FindOffset(source, ".Offset R");
    if (!property.IsValid()) return;
    // The fourth component is dropped: (10, 20, 30, 5) is stored as (10, 20, 30), and the getter
    // supplies 1 again.
    const double xyz[3] = {offset[0], offset[1], offset[2]};
    property.Set(xyz, eVizValueDouble3);
}
