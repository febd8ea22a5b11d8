#include "plugin/import/import_converter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/object/kviz_user_notification.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_scene_renamer.h"
#include "io/kviz_stream_options.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/node_walk.h"
#include "plugin/converters/object_converter.h"
#include "plugin/converters/pass_support.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/images/image_converters.h"
#include "plugin/shell/callback_guard.h"
#include "plugin/shell/option_dialogs.h"
#include "plugin/shell/progress_reporter.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_surface_material.h"

namespace {

constexpr OptionIndex kCarriedOptions[kCarriedImportOptionCount] = {1,  3,  4,  33, 34, 35, 36, 37, 38, 40, 47, 52,
                                                                    53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};
const wchar_t* const kChildCompensation = L"HX3D_NODETRANSFORM_CHILD_COMPENSATE";
const wchar_t* const kPlayValues[] = {L"In", L"Key", L"Current"};
constexpr int kRenameForHost = 11;
constexpr double kBindPoseTolerance = 0.0001;
constexpr int kMessageReadWrite = 6;

Halvex::CValue RunHostCommand(const wchar_t* name, const Halvex::CValueArray& arguments) {
    Halvex::CValue returned;
    Halvex::Application().ExecuteCommand(name, arguments, returned);
    return returned;
}

// A boolean stream option switched off when it exists and is a boolean.
void SwitchOffOption(KVizStreamOptions* options, const char* name) {
    KVizProperty option = options->GetOption(name);
    if (!option.IsValid() || !option.GetPropertyDataType().IsValid()) return;
    if (option.GetPropertyDataType().GetType() == eVizValueBool) option.SetBool(false);
}

// The root node's own skin clusters plus those of every node below it.
int SkinClusterCount(KVizNode* root) {
    int count = 0;
    CountSkinClusters(root, count);
    return count;
}

KVizNode* FirstVizRoot(KVizNode* root) {
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (KVizIsVizRootNode(root->GetChild(i))) return root->GetChild(i);
    return root;
}

}  // namespace

// What the import changes in the host for its duration: the child-compensation preference, and
// the play control's "In", "Key" and "Current". Whatever way the pass ends, both get back their
// former values (or, for a new scene, the play range of the imported animation).
class ImportConverter::HostSettings {
public:
    HostSettings() {
        mPreference.Add(Halvex::CValue(kChildCompensation));
        mPreference.Add(Halvex::CValue(false));
        const Halvex::CValue former = RunHostCommand(L"GetUserPref", mPreference);
        Halvex::CValueArray switchedOff = mPreference;
        mPreference[1] = former;
        try {
            RunHostCommand(L"SetUserPref", switchedOff);
        } catch (...) {
            // The host may have taken the new value before the call failed: the destructor does
            // not run for an object never made, so the former value goes back here.
            if (!PutPreferenceBack())
                ReportCallbackFailure("VIZImport", "the host's preferences could not all be put back");
            throw;
        }
    }
    // Each value is put back on its own, with what it needs made beforehand; a step the host
    // cannot take at once (short of memory) is tried again, and one that still fails is logged
    // while the others go back. Nothing leaves: this runs while a failure may be unwinding.
    ~HostSettings() {
        if (!mRestored && !Restore())
            ReportCallbackFailure("VIZImport", "the host's play range and preferences could not all be put back");
    }
    // Puts every value back once; false when one of them could not be (the host short of
    // memory), which a pass that has otherwise succeeded reports as its failure.
    bool Restore() {
        mRestored = true;
        bool restored = true;
        if (mPlaySaved) {
            for (int i = 0; i < 3; ++i)
                restored = Retried([&] { mPlayParameters[i].PutValue(mPlay[i]); }) && restored;
        }
        return PutPreferenceBack() && restored;
    }
    HostSettings(const HostSettings&) = delete;
    HostSettings& operator=(const HostSettings&) = delete;

    // The values are put back as the host held them, whatever their size.
    void HoldPlayControl() {
        Halvex::Property play = Halvex::Application().GetActiveProject().GetPlayControl();
        for (int i = 0; i < 3; ++i) {
            mPlayParameters[i] = play.GetParameter(kPlayValues[i]);
            mPlay[i] = mPlayParameters[i].GetValue();
        }
        mPlaySaved = true;
        for (Halvex::Parameter& parameter : mPlayParameters) parameter.PutValue(Halvex::CValue(0));
    }

