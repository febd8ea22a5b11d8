#include "formats/3dsftk/ftk_chunk.h"

#include <atomic>
#include <cstring>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_data.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file.h"

using namespace FtkTag;

namespace {

constexpr const char* kModule = "chunk3ds";

FtkChunk* FindInSubtree(FtkChunk* chunk, std::int32_t tag) {
    if (chunk->tag == tag) return chunk;
    for (FtkChunk* child = chunk->children; child; child = child->next) {
        if (FtkChunk* found = FindInSubtree(child, tag)) return found;
    }
    return nullptr;
}

// Moves whenever a chunk's rank may drop in place or a hinted chunk goes away; hints of an older
// epoch are not used.
std::atomic<std::uint64_t> gEditEpoch{1};

std::uint64_t CurrentEpoch() {
    return gEditEpoch.load(std::memory_order_relaxed);
}

void NewEpoch() {
    gEditEpoch.fetch_add(1, std::memory_order_relaxed);
}

// A walk stepping over this many children makes its parent keep hints.
constexpr int kHintedWalk = 8;

}  // namespace

// Each slot holds a child c and a rank r such that every child from the first up to c ranks at
// least r. Ordered insertions keep that true (a child placed in front of c outranks r), so a walk
// for a rank no higher than r may start behind c. Rank 0 holds for any child, which makes the
// rank-0 slot the place where appends start. One slot per rank, the most recently used first.
struct FtkInsertHints {
    static constexpr int kSlots = 4;
    std::uint64_t epoch;
    FtkChunk* chunk[kSlots];
    std::uint8_t rank[kSlots];
};

namespace {

// The parent's hints when they can be trusted: made in this epoch, for a parent with children.
// Hints of an older epoch are forgotten, not followed: a chunk they name may be gone.
FtkInsertHints* UsableHints(FtkChunk* parent) {
    FtkInsertHints* hints = parent->insertHints;
    if (!hints) return nullptr;
    if (hints->epoch != CurrentEpoch() || !parent->children) {
        *hints = FtkInsertHints{};
        hints->epoch = CurrentEpoch();
    }
    return hints;
}

// The link behind the hinted child of the lowest rank not below rank (the furthest one in a
// sorted chain), or the parent's first link.
FtkChunk** StartLink(FtkChunk* parent, int rank) {
    FtkInsertHints* hints = UsableHints(parent);
    FtkChunk** link = &parent->children;
    int best = 256;
    for (int i = 0; hints && i < FtkInsertHints::kSlots; ++i) {
        if (hints->chunk[i] && hints->rank[i] >= rank && hints->rank[i] < best) {
            best = hints->rank[i];
            link = &hints->chunk[i]->next;
        }
    }
    return link;
}

void MakeHints(FtkChunk* parent) {
    parent->insertHints =
        static_cast<FtkInsertHints*>(FtkCalloc(kModule, __LINE__, 1, sizeof(FtkInsertHints)));
    if (parent->insertHints) parent->insertHints->epoch = CurrentEpoch();
}

// The child, just placed with every child in front of it ranking at least rank, becomes the
// slot of its rank, in front of the others.
void Remember(FtkChunk* parent, FtkChunk* child, int rank) {
    FtkInsertHints* hints = UsableHints(parent);
    if (!hints) return;
    int slot = FtkInsertHints::kSlots - 1;
    for (int i = 0; i < FtkInsertHints::kSlots; ++i) {
        if (hints->chunk[i] && hints->rank[i] == rank) slot = i;
    }
    if (FtkChunk* old = hints->chunk[slot]) old->isInsertHint = 0;
    for (int i = slot; i > 0; --i) {
        hints->chunk[i] = hints->chunk[i - 1];
        hints->rank[i] = hints->rank[i - 1];
    }
    hints->chunk[0] = child;
    hints->rank[0] = static_cast<std::uint8_t>(rank);
    child->isInsertHint = 1;
}

// The link in front of the first child ranked below rank, as a walk from the first child finds
// it (rank 0: the end of the chain).
FtkChunk** InsertionLink(FtkChunk* parent, int rank) {
    FtkChunk** link = StartLink(parent, rank);
    int steps = 0;
    while (*link && (rank == 0 || FtkChunkOrder((*link)->tag) >= rank)) {
        link = &(*link)->next;
        ++steps;
    }
    if (steps >= kHintedWalk && !parent->insertHints) MakeHints(parent);
    return link;
}

// Frees one chunk with its data and children, not its siblings.
void ReleaseOne(FtkChunk* chunk) {
    if (chunk->isInsertHint) NewEpoch();
    FtkFree(chunk->insertHints);
    FtkReleaseChunkData(chunk);
    FtkReleaseChunk(&chunk->children);
    FtkFree(chunk);
}

}  // namespace

