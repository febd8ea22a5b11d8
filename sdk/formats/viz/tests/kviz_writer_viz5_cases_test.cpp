// Single cases of the VIZ 5 writer: the helpers behind its fields, geometry fields of small
// meshes and surfaces, model fields, takes, media names, gobos and characters, each read back
// record by record from a binary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/tests/viz6_records.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_character_pose.h"
#include "scene/kviz_limits.h"
#include "scene/kviz_nurbs_surface.h"

namespace {

using viz6_test::Record;

// Each test fills mScene, calls Write once or twice, and then checks the returned records. Model
// and Find hand out pointers into that Record tree, so a test keeps the Record in a local variable
// for as long as it uses them.
class KVizWriterVizCasesTest : public viz_test::VizFileTest {
protected:
    KVizWriterVizCasesTest() : VizFileTest(false) {}

    void SetUp() override {
        VizFileTest::SetUp();
        mScene = mManager->CreateKVizScene();
    }

    // Writes the scene as a binary file, the options changed first as asked; the top level of
    // its main section.
    Record Write(const std::function<void(KVizStreamOptions&)>& change = nullptr) {
        // The path is the same on each call, so a test that writes twice goes over its first file.
        // That is harmless because the records of the first write are already in memory.
        const std::string path = (mFolder / "case.viz").string();
        KVizWriterViz writer(mManager.get(), nullptr);
        // The checks here are EXPECT and not ASSERT, since a fatal gtest assertion returns without
        // a value and does not compile in a function that returns a Record. After a failed step
        // the remaining steps still run.
        EXPECT_TRUE(writer.FileCreate(path.c_str()));
        KVizStreamOptions* options = writer.GetWriteOptions();
        // The default argument leaves an empty std::function, and calling one throws, hence the
        // test before the call.
        if (change) change(*options);
        EXPECT_TRUE(writer.Write(mScene, options));
        // The options are needed up to the end of Write and are given up here, so a change
        // callback must not keep the reference it was given.
        options->Destroy();
        // The file is closed before MainSection opens it by path, so the records are taken from
        // the finished file.
        EXPECT_TRUE(writer.FileClose());
        Record top;
        EXPECT_TRUE(viz6_test::MainSection(path, top));
        return top;
    }

    // The node goes under the root of whatever mScene points to at the time, so a test that swaps
    // the scene must do so before adding nodes. A null attribute gives a node with none at all,
    // which the take and limits tests rely on.
    KVizNode* AddNode(const char* name, KVizNodeAttribute* attribute) {
        KVizNode* node = mManager->CreateKVizNode(name);
        if (attribute) node->SetNodeAttribute(attribute);
        mScene->GetRootNode()->AddChild(node);
        return node;
    }

    // A triangle on 0, 1, 2 and a quad on 3, 4, 5, 6.
    KVizMesh* TriangleAndQuad(const char* name, int firstGroup = -1, int secondGroup = -1) {
        // Point i lies at (i, i % 2, 0) with its normal along +Z, so each point has its own x. The
        // two polygons share no point, and several tests count on there being exactly seven
        // points. The group arguments reach BeginPolygon unchanged, with -1 when the caller names
        // none.
        KVizMesh* mesh = mManager->CreateKVizMesh(name);
        mesh->InitControlPoints(7);
        mesh->InitNormals(7);
        for (int i = 0; i < 7; ++i) {
            mesh->SetControlPointAt(KVizVec4(i, i % 2, 0.0), KVizVec4(0.0, 0.0, 1.0), i);
        }
        mesh->BeginPolygon(-1, -1, firstGroup);
        for (int i : {0, 1, 2}) mesh->AddPolygon(i);
        mesh->BeginPolygon(-1, -1, secondGroup);
        for (int i : {3, 4, 5, 6}) mesh->AddPolygon(i);
        return mesh;
    }

    // Looks only at the direct children of top and wants the whole "Model::" name to match,
    // returning the first hit or nullptr. The pointer refers into top, so it dies when top is
    // destroyed or assigned anew.
    static const Record* Model(const Record& top, const std::string& name) {
        for (const Record& child : top.mChildren) {
            if (child.mName == "Model" && child.Text() == "Model::" + name) return &child;
        }
        return nullptr;
    }

