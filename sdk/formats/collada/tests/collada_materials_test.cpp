// Images, effects, materials, and the texture bindings that reach the meshes.
#include "core/support/kfile_path.h"
#include "formats/collada/tests/collada_test_support.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace {

// Follows images through effects and materials to the layer elements of a mesh. ReadWith lays the
// libraries out in that order, ahead of a quad geometry and the node "n", and Mesh fetches that
// node's mesh; the free functions write the XML elements or read a material's properties back.
// Tests that need other bindings or another order of libraries write their document themselves.
// The loops over cases put SetUp and TearDown around each case, to keep its messages and objects
// apart from the next one's.
class ColladaMaterialsTest : public ColladaTest {
protected:
    // Reads the libraries (images, effects, materials) with a quad whose groups use the symbols
    // and a node "n" binding each symbol to the material of the same id.
    KVizScene* ReadWith(const std::string& images, const std::string& effects,
                        const std::string& materials, const std::vector<std::string>& symbols) {
        std::string groups;
        std::string bindings;
        for (const std::string& symbol : symbols) {
            // Each symbol gets a group of its own, all of them over the same triangle 0 1 2,
            // because what matters is the material and not the shape. The groups follow the order
            // of the symbols, and the tests look materials up by that position.
            groups += "<triangles material=\"" + symbol +
                      "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p>"
                      "</triangles>";
            bindings += "<instance_material symbol=\"" + symbol + "\" target=\"#" + symbol + "\"/>";
        }
        const std::string node =
            "<node id=\"n\"><instance_geometry url=\"#g\"><bind_material><technique_common>" +
            bindings + "</technique_common></bind_material></instance_geometry></node>";
        return ReadOk(Document("<library_images>" + images + "</library_images><library_effects>" +
                               effects + "</library_effects><library_materials>" + materials +
                               "</library_materials><library_geometries>" +
                               QuadGeometry("g", groups) + "</library_geometries>" +
                               VisualScene(node)));
    }
    KVizMesh* Mesh(KVizScene* scene) {
        KVizNode* node = Find(scene, "n");
        // Null when the node is missing, so that a caller's ASSERT_NE on the mesh covers a missing
        // node as well.
        return node ? node->GetMesh() : nullptr;
    }
};

std::string Image(const char* id, const char* path) {
    return std::string("<image id=\"") + id + "\"><init_from>" + path + "</init_from></image>";
}

// The shading name is used as the XML element and is kept exactly as given, which lets a test pass
// "PHONG" in capitals.
std::string Effect(const char* id, const char* shading, const std::string& parameters) {
    return std::string("<effect id=\"") + id + "\"><profile_COMMON><technique sid=\"c\"><" +
           shading + ">" + parameters + "</" + shading + "></technique></profile_COMMON></effect>";
}

// Writes a material without a name attribute; tests about names write the element out by hand.
std::string Material(const char* id, const char* effect) {
    return std::string("<material id=\"") + id + "\"><instance_effect url=\"#" + effect +
           "\"/></material>";
}

// Passes a null mesh on as a null material. The index counts the mesh's materials, which for
// ReadWith documents is the position of the symbol.
KVizSurfaceMaterial* MaterialOf(KVizMesh* mesh, int index) {
    return mesh ? mesh->GetMaterial(index) : nullptr;
}

// Unlike MaterialOf, this helper and Color below dereference the material unchecked, so it must
// not be null.
double Double(KVizSurfaceMaterial* material, const char* name) {
    return material->FindProperty(name).GetDouble();
}
KVizVec4 Color(KVizSurfaceMaterial* material, const char* name) {
    KVizVec4 color;
    // Writes the first three components and leaves the fourth as constructed, which is why the
    // expected colors are built from three numbers too.
    material->FindProperty(name).GetDouble3(color[0], color[1], color[2]);
    return color;
}

