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
};
