#pragma once
// The data records of 3DS chunks, one layout per tag, and the operations that make, read, write,
// copy and free them. A record holds the chunk's own data (not its children) with the disk's
// fields in the disk's order, texts as owned texts and arrays as a count and an owned array.
//
// Chunks are untrusted input: a record is read from the chunk's own bytes only, a count that
// would reach past the chunk's end is refused (ERR_INVALID_CHUNK), and a record that cannot be
// read whole is not kept: the chunk's data stays null and the error is pending.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk.h"
#include "formats/3dsftk/ftk_primitives.h"

// Room in a record for the longest name a file may give an object, a node, a material or a map
// (64 characters) and its zero. The format's own tools keep to 10 characters for objects and 16
// for materials, other writers do not: a name is kept whole, since objects, nodes and parents are
// matched by it.
constexpr int kFtkNameSize = 65;

// M3D_VERSION, MESH_VERSION, SHADOW_RANGE, KFCURTIME.
struct FtkIntData {
    std::int32_t value;
};
// INT_PERCENTAGE, SHADOW_MAP_SIZE, SHADOW_SAMPLES, MAT_SHADING, MAT_BUMP_PERCENT, NODE_ID.
struct FtkShortData {
    std::int16_t value;
};
// MAT_MAP_TILING.
struct FtkWordData {
    std::uint16_t value;
};
// FLOAT_PERCENTAGE, MASTER_SCALE, V_GRADIENT, the shadow and light values, the map values.
struct FtkFloatData {
    float value;
};
// MESH_COLOR.
struct FtkByteData {
    std::uint8_t value;
};
// COLOR_F, LIN_COLOR_F: 0 to 1.
struct FtkColorF {
    float red, green, blue;
};
// COLOR_24, LIN_COLOR_24, the MAT_MAP_ colours: 0 to 255.
struct FtkColor24 {
    std::uint8_t red, green, blue;
};
// The text tags (names and file names), XDATA texts and PARENT_NAME.
struct FtkTextData {
    char* text;
};
// Byte blocks: PROC_DATA, the MAT_SXP_ chunks and every tag without a layout of its own.
struct FtkBlockData {
    std::int32_t size;
    void* data;
};

struct FtkPointArrayData {
    std::uint16_t count;
    FtkPoint* points;
};
struct FtkPointFlagArrayData {
    std::uint16_t count;
    std::uint16_t* flags;
};
struct FtkFaceArrayData {
    std::uint16_t count;
    FtkFace* faces;
};
// MSH_MAT_GROUP: a material's name and the indexes of its faces.
struct FtkMaterialGroupData {
    char* name;
    std::uint16_t count;
    std::uint16_t* faces;
};
struct FtkTexVertsData {
    std::uint16_t count;
    FtkTexVert* texVerts;
};
// One mask per face; the count on disk is the chunk's size.
struct FtkSmoothGroupData {
    std::uint16_t count;
    std::uint32_t* groups;
};
struct FtkBoxMapData {
    char* names[6];
};
// MESH_MATRIX: the X, Y and Z axes and the origin.
struct FtkMeshMatrixData {
    float matrix[12];
};
// MESH_TEXTURE_INFO: the map type, two floats, a point and a float, a matrix and three sizes.
struct FtkMeshTextureInfoData {
    std::uint16_t mapType;
    float values[6];
    float matrix[12];
    float sizes[3];
};
// PIVOT, O_CONSTS and N_DIRECT_LIGHT hold an FtkPoint as their record.
struct FtkBoundBoxData {
    FtkPoint min;
    FtkPoint max;
};
// FOG and DISTANCE_CUE.
struct FtkFogData {
    float values[4];
};
struct FtkLayerFogData {
    float values[3];
    std::uint32_t flags;
};
// VIEW_TOP to VIEW_BACK: the disk holds the float first.
struct FtkViewData {
    FtkPoint target;
    float width;
};
// VIEW_USER: the disk holds the four floats first.
struct FtkViewUserData {
    FtkPoint target;
    float values[4];
};
struct FtkSpotlightData {
    FtkPoint target;
    float hotspot;
    float falloff;
};
struct FtkLocalShadow2Data {
    float bias;
    float filter;
    std::int16_t mapSize;
};
// N_CAMERA; the lens is a focal length.
struct FtkCameraData {
    FtkPoint position;
    FtkPoint target;
    float roll;
    float lens;
};
struct FtkCamRangesData {
    float nearRange;
    float farRange;
};
struct FtkViewportLayoutData {
    std::int16_t values[7];
};
// VIEWPORT_DATA, VIEWPORT_DATA_3; the name sits in a field of 11 bytes on disk.
struct FtkViewportData {
    std::int16_t values[7];
    float zoom;
    FtkPoint center;
    float horizontalAngle;
    float verticalAngle;
    char* cameraName;
};
struct FtkViewportSizeData {
    std::uint16_t values[4];
};
struct FtkAutoCubicData {
    std::int8_t shadeLevel;
    std::int8_t antiAlias;
    std::int16_t flags;
    std::uint32_t mapSize;
    std::uint32_t frameInterval;
};
struct FtkKfHeaderData {
    std::int16_t revision;
    char* fileName;
    std::int32_t animationLength;
};
struct FtkKfSegmentData {
    std::int32_t first;
    std::int32_t last;
};
struct FtkNodeHeaderData {
    char* name;
    std::uint16_t flags1;
    std::uint16_t flags2;
    std::int16_t parentIndex;
};
// A track: its header, header.keyCount keys and as many values (none for HIDE_TRACK_TAG). The
// values are FtkPoint (position, scale), FtkRotationValue, floats (field of view, roll, hotspot,
// falloff), FtkColorF or FtkMorphValue, by the tag.
struct FtkTrackData {
    FtkTrackHeader header;
    FtkKeyHeader* keys;
    void* values;
};
// The value of a rotation key: an angle about an axis.
struct FtkRotationValue {
    float angle, x, y, z;
};
// The value of a morph key: the target object's name in a slot of 13 bytes.
struct FtkMorphValue {
    char name[13];
};

// Bytes of one value of a track tag; 0 for HIDE_TRACK_TAG and tags that are not tracks.
std::uint32_t FtkTrackValueSize(std::int32_t tag);
// Whether chunks of the tag can hold children behind their own data.
bool FtkChunkCanHoldChildren(std::int32_t tag);

// A new zero-filled record of the tag's layout stored in the chunk (a record it held is not
// freed); null for a tag without data. A tag without a layout gets a block of size - 6 bytes when
// the chunk's size is 7 or more, and keeps its data otherwise.
void* FtkInitChunkData(FtkChunk* chunk);
// When the source has data and the destination none, gives the destination an equal record with
// copies of every text, array and block.
void FtkCopyChunkData(FtkChunk* source, FtkChunk* destination);
// Frees the record and what it owns; the chunk's data becomes null.
void FtkReleaseChunkData(FtkChunk* chunk);
// Called right behind a chunk's header: moves the current file past the chunk's own data, so that
// what follows up to the chunk's end is read as its children.
void FtkSkipChunkData(FtkChunk* chunk);
