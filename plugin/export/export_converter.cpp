// The export main pass: the host scene walked into a VIZ scene, then written.
#include "plugin/export/export_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "animation/kpiece_storage.h"
#include "animation/kviz_kfcurve_filters.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_user_notification.h"
#include "core/support/kitem_array_storage.h"
#include "core/support/ktime.h"
#include "io/kviz_exporter.h"
#include "io/kviz_scene_renamer.h"
#include "io/kviz_stream_options.h"
#include "plugin/converters/camera_converter.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/light_converter.h"
#include "plugin/converters/made_or_throw.h"
#include "plugin/converters/pass_support.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/export/export_effectors.h"
#include "plugin/images/image_converters.h"
#include "plugin/shell/host_text.h"
#include "plugin/shell/option_dialogs.h"
#include "plugin/shell/option_sets.h"
#include "plugin/shell/progress_reporter.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_skeleton.h"

namespace {


constexpr int kMessageExportFailed = 11;
constexpr int kHostWarning = 2;
constexpr int kRenameForExport = 10;

const char* const kScaleNodeName = "Viz_Root";
const char* const kCurrentTake = "Take 001";

// What a host object becomes, by its class mask; the first matching test decides.
enum class ExportKind { kGeometry, kLight, kLightPart, kCamera, kCameraPart };

// The kind picks the converter and attribute in CreateNodes; the gate is the export option that
// must be on for the object to get a node at all.
struct Classification {
    ExportKind kind;
    OptionIndex gate;
};

// The groups are tested in the order geometry, light, camera, so a mask with bits of two groups
// goes to the earlier one. Within a group only the exact mask counts as the light or camera
// itself: kMaskLight alone gives kLight, while another mask of that group gives kLightPart. A mask
// that matches no group is treated as geometry, behind the geometry option.
Classification Classify(int mask) {
    if (mask & kMaskGeometryGroup) return {ExportKind::kGeometry, ExportOption::kExportGeometry};
    if (mask & kMaskLightGroup) return {mask == kMaskLight ? ExportKind::kLight : ExportKind::kLightPart, ExportOption::kExportLights};
    if (mask & kMaskCameraGroup)
        return {mask == kMaskCamera ? ExportKind::kCamera : ExportKind::kCameraPart, ExportOption::kExportCameras};
    return {ExportKind::kGeometry, ExportOption::kExportGeometry};
}

bool OptionIsOn(DuzuviRdkManager& manager, OptionIndex index) {
    return static_cast<bool>(manager.GetOptionSets()->GetValue(index));
}

// Brings a colour component into the range 0 to 1: -0.2 becomes 0, 1.4 becomes 1, and NaN, which
// compares false with everything, becomes 0.
double Clamp01(double value) { return std::isnan(value) ? 0.0 : std::min(1.0, std::max(0.0, value)); }

void LogWarning(const std::string& text) {
    Halvex::Application().LogMessage(HostText("Export: " + text), kHostWarning);
}

}  // namespace

// Lets the caller both use a rate and report that it was replaced. The flag is written on each
// call, so one variable can serve several rates in turn.
double UsableFrameRate(double rate, bool& warn) {
    warn = !IsUsableFrameRate(rate);
    return UsableFrameRate(rate);
}

// The steps share members and depend on their order. The scene must exist before the nodes, since
// light converters receive it, and all nodes before the hierarchy. ReadPlayControl has to come
// before the time mode, the node walk, the master scale, the takes and the pivots, which use its
// range and rates. A refused file or a cancelled dialog returns before the progress display is
// started; after that the result is whatever WriteFile returns.
int ExportConverter::Convert(const KString& fileName, int) {
    if (const int refused = PrepareExporter(fileName); refused != kConversionSuccess) return refused;
    if (!AskForOptions()) return kConversionCancelled;
    // Past the dialog nothing the pass does changes an option: each is read from the host once,
    // though the converters ask for some at every object.
    const OptionHold options;
    StartProgress();
    RegisterImageConverters(mManager.get());
    Halvex::Project project = Halvex::Application().GetActiveProject();
    const Halvex::Scene hostScene = project.GetActiveScene();
    const Halvex::Model sceneRoot = hostScene.GetRoot();
    // The scene's arrays (a mesh's points and normals, ...) are made by the thousand and go with
    // the run's manager: they take the pass's chunks, as its nodes do, rather than fresh heap.
    KPieceStorage::ServeItemArrays();
    // This object needs a name: a temporary would be destroyed at the end of the statement,
    // whereas this one lasts until the conversion returns.
    const KItemArrayStorage::Taking arraysFromChunks;
    CreateScene();
    CreateNodes(sceneRoot, hostScene);
    BuildHierarchy(sceneRoot);
    SetDefaultCamera();
    ExportTargets();
    ExportAmbientLight(sceneRoot);
    ReadPlayControl();
    ExportTimeMode();
    RunNodeWalk();
    HandleEffectors();
    ApplyMasterScale();
    ExportCustomParameterSets(mScene->GetRootNode());
    ExportSkinsAndBindPose();
    ExportTakes();
    PreparePivots(fileName);
    ApplyNameSpaces();
    RenameForExport();
    const int written = WriteFile(fileName);
    ProgressReporter::Instance().Show(false);
    return written;
}

