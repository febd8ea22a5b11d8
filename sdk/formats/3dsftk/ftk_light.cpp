/*
 * Reads omni and spot lights from a database's named objects into light records and writes records
 * back as chunks. A record's spot pointer alone tells its kind: null means omni. Counting and
 * look-up by index share NthLight; reading goes through FtkReadLight, which sets the defaults
 * first and lets the chunks it finds overwrite them. FtkPutLight replaces the named object of the
 * same name or adds a new one, carrying over an XDATA_SECTION found in the old object. A record
 * owns its exclude list and its spot part, and FtkReleaseLight frees both.
 */
#include "formats/3dsftk/ftk_light.h"

#include <string>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_entity_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_keyframer.h"

using namespace FtkTag;

namespace {

constexpr const char* kModule = "3dslite";
// Scales a colour byte to the range 0 to 1: 255 gives 1.0 and 51 about 0.2.
constexpr float kByteColor = 1.0f / 255.0f;

// A light's kind by what its named object holds anywhere below it.
enum class LightKind { None, Omni, Spot };

LightKind KindOf(FtkChunk* namedObject) {
    FtkChunk* light = FtkFindIn(namedObject, N_DIRECT_LIGHT);
    if (!light) return LightKind::None;
    return FtkFindIn(light, DL_SPOTLIGHT) ? LightKind::Spot : LightKind::Omni;
}

bool CheckLightDatabase(FtkDatabase* database) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return false;
    }
    return FtkCheckDatabaseKind(database, true, true, false);
}

// The index-th named object of a kind, or null; the count of them through count.
FtkChunk* NthLight(FtkDatabase* database, LightKind kind, std::uint32_t index,
                   std::uint32_t* count) {
    *count = 0;
    if (!CheckLightDatabase(database)) return nullptr;
    FtkUpdateNamedObjectList(database);
    if (FtkErrorPending() || !database->namedObjects) return nullptr;
    for (std::uint32_t i = 0; i < database->namedObjects->count; ++i) {
        FtkChunk* chunk = database->namedObjects->entries[i].chunk;
        // The count rises on each light of the kind, the hit included. With objects omni, spot,
        // omni and index 1 for omni, the third object is returned and count is 2. The count is
        // sure to be the total only when null comes back from a full pass.
        if (KindOf(chunk) == kind && (*count)++ == index) return chunk;
    }
    return nullptr;
}

// The projector name belongs to the spot part and is freed before it. The pointer is nulled so
// that a later init or release finds nothing to free.
void ReleaseSpot(FtkSpotRecord** spot) {
    if (!*spot) return;
    FtkFree((*spot)->projectorName);
    FtkFree(*spot);
    *spot = nullptr;
}

// Chunks such as DL_OFF act by being there: one that is absent leaves the default in the record.
// When both colour chunks occur, the later one wins.
void ReadLightChild(FtkChunk* child, FtkLightRecord* record) {
    switch (child->tag) {
        case COLOR_F:
            FtkReadColorF(child, &record->color);
            return;
        case COLOR_24:
            FtkReadColor24(child, &record->color, kByteColor);
            return;
        case DL_OFF:
            record->off = 1;
            return;
        case DL_ATTENUATE:
            record->attenuationOn = 1;
            return;
        case DL_EXCLUDE:
            if (const auto* data = FtkDataOf<FtkTextData>(child)) {
                // A chunk without text still adds an empty entry, so the list keeps one entry per
                // DL_EXCLUDE read.
                FtkAddToList(&record->exclude, data->text ? data->text : "");
            }
            return;
        default:
            break;
    }
    const auto* value = FtkDataOf<FtkFloatData>(child);
    if (!value) return;
    if (child->tag == DL_INNER_RANGE) record->innerRange = value->value;
    if (child->tag == DL_OUTER_RANGE) record->outerRange = value->value;
    if (child->tag == DL_MULTIPLIER) record->multiplier = value->value;
}

