// The channels a node builds in each of its take nodes: "Transform" with "T", "R", "S" (each with
// "X", "Y", "Z" curves), "Visibility", a channel for every other animatable property, then what
// its default attribute adds. In the take named "Default" the curves are linked to the
// properties, so that the default take carries the property values.
#include <array>
#include <cstring>
#include <memory>

#include "animation/kfcurve_node.h"
#include "core/plug/kdata_type.h"
#include "core/plug/kproperty.h"
#include "platform/crt_string.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_node_internal.h"

namespace {

struct TransformChannel {
    const char* mName;
    const char* mProperty;
    int mCreated;  // KVizNode_internal::ECreated
    int mLayerType;
    double mMissing;  // the default when the property does not exist
};

constexpr TransformChannel kTransformChannels[3] = {
    {"T", "Lcl Translation", KVizNode_internal::eLclTranslation, 1, 0.0},
    {"R", "Lcl Rotation", KVizNode_internal::eLclRotation, 2, 0.0},
    {"S", "Lcl Scaling", KVizNode_internal::eLclScaling, 3, 1.0},
};
const char* const kComponents[3] = {"X", "Y", "Z"};
constexpr float kComponentColors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr float kVisibilityColor[3] = {0.75f, 0, 0};
// Nine transform components and the visibility.
constexpr int kOwnCurveCount = 10;

bool IsOwnChannel(const char* name) {
    for (const TransformChannel& channel : kTransformChannels) {
        if (std::strcmp(name, channel.mProperty) == 0) return true;
    }
    return std::strcmp(name, "Visibility") == 0;
}

// Sets the curve's default value and colour as a curve made for the channel would get them.
void SetUpCurve(KFCurve* curve, double value, const float* color) {
    curve->SetDefaultValue(static_cast<float>(value));
    curve->SetColor(color);
}

// The values of the node's own channel properties (the visibility in the first), the defaults
// where a property does not exist.
using OwnValues = double[KVizNode_internal::eCreatedCount][3];

void DefaultOwnValues(OwnValues& values) {
    values[KVizNode_internal::eVisibility][0] = 1.0;
    for (const TransformChannel& spec : kTransformChannels) {
        for (double& value : values[spec.mCreated]) value = spec.mMissing;
    }
}

// The shape of the own channels: "Transform" with "T", "R" and "S" (each with "X", "Y" and "Z"
// curves), then "Visibility" with its curve; curves come in this order.
constexpr int kOwnEntryCount = 14;
using OwnTree = std::array<KFCurveNode::TreeEntry, kOwnEntryCount>;

OwnTree MakeOwnTree() {
    OwnTree tree{};
    int next = 0;
    tree[next++] = {"Transform", nullptr, 0, -1, false};
    for (const TransformChannel& spec : kTransformChannels) {
        const int group = next;
        tree[next++] = {spec.mName, KDataType::Find(spec.mProperty), spec.mLayerType, 0, false};
        for (const char* component : kComponents) {
            tree[next++] = {component, nullptr, 0, group, true};
        }
    }
    tree[next] = {"Visibility", KDataType::Find("Visibility"), 1, -1, true};
    return tree;
}

// The data types are registered at load and kept for the process, so the shape is made once.
const OwnTree& OwnShape() {
    static const OwnTree tree = MakeOwnTree();
    return tree;
}

// The same shape worked out for a take made with it at once: every copy of a pending take has it.
const KFCurveNode::TreeLayout& OwnLayout() {
    static const KFCurveNode::TreeLayout layout(OwnShape().data(), kOwnEntryCount);
    return layout;
}

// The own channels' curves, in the shape's order, given the values.
void SetUpOwnCurves(KFCurve* const curves[kOwnCurveCount], const OwnValues& own) {
    for (int i = 0; i < 9; ++i) {
        const double value = own[kTransformChannels[i / 3].mCreated][i % 3];
        SetUpCurve(curves[i], value, kComponentColors[i % 3]);
    }
    SetUpCurve(curves[9], own[KVizNode_internal::eVisibility][0], kVisibilityColor);
}

// The transform and visibility channels below the root, their curves holding the values;
// curves gets them in the order the properties link them.
void BuildOwnChannels(KFCurveNode* root, const OwnValues& own, KFCurve* curves[kOwnCurveCount]) {
    root->AddTree(OwnShape().data(), kOwnEntryCount, curves);
    SetUpOwnCurves(curves, own);
}

// The values of the own channels' properties; with created, the properties too, made when
// missing (linked curves need them; other takes only read their values).
void ReadOwnValues(KVizNode_internal* holder, KProperty** created, OwnValues& values) {
    DefaultOwnValues(values);
    if (!holder) return;
    for (int which = 0; which < KVizNode_internal::eCreatedCount; ++which) {
        if (created) created[which] = holder->MakeCreated(which);
        holder->ReadCreated(which, values[which]);
    }
}

}  // namespace

