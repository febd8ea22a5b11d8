#include "io/kviz_importer.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "file/kviz.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"

namespace {

std::atomic<KVizNestedViz5ReaderFactory> gNestedViz5ReaderFactory{nullptr};

// A VIZ file newer than this cannot be read.
constexpr int kNewestVizMajorVersion = 6;

int NativeReaderIndex() {
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    return registry ? registry->GetNativeReaderIndex() : -1;
}

// The importer's code for a reader that could not open its file.
int OpenError(int readerCode) {
    return readerCode >= KVizIO::eFileCorrupted && readerCode <= KVizIO::eFileNotOpened
               ? readerCode
               : KVizIO::eUnidentifiedError;
}

// Whether the path names something other than a folder that can be opened for reading.
bool IsReadableFile(const KString& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path.Buffer(), error)) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.Buffer(), "rb"),
                                                          &std::fclose);
    return file != nullptr;
}

// The entry of the name's extension; the native one for a name whose extension no entry has.
int ReaderIndexForName(const KString& fileName) {
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    if (!registry) return -1;
    int index = -1;
    return registry->DetectReaderForFileName(fileName.Buffer(), index) && index >= 0
               ? index
               : registry->GetNativeReaderIndex();
}

}  // namespace

KVizNestedViz5ReaderFactory KVizImporterSetNestedViz5ReaderFactory(
    KVizNestedViz5ReaderFactory factory) {
    return gNestedViz5ReaderFactory.exchange(factory);
}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizImporter)

KVizImporter::KVizImporter(KVizSdkManagerBase* manager, const char* name)
    : KVizIO(manager, name), mReader(NativeReaderIndex()) {
    Reset();
}

KVizImporter::~KVizImporter() {
    Reset();
}

bool KVizImporter::Initialize(const char* fileName) {
    Reset();
    SetFileName(fileName);
    if (!mFormatChosen) mReader.SetFormatIndex(ReaderIndexForName(FileName()));
    return OpenFileAndReadHeader();
}

bool KVizImporter::SetFileFormat(int readerIndex) {
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    if (!registry || readerIndex < 0 || readerIndex >= registry->GetReaderCount()) return false;
    Reset();
    mReader.SetFormatIndex(readerIndex);
    mFormatChosen = true;
    return true;
}

bool KVizImporter::IsVizFormat() const {
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    return registry && registry->IsNativeReader(mReader.GetFormatIndex());
}

bool KVizImporter::OpenFileAndReadHeader() {
    if (FileName().IsEmpty()) {
        SetError(eUninitializedFilename);
        return false;
    }
    DestroyReader();
    // The readers of the other formats may open their file only when they read it: a file that
    // cannot be read is told now. A VIZ name may stand for its data folder: the container says.
    std::error_code error;
    if (std::filesystem::is_directory(FileName().Buffer(), error) ||
        (!IsVizFormat() && !IsReadableFile(FileName()))) {
        RefuseFile(eFileNotOpened, nullptr);
        return false;
    }
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    if (GetSdkManager() && registry) {
        // A reader's making may open the file to choose between versions: a shortage there fails
        // the opening for memory.
        try {
            mReader.SetReader(registry->CreateReader(GetSdkManager(), this, mReader.GetFormatIndex()));
        } catch (const std::bad_alloc&) {
            SetError(eUnidentifiedError, kVizReadOutOfMemory);
            return false;
        }
    }
    KVizReader* reader = mReader.GetReader();
    if (!reader) {
        RefuseUnreadFile();
        return false;
    }
    if (!reader->FileOpen(FileName().Buffer())) {
        RefuseFile(OpenError(reader->GetLastErrorCode()), reader->GetLastErrorString());
        DestroyReader();
        return false;
    }
    reader->GetVersion(mFileVersion[0], mFileVersion[1], mFileVersion[2]);
    if (!IsVizFormat() || mFileVersion[0] <= kNewestVizMajorVersion) return true;
    KString text("VIZ File version ");
    text += KString(mFileVersion[0]);
    text += " is not supported in this product";
    SetError(eFileVersionNotSupportedYet, text.Buffer());
    DestroyReader();
    return false;
}

