#include "file/kfile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "platform/crt_file.h"

namespace {

const char* const kModeTexts[] = {"r", "w", "w+", "a"};

int SeekOrigin(int origin) {
    switch (origin) {
        case 1:
            return SEEK_CUR;
        case 2:
            return SEEK_END;
        default:
            return SEEK_SET;
    }
}

}  // namespace

KFile::KFile() = default;

KFile::~KFile() {
    KFile::Close();
}

bool KFile::Open(const char* path, const char* mode) {
    if (mHandle.mIsOpen) KFile::Close();
    mCloseFailed = false;
    mHandle.mIsOpen = OpenFileUtf8(mHandle, path, mode);
    mReadOnly = mHandle.mIsOpen && mode && mode[0] == 'r' && !std::strchr(mode, '+');
    mPath = path;
    return mHandle.mIsOpen;
}

bool KFile::OpenMode(const char* path, int mode, bool text) {
    if (mode < kRead || mode > kAppend) {
        if (mHandle.mIsOpen) KFile::Close();
        mPath = path;
        return false;
    }
    KString modeText(kModeTexts[mode]);
    modeText += text ? "t" : "b";
    return Open(path, modeText.Buffer());
}

void KFile::Close() {
    if (!mHandle.mIsOpen) return;
    mHandle.mIsOpen = false;
    const bool writeFailed = std::ferror(mHandle.mStream) != 0;
    const bool flushFailed = std::fflush(mHandle.mStream) != 0;
    const bool closeFailed = std::fclose(mHandle.mStream) != 0;
    mCloseFailed = writeFailed || flushFailed || closeFailed;
    mHandle.mStream = nullptr;
}

std::size_t KFile::Read(void* buffer, std::size_t count) {
    if (!mHandle.mIsOpen || !buffer) return 0;
    return std::fread(buffer, 1, count, mHandle.mStream);
}

std::size_t KFile::ReadAt(int position, void* buffer, std::size_t count) {
    // A stream open only for reading is read where the bytes lie: a seek there and back would
    // have the C runtime drop its buffer and read a block at each end, for every window read.
    if (mReadOnly && mHandle.mIsOpen && buffer && position >= 0) {
        const int fd = fileno(mHandle.mStream);
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = pread(fd, static_cast<char*>(buffer) + got, count - got,
                                    static_cast<off_t>(position) + static_cast<off_t>(got));
            if (n == 0) return got;
            // A failed read goes the buffered way, so that Error tells of it.
            if (n < 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got == count) return got;
    }
    if (!IsOpen()) return 0;
    const int saved = Tell();
    SetPosition(position);
    const std::size_t got = Read(buffer, count);
    SetPosition(saved);
    return got;
}

char* KFile::ReadString(char* buffer, int capacity) {
    if (!mHandle.mIsOpen) return nullptr;
    return KVizReadLine(buffer, capacity, mHandle.mStream);
}

template <typename Value>
Value KFile::ReadValue(Value& value, bool swap) {
    if (!mHandle.mIsOpen) return 0;
    unsigned char bytes[sizeof(Value)];
    std::memcpy(bytes, &value, sizeof(Value));
    std::fread(bytes, 1, sizeof(Value), mHandle.mStream);
    if (swap) std::reverse(bytes, bytes + sizeof(Value));
    std::memcpy(&value, bytes, sizeof(Value));
    return value;
}

std::uint32_t KFile::ReadUInt32(std::uint32_t& value, bool swap) {
    return ReadValue(value, swap);
}

std::int32_t KFile::ReadInt32(std::int32_t& value, bool swap) {
    return ReadValue(value, swap);
}

std::uint16_t KFile::ReadUInt16(std::uint16_t& value, bool swap) {
    return ReadValue(value, swap);
}

std::int16_t KFile::ReadInt16(std::int16_t& value, bool swap) {
    return ReadValue(value, swap);
}

char KFile::ReadChar(char& value) {
    return ReadValue(value, false);
}

unsigned char KFile::ReadUChar(unsigned char& value) {
    return ReadValue(value, false);
}

std::size_t KFile::Write(const void* buffer, std::size_t count) {
    if (!mHandle.mIsOpen || !buffer) return 0;
    return std::fwrite(buffer, 1, count, mHandle.mStream);
}

bool KFile::WriteAt(int position, const void* buffer, std::size_t count) {
    if (!mHandle.mIsOpen || position < 0) return false;
    // What the C runtime still holds goes first; a positioned write then leaves the stream's
    // position and buffer as they were (a seek in a stream open for update would read a block).
    if (std::fflush(mHandle.mStream) != 0) return false;
    const ssize_t written = pwrite(fileno(mHandle.mStream), buffer, count, position);
    return written >= 0 && static_cast<std::size_t>(written) == count;
}

void KFile::Seek(int origin, int offset) {
    if (!mHandle.mIsOpen) return;
    std::fseek(mHandle.mStream, offset, SeekOrigin(origin));
}

int KFile::Tell() const {
    if (!mHandle.mIsOpen) return 0;
    const long position = std::ftell(mHandle.mStream);
    return position > INT_MAX ? -1 : static_cast<int>(position);
}

void KFile::SetPosition(int position) {
    if (!mHandle.mIsOpen) return;
    std::fseek(mHandle.mStream, position, SEEK_SET);
}

bool KFile::IsOpen() const {
    return mHandle.mIsOpen;
}

const KString& KFile::GetFilePath() const {
    return mPath;
}

int KFile::Error() const {
    if (!mHandle.mIsOpen) return 0;
    return std::ferror(mHandle.mStream);
}

void KFile::ClearError() {
    if (mHandle.mIsOpen) std::clearerr(mHandle.mStream);
}

bool KFile::EndOfFile() const {
    return mHandle.mIsOpen && std::feof(mHandle.mStream) != 0;
}

void KFile::Printf(const char* format, ...) {
    if (!mHandle.mIsOpen) return;
    va_list args;
    va_start(args, format);
    const KFormattedText text(format, args);
    va_end(args);
    if (text.IsOk()) std::fwrite(text.Text(), 1, text.Length(), mHandle.mStream);
}

int KFile::Truncate(int size) {
    if (!mHandle.mIsOpen || size < 0) return -1;
    // Buffered bytes belong to the file before its size changes.
    if (std::fflush(mHandle.mStream) != 0) return -1;
    return _chsize(_fileno(mHandle.mStream), size);
}

void* KFile::GetMemoryBuffer(int&) {
    return nullptr;
}

char* KVizReadLine(char* buffer, int capacity, std::FILE* file) {
    if (capacity <= 0 || !buffer || !file) return nullptr;
    int stored = 0;
    while (stored < capacity - 1) {
        const int c = std::fgetc(file);
        if (c == EOF) {
            if (stored == 0) return nullptr;
            break;
        }
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n') break;
        if (c == '\r') {
            const int next = std::fgetc(file);
            if (next == EOF) break;
            if (next != '\n' || stored >= capacity - 1) {
                std::ungetc(next, file);
                break;
            }
            buffer[stored++] = '\n';
            break;
        }
    }
    buffer[stored] = '\0';
    return buffer;
}

int KVizRemoveFile(const KString& path) {
    if (path.IsEmpty()) return -1;
    // Straight to the system, allocating nothing: writers discard their work files in
    // destructors, also when memory has run out. unlink removes a link itself, never what it
    // points to, and refuses a folder.
    return ::unlink(path.Buffer()) == 0 ? 0 : -1;
}
