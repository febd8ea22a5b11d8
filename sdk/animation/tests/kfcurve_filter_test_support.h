#pragma once
// Helpers of the curve-filter tests: curves built from (seconds, value) pairs and read back.
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "kfcurve_node_test_support.h"

namespace filter_test {

using node_test::NodePtr;
using node_test::Sec;

struct CurveDeleter {
    void operator()(KFCurve* curve) const { KFCurve::Destroy(curve); }
};
using CurvePtr = std::unique_ptr<KFCurve, CurveDeleter>;

inline CurvePtr MakeCurve(const std::vector<std::pair<double, float>>& keys,
                          int interpolation = KFCURVE_INTERPOLATION_LINEAR) {
    CurvePtr curve(KFCurve::Create());
    int i = 0;
    // Constant keys hold their own value (the mode bits share the tangent mode's place).
    const int mode = interpolation == KFCURVE_INTERPOLATION_CONSTANT ? int(KFCURVE_CONSTANT_STANDARD)
                                                                      : int(KFCURVE_TANGENT_AUTO);
    for (const auto& key : keys) {
        curve->KeySet(i++, Sec(key.first), key.second, interpolation, mode);
    }
    return curve;
}

// Keys one second apart from 0 s.
inline CurvePtr MakeSeries(const std::vector<float>& values,
                           int interpolation = KFCURVE_INTERPOLATION_LINEAR) {
    std::vector<std::pair<double, float>> keys;
    for (std::size_t i = 0; i < values.size(); ++i) keys.emplace_back(double(i), values[i]);
    return MakeCurve(keys, interpolation);
}

inline std::vector<float> Values(const KFCurve& curve) {
    std::vector<float> out;
    for (int i = 0; i < curve.GetKeyCount(); ++i) out.push_back(curve.GetKeyValue(i));
    return out;
}

inline std::vector<KTime> Times(const KFCurve& curve) {
    std::vector<KTime> out;
    for (int i = 0; i < curve.GetKeyCount(); ++i) out.push_back(curve.GetKeyTime(i));
    return out;
}

// A group node (name, data type, layer type) whose X, Y, Z leaves hold the given curves.
inline KFCurveNode* GroupOf(const char* name, const char* typeName, int layerType,
                            CurvePtr x, CurvePtr y, CurvePtr z) {
    KFCurveNode* group =
        KFCurveNode::Create(name, typeName ? node_test::Type(typeName) : nullptr, layerType);
    const char* names[3] = {"X", "Y", "Z"};
    CurvePtr curves[3] = {std::move(x), std::move(y), std::move(z)};
    for (int i = 0; i < 3; ++i) {
        KFCurveNode* leaf = KFCurveNode::Create(names[i], node_test::Type("Number"));
        leaf->SetCurve(curves[i].release());
        group->Add(leaf);
    }
    return group;
}

}  // namespace filter_test
