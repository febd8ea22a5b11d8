#include "rigging/kviz_constraint_rotation.h"

#include "rigging/kviz_constraint_internal.h"

namespace {

using C = KVizConstraint;

// Every public property is the block's; the values here replace the block's initial ones.
constexpr C::PublicRow kRows[] = {
    C::BoolRow("Lock", false),
    C::BoolRow("Active", true),
    C::BoolRow("AffectX", true),
    C::BoolRow("AffectY", true),
    C::BoolRow("AffectZ", true),
    C::VectorRow("Rotation", 0.0, 0.0, 0.0),
    C::WeightRow(),
    C::ObjectRow("Constrained Object"),
    C::ObjectRow("Source"),
};

constexpr C::KindDescription kKind = {C::eRotation, "Rotation From Rotations", "Rotation", kRows,
                                      static_cast<int>(std::size(kRows))};

}  // namespace

TREVANE_CONSTRAINT_BLOCK_IMPLEMENT(KVizConstraintRotation_internal, TREVANE_CONSTRAINT_ROTATION_ROWS);

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintRotation)

KVizConstraintRotation::KVizConstraintRotation(KVizSdkManagerBase* manager, const char* name)
    : KVizConstraint(manager, name) {
    BuildKind(new KVizConstraintRotation_internal(this), kKind);
}
