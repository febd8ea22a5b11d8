// The geometry converter on surfaces: patches and NURBS tessellated into meshes (grid triangles,
// UVs, positions against the evaluator itself, shapes, skins), refusals of surfaces the
// evaluators cannot read, the U/V exchange of NURBS and NURBS surfaces, and NURBS surfaces made
// into the older NURBS attribute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_layer_element_factory.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_surface_evaluator.h"
#include "scene/tests/kviz_geometry_test_support.h"

namespace {

// Bound for comparing UVs, which are quotients of small integers such as 2 / 3. It leaves room for
// rounding only; even the closest expected coordinates, 0.2 apart, stay clearly distinct.
constexpr double kTolerance = 1e-12;
constexpr double kPi = 3.14159265358979323846;

// The helpers build their objects in the base fixture's manager and hand back raw pointers, which
// no test destroys. They return values, so they check with EXPECT rather than ASSERT, and a failed
// step inside a helper is recorded while the test runs on.
class KVizGeometryConverterSurfacesTest : public KVizGeometryTestBase {
protected:
    // The base SetUp has to run first, because the converter is created in mManager. A fatal
    // failure here keeps googletest from running the test body, so the tests use mConverter
    // without checking it.
    void SetUp() override {
        KVizGeometryTestBase::SetUp();
        mConverter = KVizGeometryConverter::Create(mManager.get(), "converter");
        ASSERT_NE(mConverter, nullptr);
    }

    // A linear patch of step 1: its mesh vertices are its control points, so the grid's shape
    // is easy to predict. Point (u, v) sits at (u, v, u * v).
    KVizPatch* LinearPatch(int uCount, int vCount, bool uClosed, bool vClosed) {
        KVizPatch* patch = KVizPatch::Create(mManager.get(), "patch");
        EXPECT_TRUE(
            patch->InitControlPoints(uCount, KVizPatch::eLinear, vCount, KVizPatch::eLinear));
        // With one step per span a grid has as many vertices as control points, which the expected
        // indices in the grid tests rely on. Tests that need more samples or a refusal set the
        // step again afterwards.
        patch->SetStep(1, 1);
        patch->SetClosed(uClosed, vClosed);
        for (int v = 0; v < vCount; ++v) {
            for (int u = 0; u < uCount; ++u) {
                // Points are stored row by row with U running fastest. In a 5 x 4 patch, point (2,
                // 1) is index 1 * 5 + 2 = 7 and holds (2, 1, 2, 1).
                patch->GetControlPoints()[v * uCount + u] = KVizVec4(u, v, u * v, 1.0);
            }
        }
        return patch;
    }

    // An open NURBS of the orders with uniform clamped knots; point (u, v) at a bumpy height
    // and with a weight other than 1.
    KVizNurb* OpenNurb(int uCount, int vCount, int uOrder, int vOrder, int step = 3) {
        KVizNurb* nurb = KVizNurb::Create(mManager.get(), "nurb");
        EXPECT_TRUE(nurb->SetOrder(uOrder, vOrder));
        EXPECT_TRUE(nurb->InitControlPoints(uCount, KVizNurb::eOpen, vCount, KVizNurb::eOpen));
        nurb->SetStep(step, step);
        // FillClampedKnots writes count + order entries without checking the length, so the order
        // and the grid must both be set before this. Changing either one later would leave knots
        // that were filled for another layout.
        FillClampedKnots(nurb->GetUKnotVector(), uCount, uOrder);
        FillClampedKnots(nurb->GetVKnotVector(), vCount, vOrder);
        for (int v = 0; v < vCount; ++v) {
            for (int u = 0; u < uCount; ++u) {
                // The weights cycle through 1, 1.25 and 1.5 along each row and column. Unequal
                // weights make the surface truly rational, so a converter that ignored them would
                // miss the expected vertices. Point 1 gets 1.25, which a later test reads back.
                nurb->GetControlPoints()[v * uCount + u] =
                    KVizVec4(u, v, std::sin(u + 2.0 * v), 1.0 + 0.25 * ((u + v) % 3));
            }
        }
        return nurb;
    }

    // Repeats the first and the last knot order times and steps by 1 between them. For count 5 and
    // order 4 the nine knots are 0, 0, 0, 0, 1, 2, 2, 2, 2: index 4 gives 4 - 4 + 1 = 1, and from
    // index 5 on the upper limit 5 - 4 + 1 = 2 holds. Such ends make an open surface reach its
    // corner points.
    static void FillClampedKnots(double* knots, int count, int order) {
        for (int k = 0; k < count + order; ++k) {
            knots[k] = std::min(std::max(k - order + 1, 0), count - order + 1);
        }
    }

    // Each pair is a control point index and its weight, added in the order given. Indices are not
    // checked here against the geometry's point count; the exchange test uses that to pass one
    // that names no point.
    KVizCluster* Cluster(KVizGeometry* geometry, const std::vector<std::pair<int, double>>& pairs,
                         int linkMode = KVizCluster::eAdditive) {
        KVizCluster* cluster = KVizCluster::Create(mManager.get(), "");
        cluster->SetLinkMode(linkMode);
        for (const auto& pair : pairs) cluster->AddControlPointIndex(pair.first, pair.second);
        EXPECT_GE(geometry->AddCluster(cluster), 0);
        return cluster;
    }

    // Zips the cluster's two parallel arrays in stored order. Comparing two results with ==
    // therefore also demands the same order of entries, not just the same set.
    static std::vector<std::pair<int, double>> Pairs(const KVizCluster* cluster) {
        std::vector<std::pair<int, double>> pairs;
        for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k) {
            pairs.emplace_back(cluster->GetControlPointIndices()[k],
                               cluster->GetControlPointWeights()[k]);
        }
        return pairs;
    }

    // A shape of the geometry's point count, each point moved by the offset.
    KVizShape* OffsetShape(KVizGeometry* geometry, const KVizVec4& offset, const char* name) {
        // The points are copied from the geometry as it is now, so its control points must be
        // filled before this is called.
        KVizShape* shape = Shape(geometry->GetControlPointsCount());
        for (int i = 0; i < geometry->GetControlPointsCount(); ++i) {
            KVizVec4 p = geometry->GetControlPoints()[i];
            // Only x, y and z move. The weight in the fourth component stays that of the base
            // point, and the offset's own fourth component is not used. Equal weights are what
            // make the whole surface shift by exactly the offset.
            for (int k = 0; k < 3; ++k) p[k] += offset[k];
            shape->GetControlPoints()[i] = p;
        }
        EXPECT_GE(geometry->AddShape(shape, name), 0);
        return shape;
    }

    // Looks from layer 0 upwards and gives null when no layer has such UVs, so callers assert on
    // the result before they read it.
    static KVizLayerElementUV* DiffuseUVs(KVizMesh* mesh) {
        KVizLayer* layer = mesh->GetLayerOfType(0, KVizLayerElement::eDiffuseTexture, true);
        return layer ? layer->GetUVs(KVizLayerElement::eDiffuseTexture) : nullptr;
    }

