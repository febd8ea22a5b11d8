// assimp as an independent reader and writer of COLLADA: the directions cameras look and lights
// shine in, polygon lists and instanced geometries are the same in the SDK's reading and in
// assimp's, for documents written by hand and by the SDK's writer (both transform forms); and the
// documents assimp itself writes read back in the SDK with the same directions and polygons.
// assimp_check.py prints what assimp found. Without assimp the tests are skipped.
//
// Morph weights are not compared: assimp's command-line outputs carry no morph targets, and
// assimp 5.2 crashes on a morph weight animated through "<source id>(<index>)".
#include <cstdio>
#include <map>
#include <sstream>
#include <tuple>

#include "formats/collada/tests/collada_writer_scene_support.h"

namespace collada_assimp_test {
namespace {

#if defined(TREVANE_ASSIMP) && defined(TREVANE_ASSIMP_PYTHON)
const char kAssimp[] = TREVANE_ASSIMP;
const char kPython[] = TREVANE_ASSIMP_PYTHON;
const char kScript[] = TREVANE_ASSIMP_CHECK;
#else
const char kAssimp[] = "";
const char kPython[] = "";
const char kScript[] = "";
#endif

using Words = std::vector<std::string>;

Words SplitWords(const std::string& line) {
    std::istringstream in(line);
    Words words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Where a node of the scene looks: a camera down its X axis, a light down its -Y axis.
KVizVec4 SceneDirection(KVizNode* node) {
    const KVizAffineMatrix& m = node->EvaluateGlobalTransform();
    KVizVec4 d;
    for (int c = 0; c < 3; ++c) d[c] = node->GetCamera() ? m[0][c] : -m[1][c];
    return d;
}

class ColladaAssimp : public ColladaSceneWriterTest {
protected:
    void SetUp() override {
        ColladaSceneWriterTest::SetUp();
        if (!*kAssimp) GTEST_SKIP() << "assimp (Debian package assimp-utils) is not installed";
    }

    // Runs the check script; its output, and whether it succeeded.
    bool RunScript(const std::string& arguments, std::string& output) {
        const std::string command = "'" + std::string(kPython) + "' '" + kScript + "' '" +
                                    kAssimp + "' " + arguments + " 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return false;
        for (int c; (c = std::fgetc(pipe)) != EOF;) output += static_cast<char>(c);
        return ::pclose(pipe) == 0;
    }
    // What assimp read of the document, by keyword and name.
    void Load(const std::string& path) {
        mFacts.clear();
        std::string output;
        ASSERT_TRUE(RunScript("'" + path + "' '" + mFolder.string() + "'", output)) << output;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            const Words words = SplitWords(line);
            if (words.size() > 1) mFacts[words[0] + " " + words[1]] = words;
        }
    }
    // assimp's own COLLADA document of what it read.
    std::string Rewrite(const std::string& path) {
        const std::string rewritten = path + ".assimp.dae";
        std::string output;
        EXPECT_TRUE(RunScript("--collada '" + path + "' '" + rewritten + "'", output)) << output;
        return rewritten;
    }
    Words Fact(const std::string& keyword, const std::string& name) const {
        const auto found = mFacts.find(keyword + " " + name);
        if (found != mFacts.end()) return found->second;
        ADD_FAILURE() << "assimp saw no " << keyword << " " << name;
        return Words(20, "0");
    }
    // assimp's direction of a camera or light (its last three words) against the scene's.
    void ExpectDirection(const std::string& keyword, KVizNode* node, const KVizVec4& expected) {
        SCOPED_TRACE(keyword + " " + node->GetName());
        const Words fact = Fact(keyword, node->GetName());
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(std::stod(fact.at(fact.size() - 3 + static_cast<std::size_t>(c))),
                        expected[c], 1e-4)
                << c;
        }
    }
    // The mesh index and polygon sizes of an instance, as "index count sizes".
    std::string Instance(const std::string& node) const {
        const Words fact = Fact("instance", node);
        return fact.size() > 4 ? fact[2] + " " + fact[3] + " " + fact[4] : "";
    }
    static std::string Sizes(KVizMesh* mesh) {
        std::string sizes;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            sizes += (p ? "," : "") + std::to_string(mesh->GetPolygonSize(p));
        }
        return std::to_string(mesh->GetPolygonCount()) + " " + (sizes.empty() ? "-" : sizes);
    }