    // The values to put back become the first frame of the interval; "Out" is set at once past
    // its last frame. Frames beyond what the play control holds are clamped, with a warning.
    void StartPlayRangeAt(double startSeconds, double stopSeconds, double rate, KVizUserNotification* notification) {
        bool clamped = false;
        const int start = PlayFrame(startSeconds * rate, clamped);
        const int stop = PlayFrame(stopSeconds * rate + 1.0, clamped);
        for (Halvex::CValue& value : mPlay) value = Halvex::CValue(start);
        Halvex::Application().GetActiveProject().GetPlayControl().GetParameter(L"Out").PutValue(Halvex::CValue(stop));
        if (clamped && notification)
            notification->AddDetail(kMessageReadWrite,
                                    KString(("The animation runs from frame " + std::to_string(startSeconds * rate) +
                                             " to frame " + std::to_string(stopSeconds * rate) +
                                             ", beyond the frames the play control holds; its play range is cut to " +
                                             std::to_string(start) + " - " + std::to_string(stop))
                                                .c_str()));
    }

private:
    // The frame as the play control's whole number; clamped says it did not fit.
    static int PlayFrame(double frame, bool& clamped) {
        constexpr double kLowest = std::numeric_limits<int>::min(), kHighest = std::numeric_limits<int>::max();
        if (std::isnan(frame)) {
            clamped = true;
            return 0;
        }
        if (frame < kLowest || frame > kHighest) {
            clamped = true;
            return frame < kLowest ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
        }
        return static_cast<int>(frame);
    }

    template <class Step>
    static bool Retried(Step step) noexcept {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                step();
                return true;
            } catch (...) {
            }
        }
        return false;
    }

    bool PutPreferenceBack() noexcept {
        return Retried([&] {
            Halvex::CValue returned;
            Halvex::Application().ExecuteCommand(mSetUserPref, mPreference, returned);
        });
    }

    Halvex::CValueArray mPreference;
    const Halvex::CString mSetUserPref{L"SetUserPref"};
    Halvex::Parameter mPlayParameters[3];
    Halvex::CValue mPlay[3];
    bool mPlaySaved = false;
    bool mRestored = false;
};

// The objects of the host scene when the import starts making its own, and where it may add to
// it: below the scene root or any object the scene holds (new objects go after the children an
// object had), and in the material library. Everything is noted beforehand, so that taking back
// what the import added needs no memory: the host may have none left when the import fails.
class ImportConverter::HostObjectsHeld {
public:
    HostObjectsHeld() {
        const Halvex::X3DObject root = Halvex::Application().GetActiveSceneRoot();
        const Halvex::CRefArray objects = root.FindChildren();
        mObjects.reserve(static_cast<std::size_t>(objects.GetCount()));
        mPlaces.reserve(static_cast<std::size_t>(objects.GetCount()) + 2);
        Note(Halvex::Scene(Halvex::Application().GetActiveProject().GetActiveScene()).GetActiveMaterialLibrary());
        Note(root);
        for (long i = 0; i < objects.GetCount(); ++i) {
            mObjects.push_back(objects.GetItem(i).Data().get());
            Note(objects.GetItem(i));
        }
        std::sort(mObjects.begin(), mObjects.end());
    }

    // Deletes every element added below a noted place, with what lies below it (the import's
    // objects, and the materials it made for them), newest first. An element held before is
    // never taken, whatever place it has come to.
    void RemoveOthers() const noexcept {
        // Objects before materials: a material goes once nothing the import made uses it.
        for (auto place = mPlaces.rbegin(); place != mPlaces.rend(); ++place) {
            for (long i = Halvex::Removal::ChildCount(place->element) - 1; i >= place->children; --i) {
                const Halvex::CRef child = Halvex::Removal::ChildAt(place->element, i);
                if (child.IsValid() && !Held(child)) Halvex::Removal::Delete(child);
            }
        }
    }

private:
    struct Place {
        Halvex::CRef element;
        long children;
    };

    void Note(const Halvex::CRef& element) { mPlaces.push_back({element, Halvex::Removal::ChildCount(element)}); }
    bool Held(const Halvex::CRef& object) const noexcept {
        return std::binary_search(mObjects.begin(), mObjects.end(), object.Data().get());
    }

