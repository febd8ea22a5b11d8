// Writing a mesh record into a database as a named object.
#include <algorithm>
#include <cstring>
#include <string>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_entity_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_keyframer.h"
#include "formats/3dsftk/ftk_mesh.h"

using namespace FtkTag;

namespace {

// Turns a flat mesh record into a chunk tree. FtkPutMesh finds or adds the named object, gives it
// its name, then fills an N_TRI_OBJECT with geometry, faces and the procedural block and hangs the
// object flags beside it. The helpers copy arrays and text into the chunk records, so the mesh
// keeps its own arrays. A helper that fails answers false or null, which stops the steps after it,
// and the caller of FtkPutMesh learns of it from the error stack.
constexpr const char* kModule = "3dsmobj";
// Pushed when a chunk or record cannot be made while a mesh is put.
constexpr int kPutFailed = 21;

// Inserts a chunk of the tag, with a new record when withData is set; on failure pushes the put's
// own code and answers null.
FtkChunk* Add(FtkChunk* parent, std::int32_t tag, bool withData) {
    FtkChunk* chunk = FtkAddChunk(tag, parent);
    if (chunk && withData) FtkInitChunkData(chunk);
    // An error already pending counts as failure too, even when the chunk was made. The chunk is
    // not taken out of its parent again.
    if (FtkErrorPending() || !chunk) {
        FtkPushError(kPutFailed);
        return nullptr;
    }
    return chunk;
}

// The cast is unchecked: T has to be the record type that FtkInitChunkData makes for this tag.
template <typename T>
T* AddData(FtkChunk* parent, std::int32_t tag) {
    FtkChunk* chunk = Add(parent, tag, true);
    return chunk ? static_cast<T*>(chunk->data) : nullptr;
}

// Copies count items into a record's array; false (ERR_NO_MEM pushed) when it cannot be had.
template <typename T>
bool CopyInto(T** target, const T* source, std::size_t count) {
    *target = FtkCopyArray(kModule, __LINE__, source, count);
    return count == 0 || *target != nullptr;
}

// A copy of a fixed field's text, at most size - 1 characters.
char* CopyField(const char* field, std::size_t size) {
    // The length is bounded before the string is built, so a field filled to its end without a
    // terminator is not read past: a 17-byte box map name gives at most 16 characters.
    return FtkCopyText(std::string(field, strnlen(field, size - 1)).c_str());
}

bool PutFaceChildren(FtkChunk* faceArray, const FtkMeshRecord* mesh) {
    // The loop goes by materialFaceCount, so the array must already hold that many lists, as it
    // does after FtkSizeMeshArrays.
    for (std::uint16_t i = 0; i < mesh->materialFaceCount && mesh->materialFaces; ++i) {
        const FtkMaterialFaces& list = mesh->materialFaces[i];
        auto* group = AddData<FtkMaterialGroupData>(faceArray, MSH_MAT_GROUP);
        if (!group) return false;
        group->name = CopyField(list.name, sizeof list.name);
        // A list without faces is still written, as a group with its name and a count of 0.
        group->count = list.faces ? list.faceCount : 0;
        if (!group->name || !CopyInto(&group->faces, list.faces, group->count)) return false;
    }
    if (mesh->smoothGroups) {
        auto* smooth = AddData<FtkSmoothGroupData>(faceArray, SMOOTH_GROUP);
        if (!smooth) return false;
        // The record has no count of masks: smoothGroups has to hold one for each face.
        smooth->count = mesh->faceCount;
        if (!CopyInto(&smooth->groups, mesh->smoothGroups, mesh->faceCount)) return false;
    }
    if (mesh->useBoxMap) {
        auto* box = AddData<FtkBoxMapData>(faceArray, MSH_BOXMAP);
        if (!box) return false;
        for (int i = 0; i < 6; ++i) {
            box->names[i] = CopyField(mesh->boxMapNames[i], sizeof mesh->boxMapNames[i]);
            if (!box->names[i]) return false;
        }
    }
    return true;
}

bool PutGeometry(FtkChunk* triObject, const FtkMeshRecord* mesh) {
    if (mesh->vertexCount > 0 && mesh->vertices) {
        auto* points = AddData<FtkPointArrayData>(triObject, POINT_ARRAY);
        if (!points) return false;
        points->count = mesh->vertexCount;
        if (!CopyInto(&points->points, mesh->vertices, mesh->vertexCount)) return false;
    }
    if (mesh->texVertexCount > 0 && mesh->texVertices) {
        auto* texVerts = AddData<FtkTexVertsData>(triObject, TEX_VERTS);
        if (!texVerts) return false;
        texVerts->count = mesh->texVertexCount;
        if (!CopyInto(&texVerts->texVerts, mesh->texVertices, mesh->texVertexCount)) return false;
    }
    if (mesh->useMapInfo) {
        auto* info = AddData<FtkMeshTextureInfoData>(triObject, MESH_TEXTURE_INFO);
        if (!info) return false;
        // The chunk holds the type unsigned and ReadMeshChild casts it back, so -1 goes out as
        // 65535 and returns as -1.
        info->mapType = static_cast<std::uint16_t>(mesh->mapType);
        std::copy(std::begin(mesh->mapValues), std::end(mesh->mapValues), info->values);
        std::copy(std::begin(mesh->mapMatrix), std::end(mesh->mapMatrix), info->matrix);
        std::copy(std::begin(mesh->mapSizes), std::end(mesh->mapSizes), info->sizes);
    }
    if (mesh->vertexFlagCount > 0 && mesh->vertexFlags) {
        auto* flags = AddData<FtkPointFlagArrayData>(triObject, POINT_FLAG_ARRAY);
        if (!flags) return false;
        flags->count = mesh->vertexFlagCount;
        if (!CopyInto(&flags->flags, mesh->vertexFlags, mesh->vertexFlagCount)) return false;
    }
    // The matrix and the color have no flag in the record that could leave them out, so they are
    // written even for a mesh without vertices.
    auto* matrix = AddData<FtkMeshMatrixData>(triObject, MESH_MATRIX);
    if (!matrix) return false;
    std::copy(std::begin(mesh->matrix), std::end(mesh->matrix), matrix->matrix);
    auto* color = AddData<FtkByteData>(triObject, MESH_COLOR);
    if (!color) return false;
    color->value = mesh->meshColor;
    return true;
}

bool PutTriObject(FtkChunk* triObject, const FtkMeshRecord* mesh) {
    if (!PutGeometry(triObject, mesh)) return false;
    // Material groups, smoothing and box mapping are children of FACE_ARRAY, so a mesh without
    // faces is written without them, whatever the record holds.
    if (mesh->faceCount > 0 && mesh->faces) {
        FtkChunk* faceArray = Add(triObject, FACE_ARRAY, true);
        if (!faceArray) return false;
        auto* faces = static_cast<FtkFaceArrayData*>(faceArray->data);
        faces->count = mesh->faceCount;
        if (!CopyInto(&faces->faces, mesh->faces, mesh->faceCount)) return false;
        if (!PutFaceChildren(faceArray, mesh)) return false;
    }
    if (mesh->procData) {
        auto* name = AddData<FtkTextData>(triObject, PROC_NAME);
        if (!name || !(name->text = CopyField(mesh->procName, sizeof mesh->procName))) return false;
        auto* block = AddData<FtkBlockData>(triObject, PROC_DATA);
        if (!block) return false;
        // A negative size gives an empty block; cast directly, it would become a huge std::size_t.
        const std::size_t size =
            mesh->procDataSize > 0 ? static_cast<std::size_t>(mesh->procDataSize) : 0;
        if (!CopyInto(reinterpret_cast<unsigned char**>(&block->data),
                      static_cast<const unsigned char*>(mesh->procData), size)) {
            return false;
        }
        block->size = static_cast<std::int32_t>(size);
    }
    return true;
}

bool PutObjectFlags(FtkChunk* namedObject, const FtkMeshRecord* mesh) {
    const std::pair<std::int32_t, std::uint8_t> flags[] = {
        {OBJ_HIDDEN, mesh->hidden}, {OBJ_VIS_LOFTER, mesh->visLofter},
        {OBJ_MATTE, mesh->matte},   {OBJ_DOESNT_CAST, mesh->doesntCast},
        {OBJ_FAST, mesh->fast},     {OBJ_DONT_RCVSHADOW, mesh->dontRcvShadow},
        {OBJ_FROZEN, mesh->frozen},
    };
    for (const auto& [tag, set] : flags) {
        // The presence of the chunk is the value, so a flag of 0 writes nothing. On a replaced
        // object this also clears an old flag, because FtkPutMesh has emptied the chunk before.
        if (set && !Add(namedObject, tag, false)) return false;
    }
    if (mesh->procedural == 1 && mesh->procData && !Add(namedObject, OBJ_PROCEDURAL, false)) {
        return false;
    }
    return true;
}

}  // namespace

