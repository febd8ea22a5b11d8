/*
 * Passes calls on a VIZ file to one inner reader, mChosen, which FileOpen picks by the file's
 * major version. Before that it is a VIZ 6 reader, so the pointer is set from construction on.
 * After a call that can change the inner reader's error or info text, TakeState copies both out,
 * so callers need to ask only this object.
 */
#include "formats/viz/kviz_reader_viz_by_version.h"

#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6.h"

KVizReaderVizByVersion::KVizReaderVizByVersion(KVizSdkManagerBase* manager, KVizImporter* importer)
    : KVizFieldFileReader(manager), mImporter(importer),
      mChosen(std::make_unique<KVizReaderViz6>(manager, importer)) {}

// Defined here because the header only forward-declares KVizReaderViz6, and unique_ptr needs the
// complete type to delete it.
KVizReaderVizByVersion::~KVizReaderVizByVersion() = default;

void KVizReaderVizByVersion::TakeState() {
    GetError().SetLastError(mChosen->GetLastErrorCode(), mChosen->GetLastErrorString());
    mChosen->GetInfoString(GetInfoText());
}

void KVizReaderVizByVersion::GetVersion(int& major, int& minor, int& revision) {
    mChosen->GetVersion(major, minor, revision);
}

bool KVizReaderVizByVersion::FileOpen(const char* fileName) {
    if (mChosen->IsFileOpen()) mChosen->FileClose();
    // The VIZ 5 reader opens files of every version; it stays for an older one.
    auto older = std::make_unique<KVizReaderViz>(GetSdkManager(), mImporter);
    if (older->FileOpen(fileName)) {
        int major = 0, minor = 0, revision = 0;
        older->GetVersion(major, minor, revision);
        // Major version 5 ends the search here; 6 or 7 goes on to the VIZ 6 reader below.
        if (major < 6) {
            mChosen = std::move(older);
            TakeState();
            return true;
        }
        // Lets go of the file before a second reader opens the same one.
        older->FileClose();
    }
    // Also reached when the first attempt could not open the file, so the error a caller then sees
    // is the VIZ 6 reader's.
    auto newer = std::make_unique<KVizReaderViz6>(GetSdkManager(), mImporter);
    const bool opened = newer->FileOpen(fileName);
    // Replaced even when opening failed, since TakeState reads the error from mChosen.
    mChosen = std::move(newer);
    TakeState();
    return opened;
}

bool KVizReaderVizByVersion::FileClose() {
    const bool closed = mChosen->FileClose();
    TakeState();
    return closed;
}

bool KVizReaderVizByVersion::IsFileOpen() {
    return mChosen->IsFileOpen();
}

KVizStreamOptions* KVizReaderVizByVersion::GetReadOptions(bool parseFile) {
    KVizStreamOptions* options = mChosen->GetReadOptions(parseFile);
    TakeState();
    return options;
}

bool KVizReaderVizByVersion::ReadScene(KVizScene* scene, KVizStreamOptions* options) {
    const bool read = mChosen->ReadScene(scene, options);
    TakeState();
    return read;
}

KVizStreamOptions* KVizReaderVizByVersion::GetReadOptions(IVizObject* file, bool parseFile) {
    KVizStreamOptions* options = mChosen->GetReadOptions(file, parseFile);
    TakeState();
    return options;
}

bool KVizReaderVizByVersion::Read(KVizScene* scene, KVizStreamOptions* options, IVizObject* file) {
    const bool read = mChosen->Read(scene, options, file);
    TakeState();
    return read;
}

bool KVizReaderVizByVersion::CheckDuplicateNodeNames(KVizNode* root, KString& report) {
    return mChosen->CheckDuplicateNodeNames(root, report);
}
