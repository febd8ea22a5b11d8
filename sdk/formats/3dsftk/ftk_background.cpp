/*
 * Translates between a flat background record and the chunks under MDATA that hold a scene's
 * bitmap, solid colour, gradient and the choice among them. Reading resets the record to its
 * defaults and then overlays what the chunks supply. Writing stores all three descriptions
 * whatever the choice, which is expressed by the tag of a separate selector chunk. The record owns
 * its bitmap name, so a pointer handed to the reader must be null or lead to an initialised
 * record, whose old name is freed.
 */
#include "formats/3dsftk/ftk_background.h"

#include <initializer_list>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_entity_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_keyframer.h"

using namespace FtkTag;

namespace {

constexpr const char* kModule = "3dsbgnd";

// The three gradient colours of one form (COLOR_F or LIN_COLOR_F): the first found in the
// gradient, then the next two among its following siblings, up to the first that is missing.
void ReadGradientColors(FtkChunk* gradient, std::int32_t tag, FtkBackgroundRecord* record) {
    FtkColorF* const colors[] = {&record->gradientTop, &record->gradientMiddle,
                                 &record->gradientBottom};
    FtkChunk* chunk = FtkFindIn(gradient, tag);
    for (FtkColorF* color : colors) {
        // With only two matches, top and middle are set and bottom keeps its earlier value, either
        // the default or the colour from a previous pass.
        if (!chunk) return;
        FtkReadColorF(chunk, color);
        // The search tests the chunk it is given first, so it has to start behind the current one.
        // Siblings of the other colour form are skipped and do not upset the count.
        chunk = FtkFindNextChunk(chunk->next, tag, nullptr);
    }
}

void AppendColor(FtkChunk* parent, std::int32_t tag, const FtkColorF& color) {
    if (auto* data = static_cast<FtkColorF*>(FtkNewChildWithData(parent, tag, true))) {
        *data = color;
    }
}

// A put child of MDATA, emptied when it existed, with a new record.
FtkChunk* PutChild(FtkChunk* mdata, std::int32_t tag) {
    FtkChunk* child = nullptr;
    FtkPutChildChunk(mdata, tag, &child);
    if (FtkErrorPending()) return nullptr;
    // FtkPutChildChunk frees the data of a child it finds and gives a new one none, so the record
    // is made here in both cases. Callers may then use child->data without a check of their own.
    FtkInitChunkData(child);
    return FtkErrorPending() ? nullptr : child;
}

std::int32_t SelectorTag(std::int32_t active) {
    switch (active) {
        case kFtkSolidBackground:
            return USE_SOLID_BGND;
        case kFtkGradientBackground:
            return USE_V_GRADIENT;
        // FtkPutBackground rejects values out of range and returns early for no background, so
        // only the bitmap choice arrives here.
        default:
            return USE_BIT_MAP;
    }
}

}  // namespace

void FtkInitBackground(FtkBackgroundRecord** background) {
    if (!background) return FtkPushError(ERR_INVALID_ARG);
    if (!*background) {
        *background = FtkNewRecord<FtkBackgroundRecord>(kModule, __LINE__);
        if (!*background) return;
    }
    **background = FtkBackgroundRecord{};
    (*background)->gradientMidpoint = 0.5f;
}

void FtkReleaseBackground(FtkBackgroundRecord** background) {
    if (!background || !*background) return;
    // The name is reachable only through the record and has to be freed before it.
    FtkFree((*background)->bitmapName);
    FtkFree(*background);
    *background = nullptr;
}

