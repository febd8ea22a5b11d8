/*
 * Maps a byte position onto 16-byte blocks and passes the bytes through the cipher on their way to
 * or from the stream below. Small pieces go through one held block, mPlain, which is loaded on
 * demand and written back when another block is needed or the layer closes; long runs bypass it in
 * batches. mPosition is the caller's position, while mLastTransferred and mLastDirection record
 * where the stream below was left, so that consecutive blocks need no seek. Whatever moves the
 * stream below by other means must reset mLastTransferred to -1.
 */
#include "file/kencrypted_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int kBlockSize = KTwofish::kBlockSize;

}  // namespace

KEncryptedFile::KEncryptedFile(const unsigned char* key, std::int64_t startOffset,
                               KChainedFile* next, int streamMode, bool ownsNext,
                               KTwofishVariant variant)
    : KChainedFile(startOffset, next, streamMode, ownsNext),
      mCipher(key, variant),
      mPosition(startOffset) {
    // A stream already open may stand past the start offset, and its position is taken over: with
    // start 100 and position 116 the first transfer concerns block 1.
    if (streamMode != kClosed && next && next->IsOpen()) {
        mPosition = KChainedFile::Tell();
        CountBlocks();
    }
}

// An unwritten held block is discarded here, so a layer must be closed before it is opened again.
// mLastBlock is left to OpenFileMode, which sets it on success and on failure.
void KEncryptedFile::ResetBlocks() {
    mPosition = GetStartOffset();
    mCurrentBlock = -1;
    mLastTransferred = -1;
    mLastDirection = kNone;
    mDirty = false;
}

void KEncryptedFile::CountBlocks() {
    const int position = KChainedFile::Tell();
    KChainedFile::Seek(2, 0);
    const std::int64_t size = KChainedFile::Tell();
    const std::int64_t start = GetStartOffset();
    // A block that is there only in part counts too: 32 bytes after the start give last block 1,
    // 33 bytes give 2. LoadBlock later refuses such a partial block.
    mLastBlock = size <= start ? -1 : static_cast<int>((size - start - 1) / kBlockSize);
    KChainedFile::SetPosition(position);
}

bool KEncryptedFile::MoveBelowTo(int block) {
    const std::int64_t position = GetStartOffset() + std::int64_t{kBlockSize} * block;
    if (position < 0 || position > INT_MAX) return false;
    KChainedFile::SetPosition(static_cast<int>(position));
    return true;
}

// The direction must match as well, because a C stream open for update needs a reposition between
// reading and writing. After block 4 was read, reading block 5 goes on without a seek, but writing
// it does not.
bool KEncryptedFile::FollowsLastTransfer(int block, int direction) const {
    // Without a known last transfer (-1) the stream below may stand anywhere, block 0 included.
    return mLastTransferred >= 0 && mLastTransferred == block - 1 && mLastDirection == direction;
}

int KEncryptedFile::LastDataBlock() const {
    // A held block past the end is not below yet but must be readable: with mLastBlock at -1 and
    // block 0 just written, the answer is 0.
    return mDirty ? std::max(mLastBlock, mCurrentBlock) : mLastBlock;
}

bool KEncryptedFile::LoadBlock(int block) {
    // A block past the end has no old content; the zeros set here become the padding around what
    // is written into it.
    if (block > mLastBlock) {
        mPlain.fill(0);
        return true;
    }
    const bool sequential = FollowsLastTransfer(block, kRead);
    if (!sequential && !MoveBelowTo(block)) return false;
    // A block that cannot be read whole is the end of the data: stale bytes are never
    // deciphered.
    if (KChainedFile::Read(mCipherBlock.data(), kBlockSize) != kBlockSize) {
        mLastTransferred = -1;
        return false;
    }
    mLastTransferred = block;
    mLastDirection = kRead;
    mCipher.Decrypt(mCipherBlock.data(), mPlain.data());
    return true;
}

