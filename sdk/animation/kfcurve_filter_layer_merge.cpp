#include "animation/kfcurve_filter_layer_merge.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_filter.h"
#include "animation/kfcurve_node.h"

namespace {

// The number of samples: every grid time up to stop and the first one after it; more than
// kKFCurveFilterMaxSamples for a count beyond it, however far.
long long SampleCount(KTime start, KTime stop, KTime period) {
    if (start > stop) return 0;
    if (start == stop) return 2;
    const long long whole = KFCurveFilterPeriodCount(start, stop, period);
    if (whole < 0) return -1;
    return whole > kKFCurveFilterMaxSamples ? kKFCurveFilterMaxSamples + 1 : whole + 2;
}

// Moves t on to the next sample time. The one after stop may lie past the end of the range: the
// samples then end at stop, unless stop was the last one; false when no sample is left.
bool NextSampleTime(KTime& t, KTime period, KTime stop) {
    std::int64_t next = 0;
    if (!__builtin_add_overflow(t.Get(), period.Get(), &next)) {
        t = KTime(next);
        return true;
    }
    if (t >= stop) return false;
    t = stop;
    return true;
}

// The evaluation time of a sample: the warp's first raw value, read as seconds.
KTime WarpedTime(KFCurveNode& node, KTime t, std::vector<double>& scratch) {
    KFCurveNode* warp = node.GetTimeWarp();
    if (!warp) return t;
    scratch.assign(static_cast<std::size_t>(std::max(warp->GetValueCountBound(), 1)), 0.0);
    if (warp->GetCurveValues(scratch.data(), t) == scratch.data()) return t;
    KTime u;
    u.SetSeconds(scratch[0]);
    return u;
}

KFCurveNode* BaseLayer(KFCurveNode& node) {
    if (node.GetLayerId() == 0) return &node;
    if (KFCurveNode* base = node.FindLayer(0)) return base;
    node.AddLayer(0);
    return node.FindLayer(0);
}

}  // namespace

bool ResampleCurveNode(KFCurveNode* node, KTime start, KTime stop, KTime period) {
    if (!node || period.Get() < 1) return false;
    const long long samples = SampleCount(start, stop, period);
    if (samples < 0 || samples > kKFCurveFilterMaxSamples) return false;
    const bool hasChildren = node->GetCount() > 0;
    const int n = hasChildren ? node->GetCount() : (node->GetCurve() ? 1 : 0);

    std::unique_ptr<KFCurveNode> copy(node->Clone(false, false, false, node->GetLayerId()));
    if (!copy) return false;
    copy->CreateCurves();
    const int width = std::max({node->GetValueCountBound(), copy->GetValueCountBound(), 4});
    std::vector<double> values(static_cast<std::size_t>(width), 0.0);
    std::vector<double> scratch;
    KTime t = start;
    for (long long k = 0; k < samples; ++k) {
        const KTime u = WarpedTime(*node, t, scratch);
        std::fill(values.begin(), values.end(), 0.0);
        node->GetLayerDefaults(values.data());
        node->AccumulateLayers(values.data(), u);
        if (hasChildren) {
            if (copy->GetLayerType() == KFCURVENODE_LAYER_EULER) {
                copy->ClosestRotation(values.data(), values.data(), t);
            }
            copy->KeyAppend(t, values.data(), false);
        } else if (KFCurve* curve = copy->GetCurve()) {
            curve->AppendKey(t, static_cast<float>(values[0]));
        }
        if (!NextSampleTime(t, period, stop)) break;
    }

    std::vector<KFCurve*> created;
    if (!hasChildren) {
        created.push_back(copy->SetCurve(nullptr, false));
    } else {
        for (int i = 0; i < copy->GetCount(); ++i) {
            created.push_back(copy->Get(i)->SetCurve(nullptr, false));
        }
    }
    KFCurveNode* target = BaseLayer(*node);
    for (int j = 0; j < static_cast<int>(created.size()); ++j) {
        KFCurve* fresh = created[static_cast<std::size_t>(j)];
        KFCurveNode* holder = nullptr;
        if (target && j < n) holder = target->GetCurve() ? target : target->Get(j);
        KFCurve* old = holder ? holder->GetCurve() : nullptr;
        if (!fresh) continue;
        if (!old) {
            KFCurve::Destroy(fresh);
            continue;
        }
        fresh->SetColor(old->GetColor());
        fresh->SetUserTag(old->GetUserTag());
        holder->ReplaceCurve(fresh);
    }
    return true;
}
