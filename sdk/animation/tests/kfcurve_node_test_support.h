#pragma once
// Channel-tree builders and an independent rotation oracle for the curve-node tests: rotations
// are products of elementary axis rotations in the row-vector convention (p' = p M, X applied
// first for Euler XYZ), written here without the SDK's matrix code.
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "kfcurve_test_support.h"
#include "core/plug/kdata_type.h"

namespace node_test {

// One helper for times in seconds, whichever namespace a test file uses.
using ::Sec;

struct NodeDeleter {
    void operator()(KFCurveNode* node) const { delete node; }
};
using NodePtr = std::unique_ptr<KFCurveNode, NodeDeleter>;

inline KDataType* Type(const char* name) {
    return KDataType::Find(name);
}

// A leaf with a curve holding linear keys (seconds, value), or only a default value.
inline KFCurveNode* Leaf(const char* name, std::initializer_list<std::pair<double, float>> keys,
                         float defaultValue = 0.0f) {
    KFCurveNode* leaf = KFCurveNode::Create(name, nullptr);
    KFCurve* curve = KFCurve::Create();
    curve->SetDefaultValue(defaultValue);
    int i = 0;
    for (const auto& key : keys) {
        curve->KeySet(i++, Sec(key.first), key.second, KFCURVE_INTERPOLATION_LINEAR);
    }
    leaf->SetCurve(curve);
    return leaf;
}

inline KFCurveNode* ConstantLeaf(const char* name, float value) {
    return Leaf(name, {}, value);
}

// A group "name" of data type typeName with constant X, Y, Z leaves.
inline KFCurveNode* Group(const char* name, const char* typeName, int layerType,
                          std::array<float, 3> values) {
    KFCurveNode* group = KFCurveNode::Create(name, typeName ? Type(typeName) : nullptr, layerType);
    group->Add(ConstantLeaf("X", values[0]));
    group->Add(ConstantLeaf("Y", values[1]));
    group->Add(ConstantLeaf("Z", values[2]));
    return group;
}

// The default value of every curve of the sub-tree set to the values, in tree order.
inline void SetDefaults(KFCurveNode& node, std::initializer_list<float> values) {
    auto it = values.begin();
    if (node.GetCurve() && it != values.end()) node.GetCurve()->SetDefaultValue(*it++);
    for (int i = 0; i < node.GetCount() && it != values.end(); ++i) {
        node.Get(i)->GetCurve()->SetDefaultValue(*it++);
    }
}

using Mat3 = std::array<std::array<double, 3>, 3>;

inline Mat3 Multiply(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) out[i][j] += a[i][k] * b[k][j];
        }
    }
    return out;
}

inline Mat3 AxisRotation(int axis, double degrees) {
    const double r = degrees * M_PI / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    switch (axis) {
        case 0:
            return Mat3{{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
        case 1:
            return Mat3{{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
        default:
            return Mat3{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
    }
}

// Euler XYZ: X first, then Y, then Z.
inline Mat3 EulerXYZ(double x, double y, double z) {
    return Multiply(Multiply(AxisRotation(0, x), AxisRotation(1, y)), AxisRotation(2, z));
}

inline Mat3 EulerXYZ(const double* angles) {
    return EulerXYZ(angles[0], angles[1], angles[2]);
}

inline double MaxDifference(const Mat3& a, const Mat3& b) {
    double worst = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) worst = std::max(worst, std::fabs(a[i][j] - b[i][j]));
    }
    return worst;
}

}  // namespace node_test
