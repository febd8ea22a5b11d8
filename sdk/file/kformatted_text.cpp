/*
 * Formats into the inline array first to learn the length, and a second time into a heap block
 * only when the text does not fit.
 */
#include "file/kformatted_text.h"

#include <cstdio>
#include <new>

KFormattedText::KFormattedText(const char* format, va_list args) {
    mInline[0] = '\0';
    if (!format) return;
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(mInline, kInlineSize, format, measure);
    va_end(measure);
    if (length < 0) return;
    mLength = static_cast<std::size_t>(length);
    // A length of exactly 512 already goes to the heap, as the terminating zero needs a 513th
    // byte.
    if (mLength >= kInlineSize) {
        mHeap.reset(new (std::nothrow) char[mLength + 1]);
        if (!mHeap) {
            mInline[0] = '\0';
            mLength = 0;
            return;
        }
        va_list again;
        va_copy(again, args);
        std::vsnprintf(mHeap.get(), mLength + 1, format, again);
        va_end(again);
        mText = mHeap.get();
    }
    mOk = true;
}
