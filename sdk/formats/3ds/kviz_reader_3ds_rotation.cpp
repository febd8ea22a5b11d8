// Interpolation of 3DS rotation tracks between their keys, as quaternions.
#include <algorithm>
#include <cmath>

#include "core/math/kviz_affine_matrix.h"
#include "formats/3ds/kviz_reader_3ds_rotation_internal.h"

namespace k3ds_rotation {
namespace {

using Q = KVizQuat;

Q Mul(const Q& a, const Q& b) {
    Q out;
    Q::Multiply(out, a, b);
    return out;
}

// Equals the inverse only for a unit quaternion; the keys meet this because Compose normalises
// them.
Q Conjugate(const Q& q) { return Q(-q[0], -q[1], -q[2], q[3]); }

double Dot(const Q& a, const Q& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// Log of a unit quaternion: half the angle along the axis, scalar part 0.
Q Log(const Q& q) {
    const double s = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    // atan2 gives half the angle from 0 to pi and, unlike acos, accepts a scalar part that
    // rounding has pushed past 1. A 90 degree turn about X becomes (0.7854, 0, 0, 0).
    const double om = std::atan2(s, q[3]);
    const double t = s < 1e-12 ? 0.0 : om / s;
    return Q(q[0] * t, q[1] * t, q[2] * t, 0.0);
}

Q Exp(const Q& v) {
    const double om = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The limit of sin(om) / om at 0 is 1, so a tiny vector avoids the division.
    const double s = om < 1e-12 ? 1.0 : std::sin(om) / om;
    return Q(v[0] * s, v[1] * s, v[2] * s, std::cos(om));
}

// Spherical interpolation along the arc from a to b as given (no shorter-arc flip: the keys'
// accumulated quaternions already run on from one another).
Q Slerp(const Q& a, const Q& b, double t) {
    double l = Dot(a, b);
    if (1.0 + l > 1e-9) {
        // Rounding can put the dot product of two unit quaternions just past 1, where acos would
        // return NaN.
        l = std::clamp(l, -1.0, 1.0);
        const double om = std::acos(l);
        const double sinom = std::sin(om);
        // Plain linear weights serve when the ends nearly coincide and sinom is too small to
        // divide by.
        double sp = 1.0 - t, sq = t;
        if (std::fabs(sinom) > 1e-9) {
            sp = std::sin((1.0 - t) * om) / sinom;
            sq = std::sin(t * om) / sinom;
        }
        return Q(sp * a[0] + sq * b[0], sp * a[1] + sq * b[1], sp * a[2] + sq * b[2],
                 sp * a[3] + sq * b[3]);
    }
    // Opposite ends: through the quaternion at right angles to a.
    const Q c(-a[1], a[0], -a[3], a[2]);
    const double half = 1.5707963267948966;
    const double sp = std::sin((1.0 - t) * half), sq = std::sin(t * half);
    return Q(sp * a[0] + sq * c[0], sp * a[1] + sq * c[1], sp * a[2] + sq * c[2],
             sp * a[3] + sq * c[3]);
}

// The outer weight is 0 at t = 0 and t = 1, so the curve passes through a and b; at t = 0.5 it is
// 0.5, the strongest pull toward p and q.
Q Squad(const Q& a, const Q& p, const Q& q, const Q& b, double t) {
    return Slerp(Slerp(a, b, t), Slerp(p, q, t), 2.0 * t * (1.0 - t));
}

// The log-space step from a to b, taken along the shorter arc.
Q LogStep(const Q& a, Q b) {
    // A quaternion and its negative are the same rotation. Flipping b makes a step of 270 degrees
    // count as 90 the other way.
    if (Dot(a, b) < 0.0) b = Q(-b[0], -b[1], -b[2], -b[3]);
    return Log(Mul(Conjugate(a), b));
}

// Tangent weights of a key from its tension, continuity and bias, each side scaled by the length
// of its span against the mean of both (as the format's position tracks are).
struct Weights {
    double mInPrev, mInNext, mOutPrev, mOutNext;
};

// Uses the factors of TcbSlopes, but without dividing by time. Evenly spaced keys with zero
// tension, continuity and bias get 0.5 for all four weights.
Weights KeyWeights(const Key& prev, const Key& key, const Key& next) {
    const double before = static_cast<double>(key.mFrame) - prev.mFrame;
    const double after = static_cast<double>(next.mFrame) - key.mFrame;
    const double mean = 0.5 * (before + after);
    const double cc = std::fabs(key.mContinuity);
    const double fp = before / mean + cc - cc * before / mean;
    const double fn = after / mean + cc - cc * after / mean;
    const double tm = 0.5 * (1.0 - key.mTension);
    const double cm = 1.0 - key.mContinuity, cp = 1.0 + key.mContinuity;
    const double bm = 1.0 - key.mBias, bp = 1.0 + key.mBias;
    return {tm * cm * bp * fp, tm * cp * bm * fp, tm * cp * bp * fn, tm * cm * bm * fn};
}

}  // namespace

// Works out the two control quaternions of each key once, for Squad to use. mIn and mOut take
// their size from mKeys, so mKeys must be declared before them.
Track::Track(std::vector<Key> keys)
    : mKeys(std::move(keys)), mIn(mKeys.size()), mOut(mKeys.size()) {
    const std::size_t n = mKeys.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Q& q = mKeys[i].mRotation;
        mIn[i] = mOut[i] = q;
        if (i == 0 || i + 1 == n) continue;  // the end keys run straight to their neighbour
        const Q fromPrev = LogStep(mKeys[i - 1].mRotation, q);
        const Q toNext = LogStep(q, mKeys[i + 1].mRotation);
        const Weights w = KeyWeights(mKeys[i - 1], mKeys[i], mKeys[i + 1]);
        Q in, out;
        for (int c = 0; c < 4; ++c) {
            const double incoming = w.mInPrev * fromPrev[c] + w.mInNext * toNext[c];
            const double outgoing = w.mOutPrev * fromPrev[c] + w.mOutNext * toNext[c];
            // For evenly spaced keys with zero settings, both offsets come to (fromPrev - toNext)
            // / 4, so a steady turn gets no offset and keeps its speed.
            in[c] = 0.5 * (fromPrev[c] - incoming);
            out[c] = 0.5 * (outgoing - toNext[c]);
        }
        // The offset is applied on the right, in the key's own frame, to match the steps LogStep
        // measures.
        mIn[i] = Mul(q, Exp(in));
        mOut[i] = Mul(q, Exp(out));
    }
}

KVizQuat Track::At(double frame) const {
    if (mKeys.empty()) return Q();
    // Outside the keys the rotation holds at the nearest end. This also ensures that the search
    // below finds a key on both sides.
    if (frame <= mKeys.front().mFrame) return mKeys.front().mRotation;
    if (frame >= mKeys.back().mFrame) return mKeys.back().mRotation;
    const auto after = std::upper_bound(mKeys.begin(), mKeys.end(), frame,
                                        [](double f, const Key& k) { return f < k.mFrame; });
    // With keys at 0, 10 and 30, frame 10 finds the key at 30 and steps back to i = 1, so t = 0
    // and the key's own rotation results.
    const std::size_t i = static_cast<std::size_t>(after - mKeys.begin()) - 1;
    const double span = static_cast<double>(mKeys[i + 1].mFrame) - mKeys[i].mFrame;
    const double t = (frame - mKeys[i].mFrame) / span;
    return Squad(mKeys[i].mRotation, mOut[i], mIn[i + 1], mKeys[i + 1].mRotation, t);
}

std::vector<double> SampleFrames(const std::vector<Key>& keys, std::size_t limit) {
    std::vector<double> frames;
    if (keys.empty()) return frames;
    const double first = keys.front().mFrame, last = keys.back().mFrame;
    // A whole step of at least 1 keeps the samples on whole frames. A range of 50000 with a limit
    // of 20000 gives a step of 3.
    const double step = std::max(1.0, std::ceil((last - first) / static_cast<double>(limit)));
    frames.reserve(std::min<double>(limit, last - first) + keys.size() + 1);
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        const double from = keys[i].mFrame, to = keys[i + 1].mFrame;
        // Each span starts again at its own key, so no key is stepped over: keys 0, 5, 7 with step
        // 3 give 0, 3, 5, 7.
        for (double f = from; f < to; f += step) frames.push_back(f);
    }
    frames.push_back(last);
    return frames;
}