void FtkGetBackground(FtkDatabase* database, FtkBackgroundRecord** background) {
    if (!database || !background) return FtkPushError(ERR_INVALID_ARG);
    FtkChunk* mdata = FtkFindIn(database->root, MDATA);
    if (!mdata) return;
    // A record filled before gives its name back rather than losing it.
    if (*background) FtkFree((*background)->bitmapName);
    // This also overwrites the name pointer just freed, which would otherwise dangle in a reused
    // record.
    FtkInitBackground(background);
    if (FtkErrorPending()) return;
    FtkBackgroundRecord* record = *background;
    if (FtkChunk* bitmap = FtkFindIn(mdata, BIT_MAP)) {
        const auto* data = FtkDataOf<FtkTextData>(bitmap);
        // A BIT_MAP chunk without text gives an empty name, while a missing chunk leaves the name
        // null.
        record->bitmapName = FtkCopyText(data ? data->text : nullptr);
    }
    if (FtkChunk* solid = FtkFindIn(mdata, SOLID_BGND)) {
        FtkReadColorF(FtkFindIn(solid, COLOR_F), &record->solidColor);
        // Both forms fill the same field, so a linear colour read here replaces the plain one.
        FtkReadColorF(FtkFindIn(solid, LIN_COLOR_F), &record->solidColor);
    }
    if (FtkChunk* gradient = FtkFindIn(mdata, V_GRADIENT)) {
        if (const auto* data = FtkDataOf<FtkFloatData>(gradient)) {
            record->gradientMidpoint = data->value;
        }
        ReadGradientColors(gradient, COLOR_F, record);
        ReadGradientColors(gradient, LIN_COLOR_F, record);
    }
    // When several selectors are present, bitmap wins over solid and solid over gradient. With
    // none, the default of no background stands.
    if (FtkFindIn(mdata, USE_BIT_MAP)) {
        record->activeBackground = kFtkBitmapBackground;
    } else if (FtkFindIn(mdata, USE_SOLID_BGND)) {
        record->activeBackground = kFtkSolidBackground;
    } else if (FtkFindIn(mdata, USE_V_GRADIENT)) {
        record->activeBackground = kFtkGradientBackground;
    }
}

void FtkPutBackground(FtkDatabase* database, const FtkBackgroundRecord* background) {
    if (!database || !background) return FtkPushError(ERR_INVALID_ARG);
    if (!FtkCheckDatabaseKind(database, true, true, false)) return;
    // Checked before the first change, so a bad choice leaves the database as it was.
    if (background->activeBackground < kFtkNoBackground ||
        background->activeBackground > kFtkBitmapBackground) {
        return FtkPushError(ERR_INVALID_DATA);
    }
    FtkChunk* mdata = FtkMeshDataOf(database);
    if (!mdata) return;
    if (FtkChunk* bitmap = PutChild(mdata, BIT_MAP)) {
        static_cast<FtkTextData*>(bitmap->data)->text = FtkCopyText(background->bitmapName);
    }
    if (FtkChunk* solid = PutChild(mdata, SOLID_BGND)) {
        AppendColor(solid, COLOR_F, background->solidColor);
        AppendColor(solid, LIN_COLOR_F, background->solidColor);
    }
    if (FtkChunk* gradient = PutChild(mdata, V_GRADIENT)) {
        static_cast<FtkFloatData*>(gradient->data)->value = background->gradientMidpoint;
        // Nothing but their order tells the three colours apart when read back, so top, middle and
        // bottom must be written in this sequence.
        for (const FtkColorF* color :
             {&background->gradientTop, &background->gradientMiddle, &background->gradientBottom}) {
            AppendColor(gradient, COLOR_F, *color);
            AppendColor(gradient, LIN_COLOR_F, *color);
        }
    }
    FtkChunk* selector = FtkFindIn(mdata, USE_BIT_MAP);
    if (!selector) selector = FtkFindIn(mdata, USE_SOLID_BGND);
    if (!selector) selector = FtkFindIn(mdata, USE_V_GRADIENT);
    // Clearing sets the tag to 0 but leaves the chunk linked in its place, so the pointer stays
    // good for the new tag below. For no background it simply remains with tag 0.
    if (selector) FtkClearChunk(selector);
    if (background->activeBackground == kFtkNoBackground) return;
    if (!selector) selector = FtkAddChunk(USE_BIT_MAP, mdata);
    // The three selector tags share rank 12 in FtkChunkOrder, so retagging does not disturb the
    // order of the children. Going from bitmap to solid, the tag runs from USE_BIT_MAP over 0 to
    // USE_SOLID_BGND.
    if (selector) selector->tag = SelectorTag(background->activeBackground);
}
