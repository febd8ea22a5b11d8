#pragma once
// KVizImporter: reads one file into a scene. Given a file name, it has the I/O plug-in registry
// build the reader of its entry, opens the file and checks its version; it then reads the file's
// takes and scene information through the reader's options, and finally has the reader fill a
// scene. The reader stays, with its file open, until the importer is initialized again, reset or
// destroyed.
//
// States: no file -> file open, version known (Initialize) -> options read, takes listed
// (GetImportOptions, GetTakeCount, GetTakeInfo) -> imported (Import). Initialize starts over
// from any state.
//
// Bodies of VIZ 5 files nested in a field file that a VIZ reader has open are read through a
// reader the VIZ format supplies (KVizImporterSetNestedViz5ReaderFactory); until it does, the
// nested calls fail as a failed read does.

#include <memory>
#include <vector>

#include "io/kviz_io.h"
#include "io/kviz_reader.h"
#include "scene/kviz_weak_object.h"

class IVizObject;
class KVizScene;
class KVizSceneInfo;
class KVizStreamOptions;
class KVizStreamOptionsVizReader;
class KVizTakeRecord;

class KVizImporter : public KVizIO {
    TREVANE_VIZ_CLASS_DECLARE(KVizImporter, 0);

    ~KVizImporter() override;

    // Reset, keep the name, then OpenFileAndReadHeader. Until SetFileFormat chooses an entry, the
    // reader is the entry's of the name's extension, or the native VIZ one for any other name.
    // A failure names the file: "Unable to open file <name>" when it cannot be opened (a folder
    // neither), "File is corrupted: <name>" when it is not of its format, "Unknown file format:
    // <name>" for a file of no format read here, else the reader's words, ": " and the name. A
    // read that fails on a damaged file says "File is corrupted: <name>" too.
    bool Initialize(const char* fileName) override;
    // The registry's reader entry every later Initialize reads with, whatever the file's name;
    // whatever was open is dropped. False, nothing changed, for an index that names no reader
    // entry.
    bool SetFileFormat(int readerIndex);
    // The reader's read options, filled from the file unless quiet; the caller destroys them.
    // Null when no file can be opened or the reader has no options (error 7 unless quiet).
    KVizStreamOptions* GetImportOptions(bool quiet);
    // Reads the file into the scene under the options (null: the file's own, or the reader's
    // defaults for other formats).
    bool Import(KVizScene* scene, KVizStreamOptions* options = nullptr);
    // The file's takes, read once from the file's options; 0 and null for formats other than VIZ
    // and outside 0..count-1. The importer keeps the records; the caller may change them (their
    // select flag) before Import.
    int GetTakeCount();
    KVizTakeRecord* GetTakeInfo(int index);
    // The read options, and the read, of a VIZ 5 body at the current block of an open field file.
    KVizStreamOptions* GetViz5ReadOptionsFromFile(IVizObject* file);
    bool ImportViz5FromFile(KVizScene* scene, KVizStreamOptions* options, IVizObject* file);

    // Whether the importer's entry is the native VIZ one.
    bool IsVizFormat() const;
    // Builds the reader and opens the file, then checks a VIZ file's version.
    bool OpenFileAndReadHeader();
    // Drops the reader, the takes and the scene information; the version goes back to 0.
    void Reset();
    // Drops the reader; the options will be read again.
    void DestroyReader();
    // Copies the options' takes and scene information into the importer, and back.
    void TakeInfosFromStreamOptions(KVizStreamOptionsVizReader* options);
    void TakeInfosToStreamOptions(KVizStreamOptionsVizReader* options);

protected:
    KVizImporter(KVizSdkManagerBase* manager, const char* name);

private:
    // Reads the file's options once, which lists its takes; false for other formats or when the
    // options cannot be read.
    bool ReadTakeInfos();
    // A copy of the kept scene information into the scene's, which is made when it has none.
    void GiveSceneInfo(KVizScene* scene);
    // Copies the reader's info text into the importer's, when there is memory for it.
    void KeepReaderInfo(KVizReader& reader);
    void DestroySceneInfo();
    std::unique_ptr<KVizFieldFileReader> MakeNestedViz5Reader();
    // The open step's error for a file of that cause (an importer code), naming the file.
    void RefuseFile(int code, const char* detail);
    // The error when the entry built no reader for the file.
    void RefuseUnreadFile();
    // The error of a failed read of the file's options or of the file.
    void RefuseRead(KVizReader& reader);

    // The reader of the current file and the entry it comes from.
    KVizReaderHolder mReader;
    std::vector<std::unique_ptr<KVizTakeRecord>> mTakes;
    // Made by the manager; the importer destroys it when it replaces or drops it.
    KVizWeakObject<KVizSceneInfo> mSceneInfo;
    int mFileVersion[3] = {0, 0, 0};
    bool mOptionsRead = false;
    // SetFileFormat chose the entry: the file's name no longer picks it.
    bool mFormatChosen = false;
};

// Builds the reader of nested VIZ 5 bodies for one call of the importer; null when none can be
// built.
using KVizNestedViz5ReaderFactory =
    std::unique_ptr<KVizFieldFileReader> (*)(KVizSdkManagerBase* manager, KVizImporter* importer);
// Installs the factory (null removes it) and answers the previous one.
KVizNestedViz5ReaderFactory KVizImporterSetNestedViz5ReaderFactory(
    KVizNestedViz5ReaderFactory factory);