// Runs before the dialog, so a file that cannot be opened for export is reported without asking
// the user for options first.
int ExportConverter::PrepareExporter(const KString& fileName) {
    mManager->CreateExporter();
    KVizExporter* exporter = mManager->GetExporter();
    if (!exporter || !exporter->Initialize(fileName.Buffer())) return kConversionFileError;
    return kConversionSuccess;
}

bool ExportConverter::AskForOptions() { return mSilent || ShowExportDialog(*mManager) != 0; }

void ExportConverter::StartProgress() {
    ProgressReporter& progress = ProgressReporter::Instance();
    progress.Show(!mSilent);
    progress.SetCaption("EXPORT");
}

namespace {

constexpr int kWarningSeverity = 2;

// A name holding control characters is written with '_' for each: the log says which object.
void SayControlCharacters(const std::string& hostName) {
    if (std::none_of(hostName.begin(), hostName.end(), IsControlCharacter)) return;
    std::string shown;
    for (const char c : hostName) {
        char code[8];
        // The cast to unsigned char keeps a negative char from being widened to something like
        // FFFFFF80. The text is four characters long, a tab giving \x09, and fits the buffer with
        // its terminator.
        std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        shown += IsControlCharacter(c) ? std::string(code) : std::string(1, c);
    }
    Halvex::Application().LogMessage(
        HostText("Export: \"" + shown + "\" is named \"" + WithoutControlCharacters(hostName) + "\" in the file"),
        kWarningSeverity);
}

}  // namespace

void ExportConverter::CreateScene() { mScene = MadeOrThrow(mManager->CreateKVizScene()); }

// Makes a flat list of nodes; parents are set later by BuildHierarchy. An object whose option is
// off gets no node, so later steps must not expect one for every host object.
void ExportConverter::CreateNodes(const Halvex::Model& sceneRoot, const Halvex::Scene& hostScene) {
    const std::vector<Halvex::CRef> objects =
        sceneRoot.FindChildren(Halvex::CString(), Halvex::CString(), {Halvex::hx3DObjectFamily}, true).Items();
    ProgressReporter& progress = ProgressReporter::Instance();
    progress.SetMinimum(0, true);
    progress.SetMaximum(static_cast<int>(objects.size()), true);
    progress.SetStatusText("Preparing internal structures...", true);
    progress.Reset();
    const long cameras =
        sceneRoot.FindChildren(Halvex::CString(), Halvex::hxCameraPrimType, {Halvex::hxCameraFamily}, true).GetCount();
    // Counted over the whole host scene before the loop, which needs the answer at the first
    // camera it meets. The count ignores the camera option, so mSingleCamera can be true while
    // mDefaultCamera stays null.
    mSingleCamera = cameras == 1;
    for (const Halvex::CRef& object : objects) {
        // The host root gets no node of its own: the VIZ scene's root node stands for it when the
        // hierarchy is built.
        if (object == sceneRoot) continue;
        // The host's full name is read once for the node's name and the warning about it.
        const Halvex::HXObject item(object);
        const std::string fullName = item.GetFullName().ToUtf8();
        const std::string name = VizNodeNameFromHostObject(item, fullName, item.GetType() == Halvex::hxModelType);
        SayControlCharacters(fullName);
        const Classification classification = Classify(HostObjectClassMask(object));
        if (OptionIsOn(*mManager, classification.gate)) {
            PluginNode* node = MadeOrThrow(mManager->CreateNode(name.c_str()));
            node->SetHostRef(object, false);
            node->SetUserNotification(mManager->GetUserNotification());
            mNodes.Add(node);
            switch (classification.kind) {
                case ExportKind::kLight:
                    // The pointer is not stored because a converter registers itself with its node
                    // in its constructor, and the node deletes it.
                    new LightConverter(mScene, node);
                    node->SetNodeAttribute(MadeOrThrow(mManager->CreateKVizLight()));
                    break;
                case ExportKind::kCamera:
                    new CameraConverter(node);
                    node->SetNodeAttribute(MadeOrThrow(mManager->CreateKVizCamera()));
                    if (mSingleCamera) mDefaultCamera = node;
                    break;
                // Geometry, light parts and camera parts share this converter, and no attribute is
                // set for them here.
                default: new GeometryConverter(mManager.get(), node); break;
            }
            node->SetHostObject(hostScene);
            node->SetHostScene(hostScene);
        }
        // Stepped for objects without a node as well, because the maximum is the number of objects
        // found.
        progress.Step();
    }
}

