// Media files embedded in a VIZ file: their bytes written as raw values, and extracted again into
// the media folder beside the file.
//
// A name read from a file is outside input. Extraction writes only the file-name part of it,
// cleaned, into the chosen folder or the process's private temporary folder; it creates files
// exclusively, never through a link, and so never overwrites or deletes a file it did not write.
// A file that already exists under the name is only ever used as it is.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/support/kfile_path.h"
#include "file/ktemporary_file_manager.h"
#include "file/kviz.h"

namespace {

constexpr std::size_t kCopyChunk = 524288;
constexpr std::size_t kMaxNameBytes = 200;

bool SameText(const KString& a, const KString& b) {
    return strcasecmp(a.Buffer(), b.Buffer()) == 0;
}

bool EndsWithSeparator(const KString& text) {
    const std::size_t n = std::strlen(text.Buffer());
    return n > 0 && (text.Buffer()[n - 1] == '/' || text.Buffer()[n - 1] == '\\');
}

bool IsReservedDeviceName(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static const char* const kReserved[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* reserved : kReserved) {
        if (stem == reserved) return true;
    }
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// Closes the descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : mFd(fd) {}
    ~Descriptor() {
        if (mFd >= 0) close(mFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return mFd; }

private:
    int mFd;
};

bool WriteAll(int fd, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = write(fd, bytes, std::min(count, kCopyChunk));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

KString KViz::SanitiseMediaFileName(const char* name) {
    std::string text(name ? name : "");
    const std::size_t cut = text.find_last_of("/\\");
    if (cut != std::string::npos) text.erase(0, cut + 1);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':') c = '_';
    }
    if (text.size() > kMaxNameBytes) {
        // The extension is kept, so the file still opens with the right program.
        const std::size_t dot = text.rfind('.');
        const std::string extension =
            dot != std::string::npos && text.size() - dot <= 16 ? text.substr(dot) : "";
        text = text.substr(0, kMaxNameBytes - extension.size()) + extension;
    }
    if (text.empty() || text == "." || text == "..") text = "media";
    if (IsReservedDeviceName(text)) text = "_" + text;
    return KString(text.c_str());
}

const KViz::EmbeddedName* KViz::FindEmbedded(const KString& name, bool byPath) const {
    for (const EmbeddedName& entry : mEmbedded) {
        if (SameText(byPath ? entry.mPath : entry.mName, name)) return &entry;
    }
    return nullptr;
}

bool KViz::FieldWriteEmbeddedFile(const char* path, const char* alternative) {
    if (!mBinary || WriteBlocked()) return false;
    const char* used = path;
    Descriptor file(path ? open(path, O_RDONLY | O_CLOEXEC) : -1);
    int fd = file.Get();
    Descriptor other(fd < 0 && alternative ? open(alternative, O_RDONLY | O_CLOEXEC) : -1);
    if (fd < 0) {
        fd = other.Get();
        used = alternative;
    }
    if (fd < 0) return false;
    struct stat info;
    // Only a regular file's bytes are embedded: never a device, a pipe or a folder.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (info.st_size < 0 || info.st_size > 0x7fffffff) return false;
    const KString name(path ? path : used);
    if (FindEmbedded(name, false)) return true;
    mEmbedded.push_back({name, KString(used)});
    const std::uint32_t size = static_cast<std::uint32_t>(info.st_size);
    FieldWriteRawHeader(size);
    if (mStatus.GetLastErrorID() >= 0) return false;
    std::vector<unsigned char> chunk(std::min<std::size_t>(size, kCopyChunk));
    std::uint32_t done = 0;
    bool complete = true;
    while (done < size) {
        const std::size_t want = std::min<std::size_t>(size - done, kCopyChunk);
        ssize_t got = read(fd, chunk.data(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The file shrank while it was copied: the value keeps its announced length.
            std::fill(chunk.begin(), chunk.end(), 0);
            got = static_cast<ssize_t>(want);
            complete = false;
        }
        WriteRawBytes(chunk.data(), static_cast<std::uint32_t>(got));
        done += static_cast<std::uint32_t>(got);
    }
    return complete;
}

KString KViz::CreateMediaFolder(bool create, const char* extension) {
    KString folder = KVizPathReplaceExtension(mGivenPath.Buffer(), extension ? extension : "");
    if (!EndsWithSeparator(folder)) folder += "/";
    struct stat info;
    if (stat(folder.Buffer(), &info) == 0 && S_ISDIR(info.st_mode)) return folder;
    if (!create) return KString();
    if (!KVizCreateFolderTree(folder.Buffer())) {
        mStatus.SetLastError(eDirectoryNotCreated,
                             (KString("Unable to create directory ") + folder).Buffer());
    }
    return folder;
}

KString KViz::GetPathInFileFolder(const char* path) const {
    return KVizPathRelativeToFile(mGivenPath.Buffer(), path ? path : "");
}

KString KViz::GetAbsolutePath(const char* path) const {
    return KVizPathMakeAbsolute(mFolder.Buffer(), path ? path : "");
}

KString KViz::MediaTargetFolder(const char* given) {
    if (given && given[0]) {
        KString folder(given);
        if (!EndsWithSeparator(folder)) folder += "/";
        if (!KVizCreateFolderTree(folder.Buffer())) {
            mStatus.SetLastError(eDirectoryNotCreated,
                                 (KString("Unable to create directory ") + folder).Buffer());
        }
        return folder;
    }
    if (!mGivenPath.IsEmpty()) return GetMediaFolder(true);
    // Never the shared temporary folder: one private to the process.
    KString folder = KTemporaryFileManager::GetInstance()->GetFolder();
    if (!folder.IsEmpty() && !EndsWithSeparator(folder)) folder += "/";
    return folder;
}

// Creates folder + name exclusively, or folder + n + "/" + name for the first n whose path no
// earlier extraction took, and writes the current raw value into it. opened tells whether a
// file was created; path receives where.
bool KViz::WriteMediaFile(const KString& folder, const KString& name, KString& path,
                          bool& opened) {
    opened = false;
    path = folder + name;
    KString subFolder;
    for (int n = 1; FindEmbedded(path, true); ++n) {
        subFolder = KString() + n;
        path = folder + subFolder + "/" + name;
    }
    Descriptor base(open(folder.Buffer(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (base.Get() < 0) return false;
    int parent = base.Get();
    const bool numbered = !subFolder.IsEmpty();
    if (numbered && mkdirat(parent, subFolder.Buffer(), 0755) != 0 && errno != EEXIST) {
        return false;
    }
    Descriptor sub(numbered ? openat(parent, subFolder.Buffer(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                            : -1);
    if (numbered) {
        if (sub.Get() < 0) return false;
        parent = sub.Get();
    }
    Descriptor file(openat(parent, name.Buffer(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.Get() < 0) return false;
    opened = true;
    int length = 0;
    const void* bytes = FieldReadRaw(length);
    const bool ok = bytes && length > 0 &&
                    WriteAll(file.Get(), static_cast<const unsigned char*>(bytes),
                             static_cast<std::size_t>(length));
    if (!ok) {
        // Only the file created just now is removed.
        unlinkat(parent, name.Buffer(), 0);
        return false;
    }
    return true;
}

bool KViz::ExtractEmbeddedMedia(KString& fileName, KString& relativeName, const char* targetFolder,
                                bool& written) {
    mMediaExtracted = true;
    written = false;
    const KString given(fileName);
    KString used;
    if (const EmbeddedName* earlier = FindEmbedded(given, false)) {
        used = earlier->mPath;
    } else {
        const KString folder = MediaTargetFolder(targetFolder);
        const KString name = SanitiseMediaFileName(given.Buffer());
        bool opened = false;
        KString path;
        bool done = !folder.IsEmpty() && WriteMediaFile(folder, name, path, opened);
        if (!done && !opened) {
            const KString privateFolder = KTemporaryFileManager::GetInstance()->GetFolder();
            KString temporary;
            if (KVizFileExists(path.Buffer())) {
                used = path;
            } else if (!privateFolder.IsEmpty()) {
                const KString folder2 =
                    EndsWithSeparator(privateFolder) ? privateFolder : privateFolder + "/";
                done = WriteMediaFile(folder2, name, temporary, opened);
                if (done) {
                    path = temporary;
                } else if (!opened && KVizFileExists(temporary.Buffer())) {
                    used = temporary;
                }
            }
        }
        if (done) {
            used = path;
            written = true;
            mEmbedded.push_back({given, path});
        } else if (opened) {
            // An empty value: nothing to use.
            return false;
        }
        if (used.IsEmpty()) {
            // Files named by the file are only ever read, never written or removed.
            if (KVizFileExists(given.Buffer())) {
                used = given;
            } else {
                const KString absolute = KVizPathMakeAbsoluteFromCwd(relativeName.Buffer());
                if (relativeName.IsEmpty() || !KVizFileExists(absolute.Buffer())) return false;
                used = absolute;
            }
        }
    }
    fileName = used;
    relativeName = GetPathInFileFolder(used.Buffer());
    return true;
}
