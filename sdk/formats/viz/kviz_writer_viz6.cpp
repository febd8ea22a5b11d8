// The writer's frame: the file, the order of the sections, the naming before a write, the summary
// and the password field.
#include "formats/viz/kviz_writer_viz6.h"

#include <new>
#include <string>
#include <unordered_set>


#include "file/iviz_object.h"
#include "file/kfile.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_scene.h"
#include "formats/viz/kviz_viz_write_frame.h"
#include "formats/viz/kviz_viz_written_names.h"
#include "formats/viz/kviz_writer_viz.h"
#include "io/kviz_exporter.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_scene_renamer.h"
#include "io/kviz_stream_options.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"

namespace {

constexpr int kFileVersion = 6100;

bool IsOneOf(const KString& name, std::initializer_list<const char*> names) {
    for (const char* candidate : names) {
        if (name == candidate) return true;
    }
    return false;
}

}  // namespace

KVizWriterViz6::KVizWriterViz6(KVizSdkManagerBase* manager, KVizExporter* exporter)
    : KVizWriter(manager), mExporter(exporter) {}

KVizWriterViz6::~KVizWriterViz6() {
    // A file still open here was given up by its caller (a pass that failed before or during
    // the write): it never takes the target's place, and closing it never ends the process.
    mWork.mWriteFailed = true;
    try {
        if (mFile) FileClose();
    } catch (...) {
        mFile.reset();
    }
    mWork.Discard();
}

KViz& KVizWriterViz6::Viz() {
    return *mFile;
}

// ---- the file ----------------------------------------------------------------------------------

bool KVizWriterViz6::FileCreate(const char* fileName) {
    if (!mFile) mFile.reset(IVizObject::Create());
    if (!mFile) {
        GetError().SetLastError(eUnidentifiedError, kVizWriteOutOfMemory);
        return false;
    }
    return mWork.Create(*mFile, fileName, kFileVersion, mFileMode != eAscii,
                        mFileMode == eEncrypted, GetError(), GetInfoText());
}

bool KVizWriterViz6::FileClose() {
    return viz6::CloseWorkFile(mFile, mWork, GetError());
}

KVizStreamOptions* KVizWriterViz6::GetWriteOptions() {
    return GetWriteOptions(nullptr);
}

KVizStreamOptions* KVizWriterViz6::GetWriteOptions(const char* /*file*/) {
    return KVizStreamOptionsVizWriter::Create(GetSdkManager(), "");
}

// ---- options and progress ----------------------------------------------------------------------

bool KVizWriterViz6::Option(const char* name) const {
    return viz6::OptionOn(mOptions, name);
}

KString KVizWriterViz6::PasswordOption() const {
    return viz6::PasswordOption(mOptions);
}

bool KVizWriterViz6::PasswordWanted() const {
    return Option("PASSWORD ENABLE") && !PasswordOption().IsEmpty();
}

bool KVizWriterViz6::ContainerFailed() {
    return Viz().GetLastErrorCode() >= 0;
}

void KVizWriterViz6::Comments(std::initializer_list<const char*> lines) {
    viz6::WriteComments(Viz(), lines);
}

void KVizWriterViz6::ResetProgress(const char* status, int total) {
    mProgress.Reset(mExporter, status, total);
}

void KVizWriterViz6::StepProgress() {
    mProgress.Step(mExporter);
}

// ---- naming before the write -------------------------------------------------------------------

