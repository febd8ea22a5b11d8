// The keyframer tracks of the loaded motions as the curves of the take "default take".
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_filter_key_reducer.h"
#include "animation/kfcurve_filter_unroll.h"
#include "animation/kviz_take_node.h"
#include "core/math/kviz_affine_matrix.h"
#include "formats/3ds/kviz_reader_3ds.h"
#include "formats/3ds/kviz_reader_3ds_rotation_internal.h"
#include "formats/3dsftk/ftk_camera.h"
#include "formats/3dsftk/ftk_light.h"
#include "formats/3dsftk/ftk_motion.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_marker.h"
#include "scene/kviz_node.h"

namespace {

// Each node gets its own take node in BeginTake. The shared name makes the tracks of objects,
// lights, cameras and targets belong to one take.
const char kTakeName[] = "default take";

// Frames count at 30 a second, the same rate TcbSlopes divides by. A change to one without the
// other would leave the slopes wrong for the key times.
KTime FrameTime(int frame) {
    KTime time;
    time.SetTime(0, 0, 0, frame, 0, KTime::eFrames30);
    return time;
}

const float* Floats(const void* values) {
    return static_cast<const float*>(values);
}

// The rotation of a 3DS key (angle in radians about a file axis) as a scene quaternion.
KVizQuat KeyQuaternion(const float* value) {
    // Each rotation key has four floats: the angle, then the axis in file order. The axis goes
    // through the same change as positions, (x, y, z) to (x, z, -y), so file Z becomes scene Y.
    KVizVec4 axis(value[1], value[3], -value[2]);
    axis.Normalize();
    // The angle is negated as well as halved. A quarter turn about file Z gives half = -pi/4 and
    // the quaternion (0, -0.7071, 0, 0.7071), which is -90 degrees about scene Y.
    const double half = -value[0] / 2.0;
    const double s = std::sin(half);
    return KVizQuat(axis[0] * s, axis[1] * s, axis[2] * s, std::cos(half));
}

// a ⊗ b, normalised.
KVizQuat Compose(const KVizQuat& a, const KVizQuat& b) {
    // Components are stored x, y, z, w, with the scalar last. The product depends on order:
    // callers pass the new key as a and the rotation so far as b.
    const double x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const double y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const double z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const double w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    // Renormalising at each step keeps rounding errors from growing along a track, where each
    // result feeds the next product.
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length == 0.0) return KVizQuat();
    return KVizQuat(x / length, y / length, z / length, w / length);
}

// The angles are in degrees, as the 180 and 360 steps in k3ds_rotation::EulerNear require.
KVizVec4 EulerOf(const KVizQuat& q) {
    KVizAffineMatrix matrix;
    KVizAffineMatrix::SetRFromQuat(matrix, q);
    return matrix.GetR();
}

// An accepted key of a track: its frame, value and tension, continuity and bias.
struct TrackKey {
    // Signed and whole. Lists of these keys must have strictly rising frames, because TcbSlopes
    // divides by the distance between neighbours.
    std::int32_t mFrame = 0;
    // One slot for each curve of the track. One-curve tracks such as roll fill only the first
    // slot.
    double mValue[3] = {0.0, 0.0, 0.0};
    float mTension = 0.0f, mContinuity = 0.0f, mBias = 0.0f;
};

// The slopes (per second) of a key of a TCB track on each side. The format scales a key's
// tangents by the length of the span on each side against the mean of both, eased toward 1 by
// the continuity, and gives the first and last keys the rise of their one span.
struct KeySlopes {
    double mLeft = 0.0;
    double mRight = 0.0;
};

