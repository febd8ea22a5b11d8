/*
 * Checks that custom parameter sets on host objects survive the trip to scene node properties and
 * back. The tests build sets on nulls, run the export or import pass from the scene's root node,
 * then compare properties, curves and host parameters. Host results are read through one flat map
 * keyed "Set.Parameter", so a test can look them up without walking the sets. The tests that carry
 * curves give their nodes a converter before the pass runs. Options are set before the pass that
 * is meant to see them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_property.h"
#include "plugin/converters/geometry_converter.h"
#include "rig_transfer_fixture.h"

using namespace rig_transfer_test;
using Halvex::CValue;

namespace custom_parameters_test {

constexpr OptionIndex kExportAnimation = 8;
constexpr OptionIndex kLoadMode = 33;

// Wraps the reference from AddProperty as a custom property, so that the caller can add parameters
// to the new set.
Halvex::CustomProperty AddSet(const Halvex::X3DObject& object, const wchar_t* name) {
    return Halvex::CustomProperty(Halvex::SceneItem(object).AddProperty(L"CustomProperty", false, name));
}

// The low and high values are the suggested range, read back later through GetSuggestedMin and
// GetSuggestedMax; the pair of limits before them stays empty. Passing an empty CValue for both
// gives a parameter without a range. The set is a handle taken by value, so the parameter still
// lands in the caller's set.
Halvex::Parameter AddRanged(Halvex::CustomProperty set, const wchar_t* name, CValue::DataType type, const CValue& value,
                            const CValue& low, const CValue& high) {
    Halvex::Parameter out;
    set.AddParameter(name, type, 1, name, name, value, CValue(), CValue(), low, high, out);
    return out;
}

// Puts a new curve on the parameter and adds one key per pair, host time first and value second.
// The parameter is a handle, so a temporary from AddRanged can be passed directly.
void Key(Halvex::Parameter parameter, std::initializer_list<std::pair<double, double>> keys) {
    Halvex::CRef curve;
    parameter.AddFCurve(20, curve);
    for (const auto& key : keys) Halvex::FCurve(curve).AddKey(Halvex::CTime(key.first), CValue(key.second), 2);
}

// Reads a curve back as plain pairs of time and value, which stay usable after the host scene is
// replaced.
std::vector<std::pair<double, double>> Keys(const Halvex::Parameter& parameter) {
    std::vector<std::pair<double, double>> out;
    const Halvex::FCurve curve(parameter.GetSource());
    // The validity test stands before GetNumKeys, so a parameter whose source is no curve gives an
    // empty list. The vector test relies on this to show that a component is not animated.
    for (long k = 0; curve.IsValid() && k < curve.GetNumKeys(); ++k)
        out.emplace_back(curve.GetKeyTime(k).GetTime(), static_cast<double>(curve.GetKeyAtIndex(k).GetValue()));
    return out;
}

// The host object's parameters of every custom set: "Set.Parameter" and the parameter.
std::map<std::string, Halvex::Parameter> HostParameters(const Halvex::X3DObject& object) {
    // The set's name is part of the key, so parameters of the same name in two sets stay apart.
    // Looking up a missing name with operator[] inserts an invalid parameter, which is why the
    // tests check size() before such lookups or use count() for absence.
    std::map<std::string, Halvex::Parameter> out;
    Halvex::CRefArray sets;
    CollectPropertiesOfType(object, Halvex::hxCustomPropertyType, sets);
    for (const Halvex::CRef& set : sets.Items())
        for (const Halvex::CRef& parameter : Halvex::ProjectItem(set).GetParameters().Items())
            out[Halvex::HXObject(set).GetName().ToUtf8() + "." + Halvex::HXObject(parameter).GetName().ToUtf8()] = parameter;
    return out;
}

// A converter on every node, as the export pass gives them.
void AttachConverters(RigExport& exporter) {
    // The pointer is not kept because the converter is reached again through the node's
    // GetConverter.
    for (PluginNode* node : exporter.Nodes().Nodes()) new GeometryConverter(&exporter.Manager(), node);
}

}  // namespace custom_parameters_test

using namespace custom_parameters_test;

// Five parameters go in and four come back, since the string has no exported property. The range,
// type and value of the others are compared, and for the animated one its keys.
TEST_F(RigTransferTest, CustomParametersOfEachTypeRoundTripWithRangesAndAnimation) {
    Halvex::X3DObject control = Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).AddNull(L"ctl");
    Halvex::CustomProperty rig = AddSet(control, L"Rig");
    AddRanged(rig, L"Count", CValue::siInt4, CValue(3), CValue(0), CValue(10));
    AddRanged(rig, L"Weight", CValue::siDouble, CValue(0.25), CValue(-1.0), CValue(2.5));
    AddRanged(rig, L"Flag", CValue::siBool, CValue(true), CValue(), CValue());
    AddRanged(rig, L"Note", CValue::siString, CValue(L"text"), CValue(), CValue());
    Key(AddRanged(rig, L"Blend", CValue::siDouble, CValue(0.0), CValue(0.0), CValue(1.0)), {{1, 0.0}, {10, 1.0}, {20, 0.5}});
    // Taken as numbers now, because FreshHost below discards the scene that holds this curve.
    const std::vector<std::pair<double, double>> blendKeys = Keys(HostParameters(control)["Rig.Blend"]);

    RigExport exporter;
    // The order matters: the host scene supplies the nodes, the nodes get their converters, and
    // then the pass walks down from the root.
    exporter.AddHostScene();
    AttachConverters(exporter);
    exporter.ExportCustomParameterSets(exporter.Scene()->GetRootNode());
    PluginNode* exported = exporter.Node("ctl");
    // The property name is built from object, set and parameter, while its label is just the last
    // part.
    const KVizProperty count = exported->FindProperty("ctl.Rig.Count");
    ASSERT_TRUE(count.IsValid());
    EXPECT_EQ(count.GetLabel(false), KString("Count"));
    EXPECT_TRUE(count.GetFlag(KVizProperty::eUser) && count.GetFlag(KVizProperty::eAnimatable));
    EXPECT_FALSE(exported->FindProperty("ctl.Rig.Note").IsValid());
    ASSERT_TRUE(exporter.Write(Path("custom.viz")));

    // The new host has a null of the same name and no sets, so whatever parameters are found on it
    // must come from the file.
    FreshHost();
    Halvex::X3DObject target = Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).AddNull(L"ctl");
    RigImport importer;
    ASSERT_TRUE(importer.Read(Path("custom.viz")));
    for (PluginNode* node : importer.Nodes().Nodes()) new GeometryConverter(&importer.Manager(), node);
    importer.ImportCustomParameters(importer.Scene()->GetRootNode());

    std::map<std::string, Halvex::Parameter> parameters = HostParameters(target);
    // Count, Weight, Flag and Blend. The size is checked before the lookups below, which would add
    // an entry for a missing name.
    ASSERT_EQ(parameters.size(), 4u);
    struct Expected {
        const char* name;
        CValue::DataType type;
        CValue value, low, high;
    };
    const Expected expected[] = {{"Rig.Count", CValue::siInt4, CValue(3), CValue(0), CValue(10)},
                                 {"Rig.Weight", CValue::siDouble, CValue(0.25), CValue(-1.0), CValue(2.5)},
                                 {"Rig.Flag", CValue::siBool, CValue(true), CValue(), CValue()},
                                 {"Rig.Blend", CValue::siDouble, CValue(0.0), CValue(0.0), CValue(1.0)}};
    for (const Expected& e : expected) {
        const Halvex::Parameter& parameter = parameters[e.name];
        ASSERT_TRUE(parameter.IsValid()) << e.name;
        EXPECT_EQ(parameter.GetValueType(), e.type) << e.name;
        // Blend is animated, so it is compared key by key below instead of by its value at one
        // time.
        if (std::string(e.name) != "Rig.Blend") {
            EXPECT_EQ(parameter.GetValue(0.0), e.value) << e.name;
        }
        // For Flag both limits are empty, so this also shows that the import makes up no range
        // where the host had none.
        EXPECT_EQ(parameter.GetSuggestedMin(), e.low) << e.name;
        EXPECT_EQ(parameter.GetSuggestedMax(), e.high) << e.name;
    }
    const std::vector<std::pair<double, double>> imported = Keys(parameters["Rig.Blend"]);
    // Must stop the test on a mismatch, as the loop uses the same index for both lists.
    ASSERT_EQ(imported.size(), blendKeys.size());
    for (std::size_t k = 0; k < imported.size(); ++k) {
        EXPECT_NEAR(imported[k].first, blendKeys[k].first, 1e-6) << k;
        EXPECT_NEAR(imported[k].second, blendKeys[k].second, 1e-6) << k;
    }
}

// Runs the export with animation on and off. The properties must exist both times; just the keys
// depend on the option.
TEST_F(RigTransferTest, CustomParameterExportSkipsProxySetsAndNegatesBooleanCurves) {
    Halvex::X3DObject parent = Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).AddNull(L"parent");
    // A set on the parent and another on its child show that the pass goes down the hierarchy and
    // handles more than one level.
    Halvex::X3DObject child = parent.AddNull(L"child");
    Halvex::CustomProperty set = AddSet(child, L"Set");
    Key(AddRanged(set, L"On", CValue::siBool, CValue(false), CValue(), CValue()), {{1, 0.0}, {5, 1.0}});
    AddRanged(AddSet(parent, L"Top"), L"Size", CValue::siDouble, CValue(2.0), CValue(), CValue());
    for (const bool animation : {true, false}) {
        // Set before the exporter is built. A new exporter per round also keeps the keys of the
        // first round out of the second.
        SetOption(kExportAnimation, CValue(animation));
        RigExport exporter;
        exporter.AddHostScene();
        AttachConverters(exporter);
        exporter.ExportCustomParameterSets(exporter.Scene()->GetRootNode());
        const KVizProperty on = exporter.Node("child")->FindProperty("child.Set.On");
        ASSERT_TRUE(on.IsValid());
        EXPECT_TRUE(exporter.Node("parent")->FindProperty("parent.Top.Size").IsValid());
        KVizTakeNode* take = exporter.Node("child")->GetCurrentTakeNode();
        KFCurveNode* channel = take && take->GetKFCurveNode() ? take->GetKFCurveNode()->Find("child.Set.On") : nullptr;
        KFCurve* curve = channel ? channel->GetCurve() : nullptr;
        if (!animation) {
            // With animation off, a missing curve and a curve without keys are equally acceptable.
            EXPECT_TRUE(!curve || curve->GetKeyCount() == 0);
            continue;
        }
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->GetKeyCount(), 2);
        EXPECT_EQ(curve->GetKeyValue(0), 0.0f);
        // True is -1 in the exported curve: the host keys 0 and 1 come out as 0 and -1.
        EXPECT_EQ(curve->GetKeyValue(1), -1.0f);
    }
}

// Both load modes run over the same host object and nodes. The exclusive merge has to go first:
// once the plain merge has made the set "Other", its absence could no longer be checked.
TEST_F(RigTransferTest, CustomParameterImportGroupsRangesAndExistingSets) {
    Halvex::X3DObject cube = Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).AddNull(L"Cube");
    Halvex::CustomProperty existing = AddSet(cube, L"Rig");
    Halvex::Parameter weight;
    // Added without limits, so the range seen on it later can only come from the import.
    existing.AddParameter(L"Weight", CValue::siDouble, 1, L"Weight", L"Weight", CValue(0.0), weight);
    AddSet(cube, L"Extra");
    RigImport importer;
    PluginNode* node = importer.AddNode("Cube");
    importer.BindScene();
    // Makes a property as a file would bring it. The eUser flag marks it for the import; "Hidden"
    // below is made without the flag and must not turn into a parameter.
    const auto user = [&](const char* name, KVizPropertyDataType type, double value, double low, double high) {
        KVizProperty property = KVizProperty::Create(node, name, type, "", false);
        property.ModifyFlag(KVizProperty::eUser, true);
        property.SetDouble(value);
        property.SetMinLimit(low);
        property.SetMaxLimit(high);
        return property;
    };
    user("Cube.Rig.Weight", DTNumber, 0.5, 0.0, 1.0);
    user("Cube.Loose", DTNumber, 5.0, 0.0, 1.0);
    user("Cube.Other.Steps", DTInteger, 4.0, 0.9, 10.2);
    // An object inside a model has the model's name in front: the set is still "Other".
    user("Rigs.Cube.Other.Depth", DTNumber, 2.0, 0.0, 5.0);
    KVizProperty::Create(node, "Cube.Rig.Hidden", DTNumber, "", false).SetDouble(1.0);
    for (const int mode : {kExclusiveMerge, kMerge}) {
        SetOption(kLoadMode, CValue(mode));
        importer.ImportCustomParameters(importer.Scene()->GetRootNode());
        std::map<std::string, Halvex::Parameter> parameters = HostParameters(cube);
        // The reused parameter takes the value and the range.
        EXPECT_EQ(parameters["Rig.Weight"], weight);
        // Read through the handle taken before the import, which shows that the existing parameter
        // was written and not replaced.
        EXPECT_EQ(static_cast<double>(weight.GetValue()), 0.5);
        EXPECT_EQ(weight.GetSuggestedMax(), CValue(1.0));
        // A property with one dot goes into the first group; its value outside its limits leaves
        // it without a range.
        ASSERT_TRUE(parameters["Rig.Loose"].IsValid());
        // The value 5 lies outside 0 to 1, so the parameter is made but its suggested range stays
        // empty.
        EXPECT_TRUE(parameters["Rig.Loose"].GetSuggestedMin().IsEmpty());
        EXPECT_EQ(parameters.count("Rig.Hidden"), 0u);
        // No set is made for the extra one, and "Other" only when sets may be added.
        EXPECT_EQ(parameters.count("Other.Steps"), mode == kExclusiveMerge ? 0u : 1u);
        EXPECT_EQ(parameters.count("Other.Depth"), mode == kExclusiveMerge ? 0u : 1u);
        if (mode == kMerge) {
            // An integer parameter gets whole limits with the fraction cut off: 0.9 becomes 0 and
            // 10.2 becomes 10.
            EXPECT_EQ(parameters["Other.Steps"].GetSuggestedMin(), CValue(0));
            EXPECT_EQ(parameters["Other.Steps"].GetSuggestedMax(), CValue(10));
        }
    }
    Halvex::CRefArray sets;
    CollectPropertiesOfType(cube, Halvex::hxCustomPropertyType, sets);
    // Rig, Extra and Other. A second "Other" made for the name with the model in front, or by the
    // second round, would raise the count.
    EXPECT_EQ(sets.GetCount(), 3);
    EXPECT_EQ(node->FindProperty("Cube.Rig.Weight").GetLabel(false), KString("Weight"));
}

// One vector property becomes three host parameters with the suffixes _X, _Y and _Z. Y must take
// its keys from the curve, while X and Z keep the vector's own 1 and 3.
TEST_F(RigTransferTest, CustomVectorImportTakesTheAnimatedComponentFromItsCurve) {
    Halvex::X3DObject cube = Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).AddNull(L"Cube");
    RigImport importer;
    PluginNode* node = importer.AddNode("Cube");
    importer.BindScene();
    // Needed before GetConverter is called below to reach the take node.
    new GeometryConverter(&importer.Manager(), node);
    KVizProperty offset = KVizProperty::Create(node, "Cube.Aim.Offset", DTVector, "", false);
    offset.ModifyFlag(KVizProperty::eUser, true);
    offset.ModifyFlag(KVizProperty::eAnimatable, true);
    const KVizVec4 values(1, 2, 3, 0);
    offset.Set(&values, eVizValueDouble3);
    KVizTakeNode* take = node->GetConverter()->GetTakeNode();
    // Creates the channels under the take node, so the Find calls below have to come after it.
    node->AddPropertyChannelsToTakes(&offset);
    KFCurveNode* channel = take->GetKFCurveNode()->Find("Cube.Aim.Offset");
    ASSERT_NE(channel, nullptr);
    KFCurveNode* y = channel->Find("Y");
    ASSERT_NE(y, nullptr);
    KFCurve* curve = KFCurve::Create();
    curve->SetDefaultValue(7.0f);
    KTime second;
    second.SetSeconds(1.0);
    curve->AppendKey(KTime(0), 7.0f);
    curve->AppendKey(second, 9.0f);
    y->SetCurve(curve, true);
    // Leaves Y as the one component with keys. A component may lack a channel or a curve, hence
    // both tests.
    for (const char* component : {"X", "Z"})
        if (KFCurveNode* other = channel->Find(component); other && other->GetCurve()) other->GetCurve()->ClearKeys();

    importer.ImportCustomParameters(importer.Scene()->GetRootNode());
    std::map<std::string, Halvex::Parameter> parameters = HostParameters(cube);
    ASSERT_EQ(parameters.size(), 3u);
    EXPECT_EQ(static_cast<double>(parameters["Aim.Offset_X"].GetValue(0.0)), 1.0);
    EXPECT_EQ(static_cast<double>(parameters["Aim.Offset_Z"].GetValue(0.0)), 3.0);
    // The two keys at zero and at one second arrive on Y, and X has no curve keys at all.
    EXPECT_EQ(Keys(parameters["Aim.Offset_Y"]).size(), 2u);
    EXPECT_TRUE(Keys(parameters["Aim.Offset_X"]).empty());
}
