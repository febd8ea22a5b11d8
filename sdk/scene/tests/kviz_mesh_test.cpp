// The mesh: polygons built one by one with their material, texture and UV entries, the layer-0
// operations, normals against area-weighted normals computed here, copies, and hostile indices.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "core/object/kviz_object_internal.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene.h"
#include "scene/tests/kviz_geometry_test_support.h"

namespace {

// A manager that cannot make the layer elements of the kinds it is told, as when memory runs out.
class ElementShortManager : public KVizSdkManager {
public:
    // Each flag makes the matching create call below answer null. While a flag is false the call
    // goes on to KVizSdkManager, so one kind can fail while the others still work.
    bool mNoMaterials = false;
    bool mNoTextures = false;
    bool mNoUVs = false;

    // Works because the mesh asks its manager for layer elements through this virtual call, so the
    // override is reached from inside BeginPolygon.
    KVizLayerElementMaterial* CreateLayerElementMaterial(const char* name) override {
        return mNoMaterials ? nullptr : KVizSdkManager::CreateLayerElementMaterial(name);
    }
    KVizLayerElementTexture* CreateLayerElementTexture(const char* name) override {
        return mNoTextures ? nullptr : KVizSdkManager::CreateLayerElementTexture(name);
    }
    KVizLayerElementUV* CreateLayerElementUV(const char* name) override {
        return mNoUVs ? nullptr : KVizSdkManager::CreateLayerElementUV(name);
    }
};

// Supplies the two helpers the tests share, one that builds polygons from index lists and one that
// turns a raw array into a vector gtest can compare and print.
class KVizMeshTest : public KVizGeometryTestBase {
protected:
    // Polygons given as runs of control-point indices, each begun with its material.
    static void Build(KVizMesh* mesh, const std::vector<std::vector<int>>& polygons,
                      const std::vector<int>& materials = {}) {
        // A materials list shorter than the polygons is allowed: the remaining polygons get -1,
        // meaning no material. A failing ASSERT here leaves only this helper, and the calling test
        // goes on.
        for (std::size_t p = 0; p < polygons.size(); ++p) {
            ASSERT_TRUE(mesh->BeginPolygon(p < materials.size() ? materials[p] : -1));
            for (int v : polygons[p]) ASSERT_TRUE(mesh->AddPolygon(v));
        }
    }
    // A null array becomes an empty vector, so an absent array and an empty one compare equal. For
    // an array that exists, the count must not exceed what it holds.
    static std::vector<int> Ints(const int* values, int count) {
        return values ? std::vector<int>(values, values + count) : std::vector<int>();
    }
};

// No call ends a polygon. Its size is the distance from its start to the next polygon's start, or
// to the end of the vertex array for the last one.
TEST_F(KVizMeshTest, PolygonsCloseWhenTheNextBegins) {
    KVizMesh* mesh = Mesh();
    EXPECT_STREQ(mesh->GetTypeName().Buffer(), "Mesh");
    EXPECT_EQ(mesh->GetAttributeType(), 4);
    ASSERT_TRUE(mesh->BeginPolygon(-1, -1, 5, true));
    for (int v : {0, 1, 2}) ASSERT_TRUE(mesh->AddPolygon(v, -1));
    ASSERT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->GetPolygonVertexIndex(0), 0);
    EXPECT_EQ(mesh->GetPolygonSize(0), 3);
    EXPECT_EQ(mesh->GetPolygonGroup(0), 5);
    // Beginning a polygon creates layer 0 even when nothing goes into it; with every index at -1
    // no element is made.
    ASSERT_EQ(mesh->GetLayerCount(), 1);
    EXPECT_EQ(mesh->GetLayer(0)->GetMaterials(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetDiffuseTextures(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(), nullptr);

    ASSERT_TRUE(mesh->BeginPolygon());
    for (int v : {2, 3, 4, 0}) mesh->AddPolygon(v);
    // Begun and left empty on purpose. The starts are then 0, 3 and 7 over seven vertices, which
    // gives the sizes 3, 7 - 3 = 4 and 7 - 7 = 0.
    ASSERT_TRUE(mesh->BeginPolygon());
    EXPECT_EQ(mesh->GetPolygonCount(), 3);
    EXPECT_EQ(mesh->GetPolygonVertexIndex(1), 3);
    EXPECT_EQ(mesh->GetPolygonSize(1), 4);
    EXPECT_EQ(mesh->GetPolygonVertexIndex(2), 7);
    EXPECT_EQ(mesh->GetPolygonSize(2), 0);
    EXPECT_EQ(mesh->GetPolygonVertexCount(), 7);
    // Position 3 of polygon 1 is entry 3 + 3 = 6 of the shared array, the last index added.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 3), 0);
    EXPECT_EQ(Ints(mesh->GetPolygonVertices(), 7), (std::vector<int>{0, 1, 2, 2, 3, 4, 0}));
}

TEST_F(KVizMeshTest, AddPolygonWithoutABegunPolygonIsRefused) {
    KVizMesh* mesh = Mesh();
    // There is no polygon the vertex could belong to, so it must not be stored either; a stray
    // entry would shift the start of the first real polygon.
    EXPECT_FALSE(mesh->AddPolygon(0));
    EXPECT_EQ(mesh->GetPolygonVertexCount(), 0);
}

struct ReadCase {
    int mPolygon;
    int mPosition;
    int mExpected;
};

TEST_F(KVizMeshTest, ReadingOutsideThePolygonsAnswersMinusOne) {
    KVizMesh* mesh = Mesh();
    Build(mesh, {{0, 1, 2}});
    // The triangle has positions 0 to 2, so 2 is the last valid one and 3 the first refused. The
    // INT_MAX and INT_MIN rows would overflow if a position were added to a start before being
    // checked.
    const ReadCase cases[] = {{0, 2, 2},
                              {0, 3, -1},
                              {0, -1, -1},
                              {1, 0, -1},
                              {-1, 0, -1},
                              {INT_MAX, 0, -1},
                              {INT_MIN, INT_MIN, -1},
                              {0, INT_MAX, -1}};
    for (const ReadCase& c : cases) {
        EXPECT_EQ(mesh->GetPolygonVertex(c.mPolygon, c.mPosition), c.mExpected)
            << c.mPolygon << " " << c.mPosition;
        // The mesh has no UVs, so even the valid position answers -1.
        EXPECT_EQ(mesh->GetTextureUVIndex(c.mPolygon, c.mPosition), -1);
    }
    // A polygon that does not exist has size -1, which keeps it apart from an empty one, whose
    // size is 0.
    EXPECT_EQ(mesh->GetPolygonSize(1), -1);
    EXPECT_EQ(mesh->GetPolygonSize(-1), -1);
}

TEST_F(KVizMeshTest, MaterialIndicesFollowThePolygons) {
    KVizMesh* mesh = Mesh();
    // Has to come before the polygons: the by-polygon mapping is what makes each BeginPolygon
    // store its material. Without it the indices are dropped.
    ASSERT_TRUE(mesh->InitMaterialIndices(KVizLayerElement::eByPolygon));
    EXPECT_EQ(mesh->GetMaterialMappingMode(), KVizLayerElement::eByPolygon);
    Build(mesh, {{0, 1, 2}, {2, 1, 3}, {3, 1, 0}}, {2, 0, 1});
    EXPECT_EQ(Ints(mesh->GetMaterialIndices(), mesh->GetMaterialIndexCount()),
              (std::vector<int>{2, 0, 1}));
}

TEST_F(KVizMeshTest, ReservedPolygonsBuildInPlaceAndReadTheSame) {
    const std::vector<std::vector<int>> polygons = {{0, 1, 2}, {2, 1, 3, 4}, {3, 1, 0}};
    KVizMesh* plain = Mesh();
    ASSERT_TRUE(plain->InitMaterialIndices(KVizLayerElement::eByPolygon));
    Build(plain, polygons, {2, 0, 1});
    KVizMesh* reserved = Mesh("reserved");
    ASSERT_TRUE(reserved->InitMaterialIndices(KVizLayerElement::eByPolygon));
    // Sized to fit the loop below exactly: 100 rounds of 3 polygons make 300, and 3 + 4 + 3
    // indices a round make 1000.
    ASSERT_TRUE(reserved->ReservePolygons(300, 1000));
    // Reserving makes room only; the counts stay at zero until polygons are begun.
    EXPECT_EQ(reserved->GetPolygonCount(), 0);
    EXPECT_EQ(reserved->GetPolygonVertexCount(), 0);
    EXPECT_EQ(reserved->GetMaterialIndexCount(), 0);
    // Taken before the building starts, so that comparing them afterwards reveals any
    // reallocation.
    const int* vertices = reserved->GetPolygonVertices();
    const int* materials = reserved->GetMaterialIndices();
    for (int round = 0; round < 100; ++round) Build(reserved, polygons, {2, 0, 1});
    EXPECT_EQ(reserved->GetPolygonVertexCount(), 1000);
    // Everything fitted the room made beforehand: no array moved.
    EXPECT_EQ(reserved->GetPolygonVertices(), vertices);
    EXPECT_EQ(reserved->GetMaterialIndices(), materials);
    // The last of the 100 rounds begins at polygon 99 * 3 = 297, so polygons 297 to 299 must match
    // the plain mesh's 0 to 2.
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(reserved->GetPolygonSize(297 + p), plain->GetPolygonSize(p));
        EXPECT_EQ(reserved->GetPolygonVertex(297 + p, 1), plain->GetPolygonVertex(p, 1));
        EXPECT_EQ(reserved->GetMaterialIndices()[297 + p], plain->GetMaterialIndices()[p]);
    }
    // Zero and negative amounts succeed with nothing to do. An amount too large is refused, and
    // the 300 polygons already there must survive the refusal.
    EXPECT_TRUE(reserved->ReservePolygons(0, -5));
    EXPECT_FALSE(reserved->ReservePolygons(INT_MAX, 0));
    EXPECT_EQ(reserved->GetPolygonCount(), 300);
}

// A whole polygon at once must read as one built index by index, by-polygon entries included.
TEST_F(KVizMeshTest, WholePolygonsReadAsPolygonsBuiltIndexByIndex) {
    // Includes an empty polygon and one with a single index, since neither way of building asks
    // for a minimum size. The data pointer of an empty vector may be null, so null with size 0 has
    // to be accepted.
    const std::vector<std::vector<int>> polygons = {{0, 1, 2}, {}, {2, 1, 3, 4}, {3}};
    const int groups[] = {-1, 2, -1, 7};
    // The first mesh is built index by index and serves as the reference; the second takes whole
    // polygons.
    KVizMesh* meshes[2] = {Mesh("byIndex"), Mesh("whole")};
    for (KVizMesh* mesh : meshes) {
        // Both mappings are set before the first polygon, so that each polygon, however it is
        // added, leaves one material and one texture entry.
        ASSERT_TRUE(mesh->InitMaterialIndices(KVizLayerElement::eByPolygon));
        ASSERT_TRUE(mesh->InitTextureIndices(KVizLayerElement::eByPolygon));
    }
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        ASSERT_TRUE(meshes[0]->BeginPolygon(-1, -1, groups[p]));
        for (int v : polygons[p]) ASSERT_TRUE(meshes[0]->AddPolygon(v));
        ASSERT_TRUE(meshes[1]->AddPolygonOf(polygons[p].data(), static_cast<int>(polygons[p].size()), groups[p]));
    }
    const int count = meshes[0]->GetPolygonVertexCount();
    ASSERT_EQ(meshes[1]->GetPolygonVertexCount(), count);
    EXPECT_EQ(Ints(meshes[1]->GetPolygonVertices(), count), Ints(meshes[0]->GetPolygonVertices(), count));
    ASSERT_EQ(meshes[1]->GetPolygonCount(), 4);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(meshes[1]->GetPolygonSize(p), meshes[0]->GetPolygonSize(p)) << p;
        EXPECT_EQ(meshes[1]->GetPolygonVertexIndex(p), meshes[0]->GetPolygonVertexIndex(p)) << p;
        EXPECT_EQ(meshes[1]->GetPolygonGroup(p), groups[p]) << p;
    }
    // AddPolygonOf is given no material or texture, yet it must append -1 for each polygon;
    // skipping the entry would leave later ones lined up with the wrong polygon.
    EXPECT_EQ(Ints(meshes[1]->GetMaterialIndices(), meshes[1]->GetMaterialIndexCount()), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(Ints(meshes[1]->GetTextureIndices(), 4), (std::vector<int>{-1, -1, -1, -1}));

    // What cannot be a polygon records nothing.
    const int one = 0;
    // One pair has a usable pointer with a negative size, the other a size with nothing to read
    // from.
    const std::pair<const int*, int> refused[] = {{&one, -1}, {nullptr, 2}};
    for (const auto& [indices, size] : refused) EXPECT_FALSE(meshes[1]->AddPolygonOf(indices, size)) << size;
    EXPECT_EQ(meshes[1]->GetPolygonCount(), 4);
    EXPECT_EQ(meshes[1]->GetPolygonVertexCount(), count);
}

