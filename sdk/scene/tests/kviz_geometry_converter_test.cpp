// The geometry converter's mesh half: polygon corner lists and the edges they keep, triangulation
// of meshes with their layers, edges and materials, in-place replacement of a node's geometry with
// its animated shapes, control points per polygon vertex, and skins carried through a mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_weighted_mapping.h"
#include "scene/tests/kviz_geometry_test_support.h"

namespace {

// Fixture for the converter tests. It adds to the geometry base a fresh converter per test,
// builders for clusters and skins, and a comparison of a cluster's index and weight pairs. The
// tests build source objects through the manager, run one converter call, then read the result
// back, often counting the manager's objects to see what was destroyed.
class KVizGeometryConverterTest : public KVizGeometryTestBase {
protected:
    // The base set-up has to run first, because the converter is created in the manager that it
    // provides.
    void SetUp() override {
        KVizGeometryTestBase::SetUp();
        mConverter = KVizGeometryConverter::Create(mManager.get(), "converter");
        ASSERT_NE(mConverter, nullptr);
    }

    // A cluster linked to a new node, with the given pairs and a translated Transform.
    KVizCluster* Cluster(int linkMode, const std::vector<std::pair<int, double>>& pairs,
                         double x = 1.0) {
        KVizCluster* cluster = KVizCluster::Create(mManager.get(), "");
        EXPECT_NE(cluster, nullptr);
        cluster->SetLink(Node("bone"));
        cluster->SetLinkMode(linkMode);
        cluster->SetUserData("id", "data");
        for (const auto& pair : pairs) cluster->AddControlPointIndex(pair.first, pair.second);
        // The three matrices shift along three different axes, so a copy that mixes up two of them
        // shows as a mismatch instead of passing by equal values.
        cluster->SetTransformMatrix(KVizTestTranslation(x));
        cluster->SetTransformLinkMatrix(KVizTestTranslation(0.0, x));
        cluster->SetTransformAssociateModelMatrix(KVizTestTranslation(0.0, 0.0, x));
        return cluster;
    }
    KVizSkin* Skin(const char* name, const std::vector<KVizCluster*>& clusters) {
        KVizSkin* skin = KVizSkin::Create(mManager.get(), name);
        EXPECT_NE(skin, nullptr);
        // Clusters are connected in the order given, and the tests rely on that order when they
        // ask the skin for cluster 0 or 1.
        for (KVizCluster* cluster : clusters) EXPECT_TRUE(skin->ConnectSrcObject(cluster));
        return skin;
    }
    static std::vector<std::pair<int, double>> Pairs(const KVizCluster* cluster) {
        std::vector<std::pair<int, double>> pairs;
        // The indices and weights are two parallel arrays of the same count; entry i of both makes
        // one pair.
        for (int i = 0; i < cluster->GetControlPointIndicesCount(); ++i) {
            pairs.emplace_back(cluster->GetControlPointIndices()[i],
                               cluster->GetControlPointWeights()[i]);
        }
        return pairs;
    }
    static void ExpectPairs(const KVizCluster* cluster,
                            const std::vector<std::pair<int, double>>& expected) {
        // The comparison is by position, so the order of the pairs counts as well as their
        // content. Indices must match exactly, while weights get a small tolerance for the
        // divisions in the normalisation.
        const auto pairs = Pairs(cluster);
        // A failed assertion leaves this helper, not the calling test. It is needed before the
        // loop, which indexes the expected list by the actual size.
        ASSERT_EQ(pairs.size(), expected.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].first, expected[i].first) << i;
            EXPECT_NEAR(pairs[i].second, expected[i].second, 1e-12) << i;
        }
    }

    KVizGeometryConverter* mConverter = nullptr;
};

// ---- skins --------------------------------------------------------------------------------------

// Three source points onto three destination points: d0 from s0 and s1, d1 from s1 and s2, d2
// from s2 alone. The weights are given unnormalised, as an evaluator leaves them.
void FillPointMap(KVizWeightedMapping& map) {
    // The arguments are source, destination, weight. Normalised per destination, d0 becomes 0.5
    // and 0.5, d1 becomes 2/4 and 2/4 because the -2.0 counts by its absolute value, and d2
    // becomes 3/3 = 1.
    map.Add(0, 0, 1.0);
    map.Add(1, 0, 1.0);
    map.Add(1, 1, 2.0);
    map.Add(2, 1, -2.0);
    map.Add(2, 2, 3.0);
}

// One link mode for the first source cluster, the mode expected on both results, and the pairs
// expected in the first and second result.
struct LinkModeCase {
    int mMode;
    int mExpectedMode;
    std::vector<std::pair<int, double>> mFirst;
    std::vector<std::pair<int, double>> mSecond;
};

// A destination weight is the sum, over its source points, of mapping weight times cluster weight.
// For c0, d0 is 0.5 * 1.0 + 0.5 * 0.5 = 0.75 and d1 is 0.5 * 0.5 = 0.25. For c1 with kept weights,
// d1 is 0.5 * 0.5 + 0.5 * 2.0 = 1.25; once s2 has been shared out to 1.0, it is 0.25 + 0.5 = 0.75.
TEST_F(KVizGeometryConverterTest, MapClustersPushesWeightsThroughTheNormalisedMapping) {
    // Clusters: c0 (s0 1.0, s1 0.5), c1 (s1 0.5, s2 2.0). Link mode 0 first shares every
    // source point among the clusters (s1: 0.5 / 0.5, s2: 1.0); the other modes keep the weights.
    const LinkModeCase cases[] = {
        {KVizCluster::eNormalize,
         KVizCluster::eTotal1,
         {{0, 0.75}, {1, 0.25}},
         {{0, 0.25}, {1, 0.75}, {2, 1.0}}},
        {KVizCluster::eAdditive,
         KVizCluster::eAdditive,
         {{0, 0.75}, {1, 0.25}},
         {{0, 0.25}, {1, 1.25}, {2, 2.0}}},
        {KVizCluster::eTotal1,
         KVizCluster::eTotal1,
         {{0, 0.75}, {1, 0.25}},
         {{0, 0.25}, {1, 1.25}, {2, 2.0}}},
    };
    for (const LinkModeCase& c : cases) {
        SCOPED_TRACE(c.mMode);
        // The mapping is rebuilt for each case because MapClusters normalises it in place; a
        // shared one would reach the second case already changed.
        KVizWeightedMapping map(3, 3);
        FillPointMap(map);
        // The second cluster's mode does not count: the first one's decides for all.
        const std::vector<KVizCluster*> clusters = {Cluster(c.mMode, {{0, 1.0}, {1, 0.5}}, 2.0),
                                                    Cluster(7, {{1, 0.5}, {2, 2.0}, {9, 4.0}})};
        std::vector<KVizCluster*> result;
        // The second cluster also holds a pair for control point 9, outside the three source
        // points of the mapping. It must add nothing: no expected list contains a trace of its
        // 4.0.
        mConverter->MapClusters(clusters, 3, result, &map);
        ASSERT_EQ(result.size(), 2u);
        ExpectPairs(result[0], c.mFirst);
        ExpectPairs(result[1], c.mSecond);
        for (std::size_t i = 0; i < 2; ++i) {
            // The results are new clusters, yet they keep the link, the user data and the matrices
            // of the cluster at the same position in the input.
            EXPECT_NE(result[i], clusters[i]);
            EXPECT_EQ(result[i]->GetLinkMode(), c.mExpectedMode);
            EXPECT_EQ(result[i]->GetLink(), clusters[i]->GetLink());
            EXPECT_STREQ(result[i]->GetUserDataID().Buffer(), "id");
            EXPECT_STREQ(result[i]->GetUserData().Buffer(), "data");
        }
        // Two buffers are used so that the source's matrix and the result's are held apart while
        // they are compared; with one buffer, the second call could overwrite what the first one
        // delivered.
        KVizAffineMatrix a;
        KVizAffineMatrix b;
        EXPECT_EQ(result[0]->GetTransformMatrix(a), KVizTestTranslation(2.0));
        EXPECT_EQ(result[0]->GetTransformLinkMatrix(a), clusters[0]->GetTransformLinkMatrix(b));
        EXPECT_EQ(result[0]->GetTransformAssociateModelMatrix(a),
                  clusters[0]->GetTransformAssociateModelMatrix(b));
        // The mapping itself was normalised per destination point with absolute weights.
        EXPECT_DOUBLE_EQ(map.GetRelation(KVizWeightedMapping::eDestination, 1, 1).mWeight, 0.5);
    }
}