// Enciphers into mCipherBlock and leaves mPlain intact, so the held block can still be read after
// the flush. mDirty is cleared after a failed write too, so the block is not tried again.
void KEncryptedFile::FlushBlock(int block) {
    mCipher.Encrypt(mPlain.data(), mCipherBlock.data());
    const bool sequential = FollowsLastTransfer(block, kWrite);
    if ((sequential || MoveBelowTo(block)) &&
        KChainedFile::Write(mCipherBlock.data(), kBlockSize) == kBlockSize) {
        mLastTransferred = block;
        mLastDirection = kWrite;
        mLastBlock = std::max(mLastBlock, block);
    } else {
        // Where the stream below stands is unknown now; the failure shows through Error.
        mLastTransferred = -1;
    }
    mDirty = false;
}

bool KEncryptedFile::ReadFromBlock(int block, int offset, int length, unsigned char* destination) {
    if (block > LastDataBlock()) return false;
    if (block != mCurrentBlock) {
        // The flush must come before LoadBlock, which overwrites mPlain.
        if (mDirty) FlushBlock(mCurrentBlock);
        if (!LoadBlock(block)) {
            // LoadBlock may have failed after the old block was given up; -1 makes the next access
            // load afresh.
            mCurrentBlock = -1;
            return false;
        }
        mCurrentBlock = block;
    }
    std::memcpy(destination, mPlain.data() + offset, static_cast<std::size_t>(length));
    return true;
}

bool KEncryptedFile::WriteToBlock(int block, int offset, int length, const unsigned char* source) {
    if (block != mCurrentBlock) {
        if (mDirty) FlushBlock(mCurrentBlock);
        // Bytes of the block that this write leaves alone keep their content.
        if ((offset != 0 || length < kBlockSize) && !LoadBlock(block)) {
            mCurrentBlock = -1;
            return false;
        }
        mCurrentBlock = block;
    }
    std::memcpy(mPlain.data() + offset, source, static_cast<std::size_t>(length));
    // The bytes are only in memory now; FlushBlock takes them below.
    mDirty = true;
    return true;
}

template <class Step>
std::size_t KEncryptedFile::TransferBlocks(std::size_t count, Step step) {
    std::size_t done = 0;
    while (done < count) {
        // With the start at 0, position 10 and count 20, step gets block 0, offset 10, length 6,
        // then block 1, offset 0, length 14. The position moves only after a piece is accepted, so
        // it agrees with the count returned.
        const std::int64_t relative = mPosition - GetStartOffset();
        if (relative < 0 || relative / kBlockSize > INT_MAX) return done;
        const int block = static_cast<int>(relative / kBlockSize);
        const int offset = static_cast<int>(relative % kBlockSize);
        const int length =
            static_cast<int>(std::min<std::size_t>(count - done, kBlockSize - offset));
        if (!step(block, offset, length, done)) return done;
        mPosition += length;
        done += static_cast<std::size_t>(length);
    }
    return count;
}

std::size_t KEncryptedFile::BytesToBoundary() const {
    const std::int64_t relative = mPosition - GetStartOffset();
    const std::int64_t offset = relative % kBlockSize;
    // At offset 10 within a block the answer is 6. A position before the start offset also gives
    // 0, and TransferBlocks then refuses it.
    return relative < 0 || offset == 0 ? 0 : static_cast<std::size_t>(kBlockSize - offset);
}

