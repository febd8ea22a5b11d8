/*
 * Moves bytes between callers and a borrowed block through one shared position, kept between 0 and
 * the block's size. ReadString looks for its line end itself, while the other reads copy through
 * ReadBytes. Write asks Reserve how many bytes fit, growing the block if allowed, and copies that
 * many; WriteAt and Printf go through Write and so grow the block in the same way. SetBuffer has
 * to attach a block first, as without one nothing is moved.
 */
#include "file/kmemory_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/support/kmemory.h"

namespace {

// Positions are signed 32-bit: a block never grows beyond what they can address.
constexpr std::size_t kMaxSize = INT_MAX;

}  // namespace

KMemoryFile::KMemoryFile() = default;

KMemoryFile::~KMemoryFile() {
    KMemoryFile::Close();
}

bool KMemoryFile::SetBuffer(void* block, std::uint32_t size, bool growable) {
    if (!block || size > kMaxSize) return false;
    mBlock = static_cast<unsigned char*>(block);
    mSize = size;
    mPosition = 0;
    mGrowable = growable;
    mGrowthFailed = false;
    return true;
}

bool KMemoryFile::OpenNamed(KString, KString) {
    return false;
}

bool KMemoryFile::OpenNamed(KString) {
    return false;
}

void KMemoryFile::Close() {
    mBlock = nullptr;
    mSize = 0;
    mPosition = 0;
    mGrowthFailed = false;
}

std::size_t KMemoryFile::ReadBytes(void* destination, std::size_t count, bool allOrNothing) {
    if (!destination || !mBlock) return 0;
    // Cannot wrap below zero, because the position never passes the size.
    const std::size_t remaining = mSize - mPosition;
    // With 3 bytes left, an all-or-nothing read of 4 ends here with the position unmoved, while a
    // plain Read of 4 goes on and copies 3.
    if (allOrNothing && count > remaining) return 0;
    const std::size_t copied = std::min(count, remaining);
    if (copied > 0) std::memcpy(destination, mBlock + mPosition, copied);
    mPosition += static_cast<std::uint32_t>(copied);
    return copied;
}

std::size_t KMemoryFile::Read(void* buffer, std::size_t count) {
    return ReadBytes(buffer, count, false);
}

char* KMemoryFile::ReadString(char* buffer, int capacity) {
    if (!buffer || !mBlock || capacity < 1) return nullptr;
    // One byte of the capacity is kept for the terminating zero: a capacity of 1 gives an empty
    // text and leaves the position unmoved.
    const std::size_t limit =
        std::min<std::size_t>(static_cast<std::size_t>(capacity) - 1, mSize - mPosition);
    const unsigned char* start = mBlock + mPosition;
    const void* lineEnd = std::memchr(start, '\n', limit);
    const std::size_t length =
        lineEnd ? static_cast<std::size_t>(static_cast<const unsigned char*>(lineEnd) - start) + 1
                : limit;
    std::memcpy(buffer, start, length);
    buffer[length] = '\0';
    mPosition += static_cast<std::uint32_t>(length);
    return buffer;
}

template <typename Value>
Value KMemoryFile::ReadValue(Value& value) {
    // The local keeps value untouched when too few bytes remain, and being filled by memcpy it
    // works at an unaligned position too.
    Value read;
    if (ReadBytes(&read, sizeof(Value), true) != sizeof(Value)) return 0;
    value = read;
    return value;
}

std::uint32_t KMemoryFile::ReadUInt32(std::uint32_t& value, bool) {
    return ReadValue(value);
}

std::int32_t KMemoryFile::ReadInt32(std::int32_t& value, bool) {
    return ReadValue(value);
}

std::uint16_t KMemoryFile::ReadUInt16(std::uint16_t& value, bool) {
    return ReadValue(value);
}

std::int16_t KMemoryFile::ReadInt16(std::int16_t& value, bool) {
    return ReadValue(value);
}

