// Scenes written by the Collada writer and read back by the Collada reader: what COLLADA keeps
// comes back (transforms, cameras, lights, animation keys); what it loses is listed below.
#include <pthread.h>

#include <cmath>
#include <functional>

#include "core/math/kviz_affine_matrix.h"
#include "scene/kviz_null.h"
#include "formats/collada/tests/collada_writer_scene_support.h"

namespace {

// What a scene loses on its way through a Collada document and this system's reader.
struct Loss {
    // Used as the property key in RecordProperty, so each entry needs its own text: a second value
    // recorded under the same key would replace the first.
    const char* mWhat;
    const char* mWhy;
};
// Nothing here is asserted; the entries explain the tolerances and the gaps in the comparisons
// below and are recorded when WhatColladaKeepsComesBack reaches its end.
const Loss kLosses[] = {
    {"post-rotation of camera and light nodes",
     "the writer turns them to COLLADA's viewing axis; the reader sets its own fixed turn"},
    {"aperture width and height", "written in centimetres cut to five decimals"},
    {"key times", "written in seconds with six decimals (a microsecond)"},
    {"key values and tangents", "single precision, six decimals"},
    {"geometric transform", "becomes a child node \"<name>-Pivot\" holding the attribute"},
    {"visibility animation", "the reader has no visibility target"},
    {"field of view X and Y animation", "the reader keys both into the one field of view curve"},
    {"baked matrix animation of a shear",
     "read as the nearest translation, rotation and scaling at each key (its origin exact)"},
    {"null, marker and camera switcher attributes", "COLLADA has no element for them"},
    {"curves of one key", "only curves of two keys or more are written"},
    {"inherit types other than 1 (RSrs)",
     "COLLADA nests plain matrix products; a parent's scaling applied otherwise is not kept"},
};

using RoundTrip = ColladaSceneWriterTest;

// Pointers to member functions, so one loop can fetch the same curve from the written take and
// from the read one.
const CurveGetter kTransformCurves[] = {
    &KVizTakeNode::GetTranslationXCurve, &KVizTakeNode::GetTranslationYCurve,
    &KVizTakeNode::GetTranslationZCurve, &KVizTakeNode::GetRotationXCurve,
    &KVizTakeNode::GetRotationYCurve,    &KVizTakeNode::GetRotationZCurve,
    &KVizTakeNode::GetScalingXCurve,     &KVizTakeNode::GetScalingYCurve,
    &KVizTakeNode::GetScalingZCurve};

// The ASSERT lines leave this helper only, and the calling test goes on with its next check. The
// key counts must agree before the loop, because both curves are indexed by the same i.
void ExpectSameKeys(KFCurve* written, KFCurve* read) {
    ASSERT_NE(written, nullptr);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetKeyCount(), written->GetKeyCount());
    for (int i = 0; i < written->GetKeyCount(); ++i) {
        SCOPED_TRACE(i);
        // Six decimals in the document explain the 1e-6: a key at 1/3 s is written as 0.333333,
        // which is off by about 3.3e-7.
        EXPECT_NEAR(read->GetKeyTime(i).GetSeconds(), written->GetKeyTime(i).GetSeconds(), 1e-6);
        EXPECT_NEAR(read->GetKeyValue(i), written->GetKeyValue(i), 1e-5);
        const int interpolation = written->GetKeyInterpolation(i);
        EXPECT_EQ(read->GetKeyInterpolation(i), interpolation);
        // Slopes are compared for cubic keys alone, since a linear or constant segment is fully
        // given by its key times and values.
        if (interpolation != KFCURVE_INTERPOLATION_CUBIC) continue;
        // No segment lies to the left of the first key, so its left slope shapes nothing and may
        // differ.
        if (i > 0) {
            EXPECT_NEAR(read->GetLeftDerivative(i), written->GetLeftDerivative(i), 1e-4);
        }
        // Likewise for the right slope of the last key. With the three translation X keys of node
        // b this leaves four slopes to compare: 2.0 after key 0, -1.0 and 1.5 around key 1, and
        // 0.5 before key 2.
        if (i + 1 < written->GetKeyCount()) {
            EXPECT_NEAR(read->GetRightDerivative(i), written->GetRightDerivative(i), 1e-4);
        }
    }
}

// Compares x, y and z and leaves the fourth component out; a failure prints the index of the
// component.
void ExpectNear(const KVizVec4& read, const KVizVec4& written, double tolerance) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(read[c], written[c], tolerance) << c;
}

