// Drawings written by ezdxf, an independent DXF library (testdata/dxf, made by
// make_ezdxf_drawings.py): 3DFACEs, polyface meshes, lines and other entities beside them, and
// blocks inserted turned, scaled and nested. Read in every grouping, they give the faces that
// ezdxf finds in them, in world space and with their colours.
#include <fstream>
#include <sstream>

#include "formats/dxf/kviz_dxf_colors.h"
#include "formats/dxf/tests/kviz_dxf_test_support.h"

using namespace dxf_test;

namespace {

struct Face {
    int mColor = 0;
    std::vector<KVizVec4> mCorners;
};

std::string DrawingPath(const std::string& name) {
    return std::string(TREVANE_TESTDATA_DIR) + "/dxf/" + name;
}

std::vector<Face> ExpectedFaces(const std::string& name) {
    std::vector<Face> faces;
    std::ifstream file(DrawingPath(name + ".expected"));
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string word;
        int count = 0;
        Face face;
        fields >> word >> face.mColor >> count;
        for (int k = 0; k < count; ++k) {
            double x = 0;
            double y = 0;
            double z = 0;
            fields >> x >> y >> z;
            face.mCorners.emplace_back(x, y, z);
        }
        faces.push_back(face);
    }
    return faces;
}

// The faces of every mesh under the node in world space, corners in the order the file gives
// them (so each face turns the way it does in the drawing), colours as palette numbers of their
// material.
void CollectFaces(KVizNode* node, std::vector<std::pair<Face, std::string>>& faces) {
    if (KVizMesh* mesh = MeshOf(node)) {
        const KVizAffineMatrix& global = node->EvaluateGlobalTransform();
        const auto polygons = Polygons(mesh);
        for (std::size_t p = 0; p < polygons.size(); ++p) {
            Face face;
            for (const KVizVec4& corner : polygons[p]) face.mCorners.push_back(global.MultT(corner));
            faces.emplace_back(face, PolygonColor(mesh, static_cast<int>(p)));
        }
    }
    for (KVizNode* child : Children(node)) CollectFaces(child, faces);
}

std::string PaletteColor(int number) {
    double r = 0;
    double g = 0;
    double b = 0;
    if (!KVizDxfColorIndexToRgb(number, r, g, b)) return "none";
    return ColorText(r, g, b);
}

bool SameCorners(const Face& a, const Face& b) {
    if (a.mCorners.size() != b.mCorners.size()) return false;
    for (std::size_t k = 0; k < a.mCorners.size(); ++k) {
        for (int axis = 0; axis < 3; ++axis) {
            // Node transforms are evaluated from single-precision curves.
            if (std::abs(a.mCorners[k][axis] - b.mCorners[k][axis]) > 1e-4) return false;
        }
    }
    return true;
}

}  // namespace

class KVizDxfEzdxfDrawingsTest : public DxfTest {
protected:
    void ExpectFacesOf(const std::string& name) {
        const std::vector<Face> expected = ExpectedFaces(name);
        ASSERT_FALSE(expected.empty()) << name;
        const ReadSettings settings[] = {{0, false, true}, {1, false, true}, {2, true, true}};
        for (const ReadSettings& setting : settings) {
            SCOPED_TRACE(name + " grouping " + std::to_string(setting.mDerivation));
            KVizScene* scene = mManager->CreateKVizScene();
            ASSERT_TRUE(ReadPath(DrawingPath(name + ".dxf"), scene, setting));
            std::vector<std::pair<Face, std::string>> actual;
            CollectFaces(scene->GetRootNode(), actual);
            EXPECT_EQ(actual.size(), expected.size());
            std::vector<bool> used(actual.size());
            for (std::size_t e = 0; e < expected.size(); ++e) {
                bool found = false;
                for (std::size_t a = 0; a < actual.size() && !found; ++a) {
                    if (used[a] || !SameCorners(expected[e], actual[a].first)) continue;
                    EXPECT_EQ(actual[a].second, PaletteColor(expected[e].mColor)) << "face " << e;
                    used[a] = found = true;
                }
                EXPECT_TRUE(found) << "face " << e << " of " << name << ".expected";
            }
        }
    }
};

TEST_F(KVizDxfEzdxfDrawingsTest, ThreeDFacesOfAnR12Drawing) {
    ExpectFacesOf("faces_r12");
    KVizScene* scene = mManager->CreateKVizScene();
    ASSERT_TRUE(ReadPath(DrawingPath("faces_r12.dxf"), scene));
    const std::vector<KVizNode*> layers = Children(scene->GetRootNode());
    ASSERT_EQ(ChildNames(scene->GetRootNode()), (std::vector<std::string>{"Roof", "Walls"}));
    EXPECT_FALSE(layers[0]->GetVisibility());
    EXPECT_TRUE(layers[1]->GetVisibility());
}

