// What a write and a read back must keep: NURBS surfaces and UVs through VIZ 5, the time mode's
// number, the names of attributes and deformers through repeated VIZ 6 cycles, and hierarchies
// of any depth.
#include <gtest/gtest.h>

#include <cmath>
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
#include "io/kviz_importer.h"

namespace {

// Reads the whole file in binary mode, so line ends reach the comparisons as the writer wrote
// them. A file that can't be opened gives an empty string, and two such strings compare equal, so
// the callers assert that the write succeeded first.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class VizRoundTripTest : public viz_test::VizFileTest {
protected:
    // Writes the scene to a file and reads that file back as a new scene. An ASSERT can't be used
    // in a function that returns a value, so failures are only recorded here and the result may be
    // null; callers must check it. The reader's error text is streamed here because the reader
    // ends with this call. With the default name, a second call writes to the same path again.
    KVizScene* ThroughViz5(KVizScene* scene, int mode, const std::string& name = "five.viz") {
        const std::string path = Path(name);
        EXPECT_TRUE(WriteWith<KVizWriterViz>(scene, path, mode));
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        EXPECT_NE(read, nullptr) << reader.GetLastErrorString();
        return read;
    }
};

TEST_F(VizRoundTripTest, Viz5KeepsNurbsSurfacesAsNurbsAndLeavesTheSceneAsItWas) {
    KVizScene* scene = viz6_test::FullScene(*mManager);
    for (const int mode : {KVizWriterViz::eBinary, KVizWriterViz::eAscii}) {
        KVizScene* read = ThroughViz5(scene, mode);
        ASSERT_NE(read, nullptr);
        KVizNode* hull = read->FindNodeByName("Hull");
        ASSERT_NE(hull, nullptr);
        ASSERT_NE(hull->GetNodeAttribute(), nullptr);
        // The surface comes back under the other NURBS type, eNurb instead of eNurbsSurface, so
        // the attribute type is expected to differ from the one in the caller's scene.
        EXPECT_EQ(hull->GetNodeAttribute()->GetAttributeType(), KVizNodeAttribute::eNurb) << mode;
        EXPECT_EQ(hull->GetGeometry()->GetControlPointsCount(), 16) << mode;
        // The caller's scene keeps its surface.
        KVizNode* original = scene->FindNodeByName("Hull");
        EXPECT_EQ(original->GetNodeAttribute()->GetAttributeType(), KVizNodeAttribute::eNurbsSurface);
    }
    const std::string first = Path("first.viz"), second = Path("second.viz");
    ASSERT_TRUE(WriteWith<KVizWriterViz>(scene, first, KVizWriterViz::eAscii));
    ASSERT_TRUE(WriteWith<KVizWriterViz>(scene, second, KVizWriterViz::eAscii));
    // Two writes in a row must give the same bytes, so nothing that one write does to the scene
    // may show up in the next.
    EXPECT_EQ(Contents(first), Contents(second));
}

TEST_F(VizRoundTripTest, Viz5KeepsTheUVsOfAMeshWithoutTexture) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* node = mManager->CreateKVizNode("Plain");
    KVizMesh* mesh = viz6_test::QuadStrip(*mManager, "", 1);
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex);
    // Gives four distinct pairs on a falling diagonal: (0, 1), (0.25, 0.75), (0.5, 0.5) and (0.75,
    // 0.25).
    for (int i = 0; i < 4; ++i) mesh->AddTextureUV(KVizVec2(i * 0.25, 1.0 - i * 0.25));
    ASSERT_NE(mesh->GetLayer(0)->GetUVs(), nullptr);
    // The expected count is taken from the mesh and not written as 4, so the test doesn't depend
    // on entries the set-up calls may make themselves.
    const int count = mesh->GetLayer(0)->GetUVs()->GetDirectCount();
    // Without this, a mesh with no UVs would satisfy the count comparison below with 0 on both
    // sides.
    ASSERT_GT(count, 0);
    ASSERT_EQ(mesh->GetTextureCount(0), 0);
    for (const int mode : {KVizWriterViz::eBinary, KVizWriterViz::eAscii}) {
        KVizScene* read = ThroughViz5(scene, mode);
        ASSERT_NE(read, nullptr);
        // A null geometry stays null through the cast, so the next check catches it.
        auto* back = static_cast<KVizMesh*>(read->FindNodeByName("Plain")->GetGeometry());
        ASSERT_NE(back, nullptr);
        // A missing layer and a layer without UVs both end as null here, so one assertion covers
        // both. Only the number of UVs is compared afterwards, not their values.
        const KVizLayerElementUV* uvs = back->GetLayer(0) ? back->GetLayer(0)->GetUVs() : nullptr;
        ASSERT_NE(uvs, nullptr) << mode;
        EXPECT_EQ(uvs->GetDirectCount(), count) << mode;
    }
}

