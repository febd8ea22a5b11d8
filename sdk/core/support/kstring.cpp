/*
 * Holds a text in one of four places and tells them apart by the address in mBuffer: a shared
 * empty byte, a shared invalid marker, the inline buffer or a heap block. Assignments and
 * concatenations go through AssignConcat, appends through AppendData, and both accept sources that
 * lie inside the string being changed. Bad input, an excessive length or a failed allocation makes
 * the string invalid instead of throwing; appending leaves it so, while assigning a new text makes
 * it usable again. A replaced block is freed only after the new text has been copied, an order
 * that every change here must keep.
 */
#include "core/support/kstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <utility>

#include "platform/crt_string.h"

namespace {

// Every empty string points at the first byte, every invalid one at the second; they must stay
// distinct objects so that the invalid state can be told apart by address alone.
char gEmptyText[1] = {'\0'};
char gInvalidMarker[1] = {'\0'};
// Handed out by operator[] for indexes past the end; reset before each use since callers get a
// writable reference to it.
char gOutOfRangeChar = '\0';

// Room for the "%d" text of any int.
constexpr int kIntTextSize = 24;

int FormatInt(int value, char (&text)[kIntTextSize]) {
    // Taking the array by reference keeps sizeof at the full 24 bytes. The longest text,
    // -2147483648, needs 11 characters and the terminator.
    return std::snprintf(text, sizeof text, "%d", value);
}

// The length of a zero-terminated text a string can take; false for null or a text too long.
bool MeasureText(const char* text, int& length) {
    if (!text) return false;
    const std::size_t measured = std::strlen(text);
    // Checked before the cast, so the length always fits an int. On failure the caller's length
    // keeps its value.
    if (measured > static_cast<std::size_t>(KString::kMaxLength)) return false;
    length = static_cast<int>(measured);
    return true;
}

bool Within(const char* p, const char* begin, std::size_t size) {
    // std::less orders pointers into unrelated objects consistently, which the built-in comparison
    // does not promise; callers pass addresses that may lie anywhere.
    const std::less<const char*> before;
    return !before(p, begin) && before(p, begin + size);
}

}  // namespace

// ---- construction and state ----------------------------------------------------------------

KString::KString() {
    SetEmpty();
}

KString::KString(const char* text) {
    // Assignment begins by releasing whatever buffer is held, so the members must already describe
    // a string that owns nothing.
    SetEmpty();
    *this = text;
}

KString::KString(const char* source, int length) {
    SetEmpty();
    // Tested here because AssignData accepts a null source when the length is 0, and a null source
    // is to give an invalid string whatever the length.
    if (!source) {
        Invalidate();
        return;
    }
    AssignData(length, source);
}

KString::KString(const KString& other) {
    SetEmpty();
    // An invalid string has length 0, so copying its characters would quietly turn it into an
    // empty, valid one.
    if (!other.IsOk()) {
        Invalidate();
        return;
    }
    AssignData(other.mLength, other.mBuffer);
}

KString::KString(KString&& other) noexcept {
    SetEmpty();
    *this = std::move(other);
}

KString::KString(char c, int count) {
    SetEmpty();
    // A count of zero or less gives an empty string; handed to AllocBuffer, a negative one would
    // make it invalid.
    if (count <= 0) return;
    char* old = nullptr;
    if (AllocBuffer(count, old)) std::memset(mBuffer, static_cast<unsigned char>(c), count);
    delete[] old;
}

KString::KString(int value) {
    SetEmpty();
    *this = value;
}

KString::KString(float value) {
    SetEmpty();
    *this = value;
}

KString::KString(double value) {
    SetEmpty();
    *this = value;
}

KString::~KString() {
    // The shared bytes and the inline buffer were never allocated and must not reach delete[].
    if (IsHeap()) delete[] mBuffer;
}

bool KString::IsOk() const {
    return mBuffer != gInvalidMarker;
}

void KString::Clear() {
    FreeBuffer();
}

bool KString::SetLength(int length) {
    char* old = nullptr;
    // The former text is dropped, not carried over. A negative or excessive length leaves the
    // string invalid.
    const bool ok = AllocBuffer(length, old);
    delete[] old;
    // The caller writes the characters; zeroing keeps stale heap bytes from showing through.
    if (ok) std::memset(mBuffer, 0, static_cast<std::size_t>(length));
    return ok;
}