    // AddNode and Write read this at call time; the vertex colour test points it at a new scene
    // for each pass.
    KVizScene* mScene = nullptr;
};

// ---- helpers -----------------------------------------------------------------------------------

TEST(KVizWriterVizHelpers, RotationDiffersTreatsTheOtherEulerTripleAsEqual) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The triple (x, y, z) turns an object the same way as (x + 180, 180 - y, z + 180), up to full
    // turns. So (190, 170, 200) matches (10, 10, 20): 190 - 180 = 10, 180 - 170 = 10 and 200 - 180
    // = 20. But (180, 0, 180) becomes (0, 180, 0), which is no match for zero. The 1e-7 row stays
    // under the tolerance of 1e-6, and a NaN component is expected to count as no difference.
    const struct {
        KVizVec4 a;
        KVizVec4 b;
        bool differs;
    } cases[] = {
        {KVizVec4(0.0, 0.0, 0.0), KVizVec4(0.0, 0.0, 0.0), false},
        {KVizVec4(1e-7, 0.0, 0.0), KVizVec4(0.0, 0.0, 0.0), false},
        {KVizVec4(10.0, 0.0, 0.0), KVizVec4(0.0, 0.0, 0.0), true},
        {KVizVec4(180.0, 180.0, 180.0), KVizVec4(0.0, 0.0, 0.0), false},
        {KVizVec4(180.0, 0.0, 180.0), KVizVec4(0.0, 0.0, 0.0), true},
        {KVizVec4(190.0, 170.0, 200.0), KVizVec4(10.0, 10.0, 20.0), false},
        {KVizVec4(-170.0, 170.0, -160.0), KVizVec4(10.0, 10.0, 20.0), false},
        {KVizVec4(nan, 0.0, 0.0), KVizVec4(0.0, 0.0, 0.0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KVizRotationDiffers(c.a, c.b, 1e-6), c.differs)
            << c.a[0] << " " << c.a[1] << " " << c.a[2];
    }
}

TEST(KVizWriterVizHelpers, PropertyTypeSuffixes) {
    // Only a known type in brackets at the very end, with a space before it, is taken off, and
    // only once: "A (Real) (Bool)" keeps its "(Real)", "Height(Real)" has no space and stays
    // whole, and a name that is nothing but a suffix becomes empty.
    const struct {
        const char* name;
        const char* stripped;
    } cases[] = {{"Height (Real)", "Height"}, {"On (Bool)", "On"},      {"Tint (Color)", "Tint"},
                 {"Count (Integer)", "Count"}, {"Aim (Vector)", "Aim"}, {"Plain", "Plain"},
                 {"Height(Real)", "Height(Real)"}, {" (Real)", ""},     {"A (Real) (Bool)", "A (Real)"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(KVizStripPropertyTypeSuffix(c.name).Buffer(), c.stripped) << c.name;
    }
}

// out x a gives back b for points, whatever the scaling of a's orthogonal axes; out may be a or b.
TEST(KVizWriterVizHelpers, MultiplyByInverseUndoesTheFirstMatrix) {
    // Uneven scaling together with rotation matters here: taking the transposed rotation for the
    // inverse, without dividing by the squared axis lengths, would pass for a rigid matrix and
    // fail for this one.
    KVizAffineMatrix a;
    a.SetTRS(KVizVec4(1.0, -2.0, 3.0), KVizVec4(30.0, 45.0, -60.0), KVizVec4(2.0, 0.5, 3.0));
    KVizAffineMatrix b;
    b.SetTRS(KVizVec4(-4.0, 5.0, 0.5), KVizVec4(-10.0, 80.0, 15.0), KVizVec4(1.0, 1.5, 0.25));
    KVizAffineMatrix out;
    KVizAffineMatrixMultiplyByInverse(out, a, b);
    // The in-place calls work on copies, so a and b keep their values for the comparison below. An
    // implementation that stored results before it had read all its input would fail on one of
    // these two.
    KVizAffineMatrix inPlaceA = a;
    KVizAffineMatrixMultiplyByInverse(inPlaceA, inPlaceA, b);
    KVizAffineMatrix inPlaceB = b;
    KVizAffineMatrixMultiplyByInverse(inPlaceB, a, inPlaceB);
    for (const KVizVec4& p : {KVizVec4(0.0, 0.0, 0.0), KVizVec4(1.0, 2.0, 3.0),
                              KVizVec4(-5.0, 0.25, 7.0)}) {
        // The product is applied to the point first and a afterwards, and the result must land
        // where b alone sends the point. Comparing mapped points checks translation and the three
        // axes together.
        const KVizVec4 wanted = b.MultT(p);
        for (const KVizAffineMatrix* m : {&out, &inPlaceA, &inPlaceB}) {
            const KVizVec4 got = a.MultT(m->MultT(p));
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], wanted[k], 1e-9);
        }
    }
    // A collapsed axis gives zeros, not infinities.
    KVizAffineMatrix flat;
    // With one axis of no length the matrix has no inverse, and a plain division by its squared
    // length would be a division by zero.
    flat[2][2] = 0.0;
    KVizAffineMatrixMultiplyByInverse(out, flat, b);
    for (int row = 0; row < 4; ++row) {
        // isfinite refuses NaN as well as infinity, so a 0/0 is caught too. The fourth column is
        // not looked at.
        for (int column = 0; column < 3; ++column) EXPECT_TRUE(std::isfinite(out[row][column]));
    }
}

// ---- geometry ----------------------------------------------------------------------------------

