#pragma once
// Text helpers of the C runtime that the SDK relies on.
#include <cstddef>
#include <cstdint>

// Case-insensitive comparison of ASCII letters: negative, 0 or positive.
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, std::size_t count);

// Writes the value in the given radix (2 to 36) into buffer; answers 0 on success, or an errno
// value (and an empty buffer when it has room for one) when the buffer or radix is unusable.
int _i64toa_s(std::int64_t value, char* buffer, std::size_t size, int radix);
int _ui64toa_s(std::uint64_t value, char* buffer, std::size_t size, int radix);

// atoi with a defined answer for every text: leading blanks, a sign and decimal digits are read,
// 0 when there are none, and a number beyond the int range gives the nearest end of the range
// (where atoi itself has no defined result).
int AtoiSaturated(const char* text);
