// The DXF reader on drawings built pair by pair: grouping by layer, by entity and into one node,
// colours and materials, polyface records, 3DFACEs with and without welding, block insertions
// and their transforms, the reference node, and the reader's slots.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "formats/dxf/tests/kviz_dxf_test_support.h"

using namespace dxf_test;

namespace {

const std::vector<Point> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// A square of two triangles on the layer.
Pairs TwoTriangles(const std::string& layer, int color = 0) {
    return Polyface(layer, kSquare, {{1, 2, 3}, {1, 3, 4}}, color);
}

}  // namespace

class KVizReaderDxfTest : public DxfTest {};

TEST_F(KVizReaderDxfTest, LayersGroupWithoutRegardToCaseAndGiveTheirColourAndVisibility) {
    const std::string text =
        Drawing(TwoTriangles("WALLS") + TwoTriangles("WALLS") + TwoTriangles("walls"),
                LayerTable({{"WALLS", -3}}));
    bool read = false;
    KVizScene* scene = ReadText(text, {}, &read);
    ASSERT_TRUE(read);
    const std::vector<KVizNode*> nodes = Children(scene->GetRootNode());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_STREQ(nodes[0]->GetName(), "WALLS");
    EXPECT_FALSE(nodes[0]->GetVisibility());
    KVizMesh* mesh = MeshOf(nodes[0]);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 12);
    ASSERT_EQ(mesh->GetPolygonCount(), 6);
    ASSERT_EQ(mesh->GetMaterialCount(), 1);
    EXPECT_STREQ(mesh->GetMaterial(0)->GetName(), "Material0");
    for (int p = 0; p < 6; ++p) EXPECT_EQ(PolygonColor(mesh, p), "0 1 0") << p;

    // One node per entity: three visible nodes named after the entity type.
    scene = ReadText(text, {1, true, false}, &read);
    ASSERT_TRUE(read);
    EXPECT_EQ(ChildNames(scene->GetRootNode()),
              (std::vector<std::string>{"POLYLINE", "POLYLINE1", "POLYLINE2"}));
    for (KVizNode* node : Children(scene->GetRootNode())) EXPECT_TRUE(node->GetVisibility());
}

TEST_F(KVizReaderDxfTest, PolyfaceVerticesTurnToSceneAxesAndFacesKeepTheirOrder) {
    const std::vector<Point> vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 0, 5}};
    KVizScene* scene =
        ReadText(Drawing(Polyface("A", vertices, {{1, 2, 3}, {1, -2, 3, 4}, {1, 1, 2}})));
    KVizMesh* mesh = MeshOf(scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    EXPECT_TRUE(Near(mesh->GetControlPoints()[0], 1, 3, -2));
    EXPECT_TRUE(Near(mesh->GetControlPoints()[3], 1, 5, 0));
    // The degenerate triangle is dropped; a negative index counts by its magnitude.
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonSize(0), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(0, 0), 0);
    EXPECT_EQ(mesh->GetPolygonVertex(0, 2), 2);
    ASSERT_EQ(mesh->GetPolygonSize(1), 4);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 0), 0);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 3), 3);
    EXPECT_EQ(mesh->GetMaterialCount(), 0);
}

TEST_F(KVizReaderDxfTest, FaceColoursComeFromTheRecordThePolylineOrTheLayer) {
    // Faces: own colour 1, none (the POLYLINE's 5), and in a POLYLINE without colour on a layer
    // of colour 3, none and own colour 1 again.
    const Pairs entities =
        Polyface("A", kSquare, {{1, 2, 3}, {1, 3, 4}}, 5, {1, 0}) +
        Polyface("A", kSquare, {{1, 2, 3}, {1, 3, 4}}, 0, {0, 1});
    KVizScene* scene = ReadText(Drawing(entities, LayerTable({{"A", 3}})));
    KVizMesh* mesh = MeshOf(scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonCount(), 4);
    EXPECT_EQ(PolygonColor(mesh, 0), "1 0 0");
    EXPECT_EQ(PolygonColor(mesh, 1), "0 0 1");
    EXPECT_EQ(PolygonColor(mesh, 2), "0 1 0");
    EXPECT_EQ(PolygonColor(mesh, 3), "1 0 0");
    // One material per colour, numbered as met, shared by the whole file.
    ASSERT_EQ(mesh->GetMaterialCount(), 3);
    EXPECT_STREQ(mesh->GetMaterial(0)->GetName(), "Material0");
    EXPECT_STREQ(mesh->GetMaterial(2)->GetName(), "Material2");
}