char& KString::operator[](int index) {
    // The terminator's index counts as out of range, so writing through the reference cannot
    // remove it. Out-of-range references all name the same shared character, and what is written
    // there does not last.
    if (index >= 0 && index < mLength) return mBuffer[index];
    gOutOfRangeChar = '\0';
    return gOutOfRangeChar;
}

char KString::operator[](int index) const {
    return index >= 0 && index < mLength ? mBuffer[index] : '\0';
}

// ---- assignment ----------------------------------------------------------------------------

KString& KString::operator=(const KString& other) {
    if (this == &other) return *this;
    if (!other.IsOk()) {
        Invalidate();
    } else {
        AssignData(other.mLength, other.mBuffer);
    }
    return *this;
}

KString& KString::operator=(KString&& other) noexcept {
    if (this == &other) return *this;
    // Only a heap block can change hands. An inline text lives inside the other object, so it is
    // copied, and the other string then keeps its text.
    if (!other.IsHeap()) return *this = static_cast<const KString&>(other);
    FreeBuffer();
    mBuffer = other.mBuffer;
    mLength = other.mLength;
    mCapacity = other.mCapacity;
    // Without this both strings would own the block and free it twice.
    other.SetEmpty();
    return *this;
}

KString& KString::operator=(const char* text) {
    int length = 0;
    if (MeasureText(text, length)) {
        // The text may point into this very string: the old characters remain readable until the
        // new ones have been copied.
        AssignData(length, text);
    } else {
        Invalidate();
    }
    return *this;
}

template <typename Number>
KString& KString::AssignFormatted(const char* format, Number value) {
    // Measured first so that texts of any length (huge doubles) get the room they need.
    const int length = std::snprintf(nullptr, 0, format, value);
    char* old = nullptr;
    // A negative length, snprintf's report of an error, makes AllocBuffer fail and the string
    // invalid. The size passed below includes the terminator, for which AllocBuffer leaves room:
    // 1.5 formats as 1.500000, so 8 characters in 9 bytes.
    if (AllocBuffer(length, old) && length > 0) {
        std::snprintf(mBuffer, static_cast<std::size_t>(length) + 1, format, value);
    }
    delete[] old;
    return *this;
}

KString& KString::operator=(int value) {
    return AssignFormatted("%d", value);
}

KString& KString::operator=(float value) {
    return AssignFormatted("%f", static_cast<double>(value));
}

KString& KString::operator=(double value) {
    return AssignFormatted("%f", value);
}

KString& KString::AssignChar(char c) {
    // A NUL is stored like any other character and gives a string of length 1.
    AssignData(1, &c);
    return *this;
}

// ---- appending and concatenation -----------------------------------------------------------

KString& KString::operator+=(const char* text) {
    // Once invalid, a string ignores further appends, so a chain of them can be checked with a
    // single IsOk at the end.
    if (!IsOk()) return *this;
    int length = 0;
    if (MeasureText(text, length)) {
        AppendData(length, text);
    } else {
        Invalidate();
    }
    return *this;
}

KString& KString::operator+=(const KString& other) {
    if (!IsOk()) return *this;
    if (!other.IsOk()) {
        Invalidate();
    } else {
        // Appending a string to itself works: AppendData either writes behind the characters it
        // reads or copies them before freeing their block.
        AppendData(other.mLength, other.mBuffer);
    }
    return *this;
}

KString& KString::AppendChar(char c) {
    AppendData(1, &c);
    return *this;
}

KString& KString::operator+=(int value) {
    char text[kIntTextSize];
    AppendData(FormatInt(value, text), text);
    return *this;
}

KString KString::operator+(const KString& other) const {
    KString result;
    if (!IsOk() || !other.IsOk()) {
        result.Invalidate();
    } else {
        // Both lengths are known, so the result is allocated once at its final size. The same
        // holds for the other concatenations.
        result.AssignConcat(mLength, mBuffer, other.mLength, other.mBuffer);
    }
    return result;
}

KString KString::operator+(const char* text) const {
    KString result;
    int length = 0;
    if (!IsOk() || !MeasureText(text, length)) {
        result.Invalidate();
    } else {
        result.AssignConcat(mLength, mBuffer, length, text);
    }
    return result;
}

KString KString::operator+(char c) const {
    KString result;
    if (!IsOk()) {
        result.Invalidate();
    } else {
        result.AssignConcat(mLength, mBuffer, 1, &c);
    }
    return result;
}

