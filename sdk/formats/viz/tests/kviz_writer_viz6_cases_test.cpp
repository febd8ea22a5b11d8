// Single cases of the VIZ 6 writer: polygon records, the texts of a property's record, the
// connections to objects and properties, the points of a large mesh, a material element without
// indices, a media file a converter turns into an image, and a hierarchy deeper than a call stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/object/kviz_property.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/tests/viz6_records.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_stream_options.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

using viz6_test::Record;

// Cases that build a small scene in memory, write it with KVizWriterViz6 directly instead of
// through the exporter, and check the records read back from disk. Write does the round trip: it
// creates the file, writes, closes, and parses the main section into a Record tree that the test
// then searches by name. The pointers a test keeps into that tree hold as long as the returned
// Record does, so it has to stay in scope until the last check. The deep chain runs the writer
// itself, because the writing has to happen on a small stack.
class KVizWriterViz6CasesTest : public viz_test::VizFileTest {
protected:
    KVizWriterViz6CasesTest() : VizFileTest(false) {}


    // Writes the scene as a binary file with the options changed as asked; the top level of its
    // main section, and the writer's information text in info.
    Record Write(KVizScene* scene, bool embed, std::string* info = nullptr) {
        // The name is the same for each call, so a second Write in one test goes over the file of
        // the first. What the first call returned was parsed before that.
        const std::string path = Path("case.viz");
        KVizWriterViz6 writer(mManager.get(), nullptr);
        EXPECT_TRUE(writer.FileCreate(path.c_str()));
        KVizStreamOptions* options = writer.GetWriteOptions();
        // Decides whether the bytes of media files are put into the file; the image case turns it
        // on and the others leave it off.
        options->GetOption("EMBEDDED").SetBool(embed);
        EXPECT_TRUE(writer.Write(scene, options));
        options->Destroy();
        // The file is parsed only after the close, when the writer is done with it. The options
        // are destroyed before that, once Write no longer needs them.
        EXPECT_TRUE(writer.FileClose());
        KString text;
        writer.GetInfoString(text);
        if (info) *info = text.Buffer();
        Record top;
        EXPECT_TRUE(viz6_test::MainSection(path, top));
        return top;
    }
};

// A polygon has no count of its own in the file: its last index is stored as ~i, which is -i - 1,
// and the negative sign ends the polygon. The triangle 0 1 2 becomes 0 1 -3 and the quad 3 4 5 6
// becomes 3 4 5 -7. The complement also works for index 0, which turns into -1, where a plain
// minus would leave it unmarked.
TEST_F(KVizWriterViz6CasesTest, PolygonsEndWithTheComplementOfTheirLastIndex) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh = mManager->CreateKVizMesh("shape");
    mesh->InitControlPoints(7);
    mesh->InitNormals(7);
    mesh->BeginPolygon();
    for (int i : {0, 1, 2}) mesh->AddPolygon(i);
    mesh->BeginPolygon();
    for (int i : {3, 4, 5, 6}) mesh->AddPolygon(i);
    KVizNode* node = mManager->CreateKVizNode("Poly");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    // A mesh with no points and no polygons still gets its model record, but nothing of the mesh
    // may follow the node's own fields.
    KVizNode* empty = mManager->CreateKVizNode("Empty");
    empty->SetNodeAttribute(mManager->CreateKVizMesh("nothing"));
    scene->GetRootNode()->AddChild(empty);

    const Record top = Write(scene, false);
    const Record* objects = top.Find("Objects");
    ASSERT_NE(objects, nullptr);
    const Record* poly = nullptr;
    const Record* none = nullptr;
    for (const Record& child : objects->mChildren) {
        if (child.Text() == "Model::Poly") poly = &child;
        if (child.Text() == "Model::Empty") none = &child;
    }
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->Find("PolygonVertexIndex")->Ints(),
              (std::vector<std::int64_t>{0, 1, -3, 3, 4, 5, -7}));
    ASSERT_NE(none, nullptr);
    // Culling is the last of the node's fields ahead of the mesh data, so finding it at the end
    // shows that neither vertices nor indices were written, not even as empty records.
    EXPECT_EQ(none->mChildren.back().mName, "Culling") << "no mesh field, no type flags";
}

