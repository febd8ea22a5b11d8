#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>

#include "platform/halvex/halvex_host.h"

using namespace Halvex;

namespace {

constexpr double kPi = 3.14159265358979323846;

FCurve CurveOn(Parameter parameter, int interpolation, std::initializer_list<std::pair<double, double>> keys) {
    CRef ref;
    EXPECT_TRUE(parameter.AddFCurve(20, ref).Succeeded());
    FCurve curve(ref);
    curve.PutInterpolation(interpolation);
    CValueArray times, values;
    for (const auto& [frame, value] : keys) times.Add(CValue(frame)), values.Add(CValue(value));
    EXPECT_TRUE(curve.SetKeys(times, values).Succeeded());
    return curve;
}

// The row-vector local matrix S R T, R applying X then Y then Z, computed independently.
Eigen::Matrix4d Local(const Eigen::Vector3d& t, const Eigen::Vector3d& degrees, const Eigen::Vector3d& s) {
    const Eigen::Vector3d r = degrees * kPi / 180.0;
    // Column-vector rotation of "X first, then Y, then Z" is Rz Ry Rx; transposed for rows.
    const Eigen::Matrix3d column = (Eigen::AngleAxisd(r.z(), Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(r.y(), Eigen::Vector3d::UnitY()) *
                                    Eigen::AngleAxisd(r.x(), Eigen::Vector3d::UnitX()))
                                       .toRotationMatrix();
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 3>(0, 0) = s.asDiagonal() * column.transpose();
    m.block<1, 3>(3, 0) = t.transpose();
    return m;
}

void PutLocal(X3DObject object, const Eigen::Vector3d& t, const Eigen::Vector3d& r, const Eigen::Vector3d& s) {
    const wchar_t* names[9] = {L"posx", L"posy", L"posz", L"rotx", L"roty", L"rotz", L"sclx", L"scly", L"sclz"};
    const double values[9] = {t.x(), t.y(), t.z(), r.x(), r.y(), r.z(), s.x(), s.y(), s.z()};
    for (int i = 0; i < 9; ++i) object.PutParameterValue(names[i], CValue(values[i]));
}

}  // namespace

TEST(HalvexFCurve, InterpolationsEvaluateLikeTheHost) {
    Host::Reset();
    X3DObject null = Application().GetActiveSceneRoot().AddNull(L"n");
    Parameter posx = null.GetParameter(L"posx");
    FCurve linear = CurveOn(posx, 2, {{10, 4.0}, {0, 0.0}});
    ASSERT_EQ(linear.GetNumKeys(), 2);
    EXPECT_EQ(linear.GetKeyTime(0).GetTime(), 0.0);  // keys kept in time order
    EXPECT_DOUBLE_EQ(linear.Eval(5.0), 2.0);
    EXPECT_DOUBLE_EQ(linear.Eval(-3.0), 0.0);  // constant extrapolation
    EXPECT_DOUBLE_EQ(linear.Eval(99.0), 4.0);
    // The parameter reads its curve at the current frame; time arguments are frames.
    Application().GetActiveProject().GetPlayControl().GetParameter(L"Current").PutValue(CValue(5.0));
    EXPECT_DOUBLE_EQ(static_cast<double>(posx.GetValue()), 2.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(posx.GetValue(2.5)), 1.0);
    EXPECT_TRUE(posx.IsAnimated());

    // Per-key interpolation: a constant key holds until the next one.
    linear.GetKeyAtIndex(0).PutInterpolation(1);
    EXPECT_DOUBLE_EQ(linear.Eval(9.9), 0.0);

    // Cubic keys with tangents spanning a third of the segment and lying on the straight line
    // reproduce the line; flat tangents give an ease-in/out that passes the midpoint.
    FCurve cubic = CurveOn(null.GetParameter(L"posy"), 3, {{0, 0.0}, {30, 30.0}});
    CValueArray tangents;
    for (double v : {-10.0, -10.0, 10.0, 10.0, -10.0, -10.0, 10.0, 10.0}) tangents.Add(CValue(v));
    ASSERT_TRUE(cubic.SetKeyTangents(tangents).Succeeded());
    EXPECT_NEAR(cubic.Eval(7.5), 7.5, 1e-9);
    CValueArray flat;
    for (double v : {-10.0, 0.0, 10.0, 0.0, -10.0, 0.0, 10.0, 0.0}) flat.Add(CValue(v));
    cubic.SetKeyTangents(flat);
    EXPECT_NEAR(cubic.Eval(15.0), 15.0, 1e-9);
    EXPECT_LT(cubic.Eval(5.0), 5.0);
    EXPECT_TRUE(cubic.GetKey(CTime(30.0), 1e-8).IsValid());
    EXPECT_FALSE(cubic.GetKey(CTime(29.0), 1e-8).IsValid());
    // Seconds convert at the play control's rate.
    EXPECT_DOUBLE_EQ(cubic.GetKeyTime(1).GetTime(hxSeconds), 1.0);

    // RemoveAnimation takes the curve off; the parameter keeps its own value.
    CValue returned;
    CValueArray arguments;
    arguments.Add(CValue(CRef(posx)));
    ASSERT_TRUE(Application().ExecuteCommand(L"RemoveAnimation", arguments, returned).Succeeded());
    EXPECT_FALSE(posx.IsAnimated());
    EXPECT_EQ(posx.GetValue(), CValue(0.0));
}

TEST(HalvexKinematics, GlobalTransformsComposeAsAnIndependent4x4Product) {
    Host::Reset();
    Model root = Application().GetActiveSceneRoot();
    X3DObject parent = root.AddModel(CRefArray(), L"M");
    X3DObject child = parent.AddNull(L"c");
    const Eigen::Vector3d pt(1, 2, 3), pr(30, -20, 45), ps(2, 1, 0.5);
    const Eigen::Vector3d ct(-4, 0.5, 7), cr(-90, 10, 5), cs(1, 3, 1);
    PutLocal(parent, pt, pr, ps);
    PutLocal(child, ct, cr, cs);
    const Eigen::Matrix4d expected = Local(ct, cr, cs) * Local(pt, pr, ps);
    const MATH::CMatrix4 global = child.GetKinematics().GetGlobal().GetTransform().GetMatrix4();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(global.GetValue(r, c), expected(r, c), 1e-9) << r << "," << c;

    // Local angles come back in degrees; a quarter turn about X is 90.
    child.PutParameterValue(L"rotx", CValue(90.0));
    double x, y, z;
    child.GetKinematics().GetLocal().GetTransform().GetRotationXYZAngles(x, y, z);
    EXPECT_NEAR(x * 57.29577951, 90.0, 1e-6);

    // Putting a global transform back gives the same global matrix (and a local one in XYZ), as
    // far as the local values can hold it: under a uniformly scaled parent.
    PutLocal(parent, pt, pr, Eigen::Vector3d(2, 2, 2));
    MATH::CTransformation wanted;
    wanted.SetTranslationFromValues(5, -6, 7);
    wanted.SetRotationFromXYZAngles(0.3, -0.2, 1.1);
    wanted.SetScalingFromValues(1, 2, 3);
    child.GetKinematics().GetGlobal().PutTransform(wanted);
    EXPECT_TRUE(child.GetKinematics().GetGlobal().GetTransform().GetMatrix4().Equals(wanted.GetMatrix4(), 1e-9));

    // Rotation orders other than XYZ compose their axes in that order.
    X3DObject zyx = root.AddNull(L"zyx");
    PutLocal(zyx, Eigen::Vector3d::Zero(), Eigen::Vector3d(20, 30, 40), Eigen::Vector3d::Ones());
    zyx.PutParameterValue(L"rotorder", CValue(5));
    const Eigen::Matrix3d column = (Eigen::AngleAxisd(20 * kPi / 180, Eigen::Vector3d::UnitX()) *
                                    Eigen::AngleAxisd(30 * kPi / 180, Eigen::Vector3d::UnitY()) *
                                    Eigen::AngleAxisd(40 * kPi / 180, Eigen::Vector3d::UnitZ()))
                                       .toRotationMatrix();
    const MATH::CMatrix4 ordered = zyx.GetKinematics().GetLocal().GetTransform().GetMatrix4();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ordered.GetValue(r, c), column(c, r), 1e-9);

