#pragma once

// Small value types of the scene SDK: texture coordinates, 3-vectors with a carried fourth
// component, quaternions and colours. They are copied byte-wise by the growable arrays, so they
// must stay trivially copyable: no virtuals, no user-written copy operations.

#include <cmath>
#include <cstring>
#include <type_traits>

class KVizAffineMatrix;

// Two doubles: U and V of a texture coordinate.
class KVizVec2 {
public:
    constexpr KVizVec2() : mData{0.0, 0.0} {}
    constexpr KVizVec2(double x, double y) : mData{x, y} {}
    KVizVec2(const KVizVec2&) = default;
    KVizVec2& operator=(const KVizVec2&) = default;

    void Set(double x, double y) {
        mData[0] = x;
        mData[1] = y;
    }
    // Index 0 or 1; the caller keeps it in range.
    void Set(int index, double value) { mData[index] = value; }
    double Get(int index) const { return mData[index]; }
    double& operator[](int index) { return mData[index]; }
    const double& operator[](int index) const { return mData[index]; }

    // Exact comparison: a NaN component counts as different.
    bool operator!=(const KVizVec2& other) const {
        return !(mData[0] == other.mData[0]) || !(mData[1] == other.mData[1]);
    }
    bool operator==(const KVizVec2& other) const { return !(*this != other); }

    double mData[2];
};

// Four doubles x, y, z, w. Length, products, normalisation and equality see x, y and z only;
// the arithmetic operators carry w along.
class KVizVec4 {
public:
    constexpr KVizVec4() : mData{0.0, 0.0, 0.0, 0.0} {}
    constexpr KVizVec4(double x, double y, double z, double w = 0.0) : mData{x, y, z, w} {}
    KVizVec4(const KVizVec4&) = default;
    KVizVec4& operator=(const KVizVec4&) = default;

    double Get(int index) const { return mData[index]; }
    // Not range-checked: callers pass 0 to 3 only.
    double& operator[](int index) { return mData[index]; }
    const double& operator[](int index) const { return mData[index]; }

    void Set(double x, double y, double z, double w = 0.0) {
        mData[0] = x;
        mData[1] = y;
        mData[2] = z;
        mData[3] = w;
    }

    KVizVec4& operator*=(double f) {
        for (double& v : mData) v *= f;
        return *this;
    }
    KVizVec4& operator/=(double f) {
        for (double& v : mData) v /= f;
        return *this;
    }
    KVizVec4& operator+=(const KVizVec4& o) {
        for (int i = 0; i < 4; ++i) mData[i] += o.mData[i];
        return *this;
    }
    KVizVec4& operator-=(const KVizVec4& o) {
        for (int i = 0; i < 4; ++i) mData[i] -= o.mData[i];
        return *this;
    }

    KVizVec4 operator*(double f) const { return KVizVec4(*this) *= f; }
    KVizVec4 operator/(double f) const { return KVizVec4(*this) /= f; }
    KVizVec4 operator-() const { return KVizVec4(-mData[0], -mData[1], -mData[2], -mData[3]); }
    KVizVec4 operator+(const KVizVec4& o) const { return KVizVec4(*this) += o; }
    KVizVec4 operator-(const KVizVec4& o) const { return KVizVec4(*this) -= o; }

    double DotProduct(const KVizVec4& o) const {
        return mData[0] * o.mData[0] + mData[1] * o.mData[1] + mData[2] * o.mData[2];
    }
    // This vector on the left; w of the result is always 1.
    KVizVec4 CrossProduct(const KVizVec4& o) const {
        return KVizVec4(mData[1] * o.mData[2] - mData[2] * o.mData[1],
                        mData[2] * o.mData[0] - mData[0] * o.mData[2],
                        mData[0] * o.mData[1] - mData[1] * o.mData[0], 1.0);
    }
    double Length() const { return std::sqrt(DotProduct(*this)); }
    // A zero vector stays zero rather than becoming NaN; w is never touched.
    void Normalize() {
        const double len = Length();
        if (len == 0.0) {
            mData[0] = mData[1] = mData[2] = 0.0;
            return;
        }
        const double inv = 1.0 / len;
        mData[0] *= inv;
        mData[1] *= inv;
        mData[2] *= inv;
    }

    // 1e-6 per component on x, y and z; w is not compared.
    bool operator==(const KVizVec4& o) const {
        return std::fabs(mData[0] - o.mData[0]) <= 1e-6 &&
               std::fabs(mData[1] - o.mData[1]) <= 1e-6 && std::fabs(mData[2] - o.mData[2]) <= 1e-6;
    }
    bool operator!=(const KVizVec4& o) const { return !(*this == o); }

    double mData[4];
};

