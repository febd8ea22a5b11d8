#include "file/kviz_record_patterns.h"

void KVizRecordPatterns::Add(const unsigned char* record, const unsigned char* marks,
                             std::uint32_t length) {
    constexpr std::uint32_t kWord = sizeof(Bytes16);
    const std::size_t first = mWords.size();
    bool kept = length >= kWord;
    // Each word starts at the next byte to match, or ends at the record's end: a word never
    // reads past the record, and bytes between those to match cost nothing.
    for (std::uint32_t at = 0; kept && at < length; ++at) {
        if (!marks[at]) continue;
        if (mWords.size() - first == kMostWords || mWords.size() == kMostAllWords) {
            kept = false;
            break;
        }
        const std::uint32_t start = at + kWord <= length ? at : length - kWord;
        // Laid out as the bytes, so that the record's word is compared in any byte order.
        unsigned char mask[kWord];
        for (std::uint32_t k = 0; k < kWord; ++k) mask[k] = marks[start + k] ? 0xff : 0;
        Word word{};
        word.at = start;
        std::memcpy(&word.mask, mask, kWord);
        std::memcpy(&word.bits, record + start, kWord);
        word.bits &= word.mask;
        mWords.push_back(word);
        at = start + kWord - 1;
    }
    if (!kept) mWords.resize(first);
    mEnds.push_back(static_cast<std::uint32_t>(mWords.size()));
    mLengths.push_back(kept ? length : 0);
}

bool KVizRecordPatterns::LearnBlock() {
    mBlockAts.clear();
    mStarts.clear();
    mBlockBytes = 0;
    std::uint64_t start = 0;
    for (const std::uint32_t length : mLengths) {
        if (length == 0) return false;
        start += length;
    }
    // Record offsets fit the 32 bits of a record's end; a block that large is not kept.
    if (mLengths.empty() || start > 0xffff0000u) return false;
    mBlockAts.reserve(mWords.size());
    mStarts.reserve(mLengths.size() + 1);
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < mLengths.size(); ++i) {
        mStarts.push_back(at);
        for (std::uint32_t w = i == 0 ? 0 : mEnds[i - 1]; w < mEnds[i]; ++w) {
            mBlockAts.push_back(at + mWords[w].at);
        }
        at += mLengths[i];
    }
    mStarts.push_back(at);
    mBlockBytes = at;
    return true;
}
