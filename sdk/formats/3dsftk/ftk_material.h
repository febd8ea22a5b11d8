#pragma once
// Materials of 3DS files: a MAT_ENTRY chunk as a flat record with sixteen texture maps, and back.
// Entries live under MDATA in mesh and project databases and under the root of a material
// library.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk_data.h"

struct FtkDatabase;

struct FtkTextureMapRecord {
    // The map's file name; empty when the map is not used. Room for the longest name read.
    char name[kFtkNameSize];
    float percent;            // 0 to 1
    std::int32_t tiling;      // 1, 2 or 3, from bits 0x1 and 0x10 of the tiling word
    std::uint8_t tilingBit8;  // bit 0x100
    std::int32_t tilingBit5;  // bit 0x20
    float blur;
    std::uint8_t tilingBit1;  // bit 0x2
    std::uint8_t tilingBit3;  // bit 0x8
    float uScale, vScale;
    float uOffset, vOffset;
    float angle;
    // 0 to 4 from bits 0x40, 0x80 and 0x200: 2 and 3 use col1 and col2, 4 rCol, gCol and bCol.
    std::int32_t tint;
    FtkColorF col1, col2;
    FtkColorF rCol, gCol, bCol;
    // The map's procedural block, owned, held as opaque bytes.
    std::uint32_t sxpSize;
    void* sxpData;
};

struct FtkMaterialRecord {
    char name[kFtkNameSize];
    FtkColorF ambient, diffuse, specular;
    // Percentages, 0 to 1; a negative xpFall stands for a falloff marked inside (MAT_XPFALLIN).
    float shininess, shin2Pct, refBlur, transparency, xpFall, selfIlPct;
    float wireSize;
    std::int32_t shading;
    std::uint8_t useRefBlur, useXpFall, twoSide, selfIllum, additive, wire, wireAbs, faceMap,
        phongSoft;
    FtkTextureMapRecord texMap, texMask, tex2Map, tex2Mask, opacMap, opacMask, bumpMap, bumpMask,
        specMap, specMask, shinMap, shinMask, selfIMap, selfIMask, reflMap;
    std::uint8_t useAutoCubic;
    std::uint8_t autoCubicBit3;
    std::uint8_t autoCubicBit4;
    std::int32_t autoCubicParam1;
    std::int32_t autoCubicParam2;
    FtkTextureMapRecord reflMask;
};

void FtkInitMaterial(FtkMaterialRecord** material);
void FtkInitTextureMap(FtkTextureMapRecord* map);
// Frees the procedural blocks and the record; nulls the pointer.
void FtkReleaseMaterial(FtkMaterialRecord** material);
std::uint32_t FtkGetMaterialCount(FtkDatabase* database);
// Fills the record from the index-th material; an index past the end leaves it untouched.
void FtkGetMaterialByIndex(FtkDatabase* database, std::uint32_t index,
                           FtkMaterialRecord** material);
// Writes the record as the material entry of its name, replacing one of that name in place.
void FtkPutMaterial(FtkDatabase* database, const FtkMaterialRecord* material);
void FtkReadMaterial(FtkChunk* entry, FtkMaterialRecord** material);
void FtkReadTextureMap(FtkChunk* mapChunk, FtkTextureMapRecord* map);
void FtkWriteTextureMap(FtkChunk* mapChunk, const FtkTextureMapRecord* map);
// The first INT_PERCENTAGE in the chunk divided by 100, else the first FLOAT_PERCENTAGE, else 0.
float FtkReadPercentage(FtkChunk* chunk);