// Gives the slopes of key i for one component. The frames must rise strictly, or a span of zero
// length would become a divisor.
KeySlopes TcbSlopes(const std::vector<TrackKey>& keys, std::size_t i, int component) {
    const auto value = [&](std::size_t k) { return keys[k].mValue[component]; };
    const auto seconds = [&](std::size_t from) {
        // The first frame is widened to double before the subtraction, so two frames at opposite
        // ends of the 32-bit range cannot overflow.
        return (static_cast<double>(keys[from + 1].mFrame) - keys[from].mFrame) / 30.0;
    };
    KeySlopes slopes;
    const std::size_t n = keys.size();
    // A lone key has no span to take a slope from, so it stays flat.
    if (n < 2) return slopes;
    if (i == 0 || i + 1 == n) {
        // The first key uses the span after it and the last key the span before it. With two keys,
        // both use span 0.
        const std::size_t span = i == 0 ? 0 : i - 1;
        // Going from 0 at frame 0 to 10 at frame 15 is a rise of 10 in half a second, so the slope
        // is 20 on both sides.
        slopes.mLeft = slopes.mRight = (value(span + 1) - value(span)) / seconds(span);
        return slopes;
    }
    const TrackKey& key = keys[i];
    const double before = static_cast<double>(keys[i].mFrame) - keys[i - 1].mFrame;
    const double after = static_cast<double>(keys[i + 1].mFrame) - keys[i].mFrame;
    const double mean = 0.5 * (before + after);
    const double cc = std::fabs(key.mContinuity);
    // With keys at frames 0, 10 and 40, the middle one has before = 10, after = 30 and mean = 20.
    // At continuity 0 that gives fp = 0.5 and fn = 1.5; at continuity 1 or -1 both become 1.
    const double fp = before / mean + cc - cc * before / mean;
    const double fn = after / mean + cc - cc * after / mean;
    // Tension 1 makes this factor 0 and the key flat on both sides; tension -1 doubles the slopes
    // of tension 0.
    const double tm = 0.5 * (1.0 - key.mTension);
    // Continuity enters the two sides with opposite signs, so a value other than 0 can put a
    // corner at the key. Bias shifts weight between the rise before the key and the one after it.
    const double cm = 1.0 - key.mContinuity, cp = 1.0 + key.mContinuity;
    const double bm = 1.0 - key.mBias, bp = 1.0 + key.mBias;
    const double rise = value(i) - value(i - 1);
    const double next = value(i + 1) - value(i);
    // Tangents over a span's length, as slopes per second of that span.
    slopes.mLeft = tm * fp * (cm * bp * rise + cp * bm * next) / seconds(i - 1);
    // Values 0, 6, 12 at frames 0, 10, 40 with no tension, continuity or bias give 0.5 * 0.5 * 12
    // / (1/3) = 9 on the left and 0.5 * 1.5 * 12 / 1 = 9 here. At continuity 0 the two sides
    // agree, so the curve passes smoothly through uneven spans.
    slopes.mRight = tm * fn * (cp * bp * rise + cm * bm * next) / seconds(i);
    return slopes;
}

// A file's values far apart over one frame give slopes past the float range: held at its end.
float SlopeAsFloat(double slope) {
    // The limit is held as a double so that the clamp happens before the conversion. Converting a
    // finite double outside the float range is undefined in C++.
    constexpr double kLargest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(slope, -kLargest, kLargest));
}

// A key the curve has no room for fails the read as any other allocation does, rather than
// leaving the track a key short.
void KeyStored(bool stored) {
    if (!stored) throw std::bad_alloc();
}

// Cubic keys with the slopes the format gives, each side its own.
void SetTcbKeys(KFCurve& curve, const std::vector<TrackKey>& keys, int component) {
    // Each key's slopes serve its own right side and the left side of the key before it.
    KeySlopes here = TcbSlopes(keys, 0, component);
    // An empty list stores nothing; TcbSlopes has then returned zero slopes without reading a key.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The last key has no span after it, so the left slope handed over for a following key is
        // 0.
        const KeySlopes next = i + 1 < keys.size() ? TcbSlopes(keys, i + 1, component) : KeySlopes{};
        // Each call passes the slope leaving this key and the slope arriving at the next one,
        // which together shape the span between them. The broken tangent type lets the two sides
        // of a key differ.
        KeyStored(curve.KeySet(static_cast<int>(i), FrameTime(keys[i].mFrame),
                               static_cast<float>(keys[i].mValue[component]),
                               KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER_BREAK,
                               SlopeAsFloat(here.mRight), SlopeAsFloat(next.mLeft)));
        // The next key's slopes are carried over, so each key's are computed once per component.
        here = next;
    }
}

}  // namespace

