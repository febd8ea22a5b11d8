/*
 * Describes the aim constraint as data: a table of public properties, a kind description and the
 * expansion of its block's row list, which the constructor hands to the shared BuildKind.
 */
#include "rigging/kviz_constraint_aim.h"

#include "rigging/kviz_constraint_internal.h"

namespace {

// Indexed by the value of WorldUpType, so the order must follow the enumeration: 3 gives "Vector",
// and 5 gives null.
constexpr const char* kWorldUpTypeTexts[] = {"Scene Up", "Object Up", "Object Rotation Up",
                                             "Vector", "None"};

using C = KVizConstraint;

// The block holds the object lists and "WorldUpType"; the rest is made on the public object, so
// the takes get no channels for it.
constexpr C::PublicRow kRows[] = {
    C::BoolRow("Active", true),
    C::BoolRow("Lock", false),
    C::WeightRow(),
    C::VectorRow("RotationOffset", 0.0, 0.0, 0.0),
    C::ObjectRow("Aim At Object"),
    C::ObjectRow("Constrained Object"),
    C::EnumRow("WorldUpType"),
    C::ObjectRow("World Up Object"),
    C::VectorRow("WorldUpVector", 0.0, 1.0, 0.0),
    C::VectorRow("UpVector", 0.0, 1.0, 0.0),
    C::VectorRow("AimVector", 1.0, 0.0, 0.0),
    C::BoolRow("AffectX", true),
    C::BoolRow("AffectY", true),
    C::BoolRow("AffectZ", true),
};

constexpr C::KindDescription kKind = {C::eAim, "Aim", "RotationOffset", kRows,
                                      static_cast<int>(std::size(kRows))};

}  // namespace

// Stays below kWorldUpTypeTexts, which the enumeration row names. The expansion also defines the
// alias Block, so a source file can hold only one.
TREVANE_CONSTRAINT_BLOCK_IMPLEMENT(KVizConstraintAim_internal, TREVANE_CONSTRAINT_AIM_ROWS);

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintAim)

KVizConstraintAim::KVizConstraintAim(KVizSdkManagerBase* manager, const char* name)
    : KVizConstraint(manager, name) {
    BuildKind(new KVizConstraintAim_internal(this), kKind);
}
