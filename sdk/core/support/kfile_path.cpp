/*
 * Cuts, tests and joins path texts, mostly without touching the disk. The cutting functions take a
 * view of the caller's text, where null reads as empty, and copy the wanted piece into a new
 * KString. The building functions end in the shared CleanPath: a relative path is first joined to
 * a base or to the process's current folder, then normalised. To express one path from another,
 * both are made absolute and compared by root and folder names, so relative inputs make the answer
 * depend on the current folder.
 */
#include "core/support/kfile_path.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/support/kfile_path_clean.h"
#include "platform/crt_string.h"
#include "platform/file_open.h"

namespace detail = kfile_path_detail;

namespace {

std::string_view View(const char* path) {
    return path ? std::string_view(path) : std::string_view();
}

KString ToKString(std::string_view text) {
    if (text.empty()) return KString();
    return KString(text.data(), static_cast<int>(text.size()));
}

// Index of the last separator of either kind, npos when there is none.
std::size_t LastSeparator(std::string_view path) {
    return path.find_last_of("/\\");
}

// Index of the dot that begins the extension, npos when there is no extension.
std::size_t ExtensionDot(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return dot;
    const std::size_t separator = LastSeparator(path);
    // A dot in a folder name is no extension: in "a.b/c" the separator at 3 lies after the dot at
    // 1, so the answer is npos.
    if (separator != std::string_view::npos && separator > dot) return std::string_view::npos;
    return dot;
}

bool IsForeignAbsolute(std::string_view path) {
    return detail::HasDrivePrefix(path) || detail::HasSharePrefix(path);
}

bool EndsWithSeparator(std::string_view path) {
    return !path.empty() && detail::IsSeparator(path.back());
}

// An absolute path taken apart: its root, its folder names below the root and its file name.
struct AbsoluteParts {
    KString root;
    std::vector<std::string_view> folders;
    std::string_view file;
};

// Splits the absolute form of path (kept in storage, which the views point into). The last name
// is the file unless the path ends with a separator. False when the path cannot be made absolute.
bool SplitAbsolute(const char* path, KString& storage, AbsoluteParts& parts) {
    // The views in parts point into storage, so the caller must keep storage alive and unchanged
    // for as long as it reads parts.
    storage = KVizPathMakeAbsoluteFromCwd(path);
    if (storage.IsEmpty()) return false;
    const std::string_view absolute(storage.Buffer(), static_cast<std::size_t>(storage.GetLen()));
    parts.root = KVizPathGetRoot(storage.Buffer());
    // substr throws when its start lies past the end, so the root's length is capped at the
    // text's.
    parts.folders = detail::SplitNames(
        absolute.substr(static_cast<std::size_t>(std::min(parts.root.GetLen(), storage.GetLen()))));
    // The path as given is asked, since normalising has already dropped a trailing separator:
    // "/a/b/" has the folders a and b and no file, "/a/b" the folder a and the file b.
    if (!EndsWithSeparator(View(path)) && !parts.folders.empty()) {
        parts.file = parts.folders.back();
        parts.folders.pop_back();
    }
    return true;
}

bool SameFolderName(std::string_view a, std::string_view b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    if (!ignoreCase) return a == b;
    // The views are not zero-terminated, so the comparison is bounded by the length, which the
    // first test has shown to be equal for both.
    return _strnicmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

KString KVizPathGetFileName(const char* path, bool keepExtension) {
    if (!path) return KString();
    std::string_view name = View(path);
    const std::size_t separator = LastSeparator(name);
    if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
    if (!keepExtension) {
        // The folders are already gone, so a dot found here belongs to the name. Only the last one
        // cuts: "b.tar.gz" gives "b.tar".
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos) name = name.substr(0, dot);
    }
    return ToKString(name);
}

KString KVizPathGetExtension(const char* path) {
    const std::string_view text = View(path);
    const std::size_t dot = ExtensionDot(text);
    if (dot == std::string_view::npos) return KString();
    return ToKString(text.substr(dot + 1));
}

bool KVizPathHasExtension(const char* path, const char* extension) {
    return KVizPathGetExtension(path).CompareNoCase(extension) == 0;
}

bool KVizPathIsVizFile(const char* path) {
    return KVizPathHasExtension(path, "viz");
}

KString KVizPathReplaceExtension(const char* path, const char* newExtension) {
    std::string_view text = View(path);
    const std::size_t dot = ExtensionDot(text);
    if (dot != std::string_view::npos) text = text.substr(0, dot);
    // A null newExtension just strips the old one.
    return ToKString(text) + (newExtension ? newExtension : "");
}

KString KVizPathGetParent(const char* path) {
    const std::string_view text = View(path);
    const std::size_t separator = LastSeparator(text);
    if (separator == std::string_view::npos) return ToKString(text);
    if (separator == 0) return ToKString(text.substr(0, 1));
    return ToKString(text.substr(0, separator));
}

KString KVizPathGetFolder(const char* path) {
    if (LastSeparator(View(path)) == std::string_view::npos) return KString();
    return KVizPathGetParent(path);
}

KString KVizPathGetRoot(const char* path) {
    const std::string_view text = View(path);
    if (detail::HasDrivePrefix(text)) return ToKString(text.substr(0, 2));
    if (detail::HasSharePrefix(text)) {
        int separators = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The fourth separator ends the share name: in "//srv/vol/a" the separators are at 0,
            // 1, 5 and 9, so the root is the first nine characters, "//srv/vol".
            if (detail::IsSeparator(text[i]) && ++separators == 4)
                return ToKString(text.substr(0, i));
        }
        return separators == 3 ? ToKString(text) : KString();
    }
    // Must come after the share test, since a share path begins with a separator too.
    if (!text.empty() && detail::IsSeparator(text[0])) return KString("/");
    return KString();
}

