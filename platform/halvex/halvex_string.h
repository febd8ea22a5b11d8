#pragma once

#include <string>

namespace Halvex {

// The host's text: wide characters throughout.
class CString {
public:
    CString() = default;
    CString(const wchar_t* text) : text_(text ? text : L"") {}
    CString(std::wstring text) : text_(std::move(text)) {}

    bool IsEmpty() const { return text_.empty(); }
    const std::wstring& GetWideString() const { return text_; }
    std::size_t Length() const { return text_.size(); }

    // The host's own 8-bit conversion: every character above 127 becomes '?'.
    std::string GetAsciiString() const;
    void PutAsciiString(const std::string& text);

    // UTF-8 in and out, for the host's own tools (logs, scripts, the runner).
    static CString FromUtf8(const std::string& text);
    std::string ToUtf8() const;

    // Either side may be a literal (the host's type names are literals).
    friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
    friend bool operator!=(const CString& a, const CString& b) { return a.text_ != b.text_; }
    // A literal is compared where it stands: a text made of it for every test of a type name
    // would cost a heap block each.
    friend bool operator==(const CString& a, const wchar_t* b) { return b ? a.text_ == b : a.text_.empty(); }
    friend bool operator==(const wchar_t* a, const CString& b) { return b == a; }
    friend bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
    friend bool operator!=(const wchar_t* a, const CString& b) { return !(b == a); }
    friend bool operator<(const CString& a, const CString& b) { return a.text_ < b.text_; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.text_ + b.text_); }
    CString& operator+=(const CString& other) {
        text_ += other.text_;
        return *this;
    }

private:
    std::wstring text_;
};

}  // namespace Halvex
