#include "rigging/kviz_constraint_position.h"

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
    C::VectorRow("Translation", 0.0, 0.0, 0.0),
    C::WeightRow(),
    C::ObjectRow("Constrained Object"),
    C::ObjectRow("Source"),
};

constexpr C::KindDescription kKind = {C::ePosition, "Position From Positions", "Translation", kRows,
                                      static_cast<int>(std::size(kRows))};

}  // namespace

TREVANE_CONSTRAINT_BLOCK_IMPLEMENT(KVizConstraintPosition_internal, TREVANE_CONSTRAINT_POSITION_ROWS);

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintPosition)

KVizConstraintPosition::KVizConstraintPosition(KVizSdkManagerBase* manager, const char* name)
    : KVizConstraint(manager, name) {
    BuildKind(new KVizConstraintPosition_internal(this), kKind);
}
