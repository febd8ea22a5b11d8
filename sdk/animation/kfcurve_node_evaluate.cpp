// Evaluation of curve-node trees: time warps, the per-node cache, layer combination, rotation
// nodes interpolated through quaternions, and the rotation tools of the resampling filters.
#include <algorithm>
#include <cmath>
#include <vector>

#include "animation/kfcurve_node.h"
#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_rotation.h"
#include "core/math/kviz_vector.h"

// Room for the values of one sub-tree: inline for the usual few, on the heap beyond.
struct KFCurveNode::Scratch {
    // A Scratch is built at many steps of an evaluation, so up to 16 values stay on the stack and
    // a larger count costs one allocation. Both stores start at zero.
    static constexpr int kInline = 16;

    explicit Scratch(int count) {
        if (count > kInline) mHeap.assign(static_cast<std::size_t>(count), 0.0);
    }
    // The pointer reaches into the Scratch itself or into its vector, so it must not outlive the
    // object. The vector is sized once in the constructor, so the pointer holds for the whole
    // lifetime.
    double* Data() { return mHeap.empty() ? mInline : mHeap.data(); }

    double mInline[kInline] = {};
    std::vector<double> mHeap;
};

namespace {

constexpr double kRadToDeg = 57.29577951308232;

double Dot4(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// Negating all four components leaves the rotation unchanged. The code uses this to put two
// quaternions on the same side of the sphere before mixing them.
void Negate4(double* q) {
    for (int i = 0; i < 4; ++i) q[i] = -q[i];
}

KVizAffineMatrix RotationFromEuler(int order, const double* angles) {
    KVizAffineMatrix m;
    KVizAffineMatrix::SetREulerOrder(order, m, KVizVec4(angles[0], angles[1], angles[2]));
    return m;
}

// m x reference transposed: the rotation expressed relative to the reference.
KVizAffineMatrix Relative(const KVizAffineMatrix& m, const KVizAffineMatrix& reference) {
    KVizAffineMatrix out;
    KVizAffineMatrix::MultRTransposed(out, reference, m);
    return out;
}

// The quaternion of a rotation matrix, by the largest well-conditioned diagonal term.
void QuatFromMatrix(const KVizAffineMatrix& m, double* q) {
    // This is the square of w, taken from the trace. The identity gives (3 + 1) / 4 = 1, so w = 1
    // and x, y and z are 0. The threshold keeps the divisions by w below away from zero.
    double s = (m[0][0] + m[1][1] + m[2][2] + 1.0) / 4.0;
    if (s > 1e-10) {
        const double w = std::sqrt(s);
        q[0] = (m[1][2] - m[2][1]) / (4.0 * w);
        q[1] = (m[2][0] - m[0][2]) / (4.0 * w);
        q[2] = (m[0][1] - m[1][0]) / (4.0 * w);
        q[3] = w;
        return;
    }
    // Here w is practically zero, which means a half turn, and the axis has to come from the
    // diagonal. A half turn about x has the diagonal 1, -1, -1, so s = 1 and the result is (1, 0,
    // 0, 0).
    q[3] = 0.0;
    s = -(m[1][1] + m[2][2]) / 2.0;
    if (s > 1e-10) {
        q[0] = std::sqrt(s);
        q[1] = m[0][1] / (2.0 * q[0]);
        q[2] = m[0][2] / (2.0 * q[0]);
        return;
    }
    q[0] = 0.0;
    s = (1.0 - m[2][2]) / 2.0;
    if (s > 1e-10) {
        q[1] = std::sqrt(s);
        q[2] = m[1][2] / (2.0 * q[1]);
        return;
    }
    // Neither x nor y can serve as a divisor here, so the half turn is about z and its quaternion
    // is (0, 0, 1, 0).
    q[1] = 0.0;
    q[2] = 1.0;
}

// Hamilton product base (x) layer, written back into base.
void MultiplyQuat(double* base, const double* layer) {
    // All eight components are copied first because base is overwritten term by term while later
    // terms still need its old values. A layer of (0, 0, 0, 1) leaves base as it was.
    const double bx = base[0], by = base[1], bz = base[2], bw = base[3];
    const double lx = layer[0], ly = layer[1], lz = layer[2], lw = layer[3];
    base[0] = bw * lx + bx * lw + by * lz - bz * ly;
    base[1] = bw * ly - bx * lz + by * lw + bz * lx;
    base[2] = bw * lz + bx * ly - by * lx + bz * lw;
    base[3] = bw * lw - bx * lx - by * ly - bz * lz;
}

// Euler XYZ degrees of a quaternion, with the gimbal cases handled explicitly.
double* WriteEulerFromQuat(double* out, const double* q) {
    KVizAffineMatrix m;
    KVizAffineMatrix::SetRFromQuat(m, KVizQuat(q[0], q[1], q[2], q[3]));
    // The element m[0][2] is minus the sine of the middle angle. Within about 0.08 degrees of a
    // pole the outer angles can no longer be told apart, so the third is set to 0 and the first
    // takes the whole turn. The two pole branches also keep the argument of asin below within its
    // domain.
    if (m[0][2] >= 0.999999) {
        out[0] = std::atan2(-m[2][1], -m[2][0]) * kRadToDeg;
        out[1] = -90.0;
        out[2] = 0.0;
    } else if (m[0][2] <= -0.999999) {
        out[0] = std::atan2(m[1][0], m[1][1]) * kRadToDeg;
        out[1] = 90.0;
        out[2] = 0.0;
    } else {
        out[0] = std::atan2(m[1][2], m[2][2]) * kRadToDeg;
        out[1] = -std::asin(m[0][2]) * kRadToDeg;
        out[2] = std::atan2(m[0][1], m[0][0]) * kRadToDeg;
    }
    return out + 3;
}

// An auto tangent's slope from its bias, between the slope of its own segment and the other.
double BiasToSlope(double bias, double own, double other, bool rightSide) {
    // A bias of 100 gives the own slope exactly, -100 the other one, and 0 the mean of both.
    // Between them the weights are linear: with own = 2, other = 4 and a bias of 50 the slope is
    // (150 * 2 + 50 * 4) / 200 = 2.5.
    if (std::fabs(bias - 100.0) < 0.00001) return own;
    if (std::fabs(bias + 100.0) < 0.00001) return other;
    double slope = ((100.0 + bias) * own + (100.0 - bias) * other) / 200.0;
    // Equal slopes are decided by the side, so that the extra term below still gets a definite
    // sign: on the right side a tie counts for own, on the left side for other.
    const bool ownWins = rightSide ? own >= other : own > other;
    // Beyond 500 a quadratic term is added that starts at zero, so the slope does not jump at the
    // limit. A bias of 750 gives f = 0.5 and moves the slope by 250, and 1000 moves it by the full
    // 1000.
    if (bias > 500.0) {
        const double f = (bias - 500.0) / 500.0;
        slope += f * f * (ownWins ? 1000.0 : -1000.0);
    } else if (bias < -500.0) {
        const double f = (bias + 500.0) / -500.0;
        slope += f * f * (ownWins ? -1000.0 : 1000.0);
    }
    return slope;
}

// Value v moved by whole turns to lie nearest r, with the given rounding threshold.
double WholeTurns(double v, double r, double threshold) {
    // The result is a number of turns, not an angle. For v = 10 and r = 350, q is about 0.94,
    // which truncates to 0 and is then raised to 1, so v becomes 370. With v and r exchanged the
    // result is -1 and v becomes -10.
    const double q = (r - v) / 360.0;
    double n = std::trunc(q);
    const double fraction = q - n;
    if (fraction > threshold) {
        n += 1.0;
    } else if (fraction < -threshold) {
        n -= 1.0;
    }
    return n;
}

// Since the comparison with the threshold is strict, a value exactly half a turn away is not
// moved: 0 stays 0 for a reference of 180.
double Nearest(double v, double r) {
    return v + 360.0 * WholeTurns(v, r, 0.5);
}

// A missing node or a node without a curve counts as the angle 0. The cursor is taken by value, so
// it serves as a search hint for this one call and the caller's copy does not change.
double RawValue(const KFCurveNode* node, KTime time, int cursor) {
    KFCurve* curve = node ? node->GetCurve() : nullptr;
    return curve ? curve->Evaluate(time, &cursor) : 0.0;
}

bool IsKeyIndex(const KFCurve* curve, int index) {
    return curve && index >= 0 && index < curve->GetKeyCount();
}

KTime SecondsToTime(double seconds) {
    KTime time;
    time.SetSeconds(seconds);
    return time;
}

}  // namespace

// Everything the quaternion interpolation of a rotation node works with between two keys of X.
struct KFCurveNode::QuaternionSpan {
    // Entry 0 is X and is present whenever a span is built, because InterpolateRotation checks it
    // first. The entries for Y and Z may be null.
    KFCurve* mCurves[3];
    // A channel without a curve has -1 in both places. On a channel with a key exactly at the time
    // both indices are the same.
    int mKeys[3][2];  // the keys around the time on X, Y and Z
    int mK0, mK1;
    KTime mT0, mT1;
    // The interval of the span itself, the one before it and the one after it.
    double mD, mDp, mDn;  // intervals in seconds
    // The same intervals as exact times. The tests for an empty interval use these and not the
    // rounded seconds.
    KTime mDTicks, mDpTicks, mDnTicks;
    // The rotation at the first key. The four quaternions below are expressed relative to it, and
    // InterpolateRotation multiplies it back in at the end.
    KVizAffineMatrix mR0;
    // In order of time: the key before the span, its first key, its second key and the key after
    // it.
    double mQp[4], mQ0[4], mQ1[4], mQn[4];
    double mC[4], mCp[4], mCn[4];  // chords per second
};

// ---- sizes and public entry points -------------------------------------------------------------

int KFCurveNode::ValueCountBound(int depth) const {
    // This mirrors the depth limit of the evaluation, where a node nested deeper writes nothing.
    // The same test ends the recursion.
    if (depth > kMaxNesting) return 0;
    const int own = mCurve ? 1 : 0;
    // A quaternion base reads its children into a separate quaternion and writes three Euler
    // angles instead, so its children do not add to the count.
    if (mLayerType == KFCURVENODE_LAYER_QUATERNION && GetLayerId() == 0) return own + 3;
    int children = 0;
    for (const KFCurveNode* child : mChildren) children += child->ValueCountBound(depth + 1);
    // Quaternion interpolation writes three angles in one go, so room for three is reserved even
    // if the children report less. Further layers need no room of their own, because they are
    // folded into values already counted.
    if (mLayerType == KFCURVENODE_LAYER_EULER) children = std::max(children, 3);
    return own + children;
}

int KFCurveNode::GetValueCountBound() const {
    return ValueCountBound(0);
}

// The conditions under which EvaluateImpl takes no turn but "own curve, then EvaluateEach" and
// EvaluateEach reads each child through EvaluateLeaf; a cache answering any time is left out, as
// it may hold values of another time.
bool KFCurveNode::GetPlainChildCurves(KFCurve** curves, int max, int& count) const {
    // The count restarts at 0, and curves may already have been stored when a later child makes
    // the result false, so both are meaningful only on true. Curves beyond max are not stored
    // while the result stays true, so max has to cover the number of children.
    count = 0;
    const auto plain = [](const KFCurveNode& node) {
        return !node.GetTimeWarp() && !node.GetNextLayer() &&
               node.mLayerType != KFCURVENODE_LAYER_QUATERNION &&
               (node.mFlags & KFCURVENODE_CACHE_ANY_TIME) == 0;
    };
    // A curve on this node would be a value ahead of those of the children, which a list of child
    // curves alone cannot express.
    if (mCurve || !plain(*this)) return false;
    // With quaternion interpolation the three angles depend on each other, so evaluating the child
    // curves one by one would give other values.
    if (mLayerType == KFCURVENODE_LAYER_EULER && GetQuaternionInterpolation()) return false;
    for (const KFCurveNode* child : mChildren) {
        if (!child->mChildren.empty() || !plain(*child)) return false;
        if (child->mCurve && count < max) curves[count++] = child->mCurve;
    }
    return true;
}

double* KFCurveNode::Evaluate(double* out, KTime time, int* cursor) {
    return EvaluateImpl(out, time, cursor, true, 0);
}

double* KFCurveNode::EvaluateValues(double* out, KTime time, int* cursor, bool useCache) {
    return EvaluateImpl(out, time, cursor, useCache, 0);
}

// This starts directly at the rotation channels: the node's own time warp, curve, cache and layer
// chain are passed over.
double* KFCurveNode::EvaluateRotation(double* out, KTime time, int* cursor, bool useCache) {
    return EvaluateRotationImpl(out, time, cursor, useCache, 0);
}

double* KFCurveNode::EvaluateLayer(double* out, KTime time, int layerId, int* cursor) {
    return EvaluateLayerImpl(out, time, layerId, cursor, 0);
}

double* KFCurveNode::GetCurveValues(double* out, KTime time, int* cursor) {
    return GetCurveValuesImpl(out, time, cursor, 0);
}

// ---- the evaluation core -----------------------------------------------------------------------

KTime KFCurveNode::WarpTime(KTime time, bool useCache, int depth) {
    if (!GetTimeWarp()) return time;
    // The warp is evaluated at the unwarped time, and its first value is the new time in seconds.
    // A warp that writes nothing leaves the time as it is. Passing depth + 1 lets warps that lead
    // back to each other end at the nesting limit.
    Scratch values(GetTimeWarp()->ValueCountBound(0));
    int cursor = 0;
    const double* end =
        GetTimeWarp()->EvaluateImpl(values.Data(), time, &cursor, useCache, depth + 1);
    return end > values.Data() ? SecondsToTime(values.Data()[0]) : time;
}

double* KFCurveNode::EvaluateImpl(double* out, KTime time, int* cursor, bool useCache, int depth) {
    // Beyond the limit the node writes nothing and returns out unchanged. Callers therefore have
    // to go by the returned pointer and not by an expected number of values.
    if (depth > kMaxNesting) return out;
    // The warp has to come before the cache test, because the cache is stored under the warped
    // time.
    if (GetTimeWarp()) time = WarpTime(time, useCache, depth);
    if (useCache && HasValidCache(time)) {
        return std::copy(mCold->mCacheValues.begin(), mCold->mCacheValues.end(), out);
    }
    const bool quaternionBase = mLayerType == KFCURVENODE_LAYER_QUATERNION && GetLayerId() == 0;
    if (quaternionBase || GetNextLayer())
        return EvaluateLayered(out, time, cursor, useCache, depth);
    // A node without layers, the common case on playback.
    double* const first = out;
    if (mCurve) *out++ = CurveValue(time, cursor, useCache);
    if (!mChildren.empty()) out = EvaluateChildren(out, nullptr, time, cursor, useCache, depth);
    // Only layer 0 keeps a cache of its own. The later layers are evaluated anew whenever the base
    // is, and the result is held in the base.
    if (useCache && GetLayerId() == 0) StoreCache(time, first, out);
    return out;
}

// A node with a layer chain or a quaternion base: its values, combined with the rest of the
// chain and, for a quaternion base, turned into Euler angles.
double* KFCurveNode::EvaluateLayered(double* out, KTime time, int* cursor, bool useCache,
                                     int depth) {
    double* const first = out;
    if (mCurve) *out++ = CurveValue(time, cursor, useCache);
    const bool quaternionBase = mLayerType == KFCURVENODE_LAYER_QUATERNION && GetLayerId() == 0;
    // This starts as the identity, so a component whose child is missing or writes nothing keeps
    // its neutral value.
    double quaternion[4] = {0.0, 0.0, 0.0, 1.0};
    // A leaf writes nothing more, whatever its layer type.
    if (!mChildren.empty()) {
        out = EvaluateChildren(out, quaternionBase ? quaternion : nullptr, time, cursor, useCache,
                               depth);
    }
    // The layers are combined before the conversion to Euler angles, because the product needs the
    // quaternion itself. For a quaternion base the count passed here covers only the value of its
    // own curve, if there is one.
    if (GetNextLayer()) {
        CombineNextLayer(first, static_cast<int>(out - first),
                         quaternionBase ? quaternion : nullptr, time, useCache, depth);
    }
    // The three angles follow the value of the node's own curve, which makes up the own + 3 values
    // of ValueCountBound.
    if (quaternionBase) out = WriteEulerFromQuat(out, quaternion);
    if (useCache && GetLayerId() == 0) StoreCache(time, first, out);
    return out;
}

// The curve's value, searched from the node's own cursor; the caller's cursor receives where the
// search ended. A value read for the caches is marked as held by them, so that the curve's next
// edit empties them.
float KFCurveNode::CurveValue(KTime time, int* cursor, bool useCache) {
    // The node's own cursor moves forward on both paths, so evaluations at neighbouring times
    // start their search near the right key even when the caller passes no cursor. Without the
    // cache nothing is kept, so the curve is not marked.
    float value;
    if (useCache) {
        mCurve->MarkValueHeld();
        value = mCurve->EvaluateCached(time, &mCursor);
    } else {
        value = mCurve->Evaluate(time, &mCursor);
    }
    if (cursor) *cursor = mCursor;
    return value;
}

double* KFCurveNode::EvaluateChildren(double* out, double quaternion[4], KTime time, int* cursor,
                                      bool useCache, int depth) {
    // In this mode nothing goes to out, so the caller gets the same pointer back and appends the
    // Euler angles later.
    if (quaternion) {
        // Each component takes the first value its child writes.
        const int count = std::min(GetCount(), 4);
        for (int i = 0; i < count; ++i) {
            KFCurveNode* child = mChildren[static_cast<std::size_t>(i)];
            // A child may write more values than the one needed, so it gets a buffer for its full
            // bound and only the first value is taken over.
            Scratch values(child->ValueCountBound(0));
            if (child->EvaluateImpl(values.Data(), time, cursor, useCache, depth + 1) >
                values.Data()) {
                quaternion[i] = values.Data()[0];
            }
        }
        return out;
    }
    if (mLayerType == KFCURVENODE_LAYER_EULER) {
        if (GetQuaternionInterpolation()) {
            return EvaluateRotationImpl(out, time, cursor, useCache, depth + 1);
        }
        // What EvaluateRotationImpl does without quaternion interpolation.
        return depth + 1 > kMaxNesting ? out : EvaluateEach(out, time, cursor, useCache, depth + 2);
    }
    return EvaluateEach(out, time, cursor, useCache, depth + 1);
}

// The children one after another, each at the given depth. A plain leaf (a curve and nothing
// else), the bulk of every tree, is evaluated here rather than through a call of its own.
double* KFCurveNode::EvaluateEach(double* out, KTime time, int* cursor, bool useCache, int depth) {
    for (KFCurveNode* child : mChildren) {
        // A childless quaternion base is not plain: EvaluateLayered still writes three Euler
        // angles for it. Time warps and layers also need the full path.
        const bool plainLeaf =
            child->mChildren.empty() && !child->GetTimeWarp() && !child->GetNextLayer() &&
            !(child->mLayerType == KFCURVENODE_LAYER_QUATERNION && child->GetLayerId() == 0);
        // EvaluateLeaf has no depth test of its own, so the limit is checked here. Beyond it the
        // call goes to EvaluateImpl, which then writes nothing.
        if (plainLeaf && depth <= kMaxNesting) {
            out = child->EvaluateLeaf(out, time, cursor, useCache);
        } else {
            out = child->EvaluateImpl(out, time, cursor, useCache, depth);
        }
    }
    return out;
}

// This is EvaluateImpl without the steps a plain leaf does not need, so a change to the cache
// handling of one has to be made in the other as well. A leaf without a curve writes no value.
double* KFCurveNode::EvaluateLeaf(double* out, KTime time, int* cursor, bool useCache) {
    if (useCache && HasValidCache(time)) {
        return std::copy(mCold->mCacheValues.begin(), mCold->mCacheValues.end(), out);
    }
    double* const first = out;
    if (mCurve) *out++ = CurveValue(time, cursor, useCache);
    if (useCache && GetLayerId() == 0) StoreCache(time, first, out);
    return out;
}

// Folds the rest of the layer chain into the count values this node wrote (or its quaternion).
// Only the values both sides wrote take part, whatever the sizes of the two.
void KFCurveNode::CombineNextLayer(double* values, int count, double quaternion[4], KTime time,
                                   bool useCache, int depth) {
    Scratch layer(GetNextLayer()->ValueCountBound(0));
    // The next layer gets a cursor of its own, so the caller's cursor keeps the position it got
    // from this node's curve.
    int cursor = 0;
    const double* const l = layer.Data();
    // This call folds the rest of the chain into the next layer first, so the chain is combined
    // from its end: base with (layer 1 with layer 2).
    const int layerCount = static_cast<int>(
        GetNextLayer()->EvaluateImpl(layer.Data(), time, &cursor, useCache, depth + 1) - l);
    // On a node with a curve only the first value is combined, even if children wrote more after
    // it. Rotation and quaternion types leave the values as they are here.
    if (mCurve) {
        if (count < 1 || layerCount < 1) return;
        if (mLayerType == KFCURVENODE_LAYER_PLAIN || mLayerType == KFCURVENODE_LAYER_TRANSLATION) {
            values[0] += l[0];
        } else if (mLayerType == KFCURVENODE_LAYER_SCALING) {
            values[0] *= l[0];
        }
        return;
    }
    switch (mLayerType) {
        case KFCURVENODE_LAYER_PLAIN:
        case KFCURVENODE_LAYER_TRANSLATION:
        case KFCURVENODE_LAYER_SCALING: {
            const int n = std::min({GetNextLayer()->GetCount(), count, layerCount});
            for (int i = 0; i < n; ++i) {
                if (mLayerType == KFCURVENODE_LAYER_SCALING) {
                    values[i] *= l[i];
                } else {
                    values[i] += l[i];
                }
            }
            return;
        }
        case KFCURVENODE_LAYER_EULER: {
            // A rotation can only be combined as a whole, so with fewer than three angles on
            // either side the base stays unchanged. Both sides are read in the rotation order of
            // this node.
            if (count < 3 || layerCount < 3) return;
            KVizAffineMatrix product;
            // Layer x base: the layer's rotation applies first.
            KVizAffineMatrix::MultR(product, RotationFromEuler(GetRotationOrder(), values),
                                    RotationFromEuler(GetRotationOrder(), l));
            KVizVec4 angles;
            KVizAffineMatrix::GetREulerOrder(GetRotationOrder(), angles, product);
            for (int i = 0; i < 3; ++i) values[i] = angles[i];
            return;
        }
        case KFCURVENODE_LAYER_QUATERNION: {
            // A base passes in its separate quaternion. A later layer of the chain has written its
            // four components as ordinary values, and they are combined in place.
            double* target = quaternion ? quaternion : (count >= 4 ? values : nullptr);
            if (target && layerCount >= 4) MultiplyQuat(target, l);
            return;
        }
        default:
            return;
    }
}

void KFCurveNode::StoreCache(KTime time, const double* first, const double* end) {
    // The time has to be the warped one, as EvaluateImpl passes it, because the lookup there also
    // uses the warped time.
    Cold& cold = MakeCold();
    cold.mCacheState = kCacheValid;
    cold.mCacheTime = time;
    cold.mCacheGeneration = KFCurve::GetHeldValuesGeneration();
    // Element by element: the count is the same from one evaluation to the next.
    const auto count = static_cast<std::size_t>(end - first);
    // The vector is resized only when the count changes, so repeated evaluations do not allocate.
    if (cold.mCacheValues.size() != count) cold.mCacheValues.resize(count);
    for (std::size_t i = 0; i < count; ++i) cold.mCacheValues[i] = first[i];
}

// ---- rotation nodes ----------------------------------------------------------------------------

double* KFCurveNode::EvaluateRotationImpl(double* out, KTime time, int* cursor, bool useCache,
                                          int depth) {
    if (depth > kMaxNesting) return out;
    double angles[3];
    // When the interpolation does not apply, the channels are evaluated separately.
    // InterpolateRotation has written no angle by then.
    if (!InterpolateRotation(angles, time, cursor)) {
        return EvaluateEach(out, time, cursor, useCache, depth + 1);
    }
    for (int i = 0; i < 3; ++i) {
        out[i] = angles[i];
        // Without the cache the angles are only handed out, and the caches of children and curves
        // stay as they were.
        if (!useCache) continue;
        KFCurveNode* child = mChildren[static_cast<std::size_t>(i)];
        if (child->mCurve) {
            // The interpolated angle differs in general from what the curve gives by itself, so
            // the value cached in the curve is dropped. The mark then ties the curve's next edit
            // to the angle held in the child.
            child->mCurve->InvalidateCache();
            child->mCurve->MarkValueHeld();
        }
        // Each child keeps its own angle, so reading that channel alone at the same time gives the
        // value that belongs to the interpolated rotation. It is the layer of this node that
        // decides here, not that of the child.
        if (GetLayerId() == 0) child->StoreCache(time, &angles[i], &angles[i] + 1);
    }
    return out + 3;
}

namespace {

// The Bezier quaternion of four control points at u, by repeated linear steps.
void DeCasteljau(double* out, const double* p0, const double* p1, const double* p2,
                 const double* p3, double u) {
    // The ends are met exactly: u = 0 gives p0 and u = 1 gives p3. At u = 0.5 the weights are 1/8,
    // 3/8, 3/8 and 1/8. The components are mixed as plain numbers and the result is not normalized
    // here.
    double a[4], b[4], c[4], d[4], e[4];
    KFCurveNode::LerpValues(a, p0, p1, u, 4);
    KFCurveNode::LerpValues(b, p1, p2, u, 4);
    KFCurveNode::LerpValues(c, p2, p3, u, 4);
    KFCurveNode::LerpValues(d, a, b, u, 4);
    KFCurveNode::LerpValues(e, b, c, u, 4);
    KFCurveNode::LerpValues(out, d, e, u, 4);
}

// Tension, continuity and bias of a TCB key.
struct Tcb {
    double t, c, b;
};

Tcb TcbOf(const KFCurve& curve, int key) {
    return {curve.GetKeyDataRaw(key, KFCURVE_DATA_TCB_TENSION),
            curve.GetKeyDataRaw(key, KFCURVE_DATA_TCB_CONTINUITY),
            curve.GetKeyDataRaw(key, KFCURVE_DATA_TCB_BIAS)};
}

}  // namespace

// Quaternion interpolation of the three angle channels between the keys of X around the time.
// False when it does not apply, and the channels are then evaluated one by one.
bool KFCurveNode::InterpolateRotation(double out[3], KTime time, int* cursor) {
    // From here on the first three children are used without a further check of the count, and X
    // needs two keys to form a span at all.
    if (!GetQuaternionInterpolation() || GetCount() < 3) return false;
    KFCurve* x = mChildren[0]->mCurve;
    if (!x || x->GetKeyCount() < 2) return false;
    int& xCursor = mChildren[0]->mCursor;
    // The whole part names the key before the time and the fraction gives the place in the span:
    // 2.25 means keys 2 and 3 and, further down, u = 0.25.
    const double g = x->FindKeyIndexExtrapolated(time, &xCursor);
    if (cursor) *cursor = xCursor;
    const double k0 = std::floor(g);
    const double k1 = std::ceil(g);
    // Exactly on a key, before the first key or after the last there is no span to interpolate,
    // and the channels give their own values.
    if (k0 == k1 || k0 < 0.0 || k1 > x->GetKeyCount() - 1) return false;

    QuaternionSpan span;
    span.mK0 = static_cast<int>(k0);
    span.mK1 = static_cast<int>(k1);
    // The first key of the span on X decides for all three channels. Modes other than linear and
    // cubic are left to the separate curves.
    const int interpolation = x->GetKeyInterpolation(span.mK0);
    if (interpolation != KFCURVE_INTERPOLATION_LINEAR &&
        interpolation != KFCURVE_INTERPOLATION_CUBIC) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        KFCurve* curve = mChildren[static_cast<std::size_t>(i)]->mCurve;
        span.mCurves[i] = curve;
        // Y and Z are looked up by time, since their keys may have other indices than those of X.
        // A missing curve gets -1, which IsKeyIndex later rejects.
        const double index = i == 0 ? g : (curve ? curve->FindKeyIndexExtrapolated(time) : -1.0);
        span.mKeys[i][0] = static_cast<int>(std::floor(index));
        span.mKeys[i][1] = static_cast<int>(std::ceil(index));
    }
    PrepareQuaternionSpan(span);
    const double u = g - k0;
    double q[4];
    if (interpolation == KFCURVE_INTERPOLATION_LINEAR) {
        LerpValues(q, span.mQ0, span.mQ1, u, 4);
    } else {
        double p1[4], p2[4], p3[4];
        ControlPoint(span, true, p1);
        ControlPoint(span, false, p2);
        std::copy(span.mQ1, span.mQ1 + 4, p3);
        // The signs are aligned along the polygon, each point against its neighbour that is
        // already settled, so this order matters. If p2 ends up opposite the second key, the copy
        // p3 is turned and not mQ1. Otherwise the curve would take a detour through the wrong half
        // of the sphere.
        if (Dot4(p1, span.mQ0) < 0.0) Negate4(p1);
        if (Dot4(p2, p1) < 0.0) Negate4(p2);
        if (Dot4(p2, span.mQ1) < 0.0) Negate4(p3);
        DeCasteljau(q, span.mQ0, p1, p2, p3, u);
    }
    KVizAffineMatrix rotation;
    KVizAffineMatrix::SetRFromQuat(rotation, KVizQuat(q[0], q[1], q[2], q[3]));
    KVizAffineMatrix result;
    // The interpolated rotation is relative to the first key, and this product turns it back into
    // the full rotation before the angles are extracted in the node's own order.
    KVizAffineMatrix::MultR(result, span.mR0, rotation);
    KVizVec4 angles;
    KVizAffineMatrix::GetREulerOrder(GetRotationOrder(), angles, result);
    for (int i = 0; i < 3; ++i) out[i] = angles[i];
    return true;
}

