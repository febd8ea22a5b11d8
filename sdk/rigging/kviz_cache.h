#pragma once
// KVizCache: names a vertex-cache file and its format. The file names are data: nothing here
// opens, reads, writes, converts or deletes a cache file.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"
#include "core/support/kerror_state.h"

class KVizCache_internal;

class KVizCache : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizCache, 21);

    // Codes of the cache's error status.
    enum EError {
        eUnsupportedArchitecture = 0,
        eInvalidAbsolutePath = 1,
        eInvalidSamplingRate = 2,
        eInvalidCacheFormat = 3,
        eUnsupportedFileVersion = 4,
        eConversionFromPC2Failed = 5,
        eConversionFromMCFailed = 6,
        eFileNotFound = 7,
        eFileNotOpened = 8,
        eFileNotCreated = 9,
        eInvalidOpenFlag = 10,
        eErrorWritingSample = 11,
        eErrorReadingSample = 12,
        eErrorCount = 13
    };

    ~KVizCache() override;

    // ---- KVizObject operations ----
    void Destruct(bool recursive, bool dependents) override;
    // For every clone type: a new cache of the same name whose properties keep their initial
    // values.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;

    // "CacheFileName" and "CacheAbsoluteFileName", each written only when it exists.
    void SetCacheFileName(const char* relativeName, const char* absoluteName);
    // Both outputs emptied, then read from the properties that exist.
    void GetCacheFileName(KString& relativeName, KString& absoluteName) const;
    // "CacheFileType"; no value names are defined.
    void SetCacheFileType(int type);

    // The error status over the cache's 13 texts; null once the object is destroyed.
    KErrorState* GetError() const;

protected:
    KVizCache(KVizSdkManagerBase* manager, const char* name);

private:
    KVizCache_internal* mInternal = nullptr;
};