    // Takes each polygon at its own size instead of assuming three corners, so a quad would appear
    // as a four-element entry and fail the comparison with a triangle.
    static std::vector<std::vector<int>> Triangles(const KVizMesh* mesh) {
        std::vector<std::vector<int>> triangles;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            std::vector<int> corners;
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k) {
                corners.push_back(mesh->GetPolygonVertex(p, k));
            }
            triangles.push_back(corners);
        }
        return triangles;
    }

    KVizGeometryConverter* mConverter = nullptr;
};

// ---- the grid ---------------------------------------------------------------------------------

TEST_F(KVizGeometryConverterSurfacesTest, GridTrianglesAndUVsFollowTheClosedFlags) {
    // An open direction has count - 1 quads and a closed one has count, with two triangles per
    // quad: 5 x 4 open gives 4 * 3 * 2 = 24, closing U gives 5 * 3 * 2 = 30. Closing also adds one
    // UV value, because the seam needs both 0 and 1. The coordinate lists must be ascending, as
    // they are compared with sorted sets.
    struct Row {
        int uCount, vCount;
        bool uClosed, vClosed;
        int triangles;
        std::vector<double> us, vs;  // every coordinate the UVs take across U and across V
    } const rows[] = {
        {5, 4, false, false, 24, {0, 0.25, 0.5, 0.75, 1}, {0, 1.0 / 3, 2.0 / 3, 1}},
        {5, 4, true, false, 30, {0, 0.2, 0.4, 0.6, 0.8, 1}, {0, 1.0 / 3, 2.0 / 3, 1}},
        {3, 3, true, true, 18, {0, 1.0 / 3, 2.0 / 3, 1}, {0, 1.0 / 3, 2.0 / 3, 1}},
        {2, 2, false, false, 2, {0, 1}, {0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.uCount << "x" << row.vCount << " closed "
                                        << row.uClosed << row.vClosed);
        KVizPatch* patch = LinearPatch(row.uCount, row.vCount, row.uClosed, row.vClosed);
        KVizMesh* mesh = mConverter->TriangulatePatch(patch);
        ASSERT_NE(mesh, nullptr) << patch->GetLastErrorString();
        const int nU = row.uCount, nV = row.vCount;
        // Closing a direction adds no vertices: the seam quads reuse column or row 0. That is why
        // such a vertex can carry two different UVs, and why the UVs are mapped by polygon vertex
        // and not by control point.
        EXPECT_EQ(mesh->GetControlPointsCount(), nU * nV);
        EXPECT_EQ(mesh->GetPolygonCount(), row.triangles);
        KVizLayerElementUV* uvs = DiffuseUVs(mesh);
        ASSERT_NE(uvs, nullptr);
        EXPECT_EQ(uvs->GetMappingMode(), KVizLayerElement::eByPolygonVertex);
        EXPECT_EQ(uvs->GetReferenceMode(), KVizLayerElement::eIndexToDirect);
        // Two triangles, four UVs per quad; every polygon vertex has its own index.
        EXPECT_EQ(uvs->GetDirectCount(), 2 * row.triangles);
        // For the 24 triangles of the first row this means 48 stored UVs and 72 indices. The check
        // is fatal because the loop below reads the index array at every polygon vertex.
        ASSERT_EQ(uvs->GetIndexArray().GetCount(), 3 * row.triangles);

        // The sets compare doubles exactly, so the size checks below also require that a
        // coordinate comes out bit for bit the same in each quad that uses it. Two slightly
        // different values for 1 / 3 would count as two.
        std::set<double> us, vs;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            ASSERT_EQ(mesh->GetPolygonSize(p), 3);
            for (int k = 0; k < 3; ++k) {
                // The index array runs over the corners of all polygons in order, so the polygon's
                // first corner position plus k finds this corner's entry. That entry then selects
                // the stored UV.
                const int position = mesh->GetPolygonVertexIndex(p) + k;
                const int point = mesh->GetPolygonVertex(p, k);
                const KVizVec2 uv = uvs->GetDirectAt(uvs->GetIndexArray()[position]);
                us.insert(uv[0]);
                vs.insert(uv[1]);
                // The UV names the vertex's own column and row; 1.0 stands for column (row) 0
                // on the closing side.
                const int column = point % nU, rowIndex = point / nU;
                // A closed direction divides by the count, since the step back to column 0 takes
                // one more interval. Column 4 of 5 is at 0.8 when U is closed and at 1 when it is
                // open.
                const double u = row.uClosed ? double(column) / nU : double(column) / (nU - 1);
                const double v = row.vClosed ? double(rowIndex) / nV : double(rowIndex) / (nV - 1);
                // The second alternative accepts exactly 1.0 and only for column 0 of a closed
                // direction. Any other vertex has a single valid coordinate.
                EXPECT_TRUE(std::fabs(uv[0] - u) < kTolerance ||
                            (column == 0 && row.uClosed && uv[0] == 1.0))
                    << "point " << point << " u " << uv[0];
                EXPECT_TRUE(std::fabs(uv[1] - v) < kTolerance ||
                            (rowIndex == 0 && row.vClosed && uv[1] == 1.0))
                    << "point " << point << " v " << uv[1];
            }
        }
        ASSERT_EQ(us.size(), row.us.size());
        ASSERT_EQ(vs.size(), row.vs.size());
        auto u = us.begin();
        for (double expected : row.us) EXPECT_NEAR(*u++, expected, kTolerance);
        auto v = vs.begin();
        for (double expected : row.vs) EXPECT_NEAR(*v++, expected, kTolerance);
        // The first quad: (a, d, b) and (b, d, e).
        const auto triangles = Triangles(mesh);
        EXPECT_EQ(triangles[0], (std::vector<int>{0, nU, 1}));
        EXPECT_EQ(triangles[1], (std::vector<int>{1, nU, nU + 1}));
    }
}