TEST_F(KVizMeshTest, FirstPolygonCreatesAnUnmappedMaterialElement) {
    KVizMesh* mesh = Mesh();
    // Materials 0 and 1 are passed without InitMaterialIndices. The element gets created, but with
    // no mapping, and so neither index is stored.
    Build(mesh, {{0, 1, 2}, {0, 2, 3}}, {0, 1});
    const KVizLayerElementMaterial* element = mesh->GetLayer(0)->GetMaterials();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetMappingMode(), KVizLayerElement::eNoMapping);
    EXPECT_EQ(element->GetIndexArray().GetCount(), 0);
    EXPECT_EQ(mesh->GetMaterialMappingMode(), 0);
}

// One mapping request with the number of control points the mesh has at that moment, and the
// mapping and indices it should end up with.
struct MaterialInitCase {
    int mMapping;
    int mControlPoints;
    int mExpectedMapping;
    std::vector<int> mExpectedIndices;
};

TEST_F(KVizMeshTest, InitMaterialIndicesByMapping) {
    // By control point gives one zero for each point, and no mapping at all when there are no
    // points. By polygon starts empty, because BeginPolygon fills it. A mapping that materials do
    // not support, or an unknown number such as -7, falls back to one index for the whole mesh.
    const MaterialInitCase cases[] = {
        {KVizLayerElement::eByControlPoint, 0, KVizLayerElement::eNoMapping, {}},
        {KVizLayerElement::eByControlPoint, 3, KVizLayerElement::eByControlPoint, {0, 0, 0}},
        {KVizLayerElement::eByPolygon, 3, KVizLayerElement::eByPolygon, {}},
        {KVizLayerElement::eAllSame, 3, KVizLayerElement::eAllSame, {0}},
        {KVizLayerElement::eByEdge, 3, KVizLayerElement::eAllSame, {0}},
        {-7, 3, KVizLayerElement::eAllSame, {0}},
    };
    for (const MaterialInitCase& c : cases) {
        KVizMesh* mesh = Mesh();
        mesh->InitControlPoints(c.mControlPoints);
        ASSERT_TRUE(mesh->InitMaterialIndices(c.mMapping));
        const KVizLayerElementMaterial* element = mesh->GetLayer(0)->GetMaterials();
        // The reference mode is the same for each row, including those whose mapping was replaced.
        EXPECT_EQ(element->GetReferenceMode(), KVizLayerElement::eIndexToDirect) << c.mMapping;
        EXPECT_EQ(element->GetMappingMode(), c.mExpectedMapping) << c.mMapping;
        EXPECT_EQ(Ints(element->GetIndexArray().GetArray(), element->GetIndexArray().GetCount()),
                  c.mExpectedIndices)
            << c.mMapping;
    }
}

