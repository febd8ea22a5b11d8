// Keyframer motions of the exported nodes: the scene's curves sampled once a frame at 30 frames
// per second, in the 3DS axes; one key at frame 0 when there is nothing to animate.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "formats/3ds/kviz_writer_3ds.h"
#include "formats/3ds/kviz_writer_3ds_placement_internal.h"
#include "formats/3dsftk/ftk_motion.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_node.h"

using namespace k3ds_writer;

namespace {

using Channel = KVizWriter3DS::Channel;

// Resets the whole header first, so nothing left in the allocated record survives beside the two
// fields set here. The frame is stored unsigned; OwnFrames has dropped negative frames by then.
void SetKey(FtkKeyHeader& key, int frame) {
    key = FtkKeyHeader{};
    key.frame = static_cast<std::uint32_t>(frame);
    key.flags = 7;
}

// Fills one key for each frame, stopping at the shorter of the frame list and the track, so the
// arrays sized when the record was made are not overrun. The scene's Y becomes the file's Z: a
// position (1, 2, 3) is written as (1, -3, 2), while a scale (1, 2, 3) is written as (1, 3, 2),
// since a size along an axis has no direction to negate.
void SamplePoints(FtkPointTrack& track, const Channel c[3], const Frames& frames, bool scale) {
    for (int i = 0; i < static_cast<int>(frames.size()) && i < static_cast<int>(track.keyCount); ++i) {
        const KTime time = FrameTime(frames[i]);
        const double x = c[0].At(time), y = c[1].At(time), z = c[2].At(time);
        SetKey(track.keys[i], frames[i]);
        if (scale) {
            // Only a scale that vanishes on all three axes is replaced by 1. With (0, 2, 0) the
            // test fails and the zeros are written as they are.
            const bool zero = std::fabs(x) < 1e-5 && std::fabs(y) < 1e-5 && std::fabs(z) < 1e-5;
            track.values[i] = zero ? FtkPoint{1, 1, 1}
                                   : FtkPoint{static_cast<float>(x), static_cast<float>(z),
                                              static_cast<float>(y)};
        } else {
            track.values[i] = {static_cast<float>(x), static_cast<float>(-z), static_cast<float>(y)};
        }
    }
}

// The components keep their order here: a color has no axes to exchange.
void SampleColors(FtkColorTrack& track, const Channel c[3], const Frames& frames) {
    for (int i = 0; i < static_cast<int>(frames.size()) && i < static_cast<int>(track.keyCount); ++i) {
        const KTime time = FrameTime(frames[i]);
        SetKey(track.keys[i], frames[i]);
        track.values[i] = {static_cast<float>(c[0].At(time)), static_cast<float>(c[1].At(time)),
                           static_cast<float>(c[2].At(time))};
    }
}

// The callback receives the frame number, not a time, so each caller converts it with FrameTime
// before reading a channel.
template <typename Value>
void SampleScalars(FtkFloatTrack& track, const Frames& frames, Value value) {
    for (int i = 0; i < static_cast<int>(frames.size()) && i < static_cast<int>(track.keyCount); ++i) {
        SetKey(track.keys[i], frames[i]);
        track.values[i] = static_cast<float>(value(frames[i]));
    }
}

// Frame-to-frame rotations: each key turns the previous frame's orientation into this one's.
void SampleRotations(FtkRotationTrack& track, const Channel c[3], const Frames& frames) {
    // Starting from the identity makes the first key hold the node's full orientation; the later
    // keys hold only the change since the key before.
    double previous[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < static_cast<int>(frames.size()) && i < static_cast<int>(track.keyCount); ++i) {
        const KTime time = FrameTime(frames[i]);
        double current[3][3], d[3][3];
        EulerRows(c[0].At(time), c[1].At(time), c[2].At(time), current);
        // This is the transpose of the previous rotation times the current one. Rows are the
        // turned axes and a rotation's transpose is its inverse, so previous times d gives
        // current. When the node has not turned between two keys, d is the identity.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) {
                d[r][col] = 0.0;
                for (int k = 0; k < 3; ++k) d[r][col] += previous[k][r] * current[k][col];
            }
        double x, y, z, w;
        // The trace of a rotation matrix plus one is 4w², so t is the square of the quaternion's
        // w. A quarter turn has a trace of 1, which gives t = 0.5 and w = 0.7071.
        const double t = (d[0][0] + d[1][1] + d[2][2] + 1.0) / 4.0;
        if (t > 1e-10) {
            w = std::sqrt(t);
            x = (d[1][2] - d[2][1]) / (4 * w);
            y = (d[2][0] - d[0][2]) / (4 * w);
            z = (d[0][1] - d[1][0]) / (4 * w);
        } else {
            // Near a half turn w vanishes and can no longer be divided by, so the axis is read
            // from the diagonal instead. Here s is x², taken from -(d11 + d22) / 2.
            w = 0.0;
            const double s = -(d[1][1] + d[2][2]) / 2.0;
            if (s > 1e-10) {
                x = std::sqrt(s);
                y = d[0][1] / (2 * x);
                z = d[0][2] / (2 * x);
            } else {
                // The axis has no X part, so Y is tried next and Z is what remains. A half turn
                // about Y has the diagonal (-1, 1, -1): s is 0, s2 is 1, and the axis comes out as
                // (0, 1, 0).
                x = 0.0;
                const double s2 = (1.0 - d[2][2]) / 2.0;
                if (s2 > 1e-10) {
                    y = std::sqrt(s2);
                    z = d[1][2] / (2 * y);
                } else {
                    y = 0.0;
                    z = 1.0;
                }
            }
        }
        // The file wants an angle and a unit axis, not a quaternion. Without a turn x, y and z are
        // all zero, and the division has to be skipped.
        const double length = std::sqrt(x * x + y * y + z * z);
        if (length != 0.0) {
            x /= length;
            y /= length;
            z /= length;
        }
        // The clamp keeps acos from returning NaN when rounding carries w just past 1. The angle
        // is negated and the axis takes the same exchange as positions, (x, -z, y). A quarter turn
        // about X has w = 0.7071 and is written as the angle -1.5708 about (1, 0, 0).
        float v[4] = {static_cast<float>(-2.0 * std::acos(std::fmin(1.0, std::fmax(-1.0, w)))),
                      static_cast<float>(x), static_cast<float>(-z), static_cast<float>(y)};
        // A key without a turn would otherwise have a zero-length axis. It gets the axis (-1, 0,
        // 0) with the angle 0, which still means no rotation.
        if (std::fabs(v[0]) < 1e-5 && std::fabs(v[1]) < 1e-5 && std::fabs(v[2]) < 1e-5 &&
            std::fabs(v[3]) < 1e-5)
            v[0] = 0, v[1] = -1, v[2] = 0, v[3] = 0;
        SetKey(track.keys[i], frames[i]);
        track.values[i] = {v[0], v[1], v[2], v[3]};
        // The sampled orientation is kept rather than the product of the keys written so far, so
        // rounding in one key is not carried into the deltas computed after it. This has to follow
        // the computation of d, which needs the older value.
        std::memcpy(previous, current, sizeof previous);
    }
}

