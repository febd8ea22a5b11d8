/*
 * Turns the material entries of a 3DS database into flat records and writes records back as chunk
 * trees. Reading goes from an entry through FtkReadMaterial, which resets the record to its
 * defaults and applies a copy of each child in file order, so a value without a chunk keeps its
 * default. Writing goes through FtkPutMaterial, which finds or creates the entry and has
 * InsertEntryChildren build its children in a fixed order. Tables pairing tags with member
 * pointers drive much of both directions. Failures are signalled through a shared pending error,
 * which the steps test with FtkErrorPending. A record owns the procedural blocks of its maps, so
 * it has to end in FtkReleaseMaterial.
 */
#include "formats/3dsftk/ftk_material.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_entity_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_keyframer.h"

using namespace FtkTag;

namespace {

constexpr const char* kModule = "3dsmatr";
// Scales a colour byte of 0 to 255 to the 0 to 1 range of FtkColorF: 51 becomes 0.2 and 255
// becomes 1.
constexpr float kByteColor = 1.0f / 255.0f;

using MapMember = FtkTextureMapRecord FtkMaterialRecord::*;

// The maps in the order they are written, their chunks and their procedural chunks.
struct MapSlot {
    // A pointer to member, applied as record->*slot.map, which lets one loop serve the sixteen
    // maps of a record.
    MapMember map;
    std::int32_t mapTag;
    std::int32_t proceduralTag;  // 0: none
};

// Initialising, reading, writing and freeing all walk this table, so a map added to the record
// needs a row here to take part in any of them.
constexpr MapSlot kMaps[] = {
    {&FtkMaterialRecord::texMap, MAT_TEXMAP, MAT_SXP_TEXT_DATA},
    {&FtkMaterialRecord::texMask, MAT_TEXMASK, MAT_SXP_TEXT_MASKDATA},
    {&FtkMaterialRecord::tex2Map, MAT_TEX2MAP, MAT_SXP_TEXT2_DATA},
    {&FtkMaterialRecord::tex2Mask, MAT_TEX2MASK, MAT_SXP_TEXT2_MASKDATA},
    {&FtkMaterialRecord::opacMap, MAT_OPACMAP, MAT_SXP_OPAC_DATA},
    {&FtkMaterialRecord::opacMask, MAT_OPACMASK, MAT_SXP_OPAC_MASKDATA},
    {&FtkMaterialRecord::bumpMap, MAT_BUMPMAP, MAT_SXP_BUMP_DATA},
    {&FtkMaterialRecord::bumpMask, MAT_BUMPMASK, MAT_SXP_BUMP_MASKDATA},
    {&FtkMaterialRecord::specMap, MAT_SPECMAP, MAT_SXP_SPEC_DATA},
    {&FtkMaterialRecord::specMask, MAT_SPECMASK, MAT_SXP_SPEC_MASKDATA},
    {&FtkMaterialRecord::shinMap, MAT_SHINMAP, MAT_SXP_SHIN_DATA},
    {&FtkMaterialRecord::shinMask, MAT_SHINMASK, MAT_SXP_SHIN_MASKDATA},
    {&FtkMaterialRecord::selfIMap, MAT_SELFIMAP, MAT_SXP_SELFI_DATA},
    {&FtkMaterialRecord::selfIMask, MAT_SELFIMASK, MAT_SXP_SELFI_MASKDATA},
    {&FtkMaterialRecord::reflMap, MAT_REFLMAP, 0},
    {&FtkMaterialRecord::reflMask, MAT_REFLMASK, MAT_SXP_REFL_MASKDATA},
};

// Used for reading only. InsertEntryChildren writes the percentages one by one, because MAT_XPFALL
// needs its sign split off.
struct PercentSlot {
    std::int32_t tag;
    float FtkMaterialRecord::*field;
};

constexpr PercentSlot kPercentages[] = {
    {MAT_SHININESS, &FtkMaterialRecord::shininess},
    {MAT_SHIN2PCT, &FtkMaterialRecord::shin2Pct},
    {MAT_TRANSPARENCY, &FtkMaterialRecord::transparency},
    {MAT_XPFALL, &FtkMaterialRecord::xpFall},
    {MAT_REFBLUR, &FtkMaterialRecord::refBlur},
    {MAT_SELF_ILPCT, &FtkMaterialRecord::selfIlPct},
};

struct FlagSlot {
    std::int32_t tag;
    std::uint8_t FtkMaterialRecord::*field;
};

// The data-less flag chunks, in the order they are written (MAT_TWO_SIDE is written apart).
constexpr FlagSlot kFlags[] = {
    {MAT_USE_REFBLUR, &FtkMaterialRecord::useRefBlur},
    {MAT_USE_XPFALL, &FtkMaterialRecord::useXpFall},
    {MAT_SELF_ILLUM, &FtkMaterialRecord::selfIllum},
    {MAT_ADDITIVE, &FtkMaterialRecord::additive},
    {MAT_WIRE, &FtkMaterialRecord::wire},
    {MAT_WIREABS, &FtkMaterialRecord::wireAbs},
    {MAT_FACEMAP, &FtkMaterialRecord::faceMap},
    {MAT_PHONGSOFT, &FtkMaterialRecord::phongSoft},
};

// Used for reading only; FtkWriteTextureMap names the tags itself, since it writes some of the
// values in pairs.
struct MapFloatSlot {
    std::int32_t tag;
    float FtkTextureMapRecord::*field;
};

constexpr MapFloatSlot kMapFloats[] = {
    {MAT_MAP_TEXBLUR, &FtkTextureMapRecord::blur},
    {MAT_MAP_USCALE, &FtkTextureMapRecord::uScale},
    {MAT_MAP_VSCALE, &FtkTextureMapRecord::vScale},
    {MAT_MAP_UOFFSET, &FtkTextureMapRecord::uOffset},
    {MAT_MAP_VOFFSET, &FtkTextureMapRecord::vOffset},
    {MAT_MAP_ANG, &FtkTextureMapRecord::angle},
};

struct MapColorSlot {
    std::int32_t tag;
    FtkColorF FtkTextureMapRecord::*field;
};

constexpr MapColorSlot kMapColors[] = {
    {MAT_MAP_COL1, &FtkTextureMapRecord::col1}, {MAT_MAP_COL2, &FtkTextureMapRecord::col2},
    {MAT_MAP_RCOL, &FtkTextureMapRecord::rCol}, {MAT_MAP_GCOL, &FtkTextureMapRecord::gCol},
    {MAT_MAP_BCOL, &FtkTextureMapRecord::bCol},
};

// Null means that the tag is not a map chunk, which lets ReadEntryChild go on to the procedural
// tags.
const MapSlot* MapOfChunk(std::int32_t tag) {
    for (const MapSlot& slot : kMaps) {
        if (slot.mapTag == tag) return &slot;
    }
    return nullptr;
}

const MapSlot* MapOfProcedural(std::int32_t tag) {
    for (const MapSlot& slot : kMaps) {
        // The test against 0 keeps a chunk with tag 0 from matching the reflMap row, which has no
        // procedural chunk.
        if (slot.proceduralTag != 0 && slot.proceduralTag == tag) return &slot;
    }
    return nullptr;
}

// Splits the MAT_MAP_TILING word into separate fields; TilingWord is the inverse, and a bit
// changed in one has to change in the other.
void ReadTiling(std::uint16_t word, FtkTextureMapRecord* map) {
    // 0x10 is tested before 0x1 because TilingWord writes tiling 2 as 0x11, with both bits set. So
    // 0x11 reads as 2, 0x01 as 3 and 0x00 as 1.
    map->tiling = (word & 0x10) ? 2 : (word & 0x1) ? 3 : 1;
    map->tilingBit8 = (word & 0x100) ? 1 : 0;
    map->tilingBit5 = (word & 0x20) ? 1 : 0;
    map->tilingBit1 = (word & 0x2) ? 1 : 0;
    map->tilingBit3 = (word & 0x8) ? 1 : 0;
    // 0x80 takes precedence over 0x200, and 0x40 then picks within the pair: 0x80 gives 2, 0xC0
    // gives 3, 0x40 alone gives 1. With 0x200 and no 0x80 the tint is 4, whatever 0x40 says.
    if (word & 0x80) {
        map->tint = (word & 0x40) ? 3 : 2;
    } else if (word & 0x200) {
        map->tint = 4;
    } else {
        map->tint = (word & 0x40) ? 1 : 0;
    }
}

std::uint16_t TilingWord(const FtkTextureMapRecord& map) {
    std::uint16_t word = map.tiling == 2 ? 0x11 : map.tiling == 3 ? 0x01 : 0;
    if (map.tilingBit8) word |= 0x100;
    if (map.tilingBit5 == 1) word |= 0x20;
    if (map.tilingBit1) word |= 0x2;
    if (map.tilingBit3) word |= 0x8;
    // Indexed by tint. Each entry reads back as its own index in ReadTiling: 0xC0 has 0x80 and
    // 0x40 set and gives 3.
    constexpr std::uint16_t kTintBits[] = {0, 0x40, 0x80, 0xC0, 0x200};
    // The range check guards the table index; a tint outside 1 to 4 adds no bits and reads back as
    // 0.
    if (map.tint >= 1 && map.tint <= 4) word |= kTintBits[map.tint];
    return word;
}

// Applies one child of a map chunk (a copy) to the map record.
void ReadMapChild(FtkChunk* child, FtkTextureMapRecord* map) {
    // A map chunk may give its strength as a whole percentage or as a fraction. Both end up as a
    // fraction in percent, so a short of 75 is stored as 0.75, and the later child wins if both
    // are present.
    switch (child->tag) {
        case INT_PERCENTAGE:
            if (const auto* data = FtkDataOf<FtkShortData>(child))
                map->percent = data->value / 100.0f;
            return;
        case FLOAT_PERCENTAGE:
            if (const auto* data = FtkDataOf<FtkFloatData>(child)) map->percent = data->value;
            return;
        case MAT_MAPNAME:
            if (const auto* data = FtkDataOf<FtkTextData>(child))
                FtkCopyToField(map->name, data->text);
            return;
        case MAT_MAP_TILING:
            if (const auto* data = FtkDataOf<FtkWordData>(child)) ReadTiling(data->value, map);
            return;
        default:
            break;
    }
    // Tags that are in neither table fall through both loops and leave the map as it was.
    for (const MapFloatSlot& slot : kMapFloats) {
        if (slot.tag != child->tag) continue;
        if (const auto* data = FtkDataOf<FtkFloatData>(child)) map->*slot.field = data->value;
        return;
    }
    for (const MapColorSlot& slot : kMapColors) {
        if (slot.tag == child->tag) FtkReadColor24(child, &(map->*slot.field), kByteColor);
    }
}

// A colour holder: its first colour, in bytes (COLOR_24) or in floats (COLOR_F) as writers
// choose, replaced by the linear one of the same form when there is one. A holder without colour
// leaves the record's colour as it is.
bool ReadHolderColor(FtkChunk* holder, FtkColorF* color) {
    // The byte form is looked for first, so float colours are read only from a holder without
    // COLOR_24.
    if (FtkChunk* bytes = FtkFindIn(holder, COLOR_24)) {
        FtkReadColor24(bytes, color, kByteColor);
        if (FtkChunk* linear = FtkFindIn(holder, LIN_COLOR_24))
            FtkReadColor24(linear, color, kByteColor);
    } else if (FtkChunk* floats = FtkFindIn(holder, COLOR_F)) {
        FtkReadColorF(floats, color);
        if (FtkChunk* linear = FtkFindIn(holder, LIN_COLOR_F)) FtkReadColorF(linear, color);
    } else if (FtkChunk* linear = FtkFindIn(holder, LIN_COLOR_F)) {
        FtkReadColorF(linear, color);
    }
    return !FtkErrorPending();
}

// Moves the block from the chunk into the map instead of copying it. It empties the chunk it is
// given, so it has to be called on the copy that FtkReadMaterial makes of each child.
void TakeProcedural(FtkChunk* chunk, FtkTextureMapRecord* map) {
    auto* data = FtkDataOf<FtkBlockData>(chunk);
    if (!data) return;
    // Frees the block of an earlier chunk for the same map, which would otherwise be lost when a
    // file holds the chunk twice.
    FtkFree(map->sxpData);
    // The chunk's size is signed; a negative one is stored as 0 rather than wrapping to a huge
    // unsigned size.
    map->sxpSize = data->size > 0 ? static_cast<std::uint32_t>(data->size) : 0;
    map->sxpData = data->data;
    // The chunk must let go of the block, because FtkReadMaterial releases the copy right after
    // this and the map now owns the data.
    data->data = nullptr;
    data->size = 0;
}

// Applies one child of a material entry (a copy) to the record; false on a child that a
// material does not hold, or on an error.
bool ReadEntryChild(FtkChunk* child, FtkMaterialRecord* record) {
    const std::int32_t tag = child->tag;
    // Chunks tagged 0x8000 to 0x80FF and MAT_SHIN3PCT have no field in the record and count as
    // read.
    if ((tag & 0xFF00) == 0x8000 || tag == MAT_SHIN3PCT) return true;
    if (tag == MAT_NAME) {
        if (const auto* data = FtkDataOf<FtkTextData>(child))
            FtkCopyToField(record->name, data->text);
        return !FtkErrorPending();
    }
    if (tag == MAT_AMBIENT) return ReadHolderColor(child, &record->ambient);
    if (tag == MAT_DIFFUSE) return ReadHolderColor(child, &record->diffuse);
    if (tag == MAT_SPECULAR) return ReadHolderColor(child, &record->specular);
    for (const PercentSlot& slot : kPercentages) {
        if (slot.tag == tag) {
            record->*slot.field = FtkReadPercentage(child);
            return !FtkErrorPending();
        }
    }
    for (const FlagSlot& slot : kFlags) {
        // MAT_WIRE is in kFlags for the writer's sake. On reading it is held back from this loop
        // so that it reaches the switch below, where it sets the shading.
        if (slot.tag == tag && tag != MAT_WIRE) {
            record->*slot.field = 1;
            return true;
        }
    }
    switch (tag) {
        case MAT_TWO_SIDE:
            record->twoSide = 1;
            return true;
        case MAT_WIRE:
            // InsertEntryChildren writes MAT_SHADING ahead of the flags, so in an entry of that
            // order this 0 replaces the shading read before.
            record->shading = 0;
            return true;
        case MAT_XPFALLIN:
            // Works on the value read so far, so MAT_XPFALL has to come first. A 25 followed by
            // this chunk gives 0.25 and then -0.25; in the opposite order the sign would be lost.
            record->xpFall = -record->xpFall;
            return true;
        case MAT_WIRESIZE:
            if (const auto* data = FtkDataOf<FtkFloatData>(child)) record->wireSize = data->value;
            return !FtkErrorPending();
        case MAT_SHADING:
            if (const auto* data = FtkDataOf<FtkShortData>(child)) record->shading = data->value;
            return !FtkErrorPending();
        case MAT_ACUBIC:
            if (const auto* data = FtkDataOf<FtkAutoCubicData>(child)) {
                // The presence of the chunk is what turns auto cubic on, whatever its flags hold.
                record->useAutoCubic = 1;
                // Each option counts only together with the base bit 0x1. Flags of 0x19 set both
                // options, while 0x18 sets neither.
                record->autoCubicBit3 = (data->flags & 0x9) == 0x9 ? 1 : 0;
                record->autoCubicBit4 = (data->flags & 0x11) == 0x11 ? 1 : 0;
                record->autoCubicParam1 = static_cast<std::int32_t>(data->mapSize);
                record->autoCubicParam2 = static_cast<std::int32_t>(data->frameInterval);
            }
            return !FtkErrorPending();
        default:
            break;
    }
    if (const MapSlot* slot = MapOfChunk(tag)) {
        FtkTextureMapRecord* map = &(record->*slot->map);
        FtkReadTextureMap(child, map);
        // Runs after FtkReadTextureMap, so MAT_BUMP_PERCENT overrides the general percentage found
        // in the same map chunk.
        if (tag == MAT_BUMPMAP) {
            if (const auto* data = FtkDataOf<FtkShortData>(FtkFindIn(child, MAT_BUMP_PERCENT))) {
                map->percent = data->value / 100.0f;
            }
        }
        return !FtkErrorPending();
    }
    if (const MapSlot* slot = MapOfProcedural(tag)) {
        TakeProcedural(child, &(record->*slot->map));
        return !FtkErrorPending();
    }
    // A chunk the record has no field for (MAT_DECAL, MAT_SUPERSMP, a newer writer's own) is
    // passed over, as every reader of the format does.
    return true;
}

// Clears pointer and size along with each block, so a second call on the same record does not free
// a block twice.
void FreeProcedurals(FtkMaterialRecord* record) {
    for (const MapSlot& slot : kMaps) {
        FtkTextureMapRecord& map = record->*slot.map;
        FtkFree(map.sxpData);
        map.sxpData = nullptr;
        map.sxpSize = 0;
    }
}

// Inserts a new data-less chunk, or one with a record, under the parent.
FtkChunk* Insert(FtkChunk* parent, std::int32_t tag) {
    return FtkAddChunk(tag, parent);
}

// T has to be the record type that belongs to the tag, as the cast checks nothing. The result can
// be null, which is why callers test it before filling it in.
template <typename T>
T* InsertWithData(FtkChunk* parent, std::int32_t tag) {
    return static_cast<T*>(FtkNewChildWithData(parent, tag, false));
}

void InsertPercentage(FtkChunk* parent, std::int16_t value) {
    if (auto* data = InsertWithData<FtkShortData>(parent, INT_PERCENTAGE)) data->value = value;
}

// The chunk gets its own copy of the text; callers pass the c_str() of a temporary string that is
// gone after the call.
void InsertText(FtkChunk* parent, std::int32_t tag, const char* text) {
    if (auto* data = InsertWithData<FtkTextData>(parent, tag)) data->text = FtkCopyText(text);
}

// Writes the same bytes as the plain and as the linear colour. ReadHolderColor lets the linear one
// win, so both have to agree for the colour to come back unchanged.
void InsertColorHolder(FtkChunk* entry, std::int32_t tag, const FtkColorF& color) {
    FtkChunk* holder = Insert(entry, tag);
    if (!holder) return;
    const FtkColor24 bytes = FtkColorToBytes(color);
    for (std::int32_t colorTag : {COLOR_24, LIN_COLOR_24}) {
        if (auto* data = InsertWithData<FtkColor24>(holder, colorTag)) *data = bytes;
    }
}

void InsertPercentHolder(FtkChunk* entry, std::int32_t tag, float percent) {
    if (FtkChunk* holder = Insert(entry, tag))
        InsertPercentage(holder, FtkToShort(percent * 100.0));
}

void InsertMap(FtkChunk* entry, const MapSlot& slot, const FtkMaterialRecord* record) {
    const FtkTextureMapRecord& map = record->*slot.map;
    // A map without a name is not written at all, and its procedural block is left out with it.
    if (map.name[0] == '\0') return;
    FtkChunk* mapChunk = Insert(entry, slot.mapTag);
    if (!mapChunk) return;
    FtkWriteTextureMap(mapChunk, &map);
    if (slot.mapTag == MAT_BUMPMAP) {
        if (auto* data = InsertWithData<FtkShortData>(mapChunk, MAT_BUMP_PERCENT)) {
            data->value = FtkToShort(map.percent * 100.0);
        }
    }
    // The procedural chunk goes under the entry, beside the map chunk and not inside it, which is
    // where ReadEntryChild looks for it.
    if (slot.proceduralTag == 0 || !map.sxpData || map.sxpSize == 0) return;
    if (auto* block = InsertWithData<FtkBlockData>(entry, slot.proceduralTag)) {
        // The chunk's size field is a signed 32-bit number, so a larger block is cut to what it
        // can hold.
        const std::uint32_t size = std::min<std::uint32_t>(map.sxpSize, 0x7FFFFFFF);
        block->data =
            FtkCopyArray(kModule, __LINE__, static_cast<const unsigned char*>(map.sxpData), size);
        // The size is set only once the copy exists, so a failed allocation does not leave a chunk
        // that claims data it lacks.
        if (block->data) block->size = static_cast<std::int32_t>(size);
    }
}

void InsertMaps(FtkChunk* entry, const FtkMaterialRecord* record) {
    for (const MapSlot& slot : kMaps) {
        // The reflection map gets only a percentage and a name. Its tiling, scale, offset and tint
        // values are not written.
        if (slot.mapTag == MAT_REFLMAP) {
            const FtkTextureMapRecord& map = record->reflMap;
            // An auto cubic reflection has no need of a map name, but its strength is kept in this
            // chunk. With useAutoCubic set, the chunk is therefore written even with an empty
            // name.
            if (map.name[0] == '\0' && !record->useAutoCubic) continue;
            if (FtkChunk* mapChunk = Insert(entry, MAT_REFLMAP)) {
                InsertPercentage(mapChunk, FtkToShort(map.percent * 100.0));
                InsertText(mapChunk, MAT_MAPNAME, FtkFieldText(map.name).c_str());
            }
            continue;
        }
        InsertMap(entry, slot, record);
    }
}

void InsertAutoCubic(FtkChunk* entry, const FtkMaterialRecord* record) {
    if (!record->useAutoCubic) return;
    auto* data = InsertWithData<FtkAutoCubicData>(entry, MAT_ACUBIC);
    if (!data) return;
    // The base bit 0x1 is part of both masks, since the reader asks for it. Bit3 alone gives 0x9,
    // Bit4 alone 0x11 and both together 0x19.
    std::int16_t flags = record->autoCubicBit3 ? 0x9 : 0x1;
    if (record->autoCubicBit4) flags |= 0x11;
    data->flags = flags;
    data->mapSize = static_cast<std::uint32_t>(record->autoCubicParam1);
    data->frameInterval = static_cast<std::uint32_t>(record->autoCubicParam2);
}

void InsertEntryChildren(FtkChunk* entry, const FtkMaterialRecord* record) {
    InsertText(entry, MAT_NAME, FtkFieldText(record->name).c_str());
    InsertColorHolder(entry, MAT_AMBIENT, record->ambient);
    InsertColorHolder(entry, MAT_DIFFUSE, record->diffuse);
    InsertColorHolder(entry, MAT_SPECULAR, record->specular);
    InsertPercentHolder(entry, MAT_SHININESS, record->shininess);
    InsertPercentHolder(entry, MAT_SHIN2PCT, record->shin2Pct);
    InsertPercentHolder(entry, MAT_TRANSPARENCY, record->transparency);
    // MAT_XPFALL holds the magnitude only, so -0.25 is stored as 25 and the sign is written
    // separately.
    if (FtkChunk* falloff = Insert(entry, MAT_XPFALL)) {
        // Rounded half away from zero; the sign goes to MAT_XPFALLIN.
        const double rounded = record->xpFall * 100.0 + (record->xpFall > 0 ? 0.5 : -0.5);
        InsertPercentage(falloff, static_cast<std::int16_t>(std::abs(FtkToShort(rounded))));
    }
    // Has to stay behind MAT_XPFALL, because the reader negates the value it has already read.
    if (record->xpFall < 0) Insert(entry, MAT_XPFALLIN);
    InsertPercentHolder(entry, MAT_REFBLUR, record->refBlur);
    if (auto* data = InsertWithData<FtkShortData>(entry, MAT_SHADING)) {
        data->value = FtkToShort(record->shading);
    }
    InsertPercentHolder(entry, MAT_SELF_ILPCT, record->selfIlPct);
    if (record->twoSide) Insert(entry, MAT_TWO_SIDE);
    if (auto* data = InsertWithData<FtkFloatData>(entry, MAT_WIRESIZE))
        data->value = record->wireSize;
    for (const FlagSlot& slot : kFlags) {
        if (record->*slot.field) Insert(entry, slot.tag);
    }
    InsertMaps(entry, record);
    InsertAutoCubic(entry, record);
}

}  // namespace