// Must run for a node before its Import...Keys calls, since they find their curves through the
// node's current take.
void KVizReader3DS::BeginTake(KVizNode* node) {
    node->CreateTakeNode(kTakeName);
    node->SetCurrentTakeNode(kTakeName);
}

// Fills up to three curves from one file track. convert(k, out) writes the scene values of file
// key k, where k is the index in the file's array and not the position among the accepted keys.
template <typename Convert>
void KVizReader3DS::SetTrackKeys(KFCurve* const* curves, int curveCount, unsigned count,
                                 const FtkKeyHeader* keys, Convert convert) {
    std::vector<TrackKey> accepted;
    accepted.reserve(count);
    // Wider than the frame type, so the first key is accepted even at the lowest 32-bit frame.
    long long last = LLONG_MIN;
    for (unsigned k = 0; k < count; ++k) {
        const auto frame = static_cast<std::int32_t>(keys[k].frame);
        // Keys that repeat a frame or go back are dropped, and the first at a frame wins: 0, 10,
        // 10, 5, 20 keeps 0, 10 and 20. This gives TcbSlopes its rising frames. The rotation loops
        // repeat the same test and must stay in step with it.
        if (frame <= last) continue;
        last = frame;
        TrackKey key;
        key.mFrame = frame;
        // Flag bits 1, 2 and 4 say which of tension, continuity and bias the key carries. Without
        // its bit, a field is ignored and counts as 0.
        key.mTension = (keys[k].flags & 1) ? keys[k].tension : 0.0f;
        key.mContinuity = (keys[k].flags & 2) ? keys[k].continuity : 0.0f;
        key.mBias = (keys[k].flags & 4) ? keys[k].bias : 0.0f;
        // Runs only for accepted keys, so a converter may leave the entries of dropped keys unset.
        convert(k, key.mValue);
        accepted.push_back(key);
    }
    for (int c = 0; c < curveCount; ++c) {
        // A node without a current take, or a take without this curve, gives a null pointer here.
        // The other curves are still filled.
        if (!curves[c]) continue;
        curves[c]->ReserveKeys(static_cast<int>(accepted.size()));
        curves[c]->KeyModifyBegin();
        // Every curve gets the same frames, but its slopes come from its own component.
        SetTcbKeys(*curves[c], accepted, c);
        curves[c]->KeyModifyEnd();
    }
}

// Runs last on a track, once its keys are final, and does nothing unless mFilter is set.
void KVizReader3DS::ReduceKeys(KFCurve* const* curves, int curveCount) {
    if (!mFilter) return;
    KFCurveFilterKeyReducer reducer;
    reducer.SetPrecision(1.0);
    std::vector<KFCurve*> present;
    // The reducer receives a packed array holding only the curves that exist, and is not run when
    // there are none.
    for (int c = 0; c < curveCount; ++c)
        if (curves[c]) present.push_back(curves[c]);
    if (!present.empty()) reducer.Apply(present.data(), static_cast<int>(present.size()));
}

// Animated tracks go onto the curves only. Otherwise the first key, or the origin when there is
// none, becomes both the curves' default and the node's own translation.
bool KVizReader3DS::ImportTranslationKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                                          const float* values) {
    // Without a current take all three curve pointers are null. The still case below then sets
    // just the node's own value.
    KVizTakeNode* take = node->GetCurrentTakeNode();
    KFCurve* curves[3] = {take ? take->GetTranslationXCurve() : nullptr,
                          take ? take->GetTranslationYCurve() : nullptr,
                          take ? take->GetTranslationZCurve() : nullptr};
    const double s = PositionScale();
    auto convert = [&](unsigned k, double* out) {
        const float* p = values + 3 * k;
        // File (x, y, z) becomes scene (x, z, -y) times the scale: (1, 2, 3) at scale 1 gives (1,
        // 3, -2). KeyQuaternion must use the same change of axes, or positions and rotations would
        // disagree.
        out[0] = p[0] * s;
        out[1] = p[2] * s;
        out[2] = -p[1] * s;
    };
    if (IsAnimated(count) && values) {
        SetTrackKeys(curves, 3, count, keys, convert);
        ReduceKeys(curves, 3);
        return true;
    }
    double first[3] = {0.0, 0.0, 0.0};
    // Key 0 is read only when the track has one, so an empty track keeps the preset value.
    if (count > 0 && values) convert(0, first);
    for (int c = 0; c < 3; ++c)
        if (curves[c]) curves[c]->SetDefaultValue(static_cast<float>(first[c]));
    node->SetLclTranslation(KVizVec4(first[0], first[1], first[2]));
    return true;
}