    std::map<std::string, Words> mFacts;
};

// A hand-written document of a polygon list and a triangle list instanced by three nodes, and
// cameras and lights with rotated nodes: assimp and the SDK read the same.
TEST_F(ColladaAssimp, HandWrittenDocumentsReadAlike) {
    const std::string cameras =
        "<library_cameras><camera id=\"c\"><optics><technique_common><perspective><yfov>40"
        "</yfov><aspect_ratio>1.5</aspect_ratio><znear>1</znear><zfar>100</zfar></perspective>"
        "</technique_common></optics></camera></library_cameras><library_lights><light id=\"s\">"
        "<technique_common><spot><color>1 1 1</color><falloff_angle>30</falloff_angle></spot>"
        "</technique_common></light><light id=\"d\"><technique_common><directional><color>1 1 1"
        "</color></directional></technique_common></light></library_lights>";
    const std::string polylist =
        "<polylist count=\"3\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><vcount>4 3 "
        "3</vcount><p>0 1 2 3 0 1 2 0 2 3</p></polylist>";
    const std::string geometries =
        "<library_geometries>" + QuadGeometry("g", polylist) +
        QuadGeometry("t", "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" "
                          "offset=\"0\"/><p>0 1 2 0 2 3</p></triangles>") +
        "</library_geometries>";
    const std::string nodes =
        "<node id=\"cam\" name=\"cam\"><rotate>0 1 0 90</rotate><rotate>1 0 0 20</rotate>"
        "<instance_camera url=\"#c\"/></node>"
        "<node id=\"spot\" name=\"spot\"><translate>0 5 0</translate><rotate>1 0 0 -45</rotate>"
        "<instance_light url=\"#s\"/></node>"
        "<node id=\"arm\" name=\"arm\"><rotate>0 0 1 30</rotate><node id=\"sun\" name=\"sun\">"
        "<matrix>0 0 1 0 0 1 0 0 -1 0 0 0 0 0 0 1</matrix><instance_light url=\"#d\"/></node>"
        "</node>"
        "<node id=\"a\" name=\"a\"><translate>1 0 0</translate><instance_geometry url=\"#g\"/>"
        "</node><node id=\"b\" name=\"b\"><scale>2 2 2</scale><instance_geometry url=\"#g\"/>"
        "</node><node id=\"c\" name=\"c\"><instance_geometry url=\"#t\"/></node>";
    const std::string path =
        WriteFile("hand.dae", Document(cameras + geometries + VisualScene(nodes)));
    KVizScene* scene = nullptr;
    ASSERT_TRUE(ReadFile(path, scene)) << Messages();
    Load(path);
    ExpectDirection("camera", Find(scene, "cam"), SceneDirection(Find(scene, "cam")));
    for (const char* name : {"spot", "sun"}) {
        ExpectDirection("light", Find(scene, name), SceneDirection(Find(scene, name)));
    }
    const struct {
        const char* mNode;
        const char* mSharesWith;  // the node whose mesh assimp and the SDK share, or null
    } instances[] = {{"a", nullptr}, {"b", "a"}, {"c", nullptr}};
    for (const auto& c : instances) {
        SCOPED_TRACE(c.mNode);
        KVizNode* node = Find(scene, c.mNode);
        ASSERT_NE(node->GetMesh(), nullptr);
        const std::string seen = Instance(c.mNode);
        EXPECT_EQ(seen.substr(seen.find(' ') + 1), Sizes(node->GetMesh()));
        if (c.mSharesWith) {
            EXPECT_EQ(seen.substr(0, seen.find(' ')),
                      Instance(c.mSharesWith).substr(0, Instance(c.mSharesWith).find(' ')));
            EXPECT_EQ(node->GetMesh(), Find(scene, c.mSharesWith)->GetMesh());
        }
        // The node's world matrix: assimp's column vectors, row by row.
        const Words fact = Fact("node", c.mNode);
        const KVizAffineMatrix& world = node->EvaluateGlobalTransform();
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                EXPECT_NEAR(std::stod(fact.at(static_cast<std::size_t>(3 + 4 * i + j))),
                            world.mData[j][i], 1e-5);
            }
        }
    }
}

