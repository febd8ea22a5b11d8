// A Collada document imported end to end: the I/O plug-in registry's "dae" entry builds the
// reader, and KVizImporter drives it.
#include "formats/collada/tests/collada_test_support.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "manager/kviz_register_file_formats.h"
#include "scene/kviz_mesh.h"

namespace {

// Runs the path from a file name to a filled scene. The fixture swaps in a registrar that
// registers the SDK's formats and then makes the Collada entry the one to read with, and it puts
// the former registrar back when a test ends. The constant is that entry's position: the first
// test checks that a .DAE name leads to it and on to a KVizReaderCollada. The second takes one
// good and one bad document through Create, Initialize and Import, in that order.
const int kColladaReaderIndex = 4;

// The SDK's formats, with the Collada entry as the one the importer reads with.
void ColladaByDefault(KVizIOPluginRegistry& registry) {
    KVizRegisterFileFormats(registry);
    registry.SetNativeReaderIndex(kColladaReaderIndex);
}

class ColladaImporterTest : public ColladaTest {
protected:
    void SetUp() override {
        // The swap encloses the base fixture's whole life: it is made before the base SetUp and
        // undone after the base TearDown, so that both run with the Collada entry in force.
        mPrevious = KVizIOPluginRegistrySetRegistrar(&ColladaByDefault);
        ColladaTest::SetUp();
    }
    void TearDown() override {
        ColladaTest::TearDown();
        KVizIOPluginRegistrySetRegistrar(mPrevious);
    }

private:
    KVizFormatRegistrar mPrevious = nullptr;
};

TEST_F(ColladaImporterTest, TheRegistryBuildsTheReaderOfDaeFiles) {
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    ASSERT_NE(registry, nullptr);
    int index = -1;
    EXPECT_TRUE(registry->DetectReaderForFileName("scene.DAE", index));
    EXPECT_EQ(index, kColladaReaderIndex);
    std::unique_ptr<KVizReader> reader = registry->CreateReader(mManager.get(), nullptr, index);
    EXPECT_NE(dynamic_cast<KVizReaderCollada*>(reader.get()), nullptr);
    EXPECT_FALSE(registry->IsNativeReader(index));
}

TEST_F(ColladaImporterTest, ImportsADocumentAndReportsAFailedOne) {
    const std::string path = WriteFile(
        "quad.dae", Document("<library_geometries>" + QuadGeometry("g") + "</library_geometries>" +
                             VisualScene("<node id=\"n\"><translate>1 2 3</translate>"
                                         "<instance_geometry url=\"#g\"/></node>")));
    KVizImporter* importer = KVizImporter::Create(mManager.get(), "");
    ASSERT_TRUE(importer->Initialize(path.c_str())) << importer->GetLastErrorString();
    KVizScene* scene = mManager->CreateKVizScene();
    ASSERT_TRUE(importer->Import(scene)) << importer->GetLastErrorString();
    KVizNode* node = Find(scene, "n");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetMesh(), nullptr);
    EXPECT_EQ(node->GetMesh()->GetPolygonCount(), 2);
    EXPECT_EQ(node->EvaluateGlobalTransform().GetT(), KVizVec4(1, 2, 3));

    KVizImporter* failing = KVizImporter::Create(mManager.get(), "");
    const std::string bad = WriteFile("bad.dae", "<COLLADA version=\"1\"/>");
    // Initialize accepts the malformed document, since its version is judged when Import reads it;
    // a path with no file, as in the last check, is already refused by Initialize.
    ASSERT_TRUE(failing->Initialize(bad.c_str()));
    EXPECT_FALSE(failing->Import(mManager->CreateKVizScene()));
    EXPECT_EQ(failing->GetLastErrorString(), "File is corrupted: " + bad);
    EXPECT_TRUE(HasMessage("ERROR: Bad syntax for version number (1)"));
    EXPECT_FALSE(KVizImporter::Create(mManager.get(), "")->Initialize(Path("none.dae").c_str()));
}

}  // namespace