// Turns relative axis and angle keys into absolute Euler curves. The keys are accumulated as
// quaternions, stored as angles, unrolled, checked against the format's interpolation between
// keys, and only then reduced.
bool KVizReader3DS::ImportRotationKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                                       const float* values) {
    KVizTakeNode* take = node->GetCurrentTakeNode();
    KFCurve* curves[3] = {take ? take->GetRotationXCurve() : nullptr,
                          take ? take->GetRotationYCurve() : nullptr,
                          take ? take->GetRotationZCurve() : nullptr};
    if (IsAnimated(count) && values) {
        KVizQuat accumulated;
        long long last = LLONG_MIN;
        // Indexed by file key, because the converter passed to SetTrackKeys is called with file
        // indices. Entries of dropped keys stay unused.
        std::vector<KVizVec4> angles(count);
        KVizVec4 previous;
        // Keys are relative to the key before: the accumulation runs over the accepted ones.
        for (unsigned k = 0; k < count; ++k) {
            const auto frame = static_cast<std::int32_t>(keys[k].frame);
            // The same test as in SetTrackKeys. If the two differed, a key could be stored without
            // its angles, or a dropped key's turn could still be added to the later ones.
            if (frame <= last) continue;
            last = frame;
            // The new turn multiplies from the left. Two keys of 90 degrees about one axis give 90
            // and then 180, not 90 twice.
            accumulated = Compose(KeyQuaternion(values + 4 * k), accumulated);
            // Each key's angles the triple nearest the key before, so that a turn about one axis
            // stays on that axis's curve.
            previous = k3ds_rotation::EulerNear(accumulated, previous);
            angles[k] = previous;
        }
        SetTrackKeys(curves, 3, count, keys, [&](unsigned k, double* out) {
            for (int c = 0; c < 3; ++c) out[c] = angles[k][c];
        });
        // Unrolling comes before the comparison, since FollowRotationBetweenKeys evaluates these
        // curves between the keys, where a jump of a full turn would show as a spin.
        Unroll(curves);
        FollowRotationBetweenKeys(curves, count, keys, values);
        // Reduction has to follow the check above, which may replace all the keys with sampled
        // ones.
        ReduceKeys(curves, 3);
        return true;
    }
    // Stands in for a missing key: angle 0 about file Z. The axis has length 1, so KeyQuaternion
    // can normalise it and the result is no rotation.
    const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const KVizVec4 euler =
        EulerOf(Compose(KeyQuaternion(count > 0 && values ? values : none), KVizQuat()));
    for (int c = 0; c < 3; ++c)
        if (curves[c]) curves[c]->SetDefaultValue(static_cast<float>(euler[c]));
    // The node's own rotation gets the same angles as the curve defaults, and gets them even when
    // there are no curves.
    node->SetLclRotation(KVizVec4(euler[0], euler[1], euler[2]));
    return true;
}

void KVizReader3DS::Unroll(KFCurve* const* curves) {
    // The filter works on the three angles of one rotation together, so an incomplete set is left
    // alone.
    if (!curves[0] || !curves[1] || !curves[2]) return;
    KFCurveFilterUnroll unroll;
    unroll.SetOption(true);  // its quality threshold is 0.25 already
    KFCurve* three[3] = {curves[0], curves[1], curves[2]};
    unroll.Apply(three, 3);
}

