/*
 * Moves numbers, small records, chunk headers and texts between memory and the current stream,
 * building each number from single bytes so that the host's byte order does not matter. Writes end
 * in Put and block reads in Get, while the two readers of unpadded texts fetch byte by byte.
 * Scalar writers answer 1 or 0, so compound writers chain them and stop at the first failure.
 * Scalar readers return the value itself, 0 on failure, so a caller must ask FtkErrorPending to
 * tell a failed read from a stored zero. A counter of cut texts is shared by the whole program.
 */
#include "formats/3dsftk/ftk_primitives.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file.h"

namespace {

// No current stream counts as a failed write. A 1 means that stdio took the bytes, which may still
// wait in its buffer.
int Put(const void* bytes, std::size_t count) {
    std::FILE* stream = FtkGetCurrentStream();
    if (!stream || std::fwrite(bytes, 1, count, stream) != count) {
        FtkPushError(ERR_WRITING_FILE);
        return 0;
    }
    return 1;
}

// After a short read the buffer may be partly filled, so its content counts only when the answer
// is true.
bool Get(void* bytes, std::size_t count) {
    std::FILE* stream = FtkGetCurrentStream();
    if (!stream || std::fread(bytes, 1, count, stream) != count) {
        FtkPushError(ERR_READING_FILE);
        return false;
    }
    return true;
}

int Put16(std::uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8)};
    return Put(bytes, 2);
}

// 0x12345678 goes out as 78 56 34 12.
int Put32(std::uint32_t value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return Put(bytes, 4);
}

std::uint16_t Get16() {
    unsigned char bytes[2];
    // The bytes are looked at only after a full read; otherwise they would be uninitialised.
    return Get(bytes, 2) ? FtkCopyFromFileOrder16(bytes) : 0;
}

std::uint32_t Get32() {
    unsigned char bytes[4];
    return Get(bytes, 4) ? FtkCopyFromFileOrder32(bytes) : 0;
}

// Copies the bits instead of casting the pointer, which would break the aliasing rules. 1.0f gives
// 0x3F800000.
std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The optional floats of a key, in their disk order, with the flag bit of each.
float* KeyFloat(FtkKeyHeader* key, int bit) {
    // The index is the flag bit, so reordering this table changes the file format for reader and
    // writer together. bit must be 0 to 4, as both loops keep it.
    float* const floats[] = {&key->tension, &key->continuity, &key->bias, &key->easeTo,
                             &key->easeFrom};
    return floats[bit];
}

}  // namespace

int FtkWriteChar(std::int8_t value) {
    return Put(&value, 1);
}
int FtkWriteByte(std::uint8_t value) {
    return Put(&value, 1);
}
int FtkWriteShort(std::int16_t value) {
    // The cast keeps the bit pattern: -2 becomes 0xFFFE, and FtkReadShort casts it back.
    return Put16(static_cast<std::uint16_t>(value));
}
int FtkWriteWord(std::uint16_t value) {
    return Put16(value);
}
int FtkWriteLong(std::int32_t value) {
    return Put32(static_cast<std::uint32_t>(value));
}
int FtkWriteDword(std::uint32_t value) {
    return Put32(value);
}
int FtkWriteFloat(float value) {
    return Put32(FloatBits(value));
}

int FtkWritePoint(const FtkPoint* point) {
    return FtkWriteFloat(point->x) && FtkWriteFloat(point->y) && FtkWriteFloat(point->z);
}

int FtkWriteTexVert(const FtkTexVert* vertex) {
    return FtkWriteFloat(vertex->u) && FtkWriteFloat(vertex->v);
}

int FtkWriteFace(const FtkFace* face) {
    return FtkWriteWord(face->a) && FtkWriteWord(face->b) && FtkWriteWord(face->c) &&
           FtkWriteWord(face->flags);
}

// Goes field by field because the struct in memory has padding behind flags that the disk form
// lacks.
int FtkWriteTrackHeader(const FtkTrackHeader* header) {
    return FtkWriteWord(header->flags) && FtkWriteDword(header->reserved1) &&
           FtkWriteDword(header->reserved2) && FtkWriteDword(header->keyCount);
}

int FtkWriteKeyHeader(const FtkKeyHeader* key) {
    if (!FtkWriteDword(key->frame) || !FtkWriteWord(key->flags)) return 0;
    // KeyFloat takes a pointer to a changeable key, hence the copy.
    FtkKeyHeader copy = *key;
    for (int bit = 0; bit < 5; ++bit) {
        // Flags 0x12 write continuity and then easeFrom, 6 + 8 = 14 bytes in all. Higher flag bits
        // are stored but bring no float.
        if ((key->flags & (1u << bit)) && !FtkWriteFloat(*KeyFloat(&copy, bit))) return 0;
    }
    return 1;
}

