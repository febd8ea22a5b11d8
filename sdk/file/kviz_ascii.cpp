// The text form of KViz: writing fields as lines and recognising the first line of a text file.
#include <strings.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "file/kchained_file.h"
#include "file/kviz.h"

namespace {

constexpr int kWrapColumn = 120;

// The text form has no escape: a '"', CR or LF inside a name or a text would end it and let the
// rest be read as fields. They are replaced; answers whether anything was.
bool MakeWritable(std::string& text) {
    // Each byte is replaced by one byte, so the length stays the same and a CR LF pair becomes two
    // blanks.
    bool replaced = false;
    for (char& c : text) {
        if (c == '"') c = '\'', replaced = true;
        if (c == '\r' || c == '\n') c = ' ', replaced = true;
    }
    return replaced;
}

struct OldVersion {
    int major, minor, version;
};
// Two-part versions whose number differs from what the general formula gives: 2.7 stands for 2001,
// not 2700.
const OldVersion kOldVersions[] = {{1, 5, 1000}, {2, 7, 2001}, {3, 0, 3000},
                                   {4, 0, 4000}, {4, 1, 4001}, {4, 5, 4050}};

}  // namespace

void KViz::WriteIndentation() {
    const std::string blanks(static_cast<std::size_t>(mTextDepth) * 4, ' ');
    mStream->Write(blanks.data(), blanks.size());
}

void KViz::WriteComment(const char* text) {
    if (!mStream || !mStream->IsOpen()) {
        mStatus.SetLastError(eFileNotOpened);
        return;
    }
    // A binary file takes no comments, so the call does nothing there and records no error.
    if (mStatus.GetLastErrorID() >= 0 || mBinary) return;
    std::string line(text ? text : "");
    if (MakeWritable(line)) mTextReplaced = true;
    WriteIndentation();
    // Empty or null text gets no semicolon, only the indentation and the line end; the header
    // closes with such a line.
    if (!line.empty()) mStream->Write((";" + line).data(), line.size() + 1);
    mStream->Write("\n", 1);
    CheckStreamError();
}

void KViz::WriteAsciiHeader() {
    int major, minor, revision;
    KVizSplitVersion(mVersion, major, minor, revision);
    char first[80];
    std::snprintf(first, sizeof first, " VIZ %d.%d.%d project file", major, minor, revision);
    WriteComment(first);
    WriteComment((" " + std::string(52, '-')).c_str());
    WriteComment("");
}

void KViz::WriteFieldName(const char* name) {
    std::string text(name);
    if (MakeWritable(text)) mTextReplaced = true;
    // A name holding one of these separators is quoted to stay in one piece. This follows
    // MakeWritable, which would otherwise replace the added quotes.
    if (!text.empty() && text.find_first_of("@:;, \t") != std::string::npos) {
        text = "\"" + text + "\"";
    }
    mStream->Write(text.data(), text.size());
}

void KViz::WriteAsciiValue(const char* value, bool isText) {
    std::string text;
    // NoteFieldValue leaves the count at zero without an open field, so it is not a plain count of
    // values; a separator is written only once it is above 2.
    if (mOpenFieldValues > 2) text = isText ? ", " : ",";
    if (isText) {
        std::string body(value);
        if (MakeWritable(body)) mTextReplaced = true;
        text += "\"" + body + "\"";
    } else {
        text += value;
    }
    mStream->Write(text.data(), text.size());
    mColumn += static_cast<int>(text.size());
    // The break comes after the value that passes the limit: at column 118, ",1234" is written
    // whole, reaching 123, and the next value's comma starts the new line.
    if (mColumn > kWrapColumn) {
        const std::string wrap =
            "\n" + std::string(static_cast<std::size_t>(mWrapIndentation), ' ');
        mStream->Write(wrap.data(), wrap.size());
        mColumn = mWrapIndentation;
    }
}

bool KViz::ParseAsciiHeaderLine() {
    const int kept = mStream->Tell();
    char line[64] = {};
    const bool read = mStream->ReadString(line, sizeof line) != nullptr;
    // The position is put back whatever was read, so the caller finds the stream where it was.
    mStream->SetPosition(kept);
    if (!read) return false;
    char start = 0, dot1 = 0, dot2 = 0;
    char word[64], project[64], file[64];
    int major = 0, minor = 0, revision = 0;
    bool old = false;
    if (std::sscanf(line, "%c %63s %d%c%d%c%d %63s %63s", &start, word, &major, &dot1, &minor,
                    &dot2, &revision, project, file) != 9) {
        // For "; VIZ 6.1 project file" the first scan has already stored the blank after 6.1 in
        // dot2 before failing, so it is reset for the check below.
        dot2 = '.';
        revision = 0;
        old = true;
        if (std::sscanf(line, "%c %63s %d%c%d %63s %63s", &start, word, &major, &dot1, &minor,
                        project, file) != 7) {
            return false;
        }
    }
    if (start != ';' || dot1 != '.' || dot2 != '.' || strcasecmp(project, "project") != 0 ||
        strcasecmp(file, "file") != 0) {
        return false;
    }
    if (old && std::strcmp(word, "Dededor") == 0) {
        for (const OldVersion& known : kOldVersions) {
            if (known.major == major && known.minor == minor) {
                mVersion = static_cast<std::uint32_t>(known.version);
                return true;
            }
        }
    }
    // The version is an unsigned 32-bit number: a major it cannot hold makes no VIZ first line.
    constexpr int kMaxMajor = static_cast<int>((UINT32_MAX - 999u) / 1000u);
    // Negative parts would wrap in the unsigned sum. The lower parts add at most 999, so the
    // largest major, 4294966, still fits.
    if (major < 0 || minor < 0 || revision < 0 || major > kMaxMajor) return false;
    // 6.1.0 gives 6000 + 100 + 0 = 6100.
    mVersion = static_cast<std::uint32_t>(major) * 1000u +
               static_cast<std::uint32_t>((minor % 10) * 100 + (revision % 100));
    return true;
}
