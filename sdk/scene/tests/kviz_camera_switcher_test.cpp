// The camera switcher and the generic node.
#include <gtest/gtest.h>

#include <cstring>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "kviz_scene_test_support.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_generic_node.h"

namespace {

class KVizCameraSwitcherTest : public KVizSceneTest {
protected:
    KVizCameraSwitcher* Switcher(const char* name = "") {
        KVizCameraSwitcher* switcher = KVizCameraSwitcher::Create(mManager.get(), name);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a pointer cannot do. After a failed creation the test therefore goes on with
        // null.
        EXPECT_NE(switcher, nullptr);
        return switcher;
    }
};

TEST_F(KVizCameraSwitcherTest, ANewSwitcher) {
    KVizCameraSwitcher* switcher = Switcher();
    EXPECT_EQ(switcher->GetAttributeType(), 8);
    EXPECT_STREQ(switcher->GetTypeName().Buffer(), "CameraSwitcher");
    EXPECT_EQ(switcher->GetTypeNameList().GetCount(), 0);
    EXPECT_EQ(switcher->GetCameraNameCount(), 0);
    KVizProperty index = switcher->FindProperty("Camera Index");
    ASSERT_TRUE(index.IsValid());
    EXPECT_EQ(index.GetInt(), 100);
    EXPECT_EQ(index.GetPropertyDataType(), DTInteger);
    EXPECT_TRUE(index.GetFlag(KVizProperty::eAnimatable));
    // With no node there is no take to hold a curve, so the default index reads 0 although the
    // property holds 100.
    EXPECT_EQ(switcher->GetDefaultCameraIndex(), 0) << "detached";
    switcher->SetDefaultCameraIndex(3);  // nothing to set while detached
}

TEST_F(KVizCameraSwitcherTest, CameraNamesAreCopiesAndRangeChecked) {
    KVizCameraSwitcher* switcher = Switcher();
    char buffer[16];
    std::strcpy(buffer, "Front");
    EXPECT_EQ(switcher->AddCameraName("Perspective"), 0);
    EXPECT_EQ(switcher->AddCameraName(buffer), 1);
    // Overwriting the caller's buffer after the add shows whether the switcher kept the pointer or
    // its own text.
    std::strcpy(buffer, "Changed");
    EXPECT_STREQ(switcher->GetCameraName(1), "Front");
    EXPECT_EQ(switcher->GetCameraName(2), nullptr);
    EXPECT_EQ(switcher->GetCameraName(-1), nullptr);

    auto* clone = dynamic_cast<KVizCameraSwitcher*>(switcher->Clone(2));
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetName(), "");
    ASSERT_EQ(clone->GetCameraNameCount(), 2);
    EXPECT_STREQ(clone->GetCameraName(0), "Perspective");
    EXPECT_STREQ(clone->GetCameraName(1), "Front");
    // The argument selects the kind of clone: 2 gave a new switcher with the names, 1 gives null.
    EXPECT_EQ(switcher->Clone(1), nullptr);
    switcher->ClearCameraNames();
    EXPECT_EQ(switcher->GetCameraNameCount(), 0);
}

TEST_F(KVizCameraSwitcherTest, TheCameraIndexChannelLivesInEveryTakeOfTheNode) {
    KVizNode* node = Node("Camera Switcher");
    ASSERT_NE(node->CreateTakeNode("Take 001"), nullptr);
    KVizCameraSwitcher* switcher = Switcher();
    node->SetNodeAttribute(switcher);
    // Two takes: the one the node starts with and "Take 001", which existed before the switcher
    // was attached.
    for (int take = 0; take < 2; ++take) {
        KFCurve* curve = node->GetTakeNode(take)->GetCameraIndexCurve();
        ASSERT_NE(curve, nullptr) << take;
        EXPECT_FLOAT_EQ(curve->GetDefaultValue(), 100.0f) << "the property's value reaches it";
    }
    EXPECT_EQ(switcher->GetDefaultCameraIndex(), 100);
    // Attached, the setter works on the default take alone: the getter then answers 3 while the
    // curve of take 1 keeps 100.
    switcher->SetDefaultCameraIndex(3);
    EXPECT_EQ(switcher->GetDefaultCameraIndex(), 3);
    EXPECT_FLOAT_EQ(node->GetTakeNode(1)->GetCameraIndexCurve()->GetDefaultValue(), 100.0f);

    // Building the channel on a bare take gives the curve default 1; removing drops it.
    KVizTakeNode* bare = node->CreateTakeNode("Take 002");
    ASSERT_NE(bare, nullptr);
    // Removing first means that the curve checked below is one that CreateTakeNodeCurves built.
    switcher->RemoveTakeNodeCurves(bare);
    EXPECT_EQ(bare->GetCameraIndexCurve(), nullptr);
    switcher->CreateTakeNodeCurves(bare);
    ASSERT_NE(bare->GetCameraIndexCurve(), nullptr);
    EXPECT_FLOAT_EQ(bare->GetCameraIndexCurve()->GetDefaultValue(), 1.0f);

    ASSERT_TRUE(node->DisconnectSrcObject(switcher));
    EXPECT_EQ(node->GetTakeNode(0)->GetCameraIndexCurve(), nullptr);
    // Detached again, the getter is back to 0; the 3 set above went with the curve.
    EXPECT_EQ(switcher->GetDefaultCameraIndex(), 0);
}

TEST_F(KVizCameraSwitcherTest, AGenericNodeAndItsClone) {
    KVizGenericNode* generic = KVizGenericNode::Create(mManager.get(), "Generic");
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->GetObjectTypeCode(), 10);
    EXPECT_STREQ(generic->GetTypeName().Buffer(), "GenericNode");
    ASSERT_EQ(generic->GetTypeNameList().GetCount(), 1);
    ASSERT_EQ(generic->GetTakeNodeCount(), 1);
    EXPECT_STREQ(generic->GetTakeNodeName(0), "Default");
    EXPECT_EQ(generic->GetCurrentTakeNodeIndex(), 0);
    ASSERT_NE(generic->CreateTakeNode("Take 001"), nullptr);
    // Index 5 is past the two takes. The call answers null and records only a text; the error ID
    // stays 0, so a caller that tests the ID alone misses it.
    EXPECT_EQ(generic->GetTakeNode(5), nullptr);
    EXPECT_EQ(generic->GetLastErrorID(), 0);
    EXPECT_STREQ(generic->GetLastErrorString(), "Take node does not exist");

    auto* clone = dynamic_cast<KVizGenericNode*>(generic->Clone(2));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, generic);
    EXPECT_STREQ(clone->GetName(), "Generic");
    ASSERT_EQ(clone->GetTakeNodeCount(), 2);
    EXPECT_STREQ(clone->GetTakeNodeName(1), "Take 001");
    // The clone reports the error text of its source although no failing call was made on it.
    EXPECT_STREQ(clone->GetLastErrorString(), "Take node does not exist");
    // Each has its own internal object, which is what lets the source be destroyed below.
    EXPECT_NE(clone->GetInternalObject(), generic->GetInternalObject());
    EXPECT_EQ(generic->Clone(0), nullptr);
    generic->Destroy();
    EXPECT_EQ(clone->GetTakeNodeCount(), 2) << "the clone does not depend on its source";
}

}  // namespace
