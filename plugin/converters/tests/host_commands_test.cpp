/*
 * Drives the wrappers around host commands against objects created under the fixture's root_, then
 * checks either the scene they leave behind or the last call recorded by Host::CommandCalls().
 * Deletion, animation and cluster queries are judged by their results. Freezing and the envelope
 * reset are judged only by the command name or argument that reached the host.
 */
#include <gtest/gtest.h>

#include "converter_fixture.h"
#include "plugin/converters/host_commands.h"

using namespace Halvex;

using HostCommandsTest = ConverterTest;

TEST_F(HostCommandsTest, DeletingByReferenceNeverWidensToOtherNames) {
    // Read as text, this name could pass for a list of "a" and the pattern "b*", which would also
    // match the siblings made below. They survive only if the object itself is what gets deleted.
    X3DObject odd = root_.AddNull(L"a,b*");
    X3DObject a = root_.AddNull(L"a");
    X3DObject b = root_.AddNull(L"b");
    X3DObject ab = root_.AddNull(L"ab");
    DeleteHostObject(odd);
    EXPECT_FALSE(odd.IsValid());
    for (const X3DObject& kept : {a, b, ab}) EXPECT_TRUE(kept.IsValid()) << kept.GetName().ToUtf8();
    // Stops the test here if nothing was recorded, because back() on an empty container is
    // undefined.
    ASSERT_FALSE(Host::CommandCalls().empty());
    EXPECT_EQ(Host::CommandCalls().back().name, CString(L"DeleteObj"));
    EXPECT_EQ(Host::CommandCalls().back().arguments[0].GetType(), CValue::siRef);
}

TEST_F(HostCommandsTest, AnimationConstructionModeAndPlayControl) {
    X3DObject null = root_.AddNull(L"n");
    EXPECT_FALSE(IsHostObjectAnimated(null, 1));
    // A property is accepted as well as an object, and without curves it also counts as not
    // animated.
    EXPECT_FALSE(IsHostObjectAnimated(null.GetProperties().GetItem(0L), 1));
    Parameter posx = null.GetParameter(L"posx");
    CRef curve;
    posx.AddFCurve(20, curve);
    FCurve(curve).AddKey(CTime(1.0), CValue(2.0));
    EXPECT_TRUE(IsHostObjectAnimated(null, 1));
    RunRemoveAnimation(posx);
    EXPECT_FALSE(IsHostObjectAnimated(null, 1));

    // The mode outlives the call that sets it, so the value found here is put back afterwards.
    const int kept = GetConstructionMode();
    SetConstructionMode(1);
    EXPECT_EQ(GetConstructionMode(), 1);
    SetConstructionMode(kept);
    EXPECT_EQ(GetConstructionMode(), kept);

    Application().GetActiveProject().GetPlayControl().GetParameter(L"Rate").PutValue(CValue(25.0));
    EXPECT_EQ(GetPlayControlRate(), 25.0);

    RunFreezeOperatorStack(null);
    EXPECT_EQ(Host::CommandCalls().back().name, CString(L"FreezeObj"));
    RunResetFlexEnvPtsAssignment(L"n.pnt[*]");
    EXPECT_EQ(Host::CommandCalls().back().arguments[0], CValue(L"n.pnt[*]"));
}

TEST_F(HostCommandsTest, ClustersAndTheProjectionDefinition) {
    const MATH::CVector3Array points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    X3DObject mesh = root_.AddPolygonMesh(points, {3, 0, 1, 2}, L"tri");
    CRefArray clusters;
    EXPECT_EQ(FindClustersOfType(mesh, hxSampledPointCluster, clusters), CStatus::Fail);
    EXPECT_EQ(FindClustersOfType(root_.AddNull(L"n"), hxSampledPointCluster, clusters), CStatus::Fail);
    ProjectItem definition;
    FindUVProjectionDefinition(mesh, definition);
    EXPECT_FALSE(definition.IsValid());

    // The first sampled cluster has no "uvspace": the next one is searched.
    Geometry geometry = mesh.GetActivePrimitive().GetGeometry();
    geometry.AddCluster(hxSampledPointCluster, L"empty");
    CValueArray arguments;
    // The command reads its arguments by position: the mesh is 0, three empty values fill 1 to 3,
    // and the projection's name lands at 4.
    arguments.Add(CValue(CRef(mesh)));
    for (int i = 0; i < 3; ++i) arguments.Add(CValue());
    arguments.Add(CValue(L"Texture_Projection"));
    CValue returned;
    ASSERT_TRUE(Application().ExecuteCommand(L"CreateProjection", arguments, returned).Succeeded());
    EXPECT_EQ(FindClustersOfType(mesh, hxSampledPointCluster, clusters), CStatus::OK);
    EXPECT_EQ(clusters.GetCount(), 1);
    FindUVProjectionDefinition(mesh, definition);
    ASSERT_TRUE(definition.IsValid());
    EXPECT_EQ(definition.GetType(), hxUVProjDefType);
    EXPECT_TRUE(definition.GetParameter(L"projsclu").IsValid());
}