TEST_F(KVizMeshTest, TextureIndicesByPolygonOnlyWithTheTextureFlag) {
    KVizMesh* mesh = Mesh();
    ASSERT_TRUE(mesh->InitTextureIndices(KVizLayerElement::eByPolygon));
    EXPECT_EQ(mesh->GetTextureMappingMode(), KVizLayerElement::eByPolygon);
    // The last argument says whether the texture index counts. The second polygon passes 6 with
    // false, and 0 is stored in its place so that the entries still match the polygons.
    mesh->BeginPolygon(-1, 4, -1, true);
    mesh->BeginPolygon(-1, 6, -1, false);
    mesh->BeginPolygon(-1, 7, -1, true);
    EXPECT_EQ(Ints(mesh->GetTextureIndices(), 3), (std::vector<int>{4, 0, 7}));
    // Textures, unlike materials, do not take by control point and fall back to a single mapping
    // for all.
    ASSERT_TRUE(mesh->InitTextureIndices(KVizLayerElement::eByControlPoint));
    EXPECT_EQ(mesh->GetTextureMappingMode(), KVizLayerElement::eAllSame);
    // Set on the element directly, past the mesh's own choice: a mapping the mesh does not report
    // for textures reads as 0.
    mesh->GetLayer(0)->GetDiffuseTextures()->SetMappingMode(KVizLayerElement::eByEdge);
    EXPECT_EQ(mesh->GetTextureMappingMode(), 0);
    // With direct reference there are no indices to hand out, so the answer is null.
    mesh->GetLayer(0)->GetDiffuseTextures()->SetReferenceMode(KVizLayerElement::eDirect);
    EXPECT_EQ(mesh->GetTextureIndices(), nullptr);
}

