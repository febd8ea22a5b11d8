// Scenes written as DXF and read back: node names, world-space points, polygons of up to four
// vertices in their order, larger ones as triangles, palette colours and hidden layers survive;
// and the same through the exporter and importer of the SDK's format registry.
#include "formats/dxf/tests/kviz_dxf_test_support.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "manager/kviz_register_file_formats.h"

using namespace dxf_test;

namespace {

// The SDK's entries of the DXF format.
constexpr int kDxfReaderIndex = 1;
// The test looks up the reader's index by file extension but uses this one as it is, so it has to
// follow any change in the order of the registered writers.
constexpr int kDxfWriterIndex = 5;

// One node of the test scene and, at the same time, the expectation: BuildScene makes the node
// from it and ExpectSameGeometry compares the node read back with the same row.
struct SourceMesh {
    const char* mName;
    // Null puts the node under the root; otherwise the name of a mesh in an earlier row.
    const char* mParent;
    std::vector<KVizVec4> mPoints;
    std::vector<std::vector<int>> mPolygons;
    double mColor[3];  // a palette colour; negative: no material
    bool mVisible;
    KVizVec4 mTranslation;
    KVizVec4 mRotation;
};

// A parent's row must come before its children's, since BuildScene looks it up among the nodes
// already made. The rows cover a moved quad, a rotated child, a hidden pentagon and a node two
// levels below a top one with no material. The names are unique because nodes are found again by
// name, and the pentagon is convex so that a fan splits it.
const std::vector<SourceMesh> kMeshes = {
    {"Floor", nullptr, {{0, 0, 0, 1}, {4, 0, 0, 1}, {4, 0, 4, 1}, {0, 0, 4, 1}}, {{0, 1, 2, 3}},
     {1, 0.5, 0}, true, {1, 2, 3, 0}, {0, 0, 0, 0}},
    {"Roof", "Floor", {{0, 3, 0, 1}, {4, 3, 0, 1}, {2, 5, 2, 1}, {0, 3, 4, 1}, {4, 3, 4, 1}},
     {{0, 1, 2}, {1, 4, 2}, {4, 3, 2}, {3, 0, 2}}, {0, 0, 1}, true, {0, 0, 0, 0}, {0, 30, 0, 0}},
    {"Hidden", nullptr, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0.5, 2, 0, 1}, {0, 1, 0, 1}},
     {{0, 1, 2, 3, 4}}, {1, 0, 0}, false, {-1, 0, 0, 0}, {10, 0, 0, 0}},
    {"Bare", "Roof", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}}, {{0, 2, 1}}, {-1, 0, 0}, true,
     {0, 1, 0, 0}, {0, 0, 0, 0}},
};

KVizScene* BuildScene(KVizSdkManager& manager) {
    KVizScene* scene = manager.CreateKVizScene();
    for (const SourceMesh& source : kMeshes) {
        KVizNode* parent = scene->GetRootNode();
        if (source.mParent) {
            // Looks at the root's children and grandchildren only, which is deep enough for Bare
            // under Roof under Floor. A name not found there leaves the node under the root
            // without an error. Setting parent inside the loop does not disturb it: the range was
            // taken from the root once, at the start.
            for (KVizNode* node : Children(parent)) {
                if (std::string(node->GetName()) == source.mParent) parent = node;
                for (KVizNode* child : Children(node)) {
                    if (std::string(child->GetName()) == source.mParent) parent = child;
                }
            }
        }
        KVizNode* node =
            AddMeshNode(manager, parent, source.mName, source.mPoints, source.mPolygons);
        node->SetLclTranslation(source.mTranslation);
        node->SetLclRotation(source.mRotation);
        node->SetVisibility(source.mVisible);
        // The first channel alone decides; a row with -1 there gets no material at all.
        if (source.mColor[0] >= 0) {
            MeshOf(node)->AddMaterial(Lambert(manager, source.mName, source.mColor[0],
                                              source.mColor[1], source.mColor[2]));
        }
    }
    return scene;
}

// Depth first, the root included; the first node of that name wins, and null means there is none.
KVizNode* FindNode(KVizNode* root, const std::string& name) {
    if (name == root->GetName()) return root;
    for (KVizNode* child : Children(root)) {
        if (KVizNode* found = FindNode(child, name)) return found;
    }
    return nullptr;
}