void KVizImporter::RefuseUnreadFile() {
    if (!IsVizFormat()) {
        RefuseFile(eFileNotOpened, nullptr);
        return;
    }
    // Neither VIZ reader took the file: the container tells why (missing, damaged, too new).
    KViz probe;
    if (probe.OpenFile(FileName().Buffer(), false, false, nullptr)) {
        probe.CloseFile();
        RefuseFile(eFileCorrupted, nullptr);
        return;
    }
    const int code = OpenError(probe.GetLastErrorCode());
    // The container looks for a name without the VIZ extension with that extension added: a
    // file there by its own name is of a kind no reader knows.
    // The file opened: its content is what no reader takes, the code of a file that does not
    // parse as the format its name says ("File not opened" would send the user looking for it).
    if (code == eFileNotOpened && IsReadableFile(FileName())) {
        SetError(eFileCorrupted, (KString("Unknown file format: ") + FileName()).Buffer());
        return;
    }
    RefuseFile(code, probe.GetLastErrorString());
}

void KVizImporter::RefuseRead(KVizReader& reader) {
    // A cause the reader names gets the code it has when the file is opened, so that a damaged
    // file reads as code 0 whether the damage shows at the header or further on; any other
    // failure keeps code 7. The text tells the cause and the file.
    switch (reader.GetLastErrorCode()) {
        case KVizReader::eFileCorrupted:
            SetError(eFileCorrupted, (KString("File is corrupted: ") + FileName()).Buffer());
            return;
        case KVizReader::eFileNotOpened:
            SetError(eFileNotOpened, (KString("Unable to open file ") + FileName()).Buffer());
            return;
        default:
            SetError(eUnidentifiedError, reader.GetLastErrorString());
    }
}

void KVizImporter::RefuseFile(int code, const char* detail) {
    const KString name = FileName();
    switch (code) {
        case eFileNotOpened:
            SetError(code, (KString("Unable to open file ") + name).Buffer());
            return;
        case eFileCorrupted:
            SetError(code, (KString("File is corrupted: ") + name).Buffer());
            return;
        default: {
            // The reader's own words tell which version or what else; the file is named after.
            SetError(code, detail);
            SetError(code, (KString(GetLastErrorString()) + ": " + name).Buffer());
        }
    }
}

KVizStreamOptions* KVizImporter::GetImportOptions(bool quiet) {
    if (!mReader.GetReader() && !OpenFileAndReadHeader()) return nullptr;
    KVizStreamOptions* options = mReader.GetReader()->GetReadOptions(!quiet);
    if (!options) {
        if (!quiet) RefuseRead(*mReader.GetReader());
        return nullptr;
    }
    // Options that were not filled from the file have no takes: they must not empty the list.
    auto* vizOptions = dynamic_cast<KVizStreamOptionsVizReader*>(options);
    if (vizOptions && !quiet) {
        TakeInfosFromStreamOptions(vizOptions);
        mOptionsRead = true;
    }
    return options;
}

int KVizImporter::GetTakeCount() {
    return ReadTakeInfos() ? static_cast<int>(mTakes.size()) : 0;
}

KVizTakeRecord* KVizImporter::GetTakeInfo(int index) {
    if (!ReadTakeInfos() || index < 0 || index >= static_cast<int>(mTakes.size())) return nullptr;
    return mTakes[static_cast<std::size_t>(index)].get();
}

bool KVizImporter::ReadTakeInfos() {
    if (!IsVizFormat()) return false;
    if (mOptionsRead) return true;
    KVizStreamOptions* options = GetImportOptions(false);
    if (!options) return false;
    options->Destroy();
    mOptionsRead = true;
    return true;
}

bool KVizImporter::Import(KVizScene* scene, KVizStreamOptions* options) {
    if (!mReader.GetReader() && !OpenFileAndReadHeader()) return false;
    const bool takesKnown = IsVizFormat() && mOptionsRead;
    // Options made here for this read alone.
    KVizStreamOptions* ownOptions = nullptr;
    if (options) {
        auto* vizOptions = dynamic_cast<KVizStreamOptionsVizReader*>(options);
        if (takesKnown && vizOptions) TakeInfosToStreamOptions(vizOptions);
    } else if (takesKnown) {
        // They stay with the manager, as options handed to a reader may be kept by it.
        auto* vizOptions = KVizStreamOptionsVizReader::Create(GetSdkManager(), "");
        if (vizOptions) TakeInfosToStreamOptions(vizOptions);
        options = vizOptions;
    } else {
        ownOptions = GetImportOptions(false);
        if (!ownOptions) return false;
        mOptionsRead = true;
        options = ownOptions;
    }
    KVizReader* reader = mReader.GetReader();
    // Memory that cannot be had fails this read, not the process. The reader leaves the caller's
    // scene as it was when its read fails.
    bool result = false;
    try {
        // The file's scene information is part of the read: given to the read's scene before a
        // VIZ read hands it over, so that a shortage there fails the read as a whole.
        result = reader->ReadCompleting(scene, options, [this](KVizScene& read) { GiveSceneInfo(&read); });
    } catch (const std::bad_alloc&) {
        KeepReaderInfo(*reader);
        SetError(eUnidentifiedError, "Not enough memory to read the file");
        if (ownOptions) ownOptions->Destroy();
        return false;
    }
    KeepReaderInfo(*reader);
    if (!result) {
        if (reader->GetLastErrorCode() == KVizReader::eWrongPassword) {
            SetError(ePasswordError,
                     "File is password protected and the provided password is wrong.");
        } else {
            RefuseRead(*reader);
        }
    }
    if (ownOptions) ownOptions->Destroy();
    return result;
}

