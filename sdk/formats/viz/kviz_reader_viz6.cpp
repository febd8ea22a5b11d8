/*
 * Reads a VIZ file into a scene through a container object, mFile, and picks the reader class that
 * suits a given file. FileOpen opens the container, GetReadOptions describes the content in a new
 * options object, Read fills the scene, and FileClose destroys the container. Read handles the
 * password, the object table, the media and the errors around ReadBody, which takes the content in
 * a fixed order: objects, then relations, connections and takes. mNodes and the file's object
 * table both refer to the nodes read, so a node destroyed on the way has to leave both.
 * GetReadOptions and Read set mOptions for their own duration, and the steps they call consult it.
 */
#include "formats/viz/kviz_reader_viz6.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/plug/kobject_manager.h"
#include "core/support/kfile_path.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_read_field.h"
#include "formats/viz/kviz_reader_file_swap.h"
#include "file/kviz_header_info.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6_media.h"
#include "formats/viz/kviz_reader_viz_by_version.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_importer.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"

namespace {

using viz_read::FileSwap;

// Takes the pointer by reference and nulls it, so a later FileOpen sees that it must create a new
// container. Null is accepted.
void DestroyFile(IVizObject*& file) {
    if (file) file->Destroy();
    file = nullptr;
}

}  // namespace

// Node names are compared with case, so two nodes whose names differ only in case stay separate
// entries.
KVizReaderViz6::KVizReaderViz6(KVizSdkManagerBase* manager, KVizImporter* importer)
    : KVizFieldFileReader(manager), mImporter(importer), mNodes(20) {
    mNodes.SetCaseSensitive(true);
}

// A container left over from a failed FileOpen is also released here, because FileClose destroys
// it even when closing reports an error.
KVizReaderViz6::~KVizReaderViz6() {
    if (mFile) FileClose();
}

// Answers false for every option while mOptions is null, so a step run outside GetReadOptions or
// Read behaves as if the option were off.
bool KVizReaderViz6::OptionBool(const char* name) const {
    return mOptions && mOptions->GetOption(name).GetBool();
}

// Adds each warning once. The test is a substring search over the whole text, so a warning
// contained in an earlier, longer one is not added either.
void KVizReaderViz6::Warn(const char* text) {
    KString& info = GetInfoText();
    if (info.Find(text) >= 0) return;
    info += "Warning: ";
    info += text;
    info += "\n";
}

// Gives 0, 0, 0 when there is no container.
void KVizReaderViz6::GetVersion(int& major, int& minor, int& revision) {
    major = minor = revision = 0;
    if (mFile) KVizSplitVersion(mFile->GetSectionVersion(0), major, minor, revision);
}

// Reuses a container that already exists and keeps it after a failed open; FileClose or the
// destructor releases it. The resolution flag is cleared first, so a failure never leaves the
// previous file's camera resolution on offer.
bool KVizReaderViz6::FileOpen(const char* fileName) {
    mHasResolution = false;
    if (!mFile) mFile = IVizObject::Create();
    if (!mFile) {
        GetError().SetLastError(eUnidentifiedError, kVizReadOutOfMemory);
        return false;
    }
    const KString path = KVizPathMakeAbsolute(KVizGetCurrentFolder().Buffer(), fileName);
    KVizHeaderInfo header;
    // Read-only: a read must leave the file exactly as it found it.
    if (mFile->OpenFile(path.Buffer(), false, false, &header, false)) {
        // The resolution counts only as a whole: a zero width, a zero height or an empty mode
        // leaves mHasResolution false, and GetCameraResolution then returns nothing.
        if (header.mResolutionW != 0.0 && header.mResolutionH != 0.0 &&
            !header.mResolutionMode.IsEmpty()) {
            mCameraName = header.mCameraName;
            mResolutionMode = header.mResolutionMode;
            mResolutionW = header.mResolutionW;
            mResolutionH = header.mResolutionH;
            mHasResolution = true;
        }
        return true;
    }
    const int code = mFile->GetLastErrorCode();
    // Container codes 0 to 4 pass through unchanged. Any other, such as 7 or -1, becomes
    // eUnidentifiedError, with the container's own message kept.
    GetError().SetLastError(code >= 0 && code <= 4 ? code : eUnidentifiedError,
                            mFile->GetLastErrorString());
    return false;
}