TEST_F(KVizGeometryConverterTest, MapClustersWithoutClustersMakesNothing) {
    KVizWeightedMapping map(1, 1);
    std::vector<KVizCluster*> result;
    mConverter->MapClusters({}, 1, result, &map);
    EXPECT_TRUE(result.empty());
    // This test creates no cluster itself, so a count of zero proves that the call did not leave a
    // stray one in the manager.
    EXPECT_EQ(mManager->GetObjectCount(KVizCluster::ClassId), 0);
}

// Follows a skin through a whole replacement: the destination starts with two skins, one with a
// cluster and one empty, and must end with a single copy of the source's. The later steps reuse
// the same meshes, so the object counts build on each other.
TEST_F(KVizGeometryConverterTest, ConvertSkinsReplacesTheDestinationSkins) {
    KVizMesh* source = Mesh("source");
    source->InitControlPoints(3);
    KVizSkin* sourceSkin = Skin("skin", {Cluster(KVizCluster::eAdditive, {{0, 1.0}, {1, 0.5}})});
    sourceSkin->SetDeformAccuracy(12.0);
    ASSERT_GE(source->AddDeformer(sourceSkin), 0);
    KVizMesh* destination = Mesh("destination");
    destination->InitControlPoints(3);
    // This cluster belongs to a skin that is about to be replaced; the object count below shows
    // that it is destroyed along with its skin. The pointer must not be used after the conversion.
    KVizCluster* doomed = Cluster(KVizCluster::eAdditive, {{0, 1.0}});
    destination->AddDeformer(Skin("old a", {doomed}));
    destination->AddDeformer(Skin("old b", {}));

    KVizWeightedMapping map(3, 3);
    FillPointMap(map);
    // The mapping goes in unnormalised. The expected 0.75 and 0.25 come out only if it is
    // normalised on the way, as in the cluster test above.
    mConverter->ConvertSkins(source, destination, &map);

    ASSERT_EQ(destination->GetDeformerCountOfType(KVizDeformer::eSkin), 1);
    // The cast is valid because the deformer is fetched by the skin type, and the count asserted
    // just before guarantees that index 0 exists.
    auto* skin = static_cast<KVizSkin*>(destination->GetDeformerOfType(0, KVizDeformer::eSkin));
    EXPECT_NE(skin, sourceSkin);
    EXPECT_STREQ(skin->GetName(), "skin");
    EXPECT_EQ(skin->GetDeformAccuracy(), 12.0);
    ASSERT_EQ(skin->GetClusterCount(), 1);
    ExpectPairs(skin->GetCluster(0), {{0, 0.75}, {1, 0.25}});
    // The old skins went with their clusters; the source keeps its own.
    EXPECT_EQ(mManager->GetObjectCount(KVizSkin::ClassId), 2);
    // Two clusters remain: the source's own and its mapped copy. A third would mean that the one
    // in the old skin had been left behind.
    EXPECT_EQ(mManager->GetObjectCount(KVizCluster::ClassId), 2);
    EXPECT_EQ(source->GetDeformerCountOfType(KVizDeformer::eSkin), 1);
    EXPECT_EQ(sourceSkin->GetClusterCount(), 1);

    // A source without a skin leaves the destination without one.
    KVizMesh* bare = Mesh("bare");
    mConverter->ConvertSkins(bare, destination, &map);
    EXPECT_EQ(destination->GetDeformerCountOfType(KVizDeformer::eSkin), 0);
    // The mapped copy is gone with its skin, which leaves the cluster of the source.
    EXPECT_EQ(mManager->GetObjectCount(KVizCluster::ClassId), 1);

    // A geometry converted onto itself gets its skin remade, never read after it is gone.
    KVizWeightedMapping identity(3, 3);
    // Each point maps to itself with weight 1, so the remade skin must carry exactly the pairs
    // that the old one had, {0, 1.0} and {1, 0.5}.
    for (int i = 0; i < 3; ++i) identity.Add(i, i, 1.0);
    mConverter->ConvertSkins(source, source, &identity);
    ASSERT_EQ(source->GetDeformerCountOfType(KVizDeformer::eSkin), 1);
    ExpectPairs(source->GetCluster(0), {{0, 1.0}, {1, 0.5}});
}

// ---- corner lists and edges ---------------------------------------------------------------------

struct CornerCase {
    // The number of corners of the polygon, followed by the expected list of 3 * (n - 2) corners,
    // three per triangle.
    int mN;
    std::vector<int> mCorners;
};

// Whether the triangle's corners run in the polygon's order (a, b, c increasing round the cycle).
bool KeepsWinding(int a, int b, int c, int n) {
    // The forward distance from one corner to the next, always 0 to n - 1. Adding n before the
    // remainder keeps it from going negative when the step passes the end of the cycle.
    auto step = [n](int from, int to) { return (to - from + n) % n; };
    // Three forward steps that return to the start add up to n after one trip round and to 2n when
    // the triangle is reversed. With n = 5, (2, 3, 0) gives 1 + 2 + 2 = 5, but (3, 2, 0) gives 4 +
    // 3 + 3 = 10. A step of 0 would mean a repeated corner.
    return step(a, b) > 0 && step(b, c) > 0 && step(c, a) > 0 &&
           step(a, b) + step(b, c) + step(c, a) == n;
}

// Pins down the exact corner order of the strip, since the edge and layer tests below depend on
// it. For six corners the cuts run 2-0, 0-3 and 3-5, moving forward at one end and backward at the
// other in turn.
TEST(KVizTriangulatePolygonIndices, StripAlternatesBetweenTheEndsAndKeepsWinding) {
    const CornerCase cases[] = {
        {3, {0, 1, 2}},
        {4, {0, 1, 2, 2, 3, 0}},
        {5, {0, 1, 2, 2, 3, 0, 0, 3, 4}},
        {6, {0, 1, 2, 2, 3, 0, 0, 3, 5, 3, 4, 5}},
        {7, {0, 1, 2, 2, 3, 0, 0, 3, 6, 3, 4, 6, 6, 4, 5}},
        {8, {0, 1, 2, 2, 3, 0, 0, 3, 7, 3, 4, 7, 7, 4, 6, 4, 5, 6}},
    };
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(c.mN);
        // The buffer has four spare entries, and all entries start as -7, which is no valid
        // corner. The comparison with the expected list leaves the spare ones out.
        std::vector<int> corners(static_cast<std::size_t>(3 * (c.mN - 2)) + 4, -7);
        // The return value is the number of corners written, not the number of triangles.
        ASSERT_EQ(TriangulatePolygonIndices(corners.data(), c.mN), 3 * (c.mN - 2));
        EXPECT_EQ(std::vector<int>(corners.begin(), corners.end() - 4), c.mCorners);
        EXPECT_EQ(corners.back(), -7);  // nothing written past the list
        for (std::size_t t = 0; t < c.mCorners.size(); t += 3) {
            EXPECT_TRUE(KeepsWinding(corners[t], corners[t + 1], corners[t + 2], c.mN)) << t / 3;
        }
    }
    // Fewer than three corners, or no buffer, yields 0 and no write. The variable is a single int,
    // so a write of even one corner would show in its value.
    int untouched = 5;
    EXPECT_EQ(TriangulatePolygonIndices(&untouched, 2), 0);
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(TriangulatePolygonIndices(nullptr, 5), 0);
}

