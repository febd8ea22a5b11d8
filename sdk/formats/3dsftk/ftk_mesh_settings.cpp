/*
 * Converts between the scene-wide settings kept under a database's MDATA chunk and one flat
 * record. Reading fills the record with defaults first and then overwrites the fields whose chunks
 * hold data, letting each chunk's data go once it is copied. Writing puts one child chunk per
 * setting and stores the field in its data, with the ambient colour one level deeper under
 * AMBIENT_LIGHT. Failures travel through the toolkit's pending error, not through return values,
 * so callers check it after a call.
 */
#include "formats/3dsftk/ftk_mesh_settings.h"

#include <initializer_list>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_entity_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_keyframer.h"

using namespace FtkTag;

namespace {

constexpr const char* kModule = "3dsmset";
// 24-bit colours of the ambient light are scaled by 1/256.
constexpr float kAmbientByteScale = 1.0f / 256.0f;

// Reads the value of a direct child of MDATA, then lets its data go.
template <typename T, typename Field>
void ReadValue(FtkChunk* mdata, std::int32_t tag, Field* field) {
    FtkChunk* chunk = FtkChildOf(mdata, tag);
    // A missing chunk or one without data leaves the field alone, which is how the defaults set
    // beforehand survive.
    if (const auto* data = FtkDataOf<T>(chunk)) {
        *field = data->value;
        FtkDropChunkData(chunk);
    }
}

// A colour chunk of the float form, else of the byte form; the data is let go after use.
void ReadAmbient(FtkChunk* light, std::int32_t floatTag, std::int32_t byteTag, FtkColorF* color) {
    if (FtkChunk* chunk = FtkFindIn(light, floatTag)) {
        FtkReadColorF(chunk, color);
        FtkDropChunkData(chunk);
    } else if (FtkChunk* bytes = FtkFindIn(light, byteTag)) {
        // A channel of 128 becomes 0.5 and 255 becomes about 0.996, so the byte form never quite
        // reaches 1.
        FtkReadColor24(bytes, color, kAmbientByteScale);
        FtkDropChunkData(bytes);
    }
}

// Puts a child of the tag under MDATA and returns its data for the caller to fill, or null once an
// error is pending. The cast is unchecked, so T must be the data type that belongs to the tag.
template <typename T>
T* PutValue(FtkChunk* mdata, std::int32_t tag) {
    FtkChunk* child = nullptr;
    FtkPutChildChunk(mdata, tag, &child);
    if (FtkErrorPending()) return nullptr;
    return static_cast<T*>(FtkInitChunkData(child));
}

}  // namespace

void FtkInitMeshSettings(FtkMeshSettingsRecord** settings) {
    if (!settings) return FtkPushError(ERR_INVALID_ARG);
    // An existing record is reused and its settings reset; only a null pointer gets a new
    // allocation, which the caller then owns.
    if (!*settings) {
        *settings = FtkNewRecord<FtkMeshSettingsRecord>(kModule, __LINE__);
        if (!*settings) return;
    }
    FtkMeshSettingsRecord* record = *settings;
    // The bits stand for 1.56864 times 2^-2, about 0.39216.
    const float ambient = FtkFloatFromBits(0x3EC8C932);
    record->masterScale = 1.0f;
    record->shadowBias = 1.0f;
    record->rayBias = 1.0f;
    record->shadowMapSize = 512;
    record->shadowFilter = 3.0f;
    record->ambientColor = {ambient, ambient, ambient};
    record->objectConstants = {0.0f, 0.0f, 0.0f};
}

void FtkReleaseMeshSettings(FtkMeshSettingsRecord** settings) {
    if (!settings) return FtkPushError(ERR_INVALID_ARG);
    // The record owns no arrays, so a single free is enough.
    FtkFree(*settings);
    *settings = nullptr;
}

void FtkGetMeshSettings(FtkDatabase* database, FtkMeshSettingsRecord** settings) {
    if (!database || !settings) return FtkPushError(ERR_INVALID_ARG);
    FtkChunk* mdata = FtkFindIn(database->root, MDATA);
    // Leaving before the init means a null record pointer stays null here without an error, so
    // callers must test it.
    if (!mdata) return;
    FtkInitMeshSettings(settings);
    if (FtkErrorPending()) return;
    FtkMeshSettingsRecord* record = *settings;
    ReadValue<FtkFloatData>(mdata, MASTER_SCALE, &record->masterScale);
    ReadValue<FtkFloatData>(mdata, LO_SHADOW_BIAS, &record->shadowBias);
    ReadValue<FtkFloatData>(mdata, RAY_BIAS, &record->rayBias);
    ReadValue<FtkShortData>(mdata, SHADOW_MAP_SIZE, &record->shadowMapSize);
    ReadValue<FtkFloatData>(mdata, SHADOW_FILTER, &record->shadowFilter);
    if (FtkChunk* light = FtkChildOf(mdata, AMBIENT_LIGHT)) {
        ReadAmbient(light, COLOR_F, COLOR_24, &record->ambientColor);
        // The linear colour is read last, so it wins when both kinds are present.
        ReadAmbient(light, LIN_COLOR_F, LIN_COLOR_24, &record->ambientColor);
    }
    FtkChunk* constants = FtkChildOf(mdata, O_CONSTS);
    // The data of O_CONSTS is the point itself, with no value member, so ReadValue does not fit.
    if (const auto* point = FtkDataOf<FtkPoint>(constants)) {
        record->objectConstants = *point;
        FtkDropChunkData(constants);
    }
}

void FtkPutMeshSettings(FtkDatabase* database, const FtkMeshSettingsRecord* settings) {
    if (!database || !settings) return FtkPushError(ERR_INVALID_ARG);
    if (!FtkCheckDatabaseKind(database, true, true, false)) return;
    FtkChunk* mdata = FtkMeshDataOf(database);
    if (!mdata) return;
    // Only the chunk is wanted here: its data stays as FtkInitChunkData makes it, since the record
    // has no version field.
    PutValue<FtkIntData>(mdata, MESH_VERSION);
    if (auto* data = PutValue<FtkFloatData>(mdata, MASTER_SCALE))
        data->value = settings->masterScale;
    if (auto* data = PutValue<FtkFloatData>(mdata, LO_SHADOW_BIAS))
        data->value = settings->shadowBias;
    if (auto* data = PutValue<FtkShortData>(mdata, SHADOW_MAP_SIZE)) {
        data->value = settings->shadowMapSize;
    }
    if (auto* data = PutValue<FtkFloatData>(mdata, SHADOW_FILTER)) {
        data->value = settings->shadowFilter;
    }
    if (auto* data = PutValue<FtkFloatData>(mdata, RAY_BIAS)) data->value = settings->rayBias;
    FtkChunk* light = nullptr;
    FtkPutChildChunk(mdata, AMBIENT_LIGHT, &light);
    if (light) {
        // Both float forms get the same colour, so the reader ends with it whichever one it takes
        // last.
        for (std::int32_t tag : {COLOR_F, LIN_COLOR_F}) {
            if (auto* color = static_cast<FtkColorF*>(FtkNewChildWithData(light, tag, false))) {
                *color = settings->ambientColor;
            }
        }
    }
    if (auto* point = PutValue<FtkPoint>(mdata, O_CONSTS)) *point = settings->objectConstants;
}