bool KVizWriterViz6::PreprocessScene(KVizScene& scene) {
    mFormerNames.clear();
    // Within a pass every object keeps the name it has (or takes the one made from its node)
    // unless an earlier object of the pass holds it already: only then does its index follow.
    // A file read back and written again so keeps its names, and the two files are the same.
    std::unordered_set<std::string> taken;
    auto rename = [this, &taken](KVizObject* object, const KString& wanted, int i) {
        KString name = wanted;
        while (!taken.insert(name.Buffer()).second) name = name + "_" + i;
        // A former name that could not be kept could not be given back.
        KString former(object->GetName());
        if (!former.IsOk()) throw std::bad_alloc();
        mFormerNames.emplace_back(object, std::move(former));
        object->SetName(name.Buffer(), false);
    };
    const int attributes = scene.GetSrcObjectCount(KVizNodeAttribute::ClassId);
    for (int i = 0; i < attributes; ++i) {
        KVizObject* attribute = scene.GetSrcObject(KVizNodeAttribute::ClassId, i);
        KVizObject* node = attribute->GetDstObject(KVizNode::ClassId, 0);
        const KString name(attribute->GetName());
        rename(attribute, node && name.IsEmpty() ? KString(node->GetName()) : name, i);
    }
    taken.clear();
    const int deformers = scene.GetSrcObjectCount(KVizDeformer::ClassId);
    for (int i = 0; i < deformers; ++i) {
        auto* deformer = static_cast<KVizDeformer*>(scene.GetSrcObject(KVizDeformer::ClassId, i));
        KVizObject* attribute = deformer->GetDstObject(KVizNodeAttribute::ClassId, 0);
        KVizObject* node = attribute ? attribute->GetDstObject(KVizNode::ClassId, 0) : nullptr;
        const KString name(deformer->GetName());
        if (node && name.IsEmpty()) {
            const int type = deformer->GetDeformerType();
            const char* prefix = type == KVizDeformer::eSkin          ? "Skin "
                                 : type == KVizDeformer::eVertexCache ? "VertexCache "
                                                                      : " ";
            rename(deformer, KString(prefix) + node->GetName(), i);
        } else {
            rename(deformer, name, i);
        }
    }
    // Two meshes skinned to one bone give two unnamed clusters linked to the same node: the
    // later ones take their index, or the file would hold one of them twice under one name.
    taken.clear();
    const int subDeformers = scene.GetSrcObjectCount(KVizSubDeformer::ClassId);
    for (int i = 0; i < subDeformers; ++i) {
        KVizObject* sub = scene.GetSrcObject(KVizSubDeformer::ClassId, i);
        KVizObject* node = sub->GetSrcObject(KVizNode::ClassId, 0);
        const KString name(sub->GetName());
        rename(sub, node && name.IsEmpty() ? KString("Cluster ") + node->GetName() : name, i);
    }
    // The connections name the root "Model::Scene".
    mWrittenNames.Separate(scene, "Scene", GetInfoText());
    return PrepareForTarget(scene);
}

bool KVizWriterViz6::PrepareForTarget(KVizScene& scene) {
    const KString& version = GetTargetVersionName();
    KVizSceneRenamer renamer(&scene);
    auto convert = [&scene] {
        scene.ConvertNurbsSurfacesToNurbs();
        scene.ComputeMeshControlPointNormals();
        scene.RemoveNurbsCurveAttributes();
    };
    switch (GetTargetApplicationCode()) {
        case 4:
            renamer.RenameFor(4);
            return true;
        case 6:
            if (IsOneOf(version, {"VIZ200508_MB70", "VIZ60_MB60"})) {
                convert();
                renamer.RenameFor(3);
            } else if (version == "VIZ200602_MB75") {
                convert();
                renamer.RenameFor(2);
            } else if (IsOneOf(version, {"VIZ200608", "VIZ200611"})) {
                renamer.RenameFor(2);
            } else {
                return false;
            }
            return true;
        case 12:
            if (!IsOneOf(version, {"VIZ200508_MB70", "VIZ60_MB60", "VIZ200602_MB75"})) return false;
            convert();
            return true;
        default:
            return false;
    }
}

bool KVizWriterViz6::PostprocessScene(KVizScene& /*scene*/) {
    mWrittenNames.Restore();
    // Last named first, so an object named twice ends with its very first name.
    for (auto it = mFormerNames.rbegin(); it != mFormerNames.rend(); ++it) {
        it->first->SetName(it->second.Buffer(), false);
    }
    mFormerNames.clear();
    return GetTargetApplicationCode() == 6 &&
           IsOneOf(GetTargetVersionName(),
                   {"VIZ200508_MB70", "VIZ200602_MB75", "VIZ200608", "VIZ200611"});
}

// ---- the write ---------------------------------------------------------------------------------

