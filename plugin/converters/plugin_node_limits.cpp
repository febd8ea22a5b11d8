// Limits, rotation order and pivots between a plug-in node and its host object.
#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_limits.h"


void PluginNode::ExportLimits() {
    const KinematicsConverter kinematics{Halvex::SceneItem(mHostRef)};
    // The host's code is the node's: both number the rotation orders alike.
    SetRotationOrder(0, kinematics.GetRotationOrder());
}

void PluginNode::ExportPivots() {
    double pivots[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0};
    ::ExportPivots(mHostRef, pivots);
    SetGeometricTranslation(0, KVizVec4(pivots[0], pivots[1], pivots[2], 1.0));
    SetGeometricRotation(0, KVizVec4(pivots[3], pivots[4], pivots[5], 1.0));
    SetGeometricScaling(0, KVizVec4(pivots[6], pivots[7], pivots[8], 1.0));
}

void PluginNode::ImportLimits() {
    KinematicsConverter kinematics{Halvex::SceneItem(mHostRef)};
    int order = 0;
    GetRotationOrder(1, order);
    kinematics.SetRotationOrder(static_cast<unsigned>(order));
}
