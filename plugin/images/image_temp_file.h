#pragma once
// A temporary file of the texture conversion: a new name in the process's private temporary
// folder, created exclusively (a name that exists is never opened; another is tried), and removed
// when the object goes unless it was let go.
#include "core/support/kstring.h"

class ImageTempFile {
public:
    // prefix + random characters + extension (with its dot); an empty path when no file could be
    // made.
    ImageTempFile(const char* prefix, const char* extension);
    ~ImageTempFile();
    ImageTempFile(const ImageTempFile&) = delete;
    ImageTempFile& operator=(const ImageTempFile&) = delete;

    const KString& Path() const { return mPath; }
    bool IsValid() const { return !mPath.IsEmpty(); }
    // Removes the file now (when it is still there).
    void Remove();

private:
    KString mPath;
};

// Creates a new file at folder/name exclusively, or else at folder/stem-1.ext, folder/stem-2.ext
// ..., and lists it as a temporary file of this process; answers its path, "" when none could be
// made.
KString CreateExclusiveFile(const KString& folder, const KString& name);