TEST_F(KVizWriterVizCasesTest, PolygonsGroupsAndMaterialIndices) {
    // Both polygons share group 2, so a group list would tell nothing apart and none is expected,
    // even though the shared group is not 0.
    AddNode("Poly", TriangleAndQuad("poly", 2, 2));
    KVizMesh* grouped = TriangleAndQuad("grouped", 1, 4);
    for (const char* name : {"M0", "M1", "M2"}) {
        grouped->AddMaterial(KVizSurfaceLambert::Create(mManager.get(), name));
    }
    // The materials are added first; the modes are then set on the element that holds them in
    // layer 0. By-polygon mapping asks for one index per polygon, while direct reference supplies
    // no index list to take them from.
    grouped->GetLayer(0)->GetMaterials()->SetMappingMode(KVizLayerElement::eByPolygon);
    grouped->GetLayer(0)->GetMaterials()->SetReferenceMode(KVizLayerElement::eDirect);
    AddNode("Grouped", grouped);
    const Record top = Write();
    const Record* poly = Model(top, "Poly");
    ASSERT_NE(poly, nullptr);
    // The last corner of each polygon is stored as -(index + 1), which marks where the polygon
    // ends without a separate count: 2 becomes -3 and 6 becomes -7. The added one lets index 0 be
    // marked as well.
    EXPECT_EQ(poly->Find("PolygonVertexIndex")->Ints(),
              (std::vector<std::int64_t>{0, 1, -3, 3, 4, 5, -7}));
    EXPECT_EQ(poly->Find("PolygonGroup"), nullptr) << "every polygon in group 2";
    EXPECT_EQ(poly->Find("MaterialAssignation")->Text(), "AllSame");
    // This mesh has no material, yet the file still carries a single index 0 under "AllSame".
    EXPECT_EQ(poly->Find("Materials")->Ints(), std::vector<std::int64_t>{0});
    const Record* other = Model(top, "Grouped");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Find("PolygonGroup")->Ints(), (std::vector<std::int64_t>{1, 4}));
    EXPECT_EQ(other->Find("MaterialAssignation")->Text(), "ByPolygon");
    // Three materials have the positions 0 to 2, so the last is 2, given once for the triangle and
    // once for the quad.
    EXPECT_EQ(other->Find("Materials")->Ints(), (std::vector<std::int64_t>{2, 2}))
        << "direct reference: the last material for every polygon";
    EXPECT_EQ(other->Count("Material"), 3);
}

TEST_F(KVizWriterVizCasesTest, GridFieldsOnlyWithBothCounts) {
    KVizMeshGrid grid;
    grid.mUCount = 4;
    grid.mVCount = 3;
    grid.mUExtendedCount = 5;
    grid.mVStep = 2;
    grid.mVClosed = true;
    KVizMesh* gridded = TriangleAndQuad("gridded");
    gridded->SetGrid(grid);
    AddNode("Gridded", gridded);
    // This mesh has a grid but no control points: the grid fields are expected all the same, while
    // "Vertices" is left out.
    KVizMesh* empty = mManager->CreateKVizMesh("empty");
    empty->SetGrid(grid);
    AddNode("Empty", empty);
    // The U count is still 4, so a writer that looked at one count only would write the grid. The
    // change comes after the first two meshes were given theirs, and those are still expected to
    // show every field.
    grid.mVCount = 0;
    KVizMesh* half = TriangleAndQuad("half");
    half->SetGrid(grid);
    AddNode("Half", half);
    const Record top = Write();
    const std::vector<std::string> fields = {"UExtendedCount", "UClosed", "UTopCap", "UStep",
                                             "UCount", "VExtendedCount", "VClosed", "VTopCap",
                                             "VStep", "VCount"};
    for (const char* name : {"Gridded", "Empty"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> names = Model(top, name)->Names();
        const auto first = std::find(names.begin(), names.end(), "UExtendedCount");
        ASSERT_NE(first, names.end());
        // Makes sure ten names follow the first one before the next line builds a range of ten
        // from it. The fields must stand together and in this order, not merely be present.
        ASSERT_GE(names.end() - first, 10);
        EXPECT_EQ(std::vector<std::string>(first, first + 10), fields);
        EXPECT_EQ(Model(top, name)->Find("UExtendedCount")->Ints(), std::vector<std::int64_t>{5});
        EXPECT_EQ(Model(top, name)->Find("VClosed")->Ints(), std::vector<std::int64_t>{1});
    }
    EXPECT_EQ(Model(top, "Empty")->Find("Vertices"), nullptr);
    EXPECT_EQ(Model(top, "Half")->Find("UCount"), nullptr);
}

TEST_F(KVizWriterVizCasesTest, VertexColoursOnlyWithOneEntryPerPoint) {
    // The mesh has seven points, so 7 entries match it and 6 fall one short. The short list must
    // drop the whole block rather than leave a point without a colour.
    for (int entries : {7, 6}) {
        SCOPED_TRACE(entries);
        // A new scene for each pass keeps the earlier "Coloured" node out of the file; Model
        // returns the first match and would otherwise find the old mesh.
        mScene = mManager->CreateKVizScene();
        KVizMesh* mesh = TriangleAndQuad("coloured");
        KVizLayerElementVertexColor* colors = mManager->CreateLayerElementVertexColor("");
        colors->SetMappingMode(KVizLayerElement::eByControlPoint);
        colors->SetReferenceMode(KVizLayerElement::eDirect);
        for (int i = 0; i < entries; ++i) colors->AddDirect(KVizColorRGBA(0.1 * i, 0.5, 1.0, 1.0));
        mesh->GetLayer(0)->SetVertexColors(colors);
        AddNode("Coloured", mesh);
        const Record top = Write();
        const Record* info = Model(top, "Coloured")->Find("VertexColorInfo");
        if (entries == 7) {
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->Find("MappingInformationType")->Text(), "ByVertice");
            // Four components for each of the seven points make 28 values. Direct reference needs
            // no index list.
            EXPECT_EQ(info->Find("Colors")->mValues.size(), 28u);
            EXPECT_EQ(info->Find("ColorIndex"), nullptr);
        } else {
            EXPECT_EQ(info, nullptr);
        }
    }
}

