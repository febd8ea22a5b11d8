// Making, reading, writing, copying and freeing the data records of chunks.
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

constexpr const char* kModule = "chunk3ds";

// Reads one record from the chunk's own bytes: every field is taken from what is left of the
// chunk, so a record never reaches into the chunk's siblings or past the file's end.
class DataReader {
public:
    explicit DataReader(std::uint64_t bytes) : mLeft(bytes) {}

    std::uint64_t Left() const { return mLeft; }

    bool Take(std::uint64_t bytes) {
        if (bytes > mLeft) {
            FtkPushError(ERR_READING_FILE);
            return false;
        }
        mLeft -= bytes;
        return true;
    }
    // A count of elements of the given size that must fit in what is left.
    bool Fits(std::uint64_t count, std::uint64_t elementBytes) {
        if (count > mLeft / std::max<std::uint64_t>(elementBytes, 1)) {
            FtkPushError(ERR_INVALID_CHUNK);
            return false;
        }
        return true;
    }
    bool Short(std::int16_t* value) { return Take(2) && (*value = FtkReadShort(), Ok()); }
    bool Word(std::uint16_t* value) { return Take(2) && (*value = FtkReadWord(), Ok()); }
    bool Long(std::int32_t* value) { return Take(4) && (*value = FtkReadLong(), Ok()); }
    bool Dword(std::uint32_t* value) { return Take(4) && (*value = FtkReadDword(), Ok()); }
    bool Byte(std::uint8_t* value) { return Take(1) && (*value = FtkReadByte(), Ok()); }
    bool Char(std::int8_t* value) { return Take(1) && (*value = FtkReadChar(), Ok()); }
    bool Floats(float* values, int count) {
        for (int i = 0; i < count; ++i) {
            if (!Take(4)) return false;
            values[i] = FtkReadFloat();
            if (!Ok()) return false;
        }
        return true;
    }
    bool Point(FtkPoint* point) {
        float values[3];
        if (!Floats(values, 3)) return false;
        *point = {values[0], values[1], values[2]};
        return true;
    }
    // A zero-terminated text of at most limit characters into a buffer of limit + 1 bytes; a
    // limit of 0 bounds the text by the chunk alone.
    bool TextInto(char* buffer, int limit) {
        const std::uint64_t bound = limit > 0 ? static_cast<std::uint64_t>(limit) + 1 : mLeft;
        const int max = static_cast<int>(std::min<std::uint64_t>(bound, mLeft));
        if (max <= 0) return Take(1);
        if (!FtkReadString(buffer, max)) return false;
        mLeft -= std::strlen(buffer) + 1;
        return true;
    }
    bool Text(char** text, int limit) {
        const std::uint64_t room = limit > 0 ? static_cast<std::uint64_t>(limit) + 1 : mLeft + 1;
        std::vector<char> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(room, mLeft + 1)));
        if (!TextInto(scratch.data(), limit)) return false;
        *text = FtkCopyText(scratch.data());
        return *text != nullptr;
    }
    // A text in a field of exactly limit + 1 bytes.
    bool FixedText(char** text, int limit) {
        if (!Take(static_cast<std::uint64_t>(limit) + 1)) return false;
        return FtkReadFixedStringAlloc(text, limit) != 0;
    }
    // count words of wordBytes each, in file order, into words.
    bool Words(void* words, std::uint64_t count, int wordBytes) {
        const std::uint64_t bytes = count * static_cast<std::uint64_t>(wordBytes);
        if (!Take(bytes) || !FtkReadBytes(static_cast<std::uint32_t>(bytes), words)) return false;
        auto* raw = static_cast<unsigned char*>(words);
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
        if (!Dword(&key->frame) || !Word(&key->flags)) return false;
        float* const floats[] = {&key->tension, &key->continuity, &key->bias, &key->easeTo,
                                 &key->easeFrom};
        for (int bit = 0; bit < 5; ++bit) {
            if ((key->flags & (1u << bit)) && !Floats(floats[bit], 1)) return false;
        }
        return true;
    }

private:
    static bool Ok() { return !FtkErrorPending(); }

    std::uint64_t mLeft;
};