std::size_t KEncryptedFile::WriteWholeBlocks(const unsigned char* source, std::size_t count) {
    const std::int64_t relative = mPosition - GetStartOffset();
    const std::int64_t blocks = static_cast<std::int64_t>(count / kBlockSize);
    if (relative < 0 || relative % kBlockSize != 0 || relative / kBlockSize + blocks > INT_MAX) {
        return 0;
    }
    // The batch may cover the held block, so its older bytes must go below first and the copy be
    // forgotten; otherwise a later flush or read would bring them back. The count must be a
    // multiple of the block size.
    if (mDirty) FlushBlock(mCurrentBlock);
    mCurrentBlock = -1;
    constexpr std::size_t kBatch = 64 * 1024;
    if (mBatch.size() < kBatch) mBatch.resize(kBatch);
    int block = static_cast<int>(relative / kBlockSize);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = std::min(count - done, kBatch);
        const int batchBlocks = static_cast<int>(n / kBlockSize);
        mCipher.EncryptBlocks(source + done, mBatch.data(), n / kBlockSize);
        const bool placed = FollowsLastTransfer(block, kWrite) || MoveBelowTo(block);
        const std::size_t written = placed ? KChainedFile::Write(mBatch.data(), n) : 0;
        const int whole = static_cast<int>(written / kBlockSize);
        // Only blocks written whole extend the data: 40 bytes written count as 2 blocks.
        if (whole > 0) mLastBlock = std::max(mLastBlock, block + whole - 1);
        // As for a single block, a failure shows through Error, and where the stream below
        // stands is unknown then.
        if (written == n) {
            mLastTransferred = block + batchBlocks - 1;
            mLastDirection = kWrite;
        } else {
            mLastTransferred = -1;
        }
        block += batchBlocks;
        done += n;
        mPosition += static_cast<std::int64_t>(n);
    }
    return done;
}

std::size_t KEncryptedFile::ReadWholeBlocks(unsigned char* destination, std::size_t count) {
    const std::int64_t relative = mPosition - GetStartOffset();
    if (relative < 0 || relative % kBlockSize != 0) return 0;
    if (mDirty) FlushBlock(mCurrentBlock);
    mCurrentBlock = -1;
    const std::int64_t first = relative / kBlockSize;
    // Clipped after the flush, which may have raised mLastBlock. With the last block at 9 and the
    // first at 4, at most 6 blocks are read.
    const std::int64_t blocks = std::min<std::int64_t>(
        static_cast<std::int64_t>(count / kBlockSize), mLastBlock - first + 1);
    if (blocks <= 0) return 0;
    const int block = static_cast<int>(first);
    if (!FollowsLastTransfer(block, kRead) && !MoveBelowTo(block)) return 0;
    const std::size_t wanted = static_cast<std::size_t>(blocks) * kBlockSize;
    // The enciphered bytes land in the caller's buffer and are deciphered in place. If 40 bytes
    // arrive, 2 blocks are deciphered, the last 8 bytes are zeroed and the position advances by
    // 32.
    const std::size_t got = KChainedFile::Read(destination, wanted);
    const std::size_t whole = got / kBlockSize;
    // Bytes of a block that came in part are never deciphered, nor left behind enciphered.
    std::memset(destination + whole * kBlockSize, 0, got - whole * kBlockSize);
    mCipher.DecryptBlocks(destination, destination, whole);
    if (got == wanted) {
        mLastTransferred = block + static_cast<int>(blocks) - 1;
        mLastDirection = kRead;
    } else {
        mLastTransferred = -1;
    }
    mPosition += static_cast<std::int64_t>(whole * kBlockSize);
    return whole * kBlockSize;
}

// A transfer runs through the held block up to the next block boundary, then takes the whole
// blocks after it but the last in batches, and the rest through the held block again: so the
// held block ends where it would have ended block by block.
std::size_t KEncryptedFile::Read(void* buffer, std::size_t count) {
    if (!buffer || count == 0) return 0;
    unsigned char* destination = static_cast<unsigned char*>(buffer);
    // TransferBlocks counts from 0 in each call, so base shifts the pointer for the second one;
    // step captures it by reference and sees the later value.
    std::size_t base = 0;
    const auto step = [&](int block, int offset, int length, std::size_t done) {
        return ReadFromBlock(block, offset, length, destination + base + done);
    };
    const std::size_t head = std::min(count, BytesToBoundary());
    std::size_t done = TransferBlocks(head, step);
    if (done < head) return done;
    // For 100 bytes from position 10 with the start at 0, the head takes 6, the batch 64 of the
    // remaining 94, and the held block the last 30.
    if (count - done > 2 * kBlockSize) {
        const std::size_t batch = ((count - done) / kBlockSize - 1) * kBlockSize;
        const std::size_t moved = ReadWholeBlocks(destination + done, batch);
        done += moved;
        if (moved < batch) return done;
    }
    base = done;
    return done + TransferBlocks(count - done, step);
}

