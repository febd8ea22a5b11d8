#pragma once
// KSlotRunList: a list of one-word entries (a pointer or a number with a two-bit tag) in which
// consecutive entries naming slots s, s + 1, ... under the slot tag are kept as one word. A class
// that lists dozens of built-in properties by slot, most of them never made, pays a word for each
// run of them rather than for each; the entries read, by position, as if each had its own word.
//
// A slot entry is (slot << 2) | SlotTag, the slot a non-negative int. A word of the list holding a
// run keeps the run's length less one above the slot's 32 bits. Positions past the last run map
// straight onto words; runs are made only among the first kMaxPackedWords words, so that
// reaching a position among them never walks far (a change that would go past them spreads the
// runs out, a word an entry; an erasure splitting a run may leave one word more). Changes throw
// std::bad_alloc, the list unchanged, when memory cannot be had.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

template <std::uintptr_t SlotTag>
class KSlotRunList {
    static_assert(sizeof(std::uintptr_t) == 8, "a run's length is kept above a 32-bit slot");
    static_assert(SlotTag < 4, "the tag is two bits");

public:
    using Word = std::uintptr_t;
    static constexpr Word kTagMask = 3;
    // Words that may hold runs, at the front of the list.
    static constexpr std::size_t kMaxPackedWords = 24;

    static Word SlotWord(int slot) {
        return (static_cast<Word>(static_cast<std::uint32_t>(slot)) << 2) | SlotTag;
    }
    static bool IsSlotWord(Word word) { return (word & kTagMask) == SlotTag; }
    static int SlotOf(Word word) { return static_cast<int>(static_cast<std::uint32_t>(word >> 2)); }

