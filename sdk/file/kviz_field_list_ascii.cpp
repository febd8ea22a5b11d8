// The text side of KVizFieldList: gathering a block's own lines, splitting them into tokens and
// building the block's fields from them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "file/kchained_file.h"
#include "file/kviz_field_list.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the look-ahead for a name's ':' stops.
bool EndsNameLookAhead(char c) {
    return c == ':' || c == '\n' || c == '\r' || c == '"' || c == ',' || c == '@';
}

}  // namespace

void KVizFieldList::ResetAsciiText() {
    mText.clear();
    mReadPosition = 0;
    mNextLine = 0;
    mBlockEnded = false;
    mTextStarted = false;
    mNesting = 0;
    mMarkers.clear();
    mLookAheadKnown = false;
    mTextDamaged = false;
}

bool KVizFieldList::AsciiTextLeft() {
    SkipAsciiWhitespace();
    return mReadPosition < mText.size();
}

void KVizFieldList::SkipAsciiWhitespace() {
    while (mReadPosition < mText.size() && IsBlank(mText[mReadPosition])) ++mReadPosition;
}

// Text of the block's own level. A '@' in it would read as a child marker pointing anywhere: only
// the markers made while gathering may hold one, so the file's own are blanked.
void KVizFieldList::AppendOwnText(const char* text, std::size_t length) {
    mText += ' ';
    const std::size_t from = mText.size();
    mText.append(text, length);
    bool quoted = false;
    for (std::size_t i = from; i < mText.size(); ++i) {
        if (mText[i] == '"') quoted = !quoted;
        if (mText[i] == '@' && !quoted) mText[i] = ' ';
    }
}

// The lines are cut from the file's bytes in memory (mapped, or read once by the outermost block
// and shared by its sub-blocks): a block read a line at a time from the stream would seek back to
// its place and ask the stream where it is for every line, and a file is parsed once per level of
// its blocks. Lines end at "\n", "\r\n" or a lone "\r"; a zero byte ends the text (see
// DamagedAtZero).
bool KVizFieldList::NextTextLine(std::uint32_t position, const char*& line, std::size_t& length) {
    if (!Has(position, 1)) return false;
    const char* begin = reinterpret_cast<const char*>(mBytes) + (position - mBase);
    const char* end = reinterpret_cast<const char*>(mBytes) + mSize;
    const char* p = begin;
    while (p < end && *p != '\n' && *p != '\r' && *p != '\0') ++p;
    if (p < end && *p != '\0') p += *p == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1;
    line = begin;
    length = static_cast<std::size_t>(p - begin);
    return length > 0;
}

// A text file holds no zero byte: one where the text stops is damage unless only zero bytes (a
// padded end) follow it. Taken as the end, it would silently drop the rest of the file.
bool KVizFieldList::DamagedAtZero(std::uint32_t position) const {
    if (!Has(position, 1)) return false;
    const char* p = reinterpret_cast<const char*>(mBytes) + (position - mBase);
    const char* end = reinterpret_cast<const char*>(mBytes) + mSize;
    return std::find_if(p, end, [](char c) { return c != '\0'; }) != end;
}

bool KVizFieldList::ReadAsciiBlockText() {
    if (AsciiTextLeft()) return true;
    if (mBlockEnded || !mStream || !mStream->IsOpen()) return false;
    mText.clear();
    mReadPosition = 0;
    mLookAheadKnown = false;
    if (!mTextStarted && !(mBytes && Has(mStart, 0)) && !LoadBinaryBytes()) {
        mTextDamaged = true;
        return false;
    }
    std::uint32_t lineStart = mTextStarted ? mNextLine : mStart;
    mTextStarted = true;
    bool appended = false;
    for (;; lineStart = mNextLine) {
        const char* line = nullptr;
        std::size_t length = 0;
        if (!NextTextLine(lineStart, line, length)) {
            // The file ends inside a block: a sub-block whose closing brace never came, or a
            // block of this level still open. The file was cut short.
            if (mNesting > 0 || mParent || mEnclosed || DamagedAtZero(lineStart)) {
                mTextDamaged = true;
            }
            break;
        }
        mNextLine = lineStart + static_cast<std::uint32_t>(length);
        std::size_t i = 0;
        while (i < length && IsBlank(line[i])) ++i;
        if (i == length || line[i] == ';') continue;
        std::size_t segment = i;
        bool quoted = false;
        bool own = mNesting == 0;
        for (std::size_t j = i; j < length && !mBlockEnded; ++j) {
            if (line[j] == '"') quoted = !quoted;
            if (quoted) continue;
            if (line[j] == '{') {
                if (mNesting == 0) {
                    AppendOwnText(line + segment, j - segment);
                    const std::uint32_t marker = lineStart + static_cast<std::uint32_t>(j) + 1;
                    mMarkers.push_back(marker);
                    mText += ' ' + std::to_string(marker) + '@';
                }
                ++mNesting;
            } else if (line[j] == '}') {
                if (--mNesting < 0) {
                    AppendOwnText(line + segment, j - segment);
                    mBlockEnded = true;
                    // The top level has no brace of its own to close: a surplus one is damage.
                    if (!mParent && !mEnclosed) mTextDamaged = true;
                } else if (mNesting == 0) {
                    segment = j + 1;
                    own = true;
                }
            }
        }
        // Texts have no escape and never span lines: a quote left open is a '"' that a writer
        // put into a name or text, and pairing the quotes on would misread the rest.
        if (quoted && !mBlockEnded) {
            mTextDamaged = true;
            break;
        }
        if (!mBlockEnded && mNesting == 0) AppendOwnText(line + segment, length - segment);
        appended = appended || own;
        if (mBlockEnded || (appended && mNesting == 0)) break;
    }
    return AsciiTextLeft();
}

