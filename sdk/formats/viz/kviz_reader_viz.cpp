/*
 * Drives the reading of a VIZ file older than version 6 into a scene. Read borrows the file,
 * settles the old-format flag and checks the password, then empties the scene and its own name
 * tables before ReadBody5 runs the section readers. The flag must be settled first, since it
 * decides which sections are read and how. ReadBody5 builds the nodes first and only then resolves
 * links, media, settings and takes, because those steps refer to nodes that must already exist.
 * For a file handed in, the object table and the flag are put back afterwards.
 */
#include "formats/viz/kviz_reader_viz.h"

#include <memory>

#include "file/iviz_object.h"
#include "formats/viz/kviz_read_field.h"
#include "formats/viz/kviz_reader_file_swap.h"
#include "io/kviz_importer.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

using viz_read::FileSwap;

// A file handed in keeps its own object table: the nested read records into a fresh one and the
// caller's comes back afterwards.
class ObjectTableSwap {
public:
    // With a null file both constructor and destructor do nothing, which is how Read turns the
    // swap off for its own file or after a failed check.
    explicit ObjectTableSwap(IVizObject* file) : mFile(file) {
        if (!mFile) return;
        KSortedNameMap& table = mFile->GetObjectTable();
        for (int i = 0; i < table.GetCount(); ++i) {
            char* name = nullptr;
            void* value = table.GetAt(i, &name);
            // The name goes into a KString, not kept as the raw pointer, because the table it came
            // from is cleared next.
            mSaved.emplace_back(KString(name), value);
        }
        table.Clear();
    }
    // Runs while a failed read unwinds too: a table that cannot be refilled stays short (the
    // read has failed already), rather than ending the process.
    ~ObjectTableSwap() {
        if (!mFile) return;
        KSortedNameMap& table = mFile->GetObjectTable();
        // Drops what the nested read recorded, so that its objects do not mix with the caller's
        // names.
        table.Clear();
        try {
            for (const auto& entry : mSaved) table.Insert(entry.first.Buffer(), entry.second);
        } catch (...) {
            table.Clear();
        }
    }
    ObjectTableSwap(const ObjectTableSwap&) = delete;
    ObjectTableSwap& operator=(const ObjectTableSwap&) = delete;

private:
    IVizObject* mFile;
    std::vector<std::pair<KString, void*>> mSaved;
};

}  // namespace

bool KVizReaderViz6::IsOldFormat() const {
    return mFile && mFile->IsOldFormat();
}

KVizReaderViz::KVizReaderViz(KVizSdkManagerBase* manager, KVizImporter* importer)
    : KVizReaderViz6(manager, importer), mLookAts(20), mUpVectors(20), mCameraBackgrounds(20) {
    // Names that differ only in case are separate keys, so "Cam" and "cam" do not replace each
    // other.
    mLookAts.SetCaseSensitive(true);
    mUpVectors.SetCaseSensitive(true);
    mCameraBackgrounds.SetCaseSensitive(true);
}

KVizReaderViz::~KVizReaderViz() = default;

// These tables hold raw pointers gathered by the previous read. Read calls this next to
// scene->Clear() so that no entry outlives the objects it points to.
void KVizReaderViz::ClearTables() {
    mNodes.Clear();
    mLookAts.Clear();
    mUpVectors.Clear();
    mCameraBackgrounds.Clear();
    mModelTextures.clear();
    mOldModels.clear();
}

void KVizReaderViz::DetectOldFormat(bool openMainSection) {
    if (!mFile) return;
    int major = 0, minor = 0, revision = 0;
    GetVersion(major, minor, revision);
    // The first version number that differs from 5.8.0 decides: 4.x and 5.7 are old, 6.x, 5.9 and
    // 5.8.1 are not. Exactly 5.8.0 was written in both layouts, so its content has to be looked
    // at.
    if (major != 5) {
        mFile->SetOldFormat(major <= 4);
        return;
    }
    if (minor != 8) {
        mFile->SetOldFormat(minor <= 7);
        return;
    }
    if (revision != 0) {
        mFile->SetOldFormat(false);
        return;
    }
    // If the main section cannot be opened, the flag keeps the value it had.
    if (openMainSection && !mFile->OpenMainSection()) return;
    mFile->SetOldFormat(mFile->FieldReadGetCountOf("Definitions") == 0);
    if (openMainSection) mFile->EndSection();
}

void KVizReaderViz::DetectNestedLayout() {
    // A body nested in an open file carries no version of its own, and the file around it may
    // be of any generation: the body's own top level tells its layout.
    mFile->SetOldFormat(mFile->FieldReadGetCountOf("Definitions") == 0);
}

