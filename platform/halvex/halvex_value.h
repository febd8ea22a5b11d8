#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/halvex/halvex_string.h"

namespace Halvex {

class CValueArray;
class CRef;
class CRefArray;

namespace detail {
struct ObjectData;
}

// The host's variant value. The empty value has an empty text form and converts to false, 0 and
// the empty text.
class CValue {
public:
    enum DataType {
        siEmpty = 0,
        siInt2 = 2,
        siInt4 = 3,
        siFloat = 4,
        siDouble = 5,
        siString = 8,
        siBool = 11,
        siRef = 13,
        siInt8 = 20,
        siPtr = 26,
        siRefArray = 669,
        siArray = 8204,
    };

    CValue() = default;
    CValue(bool value) : type_(siBool), number_(value ? 1.0 : 0.0) {}
    CValue(int value) : type_(siInt4), number_(value) {}
    CValue(std::int64_t value) : type_(siInt8), number_(static_cast<double>(value)) {}
    CValue(float value) : type_(siFloat), number_(value) {}
    CValue(double value) : type_(siDouble), number_(value) {}
    CValue(const wchar_t* text) : type_(siString), text_(text) {}
    CValue(const CString& text) : type_(siString), text_(text) {}
    CValue(const CValueArray& array);
    // A reference to a host object travels as itself, never as its name.
    CValue(const CRef& ref);
    CValue(const CRefArray& refs);
    // A plug-in's own address, kept for it and handed back unchanged.
    CValue(void* pointer) : type_(siPtr), pointer_(pointer) {}

    DataType GetType() const { return type_; }
    bool IsEmpty() const { return type_ == siEmpty; }

    explicit operator bool() const;
    explicit operator double() const;
    explicit operator float() const;
    explicit operator int() const;
    explicit operator std::int64_t() const;
    explicit operator short() const;
    explicit operator CString() const;
    CValueArray GetArray() const;
    void* GetPointer() const { return type_ == siPtr ? pointer_ : nullptr; }
    // The reference (the first one of a reference array); invalid for other values.
    CRef GetRef() const;
    // The references of a reference array, or the one reference; empty for other values.
    CRefArray GetRefArray() const;
    CString GetAsText() const;
    // A text value's text, read in place; null for values of other types.
    const CString* GetText() const { return type_ == siString ? &text_ : nullptr; }

    // False when the value has no reading as the given type (a text that is no number, ...);
    // the conversions above then give the type's zero.
    bool ConvertsTo(DataType type) const;
    // The value read as the given type, or the empty value when it does not convert.
    CValue ChangeType(DataType type) const;

    bool operator==(const CValue& other) const;
    bool operator!=(const CValue& other) const { return !(*this == other); }

    // The value but its text, as the host's command record keeps values (few have a text, and a
    // text costs most of a value's room): taken apart and put together again unchanged.
    struct Untexted {
        DataType type = siEmpty;
        double number = 0.0;
        std::shared_ptr<const std::vector<CValue>> array;
        std::shared_ptr<detail::ObjectData> ref;
        void* pointer = nullptr;
    };
    // The value but its text moves into out; the text is answered (empty for most values).
    CString TakeApart(Untexted& out) &&;
    // The same of a value left as it is: its parts are copied into out, its text answered in place.
    const CString& CopyApart(Untexted& out) const&;
    static CValue PutTogether(const Untexted& value, const CString& text);

private:
    bool TextAsNumber(double& out) const;
    bool TextAsBool(bool& out) const;
    CString RefText() const;

    DataType type_ = siEmpty;
    double number_ = 0.0;
    CString text_;
    std::shared_ptr<const std::vector<CValue>> array_;
    std::shared_ptr<detail::ObjectData> ref_;
    void* pointer_ = nullptr;
};

class CValueArray {
public:
    CValueArray() = default;
    explicit CValueArray(std::size_t size) : items_(size) {}

    std::size_t GetCount() const { return items_.size(); }
    CValue& operator[](std::size_t index) { return items_.at(index); }
    const CValue& operator[](std::size_t index) const { return items_.at(index); }
    void Add(const CValue& value) { items_.push_back(value); }
    const std::vector<CValue>& Items() const { return items_; }

private:
    std::vector<CValue> items_;
};

}  // namespace Halvex