    // The static pose exists only where the host keeps one.
    EXPECT_FALSE(child.HasStaticKinematicState());
    EXPECT_FALSE(child.GetStaticKinematicState().IsValid());
}

TEST(HalvexKinematics, DirectionConstraintsOfCamerasAndSpotLights) {
    Host::Reset();
    Model root = Application().GetActiveSceneRoot();
    Camera camera(root.AddCamera(L"Camera", L"cam"));
    ASSERT_TRUE(camera.IsValid());
    X3DObject interest = camera.GetInterest();
    ASSERT_TRUE(interest.IsValid());
    EXPECT_EQ(interest.GetType(), hxCameraInterestPrimType);
    Constraint direction(camera.GetKinematics().GetConstraints().GetItem(0L));
    EXPECT_EQ(direction.GetName(), CString(L"Direction Cns"));
    EXPECT_EQ(direction.GetType(), hxDirCnsType);
    EXPECT_TRUE(direction.GetParameter(L"upvct_active").IsValid());
    EXPECT_TRUE(camera.GetParameter(L"fov").IsValid());

    Light spot(root.AddLight(L"Light_Spot", false, L"spot"));
    EXPECT_EQ(spot.GetOGLLight().GetType(), hxLightSpot);
    EXPECT_EQ(spot.GetInterest().GetType(), hxSpotInterestPrimType);
    Shader shader(spot.GetShaders().GetItem(0L));
    EXPECT_TRUE(shader.GetParameter(L"color").GetParameter(L"red").IsValid());
    EXPECT_TRUE(shader.GetParameter(L"intensity").IsValid());
    Light point(root.AddLight(L"Light_Point", false, L"point"));
    EXPECT_FALSE(point.GetInterest().IsValid());
}

