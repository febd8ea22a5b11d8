/*
 * Builds and searches the keyframer part of a database's chunk tree: version stamps, nodes with
 * their ids, headers and parent names, and track chunks. New nodes and tracks pass through
 * FtkAddChunk, which creates a chunk and hands it to its parent; FtkInitChunkData then gives it a
 * record to fill. New nodes carry id and parent index -1 and name their parent by text, since the
 * numbering happens before a save. Failures are left in the pending error, so a sequence of calls
 * tests FtkErrorPending between its steps.
 */
#include "formats/3dsftk/ftk_keyframer.h"

#include <cstring>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_error.h"

using namespace FtkTag;

namespace {

constexpr const char* kModule = "kfutils";

// The values each release level stamps.
struct ReleaseStamp {
    std::int32_t fileVersion;
    std::int32_t meshVersion;
    std::int16_t keyframerRevision;
};
// Indexed by level, so these four rows and the range 0 to 3 in ValidLevel must change together.
// Level 2, for example, stamps 3, 3 and revision 5.
constexpr ReleaseStamp kReleaseStamps[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 5}, {4, 4, 6}};

bool ValidLevel(int level) {
    if (level >= 0 && level <= 3) return true;
    FtkPushError(ERR_INVALID_ARG);
    return false;
}

bool IsMeshOrProject(const FtkChunk* root) {
    return root->tag == M3DMAGIC || root->tag == CMAGIC;
}

// The MDATA of the database, made and inserted under the root when missing.
FtkChunk* MeshDataOf(FtkChunk* root) {
    if (FtkChunk* mdata = FtkFindIn(root, MDATA)) return mdata;
    return FtkAddChunk(MDATA, root);
}

// Puts a direct child of the tag with a new record, emptying one that exists.
template <typename T>
T* PutValueChild(FtkChunk* parent, std::int32_t tag) {
    FtkChunk* child = nullptr;
    FtkPutChildChunk(parent, tag, &child);
    if (FtkErrorPending()) return nullptr;
    // The cast is unchecked: T has to be the record type that FtkInitChunkData makes for this tag.
    return static_cast<T*>(FtkInitChunkData(child));
}

}  // namespace

void FtkInitKeyframerSection(FtkDatabase* database, int level) {
    switch (FtkGetDatabaseType(database)) {
        case kFtkMeshDatabase:
            FtkPutMeshFileVersion(database, level);
            if (FtkErrorPending()) return;
            // A mesh database takes all three stamps, a project database the last two; other types
            // are left as they are, with no error pushed here.
            [[fallthrough]];
        case kFtkProjectDatabase:
            FtkPutMeshDataVersion(database, level);
            if (FtkErrorPending()) return;
            FtkPutKeyframerRevision(database, level);
            return;
        default:
            return;
    }
}

void FtkPutMeshFileVersion(FtkDatabase* database, int level) {
    if (!database) return FtkPushError(ERR_INVALID_ARG);
    if (!database->root) return FtkPushError(ERR_INVALID_DATA);
    // The root's tag is tested first, so on a root other than M3DMAGIC the call does nothing and
    // even a bad level goes unreported.
    if (database->root->tag != M3DMAGIC || !ValidLevel(level)) return;
    if (auto* data = PutValueChild<FtkIntData>(database->root, M3D_VERSION)) {
        data->value = kReleaseStamps[level].fileVersion;
    }
}

void FtkPutMeshDataVersion(FtkDatabase* database, int level) {
    if (!database) return FtkPushError(ERR_INVALID_ARG);
    if (!database->root) return FtkPushError(ERR_INVALID_DATA);
    if (!IsMeshOrProject(database->root) || !ValidLevel(level)) return;
    FtkChunk* mdata = MeshDataOf(database->root);
    if (!mdata) return;
    if (auto* data = PutValueChild<FtkIntData>(mdata, MESH_VERSION)) {
        data->value = kReleaseStamps[level].meshVersion;
    }
}

void FtkPutKeyframerRevision(FtkDatabase* database, int level) {
    if (!database) return FtkPushError(ERR_INVALID_ARG);
    if (!database->root) return FtkPushError(ERR_INVALID_DATABASE);
    if (!IsMeshOrProject(database->root) || !ValidLevel(level)) return;
    FtkChunk* kfdata = FtkFindIn(database->root, KFDATA);
    if (!kfdata) kfdata = FtkAddChunk(KFDATA, database->root);
    if (!kfdata) return;
    FtkChunk* header = FtkFindIn(kfdata, KFHDR);
    auto* data = FtkDataOf<FtkKfHeaderData>(header);
    if (FtkErrorPending()) return;
    // A header filled here gets the empty name and 30 frames; one that has data keeps its name and
    // length and has only its revision replaced.
    if (!data) {
        if (!header) header = FtkAddChunk(KFHDR, kfdata);
        data = header ? static_cast<FtkKfHeaderData*>(FtkInitChunkData(header)) : nullptr;
        if (!data) return;
        data->fileName = FtkCopyText("");
        data->animationLength = 30;
    }
    data->revision = kReleaseStamps[level].keyframerRevision;
    FtkKeepDataInMemory(header);
}