// A property's record carries its name, its type (the type's own name when animatable, its file
// name otherwise) and its flags as letters: A for animatable, A+ once animated, U for a user's.
TEST_F(KVizWriterViz6CasesTest, PropertyFlagsAndTypesAreWrittenAsTheirTexts) {
    // The flags combine by being joined in a fixed order, A, then +, then U, so a user's animated
    // property reads A+U. Animated is set here only together with animatable.
    struct Case {
        const char* name;
        bool animatable, animated, user;
        const char* flags;
    } cases[] = {{"Plain", false, false, false, ""},     {"Mine", false, false, true, "U"},
                 {"Keyable", true, false, false, "A"},   {"KeyableMine", true, false, true, "AU"},
                 {"Keyed", true, true, false, "A+"},     {"KeyedMine", true, true, true, "A+U"}};
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* node = mManager->CreateKVizNode("Flags");
    scene->GetRootNode()->AddChild(node);
    for (const Case& c : cases) {
        KVizProperty property = KVizProperty::Create(node, c.name, DTNumber, "");
        property.ModifyFlag(KVizProperty::eAnimatable, c.animatable);
        property.ModifyFlag(KVizProperty::eAnimated, c.animated);
        property.ModifyFlag(KVizProperty::eUser, c.user);
    }
    const Record top = Write(scene, false);
    const Record* model = nullptr;
    for (const Record& child : top.Find("Objects")->mChildren) {
        if (child.Text() == "Model::Flags") model = &child;
    }
    ASSERT_NE(model, nullptr);
    const Record* block = model->Find("Properties60");
    ASSERT_NE(block, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Record* found = nullptr;
        // The property is looked up by its name, value 0 of the record, so other properties in the
        // block and their order do not matter.
        for (const Record& property : block->mChildren) {
            if (property.Text(0) == c.name) found = &property;
        }
        ASSERT_NE(found, nullptr);
        // The type text depends on animatable alone: Keyable and KeyedMine carry the type's own
        // name, Plain and Mine the file name.
        EXPECT_EQ(found->Text(1), c.animatable ? DTNumber.GetName()
                                               : GetPropertyDataTypeFileName(DTNumber));
        EXPECT_EQ(found->Text(2), c.flags);
    }
}

// An object connected to an object is written as OO with both names, an object connected to a
// property as OP with the property's owner and name.
TEST_F(KVizWriterViz6CasesTest, ConnectionsNameTheirObjectsAndProperties) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* aim = mManager->CreateKVizNode("Aim");
    KVizNode* eye = mManager->CreateKVizNode("Eye");
    scene->GetRootNode()->AddChild(aim);
    aim->AddChild(eye);
    KVizProperty target = KVizProperty::Create(eye, "Target", DTObject, "");
    target.ModifyFlag(KVizProperty::eUser, true);
    // The node is connected as a source of the property, so one file holds both kinds of
    // connection between the same two nodes, in opposite directions.
    ASSERT_TRUE(target.ConnectSrcObject(aim));
    const Record top = Write(scene, false);
    const Record* connections = top.Find("Connections");
    ASSERT_NE(connections, nullptr);
    std::vector<std::string> written;
    for (const Record& connect : connections->mChildren) {
        std::string line;
        // Each value gets its own closing semicolon, so comparing a whole line also fixes the
        // number of values: three for OO, four for OP.
        for (std::size_t i = 0; i < connect.mValues.size(); ++i) line += connect.Text(i) + ";";
        written.push_back(line);
    }
    auto has = [&written](const std::string& line) {
        return std::find(written.begin(), written.end(), line) != written.end();
    };
    // The source comes first and what it is connected to second, so a child is named ahead of its
    // parent.
    EXPECT_TRUE(has("OO;Model::Eye;Model::Aim;"));
    EXPECT_TRUE(has("OP;Model::Aim;Model::Eye;Target;"));
}