namespace {

// Rotations read beyond this many frames a track are sampled more sparsely, so that a hostile
// frame span costs no more than a long sound one.
constexpr std::size_t kRotationSampleLimit = 20000;
// How far (degrees) Euler curves through the keys may stray from the format's own interpolation
// before the track is keyed at every frame instead.
constexpr double kRotationTolerance = 0.01;

// Builds the accepted keys again, as absolute quaternions with their tension, continuity and bias.
// Acceptance and accumulation must match ImportRotationKeys, or the curves would be compared with
// a different motion.
std::vector<k3ds_rotation::Key> RotationKeys(unsigned count, const FtkKeyHeader* keys,
                                             const float* values) {
    std::vector<k3ds_rotation::Key> out;
    out.reserve(count);
    KVizQuat accumulated;
    long long last = LLONG_MIN;
    for (unsigned k = 0; k < count; ++k) {
        const auto frame = static_cast<std::int32_t>(keys[k].frame);
        if (frame <= last) continue;
        last = frame;
        accumulated = Compose(KeyQuaternion(values + 4 * k), accumulated);
        k3ds_rotation::Key key;
        key.mFrame = frame;
        key.mRotation = accumulated;
        key.mTension = (keys[k].flags & 1) ? keys[k].tension : 0.0f;
        key.mContinuity = (keys[k].flags & 2) ? keys[k].continuity : 0.0f;
        key.mBias = (keys[k].flags & 4) ? keys[k].bias : 0.0f;
        out.push_back(key);
    }
    return out;
}

// Needs all three curves, which its caller checks. Going back to a quaternion compares
// orientations, so angles a full turn apart count as equal.
KVizQuat CurvesAt(KFCurve* const* curves, double frame) {
    const KTime time = FrameTime(static_cast<int>(frame));  // sampled frames are whole
    KVizAffineMatrix matrix;
    KVizAffineMatrix::SetRFromEuler(matrix, curves[0]->Evaluate(time), curves[1]->Evaluate(time),
                                    curves[2]->Evaluate(time));
    KVizQuat q;
    KVizQuat::FromMatrix(q, matrix);
    return q;
}

}  // namespace

// Compares the Euler curves with the quaternion track at each sampled frame. It leaves them alone
// if all agree within the tolerance, and otherwise replaces their keys with the sampled rotations.
void KVizReader3DS::FollowRotationBetweenKeys(KFCurve* const* curves, unsigned count,
                                              const FtkKeyHeader* keys, const float* values) {
    if (!curves[0] || !curves[1] || !curves[2]) return;
    std::vector<k3ds_rotation::Key> rotationKeys = RotationKeys(count, keys, values);
    // Must come before the next line, which moves the keys into the track.
    const std::vector<double> frames = k3ds_rotation::SampleFrames(rotationKeys, kRotationSampleLimit);
    const k3ds_rotation::Track track(std::move(rotationKeys));
    std::vector<KVizQuat> wanted;
    wanted.reserve(frames.size());
    bool follows = true;
    for (double frame : frames) {
        // Collected for all frames even after the curves have failed, because the rebuild below
        // needs the full list.
        wanted.push_back(track.At(frame));
        // Once one frame is too far off, the curves are not evaluated again.
        if (follows && k3ds_rotation::AngleBetween(wanted.back(), CurvesAt(curves, frame)) >
                           kRotationTolerance)
            follows = false;
    }
    if (follows) return;
    // Keyed at every sampled frame, each triple the one nearest the frame before.
    KVizVec4 near(curves[0]->Evaluate(KTime()), curves[1]->Evaluate(KTime()),
                  curves[2]->Evaluate(KTime()));
    // Starts from the curves' angles at time 0, so the rebuilt keys begin on a nearby turn and do
    // not fall back to the plain matrix angles.
    if (!frames.empty()) near = k3ds_rotation::EulerNear(wanted.front(), near);
    std::vector<TrackKey> sampled(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        near = k3ds_rotation::EulerNear(wanted[i], near);
        // Tension, continuity and bias stay 0 in sampled keys, so TcbSlopes makes a smooth curve
        // through them.
        sampled[i].mFrame = static_cast<std::int32_t>(frames[i]);
        for (int c = 0; c < 3; ++c) sampled[i].mValue[c] = near[c];
    }
    for (int c = 0; c < 3; ++c) {
        // The old keys must go first. The new ones are stored from index 0 and may be at other
        // frames.
        curves[c]->ClearKeys();
        curves[c]->ReserveKeys(static_cast<int>(sampled.size()));
        curves[c]->KeyModifyBegin();
        SetTcbKeys(*curves[c], sampled, c);
        curves[c]->KeyModifyEnd();
    }
    Unroll(curves);
}

