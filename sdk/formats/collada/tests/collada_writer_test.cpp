// The Collada writer's frame: the file, the options, the document skeleton and the asset block,
// the scene preparation, and what a failed write leaves behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "formats/collada/tests/collada_writer_support.h"
#include "scene/kviz_scene_settings.h"
#include "io/kviz_exporter.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_stream_options_formats.h"
#include "scene/kviz_axis_system.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_light.h"
#include "scene/kviz_scene_info.h"

namespace {

using Names = std::vector<std::string>;
using Writer = ColladaWriterTest;

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files of the folder, by name.
Names FolderFiles(const std::filesystem::path& folder) {
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A writer whose output stops taking bytes after the first few: a full disk.
class FailingWriter : public KVizWriterCollada {
public:
    using KVizWriterCollada::KVizWriterCollada;

protected:
    bool WriteBytes(const char* bytes, std::size_t size) override {
        if (mTaken + size > 64) return false;
        mTaken += size;
        return KVizWriterCollada::WriteBytes(bytes, size);
    }

private:
    std::size_t mTaken = 0;
};

TEST_F(Writer, AnEmptySceneGivesTheSkeletonDocument) {
    KVizScene* scene = mManager->CreateKVizScene();
    // A coloured ambient would be written as a light.
    scene->GetGlobalLightSettings().SetAmbientColor(KVizColorRGBA(0, 0, 0));
    const std::string path = Path("empty.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    EXPECT_EQ(ReadWholeFile(path).rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u);
    ColladaDocument document(path);
    ASSERT_TRUE(document.IsValid());
    xmlNode* root = document.Root();
    EXPECT_STREQ(DaeName(root), "COLLADA");
    EXPECT_EQ(ColladaDocument::Attribute(root, "version"), "1.4.0");
    ASSERT_NE(root->ns, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href),
                 "http://www.collada.org/2005/11/COLLADASchema");
    // A visual scene needs a node: the empty scene's document instantiates none.
    EXPECT_EQ(ColladaDocument::ChildNames(root), (Names{"asset", "scene"}));
    EXPECT_EQ(ColladaDocument::ChildNames(document.Find("scene")), Names{});
    ExpectValid(path);
    // Without scene information the contributor holds only the tool.
    xmlNode* asset = document.Find("asset");
    EXPECT_EQ(ColladaDocument::ChildNames(asset),
              (Names{"contributor", "created", "modified", "unit", "up_axis"}));
    EXPECT_EQ(ColladaDocument::ChildNames(DaeFindChildByName(asset, "contributor")),
              Names{"authoring_tool"});
    EXPECT_EQ(ColladaDocument::Text(document.Find("asset/contributor/authoring_tool")),
              "VIZ COLLADA exporter");
    const std::string created = ColladaDocument::Text(document.Find("asset/created"));
    EXPECT_EQ(created, ColladaDocument::Text(document.Find("asset/modified")));
    ASSERT_EQ(created.size(), 20u) << created;
    EXPECT_EQ(created[4], '-');
    EXPECT_EQ(created[10], 'T');
    EXPECT_EQ(created[19], 'Z');
    EXPECT_FALSE(HasErrors()) << Messages();
    // It reads back as the empty scene it is.
    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(path, read)) << Messages();
    EXPECT_EQ(read->GetRootNode()->GetChildCount(), 0);
    // A scene with a node instantiates its visual scene.
    scene->GetRootNode()->AddChild(mManager->CreateKVizNode("n"));
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument withNode(path);
    EXPECT_EQ(ColladaDocument::ChildNames(withNode.Root()),
              (Names{"asset", "library_visual_scenes", "scene"}));
    EXPECT_EQ(ColladaDocument::Attribute(withNode.Find("scene/instance_visual_scene"), "url"),
              "#" + ColladaDocument::Attribute(withNode.Find("library_visual_scenes/visual_scene"),
                                               "id"));
}

TEST_F(Writer, SceneInformationGoesIntoTheAsset) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizSceneInfo* info = KVizSceneInfo::Create(mManager.get(), "");
    info->mAuthor = "Ada & Co";
    info->mRevision = "7";
    info->mTitle = "Tea <pot>";
    info->mSubject = "Kitchen";
    info->mKeywords = "pot tea";
    info->mComment = "a comment";
    scene->SetSceneInfo(info);
    const std::string path = Path("info.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    // In the schema's order.
    EXPECT_EQ(ColladaDocument::ChildNames(document.Find("asset")),
              (Names{"contributor", "created", "keywords", "modified", "revision", "subject",
                     "title", "unit", "up_axis"}));
    // The schema wants a node in a visual scene: the same asset in a scene that has one.
    scene->GetRootNode()->AddChild(mManager->CreateKVizNode("n"));
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ExpectValid(path);
    EXPECT_EQ(ColladaDocument::ChildNames(document.Find("asset/contributor")),
              (Names{"author", "authoring_tool", "comments"}));
    EXPECT_EQ(ColladaDocument::Text(document.Find("asset/contributor/author")), "Ada & Co");
    EXPECT_EQ(ColladaDocument::Text(document.Find("asset/title")), "Tea <pot>");
    EXPECT_EQ(ColladaDocument::Text(document.Find("asset/contributor/comments")), "a comment");
}

// The unit and the axis system are written as they are, with a warning where the document
// cannot say what the scene has; the scene is not converted.
TEST_F(Writer, UnitAndUpAxis) {
    struct Case {
        double mCentimetres;
        int mUp, mFront, mHandedness;
        const char* mMeter;
        const char* mUpAxis;
        const char* mWarning;  // or null
    };
    const Case cases[] = {
        {1.0, 2, 2, 0, "0.010000", "Y_UP", nullptr},
        {100.0, 3, -2, 0, "1.000000", "Z_UP", nullptr},
        {2.54, 1, 2, 0, "0.025400", "X_UP", nullptr},
        {1.0, 3, 2, 1, "0.010000", "Z_UP",
         "Warning: Axis system is Left Handed: exporter should convert scene."},
        {1.0, -2, 2, 0, "0.010000", "Y_UP",
         "Warning: Invalid direction for up-axis: exporter should convert scene."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mUpAxis);
        KVizScene* scene = mManager->CreateKVizScene();
        scene->GetGlobalSettings()->SetSystemUnit(KVizUnitScale(c.mCentimetres));
        scene->GetGlobalSettings()->SetAxisSystem(KVizAxisSystem(c.mUp, c.mFront, c.mHandedness));
        const std::string path = Path("axes.dae");
        const std::size_t before = MessageList().size();
        ASSERT_TRUE(WriteScene(scene, path)) << Messages();
        const Names all = MessageList();
        const Names fresh(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        ColladaDocument document(path);
        EXPECT_EQ(ColladaDocument::Attribute(document.Find("asset/unit"), "meter"), c.mMeter);
        EXPECT_EQ(ColladaDocument::Text(document.Find("asset/up_axis")), c.mUpAxis);
        EXPECT_EQ(fresh, c.mWarning ? Names{c.mWarning} : Names{});
    }
}

// Options that are missing or of another format fail the write with "Stream options not set",
// and the file the user had stays as it was.
TEST_F(Writer, WrongOptionsFailAndKeepTheOldFile) {
    const std::string path = WriteFile("kept.dae", "the user's own file");
    KVizScene* scene = mManager->CreateKVizScene();
    KVizStreamOptions* foreign = KVizStreamOptionsObjWriter::Create(mManager.get(), "");
    for (KVizStreamOptions* options : {static_cast<KVizStreamOptions*>(nullptr), foreign}) {
        KVizWriterCollada writer(mManager.get());
        ASSERT_TRUE(writer.FileCreate(path.c_str()));
        EXPECT_FALSE(writer.Write(scene, options));
        EXPECT_EQ(writer.GetLastErrorCode(), KVizWriter::eStreamOptionsNotSet);
        EXPECT_STREQ(writer.GetLastErrorString(), "Stream options not set");
        EXPECT_FALSE(writer.FileClose());
        EXPECT_EQ(ReadWholeFile(path), "the user's own file");
        EXPECT_EQ(FolderFiles(mFolder), Names{"kept.dae"});
    }
    foreign->Destroy();
}

// A write that cannot go through, because the disk takes no more bytes or because the folder
// takes no new file, fails and leaves the previous document untouched, and nothing else.
TEST_F(Writer, AFailedWriteLeavesThePreviousFile) {
    KVizScene* scene = mManager->CreateKVizScene();
    AddQuadAndTriangle(scene, "Body");
    const std::string path = WriteFile("scene.dae", "previous document");
    {
        FailingWriter writer(mManager.get());
        EXPECT_FALSE(WriteWith(writer, scene, path, [](KVizStreamOptions&) {}));
        EXPECT_EQ(mWriterError, KVizWriter::eOutOfDiskSpace);
    }
    EXPECT_EQ(ReadWholeFile(path), "previous document");
    EXPECT_EQ(FolderFiles(mFolder), Names{"scene.dae"});

    // A writer that can write replaces it.
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    EXPECT_TRUE(ColladaDocument(path).IsValid());
}

// Only a whole document replaces the target: a file closed without a document leaves the target
// alone, and a second document into one file fails the export, the target staying as it was.
TEST_F(Writer, OneWholeDocumentPerFile) {
    KVizScene* scene = mManager->CreateKVizScene();
    const std::string path = WriteFile("scene.dae", "previous document");
    {
        KVizWriterCollada writer(mManager.get());
        ASSERT_TRUE(writer.FileCreate(path.c_str()));
        EXPECT_TRUE(writer.FileClose());
    }
    EXPECT_EQ(ReadWholeFile(path), "previous document");
    EXPECT_EQ(FolderFiles(mFolder), Names{"scene.dae"});

    KVizWriterCollada writer(mManager.get());
    ASSERT_TRUE(writer.FileCreate(path.c_str()));
    KVizStreamOptions* options = writer.GetWriteOptions();
    EXPECT_TRUE(writer.Write(scene, options));
    EXPECT_FALSE(writer.Write(scene, options));
    options->Destroy();
    EXPECT_FALSE(writer.FileClose());
    EXPECT_EQ(ReadWholeFile(path), "previous document");
    EXPECT_EQ(FolderFiles(mFolder), Names{"scene.dae"});
}

TEST_F(Writer, AFolderThatTakesNoNewFileKeepsThePreviousFile) {
    KVizScene* scene = mManager->CreateKVizScene();
    // A folder that cannot be made: a file stands in its place.
    const std::string blocked = WriteFile("plain", "a file") + "/sub/scene.dae";
    EXPECT_FALSE(WriteScene(scene, blocked));
    EXPECT_EQ(mWriterError, KVizWriter::eFileNotCreated);
    EXPECT_EQ(ReadWholeFile(Path("plain")), "a file");

    const std::filesystem::path locked = mFolder / "locked";
    std::filesystem::create_directories(locked);
    const std::string lockedPath = WriteFile("locked/scene.dae", "locked document");
    ::chmod(locked.c_str(), 0555);
    const bool enforced = ::access(locked.c_str(), W_OK) != 0;
    if (enforced) {
        EXPECT_FALSE(WriteScene(scene, lockedPath));
        EXPECT_EQ(mWriterError, KVizWriter::eFileNotCreated);
        EXPECT_EQ(ReadWholeFile(lockedPath), "locked document");
        EXPECT_EQ(FolderFiles(locked), Names{"scene.dae"});
    }
    ::chmod(locked.c_str(), 0755);
    if (!enforced) GTEST_SKIP() << "folder permissions are not enforced for this user";
}

// The registry's "dae" entry builds this writer: an export through it gives a document the
// Collada reader reads.
TEST_F(Writer, TheExporterWritesThroughTheRegistry) {
    KVizScene* scene = mManager->CreateKVizScene();
    AddQuadAndTriangle(scene, "Body");
    const int index = KVizIOPluginRegistryGet()->FindWriterByDescription("Collada DAE (*.dae)");
    ASSERT_GE(index, 0);
    const std::string path = Path("exported.dae");
    KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    ASSERT_TRUE(exporter->SetFileFormat(index));
    EXPECT_TRUE(exporter->Export(scene));
    exporter->Destroy();
    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(path, read)) << Messages();
    EXPECT_NE(Find(read, "Body"), nullptr);
}

// Names become valid ids of the document, and cameras and spot and directional lights turn to
// the document's viewing axis, in the document only: the scene keeps its names and rotations, and
// a second write gives the same document.
TEST_F(Writer, ThePreparationLeavesTheSceneAsItWas) {
    KVizScene* scene = mManager->CreateKVizScene();
    struct Case {
        const char* mName;
        const char* mId;
        std::function<KVizNodeAttribute*(KVizSdkManager&)> mAttribute;
        const char* mTurn;  // the rotate the node's element ends with, or null
    };
    auto light = [](KVizLight::ELightType type) {
        return [type](KVizSdkManager& manager) -> KVizNodeAttribute* {
            KVizLight* made = KVizLight::Create(&manager, "");
            made->SetLightType(type);
            return made;
        };
    };
    const Case cases[] = {
        {"ns:Cam era", "ns_Cam_era",
         [](KVizSdkManager& manager) -> KVizNodeAttribute* {
             return KVizCamera::Create(&manager, "");
         },
         "0 1 0 -90.000000"},
        {"Spot", "Spot", light(KVizLight::eSPOT), "1 0 0 -90.000000"},
        {"Sun", "Sun", light(KVizLight::eDIRECTIONAL), "1 0 0 -90.000000"},
        {"Bulb", "Bulb", light(KVizLight::ePOINT), nullptr},
        {"1st", "_1st", nullptr, nullptr},
        // Ids are unique across the libraries: the material of this name takes another.
        {"paint", "paint", nullptr, nullptr},
        {"SceneAmbient", "SceneAmbient_1", nullptr, nullptr},
        {"", "node", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        KVizNode* node = mManager->CreateKVizNode(c.mName);
        if (c.mAttribute) node->SetNodeAttribute(c.mAttribute(*mManager));
        scene->GetRootNode()->AddChild(node);
    }
    KVizMesh* mesh = AddQuadAndTriangle(scene, "body");
    // The mesh holds its material without the scene listing it.
    KVizSurfaceLambert* paint = Lambert("paint", {1, 0, 0});
    SetMaterials(mesh, 0, KVizLayerElement::eAllSame, KVizLayerElement::eIndexToDirect, {paint},
                 {0});
    scene->GetGlobalLightSettings().SetAmbientColor(KVizColorRGBA(0.1, 0.1, 0.1, 1));
    const std::string first = Path("prepared.dae");
    ASSERT_TRUE(WriteScene(scene, first)) << Messages();
    ColladaDocument document(first);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        xmlNode* element = document.Find(std::string("library_visual_scenes/visual_scene/node#") +
                                         c.mId);
        ASSERT_NE(element, nullptr);
        std::string turn;
        for (xmlNode* rotate : ColladaDocument::Children(element, "rotate")) {
            turn = ColladaDocument::Text(rotate);
        }
        EXPECT_EQ(turn, c.mTurn ? c.mTurn : "");
        KVizNode* node = scene->GetRootNode()->FindChild(c.mName, true, false);
        ASSERT_NE(node, nullptr) << "the scene keeps the name";
        EXPECT_EQ(node->GetPostRotation(0), KVizVec4());
    }
    EXPECT_NE(document.Find("library_materials/material#paint_1"), nullptr);
    EXPECT_STREQ(paint->GetName(), "paint") << "the id changes in the document only";
    EXPECT_NE(document.Find("library_lights/light#SceneAmbient-lib"), nullptr);
    ExpectValid(first);

    const std::string second = Path("again.dae");
    ASSERT_TRUE(WriteScene(scene, second)) << Messages();
    auto withoutTimes = [](std::string text) {
        for (const char* tag : {"<created>", "<modified>"}) {
            const std::size_t at = text.find(tag);
            if (at != std::string::npos) text.erase(at, text.find('<', at + 1) - at);
        }
        return text;
    };
    EXPECT_EQ(withoutTimes(ReadText(first)), withoutTimes(ReadText(second)));
}

// A hierarchy deeper than a reader takes is refused with an error; one within it reads back.
TEST_F(Writer, HierarchiesDeeperThanAReaderTakesAreRefused) {
    const struct {
        int depth;
        bool written;
    } cases[] = {{1000, true}, {1020, false}};
    for (const auto& c : cases) {
        SetUp();
        KVizScene* scene = mManager->CreateKVizScene();
        KVizNode* parent = scene->GetRootNode();
        for (int i = 0; i < c.depth; ++i) {
            KVizNode* node = mManager->CreateKVizNode(("n" + std::to_string(i)).c_str());
            ASSERT_TRUE(parent->AddChild(node));
            parent = node;
        }
        const std::string path = Path("deep.dae");
        EXPECT_EQ(WriteScene(scene, path), c.written) << c.depth;
        if (c.written) {
            KVizScene* read = nullptr;
            ASSERT_TRUE(ReadFile(path, read)) << Messages();
            EXPECT_NE(Find(read, ("n" + std::to_string(c.depth - 1)).c_str()), nullptr);
        } else {
            EXPECT_TRUE(HasMessage("ERROR: Node n1014 lies more than 1014 levels deep: the "
                                   "hierarchy cannot be written."))
                << Messages();
            // The reason is the write's own error, which the caller reports.
            KVizWriterCollada writer(mManager.get());
            ASSERT_TRUE(writer.FileCreate(path.c_str()));
            KVizStreamOptions* options = writer.GetWriteOptions();
            EXPECT_FALSE(writer.Write(scene, options));
            options->Destroy();
            writer.FileClose();
            EXPECT_NE(std::string(writer.GetLastErrorString()).find("levels deep"), std::string::npos)
                << writer.GetLastErrorString();
        }
        TearDown();
    }
}

// Values that are not numbers are written as 0 with a warning: "nan" is no number of the schema.
TEST_F(Writer, NotANumberIsWrittenAsZero) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* node = mManager->CreateKVizNode("odd");
    node->SetLclTranslation(KVizVec4(std::nan(""), 1.0, HUGE_VAL));
    scene->GetRootNode()->AddChild(node);
    const std::string path = Path("nan.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    EXPECT_EQ(ColladaDocument::Text(
                  document.Find("library_visual_scenes/visual_scene/node#odd/translate")),
              "0.000000 1.000000 0.000000");
    EXPECT_TRUE(
        HasMessage("Warning: Values that are not numbers or are infinite were written as 0: 2"))
        << Messages();
    ExpectValid(path);
}

}  // namespace