// A curve without keys counts as no curve, so the callers leave the channel on its still value.
bool HasKeys(KFCurve* curve) {
    return curve && curve->GetKeyCount() > 0;
}

}  // namespace

namespace {

// The file's frame at or after the time: a key between two whole frames is held by the one after
// it as well, so that the track reaches the key's value.
long long FrameAtOrAfter(const KTime& time) {
    // FrameTime takes an int, so the frame is clamped for the comparison only. For a time of 10.4
    // frames that GetFrame gives as 10, frame 10 lies before it and the result is 11; a time
    // exactly on frame 10 stays at 10. A frame beyond INT_MAX is returned unclamped, which lets
    // OwnFrames recognize and drop it.
    const long long frame = time.GetFrame(true, KTime::eFrames30);
    return FrameTime(static_cast<int>(std::clamp<long long>(frame, INT_MIN, INT_MAX))).Get() < time.Get() ? frame + 1 : frame;
}

// Walks the whole tree of curve nodes, so keys of any property count, not just those of the
// transform. The list comes out unsorted and with duplicates, as a key on a whole frame is added
// twice; OwnFrames sorts and thins it.
void AddKeyFrames(const KFCurveNode* node, std::vector<long long>& frames) {
    if (!node) return;
    if (const KFCurve* curve = node->GetCurve()) {
        for (int k = 0; k < curve->GetKeyCount(); ++k) {
            const KTime time = curve->GetKeyTime(k);
            frames.push_back(time.GetFrame(true, KTime::eFrames30));
            frames.push_back(FrameAtOrAfter(time));
        }
    }
    for (int i = 0; i < node->GetCount(); ++i) AddKeyFrames(node->Get(i), frames);
}

}  // namespace

