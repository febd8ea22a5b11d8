// Chain animation on import: effectors re-plotted relative to their host chain roots, and the
// animation of remapped chain elements re-expressed for the host bones that stand for them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_kfcurve_filters.h"
#include "animation/kviz_take_node.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/pass_support.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/option_sets.h"

namespace {

// Rewrites the curves of the current take in two passes over disjoint sets of nodes.
// PlotEffectorAnimation handles effectors that are not remapped: it samples them all into working
// curves, then copies the results over the nodes' own curves. ConvertChainAnimation handles
// remapped elements: it records the file and host globals of all of them, then filters each one's
// curves with a correction matrix and that of its parent. In both passes everything is read before
// anything is written, since evaluated globals may depend on curves the pass rewrites.
constexpr OptionIndex kConstantKeyReducerOfChains = 21;
// Effector plotting samples at most this many times, however long the file's animation claims
// to be: a damaged key time must not keep the import sampling for hours.
constexpr double kMaximumSamples = 1000000.0;

// A KFCurve is released through its own Destroy, so a plain delete must not be used on it.
struct CurveDeleter {
    void operator()(KFCurve* curve) const { KFCurve::Destroy(curve); }
};
using OwnedCurve = std::unique_ptr<KFCurve, CurveDeleter>;

// The working curves take the samples while the node's own curves stay intact as the source. They
// make the struct move-only.
struct PlottedEffector {
    PluginNode* node = nullptr;
    OwnedCurve work[kTransformCurveCount];
};

// A rate of 25 gives a period of 0.04 seconds. UsableFrameRate replaces an unusable rate before
// the division.
KTime PeriodOf(double rate) {
    KTime period;
    period.SetSeconds(1.0 / UsableFrameRate(rate));
    return period;
}

// The effector's local transform from its own curves at the time; a channel without keys keeps
// the node's value.
KVizAffineMatrix LocalFromCurves(PluginNode& node, KTime time) {
    KFCurve* curves[kTransformCurveCount];
    GetTransformCurves(node.GetCurrentTakeNode(), curves);
    KVizVec4 parts[3];
    node.GetLclTranslation(parts[0]);
    node.GetLclRotation(parts[1]);
    node.GetLclScaling(parts[2]);
    // Curves come as translation, rotation, scaling, three channels each: c = 4 fills parts[1][1],
    // the second rotation channel.
    for (int c = 0; c < kTransformCurveCount; ++c)
        if (curves[c] && curves[c]->GetKeyCount() > 0) parts[c / 3][c % 3] = curves[c]->Evaluate(time);
    KVizAffineMatrix local;
    local.SetTRS(parts[0], parts[1], parts[2]);
    return local;
}

KVizAffineMatrix GlobalAt(KVizNode* node, KTime time) {
    return node ? node->EvaluateGlobalTransformAtTime(time) : KVizAffineMatrix();
}

// Computes inverse(chain root global) * file parent global * local, all at the same time, and adds
// one key per channel to the working curves.
void SampleEffector(const PluginNodeList& nodes, PlottedEffector& effector, KTime time) {
    PluginNode& node = *effector.node;
    PluginNode* chainRoot = FindNodeByHostRef(nodes, Halvex::ChainElement(node.GetHostRef()).GetRoot());
    const KVizAffineMatrix relative =
        GlobalAt(chainRoot, time).Inverse() * GlobalAt(node.GetFileParent(), time) * LocalFromCurves(node, time);
    double values[kTransformCurveCount];
    DecomposeForCurves(relative, values);
    for (int c = 0; c < kTransformCurveCount; ++c) InsertPlottedKey(*effector.work[c], time, values[c]);
}

// Correction satisfies fileGlobal * correction = hostGlobal; it is set only when
// ConvertChainAnimation reaches the element.
struct RemappedElement {
    KVizNode* node = nullptr;
    KVizAffineMatrix correction;
    KVizAffineMatrix fileGlobal;
    KVizAffineMatrix hostGlobal;
};

}  // namespace