// The points of a mesh far larger than the pieces they are laid out in, moved by the geometry's
// pivot: every one in the file, three doubles each, in order; its indices and normals likewise.
TEST_F(KVizWriterViz6CasesTest, EveryPointOfALargeMeshIsWrittenThroughItsPivot) {
    constexpr int kQuads = 2600;  // 5202 points
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh = viz6_test::QuadStrip(*mManager, "strip", kQuads);
    KVizAffineMatrix pivot;
    // A pure translation with a scale of one, so each expected coordinate is the strip's own plus
    // 0.5, -2 or 3.
    pivot.SetTRS(KVizVec4(0.5, -2.0, 3.0), KVizVec4(), KVizVec4(1.0, 1.0, 1.0));
    mesh->SetPivot(pivot);
    KVizNode* node = mManager->CreateKVizNode("Strip");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    const Record top = Write(scene, false);
    const Record* model = nullptr;
    for (const Record& child : top.Find("Objects")->mChildren) {
        if (child.Text() == "Model::Strip") model = &child;
    }
    ASSERT_NE(model, nullptr);
    const Record* vertices = model->Find("Vertices");
    ASSERT_NE(vertices, nullptr);
    // 2600 quads share their edges and so need 2 * 2601 = 5202 points, which makes 15606 numbers
    // in one flat list.
    ASSERT_EQ(vertices->mValues.size(), 3u * 2 * (kQuads + 1));
    for (int i = 0; i < 2 * (kQuads + 1); ++i) {
        // Points run in pairs along the strip: i / 2, an integer division, is the column and i % 2
        // the side. Point 5 lies at (2, 1, 0) and is expected at (2.5, -1, 3).
        const double expected[3] = {i / 2 + 0.5, i % 2 - 2.0, 3.0};
        for (int axis = 0; axis < 3; ++axis) {
            const viz6_test::Value& value = vertices->mValues[static_cast<std::size_t>(3 * i + axis)];
            ASSERT_EQ(value.mType, 'D') << i;
            // Exact comparison is right here, since halves and small whole numbers have exact
            // doubles. The assertion stops at the first wrong value instead of reporting
            // thousands.
            ASSERT_EQ(value.mDouble, expected[axis]) << i << " " << axis;
        }
    }
    // Its polygons' indices and its normals, as long, go the same way.
    const std::vector<std::int64_t> indices = model->Find("PolygonVertexIndex")->Ints();
    ASSERT_EQ(indices.size(), 4u * kQuads);
    for (int q = 0; q < kQuads; ++q) {
        const std::vector<std::int64_t> corners(indices.begin() + 4 * q, indices.begin() + 4 * q + 4);
        // Quad q goes around its four corners and ends with the complement of the last one: for q
        // = 1 that is 2, 4, 5, ~3, the last stored as -4.
        ASSERT_EQ(corners, (std::vector<std::int64_t>{2 * q, 2 * q + 2, 2 * q + 3, ~(2 * q + 1)})) << q;
    }
    const Record* normals = model->Find("LayerElementNormal");
    ASSERT_NE(normals, nullptr);
    const Record* directions = normals->Find("Normals");
    ASSERT_NE(directions, nullptr);
    ASSERT_EQ(directions->mValues.size(), 3u * 2 * (kQuads + 1));
    for (std::size_t v = 0; v < directions->mValues.size(); ++v) {
        // Each normal is (0, 0, 1), so the numbers at 2, 5, 8 and so on are 1 and the rest 0. The
        // pivot's translation moves points and must leave directions alone.
        ASSERT_EQ(directions->mValues[v].mDouble, v % 3 == 2 ? 1.0 : 0.0) << v;
    }
}