// All three channels are evaluated at the key's time, whether or not Y and Z have a key there. The
// index of the key on X serves as the search hint for all of them.
KVizAffineMatrix KFCurveNode::RotationAtKey(KTime time, int key) const {
    double angles[3];
    for (int i = 0; i < 3; ++i)
        angles[i] = RawValue(mChildren[static_cast<std::size_t>(i)], time, key);
    return RotationFromEuler(GetRotationOrder(), angles);
}

// Key times, intervals, the four rotations relative to the one at the first key as quaternions
// on one hemisphere, and the chords between them.
void KFCurveNode::PrepareQuaternionSpan(QuaternionSpan& s) const {
    const KFCurve& x = *s.mCurves[0];
    s.mT0 = x.GetKeyTime(s.mK0);
    s.mT1 = x.GetKeyTime(s.mK1);
    // Without a neighbour key the motion is continued evenly: the interval is mirrored in time,
    // the previous rotation is the inverse of r1 and the next is r1 applied twice. For a turn of
    // 30 degrees about one axis this gives -30 before and 60 after.
    const bool hasPrevious = s.mK0 - 1 >= 0;
    const bool hasNext = s.mK1 + 1 < x.GetKeyCount();
    const KTime d = s.mT1 - s.mT0;
    const KTime previous = hasPrevious ? x.GetKeyTime(s.mK0 - 1) : s.mT0 - d;
    const KTime next = hasNext ? x.GetKeyTime(s.mK1 + 1) : s.mT1 + d;
    s.mDTicks = d;
    s.mDpTicks = s.mT0 - previous;
    s.mDnTicks = next - s.mT1;
    s.mD = d.GetSeconds();
    s.mDp = s.mDpTicks.GetSeconds();
    s.mDn = s.mDnTicks.GetSeconds();

    s.mR0 = RotationAtKey(s.mT0, s.mK0);
    const KVizAffineMatrix r1 = Relative(RotationAtKey(s.mT1, s.mK1), s.mR0);
    const KVizAffineMatrix rp =
        hasPrevious ? Relative(RotationAtKey(previous, s.mK0 - 1), s.mR0) : r1.Transpose();
    KVizAffineMatrix rn;
    if (hasNext) {
        rn = Relative(RotationAtKey(next, s.mK1 + 1), s.mR0);
    } else {
        KVizAffineMatrix::MultR(rn, r1, r1);
    }
    QuatFromMatrix(rp, s.mQp);
    // The first key relative to itself is the identity up to rounding, and it goes through the
    // same steps as the others.
    QuatFromMatrix(Relative(s.mR0, s.mR0), s.mQ0);
    QuatFromMatrix(r1, s.mQ1);
    QuatFromMatrix(rn, s.mQn);
    // Each quaternion is compared with its predecessor after that one has its final sign, starting
    // from mQp, which is never turned. Out of this order, a chord below could span the long way
    // round.
    if (Dot4(s.mQ0, s.mQp) < 0.0) Negate4(s.mQ0);
    if (Dot4(s.mQ1, s.mQ0) < 0.0) Negate4(s.mQ1);
    if (Dot4(s.mQn, s.mQ1) < 0.0) Negate4(s.mQn);
    for (int i = 0; i < 4; ++i) {
        s.mCp[i] = s.mQ0[i] - s.mQp[i];
        s.mC[i] = s.mQ1[i] - s.mQ0[i];
        s.mCn[i] = s.mQn[i] - s.mQ1[i];
        // Keys at the same time leave the plain difference instead of dividing by zero.
        // ControlPoint handles an empty neighbour interval separately for TCB keys.
        if (s.mDpTicks > KTIME_ZERO) s.mCp[i] /= s.mDp;
        if (s.mDTicks > KTIME_ZERO) s.mC[i] /= s.mD;
        if (s.mDnTicks > KTIME_ZERO) s.mCn[i] /= s.mDn;
    }
}

