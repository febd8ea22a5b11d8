// Reading the data records of chunks from their files.
#include "formats/3dsftk/ftk_chunk_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_layout_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file.h"
#include "formats/3dsftk/ftk_error_internal.h"

using namespace FtkTag;

namespace {

constexpr const char* kModule = "chunk3ds";

// Reads one record from the chunk's own bytes: every field is taken from what is left of the
// chunk, so a record never reaches into the chunk's siblings or past the file's end.
class DataReader {
public:
    // The budget is only a number and knows nothing of the file's own position. The caller must
    // have placed the file at the first of these bytes, and every read must be charged here, or
    // the two drift apart.
    explicit DataReader(std::uint64_t bytes) : mLeft(bytes) {}

    std::uint64_t Left() const { return mLeft; }

    bool Take(std::uint64_t bytes) {
        // The comparison comes before the subtraction because the count is unsigned: with 3 bytes
        // left, taking 4 would wrap to a huge budget instead of failing.
        if (bytes > mLeft) {
            FtkPushError(ERR_READING_FILE);
            return false;
        }
        mLeft -= bytes;
        return true;
    }
    // A count of elements of the given size that must fit in what is left.
    bool Fits(std::uint64_t count, std::uint64_t elementBytes) {
        // Dividing what is left avoids the overflow that count times elementBytes could have, and
        // the max keeps a size of 0 from dividing by zero. With 10 bytes left and elements of 4,
        // the quotient is 2, so a count of 3 is refused. Nothing is charged here; the reads that
        // follow still take their bytes.
        if (count > mLeft / std::max<std::uint64_t>(elementBytes, 1)) {
            FtkPushError(ERR_INVALID_CHUNK);
            return false;
        }
        return true;
    }
    // The order matters in this and the next five readers: the bytes are charged first, so a
    // refused Take leaves the file alone, and Ok is asked after the read, because the value
    // returned cannot itself tell of a failure.
    bool Short(std::int16_t* value) { return Take(2) && (*value = FtkReadShort(), Ok()); }
    bool Word(std::uint16_t* value) { return Take(2) && (*value = FtkReadWord(), Ok()); }
    bool Long(std::int32_t* value) { return Take(4) && (*value = FtkReadLong(), Ok()); }
    bool Dword(std::uint32_t* value) { return Take(4) && (*value = FtkReadDword(), Ok()); }
    bool Byte(std::uint8_t* value) { return Take(1) && (*value = FtkReadByte(), Ok()); }
    bool Char(std::int8_t* value) { return Take(1) && (*value = FtkReadChar(), Ok()); }
    // Each float is charged and checked by itself, so a failure partway leaves the earlier ones
    // stored. The target must have room for count floats in a row.
    bool Floats(float* values, int count) {
        for (int i = 0; i < count; ++i) {
            if (!Take(4)) return false;
            values[i] = FtkReadFloat();
            if (!Ok()) return false;
        }
        return true;
    }
    bool Point(FtkPoint* point) {
        // Read into a local first, so the caller's point changes only when all three floats
        // arrived.
        float values[3];
        if (!Floats(values, 3)) return false;
        *point = {values[0], values[1], values[2]};
        return true;
    }
    // A zero-terminated text of at most limit characters into a buffer of limit + 1 bytes; a
    // limit of 0 bounds the text by the chunk alone.
    bool TextInto(char* buffer, int limit) {
        // The bound counts the closing zero: a limit of 9 gives 10 bytes, and with just 4 bytes
        // left in the chunk max becomes 4.
        const std::uint64_t bound = limit > 0 ? static_cast<std::uint64_t>(limit) + 1 : mLeft;
        const int max = static_cast<int>(std::min<std::uint64_t>(bound, mLeft));
        // With nothing left, Take(1) cannot succeed; calling it records the error for the missing
        // zero.
        if (max <= 0) return Take(1);
        if (!FtkReadString(buffer, max)) return false;
        // The text and its zero are charged, not the whole of max: a text of 4 characters costs 5
        // bytes, and the next field starts right behind it.
        mLeft -= std::strlen(buffer) + 1;
        return true;
    }
    // A name longer than the limit (other programs write names past the format's) is read to its
    // zero inside the chunk and cut to the limit.
    bool NameInto(char* buffer, int limit) {
        const std::uint64_t bound = limit > 0 ? static_cast<std::uint64_t>(limit) + 1 : mLeft;
        const int max = static_cast<int>(std::min<std::uint64_t>(bound, mLeft));
        if (max <= 0) return Take(1);
        std::uint64_t used = 0;
        bool cut = false;
        // Two bounds go in: max for what the buffer can hold, mLeft for how far the search for the
        // zero may run. For a limit of 10 and a name of 14 characters, 10 are kept while used
        // covers all 14 and the zero, so the following field is still found.
        if (!FtkReadStringCut(buffer, max, mLeft, &used, &cut)) return false;
        // A cut name is noted but does not fail the record.
        if (cut) FtkNoteCutText();
        mLeft -= used;
        return true;
    }
    bool Text(char** text, int limit, bool name = false) {
        // The scratch buffer is sized from the smaller of the limit and the bytes left: a limit of
        // 512 with 40 bytes left needs just 41. The added 1 also keeps the buffer from being empty
        // when the chunk is used up.
        const std::uint64_t room = limit > 0 ? static_cast<std::uint64_t>(limit) + 1 : mLeft + 1;
        std::vector<char> scratch(
            static_cast<std::size_t>(std::min<std::uint64_t>(room, mLeft + 1)));
        // The name flag chooses what happens to a text over the limit: NameInto cuts it and goes
        // on, TextInto reads with the limit as its hard bound.
        if (!(name ? NameInto(scratch.data(), limit) : TextInto(scratch.data(), limit))) return false;
        *text = FtkCopyText(scratch.data());
        return *text != nullptr;
    }
    // A text in a field of exactly limit + 1 bytes.
    bool FixedText(char** text, int limit) {
        // The whole field is charged however short the text in it is: a limit of 10 always costs
        // 11 bytes.
        if (!Take(static_cast<std::uint64_t>(limit) + 1)) return false;
        return FtkReadFixedStringAlloc(text, limit) != 0;
    }
    // count words of wordBytes each, in file order, into words.
    bool Words(void* words, std::uint64_t count, int wordBytes) {
        // The product is charged before it is narrowed to 32 bits for the read, so it can be no
        // larger than what the chunk had left.
        const std::uint64_t bytes = count * static_cast<std::uint64_t>(wordBytes);
        if (!Take(bytes) || !FtkReadBytes(static_cast<std::uint32_t>(bytes), words)) return false;
        auto* raw = static_cast<unsigned char*>(words);
        // The conversion runs in place over the bytes just read. A width other than 2 is handled
        // as 4, so callers may pass only these two. The memcpy stores each value without asking
        // for an aligned address.
        for (std::uint64_t i = 0; i < count; ++i, raw += wordBytes) {
            if (wordBytes == 2) {
                const std::uint16_t value = FtkCopyFromFileOrder16(raw);
                std::memcpy(raw, &value, 2);
            } else {
                const std::uint32_t value = FtkCopyFromFileOrder32(raw);
                std::memcpy(raw, &value, 4);
            }
        }
        return true;
    }
    bool Key(FtkKeyHeader* key) {
        *key = FtkKeyHeader{};
        // The lowest five flag bits tell which of the optional floats follow, in the order of the
        // table below. Flags of 5 (bits 0 and 2) bring tension and bias, making the key 6 + 8 = 14
        // bytes; the other three keep what the reset above gave them.
        if (!Dword(&key->frame) || !Word(&key->flags)) return false;
        float* const floats[] = {&key->tension, &key->continuity, &key->bias, &key->easeTo,
                                 &key->easeFrom};
        for (int bit = 0; bit < 5; ++bit) {
            if ((key->flags & (1u << bit)) && !Floats(floats[bit], 1)) return false;
        }
        return true;
    }

private:
    // The file functions used here hand back values rather than a status, so failure is learned
    // from the pending error.
    static bool Ok() { return !FtkErrorPending(); }