TEST_F(KVizReaderDxfTest, FacesWithoutAnyColourTakeTheFirstMaterialOfTheMesh) {
    // The second POLYLINE's face has no colour at all: it takes index 0, the first material.
    const Pairs entities = Polyface("A", kSquare, {{1, 2, 3}}, 0, {6}) +
                           Polyface("A", kSquare, {{1, 3, 4}}, 0, {0});
    KVizScene* scene = ReadText(Drawing(entities));
    KVizMesh* mesh = MeshOf(scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(PolygonColor(mesh, 1), "1 0 1");
    // An entity on a layer not in the table and without colour gets no material.
    scene = ReadText(Drawing(TwoTriangles("Unknown")));
    mesh = MeshOf(scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetMaterialCount(), 0);
    EXPECT_TRUE(scene->GetRootNode()->GetChild(0)->GetVisibility());
}

TEST_F(KVizReaderDxfTest, ThreeDFacesMakeTrianglesOrQuadsAndWeldSharedCorners) {
    const Pairs faces =
        Face3D("F", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}) +
        Face3D("F", {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 0}}) +
        // Two equal corners: dropped.
        Face3D("F", {{2, 0, 0}, {2, 0, 0}, {3, 1, 0}, {3, 2, 0}});
    for (const bool weld : {true, false}) {
        KVizScene* scene = ReadText(Drawing(faces), {0, weld, false});
        KVizMesh* mesh = MeshOf(scene->GetRootNode()->GetChild(0));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetControlPointsCount(), weld ? 4 : 6);
        const auto polygons = Polygons(mesh);
        ASSERT_EQ(polygons.size(), 2u);
        ASSERT_EQ(polygons[0].size(), 3u);
        // The corners in the file's order: the face turned anticlockwise seen from the drawing's
        // up axis faces the scene's up axis.
        EXPECT_TRUE(Near(polygons[0][0], 0, 0, 0));
        EXPECT_TRUE(Near(polygons[0][2], 1, 0, -1));
        const KVizVec4 u = polygons[0][1] - polygons[0][0];
        const KVizVec4 v = polygons[0][2] - polygons[0][0];
        EXPECT_GT(u[2] * v[0] - u[0] * v[2], 0.0) << "the face's normal points down";
    }
    // A quad, per entity: its own node, no welding.
    KVizScene* scene = ReadText(
        Drawing(Face3D("F", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 2) +
                Face3D("F", {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}})),
        {1, true, false});
    EXPECT_EQ(ChildNames(scene->GetRootNode()), std::vector<std::string>{"3DFACE"});
    KVizMesh* mesh = MeshOf(scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->GetPolygonSize(0), 4);
    EXPECT_EQ(PolygonColor(mesh, 0), "1 1 0");
}

TEST_F(KVizReaderDxfTest, WeldingFindsTheFirstVertexWithinTheTolerance) {
    // Corners a little apart, on both sides of a cell border of the weld grid.
    const double border = 1.0 - 0.1234567891;
    const Pairs faces =
        Face3D("F", {{border - 4e-7, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}) +
        Face3D("F", {{border + 4e-7, 0, 0}, {1, 1, 0}, {0, 1, 5}, {0, 1, 5}}) +
        Face3D("F", {{border + 3e-6, 0, 0}, {1, 1, 0}, {0, 1, 5}, {0, 1, 5}});
    KVizScene* scene = ReadText(Drawing(faces));
    KVizMesh* mesh = MeshOf(scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 5);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 0), mesh->GetPolygonVertex(0, 0));
    EXPECT_NE(mesh->GetPolygonVertex(2, 0), mesh->GetPolygonVertex(0, 0));
}

