#pragma once
// KIdBitSet: a sparse set of small integer ids, stored as blocks of 32-bit words sorted by their
// first word. Copies share their storage and copy it only when they write (copy-on-write, per slot
// array and per block). Neighbouring blocks are merged as bits are set, so a run of ids ends up in
// one block and the slot array stays short.

#include <cstdint>
#include <memory>
#include <vector>

// One block of words: bit n of the set lives in word n >> WordShift at bit n & 31.
class KSharedIntList {
public:
    KSharedIntList(int startWord, int wordCount);

    int GetStartWord() const { return mStartWord; }
    int GetWordCount() const { return static_cast<int>(mWords.size()); }
    int GetLastWord() const { return mStartWord + GetWordCount() - 1; }
    bool Covers(int firstWord, int lastWord) const {
        return firstWord >= mStartWord && lastWord <= GetLastWord();
    }
    bool Overlaps(int firstWord, int lastWord) const {
        return mStartWord <= lastWord && GetLastWord() >= firstWord;
    }
    // The word at an absolute word index; 0 outside the block.
    std::uint32_t GetWordAt(int word) const;
    std::uint32_t& WordAt(int word) { return mWords[static_cast<std::size_t>(word - mStartWord)]; }

    // Replaces the slot's block by one over the new range holding the old words where the two
    // ranges overlap (the old block is released when nothing else holds it). An empty slot gets a
    // new all-zero block.
    static void SetRange(std::shared_ptr<KSharedIntList>& slot, int startWord, int wordCount);

private:
    int mStartWord;
    std::vector<std::uint32_t> mWords;
};

// The slots of a set: blocks in ascending order of first word; a slot may be empty (every walk
// skips empty slots). Callers make the array unique before changing it.
struct KSharedIntListArray {
    // Inserts an all-zero block over exactly the range before the first block starting at or after
    // it, doubling the slot count when needed; answers its slot.
    int Insert(int startWord, int wordCount);
    // Releases the slot's block and moves the later slots down; the last slot becomes empty.
    void Remove(int slot);

    std::vector<std::shared_ptr<KSharedIntList>> mSlots;
};

class KIdBitSet {
public:
    // log2 of the 32 bits of a word.
    static constexpr int WordShift = 5;

    KIdBitSet() = default;
    // Copies share the storage until one of them writes.
    KIdBitSet(const KIdBitSet& other) = default;
    KIdBitSet& operator=(const KIdBitSet& other) = default;
    KIdBitSet(KIdBitSet&& other) noexcept = default;
    KIdBitSet& operator=(KIdBitSet&& other) noexcept = default;

    // The lowest clear id; -1 when every id up to INT_MAX is set.
    int FindFreeId() const;
    bool IsBitSet(int id) const;
    // Negative ids are ignored.
    void SetBit(int id);
    // Does nothing for an id no block covers or a bit already clear.
    void ClearBit(int id);

    // The slot of a block covering the word range: an existing one, one extended and merged with
    // its neighbours within the merge window, or a new all-zero block.
    int FindBlock(int startWord, int wordCount);
    // One merge step of FindBlock: the candidate joins the accumulator (-1 before the first step,
    // when the candidate becomes the accumulator, extended over the requested range). A candidate
    // merged into an existing accumulator leaves the slot array.
    void MergeBlock(int startWord, int wordCount, int candidateSlot, int& accumulatorSlot);
    // ORs the source block's words over the range into the destination block; storage shared
    // with other sets is copied only once a word actually gains a bit.
    bool OrBlockWords(int destinationSlot, int sourceSlot, int startWord, int wordCount);

    // Inspection.
    int GetSlotCount() const { return mArray ? static_cast<int>(mArray->mSlots.size()) : 0; }
    const KSharedIntList* GetBlock(int slot) const;
    // How many sets share the slot array (0 without one) and how many slot arrays share a block.
    long GetArrayShareCount() const { return mArray ? mArray.use_count() : 0; }
    long GetBlockShareCount(int slot) const;

private:
    bool IsArrayShared() const { return mArray && mArray.use_count() > 1; }
    void MakeArrayUnique();
    void MakeBlockUnique(int slot);
    int FindCoveringSlot(int firstWord, int lastWord) const;
    std::int64_t HighestSetBit() const;
    int RememberFreeId(std::int64_t id) const;

    std::shared_ptr<KSharedIntListArray> mArray;
    // Every id below it is set: FindFreeId starts its scan here.
    mutable std::int64_t mLowestFreeHint = 0;
};