// The inner Bezier control point after the first key (outgoing) or before the second
// (incoming), by the tangent mode of that key of X.
void KFCurveNode::ControlPoint(const QuaternionSpan& s, bool outgoing, double* p) const {
    const KFCurve& x = *s.mCurves[0];
    const int key = outgoing ? s.mK0 : s.mK1;
    const int mode = x.GetKeyTangentMode(key);
    const double* q = outgoing ? s.mQ0 : s.mQ1;
    const double sign = outgoing ? 1.0 : -1.0;
    double tangent[4];
    if (mode == KFCURVE_TANGENT_TCB) {
        const Tcb k = TcbOf(x, key);
        // If the neighbouring interval is shorter than one tick its chord is no speed, so the
        // chord of the span takes its place with equal weight.
        const bool flatSide = (outgoing ? s.mDpTicks : s.mDnTicks) < KTime(1);
        const double* neighbour = outgoing ? s.mCp : s.mCn;
        for (int i = 0; i < 4; ++i) {
            if (outgoing) {
                // With tension, continuity and bias all 0 both weights are 1 and the tangent is
                // the mean of the two chords. With a bias of 1 alone the weights become 0 and 2,
                // so only the chord before the key counts.
                const double first = (1 - k.b) * (1 - k.c);
                const double second = flatSide ? first : (1 + k.b) * (1 + k.c);
                tangent[i] = (1 - k.t) / 2 *
                             (first * s.mC[i] + second * (flatSide ? s.mC[i] : neighbour[i]));
            } else {
                // On the incoming side the span's own chord is the one before the key, so the
                // signs of the bias are exchanged. A bias of 1 thus again follows the motion
                // before the key, on both sides of it.
                const double first = (1 - k.c) * (1 + k.b);
                const double second = flatSide ? first : (1 - k.b) * (1 + k.c);
                tangent[i] = (1 - k.t) / 2 *
                             (first * s.mC[i] + second * (flatSide ? s.mC[i] : neighbour[i]));
            }
        }
    } else if ((mode & KFCURVE_TANGENT_AUTO) != 0) {
        double biases[4];
        AutoBiases(s, outgoing, biases);
        const double* other = outgoing ? s.mCp : s.mCn;
        for (int i = 0; i < 4; ++i)
            tangent[i] = BiasToSlope(biases[i], s.mC[i], other[i], outgoing);
    } else {
        // User tangents yield the finished control point, so the step along a tangent below is
        // skipped.
        DirectControlPoint(s, outgoing, p);
        return;
    }
    // The tangent is a change per second and the inner Bezier point lies a third of the span away.
    // With a span of 1.5 s and a tangent of 0.2 the point moves by 0.1, forward from the first key
    // or back from the second.
    for (int i = 0; i < 4; ++i) p[i] = q[i] + sign * tangent[i] * s.mD / 3.0;
}

