// Objects that share a name, or have none, are written and read back as objects of their own, each
// in its place: the file names them apart, the caller's scene keeps its names, and the writer's
// info text says which name the file holds instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/object/kviz_property.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "scene/kviz_null.h"
#include "scene/kviz_surface_lambert.h"

namespace {

class SharedNamesTest : public viz_test::VizFileTest {
protected:
    KVizNode* AddNull(KVizNode* parent, const char* name) {
        KVizNode* node = mManager->CreateKVizNode(name);
        node->SetNodeAttribute(mManager->CreateKVizNull());
        parent->AddChild(node);
        return node;
    }

    // Two sibling "twin" with a child each, "same" at the root and under "p", two "dup" under the
    // root and one under the first, three unnamed nulls, and a mesh with two unnamed materials.
    KVizScene* SharedNamesScene() {
        KVizScene* scene = mManager->CreateKVizScene();
        KVizNode* root = scene->GetRootNode();
        AddNull(AddNull(root, "twin"), "first child");
        AddNull(AddNull(root, "twin"), "second child");
        AddNull(root, "same");
        AddNull(AddNull(root, "p"), "same");
        KVizNode* dup = AddNull(root, "dup");
        AddNull(root, "dup");
        AddNull(dup, "dup");
        for (int i = 0; i < 3; ++i) AddNull(root, "");
        KVizNode* body = mManager->CreateKVizNode("body");
        KVizMesh* mesh = viz6_test::QuadStrip(*mManager, "", 2);
        body->SetNodeAttribute(mesh);
        root->AddChild(body);
        for (int i = 0; i < 2; ++i) mesh->AddMaterial(KVizSurfaceLambert::Create(mManager.get(), ""));
        return scene;
    }
};

// The tree's shape: each node's name (when asked), attribute type and children; the children in
// name order, as a VIZ 5 file of the older layout gives the root's.
std::string SharedNamesTree(const KVizNode* node, bool namesToo) {
    std::vector<std::string> children;
    for (int i = 0; i < node->GetChildCount(); ++i) children.push_back(SharedNamesTree(node->GetChild(i), namesToo));
    std::sort(children.begin(), children.end());
    const KVizNodeAttribute* attribute = node->GetNodeAttribute();
    std::string text = std::string("(") + (namesToo ? node->GetName() : "") + " " +
                       std::to_string(attribute ? attribute->GetAttributeType() : -1);
    for (const std::string& child : children) text += " " + child;
    return text + ")";
}

TEST_F(SharedNamesTest, EveryNodeAndMaterialComesBackInItsPlaceThroughEveryVizWriter) {
    KVizScene* scene = SharedNamesScene();
    const std::string before = SharedNamesTree(scene->GetRootNode(), true);
    struct Case {
        const char* what;
        bool five;
        int mode;
    };
    const Case cases[] = {{"VIZ 6 binary", false, KVizWriterViz6::eBinary},
                          {"VIZ 6 ascii", false, KVizWriterViz6::eAscii},
                          {"VIZ 5 binary", true, KVizWriterViz::eBinary},
                          {"VIZ 5 ascii", true, KVizWriterViz::eAscii}};
    for (const Case& c : cases) {
        const std::string path = Path("shared.viz");
        KString info;
        if (c.five) {
            KVizWriterViz writer(mManager.get(), nullptr);
            writer.SetFileMode(c.mode);
            ASSERT_TRUE(writer.FileCreate(path.c_str()));
            KVizStreamOptions* options = writer.GetWriteOptions();
            ASSERT_TRUE(writer.Write(scene, options)) << c.what;
            options->Destroy();
            ASSERT_TRUE(writer.FileClose());
            writer.GetInfoString(info);
        } else {
            KVizWriterViz6 writer(mManager.get(), nullptr);
            writer.SetFileMode(c.mode);
            ASSERT_TRUE(writer.FileCreate(path.c_str()));
            KVizStreamOptions* options = writer.GetWriteOptions();
            ASSERT_TRUE(writer.Write(scene, options)) << c.what;
            options->Destroy();
            ASSERT_TRUE(writer.FileClose());
            writer.GetInfoString(info);
        }
        // The caller's scene keeps its names; the info text names what the file holds instead.
        EXPECT_EQ(SharedNamesTree(scene->GetRootNode(), true), before) << c.what;
        EXPECT_NE(std::string(info.Buffer()).find("\"twin_ncl1_1\""), std::string::npos) << c.what << info.Buffer();

        KVizScene* read = nullptr;
        if (c.five) {
            KVizReaderViz reader(mManager.get(), nullptr);
            read = Read(path, reader);
        } else {
            KVizReaderViz6 reader(mManager.get(), nullptr);
            read = Read(path, reader);
        }
        ASSERT_NE(read, nullptr) << c.what;
        EXPECT_EQ(SharedNamesTree(read->GetRootNode(), false), SharedNamesTree(scene->GetRootNode(), false))
            << c.what << "\n" << SharedNamesTree(read->GetRootNode(), true);
        // A later namesake is told apart by the mark the host import takes off again.
        const KVizNode* second = read->FindNodeByName("twin_ncl1_1");
        ASSERT_NE(second, nullptr) << c.what;
        ASSERT_EQ(second->GetChildCount(), 1) << c.what;
        EXPECT_STREQ(second->GetChild(0)->GetName(), "second child") << c.what;
        EXPECT_EQ(read->GetMaterialCount(), 2) << c.what;
        ASSERT_NE(read->FindNodeByName("body"), nullptr) << c.what;
        EXPECT_EQ(read->FindNodeByName("body")->GetGeometry()->GetMaterialCount(), 2) << c.what;
    }
}

// A name of another extension is written with ".viz" added, as the readers open it; the exporter's
// info text says where the file went.
TEST_F(SharedNamesTest, AFileNameOfAnotherExtensionIsWrittenWithVizAddedAndSaidSo) {
    KVizScene* scene = SharedNamesScene();
    for (const int writer : {0, 1, 3}) {  // VIZ 6 binary and ASCII, VIZ 5 binary
        const std::string path = Path("x" + std::to_string(writer) + ".xyz");
        KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
        ASSERT_TRUE(exporter->Initialize(path.c_str()));
        ASSERT_TRUE(exporter->SetFileFormat(writer) && exporter->Export(scene)) << writer;
        KString info;
        exporter->GetInfoString(info);
        exporter->Destroy();
        EXPECT_TRUE(std::filesystem::exists(path + ".viz")) << writer;
        EXPECT_NE(std::string(info.Buffer()).find("The file is written as " + path + ".viz"), std::string::npos)
            << writer << ": " << info.Buffer();
    }
}

// A user text property keeps its name through VIZ 5 (its text is not carried), and a second cycle
// writes the text file the first wrote.
TEST_F(SharedNamesTest, AUserTextPropertyKeepsItsNameThroughVizFive) {
    for (const int mode : {KVizWriterViz::eBinary, KVizWriterViz::eAscii}) {
        KVizScene* scene = mManager->CreateKVizScene();
        KVizNode* node = AddNull(scene->GetRootNode(), "holder");
        KVizProperty note = KVizProperty::Create(node, "Note", DTKString, "");
        note.ModifyFlag(KVizProperty::eUser, true);
        std::vector<std::string> files;
        for (int cycle = 0; cycle < 2; ++cycle) {
            const std::string path = Path("note" + std::to_string(cycle) + ".viz");
            ASSERT_TRUE(WriteWith<KVizWriterViz>(scene, path, mode));
            std::ifstream in(path, std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            KVizReaderViz reader(mManager.get(), nullptr);
            scene = Read(path, reader);
            ASSERT_NE(scene, nullptr) << mode;
            KVizNode* back = scene->FindNodeByName("holder");
            ASSERT_NE(back, nullptr) << mode;
            EXPECT_TRUE(back->FindProperty("Note").IsValid()) << mode << " cycle " << cycle;
            EXPECT_FALSE(back->FindProperty("Note (KString)").IsValid()) << mode << " cycle " << cycle;
        }
        if (mode == KVizWriterViz::eAscii) {
            EXPECT_EQ(files[0], files[1]);
        }
    }
}

}  // namespace

TEST_F(SharedNamesTest, ATextFileSaysWhenItReplacedAQuoteInAName) {
    for (const bool quoted : {true, false}) {
        KVizScene* scene = mManager->CreateKVizScene();
        AddNull(scene->GetRootNode(), quoted ? "say \"hi\"" : "say hi");
        const std::string path = Path(quoted ? "quoted.viz" : "plain.viz");
        KVizWriterViz6 writer(mManager.get(), nullptr);
        writer.SetFileMode(KVizWriterViz6::eAscii);
        ASSERT_TRUE(writer.FileCreate(path.c_str()));
        KVizStreamOptions* options = writer.GetWriteOptions();
        ASSERT_TRUE(writer.Write(scene, options));
        options->Destroy();
        ASSERT_TRUE(writer.FileClose());
        KString info;
        writer.GetInfoString(info);
        EXPECT_EQ(std::string(info.Buffer()).find("no escape") != std::string::npos, quoted) << info.Buffer();
    }
}
