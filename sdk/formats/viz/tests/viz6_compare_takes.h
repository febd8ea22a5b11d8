/*
 * Checks with GoogleTest that scene b has the animation and global settings of scene a, and fills
 * a scene with settings to check. ExpectSameTakes starts the animation half: it goes from objects
 * to their take nodes, from there down the channel trees by recursion, and ends at the curve keys,
 * before it turns to the take records. UseSettings and ExpectSameSettings form the other half, one
 * setting values that the other compares. Numbers are compared without a tolerance throughout. The
 * object walks start from a, so an object found just in b is not reported.
 */
#pragma once
// Comparison of the animation and the scene-wide settings of two scenes for the VIZ 6 reader's
// round trips: every take node of every node, texture, material and constraint, channel by
// channel and key by key; the take records and the current take; the light, time and camera
// settings.
#include <gtest/gtest.h>

#include <string>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "animation/kviz_take_node_container.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace viz6_test {

inline void ExpectSameCurve(const KFCurve* a, const KFCurve* b, const std::string& at) {
    // Either both channels have a curve or neither has; after this line a null a means that b is
    // null too.
    ASSERT_EQ(a == nullptr, b == nullptr) << at;
    if (!a) return;
    EXPECT_EQ(a->GetDefaultValue(), b->GetDefaultValue()) << at;
    // Keys are paired by index below, so a differing count has to stop the comparison first.
    ASSERT_EQ(a->GetKeyCount(), b->GetKeyCount()) << at;
    for (int k = 0; k < a->GetKeyCount(); ++k) {
        KFCurveKeyRecord ka, kb;
        ASSERT_TRUE(a->KeyGet(k, ka) && b->KeyGet(k, kb)) << at << " key " << k;
        EXPECT_EQ(ka.GetTime().Get(), kb.GetTime().Get()) << at << " key " << k;
        EXPECT_EQ(ka.GetValue(), kb.GetValue()) << at << " key " << k;
        EXPECT_TRUE(ka.HasSameTangents(kb)) << at << " key " << k;
    }
}

// The channel trees, children matched by name (their order follows the properties each side
// made first, which a round trip need not keep).
inline void ExpectSameChannels(const KFCurveNode& a, const KFCurveNode& b, const std::string& at) {
    // The path grows with each level: a root R with a child X under "Cube take Walk" reports the
    // child as "Cube take Walk/R/X".
    const std::string path = at + "/" + a.GetName();
    EXPECT_STREQ(a.GetName(), b.GetName()) << path;
    ExpectSameCurve(a.GetCurve(), b.GetCurve(), path);
    // Does not stop on a mismatch, so the children of a are still looked up. This count is also
    // what reveals an extra child in b, as the loop starts from a's children.
    EXPECT_EQ(a.GetCount(), b.GetCount()) << path;
    for (int i = 0; i < a.GetCount(); ++i) {
        const KFCurveNode* child = a.Get(i);
        const KFCurveNode* match = nullptr;
        // Takes the first child of b with the name; two children of a sharing a name would both be
        // compared with that one.
        for (int j = 0; j < b.GetCount() && !match; ++j) {
            if (std::string(b.Get(j)->GetName()) == child->GetName()) match = b.Get(j);
        }
        // Ends this level alone: the remaining children here are skipped, while the levels above
        // go on with their own.
        ASSERT_NE(match, nullptr) << path << "/" << child->GetName();
        ExpectSameChannels(*child, *match, path);
    }
}

// The take nodes other than the default one of a, against b's.
inline void ExpectSameTakeNodes(KVizTakeNodeContainer& a, KVizTakeNodeContainer& b) {
    ASSERT_EQ(a.GetTakeNodeCount(), b.GetTakeNodeCount()) << a.GetName();
    // Index 0 is the default take node, so it is counted but its channels are not compared. With
    // three take nodes, 1 and 2 are compared, by index, which makes their order matter.
    for (int t = 1; t < a.GetTakeNodeCount(); ++t) {
        KVizTakeNode* ta = a.GetTakeNode(t);
        KVizTakeNode* tb = b.GetTakeNode(t);
        const std::string at = std::string(a.GetName()) + " take " + ta->GetName();
        EXPECT_STREQ(ta->GetName(), tb->GetName()) << at;
        ExpectSameChannels(*ta->GetKFCurveNode(), *tb->GetKFCurveNode(), at);
    }
}