// The prefix comes off the start of the path only; what follows is kept as written and taken
// from the document's folder ("../" included), as other COLLADA readers take it.
TEST_F(ColladaMaterialsTest, ImagePathsLoseTheirFilePrefix) {
    // Made absolute first, because the expected file names are absolute, and then cut to the
    // folder that relative image paths are resolved against.
    const std::string folder =
        KVizPathGetFolder(KVizPathMakeAbsoluteFromCwd(Path("document.dae").c_str()).Buffer())
            .Buffer();
    const std::string parent = KVizPathGetFolder(folder.c_str()).Buffer();
    const std::string grandparent = KVizPathGetFolder(parent.c_str()).Buffer();
    // An absolute path that stays within the document's folder, with a "." segment to be dropped:
    // it is expected to bring neither warning.
    const std::string inside = "file://" + folder + "/maps/./wood.png";
    const struct {
        std::string initFrom;
        std::string fileName;
        bool prefixWarning;
        bool outsideWarning;
    } cases[] = {
        {"file:///C|/maps/wood.png", "C:/maps/wood.png", false, true},
        {"./wood.png", folder + "/wood.png", false, false},
        {"maps/wood.png", folder + "/maps/wood.png", true, false},
        {"file:///tmp/elsewhere/wood.png", "/tmp/elsewhere/wood.png", false, true},
        {"file://server/share/wood.png", folder + "/server/share/wood.png", false, false},
        {"../tex/wood.png", parent + "/tex/wood.png", false, true},
        {"../../x/w.png", KVizPathMakeAbsolute(grandparent.c_str(), "x/w.png").Buffer(), false, true},
        {"./../tex/wood.png", parent + "/tex/wood.png", false, true},
        {"./sub/../tex/wood.png", folder + "/tex/wood.png", false, false},
        {"sub/../tex/wood.png", folder + "/tex/wood.png", true, false},
        {"./a/./b.png", folder + "/a/b.png", false, false},
        {inside, folder + "/maps/wood.png", false, false},
    };
    for (const auto& c : cases) {
        SetUp();
        const std::string effect = Effect("fx", "lambert",
                                          "<diffuse><texture texture=\"img\" texcoord=\"t\"/>"
                                          "</diffuse>");
        // No symbols are passed, as the mesh plays no part here: the texture is looked up in the
        // manager under the image's id.
        ReadWith(Image("img", c.initFrom.c_str()), effect, Material("m", "fx"), {});
        KVizTexture* texture = mManager->FindKVizTexture("img");
        ASSERT_NE(texture, nullptr) << c.initFrom;
        EXPECT_EQ(texture->GetFileName(), c.fileName) << c.initFrom;
        // Kept in a string because it is searched twice, for the prefix warning and for the
        // outside one.
        const std::string messages = Messages();
        EXPECT_EQ(messages.find("Warning: Image file path") != std::string::npos, c.prefixWarning)
            << c.initFrom << "\n" << messages;
        EXPECT_EQ(messages.find("lies outside the folder of the file") != std::string::npos,
                  c.outsideWarning)
            << c.initFrom << "\n" << messages;
        TearDown();
    }
}

