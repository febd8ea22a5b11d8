/*
 * Runs one export from file name to finished file and turns the writer's failures into the
 * exporter's own codes. SetFileFormat or Export builds the writer through the registry and creates
 * the file; Export then writes, closes, collects the writer's texts and drops it. ExportViz5ToFile
 * stands apart: it uses a writer from the installed factory and leaves mWriter alone.
 */
#include "io/kviz_exporter.h"

#include <atomic>
#include <new>

#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"

namespace {

// Shared by all exporters in the process, and atomic so that it can be exchanged while another
// thread loads it.
std::atomic<KVizNestedViz5WriterFactory> gNestedViz5WriterFactory{nullptr};

// Gives -1 when there is no registry. The constructor starts from this index, so an export without
// SetFileFormat goes to the native writer.
int NativeWriterIndex() {
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    return registry ? registry->GetNativeWriterIndex() : -1;
}

// The exporter's code for a writer that could not create its file.
int CreationError(int writerCode) {
    switch (writerCode) {
        case KVizWriter::eFileCorrupted:
            return KVizIO::eFileCorrupted;
        case KVizWriter::eFileNotCreated:
            return KVizIO::eFileNotCreated;
        default:
            return KVizIO::eUnidentifiedError;
    }
}

}  // namespace

KVizNestedViz5WriterFactory KVizExporterSetNestedViz5WriterFactory(
    KVizNestedViz5WriterFactory factory) {
    return gNestedViz5WriterFactory.exchange(factory);
}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizExporter)

KVizExporter::KVizExporter(KVizSdkManagerBase* manager, const char* name)
    : KVizIO(manager, name), mWriterIndex(NativeWriterIndex()) {
    Reset();
}

KVizExporter::~KVizExporter() {
    Reset();
}

bool KVizExporter::Initialize(const char* fileName) {
    // Comes before the name changes, so a writer that created a file under the old name is not
    // used for the new one.
    Reset();
    return KVizIO::Initialize(fileName);
}

bool KVizExporter::SetFileFormat(int writerIndex) {
    mWriterIndex = writerIndex;
    return mWriter ? true : CreateWriterAndFile();
}

bool KVizExporter::CreateWriterAndFile() {
    if (FileName().IsEmpty()) {
        SetError(eUninitializedFilename);
        return false;
    }
    // Releases the previous writer before the next one is built and creates its file.
    DestroyWriter();
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    if (GetSdkManager() && registry) {
        mWriter = registry->CreateWriter(GetSdkManager(), this, mWriterIndex);
    }
    if (!mWriter) return false;
    if (mWriter->FileCreate(FileName().Buffer())) return true;
    // The code and text have to be read here, while the writer still exists.
    SetError(CreationError(mWriter->GetLastErrorCode()), mWriter->GetLastErrorString());
    DestroyWriter();
    return false;
}

bool KVizExporter::Export(KVizScene* scene, KVizStreamOptions* options) {
    if (!mWriter && !CreateWriterAndFile()) {
        SetError(eFileNotCreated);
        return false;
    }
    // The VIZ format gets options that carry a copy of the scene's information; other formats use
    // the writer's own defaults.
    if (!options) options = IsVizFormat() ? MakeVizWriteOptions(scene) : mWriter->GetWriteOptions();
    // Without its options a writer would write another file than the one asked for.
    if (!options) {
        DestroyWriter();
        SetError(eUnidentifiedError, "Not enough memory to write the file");
        return false;
    }
    // Memory that cannot be had fails this write, not the process.
    bool outOfMemory = false;
    bool result = false;
    try {
        result = mWriter->Write(scene, options);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    // Checked whatever Write returned, so an embedding failure is recorded even for a file that
    // was otherwise written.
    if (mWriter->GetLastErrorCode() == KVizWriter::eEmbeddingFailed) {
        SetError(eEmbeddedOutOfMemory, mWriter->GetLastErrorString());
    }
    // A file that cannot be finished is not written: the close is part of the write.
    if (result && mWriter->IsFileOpen() && !mWriter->FileClose()) result = false;
    // The information text and the cause are taken after the close, so they can include what it
    // reports, and before the writer is destroyed.
    mWriter->GetInfoString(GetKeptInfo());
    // The writer's text names the file and the cause; the bare code is the fallback.
    const KString cause = mWriter->GetLastErrorCode() >= 0 ? KString(mWriter->GetLastErrorString())
                                                           : KString();
    DestroyWriter();
    // Tested first because result is false in this case too, and the branch below would report it
    // as a full disk.
    if (outOfMemory) {
        SetError(eUnidentifiedError, "Not enough memory to write the file");
    } else if (!result) {
        if (cause.IsEmpty()) {
            SetError(eOutOfDiskSpace);
        } else {
            SetError(eOutOfDiskSpace, cause.Buffer());
        }
    }
    return result;
}

bool KVizExporter::ExportViz5ToFile(KVizScene* scene, KVizStreamOptions* options,
                                    IVizObject* file) {
    // Loaded once into a local, so the null test and the call use the same pointer even if the
    // factory is exchanged in between.
    KVizNestedViz5WriterFactory factory = gNestedViz5WriterFactory.load();
    std::unique_ptr<KVizFieldFileWriter> writer =
        factory ? factory(GetSdkManager(), this) : nullptr;
    if (!options) {
        SetError(eStreamOptionsNotSet);
        return false;
    }
    if (!file) {
        SetError(eFileNotCreated);
        return false;
    }
    // A missing factory or a factory that returns null counts as a failed write.
    const bool result = writer && writer->Write(scene, options, file);
    GetKeptInfo().Clear();
    if (writer) writer->GetInfoString(GetKeptInfo());
    if (!result) SetError(eOutOfDiskSpace);
    return result;
}

bool KVizExporter::IsVizFormat() const {
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    return registry && registry->IsNativeWriter(mWriterIndex);
}

// Leaves the writer index as it is, so a format chosen earlier still applies after Initialize.
void KVizExporter::Reset() {
    DestroyWriter();
    GetKeptInfo().Clear();
}

void KVizExporter::DestroyWriter() {
    mWriter.reset();
}

KVizStreamOptions* KVizExporter::MakeVizWriteOptions(KVizScene* scene) {
    KVizStreamOptionsVizWriter* options = KVizStreamOptionsVizWriter::Create(GetSdkManager(), "");
    KVizSceneInfo* sceneInfo = scene ? scene->GetSceneInfo() : nullptr;
    if (options && sceneInfo) {
        // The options get their own copy, so changing the information there leaves the scene's
        // untouched. If the copy cannot be made, the options are returned without it.
        if (KVizSceneInfo* copy = KVizSceneInfo::Create(GetSdkManager(), "")) {
            *copy = *sceneInfo;
            options->SetSceneInfo(copy);
        }
    }
    return options;
}