// The writer's documents, in both transform forms: assimp sees the scene's directions and
// polygons; and the document assimp writes of what it read gives the SDK the same again.
TEST_F(ColladaAssimp, WrittenDocumentsAndAssimpsOwnReadAlike) {
    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "translate/rotate/scale");
        SetUp();
        KVizScene* scene = BuildViewScene();
        KVizNode* quad = AddNode(scene, "quad");
        AddQuad(quad);
        quad->SetLclTranslation(KVizVec4(4, 0, 0));
        std::map<std::string, KVizVec4> directions;
        for (const char* name : {"still", "posted", "spot", "sun"}) {
            directions[name] = SceneDirection(Find(scene, name));
        }
        const std::string path = Path("written.dae");
        ASSERT_TRUE(WriteScene(scene, path, [singleMatrix](KVizStreamOptions& options) {
            options.GetOption("SINGLE MATRIX").SetBool(singleMatrix);
        })) << Messages();
        Load(path);
        const std::string rewritten = Rewrite(path);
        KVizScene* read = nullptr;
        ASSERT_TRUE(ReadFile(rewritten, read)) << Messages();
        for (const auto& [name, direction] : directions) {
            SCOPED_TRACE(name);
            const char* keyword = Find(scene, name.c_str())->GetCamera() ? "camera" : "light";
            ExpectDirection(keyword, Find(scene, name.c_str()), direction);
            KVizNode* back = Find(read, name.c_str());
            ASSERT_NE(back, nullptr) << "in assimp's document";
            EXPECT_NEAR((SceneDirection(back) - direction).Length(), 0.0, 1e-4)
                << "read from assimp's document";
        }
        EXPECT_EQ(Instance("quad").substr(Instance("quad").find(' ') + 1),
                  Sizes(Find(scene, "quad")->GetMesh()));
        KVizNode* quadBack = Find(read, "quad");
        ASSERT_NE(quadBack, nullptr);
        ASSERT_NE(quadBack->GetMesh(), nullptr);
        EXPECT_EQ(Sizes(quadBack->GetMesh()), Sizes(quad->GetMesh()));
        TearDown();
    }
}

