#pragma once

#include <array>
#include <vector>

// The host's mathematics: vectors, 4x4 matrices and transformations. Matrices are row-vector
// matrices, as the host shows them: rows 0 to 2 are the X, Y and Z axes and row 3 the translation,
// so a point p is carried to p x M and a child's global matrix is local x parent global.
namespace Halvex::MATH {

class CVector3 {
public:
    CVector3() = default;
    CVector3(double x, double y, double z) : v_{x, y, z} {}
    double GetX() const { return v_[0]; }
    double GetY() const { return v_[1]; }
    double GetZ() const { return v_[2]; }
    void PutX(double value) { v_[0] = value; }
    void PutY(double value) { v_[1] = value; }
    void PutZ(double value) { v_[2] = value; }
    void Set(double x, double y, double z) { v_ = {x, y, z}; }
    void Get(double& x, double& y, double& z) const { x = v_[0], y = v_[1], z = v_[2]; }
    double operator[](int i) const { return v_[static_cast<std::size_t>(i)]; }
    double& operator[](int i) { return v_[static_cast<std::size_t>(i)]; }
    double GetLength() const;
    // Every component brought into [minimum, maximum].
    CVector3& ClampInPlace(double minimum, double maximum);
    bool operator==(const CVector3& other) const { return v_ == other.v_; }

private:
    std::array<double, 3> v_{};
};

using CVector3Array = std::vector<CVector3>;

class CMatrix4 {
public:
    CMatrix4();  // identity
    explicit CMatrix4(const double values[16]);
    double GetValue(int row, int column) const { return m_[static_cast<std::size_t>(row * 4 + column)]; }
    void SetValue(int row, int column, double value) { m_[static_cast<std::size_t>(row * 4 + column)] = value; }
    void Get(double out[16]) const;
    // The 16 values in memory order, row by row.
    const double* Data() const { return m_.data(); }
    double* Data() { return m_.data(); }
    void Set(const double values[16]);
    void SetIdentity();
    // this := this x other.
    CMatrix4& MulInPlace(const CMatrix4& other);
    CMatrix4 operator*(const CMatrix4& other) const;
    // False (and unchanged) when the matrix is singular.
    bool InvertInPlace();
    bool Equals(const CMatrix4& other, double epsilon = 1e-9) const;

private:
    std::array<double, 16> m_;
};

// Rotation orders of the host's "rotorder" parameter.
enum RotationOrder { kXYZ = 0, kXZY = 1, kYZX = 2, kYXZ = 3, kZXY = 4, kZYX = 5 };

// The rotation matrix of Euler angles in radians, applied in the given order (XYZ: about X first).
CMatrix4 RotationFromAngles(double x, double y, double z, int order = kXYZ);

// Scaling, rotation and translation, composed as S x R x T.
class CTransformation {
public:
    CTransformation() = default;
    CVector3 GetTranslation() const { return translation_; }
    void SetTranslation(const CVector3& value) { translation_ = value; }
    void SetTranslationFromValues(double x, double y, double z) { translation_.Set(x, y, z); }
    CVector3 GetScaling() const { return scaling_; }
    void SetScaling(const CVector3& value) { scaling_ = value; }
    void SetScalingFromValues(double x, double y, double z) { scaling_.Set(x, y, z); }
    // Angles in radians, XYZ order; the rotation's own matrix is kept for other orders.
    void GetRotationXYZAngles(double& x, double& y, double& z) const;
    void SetRotationFromXYZAngles(double x, double y, double z) { SetRotationFromAngles(x, y, z, kXYZ); }
    void SetRotationFromAngles(double x, double y, double z, int order);
    CMatrix4 GetMatrix4() const;
    // Splits an affine matrix into scaling (negative X when it mirrors), rotation and translation.
    void SetMatrix4(const CMatrix4& matrix);

private:
    CVector3 translation_;
    CVector3 scaling_{1.0, 1.0, 1.0};
    CMatrix4 rotation_;
};

// A world pose seen from an object pose (an axis the object pose scales to 0 maps to 0), and back.
CTransformation MapWorldPoseToObjectSpace(const CTransformation& objectPose, const CTransformation& worldPose);
CTransformation MapObjectPoseToWorldSpace(const CTransformation& objectPose, const CTransformation& localPose);

}  // namespace Halvex::MATH