TEST_F(ColladaMaterialsTest, ShadingModelsAndTheirParameters) {
    // The effects also cover how names are matched and how warnings are counted: "PHONG" in
    // capitals must still be recognized, and "reflective" appears in both "l" and "l2" so that a
    // repeated warning would show.
    const std::string effects =
        Effect("p", "PHONG",
               "<emission><color>0.1 0.2 0.3 1</color></emission><diffuse><color>0.5 0.25 1 1"
               "</color></diffuse><specular><color>1 1 1 1</color></specular><shininess><float>"
               "20</float></shininess><transparency><float>0.5</float></transparency>"
               "<index_of_refraction><float>1</float></index_of_refraction>") +
        Effect("l", "lambert",
               "<specular><color>1 0 0 1</color></specular><reflective><color>1 1 1 1</color>"
               "</reflective><ambient><color>0.5 0.5 0.5 1</color></ambient>") +
        Effect("l2", "lambert", "<reflective><color>1 1 1 1</color></reflective>") +
        Effect("b", "blinn",
               "<diffuse><color>0.25 0.5 0.75 1</color></diffuse><shininess>"
               "<float>8</float></shininess><transparent><color>0 0 0 1</color>"
               "</transparent>") +
        Effect("c", "constant", "");
    const std::string materials = Material("pm", "p") + Material("lm", "l") +
                                  Material("l2m", "l2") + Material("bm", "b") + Material("cm", "c");
    // The order of the symbols fixes the material indices used below: 0 phong, 1 lambert, 2 blinn,
    // 3 constant. "l2m" is left out on purpose of the list, so no group uses it, but its effect is
    // still in the library.
    KVizScene* scene = ReadWith("", effects, materials, {"pm", "lm", "bm", "cm"});
    KVizMesh* mesh = Mesh(scene);
    ASSERT_NE(mesh, nullptr);

    auto* phong = dynamic_cast<KVizSurfacePhong*>(MaterialOf(mesh, 0));
    ASSERT_NE(phong, nullptr);
    EXPECT_STREQ(phong->GetName(), "pm");
    // The document's color has four numbers and the property three: the final 1 of "0.1 0.2 0.3 1"
    // is not compared.
    EXPECT_EQ(Color(phong, "EmissiveColor"), KVizVec4(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(Double(phong, "EmissiveFactor"), 1.0);
    EXPECT_EQ(Color(phong, "DiffuseColor"), KVizVec4(0.5, 0.25, 1.0));
    EXPECT_EQ(Double(phong, "ShininessExponent"), 20.0);
    EXPECT_EQ(Double(phong, "TransparencyFactor"), 0.5);
    EXPECT_EQ(Double(phong, "ReflectionFactor"), 0.0) << "no reflectivity: none";

    KVizSurfaceMaterial* lambert = MaterialOf(mesh, 1);
    ASSERT_NE(dynamic_cast<KVizSurfaceLambert*>(lambert), nullptr);
    // The two casts together pin the class: a lambert surface, and not a phong one.
    EXPECT_EQ(dynamic_cast<KVizSurfacePhong*>(lambert), nullptr);
    EXPECT_EQ(Color(lambert, "AmbientColor"), KVizVec4(0.5, 0.5, 0.5));

    KVizSurfaceMaterial* blinn = MaterialOf(mesh, 2);
    // Blinn and constant have no surface class of their own here. They are told apart by the name
    // of the shading model, while their colors and exponents are still found as named properties.
    EXPECT_EQ(dynamic_cast<KVizSurfaceLambert*>(blinn), nullptr);
    EXPECT_STREQ(blinn->GetShadingModel().Get().Buffer(), "blinn");
    EXPECT_EQ(Color(blinn, "DiffuseColor"), KVizVec4(0.25, 0.5, 0.75));
    EXPECT_EQ(Double(blinn, "ShininessExponent"), 8.0);
    EXPECT_STREQ(MaterialOf(mesh, 3)->GetShadingModel().Get().Buffer(), "constant");

    // One warning for the two uses of "reflective". The parameter "specular" on a lambert effect
    // brings no such warning, which the count of 0 at the end checks.
    EXPECT_EQ(CountMessage("Warning: Material parameter not supported: reflective"), 1)
        << Messages();
    EXPECT_EQ(CountMessage("Warning: Material parameter not supported: index_of_refraction"), 1);
    EXPECT_EQ(CountMessage("Warning: Material parameter not supported: transparent"), 1);
    EXPECT_EQ(CountMessage("Warning: Material parameter not supported: specular"), 0);
}

TEST_F(ColladaMaterialsTest, EveryMaterialOfAnEffectGetsItsTextures) {
    // The MAYA extras test each setting separately: wrapU "false" becomes clamp, wrapV "TRUE" in
    // capitals becomes repeat, ADD sets the blend mode of the layer element, and mirrorU is not
    // supported and is reported even though its value is 0. The transparent texture names an image
    // that does not exist.
    const std::string effect = Effect(
        "fx", "phong",
        "<diffuse><texture texture=\"wood\" texcoord=\"t\"><extra><technique profile=\"MAYA\">"
        "<wrapU>false</wrapU><wrapV>TRUE</wrapV><blend_mode>ADD</blend_mode><mirrorU>0</mirrorU>"
        "</technique></extra></texture></diffuse><specular><texture texture=\"metal\"/>"
        "</specular><transparent><texture texture=\"missing\"/></transparent>");
    // The geometry comes after the materials, so that its groups find their bindings.
    const std::string body =
        "<library_images>" + Image("wood", "./wood.png") + Image("metal", "./metal.png") +
        "</library_images><library_effects>" + effect + "</library_effects><library_materials>" +
        Material("a", "fx") + Material("b", "fx") + "</library_materials><library_geometries>" +
        QuadGeometry("g",
                     "<triangles material=\"a\"><input semantic=\"VERTEX\" source=\"#v\" "
                     "offset=\"0\"/><p>0 1 2</p></triangles><triangles material=\"b\"><input "
                     "semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 2 3</p></triangles>"
                     "<triangles><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 3"
                     "</p></triangles>") +
        "</library_geometries>" +
        VisualScene("<node id=\"n\"><instance_geometry url=\"#g\"/></node>");
    // The missing image is logged as an error, yet the read itself succeeds; only its transparent
    // channel stays without a layer element, as checked below.
    KVizScene* scene = ReadOk(Document(body));
    EXPECT_TRUE(HasMessage("ERROR: Image not found: missing")) << Messages();
    EXPECT_TRUE(HasMessage("Warning: this texture parameter not supported: mirrorU"));
    KVizMesh* mesh = Mesh(scene);
    ASSERT_NE(mesh, nullptr);
    const KVizLayer* layer = mesh->GetLayer(0);
    const KVizLayerElementTexture* diffuse = layer->GetTextures(KVizLayerElement::eDiffuseTexture);
    const KVizLayerElementTexture* specular =
        layer->GetTextures(KVizLayerElement::eSpecularTexture);
    ASSERT_NE(diffuse, nullptr);
    ASSERT_NE(specular, nullptr);
    EXPECT_EQ(layer->GetTextures(KVizLayerElement::eTransparentTexture), nullptr);
    // A single entry for two materials: "a" and "b" come from one effect and refer to the same
    // wood texture through index 0.
    ASSERT_EQ(diffuse->GetDirectCount(), 1);
    KVizTexture* wood = diffuse->GetDirectAt(0);
    EXPECT_STREQ(wood->GetName(), "wood");
    EXPECT_EQ(wood->GetWrapModeU(), KVizTexture::eClamp);
    EXPECT_EQ(wood->GetWrapModeV(), KVizTexture::eRepeat);
    EXPECT_EQ(diffuse->GetBlendMode(), KVizLayerElementTexture::eAdd);
    // One index per polygon. The three groups have one triangle each, so the index array has three
    // entries in the order of the groups: 0 for "a", 0 for "b" and -1 for the group that names no
    // material.
    EXPECT_EQ(diffuse->GetMappingMode(), KVizLayerElement::eByPolygon);
    // Both materials of the effect bind its textures; the group without a material binds none.
    ASSERT_EQ(diffuse->GetIndexArray().GetCount(), 3);
    EXPECT_EQ(diffuse->GetIndexArray()[0], 0);
    EXPECT_EQ(diffuse->GetIndexArray()[1], 0);
    EXPECT_EQ(diffuse->GetIndexArray()[2], -1);
    EXPECT_STREQ(specular->GetDirectAt(0)->GetName(), "metal");
}

// The forms other writers bind a texture in: a sampler2D parameter whose source is a surface
// parameter naming the image, the images library before the effects (assimp) or after them
// (pycollada), the sampler's sid unlike the image's id.
TEST_F(ColladaMaterialsTest, TexturesBoundThroughSamplersOfOtherWriters) {
    // The texture is reached in three steps: "paint-sampler" names the source "paint-surface",
    // whose init_from names the image "paint-image". The three names differ, so a reader that
    // skips a step and looks for an image called "paint-sampler" finds nothing.
    const std::string parameters =
        "<newparam sid=\"paint-surface\"><surface type=\"2D\"><init_from>paint-image</init_from>"
        "<format>A8R8G8B8</format></surface></newparam><newparam sid=\"paint-sampler\"><sampler2D>"
        "<source>paint-surface</source></sampler2D></newparam>";
    const std::string effect =
        "<effect id=\"fx\"><profile_COMMON>" + parameters +
        "<technique sid=\"standard\"><phong><diffuse><texture texture=\"paint-sampler\" "
        "texcoord=\"CHANNEL0\"/></diffuse></phong></technique></profile_COMMON></effect>";
    const std::string images = "<library_images>" + Image("paint-image", "./wood.png") +
                               "</library_images>";
    const std::string effects = "<library_effects>" + effect + "</library_effects>";
    const std::string materials =
        "<library_materials>" + Material("m", "fx") + "</library_materials>";
    const std::string geometries =
        "<library_geometries>" +
        QuadGeometry("g",
                     "<triangles material=\"s\"><input semantic=\"VERTEX\" source=\"#v\" "
                     "offset=\"0\"/><p>0 1 2</p></triangles>") +
        "</library_geometries>";
    // The group's symbol "s" is not the id of a material, so the texture reaches the mesh only
    // through the node's binding of "s" to "m".
    const std::string scene = VisualScene("<node id=\"n\"><instance_geometry url=\"#g\"><bind_material>"
                    "<technique_common><instance_material symbol=\"s\" target=\"#m\">"
                    "<bind_vertex_input semantic=\"CHANNEL0\" input_semantic=\"TEXCOORD\" "
                    "input_set=\"0\"/></instance_material></technique_common></bind_material>"
                    "</instance_geometry></node>");
    // The same five parts in two orders. In the second the effects precede the images and the
    // geometry precedes the materials, so neither the sampler nor the group's material can be
    // settled at the moment it is read.
    const struct {
        const char* mWriter;
        std::string mBody;
    } cases[] = {{"assimp", images + effects + materials + geometries + scene},
                 {"pycollada", effects + geometries + images + materials + scene}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWriter);
        SetUp();
        KVizMesh* mesh = Mesh(ReadOk(Document(c.mBody)));
        ASSERT_NE(mesh, nullptr);
        EXPECT_FALSE(HasErrors()) << Messages();
        const KVizLayerElementTexture* diffuse =
            mesh->GetLayer(0)->GetTextures(KVizLayerElement::eDiffuseTexture);
        ASSERT_NE(diffuse, nullptr) << Messages();
        ASSERT_EQ(diffuse->GetDirectCount(), 1);
        // Only the last part of the path is compared, since the folder depends on where the test
        // writes its files.
        EXPECT_EQ(std::filesystem::path(diffuse->GetDirectAt(0)->GetFileName()).filename(),
                  "wood.png");
        ASSERT_EQ(diffuse->GetIndexArray().GetCount(), 1);
        EXPECT_EQ(diffuse->GetIndexArray()[0], 0);
        TearDown();
    }
}

TEST_F(ColladaMaterialsTest, TexturesWithoutAChannelAreReported) {
    // Pairs of a shading model and a parameter that takes a number or color but has no texture
    // channel: specular is one for lambert, while a phong effect does bind its specular texture,
    // as EveryMaterialOfAnEffectGetsItsTextures shows. The texture is dropped with a warning that
    // names the parameter and the effect.
    const struct {
        const char* mShading;
        const char* mParameter;
    } cases[] = {{"lambert", "specular"}, {"phong", "shininess"}, {"phong", "transparency"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mShading) + " " + c.mParameter);
        SetUp();
        const std::string effect =
            Effect("fx", c.mShading,
                   std::string("<") + c.mParameter + "><texture texture=\"wood\"/></" +
                       c.mParameter + ">");
        ReadWith(Image("wood", "./wood.png"), effect, Material("m", "fx"), {"m"});
        EXPECT_TRUE(HasMessage(std::string("Warning: Texture not read: ") + c.mParameter +
                               " of effect fx has no texture channel"))
            << Messages();
        TearDown();
    }
}

