#include "io/kviz_texture_reference_internal.h"

#include <strings.h>
#include <string_view>

#include "core/support/kfile_path.h"

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// True when path (absolute, normalised) is folder (absolute, normalised) or lies below it. A
// drive path compares without regard to letter case, as its system does.
bool Within(const KString& folder, const KString& path) {
    const int length = folder.GetLen();
    if (length == 0 || path.GetLen() < length) return false;
    const bool drive = length >= 2 && folder[1] == ':';
    const bool same = drive ? strncasecmp(folder.Buffer(), path.Buffer(), length) == 0
                            : std::string_view(path.Buffer(), length) == folder.Buffer();
    if (!same) return false;
    return path.GetLen() == length || IsSeparator(folder[length - 1]) || IsSeparator(path[length]);
}

}  // namespace

KVizTextureReference KVizResolveTextureReference(const char* fileFolder, const char* reference) {
    KVizTextureReference result;
    const char* given = reference ? reference : "";
    const KString folder = KVizPathMakeAbsoluteFromCwd(fileFolder && *fileFolder ? fileFolder : ".");
    // A share path names another machine's folder: outside whatever the file's folder is.
    const bool share = IsSeparator(given[0]) && IsSeparator(given[1]);
    result.mPath = KVizPathIsRelative(given) ? KVizPathMakeAbsolute(folder.Buffer(), given)
                                             : KVizPathClean(given);
    if (result.mPath.IsEmpty()) result.mPath = given;
    result.mOutside = share || folder.IsEmpty() || !Within(folder, result.mPath);
    return result;
}

KString KVizTextureOutsideWarning(const char* reference) {
    return KString("Texture file \"") + (reference ? reference : "") +
           "\" lies outside the folder of the file: it is used from there";
}