// Gives the frames on which a node's tracks get keys, and so the key counts with which the records
// are allocated. With animation off, or for a null node, this ends in the single frame 0.
Frames KVizWriter3DS::SampleFrames(KVizNode* node) {
    const auto placed = node ? mPlacements.find(node) : mPlacements.end();
    if (!mAnimate || placed == mPlacements.end()) return OwnFrames(node, true);
    // A baked placement moves with every node above it: their frames are its frames too.
    return ChainFrames(placed->second->Chain(), node);
}

// Merges the frames of all nodes in the chain: {0, 10} and {0, 5, 10} give {0, 5, 10}. Only the
// node named by reported may add a message about dropped keys, so sampling a child does not report
// its ancestors' keys again.
Frames KVizWriter3DS::ChainFrames(const std::vector<PlacementLink>& chain,
                                  const KVizNode* reported) {
    Frames frames;
    for (const PlacementLink& link : chain) {
        const Frames own = OwnFrames(link.mNode, link.mNode == reported);
        frames.insert(frames.end(), own.begin(), own.end());
    }
    // unique removes only neighbouring duplicates, hence the sort before it. The cut below then
    // keeps the earliest frames.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    if (frames.size() > kMaxKeys) frames.resize(kMaxKeys);
    return frames;
}

// The result starts at frame 0 in both the dense and the sparse case, so the tracks built from it
// have at least one key.
Frames KVizWriter3DS::OwnFrames(KVizNode* node, bool report) {
    if (!mAnimate || !node) return Frames{0};
    KVizTakeNode* take = node->GetCurrentTakeNode();
    KTime start, stop;
    if (take) take->GetAnimationInterval(start, stop);
    // Only the end of the interval matters, as the frames are counted from 0 wherever the
    // animation starts. Rounding up keeps an end between two frames within the range, and an end
    // before 0 leaves frame 0 alone.
    const long long last = std::max<long long>(FrameAtOrAfter(stop), 0);
    Frames frames;
    // The last frame is included: when it is 30, the list has 31 entries, 0 to 30.
    if (last < kDenseFrames) {
        // Every frame: the interpolation between keys is the scene's, not the format's.
        frames.resize(static_cast<std::size_t>(last) + 1);
        for (int i = 0; i <= static_cast<int>(last); ++i) frames[static_cast<std::size_t>(i)] = i;
        return frames;
    }
    // A long span keeps its keys only, so that a key at a far frame does not make a key of every
    // frame before it.
    std::vector<long long> keys{0};
    // The list already holds frame 0, so a take without keys still yields one frame.
    if (take) AddKeyFrames(take->GetKFCurveNode(), keys);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    bool dropped = false;
    // The frames arrive in rising order, so negative ones are skipped without using up room, and
    // once the limit is reached everything later is dropped. The range test also makes the cast to
    // int below exact.
    for (long long frame : keys) {
        if (frame < 0 || frame > INT_MAX || frames.size() >= kMaxKeys) {
            dropped = true;
            continue;
        }
        frames.push_back(static_cast<int>(frame));
    }
    if (dropped && report) {
        GetInfoText() += "Node ";
        GetInfoText() += node->GetName();
        GetInfoText() += ": keys before frame 0, past the last frame a file holds or beyond the "
                         "keys a track holds were not written.\n";
    }
    return frames;
}

// The target's track gets keys on its own frames and on those of the light or camera that looks at
// it. Each list is within the limit by itself, but the two together may exceed it, so the merged
// one is cut again.
Frames KVizWriter3DS::TargetFrames(KVizNode* target, const Frames& own) {
    Frames frames = SampleFrames(target);
    if (!mAnimate) return frames;
    frames.insert(frames.end(), own.begin(), own.end());
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    if (frames.size() > kMaxKeys) frames.resize(kMaxKeys);
    return frames;
}

