// The VIZ 5 writer's frame: the file, the scene preparation, the order of the top-level blocks,
// the shape channels' file names around a write, the password field and the summary.

#include <new>

#include "file/iviz_object.h"
#include "file/kfile.h"
#include "formats/viz/kviz_node_order.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_scene.h"
#include "formats/viz/kviz_viz_write_frame.h"
#include "formats/viz/kviz_writer_viz.h"
#include "io/kviz_exporter.h"
#include "io/kviz_scene_renamer.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_texture.h"

namespace {

// Stamped on the work file in FileCreate; a container handed to Write by a caller keeps whatever
// version it was created with.
constexpr int kFileVersion = 5800;
const char* const kTargetVersion = "ZUV53_OZ55";

// Used as the total for the model progress: the root itself is not counted, and a scene without a
// root gives 0.
int DescendantCount(KVizScene& scene) {
    KVizNode* root = scene.GetRootNode();
    return root ? root->GetChildCount(true) : 0;
}

}  // namespace

KVizWriterViz::KVizWriterViz(KVizSdkManagerBase* manager, KVizExporter* exporter)
    : KVizFieldFileWriter(manager), mExporter(exporter) {}

KVizWriterViz::~KVizWriterViz() {
    // A file still open here was given up by its caller (a pass that failed before or during
    // the write): it never takes the target's place, and closing it never ends the process.
    mWork.mWriteFailed = true;
    try {
        if (mFile) FileClose();
    } catch (...) {
        mFile.reset();
    }
    // Covers the cases where no container was open or closing it threw; after a normal close there
    // is no work file left to remove.
    mWork.Discard();
}

// Needs an open container: mFile is dereferenced unchecked, so callers run only after Write has
// found or been given one.
KViz& KVizWriterViz::Viz() {
    return *mFile;
}

// ---- the file ----------------------------------------------------------------------------------

bool KVizWriterViz::FileCreate(const char* fileName) {
    // A container that is still open is reused and already has the old layout set; only a new one
    // needs it.
    if (!mFile) {
        mFile.reset(IVizObject::Create());
        if (!mFile) {
            GetError().SetLastError(eUnidentifiedError);
            return false;
        }
        // Every file this writer makes has the older layout: no "Properties" blocks in models and
        // the older form of channels.
        mFile->SetOldFormat(true);
    }
    // Encrypted mode is binary as well: eEncrypted passes true for both flags, eBinary only for
    // the first, eAscii for neither.
    return mWork.Create(*mFile, fileName, kFileVersion, mFileMode != eAscii,
                        mFileMode == eEncrypted, GetError(), GetInfoText());
}

bool KVizWriterViz::FileClose() {
    return viz6::CloseWorkFile(mFile, mWork, GetError());
}

KVizStreamOptions* KVizWriterViz::GetWriteOptions() {
    return GetWriteOptions(nullptr);
}

// Makes a new options object on each call and keeps no pointer to it; mOptions is not touched.
KVizStreamOptions* KVizWriterViz::GetWriteOptions(const char* /*file*/) {
    return KVizStreamOptionsVizWriter::Create(GetSdkManager(), "");
}

// ---- options and progress ----------------------------------------------------------------------

bool KVizWriterViz::Option(const char* name) const {
    return viz6::OptionOn(mOptions, name);
}

// Both halves are needed: an enabled password with empty text writes no password field, and the
// summary is told there is none.
bool KVizWriterViz::PasswordWanted() const {
    return Option("PASSWORD ENABLE") && !viz6::PasswordOption(mOptions).IsEmpty();
}

// The container reports no error as a negative code, so 0 already counts as a failure.
bool KVizWriterViz::ContainerFailed() {
    return Viz().GetLastErrorCode() >= 0;
}

void KVizWriterViz::Comments(std::initializer_list<const char*> lines) {
    viz6::WriteComments(Viz(), lines);
}

void KVizWriterViz::ResetProgress(const char* status, int total) {
    mProgress.Reset(mExporter, status, total);
}

void KVizWriterViz::StepProgress() {
    mProgress.Step(mExporter);
}

// ---- preparation -------------------------------------------------------------------------------

