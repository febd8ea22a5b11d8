// The VIZ 6 writer end to end: every file mode through the exporter and directly, the sections
// and their order as they lie in the file, repeatable output, and failed writes.
#include "formats/viz/kviz_writer_viz6.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "file/iviz_object.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/tests/viz6_records.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_exporter.h"
#include "io/kviz_stream_options.h"

namespace {

using viz6_test::Record;

// Writes scenes through the exporter or with KVizWriterViz6 alone, and checks what reaches the
// disk in one of two ways: as a Record tree from viz6_test, which shows order and values as they
// lie in the file, or through IVizObject, the container's own reader, which also opens the extra
// section. Export takes a format index and leaves its error in mExportError, whereas WriteDirectly
// takes a mode of the writer, and the two numberings must not be mixed. The tests on failures also
// look at which files are left behind.
class KVizWriterViz6Test : public viz_test::VizFileTest {
protected:
    bool WriteDirectly(KVizScene* scene, const std::string& path, int mode) {
        return WriteWith<KVizWriterViz6>(scene, path, mode);
    }

    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. After a
    // failed parse the test goes on with whatever the record holds.
    static Record Top(const std::string& path) {
        Record top;
        EXPECT_TRUE(viz6_test::MainSection(path, top)) << path;
        return top;
    }
};

// The names of the top-level fields the container's reader sees in the main section.
std::vector<std::string> ReaderTopNames(const std::string& path, IVizObject& file) {
    std::vector<std::string> names;
    // A file that does not open gives an empty list, so the caller's checks for section names
    // fail. On success the file stays open in its main section, and the caller goes on with it and
    // closes it.
    if (!file.OpenFile(path.c_str(), false, true, nullptr)) return names;
    for (int i = 0; i < file.FieldReadGetCount(); ++i) names.push_back(file.FieldReadGetName(i));
    return names;
}

// The offset of the first byte where the two differ; -1 for equal files.
long FirstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    // The form with both ends stops at the end of the shorter file. If one file has 5 bytes and
    // the other the same 5 and 2 more, the result is 5, not -1.
    const auto [at, other] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (at == a.end() && other == b.end()) return -1;
    return static_cast<long>(at - a.begin());
}

std::vector<std::string> Sections() {
    // The records ahead of Definitions, such as FileId and Creator, are not in this list; the test
    // of the field order checks them.
    return {"Definitions", "Objects", "Relations", "Connections", "Takes", "Version5"};
}

// Whether the names hold the sections in their order.
bool InOrder(const std::vector<std::string>& names, const std::vector<std::string>& wanted) {
    // Other names may lie between the wanted ones, since each search carries on from the last hit.
    // It starts at that hit itself, so the wanted names have to differ from one another. An empty
    // wanted list is in order.
    auto at = names.begin();
    for (const std::string& name : wanted) {
        at = std::find(at, names.end(), name);
        if (at == names.end()) return false;
    }
    return true;
}

TEST_F(KVizWriterViz6Test, EveryModeThroughTheExporterGivesAFileTheContainerReads) {
    // These are the exporter's format indexes; by the checks further down, 0 is binary, 1 is text
    // and 2 is binary and encrypted.
    for (int index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        KVizScene* scene = viz6_test::FullScene(*mManager);
        const std::string path = Path("mode" + std::to_string(index) + ".viz");
        ASSERT_TRUE(Export(scene, path, index)) << mExportError;
        // The data is gathered in a working file beside the target, which must be gone once the
        // export has succeeded.
        EXPECT_FALSE(std::filesystem::exists(path + ".part.tmp"));
        // The object comes from a factory and is released with Destroy, so the pointer gets a
        // deleter that calls it, also when an assertion leaves the test early.
        std::unique_ptr<IVizObject, void (*)(IVizObject*)> file(
            IVizObject::Create(), [](IVizObject* f) { f->Destroy(); });
        const std::vector<std::string> names = ReaderTopNames(path, *file);
        // Presence alone is checked for the three modes; the order is the subject of the next
        // test.
        for (const std::string& section : Sections()) {
            EXPECT_NE(std::find(names.begin(), names.end(), section), names.end()) << section;
        }
        EXPECT_EQ(file->IsBinary(), index != 1);
        EXPECT_EQ(file->IsEncrypted(), index == 2);
        // The summary lives in an extra section of binary files only.
        EXPECT_EQ(file->GetExtraSectionCount(), index == 1 ? 0 : 1);
        if (index != 1) {
            // The reader is still in the main section after the names were listed, so that section
            // is ended before the extra one is opened. The field and then its block have to be
            // entered before the values inside can be asked for by name.
            file->EndSection();
            ASSERT_TRUE(file->OpenExtraSection(0));
            ASSERT_TRUE(file->FieldReadBegin("Summary"));
            ASSERT_TRUE(file->FieldReadBlockBegin());
            EXPECT_EQ(file->FieldReadNamedInt("Version", 0), 101);
            // The default differs from the expected value here and for the version, so a missing
            // field cannot pass for a right one.
            EXPECT_EQ(file->FieldReadNamedInt("PasswordProtection", -1), 0);
        }
        file->CloseFile();
    }
}

