/*
 * Keeps a set of integer ids in sorted blocks of 32-bit words and copies shared storage only when
 * a write needs it. A write first finds its block through FindBlock, which may widen and merge
 * neighbours or insert a new block, then makes the slot array unique, then the block, and only
 * then touches the word. That order matters: copying the array adds a reference to its blocks, and
 * the block's own check has to see it. FindFreeId reads upwards from a remembered lower bound,
 * which ClearBit lowers again.
 */
#include "core/plug/kid_bit_set.h"

#include <algorithm>
#include <climits>

namespace {

constexpr std::uint32_t kFullWord = 0xFFFFFFFFu;
// Merge margins: 256 bits on either side of the range, a window of at least 64 bits.
constexpr int kWindowMargin = (256 >> KIdBitSet::WordShift) + 1;
constexpr int kWindowMinimum = (64 >> KIdBitSet::WordShift) + 1;

// Inverting the word turns its lowest clear bit into the lowest set one: 0b0111 gives 3. The word
// must not be full, as the builtin is undefined for 0; FindFreeId tests against kFullWord first.
int FirstZeroBit(std::uint32_t word) {
    return __builtin_ctz(~word);
}

}  // namespace

// ---------------------------------------------------------------- KSharedIntList

KSharedIntList::KSharedIntList(int startWord, int wordCount)
    : mStartWord(startWord), mWords(static_cast<std::size_t>(std::max(wordCount, 0)), 0u) {}

std::uint32_t KSharedIntList::GetWordAt(int word) const {
    if (word < mStartWord || word > GetLastWord()) return 0;
    return mWords[static_cast<std::size_t>(word - mStartWord)];
}

// Only the given slot changes: other holders of the old block keep it with its words. Widening
// 25..26 to 20..26 copies words 25 and 26 and leaves 20..24 zero.
void KSharedIntList::SetRange(std::shared_ptr<KSharedIntList>& slot, int startWord, int wordCount) {
    auto block = std::make_shared<KSharedIntList>(startWord, wordCount);
    if (slot) {
        const int first = std::max(startWord, slot->GetStartWord());
        const int last = std::min(block->GetLastWord(), slot->GetLastWord());
        for (int word = first; word <= last; ++word) block->WordAt(word) = slot->GetWordAt(word);
    }
    slot = std::move(block);
}

// ---------------------------------------------------------------- KSharedIntListArray

int KSharedIntListArray::Insert(int startWord, int wordCount) {
    const int count = static_cast<int>(mSlots.size());
    int position = count;
    for (int i = 0; i < count; ++i) {
        if (mSlots[i] && mSlots[i]->GetStartWord() >= startWord) {
            position = i;
            break;
        }
    }
    // An empty array is caught by the first test, so back() is not called on it. Doubling leaves
    // an empty slot at the end for the shift below: with A and B in two slots and a new block
    // between them, the array grows to four and B moves from slot 1 to slot 2.
    if (position == count || mSlots.back()) mSlots.resize(count ? 2 * mSlots.size() : 1);
    std::move_backward(mSlots.begin() + position, mSlots.end() - 1, mSlots.end());
    mSlots[position] = std::make_shared<KSharedIntList>(startWord, wordCount);
    return position;
}

void KSharedIntListArray::Remove(int slot) {
    if (slot < 0 || slot >= static_cast<int>(mSlots.size())) return;
    mSlots[slot].reset();
    std::move(mSlots.begin() + slot + 1, mSlots.end(), mSlots.begin() + slot);
    mSlots.back().reset();
}

// ---------------------------------------------------------------- KIdBitSet

const KSharedIntList* KIdBitSet::GetBlock(int slot) const {
    if (slot < 0 || slot >= GetSlotCount()) return nullptr;
    return mArray->mSlots[slot].get();
}

long KIdBitSet::GetBlockShareCount(int slot) const {
    if (slot < 0 || slot >= GetSlotCount()) return 0;
    return mArray->mSlots[slot].use_count();
}

// Slot numbers found earlier stay valid, as the copy keeps the positions. A caller that goes on to
// write a block calls MakeBlockUnique after this, not before.
void KIdBitSet::MakeArrayUnique() {
    if (!mArray) {
        mArray = std::make_shared<KSharedIntListArray>();
    } else if (mArray.use_count() > 1) {
        // The copy holds one more reference to every block.
        mArray = std::make_shared<KSharedIntListArray>(*mArray);
    }
}

// The array has to be unique already: replacing a block in a shared array would show the write to
// the other sets.
void KIdBitSet::MakeBlockUnique(int slot) {
    std::shared_ptr<KSharedIntList>& block = mArray->mSlots[slot];
    if (block.use_count() > 1) block = std::make_shared<KSharedIntList>(*block);
}