void ReadSpotChild(FtkChunk* child, FtkSpotRecord* spot) {
    switch (child->tag) {
        case DL_RAYSHAD:
            spot->rayShadows = 1;
            return;
        case DL_SHADOWED:
        // Either tag sets shadowed; localShadow waits for DL_LOCAL_SHADOW2, which brings the bias,
        // filter and map size.
        case DL_LOCAL_SHADOW:
            spot->shadowed = 1;
            return;
        case DL_SEE_CONE:
            spot->showCone = 1;
            return;
        case DL_SPOT_RECTANGULAR:
            spot->rectangular = 1;
            return;
        case DL_SPOT_OVERSHOOT:
            spot->overshoot = 1;
            return;
        case DL_LOCAL_SHADOW2:
            if (const auto* data = FtkDataOf<FtkLocalShadow2Data>(child)) {
                spot->shadowBias = data->bias;
                spot->shadowFilter = data->filter;
                spot->shadowMapSize = data->mapSize;
                spot->localShadow = 1;
            }
            return;
        case DL_SPOT_PROJECTOR:
            if (auto* data = FtkDataOf<FtkTextData>(child)) {
                // The text moves from the chunk to the record without being copied. Clearing
                // data->text keeps the chunk's release from freeing it again, and freeing the old
                // name first covers a second DL_SPOT_PROJECTOR. The chunk may be changed because
                // FtkReadLight works on its own copy of the tree.
                FtkFree(spot->projectorName);
                spot->projectorName = data->text;
                data->text = nullptr;
                spot->projector = 1;
            }
            return;
        default:
            break;
    }
    const auto* value = FtkDataOf<FtkFloatData>(child);
    if (!value) return;
    if (child->tag == DL_SPOT_ROLL) spot->roll = value->value;
    if (child->tag == DL_SPOT_ASPECT) spot->aspect = value->value;
    if (child->tag == DL_RAY_BIAS) spot->rayBias = value->value;
}

void ReadSpot(FtkChunk* spotChunk, FtkSpotRecord* spot) {
    // Without spotlight data the target, hotspot and falloff stay at the values from
    // FtkInitSpotlight.
    if (const auto* data = FtkDataOf<FtkSpotlightData>(spotChunk)) {
        spot->target = data->target;
        spot->hotspot = data->hotspot;
        spot->falloff = data->falloff;
    }
    for (FtkChunk* child = spotChunk->children; child && !FtkErrorPending(); child = child->next) {
        ReadSpotChild(child, spot);
    }
}

FtkChunk* AddFlag(FtkChunk* parent, std::int32_t tag) {
    return FtkAddChunk(tag, parent);
}

void AddText(FtkChunk* parent, std::int32_t tag, const char* text) {
    if (auto* data = static_cast<FtkTextData*>(FtkNewChildWithData(parent, tag, false))) {
        data->text = FtkCopyText(text);
    }
}

void PutSpot(FtkChunk* light, const FtkSpotRecord* spot) {
    FtkChunk* spotChunk = FtkAddChunk(DL_SPOTLIGHT, light);
    auto* data = spotChunk ? static_cast<FtkSpotlightData*>(FtkInitChunkData(spotChunk)) : nullptr;
    if (!data) return;
    *data = {spot->target, spot->hotspot, spot->falloff};
    FtkAddValueChunk(spotChunk, DL_SPOT_ROLL, &spot->roll);
    // An aspect of 1 is left out, since FtkInitSpotlight sets 1 before a read; roll and ray bias
    // are written whatever their value.
    if (!(spot->aspect == 1.0f)) FtkAddValueChunk(spotChunk, DL_SPOT_ASPECT, &spot->aspect);
    // The flags count only when they are exactly 1; another nonzero value writes no chunk.
    if (spot->shadowed == 1) AddFlag(spotChunk, DL_SHADOWED);
    if (spot->rayShadows == 1) AddFlag(spotChunk, DL_RAYSHAD);
    FtkAddValueChunk(spotChunk, DL_RAY_BIAS, &spot->rayBias);
    if (spot->localShadow == 1) {
        AddFlag(spotChunk, DL_LOCAL_SHADOW);
        if (auto* shadow = static_cast<FtkLocalShadow2Data*>(
                FtkNewChildWithData(spotChunk, DL_LOCAL_SHADOW2, false))) {
            *shadow = {spot->shadowBias, spot->shadowFilter, spot->shadowMapSize};
        }
    }
    if (spot->rectangular == 1) AddFlag(spotChunk, DL_SPOT_RECTANGULAR);
    if (spot->showCone == 1) AddFlag(spotChunk, DL_SEE_CONE);
    if (spot->overshoot == 1) AddFlag(spotChunk, DL_SPOT_OVERSHOOT);
    if (spot->projector == 1) AddText(spotChunk, DL_SPOT_PROJECTOR, spot->projectorName);
}

