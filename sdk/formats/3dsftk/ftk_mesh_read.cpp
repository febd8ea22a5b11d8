// Counting, finding and reading the meshes of a database, and checking what a file gave.
#include <algorithm>
#include <vector>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_entity_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_mesh.h"

using namespace FtkTag;

namespace {

// Finds the meshes among a database's named objects and reads one into a flat record.
// FtkGetMeshByIndex walks the named-object list to a chunk and hands it to FtkReadMesh, which
// copies the chunk, lets ReadMeshChild and its helpers move the arrays out of the copy, and
// releases what remains. CheckMesh compares the arrays with one another after the children are
// read, because their chunks may come in any order. Errors travel on the toolkit's error stack, so
// FtkErrorPending is tested between steps.
constexpr const char* kModule = "3dsiobj";

// A mesh is a named object with an N_TRI_OBJECT among its direct children: the same test for
// counting and for reading, so every counted mesh can be read.
bool HoldsMesh(FtkChunk* namedObject) {
    return FtkChildOf(namedObject, N_TRI_OBJECT) != nullptr;
}

// Takes an array over from a chunk's record, freeing one the mesh held.
template <typename T>
void TakeArray(T** target, T** source) {
    // The source is nulled, so releasing the chunk copy later does not free the array the mesh now
    // owns. A second chunk of the same tag replaces the first one's array.
    FtkFree(*target);
    *target = *source;
    *source = nullptr;
}

void ReadMaterialGroups(FtkChunk* faceArray, FtkMeshRecord* mesh) {
    // Has to run while materialFaceCount still holds the old number, since FtkFreeMeshArrays takes
    // from it how many lists own faces.
    FtkFreeMeshArrays(mesh, kFtkMeshMaterialFaces);
    mesh->materialFaceCount = FtkCountMaterialGroups(faceArray);
    if (mesh->materialFaceCount == 0) return;
    mesh->materialFaces = FtkNewArray<FtkMaterialFaces>(kModule, __LINE__, mesh->materialFaceCount);
    if (!mesh->materialFaces) {
        mesh->materialFaceCount = 0;
        return;
    }
    mesh->materialFaceCapacity = mesh->materialFaceCount;
    // The walk repeats the one in FtkCountMaterialGroups, so the groups found match the lists
    // allocated; change both together. The index bound matters when the count was capped at 65535.
    FtkChunk* group = FtkFindIn(faceArray, MSH_MAT_GROUP);
    for (std::uint16_t i = 0; i < mesh->materialFaceCount && group; ++i) {
        auto* data = FtkDataOf<FtkMaterialGroupData>(group);
        if (FtkErrorPending()) return;
        if (data) {
            FtkMaterialFaces& list = mesh->materialFaces[i];
            FtkCopyToField(list.name, data->name);
            // A group without an array counts as empty, so that CheckMesh does not index a null
            // pointer.
            list.faceCount = data->faces ? data->count : 0;
            TakeArray(&list.faces, &data->faces);
        }
        group = FtkFindNextChunk(group->next, MSH_MAT_GROUP, nullptr);
    }
}

void ReadFaceArray(FtkChunk* faceArray, FtkMeshRecord* mesh) {
    auto* data = FtkDataOf<FtkFaceArrayData>(faceArray);
    if (!data) return;
    mesh->faceCount = data->faces ? data->count : 0;
    TakeArray(&mesh->faces, &data->faces);
    if (!faceArray->children) return;
    ReadMaterialGroups(faceArray, mesh);
    if (FtkErrorPending()) return;
    FtkChunk* smooth = FtkChildOf(faceArray, SMOOTH_GROUP);
    if (auto* groups = FtkDataOf<FtkSmoothGroupData>(smooth)) {
        // Fewer masks than faces count as none.
        if (groups->count >= mesh->faceCount && groups->groups) {
            // Twelve masks for ten faces are accepted: the array is taken whole and faceCount
            // limits what is used of it.
            TakeArray(&mesh->smoothGroups, &groups->groups);
        } else if (mesh->faceCount > 0) {
            // Reached for too few masks and for a record without an array; a mesh of no faces has
            // nothing to lose and is not marked.
            mesh->droppedSmoothGroups = 1;
        }
    }
    if (FtkErrorPending()) return;
    if (const auto* box = FtkDataOf<FtkBoxMapData>(FtkChildOf(faceArray, MSH_BOXMAP))) {
        for (int i = 0; i < 6; ++i) FtkCopyToField(mesh->boxMapNames[i], box->names[i]);
        mesh->useBoxMap = 1;
    }
}

// Reads one child of the N_TRI_OBJECT; tags not named here are passed over. An array's count goes
// to 0 when its chunk holds no array, so that later loops have nothing to index. Where a matrix,
// color or mapping chunk is absent, the defaults from FtkInitMesh stay.
void ReadMeshChild(FtkChunk* child, FtkMeshRecord* mesh) {
    switch (child->tag) {
        case POINT_ARRAY:
            if (auto* data = FtkDataOf<FtkPointArrayData>(child)) {
                mesh->vertexCount = data->points ? data->count : 0;
                TakeArray(&mesh->vertices, &data->points);
            }
            return;
        case POINT_FLAG_ARRAY:
            if (auto* data = FtkDataOf<FtkPointFlagArrayData>(child)) {
                mesh->vertexFlagCount = data->flags ? data->count : 0;
                TakeArray(&mesh->vertexFlags, &data->flags);
            }
            return;
        case FACE_ARRAY:
            ReadFaceArray(child, mesh);
            return;
        case TEX_VERTS:
            if (auto* data = FtkDataOf<FtkTexVertsData>(child)) {
                mesh->texVertexCount = data->texVerts ? data->count : 0;
                TakeArray(&mesh->texVertices, &data->texVerts);
            }
            return;
        case MESH_MATRIX:
            if (const auto* data = FtkDataOf<FtkMeshMatrixData>(child)) {
                std::copy(std::begin(data->matrix), std::end(data->matrix), mesh->matrix);
            }
            return;
        case MESH_COLOR:
            if (const auto* data = FtkDataOf<FtkByteData>(child)) mesh->meshColor = data->value;
            return;
        case MESH_TEXTURE_INFO:
            if (const auto* data = FtkDataOf<FtkMeshTextureInfoData>(child)) {
                mesh->useMapInfo = 1;
                mesh->mapType = static_cast<std::int16_t>(data->mapType);
                std::copy(std::begin(data->values), std::end(data->values), mesh->mapValues);
                std::copy(std::begin(data->matrix), std::end(data->matrix), mesh->mapMatrix);
                std::copy(std::begin(data->sizes), std::end(data->sizes), mesh->mapSizes);
            }
            return;
        case PROC_NAME:
            if (const auto* data = FtkDataOf<FtkTextData>(child)) {
                FtkCopyToField(mesh->procName, data->text);
            }
            return;
        case PROC_DATA:
            if (auto* data = FtkDataOf<FtkBlockData>(child)) {
                mesh->procDataSize = data->data ? data->size : 0;
                FtkFree(mesh->procData);
                mesh->procData = data->data;
                data->data = nullptr;
            }
            return;
        default:
            return;
    }
}

void ReadObjectFlags(FtkChunk* namedObject, FtkMeshRecord* mesh) {
    // No value is read from these chunks: being a direct child of the named object, beside the
    // N_TRI_OBJECT, is what sets the flag.
    auto has = [namedObject](std::int32_t tag) -> std::uint8_t {
        return FtkChildOf(namedObject, tag) ? 1 : 0;
    };
    mesh->hidden = has(OBJ_HIDDEN);
    mesh->visLofter = has(OBJ_VIS_LOFTER);
    mesh->doesntCast = has(OBJ_DOESNT_CAST);
    mesh->matte = has(OBJ_MATTE);
    mesh->fast = has(OBJ_FAST);
    mesh->frozen = has(OBJ_FROZEN);
    mesh->dontRcvShadow = has(OBJ_DONT_RCVSHADOW);
    mesh->procedural = has(OBJ_PROCEDURAL);
}

// Leaves out what a file gives that does not hold together: texture vertices and vertex flags
// fewer than the vertices, faces naming a vertex that does not exist (their smoothing masks go
// with them), and material-group face indexes naming a face that does not exist or was left out.
// What is left stays in the file's order, and every index refers to what is kept.
void CheckMesh(FtkMeshRecord* mesh) {
    // Eight vertices with six texture vertices lose the six; with ten, all ten stay. Having none
    // at all does not count as dropped.
    if (mesh->texVertexCount > 0 && mesh->texVertexCount < mesh->vertexCount) {
        FtkFreeMeshArrays(mesh, kFtkMeshTexVertices);
        mesh->texVertexCount = 0;
        mesh->droppedTexVertices = 1;
    }
    if (mesh->vertexFlagCount > 0 && mesh->vertexFlagCount < mesh->vertexCount) {
        FtkFreeMeshArrays(mesh, kFtkMeshVertexFlags);
        mesh->vertexFlagCount = 0;
    }
    // Maps each old face index to its new one, -1 for a face left out. With four faces of which
    // face 1 is bad it becomes 0, -1, 1, 2, and a material list of 0, 1, 3 turns into 0, 2 with
    // one index dropped. The entries are wider than the indexes so that -1 cannot be mistaken for
    // a face.
    std::vector<std::int32_t> kept(mesh->faceCount, -1);
    std::uint16_t count = 0;
    for (std::uint16_t i = 0; i < mesh->faceCount; ++i) {
        const FtkFace& face = mesh->faces[i];
        if (face.a >= mesh->vertexCount || face.b >= mesh->vertexCount ||
            face.c >= mesh->vertexCount) {
            ++mesh->droppedFaces;
            continue;
        }
        // Packing in place works because count never runs ahead of i, so a face is read before its
        // slot is written over.
        mesh->faces[count] = face;
        if (mesh->smoothGroups) mesh->smoothGroups[count] = mesh->smoothGroups[i];
        kept[i] = count++;
    }
    mesh->faceCount = count;
    if (count == 0) FtkFreeMeshArrays(mesh, kFtkMeshFaces | kFtkMeshSmoothGroups);
    for (std::uint16_t g = 0; g < mesh->materialFaceCount; ++g) {
        FtkMaterialFaces& list = mesh->materialFaces[g];
        std::uint16_t listCount = 0;
        for (std::uint16_t i = 0; i < list.faceCount; ++i) {
            const std::uint16_t face = list.faces[i];
            // kept has the length from before the packing, which is what the file's indexes refer
            // to; mesh->faceCount is already the new number. The range test comes first because it
            // guards the lookup.
            if (face >= kept.size() || kept[face] < 0) {
                ++mesh->droppedMaterialFaces;
                continue;
            }
            list.faces[listCount++] = static_cast<std::uint16_t>(kept[face]);
        }
        list.faceCount = listCount;
    }
}

}  // namespace