void KVizWriterViz::StandInForSurfaces(KVizScene& scene) {
    RestoreSurfaces();
    KArrayTemplate<KVizNode*> surfaces;
    scene.FillNodeArray(surfaces, KVizNodeAttribute::eNurbsSurface, false);
    if (surfaces.GetCount() == 0) return;
    KVizGeometryConverter* converter = KVizGeometryConverter::Create(GetSdkManager(), "");
    if (!converter) return;
    for (int i = 0; i < surfaces.GetCount(); ++i) {
        KVizNode* node = surfaces[i];
        // The cast relies on FillNodeArray having selected nodes by the eNurbsSurface attribute
        // type.
        auto* surface = static_cast<KVizNurbsSurface*>(node->GetGeometry());
        KVizNurb* nurb = converter->NurbsSurfaceToNurb(surface);
        if (!nurb) {
            KString& info = GetInfoText();
            if (!info.IsEmpty()) info += "\n";
            info += KString("The NURBS surface of ") + node->GetName() +
                    " cannot be written in this file version; it is left out";
            continue;
        }
        // SetNodeAttribute hands back the attribute it replaces. That surface is kept here beside
        // its node, and RestoreSurfaces needs both to undo the swap.
        mSurfaceStandIns.emplace_back(node, node->SetNodeAttribute(nurb));
    }
    converter->Destroy();
}

void KVizWriterViz::RestoreSurfaces() {
    for (auto it = mSurfaceStandIns.rbegin(); it != mSurfaceStandIns.rend(); ++it) {
        if (KVizNodeAttribute* standIn = it->first->SetNodeAttribute(it->second)) standIn->Destroy();
    }
    mSurfaceStandIns.clear();
}

bool KVizWriterViz::PreprocessScene(KVizScene& scene) {
    // Pair each call with PostprocessScene: a second preparation clears the former names of the
    // first, which could then not be given back.
    mFormerNames.clear();
    // The VIZ 5 layout has no NURBS surface: whatever the target, each goes as a NURBS.
    StandInForSurfaces(scene);
    // The empty root name means none is reserved for the root. Of two nodes called "twin", the
    // second becomes "twin_ncl1_1", or "twin_ncl1_2" if another node already has that name.
    mWrittenNames.Separate(scene, "", GetInfoText());
    if (GetTargetVersionName().IsEmpty() || GetTargetVersionName() != kTargetVersion) return false;
    if (KVizNode* root = scene.GetRootNode()) {
        root->ConvertPivotSet(1, GetResamplingFrameRate(), true);
    }
    // The target's names hold only for the file: the caller's come back after the write.
    KString sceneName(scene.GetName());
    if (!sceneName.IsOk()) throw std::bad_alloc();
    // The names recorded from here on are those Separate has left, not always the caller's.
    // PostprocessScene therefore undoes this list first and Separate's changes after it.
    mFormerNames.emplace_back(&scene, std::move(sceneName));
    for (int i = 0; i < scene.GetSrcObjectCount(); ++i) {
        KVizObject* object = scene.GetSrcObject(KClassId(), i);
        if (!object) continue;
        // A former name that could not be kept could not be given back.
        KString former(object->GetName());
        if (!former.IsOk()) throw std::bad_alloc();
        mFormerNames.emplace_back(object, std::move(former));
    }
    // Application code 6 is renamed by the rules of code 1; other codes pass unchanged.
    const int code = GetTargetApplicationCode() == 6 ? 1 : GetTargetApplicationCode();
    KVizSceneRenamer(&scene).RenameFor(code);
    return false;
}

bool KVizWriterViz::PostprocessScene(KVizScene& /*scene*/) {
    RestoreSurfaces();
    for (auto it = mFormerNames.rbegin(); it != mFormerNames.rend(); ++it) {
        // Objects whose name the renamer left alone are skipped, so SetName runs only where
        // something changed.
        if (KString(it->first->GetName()) != it->second) {
            it->first->SetName(it->second.Buffer(), false);
        }
    }
    mFormerNames.clear();
    // Must follow the loop above: that loop brings back the separated names, such as
    // "twin_ncl1_1", and this step turns them into the caller's "twin".
    mWrittenNames.Restore();
    return !GetTargetVersionName().IsEmpty() && GetTargetVersionName() == kTargetVersion;
}

// ---- the write ---------------------------------------------------------------------------------