bool KVizWriterViz6::Write(KVizScene* scene, KVizStreamOptions* options) {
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

bool KVizWriterViz6::Write(KVizScene* scene, KVizStreamOptions* options, IVizObject* file) {
    mOptions = nullptr;
    KVizStreamOptionsVizWriter* standBy = nullptr;
    if (dynamic_cast<KVizStreamOptionsVizWriter*>(options)) {
        mOptions = options;
    } else if (dynamic_cast<KVizStreamOptionsMotionWriter*>(options)) {
        // Motion options ask for the animation: the VIZ defaults with it on.
        standBy = KVizStreamOptionsVizWriter::Create(GetSdkManager(), "");
        if (standBy) {
            standBy->Reset();
            KVizProperty animation = standBy->GetOption("ANIMATION");
            if (animation.IsValid() && animation.GetPropertyDataType().GetType() == eVizValueBool) {
                animation.SetBool(true);
            }
        }
        mOptions = standBy;
    }
    // Counted failed until it is over: a write that stops half-way (memory, mostly) leaves its
    // work file to be discarded, never put in the target's place.
    const bool failedBefore = mWork.mWriteFailed;
    mWork.mWriteFailed = true;
    int failure = -1;
    if (!mOptions) failure = eStreamOptionsNotSet;
    if (failure < 0 && !scene) failure = eUnidentifiedError;
    const bool outside = failure < 0 && file;
    viz6::FilePtr own;
    if (outside) {
        own = std::move(mFile);
        mFile.reset(file);
    } else if (failure < 0 && !mFile) {
        failure = eFileNotCreated;
    }
    mUnmadeHeads.clear();  // worked out again for this write's manager and its data types
    mHeadAtIndex.clear();
    mRootDescendants = -1;
    mTakeNames.clear();
    mTakeNamesListed = false;
    try {
        if (failure < 0 && !WriteSections(*scene)) failure = eOutOfDiskSpace;
    } catch (...) {
        // The caller's container goes back to the caller before the failure leaves.
        if (outside) {
            static_cast<void>(mFile.release());
            mFile = std::move(own);
        }
        mOptions = nullptr;
        if (standBy) standBy->Destroy();
        throw;
    }
    if (outside) {
        static_cast<void>(mFile.release());  // the caller's container stays the caller's
        mFile = std::move(own);
    } else if (failure < 0 || failure == eOutOfDiskSpace) {
        // A failed section still leaves a well-formed file up to the failure.
        Viz().EndSection();
        WriteSummary(*scene, 0);
        if (failure < 0 && ContainerFailed()) failure = eOutOfDiskSpace;
    }
    if (failure >= 0) GetError().SetLastError(failure);
    if (failure < 0 && !outside && Viz().TextsReplaced()) {
        Warn("A '\"', CR or LF in a name or text was written as \"'\" or a blank: the text form has "
             "no escape for them");
    }
    mWork.mWriteFailed = failedBefore || failure >= 0;
    mOptions = nullptr;
    if (standBy) standBy->Destroy();
    return failure < 0;
}

bool KVizWriterViz6::WriteSections(KVizScene& scene) {
    scene.ConnectLayerMaterialsToNodes();
    scene.ConnectLayerTexturesToNodes();
    scene.ConnectTextureVideos();
    const int nodes = scene.GetNodeCount();
    mNodes.clear();
    mNodes.reserve(static_cast<std::size_t>(nodes));
    for (int i = 0; i < nodes; ++i) mNodes.push_back(scene.GetNode(i));
    bool ok = true;
    auto section = [&](void (KVizWriterViz6::*write)(KVizScene&)) {
        if (!ok) return;
        (this->*write)(scene);
        ok = !ContainerFailed();
    };
    section(&KVizWriterViz6::WriteDefinitions);
    section(&KVizWriterViz6::WriteObjects);
    WritePassword();
    section(&KVizWriterViz6::WriteRelations);
    section(&KVizWriterViz6::WriteConnections);
    section(&KVizWriterViz6::WriteTakes);
    if (ok && Option("GLOBAL SETTINGS")) {
        Comments({"Version 5 settings", KString('-', 66).Buffer(), ""});
        {
            viz6::Block version5(Viz(), "Version5");
            WriteLightSettings(scene);
            WriteTimeSettings(scene);
            WriteRendererSetting(scene);
        }
        ok = !ContainerFailed();
    }
    return ok;
}

void KVizWriterViz6::WritePassword() {
    if (PasswordWanted()) Viz().WritePassword(PasswordOption().Buffer());
}

// ---- summary -----------------------------------------------------------------------------------

void KVizWriterViz6::WriteSummary(KVizScene& scene, int mediaCount) {
    viz6::SummaryCounts counts;
    counts.mConstraints = scene.GetSrcObjectCount(KVizConstraint::ClassId);
    counts.mMedia = mediaCount;
    counts.mModels = mRootDescendants;
    if (mTakeNamesListed) counts.mTakeNames = &mTakeNames;
    viz6::WriteSummary(Viz(), scene, *mOptions, PasswordWanted(), counts, true);
}

int KVizWriterViz6::RootDescendants(KVizScene& scene) {
    if (mRootDescendants < 0) {
        KVizNode* root = scene.GetRootNode();
        mRootDescendants = root ? root->GetChildCount(true) : 0;
    }
    return mRootDescendants;
}

// ---- the registry's factory --------------------------------------------------------------------

KVizWriter* KVizCreateVizWriter(KVizSdkManagerBase* manager, KVizExporter* exporter, int subIndex) {
    static const int kModes[] = {KVizWriterViz6::eBinary, KVizWriterViz6::eAscii,
                                 KVizWriterViz6::eEncrypted};
    if (subIndex == 3 || subIndex == 4) {
        auto* writer = new KVizWriterViz(manager, exporter);
        writer->SetFileMode(subIndex == 3 ? KVizWriterViz::eBinary : KVizWriterViz::eAscii);
        return writer;
    }
    if (subIndex < 0 || subIndex > 2) return nullptr;
    auto* writer = new KVizWriterViz6(manager, exporter);
    writer->SetFileMode(kModes[subIndex]);
    return writer;
}

void KVizWriterViz6::Warn(const char* text) {
    KString& info = GetInfoText();
    if (!info.IsEmpty()) info += "\n";
    info += text;
}
