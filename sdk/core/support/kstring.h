#pragma once
// KString: the SDK's 8-bit text value (UTF-8 texts, bytes are not interpreted).
//
// A string is in one of three states: empty, holding a text, or invalid. The invalid state records
// a failed construction, assignment, allocation or substring; it reads as "" everywhere and only
// IsOk tells it apart. Texts of up to 62 characters live in an inline buffer; longer ones in a heap
// block allocated with new[]. Nothing throws.
#include <cstdint>

class KString {
public:
    // Longest text a string can hold; anything longer leaves the invalid state.
    static constexpr int kMaxLength = 0x7ffffffe;
    // Longest text kept in the inline buffer.
    static constexpr int kInlineMaxLength = 62;
    // FindAndReplace leaves matches at or beyond this position alone.
    static constexpr int kReplaceMatchLimit = 4096;

    KString();
    KString(const char* text);  // NOLINT: implicit on purpose, texts convert freely.
    KString(const char* source, int length);
    KString(const KString& other);
    KString(KString&& other) noexcept;
    explicit KString(char c, int count = 1);
    explicit KString(int value);
    explicit KString(float value);
    explicit KString(double value);
    ~KString();

    bool IsOk() const;
    bool IsEmpty() const { return mLength == 0; }
    int GetLen() const { return mLength; }
    char* Buffer() { return mBuffer; }
    const char* Buffer() const { return mBuffer; }
    void Clear();
    // Gives the string room for length characters; the old text is discarded and the new
    // characters are to be written by the caller through Buffer.
    bool SetLength(int length);

    // An index at or beyond the length answers a NUL character that is not part of the string.
    char& operator[](int index);
    char operator[](int index) const;

    KString& operator=(const KString& other);
    KString& operator=(KString&& other) noexcept;
    KString& operator=(const char* text);
    KString& operator=(int value);
    KString& operator=(float value);
    KString& operator=(double value);
    KString& AssignChar(char c);

    KString& operator+=(const char* text);
    KString& operator+=(const KString& other);
    // A character that fits the buffer held (inline, or the spare room of the heap block) is
    // stored in place.
    KString& operator+=(char c) {
        if (mLength < mCapacity || (mBuffer == mInline && mLength < kInlineMaxLength)) {
            mBuffer[mLength] = c;
            mBuffer[++mLength] = '\0';
            return *this;
        }
        return AppendChar(c);
    }
    KString& operator+=(int value);

    KString operator+(const KString& other) const;
    KString operator+(const char* text) const;
    KString operator+(char c) const;
    KString operator+(int value) const;

    // -1, 0 or 1, comparing bytes as unsigned characters; null counts as "".
    int Compare(const char* text) const;
    // Case-insensitive comparison: negative, 0 or positive; null counts as "".
    int CompareNoCase(const char* text) const;
    bool operator==(const KString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const KString& other) const;
    bool operator!=(const char* text) const;

    int Find(char c, int start = 0) const;
    int Find(const char* pattern, int start = 0) const;
    int ReverseFind(char c) const;
    int FindOneOf(const char* set, int start = 0) const;
    // Replaces the first occurrence of pattern at or after start; true when one was replaced.
    bool FindAndReplace(const char* pattern, const char* replacement, int start = 0);

    // Tokens are the maximal runs of characters outside the delimiter set.
    static bool IsCharInSet(char c, const char* set);
    int GetTokenCount(const char* delimiters) const;
    KString GetToken(int index, const char* delimiters) const;

    KString Mid(int first, int count) const;
    KString Mid(int first) const;
    KString Left(int count) const;
    KString Right(int count) const;
    KString Upper() const;
    KString Lower() const;
    // mode 0: right end only, 1: left end only, anything else: both ends.
    KString Trim(int mode) const;

    // Optional strings that objects keep as pointers.
    static KString* NewString();
    static KString* NewIfNull(KString* string);
    static void DeleteString(KString* string);
    static KString* DeleteIfEmpty(KString* string);
    // The given string, or a process-wide empty one when it is null.
    static const KString* StaticOrGiven(const KString* string);

protected:
    void SetEmpty();
    // Hands a heap block to the caller (null when there is none) and leaves the empty state.
    void DetachBuffer(char*& out);
    void FreeBuffer();
    void Invalidate();
    // Prepares a buffer for length characters; the previous heap block comes back through old
    // and must be released by the caller once it no longer needs the bytes in it.
    bool AllocBuffer(int length, char*& old);
    bool AssignData(int length, const char* source);
    bool AssignConcat(int length1, const char* source1, int length2, const char* source2);
    bool AppendData(int length, const char* source);
    bool CopySubstring(KString& dest, int count, int pos) const;

private:
    bool IsHeap() const;
    bool OverlapsInline(const char* p) const;
    int Room() const;
    bool GrowAndAppend(std::int64_t newLength, int length, const char* source);
    KString& AppendChar(char c);
    template <typename Number>
    KString& AssignFormatted(const char* format, Number value);

    char* mBuffer;
    std::int32_t mLength;
    // Characters the current heap block can hold (0 when the text is not on the heap).
    std::int32_t mCapacity;
    char mInline[64];
};