// Biases of X's key and, where Y and Z have a key at the same time, of theirs; the fourth
// component takes the mean of the three.
void KFCurveNode::AutoBiases(const QuaternionSpan& s, bool outgoing, double* biases) const {
    const KFCurve& x = *s.mCurves[0];
    const KTime at = outgoing ? s.mT0 : s.mT1;
    biases[0] = outgoing ? x.GetRightBias(s.mK0, true) : x.GetLeftBias(s.mK1, true);
    for (int i = 1; i < 3; ++i) {
        const KFCurve* curve = s.mCurves[i];
        const int key = s.mKeys[i][outgoing ? 0 : 1];
        if (outgoing) {
            // Y or Z must have a key at exactly the same time, and it must not be the channel's
            // first. Otherwise the bias is 0, which averages the two slopes.
            const bool shared =
                curve && key > 0 && IsKeyIndex(curve, key) && curve->GetKeyTime(key) == at;
            biases[i] = shared ? curve->GetRightBias(key, true) : 0.0;
        } else {
            // On this side the last key of the channel is excluded, and a channel without a
            // matching key takes the bias of X instead of 0.
            const bool shared =
                curve && key >= 0 && key < curve->GetKeyCount() - 1 && curve->GetKeyTime(key) == at;
            biases[i] = shared ? curve->GetLeftBias(key, true) : biases[0];
        }
    }
    biases[3] = (biases[0] + biases[1] + biases[2]) / 3.0;
}

