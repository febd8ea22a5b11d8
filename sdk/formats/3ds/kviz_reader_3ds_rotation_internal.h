#pragma once
// The orientation a 3DS rotation track gives between its keys. The format interpolates the
// accumulated key rotations as quaternions (a spherical cubic through tangents built in log space
// from each key's neighbours, tension, continuity and bias), which Euler curves through the keys
// alone do not follow once a turn passes a quarter turn about some axis.
#include <cstdint>
#include <vector>

#include "core/math/kviz_vector.h"

namespace k3ds_rotation {

struct Key {
    std::int32_t mFrame = 0;
    KVizQuat mRotation;  // accumulated, in the scene's axes
    float mTension = 0.0f, mContinuity = 0.0f, mBias = 0.0f;
};

class Track {
public:
    // Keys in increasing frame order.
    explicit Track(std::vector<Key> keys);
    // The orientation at a frame; before the first key the first, after the last the last.
    KVizQuat At(double frame) const;

private:
    std::vector<Key> mKeys;
    std::vector<KVizQuat> mIn, mOut;  // per key: control toward the key before, the key after
};

// The frames to sample a track at: every key's frame and the frames between them, one every
// `step` frames, where the step keeps the count near `limit` for tracks that span very long.
std::vector<double> SampleFrames(const std::vector<Key>& keys, std::size_t limit);

// Euler angles (degrees) of the rotation, of the two equivalent triples the one nearest `near`
// with each angle moved by whole turns toward it, so that angles sampled in turn stay continuous.
KVizVec4 EulerNear(const KVizQuat& rotation, const KVizVec4& near);

// The angle in degrees between two orientations.
double AngleBetween(const KVizQuat& a, const KVizQuat& b);

}  // namespace k3ds_rotation