// Follows one full scene through the whole file: the header records, the counts in the
// definitions, then objects, connections and takes. Comparing lists of names, and not just looking
// them up, is what catches a record that is added, lost or moved.
TEST_F(KVizWriterViz6Test, SectionsFieldOrderAndCountsAsWritten) {
    KVizScene* scene = viz6_test::FullScene(*mManager);
    const std::string path = Path("full.viz");
    ASSERT_TRUE(Export(scene, path, 0));
    const Record top = Top(path);
    const std::vector<std::string> names = top.Names();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "VIZHeaderExtension");
    const std::vector<std::string> wanted = {"FileId",      "CreationTime", "Creator",
                                             "Definitions", "Objects",      "Relations",
                                             "Connections", "Takes",        "Version5"};
    // Everything after the header extension is compared, so an additional top-level record fails
    // the test as well.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()), wanted);

    // Definitions: the model count is the number of models in Objects and in Relations.
    const Record* definitions = top.Find("Definitions");
    ASSERT_NE(definitions, nullptr);
    EXPECT_EQ(definitions->Find("Version")->Ints(), std::vector<std::int64_t>{100});
    const int models = scene->GetNodeCount() + 6;
    const Record* modelType = definitions->Find("ObjectType");
    ASSERT_NE(modelType, nullptr);
    EXPECT_EQ(modelType->Text(), "Model");
    EXPECT_EQ(modelType->Find("Count")->Ints(), std::vector<std::int64_t>{models});
    // The global settings come last among the definitions, as they do among the objects.
    const Record* last = &definitions->mChildren.back();
    EXPECT_EQ(last->Text(), "GlobalSettings");
    EXPECT_EQ(last->Find("Count")->Ints(), std::vector<std::int64_t>{1});

    const Record* objects = top.Find("Objects");
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->Count("Model"), models) << "every node but the root, and the cameras";
    EXPECT_EQ(objects->mChildren.back().mName, "GlobalSettings");
    EXPECT_EQ(top.Find("Relations")->Count("Model"), models);

    // The mesh model: its property block, then the fields of the node and the mesh data.
    const Record* body = nullptr;
    for (const Record& child : objects->mChildren) {
        if (child.mName == "Model" && child.Text() == "Model::Body") body = &child;
    }
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->Text(1), "Mesh");
    const std::vector<std::string> bodyFields = body->Names();
    const std::vector<std::string> bodyStart = {
        "Version", "Properties60", "MultiLayer",         "MultiTake",      "Shading",
        "Culling", "Vertices",     "PolygonVertexIndex", "GeometryVersion"};
    ASSERT_GE(bodyFields.size(), bodyStart.size());
    // Only the first nine fields are fixed here. The layers and shapes after them are checked by
    // count and content.
    EXPECT_EQ(std::vector<std::string>(bodyFields.begin(), bodyFields.begin() + 9), bodyStart);
    // Shading is a single character with the type C, not a string, and its value is held in the
    // integer member.
    EXPECT_EQ(body->Find("Shading")->mValues.at(0).mType, 'C');
    EXPECT_EQ(body->Find("Shading")->mValues.at(0).mInt, 'F');
    EXPECT_EQ(body->Find("Vertices")->mValues.size(), 6u * 3u);
    // Two quads over six points: 0 2 3 1 and 2 4 5 3, each with its last index complemented, so 1
    // is stored as -2 and 3 as -4.
    EXPECT_EQ(body->Find("PolygonVertexIndex")->Ints(),
              (std::vector<std::int64_t>{0, 2, 3, ~1, 2, 4, 5, ~3}));
    EXPECT_EQ(body->Count("LayerElementNormal"), 1);
    EXPECT_EQ(body->Count("LayerElementUV"), 1);
    EXPECT_EQ(body->Count("LayerElementMaterial"), 1);
    EXPECT_EQ(body->Count("LayerElementTexture"), 1);
    ASSERT_EQ(body->Count("Layer"), 1);
    const Record* layer = body->Find("Layer");
    std::vector<std::string> listed;
    for (const Record& element : layer->mChildren) {
        // The layer has no element data of its own; it names the elements by type, and children
        // that are not such entries are skipped. The order expected below is the order of these
        // entries.
        if (element.mName == "LayerElement") listed.push_back(element.Find("Type")->Text());
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"LayerElementNormal", "LayerElementMaterial",
                                                "LayerElementTexture", "LayerElementUV"}));
    const Record* shape = body->Find("Shape");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Text(), "Smile");
    // A shape lists the indices of the points it concerns, here point 3 alone. Its vertices follow
    // in the same order with three numbers a point, so number 2 is the z of point 3.
    EXPECT_EQ(shape->Find("Indexes")->Ints(), std::vector<std::int64_t>{3});
    EXPECT_EQ(shape->Find("Vertices")->mValues.at(2).mDouble, 0.5);

    // Surfaces: NURB and patch data close their models; the NURBS surface is an object of its
    // own, connected to its node.
    for (const Record& child : objects->mChildren) {
        if (child.Text() == "Model::Sheet") {
            EXPECT_EQ(child.Find("NurbVersion")->Ints(), std::vector<std::int64_t>{200});
            // Surface points take four numbers each, whereas the patch further down takes three.
            EXPECT_EQ(child.Find("Points")->mValues.size(), 16u * 4u);
            EXPECT_EQ(child.Find("KnotVectorU")->mValues.size(), 8u);
        }
        if (child.Text() == "Model::Cloth") {
            EXPECT_EQ(child.Find("PatchType")->Text(0), "Bezier");
            EXPECT_EQ(child.Find("Points")->mValues.size(), 4u * 3u);
        }
    }
    const Record* hull = objects->Find("Geometry");
    ASSERT_NE(hull, nullptr);
    // A named attribute keeps its name when no earlier attribute holds it.
    EXPECT_EQ(hull->Text(), "Geometry::Hull");
    EXPECT_EQ(hull->Find("Type")->Text(), "NurbsSurface");
    EXPECT_NE(hull->Find("FlipNormals"), nullptr);
    bool hullConnected = false;
    for (const Record& connect : top.Find("Connections")->mChildren) {
        // The source is compared with the name in the object's own record, so the connection and
        // the object have to agree on whatever name the writer settled on.
        hullConnected =
            hullConnected || (connect.Text(1) == hull->Text() && connect.Text(2) == "Model::Hull");
    }
    EXPECT_TRUE(hullConnected);

    // The hidden arm; the root's connections name it "Model::Scene".
    bool hidden = false;
    for (const Record& child : objects->mChildren) {
        // The field marks a hidden node by being there at all; its value is not looked at.
        if (child.Text() == "Model::Arm") hidden = child.Find("Hidden") != nullptr;
    }
    EXPECT_TRUE(hidden);
    bool toScene = false;
    for (const Record& connect : top.Find("Connections")->mChildren) {
        toScene = toScene || (connect.Text(0) == "OO" && connect.Text(1) == "Model::Body" &&
                              connect.Text(2) == "Model::Scene");
    }
    EXPECT_TRUE(toScene);
    // The root's real name is something else, so the Scene in the connections is the writer's
    // substitute and was not left behind on the node.
    EXPECT_STRNE(scene->GetRootNode()->GetName(), "Scene");

    // Takes: the current take, then the two takes, each with its own animated models.
    const Record* takes = top.Find("Takes");
    ASSERT_NE(takes, nullptr);
    EXPECT_EQ(takes->Find("Current")->Text(), "Walk");
    ASSERT_EQ(takes->Count("Take"), 2);
    // The order of the two takes is not assumed: Run cycle is looked for in both places, and the
    // other one is then Walk.
    const Record* run = takes->Find("Take", 0)->Text() == "Run cycle" ? takes->Find("Take", 0)
                                                                      : takes->Find("Take", 1);
    // The file name is made from the take's name with the space turned into an underscore.
    EXPECT_EQ(run->Find("FileName")->Text(), "Run_cycle.tak");
    const std::vector<std::int64_t> span = run->Find("LocalTime")->Ints();
    ASSERT_EQ(span.size(), 2u);
    // Times are counted in ticks. Dividing by 30 first gives the length of one frame at thirty a
    // second, so the take runs from frame 20 to frame 23.
    EXPECT_EQ(span[0], KTime::kTicksPerSecond / 30 * 20);
    EXPECT_EQ(span[1], KTime::kTicksPerSecond / 30 * 23);
    const Record* walk =
        run == takes->Find("Take", 0) ? takes->Find("Take", 1) : takes->Find("Take", 0);
    EXPECT_EQ(walk->Find("Comments")->Text(), "slow");
    int animated = 0;
    for (const Record& model : walk->mChildren) {
        if (model.mName != "Model") continue;
        EXPECT_EQ(model.Find("Version")->mValues.at(0).mDouble, 1.1);
        // A model counts once however many channels it has, and one without channels does not
        // count.
        animated += model.Count("Channel") > 0 ? 1 : 0;
    }
    EXPECT_EQ(animated, 2) << "Body and Arm in Walk";
}