void FtkGetKeyframerSection(FtkChunk* root, FtkChunk** kfdata) {
    if (!root || !kfdata) return FtkPushError(ERR_INVALID_ARG);
    *kfdata = FtkChildOf(root, KFDATA);
    if (!*kfdata) *kfdata = FtkAddChunk(KFDATA, root);
}

// On success the parent owns the chunk, and the returned pointer serves only to fill it. When the
// insertion fails the chunk is released here, so the caller has nothing to free in either case.
FtkChunk* FtkAddChunk(std::int32_t tag, FtkChunk* parent) {
    FtkChunk* chunk = nullptr;
    FtkInitChunkAs(&chunk, tag);
    if (FtkErrorPending()) return nullptr;
    FtkInsertChildChunk(parent, chunk);
    if (FtkErrorPending()) {
        FtkReleaseChunk(&chunk);
        return nullptr;
    }
    return chunk;
}

void FtkAddNodeId(FtkChunk* node) {
    FtkChunk* idChunk = FtkAddChunk(NODE_ID, node);
    if (auto* data = idChunk ? static_cast<FtkShortData*>(FtkInitChunkData(idChunk)) : nullptr) {
        data->value = -1;
    }
}

void FtkAddNodeHeader(const char* name, std::uint16_t flags1, std::uint16_t flags2,
                      const char* parentName, FtkChunk* node) {
    FtkChunk* header = FtkAddChunk(NODE_HDR, node);
    auto* data = header ? static_cast<FtkNodeHeaderData*>(FtkInitChunkData(header)) : nullptr;
    if (!data) return;
    data->name = FtkCopyText(name);
    data->flags1 = flags1;
    data->flags2 = flags2;
    // A placeholder: the save derives the index from the PARENT_NAME added below. A null
    // parentName adds none.
    data->parentIndex = -1;
    if (FtkErrorPending()) return;
    FtkAddParentName(header, parentName);
}

void FtkAddParentName(FtkChunk* chunk, const char* text) {
    if (!text) return;
    FtkChunk* parentName = FtkAddChunk(PARENT_NAME, chunk);
    if (auto* data =
            parentName ? static_cast<FtkTextData*>(FtkInitChunkData(parentName)) : nullptr) {
        data->text = FtkCopyText(text);
    }
}

void FtkGetParentName(FtkChunk* chunk, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    const auto* data = FtkDataOf<FtkTextData>(FtkFindIn(chunk, PARENT_NAME));
    FtkCopyToField(buffer, size, data ? data->text : nullptr);
}

void FtkFindNodeChunk(FtkDatabase* database, const char* name, std::int32_t tag, FtkChunk** node) {
    if (!database || !name || !node) return FtkPushError(ERR_INVALID_ARG);
    *node = nullptr;
    FtkChunk* kfdata = FtkFindIn(database->root, KFDATA);
    for (FtkChunk* candidate = FtkFindIn(kfdata, tag); candidate;
         candidate = FtkFindNextChunk(candidate->next, tag, nullptr)) {
        FtkChunk* header = FtkChildOf(candidate, NODE_HDR);
        const auto* data = FtkDataOf<FtkNodeHeaderData>(header);
        if (FtkErrorPending()) return;
        // Compared before the drop, because data points into the header's record and may be gone
        // after it.
        const bool match = data && data->name && std::strcmp(data->name, name) == 0;
        FtkDropChunkData(header);
        if (match) {
            *node = candidate;
            return;
        }
    }
}

std::uint32_t FtkGetNodeCount(FtkDatabase* database, std::int32_t tag) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return 0;
    }
    FtkUpdateNodeList(database);
    if (FtkErrorPending() || !database->nodes) return 0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < database->nodes->count; ++i) {
        const FtkChunk* chunk = database->nodes->entries[i].chunk;
        if (chunk && chunk->tag == tag) ++count;
    }
    return count;
}

