// The writer's documents byte for byte: scenes of every object kind are written and compared with
// documents kept in testdata, so that a change to how the writer builds or saves its tree cannot
// change a byte of what it writes unnoticed. Only the creation and modification times differ
// between two writes; they are masked on both sides.
//
// After an intended change of the written form, TREVANE_COLLADA_GOLDEN_UPDATE=1 rewrites the kept
// documents (review the difference before committing it).
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "formats/collada/tests/collada_writer_scene_support.h"

namespace {

const std::string kGoldenFolder = std::string(TREVANE_TESTDATA_DIR) + "/collada/writer/";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// The text with the contents of every element of that name replaced by "*".
std::string Masked(std::string text, const std::string& name) {
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t begin = at + open.size();
        const std::size_t end = text.find(close, begin);
        if (end == std::string::npos) break;
        text.replace(begin, end - begin, "*");
    }
    return text;
}

std::string WithoutTimes(const std::string& text) {
    return Masked(Masked(text, "created"), "modified");
}

class WriterGolden : public ColladaSceneWriterTest {
protected:
    // Writes the scene and compares the document with the kept one of that name.
    void Compare(KVizScene* scene, const std::string& name, bool singleMatrix = false) {
        const std::string path = Path(name);
        ASSERT_TRUE(WriteScene(scene, path, [singleMatrix](KVizStreamOptions& options) {
            options.GetOption("SINGLE MATRIX").SetBool(singleMatrix);
        }));
        const std::string written = ReadAll(path);
        ASSERT_FALSE(written.empty());
        const char* update = std::getenv("TREVANE_COLLADA_GOLDEN_UPDATE");
        if (update && std::string(update) == "1") {
            std::ofstream(kGoldenFolder + name, std::ios::binary) << written;
        }
        const std::string kept = ReadAll(kGoldenFolder + name);
        ASSERT_FALSE(kept.empty()) << "no kept document " << kGoldenFolder + name;
        // One comparison of the whole text: the first difference is what a reviewer needs.
        const std::string mine = WithoutTimes(written);
        const std::string theirs = WithoutTimes(kept);
        if (mine != theirs) {
            std::size_t at = 0;
            while (at < mine.size() && at < theirs.size() && mine[at] == theirs[at]) ++at;
            const std::size_t from = at < 80 ? 0 : at - 80;
            FAIL() << name << " differs at byte " << at << ":\nwritten: " << mine.substr(from, 160)
                   << "\nkept:    " << theirs.substr(from, 160);
        }
    }
};

// Nodes with transforms, cameras, lights and their animations, in both transform forms; the
// names carry characters a document must escape.
TEST_F(WriterGolden, TransformsCamerasLightsAndAnimations) {
    KVizScene* scene = BuildTransformScene();
    KVizNode* marked = AddNode(scene, "a&b<c>\"d'");
    marked->SetLclTranslation(KVizVec4(1, 2, 3));
    Compare(scene, "transforms.dae");
    Compare(scene, "matrices.dae", true);
}

TEST_F(WriterGolden, SkinAndMorphControllers) {
    Compare(BuildSkinnedScene(), "skin.dae");
    Compare(BuildMorphedScene(), "morph.dae");
}

// Meshes with materials by polygon and all same, normals, two UV sets, colours and a texture.
TEST_F(WriterGolden, MeshesMaterialsAndTextures) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizSurfaceLambert* red = Lambert("Red", {1, 0, 0});
    KVizSurfacePhong* blue = KVizSurfacePhong::Create(mManager.get(), "Blue");
    blue->GetDiffuseColor().Set({0, 0, 1});
    KVizMesh* body = AddQuadAndTriangle(scene, "Body");
    SetMaterials(body, 0, KVizLayerElement::eByPolygon, KVizLayerElement::eIndexToDirect,
                 {red, blue}, {1, 0});
    auto* normals = AddLayerElement(body, 0, mManager->CreateLayerElementNormal(""),
                                    KVizLayerElement::eByPolygonVertex, KVizLayerElement::eDirect,
                                    std::vector<KVizVec4>(7, {0, 0, 1, 0}));
    body->GetLayer(0)->SetNormals(normals);
    auto* uvs = AddLayerElement(body, 0, mManager->CreateLayerElementUV(""),
                                KVizLayerElement::eByControlPoint, KVizLayerElement::eDirect,
                                std::vector<KVizVec2>(5, {0.5, 0.5}));
    body->GetLayer(0)->SetUVs(uvs);
    auto* more = AddLayerElement(body, 1, mManager->CreateLayerElementUV(""),
                                 KVizLayerElement::eByPolygonVertex,
                                 KVizLayerElement::eIndexToDirect,
                                 std::vector<KVizVec2>{{0, 0}, {1, 1}},
                                 std::vector<int>{0, 1, 0, 1, 0, 1, 0});
    body->GetLayer(1)->SetUVs(more);
    auto* colors = AddLayerElement(body, 1, mManager->CreateLayerElementVertexColor(""),
                                   KVizLayerElement::eByControlPoint, KVizLayerElement::eDirect,
                                   std::vector<KVizColorRGBA>(5, {1, 0.5, 0, 1}));
    body->GetLayer(1)->SetVertexColors(colors);
    SetTextures(body, 0, KVizLayerElement::eDiffuseTexture, KVizLayerElement::eByPolygon,
                KVizLayerElement::eIndexToDirect, {Texture("Wood", "/maps/wood & bark.png")},
                {0, -1});
    KVizMesh* other = AddQuadAndTriangle(scene, "Other");
    SetMaterials(other, 0, KVizLayerElement::eAllSame, KVizLayerElement::eIndexToDirect,
                 {red, Lambert("Green", {0, 1, 0})}, {1});
    Compare(scene, "meshes.dae");
}

}  // namespace