// The colour goes out as COLOR_F even when it was read from a COLOR_24.
void PutLightChunks(FtkChunk* light, const FtkLightRecord* record) {
    if (auto* color = static_cast<FtkColorF*>(FtkNewChildWithData(light, COLOR_F, false))) {
        *color = record->color;
    }
    FtkAddValueChunk(light, DL_OUTER_RANGE, &record->outerRange);
    FtkAddValueChunk(light, DL_INNER_RANGE, &record->innerRange);
    FtkAddValueChunk(light, DL_MULTIPLIER, &record->multiplier);
    if (record->off == 1) AddFlag(light, DL_OFF);
    if (record->attenuationOn == 1) AddFlag(light, DL_ATTENUATE);
    // A missing list, or one without items, writes nothing; otherwise each name becomes its own
    // DL_EXCLUDE, the form ReadLightChild collects again.
    if (record->exclude && record->exclude->items) {
        for (std::uint32_t i = 0; i < record->exclude->count && !FtkErrorPending(); ++i) {
            AddText(light, DL_EXCLUDE, record->exclude->items[i]);
        }
    }
}

}  // namespace

// Makes a record when *light is null, else resets the one given, so the pointer must be null or
// valid on entry. An existing spot part survives the reset, and the record still counts as a spot
// light. To turn such a record into an omni light the part is released first, as FtkReadLight
// does.
void FtkInitOmnilight(FtkLightRecord** light) {
    if (!light) return FtkPushError(ERR_INVALID_ARG);
    if (!*light) {
        *light = FtkNewRecord<FtkLightRecord>(kModule, __LINE__);
        if (!*light) return;
    }
    FtkLightRecord* record = *light;
    FtkSpotRecord* spot = record->spot;
    // Released before the whole record is overwritten, which would lose the record's pointer to
    // the list.
    FtkReleaseList(&record->exclude);
    const float gray = FtkFloatFromBits(0x3F357753);
    *record = FtkLightRecord{};
    record->color = {gray, gray, gray};
    record->multiplier = 1.0f;
    record->innerRange = 10.0f;
    record->outerRange = 100.0f;
    record->spot = spot;
    FtkInitList(&record->exclude, 0);
}

void FtkInitSpotlight(FtkLightRecord** light) {
    FtkInitOmnilight(light);
    if (FtkErrorPending()) return;
    FtkLightRecord* record = *light;
    // The omni init kept the old spot part, so it is freed here before a new one takes its place.
    // If the allocation fails, the record is left with a null spot.
    ReleaseSpot(&record->spot);
    record->spot = FtkNewRecord<FtkSpotRecord>(kModule, __LINE__);
    if (!record->spot) return;
    FtkSpotRecord* spot = record->spot;
    spot->target = {1.0f, 1.0f, 1.0f};
    spot->hotspot = 44.0f;
    spot->falloff = 45.0f;
    spot->aspect = 1.0f;
    spot->shadowBias = 1.0f;
    spot->shadowFilter = 3.0f;
    spot->shadowMapSize = 512;
    spot->rayBias = 1.0f;
}

void FtkReleaseLight(FtkLightRecord** light) {
    if (!light || !*light) return;
    FtkReleaseList(&(*light)->exclude);
    ReleaseSpot(&(*light)->spot);
    FtkFree(*light);
    *light = nullptr;
}

std::uint32_t FtkGetOmnilightCount(FtkDatabase* database) {
    std::uint32_t count = 0;
    // UINT32_MAX never matches: the list has a 32-bit count, so the running number compared is at
    // most UINT32_MAX - 1. The search therefore passes over the whole list and leaves the total in
    // count.
    NthLight(database, LightKind::Omni, UINT32_MAX, &count);
    return FtkErrorPending() ? 0 : count;
}

std::uint32_t FtkGetSpotlightCount(FtkDatabase* database) {
    std::uint32_t count = 0;
    NthLight(database, LightKind::Spot, UINT32_MAX, &count);
    return FtkErrorPending() ? 0 : count;
}

// The index starts at 0 and counts omni lights only. One out of range leaves *light untouched and
// pushes no error here.
void FtkGetOmnilightByIndex(FtkDatabase* database, std::uint32_t index, FtkLightRecord** light) {
    if (!light) return FtkPushError(ERR_INVALID_ARG);
    std::uint32_t count = 0;
    if (FtkChunk* chunk = NthLight(database, LightKind::Omni, index, &count)) {
        FtkReadLight(chunk, light);
    }
}

void FtkGetSpotlightByIndex(FtkDatabase* database, std::uint32_t index, FtkLightRecord** light) {
    if (!light) return FtkPushError(ERR_INVALID_ARG);
    std::uint32_t count = 0;
    if (FtkChunk* chunk = NthLight(database, LightKind::Spot, index, &count)) {
        FtkReadLight(chunk, light);
    }
}