bool KVizWriterViz::Write(KVizScene* scene, KVizStreamOptions* options) {
    bool written = false;
    try {
        if (scene) PreprocessScene(*scene);
        written = Write(scene, options, nullptr);
    } catch (...) {
        // What the preparation changed goes back also when it or the write stops half-way.
        if (scene) PostprocessScene(*scene);
        throw;
    }
    if (scene) PostprocessScene(*scene);
    return written;
}

bool KVizWriterViz::Write(KVizScene* scene, KVizStreamOptions* options, IVizObject* file) {
    mOptions = nullptr;
    KVizStreamOptionsVizWriter* standBy = nullptr;
    // Options of the VIZ writer are used as they are. Motion writer options are replaced by a
    // default set that lives only for this call. Null or any other type leaves mOptions null and
    // fails with eStreamOptionsNotSet.
    if (dynamic_cast<KVizStreamOptionsVizWriter*>(options)) {
        mOptions = options;
    } else if (dynamic_cast<KVizStreamOptionsMotionWriter*>(options)) {
        standBy = KVizStreamOptionsVizWriter::Create(GetSdkManager(), "");
        if (standBy) standBy->Reset();
        mOptions = standBy;
    }
    // Counted failed until it is over: a write that stops half-way (memory, mostly) leaves its
    // work file to be discarded, never put in the target's place.
    const bool failedBefore = mWork.mWriteFailed;
    mWork.mWriteFailed = true;
    // Negative means no failure so far; the error codes set below are 0 or higher.
    int failure = -1;
    if (!mOptions) failure = eStreamOptionsNotSet;
    if (failure < 0 && !scene) failure = eUnidentifiedError;
    const bool outside = failure < 0 && file;
    viz6::FilePtr own;
    if (outside) {
        // The writer's own container is parked while mFile borrows the caller's, so that the block
        // writers can all go through Viz(). It must be released, not reset, on the way out, or the
        // caller's container would be destroyed.
        own = std::move(mFile);
        mFile.reset(file);
    } else if (failure < 0 && !mFile) {
        failure = eFileNotCreated;
    }
    KVizNode* root = scene ? scene->GetRootNode() : nullptr;
    if (root) RenameShapeChannels(root);
    int mediaCount = 0;
    try {
        // Any container error during the blocks is reported as eOutOfDiskSpace, whatever code the
        // container gave.
        if (failure < 0 && !WriteBlocks(*scene, mediaCount)) failure = eOutOfDiskSpace;
    } catch (...) {
        // The caller's container and the scene's names go back before the failure leaves.
        if (outside) {
            static_cast<void>(mFile.release());
            mFile = std::move(own);
        }
        if (root) RestoreShapeChannels(root);
        RestoreScene();
        mOptions = nullptr;
        if (standBy) standBy->Destroy();
        throw;
    }
    if (outside) {
        static_cast<void>(mFile.release());  // the caller's container stays the caller's
        mFile = std::move(own);
    } else if (failure < 0 || failure == eOutOfDiskSpace) {
        // A failed block still leaves a well-formed file up to the failure.
        Viz().EndSection();
        // Has to run before mOptions is cleared and the stand-by options are destroyed, since the
        // summary reads and sets options.
        WriteSummary(*scene, mediaCount);
        // Ending the section and writing the summary can fail too, so the container is asked once
        // more before the write counts as complete.
        if (failure < 0 && ContainerFailed()) failure = eOutOfDiskSpace;
    }
    if (root) RestoreShapeChannels(root);
    RestoreScene();
    if (failure >= 0) GetError().SetLastError(failure);
    // An earlier failure sticks: a later good write into the same file does not make it fit to
    // take the target name.
    mWork.mWriteFailed = failedBefore || failure >= 0;
    mOptions = nullptr;
    if (standBy) standBy->Destroy();
    return failure < 0;
}