TEST_F(KVizReaderDxfTest, PolylinesWithoutMeshVerticesAndLines) {
    const Pairs vertices32 = {{0, "POLYLINE"}, {8, "P"}, {66, "1"}, {70, "8"},
                              {0, "VERTEX"}, {8, "P"}, {10, "1"}, {20, "2"}, {30, "3"}, {70, "32"},
                              {0, "SEQEND"}};
    const Pairs emptyPolyline = {{0, "POLYLINE"}, {8, "Q"}, {66, "1"}, {70, "64"}, {0, "SEQEND"}};
    const Pairs line = {{0, "LINE"}, {8, "L"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"},
                        {21, "1"}, {31, "1"}};
    const std::string text = Drawing(vertices32 + emptyPolyline + line);
    KVizScene* scene = ReadText(text);
    EXPECT_EQ(ChildNames(scene->GetRootNode()), (std::vector<std::string>{"P", "Q"}));
    KVizMesh* mesh = MeshOf(scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 0);
    EXPECT_EQ(mesh->GetPolygonCount(), 0);
    // Per entity, a POLYLINE without any VERTEX gives no node, but uses up its number.
    scene = ReadText(text, {1, true, false});
    EXPECT_EQ(ChildNames(scene->GetRootNode()), std::vector<std::string>{"POLYLINE"});
}

// What the reader does not take is said in its info text, and what follows is still read: a
// comment line of a million characters, and polylines that draw lines only.
TEST_F(KVizReaderDxfTest, WhatIsNotReadIsReported) {
    const std::string cutWarning = "Lines longer than 1239 characters were cut to that length\n";
    const std::string linesWarning =
        "POLYLINEs that are not polyface meshes (2D and 3D polylines, polygon meshes) and "
        "LWPOLYLINEs were not read\n";
    const Pairs face = Face3D("F", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}});
    const auto polyline = [](const char* flags) {
        return Pairs{{0, "POLYLINE"}, {8, "P"}, {66, "1"}, {70, flags}, {0, "VERTEX"}, {8, "P"},
                     {10, "1"}, {20, "2"}, {30, "3"}, {70, "32"}, {0, "SEQEND"}};
    };
    const Pairs lwpolyline = {{0, "LWPOLYLINE"}, {8, "P"}, {90, "2"}, {10, "0"}, {20, "0"},
                              {10, "1"}, {20, "1"}};
    const struct {
        const char* mWhat;
        Pairs mEntities;
        std::string mWarning;
    } cases[] = {
        {"a long comment", Pairs{{999, std::string(1000000, 'c')}} + face, cutWarning},
        {"a 2D polyline", polyline("0") + face, linesWarning},
        {"a 3D polyline", polyline("8") + face, linesWarning},
        {"a polygon mesh", polyline("16") + face, linesWarning},
        {"an LWPOLYLINE", lwpolyline + face, linesWarning},
    };
    for (const auto& c : cases) {
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(std::string(c.mWhat) + " grouping " + std::to_string(mode));
            bool read = false;
            std::string info;
            KVizScene* scene = ReadText(Drawing(c.mEntities), {mode, true, false}, &read, &info);
            EXPECT_TRUE(read);
            EXPECT_NE(info.find(c.mWarning), std::string::npos) << info;
            int faces = 0;
            std::vector<KVizNode*> pending{scene->GetRootNode()};
            while (!pending.empty()) {
                KVizNode* node = pending.back();
                pending.pop_back();
                if (MeshOf(node)) faces += MeshOf(node)->GetPolygonCount();
                for (KVizNode* child : Children(node)) pending.push_back(child);
            }
            EXPECT_EQ(faces, 1) << "the face after it";
        }
    }
}

TEST_F(KVizReaderDxfTest, InsertionsPlaceTheirBlockNodes) {
    const Pairs blocks = Block("B", TwoTriangles("0")) + Block("Shifted", TwoTriangles("0"), {1, 0, 0}) +
                         Block("Outer", Insert("B", {0, 0, 5}));
    const Pairs entities = Insert("B", {1, 2, 3}, {2, 2, 2}, 90) + Insert("B") +
                           Insert("Shifted") + Insert("Outer") + Insert("Missing");
    bool read = false;
    KVizScene* scene = ReadText(Drawing(entities, {}, blocks), {}, &read);
    ASSERT_TRUE(read);
    const std::vector<KVizNode*> nodes = Children(scene->GetRootNode());
    ASSERT_EQ(ChildNames(scene->GetRootNode()),
              (std::vector<std::string>{"B", "B1", "Shifted", "Outer"}));
    KVizVec4 value;
    nodes[0]->GetLclScaling(value);
    EXPECT_TRUE(Near(value, 2, 2, 2));
    nodes[0]->GetLclRotation(value);
    EXPECT_TRUE(Near(value, 0, 90, 0));
    nodes[0]->GetLclTranslation(value);
    EXPECT_TRUE(Near(value, 1, 3, -2));
    ASSERT_NE(MeshOf(nodes[0]), nullptr);
    EXPECT_EQ(MeshOf(nodes[0])->GetPolygonCount(), 2);
    // Insertions of one block share its mesh.
    EXPECT_EQ(MeshOf(nodes[1]), MeshOf(nodes[0]));
    ASSERT_NE(MeshOf(nodes[2]), nullptr);
    EXPECT_NE(MeshOf(nodes[2]), MeshOf(nodes[0]));
    // The base point (1, 0, 0) lands on the insertion point: the block moves back by it.
    nodes[2]->GetLclTranslation(value);
    EXPECT_TRUE(Near(value, -1, 0, 0));
    // A block holding only an insertion: an empty node with the inner block's node below it.
    EXPECT_EQ(MeshOf(nodes[3]), nullptr);
    EXPECT_EQ(ChildNames(nodes[3]), std::vector<std::string>{"B2"});
    nodes[3]->GetChild(0)->GetLclTranslation(value);
    EXPECT_TRUE(Near(value, 0, 5, 0));
}

