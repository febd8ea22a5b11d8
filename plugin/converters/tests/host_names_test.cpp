#include <gtest/gtest.h>

#include "converter_fixture.h"
#include "plugin/converters/host_names.h"

using namespace Halvex;

using HostNamesTest = ConverterTest;

TEST_F(HostNamesTest, ClassMasksOfEveryHostType) {
    Model model(root_.AddModel(CRefArray(), L"M"));
    X3DObject camera = root_.AddCamera(L"Camera", L"cam");
    X3DObject spot = root_.AddLight(L"Light_Spot", false, L"spot");
    ChainRoot chain = root_.Add3DChain(MATH::CVector3(), MATH::CVector3(1, 0, 0), MATH::CVector3(0, 0, 1), L"arm");
    const struct {
        CRef object;
        int mask;
    } cases[] = {
        {model, 1},
        {root_.AddNull(L"n"), 1},
        {root_.AddPolygonMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {3, 0, 1, 2}, L"m"), 3},
        {root_.AddNurbsSurface(CNurbsSurfaceData(), L"s"), 4},
        {root_.AddPrimitive(L"Cone"), 9},
        {root_.AddPrimitive(L"Cube"), 10},
        {root_.AddPrimitive(L"Cylinder"), 11},
        {root_.AddPrimitive(L"Grid"), 13},
        {root_.AddPrimitive(L"Sphere"), 14},
        {root_.AddPrimitive(L"Torus"), 15},
        {chain, 16},
        {chain.GetBones().GetItem(0L), 32},
        {chain.GetEffector(), 48},
        {camera, 64},
        {Camera(camera).GetInterest(), 192},
        {spot, 256},
        {Light(spot).GetInterest(), 768},
        {root_.GetProperties().GetItem(0L), 0},
        {CRef(), 0},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(HostObjectClassMask(entry.object), entry.mask) << HXObject(entry.object).GetFullName().ToUtf8();
    // Camera roots, spot roots and proxy parameters are types the host names; their masks follow
    // the type text alone.
    EXPECT_EQ(kMaskCameraRoot & kMaskCameraGroup, kMaskCameraRoot);
    EXPECT_EQ(kMaskSpotRoot & kMaskLightGroup, kMaskSpotRoot);
}

TEST_F(HostNamesTest, VizNamesFromHostObjectsAndBack) {
    X3DObject model = root_.AddModel(CRefArray(), L"M");
    X3DObject inside = model.AddNull(L"obj");
    X3DObject colon = root_.AddNull(L"a:b");
    X3DObject utf8 = model.AddNull(CString::FromUtf8("caf\xc3\xa9"));
    struct Case {
        CRef object;
        bool lookup;
        char escape;
        std::string expected;
    };
    const Case cases[] = {
        {model, false, ':', "M:M"},        {model, true, '.', "M:M"},          {inside, false, ':', "M:obj"},
        {inside, true, '.', "M:obj"},      {colon, false, ':', "a\x7f" "b"}, {utf8, false, ':', "M:caf\xc3\xa9"},
    };
    for (const Case& c : cases) EXPECT_EQ(VizNameFromHostObject(c.object, c.lookup, true, c.escape), c.expected);

    const std::pair<const char*, const char*> back[] = {
        {"Model::M:obj", "M.obj"}, {"a\x7f" "b", "a:b"}, {"x:y:z", "x.y:z"}, {"plain", "plain"}, {"caf\xc3\xa9", "caf\xc3\xa9"}};
    for (const auto& [viz, host] : back) EXPECT_STREQ(HostNameFromVizName(KString(viz)).Buffer(), host) << viz;

    // A UTF-8 name crosses to the host's wide text and back whole.
    EXPECT_EQ(HostText(KString("caf\xc3\xa9")).Length(), 4u);
    EXPECT_STREQ(VizText(HostText("caf\xc3\xa9")).Buffer(), "caf\xc3\xa9");
}

TEST_F(HostNamesTest, LookUpsAnswerTheFirstMatch) {
    X3DObject a = root_.AddNull(L"a");
    X3DObject b = root_.AddNull(L"b");
    PluginNodeList nodes;
    PluginNode* first = Node("dup");
    PluginNode* second = Node("dup");
    PluginNode* spaced = Node("a b");
    PluginNode* prefixed = Node("Model::pre");
    for (PluginNode* node : {first, second, spaced, prefixed}) nodes.Add(node);
    EXPECT_EQ(FindNodeByName(nodes, "dup", false), first);
    EXPECT_EQ(FindNodeByName(nodes, "a_b", true), spaced);
    EXPECT_EQ(FindNodeByName(nodes, "a_b", false), nullptr);
    EXPECT_EQ(FindNodeByName(nodes, "pre", false), prefixed);
    EXPECT_EQ(FindNodeByName(nodes, "missing", false), nullptr);

    // Bound after the index was built: found all the same; unbound nodes are skipped.
    EXPECT_EQ(FindNodeByHostRef(nodes, a), nullptr);
    second->SetHostRef(a, false);
    first->SetHostRef(a, false);
    EXPECT_EQ(FindNodeByHostRef(nodes, a), first);
    first->SetHostRef(CRef(), false);
    EXPECT_EQ(FindNodeByHostRef(nodes, a), second);
    EXPECT_EQ(FindNodeByHostRef(nodes, b), nullptr);

    // Renamed nodes: a stale hit is checked; renaming passes invalidate the list.
    first->SetName("other", false);
    EXPECT_EQ(FindNodeByName(nodes, "dup", false), second);
    second->SetName("x", false);
    first->SetName("dup", false);
    nodes.Invalidate();
    EXPECT_EQ(FindNodeByName(nodes, "dup", false), first);

    // Renaming the host object after the node.
    second->SetHostRef(b, false);
    second->SetName("M:renamed", false);
    second->RenameHostObject();
    EXPECT_EQ(b.GetName(), CString(L"M.renamed"));
}

// A re-import binds node after node, looking up between binds: each binding is found at once;
// more bindings between two look-ups than the index follows one by one are found as well.
TEST_F(HostNamesTest, LookUpsFollowEveryBinding) {
    constexpr int kCount = 5000;
    std::vector<X3DObject> objects;
    PluginNodeList nodes;
    for (int i = 0; i < kCount; ++i) {
        const std::string name = "n" + std::to_string(i);
        objects.push_back(root_.AddNull(CString::FromUtf8(name)));
        nodes.Add(Node(name.c_str()));
    }
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(FindNodeByName(nodes, ("n" + std::to_string(i)).c_str(), false), nodes[i]);
        nodes[i]->SetHostRef(objects[static_cast<std::size_t>(i)], true);
        ASSERT_EQ(FindNodeByHostRef(nodes, objects[static_cast<std::size_t>(i)]), nodes[i]) << i;
    }
    for (int i = 0; i < kCount; ++i) nodes[i]->SetHostRef(objects[static_cast<std::size_t>(kCount - 1 - i)], true);
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(FindNodeByHostRef(nodes, objects[static_cast<std::size_t>(i)]), nodes[kCount - 1 - i]);
    // Moved to another object between look-ups: the object it left answers with nobody.
    nodes[0]->SetHostRef(objects[0], true);
    nodes[kCount - 1]->SetHostRef(CRef(), false);
    EXPECT_EQ(FindNodeByHostRef(nodes, objects[0]), nodes[0]);
    EXPECT_EQ(FindNodeByHostRef(nodes, objects[kCount - 1]), nullptr);
}