TEST_F(KVizWriterVizCasesTest, ShapeDeltasGoThroughThePivotsScaleNotItsTranslation) {
    KVizMesh* mesh = TriangleAndQuad("base");
    KVizAffineMatrix pivot;
    // The translation is large so that it shows if it leaks into a delta: the move of (1, 0, 0)
    // must come out as (2, 0, 0), scaled by 2, and not as 12 in x. A delta is a difference of two
    // points, so an offset common to both cancels out.
    pivot.SetTRS(KVizVec4(10.0, 20.0, 30.0), KVizVec4(), KVizVec4(2.0, 2.0, 2.0));
    mesh->SetPivot(pivot);
    KVizShape* moved = mManager->CreateKVizShape();
    moved->InitControlPoints(7);
    moved->InitNormals(7);
    for (int i = 0; i < 7; ++i) {
        KVizVec4 point = mesh->GetControlPointAt(i);
        // Only point 4 moves, so the first shape's index list holds that one entry and its deltas
        // are three numbers.
        if (i == 4) point[0] += 1.0;
        moved->SetControlPointAt(point, KVizVec4(), i);
    }
    mesh->AddShape(moved, "Moved");
    // Six points cannot be paired with the mesh's seven. The shape is still written, so that the
    // count stays at two, but as a single index 0 with zero deltas and one normal.
    KVizShape* shorter = mManager->CreateKVizShape();
    shorter->InitControlPoints(6);
    mesh->AddShape(shorter, "Shorter");
    AddNode("Shaped", mesh);
    const Record top = Write();
    const Record* model = Model(top, "Shaped");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->Count("Shape"), 2);
    const Record* first = model->Find("Shape", 0);
    EXPECT_EQ(first->Find("Indexes")->Ints(), std::vector<std::int64_t>{4});
    const std::vector<viz6_test::Value>& delta = first->Find("Vertices")->mValues;
    ASSERT_EQ(delta.size(), 3u);
    EXPECT_DOUBLE_EQ(delta[0].mDouble, 2.0);
    EXPECT_DOUBLE_EQ(delta[1].mDouble, 0.0);
    const Record* second = model->Find("Shape", 1);
    EXPECT_EQ(second->Find("Indexes")->Ints(), std::vector<std::int64_t>{0});
    for (const auto& value : second->Find("Vertices")->mValues) EXPECT_EQ(value.mDouble, 0.0);
    EXPECT_EQ(second->Find("Normals")->mValues.size(), 3u);
}

