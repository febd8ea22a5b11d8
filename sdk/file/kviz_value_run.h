#pragma once
// KVizValueRun: the values of one field gathered in the binary form of the file they go to (type
// byte and payload, in the file's byte order, times as the section stores them), so that a long
// list of mixed values (a curve's keys) reaches the container in one call rather than one call a
// value, or a field's values that repeat (a property's head) are laid out once. KViz::NewValueRun
// makes one that fits the open file; KViz::FieldWriteValueRun writes it, as often as wanted.
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/support/ktime.h"

class KVizValueRun {
public:
    KVizValueRun(bool bigEndian, bool timeAsTicks) : mBigEndian(bigEndian), mTimeAsTicks(timeAsTicks) {}

    // Room for at least bytes more, so that the values written next need no growth each. The
    // room is not cleared: every byte of it is written before it counts.
    void Reserve(std::size_t bytes) {
        if (mRoom - mSize >= bytes) return;
        const std::size_t room = mSize + bytes + mRoom / 2;
        std::unique_ptr<unsigned char[]> grown(new unsigned char[room]);
        if (mSize != 0) std::memcpy(grown.get(), mBytes.get(), mSize);
        mBytes = std::move(grown);
        mRoom = room;
    }
    void Char(char value) { Put<1>('C', &value); }
    void Int(std::int32_t value) { Put<4>('I', &value); }
    // As KViz::FieldWriteString stores it: a text of the form Class::Name as Name, 0, 1, Class.
    void String(const char* value) {
        const std::size_t size = std::strlen(value);
        const auto length = static_cast<std::uint32_t>(size);
        Put<4>('S', &length);
        Reserve(size);
        unsigned char* at = mBytes.get() + mSize;
        const char* split = FindClassSeparator(value, size);
        if (!split) {
            std::memcpy(at, value, size);
        } else {
            const std::size_t classLength = static_cast<std::size_t>(split - value);
            const std::size_t nameLength = size - classLength - 2;
            std::memcpy(at, split + 2, nameLength);
            at[nameLength] = 0;
            at[nameLength + 1] = 1;
            std::memcpy(at + nameLength + 2, value, classLength);
        }
        mSize += size;
    }
    // The first "::" of the text of that size; null when it has none.
    static const char* FindClassSeparator(const char* text, std::size_t size) {
        for (std::size_t at = 0; at + 1 < size; ++at) {
            const void* colon = std::memchr(text + at, ':', size - at - 1);
            if (!colon) return nullptr;
            at = static_cast<std::size_t>(static_cast<const char*>(colon) - text);
            if (text[at + 1] == ':') return text + at;
        }
        return nullptr;
    }
    void Int64(std::int64_t value) { Put<8>('L', &value); }
    void Double(double value) { Put<8>('D', &value); }
    // Ticks as a 64-bit int, or seconds as a double in sections of version 2000 and older.
    void Time(KTime time) {
        if (mTimeAsTicks) return Int64(time.Get());
        Double(static_cast<double>(time.Get()) / static_cast<double>(KTime::kTicksPerSecond));
    }

    // Values laid out one after another with no room check and no bookkeeping of the run's own
    // each (a curve's keys, a hundred thousand values a file): Open gives room for most bytes,
    // Close takes back what the cursor laid out, which must stay within that room.
    class Cursor {
    public:
        void Char(char value) { Put<1>('C', &value); }
        void Int(std::int32_t value) { Put<4>('I', &value); }
        void Int64(std::int64_t value) { Put<8>('L', &value); }
        void Double(double value) { Put<8>('D', &value); }
        void Time(KTime time) {
            if (mTimeAsTicks) return Int64(time.Get());
            Double(static_cast<double>(time.Get()) / static_cast<double>(KTime::kTicksPerSecond));
        }

        // The bytes laid out from start, and their values.
        std::size_t SizeFrom(const unsigned char* start) const {
            return static_cast<std::size_t>(mAt - start);
        }
        std::uint32_t Count() const { return mCount; }
        // For a caller that lays out a whole group of values itself (a key of a common form): a
        // little-endian run that stores times as ticks, whose bytes are the values' own.
        bool IsPlain() const { return !mBigEndian && mTimeAsTicks; }
        unsigned char* At() const { return mAt; }
        void Advance(std::size_t bytes, std::uint32_t values) {
            mAt += bytes;
            mCount += values;
        }

    private:
        friend class KVizValueRun;
        friend class KViz;
        Cursor(unsigned char* at, bool bigEndian, bool timeAsTicks)
            : mAt(at), mBigEndian(bigEndian), mTimeAsTicks(timeAsTicks) {}
        template <std::size_t Size>
        void Put(char type, const void* payload) {
            mAt[0] = static_cast<unsigned char>(type);
            std::memcpy(mAt + 1, payload, Size);
            if (mBigEndian) {
                for (std::size_t i = 0; i < Size / 2; ++i) std::swap(mAt[1 + i], mAt[Size - i]);
            }
            mAt += 1 + Size;
            ++mCount;
        }

        unsigned char* mAt;
        std::uint32_t mCount = 0;
        bool mBigEndian;
        bool mTimeAsTicks;
    };
    Cursor Open(std::size_t most) {
        Reserve(most);
        return Cursor(mBytes.get() + mSize, mBigEndian, mTimeAsTicks);
    }
    void Close(const Cursor& cursor) {
        mSize = static_cast<std::size_t>(cursor.mAt - mBytes.get());
        mCount += cursor.mCount;
    }
    // Empty again, keeping its room, for a file of that form.
    void Restart(bool bigEndian, bool timeAsTicks) {
        mSize = 0;
        mCount = 0;
        mBigEndian = bigEndian;
        mTimeAsTicks = timeAsTicks;
    }

    const unsigned char* Data() const { return mBytes.get(); }
    std::size_t Size() const { return mSize; }
    std::uint32_t Count() const { return mCount; }

private:
    template <std::size_t Size>
    void Put(char type, const void* payload) {
        Reserve(1 + Size);
        unsigned char* at = mBytes.get() + mSize;
        at[0] = static_cast<unsigned char>(type);
        std::memcpy(at + 1, payload, Size);
        if (mBigEndian) {
            for (std::size_t i = 0; i < Size / 2; ++i) std::swap(at[1 + i], at[Size - i]);
        }
        mSize += 1 + Size;
        ++mCount;
    }

    std::unique_ptr<unsigned char[]> mBytes;
    std::size_t mRoom = 0;
    std::size_t mSize = 0;
    std::uint32_t mCount = 0;
    bool mBigEndian;
    bool mTimeAsTicks;
};

// KVizFieldHead: the start of a binary record laid out once (header room, name and the values of
// a run), for a field written many times with the same first values (a built-in property's
// name, type and flags). KViz::NewFieldHead makes one; KViz::FieldWriteBegin writes it.
class KVizFieldHead {
public:
    KVizFieldHead() = default;
    KVizFieldHead(const unsigned char* start, std::size_t size, const KVizValueRun& values)
        : mBytes(start, start + size), mCount(values.Count()),
          mLength(static_cast<std::uint32_t>(values.Size())) {
        if (values.Size() != 0) mBytes.insert(mBytes.end(), values.Data(), values.Data() + values.Size());
    }

    const unsigned char* Data() const { return mBytes.data(); }
    std::size_t Size() const { return mBytes.size(); }
    std::uint32_t Count() const { return mCount; }
    std::uint32_t Length() const { return mLength; }

private:
    std::vector<unsigned char> mBytes;
    std::uint32_t mCount = 0;
    std::uint32_t mLength = 0;
};
