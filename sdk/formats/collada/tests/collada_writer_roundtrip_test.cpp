// Scenes written by the Collada writer and read back by the Collada reader: what COLLADA keeps
// comes back (transforms, cameras, lights, animation keys); what it loses is listed below.
#include <cmath>

#include "core/math/kviz_affine_matrix.h"
#include "formats/collada/tests/collada_writer_scene_support.h"

namespace {

// What a scene loses on its way through a Collada document and this system's reader.
struct Loss {
    const char* mWhat;
    const char* mWhy;
};
const Loss kLosses[] = {
    {"post-rotation of camera and light nodes",
     "the writer turns them to COLLADA's viewing axis; the reader sets its own fixed turn"},
    {"aperture width and height", "written in centimetres cut to five decimals"},
    {"key times", "written in seconds with six decimals (a microsecond)"},
    {"key values and tangents", "single precision, six decimals"},
    {"geometric transform", "becomes a child node \"<name>-Pivot\" holding the attribute"},
    {"visibility animation", "the reader has no visibility target"},
    {"animated light colour", "written per component; the reader keys a colour channel as a whole"},
    {"field of view X and Y animation", "the reader keys both into the one field of view curve"},
    {"baked matrix animation", "the reader has no matrix target"},
    {"null, marker and camera switcher attributes", "COLLADA has no element for them"},
    {"curves of one key", "only curves of two keys or more are written"},
    {"inherit types other than 1 (RSrs)",
     "COLLADA nests plain matrix products; a parent's scaling applied otherwise is not kept"},
};

using RoundTrip = ColladaSceneWriterTest;

const CurveGetter kTransformCurves[] = {
    &KVizTakeNode::GetTranslationXCurve, &KVizTakeNode::GetTranslationYCurve,
    &KVizTakeNode::GetTranslationZCurve, &KVizTakeNode::GetRotationXCurve,
    &KVizTakeNode::GetRotationYCurve,    &KVizTakeNode::GetRotationZCurve,
    &KVizTakeNode::GetScalingXCurve,     &KVizTakeNode::GetScalingYCurve,
    &KVizTakeNode::GetScalingZCurve};

void ExpectSameKeys(KFCurve* written, KFCurve* read) {
    ASSERT_NE(written, nullptr);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetKeyCount(), written->GetKeyCount());
    for (int i = 0; i < written->GetKeyCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(read->GetKeyTime(i).GetSeconds(), written->GetKeyTime(i).GetSeconds(), 1e-6);
        EXPECT_NEAR(read->GetKeyValue(i), written->GetKeyValue(i), 1e-5);
        const int interpolation = written->GetKeyInterpolation(i);
        EXPECT_EQ(read->GetKeyInterpolation(i), interpolation);
        if (interpolation != KFCURVE_INTERPOLATION_CUBIC) continue;
        if (i > 0) {
            EXPECT_NEAR(read->GetLeftDerivative(i), written->GetLeftDerivative(i), 1e-4);
        }
        if (i + 1 < written->GetKeyCount()) {
            EXPECT_NEAR(read->GetRightDerivative(i), written->GetRightDerivative(i), 1e-4);
        }
    }
}

void ExpectNear(const KVizVec4& read, const KVizVec4& written, double tolerance) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(read[c], written[c], tolerance) << c;
}

class RoundTripScene : public RoundTrip {
protected:
    KVizScene* Build() { return BuildTransformScene(); }
};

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
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->GetParent(), nullptr);
        EXPECT_STREQ(r->GetParent()->GetName(), w->GetParent()->GetName());
        const KVizAffineMatrix wm = w->EvaluateGlobalTransform();
        const KVizAffineMatrix rm = r->EvaluateGlobalTransform();
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(rm.mData[i][j], wm.mData[i][j], 1e-6);
        }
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
    ASSERT_NE(Find(read, "bone")->GetSkeleton(), nullptr);

    // Camera and light nodes keep their own transform values.
    for (const char* name : {"eye", "ortho", "point", "sun", "spot"}) {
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
    EXPECT_EQ(camera->GetProjectionType(), KVizCamera::ePERSPECTIVE);
    EXPECT_EQ(camera->GetApertureMode(), KVizCamera::eHORIZONTAL);
    EXPECT_NEAR(camera->GetDefaultFieldOfView(), 45.0, 1e-6);
    EXPECT_NEAR(camera->GetNearPlane(), 0.5, 1e-6);
    EXPECT_NEAR(camera->GetFarPlane(), 500.0, 1e-6);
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
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rc.Get(c), wc.Get(c), 1e-6);
        EXPECT_NEAR(r->GetDefaultIntensity(), w->GetDefaultIntensity(), 1e-4);
        if (w->GetLightType() == KVizLight::eSPOT) {
            EXPECT_NEAR(r->GetDefaultConeAngle(), w->GetDefaultConeAngle(), 1e-6);
        }
    }
    const KVizColorRGBA ambient = read->GetGlobalLightSettings().GetAmbientColor();
    EXPECT_NEAR(ambient.Get(0), 0.125, 1e-6);
    EXPECT_NEAR(ambient.Get(1), 0.25, 1e-6);
    EXPECT_NEAR(ambient.Get(2), 0.5, 1e-6);

    // Keys.
    KVizTakeNode* writtenTake = Find(written, "b")->GetCurrentTakeNode();
    KVizTakeNode* readTake = Find(read, "b")->GetCurrentTakeNode();
    ASSERT_NE(readTake, nullptr);
    for (const CurveGetter getter : kTransformCurves) {
        KFCurve* curve = (writtenTake->*getter)();
        if (curve && curve->GetKeyCount() > 1) ExpectSameKeys(curve, (readTake->*getter)());
    }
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

}  // namespace
