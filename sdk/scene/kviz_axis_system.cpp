/*
 * Turns axis codes into a consistent frame, tests a frame's handedness, and serves the preset
 * frames and length units. The constructor and HasOddParity use the same sign rule, so a frame
 * built as right-handed tests as even. FromFields skips the constructor's checks, so the parity
 * test has to cope with any stored integers.
 */
#include "scene/kviz_axis_system.h"

#include <climits>
#include <cstdint>

namespace {

int SignOf(int value) {
    return value < 0 ? -1 : 1;
}

// Negating the lowest int would overflow, so callers pass only range-checked codes or differences
// of axes 0 to 2.
int Magnitude(int value) {
    return value < 0 ? -value : value;
}

// Wrapping 32-bit arithmetic: the fields may come from a file with any values.
std::int32_t WrapSubtract(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t WrapMultiply(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

}  // namespace

KVizAxisSystem::KVizAxisSystem(int up, int front, int handedness) {
    const bool valid = up != 0 && up >= -3 && up <= 3 && front != 0 && front >= -2 && front <= 2;
    if (!valid) {
        up = 2;
        front = 2;
    }
    // Collects the two axes other than up, in rising order, for front to choose from. With up 3
    // and front -2, up is axis 2, the remaining axes are 0 and 1, front is axis 1 with sign -1,
    // and the coordinate axis is 0.
    int remaining[2];
    int left = 0;
    mUpAxis = Magnitude(up) - 1;
    mUpSign = SignOf(up);
    for (int axis = 0; axis < 3; ++axis) {
        if (axis != mUpAxis) remaining[left++] = axis;
    }
    const int frontIndex = Magnitude(front) - 1;
    mFrontAxis = remaining[frontIndex];
    mFrontSign = SignOf(front);
    mCoordAxis = remaining[1 - frontIndex];
    const int gap = Magnitude(mUpAxis - mFrontAxis) == 1 ? -1 : 1;
    const int order = mUpAxis < mFrontAxis ? -1 : 1;
    // Solves the parity product for the missing sign. For up 3, front -2, right-handed: 1 * -1 *
    // -1 * 1 * 1 = 1, so the coordinate vector is +X.
    mCoordSign = mUpSign * mFrontSign * gap * order * (handedness == 0 ? 1 : -1);
}

KVizAxisSystem KVizAxisSystem::FromFields(int upAxis, int upSign, int frontAxis, int frontSign,
                                          int coordAxis, int coordSign) {
    KVizAxisSystem system;
    system.mUpAxis = upAxis;
    system.mUpSign = upSign;
    system.mFrontAxis = frontAxis;
    system.mFrontSign = frontSign;
    system.mCoordAxis = coordAxis;
    system.mCoordSign = coordSign;
    return system;
}

int KVizAxisSystem::GetUpVector(int& sign) const {
    sign = mUpSign;
    if (mUpAxis == 0) return 1;
    if (mUpAxis == 2) return 3;
    return 2;
}

bool KVizAxisSystem::HasOddParity() const {
    // The sign of the permutation (coordinate, up, front) follows from how far apart the up and
    // front codes are and in which order; the signs then give the determinant of the frame.
    const std::int32_t difference = WrapSubtract(mUpAxis, mFrontAxis);
    // The lowest 32-bit value has no positive counterpart, so its distance is capped at the
    // highest one.
    const std::int32_t distance = difference == INT32_MIN ? INT32_MAX
                                  : difference < 0        ? -difference
                                                          : difference;
    // Distance 1 gives -1 and distance 2 gives 1. For Y up and front +Z the difference is -1, so
    // gap and order are both -1 and cancel out, leaving an even frame.
    const float gap = static_cast<float>(distance) - 1.5f < 0.0f ? -1.0f : 1.0f;
    float product =
        static_cast<float>(WrapMultiply(WrapMultiply(mCoordSign, mFrontSign), mUpSign));
    product *= gap;
    product *= difference < 0 ? -1.0f : 1.0f;
    return product != 1.0f;
}

bool KVizAxisSystem::operator==(const KVizAxisSystem& other) const {
    return mUpAxis == other.mUpAxis && mUpSign == other.mUpSign &&
           mFrontAxis == other.mFrontAxis && mFrontSign == other.mFrontSign &&
           mCoordAxis == other.mCoordAxis && mCoordSign == other.mCoordSign;
}

namespace {

// The order is part of the interface: GetPreset indexes this table, and its fallback relies on
// entry 3 being the default frame.
const KVizAxisSystem kPresets[KVizAxisSystem::kPresetCount] = {
    KVizAxisSystem(3, -2, 0), KVizAxisSystem(2, 2, 0), KVizAxisSystem(3, -2, 0),
    KVizAxisSystem(2, 2, 0),  KVizAxisSystem(2, 2, 0), KVizAxisSystem(2, 2, 1),
    KVizAxisSystem(2, 2, 1),
};

}  // namespace

const KVizAxisSystem& KVizAxisSystem::GetPreset(int index) {
    if (index < 0 || index >= kPresetCount) index = 3;
    return kPresets[index];
}

// ---- units --------------------------------------------------------------------------------------

const KVizUnitScale KVizMillimeters(0.1);
// Each value is the unit's length in centimetres, so the feet follow from the inches: 12 * 2.54 =
// 30.48, and a yard is 3 * 30.48 = 91.44.
const KVizUnitScale KVizCentimeters(1.0);
const KVizUnitScale KVizMeters(100.0);
const KVizUnitScale KVizKilometers(100000.0);
const KVizUnitScale KVizInches(2.54);
const KVizUnitScale KVizFeet(30.48);
const KVizUnitScale KVizYards(91.44);
const KVizUnitScale KVizMiles(160934.721869444);

namespace {

// Holds addresses, so GetUnit returns the named constants themselves and not copies. The order
// must match the indices callers use.
const KVizUnitScale* const kUnits[KVizUnitScale::kUnitCount] = {
    &KVizMillimeters, &KVizCentimeters, &KVizMeters, &KVizKilometers,
    &KVizInches,      &KVizFeet,        &KVizYards,  &KVizMiles,
};

}  // namespace

const KVizUnitScale& KVizUnitScale::GetUnit(int index) {
    if (index < 0 || index >= kUnitCount) return KVizCentimeters;
    return *kUnits[index];
}