// Twice the area of the triangle in the plane of its first two coordinates after the polygon's
// turn, signed by its winding.
double DoubledArea(const KVizVec4& a, const KVizVec4& b, const KVizVec4& c, int u, int v) {
    // The cross product of the two sides that leave a. The corners (0,0), (1,0), (0,1) give 1, the
    // last two swapped give -1, and corners on one line give 0.
    return (b[u] - a[u]) * (c[v] - a[v]) - (b[v] - a[v]) * (c[u] - a[u]);
}

// Unlike the index-only function, this one sees the points. Each outline is tried from every start
// corner, in two planes and in both directions, because a cut that works from one corner may fail
// from another, and the plane and facing must be found from the points themselves.
TEST(KVizTriangulatePolygonCorners, ConcavePolygonsAreCutInsideThemConvexOnesKeepTheStrip) {
    struct Case {
        const char* mWhat;
        std::vector<std::pair<double, double>> mOutline;  // counter-clockwise
        // A value of 0.0 leaves the fixed figure out, as for the comb; the area is then compared
        // with that of the outline alone.
        double mArea;
        // Convex outlines must give the same corners as the plain strip. A corner in the middle of
        // a straight side still counts as convex.
        bool mConvex;
    };
    const Case cases[] = {
        {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 3.0, false},
        {"U", {{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 5.0, false},
        {"arrow", {{0, 0}, {2, 1}, {4, 0}, {2, 3}}, 4.0, false},
        {"comb", {{0, 0}, {5, 0}, {5, 3}, {4, 1}, {3, 3}, {2, 1}, {1, 3}, {0, 1}}, 0.0, false},
        {"hexagon", {{2, 0}, {4, 1}, {4, 3}, {2, 4}, {0, 3}, {0, 1}}, 12.0, true},
        {"square with a straight corner", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, 4.0, true},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.mOutline.size());
        // Every rotation of the start corner, in the XZ plane and in the XY plane, both windings.
        for (int start = 0; start < n; ++start) {
            for (int plane = 0; plane < 2; ++plane) {
                for (int reversed = 0; reversed < 2; ++reversed) {
                    SCOPED_TRACE(std::string(c.mWhat) + " from " + std::to_string(start) +
                                 (plane ? " in XY" : " in XZ") + (reversed ? " reversed" : ""));
                    std::vector<KVizVec4> points;
                    for (int k = 0; k < n; ++k) {
                        // When reversed, the walk runs backwards from the start corner. The added
                        // n keeps the index from going negative: start 0 and k = 1 gives n - 1.
                        const int at = reversed ? (start - k + n) % n : (start + k) % n;
                        const auto [x, y] = c.mOutline[static_cast<std::size_t>(at)];
                        // The constant 7.0 places the polygon off the origin along its normal. In
                        // the XZ plane y becomes -z, which mirrors the outline in the (x, z)
                        // coordinates and has to be undone by the sign below.
                        points.push_back(plane ? KVizVec4(x, y, 7.0) : KVizVec4(x, 7.0, -y));
                    }
                    std::vector<int> corners(static_cast<std::size_t>(3 * (n - 2)));
                    ASSERT_EQ(TriangulatePolygonCorners(corners.data(), points.data(), n),
                              3 * (n - 2));
                    const int u = 0, v = plane ? 1 : 2;
                    // Makes a correctly wound triangle count as positive in all four combinations.
                    // The XY outline is counter-clockwise and so positive, the mirrored XZ one is
                    // negative, and reversing the walk flips either of them.
                    const double sign = (plane ? 1.0 : -1.0) * (reversed ? -1.0 : 1.0);
                    double area = 0.0;
                    for (int t = 0; t < n - 2; ++t) {
                        const double doubled =
                            sign * DoubledArea(points[corners[3 * t]], points[corners[3 * t + 1]],
                                               points[corners[3 * t + 2]], u, v);
                        // Zero has to be allowed: a cut through a straight corner can give a
                        // triangle without area, and rounding may push that slightly below zero.
                        EXPECT_GE(doubled, -1e-12) << "triangle " << t << " turns the other way";
                        area += std::fabs(doubled) / 2.0;
                    }
                    double outline = 0.0;
                    // Signed triangles from one fixed point to each side of a closed outline add
                    // up to twice its area, wherever that point lies, so this also holds for
                    // concave outlines.
                    for (int k = 0; k < n; ++k)
                        outline += DoubledArea(KVizVec4(), points[k], points[(k + 1) % n], u, v);
                    // Absolute areas exceed the outline as soon as one triangle lies outside. The
                    // plain strip on the arrow from its first corner would give a reversed
                    // triangle of area 2 and another of area 6, together 8 where the arrow has 4.
                    EXPECT_NEAR(area, std::fabs(outline) / 2.0, 1e-9) << "a triangle leaves it";
                    if (c.mArea > 0.0) EXPECT_NEAR(area, c.mArea, 1e-9);
                    if (c.mConvex) {
                        // The index-only function serves as the reference here, so both the
                        // triangles and their order have to agree with it.
                        std::vector<int> strip(corners.size());
                        TriangulatePolygonIndices(strip.data(), n);
                        EXPECT_EQ(corners, strip);
                    }
                }
            }
        }
    }
}

// A mesh of the polygons (control-point indices as given) over count points.
KVizMesh* BuildPolygons(KVizMesh* mesh, const std::vector<std::vector<int>>& polygons, int count) {
    // The points are only counted here, not placed. Tests that measure area or facing write the
    // coordinates themselves afterwards.
    mesh->InitControlPoints(count);
    for (const auto& polygon : polygons) {
        EXPECT_TRUE(mesh->BeginPolygon());
        for (int index : polygon) EXPECT_TRUE(mesh->AddPolygon(index));
    }
    return mesh;
}

// The polygon vertex after the given one in its triangle.
int NextInTriangle(int position) {
    // The division finds the first position of the triangle, the remainder wraps within it:
    // position 4 leads to 5, and position 5 leads back to 3.
    return position / 3 * 3 + (position % 3 + 1) % 3;
}

// An edge is stored as the polygon vertex where it starts, and it runs to the next vertex of the
// same polygon. After triangulation, old edges must keep their numbers but point to a new position
// whose triangle runs along the same side; the new diagonals follow after them.
TEST_F(KVizGeometryConverterTest, EveryEdgeStartsAtTheNewVertexThatStartsIt) {
    for (int n = 3; n <= 8; ++n) {
        SCOPED_TRACE(n);
        // A triangle first, so the polygon under test does not start at position 0; the corners
        // are control points 10 + m.
        std::vector<int> polygon;
        for (int m = 0; m < n; ++m) polygon.push_back(10 + m);
        KVizMesh* source = BuildPolygons(Mesh(), {{0, 1, 2}, polygon}, 10 + n);
        const int positions = source->GetPolygonVertexCount();
        ASSERT_TRUE(source->SetEdgeCount(positions));
        // One edge for each polygon vertex, numbered like its position, so that the source end
        // points of edge e can be read straight from position e.
        for (int e = 0; e < positions; ++e) source->SetEdge(e, e);

        KVizMesh* mesh = mConverter->TriangulateMesh(source);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetPolygonCount(), 1 + (n - 2));
        ASSERT_EQ(mesh->GetPolygonVertexCount(), 3 + 3 * (n - 2));
        // Cutting n corners into triangles takes n - 3 diagonals. For n = 6 there are 3 + 6 = 9
        // old edges and 3 new ones.
        ASSERT_EQ(mesh->GetEdgeCount(), positions + (n > 3 ? n - 3 : 0));
        const int* vertices = mesh->GetPolygonVertices();
        for (int e = 0; e < positions; ++e) {
            const int start = mesh->GetEdge(e);
            // The position is checked against the range before it is used to index the vertices.
            ASSERT_GE(start, 0);
            ASSERT_LT(start, mesh->GetPolygonVertexCount());
            const int from = source->GetPolygonVertices()[e];
            const int corner = e < 3 ? e : e - 3;
            // The end point wraps within its own polygon. With n = 5, edge 7 starts at corner 4
            // and its end is 10 + 5 % 5 = 10, the first corner.
            const int to = e < 3 ? (e + 1) % 3 : 10 + (corner + 1) % n;
            EXPECT_EQ(vertices[start], from) << "edge " << e;
            EXPECT_EQ(vertices[NextInTriangle(start)], to) << "edge " << e;
        }
        // The diagonals join corners that are not neighbours, each pair once.
        std::vector<std::pair<int, int>> diagonals;
        for (int e = positions; e < mesh->GetEdgeCount(); ++e) {
            const int start = mesh->GetEdge(e);
            // Taking off 10 turns a control point back into a corner number of the polygon under
            // test. The leading triangle has no diagonals, so no other polygon can appear here.
            int a = vertices[start] - 10;
            int b = vertices[NextInTriangle(start)] - 10;
            // Both directions are tested because the stored half of a diagonal may run either way;
            // a side of the polygon among the new edges would fail one of the two.
            EXPECT_NE((a + 1) % n, b);
            EXPECT_NE((b + 1) % n, a);
            // A diagonal is shared by two triangles that run along it in opposite directions.
            // Ordering the pair makes both readings equal, so a diagonal stored twice shows as a
            // duplicate.
            diagonals.emplace_back(std::min(a, b), std::max(a, b));
        }
        // Sorting comes first because unique only finds duplicates that stand next to each other.
        std::sort(diagonals.begin(), diagonals.end());
        EXPECT_EQ(std::unique(diagonals.begin(), diagonals.end()), diagonals.end());
        EXPECT_EQ(source->GetPolygonCount(), 2);  // the source is left alone
    }
}

