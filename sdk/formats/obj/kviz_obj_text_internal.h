#pragma once
// The text layer shared by the OBJ and MTL readers: physical lines read in large blocks (any
// length, "\n", "\r\n" or a lone "\r" ending them), statements made of a keyword of at most 20
// characters and the rest of its line, and the scans of numbers and words inside a rest, each
// behaving as the C scan format it stands for ("%lf", "%d", "%s").

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// White space as the C library's "C" locale knows it.
inline bool ObjIsSpace(char c) {
    // One test of a bit for the six codes: " " and "\t" "\n" "\v" "\f" "\r", the codes 9 to 13.
    // Every character of every statement is tested.
    constexpr std::uint64_t kSpaces = (std::uint64_t(1) << ' ') | (std::uint64_t(0x1F) << '\t');
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && ((kSpaces >> byte) & 1) != 0;
}

class ObjLineReader {
public:
    explicit ObjLineReader(std::FILE* file) : mFile(file) {}

    // The next line without its line end; false at the end of the file when nothing was read.
    // A UTF-8 byte-order mark opening the file is not part of its first line.
    bool ReadLine(std::string& line);
    // The same line as a view, valid until the next read: a line wholly inside the block read
    // is not copied (most lines of a file are).
    bool ReadLine(std::string_view& line) {
        // Inline for the lines of a block with neither "\r" nor a zero byte, past the first line
        // (nearly every line of a file): the next "\n" inside the block ends the line.
        if (mQuick && mPosition < mEnd) {
            const char* const begin = mBlock.get() + mPosition;
            if (const void* feed = std::memchr(begin, '\n', mEnd - mPosition)) {
                const std::size_t length =
                    static_cast<std::size_t>(static_cast<const char*>(feed) - begin);
                line = std::string_view(begin, length);
                mPosition += length + 1;
                mLineMayHoldZero = false;
                return true;
            }
        }
        return ReadLineInGeneral(line);
    }
    // The line last read as a view may hold a zero byte (false only when it cannot).
    bool LineMayHoldZero() const { return mLineMayHoldZero; }
    // A read of the stream failed (as opposed to reaching its end).
    bool Failed() const { return mFailed; }

private:
    bool ReadLineInGeneral(std::string_view& line);
    bool Fill();
    bool ReadPhysicalLine(std::string& line);
    // The next line when it ends inside the block read and no line end is pending; false
    // (nothing taken) otherwise.
    bool TakeLineInBlock(std::string_view& line);
    // Past the line end at stop, inside the block.
    void PassLineEnd(const char* stop);
    void DropByteOrderMark(std::string_view& line);

    std::FILE* mFile;
    bool mFirstLine = true;
    // Not initialised: fread fills what is used.
    std::unique_ptr<char[]> mBlock;
    std::size_t mPosition = 0;
    std::size_t mEnd = 0;
    bool mAtEnd = false;
    bool mFailed = false;
    // The last line ended with "\r": a "\n" first in the next block belongs to it.
    bool mAfterCarriageReturn = false;
    // The block read holds a "\r": only then is a line searched for one.
    bool mBlockHasReturn = true;
    // The same for a zero byte, and what it makes of the last line.
    bool mBlockHasZero = true;
    bool mLineMayHoldZero = true;
    // The first line is behind and the block read holds neither "\r" nor a zero byte: the lines
    // inside it take the quick way. (A "\r" pending from the block before was a "\r" of that
    // block, and is dealt with before the next block is read.)
    bool mQuick = false;
    // Where a line that runs past the block is put together.
    std::string mJoined;
};

class ObjStatementReader {
public:
    static constexpr std::size_t kKeywordLength = 20;

    // With continuation, a rest ending in a backslash continues on the next line.
    ObjStatementReader(ObjLineReader& lines, bool continuation)
        : mLines(lines), mContinuation(continuation) {}

    // The next statement: blank lines are skipped, the keyword is the first word cut after 20
    // characters (the remainder begins the rest), the rest is trimmed at both ends. False at the
    // end of the file.
    bool Next(std::string& keyword, std::string& rest);
    // The same statement as views, valid until the next statement is read. Inline: every line of
    // a file comes through here.
    bool Next(std::string_view& keyword, std::string_view& rest) {
        std::string_view line;
        do {
            if (!mLines.ReadLine(line)) {
                keyword = {};
                rest = {};
                return false;
            }
        } while (!Split(line, keyword, rest));
        if (mContinuation && !rest.empty() && rest.back() == '\\') Continue(keyword, rest);
        return true;
    }

private:
    // The keyword and rest of the line; false for a blank line. One pass over the line with
    // pointers.
    bool Split(std::string_view line, std::string_view& keyword, std::string_view& rest) const {
        const char* at = line.data();
        const char* const end = at + line.size();
        while (at != end && ObjIsSpace(*at)) ++at;
        if (at == end) return false;
        const char* const first = at;
        const char* const longest = end - first > static_cast<std::ptrdiff_t>(kKeywordLength)
                                        ? first + kKeywordLength
                                        : end;
        while (at != longest && !ObjIsSpace(*at)) ++at;
        keyword = std::string_view(first, static_cast<std::size_t>(at - first));
        const char* restEnd = end;
        // A zero byte is rare: the line is searched for one only when its block holds one.
        if (mLines.LineMayHoldZero()) CutLineAtZero(line, at, keyword, restEnd);
        while (at != restEnd && ObjIsSpace(*at)) ++at;
        while (restEnd != at && ObjIsSpace(restEnd[-1])) --restEnd;
        rest = std::string_view(at, static_cast<std::size_t>(restEnd - at));
        return true;
    }
    // What the statement sees of a line holding a zero byte: the keyword up to the zero, the rest
    // (from restBegin) up to a zero in it.
    static void CutLineAtZero(std::string_view line, const char* restBegin,
                              std::string_view& keyword, const char*& restEnd);
    // The statement whose rest ends in a backslash, joined with the lines that continue it.
    void Continue(std::string_view& keyword, std::string_view& rest);

    ObjLineReader& mLines;
    bool mContinuation;
    // A statement continued on other lines is put together here: the views of its first line
    // do not outlive the next line's read.
    std::string mKeyword;
    std::string mRest;
};

std::string_view ObjTrim(std::string_view text);
std::string_view ObjTrimRight(std::string_view text);

// "%lf%lf..." over the text: the number of reals read into out (at most max), stopping at the
// first that does not scan.
int ObjScanReals(std::string_view text, double* out, int max);
// "%d": leading white space, a sign and digits; a value beyond the int range saturates. The
// number of characters taken, 0 (out untouched) when none scans.
std::size_t ObjScanIntPrefix(std::string_view text, int& out);
inline bool ObjScanInt(std::string_view text, int& out) {
    return ObjScanIntPrefix(text, out) > 0;
}
// "%20s": the first word after white space, cut after max characters; the characters taken
// (white space included) go to used.
std::string_view ObjScanWord(std::string_view text, std::size_t max, std::size_t& used);
// "%s": the first run of characters that are not white space; empty when there is none.
std::string_view ObjFirstWord(std::string_view text);
// The pieces separated by runs of the character (blank-separated tokens, "/"-separated
// pieces); empty pieces are skipped.
void ObjSplit(std::string_view text, char separator, std::vector<std::string_view>& pieces);

// Lower-case ASCII comparison, the order of the reader's name tables.
struct ObjNoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
