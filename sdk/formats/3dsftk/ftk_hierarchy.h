#pragma once
// The keyframer hierarchy. In a file a node names its parent by the NODE_ID of the parent's node
// in its NODE_HDR; in the toolkit it names it by text, in a PARENT_NAME chunk below its NODE_HDR
// that lives in memory only. Loading turns the indexes into names, saving the names into indexes.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk.h"

struct FtkDatabase;

// One node of the list that the two conversions build and free within one call.
struct FtkHierarchyEntry {
    std::int16_t id;
    std::uint32_t tag;
    char* name;          // owned
    char* instanceName;  // owned, or null
    std::int16_t parentIndex;
    FtkHierarchyEntry* next;
};

// After a load: every node gets the PARENT_NAME its parent index designates.
void FtkReadKeyframerHierarchy(FtkChunk** root);
// Before a save: numbers the nodes and sets each parent index from its PARENT_NAME.
void FtkWriteKeyframerHierarchy(FtkDatabase* database);
// Builds the list from the nodes of KFDATA, numbered 0, 1, 2 ... when any has no id.
void FtkBuildHierarchyList(FtkChunk** root);
void FtkMakeParentNames(FtkChunk** root);
void FtkAssignNodeIds(FtkDatabase* database);
// Appends an entry for a node that has a NODE_HDR.
void FtkAddHierarchyEntry(FtkChunk* node);
// Allocates an entry and appends it to the list.
void FtkNewHierarchyEntry(FtkHierarchyEntry** entry);
// The NODE_ID value of a node, -1 without one.
std::int16_t FtkGetNodeId(FtkChunk* node);
// Sets the NODE_ID value of a node that has one.
void FtkSetNodeId(FtkChunk* node, std::int16_t id);
void FtkRenumberHierarchy();
FtkHierarchyEntry* FtkFindHierarchyEntryById(std::int16_t id);
// "name.instance" matches an entry of that name and instance name; a text without a point an
// entry of that name without an instance name.
FtkHierarchyEntry* FtkFindHierarchyEntryByName(const char* text);
// True for the six node tags of the hierarchy (all but AMBIENT_NODE_TAG).
bool FtkIsNodeTag(std::int32_t tag);
void FtkClearHierarchyList();
void FtkFreeHierarchyList();
