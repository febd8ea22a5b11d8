#pragma once
// What the motion modules share: making, copying, taking over and writing tracks, and reading
// and writing node headers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_keyframer.h"
#include "formats/3dsftk/ftk_motion.h"

namespace ftk_motion {

constexpr const char* kModule = "3dsmotn";

template <typename Value>
void FreeTrack(FtkTrack<Value>& track) {
    FtkFree(track.keys);
    FtkFree(track.values);
    track.keys = nullptr;
    track.values = nullptr;
    track.keyCount = 0;
}

inline void FreeTrack(FtkHideTrack& track) {
    FtkFree(track.keys);
    track.keys = nullptr;
    track.keyCount = 0;
}

// Rebuilds a track with count zero keys and count copies of the fill value; a count of 0 leaves
// the track as it is.
template <typename Value>
bool InitTrack(FtkTrack<Value>& track, std::uint32_t count, const Value& fill) {
    if (count == 0) return true;
    FreeTrack(track);
    track.flags = 0;
    // The count only once both arrays are there: a track short of memory holds no keys, and
    // the error it left fails the file.
    track.keys = FtkNewArray<FtkKeyHeader>(kModule, __LINE__, count);
    if (track.keys) track.values = FtkNewArray<Value>(kModule, __LINE__, count);
    if (!track.keys || !track.values) {
        FreeTrack(track);
        return false;
    }
    track.keyCount = count;
    std::fill(track.values, track.values + count, fill);
    return true;
}

inline bool InitTrack(FtkHideTrack& track, std::uint32_t count) {
    if (count == 0) return true;
    FreeTrack(track);
    track.flags = 0;
    track.keys = FtkNewArray<FtkKeyHeader>(kModule, __LINE__, count);
    if (track.keys) track.keyCount = count;
    return track.keys != nullptr;
}

// The number of keys of a track chunk; 0 for none.
inline std::uint32_t KeyCountOf(FtkChunk* track) {
    const auto* data = FtkDataOf<FtkTrackData>(track);
    return data && data->keys ? data->header.keyCount : 0;
}

// Copies flags, keys and values of a track chunk into a track made for its keys.
template <typename Value>
void CopyTrack(FtkChunk* chunk, FtkTrack<Value>& track) {
    const auto* data = FtkDataOf<FtkTrackData>(chunk);
    if (!data || !data->keys || !track.keys || !track.values) return;
    const std::uint32_t count = std::min(track.keyCount, data->header.keyCount);
    track.flags = data->header.flags;
    std::memcpy(track.keys, data->keys, count * sizeof(FtkKeyHeader));
    if (data->values) std::memcpy(track.values, data->values, count * sizeof(Value));
    FtkDropChunkData(chunk);
}

// Takes the arrays of a track chunk over (the chunk is a copy); no chunk gives an empty track.
template <typename Value>
void TakeTrack(FtkChunk* chunk, FtkTrack<Value>& track) {
    FreeTrack(track);
    track = FtkTrack<Value>{};
    auto* data = FtkDataOf<FtkTrackData>(chunk);
    if (!data || !data->keys || !data->values) return;
    track.keyCount = data->header.keyCount;
    track.flags = data->header.flags;
    track.keys = data->keys;
    track.values = static_cast<Value*>(data->values);
    data->keys = nullptr;
    data->values = nullptr;
}

inline void TakeTrack(FtkChunk* chunk, FtkHideTrack& track) {
    FreeTrack(track);
    track = FtkHideTrack{};
    auto* data = FtkDataOf<FtkTrackData>(chunk);
    if (!data || !data->keys) return;
    track.keyCount = data->header.keyCount;
    track.flags = data->header.flags;
    track.keys = data->keys;
    data->keys = nullptr;
}

template <typename Value>
void PutTrack(std::int32_t tag, const FtkTrack<Value>& track, FtkChunk* node) {
    if (!FtkErrorPending())
        FtkPutTrack(tag, track.keyCount, track.flags, track.keys, track.values, node);
}

inline void PutTrack(std::int32_t tag, const FtkHideTrack& track, FtkChunk* node) {
    if (!FtkErrorPending())
        FtkPutTrack(tag, track.keyCount, track.flags, track.keys, nullptr, node);
}

// The name and flags of a node's NODE_HDR (found depth-first) and the name of its parent; an
// absent header gives an empty name and flags 0.
template <std::size_t NameSize, std::size_t ParentSize>
void ReadNodeHeader(FtkChunk* node, char (&name)[NameSize], char (&parent)[ParentSize],
                    std::uint16_t* flags1, std::uint16_t* flags2) {
    FtkChunk* header = FtkFindIn(node, FtkTag::NODE_HDR);
    const auto* data = FtkDataOf<FtkNodeHeaderData>(header);
    FtkCopyToField(name, data ? data->name : nullptr);
    *flags1 = data ? data->flags1 : 0;
    *flags2 = data ? data->flags2 : 0;
    FtkGetParentName(header, parent, ParentSize);
    FtkDropChunkData(header);
}

// Gives up a node of the database and keeps its extended data for the node that replaces it.
inline FtkChunk* TakeOver(FtkDatabase* database, const char* name, std::int32_t tag) {
    FtkChunk* xdata = nullptr;
    FtkTakeOverNode(database, name, tag, &xdata);
    return xdata;
}

// A new node of the tag under KFDATA with its id and header; null on failure.
inline FtkChunk* AddNode(FtkChunk* kfdata, std::int32_t tag, const char* name, std::uint16_t flags1,
                         std::uint16_t flags2, const char* parent) {
    FtkChunk* node = FtkAddChunk(tag, kfdata);
    if (!node) return nullptr;
    FtkAddNodeId(node);
    if (!FtkErrorPending()) FtkAddNodeHeader(name, flags1, flags2, parent, node);
    return FtkErrorPending() ? nullptr : node;
}

// Inserts a kept XDATA_SECTION under the node that replaced its own, or frees it.
inline void Restore(FtkChunk* xdata, FtkChunk* node) {
    if (xdata && node && !FtkErrorPending()) {
        FtkInsertChildChunk(node, xdata);
    } else {
        FtkReleaseChunk(&xdata);
    }
}

// Puts a camera or spotlight motion: the node and its target replace those of the same name
// (their extended data kept), and putTracks writes the node's own tracks. A target is written
// only when its position track has keys.
template <typename Record, typename PutTracks>
void PutNodeWithTarget(FtkDatabase* database, const Record* motion, std::int32_t nodeTag,
                       std::int32_t targetTag, int targetKind, PutTracks putTracks) {
    FtkChunk* kfdata = nullptr;
    FtkGetKeyframerSection(database->root, &kfdata);
    if (FtkErrorPending()) return;
    const std::string name = FtkFieldText(motion->name);
    FtkChunk* targetData = TakeOver(database, name.c_str(), targetTag);
    FtkChunk* nodeData = TakeOver(database, name.c_str(), nodeTag);
    FtkChunk* target = nullptr;
    const FtkPointTrack& targetTrack = motion->targetPosition;
    if (!FtkErrorPending() && targetTrack.keyCount && targetTrack.keys && targetTrack.values) {
        target =
            FtkPutTargetNode(FtkFieldText(motion->targetParent).c_str(), targetTrack.keyCount,
                             targetTrack.flags, targetTrack.keys, targetTrack.values, name.c_str(),
                             motion->targetFlags1, motion->targetFlags2, targetKind, kfdata);
        FtkNoteNodeAdded(database, target);
    }
    FtkChunk* node = FtkErrorPending()
                         ? nullptr
                         : AddNode(kfdata, nodeTag, name.c_str(), motion->flags1, motion->flags2,
                                   FtkFieldText(motion->parent).c_str());
    if (node) putTracks(node);
    FtkNoteNodeAdded(database, node);
    Restore(nodeData, node);
    Restore(targetData, target);
}

// Checks of a motion put: ERR_INVALID_ARG for null arguments, then those of the member (camera
// motions answer ERR_INVALID_DATA for a database without root or of another kind than a mesh).
bool CheckPut(FtkDatabase* database, const void* motion, bool camera);

// The node of the index-th name of a kind, and the list of names is freed again; null when there
// is none.
FtkChunk* NodeByNameIndex(FtkDatabase* database, std::uint32_t index, std::int32_t tag,
                          std::int32_t targetTag, FtkChunk** target);

}  // namespace ftk_motion