// Every node, texture and material of a against b's of the same name.
inline void ExpectSameTakeNodes(KVizScene& a, KVizScene& b) {
    for (int i = 0; i < a.GetNodeCount(); ++i) {
        KVizNode* na = a.GetNode(i);
        // The lookup uses the name alone, so two nodes of a with one name would both be compared
        // with the same node of b. A missing node ends the function, leaving textures, materials
        // and constraints unchecked.
        KVizNode* nb = b.FindNodeByName(KString(na->GetName()));
        ASSERT_NE(nb, nullptr) << na->GetName();
        ExpectSameTakeNodes(*na, *nb);
    }
    for (int i = 0; i < a.GetTextureCount(); ++i) {
        KVizTexture* ta = a.GetTexture(i);
        KVizTexture* tb = b.FindTexture(ta->GetName());
        ASSERT_NE(tb, nullptr) << ta->GetName();
        ExpectSameTakeNodes(*ta, *tb);
    }
    for (int i = 0; i < a.GetMaterialCount(); ++i) {
        KVizSurfaceMaterial* ma = a.GetMaterial(i);
        KVizSurfaceMaterial* mb = b.FindMaterial(ma->GetName());
        ASSERT_NE(mb, nullptr) << ma->GetName();
        ExpectSameTakeNodes(*ma, *mb);
    }
    for (int i = 0; i < a.GetSrcObjectCount(KVizConstraint::ClassId); ++i) {
        // A constraint that is no take node container has no take nodes to compare and is skipped.
        // For the others cb is null if b has no constraint of that name or has one that is no
        // container, and both cases fail below.
        auto* ca = dynamic_cast<KVizTakeNodeContainer*>(a.GetSrcObject(KVizConstraint::ClassId, i));
        auto* cb = ca ? dynamic_cast<KVizTakeNodeContainer*>(
                            b.FindSrcObject(KVizConstraint::ClassId, ca->GetName()))
                      : nullptr;
        if (!ca) continue;
        ASSERT_NE(cb, nullptr) << ca->GetName();
        ExpectSameTakeNodes(*ca, *cb);
    }
}

// Checks the take nodes first, then the current take, then the description and time spans of the
// takes named in a.
inline void ExpectSameTakes(KVizScene& a, KVizScene& b) {
    ExpectSameTakeNodes(a, b);
    EXPECT_STREQ(a.GetCurrentTakeName(), b.GetCurrentTakeName());
    KArrayTemplate<KString*> names;
    a.FillTakeNameArray(names);
    for (int i = 0; i < names.GetCount(); ++i) {
        // The array holds pointers to strings that are deleted here, so the name is copied before
        // its string goes away.
        const KString name = *names[i];
        delete names[i];
        const KVizTakeRecord* ra = a.GetTakeInfo(name);
        const KVizTakeRecord* rb = b.GetTakeInfo(name);
        // The default take is left out before the null checks, so neither scene needs a record for
        // it.
        if (name == "Default") continue;
        ASSERT_NE(ra, nullptr) << name.Buffer();
        ASSERT_NE(rb, nullptr) << name.Buffer();
        EXPECT_STREQ(ra->mDescription.Buffer(), rb->mDescription.Buffer()) << name.Buffer();
        EXPECT_EQ(ra->mLocalTimeSpan.mStart.Get(), rb->mLocalTimeSpan.mStart.Get());
        EXPECT_EQ(ra->mLocalTimeSpan.mStop.Get(), rb->mLocalTimeSpan.mStop.Get());
        EXPECT_EQ(ra->mReferenceTimeSpan.mStart.Get(), rb->mReferenceTimeSpan.mStart.Get());
        EXPECT_EQ(ra->mReferenceTimeSpan.mStop.Get(), rb->mReferenceTimeSpan.mStop.Get());
    }
}

