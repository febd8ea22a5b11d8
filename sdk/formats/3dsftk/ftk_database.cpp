/*
 * Loads a chunk file into a tree of chunk headers, writes such a tree back, and keeps name lists
 * over its named objects, materials and keyframer nodes. A load reads the root header, then
 * descends through ReadChildren, and last has the keyframer hierarchy converted; chunk data is
 * fetched later, when a name is looked up or the tree is written. The lists point into the tree,
 * so they are dropped together with it, and look-ups rebuild a dirty list before using it. The
 * current file and the pending errors are state shared by these functions: the file is selected
 * before seeking in it, and errors are tested between steps.
 */
#include "formats/3dsftk/ftk_database.h"

#include <cstring>
#include <string>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_data.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file.h"
#include "formats/3dsftk/ftk_file_internal.h"
#include "formats/3dsftk/ftk_hierarchy.h"
#include "formats/3dsftk/ftk_keyframer.h"
#include "formats/3dsftk/ftk_error_internal.h"

using namespace FtkTag;

namespace {

constexpr const char* kModule = "dbase3ds";

bool IsDatabaseRoot(std::int32_t tag) {
    return tag == M3DMAGIC || tag == CMAGIC || tag == MLIBMAGIC;
}

// Reads the children of a chunk whose header has just been read, from the current file. Every
// child lies inside its parent (whose own end was checked by its caller), so the position always
// advances and reading ends at the parent's end. A child the reader knows to hold children is read
// in turn, up to the depth limit. Inside extended data only extended-data children are kept, and
// one reaching past its entry is skipped.
void ReadChildren(FtkChunk* parent, int depth, bool extended) {
    FtkSetCurrentFileByIndex(parent->readFileIndex);
    // The 6 bytes are the chunk header, a 2-byte tag and a 4-byte size. Seeking from the stored
    // position makes the result independent of where earlier reads left the file.
    if (FtkSeek(static_cast<std::int64_t>(parent->position) + 6) != 0) {
        FtkPushError(ERR_READING_FILE);
        return;
    }
    // The parent's own data comes before its children, so after this skip the file stands at the
    // first child's header.
    FtkSkipChunkData(parent);
    if (FtkErrorPending()) return;
    // Position and size are 32-bit values whose sum can exceed 32 bits, so ends are computed and
    // compared in 64 bits.
    const std::int64_t end = static_cast<std::int64_t>(parent->position) + parent->size;
    std::int64_t position = FtkTell64();
    // New children go behind those the parent already has, in file order. Keeping the address of
    // the last link lets the first child and later ones be linked in the same way.
    FtkChunk** tail = &parent->children;
    while (*tail) tail = &(*tail)->next;
    while (position < end) {
        // One to five bytes left over cannot hold a header: with the end at 100, a position of 96
        // would need bytes up to 102.
        if (position + 6 > end) {
            FtkPushError(ERR_INVALID_CHUNK);
            return;
        }
        FtkChunk* child = nullptr;
        FtkInitChunk(&child);
        if (FtkErrorPending()) return;
        child->position = static_cast<std::uint32_t>(position);
        child->readFileIndex = FtkGetCurrentFileIndex();
        std::uint32_t size = 0;
        FtkReadChunkHeader(child, &size);
        child->size = size;
        const std::int64_t childEnd = position + size;
        // The lower bound matters as much as the upper one: a child of size 0 would leave the
        // position where it was and the loop would not end.
        const bool fits = size >= 6 && childEnd <= end;
        if (FtkErrorPending() || (!fits && !extended)) {
            // The child is not linked yet, so nothing else would free it. Once it hangs on the
            // parent it belongs to the tree and is freed with it.
            FtkReleaseChunk(&child);
            if (!FtkErrorFlag) FtkPushError(ERR_INVALID_CHUNK);
            return;
        }
        // The first foreign tag ends the reading of this parent, and whatever follows it up to the
        // end is left out. Children kept before it remain.
        if (extended && (child->tag < XDATA_APPNAME || child->tag > XDATA_RFU1)) {
            FtkReleaseChunk(&child);
            FtkSeek(end);
            return;
        }
        // Reached in extended data only. Just the header is stepped over, not the claimed size: in
        // an entry ending at 200, a child at 100 of size 500 is dropped and the next header is
        // read at 106.
        if (!fits) {
            FtkReleaseChunk(&child);
            position += 6;
            FtkSeek(position);
            continue;
        }
        *tail = child;
        tail = &child->next;
        if (FtkChunkCanHoldChildren(child->tag)) {
            // The chunk handed in by ReadTreeOf is read at depth 0, so the deepest level read is
            // 63. A container found there is refused even if it is empty. It is already linked by
            // then, so releasing the tree frees it.
            if (depth + 1 >= kFtkMaxChunkDepth) {
                FtkPushError(ERR_INVALID_CHUNK);
                return;
            }
            // The extended mode is inherited: once inside an XDATA_ENTRY, the whole subtree is
            // filtered by the extended-data range.
            ReadChildren(child, depth + 1, extended || child->tag == XDATA_ENTRY);
            if (FtkErrorPending()) {
                FtkPushError(ERR_READING_DATABASE);
                return;
            }
        }
        position = childEnd;
        // A child that is not descended into has had just its header read, and a descent may stop
        // short of the child's end, so the file is moved there unless it already is there.
        if (FtkTell64() != position && FtkSeek(position) != 0) {
            FtkPushError(ERR_READING_FILE);
            return;
        }
    }
}

// The chunk's own end must lie inside its file before its children are read.
void ReadTreeOf(FtkChunk* chunk, bool extended) {
    if (!chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    const std::int64_t length = FtkFileLength(FtkGetFileByIndex(chunk->readFileIndex));
    // ReadChildren bounds children by their parent alone, so this test at the top is what keeps
    // the whole descent inside the file.
    if (chunk->size < 6 || static_cast<std::int64_t>(chunk->position) + chunk->size > length) {
        FtkPushError(ERR_INVALID_CHUNK);
        return;
    }
    ReadChildren(chunk, 0, extended);
    if (FtkErrorPending()) FtkPushError(ERR_READING_DATABASE);
}

// Entries hold pointers to chunks, so the lists must go whenever the tree does. A cursor tag of -1
// stands for no cursor; the other cursor fields, and the flags kept with the two tails, need no
// reset because they are read only after the tag or the tail has matched.
void ReleaseLists(FtkDatabase* database) {
    FtkReleaseNameList(&database->namedObjects);
    FtkReleaseNameList(&database->materials);
    FtkReleaseNameList(&database->nodes);
    database->namedObjectsDirty = 1;
    database->materialsDirty = 1;
    database->nodesDirty = 1;
    database->nodeCursorTag = -1;
    database->nodesInTreeOrder = 1;
    database->nodeTail = nullptr;
    database->materialTail = nullptr;
}

// A failed load keeps nothing that refers to the file.
void FailLoad(FtkDatabase* database) {
    FtkReleaseChunk(&database->root);
    ReleaseLists(database);
    FtkPushError(ERR_CREATING_DATABASE);
}

// Counts the chunks of a tag among the first found depth-first inside start and its siblings.
std::uint32_t CountRun(FtkChunk* start, std::int32_t tag, FtkChunk** first) {
    // Only the siblings behind the first match are counted. Chunks of the same tag under a
    // different parent are not part of the run.
    FtkFindChunk(start, tag, first);
    std::uint32_t count = 0;
    FtkChunk* next = nullptr;
    for (FtkChunk* chunk = *first; chunk; chunk = FtkFindNextChunk(chunk->next, tag, &next)) {
        ++count;
    }
    return count;
}

// The text of a text chunk's data; the empty text when it has none.
const char* TextOf(FtkChunk* chunk) {
    // The text belongs to the chunk's record and goes when that data is released, so callers copy
    // it into a std::string. A failed read also gives the empty text, which is why they test for a
    // pending error afterwards.
    auto* data = static_cast<FtkTextData*>(FtkReadChunkData(chunk));
    return data && data->text ? data->text : "";
}

// Fills a list from a run of chunks, each entry named by the function; a failure leaves the list
// absent and dirty, so that no half-made list is ever used.
template <typename NameOf>
void BuildList(FtkNameList** list, std::uint8_t* dirty, FtkChunk* first, std::uint32_t count,
               std::int32_t tag, NameOf nameOf) {
    // The count must come from CountRun with the same first chunk and tag. The loop relies on that
    // and does not test the chunk for null; with a count of 0 the first chunk is not touched.
    FtkInitNameList(list, count);
    if (FtkErrorPending()) return;
    FtkChunk* chunk = first;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name = nameOf(chunk);
        if (!FtkErrorPending()) (*list)->entries[i].name = FtkCopyText(name.c_str());
        if (FtkErrorPending()) {
            FtkReleaseNameList(list);
            *dirty = 1;
            return;
        }
        (*list)->entries[i].chunk = chunk;
        // After the last entry this search finds no further chunk, and the loop ends before the
        // result is used.
        FtkFindNextChunk(chunk->next, tag, &chunk);
    }
    *dirty = 0;
}

// An object node whose header says Wheel and whose instance name is left gives Wheel.left. A node
// without a header gives the empty name and no error, so it still takes its place in the list.
std::string NodeName(FtkChunk* node) {
    FtkChunk* header = FtkFindNextChunk(node->children, NODE_HDR, nullptr);
    if (!header) return std::string();
    auto* data = static_cast<FtkNodeHeaderData*>(FtkReadChunkData(header));
    if (FtkErrorPending()) return std::string();
    std::string name = data && data->name ? data->name : "";
    FtkChunk* instance = nullptr;
    if (node->tag == OBJECT_NODE_TAG &&
        FtkFindNextChunk(node->children, INSTANCE_NAME, &instance)) {
        const std::string instanceName = TextOf(instance);
        if (FtkErrorPending()) return std::string();
        name += "." + instanceName;
    }
    return name;
}

// Mesh files, projects and material libraries all pass. A root with another tag, such as the 0
// given for an unknown kind, is refused.
bool CheckMaterialDatabase(FtkDatabase* database) {
    if (!database->root) {
        FtkPushError(ERR_INVALID_DATABASE);
        return false;
    }
    if (FtkGetDatabaseType(database) == kFtkNoDatabase) {
        FtkPushError(ERR_WRONG_DATABASE);
        return false;
    }
    return true;
}

}  // namespace