KVizVec4 EulerNear(const KVizQuat& rotation, const KVizVec4& near) {
    KVizAffineMatrix matrix;
    KVizAffineMatrix::SetRFromQuat(matrix, rotation);
    const KVizVec4 e = matrix.GetR();
    // The other triple that gives the same rotation. For near (0, 110, 0), the angles (180, 60,
    // 180) become (0, 120, 0) this way, only 10 degrees off.
    const KVizVec4 other(e[0] + 180.0, 180.0 - e[1], e[2] + 180.0);
    auto moved = [&](const KVizVec4& v, double& distance) {
        KVizVec4 out;
        distance = 0.0;
        for (int c = 0; c < 3; ++c) {
            // Moves each angle by whole turns toward near: 10 beside 350 becomes 370.
            out[c] = v[c] + 360.0 * std::round((near[c] - v[c]) / 360.0);
            distance += std::fabs(out[c] - near[c]);
        }
        return out;
    };
    double d1 = 0.0, d2 = 0.0;
    const KVizVec4 a = moved(e, d1);
    const KVizVec4 b = moved(other, d2);
    return d2 < d1 ? b : a;
}

double AngleBetween(const KVizQuat& a, const KVizQuat& b) {
    // The absolute value treats a quaternion and its negative as equal, and the cap at 1 keeps
    // acos in range. The result is in degrees, from 0 to 180.
    const double l = std::min(1.0, std::fabs(Dot(a, b)) / (a.Length() * b.Length()));
    return 2.0 * std::acos(l) * 57.29577951308232;
}

}  // namespace k3ds_rotation
