/*
 * Wraps a std::string of bytes, taking null C pointers as empty text.
 */
#pragma once

#include <ostream>
#include <string>

// Maya's text: 8-bit characters (UTF-8).
class MString {
public:
    MString() = default;
    MString(const char* text) : text_(text ? text : "") {}
    // The length counts bytes and is copied in full, even past a zero byte, so the text must hold
    // at least that many.
    MString(const char* text, int length) : text_(text ? std::string(text, length) : std::string()) {}

    const char* asChar() const { return text_.c_str(); }
    // Bytes, not characters: a two-byte UTF-8 letter counts 2 here and 1 in numChars().
    unsigned length() const { return static_cast<unsigned>(text_.size()); }
    unsigned numChars() const;

    MString& operator+=(const MString& other) {
        text_ += other.text_;
        return *this;
    }
    MString operator+(const MString& other) const {
        MString sum(*this);
        return sum += other;
    }
    bool operator==(const MString& other) const { return text_ == other.text_; }
    bool operator!=(const MString& other) const { return text_ != other.text_; }
    // A null pointer equals empty text, matching the constructors.
    bool operator==(const char* other) const { return text_ == (other ? other : ""); }
    bool operator!=(const char* other) const { return !(*this == other); }

private:
    std::string text_;
};

inline std::ostream& operator<<(std::ostream& out, const MString& text) { return out << text.asChar(); }
