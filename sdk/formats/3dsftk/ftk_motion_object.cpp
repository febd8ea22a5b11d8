// Object motions: OBJECT_NODE_TAG nodes, told apart by their instance names.
#include <string>

#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_entity_internal.h"
#include "formats/3dsftk/ftk_light.h"
#include "formats/3dsftk/ftk_motion_internal.h"

using namespace FtkTag;
using namespace ftk_motion;

namespace {

// The name the keyframer node list gives an object node: its name, or name.instance.
std::string ListedName(const FtkObjectMotionRecord* motion) {
    // Name "Box" with instance "left" gives "Box.left"; an empty instance gives plain "Box" with
    // no trailing dot. FtkPutObjectMotion hands the result to TakeOver, so instances of one object
    // are told apart.
    std::string name = FtkFieldText(motion->name);
    const std::string instance = FtkFieldText(motion->instance);
    if (!instance.empty()) name += "." + instance;
    return name;
}

// Leaves the record itself alone: the tracks are members of it, so the caller frees it afterwards.
void FreeTracks(FtkObjectMotionRecord* record) {
    FreeTrack(record->position);
    FreeTrack(record->rotation);
    FreeTrack(record->scale);
    FreeTrack(record->morph);
    FreeTrack(record->hide);
}

// Adds the chunks beside the tracks. Each one is filled only when FtkNewChildWithData returned
// data, so a failed one is skipped and the next is still tried.
void PutObjectChunks(FtkChunk* node, const FtkObjectMotionRecord* motion) {
    if (motion->instance[0] != '\0') {
        if (auto* text =
                static_cast<FtkTextData*>(FtkNewChildWithData(node, INSTANCE_NAME, false))) {
            text->text = FtkCopyText(FtkFieldText(motion->instance).c_str());
        }
    }
    // Bounds go out for dummies alone, recognised by this exact name; for other objects boundMin
    // and boundMax are not written.
    if (FtkFieldText(motion->name) == "$$$DUMMY") {
        if (auto* box = static_cast<FtkBoundBoxData*>(FtkNewChildWithData(node, BOUNDBOX, false))) {
            *box = {motion->boundMin, motion->boundMax};
        }
    }
    // Without bit 0 of flags2 the record's morphSmooth does not reach the file, whatever its
    // value.
    if (motion->flags2 & 1) FtkAddValueChunk(node, MORPH_SMOOTH, &motion->morphSmooth);
    if (auto* pivot = static_cast<FtkPoint*>(FtkNewChildWithData(node, PIVOT, false))) {
        *pivot = motion->pivot;
    }
}

}  // namespace

void FtkInitObjectMotion(FtkObjectMotionRecord** motion, std::uint32_t positionKeys,
                         std::uint32_t rotationKeys, std::uint32_t scaleKeys,
                         std::uint32_t morphKeys, std::uint32_t hideKeys) {
    if (!motion) return FtkPushError(ERR_INVALID_ARG);
    // A record passed in keeps its name, pivot, morphSmooth and other plain fields; only a new one
    // gets the default of 24.
    if (!*motion) {
        *motion = FtkNewRecord<FtkObjectMotionRecord>(kModule, __LINE__);
        if (!*motion) return;
        (*motion)->morphSmooth = 24.0f;
    }
    FtkObjectMotionRecord* record = *motion;
    FtkMorphValue blank{};
    // The rest of the value is zero, so the default target name reads as a single space.
    blank.name[0] = ' ';
    // The chain stops at the first track that answers false and leaves the later ones untouched.
    // *motion stays set, so the caller can still release what was made.
    if (!InitTrack(record->position, positionKeys, FtkPoint{0, 0, 0}) ||
        !InitTrack(record->rotation, rotationKeys, FtkRotationValue{0, 0, 0, 1}) ||
        !InitTrack(record->scale, scaleKeys, FtkPoint{1, 1, 1}) ||
        !InitTrack(record->morph, morphKeys, blank)) {
        return;
    }
    InitTrack(record->hide, hideKeys);
}

void FtkReleaseObjectMotion(FtkObjectMotionRecord** motion) {
    if (!motion || !*motion) return;
    FreeTracks(*motion);
    FtkFree(*motion);
    *motion = nullptr;
}