TEST_F(KVizGeometryConverterTest, QuadAndPentagonEdgesFollowTheStrip) {
    struct Case {
        int mN;
        std::vector<int> mEdges;
    };
    // The quad becomes (0,1,2)(2,3,0): its sides start at positions 0, 1, 3 and 4, its diagonal at
    // 2. The pentagon adds (0,3,4), so side 3-4 starts at 7 and side 4-0 at 8; its diagonals are
    // recorded at 2 and 4, the first of the two places where each one occurs.
    const Case cases[] = {{4, {0, 1, 3, 4, 2}}, {5, {0, 1, 3, 7, 8, 2, 4}}};
    for (const Case& c : cases) {
        std::vector<int> polygon;
        for (int m = 0; m < c.mN; ++m) polygon.push_back(m);
        KVizMesh* source = BuildPolygons(Mesh(), {polygon}, c.mN);
        source->SetEdgeCount(c.mN);
        for (int e = 0; e < c.mN; ++e) source->SetEdge(e, e);
        KVizMesh* mesh = mConverter->TriangulateMesh(source);
        ASSERT_NE(mesh, nullptr);
        std::vector<int> edges(mesh->GetEdges(), mesh->GetEdges() + mesh->GetEdgeCount());
        EXPECT_EQ(edges, c.mEdges) << c.mN;
    }
}

// ---- shape of the result ------------------------------------------------------------------------

// The area of the planar polygon through the points (a fan of cross products).
double PolygonArea(const std::vector<KVizVec4>& points) {
    double x = 0.0, y = 0.0, z = 0.0;
    // The condition is written as i + 1 < size so that an empty list does not wrap the unsigned
    // size; fewer than three points give an area of 0.
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const double a[3] = {points[i][0] - points[0][0], points[i][1] - points[0][1],
                             points[i][2] - points[0][2]};
        const double b[3] = {points[i + 1][0] - points[0][0], points[i + 1][1] - points[0][1],
                             points[i + 1][2] - points[0][2]};
        // The cross products are added as vectors before the length is taken. Fan triangles
        // outside a concave polygon then cancel out, so the result is right for the L and U shapes
        // as well.
        x += a[1] * b[2] - a[2] * b[1];
        y += a[2] * b[0] - a[0] * b[2];
        z += a[0] * b[1] - a[1] * b[0];
    }
    return 0.5 * std::sqrt(x * x + y * y + z * z);
}

double MeshArea(KVizMesh* mesh, std::vector<double>* triangleZ = nullptr) {
    double area = 0.0;
    // Works for meshes with polygons of any size, so the same function measures the source and its
    // triangulation.
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        std::vector<KVizVec4> points;
        for (int k = 0; k < mesh->GetPolygonSize(p); ++k) {
            points.push_back(mesh->GetControlPointAt(mesh->GetPolygonVertex(p, k)));
        }
        area += PolygonArea(points);
        // Polygons that are not triangles add no entry, so comparing the list's size with the
        // polygon count also proves that the result holds triangles alone.
        if (triangleZ && points.size() == 3) {
            // The z of the normal: positive while the winding is kept in the XY plane.
            triangleZ->push_back((points[1][0] - points[0][0]) * (points[2][1] - points[0][1]) -
                                 (points[1][1] - points[0][1]) * (points[2][0] - points[0][0]));
        }
    }
    return area;
}

TEST_F(KVizGeometryConverterTest, TriangulatedConvexPolygonsKeepTheirAreaAndFacing) {
    KVizMesh* source = Mesh();
    source->InitControlPoints(3 + 4 + 5 + 6 + 7 + 8);
    int next = 0;
    for (int n = 3; n <= 8; ++n) {
        ASSERT_TRUE(source->BeginPolygon());
        // The counter runs on across the polygons, which gives each one its own control points.
        for (int k = 0; k < n; ++k, ++next) {
            // An irregular convex polygon: points on an ellipse at uneven angles.
            const double angle = 6.283185307179586 * (k + 0.3 * (k % 2)) / n;
            // Odd corners move 0.3 of a step ahead and never reach the next one, so the angles
            // keep growing and the polygon is convex and counter-clockwise. The centres lie at x =
            // 10n with a half-width of 3, so neighbouring polygons do not touch.
            source->GetControlPoints()[next] =
                KVizVec4(10.0 * n + 3.0 * std::cos(angle), 2.0 * std::sin(angle), 0.0);
            source->AddPolygon(next);
        }
    }
    KVizMesh* mesh = mConverter->TriangulateMesh(source);
    ASSERT_NE(mesh, nullptr);
    std::vector<double> facing;
    EXPECT_NEAR(MeshArea(mesh, &facing), MeshArea(source), 1e-9);
    ASSERT_EQ(static_cast<int>(facing.size()), mesh->GetPolygonCount());
    for (double z : facing) EXPECT_GT(z, 0.0);
}

