#pragma once

// Rotation orders and the conversions between Euler angles, rotation matrices and quaternions.
// Angles cross every interface in degrees and are stored by axis (x, y, z) whatever the order.
// The constructions and extractions themselves are static members of KVizAffineMatrix.

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"

// Rotation order codes kept in a rotation space. The scene graph uses the even Euler codes and
// the spheric one; the repeated-axis forms exist for conversions.
enum EKVizRotationOrder {
    eVIZ_EULER_XYZ = 0,
    eVIZ_EULER_XYX = 1,
    eVIZ_EULER_XZY = 2,
    eVIZ_EULER_XZX = 3,
    eVIZ_EULER_YZX = 4,
    eVIZ_EULER_YZY = 5,
    eVIZ_EULER_YXZ = 6,
    eVIZ_EULER_YXY = 7,
    eVIZ_EULER_ZXY = 8,
    eVIZ_EULER_ZXZ = 9,
    eVIZ_EULER_ZYX = 10,
    eVIZ_EULER_ZYZ = 11,
    eVIZ_SPHERIC_XYZ = 12
};

constexpr double kVizDegToRad = 0.017453292519943295;
constexpr double kVizRadToDeg = 57.29577951308232;

inline bool KVizIsRotationOrder(int code) {
    return code >= 0 && code <= 12;
}

// The normalised spheric quaternion of three angles; returns its length before normalisation.
double EulerToQuat(KVizQuat& out, const KVizVec4& euler);
