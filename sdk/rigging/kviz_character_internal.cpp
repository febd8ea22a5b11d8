/*
 * Exposes a character's settings as properties and keeps its links in step with connections. One
 * compile-time table of rows drives registration, the typed getters and setters, clamping and the
 * mapping to parameters, so a row's position is also its index among the stored properties. Values
 * travel two ways: a setter stores and, for some rows, writes on to the character's parameter
 * table, while a load copies from that table straight into the stored values. Connection events go
 * from the emitting property to the link slot holding its handle, or to the control set. Link
 * properties must exist before a connection can find its slot.
 */
#include "rigging/kviz_character_internal.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <type_traits>

#include "core/object/kviz_object_internal.h"
#include "core/plug/kobject_list.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/kviz_node.h"

namespace {

using Block = KVizCharacter_Internal;

// A text's position is the integer value of its enumerator: "Quadruped" at 1 stands for
// eCharacterQuadruped. The tables below keep the same rule, so a new enumerator and its text have
// to go in at the same place, or the values shown and stored drift apart.
constexpr const char* kPostureTexts[] = {"Biped", "Quadruped"};
constexpr const char* kRollExtractionTexts[] = {"Relative", "Absolute"};
// Feet and hands store the same kCharacterFloorPivot values and differ in wording alone: value 2
// reads "Toes" here and "Fingers" in the hand table. The two tables therefore need equal lengths.
constexpr const char* kFloorPivotFootTexts[] = {"Auto", "Ankle", "Toes"};
constexpr const char* kFloorPivotHandTexts[] = {"Auto", "Wrist", "Fingers"};
// The same pairing for kCharacterFloorContactType: value 2 reads "ToeBase" for a foot and
// "FingerBase" for a hand, while 0 and 3 read alike in both.
constexpr const char* kContactTypeFootTexts[] = {"Normal", "Ankle", "ToeBase", "Hoof"};
constexpr const char* kContactTypeHandTexts[] = {"Normal", "Wrist", "FingerBase", "Hoof"};
constexpr const char* kFingerContactTexts[] = {"Sticky", "Spread", "Sticky & Spread"};
constexpr const char* kHipsTranslationTexts[] = {"World Rigid", "Body Rigid"};
// This table and the next are not interchangeable, since the leading "Off" shifts the numbers:
// "User" is 1 here and 2 there. A row given the wrong one of the two enumerations would still
// compile, but would show the wrong text for its mode.
constexpr const char* kAutoUserTexts[] = {"Auto", "User"};
constexpr const char* kOffAutoUserTexts[] = {"Off", "Auto", "User"};
constexpr const char* kContactBehaviourTexts[] = {"Never Sync", "Sync On Key", "Always Sync"};

// Name, type, enumeration, animatable, parameter, half, write, clamp bounds.
constexpr Block::Row kRows[Block::kValueCount] = {
    {"Active", Block::eBool, Block::eNoEnum, false, -1, Block::eValueHalf, Block::eStore, 0.0, 0.0},
    {"Lock", Block::eBool, Block::eNoEnum, false, -1, Block::eValueHalf, Block::eStore, 0.0, 0.0},
    {"Weight", Block::eDouble, Block::eNoEnum, true, -1, Block::eValueHalf, Block::eStore, 0.0,
     0.0},
    {"PullIterationCount", Block::eDouble, Block::eNoEnum, false, 0, Block::eValueHalf,
     Block::eClamp, 0.0, 30.0},
    {"Posture", Block::eEnum, Block::ePosture, false, 1, Block::eValueHalf, Block::eWriteBack, 0.0,
     0.0},
    {"ForceActorSpace", Block::eBool, Block::eNoEnum, false, 2, Block::eModeHalf, Block::eWriteBack,
     0.0, 0.0},
    {"ScaleCompensation", Block::eDouble, Block::eNoEnum, true, 3, Block::eValueHalf, Block::eStore,
     0.0, 0.0},
    {"ScaleCompensationMode", Block::eEnum, Block::eOffAutoUser, false, 3, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"HipsHeightCompensation", Block::eDouble, Block::eNoEnum, true, 4, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"HipsHeightCompensationMode", Block::eEnum, Block::eOffAutoUser, false, 4, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"AnkleHeightCompensation", Block::eDouble, Block::eNoEnum, true, 5, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"AnkleHeightCompensationMode", Block::eEnum, Block::eOffAutoUser, false, 5, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"AnkleProximityCompensation", Block::eDouble, Block::eNoEnum, true, 6, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"AnkleProximityCompensationMode", Block::eEnum, Block::eOffAutoUser, false, 6,
     Block::eModeHalf, Block::eWriteBack, 0.0, 0.0},
    {"MassCenterCompensation", Block::eDouble, Block::eNoEnum, true, 7, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ApplyLimits", Block::eBool, Block::eNoEnum, false, 8, Block::eModeHalf, Block::eWriteBack,
     0.0, 0.0},
    {"ChestReduction", Block::eDouble, Block::eNoEnum, true, 9, Block::eValueHalf, Block::eNoSetter,
     0.0, 0.0},
    {"CollarReduction", Block::eDouble, Block::eNoEnum, true, 10, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"NeckReduction", Block::eDouble, Block::eNoEnum, true, 11, Block::eValueHalf, Block::eNoSetter,
     0.0, 0.0},
    {"HeadReduction", Block::eDouble, Block::eNoEnum, true, 12, Block::eValueHalf, Block::eNoSetter,
     0.0, 0.0},
    {"ReachActorLeftAnkle", Block::eDouble, Block::eNoEnum, true, 13, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorRightAnkle", Block::eDouble, Block::eNoEnum, true, 14, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorLeftKnee", Block::eDouble, Block::eNoEnum, true, 15, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorRightKnee", Block::eDouble, Block::eNoEnum, true, 16, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorChest", Block::eDouble, Block::eNoEnum, true, 17, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorHead", Block::eDouble, Block::eNoEnum, true, 18, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorLeftWrist", Block::eDouble, Block::eNoEnum, true, 19, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorRightWrist", Block::eDouble, Block::eNoEnum, true, 20, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorLeftElbow", Block::eDouble, Block::eNoEnum, true, 21, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorRightElbow", Block::eDouble, Block::eNoEnum, true, 22, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorLeftFingerBase", Block::eDouble, Block::eNoEnum, true, 23, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorRightFingerBase", Block::eDouble, Block::eNoEnum, true, 24, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorLeftToesBase", Block::eDouble, Block::eNoEnum, true, 25, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorRightToesBase", Block::eDouble, Block::eNoEnum, true, 26, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorLeftFingerBaseRotation", Block::eDouble, Block::eNoEnum, true, 27,
     Block::eValueHalf, Block::eNoSetter, 0.0, 0.0},
    {"ReachActorRightFingerBaseRotation", Block::eDouble, Block::eNoEnum, true, 28,
     Block::eValueHalf, Block::eNoSetter, 0.0, 0.0},
    {"ReachActorLeftToesBaseRotation", Block::eDouble, Block::eNoEnum, true, 29, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorRightToesBaseRotation", Block::eDouble, Block::eNoEnum, true, 30, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorLeftAnkleRotation", Block::eDouble, Block::eNoEnum, true, 31, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorRightAnkleRotation", Block::eDouble, Block::eNoEnum, true, 32, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorHeadRotation", Block::eDouble, Block::eNoEnum, true, 33, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorLeftWristRotation", Block::eDouble, Block::eNoEnum, true, 34, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorRightWristRotation", Block::eDouble, Block::eNoEnum, true, 35, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorChestRotation", Block::eDouble, Block::eNoEnum, true, 36, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"ReachActorLowerChestRotation", Block::eDouble, Block::eNoEnum, true, 37, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"HipsTOffset", Block::eVector, Block::eNoEnum, true, 38, Block::eValueHalf, Block::eNoSetter,
     0.0, 0.0},
    {"ChestTOffset", Block::eVector, Block::eNoEnum, true, 41, Block::eValueHalf, Block::eNoSetter,
     0.0, 0.0},
    {"LeftUpLegRoll", Block::eDouble, Block::eNoEnum, true, 67, Block::eValueHalf, Block::eStore,
     0.0, 0.0},
    {"LeftUpLegRollMode", Block::eBool, Block::eNoEnum, false, 67, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"LeftLegRoll", Block::eDouble, Block::eNoEnum, true, 68, Block::eValueHalf, Block::eStore, 0.0,
     0.0},
    {"LeftLegRollMode", Block::eBool, Block::eNoEnum, false, 68, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"RightUpLegRoll", Block::eDouble, Block::eNoEnum, true, 69, Block::eValueHalf, Block::eStore,
     0.0, 0.0},
    {"RightUpLegRollMode", Block::eBool, Block::eNoEnum, false, 69, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"RightLegRoll", Block::eDouble, Block::eNoEnum, true, 70, Block::eValueHalf, Block::eStore,
     0.0, 0.0},
    {"RightLegRollMode", Block::eBool, Block::eNoEnum, false, 70, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"LeftArmRoll", Block::eDouble, Block::eNoEnum, true, 71, Block::eValueHalf, Block::eStore, 0.0,
     0.0},
    {"LeftArmRollMode", Block::eBool, Block::eNoEnum, false, 71, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"LeftForeArmRoll", Block::eDouble, Block::eNoEnum, true, 72, Block::eValueHalf, Block::eStore,
     0.0, 0.0},
    {"LeftForeArmRollMode", Block::eBool, Block::eNoEnum, false, 72, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"RightArmRoll", Block::eDouble, Block::eNoEnum, true, 73, Block::eValueHalf, Block::eStore,
     0.0, 0.0},
    {"RightArmRollMode", Block::eBool, Block::eNoEnum, false, 73, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"RightForeArmRoll", Block::eDouble, Block::eNoEnum, true, 74, Block::eValueHalf, Block::eStore,
     0.0, 0.0},
    {"RightForeArmRollMode", Block::eBool, Block::eNoEnum, false, 74, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"RollExtractionMode", Block::eEnum, Block::eRollExtractionMode, false, 66, Block::eValueHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"FootFloorContact", Block::eBool, Block::eNoEnum, false, 44, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"FootAutomaticToes", Block::eBool, Block::eNoEnum, false, 52, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"FootFloorPivot", Block::eEnum, Block::eFloorPivotFoot, false, 53, Block::eValueHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"FootBottomToAnkle", Block::eDouble, Block::eNoEnum, false, 45, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"FootBackToAnkle", Block::eDouble, Block::eNoEnum, false, 46, Block::eValueHalf, Block::eClamp,
     0.01, 1000.0},
    {"FootMiddleToAnkle", Block::eDouble, Block::eNoEnum, false, 47, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"FootFrontToMiddle", Block::eDouble, Block::eNoEnum, false, 48, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"FootInToAnkle", Block::eDouble, Block::eNoEnum, false, 49, Block::eValueHalf, Block::eClamp,
     0.01, 1000.0},
    {"FootOutToAnkle", Block::eDouble, Block::eNoEnum, false, 50, Block::eValueHalf, Block::eClamp,
     0.01, 1000.0},
    {"FootContactSize", Block::eDouble, Block::eNoEnum, false, 51, Block::eValueHalf, Block::eClamp,
     0.01, 1000.0},
    {"FootContactStiffness", Block::eDouble, Block::eNoEnum, true, 54, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"FootFingerContactRollStiffness", Block::eDouble, Block::eNoEnum, true, 173, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"HandFloorContact", Block::eBool, Block::eNoEnum, false, 55, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"HandAutomaticFingers", Block::eBool, Block::eNoEnum, false, 63, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"HandFloorPivot", Block::eEnum, Block::eFloorPivotHand, false, 64, Block::eValueHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"HandBottomToWrist", Block::eDouble, Block::eNoEnum, false, 56, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"HandBackToWrist", Block::eDouble, Block::eNoEnum, false, 57, Block::eValueHalf, Block::eClamp,
     0.01, 1000.0},
    {"HandMiddleToWrist", Block::eDouble, Block::eNoEnum, false, 58, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"HandFrontToMiddle", Block::eDouble, Block::eNoEnum, false, 59, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"HandInToWrist", Block::eDouble, Block::eNoEnum, false, 60, Block::eValueHalf, Block::eClamp,
     0.01, 1000.0},
    {"HandOutToWrist", Block::eDouble, Block::eNoEnum, false, 61, Block::eValueHalf, Block::eClamp,
     0.01, 1000.0},
    {"HandContactSize", Block::eDouble, Block::eNoEnum, false, 62, Block::eValueHalf, Block::eClamp,
     0.01, 1000.0},
    {"HandContactStiffness", Block::eDouble, Block::eNoEnum, true, 65, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"HandFingerContactRollStiffness", Block::eDouble, Block::eNoEnum, true, 169, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullLeftToeBase", Block::eDouble, Block::eNoEnum, true, 89, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullLeftFoot", Block::eDouble, Block::eNoEnum, true, 90, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullLeftKnee", Block::eDouble, Block::eNoEnum, true, 91, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullRightToeBase", Block::eDouble, Block::eNoEnum, true, 92, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullRightFoot", Block::eDouble, Block::eNoEnum, true, 93, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullRightKnee", Block::eDouble, Block::eNoEnum, true, 94, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullLeftFingerBase", Block::eDouble, Block::eNoEnum, true, 95, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullLeftHand", Block::eDouble, Block::eNoEnum, true, 96, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullLeftElbow", Block::eDouble, Block::eNoEnum, true, 97, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullRightFingerBase", Block::eDouble, Block::eNoEnum, true, 98, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullRightHand", Block::eDouble, Block::eNoEnum, true, 99, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullRightElbow", Block::eDouble, Block::eNoEnum, true, 100, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlChestPullLeftHand", Block::eDouble, Block::eNoEnum, true, 101, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlChestPullRightHand", Block::eDouble, Block::eNoEnum, true, 102, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlPullHead", Block::eDouble, Block::eNoEnum, true, 103, Block::eValueHalf, Block::eNoSetter,
     0.0, 0.0},
    {"CtrlResistHipsPosition", Block::eDouble, Block::eNoEnum, true, 104, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlEnforceGravity", Block::eDouble, Block::eNoEnum, true, 105, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistHipsOrientation", Block::eDouble, Block::eNoEnum, true, 106, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistChestPosition", Block::eDouble, Block::eNoEnum, true, 107, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistChestOrientation", Block::eDouble, Block::eNoEnum, true, 108, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistLeftCollar", Block::eDouble, Block::eNoEnum, true, 109, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistRightCollar", Block::eDouble, Block::eNoEnum, true, 110, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistLeftKnee", Block::eDouble, Block::eNoEnum, true, 111, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistMaximumExtensionLeftKnee", Block::eDouble, Block::eNoEnum, true, 112,
     Block::eValueHalf, Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistCompressionFactorLeftKnee", Block::eDouble, Block::eNoEnum, true, 113,
     Block::eValueHalf, Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistRightKnee", Block::eDouble, Block::eNoEnum, true, 114, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistMaximumExtensionRightKnee", Block::eDouble, Block::eNoEnum, true, 115,
     Block::eValueHalf, Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistCompressionFactorRightKnee", Block::eDouble, Block::eNoEnum, true, 116,
     Block::eValueHalf, Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistLeftElbow", Block::eDouble, Block::eNoEnum, true, 117, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistMaximumExtensionLeftElbow", Block::eDouble, Block::eNoEnum, true, 118,
     Block::eValueHalf, Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistCompressionFactorLeftElbow", Block::eDouble, Block::eNoEnum, true, 119,
     Block::eValueHalf, Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistRightElbow", Block::eDouble, Block::eNoEnum, true, 120, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistMaximumExtensionRightElbow", Block::eDouble, Block::eNoEnum, true, 121,
     Block::eValueHalf, Block::eNoSetter, 0.0, 0.0},
    {"CtrlResistCompressionFactorRightElbow", Block::eDouble, Block::eNoEnum, true, 122,
     Block::eValueHalf, Block::eNoSetter, 0.0, 0.0},
    {"CtrlSpineStiffness", Block::eDouble, Block::eNoEnum, true, 123, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"CtrlNeckStiffness", Block::eDouble, Block::eNoEnum, true, 124, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"MirrorMode", Block::eBool, Block::eNoEnum, false, 125, Block::eModeHalf, Block::eWriteBack,
     0.0, 0.0},
    {"ShoulderCorrection", Block::eDouble, Block::eNoEnum, true, 127, Block::eValueHalf,
     Block::eNoSetter, 0.0, 0.0},
    {"LeftKneeKillPitch", Block::eBool, Block::eNoEnum, false, 128, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"RightKneeKillPitch", Block::eBool, Block::eNoEnum, false, 129, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"LeftElbowKillPitch", Block::eBool, Block::eNoEnum, false, 130, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"RightElbowKillPitch", Block::eBool, Block::eNoEnum, false, 131, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"HipsTranslationMode", Block::eEnum, Block::eHipsTranslationMode, false, 132,
     Block::eValueHalf, Block::eWriteBack, 0.0, 0.0},
    {"WriteReference", Block::eBool, Block::eNoEnum, false, 175, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"SyncMode", Block::eBool, Block::eNoEnum, false, 176, Block::eModeHalf, Block::eWriteBack, 0.0,
     0.0},
    {"Damping", Block::eDouble, Block::eNoEnum, true, 75, Block::eValueHalf, Block::eNoSetter, 0.0,
     0.0},
    {"OrientationDamping", Block::eDouble, Block::eNoEnum, true, 76, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"OrientationDampingMode", Block::eEnum, Block::eOffAutoUser, false, 76, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"DisplacementDamping", Block::eDouble, Block::eNoEnum, true, 77, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"DisplacementDampingMode", Block::eEnum, Block::eOffAutoUser, false, 77, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"DisplacementMemory", Block::eDouble, Block::eNoEnum, true, 78, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"DisplacementMemoryMode", Block::eEnum, Block::eAutoUser, false, 78, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"HipsDisplacementDamping", Block::eDouble, Block::eNoEnum, true, 79, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"HipsDisplacementDampingMode", Block::eEnum, Block::eAutoUser, false, 79, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"AnkleDisplacementDamping", Block::eDouble, Block::eNoEnum, true, 80, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"AnkleDisplacementDampingMode", Block::eEnum, Block::eAutoUser, false, 80, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"WristDisplacementDamping", Block::eDouble, Block::eNoEnum, true, 81, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"WristDisplacementDampingMode", Block::eEnum, Block::eAutoUser, false, 81, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"Stabilization", Block::eDouble, Block::eNoEnum, true, 82, Block::eValueHalf, Block::eNoSetter,
     0.0, 0.0},
    {"AnkleStabilizationTime", Block::eDouble, Block::eNoEnum, true, 83, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"AnkleStabilizationTimeMode", Block::eEnum, Block::eAutoUser, false, 83, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"AnkleStabilizationPerimeter", Block::eDouble, Block::eNoEnum, true, 84, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"AnkleStabilizationPerimeterMode", Block::eEnum, Block::eAutoUser, false, 84, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"AnkleStabilizationAngularPerimeter", Block::eDouble, Block::eNoEnum, true, 85,
     Block::eValueHalf, Block::eStore, 0.0, 0.0},
    {"AnkleStabilizationAngularPerimeterMode", Block::eEnum, Block::eOffAutoUser, false, 85,
     Block::eModeHalf, Block::eWriteBack, 0.0, 0.0},
    {"AnkleStabilizationFloorProximity", Block::eDouble, Block::eNoEnum, true, 86,
     Block::eValueHalf, Block::eStore, 0.0, 0.0},
    {"AnkleStabilizationFloorProximityMode", Block::eEnum, Block::eOffAutoUser, false, 86,
     Block::eModeHalf, Block::eWriteBack, 0.0, 0.0},
    {"AnkleStabilizationDamping", Block::eDouble, Block::eNoEnum, true, 87, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"AnkleStabilizationDampingMode", Block::eEnum, Block::eOffAutoUser, false, 87,
     Block::eModeHalf, Block::eWriteBack, 0.0, 0.0},
    {"AnkleStabilizationRecoveryTime", Block::eDouble, Block::eNoEnum, true, 88, Block::eValueHalf,
     Block::eStore, 0.0, 0.0},
    {"AnkleStabilizationRecoveryTimeMode", Block::eEnum, Block::eOffAutoUser, false, 88,
     Block::eModeHalf, Block::eWriteBack, 0.0, 0.0},
    {"LeftHandThumbTip", Block::eDouble, Block::eNoEnum, false, 141, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"LeftHandIndexTip", Block::eDouble, Block::eNoEnum, false, 142, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"LeftHandMiddleTip", Block::eDouble, Block::eNoEnum, false, 143, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"LeftHandRingTip", Block::eDouble, Block::eNoEnum, false, 144, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"LeftHandPinkyTip", Block::eDouble, Block::eNoEnum, false, 145, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"LeftHandExtraFingerTip", Block::eDouble, Block::eNoEnum, false, 146, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightHandThumbTip", Block::eDouble, Block::eNoEnum, false, 147, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightHandIndexTip", Block::eDouble, Block::eNoEnum, false, 148, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightHandMiddleTip", Block::eDouble, Block::eNoEnum, false, 149, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightHandRingTip", Block::eDouble, Block::eNoEnum, false, 150, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightHandPinkyTip", Block::eDouble, Block::eNoEnum, false, 151, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightHandExtraFingerTip", Block::eDouble, Block::eNoEnum, false, 152, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"LeftFootThumbTip", Block::eDouble, Block::eNoEnum, false, 153, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"LeftFootIndexTip", Block::eDouble, Block::eNoEnum, false, 154, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"LeftFootMiddleTip", Block::eDouble, Block::eNoEnum, false, 155, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"LeftFootRingTip", Block::eDouble, Block::eNoEnum, false, 156, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"LeftFootPinkyTip", Block::eDouble, Block::eNoEnum, false, 157, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"LeftFootExtraFingerTip", Block::eDouble, Block::eNoEnum, false, 158, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightFootThumbTip", Block::eDouble, Block::eNoEnum, false, 159, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightFootIndexTip", Block::eDouble, Block::eNoEnum, false, 160, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightFootMiddleTip", Block::eDouble, Block::eNoEnum, false, 161, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightFootRingTip", Block::eDouble, Block::eNoEnum, false, 162, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightFootPinkyTip", Block::eDouble, Block::eNoEnum, false, 163, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"RightFootExtraFingerTip", Block::eDouble, Block::eNoEnum, false, 164, Block::eValueHalf,
     Block::eClamp, 0.01, 1000.0},
    {"FingerSolving", Block::eBool, Block::eNoEnum, false, 165, Block::eModeHalf, Block::eWriteBack,
     0.0, 0.0},
    {"FootFingerContact", Block::eBool, Block::eNoEnum, false, 171, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"FootContactType", Block::eEnum, Block::eFloorContactTypeFoot, false, 170, Block::eValueHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"FootFingerContactMode", Block::eEnum, Block::eFingerContactMode, false, 172,
     Block::eValueHalf, Block::eWriteBack, 0.0, 0.0},
    {"HandFingerContact", Block::eBool, Block::eNoEnum, false, 167, Block::eModeHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"HandContactType", Block::eEnum, Block::eFloorContactTypeHand, false, 166, Block::eValueHalf,
     Block::eWriteBack, 0.0, 0.0},
    {"HandFingerContactMode", Block::eEnum, Block::eFingerContactMode, false, 168,
     Block::eValueHalf, Block::eWriteBack, 0.0, 0.0},
    {"ContactBehaviour", Block::eEnum, Block::eContactBehaviour, false, 174, Block::eValueHalf,
     Block::eWriteBack, 0.0, 0.0},
};

// Name and direction of one connection list of the block; the constructor pairs it by index with
// the list object in mLists.
struct ListRow {
    const char* mName;
    KVizConstraintObjectList::EDirection mDirection;
};
// Order matters here: the connection handler recognises the control set's list by its being the
// last one, not by its name. A list added after "ControlSet" would take over that role, so new
// lists belong before it.
constexpr ListRow kLists[Block::kListCount] = {
    {"SourceObject", KVizConstraintObjectList::eSource},
    {"DestinationObject", KVizConstraintObjectList::eDestination},
    {"Actor", KVizConstraintObjectList::eSource},
    {"Character", KVizConstraintObjectList::eSource},
    {"ControlSet", KVizConstraintObjectList::eSource},
};

// Each enumeration has its own stored type.
template <Block::EEnum E>
struct EnumType;
// Without a specialisation EnumType stays incomplete, so a row typed eEnum but marked eNoEnum, or
// one with a newly added enumeration, fails to compile instead of storing a wrong type.
template <>
struct EnumType<Block::ePosture> {
    using Type = kCharacterPosture;
};
template <>
struct EnumType<Block::eRollExtractionMode> {
    using Type = kCharacterRollExtractionMode;
};
// Foot and hand pivots map to one stored type on purpose of the row table: the type alone cannot
// tell which texts apply, so the text callback is chosen by the row's EEnum value instead.
template <>
struct EnumType<Block::eFloorPivotFoot> {
    using Type = kCharacterFloorPivot;
};
template <>
struct EnumType<Block::eFloorPivotHand> {
    using Type = kCharacterFloorPivot;
};
// Foot and hand contact types share their stored type in the same way as the pivots.
template <>
struct EnumType<Block::eFloorContactTypeFoot> {
    using Type = kCharacterFloorContactType;
};
template <>
struct EnumType<Block::eFloorContactTypeHand> {
    using Type = kCharacterFloorContactType;
};
template <>
struct EnumType<Block::eFingerContactMode> {
    using Type = kCharacterFingerContactMode;
};
template <>
struct EnumType<Block::eHipsTranslationMode> {
    using Type = kCharacterHipsTranslationMode;
};
template <>
struct EnumType<Block::eAutoUser> {
    using Type = kCharacterAutoUser;
};
template <>
struct EnumType<Block::eOffAutoUser> {
    using Type = kCharacterOffAutoUser;
};
template <>
struct EnumType<Block::eContactBehaviour> {
    using Type = kCharacterContactBehaviour;
};

// Maps a row index to the C++ type its property stores, picked at compile time from the row's
// mType. Registration, getter, setter and load must agree on this type, because they cast the
// stored property to KPropertyTemplate of it without a runtime check. Row 0, "Active", gives bool;
// row 4, "Posture", gives kCharacterPosture. A row type with no match below leaves the struct
// incomplete and stops the build.
template <std::size_t I, class Enable = void>
struct RowType;
template <std::size_t I>
struct RowType<I, std::enable_if_t<kRows[I].mType == Block::eBool>> {
    using Type = bool;
};
template <std::size_t I>
struct RowType<I, std::enable_if_t<kRows[I].mType == Block::eDouble>> {
    using Type = double;
};
// A vector row stands for three consecutive parameters, where the other row types use one at most.
template <std::size_t I>
struct RowType<I, std::enable_if_t<kRows[I].mType == Block::eVector>> {
    using Type = KgeTVector;
};
// Enum rows need a second step: mType says only that the row is an enumeration, and mEnum then
// selects the stored type through EnumType.
template <std::size_t I>
struct RowType<I, std::enable_if_t<kRows[I].mType == Block::eEnum>> {
    using Type = typename EnumType<kRows[I].mEnum>::Type;
};

// The array is passed as a template argument, so its length is known at compile time and the bound
// cannot differ from the table. Count comes first because the array's type depends on it.
template <std::size_t Count, const char* const (&Texts)[Count]>
const char* TextOf(int index) {
    // The sign is tested before the cast: a negative index turned into size_t would become a huge
    // number. Stored enumerations may hold any int, so an index with no text answers null; for the
    // posture texts that is everything except 0 and 1.
    return index >= 0 && static_cast<std::size_t>(index) < Count ? Texts[index] : nullptr;
}

// Adapts GetEnumText to the signature of a property's enum callback. The enumeration is a template
// argument because the callback is a plain function pointer and has no place to carry it; the
// owner and the property are not needed to find the text.
template <Block::EEnum E>
const char* EnumItem(KPlug* /*owner*/, int index, int /*sameIndex*/, KProperty* /*property*/) {
    return Block::GetEnumText(E, index);
}

// Brings bool, enumeration and double to the one type WriteBack takes. An int passes through
// double exactly, so a mode converted back on the other side keeps its value:
// eCharacterOffAutoUserUser becomes 2.0 and then 2 again. Vectors are not covered, and the setter
// leaves them out.
template <class T>
double AsDouble(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        // Spelled out so that true reaches the table as exactly 1, the mode number a bool row
        // writes.
        return value ? 1.0 : 0.0;
    } else if constexpr (std::is_enum_v<T>) {
        // Goes through int, the underlying type of these enumerations, so values without an
        // enumerator survive as well.
        return static_cast<double>(static_cast<int>(value));
    } else {
        return value;
    }
}

