/*
 * Adds keys to three Euler rotation curves so that neighbouring angle triples lie close together
 * and interpolation follows the real turn. The node form of Apply does the work; the array form
 * wraps its curves in a temporary node and the single-curve form refuses. For each gap between
 * source keys it walks from the previous triple toward the next, inserting orientations found by
 * halving a fraction of the remaining turn. Results collect in separate curves, go into a clone of
 * the node, and are put back with Replace over the filter's span.
 */
#include "animation/kfcurve_filter_gimble_killer.h"

#include <cmath>
#include <memory>

#include "animation/kfcurve.h"
#include "animation/kfcurve_filter_key_sync.h"
#include "animation/kfcurve_filter_unroll.h"
#include "animation/kfcurve_node.h"
#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_rotation.h"

namespace {

// The position of a text is the code given to SetLastError, so 2 means "Not 3 curve". The
// constructor passes the table's length, which must change with it.
const char* const kErrorTexts[] = {"No key", "Left unchanged", "Not 3 curve", "Not rotation node"};

struct Triple {
    double v[3];
};

// The root is never taken, so kSmallStep is a limit on the squared distance: a change of (3, 4, 0)
// measures 25, not 5.
double SquaredStep(const Triple& a, const Triple& b) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) sum += (a.v[i] - b.v[i]) * (a.v[i] - b.v[i]);
    return sum;
}

bool IsFinite(const Triple& a) {
    return std::isfinite(a.v[0]) && std::isfinite(a.v[1]) && std::isfinite(a.v[2]);
}

// The rotation order's conversions and its unroll rule.
class Orientation {
public:
    // When the order yields no axis triple, mUnrolls is false and UnrollToward leaves angles as
    // they are.
    explicit Orientation(int order) : mOrder(order) {
        mUnrolls = KFCurveNode::GetRotationOrderTriple(order, mAxes);
    }
    KVizAffineMatrix Matrix(const Triple& t) const {
        KVizAffineMatrix m;
        EulerOrderToMatrix(m, KVizVec4(t.v[0], t.v[1], t.v[2]), mOrder);
        return m;
    }
    Triple Angles(const KVizAffineMatrix& m) const {
        KVizVec4 euler;
        KVizAffineMatrix::GetREulerOrder(mOrder, euler, m);
        return Triple{{euler[0], euler[1], euler[2]}};
    }
    void UnrollToward(Triple& t, const Triple& reference) const {
        if (mUnrolls) {
            // t serves as both source and result, so the triple is replaced in place by the
            // equivalent one nearest the reference.
            KFCurveNode::ClosestEulerAngles(t.v, t.v, reference.v, mAxes[0], mAxes[1], mAxes[2]);
        }
    }

private:
    int mOrder;
    int mAxes[3] = {0, 1, 2};
    bool mUnrolls = false;
};

struct Quaternion {
    double x, y, z, w;
};

// The quaternion of a relative rotation, rows as the matrices hold them.
Quaternion QuaternionOf(const KVizAffineMatrix& r) {
    Quaternion q{0, 0, 0, 0};
    // g is the square of w. For the identity it is 4 / 4 = 1; for a half turn it is 0, and
    // dividing by w would fail, so the branches below recover the axis from the other matrix
    // elements.
    const double g = (r[0][0] + r[1][1] + r[2][2] + 1.0) / 4.0;
    if (g > 1e-10) {
        q.w = std::sqrt(g);
        const double s = 0.25 / q.w;
        q.x = (r[1][2] - r[2][1]) * s;
        q.y = (r[2][0] - r[0][2]) * s;
        q.z = (r[0][1] - r[1][0]) * s;
        return q;
    }
    // With w at zero this is the square of x. A half turn about X has the diagonal (1, -1, -1),
    // giving gx = 1. About Y it gives gx = 0 and gy = 1, and about Z both are 0, which leaves z =
    // 1.
    const double gx = -(r[1][1] + r[2][2]) / 2.0;
    if (gx > 1e-10) {
        q.x = std::sqrt(gx);
        q.y = r[0][1] * 0.5 / q.x;
        q.z = r[0][2] * 0.5 / q.x;
        return q;
    }
    const double gy = (1.0 - r[2][2]) / 2.0;
    if (gy > 1e-10) {
        q.y = std::sqrt(gy);
        q.z = r[1][2] * 0.5 / q.y;
        return q;
    }
    q.z = 1.0;
    return q;
}

