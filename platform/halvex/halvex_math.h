#pragma once

#include <cstddef>
#include <vector>

// The host's math types: vectors, 4x4 matrices and scaling-rotation-translation transforms.
// Points are row vectors: a point p maps to p·M, so a transform's matrix is S·R·T with the scaled
// axes in rows 0 to 2 and the translation in row 3, and a child's global matrix is its local matrix
// times its parent's global one.
namespace Halvex {
namespace MATH {

class CVector3 {
public:
    CVector3() = default;
    CVector3(double x, double y, double z) : v_{x, y, z} {}
    double GetX() const { return v_[0]; }
    double GetY() const { return v_[1]; }
    double GetZ() const { return v_[2]; }
    double operator[](int i) const { return v_[i]; }
    double& operator[](int i) { return v_[i]; }
    CVector3& Set(double x, double y, double z);
    // Clamps each component to the closed range; a NaN component stays NaN.
    CVector3& ClampInPlace(double min, double max);
    bool operator==(const CVector3& other) const;

private:
    double v_[3] = {0.0, 0.0, 0.0};
};

// Sized at construction; grows only when asked.
class CVector3Array {
public:
    CVector3Array() = default;
    explicit CVector3Array(std::size_t count) : items_(count) {}
    std::size_t GetCount() const { return items_.size(); }
    void Resize(std::size_t count) { items_.resize(count); }
    CVector3& operator[](std::size_t i) { return items_[i]; }
    const CVector3& operator[](std::size_t i) const { return items_[i]; }
    const CVector3* Data() const { return items_.data(); }

private:
    std::vector<CVector3> items_;
};

// 16 doubles, row by row; the identity by default.
class CMatrix4 {
public:
    CMatrix4();
    double GetValue(int row, int column) const { return m_[row][column]; }
    void SetValue(int row, int column, double value) { m_[row][column] = value; }
    // The 16 values in memory order.
    const double* Data() const { return &m_[0][0]; }
    double* Data() { return &m_[0][0]; }
    CMatrix4 operator*(const CMatrix4& other) const;

private:
    double m_[4][4];
};

class CTransformation {
public:
    CTransformation() = default;
    // Takes the scaling, rotation and translation of the matrix: the length of each axis row is its
    // scaling (the first negated when the axes are left-handed), the rotation the nearest
    // orthonormal frame; an axis of length 0 gets scaling 0 and is completed from the others. Any
    // shear is dropped.
    CTransformation& SetMatrix4(const CMatrix4& matrix);
    CMatrix4 GetMatrix4() const;
    CVector3 GetScaling() const { return scaling_; }
    CTransformation& SetScaling(const CVector3& scaling);
    CVector3 GetTranslation() const { return translation_; }
    CTransformation& SetTranslation(const CVector3& translation);
    // Euler angles in degrees, applied about x, then y, then z.
    CTransformation& SetRotationFromXYZAngles(const CVector3& degrees);
    // Row i of the rotation: the unit x, y or z axis.
    CVector3 GetAxis(int i) const { return rotation_[i]; }

private:
    CVector3 scaling_{1.0, 1.0, 1.0};
    CVector3 rotation_[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    CVector3 translation_;
};

// The pose expressed in the space of the object pose; an axis the object pose scales to 0 maps to 0.
CTransformation MapWorldPoseToObjectSpace(const CTransformation& objectPose, const CTransformation& pose);
// The pose, given in the space of the object pose, expressed in the space the object pose is in.
CTransformation MapObjectPoseToWorldSpace(const CTransformation& objectPose, const CTransformation& pose);

}  // namespace MATH

// Arrays of plain values, sized at construction.
template <typename T>
class CValueList {
public:
    CValueList() = default;
    explicit CValueList(std::size_t count) : items_(count) {}
    std::size_t GetCount() const { return items_.size(); }
    void Resize(std::size_t count) { items_.resize(count); }
    void Add(T value) { items_.push_back(value); }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }

private:
    std::vector<T> items_;
};

using CDoubleArray = CValueList<double>;
using CLongArray = CValueList<long>;

}  // namespace Halvex