std::size_t KEncryptedFile::Write(const void* buffer, std::size_t count) {
    if (!buffer || count == 0) return 0;
    const unsigned char* source = static_cast<const unsigned char*>(buffer);
    std::size_t base = 0;
    const auto step = [&](int block, int offset, int length, std::size_t done) {
        return WriteToBlock(block, offset, length, source + base + done);
    };
    const std::size_t head = std::min(count, BytesToBoundary());
    std::size_t done = TransferBlocks(head, step);
    if (done < head) return done;
    if (count - done > 2 * kBlockSize) {
        // WriteWholeBlocks answers all or 0. After a 0 the position has not moved, and the
        // transfer below handles the same bytes block by block.
        done += WriteWholeBlocks(source + done, ((count - done) / kBlockSize - 1) * kBlockSize);
    }
    base = done;
    return done + TransferBlocks(count - done, step);
}

void KEncryptedFile::Close() {
    // Must precede the close, since the block needs the stream below. It also clears mDirty, so a
    // second Close writes nothing.
    if (mDirty) FlushBlock(mCurrentBlock);
    KChainedFile::Close();
    mCurrentBlock = -1;
}

void KEncryptedFile::Seek(int origin, int offset) {
    std::int64_t target = offset;
    // A relative seek starts from mPosition, because the stream below stands where the last block
    // transfer left it.
    if (origin == 1) {
        target = mPosition + offset;
    } else if (origin == 2) {
        KChainedFile::Seek(2, 0);
        target = std::int64_t{KChainedFile::Tell()} + offset;
    }
    if (target < INT_MIN || target > INT_MAX) return;
    SetPosition(static_cast<int>(target));
}

int KEncryptedFile::Tell() const {
    if (!IsOpen()) return 0;
    if (KChainedFile::Tell() == -1) return -1;
    return static_cast<int>(mPosition);
}

void KEncryptedFile::SetPosition(int position) {
    if (!IsOpen()) return;
    // An old error must not make this move look failed. To learn of an earlier failed flush, ask
    // Error before moving.
    KChainedFile::ClearError();
    KChainedFile::SetPosition(position);
    // The held block stays, unwritten data included; only the next transfer below has to seek
    // again.
    mLastTransferred = -1;
    if (KChainedFile::Error() == 0) mPosition = position;
}

std::size_t KEncryptedFile::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const KFormattedText text(format, args);
    va_end(args);
    if (!text.IsOk()) return 0;
    return Write(text.Text(), text.Length() + 1);
}

bool KEncryptedFile::OpenFileMode(const char* path, bool write, bool text) {
    ResetBlocks();
    // Writing needs a readable stream too, since changing part of a block first reads its old
    // content.
    if (!KChainedFile::OpenMode(path, write ? KFile::kReadWrite : KFile::kRead, text)) {
        mLastBlock = -1;
        return false;
    }
    CountBlocks();
    MoveBelowTo(0);
    return true;
}

bool KEncryptedFile::OpenFile(const char* path, const char* mode) {
    // "r+" therefore opens for reading only, and a null mode opens for writing in binary.
    const bool write = !mode || !std::strchr(mode, 'r');
    const bool text = mode && std::strchr(mode, 't');
    return OpenFileMode(path, write, text);
}

char* KEncryptedFile::ReadLine(char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return nullptr;
    int stored = 0;
    while (stored < capacity - 1) {
        if (Read(buffer + stored, 1) != 1) {
            // Data that end before a newline or a full buffer give null, with the bytes read so
            // far left terminated in buffer.
            buffer[stored] = '\0';
            return nullptr;
        }
        if (buffer[stored++] == '\n') break;
    }
    buffer[stored] = '\0';
    return buffer;
}