int KIdBitSet::FindCoveringSlot(int firstWord, int lastWord) const {
    for (int slot = GetSlotCount() - 1; slot >= 0; --slot) {
        const KSharedIntList* block = mArray->mSlots[slot].get();
        if (block && block->Covers(firstWord, lastWord)) return slot;
    }
    return -1;
}

// Blocks are sorted, so the first nonzero word from the top holds the answer: word 2 with bits
// 0b101 gives 64 + 31 - 29 = 66. Without a set bit the answer is -1.
std::int64_t KIdBitSet::HighestSetBit() const {
    for (int slot = GetSlotCount() - 1; slot >= 0; --slot) {
        const KSharedIntList* block = mArray->mSlots[slot].get();
        if (!block) continue;
        for (int word = block->GetLastWord(); word >= block->GetStartWord(); --word) {
            const std::uint32_t bits = block->GetWordAt(word);
            if (bits) return (std::int64_t(word) << WordShift) + 31 - __builtin_clz(bits);
        }
    }
    return -1;
}

// Ids are reused lowest first. The walk starts at the hint, below which every id is set, so a
// registry handing out dense ids does not rescan its full blocks on every request.
int KIdBitSet::FindFreeId() const {
    std::int64_t candidate = mLowestFreeHint;
    for (int slot = 0; slot < GetSlotCount(); ++slot) {
        const KSharedIntList* block = mArray->mSlots[slot].get();
        if (!block) continue;
        const std::int64_t firstId = std::int64_t(block->GetStartWord()) << WordShift;
        const std::int64_t lastId = ((std::int64_t(block->GetLastWord()) + 1) << WordShift) - 1;
        if (lastId < candidate) continue;
        // The candidate lies in a gap before this block: with word 0 full and the next block at
        // word 4, candidate 32 is below 128 and free.
        if (candidate < firstId) return RememberFreeId(candidate);
        for (int word = static_cast<int>(candidate >> WordShift); word <= block->GetLastWord();
             ++word) {
            std::uint32_t bits = block->GetWordAt(word);
            // Only the first word needs the mask. Candidate 35 is bit 3 of word 1, so the mask is
            // 0b111.
            if (word == static_cast<int>(candidate >> WordShift)) {
                bits |= (std::uint32_t(1) << (candidate & 31)) - 1;  // ids below the candidate
            }
            if (bits != kFullWord) {
                return RememberFreeId((std::int64_t(word) << WordShift) + FirstZeroBit(bits));
            }
        }
        candidate = lastId + 1;
    }
    // No block reaches past the candidate. An empty set has -1 as its highest bit and so gives 0.
    return RememberFreeId(HighestSetBit() + 1);
}

// Ids are 64-bit here because the one after INT_MAX must be representable; it gives -1 and leaves
// the hint as it was.
int KIdBitSet::RememberFreeId(std::int64_t id) const {
    if (id > INT_MAX) return -1;
    mLowestFreeHint = id;
    return static_cast<int>(id);
}

bool KIdBitSet::IsBitSet(int id) const {
    if (id < 0) return false;
    const int slot = FindCoveringSlot(id >> WordShift, id >> WordShift);
    if (slot < 0) return false;
    return (mArray->mSlots[slot]->GetWordAt(id >> WordShift) >> (id & 31)) & 1u;
}

void KIdBitSet::SetBit(int id) {
    if (id < 0) return;
    const int word = id >> WordShift;
    const std::uint32_t bit = std::uint32_t(1) << (id & 31);
    // If the bit is already set, a covering block exists and comes back unchanged, so the test
    // below returns without copying shared storage. The hint can stay: setting a bit frees no id
    // below it.
    const int slot = FindBlock(word, 1);
    if (mArray->mSlots[slot]->GetWordAt(word) & bit) return;
    MakeArrayUnique();
    MakeBlockUnique(slot);
    mArray->mSlots[slot]->WordAt(word) |= bit;
}

void KIdBitSet::ClearBit(int id) {
    if (id < 0) return;
    const int word = id >> WordShift;
    const std::uint32_t bit = std::uint32_t(1) << (id & 31);
    const int slot = FindCoveringSlot(word, word);
    if (slot < 0 || !(mArray->mSlots[slot]->GetWordAt(word) & bit)) return;
    MakeArrayUnique();
    MakeBlockUnique(slot);
    mArray->mSlots[slot]->WordAt(word) &= ~bit;
    // Clearing 40 with the hint at 100 brings the hint to 40. The block stays even when this was
    // its last bit.
    mLowestFreeHint = std::min<std::int64_t>(mLowestFreeHint, id);
}