// The mesh-level counterpart of the corner test: the cuts chosen from the points must also carry
// the edges along. In the L, the strip's first triangle (2,1), (1,1), (1,2) already turns the
// wrong way.
TEST_F(KVizGeometryConverterTest, ConcavePolygonsKeepTheirAreaFacingAndEdges) {
    // An L and a U, each starting at a corner whose strip would leave the polygon.
    const std::vector<std::vector<std::pair<double, double>>> outlines = {
        {{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}},
        {{3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {3, 0}}};
    std::vector<std::vector<int>> polygons;
    std::vector<KVizVec4> points;
    for (const auto& outline : outlines) {
        polygons.emplace_back();
        for (const auto& [x, y] : outline) {
            polygons.back().push_back(static_cast<int>(points.size()));
            // The polygon was added to the list just before, so the shift in x is 10 for the L and
            // 20 for the U, and they stay apart.
            points.emplace_back(x + 10.0 * polygons.size(), y, 0.0);
        }
    }
    KVizMesh* source = BuildPolygons(Mesh(), polygons, static_cast<int>(points.size()));
    // The coordinates go in before the conversion, since they decide where a concave polygon is
    // cut.
    std::copy(points.begin(), points.end(), source->GetControlPoints());
    const int positions = source->GetPolygonVertexCount();
    ASSERT_TRUE(source->SetEdgeCount(positions));
    for (int e = 0; e < positions; ++e) source->SetEdge(e, e);
    KVizMesh* mesh = mConverter->TriangulateMesh(source);
    ASSERT_NE(mesh, nullptr);
    std::vector<double> facing;
    EXPECT_NEAR(MeshArea(mesh, &facing), 3.0 + 5.0, 1e-9);
    for (double z : facing) EXPECT_GT(z, 0.0);
    // Six corners take three diagonals, eight take five.
    ASSERT_EQ(mesh->GetEdgeCount(), positions + 3 + 5);
    const int* vertices = mesh->GetPolygonVertices();
    for (int e = 0; e < positions; ++e) {
        const int start = mesh->GetEdge(e);
        const int polygon = e < 6 ? 0 : 1;
        const int n = polygon == 0 ? 6 : 8;
        const int first = polygon == 0 ? 0 : 6;
        EXPECT_EQ(vertices[start], first + (e - first)) << e;
        // The points are numbered in the order of the polygon vertices, so edge e starts at point
        // e. The end wraps within its polygon: edge 5 returns to point 0, and edge 13 to 6 + 8 % 8
        // = 6.
        EXPECT_EQ(vertices[NextInTriangle(start)], first + (e - first + 1) % n) << e;
    }
}

// With nothing to cut, positions, edges and layer entries must come through as they are. The data
// is put in an unusual order on purpose, so that a renumbering cannot pass unnoticed.
TEST_F(KVizGeometryConverterTest, TrianglesOnlyMeshComesBackUnchanged) {
    KVizMesh* source = BuildPolygons(Mesh(), {{0, 1, 2}, {2, 1, 3}}, 4);
    source->InitTextureUV(KVizLayerElement::eByPolygonVertex);
    for (int i = 0; i < 6; ++i) source->AddTextureUV(KVizVec2(i, -i));
    source->GetLayer(0)->GetUVs()->GetIndexArray().SetCount(6);
    // The indices run backwards from 5 to 0, so they differ from the plain positions that a
    // rebuilt array would hold.
    for (int i = 0; i < 6; ++i) source->GetLayer(0)->GetUVs()->GetIndexArray()[i] = 5 - i;
    source->SetEdgeCount(6);
    // The factor 5 gives the starts 0, 5, 4, 3, 2, 1: each position once, but not in edge order.
    for (int e = 0; e < 6; ++e) source->SetEdge(e, (e * 5) % 6);
    KVizMesh* mesh = mConverter->TriangulateMesh(source);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonVertexCount(), 6);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(mesh->GetPolygonVertices()[k], source->GetPolygonVertices()[k]);
    for (int e = 0; e < 6; ++e) EXPECT_EQ(mesh->GetEdge(e), source->GetEdge(e));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(mesh->GetTextureUVIndex(k / 3, k % 3), 5 - k);
    EXPECT_EQ(mesh->GetUVCount(), 6);
    // An empty message means that nothing was dropped or skipped on the way.
    EXPECT_STREQ(mesh->GetLastErrorString(), "");
}

// ---- layers -------------------------------------------------------------------------------------

// The element kinds the layer test fills, each with where it is stored.
struct ElementSlot {
    const char* mName;
    int mLayer;
    // Creates an element through the manager and stores it in the layer; the getter below reads it
    // from the same place in both the source and the result.
    std::function<void(KVizSdkManager&, KVizLayer&)> mMake;
    std::function<KVizLayerElement*(const KVizLayer&)> mGet;
};

const std::vector<ElementSlot>& ElementSlots() {
    // A local static builds the table once, on the first call, and the reference handed out stays
    // valid for later calls.
    static const std::vector<ElementSlot> slots = {
        {"normals", 0,
         [](KVizSdkManager& m, KVizLayer& l) { l.SetNormals(m.CreateLayerElementNormal("")); },
         [](const KVizLayer& l) -> KVizLayerElement* { return l.GetNormals(); }},
        {"diffuse UVs", 0,
         [](KVizSdkManager& m, KVizLayer& l) { l.SetUVs(m.CreateLayerElementUV("")); },
         [](const KVizLayer& l) -> KVizLayerElement* { return l.GetUVs(); }},
        {"ambient UVs in layer 1", 1,
         [](KVizSdkManager& m, KVizLayer& l) {
             l.SetUVs(m.CreateLayerElementUV(""), KVizLayerElement::eAmbientTexture);
         },
         [](const KVizLayer& l) -> KVizLayerElement* {
             return l.GetUVs(KVizLayerElement::eAmbientTexture);
         }},
        {"polygon groups", 0,
         [](KVizSdkManager& m, KVizLayer& l) {
             l.SetPolygonGroups(m.CreateLayerElementPolygonGroup(""));
         },
         [](const KVizLayer& l) -> KVizLayerElement* { return l.GetPolygonGroups(); }},
        {"vertex colours in layer 1", 1,
         [](KVizSdkManager& m, KVizLayer& l) {
             l.SetVertexColors(m.CreateLayerElementVertexColor(""));
         },
         [](const KVizLayer& l) -> KVizLayerElement* { return l.GetVertexColors(); }},
    };
    return slots;
}

// Item i of the array filled with bytes that name it.
void FillItems(KItemArray& items, int count, int seed) {
    ASSERT_TRUE(items.SetCount(count));
    for (int i = 0; i < count; ++i) {
        auto* bytes = static_cast<unsigned char*>(items.GetItem(i));
        for (int b = 0; b < items.GetItemSize(); ++b) {
            // Written as bytes so that one function fills items of any type and size. With seed 1,
            // item 0 starts 1, 2 and item 1 starts 8, 9; the values wrap at 256. They are meant
            // for comparison, not as usable numbers.
            bytes[b] = static_cast<unsigned char>(seed + 7 * i + b);
        }
    }
}

bool SameItem(const KItemArray& a, int i, const KItemArray& b, int j) {
    // The item size is taken from the first array, so both arrays must hold items of the same
    // size.
    return std::memcmp(a.GetItem(i), b.GetItem(j), static_cast<std::size_t>(a.GetItemSize())) == 0;
}

bool SameArray(const KItemArray& a, const KItemArray& b) {
    // Different counts end the comparison here, before the loop could index past the shorter
    // array.
    if (a.GetCount() != b.GetCount()) return false;
    for (int i = 0; i < a.GetCount(); ++i) {
        if (!SameItem(a, i, b, i)) return false;
    }
    return true;
}

