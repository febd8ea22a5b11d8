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
// of the file. A code line that is not an integer marks the text damaged: no pair is read after
// it.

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
    // damaged.
    bool ReadPair(int& code, std::string& value);
    // Marks the text damaged: every later ReadPair fails, wherever the reader seeks.
    void MarkDamaged() { mDamaged = true; }
    // The file offset of the next unread line.
    std::int64_t Tell() const { return mBufferOffset + static_cast<std::int64_t>(mPosition); }
    // Continues reading at that file offset; false when the file cannot go there.
    bool Seek(std::int64_t offset);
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
    // Passes over the rest of a line that was cut, its line end included.
    void SkipRestOfLine();

    std::FILE* mFile;
    std::vector<char> mBuffer;
    std::size_t mPosition = 0;
    std::size_t mEnd = 0;
    std::int64_t mBufferOffset = 0;
    bool mFileEnded = false;
    bool mCutLine = false;
    bool mDamaged = false;
    std::string mCutText;  // the kept part of the last line cut
};

// Number parsing of value words: a decimal integer (clamped to an int; 0 when the word holds
// none) and a double (0 when the word holds none).
int DxfParseInt(std::string_view word);
double DxfParseDouble(std::string_view word);