    std::uint64_t mLeft;
};

// count words of wordBytes each, from memory order to file order, in one write.
template <typename T>
bool ReadArray(DataReader& in, std::uint16_t* count, T** items, int wordBytes) {
    // The count is checked against the chunk before anything is allocated. The check uses the size
    // in memory, so T must have the same size and field order as its form in the file, with no
    // padding.
    if (!in.Word(count) || !in.Fits(*count, sizeof(T))) return false;
    if (*count == 0) return true;
    *items = FtkNewArray<T>(kModule, __LINE__, *count);
    // The count of elements becomes a count of words: 5 elements of 12 bytes with words of 4 give
    // 15. wordBytes must be the width of every field in T, since the byte order is converted word
    // by word.
    return *items && in.Words(*items, std::uint64_t{*count} * sizeof(T) / wordBytes, wordBytes);
}

// Reads a track as two parallel arrays, where key i belongs to the value at i times valueBytes.
// Whatever was allocated before a failure stays in the track, for FtkReadChunkData to release.
bool ReadTrack(DataReader& in, std::int32_t tag, FtkTrackData* track) {
    if (!in.Take(14) || !FtkReadTrackHeader(&track->header)) return false;
    const std::uint32_t valueBytes = FtkTrackValueSize(tag);
    const std::uint32_t count = track->header.keyCount;
    // Every key takes its frame, flags and at least one byte of its value: a count that cannot
    // fit in the chunk is refused before anything is sized from it.
    const std::uint32_t leastKey = 6 + (tag == MORPH_TRACK_TAG ? 1 : valueBytes);
    // For a value of one float the least key is 6 + 4 = 10 bytes, so 95 bytes left allow at most 9
    // keys. The optional floats of a key are not counted here; Key charges them as they come.
    if (!in.Fits(count, leastKey)) return false;
    if (count == 0) return true;
    track->keys = FtkNewArray<FtkKeyHeader>(kModule, __LINE__, count);
    if (!track->keys) return false;
    // A tag with a value size of 0 gets keys alone, and values stays as it was.
    if (valueBytes) {
        track->values = FtkCalloc(kModule, __LINE__, count, valueBytes);
        if (!track->values) {
            FtkPushError(ERR_NO_MEM);
            return false;
        }
    }
    auto* values = static_cast<unsigned char*>(track->values);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!in.Key(&track->keys[i])) return false;
        unsigned char* value = values ? values + std::uint64_t{i} * valueBytes : nullptr;
        // A morph value is a text of up to 9 characters, so each slot needs room for 10 bytes.
        // Other values are read as valueBytes / 4 floats, 3 for a size of 12.
        if (tag == MORPH_TRACK_TAG) {
            if (!in.TextInto(reinterpret_cast<char*>(value), 9)) return false;
        } else if (valueBytes && !in.Floats(reinterpret_cast<float*>(value), valueBytes / 4)) {
            return false;
        }
    }
    return true;
}

