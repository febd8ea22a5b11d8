#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "core/object/kviz_user_notification.h"
#include "curve_file_fixture.h"
#include "platform/halvex/halvex_clip.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/kinematics_converter.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_shape.h"

using namespace Halvex;

namespace geometry_animation_test {

constexpr int kExportShapes = 15;
constexpr int kImportAnimation = 36;
constexpr int kKeepHalvexEffectors = 60;

const wchar_t* const kChannels[9] = {L"posx", L"posy", L"posz", L"rotx", L"roty", L"rotz", L"sclx", L"scly", L"sclz"};

// Linear keys (frame, value) on the parameter.
void Key(Parameter parameter, const std::vector<std::pair<double, double>>& keys, int interpolation = 2) {
    CRef ref;
    parameter.AddFCurve(20, ref);
    FCurve curve(ref);
    curve.PutInterpolation(interpolation);
    for (const auto& [frame, value] : keys) curve.AddKey(CTime(frame), CValue(value), interpolation);
}

MATH::CMatrix4 GlobalAt(const X3DObject& object, double frame) { return object.GetKinematics().GetGlobal().GetTransform(frame).GetMatrix4(); }

// A triangle with shapes of these names (each lifting one corner), the node's attribute.
KVizMesh* MeshWithShapes(KVizSdkManager& manager, PluginNode* node, const std::vector<const char*>& names) {
    KVizMesh* mesh = manager.CreateKVizMesh("");
    mesh->InitControlPoints(3);
    mesh->GetControlPoints()[1] = KVizVec4(1, 0, 0, 1);
    mesh->GetControlPoints()[2] = KVizVec4(0, 1, 0, 1);
    mesh->BeginPolygon();
    for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
    node->SetNodeAttribute(mesh);
    int corner = 0;
    for (const char* name : names) {
        KVizShape* shape = manager.CreateKVizShape();
        shape->InitControlPoints(3);
        for (int i = 0; i < 3; ++i) shape->GetControlPoints()[i] = mesh->GetControlPoints()[i];
        shape->GetControlPoints()[corner++ % 3][2] = 1.0;
        mesh->AddShape(shape, name);
    }
    return mesh;
}

}  // namespace geometry_animation_test

using namespace geometry_animation_test;

class GeometryAnimationTest : public CurveFileTest {
protected:
    void SetUp() override {
        CurveFileTest::SetUp();
        notification_.Init();
        notification_.DefineMessage(kMessageMissingShapeActions, KString("Missing Shape ActionClips."),
                                    KString("Animation will not be mergedback on this object."), 2);
        notification_.DefineMessage(kMessageBoneTranslationKeys, KString("Animation Warning."),
                                    KString("Translation keys have been found (and ignored) on IK bones."), 2);
    }

    GeometryConverter* Converter(PluginNode* node) {
        node->mUserNotification = &notification_;
        return new GeometryConverter(manager_.get(), node);
    }

    std::vector<std::string> Details(int id) const {
        std::vector<std::string> out;
        if (const KVizUserNotificationEntry* entry = notification_.FindEntry(id))
            for (int i = 0; i < entry->GetDetailCount(); ++i) out.emplace_back(entry->GetDetail(i)->Buffer());
        return out;
    }

    KVizUserNotification notification_{KString(""), KString("")};
};

// Keys on "posx" only: translation X gets them, the eight other channels the current values as
// defaults; an object driven by expressions alone gets neither keys nor defaults.
TEST_F(GeometryAnimationTest, ExportWritesKeyedChannelsAndDefaultsTheOthers) {
    X3DObject object = root_.AddNull(L"n");
    object.PutParameterValue(L"roty", CValue(30.0));
    object.PutParameterValue(L"sclz", CValue(2.0));
    Key(object.GetParameter(L"posx"), {{0, 1}, {10, 3}, {20, 3}});
    PluginNode* node = SceneNode("n", object);
    Converter(node)->ExportAnimation();
    KVizTakeNode* take = node->GetCurrentTakeNode();
    ASSERT_NE(take, node->GetDefaultTakeNode());
    EXPECT_STREQ(take->GetName(), "Take 001");
    KFCurve* x = take->GetTranslationXCurve();
    ASSERT_GE(x->GetKeyCount(), 2);
    EXPECT_EQ(x->Evaluate(KTIME_ZERO), 1.0f);
    KTime frame10;
    frame10.SetSeconds(10.0 / 30.0);
    EXPECT_NEAR(x->Evaluate(frame10), 3.0f, 1e-5);
    EXPECT_EQ(take->GetRotationYCurve()->GetKeyCount(), 0);
    EXPECT_EQ(take->GetRotationYCurve()->GetDefaultValue(), 30.0f);
    EXPECT_EQ(take->GetScalingZCurve()->GetDefaultValue(), 2.0f);
    EXPECT_EQ(take->GetScalingXCurve()->GetDefaultValue(), 1.0f);

    X3DObject driven = root_.AddNull(L"e");
    driven.GetParameter(L"posy").Connect(Expression(Host::MakeExpression(L"n.posx")));
    PluginNode* drivenNode = SceneNode("e", driven);
    Converter(drivenNode)->ExportAnimation();
    EXPECT_EQ(drivenNode->GetCurrentTakeNode(), drivenNode->GetDefaultTakeNode());
}

