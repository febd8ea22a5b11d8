#pragma once
// File positions of the toolkit beyond 32 bits, for the checks of loading and saving.
#include <cstdint>

struct FtkFileRecord;

// Size of the buffer each opened stream gets (none when not positive).
extern int FtkBufferSize;

// Position in the current stream; -1 without one.
std::int64_t FtkTell64();
// Length of the record's file, the stream's position kept; -1 when it cannot be learned.
std::int64_t FtkFileLength(FtkFileRecord* record);