// Reads the layouts that need no memory beyond the record itself. The order of the calls in each
// chain is the order of the fields in the file, and the first failure stops the chain.
bool ReadFixed(DataReader& in, FtkLayout layout, void* data) {
    switch (layout) {
        case FtkLayout::Int32:
            return in.Long(&static_cast<FtkIntData*>(data)->value);
        case FtkLayout::Int16:
            return in.Short(&static_cast<FtkShortData*>(data)->value);
        case FtkLayout::Word:
            return in.Word(&static_cast<FtkWordData*>(data)->value);
        case FtkLayout::Float:
            return in.Floats(&static_cast<FtkFloatData*>(data)->value, 1);
        case FtkLayout::Byte:
            return in.Byte(&static_cast<FtkByteData*>(data)->value);
        case FtkLayout::ColorF:
            // Counts on green and blue following red directly, as three floats are written from
            // its address.
            return in.Floats(&static_cast<FtkColorF*>(data)->red, 3);
        case FtkLayout::Color24: {
            auto* color = static_cast<FtkColor24*>(data);
            return in.Byte(&color->red) && in.Byte(&color->green) && in.Byte(&color->blue);
        }
        case FtkLayout::MeshMatrix:
            return in.Floats(static_cast<FtkMeshMatrixData*>(data)->matrix, 12);
        case FtkLayout::MeshTextureInfo: {
            auto* info = static_cast<FtkMeshTextureInfoData*>(data);
            return in.Word(&info->mapType) && in.Floats(info->values, 6) &&
                   in.Floats(info->matrix, 12) && in.Floats(info->sizes, 3);
        }
        case FtkLayout::Point:
            return in.Point(static_cast<FtkPoint*>(data));
        case FtkLayout::BoundBox: {
            auto* box = static_cast<FtkBoundBoxData*>(data);
            return in.Point(&box->min) && in.Point(&box->max);
        }
        case FtkLayout::Fog:
            return in.Floats(static_cast<FtkFogData*>(data)->values, 4);
        case FtkLayout::LayerFog: {
            auto* fog = static_cast<FtkLayerFogData*>(data);
            return in.Floats(fog->values, 3) && in.Dword(&fog->flags);
        }
        case FtkLayout::View: {
            auto* view = static_cast<FtkViewData*>(data);
            return in.Floats(&view->width, 1) && in.Point(&view->target);
        }
        case FtkLayout::ViewUser: {
            auto* view = static_cast<FtkViewUserData*>(data);
            return in.Floats(view->values, 4) && in.Point(&view->target);
        }
        case FtkLayout::Spotlight: {
            auto* spot = static_cast<FtkSpotlightData*>(data);
            return in.Point(&spot->target) && in.Floats(&spot->hotspot, 1) &&
                   in.Floats(&spot->falloff, 1);
        }
        case FtkLayout::LocalShadow2: {
            auto* shadow = static_cast<FtkLocalShadow2Data*>(data);
            // Takes 4 + 4 + 2 = 10 bytes, the same number SkipRuleOf gives for DL_LOCAL_SHADOW2.
            // The two must stay in step.
            return in.Floats(&shadow->bias, 1) && in.Floats(&shadow->filter, 1) &&
                   in.Short(&shadow->mapSize);
        }
        case FtkLayout::Camera: {
            auto* camera = static_cast<FtkCameraData*>(data);
            return in.Point(&camera->position) && in.Point(&camera->target) &&
                   in.Floats(&camera->roll, 1) && in.Floats(&camera->lens, 1);
        }
        case FtkLayout::CamRanges: {
            auto* ranges = static_cast<FtkCamRangesData*>(data);
            return in.Floats(&ranges->nearRange, 1) && in.Floats(&ranges->farRange, 1);
        }
        case FtkLayout::ViewportLayout: {
            auto* layoutData = static_cast<FtkViewportLayoutData*>(data);
            for (std::int16_t& value : layoutData->values) {
                if (!in.Short(&value)) return false;
            }
            return true;
        }
        case FtkLayout::ViewportSize: {
            auto* size = static_cast<FtkViewportSizeData*>(data);
            for (std::uint16_t& value : size->values) {
                if (!in.Word(&value)) return false;
            }
            return true;
        }
        case FtkLayout::AutoCubic: {
            auto* cubic = static_cast<FtkAutoCubicData*>(data);
            return in.Char(&cubic->shadeLevel) && in.Char(&cubic->antiAlias) &&
                   in.Short(&cubic->flags) && in.Dword(&cubic->mapSize) &&
                   in.Dword(&cubic->frameInterval);
        }
        case FtkLayout::KfSegment: {
            auto* segment = static_cast<FtkKfSegmentData*>(data);
            return in.Long(&segment->first) && in.Long(&segment->last);
        }
        // No error is pushed for a layout without a case; FtkReadChunkData adds one when it sees
        // the failure.
        default:
            return false;
    }
}

