#pragma once
// KFCurveFreeSlots: which blocks of one of the key pool's chunks were given back, a bit per block,
// kept in the chunk's head. Giving a block back writes nothing into the block: a scene's teardown
// gives back megabytes of key blocks it does not otherwise read, and a link written into each
// would bring every one of them into the cache (and make it dirty) only for it to be freed.
//
// The rules, kept here: slots are numbered from 0 below kSlots; a slot is added only while it is
// not in the set; the lowest slot comes out first, so that the blocks at the start of a chunk,
// the ones its first takes touched, serve again first.
#include <cstdint>

template <int kSlots>
class KFCurveFreeSlots {
public:
    void Add(int slot) noexcept {
        const int word = slot >> 6;
        mWords[word] |= std::uint64_t{1} << (slot & 63);
        if (word < mLowest) mLowest = word;
        ++mCount;
    }

    bool Empty() const noexcept { return mCount == 0; }

    // The lowest slot in the set, taken out of it; -1 when the set is empty.
    int TakeLowest() noexcept {
        if (mCount == 0) return -1;
        while (mWords[mLowest] == 0) ++mLowest;
        std::uint64_t& word = mWords[mLowest];
        const int slot = mLowest * 64 + __builtin_ctzll(word);
        word &= word - 1;
        --mCount;
        return slot;
    }

private:
    static constexpr int kWords = (kSlots + 63) / 64;
    std::uint64_t mWords[kWords] = {};
    // No word below this one holds a slot.
    int mLowest = kWords;
    int mCount = 0;
};