    std::size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }

    // The entry at the position (below size()); a slot entry of a run reads as its own word.
    Word operator[](std::size_t position) const {
        const Place place = Locate(position);
        const Word word = mWords[place.word];
        if (!IsSlotWord(word)) return word;
        return SlotWord(SlotOf(word) + static_cast<int>(place.offset));
    }

    void PushBack(Word word) {
        // Classes list their built-ins one by one as they are made: carrying the last run on is
        // kept short.
        if (IsSlotWord(word) && !mWords.empty() && mWords.size() <= kMaxPackedWords) {
            Word& last = mWords.back();
            const std::size_t length = RunLength(last);
            if (IsSlotWord(last) && SlotOf(last) + static_cast<long long>(length) == SlotOf(word) &&
                length < kMaxRun) {
                last += Word(1) << kLengthShift;
                ++mSize;
                mPackedEnd = mSize;
                mPackedEndWord = static_cast<std::uint32_t>(mWords.size());
                return;
            }
        }
        PushWord(word);
    }
    // count slot entries from the slot on (or count copies of a word that names no slot).
    void PushSlots(int firstSlot, std::size_t count) { AppendRun(SlotWord(firstSlot), count); }

    // Replaces the entry at the position (below size()).
    void Set(std::size_t position, Word word) {
        const Place place = Locate(position);
        const std::size_t length = RunLength(mWords[place.word]);
        if (length == 1) {
            mWords[place.word] = IsSlotWord(word) ? SlotWord(SlotOf(word)) : word;
            ResetCursor();
            return;
        }
        // The run splits around the entry: what stands before it, the entry, what follows it.
        const int head = SlotOf(mWords[place.word]);
        const std::size_t added = (place.offset > 0 ? 1 : 0) + (place.offset + 1 < length ? 1 : 0);
        if (mWords.size() + added <= kMaxPackedWords) {
            // Still within the packed words: split where it stands (the room is had first, so a
            // failure leaves the list as it was).
            mWords.insert(mWords.begin() + Diff(place.word) + 1, added, Word(0));
            std::size_t at = place.word;
            if (place.offset > 0) mWords[at++] = RunWord(head, place.offset);
            mWords[at++] = IsSlotWord(word) ? SlotWord(SlotOf(word)) : word;
            if (place.offset + 1 < length) {
                mWords[at] = RunWord(head + static_cast<int>(place.offset) + 1,
                                     length - place.offset - 1);
            }
            FindPackedEnd();
            ResetCursor();
            return;
        }
        std::vector<Word> words;
        words.reserve(mWords.size() + 2);
        words.insert(words.end(), mWords.begin(), mWords.begin() + Diff(place.word));
        if (place.offset > 0) words.push_back(RunWord(head, place.offset));
        words.push_back(IsSlotWord(word) ? SlotWord(SlotOf(word)) : word);
        if (place.offset + 1 < length) {
            words.push_back(RunWord(head + static_cast<int>(place.offset) + 1,
                                    length - place.offset - 1));
        }
        words.insert(words.end(), mWords.begin() + Diff(place.word) + 1, mWords.end());
        Adopt(words, mSize);
    }

    // Removes the entries [first, last). Only a range lying inside one run, which splits it in two,
    // may need memory (and throws std::bad_alloc, the list unchanged, without it): teardown, which
    // drops entries from the last, never does.
    void Erase(std::size_t first, std::size_t last) {
        if (first >= last) return;
        // A teardown drops a whole list of never-made entries at once.
        if (first == 0 && last >= mSize) {
            Clear();
            return;
        }
        ResetCursor();
        if (first >= mPackedEnd) {
            // Past the runs every entry has a word of its own.
            const std::size_t at = mPackedEndWord + (first - mPackedEnd);
            mWords.erase(mWords.begin() + Diff(at), mWords.begin() + Diff(at + (last - first)));
            mSize -= static_cast<std::uint32_t>(last - first);
            return;
        }
        const Place place = Locate(first);
        const Word word = mWords[place.word];
        const std::size_t length = RunLength(word);
        if (place.offset > 0 && place.offset + (last - first) < length) {
            // Inside one run: its head stays in its word, its tail follows in a new one.
            mWords.reserve(mWords.size() + 1);
            const int head = SlotOf(word);
            const std::size_t tail = place.offset + (last - first);
            mWords[place.word] = RunWord(head, place.offset);
            mWords.insert(mWords.begin() + Diff(place.word) + 1,
                          RunWord(head + static_cast<int>(tail), length - tail));
            mSize -= static_cast<std::uint32_t>(last - first);
            FindPackedEnd();
            return;
        }
        if (last - first == 1 && length == 1 && !JoinsAround(place.word)) {
            // One entry of a word of its own (a made property between runs of unmade ones, as a
            // teardown drops them): the word goes, and the last run, which stands after it,
            // moves a word and an entry down.
            mWords.erase(mWords.begin() + Diff(place.word), mWords.begin() + Diff(place.word) + 1);
            --mSize;
            --mPackedEnd;
            --mPackedEndWord;
            return;
        }
        // Each word keeps at most one part (what stands before first, or what follows last), so
        // the words kept are written over the list from its front, a run carried on where it can.
        std::size_t kept = 0;
        std::size_t position = 0;
        for (std::size_t i = 0; i < mWords.size(); ++i) {
            const Word current = mWords[i];
            const std::size_t end = position + RunLength(current);
            if (position < first) {
                KeepPart(kept, current, 0, (end < first ? end : first) - position);
            } else if (end > last) {
                const std::size_t from = position > last ? position : last;
                KeepPart(kept, current, from - position, end - from);
            }
            position = end;
        }
        mWords.resize(kept);
        mSize -= static_cast<std::uint32_t>(last - first);
        FindPackedEnd();
    }
    void PopBack() { Erase(mSize - 1, mSize); }
    void Clear() {
        mWords.clear();
        mSize = 0;
        mPackedEnd = 0;
        mPackedEndWord = 0;
        ResetCursor();
    }

    // The position of the slot entry naming the slot; -1 when none does. Slots are mostly looked
    // for in the list's order: the word the last walk stopped at, and the one after it, are tried
    // before the list is searched from its front.
    int FindSlot(int slot) const {
        if (slot < 0) return -1;
        std::size_t word = mCursorWord;
        std::size_t position = mCursorStart;
        for (int tried = 0; tried < 2 && word < mWords.size(); ++tried) {
            if (const int found = SlotInWord(word, position, slot); found >= 0) return found;
            position += RunLength(mWords[word]);
            ++word;
        }
        position = 0;
        for (word = 0; word < mWords.size(); ++word) {
            if (const int found = SlotInWord(word, position, slot); found >= 0) return found;
            position += RunLength(mWords[word]);
        }
        return -1;
    }

    // The first position holding a word that names no slot and that match accepts; -1 when none
    // does. Runs hold slot entries alone: each is stepped over as one word, not entry by entry.
    template <class Match>
    int FindOther(Match&& match) const {
        std::size_t position = 0;
        for (const Word word : mWords) {
            if (!IsSlotWord(word) && match(word)) return static_cast<int>(position);
            position += RunLength(word);
        }
        return -1;
    }

    // How many slot entries from the position on carry its slot on within one word: 1 for an entry
    // that is not a slot entry, or past the runs.
    std::size_t RunRemaining(std::size_t position) const {
        const Place place = Locate(position);
        return RunLength(mWords[place.word]) - place.offset;
    }

    // The first position of the unbroken stretch of slot entries (of any slots) that ends at the
    // position, itself a slot entry.
    std::size_t SlotStretchStart(std::size_t position) const {
        std::size_t start = 0;
        std::size_t at = 0;
        for (const Word word : mWords) {
            if (at > position) break;
            if (!IsSlotWord(word)) start = at + 1;
            at += RunLength(word);
        }
        return start;
    }

    // Calls visit (position, word, length) for each word in order: a run of slot entries comes
    // with its first slot's word and its length, any other entry with length 1.
    template <class Visit>
    void ForEachRun(Visit&& visit) const {
        std::size_t position = 0;
        for (const Word word : mWords) {
            const std::size_t length = RunLength(word);
            visit(position, IsSlotWord(word) ? SlotWord(SlotOf(word)) : word, length);
            position += length;
        }
    }

    // Room for that many words in all, for a list about to be filled: that many entries more
    // are then appended without asking for memory.
    void ReserveWords(std::size_t words) { mWords.reserve(words); }
    // Gives back the room the words do not take, when it is more than growing leaves (nothing
    // when memory cannot be had for the move).
    void Trim() {
        const std::size_t size = mWords.size();
        if (mWords.capacity() - size > size / 4 + 4) mWords.shrink_to_fit();
    }

    // The words held, and the words there is room for (for weighing the list).
    std::size_t WordCount() const { return mWords.size(); }
    std::size_t WordRoom() const { return mWords.capacity(); }

