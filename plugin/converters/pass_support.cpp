/*
 * Carries transforms between host objects and scene curves. Host matrices pass through a temporary
 * KinematicsConverter as sixteen doubles. The nine values from DecomposeForCurves line up by index
 * with the curves from GetTransformCurves, and InsertPlottedKey turns one such value into a key.
 * Nothing is kept between calls.
 */
#include "plugin/converters/pass_support.h"

#include <cmath>

#include "animation/kfcurve.h"
#include "animation/kfcurve_key.h"
#include "animation/kviz_take_node.h"
#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/plugin_node.h"

KVizAffineMatrix HostGlobalMatrix(const Halvex::CRef& object, bool useStatic) {
    double values[16];
    KinematicsConverter(Halvex::SceneItem(object)).GetGlobalMatrix(values, useStatic);
    KVizAffineMatrix out;
    // The sixteen doubles run row by row, so out[3][1] comes from values[13]; SetHostGlobalMatrix
    // must keep the same layout.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = values[r * 4 + c];
    return out;
}

void SetHostGlobalMatrix(const Halvex::CRef& object, const KVizAffineMatrix& matrix, bool useStatic) {
    double values[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) values[r * 4 + c] = matrix[r][c];
    KinematicsConverter(Halvex::SceneItem(object)).SetGlobalMatrix(values, useStatic);
}

bool HostHasStaticState(const Halvex::CRef& object) {
    return KinematicsConverter(Halvex::SceneItem(object)).HasStaticKinematicState();
}

PluginNode* HostBoundNode(KVizNode* node) {
    // The cast gives null for a null node as well as for a node of another class, so callers may
    // pass either.
    auto* plugin = dynamic_cast<PluginNode*>(node);
    if (!plugin || !plugin->HasHostObject()) return nullptr;
    const Halvex::CRef ref = plugin->GetHostRef();
    // A valid handle may still stand for the scene, hence the test by type and by equality with
    // the node's host scene.
    if (!ref.IsValid() || ref.IsA("Scene") || ref == plugin->GetHostScene()) return nullptr;
    return plugin;
}

void GetTransformCurves(KVizTakeNode* takeNode, KFCurve* out[kTransformCurveCount]) {
    static const char* const kChannels[kTransformCurveCount][2] = {{"T", "X"}, {"T", "Y"}, {"T", "Z"},
                                                                   {"R", "X"}, {"R", "Y"}, {"R", "Z"},
                                                                   {"S", "X"}, {"S", "Y"}, {"S", "Z"}};
    for (int i = 0; i < kTransformCurveCount; ++i)
        out[i] = takeNode ? takeNode->GetChannelCurve("Transform", kChannels[i][0], kChannels[i][1]) : nullptr;
}

void InsertPlottedKey(KFCurve& curve, KTime time, double value) {
    KFCurveKeyRecord key;
    key.Set(time, static_cast<float>(value), KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO, 0.0f, 0.0f,
            KFCURVE_WEIGHT_NONE, KFCURVE_DEFAULT_WEIGHT, KFCURVE_DEFAULT_WEIGHT, 0.0f, 0.0f);
    curve.InsertKey(time, key);
}

void DecomposeForCurves(const KVizAffineMatrix& matrix, double out[kTransformCurveCount]) {
    const KVizVec4 parts[3] = {matrix.GetT(), matrix.GetR(), matrix.GetS()};
    // i / 3 picks the part and i % 3 the axis: i = 4 reads parts[1][1], rotation Y, which is
    // kChannels[4].
    for (int i = 0; i < kTransformCurveCount; ++i) out[i] = parts[i / 3][i % 3];
}

bool IsUsableFrameRate(double rate) {
    return std::isfinite(rate) && rate > 0.0 && rate <= static_cast<double>(KTime::kTicksPerSecond);
}

double UsableFrameRate(double rate) { return IsUsableFrameRate(rate) ? rate : 30.0; }