namespace {

// The parent's turn that a child's translation and pre-rotation make up for, when it takes axes
// onto axes: for each axis of the child's own translation, the axis it is read from and its sign.
bool ParentTurn(const KVizNode* node, int from[3], double sign[3]) {
    const KVizNode* parent = node->GetParent();
    // The turn concerns only direct children of a light or camera, and only those whose rotation
    // settings are active.
    if (!parent || (!parent->GetLight() && !parent->GetCamera()) || !node->GetRotationActive()) return false;
    const KVizVec4 post = parent->GetPostRotation(0);
    if (post[0] == 0.0 && post[1] == 0.0 && post[2] == 0.0) return false;
    KVizAffineMatrix turn;
    KVizAffineMatrix::SetRFromEuler(turn, post[0], post[1], post[2]);
    // The turn back is the transpose: axis c of the result reads row c of the turn.
    for (int c = 0; c < 3; ++c) {
        // The mark -1 means that no entry of ±1 has been found in this row yet. A row (0, 0, -1)
        // ends with from = 2 and sign = -1.
        from[c] = -1;
        for (int r = 0; r < 3; ++r) {
            const double v = turn[c][r];
            if (std::fabs(std::fabs(v) - 1.0) < 1e-9) {
                from[c] = r;
                sign[c] = v > 0.0 ? 1.0 : -1.0;
            } else if (std::fabs(v) > 1e-9) {
                // An entry that is neither 0 nor ±1, such as the 0.7071 of a 45 degree turn, mixes
                // two axes. One channel cannot be read from two curves, so the whole turn is
                // refused.
                return false;
            }
        }
        // A row of NaN passes both comparisons above without effect and is caught here.
        if (from[c] < 0) return false;
    }
    return true;
}

}  // namespace

// The file composes no post-rotation: a child of a camera or light turned onto the scene's axes
// (its translation and pre-rotation re-expressed in the turned frame) is written with its
// translation as it stands in the unturned one, as the file's readers compose it.
void KVizWriter3DS::UnturnTranslation(const KVizNode* node, Channel t[3]) const {
    int from[3];
    double sign[3];
    if (!ParentTurn(node, from, sign)) return;
    // The channels are copied first because the loop overwrites t while reading from it. With from
    // = {1, 0, 2}, t[0] is replaced before t[1] asks for its old content.
    const Channel own[3] = {t[0], t[1], t[2]};
    for (int c = 0; c < 3; ++c) {
        t[c] = own[from[c]];
        // The sign is multiplied rather than assigned, so one the channel already carries is kept.
        t[c].mSign *= sign[c];
    }
}

// Prepares the nine channels from which the samplers read a node's transform. The still values are
// set in any case; curves, rotation order and placement are added where they apply. Object motions
// ask for the curves found through the take's curve node, while lights, cameras and their targets
// use the take's own accessors.
void KVizWriter3DS::TransformChannels(KVizNode* node, Channel t[3], Channel r[3], Channel s[3],
                                      bool fromCurveNode) const {
    KVizVec4 lt, lr, ls;
    node->GetLclTranslation(lt);
    node->GetLclRotation(lr);
    node->GetLclScaling(ls);
    // Null entries stand for channels without a curve, which is what remains when the node has no
    // take.
    KFCurve* curves[3][3] = {};
    KVizTakeNode* take = node->GetCurrentTakeNode();
    if (take && fromCurveNode && take->GetKFCurveNode()) {
        take->GetKFCurveNode()->FindTransformChannels(curves[0], curves[1], curves[2]);
    } else if (take) {
        KFCurve* found[3][3] = {
            {take->GetTranslationXCurve(), take->GetTranslationYCurve(), take->GetTranslationZCurve()},
            {take->GetRotationXCurve(), take->GetRotationYCurve(), take->GetRotationZCurve()},
            {take->GetScalingXCurve(), take->GetScalingYCurve(), take->GetScalingZCurve()}};
        std::memcpy(curves, found, sizeof curves);
    }
    Channel* out[3] = {t, r, s};
    const KVizVec4* values[3] = {&lt, &lr, &ls};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) {
            out[k][c].mValue = (*values[k])[c];
            out[k][c].mCurve = mAnimate && HasKeys(curves[k][c]) ? curves[k][c] : nullptr;
        }
    // Whole channels change places here, so their values and curves must be set already. It must
    // also come before the placement loop at the end, or the axis numbers set there would be
    // exchanged too.
    UnturnTranslation(node, t);
    // The file's rotation tracks compose XYZ angles: a node turning in another order in force
    // gives them the XYZ angles of its rotation.
    int order = 0;
    node->GetRotationOrder(0, order);
    // Order 0 needs no conversion, as its angles are XYZ already. The test also leaves out nodes
    // whose rotation order serves their limits only.
    if (order > 0 && order < 6 && node->GetRotationActive() && !node->GetUseRotationSpaceForLimitOnly(0)) {
        for (int c = 0; c < 3; ++c) {
            r[c].mOrderCode = 2 * order;
            r[c].mAxis = c;
            // One XYZ angle depends on all three angles of the other order, so each rotation
            // channel carries the curves and still values of all three.
            for (int a = 0; a < 3; ++a) {
                r[c].mAngleCurves[a] = r[a].mCurve;
                r[c].mAngleValues[a] = r[a].mValue;
            }
        }
    }
    // A node without a baked placement is finished here and is written with its own values.
    const auto placed = mPlacements.find(node);
    if (placed == mPlacements.end()) return;
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) {
            // The channel only borrows the placement, which the map owns, so it must not outlive
            // the map's entry. The part k counts translation, rotation and scaling as 0, 1 and 2,
            // the same numbering Placement::Value uses.
            out[k][c].mPlacement = placed->second.get();
            out[k][c].mPart = k;
            out[k][c].mAxis = c;
        }
}

