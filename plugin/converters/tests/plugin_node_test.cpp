#include <gtest/gtest.h>

#include "animation/kviz_take_node.h"
#include "converter_fixture.h"
#include "plugin/converters/object_converter.h"

using namespace Halvex;

namespace {

struct Counting : ObjectConverter {
    Counting(PluginNode* node, int& deleted) : ObjectConverter(node), deleted_(deleted) {}
    ~Counting() override { ++deleted_; }
    int& deleted_;
    // Exposes the key buffers for the tests.
    std::size_t Times() const { return mKeyTimes.size(); }
};

bool gProtect = false;
CValue ProtectOption(int index) { return index == 63 ? CValue(gProtect) : CValue(); }

}  // namespace

using PluginNodeTest = ConverterTest;

TEST_F(PluginNodeTest, EveryNodeOfTheManagerIsAPluginNodeAnsweringAsANode) {
    KVizNode* node = manager_->CreateKVizNode("n");
    auto* plugin = dynamic_cast<PluginNode*>(node);
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->Is(KVizNode::ClassId));
    EXPECT_FALSE(plugin->HasHostObject());
    EXPECT_EQ(plugin->GetConverter(), nullptr);
    EXPECT_EQ(plugin->mUserNotification, nullptr);

    // Binding: valid references only; kept only with the flag.
    X3DObject null = root_.AddNull(L"a");
    plugin->SetHostRef(null, true);
    EXPECT_TRUE(plugin->HasHostObject());
    EXPECT_TRUE(plugin->IsHostObjectKept());
    plugin->SetHostRef(CRef(), true);
    EXPECT_FALSE(plugin->HasHostObject());
    EXPECT_FALSE(plugin->IsHostObjectKept());
}

TEST_F(PluginNodeTest, ASecondConverterReplacesTheFirstAndTheNodeDeletesIt) {
    int deleted = 0;
    PluginNode* node = Node("n");
    auto* first = new Counting(node, deleted);
    EXPECT_EQ(node->GetConverter(), first);
    auto* second = new Counting(node, deleted);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(node->GetConverter(), second);
    node->Destroy();
    EXPECT_EQ(deleted, 2);

    // Without a node: empty handles, owned by its maker.
    Counting alone(nullptr, deleted);
    EXPECT_FALSE(alone.GetHostRef().IsValid());
    EXPECT_FALSE(alone.GetHostScene().IsValid());
    EXPECT_EQ(alone.GetFrameRate(), 30.0f);
    EXPECT_FLOAT_EQ(alone.GetStartTime(), 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(alone.GetStopTime(), 3.3333333f);
}

TEST_F(PluginNodeTest, KeyBuffersAndTheCurrentTake) {
    // The converter goes with the manager, after this body: its count must outlive it.
    static int deleted = 0;
    PluginNode* node = Node("n");
    auto* converter = new Counting(node, deleted);
    converter->AllocKeyBuffers(0);
    EXPECT_EQ(converter->Times(), 0u);
    converter->AllocKeyBuffers(5);
    EXPECT_EQ(converter->Times(), 5u);
    converter->AllocKeyBuffers(-1);
    EXPECT_EQ(converter->Times(), 5u);
    converter->AllocKeyBuffers(3);
    EXPECT_EQ(converter->Times(), 3u);
    converter->FreeKeyBuffers();
    EXPECT_EQ(converter->Times(), 0u);

    // Only the default take: "Take 001" is made current; asking again gives the same one.
    KVizTakeNode* take = converter->GetTakeNode();
    ASSERT_NE(take, nullptr);
    EXPECT_STREQ(take->GetName(), "Take 001");
    EXPECT_NE(take, node->GetDefaultTakeNode());
    EXPECT_EQ(converter->GetTakeNode(), take);
}

TEST_F(PluginNodeTest, ExpressionDrivenParametersAreProtectedByTheOption) {
    // The converter goes with the manager, after this body: its count must outlive it.
    static int deleted = 0;
    X3DObject null = root_.AddNull(L"a");
    auto* converter = new Counting(Node("n", null), deleted);
    Parameter posx = null.GetParameter(L"posx");
    posx.PutValue(CValue(2.0));
    EXPECT_EQ(converter->SetParameterValue(posx, 5.0), 2.0);
    EXPECT_EQ(posx.GetValue(), CValue(5.0));
    EXPECT_TRUE(converter->IsProtectedParameter(Parameter()));
    EXPECT_EQ(converter->SetParameterValue(Parameter(), 1.0), 0.0);

    // An expression source: protected when "ProtectExpressionFCurve" is on.
    Parameter posy = null.GetParameter(L"posy");
    Expression expression(Host::MakeExpression(L"a.posx * 2"));
    posy.Connect(expression);
    SetConverterOptionReader(&ProtectOption);
    gProtect = true;
    EXPECT_EQ(converter->SetParameterValue(posy, 7.0), 0.0);
    EXPECT_EQ(posy.GetValue(), CValue(0.0));
    gProtect = false;
    converter->SetParameterValue(posy, 7.0);
    EXPECT_EQ(posy.GetValue(), CValue(7.0));
    SetConverterOptionReader(nullptr);
}

TEST_F(PluginNodeTest, VisibilityTravelsThroughViewAndRenderFlags) {
    // The converter goes with the manager, after this body: its count must outlive it.
    static int deleted = 0;
    X3DObject null = root_.AddNull(L"a");
    PluginNode* node = Node("n", null);
    auto* converter = new Counting(node, deleted);
    EXPECT_TRUE(converter->GetVisibility(null));
    converter->SetVisibility(null, false);
    Property visibility(null.GetProperties().GetItem(L"Visibility"));
    EXPECT_EQ(visibility.GetParameterValue(L"viewvis"), CValue(false));
    EXPECT_EQ(visibility.GetParameterValue(L"rendvis"), CValue(false));
    EXPECT_FALSE(converter->GetVisibility(null));
    node->SetVisibility(true);
    converter->ImportVisibility();
    EXPECT_TRUE(converter->GetVisibility(null));
    // A property without "Visibility" changes nothing and reads as visible.
    converter->SetVisibility(CRef(), false);
    EXPECT_TRUE(converter->GetVisibility(SceneItem()));
}
