#include "io/kviz_own_temporary_file.h"

#include "core/support/kfile_path.h"
#include "file/kfile.h"
#include "file/ktemporary_file_manager.h"

namespace {

bool IsListedAsWritten(KTemporaryFileManager& manager, const KString& path) {
    for (int i = 0; i < manager.GetCount(); ++i) {
        const KTemporaryFileEntry& entry = manager.GetEntry(i);
        if (entry.GetPath() == path) return entry.IsCreated() || entry.GetDeleteFlag();
    }
    return false;
}

// A clean path directly or further below the folder: no "." or ".." names can lead it out.
bool LiesInside(const KString& folder, const KString& path) {
    if (folder.IsEmpty() || path.GetLen() <= folder.GetLen() + 1) return false;
    if (path.Left(folder.GetLen()) != folder || path[folder.GetLen()] != '/') return false;
    return KVizPathClean(path.Buffer()) == path;
}

}  // namespace

bool KVizIsOwnTemporaryFile(const KString& path) {
    KTemporaryFileManager* manager = KTemporaryFileManager::GetInstance();
    // The listing is looked at first: asking for the folder makes one when there is none.
    return !path.IsEmpty() && IsListedAsWritten(*manager, path) &&
           LiesInside(manager->GetFolder(), path);
}

bool KVizRemoveOwnTemporaryFile(const KString& path) {
    return KVizIsOwnTemporaryFile(path) && KVizRemoveFile(path) == 0;
}
