// Hostile drawings: every prefix of a file, face indexes far outside their POLYLINE, colour
// numbers outside the palette, blocks that insert themselves, counts the file does not hold,
// lines of a megabyte, numbers that are not numbers. The reader answers with a result and
// warnings, never by reading or writing outside its data.
#include <pthread.h>

#include <chrono>
#include <functional>

#include "formats/dxf/tests/kviz_dxf_test_support.h"

using namespace dxf_test;

namespace {

const std::vector<Point> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

class KVizReaderDxfHostileTest : public DxfTest {};

TEST_F(KVizReaderDxfHostileTest, EveryPrefixOfAFileReadsOrFails) {
    const Pairs blocks = Block("B", Polyface("0", kTriangle, {{1, 2, 3}}) + Insert("C")) +
                         Block("C", Face3D("0", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}, 3));
    const Pairs entities = Polyface("A", kTriangle, {{1, 2, 3}}, 2, {4}) + Insert("B", {1, 2, 3}) +
                           Face3D("F", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    const std::string text = Drawing(entities, LayerTable({{"A", -1}, {"F", 5}}), blocks);
    // Each prefix in one of the three groupings, each grouping reading into a scene of its own.
    KVizScene* scenes[3] = {mManager->CreateKVizScene(), mManager->CreateKVizScene(),
                            mManager->CreateKVizScene()};
    int completed = 0;
    for (std::size_t length = 0; length <= text.size(); ++length) {
        const int mode = static_cast<int>(length % 3);
        const std::string path = WriteFile("prefix.dxf", text.substr(0, length));
        if (ReadPath(path, scenes[mode], {mode, true, length % 2 == 0})) ++completed;
    }
    // Only the whole drawing, up to its final EOF and the line end after it, reads: a prefix is a
    // drawing cut short, whatever part of it was read.
    EXPECT_EQ(completed, 1);
}

TEST_F(KVizReaderDxfHostileTest, FaceIndexesOutsideTheirPolylineAreDropped) {
    const Pairs entities =
        Polyface("A", kTriangle, {{1, 2, 2147483647}, {-2147483647 - 1, 1, 2}, {1, 2, 3, 4}}) +
        Pairs{{0, "POLYLINE"}, {8, "A"}, {66, "1"}, {70, "64"}, {0, "VERTEX"}, {70, "128"},
              {71, "99999999999999"}, {72, "-99999999999999"}, {73, "1"}, {0, "SEQEND"}} +
        // Indexes of the vertices of an earlier POLYLINE of the same layer are not this one's.
        Polyface("A", {{5, 5, 5}}, {{1, 2, 3}, {1, 1, 1}});
    std::string info;
    bool read = false;
    KVizScene* scene = ReadText(Drawing(entities), {}, &read, &info);
    ASSERT_TRUE(read);
    KVizMesh* mesh = MeshOf(scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
    EXPECT_EQ(mesh->GetPolygonCount(), 0);
    EXPECT_EQ(info, "Face records whose vertex indexes lie outside their POLYLINE were dropped\n");
}

TEST_F(KVizReaderDxfHostileTest, ColourNumbersOutsideThePaletteAreIgnored) {
    const Pairs entities = Polyface("Red", kTriangle, {{1, 2, 3}}, 300) +
                           Polyface("Red", kTriangle, {{1, 2, 3}}, 0, {-7}) +
                           Polyface("Off", kTriangle, {{1, 2, 3}}, 256) +
                           Face3D("Off", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}, -2147483647 - 1);
    std::string info;
    KVizScene* scene =
        ReadText(Drawing(entities, LayerTable({{"Red", 1}, {"Off", -1000}})), {}, nullptr, &info);
    const std::vector<KVizNode*> nodes = Children(scene->GetRootNode());
    ASSERT_EQ(ChildNames(scene->GetRootNode()), (std::vector<std::string>{"Off", "Red"}));
    // The layer's colour instead; a layer off with a colour outside the palette: hidden, none.
    EXPECT_FALSE(nodes[0]->GetVisibility());
    EXPECT_EQ(MeshOf(nodes[0])->GetMaterialCount(), 0);
    EXPECT_EQ(PolygonColor(MeshOf(nodes[1]), 0), "1 0 0");
    EXPECT_EQ(PolygonColor(MeshOf(nodes[1]), 1), "1 0 0");
    EXPECT_EQ(info, "Colour numbers outside 1 to 255 were ignored\n");
}

TEST_F(KVizReaderDxfHostileTest, BlocksThatInsertThemselvesFailTheRead) {
    const Pairs triangle = Polyface("0", kTriangle, {{1, 2, 3}});
    const struct Case {
        const char* mWhat;
        Pairs mBlocks;
    } cases[] = {
        {"itself", Block("A", triangle + Insert("A"))},
        {"through another", Block("A", triangle + Insert("B")) + Block("B", Insert("A"))},
        {"twice at every level", Block("A", Insert("A") + Insert("A"))},
    };
    for (const Case& c : cases) {
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(std::string(c.mWhat) + ", mode " + std::to_string(mode));
            KVizReaderDxf reader(mManager.get());
            std::string info;
            KVizScene* scene = mManager->CreateKVizScene();
            const std::string path = WriteFile("self.dxf", Drawing(Insert("A"), {}, c.mBlocks));
            EXPECT_FALSE(ReadWith(reader, path, scene, {mode, true, false}, &info));
            EXPECT_STREQ(reader.GetLastErrorString(), "File is corrupted");
            EXPECT_EQ(info, "A block inserts itself: the read stops\n");
            scene->Destroy(true, false);
        }
    }
}