// The nine channels travel through a file onto another object: in every rotation order the two
// objects stand the same at every frame and between frames.
TEST_F(GeometryAnimationTest, NineChannelsTravelInEveryRotationOrder) {
    SetOption(kImportAnimation, true);
    for (int order = 0; order < 6; ++order) {
        SCOPED_TRACE("rotation order " + std::to_string(order));
        X3DObject source = root_.AddNull(L"src" + std::to_wstring(order));
        X3DObject target = root_.AddNull(L"dst" + std::to_wstring(order));
        source.PutParameterValue(L"rotorder", CValue(order));
        for (int c = 0; c < 9; ++c) {
            const double base = c >= 6 ? 1.0 : 0.0;
            Key(source.GetParameter(kChannels[c]), {{0, base + 0.1 * c}, {12, base + 2.0 + c}, {30, base - 0.5 * c}});
        }
        const std::string name = "src" + std::to_string(order);
        PluginNode* node = SceneNode(name.c_str(), source);
        node->SetRotationOrder(0, KinematicsConverter(source).GetRotationOrder());
        Converter(node)->ExportAnimation();

        KVizScene* read = ThroughFile(("order" + std::to_string(order) + ".viz").c_str());
        PluginNode* readNode = ReadNode(read, name.c_str());
        ASSERT_NE(readNode, nullptr);
        readNode->SetHostRef(target, false);
        int readOrder = -1;
        readNode->GetRotationOrder(0, readOrder);
        EXPECT_EQ(readOrder, order);
        KinematicsConverter(target).SetRotationOrder(static_cast<unsigned>(readOrder));
        Converter(readNode)->ImportAnimation();
        for (int c = 0; c < 9; ++c) EXPECT_TRUE(target.GetParameter(kChannels[c]).IsAnimated()) << c;
        for (double frame = -2; frame <= 32; frame += 0.5) {
            const MATH::CMatrix4 a = GlobalAt(source, frame), b = GlobalAt(target, frame);
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) ASSERT_NEAR(b.GetValue(i, j), a.GetValue(i, j), 1e-4) << frame << " " << i << j;
        }
    }
}

// Shape weights leave as percent and come back as fractions. Actions A, B, C (host order) with no
// namesake shapes export onto shapes 0, 1 and 2 as C, B and A; actions named like the shapes go
// to their namesakes.
TEST_F(GeometryAnimationTest, ShapeWeightsTravelAsPercentAndPairByName) {
    SetOption(kExportShapes, true);
    SetOption(kImportAnimation, true);
    X3DObject face = root_.AddNull(L"face");
    const wchar_t* actionNames[3] = {L"A", L"B", L"C"};
    for (int a = 0; a < 3; ++a) {
        Clip action = Host::AddShapeAction(face, actionNames[a]);
        Key(action.GetParameter(L"weight"), {{0, 0.1 * (a + 1)}, {10, 0.5}, {20, 0.25 * a}});
    }
    PluginNode* node = SceneNode("face", face);
    KVizMesh* mesh = MeshWithShapes(*manager_, node, {"s0", "s1", "s2"});
    Converter(node)->ExportAnimation();
    KVizTakeNode* take = node->GetCurrentTakeNode();
    ASSERT_NE(take, node->GetDefaultTakeNode());
    for (int i = 0; i < 3; ++i) {
        KFCurve* curve = mesh->GetShapeChannel(take, i);
        ASSERT_NE(curve, nullptr);
        ASSERT_GT(curve->GetKeyCount(), 0) << i;
        EXPECT_NEAR(curve->Evaluate(KTIME_ZERO), 10.0 * (3 - i), 1e-4) << i;  // C, B, A
        KTime frame10;
        frame10.SetSeconds(10.0 / 30.0);
        EXPECT_NEAR(curve->Evaluate(frame10), 50.0, 1e-4) << i;
    }
    EXPECT_TRUE(Details(kMessageMissingShapeActions).empty());

    // Back onto a host object whose actions are named like the shapes, in another order.
    KVizScene* read = ThroughFile("shapes.viz");
    PluginNode* readNode = ReadNode(read, "face");
    ASSERT_NE(readNode, nullptr);
    X3DObject copy = root_.AddNull(L"copy");
    Clip s2 = Host::AddShapeAction(copy, L"s2");
    Clip s0 = Host::AddShapeAction(copy, L"s0");
    Clip s1 = Host::AddShapeAction(copy, L"s1");
    readNode->SetHostRef(copy, false);
    Converter(readNode)->ImportAnimation();
    const Clip byShape[3] = {s0, s1, s2};
    for (int i = 0; i < 3; ++i) {
        const FCurve weight(byShape[i].GetParameter(L"weight").GetSource());
        ASSERT_TRUE(weight.IsValid()) << i;
        EXPECT_NEAR(weight.Eval(0.0), 0.1 * (3 - i), 1e-6) << i;
        EXPECT_NEAR(weight.Eval(10.0), 0.5, 1e-6) << i;
        EXPECT_NEAR(weight.Eval(20.0), 0.25 * (2 - i), 1e-6) << i;
        EXPECT_NEAR(static_cast<double>(byShape[i].GetParameter(L"weight").GetValue(0.0)), 0.1 * (3 - i), 1e-6) << i;
    }
}

