// Materials, textures and shape keys between host and VIZ, case by case.
#include <array>
#include <cmath>
#include <functional>
#include <iterator>

#include "mesh_transfer_support.h"
#include "platform/halvex/halvex_mesh_data.h"
#include "platform/halvex/halvex_scene_data.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/material_transfer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace material_transfer_test {

using namespace Halvex;
using mesh_transfer_test::MeshTransferTest;

namespace {

// The tests change and read the surface values on the material's first shader; the returned handle
// refers to that shader, so writes through it change the material.
Shader FirstShader(const Material& material) { return Shader(material.GetShaders().GetItem(0L)); }

// Creates the parameter directly in the shader's data. It is used for switches and single values
// such as L"mode" or L"transp", whereas SetColour writes into a colour parameter that is already
// there.
void AddParameter(const Shader& shader, const wchar_t* name, const CValue& value) { detail::MakeParameter(shader.Data(), name, value); }

// Writes red, green and blue only; any other component of the colour stays as it was.
void SetColour(const Shader& shader, const wchar_t* name, double r, double g, double b) {
    Parameter colour = shader.GetParameter(name);
    colour.PutParameterValue(L"red", CValue(r));
    colour.PutParameterValue(L"green", CValue(g));
    colour.PutParameterValue(L"blue", CValue(b));
}

// change is applied to a fresh material before the reading. One number per colour is enough
// because the rows set all three components alike; the next test tells components apart.
struct ReadCase {
    const char* title;
    const wchar_t* preset;
    std::function<void(Material&)> change;
    float diffuse, ambient, specular, shininess, transparency;
};

}  // namespace

// Reads one library material per row and compares it with the values the shading model lets
// through. The "constant" row shows what remains when nothing is read: 0.7, 0.3, 1.0, shininess 20
// and transparency 0. A 20 in the shininess column therefore means the shader's value was passed
// over, while a Phong read in full gives 50.
TEST_F(MeshTransferTest, HostShadersReadByModel) {
    const ReadCase cases[] = {
        {"phong reads everything", L"Phong", [](Material& m) { SetColour(FirstShader(m), L"specular", 0.5, 0.5, 0.5); }, 0.7f, 0.3f, 0.5f, 50.0f, 0.0f},
        {"mode 1 reads a Phong as Lambert", L"Phong",
         [](Material& m) {
             // Mode 1 takes diffuse and ambient but no highlight: the specular of 0.5 set here is
             // ignored and 1.0 remains, as does the shininess of 20.
             AddParameter(FirstShader(m), L"mode", CValue(1));
             SetColour(FirstShader(m), L"specular", 0.5, 0.5, 0.5);
         },
         0.7f, 0.3f, 1.0f, 20.0f, 0.0f},
        {"mode 4 reads the diffuse only", L"Phong",
         [](Material& m) {
             // Mode 4 takes the diffuse of 0.1 and nothing of the ambient, which stays at 0.3
             // although the shader says 0.9.
             AddParameter(FirstShader(m), L"mode", CValue(4));
             SetColour(FirstShader(m), L"diffuse", 0.1, 0.1, 0.1);
             SetColour(FirstShader(m), L"ambient", 0.9, 0.9, 0.9);
         },
         0.1f, 0.3f, 1.0f, 20.0f, 0.0f},
        {"mode 7 reads no colour but the transparency", L"Phong",
         [](Material& m) {
             // In mode 7 the diffuse of 0.1 is passed over, but the transparency of 0.4 is still
             // read, so the two do not depend on each other.
             AddParameter(FirstShader(m), L"mode", CValue(7));
             SetColour(FirstShader(m), L"diffuse", 0.1, 0.1, 0.1);
             SetColour(FirstShader(m), L"transparency", 0.4, 0.4, 0.4);
         },
         0.7f, 0.3f, 1.0f, 20.0f, 0.4f},
        {"constant keeps the defaults", L"Constant", [](Material& m) { SetColour(FirstShader(m), L"diffuse", 0.1, 0.1, 0.1); }, 0.7f, 0.3f,
         1.0f, 20.0f, 0.0f},
        {"a textured diffuse keeps its default", L"Lambert",
         [](Material& m) {
             // Receives the image shader made by the connection. Once the diffuse is driven by a
             // texture, its plain colour is no longer taken as the material's value.
             CRef image;
             FirstShader(m).GetParameter(L"diffuse").ConnectFromPreset(L"Image", hxTextureShaderFamily, image);
         },
         0.7f, 0.3f, 1.0f, 20.0f, 0.0f},
        {"inverted transparency", L"Blinn",
         [](Material& m) {
             // The inversion gives 1 - 0.2 = 0.8.
             SetColour(FirstShader(m), L"transparency", 0.2, 0.2, 0.2);
             AddParameter(FirstShader(m), L"inverttrans", CValue(true));
         },
         0.7f, 0.3f, 1.0f, 20.0f, 0.8f},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.title);
        Material material = Host::AddLibraryMaterial(c.preset, L"m");
        c.change(material);
        // Made anew for each row, since the reading leaves alone what it does not take; values
        // kept from an earlier row would pass for defaults.
        HostMaterialValues values;
        GeometryConverter::ReadHostMaterial(material, values);
        // Each colour is probed at another index, which covers red, green and blue across the
        // checks.
        EXPECT_FLOAT_EQ(values.diffuse[0], c.diffuse);
        EXPECT_FLOAT_EQ(values.ambient[1], c.ambient);
        EXPECT_FLOAT_EQ(values.specular[2], c.specular);
        EXPECT_FLOAT_EQ(values.shininess, c.shininess);
        EXPECT_NEAR(values.transparency[0], c.transparency, 1e-6);
    }
}

