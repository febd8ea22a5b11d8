// The interest a host camera preset makes, kept for the file's look-at target when the target has
// no host object yet and sits beside the camera; deleted otherwise, the target then becoming (or
// staying) an object of its own.
#include <gtest/gtest.h>

#include "camera_light_fixture.h"
#include "plugin/converters/camera_converter.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_null.h"

using namespace Halvex;

namespace camera_light_test::preset_interest_tests {

class PresetInterestTest : public CameraLightTest {};

// Each case that must fail differs from "beside" in one thing: "bound" already has a host object,
// "elsewhere" hangs under a group instead of the root, and "mesh" carries a mesh attribute instead
// of a null.
TEST_F(PresetInterestTest, TheCameraPresetsInterestStandsForTheTargetWhenItCan) {
    enum class Target { kBeside, kBound, kElsewhere, kMesh };
    const struct {
        const char* name;
        Target target;
        bool adopted;
    } cases[] = {{"beside", Target::kBeside, true},
                 {"bound", Target::kBound, false},
                 {"elsewhere", Target::kElsewhere, false},
                 {"mesh", Target::kMesh, false}};
    // The cases run one after another in the same scene, so the case's name goes into each node's
    // name; otherwise a lookup such as "beside_cam_Interest" could meet an object left by an
    // earlier case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cameraName = std::string(c.name) + "_cam";
        const std::string targetName = std::string(c.name) + "_aim";
        PluginNode* camera = SceneNode(cameraName.c_str());
        camera->SetNodeAttribute(manager_->CreateKVizCamera());
        PluginNode* target = Node(targetName.c_str(), CRef());
        // The cast gives both branches of the conditional a common pointer type, as a mesh and a
        // null are different classes.
        target->SetNodeAttribute(c.target == Target::kMesh ? static_cast<KVizNodeAttribute*>(manager_->CreateKVizMesh(""))
                                                           : manager_->CreateKVizNull());
        (c.target == Target::kElsewhere ? SceneNode((std::string(c.name) + "_group").c_str()) : scene_->GetRootNode())->AddChild(target);
        X3DObject mine;
        if (c.target == Target::kBound) {
            mine = root_.AddNull(CString::FromUtf8(targetName));
            target->SetHostRef(mine, false);
        }
        // The target has to be set before the host camera is made, because the choice between
        // keeping and deleting the interest depends on it.
        camera->SetLookAtTarget(target);
        (new CameraConverter(camera))->CreateHostCamera();

        const Camera host(camera->GetHostRef());
        ASSERT_TRUE(host.IsValid());
        const X3DObject interest = host.GetInterest();
        EXPECT_EQ(interest.IsValid(), c.adopted);
        // This holds in all four cases: an adopted interest has taken the target's name,
        // "beside_aim", and in the others the interest is gone.
        EXPECT_EQ(root_.FindChildren(CString::FromUtf8(cameraName + "_Interest")).GetCount(), 0) << "no interest of the preset's own name";
        if (c.adopted) {
            EXPECT_EQ(CRef(interest), target->GetHostRef());
            EXPECT_EQ(interest.GetType(), hxCameraInterestPrimType);
            EXPECT_EQ(interest.GetName(), CString::FromUtf8(targetName));
            EXPECT_EQ(X3DObject(interest.GetParent()).GetName(), X3DObject(host.GetParent()).GetName());
        } else if (c.target == Target::kBound) {
            EXPECT_EQ(target->GetHostRef(), CRef(mine)) << "a bound target keeps its host object";
        } else {
            EXPECT_FALSE(target->HasHostObject()) << "the import pass makes the target's own object";
        }
    }
}

}  // namespace camera_light_test::preset_interest_tests