char KMemoryFile::ReadChar(char& value) {
    return ReadValue(value);
}

unsigned char KMemoryFile::ReadUChar(unsigned char& value) {
    return ReadValue(value);
}

std::size_t KMemoryFile::Reserve(std::size_t count) {
    const std::size_t room = mSize - mPosition;
    if (count <= room || !mGrowable) return std::min(count, room);
    // At position 90 of a 100-byte block the room is 10: a write of 50 grows by the larger of 100
    // and 41, to 200 bytes, and a write of 300 grows by 291, to 391.
    const std::size_t grow = std::max<std::size_t>(mSize, count - room + 1);
    // Tested before the sum is formed, so the size stays within INT_MAX and the casts to int in
    // Tell and GetMemoryBuffer lose nothing.
    if (grow > kMaxSize - mSize) {
        mGrowthFailed = true;
        return room;
    }
    void* grown = KMemoryRealloc(mBlock, mSize + grow);
    if (!grown) {
        mGrowthFailed = true;
        return room;
    }
    mBlock = static_cast<unsigned char*>(grown);
    // The size takes in the spare bytes as well: EndOfFile and seeks from the end go by the whole
    // grown block, not by the last byte written.
    mSize += static_cast<std::uint32_t>(grow);
    return count;
}

std::size_t KMemoryFile::Write(const void* buffer, std::size_t count) {
    if (!buffer || !mBlock) return 0;
    const std::size_t written = Reserve(count);
    if (written > 0) std::memcpy(mBlock + mPosition, buffer, written);
    mPosition += static_cast<std::uint32_t>(written);
    return written;
}

void KMemoryFile::Seek(int origin, int offset) {
    if (!mBlock) return;
    // 64-bit, since position plus offset can leave the 32-bit range before the clamp. From
    // position 10, an offset of -20 gives -10 and ends at 0.
    std::int64_t target = 0;
    switch (origin) {
        case 0:
            target = offset;
            break;
        case 1:
            target = static_cast<std::int64_t>(mPosition) + offset;
            break;
        case 2:
            target = static_cast<std::int64_t>(mSize) + offset;
            break;
        default:
            break;
    }
    mPosition = static_cast<std::uint32_t>(std::clamp<std::int64_t>(target, 0, mSize));
}

int KMemoryFile::Tell() const {
    return mBlock ? static_cast<int>(mPosition) : 0;
}

bool KMemoryFile::WriteAt(int position, const void* buffer, std::size_t count) {
    const int kept = Tell();
    SetPosition(position);
    // SetPosition ignores a position outside the block, and only the comparison with Tell shows
    // it; without it the bytes would land at the old position. A fixed block may have taken part
    // of the bytes when the answer is false.
    const bool written = Tell() == position && Write(buffer, count) == count;
    SetPosition(kept);
    return written;
}

void KMemoryFile::SetPosition(int position) {
    // A position equal to the size is accepted: that is where an appending write starts.
    if (!mBlock || position < 0 || static_cast<std::uint32_t>(position) > mSize) return;
    mPosition = static_cast<std::uint32_t>(position);
}

bool KMemoryFile::IsOpen() const {
    return mBlock != nullptr;
}

int KMemoryFile::Error() const {
    return mGrowthFailed ? 1 : 0;
}

void KMemoryFile::ClearError() {
    mGrowthFailed = false;
}

bool KMemoryFile::EndOfFile() const {
    return !mBlock || mPosition >= mSize;
}

void KMemoryFile::Printf(const char* format, ...) {
    if (!mBlock) return;
    va_list args;
    va_start(args, format);
    const KFormattedText text(format, args);
    va_end(args);
    if (text.IsOk()) Write(text.Text(), text.Length());
}

void* KMemoryFile::GetMemoryBuffer(int& size) {
    // Without a block this answers null with a size of 0.
    size = static_cast<int>(mSize);
    return mBlock;
}
