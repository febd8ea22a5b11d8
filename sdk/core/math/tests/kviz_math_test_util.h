#pragma once

// Shared helpers of the math tests: conversions to Eigen, which serves as the independent
// oracle, and a seeded generator so every run sees the same cases.

#include <Eigen/Geometry>
#include <random>

#include "core/math/kviz_affine_matrix.h"

namespace kviz_test {

using Mat3 = Eigen::Matrix3d;
using Mat4 = Eigen::Matrix4d;

// A copy of all sixteen elements (the matrix's own copy constructor resets the fourth column).
inline KVizAffineMatrix FullCopy(const KVizAffineMatrix& m) {
    KVizAffineMatrix r;
    for (int i = 0; i < 4; ++i) r.SetRow(i, m.GetRow(i));
    return r;
}

inline Mat3 ToEigen3(const KVizAffineMatrix& m) {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r(i, j) = m[i][j];
    }
    return r;
}

inline Mat4 ToEigen4(const KVizAffineMatrix& m) {
    Mat4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r(i, j) = m[i][j];
    }
    return r;
}

inline KVizAffineMatrix FromEigen3(const Mat3& e) {
    KVizAffineMatrix m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = e(i, j);
    }
    return m;
}

inline double MaxDiff3(const KVizAffineMatrix& m, const Mat3& e) {
    return (ToEigen3(m) - e).cwiseAbs().maxCoeff();
}

inline double MaxDiff3(const KVizAffineMatrix& a, const KVizAffineMatrix& b) {
    return (ToEigen3(a) - ToEigen3(b)).cwiseAbs().maxCoeff();
}

inline double MaxDiff4(const KVizAffineMatrix& a, const KVizAffineMatrix& b) {
    return (ToEigen4(a) - ToEigen4(b)).cwiseAbs().maxCoeff();
}

// Rotation of a row vector about a principal axis (0 X, 1 Y, 2 Z) by degrees: the transpose of
// Eigen's column-vector rotation.
inline Mat3 RowRotation(int axis, double degrees) {
    const double rad = degrees * 3.14159265358979323846 / 180.0;
    return Eigen::AngleAxisd(rad, Eigen::Vector3d::Unit(axis)).toRotationMatrix().transpose();
}

class Random {
public:
    explicit Random(unsigned seed = 12345) : mEngine(seed) {}
    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(mEngine);
    }

private:
    std::mt19937_64 mEngine;
};

}  // namespace kviz_test