// A shape channel keyed at 80 imports a weight key of 0.8 and a current weight of 0.8; with fewer
// actions than shapes no weight is imported (message 18) and compound clips stop normalising all
// the same; more actions than shapes are reported too.
TEST_F(GeometryAnimationTest, ShapeImportWarnsAboutMissingActions) {
    SetOption(kImportAnimation, true);
    X3DObject face = root_.AddNull(L"face");
    Clip only = Host::AddShapeAction(face, L"only");
    Clip compound = Host::AddShapeCompoundClip(face, L"mix");
    PluginNode* node = SceneNode("face", face);
    KVizMesh* mesh = MeshWithShapes(*manager_, node, {"a", "b"});
    ObjectConverter* converter = Converter(node);
    KVizTakeNode* take = converter->GetTakeNode();
    for (int i = 0; i < 2; ++i) mesh->GetShapeChannel(take, i)->AppendKey(KTIME_ZERO, 80.0f);
    converter->ImportAnimation();
    EXPECT_FALSE(only.GetParameter(L"weight").IsAnimated());
    EXPECT_EQ(Details(kMessageMissingShapeActions), std::vector<std::string>{"face"});
    const Parameter normalize = compound.GetParameter(L"CompoundContainer").GetParameter(L"mixer").GetParameter(L"normalize");
    EXPECT_FALSE(static_cast<bool>(normalize.GetValue()));

    Host::AddShapeAction(face, L"second");
    Host::AddShapeAction(face, L"third");
    converter->ImportAnimation();
    // Three actions for two shapes: counted from the number of shapes, shape 0 takes "second"
    // and shape 1 "only"; "third" none.
    for (const Clip& clip : {Clip(Host::Clips()[2]), only}) {
        const FCurve weight(clip.GetParameter(L"weight").GetSource());
        ASSERT_TRUE(weight.IsValid());
        EXPECT_NEAR(weight.Eval(0.0), 0.8, 1e-6);
        EXPECT_NEAR(static_cast<double>(clip.GetParameter(L"weight").GetValue(0.0)), 0.8, 1e-6);
    }
    EXPECT_FALSE(Clip(Host::Clips()[3]).GetParameter(L"weight").IsAnimated());
    EXPECT_EQ(Details(kMessageMissingShapeActions).size(), 2u);
    EXPECT_EQ(Details(kMessageMissingShapeActions)[1], "face (3 shape actions for 2 shapes)");
}

TEST(ShapeActionPairingTest, NamesFirstThenTheMirroredPlace) {
    struct Case {
        std::vector<std::string> shapes, actions;
        bool exporting;
        std::vector<int> pairs;
    };
    const Case cases[] = {
        {{"s0", "s1", "s2"}, {"A", "B", "C"}, true, {2, 1, 0}},
        {{"s0", "s1", "s2"}, {"A", "B", "C"}, false, {2, 1, 0}},
        {{"B", "A"}, {"A", "B"}, true, {1, 0}},
        {{"A", "B"}, {"A", "B"}, true, {0, 1}},
        // More actions than shapes: the mirrored places differ by direction.
        {{"x", "y"}, {"A", "B", "C"}, true, {2, 1}},
        {{"x", "y"}, {"A", "B", "C"}, false, {1, 0}},
        // A namesake takes its action first; the mirrored place of another shape is then taken.
        {{"x", "C"}, {"A", "B", "C"}, true, {-1, 2}},
        {{"x", "y", "z"}, {"A"}, true, {0, -1, -1}},
    };
    for (const Case& c : cases) EXPECT_EQ(PairShapesWithActions(c.shapes, c.actions, c.exporting), c.pairs);
}