KString KString::operator+(int value) const {
    char text[kIntTextSize];
    const int length = FormatInt(value, text);
    KString result;
    if (!IsOk()) {
        result.Invalidate();
    } else {
        result.AssignConcat(mLength, mBuffer, length, text);
    }
    return result;
}

// ---- comparison ----------------------------------------------------------------------------

int KString::Compare(const char* text) const {
    // strcmp compares as unsigned char, so bytes above 127 sort after ASCII.
    const int r = std::strcmp(mBuffer, text ? text : "");
    // strcmp promises only the sign of its result; callers of Compare get exactly -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int KString::CompareNoCase(const char* text) const {
    // Passed on as it comes, so only the sign means anything here, unlike in Compare.
    return _stricmp(mBuffer, text ? text : "");
}

bool KString::operator==(const KString& other) const {
    // The invalid marker reads as an empty text, so an invalid string equals an empty one; IsOk
    // tells them apart. Characters after an embedded NUL are not compared.
    return Compare(other.mBuffer) == 0;
}

bool KString::operator==(const char* text) const {
    return Compare(text) == 0;
}

bool KString::operator!=(const KString& other) const {
    return Compare(other.mBuffer) != 0;
}

bool KString::operator!=(const char* text) const {
    return Compare(text) != 0;
}

// ---- searching -----------------------------------------------------------------------------

