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
    if (streamMode != kClosed && next && next->IsOpen()) {
        mPosition = KChainedFile::Tell();
        CountBlocks();
    }
}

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
    mLastBlock = size <= start ? -1 : static_cast<int>((size - start - 1) / kBlockSize);
    KChainedFile::SetPosition(position);
}

bool KEncryptedFile::MoveBelowTo(int block) {
    const std::int64_t position = GetStartOffset() + std::int64_t{kBlockSize} * block;
    if (position < 0 || position > INT_MAX) return false;
    KChainedFile::SetPosition(static_cast<int>(position));
    return true;
}

bool KEncryptedFile::FollowsLastTransfer(int block, int direction) const {
    // Without a known last transfer (-1) the stream below may stand anywhere, block 0 included.
    return mLastTransferred >= 0 && mLastTransferred == block - 1 && mLastDirection == direction;
}

int KEncryptedFile::LastDataBlock() const {
    return mDirty ? std::max(mLastBlock, mCurrentBlock) : mLastBlock;
}

bool KEncryptedFile::LoadBlock(int block) {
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
        if (mDirty) FlushBlock(mCurrentBlock);
        if (!LoadBlock(block)) {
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
    mDirty = true;
    return true;
}

template <class Step>
std::size_t KEncryptedFile::TransferBlocks(std::size_t count, Step step) {
    std::size_t done = 0;
    while (done < count) {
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

std::size_t KEncryptedFile::Read(void* buffer, std::size_t count) {
    if (!buffer || count == 0) return 0;
    unsigned char* destination = static_cast<unsigned char*>(buffer);
    return TransferBlocks(count, [&](int block, int offset, int length, std::size_t done) {
        return ReadFromBlock(block, offset, length, destination + done);
    });
}

std::size_t KEncryptedFile::Write(const void* buffer, std::size_t count) {
    if (!buffer || count == 0) return 0;
    const unsigned char* source = static_cast<const unsigned char*>(buffer);
    return TransferBlocks(count, [&](int block, int offset, int length, std::size_t done) {
        return WriteToBlock(block, offset, length, source + done);
    });
}

void KEncryptedFile::Close() {
    if (mDirty) FlushBlock(mCurrentBlock);
    KChainedFile::Close();
    mCurrentBlock = -1;
}

void KEncryptedFile::Seek(int origin, int offset) {
    std::int64_t target = offset;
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
    KChainedFile::ClearError();
    KChainedFile::SetPosition(position);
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
    if (!KChainedFile::OpenMode(path, write ? KFile::kReadWrite : KFile::kRead, text)) {
        mLastBlock = -1;
        return false;
    }
    CountBlocks();
    MoveBelowTo(0);
    return true;
}

bool KEncryptedFile::OpenFile(const char* path, const char* mode) {
    const bool write = !mode || !std::strchr(mode, 'r');
    const bool text = mode && std::strchr(mode, 't');
    return OpenFileMode(path, write, text);
}

char* KEncryptedFile::ReadLine(char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return nullptr;
    int stored = 0;
    while (stored < capacity - 1) {
        if (Read(buffer + stored, 1) != 1) {
            buffer[stored] = '\0';
            return nullptr;
        }
        if (buffer[stored++] == '\n') break;
    }
    buffer[stored] = '\0';
    return buffer;
}