// The rotation by the fraction a of q, as a matrix.
KVizAffineMatrix PartialRotation(const Quaternion& q, double a) {
    KVizAffineMatrix m;
    // A linear blend from the identity (0, 0, 0, 1) toward q. QuaternionOf never returns a
    // negative w, so the blend takes the shorter way round and cannot collapse to zero.
    KVizAffineMatrix::SetRFromQuat(m, KVizQuat(a * q.x, a * q.y, a * q.z, a * q.w + 1.0 - a));
    return m;
}

KTime FromSeconds(double seconds) {
    KTime t;
    t.SetSeconds(seconds);
    return t;
}

// The three output curves, filled key after key.
class Output {
public:
    explicit Output(KFCurve* const* sources) {
        for (int a = 0; a < 3; ++a) {
            mCurves[a] = KFCurve::Create();
            if (mCurves[a]) mCurves[a]->CopyFrom(*sources[a], false);
        }
    }
    ~Output() {
        for (KFCurve* curve : mCurves) KFCurve::Destroy(curve);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    bool IsValid() const { return mCurves[0] && mCurves[1] && mCurves[2]; }
    void Begin(KFCurve* const* sources, int key) {
        for (int a = 0; a < 3; ++a) {
            mCurves[a]->KeyModifyBeginReserve(kGrowth);
            KFCurveKeyRecord* first = mCurves[a]->GetKeyRecord(0);
            // The whole record is copied, so the first key keeps its tangents and interpolation as
            // well as its time and value.
            if (first) *first = *sources[a]->GetKeyRecord(key);
            mCurves[a]->KeyModifyEndSetCount(first ? 1 : 0);
            mCurves[a]->KeyModifyBegin();
        }
    }
    void Add(const KTime* times, const Triple& values) {
        for (int a = 0; a < 3; ++a) {
            const int count = mCurves[a]->GetKeyCount();
            // Begin reserved the first 250 records, so the next growth comes at count 250, which
            // reserves 500. Writing at index count appends the key.
            if (count % kGrowth == 0) mCurves[a]->ReserveKeys(count + kGrowth);
            mCurves[a]->KeySet(count, times[a], static_cast<float>(values.v[a]));
        }
    }
    void End() {
        for (KFCurve* curve : mCurves) curve->KeyModifyEnd();
    }
    // Hands the curves over.
    KFCurve* Release(int axis) {
        KFCurve* curve = mCurves[axis];
        // Clearing the slot stops the destructor from destroying a curve that now belongs to the
        // caller.
        mCurves[axis] = nullptr;
        return curve;
    }

private:
    static constexpr int kGrowth = 250;
    KFCurve* mCurves[3] = {nullptr, nullptr, nullptr};
};

}  // namespace

KFCurveFilterGimbleKiller::KFCurveFilterGimbleKiller()
    : KFCurveFilter("Gimble Killer", kErrorTexts, 4) {
    // Opens the span as well; without it both ends would stay at zero from the base constructor.
    Reset();
}

void KFCurveFilterGimbleKiller::Reset() {
    mSyncKeys = true;
    KFCurveFilter::Reset();
}

bool KFCurveFilterGimbleKiller::Apply(KFCurve&) {
    mError.SetLastError(2);
    return false;
}

bool KFCurveFilterGimbleKiller::Apply(KFCurve** curves, int count) {
    if (count != 3 || !curves[0] || !curves[1] || !curves[2]) {
        mError.SetLastError(2, "Need 3 KFCurve to apply a gimble killer filter.");
        return false;
    }
    KFCurveRotationNodeView view(curves);
    if (!view.Get() || view.Get()->GetCount() != 3) return false;
    return Apply(*view.Get(), true);
}