// The container is destroyed whether or not closing worked, so a second call reports
// eFileNotOpened. Its error code and text must be fetched before DestroyFile, since they come from
// that object.
bool KVizReaderViz6::FileClose() {
    if (!mFile) {
        GetError().SetLastError(eFileNotOpened);
        return false;
    }
    const bool closed = mFile->CloseFile();
    if (!closed) {
        if (mFile->GetLastErrorCode() == eFileNotOpened) {
            GetError().SetLastError(eFileNotOpened);
        } else {
            GetError().SetLastError(eUnidentifiedError, mFile->GetLastErrorString());
        }
    }
    DestroyFile(mFile);
    return closed;
}

// Leaves the four outputs untouched when it returns false.
bool KVizReaderViz6::GetCameraResolution(KString& cameraName, KString& resolutionMode,
                                         double& width, double& height) const {
    if (!mHasResolution) return false;
    cameraName = mCameraName;
    resolutionMode = mResolutionMode;
    width = mResolutionW;
    height = mResolutionH;
    return true;
}

KVizStreamOptions* KVizReaderViz6::GetReadOptions(bool parseFile) {
    return GetReadOptions(nullptr, parseFile);
}

// On success the caller owns the returned options; on failure they are destroyed here and null is
// returned. With no section open, the summary is tried first and the body is scanned only when
// parseFile allows it. With a section already open, the summary is not consulted and only a scan
// can fill the options.
KVizStreamOptions* KVizReaderViz6::GetReadOptions(IVizObject* file, bool parseFile) {
    mOptions = nullptr;
    KVizStreamOptionsVizReader* options = KVizStreamOptionsVizReader::Create(GetSdkManager(), "");
    if (!options) {
        GetError().SetLastError(eUnidentifiedError, kVizReadOutOfMemory);
        return nullptr;
    }
    mOptions = options;
    FileSwap swap(mFile, file);
    bool done = false;
    if (!mFile) {
        GetError().SetLastError(eFileNotOpened);
    } else if (mFile->GetCurrentSection() < 0) {
        int index = -1;
        if (ReadSummary(index)) {
            DetectLayout(true);
            done = true;
        } else if (parseFile && mFile->OpenMainSection()) {
            // The scan needs the main section open, and the section is closed again before the
            // summary is written from the result.
            DetectLayout(false);
            ScanContent();
            mFile->EndSection();
            WriteSummary(false);
            done = true;
        } else if (parseFile) {
            GetError().SetLastError(eFileCorrupted, mFile->GetLastErrorString());
        }
    } else if (parseFile) {
        ScanContent();
        done = true;
    }
    mOptions = nullptr;
    if (done) return options;
    options->Destroy();
    return nullptr;
}

bool KVizReaderViz6::ApplyReadOptions(KVizStreamOptions* /*options*/) {
    // The Summary would be rewritten in place, which a read-only reader never does.
    return false;
}

// A file with no stored password passes at once. After a mismatch an event is sent with the file,
// and the read goes on only if the file then no longer reports a stored password.
bool KVizReaderViz6::CheckFilePassword(const KString& password) {
    if (!mFile->IsPasswordStored()) return true;
    if (mFile->CheckPassword(password.Buffer())) return true;
    KVizObjectManager::SendEvent(mFile, 16);
    return !mFile->IsPasswordStored();
}

bool KVizReaderViz6::ReadScene(KVizScene* scene, KVizStreamOptions* options) {
    return Read(scene, options, nullptr);
}