void FtkInitDatabase(FtkDatabase** database) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // A record passed in is reset without freeing what its pointers refer to, so it must not own a
    // tree or lists at this point.
    if (!*database) {
        *database = FtkNewRecord<FtkDatabase>(kModule, __LINE__);
        if (!*database) return;
    }
    FtkDatabase* made = *database;
    made->root = nullptr;
    made->namedObjects = nullptr;
    made->materials = nullptr;
    made->nodes = nullptr;
    made->namedObjectsDirty = 1;
    made->materialsDirty = 1;
    made->nodesDirty = 1;
    made->nodeCursorTag = -1;
    made->nodesInTreeOrder = 1;
    made->nodeTail = nullptr;
    made->nodeTailTags = 0;
    made->materialTail = nullptr;
    made->materialTailHasEntry = 0;
}

void FtkReleaseDatabase(FtkDatabase** database) {
    if (!database || !*database) return;
    FtkReleaseChunk(&(*database)->root);
    ReleaseLists(*database);
    FtkFree(*database);
    *database = nullptr;
}

void FtkLoadDatabase(FtkFileRecord* file, FtkDatabase* database) {
    if (!file || !database) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // This comes before anything is released, so a file without read access leaves the old tree
    // and lists in place, and no error is pushed.
    if (!(file->access & kFtkReadAccess)) return;
    // A database loaded twice keeps only its new tree.
    FtkReleaseChunk(&database->root);
    ReleaseLists(database);
    FtkInitChunk(&database->root);
    if (FtkErrorPending()) {
        FtkPushError(ERR_CREATING_DATABASE);
        return;
    }
    FtkChunk* root = database->root;
    root->readFileIndex = file->index;
    FtkSetCurrentFile(file);
    std::uint32_t size = 0;
    if (FtkSeek(0) != 0) FtkPushError(ERR_READING_FILE);
    if (!FtkErrorPending()) FtkReadChunkHeader(root, &size);
    root->size = size;
    // Every root must fit in its file, whatever its kind: its data may be read and written too.
    if (!FtkErrorPending() && (size < 6 || static_cast<std::int64_t>(size) > FtkFileLength(file))) {
        FtkPushError(ERR_INVALID_CHUNK);
    }
    if (FtkErrorPending()) return FailLoad(database);
    // A root of another kind is no error: the database keeps that single chunk without children,
    // and FtkGetDatabaseType reports kFtkNoDatabase for it.
    if (!IsDatabaseRoot(root->tag)) return;
    ReadTreeOf(root, false);
    if (FtkErrorPending()) return FailLoad(database);
    // The hierarchy is converted once the tree is complete. A failure here discards the tree as
    // well, so a load ends either with converted parents or with no tree.
    FtkReadKeyframerHierarchy(&database->root);
    if (FtkErrorPending()) return FailLoad(database);
}

