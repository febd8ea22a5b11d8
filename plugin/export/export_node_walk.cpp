// The per-node export walk and the preparation of the pivot sets.
#include <string>
#include <utility>

#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/node_walk.h"
#include "plugin/converters/object_converter.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/export/export_converter.h"
#include "plugin/shell/progress_reporter.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_internal.h"
#include "scene/kviz_node_reframe.h"

namespace {

constexpr int kInheritWholeParentTransform = 1;

// The converter reads the node's kinematics while this lives, however its export ends.
class NodeKinematics {
public:
    NodeKinematics(ObjectConverter& converter, const KinematicsConverter& kinematics)
        : mConverter(converter) {
        mConverter.SetNodeKinematics(&kinematics);
    }
    ~NodeKinematics() { mConverter.SetNodeKinematics(nullptr); }
    NodeKinematics(const NodeKinematics&) = delete;
    NodeKinematics& operator=(const NodeKinematics&) = delete;

private:
    ObjectConverter& mConverter;
};

}  // namespace

bool ExportConverter::IsExportedNode(const PluginNode* node) const {
    // A node bound to the host scene itself stands for no object of it.
    return node && node->HasHostObject() &&
           node->GetHostRef().GetClassName() != node->GetHostObject().GetClassName() && node->GetConverter();
}

void ExportConverter::ExportNodes(KVizNode* root, float in, float out, float rate) {
    WalkNodeTree(
        root,
        [&](KVizNode* node) {
            ExportNode(node, in, out, rate);
            return true;
        },
        [](KVizNode*) { ProgressReporter::Instance().Step(); });
}

void ExportConverter::ExportNode(KVizNode* node, float in, float out, float rate) {
    auto* pluginNode = dynamic_cast<PluginNode*>(node);
    if (IsExportedNode(pluginNode)) {
        ObjectConverter* converter = pluginNode->GetConverter();
        const float period = 1.0f / rate;
        converter->SetFrameRate(rate);
        converter->SetStartTime(in * period);
        converter->SetStopTime(out * period);
        // Made in place: one text for every node of the scene.
        std::string status("Processing element: ");
        AppendHostNameFromVizName(status, node->GetName());
        ProgressReporter::Instance().SetStatusText(std::move(status), true);
        // The host composes plain matrices: a child turned below an unevenly scaled parent is
        // sheared, as only the whole-parent inheritance evaluates it.
        pluginNode->SetTransformationInheritType(kInheritWholeParentTransform);
        // The limits and the pivots are read from one reading of the object's local state.
        const KinematicsConverter kinematics{Halvex::SceneItem(pluginNode->GetHostRef())};
        pluginNode->ExportLimits(kinematics);
        // The rotation order counts only in an active rotation space: a file's readers turn the
        // node by XYZ angles otherwise.
        int order = 0;
        pluginNode->GetRotationOrder(0, order);
        if (order != 0) pluginNode->SetRotationActive(true);
        pluginNode->ExportPivots(kinematics);
        const NodeKinematics kept(*converter, kinematics);
        converter->ExportObject();
        if (static_cast<bool>(mManager->GetOptionSets()->GetValue(ExportOption::kExportAnimation))) converter->ExportAnimation();
    }
}

namespace {

// The node's second pivot set made from its first; whether it is a light or a camera.
// A node whose transform state is still to be made has both sets neutral: copying one onto the
// other changes no value, and a neutral set converts alike in either pivot state. What is left is
// the rotation limits' switch. A VIZ writer takes "RotationActive" from the transform data's
// switch, so for its file, on a node whose limits wait in its properties (an exported node), the
// switch goes into that property and the data loads it with the others when it is made: the
// state stays unmade, as it does on nearly every exported node. False for any other node.
bool PrepareUnmadePivotSet(KVizNode* node) {
    KVizNode_internal* holder = node->GetPropertyHolder();
    if (!holder || holder->HasTransformState() || !holder->LimitsHeldBack()) return false;
    holder->SetRotationActiveKeepingHeldLimits(true);
    return true;
}

bool PreparePivotSet(KVizNode* node, bool vizFile) {
    if (vizFile && PrepareUnmadePivotSet(node)) return node->GetLight() || node->GetCamera();
    node->SetPivotState(0, 0);
    node->SetPivotState(1, 0);
    node->SetPostRotation(1, node->GetPostRotation(0));
    node->SetPreRotation(1, node->GetPreRotation(0));
    node->SetRotationOffset(1, node->GetRotationOffset(0));
    node->SetScalingOffset(1, node->GetScalingOffset(0));
    node->SetRotationPivot(1, node->GetRotationPivot(0));
    node->SetScalingPivot(1, node->GetScalingPivot(0));
    int order = 0;
    node->GetRotationOrder(0, order);
    node->SetRotationOrder(1, order);
    node->SetGeometricTranslation(1, node->GetGeometricTranslation(0));
    node->SetGeometricRotation(1, node->GetGeometricRotation(0));
    node->SetGeometricScaling(1, node->GetGeometricScaling(0));
    node->SetQuaternionInterpolate(1, node->GetQuaternionInterpolate(0));
    // The block's own switch only: the node's "RotationActive" property stays as it is.
    node->GetLimits().SetRotationLimitActive(true);
    bool found = false;
    if (node->GetLight() || node->GetCamera()) {
        node->SetGeometricTranslation(0, KVizVec4(0.0, 0.0, 0.0, 1.0));
        node->SetGeometricRotation(0, KVizVec4(0.0, 0.0, 0.0, 1.0));
        node->SetGeometricScaling(0, KVizVec4(1.0, 1.0, 1.0, 1.0));
        found = true;
    }
    return found;
}

}  // namespace

void DropGeometricTransforms(KVizNode* root, bool keepWhereNothingMoves) {
    // The host's pivots move neither the object nor its geometry, while a file's geometric
    // transform moves what the node shows. Points moved back by it would stand right only for
    // readers that apply it, not for the SDK's writers of formats that have none: a node with
    // geometry gets no geometric transform, and every format holds the host's points.
    const KVizVec4 none(0.0, 0.0, 0.0, 1.0), unscaled(1.0, 1.0, 1.0, 1.0);
    WalkNodeTree(root, [&](KVizNode* node) {
        if (keepWhereNothingMoves && !node->GetGeometry()) return true;
        SetGeometricTransform(*node, none, none, unscaled);
        return true;
    });
}

bool PreparePivotSets(KVizNode* root, bool vizFile) {
    bool found = false;
    WalkNodeTree(root, [&found, vizFile](KVizNode* node) {
        found = PreparePivotSet(node, vizFile) || found;
        return true;
    });
    return found;
}

void KeepChildrenOfTurnedNodes(KVizNode* root) {
    WalkNodeTree(root, [](KVizNode* node) {
        const KVizVec4 turn = node->GetPostRotation(0);
        const bool turned = turn[0] != 0.0 || turn[1] != 0.0 || turn[2] != 0.0;
        if (!turned || (!node->GetLight() && !node->GetCamera())) return true;
        // The turn counts for the file's readers only in an active rotation space.
        node->SetRotationActive(true);
        KVizReframeChildren(node, KVizPostRotationChange(KVizVec4(), turn));
        return true;
    });
}