// Materials take the names their document gives them, as other readers show them (letters beyond
// ASCII too); a material without a name, or whose name an earlier one took, keeps its id.
TEST_F(ColladaMaterialsTest, MaterialsAreNamedByTheirNames) {
    const std::string effect = Effect("fx", "lambert", "");
    // The first "blue" takes the name, so "navy", which asks for it too, falls back to its id.
    // "plain" has no name at all. The bytes C3 A9 are the UTF-8 form of an accented e; in "\xA9_1"
    // the underscore is no hexadecimal digit and so ends the escape.
    const std::string materials =
        "<material id=\"blue_1\" name=\"blue\"><instance_effect url=\"#fx\"/></material>"
        "<material id=\"navy\" name=\"blue\"><instance_effect url=\"#fx\"/></material>"
        "<material id=\"oak_1\" name=\"oak\"><instance_effect url=\"#fx\"/></material>"
        "<material id=\"caf\xC3\xA9_1\" name=\"caf\xC3\xA9\"><instance_effect url=\"#fx\"/></material>" +
        Material("plain", "fx");
    // Bindings go by id, not by name: the symbols passed are ids, while the names expected below
    // are those the materials end up with.
    KVizMesh* mesh = Mesh(ReadWith("", effect, materials, {"blue_1", "navy", "oak_1", "caf\xC3\xA9_1", "plain"}));
    ASSERT_NE(mesh, nullptr);
    const char* const expected[] = {"blue", "navy", "oak", "caf\xC3\xA9", "plain"};
    for (int m = 0; m < 5; ++m) {
        ASSERT_NE(MaterialOf(mesh, m), nullptr) << m;
        EXPECT_STREQ(MaterialOf(mesh, m)->GetName(), expected[m]) << m;
    }
}