TEST_F(KVizGeometryConverterSurfacesTest, ClosedGridsCloseWithTheLastColumnAndRow) {
    KVizMesh* mesh = mConverter->TriangulatePatch(LinearPatch(3, 3, true, true));
    ASSERT_NE(mesh, nullptr);
    // With 3 columns and 3 rows each band holds six triangles: 0 to 5 start from row 0, 6 to 11
    // from row 1 and 12 to 17 from row 2. In each quad a and b lie on the band's own row, and d
    // and e lie on the next one, wrapping to row 0 after row 2.
    const auto triangles = Triangles(mesh);
    ASSERT_EQ(triangles.size(), 18u);
    // Row 0: two inner quads, then the quad from column 2 back to column 0.
    EXPECT_EQ(triangles[4], (std::vector<int>{2, 5, 0}));
    EXPECT_EQ(triangles[5], (std::vector<int>{0, 5, 3}));
    // The band from row 2 back to row 0, then the corner quad whose last triangle uses vertex 0.
    EXPECT_EQ(triangles[12], (std::vector<int>{6, 0, 7}));
    EXPECT_EQ(triangles[16], (std::vector<int>{8, 2, 6}));
    EXPECT_EQ(triangles[17], (std::vector<int>{6, 2, 0}));
    // The UVs of a quad closing U are stored as a, e, d, b: after row 0's two inner quads, and
    // last for the corner quad.
    KVizLayerElementUV* uvs = DiffuseUVs(mesh);
    ASSERT_NE(uvs, nullptr);
    // Nine quads store four UVs each, so quad q owns entries 4q to 4q + 3. Entries 8 to 11 belong
    // to the last quad of row 0, 24 to 27 to the first quad of the closing band and 32 to 35 to
    // the corner quad.
    ASSERT_EQ(uvs->GetDirectCount(), 36);
    const double third = 1.0 / 3, twoThirds = 2.0 / 3;
    const struct {
        int at;
        double u, v;
    } stored[] = {
        {8, twoThirds, 0},
        {9, 1, third},
        {10, twoThirds, third},
        {11, 1, 0},
        {32, twoThirds, twoThirds},
        {33, 1, 1},
        {34, twoThirds, 1},
        {35, 1, twoThirds},
        // The band closing V stores a, b, d, e like the inner quads.
        {24, 0, twoThirds},
        {25, third, twoThirds},
        {26, 0, 1},
        {27, third, 1},
    };
    for (const auto& uv : stored) {
        EXPECT_NEAR(uvs->GetDirectAt(uv.at)[0], uv.u, kTolerance) << uv.at;
        EXPECT_NEAR(uvs->GetDirectAt(uv.at)[1], uv.v, kTolerance) << uv.at;
    }
    // Every edge of the torus is shared by exactly two triangles.
    std::map<std::pair<int, int>, int> edges;
    // The smaller index goes first in the key, so both triangles at an edge count towards the same
    // entry whichever way they run along it. A missing or doubled seam quad would leave edges with
    // a count other than 2. The 18 triangles have 54 sides, hence 27 distinct edges.
    for (const auto& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            const int a = t[k], b = t[(k + 1) % 3];
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
    }
    for (const auto& edge : edges) EXPECT_EQ(edge.second, 2);
}

TEST_F(KVizGeometryConverterSurfacesTest, GridUVsGoToTheFirstLayerHoldingUVs) {
    KVizPatch* patch = LinearPatch(3, 2, false, false);
    // Layer 0 is empty; layer 1 holds diffuse UVs with two entries already.
    ASSERT_EQ(patch->CreateLayer(), 0);
    ASSERT_EQ(patch->CreateLayer(), 1);
    KVizLayerElementUV* held = KVizGetLayerElementFactory(mManager.get())->CreateLayerElementUV("");
    held->AddDirect(KVizVec2(7, 7));
    held->AddDirect(KVizVec2(8, 8));
    // The UVs are put on layer 1 while layer 0 has none, so a converter that simply wrote to layer
    // 0 would be noticed.
    patch->GetLayer(1)->SetUVs(held);
    KVizMesh* mesh = mConverter->TriangulatePatch(patch);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(), nullptr);
    KVizLayerElementUV* uvs = mesh->GetLayer(1)->GetUVs();
    ASSERT_NE(uvs, nullptr);
    // A 3 x 2 open grid has two quads, which append 8 UVs and 12 polygon vertex indices after the
    // two entries already held.
    ASSERT_EQ(uvs->GetDirectCount(), 2 + 8);
    EXPECT_EQ(uvs->GetDirectAt(0)[0], 7);
    ASSERT_EQ(uvs->GetIndexArray().GetCount(), 12);
    // New indices have to be shifted by the number of entries that were there before. Without the
    // shift, corners would pick up (7, 7) or (8, 8).
    for (int k = 0; k < 12; ++k) EXPECT_GE(uvs->GetIndexArray()[k], 2);
    // The source's element is the source's.
    EXPECT_EQ(held->GetDirectCount(), 2);
}

// ---- positions, shapes and skins ----------------------------------------------------------------

TEST_F(KVizGeometryConverterSurfacesTest, MeshVerticesAreTheEvaluatorsOwn) {
    KVizNurb* nurb = OpenNurb(5, 4, 4, 3);
    KVizMesh* mesh = mConverter->TriangulateNurb(nurb);
    ASSERT_NE(mesh, nullptr) << nurb->GetLastErrorString();

    // Sets up the evaluator by hand with the NURBS's own orders, steps, points and knots, to get
    // the result the converter must reproduce. The vertex counts are asked for only once steps,
    // grid and knots are set, because they size the destination arrays.
    auto evaluator = CreateNURBSurfaceEvaluator(4, 3);
    evaluator->SetUStep(3);
    evaluator->SetVStep(3);
    evaluator->SetSourceArray(nurb->GetControlPoints(), 5, 4);
    evaluator->SetUKnotCount(nurb->GetUKnotCount());
    evaluator->SetVKnotCount(nurb->GetVKnotCount());
    evaluator->SetDataArray(1, nurb->GetUKnotVector());
    evaluator->SetDataArray(2, nurb->GetVKnotVector());
    std::vector<double> weights, scratch(3 * 20);
    for (int i = 0; i < 20; ++i) weights.push_back(nurb->GetControlPoints()[i][3]);
    // The pointer is taken after the last push_back, since a growing vector moves its storage. The
    // evaluator is given bare pointers, so these vectors have to stay alive and unresized until
    // Evaluate has run.
    evaluator->SetDataArray(0, weights.data());
    evaluator->SetDataArray(5, scratch.data());
    const int nU = static_cast<int>(evaluator->GetUVertexCount());
    const int nV = static_cast<int>(evaluator->GetVVertexCount());
    std::vector<KVizVec4> points(nU * nV), normals(nU * nV);
    evaluator->SetDestinationVertexArray(points.data());
    evaluator->SetDestinationNormalArray(normals.data());
    ASSERT_TRUE(evaluator->Evaluate(nullptr));

    ASSERT_EQ(mesh->GetControlPointsCount(), nU * nV);
    ASSERT_EQ(mesh->GetNormalsCount(), nU * nV);
    EXPECT_EQ(mesh->GetPolygonCount(), 2 * (nU - 1) * (nV - 1));
    for (int i = 0; i < nU * nV; ++i) {
        for (int k = 0; k < 3; ++k) {
            // Exact equality is intended: the same evaluator on the same input does the same
            // arithmetic. A difference in the last bit would mean the converter feeds it something
            // else.
            EXPECT_EQ(mesh->GetControlPoints()[i][k], points[i][k]) << i;
            EXPECT_EQ(mesh->GetNormals()[i][k], normals[i][k]) << i;
        }
        // The fourth component is checked against 1 and not against the evaluator's output, which
        // the loop above compares in x, y and z only. The surface's weights must not end up in the
        // mesh.
        EXPECT_EQ(mesh->GetControlPoints()[i][3], 1.0);
        EXPECT_EQ(mesh->GetNormals()[i][3], 1.0);
    }
    // The clamped surface passes through its corner points.
    EXPECT_NEAR(mesh->GetControlPoints()[nU * nV - 1][2], std::sin(4 + 2.0 * 3), 1e-6);
    // The surface is not changed.
    EXPECT_EQ(nurb->GetControlPointsCount(), 20);
    // The weight of point (1, 0) must still be 1 + 0.25 * 1. Together with the point count this
    // shows that the conversion writes nothing back into its source.
    EXPECT_EQ(nurb->GetControlPoints()[1][3], 1.25);
}