void ImportConverter::PlotEffectorAnimation(const PluginNodeList& nodes, KVizNode* root, KVizSdkManagerBase* manager) {
    std::vector<PlottedEffector> effectors;
    for (PluginNode* node : nodes.Nodes())
        if (node && node->IsEffector() && !node->IsRemappedChainElement()) effectors.push_back(PlottedEffector{node, {}});
    if (effectors.empty() || !root) return;
    // Made only after the early return, so a file without such effectors allocates no curves.
    for (PlottedEffector& effector : effectors)
        for (OwnedCurve& curve : effector.work) curve.reset(KFCurve::Create());

    KTime period = PeriodOf(OptionSets().GetResamplingRate(true));
    KTime start(0), stop(0);
    root->GetAnimationInterval(start, stop);
    // Differences in double: the bounds come from the file and may lie far apart.
    const double span = static_cast<double>(stop.Get()) - static_cast<double>(start.Get());
    // A period of zero would break the division below and keep the loop from advancing.
    if (period.Get() <= 0) period = KTime(1);
    // For example, a span of 5,000,000 with a period of 2 would need 2,500,000 steps; the period
    // becomes 5 + 1 = 6, giving 833,334 samples.
    if (span / static_cast<double>(period.Get()) > kMaximumSamples)
        period = KTime(static_cast<std::int64_t>(span / kMaximumSamples) + 1);
    for (KTime t = start; t <= stop; t = t + period) {
        for (PlottedEffector& effector : effectors)
            if (HostBoundNode(effector.node)) SampleEffector(nodes, effector, t);
        // Leaves before t + period could pass stop, and so before it could overflow when stop is
        // near the largest time. With start 0, stop 10 and period 4, the samples fall at 0, 4 and
        // 8.
        if (static_cast<double>(stop.Get()) - static_cast<double>(t.Get()) < static_cast<double>(period.Get())) break;
    }

    auto* reducer = KVizKFCurveFilterConstantKeyReducer::Create(manager, "");
    // Starts only when all sampling is done, because one effector's new curves could alter the
    // globals another is sampled from.
    for (PlottedEffector& effector : effectors) {
        KFCurve* curves[kTransformCurveCount];
        GetTransformCurves(effector.node->GetCurrentTakeNode(), curves);
        std::vector<KFCurve*> present;
        for (int c = 0; c < kTransformCurveCount; ++c) {
            if (curves[c]) curves[c]->CopyFrom(*effector.work[c], true);
            effector.work[c].reset();
            if (curves[c]) present.push_back(curves[c]);
        }
        if (reducer && !present.empty()) reducer->Apply(present.data(), static_cast<int>(present.size()));
    }
}

void ImportConverter::ConvertChainAnimation(const PluginNodeList& nodes, KVizNode*, KVizSdkManagerBase* manager) {
    std::vector<RemappedElement> records;
    for (PluginNode* node : nodes.Nodes()) {
        if (!node || !node->IsRemappedChainElement()) continue;
        RemappedElement record;
        record.node = node;
        // Taken for every element before the filter changes any curve; later the parents'
        // animation would already be converted.
        record.fileGlobal = node->EvaluateGlobalTransform();
        if (HostBoundNode(node)) record.hostGlobal = HostGlobalMatrix(node->GetHostRef(), false);
        records.push_back(record);
    }
    if (records.empty()) return;

    auto* filter = KVizKFCurveFilterMatrixConverter::Create(manager, "");
    if (!filter) return;
    OptionSets options;
    filter->SetResamplingPeriod(PeriodOf(options.GetResamplingRate(true)));
    filter->SetGenerateLastKeyAtStopTime(true);
    filter->SetApplyUnroll(true);
    filter->SetExtraOption(true);
    // No option set defines this option: it reads empty, that is false.
    filter->SetApplyConstantKeyReducer(static_cast<bool>(options.GetValue(kConstantKeyReducerOfChains)));
    for (std::size_t i = 0; i < records.size(); ++i) {
        RemappedElement& record = records[i];
        const KVizNode* parent = record.node->GetParent();
        const auto before = records.begin() + static_cast<std::ptrdiff_t>(i);
        // Searches only the earlier records, whose corrections are already computed. This relies
        // on the node list holding a parent before its children; a parent that is not remapped
        // gets the default matrix.
        const auto found = std::find_if(records.begin(), before, [parent](const RemappedElement& r) { return r.node == parent; });
        filter->SetSourceMatrix(0, found != before ? found->correction.Inverse() : KVizAffineMatrix());
        record.correction = record.fileGlobal.Inverse() * record.hostGlobal;
        filter->SetSourceMatrix(7, record.correction);
        KVizTakeNode* take = record.node->GetCurrentTakeNode();
        if (take && take->GetKFCurveNode()) filter->Apply(*take->GetKFCurveNode(), true);
    }
}
