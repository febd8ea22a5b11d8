// Making, writing, copying and freeing the data records of chunks.
#include "formats/3dsftk/ftk_chunk_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_layout_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file.h"

using namespace FtkTag;

namespace {

// Handed with __LINE__ to each allocating call in this file, so an allocation is labelled with the
// place that asked for it.
constexpr const char* kModule = "chunk3ds";

// Writes count words of 2 or 4 bytes with the low byte first, whatever the byte order of the
// machine. The bytes are gathered in a buffer and go out in one FtkWriteBytes call. Any wordBytes
// other than 2 is handled as 4, so callers pass only those two. Answers true for no words at all,
// which lets it stand in a chain of && writes.
bool WriteWords(const void* words, std::uint64_t count, int wordBytes) {
    if (count == 0) return true;
    std::vector<unsigned char> bytes(count * static_cast<std::uint64_t>(wordBytes));
    // Each word is taken out with memcpy because the source may be a plain byte array, as track
    // values are, with no promise of alignment.
    const auto* raw = static_cast<const unsigned char*>(words);
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned char* out = bytes.data() + i * static_cast<std::uint64_t>(wordBytes);
        if (wordBytes == 2) {
            std::uint16_t value;
            std::memcpy(&value, raw + i * 2, 2);
            out[0] = static_cast<unsigned char>(value);
            // The 16-bit value 0x1234 leaves as 34 12; the 32-bit branch does the same over four
            // bytes.
            out[1] = static_cast<unsigned char>(value >> 8);
        } else {
            std::uint32_t value;
            std::memcpy(&value, raw + i * 4, 4);
            for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(value >> (8 * b));
        }
    }
    return FtkWriteBytes(static_cast<std::uint32_t>(bytes.size()), bytes.data()) != 0;
}

// Writes a 16-bit count and then the items as a run of words. T must consist of wordBytes-sized
// words without padding, since its memory is walked as such.
template <typename T>
void WriteArray(std::uint16_t count, const T* items, int wordBytes) {
    // A null array is written with count 0 whatever the record says, so the count on disk never
    // announces items that do not follow.
    const std::uint16_t written = items ? count : 0;
    FtkWriteWord(written);
    // The item count becomes a word count: 10 face indexes of 2 bytes with wordBytes 2 give 10 * 2
    // / 2 = 10 words, while an item of three floats would give three words each.
    WriteWords(items, std::uint64_t{written} * sizeof(T) / wordBytes, wordBytes);
}

// Writes the track header and then, key by key, the key's header followed at once by its value. In
// memory the keys and values are two separate arrays; on disk they alternate.
void WriteTrack(std::int32_t tag, const FtkTrackData* track) {
    const std::uint32_t valueBytes = FtkTrackValueSize(tag);
    // A copy, so that lowering the key count for the file leaves the record in memory as it was.
    FtkTrackHeader header = track->header;
    // Without keys, or without values for a tag that has them, the track is written as empty. The
    // loop below runs on the same lowered count, so it never touches the missing array.
    if (!track->keys || (valueBytes && !track->values)) header.keyCount = 0;
    FtkWriteTrackHeader(&header);
    const auto* values = static_cast<const unsigned char*>(track->values);
    for (std::uint32_t i = 0; i < header.keyCount; ++i) {
        FtkWriteKeyHeader(&track->keys[i]);
        // A hide track has keys but no values, so the key header is all there is to write.
        if (!valueBytes) continue;
        // Values are packed at valueBytes apart: for rotations of 16 bytes the value of key 2
        // starts at byte 32.
        const unsigned char* value = values + std::uint64_t{i} * valueBytes;
        // The morph value is the one kind that is text and not 32-bit words. It goes through a
        // local field of the slot's size and is written as a string.
        if (tag == MORPH_TRACK_TAG) {
            char name[sizeof(FtkMorphValue)];
            FtkCopyToField(name, reinterpret_cast<const char*>(value));
            FtkWriteString(name);
        } else {
            // All other values are made of 32-bit words only, so a rotation of 16 bytes is written
            // as four.
            WriteWords(value, valueBytes / 4, 4);
        }
    }
}

