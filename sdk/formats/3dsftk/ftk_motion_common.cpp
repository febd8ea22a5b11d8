// What the motion members share: checks, look-ups by name, counts and name lists.
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_entity_internal.h"
#include "formats/3dsftk/ftk_motion_internal.h"

using namespace FtkTag;

namespace ftk_motion {

bool CheckPut(FtkDatabase* database, const void* motion, bool camera) {
    if (!database || !motion) {
        FtkPushError(ERR_INVALID_ARG);
        return false;
    }
    if (!camera) return FtkCheckDatabaseKind(database, true, true, false);
    // The root is tested for null before its tag is read.
    if (!database->root || database->root->tag != M3DMAGIC) {
        FtkPushError(ERR_INVALID_DATA);
        return false;
    }
    return true;
}

// Turns the index into a name and then searches by that name. With the names A, A, B, index 1
// looks up A again and gives the same node as index 0.
FtkChunk* NodeByNameIndex(FtkDatabase* database, std::uint32_t index, std::int32_t tag,
                          std::int32_t targetTag, FtkChunk** target) {
    FtkList* names = nullptr;
    FtkGetNodeNameList(database, tag, &names);
    FtkChunk* node = nullptr;
    if (!FtkErrorPending() && names && index < names->count && names->items[index]) {
        FtkFindNodeChunk(database, names->items[index], tag, &node);
        // A targetTag of 0 means that the kind has no target; target is then not used and may be
        // null.
        if (node && targetTag && !FtkErrorPending()) {
            FtkFindNodeChunk(database, names->items[index], targetTag, target);
        }
    }
    // The look-ups above borrow their names from this list, so it is released only after them, and
    // on failure too.
    FtkReleaseList(&names);
    // An error in the target search also discards a node that was already found.
    return FtkErrorPending() ? nullptr : node;
}

}  // namespace ftk_motion

std::uint32_t FtkGetCameraMotionCount(FtkDatabase* database) {
    return FtkGetNodeCount(database, CAMERA_NODE_TAG);
}

std::uint32_t FtkGetOmnilightMotionCount(FtkDatabase* database) {
    return FtkGetNodeCount(database, LIGHT_NODE_TAG);
}

std::uint32_t FtkGetObjectMotionCount(FtkDatabase* database) {
    return FtkGetNodeCount(database, OBJECT_NODE_TAG);
}

void FtkGetCameraNodeNameList(FtkDatabase* database, FtkList** list) {
    FtkGetNodeNameList(database, CAMERA_NODE_TAG, list);
}

void FtkGetSpotlightNodeNameList(FtkDatabase* database, FtkList** list) {
    FtkGetNodeNameList(database, SPOTLIGHT_NODE_TAG, list);
}

void FtkGetOmnilightNodeNameList(FtkDatabase* database, FtkList** list) {
    FtkGetNodeNameList(database, LIGHT_NODE_TAG, list);
}
