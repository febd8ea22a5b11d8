#pragma once
// Chunk helpers shared by the toolkit's modules.
#include "formats/3dsftk/ftk_chunk.h"
#include "formats/3dsftk/ftk_chunk_data.h"
#include "formats/3dsftk/ftk_file.h"

// A chunk whose data was changed in memory can no longer read it back from its file: it keeps
// the data from now on, so that dropping the data cannot lose the change.
inline void FtkKeepDataInMemory(FtkChunk* chunk) {
    chunk->readFileIndex = kFtkNoFileIndex;
}

// The data record of a chunk as the given layout type, read from its file when needed; null when
// the chunk is null or holds no record.
template <typename T>
T* FtkDataOf(FtkChunk* chunk) {
    return chunk ? static_cast<T*>(FtkReadChunkData(chunk)) : nullptr;
}

// The first direct child of a tag, or null.
inline FtkChunk* FtkChildOf(FtkChunk* parent, std::int32_t tag) {
    return parent ? FtkFindNextChunk(parent->children, tag, nullptr) : nullptr;
}

// The first chunk of a tag in the subtree, or null.
inline FtkChunk* FtkFindIn(FtkChunk* chunk, std::int32_t tag) {
    FtkChunk* found = nullptr;
    return chunk ? FtkFindChunk(chunk, tag, &found) : nullptr;
}

// The chunk of the first entry, in list order, with the name and, unless tag is negative, the tag;
// entries without name or chunk are passed over. A long list answers from its name index, which
// follows entries appended since it was made; entries are never renamed in place.
FtkChunk* FtkFindInNameList(FtkNameList* list, const char* name, std::int32_t tag);
