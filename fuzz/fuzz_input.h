#pragma once
// Reads a fuzz input as a stream of small choices; past the end every choice is 0, so any input
// decodes to a finite, valid operation sequence.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}

    bool Done() const { return mPosition >= mSize; }
    std::uint8_t Byte() { return mPosition < mSize ? mData[mPosition++] : 0; }
    // A value in [0, count); count must be positive.
    int Below(int count) { return static_cast<int>(Byte() % static_cast<unsigned>(count)); }
    bool Flag() { return (Byte() & 1) != 0; }
    std::int32_t Int32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
        return static_cast<std::int32_t>(value);
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPosition = 0;
};

// A model disagreement: reported with the step, then the process stops so the fuzzer keeps the
// input.
#define FUZZ_CHECK(condition, step)                                                     \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "model check failed at step %d: %s (%s:%d)\n", (step), \
                         #condition, __FILE__, __LINE__);                               \
            std::abort();                                                               \
        }                                                                               \
    } while (false)
