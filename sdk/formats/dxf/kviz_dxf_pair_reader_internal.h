#pragma once
// DxfPairReader: reads a DXF text as group pairs (a code line, then a value line) from an open
// file, through a buffer of its own, and knows the file offset of the next pair so that the
// reader can come back to it.
//
// Lines end at "\n", "\r\n" or a lone "\r". A line holds at most kLineCapacity - 1 characters,
// its line end included; the rest of a longer line is passed over, so that the pairs keep their
// order (a long comment would otherwise turn codes into values), and the reader is told. The code
// line holds an integer between blanks (values beyond an int are clamped); the value is the first
// blank-delimited word of its line. A pair is read only when its value line ends before the end
// of the file. A code line that is not an integer, or the value of a number's group code (reals:
// 10-59, 110-149, 210-239, 460-469, 1010-1059; integers: 60-79, 90-99, 160-179, 270-299,
// 370-389, 400-409, 420-459, 1060-1071) whose line is not one number between blanks, marks the
// text damaged: no pair is read after it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class DxfPairReader {
public:
    static constexpr int kLineCapacity = 1240;

    // The file stays the caller's; reading starts at its current position.
    explicit DxfPairReader(std::FILE* file);
    DxfPairReader(const DxfPairReader&) = delete;
    DxfPairReader& operator=(const DxfPairReader&) = delete;

    // False at the end of the file, when the value line runs into it, and once the text is
    // damaged; the value is then empty. The value lies in the reader's buffer: it holds until
    // the next pair is read.
    bool ReadPair(int& code, std::string_view& value);
    // What made the text damaged.
    enum EDamage { eNotDamaged, eCodeNotANumber, eValueNotANumber, eStructure };
    // Marks the text damaged: every later ReadPair fails, wherever the reader seeks.
    void MarkDamaged() { MarkDamaged(eStructure, Tell()); }
    EDamage GetDamage() const { return mDamage; }
    // The file offset of the damaged line, and the group code of a value that is not a number.
    std::int64_t GetDamageOffset() const { return mDamageOffset; }
    int GetDamageCode() const { return mDamageCode; }
    // The line number (from 1) of a file offset; the file is read again from its start, so this
    // is for reports, not for reading.
    std::int64_t LineAt(std::int64_t offset);
    // The file offset of the next unread line.
    std::int64_t Tell() const { return mBufferOffset + static_cast<std::int64_t>(mPosition); }
    // Continues reading at that file offset; false when the file cannot go there.
    bool Seek(std::int64_t offset);
    // The value of the last pair as a double when its group code takes a number and its line
    // is a plain decimal (DxfParseDouble's value, found as the line was checked); null
    // otherwise.
    const double* GetNumber() const { return mHasNumber ? &mNumber : nullptr; }
    // Whether a line longer than the capacity was cut since the last call.
    bool TakeCutLine() {
        const bool cut = mCutLine;
        mCutLine = false;
        return cut;
    }

private:
    // The next line without its line end; false when nothing is left. ended tells whether the
    // line stopped before the end of the file (at a line end or at the capacity).
    bool ReadLine(std::string_view& line, bool& ended);
    // Makes at least count bytes available after the position when the file still has them.
    void Fill(std::size_t count);
    // Both lines of the next pair, each ended by a lone "\n" and shorter than the longest, as
    // nearly all are: taken from the buffer in one step. False, having read nothing, for any
    // other pair, and near the end of the file.
    bool TakeShortPair(std::string_view& codeLine, std::string_view& valueLine);
    // Passes over the rest of a line that was cut, its line end included.
    void SkipRestOfLine();
    void MarkDamaged(EDamage damage, std::int64_t offset);

    std::FILE* mFile;
    std::vector<char> mBuffer;
    std::size_t mPosition = 0;
    std::size_t mEnd = 0;
    std::int64_t mBufferOffset = 0;
    double mNumber = 0.0;
    bool mHasNumber = false;
    // The file offset of the last pair's code line.
    std::int64_t mPairStart = -1;
    bool mFileEnded = false;
    bool mCutLine = false;
    bool mDamaged = false;
    EDamage mDamage = eNotDamaged;
    std::int64_t mDamageOffset = 0;
    int mDamageCode = 0;
    std::string mCutText;  // the kept part of the last line cut
};

// Number parsing of value words: a decimal integer (clamped to an int; a real's whole part; 0
// when the word holds none) and a double (0 when the word holds none); digits may be grouped by
// underscores ("1_000").
int DxfParseInt(std::string_view word);
double DxfParseDouble(std::string_view word);