bool ReadBlock(DataReader& in, FtkBlockData* block) {
    const std::uint64_t bytes = in.Left();
    // The size field is a signed 32-bit number, so a larger block could not be described.
    if (bytes > 0x7FFFFFFF) {
        FtkPushError(ERR_INVALID_CHUNK);
        return false;
    }
    block->size = static_cast<std::int32_t>(bytes);
    // An empty block is a success: size 0 and no memory.
    if (bytes == 0) return true;
    block->data = FtkMalloc(kModule, __LINE__, static_cast<std::size_t>(bytes));
    if (!block->data) {
        FtkPushError(ERR_NO_MEM);
        return false;
    }
    return in.Take(bytes) && FtkReadBytes(static_cast<std::uint32_t>(bytes), block->data);
}

// Handles the layouts whose records point to memory of their own and passes the rest to ReadFixed.
// Each pointer is stored in the record as soon as it exists, so that a later failure in the same
// record leaves nothing out of reach of the release.
bool ReadOwning(DataReader& in, const FtkChunk* chunk, FtkTagLayout layout, void* data) {
    switch (layout.layout) {
        case FtkLayout::Raw:
        case FtkLayout::Block:
            return ReadBlock(in, static_cast<FtkBlockData*>(data));
        case FtkLayout::Text:
            return in.Text(&static_cast<FtkTextData*>(data)->text, layout.textBound, true);
        case FtkLayout::PointArray: {
            auto* array = static_cast<FtkPointArrayData*>(data);
            return ReadArray(in, &array->count, &array->points, 4);
        }
        case FtkLayout::PointFlagArray: {
            auto* array = static_cast<FtkPointFlagArrayData*>(data);
            return ReadArray(in, &array->count, &array->flags, 2);
        }
        case FtkLayout::FaceArray: {
            auto* array = static_cast<FtkFaceArrayData*>(data);
            return ReadArray(in, &array->count, &array->faces, 2);
        }
        case FtkLayout::TexVerts: {
            auto* array = static_cast<FtkTexVertsData*>(data);
            return ReadArray(in, &array->count, &array->texVerts, 4);
        }
        case FtkLayout::MaterialGroup: {
            auto* group = static_cast<FtkMaterialGroupData*>(data);
            return in.Text(&group->name, layout.textBound, true) &&
                   ReadArray(in, &group->count, &group->faces, 2);
        }
        case FtkLayout::SmoothGroup: {
            auto* smooth = static_cast<FtkSmoothGroupData*>(data);
            // One mask per face and no count on disk; a face count never exceeds 16 bits.
            const std::uint64_t masks = std::min<std::uint64_t>(in.Left() / 4, 0xFFFF);
            // The cast loses nothing, as masks is at most 0xFFFF. 20 bytes left give 5 masks;
            // 300000 would give 75000 and are held to 65535, with the rest left unread.
            smooth->count = static_cast<std::uint16_t>(masks);
            if (masks == 0) return true;
            smooth->groups = FtkNewArray<std::uint32_t>(kModule, __LINE__, masks);
            return smooth->groups && in.Words(smooth->groups, masks, 4);
        }
        case FtkLayout::BoxMap: {
            auto* box = static_cast<FtkBoxMapData*>(data);
            // The names lie one behind the other, each ending at its own zero, so one that fails
            // makes the start of the next unknown and ends the record.
            for (char*& name : box->names) {
                if (!in.Text(&name, layout.textBound)) return false;
            }
            return true;
        }
        case FtkLayout::ViewportData: {
            auto* view = static_cast<FtkViewportData*>(data);
            for (std::int16_t& value : view->values) {
                if (!in.Short(&value)) return false;
            }
            return in.Floats(&view->zoom, 1) && in.Point(&view->center) &&
                   in.Floats(&view->horizontalAngle, 1) && in.Floats(&view->verticalAngle, 1) &&
                   in.FixedText(&view->cameraName, layout.textBound);
        }
        case FtkLayout::KfHeader: {
            auto* header = static_cast<FtkKfHeaderData*>(data);
            return in.Short(&header->revision) && in.Text(&header->fileName, layout.textBound) &&
                   in.Long(&header->animationLength);
        }
        case FtkLayout::NodeHeader: {
            auto* header = static_cast<FtkNodeHeaderData*>(data);
            return in.Text(&header->name, layout.textBound, true) && in.Word(&header->flags1) &&
                   in.Word(&header->flags2) && in.Short(&header->parentIndex);
        }
        case FtkLayout::Track:
            return ReadTrack(in, chunk->tag, static_cast<FtkTrackData*>(data));
        default:
            return ReadFixed(in, layout.layout, data);
    }
}

}  // namespace

