/*
 * Checks a database's kind, finds or adds chunks, and converts colours and numbers between their
 * stored and working forms. The chunk helpers report failure by a false or null result. The
 * conversions to bytes and shorts clamp instead of failing, so their callers have no error to
 * test.
 */
#include "formats/3dsftk/ftk_entity_internal.h"

#include <cmath>
#include <cstring>

#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_keyframer.h"

using namespace FtkTag;

bool FtkCheckDatabaseKind(FtkDatabase* database, bool mesh, bool project, bool library) {
    if (!database->root) {
        FtkPushError(ERR_INVALID_DATABASE);
        return false;
    }
    const int kind = FtkGetDatabaseType(database);
    const bool accepted = (kind == kFtkMeshDatabase && mesh) ||
                          (kind == kFtkProjectDatabase && project) ||
                          (kind == kFtkMaterialLibrary && library);
    if (!accepted) FtkPushError(ERR_WRONG_DATABASE);
    return accepted;
}

FtkChunk* FtkMeshDataOf(FtkDatabase* database) {
    if (FtkChunk* mdata = FtkFindIn(database->root, MDATA)) return mdata;
    return FtkAddChunk(MDATA, database->root);
}

bool FtkReadColorF(FtkChunk* chunk, FtkColorF* color) {
    const auto* data = FtkDataOf<FtkColorF>(chunk);
    if (!data) return false;
    *color = *data;
    return true;
}

bool FtkReadColor24(FtkChunk* chunk, FtkColorF* color, float scale) {
    const auto* data = FtkDataOf<FtkColor24>(chunk);
    if (!data) return false;
    *color = {data->red * scale, data->green * scale, data->blue * scale};
    return true;
}

void* FtkNewChildWithData(FtkChunk* parent, std::int32_t tag, bool append) {
    FtkChunk* child = nullptr;
    void* data = FtkInitChunkWithData(&child, tag);
    // An error already pending before the call also ends here, so a child is made only while the
    // error state is clear. The child has no parent yet, so it must be released here.
    if (FtkErrorPending()) {
        FtkReleaseChunk(&child);
        return nullptr;
    }
    if (append) {
        FtkAddChildChunk(parent, child);
    } else {
        FtkInsertChildChunk(parent, child);
    }
    return data;
}

float FtkFloatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

namespace {

std::uint8_t ChannelToByte(float channel) {
    const float scaled = channel * 255.0f;
    // Written as a negation so that NaN, which fails every comparison, also gives 0. A channel of
    // 0.5 scales to 127.5 and gives 127.
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? 255 : static_cast<std::uint8_t>(scaled);
}

}  // namespace

FtkColor24 FtkColorToBytes(const FtkColorF& color) {
    return {ChannelToByte(color.red), ChannelToByte(color.green), ChannelToByte(color.blue)};
}

std::int16_t FtkToShort(double value) {
    if (!(value == value)) return 0;
    // The limits are tested before the cast because casting a double outside the target's range is
    // undefined: 40000.0 gives 32767, and -3.7 gives -3.
    if (value >= 32767.0) return 32767;
    if (value <= -32768.0) return -32768;
    return static_cast<std::int16_t>(value);
}
