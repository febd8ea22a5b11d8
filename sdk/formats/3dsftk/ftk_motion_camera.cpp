// Camera motions: a CAMERA_NODE_TAG node and its TARGET_NODE_TAG node of the same name.
#include <string>

#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_motion_internal.h"

using namespace FtkTag;
using namespace ftk_motion;

// Tracks are rebuilt one after another, and the first failure ends the work. The record and the
// tracks already made stay with the caller, who still has to release them.
void FtkInitCameraMotion(FtkCameraMotionRecord** motion, std::uint32_t positionKeys,
                         std::uint32_t fovKeys, std::uint32_t rollKeys, std::uint32_t targetKeys) {
    if (!motion) return FtkPushError(ERR_INVALID_ARG);
    if (!*motion) {
        *motion = FtkNewRecord<FtkCameraMotionRecord>(kModule, __LINE__);
        if (!*motion) return;
    }
    FtkCameraMotionRecord* record = *motion;
    if (!InitTrack(record->position, positionKeys, FtkPoint{0, 0, 0}) ||
        !InitTrack(record->fov, fovKeys, 60.0f) || !InitTrack(record->roll, rollKeys, 0.0f)) {
        return;
    }
    // Without target keys, the target flags and target track of an existing record are kept.
    if (targetKeys == 0) return;
    record->targetFlags1 = record->targetFlags2 = 0;
    InitTrack(record->targetPosition, targetKeys, FtkPoint{0, 0, 0});
}

// The tracks own their arrays, so they go before the record that points to them. Clearing the
// pointer makes a second call harmless.
void FtkReleaseCameraMotion(FtkCameraMotionRecord** motion) {
    if (!motion || !*motion) return;
    FreeTrack((*motion)->position);
    FreeTrack((*motion)->fov);
    FreeTrack((*motion)->roll);
    FreeTrack((*motion)->targetPosition);
    FtkFree(*motion);
    *motion = nullptr;
}

void FtkGetCameraMotionByIndex(FtkDatabase* database, std::uint32_t index,
                               FtkCameraMotionRecord** motion) {
    if (!database || !motion) return FtkPushError(ERR_INVALID_ARG);
    // Stays null when the camera has no target node; the camera is read all the same.
    FtkChunk* target = nullptr;
    if (FtkChunk* node =
            NodeByNameIndex(database, index, CAMERA_NODE_TAG, TARGET_NODE_TAG, &target)) {
        FtkReadCameraMotion(node, target, motion);
    }
}

// Works in two passes: the keys of each track are counted, the record is made to fit, and then the
// header and tracks are copied into it.
void FtkReadCameraMotion(FtkChunk* node, FtkChunk* target, FtkCameraMotionRecord** motion) {
    if (!node || !motion) return FtkPushError(ERR_INVALID_ARG);
    FtkChunk* position = FtkFindIn(node, POS_TRACK_TAG);
    FtkChunk* fov = FtkFindIn(node, FOV_TRACK_TAG);
    FtkChunk* roll = FtkFindIn(node, ROLL_TRACK_TAG);
    FtkChunk* targetPosition = FtkFindIn(target, POS_TRACK_TAG);
    const std::uint32_t counts[] = {KeyCountOf(position), KeyCountOf(fov), KeyCountOf(roll),
                                    KeyCountOf(targetPosition)};
    // Tested before the init, so a failure while counting leaves the caller's record as it was.
    if (FtkErrorPending()) return;
    FtkInitCameraMotion(motion, counts[0], counts[1], counts[2], counts[3]);
    if (FtkErrorPending()) return;
    FtkCameraMotionRecord* record = *motion;
    ReadNodeHeader(node, record->name, record->parent, &record->flags1, &record->flags2);
    // Only fills the name parameter of ReadNodeHeader, which takes its size from the array; the
    // target shares the camera's name, so this one is dropped.
    char targetName[11];
    ReadNodeHeader(target, targetName, record->targetParent, &record->targetFlags1,
                   &record->targetFlags2);
    // CopyTrack lets the chunk's data go, so the copies must follow the counting above.
    CopyTrack(position, record->position);
    CopyTrack(fov, record->fov);
    CopyTrack(roll, record->roll);
    CopyTrack(targetPosition, record->targetPosition);
}

void FtkPutCameraMotion(FtkDatabase* database, const FtkCameraMotionRecord* motion) {
    if (!CheckPut(database, motion, true)) return;
    // The callback runs only once the new camera node exists, and PutTrack skips the remaining
    // tracks after an error.
    PutNodeWithTarget(database, motion, CAMERA_NODE_TAG, TARGET_NODE_TAG, 1,
                      [motion](FtkChunk* node) {
                          PutTrack(POS_TRACK_TAG, motion->position, node);
                          PutTrack(FOV_TRACK_TAG, motion->fov, node);
                          PutTrack(ROLL_TRACK_TAG, motion->roll, node);
                      });
}