// Offset between a link property's user tag and its node id: id 67, the reference, gets tag 1067.
// Subtracting it recovers the id.
constexpr int kLinkTagBase = 1000;

}  // namespace

// ---- the table ----------------------------------------------------------------------------------

const Block::Row& Block::GetRow(int index) {
    // An index outside the table yields the nearest end row, not an error: -1 gives the row of
    // "Active". A caller that has to tell a bad index apart can use GetValueProperty, which
    // answers null.
    return kRows[std::clamp(index, 0, kValueCount - 1)];
}

// Text of an enumeration value by its number, or null when the enumeration or the number has none.
// The foot and hand variants are separate cases although they store the same type: index 1 gives
// "Ankle" for the foot pivot and "Wrist" for the hand pivot.
const char* Block::GetEnumText(EEnum type, int index) {
    switch (type) {
        case ePosture:
            return TextOf<std::size(kPostureTexts), kPostureTexts>(index);
        case eRollExtractionMode:
            return TextOf<std::size(kRollExtractionTexts), kRollExtractionTexts>(index);
        case eFloorPivotFoot:
            return TextOf<std::size(kFloorPivotFootTexts), kFloorPivotFootTexts>(index);
        case eFloorPivotHand:
            return TextOf<std::size(kFloorPivotHandTexts), kFloorPivotHandTexts>(index);
        case eFloorContactTypeFoot:
            return TextOf<std::size(kContactTypeFootTexts), kContactTypeFootTexts>(index);
        case eFloorContactTypeHand:
            return TextOf<std::size(kContactTypeHandTexts), kContactTypeHandTexts>(index);
        case eFingerContactMode:
            return TextOf<std::size(kFingerContactTexts), kFingerContactTexts>(index);
        case eHipsTranslationMode:
            return TextOf<std::size(kHipsTranslationTexts), kHipsTranslationTexts>(index);
        case eAutoUser:
            return TextOf<std::size(kAutoUserTexts), kAutoUserTexts>(index);
        case eOffAutoUser:
            return TextOf<std::size(kOffAutoUserTexts), kOffAutoUserTexts>(index);
        case eContactBehaviour:
            return TextOf<std::size(kContactBehaviourTexts), kContactBehaviourTexts>(index);
        // Named instead of covered by a default label, so compilers that check switches over
        // enumerations can report an enumerator added later without a case.
        case eNoEnum:
            break;
    }
    return nullptr;
}