class RoundTripScene : public RoundTrip {
protected:
    KVizScene* Build() { return BuildTransformScene(); }
};

// Nodes are paired by name, so a name changed on the way shows as a missing node. Ordinary nodes
// are compared by global matrix, camera and light nodes by local values, attributes by their
// fields and curves key by key.
TEST_F(RoundTripScene, WhatColladaKeepsComesBack) {
    KVizScene* written = Build();
    const std::string path = Path("roundtrip.dae");
    ASSERT_TRUE(WriteScene(written, path)) << Messages();
    ExpectWellFormed(path);
    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(path, read)) << Messages();

    // Ordinary nodes: the whole transform, and so the global matrices.
    for (const char* name : {"a", "b", "bone"}) {
        SCOPED_TRACE(name);
        KVizNode* w = Find(written, name);
        KVizNode* r = Find(read, name);
        // Stops the test here, because r is dereferenced in the lines that follow.
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->GetParent(), nullptr);
        EXPECT_STREQ(r->GetParent()->GetName(), w->GetParent()->GetName());
        // The three nodes form one chain, bone under b under a, so an error in an ancestor also
        // shows in the matrices below it. All three use inherit type 1, the one that a nesting of
        // plain matrix products keeps.
        const KVizAffineMatrix wm = w->EvaluateGlobalTransform();
        const KVizAffineMatrix rm = r->EvaluateGlobalTransform();
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(rm.mData[i][j], wm.mData[i][j], 1e-6);
        }
        // Different splits into order, pre-rotation and pivots can give the same matrix, so these
        // parts are compared on their own as well. The rotation and scaling offsets are covered
        // through the matrix.
        int writtenOrder = 0;
        int readOrder = 0;
        w->GetRotationOrder(0, writtenOrder);
        r->GetRotationOrder(0, readOrder);
        EXPECT_EQ(readOrder, writtenOrder);
        ExpectNear(r->GetPreRotation(0), w->GetPreRotation(0), 1e-6);
        ExpectNear(r->GetPostRotation(0), w->GetPostRotation(0), 1e-6);
        ExpectNear(r->GetRotationPivot(0), w->GetRotationPivot(0), 1e-6);
        ExpectNear(r->GetScalingPivot(0), w->GetScalingPivot(0), 1e-6);
    }
    // Matching matrices would not show that the bone lost its skeleton attribute, hence the
    // separate check.
    ASSERT_NE(Find(read, "bone")->GetSkeleton(), nullptr);

    // Camera and light nodes keep their own transform values.
    for (const char* name : {"eye", "ortho", "point", "sun", "spot"}) {
        // Global matrices are left out for these nodes because their post-rotation is not kept;
        // the translation and rotation values themselves must still match.
        SCOPED_TRACE(name);
        KVizVec4 w;
        KVizVec4 r;
        Find(written, name)->GetLclTranslation(w);
        Find(read, name)->GetLclTranslation(r);
        ExpectNear(r, w, 1e-6);
        Find(written, name)->GetLclRotation(w);
        Find(read, name)->GetLclRotation(r);
        ExpectNear(r, w, 1e-6);
    }
    KVizCamera* camera = Find(read, "eye")->GetCamera();
    ASSERT_NE(camera, nullptr);
    // The expected camera figures repeat the ones set in BuildTransformScene; change them in both
    // places.
    EXPECT_EQ(camera->GetProjectionType(), KVizCamera::ePERSPECTIVE);
    EXPECT_EQ(camera->GetApertureMode(), KVizCamera::eHORIZONTAL);
    EXPECT_NEAR(camera->GetDefaultFieldOfView(), 45.0, 1e-6);
    EXPECT_NEAR(camera->GetNearPlane(), 0.5, 1e-6);
    EXPECT_NEAR(camera->GetFarPlane(), 500.0, 1e-6);
    // The wider 2e-5 leaves room for apertures written in centimetres cut to five decimals.
    EXPECT_NEAR(camera->GetApertureWidth(), 1.5, 2e-5);
    EXPECT_NEAR(camera->GetApertureHeight(), 1.0, 2e-5);
    EXPECT_NEAR(camera->GetSqueezeRatio(), 1.25, 1e-6);
    KVizCamera* ortho = Find(read, "ortho")->GetCamera();
    ASSERT_NE(ortho, nullptr);
    EXPECT_EQ(ortho->GetProjectionType(), KVizCamera::eORTHOGRAPHIC);
    EXPECT_NEAR(ortho->GetOrthoZoom(), 2.5, 1e-6);
    for (const char* name : {"point", "sun", "spot"}) {
        SCOPED_TRACE(name);
        KVizLight* w = Find(written, name)->GetLight();
        KVizLight* r = Find(read, name)->GetLight();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetLightType(), w->GetLightType());
        KVizColorRGBA wc;
        KVizColorRGBA rc;
        w->GetDefaultColor(wc);
        r->GetDefaultColor(rc);
        // Red, green and blue are compared; alpha is not.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rc.Get(c), wc.Get(c), 1e-6);
        EXPECT_NEAR(r->GetDefaultIntensity(), w->GetDefaultIntensity(), 1e-4);
        // BuildTransformScene gives all three lights a cone angle of 35, but only a spot light has
        // a cone to bring back.
        if (w->GetLightType() == KVizLight::eSPOT) {
            EXPECT_NEAR(r->GetDefaultConeAngle(), w->GetDefaultConeAngle(), 1e-6);
        }
    }
    // The ambient colour belongs to the scene and not to a node. Its three components differ, so a
    // swapped pair would fail.
    const KVizColorRGBA ambient = read->GetGlobalLightSettings().GetAmbientColor();
    EXPECT_NEAR(ambient.Get(0), 0.125, 1e-6);
    EXPECT_NEAR(ambient.Get(1), 0.25, 1e-6);
    EXPECT_NEAR(ambient.Get(2), 0.5, 1e-6);

    // Keys.
    KVizTakeNode* writtenTake = Find(written, "b")->GetCurrentTakeNode();
    // The take is used just as the reader left it: unlike the tests below, nothing here selects
    // "Take 001" first.
    KVizTakeNode* readTake = Find(read, "b")->GetCurrentTakeNode();
    ASSERT_NE(readTake, nullptr);
    for (const CurveGetter getter : kTransformCurves) {
        KFCurve* curve = (writtenTake->*getter)();
        // Curves of one key are not written, so they are passed over. For node b this leaves
        // translation X with three keys, and rotation Y and scaling Z with two each.
        if (curve && curve->GetKeyCount() > 1) ExpectSameKeys(curve, (readTake->*getter)());
    }
    // Animated channels outside the node transform. BuildTransformScene gives each of them two
    // keys, so they need no check of the key count before the comparison.
    const struct {
        const char* mNode;
        CurveGetter mCurve;
    } channels[] = {{"spot", &KVizTakeNode::GetIntensityCurve},
                    {"spot", &KVizTakeNode::GetConeAngleCurve},
                    {"eye", &KVizTakeNode::GetFieldOfViewCurve}};
    for (const auto& channel : channels) {
        KVizTakeNode* w = Find(written, channel.mNode)->GetCurrentTakeNode();
        KVizTakeNode* r = Find(read, channel.mNode)->GetCurrentTakeNode();
        ASSERT_NE(r, nullptr) << channel.mNode;
        ExpectSameKeys((w->*channel.mCurve)(), (r->*channel.mCurve)());
    }
    // What is not compared above, and why, goes with the test's results.
    for (const Loss& loss : kLosses) RecordProperty(loss.mWhat, loss.mWhy);
}