// Works as for positions, but with no scale factor and a default of 1.
bool KVizReader3DS::ImportScalingKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                                      const float* values) {
    KVizTakeNode* take = node->GetCurrentTakeNode();
    KFCurve* curves[3] = {take ? take->GetScalingXCurve() : nullptr,
                          take ? take->GetScalingYCurve() : nullptr,
                          take ? take->GetScalingZCurve() : nullptr};
    auto convert = [&](unsigned k, double* out) {
        const float* p = values + 3 * k;
        // Y and Z change places as for positions, but without the sign, since a factor along an
        // axis is the same in both directions: (1, 2, 3) becomes (1, 3, 2).
        out[0] = p[0];
        out[1] = p[2];
        out[2] = p[1];
    };
    if (IsAnimated(count) && values) {
        SetTrackKeys(curves, 3, count, keys, convert);
        ReduceKeys(curves, 3);
        return true;
    }
    double first[3] = {1.0, 1.0, 1.0};
    if (count > 0 && values) convert(0, first);
    for (int c = 0; c < 3; ++c)
        if (curves[c]) curves[c]->SetDefaultValue(static_cast<float>(first[c]));
    node->SetLclScaling(KVizVec4(first[0], first[1], first[2]));
    return true;
}

// A still colour comes from the first key, else from fallback, else it is white. fallback, when
// given, must point to three consecutive floats.
bool KVizReader3DS::ImportColorKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                                    const float* values, const float* fallback) {
    KVizTakeNode* take = node->GetCurrentTakeNode();
    KFCurve* curves[3] = {take ? take->GetColorXCurve() : nullptr,
                          take ? take->GetColorYCurve() : nullptr,
                          take ? take->GetColorZCurve() : nullptr};
    auto convert = [&](unsigned k, double* out) {
        for (int c = 0; c < 3; ++c) out[c] = values[3 * k + c];
    };
    if (IsAnimated(count) && values) {
        SetTrackKeys(curves, 3, count, keys, convert);
        ReduceKeys(curves, 3);
        return true;
    }
    double first[3] = {1.0, 1.0, 1.0};
    if (count > 0 && values)
        convert(0, first);
    else if (fallback)
        for (int c = 0; c < 3; ++c) first[c] = fallback[c];
    const KVizColorRGBA color(first[0], first[1], first[2], 1.0);
    // The colour goes to the node's light if it has one, and to its marker only when there is no
    // light.
    if (KVizLight* light = node->GetLight())
        light->SetDefaultColor(color);
    else if (KVizMarker* marker = node->GetMarker())
        marker->SetColorRGBA(color);
    // Unlike still positions, a still colour is stored as a key at frame 0 and not as the curve's
    // default.
    for (int c = 0; c < 3; ++c) {
        if (!curves[c]) continue;
        curves[c]->KeyModifyBegin();
        KeyStored(curves[c]->SetKeyTCB(0, FrameTime(0), static_cast<float>(first[c])));
        curves[c]->KeyModifyEnd();
    }
    return true;
}

namespace {

// A one-curve track: animated keys, or one key at time 0 with the first value or the fallback.
template <typename Apply>
void ImportScalar(KFCurve* curve, bool animated, unsigned count, const float* values,
                  float fallback, Apply applyDefault) {
    (void)animated;
    const float first = count > 0 && values ? values[0] : fallback;
    // Comes before the null check, so the light or camera gets its value even when the node has no
    // curve.
    applyDefault(first);
    if (!curve) return;
    curve->KeyModifyBegin();
    KeyStored(curve->SetKeyTCB(0, FrameTime(0), first));
    curve->KeyModifyEnd();
}

}  // namespace

