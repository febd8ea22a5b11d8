#pragma once
// The media files a read writes: embedded media extracted into a folder of the reader's own below
// the process's private temporary folder, and the images that travelled as TIFF written back in
// their own right.
//
// Names from the file are outside input: only their file-name part, made safe, is ever written,
// and only inside that folder. A file the scene file merely names is read, never rewritten or
// deleted: converting and deleting apply to files this reader wrote. What a read writes stays
// with the scene it read; when the read fails, every file it wrote goes again.
#include <map>
#include <string>
#include <vector>

#include "core/support/kstring.h"

class IVizObject;
class KVizImageBuffer;
class KVizSdkManagerBase;

class KVizReaderMedia {
public:
    explicit KVizReaderMedia(KVizSdkManagerBase* manager);
    // A read still open counts as failed.
    ~KVizReaderMedia();
    KVizReaderMedia(const KVizReaderMedia&) = delete;
    KVizReaderMedia& operator=(const KVizReaderMedia&) = delete;

    void BeginRead();
    // Keeps what a successful read wrote; removes what a failed one wrote. Folders left empty go.
    void EndRead(bool succeeded);

    // With the file's current field being "Content": writes its bytes into the media folder (or
    // reuses the file an earlier extraction wrote for the same name) and sets both names to that
    // file. False, names unchanged, when there is nothing to use.
    bool Extract(IVizObject& file, KString& fileName, KString& relativeName);
    // The embedded bytes of a media file that travelled as TIFF, written back in their own right:
    // read from fileName (a file this reader extracted), written under the same name with the
    // extension ".tif" by the manager's image converters or, without any, as a plain TIFF; the
    // extracted file then goes. originalName names the image the bytes were made from. True when
    // fileName changed. Whatever fails leaves the extracted file and its name as they were, with
    // the reason in warning.
    bool ConvertFromTiff(KString& fileName, const KString& originalName, KString& warning);

    // The folder of this reader; "" until something was extracted.
    const KString& GetFolder() const { return mFolder; }
    bool IsWrittenByThisReader(const KString& path) const;

private:
    bool MakeFolder();
    void Written(const KString& path);
    // Removes a file this read wrote and takes it off the list.
    void Forget(const KString& path);
    bool WriteImage(KString& path, KVizImageBuffer& image);

    KVizSdkManagerBase* mManager;
    KString mFolder;
    bool mReading = false;
    // Files written by the read in progress, and by every read of this reader that succeeded.
    std::vector<KString> mThisRead;
    std::vector<KString> mKept;
    // Extracted file -> the file its TIFF bytes became; a clip that shares the media gets the
    // same answer.
    std::map<std::string, KString> mConverted;
};