// Comparing byte by byte leaves no room for anything that varies between two writes, whether a
// name made unique, a counter or an order that depends on addresses. The look and rig objects are
// added because the writer has to find names for some of them.
TEST_F(KVizWriterViz6Test, DirectWriteEqualsTheExportersAndRepeats) {
    KVizScene* scene = viz6_test::FullScene(*mManager);
    const std::string image = Path("tiles.tif");
    // The image has to be on disk before the rig that refers to it is written.
    ASSERT_TRUE(viz6_test::WriteImage(image));
    viz6_test::AddLookAndRig(*mManager, scene, image);
    for (int mode : {KVizWriterViz6::eBinary, KVizWriterViz6::eAscii}) {
        SCOPED_TRACE(mode);
        // Translates the writer's mode into the exporter's format index for the same kind of file.
        const int index = mode == KVizWriterViz6::eBinary ? 0 : 1;
        const std::string first = Path("first.viz");
        const std::string second = Path("second.viz");
        const std::string direct = Path("direct.viz");
        ASSERT_TRUE(Export(scene, first, index));
        ASSERT_TRUE(Export(scene, second, index));
        ASSERT_TRUE(WriteDirectly(scene, direct, mode));
        const auto bytes = viz6_test::ReadBytes(first);
        // Two empty files would be equal too, so the size shows that there is something to
        // compare.
        EXPECT_GT(bytes.size(), 1000u);
        EXPECT_EQ(FirstDifference(bytes, viz6_test::ReadBytes(second)), -1)
            << "the second write renames nothing";
        EXPECT_EQ(FirstDifference(bytes, viz6_test::ReadBytes(direct)), -1);
    }
    // The names given for the file are the caller's again: the unnamed mesh stays unnamed.
    auto* mesh = static_cast<KVizGeometry*>(scene->FindNodeByName("Body")->GetNodeAttribute());
    EXPECT_STREQ(mesh->GetName(), "");
    // The skin goes into the file as Skin Body although it has no name, so the writer must take
    // such names back when it is done.
    EXPECT_STREQ(mesh->GetDeformer(0)->GetName(), "");
}