TEST_F(KVizGeometryConverterSurfacesTest, ShapesFollowTheSurface) {
    KVizNurb* nurb = OpenNurb(4, 4, 3, 3, 2);
    OffsetShape(nurb, KVizVec4(0, 0, 1), "Lift");
    OffsetShape(nurb, KVizVec4(2, -1, 0), "Slide");
    KVizMesh* mesh = mConverter->TriangulateNurb(nurb);
    ASSERT_NE(mesh, nullptr) << nurb->GetLastErrorString();
    ASSERT_EQ(mesh->GetShapeCount(), 2);
    EXPECT_STREQ(mesh->GetShapeName(0), "Lift");
    EXPECT_STREQ(mesh->GetShapeName(1), "Slide");
    const KVizVec4 offsets[2] = {KVizVec4(0, 0, 1), KVizVec4(2, -1, 0)};
    for (int s = 0; s < 2; ++s) {
        KVizGeometryBase* shape = mesh->GetShape(s);
        ASSERT_NE(shape, nullptr);
        // The mesh needs shape objects of its own: they hold one point per mesh vertex, while
        // those of the surface hold one per control point.
        EXPECT_NE(shape, nurb->GetShape(s));
        ASSERT_EQ(shape->GetControlPointsCount(), mesh->GetControlPointsCount());
        ASSERT_EQ(shape->GetNormalsCount(), mesh->GetControlPointsCount());
        // A rational surface moves with its points: the shape's vertices are the mesh's, moved.
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(shape->GetControlPoints()[i][k],
                            mesh->GetControlPoints()[i][k] + offsets[s][k], 1e-9);
                // Moving all points by the same offset leaves the surface's tangents as they were,
                // so the shape's normals equal the mesh's normals.
                EXPECT_NEAR(shape->GetNormals()[i][k], mesh->GetNormals()[i][k], 1e-9);
            }
            EXPECT_EQ(shape->GetControlPoints()[i][3], 1.0);
        }
    }
    // The surface's own shapes keep their grids.
    EXPECT_EQ(nurb->GetShape(0)->GetControlPointsCount(), 16);
}

TEST_F(KVizGeometryConverterSurfacesTest, SkinClustersFollowTheVertices) {
    // A linear 2 x 2 patch sampled twice per span: the middle vertices take half of each
    // neighbour, the centre a quarter of each corner.
    KVizPatch* patch = LinearPatch(2, 2, false, false);
    // Two samples on the single span of each direction give 3 x 3 vertices. Control point 0 lies
    // at vertex 0 and control point 3 at vertex 8.
    patch->SetStep(2, 2);
    KVizNode* bone = Node("bone");
    KVizCluster* cluster = Cluster(patch, {{0, 1.0}, {3, 0.5}});
    cluster->SetLink(bone);
    cluster->SetUserData("id", "data");
    KVizMesh* mesh = mConverter->TriangulatePatch(patch);
    ASSERT_NE(mesh, nullptr) << patch->GetLastErrorString();
    ASSERT_EQ(mesh->GetControlPointsCount(), 9);
    ASSERT_EQ(mesh->GetClusterCount(), 1);
    const KVizCluster* converted = mesh->GetCluster(0);
    EXPECT_NE(converted, cluster);
    EXPECT_EQ(converted->GetLink(), bone);
    // Point 0 gives 1 to vertex 0, 0.5 to vertices 1 and 3 and 0.25 to the centre, vertex 4. Point
    // 3 gives half as much from its corner: 0.5 to vertex 8, 0.25 to 5 and 7 and 0.125 to 4.
    // Vertices 2 and 6 get nothing from either point and must not be listed at all, and the
    // entries come in ascending vertex order.
    const std::vector<std::pair<int, double>> expected = {
        {0, 1.0}, {1, 0.5}, {3, 0.5}, {4, 0.25 + 0.125}, {5, 0.25}, {7, 0.25}, {8, 0.5}};
    const auto pairs = Pairs(converted);
    ASSERT_EQ(pairs.size(), expected.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        EXPECT_EQ(pairs[k].first, expected[k].first);
        EXPECT_NEAR(pairs[k].second, expected[k].second, 1e-12) << pairs[k].first;
    }
    // The surface keeps its own cluster.
    EXPECT_EQ(patch->GetCluster(0), cluster);
    EXPECT_EQ(Pairs(cluster).size(), 2u);
}

TEST_F(KVizGeometryConverterSurfacesTest, RationalSkinWeightsRebuildTheVertices) {
    // One cluster per control point: the weights each vertex gets are the rational basis values
    // of the points, so they add up to 1 and blend the points into the vertex itself.
    KVizNurb* nurb = OpenNurb(4, 4, 3, 4, 2);
    // Cluster i holds only control point i with weight 1, so the weights the converter hands out
    // for it are that point's influence on each vertex. The loops below pair mesh cluster c with
    // control point c, which needs the cluster order to survive the conversion.
    for (int i = 0; i < 16; ++i) Cluster(nurb, {{i, 1.0}});
    KVizMesh* mesh = mConverter->TriangulateNurb(nurb);
    ASSERT_NE(mesh, nullptr) << nurb->GetLastErrorString();
    ASSERT_EQ(mesh->GetClusterCount(), 16);
    const int vertices = mesh->GetControlPointsCount();
    std::vector<double> sums(vertices, 0.0);
    std::vector<KVizVec4> blended(vertices);
    for (int c = 0; c < 16; ++c) {
        for (const auto& pair : Pairs(mesh->GetCluster(c))) {
            ASSERT_GE(pair.first, 0);
            ASSERT_LT(pair.first, vertices);
            sums[pair.first] += pair.second;
            for (int k = 0; k < 3; ++k) {
                // The points are blended by x, y and z as stored, without multiplying by their
                // weights. The weights already count in the cluster weights, so including them
                // here would apply them twice.
                blended[pair.first][k] += pair.second * nurb->GetControlPoints()[c][k];
            }
        }
    }
    for (int v = 0; v < vertices; ++v) {
        EXPECT_NEAR(sums[v], 1.0, 1e-9) << v;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(blended[v][k], mesh->GetControlPoints()[v][k], 1e-6) << v;
        }
    }
}

// ---- refusals -----------------------------------------------------------------------------------