TEST_F(VizRoundTripTest, Viz5WritesTheTimeModesIndexInTheTable) {
    KVizScene* scene = viz6_test::NodesScene(*mManager, 1, 2);
    // Pairs the time mode set on the scene with the number expected in the text file.
    struct Case {
        int mode;
        int index;
    };
    for (const Case& c : {Case{KTime::eFrames30, 5}, Case{KTime::eFrames24, 9}, Case{KTime::eFrames120, 0}}) {
        scene->GetGlobalTimeSettings().SetTimeMode(c.mode);
        const std::string path = Path("time.viz");
        ASSERT_TRUE(WriteWith<KVizWriterViz>(scene, path, KVizWriterViz::eAscii));
        // The line end is part of the search, so the whole number must match: "TimeMode: 5"
        // followed by a newline is not found in "TimeMode: 50".
        EXPECT_NE(Contents(path).find("TimeMode: " + std::to_string(c.index) + "\n"), std::string::npos)
            << c.mode;
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr);
        // The way back must undo the mapping: a file holding 9 has to give eFrames24 again, not
        // the number 9 taken as a mode.
        EXPECT_EQ(read->GetGlobalTimeSettings().GetTimeMode(), c.mode);
    }
}

// Progress reports of a read, as an importer subclass sees them.
class RecordingImporter : public KVizImporter {
public:
    explicit RecordingImporter(KVizSdkManagerBase* manager) : KVizImporter(manager, "") {}
    void ProgressReport(int, const char* status, const char*, float) override {
        // A null status is skipped because a std::string can't be built from a null pointer.
        if (status) mStatuses.emplace_back(status);
    }
    // Holds copies of the texts, so they can be searched after the reader that reported them is
    // gone.
    std::vector<std::string> mStatuses;
};

TEST_F(VizRoundTripTest, Viz5ReadReportsRetrievingModels) {
    const std::string path = Path("models.viz");
    ASSERT_TRUE(WriteWith<KVizWriterViz>(viz6_test::NodesScene(*mManager, 3, 2), path, KVizWriterViz::eBinary));
    auto* importer = new RecordingImporter(mManager.get());
    {
        // The reader is given the importer's pointer, so this block ends the reader before the
        // importer is destroyed below.
        KVizReaderViz reader(mManager.get(), importer);
        ASSERT_NE(Read(path, reader), nullptr);
    }
    EXPECT_NE(std::find(importer->mStatuses.begin(), importer->mStatuses.end(), "Retrieving models"),
              importer->mStatuses.end());
    importer->Destroy();
}

TEST_F(VizRoundTripTest, Viz6NamesStayTheSameFromTheSecondWriteOn) {
    KVizScene* scene = viz6_test::FullScene(*mManager);
    std::vector<std::string> files;
    // Each pass writes what the previous pass read: files[0] comes from the built scene, files[1]
    // from reading files[0], and files[2] from reading files[1].
    for (int cycle = 0; cycle < 3; ++cycle) {
        const std::string path = Path("cycle" + std::to_string(cycle) + ".viz");
        ASSERT_TRUE(WriteWith<KVizWriterViz6>(scene, path, KVizWriterViz6::eAscii));
        files.push_back(Contents(path));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        scene = Read(path, reader);
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    }
    EXPECT_EQ(files[1].size(), files[2].size());
    // files[0] is left out of the comparison, since the first write may still settle names; from
    // the second on, the text must not change.
    EXPECT_EQ(files[1], files[2]);
    // This would appear if a cycle added an index to a name that already carried one, as when
    // "X_0" becomes "X_0_0".
    EXPECT_EQ(files[2].find("_0_0"), std::string::npos);
    EXPECT_STREQ(scene->FindNodeByName("Hull")->GetNodeAttribute()->GetName(), "Hull");
}