void FtkGetObjectMotionByIndex(FtkDatabase* database, std::uint32_t index,
                               FtkObjectMotionRecord** motion) {
    if (!database || !motion) return FtkPushError(ERR_INVALID_ARG);
    if (!FtkCheckDatabaseKind(database, true, true, false)) return;
    FtkChunk* node = FtkGetNodeByIndex(database, index, OBJECT_NODE_TAG);
    // With no node, or with an error pending, *motion stays as it was.
    if (node && !FtkErrorPending()) FtkReadObjectMotion(node, motion);
}

void FtkReadObjectMotion(FtkChunk* node, FtkObjectMotionRecord** motion) {
    if (!node || !motion) return FtkPushError(ERR_INVALID_ARG);
    if (node->tag != OBJECT_NODE_TAG) return FtkPushError(ERR_WRONG_OBJECT);
    // Everything below is read from this copy, which is released at the end, so the record must
    // keep no pointer into it.
    FtkChunk* copy = nullptr;
    FtkCopyChunk(node, &copy);
    if (!FtkErrorPending() && !*motion)
        *motion = FtkNewRecord<FtkObjectMotionRecord>(kModule, __LINE__);
    // Covers a failed copy and a failed allocation alike; a record passed in has not been changed
    // yet.
    if (FtkErrorPending()) return FtkReleaseChunk(&copy);
    FtkObjectMotionRecord* record = *motion;
    ReadNodeHeader(copy, record->name, record->parent, &record->flags1, &record->flags2);
    // Each missing chunk still assigns a default, because a reused record may hold values of the
    // object read before.
    const auto* instance = FtkDataOf<FtkTextData>(FtkFindIn(copy, INSTANCE_NAME));
    FtkCopyToField(record->instance, instance ? instance->text : nullptr);
    const auto* pivot = FtkDataOf<FtkPoint>(FtkFindIn(copy, PIVOT));
    record->pivot = pivot ? *pivot : FtkPoint{0, 0, 0};
    const auto* box = FtkDataOf<FtkBoundBoxData>(FtkFindIn(copy, BOUNDBOX));
    record->boundMin = box ? box->min : FtkPoint{0, 0, 0};
    record->boundMax = box ? box->max : FtkPoint{0, 0, 0};
    const auto* smooth = FtkDataOf<FtkFloatData>(FtkFindIn(copy, MORPH_SMOOTH));
    // A missing chunk reads as 0, not as the 24 that FtkInitObjectMotion gives.
    record->morphSmooth = smooth ? smooth->value : 0.0f;
    TakeTrack(FtkFindIn(copy, POS_TRACK_TAG), record->position);
    TakeTrack(FtkFindIn(copy, ROT_TRACK_TAG), record->rotation);
    TakeTrack(FtkFindIn(copy, SCL_TRACK_TAG), record->scale);
    TakeTrack(FtkFindIn(copy, MORPH_TRACK_TAG), record->morph);
    TakeTrack(FtkFindIn(copy, HIDE_TRACK_TAG), record->hide);
    FtkReleaseChunk(&copy);
}

void FtkPutObjectMotion(FtkDatabase* database, const FtkObjectMotionRecord* motion) {
    if (!CheckPut(database, motion, false)) return;
    FtkChunk* kfdata = nullptr;
    FtkGetKeyframerSection(database->root, &kfdata);
    if (FtkErrorPending()) return;
    // The node listed under this name is taken over before the new one is added, and what TakeOver
    // returned is kept for Restore.
    FtkChunk* nodeData = TakeOver(database, ListedName(motion).c_str(), OBJECT_NODE_TAG);
    FtkChunk* node =
        FtkErrorPending()
            ? nullptr
            : AddNode(kfdata, OBJECT_NODE_TAG, FtkFieldText(motion->name).c_str(), motion->flags1,
                      motion->flags2, FtkFieldText(motion->parent).c_str());
    if (node) {
        PutObjectChunks(node, motion);
        PutTrack(POS_TRACK_TAG, motion->position, node);
        PutTrack(ROT_TRACK_TAG, motion->rotation, node);
        PutTrack(SCL_TRACK_TAG, motion->scale, node);
        PutTrack(MORPH_TRACK_TAG, motion->morph, node);
        PutTrack(HIDE_TRACK_TAG, motion->hide, node);
    }
    // Also reached with a null node, when TakeOver or AddNode failed, so that nodeData still gets
    // to Restore.
    FtkNoteNodeAdded(database, node);
    Restore(nodeData, node);
}
