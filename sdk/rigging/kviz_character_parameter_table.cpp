/*
 * Keeps the fixed description of each character solver parameter and, in each table object, the
 * current mode and value of all of them. The descriptions exist in two forms: the rows as stored,
 * with percentages as fractions, and a copy scaled to percent that is made on first use and read
 * by everything except GetStoredDescription. A new table starts from the defaults in the scaled
 * copy, and SetMode and SetValue then change one entry at a time. A mode is checked against the
 * parameter's mode kind, while a value is stored without a range check. An invalid index never
 * reaches the arrays.
 */
#include "rigging/kviz_character_parameter_table.h"

#include <cstring>
#include <mutex>

namespace {

using Description = KVizCharacterParameterTable::Description;

// Mode kind, value kind, component flag, minimum, maximum, default mode, default value, name.
// Row 31's name carries "Rotation" twice: files written by the system carry it that way.
constexpr Description kStoredRows[KVizCharacterParameterTable::kCount] = {
    {0, 6, 0, 0.0f, 30.0f, 0, 10.0f, "PullIterationCount"},
    {0, 5, 0, 0.0f, 2.0f, 0, 0.0f, "Posture"},
    {1, 0, 0, 0.0f, 0.0f, 0, 0.0f, "ForceActorSpace"},
    {2, 6, 0, 1.0f, 1000.0f, 1, 100.0f, "ScaleCompensation"},
    {2, 3, 0, -1000.0f, 1000.0f, 1, 0.0f, "HipsHeightCompensation"},
    {2, 3, 0, -1000.0f, 1000.0f, 1, 0.0f, "AnkleHeightCompensation"},
    {2, 3, 0, -1000.0f, 1000.0f, 1, 0.0f, "AnkleProximityCompensation"},
    {1, 6, 0, 0.0f, 120.0f, 1, 80.0f, "MassCenterCompensation"},
    {1, 0, 0, 0.0f, 100.0f, 0, 0.0f, "ApplyLimits"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ChestReduction"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CollarReduction"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "NeckReduction"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "HeadReduction"},
    {0, 1, 0, 0.0f, 1.0f, 0, 1.0f, "ReachActorLeftAnkle"},
    {0, 1, 0, 0.0f, 1.0f, 0, 1.0f, "ReachActorRightAnkle"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorLeftKnee"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorRightKnee"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorChest"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorHead"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorLeftWrist"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorRightWrist"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorLeftElbow"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorRightElbow"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorLeftFingerBase"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorRightFingerBase"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorLeftToesBase"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorRightToesBase"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorLeftFingerBaseRotation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorRightFingerBaseRotation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorLeftToesBaseRotation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorRightToesBaseRotation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 1.0f, "ReachActorLeftAnkleRotationRotation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 1.0f, "ReachActorRightAnkleRotation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorHeadRotation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorLeftWristRotation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorRightWristRotation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorChestRotation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ReachActorLowerChestRotation"},
    {0, 3, 0, -1000.0f, 1000.0f, 1, 0.0f, "HipsTOffsetX"},
    {0, 3, 0, -1000.0f, 1000.0f, 1, 0.0f, "HipsTOffsetY"},
    {0, 3, 0, -1000.0f, 1000.0f, 1, 0.0f, "HipsTOffsetZ"},
    {0, 3, 0, -1000.0f, 1000.0f, 1, 0.0f, "ChestTOffsetX"},
    {0, 3, 0, -1000.0f, 1000.0f, 1, 0.0f, "ChestTOffsetY"},
    {0, 3, 0, -1000.0f, 1000.0f, 1, 0.0f, "ChestTOffsetZ"},
    {1, 0, 0, 0.0f, 0.0f, 0, 0.0f, "FloorContact"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 7.5f, "FootBottomToAnkle"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 4.5f, "FootBackToAnkle"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 13.0f, "FootMiddleToAnkle"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 7.0f, "FootFrontToMiddle"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 5.0f, "FootInToAnkle"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 5.0f, "FootOutToAnkle"},
    {0, 6, 0, 10.0f, 1000.0f, 1, 100.0f, "ContactSize"},
    {1, 0, 0, 0.0f, 0.0f, 0, 0.0f, "AutomaticToes"},
    {0, 5, 0, 0.0f, 3.0f, 0, 0.0f, "FloorPivot"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ParamFootContactStiffness"},
    {1, 0, 0, 0.0f, 0.0f, 0, 0.0f, "HandFloorContact"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 7.5f, "HandBottomToWrist"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 4.5f, "HandBackToWrist"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 13.0f, "HandMiddleToWrist"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 7.0f, "HandFrontToMiddle"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 5.0f, "HandInToWrist"},
    {0, 3, 0, 0.0f, 10000.0f, 1, 5.0f, "HandOutToWrist"},
    {0, 6, 0, 10.0f, 1000.0f, 1, 100.0f, "HandContactSize"},
    {1, 0, 0, 0.0f, 0.0f, 0, 0.0f, "AutomaticFingers"},
    {0, 5, 0, 0.0f, 3.0f, 0, 0.0f, "HandFloorPivot"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ParamHandContactStiffness"},
    {0, 5, 0, 0.0f, 2.0f, 0, 0.0f, "RollExtractionMode"},
    {1, 1, 0, 0.0f, 1.0f, 0, 0.6f, "LeftUpLegRoll"},
    {1, 1, 0, 0.0f, 1.0f, 0, 0.6f, "LeftLegRoll"},
    {1, 1, 0, 0.0f, 1.0f, 0, 0.6f, "RightUpLegRoll"},
    {1, 1, 0, 0.0f, 1.0f, 0, 0.6f, "RightLegRoll"},
    {1, 1, 0, 0.0f, 1.0f, 0, 0.6f, "LeftArmRoll"},
    {1, 1, 0, 0.0f, 1.0f, 0, 0.6f, "LeftForeArmRoll"},
    {1, 1, 0, 0.0f, 1.0f, 0, 0.6f, "RightArmRoll"},
    {1, 1, 0, 0.0f, 1.0f, 0, 0.6f, "RightForeArmRoll"},
    {0, 6, 0, 0.0f, 100.0f, 0, 0.0f, "Damping"},
    {2, 2, 0, 0.0f, 0.25f, 1, 0.0f, "Orientation"},
    {2, 6, 0, 0.0f, 100.0f, 1, 0.0f, "Displacement"},
    {3, 2, 0, 0.0f, 0.25f, 0, 0.0f, "DisplacementMemory"},
    {3, 6, 0, 0.0f, 100.0f, 0, 0.0f, "HipsDisplacementDamping"},
    {3, 6, 0, 0.0f, 100.0f, 0, 0.0f, "AnkleDisplacementDamping"},
    {3, 6, 0, 0.0f, 100.0f, 0, 0.0f, "WristDisplacementDamping"},
    {0, 6, 0, 0.0f, 100.0f, 0, 0.0f, "Stabilization"},
    {3, 2, 0, 0.0f, 1.0f, 0, 0.0f, "AnkleStabilizationTime"},
    {3, 3, 0, 0.0f, 15.0f, 0, 0.0f, "AnkleStabilizationPerimeter"},
    {2, 4, 0, 0.0f, 60.0f, 1, 0.0f, "AnkleStabilizationAngularPerimeter"},
    {2, 3, 0, 0.0f, 10.0f, 1, 0.0f, "AnkleStabilizationFloorProximity"},
    {2, 2, 0, 0.0f, 10.0f, 0, 0.0f, "AnkleStabilizationDamping"},
    {2, 2, 0, 0.0f, 1.0f, 1, 0.0f, "AnkleStabilizationRecoveryTime"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlPullLeftToeBase"},
    {0, 1, 0, 0.0f, 1.0f, 0, 1.0f, "CtrlPullLeftFoot"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlPullLeftKnee"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlPullRightToeBase"},
    {0, 1, 0, 0.0f, 1.0f, 0, 1.0f, "CtrlPullRightFoot"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlPullRightKnee"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlPullLeftFingerBase"},
    {0, 1, 0, 0.0f, 1.0f, 0, 1.0f, "CtrlPullLeftHand"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlPullLeftElbow"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlPullRightFingerBase"},
    {0, 1, 0, 0.0f, 1.0f, 0, 1.0f, "CtrlPullRightHand"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlPullRightElbow"},
    {0, 1, 0, 0.0f, 1.0f, 0, 1.0f, "CtrlChestPullLeftHand"},
    {0, 1, 0, 0.0f, 1.0f, 0, 1.0f, "CtrlChestPullRightHand"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlPullHead"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlResistHipsPosition"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.6f, "CtrlEnforceGravity"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlResistHipsOrientation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlResistChestPosition"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "CtrlResistChestOrientation"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistLeftCollar"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistRightCollar"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistLeftKnee"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistMaximumExtensionLeftKnee"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistCompressionFactorLeftKnee"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistRightKnee"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistMaximumExtensionRightKnee"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistCompressionFactorRightKnee"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistLeftElbow"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistMaximumExtensionLeftElbow"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistCompressionFactorLeftElbow"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistRightElbow"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistMaximumExtensionRightElbow"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.5f, "CtrlResistCompressionFactorRightElbow"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ParamCtrlSpineStiffness"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ParamCtrlNeckStiffness"},
    {1, 0, 0, 0.0f, 100.0f, 0, 0.0f, "Mirror"},
    {1, 0, 0, 0.0f, 100.0f, 0, 0.0f, "GameMode"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ShoulderCorrection"},
    {1, 0, 0, 0.0f, 100.0f, 0, 0.0f, "LeftKneeKillPitch"},
    {1, 0, 0, 0.0f, 100.0f, 0, 0.0f, "RightKneeKillPitch"},
    {1, 0, 0, 0.0f, 100.0f, 0, 0.0f, "LeftElbowKillPitch"},
    {1, 0, 0, 0.0f, 100.0f, 0, 0.0f, "RightElbowKillPitch"},
    {0, 5, 0, 0.0f, 2.0f, 0, 0.0f, "HipsTranslationMode"},
    {0, 4, 0, 0.0f, 180.0f, 0, 150.0f, "LeftShoulderFrontAngle"},
    {0, 4, 0, 0.0f, 180.0f, 0, 150.0f, "LeftShoulderBackAngle"},
    {0, 4, 0, 0.0f, 180.0f, 0, 150.0f, "LeftShoulderUpAngle"},
    {0, 4, 0, 0.0f, 180.0f, 0, 150.0f, "LeftShoulderDownAngle"},
    {0, 4, 0, 0.0f, 180.0f, 0, 150.0f, "RightShoulderFrontAngle"},
    {0, 4, 0, 0.0f, 180.0f, 0, 150.0f, "RightShoulderBackAngle"},
    {0, 4, 0, 0.0f, 180.0f, 0, 150.0f, "RightShoulderUpAngle"},
    {0, 4, 0, 0.0f, 180.0f, 0, 150.0f, "RightShoulderDownAngle"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftHandThumbTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftHandIndexTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftHandMiddleTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftHandRingTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftHandPinkyTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftHandExtraFingerTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightHandThumbTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightHandIndexTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightHandMiddleTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightHandRingTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightHandPinkyTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightHandExtraFingerTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftFootThumbTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftFootIndexTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftFootMiddleTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftFootRingTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftFootPinkyTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "LeftFootExtraFingerTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightFootThumbTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightFootIndexTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightFootMiddleTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightFootRingTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightFootPinkyTip"},
    {0, 3, 0, 0.0f, 1000.0f, 0, 0.5f, "RightFootExtraFingerTip"},
    {1, 0, 0, 0.0f, 0.0f, 1, 0.0f, "FingerSolving"},
    {0, 5, 0, 0.0f, 4.0f, 0, 0.0f, "HandContactType"},
    {1, 0, 0, 0.0f, 0.0f, 0, 0.0f, "HandFingerContact"},
    {0, 5, 0, 0.0f, 3.0f, 0, 1.0f, "HandFingerContactMode"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ParamHandFingerContactRollStiffness"},
    {0, 5, 0, 0.0f, 4.0f, 0, 0.0f, "FootContactType"},
    {1, 0, 0, 0.0f, 0.0f, 0, 0.0f, "FootFingerContact"},
    {0, 5, 0, 0.0f, 3.0f, 0, 1.0f, "FootFingerContactMode"},
    {0, 1, 0, 0.0f, 1.0f, 0, 0.0f, "ParamFootFingerContactRollStiffness"},
    {0, 5, 0, 0.0f, 3.0f, 0, 0.0f, "ContactBehaviour"},
    {1, 0, 0, 0.0f, 0.0f, 0, 0.0f, "WriteReference"},
    {1, 0, 0, 0.0f, 0.0f, 1, 0.0f, "SyncMode"},
};

// The scaled counterpart of kStoredRows, row for row under the same indexes. Prepare fills it once
// and it is only read afterwards, so references into it can be handed out without a lock.
struct PreparedRows {
    Description mRows[KVizCharacterParameterTable::kCount];
};

// Fractions become percentages; the product is taken in single precision as files expect it.
void Prepare(PreparedRows& prepared) {
    for (int i = 0; i < KVizCharacterParameterTable::kCount; ++i) {
        // Works on a copy, since kStoredRows is constant and GetStoredDescription still has to
        // return the unscaled fractions.
        Description row = kStoredRows[i];
        if (row.mValueKind == KVizCharacterParameterTable::ePercentage) {
            // A stored maximum of 1.0 becomes 100.0. The minimum is not scaled, so a percentage
            // row with a minimum other than zero would need a line of its own here.
            row.mMaximum = row.mMaximum * 100.0f;
            // Precision shows in the result: 0.6f times 100.0f gives about 60.000004 in single
            // precision, while the same product taken in double gives about 60.000002. Changing
            // the type would therefore change defaults that are compared exactly or written out.
            row.mDefaultValue = row.mDefaultValue * 100.0f;
        }
        // The row keeps its position, because the position is the parameter's number throughout. A
        // vector property mirrors its mParameter and the next two, so the three components of a
        // vector have to stay in consecutive rows, and inserting a row in the middle renumbers all
        // the rows after it.
        prepared.mRows[i] = row;
    }
}

// Prepared once per process, whichever manager or thread gets here first.
const Description& Row(int index) {
    static PreparedRows prepared;
    static std::once_flag once;
    // Threads that arrive while Prepare is running wait here until it has finished, so none of
    // them sees a half-scaled row. The lambda needs no capture because prepared is static.
    std::call_once(once, [] { Prepare(prepared); });
    return prepared.mRows[index];
}

}  // namespace

// Reads kStoredRows directly, so percentages come back as fractions: a maximum of 1.0 here is
// 100.0 from GetParameterMaximum. Do not mix the two scales. As a reference must refer to
// something, an invalid index yields row 0, PullIterationCount, which the caller cannot tell from
// a real request for that row.
const KVizCharacterParameterTable::Description& KVizCharacterParameterTable::GetStoredDescription(
    int index) {
    return kStoredRows[IsValidIndex(index) ? index : 0];
}

// The name is a string literal of the table, so the caller must not free it. Null marks an invalid
// index.
const char* KVizCharacterParameterTable::GetParameterName(int index) {
    return IsValidIndex(index) ? Row(index).mName : nullptr;
}

// Linear search by exact, case-sensitive match; "Posture" gives 1, and -1 means a null or unknown
// name. The left ankle's rotation is found only under its doubled spelling, which gives 31; the
// regular spelling gives -1.
int KVizCharacterParameterTable::FindParameter(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < kCount; ++i) {
        if (std::strcmp(Row(i).mName, name) == 0) return i;
    }
    return -1;
}

// An invalid index reports eNoMode, in line with SetMode, which accepts no mode for it either.
int KVizCharacterParameterTable::GetParameterModeKind(int index) {
    return IsValidIndex(index) ? Row(index).mModeKind : eNoMode;
}

// The fallback eOnOff is also a genuine kind, so a caller that has to recognise an invalid index
// must check the index itself.
int KVizCharacterParameterTable::GetParameterValueKind(int index) {
    return IsValidIndex(index) ? Row(index).mValueKind : eOnOff;
}

// Every row of the table currently carries 0 here, so the result is the same for valid and invalid
// indexes.
int KVizCharacterParameterTable::GetParameterComponentFlag(int index) {
    return IsValidIndex(index) ? Row(index).mComponentFlag : 0;
}

// An invalid index gives 0.0 for both minimum and maximum, an empty range. Some valid rows have
// that range too, ForceActorSpace for example, so it does not prove the index wrong.
double KVizCharacterParameterTable::GetParameterMinimum(int index) {
    return IsValidIndex(index) ? Row(index).mMinimum : 0.0;
}

// On the percent scale for percentage parameters. The limit is only information for callers:
// SetValue does not apply it.
double KVizCharacterParameterTable::GetParameterMaximum(int index) {
    return IsValidIndex(index) ? Row(index).mMaximum : 0.0;
}

int KVizCharacterParameterTable::GetParameterDefaultMode(int index) {
    return IsValidIndex(index) ? Row(index).mDefaultMode : 0;
}

// Percentages are already scaled, which puts the default on the same scale as the values Create
// places in the entries.
double KVizCharacterParameterTable::GetParameterDefaultValue(int index) {
    return IsValidIndex(index) ? Row(index).mDefaultValue : 0.0;
}

KVizCharacterParameterTable::KVizCharacterParameterTable() {
    Create();
}

// Overwrites every entry, so calling it again discards whatever SetMode and SetValue have stored.
void KVizCharacterParameterTable::Create() {
    for (int i = 0; i < kCount; ++i) {
        // Assigns the entry directly instead of going through SetMode, which refuses parameters
        // whose kind has no selectable mode. Through SetMode, such a parameter would never receive
        // its default mode.
        mEntries[static_cast<std::size_t>(i)] = {Row(i).mDefaultMode, Row(i).mDefaultValue};
    }
}

// Zero is a valid mode as well as the answer for an invalid index.
int KVizCharacterParameterTable::GetMode(int index) const {
    return IsValidIndex(index) ? mEntries[static_cast<std::size_t>(index)].mMode : 0;
}

double KVizCharacterParameterTable::GetValue(int index) const {
    return IsValidIndex(index) ? mEntries[static_cast<std::size_t>(index)].mValue : 0.0;
}

// Stores the number as given, with no clamping to the minimum and maximum, so a caller that wants
// the range kept must limit the value first. Percentages are expected in percent, as in the
// defaults: 50.0 for half, not 0.5. An invalid index is ignored silently.
void KVizCharacterParameterTable::SetValue(int index, double value) {
    if (IsValidIndex(index)) mEntries[static_cast<std::size_t>(index)].mValue = value;
}

// A refused mode leaves the previous one in place and is not reported; a caller that needs to know
// can read it back with GetMode.
void KVizCharacterParameterTable::SetMode(int index, int mode) {
    if (!IsValidIndex(index)) return;
    // Compared unsigned: a negative mode is never accepted.
    const unsigned value = static_cast<unsigned>(mode);
    // The number of modes the parameter accepts, so valid modes run from 0 to limit - 1.
    unsigned limit = 0;
    // A mode kind without a case here ends in the default branch and cannot be set at all, so a
    // new kind needs its own case with its count.
    switch (Row(index).mModeKind) {
        case eOffOn:
        case eAutoUser:
            limit = 2;
            break;
        case eOffAutoUser:
            limit = 3;
            break;
        default:
            return;
    }
    // With a limit of 2, modes 0 and 1 pass and 2 is refused; with 3, mode 2 passes as well. A
    // mode of -1 has become the largest unsigned number and fails against either limit.
    if (value < limit) mEntries[static_cast<std::size_t>(index)].mMode = mode;
}

void KVizCharacterParameterTable::CopyFrom(const KVizCharacterParameterTable& other) {
    // The names are unique, so the parameter of the same name is the one of the same index.
    for (int i = 0; i < kCount; ++i) {
        // For a parameter whose kind has no selectable mode this call does nothing, so the table
        // keeps its own mode and only the value below is taken over.
        SetMode(i, other.GetMode(i));
        // Copied unchecked, so a value outside the parameter's range in the other table arrives
        // here unchanged.
        SetValue(i, other.GetValue(i));
    }
}