// A null scene returns before anything is touched. Past that point the scene and the node table
// are cleared even when a check has failed, so a failed call does not leave the scene's former
// content in place. The checks run in order and the first failure sets the error, while the
// clean-up at the end runs on both paths.
bool KVizReaderViz6::Read(KVizScene* scene, KVizStreamOptions* options, IVizObject* file) {
    mOptions = nullptr;
    if (!scene) return false;
    auto* vizOptions = dynamic_cast<KVizStreamOptionsVizReader*>(options);
    FileSwap swap(mFile, file);
    // A file handed in keeps its own object table: this read records into a fresh one.
    std::unique_ptr<KSortedNameMap> savedTable;
    bool ok = true;
    // The cast gives null both for missing options and for options of another type, so both end as
    // eStreamOptionsNotSet.
    if (!vizOptions) {
        GetError().SetLastError(eStreamOptionsNotSet);
        ok = false;
    } else if (!mFile) {
        GetError().SetLastError(eFileNotOpened);
        ok = false;
    }
    if (ok) {
        mOptions = vizOptions;
        if (file) {
            savedTable = std::make_unique<KSortedNameMap>(20);
            savedTable->SetCaseSensitive(true);
            KSortedNameMap& table = mFile->GetObjectTable();
            for (int i = 0; i < table.GetCount(); ++i) {
                char* name = nullptr;
                void* value = table.GetAt(i, &name);
                savedTable->Insert(name, value);
            }
            table.Clear();
        }
        if (mFile->GetCurrentSection() < 0) {
            ok = mFile->OpenMainSection();
            // A body the container cannot parse is the reader's error too, with its message.
            if (!ok) {
                GetError().SetLastError(eFileCorrupted, mFile->GetLastErrorString());
            } else if (viz_read::TextEndsAtHeader(*mFile)) {
                GetError().SetLastError(eFileCorrupted);
                ok = false;
            }
        } else if (!file) {
            // A section already open on the reader's own file is read from its start again. For a
            // file handed in, the cursor is left alone at this point, and its password is not
            // checked below.
            mFile->FieldReadResetCursor();
        }
        if (ok && !file && !CheckFilePassword(mOptions->GetOption("PASSWORD").GetString())) {
            GetError().SetLastError(eWrongPassword);
            ok = false;
        }
    }
    scene->Clear();
    mNodes.Clear();
    mAwaitingAttribute.clear();
    if (ok) {
        // Media this read extracts go again when it fails.
        BeginMediaRead();
        // A read through the registry has no importer to catch a failed allocation.
        ok = KVizFailOnOutOfMemory(GetError(), kVizReadOutOfMemory, [&] { return ReadBody(*scene); });
        // ReadBody can succeed although the container met corrupt data on the way. This check must
        // come before EndMediaRead, which needs the final result to decide whether extracted media
        // stay.
        if (!ContainerIntact()) ok = false;
        EndMediaRead(ok);
    }
    mOptions = nullptr;
    if (savedTable) {
        // Drops what this read recorded and puts the caller's entries back, after a failed read as
        // well.
        KSortedNameMap& table = mFile->GetObjectTable();
        table.Clear();
        for (int i = 0; i < savedTable->GetCount(); ++i) {
            char* name = nullptr;
            void* value = savedTable->GetAt(i, &name);
            table.Insert(name, value);
        }
    }
    return ok;
}

// Corruption noted by the container replaces whatever error the reader had set; other container
// errors are left to the steps that met them.
bool KVizReaderViz6::ContainerIntact() {
    if (mFile->GetLastErrorCode() != KViz::eFileCorrupted) return true;
    GetError().SetLastError(eFileCorrupted, mFile->GetLastErrorString());
    return false;
}