TEST(HalvexCommands, CommandsActOnTheSceneAndAreRecorded) {
    Host::Reset();
    Model root = Application().GetActiveSceneRoot();
    root.AddNull(L"a,b");
    X3DObject a = root.AddNull(L"a");
    X3DObject b = root.AddNull(L"b");
    root.AddNull(L"abc");
    const std::size_t before = Host::CommandCalls().size();

    // A reference deletes exactly its object, whatever its name holds.
    Command deleteObj = Application().GetCommandByScriptingName(L"DeleteObj");
    ASSERT_TRUE(deleteObj.IsValid());
    ArgumentArray arguments(deleteObj);
    X3DObject odd(root.FindChildren(L"a,b").GetItem(0L));
    ASSERT_TRUE(odd.IsValid());
    arguments.GetItem(L"InputObj").PutValue(CValue(CRef(odd)));
    ASSERT_TRUE(deleteObj.Execute().Succeeded());
    EXPECT_FALSE(odd.IsValid());
    EXPECT_TRUE(a.IsValid());
    EXPECT_TRUE(b.IsValid());
    ASSERT_EQ(Host::CommandCalls().size(), before + 1);
    EXPECT_EQ(Host::CommandCalls().back().name, CString(L"DeleteObj"));

    // Text is a selection: ',' separates names and '*' widens them.
    CValue returned;
    CValueArray text;
    text.Add(CValue(L"a*"));
    ASSERT_TRUE(Application().ExecuteCommand(L"DeleteObj", text, returned).Succeeded());
    EXPECT_FALSE(a.IsValid());
    EXPECT_TRUE(b.IsValid());
    EXPECT_EQ(root.GetChildren().GetCount(), 1);

    // Construction mode round trip; "Freeze Operator Stack" is found by name in the command list.
    CValueArray set;
    set.Add(CValue(L"Context.constructionmode"));
    set.Add(CValue(1));
    Application().ExecuteCommand(L"SetValue", set, returned);
    CValueArray get;
    get.Add(CValue(L"Context.constructionmode"));
    Application().ExecuteCommand(L"GetValue", get, returned);
    EXPECT_EQ(static_cast<int>(returned), 1);
    EXPECT_TRUE(Application().GetCommands().GetItem(L"Freeze Operator Stack").IsValid());

    // NewScene empties the scene.
    Application().ExecuteCommand(L"NewScene", CValueArray(), returned);
    EXPECT_EQ(Application().GetActiveSceneRoot().GetChildren().GetCount(), 0);
    EXPECT_FALSE(b.IsValid() && b.GetParent() == Application().GetActiveSceneRoot());
}

