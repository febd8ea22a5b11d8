#pragma once

#include "platform/maya/maya_status.h"

class MMatrix;

// Spaces a transformation can be read or changed in. A transformation matrix has no parent, so
// every space gives the same values.
namespace MSpace {
enum Space {
    kInvalid = 0,
    kTransform = 1,
    kPreTransform = 2,
    kPostTransform = 3,
    kWorld = 4,
    kObject = kPreTransform,
};
}  // namespace MSpace

// A row vector of three doubles.
class MVector {
public:
    MVector() = default;
    MVector(double xValue, double yValue, double zValue) : x(xValue), y(yValue), z(zValue) {}

    double operator[](unsigned i) const { return i == 0 ? x : i == 1 ? y : z; }
    double& operator[](unsigned i) { return i == 0 ? x : i == 1 ? y : z; }
    bool operator==(const MVector& other) const { return x == other.x && y == other.y && z == other.z; }

    // A vector is a direction: it is multiplied by the matrix's upper 3x3 part only, and the
    // translation row plays no part.
    MVector& operator*=(const MMatrix& matrix);

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// A 4x4 double matrix for row vectors: a point p maps to p * M, the translation in row 3.
class MMatrix {
public:
    MMatrix();
    explicit MMatrix(const double values[4][4]);

    double operator()(unsigned row, unsigned column) const { return matrix[row][column]; }
    double& operator()(unsigned row, unsigned column) { return matrix[row][column]; }
    const double* operator[](unsigned row) const { return matrix[row]; }
    double* operator[](unsigned row) { return matrix[row]; }
    MMatrix operator*(const MMatrix& right) const;
    bool operator==(const MMatrix& other) const;

    double matrix[4][4];
};

// A transformation kept as its parts: scale, then rotation, then translation.
class MTransformationMatrix {
public:
    enum RotationOrder { kInvalid = 0, kXYZ = 1, kYZX = 2, kZXY = 3, kXZY = 4, kYXZ = 5, kZYX = 6 };

    MTransformationMatrix();
    // The parts of a matrix without shear: the rows' lengths are the scale.
    explicit MTransformationMatrix(const MMatrix& matrix);

    MStatus setTranslation(const MVector& translation, MSpace::Space space);
    MVector getTranslation(MSpace::Space space, MStatus* status = nullptr) const;
    // Euler angles in radians, applied in the order's sequence of axes.
    MStatus setRotation(const double rotation[3], RotationOrder order);
    // Multiplies the scale by the given factors.
    MStatus addScale(const double scale[3], MSpace::Space space);
    void getScale(double scale[3], MSpace::Space space) const;

    MMatrix asMatrix() const;
    // The inverse transformation. A zero scale cannot be undone: it maps to zero on its axis.
    MMatrix asMatrixInverse() const;

private:
    double scale_[3] = {1.0, 1.0, 1.0};
    double rotation_[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    MVector translation_;
};
