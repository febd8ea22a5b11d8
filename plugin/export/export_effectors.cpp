/*
 * Turns effector skeleton nodes into limb nodes, hangs each under the last exported bone of its
 * host chain and, when animation is exported, replaces its transform curves with plotted ones.
 * Plotting steps the host's current frame through the range of the effectors' keys, reads global
 * matrices from the host at each frame and keys the effector's transform relative to its new
 * parent. The move therefore has to precede the plot. The Effector records carry key counts,
 * curves and edit state from step to step, and a guard object puts the play control back at the
 * end.
 */
#include "plugin/export/export_effectors.h"

#include <algorithm>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_kfcurve_filters.h"
#include "animation/kviz_take_node.h"
#include "manager/kviz_sdk_manager.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/pass_support.h"
#include "plugin/export/export_converter.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/shell/option_sets.h"
#include "plugin/shell/progress_reporter.h"
#include "plugin/shell/scene_converter.h"
#include "scene/kviz_skeleton.h"

namespace {

// Start values for the search of the key range, placed so that a real key replaces them: with keys
// at frames 10 and 50, min gives 10 and max gives 50. A value still unchanged afterwards means no
// key was found.
constexpr long kNoFirstFrame = 100000000;
constexpr long kNoLastFrame = -100000000;
// The order is a contract: index c means the same channel here, in the take's curves and in the
// decomposed values. FilterCurves also relies on 3 to 5 being the rotations.
const wchar_t* const kChannelParameters[kTransformCurveCount] = {L"posx", L"posy", L"posz", L"rotx", L"roty",
                                                                 L"rotz", L"sclx", L"scly", L"sclz"};

// Working state of one effector, indexed by channel. keyCounts comes from the host curves and
// decides which curves are opened; opened then decides which curves receive plotted keys and which
// are closed again.
struct Effector {
    PluginNode* node = nullptr;
    long keyCounts[kTransformCurveCount] = {};
    KFCurve* curves[kTransformCurveCount] = {};
    bool opened[kTransformCurveCount] = {};
};

// The play control's "In", "Out", "Key" and "Current", put back whatever happens to the plot.
class PlayControlGuard {
public:
    PlayControlGuard() : mControl(Halvex::Application().GetActiveProject().GetPlayControl()) {
        for (int i = 0; i < kSaved; ++i) mValues[i] = static_cast<long>(mControl.GetParameterValue(kNames[i]));
        mRate = UsableFrameRate(static_cast<float>(mControl.GetParameterValue(L"Rate")));
    }
    // Also runs when PlotAnimation returns early, so the host's time settings do not depend on how
    // far the plot got.
    ~PlayControlGuard() {
        for (int i = 0; i < kSaved; ++i) mControl.GetParameter(kNames[i]).PutValue(Halvex::CValue(mValues[i]));
    }
    // A copy would write the saved values back a second time, at whatever moment it died.
    PlayControlGuard(const PlayControlGuard&) = delete;
    PlayControlGuard& operator=(const PlayControlGuard&) = delete;

