// Materials, effects and images through the Collada writer: the effects' shaders and values, the
// textures' place in them, and the materials read back by the Collada reader.
#include "formats/collada/tests/collada_writer_support.h"
#include "scene/kviz_layer_element.h"

namespace {


using Names = std::vector<std::string>;

class WriterMaterials : public ColladaWriterTest {
protected:
    // Writes the scene and keeps the parsed document.
    ColladaDocument& Write(KVizScene* scene) {
        const std::string path = Path("materials.dae");
        EXPECT_TRUE(WriteScene(scene, path)) << Messages();
        mDocument = std::make_unique<ColladaDocument>(path);
        EXPECT_TRUE(mDocument->IsValid());
        return *mDocument;
    }
    // "name value" of each parameter of the effect's shader, the shader's name first.
    Names Shader(const std::string& effectId) {
        xmlNode* technique =
            mDocument->Find("library_effects/effect#" + effectId + "/profile_COMMON/technique");
        xmlNode* shader = DaeFirstElement(technique);
        Names parameters{DaeName(shader)};
        for (xmlNode* child = DaeFirstElement(shader); child; child = DaeNextElement(child)) {
            xmlNode* value = DaeFirstElement(child);
            parameters.push_back(std::string(DaeName(child)) + " " + DaeName(value) + " " +
                                 ColladaDocument::Text(value));
        }
        return parameters;
    }
    KVizSurfaceMaterial* Generic(const char* name, const char* model) {
        KVizSurfaceMaterial* material = KVizSurfaceMaterial::Create(mManager.get(), name);
        material->SetShadingModel(model);
        return material;
    }

    std::unique_ptr<ColladaDocument> mDocument;
};

// Each kind of material gives its shader with its parameters in order; a material of no known
// class writes the parameters of its model that it has properties for.
TEST_F(WriterMaterials, EachMaterialKindWritesItsShader) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizSurfaceLambert* lambert = Lambert("Clay", {0.5, 0.25, 1});
    lambert->GetDiffuseFactor().Set(0.5);
    lambert->GetEmissiveColor().Set({1, 1, 1});
    lambert->GetEmissiveFactor().Set(0.25);
    lambert->GetTransparencyFactor().Set(0.125);
    KVizSurfacePhong* phong = KVizSurfacePhong::Create(mManager.get(), "Metal");
    phong->GetSpecularColor().Set({1, 0.5, 0});
    phong->GetSpecularFactor().Set(0.5);
    phong->GetShininessExponent().Set(12);
    phong->GetReflectionColor().Set({0, 0, 1});
    phong->GetReflectionFactor().Set(0.75);
    KVizSurfaceMaterial* constant = Generic("Flat", "constant");
    KVizSurfaceMaterial* blinn = Generic("Shiny", "blinn");
    const double half = 0.5;
    const double three = 3.0;
    KVizProperty::Create(blinn, "AmbientFactor", DTNumber, "").Set(&half, eVizValueDouble);
    KVizProperty::Create(blinn, "ShininessExponent", DTNumber, "").Set(&three, eVizValueDouble);
    KVizSurfaceMaterial* unknown = Generic("Odd", "toon");
    KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
    SetMaterials(mesh, 0, eByPolygon, eDirect, {lambert, phong});
    KVizMesh* other = AddQuadAndTriangle(scene, "Other");
    SetMaterials(other, 0, eByPolygon, eIndexToDirect, {constant, blinn, unknown}, {0, 1});
    Write(scene);

    const std::string zero = "0.000000 0.000000 0.000000 1.000000";
    EXPECT_EQ(Shader("Clay-fx"),
              (Names{"lambert", "emission color 0.250000 0.250000 0.250000 1.000000",
                     "ambient color 0.200000 0.200000 0.200000 1.000000",
                     "diffuse color 0.250000 0.125000 0.500000 1.000000",
                     "transparent color " + zero, "transparency float 0.125000"}));
    const Names metal = Shader("Metal-fx");
    ASSERT_EQ(metal.size(), 10u);
    EXPECT_EQ(metal[0], "phong");
    EXPECT_EQ(metal[4], "specular color 0.500000 0.250000 0.000000 1.000000");
    EXPECT_EQ(metal[5], "shininess float 12.000000");
    EXPECT_EQ(metal[6], "reflective color 0.000000 0.000000 1.000000 1.000000");
    EXPECT_EQ(metal[7], "reflectivity float 0.750000");
    EXPECT_EQ(Shader("Flat-fx"), (Names{"constant", "emission color " + zero}));
    EXPECT_EQ(Shader("Shiny-fx"),
              (Names{"blinn", "emission color " + zero,
                     "ambient color 0.500000 0.500000 0.500000 1.000000", "diffuse color " + zero,
                     "specular color " + zero, "shininess float 3.000000"}));
    EXPECT_EQ(Shader("Odd-fx")[0], "phong");
    EXPECT_EQ(mDocument->DanglingReferences(), Names{});
    EXPECT_EQ(ColladaDocument::Attribute(mDocument->Find("library_materials/material#Odd/"
                                                         "instance_effect"),
                                         "url"),
              "#Odd-fx");
}

