/*
 * Reads the names of a folder into a vector once and then serves them from memory, so later
 * changes to the folder do not show in an open listing. First fills the vector and selects entry
 * 0, Next advances and GetName reads the selected name. Creation, deletion and the empty test are
 * built on the same iterator and count on "." and ".." coming first.
 */
#include "file/kdirectory.h"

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

// Whether name matches pattern, where "*" stands for any run of characters and "?" for one.
bool Matches(const char* pattern, const char* name) {
    // On a mismatch the match falls back to the last "*" and lets it swallow one more character.
    // With "*.txt" and "a.b.txt" the run grows from "" through "a" and "a." to "a.b", after which
    // ".txt" fits.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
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
        // Matches would insist on a dot, so "*.*" would miss a name such as "README".
        if (pattern == "*.*") pattern = "*";
    } else {
        folder = FolderOf(path);
    }

    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error) return false;
    mEntries.clear();
    // The standard directory iterator leaves out "." and "..", so they are added here under the
    // same pattern: "*" takes both, "*.txt" neither.
    for (const char* dots : {".", ".."}) {
        if (Matches(pattern.c_str(), dots)) mEntries.emplace_back(dots);
    }
    for (; listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        std::string entry = listing->path().filename().string();
        if (Matches(pattern.c_str(), entry.c_str())) mEntries.push_back(std::move(entry));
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
    // At the end mCurrent stays on the last entry, so GetName still answers that name after a
    // false.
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
    std::error_code ignored;
    std::filesystem::create_directory(FolderOf(path), ignored);
    return iterator.First(path);
}

bool KDirectoryDelete(KDirectoryIterator& iterator, const char* path) {
    if (!path || !iterator.First(path)) return false;
    const std::string folder = FolderOf(path);
    // First stands on "." and this step moves to "..", so the loop's first Next reaches the first
    // real entry.
    iterator.Next();  // "." and ".." lead the listing
    while (iterator.Next()) {
        // Removes files and links only: a sub-folder stays, and so does the folder.
        KVizRemoveFile((folder + "/" + iterator.GetName()).c_str());
    }
    iterator.Close();
    std::error_code error;
    // Removing a folder that still holds something fails, which gives the false for a remaining
    // sub-folder.
    return std::filesystem::is_directory(folder, error) && std::filesystem::remove(folder, error);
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