namespace {

int ClampStart(int start, int length) {
    // A negative start searches from the beginning, and one past the end searches from the
    // terminator.
    return std::clamp(start, 0, length);
}

int ToIndex(std::size_t pos) {
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

}  // namespace

int KString::Find(char c, int start) const {
    start = ClampStart(start, mLength);
    // The terminator is searched too, so looking for NUL answers the length.
    const std::string_view text(mBuffer, static_cast<std::size_t>(mLength) + 1);
    return ToIndex(text.find(c, static_cast<std::size_t>(start)));
}

int KString::Find(const char* pattern, int start) const {
    // Answers 0 for a null pattern, which looks like a match at the beginning; callers that must
    // tell the two apart test for null first, as FindAndReplace does.
    if (!pattern) return 0;
    start = ClampStart(start, mLength);
    const std::string_view text(mBuffer, static_cast<std::size_t>(mLength));
    return ToIndex(text.find(std::string_view(pattern), static_cast<std::size_t>(start)));
}

int KString::ReverseFind(char c) const {
    const std::string_view text(mBuffer, static_cast<std::size_t>(mLength) + 1);
    // The view includes the terminator, so a search for NUL gives the length here as well.
    return ToIndex(text.rfind(c));
}

int KString::FindOneOf(const char* set, int start) const {
    if (!set) return -1;
    start = ClampStart(start, mLength);
    const std::string_view text(mBuffer, static_cast<std::size_t>(mLength));
    return ToIndex(text.find_first_of(std::string_view(set), static_cast<std::size_t>(start)));
}

bool KString::FindAndReplace(const char* pattern, const char* replacement, int start) {
    // A null pattern or replacement names nothing to replace.
    if (!pattern || !replacement) return false;
    // Replaces one occurrence, the first at or after start. To replace them all, a caller repeats
    // the call with a start behind the text just put in, or a replacement containing the pattern
    // would be matched again.
    const int n = Find(pattern, start);
    if (n < 0 || n >= kReplaceMatchLimit) return false;
    const std::size_t patternLength = std::strlen(pattern);
    const std::size_t replacementLength = std::strlen(replacement);
    // The match lies inside the text, so the subtraction below cannot wrap. Replacing - by :: in
    // a-b-c gives n 1, restStart 2, restLength 3 and a total of 1 + 2 + 3 = 6.
    const std::size_t restStart = static_cast<std::size_t>(n) + patternLength;
    const std::size_t restLength = static_cast<std::size_t>(mLength) - restStart;
    const std::size_t total = static_cast<std::size_t>(n) + replacementLength + restLength;
    if (replacementLength > static_cast<std::size_t>(kMaxLength) ||
        total > static_cast<std::size_t>(kMaxLength)) {
        Invalidate();
        return false;
    }
    // The result fits the buffer held: the rest moves once and the replacement is copied in,
    // unless the replacement lies in this very buffer and the move would overwrite it.
    const bool aliased = Within(replacement, mBuffer, static_cast<std::size_t>(mLength) + 1);
    if (!aliased && total <= static_cast<std::size_t>(Room())) {
        // The rest moves first, since a longer replacement would overwrite its beginning, and by
        // memmove, since its old and new places may overlap.
        std::memmove(mBuffer + n + replacementLength, mBuffer + restStart, restLength);
        std::memcpy(mBuffer + n, replacement, replacementLength);
        mLength = static_cast<std::int32_t>(total);
        mBuffer[mLength] = '\0';
        return true;
    }
    // Otherwise the output is built once in a new buffer; a heap text keeps spare room, so that
    // a run of replacements that lengthen it reallocates rarely.
    KString result;
    char* old = nullptr;
    bool ok = true;
    if (total > static_cast<std::size_t>(kInlineMaxLength)) {
        // A text of 100 characters that grows to 101 gets a capacity of 200, if kMaxLength allows
        // it, and later replacements can then take the path above.
        const std::size_t capacity = std::max<std::size_t>(
            total, std::min<std::size_t>(2 * static_cast<std::size_t>(mLength), kMaxLength));
        char* block = new (std::nothrow) char[capacity + 1];
        ok = block != nullptr;
        if (ok) {
            // result is still empty and owns nothing, so its fields can be set directly; from here
            // on its destructor frees the block.
            result.mBuffer = block;
            result.mLength = static_cast<std::int32_t>(total);
            result.mCapacity = static_cast<std::int32_t>(capacity);
            block[total] = '\0';
        }
    } else {
        // An empty result has no block to hand back, so old stays null and needs no delete.
        ok = result.AllocBuffer(static_cast<int>(total), old);
    }
    if (!ok) {
        Invalidate();
        return false;
    }
    char* out = result.mBuffer;
    // This string's buffer is untouched until the move below, so a replacement that lies inside it
    // can still be read.
    std::memcpy(out, mBuffer, static_cast<std::size_t>(n));
    std::memcpy(out + n, replacement, replacementLength);
    std::memcpy(out + n + replacementLength, mBuffer + restStart, restLength);
    *this = std::move(result);
    return true;
}

// ---- tokens --------------------------------------------------------------------------------

bool KString::IsCharInSet(char c, const char* set) {
    if (!set) return false;
    // The NUL that ends the set is never compared, so NUL counts as a delimiter in no set.
    // GetToken relies on this to stop at the terminator.
    for (const char* p = set; *p; ++p) {
        if (*p == c) return true;
    }
    return false;
}

int KString::GetTokenCount(const char* delimiters) const {
    if (!IsOk()) return 0;
    int count = 0;
    bool inToken = false;
    for (int i = 0; i < mLength; ++i) {
        const bool delimiter = IsCharInSet(mBuffer[i], delimiters);
        // A token is counted where it starts, so neighbouring delimiters produce no empty tokens,
        // and neither do those at either end.
        if (!delimiter && !inToken) ++count;
        inToken = !delimiter;
    }
    return count;
}

KString KString::GetToken(int index, const char* delimiters) const {
    // The loop below has no end condition of its own; this check guarantees that the wanted token
    // exists. An index out of range gives an empty string, not an invalid one.
    if (index < 0 || index >= GetTokenCount(delimiters)) return KString();
    int i = 0;
    for (int seen = 0;; ++seen) {
        while (IsCharInSet(mBuffer[i], delimiters)) ++i;
        const int begin = i;
        while (i < mLength && !IsCharInSet(mBuffer[i], delimiters)) ++i;
        // For index 1 of ,a,,bc split at commas, the first pass covers a at position 1, the second
        // skips to position 4 and returns the 2 characters bc.
        if (seen == index) return KString(mBuffer + begin, i - begin);
    }
}

// ---- substrings, case and trimming ---------------------------------------------------------

KString KString::Mid(int first, int count) const {
    KString result;
    CopySubstring(result, count, first);
    return result;
}

KString KString::Mid(int first) const {
    KString result;
    // The count of -1 makes CopySubstring reject a start outside the text. A start equal to the
    // length is accepted and gives an empty string.
    CopySubstring(result, first >= 0 && first <= mLength ? mLength - first : -1, first);
    return result;
}

KString KString::Left(int count) const {
    KString result;
    CopySubstring(result, count, 0);
    return result;
}

KString KString::Right(int count) const {
    KString result;
    if (count < 0) {
        result.Invalidate();
    } else {
        // Asking for more than there is gives the whole text: the position is held at 0 and
        // CopySubstring shortens the count.
        CopySubstring(result, count, count > mLength ? 0 : mLength - count);
    }
    return result;
}

KString KString::Upper() const {
    KString result(*this);
    // Bounded by the copy's length: if the copy could not be allocated it is 0, and the result is
    // returned invalid with nothing written to the shared marker.
    for (int i = 0; i < result.mLength; ++i) {
        // toupper is undefined for negative values, which a plain char above 127 can be, hence the
        // cast.
        result.mBuffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mBuffer[i])));
    }
    return result;
}