// A chain bone with translation keys in the file: message 24, its translation keeps the curves'
// values at time 0 and gets no keys; rotation keys still arrive.
TEST_F(GeometryAnimationTest, BoneTranslationKeysAreIgnoredWithAWarning) {
    SetOption(kImportAnimation, true);
    ChainRoot chain = root_.Add3DChain(MATH::CVector3(), MATH::CVector3(0, 5, 0), MATH::CVector3(0, 0, 1), L"arm");
    X3DObject bone = chain.GetBones().GetItem(0L);
    PluginNode* node = SceneNode("bone", bone);
    ObjectConverter* converter = Converter(node);
    KVizTakeNode* take = converter->GetTakeNode();
    KTime second;
    second.SetSeconds(1.0);
    take->GetTranslationXCurve()->AppendKey(KTIME_ZERO, 4.0f);
    take->GetTranslationXCurve()->AppendKey(second, 6.0f);
    take->GetRotationZCurve()->AppendKey(KTIME_ZERO, 10.0f);
    take->GetRotationZCurve()->AppendKey(second, 20.0f);
    converter->ImportAnimation();
    EXPECT_EQ(Details(kMessageBoneTranslationKeys), std::vector<std::string>{std::string(VizText(bone.GetFullName()).Buffer())});
    EXPECT_FALSE(bone.GetParameter(L"posx").IsAnimated());
    EXPECT_EQ(static_cast<double>(bone.GetParameter(L"posx").GetValue()), 4.0);
    EXPECT_TRUE(bone.GetParameter(L"rotz").IsAnimated());
    EXPECT_NEAR(static_cast<double>(bone.GetParameter(L"rotz").GetValue(30.0)), 20.0, 1e-5);

    // An effector warns only while the plug-in replaces the host's effectors.
    X3DObject effector = chain.GetEffector();
    PluginNode* effectorNode = SceneNode("eff", effector);
    ObjectConverter* effectorConverter = Converter(effectorNode);
    effectorConverter->GetTakeNode()->GetTranslationYCurve()->AppendKey(KTIME_ZERO, 2.0f);
    effectorConverter->GetTakeNode()->GetTranslationYCurve()->AppendKey(second, 3.0f);
    SetOption(kKeepHalvexEffectors, true);
    effectorConverter->ImportAnimation();
    EXPECT_EQ(Details(kMessageBoneTranslationKeys).size(), 1u);
    EXPECT_TRUE(effector.GetParameter(L"posy").IsAnimated());
    SetOption(kKeepHalvexEffectors, false);
    effectorConverter->ImportAnimation();
    EXPECT_EQ(Details(kMessageBoneTranslationKeys).size(), 2u);
    EXPECT_FALSE(effector.GetParameter(L"posy").IsAnimated());
}

// An effector's translation defaults come from its transform relative to its parent node before
// the curves are imported.
TEST_F(GeometryAnimationTest, EffectorTranslationDefaultsComeFromItsParent) {
    SetOption(kImportAnimation, true);
    X3DObject effector = root_.AddNull(L"eff");
    PluginNode* parent = SceneNode("parent");
    parent->SetLclTranslation(KVizVec4(1, 2, 3, 1));
    parent->SetLclRotation(KVizVec4(0, 0, 90, 1));
    PluginNode* node = Node("eff", effector);
    parent->AddChild(node);
    node->SetLclTranslation(KVizVec4(5, 0, 0, 1));
    ObjectConverter* converter = Converter(node);
    converter->GetTakeNode();
    converter->ImportEffectorAnimation();
    KVizTakeNode* take = node->GetCurrentTakeNode();
    EXPECT_NEAR(take->GetTranslationXCurve()->GetDefaultValue(), 5.0f, 1e-5);
    EXPECT_NEAR(take->GetTranslationYCurve()->GetDefaultValue(), 0.0f, 1e-5);
    EXPECT_NEAR(static_cast<double>(effector.GetParameter(L"posx").GetValue()), 5.0, 1e-5);
}