// ---- construction -------------------------------------------------------------------------------

KPlug::TypeInfo& Block::GetTypeRecord() {
    // The static reference is bound on the first call and reused afterwards, so the record is
    // looked up once and shared by the instances.
    static KPlug::TypeInfo& record = KVizConstraintBlockRecord("KVizCharacter_Internal");
    return record;
}

KPlug::TypeInfo* Block::GetClassTypeInfo() const {
    // Answers with the shared record, so blocks of this class compare equal by the address of
    // their type information.
    return &GetTypeRecord();
}

template <std::size_t I, class T>
T Block::GetRowValue(KPlug* owner) {
    // The casts are unchecked. They hold because RegisterRow names the block itself as owner when
    // it sets up the property, creates the property with the same T, and stores it at position I.
    // The value is read from the property's storage and returned by value; the parameter table is
    // not consulted.
    return static_cast<KPropertyTemplate<T>&>(*static_cast<Block*>(owner)->mValues[I])
        .GetStoredValue();
}

// Setter shared by the rows that have one: clamp if the row asks for it, store, then pass the
// stored value on to WriteBack, which decides whether the parameter table hears of it. Row and
// type are fixed at compile time, so the function needs nothing but the owner to find its
// property.
template <std::size_t I, class T>
void Block::SetRowValue(KPlug* owner, const T& value) {
    auto* block = static_cast<Block*>(owner);
    // Works on a copy because the argument is const and clamping may change it. The table later
    // receives this copy too, so property and parameter agree.
    T stored = value;
    if constexpr (std::is_same_v<T, double>) {
        // Out-of-range input is pulled to the nearest bound, not refused. For
        // "PullIterationCount", bounded by 0 and 30, a value of 45 is stored as 30 and parameter 0
        // receives 30; for "FootContactSize" a 0 becomes 0.01. Bounds of rows with another write
        // mode are ignored, which is why those can hold 0.0 twice.
        if (kRows[I].mWrite == eClamp) stored = std::clamp(stored, kRows[I].mLow, kRows[I].mHigh);
    }
    // Assigns through the storage reference, not through SetValue, because this function is itself
    // the property's setter.
    static_cast<KPropertyTemplate<T>&>(*block->mValues[I]).GetStoredValue() = stored;
    // A vector cannot become one double, so the call has to vanish at compile time. The vector
    // rows have no setter, yet RegisterRow still names this function for them, and the template
    // must therefore compile for that type.
    if constexpr (!std::is_same_v<T, KgeTVector>)
        block->WriteBack(static_cast<int>(I), AsDouble(stored));
}