// Overwrites the whole map, its sxpData pointer included, without freeing the block; a map that
// owns one must have it freed first.
void FtkInitTextureMap(FtkTextureMapRecord* map) {
    if (!map) return FtkPushError(ERR_INVALID_ARG);
    *map = FtkTextureMapRecord{};
    // FtkWriteTextureMap leaves out scales of 1 and zero offsets, angle and blur, relying on these
    // same defaults when the map is read back. A default changed here has to change there too.
    map->tiling = 1;
    map->uScale = 1.0f;
    map->vScale = 1.0f;
    map->col2 = {1.0f, 1.0f, 1.0f};
    map->rCol = {1.0f, 0.0f, 0.0f};
    map->gCol = {0.0f, 1.0f, 0.0f};
    map->bCol = {0.0f, 0.0f, 1.0f};
}

// Allocates a record only when the pointer is null; otherwise the given record is reset in place.
// The reset drops the procedural pointers without freeing them, so FtkReadMaterial calls
// FreeProcedurals before it comes here.
void FtkInitMaterial(FtkMaterialRecord** material) {
    if (!material) return FtkPushError(ERR_INVALID_ARG);
    if (!*material) {
        *material = FtkNewRecord<FtkMaterialRecord>(kModule, __LINE__);
        if (!*material) return;
    }
    FtkMaterialRecord* record = *material;
    *record = FtkMaterialRecord{};
    record->wireSize = 1.0f;
    record->shading = 3;
    record->autoCubicParam1 = 100;
    record->autoCubicParam2 = 1;
    for (const MapSlot& slot : kMaps) FtkInitTextureMap(&(record->*slot.map));
}