TEST_F(KVizGeometryConverterSurfacesTest, SurfacesTheEvaluatorsCannotReadAreRefused) {
    // The reason is a fragment looked for in the error string, so a row fails if the surface is
    // refused on other grounds than the one it was built for. The surfaces are made inside the
    // loop, so a failed check in a helper is reported under the row's trace.
    struct Row {
        const char* what;
        const char* reason;
        std::function<KVizGeometry*()> make;
    };
    const Row rows[] = {
        {"patch step 0", "U step out of range",
         [this] {
             KVizPatch* patch = LinearPatch(3, 3, false, false);
             patch->SetStep(0, 1);
             return patch;
         }},
        {"patch type out of range", "U has no basis",
         [this] {
             KVizPatch* patch = KVizPatch::Create(mManager.get(), "patch");
             patch->InitControlPoints(3, 9, 3, KVizPatch::eLinear);
             patch->SetStep(1, 1);
             return patch;
         }},
        {"patch points not filling the grid", "control points do not make",
         [this] {
             KVizPatch* patch = LinearPatch(4, 4, false, false);
             // Calling the base class version by name replaces the points alone: the patch still
             // describes a 4 x 4 grid while only 5 points exist.
             patch->KVizGeometryBase::InitControlPoints(5);
             return patch;
         }},
        {"patch shape of another count", "shape 0",
         [this] {
             KVizPatch* patch = LinearPatch(3, 3, false, false);
             patch->AddShape(Shape(4), "short");
             return patch;
         }},
        {"patch of a huge vertex grid", "vertex grid too large",
         [this] {
             // At 1000 steps on each of 63 spans a side has 63001 vertices and the grid nearly
             // 3.97 billion, more than a signed 32-bit int can count.
             KVizPatch* patch = LinearPatch(64, 64, false, false);
             patch->SetStep(1000, 1000);
             return patch;
         }},
        {"patch whose triangles would not fit a mesh", "mesh would be too large",
         [this] {
             // Here the vertex grid is not the obstacle: 5 * 1024 + 1 = 5121 per side makes about
             // 26 million vertices. The two triangles on each of the 5120 * 5120 quads come to
             // 52428800, with three polygon vertices each, and this is what is refused.
             KVizPatch* patch = LinearPatch(6, 6, false, false);
             patch->SetStep(1024, 1024);
             return patch;
         }},
        {"closed NURBS of order 3", "U knot vector length does not fit",
         [this] {
             KVizNurb* nurb = OpenNurb(5, 4, 3, 3);
             // The second call turns U from open to closed while the order stays 3, and the
             // refusal must name the length of the U knot vector.
             nurb->InitControlPoints(5, KVizNurb::eClosed, 4, KVizNurb::eOpen);
             return nurb;
         }},
        {"NURBS never given a grid", "no control points",
         [this] {
             KVizNurb* nurb = KVizNurb::Create(mManager.get(), "nurb");
             // Order and steps are valid, so that the absent grid is what gets reported and not
             // one of the other conditions.
             nurb->SetOrder(2, 2);
             nurb->SetStep(1, 1);
             return nurb;
         }},
        {"NURBS of order 5", "U order outside 1..4", [this] { return OpenNurb(6, 6, 5, 3); }},
        {"NURBS with descending knots", "U knots are not finite and non-decreasing",
         [this] {
             KVizNurb* nurb = OpenNurb(4, 4, 2, 2);
             // The U knots 0, 0, 1, 2, 3, 3 become 0, -5, 1, 2, 3, 3. Repeated knots are allowed,
             // as the clamped ends show; a step downwards is not.
             nurb->GetUKnotVector()[1] = -5;
             return nurb;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KVizGeometry* surface = row.make();
        const int points = surface->GetControlPointsCount();
        // The rows share the base class as return type, so the attribute type decides which
        // converter method and cast apply. Each row makes either a patch or a NURBS.
        KVizMesh* mesh = surface->GetAttributeType() == KVizNodeAttribute::ePatch
                             ? mConverter->TriangulatePatch(static_cast<KVizPatch*>(surface))
                             : mConverter->TriangulateNurb(static_cast<KVizNurb*>(surface));
        EXPECT_EQ(mesh, nullptr);
        // The reason for a refusal is left on the surface itself, which is where a caller has to
        // look after getting null.
        EXPECT_NE(std::string(surface->GetLastErrorString()).find(row.reason), std::string::npos)
            << surface->GetLastErrorString();
        EXPECT_EQ(surface->GetControlPointsCount(), points);
    }
    EXPECT_EQ(mConverter->TriangulatePatch(nullptr), nullptr);
    EXPECT_EQ(mConverter->TriangulateNurb(nullptr), nullptr);
}

TEST_F(KVizGeometryConverterSurfacesTest, APeriodicNurbsClosesItsGrid) {
    // Periodic in U with the periodic knot layout: the grid closes in U and is evaluated.
    KVizNurb* nurb = KVizNurb::Create(mManager.get(), "ring");
    ASSERT_TRUE(nurb->SetOrder(3, 2));
    ASSERT_TRUE(nurb->InitControlPoints(6, KVizNurb::ePeriodic, 2, KVizNurb::eOpen));
    nurb->SetStep(2, 1);
    // The loop takes its length from the NURBS instead of count + order, and the knots rise evenly
    // without repeated ends, as a surface that runs on into its own start needs.
    for (int k = 0; k < nurb->GetUKnotCount(); ++k) nurb->GetUKnotVector()[k] = k;
    FillClampedKnots(nurb->GetVKnotVector(), 2, 2);
    for (int v = 0; v < 2; ++v) {
        for (int u = 0; u < 6; ++u) {
            // Six points spaced 60 degrees apart form a hexagon, once at height 0 and once at
            // height 1.
            const double a = u * kPi / 3;
            nurb->GetControlPoints()[v * 6 + u] = KVizVec4(std::cos(a), std::sin(a), v, 1);
        }
    }
    KVizMesh* mesh = mConverter->TriangulateNurb(nurb);
    ASSERT_NE(mesh, nullptr) << nurb->GetLastErrorString();
    // V is linear with a single step, so the vertices form two rows and half of them make one
    // ring. A closed ring has nU quads and thus 2 * nU triangles; a grid left open in U would have
    // two fewer.
    const int nU = mesh->GetControlPointsCount() / 2;
    EXPECT_EQ(mesh->GetPolygonCount(), 2 * nU);
}

// ---- U/V exchange -------------------------------------------------------------------------------

TEST_F(KVizGeometryConverterSurfacesTest, FlipNurbWithoutFlagsCopies) {
    KVizNurb* nurb = OpenNurb(3, 2, 2, 2);
    // Multiplicities and knots are stored apart, so the copy has to carry both. The changed entry
    // makes a vector left at its initial state visible.
    nurb->GetUMultiplicityVector()[1] = 2;
    Cluster(nurb, {{1, 1.0}});
    OffsetShape(nurb, KVizVec4(0, 0, 1), "Up");
    // The cluster flag takes effect only together with the U/V exchange. With the points in place,
    // renumbering the cluster would tie it to the wrong points, so both values must give the same
    // copy.
    for (bool clusters : {false, true}) {
        KVizNurb* copy = mConverter->FlipNurb(nurb, false, clusters);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, nurb);
        EXPECT_STREQ(copy->GetName(), "");
        EXPECT_EQ(copy->GetUCount(), 3);
        EXPECT_EQ(copy->GetVCount(), 2);
        EXPECT_EQ(copy->GetUMultiplicityVector()[1], 2);
        for (int i = 0; i < 6; ++i) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(copy->GetControlPoints()[i][k], nurb->GetControlPoints()[i][k]);
            }
        }
        for (int k = 0; k < nurb->GetUKnotCount(); ++k) {
            EXPECT_EQ(copy->GetUKnotVector()[k], nurb->GetUKnotVector()[k]);
        }
        // With the points in place the cluster and the shape stay as they are.
        EXPECT_EQ(Pairs(copy->GetCluster(0)), Pairs(nurb->GetCluster(0)));
        EXPECT_EQ(copy->GetShape(0)->GetControlPoints()[1][0], 1);
    }
    EXPECT_EQ(mConverter->FlipNurb(nullptr, true, true), nullptr);
    EXPECT_EQ(mConverter->FlipNurbsSurface(nullptr, true, true), nullptr);
}

