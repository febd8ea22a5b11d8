/*
 * Converts, compares and prints the variant value. The type tag says which field counts: numbers
 * and booleans share one double, text has its own string, and arrays and references sit behind
 * shared pointers. Conversions to integers and float go through the double conversion and are then
 * clamped, while text is parsed anew on each call. ChangeType asks ConvertsTo first, because the
 * conversion operators answer a failed reading with a plain zero or false.
 */
#include "platform/halvex/halvex_value.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <limits>

namespace Halvex {

namespace {

bool IsNumeric(CValue::DataType type) {
    return type == CValue::siInt2 || type == CValue::siInt4 || type == CValue::siFloat ||
           type == CValue::siDouble || type == CValue::siBool || type == CValue::siInt8;
}

std::wstring Lower(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

// Conversions to integers saturate instead of overflowing.
template <typename T>
T ToInteger(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    // The largest 64-bit integer rounds up to 2^63 as a double, so >= is needed: casting 2^63
    // itself would overflow. For short, 40000 becomes 32767.
    if (value >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

}  // namespace

// The items are copied once into a constant vector that copies of this value share, so later
// changes to the source array do not show here.
CValue::CValue(const CValueArray& array)
    : type_(siArray), array_(std::make_shared<const std::vector<CValue>>(array.Items())) {}

bool CValue::TextAsNumber(double& out) const {
    const std::string text = text_.ToUtf8();
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // The whole text must be used up: "12 " reads as 12, "12abc" fails, and so does "1e999", which
    // sets errno.
    return errno == 0 && end && *end == '\0' && end != text.c_str();
}

bool CValue::TextAsBool(bool& out) const {
    const std::wstring lower = Lower(text_.GetWideString());
    // The result says whether the text was read, and out carries the flag: "FALSE" returns true
    // with out false.
    if (lower == L"true") return out = true, true;
    if (lower == L"false") return out = false, true;
    double number = 0.0;
    if (!TextAsNumber(number)) return false;
    out = number != 0.0;
    return true;
}

bool CValue::ConvertsTo(DataType type) const {
    if (type == type_ || type == siString || type_ == siEmpty) return true;
    if (type_ == siArray || type == siArray) return false;
    if (type_ == siRef || type_ == siRefArray || type_ == siPtr || type == siRef || type == siRefArray || type == siPtr)
        return false;
    if (IsNumeric(type_)) return IsNumeric(type);
    double number = 0.0;
    bool flag = false;
    // Only text gets this far. "true" converts to siBool but not to siInt4, since the number
    // parser knows no words.
    return type == siBool ? TextAsBool(flag) : TextAsNumber(number);
}

CValue CValue::ChangeType(DataType type) const {
    if (!ConvertsTo(type)) return CValue();
    switch (type) {
        case siBool: return CValue(static_cast<bool>(*this));
        case siInt2: {
            // A short would be promoted to the int constructor and tagged siInt4, so the tag is
            // set by hand.
            CValue v(static_cast<int>(static_cast<short>(*this)));
            v.type_ = siInt2;
            return v;
        }
        case siInt4: return CValue(static_cast<int>(*this));
        case siInt8: return CValue(static_cast<std::int64_t>(*this));
        case siFloat: return CValue(static_cast<float>(*this));
        case siDouble: return CValue(static_cast<double>(*this));
        case siString: return CValue(GetAsText());
        case siArray:
        case siRef:
        case siPtr:
        case siRefArray: return *this;
        case siEmpty: return CValue();
    }
    return CValue();
}

CValue::operator bool() const {
    if (IsNumeric(type_)) return number_ != 0.0;
    bool flag = false;
    return type_ == siString && TextAsBool(flag) && flag;
}

CValue::operator double() const {
    if (IsNumeric(type_)) return number_;
    double number = 0.0;
    return type_ == siString && TextAsNumber(number) ? number : 0.0;
}

CValue::operator float() const {
    const double value = static_cast<double>(*this);
    // Casting a double outside float's range is undefined, so 1e300 becomes the largest float.
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

CValue::operator int() const { return ToInteger<int>(static_cast<double>(*this)); }
CValue::operator std::int64_t() const { return ToInteger<std::int64_t>(static_cast<double>(*this)); }
CValue::operator short() const { return ToInteger<short>(static_cast<double>(*this)); }
CValue::operator CString() const { return GetAsText(); }

CValueArray CValue::GetArray() const {
    CValueArray out;
    if (array_)
        for (const CValue& item : *array_) out.Add(item);
    return out;
}

CString CValue::GetAsText() const {
    char buffer[64] = "";
    switch (type_) {
        case siEmpty:
        case siPtr:
        case siArray:
        case siRefArray: return CString();
        case siRef: return RefText();
        case siString: return text_;
        case siBool: return CString(number_ != 0.0 ? L"true" : L"false");
        case siInt2:
        case siInt4:
        case siInt8: std::snprintf(buffer, sizeof buffer, "%.0f", number_); break;
        // Seven and fifteen digits hide binary rounding: 0.1f, held as a double, prints as "0.1"
        // and not "0.100000001490116".
        case siFloat:
        case siDouble: std::snprintf(buffer, sizeof buffer, type_ == siFloat ? "%.7g" : "%.15g", number_); break;
    }
    return CString::FromUtf8(buffer);
}

CString CValue::TakeApart(Untexted& out) && {
    out.type = type_;
    out.number = number_;
    out.array = std::move(array_);
    out.ref = std::move(ref_);
    out.pointer = pointer_;
    // Type, number and pointer stay behind, but text, array and reference are moved out, so the
    // source should not be read afterwards.
    return std::move(text_);
}

// The answered text belongs to this value, which must outlive the reference; array and reference
// are shared, not duplicated.
const CString& CValue::CopyApart(Untexted& out) const& {
    out.type = type_;
    out.number = number_;
    out.array = array_;
    out.ref = ref_;
    out.pointer = pointer_;
    return text_;
}

CValue CValue::PutTogether(const Untexted& value, const CString& text) {
    CValue made;
    // Setting the fields directly keeps tags such as siInt2 that no constructor here gives.
    made.type_ = value.type;
    made.number_ = value.number;
    made.text_ = text;
    made.array_ = value.array;
    made.ref_ = value.ref;
    made.pointer_ = value.pointer;
    return made;
}

bool CValue::operator==(const CValue& other) const {
    // No conversion takes place: int 1 and double 1.0 differ.
    if (type_ != other.type_) return false;
    if (type_ == siString) return text_ == other.text_;
    if (type_ == siRef) return ref_ == other.ref_;
    if (type_ == siPtr) return pointer_ == other.pointer_;
    // A missing array equals one with no items; otherwise items are compared in order, nested
    // arrays included.
    if (type_ == siArray || type_ == siRefArray) return (array_ ? *array_ : std::vector<CValue>()) == (other.array_ ? *other.array_ : std::vector<CValue>());
    return number_ == other.number_;
}

}  // namespace Halvex
