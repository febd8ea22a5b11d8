// Documents written by pycollada, read here and compared with what pycollada itself read from
// them (pycollada_documents.py writes both; CTest runs it first).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "formats/collada/tests/collada_test_support.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace {

#ifdef TREVANE_PYCOLLADA_DIR
// Checks scenes read from files against lists of expected facts. Each test hands a name to Check,
// which reads NAME.dae, stores the scene in mScene, parses NAME.expect into Fact records and
// passes them one by one to CheckFact. The keyword of a fact selects the comparison, and its words
// supply the object's name, the indices and the expected numbers. The lookup helpers search mScene
// or the manager, so they work only after the read. A failed comparison ends at most its own fact,
// and the remaining ones are still checked.
const char kFolder[] = TREVANE_PYCOLLADA_DIR;
#else
// The name exists in both branches, so Check compiles whether or not the build defines the macro,
// and the choice to skip is made at run time.
const char kFolder[] = "";
#endif

// One fact: its keyword and its values as written.
struct Fact {
    // The keyword is not part of mWords, so index 0 is the first word after it. In "point n 3 1 2
    // 5" word 0 is the node n, word 1 the index 3, and the coordinates start at word 2.
    std::string mKeyword;
    std::vector<std::string> mWords;
    // A fact with too few words throws from at(), and a word that is no number throws from stod.
    // GoogleTest reports either as a failure of the test, so a malformed fact cannot pass
    // unnoticed.
    double Number(std::size_t index) const { return std::stod(mWords.at(index)); }
    int Int(std::size_t index) const { return std::stoi(mWords.at(index)); }
    // Rebuilds the line with single spaces. Check uses it as the trace, so a failure shows which
    // fact it came from.
    std::string Text() const {
        std::string text = mKeyword;
        for (const std::string& word : mWords) text += " " + word;
        return text;
    }
};

// Splits each line at white space, so a name or path with a space in it would become two words and
// shift the ones after it. A file that cannot be opened gives an empty list, which Check turns
// into a failure.
std::vector<Fact> ReadFacts(const std::string& path) {
    std::vector<Fact> facts;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Fact fact;
        words >> fact.mKeyword;
        for (std::string word; words >> word;) fact.mWords.push_back(word);
        // A blank line leaves the keyword empty and is dropped. Kept, it would reach CheckFact as
        // an unknown fact.
        if (!fact.mKeyword.empty()) facts.push_back(fact);
    }
    return facts;
}