// Frees the procedural blocks before the record that points to them, and nulls the caller's
// pointer so that a repeated call does nothing.
void FtkReleaseMaterial(FtkMaterialRecord** material) {
    if (!material) return;
    if (*material) {
        FreeProcedurals(*material);
        FtkFree(*material);
    }
    *material = nullptr;
}

std::uint32_t FtkGetMaterialCount(FtkDatabase* database) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return 0;
    }
    // The list is brought up to date before it is counted. The caller can tell a count of 0 from a
    // failure only by the pending error.
    FtkUpdateMaterialList(database);
    if (FtkErrorPending() || !database->materials) return 0;
    return database->materials->count;
}

void FtkGetMaterialByIndex(FtkDatabase* database, std::uint32_t index,
                           FtkMaterialRecord** material) {
    if (!material) return FtkPushError(ERR_INVALID_ARG);
    FtkChunk* entry = FtkGetMaterialChunkByIndex(database, index);
    // When no entry is found the caller's record is left untouched, neither reset nor allocated.
    if (!FtkErrorPending() && entry) FtkReadMaterial(entry, material);
}

void FtkReadMaterial(FtkChunk* entry, FtkMaterialRecord** material) {
    if (!entry || !material) return FtkPushError(ERR_INVALID_ARG);
    if (entry->tag != MAT_ENTRY) return FtkPushError(ERR_INVALID_CHUNK);
    // A record read before gives its blocks back rather than losing them.
    if (*material) FreeProcedurals(*material);
    FtkInitMaterial(material);
    // An error that was already pending also stops the read here, leaving a record with defaults
    // only.
    if (FtkErrorPending()) return;
    // Children are applied in file order, which the sign of xpFall and the wire shading depend on.
    for (FtkChunk* child = entry->children; child; child = child->next) {
        FtkChunk* copy = nullptr;
        FtkCopyChunk(child, &copy);
        const bool read = !FtkErrorPending() && ReadEntryChild(copy, *material);
        // The copy is released whether or not the child was read, so the early return below leaks
        // nothing.
        FtkReleaseChunk(&copy);
        // The record stays allocated and partly filled after a failure, and the caller still has
        // to release it.
        if (!read) return;
    }
}