namespace {

// Whether the node turns at any time: a rotation of its own, still or keyed.
bool Turned(const KVizNode* node) {
    KVizVec4 rotation;
    node->GetLclRotation(rotation);
    if (rotation[0] != 0.0 || rotation[1] != 0.0 || rotation[2] != 0.0) return true;
    // The cast is there because GetCurrentTakeNode is not const; the node is only read.
    KVizTakeNode* take = const_cast<KVizNode*>(node)->GetCurrentTakeNode();
    if (!take) return false;
    // One key with a value other than zero is enough, even if the node stands unturned at other
    // times. The animation option is not consulted, so keyed rotation counts in a still export
    // too.
    for (KFCurve* curve : {take->GetRotationXCurve(), take->GetRotationYCurve(), take->GetRotationZCurve()})
        for (int k = 0; curve && k < curve->GetKeyCount(); ++k)
            if (curve->GetKeyValue(k) != 0.0f) return true;
    return false;
}

}  // namespace

// Decides whether a node goes by its dummy name, which ParentName relies on to build references to
// parents.
bool KVizWriter3DS::WrittenAsDummy(const KVizNode* node) const {
    const KVizNodeAttribute* attribute = node->GetNodeAttribute();
    const int type = attribute ? attribute->GetAttributeType() : 0;
    // Geometry is written under its own name, whether it has children or not.
    if (type == KVizNodeAttribute::eMesh || type == KVizNodeAttribute::eNurb || type == KVizNodeAttribute::ePatch)
        return false;
    if (type != KVizNodeAttribute::eLight && type != KVizNodeAttribute::eCamera) return true;
    // A light or camera the file cannot hold (3DS has no directional light) or the options leave
    // out is written as a dummy when children need its place; otherwise not at all. An omni light
    // has no turn: one that turns its children is written as a dummy too, which turns them.
    const KVizLight* light = node->GetLight();
    // A point light that has children and a rotation key of 30 degrees is not held and becomes a
    // dummy; the same light without children stays a light.
    const bool held = type == KVizNodeAttribute::eCamera
                          ? mExportCamera && node->GetCamera()
                          : mExportLight && light &&
                                (light->GetLightType() == KVizLight::eSPOT ||
                                 (light->GetLightType() == KVizLight::ePOINT && (node->GetChildCount() == 0 || !Turned(node))));
    // False has two meanings here: the node is written as itself, or, when it is not held and has
    // no children, it is not written at all.
    return !held && node->GetChildCount() > 0;
}

// An empty string means top level. Light, camera and target callers pass false for objectMotion
// and so skip the special case for names beginning with "Viz_Roo".
void KVizWriter3DS::ParentName(KVizNode* parent, char* out, bool objectMotion) const {
    out[0] = '\0';
    if (!parent) return;
    const bool dummy = WrittenAsDummy(parent);
    std::string name;
    if (dummy) {
        if (objectMotion && std::strncmp(parent->GetName(), "Viz_Roo", 7) == 0)
            name = mUseReferenceNode ? "$$$DUMMY.RootNod" : "";
        else if (!parent->GetParent() && !mUseReferenceNode)
            name = "";  // the root node writes no dummy: its children are top level
        else
            name = std::string("$$$DUMMY.") + parent->GetName();
    } else {
        name = parent->GetName();
    }
    // The cut to 20 characters includes the prefix. "$$$DUMMY." takes 9 of them, so at most 11 of
    // the node's name remain: "CameraTargetNode" is referred to as "$$$DUMMY.CameraTarge".
    CopyName(out, kFtkParentNameSize - 1, name.substr(0, 20).c_str());
}

