#include "formats/viz/kviz_reader_viz6_media.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/object/kviz_sdk_manager_base.h"
#include "core/support/kfile_path.h"
#include "file/iviz_object.h"
#include "file/ktemporary_file_manager.h"
#include "io/kviz_image_buffer.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_own_temporary_file.h"
#include "io/kviz_tiff.h"

namespace {

constexpr int kMaxNameTries = 10000;

bool Exists(const KString& path) {
    std::error_code error;
    return !path.IsEmpty() && std::filesystem::exists(
                                  std::filesystem::symlink_status(path.Buffer(), error));
}

bool IsFolder(const KString& path) {
    std::error_code error;
    return !path.IsEmpty() && std::filesystem::is_directory(
                                  std::filesystem::symlink_status(path.Buffer(), error));
}

// The path lies below the folder (a clean path, so no ".." leads it back out).
bool IsBelow(const KString& folder, const KString& path) {
    const int length = static_cast<int>(folder.GetLen());
    return !folder.IsEmpty() && static_cast<int>(path.GetLen()) > length + 1 &&
           path.Left(length) == folder && path[length] == '/' &&
           KVizPathClean(path.Buffer()) == path;
}

// Where the file name begins, after the last separator.
int NameStart(const KString& path) {
    return std::max(path.ReverseFind('/'), path.ReverseFind('\\')) + 1;
}

// The name the TIFF bytes are written back under: the same name when it already ends in tif or
// tiff, else the file name's extension replaced by ".tif" (a name without one is kept).
KString TiffName(const KString& path) {
    const KString extension = KVizPathGetExtension(path.Buffer()).Upper();
    if (extension == "TIF" || extension == "TIFF") return path;
    const int dot = path.ReverseFind('.');
    return dot >= NameStart(path) ? path.Left(dot) + ".tif" : path;
}

// The first of stem-1.tif, stem-2.tif ... that names nothing yet; "" when all are taken.
KString NumberedTiffName(const KString& path) {
    const int dot = path.ReverseFind('.');
    const KString stem = dot >= NameStart(path) ? path.Left(dot) : path;
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const KString candidate = stem + "-" + n + ".tif";
        if (!Exists(candidate)) return candidate;
    }
    return KString();
}

}  // namespace

KVizReaderMedia::KVizReaderMedia(KVizSdkManagerBase* manager) : mManager(manager) {}

KVizReaderMedia::~KVizReaderMedia() {
    if (mReading) EndRead(false);
}

void KVizReaderMedia::BeginRead() {
    if (mReading) EndRead(false);
    mReading = true;
    mThisRead.clear();
}

void KVizReaderMedia::EndRead(bool succeeded) {
    if (!mReading) return;
    mReading = false;
    if (succeeded) {
        mKept.insert(mKept.end(), mThisRead.begin(), mThisRead.end());
    } else {
        for (const KString& path : mThisRead) {
            KVizRemoveOwnTemporaryFile(path);
            // The numbered sub-folders the extraction made for names met twice.
            std::error_code error;
            for (KString folder = KVizPathGetParent(path.Buffer());
                 IsBelow(mFolder, folder) && std::filesystem::remove(folder.Buffer(), error);
                 folder = KVizPathGetParent(folder.Buffer())) {
            }
        }
        for (auto it = mConverted.begin(); it != mConverted.end();) {
            const bool lost = std::find(mThisRead.begin(), mThisRead.end(), it->second) !=
                              mThisRead.end();
            it = lost ? mConverted.erase(it) : std::next(it);
        }
    }
    mThisRead.clear();
    std::error_code error;
    // remove() takes a folder only when it is empty.
    if (IsFolder(mFolder) && std::filesystem::remove(mFolder.Buffer(), error)) mFolder = KString();
}

bool KVizReaderMedia::MakeFolder() {
    if (IsFolder(mFolder)) return true;
    mFolder = KString();
    const KString base = KTemporaryFileManager::GetInstance()->GetFolder();
    if (base.IsEmpty()) return false;
    // Reads never run at the same time, so a plain counter is enough to start from.
    static int next = 1;
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        const KString folder = base + "/media-" + next++;
        std::error_code error;
        // Made here or not at all: a folder that exists already is someone else's.
        if (std::filesystem::create_directory(folder.Buffer(), error)) {
            mFolder = folder;
            return true;
        }
    }
    return false;
}

