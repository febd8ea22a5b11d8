#pragma once
// The user's temporary folder, always ending with a path separator.
#include <string>

#include "platform/win32_types.h"

// Copies the folder into buffer (size bytes with the NUL) and answers its length; when the buffer
// is too small, nothing is copied and the answer is the size needed, NUL included.
DWORD GetTempPathA(DWORD size, char* buffer);

// Creates a new folder inside the temporary folder, named prefix followed by random characters,
// that only this user may enter, and answers its path (without a final separator); "" when no
// folder could be made. Every call makes a folder of its own.
std::string PlatformMakePrivateFolder(const char* prefix);
