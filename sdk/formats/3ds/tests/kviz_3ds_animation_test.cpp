// Keyframer animation through 3DS files: rotation keys and the key reducer when reading lib3ds's
// files, the per-frame tracks the writer samples as lib3ds loads them, and animated transforms
// coming back through a file.
#include <array>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "core/math/kviz_affine_matrix.h"
#include "formats/3ds/kviz_writer_3ds.h"
#include "formats/3ds/tests/k3ds_test_support.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_mesh.h"

namespace k3ds_test {
namespace {

constexpr float kHalfPi = 1.5707963267948966f;

using AnimationTest = K3dsTest;

// A one-triangle mesh "SPIN" whose node turns by pi/2 about the file's z axis at frames 0 and
// 30 (the keys of a 3DS rotation track are relative to the one before), and moves along x one
// unit a frame, with a key on every frame from 0 to 30.
void SaveSpinningFile(const std::string& path) {
    Lib3dsFilePtr file(lib3ds_file_new());
    file->frames = 30;
    Lib3dsMesh* mesh = lib3ds_mesh_new("SPIN");
    lib3ds_mesh_new_point_list(mesh, 3);
    lib3ds_mesh_new_face_list(mesh, 1);
    for (int i = 0; i < 3; ++i) mesh->pointL[i].pos[i] = 1.0f;
    for (int i = 0; i < 3; ++i) mesh->faceL[0].points[i] = static_cast<Lib3dsWord>(i);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) mesh->matrix[r][c] = r == c ? 1.0f : 0.0f;
    lib3ds_file_insert_mesh(file.get(), mesh);
    Lib3dsNode* node = lib3ds_node_new_object();
    std::strcpy(node->name, "SPIN");
    node->node_id = 0;
    node->parent_id = LIB3DS_NO_PARENT;
    for (int frame : {0, 30}) {
        Lib3dsQuatKey* key = lib3ds_quat_key_new();
        key->tcb.frame = frame;
        key->axis[2] = 1.0f;
        key->angle = kHalfPi;
        lib3ds_quat_track_insert(&node->data.object.rot_track, key);
    }
    for (int frame = 0; frame <= 30; ++frame) {
        Lib3dsLin3Key* key = lib3ds_lin3_key_new();
        key->tcb.frame = frame;
        key->value[0] = static_cast<float>(frame);
        lib3ds_lin3_track_insert(&node->data.object.pos_track, key);
    }
    Lib3dsLin3Key* scale = lib3ds_lin3_key_new();
    scale->value[0] = scale->value[1] = scale->value[2] = 1.0f;
    lib3ds_lin3_track_insert(&node->data.object.scl_track, scale);
    lib3ds_file_insert_node(file.get(), node);
    ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
}

TEST_F(AnimationTest, RotationKeysAccumulateAndTheFilterReducesKeys) {
    const std::string path = Path("spin.3ds");
    SaveSpinningFile(path);
    for (const bool filter : {false, true}) {
        SCOPED_TRACE(filter ? "FILTER on" : "FILTER off");
        mManager = std::make_unique<KVizSdkManager>();
        ASSERT_NE(ImportUnscaled(path, filter), nullptr) << mLastError;
        KVizNode* node = FindNode("SPIN");
        ASSERT_NE(node, nullptr);
        KVizTakeNode* take = node->GetCurrentTakeNode();
        ASSERT_NE(take, nullptr);
        // A turn about the file's z axis is one about the scene's Y axis; the second key adds
        // its quarter turn to the first.
        KFCurve* x = take->GetRotationXCurve();
        KFCurve* y = take->GetRotationYCurve();
        KFCurve* z = take->GetRotationZCurve();
        ASSERT_EQ(y->GetKeyCount(), 2);
        EXPECT_NEAR(y->GetKeyValue(0), -90.0, 1e-3);
        EXPECT_NEAR(y->GetKeyValue(1), -180.0, 1e-3);
        EXPECT_NEAR(x->GetKeyValue(1), 0.0, 1e-3);
        EXPECT_NEAR(z->GetKeyValue(1), 0.0, 1e-3);

        // Thirty-one keys on a line: all kept without the filter, a few with it, and the motion
        // is the same within the reducer's precision.
        KFCurve* tx = take->GetTranslationXCurve();
        if (filter) {
            EXPECT_LE(tx->GetKeyCount(), 4);
        } else {
            EXPECT_EQ(tx->GetKeyCount(), 31);
        }
        for (int frame : {0, 7, 15, 30})
            EXPECT_NEAR(tx->Evaluate(k3ds_writer::FrameTime(frame)), frame, 1.0) << frame;
    }
}

// Keys at frames 0 and 30 on the curve.
void TwoKeys(KFCurve* curve, float first, float last) {
    ASSERT_NE(curve, nullptr);
    curve->KeyModifyBegin();
    for (const auto& [frame, value] : {std::pair<int, float>{0, first}, {30, last}}) {
        const int index = curve->AddKeyAuto(k3ds_writer::FrameTime(frame));
        curve->KeySetValue(index, value);
    }
    curve->KeyModifyEnd();
}

// A mesh node "Box" moving, turning about X and Y and growing along Z, and a camera "Cam"
// without target whose field of view and roll change, from frame 0 to frame 30.
KVizScene* AnimatedScene(KVizSdkManager& manager) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizMesh* mesh = manager.CreateKVizMesh("");
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KVizVec4(i == 0, i == 1, i == 2);
    mesh->BeginPolygon();
    for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
    KVizNode* box = manager.CreateKVizNode("Box");
    box->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(box);
    KVizTakeNode* take = box->CreateTakeNode("default take");
    box->SetCurrentTakeNode("default take");
    TwoKeys(take->GetTranslationXCurve(), 0.0f, 3.0f);
    TwoKeys(take->GetTranslationYCurve(), 1.0f, 4.0f);
    TwoKeys(take->GetTranslationZCurve(), -2.0f, 5.0f);
    TwoKeys(take->GetRotationXCurve(), 0.0f, 30.0f);
    TwoKeys(take->GetRotationYCurve(), 10.0f, 80.0f);
    TwoKeys(take->GetScalingZCurve(), 1.0f, 2.0f);