// User tangents: the Euler XYZ angles of the channels' control values, taken as a rotation.
void KFCurveNode::DirectControlPoint(const QuaternionSpan& s, bool outgoing, double* p) const {
    const KFCurve& x = *s.mCurves[0];
    const KTime at = outgoing ? s.mT0 : s.mT1;
    const KTime third = SecondsToTime(s.mD / 3.0);
    double angles[3];
    angles[0] = outgoing ? x.GetRightControlValue(s.mK0) : x.GetLeftControlValue(s.mK1);
    for (int i = 1; i < 3; ++i) {
        KFCurve* curve = s.mCurves[i];
        const int key = s.mKeys[i][outgoing ? 0 : 1];
        // A channel with a key at this time supplies the control value of that key. Any other is
        // sampled a third of the way into the span, where its control point would lie in time, and
        // a missing curve counts as 0.
        if (IsKeyIndex(curve, key) && curve->GetKeyTime(key) == at) {
            angles[i] =
                outgoing ? curve->GetRightControlValue(key) : curve->GetLeftControlValue(key);
        } else {
            int cursor = 0;
            angles[i] = curve ? curve->Evaluate(outgoing ? at + third : at - third, &cursor) : 0.0;
        }
    }
    KVizAffineMatrix m;
    KVizAffineMatrix::SetRFromEuler(m, angles[0], angles[1], angles[2]);
    // The point has to be relative to the first key like the four quaternions of the span, or
    // DeCasteljau would mix different frames.
    QuatFromMatrix(Relative(m, s.mR0), p);
}