// For each new polygon vertex (per vertex) or triangle, the source item it comes from.
std::vector<int> SourceItems(const KVizMesh& source, bool perVertex) {
    // An independent statement of what the converter should do. It uses the plain strip, so it
    // holds for polygons that the converter cuts that way, as in the layer test below.
    std::vector<int> items;
    for (int p = 0; p < source.GetPolygonCount(); ++p) {
        const int n = source.GetPolygonSize(p);
        // A polygon that is too small gives no items, but it still takes up its number and its
        // positions, so the polygons after it keep their source indices.
        if (n < 3) continue;
        std::vector<int> corners(static_cast<std::size_t>(3 * (n - 2)));
        TriangulatePolygonIndices(corners.data(), n);
        for (std::size_t k = 0; k < corners.size(); ++k) {
            if (perVertex) {
                // A corner is local to its polygon; adding the polygon's first position turns it
                // into a position in the whole mesh.
                items.push_back(source.GetPolygonVertexIndex(p) + corners[k]);
            } else if (k % 3 == 0) {
                // One item per triangle, taken at its first corner. For a quad, a two-vertex
                // polygon, a triangle and a hexagon the list is 0, 0, 2, 3, 3, 3, 3.
                items.push_back(p);
            }
        }
    }
    return items;
}

struct ModeCase {
    KVizLayerElement::EMappingMode mMapping;
    KVizLayerElement::EReferenceMode mReference;
};

// Runs each element kind through each pair of modes. Entries per polygon vertex or per polygon
// must be rearranged to match the triangles, and the others copied as they are. The two-vertex
// polygon in the middle checks that dropping one does not shift the entries behind it.
TEST_F(KVizGeometryConverterTest, LayerEntriesFollowTheirPolygonsInEveryMode) {
    using E = KVizLayerElement;
    const ModeCase modes[] = {
        {E::eByPolygonVertex, E::eDirect},
        {E::eByPolygonVertex, E::eIndex},
        {E::eByPolygonVertex, E::eIndexToDirect},
        {E::eByPolygon, E::eDirect},
        {E::eByPolygon, E::eIndex},
        {E::eByPolygon, E::eIndexToDirect},
        {E::eByControlPoint, E::eDirect},
        {E::eByControlPoint, E::eIndexToDirect},
        {E::eAllSame, E::eIndexToDirect},
        {E::eNoMapping, E::eDirect},
    };
    for (const ElementSlot& slot : ElementSlots()) {
        for (const ModeCase& mode : modes) {
            SCOPED_TRACE(std::string(slot.mName) + " mapping " + std::to_string(mode.mMapping) +
                         " reference " + std::to_string(mode.mReference));
            // A quad, a two-vertex polygon (dropped), a triangle and a hexagon over 8 points.
            KVizMesh* source =
                BuildPolygons(Mesh(), {{0, 1, 2, 3}, {4, 5}, {5, 6, 7}, {7, 6, 5, 4, 3, 2}}, 8);
            while (source->GetLayerCount() <= slot.mLayer) source->CreateLayer();
            slot.mMake(*mManager, *source->GetLayer(slot.mLayer));
            KVizLayerElement* element = slot.mGet(*source->GetLayer(slot.mLayer));
            ASSERT_NE(element, nullptr);
            element->SetMappingMode(mode.mMapping);
            element->SetReferenceMode(mode.mReference);
            // The number of entries that the mapping calls for: 15 polygon vertices, 4 polygons, 8
            // control points, or a single entry for the remaining modes.
            const int mapped = mode.mMapping == E::eByPolygonVertex
                                   ? source->GetPolygonVertexCount()
                               : mode.mMapping == E::eByPolygon      ? source->GetPolygonCount()
                               : mode.mMapping == E::eByControlPoint ? 8
                                                                     : 1;
            const bool direct = mode.mReference == E::eDirect;
            // In direct mode the values themselves follow the mapping. Otherwise there are five
            // values, and the index array follows the mapping instead.
            FillItems(element->GetDirectArray(), direct ? mapped : 5, 1);
            if (!direct) {
                element->GetIndexArray().SetCount(mapped);
                // Gives 1, 4, 2, 0, 3 and then repeats: within the five values, and different from
                // one entry to the next.
                for (int i = 0; i < mapped; ++i) element->GetIndexArray()[i] = (3 * i + 1) % 5;
            }

            KVizMesh* mesh = mConverter->TriangulateMesh(source);
            ASSERT_NE(mesh, nullptr);
            // Dropping a polygon is reported in the message, but it does not make the conversion
            // fail.
            EXPECT_STREQ(mesh->GetLastErrorString(),
                         "1 polygon(s) of fewer than three vertices dropped");
            // The quad gives two triangles, the triangle one, and the hexagon four.
            ASSERT_EQ(mesh->GetPolygonCount(), 2 + 1 + 4);
            ASSERT_NE(mesh->GetLayer(slot.mLayer), nullptr);
            const E* result = slot.mGet(*mesh->GetLayer(slot.mLayer));
            ASSERT_NE(result, nullptr);
            ASSERT_NE(result, element);
            EXPECT_EQ(result->GetMappingMode(), mode.mMapping);
            EXPECT_EQ(result->GetReferenceMode(), mode.mReference);
            // The array that follows the mapping is the one to be rearranged; the comparisons
            // below use it for both meshes.
            const KItemArray& from = direct ? element->GetDirectArray() : element->GetIndexArray();
            const KItemArray& to = direct ? result->GetDirectArray() : result->GetIndexArray();
            // The source keeps its entries: the triangulation only reads them.
            EXPECT_EQ(from.GetCount(), mapped);
            if (!direct) {
                // When indices are used, the values are copied untouched, since the indices alone
                // decide which triangle gets which value.
                EXPECT_TRUE(SameArray(result->GetDirectArray(), element->GetDirectArray()));
            }
            // Triangulation leaves the control points alone, so entries per control point still
            // fit, as does a single shared entry.
            if (mode.mMapping != E::eByPolygonVertex && mode.mMapping != E::eByPolygon) {
                EXPECT_TRUE(SameArray(to, from));
                continue;
            }
            const std::vector<int> items =
                SourceItems(*source, mode.mMapping == E::eByPolygonVertex);
            ASSERT_EQ(to.GetCount(), static_cast<int>(items.size()));
            for (std::size_t k = 0; k < items.size(); ++k) {
                EXPECT_TRUE(SameItem(to, static_cast<int>(k), from, items[k])) << k;
            }
        }
    }
}

TEST_F(KVizGeometryConverterTest, LayerZeroMaterialsKeepOneIndexPerTriangle) {
    KVizMesh* source = Mesh();
    source->InitControlPoints(9);
    ASSERT_TRUE(source->InitMaterialIndices(KVizLayerElement::eByPolygon));
    ASSERT_TRUE(source->InitTextureIndices(KVizLayerElement::eByPolygon));
    const std::vector<std::vector<int>> polygons = {{0, 1, 2, 3, 4}, {5, 6, 7}, {8, 7, 6, 5}};
    // These three polygons give 3, 1 and 2 triangles, so the material list 4, 1, 2 becomes 4, 4,
    // 4, 1, 2, 2, and the texture list follows the same pattern.
    const int materials[] = {4, 1, 2};
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        ASSERT_TRUE(source->BeginPolygon(materials[p], 10 + static_cast<int>(p)));
        for (int index : polygons[p]) source->AddPolygon(index);
    }
    KVizMesh* mesh = mConverter->TriangulateMesh(source);
    ASSERT_NE(mesh, nullptr);
    const std::vector<int> expectedMaterials = {4, 4, 4, 1, 2, 2};
    const std::vector<int> expectedTextures = {10, 10, 10, 11, 12, 12};
    ASSERT_EQ(mesh->GetPolygonCount(), 6);
    ASSERT_EQ(mesh->GetMaterialIndexCount(), 6);
    EXPECT_EQ(mesh->GetMaterialMappingMode(), KVizLayerElement::eByPolygon);
    EXPECT_EQ(mesh->GetTextureMappingMode(), KVizLayerElement::eByPolygon);
    for (int t = 0; t < 6; ++t) {
        EXPECT_EQ(mesh->GetMaterialIndices()[t], expectedMaterials[static_cast<std::size_t>(t)]);
        EXPECT_EQ(mesh->GetTextureIndices()[t], expectedTextures[static_cast<std::size_t>(t)]);
    }
    EXPECT_EQ(mesh->GetLayer(0)
                  ->GetTextures(KVizLayerElement::eDiffuseTexture)
                  ->GetIndexArray()
                  .GetCount(),
              6);

    // Indices for fewer polygons than the mesh has are not read: every triangle gets -1.
    source->GetLayer(0)->GetMaterials()->GetIndexArray().SetCount(2);
    KVizMesh* shortMesh = mConverter->TriangulateMesh(source);
    ASSERT_NE(shortMesh, nullptr);
    ASSERT_EQ(shortMesh->GetMaterialIndexCount(), 6);
    // The two indices that are left would fit the first two polygons, but a short array is ignored
    // as a whole instead of being used in part.
    for (int t = 0; t < 6; ++t) EXPECT_EQ(shortMesh->GetMaterialIndices()[t], -1);
    EXPECT_STREQ(shortMesh->GetLastErrorString(),
                 "layer 0 element of kind 2 is shorter than its mapping needs: not carried");
}