// count words of wordBytes each, from memory order to file order, in one write.
bool WriteWords(const void* words, std::uint64_t count, int wordBytes) {
    if (count == 0) return true;
    std::vector<unsigned char> bytes(count * static_cast<std::uint64_t>(wordBytes));
    const auto* raw = static_cast<const unsigned char*>(words);
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned char* out = bytes.data() + i * static_cast<std::uint64_t>(wordBytes);
        if (wordBytes == 2) {
            std::uint16_t value;
            std::memcpy(&value, raw + i * 2, 2);
            out[0] = static_cast<unsigned char>(value);
            out[1] = static_cast<unsigned char>(value >> 8);
        } else {
            std::uint32_t value;
            std::memcpy(&value, raw + i * 4, 4);
            for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(value >> (8 * b));
        }
    }
    return FtkWriteBytes(static_cast<std::uint32_t>(bytes.size()), bytes.data()) != 0;
}

template <typename T>
bool ReadArray(DataReader& in, std::uint16_t* count, T** items, int wordBytes) {
    if (!in.Word(count) || !in.Fits(*count, sizeof(T))) return false;
    if (*count == 0) return true;
    *items = FtkNewArray<T>(kModule, __LINE__, *count);
    return *items && in.Words(*items, std::uint64_t{*count} * sizeof(T) / wordBytes, wordBytes);
}

template <typename T>
void WriteArray(std::uint16_t count, const T* items, int wordBytes) {
    const std::uint16_t written = items ? count : 0;
    FtkWriteWord(written);
    WriteWords(items, std::uint64_t{written} * sizeof(T) / wordBytes, wordBytes);
}

bool ReadTrack(DataReader& in, std::int32_t tag, FtkTrackData* track) {
    if (!in.Take(14) || !FtkReadTrackHeader(&track->header)) return false;
    const std::uint32_t valueBytes = FtkTrackValueSize(tag);
    const std::uint32_t count = track->header.keyCount;
    // Every key takes its frame, flags and at least one byte of its value: a count that cannot
    // fit in the chunk is refused before anything is sized from it.
    const std::uint32_t leastKey = 6 + (tag == MORPH_TRACK_TAG ? 1 : valueBytes);
    if (!in.Fits(count, leastKey)) return false;
    if (count == 0) return true;
    track->keys = FtkNewArray<FtkKeyHeader>(kModule, __LINE__, count);
    if (!track->keys) return false;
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
        if (tag == MORPH_TRACK_TAG) {
            if (!in.TextInto(reinterpret_cast<char*>(value), 9)) return false;
        } else if (valueBytes && !in.Floats(reinterpret_cast<float*>(value), valueBytes / 4)) {
            return false;
        }
    }
    return true;
}

void WriteTrack(std::int32_t tag, const FtkTrackData* track) {
    const std::uint32_t valueBytes = FtkTrackValueSize(tag);
    FtkTrackHeader header = track->header;
    if (!track->keys || (valueBytes && !track->values)) header.keyCount = 0;
    FtkWriteTrackHeader(&header);
    const auto* values = static_cast<const unsigned char*>(track->values);
    for (std::uint32_t i = 0; i < header.keyCount; ++i) {
        FtkWriteKeyHeader(&track->keys[i]);
        if (!valueBytes) continue;
        const unsigned char* value = values + std::uint64_t{i} * valueBytes;
        if (tag == MORPH_TRACK_TAG) {
            char name[sizeof(FtkMorphValue)];
            FtkCopyToField(name, reinterpret_cast<const char*>(value));
            FtkWriteString(name);
        } else {
            WriteWords(value, valueBytes / 4, 4);
        }
    }
}

// The fields of each fixed layout, read and written in disk order.
bool ReadFixed(DataReader& in, FtkLayout layout, void* data) {
    switch (layout) {
        case FtkLayout::Int32: return in.Long(&static_cast<FtkIntData*>(data)->value);
        case FtkLayout::Int16: return in.Short(&static_cast<FtkShortData*>(data)->value);
        case FtkLayout::Word: return in.Word(&static_cast<FtkWordData*>(data)->value);
        case FtkLayout::Float: return in.Floats(&static_cast<FtkFloatData*>(data)->value, 1);
        case FtkLayout::Byte: return in.Byte(&static_cast<FtkByteData*>(data)->value);
        case FtkLayout::ColorF: return in.Floats(&static_cast<FtkColorF*>(data)->red, 3);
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
        case FtkLayout::Point: return in.Point(static_cast<FtkPoint*>(data));
        case FtkLayout::BoundBox: {
            auto* box = static_cast<FtkBoundBoxData*>(data);
            return in.Point(&box->min) && in.Point(&box->max);
        }
        case FtkLayout::Fog: return in.Floats(static_cast<FtkFogData*>(data)->values, 4);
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
        default:
            return false;
    }
}

