#pragma once
// KVizConstraintSingleChainIK: a joint chain from "First Joint" to "End Joint" driven by an
// "Effector", with a solver, a pole vector (or "Pole Vector Object") and a twist.

#include "rigging/kviz_constraint.h"

class KVizConstraintSingleChainIK : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintSingleChainIK, 13);

    // Values of "SolverType".
    enum ESolverType { eRPSolver = 0, eSCSolver = 1 };
    // Values of "PoleVectorType".
    enum EPoleVectorType { ePoleVector = 0, ePoleObject = 1 };
    // Values of "EvaluateTSAnim".
    enum EEvalTS { eEvalTSNever = 0, eEvalTSAuto = 1, eEvalTSAlways = 2 };

protected:
    KVizConstraintSingleChainIK(KVizSdkManagerBase* manager, const char* name);
};
