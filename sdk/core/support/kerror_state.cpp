#include "core/support/kerror_state.h"

#include <algorithm>
#include <limits>

KErrorState::KErrorState(const char* const* table, int count)
    : mCodeCount(static_cast<std::int16_t>(
          count < 0 ? 0 : std::min(count, int(std::numeric_limits<std::int16_t>::max())))),
      mTable(table) {
    Clear();
}

void KErrorState::Clear() {
    mCode = kNoError;
    mFromTable = false;
    mText.Clear();
}

void KErrorState::SetLastError(int code) {
    mCode = code;
    // A code beyond the table would read past it; such a code simply has no text.
    const bool inTable = mTable && code >= 0 && code < mCodeCount && mTable[code];
    if (!inTable) {
        SetLastErrorString(nullptr);
        return;
    }
    mFromTable = true;
    if (!mText.IsEmpty()) mText.Clear();
}

void KErrorState::SetLastError(int code, const char* text) {
    // The given text replaces the table's: only it is stored (a failed take change sets this on
    // every object of a scene).
    mCode = code;
    SetLastErrorString(text);
}

void KErrorState::SetLastErrorString(const char* text) {
    mFromTable = false;
    // A null text would leave the string invalid; it reads as no message instead.
    if (text) {
        mText = text;
    } else {
        mText.Clear();
    }
}