void FtkCreateNewDatabase(FtkDatabase* database, int kind) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* root = nullptr;
    // The new root is made before the old tree is released, so a failed allocation leaves the
    // database as it was.
    FtkInitChunk(&root);
    if (FtkErrorPending()) {
        FtkPushError(ERR_CREATING_DATABASE);
        return;
    }
    // The kind is the index, so kind 2 gives CMAGIC. Kinds outside 1 to 3 give tag 0, which
    // FtkWriteChunkTree does not write.
    const std::int32_t tags[] = {0, M3DMAGIC, CMAGIC, MLIBMAGIC};
    root->tag = kind >= 1 && kind <= 3 ? tags[kind] : 0;
    FtkReleaseChunk(&database->root);
    ReleaseLists(database);
    database->root = root;
    FtkInitKeyframerSection(database, 2);
}

int FtkGetDatabaseType(FtkDatabase* database) {
    if (!database || !database->root) return kFtkNoDatabase;
    switch (database->root->tag) {
        case M3DMAGIC:
            return kFtkMeshDatabase;
        case CMAGIC:
            return kFtkProjectDatabase;
        case MLIBMAGIC:
            return kFtkMaterialLibrary;
        default:
            return kFtkNoDatabase;
    }
}

void FtkSaveDatabase(FtkFileRecord* file, FtkDatabase* database) {
    if (!file || !database) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkInitKeyframerSection(database, 2);
    if (!(file->access & kFtkWriteAccess)) return;
    // This precedes the writing of the tree because PARENT_NAME chunks are left out there.
    FtkWriteKeyframerHierarchy(database);
    // The target is selected after the hierarchy step, so that the seek acts on it whatever file
    // that step left current.
    if (!FtkErrorPending()) FtkSetCurrentFile(file);
    if (!FtkErrorPending() && FtkSeek(0) != 0) FtkPushError(ERR_WRITING_FILE);
    // A database without a root writes nothing and, with no error pending, returns quietly.
    if (FtkErrorPending() || !database->root) {
        if (FtkErrorPending()) FtkPushError(ERR_WRITING_DATABASE);
        return;
    }
    database->root->writeFileIndex = file->index;
    FtkWriteChunkTree(database->root, file->index);
    if (FtkErrorPending()) FtkPushError(ERR_WRITING_DATABASE);
}