TEST_F(KVizGeometryConverterSurfacesTest, FlipNurbExchangesTheDirections) {
    KVizNurb* nurb = OpenNurb(3, 2, 3, 2);
    // Steps, multiplicities, orders and counts all differ between the directions, so a property
    // left on its old side cannot pass unnoticed.
    nurb->SetStep(4, 7);
    nurb->GetUMultiplicityVector()[2] = 3;
    nurb->GetVMultiplicityVector()[0] = 2;
    // Indices 1 and 4 name points of the 3 x 2 grid, while 6 lies just past its last index, 5. The
    // exchange must pass it through unchanged instead of computing a place for it.
    KVizCluster* cluster = Cluster(nurb, {{1, 1.0}, {4, 0.5}, {6, 0.2}});
    KVizShape* shape = OffsetShape(nurb, KVizVec4(0, 0, 1), "Up");

    struct Row {
        bool clusters;
        std::vector<int> indices;
    } const rows[] = {
        // Point (1, 0) becomes (0, 1): index 2 of the 2 x 3 grid; (1, 1) becomes 3; an index
        // that names no point stays.
        {true, {2, 3, 6}},
        {false, {1, 4, 6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.clusters);
        KVizNurb* copy = mConverter->FlipNurb(nurb, true, row.clusters);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetUCount(), 2);
        EXPECT_EQ(copy->GetVCount(), 3);
        EXPECT_EQ(copy->GetUOrder(), 2);
        EXPECT_EQ(copy->GetVOrder(), 3);
        EXPECT_EQ(copy->GetUStep(), 7);
        EXPECT_EQ(copy->GetVStep(), 4);
        ASSERT_EQ(copy->GetUKnotCount(), nurb->GetVKnotCount());
        for (int k = 0; k < copy->GetUKnotCount(); ++k) {
            EXPECT_EQ(copy->GetUKnotVector()[k], nurb->GetVKnotVector()[k]);
        }
        for (int k = 0; k < copy->GetVKnotCount(); ++k) {
            EXPECT_EQ(copy->GetVKnotVector()[k], nurb->GetUKnotVector()[k]);
        }
        EXPECT_EQ(copy->GetUMultiplicityVector()[0], 2);
        EXPECT_EQ(copy->GetVMultiplicityVector()[2], 3);
        for (int u = 0; u < 3; ++u) {
            for (int v = 0; v < 2; ++v) {
                const KVizVec4& from = nurb->GetControlPoints()[v * 3 + u];
                // Point (u, v) moves from v * 3 + u to u * 2 + v, since rows of the copy are 2
                // long. Point (2, 1) is the last one in both grids: 1 * 3 + 2 = 5 and 2 * 2 + 1 =
                // 5.
                const KVizVec4& to = copy->GetControlPoints()[u * 2 + v];
                for (int k = 0; k < 4; ++k) EXPECT_EQ(to[k], from[k]);
                // The shape moves with its points whichever the cluster flag.
                EXPECT_EQ(copy->GetShape(0)->GetControlPoints()[u * 2 + v][0],
                          shape->GetControlPoints()[v * 3 + u][0]);
            }
        }
        std::vector<int> indices;
        for (const auto& pair : Pairs(copy->GetCluster(0))) indices.push_back(pair.first);
        EXPECT_EQ(indices, row.indices);
    }
    // The source is untouched.
    EXPECT_EQ(Pairs(cluster).front().first, 1);
    EXPECT_EQ(nurb->GetUCount(), 3);
}

TEST_F(KVizGeometryConverterSurfacesTest, FlippingTwiceGivesTheOriginal) {
    KVizNurb* nurb = OpenNurb(4, 3, 3, 2);
    Cluster(nurb, {{0, 1.0}, {5, 0.5}, {11, 0.25}});
    OffsetShape(nurb, KVizVec4(1, 2, 3), "Shift");
    // After the first exchange the rows are 3 long, and the second must undo the mapping with that
    // new length. Cluster index 5, point (1, 1) of the 4 x 3 grid, becomes 1 * 3 + 1 = 4 and
    // returns to 1 * 4 + 1 = 5; the corners 0 and 11 stay put both times.
    KVizNurb* twice = mConverter->FlipNurb(mConverter->FlipNurb(nurb, true, true), true, true);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->GetUCount(), 4);
    EXPECT_EQ(twice->GetVCount(), 3);
    EXPECT_EQ(twice->GetUOrder(), 3);
    for (int k = 0; k < nurb->GetUKnotCount(); ++k) {
        EXPECT_EQ(twice->GetUKnotVector()[k], nurb->GetUKnotVector()[k]);
    }
    for (int i = 0; i < 12; ++i) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(twice->GetControlPoints()[i][k], nurb->GetControlPoints()[i][k]);
            EXPECT_EQ(twice->GetShape(0)->GetControlPoints()[i][k],
                      nurb->GetShape(0)->GetControlPoints()[i][k]);
        }
    }
    EXPECT_EQ(Pairs(twice->GetCluster(0)), Pairs(nurb->GetCluster(0)));
}

// Adds helpers for the newer surface attribute and for curves lying on it. The direction-dependent
// properties of the test surface differ between U and V, so the tests can tell from single values
// which direction ended up where.
class KVizNurbsSurfaceFlipTest : public KVizGeometryConverterSurfacesTest {
protected:
    // A 3 x 2 surface with weights other than 1, a cluster on point (1, 0) and a shape.
    KVizNurbsSurface* Surface(bool flipNormals) {
        KVizNurbsSurface* surface = KVizNurbsSurface::Create(mManager.get(), "surface");
        EXPECT_TRUE(surface->SetOrder(3, 2));
        EXPECT_TRUE(
            surface->InitControlPoints(3, KVizNurbsSurface::eOpen, 2, KVizNurbsSurface::ePeriodic));
        surface->SetStep(5, 6);
        for (int k = 0; k < surface->GetUKnotCount(); ++k) surface->GetUKnotVector()[k] = k;
        // V knots start at 10 and U knots at 0, so the first U knot of a result tells which
        // direction it came from.
        for (int k = 0; k < surface->GetVKnotCount(); ++k) surface->GetVKnotVector()[k] = 10 + k;
        // The x coordinate equals the point's original index, which lets a test recognise a point
        // after it has moved. The points are filled before OffsetShape below, which copies them.
        for (int i = 0; i < 6; ++i) surface->GetControlPoints()[i] = KVizVec4(i, 2 * i, 3 * i, 2);
        surface->SetFlipNormals(flipNormals);
        Cluster(surface, {{1, 1.0}});
        OffsetShape(surface, KVizVec4(0, 0, 1), "Up");
        return surface;
    }
    // A node on the surface carrying a curve of the dimension.
    KVizNurbsCurve* CurveOn(KVizNurbsSurface* surface, int dimension) {
        KVizNurbsCurve* curve = KVizNurbsCurve::Create(mManager.get(), "curve");
        curve->SetOrder(2);
        curve->InitControlPoints(2, KVizNurbsCurve::eOpen);
        curve->SetDimension(dimension);
        // x and y differ in both points, so an exchange of the axes shows.
        curve->GetControlPoints()[0] = KVizVec4(1, 2, 3, 1);
        curve->GetControlPoints()[1] = KVizVec4(4, 5, 6, 1);
        KVizNode* node = Node("on surface");
        node->SetNodeAttribute(curve);
        // The surface finds its curves through the connected nodes: the curve is the node's
        // attribute, and the node is a source object of the surface.
        EXPECT_TRUE(surface->ConnectSrcObject(node));
        return curve;
    }
    // Gives null when no node is connected at that index or the node holds no NURBS curve.
    static KVizNurbsCurve* CurveOfSource(KVizNurbsSurface* surface, int index) {
        auto* node = static_cast<KVizNode*>(surface->GetSrcObject(KVizNode::ClassId, index));
        return node ? static_cast<KVizNurbsCurve*>(node->GetNurbsCurve()) : nullptr;
    }
};