// The fields of each fixed layout, read and written in disk order.
void WriteFixed(FtkLayout layout, const void* data) {
    // Records whose members are all words of one size and lie in disk order are written in one run
    // by WriteWords. The others are written member by member, where && stops at the first write
    // that fails.
    switch (layout) {
        case FtkLayout::Int32:
            FtkWriteLong(static_cast<const FtkIntData*>(data)->value);
            return;
        case FtkLayout::Int16:
            FtkWriteShort(static_cast<const FtkShortData*>(data)->value);
            return;
        case FtkLayout::Word:
            FtkWriteWord(static_cast<const FtkWordData*>(data)->value);
            return;
        case FtkLayout::Float:
            FtkWriteFloat(static_cast<const FtkFloatData*>(data)->value);
            return;
        case FtkLayout::Byte:
            FtkWriteByte(static_cast<const FtkByteData*>(data)->value);
            return;
        case FtkLayout::ColorF:
            // Three floats side by side, taken as three 32-bit words; this relies on the record's
            // members keeping their order and having no gap.
            WriteWords(data, 3, 4);
            return;
        case FtkLayout::Color24: {
            const auto* color = static_cast<const FtkColor24*>(data);
            (void)(FtkWriteByte(color->red) && FtkWriteByte(color->green) &&
                   FtkWriteByte(color->blue));
            return;
        }
        case FtkLayout::MeshMatrix:
            WriteWords(data, 12, 4);
            return;
        case FtkLayout::MeshTextureInfo: {
            // The 16-bit map type is followed by padding in memory that the disk does not have, so
            // each member is written on its own: one word of 2 bytes, then 6, 12 and 3 floats.
            const auto* info = static_cast<const FtkMeshTextureInfoData*>(data);
            (void)(FtkWriteWord(info->mapType) && WriteWords(info->values, 6, 4) &&
                   WriteWords(info->matrix, 12, 4) && WriteWords(info->sizes, 3, 4));
            return;
        }
        case FtkLayout::Point:
            FtkWritePoint(static_cast<const FtkPoint*>(data));
            return;
        case FtkLayout::BoundBox:
            WriteWords(data, 6, 4);
            return;
        case FtkLayout::Fog:
            WriteWords(data, 4, 4);
            return;
        case FtkLayout::LayerFog:
            // Three floats and the 32-bit flags: only the word size matters here, so the mixed
            // types can share one run.
            WriteWords(data, 4, 4);
            return;
        case FtkLayout::View: {
            // The record holds the target first but the disk has the width first, so the record
            // cannot be written as one run.
            const auto* view = static_cast<const FtkViewData*>(data);
            (void)(FtkWriteFloat(view->width) && FtkWritePoint(&view->target));
            return;
        }
        case FtkLayout::ViewUser: {
            // As with the other views, the order differs from the record: the four floats come
            // before the target.
            const auto* view = static_cast<const FtkViewUserData*>(data);
            (void)(WriteWords(view->values, 4, 4) && FtkWritePoint(&view->target));
            return;
        }
        case FtkLayout::Spotlight:
            WriteWords(data, 5, 4);
            return;
        case FtkLayout::LocalShadow2: {
            // The trailing map size is 16 bits wide, which keeps this record from being a run of
            // equal words.
            const auto* shadow = static_cast<const FtkLocalShadow2Data*>(data);
            (void)(FtkWriteFloat(shadow->bias) && FtkWriteFloat(shadow->filter) &&
                   FtkWriteShort(shadow->mapSize));
            return;
        }
        case FtkLayout::Camera:
            WriteWords(data, 8, 4);
            return;
        case FtkLayout::CamRanges:
            WriteWords(data, 2, 4);
            return;
        case FtkLayout::ViewportLayout:
            // Seven 16-bit values, hence a word size of 2 and not 4.
            WriteWords(data, 7, 2);
            return;
        case FtkLayout::ViewportSize:
            WriteWords(data, 4, 2);
            return;
        case FtkLayout::AutoCubic: {
            const auto* cubic = static_cast<const FtkAutoCubicData*>(data);
            (void)(FtkWriteChar(cubic->shadeLevel) && FtkWriteChar(cubic->antiAlias) &&
                   FtkWriteShort(cubic->flags) && FtkWriteDword(cubic->mapSize) &&
                   FtkWriteDword(cubic->frameInterval));
            return;
        }
        case FtkLayout::KfSegment:
            WriteWords(data, 2, 4);
            return;
        default:
            // A layout with no case here writes nothing and raises no error, so a new fixed layout
            // needs its own case.
            return;
    }
}