void KVizReaderMedia::Written(const KString& path) {
    // Below the process's own folder: the extraction falls back there when the reader's folder
    // takes no file. A name a host converter chose elsewhere is the host's.
    const KString own = KTemporaryFileManager::GetInstance()->GetFolder();
    if (!IsBelow(own, path) || IsWrittenByThisReader(path)) return;
    // The extracted copy lives as long as the manager whose scene names it.
    KTemporaryFileManager::GetInstance()->RegisterOwned(path, mManager);
    mThisRead.push_back(path);
}

void KVizReaderMedia::Forget(const KString& path) {
    KVizRemoveOwnTemporaryFile(path);
    mThisRead.erase(std::remove(mThisRead.begin(), mThisRead.end(), path), mThisRead.end());
}

bool KVizReaderMedia::IsWrittenByThisReader(const KString& path) const {
    return std::find(mThisRead.begin(), mThisRead.end(), path) != mThisRead.end() ||
           std::find(mKept.begin(), mKept.end(), path) != mKept.end();
}

bool KVizReaderMedia::Extract(IVizObject& file, KString& fileName, KString& relativeName) {
    // Without a folder of its own the reader extracts nothing: never beside the scene file.
    if (!MakeFolder()) return false;
    KString name = fileName;
    KString relative = relativeName;
    bool written = false;
    if (!file.ExtractEmbeddedMedia(name, relative, mFolder.Buffer(), written)) return false;
    // A file an earlier, failed read of the same file extracted is gone with that read; one
    // written back as TIFF lives on under its new name.
    if (!written && !Exists(name) && mConverted.count(name.Buffer()) == 0) return false;
    if (written) Written(name);
    fileName = name;
    relativeName = relative;
    return true;
}

bool KVizReaderMedia::WriteImage(KString& path, KVizImageBuffer& image) {
    const int count = mManager ? mManager->GetObjectCount(KVizImageConverter::ClassId) : 0;
    for (int c = 0; c < count; ++c) {
        auto* converter = dynamic_cast<KVizImageConverter*>(
            mManager->GetObject(KVizImageConverter::ClassId, c));
        KString name = path;
        if (converter && converter->Convert(KVizImageConverter::eSave, name, &image)) {
            path = name;
            return true;
        }
    }
    return count == 0 && KVizWriteTiffFile(path, false, &image);
}

bool KVizReaderMedia::ConvertFromTiff(KString& fileName, const KString& originalName,
                                      KString& warning) {
    const auto done = mConverted.find(fileName.Buffer());
    if (done != mConverted.end()) {
        const bool changed = !(done->second == fileName);
        fileName = done->second;
        return changed;
    }
    // Only a file this reader extracted is converted: a file the scene file names is left alone.
    if (!IsWrittenByThisReader(fileName)) return false;
    KVizImageBuffer image;
    image.SetFileName(originalName);
    image.SetUseOriginalPath(false);
    if (!KVizReadTiffFile(fileName, &image, false)) {
        warning = KString("an embedded image that should be a TIFF could not be read; it is kept as "
                          "extracted: ") +
                  fileName;
        return false;
    }
    // The image is written beside the extracted file before that goes, so a failed write loses
    // nothing; a name already taken by other media is never written over.
    const KString target = TiffName(fileName);
    const bool inPlace = target == fileName;
    KString path = inPlace || Exists(target) ? NumberedTiffName(target) : target;
    const KString made = path;
    // Listed before it is written, so that a half-written file can go again.
    Written(made);
    if (path.IsEmpty() || !WriteImage(path, image)) {
        warning = KString("an embedded image could not be written back; it is kept as a TIFF: ") +
                  fileName;
        Forget(made);
        return false;
    }
    Written(path);
    if (inPlace && path == made) {
        std::error_code error;
        std::filesystem::rename(path.Buffer(), fileName.Buffer(), error);
        if (!error) path = fileName;
    }
    if (!(path == fileName)) KVizRemoveOwnTemporaryFile(fileName);
    mConverted[fileName.Buffer()] = path;
    const bool changed = !(path == fileName);
    fileName = path;
    return changed;
}