// A reader whose bound on nested insertions is its own, so that the test need not make tens of
// thousands of nodes.
class NestingBoundDxfReader : public KVizReaderDxf {
public:
    NestingBoundDxfReader(KVizSdkManagerBase* manager, std::int64_t bound)
        : KVizReaderDxf(manager), mBound(bound) {}
    bool FileOpen(const char* fileName) override {
        const bool opened = KVizReaderDxf::FileOpen(fileName);
        SetNestedInsertionBound(mBound);
        return opened;
    }

private:
    std::int64_t mBound;
};

TEST_F(KVizReaderDxfHostileTest, DeepAndManyNestedInsertionsReadWholeOrFail) {
    const Pairs triangle = Polyface("0", kTriangle, {{1, 2, 3}});
    // A chain of blocks, each inserting the next; the last holds a triangle.
    const auto chain = [&](int levels) {
        Pairs blocks;
        for (int i = 0; i < levels; ++i) {
            const std::string next = "B" + std::to_string(i + 1);
            blocks = blocks + Block("B" + std::to_string(i), i + 1 < levels ? Insert(next) : triangle);
        }
        return blocks;
    };
    // A inserts B 60 times, B inserts C 30 times: 1,860 nested insertions in 10 kilobytes.
    Pairs sixtyB, thirtyC;
    for (int i = 0; i < 60; ++i) sixtyB = sixtyB + Insert("B", {double(i), 0, 0});
    for (int i = 0; i < 30; ++i) thirtyC = thirtyC + Insert("C", {0, double(i), 0});
    const Pairs fanOut = Block("A", sixtyB) + Block("B", thirtyC) + Block("C", triangle);
    // Grids of insertions (MINSERT): columns, rows and their spacings.
    const auto grid = [](const char* columns, const char* rows) {
        return Pairs{{70, columns}, {71, rows}, {44, "1.5"}, {45, "2"}};
    };
    const Pairs gridOfC = Block("A", Insert("C") + grid("40", "40")) + Block("C", triangle);
    const char* const gridsPastTheBound = "Grids of insertions make more insertions than a "
                                          "drawing of this size can hold: the read stops\n";
    const struct Case {
        const char* mWhat;
        Pairs mBlocks;
        const char* mFirst;
        std::int64_t mBound;  // 0: the reader's own
        const char* mInfo;    // null: the read succeeds
        int mNodes;
        Pairs mGrid;  // pairs the first insertion adds
    } cases[] = {
        {"40 levels", chain(40), "B0", 0, nullptr, 40, {}},
        {"fan-out", fanOut, "A", 0, nullptr, 1 + 60 + 60 * 30, {}},
        {"fan-out past the bound", fanOut, "A", 1000, "Blocks inserted inside blocks make more "
         "insertions than a drawing of this size can hold: the read stops\n", 0, {}},
        {"300 levels", chain(300), "B0", 0, nullptr, 300, {}},
        {"a grid of 3 by 2 chains", chain(2), "B0", 0, nullptr, 6 * 2, grid("3", "2")},
        {"a grid of 40 by 40 inside a block", gridOfC, "A", 0, nullptr, 1 + 1600, {}},
        {"that grid past the bound", gridOfC, "A", 1000, gridsPastTheBound, 0, {}},
        {"a grid of 100,000 by 100,000", chain(1), "B0", 0, gridsPastTheBound, 0,
         grid("100000", "100000")},
        // Rows or columns without spacing lie on each other: one copy of them.
        {"a grid of no spacing", chain(1), "B0", 0, nullptr, 1,
         {{70, "100000"}, {71, "100000"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        const std::string path =
            WriteFile("nested.dxf", Drawing(Insert(c.mFirst) + c.mGrid, {}, c.mBlocks));
        NestingBoundDxfReader bounded(mManager.get(), c.mBound);
        KVizReaderDxf own(mManager.get());
        KVizReaderDxf& reader = c.mBound > 0 ? bounded : own;
        std::string info;
        KVizScene* scene = mManager->CreateKVizScene();
        EXPECT_EQ(ReadWith(reader, path, scene, {2, true, false}, &info), c.mInfo == nullptr);
        if (c.mInfo) {
            EXPECT_STREQ(reader.GetLastErrorString(), "File is corrupted");
            EXPECT_EQ(info, c.mInfo);
        } else {
            EXPECT_EQ(info, "");
            EXPECT_EQ(scene->GetRootNode()->GetChildCount(true), c.mNodes);
        }
        scene->Destroy(true, false);
    }
}

// Runs the work on a thread whose stack a walk recursing once per level of nested blocks would
// overflow within a few hundred levels (the reader once took about a kilobyte a level).
void RunOnDxfTestStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Chains of blocks, each inserting the next, read on a small stack in every grouping: read whole
// however deep the file nests them, up to the insertions the file's size allows, and refused past
// that before any further level is made.
TEST_F(KVizReaderDxfHostileTest, DeepChainsOnASmallStackReadWholeOrAreRefused) {
    // Every level holds a face and inserts the next one a step along x (the text is made as it
    // is, pair by pair: ten thousand levels of pairs cost more than their read).
    const auto chain = [](int levels) {
        const std::string face = Text(Face3D("0", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
        std::string text = Text(Pairs{{0, "SECTION"}, {2, "BLOCKS"}});
        for (int i = 0; i < levels; ++i) {
            text += Text(Pairs{{0, "BLOCK"}, {2, "L" + std::to_string(i)}}) + face;
            if (i + 1 < levels) text += Text(Insert("L" + std::to_string(i + 1), {1, 0, 0}));
            text += Text(Pairs{{0, "ENDBLK"}});
        }
        return text + Text(Pairs{{0, "ENDSEC"}} + Section("ENTITIES", Insert("L0")) + Pairs{{0, "EOF"}});
    };
    const char* const pastTheBound = "Blocks inserted inside blocks make more insertions than a "
                                     "drawing of this size can hold: the read stops\n";
    const struct Case {
        int mLevels;
        std::int64_t mBound;  // 0: the reader's own
        const char* mInfo;    // null: the read succeeds
        int mGroupings;       // the first of the three groupings it is read in
    } cases[] = {
        {255, 0, nullptr, 3},
        {256, 0, nullptr, 3},
        {300, 0, nullptr, 3},
        {10000, 0, nullptr, 1},
        // A chain of n levels makes n - 1 insertions inside blocks.
        {2001, 2000, nullptr, 1},
        {2002, 2000, pastTheBound, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mLevels) + " levels");
        const std::string path = WriteFile("chain.dxf", chain(c.mLevels));
        for (int mode = 0; mode < c.mGroupings; ++mode) {
            SCOPED_TRACE("grouping " + std::to_string(mode));
            bool read = false;
            std::string info;
            int depth = 0;
            int faces = 0;
            RunOnDxfTestStack([&] {
                NestingBoundDxfReader bounded(mManager.get(), c.mBound);
                KVizReaderDxf own(mManager.get());
                KVizReaderDxf& reader = c.mBound > 0 ? bounded : own;
                KVizScene* scene = mManager->CreateKVizScene();
                read = ReadWith(reader, path, scene, {mode, true, false}, &info);
                // Down the chain: one node a level, each holding its face, the last one a step
                // further along than the one before.
                for (KVizNode* node = scene->GetRootNode(); node->GetChildCount() > 0;) {
                    node = node->GetChild(0);
                    ++depth;
                    if (KVizMesh* mesh = MeshOf(node)) faces += mesh->GetPolygonCount();
                    KVizVec4 step;
                    node->GetLclTranslation(step);
                    if (depth > 1) {
                        EXPECT_EQ(step[0], 1.0) << depth;
                    }
                }
                scene->Destroy(true, false);
            });
            EXPECT_EQ(read, c.mInfo == nullptr);
            if (c.mInfo) {
                EXPECT_EQ(info, c.mInfo);
                EXPECT_EQ(depth, 0) << "a refused read leaves no level behind";
            } else {
                EXPECT_EQ(info, "");
                EXPECT_EQ(depth, c.mLevels);
                EXPECT_EQ(faces, c.mLevels);
            }
        }
    }
}

// A reader with a bound of its own, so that the test need not make a quarter of a million faces.
class BoundedDxfReader : public KVizReaderDxf {
public:
    BoundedDxfReader(KVizSdkManagerBase* manager, std::int64_t bound)
        : KVizReaderDxf(manager), mBound(bound) {}
    bool FileOpen(const char* fileName) override {
        const bool opened = KVizReaderDxf::FileOpen(fileName);
        SetBlockFaceBound(mBound);
        return opened;
    }

private:
    std::int64_t mBound;
};

TEST_F(KVizReaderDxfHostileTest, InsertionsOfABlockShareItsMeshAndItsFacesCountOnce) {
    // The bound grows with the file: a drawing of a few kilobytes may make a quarter of a million
    // faces from its blocks, and no more than one more per byte. A block's faces count once,
    // however often it is inserted: every insertion shares the block's one mesh.
    EXPECT_EQ(KVizReaderDxf::kBaseBlockFaces, 250000);
    EXPECT_EQ(KVizReaderDxf::kBlockFacesPerByte, 1);
    // A strip of 200 triangles inserted 30 times, against bounds of 1,000 and 100 faces.
    std::vector<Point> strip;
    std::vector<std::vector<int>> faces;
    for (int i = 0; i < 101; ++i) {
        strip.push_back({double(i), 0, 0});
        strip.push_back({double(i), 1, 0});
    }
    for (int i = 0; i < 100; ++i) {
        faces.push_back({2 * i + 1, 2 * i + 2, 2 * i + 3});
        faces.push_back({2 * i + 2, 2 * i + 4, 2 * i + 3});
    }
    const Pairs block = Block("BIG", Polyface("0", strip, faces));
    Pairs inserts;
    for (int i = 0; i < 30; ++i) inserts = inserts + Insert("BIG", {0, 0, double(i)});
    const std::string path = WriteFile("big.dxf", Drawing(inserts, {}, block));
    const struct {
        std::int64_t mBound;
        bool mReads;
    } cases[] = {{1000, true}, {100, false}};
    for (const auto& c : cases) {
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE("bound " + std::to_string(c.mBound) + ", mode " + std::to_string(mode));
            BoundedDxfReader reader(mManager.get(), c.mBound);
            std::string info;
            KVizScene* scene = mManager->CreateKVizScene();
            EXPECT_EQ(ReadWith(reader, path, scene, {mode, false, false}, &info), c.mReads);
            EXPECT_EQ(Contains(info, "Block insertions make more faces than a drawing of this "
                                     "size can hold: the read stops\n"),
                      !c.mReads)
                << info;
            if (!c.mReads) {
                EXPECT_STREQ(reader.GetLastErrorString(), "File is corrupted");
                scene->Destroy(true, false);
                continue;
            }
            std::vector<KVizMesh*> meshes;
            std::vector<KVizNode*> pending{scene->GetRootNode()};
            while (!pending.empty()) {
                KVizNode* node = pending.back();
                pending.pop_back();
                if (KVizMesh* mesh = MeshOf(node)) meshes.push_back(mesh);
                for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
            }
            ASSERT_EQ(meshes.size(), 30u);
            for (KVizMesh* mesh : meshes) {
                EXPECT_EQ(mesh, meshes[0]);
                EXPECT_EQ(mesh->GetPolygonCount(), 200);
            }
            scene->Destroy(true, false);
        }
    }
}

TEST_F(KVizReaderDxfHostileTest, CountsTheFileDoesNotHoldAndLongLines) {
    Pairs polyline = {{0, "POLYLINE"}, {8, "A"}, {66, "1"}, {70, "64"}, {71, "2000000000"},
                      {72, "2000000000"}};
    for (const Point& p : kTriangle) {
        polyline = polyline + Pairs{{0, "VERTEX"}, {10, Number(p.x)}, {20, Number(p.y)},
                                    {30, Number(p.z)}, {70, "192"}};
    }
    polyline = polyline + Pairs{{0, "VERTEX"}, {70, "128"}, {71, "1"}, {72, "2"}, {73, "3"},
                                {0, "SEQEND"}};
    const std::string megabyte(1 << 20, 'x');
    const Pairs longLines = {{999, megabyte}, {8, megabyte}};
    for (int mode = 0; mode < 3; ++mode) {
        bool read = false;
        KVizScene* scene = ReadText(Drawing(longLines + polyline + longLines), {mode, true, false},
                                    &read);
        EXPECT_TRUE(read) << mode;
        KVizNode* node = scene->GetRootNode()->GetChild(0);
        ASSERT_NE(MeshOf(node), nullptr) << mode;
        EXPECT_EQ(MeshOf(node)->GetControlPointsCount(), 3) << mode;
        EXPECT_EQ(MeshOf(node)->GetPolygonCount(), 1) << mode;
    }
    // A megabyte line inside an entity shifts the pairing, but never past the data.
    bool read = true;
    ReadText(Text(Pairs{{0, "SECTION"}, {2, "ENTITIES"}, {0, "3DFACE"}, {10, megabyte + "\n7"}}),
             {}, &read);
    EXPECT_FALSE(read);
}

TEST_F(KVizReaderDxfHostileTest, NumbersThatAreNotNumbers) {
    // Numbers beyond a double, not a number and infinite are numbers still, and other readers
    // read them; a word that is no number at all is damage (ezdxf refuses the drawing), not 0.
    const auto faces = [](const char* x3) {
        return Pairs{{0, "3DFACE"}, {8, "F"}, {10, "nan"}, {20, "inf"}, {30, "-inf"},
                     {11, "1e999"}, {21, "1e308"}, {12, x3}, {13, "-1e308"},
                     {62, "9999999999999999999999"}} +
               Face3D("F", {{1e300, 0, 0}, {1e300, 1, 0}, {0, 1e-300, 0}, {0, 1e-300, 0}}) +
               Face3D("F", {{1e300, 0, 0}, {1e300, 1, 0}, {0, 1e-300, 0}, {0, 1e-300, 0}});
    };
    for (const bool weld : {true, false}) {
        bool read = false;
        KVizScene* scene = ReadText(Drawing(faces("0")), {0, weld, false}, &read);
        EXPECT_TRUE(read);
        KVizMesh* mesh = MeshOf(scene->GetRootNode()->GetChild(0));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetPolygonCount(), 3);
        // The corner (0, 1e-300, 0) welds to the one read as (0, 0, 0).
        EXPECT_EQ(mesh->GetControlPointsCount(), weld ? 6 : 10);
        std::string info;
        read = true;
        ReadText(Drawing(faces("x")), {0, weld, false}, &read, &info);
        EXPECT_FALSE(read);
        EXPECT_NE(info.find(" is not a number, which group code 12 needs"), std::string::npos)
            << info;
    }
}
