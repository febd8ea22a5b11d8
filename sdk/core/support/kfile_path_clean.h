#pragma once
// The path normalisation shared by the 8-bit and the UTF-16 path functions.
//
// Both "/" and "\\" separate names on input; the result uses "/". Three kinds of absolute path
// are told apart by their start: a single separator (the root "/"), a drive letter and ":"
// (a path written on another system, kept as such), and two separators followed by more text
// (a network share written on another system; the result keeps the two separators).
#include <string>
#include <string_view>
#include <vector>

namespace kfile_path_detail {

template <typename CharT>
bool IsSeparator(CharT c) {
    return c == CharT('/') || c == CharT('\\');
}

template <typename CharT>
bool IsAsciiLetter(CharT c) {
    return (c >= CharT('a') && c <= CharT('z')) || (c >= CharT('A') && c <= CharT('Z'));
}

template <typename CharT>
bool HasDrivePrefix(std::basic_string_view<CharT> path) {
    return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == CharT(':');
}

template <typename CharT>
bool HasSharePrefix(std::basic_string_view<CharT> path) {
    return path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

// The path's names, left to right, without empty ones.
template <typename CharT>
std::vector<std::basic_string_view<CharT>> SplitNames(std::basic_string_view<CharT> path) {
    std::vector<std::basic_string_view<CharT>> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (i > start) names.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return names;
}

template <typename CharT>
bool IsName(std::basic_string_view<CharT> name, const char* text) {
    std::size_t i = 0;
    for (; text[i]; ++i) {
        if (i >= name.size() || name[i] != CharT(text[i])) return false;
    }
    return i == name.size();
}

// The normalised path: names "." removed, each ".." cancelling the name before it, separators
// single and "/", no separator at the end except for a bare root. A relative path keeps the ".."
// it cannot cancel; an absolute path that would climb above its root gives "".
template <typename CharT>
std::basic_string<CharT> CleanPath(std::basic_string_view<CharT> path) {
    using String = std::basic_string<CharT>;
    String prefix;
    bool absolute = true;
    std::basic_string_view<CharT> rest = path;
    if (HasDrivePrefix(path)) {
        prefix = String(path.substr(0, 2));
        rest = path.substr(2);
    } else if (HasSharePrefix(path)) {
        prefix = String(1, CharT('/'));
    } else if (path.empty() || !IsSeparator(path[0])) {
        absolute = false;
    }

    std::vector<std::basic_string_view<CharT>> kept;
    std::size_t climbs = 0;
    for (std::basic_string_view<CharT> name : SplitNames(rest)) {
        if (IsName(name, ".")) continue;
        if (IsName(name, "..")) {
            if (kept.empty()) {
                ++climbs;
            } else {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(name);
    }

    String result;
    if (absolute) {
        if (climbs > 0) return String();
        result = prefix + CharT('/');
    }
    bool first = true;
    auto append = [&](std::basic_string_view<CharT> name) {
        if (!first) result += CharT('/');
        result.append(name.data(), name.size());
        first = false;
    };
    const CharT dots[] = {CharT('.'), CharT('.')};
    for (std::size_t i = 0; i < climbs; ++i) append(std::basic_string_view<CharT>(dots, 2));
    for (std::basic_string_view<CharT> name : kept) append(name);
    return result;
}

}  // namespace kfile_path_detail
