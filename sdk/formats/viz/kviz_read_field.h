#pragma once
// What the VIZ readers share: the check of a text file that stops after its header, and the field
// guard, a named field of the current block with its values and, when entered, its sub-block,
// both closed on every path out of the scope; the copy of a record's text.
#include <cstring>
#include <string>
#include <string_view>

#include "file/kviz.h"
#include "file/kviz_field_values.h"

namespace viz_read {

// A text file whose open section holds nothing but its header (the extension and the fields that
// stamp the file) stopped before its scene: the writers always put sections after them, and a
// text cut there would otherwise read as an empty scene.
inline bool TextEndsAtHeader(KViz& viz) {
    if (viz.IsBinary()) return false;
    static const char* const kHeaderFields[] = {"VIZHeaderExtension", "CreationTime", "Creator"};
    for (int i = 0; i < viz.FieldReadGetCount(); ++i) {
        const char* name = viz.FieldReadGetName(i);
        bool header = false;
        for (const char* field : kHeaderFields) header = header || std::strcmp(name, field) == 0;
        if (!header) return false;
    }
    return true;
}

class Field {
public:
    Field(KViz& viz, const char* name) : mViz(viz), mBegun(viz.FieldReadBegin(name)) {
        mValues = mBegun ? viz.FieldReadGetValues() : nullptr;
    }
    ~Field() {
        if (mEntered) mViz.FieldReadBlockEnd();
        if (mBegun) mViz.FieldReadEnd();
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    explicit operator bool() const { return mBegun; }
    bool Begun() const { return mBegun; }
    int Count() const { return mValues ? mValues->GetValueCount() : 0; }
    int Int(int i) const { return mValues ? mValues->GetInt(i) : 0; }
    double Double(int i) const { return mValues ? mValues->GetDouble(i) : 0.0; }
    // Enters the field's sub-block; false when the field is missing or has none.
    bool Enter() { return mEntered = mBegun && mViz.FieldReadBlockBegin(); }

private:
    KViz& mViz;
    bool mBegun;
    bool mEntered = false;
    const KVizFieldValues* mValues = nullptr;
};

// The text of the named field of the open block; empty when the block has none. Read in place
// where the container can hand the record's own bytes out (no copy, no room taken for it), valid
// as long as the block stays open, as a text FieldReadNamedString gives.
inline std::string_view NamedText(KViz& viz, const char* name) {
    if (!viz.FieldReadBegin(name)) return {};
    std::size_t length = 0;
    const char* text = viz.FieldReadStringView(length);
    viz.FieldReadEnd();
    return {text, length};
}

// A text of a record, copied with its closing zero: the container's view of a text may not
// outlive the next text read from the same record. Texts shorter than the inline room (names,
// type words) stay in place, with no allocation; longer ones go to the heap (std::bad_alloc
// when there is no room).
class TextCopy {
public:
    TextCopy(const char* text, std::size_t length) : mLength(length) {
        if (length < sizeof(mInline)) {
            // A missing text comes as null with length 0, which memcpy may not be given.
            if (length > 0) std::memcpy(mInline, text, length);
            mInline[length] = '\0';
            mText = mInline;
        } else {
            mLong.assign(text, length);
            mText = mLong.c_str();
        }
    }
    // The next text of the field.
    explicit TextCopy(KViz& viz) : TextCopy(Next(viz)) {}
    TextCopy(const TextCopy&) = delete;
    TextCopy& operator=(const TextCopy&) = delete;

    const char* CStr() const { return mText; }
    std::string_view View() const { return {mText, mLength}; }

private:
    explicit TextCopy(std::string_view text) : TextCopy(text.data(), text.size()) {}
    static std::string_view Next(KViz& viz) {
        std::size_t length = 0;
        const char* text = viz.FieldReadStringView(length);
        return {text, length};
    }
    std::size_t mLength;
    const char* mText;
    std::string mLong;
    char mInline[48];
};

}  // namespace viz_read