// The mapping asked for, the modes the element should get, and whether AddPolygon's UV indices are
// then kept.
struct UVCase {
    int mMapping;
    int mExpectedMapping;
    int mExpectedReference;
    bool mStoresIndices;
};

TEST_F(KVizMeshTest, UVIndicesAreStoredOnlyByPolygonVertexThroughIndexToDirect) {
    const UVCase cases[] = {
        {KVizLayerElement::eByPolygonVertex, KVizLayerElement::eByPolygonVertex,
         KVizLayerElement::eIndexToDirect, true},
        {KVizLayerElement::eByControlPoint, KVizLayerElement::eByControlPoint,
         KVizLayerElement::eDirect, false},
        {KVizLayerElement::eAllSame, KVizLayerElement::eAllSame, KVizLayerElement::eDirect, false},
        {KVizLayerElement::eByPolygon, KVizLayerElement::eNoMapping, KVizLayerElement::eDirect,
         false},
    };
    for (const UVCase& c : cases) {
        KVizMesh* mesh = Mesh();
        // Channel 3 is the one layer 0 answers through GetUVs and the one AddPolygon's UV index
        // goes to.
        ASSERT_TRUE(mesh->InitTextureUV(c.mMapping, 3));
        const KVizLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs();
        EXPECT_EQ(uvs->GetMappingMode(), c.mExpectedMapping);
        EXPECT_EQ(uvs->GetReferenceMode(), c.mExpectedReference);
        mesh->BeginPolygon();
        mesh->AddPolygon(0, 4);
        mesh->AddPolygon(1, 5);
        mesh->AddPolygon(2, 6);
        // Vertex 1 was added with UV index 5. Where indices are not stored the read answers -1
        // instead of failing.
        EXPECT_EQ(mesh->GetTextureUVIndex(0, 1, 3), c.mStoresIndices ? 5 : -1) << c.mMapping;
        const std::vector<int> stored = {4, 5, 6};
        EXPECT_EQ(Ints(uvs->GetIndexArray().GetArray(), uvs->GetIndexArray().GetCount()),
                  c.mStoresIndices ? stored : std::vector<int>());
        // Channel 12 was never set up, so the indices of channel 3 must not show through it.
        EXPECT_EQ(mesh->GetTextureUVIndex(0, 1, 12), -1);
    }
}