// Needs all nodes to be made already, as a parent is looked up by its host reference and may come
// later in the list than its child. A node whose host parent has no node, for example because that
// parent's option is off, is not attached here.
void ExportConverter::BuildHierarchy(const Halvex::Model& sceneRoot) {
    ProgressReporter& progress = ProgressReporter::Instance();
    progress.SetStatusText("Building hierarchy...", true);
    progress.SetMaximum(mNodes.GetCount(), true);
    progress.Reset();
    KVizNode* root = mScene->GetRootNode();
    for (PluginNode* node : mNodes.Nodes()) {
        const Halvex::CRef object = node->GetHostRef();
        const Halvex::CRef parent = Halvex::HXObject(object).GetParent();
        // An object that names itself as its parent is handled as a top-level one, just like a
        // direct child of the host root.
        if (parent == object || parent == sceneRoot) {
            root->AddChild(node);
        } else if (PluginNode* parentNode = FindNodeByHostRef(mNodes, parent); parentNode && parentNode != node) {
            parentNode->AddChild(node);
        }
        progress.Step();
    }
}

void ExportConverter::SetDefaultCamera() {
    // Both tests are needed: with the camera option off, a scene with one camera has no camera
    // node to name.
    if (mSingleCamera && mDefaultCamera) mScene->GetGlobalCameraSettings().SetDefaultCamera(mDefaultCamera->GetName());
}

void ExportConverter::ExportTargets() {
    ExportLookAtTargets("light");
    ExportLookAtTargets("camera");
    // Nulls, meshes and the other objects keep where they look as well.
    ExportLookAtTargets(nullptr);
}

// Reads the red, green and blue parts of the ambience at the current time. Each is clamped to the
// range 0 to 1, and alpha is fixed at 1.
void ExportConverter::ExportAmbientLight(const Halvex::Model& sceneRoot) {
    const Halvex::Property lighting(sceneRoot.GetProperties().GetItem(Halvex::CString(L"Ambient Lighting")));
    const Halvex::Parameter ambience = lighting.GetParameter(L"ambience");
    const auto component = [&](const wchar_t* name) {
        return Clamp01(static_cast<double>(ambience.GetParameterValue(name, Halvex::kCurrentTime)));
    };
    mScene->GetGlobalLightSettings().SetAmbientColor(
        KVizColorRGBA(component(L"red"), component(L"green"), component(L"blue"), 1.0));
}

// In and Out are frame numbers, turned into seconds only in ExportTakes. Two rates are kept: mRate
// times the exported animation, and mResamplingRate is used where curves are sampled anew, for the
// master scale and the pivots. Both serve as divisors later, so each is replaced when unusable,
// and the warning quotes the value the host gave.
void ExportConverter::ReadPlayControl() {
    const Halvex::Property play = Halvex::Application().GetActiveProject().GetPlayControl();
    mIn = static_cast<float>(play.GetParameterValue(L"In", Halvex::kCurrentTime));
    mOut = static_cast<float>(play.GetParameterValue(L"Out", Halvex::kCurrentTime));
    const float rate = static_cast<float>(play.GetParameterValue(L"Rate", Halvex::kCurrentTime));
    bool warn = false;
    mRate = static_cast<float>(UsableFrameRate(rate, warn));
    if (warn) LogWarning("the play control's rate " + std::to_string(rate) + " cannot time the export; 30 frames per second are used.");
    const double resampling = mManager->GetOptionSets()->GetResamplingRate(false);
    mResamplingRate = UsableFrameRate(resampling, warn);
    if (warn) LogWarning("the resampling rate " + std::to_string(resampling) + " cannot sample the export; 30 frames per second are used.");
}