TEST_F(KVizWriterVizCasesTest, TextureLayersAndTheirUVs) {
    // A mesh with two diffuse layers gives its second as a geometry layer; a patch gives its
    // first.
    KVizMesh* mesh = TriangleAndQuad("layered");
    KVizTexture* wood = mManager->CreateKVizTexture("Wood");
    KVizTexture* rock = mManager->CreateKVizTexture("Rock");
    mesh->AddTexture(wood, 0);
    mesh->AddTexture(rock, 1);
    KVizLayerElementTexture* second = mesh->GetLayer(1)->GetTextures(KVizLayerElement::eDiffuseTexture);
    second->SetMappingMode(KVizLayerElement::eAllSame);
    // Index 0 counts within the textures of layer 1, where "Rock" is the first. The file numbers
    // textures over the whole model, so the same texture is expected there as 1.
    second->GetIndexArray().Add(0);
    // UVs mapped by edge cannot be written: the file says unmapped, the scene keeps them.
    KVizLayerElementUV* uvs = mManager->CreateLayerElementUV("");
    // The writer may not turn this element into an unmapped one in place; the mapping mode is read
    // again after the write to show that it is still by edge.
    uvs->SetMappingMode(KVizLayerElement::eByEdge);
    uvs->AddDirect(KVizVec2(0.5, 0.5));
    mesh->GetLayer(1)->SetUVs(uvs);
    AddNode("Layered", mesh);

    KVizPatch* patch = KVizPatch::Create(mManager.get(), "cloth");
    patch->InitControlPoints(2, 0, 2, 7);
    patch->AddTexture(wood, 0);
    patch->GetLayer(0)->GetTextures(KVizLayerElement::eDiffuseTexture)->SetMappingMode(
        KVizLayerElement::eAllSame);
    AddNode("Cloth", patch);

    const Record top = Write();
    const Record* layered = Model(top, "Layered");
    ASSERT_NE(layered, nullptr);
    // Layer 0 goes into the mesh's own fields, so two layers give one "GeometryLayer" block, and
    // its LayerIndex counts from 0 again.
    ASSERT_EQ(layered->Count("GeometryLayer"), 1);
    const Record* layer = layered->Find("GeometryLayer");
    EXPECT_EQ(layer->Find("LayerIndex")->Ints(), std::vector<std::int64_t>{0});
    const Record* info = layer->Find("LayerTextureInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Find("TextureMode")->Ints(), std::vector<std::int64_t>{2});
    // Ids are positions among the model's texture blocks: "Rock" follows the first layer's
    // "Wood". The unmapped first layer names its texture in the mesh's own fields.
    EXPECT_EQ(info->Find("TextureId")->Ints(), std::vector<std::int64_t>{1});
    EXPECT_EQ(layered->Find("TextureId")->Ints(), std::vector<std::int64_t>{0});
    EXPECT_EQ(layered->Find("TextureMode"), nullptr);
    EXPECT_EQ(info->Find("UVMode")->Ints(), std::vector<std::int64_t>{0});
    EXPECT_EQ(info->Find("UV"), nullptr);
    EXPECT_EQ(uvs->GetMappingMode(), KVizLayerElement::eByEdge) << "the scene's element stays";
    EXPECT_EQ(layered->Count("Texture"), 2);

    const Record* cloth = Model(top, "Cloth");
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->Find("Type")->Text(), "Patch");
    // A patch has a type for each of its two directions; the one without a name is left out, so
    // one value remains.
    EXPECT_EQ(cloth->Find("PatchType")->mValues.size(), 1u) << "no name for U type 7";
    EXPECT_EQ(cloth->Count("GeometryLayer"), 1);
    EXPECT_EQ(cloth->Find("Materials")->Ints(), std::vector<std::int64_t>{0});
}

TEST_F(KVizWriterVizCasesTest, SwappedNurbIsWrittenFlipped) {
    KVizNurb* nurb = mManager->CreateKVizNurb("sheet");
    // The two directions have different orders, counts and forms, so each swapped field can be
    // told from an unswapped one. Orders (3, 4) are written as (4, 3), counts (4, 5) as (5, 4),
    // and the periodic form moves to first place with its five multiplicities.
    nurb->SetOrder(3, 4);
    nurb->InitControlPoints(4, KVizNurbsDirections::eOpen, 5, KVizNurbsDirections::ePeriodic);
    nurb->SetSwapUV(true);
    AddNode("Sheet", nurb);
    const Record top = Write();
    const Record* sheet = Model(top, "Sheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Find("NurbOrder")->Ints(), (std::vector<std::int64_t>{4, 3}));
    EXPECT_EQ(sheet->Find("Dimensions")->Ints(), (std::vector<std::int64_t>{5, 4}));
    EXPECT_EQ(sheet->Find("Form")->Text(0), "Periodic");
    EXPECT_EQ(sheet->Find("MultiplicityU")->mValues.size(), 5u);
    // The count is still 4 after the write, so the flip never reached the caller's surface.
    EXPECT_EQ(nurb->GetDirections().mUCount, 4) << "the scene's NURB stays";
}

TEST_F(KVizWriterVizCasesTest, GeometryOnlyWithTheModelOption) {
    AddNode("Poly", TriangleAndQuad("poly"));
    const Record top = Write([](KVizStreamOptions& options) {
        // Turning the option off drops the geometry but not the node: the model stays in the file
        // as a null with the size 100, so the hierarchy is kept.
        options.GetOption("MODEL").SetBool(false);
    });
    const Record* poly = Model(top, "Poly");
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->Find("Type")->Text(), "Null");
    EXPECT_EQ(poly->Find("Properties")->Find("Size")->mValues.at(0).mDouble, 100.0);
    EXPECT_EQ(poly->Find("Vertices"), nullptr);
}