TEST_F(KVizMeshTest, UVIndexMinusOneCreatesNothingAndAnotherCreatesAnUnmappedElement) {
    KVizMesh* mesh = Mesh();
    mesh->BeginPolygon();
    // An index of -1 means the vertex has no UV, so no element may appear for it.
    mesh->AddPolygon(0, -1);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(), nullptr);
    // A real index creates the element, but without a mapping; the 3 itself is therefore not
    // stored.
    mesh->AddPolygon(1, 3);
    ASSERT_NE(mesh->GetLayer(0)->GetUVs(), nullptr);
    EXPECT_EQ(mesh->GetUVMappingMode(), 0);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs()->GetIndexArray().GetCount(), 0);
}

TEST_F(KVizMeshTest, UVsOfOneChannelLeaveTheOthersAlone) {
    KVizMesh* mesh = Mesh();
    // A channel without an element cannot take a UV, and the answer is -1 in place of an index.
    EXPECT_EQ(mesh->AddTextureUV(KVizVec2(1, 1), 12), -1);
    ASSERT_TRUE(mesh->InitUVs(4, 12));
    ASSERT_NE(mesh->GetUVs(12), nullptr);
    EXPECT_EQ(mesh->GetUVCount(12), 4);
    EXPECT_EQ(mesh->GetUVs(12)[3], KVizVec2(0, 0));
    EXPECT_EQ(mesh->GetUVs(3), nullptr);
    EXPECT_EQ(mesh->GetUVCount(3), 0);
    // Appended after the four zeroed entries, so its index is 4.
    EXPECT_EQ(mesh->AddTextureUV(KVizVec2(0.5, 0.25), 12), 4);
    EXPECT_EQ(mesh->GetUVs(12)[4], KVizVec2(0.5, 0.25));
    // Channel 7 is not one the mesh accepts. The two calls after it name a valid channel but
    // counts that cannot be met.
    EXPECT_FALSE(mesh->InitUVs(4, 7));
    EXPECT_FALSE(mesh->InitUVs(-1, 12));
    EXPECT_FALSE(mesh->InitUVs(INT_MAX, 12));
    // The failed calls leave channel 12 empty; the five UVs it held are not kept.
    EXPECT_EQ(mesh->GetUVCount(12), 0);
}

TEST_F(KVizMeshTest, NormalsMappingModeDefaultsToByControlPoint) {
    KVizMesh* mesh = Mesh();
    // With no normals at all the answer is still by control point.
    EXPECT_EQ(mesh->GetNormalsMappingMode(), KVizLayerElement::eByControlPoint);
    mesh->InitControlPoints(2);
    // Five normals for two control points cannot be one for each point, so they are taken as one
    // for each polygon vertex.
    mesh->InitNormals(5);
    EXPECT_EQ(mesh->GetNormalsMappingMode(), KVizLayerElement::eByPolygonVertex);
    // A mapping other than by polygon vertex is reported as by control point, even when the
    // element says something else.
    mesh->GetLayer(0)->GetNormals()->SetMappingMode(KVizLayerElement::eAllSame);
    EXPECT_EQ(mesh->GetNormalsMappingMode(), KVizLayerElement::eByControlPoint);
}

TEST_F(KVizMeshTest, EdgesAreCheckedBothWays) {
    KVizMesh* mesh = Mesh();
    ASSERT_TRUE(mesh->SetEdgeCount(3));
    mesh->SetEdge(1, 7);
    // With three edges, 3 is one past the end. Writes there and at -1 must be ignored, and reading
    // there answers -1.
    mesh->SetEdge(3, 9);
    mesh->SetEdge(-1, 9);
    EXPECT_EQ(mesh->GetEdgeCount(), 3);
    EXPECT_EQ(mesh->GetEdge(0), 0);
    EXPECT_EQ(mesh->GetEdge(1), 7);
    EXPECT_EQ(mesh->GetEdge(3), -1);
    // A refused count must leave the three existing edges as they are.
    EXPECT_FALSE(mesh->SetEdgeCount(-1));
    EXPECT_FALSE(mesh->SetEdgeCount(INT_MAX));
    EXPECT_EQ(mesh->GetEdgeCount(), 3);
}

// ---- normals ----

void SetPoints(KVizMesh* mesh, const std::vector<std::array<double, 3>>& points) {
    // Has to come first: it makes the array that the loop then writes into through
    // GetControlPoints.
    mesh->InitControlPoints(static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        mesh->GetControlPoints()[i] = KVizVec4(points[i][0], points[i][1], points[i][2], 1.0);
    }
}

TEST_F(KVizMeshTest, UnitSquareNormalsFaceTheViewerUnlessClockwise) {
    KVizMesh* mesh = Mesh();
    // No polygon uses the fifth point, which shows what happens to a point without a normal.
    SetPoints(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}});
    Build(mesh, {{0, 1, 2, 3}});
    // Both passes run on the same mesh, so the second must replace the first one's normals. Adding
    // to them would cancel +1 and -1 to zero.
    for (bool clockwise : {false, true}) {
        ASSERT_TRUE(mesh->ComputeVertexNormals(clockwise));
        const double z = clockwise ? -1.0 : 1.0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(mesh->GetNormals()[i], KVizVec4(0, 0, z)) << i;
            EXPECT_EQ(mesh->GetNormals()[i][3], 1.0);
        }
        // Nothing is summed at this point, so its length is zero. Dividing by it would give NaN; a
        // zero vector is expected.
        const KVizVec4 unused = mesh->GetNormals()[4];
        EXPECT_EQ(unused, KVizVec4(0, 0, 0));
        EXPECT_EQ(unused[3], 1.0);
    }
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetMappingMode(), KVizLayerElement::eByControlPoint);
}

