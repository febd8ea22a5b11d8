/*
 * Converts the parent links of keyframer nodes between the two forms they take: numeric ids in the
 * node headers and PARENT_NAME texts. Reading lists the nodes, then turns each parent id into a
 * name; writing numbers the nodes, lists them, then turns each parent name back into an id. Both
 * directions share one process-wide list, which is emptied before a pass and freed after it. All
 * nodes must be listed before a parent is looked up, because a parent may stand behind its child.
 */
#include "formats/3dsftk/ftk_hierarchy.h"

#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_keyframer.h"

using namespace FtkTag;

namespace {

constexpr const char* kModule = "3dshier";

// The hierarchy tags, in the order the parent-name pass visits them.
constexpr std::int32_t kNodeTags[] = {TARGET_NODE_TAG, OBJECT_NODE_TAG,   CAMERA_NODE_TAG,
                                      LIGHT_NODE_TAG,  L_TARGET_NODE_TAG, SPOTLIGHT_NODE_TAG};

// The list, with indexes by id and by (name, instance name) that keep the first entry of each, so
// that resolving every node's parent stays linear in the number of nodes.
struct HierarchyList {
    FtkHierarchyEntry* head = nullptr;
    FtkHierarchyEntry* tail = nullptr;
    // False whenever an entry was added or renumbered since byId and byName were built; the next
    // lookup then rebuilds both. Code that changes an id or a name after a lookup must lower it
    // again.
    bool indexed = false;
    std::unordered_map<std::int16_t, FtkHierarchyEntry*> byId;
    // The entry of each node chunk: a file without NODE_ID chunks numbers its nodes in order,
    // and its nodes are found by their chunks.
    std::unordered_map<const FtkChunk*, FtkHierarchyEntry*> byChunk;
    std::map<std::pair<std::string, std::string>, FtkHierarchyEntry*> byName;
};

// Owns its entries and their name copies; the three maps only point at them. Since there is one
// list, a read or write pass must end before another begins.
HierarchyList gList;

// A camera's or spot's target node carries the name of its camera or light: a parent name is
// the camera's or light's, whichever of the two nodes comes first.
bool IsTargetEntry(const FtkHierarchyEntry* entry) {
    return entry->tag == static_cast<std::uint32_t>(TARGET_NODE_TAG) ||
           entry->tag == static_cast<std::uint32_t>(L_TARGET_NODE_TAG);
}

// Rebuilds byId and byName from the list when they are out of date. byChunk is left alone, as it
// is filled when a node is listed and does not depend on ids or names.
void Index() {
    if (gList.indexed) return;
    gList.byId.clear();
    gList.byName.clear();
    for (FtkHierarchyEntry* entry = gList.head; entry; entry = entry->next) {
        gList.byId.emplace(entry->id, entry);
        const auto [kept, added] = gList.byName.emplace(
            std::make_pair(std::string(entry->name ? entry->name : ""),
                           std::string(entry->instanceName ? entry->instanceName : "")),
            entry);
        // A camera "Cam01" and its target node share the key ("Cam01", ""). If the target was
        // listed first, the camera takes its place here; between two entries of the same sort the
        // first stays.
        if (!added && IsTargetEntry(kept->second) && !IsTargetEntry(entry)) kept->second = entry;
    }
    gList.indexed = true;
}

// Builds the text that FtkFindHierarchyEntryByName splits again: name "Box" with instance name
// "left" gives "Box.left", and without an instance name just "Box".
std::string ParentText(const FtkHierarchyEntry* parent) {
    std::string text = parent->name ? parent->name : "";
    if (parent->instanceName) text += std::string(".") + parent->instanceName;
    return text;
}

// Gives the node header a PARENT_NAME of the text, replacing the text of one it has.
void SetParentName(FtkChunk* header, const std::string& text) {
    FtkChunk* parentName = FtkFindIn(header, PARENT_NAME);
    if (!parentName) {
        FtkAddParentName(header, text.c_str());
        return;
    }
    auto* data = FtkDataOf<FtkTextData>(parentName);
    if (!data) data = static_cast<FtkTextData*>(FtkInitChunkData(parentName));
    if (!data) return;
    // The copy is made before the old text is freed, so a failed copy leaves the chunk with its
    // former text.
    char* copy = FtkCopyText(text.c_str());
    if (!copy) return;
    FtkFree(data->text);
    data->text = copy;
}

void NameParentOf(FtkChunk* node) {
    FtkChunk* header = FtkChildOf(node, NODE_HDR);
    if (!header || !FtkDataOf<FtkNodeHeaderData>(header)) return;
    if (FtkErrorPending()) return;
    // The node is found by its chunk and not by its NODE_ID, because renumbering changes the ids
    // in the list entries and not the chunks.
    const auto listed = gList.byChunk.find(node);
    const FtkHierarchyEntry* entry = listed == gList.byChunk.end() ? nullptr : listed->second;
    if (!entry || entry->parentIndex == -1) return;
    const FtkHierarchyEntry* parent = FtkFindHierarchyEntryById(entry->parentIndex);
    // A parent id that matches no entry is passed over without an error, and the node gets no
    // parent name.
    if (!parent) return;
    SetParentName(header, ParentText(parent));
}

void ResolveParentIndex(FtkChunk* node) {
    FtkChunk* header = FtkChildOf(node, NODE_HDR);
    auto* data = FtkDataOf<FtkNodeHeaderData>(header);
    if (FtkErrorPending() || !data) return;
    FtkChunk* parentName = FtkFindIn(header, PARENT_NAME);
    // Stays -1, the mark of a node without a parent, when there is no PARENT_NAME or its text
    // matches no listed node.
    std::int16_t index = -1;
    if (parentName) {
        const auto* text = FtkDataOf<FtkTextData>(parentName);
        if (FtkErrorPending()) return;
        if (const FtkHierarchyEntry* parent =
                FtkFindHierarchyEntryByName(text && text->text ? text->text : "")) {
            index = parent->id;
        }
        FtkDropChunkData(parentName);
    }
    data->parentIndex = index;
    FtkKeepDataInMemory(header);
}

FtkChunk* KeyframerOf(FtkChunk* root) {
    return FtkFindIn(root, KFDATA);
}

}  // namespace