// For the string writers: a missing text is still written, as an empty one, so that the fields
// behind it stay in their place.
const char* TextOrEmpty(const char* text) {
    return text ? text : "";
}

// Writes the records that own texts or arrays and hands every other layout to WriteFixed. The
// chunk is needed for its tag alone, since the layout of a track does not tell the type of its
// values.
void WriteOwning(const FtkChunk* chunk, FtkLayout layout, const void* data) {
    switch (layout) {
        case FtkLayout::Raw:
        case FtkLayout::Block: {
            const auto* block = static_cast<const FtkBlockData*>(data);
            // The size is signed: without the test for above 0, a size of -1 would turn into
            // 4294967295 in the cast.
            if (block->data && block->size > 0) {
                FtkWriteBytes(static_cast<std::uint32_t>(block->size), block->data);
            }
            return;
        }
        case FtkLayout::Text:
            FtkWriteString(TextOrEmpty(static_cast<const FtkTextData*>(data)->text));
            return;
        case FtkLayout::PointArray: {
            const auto* array = static_cast<const FtkPointArrayData*>(data);
            WriteArray(array->count, array->points, 4);
            return;
        }
        case FtkLayout::PointFlagArray: {
            const auto* array = static_cast<const FtkPointFlagArrayData*>(data);
            WriteArray(array->count, array->flags, 2);
            return;
        }
        case FtkLayout::FaceArray: {
            const auto* array = static_cast<const FtkFaceArrayData*>(data);
            WriteArray(array->count, array->faces, 2);
            return;
        }
        case FtkLayout::TexVerts: {
            const auto* array = static_cast<const FtkTexVertsData*>(data);
            WriteArray(array->count, array->texVerts, 4);
            return;
        }
        case FtkLayout::MaterialGroup: {
            const auto* group = static_cast<const FtkMaterialGroupData*>(data);
            // The name comes before the count and the face indexes, although the count is what
            // sizes the array behind it.
            FtkWriteString(TextOrEmpty(group->name));
            WriteArray(group->count, group->faces, 2);
            return;
        }
        case FtkLayout::SmoothGroup: {
            const auto* smooth = static_cast<const FtkSmoothGroupData*>(data);
            // The masks go out with no count in front, unlike the other arrays: five masks make 20
            // bytes, and a reader has to find their number from the chunk's size.
            if (smooth->groups) WriteWords(smooth->groups, smooth->count, 4);
            return;
        }
        case FtkLayout::BoxMap:
            // All six names are written, missing ones as empty strings, because a name is known
            // only by its position.
            for (const char* name : static_cast<const FtkBoxMapData*>(data)->names) {
                FtkWriteString(TextOrEmpty(name));
            }
            return;
        case FtkLayout::ViewportData: {
            // The disk order is the record's order, but the record mixes 16-bit values, floats and
            // a pointer, so it is written in parts. The camera name goes into a field of fixed
            // width, unlike the names of other records.
            const auto* view = static_cast<const FtkViewportData*>(data);
            (void)(WriteWords(view->values, 7, 2) && FtkWriteFloat(view->zoom) &&
                   FtkWritePoint(&view->center) && FtkWriteFloat(view->horizontalAngle) &&
                   FtkWriteFloat(view->verticalAngle) &&
                   FtkWriteFixedString(TextOrEmpty(view->cameraName), 11));
            return;
        }
        case FtkLayout::KfHeader: {
            const auto* header = static_cast<const FtkKfHeaderData*>(data);
            (void)(FtkWriteShort(header->revision) &&
                   FtkWriteString(TextOrEmpty(header->fileName)) &&
                   FtkWriteLong(header->animationLength));
            return;
        }
        case FtkLayout::NodeHeader: {
            const auto* header = static_cast<const FtkNodeHeaderData*>(data);
            (void)(FtkWriteString(TextOrEmpty(header->name)) && FtkWriteWord(header->flags1) &&
                   FtkWriteWord(header->flags2) && FtkWriteShort(header->parentIndex));
            return;
        }
        case FtkLayout::Track:
            WriteTrack(chunk->tag, static_cast<const FtkTrackData*>(data));
            return;
        default:
            // Not an owning layout: the record is plain values.
            WriteFixed(layout, data);
            return;
    }
}