TEST_F(KVizDxfEzdxfDrawingsTest, PolyfaceMeshesOfAnR2000Drawing) {
    ExpectFacesOf("polyface_r2000");
    KVizScene* scene = mManager->CreateKVizScene();
    ASSERT_TRUE(ReadPath(DrawingPath("polyface_r2000.dxf"), scene));
    ASSERT_EQ(ChildNames(scene->GetRootNode()), (std::vector<std::string>{"Mesh", "Other"}));
    // The box shares its eight corners among its faces.
    EXPECT_EQ(MeshOf(scene->GetRootNode()->GetChild(0))->GetControlPointsCount(), 8);
}

TEST_F(KVizDxfEzdxfDrawingsTest, BlocksOfAnR2010Drawing) {
    ExpectFacesOf("blocks_r2010");
    KVizScene* scene = mManager->CreateKVizScene();
    ASSERT_TRUE(ReadPath(DrawingPath("blocks_r2010.dxf"), scene));
    KVizNode* root = scene->GetRootNode();
    ASSERT_EQ(ChildNames(root), (std::vector<std::string>{"Car", "Car1", "Wheel4", "Site"}));
    EXPECT_EQ(ChildNames(root->GetChild(0)), (std::vector<std::string>{"Wheel", "Wheel1"}));
    EXPECT_EQ(ChildNames(root->GetChild(1)), (std::vector<std::string>{"Wheel2", "Wheel3"}));
}

TEST_F(KVizDxfEzdxfDrawingsTest, ShearedAndExtrudedInsertionsOfAnR2010Drawing) {
    ExpectFacesOf("inserts_r2010");
    std::string info;
    KVizScene* scene = mManager->CreateKVizScene();
    ASSERT_TRUE(ReadPath(DrawingPath("inserts_r2010.dxf"), scene, {}, &info));
    EXPECT_NE(info.find("were not read"), std::string::npos) << "its polylines draw lines only";
}

TEST_F(KVizDxfEzdxfDrawingsTest, NestedShearedInsertionsOfEveryVersion) {
    for (const char* name : {"nest_r12", "nest_r2000", "nest_r2018"}) ExpectFacesOf(name);
}

// A grid of insertions (MINSERT) gives every insertion of its rows and columns, as ezdxf resolves
// them; an insertion finds its block whatever the letter case of the name.
TEST_F(KVizDxfEzdxfDrawingsTest, GridsOfInsertionsAndBlockNamesInAnyCase) {
    ExpectFacesOf("grid_r2000");
}

// A chain of 300 blocks, each inserting the next: ezdxf reads it and resolves every level, and so
// does the reader, each level's face where ezdxf puts it.
TEST_F(KVizDxfEzdxfDrawingsTest, BlocksNestedThreeHundredLevelsDeep) {
    ExpectFacesOf("deep_r12");
}