// ---- layers and raw values ---------------------------------------------------------------------

double* KFCurveNode::EvaluateLayerImpl(double* out, KTime time, int layerId, int* cursor,
                                       int depth) {
    if (depth > kMaxNesting) return out;
    layerId = ResolveLayerId(layerId);
    KFCurveNode* node = FindLayer(layerId);
    if (!node) return out;
    // The caches are neither read nor written on this path, since they hold values combined over
    // all layers and not those of a single one.
    if (node->mCurve) *out++ = node->CurveValue(time, cursor, false);
    // The node found already belongs to the wanted layer, so its channels are evaluated together,
    // with quaternion interpolation where it applies.
    if (node->mLayerType == KFCURVENODE_LAYER_EULER) {
        return node->EvaluateRotationImpl(out, time, cursor, false, depth + 1);
    }
    // Each child looks up the layer in its own chain. One without that layer writes nothing, and
    // the values after it move up.
    for (KFCurveNode* child : node->mChildren) {
        out = child->EvaluateLayerImpl(out, time, layerId, cursor, depth + 1);
    }
    return out;
}

double* KFCurveNode::GetCurveValuesImpl(double* out, KTime time, int* cursor, int depth) {
    if (depth > kMaxNesting) return out;
    // These are the bare curve values in tree order: no time warp, layers, cache, quaternion
    // interpolation or conversion to Euler angles. One cursor serves all the curves in turn.
    if (mCurve) *out++ = mCurve->Evaluate(time, cursor);
    for (KFCurveNode* child : mChildren)
        out = child->GetCurveValuesImpl(out, time, cursor, depth + 1);
    return out;
}

void KFCurveNode::ClearEvaluationCache(int layerId, bool laterLayers) {
    ClearCacheImpl(layerId, laterLayers, 0);
}

void KFCurveNode::ClearCacheImpl(int layerId, bool laterLayers, int depth) {
    if (depth > kMaxNesting) return;
    const int id = ResolveLayerId(layerId);
    KFCurveNode* node = this;
    // The walk relies on the ids rising along the chain: once a larger id appears, the wanted
    // layer cannot follow and nothing is cleared.
    while (node->GetLayerId() != id) {
        node = node->GetNextLayer();
        if (!node || node->GetLayerId() > id) return;
    }
    if (node->mCurve) node->mCurve->InvalidateCache();
    node->ForgetCache();
    // The children get the id as it was passed in, and each resolves it again for itself.
    for (KFCurveNode* child : node->mChildren)
        child->ClearCacheImpl(layerId, laterLayers, depth + 1);
    if (!laterLayers) return;
    // The later layers are collected first and then cleared one at a time from the last to the
    // first. Each call gets false for its own later layers, so no layer is walked repeatedly.
    std::vector<KFCurveNode*> later;
    for (KFCurveNode* layer = node->GetNextLayer(); layer; layer = layer->GetNextLayer()) {
        later.push_back(layer);
    }
    for (auto it = later.rbegin(); it != later.rend(); ++it) {
        (*it)->ClearCacheImpl((*it)->GetLayerId(), false, depth + 1);
    }
}

// ---- rotation tools ----------------------------------------------------------------------------

