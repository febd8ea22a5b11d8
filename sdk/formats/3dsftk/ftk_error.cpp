/*
 * Keeps the toolkit's process-wide list of pending errors and passes its allocations on to the
 * SDK's memory functions. An error stays pending through later successful calls until the list is
 * cleared, so a stale one makes the next caller that tests the flag give up. The allocation
 * functions push nothing themselves, while the length check pushes its own errors. None of the
 * shared state is locked here.
 */
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_error_internal.h"

#include <cstring>

#include "core/support/kmemory.h"

FtkErrorRecord FtkErrorList[kFtkErrorListEntries + 2] = {};
unsigned char FtkErrorFlag = 0;
unsigned char FtkIgnoreErrors = 0;

bool FtkErrorPending() {
    return FtkErrorFlag != 0 && FtkIgnoreErrors == 0;
}

// Scans the whole array rather than stopping at the end mark, so the overflow entry behind that
// mark is searched too.
bool FtkOutOfMemoryPending() {
    if (!FtkErrorPending()) return false;
    for (const FtkErrorRecord& entry : FtkErrorList) {
        if (entry.code == ERR_NO_MEM) return true;
    }
    return false;
}

namespace {

// Indexed by error code: the text at position n belongs to code n, from 0 to 19. A new code needs
// its text at the matching position, or the later texts shift.
constexpr const char* kErrorTexts[] = {
    "NO_FTK_ERRORS: No errors are pending",
    "ERR_NO_MEM: Not enough memory to complete operation",
    "ERR_INVALID_ARG: The argument passed to the function is invalid.  Usually caused by a NULL "
    "pointer or an out of range numeric argument.",
    "ERR_INVALID_DATA: The structure passed as an argument to the function has invalid or out of "
    "range data in its fields.",
    "ERR_INVALID_CHUNK: An invalid chunk structure was encountered while reading the database. "
    "Usually caused by a corrupt database or file",
    "ERR_INVALID_DATABASE: The database passed as an argument has not be created yet.",
    "ERR_WRONG_DATABASE: The database passed as an argument is the wrong kind of database for "
    "this function.",
    "ERR_UNFOUND_CHUNK: The database is missing important file chunks needed to fill out the "
    "requested structure.  Usually caused by a corrupt database or file",
    "ERR_WRONG_OBJECT: The name passed to the functions exists, but is not the type of object "
    "asked for.  For example, asking for a mesh object with the GetCameraByName3ds function.",
    "ERR_NO_SUCH_FILE: The filename passed as an argument for reading does not exist",
    "ERR_INIT_FAILED: Failed to initialize structure passed as an argument",
    "ERR_OPENING_FILE: Could not open requested file",
    "ERR_CLOSING_FILE: Could not close requested file",
    "ERR_READING_FILE: Error occured while reading file",
    "ERR_CREATING_DATABASE: Error occured while creating database",
    "ERR_READING_DATABASE: Error occured while reading database",
    "ERR_WRITING_DATABASE: Error occured while writing database",
    "ERR_WRITING_FILE: Error occured while writing file",
    "ERR_STRING_TOO_LONG: String encountered in file, structure, or as an argument was longer "
    "than expected.  Possibly caused by an uninitialed pointer, corrupt file or database",
    "ERR_TOO_MANY_FILES: The toolkit has reached its maximum open file limit of 252 files.",
};
constexpr const char* kOverflowText = "N_ERRORS: More errors were reported then could be recorded.";
constexpr const char* kUnknownText = "Unknown error code was encountered";

}  // namespace

const char* FtkErrorText(int code) {
    if (code >= 0 && code < static_cast<int>(sizeof kErrorTexts / sizeof kErrorTexts[0])) {
        return kErrorTexts[code];
    }
    return code == N_ERRORS ? kOverflowText : kUnknownText;
}

// Takes the first entry with code 0, so errors stay in the order they were pushed. The first 19
// fill entries 0 to 18, and entry 19 remains the end mark.
void FtkPushError(int code) {
    if (code == NO_FTK_ERRORS) return;
    FtkErrorFlag = 1;
    for (int i = 0; i < kFtkErrorListEntries; ++i) {
        if (FtkErrorList[i].code != 0) continue;
        FtkErrorList[i] = {code, FtkErrorText(code)};
        FtkErrorList[i + 1].code = 0;
        return;
    }
    FtkErrorRecord& overflow = FtkErrorList[kFtkErrorOverflowEntry];
    // The 20th error is kept under its own code in entry 20; from the 21st on, that entry holds
    // N_ERRORS.
    const int kept = overflow.code == 0 ? code : static_cast<int>(N_ERRORS);
    overflow = {kept, FtkErrorText(kept)};
}

void FtkClearErrors() {
    for (FtkErrorRecord& entry : FtkErrorList) entry = {0, nullptr};
    FtkErrorFlag = 0;
}

void* FtkMalloc(const char*, int, std::size_t size) {
    return KMemoryMalloc(size);
}

void* FtkCalloc(const char*, int, std::size_t count, std::size_t size) {
    return KMemoryCalloc(count, size);
}

void* FtkRealloc(const char*, int, void* block, std::size_t size) {
    return KMemoryRealloc(block, size);
}

void FtkFree(void* block) {
    KMemoryFree(block);
}

// Accepts one character more than the limit: with a limit of 30, a text of 31 characters gives 31,
// and one of 32 gives 0 with an error. A result of 0 may also mean an empty text, so callers must
// test the error flag to tell them apart.
int FtkStrLenLimited(const char* text, int limit) {
    if (!text) {
        FtkPushError(ERR_INVALID_ARG);
        return 0;
    }
    // Looks no further than one character past what is allowed.
    const std::size_t allowed = limit < 0 ? 0 : static_cast<std::size_t>(limit) + 1;
    // Reading at most allowed + 1 characters is enough to see that a text is too long, and bounds
    // the scan when the terminator is far away.
    const std::size_t length = strnlen(text, allowed + 1);
    if (length > allowed) {
        FtkPushError(ERR_STRING_TOO_LONG);
        return 0;
    }
    return static_cast<int>(length);
}

// The text must not be null, since its length is taken unchecked. The caller owns the copy and
// releases it with FtkFree.
char* FtkStrDup(const char* text) {
    const std::size_t bytes = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(FtkMalloc("strdup", __LINE__, bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}