// AMBIENT_NODE_TAG is not among these tags, so an ambient node is never listed, counted or given a
// parent.
bool FtkIsNodeTag(std::int32_t tag) {
    for (std::int32_t nodeTag : kNodeTags) {
        if (nodeTag == tag) return true;
    }
    return false;
}

void FtkFreeHierarchyList() {
    FtkHierarchyEntry* entry = gList.head;
    while (entry) {
        FtkHierarchyEntry* next = entry->next;
        FtkFree(entry->name);
        FtkFree(entry->instanceName);
        FtkFree(entry);
        entry = next;
    }
    // Resetting the whole structure also empties the maps, which would otherwise point at freed
    // entries.
    gList = HierarchyList();
}

void FtkClearHierarchyList() {
    FtkFreeHierarchyList();
}

// Links the entry at the tail before its fields are filled, so the list keeps the order of the
// calls, and an entry whose filling fails halfway is still freed with the list. The caller must
// not free it.
void FtkNewHierarchyEntry(FtkHierarchyEntry** entry) {
    if (!entry) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *entry = FtkNewRecord<FtkHierarchyEntry>(kModule, __LINE__);
    if (!*entry) return;
    if (gList.tail) {
        gList.tail->next = *entry;
    } else {
        gList.head = *entry;
    }
    gList.tail = *entry;
    gList.indexed = false;
}

// Answers -1 both for a node without NODE_ID and for a stored id of -1; FtkRenumberHierarchy
// treats the two alike.
std::int16_t FtkGetNodeId(FtkChunk* node) {
    FtkChunk* idChunk = FtkChildOf(node, NODE_ID);
    const auto* data = FtkDataOf<FtkShortData>(idChunk);
    if (!data) return -1;
    const std::int16_t id = data->value;
    FtkDropChunkData(idChunk);
    return id;
}

// Changes the id of a NODE_ID chunk that is already there; it does not add one to a node that
// lacks it.
void FtkSetNodeId(FtkChunk* node, std::int16_t id) {
    FtkChunk* idChunk = FtkChildOf(node, NODE_ID);
    if (!idChunk) return;
    auto* data = FtkDataOf<FtkShortData>(idChunk);
    if (!data) data = static_cast<FtkShortData*>(FtkInitChunkData(idChunk));
    if (!data) return;
    data->value = id;
    FtkKeepDataInMemory(idChunk);
}

void FtkAddHierarchyEntry(FtkChunk* node) {
    if (!node) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* header = FtkChildOf(node, NODE_HDR);
    const auto* data = FtkDataOf<FtkNodeHeaderData>(header);
    if (FtkErrorPending() || !data) return;
    const std::int16_t id = FtkGetNodeId(node);
    if (FtkErrorPending()) return;
    FtkHierarchyEntry* entry = nullptr;
    FtkNewHierarchyEntry(&entry);
    if (FtkErrorPending()) return;
    gList.byChunk[node] = entry;
    entry->id = id;
    entry->tag = static_cast<std::uint32_t>(node->tag);
    entry->parentIndex = data->parentIndex;
    // The name must be copied before the header's data is dropped below, since the entry outlives
    // that record.
    entry->name = FtkCopyText(data->name);
    if (FtkErrorPending()) return;
    FtkDropChunkData(header);
    // Only object nodes are asked for an instance name; for other nodes the name alone is the key.
    FtkChunk* instance = node->tag == OBJECT_NODE_TAG ? FtkChildOf(node, INSTANCE_NAME) : nullptr;
    if (instance) {
        const auto* text = FtkDataOf<FtkTextData>(instance);
        if (FtkErrorPending()) return;
        if (text && text->text) entry->instanceName = FtkCopyText(text->text);
        FtkDropChunkData(instance);
    }
}