    void Put(const wchar_t* name, double value) { mControl.GetParameter(name).PutValue(Halvex::CValue(value)); }
    // In and Out give the values saved at construction, not those set since through Put.
    long In() const { return mValues[0]; }
    long Out() const { return mValues[1]; }
    double Rate() const { return mRate; }

private:
    static constexpr int kSaved = 4;
    static constexpr const wchar_t* kNames[kSaved] = {L"In", L"Out", L"Key", L"Current"};
    Halvex::Property mControl;
    long mValues[kSaved] = {};
    double mRate = 30.0;
};

// Takes only nodes whose current attribute is the effector skeleton itself. The type is changed on
// the spot, so a second call on the same nodes finds none; SetEffector keeps the fact that the
// node was one.
std::vector<Effector> CollectEffectors(const PluginNodeList& nodes) {
    std::vector<Effector> effectors;
    for (PluginNode* node : nodes.Nodes()) {
        KVizSkeleton* skeleton = node ? node->GetSkeleton() : nullptr;
        if (!skeleton || node->GetNodeAttribute() != skeleton || skeleton->GetSkeletonType() != KVizSkeleton::eEffector)
            continue;
        skeleton->SetSkeletonType(KVizSkeleton::eLimbNode);
        node->SetEffector(true);
        effectors.push_back(Effector{node});
    }
    return effectors;
}

// Under the last bone of its chain, at the place it has relative to that bone.
void MoveUnderLastBone(const PluginNodeList& nodes, PluginNode& effector) {
    const Halvex::CRefArray bones = Halvex::ChainElement(effector.GetHostRef()).GetRoot().GetBones();
    // A chain without bones, or one whose last bone has no node in the list, leaves the effector
    // under its present parent.
    if (bones.GetCount() == 0) return;
    PluginNode* bone = FindNodeByHostRef(nodes, bones.GetItem(bones.GetCount() - 1));
    if (!bone || bone == &effector) return;
    // Both global transforms have to be evaluated before the node changes parent. With unrotated,
    // unscaled nodes, a bone at x = 10 and an effector at x = 14 give a local x of 4.
    const KVizAffineMatrix relative = bone->EvaluateGlobalTransform().Inverse() * effector.EvaluateGlobalTransform();
    if (KVizNode* parent = effector.GetParent()) parent->RemoveChild(&effector);
    bone->AddChild(&effector);
    effector.SetLclTranslation(relative.GetT());
    // Only place and scale are taken from the relative matrix; the static local rotation is set to
    // zero.
    effector.SetLclRotation(KVizVec4(0, 0, 0, 0));
    effector.SetLclScaling(relative.GetS());
}

// The key counts of the effectors' host channels; widens [first, last] to their keys.
void ReadKeyRanges(std::vector<Effector>& effectors, long& first, long& last) {
    for (Effector& effector : effectors) {
        const Halvex::ProjectItem object(effector.node->GetHostRef());
        for (int c = 0; c < kTransformCurveCount; ++c) {
            const Halvex::FCurve curve(object.GetParameter(kChannelParameters[c]).GetSource());
            // A channel without a curve keeps a key count of 0 and is not plotted.
            if (!curve.IsValid()) continue;
            effector.keyCounts[c] = curve.GetNumKeys();
            if (effector.keyCounts[c] < 1) continue;
            first = std::min(first, static_cast<long>(curve.GetKeyTime(0).GetTime(Halvex::hxFrames)));
            last = std::max(last, static_cast<long>(curve.GetKeyTime(effector.keyCounts[c] - 1).GetTime(Halvex::hxFrames)));
        }
    }
}

// Empties every effector curve and opens the animated ones for editing; false when none is.
bool PrepareCurves(std::vector<Effector>& effectors) {
    bool any = false;
    for (Effector& effector : effectors) {
        GetTransformCurves(effector.node->GetCurrentTakeNode(), effector.curves);
        for (int c = 0; c < kTransformCurveCount; ++c) {
            if (!effector.curves[c]) continue;
            // Curves without host keys are emptied too, and stay empty because only opened ones
            // are plotted.
            effector.curves[c]->ClearKeys();
            if (effector.keyCounts[c] == 0) continue;
            effector.curves[c]->KeyModifyBegin();
            effector.opened[c] = true;
            any = true;
        }
    }
    return any;
}

void SampleFrame(std::vector<Effector>& effectors, KTime time) {
    ProgressReporter& progress = ProgressReporter::Instance();
    for (Effector& effector : effectors) {
        progress.Step();
        progress.SetStatusText("Recompute animation on moved effectors...", true);
        // Reads the host at the frame PlotAnimation has just made current; the VIZ nodes are not
        // evaluated here.
        const KVizAffineMatrix own = HostGlobalMatrix(effector.node->GetHostRef(), false);
        PluginNode* parent = HostBoundNode(effector.node->GetParent());
        // The parent is normally the bone set by MoveUnderLastBone. If it has no host object, the
        // effector's global matrix is used as it is.
        const KVizAffineMatrix relative = parent ? HostGlobalMatrix(parent->GetHostRef(), false).Inverse() * own : own;
        double values[kTransformCurveCount];
        DecomposeForCurves(relative, values);
        for (int c = 0; c < kTransformCurveCount; ++c)
            if (effector.opened[c]) InsertPlottedKey(*effector.curves[c], time, values[c]);
    }
}

void FilterCurves(std::vector<Effector>& effectors, KVizSdkManager& manager, double resamplingRate) {
    auto* resample = KVizKFCurveFilterResample::Create(&manager, "");
    auto* unroll = KVizKFCurveFilterUnroll::Create(&manager, "");
    auto* reducer = KVizKFCurveFilterConstantKeyReducer::Create(&manager, "");
    if (!resample || !unroll || !reducer) return;
    KTime period;
    // The period is the inverse of the rate, so 30 frames per second gives a key about every 0.033
    // seconds.
    period.SetSeconds(1.0 / resamplingRate);
    resample->SetPeriod(period);
    resample->SetResampleOption(true);
    for (Effector& effector : effectors) {
        std::vector<KFCurve*> all, rotations;
        for (int c = 0; c < kTransformCurveCount; ++c) {
            // Editing is closed before the filters touch the curve.
            if (effector.opened[c]) effector.curves[c]->KeyModifyEnd();
            if (!effector.curves[c]) continue;
            all.push_back(effector.curves[c]);
            if (c >= 3 && c < 6) rotations.push_back(effector.curves[c]);
        }
        if (all.empty()) continue;
        // The order matters: resampling lays keys at an even spacing, unrolling then removes jumps
        // between neighbouring angles (179 to -179 becomes 179 to 181), and the reducer comes
        // last, as resampling after it would put the dropped keys back.
        resample->Apply(all.data(), static_cast<int>(all.size()));
        if (!rotations.empty()) unroll->Apply(rotations.data(), static_cast<int>(rotations.size()));
        reducer->Apply(all.data(), static_cast<int>(all.size()));
    }
}

void PlotAnimation(std::vector<Effector>& effectors, KVizSdkManager& manager, OptionSets& options) {
    // Built before In and Out are changed, so that it saves the user's own values.
    PlayControlGuard playControl;
    const double resamplingRate = UsableFrameRate(options.GetResamplingRate(false));
    long first = kNoFirstFrame, last = kNoLastFrame;
    ReadKeyRanges(effectors, first, last);
    if (last == kNoLastFrame) last = playControl.Out();
    if (first == kNoFirstFrame) first = playControl.In();
    // With no curve to plot, the time range is left alone and no frame is visited.
    if (!PrepareCurves(effectors)) return;
    playControl.Put(L"In", static_cast<double>(first));
    playControl.Put(L"Out", static_cast<double>(last));
    ProgressReporter& progress = ProgressReporter::Instance();
    progress.SaveState();
    // Both ends count: frames 10 to 50 are 41 frames, and with 3 effectors that makes 123 progress
    // steps, one per effector and frame. The product is capped at the largest int before the cast.
    const double frames = std::max(0.0, static_cast<double>(last) - static_cast<double>(first) + 1.0);
    progress.SetMaximum(static_cast<int>(std::min(frames * static_cast<double>(effectors.size()), 2147483647.0)), true);
    const float secondsPerFrame = 1.0f / static_cast<float>(playControl.Rate());
    for (double frame = static_cast<double>(first); frame <= static_cast<double>(last); frame += 1.0) {
        // Has to be set before SampleFrame, whose matrices depend on the host's current time. The
        // key time follows from the same frame: frame 60 at 30 frames per second is 2 seconds.
        playControl.Put(L"Current", frame);
        KTime time;
        time.SetSeconds(frame * static_cast<double>(secondsPerFrame));
        SampleFrame(effectors, time);
    }
    FilterCurves(effectors, manager, resamplingRate);
}

}  // namespace

void PlotEffectors(const PluginNodeList& nodes, KVizSdkManager& manager, OptionSets& options) {
    if (nodes.GetCount() == 0) return;
    std::vector<Effector> effectors = CollectEffectors(nodes);
    // Effectors are retyped and moved even when animation is not exported; only the plot below
    // depends on that option.
    for (Effector& effector : effectors) MoveUnderLastBone(nodes, *effector.node);
    if (effectors.empty() || !static_cast<bool>(options.GetValue(ExportOption::kExportAnimation))) return;
    PlotAnimation(effectors, manager, options);
}

void PlotEffectors(const PluginNodeList& nodes, DuzuviRdkManager& manager) {
    PlotEffectors(nodes, manager, *manager.GetOptionSets());
}