void FtkReadLight(FtkChunk* namedObject, FtkLightRecord** light) {
    if (!namedObject || !light) return FtkPushError(ERR_INVALID_ARG);
    if (!FtkChildOf(namedObject, N_DIRECT_LIGHT)) return FtkPushError(ERR_WRONG_OBJECT);
    // The reading is done on a copy, since ReadSpotChild takes text out of the chunks; the
    // database's own chunks keep theirs.
    FtkChunk* copy = nullptr;
    FtkCopyChunk(namedObject, &copy);
    if (FtkErrorPending()) return FtkReleaseChunk(&copy);
    FtkChunk* spotChunk = FtkFindIn(copy, DL_SPOTLIGHT);
    if (spotChunk) {
        FtkInitSpotlight(light);
    } else {
        // An omni light read into a record that was a spot light is an omni light.
        if (*light) ReleaseSpot(&(*light)->spot);
        FtkInitOmnilight(light);
    }
    if (!FtkErrorPending()) {
        FtkLightRecord* record = *light;
        if (const auto* name = FtkDataOf<FtkTextData>(copy))
            FtkCopyToField(record->name, name->text);
        FtkChunk* object = FtkChildOf(copy, N_DIRECT_LIGHT);
        if (const auto* position = FtkDataOf<FtkPoint>(object)) record->position = *position;
        for (FtkChunk* child = object->children; child && !FtkErrorPending(); child = child->next) {
            ReadLightChild(child, record);
        }
        if (spotChunk && record->spot && !FtkErrorPending()) ReadSpot(spotChunk, record->spot);
    }
    FtkReleaseChunk(&copy);
}

// This and FtkPutSpotlight do the same: FtkPutLight writes a spot light when light->spot is set,
// whichever of them was called.
void FtkPutOmnilight(FtkDatabase* database, const FtkLightRecord* light) {
    if (!database || !light) return FtkPushError(ERR_INVALID_ARG);
    FtkPutLight(database, light);
}

void FtkPutSpotlight(FtkDatabase* database, const FtkLightRecord* light) {
    if (!database || !light) return FtkPushError(ERR_INVALID_ARG);
    FtkPutLight(database, light);
}

void FtkPutLight(FtkDatabase* database, const FtkLightRecord* light) {
    if (!light || !CheckLightDatabase(database)) {
        if (!light) FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* mdata = FtkMeshDataOf(database);
    if (!mdata) return;
    const std::string name = FtkFieldText(light->name);
    FtkChunk* namedObject = nullptr;
    // The search is given a name but no kind, so an object found under that name is replaced
    // whatever it holds.
    FtkFindNamedObject(database, name.c_str(), &namedObject);
    if (FtkErrorPending()) return;
    FtkChunk* xdata = nullptr;
    const bool replaced = namedObject != nullptr;
    if (namedObject) {
        // Copied before the object is emptied, as the section lies below it.
        if (FtkChunk* section = FtkFindIn(namedObject, XDATA_SECTION))
            FtkCopyChunk(section, &xdata);
        FtkEmptyChunk(namedObject);
    } else {
        namedObject = FtkAddChunk(NAMED_OBJECT, mdata);
    }
    auto* text = namedObject ? static_cast<FtkTextData*>(FtkInitChunkData(namedObject)) : nullptr;
    if (text) text->text = FtkCopyText(name.c_str());
    // A replaced light keeps its place and name in the list; a new one joins it.
    if (text && text->text && !replaced) {
        FtkNoteNamedObjectAdded(database, namedObject);
    } else if (!text || !text->text) {
        // Without a name the object cannot be entered in the list, so the list as a whole is
        // marked dirty.
        FtkMarkNamedObjectsDirty(database);
    }
    FtkChunk* object = text ? FtkAddChunk(N_DIRECT_LIGHT, namedObject) : nullptr;
    auto* position = object ? static_cast<FtkPoint*>(FtkInitChunkData(object)) : nullptr;
    if (!position || FtkErrorPending()) return FtkReleaseChunk(&xdata);
    *position = light->position;
    PutLightChunks(object, light);
    if (xdata && !FtkErrorPending()) {
        // The section goes below the new light chunk, which owns it from here; clearing the
        // pointer makes the release below pass it by.
        FtkInsertChildChunk(object, xdata);
        xdata = nullptr;
    }
    FtkReleaseChunk(&xdata);
    if (light->spot && !FtkErrorPending()) PutSpot(object, light->spot);
}

// Copies exactly 4 bytes, so value must point to a 4-byte value such as a float, and the tag must
// be one whose data has room for it.
void FtkAddValueChunk(FtkChunk* parent, std::int32_t tag, const void* value) {
    if (!parent || !value) return FtkPushError(ERR_INVALID_ARG);
    if (void* data = FtkNewChildWithData(parent, tag, false)) std::memcpy(data, value, 4);
}