// A material used by two meshes is one material with one effect, and the textures of both
// meshes end up in it, each once.
TEST_F(WriterMaterials, SharedMaterialsAndTexturesAreWrittenOnce) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizSurfaceLambert* shared = Lambert("Paint", {1, 0, 0});
    KVizTexture* wood = Texture("Wood", "C|/maps|wood.png");
    KVizTexture* rust = Texture("Rust", "/maps/rust.png");
    for (const char* name : {"A", "B"}) {
        KVizMesh* mesh = AddQuadAndTriangle(scene, name);
        SetMaterials(mesh, 0, eAllSame, eDirect, {shared});
        SetTextures(mesh, 0, KVizLayerElement::eDiffuseTexture, eAllSame, eIndexToDirect, {wood},
                    {0});
    }
    KVizMesh* third = AddQuadAndTriangle(scene, "C");
    SetMaterials(third, 0, eAllSame, eDirect, {shared});
    SetTextures(third, 0, KVizLayerElement::eAmbientTexture, eAllSame, eIndexToDirect, {rust}, {0});
    Write(scene);

    EXPECT_EQ(ColladaDocument::Children(mDocument->Find("library_materials"), "material").size(),
              1u);
    EXPECT_EQ(ColladaDocument::Children(mDocument->Find("library_effects"), "effect").size(), 1u);
    EXPECT_EQ(ColladaDocument::Children(mDocument->Find("library_images"), "image").size(), 2u);
    EXPECT_EQ(ColladaDocument::Text(mDocument->Find("library_images/image#Wood-image/init_from")),
              "file:///C:/maps%7Cwood.png");
    xmlNode* lambert =
        mDocument->Find("library_effects/effect#Paint-fx/profile_COMMON/technique/lambert");
    xmlNode* diffuse = DaeFindChildByName(lambert, "diffuse");
    EXPECT_EQ(ColladaDocument::ChildNames(diffuse), Names{"texture"});
    xmlNode* texture = DaeFindChildByName(diffuse, "texture");
    EXPECT_EQ(ColladaDocument::Attribute(texture, "texture"), "Wood-image");
    EXPECT_EQ(ColladaDocument::Attribute(texture, "texcoord"), "CHANNEL0");
    EXPECT_EQ(ColladaDocument::ChildNames(DaeFindChildByName(lambert, "ambient")),
              Names{"texture"});
    EXPECT_EQ(mDocument->DanglingReferences(), Names{});
}

