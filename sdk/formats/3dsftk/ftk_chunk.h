#pragma once
// The chunk tree of the 3DS file toolkit. A loaded file is held as a tree of chunks whose data
// stays in the file until asked for; chunks built in memory carry their data from the start.
// Beside the trees, two small lists: (name, chunk) indexes and lists of owned texts.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk_tags.h"

struct FtkInsertHints;

struct FtkChunk {
    std::int32_t tag;
    // The whole chunk in bytes, header included, as read or as last written.
    std::uint32_t size;
    // Offset of the chunk's header in the file it was read from; 0 for a chunk built in memory.
    std::uint32_t position;
    // The data record of the tag's layout (ftk_chunk_data.h); null while unread or for a tag
    // without data. Owned.
    void* data;
    // The next sibling and the first child; a chunk owns both chains.
    FtkChunk* next;
    FtkChunk* children;
    // File-table slots of the file the chunk was read from and of the file it is being written
    // to; kFtkNoFileIndex for none.
    std::uint8_t readFileIndex;
    std::uint8_t writeFileIndex;
    // Set while the chunk is a starting point in its parent's insertion hints.
    std::uint8_t isInsertHint;
    // Where walks to place a new child may start, so that a parent of many children (KFDATA,
    // MDATA) takes each new one without walking all the others; made once a walk grows long.
    // Hints are followed only in the edit epoch that made them: clearing any chunk, or freeing
    // one that is a hint, starts a new one. Owned; never copied.
    FtkInsertHints* insertHints;
};

struct FtkNameListEntry {
    char* name;       // owned
    FtkChunk* chunk;  // borrowed from the tree
};

// A hash of a name list's entries by name, so that a look-up in a long list costs no more than
// in a short one (ftk_chunk_internal.h).
struct FtkNameIndex;

struct FtkNameList {
    std::uint32_t count;
    FtkNameListEntry* entries;
    std::uint32_t capacity;  // entries allocated; a list grown by appends keeps room ahead
    FtkNameIndex* index;     // owned; made by the first look-up of a long list, null before
};

// A growable list of owned texts; items at count and above are null.
struct FtkList {
    std::uint32_t count;
    std::uint32_t capacity;
    char** items;
};

// A new empty chunk stored through the address, whatever it held.
void FtkInitChunk(FtkChunk** chunk);
void FtkInitChunkAs(FtkChunk** chunk, std::int32_t tag);
// A new chunk of the tag with a new data record of the tag's layout; answers the record.
void* FtkInitChunkWithData(FtkChunk** chunk, std::int32_t tag);

// Depth-first, pre-order search of the chunk and its subtree (not its siblings). The found chunk
// is stored in out and answered; null when there is none.
FtkChunk* FtkFindChunk(FtkChunk* chunk, std::int32_t tag, FtkChunk** out);
// The first chunk of the tag among the chunk and its following siblings, without descending.
FtkChunk* FtkFindNextChunk(FtkChunk* chunk, std::int32_t tag, FtkChunk** out);

// Appends the child behind the parent's last child.
void FtkAddChildChunk(FtkChunk* parent, FtkChunk* child);
// Inserts the child behind every child of equal or higher rank (FtkChunkOrder).
void FtkInsertChildChunk(FtkChunk* parent, FtkChunk* child);
// The direct child of the tag emptied in its place, or a new one inserted in order.
void FtkPutChildChunk(FtkChunk* parent, std::int32_t tag, FtkChunk** child);
// The rank of a tag among siblings; 0 for every tag without one.
int FtkChunkOrder(std::int32_t tag);

// A deep copy of the chunk and its children (not its siblings). The data of a chunk read from a
// file moves into the copy (the source reads it again when needed); data built in memory is
// copied.
void FtkCopyChunk(FtkChunk* source, FtkChunk** copy);
// Frees the chunk, its data, its children and the siblings behind it; nulls the pointer.
void FtkReleaseChunk(FtkChunk** chunk);
// Releases the chunk's children and data and resets it to tag 0; its place and next link stay.
void FtkClearChunk(FtkChunk* chunk);
// Releases the chunk's children and data and keeps its tag, place and next link: for a chunk
// that is filled again as what it was (a material or an object put again under its name). Its
// rank among its siblings stays, so its parent's insertion hints still hold and the next
// insertions do not walk the whole chain again.
void FtkEmptyChunk(FtkChunk* chunk);

// The chunk's data record, read from its file when the chunk does not hold it yet.
void* FtkReadChunkData(FtkChunk* chunk);
// Writes the chunk's data record at the current position of its write file.
void FtkWriteChunkData(FtkChunk* chunk);
// Frees the data of a chunk that can read it again from its file.
void FtkDropChunkData(FtkChunk* chunk);

void FtkInitNameList(FtkNameList** list, std::uint32_t count);
void FtkReleaseNameList(FtkNameList** list);
FtkList* FtkInitList(FtkList** list, std::uint32_t count);
void FtkReleaseList(FtkList** list);
// Appends a copy of the text, growing the list by 5 when full.
void FtkAddToList(FtkList** list, const char* text);