// The VIZ 5 layout has no NURBS curve: its node is written as a null, and the writer says so,
// rather than a model without geometry fields that reads back as an empty mesh.
TEST_F(KVizWriterVizCasesTest, ANurbsCurveIsWrittenAsANullWithAWarning) {
    KVizNurbsCurve* curve = KVizNurbsCurve::Create(mManager.get(), "wire");
    curve->SetOrder(3);
    curve->InitControlPoints(4, KVizNurbsCurve::eOpen);
    for (int k = 0; k < 4; ++k) curve->GetControlPoints()[k] = KVizVec4(k, k % 2, 0.0, 1.0);
    AddNode("Wire", curve);
    const std::string path = (mFolder / "curve.viz").string();
    // The writer is driven by hand here because the fixture's Write does not give it out, and the
    // warning has to be fetched from it.
    KVizWriterViz writer(mManager.get(), nullptr);
    ASSERT_TRUE(writer.FileCreate(path.c_str()));
    KVizStreamOptions* options = writer.GetWriteOptions();
    EXPECT_TRUE(writer.Write(mScene, options));
    options->Destroy();
    KString info;
    writer.GetInfoString(info);
    EXPECT_TRUE(writer.FileClose());
    // The message must name the node, so a user can tell which curve was lost. Find gives a
    // position, and 0 is a valid one.
    EXPECT_GE(info.Find("Wire"), 0) << info.Buffer();
    EXPECT_EQ(mScene->FindNodeByName("Wire")->GetNodeAttribute(), curve) << "the scene keeps it";
    Record top;
    ASSERT_TRUE(viz6_test::MainSection(path, top));
    const Record* wire = Model(top, "Wire");
    ASSERT_NE(wire, nullptr);
    ASSERT_NE(wire->Find("Type"), nullptr);
    EXPECT_EQ(wire->Find("Type")->Text(), "Null");
    KVizReaderViz reader(mManager.get(), nullptr);
    KVizScene* read = Read(path, reader);
    ASSERT_NE(read, nullptr);
    KVizNode* node = read->FindNodeByName("Wire");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetNodeAttribute(), nullptr);
    // Reading back gives a real null attribute and not a node without any, which is why the
    // pointer is checked before its type.
    EXPECT_EQ(node->GetNodeAttribute()->GetAttributeType(), KVizNodeAttribute::eNull);
}

// ---- model fields ------------------------------------------------------------------------------

TEST_F(KVizWriterVizCasesTest, LimitsWriteOnlyWhatDiffersFromNeutral) {
    KVizNode* node = AddNode("Limited", mManager->CreateKVizNull());
    KVizNodeLimitsAccessor limits(&node->GetLimits());
    // Group 0 stays automatic and gives only TAuto, with no TEnable and no TXMin. Group 1 has it
    // switched off, so its REnable is written.
    limits.SetAuto(1, false);
    limits.SetAuto(2, false);
    // Only the Z component differs from zero, so RZAxis is written and RXAxis is not. For scaling
    // the neutral value is 1 instead of 0, which is why SXDefault is missing.
    limits.SetRotationAxis(KVizVec4(0.0, 0.0, 1.0));
    AddNode("Plain", nullptr)->SetShadingMode(0);
    const Record top = Write();
    const Record* limited = Model(top, "Limited")->Find("Limits");
    ASSERT_NE(limited, nullptr);
    EXPECT_EQ(limited->Find("TAuto")->Ints(), std::vector<std::int64_t>{1});
    EXPECT_EQ(limited->Find("TEnable"), nullptr);
    EXPECT_EQ(limited->Find("TXMin"), nullptr);
    EXPECT_NE(limited->Find("REnable"), nullptr);
    EXPECT_NE(limited->Find("RZAxis"), nullptr);
    EXPECT_EQ(limited->Find("RXAxis"), nullptr);
    EXPECT_EQ(limited->Find("SXDefault"), nullptr) << "scaling components at 1";
    // A node without attribute and without animation: the null fields and three names.
    const Record* plain = Model(top, "Plain");
    EXPECT_EQ(plain->Find("Properties")->Find("Size")->mValues.at(0).mDouble, 100.0);
    EXPECT_EQ(plain->Find("Animated")->mValues.size(), 3u);
    EXPECT_EQ(plain->Find("Hidden"), nullptr);
    EXPECT_EQ(plain->Find("Shading"), nullptr);
    EXPECT_EQ(top.Find("Switcher"), nullptr) << "no camera";
}

TEST_F(KVizWriterVizCasesTest, CameraFormatNamesAndTheSwitcher) {
    KVizCamera* camera = mManager->CreateKVizCamera();
    // This format is expected in the file under the name "Custom".
    camera->SetFormat(KVizCamera::e128x128);
    AddNode("Eye", camera);
    const Record top = Write();
    const Record* eye = Model(top, "Eye");
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->Find("FormatName")->Text(), "Custom");
    EXPECT_EQ(eye->Find("Name")->Text(), "Model::Eye");
    ASSERT_NE(top.Find("Switcher"), nullptr);
    EXPECT_EQ(top.Find("Switcher")->Find("CameraIndexName")->Text(), "Model::Eye");
    EXPECT_EQ(top.Find("Switcher")->Find("Name")->Text(), "Camera Switcher");
}