void WriteFixed(FtkLayout layout, const void* data) {
    switch (layout) {
        case FtkLayout::Int32: FtkWriteLong(static_cast<const FtkIntData*>(data)->value); return;
        case FtkLayout::Int16: FtkWriteShort(static_cast<const FtkShortData*>(data)->value); return;
        case FtkLayout::Word: FtkWriteWord(static_cast<const FtkWordData*>(data)->value); return;
        case FtkLayout::Float: FtkWriteFloat(static_cast<const FtkFloatData*>(data)->value); return;
        case FtkLayout::Byte: FtkWriteByte(static_cast<const FtkByteData*>(data)->value); return;
        case FtkLayout::ColorF: WriteWords(data, 3, 4); return;
        case FtkLayout::Color24: {
            const auto* color = static_cast<const FtkColor24*>(data);
            (void)(FtkWriteByte(color->red) && FtkWriteByte(color->green) && FtkWriteByte(color->blue));
            return;
        }
        case FtkLayout::MeshMatrix: WriteWords(data, 12, 4); return;
        case FtkLayout::MeshTextureInfo: {
            const auto* info = static_cast<const FtkMeshTextureInfoData*>(data);
            (void)(FtkWriteWord(info->mapType) && WriteWords(info->values, 6, 4) &&
                WriteWords(info->matrix, 12, 4) && WriteWords(info->sizes, 3, 4));
            return;
        }
        case FtkLayout::Point: FtkWritePoint(static_cast<const FtkPoint*>(data)); return;
        case FtkLayout::BoundBox: WriteWords(data, 6, 4); return;
        case FtkLayout::Fog: WriteWords(data, 4, 4); return;
        case FtkLayout::LayerFog: WriteWords(data, 4, 4); return;
        case FtkLayout::View: {
            const auto* view = static_cast<const FtkViewData*>(data);
            (void)(FtkWriteFloat(view->width) && FtkWritePoint(&view->target));
            return;
        }
        case FtkLayout::ViewUser: {
            const auto* view = static_cast<const FtkViewUserData*>(data);
            (void)(WriteWords(view->values, 4, 4) && FtkWritePoint(&view->target));
            return;
        }
        case FtkLayout::Spotlight: WriteWords(data, 5, 4); return;
        case FtkLayout::LocalShadow2: {
            const auto* shadow = static_cast<const FtkLocalShadow2Data*>(data);
            (void)(FtkWriteFloat(shadow->bias) && FtkWriteFloat(shadow->filter) &&
                FtkWriteShort(shadow->mapSize));
            return;
        }
        case FtkLayout::Camera: WriteWords(data, 8, 4); return;
        case FtkLayout::CamRanges: WriteWords(data, 2, 4); return;
        case FtkLayout::ViewportLayout: WriteWords(data, 7, 2); return;
        case FtkLayout::ViewportSize: WriteWords(data, 4, 2); return;
        case FtkLayout::AutoCubic: {
            const auto* cubic = static_cast<const FtkAutoCubicData*>(data);
            (void)(FtkWriteChar(cubic->shadeLevel) && FtkWriteChar(cubic->antiAlias) &&
                FtkWriteShort(cubic->flags) && FtkWriteDword(cubic->mapSize) &&
                FtkWriteDword(cubic->frameInterval));
            return;
        }
        case FtkLayout::KfSegment: WriteWords(data, 2, 4); return;
        default: return;
    }
}

bool ReadBlock(DataReader& in, FtkBlockData* block) {
    const std::uint64_t bytes = in.Left();
    if (bytes > 0x7FFFFFFF) {
        FtkPushError(ERR_INVALID_CHUNK);
        return false;
    }
    block->size = static_cast<std::int32_t>(bytes);
    if (bytes == 0) return true;
    block->data = FtkMalloc(kModule, __LINE__, static_cast<std::size_t>(bytes));
    if (!block->data) {
        FtkPushError(ERR_NO_MEM);
        return false;
    }
    return in.Take(bytes) && FtkReadBytes(static_cast<std::uint32_t>(bytes), block->data);
}

