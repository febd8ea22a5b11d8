/*
 * Rewrites Euler keys so that neighbouring triples describe the same rotations with the smallest
 * numeric steps. Loose curves are first wrapped in a temporary node, so they and real rotation
 * nodes share one path, where the node's layout is checked before any key is touched. The work is
 * done on a clone whose curves are synchronised first, then walked key by key against a running
 * reference. The source node changes only in the final replace, so an earlier failure leaves its
 * keys as they were.
 */
#include "animation/kfcurve_filter_unroll.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "animation/kanimation_settings.h"
#include "animation/kfcurve.h"
#include "animation/kfcurve_filter_key_sync.h"
#include "animation/kfcurve_node.h"
#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_rotation.h"
#include "core/plug/kdata_type.h"

namespace {

// The positions match the codes passed to SetLastError, 0 for no key and 2 for a non-rotation, so
// the order matters; the constructor passes the count, 4.
const char* const kErrorTexts[] = {"No key", "Left unchanged", "Need rotation curvenode",
                                   "Unexepected"};
const char* const kNotRotation = "Unroll Filter, Works only on rotation CurveNodes.";
const char* const kNoKey = "Unroll Filter, No key to be filtered.";

const char* const kAxisNames[3] = {"X", "Y", "Z"};

}  // namespace

double KFCurveUnrollQuality(const double a[3], const double b[3]) {
    KVizAffineMatrix ra;
    KVizAffineMatrix rb;
    KVizAffineMatrix::SetRFromEuler(ra, a[0], a[1], a[2]);
    KVizAffineMatrix::SetRFromEuler(rb, b[0], b[1], b[2]);
    KVizAffineMatrix relative;
    KVizAffineMatrix::MultRTransposed(relative, ra, rb);
    // For a rotation matrix, (trace + 1) / 4 is the squared cosine of half the angle. Rounding can
    // push it slightly below 0 or above 1, hence the limits before sqrt and acos.
    const double g = (relative[0][0] + relative[1][1] + relative[2][2] + 1.0) / 4.0;
    const double x = g > 1e-10 ? std::sqrt(std::min(g, 1.0)) : 0.0;
    const double angle = std::acos(x) * 2.0 * kVizRadToDeg;
    const double d = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]);
    // From (0,0,0) to (10,0,0) the turn is 10 degrees and d is 100, giving 1. From (0,0,0) to
    // (180,180,180) the orientation is the same, so the result is about 0.
    return d > 2.220446049250313e-16 ? angle * angle / d : 100.0;
}

KFCurveRotationNodeView::KFCurveRotationNodeView(KFCurve** curves) {
    KDataType* number = KDataType::Find("Number");
    mNode = KFCurveNode::Create("R", nullptr);
    if (!mNode) return;
    for (int i = 0; i < 3; ++i) {
        KFCurveNode* child = KFCurveNode::Create(kAxisNames[i], number);
        // A skipped child leaves fewer than three, which Apply detects through GetCount.
        if (!child) continue;
        mNode->Add(child);
        child->SetCurve(curves[i], false);
    }
    mNode->SetLayerType(KFCURVENODE_LAYER_EULER);
    mNode->SetRotationOrder(0);
}

KFCurveRotationNodeView::~KFCurveRotationNodeView() {
    if (!mNode) return;
    // The borrowed curves must be detached before the delete, since they belong to the caller.
    for (int i = 0; i < mNode->GetCount(); ++i) mNode->Get(i)->SetCurve(nullptr, false);
    delete mNode;
}

KFCurveFilterUnroll::KFCurveFilterUnroll() : KFCurveFilter("Unroll Filter", kErrorTexts, 4) {
    Reset();
}

void KFCurveFilterUnroll::Reset() {
    mQuality = GetUnrollQuality();
    mPathTest = GetUnrollPathTest();
    KFCurveFilter::Reset();
}

bool KFCurveFilterUnroll::Apply(KFCurve&) {
    mError.SetLastError(2, kNotRotation);
    return false;
}

bool KFCurveFilterUnroll::Apply(KFCurve** curves, int count) {
    if (count != 3 || !curves[0] || !curves[1] || !curves[2]) {
        mError.SetLastError(2, kNotRotation);
        return false;
    }
    KFCurveRotationNodeView view(curves);
    if (!view.Get() || view.Get()->GetCount() != 3) return false;
    // The view's children hold the caller's own curves, so the final replace in UnrollNode writes
    // straight into them.
    return Apply(*view.Get(), true);
}