class ColladaPyColladaTest : public ColladaTest {
protected:
    // Reads NAME.dae and checks every fact of NAME.expect.
    void Check(const std::string& name) {
        const std::string base = std::string(kFolder) + "/" + name;
        // The documents are generated before the test run, so their absence means the generator
        // did not run and is no fault of the reader. The test is then marked skipped. The skip
        // returns from Check only, which is enough because each test does nothing after calling
        // it.
        if (!*kFolder || !std::filesystem::exists(base + ".expect")) {
            GTEST_SKIP() << "pycollada's documents are made by CTest (pycollada_documents.py)";
        }
        KVizScene* scene = nullptr;
        ASSERT_TRUE(ReadFile(base + ".dae", scene)) << Messages();
        EXPECT_FALSE(HasErrors()) << Messages();
        // Must be set before the first CheckFact, since Node and several of the facts search this
        // scene.
        mScene = scene;
        const std::vector<Fact> facts = ReadFacts(base + ".expect");
        // Without this an empty or unreadable list would let the test pass with nothing compared.
        ASSERT_FALSE(facts.empty());
        int nodes = 0;
        for (const Fact& fact : facts) {
            SCOPED_TRACE(fact.Text());
            // The ASSERT macros inside return from CheckFact only, so the loop goes on and one run
            // shows the failures of all facts.
            CheckFact(fact);
            // The node is counted even when its own check failed, so the total below stays the
            // number the document lists.
            nodes += fact.mKeyword == "node" ? 1 : 0;
        }
        // Every node of the document, and no other, below the root.
        if (nodes > 0) {
            // The node facts alone would miss extra nodes made by the reader. Comparing the count
            // of all descendants of the root catches them. A document without node facts leaves
            // the total unchecked.
            EXPECT_EQ(scene->GetRootNode()->GetChildCount(true), nodes);
        }
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The failure is
    // recorded here, and callers only have to leave early on null.
    KVizNode* Node(const Fact& fact) {
        KVizNode* node = Find(mScene, fact.mWords.at(0).c_str());
        EXPECT_NE(node, nullptr);
        return node;
    }
    // A node without a mesh fails here. If the node itself is missing, two failures are recorded,
    // one from Node and one from this check.
    KVizMesh* Mesh(const Fact& fact) {
        KVizNode* node = Node(fact);
        KVizMesh* mesh = node ? node->GetMesh() : nullptr;
        EXPECT_NE(mesh, nullptr);
        return mesh;
    }
    // Searches the manager by name and not the meshes, so a material can be checked without
    // knowing which node uses it.
    KVizSurfaceMaterial* Material(const std::string& name) {
        KVizSurfaceMaterial* material = mManager->FindKVizSurfaceMaterial(name.c_str());
        EXPECT_NE(material, nullptr);
        return material;
    }
    // The curve a keys fact names, in the node's take "Take 001".
    KFCurve* Curve(KVizNode* node, const std::string& name) {
        // Curves belong to a take, so the node's take has to be made current before it is asked
        // for. A node without this take gives null, and the keys fact reports that as a missing
        // curve.
        if (!node->SetCurrentTakeNode("Take 001")) return nullptr;
        KVizTakeNode* take = node->GetCurrentTakeNode();
        // Maps the short names in the facts to getters of the take node. The table is static, so
        // it is built once. The colour channels R, G and B are read from the X, Y and Z colour
        // curves.
        static const std::map<std::string, KFCurve* (KVizTakeNode::*)()> kCurves = {
            {"TX", &KVizTakeNode::GetTranslationXCurve},
            {"TY", &KVizTakeNode::GetTranslationYCurve},
            {"TZ", &KVizTakeNode::GetTranslationZCurve},
            {"RX", &KVizTakeNode::GetRotationXCurve},
            {"RY", &KVizTakeNode::GetRotationYCurve},
            {"RZ", &KVizTakeNode::GetRotationZCurve},
            {"SX", &KVizTakeNode::GetScalingXCurve},
            {"SY", &KVizTakeNode::GetScalingYCurve},
            {"SZ", &KVizTakeNode::GetScalingZCurve},
            {"FOV", &KVizTakeNode::GetFieldOfViewCurve},
            {"CR", &KVizTakeNode::GetColorXCurve},
            {"CG", &KVizTakeNode::GetColorYCurve},
            {"CB", &KVizTakeNode::GetColorZCurve}};
        // Shape channels are numbered and so do not fit in the table. rfind from position 0 tests
        // for the prefix, and the digits after its five letters are the index: "SHAPE0" asks for
        // channel 0 of the node's geometry.
        if (name.rfind("SHAPE", 0) == 0) {
            return take->GetShapeChannel(node->GetGeometry(), std::stoi(name.substr(5)));
        }
        const auto found = kCurves.find(name);
        // An unknown name gives null and not an exception, so it fails as a missing curve in the
        // keys fact.
        return found == kCurves.end() ? nullptr : (take->*found->second)();
    }

    // A 4x4 matrix of the fact from the word at first, column-vector convention; the SDK keeps
    // its transpose.
    static void ExpectMatrix(const KVizAffineMatrix& actual, const Fact& fact, std::size_t first) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(actual[c][r], fact.Number(first + 4 * r + c), 1e-6)
                    << "row " << r << " column " << c;
            }
        }
    }

    void CheckFact(const Fact& fact) {
        const std::string& k = fact.mKeyword;
        if (k == "node") {
            KVizNode* node = Node(fact);
            if (!node) return;
            // "-" marks a node at the top of the document, whose parent is the scene's root. The
            // root's name is then taken from the scene itself, so the facts need not know it.
            const std::string parent = fact.mWords[1] == "-" ? "RootNode" : fact.mWords[1];
            ASSERT_NE(node->GetParent(), nullptr);
            EXPECT_EQ(
                node->GetParent()->GetName(),
                parent == "RootNode" ? std::string(mScene->GetRootNode()->GetName()) : parent);
            const std::string& kind = fact.mWords[2];
            KVizNodeAttribute* attribute = node->GetNodeAttribute();
            ASSERT_NE(attribute, nullptr);
            const int type = attribute->GetAttributeType();
            // Maps the kind in the fact to the attribute types it allows. "null" also allows a
            // skeleton, because a joint without an instance carries one while the document side
            // sees a plain node. A kind not listed makes at() throw.
            static const std::map<std::string, std::vector<int>> kTypes = {
                {"mesh", {KVizNodeAttribute::eMesh}},
                {"camera", {KVizNodeAttribute::eCamera}},
                {"light", {KVizNodeAttribute::eLight}},
                {"null", {KVizNodeAttribute::eNull, KVizNodeAttribute::eSkeleton}}};
            const std::vector<int>& types = kTypes.at(kind);
            EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
        } else if (k == "global") {
            // The matrix starts at word 1, after the node's name.
            if (KVizNode* node = Node(fact)) ExpectMatrix(node->EvaluateGlobalTransform(), fact, 1);
        } else if (k == "translation") {
            KVizNode* node = Node(fact);
            if (!node) return;
            // Takes the translation from the global transform, so the parents' transforms are
            // included. The three numbers follow the node's name.
            const KVizVec4 t = node->EvaluateGlobalTransform().GetT();
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(t[c], fact.Number(1 + c), 1e-6);
        } else if (k == "mesh") {
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            // Three totals that can go wrong separately. Two triangles sharing an edge have 4
            // control points, 2 polygons and 6 polygon vertices, because the shared corners are
            // counted once as points and twice as polygon vertices.
            EXPECT_EQ(mesh->GetControlPointsCount(), fact.Int(1));
            EXPECT_EQ(mesh->GetPolygonCount(), fact.Int(2));
            EXPECT_EQ(mesh->GetPolygonVertexCount(), fact.Int(3));
        } else if (k == "point") {
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            const KVizVec4 point = mesh->GetControlPointAt(fact.Int(1));
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(point[c], fact.Number(2 + c), 1e-6);
        } else if (k == "polygon") {
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            const int polygon = fact.Int(1);
            // The words after the node and the polygon index are the polygon's vertices, so
            // "polygon n 0 4 5 6" has 5 words and expects 3 vertices. The size is asserted first
            // so that the loop does not ask for words the fact lacks.
            ASSERT_EQ(mesh->GetPolygonSize(polygon), static_cast<int>(fact.mWords.size()) - 2);
            for (int v = 0; v < mesh->GetPolygonSize(polygon); ++v) {
                // Vertices are compared place by place, so a polygon that starts at another corner
                // or runs the other way round fails.
                EXPECT_EQ(mesh->GetPolygonVertex(polygon, v), fact.Int(2 + v));
            }
        } else if (k == "normal") {
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            const KVizLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
            KVizVec4 normal;
            ASSERT_TRUE(normals->GetMappedValue(fact.Int(1), normal));
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(normal[c], fact.Number(2 + c), 1e-6);
        } else if (k == "uv") {
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            const KVizLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs();
            ASSERT_NE(uvs, nullptr);
            KVizVec2 uv;
            // The value is read through the element's mapping and not from its raw array, so the
            // check holds whether the coordinates are stored directly or through an index.
            ASSERT_TRUE(uvs->GetMappedValue(fact.Int(1), uv));
            EXPECT_NEAR(uv[0], fact.Number(2), 1e-6);
            EXPECT_NEAR(uv[1], fact.Number(3), 1e-6);
        } else if (k == "uvsets") {
            // Every set is a layer's UV set of a name of its own, as a host knows its sets.
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            std::vector<std::string> names;
            // Each layer holds at most one UV set here, so the sets are gathered across all
            // layers. Layers without one are passed over.
            for (int l = 0; l < mesh->GetLayerCount(); ++l) {
                const KVizLayerElementUV* uvs = mesh->GetLayer(l)->GetUVs();
                if (uvs) names.emplace_back(uvs->GetName().Buffer());
            }
            EXPECT_EQ(static_cast<int>(names.size()), fact.Int(1));
            std::sort(names.begin(), names.end());
            // unique moves repeated neighbours out of the way and returns the new end, so after
            // the sort an unchanged end means that no name occurs twice.
            EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
            EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0);
        } else if (k == "uvset") {
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            const KVizLayer* layer = mesh->GetLayer(fact.Int(1));
            // The fact names its layer in word 1, unlike the uv fact, which looks at layer 0 only.
            // A layer the mesh does not have becomes a null set and fails at the assertion.
            const KVizLayerElementUV* uvs = layer ? layer->GetUVs() : nullptr;
            ASSERT_NE(uvs, nullptr);
            KVizVec2 uv;
            ASSERT_TRUE(uvs->GetMappedValue(fact.Int(2), uv));
            EXPECT_NEAR(uv[0], fact.Number(3), 1e-6);
            EXPECT_NEAR(uv[1], fact.Number(4), 1e-6);
        } else if (k == "material") {
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            KVizSurfaceMaterial* material = mesh->GetMaterial(fact.Int(1));
            ASSERT_NE(material, nullptr);
            // Checks the material in the mesh's slot by name, then that the node is connected to
            // that same object, since the slot and the connection are asked for separately. Node
            // cannot return null here, as Mesh has already found a mesh on it.
            EXPECT_EQ(material->GetName(), fact.mWords[2]);
            EXPECT_TRUE(Node(fact)->IsConnectedTo(material));
        } else if (k == "diffusemap") {
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            const KVizLayerElementTexture* diffuse =
                mesh->GetLayer(0)->GetTextures(KVizLayerElement::eDiffuseTexture);
            ASSERT_NE(diffuse, nullptr);
            const KVizLayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
            ASSERT_NE(materials, nullptr);
            // With all-same mapping the index array has one entry for the whole mesh, so entry 0
            // stands for each polygon. Otherwise there is one entry per polygon.
            const bool allSame = materials->GetMappingMode() == KVizLayerElement::eAllSame;
            int shown = 0;
            for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                // Only polygons that use the material index in the fact are looked at. Others may
                // have another texture or none.
                if (materials->GetIndexArray()[allSame ? 0 : p] != fact.Int(1)) continue;
                const int texture = diffuse->GetIndexArray()[p];
                // A negative index means the polygon has no texture, and it must not be used to
                // fetch one.
                ASSERT_GE(texture, 0) << "polygon " << p;
                // Only the file name is compared, because the folder depends on where the
                // documents were written.
                EXPECT_EQ(std::filesystem::path(diffuse->GetDirectAt(texture)->GetFileName())
                              .filename(),
                          fact.mWords[2]);
                ++shown;
            }
            // If no polygon used the material, the loop would have compared nothing and passed.
            EXPECT_GT(shown, 0);
        } else if (k == "color") {
            KVizSurfaceMaterial* material = Material(fact.mWords[0]);
            if (!material) return;
            KVizVec4 color;
            const KVizProperty property = material->FindProperty(fact.mWords[1].c_str());
            // Asserted first, so that a misspelt or missing property shows up as that and not as a
            // wrong colour.
            ASSERT_TRUE(property.IsValid());
            property.GetDouble3(color[0], color[1], color[2]);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(color[c], fact.Number(2 + c), 1e-6);
        } else if (k == "value") {
            KVizSurfaceMaterial* material = Material(fact.mWords[0]);
            if (!material) return;
            EXPECT_NEAR(material->FindProperty(fact.mWords[1].c_str()).GetDouble(), fact.Number(2),
                        1e-6);
        } else if (k == "model") {
            KVizSurfaceMaterial* material = Material(fact.mWords[0]);
            if (!material) return;
            const std::string model = fact.mWords[1];
            const std::string shading = material->GetShadingModel().Get().Buffer();
            if (model == "phong" || model == "lambert") {
                // The reader's spelling of these two models may differ in case from the document's
                // element name, so case is ignored. Other models must match exactly.
                EXPECT_EQ(KString(shading.c_str()).CompareNoCase(model.c_str()), 0) << shading;
            } else {
                EXPECT_EQ(shading, model);
            }
        } else if (k == "image") {
            KVizTexture* texture = mManager->FindKVizTexture(fact.mWords[0].c_str());
            ASSERT_NE(texture, nullptr);
            // Compares the last part of the path, which suits images whose folder varies. The
            // imagefile fact below compares the whole stored string instead.
            EXPECT_EQ(std::filesystem::path(texture->GetFileName()).filename(), fact.mWords[1]);
        } else if (k == "imagefile") {
            KVizTexture* texture = mManager->FindKVizTexture(fact.mWords[0].c_str());
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->GetFileName(), fact.mWords[1]);
        } else if (k == "camera") {
            KVizNode* node = Node(fact);
            KVizCamera* camera = node ? node->GetCamera() : nullptr;
            ASSERT_NE(camera, nullptr);
            EXPECT_NEAR(camera->GetDefaultFieldOfView(), fact.Number(1), 1e-6);
            // The aperture mode is written as the number of the scene's enum value, so the script
            // that writes the facts and the enum have to agree.
            EXPECT_EQ(camera->GetApertureMode(), fact.Int(2));
            EXPECT_NEAR(camera->GetNearPlane(), fact.Number(3), 1e-6);
            EXPECT_NEAR(camera->GetFarPlane(), fact.Number(4), 1e-6);
            // Each perspective camera must carry this turn from COLLADA's view axis, so it is
            // checked here without a word for it in the fact.
            EXPECT_EQ(node->GetPostRotation(0), KVizVec4(0, -90, 0));
        } else if (k == "ortho") {
            KVizNode* node = Node(fact);
            KVizCamera* camera = node ? node->GetCamera() : nullptr;
            ASSERT_NE(camera, nullptr);
            EXPECT_EQ(camera->GetProjectionType(), KVizCamera::eORTHOGRAPHIC);
            EXPECT_NEAR(camera->GetOrthoZoom(), fact.Number(1), 1e-6);
        } else if (k == "light") {
            KVizNode* node = Node(fact);
            KVizLight* light = node ? node->GetLight() : nullptr;
            ASSERT_NE(light, nullptr);
            EXPECT_EQ(light->GetLightType(), fact.Int(1));
            KVizColorRGBA color;
            light->GetDefaultColor(color);
            EXPECT_NEAR(color.GetRed(), fact.Number(2), 1e-6);
            EXPECT_NEAR(color.GetGreen(), fact.Number(3), 1e-6);
            EXPECT_NEAR(color.GetBlue(), fact.Number(4), 1e-6);
            // The cone angle is read only for spots, so a fact for another light type can end
            // after its colour. Reading word 5 there would throw.
            if (fact.Int(1) == KVizLight::eSPOT) {
                EXPECT_NEAR(light->GetDefaultConeAngle(), fact.Number(5), 1e-6);
            }
        } else if (k == "ambient") {
            // The ambient colour belongs to the scene's global settings and not to a node, so this
            // fact has no name and its numbers start at word 0.
            const KVizColorRGBA ambient = mScene->GetGlobalLightSettings().GetAmbientColor();
            EXPECT_NEAR(ambient.GetRed(), fact.Number(0), 1e-6);
            EXPECT_NEAR(ambient.GetGreen(), fact.Number(1), 1e-6);
            EXPECT_NEAR(ambient.GetBlue(), fact.Number(2), 1e-6);
        } else if (k == "keys") {
            KVizNode* node = Node(fact);
            KFCurve* curve = node ? Curve(node, fact.mWords[1]) : nullptr;
            ASSERT_NE(curve, nullptr);
            // After the node and the curve name come pairs of time and value. "keys n TX 0 1 2 5"
            // has 6 words, so (6 - 2) / 2 = 2 keys: value 1 at 0 seconds and value 5 at 2 seconds.
            const int keys = (static_cast<int>(fact.mWords.size()) - 2) / 2;
            ASSERT_EQ(curve->GetKeyCount(), keys);
            for (int i = 0; i < keys; ++i) {
                EXPECT_NEAR(curve->GetKeyTime(i).GetSeconds(), fact.Number(2 + 2 * i), 1e-9);
                // Values are allowed a wider tolerance than times, 1e-4 against 1e-9.
                EXPECT_NEAR(curve->GetKeyValue(i), fact.Number(3 + 2 * i), 1e-4);
            }
        } else if (k == "cluster" || k == "bindlink") {
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            const KVizCluster* cluster = nullptr;
            for (int i = 0; i < mesh->GetClusterCount(); ++i) {
                const KVizCluster* candidate = mesh->GetCluster(i);
                // A cluster without a link cannot match and is passed over, as reading its name
                // would go through a null pointer.
                if (candidate->GetLink() && candidate->GetLink()->GetName() == fact.mWords[1]) {
                    cluster = candidate;
                }
            }
            ASSERT_NE(cluster, nullptr);
            // The name matched already. This checks that the link is the node found in the scene
            // and not another object of the same name.
            EXPECT_EQ(cluster->GetLink(), Find(mScene, fact.mWords[1].c_str()));
            if (k == "bindlink") {
                KVizAffineMatrix link;
                // The matrix starts at word 2, after the mesh's node and the joint.
                ExpectMatrix(cluster->GetTransformLinkMatrix(link), fact, 2);
                return;
            }
            // Points and weights alternate from word 2 on. They are compared in order, so the fact
            // has to list them in the order the cluster stores them.
            const int pairs = (static_cast<int>(fact.mWords.size()) - 2) / 2;
            ASSERT_EQ(cluster->GetControlPointIndicesCount(), pairs);
            for (int i = 0; i < pairs; ++i) {
                EXPECT_EQ(cluster->GetControlPointIndices()[i], fact.Int(2 + 2 * i));
                EXPECT_NEAR(cluster->GetControlPointWeights()[i], fact.Number(3 + 2 * i), 1e-6);
            }
        } else if (k == "shape") {
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            // Shape indices start at 0, so the count has to be greater than the index before the
            // name is asked for.
            ASSERT_GT(mesh->GetShapeCount(), fact.Int(1));
            EXPECT_EQ(mesh->GetShapeName(fact.Int(1)), fact.mWords[2]);
            // The document's fraction is the scene's percentage.
            EXPECT_NEAR(mesh->FindProperty(fact.mWords[2].c_str()).GetDouble(),
                        100.0 * fact.Number(3), 1e-4);
        } else if (k == "shapepoint") {
            KVizMesh* mesh = Mesh(fact);
            if (!mesh) return;
            // The points were given one per polygon vertex: the corner is the point.
            const int corner = fact.Int(2);
            // Turns the corner's place in the list of all polygon vertices into a control point
            // index. The shape is indexed by control point, so using the corner directly would
            // read another point wherever the two numberings differ.
            const int point = mesh->GetPolygonVertices()[corner];
            KVizGeometryBase* shape = mesh->GetShape(fact.Int(1));
            ASSERT_NE(shape, nullptr);
            const KVizVec4 value = shape->GetControlPointAt(point);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(value[c], fact.Number(3 + c), 1e-6);
        } else {
            // A keyword that no branch knows fails the test, so a fact added on the writing side
            // cannot go unchecked here.
            ADD_FAILURE() << "unknown fact";
        }
    }

    // Null until Check has read the document. GoogleTest makes a new fixture object for each test,
    // so no scene carries over from one to the next.
    KVizScene* mScene = nullptr;
};

TEST_F(ColladaPyColladaTest, SceneOfGeometriesMaterialsCamerasLightsAndAnimations) {
    Check("scene");
}

TEST_F(ColladaPyColladaTest, EveryTexcoordSetIsANamedUVSet) {
    Check("uvsets");
}

TEST_F(ColladaPyColladaTest, SkinnedStripOnThreeJoints) {
    Check("skin");
}

TEST_F(ColladaPyColladaTest, MorphedFaceWithAnAnimatedWeight) {
    Check("morph");
}

}  // namespace