void ExportConverter::ExportTimeMode() {
    mScene->GetGlobalTimeSettings().SetTimeMode(KTime::GetTimeModeFromFrameRate(mRate));
}

void ExportConverter::RunNodeWalk() {
    ProgressReporter& progress = ProgressReporter::Instance();
    progress.Reset();
    progress.SetMaximum(mNodes.GetCount(), true);
    ExportNodes(mScene->GetRootNode(), mIn, mOut, mRate);
    KeepChildrenOfTurnedNodes(mScene->GetRootNode());
}

// Either plots the effectors' motion through PlotEffectors or keeps them. A kept effector becomes
// a limb node in type, and the flag on its node still records that it was an effector.
void ExportConverter::HandleEffectors() {
    if (!OptionIsOn(*mManager, ExportOption::kKeepHalvexEffectors)) {
        PlotEffectors(mNodes, *mManager);
        return;
    }
    // The effectors stay as the host has them: limb nodes with the animation as exported.
    for (PluginNode* node : mNodes.Nodes()) {
        KVizSkeleton* skeleton = node->GetSkeleton();
        if (!skeleton || skeleton->GetSkeletonType() != KVizSkeleton::eEffector) continue;
        skeleton->SetSkeletonType(KVizSkeleton::eLimbNode);
        node->SetEffector(true);
    }
}

// Works on the root's direct children only. Ordinary ones move under one new node that carries the
// scaling; those recognised as scale nodes already have the scaling multiplied into their own
// curves, so that no second scale node is stacked above them. A scale of exactly 1 leaves the
// scene as it is.
void ExportConverter::ApplyMasterScale() {
    const double scale = mManager->GetOptionSets()->GetMasterScale(false);
    if (scale == 1.0) return;
    KVizNode* root = mScene->GetRootNode();
    // The children are sorted into lists first, because AddChild takes a child away from its old
    // parent and would shift the indexes of a loop over the root.
    std::vector<KVizNode*> scaleNodes;
    std::vector<KVizNode*> others;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        KVizNode* child = root->GetChild(i);
        (KVizIsVizRootNode(child) ? scaleNodes : others).push_back(child);
    }
    const KVizVec4 scaling(scale, scale, scale, 0.0);
    if (!others.empty()) {
        PluginNode* scaleNode = mManager->CreateNode(kScaleNodeName);
        scaleNode->SetLclScaling(scaling);
        for (KVizNode* child : others) scaleNode->AddChild(child);
        root->AddChild(scaleNode);
    }
    if (scaleNodes.empty()) return;
    KVizAffineMatrix matrix;
    matrix.SetTRS(KVizVec4(), KVizVec4(), scaling);
    KVizKFCurveFilterMatrixConverter* filter = KVizKFCurveFilterMatrixConverter::Create(mManager.get(), "");
    KTime period;
    // The sampling period in seconds is the inverse of the rate: 25 samples per second give 0.04.
    period.SetSeconds(1.0 / mResamplingRate);
    filter->SetResamplingPeriod(period);
    filter->SetGenerateLastKeyAtStopTime(true);
    filter->SetApplyUnroll(false);
    filter->SetExtraOption(false);
    filter->SetApplyConstantKeyReducer(true);
    filter->SetSourceMatrix(7, matrix);
    for (KVizNode* node : scaleNodes) {
        // For example, a master scale of 2 over a node scaled by 0.5 multiplies out to no
        // transform at all.
        const KVizAffineMatrix product = matrix * node->EvaluateGlobalTransform();
        if (product == KVizAffineMatrix()) {
            // The scale node undoes the new scaling: it goes, its children take its place.
            KVizNode* parent = node->GetParent();
            parent->RemoveChild(node);
            while (node->GetChildCount() > 0) parent->AddChild(node->GetChild(0));
            continue;
        }
        KVizTakeNode* take = node->GetCurrentTakeNode();
        if (take && take->GetKFCurveNode()) filter->Apply(*take->GetKFCurveNode(), true);
    }
}