void FtkReadChunkTree(FtkChunk* chunk) {
    ReadTreeOf(chunk, false);
}

void FtkReadExtendedDataEntry(FtkChunk* chunk) {
    ReadTreeOf(chunk, true);
}

void FtkWriteChunkTree(FtkChunk* chunk, std::uint8_t file) {
    if (!chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // The whole subtree of such a chunk is skipped, and it adds nothing to its parent's length.
    if (chunk->tag == 0 || chunk->tag == PARENT_NAME) return;
    FtkSetCurrentFileByIndex(file);
    chunk->writeFileIndex = file;
    // The start is noted before the data is fetched, because fetching can select the chunk's
    // source file or move the position. Both are restored before the header is written.
    const std::int64_t start = FtkTell64();
    FtkReadChunkData(chunk);
    if (FtkErrorPending()) return;
    FtkSetCurrentFileByIndex(file);
    // Chunk sizes and the offsets used for patching are 32 bits wide, so a chunk may not start or
    // end beyond 0xFFFFFFFF.
    if (start < 0 || start > 0xFFFFFFFFLL || FtkSeek(start) != 0) {
        FtkPushError(ERR_WRITING_FILE);
        return;
    }
    // The size written here is provisional. For a chunk starting at 100 with 10 bytes of data and
    // one child of 20 bytes, the end is 136 and the length 36; a stored size of 30 is then patched
    // to 36 in the file and in the chunk.
    FtkWriteChunkHeader(chunk->tag, chunk->size);
    FtkWriteChunkData(chunk);
    if (FtkErrorPending()) return;
    for (FtkChunk* child = chunk->children; child; child = child->next) {
        FtkWriteChunkTree(child, file);
        if (FtkErrorPending()) return;
    }
    FtkSetCurrentFileByIndex(file);
    const std::int64_t end = FtkTell64();
    if (end < start || end > 0xFFFFFFFFLL) {
        FtkPushError(ERR_WRITING_FILE);
        return;
    }
    const auto length = static_cast<std::uint32_t>(end - start);
    if (length != chunk->size) {
        FtkPatchChunkSize(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
        chunk->size = length;
        // Its size no longer describes its bytes in the file it was read from: it keeps its
        // data from now on rather than reading it back with the wrong size.
        if (chunk->data) chunk->readFileIndex = kFtkNoFileIndex;
    }
    // Data that can be read again from an open source file is freed as soon as the subtree is
    // written, which keeps memory low during a save. A chunk without such a file holds the only
    // copy and keeps it.
    if (!FtkErrorPending() && FtkGetFileByIndex(chunk->readFileIndex)) {
        FtkReleaseChunkData(chunk);
    }
}

void FtkUpdateNamedObjectList(FtkDatabase* database) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!database->namedObjectsDirty) return;
    FtkReleaseNameList(&database->namedObjects);
    FtkChunk* mdata = nullptr;
    FtkChunk* first = nullptr;
    std::uint32_t count = 0;
    // Without an MDATA chunk the count stays 0, and an empty list is built that counts as up to
    // date.
    if (FtkFindChunk(database->root, MDATA, &mdata)) count = CountRun(mdata, NAMED_OBJECT, &first);
    BuildList(&database->namedObjects, &database->namedObjectsDirty, first, count, NAMED_OBJECT,
              [](FtkChunk* chunk) { return std::string(TextOf(chunk)); });
}