// Open addressing over entry numbers plus one (0 is a free slot); slots is a power of two at
// least twice the entries covered, so a probe always ends at a free slot.
struct FtkNameIndex {
    std::uint32_t slots;
    std::uint32_t covered;  // entries 0 .. covered - 1 are in the table
    std::uint32_t* table;
};

namespace {

// Below this many entries a scan is as quick as the hash and needs no memory.
constexpr std::uint32_t kIndexedListLength = 32;

std::uint32_t HashName(const char* name) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (; *name; ++name) hash = (hash ^ static_cast<unsigned char>(*name)) * 16777619u;
    return hash;
}

void FreeIndex(FtkNameIndex** index) {
    if (!*index) return;
    FtkFree((*index)->table);
    FtkFree(*index);
    *index = nullptr;
}

void IndexEntry(FtkNameIndex* index, const FtkNameList* list, std::uint32_t entry) {
    const char* name = list->entries[entry].name;
    if (!name) return;
    std::uint32_t slot = HashName(name) & (index->slots - 1);
    while (index->table[slot]) slot = (slot + 1) & (index->slots - 1);
    index->table[slot] = entry + 1;
}

// The list's index covering every entry, made or grown as needed; null when memory is short,
// and the caller scans instead.
FtkNameIndex* IndexOf(FtkNameList* list) {
    FtkNameIndex*& index = list->index;
    if (index && index->covered > list->count) FreeIndex(&index);
    if (!index) {
        index = static_cast<FtkNameIndex*>(FtkCalloc(kModule, __LINE__, 1, sizeof(FtkNameIndex)));
        if (!index) return nullptr;
    }
    if (std::uint64_t{list->count} * 2 > index->slots) {
        std::uint32_t slots = 64;
        while (slots < std::uint64_t{list->count} * 2 && slots < (1u << 31)) slots *= 2;
        auto* table =
            static_cast<std::uint32_t*>(FtkCalloc(kModule, __LINE__, slots, sizeof(std::uint32_t)));
        if (!table || std::uint64_t{list->count} * 2 > slots) {
            FtkFree(table);
            FreeIndex(&index);
            return nullptr;
        }
        FtkFree(index->table);
        *index = {slots, 0, table};
    }
    for (; index->covered < list->count; ++index->covered) IndexEntry(index, list, index->covered);
    return index;
}

bool EntryMatches(const FtkNameListEntry& entry, const char* name, std::int32_t tag) {
    return entry.chunk && (tag < 0 || entry.chunk->tag == tag) && entry.name &&
           std::strcmp(entry.name, name) == 0;
}

FtkChunk* ScanNameList(const FtkNameList* list, const char* name, std::int32_t tag) {
    for (std::uint32_t i = 0; i < list->count; ++i) {
        if (EntryMatches(list->entries[i], name, tag)) return list->entries[i].chunk;
    }
    return nullptr;
}

// Every entry of the name lies in the probe run from its hash to the next free slot; the first
// in list order is the one with the lowest number.
FtkChunk* LookUpIndexed(const FtkNameIndex* index, const FtkNameList* list, const char* name,
                        std::int32_t tag) {
    std::uint32_t best = list->count;
    for (std::uint32_t slot = HashName(name) & (index->slots - 1); index->table[slot];
         slot = (slot + 1) & (index->slots - 1)) {
        const std::uint32_t entry = index->table[slot] - 1;
        if (entry < best && EntryMatches(list->entries[entry], name, tag)) best = entry;
    }
    return best < list->count ? list->entries[best].chunk : nullptr;
}

}  // namespace

FtkChunk* FtkFindInNameList(FtkNameList* list, const char* name, std::int32_t tag) {
    if (!list || !name || !list->entries) return nullptr;
    if (list->count < kIndexedListLength) return ScanNameList(list, name, tag);
    const FtkNameIndex* index = IndexOf(list);
    return index ? LookUpIndexed(index, list, name, tag) : ScanNameList(list, name, tag);
}