// ---- takes -------------------------------------------------------------------------------------

TEST_F(KVizWriterVizCasesTest, TakeNamesSpansAndSelection) {
    KVizNode* a = AddNode("A", nullptr);
    KVizNode* b = AddNode("B", nullptr);
    // The name holds a space and a tab, and both must become underscores in the file name. The
    // expected span runs from frame 30 to frame 32 at 30 frames a second, which is three keys one
    // frame apart.
    viz6_test::Animate(a, "Walk Cycle\t2", 3, 30);
    b->CreateTakeNode("Still");
    b->CreateTakeNode("Hidden");
    KVizTakeRecord hidden;
    hidden.mName = "Hidden";
    // Node B has this take, so only the cleared selection can keep it out of the file. Without
    // that the count below would be 3.
    hidden.mSelect = false;
    mScene->SetTakeInfo(hidden);
    const Record top = Write();
    const Record* takes = top.Find("Takes");
    ASSERT_NE(takes, nullptr);
    ASSERT_EQ(takes->Count("Take"), 2) << "the unselected take is left out";
    const Record* walk = takes->Find("Take", 0);
    EXPECT_EQ(walk->Find("FileName")->Text(), "Walk_Cycle_2.tak");
    const std::int64_t frame = KTime::kTicksPerSecond / 30;
    EXPECT_EQ(walk->Find("LocalTime")->Ints(), (std::vector<std::int64_t>{30 * frame, 32 * frame}));
    EXPECT_EQ(walk->Find("Model")->Text(), "Model::A") << "B has no take of that name";
    EXPECT_EQ(walk->Count("Model"), 1);
    const Record* still = takes->Find("Take", 1);
    EXPECT_EQ(still->Find("ReferenceTime")->Ints(),
              (std::vector<std::int64_t>{0, KTime::kTicksPerSecond}))
        << "no keys: one second";
    // The records made for the takes keep their spans.
    ASSERT_NE(mScene->GetTakeInfo("Still"), nullptr);
    // The test set no record for "Still"; the one found after the write must carry the same
    // one-second span as the file.
    EXPECT_EQ(mScene->GetTakeInfo("Still")->mLocalTimeSpan.mStop.Get(), KTime::kTicksPerSecond);
}

// ---- media, gobos, characters ------------------------------------------------------------------

TEST_F(KVizWriterVizCasesTest, MediaNamesOnePerFile) {
    KVizMesh* mesh = TriangleAndQuad("look");
    // T1 and T2 name one file and share "wood". T3 is another file with the same base name, so it
    // gets "wood1". T4 has no file, which gives an empty media name and no video entry.
    const struct {
        const char* texture;
        const char* file;
    } textures[] = {{"T1", "C:/a/wood.jpg"}, {"T2", "C:/a/wood.jpg"}, {"T3", "D:/b/wood.png"},
                    {"T4", ""}};
    for (const auto& entry : textures) {
        KVizTexture* texture = mManager->CreateKVizTexture(entry.texture);
        texture->SetFileName(entry.file);
        mesh->AddTexture(texture, 0);
    }
    AddNode("Look", mesh);
    KVizCamera* same = mManager->CreateKVizCamera();
    // This camera uses the file of T1 and must point to the existing "wood" entry, so the three
    // cameras' and textures' files end as three videos and not four. The other camera's file is
    // new and keeps its extension in the name.
    same->SetBackgroundMediaName("C:/a/wood.jpg");
    AddNode("Same", same);
    KVizCamera* sky = mManager->CreateKVizCamera();
    sky->SetBackgroundMediaName("D:/c/sky.jpg");
    AddNode("Sky", sky);
    const Record top = Write();
    const Record* videos = top.Find("Media")->Find("Video");
    std::vector<std::string> names;
    for (const Record& video : videos->mChildren) names.push_back(video.Text());
    EXPECT_EQ(names, (std::vector<std::string>{"wood", "wood1", "sky.jpg"}));
    std::vector<std::string> media;
    for (const Record& texture : Model(top, "Look")->mChildren) {
        if (texture.mName == "Texture") media.push_back(texture.Find("Media")->Text());
    }
    EXPECT_EQ(media, (std::vector<std::string>{"wood", "wood", "wood1", ""}));
    EXPECT_EQ(Model(top, "Same")->Find("Media")->Text(), "wood");
    EXPECT_EQ(Model(top, "Sky")->Find("Media")->Text(), "sky.jpg");
    EXPECT_EQ(same->GetBackgroundFileName(), nullptr) << "the scene's own name comes back";
}