KString KString::Lower() const {
    KString result(*this);
    for (int i = 0; i < result.mLength; ++i) {
        result.mBuffer[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(mBuffer[i])));
    }
    return result;
}

KString KString::Trim(int mode) const {
    KString result;
    if (!IsOk()) {
        result.Invalidate();
        return result;
    }
    auto space = [this](int i) { return std::isspace(static_cast<unsigned char>(mBuffer[i])); };
    int begin = 0;
    int end = mLength;
    // Mode 0 trims only the end, mode 1 only the beginning, and any other value both.
    if (mode != 0) {
        while (begin < end && space(begin)) ++begin;
    }
    if (mode != 1) {
        while (end > begin && space(end - 1)) --end;
    }
    // A text of nothing but white space leaves begin equal to end and gives an empty, valid
    // string.
    result.AssignData(end - begin, mBuffer + begin);
    return result;
}

// ---- heap strings --------------------------------------------------------------------------

KString* KString::NewString() {
    return new (std::nothrow) KString();
}

KString* KString::NewIfNull(KString* string) {
    // The caller goes on with the returned pointer, which is null if a new string was needed and
    // could not be allocated.
    return string ? string : NewString();
}

void KString::DeleteString(KString* string) {
    delete string;
}

KString* KString::DeleteIfEmpty(KString* string) {
    // After the call only the returned pointer may be used, as the one passed in may have been
    // deleted.
    if (string && string->IsEmpty()) {
        delete string;
        return nullptr;
    }
    return string;
}

const KString* KString::StaticOrGiven(const KString* string) {
    // One instance serves all callers that pass null, so the result must not be deleted.
    static const KString empty;
    return string ? string : &empty;
}

// ---- buffer management ---------------------------------------------------------------------

bool KString::IsHeap() const {
    // Whatever is not one of the three known places counts as a heap block and will be deleted, so
    // a further kind of storage would have to be excluded here.
    return mBuffer != gEmptyText && mBuffer != gInvalidMarker && mBuffer != mInline;
}

bool KString::OverlapsInline(const char* p) const {
    return Within(p, mInline, sizeof mInline);
}

int KString::Room() const {
    if (IsHeap()) return mCapacity;
    // The shared bytes report no room, which keeps AppendData from ever writing a character into
    // them.
    return mBuffer == mInline ? kInlineMaxLength : 0;
}

void KString::SetEmpty() {
    // Frees nothing: a heap block must have been detached or handed over before, or it is lost.
    mBuffer = gEmptyText;
    mLength = 0;
    mCapacity = 0;
}

void KString::DetachBuffer(char*& out) {
    // Ownership of the block passes to the caller, who gets null when there was none to free.
    out = IsHeap() ? mBuffer : nullptr;
    SetEmpty();
}

void KString::FreeBuffer() {
    char* block = nullptr;
    DetachBuffer(block);
    delete[] block;
}

void KString::Invalidate() {
    FreeBuffer();
    mBuffer = gInvalidMarker;
}

bool KString::AllocBuffer(int length, char*& old) {
    // The old block is handed back, not freed, because the characters about to be copied may lie
    // in it. Callers delete it after copying, on failure too.
    DetachBuffer(old);
    if (length < 0 || length > kMaxLength) {
        mBuffer = gInvalidMarker;
        return false;
    }
    if (length <= kInlineMaxLength) {
        // mCapacity stays 0 here, since Room answers for the inline buffer without it.
        mBuffer = mInline;
    } else {
        char* block = new (std::nothrow) char[static_cast<std::size_t>(length) + 1];
        if (!block) {
            mBuffer = gInvalidMarker;
            return false;
        }
        mBuffer = block;
        mCapacity = length;
    }
    mLength = length;
    // Only the terminator is written; the characters before it are left for the caller to fill.
    mBuffer[length] = '\0';
    return true;
}