// Six bytes, with only the low 16 bits of the tag.
int FtkWriteChunkHeader(std::int32_t tag, std::uint32_t size) {
    return FtkWriteWord(static_cast<std::uint16_t>(tag)) && FtkWriteDword(size);
}

std::int8_t FtkReadChar() {
    std::int8_t value = 0;
    return Get(&value, 1) ? value : 0;
}

std::uint8_t FtkReadByte() {
    std::uint8_t value = 0;
    return Get(&value, 1) ? value : 0;
}

std::int16_t FtkReadShort() {
    return static_cast<std::int16_t>(Get16());
}
std::uint16_t FtkReadWord() {
    return Get16();
}
std::int32_t FtkReadLong() {
    return static_cast<std::int32_t>(Get32());
}
std::uint32_t FtkReadDword() {
    return Get32();
}
float FtkReadFloat() {
    return BitsFloat(Get32());
}

int FtkReadPoint(FtkPoint* point) {
    *point = {0.0f, 0.0f, 0.0f};
    point->x = FtkReadFloat();
    // The float cannot tell failure from zero, so the error state is asked after each one; the
    // call counts on no error being pending at entry.
    if (FtkErrorPending()) return 0;
    point->y = FtkReadFloat();
    if (FtkErrorPending()) return 0;
    point->z = FtkReadFloat();
    return FtkErrorPending() ? 0 : 1;
}

int FtkReadTexVert(FtkTexVert* vertex) {
    *vertex = {0.0f, 0.0f};
    vertex->u = FtkReadFloat();
    if (FtkErrorPending()) return 0;
    vertex->v = FtkReadFloat();
    return FtkErrorPending() ? 0 : 1;
}

int FtkReadFace(FtkFace* face) {
    *face = {0, 1, 2, 0};
    std::uint16_t* const words[] = {&face->a, &face->b, &face->c, &face->flags};
    for (std::uint16_t* word : words) {
        unsigned char bytes[2];
        // Get answers for itself, so a word that fails keeps its preset: a file ending behind a
        // leaves b and c at 1 and 2.
        if (!Get(bytes, 2)) return 0;
        *word = FtkCopyFromFileOrder16(bytes);
    }
    return 1;
}

int FtkReadTrackHeader(FtkTrackHeader* header) {
    *header = {0, 0, 0, 1};
    unsigned char bytes[4];
    if (!Get(bytes, 2)) return 0;
    header->flags = FtkCopyFromFileOrder16(bytes);
    std::uint32_t* const dwords[] = {&header->reserved1, &header->reserved2, &header->keyCount};
    for (std::uint32_t* dword : dwords) {
        if (!Get(bytes, 4)) return 0;
        *dword = FtkCopyFromFileOrder32(bytes);
    }
    return 1;
}

int FtkReadKeyHeader(FtkKeyHeader* key) {
    *key = FtkKeyHeader{};
    unsigned char bytes[4];
    if (!Get(bytes, 4)) return 0;
    key->frame = FtkCopyFromFileOrder32(bytes);
    if (!Get(bytes, 2)) return 0;
    key->flags = FtkCopyFromFileOrder16(bytes);
    for (int bit = 0; bit < 5; ++bit) {
        // Must skip the same bits as FtkWriteKeyHeader, or the reads that follow start at the
        // wrong byte.
        if (!(key->flags & (1u << bit))) continue;
        if (!Get(bytes, 4)) return 0;
        *KeyFloat(key, bit) = BitsFloat(FtkCopyFromFileOrder32(bytes));
    }
    return 1;
}

int FtkReadChunkHeader(FtkChunk* chunk, std::uint32_t* size) {
    unsigned char bytes[6];
    // All six bytes come in one read, so a truncated header changes neither the chunk nor the
    // size.
    if (!Get(bytes, 6)) return 0;
    chunk->tag = FtkCopyFromFileOrder16(bytes);
    *size = FtkCopyFromFileOrder32(bytes + 2);
    return 1;
}

int FtkWriteBytes(std::uint32_t count, const void* data) {
    // Zero bytes succeed without a stream and without looking at data.
    return count == 0 ? 1 : Put(data, count);
}

int FtkReadBytes(std::uint32_t count, void* buffer) {
    return count == 0 || Get(buffer, count) ? 1 : 0;
}

int FtkWriteString(const char* text) {
    return Put(text, std::strlen(text) + 1);
}