template <std::size_t I>
void Block::RegisterRow() {
    using T = typename RowType<I>::Type;
    // A constexpr copy of the row lets its fields steer "if constexpr" and serve as template
    // arguments below.
    constexpr Row row = kRows[I];
    auto property = std::make_unique<KPropertyTemplate<T>>();
    // Rows marked eNoSetter pass null as the setter, so their values arrive through the getter's
    // storage and not through SetRowValue; loading the parameter table fills that storage
    // directly.
    property->Init(row.mName, this, &GetRowValue<I, T>,
                   row.mWrite == eNoSetter ? nullptr : &SetRowValue<I, T>);
    // The branch has to be resolved at compile time: for other rows mEnum is eNoEnum. The callback
    // is chosen by mEnum, not by the stored type, because foot and hand rows share one.
    if constexpr (row.mType == eEnum) {
        property->SetType(eKPropertyEnum);
        property->SetEnumCallback(&EnumItem<row.mEnum>);
    }
    // Has to come before the move at the end, which leaves the local pointer null. The block is
    // handed a plain pointer while mValues keeps ownership; moving the unique_ptr does not move
    // the property, so that address stays valid.
    AddProperty(property.get());
    if (row.mWrite == eNoSetter) property->SetFlagBit5(true);
    // Appending makes the row number the position in mValues. The getters, setters and loads index
    // with the row number, so a row that was skipped or registered out of order would shift all
    // later ones onto the wrong property and type.
    mValues.push_back(std::move(property));
}