TEST_F(KVizWriterViz6Test, NamesForTheFileFollowTheAttributesAndNodes) {
    KVizScene* scene = viz6_test::FullScene(*mManager);
    scene->FindNodeByName("Lamp")->GetNodeAttribute()->SetName("Bulb", false);
    const std::string path = Path("names.viz");
    ASSERT_TRUE(Export(scene, path, 0));
    const Record top = Top(path);
    std::vector<std::string> connected;
    for (const Record& connect : top.Find("Connections")->mChildren) {
        // Value 1 is the source of the connection, the object that hangs from another one.
        connected.push_back(connect.Text(1));
    }
    // A mesh attribute stands for its node; the node names appear, the attributes do not.
    EXPECT_EQ(std::count(connected.begin(), connected.end(), "Geometry::Body"), 0);
    // Exactly one, so the mesh has not added a second connection under its node's name.
    EXPECT_EQ(std::count(connected.begin(), connected.end(), "Model::Body"), 1);
    EXPECT_STREQ(scene->FindNodeByName("Lamp")->GetNodeAttribute()->GetName(), "Bulb");
}

// Options made for the reader are refused by the writer. The failure comes after the output was
// created, so it also shows that a target that already exists is left alone until the writing has
// succeeded.
TEST_F(KVizWriterViz6Test, OptionsOfAnotherFormatFailAndLeaveNoFile) {
    KVizScene* scene = viz6_test::FullScene(*mManager);
    const std::string path = Path("kept.viz");
    { std::ofstream(path) << "the user's own file"; }
    KVizStreamOptions* foreign = KVizStreamOptionsVizReader::Create(mManager.get(), "");
    EXPECT_FALSE(Export(scene, path, 0, foreign));
    // The exporter gives this one code for the failed write. The precise reason, that the options
    // do not fit, comes from the writer itself further down.
    EXPECT_EQ(mExportError, KVizIO::eOutOfDiskSpace);
    EXPECT_EQ(viz6_test::ReadBytes(path).size(), std::string("the user's own file").size());
    EXPECT_FALSE(std::filesystem::exists(path + ".part.tmp"));

    KVizWriterViz6 writer(mManager.get(), nullptr);
    ASSERT_TRUE(writer.FileCreate(Path("other.viz").c_str()));
    EXPECT_FALSE(writer.Write(scene, foreign));
    EXPECT_EQ(writer.GetLastErrorCode(), KVizWriter::eStreamOptionsNotSet);
    // Closing after a failed write succeeds, but it drops the output: neither the target nor the
    // working file may exist afterwards.
    EXPECT_TRUE(writer.FileClose());
    EXPECT_FALSE(std::filesystem::exists(Path("other.viz")));
    EXPECT_FALSE(std::filesystem::exists(Path("other.viz.part.tmp")));
    // Both attempts use these options, so they are destroyed only after the second.
    foreign->Destroy();
}