// An unbounded animatable user property is written with its value as both limits, but the
// property keeps its own (infinite) limits: the write leaves the scene as it was.
TEST_F(VizRoundTripTest, Viz6WritesUnboundedUserLimitsWithoutChangingTheProperty) {
    KVizScene* scene = viz6_test::FullScene(*mManager);
    KVizNode* hull = scene->FindNodeByName("Hull");
    ASSERT_NE(hull, nullptr);
    struct Case { const char* name; KVizPropertyDataType* type; };
    for (const Case& c : {Case{"Reach", &DTNumber}, Case{"Count", &DTInteger}}) {
        KVizProperty property = KVizProperty::Create(hull, c.name, *c.type, "");
        property.ModifyFlag(KVizProperty::eUser, true);
        property.ModifyFlag(KVizProperty::eAnimatable, true);
    }
    const std::string first = Path("limits1.viz"), second = Path("limits2.viz");
    ASSERT_TRUE(WriteWith<KVizWriterViz6>(scene, first, KVizWriterViz6::eAscii));
    for (const char* name : {"Reach", "Count"}) {
        KVizProperty property = hull->FindProperty(name);
        ASSERT_TRUE(property.IsValid()) << name;
        // std::isinf accepts either sign, so the sign is tested separately: the minimum must be
        // negative infinity and the maximum positive infinity.
        EXPECT_TRUE(std::isinf(property.GetMinLimit()) && property.GetMinLimit() < 0) << name;
        EXPECT_TRUE(std::isinf(property.GetMaxLimit()) && property.GetMaxLimit() > 0) << name;
    }
    ASSERT_TRUE(WriteWith<KVizWriterViz6>(scene, second, KVizWriterViz6::eAscii));
    EXPECT_EQ(Contents(first), Contents(second));
}

TEST_F(VizRoundTripTest, Viz6NamesThatClashStillTakeTheirIndex) {
    KVizScene* scene = mManager->CreateKVizScene();
    for (const char* name : {"A", "B"}) {
        KVizNode* node = mManager->CreateKVizNode(name);
        // Both nodes get a surface of their own with the same name, which makes the clash. A is
        // added before B, and the checks below expect A's surface to keep the plain name.
        KVizNurbsSurface* surface = KVizNurbsSurface::Create(mManager.get(), "Surf");
        surface->SetOrder(4, 4);
        // An open direction needs at least as many control points as its order, so 4 by 4 is the
        // smallest grid for order 4.
        surface->InitControlPoints(4, KVizNurbsDirections::eOpen, 4, KVizNurbsDirections::eOpen);
        node->SetNodeAttribute(surface);
        scene->GetRootNode()->AddChild(node);
    }
    const std::string path = Path("clash.viz");
    ASSERT_TRUE(WriteWith<KVizWriterViz6>(scene, path, KVizWriterViz6::eAscii));
    // The caller's names come back.
    EXPECT_STREQ(scene->FindNodeByName("B")->GetNodeAttribute()->GetName(), "Surf");
    const std::string text = Contents(path);
    // The closing quote makes this match only the bare name; the next search leaves it out,
    // because the index that follows the underscore isn't fixed here.
    EXPECT_NE(text.find("\"Geometry::Surf\""), std::string::npos);
    EXPECT_NE(text.find("\"Geometry::Surf_"), std::string::npos);
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* read = Read(path, reader);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->FindNodeByName("A")->GetNodeAttribute()->GetName(), "Surf");
    // The later one takes its index among the scene's attributes.
    const std::string later = read->FindNodeByName("B")->GetNodeAttribute()->GetName();
    // With position 0, rfind can only match at the start, so this is a prefix test: "Surf_1" gives
    // 0, while "Surf" gives npos.
    EXPECT_EQ(later.rfind("Surf_", 0), 0u) << later;
}

TEST_F(VizRoundTripTest, Viz6KeepsAChainOfAnyDepthInBothOrders) {
    // Deep enough that code handling each level with a nested call would have 3000 calls open at
    // once.
    constexpr int kDepth = 3000;
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* parent = scene->GetRootNode();
    for (int i = 0; i < kDepth; ++i) {
        KVizNode* node = mManager->CreateKVizNode(("n" + std::to_string(i)).c_str());
        parent->AddChild(node);
        // Each new node becomes the parent of the next, so n0 hangs under the root and n2999 is
        // the only leaf.
        parent = node;
    }
    const std::string path = Path("chain.viz");
    ASSERT_TRUE(WriteWith<KVizWriterViz6>(scene, path, KVizWriterViz6::eBinary));
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* read = Read(path, reader);
    ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
    int depth = 0;
    // Climbs from the deepest node to the root, so a link lost anywhere shortens the count, and a
    // leaf that wasn't read leaves it at 0.
    for (KVizNode* node = read->FindNodeByName(("n" + std::to_string(kDepth - 1)).c_str()); node;
         node = node->GetParent()) {
        ++depth;
    }
    EXPECT_EQ(depth, kDepth + 1);  // the root too
}

}  // namespace