void FtkInitChunk(FtkChunk** chunk) {
    if (!chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *chunk = FtkNewRecord<FtkChunk>(kModule, __LINE__);
    if (!*chunk) return;
    (*chunk)->readFileIndex = kFtkNoFileIndex;
    (*chunk)->writeFileIndex = kFtkNoFileIndex;
}

void FtkInitChunkAs(FtkChunk** chunk, std::int32_t tag) {
    FtkInitChunk(chunk);
    if (FtkErrorPending()) return;
    (*chunk)->tag = tag;
}

void* FtkInitChunkWithData(FtkChunk** chunk, std::int32_t tag) {
    FtkInitChunkAs(chunk, tag);
    if (FtkErrorPending()) return nullptr;
    return FtkInitChunkData(*chunk);
}

FtkChunk* FtkFindChunk(FtkChunk* chunk, std::int32_t tag, FtkChunk** out) {
    if (!out) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    *out = chunk ? FindInSubtree(chunk, tag) : nullptr;
    return *out;
}

FtkChunk* FtkFindNextChunk(FtkChunk* chunk, std::int32_t tag, FtkChunk** out) {
    FtkChunk* found = chunk;
    while (found && found->tag != tag) found = found->next;
    if (out) *out = found;
    return found;
}

void FtkAddChildChunk(FtkChunk* parent, FtkChunk* child) {
    if (!parent || !child) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk** link = InsertionLink(parent, 0);
    *link = child;
    Remember(parent, child, 0);
}

void FtkInsertChildChunk(FtkChunk* parent, FtkChunk* child) {
    if (!parent || !child) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    const int rank = FtkChunkOrder(child->tag);
    FtkChunk** link = InsertionLink(parent, rank);
    child->next = *link;
    *link = child;
    Remember(parent, child, rank);
}

void FtkPutChildChunk(FtkChunk* parent, std::int32_t tag, FtkChunk** child) {
    if (!parent || !child) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (FtkFindNextChunk(parent->children, tag, child)) {
        FtkEmptyChunk(*child);
        return;
    }
    FtkInitChunkAs(child, tag);
    if (FtkErrorPending()) return;
    FtkInsertChildChunk(parent, *child);
}

int FtkChunkOrder(std::int32_t tag) {
    switch (tag) {
        case NULL_CHUNK:
            return 35;
        case SMAGIC:
            return 34;
        case LMAGIC:
            return 33;
        case M3DMAGIC:
            return 32;
        case M3D_VERSION:
            return 31;
        case MDATA:
            return 30;
        case KFDATA:
            return 29;
        case COLOR_24:
            return 28;
        case LIN_COLOR_24:
            return 27;
        case MESH_VERSION:
            return 26;
        case MAT_ENTRY:
            return 25;
        case KFHDR:
            return 24;
        case MASTER_SCALE:
            return 23;
        case VIEWPORT_LAYOUT:
            return 22;
        case LO_SHADOW_BIAS:
            return 21;
        case SHADOW_MAP_SIZE:
            return 20;
        case SHADOW_FILTER:
            return 19;
        case RAY_BIAS:
            return 18;
        case O_CONSTS:
            return 17;
        case AMBIENT_LIGHT:
            return 16;
        case SOLID_BGND:
            return 15;
        case BIT_MAP:
            return 14;
        case V_GRADIENT:
            return 13;
        case USE_BIT_MAP:
        case USE_SOLID_BGND:
        case USE_V_GRADIENT:
            return 12;
        case FOG:
            return 11;
        case LAYER_FOG:
            return 10;
        case DISTANCE_CUE:
            return 9;
        case DEFAULT_VIEW:
            return 8;
        case NAMED_OBJECT:
            return 7;
        case KFSEG:
            return 6;
        case KFCURTIME:
            return 5;
        case OBJECT_NODE_TAG:
        case CAMERA_NODE_TAG:
        case TARGET_NODE_TAG:
        case L_TARGET_NODE_TAG:
        case SPOTLIGHT_NODE_TAG:
            return 4;
        case AMBIENT_NODE_TAG:
            return 3;
        case N_TRI_OBJECT:
        case N_DIRECT_LIGHT:
        case N_CAMERA:
            return 2;
        case OBJ_HIDDEN:
            return 1;
        default:
            return 0;
    }
}

void FtkCopyChunk(FtkChunk* source, FtkChunk** copy) {
    if (!source || !copy) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkInitChunk(copy);
    if (FtkErrorPending()) return;
    FtkChunk* target = *copy;
    target->tag = source->tag;
    target->size = source->size;
    target->position = source->position;
    target->readFileIndex = source->readFileIndex;
    target->writeFileIndex = source->writeFileIndex;
    if (source->readFileIndex == kFtkNoFileIndex) {
        FtkCopyChunkData(source, target);
        if (FtkErrorPending()) return;
    } else {
        target->data = source->data;
        source->data = nullptr;
    }
    FtkChunk** tail = &target->children;
    for (FtkChunk* child = source->children; child; child = child->next) {
        FtkCopyChunk(child, tail);
        if (FtkErrorPending()) return;
        tail = &(*tail)->next;
    }
}

void FtkReleaseChunk(FtkChunk** chunk) {
    if (!chunk) return;
    // Siblings are freed in a loop: a chain may be as long as a file is large.
    FtkChunk* current = *chunk;
    *chunk = nullptr;
    while (current) {
        FtkChunk* next = current->next;
        ReleaseOne(current);
        current = next;
    }
}

void FtkEmptyChunk(FtkChunk* chunk) {
    if (!chunk) return;
    // Its own hints name its children, which go: unmarked first, so that releasing them does not
    // start a new edit epoch (which would make every parent's hints useless). Hints of an older
    // epoch may name children already gone and are not followed.
    if (FtkInsertHints* hints = chunk->insertHints) {
        if (hints->epoch == CurrentEpoch()) {
            for (FtkChunk* hinted : hints->chunk)
                if (hinted) hinted->isInsertHint = 0;
        }
        FtkFree(hints);
        chunk->insertHints = nullptr;
    }
    FtkReleaseChunk(&chunk->children);
    FtkReleaseChunkData(chunk);
    chunk->size = 0;
    chunk->position = 0;
    chunk->readFileIndex = kFtkNoFileIndex;
    chunk->writeFileIndex = kFtkNoFileIndex;
}

void FtkClearChunk(FtkChunk* chunk) {
    if (!chunk) return;
    // Its tag drops to 0 in its place: the hints of its parent's insertions no longer hold.
    NewEpoch();
    FtkFree(chunk->insertHints);
    chunk->insertHints = nullptr;
    FtkReleaseChunk(&chunk->children);
    FtkReleaseChunkData(chunk);
    chunk->tag = 0;
    chunk->size = 0;
    chunk->position = 0;
    chunk->readFileIndex = kFtkNoFileIndex;
    chunk->writeFileIndex = kFtkNoFileIndex;
}

void FtkDropChunkData(FtkChunk* chunk) {
    if (chunk && FtkIsFileIndexValid(chunk->readFileIndex)) FtkReleaseChunkData(chunk);
}

void FtkInitNameList(FtkNameList** list, std::uint32_t count) {
    if (!list) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!*list) {
        *list = FtkNewRecord<FtkNameList>(kModule, __LINE__);
        if (!*list) return;
    }
    FreeIndex(&(*list)->index);
    (*list)->count = count;
    (*list)->capacity = count;
    (*list)->entries = nullptr;
    if (count > 0) {
        (*list)->entries = FtkNewArray<FtkNameListEntry>(kModule, __LINE__, count);
        if (!(*list)->entries) (*list)->count = (*list)->capacity = 0;
    }
}