// The fold over the comma operator runs left to right, which guarantees that row 0 is registered
// first and that positions match the table.
template <std::size_t... I>
void Block::RegisterRows(std::index_sequence<I...>) {
    (RegisterRow<I>(), ...);
}

// Builds the block in dependent steps: properties first, then defaults and flags, then the values
// from the parameter table, and the object lists last. The character is used while this runs,
// since loading reads its parameter table, so that table has to be constructed before the block
// is.
Block::KVizCharacter_Internal(KVizCharacter* owner)
    : KVizConstraint_internal(owner), mCharacter(owner) {
    // Called for its effect: the class's type record exists from the first block on, even if
    // nobody has asked for the type yet.
    GetTypeRecord();
    // Its links follow the connections it hears of (OnConnectionNotify).
    KeepHearingWhileDying();
    // Room for the whole table at once, so the pushes during registration do not reallocate.
    mValues.reserve(kValueCount);
    RegisterRows(std::make_index_sequence<kValueCount>());
    // These three rows have parameter -1, so loading the table gives them no value and their
    // defaults are set here. The indices 0 to 2 and the types in the casts rely on the three
    // staying at the head of the row table in this order.
    static_cast<KPropertyTemplate<bool>&>(*mValues[0]).SetValue(true);     // "Active"
    static_cast<KPropertyTemplate<bool>&>(*mValues[1]).SetValue(false);    // "Lock"
    static_cast<KPropertyTemplate<double>&>(*mValues[2]).SetValue(100.0);  // "Weight"
    // Marks the rows whose table entry says so as animatable. The mode switches and the clamped
    // measurements are not among them; "Weight" and "Damping" are.
    for (int i = 0; i < kValueCount; ++i) {
        if (kRows[i].mAnimatable)
            mValues[static_cast<std::size_t>(i)]->ModifyInfoFlag(kPropertyAnimatable, true);
    }
    // Needs the registered properties, because loading indexes mValues by row number. From here on
    // the properties show the parameter table's values, including the rows without a setter.
    LoadParameterTable();
    // Each list object is a member of the block and gets its name and direction from the row at
    // the same index. The connection handler later recognises these lists by their addresses.
    for (int i = 0; i < kListCount; ++i) {
        RegisterObjectList(mLists[i], kLists[i].mName, 1, kLists[i].mDirection);
    }
}

