#pragma once
// Opening a file by a UTF-8 name for the plain file class of the file layer.
#include <cstdio>

// The C runtime stream of a plain file and whether its last open succeeded. The file object owns
// the record; OpenFileUtf8 fills in the stream and the caller sets the flag from its result.
struct KFileHandle {
    std::FILE* mStream = nullptr;
    bool mIsOpen = false;
};

// Opens path (UTF-8) with the C runtime mode text (UTF-8, e.g. "rb") and stores the stream in the
// record, null when the file could not be opened. Answers whether a stream was obtained. The
// record's previous stream is not closed: callers close a stream before opening it again.
bool OpenFileUtf8(KFileHandle& handle, const char* path, const char* mode);