// What the drawing keeps of each source mesh: its world points and polygons (five vertices and
// more as the fan of triangles the writer splits them into).
void ExpectSameGeometry(KVizScene* source, KVizScene* readBack, bool readUnderRoot) {
    // Points and polygons are expected from the table; the source scene supplies only the
    // transforms. A failed ASSERT ends the comparison for the remaining meshes too, but not the
    // calling test.
    for (const SourceMesh& mesh : kMeshes) {
        SCOPED_TRACE(mesh.mName);
        KVizNode* original = FindNode(source->GetRootNode(), mesh.mName);
        KVizNode* read = FindNode(readBack->GetRootNode(), mesh.mName);
        ASSERT_NE(read, nullptr);
        // The drawing keeps no hierarchy: Roof and Bare, once nested, come back beside Floor.
        if (readUnderRoot) {
            EXPECT_EQ(read->GetParent(), readBack->GetRootNode());
        }
        EXPECT_EQ(read->GetVisibility(), mesh.mVisible);
        KVizMesh* readMesh = MeshOf(read);
        ASSERT_NE(readMesh, nullptr);
        const KVizAffineMatrix& global = original->EvaluateGlobalTransform();
        const KVizAffineMatrix& readGlobal = read->EvaluateGlobalTransform();
        ASSERT_EQ(readMesh->GetControlPointsCount(), static_cast<int>(mesh.mPoints.size()));
        for (std::size_t i = 0; i < mesh.mPoints.size(); ++i) {
            const KVizVec4 expected = global.MultT(mesh.mPoints[i]);
            // Compared in world space, as the node read back has another parent and other local
            // values than the original. Index by index, so the points must also keep their order
            // and number.
            const KVizVec4 actual = readGlobal.MultT(readMesh->GetControlPoints()[i]);
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(actual[axis], expected[axis], 2e-6) << i << " " << axis;
            }
        }
        std::vector<std::vector<int>> polygons;
        for (const std::vector<int>& polygon : mesh.mPolygons) {
            if (polygon.size() <= 4) {
                polygons.push_back(polygon);
                continue;
            }
            // A fan around the first corner: 0 1 2 3 4 becomes 0 1 2, 0 2 3 and 0 3 4.
            for (std::size_t k = 1; k + 1 < polygon.size(); ++k) {
                polygons.push_back({polygon[0], polygon[k], polygon[k + 1]});
            }
        }
        ASSERT_EQ(readMesh->GetPolygonCount(), static_cast<int>(polygons.size()));
        for (std::size_t p = 0; p < polygons.size(); ++p) {
            ASSERT_EQ(readMesh->GetPolygonSize(static_cast<int>(p)),
                      static_cast<int>(polygons[p].size()));
            for (std::size_t k = 0; k < polygons[p].size(); ++k) {
                // The exact corner order is required, not just the same set, since it decides
                // which way the polygon faces.
                EXPECT_EQ(readMesh->GetPolygonVertex(static_cast<int>(p), static_cast<int>(k)),
                          polygons[p][k]);
            }
            // A mesh without a material must come back without one, rather than with some default
            // colour.
            const std::string color =
                mesh.mColor[0] < 0 ? "none"
                                   : ColorText(mesh.mColor[0], mesh.mColor[1], mesh.mColor[2]);
            EXPECT_EQ(PolygonColor(readMesh, static_cast<int>(p)), color) << p;
        }
    }
}

}  // namespace

class KVizDxfRoundTripTest : public DxfTest {};

