#pragma once
// KVizWriter: the base of every format writer. The exporter gets a writer from the I/O plug-in
// registry and drives it only through these operations, and maps the writer's error code onto its
// own right after a failing call. A writer closes its open file when it is deleted.

#include "core/support/kerror_state.h"
#include "core/support/kstring.h"

class IVizObject;
class KVizNode;
class KVizScene;
class KVizSdkManagerBase;
class KVizStreamOptions;

class KVizWriter {
public:
    enum EError {
        eFileCorrupted = 0,
        eFileNotOpened = 1,
        eFileNotCreated = 2,
        eOutOfDiskSpace = 3,
        eStreamOptionsNotSet = 4,
        eUnidentifiedError = 5,
        // A media file that was to be embedded could not be converted; the write goes on.
        eEmbeddingFailed = 6,
        eErrorCount = 7
    };

    explicit KVizWriter(KVizSdkManagerBase* manager);
    virtual ~KVizWriter();
    KVizWriter(const KVizWriter&) = delete;
    KVizWriter& operator=(const KVizWriter&) = delete;

    // Creates the output file (UTF-8 name).
    virtual bool FileCreate(const char* fileName) = 0;
    virtual bool FileClose() = 0;
    virtual bool IsFileOpen() = 0;
    // New options of the writer's format, made through the manager.
    virtual KVizStreamOptions* GetWriteOptions() = 0;
    // Writes the scene to the created file under the options.
    virtual bool Write(KVizScene* scene, KVizStreamOptions* options) = 0;
    // Prepares the scene for the format before writing, and undoes that afterwards.
    virtual bool PreprocessScene(KVizScene& scene) = 0;
    virtual bool PostprocessScene(KVizScene& scene) = 0;
    // The node where the scene's tree stops being a single chain from the root's only child: the
    // first node along it whose own chain flag is set; null when a node on the way (the root
    // included) has other than exactly one child.
    virtual KVizNode* FindSingleChainNode(KVizScene& scene);
    // Appends "\n    " and the name to the report for every node of the subtree, depth first,
    // whose name holds a blank, a tab or a line feed; true when there is none.
    virtual bool CheckSpaceInNodeName(KVizNode* node, KString& report);

    // The one text of each failure cause every writer gives, naming the file: the file could
    // not be created (a missing folder, no permission; no writer creates folders), or its bytes
    // could not all be written (a full disk, a size limit).
    static KString NotCreatedText(const char* path);
    static KString NotWrittenText(const char* path);

    // -1 when there is no error.
    int GetLastErrorCode() const { return mError.GetLastErrorID(); }
    const char* GetLastErrorString() const { return mError.GetLastErrorString(); }
    void GetInfoString(KString& out) const { out = mInfoString; }

protected:
    KVizSdkManagerBase* GetSdkManager() const { return mManager; }
    KErrorState& GetError() { return mError; }
    KString& GetInfoText() { return mInfoString; }
    // The settings a writer's scene preparation reads: the file version to produce (one of the
    // entry's version names; empty: the newest), the frame rate of the pivot conversion, and the
    // application whose naming rules the renaming follows.
    const KString& GetTargetVersionName() const { return mTargetVersionName; }
    double GetResamplingFrameRate() const { return mResamplingFrameRate; }
    int GetTargetApplicationCode() const { return mTargetApplicationCode; }

private:
    KVizSdkManagerBase* mManager;
    KErrorState mError;
    KString mInfoString;
    KString mTargetVersionName;
    double mResamplingFrameRate = 0.0;
    int mTargetApplicationCode = 0;
};

// KVizFieldFileWriter: the writers that can also write a body into a VIZ field file that their
// caller has open (the VIZ 5 writer, for the scenes nested in character poses).
class KVizFieldFileWriter : public KVizWriter {
public:
    using KVizWriter::KVizWriter;
    using KVizWriter::Write;

    // Writes the scene's blocks into the open file's current block; the caller ends the file.
    virtual bool Write(KVizScene* scene, KVizStreamOptions* options, IVizObject* file) = 0;
};
