/*
 * Makes new files for the texture conversion in two ways. ImageTempFile tries random names through
 * the temporary file manager and removes its file on destruction. CreateExclusiveFile tries
 * numbered names in a given folder, and its file outlasts the call.
 */
#include "plugin/images/image_temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "file/kfile.h"
#include "file/ktemporary_file_manager.h"
#include "io/kviz_own_temporary_file.h"

namespace {

constexpr int kTries = 100;

std::string RandomText() {
    static std::mt19937_64 generator{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text(8, '0');
    // The terminating zero is left out of the range, so the index runs from 0 to 35.
    for (char& c : text) c = kLetters[generator() % (sizeof kLetters - 1)];
    return text;
}

// O_EXCL and O_NOFOLLOW: a name someone else made, or a link they planted, is never opened.
bool CreateNew(const std::string& path) {
    // Only the name is claimed here, readable and writable by the owner alone; the content is
    // written later through the path.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

ImageTempFile::ImageTempFile(const char* prefix, const char* extension) {
    KTemporaryFileManager* manager = KTemporaryFileManager::GetInstance();
    for (int tries = 0; tries < kTries && mPath.IsEmpty(); ++tries) {
        const std::string name = std::string(prefix) + RandomText() + extension;
        KFile file;
        mPath = manager->CreateFile(name.c_str(), file);
        file.Close();
    }
}

ImageTempFile::~ImageTempFile() { Remove(); }

void ImageTempFile::Remove() {
    if (!mPath.IsEmpty()) KVizRemoveOwnTemporaryFile(mPath);
    // With the path cleared, a second call or the destructor does nothing.
    mPath = KString();
}

KString CreateExclusiveFile(const KString& folder, const KString& name) {
    const std::string text(name.Buffer());
    const std::size_t dot = text.find_last_of('.');
    // "wood.ppm" gives "wood-1.ppm", while a name whose only dot comes first, such as ".ppm",
    // counts as all stem and gives ".ppm-1".
    const std::string stem = dot == std::string::npos || dot == 0 ? text : text.substr(0, dot);
    const std::string extension = stem.size() == text.size() ? std::string() : text.substr(stem.size());
    for (int n = 0; n <= kTries; ++n) {
        const std::string candidate =
            std::string(folder.Buffer()) + "/" + (n == 0 ? text : stem + "-" + std::to_string(n) + extension);
        if (CreateNew(candidate)) {
            KTemporaryFileManager::GetInstance()->Register(KString(candidate.c_str()), true);
            return KString(candidate.c_str());
        }
        // Only a taken name is worth another number; a missing folder, for example, would fail for
        // each one.
        if (errno != EEXIST) break;
    }
    return KString();
}