// Gives every take of the scene the same time span, both local and reference. Frames are
// multiplied by the length of one frame: In 1 and Out 100 at 25 frames per second give 0.04 and 4
// seconds.
void ExportConverter::ExportTakes() {
    const float period = 1.0f / mRate;
    KTime start, stop;
    start.SetSeconds(static_cast<double>(mIn * period));
    stop.SetSeconds(static_cast<double>(mOut * period));
    KArrayTemplate<KString*> names;
    mScene->FillTakeNameArray(names);
    for (int i = 0; i < names.GetCount(); ++i) {
        KVizTakeRecord record;
        record.mName = *names[i];
        record.mLocalTimeSpan = {start, stop};
        record.mReferenceTimeSpan = {start, stop};
        mScene->SetTakeInfo(record);
        // The array holds only pointers, and the strings belong to the caller once it is filled.
        // The record has been handed over by now, so the name is no longer needed.
        delete names[i];
    }
    mScene->SetCurrentTakeName(kCurrentTake);
}

// The file name is needed because the preparation differs between VIZ files and other formats. The
// pivots are converted, at the resampling rate, only when PreparePivotSets returns true.
void ExportConverter::PreparePivots(const KString& fileName) {
    KVizNode* root = mScene->GetRootNode();
    const bool vizFile = IsVizWriterFor(fileName.Buffer(), OptionIsOn(*mManager, ExportOption::kAsciiViz));
    DropGeometricTransforms(root, vizFile);
    if (PreparePivotSets(root, vizFile)) root->ConvertPivotSet(0, mResamplingRate, true);
}

void ExportConverter::ApplyNameSpaces() { ApplyParentNamespaces(mManager.get(), mScene->GetRootNode()); }

void ExportConverter::RenameForExport() {
    // The nodes' names are made with ':' between names already: a '.' left in one is part of a
    // host name, which the renaming would read as a separator.
    ReplaceInNodeNames(mScene->GetRootNode(), '.', kHiddenNameDot);
    MarkOwnNameMarks(mScene->GetRootNode());
    KVizSceneRenamer(mScene).RenameFor(kRenameForExport);
    ReplaceInNodeNames(mScene->GetRootNode(), kHiddenNameDot, '.');
    // The names were changed through the scene and not through mNodes, so what the list holds
    // about its nodes has to be marked as out of date.
    mNodes.Invalidate();
}

// Each failure adds a detail to the user notification before returning kConversionWriteFailed, so
// the caller need not explain it again.
int ExportConverter::WriteFile(const KString& fileName) {
    KVizExporter* exporter = mManager->GetExporter();
    KVizUserNotification* notification = mManager->GetUserNotification();
    const int writer = FindWriterForFileName(fileName.Buffer(), OptionIsOn(*mManager, ExportOption::kAsciiViz));
    // A negative index means that no writer matches the file's extension; the message then lists
    // the extensions that are known.
    if (writer < 0) {
        notification->AddDetail(kMessageExportFailed,
                                KString("No writer knows the extension of ") + fileName + "; known extensions: " +
                                    KnownWriterExtensions());
        return kConversionWriteFailed;
    }
    if (!exporter->SetFileFormat(writer)) {
        notification->AddDetail(kMessageExportFailed, KString(exporter->GetLastErrorString()) + " (" + fileName + ")");
        return kConversionWriteFailed;
    }
    ProgressReporter& progress = ProgressReporter::Instance();
    // The range changes from numbers of nodes to 0 to 100 for the writing itself.
    progress.SetMinimum(0, true);
    progress.SetMaximum(100, true);
    // The other formats' writers refuse VIZ options: they get their own defaults.
    KVizStreamOptions* options = nullptr;
    if (exporter->IsVizFormat()) {
        options = MadeOrThrow(KVizStreamOptionsVizWriter::Create(mManager.get(), ""));
        KVizProperty embedded = options->GetOption("EMBEDDED");
        if (embedded.IsValid()) embedded.SetBool(OptionIsOn(*mManager, ExportOption::kEmbedTextures));
    }
    const bool written = exporter->Export(mScene, options);
    KString info;
    // The information text is fetched and reported before the result is tested, so that it reaches
    // the user after a failed export too.
    exporter->GetInfoString(info);
    ReportInfoText(notification, info);
    if (!written) {
        notification->AddDetail(kMessageExportFailed, KString(exporter->GetLastErrorString()) + " (" + fileName + ")");
        return kConversionWriteFailed;
    }
    return kConversionSuccess;
}