bool KFCurveFilterGimbleKiller::Apply(KFCurveNode& node, bool) {
    if (node.GetCount() != 3) {
        mError.SetLastError(2, "Gimble Killer. ioCurveNode does not have 3 childs.");
        return false;
    }
    if (node.GetLayerType() != KFCURVENODE_LAYER_EULER) {
        mError.SetLastError(3, "Gimble Killer. Not a Rotation node!");
        return false;
    }
    KFCurve* curves[3] = {nullptr, nullptr, nullptr};
    const char* names[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a) {
        // Lookup by name puts the curves in X, Y, Z order whatever the order of the children, as
        // the angle triples require.
        const int index = node.FindIndex(names[a]);
        curves[a] = index >= 0 ? node.Get(index)->GetCurve() : nullptr;
        if (!curves[a]) {
            mError.SetLastError(2, "Gimble Killer. ioCurveNode does not have 3 childs.");
            return false;
        }
    }
    if (curves[0]->GetKeyCount() == 0) {
        mError.SetLastError(0);
        return false;
    }
    // The walk pairs keys by index and takes gap times from X alone, so the three curves need keys
    // at the same times. With mSyncKeys off, the caller has to have aligned them.
    if (mSyncKeys) {
        KFCurveFilterKeySync sync;
        if (sync.NeedApply(curves, 3)) {
            sync.SetStartTime(GetStartTime());
            sync.SetStopTime(GetStopTime());
            sync.Apply(curves, 3);
        }
    }
    int last = curves[0]->GetKeyCount() - 1;
    // Key counts of 5, 5 and 4 give last = 3, so no curve is read past its end. An empty Y or Z
    // curve gives -1 and is refused by the test below.
    for (int a = 1; a < 3; ++a) last = std::min(last, curves[a]->GetKeyCount() - 1);
    const int first = GetStartKey(*curves[0]);
    if (first > last) {
        mError.SetLastError(0);
        return false;
    }

    const Orientation orientation(node.GetRotationOrder());
    Output output(curves);
    if (!output.IsValid()) return false;
    output.Begin(curves, first);
    Triple prev{{curves[0]->GetKeyValue(first), curves[1]->GetKeyValue(first),
                 curves[2]->GetKeyValue(first)}};
    double prevTime = curves[0]->GetKeyTime(first).GetSeconds();
    for (int key = first + 1; key <= last; ++key) {
        Triple cur{{curves[0]->GetKeyValue(key), curves[1]->GetKeyValue(key),
                    curves[2]->GetKeyValue(key)}};
        const double curTime = curves[0]->GetKeyTime(key).GetSeconds();
        // Computed once per gap, so the goal stays fixed while prev advances and cur is unrolled.
        const KVizAffineMatrix target = orientation.Matrix(cur);
        for (int inserted = 0;; ++inserted) {
            // Repeated on every round because prev has moved. It comes before the exits, so cur is
            // already unrolled toward the latest prev when it is written as a key.
            orientation.UnrollToward(cur, prev);
            // Non-finite angles are never split: no step toward them can be measured.
            if (!IsFinite(cur) || !IsFinite(prev) || inserted >= kMaxInsertedPerGap) break;
            if (SquaredStep(cur, prev) < kSmallStep || curTime - prevTime < kShortestStep) break;
            const KVizAffineMatrix from = orientation.Matrix(prev);
            KVizAffineMatrix relative;
            // The turn that leads from the previous orientation to the target; applying only a
            // fraction of it to from gives an orientation between the two.
            KVizAffineMatrix::MultRTransposed(relative, from, target);
            const Quaternion q = QuaternionOf(relative);
            Triple mid;
            double midTime = prevTime;
            // Tries half of the remaining turn, then a quarter, and so on until the step is small.
            // Near gimbal lock the angles can jump however small the turn, so the time test also
            // ends the search. With prevTime 0, curTime 1 and a = 0.25, the new key lands at 0.25
            // and the next round covers the remaining 0.75.
            for (double a = 0.5;; a *= 0.5) {
                KVizAffineMatrix midMatrix;
                KVizAffineMatrix::MultR(midMatrix, from, PartialRotation(q, a));
                mid = orientation.Angles(midMatrix);
                orientation.UnrollToward(mid, prev);
                midTime = (1.0 - a) * prevTime + a * curTime;
                if (SquaredStep(mid, prev) < kSmallStep || midTime - prevTime < kShortestStep ||
                    !IsFinite(mid)) {
                    break;
                }
            }
            // Gives up inserting in this gap only; the source key is still written below.
            if (!IsFinite(mid)) break;
            const KTime t = FromSeconds(midTime);
            const KTime times[3] = {t, t, t};
            output.Add(times, mid);
            prev = mid;
            prevTime = midTime;
        }
        // Source keys keep their exact times per axis instead of passing through seconds; only
        // their angles may change, by unrolling.
        const KTime times[3] = {curves[0]->GetKeyTime(key), curves[1]->GetKeyTime(key),
                                curves[2]->GetKeyTime(key)};
        output.Add(times, cur);
        prev = cur;
        prevTime = curTime;
    }
    output.End();

    std::unique_ptr<KFCurveNode> copy(node.Clone(false, false, false, -1));
    if (!copy || copy->GetCount() != 3) return false;
    // Ownership moves from output to the clone here. The indexes come from node, so the clone must
    // hold its children in the same order.
    for (int a = 0; a < 3; ++a) copy->Get(node.FindIndex(names[a]))->SetCurve(output.Release(a));
    node.Replace(*copy, GetStartTime(), GetStopTime(), false, true, KTime(0));
    return true;
}