// A texture that is its own material gets a material of its own, per channel; a channel the
// shader does not have goes in its place among the shader's parameters, or, when the shader
// cannot hold it at all, is left out with a warning.
// Texture paths become URIs the reader (and any URI parser) takes back to the same path.
TEST(ColladaFileUri, PathsBecomeUrisAndComeBack) {
    const struct {
        const char* path;
        const char* uri;
        const char* back;  // the path the reader makes of it
    } cases[] = {
        {"maps/wood.png", "./maps/wood.png", "maps/wood.png"},
        {"../maps/wood.png", "../maps/wood.png", "../maps/wood.png"},
        {"/maps/wood.png", "file:///maps/wood.png", "/maps/wood.png"},
        {"C:/maps/wood.png", "file:///C:/maps/wood.png", "C:/maps/wood.png"},
        {"C:\\maps\\wood.png", "file:///C:/maps/wood.png", "C:/maps/wood.png"},
        {"/maps/100% wood#1.png", "file:///maps/100%25%20wood%231.png", "/maps/100% wood#1.png"},
        {"/maps/b\xc3\xa4r.png", "file:///maps/b%C3%A4r.png", "/maps/b\xc3\xa4r.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DaeFileUri(c.path), c.uri) << c.path;
        // The prefix the reader takes off: "file:///" before a drive, else "file://" or "./".
        std::string uri = DaeFileUri(c.path);
        if (uri.rfind("file:///", 0) == 0 && uri.size() > 9 && uri[9] == ':') {
            uri = uri.substr(8);
        } else if (uri.rfind("file://", 0) == 0) {
            uri = uri.substr(7);
        } else if (uri.rfind("./", 0) == 0) {
            uri = uri.substr(2);
        }
        EXPECT_EQ(DaeDecodeUri(uri.c_str()), c.back) << c.path;
    }
}

TEST_F(WriterMaterials, TexturesFindTheirPlaceInTheShader) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizTexture* gloss = Texture("Gloss", "/maps/gloss.png");
    gloss->SetMaterialUse(KVizTexture::eDefaultMaterial);
    gloss->SetWrapMode(KVizTexture::eClamp, KVizTexture::eRepeat);
    gloss->SetBlendMode(KVizTexture::eAdditive);
    KVizTexture* mirror = Texture("Mirror", "/maps/mirror.png");
    KVizTexture* shine = Texture("Shine", "/maps/shine.png");
    KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
    SetMaterials(mesh, 0, eAllSame, eDirect, {Lambert("Clay", {1, 1, 1})});
    // Marked as its own material, it still goes into the material the polygons show.
    SetTextures(mesh, 0, KVizLayerElement::eDiffuseTexture, eAllSame, eIndexToDirect, {gloss},
                {0});
    SetTextures(mesh, 1, KVizLayerElement::eReflectionTexture, eAllSame, eIndexToDirect, {mirror},
                {0});
    SetTextures(mesh, 1, KVizLayerElement::eSpecularTexture, eAllSame, eIndexToDirect, {shine},
                {0});
    Write(scene);

    EXPECT_EQ(mDocument->Find("library_effects/effect#Gloss-diffuse-Material-fx"), nullptr);
    xmlNode* own = mDocument->Find(
        "library_effects/effect#Clay-fx/profile_COMMON/technique/lambert/diffuse/texture");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(ColladaDocument::Text(DaeFindChildByName(
                  DaeFindFirstTechnique(DaeFindChildByName(own, "extra")), "wrapU")),
              "FALSE");
    xmlNode* maya = DaeFindTechnique(DaeFindChildByName(own, "extra"), "MAYA");
    EXPECT_EQ(ColladaDocument::ChildNames(maya), (Names{"wrapU", "wrapV", "blend_mode"}));
    EXPECT_EQ(ColladaDocument::Text(DaeFindChildByName(maya, "wrapV")), "TRUE");
    EXPECT_EQ(ColladaDocument::Attribute(DaeFindChildByName(maya, "wrapV"), "sid"), "wrapV0");
    EXPECT_EQ(ColladaDocument::Text(DaeFindChildByName(maya, "blend_mode")), "ADD");

    xmlNode* lambert =
        mDocument->Find("library_effects/effect#Clay-fx/profile_COMMON/technique/lambert");
    EXPECT_EQ(
        ColladaDocument::ChildNames(lambert),
        (Names{"emission", "ambient", "diffuse", "reflective", "transparent", "transparency"}));
    EXPECT_EQ(
        ColladaDocument::Attribute(
            DaeFindChildByName(DaeFindChildByName(lambert, "reflective"), "texture"), "texcoord"),
        "CHANNEL1");
    EXPECT_TRUE(
        HasMessage("Warning: Effect Clay-fx has no specular parameter. Could not export "
                   "texture Shine-specular."));
    EXPECT_EQ(mDocument->DanglingReferences(), Names{});
}

// A texture mapped per polygon goes into the materials of the polygons it covers; a "constant"
// effect cannot take a texture.
TEST_F(WriterMaterials, TexturesPerPolygonGoToTheirPolygonsMaterials) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizTexture* wood = Texture("Wood", "/maps/wood.png");
    KVizTexture* rust = Texture("Rust", "/maps/rust.png");
    KVizMesh* mesh =
        AddMesh(scene, "Body", {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}},
                {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}});
    SetMaterials(mesh, 0, eByPolygon, eIndexToDirect,
                 {Lambert("A", {1, 0, 0}), Lambert("B", {0, 1, 0}), Generic("C", "constant")},
                 {0, 1, 2});
    SetTextures(mesh, 0, KVizLayerElement::eDiffuseTexture, eByPolygon, eIndexToDirect,
                {wood, rust}, {1, 0, 0});
    Write(scene);
    auto diffuseTexture = [this](const std::string& effect) {
        return ColladaDocument::Attribute(
            mDocument->Find("library_effects/effect#" + effect +
                            "/profile_COMMON/technique/lambert/diffuse/texture"),
            "texture");
    };
    EXPECT_EQ(diffuseTexture("A-fx"), "Rust-image");
    EXPECT_EQ(diffuseTexture("B-fx"), "Wood-image");
    EXPECT_TRUE(
        HasMessage("Warning: Could not find phong node in library effect #C-fx. Could not "
                   "export texture Wood-diffuse."));
    EXPECT_EQ(mDocument->DanglingReferences(), Names{});
}