std::uint16_t FtkCountMaterialGroups(FtkChunk* chunk) {
    // Counted in 32 bits and capped, so that 65536 groups give 65535 and do not wrap to 0.
    std::uint32_t count = 0;
    for (FtkChunk* group = FtkFindIn(chunk, MSH_MAT_GROUP); group;
         group = FtkFindNextChunk(group->next, MSH_MAT_GROUP, nullptr)) {
        ++count;
    }
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 0xFFFF));
}

std::uint32_t FtkGetMeshCount(FtkDatabase* database) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return 0;
    }
    FtkUpdateNamedObjectList(database);
    if (FtkErrorPending() || !database->namedObjects) return 0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < database->namedObjects->count; ++i) {
        if (HoldsMesh(database->namedObjects->entries[i].chunk)) ++count;
    }
    return count;
}

void FtkGetMeshByIndex(FtkDatabase* database, std::uint32_t index, FtkMeshRecord** mesh) {
    if (!database || !mesh) return FtkPushError(ERR_INVALID_ARG);
    if (!FtkCheckDatabaseKind(database, true, true, false)) return;
    FtkUpdateNamedObjectList(database);
    if (FtkErrorPending() || !database->namedObjects) return;
    // index counts meshes, not named objects: in a list of camera, mesh, light, mesh, index 1 is
    // the fourth entry.
    std::uint32_t seen = 0;
    for (std::uint32_t i = 0; i < database->namedObjects->count; ++i) {
        FtkChunk* chunk = database->namedObjects->entries[i].chunk;
        if (!HoldsMesh(chunk)) continue;
        if (seen++ == index) return FtkReadMesh(chunk, mesh);
    }
}