TEST_F(ColladaMaterialsTest, LibraryFailures) {
    // Each case spoils one library and leaves the others empty, so the error can come from that
    // one alone. The text for the unknown effect keeps the "#" of the url as it was written.
    const struct {
        const char* what;
        std::string images;
        std::string effects;
        std::string materials;
        const char* error;
    } cases[] = {
        {"image without init_from", "<image id=\"i\"/>", "", "",
         "ERROR: Image i has no input file."},
        {"effect without profile", "", "<effect id=\"e\"/>", "",
         "ERROR: no common profile found for library e"},
        {"material without effect", "", "", "<material id=\"m\"/>",
         "ERROR: no instance effect found for library m"},
        {"unknown effect", "", "", Material("m", "nothing"), "ERROR: Effect not found: #nothing"},
    };
    for (const auto& c : cases) {
        SetUp();
        KVizScene* scene = nullptr;
        // These faults make the whole read fail, unlike a texture whose image is missing, which
        // logs an error and lets the read go on.
        EXPECT_FALSE(Read(Document("<library_images>" + c.images +
                                   "</library_images>"
                                   "<library_effects>" +
                                   c.effects +
                                   "</library_effects>"
                                   "<library_materials>" +
                                   c.materials + "</library_materials>"),
                          scene))
            << c.what;
        EXPECT_TRUE(HasMessage(c.error)) << c.what << "\n" << Messages();
        TearDown();
    }
}

}  // namespace