// A folder that does not exist must not be created on the way. The failure shows at FileCreate,
// before any of the scene is written.
TEST_F(KVizWriterViz6Test, AnUnwritableFolderIsReportedAndLeavesNothing) {
    const std::string folder = Path("no such folder");
    const std::string path = folder + "/scene.viz";
    KVizScene* scene = viz6_test::FullScene(*mManager);
    EXPECT_FALSE(Export(scene, path, 0));
    EXPECT_EQ(mExportError, KVizIO::eFileNotCreated);
    EXPECT_FALSE(std::filesystem::exists(folder));

    KVizWriterViz6 writer(mManager.get(), nullptr);
    EXPECT_FALSE(writer.FileCreate(path.c_str()));
    EXPECT_EQ(writer.GetLastErrorCode(), KVizWriter::eFileNotCreated);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Closing a writer that has opened nothing is an error with its own code, unlike closing one
    // whose Write has failed.
    KVizWriterViz6 unused(mManager.get(), nullptr);
    EXPECT_FALSE(unused.FileClose());
    EXPECT_EQ(unused.GetLastErrorCode(), KVizWriter::eFileNotOpened);
}

TEST_F(KVizWriterViz6Test, PasswordFieldAndSummaryFollowTheOptions) {
    KVizScene* scene = viz6_test::FullScene(*mManager);
    KVizStreamOptions* options = KVizStreamOptionsVizWriter::Create(mManager.get(), "");
    options->GetOption("PASSWORD ENABLE").SetBool(true);
    KString password("secret");
    // The value is handed over as an address with a tag for its type, so the tag has to match what
    // the pointer points to.
    options->GetOption("PASSWORD").Set(&password, eVizValueString);
    const std::string binary = Path("locked.viz");
    ASSERT_TRUE(Export(scene, binary, 0, options));
    const std::vector<std::string> names = Top(binary).Names();
    // With a password set, a binary file gets a NodeId record between the objects and the
    // relations.
    EXPECT_TRUE(InOrder(names, {"Objects", "NodeId", "Relations"}))
        << ::testing::PrintToString(names);
    const std::string ascii = Path("open.viz");
    // The same options with the text format, where the password must leave no trace and there is
    // no summary.
    ASSERT_TRUE(Export(scene, ascii, 1, options));
    const auto text = viz6_test::ReadBytes(ascii);
    const std::string body(text.begin(), text.end());
    EXPECT_EQ(body.find("NodeId"), std::string::npos);
    EXPECT_EQ(body.find("Summary"), std::string::npos);
    // Finding a comment that belongs to the text format proves that the file is readable text;
    // without it, the two searches before would succeed on anything.
    EXPECT_NE(body.find("; Object definitions"), std::string::npos);
    options->Destroy();
}