// Loads a chunk's record on first use and stores it in the chunk. The tag gives the layout, the
// layout gives the record's size and its reader, and a DataReader limits the reading to the chunk.
// The current file and its position are changed and not put back. Null comes with an error for a
// failure, but without one for a chunk that has no record to read.
void* FtkReadChunkData(FtkChunk* chunk) {
    if (!chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    // Later calls return the same record, including changes made to it in memory, and do not touch
    // the file.
    if (chunk->data) return chunk->data;
    const FtkTagLayout layout = FtkLayoutOf(chunk->tag);
    if (!FtkChunkHasRecord(chunk, layout.layout) || layout.layout == FtkLayout::ParentName)
        return nullptr;
    // A chunk built in memory without data has none to read.
    if (chunk->readFileIndex == kFtkNoFileIndex) return nullptr;
    // The size counts the 6 header bytes, so a smaller one cannot be right, and the subtraction
    // for the reader below would wrap.
    if (!FtkIsFileIndexValid(chunk->readFileIndex) || chunk->size < 6) {
        FtkPushError(ERR_READING_FILE);
        return nullptr;
    }
    FtkSetCurrentFileByIndex(chunk->readFileIndex);
    if (FtkSeek(static_cast<std::int64_t>(chunk->position) + 6) != 0) {
        FtkPushError(ERR_READING_FILE);
        return nullptr;
    }
    // The record starts zeroed, so after a failure partway the pointers not yet set are null when
    // it is released.
    void* data = FtkCalloc(kModule, __LINE__, 1, FtkLayoutRecordSize(layout.layout));
    if (!data) {
        FtkPushError(ERR_NO_MEM);
        return nullptr;
    }
    DataReader in(chunk->size - 6u);
    // The pending error is asked for as well, so a record is dropped even when its reader returned
    // true.
    if (!ReadOwning(in, chunk, layout, data) || FtkErrorPending()) {
        // A record that could not be read whole is not kept.
        FtkReleaseOwnedData(layout.layout, data);
        FtkFree(data);
        // Some readers fail without pushing an error, such as ReadFixed for an unknown layout;
        // this gives the caller one in that case.
        if (!FtkErrorFlag) FtkPushError(ERR_READING_FILE);
        return nullptr;
    }
    // Stored only now, so a chunk never holds a half-read record.
    chunk->data = data;
    return data;
}