// Does not reset the map first: fields without a chunk keep what they hold, so a caller wanting
// defaults runs FtkInitTextureMap beforehand.
void FtkReadTextureMap(FtkChunk* mapChunk, FtkTextureMapRecord* map) {
    if (!mapChunk || !map) return FtkPushError(ERR_INVALID_ARG);
    for (FtkChunk* child = mapChunk->children; child; child = child->next) {
        FtkChunk* copy = nullptr;
        FtkCopyChunk(child, &copy);
        if (!FtkErrorPending()) ReadMapChild(copy, map);
        FtkReleaseChunk(&copy);
        if (FtkErrorPending()) return;
    }
}

void FtkWriteTextureMap(FtkChunk* mapChunk, const FtkTextureMapRecord* map) {
    if (!mapChunk || !map) return FtkPushError(ERR_INVALID_ARG);
    if (map->name[0] == '\0') return;
    InsertPercentage(mapChunk, FtkToShort(map->percent * 100.0 + 0.5));
    InsertText(mapChunk, MAT_MAPNAME, FtkFieldText(map->name).c_str());
    if (auto* data = InsertWithData<FtkWordData>(mapChunk, MAT_MAP_TILING)) {
        data->value = TilingWord(*map);
    }
    // A value that is not a number differs from every default.
    auto differs = [](float value, float usual) { return !(value == usual); };
    auto insertFloat = [mapChunk](std::int32_t tag, float value) {
        if (auto* data = InsertWithData<FtkFloatData>(mapChunk, tag)) data->value = value;
    };
    // Scales are written as a pair as soon as one differs, so a uScale of 2 with a vScale of 1
    // writes both. The offsets below follow the same rule.
    if (differs(map->uScale, 1.0f) || differs(map->vScale, 1.0f)) {
        insertFloat(MAT_MAP_USCALE, map->uScale);
        insertFloat(MAT_MAP_VSCALE, map->vScale);
    }
    if (differs(map->uOffset, 0.0f) || differs(map->vOffset, 0.0f)) {
        insertFloat(MAT_MAP_UOFFSET, map->uOffset);
        insertFloat(MAT_MAP_VOFFSET, map->vOffset);
    }
    if (differs(map->angle, 0.0f)) insertFloat(MAT_MAP_ANG, map->angle);
    if (differs(map->blur, 0.0f)) insertFloat(MAT_MAP_TEXBLUR, map->blur);
    auto insertColor = [mapChunk](std::int32_t tag, const FtkColorF& color) {
        if (auto* data = InsertWithData<FtkColor24>(mapChunk, tag)) *data = FtkColorToBytes(color);
    };
    // Only the colours that the tint uses are written: two for tints 2 and 3, three for tint 4.
    // For other tints the colours in the record are dropped and read back as defaults.
    if (map->tint == 2 || map->tint == 3) {
        insertColor(MAT_MAP_COL1, map->col1);
        insertColor(MAT_MAP_COL2, map->col2);
    } else if (map->tint == 4) {
        insertColor(MAT_MAP_RCOL, map->rCol);
        insertColor(MAT_MAP_GCOL, map->gCol);
        insertColor(MAT_MAP_BCOL, map->bCol);
    }
}