// Settings away from every default, each within what the writer keeps (the fog colour is
// written with a full alpha).
inline void UseSettings(KVizScene& scene, const char* defaultCamera) {
    KVizSceneLightSettings& light = scene.GetGlobalLightSettings();
    // The four components differ from one another, so swapped or dropped channels show up, and the
    // alpha is not 1.0 as it is for the fog colour below.
    light.SetAmbientColor(KVizColorRGBA(0.25, 0.5, 0.75, 0.125));
    light.SetFogEnable(true);
    light.SetFogMode(2);
    light.SetFogDensity(0.5);
    light.SetFogEnd(3000.0);
    light.SetFogStart(20.0);
    light.SetFogColor(KVizColorRGBA(0.1, 0.2, 0.3, 1.0));
    KVizShadowPlane plane;
    plane.mOrigin = KVizVec4(1.0, 2.0, 3.0, 0.0);
    plane.mNormal = KVizVec4(0.0, 0.0, 1.0, 0.0);
    light.AddShadowPlane(plane);
    // The second plane differs from the first in this flag alone, so the pair tests both states of
    // mEnable and the order of the planes.
    plane.mEnable = false;
    light.AddShadowPlane(plane);
    light.SetShadowEnable(true);
    light.SetShadowIntensity(75.0);
    KVizSceneTimeSettings& time = scene.GetGlobalTimeSettings();
    time.SetTimeMode(11);
    time.SetTimeProtocol(0);
    time.SetSnapOnFrameMode(2);
    // Runs from one second before zero to five seconds after it, six seconds in total, so the sign
    // of the start time is tested as well.
    time.SetTimelineTimeSpan({KTime(-KTime::kTicksPerSecond), KTime(5 * KTime::kTicksPerSecond)});
    KVizSceneCameraSettings& camera = scene.GetGlobalCameraSettings();
    camera.SetDefaultCamera(defaultCamera);
    camera.SetDefaultViewingMode(2);
}

// Compares the light, time and camera settings in turn. A differing number of shadow planes ends
// the function, and the time and camera settings are then not compared.
inline void ExpectSameSettings(KVizScene& a, KVizScene& b) {
    KVizSceneLightSettings& la = a.GetGlobalLightSettings();
    KVizSceneLightSettings& lb = b.GetGlobalLightSettings();
    EXPECT_EQ(la.GetAmbientColor(), lb.GetAmbientColor());
    EXPECT_EQ(la.GetFogEnable(), lb.GetFogEnable());
    EXPECT_EQ(la.GetFogMode(), lb.GetFogMode());
    EXPECT_EQ(la.GetFogDensity(), lb.GetFogDensity());
    EXPECT_EQ(la.GetFogStart(), lb.GetFogStart());
    EXPECT_EQ(la.GetFogEnd(), lb.GetFogEnd());
    // Stops at three channels, leaving out the fog alpha, whereas the ambient colour above is
    // compared as a whole.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(la.GetFogColor().Get(c), lb.GetFogColor().Get(c)) << c;
    EXPECT_EQ(la.GetShadowEnable(), lb.GetShadowEnable());
    EXPECT_EQ(la.GetShadowIntensity(), lb.GetShadowIntensity());
    ASSERT_EQ(la.GetShadowPlaneCount(), lb.GetShadowPlaneCount());
    for (int i = 0; i < la.GetShadowPlaneCount(); ++i) {
        const KVizShadowPlane* pa = la.GetShadowPlane(i);
        const KVizShadowPlane* pb = lb.GetShadowPlane(i);
        EXPECT_EQ(pa->mEnable, pb->mEnable) << i;
        // The fourth component of origin and normal is not compared.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(pa->mOrigin[k], pb->mOrigin[k]) << i;
            EXPECT_EQ(pa->mNormal[k], pb->mNormal[k]) << i;
        }
    }
    KVizSceneTimeSettings& ta = a.GetGlobalTimeSettings();
    KVizSceneTimeSettings& tb = b.GetGlobalTimeSettings();
    EXPECT_EQ(ta.GetTimeMode(), tb.GetTimeMode());
    EXPECT_EQ(ta.GetTimeProtocol(), tb.GetTimeProtocol());
    EXPECT_EQ(ta.GetSnapOnFrameMode(), tb.GetSnapOnFrameMode());
    KVizTimeSpan sa, sb;
    ta.GetTimelineTimeSpan(sa);
    tb.GetTimelineTimeSpan(sb);
    EXPECT_EQ(sa.mStart.Get(), sb.mStart.Get());
    EXPECT_EQ(sa.mStop.Get(), sb.mStop.Get());
    // Covers the number of markers and which one is current, but not what the markers themselves
    // hold.
    EXPECT_EQ(ta.GetTimeMarkerCount(), tb.GetTimeMarkerCount());
    EXPECT_EQ(ta.GetCurrentTimeMarker(), tb.GetCurrentTimeMarker());
    KVizSceneCameraSettings& ca = a.GetGlobalCameraSettings();
    KVizSceneCameraSettings& cb = b.GetGlobalCameraSettings();
    EXPECT_STREQ(ca.GetDefaultCamera(), cb.GetDefaultCamera());
    EXPECT_EQ(ca.GetDefaultViewingMode(), cb.GetDefaultViewingMode());
}

}  // namespace viz6_test