void KVizWriter3DS::MotionNames(KVizNode* node, char* name, char* parent,
                                bool objectMotion) const {
    CopyName(name, 10, node->GetName());
    ParentName(node->GetParent(), parent, objectMotion);
}

// The frames come first because their count sizes the tracks; the samplers then fill them from the
// same list, so no key stays unset. Returns null when the record could not be made, and otherwise
// hands it to the caller.
FtkObjectMotionRecord* KVizWriter3DS::BuildObjectMotion(KVizNode* node) {
    const Frames frames = SampleFrames(node);
    const auto n = static_cast<std::uint32_t>(frames.size());
    FtkObjectMotionRecord* motion = nullptr;
    FtkInitObjectMotion(&motion, n, n, n, 0, 0);
    if (!motion) return nullptr;
    MotionNames(node, motion->name, motion->parent, true);
    Channel t[3], r[3], s[3];
    TransformChannels(node, t, r, s, true);
    SamplePoints(motion->position, t, frames, false);
    SampleRotations(motion->rotation, r, frames);
    SamplePoints(motion->scale, s, frames, true);
    return motion;
}

FtkOmnilightMotionRecord* KVizWriter3DS::BuildOmnilightMotion(KVizNode* node) {
    const Frames frames = SampleFrames(node);
    const auto n = static_cast<std::uint32_t>(frames.size());
    FtkOmnilightMotionRecord* motion = nullptr;
    FtkInitOmnilightMotion(&motion, n, n);
    if (!motion) return nullptr;
    MotionNames(node, motion->name, motion->parent, false);
    // All nine channels are requested because TransformChannels fills them together, but only the
    // translation is used for this record.
    Channel t[3], r[3], s[3];
    TransformChannels(node, t, r, s, false);
    SamplePoints(motion->position, t, frames, false);
    Channel color[3];
    KVizColorRGBA value;
    if (node->GetLight()) node->GetLight()->GetDefaultColor(value);
    KVizTakeNode* take = node->GetCurrentTakeNode();
    KFCurve* curves[3] = {take ? take->GetColorXCurve() : nullptr,
                          take ? take->GetColorYCurve() : nullptr,
                          take ? take->GetColorZCurve() : nullptr};
    for (int c = 0; c < 3; ++c) {
        color[c].mValue = value.Get(c);
        color[c].mCurve = mAnimate && HasKeys(curves[c]) ? curves[c] : nullptr;
    }
    SampleColors(motion->color, color, frames);
    return motion;
}

namespace {

// Where a light or camera without a look-at target points: the point 10 units along the local
// axis, turned by the node's rotation at that frame.
void SampleAimPoint(FtkPointTrack& track, const Channel t[3], const Channel r[3], const Frames& frames,
                    const double local[3]) {
    // Reads the channels rather than the finished position track, whose values are already in the
    // file's axes. The aim point is computed in the scene's axes and exchanged only when stored.
    for (int i = 0; i < static_cast<int>(frames.size()) && i < static_cast<int>(track.keyCount); ++i) {
        const KTime time = FrameTime(frames[i]);
        double e[3][3];
        EulerRows(r[0].At(time), r[1].At(time), r[2].At(time), e);
        double p[3];
        // The rows of e are the node's turned axes, so the local offset is summed along them. An
        // unturned light at (0, 50, 0) with the offset (0, -10, 0) aims at (0, 40, 0), which is
        // stored with a height of 40 in the third component.
        for (int c = 0; c < 3; ++c)
            p[c] = t[c].At(time) + local[0] * e[0][c] + local[1] * e[1][c] + local[2] * e[2][c];
        SetKey(track.keys[i], frames[i]);
        track.values[i] = {static_cast<float>(p[0]), static_cast<float>(-p[2]),
                           static_cast<float>(p[1])};
    }
}

}  // namespace

