#pragma once
// The user's temporary folder, always ending with a path separator.
#include "platform/win32_types.h"

// Copies the folder into buffer (size bytes with the NUL) and answers its length; when the buffer
// is too small, nothing is copied and the answer is the size needed, NUL included.
DWORD GetTempPathA(DWORD size, char* buffer);