// Quaternion x, y, z, w with the scalar part last. Defaults to the identity rotation.
class KVizQuat {
public:
    constexpr KVizQuat() : mData{0.0, 0.0, 0.0, 1.0} {}
    constexpr KVizQuat(double x, double y, double z, double w) : mData{x, y, z, w} {}
    KVizQuat(const KVizQuat&) = default;
    KVizQuat& operator=(const KVizQuat&) = default;

    double Get(int index) const { return mData[index]; }
    double& operator[](int index) { return mData[index]; }
    const double& operator[](int index) const { return mData[index]; }
    void Set(double x, double y, double z, double w) {
        mData[0] = x;
        mData[1] = y;
        mData[2] = z;
        mData[3] = w;
    }
    double Length() const {
        return std::sqrt(mData[0] * mData[0] + mData[1] * mData[1] + mData[2] * mData[2] +
                         mData[3] * mData[3]);
    }

    // Hamilton product p·q; out may be p or q.
    static void Multiply(KVizQuat& out, const KVizQuat& p, const KVizQuat& q);
    // Rotation of the 3x3 part of a rotation matrix (no scaling expected).
    static void FromMatrix(KVizQuat& out, const KVizAffineMatrix& m);

    double mData[4];
};

// Colour of four doubles red, green, blue, alpha; every stored value is clamped to 0..1.
class KVizColorRGBA {
public:
    constexpr KVizColorRGBA() : mRed(1.0), mGreen(1.0), mBlue(1.0), mAlpha(1.0) {}
    KVizColorRGBA(double red, double green, double blue, double alpha = 1.0) {
        Set(red, green, blue, alpha);
    }
    KVizColorRGBA(const KVizColorRGBA&) = default;
    KVizColorRGBA& operator=(const KVizColorRGBA&) = default;

    void Set(double red, double green, double blue, double alpha = 1.0) {
        mRed = Clamp(red);
        mGreen = Clamp(green);
        mBlue = Clamp(blue);
        mAlpha = Clamp(alpha);
    }
    void Set(const KVizColorRGBA& other) {
        Set(other.mRed, other.mGreen, other.mBlue, other.mAlpha);
    }

    double GetRed() const { return mRed; }
    double GetGreen() const { return mGreen; }
    double GetBlue() const { return mBlue; }
    double GetAlpha() const { return mAlpha; }
    // 0 red, 1 green, 2 blue, 3 alpha.
    double Get(int index) const {
        switch (index) {
            case 0:
                return mRed;
            case 1:
                return mGreen;
            case 2:
                return mBlue;
            default:
                return mAlpha;
        }
    }

    // Exact comparison: NaN is never equal.
    bool operator==(const KVizColorRGBA& o) const {
        return mRed == o.mRed && mGreen == o.mGreen && mBlue == o.mBlue && mAlpha == o.mAlpha;
    }
    bool operator!=(const KVizColorRGBA& o) const { return !(*this == o); }

    // Below 0 gives 0, above 1 gives 1; anything else, NaN included, is kept as it is.
    static double Clamp(double v) {
        if (v < 0.0) return 0.0;
        if (v > 1.0) return 1.0;
        return v;
    }

private:
    double mRed;
    double mGreen;
    double mBlue;
    double mAlpha;
};

// Three-component vector used where a tolerance comparison of a plain triple is needed.
template <class T>
class vizVectorTemplate3 {
public:
    constexpr vizVectorTemplate3() : mData{T(), T(), T()} {}
    constexpr vizVectorTemplate3(T x, T y, T z) : mData{x, y, z} {}

    T& operator[](int index) { return mData[index]; }
    const T& operator[](int index) const { return mData[index]; }

    // Tolerance 0 compares the bytes (so 0.0 and -0.0 differ), answering like memcmp. Otherwise
    // 1 when a component differs by more than the tolerance (a NaN difference never does), else 0.
    int CompareWithTolerance(const vizVectorTemplate3& other, T tolerance) const {
        if (tolerance == T()) return std::memcmp(mData, other.mData, sizeof(mData));
        for (int i = 0; i < 3; ++i) {
            const T diff =
                mData[i] > other.mData[i] ? mData[i] - other.mData[i] : other.mData[i] - mData[i];
            if (diff > tolerance) return 1;
        }
        return 0;
    }

    T mData[3];
};

static_assert(std::is_trivially_copyable<KVizVec2>::value, "copied byte-wise by arrays");
static_assert(std::is_trivially_copyable<KVizVec4>::value, "copied byte-wise by arrays");
static_assert(std::is_trivially_copyable<KVizQuat>::value, "copied byte-wise by arrays");
static_assert(std::is_trivially_copyable<KVizColorRGBA>::value, "copied byte-wise by arrays");
static_assert(sizeof(KVizVec2) == 2 * sizeof(double), "file and array layout");
static_assert(sizeof(KVizVec4) == 4 * sizeof(double), "file and array layout");