    KVizCamera* camera = manager.CreateKVizCamera();
    KVizNode* cam = manager.CreateKVizNode("Cam");
    cam->SetNodeAttribute(camera);
    camera->SetApertureWidth(1.0);
    camera->SetApertureHeight(1.0);
    camera->SetSqueezeRatio(1.0);
    cam->SetLclTranslation(KVizVec4(0, 0, 50));
    scene->GetRootNode()->AddChild(cam);
    KVizTakeNode* camTake = cam->CreateTakeNode("default take");
    cam->SetCurrentTakeNode("default take");
    TwoKeys(camTake->GetFieldOfViewCurve(), 40.0f, 70.0f);
    TwoKeys(camTake->GetRollCurve(), 0.0f, 20.0f);
    scene->SetCurrentTakeName("default take");
    return scene;
}

TEST_F(AnimationTest, AnimatedExportSamplesEveryFrameAsLib3dsLoadsIt) {
    KVizScene* scene = AnimatedScene(*mManager);
    const std::string path = Path("animated.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));
    Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);

    Lib3dsNode* box = lib3ds_file_node_by_name(file.get(), "Box", LIB3DS_OBJECT_NODE);
    ASSERT_NE(box, nullptr);
    auto count = [](auto* key) {
        int n = 0;
        for (; key; key = key->next) ++n;
        return n;
    };
    // One key a frame, frames 0 to 30.
    EXPECT_EQ(count(box->data.object.pos_track.keyL), 31);
    EXPECT_EQ(count(box->data.object.rot_track.keyL), 31);
    EXPECT_EQ(count(box->data.object.scl_track.keyL), 31);
    int frame = 0;
    for (Lib3dsLin3Key* key = box->data.object.pos_track.keyL; key; key = key->next, ++frame) {
        EXPECT_EQ(key->tcb.frame, frame);
        if (frame == 30) {
            // Scene (x, y, z) is the file's (x, -z, y).
            EXPECT_NEAR(key->value[0], 3.0f, 1e-4);
            EXPECT_NEAR(key->value[1], -5.0f, 1e-4);
            EXPECT_NEAR(key->value[2], 4.0f, 1e-4);
        }
    }
    const Lib3dsLin3Key* lastScale = box->data.object.scl_track.keyL;
    while (lastScale && lastScale->next) lastScale = lastScale->next;
    ASSERT_NE(lastScale, nullptr);
    EXPECT_NEAR(lastScale->value[1], 2.0f, 1e-4);  // scene Z scaling is the file's y
    EXPECT_NEAR(lastScale->value[0], 1.0f, 1e-4);

    Lib3dsNode* cam = lib3ds_file_node_by_name(file.get(), "Cam", LIB3DS_CAMERA_NODE);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(count(cam->data.camera.fov_track.keyL), 31);
    EXPECT_EQ(count(cam->data.camera.roll_track.keyL), 31);
    EXPECT_NEAR(cam->data.camera.fov_track.keyL->value, 40.0f, 1e-3);
    const Lib3dsLin1Key* fov = cam->data.camera.fov_track.keyL;
    const Lib3dsLin1Key* roll = cam->data.camera.roll_track.keyL;
    while (fov->next) fov = fov->next;
    while (roll->next) roll = roll->next;
    // A square aperture: the horizontal angle is the angle itself.
    EXPECT_NEAR(fov->value, 70.0f, 1e-3);
    // Looking down the scene's -Z from (0, 0, 50), the camera's own roll is nil (up to the
    // rounding of pi the format's tools use): the track holds the roll curve.
    EXPECT_NEAR(cam->data.camera.roll_track.keyL->value, 0.0f, 1e-3);
    EXPECT_NEAR(roll->value, 20.0f, 1e-3);
}