TEST_F(KVizWriterVizCasesTest, LightsSharingAGoboShareItsName) {
    for (const char* name : {"L1", "L2", "L3"}) {
        KVizLight* light = mManager->CreateKVizLight();
        // The comparison goes through std::string because == on two char pointers would compare
        // addresses and not text.
        light->SetFileName(std::string(name) == "L3" ? "C:/g/other.tif" : "C:/g/stars.tif");
        AddNode(name, light);
    }
    const Record top = Write();
    const Record* gobos = top.Find("GoboManager");
    ASSERT_NE(gobos, nullptr);
    ASSERT_EQ(gobos->Count("Gobo"), 2);
    EXPECT_EQ(gobos->Find("Gobo", 0)->Find("GoboName")->Text(), "gobo-1");
    EXPECT_EQ(gobos->Find("Gobo", 1)->Find("GoboName")->Text(), "gobo-0");
    std::vector<std::string> pairs;
    for (const Record& link : gobos->mChildren) {
        if (link.mName == "LightGobo") pairs.push_back(link.Text(0) + "=" + link.Text(1));
    }
    // The names follow from taking the lights last to first: L3 brings other.tif as gobo-0, L2
    // brings stars.tif as gobo-1, and L1 finds that one already there. The gobo records themselves
    // stand the other way round, with gobo-1 first.
    EXPECT_EQ(pairs, (std::vector<std::string>{"Model::L3=gobo-0", "Model::L2=gobo-1",
                                               "Model::L1=gobo-1"}));
}

TEST_F(KVizWriterVizCasesTest, CharacterInputsAndConstraints) {
    Record top = Write([](KVizStreamOptions&) {});
    EXPECT_EQ(top.Find("Constraints"), nullptr) << "no character";
    const int first = mScene->CreateCharacter("First");
    mScene->CreateCharacter("Second");
    const int third = mScene->CreateCharacter("Third");
    KVizCharacter* source = mScene->GetCharacter(third);
    // The source is the third character, so the index expected in the file is its position, 2, and
    // not the 1 passed here, which is the input type. The actor index stays -1 because the input
    // is a character.
    mScene->GetCharacter(first)->SetInput(1, source);
    // The assignment replaces the records of the first write, so no pointer taken from them may be
    // used from here on.
    top = Write();
    ASSERT_EQ(top.Count("CHARACTER"), 3);
    const Record* character = top.Find("CHARACTER", 0);
    EXPECT_EQ(character->Find("INPUTOUTPUTTYPE")->Ints(), std::vector<std::int64_t>{1});
    EXPECT_EQ(character->Find("ACTORINDEX")->Ints(), std::vector<std::int64_t>{-1});
    EXPECT_EQ(character->Find("CHARACTERINDEX")->Ints(), std::vector<std::int64_t>{2});
    // Without an input (type 4) both indexes are -1.
    EXPECT_EQ(top.Find("CHARACTER", 1)->Find("INPUTOUTPUTTYPE")->Ints(),
              std::vector<std::int64_t>{KVizCharacter::eInputNone});
    EXPECT_EQ(top.Find("CHARACTER", 1)->Find("CHARACTERINDEX")->Ints(),
              std::vector<std::int64_t>{-1});
    const Record* reference = character->Find("REFERENCE");
    ASSERT_EQ(reference->mChildren.size(), 18u);
    // Find counts repeated names from 0, so this is the second SOFFSETX in the block.
    EXPECT_EQ(reference->Find("SOFFSETX", 1)->mValues.at(0).mDouble, 1.0);
    const Record* group = top.Find("Constraints")->Find("Group");
    EXPECT_EQ(group->Count("Constraint"), 3);
    EXPECT_EQ(top.Find("Constraints")->Find("Version")->mValues.at(0).mType, 'D');
}

TEST_F(KVizWriterVizCasesTest, PoseScenesNestOnlySoDeep) {
    // Each pose's scene holds a node and the next pose, ten deep.
    KVizScene* scene = mScene;
    // Each pass puts a pose into the current scene and then steps into that pose's own scene. The
    // node added there gives every level a "Model" record, by which the walk below tells a written
    // body from an empty one.
    for (int depth = 0; depth < 10; ++depth) {
        const int index = scene->CreateCharacterPose(("Pose" + std::to_string(depth)).c_str());
        ASSERT_GE(index, 0);
        scene = scene->GetCharacterPose(index)->GetPoseScene();
        ASSERT_NE(scene, nullptr);
        scene->GetRootNode()->AddChild(mManager->CreateKVizNode("Inside"));
    }
    const Record top = Write();
    const Record* level = top.Find("SceneGenericPersistence");
    int depth = 0;
    const Record* body = nullptr;
    while (level && level->Find("Pose") && level->Find("Pose")->Find("PoseScene")) {
        body = level->Find("Pose")->Find("PoseScene");
        // body is set before this check, so it still points to the empty scene when the loop
        // stops. Eight bodies with a model raise depth to 8; the ninth has none and ends the walk
        // uncounted. Without a limit the walk would count all ten and finish on a body that is not
        // empty.
        if (!body->Find("Model")) break;
        ++depth;
        level = body->Find("SceneGenericPersistence");
    }
    EXPECT_EQ(depth, 8);
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->mChildren.empty()) << "the pose past the limit has an empty body";
}

}  // namespace
