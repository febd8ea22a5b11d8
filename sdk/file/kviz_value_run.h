#pragma once
// KVizValueRun: the values of one field gathered in the binary form of the file they go to (type
// byte and payload, in the file's byte order, times as the section stores them), so that a long
// list of mixed values (a curve's keys) reaches the container in one call rather than one call a
// value. KViz::NewValueRun makes one that fits the open file; KViz::FieldWriteValueRun writes it.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/support/ktime.h"

class KVizValueRun {
public:
    KVizValueRun(bool bigEndian, bool timeAsTicks) : mBigEndian(bigEndian), mTimeAsTicks(timeAsTicks) {}

    // Room for at least bytes more, so that the values written next need no growth each.
    void Reserve(std::size_t bytes) {
        if (mBytes.size() - mSize < bytes) mBytes.resize(mSize + bytes + mBytes.size() / 2);
    }
    void Char(char value) { Put<1>('C', &value); }
    void Int64(std::int64_t value) { Put<8>('L', &value); }
    void Double(double value) { Put<8>('D', &value); }
    // Ticks as a 64-bit int, or seconds as a double in sections of version 2000 and older.
    void Time(KTime time) {
        if (mTimeAsTicks) return Int64(time.Get());
        Double(static_cast<double>(time.Get()) / static_cast<double>(KTime::kTicksPerSecond));
    }

    const unsigned char* Data() const { return mBytes.data(); }
    std::size_t Size() const { return mSize; }
    std::uint32_t Count() const { return mCount; }

private:
    template <std::size_t Size>
    void Put(char type, const void* payload) {
        Reserve(1 + Size);
        unsigned char* at = mBytes.data() + mSize;
        at[0] = static_cast<unsigned char>(type);
        std::memcpy(at + 1, payload, Size);
        if (mBigEndian) {
            for (std::size_t i = 0; i < Size / 2; ++i) std::swap(at[1 + i], at[Size - i]);
        }
        mSize += 1 + Size;
        ++mCount;
    }

    std::vector<unsigned char> mBytes;
    std::size_t mSize = 0;
    std::uint32_t mCount = 0;
    bool mBigEndian;
    bool mTimeAsTicks;
};
