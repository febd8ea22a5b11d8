// The per-vertex fields of old-generation VIZ 5 model blocks, read from hand-written text files
// and from a mesh the VIZ 5 writer wrote: normals, groups, colours, assignments, UVs, geometry
// layers, the grid description and the completion of texture elements, with the counts a corrupt
// file may give.
#include "formats/viz/kviz_reader_viz5_geometry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file/iviz_object.h"
#include "file/kviz_field_values.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"

namespace {

using LE = KVizLayerElement;

// Closing comes before destroying, so no open file is left behind. The unique_ptr skips the
// deleter when it holds null, so a test that never opened a file needs no special case.
struct FileDeleter {
    void operator()(IVizObject* file) const {
        file->CloseFile();
        file->Destroy();
    }
};

// Each test writes a VIZ text file, enters its first "Model" block, and runs single field readers
// on a mesh built in memory. The field readers get the same open file, so they all look for their
// fields inside that block.
class KVizViz5GeometryFieldsTest : public viz_test::VizFileTest {
protected:
    KVizViz5GeometryFieldsTest() : VizFileTest(false) {}

    // The file is released before the base fixture is torn down. Left to the member's destructor,
    // it would be closed only after the base teardown had run.
    void TearDown() override {
        mFile.reset();
        VizFileTest::TearDown();
    }

    // Opens a text file whose one "Model" block holds the fields given, and enters that block.
    bool OpenModel(const std::string& fields) {
        const std::string path = (mFolder / "old.viz").string();
        // The stream is a temporary, so the text is flushed and the file closed at the end of this
        // statement, before Enter opens it by name.
        std::ofstream(path) << "; VIZ 5.8.0 project file\nModel: \"Model::M\" {\n"
                            << fields << "\n}\n";
        return Enter(path);
    }
    // Replacing the pointer closes the file of an earlier call, so one test can open several in
    // turn. The chain stops at the first step that fails and returns false. On success the file
    // stands inside the first "Model" block, which is not left again until the file is replaced or
    // released.
    bool Enter(const std::string& path) {
        mFile.reset(IVizObject::Create());
        return mFile->OpenFile(path.c_str(), false, true, nullptr) &&
               mFile->FieldReadBegin("Model") && mFile->FieldReadBlockBegin();
    }
    // Every call makes a new object on the open file, so results pass from one read to the next
    // through the mesh and the file, not through this object.
    KVizViz5GeometryFields Fields() { return KVizViz5GeometryFields(*mFile, mManager.get(), mTextures); }

    // A triangle on 0, 1, 2 and a quad on 3, 4, 5, 6.
    KVizMesh* Mesh() {
        // Seven control points, two polygons and 3 + 4 = 7 polygon vertices. The field counts in
        // the tests are chosen against these numbers: two values fit the polygons, seven fit the
        // points or the polygon vertices.
        KVizMesh* mesh = mManager->CreateKVizMesh("m");
        mesh->InitControlPoints(7);
        mesh->ReservePolygons(2, 7);
        mesh->BeginPolygon();
        for (int i : {0, 1, 2}) mesh->AddPolygon(i);
        mesh->BeginPolygon();
        for (int i : {3, 4, 5, 6}) mesh->AddPolygon(i);
        return mesh;
    }
    // The position in mTextures is what a texture id in a file refers to: after
    // AddModelTextures(2), id 1 is "T1" and id 2 is out of range.
    void AddModelTextures(int count) {
        for (int i = 0; i < count; ++i) {
            mTextures.push_back(mManager->CreateKVizTexture(("T" + std::to_string(i)).c_str()));
        }
    }

