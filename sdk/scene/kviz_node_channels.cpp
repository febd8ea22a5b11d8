// The channels a node builds in each of its take nodes: "Transform" with "T", "R", "S" (each with
// "X", "Y", "Z" curves), "Visibility", a channel for every other animatable property, then what
// its default attribute adds. In the take named "Default" the curves are linked to the
// properties, so that the default take carries the property values.
#include <cstring>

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

bool IsOwnChannel(const char* name) {
    for (const TransformChannel& channel : kTransformChannels) {
        if (std::strcmp(name, channel.mProperty) == 0) return true;
    }
    return std::strcmp(name, "Visibility") == 0;
}

KFCurve* NewCurve(KFCurveNode* node, double value, const float* color) {
    KFCurve* curve = KFCurve::Create();
    if (!curve) return nullptr;
    node->SetCurve(curve);
    curve->SetDefaultValue(static_cast<float>(value));
    curve->SetColor(color);
    return curve;
}

}  // namespace

void KVizNode::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root || !mHolder) return;
    const bool isDefault = _stricmp(takeNode->GetName(), "Default") == 0;
    KFCurveNode* transform = KFCurveNode::Create("Transform", nullptr, 0, 0);
    for (const TransformChannel& spec : kTransformChannels) {
        KProperty* property = mHolder->GetCreated(spec.mCreated);
        // Room for any value the property may hand out (a matrix is the largest).
        double values[16] = {spec.mMissing, spec.mMissing, spec.mMissing};
        if (property) property->GetAsDoubles(values);
        KFCurveNode* channel =
            KFCurveNode::Create(spec.mName, KDataType::Find(spec.mProperty), spec.mLayerType, 0);
        for (int i = 0; i < 3; ++i) {
            KFCurveNode* component = KFCurveNode::Create(kComponents[i], nullptr, 0, 0);
            KFCurve* curve = NewCurve(component, values[i], kComponentColors[i]);
            if (isDefault && property) AddPropertyCurveLink(property, i, curve);
            channel->Add(component);
        }
        transform->Add(channel);
    }
    KProperty* visibility = mHolder->GetCreated(KVizNode_internal::eVisibility);
    const double shown = visibility ? visibility->GetAsDouble() : 1.0;
    KFCurveNode* visibilityNode =
        KFCurveNode::Create("Visibility", KDataType::Find("Visibility"), 1, 0);
    KFCurve* curve = NewCurve(visibilityNode, shown, kVisibilityColor);
    if (isDefault && visibility) AddPropertyCurveLink(visibility, 0, curve);
    root->Add(transform);
    root->Add(visibilityNode);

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