bool KVizWriterViz::WriteBlocks(KVizScene& scene, int& mediaCount) {
    bool ok = true;
    // Runs one block and then checks the container. After the first failure the remaining steps
    // are skipped, so the file ends with the block that failed.
    auto step = [&](auto write) {
        if (!ok) return;
        write();
        ok = !ContainerFailed();
    };
    // Without "TEXTURE" no media list is written and mediaCount keeps the caller's 0, which the
    // summary then reports.
    if (Option("TEXTURE")) step([&] { mediaCount = WriteMedia(scene, Option("EMBEDDED")); });
    step([&] { WriteCameraSwitcher(scene); });
    step([&] {
        // The animated flags are collected before the first model and dropped only after the
        // takes, so both passes see the same set.
        CollectAnimatedFlags(scene);
        ResetProgress("Storing models", DescendantCount(scene));
        if (KVizNode* root = scene.GetRootNode()) WriteModels(root);
    });
    step([&] { WritePassword(); });
    if (Option("ANIMATION")) step([&] { WriteTakes(scene); });
    mTextureFlags.clear();
    mMaterialFlags.clear();
    if (Option("GOBO")) step([&] { WriteGobos(scene); });
    if (Option("CHARACTER")) step([&] { WriteCharacters(scene); });
    step([&] { WriteScenePersistence(scene); });
    if (Option("CHARACTER")) step([&] { WriteConstraints(scene); });
    if (Option("GLOBAL SETTINGS")) {
        step([&] {
            WriteLightSettings(scene);
            WriteRendererSetting(scene);
        });
    }
    return ok;
}

void KVizWriterViz::WritePassword() {
    if (PasswordWanted()) Viz().WritePassword(viz6::PasswordOption(mOptions).Buffer());
}

// ---- what the write changed, given back ---------------------------------------------------------

void KVizWriterViz::RestoreScene() {
    // Undone last to first, so that an object recorded twice ends with its oldest value, the
    // caller's. The two lists below follow the same rule.
    for (auto it = mFormerMediaNames.rbegin(); it != mFormerMediaNames.rend(); ++it) {
        it->first->SetMediaName(it->second.Buffer());
    }
    for (auto it = mFormerBackgrounds.rbegin(); it != mFormerBackgrounds.rend(); ++it) {
        it->first->SetBackgroundFileName(it->second.Buffer());
    }
    for (auto it = mFormerDisplays.rbegin(); it != mFormerDisplays.rend(); ++it) {
        it->mNode->SetVisibility(it->mVisible);
        it->mNode->SetShadingMode(it->mShading);
    }
    mFormerMediaNames.clear();
    mFormerBackgrounds.clear();
    mFormerDisplays.clear();
}

// ---- shape channels ----------------------------------------------------------------------------

void KVizWriterViz::RenameShapeChannels(KVizNode* root) {
    KVizVisitSubtreePostorder(root, [](KVizNode* node) {
        KVizGeometry* geometry = node->GetGeometry();
        if (!geometry) return;
        geometry->ClearSavedShapeChannelNames();
        // The channels of each take are renamed, not just the current one's, and
        // RestoreShapeChannels walks the same nodes and takes to undo it.
        for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
            geometry->RenameShapeChannelsForWrite(node->GetTakeNode(t));
        }
    });
}

void KVizWriterViz::RestoreShapeChannels(KVizNode* root) {
    KVizVisitSubtreePostorder(root, [](KVizNode* node) {
        KVizGeometry* geometry = node->GetGeometry();
        if (!geometry) return;
        for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
            geometry->RestoreShapeChannelNames(node->GetTakeNode(t));
        }
        // Cleared only after the last take, since restoring the names may still need what was
        // saved.
        geometry->ClearSavedShapeChannelNames();
    });
}

// ---- summary, scene information, thumbnails ----------------------------------------------------

void KVizWriterViz::WriteSummary(KVizScene& scene, int mediaCount) {
    // The model count and take names stay at their defaults, so the summary counts the nodes and
    // lists the takes itself.
    viz6::SummaryCounts counts;
    // The characters are the only constraints a VIZ 5 file holds.
    counts.mConstraints = scene.GetCharacterCount();
    counts.mMedia = mediaCount;
    viz6::WriteSummary(Viz(), scene, *mOptions, PasswordWanted(), counts, false);
}

void KVizWriterViz::WriteSceneInfo(KVizSceneInfo* info) {
    viz6::WriteSceneInfo(Viz(), info, false);
}

void KVizWriterViz::WriteThumbnail(const KVizThumbnail* thumbnail) {
    viz6::WriteThumbnail(Viz(), thumbnail);
}

std::unique_ptr<KVizFieldFileWriter> KVizCreateNestedViz5Writer(KVizSdkManagerBase* manager,
                                                                KVizExporter* exporter) {
    // The new writer has no container yet: its Write needs one passed in, or a FileCreate first,
    // and otherwise fails with eFileNotCreated.
    return std::make_unique<KVizWriterViz>(manager, exporter);
}