// With one material for the whole mesh, chosen through an index, the writer needs the first entry
// of the index array. When the array is empty it has to write -1 and say so in its information
// text instead of failing or reading past the end.
TEST_F(KVizWriterViz6CasesTest, AMaterialForAllPolygonsWithoutIndexIsNone) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh = viz6_test::QuadStrip(*mManager, "strip", 2);
    KVizNode* node = mManager->CreateKVizNode("Strip");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    mesh->AddMaterial(KVizSurfaceLambert::Create(mManager.get(), "Paint"));
    KVizLayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
    materials->SetMappingMode(KVizLayerElement::eAllSame);
    materials->SetReferenceMode(KVizLayerElement::eIndexToDirect);
    // Leaves the material on the node and takes away just the index that refers to it, so the -1
    // comes from the missing index and not from a missing material.
    materials->GetIndexArray().Empty();

    std::string info;
    const Record top = Write(scene, false, &info);
    const Record* objects = top.Find("Objects");
    const Record* strip = nullptr;
    for (const Record& child : objects->mChildren) {
        if (child.Text() == "Model::Strip") strip = &child;
    }
    ASSERT_NE(strip, nullptr);
    const Record* element = strip->Find("LayerElementMaterial");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->Find("MappingInformationType")->Text(), "AllSame");
    EXPECT_EQ(element->Find("Materials")->Ints(), std::vector<std::int64_t>{-1});
    EXPECT_NE(info.find("no material written"), std::string::npos) << info;

    // With an index, the position of the material among the node's materials.
    materials->GetIndexArray().Add(0);
    // The same scene is written again after the one change, and the single entry becomes 0, as
    // Paint is the first material of the node.
    const Record again = Write(scene, false);
    for (const Record& child : again.Find("Objects")->mChildren) {
        if (child.Text() != "Model::Strip") continue;
        EXPECT_EQ(child.Find("LayerElementMaterial")->Find("Materials")->Ints(),
                  std::vector<std::int64_t>{0});
    }
}

// A converter that reads any ".photo" file as a 2 x 2 grey image and points the caller at a name
// of its own choosing beside it.
int PhotoConverter(int direction, KString& fileName, KVizImageBuffer* image) {
    // Answers 1, without touching the name or the image, for a direction other than 0 or when
    // there is no buffer to fill, and 0 once the image is ready.
    if (direction != 0 || !image) return 1;
    image->Init(2, 2, true, KVizImageBuffer::eRGB, 3);
    // Giving the same value to every byte makes the three channels equal, which is what makes the
    // picture grey.
    for (std::size_t i = 0; i < image->GetPixelBytes(); ++i) image->GetPixels()[i] = 128;
    // The name is a reference, so this changes the caller's string. The function creates no file
    // under that name, and the test checks that the writer does not either.
    fileName += ".chosen.tif";
    return 0;
}