TEST_F(KVizNurbsSurfaceFlipTest, FlipSwapsTheAxesOfFlatCurvesOnTheSurface) {
    KVizNurbsSurface* surface = Surface(false);
    // A curve of dimension 2 has its coordinates along the surface's U and V, so it has to swap
    // them when the surface does. One of dimension 3 lies in space and must stay as it is.
    KVizNurbsCurve* flat = CurveOn(surface, 2);
    KVizNurbsCurve* spatial = CurveOn(surface, 3);
    KVizNurbsSurface* copy = mConverter->FlipNurbsSurface(surface, true, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "surface");
    EXPECT_EQ(copy->GetUCount(), 2);
    EXPECT_EQ(copy->GetVType(), KVizNurbsSurface::eOpen);
    EXPECT_EQ(copy->GetUType(), KVizNurbsSurface::ePeriodic);
    EXPECT_EQ(copy->GetUKnotVector()[0], 10);
    EXPECT_EQ(Pairs(copy->GetCluster(0)).front().first, 2);
    ASSERT_EQ(copy->GetSrcObjectCount(KVizNode::ClassId), 2);
    KVizNurbsCurve* copiedFlat = CurveOfSource(copy, 0);
    KVizNurbsCurve* copiedSpatial = CurveOfSource(copy, 1);
    ASSERT_NE(copiedFlat, nullptr);
    ASSERT_NE(copiedSpatial, nullptr);
    // The copy needs curves of its own. Swapping the axes in a shared curve would spoil the one on
    // the source, which is still laid out the old way.
    EXPECT_NE(copiedFlat, flat);
    EXPECT_EQ(copiedFlat->GetControlPoints()[1][0], 5);
    EXPECT_EQ(copiedFlat->GetControlPoints()[1][1], 4);
    EXPECT_EQ(copiedSpatial->GetControlPoints()[1][0], 4);
    // The source's curves keep their axes.
    EXPECT_EQ(flat->GetControlPoints()[1][0], 4);
    EXPECT_EQ(spatial->GetControlPoints()[1][1], 5);

    // Without the U/V exchange the curves still fit the surface as it is.
    KVizNurbsSurface* kept = mConverter->FlipNurbsSurface(surface, false, true);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(CurveOfSource(kept, 0)->GetControlPoints()[1][0], 4);
    EXPECT_EQ(Pairs(kept->GetCluster(0)).front().first, 1);
}

TEST_F(KVizNurbsSurfaceFlipTest, NurbsSurfaceToNurbExchangesUnlessNormalsAreFlipped) {
    // A surface with flipped normals keeps its directions, and one without has U and V exchanged.
    // The second row therefore expects the V properties on the U side, and cluster index 1, point
    // (1, 0), moves to 1 * 2 + 0 = 2.
    struct Row {
        bool flipNormals;
        int uCount, vCount, uOrder, uType, uStep;
        double firstUKnot;
        int clusterIndex;
    } const rows[] = {
        {true, 3, 2, 3, KVizNurb::eOpen, 5, 0, 1},
        {false, 2, 3, 2, KVizNurb::ePeriodic, 6, 10, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flipNormals);
        KVizNurbsSurface* surface = Surface(row.flipNormals);
        // The curve and its node are not part of the result. They are attached so that the object
        // count below also catches copies of them left over from the conversion.
        CurveOn(surface, 2);
        const int objects = mManager->GetObjectCount();
        KVizNurb* nurb = mConverter->NurbsSurfaceToNurb(surface);
        ASSERT_NE(nurb, nullptr);
        EXPECT_STREQ(nurb->GetName(), "surface");
        EXPECT_EQ(nurb->GetUCount(), row.uCount);
        EXPECT_EQ(nurb->GetVCount(), row.vCount);
        EXPECT_EQ(nurb->GetUOrder(), row.uOrder);
        EXPECT_EQ(nurb->GetUType(), row.uType);
        EXPECT_EQ(nurb->GetUStep(), row.uStep);
        EXPECT_EQ(nurb->GetUKnotVector()[0], row.firstUKnot);
        ASSERT_EQ(nurb->GetControlPointsCount(), 6);
        // The weights of 2 are replaced by 1 while the coordinates stay: the x read below is still
        // 1, neither multiplied nor divided by the old weight.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(nurb->GetControlPoints()[i][3], 1.0);
        // Point (1, 0) of the surface, wherever it went, is the one the cluster names.
        ASSERT_EQ(nurb->GetClusterCount(), 1);
        const int index = Pairs(nurb->GetCluster(0)).front().first;
        EXPECT_EQ(index, row.clusterIndex);
        EXPECT_EQ(nurb->GetControlPoints()[index][0], 1);
        ASSERT_EQ(nurb->GetShapeCount(), 1);
        EXPECT_EQ(nurb->GetShape(0)->GetControlPoints()[index][0], 1);
        // The surface keeps its weights; the temporary copy leaves nothing behind but the
        // NURBS and what it holds (its skin, cluster and shape).
        EXPECT_EQ(surface->GetControlPoints()[0][3], 2);
        EXPECT_EQ(mManager->GetObjectCount(), objects + 4);
    }
}

// ---- in place -----------------------------------------------------------------------------------

TEST_F(KVizNurbsSurfaceFlipTest, NurbsSurfaceToNurbInPlaceReplacesOnlySurfaces) {
    KVizNode* meshNode = Node("mesh node");
    KVizMesh* mesh = Mesh();
    meshNode->SetNodeAttribute(mesh);
    // Returns false and leaves the attribute alone when the node holds something else, holds
    // nothing or is null, so it can be called on a node of unknown content.
    EXPECT_FALSE(mConverter->NurbsSurfaceToNurbInPlace(meshNode));
    EXPECT_EQ(meshNode->GetNodeAttribute(), mesh);
    EXPECT_FALSE(mConverter->NurbsSurfaceToNurbInPlace(Node("empty")));
    EXPECT_FALSE(mConverter->NurbsSurfaceToNurbInPlace(nullptr));

    KVizNode* node = Node("surface node");
    node->SetNodeAttribute(Surface(false));
    // The surface's normals are not flipped, so the NURBS that takes its place has the directions
    // exchanged: U count 2 instead of 3.
    ASSERT_TRUE(mConverter->NurbsSurfaceToNurbInPlace(node));
    ASSERT_NE(node->GetNurb(), nullptr);
    EXPECT_EQ(node->GetNurbsSurface(), nullptr);
    EXPECT_EQ(node->GetNurb()->GetUCount(), 2);
    EXPECT_STREQ(node->GetNurb()->GetName(), "surface");
}

}  // namespace