    std::unique_ptr<IVizObject, FileDeleter> mFile;
    std::vector<KVizTexture*> mTextures;
};

// A null element gives an empty list, just as an element without indices does. Where that
// difference matters, the tests check the pointer as well.
std::vector<int> Indices(const KVizLayerElement* element) {
    std::vector<int> out;
    for (int i = 0; element && i < element->GetIndexArray().GetCount(); ++i) {
        out.push_back(element->GetIndexArray()[i]);
    }
    return out;
}

TEST_F(KVizViz5GeometryFieldsTest, NormalsAndPolygonGroupsByTheirCounts) {
    // Two groups match the mesh's two polygons and are taken. Three groups do not, so none is
    // used: both polygons report group 0 and no element is made, just as when the field is
    // missing.
    const struct {
        const char* fields;
        std::vector<int> groups;
        bool element;
    } cases[] = {
        {"PolygonGroup: 4,9", {4, 9}, true},
        {"PolygonGroup: 4,9,1", {0, 0}, false},
        {"", {0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        // Seven normals, one for each control point, which is why the mapping below is by control
        // point. The third one is 1,0,0, checked at index 2.
        ASSERT_TRUE(OpenModel(std::string("Normals: 0,0,1, 0,1,0, 1,0,0, 0,0,1, 0,0,1, 0,0,1, "
                                          "0,0,1\n") + c.fields));
        KVizMesh* mesh = Mesh();
        Fields().ReadMeshNormals(mesh);
        Fields().ReadMeshPolygonGroups(mesh);
        const KVizLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
        ASSERT_NE(normals, nullptr);
        EXPECT_EQ(normals->GetMappingMode(), LE::eByControlPoint);
        EXPECT_EQ(normals->GetDirectCount(), 7);
        EXPECT_EQ(normals->GetDirectAt(2)[0], 1.0);
        EXPECT_EQ(std::vector<int>({mesh->GetPolygonGroup(0), mesh->GetPolygonGroup(1)}), c.groups);
        const KVizLayerElementPolygonGroup* groups = mesh->GetLayer(0)->GetPolygonGroups();
        EXPECT_EQ(groups != nullptr, c.element);
        if (groups) {
            EXPECT_EQ(Indices(groups), c.groups);
        }
    }
}

TEST_F(KVizViz5GeometryFieldsTest, VertexColoursKeptOnlyWhenTheyMatchTheirMapping) {
    // A colour takes four numbers. In the first case four colours are enough because seven indices
    // cover the polygon vertices. The second has two colours for seven control points and is
    // refused, while the third has all seven. Mapping by edge is refused whatever its count.
    const struct {
        const char* block;
        bool kept;
        int mapping;
        int reference;
    } cases[] = {
        {"MappingInformationType: \"ByPolygonVertex\"\n Colors: 1,0,0,1.5, 0,1,0,1, 0,0,1,1, "
         "1,1,1,1\n ColorIndex: 0,1,2,3,0,1,2",
         true, LE::eByPolygonVertex, LE::eIndexToDirect},
        {"MappingInformationType: \"ByVertice\"\n Colors: 1,0,0,1, 0,1,0,1", false, 0, 0},
        {"MappingInformationType: \"ByVertice\"\n Colors: 1,0,0,1, 0,1,0,1, 0,0,1,1, 1,1,1,1, "
         "1,0,0,1, 0,1,0,1, 0,0,1,1",
         true, LE::eByControlPoint, LE::eDirect},
        {"MappingInformationType: \"ByEdge\"\n Colors: 1,0,0,1", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        ASSERT_TRUE(OpenModel(std::string("VertexColorInfo: {\n Version: 100\n ") + c.block +
                              "\n}"));
        KVizMesh* mesh = Mesh();
        EXPECT_EQ(Fields().ReadMeshVertexColors(mesh), c.kept);
        const KVizLayerElementVertexColor* colors = mesh->GetLayer(0)->GetVertexColors();
        ASSERT_NE(colors, nullptr);
        // A refused block still leaves an element on the layer, but with both arrays empty, so no
        // colour or index that disagrees with the mesh remains.
        if (!c.kept) {
            EXPECT_EQ(colors->GetDirectCount(), 0);
            EXPECT_EQ(colors->GetIndexArray().GetCount(), 0);
            continue;
        }
        EXPECT_EQ(colors->GetMappingMode(), c.mapping);
        EXPECT_EQ(colors->GetReferenceMode(), c.reference);
        // Only the first case proves the clamp, with its alpha of 1.5; the other kept case already
        // has 1.
        EXPECT_EQ(colors->GetDirectAt(0).Get(3), 1.0) << "alpha clamped";
    }
}

TEST_F(KVizViz5GeometryFieldsTest, UVMappingModesAndTheirUVs) {
    AddModelTextures(1);
    // In the second case there is no index field, so the indices simply count the three UVs,
    // 0,1,2, and are not extended to the seven polygon vertices. In the third, two UVs by vertex
    // become seven, one for each control point, and need no indices.
    const struct {
        const char* fields;
        int mapping;
        int uvs;
        std::vector<int> indices;
    } cases[] = {
        {"MappingInformationType: \"ByPolygon\"\nTextureUV: 0,0, 1,0, 1,1\n"
         "TextureUVVerticeIndex: 0,1,2,0,1,2,0",
         LE::eByPolygonVertex, 3, {0, 1, 2, 0, 1, 2, 0}},
        {"MappingInformationType: \"ByPolygon\"\nTextureUV: 0,0, 1,0, 1,1",
         LE::eByPolygonVertex, 3, {0, 1, 2}},
        {"MappingInformationType: \"ByVertice\"\nTextureUV: 0,0, 1,0", LE::eByControlPoint, 7, {}},
        // Type 2 leaves the UVs unmapped, and they are then read one per control point.
        {"UVType: 2\nTexturePUV: 0,0, 1,0", LE::eNoMapping, 7, {}},
        {"UVType: 1\nTextureUV: 0,0", LE::eByPolygonVertex, 1, {0}},
        {"TextureType: \"ByFace\"", LE::eNoMapping, 0, {}},
        {"TextureType: \"ByModel\"", LE::eByPolygonVertex, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        ASSERT_TRUE(OpenModel(c.fields));
        KVizMesh* mesh = Mesh();
        // The mapping mode has to be read first because the number of UVs stored depends on it:
        // two pairs become seven when mapped by vertex, but three pairs stay three when mapped by
        // polygon.
        Fields().ReadMeshUVMappingMode(mesh);
        Fields().ReadMeshTextureUV(mesh);
        Fields().ReadMeshTextureVertexIndex(mesh);
        const KVizLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs(LE::eDiffuseTexture);
        ASSERT_NE(uvs, nullptr);
        EXPECT_EQ(uvs->GetMappingMode(), c.mapping);
        EXPECT_EQ(uvs->GetDirectCount(), c.uvs);
        EXPECT_EQ(Indices(uvs), c.indices);
    }
}

TEST_F(KVizViz5GeometryFieldsTest, AssignationsAndIds) {
    // Indices into no material: the element is taken off layer 0.
    ASSERT_TRUE(OpenModel("MaterialAssignation: \"ByVertice\"\nMaterials: 0,0,0,0,0,0,0"));
    // The seven ids are all 0, but the mesh has no material for 0 to refer to.
    KVizMesh* mesh = Mesh();
    Fields().ReadMeshAssignationModes(mesh);
    Fields().ReadMeshMaterialIds(mesh);
    EXPECT_EQ(mesh->GetLayer(0)->GetMaterials(), nullptr);

    // With a material: by polygon, its ids kept.
    ASSERT_TRUE(OpenModel("MaterialAssignation: \"ByPolygon\"\nMaterials: 0,0"));
    mesh = Mesh();
    // The material must be on the mesh before the ids are read; otherwise the element would be
    // removed as in the case above.
    mesh->AddMaterial(KVizSurfaceLambert::Create(mManager.get(), "Red"));
    Fields().ReadMeshAssignationModes(mesh);
    Fields().ReadMeshMaterialIds(mesh);
    ASSERT_NE(mesh->GetLayer(0)->GetMaterials(), nullptr);
    EXPECT_EQ(mesh->GetMaterialMappingMode(), LE::eByPolygon);
    EXPECT_EQ(Indices(mesh->GetLayer(0)->GetMaterials()), (std::vector<int>{0, 0}));

    // Texture modes only with model textures; ids appended; without ids the last texture.
    AddModelTextures(2);
    ASSERT_TRUE(OpenModel("TextureMode: \"ByPolygon\"\nTextureId: 1,0"));
    mesh = Mesh();
    Fields().ReadMeshAssignationModes(mesh);
    Fields().ReadMeshTextureIds(mesh);
    const KVizLayerElementTexture* textures = mesh->GetLayer(0)->GetTextures(LE::eDiffuseTexture);
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(textures->GetMappingMode(), LE::eByPolygon);
    EXPECT_EQ(Indices(textures), (std::vector<int>{1, 0}));
    ASSERT_TRUE(OpenModel("TextureMode: \"ByModel\""));
    mesh = Mesh();
    // Here the mesh itself holds both textures and the file gives no ids. In the case before, the
    // textures were only in the model's list and the indices came from "TextureId".
    mesh->AddTexture(mTextures[0]);
    mesh->AddTexture(mTextures[1]);
    Fields().ReadMeshAssignationModes(mesh);
    Fields().ReadMeshTextureIds(mesh);
    EXPECT_EQ(Indices(mesh->GetLayer(0)->GetTextures(LE::eDiffuseTexture)),
              (std::vector<int>{0, 1}));
}

TEST_F(KVizViz5GeometryFieldsTest, GeometryLayersAddLayersAfterTheExistingOnes) {
    AddModelTextures(2);
    // The first layer mixes good and bad data: texture id 7 with only two model textures, a count
    // of a million for two UVs, and UV id 5 where only 0 and 1 exist. The second has a UV mode
    // that is not known.
    ASSERT_TRUE(OpenModel(
        "Normals: 0,0,1\n"
        "GeometryLayer:  {\n LayerIndex: 0\n LayerTextureInfo:  {\n TextureBlendMode: 1\n"
        " TextureMode: 6\n TextureIdCount: 2\n TextureId: 1,7\n UVMode: 8\n UVCount: 1000000\n"
        " UV: 0,0, 1,1\n UVIdCount: 7\n UVId: 0,1,1,0,5,0,1\n }\n}\n"
        "GeometryLayer:  {\n LayerIndex: 1\n LayerTextureInfo:  {\n TextureMode: 2\n"
        " TextureId: 0\n UVMode: 5\n }\n}"));
    KVizMesh* mesh = Mesh();
    // Layer 0 holds the normals, so the blocks with "LayerIndex" 0 and 1 become layers 1 and 2 and
    // the mesh ends with three.
    Fields().ReadMeshNormals(mesh);
    // The false result reports bad data but does not stop the read. Both layers are still added,
    // and the checks below show what each one keeps.
    EXPECT_FALSE(Fields().ReadOldGeometryExtras(mesh, nullptr))
        << "an out-of-range UV id and an unknown UV mode";
    ASSERT_EQ(mesh->GetLayerCount(), 3);
    const KVizLayer* first = mesh->GetLayer(1);
    const KVizLayerElementTexture* textures = first->GetTextures(LE::eDiffuseTexture);
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(textures->GetMappingMode(), LE::eByPolygon);
    EXPECT_EQ(textures->GetBlendMode(), KVizLayerElementTexture::eAdd);
    ASSERT_EQ(textures->GetDirectCount(), 1);
    // The element stores only the textures it uses, so file ids are renumbered: id 1 becomes index
    // 0 because T1 is the only entry. Id 7 falls back to index 0 as well.
    EXPECT_EQ(textures->GetDirectAt(0), mTextures[1]);
    EXPECT_EQ(Indices(textures), (std::vector<int>{0, 0})) << "id 7 names no model texture";
    const KVizLayerElementUV* uvs = first->GetUVs(LE::eDiffuseTexture);
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ(uvs->GetDirectCount(), 2) << "the count read only as far as the UVs present";
    // The file has 0,1,1,0,5,0,1. Only the 5 is past the two UVs, and it becomes 0; the other ids
    // keep their places, so there is still one index for each polygon vertex.
    EXPECT_EQ(Indices(uvs), (std::vector<int>{0, 1, 1, 0, 0, 0, 1}));
    const KVizLayer* second = mesh->GetLayer(2);
    EXPECT_EQ(second->GetTextures(LE::eDiffuseTexture)->GetMappingMode(), LE::eAllSame);
    EXPECT_EQ(second->GetUVs(LE::eDiffuseTexture)->GetMappingMode(), LE::eNoMapping);

    // On a NURB mode 6 leaves the mapping none and the id is read as one.
    ASSERT_TRUE(OpenModel("GeometryLayer:  {\n LayerTextureInfo:  {\n TextureMode: 6\n"
                          " TextureId: 1\n }\n}"));
    KVizNurb* nurb = mManager->CreateKVizNurb("n");
    // This block has no "LayerIndex" and the NURB is new, so the texture lands on layer 0. The
    // same mode 6 gave by-polygon mapping on the mesh above.
    EXPECT_FALSE(Fields().ReadGeometryLayers(nurb));
    const KVizLayerElementTexture* single = nurb->GetLayer(0)->GetTextures(LE::eDiffuseTexture);
    EXPECT_EQ(single->GetMappingMode(), LE::eNoMapping);
    EXPECT_EQ(single->GetDirectAt(0), mTextures[1]);

    // Without layers, a mesh's model textures go to layer 0, each once.
    ASSERT_TRUE(OpenModel("Version: 194"));
    mesh = Mesh();
    // T1 is already on the mesh, so reading adds only T0. A count of three would mean that T1 had
    // been added twice.
    mesh->AddTexture(mTextures[1]);
    EXPECT_TRUE(Fields().ReadGeometryLayers(mesh));
    EXPECT_EQ(mesh->GetTextureCount(0), 2);
}

TEST_F(KVizViz5GeometryFieldsTest, TextureCompletionGrowsNoFurtherThanTheModelTextures) {
    AddModelTextures(3);
    ASSERT_TRUE(OpenModel("Version: 194"));
    KVizMesh* mesh = Mesh();
    mesh->AddTexture(mTextures[0], 0);
    mesh->AddTexture(mTextures[0], 1);
    KVizLayerElementTexture* second = mesh->GetLayer(1)->GetTextures(LE::eDiffuseTexture);
    // AddTexture has set up the element, so its own indices are cleared first and only the three
    // below are completed.
    second->GetIndexArray().Empty();
    for (int index : {2, 1, 2000000000}) second->GetIndexArray().Add(index);
    // The array starts with T0 alone. Indices 1 and 2 name model textures, so it grows to three
    // entries and T1 and T2 fill the new places. Index 2000000000 names none and is set to 0;
    // growing the array to reach it would ask for two billion entries.
    Fields().CompleteTextureDirectArrays(mesh);
    ASSERT_EQ(second->GetDirectCount(), 3);
    EXPECT_EQ(second->GetDirectAt(1), mTextures[1]);
    EXPECT_EQ(second->GetDirectAt(2), mTextures[2]);
    EXPECT_EQ(Indices(second), (std::vector<int>{2, 1, 0}));
}

// A mesh the VIZ 5 writer wrote, read back through the old-generation fields.
TEST_F(KVizViz5GeometryFieldsTest, WrittenMeshFieldsReadBack) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* written = viz6_test::QuadStrip(*mManager, "strip", 3);
    written->InitTextureUV(LE::eByPolygonVertex);
    // The four UVs are (0, 1), (0.25, 0.75), (0.5, 0.5) and (0.75, 0.25). All differ, so a wrong
    // order would show up when they are read back.
    for (int i = 0; i < 4; ++i) written->AddTextureUV(KVizVec2(i * 0.25, 1.0 - i * 0.25));
    KVizLayerElementUV* uvs = written->GetLayer(0)->GetUVs(LE::eDiffuseTexture);
    // The indices run 0,1,2,3,0,1 and so on over all polygon vertices, so UVs are shared and the
    // index array must survive as well as the values.
    for (int i = 0; i < written->GetPolygonVertexCount(); ++i) uvs->GetIndexArray().Add(i % 4);
    KVizTexture* wood = mManager->CreateKVizTexture("Wood");
    written->AddTexture(wood);
    written->AddMaterial(KVizSurfaceLambert::Create(mManager.get(), "Red"));
    KVizMeshGrid grid;
    grid.mUCount = 4;
    grid.mVCount = 2;
    grid.mUClosed = true;
    written->SetGrid(grid);
    KVizNode* node = mManager->CreateKVizNode("M");
    node->SetNodeAttribute(written);
    scene->GetRootNode()->AddChild(node);
    const std::string path = (mFolder / "written.viz").string();
    KVizWriterViz writer(mManager.get(), nullptr);
    // Text mode gives the same kind of file as the hand-written ones in the other tests.
    writer.SetFileMode(KVizWriterViz::eAscii);
    ASSERT_TRUE(writer.FileCreate(path.c_str()));
    KVizStreamOptions* options = writer.GetWriteOptions();
    ASSERT_TRUE(writer.Write(scene, options));
    options->Destroy();
    // The file must be closed before Enter opens the same path for reading.
    ASSERT_TRUE(writer.FileClose());

    ASSERT_TRUE(Enter(path));
    KVizMesh* mesh = mManager->CreateKVizMesh("read");
    {
        // Vertices and polygons come before these fields.
        ASSERT_TRUE(mFile->FieldReadBegin("Vertices"));
        // The values are used only while their field is open, so the points are counted before
        // FieldReadEnd and the pointer is fetched again for the next field.
        const KVizFieldValues* values = mFile->FieldReadGetValues();
        const int points = values->GetValueCount() / 3;
        mesh->InitControlPoints(points);
        mFile->FieldReadEnd();
        ASSERT_TRUE(mFile->FieldReadBegin("PolygonVertexIndex"));
        values = mFile->FieldReadGetValues();
        bool start = true;
        for (int i = 0; i < values->GetValueCount(); ++i) {
            if (start) mesh->BeginPolygon();
            const int index = values->GetInt(i);
            // A negative index marks the last vertex of a polygon and holds the bitwise complement
            // of the real index: 0,1,-3 is a triangle on 0, 1 and 2, since ~-3 is 2. The next
            // value then starts a new polygon.
            mesh->AddPolygon(index < 0 ? ~index : index);
            start = index < 0;
        }
        mFile->FieldReadEnd();
    }
    // The model's own blocks: its materials and textures, found by name.
    auto modelBlocks = [&](KVizGeometry* geometry) {
        // Each FieldReadBegin moves on to the next block of that name and fails when there are no
        // more, which ends the loop. Names in the file carry their class, "Material::Red", while
        // the scene is searched for the bare name.
        while (mFile->FieldReadBegin("Material")) {
            const std::string name = mFile->FieldReadString();
            if (name == "Material::Red") geometry->AddMaterial(scene->FindMaterial("Red"));
            mFile->FieldReadEnd();
        }
        while (mFile->FieldReadBegin("Texture")) {
            // The texture goes into the model's list and not onto the mesh; the texture count
            // checked at the end shows that ReadMesh brings it over.
            if (std::string(mFile->FieldReadString()) == "Texture::Wood") mTextures.push_back(wood);
            mFile->FieldReadEnd();
        }
    };
    // The callback lets ReadMesh decide when the materials and textures are loaded. That order
    // matters, because material ids are kept only if the mesh already has a material.
    Fields().ReadMesh(mesh, mFile->FieldReadNamedInt("GeometryVersion", 0), modelBlocks);

    EXPECT_EQ(mesh->GetControlPointsCount(), written->GetControlPointsCount());
    EXPECT_EQ(mesh->GetPolygonCount(), written->GetPolygonCount());
    ASSERT_NE(mesh->GetLayer(0)->GetNormals(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetDirectAt(3)[2], 1.0);
    EXPECT_EQ(mesh->GetMaterialCount(), 1);
    EXPECT_EQ(mesh->GetMaterialMappingMode(), LE::eAllSame);
    EXPECT_EQ(mesh->GetTextureCount(), 1);
    const KVizLayerElementUV* read = mesh->GetLayer(0)->GetUVs(LE::eDiffuseTexture);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetMappingMode(), LE::eByPolygonVertex);
    ASSERT_EQ(read->GetDirectCount(), 4);
    EXPECT_EQ(read->GetDirectAt(3)[0], 0.75);
    // The written mesh is still in memory, so the indices are compared with its own array and not
    // with a copied list.
    EXPECT_EQ(Indices(read), Indices(uvs));
    EXPECT_EQ(mesh->GetGrid().mUCount, 4);
    EXPECT_EQ(mesh->GetGrid().mVCount, 2);
    EXPECT_TRUE(mesh->GetGrid().mUClosed);
}

}  // namespace
