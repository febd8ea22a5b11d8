#pragma once
// The toolkit's process-wide error state. The library and its tests read and write it directly;
// it is not part of the installed interface, where FtkErrorPending, FtkPushError and
// FtkClearErrors stand for it, so that no program outside the library can change it.
#include "formats/3dsftk/ftk_error.h"

// The pending errors, ended by an entry whose code is 0.
extern FtkErrorRecord FtkErrorList[kFtkErrorListEntries + 2];
// 1 once an error has been pushed, until FtkClearErrors.
extern unsigned char FtkErrorFlag;
// Kept for callers' tests; nothing sets it, and every toolkit function stops at its first error.
extern unsigned char FtkIgnoreErrors;