TEST(HalvexGeometry, MeshClustersAccessorAndEnvelopes) {
    Host::Reset();
    Model root = Application().GetActiveSceneRoot();
    const MATH::CVector3Array points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    X3DObject mesh = root.AddPolygonMesh(points, {4, 0, 1, 2, 3, 3, 1, 4, 2, 3, 0, 9, 1}, L"quad");
    PolygonMesh geometry(mesh.GetActivePrimitive().GetGeometry());
    ASSERT_TRUE(geometry.IsValid());
    EXPECT_EQ(geometry.GetFacetCount(), 2);  // the polygon with a point out of range is dropped
    EXPECT_EQ(geometry.GetSampleCount(), 7);
    CGeometryAccessor accessor = geometry.GetGeometryAccessor();
    EXPECT_EQ(accessor.GetPolygonVerticesCount(), CLongArray({4, 3}));
    EXPECT_EQ(accessor.GetVertexIndices(), CLongArray({0, 1, 2, 3, 1, 4, 2}));
    EXPECT_DOUBLE_EQ(accessor.GetNodeNormals()[2], 1.0);

    // Two materials: the object's and a polygon cluster's.
    mesh.AddMaterial(L"Phong", false, L"base");
    Cluster second = geometry.AddCluster(hxPolygonCluster, L"right", CLongArray({1}));
    second.AddMaterial(L"Lambert", false, L"red");
    EXPECT_EQ(accessor.GetMaterials().GetCount(), 2);
    EXPECT_EQ(accessor.GetPolygonMaterialIndices(), CLongArray({0, 1}));
    EXPECT_EQ(OGLMaterial(Material(accessor.GetMaterials().GetItem(1))).GetShadingModel(), 1);
    // With every polygon in a cluster of its own material, the object's material is not listed.
    Cluster first = geometry.AddCluster(hxPolygonCluster, L"left", CLongArray({0}));
    first.AddMaterial(L"Phong", false, L"blue");
    ASSERT_EQ(accessor.GetMaterials().GetCount(), 2);
    EXPECT_EQ(accessor.GetMaterials().GetItem(0L), second.GetMaterial());
    EXPECT_EQ(accessor.GetPolygonMaterialIndices(), CLongArray({1, 0}));

    // UV sets and vertex colours live on the sampled-point cluster.
    Cluster samples = geometry.AddCluster(hxSampledPointCluster);
    ClusterProperty uv = samples.AddClusterProperty(hxClusterPropertyUVType, L"Texture_Projection", 3);
    EXPECT_EQ(uv.GetElements().GetCount(), 7);
    EXPECT_TRUE(accessor.GetUV(L"Texture_Projection").IsValid());
    EXPECT_TRUE(geometry.AddVertexColor().IsValid());
    EXPECT_EQ(accessor.GetVertexColors().GetCount(), 1);

    // Overlapping polygon clusters are reported.
    Cluster overlap = geometry.AddCluster(hxPolygonCluster, L"again", CLongArray({1}));
    CValueArray arguments;
    CRefArray clusters;
    clusters.Add(second);
    clusters.Add(overlap);
    arguments.Add(CValue(clusters));
    arguments.Add(CValue(L""));
    arguments.Add(CValue(4));
    CValue returned;
    Application().ExecuteCommand(L"ClusterNonOverlapEnforcement", arguments, returned);
    ASSERT_EQ(returned.GetRefArray().GetCount(), 1);
    EXPECT_EQ(returned.GetRefArray().GetItem(0L), overlap);

    // Envelope weights per deformer.
    X3DObject bone = root.AddNull(L"deformer");
    CRefArray deformers;
    deformers.Add(bone);
    EnvelopeWeight weights = geometry.GetClusterPropertyBuilder().AddEnvelopeWeight(deformers);
    ASSERT_TRUE(weights.IsValid());
    const double values[5] = {100, 50, 0, 25, 10};
    ASSERT_TRUE(weights.SetValues(bone, values, 5).Succeeded());
    Envelope envelope(mesh.GetEnvelopes().GetItem(0L));
    ASSERT_TRUE(envelope.IsValid());
    EXPECT_EQ(envelope.GetDeformerWeights(bone), CDoubleArray({100, 50, 0, 25, 10}));
    EXPECT_EQ(envelope.GetElements().size(), 5u);
}
