// Limits, rotation order and pivots between a plug-in node and its host object.
#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_limits.h"

namespace {

using ExportAxis = void (KinematicsConverter::*)(char, bool&, bool&, double&, double&) const;
using ImportAxis = void (KinematicsConverter::*)(char, bool, bool, double, double);

const char kAxes[3] = {'x', 'y', 'z'};

// One limit block from the host's three axes; the block is active when any switch is on. The
// bounds are written even when no switch is.
void ExportBlock(const KinematicsConverter& kinematics, ExportAxis read, KVizLimits& limits, bool& active) {
    bool minActive[3] = {false, false, false};
    bool maxActive[3] = {false, false, false};
    double minimum[3], maximum[3];
    for (int axis = 0; axis < 3; ++axis)
        (kinematics.*read)(kAxes[axis], minActive[axis], maxActive[axis], minimum[axis], maximum[axis]);
    active = false;
    for (int axis = 0; axis < 3; ++axis) active = active || minActive[axis] || maxActive[axis];
    limits.SetLimitMinActive(minActive[0], minActive[1], minActive[2]);
    limits.SetLimitMin(KVizVec4(minimum[0], minimum[1], minimum[2], 0.0));
    limits.SetLimitMaxActive(maxActive[0], maxActive[1], maxActive[2]);
    limits.SetLimitMax(KVizVec4(maximum[0], maximum[1], maximum[2], 0.0));
}

void ImportBlock(KinematicsConverter& kinematics, ImportAxis write, const KVizLimits& limits) {
    bool minActive[3], maxActive[3];
    limits.GetLimitMinActive(minActive[0], minActive[1], minActive[2]);
    limits.GetLimitMaxActive(maxActive[0], maxActive[1], maxActive[2]);
    const KVizVec4 minimum = limits.GetLimitMin();
    const KVizVec4 maximum = limits.GetLimitMax();
    for (int axis = 0; axis < 3; ++axis)
        (kinematics.*write)(kAxes[axis], minActive[axis], maxActive[axis], minimum[axis], maximum[axis]);
}

}  // namespace

void PluginNode::ExportLimits() {
    const KinematicsConverter kinematics{Halvex::SceneItem(mHostRef)};
    KVizNodeLimitSet& limits = GetLimits();
    bool active = false;
    ExportBlock(kinematics, &KinematicsConverter::ExportPositionLimits, limits.GetTranslationLimits(), active);
    limits.SetTranslationLimitActive(active);
    ExportBlock(kinematics, &KinematicsConverter::ExportRotationLimits, limits.GetRotationLimits(), active);
    limits.SetRotationLimitActive(active);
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
    KVizNodeLimitSet& limits = GetLimits();
    // A block that is not active leaves the host's switches and bounds as they are.
    if (limits.GetTranslationLimitActive())
        ImportBlock(kinematics, &KinematicsConverter::ImportPositionLimits, limits.GetTranslationLimits());
    if (limits.GetRotationLimitActive())
        ImportBlock(kinematics, &KinematicsConverter::ImportRotationLimits, limits.GetRotationLimits());
    int order = 0;
    GetRotationOrder(1, order);
    kinematics.SetRotationOrder(static_cast<unsigned>(order));
}