// The modes of an element and the number of values and indices to give it, chosen so that at least
// one needed entry is absent.
struct ShortCase {
    const char* mName;
    KVizLayerElement::EMappingMode mMapping;
    KVizLayerElement::EReferenceMode mReference;
    int mDirect;
    int mIndex;
};

// Per polygon vertex nine entries are needed, and per polygon two. Apart from the empty case, each
// row falls one short. The mesh itself must still be triangulated, with the element present but
// its mapped array empty.
TEST_F(KVizGeometryConverterTest, ShortLayerElementsAreSkippedNeverReadPast) {
    using E = KVizLayerElement;
    // The source has 2 polygons and 9 polygon vertices.
    const ShortCase cases[] = {
        {"by vertex, direct", E::eByPolygonVertex, E::eDirect, 8, 0},
        {"by vertex, index", E::eByPolygonVertex, E::eIndexToDirect, 4, 8},
        {"by vertex, no values", E::eByPolygonVertex, E::eDirect, 0, 0},
        {"by polygon, direct", E::eByPolygon, E::eDirect, 1, 0},
        {"by polygon, index", E::eByPolygon, E::eIndex, 3, 1},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.mName);
        KVizMesh* source = BuildPolygons(Mesh(), {{0, 1, 2, 3}, {3, 2, 4, 5, 6}}, 7);
        // CreateLayer returns the index of the new layer. The checks at the end expect it to be
        // layer 1.
        KVizLayer* layer = source->GetLayer(source->CreateLayer());
        ASSERT_NE(layer, nullptr);
        KVizLayerElementUV* uvs = mManager->CreateLayerElementUV("");
        layer->SetUVs(uvs, KVizLayerElement::eBumpTexture);
        uvs->SetMappingMode(c.mMapping);
        uvs->SetReferenceMode(c.mReference);
        // Blocks of one item and a single growth each: buffers of exactly the count, so that a
        // read past the end is seen by the sanitizers.
        uvs->GetDirectArray().SetBlockSize(1);
        uvs->GetIndexArray().SetBlockSize(1);
        FillItems(uvs->GetDirectArray(), c.mDirect, 3);
        uvs->GetIndexArray().SetCount(c.mIndex);
        KVizMesh* mesh = mConverter->TriangulateMesh(source);
        ASSERT_NE(mesh, nullptr);
        // The quad gives two triangles and the pentagon three; the short element does not hold the
        // triangulation back.
        EXPECT_EQ(mesh->GetPolygonCount(), 5);
        const KVizLayerElement* result = mesh->GetLayer(1)->GetUVs(KVizLayerElement::eBumpTexture);
        ASSERT_NE(result, nullptr);
        const KItemArray& mapped =
            c.mReference == E::eDirect ? result->GetDirectArray() : result->GetIndexArray();
        EXPECT_EQ(mapped.GetCount(), 0);
        EXPECT_STREQ(mesh->GetLastErrorString(),
                     "layer 1 element of kind 19 is shorter than its mapping needs: not carried");
    }
}

// ---- in place -----------------------------------------------------------------------------------

TEST_F(KVizGeometryConverterTest, TriangulateInPlaceKeepsTheShapeCurvesOfTheLaterTakes) {
    // Two named takes are created in addition to the one at index 0, which makes three takes with
    // two shape channels each.
    KVizNode* node = Node("node");
    ASSERT_NE(node->CreateTakeNode("walk"), nullptr);
    ASSERT_NE(node->CreateTakeNode("run"), nullptr);
    KVizMesh* mesh = BuildPolygons(Mesh("quad"), {{0, 1, 2, 3}}, 4);
    mesh->AddShape(Shape(4), "smile");
    mesh->AddShape(Shape(4), "frown");
    ASSERT_NE(node->SetNodeAttribute(mesh), mesh);
    for (int t = 0; t < 3; ++t) {
        for (int j = 0; j < 2; ++j) {
            KFCurve* curve = mesh->GetShapeChannel(node->GetTakeNode(t), j);
            ASSERT_NE(curve, nullptr);
            // Shape j in take t gets t + j + 1 keys with values from 10t + j upwards: take 1,
            // shape 1 holds 11, 12, 13. Take 2, shape 0 also has three keys but starts at 20, so
            // curves exchanged between takes or shapes are noticed by their values.
            for (int k = 0; k <= t + j; ++k) {
                curve->KeySet(k, KTime(100 * k), static_cast<float>(10 * t + j + k));
            }
        }
    }

    // The node's old mesh is destroyed by this call. The pointer to it may be compared afterwards,
    // but no longer followed.
    ASSERT_TRUE(mConverter->TriangulateInPlace(node));
    auto* triangulated = static_cast<KVizMesh*>(node->GetGeometry());
    ASSERT_NE(triangulated, nullptr);
    EXPECT_NE(triangulated, mesh);
    EXPECT_EQ(triangulated->GetPolygonCount(), 2);
    ASSERT_EQ(triangulated->GetShapeCount(), 2);
    EXPECT_EQ(mManager->GetObjectCount(KVizMesh::ClassId), 1);  // the old mesh is gone
    for (int j = 0; j < 2; ++j) {
        // The curves of take 0 were given keys as well, yet they come out empty: keys are carried
        // over from take 1 onwards.
        EXPECT_EQ(triangulated->GetShapeChannel(node->GetTakeNode(0), j)->GetKeyCount(), 0) << j;
        for (int t = 1; t < 3; ++t) {
            const KFCurve* curve = triangulated->GetShapeChannel(node->GetTakeNode(t), j);
            ASSERT_NE(curve, nullptr);
            ASSERT_EQ(curve->GetKeyCount(), t + j + 1) << t << " " << j;
            for (int k = 0; k <= t + j; ++k) {
                EXPECT_EQ(curve->GetKeyTime(k), KTime(100 * k));
                EXPECT_EQ(curve->GetKeyValue(k), static_cast<float>(10 * t + j + k));
            }
        }
    }
}