// The properties are destroyed from the last registered to the first. The loop makes that order
// explicit, as the standard leaves the order in which a vector destroys its elements open.
Block::~KVizCharacter_Internal() {
    // Runs first, while the properties and lists are still alive; after the loop that follows
    // there would be no properties left to close.
    CloseEmbedded();
    while (!mValues.empty()) mValues.pop_back();
}

KProperty* Block::GetValueProperty(int index) const {
    // Compared with the current size, not with kValueCount, so that during construction or
    // destruction a row without a property answers null instead of reading past the end.
    if (index < 0 || index >= static_cast<int>(mValues.size())) return nullptr;
    // The block keeps ownership; the pointer is good for as long as the block holds the property.
    return mValues[static_cast<std::size_t>(index)].get();
}

// ---- the parameter table ------------------------------------------------------------------------

void Block::WriteBack(int index, double value) {
    // The index is used unchecked. SetRowValue passes its own row number, which the table is known
    // to contain.
    const Row& row = kRows[index];
    // Rows marked eStore keep their value in the property alone and leave the parameter as it was.
    // The test also shields the table from parameter -1: the rows that carry it are marked eStore,
    // and a new row without a parameter has to be too.
    if (row.mWrite != eWriteBack && row.mWrite != eClamp) return;
    KVizCharacterParameterTable& table = mCharacter->GetParameterTable();
    // A parameter has two halves, a mode and a value, and two rows may share one parameter.
    // "ScaleCompensationMode" set to "User" calls SetMode(3, 2) and leaves the value half, which
    // belongs to "ScaleCompensation", alone. The row's property type does not decide this:
    // "Posture" is an enumeration but lives in the value half, so "Quadruped" calls SetValue(1,
    // 1.0).
    if (row.mHalf == eModeHalf) {
        table.SetMode(row.mParameter, static_cast<int>(value));
    } else {
        table.SetValue(row.mParameter, value);
    }
}