// Cameras and spots aimed at other nodes (one below a turned parent, one with an up-vector
// target) are written looking where they are aimed: assimp sees each look at its target, in both
// transform forms, and the SDK reads them back aimed at the same nodes, looking the same way.
TEST_F(ColladaAssimp, AimedCamerasAndSpotsLookAtTheirTargets) {
    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "translate/rotate/scale");
        SetUp();
        KVizScene* scene = NewScene();
        KVizNode* rig = AddNode(scene, "rig");
        rig->SetLclTranslation(KVizVec4(2, 0, 0));
        rig->SetLclRotation(KVizVec4(0, 30, 0));
        KVizNode* cam = AddNode(rig, "cam");
        AddCamera(cam);
        cam->SetLclTranslation(KVizVec4(0, 12, 50));
        KVizNode* beam = AddNode(scene, "beam");
        AddLight(beam, KVizLight::eSPOT);
        beam->SetLclTranslation(KVizVec4(3, 40, 0));
        KVizNode* camAim = AddNode(scene, "cam_aim");
        camAim->SetLclTranslation(KVizVec4(5, 10, 0));
        KVizNode* beamAim = AddNode(scene, "beam_aim");
        beamAim->SetLclTranslation(KVizVec4(-4, 0, 1));
        KVizNode* up = AddNode(scene, "up");
        up->SetLclTranslation(KVizVec4(100, 40, 0));
        cam->SetLookAtTarget(camAim);
        beam->SetLookAtTarget(beamAim);
        beam->SetUpVectorTarget(up);
        const std::string path = Path("aimed.dae");
        ASSERT_TRUE(WriteScene(scene, path, [singleMatrix](KVizStreamOptions& options) {
            options.GetOption("SINGLE MATRIX").SetBool(singleMatrix);
        })) << Messages();
        Load(path);
        KVizScene* read = nullptr;
        ASSERT_TRUE(ReadFile(path, read)) << Messages();
        for (const auto& [node, keyword, target, upTarget] :
             {std::tuple<KVizNode*, const char*, KVizNode*, KVizNode*>{cam, "camera", camAim, nullptr},
              {beam, "light", beamAim, up}}) {
            SCOPED_TRACE(node->GetName());
            KVizVec4 aim = target->EvaluateGlobalTransform().GetT() - node->EvaluateGlobalTransform().GetT();
            aim[3] = 0.0;
            aim.Normalize();
            ExpectDirection(keyword, node, aim);
            KVizNode* back = Find(read, node->GetName());
            ASSERT_NE(back, nullptr);
            ASSERT_NE(back->GetLookAtTarget(), nullptr);
            EXPECT_STREQ(back->GetLookAtTarget()->GetName(), target->GetName());
            if (upTarget) {
                ASSERT_NE(back->GetUpVectorTarget(), nullptr);
                EXPECT_STREQ(back->GetUpVectorTarget()->GetName(), upTarget->GetName());
            }
            EXPECT_NEAR((SceneDirection(back) - aim).Length(), 0.0, 1e-4);
        }
        TearDown();
    }
}

// A sheared matrix is the matrix it is: a quad below it, and one on a turned child of it, are
// where assimp puts them (the shear kept, a unit square keeps its area), in the SDK's reading.
TEST_F(ColladaAssimp, ShearedMatricesPlaceMeshesAsAssimpDoes) {
    const std::string nodes =
        "<node id=\"sheared\" name=\"sheared\"><matrix>1 0.5 0 2 0 1 0 0 0 0.25 1 0 0 0 0 1</matrix>"
        "<instance_geometry url=\"#g\"/><node id=\"kid\" name=\"kid\"><translate>0 3 0</translate>"
        "<rotate>0 0 1 30</rotate><instance_geometry url=\"#g\"/></node></node>"
        "<node id=\"scaled\" name=\"scaled\"><scale>2 1 1</scale><node id=\"turned\" name=\"turned\">"
        "<matrix>0.866025 -0.5 0 0 0.5 0.866025 0 1 0 0 1 0 0 0 0 1</matrix>"
        "<instance_geometry url=\"#g\"/></node></node>";
    const std::string path = WriteFile(
        "sheared.dae", Document("<library_geometries>" + QuadGeometry("g") + "</library_geometries>" +
                                VisualScene(nodes)));
    KVizScene* scene = nullptr;
    ASSERT_TRUE(ReadFile(path, scene)) << Messages();
    Load(path);
    for (const char* name : {"sheared", "kid", "turned"}) {
        SCOPED_TRACE(name);
        KVizNode* node = Find(scene, name);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetMesh(), nullptr);
        KVizAffineMatrix geometric;
        geometric.SetTRS(node->GetGeometricTranslation(0), node->GetGeometricRotation(0),
                         node->GetGeometricScaling(0));
        const KVizAffineMatrix& world = node->EvaluateGlobalTransform();
        const Words fact = Fact("node", name);
        for (int i = 0; i < node->GetMesh()->GetControlPointsCount(); ++i) {
            const KVizVec4 point = node->GetMesh()->GetControlPointAt(i);
            const KVizVec4 ours = world.MultT(geometric.MultT(point));
            for (int r = 0; r < 3; ++r) {
                // assimp's column vectors, row by row.
                double theirs = std::stod(fact.at(static_cast<std::size_t>(3 + 4 * r + 3)));
                for (int c = 0; c < 3; ++c)
                    theirs += std::stod(fact.at(static_cast<std::size_t>(3 + 4 * r + c))) * point[c];
                EXPECT_NEAR(ours[r], theirs, 1e-4) << "point " << i << " axis " << r;
            }
        }
    }
}