    // The objects themselves are kept by the places' handles and the scene: a held object's
    // address cannot be taken by a new one meanwhile. The library is noted first, so that it is
    // gone through last.
    std::vector<const Halvex::detail::ObjectData*> mObjects;
    std::vector<Place> mPlaces;
};

ImportConverter::~ImportConverter() = default;

Halvex::CValue ImportConverter::Option(OptionIndex index) const { return mManager->GetOptionSets()->GetValue(index); }

KVizUserNotification* ImportConverter::Notification() const { return mManager->GetUserNotification(); }

PluginNode* ImportConverter::NewPluginNode(const char* name) { return mManager->CreateNode(name); }

void ImportConverter::SaveImportOptions(CarriedImportOptions& values) {
    for (int i = 0; i < kCarriedImportOptionCount; ++i) values[i] = mManager->GetOptionSets()->GetValue(kCarriedOptions[i]);
}

void ImportConverter::RestoreImportOptions(const CarriedImportOptions& values) {
    for (int i = 0; i < kCarriedImportOptionCount; ++i) mManager->GetOptionSets()->SetValue(kCarriedOptions[i], values[i]);
}

int ImportConverter::Convert(const KString& fileName, int take) {
    if (const int failed = OpenFile(fileName); failed != kConversionSuccess) return failed;
    if (const int chosen = ChooseTake(take); chosen != kConversionSuccess) return chosen;
    HostSettings host;
    KVizImporter* importer = mManager->GetImporter();
    // A VIZ file lists its takes before the read; the other readers fill theirs as they read.
    const bool takesListed = importer->IsVizFormat();
    if (takesListed && take > importer->GetTakeCount()) return kConversionInvalidTake;
    if (takesListed && take == -1) take = importer->GetTakeCount() - 1;
    RegisterImageConverters(mManager.get());
    KVizScene* scene = mManager->CreateKVizScene();
    if (!scene) throw std::bad_alloc();
    if (!ReadFile(scene)) return kConversionImporterFailed;
    const KString filledTake = takesListed ? KString() : TakeOfReadFile(scene, take);
    if (!takesListed && filledTake.IsEmpty()) return kConversionInvalidTake;
    // A new scene is started only once the file has been read: a failed import leaves the
    // user's scene as it was.
    if (mManager->GetOptionSets()->GetLoadMode() == kCreate) StartNewScene();
    KVizNode* root = scene->GetRootNode();
    ProgressReporter::Instance().SetCaption("IMPORT");
    ReplaceNameSpaces(root);
    PrepareMasterScale(root);
    host.HoldPlayControl();
    if (takesListed) SelectTake(scene, take);
    else scene->SetCurrentTakeName(filledTake.Buffer());
    PrepareScene(scene);
    // A failure while the host objects are made (memory, mostly) takes back those the import
    // added, so that the scene is left as the user had it.
    const HostObjectsHeld held;
    try {
        CreateHostObjects(scene);
        ImportChainAnimation(root);
        CreateDirectionConstraints(scene);
        ImportCustomParameters(root);
        mScene = scene;
        ProgressReporter::Instance().SetMaximum(mNodes.GetCount(), true);
        ImportAnimations(root);
        if (OptionOn(ImportOption::kImportSkins)) ImportBindPosesAndEnvelopes(scene);
        ImportAmbientLight(scene);
        if (mManager->GetOptionSets()->GetLoadMode() == kCreate) {
            KTime start, stop;
            root->GetSubtreeAnimationInterval(start, stop);
            host.StartPlayRangeAt(start.GetSeconds(), stop.GetSeconds(),
                                  UsableFrameRate(GetPlayControlRate(), Notification()), Notification());
        }
        FreeMaterialHostReferences();
    } catch (...) {
        held.RemoveOthers();
        throw;
    }
    ProgressReporter::Instance().Hide();
    // An import whose settings cannot be put back has not ended as the user expects.
    if (!host.Restore()) throw std::bad_alloc();
    return kConversionSuccess;
}

int ImportConverter::OpenFile(const KString& fileName) {
    mManager->CreateImporter();
    KVizImporter* importer = mManager->GetImporter();
    // The reader is the registry's for the file's extension; VIZ for any other name.
    int reader = -1;
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    if (importer && registry && registry->DetectReaderForFileName(fileName.Buffer(), reader) && reader >= 0)
        importer->SetFileFormat(reader);
    if (importer && importer->Initialize(fileName.Buffer())) return kConversionSuccess;
    Notification()->AddDetail(kMessageImportFailed, importer ? KString(importer->GetLastErrorString()) : KString());
    return kConversionImporterFailed;
}