// Area-weighted vertex normals of a triangle mesh: each triangle's normal scaled by its area,
// summed at its corners, normalised.
std::vector<std::array<double, 3>> AreaWeightedNormals(
    const std::vector<std::array<double, 3>>& p, const std::vector<std::vector<int>>& triangles) {
    // One zeroed sum for each point, including those no triangle touches.
    std::vector<std::array<double, 3>> sums(p.size(), {0, 0, 0});
    for (const auto& t : triangles) {
        const auto& a = p[t[0]];
        const auto& b = p[t[1]];
        const auto& c = p[t[2]];
        // Half the cross product: the triangle's area along its unit normal.
        const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        // For the corners (0,0,0), (1,0,0) and (1,1,0) the cross product is (0,0,1), halved to
        // (0,0,0.5). Counter-clockwise corners seen from +z therefore give a positive z.
        const double ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {0.5 * (ab[1] * ac[2] - ab[2] * ac[1]),
                             0.5 * (ab[2] * ac[0] - ab[0] * ac[2]),
                             0.5 * (ab[0] * ac[1] - ab[1] * ac[0])};
        // Each corner receives the whole area vector. Larger triangles weigh more simply because
        // their vectors are longer.
        for (int v : t) {
            for (int k = 0; k < 3; ++k) sums[v][k] += n[k];
        }
    }
    for (auto& s : sums) {
        const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        // A point without triangles, or one whose sums cancel out, keeps its zero vector rather
        // than being divided by zero.
        if (length > 0) {
            for (double& c : s) c /= length;
        }
    }
    return sums;
}

TEST_F(KVizMeshTest, NormalsMatchAreaWeightedNormalsOnATriangleFan) {
    // A bent, unevenly sized fan around point 0, counter-clockwise seen from +z.
    const std::vector<std::array<double, 3>> points = {
        {0, 0, 0.3}, {2, 0, 0}, {1, 1.5, 0.4}, {-1, 1, -0.2}, {-0.5, -2, 0.1}, {0.8, -0.9, 1.0}};
    // Five triangles close the ring around point 0, and the sixth joins rim points 1, 5 and 4, so
    // points with differing numbers of triangles are covered.
    const std::vector<std::vector<int>> triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4},
                                                     {0, 4, 5}, {0, 5, 1}, {1, 5, 4}};
    KVizMesh* mesh = Mesh();
    SetPoints(mesh, points);
    Build(mesh, triangles);
    ASSERT_TRUE(mesh->ComputeVertexNormals(false));
    const auto expected = AreaWeightedNormals(points, triangles);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const KVizVec4 n = mesh->GetNormals()[i];
        // A tolerance is needed because the mesh may add and scale in another order than the
        // reference does, which changes the last bits.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], expected[i][k], 1e-12) << i << " " << k;
    }
}

TEST_F(KVizMeshTest, PolygonVerticesNamingNoPointAddNothing) {
    KVizMesh* mesh = Mesh();
    SetPoints(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // Only the square is a complete polygon. The others name negative, huge or one-past-the-end
    // points and keep at most two real ones, which span no area, so the normals must stay exactly
    // (0, 0, 1).
    Build(mesh, {{0, 1, 2, 3}, {0, -4, INT_MAX}, {3, 2, INT_MIN}, {2, 1, 4}});
    ASSERT_TRUE(mesh->ComputeVertexNormals(false));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mesh->GetNormals()[i], KVizVec4(0, 0, 1)) << i;
}

TEST_F(KVizMeshTest, NormalsOfAMeshWithoutPoints) {
    KVizMesh* mesh = Mesh();
    // The polygon names points the mesh does not have. Computing still succeeds and yields no
    // normals, since there is one for each control point.
    Build(mesh, {{0, 1, 2}});
    EXPECT_TRUE(mesh->ComputeVertexNormals(false));
    EXPECT_EQ(mesh->GetNormalsCount(), 0);
}

// ---- copies ----

