/*
 * Gives importing and exporting their default error texts and the plain storing of a file name,
 * with SetError choosing between a caller's text and the table's.
 */
#include "io/kviz_io.h"

namespace {

// EError values index this table, so the order must match; a code added without its text would
// leave a null entry.
const char* const kIOErrors[KVizIO::eErrorCount] = {
    "File is corrupted",
    "File version is not supported yet",
    "File version is not supported anymore",
    "File not opened",
    "File not created",
    "Out of disk space",
    "Uninitialized filename, use method Initialize(char* pFilename) first",
    "Unidentified error",
    "Index out of range",
    "Password error",
    "Stream options not set",
    "Out of memory resources for embedding textures"};

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizIO)

KVizIO::KVizIO(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name), mError(kIOErrors, eErrorCount) {}

bool KVizIO::Initialize(const char* fileName) {
    SetFileName(fileName);
    // A name that could not be stored would read as empty.
    return mFileName.IsOk();
}

KString KVizIO::GetFileName() const {
    return mFileName;
}

void KVizIO::ProgressReport(int /*step*/, const char* /*status*/, const char* /*detail*/,
                            float /*percent*/) {}

void KVizIO::SetError(int code, const char* text) {
    // An empty text counts as none, so a failure reported without words still gets the code's own
    // message.
    if (text && *text) {
        mError.SetLastError(code, text);
    } else {
        mError.SetLastError(code);
    }
}