FtkSpotlightMotionRecord* KVizWriter3DS::BuildSpotlightMotion(KVizNode* node) {
    const Frames frames = SampleFrames(node);
    const auto n = static_cast<std::uint32_t>(frames.size());
    KVizNode* target = node->GetLookAtTarget();
    // Without a target the aim point follows from the light's own position and rotation, so it
    // needs keys on exactly the light's frames.
    const Frames targetFrames = target ? TargetFrames(target, frames) : frames;
    const auto m = static_cast<std::uint32_t>(targetFrames.size());
    FtkSpotlightMotionRecord* motion = nullptr;
    FtkInitSpotlightMotion(&motion, n, n, n, n, 1, m);
    if (!motion) return nullptr;
    MotionNames(node, motion->name, motion->parent, false);
    Channel t[3], r[3], s[3];
    TransformChannels(node, t, r, s, false);
    SamplePoints(motion->position, t, frames, false);
    KVizLight* light = node->GetLight();
    KVizTakeNode* take = node->GetCurrentTakeNode();
    Channel color[3];
    KVizColorRGBA value;
    if (light) light->GetDefaultColor(value);
    KFCurve* curves[3] = {take ? take->GetColorXCurve() : nullptr,
                          take ? take->GetColorYCurve() : nullptr,
                          take ? take->GetColorZCurve() : nullptr};
    for (int c = 0; c < 3; ++c) {
        color[c].mValue = value.Get(c);
        color[c].mCurve = mAnimate && HasKeys(curves[c]) ? curves[c] : nullptr;
    }
    SampleColors(motion->color, color, frames);
    Channel cone;
    cone.mValue = light ? light->GetDefaultConeAngle() : 45.0;
    KFCurve* coneCurve = take ? take->GetConeAngleCurve() : nullptr;
    cone.mCurve = mAnimate && HasKeys(coneCurve) ? coneCurve : nullptr;
    // The scene has one cone angle, so hotspot and falloff receive the same value.
    SampleScalars(motion->hotspot, frames, [&](int i) { return cone.At(FrameTime(i)); });
    SampleScalars(motion->falloff, frames, [&](int i) { return cone.At(FrameTime(i)); });
    // The roll track was allocated with a single key, and it holds 0 at frame 0.
    SampleScalars(motion->roll, Frames{0}, [](int) { return 0.0; });
    if (target) {
        // The target may hang below another parent than the light, so its parent's name is looked
        // up separately.
        ParentName(target->GetParent(), motion->targetParent, false);
        Channel tt[3], tr[3], ts[3];
        TransformChannels(target, tt, tr, ts, false);
        SamplePoints(motion->targetPosition, tt, targetFrames, false);
    } else {
        // The aim point is computed from the light's local translation and rotation, so it lies in
        // the space of the light's parent and has to name that same parent.
        std::memcpy(motion->targetParent, motion->parent, sizeof motion->targetParent);
        const double down[3] = {0.0, -10.0, 0.0};
        SampleAimPoint(motion->targetPosition, t, r, targetFrames, down);
    }
    return motion;
}