// A texture element's problems are reported and the rest is written: an empty entry, and a
// mapping that names no polygon (the texture keeps its image).
TEST_F(WriterMaterials, TextureElementProblemsAreReported) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
    SetMaterials(mesh, 0, eAllSame, eDirect, {Lambert("Clay", {1, 1, 1})});
    SetTextures(mesh, 0, KVizLayerElement::eDiffuseTexture, eAllSame, eDirect,
                {nullptr, Texture("Wood", "/maps/wood.png")});
    SetTextures(mesh, 0, KVizLayerElement::eAmbientTexture, KVizLayerElement::eByPolygonVertex,
                eDirect, {Texture("Dust", "/maps/dust.png")});
    Write(scene);
    EXPECT_TRUE(HasMessage("Warning: Could not find texture 0 of layer 0 in mesh for node Body."))
        << Messages();
    EXPECT_TRUE(HasMessage("Warning: Mapping mode not supported for textures: 2")) << Messages();
    EXPECT_NE(mDocument->Find("library_images/image#Dust-image"), nullptr);
    EXPECT_EQ(ColladaDocument::ChildNames(mDocument->Find(
                  "library_effects/effect#Clay-fx/profile_COMMON/technique/lambert/ambient")),
              Names{"color"});
    EXPECT_EQ(ColladaDocument::Attribute(
                  mDocument->Find("library_effects/effect#Clay-fx/profile_COMMON/technique/"
                                  "lambert/diffuse/texture"),
                  "texture"),
              "Wood-image");
}

// Materials and textures read back by the Collada reader: the polygons keep their materials,
// the materials their colours, the textures their files.
TEST_F(WriterMaterials, MaterialsAndTexturesComeBack) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizSurfacePhong* phong = KVizSurfacePhong::Create(mManager.get(), "Metal");
    phong->GetDiffuseColor().Set({0.25, 0.5, 0.75});
    phong->GetShininessExponent().Set(20);
    KVizTexture* wood = Texture("Wood", "/maps/wood.png");
    KVizMesh* mesh = AddQuadAndTriangle(scene, "Body");
    SetMaterials(mesh, 0, eByPolygon, eIndexToDirect, {Lambert("Clay", {0.5, 0.5, 0.5}), phong},
                 {0, 1});
    SetTextures(mesh, 0, KVizLayerElement::eDiffuseTexture, eAllSame, eIndexToDirect, {wood}, {0});
    const std::string path = Path("back.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();

    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(path, read)) << Messages();
    KVizNode* node = Find(read, "Body");
    ASSERT_TRUE(node && node->GetMesh());
    KVizMesh* back = node->GetMesh();
    std::map<std::string, KVizSurfaceMaterial*> byName;
    for (int i = 0; i < back->GetMaterialCount(); ++i) {
        KVizSurfaceMaterial* material = back->GetMaterial(i);
        byName[material->GetName()] = material;
    }
    ASSERT_EQ(byName.size(), 2u);
    auto* metal = dynamic_cast<KVizSurfacePhong*>(byName["Metal"]);
    ASSERT_NE(metal, nullptr);
    EXPECT_EQ(metal->GetDiffuseColor().Get()[2], 0.75);
    EXPECT_EQ(metal->GetShininessExponent().Get(), 20.0);
    // The texture took the place of Clay's diffuse colour: a channel holds a colour or a texture.
    ASSERT_NE(dynamic_cast<KVizSurfaceLambert*>(byName["Clay"]), nullptr);
    bool woodFound = false;
    for (int i = 0; i < back->GetTextureCount(0); ++i) {
        KVizTexture* texture = back->GetTexture(i);
        woodFound = woodFound || std::string(texture->GetFileName()) == "/maps/wood.png";
    }
    EXPECT_TRUE(woodFound);
}

}  // namespace
