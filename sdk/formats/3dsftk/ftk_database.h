#pragma once
// A 3DS file held in memory by the toolkit: the chunk tree under one root chunk and three lists,
// rebuilt when marked dirty, that index the named objects, the materials and the keyframer nodes
// by name. A loaded database reads its chunks' data from its file on demand, so the file stays
// open until the database is released.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk.h"

struct FtkFileRecord;

// Kinds of database, by the root chunk's tag.
constexpr int kFtkNoDatabase = 0;
constexpr int kFtkMeshDatabase = 1;     // M3DMAGIC: a .3ds file
constexpr int kFtkProjectDatabase = 2;  // CMAGIC
constexpr int kFtkMaterialLibrary = 3;  // MLIBMAGIC

// Nesting deeper than this is refused when a file is loaded.
constexpr int kFtkMaxChunkDepth = 64;

struct FtkDatabase {
    FtkChunk* root;
    std::uint8_t namedObjectsDirty;
    std::uint8_t materialsDirty;
    std::uint8_t nodesDirty;
    FtkNameList* namedObjects;
    FtkNameList* materials;
    FtkNameList* nodes;
    // Where the last FtkGetNodeByIndex found its node, so that asking for the next index of the
    // same tag goes on from there rather than counting from the start.
    std::int32_t nodeCursorTag;
    std::uint32_t nodeCursorIndex;
    std::uint32_t nodeCursorEntry;
    // Clear while an entry was appended to the node list with nodes of other tags behind its
    // chunk: the list then keeps the tree's order only among the nodes of each tag, which is all
    // that a look-up for a tag needs.
    std::uint8_t nodesInTreeOrder;
    // The chunk behind the last node (material) placed in front of existing chunks, and what was
    // found from it to the end of its chain: the node tags (a bit per tag above AMBIENT_NODE_TAG)
    // and whether a material entry. A put in front of the same chunk needs no walk of the chain;
    // forgotten whenever the list is rebuilt or marked dirty.
    FtkChunk* nodeTail;
    std::uint8_t nodeTailTags;
    FtkChunk* materialTail;
    std::uint8_t materialTailHasEntry;
};

// Allocates the record when the pointer is null; no root, every list dirty.
void FtkInitDatabase(FtkDatabase** database);
// Frees the tree, the lists and the record; nulls the pointer.
void FtkReleaseDatabase(FtkDatabase** database);
// Reads the headers of the file's chunk tree into the database (data stays in the file) and
// turns the keyframer's parent indexes into parent names. A file not open for reading changes
// nothing. A failed load leaves the database without a tree: nothing in it refers to the file.
void FtkLoadDatabase(FtkFileRecord* file, FtkDatabase* database);
// A new root of the kind (1, 2 or 3), stamped with release level 2.
void FtkCreateNewDatabase(FtkDatabase* database, int kind);
// The kind of the database, 0 for none.
int FtkGetDatabaseType(FtkDatabase* database);
// Writes the database to a file open for writing, each chunk's size patched to its length.
void FtkSaveDatabase(FtkFileRecord* file, FtkDatabase* database);

void FtkUpdateNamedObjectList(FtkDatabase* database);
void FtkUpdateMaterialList(FtkDatabase* database);
void FtkUpdateNodeList(FtkDatabase* database);
void FtkMarkNamedObjectsDirty(FtkDatabase* database);
void FtkMarkMaterialsDirty(FtkDatabase* database);
void FtkMarkNodesDirty(FtkDatabase* database);
// A put made the chunk: a list that was up to date takes it at its end when that is where a
// rebuild would list it (so that many puts do not rebuild the list each), else it turns dirty.
// A node is taken at the end also when only nodes of other tags follow it in the tree.
void FtkNoteNodeAdded(FtkDatabase* database, FtkChunk* node);
void FtkNoteNamedObjectAdded(FtkDatabase* database, FtkChunk* namedObject);
void FtkNoteMaterialAdded(FtkDatabase* database, FtkChunk* entry);

// Look-ups compare names exactly and take the first match in list order.
void FtkFindNamedObject(FtkDatabase* database, const char* name, FtkChunk** chunk);
void FtkFindMaterial(FtkDatabase* database, const char* name, FtkChunk** chunk);
FtkChunk* FtkGetMaterialChunkByIndex(FtkDatabase* database, std::uint32_t index);
// Object nodes with an instance name are listed as name.instance.
FtkChunk* FtkFindNode(FtkDatabase* database, const char* name, std::int32_t tag);
FtkChunk* FtkGetNodeByIndex(FtkDatabase* database, std::uint32_t index, std::int32_t tag);

// Reads the headers of the chunk's descendants from its file. Each child must lie inside its
// parent, which must lie inside the file; nesting is limited to kFtkMaxChunkDepth.
void FtkReadChunkTree(FtkChunk* chunk);
// The same for an XDATA_ENTRY, keeping only extended-data children that fit in it.
void FtkReadExtendedDataEntry(FtkChunk* chunk);
// Writes the chunk, its data and its descendants at the current position of file slot file.
void FtkWriteChunkTree(FtkChunk* chunk, std::uint8_t file);
