#pragma once
// KVizReader: the base of every format reader. The importer gets a reader from the I/O plug-in
// registry and drives it only through these operations; it reads the reader's error code and
// message right after a failing call and turns them into its own. A reader closes its open file
// when it is deleted.
//
// KVizFieldFileReader: the readers that can also read a body out of a VIZ field file that their
// caller already has open (the VIZ readers).
//
// KVizReaderHolder: the importer's record of the registry entry it reads with and the reader it
// holds.

#include <functional>
#include <memory>

#include "core/support/kerror_state.h"
#include "core/support/kstring.h"

class IVizObject;
class KVizNode;
class KVizScene;
class KVizSdkManagerBase;
class KVizStreamOptions;

class KVizReader {
public:
    enum EError {
        eFileCorrupted = 0,
        eFileVersionNotSupportedYet = 1,
        eFileVersionNotSupportedAnymore = 2,
        eFileNotOpened = 3,
        eFileNotCreated = 4,
        eWrongPassword = 5,
        eStreamOptionsNotSet = 6,
        eUnidentifiedError = 7,
        eErrorCount = 8
    };

    explicit KVizReader(KVizSdkManagerBase* manager);
    virtual ~KVizReader();
    KVizReader(const KVizReader&) = delete;
    KVizReader& operator=(const KVizReader&) = delete;

    // The version of the opened file; 0, 0, 0 here.
    virtual void GetVersion(int& major, int& minor, int& revision);
    // Opens the file (UTF-8 name).
    virtual bool FileOpen(const char* fileName) = 0;
    virtual bool FileClose() = 0;
    virtual bool IsFileOpen() = 0;
    // New options of the reader's format, made through the manager; with parseFile, filled from
    // the open file too.
    virtual KVizStreamOptions* GetReadOptions(bool parseFile) = 0;
    // Fills the scene from the open file under the options: a file of a format that replaces the
    // scene's content (ReplacesScene) is read into a scene of its own, which gives the caller's
    // scene its content once the read has succeeded; a read of another format that fails takes
    // away what it added and puts back what it changed. Either way a read that fails, for
    // whatever reason (a memory shortage too, with "Not enough memory to read the file"), leaves
    // the caller's scene as it was.
    bool Read(KVizScene* scene, KVizStreamOptions* options);
    // Read, with a step of the caller's that completes the read's scene (before a VIZ read hands
    // its content over): when the step fails for memory, the read fails as a whole.
    using Completion = std::function<void(KVizScene&)>;
    bool ReadCompleting(KVizScene* scene, KVizStreamOptions* options, const Completion& complete);
    // Whether a read gives the scene the file's content in place of its own; false here.
    virtual bool ReplacesScene() const { return false; }
    // Appends "\n    " and the name to the report for each node name met more than once below
    // the root (each name once, in the order of its first repeat); true when there is none.
    virtual bool CheckDuplicateNodeNames(KVizNode* root, KString& report);

    // -1 when there is no error.
    int GetLastErrorCode() const { return mError.GetLastErrorID(); }
    // The table text of the code, or the text given with it.
    const char* GetLastErrorString() const { return mError.GetLastErrorString(); }
    // Copies the free text the reader gathered while it worked.
    void GetInfoString(KString& out) const { out = mInfoString; }

protected:
    // The format's own read into the scene, which Read guards.
    virtual bool ReadScene(KVizScene* scene, KVizStreamOptions* options) = 0;

    KVizSdkManagerBase* GetSdkManager() const { return mManager; }
    KErrorState& GetError() { return mError; }
    KString& GetInfoText() { return mInfoString; }

private:
    bool ReadReplacing(KVizScene& scene, KVizStreamOptions* options, const Completion& complete);
    bool ReadAdding(KVizScene& scene, KVizStreamOptions* options, const Completion& complete);

    KVizSdkManagerBase* mManager;
    KErrorState mError;
    KString mInfoString;
};

class KVizFieldFileReader : public KVizReader {
public:
    using KVizReader::GetReadOptions;
    using KVizReader::KVizReader;
    using KVizReader::Read;

    // The read options of the body at the file's current block; with parseFile, filled from it.
    // Null when the body cannot be parsed.
    virtual KVizStreamOptions* GetReadOptions(IVizObject* file, bool parseFile) = 0;
    // Reads the body at the file's current block into the scene.
    virtual bool Read(KVizScene* scene, KVizStreamOptions* options, IVizObject* file) = 0;
};

class KVizReaderHolder {
public:
    explicit KVizReaderHolder(int formatIndex) : mFormatIndex(formatIndex) {}

    int GetFormatIndex() const { return mFormatIndex; }
    // Another entry: the reader of the former one is dropped.
    void SetFormatIndex(int formatIndex) {
        mReader.reset();
        mFormatIndex = formatIndex;
    }
    KVizReader* GetReader() const { return mReader.get(); }
    void SetReader(std::unique_ptr<KVizReader> reader) { mReader = std::move(reader); }
    // Deletes the reader, if any; the holder then holds none.
    void ReleaseReader() { mReader.reset(); }

private:
    int mFormatIndex;
    std::unique_ptr<KVizReader> mReader;
};
