#pragma once
// The process-wide list of temporary files.
//
// Files written while a scene file is read (its embedded media) are registered here. The manager
// also creates temporary files of its own, in a folder private to the process, and these are the
// only files it ever deletes: registered files stay on disk (keep files is on from construction
// and nothing turns it off). It listens to the object manager's events and clears its list on the
// event that asks for temporary files to be deleted.
#include <memory>
#include <string>
#include <vector>

#include "core/plug/kinterface.h"
#include "core/support/kstring.h"

class KFile;

// One registered file.
class KTemporaryFileEntry {
public:
    // created: the manager created the file; only such a file is deleted.
    KTemporaryFileEntry(const KString& path, bool deleteFile, bool created);
    // With the delete flag set, deletes a file the manager created and then its folder when that
    // is left empty.
    ~KTemporaryFileEntry();
    KTemporaryFileEntry(const KTemporaryFileEntry&) = delete;
    KTemporaryFileEntry& operator=(const KTemporaryFileEntry&) = delete;

    const KString& GetPath() const { return mPath; }
    bool GetDeleteFlag() const { return mDeleteFile; }
    void SetDeleteFlag(bool deleteFile) { mDeleteFile = deleteFile; }
    bool IsCreated() const { return mCreated; }
    void MarkCreated() { mCreated = true; }
    // The object on whose behalf the file was made (null: the process's).
    const void* GetOwner() const { return mOwner; }
    void SetOwner(const void* owner) { mOwner = owner; }

private:
    KString mPath;
    bool mDeleteFile;
    bool mCreated;
    const void* mOwner = nullptr;
};

class KTemporaryFileManager : public ICallback {
public:
    // The object manager's event code that asks for temporary files to be deleted.
    static constexpr int kDeleteEventCode = 15;

    // The one manager of the process, made on first use (not guarded against two threads) and
    // destroyed when the process ends.
    static KTemporaryFileManager* GetInstance();

    KTemporaryFileManager();
    ~KTemporaryFileManager() override;

    // This object for the callback interface (id 2), null for any other id.
    IKObject* GetInterface(int id) override;
    void Destroy() override;

    // Appends an entry unless one with exactly this path (letter case included) exists.
    void Register(const KString& path, bool deleteFile);
    // Destroys every entry, oldest first; while keep files is on, a registered file is not
    // deleted, while a file the manager created is.
    void Clear();

    // Registers a file made in the process's private folder for owner (the SDK manager of the
    // read that extracted it): the manager created it, so it is deleted, with the folders it
    // leaves empty, when the owner releases its files or at the latest when the process ends.
    void RegisterOwned(const KString& path, const void* owner);
    // Deletes the files registered for the owner and the folders of the private folder they
    // leave empty.
    void ReleaseOwned(const void* owner);
    // The owner's files stay on disk after it is gone (a host that took them over names them):
    // they become plain registered files.
    void KeepOwned(const void* owner);

    // Creates a new file named with the file-name part of name in the process's private folder,
    // exclusively (an existing file of that name is never opened), opens it on file for reading
    // and writing and registers it for deletion. Answers its path; "" when it could not be
    // created.
    KString CreateFile(const char* name, KFile& file);
    // The process's private temporary folder, made on first use (and again when it was removed);
    // "" when it cannot be made.
    KString GetFolder();

    bool GetKeepFiles() const { return mKeepFiles; }
    int GetCount() const { return static_cast<int>(mEntries.size()); }
    const KTemporaryFileEntry& GetEntry(int index) const { return *mEntries[index]; }

private:
    static void OnEvent(void* object, IKObject* sender, KEvent* event,
                        KEventCallbackRecord* record);
    KTemporaryFileEntry* Find(const KString& path) const;
    // Removes the empty folders from the path's folder up to, not including, the private folder.
    void RemoveEmptyFolders(const KString& path) const;

    bool mKeepFiles = true;
    std::vector<std::unique_ptr<KTemporaryFileEntry>> mEntries;
    std::string mFolder;
};