bool KVizReader3DS::ImportConeAngleKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                                        const float* values, float fallback) {
    KVizTakeNode* take = node->GetCurrentTakeNode();
    KFCurve* curve = take ? take->GetConeAngleCurve() : nullptr;
    if (IsAnimated(count) && values) {
        // The address of the single pointer serves as an array of one curve. A null curve is
        // skipped in SetTrackKeys and ReduceKeys.
        SetTrackKeys(&curve, 1, count, keys, [&](unsigned k, double* out) { out[0] = values[k]; });
        ReduceKeys(&curve, 1);
        return true;
    }
    // The still value reaches the light's default only if the node has a light; the curve is keyed
    // either way.
    ImportScalar(curve, false, count, values, fallback, [&](float value) {
        if (KVizLight* light = node->GetLight()) light->SetDefaultConeAngle(value);
    });
    return true;
}

bool KVizReader3DS::ImportFieldOfViewKeys(KVizNode* node, unsigned count,
                                          const FtkKeyHeader* keys, const float* values,
                                          float fallback) {
    KVizTakeNode* take = node->GetCurrentTakeNode();
    KFCurve* curve = take ? take->GetFieldOfViewCurve() : nullptr;
    if (IsAnimated(count) && values) {
        // One float per key, used as it is in the file, as for cone angle and roll.
        SetTrackKeys(&curve, 1, count, keys, [&](unsigned k, double* out) { out[0] = values[k]; });
        ReduceKeys(&curve, 1);
        return true;
    }
    ImportScalar(curve, false, count, values, fallback, [&](float value) {
        if (KVizCamera* camera = node->GetCamera()) camera->SetDefaultFieldOfView(value);
    });
    return true;
}

bool KVizReader3DS::ImportRollKeys(KVizNode* node, unsigned count, const FtkKeyHeader* keys,
                                   const float* values) {
    KVizTakeNode* take = node->GetCurrentTakeNode();
    KFCurve* curve = take ? take->GetRollCurve() : nullptr;
    if (IsAnimated(count) && values) {
        SetTrackKeys(&curve, 1, count, keys, [&](unsigned k, double* out) { out[0] = values[k]; });
        ReduceKeys(&curve, 1);
        return true;
    }
    // Roll has no fallback from a record, so a track without keys gives 0.
    ImportScalar(curve, false, count, values, 0.0f, [&](float value) {
        if (KVizCamera* camera = node->GetCamera()) camera->SetDefaultRoll(value);
    });
    return true;
}

void KVizReader3DS::ImportLightIntensity(KVizNode* node, const FtkLightRecord* record) {
    KVizLight* light = node->GetLight();
    // Without a record, the light's intensity is left as it was.
    if (!light || !record) return;
    // The multiplier goes on the take's intensity curve as well, as the other still values of a
    // light do: what reads the take finds the file's value, not the default.
    const float percent = 100.0f * record->multiplier;
    KVizTakeNode* take = node->GetCurrentTakeNode();
    // Passed as a track of one value, so the 100 given as fallback is not reached here. A
    // multiplier of 1.5 gives 150.
    ImportScalar(take ? take->GetIntensityCurve() : nullptr, false, 1, &percent, 100.0f,
                 [light](float value) { light->SetDefaultIntensity(value); });
}

bool KVizReader3DS::ImportMeshAnimation() {
    for (auto& motion : mObjectMotions) {
        const FtkObjectMotionRecord* r = motion.mRecord;
        // A motion needs both its record and its node; one lacking either is skipped without
        // failing the import.
        if (!r || !motion.mNode) continue;
        BeginTake(motion.mNode);
        if (!ImportTranslationKeys(motion.mNode, r->position.keyCount, r->position.keys,
                                   Floats(r->position.values)) ||
            !ImportRotationKeys(motion.mNode, r->rotation.keyCount, r->rotation.keys,
                                Floats(r->rotation.values)) ||
            !ImportScalingKeys(motion.mNode, r->scale.keyCount, r->scale.keys,
                               Floats(r->scale.values)))
            return false;
    }
    return true;
}

