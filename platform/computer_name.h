#pragma once
// The machine's network name.
#include "platform/win32_types.h"

// On entry *size is the buffer's size in bytes; on success it becomes the name's length and the
// answer is TRUE. A buffer too small answers FALSE with *size set to the size needed.
BOOL GetComputerNameA(char* buffer, DWORD* size);