void FtkUpdateMaterialList(FtkDatabase* database) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!database->materialsDirty) return;
    FtkReleaseNameList(&database->materials);
    database->materialTail = nullptr;
    FtkChunk* start = nullptr;
    // A material library has no MDATA, so its entries are searched for from its root.
    if (!FtkFindChunk(database->root, MDATA, &start))
        FtkFindChunk(database->root, MLIBMAGIC, &start);
    FtkChunk* first = nullptr;
    const std::uint32_t count = start ? CountRun(start, MAT_ENTRY, &first) : 0;
    BuildList(&database->materials, &database->materialsDirty, first, count, MAT_ENTRY,
              [](FtkChunk* chunk) {
                  FtkChunk* name = nullptr;
                  // An entry without a MAT_NAME is listed under the empty name, so list indexes
                  // still match the order of the entries.
                  return std::string(FtkFindChunk(chunk, MAT_NAME, &name) ? TextOf(name) : "");
              });
}

void FtkUpdateNodeList(FtkDatabase* database) {
    if (!database || !database->nodesDirty) return;
    FtkReleaseNameList(&database->nodes);
    database->nodeCursorTag = -1;
    database->nodesInTreeOrder = 1;
    database->nodeTail = nullptr;
    FtkChunk* kfdata = nullptr;
    FtkFindChunk(database->root, KFDATA, &kfdata);
    // One unsigned comparison tests both bounds: the seven tags from AMBIENT_NODE_TAG upward give
    // 0 to 6, while a lower tag wraps to a huge value and fails.
    auto isNode = [](const FtkChunk* chunk) {
        return static_cast<std::uint32_t>(chunk->tag - AMBIENT_NODE_TAG) < 7u;
    };
    std::uint32_t count = 0;
    for (FtkChunk* child = kfdata ? kfdata->children : nullptr; child; child = child->next) {
        if (isNode(child)) ++count;
    }
    FtkInitNameList(&database->nodes, count);
    // An empty list stays marked dirty, so the next look-up searches the tree again.
    if (FtkErrorPending() || count == 0) return;
    std::uint32_t i = 0;
    for (FtkChunk* child = kfdata->children; child; child = child->next) {
        if (!isNode(child)) continue;
        const std::string name = NodeName(child);
        if (!FtkErrorPending()) database->nodes->entries[i].name = FtkCopyText(name.c_str());
        // The list is dropped while still marked dirty, so a later call starts afresh instead of
        // using a half-filled one.
        if (FtkErrorPending()) {
            FtkReleaseNameList(&database->nodes);
            return;
        }
        database->nodes->entries[i++].chunk = child;
    }
    database->nodesDirty = 0;
}

