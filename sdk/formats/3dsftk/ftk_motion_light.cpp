// Light motions: spot lights (SPOTLIGHT_NODE_TAG with an L_TARGET_NODE_TAG of the same name) and
// omni lights (LIGHT_NODE_TAG).
#include <string>

#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_motion_internal.h"

using namespace FtkTag;
using namespace ftk_motion;

// Makes or reuses the record and rebuilds the tracks that are given keys. A call with 2 position
// keys and 0 for the rest gives two points at the origin and leaves the other tracks alone.
void FtkInitSpotlightMotion(FtkSpotlightMotionRecord** motion, std::uint32_t positionKeys,
                            std::uint32_t colorKeys, std::uint32_t hotspotKeys,
                            std::uint32_t falloffKeys, std::uint32_t rollKeys,
                            std::uint32_t targetKeys) {
    if (!motion) return FtkPushError(ERR_INVALID_ARG);
    if (!*motion) {
        *motion = FtkNewRecord<FtkSpotlightMotionRecord>(kModule, __LINE__);
        if (!*motion) return;
    }
    FtkSpotlightMotionRecord* record = *motion;
    // The chain stops at the first track that cannot be made; the tracks before it keep their new
    // arrays, and the record stays with the caller.
    if (!InitTrack(record->position, positionKeys, FtkPoint{0, 0, 0}) ||
        !InitTrack(record->color, colorKeys, FtkColorF{0, 0, 0}) ||
        !InitTrack(record->hotspot, hotspotKeys, 90.0f) ||
        !InitTrack(record->falloff, falloffKeys, 90.0f) ||
        !InitTrack(record->roll, rollKeys, 0.0f)) {
        return;
    }
    // The target flags are not touched here; FtkReadSpotlightMotion takes them from the target's
    // header.
    InitTrack(record->targetPosition, targetKeys, FtkPoint{0, 0, 0});
}

void FtkInitOmnilightMotion(FtkOmnilightMotionRecord** motion, std::uint32_t positionKeys,
                            std::uint32_t colorKeys) {
    if (!motion) return FtkPushError(ERR_INVALID_ARG);
    if (!*motion) {
        *motion = FtkNewRecord<FtkOmnilightMotionRecord>(kModule, __LINE__);
        if (!*motion) return;
    }
    FtkOmnilightMotionRecord* record = *motion;
    // The colour track is tried only after the position track succeeded, so no further allocation
    // follows a failed one.
    if (InitTrack(record->position, positionKeys, FtkPoint{0, 0, 0})) {
        InitTrack(record->color, colorKeys, FtkColorF{1, 1, 1});
    }
}

// Frees the arrays of all six tracks before the record that holds their pointers. A null record is
// accepted without an error.
void FtkReleaseSpotlightMotion(FtkSpotlightMotionRecord** motion) {
    if (!motion || !*motion) return;
    FtkSpotlightMotionRecord* record = *motion;
    FreeTrack(record->position);
    FreeTrack(record->color);
    FreeTrack(record->hotspot);
    FreeTrack(record->falloff);
    FreeTrack(record->roll);
    FreeTrack(record->targetPosition);
    FtkFree(record);
    *motion = nullptr;
}

void FtkReleaseOmnilightMotion(FtkOmnilightMotionRecord** motion) {
    if (!motion || !*motion) return;
    FreeTrack((*motion)->position);
    FreeTrack((*motion)->color);
    FtkFree(*motion);
    *motion = nullptr;
}

void FtkGetSpotlightMotionByIndex(FtkDatabase* database, std::uint32_t index,
                                  FtkSpotlightMotionRecord** motion) {
    if (!database || !motion) return FtkPushError(ERR_INVALID_ARG);
    FtkChunk* target = nullptr;
    FtkChunk* node =
        NodeByNameIndex(database, index, SPOTLIGHT_NODE_TAG, L_TARGET_NODE_TAG, &target);
    // Unlike a camera, a spot light without its target node is skipped: the record stays untouched
    // and no error is pushed here.
    if (node && target) FtkReadSpotlightMotion(node, target, motion);
}

void FtkGetOmnilightMotionByIndex(FtkDatabase* database, std::uint32_t index,
                                  FtkOmnilightMotionRecord** motion) {
    if (!database || !motion) return FtkPushError(ERR_INVALID_ARG);
    // An omni light has no target, so the tag is 0 and NodeByNameIndex never uses the null
    // pointer.
    if (FtkChunk* node = NodeByNameIndex(database, index, LIGHT_NODE_TAG, 0, nullptr)) {
        FtkReadOmnilightMotion(node, motion);
    }
}