bool KVizReaderViz::Read(KVizScene* scene, KVizStreamOptions* options, IVizObject* file) {
    mOptions = nullptr;
    if (!scene) return false;
    auto* vizOptions = dynamic_cast<KVizStreamOptionsVizReader*>(options);
    FileSwap swap(mFile, file);
    bool ok = true;
    if (!vizOptions) {
        GetError().SetLastError(eStreamOptionsNotSet);
        ok = false;
    } else if (!mFile) {
        GetError().SetLastError(eFileNotOpened);
        ok = false;
    }
    ObjectTableSwap tableSwap(ok ? file : nullptr);
    // A nested body is read in its own layout; the file it sits in keeps its flag.
    const bool outerOldFormat = file && file->IsOldFormat();
    if (ok) {
        mOptions = vizOptions;
        // Three starting points: no section is open yet, so the main one is opened and checked;
        // the reader's own file is already open, so its cursor is rewound; or the caller's file
        // stands inside a section, so the body there tells its layout.
        if (mFile->GetCurrentSection() < 0) {
            ok = mFile->OpenMainSection();
            if (!ok) {
                GetError().SetLastError(eFileCorrupted, mFile->GetLastErrorString());
            } else if (viz_read::TextEndsAtHeader(*mFile)) {
                GetError().SetLastError(eFileCorrupted);
                ok = false;
            } else {
                DetectOldFormat(false);
            }
        } else if (!file) {
            mFile->FieldReadResetCursor();
        } else {
            DetectNestedLayout();
        }
        if (ok && !file && !CheckFilePassword(mOptions->GetOption("PASSWORD").GetString())) {
            GetError().SetLastError(eWrongPassword);
            ok = false;
        }
    }
    // Runs after a failed check too: once a scene is given, a failed call leaves it empty instead
    // of with its old content.
    scene->Clear();
    ClearTables();
    if (ok) {
        BeginMediaRead();
        // A read through the registry has no importer to catch a failed allocation.
        ok = KVizFailOnOutOfMemory(GetError(), kVizReadOutOfMemory, [&] { return ReadBody5(*scene); });
        if (!ContainerIntact()) ok = false;
        EndMediaRead(ok);
    }
    mModelTextures.clear();
    mOptions = nullptr;
    // Layout detection has overwritten the flag of the caller's file, and the rest of that file is
    // still to be read by its own layout.
    if (file) file->SetOldFormat(outerOldFormat);
    return ok;
}

bool KVizReaderViz::ReadBody5(KVizScene& scene) {
    const bool old = IsOldFormat();
    std::vector<KString> types;
    if (!old) ReadDefinitions(types);
    KViz& viz = Viz();
    ReadSwitcher(scene);
    // Rewinds so that the models or objects are looked for from the start, wherever the switcher
    // read left the cursor.
    viz.FieldReadResetCursor();
    bool ok = old ? ReadModels(scene) : ReadObjects(scene, types);
    if (KVizNode* root = scene.GetRootNode()) {
        // The name is bound to this scene's root before the links are resolved; a reference
        // already recorded under it is removed first.
        mFile->RemoveObjectReference("Model::Scene");
        mFile->RecordObjectReference("Model::Scene", root->GetInternalObject());
        if (ok) ok = ResolveOldFormatLinks(*root);
    }
    if (!ok) return false;
    if (!old) CameraPass(scene);
    ResolveCameraBackgrounds(scene);
    MergeDuplicateTextures(scene);
    MergeDuplicateMaterials(scene);
    if (OptionBool("TEXTURE")) ReadMedia(scene);
    if (OptionBool("GOBO")) ReadGoboManager(scene);
    if (OptionBool("CHARACTER") && old) ReadCharacters(scene);
    ReadSceneGenericPersistence(scene);
    // Old files keep these settings at the top level, while the 5.8 layout wraps them in a
    // "Version5" block that has to be entered and left around the reads.
    if (OptionBool("GLOBAL SETTINGS")) {
        if (old) {
            ReadGlobalLightSettings(scene);
            ReadOldGlobalSettings(scene);
        } else if (viz.FieldReadBegin("Version5")) {
            if (viz.FieldReadBlockBegin()) {
                ReadGlobalLightSettings(scene);
                ReadSettings(scene);
                ReadRendererSetting(scene);
                viz.FieldReadBlockEnd();
            }
            viz.FieldReadEnd();
        }
    }
    if (!old) ReadConnections();
    // Takes come after the nodes and connections they animate. A failure here ends the read before
    // the layer fill and the camera index remap below.
    if (OptionBool("ANIMATION") && mOptions->GetTakeInfoCount() > 0 && !ReadTakes(scene)) {
        return false;
    }
    if (!old) {
        scene.FillLayerMaterialsFromNodes();
        scene.FillLayerTexturesFromNodes();
        scene.FixSkeletonRootInheritType(scene.GetRootNode());
    }
    RemapCameraSwitcherIndices(scene);
    return true;
}

void KVizReaderViz::ReadSceneGenericPersistence(KVizScene& scene) {
    KViz& viz = Viz();
    if (!viz.FieldReadBegin("SceneGenericPersistence")) return;
    if (viz.FieldReadBlockBegin()) {
        if (!OptionBool("CHARACTER") || !ReadScenePosesWithCharacters(scene)) {
            ReadScenePoses(scene);
        }
        scene.SetSceneInfo(ReadSummarySceneInfo());
        viz.FieldReadBlockEnd();
    }
    viz.FieldReadEnd();
}

std::unique_ptr<KVizFieldFileReader> KVizCreateNestedViz5Reader(KVizSdkManagerBase* manager,
                                                                KVizImporter* importer) {
    return std::make_unique<KVizReaderViz>(manager, importer);
}