int ImportConverter::ChooseTake(int& take) {
    if (mSilent) return kConversionSuccess;
    const int item = ShowImportDialog(*mManager);
    if (item < 0) return kConversionCancelled;
    take = item == 0 ? -2 : item - 1;
    return kConversionSuccess;
}

bool ImportConverter::StartNewScene() {
    CarriedImportOptions carried;
    SaveImportOptions(carried);
    Halvex::CValueArray arguments;
    arguments.Add(Halvex::CValue(Halvex::CString()));
    arguments.Add(Halvex::CValue(false));
    RunHostCommand(L"NewScene", arguments);
    mManager->GetOptionSets()->EnsureImportSet();
    RestoreImportOptions(carried);
    return true;
}

bool ImportConverter::ReadFile(KVizScene* scene) {
    KVizImporter* importer = mManager->GetImporter();
    KVizStreamOptions* options = importer->GetImportOptions(false);
    if (options && !OptionOn(ImportOption::kCharacter)) SwitchOffOption(options, "CHARACTER");
    if (options && !OptionOn(ImportOption::kImportAnimation)) SwitchOffOption(options, "ANIMATION");
    ProgressReporter& progress = ProgressReporter::Instance();
    if (!mSilent) progress.Show(true);
    progress.Reset();
    progress.SetCaption("Reading File");
    progress.SetStatusText("preparing...", false);
    const bool read = importer->Import(scene, options);
    if (options) options->Destroy();
    KString info;
    importer->GetInfoString(info);
    ReportInfoText(Notification(), info);
    if (!read) Notification()->AddDetail(kMessageImportFailed, KString(importer->GetLastErrorString()));
    return read;
}

void ImportConverter::ReplaceNameSpaces(KVizNode* root) {
    const KString rule = VizText(Option(ImportOption::kNameSpaceReplacement).GetAsText());
    const int equals = rule.Find('=');
    if (rule.IsEmpty() || equals < 0) return;
    ReplaceNamespace(root, rule.Left(equals), rule.Mid(equals + 1));
}

void ImportConverter::SelectTake(KVizScene* scene, int take) {
    if (take < 0) {
        scene->SetCurrentTakeName("Default");
        return;
    }
    KVizImporter* importer = mManager->GetImporter();
    const int count = importer->GetTakeCount();
    for (int i = 0; i < count; ++i)
        if (KVizTakeRecord* record = importer->GetTakeInfo(i)) record->mSelect = i == take;
    KVizTakeRecord* chosen = take < count ? importer->GetTakeInfo(take) : nullptr;
    scene->SetCurrentTakeName(chosen ? chosen->mImportName.Buffer() : "Default");
}

KString ImportConverter::TakeOfReadFile(KVizScene* scene, int take) {
    // The takes the reader filled are those it gave a record; the default take has none.
    KArrayTemplate<KString*> names;
    scene->FillTakeNameArray(names);
    std::vector<KString> filled;
    for (int i = 0; i < names.GetCount(); ++i) {
        if (scene->GetTakeInfo(*names[i])) filled.push_back(*names[i]);
        delete names[i];
    }
    const int count = static_cast<int>(filled.size());
    // No take chosen: the animation the file holds, the take the reader made current.
    if (take == -2) {
        const KString current(scene->GetCurrentTakeName());
        const bool holds = std::find(filled.begin(), filled.end(), current) != filled.end();
        return holds ? current : KString("Default");
    }
    if (take == -1) return count > 0 ? filled.back() : KString("Default");
    // One past the last take imports "Default", as for VIZ files.
    if (take > count) return KString();
    return take < count ? filled[static_cast<std::size_t>(take)] : KString("Default");
}