void FtkReadMesh(FtkChunk* namedObject, FtkMeshRecord** mesh) {
    if (!namedObject || !mesh) return FtkPushError(ERR_INVALID_ARG);
    if (!HoldsMesh(namedObject)) return FtkPushError(ERR_WRONG_OBJECT);
    // A record read before gives its arrays back rather than losing them.
    if (*mesh) FtkFreeMeshArrays(*mesh, kFtkMeshAllArrays);
    FtkInitMesh(mesh, 0, 0, 0);
    if (FtkErrorPending()) return;
    FtkMeshRecord* record = *mesh;
    // ReadMeshChild strips arrays from the chunks it reads, so it works on a copy and the database
    // keeps its own data.
    FtkChunk* copy = nullptr;
    FtkCopyChunk(namedObject, &copy);
    if (!FtkErrorPending()) {
        if (const auto* name = FtkDataOf<FtkTextData>(copy))
            FtkCopyToField(record->name, name->text);
        // The N_TRI_OBJECT is there to follow: HoldsMesh found it in the chunk this is a copy of.
        for (FtkChunk* child = FtkChildOf(copy, N_TRI_OBJECT)->children;
             child && !FtkErrorPending(); child = child->next) {
            ReadMeshChild(child, record);
        }
        ReadObjectFlags(copy, record);
    }
    FtkReleaseChunk(&copy);
    // Skipped after an error, when some children may not have been read and the arrays cannot be
    // compared.
    if (!FtkErrorPending()) CheckMesh(record);
}