// The converter delivers pixels in memory, while embedding takes bytes from a file, so the writer
// saves the pixels as a TIFF image under a name it picks, embeds that file and removes it. Neither
// the user's photo nor the name the converter proposes may be written to.
TEST_F(KVizWriterViz6CasesTest, AConvertedImageTravelsThroughAFileOfTheWritersOwn) {
    const std::string photo = Path("holiday.photo");
    { std::ofstream(photo) << "not an image any library reads"; }
    KVizImageConverter* converter = mManager->CreateKVizImageConverter();
    // Registered under the extension without its dot, and before the write, so that the writer
    // finds it when it meets holiday.photo.
    converter->RegisterConverter("photo", &PhotoConverter);
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* node = mManager->CreateKVizNode("Frame");
    KVizMesh* mesh = viz6_test::QuadStrip(*mManager, "frame", 1);
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    KVizTexture* texture = mManager->CreateKVizTexture("Holiday");
    texture->SetFileName(photo.c_str());
    mesh->AddTexture(texture);

    const Record top = Write(scene, true);
    const Record* video = top.Find("Objects")->Find("Video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->Find("OriginalFormat")->Ints(), std::vector<std::int64_t>{0});
    // Two names are kept: the original one remains the user's file, while Filename gives the
    // writer's own image, which is already gone when the test looks for it.
    EXPECT_EQ(video->Find("OriginalFilename")->Text(), photo);
    const std::string written = video->Find("Filename")->Text();
    EXPECT_NE(written, photo);
    EXPECT_NE(written, photo + ".chosen.tif");
    EXPECT_FALSE(std::filesystem::exists(written)) << "the converted image is removed after";
    EXPECT_FALSE(std::filesystem::exists(photo + ".chosen.tif"));
    ASSERT_FALSE(video->Find("Content")->mValues.empty());
    // A TIFF file in little-endian byte order starts with the letters II, so this tells the
    // converted image from the text inside the photo file.
    EXPECT_EQ(video->Find("Content")->mValues[0].mText.compare(0, 2, "II"), 0) << "a TIFF image";
    const auto original = viz6_test::ReadBytes(photo);
    EXPECT_EQ(std::string(original.begin(), original.end()), "not an image any library reads");

    // A file no converter and not the TIFF reader takes is not embedded.
    texture->SetFileName(Path("notes.txt").c_str());
    { std::ofstream(Path("notes.txt")) << "text"; }
    std::string info;
    const Record plain = Write(scene, true, &info);
    for (const Record& child : plain.Find("Objects")->mChildren) {
        // Without a conversion, Filename is the user's own path, which is how the record is found.
        // The Content record must then be absent, not merely empty.
        if (child.mName == "Video" && child.Find("Filename")->Text() == Path("notes.txt")) {
            EXPECT_EQ(child.Find("Content"), nullptr);
        }
    }
    EXPECT_NE(info.find("not embedded"), std::string::npos) << info;
}

}  // namespace

// A writer that called itself once per node would need 5000 nested calls and run out of the small
// stack. Only the writing happens there; the scene is built and the file read back on the normal
// one.
TEST_F(KVizWriterViz6CasesTest, AChainOfFiveThousandNodesIsWrittenOnASmallStack) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* parent = scene->GetRootNode();
    constexpr int kDepth = 5000;
    for (int i = 0; i < kDepth; ++i) {
        KVizNode* node = mManager->CreateKVizNode(("Link" + std::to_string(i)).c_str());
        parent->AddChild(node);
        parent = node;
    }
    const std::string path = Path("deep.viz");
    // Starts as false, so leaving the lambda early when the file cannot be created counts as a
    // failure in the assertion after it.
    bool written = false;
    RunOnSmallStack([&] {
        KVizWriterViz6 writer(mManager.get(), nullptr);
        if (!writer.FileCreate(path.c_str())) return;
        KVizStreamOptions* options = writer.GetWriteOptions();
        written = writer.Write(scene, options);
        options->Destroy();
        // FileClose stands on the left so that it runs even when Write has failed; the other way
        // round, && would skip it.
        written = writer.FileClose() && written;
    });
    ASSERT_TRUE(written);
    Record top;
    ASSERT_TRUE(viz6_test::MainSection(path, top));
    const Record* connections = top.Find("Connections");
    ASSERT_NE(connections, nullptr);
    // Every link hangs from the one before it, in order from the top.
    std::vector<std::string> parents;
    for (const Record& connect : connections->mChildren) {
        // Connections of other kinds and from other objects are passed over, leaving one entry per
        // link of the chain.
        if (connect.mName != "Connect" || connect.Text(0) != "OO") continue;
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        if (connect.Text(1).rfind("Model::Link", 0) != 0) continue;
        parents.push_back(connect.Text(2));
    }
    ASSERT_EQ(parents.size(), static_cast<size_t>(kDepth));
    // The root appears in connections as Model::Scene, and it is the parent of Link0.
    EXPECT_EQ(parents.front(), "Model::Scene");
    EXPECT_EQ(parents[1], "Model::Link0");
    // The last node is Link4999, so the last parent is Link4998.
    EXPECT_EQ(parents.back(), "Model::Link" + std::to_string(kDepth - 2));
}