// A '@' token can also come from the file's own text (quotes pair up differently across lines
// than within one): it is a child marker only when the gathering made exactly that one.
bool KVizFieldList::IsIssuedMarker(const std::string& token, std::uint32_t& position) const {
    if (token.empty() || token.size() > 10 ||
        token.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long long value = std::strtoull(token.c_str(), nullptr, 10);
    if (value > 0x7fffffffULL) return false;
    position = static_cast<std::uint32_t>(value);
    return std::binary_search(mMarkers.begin(), mMarkers.end(), position);
}

// The answer is the same from every position up to the character where the look-ahead stops,
// so that character's position is kept: a line of a million blank-separated values is scanned
// once, not once per blank.
bool KVizFieldList::IsNameAhead(std::size_t from) {
    if (!mLookAheadKnown || from < mLookAheadFrom || from > mLookAheadStop) {
        std::size_t i = from;
        while (i < mText.size() && !EndsNameLookAhead(mText[i])) ++i;
        mLookAheadFrom = from;
        mLookAheadStop = i;
        mLookAheadKnown = true;
    }
    return mLookAheadStop < mText.size() && mText[mLookAheadStop] == ':';
}

char KVizFieldList::NextAsciiToken(std::string& token, bool& quoted) {
    token.clear();
    quoted = false;
    std::size_t p = mReadPosition;
    if (p >= mText.size()) return 0;
    if (mText[p] == '"') {
        quoted = true;
        const std::size_t close = mText.find('"', p + 1);
        const std::size_t end = close == std::string::npos ? mText.size() : close;
        token.assign(mText, p + 1, end - p - 1);
        p = close == std::string::npos ? end : close + 1;
        while (p < mText.size() && !std::strchr(":,@ \t\r\n", mText[p])) ++p;
        mReadPosition = p;
        if (p >= mText.size()) return ' ';
        return std::strchr(":,@", mText[p]) ? mText[p] : ' ';
    }
    std::size_t q = p;
    char delimiter = ' ';
    for (; q < mText.size(); ++q) {
        const char c = mText[q];
        if (c == ':' || c == ',' || c == '@') {
            delimiter = c;
            break;
        }
        if (c == '\n' || c == '\r') break;
        if ((c == ' ' || c == '\t') && !IsNameAhead(q)) break;
    }
    token.assign(mText, p, q - p);
    mReadPosition = q;
    return delimiter;
}

bool KVizFieldList::ParseAsciiBlock() {
    if (!mStream || !mStream->IsOpen()) return true;
    ResetAsciiText();
    // The instances in the order of the text, each with the number of its name; laid out field
    // by field once the block is read. Gathered in pieces, which never move: a block of a million
    // instances is not copied again and again as it grows.
    std::deque<KVizFieldValues> gathered;
    std::vector<std::uint32_t> nameOf;
    auto startInstance = [&](const char* name, std::size_t length) {
        nameOf.push_back(Scratch().fieldNames.FindOrAdd(name, length));
        gathered.emplace_back(&mValues);
    };
    std::string token;
    bool quoted = false;
    while (ReadAsciiBlockText()) {
        const std::size_t at = mReadPosition;
        const char delimiter = NextAsciiToken(token, quoted);
        if (token.empty() && !quoted && mReadPosition == at) {
            ++mReadPosition;
            continue;
        }
        if (delimiter == ':') {
            startInstance(token.data(), token.size());
        } else if (delimiter == '@') {
            std::uint32_t position = 0;
            if (!gathered.empty() && IsIssuedMarker(token, position)) {
                gathered.back().SetChildPosition(static_cast<int>(position));
            }
        } else if (!token.empty() || quoted) {
            if (gathered.empty()) startInstance("", 0);
            gathered.back().AddAsciiValue(token.data(), token.size());
        }
        if (mReadPosition < mText.size()) ++mReadPosition;
    }
    mText.clear();
    mText.shrink_to_fit();
    std::vector<std::uint32_t> counts(Scratch().fieldNames.size(), 0);
    for (std::uint32_t name : nameOf) ++counts[name];
    LayOutFields(counts);
    Scratch().filled.assign(counts.size(), 0);
    for (std::size_t i = 0; i < gathered.size(); ++i) NextInstanceOf(nameOf[i]) = gathered[i];
    // What was parsed stays readable; the answer tells the file is incomplete.
    return !mTextDamaged;
}

bool KVizFieldList::ParseAsciiRecord(const char* name, std::uint32_t& position) {
    if (!mStream || !mStream->IsOpen() || !name) return false;
    ResetAsciiText();
    std::string token, first;
    bool quoted = false, named = false, found = false;
    while (ReadAsciiBlockText()) {
        const std::size_t at = mReadPosition;
        const char delimiter = NextAsciiToken(token, quoted);
        if (token.empty() && !quoted && mReadPosition == at) {
            ++mReadPosition;
            continue;
        }
        if (delimiter == ':') {
            if (named) break;
            first = token;
            named = true;
        } else if (delimiter == '@') {
            std::uint32_t marker = 0;
            if (named && first == name && IsIssuedMarker(token, marker)) {
                mStart = static_cast<std::uint32_t>(marker);
                position = mStart;
                mEnclosed = true;
                found = true;
            }
            break;
        }
        if (mReadPosition < mText.size()) ++mReadPosition;
    }
    ResetAsciiText();
    return found;
}
