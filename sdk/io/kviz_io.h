#pragma once
// KVizIO: the common base of the importer and the exporter. It keeps the file name, an error
// status over one table of texts that both share, and the info text the last reader or writer
// gathered.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"
#include "core/support/kerror_state.h"
#include "core/support/kstring.h"

class KVizIO : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizIO, 0);

    enum EError {
        eFileCorrupted = 0,
        eFileVersionNotSupportedYet = 1,
        eFileVersionNotSupportedAnymore = 2,
        eFileNotOpened = 3,
        eFileNotCreated = 4,
        eOutOfDiskSpace = 5,
        eUninitializedFilename = 6,
        eUnidentifiedError = 7,
        eIndexOutOfRange = 8,
        ePasswordError = 9,
        eStreamOptionsNotSet = 10,
        eEmbeddedOutOfMemory = 11,
        eErrorCount = 12
    };

    // Stores the file name; false only when it cannot be stored.
    virtual bool Initialize(const char* fileName);
    virtual KString GetFileName() const;
    // Readers and writers report their progress here while they work; nothing is shown.
    virtual void ProgressReport(int step, const char* status, const char* detail, float percent);
    void ProgressReport(const char* status, const char* detail, float percent) {
        ProgressReport(0, status, detail, percent);
    }

    const char* GetLastErrorString() const { return mError.GetLastErrorString(); }
    // -1 when there is no error.
    int GetLastErrorID() const { return mError.GetLastErrorID(); }
    // The warnings the last reader or writer gathered, one line each.
    void GetInfoString(KString& info) const { info = mKeptInfo; }

protected:
    KVizIO(KVizSdkManagerBase* manager, const char* name);

    // The code with the text given, or the code's own text when that is empty or null.
    void SetError(int code, const char* text = nullptr);
    // The text the last reader or writer gathered.
    KString& GetKeptInfo() { return mKeptInfo; }
    void SetFileName(const char* fileName) { mFileName = fileName ? fileName : ""; }
    const KString& FileName() const { return mFileName; }

private:
    KErrorState mError;
    KString mFileName;
    KString mKeptInfo;
};