// Runs the work on a thread whose stack a walk recursing once per level of a hierarchy a
// thousand levels deep would overflow (the reader took over a kilobyte a level).
void RunOnColladaTestStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 262144 bytes, or about 262 for each of a thousand levels; a walk using a kilobyte a level
    // would need around four times the whole stack.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // Captures nothing, so it converts to the plain function pointer pthread_create takes; the
    // work travels through the void pointer, whose const is cast away here and put back inside.
    auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
    // The join must come before the return: the thread uses the caller's function object and
    // writes to variables captured by reference, and after it the caller can read their results.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

KTime AtSeconds(double seconds) {
    KTime time;
    time.SetSeconds(seconds);
    return time;
}

// A document nesting a thousand nodes, each one up from its parent, and animations a thousand
// deep keying the deepest node, is read on a small stack; the scene read is written on it, and
// that document read on it again.
TEST_F(RoundTrip, DeepHierarchiesTravelBothWaysOnASmallStack) {
    // Node ids run from n0 to n999, so the deepest node is n999 and its parent n998.
    const int depth = 1000;
    std::string nodes;
    for (int i = 0; i < depth; ++i) {
        // Each node adds 1 to Y, which puts node i at height i + 1 and the deepest at 1000. The
        // sid "t" is what the channel target "n999/t.X" refers to.
        nodes += "<node id=\"n" + std::to_string(i) + "\"><translate sid=\"t\">0 1 0</translate>";
    }
    for (int i = 0; i < depth; ++i) nodes += "</node>";
    const std::string last = "n" + std::to_string(depth - 1);
    std::string animations = "<library_animations>";
    // 990 wrappers around the element that holds the channel, 991 levels in all.
    for (int i = 0; i < depth - 10; ++i) animations += "<animation>";
    animations += "<animation><source id=\"t\"><float_array id=\"ta\" count=\"2\">0 1</float_array>"
                  "<technique_common><accessor source=\"#ta\" count=\"2\"/></technique_common></source>"
                  "<source id=\"v\"><float_array id=\"va\" count=\"2\">0 4</float_array>"
                  "<technique_common><accessor source=\"#va\" count=\"2\"/></technique_common></source>"
                  "<sampler id=\"s\"><input semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" "
                  "source=\"#v\"/></sampler><channel source=\"#s\" target=\"" + last + "/t.X\"/></animation>";
    for (int i = 0; i < depth - 10; ++i) animations += "</animation>";
    animations += "</library_animations>";
    // Used on the scene from the hand-made document and again on the one read from the written
    // file, so both directions meet the same expectations.
    const auto expectDeepest = [&](KVizScene* scene) {
        KVizNode* deepest = Find(scene, last.c_str());
        ASSERT_NE(deepest, nullptr);
        ASSERT_NE(deepest->GetParent(), nullptr);
        EXPECT_STREQ(deepest->GetParent()->GetName(), ("n" + std::to_string(depth - 2)).c_str());
        // Without the take selected, the evaluation would not be tied to the keys read into it.
        deepest->SetCurrentTakeNode("Take 001");
        const KVizVec4 end = deepest->EvaluateGlobalTransformAtTime(AtSeconds(1.0)).GetT();
        // At 1 s the second key gives X the value 4; no other node moves in X. Y is the sum of a
        // thousand steps of 1.
        EXPECT_NEAR(end[0], 4.0, 1e-4);
        EXPECT_NEAR(end[1], depth, 1e-3);
    };
    KVizScene* scene = nullptr;
    bool done = false;
    // The animations stand before the visual scene, so the channel names a node that comes later
    // in the document.
    const std::string document = Document(animations + VisualScene(nodes));
    // Only the reading runs on the small stack; the result is passed out through done and checked
    // on the test's own thread.
    RunOnColladaTestStack([&] { done = Read(document, scene); });
    ASSERT_TRUE(done) << Messages();
    expectDeepest(scene);
    const std::string path = Path("deep.dae");
    RunOnColladaTestStack([&] { done = WriteScene(scene, path); });
    ASSERT_TRUE(done) << Messages();
    KVizScene* read = nullptr;
    RunOnColladaTestStack([&] { done = ReadFile(path, read); });
    ASSERT_TRUE(done) << Messages();
    expectDeepest(read);
}