private:
    static constexpr unsigned kLengthShift = 34;
    static constexpr std::size_t kMaxRun = std::size_t(1) << 30;

    struct Place {
        std::size_t word;
        std::size_t offset;
    };

    static std::ptrdiff_t Diff(std::size_t n) { return static_cast<std::ptrdiff_t>(n); }
    static std::size_t RunLength(Word word) {
        return IsSlotWord(word) ? static_cast<std::size_t>(word >> kLengthShift) + 1 : 1;
    }
    static Word RunWord(int head, std::size_t length) {
        return SlotWord(head) | (static_cast<Word>(length - 1) << kLengthShift);
    }

    Place Locate(std::size_t position) const {
        if (position >= mPackedEnd) return {mPackedEndWord + (position - mPackedEnd), 0};
        // A walk goes on from where the last one stopped: lists are mostly read in order.
        std::size_t word = 0;
        std::size_t start = 0;
        if (mCursorStart <= position) {
            word = mCursorWord;
            start = mCursorStart;
        }
        for (;; ++word) {
            const std::size_t length = RunLength(mWords[word]);
            if (position < start + length) break;
            start += length;
        }
        mCursorWord = static_cast<std::uint32_t>(word);
        mCursorStart = static_cast<std::uint32_t>(start);
        return {word, position - start};
    }
    // The position of the slot within the word at that index, which starts at that position (the
    // walk's cursor then stands on it); -1 when the word does not hold it.
    int SlotInWord(std::size_t word, std::size_t position, int slot) const {
        const Word value = mWords[word];
        if (!IsSlotWord(value)) return -1;
        const int head = SlotOf(value);
        if (slot < head || static_cast<std::size_t>(slot - head) >= RunLength(value)) return -1;
        mCursorWord = static_cast<std::uint32_t>(word);
        mCursorStart = static_cast<std::uint32_t>(position);
        return static_cast<int>(position + static_cast<std::size_t>(slot - head));
    }
    void ResetCursor() const {
        mCursorWord = 0;
        mCursorStart = 0;
    }

    // Appends count entries: copies of a word, or slot entries from the word's slot on, joined to
    // the run before when they carry it on.
    void AppendRun(Word word, std::size_t count) {
        if (count == 0) return;
        if (!IsSlotWord(word)) {
            Room(count);
            mWords.insert(mWords.end(), count, word);
            mSize += static_cast<std::uint32_t>(count);
            ResetCursor();
            return;
        }
        int head = SlotOf(word);
        ResetCursor();
        while (count > 0) {
            if (!mWords.empty() && IsSlotWord(mWords.back()) &&
                mWords.size() <= kMaxPackedWords) {
                const Word last = mWords.back();
                const std::size_t length = RunLength(last);
                if (SlotOf(last) + static_cast<long long>(length) == head && length < kMaxRun) {
                    const std::size_t joined = count < kMaxRun - length ? count : kMaxRun - length;
                    mWords.back() = RunWord(SlotOf(last), length + joined);
                    Grown(joined, true);
                    head += static_cast<int>(joined);
                    count -= joined;
                    continue;
                }
            }
            if (mWords.size() < kMaxPackedWords) {
                Room(1);
                const std::size_t length = count < kMaxRun ? count : kMaxRun;
                mWords.push_back(RunWord(head, length));
                Grown(length, length > 1);
                head += static_cast<int>(length);
                count -= length;
                continue;
            }
            // Past the packed words every entry has a word of its own.
            Room(count);
            for (; count > 0; --count) {
                mWords.push_back(SlotWord(head++));
                Grown(1, false);
            }
        }
    }
    // A word of its own for the entry.
    [[gnu::noinline]] void PushWord(Word word) {
        Room(1);
        mWords.push_back(IsSlotWord(word) ? SlotWord(SlotOf(word)) : word);
        ++mSize;
    }
    // Room for count more words. A list grows by a quarter, not twice over: an object adds a few
    // properties to the many of its class.
    void Room(std::size_t count) {
        if (mWords.size() + count <= mWords.capacity()) return;
        const std::size_t size = mWords.size();
        mWords.reserve(std::max(size + count, size + size / 4 + 4));
    }
    void Grown(std::size_t count, bool packed) {
        mSize += static_cast<std::uint32_t>(count);
        if (packed) {
            mPackedEnd = mSize;
            mPackedEndWord = static_cast<std::uint32_t>(mWords.size());
        }
    }
    // Whether the words on either side of the one at that index would carry one run on were it
    // gone (the general erasure joins them then).
    bool JoinsAround(std::size_t word) const {
        if (word == 0 || word + 1 >= mWords.size()) return false;
        const Word before = mWords[word - 1];
        const Word after = mWords[word + 1];
        return IsSlotWord(before) && IsSlotWord(after) &&
               SlotOf(before) + static_cast<long long>(RunLength(before)) == SlotOf(after) &&
               RunLength(before) + RunLength(after) <= kMaxRun;
    }
    // Writes the part [from, from + count) of a word's entries as the kept-th word, or carries the
    // run of the word before it on.
    void KeepPart(std::size_t& kept, Word word, std::size_t from, std::size_t count) {
        if (count == 0) return;
        if (!IsSlotWord(word)) {
            mWords[kept++] = word;
            return;
        }
        const int head = SlotOf(word) + static_cast<int>(from);
        if (kept > 0 && IsSlotWord(mWords[kept - 1])) {
            const Word before = mWords[kept - 1];
            const std::size_t length = RunLength(before);
            if (SlotOf(before) + static_cast<long long>(length) == head &&
                length + count <= kMaxRun) {
                mWords[kept - 1] = RunWord(SlotOf(before), length + count);
                return;
            }
        }
        mWords[kept++] = RunWord(head, count);
    }
    // Where the runs end, found again after a change.
    void FindPackedEnd() {
        std::size_t position = 0;
        mPackedEnd = 0;
        mPackedEndWord = 0;
        for (std::size_t i = 0; i < mWords.size(); ++i) {
            const std::size_t length = RunLength(mWords[i]);
            position += length;
            if (length > 1) {
                mPackedEnd = static_cast<std::uint32_t>(position);
                mPackedEndWord = static_cast<std::uint32_t>(i + 1);
            }
        }
    }

    // Takes the words, finding where the runs end; beyond kMaxPackedWords words the runs are
    // spread out, one word an entry.
    void Adopt(std::vector<Word>& words, std::size_t size) {
        std::size_t position = 0;
        std::size_t packedEnd = 0;
        std::size_t packedEndWord = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::size_t length = RunLength(words[i]);
            position += length;
            if (length > 1) {
                packedEnd = position;
                packedEndWord = i + 1;
            }
        }
        if (packedEndWord > kMaxPackedWords) {
            std::vector<Word> spread;
            spread.reserve(size);
            for (const Word word : words) {
                const std::size_t length = RunLength(word);
                if (length == 1) {
                    spread.push_back(word);
                    continue;
                }
                for (std::size_t k = 0; k < length; ++k) {
                    spread.push_back(SlotWord(SlotOf(word) + static_cast<int>(k)));
                }
            }
            words.swap(spread);
            packedEnd = 0;
            packedEndWord = 0;
        }
        mWords.assign(words);
        mSize = static_cast<std::uint32_t>(size);
        mPackedEnd = static_cast<std::uint32_t>(packedEnd);
        mPackedEndWord = static_cast<std::uint32_t>(packedEndWord);
        ResetCursor();
    }

    // The words, the first held in place: most objects' lists are one run of built-ins, a word,
    // and a block of their own would cost every object an allocation (it has two lists). Grown
    // as a vector is, in the vector's room; a change that needs memory throws std::bad_alloc,
    // the words unchanged, when it cannot be had.
    class WordStore {
    public:
        WordStore() = default;
        WordStore(const WordStore&) = delete;
        WordStore& operator=(const WordStore&) = delete;
        WordStore(WordStore&& other) noexcept { Take(other); }
        WordStore& operator=(WordStore&& other) noexcept {
            if (this != &other) Take(other);
            return *this;
        }

        std::size_t size() const { return mSize; }
        bool empty() const { return mSize == 0; }
        std::size_t capacity() const { return mHeap ? mCapacity : 1; }
        Word* begin() { return mHeap ? mHeap.get() : &mInline; }
        const Word* begin() const { return mHeap ? mHeap.get() : &mInline; }
        Word* end() { return begin() + mSize; }
        const Word* end() const { return begin() + mSize; }
        Word& operator[](std::size_t i) { return begin()[i]; }
        const Word& operator[](std::size_t i) const { return begin()[i]; }
        Word& back() { return begin()[mSize - 1]; }
        const Word& back() const { return begin()[mSize - 1]; }

        void reserve(std::size_t words) {
            if (words > capacity()) MoveTo(words);
        }
        void shrink_to_fit() {
            if (capacity() > std::max<std::size_t>(mSize, 1)) MoveTo(mSize);
        }
        void push_back(Word word) {
            Room(1);
            begin()[mSize++] = word;
        }
        // count copies of the word at the position.
        void insert(Word* at, std::size_t count, Word word) {
            const std::size_t place = static_cast<std::size_t>(at - begin());
            Room(count);
            Word* first = begin() + place;
            std::memmove(first + count, first, (mSize - place) * sizeof(Word));
            std::fill(first, first + count, word);
            mSize += static_cast<std::uint32_t>(count);
        }
        void insert(Word* at, Word word) { insert(at, 1, word); }
        void erase(Word* first, Word* last) {
            std::memmove(first, last, static_cast<std::size_t>(end() - last) * sizeof(Word));
            mSize -= static_cast<std::uint32_t>(last - first);
        }
        // Only ever shortens.
        void resize(std::size_t words) { mSize = static_cast<std::uint32_t>(std::min<std::size_t>(words, mSize)); }
        void clear() { mSize = 0; }
        void assign(const std::vector<Word>& words) {
            if (words.size() > capacity()) {
                std::unique_ptr<Word[]> block(new Word[words.size()]);
                mHeap = std::move(block);
                mCapacity = static_cast<std::uint32_t>(words.size());
            }
            if (!words.empty()) std::memcpy(begin(), words.data(), words.size() * sizeof(Word));
            mSize = static_cast<std::uint32_t>(words.size());
        }

    private:
        // The other's words (it is left empty, in place).
        void Take(WordStore& other) {
            mHeap = std::move(other.mHeap);
            mSize = other.mSize;
            mCapacity = other.mCapacity;
            mInline = other.mInline;
            other.mSize = 0;
            other.mCapacity = 0;
        }
        // A list leaving its word in place is mostly an object's one run of built-ins, split by
        // the first of its few made properties; each split takes a word or two more. The first
        // block has room for several, so that the next splits do not move the words again.
        void Room(std::size_t count) {
            if (mSize + count <= capacity()) return;
            const std::size_t grown = mHeap ? 2 * capacity() : kFirstBlockWords;
            MoveTo(std::max<std::size_t>(mSize + count, grown));
        }
        static constexpr std::size_t kFirstBlockWords = 6;
        // The words into room for that many (at least the size), in place when one will do.
        void MoveTo(std::size_t words) {
            if (words <= 1) {
                const Word first = mSize ? begin()[0] : 0;
                mHeap.reset();
                mCapacity = 0;
                mInline = first;
                return;
            }
            std::unique_ptr<Word[]> block(new Word[words]);
            if (mSize) std::memcpy(block.get(), begin(), mSize * sizeof(Word));
            mHeap = std::move(block);
            mCapacity = static_cast<std::uint32_t>(words);
        }
        std::unique_ptr<Word[]> mHeap;
        std::uint32_t mSize = 0;
        std::uint32_t mCapacity = 0;  // of the block, while there is one
        Word mInline = 0;
    };

    // Counts and positions in 32 bits: every object holds two of these lists.
    WordStore mWords;
    std::uint32_t mSize = 0;
    // The position just past the last run of more than one entry, and the word it falls on: from
    // there on each entry has a word of its own.
    std::uint32_t mPackedEnd = 0;
    std::uint32_t mPackedEndWord = 0;
    // Where the last walk among the runs stopped: a word and the position it starts at.
    mutable std::uint32_t mCursorWord = 0;
    mutable std::uint32_t mCursorStart = 0;
};
