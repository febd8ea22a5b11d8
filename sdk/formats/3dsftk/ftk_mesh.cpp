// The life cycle of mesh records and their arrays.
#include "formats/3dsftk/ftk_mesh.h"

#include <algorithm>
#include <cstring>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_error.h"

namespace {

// Makes, resizes and frees the arrays that hang off a mesh record. The record's own count fields
// are the input: a caller sets a count, then calls FtkSizeMeshArrays with the bits of the arrays
// that depend on it. FtkInitMesh works the same way, setting counts before sizing, and
// FtkReleaseMesh frees the arrays before the record that points to them. The sizing calls return
// nothing, so a failure is seen through FtkErrorPending.
constexpr const char* kModule = "3dsmobj";

// Sizes one array to count items: freed at 0, made and filled with the fill value when absent,
// resized otherwise.
template <typename T>
bool SizeArray(T** items, std::size_t count, const T& fill) {
    if (count == 0) {
        FtkFree(*items);
        *items = nullptr;
        return true;
    }
    if (!*items) {
        *items = FtkNewArray<T>(kModule, __LINE__, count);
        if (!*items) return false;
        std::fill(*items, *items + count, fill);
        return true;
    }
    // The result goes into a local first, so that a failed resize does not overwrite the record's
    // pointer with null.
    void* resized = FtkRealloc(kModule, __LINE__, *items, count * sizeof(T));
    if (!resized) {
        FtkPushError(ERR_NO_MEM);
        return false;
    }
    *items = static_cast<T*>(resized);
    return true;
}

// The material face lists keep their own arrays: lists dropped by a smaller size free theirs and
// new lists start empty.
bool SizeMaterialFaces(FtkMeshRecord* mesh) {
    const std::uint16_t count = mesh->materialFaceCount;
    // The caller has already changed materialFaceCount, so the old length comes from the capacity.
    // With a capacity of 5 and a new count of 3, lists 3 and 4 free their faces here and the first
    // three are carried over.
    const std::uint16_t held = mesh->materialFaces ? mesh->materialFaceCapacity : 0;
    for (std::uint16_t i = count; i < held; ++i) FtkFree(mesh->materialFaces[i].faces);
    if (count == 0) {
        FtkFree(mesh->materialFaces);
        mesh->materialFaces = nullptr;
        mesh->materialFaceCapacity = 0;
        return true;
    }
    auto* lists = FtkNewArray<FtkMaterialFaces>(kModule, __LINE__, count);
    if (!lists) return false;
    if (mesh->materialFaces) {
        // The entries are copied together with their face pointers, so the new array now owns
        // those lists; the old array is freed alone, without its faces.
        std::memcpy(lists, mesh->materialFaces, std::min(count, held) * sizeof(FtkMaterialFaces));
        FtkFree(mesh->materialFaces);
    }
    mesh->materialFaces = lists;
    mesh->materialFaceCapacity = count;
    return true;
}

// Defaults for a mesh without mapping. FtkPutMesh writes these fields only while useMapInfo is
// set, so they stay in memory until a caller or a MESH_TEXTURE_INFO chunk turns mapping on.
void ResetMapping(FtkMeshRecord* mesh) {
    constexpr float kValues[6] = {1, 1, 0, 0, 0, 1};
    constexpr float kMatrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    mesh->useMapInfo = 0;
    mesh->mapType = 0;
    std::copy(std::begin(kValues), std::end(kValues), mesh->mapValues);
    std::copy(std::begin(kMatrix), std::end(kMatrix), mesh->mapMatrix);
    std::fill(std::begin(mesh->mapSizes), std::end(mesh->mapSizes), 1.0f);
}

}  // namespace

void FtkInitMesh(FtkMeshRecord** mesh, std::uint16_t vertexCount, std::uint16_t faceCount,
                 std::uint32_t arrays) {
    if (!mesh) return FtkPushError(ERR_INVALID_ARG);
    if (!*mesh) {
        *mesh = FtkNewRecord<FtkMeshRecord>(kModule, __LINE__);
        if (!*mesh) return;
    }
    FtkMeshRecord* record = *mesh;
    std::memset(record->name, 0, sizeof record->name);
    record->hidden = record->visLofter = record->matte = record->doesntCast = 0;
    record->fast = record->dontRcvShadow = record->frozen = 0;
    record->vertexCount = vertexCount;
    record->texVertexCount = 0;
    record->vertexFlagCount = 0;
    ResetMapping(record);
    // FtkPutMesh writes this matrix whether or not it was set, so a mesh built by hand needs its
    // axes and origin filled in before it is put.
    std::fill(std::begin(record->matrix), std::end(record->matrix), 0.0f);
    record->faceCount = faceCount;
    record->useBoxMap = 0;
    std::memset(record->boxMapNames, 0, sizeof record->boxMapNames);
    record->meshColor = 0;
    record->procDataSize = 0;
    std::memset(record->procName, 0, sizeof record->procName);
    record->droppedFaces = record->droppedMaterialFaces = 0;
    record->droppedSmoothGroups = record->droppedTexVertices = 0;
    FtkSizeMeshArrays(record, kFtkMeshVertices | kFtkMeshFaces);
    if (FtkErrorPending()) return;
    if (arrays & kFtkMeshTexVertices) {
        // The count has to be set before the call, since FtkSizeMeshArrays takes the length from
        // the record; a count still at 0 would free the array instead.
        record->texVertexCount = vertexCount;
        FtkSizeMeshArrays(record, kFtkMeshTexVertices);
        if (FtkErrorPending()) return;
    }
    if (arrays & kFtkMeshVertexFlags) {
        record->vertexFlagCount = vertexCount;
        FtkSizeMeshArrays(record, kFtkMeshVertexFlags);
        if (FtkErrorPending()) return;
    }
    if (arrays & kFtkMeshSmoothGroups) FtkSizeMeshArrays(record, kFtkMeshSmoothGroups);
}

