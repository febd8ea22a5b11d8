#pragma once
// KVizByteWindow and KVizLevelBytes: how a large binary block is read without holding all of it.
//
// A block of many megabytes (a section, its objects, its takes) is mostly its sub-blocks. Its own
// level needs only the header, name and values of each of its records: those are gathered, one
// after another, into a KVizLevelBytes, each record's end rewritten to where the next gathered
// record lies, so that the level parses there as a block of its own. Its sub-blocks are read, when
// they are entered, through a KVizByteWindow of a bounded size refilled from the stream: a file
// read whole would take fresh memory as large as the file on every read, which the system fills
// with zeros before the read overwrites it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "file/kread_buffer.h"

class KChainedFile;

// A run of the stream's bytes held in memory: [GetBase(), GetBase() + GetSize()).
class KVizByteWindow {
public:
    // Whether the window holds the bytes [start, start + count).
    bool Holds(std::uint32_t start, std::uint64_t count) const {
        return mBytes.get() && start >= mBase && std::uint64_t{start - mBase} + count <= mSize;
    }
    // Reads from start on, no further than limit: at least count bytes (when the stream holds
    // them) and up to want, in the room already held when it is large enough. Answers whether
    // [start, start + count) is held. Throws std::bad_alloc, holding nothing, when there is no
    // room.
    bool Fill(KChainedFile& stream, std::uint32_t start, std::uint32_t count, std::uint32_t want,
              std::uint32_t limit);
    const unsigned char* At(std::uint32_t position) const {
        return mBytes.get() + (position - mBase);
    }
    const unsigned char* GetBytes() const { return mBytes.get(); }
    std::uint32_t GetBase() const { return mBase; }
    std::uint32_t GetSize() const { return mSize; }
    void Reset();

private:
    KReadBuffer mBytes;
    std::size_t mRoom = 0;
    std::uint32_t mBase = 0;
    std::uint32_t mSize = 0;
};

// The records of one level gathered without what lies between them, and where each came from.
class KVizLevelBytes {
public:
    // Room for length bytes that came from the stream position from (gap: the bytes of a sub-block
    // follow them there; one byte is left after them, so that the record keeps a sub-block);
    // answers where they go. Throws std::bad_alloc when there is no room. The room moves while
    // records are added: nothing may point into it until the gathering is over.
    unsigned char* Add(std::uint32_t from, std::uint32_t length, bool gap);
    // Where the next record added will lie.
    std::uint32_t GetSize() const { return static_cast<std::uint32_t>(mBytes.size()); }
    const unsigned char* GetBytes() const { return mBytes.data(); }
    // The stream position of a place of the gathered bytes: a record's end of values is that of
    // the record in the stream, the start of a record where it began there.
    std::uint32_t StreamPositionOf(std::uint32_t place) const;
    void Clear();

private:
    struct Piece {
        std::uint32_t at;    // where the record lies in mBytes
        std::uint32_t from;  // where it began in the stream
    };
    std::vector<unsigned char> mBytes;
    std::vector<Piece> mPieces;
};
