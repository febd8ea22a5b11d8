// Host custom parameter sets as user properties of the VIZ nodes: each integer, real or boolean
// parameter becomes a user-defined, animatable property with its value, its suggested range and,
// when animation is exported, its function curve.
#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_property.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/object_converter.h"
#include "plugin/converters/pass_support.h"
#include "plugin/converters/node_walk.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/export/export_converter.h"
#include "plugin/shell/option_sets.h"

namespace {


// kSkipped marks a host value type that gets no VIZ property; ExportParameter leaves before it
// makes anything for it.
enum class ParameterKind { kSkipped, kInteger, kReal, kBoolean };

// Sorts the host's value type numbers into the three kinds that can be exported. A type missing
// from the cases falls to kSkipped, so a new type has to be added here before its parameters
// appear in the file.
ParameterKind KindOf(int valueType) {
    switch (valueType) {
        case 2: case 3: case 16: case 17: case 18: case 19:
            return ParameterKind::kInteger;
        case 4: case 5:
            return ParameterKind::kReal;
        case 11:
            return ParameterKind::kBoolean;
        default:
            return ParameterKind::kSkipped;
    }
}

// Expects a kind other than kSkipped: whatever is neither integer nor real ends up as DTBool, so
// the caller has to filter first.
KVizPropertyDataType DataTypeOf(ParameterKind kind) {
    return kind == ParameterKind::kInteger ? DTInteger : kind == ParameterKind::kReal ? DTNumber : DTBool;
}

// Booleans are true at -1 in VIZ curves: key values and tangent values are negated, times kept.
const ValueScaleTransform kNegatingTransform(-1.0);

// Branches on the type the property really has, not on the parameter's kind. Numbers also take the
// host's suggested range as limits; booleans get a value only.
void SetValueAndLimits(KVizProperty& property, const Halvex::Parameter& parameter) {
    const Halvex::CValue value = parameter.GetValue(Halvex::kCurrentTime);
    switch (property.GetPropertyType()) {
        case KVizProperty::eBool:
            property.SetBool(static_cast<bool>(value));
            break;
        case KVizProperty::eReal:
            property.SetDouble(static_cast<double>(value));
            property.SetMinLimit(static_cast<double>(parameter.GetSuggestedMin()));
            property.SetMaxLimit(static_cast<double>(parameter.GetSuggestedMax()));
            break;
        case KVizProperty::eInteger:
            property.SetInt(static_cast<int>(value));
            property.SetMinLimit(static_cast<int>(parameter.GetSuggestedMin()));
            property.SetMaxLimit(static_cast<int>(parameter.GetSuggestedMax()));
            break;
        default:
            break;
    }
}

// The parameter's function curve as the curve of the property's channel in the current take.
void ExportParameterAnimation(PluginNode& node, KVizProperty& property, const Halvex::Parameter& parameter) {
    ObjectConverter* converter = node.GetConverter();
    const Halvex::FCurve source(parameter.GetSource());
    // Without a curve holding at least one key the property keeps the plain value set by
    // SetValueAndLimits.
    if (!converter || !source.IsValid() || source.GetNumKeys() < 1) return;
    KVizTakeNode* take = converter->GetTakeNode();
    // The channel has to exist in the current take before Find can return it, so it is asked for
    // by take name first.
    if (take) node.AddPropertyChannelsToTakes(&property, take->GetName());
    KFCurveNode* channels = take ? take->GetKFCurveNode() : nullptr;
    KFCurveNode* channel = channels ? channels->Find(property.GetName().Buffer()) : nullptr;
    if (!channel) return;
    // Created only once the channel is known, so the early returns above leave no unattached curve
    // behind.
    KFCurve* curve = KFCurve::Create();
    // A boolean key of 1 is multiplied by -1 and lands in the curve as -1; integer and real keys
    // pass through without a transform.
    const bool negate = property.GetPropertyType() == KVizProperty::eBool;
    converter->ExportFCurve(parameter, curve, source.GetNumKeys(), negate ? &kNegatingTransform : nullptr);
    channel->SetCurve(curve, true);
}

void ExportParameter(PluginNode& node, const Halvex::Parameter& parameter, bool withAnimation) {
    const ParameterKind kind = KindOf(static_cast<int>(parameter.GetValueType()));
    if (kind == ParameterKind::kSkipped) return;
    // The full name becomes the property's name, the same one ExportParameterAnimation later uses
    // to find the channel; the short name is passed along separately.
    KVizProperty property = KVizProperty::Create(&node, VizText(parameter.GetFullName()).Buffer(), DataTypeOf(kind),
                                                 VizText(parameter.GetName()).Buffer(), false);
    if (!property.IsValid()) return;
    property.ModifyFlag(KVizProperty::eUser, true);
    property.ModifyFlag(KVizProperty::eAnimatable, true);
    // Has to come before the channels are added, because they take the property's value as their
    // default.
    SetValueAndLimits(property, parameter);
    // Animatable in every take, with the value as the channel's default.
    node.AddPropertyChannelsToTakes(&property);
    // Comes last, since the curve is attached to a channel of a property that is already
    // animatable.
    if (withAnimation) ExportParameterAnimation(node, property, parameter);
}

}  // namespace

void ExportConverter::ExportCustomParameterSets(KVizNode* root) {
    WalkNodeTreeChildrenFirst(root, [this](KVizNode* node) { ExportCustomParameterSetsOf(node); });
}

// Handles one node without its children. A node not bound to a host object has no parameter sets
// to read and is passed over.
void ExportConverter::ExportCustomParameterSetsOf(KVizNode* node) {
    PluginNode* bound = HostBoundNode(node);
    if (!bound) return;
    Halvex::CRefArray sets;
    CollectPropertiesOfType(Halvex::SceneItem(bound->GetHostRef()), Halvex::hxCustomPropertyType, sets);
    for (const Halvex::CRef& set : sets.Items()) {
        // Proxy sets are left out as a whole, so none of their parameters becomes a user property.
        if (IsProxyParameterSet(set)) continue;
        for (const Halvex::CRef& parameter : Halvex::ProjectItem(set).GetParameters().Items())
            ExportParameter(*bound, Halvex::Parameter(parameter),
                            static_cast<bool>(Manager().GetOptionSets()->GetValue(ExportOption::kExportAnimation)));
    }
}