void FtkSizeMeshArrays(FtkMeshRecord* mesh, std::uint32_t arrays) {
    if (!mesh) return FtkPushError(ERR_INVALID_ARG);
    // The chain stops at the first array that cannot be had: a bit not chosen counts as success, a
    // failure skips the arrays after it, and arrays sized before it stay sized. Smoothing masks
    // take faceCount as their length, and a negative procDataSize counts as 0.
    const bool sized =
        (!(arrays & kFtkMeshVertices) ||
         SizeArray(&mesh->vertices, mesh->vertexCount, FtkPoint{0, 0, 0})) &&
        (!(arrays & kFtkMeshTexVertices) ||
         SizeArray(&mesh->texVertices, mesh->texVertexCount, FtkTexVert{0, 0})) &&
        (!(arrays & kFtkMeshFaces) ||
         SizeArray(&mesh->faces, mesh->faceCount, FtkFace{0, 1, 2, 0})) &&
        (!(arrays & kFtkMeshMaterialFaces) || SizeMaterialFaces(mesh)) &&
        (!(arrays & kFtkMeshSmoothGroups) ||
         SizeArray(&mesh->smoothGroups, mesh->faceCount, std::uint32_t{0})) &&
        (!(arrays & kFtkMeshProcData) ||
         SizeArray(reinterpret_cast<unsigned char**>(&mesh->procData),
                   mesh->procDataSize > 0 ? static_cast<std::size_t>(mesh->procDataSize) : 0,
                   static_cast<unsigned char>(0))) &&
        (!(arrays & kFtkMeshVertexFlags) ||
         SizeArray(&mesh->vertexFlags, mesh->vertexFlagCount, std::uint16_t{0}));
    (void)sized;
}

void FtkFreeMeshArrays(FtkMeshRecord* mesh, std::uint32_t arrays) {
    if (!mesh) return;
    auto release = [](auto** items) {
        FtkFree(*items);
        *items = nullptr;
    };
    if (arrays & kFtkMeshVertices) release(&mesh->vertices);
    if (arrays & kFtkMeshTexVertices) release(&mesh->texVertices);
    if (arrays & kFtkMeshFaces) release(&mesh->faces);
    if ((arrays & kFtkMeshMaterialFaces) && mesh->materialFaces) {
        // A count raised ahead of a resize must not lead past the array: with count 5 and capacity
        // 3, three lists are freed.
        const std::uint16_t lists = std::min(mesh->materialFaceCount, mesh->materialFaceCapacity);
        for (std::uint16_t i = 0; i < lists; ++i) release(&mesh->materialFaces[i].faces);
        release(&mesh->materialFaces);
        mesh->materialFaceCapacity = 0;
    }
    if (arrays & kFtkMeshSmoothGroups) release(&mesh->smoothGroups);
    if (arrays & kFtkMeshProcData) release(&mesh->procData);
    if (arrays & kFtkMeshVertexFlags) release(&mesh->vertexFlags);
}

void FtkInitMeshMaterialFaces(FtkMeshRecord* mesh, std::uint16_t index, std::uint16_t faceCount) {
    if (!mesh || faceCount == 0) return FtkPushError(ERR_INVALID_ARG);
    if (mesh->faceCount == 0 || index >= mesh->materialFaceCount || !mesh->materialFaces ||
        index >= mesh->materialFaceCapacity) {
        return FtkPushError(ERR_INVALID_DATA);
    }
    FtkMaterialFaces& list = mesh->materialFaces[index];
    FtkFree(list.faces);
    // Only the array is made here; the list's name and faceCount are left for the caller to set.
    list.faces = FtkNewArray<std::uint16_t>(kModule, __LINE__, faceCount);
}

void FtkReleaseMesh(FtkMeshRecord** mesh) {
    if (!mesh || !*mesh) return;
    FtkFreeMeshArrays(*mesh, kFtkMeshAllArrays);
    FtkFree(*mesh);
    *mesh = nullptr;
}
