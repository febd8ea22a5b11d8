#pragma once
// The error status that SDK objects keep: the last error code and its message.

#include <cstdint>
#include <memory>

#include "core/support/kstring.h"

// Messages come from the owning class's table of texts, indexed by code, or are given
// explicitly. The table belongs to the owning class and must outlive the status.
class KErrorState {
public:
    // No error: code -1, empty text.
    static constexpr int kNoError = -1;

    KErrorState(const char* const* table, int count);
    ~KErrorState() = default;
    // A copy reads the same (the given text copied: when it cannot be had, the copy's text
    // reads empty).
    KErrorState(const KErrorState& other);
    KErrorState& operator=(const KErrorState& other);

    // Code -1, empty text.
    void Clear();
    // Stores the code and the table's text for it; a code with no entry in the table (a null
    // entry, or a code outside the table) gives an empty text.
    void SetLastError(int code);
    // As above, then the given text replaces the table's (null gives an empty text).
    void SetLastError(int code, const char* text);
    // Replaces the text only; the code is kept.
    void SetLastErrorString(const char* text);
    // As SetLastError with a text, for a text that outlives the status (a literal): it is read
    // where it is, not copied.
    void SetLastErrorFixed(int code, const char* text);
    const char* GetLastErrorString() const {
        if (mFixed) return mFixed;
        return mText ? mText->Buffer() : "";
    }
    int GetLastErrorID() const { return mCode; }
    int GetCodeCount() const { return mCodeCount; }

private:
    int mCode = kNoError;
    std::int16_t mCodeCount;
    const char* const* mTable;
    // The message when it is the table's text for the code or a fixed text, read where it is
    // (both outlive the status): operations that fail as a matter of course (a look-up that
    // finds nothing, a take change) set it on every object, and copying it each time cost more
    // than the look-up.
    const char* mFixed = nullptr;
    // The message otherwise, held only while it is not empty: nearly every node of a scene keeps
    // a status (most only the table's texts), and a text in place would cost each one its
    // room. When its block cannot be had the message reads empty; the code is kept.
    std::unique_ptr<KString> mText;
};
