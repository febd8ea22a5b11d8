#pragma once
// Folder listings, creation, deletion and the empty test, on UTF-8 paths whose folders may be
// separated by "/" or "\\".
#include <cstddef>
#include <string>
#include <vector>

// A listing of the entries of one folder. A listing of a whole folder begins with "." and "..",
// as every folder listing of the file layer does; the entries are taken when the listing starts.
class KDirectoryIterator {
public:
    KDirectoryIterator() = default;
    KDirectoryIterator(const KDirectoryIterator&) = delete;
    KDirectoryIterator& operator=(const KDirectoryIterator&) = delete;

    // Starts a listing of path: the whole folder, or, when the path's last name holds "*" or
    // "?", the entries of its folder that match that pattern ("*.*" matches every name). True
    // when the listing holds an entry, which becomes the current one.
    bool First(const char* path);
    // Moves to the next entry; false at the end of the listing.
    bool Next();
    // The current entry's name; "" when there is none. Valid until the next call.
    const char* GetName() const;
    void Close();
    // Closes only an open listing.
    void CloseIfOpen();
    bool IsOpen() const { return mOpen; }

private:
    std::vector<std::string> mEntries;
    std::size_t mCurrent = 0;
    bool mOpen = false;
};

// Creates the folder (one level: its parent must exist) and starts a listing of it on iterator,
// left open for the caller. True when the folder exists afterwards.
bool KDirectoryCreate(KDirectoryIterator& iterator, const char* path);
// Deletes every file directly inside the folder, then the folder. Sub-folders are not entered;
// a folder that holds one therefore stays. True when the folder was removed.
bool KDirectoryDelete(KDirectoryIterator& iterator, const char* path);
// True when the folder holds nothing, and also when it cannot be listed.
bool KDirectoryIsEmpty(const char* path);