namespace {

TEST_F(KVizNurbsSurfaceFlipTest, TriangulateInPlaceTessellatesSurfacesItCanRead) {
    KVizNode* patchNode = Node("patch node");
    KVizPatch* patch = LinearPatch(5, 4, false, false);
    patchNode->SetNodeAttribute(patch);
    ASSERT_TRUE(mConverter->TriangulateInPlace(patchNode));
    ASSERT_NE(patchNode->GetMesh(), nullptr);
    EXPECT_EQ(patchNode->GetMesh()->GetPolygonCount(), 24);
    EXPECT_EQ(patchNode->GetPatch(), nullptr);

    // An open bilinear surface: exchanged to a 2 x 3 NURBS, then tessellated.
    KVizNurbsSurface* surface = KVizNurbsSurface::Create(mManager.get(), "surface");
    ASSERT_TRUE(surface->SetOrder(2, 2));
    ASSERT_TRUE(surface->InitControlPoints(3, KVizNurbsSurface::eOpen, 2, KVizNurbsSurface::eOpen));
    surface->SetStep(1, 1);
    FillClampedKnots(surface->GetUKnotVector(), 3, 2);
    FillClampedKnots(surface->GetVKnotVector(), 2, 2);
    // Integer division gives the row and the remainder the column, so point 4 lies at (1, 1). The
    // points form a flat 3 x 2 grid.
    for (int i = 0; i < 6; ++i) surface->GetControlPoints()[i] = KVizVec4(i % 3, i / 3, 0, 1);
    KVizNode* surfaceNode = Node("surface node");
    surfaceNode->SetNodeAttribute(surface);
    ASSERT_TRUE(mConverter->TriangulateInPlace(surfaceNode));
    ASSERT_NE(surfaceNode->GetMesh(), nullptr);
    // With order 2 and one step per span the vertices are the six control points. The 2 x 3 grid
    // has two quads and so four triangles.
    EXPECT_EQ(surfaceNode->GetMesh()->GetControlPointsCount(), 6);
    EXPECT_EQ(surfaceNode->GetMesh()->GetPolygonCount(), 4);
}

TEST_F(KVizNurbsSurfaceFlipTest, TriangulateInPlaceLeavesARefusedSurfaceOnItsNode) {
    KVizNode* patchNode = Node("patch node");
    KVizPatch* patch = LinearPatch(3, 3, false, false);
    patch->SetStep(0, 0);
    patchNode->SetNodeAttribute(patch);
    EXPECT_FALSE(mConverter->TriangulateInPlace(patchNode));
    // The attribute may be replaced only once the mesh exists. After a refusal the node must still
    // hold the very same surface, with the reason readable on it.
    EXPECT_EQ(patchNode->GetNodeAttribute(), patch);
    EXPECT_NE(std::string(patch->GetLastErrorString()), "");

    KVizNode* nurbNode = Node("nurb node");
    KVizNurb* nurb = OpenNurb(5, 4, 3, 3);
    nurb->InitControlPoints(5, KVizNurb::eClosed, 4, KVizNurb::eOpen);
    nurbNode->SetNodeAttribute(nurb);
    EXPECT_FALSE(mConverter->TriangulateInPlace(nurbNode));
    EXPECT_EQ(nurbNode->GetNodeAttribute(), nurb);

    // A surface goes through a NURBS on the way; a refused NURBS must not replace the surface, and
    // the NURBS made on the way is gone.
    KVizNode* surfaceNode = Node("surface node");
    KVizNurbsSurface* surface = Surface(false);
    // The zero step is on U here and on V once the directions are exchanged, so the refusal comes
    // from the intermediate NURBS and not from the surface the caller holds.
    surface->SetStep(0, 6);
    surfaceNode->SetNodeAttribute(surface);
    // Counted after all setup, so that an equal count later proves the intermediate NURBS and its
    // skin, cluster and shape are destroyed on the failure path too.
    const int objects = mManager->GetObjectCount();
    EXPECT_FALSE(mConverter->TriangulateInPlace(surfaceNode));
    EXPECT_EQ(surfaceNode->GetNodeAttribute(), surface);
    // The caller never sees the intermediate NURBS, so the reason for its refusal must be passed
    // on to the surface.
    EXPECT_NE(std::string(surface->GetLastErrorString()), "");
    EXPECT_EQ(mManager->GetObjectCount(), objects);
}

// The animation of a shape belongs to the attribute and to one take. Replacing the attribute would
// lose it unless the conversion carries the curves over for each take, which the test checks on a
// take other than the first.
TEST_F(KVizNurbsSurfaceFlipTest, InPlaceConversionsKeepTheShapeCurvesOfLaterTakes) {
    struct Row {
        const char* what;
        std::function<KVizGeometry*()> make;
        std::function<bool(KVizNode*)> convert;
        KClassId result;
    };
    const Row rows[] = {
        {"patch tessellated", [this] { return LinearPatch(3, 2, false, false); },
         [this](KVizNode* node) { return mConverter->TriangulateInPlace(node); },
         KVizMesh::ClassId},
        {"NURBS surface made NURBS", [this] { return Surface(false); },
         [this](KVizNode* node) { return mConverter->NurbsSurfaceToNurbInPlace(node); },
         KVizNurb::ClassId},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KVizNode* node = Node("node");
        // Creates a further take, which the test then reaches as take node 1. It has to exist
        // before the shape channel for it is requested.
        ASSERT_NE(node->CreateTakeNode("walk"), nullptr);
        KVizGeometry* surface = row.make();
        // The patch comes without shapes, while Surface already adds one named Up. Either way
        // exactly one shape exists, so both rows share the checks below.
        if (surface->GetShapeCount() == 0) OffsetShape(surface, KVizVec4(0, 0, 1), "Up");
        // The surface is put on the node before the channel is requested, so the curve is made for
        // an attribute in use, just as the conversion will find it.
        node->SetNodeAttribute(surface);
        KFCurve* curve = surface->GetShapeChannel(node->GetTakeNode(1), 0);
        ASSERT_NE(curve, nullptr);
        curve->KeySet(0, KTime(0), 0.0f);
        curve->KeySet(1, KTime(500), 75.0f);

        ASSERT_TRUE(row.convert(node));
        KVizGeometry* converted = node->GetGeometry();
        ASSERT_NE(converted, nullptr);
        EXPECT_TRUE(converted->Is(row.result));
        ASSERT_EQ(converted->GetShapeCount(), 1);
        EXPECT_STREQ(converted->GetShapeName(0), "Up");
        // Asks the new attribute for the same take and shape index. Merely getting a curve proves
        // little, so the key count and the second key's time and value are compared as well.
        const KFCurve* kept = converted->GetShapeChannel(node->GetTakeNode(1), 0);
        ASSERT_NE(kept, nullptr);
        ASSERT_EQ(kept->GetKeyCount(), 2);
        EXPECT_EQ(kept->GetKeyTime(1), KTime(500));
        EXPECT_EQ(kept->GetKeyValue(1), 75.0f);
    }
}

}  // namespace