bool KVizPathIsRelative(const char* path) {
    // Null is not relative but "" is, which is why the functions that build paths pass "" in place
    // of null.
    if (!path) return false;
    const std::string_view text = View(path);
    if (IsForeignAbsolute(text)) return false;
    return text.empty() || !detail::IsSeparator(text[0]);
}

bool KVizFileExists(const char* path) {
    if (!path || path[0] == '\0') return false;
    // Opening the file tests permission as well as presence: one that exists but cannot be read
    // answers false.
    std::FILE* file = PlatformOpenFileUtf8(path, "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

KString KVizGetCurrentFolder() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return KString();
    return ToKString(current.native());
}

bool KVizCreateFolderTree(const char* path) {
    const std::string_view text = View(path);
    if (text.empty() || IsForeignAbsolute(text)) return false;
    const KString absolute = KVizPathMakeAbsoluteFromCwd(path);
    if (absolute.IsEmpty()) return false;
    const KString folder =
        EndsWithSeparator(text) ? absolute : KVizPathGetParent(absolute.Buffer());
    const std::filesystem::path target(folder.Buffer());
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) return true;
    std::filesystem::create_directories(target, error);
    return !error && std::filesystem::is_directory(target, error);
}

KString KVizPathClean(const char* path) {
    return ToKString(detail::CleanPath(View(path)));
}

KString KVizPathMakeAbsolute(const char* base, const char* path) {
    const std::string_view baseText = View(base);
    if (baseText.empty() || !KVizPathIsRelative(path ? path : "")) return KVizPathClean(path);
    std::string joined(baseText);
    // A second separator would do harm after the base "/": "//a" would be taken for a share path
    // instead of "/a".
    if (!EndsWithSeparator(baseText)) joined += '/';
    joined += View(path);
    return KVizPathClean(joined.c_str());
}

KString KVizPathMakeAbsoluteFromCwd(const char* path) {
    if (!KVizPathIsRelative(path ? path : "")) return KVizPathClean(path);
    const KString current = KVizGetCurrentFolder();
    // Stops here because an empty base would let the path through still relative, and callers
    // count on an absolute result or "".
    if (current.IsEmpty()) return KString();
    return KVizPathMakeAbsolute(current.Buffer(), path);
}

KString KVizPathMakeRelative(const char* reference, const char* target) {
    KString referenceStorage;
    KString targetStorage;
    AbsoluteParts from;
    AbsoluteParts to;
    if (!SplitAbsolute(reference, referenceStorage, from) ||
        !SplitAbsolute(target, targetStorage, to)) {
        return KString();
    }
    if (from.root != to.root) return targetStorage;

    // Both roots are equal by now, so the one test holds for both paths.
    const bool ignoreCase = IsForeignAbsolute(View(from.root.Buffer()));
    std::size_t common = 0;
    // From "/p/s/a.viz" to "/p/t/b.png" only p is common. The one folder left on the reference
    // side gives "../", then "t/" and the file name follow: "../t/b.png".
    while (common < from.folders.size() && common < to.folders.size() &&
           SameFolderName(from.folders[common], to.folders[common], ignoreCase)) {
        ++common;
    }
    std::string result;
    for (std::size_t i = common; i < from.folders.size(); ++i) result += "../";
    for (std::size_t i = common; i < to.folders.size(); ++i) {
        result.append(to.folders[i]);
        result += '/';
    }
    result.append(to.file);
    return ToKString(result);
}

KString KVizPathRelativeToFile(const char* reference, const char* target) {
    KString folder = KVizPathGetFolder(target);
    if (folder.IsEmpty()) {
        folder = KVizGetCurrentFolder();
    } else if (!EndsWithSeparator(View(folder.Buffer()))) {
        // Without the trailing separator KVizPathMakeRelative would take the last folder for a
        // file name.
        folder += "/";
    }
    const KString relativeFolder = KVizPathMakeRelative(reference, folder.Buffer());
    const KString name = KVizPathGetFileName(target, true);
    // When the target lies in the reference's own folder, relativeFolder is "", and the empty base
    // leaves the bare file name.
    return KVizPathMakeAbsolute(relativeFolder.Buffer(), name.Buffer());
}

int KVizPathSplit(KString& path, std::vector<const char*>& names) {
    int separators = 0;
    char* text = path.Buffer();
    for (int i = 0; i < path.GetLen(); ++i) {
        if (detail::IsSeparator(text[i])) {
            text[i] = '\0';
            // The text before the first separator is not listed; it stays readable at the start of
            // the buffer. "C:/a/b" gives the names a and b and the answer 1, and a path without
            // separators answers -1. Neighbouring or trailing separators give empty names.
            names.push_back(text + i + 1);
            ++separators;
        }
    }
    return separators - 1;
}