bool KString::AssignData(int length, const char* source) {
    return AssignConcat(length, source, 0, nullptr);
}

bool KString::AssignConcat(int length1, const char* source1, int length2, const char* source2) {
    if (length1 < 0 || length2 < 0 || (length1 > 0 && !source1) || (length2 > 0 && !source2)) {
        Invalidate();
        return false;
    }
    // Added in 64 bits, because two valid int lengths can exceed the range of int before the limit
    // is checked.
    const std::int64_t total = static_cast<std::int64_t>(length1) + length2;
    if (total > kMaxLength) {
        Invalidate();
        return false;
    }
    // A source inside the inline buffer would be overwritten when the new text lands there too;
    // such a source is at most 64 bytes, so it is set aside first.
    char saved1[sizeof mInline];
    char saved2[sizeof mInline];
    // Each source is tested by itself, as either or both may be inline. This has to precede
    // AllocBuffer, which already writes a terminator into the inline buffer.
    if (length1 > 0 && OverlapsInline(source1)) {
        std::memcpy(saved1, source1, std::min<std::size_t>(length1, sizeof saved1));
        source1 = saved1;
    }
    if (length2 > 0 && OverlapsInline(source2)) {
        std::memcpy(saved2, source2, std::min<std::size_t>(length2, sizeof saved2));
        source2 = saved2;
    }
    char* old = nullptr;
    const bool ok = AllocBuffer(static_cast<int>(total), old);
    if (ok) {
        if (length1 > 0) std::memcpy(mBuffer, source1, static_cast<std::size_t>(length1));
        if (length2 > 0) std::memcpy(mBuffer + length1, source2, static_cast<std::size_t>(length2));
    }
    // Released only now, since a source may have been part of the old heap text.
    delete[] old;
    return ok;
}

bool KString::AppendData(int length, const char* source) {
    if (!IsOk()) return false;
    if (length < 0 || (length > 0 && !source)) {
        Invalidate();
        return false;
    }
    if (length == 0) return true;
    const std::int64_t newLength = static_cast<std::int64_t>(mLength) + length;
    if (newLength > kMaxLength) {
        Invalidate();
        return false;
    }
    if (newLength <= Room()) {
        // The source may be part of this same buffer, so the copy has to tolerate overlap.
        std::memmove(mBuffer + mLength, source, static_cast<std::size_t>(length));
        mLength = static_cast<std::int32_t>(newLength);
        mBuffer[mLength] = '\0';
        return true;
    }
    // Reached only from an empty string: an inline text already has this much room, and heap
    // blocks are larger still.
    if (newLength <= kInlineMaxLength) return AssignConcat(mLength, mBuffer, length, source);
    return GrowAndAppend(newLength, length, source);
}

// Moves the text to a larger heap block with spare room, so that a run of appends costs time
// linear in the final length.
bool KString::GrowAndAppend(std::int64_t newLength, int length, const char* source) {
    // An empty string has no room, so 1 stands in for it. Doubling is only a lower bound for
    // growth: a long append takes the length it needs, and near the limit the doubled size is cut
    // to kMaxLength.
    const std::int64_t doubled = 2 * static_cast<std::int64_t>(std::max(Room(), 1));
    const std::int64_t capacity = std::max(newLength, std::min<std::int64_t>(doubled, kMaxLength));
    char* block = new (std::nothrow) char[static_cast<std::size_t>(capacity) + 1];
    if (!block) {
        Invalidate();
        return false;
    }
    std::memcpy(block, mBuffer, static_cast<std::size_t>(mLength));
    std::memcpy(block + mLength, source, static_cast<std::size_t>(length));
    block[newLength] = '\0';
    // Must follow both copies, since the source may point into the buffer being released.
    FreeBuffer();
    mBuffer = block;
    mLength = static_cast<std::int32_t>(newLength);
    mCapacity = static_cast<std::int32_t>(capacity);
    return true;
}

bool KString::CopySubstring(KString& dest, int count, int pos) const {
    if (pos < 0 || pos > mLength || !IsOk() || count < 0) {
        dest.Invalidate();
        return false;
    }
    // A count past the end is shortened, not refused: 10 characters from position 3 of hello give
    // the 2 characters lo.
    count = std::min(count, mLength - pos);
    return dest.AssignData(count, mBuffer + pos);
}