TEST_F(KVizDxfRoundTripTest, WrittenScenesReadBackWithWhatTheDrawingKeeps) {
    KVizScene* source = BuildScene(*mManager);
    const std::string path = Path("house.dxf");
    {
        KVizWriterDxf writer(mManager.get());
        ASSERT_TRUE(writer.FileCreate(path.c_str()));
        KVizStreamOptions* options = writer.GetWriteOptions();
        options->Reset();
        // Keeps Floor's quad as one polygon; the comparison expects anything up to four corners
        // unsplit.
        options->GetOption("TRIANGULATE").SetBool(false);
        ASSERT_TRUE(writer.Write(source, options));
        ASSERT_TRUE(writer.FileClose());
        options->Destroy();
    }
    KVizScene* readBack = mManager->CreateKVizScene();
    ASSERT_TRUE(ReadPath(path, readBack, {0, true, false}));
    // One node per layer, in the order of the layer names.
    EXPECT_EQ(ChildNames(readBack->GetRootNode()),
              (std::vector<std::string>{"Bare", "Floor", "Hidden", "Roof"}));
    ExpectSameGeometry(source, readBack, true);
    // Per entity: one node per POLYLINE, named after the entity type.
    KVizScene* perEntity = mManager->CreateKVizScene();
    // The same file again, now without layer names on the nodes. ExpectSameGeometry finds nodes by
    // mesh name, so only the count and the numbered names are checked here.
    ASSERT_TRUE(ReadPath(path, perEntity, {1, false, false}));
    EXPECT_EQ(ChildNames(perEntity->GetRootNode()),
              (std::vector<std::string>{"POLYLINE", "POLYLINE1", "POLYLINE2", "POLYLINE3"}));
}

namespace {

// The SDK's formats with the DXF reader as the importer's entry: the importer reads only the
// registry's native entry.
void RegisterWithDxfImporter(KVizIOPluginRegistry& registry) {
    KVizRegisterFileFormats(registry);
    // Comes after the formats are registered, because the index refers to one of their entries.
    registry.SetNativeReaderIndex(kDxfReaderIndex);
}

class KVizDxfRegistryTest : public DxfTest {
protected:
    void SetUp() override {
        // In place before DxfTest::SetUp and put back only after DxfTest::TearDown, so everything
        // the base class does runs with the DXF reader as the native entry.
        mPrevious = KVizIOPluginRegistrySetRegistrar(&RegisterWithDxfImporter);
        DxfTest::SetUp();
    }
    void TearDown() override {
        DxfTest::TearDown();
        KVizIOPluginRegistrySetRegistrar(mPrevious);
    }

private:
    // The registrar that was set before the test. TearDown also runs after a failed assertion, so
    // later tests in the same process get it back.
    KVizFormatRegistrar mPrevious = nullptr;
};

}  // namespace

TEST_F(KVizDxfRegistryTest, ExportAndImportThroughTheRegistryEntries) {
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    ASSERT_NE(registry, nullptr);
    // Ties the constant to the registry: if the order of the readers changes, this fails before
    // the import gives a more puzzling error.
    EXPECT_EQ(registry->FindReaderByExtension("dxf"), kDxfReaderIndex);
    const std::string path = Path("sub/scene.dxf");
    // The folder is made by the test, as the export is not expected to create it; the last part of
    // the test checks just that.
    std::filesystem::create_directories(mFolder / "sub");

    KVizScene* source = BuildScene(*mManager);
    KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    ASSERT_TRUE(exporter->SetFileFormat(kDxfWriterIndex)) << exporter->GetLastErrorString();
    // Without options the writer's own, as made: no triangulation, no posing.
    ASSERT_TRUE(exporter->Export(source)) << exporter->GetLastErrorString();
    // The drawing must end with exactly these 8 characters, so the last match has to start 8
    // before the end.
    EXPECT_EQ(ReadFile(path).rfind("  0\nEOF\n"), ReadFile(path).size() - 8);

    KVizImporter* importer = KVizImporter::Create(mManager.get(), "");
    ASSERT_TRUE(importer->Initialize(path.c_str())) << importer->GetLastErrorString();
    KVizScene* readBack = mManager->CreateKVizScene();
    ASSERT_TRUE(importer->Import(readBack)) << importer->GetLastErrorString();
    ExpectSameGeometry(source, readBack, true);

    // A folder that does not exist: the export fails with the writer's error and leaves nothing.
    exporter->Initialize(Path("missing/scene.dxf").c_str());
    // The same exporter is used again after its success above, so nothing of the first export may
    // make this one pass.
    EXPECT_FALSE(exporter->SetFileFormat(kDxfWriterIndex));
    EXPECT_FALSE(exporter->Export(source));
    EXPECT_FALSE(std::filesystem::exists(mFolder / "missing"));
}
