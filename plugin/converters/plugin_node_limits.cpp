// Limits, rotation order and pivots between a plug-in node and its host object.
#include <cstring>

#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_limits.h"
#include "scene/kviz_node_internal.h"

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

bool SameBits(const KVizVec4& a, const KVizVec4& b) { return std::memcmp(a.mData, b.mData, sizeof a.mData) == 0; }

// One limit block as the host has it: the three axes' switches and bounds, and whether any
// switch is on. The bounds are kept even when no switch is.
struct HostBlock {
    bool minActive[3] = {false, false, false};
    bool maxActive[3] = {false, false, false};
    double minimum[3] = {0.0, 0.0, 0.0};
    double maximum[3] = {0.0, 0.0, 0.0};
    bool active = false;
};

HostBlock ReadBlock(const KinematicsConverter& kinematics, ExportAxis read) {
    HostBlock block;
    for (int axis = 0; axis < 3; ++axis)
        (kinematics.*read)(kAxes[axis], block.minActive[axis], block.maxActive[axis], block.minimum[axis],
                           block.maximum[axis]);
    for (int axis = 0; axis < 3; ++axis) block.active = block.active || block.minActive[axis] || block.maxActive[axis];
    return block;
}

KgeTVector Vector(const double (&xyz)[3]) {
    KgeTVector out;
    for (int i = 0; i < 3; ++i) out[i] = xyz[i];
    return out;
}

KgeTVector Vector(const KVizVec4& xyz) {
    KgeTVector out;
    for (int i = 0; i < 3; ++i) out[i] = xyz[i];
    return out;
}

// The setters of one block's limit properties, in the holder's accessors.
struct BlockSetters {
    void (KVizNode_internal::*active)(const bool&);
    void (KVizNode_internal::*minimum)(const KgeTVector&);
    void (KVizNode_internal::*maximum)(const KgeTVector&);
    void (KVizNode_internal::*minActive[3])(const bool&);
    void (KVizNode_internal::*maxActive[3])(const bool&);
};

const BlockSetters kTranslationSetters = {
    &KVizNode_internal::SetTranslationActive,
    &KVizNode_internal::SetTranslationMin,
    &KVizNode_internal::SetTranslationMax,
    {&KVizNode_internal::SetTranslationMinX, &KVizNode_internal::SetTranslationMinY, &KVizNode_internal::SetTranslationMinZ},
    {&KVizNode_internal::SetTranslationMaxX, &KVizNode_internal::SetTranslationMaxY, &KVizNode_internal::SetTranslationMaxZ}};
const BlockSetters kRotationSetters = {
    &KVizNode_internal::SetRotationActive,
    &KVizNode_internal::SetRotationMin,
    &KVizNode_internal::SetRotationMax,
    {&KVizNode_internal::SetRotationMinX, &KVizNode_internal::SetRotationMinY, &KVizNode_internal::SetRotationMinZ},
    {&KVizNode_internal::SetRotationMaxX, &KVizNode_internal::SetRotationMaxY, &KVizNode_internal::SetRotationMaxZ}};
const BlockSetters kScalingSetters = {
    &KVizNode_internal::SetScalingActive,
    &KVizNode_internal::SetScalingMin,
    &KVizNode_internal::SetScalingMax,
    {&KVizNode_internal::SetScalingMinX, &KVizNode_internal::SetScalingMinY, &KVizNode_internal::SetScalingMinZ},
    {&KVizNode_internal::SetScalingMaxX, &KVizNode_internal::SetScalingMaxY, &KVizNode_internal::SetScalingMaxZ}};

void StoreBlock(KVizNode_internal& holder, const BlockSetters& set, const HostBlock& block) {
    (holder.*set.active)(block.active);
    for (int axis = 0; axis < 3; ++axis) {
        (holder.*set.minActive[axis])(block.minActive[axis]);
        (holder.*set.maxActive[axis])(block.maxActive[axis]);
    }
    (holder.*set.minimum)(Vector(block.minimum));
    (holder.*set.maximum)(Vector(block.maximum));
}

// The scaling block as a node's transform data starts: the host has no scaling limits.
void StoreInitialScaling(KVizNode_internal& holder) {
    static const KVizTransformData initial;
    const KVizLimitBlock& block = initial.mScalingLimits;
    (holder.*kScalingSetters.active)((block.mFlags & KVizLimitBlock::eACTIVE) != 0);
    const int minBits[3] = {KVizLimitBlock::eMIN_X, KVizLimitBlock::eMIN_Y, KVizLimitBlock::eMIN_Z};
    const int maxBits[3] = {KVizLimitBlock::eMAX_X, KVizLimitBlock::eMAX_Y, KVizLimitBlock::eMAX_Z};
    for (int axis = 0; axis < 3; ++axis) {
        (holder.*kScalingSetters.minActive[axis])((block.mFlags & minBits[axis]) != 0);
        (holder.*kScalingSetters.maxActive[axis])((block.mFlags & maxBits[axis]) != 0);
    }
    (holder.*kScalingSetters.minimum)(Vector(block.mMin));
    (holder.*kScalingSetters.maximum)(Vector(block.mMax));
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
    ExportLimits(KinematicsConverter{Halvex::SceneItem(mHostRef)});
}

void PluginNode::ExportLimits(const KinematicsConverter& kinematics) {
    KVizNode_internal* holder = GetPropertyHolder();
    if (holder && !holder->HasTransformState()) {
        // The node's transform data is still to be made, as it is on nearly every exported node:
        // the limits go into the limit properties, from which the data loads them when it is made
        // (a record per node that the writer only reads back). Scaling keeps the data's initial
        // block, as it does below.
        StoreBlock(*holder, kTranslationSetters, ReadBlock(kinematics, &KinematicsConverter::ExportPositionLimits));
        StoreBlock(*holder, kRotationSetters, ReadBlock(kinematics, &KinematicsConverter::ExportRotationLimits));
        StoreInitialScaling(*holder);
        holder->LoadLimitsFromProperties();
        SetRotationOrder(0, kinematics.GetRotationOrder());
        return;
    }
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
    ExportPivots(KinematicsConverter{Halvex::SceneItem(mHostRef)});
}

void PluginNode::ExportPivots(const KinematicsConverter& kinematics) {
    double pivots[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0};
    if (mHostRef.IsValid()) kinematics.GetPivots(pivots);
    const KVizVec4 translation(pivots[0], pivots[1], pivots[2], 1.0);
    const KVizVec4 rotation(pivots[3], pivots[4], pivots[5], 1.0);
    const KVizVec4 scaling(pivots[6], pivots[7], pivots[8], 1.0);
    SetGeometricTransform(*this, translation, rotation, scaling);
}

void SetGeometricTransform(KVizNode& node, const KVizVec4& translation, const KVizVec4& rotation,
                           const KVizVec4& scaling) {
    // Most nodes hold these already: such a set is left as it is, so that the node's transform
    // state, which holds the set, is not made for them.
    if (SameBits(node.GetGeometricTranslation(0), translation) && SameBits(node.GetGeometricRotation(0), rotation) &&
        SameBits(node.GetGeometricScaling(0), scaling))
        return;
    node.SetGeometricTranslation(0, translation);
    node.SetGeometricRotation(0, rotation);
    node.SetGeometricScaling(0, scaling);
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