int FtkWriteFixedString(const char* text, int width) {
    const std::size_t length = std::strlen(text);
    // With width 5, "ABC" is padded by two zeros and "ABCDE" goes out bare. FtkReadFixedString
    // needs a zero inside the field, so only texts shorter than width read back.
    if (width <= 0 || length >= static_cast<std::size_t>(width)) return Put(text, length);
    std::vector<char> field(static_cast<std::size_t>(width), '\0');
    std::memcpy(field.data(), text, length);
    return Put(field.data(), field.size());
}

int FtkReadString(char* buffer, int max) {
    if (max <= 0) return 0;
    buffer[0] = '\0';
    std::FILE* stream = FtkGetCurrentStream();
    for (int i = 0; i < max; ++i) {
        // The result stays an int until EOF is ruled out, so a 0xFF byte is not taken for the end.
        // A missing stream acts like an ended file.
        const int byte = stream ? std::fgetc(stream) : EOF;
        if (byte == EOF) {
            buffer[i] = '\0';
            FtkPushError(ERR_READING_FILE);
            return 0;
        }
        buffer[i] = static_cast<char>(byte);
        if (byte == 0) return 1;
    }
    // No zero within max bytes: the text is too long for its bound.
    buffer[max - 1] = '\0';
    FtkPushError(ERR_READING_FILE);
    return 0;
}

namespace {
std::uint32_t gCutTexts = 0;
}  // namespace

// Reads on past the buffer's bound to the zero, so the stream ends up at the data behind the text.
// With max 4, "ABCDEF" stores "ABC", sets cut and used = 7, and answers 1. It does not raise the
// cut count; that is left to the caller.
int FtkReadStringCut(char* buffer, int max, std::uint64_t room, std::uint64_t* used, bool* cut) {
    *used = 0;
    *cut = false;
    if (max <= 0) return 0;
    buffer[0] = '\0';
    std::FILE* stream = FtkGetCurrentStream();
    int kept = 0;
    while (*used < room) {
        const int byte = stream ? std::fgetc(stream) : EOF;
        if (byte == EOF) break;
        ++*used;
        if (byte == 0) {
            buffer[kept] = '\0';
            return 1;
        }
        // Stops one short of max to leave a place for the zero.
        if (kept < max - 1)
            buffer[kept++] = static_cast<char>(byte);
        else
            *cut = true;
    }
    buffer[kept] = '\0';
    FtkPushError(ERR_READING_FILE);
    return 0;
}

void FtkNoteCutText() {
    ++gCutTexts;
}

std::uint32_t FtkCutTextCount() {
    return gCutTexts;
}

void FtkResetCutTextCount() {
    gCutTexts = 0;
}

int FtkReadStringAlloc(char** text, int limit) {
    if (!text || limit < 0) {
        FtkPushError(ERR_INVALID_ARG);
        return 0;
    }
    // The extra byte is for the zero: limit 0 accepts just the empty text. A failed read leaves
    // *text alone.
    std::vector<char> scratch(static_cast<std::size_t>(limit) + 1);
    if (!FtkReadString(scratch.data(), limit + 1)) return 0;
    *text = FtkCopyText(scratch.data());
    return *text ? 1 : 0;
}

int FtkReadFixedString(char* buffer, int width) {
    if (!FtkReadString(buffer, width)) return 0;
    const std::size_t used = std::strlen(buffer) + 1;
    // The read succeeded, so used is at most width and this cannot wrap. Width 8 with "ABC" leaves
    // 4 bytes, read so that the stream stops at the field's end.
    const std::size_t rest = static_cast<std::size_t>(width) - used;
    return FtkReadBytes(static_cast<std::uint32_t>(rest), buffer + used);
}

int FtkReadFixedStringAlloc(char** text, int limit) {
    if (!text || limit < 0) {
        FtkPushError(ERR_INVALID_ARG);
        return 0;
    }
    std::vector<char> scratch(static_cast<std::size_t>(limit) + 1);
    if (!FtkReadFixedString(scratch.data(), limit + 1)) return 0;
    *text = FtkCopyText(scratch.data());
    return *text ? 1 : 0;
}

void FtkPatchChunkSize(std::uint32_t start, std::uint32_t end) {
    // Skips the two tag bytes. For start 100 and end 150 the size 50, header included, lands at
    // 102 to 105.
    if (FtkSeek(static_cast<std::int64_t>(start) + 2) != 0) {
        FtkPushError(ERR_WRITING_FILE);
        return;
    }
    if (FtkWriteDword(end - start)) FtkSeek(end);
}