void FtkMarkNamedObjectsDirty(FtkDatabase* database) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    database->namedObjectsDirty = 1;
}

void FtkMarkMaterialsDirty(FtkDatabase* database) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    database->materialsDirty = 1;
    database->materialTail = nullptr;
}

void FtkMarkNodesDirty(FtkDatabase* database) {
    if (!database) return;
    database->nodesDirty = 1;
    database->nodeTail = nullptr;
}

namespace {

bool IsNodeChunk(const FtkChunk* chunk) {
    return static_cast<std::uint32_t>(chunk->tag - AMBIENT_NODE_TAG) < 7u;
}

// Appends an entry, the room doubled when full; false when it cannot be had.
bool AppendEntry(FtkNameList* list, const std::string& name, FtkChunk* chunk) {
    if (list->count == list->capacity) {
        // The capacity goes 8, 16, 32 and so on. Doubling 0x80000000 wraps to 0, which the next
        // test refuses.
        const std::uint32_t capacity = list->capacity < 8 ? 8 : list->capacity * 2;
        if (capacity <= list->capacity) return false;
        void* grown = FtkRealloc(__FILE__, __LINE__, list->entries,
                                 static_cast<std::size_t>(capacity) * sizeof(FtkNameListEntry));
        if (!grown) {
            FtkClearErrors();
            return false;
        }
        list->entries = static_cast<FtkNameListEntry*>(grown);
        list->capacity = capacity;
    }
    char* text = FtkCopyText(name.c_str());
    // The errors are cleared because a list that cannot grow is no failure of the put: the caller
    // marks it dirty and it is rebuilt later. Callers test for pending errors just before the
    // call, so no earlier error is lost. The count rises only once the name is there, so the list
    // holds no half-made entry.
    if (!text || FtkErrorPending()) {
        FtkClearErrors();
        return false;
    }
    list->entries[list->count].name = text;
    list->entries[list->count].chunk = chunk;
    ++list->count;
    return true;
}

// The node tags found from the chunk to the end of its chain, a bit per tag above
// AMBIENT_NODE_TAG.
std::uint8_t NodeTagsFrom(const FtkChunk* chunk) {
    // The seven node tags take bits 0 to 6, so the set fits in one byte.
    std::uint8_t tags = 0;
    for (; chunk; chunk = chunk->next) {
        if (IsNodeChunk(chunk))
            tags |= static_cast<std::uint8_t>(1u << (chunk->tag - AMBIENT_NODE_TAG));
    }
    return tags;
}

// Material entries of one chain lie next to one another; a few other chunks between the last
// listed entry and a new one are stepped over, more make the list dirty.
constexpr int kMaterialGap = 16;

template <typename Later>
bool Appends(const FtkNameList* list, FtkChunk* chunk, Later later) {
    // An empty list gives no entry whose chain the new chunk could be known to continue, so the
    // first one is left to a rebuild.
    if (!list || list->count == 0 || !chunk) return false;
    for (FtkChunk* next = chunk->next; next; next = next->next)
        if (later(next)) return false;
    return true;
}

}  // namespace