TEST_F(KVizMeshTest, CloneOfTypeTwoCopiesEverything) {
    KVizMesh* mesh = Mesh("original");
    SetPoints(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // The UV and material mappings are set before the polygon begins, so that its indices are
    // stored and the clone has something to show for them.
    mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex);
    mesh->AddTextureUV(KVizVec2(0.25, 0.5));
    mesh->InitMaterialIndices(KVizLayerElement::eByPolygon);
    mesh->BeginPolygon(1, -1, 2);
    for (int v : {0, 1, 2, 3}) mesh->AddPolygon(v, 0);
    mesh->ComputeVertexNormals();
    mesh->SetEdgeCount(2);
    mesh->SetEdge(1, 3);
    // Only clone type 2 makes a copy of a mesh; types 0 and 1 answer null.
    EXPECT_EQ(mesh->Clone(1), nullptr);
    EXPECT_EQ(mesh->Clone(0), nullptr);
    auto* copy = dynamic_cast<KVizMesh*>(mesh->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "original");
    EXPECT_EQ(copy->GetPolygonCount(), 1);
    EXPECT_EQ(copy->GetPolygonGroup(0), 2);
    EXPECT_EQ(Ints(copy->GetPolygonVertices(), 4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(copy->GetEdge(1), 3);
    EXPECT_EQ(copy->GetControlPointAt(2), KVizVec4(1, 1, 0));
    EXPECT_EQ(copy->GetLayerCount(), 1);
    // The layer elements must be separate objects, or changing one mesh's UVs would change the
    // other's.
    EXPECT_NE(copy->GetLayer(0)->GetUVs(), mesh->GetLayer(0)->GetUVs());
    EXPECT_EQ(copy->GetTextureUVIndex(0, 3), 0);
    EXPECT_EQ(copy->GetUVs()[0], KVizVec2(0.25, 0.5));
    EXPECT_EQ(Ints(copy->GetMaterialIndices(), 1), std::vector<int>{1});
    EXPECT_EQ(copy->GetNormals()[0], KVizVec4(0, 0, 1));

    // Emptying the original afterwards shows that the copy shares none of its arrays.
    mesh->Reset();
    EXPECT_EQ(mesh->GetPolygonCount(), 0);
    EXPECT_EQ(mesh->GetLayerCount(), 0);
    EXPECT_EQ(mesh->GetControlPointsCount(), 0);
    EXPECT_EQ(mesh->GetEdgeCount(), 0);
    EXPECT_EQ(copy->GetPolygonCount(), 1);
}

// Edges and the grid are kept apart from the mesh's other data: a copy takes them or their
// absence, and Reset clears them.
TEST_F(KVizMeshTest, EdgesAndGridFollowCopiesAndReset) {
    // A mesh that was never given edges or a grid must still answer: no edges, a null array and a
    // grid of zeros. Setting the edge count to zero on it succeeds.
    KVizMesh* plain = Mesh("plain");
    EXPECT_EQ(plain->GetEdgeCount(), 0);
    EXPECT_EQ(plain->GetEdges(), nullptr);
    EXPECT_EQ(plain->GetGrid().mUCount, 0);
    EXPECT_FALSE(plain->GetGrid().mVTopCap);
    EXPECT_TRUE(plain->SetEdgeCount(0));

    KVizMesh* gridded = Mesh("gridded");
    KVizMeshGrid grid;
    // Just a few grid fields are set, of different types, to mark the grid for recognition in the
    // copy.
    grid.mUCount = 4;
    grid.mVStep = 2;
    grid.mUClosed = true;
    ASSERT_TRUE(gridded->SetGrid(grid));
    ASSERT_TRUE(gridded->SetEdgeCount(2));
    gridded->SetEdge(0, 5);

    auto* copy = dynamic_cast<KVizMesh*>(gridded->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetGrid().mUCount, 4);
    EXPECT_EQ(copy->GetGrid().mVStep, 2);
    EXPECT_TRUE(copy->GetGrid().mUClosed);
    EXPECT_EQ(copy->GetEdgeCount(), 2);
    EXPECT_EQ(copy->GetEdge(0), 5);

    *copy = *plain;
    // Assigning from a mesh without edges or grid must clear what the target had, not leave it
    // standing.
    EXPECT_EQ(copy->GetEdgeCount(), 0);
    EXPECT_EQ(copy->GetGrid().mUCount, 0);
    EXPECT_FALSE(copy->GetGrid().mUClosed);

    gridded->Reset();
    EXPECT_EQ(gridded->GetEdgeCount(), 0);
    EXPECT_EQ(gridded->GetEdge(0), -1);
    EXPECT_EQ(gridded->GetGrid().mVStep, 0);
}

// A polygon whose material, texture or UV needs an element that cannot be made is not taken as
// built: the mesh would otherwise go on without the element.
TEST_F(KVizMeshTest, BuildingFailsWhenANeededElementCannotBeMade) {
    // mBegins tells which call should fail. Materials and textures are needed in BeginPolygon,
    // whereas the UV element is first needed in AddPolygon, so in that row the polygon still
    // begins.
    const struct {
        const char* mCase;
        // A pointer to member, so that each row can name the flag to raise on its own manager.
        bool ElementShortManager::*mShort;
        int mMaterial;
        int mTexture;
        int mUV;
        bool mBegins;
    } cases[] = {
        {"material", &ElementShortManager::mNoMaterials, 0, -1, -1, false},
        {"texture", &ElementShortManager::mNoTextures, -1, 0, -1, false},
        {"uv", &ElementShortManager::mNoUVs, -1, -1, 0, true},
        {"material not asked for", &ElementShortManager::mNoMaterials, -1, -1, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCase);
        // Made anew for each row, so a raised flag or a leftover mesh does not carry over.
        ElementShortManager manager;
        manager.*c.mShort = true;
        KVizMesh* mesh = KVizMesh::Create(&manager, "");
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->BeginPolygon(c.mMaterial, c.mTexture), c.mBegins);
        // A polygon that was refused leaves nothing to add vertices to.
        if (!c.mBegins) continue;
        // In the uv row the index 0 needs the element that cannot be made, so the call fails. In
        // the last row -1 asks for none and the call succeeds.
        EXPECT_EQ(mesh->AddPolygon(0, c.mUV), c.mUV == -1);
    }
}

// The mesh's mirror lives in the mesh's own block: it serves the mesh's "Color" and connections
// until the mesh ends, however it ends (alone, with its node, with its scene, or the manager's
// teardown), and a copy has a mirror of its own.
TEST_F(KVizMeshTest, MirrorInTheMeshsBlockLastsAsLongAsTheMesh) {
    // The four ways a mesh can end; each row of the table runs one of them on a newly built scene.
    enum class End { eAlone, eWithNode, eWithScene, eTeardown };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"destroyed alone", End::eAlone},
        {"destroyed with its node", End::eWithNode},
        {"destroyed with its scene", End::eWithScene},
        {"ended by the manager's teardown", End::eTeardown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVizScene* scene = KVizScene::Create(mManager.get(), "scene");
        ASSERT_NE(scene, nullptr);
        KVizNode* node = Node("node");
        KVizMesh* mesh = Mesh("mesh");
        ASSERT_NE(mesh->GetInternalPlugImpl(), nullptr);
        mesh->SetColor(KVizColorRGBA(0.1, 0.2, 0.3));
        node->SetNodeAttribute(mesh);
        // Links the mesh to the scene by way of its node, which is why GetScene can answer below.
        ASSERT_TRUE(scene->GetRootNode()->AddChild(node));
        EXPECT_EQ(mesh->GetScene(), scene);
        // Made before the mesh ends and never attached to a node, so it should outlive every
        // ending except the manager's teardown.
        auto* copy = dynamic_cast<KVizMesh*>(mesh->Clone(2));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->GetInternalPlugImpl(), mesh->GetInternalPlugImpl());
        copy->SetColor(KVizColorRGBA(0.4, 0.5, 0.6));
        double r = 0, g = 0, b = 0;
        mesh->FindProperty("Color").GetDouble3(r, g, b);
        EXPECT_EQ(r, 0.1);
        EXPECT_EQ(b, 0.3);
        // Taken after the copy is made, so the differences below count only what the ending itself
        // removes.
        const int objects = mManager->GetObjectCount();
        switch (c.end) {
            case End::eAlone:
                mesh->Destroy();
                // The node outlives the mesh here and must no longer point to it.
                EXPECT_EQ(node->GetNodeAttribute(), nullptr);
                EXPECT_EQ(mManager->GetObjectCount(), objects - 1);
                break;
            case End::eWithNode:
                node->Destroy(false, true);
                // Both the node and its mesh go, hence two objects fewer.
                EXPECT_EQ(mManager->GetObjectCount(), objects - 2);
                break;
            case End::eWithScene:
                // No exact count is checked, because the scene takes objects of its own along, its
                // root node among them.
                scene->Destroy(true, true);
                break;
            case End::eTeardown:
                mManager->DestroyAllObjects();
                EXPECT_EQ(mManager->GetObjectCount(), 0);
                // The teardown has ended the copy too, so the checks after the switch must not
                // run. Inside a switch, continue still applies to the surrounding loop.
                continue;
        }
        // The copy, never connected, still has its own mirror and "Color".
        copy->FindProperty("Color").GetDouble3(r, g, b);
        EXPECT_EQ(r, 0.4);
        EXPECT_EQ(b, 0.6);
        mManager->DestroyAllObjects();
    }
}

// A mirror the mesh's destruction may not destroy (its destroyable flag cleared) ends with the
// mesh rather than outliving it, as one it may destroy ends with the destruction.
TEST_F(KVizMeshTest, MirrorTheMeshMayNotDestroyEndsWithTheMesh) {
    Mesh("warm")->Destroy();  // what the first destruction makes once
    for (bool destroyable : {true, false}) {
        SCOPED_TRACE(destroyable);
        // Taken before the node and mesh are made, so a mirror that outlived its mesh would show
        // as one plug too many at the end.
        const int livePlugs = KPlug::GetLivePlugCount();
        KVizNode* node = Node("node");
        KVizMesh* mesh = Mesh("mesh");
        node->SetNodeAttribute(mesh);
        // Must be set before Destroy, since that is when the flag decides whether the destruction
        // may end the mirror itself.
        mesh->GetInternalPlugImpl()->ModifyPlugFlags(kPlugDestroyable, destroyable);
        mesh->Destroy();
        EXPECT_EQ(node->GetNodeAttribute(), nullptr);
        // The node's own plugs are counted as well, so it has to go before the totals are
        // compared.
        node->Destroy();
        EXPECT_EQ(KPlug::GetLivePlugCount(), livePlugs);
    }
}

}  // namespace