// Failed objects, relations or takes end the read with false. The definitions come first because
// ReadObjects needs their types, and the cursor is reset after ReadSwitcher so that the objects
// are searched from the start.
bool KVizReaderViz6::ReadBody(KVizScene& scene) {
    std::vector<KString> types;
    ReadDefinitions(types);
    KViz& viz = Viz();
    ReadSwitcher(scene);
    viz.FieldReadResetCursor();
    const bool objects = ReadObjects(scene, types);
    if (KVizNode* root = scene.GetRootNode()) {
        // The old entry goes first, so that the name leads to this scene's root when later steps
        // look it up.
        mFile->RemoveObjectReference("Model::Scene");
        mFile->RecordObjectReference("Model::Scene", root->GetInternalObject());
    }
    if (!objects) return false;
    // Must run before the relations and connections are read, since it destroys nodes and takes
    // their entries out of the tables.
    CameraPass(scene);
    if (OptionBool("TEXTURE")) LinkMediaFiles(scene);
    if (!ReadRelations(scene)) return false;
    if (viz.FieldReadBegin("Version5")) {
        // The option is tested first, so with it off the block is never entered and only the field
        // itself has to be ended.
        if (OptionBool("GLOBAL SETTINGS") && viz.FieldReadBlockBegin()) {
            ReadGlobalLightSettings(scene);
            ReadSettings(scene);
            ReadRendererSetting(scene);
            ReadGlobalToolsSettings(scene);
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
    if (viz.FieldReadBegin("HierarchyView")) {
        if (viz.FieldReadIsBlock()) {
            if (KVizObject* view = KVizObject::Create(GetSdkManager(), "HierarchyView")) {
                scene.ConnectSrcObject(view);
            }
        }
        viz.FieldReadEnd();
    }
    ReadConnections();
    ResolveClusters(scene);
    // With no take listed in the options the animation is skipped and the read still succeeds.
    if (OptionBool("ANIMATION") && mOptions->GetTakeInfoCount() > 0 && !ReadTakes(scene)) {
        return false;
    }
    scene.FillLayerMaterialsFromNodes();
    scene.FillLayerTexturesFromNodes();
    scene.FixSkeletonRootInheritType(scene.GetRootNode());
    RemapCameraSwitcherIndices(scene);
    RebuildTrimSurfaceRegions(scene);
    return true;
}

// Works in stages: collect indexes without changing mNodes, destroy the producer nodes, then
// remove the entries. Removing during the first loop would shift the indexes already collected.
void KVizReaderViz6::CameraPass(KVizScene& scene) {
    // (index in the node table, the node's entry in the object table)
    std::vector<std::pair<int, const void*>> switchers;
    // The producer cameras are written as models so that their settings travel with the file;
    // once copied into the scene's settings the stand-in nodes go, or the next write would
    // hold each producer camera twice (once as a node, once from the settings).
    std::vector<int> producers;
    for (int i = 0; i < mNodes.GetCount(); ++i) {
        char* name = nullptr;
        auto* node = static_cast<KVizNode*>(mNodes.GetAt(i, &name));
        if (!node) continue;
        if (KVizCamera* camera = node->GetCamera()) {
            // The copy into the settings happens for every camera it accepts, but only a node with
            // neither children nor parent is dropped, so no hierarchy is broken.
            if (scene.GetGlobalCameraSettings().CopyProducerCamera(KString(name), camera) &&
                node->GetChildCount() == 0 && !node->GetParent()) {
                producers.push_back(i);
            }
        }
        if (node->GetCameraSwitcher()) {
            switchers.emplace_back(i, node->GetInternalObject());
            scene.SetCameraSwitcherNode(node);
        }
    }
    // Only the last switcher node stays; the replaced ones are gone, so nothing may name them.
    std::vector<std::pair<int, const void*>> gone;
    // With switchers at indexes 2, 5 and 9, this collects 5 and 2 and leaves 9, the last one set
    // on the scene.
    for (std::size_t k = switchers.size(); k > 1; --k) gone.push_back(switchers[k - 2]);
    for (int i : producers) {
        auto* node = static_cast<KVizNode*>(mNodes.GetAt(i));
        // The internal object must be taken before Destroy, because the object table is searched
        // for it afterwards.
        gone.emplace_back(i, node->GetInternalObject());
        if (KVizNodeAttribute* attribute = node->SetNodeAttribute(nullptr)) attribute->Destroy();
        node->Destroy();
    }
    // Highest index first, so the earlier indexes stay valid while entries are removed.
    std::sort(gone.begin(), gone.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    KSortedNameMap& table = mFile->GetObjectTable();
    for (const auto& entry : gone) {
        mNodes.RemoveAt(entry.first);
        // Runs downwards so that a removal does not make the loop skip an entry, and does not stop
        // at a match because one object may be recorded under several names.
        for (int i = table.GetCount() - 1; i >= 0; --i) {
            if (table.GetAt(i) == entry.second) table.RemoveAt(i);
        }
    }
}

namespace {

// Whether the reader opened the file. A probe that could not open it for memory says nothing of
// the file: the shortage is thrown, so that the opening fails for memory and not as a file no
// reader takes.
bool ProbeOpens(KVizReaderViz6& reader, const char* name) {
    if (reader.FileOpen(name)) return true;
    const char* text = reader.GetLastErrorString();
    // The shortage is recognised by its text, because FileOpen reports it under the general
    // eUnidentifiedError code.
    if (text && std::strcmp(text, kVizReadOutOfMemory) == 0) throw std::bad_alloc();
    return false;
}

}  // namespace

// Opens the file with throwaway readers to learn its major version, then returns a new reader that
// the caller owns and must still open. Major 5 gives KVizReaderViz; major 7 falls through to the
// second probe and gives KVizReaderViz6. Null means that neither reader suits the file. A shortage
// of memory leaves as std::bad_alloc, with the probes freed.
KVizReader* KVizCreateVizReader(KVizSdkManagerBase* manager, KVizImporter* importer,
                                int /*subIndex*/) {
    const KString name = importer ? importer->GetFileName() : KString();
    // Without a name, the file the reader opens chooses between the two.
    if (name.IsEmpty()) return new KVizReaderVizByVersion(manager, importer);
    int major = 0, minor = 0, revision = 0;
    auto older = std::make_unique<KVizReaderViz>(manager, importer);
    if (ProbeOpens(*older, name.Buffer())) {
        older->GetVersion(major, minor, revision);
        // The version is read while the file is open, and the file is closed before the second
        // probe opens it.
        older->FileClose();
        if (major < 6) return new KVizReaderViz(manager, importer);
    }
    auto probe = std::make_unique<KVizReaderViz6>(manager, importer);
    if (!ProbeOpens(*probe, name.Buffer())) return nullptr;
    probe->GetVersion(major, minor, revision);
    probe->FileClose();
    // A version below 6 is accepted only through the first probe, so one that opens only here is
    // refused.
    if (major < 6) return nullptr;
    return new KVizReaderViz6(manager, importer);
}
