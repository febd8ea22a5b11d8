#pragma once
// Keyframer utilities: the release stamping of new and saved databases, the keyframer section,
// node chunks and their headers, ids and parent names, node look-ups and name lists, and the
// track chunks the motion operations write.
#include <cstddef>
#include <cstdint>

#include "formats/3dsftk/ftk_chunk.h"
#include "formats/3dsftk/ftk_chunk_data.h"
#include "formats/3dsftk/ftk_primitives.h"

struct FtkDatabase;

// Stamps the version chunks of a release level (0 to 3): M3D_VERSION (mesh databases),
// MESH_VERSION and the KFHDR revision (mesh and project databases).
void FtkInitKeyframerSection(FtkDatabase* database, int level);
void FtkPutMeshFileVersion(FtkDatabase* database, int level);
void FtkPutMeshDataVersion(FtkDatabase* database, int level);
void FtkPutKeyframerRevision(FtkDatabase* database, int level);

// The root's direct KFDATA child, made when missing.
void FtkGetKeyframerSection(FtkChunk* root, FtkChunk** kfdata);
// A new chunk of the tag inserted in order under the parent; null on failure.
FtkChunk* FtkAddChunk(std::int32_t tag, FtkChunk* parent);
// Inserts a NODE_ID of -1 (the save numbers the nodes).
void FtkAddNodeId(FtkChunk* node);
// Inserts a NODE_HDR with the name, the flags and parent index -1, and below it the parent name.
void FtkAddNodeHeader(const char* name, std::uint16_t flags1, std::uint16_t flags2,
                      const char* parentName, FtkChunk* node);
// Inserts a PARENT_NAME holding a copy of the text; nothing for a null text.
void FtkAddParentName(FtkChunk* chunk, const char* text);
// Copies the text of the first PARENT_NAME below the chunk into a buffer of size bytes (cut to
// fit); the empty text when there is none.
void FtkGetParentName(FtkChunk* chunk, char* buffer, std::size_t size);
// The first node of the tag in KFDATA whose NODE_HDR names it (instance names play no part).
void FtkFindNodeChunk(FtkDatabase* database, const char* name, std::int32_t tag, FtkChunk** node);
// Entries of the keyframer node list with the tag.
std::uint32_t FtkGetNodeCount(FtkDatabase* database, std::int32_t tag);
// A new list of the names of those entries, in node-list order.
void FtkGetNodeNameList(FtkDatabase* database, std::int32_t tag, FtkList** list);
// Empties the node of that name and tag when there is one, keeping a copy of its XDATA_SECTION
// in xdata.
void FtkTakeOverNode(FtkDatabase* database, const char* name, std::int32_t tag, FtkChunk** xdata);

// Track chunks with copies of the keys and values; nothing when there are no keys or no arrays.
void FtkPutPositionTrack(std::uint32_t keyCount, std::uint16_t flags, const FtkKeyHeader* keys,
                         const FtkPoint* values, FtkChunk* node);
void FtkPutColorTrack(std::uint32_t keyCount, std::uint16_t flags, const FtkKeyHeader* keys,
                      const FtkColorF* values, FtkChunk* node);
void FtkPutRollTrack(std::uint32_t keyCount, std::uint16_t flags, const FtkKeyHeader* keys,
                     const float* values, FtkChunk* node);
// A track chunk of any track tag; the values are those of FtkTrackValueSize (none for hide).
void FtkPutTrack(std::int32_t tag, std::uint32_t keyCount, std::uint16_t flags,
                 const FtkKeyHeader* keys, const void* values, FtkChunk* node);
// A target node (TARGET_NODE_TAG for a camera, else L_TARGET_NODE_TAG) with its id, header and
// position track, inserted under KFDATA.
FtkChunk* FtkPutTargetNode(const char* parentName, std::uint32_t keyCount, std::uint16_t flags,
                           const FtkKeyHeader* keys, const FtkPoint* values, const char* name,
                           std::uint16_t flags1, std::uint16_t flags2, int camera,
                           FtkChunk* kfdata);
