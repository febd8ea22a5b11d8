#pragma once
// KVizRecordPatterns: for each record of a binary block, the bytes a record must hold to be
// parsed as that one was (its value count and list length, its name, and the bytes its values'
// layout follows from), as a few masked words. The blocks of a kind (an object's properties, a
// curve's channels) mostly hold records laid out alike one by one: such a record is then known
// by a few compares of sixteen bytes under a mask, rather than a walk of its header, its name and
// its values.
#include <cstdint>
#include <cstring>
#include <vector>

class KVizRecordPatterns {
public:
    // Sixteen-byte words a record's pattern may take, and all the patterns: a record needing
    // more has none, so that the patterns stay small next to the blocks they serve.
    static constexpr std::uint32_t kMostWords = 8;
    static constexpr std::size_t kMostAllWords = 512;

    void Clear() {
        mWords.clear();
        mEnds.clear();
        mLengths.clear();
        mBlockAts.clear();
        mStarts.clear();
        mBlockBytes = 0;
    }
    std::size_t size() const { return mLengths.size(); }
    // Adds the pattern of the next record: the length bytes at record, to match where marks is
    // nonzero (never in the first four, the record's end, which is where it lies). A record
    // shorter than a word, or needing more words than those allow, gets none. May throw
    // std::bad_alloc.
    void Add(const unsigned char* record, const unsigned char* marks, std::uint32_t length);
    // The length of the record whose pattern is number i; 0 when it has none.
    std::uint32_t Length(std::size_t i) const { return mLengths[i]; }
    // Whether the Length(i) bytes at record hold pattern i's bytes.
    bool Matches(std::size_t i, const unsigned char* record) const {
        Bytes16 differ = {0, 0};
        for (std::uint32_t w = i == 0 ? 0 : mEnds[i - 1], end = mEnds[i]; w < end; ++w) {
            Bytes16 bytes;
            std::memcpy(&bytes, record + mWords[w].at, sizeof bytes);
            differ |= (bytes & mWords[w].mask) ^ mWords[w].bits;
        }
        return (differ[0] | differ[1]) == 0;
    }

    // A block whose every record holds a pattern and ends where its pattern does (holds no
    // sub-block) lies, record by record, at the same places from its start as every block
    // holding those patterns: such a block is checked by one run of its words, with no walk
    // from record to record. Keeps the places of the patterns added, which are a block's
    // records one after another, when they are such a block; false, with none kept, otherwise.
    // May throw std::bad_alloc.
    bool LearnBlock();
    // The bytes of the records of the block learnt, up to its closing record; 0 when none is.
    std::uint32_t BlockBytes() const { return mBlockBytes; }
    // Where record i of the block learnt starts, from the block's start; record size() is its
    // closing record.
    std::uint32_t RecordStart(std::size_t i) const { return mStarts[i]; }
    // Whether the BlockBytes() bytes at block hold every record's pattern at its place (not the
    // records' ends, which tell where the block lies: the caller checks them).
    bool MatchesBlock(const unsigned char* block) const {
        Bytes16 differ = {0, 0};
        const std::size_t words = mBlockAts.size();
        for (std::size_t w = 0; w < words; ++w) {
            Bytes16 bytes;
            std::memcpy(&bytes, block + mBlockAts[w], sizeof bytes);
            differ |= (bytes & mWords[w].mask) ^ mWords[w].bits;
        }
        return (differ[0] | differ[1]) == 0;
    }

private:
    // Sixteen bytes, handled whole where the machine can.
    typedef std::uint64_t Bytes16 __attribute__((vector_size(16)));
    struct Word {
        Bytes16 mask;
        Bytes16 bits;
        std::uint32_t at;
    };
    std::vector<Word> mWords;
    std::vector<std::uint32_t> mEnds;     // where the words of each pattern end
    std::vector<std::uint32_t> mLengths;  // the length of each pattern's record, or 0
    // The block learnt: where each word lies from the block's start, where each record starts
    // (and the closing record), and the records' bytes; all empty and 0 when none is.
    std::vector<std::uint32_t> mBlockAts;
    std::vector<std::uint32_t> mStarts;
    std::uint32_t mBlockBytes = 0;
};
