#include "core/support/kfile_path.h"

#include <cstdio>
#include <cstring>

#include "platform/file_open.h"

KString KVizPathGetFileName(const char* path, bool keepExtension) {
    if (!path) return KString();
    const char* name = path;
    for (const char* at = path; *at; ++at) {
        if (*at == '/' || *at == '\\') name = at + 1;
    }
    std::size_t length = std::strlen(name);
    if (!keepExtension) {
        const char* dot = std::strrchr(name, '.');
        if (dot) length = static_cast<std::size_t>(dot - name);
    }
    return KString(name, static_cast<int>(length));
}

bool KVizPathIsRelative(const char* path) {
    if (!path) return false;
    if (std::strchr(path, ':')) return false;
    return !(path[0] == '\\' && path[1] == '\\');
}

bool KVizFileExists(const char* path) {
    if (!path || path[0] == '\0') return false;
    std::FILE* file = PlatformOpenFileUtf8(path, "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}
