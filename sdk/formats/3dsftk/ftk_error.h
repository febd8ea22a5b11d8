#pragma once
// Errors and memory of the 3DS file toolkit.
//
// The toolkit is a library of plain functions without a context object. A function that fails
// pushes a code onto the process-wide pending-error list, which raises the error flag, and returns
// its failure value at once; its callers test the flag right after the call (FtkErrorPending) and
// return in turn. The 3DS reader and writer clear the state with FtkClearErrors when they start,
// so that one failed file does not fail every later one.
#include <cstddef>
#include <cstdint>

enum FtkErrorCode : int {
    NO_FTK_ERRORS = 0,
    ERR_NO_MEM = 1,
    ERR_INVALID_ARG = 2,
    ERR_INVALID_DATA = 3,
    ERR_INVALID_CHUNK = 4,
    ERR_INVALID_DATABASE = 5,
    ERR_WRONG_DATABASE = 6,
    ERR_UNFOUND_CHUNK = 7,
    ERR_WRONG_OBJECT = 8,
    ERR_NO_SUCH_FILE = 9,
    ERR_INIT_FAILED = 10,
    ERR_OPENING_FILE = 11,
    ERR_CLOSING_FILE = 12,
    ERR_READING_FILE = 13,
    ERR_CREATING_DATABASE = 14,
    ERR_READING_DATABASE = 15,
    ERR_WRITING_DATABASE = 16,
    ERR_WRITING_FILE = 17,
    ERR_STRING_TOO_LONG = 18,
    ERR_TOO_MANY_FILES = 19,
    N_ERRORS = 22,
};

// One pending error: its code (0 marks an unused entry and the end of the list) and the constant
// text of that code.
struct FtkErrorRecord {
    std::int32_t code;
    const char* text;
};

// Entries that hold pending errors; behind them stand the end mark and the overflow entry, which
// keeps the first error that did not fit and then N_ERRORS.
constexpr int kFtkErrorListEntries = 19;
constexpr int kFtkErrorOverflowEntry = kFtkErrorListEntries + 1;

// The fixed text of a code; "Unknown error code was encountered" for a code without one.
const char* FtkErrorText(int code);
// Records an error and raises the flag; code 0 is ignored.
void FtkPushError(int code);
// Empties the pending-error list and lowers the flag.
void FtkClearErrors();
// Whether the last toolkit call failed: the flag is up and errors are not ignored.
bool FtkErrorPending();
// Whether a pending error is ERR_NO_MEM: a caller that reads on past an optional record's failure
// must still fail for memory.
bool FtkOutOfMemoryPending();

// The toolkit's allocations, through the SDK's allocation hooks; the source module and line are
// the caller's and are not used. Null on failure: turning that into ERR_NO_MEM is the caller's.
void* FtkMalloc(const char* source, int line, std::size_t size);
void* FtkCalloc(const char* source, int line, std::size_t count, std::size_t size);
void* FtkRealloc(const char* source, int line, void* block, std::size_t size);
// Ignores null.
void FtkFree(void* block);

// The length of a text of at most limit + 1 characters; 0 with ERR_STRING_TOO_LONG for a longer
// one, 0 with ERR_INVALID_ARG for null.
int FtkStrLenLimited(const char* text, int limit);
// A copy of the text in a toolkit block, or null when no block can be had (nothing pushed).
char* FtkStrDup(const char* text);