bool KFCurveNode::GetRotationOrderTriple(int order, int triple[3]) {
    static const int kTriples[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0},
                                       {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    // Two neighbouring orders share one triple, so 6 and 7 both give {1, 0, 2}. For an order
    // outside 0 to 11 the triple is left untouched.
    if (order < 0 || order > 11) return false;
    std::copy(kTriples[order / 2], kTriples[order / 2] + 3, triple);
    return true;
}

bool KFCurveNode::ClosestEulerAngles(double* out, const double* values, const double* reference,
                                     int i0, int i1, int i2) {
    // Everything is read before anything is written, so out may be the same array as values.
    const double a0 = values[i0], a1 = values[i1], a2 = values[i2];
    const double r0 = reference[i0], r1 = reference[i1], r2 = reference[i2];
    // Two triples describe the same rotation: (a, b, c) and (a + 180, 180 - b, c + 180). For
    // values (170, 10, 170) and the reference (0, 170, 0) the second becomes (-10, 170, -10),
    // which is far closer than the first.
    const double a[3] = {Nearest(a0, r0), Nearest(a1, r1), Nearest(a2, r2)};
    const double b[3] = {Nearest(a0 + 180.0, r0), Nearest(180.0 - a1, r1), Nearest(a2 + 180.0, r2)};
    auto distance = [&](const double* c) {
        return (c[0] - r0) * (c[0] - r0) + (c[1] - r1) * (c[1] - r1) + (c[2] - r2) * (c[2] - r2);
    };
    // At equal distance the alternative triple wins.
    const bool alternative = !(distance(b) > distance(a));
    double c[3];
    std::copy(alternative ? b : a, (alternative ? b : a) + 3, c);
    // At a gimbal lock only the sum (or difference) of the outer angles matters: the spare turn
    // is shared out so that both stay near their references.
    const double m = std::fmod(std::fmod(c[1], 360.0) + 360.0, 360.0);
    // Both outer angles move by the mean of what they lack, which keeps their difference. With c =
    // (0, 90, 0) and references 30 and 10 for the outer angles, w is 20, and both end 10 degrees
    // from their reference.
    if (std::fabs(m - 90.0) <= 0.000001) {
        const double w = ((r2 - c[2]) + (r0 - c[0])) / 2.0;
        c[0] += w;
        c[2] += w;
    } else if (std::fabs(m - 270.0) <= 0.000001) {
        // Here the two move in opposite directions, which keeps their sum.
        const double w = ((r0 - c[0]) - (r2 - c[2])) / 2.0;
        c[0] += w;
        c[2] -= w;
    }
    out[i0] = c[0];
    out[i1] = c[1];
    out[i2] = c[2];
    return alternative;
}

bool KFCurveNode::RotationOffset(double* offsets, const double* values,
                                 const double* reference) const {
    int triple[3];
    bool alternative = false;
    // With an order outside the table the alternative triple is not considered, and only whole
    // turns are added.
    if (GetRotationOrderTriple(GetRotationOrder(), triple)) {
        double unused[3];
        alternative =
            ClosestEulerAngles(unused, values, reference, triple[0], triple[1], triple[2]);
    }
    const double base[3] = {alternative ? values[0] + 180.0 : values[0],
                            alternative ? 180.0 - values[1] : values[1],
                            alternative ? values[2] + 180.0 : values[2]};
    // For the outer channels the result is value + offset, but for the middle one of an
    // alternative it is offset - value. A middle value of 10 with reference 530 gives base 170,
    // one turn and the offset 540, and 540 - 10 = 530. The threshold just above a half keeps
    // rounding from turning a difference of exactly half a turn into an extra turn.
    for (int k = 0; k < 3; ++k) {
        offsets[k] = 360.0 * WholeTurns(base[k], reference[k], 0.5000000000000002) +
                     (alternative ? 180.0 : 0.0);
    }
    return alternative;
}

void KFCurveNode::ClosestRotation(double* out, const double* values, KTime time) {
    // Nothing is written to out in this case, so a caller has to check the shape of the node
    // first, as KeyAppendImpl does through IsThreeChannelRotation.
    if (mCurve || GetCount() != 3) return;
    double reference[3] = {0.0, 0.0, 0.0};
    // The reference is the set of raw angles at the previous key. Minus infinity as the time asks
    // for the angles nearest to zero instead.
    if (time != KTIME_MINUS_INFINITY) {
        Scratch raw(ValueCountBound(0));
        const KTime previous = GetPreviousKeyTime(time);
        // Children without a curve write nothing, so fewer than three values may arrive, and the
        // rest of the reference stays 0.
        const int written = static_cast<int>(GetCurveValues(raw.Data(), previous) - raw.Data());
        std::copy(raw.Data(), raw.Data() + std::min(written, 3), reference);
    }
    int triple[3];
    if (!GetRotationOrderTriple(GetRotationOrder(), triple)) {
        std::copy(values, values + 3, out);
        return;
    }
    ClosestEulerAngles(out, values, reference, triple[0], triple[1], triple[2]);
}

const double* KFCurveNode::KeyAppend(KTime time, const double* values, bool closest) {
    return KeyAppendImpl(time, values, closest, 0);
}

const double* KFCurveNode::KeyAppendImpl(KTime time, const double* values, bool closest,
                                         int depth) {
    // The return value points behind the values consumed, and a node beyond the limit consumes
    // none. The order, own curve first and then the children, is that of GetCurveValuesImpl.
    if (depth > kMaxNesting) return values;
    if (mCurve) mCurve->AppendKey(time, static_cast<float>(*values++));
    if (closest && IsThreeChannelRotation()) {
        double nearest[3];
        // The nearest angles are worked out before the first of the three keys is appended, so the
        // reference comes from the keys already there and the same one serves all channels.
        ClosestRotation(nearest, values, time);
        for (int i = 0; i < 3; ++i) {
            mChildren[static_cast<std::size_t>(i)]->KeyAppendImpl(time, &nearest[i], false,
                                                                  depth + 1);
        }
        return values + 3;
    }
    // The closest option is not handed on, so it takes effect only on the node on which KeyAppend
    // was called.
    for (KFCurveNode* child : mChildren)
        values = child->KeyAppendImpl(time, values, false, depth + 1);
    return values;
}

// A rotation node whose three children are plain channels, so that it consumes three values.
bool KFCurveNode::IsThreeChannelRotation() const {
    if (mLayerType != KFCURVENODE_LAYER_EULER || mCurve || GetCount() != 3) return false;
    return std::all_of(mChildren.begin(), mChildren.end(), [](const KFCurveNode* child) {
        return child->mCurve && child->mChildren.empty();
    });
}

// Each element depends only on the same element of a and b, so out may be either of them. This
// form gives exactly a at u = 0 and exactly b at u = 1 for finite values.
void KFCurveNode::LerpValues(double* out, const double* a, const double* b, double u, int n) {
    for (int i = 0; i < n; ++i) out[i] = (1.0 - u) * a[i] + u * b[i];
}

// ---- span replacement --------------------------------------------------------------------------

void KFCurveNode::Replace(KFCurveNode& source, KTime start, KTime stop, bool exactSpan,
                          bool fillWhenEmpty, KTime timeOffset) {
    ReplaceImpl(source, start, stop, exactSpan, fillWhenEmpty, timeOffset, 0);
}

void KFCurveNode::ReplaceImpl(KFCurveNode& source, KTime start, KTime stop, bool exactSpan,
                              bool fillWhenEmpty, KTime timeOffset, int depth) {
    if (depth > kMaxNesting) return;
    // Rotations and quaternions have to be replaced with all their channels at once, so the
    // recursion ends at such a node.
    if (mLayerType == KFCURVENODE_LAYER_EULER) {
        ReplaceRotation(source, start, stop, exactSpan, fillWhenEmpty, timeOffset);
        return;
    }
    if (mLayerType == KFCURVENODE_LAYER_QUATERNION) {
        ReplaceQuaternion(source, start, stop, exactSpan, fillWhenEmpty, timeOffset);
        return;
    }
    if (mCurve && source.mCurve) {
        mCurve->Replace(*source.mCurve, start, stop, exactSpan, fillWhenEmpty, timeOffset);
    }
    // If the numbers of children differ there is no pairing by index and the descent stops. The
    // curve of this node has been replaced by then.
    if (GetCount() != source.GetCount()) return;
    for (std::size_t i = 0; i < mChildren.size(); ++i) {
        mChildren[i]->ReplaceImpl(*source.mChildren[i], start, stop, exactSpan, fillWhenEmpty,
                                  timeOffset, depth + 1);
    }
}

// Quaternion channels are scaled so that the replaced span joins the magnitudes of the
// quaternion already in place at both ends.
void KFCurveNode::ReplaceQuaternion(KFCurveNode& source, KTime start, KTime stop, bool exactSpan,
                                    bool fillWhenEmpty, KTime timeOffset) {
    if (GetCount() != source.GetCount()) return;
    auto magnitude = [this](KTime at) {
        // ValueCountBound counts three Euler angles for a quaternion base, while GetCurveValues
        // writes the four raw components, hence the minimum of 4.
        Scratch values(std::max(ValueCountBound(0), 4));
        double* v = values.Data();
        v[0] = v[1] = v[2] = 0.0;
        v[3] = 1.0;
        GetCurveValues(v, at);
        return std::sqrt(Dot4(v, v));
    };
    // Both magnitudes are taken before the loop, because replacing the first channel already
    // changes the quaternion being measured. Start and stop are times of the source, and adding
    // the offset gives the matching times on this node.
    const float atStart = static_cast<float>(magnitude(start + timeOffset));
    const float atStop = static_cast<float>(magnitude(stop + timeOffset));
    const int count = std::min(GetCount(), 4);
    for (int i = 0; i < count; ++i) {
        KFCurve* target = mChildren[static_cast<std::size_t>(i)]->mCurve;
        const KFCurve* from = source.mChildren[static_cast<std::size_t>(i)]->mCurve;
        if (target && from) {
            target->ReplaceWithScale(*from, start, stop, atStart, atStop, exactSpan, fillWhenEmpty,
                                     timeOffset);
        }
    }
}

// Euler channels are moved by whole turns (or to the equivalent triple) so that the replaced
// span continues the angles before it and the keys after it continue the span.
void KFCurveNode::ReplaceRotation(KFCurveNode& source, KTime start, KTime stop, bool exactSpan,
                                  bool fillWhenEmpty, KTime timeOffset) {
    KFCurve* mine[3];
    KFCurve* theirs[3];
    for (int i = 0; i < 3; ++i) {
        const KFCurveNode* a = Get(i);
        const KFCurveNode* b = source.Get(i);
        mine[i] = a ? a->mCurve : nullptr;
        theirs[i] = b ? b->mCurve : nullptr;
        // All six curves are needed, since the offsets come from complete triples. If one is
        // missing nothing is replaced.
        if (!mine[i] || !theirs[i]) return;
    }
    const KTime ts = start + timeOffset;
    const KTime te = stop + timeOffset;
    double h = -1.0;
    // The furthest key index among the three channels tells whether anything lies before the span.
    // At 0 or below there are no earlier angles to continue, and the source goes in without an
    // offset.
    for (int i = 2; i >= 0; --i) h = std::max(h, mine[i]->FindKeyIndex(ts));
    double va[3], vb[3], sa[3], sb[3];
    // All values at both ends are sampled before any curve changes. The cursor restarts at 0 for
    // the source, because its position in one curve means nothing in the other.
    for (int i = 0; i < 3; ++i) {
        int cursor = 0;
        va[i] = mine[i]->Evaluate(ts, &cursor);
        vb[i] = mine[i]->Evaluate(te, &cursor);
        cursor = 0;
        sa[i] = theirs[i]->Evaluate(start, &cursor);
        sb[i] = theirs[i]->Evaluate(stop, &cursor);
    }
    double offA[3] = {0.0, 0.0, 0.0};
    bool altA = false;
    if (h > 0.0) {
        // The end of the span is moved in the same way as its start, since the second offset has
        // to fit the angles as they will be after the replacement. Say one channel needs only
        // whole turns: with sa = 350, va = 10 and sb = 380 the offset is -360 and sb becomes 20,
        // so later keys at 400 are moved to 40.
        altA = RotationOffset(offA, sa, va);
        sb[0] += offA[0];
        sb[2] += offA[2];
        sb[1] = altA ? offA[1] - sb[1] : sb[1] + offA[1];
    }
    double offB[3];
    const bool altB = RotationOffset(offB, vb, sb);
    for (int i = 0; i < 3; ++i) {
        // Only the middle channel is reflected in an alternative triple, and its offset is then
        // meant for offset - value. The outer two are merely shifted.
        const bool mirror = i == 1;
        mine[i]->ReplaceWithOffset(*theirs[i], start, stop, static_cast<float>(offA[i]),
                                   static_cast<float>(offB[i]), mirror && altA, mirror && altB,
                                   exactSpan, fillWhenEmpty, timeOffset);
    }
}

// ---- layer merge -------------------------------------------------------------------------------

void KFCurveNode::AccumulateLayers(double* values, KTime time, int* cursor) {
    // The array is input and output at once: every layer from this node on is folded into what it
    // already holds, so the caller has to fill it beforehand. The depth counter bounds the walk
    // along the chain.
    int depth = 0;
    for (KFCurveNode* layer = this; layer && depth <= kMaxNesting;
         layer = layer->GetNextLayer(), ++depth) {
        Scratch own(layer->ValueCountBound(0));
        // Each layer is read by its own id and without caches, so its values do not yet contain
        // those of the layers after it.
        layer->EvaluateLayer(own.Data(), time, layer->GetLayerId(), cursor);
        layer->CombineLayerValues(values, own.Data());
    }
}

void KFCurveNode::CombineLayerValues(double* a, const double* b) const {
    // The count applies to the sums and the products only. The rotation case reads and writes
    // three values and the quaternion case four, whatever the node holds, so both arrays need that
    // much room.
    const int n = !mChildren.empty() ? GetCount() : (mCurve ? 1 : 0);
    switch (mLayerType) {
        case KFCURVENODE_LAYER_PLAIN:
        case KFCURVENODE_LAYER_TRANSLATION:
            for (int i = 0; i < n; ++i) a[i] += b[i];
            break;
        case KFCURVENODE_LAYER_SCALING:
            for (int i = 0; i < n; ++i) a[i] *= b[i];
            break;
        case KFCURVENODE_LAYER_EULER: {
            KVizAffineMatrix ma;
            KVizAffineMatrix mb;
            KVizAffineMatrix::SetRFromEuler(ma, a[0], a[1], a[2]);
            KVizAffineMatrix::SetRFromEuler(mb, b[0], b[1], b[2]);
            KVizAffineMatrix m;
            KVizAffineMatrix::MultR(m, ma, mb);
            // These are the same pole branches as in WriteEulerFromQuat, and the two have to stay
            // in step. The angles are read and written in XYZ order here, without regard to the
            // rotation order of the node.
            if (m[0][2] >= 0.999999) {
                a[0] = std::atan2(-m[2][1], -m[2][0]) * kRadToDeg;
                a[1] = -90.0;
                a[2] = 0.0;
            } else if (m[0][2] <= -0.999999) {
                a[0] = std::atan2(m[1][0], m[1][1]) * kRadToDeg;
                a[1] = 90.0;
                a[2] = 0.0;
            } else {
                a[0] = std::atan2(m[1][2], m[2][2]) * kRadToDeg;
                a[1] = -std::asin(m[0][2]) * kRadToDeg;
                a[2] = std::atan2(m[0][1], m[0][0]) * kRadToDeg;
            }
            break;
        }
        case KFCURVENODE_LAYER_QUATERNION: {
            // The product goes into a separate quaternion and is copied back afterwards, with a on
            // the left and the layer b on the right as in MultiplyQuat.
            KVizQuat q;
            KVizQuat::Multiply(q, KVizQuat(a[0], a[1], a[2], a[3]), KVizQuat(b[0], b[1], b[2], b[3]));
            for (int i = 0; i < 4; ++i) a[i] = q[i];
            break;
        }
        default:
            break;
    }
}