void KVizImporter::KeepReaderInfo(KVizReader& reader) {
    // The reader's notes are a copy: without memory for it the read stands as it ended.
    try {
        reader.GetInfoString(GetKeptInfo());
    } catch (const std::bad_alloc&) {
    }
}

void KVizImporter::GiveSceneInfo(KVizScene* scene) {
    KVizSceneInfo* kept = mSceneInfo.Get();
    if (!kept || !scene) return;
    KVizSceneInfo* info = scene->GetSceneInfo();
    if (!info) {
        info = KVizMadeOrOutOfMemory(KVizSceneInfo::Create(GetSdkManager(), ""));
        scene->SetSceneInfo(info);
    }
    *info = *kept;
}

void KVizImporter::Reset() {
    DestroyReader();
    mTakes.clear();
    DestroySceneInfo();
    mFileVersion[0] = mFileVersion[1] = mFileVersion[2] = 0;
    GetKeptInfo().Clear();
}

void KVizImporter::DestroyReader() {
    mReader.ReleaseReader();
    mOptionsRead = false;
}

void KVizImporter::DestroySceneInfo() {
    if (KVizSceneInfo* info = mSceneInfo.Get()) info->Destroy();
    mSceneInfo.Reset();
}

void KVizImporter::TakeInfosFromStreamOptions(KVizStreamOptionsVizReader* options) {
    if (!options) return;
    mTakes.clear();
    for (int i = 0; i < options->GetTakeInfoCount(); ++i) {
        mTakes.push_back(std::make_unique<KVizTakeRecord>(*options->GetTakeInfo(i)));
    }
    DestroySceneInfo();
    if (KVizSceneInfo* source = options->GetSceneInfo()) {
        KVizSceneInfo* copy = KVizSceneInfo::Create(GetSdkManager(), "");
        if (copy) *copy = *source;
        mSceneInfo.Reset(copy);
    }
}

void KVizImporter::TakeInfosToStreamOptions(KVizStreamOptionsVizReader* options) {
    if (!options) return;
    options->ClearTakeInfo();
    for (const auto& take : mTakes) options->AddTakeInfo(*take);
}

KVizStreamOptions* KVizImporter::GetViz5ReadOptionsFromFile(IVizObject* file) {
    if (!file) {
        SetError(eFileNotCreated);
        return nullptr;
    }
    std::unique_ptr<KVizFieldFileReader> reader = MakeNestedViz5Reader();
    KVizStreamOptions* options = reader ? reader->GetReadOptions(file, true) : nullptr;
    if (!options) SetError(eUnidentifiedError);
    return options;
}

bool KVizImporter::ImportViz5FromFile(KVizScene* scene, KVizStreamOptions* options,
                                      IVizObject* file) {
    if (!options) {
        SetError(eStreamOptionsNotSet);
        return false;
    }
    if (!file) {
        SetError(eFileNotCreated);
        return false;
    }
    std::unique_ptr<KVizFieldFileReader> reader = MakeNestedViz5Reader();
    const bool result = reader && reader->Read(scene, options, file);
    if (reader) reader->GetInfoString(GetKeptInfo());
    if (!result) SetError(eUnidentifiedError);
    return result;
}

std::unique_ptr<KVizFieldFileReader> KVizImporter::MakeNestedViz5Reader() {
    KVizNestedViz5ReaderFactory factory = gNestedViz5ReaderFactory.load();
    return factory ? factory(GetSdkManager(), this) : nullptr;
}