// A covering block is looked for over the whole array first: merging on the way to it could
// stretch an earlier block over it.
int KIdBitSet::FindBlock(int startWord, int wordCount) {
    wordCount = std::max(wordCount, 1);
    const int covering = FindCoveringSlot(startWord, startWord + wordCount - 1);
    if (covering >= 0) return covering;

    int accumulator = -1;
    std::int64_t rangeStart = startWord;
    std::int64_t rangeCount = wordCount;
    int slot = 0;
    while (slot < GetSlotCount()) {
        const KSharedIntList* block = mArray->mSlots[slot].get();
        // For word 20 alone the window runs from 11 to 29: a block ending at 10 is skipped, one
        // starting at 29 is merged and one starting at 30 ends the walk. After a merge the range
        // is that of the grown accumulator, so the window reaches further.
        const std::int64_t windowStart = std::max<std::int64_t>(0, rangeStart - kWindowMargin);
        const std::int64_t windowLength =
            std::max<std::int64_t>(kWindowMinimum, rangeCount + 2 * kWindowMargin);
        const std::int64_t windowLast = windowStart + windowLength - 1;
        if (!block || block->GetLastWord() < windowStart) {
            ++slot;
            continue;
        }
        if (block->GetStartWord() > windowLast) break;  // blocks are sorted: none further
        const bool merging = accumulator >= 0;
        MergeBlock(startWord, wordCount, slot, accumulator);
        // A merged candidate left the array and the next block moved into its slot.
        if (!merging) ++slot;
        const KSharedIntList* target = mArray->mSlots[accumulator].get();
        rangeStart = target->GetStartWord();
        rangeCount = target->GetWordCount();
    }
    if (accumulator >= 0) return accumulator;
    // Insert changes the slot array in place, so sets sharing it must keep the old one.
    MakeArrayUnique();
    return mArray->Insert(startWord, wordCount);
}

void KIdBitSet::MergeBlock(int startWord, int wordCount, int candidateSlot, int& accumulatorSlot) {
    if (candidateSlot < 0 || candidateSlot >= GetSlotCount()) return;
    // This reference keeps the candidate alive when SetRange replaces it in its own slot; its
    // range is still read afterwards.
    const std::shared_ptr<KSharedIntList> candidate = mArray->mSlots[candidateSlot];
    if (!candidate) return;
    const bool hadAccumulator = accumulatorSlot >= 0;
    if (hadAccumulator && !GetBlock(accumulatorSlot)) return;
    if (!hadAccumulator) accumulatorSlot = candidateSlot;
    const KSharedIntList* accumulator = mArray->mSlots[accumulatorSlot].get();

    // The first step joins the request to the candidate, later steps the accumulator: request 20
    // with candidate 25..26 gives 20..26.
    int rangeFirst = startWord;
    int rangeLast = startWord + std::max(wordCount, 1) - 1;
    if (hadAccumulator) {
        rangeFirst = accumulator->GetStartWord();
        rangeLast = accumulator->GetLastWord();
    }
    const int unionFirst = std::min(rangeFirst, candidate->GetStartWord());
    const int unionLast = std::max(rangeLast, candidate->GetLastWord());
    const bool covers = accumulator->Covers(unionFirst, unionLast);

    // Replacing or removing a slot needs an array of its own. A first candidate that already
    // covers the union changes nothing.
    if (IsArrayShared() && (!covers || hadAccumulator)) MakeArrayUnique();
    if (!covers) {
        KSharedIntList::SetRange(mArray->mSlots[accumulatorSlot], unionFirst,
                                 unionLast - unionFirst + 1);
    }
    // On the first step both slots are the same and this returns at once, SetRange having kept the
    // words.
    OrBlockWords(accumulatorSlot, candidateSlot, candidate->GetStartWord(),
                 candidate->GetWordCount());
    if (hadAccumulator && candidateSlot != accumulatorSlot) {
        mArray->Remove(candidateSlot);
        if (candidateSlot < accumulatorSlot) --accumulatorSlot;
    }
}

bool KIdBitSet::OrBlockWords(int destinationSlot, int sourceSlot, int startWord, int wordCount) {
    if (destinationSlot == sourceSlot) return true;
    if (!GetBlock(destinationSlot) || !GetBlock(sourceSlot)) return true;
    if (mArray->mSlots[destinationSlot] == mArray->mSlots[sourceSlot]) return true;
    const std::shared_ptr<KSharedIntList> source = mArray->mSlots[sourceSlot];
    bool unique = false;
    for (int word = startWord; word < startWord + wordCount; ++word) {
        // Fetched anew on each pass, because MakeBlockUnique may have put a copy in the slot.
        const KSharedIntList* destination = mArray->mSlots[destinationSlot].get();
        if (word < destination->GetStartWord() || word > destination->GetLastWord()) continue;
        // Only bits the destination lacks: source 0b0110 over destination 0b0010 adds 0b0100.
        const std::uint32_t added = source->GetWordAt(word) & ~destination->GetWordAt(word);
        if (!added) continue;
        if (!unique) {
            // Shared storage is copied only now that a word actually changes.
            MakeArrayUnique();
            MakeBlockUnique(destinationSlot);
            unique = true;
        }
        mArray->mSlots[destinationSlot]->WordAt(word) |= added;
    }
    return true;
}