namespace {

// The bytes this process has had from read() so far (Linux's count); -1 where it is not kept.
long long BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

}  // namespace

// A block of 100 faces inserted 300 times, two thirds of them inside another block, with a quarter
// of a megabyte of comments between the blocks and the entities: each definition is read from
// the file once, whatever the number of its insertions, and they all share one mesh.
TEST_F(KVizReaderDxfTest, ABlockInsertedManyTimesIsReadFromTheFileOnce) {
    std::vector<Point> strip;
    std::vector<std::vector<int>> faces;
    for (int i = 0; i < 51; ++i) {
        strip.push_back({double(i), 0, 0});
        strip.push_back({double(i), 1, 0});
    }
    for (int i = 0; i < 50; ++i) {
        faces.push_back({2 * i + 1, 2 * i + 2, 2 * i + 3});
        faces.push_back({2 * i + 2, 2 * i + 4, 2 * i + 3});
    }
    const Pairs filler(256, Pair{999, std::string(1000, 'x')});
    const Pairs blocks = Block("Big", Polyface("0", strip, faces)) +
                         Block("Pair", Insert("Big") + Insert("Big", {0, 2, 0})) + filler;
    Pairs entities;
    for (int i = 0; i < 100; ++i) {
        const Pairs two = Insert("Big", {0, 0, double(i)}) + Insert("Pair", {0, 5, double(i)});
        entities.insert(entities.end(), two.begin(), two.end());
    }
    const std::string path = WriteFile("many.dxf", Drawing(entities, {}, blocks));
    const long long size = static_cast<long long>(std::filesystem::file_size(path));
    const long long before = BytesReadSoFar();
    if (before < 0) GTEST_SKIP() << "no count of the bytes read here";
    KVizScene* scene = mManager->CreateKVizScene();
    ASSERT_TRUE(ReadPath(path, scene, {2, false, false}));
    // The file once, and a few buffers again where the reader comes back from a definition.
    EXPECT_LE(BytesReadSoFar() - before, 2 * size + (512 << 10)) << "a file of " << size << " bytes";
    // (Each insertion reading its block again would read 64 KiB there and 64 KiB back.)
    KVizMesh* shared = nullptr;
    int meshes = 0;
    std::vector<KVizNode*> pending = {scene->GetRootNode()};
    while (!pending.empty()) {
        KVizNode* node = pending.back();
        pending.pop_back();
        for (KVizNode* child : Children(node)) pending.push_back(child);
        KVizMesh* mesh = MeshOf(node);
        if (!mesh) continue;
        ++meshes;
        if (!shared) shared = mesh;
        EXPECT_EQ(mesh, shared);
    }
    EXPECT_EQ(meshes, 300);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetPolygonCount(), 100);
}