// One entry with id -1 is enough to renumber the whole list from 0, so that given and counted ids
// never mix. Three nodes without ids become 0, 1 and 2, and a header with parent index 1 then
// means the second node.
void FtkRenumberHierarchy() {
    bool unnumbered = false;
    for (FtkHierarchyEntry* entry = gList.head; entry; entry = entry->next) {
        if (entry->id == -1) unnumbered = true;
    }
    if (!unnumbered) return;
    std::uint16_t id = 0;
    for (FtkHierarchyEntry* entry = gList.head; entry; entry = entry->next) {
        entry->id = static_cast<std::int16_t>(id++);
    }
    gList.indexed = false;
}

FtkHierarchyEntry* FtkFindHierarchyEntryById(std::int16_t id) {
    Index();
    const auto found = gList.byId.find(id);
    return found == gList.byId.end() ? nullptr : found->second;
}

FtkHierarchyEntry* FtkFindHierarchyEntryByName(const char* text) {
    if (!text) return nullptr;
    Index();
    const char* point = std::strchr(text, '.');
    // Splits at the first point: "Box.left" looks up ("Box", "left"), and "Box" looks up ("Box",
    // "").
    std::pair<std::string, std::string> key =
        point ? std::make_pair(std::string(text, point), std::string(point + 1))
              : std::make_pair(std::string(text), std::string());
    // An instance name must be there when the text names one.
    if (point && key.second.empty()) return nullptr;
    const auto found = gList.byName.find(key);
    return found == gList.byName.end() ? nullptr : found->second;
}

void FtkBuildHierarchyList(FtkChunk** root) {
    if (!root) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* kfdata = KeyframerOf(*root);
    if (!kfdata) return;
    for (FtkChunk* child = kfdata->children; child; child = child->next) {
        if (!FtkIsNodeTag(child->tag)) continue;
        FtkAddHierarchyEntry(child);
        if (FtkErrorPending()) return;
    }
    FtkRenumberHierarchy();
}

void FtkMakeParentNames(FtkChunk** root) {
    if (!root) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* kfdata = KeyframerOf(*root);
    if (!kfdata) return;
    // New PARENT_NAME chunks go below a node's header and not among the children of KFDATA, so the
    // walk over the siblings is not disturbed.
    for (std::int32_t tag : kNodeTags) {
        for (FtkChunk* node = FtkFindIn(kfdata, tag); node;
             node = FtkFindNextChunk(node->next, tag, nullptr)) {
            NameParentOf(node);
            if (FtkErrorPending()) return;
        }
    }
}

void FtkReadKeyframerHierarchy(FtkChunk** root) {
    if (!root) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkClearHierarchyList();
    FtkBuildHierarchyList(root);
    if (!FtkErrorPending()) FtkMakeParentNames(root);
    // Runs after a failure too, so no entry keeps pointing at chunks that may be released later.
    FtkFreeHierarchyList();
}

// Expects an empty list, which FtkWriteKeyframerHierarchy provides; entries left from another pass
// could be taken for parents.
void FtkAssignNodeIds(FtkDatabase* database) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* kfdata = KeyframerOf(database->root);
    if (!kfdata) return;
    std::uint16_t next = 0;
    for (FtkChunk* child = kfdata->children; child; child = child->next) {
        if (child->tag == AMBIENT_NODE_TAG) {
            // The ambient node gets -1 and uses up no number: for object, ambient, camera the ids
            // are 0, -1 and 1.
            FtkSetNodeId(child, -1);
        } else if (FtkIsNodeTag(child->tag)) {
            // The id is stored before the node is listed, because listing reads it back from the
            // NODE_ID chunk.
            FtkSetNodeId(child, static_cast<std::int16_t>(next++));
            if (!FtkErrorPending()) FtkAddHierarchyEntry(child);
        }
        if (FtkErrorPending()) return;
    }
    // Every node is listed before any parent is resolved: a parent may come later.
    for (FtkChunk* child = kfdata->children; child; child = child->next) {
        if (!FtkIsNodeTag(child->tag)) continue;
        ResolveParentIndex(child);
        if (FtkErrorPending()) return;
    }
}

void FtkWriteKeyframerHierarchy(FtkDatabase* database) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkClearHierarchyList();
    FtkAssignNodeIds(database);
    FtkFreeHierarchyList();
}