// A morphed mesh's document loads in assimp, its base mesh instanced by the node.
TEST_F(ColladaAssimp, MorphedMeshesLoad) {
    KVizScene* scene = NewScene();
    KVizNode* face = AddNode(scene, "face");
    AddQuad(face);
    AddShape(face, "smile", KVizVec4(0, 0.5, 0), 25.0);
    const std::string path = Path("morph.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    Load(path);
    EXPECT_EQ(Fact("node", "face").size(), 19u);
}

// assimp's document of an OBJ binds the textured material through a sampler and a surface, every
// mesh's material under the symbol "defaultMaterial": the polygons of that material, and those
// only, show the texture.
TEST_F(ColladaAssimp, TexturesOfAssimpsDocumentsAreRead) {
    const std::string path = Path("materials.dae");
    const std::string command = "'" + std::string(kAssimp) + "' export '" TREVANE_TESTDATA_DIR
                                "/obj/textured_groups.obj' '" + path + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(path, read)) << Messages();
    int textured = 0;
    std::vector<KVizNode*> pending{read->GetRootNode()};
    while (!pending.empty()) {
        KVizNode* node = pending.back();
        pending.pop_back();
        for (int c = 0; c < node->GetChildCount(); ++c) pending.push_back(node->GetChild(c));
        KVizMesh* mesh = node->GetMesh();
        if (!mesh || !mesh->GetMaterial(0)) continue;
        const bool checker = std::string(mesh->GetMaterial(0)->GetName()) == "checker";
        const KVizLayerElementTexture* diffuse =
            mesh->GetLayer(0)->GetTextures(KVizLayerElement::eDiffuseTexture);
        EXPECT_EQ(diffuse != nullptr, checker) << mesh->GetMaterial(0)->GetName();
        if (!diffuse) continue;
        ASSERT_EQ(diffuse->GetDirectCount(), 1);
        EXPECT_EQ(std::filesystem::path(diffuse->GetDirectAt(0)->GetFileName()).filename(),
                  "checker.png");
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            EXPECT_EQ(diffuse->GetIndexArray()[p], 0);
            ++textured;
        }
    }
    EXPECT_EQ(textured, 1) << "the one polygon of the textured material";
}

// assimp's matrix of a "key" fact (column vectors, row by row) in the scene's layout.
KVizAffineMatrix KeyMatrix(const Words& fact) {
    KVizAffineMatrix m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.mData[c][r] = std::stod(fact.at(static_cast<std::size_t>(3 + 4 * r + c)));
    return m;
}

KTime KeyTime(const Words& fact) {
    KTime time;
    time.SetSeconds(std::stod(fact.at(2)));
    return time;
}

