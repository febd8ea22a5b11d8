/*
 * Writes a settings record into the keyframer section of a database: the header step updates KFHDR
 * and KFCURTIME, the segment step KFSEG. Both steps can also be called on their own, so each
 * checks its arguments and fetches KFDATA for itself. Failures travel through the toolkit's
 * pending error, which the code tests after calls that return nothing. The caller owns the record,
 * from the init call to the release call.
 */
#include "formats/3dsftk/ftk_keyframe_settings.h"

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_entity_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_keyframer.h"

using namespace FtkTag;

namespace {

constexpr const char* kModule = "3dskey";

bool CheckPut(FtkDatabase* database, const FtkKeyframeSettingsRecord* settings) {
    if (!database || !settings) {
        FtkPushError(ERR_INVALID_ARG);
        return false;
    }
    return FtkCheckDatabaseKind(database, true, true, false);
}

FtkChunk* KeyframerOf(FtkDatabase* database) {
    FtkChunk* kfdata = nullptr;
    FtkGetKeyframerSection(database->root, &kfdata);
    return FtkErrorPending() ? nullptr : kfdata;
}

}  // namespace

// A null *settings gets a new record and any other is reset in place, so the pointer must be null
// or point to a live record before the call.
void FtkInitKeyframeSettings(FtkKeyframeSettingsRecord** settings) {
    if (!settings) return FtkPushError(ERR_INVALID_ARG);
    if (!*settings) {
        *settings = FtkNewRecord<FtkKeyframeSettingsRecord>(kModule, __LINE__);
        if (!*settings) return;
    }
    **settings = {30, 0, 0, 0, 30};
}

void FtkReleaseKeyframeSettings(FtkKeyframeSettingsRecord** settings) {
    if (!settings) return;
    FtkFree(*settings);
    *settings = nullptr;
}

void FtkPutKeyframeSettings(FtkDatabase* database, const FtkKeyframeSettingsRecord* settings) {
    if (!CheckPut(database, settings)) return;
    FtkPutKeyframeHeader(database, settings);
    if (!FtkErrorPending()) FtkPutKeyframeSegment(database, settings);
}

void FtkPutKeyframeHeader(FtkDatabase* database, const FtkKeyframeSettingsRecord* settings) {
    if (!CheckPut(database, settings)) return;
    FtkChunk* kfdata = KeyframerOf(database);
    if (!kfdata) return;
    FtkChunk* header = FtkFindIn(kfdata, KFHDR);
    auto* data = FtkDataOf<FtkKfHeaderData>(header);
    if (FtkErrorPending()) return;
    // Revision 5 and the empty name go only into a KFHDR that had no data; one already filled
    // keeps both, and only its length changes.
    if (!data) {
        if (!header) header = FtkAddChunk(KFHDR, kfdata);
        data = header ? static_cast<FtkKfHeaderData*>(FtkInitChunkData(header)) : nullptr;
        if (!data) return;
        data->revision = 5;
        data->fileName = FtkCopyText("");
    }
    data->animationLength = static_cast<std::int32_t>(settings->animationLength);
    FtkKeepDataInMemory(header);
    FtkChunk* current = FtkFindIn(kfdata, KFCURTIME);
    auto* frame = FtkDataOf<FtkIntData>(current);
    if (FtkErrorPending()) return;
    if (!frame) {
        if (!current) current = FtkAddChunk(KFCURTIME, kfdata);
        frame = current ? static_cast<FtkIntData*>(FtkInitChunkData(current)) : nullptr;
        if (!frame) return;
    }
    frame->value = static_cast<std::int32_t>(settings->currentFrame);
    FtkKeepDataInMemory(current);
}

void FtkPutKeyframeSegment(FtkDatabase* database, const FtkKeyframeSettingsRecord* settings) {
    if (!CheckPut(database, settings)) return;
    // Fetched before the segmentUsed test, so a missing KFDATA is made even when the segment is
    // unused and no KFSEG follows.
    FtkChunk* kfdata = KeyframerOf(database);
    if (!kfdata) return;
    if (!settings->segmentUsed) {
        if (FtkChunk* segment = FtkChildOf(kfdata, KFSEG)) FtkClearChunk(segment);
        return;
    }
    FtkChunk* segment = nullptr;
    // An earlier range is replaced whole. Begin and end go in as given, unsigned in the record and
    // signed in the chunk.
    FtkPutChildChunk(kfdata, KFSEG, &segment);
    if (FtkErrorPending()) return;
    if (auto* data = static_cast<FtkKfSegmentData*>(FtkInitChunkData(segment))) {
        data->first = static_cast<std::int32_t>(settings->segmentBegin);
        data->last = static_cast<std::int32_t>(settings->segmentEnd);
    }
}
