/*
 * Turns host names, typed values and the places of objects and parameters into words of text, and
 * reads such words back to values or live host items. Escape and Unescape carry the rest: paths
 * are joined from escaped names, so the finders must split at the separators first and unescape
 * each name afterwards. Unescaping earlier would turn a "%2F" inside a name into a path step. Bad
 * text gives false from ParseValue and an invalid item from the finders. The functions share no
 * state of their own.
 */
#include "scene_text.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Halvex;

namespace SceneText {

std::string Escape(const CString& text) {
    const std::string bytes = text.ToUtf8();
    std::string out;
    // The byte must be unsigned: as a signed char, the UTF-8 bytes above 127 would be negative,
    // pass the test for control bytes and be escaped too. "a.b c" becomes "a%2Eb%20c".
    for (unsigned char c : bytes) {
        if (c <= ' ' || c == 127 || c == '%' || c == '#' || c == '"' || c == '/' || c == '.') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

CString Unescape(const std::string& word) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // Two characters must follow the '%'. A cut-off "%4" at the end, or a pair that is not
        // hexadecimal such as "%zz", stays in the text as it stands.
        if (word[i] == '%' && i + 2 < word.size()) {
            const std::string hex = word.substr(i + 1, 2);
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end && *end == '\0') {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += word[i];
    }
    // Decoded only once the bytes are complete, since one character may be spread over several
    // escapes.
    return CString::FromUtf8(out);
}

// The shortest text that reads back to the same double.
std::string FormatNumber(double value) {
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the end of the text comes from result.ptr.
    return std::string(buffer, result.ptr);
}

std::string FormatValue(const CValue& value) {
    switch (value.GetType()) {
        case CValue::siBool: return std::string("b:") + (static_cast<bool>(value) ? "true" : "false");
        case CValue::siInt2:
        case CValue::siInt4: return "i:" + std::to_string(static_cast<int>(value));
        case CValue::siInt8: return "l:" + std::to_string(static_cast<long long>(static_cast<std::int64_t>(value)));
        // The float is widened first, so its text has the digits of the double: 0.1f gives
        // "f:0.10000000149011612", which narrows back to the same float.
        case CValue::siFloat: return "f:" + FormatNumber(static_cast<double>(value));
        case CValue::siDouble: return "d:" + FormatNumber(static_cast<double>(value));
        case CValue::siString: return "s:" + Escape(value.GetAsText());
        // A type without a case above keeps only this mark, and ParseValue reads it back as a
        // default CValue.
        default: return "e:";
    }
}

bool ParseValue(const std::string& word, CValue& out) {
    if (word.size() < 2 || word[1] != ':') return false;
    const std::string text = word.substr(2);
    char* end = nullptr;
    switch (word[0]) {
        case 'b':
            if (text != "true" && text != "false") return false;
            out = CValue(text == "true");
            return true;
        case 'i':
        case 'l': {
            // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left
            // by an earlier call would refuse a good number. "i:2147483648" is refused,
            // "l:2147483648" is read.
            errno = 0;
            const long long number = std::strtoll(text.c_str(), &end, 10);
            // A number beyond the type is no value of it.
            if (text.empty() || *end || errno == ERANGE || (word[0] == 'i' && (number < INT_MIN || number > INT_MAX)))
                return false;
            out = word[0] == 'i' ? CValue(static_cast<int>(number)) : CValue(static_cast<std::int64_t>(number));
            return true;
        }
        case 'f':
        case 'd': {
            // strtod also reads the "inf" and "nan" that FormatNumber can write; the range test
            // below looks at finite numbers only, so "f:inf" comes back as an infinity.
            const double number = std::strtod(text.c_str(), &end);
            // Half a step past the largest float rounds to no float at all.
            const double floatLimit = double(FLT_MAX) * (1.0 + 1.0 / 16777216.0);
            if (text.empty() || *end || (word[0] == 'f' && std::isfinite(number) && std::fabs(number) >= floatLimit))
                return false;
            out = word[0] == 'f' ? CValue(static_cast<float>(number)) : CValue(number);
            return true;
        }
        case 's': out = CValue(Unescape(text)); return true;
        case 'e': out = CValue(); return text.empty();
        default: return false;
    }
}

// Gives one piece more than there are separators, empty ones included: "a//b" gives "a", "" and
// "b", and an empty text gives one empty piece. Callers may therefore read the first piece
// unchecked.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

std::string PathOf(const X3DObject& object) {
    std::string path;
    // Climbs from the object to its parents and puts each name in front. The scene root adds no
    // name, so its own path is empty.
    for (X3DObject item = object; item.IsValid() && item.GetType() != hxSceneRootType; item = X3DObject(item.GetParent()))
        path = Escape(item.GetName()) + (path.empty() ? "" : "/" + path);
    return path;
}

X3DObject FindByPath(const std::string& path) {
    X3DObject item = Application().GetActiveSceneRoot();
    // An empty path still gives one empty name to look up, so it does not stand for the root.
    for (const std::string& name : Split(path, '/')) {
        X3DObject next = Host::FindChild(item, Unescape(name));
        if (!next.IsValid()) return X3DObject();
        item = next;
    }
    return item;
}

ProjectItem FindElement(const std::string& element) {
    if (!element.empty() && element[0] == '@') return Host::FindMaterial(Unescape(element.substr(1)));
    return FindByPath(element);
}

// Finds the item that holds the first name, then goes down one sub-parameter for each further
// name; a name that is not found ends the search with an invalid parameter. For a light,
// "shader.color.red" starts at its first shader with at = 1, takes "color" there and then "red"
// below it.
Parameter FindParameter(const ProjectItem& element, const std::string& path) {
    std::vector<std::string> names = Split(path, '.');
    ProjectItem item = element;
    std::size_t at = 0;
    if (Material(element).IsValid()) item = Material(element).GetShaders().GetItem(0L);
    if (Light(element).IsValid() && names[0] == "shader") item = Light(element).GetShaders().GetItem(0L), at = 1;
    // "shader" alone names no parameter, and names[at] would lie past the end.
    if (at >= names.size()) return Parameter();
    Parameter parameter = item.GetParameter(Unescape(names[at]));
    // The item's own parameter wins over a property of the same name. The property is tried only
    // if another name follows, and the ++at below uses up that name as the property's parameter.
    if (!parameter.IsValid() && at + 1 < names.size()) {
        const ProjectItem property(SceneItem(item).GetProperties().GetItem(Unescape(names[at])));
        parameter = property.GetParameter(Unescape(names[++at]));
    }
    while (parameter.IsValid() && ++at < names.size()) parameter = parameter.GetParameter(Unescape(names[at]));
    return parameter;
}

}  // namespace SceneText