// The summary of a binary file: the template flag from the nodes' names after their last ':',
// the root's descendants and the selected takes, also when the takes section listed them first.
TEST_F(KVizWriterViz6Test, SummaryFindsTheTemplateNodeCountsModelsAndListsSelectedTakes) {
    // The part after the last colon has to equal ~vizexport~ exactly. For a:b::~vizexport~ that
    // part is the marker, while a~vizexport~ has no colon and is compared whole, so it does not
    // match.
    const struct {
        const char* name;
        int isTemplate;
    } cases[] = {{"~vizexport~", 1},  {"ns:~vizexport~", 1}, {"a:b::~vizexport~", 1},
                 {"a~vizexport~", 0}, {"xport~", 0},         {"~vizexport~x", 0},
                 {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KVizScene* scene = mManager->CreateKVizScene();
        KVizNode* parent = mManager->CreateKVizNode("parent");
        KVizNode* child = mManager->CreateKVizNode(c.name);
        scene->GetRootNode()->AddChild(parent);
        // The node under test lies two levels below the root, so looking at the root's direct
        // children alone would not find it.
        parent->AddChild(child);
        ASSERT_NE(parent->CreateTakeNode("Walk"), nullptr);
        ASSERT_NE(child->CreateTakeNode("Hidden"), nullptr);
        KVizTakeRecord hidden;
        hidden.mName = "Hidden";
        // Hidden has a record that deselects it. Walk has no record at all and still counts as
        // selected.
        hidden.mSelect = false;
        scene->SetTakeInfo(hidden);
        const std::string path = Path("summary.viz");
        ASSERT_TRUE(WriteDirectly(scene, path, KVizWriterViz6::eBinary));

        std::unique_ptr<IVizObject, void (*)(IVizObject*)> file(
            IVizObject::Create(), [](IVizObject* f) { f->Destroy(); });
        ASSERT_TRUE(file->OpenFile(path.c_str(), false, true, nullptr));
        // The main section has to be ended before the extra one that holds the summary can be
        // opened.
        file->EndSection();
        ASSERT_TRUE(file->OpenExtraSection(0));
        ASSERT_TRUE(file->FieldReadBegin("Summary"));
        ASSERT_TRUE(file->FieldReadBlockBegin());
        EXPECT_EQ(file->FieldReadNamedInt("Template", -1), c.isTemplate);
        ASSERT_TRUE(file->FieldReadBegin("ContentCount"));
        ASSERT_TRUE(file->FieldReadBlockBegin());
        // Parent and child make two. The cameras that are added to the model count in the
        // definitions are left out here.
        EXPECT_EQ(file->FieldReadNamedInt("Model", -1), 2);
        // Leaves the block and then the field, in the reverse order of entering them, so that
        // Takes is looked for in the summary and not inside ContentCount.
        file->FieldReadBlockEnd();
        file->FieldReadEnd();
        ASSERT_TRUE(file->FieldReadBegin("Takes"));
        ASSERT_TRUE(file->FieldReadBlockBegin());
        ASSERT_EQ(file->FieldReadGetCountOf("Take"), 1);
        ASSERT_TRUE(file->FieldReadBegin("Take"));
        EXPECT_STREQ(file->FieldReadString(), "Walk");
        file->CloseFile();
    }
}

// The name is the full text in the record with its prefix, such as Material::Skin. The result is
// the first match or null, and it points into the tree that was passed in.
const Record* FindObject(const Record& objects, const std::string& kind, const std::string& name) {
    for (const Record& child : objects.mChildren) {
        if (child.mName == kind && child.Text() == name) return &child;
    }
    return nullptr;
}

// The value of a "Property" of the object's property block; null when it has none.
const Record* PropertyOf(const Record& object, const std::string& name) {
    const Record* block = object.Find("Properties60");
    // An object without a property block is treated like one that lacks the property.
    if (!block) return nullptr;
    for (const Record& property : block->mChildren) {
        // The whole record is returned. Name, type and flags take values 0 to 2, so the property's
        // own numbers start at 3.
        if (property.Text(0) == name) return &property;
    }
    return nullptr;
}

// Checks the objects beyond the models: poses, materials, deformers, media, textures and
// constraints. Several of them carry data that exists only for the file, such as older material
// values and made-up names, so both the records and the state of the scene afterwards matter.
TEST_F(KVizWriterViz6Test, LookAndRigObjectsInTheirPlaces) {
    KVizScene* scene = viz6_test::FullScene(*mManager);
    const std::string image = Path("tiles.tif");
    ASSERT_TRUE(viz6_test::WriteImage(image));
    viz6_test::AddLookAndRig(*mManager, scene, image);
    KVizStreamOptions* options = KVizStreamOptionsVizWriter::Create(mManager.get(), "");
    options->GetOption("EMBEDDED").SetBool(true);
    const std::string path = Path("rig.viz");
    ASSERT_TRUE(Export(scene, path, 0, options)) << mExportError;
    const Record top = Top(path);
    const Record* objects = top.Find("Objects");
    ASSERT_NE(objects, nullptr);

    // The order of the kinds after the models.
    std::vector<std::string> kinds;
    for (const Record& child : objects->mChildren) {
        // Runs of one kind are folded into a single entry, and a kind that turns up again later
        // gets another one, which shows in the printed list.
        if (kinds.empty() || kinds.back() != child.mName) kinds.push_back(child.mName);
    }
    const std::vector<std::string> order = {"Pose",    "Material",   "Deformer",      "Video",
                                            "Texture", "Constraint", "GlobalSettings"};
    EXPECT_TRUE(InOrder(kinds, order)) << ::testing::PrintToString(kinds);

    // Materials carry their combined older values; the temporary properties are gone again.
    const Record* skin = FindObject(*objects, "Material", "Material::Skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->Find("ShadingModel")->Text(), "lambert");
    ASSERT_NE(PropertyOf(*skin, "Opacity"), nullptr);
    // Value 3 is the first number after name, type and flags.
    EXPECT_DOUBLE_EQ(PropertyOf(*skin, "Opacity")->mValues.at(3).mDouble, 0.75);
    // A Lambert material has no highlights or reflections, so the older values for them must not
    // appear on it.
    EXPECT_EQ(PropertyOf(*skin, "Reflectivity"), nullptr);
    EXPECT_EQ(PropertyOf(*skin, "Specular"), nullptr);
    const Record* shiny = FindObject(*objects, "Material", "Material::Shiny");
    ASSERT_NE(shiny, nullptr);
    ASSERT_NE(PropertyOf(*shiny, "Reflectivity"), nullptr);
    EXPECT_DOUBLE_EQ(PropertyOf(*shiny, "Reflectivity")->mValues.at(3).mDouble, 0.25);
    // Reflectivity was written for Shiny just before, yet the material itself must not have kept
    // the property.
    EXPECT_FALSE(scene->FindMaterial("Shiny")->FindProperty("Reflectivity").IsValid());

    // The two textures share one image: its bytes are embedded once.
    ASSERT_GE(objects->Count("Video"), 1);
    int withBytes = 0;
    for (const Record& video : objects->mChildren) {
        if (video.mName != "Video") continue;
        const Record* content = video.Find("Content");
        // The record has to be there for each video, even where it stays empty because the bytes
        // were stored with another one.
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(video.Find("OriginalFilename")->Text(), image);
        withBytes += content->mValues.empty() ? 0 : 1;
        if (!content->mValues.empty()) {
            const auto bytes = viz6_test::ReadBytes(image);
            // The image is already a TIFF file, so its bytes go in unchanged.
            EXPECT_EQ(content->mValues[0].mText, std::string(bytes.begin(), bytes.end()));
        }
    }
    EXPECT_EQ(withBytes, 1);
    EXPECT_TRUE(std::filesystem::exists(image)) << "the user's image stays";

    // Poses: the bind pose has no "Local", the rest pose one per node.
    const Record* bind = FindObject(*objects, "Pose", "Pose::Bind");
    ASSERT_NE(bind, nullptr);
    EXPECT_EQ(bind->Find("Type")->Text(), "BindPose");
    EXPECT_EQ(bind->Find("NbPoseNodes")->Ints(), std::vector<std::int64_t>{2});
    EXPECT_EQ(bind->Find("PoseNode")->Find("Local"), nullptr);
    EXPECT_EQ(bind->Find("PoseNode")->Find("Node")->Text(), "Model::Body");
    const Record* rest = FindObject(*objects, "Pose", "Pose::Rest");
    ASSERT_NE(rest, nullptr);
    EXPECT_NE(rest->Find("PoseNode")->Find("Local"), nullptr);

    // The skin is named after its node for the file; the cluster after its link.
    const Record* deformer = FindObject(*objects, "Deformer", "Deformer::Skin Body");
    ASSERT_NE(deformer, nullptr);
    EXPECT_NE(deformer->Find("Link_DeformAcuracy"), nullptr);
    const Record* cluster = FindObject(*objects, "Deformer", "SubDeformer::Cluster Arm");
    // Skins and clusters share the record kind Deformer and are told apart by the prefix of their
    // names.
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(cluster->Find("Mode"), nullptr);
    EXPECT_EQ(cluster->Find("Indexes")->Ints(), (std::vector<std::int64_t>{1, 3}));
    // Weights run parallel to the indexes, so the first one, 0.5, belongs to point 1.
    EXPECT_EQ(cluster->Find("Weights")->mValues.at(0).mDouble, 0.5);
    // A full matrix of four by four numbers.
    EXPECT_EQ(cluster->Find("Transform")->mValues.size(), 16u);

    // The parent constraint with its source's offsets; the character with its blocks.
    const Record* follow = FindObject(*objects, "Constraint", "Constraint::Follow");
    ASSERT_NE(follow, nullptr);
    ASSERT_NE(follow->Find("Offset"), nullptr);
    EXPECT_EQ(follow->Find("Offset")->mValues.size(), 9u);
    const Record* hero = FindObject(*objects, "Constraint", "Constraint::Hero");
    ASSERT_NE(hero, nullptr);
    const std::vector<std::string> heroFields = hero->Names();
    // The blocks have to appear in this order, though other fields may lie between them.
    EXPECT_TRUE(InOrder(heroFields, {"CHARACTERIZE", "REFERENCE", "LEFT_FLOOR", "BASE", "AUXILIARY",
                                     "SPINE", "NECK", "ROLL", "SPECIAL", "LEFTHAND", "RIGHTHAND",
                                     "LEFTFOOT", "RIGHTFOOT", "PROPS"}))
        << ::testing::PrintToString(heroFields);

    // Relations and definitions agree with the objects written.
    const Record* relations = top.Find("Relations");
    EXPECT_EQ(relations->Count("Material"), objects->Count("Material"));
    EXPECT_EQ(relations->Count("Pose"), objects->Count("Pose"));
    EXPECT_EQ(relations->Count("Constraint"), objects->Count("Constraint"));
    // Clusters count here as well, since they are written under the same kind as the skins.
    EXPECT_EQ(relations->Count("Deformer"), objects->Count("Deformer"));
    options->Destroy();
}

}  // namespace