// Many blocks, each inserted once, with a quarter of a megabyte of comments between the blocks
// and the entities: the file is read once from start to end, not again for every block where
// its insertion comes, and each insertion gets its own block's mesh in its own place.
TEST_F(KVizReaderDxfTest, ManyBlocksEachInsertedOnceAreReadInOnePass) {
    constexpr int kBlocks = 300;
    Pairs blocks;
    Pairs entities;
    for (int i = 0; i < kBlocks; ++i) {
        const double x = i;
        const std::string name = "B" + std::to_string(i);
        // Block i holds i % 3 + 1 faces, so that a node with the wrong block's mesh shows.
        Pairs faces;
        for (int f = 0; f <= i % 3; ++f) {
            const double z = f;
            faces = faces + Face3D("0", {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}});
        }
        // Appended in place: a copy of the whole list for every block would cost more than the read.
        const Pairs block = Block(name, faces);
        const Pairs insertion = Insert(name, {x, 2 * x, 0});
        blocks.insert(blocks.end(), block.begin(), block.end());
        entities.insert(entities.end(), insertion.begin(), insertion.end());
    }
    blocks.insert(blocks.end(), 256, Pair{999, std::string(1000, 'x')});
    const std::string path = WriteFile("blocks.dxf", Drawing(entities, {}, blocks));
    const long long size = static_cast<long long>(std::filesystem::file_size(path));
    const long long before = BytesReadSoFar();
    if (before < 0) GTEST_SKIP() << "no count of the bytes read here";
    KVizScene* scene = mManager->CreateKVizScene();
    ASSERT_TRUE(ReadPath(path, scene, {1, false, false}));
    EXPECT_LE(BytesReadSoFar() - before, size + (128 << 10)) << "a file of " << size << " bytes";
    const std::vector<KVizNode*> nodes = Children(scene->GetRootNode());
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(kBlocks));
    for (int i = 0; i < kBlocks; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(nodes[i]->GetName()), "B" + std::to_string(i));
        ASSERT_NE(MeshOf(nodes[i]), nullptr);
        EXPECT_EQ(MeshOf(nodes[i])->GetPolygonCount(), i % 3 + 1);
        KVizVec4 at;
        nodes[i]->GetLclTranslation(at);
        EXPECT_TRUE(Near(at, i, 0, -2.0 * i));
    }
}

// What a block holds is weighed only when the block is inserted: a colour out of the palette, a
// line-only entity or a POLYLINE without its SEQEND in a block nobody inserts changes nothing,
// and in an inserted one gives its warning or fails the read, wherever the definitions stand.
TEST_F(KVizReaderDxfTest, WhatABlockHoldsCountsOnlyWhenItIsInserted) {
    const Pairs triangle = Face3D("0", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}});
    const Pairs noSeqend = {{0, "POLYLINE"}, {8, "0"},  {66, "1"}, {70, "64"}, {0, "VERTEX"},
                            {8, "0"},        {10, "0"}, {20, "0"}, {30, "0"},  {70, "192"}};
    const struct Case {
        const char* what;
        Pairs content;
        bool read;            // when inserted
        const char* warning;  // when inserted
    } cases[] = {
        {"a colour out of the palette",
         Face3D("0", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}, 300), true,
         "Colour numbers outside 1 to 255 were ignored\n"},
        {"a line-only entity", triangle + Pairs{{0, "LWPOLYLINE"}, {8, "0"}, {90, "0"}}, true,
         "LWPOLYLINEs were not read\n"},
        {"a POLYLINE without its SEQEND", noSeqend + triangle, false, ""},
    };
    for (const Case& c : cases) {
        for (const bool inserted : {false, true}) {
            for (const bool blocksFirst : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (inserted ? ", inserted" : ", not inserted") +
                             (blocksFirst ? ", blocks first" : ", blocks last"));
                const Pairs blocks = Block("Odd", c.content) + Block("Plain", triangle);
                const Pairs entities = Insert("Plain") + (inserted ? Insert("Odd") : Pairs{});
                const Pairs sections =
                    blocksFirst ? Section("BLOCKS", blocks) + Section("ENTITIES", entities)
                                : Section("ENTITIES", entities) + Section("BLOCKS", blocks);
                bool read = false;
                std::string info;
                KVizScene* scene =
                    ReadText(Text(sections + Pairs{{0, "EOF"}}), {1, false, false}, &read, &info);
                EXPECT_EQ(read, !inserted || c.read);
                if (!inserted) {
                    EXPECT_EQ(info, "");
                    EXPECT_EQ(ChildNames(scene->GetRootNode()), std::vector<std::string>{"Plain"});
                } else if (c.read) {
                    EXPECT_NE(info.find(c.warning), std::string::npos) << info;
                    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 2);
                } else {
                    // A read that fails leaves the scene as it was.
                    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
                }
            }
        }
    }
}

