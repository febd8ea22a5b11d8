/*
 * Keeps an error code with at most one message. mFixed points to text held elsewhere, mText owns a
 * copy; setting one clears the other, and with both unset there is no message. Texts to be copied,
 * and missing ones, go through SetLastErrorString. Table and fixed texts are kept by pointer, so
 * they must outlive this state and its copies.
 */
#include "core/support/kerror_state.h"

#include <algorithm>
#include <limits>
#include <new>

// The count is clamped to what 16 bits hold: -1 becomes 0 and 40000 becomes 32767, and codes from
// there on have no table text.
KErrorState::KErrorState(const char* const* table, int count)
    : mCodeCount(static_cast<std::int16_t>(
          count < 0 ? 0 : std::min(count, int(std::numeric_limits<std::int16_t>::max())))),
      mTable(table) {
    Clear();
}

KErrorState::KErrorState(const KErrorState& other)
    : mCode(other.mCode),
      mCodeCount(other.mCodeCount),
      mTable(other.mTable),
      mFixed(other.mFixed) {
    if (other.mText) SetLastErrorString(other.mText->Buffer());
}

KErrorState& KErrorState::operator=(const KErrorState& other) {
    if (&other == this) return *this;
    mCode = other.mCode;
    mCodeCount = other.mCodeCount;
    mTable = other.mTable;
    if (other.mText) {
        SetLastErrorString(other.mText->Buffer());
    } else {
        mText.reset();
    }
    mFixed = other.mFixed;
    return *this;
}

void KErrorState::Clear() {
    mCode = kNoError;
    mFixed = nullptr;
    mText.reset();
}

void KErrorState::SetLastError(int code) {
    mCode = code;
    // A code beyond the table would read past it; such a code simply has no text.
    const bool inTable = mTable && code >= 0 && code < mCodeCount && mTable[code];
    if (!inTable) {
        SetLastErrorString(nullptr);
        return;
    }
    mFixed = mTable[code];
    mText.reset();
}

void KErrorState::SetLastErrorFixed(int code, const char* text) {
    mCode = code;
    if (!text || !*text) {
        SetLastErrorString(nullptr);
        return;
    }
    mFixed = text;
    mText.reset();
}

void KErrorState::SetLastError(int code, const char* text) {
    // The given text replaces the table's.
    mCode = code;
    SetLastErrorString(text);
}

void KErrorState::SetLastErrorString(const char* text) {
    mFixed = nullptr;
    // A null text would leave the string invalid; it reads as no message instead.
    if (!text || !*text) {
        mText.reset();
        return;
    }
    // If this allocation fails, the error code stands and simply has no message.
    if (!mText) mText.reset(new (std::nothrow) KString());
    if (mText) *mText = text;
}