// The whole percentage wins over the float one. A holder with neither gives 0, which replaces the
// record's default.
float FtkReadPercentage(FtkChunk* chunk) {
    if (FtkChunk* whole = FtkFindIn(chunk, INT_PERCENTAGE)) {
        const auto* data = FtkDataOf<FtkShortData>(whole);
        return data ? data->value / 100.0f : 0.0f;
    }
    if (FtkChunk* fraction = FtkFindIn(chunk, FLOAT_PERCENTAGE)) {
        const auto* data = FtkDataOf<FtkFloatData>(fraction);
        return data ? data->value : 0.0f;
    }
    return 0.0f;
}

void FtkPutMaterial(FtkDatabase* database, const FtkMaterialRecord* material) {
    if (!database || !material) return FtkPushError(ERR_INVALID_ARG);
    if (!FtkCheckDatabaseKind(database, true, true, true)) return;
    // Entries sit directly under the root of a material library, and under the mesh data in the
    // other kinds.
    FtkChunk* parent = FtkGetDatabaseType(database) == kFtkMaterialLibrary
                           ? database->root
                           : FtkMeshDataOf(database);
    if (!parent) return;
    const std::string name = FtkFieldText(material->name);
    FtkChunk* entry = nullptr;
    FtkFindMaterial(database, name.c_str(), &entry);
    if (FtkErrorPending()) return;
    FtkChunk* xdata = nullptr;
    if (entry) {
        // The XDATA_SECTION has no place in the record, so it is copied out before the entry is
        // emptied and put back at the end. Without this, replacing a material would lose it.
        if (FtkChunk* section = FtkFindIn(entry, XDATA_SECTION)) FtkCopyChunk(section, &xdata);
        FtkEmptyChunk(entry);
    }
    const bool replaced = entry != nullptr;
    if (!replaced) {
        entry = Insert(parent, MAT_ENTRY);
    }
    if (entry && !FtkErrorPending()) InsertEntryChildren(entry, material);
    // A replaced entry keeps its place and its name in the list; a new one joins it once named.
    if (FtkErrorPending() || !entry) {
        // After a failure the entry may be empty or half built, so the list can no longer be
        // relied on and is marked for an update.
        FtkMarkMaterialsDirty(database);
    } else if (!replaced) {
        FtkNoteMaterialAdded(database, entry);
    }
    // The saved section goes in behind the new children. If the entry could not be built, the copy
    // is still owned here and has to be released.
    if (xdata && entry && !FtkErrorPending()) {
        FtkInsertChildChunk(entry, xdata);
    } else {
        FtkReleaseChunk(&xdata);
    }
}
