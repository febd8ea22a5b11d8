#pragma once
// The VIZ entry's reader when no file name was known as it was built: the file it opens chooses
// the reader of its version (the VIZ 5 reader below major version 6, the VIZ 6 reader from 6 on),
// and every later call goes to that one. Its errors and info text are that reader's.

#include <memory>

#include "io/kviz_reader.h"

class KVizImporter;
class KVizReaderViz6;

class KVizReaderVizByVersion : public KVizFieldFileReader {
public:
    using KVizFieldFileReader::GetReadOptions;
    using KVizFieldFileReader::Read;

    KVizReaderVizByVersion(KVizSdkManagerBase* manager, KVizImporter* importer);
    ~KVizReaderVizByVersion() override;

    void GetVersion(int& major, int& minor, int& revision) override;
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    KVizStreamOptions* GetReadOptions(bool parseFile) override;
    bool ReadScene(KVizScene* scene, KVizStreamOptions* options) override;
    // A VIZ file is the whole scene.
    bool ReplacesScene() const override { return true; }
    KVizStreamOptions* GetReadOptions(IVizObject* file, bool parseFile) override;
    bool Read(KVizScene* scene, KVizStreamOptions* options, IVizObject* file) override;
    bool CheckDuplicateNodeNames(KVizNode* root, KString& report) override;

private:
    // The chosen reader's error and info text become this one's.
    void TakeState();

    KVizImporter* mImporter;
    // The VIZ 6 reader until a file of an older version is opened.
    std::unique_ptr<KVizReaderViz6> mChosen;
};