// Covers a node with another kind of attribute, a node with none, and null. Each is refused by
// return value, and the refusal must leave the node as it was, so the camera is looked up again
// after the calls.
TEST_F(KVizGeometryConverterTest, NodesWithoutAMeshAreRefused) {
    KVizNode* camera = Node("camera");
    camera->SetNodeAttribute(KVizCamera::Create(mManager.get(), "lens"));
    EXPECT_FALSE(mConverter->TriangulateInPlace(camera));
    EXPECT_NE(camera->GetCamera(), nullptr);
    KVizNode* empty = Node("empty");
    EXPECT_FALSE(mConverter->TriangulateInPlace(empty));
    EXPECT_FALSE(mConverter->TriangulateInPlace(nullptr));
    EXPECT_FALSE(mConverter->ReplaceNodeGeometry(empty, Mesh()));
    EXPECT_FALSE(mConverter->ReplaceNodeGeometry(camera, Mesh()));
    EXPECT_EQ(mConverter->TriangulateMesh(nullptr), nullptr);
    EXPECT_NE(camera->GetCamera(), nullptr);
}

// Checks the path for a polygon of 3 * 398 = 1194 corners. The edges are checked all the way
// round, including the last, which runs from corner 399 back to 0, so a list cut short would be
// noticed.
TEST_F(KVizGeometryConverterTest, LargePolygonsUseTheirOwnCornerBuffer) {
    const int n = 400;  // 3(n - 2) corners do not fit the fixed buffer
    std::vector<int> polygon;
    for (int m = 0; m < n; ++m) polygon.push_back(m);
    KVizMesh* source = BuildPolygons(Mesh(), {polygon}, n);
    source->SetEdgeCount(n);
    for (int e = 0; e < n; ++e) source->SetEdge(e, e);
    KVizMesh* mesh = mConverter->TriangulateMesh(source);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonCount(), n - 2);
    const int* vertices = mesh->GetPolygonVertices();
    for (int e = 0; e < n; ++e) {
        const int start = mesh->GetEdge(e);
        EXPECT_EQ(vertices[start], e);
        EXPECT_EQ(vertices[NextInTriangle(start)], (e + 1) % n);
    }
}

// ---- control points per polygon vertex ----------------------------------------------------------

// Two triangles sharing an edge, four points, normals per polygon vertex.
KVizMesh* TwoTriangles(KVizMesh* mesh) {
    BuildPolygons(mesh, {{0, 1, 2}, {2, 1, 3}}, 4);
    // The y of a point is twice its number, so a copied point can be traced back to the one it
    // came from.
    for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KVizVec4(i, 2.0 * i, 0.0);
    EXPECT_TRUE(mesh->InitNormals(6));
    // The z of a normal is its own position, which shows later whether the normals were moved.
    for (int k = 0; k < 6; ++k) mesh->GetNormals()[k] = KVizVec4(0.0, 0.0, k);
    return mesh;
}

// Each entry spoils one condition of a mesh and shape that would otherwise be accepted, so the
// refusal can be put down to that condition.
struct RefusalCase {
    const char* mName;
    std::function<void(KVizMesh&, KVizShape&)> mBreak;
};

// The conversion needs normals per polygon vertex on the mesh and its shapes, equal point counts,
// and polygon vertices that name existing points. The last case puts 4 into a mesh with points 0
// to 3.
TEST_F(KVizGeometryConverterTest, ExpandRefusesMismatchedNormalsAndShapes) {
    const RefusalCase cases[] = {
        {"normals per control point",
         [](KVizMesh& m, KVizShape&) { EXPECT_TRUE(m.InitNormals()); }},
        {"no normals", [](KVizMesh& m, KVizShape&) { m.GetLayer(0)->SetNormals(nullptr); }},
        {"shape of other point count", [](KVizMesh&, KVizShape& s) { s.InitControlPoints(5); }},
        {"shape normals per point", [](KVizMesh&, KVizShape& s) { s.InitNormals(); }},
        {"polygon vertex naming no point",
         [](KVizMesh& m, KVizShape&) { m.GetPolygonVertices()[4] = 4; }},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.mName);
        KVizMesh* mesh = TwoTriangles(Mesh());
        KVizShape* shape = Shape(4);
        // Six normals, one for each polygon vertex, make the shape acceptable before the case
        // breaks something.
        shape->InitNormals(6);
        mesh->AddShape(shape, "shape");
        c.mBreak(*mesh, *shape);
        // The copy is taken after the mesh was broken, so the comparison shows what the refused
        // call changed and not what the case itself did. The conditions have to be checked before
        // any point is rewritten.
        const std::vector<int> vertices(mesh->GetPolygonVertices(), mesh->GetPolygonVertices() + 6);
        const int points = mesh->GetControlPointsCount();
        EXPECT_FALSE(mConverter->ExpandControlPointsPerPolygonVertex(mesh));
        EXPECT_EQ(mesh->GetControlPointsCount(), points);
        EXPECT_EQ(std::vector<int>(mesh->GetPolygonVertices(), mesh->GetPolygonVertices() + 6),
                  vertices);
    }
    EXPECT_FALSE(mConverter->ExpandControlPointsPerPolygonVertex(nullptr));
}

// After the expansion, polygon vertex k uses control point k, so shared points exist once per use.
// The test follows the mesh points, the shape points, the normals and the skin, which must all
// agree on the new numbering.
TEST_F(KVizGeometryConverterTest, ExpandGivesEveryPolygonVertexItsOwnPointAndRemapsTheSkin) {
    KVizMesh* mesh = TwoTriangles(Mesh());
    KVizShape* shape = Shape(4);
    for (int i = 0; i < 4; ++i) shape->GetControlPoints()[i] = KVizVec4(0.0, 0.0, 10.0 * i);
    shape->InitNormals(6);
    mesh->AddShape(shape, "shape");
    KVizSkin* skin = Skin("skin", {Cluster(KVizCluster::eAdditive, {{1, 0.5}, {2, 0.25}}),
                                   Cluster(KVizCluster::eAdditive, {{3, 1.0}})});
    mesh->AddDeformer(skin);
    // Kept for the comparison below and not to be followed after the call, since the object count
    // shows that the old clusters are destroyed.
    KVizCluster* oldFirst = skin->GetCluster(0);

    ASSERT_TRUE(mConverter->ExpandControlPointsPerPolygonVertex(mesh));
    // The former point of each polygon vertex, and so the source of each new point. Points 1 and 2
    // lie on the shared edge and appear twice.
    const int old[] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(mesh->GetControlPointsCount(), 6);
    ASSERT_EQ(shape->GetControlPointsCount(), 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(mesh->GetPolygonVertices()[k], k);
        EXPECT_EQ(mesh->GetControlPointAt(k)[1], 2.0 * old[k]);
        EXPECT_EQ(shape->GetControlPointAt(k)[2], 10.0 * old[k]);
        EXPECT_EQ(mesh->GetNormals()[k][2], k);  // the normals stay where they were
    }
    // Since point k and polygon vertex k now coincide, the same normals can be read per control
    // point without being moved.
    EXPECT_EQ(mesh->GetNormalsMappingMode(), KVizLayerElement::eByControlPoint);
    EXPECT_EQ(shape->GetLayer(0)->GetNormals()->GetMappingMode(),
              KVizLayerElement::eByControlPoint);
    ASSERT_EQ(skin->GetClusterCount(), 2);
    EXPECT_NE(skin->GetCluster(0), oldFirst);
    EXPECT_EQ(mManager->GetObjectCount(KVizCluster::ClassId), 2);
    // Each copy gets the full weight of its former point; it is not split. Point 1 with 0.5 now
    // lives at 1 and 4, point 2 with 0.25 at 2 and 3, and the new pairs come out ordered by point.
    ExpectPairs(skin->GetCluster(0), {{1, 0.5}, {2, 0.25}, {3, 0.25}, {4, 0.5}});
    ExpectPairs(skin->GetCluster(1), {{5, 1.0}});
}

}  // namespace