void FtkReleaseNameList(FtkNameList** list) {
    if (!list || !*list) return;
    if ((*list)->entries) {
        for (std::uint32_t i = 0; i < (*list)->count; ++i) FtkFree((*list)->entries[i].name);
        FtkFree((*list)->entries);
    }
    FreeIndex(&(*list)->index);
    FtkFree(*list);
    *list = nullptr;
}

FtkList* FtkInitList(FtkList** list, std::uint32_t count) {
    if (!list) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    if (!*list) {
        *list = FtkNewRecord<FtkList>(kModule, __LINE__);
        if (!*list) return nullptr;
    }
    FtkList* made = *list;
    made->count = count;
    made->capacity = count == 0 ? 5 : count;
    made->items = FtkNewArray<char*>(kModule, __LINE__, made->capacity);
    if (!made->items) {
        made->count = 0;
        made->capacity = 0;
        return nullptr;
    }
    return made;
}

void FtkReleaseList(FtkList** list) {
    if (!list) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!*list) return;
    if ((*list)->items) {
        for (std::uint32_t i = 0; i < (*list)->capacity; ++i) FtkFree((*list)->items[i]);
        FtkFree((*list)->items);
    }
    FtkFree(*list);
    *list = nullptr;
}

void FtkAddToList(FtkList** list, const char* text) {
    if (!list || !*list || !text) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkList* target = *list;
    while (target->count >= target->capacity) {
        const std::uint32_t capacity = target->capacity + 5;
        char** items = FtkNewArray<char*>(kModule, __LINE__, capacity);
        if (!items) return;
        for (std::uint32_t i = 0; i < target->capacity; ++i) items[i] = target->items[i];
        FtkFree(target->items);
        target->items = items;
        target->capacity = capacity;
    }
    char* copy = FtkCopyText(text);
    if (!copy) return;
    target->items[target->count++] = copy;
}
