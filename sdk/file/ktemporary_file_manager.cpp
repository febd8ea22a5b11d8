/*
 * Keeps a list of temporary files and lets the destruction of an entry carry out the deletion of
 * its file. CreateFile makes files in a private folder that is created when needed, while Register
 * and RegisterOwned add paths made elsewhere. An owner pointer groups entries, so that
 * ReleaseOwned can drop them together or KeepOwned can spare their files. Clear empties the list,
 * both on the object manager's event and in the destructor.
 */
#include "file/ktemporary_file_manager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/plug/kobject_manager.h"
#include "core/support/kfile_path.h"
#include "file/kdirectory.h"
#include "file/kfile.h"
#include "platform/temp_folder.h"

namespace {

// The error_code overload does not throw for a path that cannot be examined; such a path counts as
// no folder.
bool IsFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

KTemporaryFileEntry::KTemporaryFileEntry(const KString& path, bool deleteFile, bool created)
    : mPath(path), mDeleteFile(deleteFile), mCreated(created) {}

KTemporaryFileEntry::~KTemporaryFileEntry() {
    // Both flags are needed: a path added through Register with deleteFile set stays on disk
    // unless the entry is also marked as created later.
    if (!mDeleteFile || !mCreated) return;
    KVizRemoveFile(mPath);
    // The later of the two separators ends the folder part: "/tmp/a/b.txt" gives "/tmp/a/".
    // Without a separator no folder is touched.
    const int separator = std::max(mPath.ReverseFind('/'), mPath.ReverseFind('\\'));
    if (separator < 0) return;
    const KString folder = mPath.Left(separator + 1);
    if (KDirectoryIsEmpty(folder.Buffer())) {
        KDirectoryIterator iterator;
        KDirectoryDelete(iterator, folder.Buffer());
    }
}

KTemporaryFileManager* KTemporaryFileManager::GetInstance() {
    static KTemporaryFileManager instance;
    return &instance;
}

KTemporaryFileManager::KTemporaryFileManager() {
    KVizObjectManager::AddEventCallback(this, &KTemporaryFileManager::OnEvent);
}

KTemporaryFileManager::~KTemporaryFileManager() {
    // Unregistered before anything is taken down, so that no event reaches a manager that is being
    // destroyed.
    KVizObjectManager::RemoveEventCallback(this, &KTemporaryFileManager::OnEvent);
    Clear();
    if (IsFolder(mFolder) && KDirectoryIsEmpty(mFolder.c_str())) {
        std::error_code ignored;
        std::filesystem::remove(mFolder, ignored);
    }
}

IKObject* KTemporaryFileManager::GetInterface(int id) {
    return id == kInterfaceICallback ? this : nullptr;
}

void KTemporaryFileManager::Destroy() {
    delete this;
}

void KTemporaryFileManager::OnEvent(void* object, IKObject*, KEvent* event, KEventCallbackRecord*) {
    // The type has to be tested before the cast below, which is valid only for the object
    // manager's own events.
    if (!object || !event || event->mType != KVizObjectManager::kEventType) return;
    if (static_cast<KVizObjectManager::Event*>(event)->mCode != kDeleteEventCode) return;
    static_cast<KTemporaryFileManager*>(object)->Clear();
}

// Compares the path text as it stands, so two spellings of one file count as two entries.
KTemporaryFileEntry* KTemporaryFileManager::Find(const KString& path) const {
    for (const auto& entry : mEntries) {
        if (entry->GetPath().Compare(path.Buffer()) == 0) return entry.get();
    }
    return nullptr;
}

void KTemporaryFileManager::Register(const KString& path, bool deleteFile) {
    if (Find(path)) return;
    mEntries.push_back(std::make_unique<KTemporaryFileEntry>(path, deleteFile, false));
}

void KTemporaryFileManager::RegisterOwned(const KString& path, const void* owner) {
    KTemporaryFileEntry* entry = Find(path);
    if (!entry) {
        mEntries.push_back(std::make_unique<KTemporaryFileEntry>(path, true, true));
        entry = mEntries.back().get();
    }
    // An entry that was already listed is changed too: its file will now be deleted, and the new
    // owner replaces a former one.
    entry->SetDeleteFlag(true);
    entry->MarkCreated();
    entry->SetOwner(owner);
}

void KTemporaryFileManager::ReleaseOwned(const void* owner) {
    if (!owner) return;
    std::vector<std::unique_ptr<KTemporaryFileEntry>> released;
    for (auto& entry : mEntries) {
        // Moving leaves a null pointer in the list, which the erase below collects. The entries
        // are thus out of the list before the first file is deleted.
        if (entry->GetOwner() == owner) released.push_back(std::move(entry));
    }
    mEntries.erase(std::remove(mEntries.begin(), mEntries.end(), nullptr), mEntries.end());
    for (auto& entry : released) {
        // Copied because the reset destroys the entry, and the path with it.
        const KString path = entry->GetPath();
        entry.reset();
        RemoveEmptyFolders(path);
    }
}

void KTemporaryFileManager::KeepOwned(const void* owner) {
    if (!owner) return;
    for (auto& entry : mEntries) {
        if (entry->GetOwner() != owner) continue;
        // Rebuilt as a file the manager did not create: such a file is never deleted.
        entry->SetDeleteFlag(false);
        // The assignment destroys the old entry, whose destructor would delete the file had the
        // flag not been cleared first.
        entry = std::make_unique<KTemporaryFileEntry>(entry->GetPath(), false, false);
    }
}

void KTemporaryFileManager::RemoveEmptyFolders(const KString& path) const {
    if (!IsFolder(mFolder)) return;
    // Both paths are normalised before they are compared, so ".." in a path cannot make an outside
    // folder look like an inner one. The "/" added in the loop's test keeps out siblings: with
    // /tmp/t as own folder, /tmp/t2/a does not match.
    const std::filesystem::path own = std::filesystem::path(mFolder).lexically_normal();
    std::error_code error;
    for (std::filesystem::path folder = std::filesystem::path(path.Buffer()).parent_path().lexically_normal();
         folder != own && folder.has_relative_path() && folder.string().rfind(own.string() + "/", 0) == 0;
         folder = folder.parent_path()) {
        // remove() takes a folder only when it is empty.
        if (!std::filesystem::remove(folder, error)) return;
    }
}

void KTemporaryFileManager::Clear() {
    // Entries are taken out first: deleting files must not meet a list that is changing.
    std::vector<std::unique_ptr<KTemporaryFileEntry>> entries;
    entries.swap(mEntries);
    for (auto& entry : entries) {
        if (mKeepFiles && !entry->IsCreated()) entry->SetDeleteFlag(false);
        // Owner and path are read while the entry still exists; the reset then deletes the file,
        // before its folders are looked at.
        const bool owned = entry->GetOwner() != nullptr;
        const KString path = entry->GetPath();
        entry.reset();
        if (owned) RemoveEmptyFolders(path);
    }
}

KString KTemporaryFileManager::GetFolder() {
    // Checked at each call, as the folder may have gone since the last one; a new one is then
    // made.
    if (!IsFolder(mFolder)) mFolder = PlatformMakePrivateFolder("trevane-");
    return KString(mFolder.c_str());
}

KString KTemporaryFileManager::CreateFile(const char* name, KFile& file) {
    const KString fileName = KVizPathGetFileName(name, true);
    // Joined to the folder, "." and ".." would name the folder itself and its parent, not a file
    // in it.
    if (fileName.IsEmpty() || fileName == "." || fileName == "..") return KString();
    const KString folder = GetFolder();
    if (folder.IsEmpty()) return KString();
    const KString path = folder + "/" + fileName;
    // "x": created here or not at all, so a name planted by someone else is never opened.
    if (!file.Open(path.Buffer(), "w+bx")) return KString();
    // The path may still be listed although its file was gone until now. Its entry is reused, so
    // the list does not hold the path twice, and the flags make sure the new file is deleted.
    if (KTemporaryFileEntry* existing = Find(path)) {
        existing->SetDeleteFlag(true);
        existing->MarkCreated();
    } else {
        mEntries.push_back(std::make_unique<KTemporaryFileEntry>(path, true, true));
    }
    return path;
}
