#include "core/support/kerror_state.h"

KErrorState::KErrorState(const char* const* table, int count) : mCodeCount(count), mTable(table) {
    Clear();
}

void KErrorState::Clear() {
    mCode = kNoError;
    mText.Clear();
}

void KErrorState::SetLastError(int code) {
    mCode = code;
    // A code beyond the table would read past it; such a code simply has no text.
    const bool inTable = mTable && code >= 0 && code < mCodeCount;
    SetLastErrorString(inTable ? mTable[code] : nullptr);
}

void KErrorState::SetLastError(int code, const char* text) {
    // The given text replaces the table's: taking the table's first would copy a text only to
    // drop it (a failed take change sets this on every object of a scene).
    mCode = code;
    SetLastErrorString(text);
}

void KErrorState::SetLastErrorString(const char* text) {
    // A null text would leave the string invalid; it reads as no message instead.
    if (text) {
        mText = text;
    } else {
        mText.Clear();
    }
}
