#pragma once
// The small value types of 3DS files and the primitives that read and write them, and bytes,
// texts and chunk headers, on the toolkit's current file. Values on disk are little-endian and
// floats IEEE single precision.
//
// A write primitive answers 1, or pushes ERR_WRITING_FILE and answers 0 when the file takes less
// than asked. A read primitive pushes ERR_READING_FILE when it gets less than asked and answers 0.
#include <cstdint>
#include <cstring>

struct FtkChunk;

struct FtkPoint {
    float x, y, z;
};

struct FtkTexVert {
    float u, v;
};

// Three vertex indexes and a flag word.
struct FtkFace {
    std::uint16_t a, b, c, flags;
};

// Heads a track on disk: 14 bytes.
struct FtkTrackHeader {
    std::uint16_t flags;
    std::uint32_t reserved1;
    std::uint32_t reserved2;
    std::uint32_t keyCount;
};

// One key of a track. On disk only the floats whose flag bit is set follow the frame and flags
// (bit 0 tension, 1 continuity, 2 bias, 3 ease-to, 4 ease-from); in memory all five are there,
// zero when absent.
struct FtkKeyHeader {
    std::uint32_t frame;
    std::uint16_t flags;
    float tension;
    float continuity;
    float bias;
    float easeTo;
    float easeFrom;
};

// Conversions between file order (little-endian) and memory order.
inline std::uint16_t FtkCopyFromFileOrder16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline std::uint32_t FtkCopyFromFileOrder32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

int FtkWriteChar(std::int8_t value);
int FtkWriteByte(std::uint8_t value);
int FtkWriteShort(std::int16_t value);
int FtkWriteWord(std::uint16_t value);
int FtkWriteLong(std::int32_t value);
int FtkWriteDword(std::uint32_t value);
int FtkWriteFloat(float value);
int FtkWritePoint(const FtkPoint* point);
int FtkWriteTexVert(const FtkTexVert* vertex);
int FtkWriteFace(const FtkFace* face);
int FtkWriteTrackHeader(const FtkTrackHeader* header);
int FtkWriteKeyHeader(const FtkKeyHeader* key);
int FtkWriteChunkHeader(std::int32_t tag, std::uint32_t size);

std::int8_t FtkReadChar();
std::uint8_t FtkReadByte();
std::int16_t FtkReadShort();
std::uint16_t FtkReadWord();
std::int32_t FtkReadLong();
std::uint32_t FtkReadDword();
float FtkReadFloat();
// The compound readers preset their record (points and vertices zero, a face 0, 1, 2 with flags
// 0, a track header with one key, a key all zero), then fill it field by field up to the first
// failure. They answer 1 when every field was read.
int FtkReadPoint(FtkPoint* point);
int FtkReadTexVert(FtkTexVert* vertex);
int FtkReadFace(FtkFace* face);
int FtkReadTrackHeader(FtkTrackHeader* header);
int FtkReadKeyHeader(FtkKeyHeader* key);
// Stores the tag in the chunk and the size in the out value.
int FtkReadChunkHeader(FtkChunk* chunk, std::uint32_t* size);

// count bytes, stopping at the first failure.
int FtkWriteBytes(std::uint32_t count, const void* data);
int FtkReadBytes(std::uint32_t count, void* buffer);
// The text's bytes and a zero.
int FtkWriteString(const char* text);
// The text's bytes, then zeros up to width bytes; a text of width characters or more is written
// whole without a zero.
int FtkWriteFixedString(const char* text, int width);
// Reads into buffer until a zero is stored or max bytes were read; ERR_READING_FILE when max
// bytes come without a zero, so at most max - 1 characters are accepted. buffer holds max bytes.
int FtkReadString(char* buffer, int max);
// A zero-terminated text that must end within room bytes, of which the first max - 1 characters
// go into the buffer; cut tells whether it was longer, used the bytes read (the zero included).
// 0 with an error pushed when no zero lies within room.
int FtkReadStringCut(char* buffer, int max, std::uint64_t room, std::uint64_t* used, bool* cut);
// A count of the texts of records cut to their bound, for the reader's warning.
void FtkNoteCutText();
std::uint32_t FtkCutTextCount();
void FtkResetCutTextCount();
// A new text of at most limit characters.
int FtkReadStringAlloc(char** text, int limit);
// A text in a field of exactly width bytes on disk; buffer holds width bytes.
int FtkReadFixedString(char* buffer, int width);
// A new text from a field of limit + 1 bytes.
int FtkReadFixedStringAlloc(char** text, int limit);

// Writes end - start as the size of the chunk whose header is at start, then moves to end.
void FtkPatchChunkSize(std::uint32_t start, std::uint32_t end);