// Keeps a null text null. A null result can therefore mean either no text or a failed copy, which
// is why CopyOwned asks FtkErrorPending for the outcome.
char* CopyOwnedText(const char* text) {
    return text ? FtkCopyText(text) : nullptr;
}

// Replaces the owned parts of a record that was copied byte for byte by copies of their own.
bool CopyOwned(std::int32_t tag, FtkLayout layout, void* data) {
    // On entry the pointers still belong to the source record. On return, failed or not, each must
    // be a copy or null, because FtkCopyChunkData frees what the record owns after a failure and
    // would otherwise free the source's parts. Answers false when an error is pending, including
    // one that was pending before the call.
    switch (layout) {
        case FtkLayout::Raw:
        case FtkLayout::Block: {
            auto* block = static_cast<FtkBlockData*>(data);
            block->data =
                FtkCopyArray(kModule, __LINE__, static_cast<const unsigned char*>(block->data),
                             block->size > 0 ? static_cast<std::size_t>(block->size) : 0);
            // Keeps size and data in agreement: a block without bytes has size 0.
            if (!block->data) block->size = 0;
            return !FtkErrorPending();
        }
        case FtkLayout::Text:
        case FtkLayout::ParentName: {
            auto* text = static_cast<FtkTextData*>(data);
            text->text = CopyOwnedText(text->text);
            return !FtkErrorPending();
        }
        case FtkLayout::PointArray: {
            auto* array = static_cast<FtkPointArrayData*>(data);
            array->points = FtkCopyArray(kModule, __LINE__, array->points, array->count);
            return !FtkErrorPending();
        }
        case FtkLayout::PointFlagArray: {
            auto* array = static_cast<FtkPointFlagArrayData*>(data);
            array->flags = FtkCopyArray(kModule, __LINE__, array->flags, array->count);
            return !FtkErrorPending();
        }
        case FtkLayout::FaceArray: {
            auto* array = static_cast<FtkFaceArrayData*>(data);
            array->faces = FtkCopyArray(kModule, __LINE__, array->faces, array->count);
            return !FtkErrorPending();
        }
        case FtkLayout::TexVerts: {
            auto* array = static_cast<FtkTexVertsData*>(data);
            array->texVerts = FtkCopyArray(kModule, __LINE__, array->texVerts, array->count);
            return !FtkErrorPending();
        }
        case FtkLayout::MaterialGroup: {
            auto* group = static_cast<FtkMaterialGroupData*>(data);
            // The source's name is set aside and the field nulled while the faces are copied, so
            // the record does not hold a borrowed name in between.
            const char* name = group->name;
            group->name = nullptr;
            group->faces = FtkCopyArray(kModule, __LINE__, group->faces, group->count);
            group->name = CopyOwnedText(name);
            return !FtkErrorPending();
        }
        case FtkLayout::SmoothGroup: {
            auto* smooth = static_cast<FtkSmoothGroupData*>(data);
            smooth->groups = FtkCopyArray(kModule, __LINE__, smooth->groups, smooth->count);
            return !FtkErrorPending();
        }
        case FtkLayout::BoxMap: {
            auto* box = static_cast<FtkBoxMapData*>(data);
            // The six borrowed names are kept here and the record is cleared first. When the loop
            // stops early, say after name 2 fails, names 3 to 5 are null and not the source's.
            const FtkBoxMapData source = *box;
            *box = FtkBoxMapData{};
            for (int i = 0; i < 6 && !FtkErrorPending(); ++i) {
                box->names[i] = CopyOwnedText(source.names[i]);
            }
            return !FtkErrorPending();
        }
        case FtkLayout::ViewportData: {
            auto* view = static_cast<FtkViewportData*>(data);
            view->cameraName = CopyOwnedText(view->cameraName);
            return !FtkErrorPending();
        }
        case FtkLayout::KfHeader: {
            auto* header = static_cast<FtkKfHeaderData*>(data);
            header->fileName = CopyOwnedText(header->fileName);
            return !FtkErrorPending();
        }
        case FtkLayout::NodeHeader: {
            auto* header = static_cast<FtkNodeHeaderData*>(data);
            header->name = CopyOwnedText(header->name);
            return !FtkErrorPending();
        }
        case FtkLayout::Track: {
            auto* track = static_cast<FtkTrackData*>(data);
            const std::uint32_t count = track->header.keyCount;
            const void* values = track->values;
            // Nulled before the keys are copied: the early return below would otherwise leave the
            // source's values in a record that is about to be freed.
            track->values = nullptr;
            track->keys = FtkCopyArray(kModule, __LINE__, track->keys, track->keys ? count : 0);
            if (FtkErrorPending()) return false;
            // The value size depends on the tag: 3 rotation keys of 16 bytes copy 48 bytes, and a
            // hide track copies 0.
            const std::size_t valueBytes = FtkTrackValueSize(tag);
            track->values =
                FtkCopyArray(kModule, __LINE__, static_cast<const unsigned char*>(values),
                             values ? count * valueBytes : 0);
            return !FtkErrorPending();
        }
        default:
            // Records of the remaining layouts own nothing, so the byte copy is already complete.
            return true;
    }
}