// A block's face without a colour of its own takes its layer's, also when the LAYER table comes
// after the block's definition (the text is then weighed again when the block is inserted).
TEST_F(KVizReaderDxfTest, ABlockTakesItsLayersColourWhereverTheTableStands) {
    const Pairs block = Block("B", Face3D("L", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}));
    const Pairs table = LayerTable({{"L", 1}});
    for (const bool tableFirst : {true, false}) {
        SCOPED_TRACE(tableFirst ? "table first" : "table after the blocks");
        const Pairs blocks = Section("BLOCKS", block);
        const Pairs sections = tableFirst ? table + blocks : blocks + table;
        KVizScene* scene =
            ReadText(Text(sections + Section("ENTITIES", Insert("B")) + Pairs{{0, "EOF"}}));
        KVizMesh* mesh = MeshOf(scene->GetRootNode()->GetChild(0));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(PolygonColor(mesh, 0), ColorText(1, 0, 0));
    }
}

namespace {

// A block's geometry that tells it apart by its count of triangles (a fourth corner on the
// third makes a 3DFACE a triangle).
Pairs Triangles(int count) {
    Pairs faces;
    for (int i = 0; i < count; ++i) {
        const double x = 2.0 * i;
        faces = faces + Face3D("0", {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}, {x, 1, 0}});
    }
    return faces;
}

}  // namespace