// Animated matrices move nodes as assimp moves them: a hand-written document's matrix keys (one
// composed with a translate before it), and the matrices the writer samples for a camera aimed
// at a moving target while it moves: at each of assimp's keys the SDK's node stands (and the
// camera looks) where assimp's does.
TEST_F(ColladaAssimp, AnimatedMatricesMoveNodesAsAssimpMovesThem) {
    const std::string keys =
        "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 -1 0 5 1 0 0 0 0 0 1 -2 0 0 0 1 "
        "-1.969616 0 0.694593 1 0 3 0 2 -0.347296 0 -3.939231 3 0 0 0 1";
    std::string animations = "<library_animations>";
    for (const char* node : {"n", "after"}) {
        const std::string id = node;
        animations += "<animation id=\"" + id + "-a\"><source id=\"" + id + "-t\"><float_array id=\"" + id +
                      "-ta\" count=\"3\">0 1 2</float_array><technique_common><accessor source=\"#" + id +
                      "-ta\" count=\"3\"><param name=\"TIME\" type=\"float\"/></accessor></technique_common>"
                      "</source><source id=\"" + id + "-o\"><float_array id=\"" + id + "-oa\" count=\"48\">" +
                      keys + "</float_array><technique_common><accessor source=\"#" + id +
                      "-oa\" count=\"3\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/>"
                      "</accessor></technique_common></source><sampler id=\"" + id + "-s\"><input "
                      "semantic=\"INPUT\" source=\"#" + id + "-t\"/><input semantic=\"OUTPUT\" source=\"#" +
                      id + "-o\"/></sampler><channel source=\"#" + id + "-s\" target=\"" + id +
                      "/transform\"/></animation>";
    }
    animations += "</library_animations>";
    const std::string identity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    const std::string nodes = "<node id=\"n\" name=\"n\"><matrix sid=\"transform\">" + identity +
                              "</matrix></node><node id=\"after\" name=\"after\"><translate>0 7 0"
                              "</translate><matrix sid=\"transform\">" + identity + "</matrix></node>";
    const std::string path = WriteFile("animated.dae", Document(animations + VisualScene(nodes)));
    KVizScene* scene = nullptr;
    ASSERT_TRUE(ReadFile(path, scene)) << Messages();
    Load(path);
    for (const char* name : {"n", "after"}) {
        KVizNode* node = Find(scene, name);
        ASSERT_NE(node, nullptr);
        node->SetCurrentTakeNode("Take 001");
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(name) + " key " + std::to_string(k));
            const Words fact = Fact("key", std::string(name) + "#" + std::to_string(k));
            const KVizAffineMatrix theirs = KeyMatrix(fact);
            const KVizAffineMatrix& ours = node->EvaluateGlobalTransformAtTime(KeyTime(fact));
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(ours.mData[r][c], theirs.mData[r][c], 1e-4) << r << c;
        }
    }

    KVizScene* written = NewScene();
    KVizNode* aim = AddNode(written, "aim");
    Animate(aim, &KVizTakeNode::GetTranslationYCurve, {{0.0, 0.0f}, {1.0, 5.0f}});
    KVizNode* cam = AddNode(written, "cam2");
    AddCamera(cam);
    cam->SetLookAtTarget(aim);
    cam->SetLclTranslation(KVizVec4(0, 0, 10));
    Animate(cam, &KVizTakeNode::GetTranslationXCurve, {{0.0, 0.0f}, {1.0, 10.0f}});
    Animate(cam, &KVizTakeNode::GetTranslationZCurve, {{0.0, 10.0f}, {1.0, 10.0f}});
    const std::string camPath = Path("aimed.dae");
    ASSERT_TRUE(WriteScene(written, camPath)) << Messages();
    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(camPath, read)) << Messages();
    Load(camPath);
    KVizNode* back = Find(read, "cam2");
    ASSERT_NE(back, nullptr);
    back->SetCurrentTakeNode("Take 001");
    int compared = 0;
    for (const auto& entry : mFacts) {
        if (entry.first.rfind("key cam2#", 0) != 0) continue;
        SCOPED_TRACE(entry.first);
        const KVizAffineMatrix theirs = KeyMatrix(entry.second);
        const KVizAffineMatrix& ours = back->EvaluateGlobalTransformAtTime(KeyTime(entry.second));
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(ours.mData[3][c], theirs.mData[3][c], 1e-3) << c;
            // COLLADA's camera looks down -Z, the scene's down X.
            EXPECT_NEAR(ours.mData[0][c], -theirs.mData[2][c], 1e-3) << c;
        }
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

}  // namespace
}  // namespace collada_assimp_test
