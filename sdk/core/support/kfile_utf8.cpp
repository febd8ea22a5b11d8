#include "core/support/kfile_utf8.h"

#include "platform/file_open.h"

bool OpenFileUtf8(KFileHandle& handle, const char* path, const char* mode) {
    // File names are bytes here, so the UTF-8 text opens as it is, whatever its length.
    handle.mStream = PlatformOpenFileUtf8(path, mode);
    return handle.mStream != nullptr;
}
