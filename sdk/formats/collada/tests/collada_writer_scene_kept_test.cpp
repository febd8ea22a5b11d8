// A write leaves the caller's scene as it was, whatever the options: triangulation works on a copy
// of each mesh (skin, shapes and their weights included), the single-matrix form bakes nothing
// into the scene, and a second write gives the same document.
#include <sstream>

#include "formats/collada/tests/collada_writer_scene_support.h"
#include "scene/kviz_surface_phong.h"

namespace collada_writer_scene_kept_test {
namespace {

class WriterSceneKept : public ColladaSceneWriterTest {
protected:
    // What a write could change of the scene, as text: every node's attribute (the object itself
    // and its geometry), transform values, and the number of objects the manager holds.
    std::string Digest(KVizScene* scene) {
        std::ostringstream out;
        out << "objects " << mManager->GetObjectCount() << "\n";
        for (int i = 0; i < scene->GetNodeCount(); ++i) {
            KVizNode* node = scene->GetNode(i);
            out << node->GetName() << " attribute " << node->GetNodeAttribute() << " of "
                << node->GetNodeAttributeCount();
            if (KVizMesh* mesh = node->GetMesh()) {
                out << " polygons " << mesh->GetPolygonCount() << "/"
                    << mesh->GetPolygonVertexCount() << " points "
                    << mesh->GetControlPointsCount() << " layers " << mesh->GetLayerCount()
                    << " shapes " << mesh->GetShapeCount() << " deformers "
                    << mesh->GetDeformerCount();
                for (int s = 0; s < mesh->GetShapeCount(); ++s) {
                    out << " weight " << mesh->GetShapeChannelDefault(s);
                }
            }
            KVizVec4 value;
            node->GetLclTranslation(value);
            out << " t " << value[0] << "," << value[1] << "," << value[2];
            node->GetLclRotation(value);
            out << " r " << value[0] << "," << value[1] << "," << value[2];
            const KVizVec4 post = node->GetPostRotation(0);
            out << " post " << post[0] << "," << post[1] << "," << post[2] << "\n";
        }
        return out.str();
    }
    static std::string WithoutTimes(std::string text) {
        for (const char* tag : {"<created>", "<modified>"}) {
            const std::size_t at = text.find(tag);
            if (at != std::string::npos) text.erase(at, text.find('<', at + 1) - at);
        }
        return text;
    }
    // The vertex counts of the polygons of a geometry (VERTEX at offset 0, stride from the inputs).
    static std::vector<int> PolygonSizes(const ColladaDocument& document, const std::string& id) {
        std::vector<int> sizes;
        xmlNode* mesh = document.Find("library_geometries/geometry#" + id + "/mesh");
        for (xmlNode* polygons : ColladaDocument::Children(mesh, "polygons")) {
            const int stride = static_cast<int>(ColladaDocument::Children(polygons, "input").size());
            for (xmlNode* p : ColladaDocument::Children(polygons, "p")) {
                sizes.push_back(static_cast<int>(Numbers(ColladaDocument::Text(p)).size()) /
                                stride);
            }
        }
        return sizes;
    }
};

TEST_F(WriterSceneKept, EveryOptionLeavesTheSceneAsItWasAndWritesTheSameTwice) {
    const struct {
        const char* mName;
        bool mTriangulate;
        bool mSingleMatrix;
    } cases[] = {
        {"plain", false, false},
        {"triangulated", true, false},
        {"single matrix", false, true},
        {"both", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        SetUp();
        KVizScene* scene = BuildSkinnedScene();
        KVizNode* face = AddNode(scene, "face");
        AddQuad(face);
        AddShape(face, "smile", KVizVec4(0, 0.5, 0), 25.0);
        face->SetPostRotation(0, KVizVec4(0, 10, 0));
        face->SetRotationActive(true);
        AddCamera(AddNode(scene, "eye"));
        const std::string before = Digest(scene);
        auto options = [&c](KVizStreamOptions& o) {
            o.GetOption("TRIANGULATE").SetBool(c.mTriangulate);
            o.GetOption("SINGLE MATRIX").SetBool(c.mSingleMatrix);
        };
        const std::string first = Path("first.dae");
        const std::string second = Path("second.dae");
        ASSERT_TRUE(WriteScene(scene, first, options)) << Messages();
        EXPECT_EQ(Digest(scene), before);
        ASSERT_TRUE(WriteScene(scene, second, options)) << Messages();
        EXPECT_EQ(Digest(scene), before);
        EXPECT_EQ(WithoutTimes(ReadText(first)), WithoutTimes(ReadText(second)));

        // The document holds the triangulated copies, with the skin and the morph of the meshes.
        ColladaDocument document(first);
        const std::vector<int> quad = c.mTriangulate ? std::vector<int>{3, 3} : std::vector<int>{4};
        EXPECT_EQ(PolygonSizes(document, "leg-lib"), quad);
        EXPECT_EQ(PolygonSizes(document, "face-lib"), quad);
        EXPECT_NE(document.Find("library_controllers/controller#legController/skin"), nullptr);
        EXPECT_EQ(Numbers(ColladaDocument::Text(document.Find(
                      "library_controllers/controller#face-lib-morph/morph/"
                      "source#face-lib-morph-weights/float_array"))),
                  std::vector<double>{0.25});
        EXPECT_EQ(ColladaDocument::Attribute(
                      document.Find("library_visual_scenes/visual_scene/node#leg/"
                                    "instance_controller"),
                      "url"),
                  "#legController");
        ExpectValid(first);
        TearDown();
    }
}

// A material named as a node, listed by the scene or not: the document's ids differ, its name
// attributes and the scene keep both names.
TEST_F(WriterSceneKept, IdsAreMadeUniqueInTheDocumentOnly) {
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "listed by the scene" : "held by the mesh only");
        SetUp();
        KVizScene* scene = NewScene();
        // The mesh gets its material before its node joins the scene: the scene lists the
        // material only when told.
        KVizNode* shared = KVizNode::Create(mManager.get(), "Shared");
        KVizMesh* mesh = AddQuad(shared);
        auto* paint = KVizSurfacePhong::Create(mManager.get(), "Shared");
        mesh->InitMaterialIndices(KVizLayerElement::eAllSame);
        mesh->AddMaterial(paint, 0);
        ASSERT_TRUE(scene->GetRootNode()->AddChild(shared));
        if (listed) scene->ConnectSrcObject(paint);
        const std::string path = Path("shared.dae");
        ASSERT_TRUE(WriteScene(scene, path)) << Messages();
        EXPECT_STREQ(shared->GetName(), "Shared");
        EXPECT_STREQ(paint->GetName(), "Shared");
        ColladaDocument document(path);
        EXPECT_NE(document.Find("library_visual_scenes/visual_scene/node#Shared"), nullptr);
        // The ids differ; the name attributes keep the scene's names.
        xmlNode* material = document.Find("library_materials/material#Shared_1");
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(ColladaDocument::Attribute(material, "name"), "Shared");
        EXPECT_EQ(ColladaDocument::Attribute(document.Find("library_effects/effect#Shared_1-fx"),
                                             "name"),
                  "Shared");
        ExpectValid(path);
        TearDown();
    }
}

}  // namespace
}  // namespace collada_writer_scene_kept_test