// Every value the export takes from a shader, each colour's components told apart: the two
// optional terms (their colour or single value, inversion, scale) and a term switched off, which
// also ends the reading.
TEST_F(MeshTransferTest, HostShaderValuesReadComponentByComponent) {
    using Colour = std::array<float, 3>;
    // Every row starts from a plain Phong, so columns it does not touch show that shader's own
    // values, such as shininess 50 and a factor of 1 for both optional terms.
    const struct {
        const char* title;
        std::function<void(const Shader&)> change;
        Colour diffuse, ambient, specular, transparency, reflection;
        float shininess, transparencyFactor, reflectionFactor;
    } cases[] = {
        {"colours",
         [](const Shader& s) {
             SetColour(s, L"diffuse", 0.1, 0.2, 0.3);
             SetColour(s, L"ambient", 0.4, 0.5, 0.6);
             SetColour(s, L"specular", 0.7, 0.8, 0.9);
             Parameter(s.GetParameter(L"shiny")).PutValue(CValue(12.0));
         },
         {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 12.0f, 1.0f, 1.0f},
        {"both terms",
         [](const Shader& s) {
             // The scale is kept apart from the colour: transparency stays 0.15, 0.25, 0.35 with a
             // factor of 0.5. The reflection is inverted per component, so 0.45, 0.55, 0.65 become
             // 0.55, 0.45, 0.35, and its scale of 0.75 goes into the factor without inversion.
             SetColour(s, L"transparency", 0.15, 0.25, 0.35);
             Parameter(s.GetParameter(L"scaletrans")).PutValue(CValue(0.5));
             SetColour(s, L"reflectivity", 0.45, 0.55, 0.65);
             Parameter(s.GetParameter(L"scalerefl")).PutValue(CValue(0.75));
             AddParameter(s, L"invertrefl", CValue(true));
         },
         {0.7f, 0.7f, 0.7f}, {0.3f, 0.3f, 0.3f}, {1.0f, 1.0f, 1.0f}, {0.15f, 0.25f, 0.35f}, {0.55f, 0.45f, 0.35f}, 50.0f, 0.5f, 0.75f},
        {"single values where no colour",
         [](const Shader& s) {
             // The colour parameters must be gone for the single values to be used. Each is then
             // spread over all three components, 0.2 for the transparency and 0.6 for the
             // reflection, with the factors left at 1.
             detail::DeleteObject(s.GetParameter(L"transparency").Data());
             detail::DeleteObject(s.GetParameter(L"reflectivity").Data());
             AddParameter(s, L"transp", CValue(0.2));
             AddParameter(s, L"reflect", CValue(0.6));
         },
         {0.7f, 0.7f, 0.7f}, {0.3f, 0.3f, 0.3f}, {1.0f, 1.0f, 1.0f}, {0.2f, 0.2f, 0.2f}, {0.6f, 0.6f, 0.6f}, 50.0f, 1.0f, 1.0f},
        {"reflection switched off",
         [](const Shader& s) {
             // A term switched off loses its colour as well as its factor: the reflectivity set
             // here does not show. The transparency keeps its factor of 1.
             SetColour(s, L"reflectivity", 0.45, 0.55, 0.65);
             AddParameter(s, L"reflect_inuse", CValue(false));
         },
         {0.7f, 0.7f, 0.7f}, {0.3f, 0.3f, 0.3f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 50.0f, 1.0f, 0.0f},
        {"transparency switched off ends the reading",
         [](const Shader& s) {
             // The reflection is not switched off here, yet it comes out as zero with factor 0,
             // because the transparency is read first and ends the reading.
             SetColour(s, L"transparency", 0.15, 0.25, 0.35);
             SetColour(s, L"reflectivity", 0.45, 0.55, 0.65);
             AddParameter(s, L"refract_inuse", CValue(false));
         },
         {0.7f, 0.7f, 0.7f}, {0.3f, 0.3f, 0.3f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 50.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Material material = Host::AddLibraryMaterial(L"Phong", L"m");
        c.change(FirstShader(material));
        HostMaterialValues values;
        GeometryConverter::ReadHostMaterial(material, values);
        // Pairs each array in values with its expected colour, so one loop can compare them all.
        // The pointers refer to the local values and are good only within this pass. A failure
        // prints the index k: 0 diffuse, 1 ambient, 2 specular, 3 transparency, 4 reflection.
        const std::pair<const float*, Colour> colours[] = {{values.diffuse, c.diffuse},           {values.ambient, c.ambient},
                                                           {values.specular, c.specular},         {values.transparency, c.transparency},
                                                           {values.reflection, c.reflection}};
        for (std::size_t k = 0; k < std::size(colours); ++k)
            for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(colours[k].first[i], colours[k].second[i]) << "colour " << k << " component " << i;
        EXPECT_FLOAT_EQ(values.shininess, c.shininess);
        EXPECT_FLOAT_EQ(values.transparencyFactor, c.transparencyFactor);
        EXPECT_FLOAT_EQ(values.reflectionFactor, c.reflectionFactor);
    }
}

// Follows materials through naming, export and import. On export, a VIZ material is reused if one
// of the right name is already held by the scene; on import, the last argument decides whether a
// host material made earlier is used again.
TEST_F(MeshTransferTest, OneVizMaterialPerHostMaterialAndBack) {
    X3DObject first = root_.AddNull(L"first"), second = root_.AddNull(L"second");
    Material shared = first.AddMaterial(L"Phong", false, L"Shared");
    // Two users are needed for the naming checks: the material's own name must win over that of
    // its first user.
    second.SetMaterial(shared);
    EXPECT_EQ(GetMaterialExportName(shared, 511), CString(L"Shared"));  // its own name, not its first user's
    // "Shared" has six letters and the limit is 5; the name is not cut but replaced by the general
    // one.
    EXPECT_EQ(GetMaterialExportName(shared, 5), CString(L"material"));
    shared.PutName(CString());  // a material without a name takes its first user's
    EXPECT_EQ(GetMaterialExportName(shared, 511), CString(L"first"));
    // The name is put back because the exports below find the material by it.
    shared.PutName(L"Shared");

    PluginNode* node = Node("n");
    // The node joins the scene before anything is exported, as the sharing works only through
    // materials the scene holds.
    mScene->GetRootNode()->AddChild(node);
    auto* converter = new GeometryConverter(manager_.get(), node);
    KVizMesh* a = manager_->CreateKVizMesh("a");
    KVizMesh* b = manager_->CreateKVizMesh("b");
    node->SetNodeAttribute(a);
    // Written by every ExportMaterial call: true when a VIZ material was made, false when an
    // existing one was used. The checks after each call rely on it being overwritten.
    bool created = false;
    EXPECT_EQ(converter->ExportMaterial(shared, a, created, 0), 0);
    EXPECT_TRUE(created);
    EXPECT_EQ(converter->ExportMaterial(shared, a, created, 0), 0);  // found by name in the layer
    EXPECT_FALSE(created);
    mScene->GetRootNode()->AddChild(Node("m"));
    // Child 1 is the node "m" added just above; "n" went in first as child 0. Adding another child
    // before this point would shift the index.
    static_cast<KVizNode*>(mScene->GetRootNode()->GetChild(1))->SetNodeAttribute(b);
    EXPECT_EQ(converter->ExportMaterial(shared, b, created, 0), 0);
    EXPECT_FALSE(created);
    EXPECT_EQ(a->GetMaterial(0), b->GetMaterial(0));

    // Only a material the scene holds is shared: one made for a mesh of a node outside the scene
    // is made again for a mesh inside it, which every later mesh then shares.
    Material other = first.AddMaterial(L"Phong", false, L"Other");
    KVizMesh* outside = manager_->CreateKVizMesh("outside");
    // This node is deliberately not added to the root node, so its mesh and the material on it
    // stay outside the scene.
    Node("outside")->SetNodeAttribute(outside);
    EXPECT_EQ(converter->ExportMaterial(other, outside, created, 0), 0);
    EXPECT_TRUE(created);
    KVizMesh* inside[2] = {manager_->CreateKVizMesh("c"), manager_->CreateKVizMesh("d")};
    for (KVizMesh* mesh : inside) {
        PluginNode* holder = Node("holder");
        mScene->GetRootNode()->AddChild(holder);
        holder->SetNodeAttribute(mesh);
    }
    // The copy on the outside mesh is not found, so a second one is made. The next call, for the
    // other mesh, finds that one and reports false.
    EXPECT_EQ(converter->ExportMaterial(other, inside[0], created, 0), 0);
    EXPECT_TRUE(created);
    EXPECT_NE(inside[0]->GetMaterial(0), outside->GetMaterial(0));
    EXPECT_EQ(converter->ExportMaterial(other, inside[1], created, 0), 0);
    EXPECT_FALSE(created);
    EXPECT_EQ(inside[1]->GetMaterial(0), inside[0]->GetMaterial(0));
    // A different host material must not fall together with the one exported earlier under the
    // name Shared.
    EXPECT_NE(inside[0]->GetMaterial(0), a->GetMaterial(0));

    // Back: diffuse times its factor; a shared VIZ material gives one host material.
    KVizSurfacePhong* phong = KVizSurfacePhong::Create(manager_.get(), "Model::look");
    // Colour and factor are multiplied on import, 0.5 * 0.5 = 0.25, and the name loses its
    // "Model::" prefix.
    phong->GetDiffuseColor().Set(vizVectorTemplate3<double>(0.5, 0.5, 0.5));
    phong->GetDiffuseFactor().Set(0.5);
    X3DObject x = root_.AddNull(L"x"), y = root_.AddNull(L"y");
    converter->ImportMaterial(phong, x, true);
    converter->ImportMaterial(phong, y, true);
    const Material imported = x.GetOwnMaterial();
    EXPECT_EQ(imported, y.GetOwnMaterial());
    EXPECT_EQ(imported.GetName(), CString(L"look"));
    EXPECT_DOUBLE_EQ(static_cast<double>(FirstShader(imported).GetParameter(L"diffuse").GetParameterValue(L"green")), 0.25);
    // With the last argument false, the null does not get the material that x and y share,
    // although the VIZ material is the same.
    converter->ImportMaterial(phong, root_.AddNull(L"z"), false);
    EXPECT_NE(X3DObject(root_.FindChildren(L"z").GetItem(0L)).GetOwnMaterial(), imported);
}

// Exports the grid once to get a VIZ texture, then imports that texture onto a new mesh. The clip
// and the projection found there must show the grid's cropping and placement.
TEST_F(MeshTransferTest, TexturePlacementCroppingAndGhosts) {
    X3DObject object = BuildGrid();
    PluginNode* node = Export(object);
    KVizMesh* mesh = MeshOf(node);
    ASSERT_NE(mesh, nullptr);
    // The export left its converter on the node, and the cast relies on its being a
    // GeometryConverter. The same one is used for the import below.
    auto* converter = static_cast<GeometryConverter*>(node->GetConverter());
    KVizTexture* texture = mesh->GetTexture(0, 0);
    ASSERT_NE(texture, nullptr);
    // The same material again: the same texture.
    EXPECT_EQ(converter->ExportTexture(object.GetMaterial(), mesh, false, 0, Texture()), 0);
    // Exporting the material a second time must not add another texture to the layer.
    EXPECT_EQ(mesh->GetTextureCount(0), 1);

    // Back into a fresh host: the cropping and the projection's placement come back.
    Host::Reset();
    // The host was reset just above, so the earlier object must not be used any more. The texture
    // is on the VIZ side and carries the values across.
    X3DObject copy = root_.AddPolygonMesh(MATH::CVector3Array{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {3, 0, 1, 2}, L"copy");
    // The copy needs a material before the import, since the image clip is looked up through it
    // afterwards.
    copy.AddMaterial(L"Phong", false, L"look");
    // The two axes cover both rules: the host keeps the reciprocal, so 2 becomes 0.5 in v, and the
    // 0 in u, which has no reciprocal, is taken as 1.
    texture->SetScale(0.0, 2.0, 1.0);
    EXPECT_EQ(converter->ImportTexture(texture, "copy", copy, copy), KString("Textured"));
    const ImageClip2 clip = copy.GetMaterial().GetCurrentImageClip();
    ASSERT_TRUE(clip.IsValid());
    // The clip's limits are fractions of the image: 0.25 to 0.75 keeps the middle half across, and
    // 0.5 to 1.0 keeps half of the height.
    EXPECT_DOUBLE_EQ(static_cast<double>(clip.GetParameterValue(L"Xmin")), 0.25);
    EXPECT_DOUBLE_EQ(static_cast<double>(clip.GetParameterValue(L"Ymin")), 0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(clip.GetParameterValue(L"Xmax")), 0.75);
    EXPECT_DOUBLE_EQ(static_cast<double>(clip.GetParameterValue(L"Ymax")), 1.0);
    ProjectItem definition;
    FindUVProjectionDefinition(copy, definition);
    ASSERT_TRUE(definition.IsValid());
    EXPECT_DOUBLE_EQ(static_cast<double>(definition.GetParameterValue(L"projsclu")), 1.0);  // 0 counts as 1
    EXPECT_DOUBLE_EQ(static_cast<double>(definition.GetParameterValue(L"projsclv")), 0.5);
    EXPECT_NEAR(static_cast<double>(definition.GetParameterValue(L"projrotw")), 30.0, 1e-4);
    // The two directions differ on purpose, so exchanged wrap flags would be noticed.
    EXPECT_TRUE(static_cast<bool>(definition.GetParameterValue(L"wrap_u")));
    EXPECT_FALSE(static_cast<bool>(definition.GetParameterValue(L"wrap_v")));

    // A texture of this name is not imported under its own name; the call answers with the fixed
    // ghost name.
    KVizTexture* ghost = manager_->CreateKVizTexture("MayaGhost");
    EXPECT_EQ(converter->ImportTexture(ghost, "copy", copy, copy), KString(kGhostTextureName));
    KVizTexture* empty = manager_->CreateKVizTexture("nofile");
    // No file was set on this texture, and the call simply returns the texture's own name.
    EXPECT_EQ(converter->ImportTexture(empty, "copy", copy, copy), KString("nofile"));
}

TEST_F(MeshTransferTest, ProjectionScaleZeroAndMissingSupport) {
    X3DObject object = BuildGrid();
    // A scale of 0 exports as 1; a clip of size 0 takes no cropping; without a texture support the
    // export warns.
    ProjectItem definition;
    FindUVProjectionDefinition(object, definition);
    definition.PutParameterValue(L"projsclu", CValue(0.0));
    // Every texture support is removed before the export, which still has to deliver the texture
    // and its scale along with the warning.
    for (const CRef& support : object.FindChildren(CString(), hxTextureSupportType, {}, false).Items()) detail::DeleteObject(support.Data());
    ImageClip2 clip = object.GetMaterial().GetCurrentImageClip();
    // Written into the scene data behind the clip. Only the width becomes 0, but the vertical
    // cropping must vanish too, as the sum of all four sides shows.
    detail::Scene(*clip.Data()).width = 0;
    KVizMesh* mesh = MeshOf(Export(object));
    const KVizTexture* texture = mesh->GetTexture(0, 0);
    EXPECT_EQ(texture->GetScale()[0], 1.0);
    EXPECT_EQ(texture->GetCroppingLeft() + texture->GetCroppingTop() + texture->GetCroppingRight() + texture->GetCroppingBottom(), 0);
    // Exactly one warning is expected, and it names the object.
    EXPECT_EQ(mesh_transfer_test::Details(*mNotification, kMessageMissingTextureSupport), std::vector<std::string>{"grid"});
}

// Saves three keys on a mesh of two quads sharing an edge and exports them twice, first onto an
// ordinary mesh and then onto a grid. Only "move" may arrive: the result key is passed over
// silently, while the partial one is reported.
TEST_F(MeshTransferTest, ShapeKeysSkipResultsAndPartialClustersAndTransposeGrids) {
    X3DObject object = root_.AddPolygonMesh(
        MATH::CVector3Array{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}}, {4, 0, 1, 2, 3, 4, 1, 4, 5, 2}, L"keys");
    Geometry geometry = object.GetActivePrimitive().GetGeometry();
    CLongArray all{0, 1, 2, 3, 4, 5};
    CDoubleArray offsets(18, 0.0);
    // The offsets lie flat as x, y, z per point, so index 3 * i is the x of point i. Unequal
    // offsets make a wrong point order visible.
    for (int i = 0; i < 6; ++i) offsets[static_cast<std::size_t>(i) * 3] = i;  // x moves by the point's number
    geometry.SaveShapeKey(0, -1, 0, 2, L"move", all, offsets);
    geometry.SaveShapeKey(1, -1, 0, 2, L"myResultShapeKey", all, offsets);
    // Covers two of the six points. A VIZ shape holds a position for each control point, so this
    // key is left out and its name goes into the warning.
    geometry.SaveShapeKey(2, -1, 0, 2, L"part", CLongArray{0, 1}, CDoubleArray(6, 0.0));

    PluginNode* node = Node("keys", object);
    // Without this the node would have nowhere to report to, and the check of the warning below
    // relies on mNotification.
    node->mUserNotification = mNotification.get();
    auto* converter = new GeometryConverter(manager_.get(), node);
    KVizMesh* mesh = manager_->CreateKVizMesh("");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(6);
    mesh->InitNormals(0);
    // The VIZ points are placed differently from the host's on purpose. The shape is the VIZ point
    // plus the key's offset, so point 3 must give 30 + 3 = 33, which the host's own positions
    // could not produce.
    for (int i = 0; i < 6; ++i) mesh->GetControlPoints()[i] = KVizVec4(10 * i, 0, 0, 1);
    converter->ExportShapeKeys(object, mesh, 6, false, 0, 0);
    ASSERT_EQ(mesh->GetShapeCount(), 1);
    EXPECT_STREQ(mesh->GetShapeName(0), "move");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mesh->GetShape(0)->GetControlPoints()[i][0], 11.0 * i) << i;
    EXPECT_EQ(mesh_transfer_test::Details(*mNotification, kMessageIncompatibleClusterShape), std::vector<std::string>{"part"});
    // The key's own mode is back.
    const CRef move = SceneItem(object.GetShapeAnimatedClusters().GetItem(0L)).GetLocalProperties().GetItem(L"move");
    EXPECT_EQ(static_cast<int>(ProjectItem(move).GetParameterValue(L"KeyType")), 2);

    // A 2 by 3 grid takes its points 0..5 from the key's 0, 2, 4, 1, 3, 5.
    KVizMesh* grid = manager_->CreateKVizMesh("");
    // The grid's points are left as initialised, at zero, so the shape shows the bare offsets,
    // which are the numbers of the source points.
    grid->InitControlPoints(6);
    grid->InitNormals(0);
    converter->ExportShapeKeys(object, grid, 6, true, 2, 3);
    // The key runs through the shorter side first. Point i of the grid lies in row i / 3 and
    // column i % 3 and takes source point column * 2 + row: for i = 4 that is row 1, column 1, so
    // 3.
    const int order[] = {0, 2, 4, 1, 3, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(grid->GetShape(0)->GetControlPoints()[i][0], order[i]) << i;
}

}  // namespace material_transfer_test