void FtkGetNodeNameList(FtkDatabase* database, std::int32_t tag, FtkList** list) {
    if (!database || !list) return FtkPushError(ERR_INVALID_ARG);
    // The count also refreshes the node list that the loop below walks. Both must apply the same
    // test, since the new list has exactly count slots: with nodes tagged A, B, A, a request for A
    // makes 2 slots, filled from entries 0 and 2.
    const std::uint32_t count = FtkGetNodeCount(database, tag);
    if (FtkErrorPending()) return;
    FtkInitList(list, count);
    // Leaves before touching database->nodes, which may be null when the count is 0.
    if (FtkErrorPending() || count == 0) return;
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < database->nodes->count && next < count; ++i) {
        const FtkNameListEntry& entry = database->nodes->entries[i];
        if (!entry.chunk || entry.chunk->tag != tag) continue;
        (*list)->items[next] = FtkCopyText(entry.name);
        if (FtkErrorPending()) return;
        ++next;
    }
}

// xdata is written only when a section is found, so the caller sets it to null beforehand and owns
// the copy afterwards.
void FtkTakeOverNode(FtkDatabase* database, const char* name, std::int32_t tag, FtkChunk** xdata) {
    if (!database || !name || !xdata) return FtkPushError(ERR_INVALID_ARG);
    FtkChunk* node = FtkFindNode(database, name, tag);
    if (FtkErrorPending() || !node) return;
    if (FtkChunk* section = FtkFindIn(node, XDATA_SECTION)) {
        // The copy must precede the clearing, because the section lies below the node; if copying
        // fails the node is left whole.
        FtkCopyChunk(section, xdata);
        if (FtkErrorPending()) return;
    }
    FtkClearChunk(node);
}

void FtkPutTrack(std::int32_t tag, std::uint32_t keyCount, std::uint16_t flags,
                 const FtkKeyHeader* keys, const void* values, FtkChunk* node) {
    const std::uint32_t valueBytes = FtkTrackValueSize(tag);
    // A track without keys is not an error; no chunk is made. Tags with a value size of 0 may pass
    // null values.
    if (keyCount == 0 || !keys || (valueBytes && !values)) return;
    FtkChunk* track = FtkAddChunk(tag, node);
    auto* data = track ? static_cast<FtkTrackData*>(FtkInitChunkData(track)) : nullptr;
    if (!data) return;
    data->header = {flags, 0, 0, keyCount};
    data->keys = FtkCopyArray(kModule, __LINE__, keys, keyCount);
    if (FtkErrorPending() || !valueBytes) return;
    // Values are copied as raw bytes: 5 keys of 12-byte values give 60 bytes. The key count is
    // widened to size_t before the multiplication, so the product is not cut to 32 bits where
    // size_t is larger.
    data->values = FtkCopyArray(kModule, __LINE__, static_cast<const unsigned char*>(values),
                                std::size_t{keyCount} * valueBytes);
}

// This and the next two wrappers fix the tag, so their value type must have the size that
// FtkTrackValueSize gives for that tag.
void FtkPutPositionTrack(std::uint32_t keyCount, std::uint16_t flags, const FtkKeyHeader* keys,
                         const FtkPoint* values, FtkChunk* node) {
    FtkPutTrack(POS_TRACK_TAG, keyCount, flags, keys, values, node);
}

void FtkPutColorTrack(std::uint32_t keyCount, std::uint16_t flags, const FtkKeyHeader* keys,
                      const FtkColorF* values, FtkChunk* node) {
    FtkPutTrack(COL_TRACK_TAG, keyCount, flags, keys, values, node);
}

void FtkPutRollTrack(std::uint32_t keyCount, std::uint16_t flags, const FtkKeyHeader* keys,
                     const float* values, FtkChunk* node) {
    FtkPutTrack(ROLL_TRACK_TAG, keyCount, flags, keys, values, node);
}

// The steps run in turn, each only while no error is pending. The node hangs under KFDATA from the
// first step on, so a null return can leave a partly filled node there. Without keys the node
// simply has no track.
FtkChunk* FtkPutTargetNode(const char* parentName, std::uint32_t keyCount, std::uint16_t flags,
                           const FtkKeyHeader* keys, const FtkPoint* values, const char* name,
                           std::uint16_t flags1, std::uint16_t flags2, int camera,
                           FtkChunk* kfdata) {
    FtkChunk* node = FtkAddChunk(camera ? TARGET_NODE_TAG : L_TARGET_NODE_TAG, kfdata);
    if (!node) return nullptr;
    FtkAddNodeId(node);
    if (!FtkErrorPending()) FtkAddNodeHeader(name, flags1, flags2, parentName, node);
    if (!FtkErrorPending()) FtkPutPositionTrack(keyCount, flags, keys, values, node);
    return FtkErrorPending() ? nullptr : node;
}
