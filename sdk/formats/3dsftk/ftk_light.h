#pragma once
// Lights of 3DS files: a NAMED_OBJECT holding an N_DIRECT_LIGHT, as a flat record, and back. A
// light whose N_DIRECT_LIGHT holds a DL_SPOTLIGHT is a spot light; its record has a spot part.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk.h"
#include "formats/3dsftk/ftk_chunk_data.h"

struct FtkDatabase;

// The spot part of a light record, owned by it.
struct FtkSpotRecord {
    FtkPoint target;
    float hotspot;
    float falloff;
    float roll;
    float aspect;
    std::uint8_t shadowed;
    std::int32_t rayShadows;
    std::uint8_t localShadow;  // the shadow values below are the light's own
    float shadowBias;
    float shadowFilter;
    std::int16_t shadowMapSize;
    float rayBias;
    std::int32_t rectangular;
    std::uint8_t showCone;
    std::uint8_t overshoot;
    std::uint8_t projector;
    char* projectorName;  // owned, or null
};

struct FtkLightRecord {
    char name[kFtkNameSize];
    FtkPoint position;
    FtkColorF color;
    float multiplier;
    std::uint8_t off;
    std::uint8_t attenuationOn;
    float innerRange;
    float outerRange;
    FtkList* exclude;     // owned: names of the objects the light leaves out
    FtkSpotRecord* spot;  // owned; null for an omni light
};

// Allocates the record when the pointer is null and sets the omni defaults with a new empty
// exclusion list; a spot part it has is kept.
void FtkInitOmnilight(FtkLightRecord** light);
// FtkInitOmnilight, then a new spot part with the spot defaults.
void FtkInitSpotlight(FtkLightRecord** light);
void FtkReleaseLight(FtkLightRecord** light);
std::uint32_t FtkGetOmnilightCount(FtkDatabase* database);
// The spot lights FtkGetSpotlightByIndex walks.
std::uint32_t FtkGetSpotlightCount(FtkDatabase* database);
void FtkGetOmnilightByIndex(FtkDatabase* database, std::uint32_t index, FtkLightRecord** light);
void FtkGetSpotlightByIndex(FtkDatabase* database, std::uint32_t index, FtkLightRecord** light);
// Fills an omni or spot record from a named object with a direct N_DIRECT_LIGHT.
void FtkReadLight(FtkChunk* namedObject, FtkLightRecord** light);
void FtkPutOmnilight(FtkDatabase* database, const FtkLightRecord* light);
void FtkPutSpotlight(FtkDatabase* database, const FtkLightRecord* light);
// Writes the light into a mesh or project database, replacing an object of its name; a spot part
// makes it a spot light.
void FtkPutLight(FtkDatabase* database, const FtkLightRecord* light);
// Inserts a new child of the tag whose record is the 4 bytes of value.
void FtkAddValueChunk(FtkChunk* parent, std::int32_t tag, const void* value);