void FtkPutMesh(FtkDatabase* database, const FtkMeshRecord* mesh) {
    if (!database || !mesh) return FtkPushError(ERR_INVALID_ARG);
    if (!FtkCheckDatabaseKind(database, true, true, false)) return;
    FtkChunk* mdata = FtkMeshDataOf(database);
    if (!mdata) return;
    const std::string name = FtkFieldText(mesh->name);
    FtkChunk* namedObject = nullptr;
    FtkFindNamedObject(database, name.c_str(), &namedObject);
    if (FtkErrorPending()) return;
    FtkChunk* xdata = nullptr;
    const bool replaced = namedObject != nullptr;
    if (namedObject) {
        // The copy has to come before FtkEmptyChunk, which would take the section away with the
        // rest. The mesh record has no field for this data, so without the copy, replacing a mesh
        // would lose it.
        if (FtkChunk* section = FtkFindIn(namedObject, XDATA_SECTION))
            FtkCopyChunk(section, &xdata);
        FtkEmptyChunk(namedObject);
    } else {
        namedObject = Add(mdata, NAMED_OBJECT, false);
    }
    if (!namedObject || FtkErrorPending()) return FtkReleaseChunk(&xdata);
    auto* text = static_cast<FtkTextData*>(FtkInitChunkData(namedObject));
    if (text) text->text = FtkCopyText(name.c_str());
    // A replaced object keeps its place and name in the list; a new one joins it.
    if (!replaced) FtkNoteNamedObjectAdded(database, namedObject);
    // Without its text record the object has no name to be listed under, so the list is marked
    // dirty.
    if (!text) FtkMarkNamedObjectsDirty(database);
    if (FtkErrorPending() || !text) {
        FtkReleaseChunk(&xdata);
        return FtkPushError(kPutFailed);
    }
    FtkChunk* triObject = Add(namedObject, N_TRI_OBJECT, false);
    const bool put =
        triObject && PutTriObject(triObject, mesh) && PutObjectFlags(namedObject, mesh);
    if (put && xdata) {
        // The tree owns the section from here, and the null keeps the release below from freeing
        // it. After a failed put the copy is released instead.
        FtkInsertChildChunk(triObject, xdata);
        xdata = nullptr;
    }
    FtkReleaseChunk(&xdata);
}