void KVizNode::CreateOwnChannels(KVizTakeNode* takeNode, bool link) {
    KProperty* created[KVizNode_internal::eCreatedCount] = {};
    OwnValues values;
    ReadOwnValues(mHolder.get(), link ? created : nullptr, values);
    KFCurve* curves[kOwnCurveCount] = {};
    BuildOwnChannels(takeNode->GetKFCurveNode(), values, curves);
    if (!link) return;
    for (int i = 0; i < kOwnCurveCount; ++i) {
        // Transform components first (T, R, S), each with its own property; visibility last.
        const int which = i < 9 ? kTransformChannels[i / 3].mCreated : KVizNode_internal::eVisibility;
        if (created[which]) AddPropertyCurveLink(created[which], i < 9 ? i % 3 : 0, curves[i]);
    }
}

void KVizNode::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root || !mHolder) return;
    CreateOwnChannels(takeNode, _stricmp(takeNode->GetName(), "Default") == 0);
    for (int i = 0; i < mHolder->GetPropertyCount(); ++i) {
        // One the holder has not made yet is not animatable.
        KProperty* property = mHolder->PeekPropertyAt(i);
        if (property && property->IsAnimatable() && !IsOwnChannel(property->GetName())) {
            CreatePropertyChannels(property, takeNode);
        }
    }
    if (KVizNodeAttribute* attribute = GetNodeAttribute())
        attribute->CreateTakeNodeCurves(takeNode);
}

// What the constructor's take would hold by now: the node's own channels (a new node has no other
// animatable property). Whatever would have changed the take since built it first, but for new
// values of these channels' own properties, read here, and attributes that add nothing.
void KVizNode::BuildPendingDefaultTake(KVizTakeNode* takeNode) {
    if (takeNode && mHolder) CreateOwnChannels(takeNode, true);
}

// A copy of the pending take holds what it would be built with, unlinked (only the default take
// carries the properties' values); the take's root and channels come in one block.
std::unique_ptr<KVizTakeNode> KVizNode::MakeCopyOfPendingTake(const char* name) {
    if (!mHolder) return nullptr;
    OwnValues values;
    ReadOwnValues(mHolder.get(), nullptr, values);
    KFCurve* curves[kOwnCurveCount] = {};
    auto take = std::make_unique<KVizTakeNode>(name, OwnLayout(), curves);
    SetUpOwnCurves(curves, values);
    return take;
}

// The four properties of the own channels are wrapped on first need while the take is pending
// (their channels read them when built); a built take has them wrapped, as a constructor that
// built it would have.
bool KVizNode::WrapsAnimatableWhenNeeded(const KProperty* older) const {
    if (!IsDefaultTakePending() || !mHolder) return false;
    for (int which = 0; which < KVizNode_internal::eCreatedCount; ++which) {
        if (older == mHolder->GetCreated(which)) return true;
    }
    return false;
}

void KVizNode::BeforePendingTakeBuilt() {
    for (int which = 0; which < KVizNode_internal::eCreatedCount; ++which) CreatedProperty(which);
}

bool KVizNode::NameFindsOwnChannel(const char* propertyName) {
    if (!propertyName) return false;
    // Looked for in a take of the same shape, made once.
    static const KVizTakeNode* const shape = [] {
        auto* take = new KVizTakeNode("Default");
        OwnValues none;
        DefaultOwnValues(none);
        KFCurve* curves[kOwnCurveCount] = {};
        BuildOwnChannels(take->GetKFCurveNode(), none, curves);
        return take;
    }();
    // The shape never changes: its names are gathered once, and most names a node's other
    // properties have (none of them its channels') are ruled out without a walk.
    static const KFCurveNode::NameFilter filter(*shape->GetKFCurveNode());
    const char* channel = propertyName;
    if (std::strcmp(channel, "Lcl Translation") == 0) channel = "T";
    if (std::strcmp(channel, "Lcl Rotation") == 0) channel = "R";
    if (std::strcmp(channel, "Lcl Scaling") == 0) channel = "S";
    return filter.MayFind(channel) && shape->GetKFCurveNode()->Find(channel) != nullptr;
}

bool KVizNode::PendingTakeIgnores(KVizProperty* property) const {
    // The node's own four are read when the take is built.
    for (int which = 0; which < KVizNode_internal::eCreatedCount; ++which) {
        if (mHolder && property->IsKProperty(mHolder->GetCreated(which))) return true;
    }
    // Another property reaches the take through a channel it finds by its name: one that finds
    // none of the own channels changes nothing.
    const KString name = property->GetName();
    return !NameFindsOwnChannel(name.Buffer());
}