void FtkReadSpotlightMotion(FtkChunk* node, FtkChunk* target, FtkSpotlightMotionRecord** motion) {
    if (!node || !motion) return FtkPushError(ERR_INVALID_ARG);
    // The order of this array matters: the counts below, the arguments of FtkInitSpotlightMotion
    // and the CopyTrack calls all use the same positions, 0 for position up to 5 for the target's
    // position. A new track has to be added in each of these places.
    FtkChunk* const tracks[] = {FtkFindIn(node, POS_TRACK_TAG),  FtkFindIn(node, COL_TRACK_TAG),
                                FtkFindIn(node, HOT_TRACK_TAG),  FtkFindIn(node, FALL_TRACK_TAG),
                                FtkFindIn(node, ROLL_TRACK_TAG), FtkFindIn(target, POS_TRACK_TAG)};
    std::uint32_t counts[6];
    for (int i = 0; i < 6; ++i) counts[i] = KeyCountOf(tracks[i]);
    // One test after the loop covers all six counts, and it comes before the init so that a
    // failure here leaves the record unchanged.
    if (FtkErrorPending()) return;
    FtkInitSpotlightMotion(motion, counts[0], counts[1], counts[2], counts[3], counts[4],
                           counts[5]);
    // After a failed init the pointer may be null or some tracks missing, so nothing is read
    // through it.
    if (FtkErrorPending()) return;
    FtkSpotlightMotionRecord* record = *motion;
    ReadNodeHeader(node, record->name, record->parent, &record->flags1, &record->flags2);
    // Receives the target's name only because ReadNodeHeader needs an array for it; the record
    // keeps a single name for both nodes.
    char targetName[11];
    ReadNodeHeader(target, targetName, record->targetParent, &record->targetFlags1,
                   &record->targetFlags2);
    // Each track was just sized from the same chunk, so a chunk with 3 keys fills a track of 3.
    // The chunk's data is let go afterwards, which is why the counts are taken first.
    CopyTrack(tracks[0], record->position);
    CopyTrack(tracks[1], record->color);
    CopyTrack(tracks[2], record->hotspot);
    CopyTrack(tracks[3], record->falloff);
    CopyTrack(tracks[4], record->roll);
    CopyTrack(tracks[5], record->targetPosition);
}

// Follows the same steps as the spot light reader, counting, making the record and copying, but
// with two tracks and no target.
void FtkReadOmnilightMotion(FtkChunk* node, FtkOmnilightMotionRecord** motion) {
    if (!node || !motion) return FtkPushError(ERR_INVALID_ARG);
    FtkChunk* position = FtkFindIn(node, POS_TRACK_TAG);
    FtkChunk* color = FtkFindIn(node, COL_TRACK_TAG);
    const std::uint32_t positionKeys = KeyCountOf(position);
    const std::uint32_t colorKeys = KeyCountOf(color);
    if (FtkErrorPending()) return;
    FtkInitOmnilightMotion(motion, positionKeys, colorKeys);
    if (FtkErrorPending()) return;
    FtkOmnilightMotionRecord* record = *motion;
    ReadNodeHeader(node, record->name, record->parent, &record->flags1, &record->flags2);
    CopyTrack(position, record->position);
    CopyTrack(color, record->color);
}

void FtkPutSpotlightMotion(FtkDatabase* database, const FtkSpotlightMotionRecord* motion) {
    if (!CheckPut(database, motion, false)) return;
    // PutNodeWithTarget replaces the old nodes and writes the target first, if its position track
    // has keys; the callback then adds the light's own tracks to the new node.
    PutNodeWithTarget(database, motion, SPOTLIGHT_NODE_TAG, L_TARGET_NODE_TAG, 0,
                      [motion](FtkChunk* node) {
                          PutTrack(POS_TRACK_TAG, motion->position, node);
                          PutTrack(COL_TRACK_TAG, motion->color, node);
                          PutTrack(HOT_TRACK_TAG, motion->hotspot, node);
                          PutTrack(FALL_TRACK_TAG, motion->falloff, node);
                          PutTrack(ROLL_TRACK_TAG, motion->roll, node);
                      });
}

// Does by hand what PutNodeWithTarget does for the other lights, as there is no target node to
// write.
void FtkPutOmnilightMotion(FtkDatabase* database, const FtkOmnilightMotionRecord* motion) {
    if (!CheckPut(database, motion, false)) return;
    FtkChunk* kfdata = nullptr;
    FtkGetKeyframerSection(database->root, &kfdata);
    if (FtkErrorPending()) return;
    const std::string name = FtkFieldText(motion->name);
    // The old node is given up before the new one is added. From here on nodeData may hold its
    // extended data, so no path may return before Restore.
    FtkChunk* nodeData = TakeOver(database, name.c_str(), LIGHT_NODE_TAG);
    FtkChunk* node = FtkErrorPending()
                         ? nullptr
                         : AddNode(kfdata, LIGHT_NODE_TAG, name.c_str(), motion->flags1,
                                   motion->flags2, FtkFieldText(motion->parent).c_str());
    // On failure the node is null and its tracks are skipped, but the calls below still run.
    if (node) {
        PutTrack(POS_TRACK_TAG, motion->position, node);
        PutTrack(COL_TRACK_TAG, motion->color, node);
    }
    FtkNoteNodeAdded(database, node);
    // Hands the kept extended data to the new node, or frees it when there is no node or an error
    // is pending.
    Restore(nodeData, node);
}