void FtkNoteNodeAdded(FtkDatabase* database, FtkChunk* node) {
    if (!database) return;
    if (database->nodesDirty || FtkErrorPending() || !node || !IsNodeChunk(node) ||
        !database->nodes || database->nodes->count == 0) {
        return FtkMarkNodesDirty(database);
    }
    const auto bit = static_cast<std::uint8_t>(1u << (node->tag - AMBIENT_NODE_TAG));
    std::uint8_t later = 0;
    if (node->next) {
        // Puts of one tag land one after another in front of the same chunk (an object node in
        // front of the light nodes put before it): that chain is walked once, not per put.
        if (node->next != database->nodeTail) {
            database->nodeTail = node->next;
            database->nodeTailTags = NodeTagsFrom(node->next);
        }
        later = database->nodeTailTags;
    }
    // A node of the same tag further on would have to be listed after this one, and appending
    // would reverse the two, so the list is rebuilt.
    if (later & bit) return FtkMarkNodesDirty(database);
    const std::string name = NodeName(node);
    if (FtkErrorPending() || !AppendEntry(database->nodes, name, node))
        return FtkMarkNodesDirty(database);
    // With a light node listed and an object node put in front of it, the tree has object then
    // light but the list has light then object. Look-ups by tag are unaffected; FtkFindNode
    // without a tag rebuilds first.
    if (later) database->nodesInTreeOrder = 0;
    // A node at the end of the chain lies behind the remembered chunk, in its chain.
    if (!node->next && database->nodeTail) database->nodeTailTags |= bit;
}

void FtkNoteNamedObjectAdded(FtkDatabase* database, FtkChunk* namedObject) {
    if (!database) return;
    auto named = [](const FtkChunk* chunk) { return chunk->tag == NAMED_OBJECT; };
    if (database->namedObjectsDirty || FtkErrorPending() ||
        !Appends(database->namedObjects, namedObject, named)) {
        database->namedObjectsDirty = 1;
        return;
    }
    const std::string name = TextOf(namedObject);
    if (FtkErrorPending() || !AppendEntry(database->namedObjects, name, namedObject))
        database->namedObjectsDirty = 1;
}

void FtkNoteMaterialAdded(FtkDatabase* database, FtkChunk* entry) {
    if (!database) return;
    FtkNameList* list = database->materials;
    if (database->materialsDirty || FtkErrorPending() || !entry || entry->tag != MAT_ENTRY ||
        !list || list->count == 0 || !list->entries[list->count - 1].chunk) {
        return FtkMarkMaterialsDirty(database);
    }
    // A rebuild lists the entries of the first one's chain: the new entry must follow the last
    // listed one in that chain with no other entry between them, and none behind it.
    FtkChunk* between = list->entries[list->count - 1].chunk->next;
    // Up to sixteen other chunks may lie between: after sixteen steps the pointer is at the
    // seventeenth chunk behind the last listed entry, which may still be the new one. The end of
    // the chain or a different MAT_ENTRY stops the walk early and fails the test below.
    for (int steps = 0; steps < kMaterialGap; ++steps) {
        if (!between || between == entry || between->tag == MAT_ENTRY) break;
        between = between->next;
    }
    if (between != entry) return FtkMarkMaterialsDirty(database);
    bool later = false;
    if (entry->next) {
        // Each new entry lands in front of the same chunk (the first named object), whose chain
        // is walked once rather than per put.
        if (entry->next != database->materialTail) {
            database->materialTail = entry->next;
            database->materialTailHasEntry =
                FtkFindNextChunk(entry->next, MAT_ENTRY, nullptr) != nullptr;
        }
        later = database->materialTailHasEntry != 0;
    }
    // The name is looked up only when the entry can be appended, which spares reading data for a
    // list about to turn dirty.
    FtkChunk* nameChunk = later ? nullptr : FtkFindIn(entry, MAT_NAME);
    const std::string name = nameChunk ? TextOf(nameChunk) : "";
    if (later || FtkErrorPending() || !AppendEntry(list, name, entry))
        return FtkMarkMaterialsDirty(database);
    // The new last entry lies behind the remembered chunk, so a later put in front of that chunk
    // must find the flag set.
    if (!entry->next && database->materialTail) database->materialTailHasEntry = 1;
}

