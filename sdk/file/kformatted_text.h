#pragma once
// The text of a printf-style format, measured before it is stored: short texts stay on the stack,
// longer ones get a heap block of exactly their size, so no length is ever cut or overrun.
#include <cstdarg>
#include <cstddef>
#include <memory>

#if defined(__GNUC__)
#define TREVANE_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define TREVANE_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

class KFormattedText {
public:
    // args is used through a copy; the caller still ends it.
    KFormattedText(const char* format, va_list args);
    KFormattedText(const KFormattedText&) = delete;
    KFormattedText& operator=(const KFormattedText&) = delete;

    // False when the format could not be applied (a null format or an encoding error); the text
    // is then empty.
    bool IsOk() const { return mOk; }
    const char* Text() const { return mText; }
    // The formatted length, without the terminating zero byte.
    std::size_t Length() const { return mLength; }

private:
    static constexpr std::size_t kInlineSize = 512;

    char mInline[kInlineSize];
    std::unique_ptr<char[]> mHeap;
    const char* mText = mInline;
    std::size_t mLength = 0;
    bool mOk = false;
};