// Frees what a record owns, not the record.
}  // namespace

// The cases must match those of CopyOwned: an owned part freed here but not copied there would be
// freed twice, and one copied but not freed would leak. The pointers are not nulled, so the record
// must be freed or refilled before it is used again.
void FtkReleaseOwnedData(FtkLayout layout, void* data) {
    switch (layout) {
        case FtkLayout::Raw:
        case FtkLayout::Block:
            FtkFree(static_cast<FtkBlockData*>(data)->data);
            return;
        case FtkLayout::Text:
        case FtkLayout::ParentName:
            FtkFree(static_cast<FtkTextData*>(data)->text);
            return;
        case FtkLayout::PointArray:
            FtkFree(static_cast<FtkPointArrayData*>(data)->points);
            return;
        case FtkLayout::PointFlagArray:
            FtkFree(static_cast<FtkPointFlagArrayData*>(data)->flags);
            return;
        case FtkLayout::FaceArray:
            FtkFree(static_cast<FtkFaceArrayData*>(data)->faces);
            return;
        case FtkLayout::TexVerts:
            FtkFree(static_cast<FtkTexVertsData*>(data)->texVerts);
            return;
        case FtkLayout::MaterialGroup: {
            auto* group = static_cast<FtkMaterialGroupData*>(data);
            FtkFree(group->name);
            FtkFree(group->faces);
            return;
        }
        case FtkLayout::SmoothGroup:
            FtkFree(static_cast<FtkSmoothGroupData*>(data)->groups);
            return;
        case FtkLayout::BoxMap:
            for (char* name : static_cast<FtkBoxMapData*>(data)->names) FtkFree(name);
            return;
        case FtkLayout::ViewportData:
            FtkFree(static_cast<FtkViewportData*>(data)->cameraName);
            return;
        case FtkLayout::KfHeader:
            FtkFree(static_cast<FtkKfHeaderData*>(data)->fileName);
            return;
        case FtkLayout::NodeHeader:
            FtkFree(static_cast<FtkNodeHeaderData*>(data)->name);
            return;
        case FtkLayout::Track: {
            auto* track = static_cast<FtkTrackData*>(data);
            FtkFree(track->keys);
            FtkFree(track->values);
            return;
        }
        default:
            return;
    }
}

// Tells whether a chunk of this layout gets a record. Raw chunks need at least one byte behind the
// 6-byte header, so size 7 has a record and size 6 has none; other layouts have one whatever the
// size.
bool FtkChunkHasRecord(const FtkChunk* chunk, FtkLayout layout) {
    if (layout == FtkLayout::None) return false;
    return layout != FtkLayout::Raw || chunk->size >= 7;
}

