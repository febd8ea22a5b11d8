#include "file/kdirectory.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/support/kfile_path.h"
#include "file/kfile.h"

namespace {

bool HasPattern(const char* name) {
    return std::strpbrk(name, "*?") != nullptr;
}

// The folder a path names, normalised ("." for the current folder).
std::string FolderOf(const char* path) {
    const KString clean = KVizPathClean(path);
    return clean.IsEmpty() ? std::string(".") : std::string(clean.Buffer());
}

bool Matches(const std::string& pattern, const std::string& name) {
    return pattern == "*" || fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

}  // namespace

bool KDirectoryIterator::First(const char* path) {
    CloseIfOpen();
    if (!path) return false;
    std::string folder;
    std::string pattern = "*";
    const KString name = KVizPathGetFileName(path, true);
    if (HasPattern(name.Buffer())) {
        folder = FolderOf(KVizPathGetFolder(path).Buffer());
        pattern = name.Buffer();
        if (pattern == "*.*") pattern = "*";
    } else {
        folder = FolderOf(path);
    }

    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error) return false;
    mEntries.clear();
    for (const char* dots : {".", ".."}) {
        if (Matches(pattern, dots)) mEntries.emplace_back(dots);
    }
    for (; listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        std::string entry = listing->path().filename().string();
        if (Matches(pattern, entry)) mEntries.push_back(std::move(entry));
    }
    if (error || mEntries.empty()) {
        mEntries.clear();
        return false;
    }
    mCurrent = 0;
    mOpen = true;
    return true;
}

bool KDirectoryIterator::Next() {
    if (!mOpen || mCurrent + 1 >= mEntries.size()) return false;
    ++mCurrent;
    return true;
}

const char* KDirectoryIterator::GetName() const {
    return mOpen && mCurrent < mEntries.size() ? mEntries[mCurrent].c_str() : "";
}

void KDirectoryIterator::Close() {
    mEntries.clear();
    mCurrent = 0;
    mOpen = false;
}

void KDirectoryIterator::CloseIfOpen() {
    if (mOpen) Close();
}

bool KDirectoryCreate(KDirectoryIterator& iterator, const char* path) {
    if (!path) return false;
    mkdir(FolderOf(path).c_str(), 0777);
    return iterator.First(path);
}

bool KDirectoryDelete(KDirectoryIterator& iterator, const char* path) {
    if (!path || !iterator.First(path)) return false;
    const std::string folder = FolderOf(path);
    iterator.Next();  // "." and ".." lead the listing
    while (iterator.Next()) {
        // Removes files and links only: a sub-folder stays, and so does the folder.
        KVizRemoveFile((folder + "/" + iterator.GetName()).c_str());
    }
    iterator.Close();
    return rmdir(folder.c_str()) == 0;
}

bool KDirectoryIsEmpty(const char* path) {
    KDirectoryIterator iterator;
    if (!iterator.First(path)) return true;
    while (iterator.Next()) {
        const std::string name = iterator.GetName();
        if (name != "." && name != "..") return false;
    }
    return true;
}
