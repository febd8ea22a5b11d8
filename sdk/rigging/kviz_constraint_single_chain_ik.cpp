/*
 * Describes the single-chain IK constraint as a table of property rows and builds it from them.
 * The constructor passes a new block and the kind description, which points at the rows, to
 * BuildKind; no solving happens here.
 */
#include "rigging/kviz_constraint_single_chain_ik.h"

#include "rigging/kviz_constraint_internal.h"

namespace {

// The order follows ESolverType: index 1 is both eSCSolver and "ikSCSolver".
constexpr const char* kSolverTypeTexts[] = {"ikRPSolver", "ikSCSolver"};
constexpr const char* kPoleVectorTypeTexts[] = {"Vector", "Object"};
// The order follows EEvalTS, so a new text needs its enum value at the same position.
constexpr const char* kEvalTSTexts[] = {"Never", "Auto", "Always"};

using C = KVizConstraint;

// Every public property is the block's; the values here replace the block's initial ones.
constexpr C::PublicRow kRows[] = {
    C::BoolRow("Lock", false),          C::BoolRow("Active", true),
    C::EnumRow("PoleVectorType"),       C::EnumRow("SolverType"),
    C::EnumRow("EvaluateTSAnim"),       C::WeightRow(),
    C::ObjectRow("Pole Vector Object"), C::VectorRow("PoleVector", 0.0, 1.0, 0.0),
    C::NumberRow("Twist", 0.0),         C::ObjectRow("First Joint"),
    C::ObjectRow("End Joint"),          C::ObjectRow("Effector"),
};

// The row count is taken from the array, so adding a row needs no change here.
constexpr C::KindDescription kKind = {C::eSingleChainIK, "Single Chain IK", nullptr, kRows,
                                      static_cast<int>(std::size(kRows))};

}  // namespace

TREVANE_CONSTRAINT_BLOCK_IMPLEMENT(KVizConstraintSingleChainIK_internal,
                                   TREVANE_CONSTRAINT_SINGLE_CHAIN_IK_ROWS);

TREVANE_VIZ_CLASS_IMPLEMENT(KVizConstraintSingleChainIK)

KVizConstraintSingleChainIK::KVizConstraintSingleChainIK(KVizSdkManagerBase* manager,
                                                         const char* name)
    : KVizConstraint(manager, name) {
    BuildKind(new KVizConstraintSingleChainIK_internal(this), kKind);
}
