#pragma once
// Which data record each chunk tag has, and how much own data comes before its children.
#include <cstddef>
#include <cstdint>

#include "formats/3dsftk/ftk_chunk_data.h"

// The longest name a file may give an object, a node, a material or a map when it is read: what
// the records have room for.
constexpr int kFtkLongestName = kFtkNameSize - 1;

enum class FtkLayout {
    None,  // no data record: the chunk's content is its children
    Raw,   // a tag without a layout: a block of the chunk's size - 6 bytes
    Block,
    Int32,
    Int16,
    Word,
    Float,
    Byte,
    ColorF,
    Color24,
    Text,
    PointArray,
    PointFlagArray,
    FaceArray,
    MaterialGroup,
    TexVerts,
    SmoothGroup,
    BoxMap,
    MeshMatrix,
    MeshTextureInfo,
    Point,
    BoundBox,
    Fog,
    LayerFog,
    View,
    ViewUser,
    Spotlight,
    LocalShadow2,
    Camera,
    CamRanges,
    ViewportLayout,
    ViewportData,
    ViewportSize,
    AutoCubic,
    KfHeader,
    KfSegment,
    NodeHeader,
    Track,
    ParentName,  // held in memory only: never read from a file nor written to one
};

struct FtkTagLayout {
    FtkLayout layout;
    // The most characters a text of the record may have; 0 when the chunk's size is the bound.
    int textBound;
};

FtkTagLayout FtkLayoutOf(std::int32_t tag);
// Bytes of the layout's record in memory.
std::size_t FtkLayoutRecordSize(FtkLayout layout);

struct FtkChunk;

// Frees what a record of the layout owns, not the record.
void FtkReleaseOwnedData(FtkLayout layout, void* data);
// Whether a chunk of the layout has a record: not for containers, and for a tag without a layout
// only when the chunk holds a byte.
bool FtkChunkHasRecord(const FtkChunk* chunk, FtkLayout layout);