// What the writer bakes into matrices comes back moving: a camera aimed at a moving target while
// moving itself stands and looks where the scene has it at every frame; a node below an
// unevenly scaled parent that inherits its scaling otherwise (its matrix sheared) keeps its
// shape at rest and its origin at every frame. A light's colour keys come back per component.
TEST_F(RoundTrip, MatrixAnimationsAndLightColoursComeBack) {
    KVizScene* scene = NewScene();
    KVizNode* aim = AddNode(scene, "aim");
    aim->SetNodeAttribute(KVizNull::Create(mManager.get(), ""));
    Animate(aim, &KVizTakeNode::GetTranslationYCurve, {{0.0, 0.0f}, {1.0, 5.0f}});
    KVizNode* cam = AddNode(scene, "cam2");
    AddCamera(cam);
    cam->SetLclTranslation(KVizVec4(0, 0, 10));
    cam->SetLookAtTarget(aim);
    Animate(cam, &KVizTakeNode::GetTranslationXCurve, {{0.0, 0.0f}, {1.0, 10.0f}});
    // Z is keyed at a steady 10, so the camera stands at (10s, 0, 10) at second s while its target
    // is at (0, 5s, 0).
    Animate(cam, &KVizTakeNode::GetTranslationZCurve, {{0.0, 10.0f}, {1.0, 10.0f}});

    KVizNode* wide = AddNode(scene, "wide");
    wide->SetLclScaling(KVizVec4(2, 1, 1));
    KVizNode* kid = AddNode(wide, "kid");
    AddQuad(kid);
    // Type 0 does not combine with the parent as a plain matrix product, so under the uneven
    // scaling of "wide" the kid's matrix has to be baked, and it holds a shear.
    kid->SetTransformationInheritType(0);
    kid->SetLclTranslation(KVizVec4(1, 2, 0));
    kid->SetLclRotation(KVizVec4(0, 0, 45));
    Animate(kid, &KVizTakeNode::GetRotationZCurve, {{0.0, 45.0f}, {1.0, 90.0f}});

    KVizNode* lamp = AddNode(scene, "lamp");
    AddLight(lamp, KVizLight::ePOINT);
    Animate(lamp, &KVizTakeNode::GetColorXCurve, {{0.0, 1.0f}, {1.0, 0.25f}});
    // Blue gets its second key at 0.5 s and red at 1 s. Had the components been merged onto shared
    // times, each curve would hold three keys and fail the count in ExpectSameKeys.
    Animate(lamp, &KVizTakeNode::GetColorZCurve, {{0.0, 0.0f}, {0.5, 0.75f}});

    const std::string path = Path("matrices.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(path, read)) << Messages();
    // A successful read is not enough here: neither of these two complaints may appear among the
    // messages.
    EXPECT_EQ(Messages().find("unknown animation channel"), std::string::npos) << Messages();
    EXPECT_EQ(Messages().find("Number of outputs"), std::string::npos) << Messages();
    // Selects the keyed take on the nodes read back; on the written nodes Animate has already done
    // so.
    for (const char* name : {"cam2", "kid", "lamp"}) Find(read, name)->SetCurrentTakeNode("Take 001");

    KVizNode* back = Find(read, "cam2");
    // Times on whole frames at both 24 and 30 frames a second: 1/3 s is frame 8 or frame 10.
    for (double seconds : {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}) {
        SCOPED_TRACE(seconds);
        const KVizAffineMatrix before = cam->EvaluateGlobalTransformAtTime(AtSeconds(seconds));
        const KVizAffineMatrix after = back->EvaluateGlobalTransformAtTime(AtSeconds(seconds));
        ExpectNear(after.GetT(), before.GetT(), 1e-3);
        // A camera looks down its X axis, at its target (the scene's evaluation leaves aims to
        // the host).
        KVizVec4 look = aim->EvaluateGlobalTransformAtTime(AtSeconds(seconds)).GetT() - before.GetT();
        // At 1 s the camera is at (10, 0, 10) and the target at (0, 5, 0): the difference (-10, 5,
        // -10) has length 15, so the direction is (-2/3, 1/3, -2/3).
        look.Normalize();
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(after.mData[0][c], look[c], 1e-3) << c;
    }

    KVizNode* kidBack = Find(read, "kid");
    ASSERT_NE(kidBack->GetMesh(), nullptr);
    // Applies the node's geometric transform first and its global transform after, so a shape
    // offset kept in either one counts in the comparison.
    const auto world = [](KVizNode* node, double seconds, const KVizVec4& point) {
        KVizAffineMatrix geometric;
        geometric.SetTRS(node->GetGeometricTranslation(0), node->GetGeometricRotation(0),
                         node->GetGeometricScaling(0));
        return node->EvaluateGlobalTransformAtTime(AtSeconds(seconds)).MultT(geometric.MultT(point));
    };
    // At rest all four corners must agree, which shows the whole shape and not just its place. The
    // corners of the written quad are sent through both nodes.
    for (int i = 0; i < 4; ++i) {
        const KVizVec4 point = kid->GetMesh()->GetControlPointAt(i);
        ExpectNear(world(kidBack, 0.0, point), world(kid, 0.0, point), 1e-4);
    }
    // Only the origin is followed over time, since a shear read as the nearest translation,
    // rotation and scaling can move other points.
    for (double seconds : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        ExpectNear(world(kidBack, seconds, KVizVec4()), world(kid, seconds, KVizVec4()), 1e-4);
    }
    // The loss must also be reported, with the name of the node it concerns.
    EXPECT_NE(Messages().find("The matrix animation of node kid holds a shear"), std::string::npos)
        << Messages();

    KVizTakeNode* lampBefore = lamp->GetCurrentTakeNode();
    KVizTakeNode* lampAfter = Find(read, "lamp")->GetCurrentTakeNode();
    // Green has no keys in this scene, so red and blue are compared.
    ExpectSameKeys(lampBefore->GetColorXCurve(), lampAfter->GetColorXCurve());
    ExpectSameKeys(lampBefore->GetColorZCurve(), lampAfter->GetColorZCurve());
}

}  // namespace