bool ReadOwning(DataReader& in, const FtkChunk* chunk, FtkTagLayout layout, void* data) {
    switch (layout.layout) {
        case FtkLayout::Raw:
        case FtkLayout::Block:
            return ReadBlock(in, static_cast<FtkBlockData*>(data));
        case FtkLayout::Text:
            return in.Text(&static_cast<FtkTextData*>(data)->text, layout.textBound);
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
            return in.Text(&group->name, layout.textBound) &&
                   ReadArray(in, &group->count, &group->faces, 2);
        }
        case FtkLayout::SmoothGroup: {
            auto* smooth = static_cast<FtkSmoothGroupData*>(data);
            // One mask per face and no count on disk; a face count never exceeds 16 bits.
            const std::uint64_t masks = std::min<std::uint64_t>(in.Left() / 4, 0xFFFF);
            smooth->count = static_cast<std::uint16_t>(masks);
            if (masks == 0) return true;
            smooth->groups = FtkNewArray<std::uint32_t>(kModule, __LINE__, masks);
            return smooth->groups && in.Words(smooth->groups, masks, 4);
        }
        case FtkLayout::BoxMap: {
            auto* box = static_cast<FtkBoxMapData*>(data);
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
            return in.Text(&header->name, layout.textBound) && in.Word(&header->flags1) &&
                   in.Word(&header->flags2) && in.Short(&header->parentIndex);
        }
        case FtkLayout::Track:
            return ReadTrack(in, chunk->tag, static_cast<FtkTrackData*>(data));
        default:
            return ReadFixed(in, layout.layout, data);
    }
}

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

void WriteOwning(const FtkChunk* chunk, FtkLayout layout, const void* data) {
    switch (layout) {
        case FtkLayout::Raw:
        case FtkLayout::Block: {
            const auto* block = static_cast<const FtkBlockData*>(data);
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
            FtkWriteString(TextOrEmpty(group->name));
            WriteArray(group->count, group->faces, 2);
            return;
        }
        case FtkLayout::SmoothGroup: {
            const auto* smooth = static_cast<const FtkSmoothGroupData*>(data);
            if (smooth->groups) WriteWords(smooth->groups, smooth->count, 4);
            return;
        }
        case FtkLayout::BoxMap:
            for (const char* name : static_cast<const FtkBoxMapData*>(data)->names) {
                FtkWriteString(TextOrEmpty(name));
            }
            return;
        case FtkLayout::ViewportData: {
            const auto* view = static_cast<const FtkViewportData*>(data);
            (void)(WriteWords(view->values, 7, 2) && FtkWriteFloat(view->zoom) &&
                FtkWritePoint(&view->center) && FtkWriteFloat(view->horizontalAngle) &&
                FtkWriteFloat(view->verticalAngle) &&
                FtkWriteFixedString(TextOrEmpty(view->cameraName), 11));
            return;
        }
        case FtkLayout::KfHeader: {
            const auto* header = static_cast<const FtkKfHeaderData*>(data);
            (void)(FtkWriteShort(header->revision) && FtkWriteString(TextOrEmpty(header->fileName)) &&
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
            WriteFixed(layout, data);
            return;
    }
}

char* CopyOwnedText(const char* text) { return text ? FtkCopyText(text) : nullptr; }

// Replaces the owned parts of a record that was copied byte for byte by copies of their own.
bool CopyOwned(std::int32_t tag, FtkLayout layout, void* data) {
    switch (layout) {
        case FtkLayout::Raw:
        case FtkLayout::Block: {
            auto* block = static_cast<FtkBlockData*>(data);
            block->data = FtkCopyArray(kModule, __LINE__, static_cast<const unsigned char*>(block->data),
                                       block->size > 0 ? static_cast<std::size_t>(block->size) : 0);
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
            track->values = nullptr;
            track->keys = FtkCopyArray(kModule, __LINE__, track->keys, track->keys ? count : 0);
            if (FtkErrorPending()) return false;
            const std::size_t valueBytes = FtkTrackValueSize(tag);
            track->values = FtkCopyArray(kModule, __LINE__, static_cast<const unsigned char*>(values),
                                         values ? count * valueBytes : 0);
            return !FtkErrorPending();
        }
        default:
            return true;
    }
}

// Frees what a record owns, not the record.
void ReleaseOwned(FtkLayout layout, void* data) {
    switch (layout) {
        case FtkLayout::Raw:
        case FtkLayout::Block: FtkFree(static_cast<FtkBlockData*>(data)->data); return;
        case FtkLayout::Text:
        case FtkLayout::ParentName: FtkFree(static_cast<FtkTextData*>(data)->text); return;
        case FtkLayout::PointArray: FtkFree(static_cast<FtkPointArrayData*>(data)->points); return;
        case FtkLayout::PointFlagArray:
            FtkFree(static_cast<FtkPointFlagArrayData*>(data)->flags);
            return;
        case FtkLayout::FaceArray: FtkFree(static_cast<FtkFaceArrayData*>(data)->faces); return;
        case FtkLayout::TexVerts: FtkFree(static_cast<FtkTexVertsData*>(data)->texVerts); return;
        case FtkLayout::MaterialGroup: {
            auto* group = static_cast<FtkMaterialGroupData*>(data);
            FtkFree(group->name);
            FtkFree(group->faces);
            return;
        }
        case FtkLayout::SmoothGroup: FtkFree(static_cast<FtkSmoothGroupData*>(data)->groups); return;
        case FtkLayout::BoxMap:
            for (char* name : static_cast<FtkBoxMapData*>(data)->names) FtkFree(name);
            return;
        case FtkLayout::ViewportData: FtkFree(static_cast<FtkViewportData*>(data)->cameraName); return;
        case FtkLayout::KfHeader: FtkFree(static_cast<FtkKfHeaderData*>(data)->fileName); return;
        case FtkLayout::NodeHeader: FtkFree(static_cast<FtkNodeHeaderData*>(data)->name); return;
        case FtkLayout::Track: {
            auto* track = static_cast<FtkTrackData*>(data);
            FtkFree(track->keys);
            FtkFree(track->values);
            return;
        }
        default: return;
    }
}

bool HasRecord(const FtkChunk* chunk, FtkLayout layout) {
    if (layout == FtkLayout::None) return false;
    return layout != FtkLayout::Raw || chunk->size >= 7;
}

}  // namespace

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
    if (!HasRecord(chunk, layout.layout)) return chunk->data;
    void* data = FtkCalloc(kModule, __LINE__, 1, FtkLayoutRecordSize(layout.layout));
    if (!data) {
        FtkPushError(ERR_NO_MEM);
        return nullptr;
    }
    if (layout.layout == FtkLayout::Raw) {
        auto* block = static_cast<FtkBlockData*>(data);
        block->size = static_cast<std::int32_t>(std::min<std::uint32_t>(chunk->size - 6, 0x7FFFFFFF));
        block->data = FtkCalloc(kModule, __LINE__, static_cast<std::size_t>(block->size), 1);
        if (!block->data) {
            FtkFree(data);
            FtkPushError(ERR_NO_MEM);
            return nullptr;
        }
    }
    chunk->data = data;
    return data;
}