TEST_F(AnimationTest, AnimatedTransformsComeBackThroughTheFile) {
    KVizScene* scene = AnimatedScene(*mManager);
    const std::string path = Path("round.3ds");
    ASSERT_TRUE(ExportUnscaled(scene, path));
    // The values the scene had, per frame, before the file.
    KVizTakeNode* take = FindNode("Box")->GetCurrentTakeNode();
    KFCurve* before[9] = {take->GetTranslationXCurve(), take->GetTranslationYCurve(),
                          take->GetTranslationZCurve(), take->GetRotationXCurve(),
                          take->GetRotationYCurve(),    take->GetRotationZCurve(),
                          take->GetScalingXCurve(),     take->GetScalingYCurve(),
                          take->GetScalingZCurve()};
    const double statics[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    std::vector<std::array<double, 9>> expected(31);
    for (int frame = 0; frame <= 30; ++frame)
        for (int c = 0; c < 9; ++c)
            expected[frame][c] = before[c] && before[c]->GetKeyCount() > 0
                                     ? before[c]->Evaluate(k3ds_writer::FrameTime(frame))
                                     : statics[c];

    mManager = std::make_unique<KVizSdkManager>();
    ASSERT_NE(ImportUnscaled(path, false), nullptr) << mLastError;
    KVizNode* box = FindNode("Box");
    ASSERT_NE(box, nullptr);
    KVizTakeNode* back = box->GetCurrentTakeNode();
    ASSERT_NE(back, nullptr);
    KFCurve* after[9] = {back->GetTranslationXCurve(), back->GetTranslationYCurve(),
                         back->GetTranslationZCurve(), back->GetRotationXCurve(),
                         back->GetRotationYCurve(),    back->GetRotationZCurve(),
                         back->GetScalingXCurve(),     back->GetScalingYCurve(),
                         back->GetScalingZCurve()};
    for (int frame = 0; frame <= 30; frame += 5) {
        SCOPED_TRACE(frame);
        const KTime time = k3ds_writer::FrameTime(frame);
        double got[9];
        for (int c = 0; c < 9; ++c) {
            ASSERT_NE(after[c], nullptr);
            got[c] = after[c]->Evaluate(time);
        }
        for (int c : {0, 1, 2, 6, 7, 8}) EXPECT_NEAR(got[c], expected[frame][c], 1e-4) << c;
        // Rotations compared as the rotations they make, not as angles.
        double want[3][3], have[3][3];
        k3ds_writer::EulerRows(expected[frame][3], expected[frame][4], expected[frame][5], want);
        k3ds_writer::EulerRows(got[3], got[4], got[5], have);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(have[r][c], want[r][c], 1e-4);
    }
}

// Keys at uneven spacing, some with tension, continuity and bias: the position the node has at
// each frame is the one lib3ds evaluates (the format scales a key's tangents by the length of the
// span on each side against their mean).
TEST_F(AnimationTest, UnevenlySpacedKeysEvaluateAsInLib3ds) {
    struct Key {
        int mFrame;
        float mValue, mTension, mContinuity, mBias;
    };
    const struct {
        const char* mWhat;
        std::vector<Key> mKeys;
    } cases[] = {
        {"plain", {{0, 0, 0, 0, 0}, {10, 10, 0, 0, 0}, {40, 20, 0, 0, 0}, {45, 0, 0, 0, 0}}},
        {"tension, continuity and bias",
         {{0, 0, 0.5f, 0, 0}, {10, 10, 0.3f, 0.2f, -0.4f}, {40, 20, -0.2f, -0.5f, 0.6f},
          {45, 0, 0, 0, 0.5f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        mManager = std::make_unique<KVizSdkManager>();
        const std::string path = Path("uneven.3ds");
        {
            Lib3dsFilePtr file(lib3ds_file_new());
            file->frames = 45;
            Lib3dsNode* node = lib3ds_node_new_object();
            std::strcpy(node->name, "$$$DUMMY");
            std::strcpy(node->data.object.instance, "MOVER");
            node->node_id = 0;
            node->parent_id = LIB3DS_NO_PARENT;
            for (const Key& k : c.mKeys) {
                Lib3dsLin3Key* key = lib3ds_lin3_key_new();
                key->tcb.frame = k.mFrame;
                key->tcb.flags = LIB3DS_USE_TENSION | LIB3DS_USE_CONTINUITY | LIB3DS_USE_BIAS;
                key->tcb.tens = k.mTension;
                key->tcb.cont = k.mContinuity;
                key->tcb.bias = k.mBias;
                key->value[0] = k.mValue;
                lib3ds_lin3_track_insert(&node->data.object.pos_track, key);
            }
            lib3ds_file_insert_node(file.get(), node);
            ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
        }
        Lib3dsFilePtr loaded(lib3ds_file_load(path.c_str()));
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(ImportUnscaled(path), nullptr) << mLastError;
        // A keyframer dummy is named after the null it stands for.
        KVizNode* node = FindNode("MOVER");
        ASSERT_NE(node, nullptr);
        KFCurve* x = node->GetCurrentTakeNode()->GetTranslationXCurve();
        ASSERT_NE(x, nullptr);
        for (int frame = 0; frame <= 45; ++frame) {
            lib3ds_file_eval(loaded.get(), static_cast<Lib3dsFloat>(frame));
            const float expected = loaded->nodes->data.object.pos[0];
            EXPECT_NEAR(x->Evaluate(k3ds_writer::FrameTime(frame)), expected, 1e-3)
                << "frame " << frame;
        }
    }
}

// Rotation tracks turning past a quarter turn, about each axis and in steps of several sizes, some
// with tension, continuity and bias: at every frame, between keys too, the node faces as lib3ds
// evaluates the file's track (its quaternion interpolation of the keys).
TEST_F(AnimationTest, RotationBetweenKeysFollowsLib3dsAtEveryFrame) {
    struct Key {
        int mFrame;
        float mDegrees;
        float mAxis[3];
        float mTension, mContinuity, mBias;
    };
    const struct {
        const char* mWhat;
        std::vector<Key> mKeys;
    } cases[] = {
        {"0 to 100 degrees about z in three keys",
         {{0, 0, {0, 0, 1}, 0, 0, 0}, {15, 50, {0, 0, 1}, 0, 0, 0}, {30, 50, {0, 0, 1}, 0, 0, 0}}},
        {"turntable of 4 x 90 about z",
         {{0, 0, {0, 0, 1}, 0, 0, 0}, {10, 90, {0, 0, 1}, 0, 0, 0}, {20, 90, {0, 0, 1}, 0, 0, 0},
          {30, 90, {0, 0, 1}, 0, 0, 0}, {40, 90, {0, 0, 1}, 0, 0, 0}}},
        {"100 degree steps about y",
         {{0, 0, {0, 1, 0}, 0, 0, 0}, {12, 100, {0, 1, 0}, 0, 0, 0}, {24, 100, {0, 1, 0}, 0, 0, 0},
          {36, 100, {0, 1, 0}, 0, 0, 0}}},
        {"past 180 about x",
         {{0, 20, {1, 0, 0}, 0, 0, 0}, {10, 120, {1, 0, 0}, 0, 0, 0}, {25, 120, {1, 0, 0}, 0, 0, 0}}},
        {"mixed axes, uneven spans, tension, continuity and bias",
         {{0, 10, {0, 0, 1}, 0, 0, 0}, {10, 80, {0, 0, 1}, 0.2f, 0.3f, -0.4f},
          {25, 110, {1, 0, 0}, 0, 0, 0}, {40, 95, {0, 1, 1}, 0, 0, 0.5f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        mManager = std::make_unique<KVizSdkManager>();
        const std::string path = Path("turn.3ds");
        {
            Lib3dsFilePtr file(lib3ds_file_new());
            file->frames = c.mKeys.back().mFrame;
            Lib3dsNode* node = lib3ds_node_new_object();
            std::strcpy(node->name, "$$$DUMMY");
            std::strcpy(node->data.object.instance, "TURN");
            node->node_id = 0;
            node->parent_id = LIB3DS_NO_PARENT;
            for (const Key& k : c.mKeys) {
                Lib3dsQuatKey* key = lib3ds_quat_key_new();
                key->tcb.frame = k.mFrame;
                key->tcb.flags = LIB3DS_USE_TENSION | LIB3DS_USE_CONTINUITY | LIB3DS_USE_BIAS;
                key->tcb.tens = k.mTension;
                key->tcb.cont = k.mContinuity;
                key->tcb.bias = k.mBias;
                key->angle = k.mDegrees * 0.017453292519943295f;
                for (int i = 0; i < 3; ++i) key->axis[i] = k.mAxis[i];
                lib3ds_quat_track_insert(&node->data.object.rot_track, key);
            }
            lib3ds_file_insert_node(file.get(), node);
            ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
        }
        Lib3dsFilePtr loaded(lib3ds_file_load(path.c_str()));
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(ImportUnscaled(path), nullptr) << mLastError;
        KVizNode* node = FindNode("TURN");
        ASSERT_NE(node, nullptr);
        KVizTakeNode* take = node->GetCurrentTakeNode();
        ASSERT_NE(take, nullptr);
        KFCurve* curves[3] = {take->GetRotationXCurve(), take->GetRotationYCurve(),
                              take->GetRotationZCurve()};
        for (int frame = 0; frame <= c.mKeys.back().mFrame; ++frame) {
            lib3ds_file_eval(loaded.get(), static_cast<Lib3dsFloat>(frame));
            const float* q = loaded->nodes->data.object.rot;
            // The same turn in the scene's axes: a file axis (x, y, z) is the scene's (x, z, -y).
            KVizAffineMatrix want, have;
            KVizAffineMatrix::SetRFromQuat(want, KVizQuat(q[0], q[2], -q[1], q[3]));
            const KTime time = k3ds_writer::FrameTime(frame);
            KVizAffineMatrix::SetRFromEuler(have, curves[0]->Evaluate(time),
                                            curves[1]->Evaluate(time), curves[2]->Evaluate(time));
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(have.Get(r, k), want.Get(r, k), 2e-3) << "frame " << frame << " row " << r;
        }
    }
}

// Keys at the ends of the frame range with values at the ends of the float range: the spans and
// slopes lie beyond what an int or a float holds, and the read still gives the keys' values.
TEST_F(AnimationTest, KeysAtTheEndsOfTheFrameAndValueRangesRead) {
    mManager = std::make_unique<KVizSdkManager>();
    const std::string path = Path("far_keys.3ds");
    {
        Lib3dsFilePtr file(lib3ds_file_new());
        Lib3dsNode* node = lib3ds_node_new_object();
        std::strcpy(node->name, "$$$DUMMY");
        std::strcpy(node->data.object.instance, "FAR");
        node->node_id = 0;
        node->parent_id = LIB3DS_NO_PARENT;
        const std::pair<int, float> keys[] = {{INT_MIN, -3e38f}, {0, 3e38f}, {1, -3e38f}, {INT_MAX, 3e38f}};
        for (const auto& [frame, value] : keys) {
            Lib3dsLin3Key* key = lib3ds_lin3_key_new();
            key->tcb.frame = frame;
            key->value[0] = value;
            lib3ds_lin3_track_insert(&node->data.object.pos_track, key);
        }
        lib3ds_file_insert_node(file.get(), node);
        ASSERT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
    }
    ASSERT_NE(ImportUnscaled(path), nullptr) << mLastError;
    KVizNode* node = FindNode("FAR");
    ASSERT_NE(node, nullptr);
    KFCurve* x = node->GetCurrentTakeNode()->GetTranslationXCurve();
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->GetKeyCount(), 4);
    EXPECT_FLOAT_EQ(x->GetKeyValue(1), 3e38f);
    EXPECT_FLOAT_EQ(x->GetKeyValue(2), -3e38f);
}

// A camera of a 4:3 aperture whose field of view is keyed from 30 to 70 degrees beside one whose
// field of view is 30 and still: the file holds for the keyed one, at every key, the angle it
// holds for the still one of that value (the horizontal angle), in either aperture mode.
TEST_F(AnimationTest, KeyedFieldOfViewIsWrittenAsAStillOneIs) {
    for (const auto mode : {KVizCamera::eHORIZONTAL, KVizCamera::eVERTICAL}) {
        SCOPED_TRACE(mode == KVizCamera::eHORIZONTAL ? "horizontal" : "vertical");
        mManager = std::make_unique<KVizSdkManager>();
        KVizScene* scene = mManager->CreateKVizScene();
        for (const char* name : {"Keyed", "Still", "Wide"}) {
            KVizCamera* camera = mManager->CreateKVizCamera();
            camera->SetApertureWidth(0.8);
            camera->SetApertureHeight(0.6);
            camera->SetSqueezeRatio(1.0);
            camera->SetApertureMode(mode);
            KVizNode* node = mManager->CreateKVizNode(name);
            node->SetNodeAttribute(camera);
            scene->GetRootNode()->AddChild(node);
            KVizTakeNode* take = node->CreateTakeNode("default take");
            node->SetCurrentTakeNode("default take");
            camera->SetDefaultFieldOfView(name == std::string("Wide") ? 70.0 : 30.0);
            if (name == std::string("Keyed")) TwoKeys(take->GetFieldOfViewCurve(), 30.0f, 70.0f);
            else TwoKeys(take->GetTranslationXCurve(), 0.0f, 1.0f);
        }
        scene->SetCurrentTakeName("default take");
        const std::string path = Path("fov.3ds");
        ASSERT_TRUE(ExportUnscaled(scene, path));
        Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
        ASSERT_NE(file, nullptr);
        auto fovAt = [&](const char* name, float frame) {
            lib3ds_file_eval(file.get(), frame);
            Lib3dsNode* node = lib3ds_file_node_by_name(file.get(), name, LIB3DS_CAMERA_NODE);
            EXPECT_NE(node, nullptr) << name;
            return node ? node->data.camera.fov : 0.0f;
        };
        EXPECT_NEAR(fovAt("Keyed", 0), fovAt("Still", 0), 1e-3);
        EXPECT_NEAR(fovAt("Keyed", 30), fovAt("Wide", 0), 1e-3);
        if (mode == KVizCamera::eHORIZONTAL) {
            EXPECT_NEAR(fovAt("Keyed", 30), 70.0f, 1e-3);
        }
        Lib3dsCamera* still = lib3ds_file_camera_by_name(file.get(), "Still");
        ASSERT_NE(still, nullptr);
        EXPECT_NEAR(still->fov, fovAt("Still", 0), 1e-3);
    }
}

// Keys between whole frames: a motion whose last key falls between frames 29 and 30 reaches that
// key's value in the file by frame 30, and a long one (keys only) keeps the frames around each key.
TEST_F(AnimationTest, KeysBetweenWholeFramesAreReachedInTheFile) {
    struct Case {
        const char* mWhat;
        double mLastFrame;
    } const cases[] = {{"dense", 29.6}, {"long", 20000.4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        mManager = std::make_unique<KVizSdkManager>();
        KVizScene* scene = mManager->CreateKVizScene();
        KVizMesh* mesh = mManager->CreateKVizMesh("");
        mesh->InitControlPoints(3);
        for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KVizVec4(i == 0, i == 1, i == 2);
        mesh->BeginPolygon();
        for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
        KVizNode* node = mManager->CreateKVizNode("Sub");
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
        KVizTakeNode* take = node->CreateTakeNode("default take");
        node->SetCurrentTakeNode("default take");
        KFCurve* curve = take->GetTranslationXCurve();
        curve->KeyModifyBegin();
        KTime last;
        last.SetSeconds(c.mLastFrame / 30.0);
        for (const auto& [time, value] : {std::pair<KTime, float>{KTime(), 0.0f}, {last, 3.0f}}) {
            const int index = curve->AddKeyAuto(time);
            curve->KeySetValue(index, value);
        }
        curve->KeyModifyEnd();
        scene->SetCurrentTakeName("default take");
        const std::string path = Path("sub.3ds");
        ASSERT_TRUE(ExportUnscaled(scene, path));
        Lib3dsFilePtr file(lib3ds_file_load(path.c_str()));
        ASSERT_NE(file, nullptr);
        const float after = static_cast<float>(std::ceil(c.mLastFrame));
        lib3ds_file_eval(file.get(), after);
        Lib3dsNode* sub = lib3ds_file_node_by_name(file.get(), "Sub", LIB3DS_OBJECT_NODE);
        ASSERT_NE(sub, nullptr);
        EXPECT_NEAR(sub->data.object.pos[0], 3.0f, 1e-5) << "at frame " << after;
        lib3ds_file_eval(file.get(), after - 1.0f);
        EXPECT_NEAR(sub->data.object.pos[0], curve->Evaluate(k3ds_writer::FrameTime(static_cast<int>(after) - 1)), 1e-3);
    }
}

}  // namespace
}  // namespace k3ds_test