namespace {

template <typename Entries>
const FtkLightRecord* LightNamed(const Entries& entries, const char* name) {
    // The comparison is exact, case included, and the first match wins. Entries without a record
    // are passed over.
    for (const auto& entry : entries)
        if (entry.mRecord && std::strcmp(entry.mRecord->name, name) == 0) return entry.mRecord;
    return nullptr;
}

}  // namespace

bool KVizReader3DS::ImportOmnilightAnimation() {
    for (auto& motion : mOmnilightMotions) {
        const FtkOmnilightMotionRecord* r = motion.mRecord;
        if (!r || !motion.mNode) continue;
        BeginTake(motion.mNode);
        ImportTranslationKeys(motion.mNode, r->position.keyCount, r->position.keys,
                              Floats(r->position.values));
        // Ties the motion to its light record by name. With no match, a colour track without keys
        // falls back to white, and the intensity is not touched.
        const FtkLightRecord* light = LightNamed(mOmnilights, r->name);
        ImportColorKeys(motion.mNode, r->color.keyCount, r->color.keys, Floats(r->color.values),
                        light ? &light->color.red : nullptr);
        ImportLightIntensity(motion.mNode, light);
    }
    return true;
}

bool KVizReader3DS::ImportSpotlightAnimation() {
    for (auto& motion : mSpotlightMotions) {
        const FtkSpotlightMotionRecord* r = motion.mRecord;
        if (!r || !motion.mNode) continue;
        BeginTake(motion.mNode);
        ImportTranslationKeys(motion.mNode, r->position.keyCount, r->position.keys,
                              Floats(r->position.values));
        const FtkLightRecord* light = LightNamed(mSpotlights, r->name);
        ImportColorKeys(motion.mNode, r->color.keyCount, r->color.keys, Floats(r->color.values),
                        light ? &light->color.red : nullptr);
        // The cone angle follows the hotspot track. Without keys it takes the record's hotspot, or
        // 45 when the record or its spot part is missing.
        ImportConeAngleKeys(motion.mNode, r->hotspot.keyCount, r->hotspot.keys,
                            r->hotspot.values,
                            light && light->spot ? light->spot->hotspot : 45.0f);
        ImportLightIntensity(motion.mNode, light);
        // The target is optional. This test stays last, because skipping here must not lose any of
        // the light's own tracks.
        if (!motion.mTarget) continue;
        // The target is a separate node, so it needs its own current take before its positions are
        // read.
        BeginTake(motion.mTarget);
        ImportTranslationKeys(motion.mTarget, r->targetPosition.keyCount, r->targetPosition.keys,
                              Floats(r->targetPosition.values));
    }
    return true;
}

bool KVizReader3DS::ImportCameraAnimation() {
    for (auto& motion : mCameraMotions) {
        const FtkCameraMotionRecord* r = motion.mRecord;
        if (!r || !motion.mNode) continue;
        BeginTake(motion.mNode);
        ImportTranslationKeys(motion.mNode, r->position.keyCount, r->position.keys,
                              Floats(r->position.values));
        // Used when no camera record has the motion's name. A match replaces it, and animated
        // field of view keys override both.
        float fov = 45.0f;
        for (const CameraEntry& camera : mCameras)
            if (camera.mRecord && std::strcmp(camera.mRecord->name, r->name) == 0) {
                fov = camera.mRecord->fov;
                break;
            }
        ImportFieldOfViewKeys(motion.mNode, r->fov.keyCount, r->fov.keys, r->fov.values, fov);
        ImportRollKeys(motion.mNode, r->roll.keyCount, r->roll.keys, r->roll.values);
        // As with spotlights, the camera's own tracks are finished before a missing target ends
        // the round.
        if (!motion.mTarget) continue;
        BeginTake(motion.mTarget);
        ImportTranslationKeys(motion.mTarget, r->targetPosition.keyCount, r->targetPosition.keys,
                              Floats(r->targetPosition.values));
    }
    return true;
}