// The ezdxf drawing of two polyface meshes, damaged as a file is damaged in transit or by a
// program that stopped writing. What ezdxf refuses is damage, and the read fails rather than
// give a part of the drawing as if it were all; what ezdxf reads, the reader reads.
TEST_F(KVizDxfEzdxfDrawingsTest, DamagedDrawingsFailLikeEzdxf) {
    std::ifstream file(DrawingPath("polyface_r2000.dxf"), std::ios::binary);
    const std::string sound((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // The text with the n-th (from 1) occurrence of a part replaced.
    const auto damaged = [&](const std::string& part, const std::string& by, int n) {
        std::size_t at = std::string::npos;
        for (int k = 0; k < n; ++k) at = sound.find(part, at + 1);
        EXPECT_NE(at, std::string::npos) << part;
        if (at == std::string::npos) return sound;
        return sound.substr(0, at) + by + sound.substr(at + part.size());
    };
    struct Case {
        std::string mWhat;
        std::string mText;
        std::vector<std::string> mNodes;  // empty: the read fails, as ezdxf refuses the file
        std::string mLine;                // the start of the info text of a failed read
    };
    std::vector<Case> cases = {
        {"as written", sound, {"Mesh", "Other"}, ""},
        {"a code line that is not a number", damaged("  0\nPOLYLINE\n", "x0\nPOLYLINE\n", 2), {},
         "Line 2223 is not a group code"},
        {"a POLYLINE whose first VERTEX is broken", damaged("\nVERTEX\n", "\nxVERTEX\n", 16), {},
         ""},
        {"no EOF", damaged("  0\nEOF\n", "", 1), {}, ""},
        {"a section never ended", damaged("  0\nENDSEC\n", "", 1), {}, ""},
        {"cut inside the entities", sound.substr(0, sound.find("\nSEQEND\n")), {}, ""},
        // An entity of a kind unknown to both is passed over, its VERTEX records with it.
        {"an entity of no known kind", damaged("\nPOLYLINE\n", "\nPOLYLINX\n", 2), {"Mesh"}, ""},
    };
    // Numbers that are none, in the reals and integers the reader uses and in one it passes
    // over (the header's $LTSCALE): ezdxf refuses each, where a 0 in their place would move a
    // corner or lose a colour unseen. The line named is that of the value.
    const std::string vertex = "AcDbPolyFaceMeshVertex\n 10\n0.0\n 20\n";
    const std::string color = "  8\nOther\n 62\n";
    const std::string index = " 70\n128\n 71\n";
    const std::string scale = "$LTSCALE\n 40\n";
    const struct NotANumber {
        const std::string& mBefore;
        const char* mValue;
        const char* mBy;
        const char* mLine;
    } notNumbers[] = {
        {vertex, "3.0", "x", "Line 1880 "},     {vertex, "3.0", "3.0 1.0", "Line 1880 "},
        {vertex, "3.0", "3e", "Line 1880 "},    {vertex, "3.0", "", "Line 1880 "},
        {vertex, "3.0", "3,0", "Line 1880 "},   {vertex, "3.0", "0x3", "Line 1880 "},
        {vertex, "3.0", "3.0.0", "Line 1880 "}, {vertex, "3.0", "nan(1)", "Line 1880 "},
        {vertex, "3.0", "3__0", "Line 1880 "},  {vertex, "3.0", "_3", "Line 1880 "},
        {color, "1", "red", "Line 2234 "},      {color, "1", "1 2", "Line 2234 "},
        {color, "1", "nan", "Line 2234 "},      {color, "1", "inf", "Line 2234 "},
        {color, "1", "1e999", "Line 2234 "},    {index, "1", "x", "Line 2038 "},
        {scale, "1.0", "x", "Line 76 "},        {scale, "1.0", "1 2", "Line 76 "},
    };
    for (const NotANumber& n : notNumbers) {
        cases.push_back({"\"" + std::string(n.mBy) + "\" after " + n.mBefore,
                         damaged(n.mBefore + n.mValue + "\n", n.mBefore + n.mBy + "\n", 1),
                         {},
                         n.mLine});
    }
    for (const Case& c : cases) {
        const std::string path = WriteFile("damaged.dxf", c.mText);
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(c.mWhat + ", grouping " + std::to_string(mode));
            KVizReaderDxf reader(mManager.get());
            KVizScene* scene = mManager->CreateKVizScene();
            std::string info;
            const bool read = ReadWith(reader, path, scene, {mode, true, false}, &info);
            EXPECT_EQ(read, !c.mNodes.empty());
            if (!read) {
                EXPECT_STREQ(reader.GetLastErrorString(), "File is corrupted");
                if (!c.mLine.empty()) {
                    EXPECT_EQ(info.find(c.mLine), 0u) << info;
                }
            } else if (mode == 0) {
                EXPECT_EQ(ChildNames(scene->GetRootNode()), c.mNodes);
            }
            scene->Destroy(true, false);
        }
    }
}

// The ways ezdxf takes of writing a number (blanks around, a sign, an exponent, no digit before
// or after the point, digits grouped by '_', an integer written as a real) read as it reads them.
TEST_F(KVizDxfEzdxfDrawingsTest, NumbersWrittenAnyWayEzdxfReads) {
    std::ifstream file(DrawingPath("polyface_r2000.dxf"), std::ios::binary);
    const std::string sound((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const auto replaced = [&](const std::string& before, const std::string& value,
                              const char* by) {
        const std::size_t at = sound.find(before + value + "\n");
        EXPECT_NE(at, std::string::npos) << before;
        if (at == std::string::npos) return sound;
        return sound.substr(0, at) + before + by + "\n" +
               sound.substr(at + before.size() + value.size() + 1);
    };
    const std::string vertex = "AcDbPolyFaceMeshVertex\n 10\n0.0\n 20\n";
    const std::string color = "  8\nOther\n 62\n";
    std::vector<std::string> texts;
    for (const char* y :
         {" 3.0 ", "\t3.0", "3.0\r", "3e0", "+3", "3.", "30e-1", ".3e1", "3_0e-1"}) {
        texts.push_back(replaced(vertex, "3.0", y));
    }
    for (const char* c : {" 1 ", "1.0", "1e0", "+1", "1.9", "0_1"}) {
        texts.push_back(replaced(color, "1", c));
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(text.find(vertex) + vertex.size(), 8));
        KVizScene* scene = mManager->CreateKVizScene();
        ASSERT_TRUE(ReadPath(WriteFile("numbers.dxf", text), scene));
        KVizNode* root = scene->GetRootNode();
        ASSERT_EQ(ChildNames(root), (std::vector<std::string>{"Mesh", "Other"}));
        // The drawing's (0, 3, 0) in the scene's axes.
        EXPECT_TRUE(Near(MeshOf(root->GetChild(0))->GetControlPoints()[1], 0, 0, -3));
        EXPECT_EQ(PolygonColor(MeshOf(root->GetChild(1)), 0), PaletteColor(1));
    }
}
