/*
 * Checks how transforms, visibility and node data cross between host objects and plugin nodes. The
 * kinematics tests write host parameters and read them back as local values, pivots or row-major
 * 4x4 matrices with the translation in elements 12 to 14. The geometry tests bind a node to a host
 * object, run a converter on the pair and inspect the side that was written: the node after an
 * export, the host's visibility property after an import. The last test needs no scene and checks
 * index arithmetic alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "converter_fixture.h"
#include "core/object/kviz_user_notification.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/kinematics_converter.h"
#include "scene/kviz_skeleton.h"

using namespace Halvex;

using KinematicsTest = ConverterTest;

TEST_F(KinematicsTest, LocalValuesGlobalMatricesAndPivots) {
    X3DObject parent = root_.AddNull(L"p");
    X3DObject child = parent.AddNull(L"c");
    parent.PutParameterValue(L"posy", CValue(3.0));
    child.PutParameterValue(L"rotx", CValue(90.0));
    child.PutParameterValue(L"sclz", CValue(2.0));
    KinematicsConverter kinematics{child};
    double r[3], s[3], t[3];
    kinematics.GetLocalRotation(r);
    kinematics.GetLocalScaling(s);
    kinematics.GetLocalTranslation(t);
    EXPECT_NEAR(r[0], 90.0, 1e-6);
    EXPECT_EQ(s[2], 2.0);
    EXPECT_EQ(t[1], 0.0);

    double global[16];
    kinematics.GetGlobalMatrix(global, false);
    EXPECT_NEAR(global[13], 3.0, 1e-12);  // row 3, column 1: the parent's translation
    // A quarter turn about Z, with the X axis going to Y, plus a translation of (4, 5, 6). The
    // child sits under a parent at y = 3, so its local y has to become 2 for the global value to
    // read 5. The rows have unit length, so the earlier scale of 2 on Z must go as well.
    const double wanted[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    kinematics.SetGlobalMatrix(wanted, false);
    kinematics.GetGlobalMatrix(global, false);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(global[i], wanted[i], 1e-9) << i;

    kinematics.SetRotationOrder(4);
    EXPECT_EQ(kinematics.GetRotationOrder(), 4);
    EXPECT_FALSE(kinematics.HasStaticKinematicState());

    child.PutParameterValue(L"protz", CValue(12.0));
    // Seven is a marker that no export here produces, so an untouched slot can be told from one
    // written with 0 or 1.
    double pivots[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    ExportPivots(CRef(), pivots);
    for (double value : pivots) EXPECT_EQ(value, 7.0);
    ExportPivots(child, pivots);
    // The protz value lands in the last slot of the second triple. Slot 6 opens the third triple
    // and must be written as 1, not left at the marker or cleared to 0.
    EXPECT_EQ(pivots[5], 12.0);
    EXPECT_EQ(pivots[6], 1.0);
}

TEST_F(KinematicsTest, ComposeRotationAimsTheHostCameraAtItsInterest) {
    GeometryConverter converter(manager_.get(), nullptr);
    // The base direction is -Z. The cases are a general direction, the base itself (no turn), its
    // exact opposite (a half turn, where the two vectors alone fix no axis), straight up with
    // length 5, and one leaning slightly towards +Z.
    const KVizVec4 directions[] = {{1, 2, -3, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}, {0, 5, 0, 1}, {-2, 0.5, 0.1, 1}};
    for (const KVizVec4& direction : directions) {
        KVizVec4 angles;
        converter.ComposeRotation(angles, KVizVec4(0, 0, -1, 1), direction, KVizVec4(0, 0, 0, 1));
        X3DObject camera = root_.AddCamera(L"Camera", L"cam");
        // The angles go into the host's rotation parameters unchanged, so the result must already
        // be in degrees and fit the rotation order of a new camera.
        for (int i = 0; i < 3; ++i) camera.PutParameterValue(i == 0 ? L"rotx" : i == 1 ? L"roty" : L"rotz", CValue(angles[i]));
        double global[16];
        KinematicsConverter(camera).GetGlobalMatrix(global, false);
        // The camera looks down its -Z axis (row 2).
        const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
        // Row 2 is the camera's +Z axis, hence the minus sign. Only the direction counts: (0, 5,
        // 0) has length 5 and is compared as (0, 1, 0).
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(-global[8 + c], direction[c] / length, 1e-9) << direction[0] << " " << c;
    }
    // A zero direction gives no rotation.
    KVizVec4 angles(9, 9, 9, 9);
    // The angles start at 9, so reading 0 afterwards proves that they were written even though a
    // zero vector cannot be normalized.
    converter.ComposeRotation(angles, KVizVec4(0, 0, -1, 1), KVizVec4(0, 0, 0, 1), KVizVec4(0, 0, 0, 1));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(angles[i], 0.0, 1e-12);
}

namespace {

// Gives null both when the node has no attribute and when the attribute is of another type. The
// node itself must not be null.
KVizSkeleton* SkeletonOf(PluginNode* node) {
    return dynamic_cast<KVizSkeleton*>(node->GetNodeAttribute());
}

}  // namespace

using GeometryConverterTest = ConverterTest;

TEST_F(GeometryConverterTest, EachHostTypeExportsItsNodeData) {
    // The nodes below keep a plain pointer to this object, so it has to outlive their exports.
    KVizUserNotification notification{KString(""), KString("")};
    notification.Init();
    notification.DefineMessage(kMessageImplicitGeometry, KString("Implicit geometry is not supported."),
                               KString("Please convert it before exporting."), 2);
    X3DObject model = root_.AddModel(CRefArray(), L"M");
    X3DObject camera = root_.AddCamera(L"Camera", L"cam");
    X3DObject spot = root_.AddLight(L"Light_Spot", false, L"spot");
    ChainRoot chain = root_.Add3DChain(MATH::CVector3(), MATH::CVector3(0, 5, 0), MATH::CVector3(0, 0, 1), L"arm");
    struct Case {
        CRef object;
        int skeletonType;  // -1: no attribute
    };
    const Case cases[] = {
        {model, -1},
        {model.AddNull(L"n"), -1},
        {Camera(camera).GetInterest(), -1},
        {Light(spot).GetInterest(), -1},
        {root_.AddPrimitive(L"Cube", L"box"), -1},
        {chain, KVizSkeleton::eRoot},
        {chain.GetBones().GetItem(0L), KVizSkeleton::eLimbNode},
        {chain.GetEffector(), KVizSkeleton::eEffector},
    };
    for (const Case& c : cases) {
        // An offset other than zero shows that the translation came from the host object and is
        // not the node's default.
        X3DObject(c.object).PutParameterValue(L"posx", CValue(2.5));
        PluginNode* node = Node("node", c.object);
        node->mUserNotification = &notification;
        auto* converter = new GeometryConverter(manager_.get(), node);
        converter->ExportObject();
        EXPECT_TRUE(node->GetVisibility());
        EXPECT_EQ(node->GetShadingMode(), 4);
        KVizVec4 translation;
        node->GetLclTranslation(translation);
        EXPECT_EQ(translation[0], 2.5);
        KVizSkeleton* skeleton = SkeletonOf(node);
        if (c.skeletonType < 0) {
            // Tests the attribute itself, since a null skeleton would also result from an
            // attribute of some other type.
            EXPECT_EQ(node->GetNodeAttribute(), nullptr) << HXObject(c.object).GetName().ToUtf8();
            continue;
        }
        ASSERT_NE(skeleton, nullptr);
        EXPECT_EQ(skeleton->GetSkeletonType(), c.skeletonType);
        EXPECT_EQ(skeleton->GetSize(), 8.0);
    }
    // The cube raised message 14 once, with its short name.
    const KVizUserNotificationEntry* entry = notification.FindEntry(kMessageImplicitGeometry);
    ASSERT_NE(entry, nullptr);
    // Eight objects were exported with this notification, yet only the cube may add a detail. The
    // assertion also protects the GetDetail(0) call that follows.
    ASSERT_EQ(entry->GetDetailCount(), 1);
    EXPECT_STREQ(entry->GetDetail(0)->Buffer(), "box");
    notification.Reset();

    // Without a notification the primitive is skipped quietly.
    PluginNode* quiet = Node("quiet", root_.AddPrimitive(L"Sphere"));
    (new GeometryConverter(manager_.get(), quiet))->ExportObject();
    EXPECT_EQ(quiet->GetNodeAttribute(), nullptr);
}

TEST_F(GeometryConverterTest, HiddenObjectsAndMergedVisibility) {
    X3DObject mesh = root_.AddPolygonMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {3, 0, 1, 2}, L"tri");
    Property visibility(mesh.GetProperties().GetItem(L"Visibility"));
    // Clearing viewvis alone is enough for the node to be exported as hidden.
    visibility.GetParameter(L"viewvis").PutValue(CValue(false));
    PluginNode* node = Node("tri", mesh);
    auto* converter = new GeometryConverter(manager_.get(), node);
    converter->ExportObject();
    EXPECT_FALSE(node->GetVisibility());

    // Merge: only the visibility flags change; the geometry stays.
    const CLongArray before = PolygonMesh(mesh.GetActivePrimitive().GetGeometry()).GetPolygonData();
    // The node now disagrees with the host, so the import has something to change: viewvis must go
    // from false to true.
    node->SetVisibility(true);
    converter->ImportVisibility();
    EXPECT_EQ(visibility.GetParameterValue(L"viewvis"), CValue(true));
    EXPECT_EQ(visibility.GetParameterValue(L"rendvis"), CValue(true));
    EXPECT_EQ(PolygonMesh(mesh.GetActivePrimitive().GetGeometry()).GetPolygonData(), before);

    // Without a host object nothing happens.
    auto* unbound = new GeometryConverter(manager_.get(), Node("free"));
    // Nothing is asserted here; the test passes if the call returns without failing on the missing
    // object.
    unbound->ImportVisibility();
}

TEST(TransposeControlPointGrid, RowsAndColumnsExchange) {
    // Each value tells where it came from: component 2 of point 4 holds 42, so a misplaced point
    // or component shows up in the comparison.
    double source[6][4], destination[6][4];
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 4; ++c) source[i][c] = i * 10 + c;
    // The source is read as 3 runs of 2 points and the destination as 2 runs of 3. For example, i
    // = 0, j = 1 expects destination point 1 to equal source point 2, and i = 1, j = 0 expects
    // destination point 3 to equal source point 1.
    TransposeControlPointGrid(destination, source, 2, 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(destination[i * 3 + j][c], source[j * 2 + i][c]);
}
