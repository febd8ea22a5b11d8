#pragma once
// Triangle meshes of 3DS files: a NAMED_OBJECT holding an N_TRI_OBJECT, as a flat record with
// plain arrays, and back.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk_data.h"

struct FtkDatabase;

// The faces of one material (one MSH_MAT_GROUP).
struct FtkMaterialFaces {
    char name[kFtkNameSize];
    std::uint16_t faceCount;
    std::uint16_t* faces;  // owned: faceCount face indexes
};

// Bits that choose the arrays of a mesh record.
constexpr std::uint32_t kFtkMeshVertices = 0x01;
constexpr std::uint32_t kFtkMeshTexVertices = 0x02;
constexpr std::uint32_t kFtkMeshFaces = 0x04;
constexpr std::uint32_t kFtkMeshMaterialFaces = 0x08;
constexpr std::uint32_t kFtkMeshSmoothGroups = 0x10;
constexpr std::uint32_t kFtkMeshProcData = 0x20;
constexpr std::uint32_t kFtkMeshVertexFlags = 0x40;
constexpr std::uint32_t kFtkMeshAllArrays = 0x7F;

struct FtkMeshRecord {
    char name[kFtkNameSize];
    // 1 when the object's chunk of the same meaning is there.
    std::uint8_t hidden, visLofter, matte, doesntCast, fast, dontRcvShadow, frozen;
    std::uint16_t vertexCount;
    FtkPoint* vertices;
    std::uint16_t vertexFlagCount;
    std::uint16_t* vertexFlags;
    std::uint16_t texVertexCount;
    FtkTexVert* texVertices;
    std::uint8_t useMapInfo;
    std::int16_t mapType;
    float mapValues[6];
    float mapMatrix[12];
    float mapSizes[3];
    // The local matrix: the object's X, Y and Z axes and its origin.
    float matrix[12];
    std::uint16_t faceCount;
    FtkFace* faces;
    std::uint32_t* smoothGroups;  // faceCount masks, or null
    std::uint8_t useBoxMap;
    char boxMapNames[6][17];
    std::uint8_t meshColor;
    std::uint16_t materialFaceCount;
    FtkMaterialFaces* materialFaces;
    std::uint8_t procedural;
    std::int32_t procDataSize;
    char procName[16];
    void* procData;
    // What loading the mesh had to leave out of a file that did not hold together, so that its
    // reader can warn once per kind: faces naming a vertex that does not exist, material-group
    // face indexes naming a face that does not exist, and arrays shorter than the vertices or
    // faces they belong to (1 when the smoothing groups, 1 when the texture vertices were dropped).
    std::uint32_t droppedFaces;
    std::uint32_t droppedMaterialFaces;
    std::uint8_t droppedSmoothGroups;
    std::uint8_t droppedTexVertices;
    // Number of material face lists the array holds room for; kept by the toolkit.
    std::uint16_t materialFaceCapacity;
};

// Named objects that hold a mesh.
std::uint32_t FtkGetMeshCount(FtkDatabase* database);
// Fills the record from the index-th mesh; an index past the end leaves it untouched.
void FtkGetMeshByIndex(FtkDatabase* database, std::uint32_t index, FtkMeshRecord** mesh);
// Writes the record as the named object of its name, replacing one of that name in place.
void FtkPutMesh(FtkDatabase* database, const FtkMeshRecord* mesh);
// Fills the record from a named object, taking over the arrays of its chunks.
void FtkReadMesh(FtkChunk* namedObject, FtkMeshRecord** mesh);
// MSH_MAT_GROUP chunks: the first found depth-first from the chunk, and its following siblings.
std::uint16_t FtkCountMaterialGroups(FtkChunk* chunk);
// Allocates (when null) and resets the record, then sizes vertices and faces to the counts and
// the optional arrays the bits choose.
void FtkInitMesh(FtkMeshRecord** mesh, std::uint16_t vertexCount, std::uint16_t faceCount,
                 std::uint32_t arrays);
// Makes each chosen array fit its count (freed when the count is 0).
void FtkSizeMeshArrays(FtkMeshRecord* mesh, std::uint32_t arrays);
// Frees each chosen array; counts stay.
void FtkFreeMeshArrays(FtkMeshRecord* mesh, std::uint32_t arrays);
// Gives material face list index a new array of faceCount zero face indexes.
void FtkInitMeshMaterialFaces(FtkMeshRecord* mesh, std::uint16_t index, std::uint16_t faceCount);
void FtkReleaseMesh(FtkMeshRecord** mesh);