// The opposite direction of WriteBack: copies one parameter into its property. It assigns to the
// storage directly, so neither the setter's clamping nor a write back to the table takes place,
// and rows without a setter are reached too.
template <std::size_t I>
void Block::LoadRow() {
    using T = typename RowType<I>::Type;
    constexpr Row row = kRows[I];
    // Rows with parameter -1 compile to nothing here and keep what they hold, so a reload does not
    // disturb "Active", "Lock" and "Weight".
    if constexpr (row.mParameter >= 0) {
        const KVizCharacterParameterTable& table = mCharacter->GetParameterTable();
        T& stored = static_cast<KPropertyTemplate<T>&>(*mValues[I]).GetStoredValue();
        const int mode = table.GetMode(row.mParameter);
        const double value = table.GetValue(row.mParameter);
        if constexpr (std::is_same_v<T, bool>) {
            // Bool rows with a parameter sit in the mode half, and a nonzero mode counts as true:
            // mode 2 loads as true, though setting the property to true writes 1.
            stored = mode != 0;
        } else if constexpr (std::is_same_v<T, double>) {
            // Taken as it stands in the table; the row's clamp bounds apply to the setter.
            stored = value;
        } else if constexpr (std::is_same_v<T, KgeTVector>) {
            // The row names the first of three parameters. "HipsTOffset" starts at 38 and reads
            // 38, 39 and 40; "ChestTOffset" follows with 41 to 43, and 44 already belongs to
            // "FootFloorContact". A new vector row therefore needs three free numbers in a row.
            for (int axis = 0; axis < 3; ++axis)
                stored[axis] = table.GetValue(row.mParameter + axis);
        } else {
            // Enumerations occur in both halves, so the row decides which one is read. The value
            // half is a double and is cut toward zero: 1.0 in parameter 1 loads as
            // eCharacterQuadruped. Numbers without an enumerator are kept, and GetEnumText then
            // has no text for them.
            stored = static_cast<T>(row.mHalf == eModeHalf ? mode : static_cast<int>(value));
        }
    }
}