// A null answer has two meanings: the tag has no data, or an error was pushed. When memory runs
// out, the chunk's data field is left as it was, since it is set only once the record is complete.
void* FtkInitChunkData(FtkChunk* chunk) {
    if (!chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    const FtkTagLayout layout = FtkLayoutOf(chunk->tag);
    if (layout.layout == FtkLayout::None) {
        chunk->data = nullptr;
        return nullptr;
    }
    if (!FtkChunkHasRecord(chunk, layout.layout)) return chunk->data;
    // Zero-filled, so the counts are 0 and the owned pointers null until someone fills them, and
    // the record can be released at any point.
    void* data = FtkCalloc(kModule, __LINE__, 1, FtkLayoutRecordSize(layout.layout));
    if (!data) {
        FtkPushError(ERR_NO_MEM);
        return nullptr;
    }
    if (layout.layout == FtkLayout::Raw) {
        auto* block = static_cast<FtkBlockData*>(data);
        // The check above ensures a size of 7 or more, so the subtraction cannot wrap: a chunk of
        // 20 bytes gets a block of 14. The cap is the largest value the signed size field can
        // hold.
        block->size =
            static_cast<std::int32_t>(std::min<std::uint32_t>(chunk->size - 6, 0x7FFFFFFF));
        block->data = FtkCalloc(kModule, __LINE__, static_cast<std::size_t>(block->size), 1);
        if (!block->data) {
            // The record is not in the chunk yet, so it has to be freed here or it would be lost.
            FtkFree(data);
            FtkPushError(ERR_NO_MEM);
            return nullptr;
        }
    }
    chunk->data = data;
    return data;
}

void FtkWriteChunkData(FtkChunk* chunk) {
    // A chunk whose data is not in memory writes nothing; reading it first is left to the caller.
    if (!chunk || !chunk->data) return;
    const FtkLayout layout = FtkLayoutOf(chunk->tag).layout;
    // These chunks write no data even when they hold a record. A parent name is still copied and
    // freed like other texts.
    if (layout == FtkLayout::None || layout == FtkLayout::ParentName || chunk->tag == NULL_CHUNK) {
        return;
    }
    // The write functions take no file and work on the current one, so it has to be selected
    // before the first of them is called.
    FtkSetCurrentFileByIndex(chunk->writeFileIndex);
    WriteOwning(chunk, layout, chunk->data);
}

// Does nothing, without an error, when either chunk is null, the source holds no data or the
// destination already has some. Both chunks must have the same tag, because the copy is later
// released by the layout of the destination's own tag.
void FtkCopyChunkData(FtkChunk* source, FtkChunk* destination) {
    if (!source || !destination || !source->data || destination->data) return;
    const FtkLayout layout = FtkLayoutOf(source->tag).layout;
    const std::size_t bytes = FtkLayoutRecordSize(layout);
    if (bytes == 0) return;
    void* data = FtkMalloc(kModule, __LINE__, bytes);
    if (!data) {
        FtkPushError(ERR_NO_MEM);
        return;
    }
    // Takes over all plain fields at once. Until CopyOwned has run, the new record shares the
    // source's texts and arrays.
    std::memcpy(data, source->data, bytes);
    if (!CopyOwned(source->tag, layout, data)) {
        // Frees the parts copied before the failure and then the record; the destination's data
        // stays null, so no half-made copy is ever seen.
        FtkReleaseOwnedData(layout, data);
        FtkFree(data);
        return;
    }
    destination->data = data;
}

// The layout is looked up from the tag, so this must run while the chunk still has the tag its
// data was made for: changing the tag first would free the record by the wrong layout.
void FtkReleaseChunkData(FtkChunk* chunk) {
    if (!chunk || !chunk->data) return;
    FtkReleaseOwnedData(FtkLayoutOf(chunk->tag).layout, chunk->data);
    FtkFree(chunk->data);
    // Makes a second call harmless and lets FtkCopyChunkData, which refuses a chunk that has data,
    // fill this one again.
    chunk->data = nullptr;
}
