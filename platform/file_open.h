#pragma once
// Opening a file by a UTF-8 name. File names are bytes on this platform, so the UTF-8 text is the
// name itself and needs no conversion.
#include <cstdio>

inline std::FILE* PlatformOpenFileUtf8(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    return std::fopen(path, mode);
}
