#pragma once
// Scene-wide values a 3DS mesh file keeps under MDATA: master scale, shadow values, the ambient
// light colour and the object constants.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk_data.h"

struct FtkDatabase;

struct FtkMeshSettingsRecord {
    float masterScale;           // MASTER_SCALE, default 1
    std::uint32_t spareValue;    // not read nor written
    float shadowBias;            // LO_SHADOW_BIAS, default 1
    float rayBias;               // RAY_BIAS, default 1
    std::int16_t shadowMapSize;  // SHADOW_MAP_SIZE, default 512
    float shadowFilter;          // SHADOW_FILTER, default 3
    FtkColorF ambientColor;      // AMBIENT_LIGHT's colour, default 0.39216 in each channel
    FtkPoint objectConstants;    // O_CONSTS, default 0, 0, 0
};

void FtkInitMeshSettings(FtkMeshSettingsRecord** settings);
void FtkReleaseMeshSettings(FtkMeshSettingsRecord** settings);
// Fills the record from the database; a database without MDATA leaves it untouched.
void FtkGetMeshSettings(FtkDatabase* database, FtkMeshSettingsRecord** settings);
void FtkPutMeshSettings(FtkDatabase* database, const FtkMeshSettingsRecord* settings);
