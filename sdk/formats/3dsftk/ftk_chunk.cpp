#include "formats/3dsftk/ftk_chunk.h"

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_data.h"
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

// Frees one chunk with its data and children, not its siblings.
void ReleaseOne(FtkChunk* chunk) {
    FtkReleaseChunkData(chunk);
    FtkReleaseChunk(&chunk->children);
    FtkFree(chunk);
}

}  // namespace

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
    FtkChunk** link = &parent->children;
    while (*link) link = &(*link)->next;
    *link = child;
}

void FtkInsertChildChunk(FtkChunk* parent, FtkChunk* child) {
    if (!parent || !child) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    const int rank = FtkChunkOrder(child->tag);
    FtkChunk** link = &parent->children;
    while (*link && FtkChunkOrder((*link)->tag) >= rank) link = &(*link)->next;
    child->next = *link;
    *link = child;
}

void FtkPutChildChunk(FtkChunk* parent, std::int32_t tag, FtkChunk** child) {
    if (!parent || !child) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (FtkFindNextChunk(parent->children, tag, child)) {
        FtkClearChunk(*child);
        (*child)->tag = tag;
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

void FtkClearChunk(FtkChunk* chunk) {
    if (!chunk) return;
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
