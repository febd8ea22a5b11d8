#pragma once
// The handful of Win32 scalar types that the stand-in headers use in their signatures.
#include <cstdint>

using DWORD = std::uint32_t;
using BOOL = int;
using WORD = std::uint16_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
