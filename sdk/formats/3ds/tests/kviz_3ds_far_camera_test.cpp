// A camera without a target whose keys lie far apart is written from its keys alone: its roll
// track is sampled at those frames, each at its own time.
#include <cmath>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "formats/3ds/kviz_writer_3ds.h"
#include "formats/3ds/tests/k3ds_test_support.h"
#include "scene/kviz_camera.h"

namespace k3ds_far_camera_test {
namespace {

using k3ds_test::K3dsTest;
using k3ds_test::Lib3dsFilePtr;

class FarCameraTest : public K3dsTest {};

TEST_F(FarCameraTest, RollKeysOfAFarSpanAreSampledAtTheirOwnFrames) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* cam = mManager->CreateKVizNode("Cam");
    cam->SetNodeAttribute(mManager->CreateKVizCamera());
    scene->GetRootNode()->AddChild(cam);
    KVizTakeNode* take = cam->CreateTakeNode("default take");
    cam->SetCurrentTakeNode("default take");
    KFCurve* roll = take->GetRollCurve();
    ASSERT_NE(roll, nullptr);
    const std::vector<std::pair<int, float>> keys = {{0, 0.0f}, {5, 30.0f}, {50000, 60.0f}};
    roll->KeyModifyBegin();
    for (const auto& [frame, value] : keys) {
        const int index = roll->AddKeyAuto(k3ds_writer::FrameTime(frame));
        roll->KeySetValue(index, value);
    }
    roll->KeyModifyEnd();
    const std::string path = Path("far_camera.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));
    const Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    Lib3dsNode* node = lib3ds_file_node_by_name(file.get(), "Cam", LIB3DS_CAMERA_NODE);
    ASSERT_NE(node, nullptr);
    std::vector<int> frames;
    std::vector<float> values;
    for (Lib3dsLin1Key* key = node->data.camera.roll_track.keyL; key; key = key->next) {
        frames.push_back(static_cast<int>(key->tcb.frame));
        values.push_back(key->value);
    }
    ASSERT_EQ(frames, (std::vector<int>{0, 5, 50000}));
    // The camera looks along its own X axis, level: the roll is the curve's value at each key.
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_NEAR(std::fabs(values[i] - values[0]), keys[i].second, 1e-3) << frames[i];
}

}  // namespace
}  // namespace k3ds_far_camera_test