// Which definition an insertion finds, wherever the definitions stand: in the BLOCKS section
// before the entities or in one after them, where the reader only looks when the name is not
// among those it has met.
TEST_F(KVizReaderDxfTest, AnInsertionFindsTheFirstDefinitionOfItsNameAnywhereInTheFile) {
    const struct Case {
        const char* what;
        Pairs before;
        Pairs after;
        int triangles;  // of the inserted node's mesh; 0: no node
    } cases[] = {
        {"its name exactly, after the entities, over a case variant before them",
         Block("box", Triangles(1)), Block("BOX", Triangles(2)), 2},
        {"a case variant when no definition has its name", Block("box", Triangles(1)), {}, 1},
        {"the first of two definitions of its name",
         Block("BOX", Triangles(1)) + Block("BOX", Triangles(2)), Block("BOX", Triangles(3)), 1},
        {"a definition only after the entities", {}, Block("BOX", Triangles(3)), 3},
        {"the first of two case variants", Block("Box", Triangles(1)), Block("bOX", Triangles(2)),
         1},
        {"none", Block("other", Triangles(1)), Block("another", Triangles(2)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = Text(Section("BLOCKS", c.before) +
                                      Section("ENTITIES", Insert("BOX")) +
                                      Section("BLOCKS", c.after) + Pairs{{0, "EOF"}});
        bool read = false;
        KVizScene* scene = ReadText(text, {}, &read);
        ASSERT_TRUE(read);
        const std::vector<KVizNode*> nodes = Children(scene->GetRootNode());
        if (c.triangles == 0) {
            EXPECT_TRUE(nodes.empty());
            continue;
        }
        ASSERT_EQ(nodes.size(), 1u);
        ASSERT_NE(MeshOf(nodes[0]), nullptr);
        EXPECT_EQ(MeshOf(nodes[0])->GetPolygonCount(), c.triangles);
    }
}

namespace {

// A point of a block inserted at the point, scaled, turned about Z by the angle (degrees), its
// base point landing on the insertion point.
Point Inserted(Point p, Point base, Point at, Point scale, double degrees) {
    const double angle = degrees * 3.14159265358979323846 / 180;
    const double x = scale.x * (p.x - base.x);
    const double y = scale.y * (p.y - base.y);
    return {at.x + std::cos(angle) * x - std::sin(angle) * y,
            at.y + std::sin(angle) * x + std::cos(angle) * y, at.z + scale.z * (p.z - base.z)};
}

}  // namespace

TEST_F(KVizReaderDxfTest, TurnedAndScaledBlocksKeepTheirBasePointOnTheInsertionPoint) {
    // Inner is inserted turned into Outer, which is inserted turned and scaled unevenly: the
    // inner block comes out sheared, as the drawing has it.
    const std::vector<Point> triangle = {{3, 4, 1}, {5, 4, 1}, {3, 7, 1}};
    const Point innerBase = {1, 2, 0.5};
    const Point outerBase = {-1, 0, 0};
    const Pairs blocks =
        Block("Inner", Polyface("0", triangle, {{1, 2, 3}}), innerBase) +
        Block("Outer", Polyface("0", triangle, {{1, 2, 3}}) + Insert("Inner", {3, 0, 0}, {1, 1, 1}, 90),
              outerBase);
    const Point at = {10, 20, 30};
    const Point scale = {2, 1.5, 4};
    KVizScene* scene = ReadText(Drawing(Insert("Outer", at, scale, 30), {}, blocks));
    KVizNode* outer = scene->GetRootNode()->GetChild(0);
    ASSERT_NE(MeshOf(outer), nullptr);
    KVizNode* inner = outer->GetChild(0);
    ASSERT_NE(MeshOf(inner), nullptr);
    for (int i = 0; i < 3; ++i) {
        const Point inOuter = Inserted(triangle[i], innerBase, {3, 0, 0}, {1, 1, 1}, 90);
        const Point expected[2] = {Inserted(triangle[i], outerBase, at, scale, 30),
                                   Inserted(inOuter, outerBase, at, scale, 30)};
        KVizNode* nodes[2] = {outer, inner};
        for (int n = 0; n < 2; ++n) {
            const KVizVec4 world =
                nodes[n]->EvaluateGlobalTransform().MultT(MeshOf(nodes[n])->GetControlPoints()[i]);
            // The evaluation reads the transform from animation curves, which hold floats.
            EXPECT_NEAR(world[0], expected[n].x, 1e-5) << n << " " << i;
            EXPECT_NEAR(world[1], expected[n].z, 1e-5) << n << " " << i;
            EXPECT_NEAR(world[2], -expected[n].y, 1e-5) << n << " " << i;
        }
    }
}

TEST_F(KVizReaderDxfTest, OneNodeForAllEntitiesAndTheReferenceNode) {
    const Pairs blocks = Block("B", TwoTriangles("0"));
    bool read = false;
    KVizScene* scene =
        ReadText(Drawing(TwoTriangles("A") + TwoTriangles("C"), {}, blocks), {2, true, true}, &read);
    ASSERT_TRUE(read);
    ASSERT_EQ(ChildNames(scene->GetRootNode()), std::vector<std::string>{"Viz_Root"});
    KVizNode* reference = scene->GetRootNode()->GetChild(0);
    KVizVec4 rotation;
    reference->GetLclRotation(rotation);
    EXPECT_TRUE(Near(rotation, 90, 0, 0));
    ASSERT_EQ(ChildNames(reference), std::vector<std::string>{"ENTITIES"});
    KVizMesh* mesh = MeshOf(reference->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetPolygonCount(), 4);
    // Under "Viz_Root" the drawing keeps its own axes in world space.
    const KVizAffineMatrix& global = reference->GetChild(0)->EvaluateGlobalTransform();
    const KVizVec4 corner = global.MultT(mesh->GetControlPoints()[2]);
    EXPECT_NEAR(corner[0], 1, 1e-9);
    EXPECT_NEAR(corner[1], 1, 1e-9);
    EXPECT_NEAR(corner[2], 0, 1e-9);

    // Only insertions: no "ENTITIES" node, the block nodes are children of the parent.
    scene = ReadText(Drawing(Insert("B") + Insert("B"), {}, blocks), {2, true, false}, &read);
    ASSERT_TRUE(read);
    EXPECT_EQ(ChildNames(scene->GetRootNode()), (std::vector<std::string>{"B", "B1"}));
}

TEST_F(KVizReaderDxfTest, EndsAndFailures) {
    bool read = false;
    // "EOF" before the entities: true, no geometry.
    KVizScene* scene = ReadText(Text({{999, "x"}, {0, "EOF"}}) + Drawing(TwoTriangles("A")), {},
                                &read);
    EXPECT_TRUE(read);
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    // A file cut inside the entities fails, and by layer gives no node.
    std::string text = Drawing(TwoTriangles("A"));
    scene = ReadText(text.substr(0, text.size() / 2), {}, &read);
    EXPECT_FALSE(read);
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    // A derivation mode out of range reads nothing.
    scene = ReadText(text, {3, true, true}, &read);
    EXPECT_FALSE(read);
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);

    KVizReaderDxf reader(mManager.get());
    EXPECT_FALSE(reader.Read(scene, nullptr));
    EXPECT_STREQ(reader.GetLastErrorString(), "File not opened");
    EXPECT_FALSE(reader.FileOpen(Path("missing.dxf").c_str()));
    EXPECT_STREQ(reader.GetLastErrorString(), "File not opened");
    EXPECT_FALSE(reader.FileOpen(mFolder.string().c_str()));
    EXPECT_FALSE(reader.IsFileOpen());
    ASSERT_TRUE(reader.FileOpen(WriteFile("a.dxf", text).c_str()));
    EXPECT_TRUE(reader.IsFileOpen());
    EXPECT_FALSE(reader.Read(scene, nullptr));
    EXPECT_STREQ(reader.GetLastErrorString(), "Stream options not set");
    KVizStreamOptions* options = reader.GetReadOptions(false);
    ASSERT_NE(dynamic_cast<KVizStreamOptionsDxfReader*>(options), nullptr);
    // A drawing cut anywhere says why it failed, and a later good read clears the error.
    for (const std::size_t size : {std::size_t{3}, text.size() / 3, text.size() / 2, text.size() - 8}) {
        ASSERT_TRUE(reader.FileOpen(WriteFile("cut.dxf", text.substr(0, size)).c_str()));
        EXPECT_FALSE(reader.Read(scene, options)) << size;
        EXPECT_STREQ(reader.GetLastErrorString(), "File is corrupted") << size;
    }
    ASSERT_TRUE(reader.FileOpen(WriteFile("whole.dxf", text).c_str()));
    EXPECT_TRUE(reader.Read(scene, options));
    EXPECT_STREQ(reader.GetLastErrorString(), "");
    options->Destroy();
    EXPECT_TRUE(reader.FileClose());
    EXPECT_FALSE(reader.IsFileOpen());
}

// Node creation answers null, as a plug-in's node allocator does when memory runs out, for as
// long as it lives; the allocator it replaced is put back afterwards.
class RefusedNodes {
public:
    RefusedNodes() : mPrevious(KVizNode::ClassId.GetAllocator()) {
        KVizNode::ClassId.SetAllocator([](KVizSdkManagerBase*, const char*) -> KVizPlug* {
            return nullptr;
        });
    }
    ~RefusedNodes() { KVizNode::ClassId.SetAllocator(mPrevious); }
    RefusedNodes(const RefusedNodes&) = delete;
    RefusedNodes& operator=(const RefusedNodes&) = delete;

private:
    KVizClassAllocator mPrevious;
};

TEST_F(KVizReaderDxfTest, ANodeThatCannotBeMadeFailsTheRead) {
    // By layer, by entity and as one node: a mesh read is never left out without a word.
    const std::string text = Drawing(TwoTriangles("A"));
    for (int derivation = 0; derivation < 3; ++derivation) {
        SCOPED_TRACE(derivation);
        KVizScene* scene = mManager->CreateKVizScene();
        const std::string path = WriteFile("in.dxf", text);
        KVizReaderDxf reader(mManager.get());
        bool read = true;
        {
            const RefusedNodes refused;
            read = ReadWith(reader, path, scene, {derivation, true, false});
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
        // Once nodes can be made again, the same drawing reads.
        EXPECT_TRUE(ReadWith(reader, path, scene, {derivation, true, false}));
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    }
}

TEST_F(KVizReaderDxfTest, ASecondReadKeepsNumberingNamesAndReusingMaterials) {
    const std::string path = WriteFile("a.dxf", Drawing(TwoTriangles("A", 1) + TwoTriangles("B", 2)));
    KVizScene* scene = mManager->CreateKVizScene();
    KVizReaderDxf reader(mManager.get());
    ASSERT_TRUE(ReadWith(reader, path, scene));
    ASSERT_TRUE(ReadWith(reader, path, scene));
    EXPECT_EQ(ChildNames(scene->GetRootNode()),
              (std::vector<std::string>{"A", "B", "A1", "B1"}));
    EXPECT_EQ(MeshOf(scene->GetRootNode()->GetChild(0))->GetMaterial(0),
              MeshOf(scene->GetRootNode()->GetChild(2))->GetMaterial(0));
    // A material destroyed meanwhile is made anew under the next number.
    MeshOf(scene->GetRootNode()->GetChild(1))->GetMaterial(0)->Destroy(false, false);
    ASSERT_TRUE(ReadWith(reader, path, scene));
    EXPECT_STREQ(MeshOf(scene->GetRootNode()->GetChild(5))->GetMaterial(0)->GetName(), "Material2");
}