template <std::size_t... I>
void Block::LoadRows(std::index_sequence<I...>) {
    (LoadRow<I>(), ...);
}

// Refreshes the properties from the parameter table, row by row, without changing the table.
// Needed after the table is altered directly, since the getters read the stored values and would
// go on answering the old ones.
void Block::LoadParameterTable() {
    LoadRows(std::make_index_sequence<kValueCount>());
}

// Gives each named node id its "%sLink" property and stores the handle in the id's slot. The
// connection handler finds a slot through this handle, so connections made before this has run
// match no link.
void Block::CreateLinkProperties() {
    for (int id = 0; id < KVizCharacter::kNodeIdCount; ++id) {
        const char* linkName = nullptr;
        // Ids without a link name, such as the floor contacts, get no property. Their slots keep
        // an empty handle, and their nodes are not set through property connections.
        if (!KVizCharacter::GetCharacterLinkName(id, linkName)) continue;
        char name[128];
        // The size passed bounds the write, so a name too long for the buffer would be cut, not
        // overrun it. Id 67 yields "ReferenceLink".
        std::snprintf(name, sizeof(name), "%sLink", linkName);
        KVizProperty property = KVizProperty::Create(mCharacter, name, DTObject, "");
        // The tag lets the property be traced back to its node id without parsing its name.
        property.SetUserTag(kLinkTagBase + id);
        // Written straight into the slot's record because assigning a whole record would not carry
        // the handle: copies leave the link property out.
        mCharacter->mLinks[static_cast<std::size_t>(id)].mPropertyLink = property;
    }
}

// ---- connections made in the older layer ---------------------------------------------------

bool Block::OnConnectionNotify(KPlug* emitter, int kind, KObject* other, int index) {
    // A notification gets the same treatment as a request, so links follow a connection whichever
    // way the block hears of it. The handler must therefore tolerate being told of a change that
    // is already in place.
    return OnConnectionRequest(emitter, kind, other, index);
}

// Sorts a connection event into three outcomes: a node joining or leaving a link property changes
// that slot, a plug joining the control set's list fills the control set, and the rest goes to the
// general list handling. The first two return false at once and do not reach that handling.
bool Block::OnConnectionRequest(KPlug* emitter, int kind, KObject* other, int index) {
    // The other end may be null or an object of another kind; dynamic_cast answers null for both,
    // and the later casts of the object then fail quietly, so such events fall through to the
    // general handling.
    auto* source = dynamic_cast<KVizObject_internal*>(other);
    KVizObject* object = source ? source->GetVizObject() : nullptr;
    const bool linkChange = kind == kObjectConnected || kind == kObjectDisconnected;
    const auto* property = KProperty::Cast(emitter);
    // Tells the block's own lists apart by address. They must not enter the search for a link slot
    // below.
    const bool isList = std::any_of(std::begin(mLists), std::end(mLists),
                                    [&](const KVizConstraintObjectList& list) {
                                        return emitter == &list;
                                    });
    // The search is worth running only for a connect or disconnect that comes from a property of
    // this very block and not from one of its lists; other events skip the walk over the ids.
    if (linkChange && property && property->GetOwnerObject() == this && !isList) {
        // The slot is the one whose "%sLink" property mirrors the emitter; other properties of
        // the block stand for no link.
        for (int id = 0; id < KVizCharacter::kNodeIdCount; ++id) {
            // Held by const reference: the handler reads the slot but leaves the change to
            // SetLinkNode, which also moves the back-links. Setting mNode here would leave the old
            // node with an entry for a slot it no longer fills.
            const KVizCharacterLinkRecord& slot = mCharacter->mLinks[static_cast<std::size_t>(id)];
            // The slot stores the outer property, the event carries the inner one, so they are
            // matched through the handle. Slots without a link property hold an empty handle.
            if (!slot.mPropertyLink.IsKProperty(property)) continue;
            auto* node = dynamic_cast<KVizNode*>(object);
            // Something that is not a node cannot fill a slot. The search ends, the link keeps its
            // node, and the event continues to the general handling.
            if (!node) break;
            if (kind == kObjectConnected) {
                // Replaces whatever node the slot held. SetLinkNode leaves the property alone,
                // which matters here because the property's connection is what raised the event.
                mCharacter->SetLinkNode(id, node);
            } else if (slot.mNode == node) {
                // Clears the slot only if the departing node is the linked one. Say a first node
                // is linked and a second one connects: the slot now holds the second. When the
                // first then disconnects, it no longer matches, and the new link survives.
                mCharacter->SetLinkNode(id, nullptr);
            } else {
                // Another node than the linked one left the property: the link stays.
                break;
            }
            // Reached only after the link was changed, so the general handling is left out for
            // these events. The early exits above use break and do go on to it.
            return false;
        }
    }
    // Tests for the last list by position, relying on "ControlSet" closing the list table.
    // Connecting is the one event treated here; a disconnect from this list goes to the general
    // handling and leaves the control set as it is.
    if (kind == kObjectConnected && emitter == &mLists[kListCount - 1]) {
        // An object of another type, or none, gives null and falls through to the general
        // handling, as with the node test above.
        if (auto* plug = dynamic_cast<KVizControlSetPlug*>(object)) {
            // The character's own control set takes its content from the plug; the set object
            // itself is not replaced, so references to it remain valid.
            mCharacter->GetControlSet().FromPlug(plug);
            return false;
        }
    }
    // Receives what was not settled above: the other four lists, properties that stand for no
    // link, other kinds of event, and link events whose object was not a node or not the linked
    // one.
    return KObjectList::OnConnectionRequest(this, emitter, kind, other, index);
}