void FtkFindNamedObject(FtkDatabase* database, const char* name, FtkChunk** chunk) {
    if (!database || !name || !chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *chunk = nullptr;
    FtkUpdateNamedObjectList(database);
    if (FtkErrorPending()) return;
    *chunk = FtkFindInNameList(database->namedObjects, name, -1);
}

void FtkFindMaterial(FtkDatabase* database, const char* name, FtkChunk** chunk) {
    if (!database || !name || !chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *chunk = nullptr;
    if (!CheckMaterialDatabase(database)) return;
    FtkUpdateMaterialList(database);
    if (FtkErrorPending()) return;
    *chunk = FtkFindInNameList(database->materials, name, -1);
}

FtkChunk* FtkGetMaterialChunkByIndex(FtkDatabase* database, std::uint32_t index) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    if (!CheckMaterialDatabase(database)) return nullptr;
    FtkUpdateMaterialList(database);
    if (FtkErrorPending() || !database->materials || index >= database->materials->count) {
        return nullptr;
    }
    return database->materials->entries[index].chunk;
}

FtkChunk* FtkFindNode(FtkDatabase* database, const char* name, std::int32_t tag) {
    if (!database || !name) return nullptr;
    // Any tag: the first of the name in the tree, which a list kept only in per-tag order may
    // not give.
    if (tag < 0 && !database->nodesInTreeOrder) FtkMarkNodesDirty(database);
    FtkUpdateNodeList(database);
    if (FtkErrorPending()) return nullptr;
    return FtkFindInNameList(database->nodes, name, tag);
}

FtkChunk* FtkGetNodeByIndex(FtkDatabase* database, std::uint32_t index, std::int32_t tag) {
    if (!database) return nullptr;
    FtkUpdateNodeList(database);
    if (FtkErrorPending() || !database->nodes) return nullptr;
    std::uint32_t seen = 0, start = 0;
    const FtkNameListEntry* entries = database->nodes->entries;
    // The cursor helps only for the same tag and an index not below the remembered one; otherwise
    // counting starts at entry 0. Appending leaves earlier entries in place, so the cursor
    // survives it, while the rebuild above resets it.
    if (database->nodeCursorTag == tag && database->nodeCursorIndex <= index &&
        database->nodeCursorEntry < database->nodes->count &&
        entries[database->nodeCursorEntry].chunk &&
        entries[database->nodeCursorEntry].chunk->tag == tag) {
        // Suppose a tag's nodes are at entries 2, 5 and 9, and index 1 was found last. Asking for
        // index 2 starts at entry 5 with one node seen, counts that node, and returns entry 9
        // without visiting entries 0 to 4.
        seen = database->nodeCursorIndex;
        start = database->nodeCursorEntry;
    }
    for (std::uint32_t i = start; i < database->nodes->count; ++i) {
        FtkChunk* chunk = database->nodes->entries[i].chunk;
        if (!chunk || chunk->tag != tag) continue;
        if (seen == index) {
            database->nodeCursorTag = tag;
            database->nodeCursorIndex = index;
            database->nodeCursorEntry = i;
            return chunk;
        }
        ++seen;
    }
    return nullptr;
}