bool KFCurveFilterUnroll::Apply(KFCurveNode& node, bool) {
    bool isRotation = node.GetLayerType() == KFCURVENODE_LAYER_EULER && node.GetCount() == 3;
    for (const char* name : kAxisNames) {
        const int index = node.FindIndex(name);
        if (index >= 0 && !node.Get(index)->GetCurve()) isRotation = false;
    }
    for (int i = 0; isRotation && i < 3; ++i) isRotation = node.Get(i)->GetCurve() != nullptr;
    if (!isRotation) {
        mError.SetLastError(2, kNotRotation);
        return false;
    }
    return UnrollNode(node);
}

bool KFCurveFilterUnroll::UnrollNode(KFCurveNode& node) {
    if (node.KeyGetCount(false) == 0) {
        mError.SetLastError(0, kNoKey);
        return false;
    }
    KTime first = KTIME_PLUS_INFINITY;
    KTime last = KTIME_MINUS_INFINITY;
    for (int i = 0; i < 3; ++i) {
        const KFCurve* curve = node.Get(i)->GetCurve();
        if (curve->GetKeyCount() == 0) continue;
        first = std::min(first, curve->GetKeyTime(0));
        last = std::max(last, curve->GetKeyTime(curve->GetKeyCount() - 1));
    }
    // The requested span is narrowed to where keys exist, so an unbounded span starts and ends on
    // real keys.
    const KTime from = std::max(GetStartTime(), first);
    const KTime to = std::min(GetStopTime(), last);

    std::unique_ptr<KFCurveNode> copy(node.CloneWithCurves(true));
    if (!copy || copy->GetCount() != 3) return false;
    KFCurve* curves[3];
    for (int i = 0; i < 3; ++i) {
        curves[i] = copy->Get(i)->GetCurve();
        if (!curves[i]) return false;
    }
    // After this, one index means the same key time in all three curves, which lets curves[0]
    // alone supply i0 and i1.
    KFCurveFilterKeySync sync;
    sync.SetStartTime(GetStartTime());
    sync.SetStopTime(GetStopTime());
    if (sync.NeedApply(curves, 3)) sync.Apply(curves, 3);

    int cursor = 0;
    const int i0 = static_cast<int>(curves[0]->FindKeyIndex(from, &cursor));
    const int i1 = static_cast<int>(curves[0]->FindKeyIndex(to, &cursor));
    if (i0 == -1) {
        mError.SetLastError(0, kNoKey);
        return false;
    }
    // A span starting at the first key is measured from zero; a later one starts from key i0's own
    // values.
    double reference[3] = {0.0, 0.0, 0.0};
    if (i0 > 0) {
        for (int a = 0; a < 3; ++a) reference[a] = curves[a]->GetKeyValue(i0);
    }
    int triple[3];
    const bool unrolls = KFCurveNode::GetRotationOrderTriple(node.GetRotationOrder(), triple);
    for (KFCurve* curve : curves) curve->KeyModifyBegin();
    for (int i = i0; i <= i1; ++i) {
        double current[3];
        for (int a = 0; a < 3; ++a) current[a] = curves[a]->GetKeyValue(i);
        if (unrolls) {
            KFCurveNode::ClosestEulerAngles(current, current, reference, triple[0], triple[1],
                                            triple[2]);
        }
        for (int a = 0; a < 3; ++a) curves[a]->KeySetValue(i, static_cast<float>(current[a]));
        // With the path test on, a poor step is still written but does not become the reference.
        // At a threshold of 0.25, turning 10 degrees while moving 40 gives 100 / 1600 = 0.0625, so
        // later keys are still compared with the last accepted triple.
        if (!mPathTest || KFCurveUnrollQuality(reference, current) >= mQuality) {
            std::copy(current, current + 3, reference);
        }
    }
    for (KFCurve* curve : curves) curve->KeyModifyEnd();
    // A single key in the span is not copied back, yet the call still succeeds.
    if (i0 != i1) node.Replace(*copy, GetStartTime(), GetStopTime(), false, true, KTime(0));
    return true;
}