FtkCameraMotionRecord* KVizWriter3DS::BuildCameraMotion(KVizNode* node) {
    const Frames frames = SampleFrames(node);
    const auto n = static_cast<std::uint32_t>(frames.size());
    KVizNode* target = node->GetLookAtTarget();
    const Frames targetFrames = target ? TargetFrames(target, frames) : frames;
    const auto m = static_cast<std::uint32_t>(targetFrames.size());
    FtkCameraMotionRecord* motion = nullptr;
    FtkInitCameraMotion(&motion, n, n, n, m);
    if (!motion) return nullptr;
    MotionNames(node, motion->name, motion->parent, false);
    Channel t[3], r[3], s[3];
    TransformChannels(node, t, r, s, false);
    SamplePoints(motion->position, t, frames, false);
    KVizCamera* camera = node->GetCamera();
    KVizTakeNode* take = node->GetCurrentTakeNode();
    const double w = camera ? camera->GetApertureWidth() : 1.0;
    const double h = camera ? camera->GetApertureHeight() : 1.0;
    const double q = camera ? camera->GetSqueezeRatio() : 1.0;
    // Turns a vertical angle in degrees into the horizontal one, through the tangent of the half
    // angle. With an aperture ratio of 4:3 and a squeeze of 1, 40 degrees become about 51.8. A
    // height of zero falls back to a ratio of 1.
    auto horizontal = [&](double v) {
        return 2.0 * std::atan(std::tan(v * 0.017453292519943295 * 0.5) * (h != 0 ? w / h : 1.0) *
                               q) *
               57.29577951308232;
    };
    Channel fov;
    KFCurve* fovCurve = take ? take->GetFieldOfViewCurve() : nullptr;
    const int apertureMode = camera ? static_cast<int>(camera->GetApertureMode()) : 1;
    if (mAnimate && HasKeys(fovCurve)) {
        // The curve holds the angle the camera's aperture mode names, as its still value does:
        // only a vertical angle becomes the horizontal one the file holds, and it is converted
        // where it is sampled, so that the angle between keys is the camera's own.
        fov.mCurve = fovCurve;
        SampleScalars(motion->fov, frames, [&](int i) {
            const double value = fov.At(FrameTime(i));
            return apertureMode == KVizCamera::eVERTICAL ? horizontal(value) : value;
        });
    } else if (camera) {
        // Modes 1 and 0 hold the angle directly and mode 3 derives it from the focal length. Any
        // other mode is treated as a vertical angle and converted.
        switch (static_cast<int>(camera->GetApertureMode())) {
            case 1: fov.mValue = camera->GetDefaultFieldOfView(); break;
            case 0: fov.mValue = camera->GetDefaultFieldOfViewX(); break;
            case 3: fov.mValue = camera->ComputeFieldOfView(camera->GetDefaultFocalLength()); break;
            default: fov.mValue = horizontal(camera->GetDefaultFieldOfView()); break;
        }
    }
    // The keyed branch has already filled the track. Sampling again in that case would replace the
    // converted angles with the raw curve values.
    if (!fov.mCurve) SampleScalars(motion->fov, frames, [&](int i) { return fov.At(FrameTime(i)); });
    Channel roll;
    roll.mValue = camera ? camera->GetRoll() : 0.0;
    KFCurve* rollCurve = take ? take->GetRollCurve() : nullptr;
    roll.mCurve = mAnimate && HasKeys(rollCurve) ? rollCurve : nullptr;
    // With a target the view direction comes from the two positions, so the roll is just the
    // camera's own roll channel and the function is done.
    if (target) {
        SampleScalars(motion->roll, frames, [&](int i) { return roll.At(FrameTime(i)); });
        ParentName(target->GetParent(), motion->targetParent, false);
        Channel tt[3], tr[3], ts[3];
        TransformChannels(target, tt, tr, ts, false);
        SamplePoints(motion->targetPosition, tt, targetFrames, false);
        return motion;
    }
    std::memcpy(motion->targetParent, motion->parent, sizeof motion->targetParent);
    const double ahead[3] = {10.0, 0.0, 0.0};
    SampleAimPoint(motion->targetPosition, t, r, targetFrames, ahead);
    // Without a target, the record holds only a position, an aim point and a roll. Tilt about the
    // view axis would be lost, so it is worked out from the orientation and added to the camera's
    // own roll.
    SampleScalars(motion->roll, frames, [&](int frame) {
        const KTime time = FrameTime(frame);
        double e[3][3];
        EulerRows(r[0].At(time), r[1].At(time), r[2].At(time), e);
        // e[2][1] is the height of the camera's local Z axis: 0 when it is level, for a tilt of
        // about 0. At 0.5 the arc cosine is 60 degrees and the tilt about 30.
        const double a = std::acos(std::fmin(1.0, std::fmax(-1.0, e[2][1])));
        double value = 90.0 - a * 180.0 / 3.1416;
        const double p[3] = {t[0].At(time) + 10 * e[0][0], t[1].At(time) + 10 * e[0][1],
                             t[2].At(time) + 10 * e[0][2]};
        const double c[3] = {-p[2], 0.0, p[0]};  // p x (0, 1, 0)
        // Squared distances from the local Z axis to c and to its opposite show which of the two
        // it lies closer to. An unturned camera at the origin has c = (0, 0, 10) and the Z axis
        // (0, 0, 1), which gives 81 against 121, so the value keeps its sign.
        double plus = 0.0, minus = 0.0;
        for (int k = 0; k < 3; ++k) {
            plus += (c[k] - e[2][k]) * (c[k] - e[2][k]);
            minus += (-c[k] - e[2][k]) * (-c[k] - e[2][k]);
        }
        if (plus >= minus) value = -value;
        return value + roll.At(time);
    });
    return motion;
}