void ImportConverter::PrepareScene(KVizScene* scene) {
    KVizNode* root = scene->GetRootNode();
    const std::unordered_map<const KVizNode*, std::string> fileNames = FileNamesOf(root);
    HideDottedNames(root);
    KVizSceneRenamer(scene).RenameFor(kRenameForHost);
    InsertNamespaceNodes(mManager.get(), root, true);
    ShowDottedNames(root);
    if (!OptionOn(ImportOption::kSkeletonsAsNulls)) {
        // The walk may insert nodes; it visits the children present when it starts.
        std::vector<KVizNode*> children;
        for (int i = 0; i < root->GetChildCount(); ++i) children.push_back(root->GetChild(i));
        for (KVizNode* child : children) NormalizeSkeleton(child, false);
    }
    MakeHostNamesHoldable(root, fileNames);
    CollectNodes(root);
    BindExistingHostObjects(scene);
    ApplyMasterScale(root);
    PreparePivots(root);
    const double rate = UsableFrameRate(mManager->GetOptionSets()->GetResamplingRate(true), Notification());
    root->ConvertPivotSet(1, rate, true);
}

void ImportConverter::CreateHostObjects(KVizScene* scene) {
    ProgressReporter::Instance().SetMinimum(0, true);
    ProgressReporter::Instance().SetMaximum(mNodes.GetCount(), true);
    ProcessNodes(scene, scene->GetRootNode());
}

void ImportConverter::ImportChainAnimation(KVizNode* root) {
    if (OptionOn(ImportOption::kSkeletonsAsNulls)) return;
    if (OptionOn(ImportOption::kImportAnimation) && !OptionOn(ImportOption::kKeepHalvexEffectors))
        PlotEffectorAnimation(mNodes, root, mManager.get());
    ConvertChainAnimation(mNodes, root, mManager.get());
}

void ImportConverter::ImportBindPosesAndEnvelopes(KVizScene* scene) {
    KVizNode* root = scene->GetRootNode();
    const int clusters = SkinClusterCount(root);
    if (mManager->GetBindPoseCount(scene) == 0) {
        if (clusters != 0) {
            Notification()->AddEmptyDetail(kMessageNoBindPose);
            mManager->CreateMissingBindPoses(scene);
        }
    } else {
        KVizNode* reference = FirstVizRoot(root);
        for (int i = 0; i < scene->GetPoseCount(); ++i)
            if (KVizPose* pose = scene->GetPose(i); pose && pose->IsBindPose())
                pose->ValidateAndReport(reference, Notification(), kBindPoseTolerance);
    }
    RunHostCommand(L"DeselectAll", Halvex::CValueArray());
    ImportEnvelopes(mNodes, root, MasterScaleMatrix());
}

void ImportConverter::ImportAmbientLight(KVizScene* scene) {
    const KVizColorRGBA color = scene->GetGlobalLightSettings().GetAmbientColor();
    Halvex::Model sceneRoot = Halvex::Application().GetActiveSceneRoot();
    Halvex::Property ambient(sceneRoot.GetProperties().GetItem(L"Ambient Lighting"));
    if (!ambient.IsValid()) return;
    Halvex::Parameter ambience = ambient.GetParameter(L"ambience");
    const std::pair<const wchar_t*, double> channels[] = {{L"red", color.GetRed()}, {L"green", color.GetGreen()}, {L"blue", color.GetBlue()}};
    for (const auto& [name, value] : channels) {
        Halvex::Parameter channel = ambience.GetParameter(name);
        if (channel.IsValid()) channel.PutValue(Halvex::CValue(value));
    }
}

void ImportConverter::FreeMaterialHostReferences() {
    auto* scene = static_cast<KVizScene*>(mManager->GetObject(KVizScene::ClassId, 0));
    if (!scene) return;
    KArrayTemplate<KVizSurfaceMaterial*> materials;
    scene->FillMaterialArray(materials);
    for (int i = 0; i < materials.GetCount(); ++i) {
        KVizSurfaceMaterial* material = materials[i];
        // The host references themselves belong to the run's material bindings, which go with
        // the converters; the materials only stop pointing at them.
        if (material && material->GetUserDataPtr()) material->SetUserDataPtr(nullptr);
    }
}

void CountSkinClusters(KVizNode* node, int& count) {
    WalkNodeTree(node, [&count](KVizNode* current) {
        if (KVizGeometry* geometry = current->GetGeometry()) count += geometry->GetClusterCount();
        return true;
    });
}

double UsableFrameRate(double rate, KVizUserNotification* notification) {
    if (IsUsableFrameRate(rate)) return rate;
    if (notification)
        notification->AddDetail(kMessageReadWrite, KString(("Frame rate " + std::to_string(rate) +
                                                            " cannot be used; 30 frames per second are used instead")
                                                               .c_str()));
    return UsableFrameRate(rate);
}