void* FtkReadChunkData(FtkChunk* chunk) {
    if (!chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    if (chunk->data) return chunk->data;
    const FtkTagLayout layout = FtkLayoutOf(chunk->tag);
    if (!HasRecord(chunk, layout.layout) || layout.layout == FtkLayout::ParentName) return nullptr;
    // A chunk built in memory without data has none to read.
    if (chunk->readFileIndex == kFtkNoFileIndex) return nullptr;
    if (!FtkIsFileIndexValid(chunk->readFileIndex) || chunk->size < 6) {
        FtkPushError(ERR_READING_FILE);
        return nullptr;
    }
    FtkSetCurrentFileByIndex(chunk->readFileIndex);
    if (FtkSeek(static_cast<std::int64_t>(chunk->position) + 6) != 0) {
        FtkPushError(ERR_READING_FILE);
        return nullptr;
    }
    void* data = FtkCalloc(kModule, __LINE__, 1, FtkLayoutRecordSize(layout.layout));
    if (!data) {
        FtkPushError(ERR_NO_MEM);
        return nullptr;
    }
    DataReader in(chunk->size - 6u);
    if (!ReadOwning(in, chunk, layout, data) || FtkErrorPending()) {
        // A record that could not be read whole is not kept.
        ReleaseOwned(layout.layout, data);
        FtkFree(data);
        if (!FtkErrorFlag) FtkPushError(ERR_READING_FILE);
        return nullptr;
    }
    chunk->data = data;
    return data;
}

void FtkWriteChunkData(FtkChunk* chunk) {
    if (!chunk || !chunk->data) return;
    const FtkLayout layout = FtkLayoutOf(chunk->tag).layout;
    if (layout == FtkLayout::None || layout == FtkLayout::ParentName || chunk->tag == NULL_CHUNK) {
        return;
    }
    FtkSetCurrentFileByIndex(chunk->writeFileIndex);
    WriteOwning(chunk, layout, chunk->data);
}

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
    std::memcpy(data, source->data, bytes);
    if (!CopyOwned(source->tag, layout, data)) {
        ReleaseOwned(layout, data);
        FtkFree(data);
        return;
    }
    destination->data = data;
}

void FtkReleaseChunkData(FtkChunk* chunk) {
    if (!chunk || !chunk->data) return;
    ReleaseOwned(FtkLayoutOf(chunk->tag).layout, chunk->data);
    FtkFree(chunk->data);
    chunk->data = nullptr;
}
