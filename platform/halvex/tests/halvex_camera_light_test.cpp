/*
 * Checks what the host builds when a light or a camera is added from a preset, and what becomes of
 * a camera's constraints when the objects driving them are deleted. The first test goes through a
 * table of light presets, comparing type, interest and parent, then looks at one camera rig. The
 * second deletes the constraining objects one by one and counts the constraints left on the
 * camera. The fixture resets the host before each test and takes the scene root from the reset
 * host.
 */
#include <gtest/gtest.h>

#include "platform/halvex/halvex_host.h"

using namespace Halvex;

namespace halvex_camera_light_test {

class HalvexCameraLightTest : public ::testing::Test {
protected:
    void SetUp() override {
        Host::Reset();
        root_ = Application().GetActiveSceneRoot();
    }

    // A failed ASSERT in here only leaves this helper, not the calling test, which goes on to its
    // own checks.
    static void Delete(const CRef& object) {
        CValueArray arguments;
        arguments.Add(CValue(object));
        CValue returned;
        ASSERT_TRUE(Application().ExecuteCommand(L"DeleteObj", arguments, returned).Succeeded());
    }

    Model root_;
};

// Cameras and spots alone, with their interest beside them, or as rigs under a root of their own.
TEST_F(HalvexCameraLightTest, PresetsMakeTheLightOrTheRig) {
    struct Case {
        const wchar_t* preset;
        bool group;
        int type;
        bool interest;
        const wchar_t* rootType;
    };
    const Case cases[] = {
        {L"Point", false, hxLightPoint, false, nullptr},        {L"Infinite", false, hxLightInfinite, false, nullptr},
        {L"Spot", false, hxLightSpot, false, nullptr},          {L"Light_Spot", false, hxLightSpot, true, nullptr},
        {L"Spot", true, hxLightSpot, true, hxSpotRootPrimType}, {L"Point", true, hxLightPoint, false, nullptr},
    };
    for (const Case& c : cases) {
        Host::Reset();
        Model root = Application().GetActiveSceneRoot();
        const Light light(root.AddLight(c.preset, c.group, L"l"));
        ASSERT_TRUE(light.IsValid()) << CString(c.preset).ToUtf8();
        EXPECT_EQ(light.GetOGLLight().GetType(), c.type);
        const X3DObject interest = light.GetInterest();
        EXPECT_EQ(interest.IsValid(), c.interest);
        const X3DObject parent(light.GetParent());
        // A null rootType means the light hangs directly under the scene root. That holds for the
        // grouped Point as well: it has no interest, so asking for a group makes no rig.
        EXPECT_EQ(parent.GetType(), CString(c.rootType ? c.rootType : hxSceneRootType));
        if (c.interest) {
            EXPECT_EQ(interest.GetType(), hxSpotInterestPrimType);
            EXPECT_EQ(interest.GetParent(), light.GetParent());
        }
    }
    const Camera camera(root_.AddCamera(L"Camera_Root", L"cam"));
    ASSERT_TRUE(camera.IsValid());
    const X3DObject rig(camera.GetParent());
    EXPECT_EQ(rig.GetType(), hxCameraRootPrimType);
    EXPECT_EQ(rig.GetName(), CString(L"cam_Root"));
    EXPECT_EQ(camera.GetInterest().GetParent(), CRef(rig));
    EXPECT_EQ(camera.GetInterest().GetType(), hxCameraInterestPrimType);
}

// Deleting an interest takes the constraints that only it drove with it; a constraint that still
// has another constraining object stays.
TEST_F(HalvexCameraLightTest, DeletingTheInterestFreesTheCamera) {
    const Camera camera(root_.AddCamera(L"Camera", L"cam"));
    const X3DObject interest = camera.GetInterest();
    ASSERT_TRUE(interest.IsValid());
    X3DObject other = root_.AddNull(L"other");
    CRefArray both;
    both.Add(interest);
    both.Add(other);
    // This constraint has two drivers, so losing the interest alone must not remove it.
    const Constraint shared = camera.GetKinematics().AddConstraint(L"Position", CValue(both));
    Delete(interest);
    EXPECT_FALSE(camera.GetInterest().IsValid());
    const CRefArray left = camera.GetKinematics().GetConstraints();
    ASSERT_EQ(left.GetCount(), 1);
    EXPECT_EQ(left.GetItem(0L), CRef(shared));
    // With its last driver gone the shared constraint goes too, taking the count from 1 to 0.
    Delete(other);
    EXPECT_EQ(camera.GetKinematics().GetConstraints().GetCount(), 0);
}

}  // namespace halvex_camera_light_test
