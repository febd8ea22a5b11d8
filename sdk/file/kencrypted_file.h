#pragma once
// KEncryptedFile: a chain layer that enciphers what it writes and deciphers what it reads, in
// 16-byte Twofish blocks, each enciphered on its own.
//
// Positions are those of the stream below: the layer adds no header and no length. Its data begin
// at the start offset, and the enciphered area is a whole number of blocks: the last one is padded
// with zero bytes where it was new. The layer holds one block; what is written reaches the stream
// below when the layer moves to another block or is closed, so a layer that writes must be closed
// before it is destroyed. A block the stream below cannot deliver whole ends the data: reads stop
// there, and a write that needs the block's old bytes stops there too.
#include <array>
#include <cstdint>
#include <vector>

#include "file/kchained_file.h"
#include "file/ktwofish.h"

class KEncryptedFile : public KChainedFile {
public:
    // key: 16 bytes, not kept. On an open stream below (streamMode not 0), the layer starts at
    // the position of that stream and knows the blocks already there.
    KEncryptedFile(const unsigned char* key, std::int64_t startOffset, KChainedFile* next,
                   int streamMode, bool ownsNext, KTwofishVariant variant = KTwofishBuildVariant());

    // Writes the buffered block when it holds unwritten data, then closes.
    void Close() override;
    // Stops at the end of the last block (padding included) or at a block that cannot be read
    // whole; answers the bytes read.
    std::size_t Read(void* buffer, std::size_t count) override;
    // Answers count, or the bytes written before a block whose old content could not be read.
    std::size_t Write(const void* buffer, std::size_t count) override;
    void Seek(int origin, int offset) override;
    // The logical position; -1 when the stream below cannot tell its own.
    int Tell() const override;
    // Moves the stream below too; the logical position changes only when that move succeeds.
    void SetPosition(int position) override;
    // Writes the formatted text followed by its terminating zero byte.
    std::size_t Printf(const char* format, ...) override TREVANE_PRINTF_FORMAT(2, 3);

    // Opens the chain below: for writing with mode number 2 (created or emptied, readable and
    // writable), for reading with 0; the layer then stands at its start offset.
    virtual bool OpenFileMode(const char* path, bool write, bool text);
    // write when the mode text holds no "r", text when it holds "t".
    virtual bool OpenFile(const char* path, const char* mode);
    // One line through the deciphering read, its "\n" kept; null when no byte could be read.
    virtual char* ReadLine(char* buffer, int capacity);

private:
    enum Direction { kNone = 0, kRead = 1, kWrite = 2 };

    void CountBlocks();
    bool LoadBlock(int block);
    void FlushBlock(int block);
    bool ReadFromBlock(int block, int offset, int length, unsigned char* destination);
    bool WriteToBlock(int block, int offset, int length, const unsigned char* source);
    // Walks count bytes from the position block by block, handing each piece (block, offset,
    // length, bytes done so far) to step; stops at the first piece step refuses. Bytes done.
    template <class Step>
    std::size_t TransferBlocks(std::size_t count, Step step);
    // Bytes from the position to the next block boundary; 0 on a boundary.
    std::size_t BytesToBoundary() const;
    // Whole blocks from a block boundary straight between the caller and the stream below, in
    // batches: the held block is written first and forgotten. Answer the bytes moved; a read
    // stops at the last block below or at one that cannot be read whole.
    std::size_t WriteWholeBlocks(const unsigned char* source, std::size_t count);
    std::size_t ReadWholeBlocks(unsigned char* destination, std::size_t count);
    // Moves the stream below to the first byte of a block; false beyond the 32-bit range.
    bool MoveBelowTo(int block);
    // Whether the stream below stands at the block already, right after the last transfer.
    bool FollowsLastTransfer(int block, int direction) const;
    // The last block that holds data, the buffered one included.
    int LastDataBlock() const;
    void ResetBlocks();

    KTwofish mCipher;
    int mLastDirection = kNone;
    std::int64_t mPosition;
    int mCurrentBlock = -1;
    int mLastTransferred = -1;
    int mLastBlock = -1;
    bool mDirty = false;
    std::array<unsigned char, KTwofish::kBlockSize> mPlain{};
    std::array<unsigned char, KTwofish::kBlockSize> mCipherBlock{};
    std::vector<unsigned char> mBatch;  // enciphered blocks on their way below
};
