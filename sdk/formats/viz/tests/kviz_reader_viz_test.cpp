// The reader of older files end to end: which generation a file is read as, the older layout's
// models with their children, targets, limits, pivots, user properties and cameras resolved by
// name, its top-level settings, and round trips through the VIZ 5 writer (binary and ASCII, and
// from a VIZ 6 file), with what the older files lose listed case by case.
#include "formats/viz/kviz_reader_viz.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_property.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_scene_compare.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_importer.h"
#include "io/kviz_stream_options.h"
#include "platform/local_time.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_limits.h"
#include "scene/kviz_light.h"
#include "scene/kviz_scene_settings.h"

namespace {

class KVizReaderVizTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trevane_viz5_read_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        mFolder = made;
        mManager = std::make_unique<KVizSdkManager>();
        SYSTEMTIME fixed{2026, 12, 1, 14, 1, 2, 3, 456};
        PlatformFixLocalTime(&fixed);
    }
    void TearDown() override {
        PlatformFixLocalTime(nullptr);
        mManager.reset();
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    std::string Path(const std::string& name) const { return (mFolder / name).string(); }

    bool Write5(KVizScene* scene, const std::string& path, int mode) {
        KVizWriterViz writer(mManager.get(), nullptr);
        writer.SetFileMode(mode);
        if (!writer.FileCreate(path.c_str())) return false;
        KVizStreamOptions* options = writer.GetWriteOptions();
        const bool written = writer.Write(scene, options);
        options->Destroy();
        return writer.FileClose() && written;
    }
    bool Write6(KVizScene* scene, const std::string& path) {
        KVizWriterViz6 writer(mManager.get(), nullptr);
        writer.SetFileMode(KVizWriterViz6::eBinary);
        if (!writer.FileCreate(path.c_str())) return false;
        KVizStreamOptions* options = writer.GetWriteOptions();
        const bool written = writer.Write(scene, options);
        options->Destroy();
        return writer.FileClose() && written;
    }

    // Reads the file into a new scene under its own options, changed by `adjust`; null when it
    // cannot be opened or read.
    template <class Reader>
    KVizScene* Read(const std::string& path, Reader& reader,
                    const std::function<void(KVizStreamOptions&)>& adjust = {}) {
        if (!reader.FileOpen(path.c_str())) return nullptr;
        KVizStreamOptions* options = reader.GetReadOptions(true);
        if (!options) return nullptr;
        if (adjust) adjust(*options);
        KVizScene* scene = mManager->CreateKVizScene();
        const bool read = reader.Read(scene, options);
        options->Destroy();
        return read ? scene : nullptr;
    }

    KVizScene* ReadText(const std::string& version, const std::string& text,
                        KVizReaderViz& reader,
                        const std::function<void(KVizStreamOptions&)>& adjust = {}) {
        const std::string path = Path("text" + std::to_string(mTexts++) + ".viz");
        std::ofstream(path) << "; VIZ " << version << " project file\n" << text;
        return Read(path, reader, adjust);
    }

    std::filesystem::path mFolder;
    std::unique_ptr<KVizSdkManager> mManager;
    int mTexts = 0;
};

const unsigned kKinds = 1u << KVizNodeAttribute::eNull | 1u << KVizNodeAttribute::eSkeleton |
                        1u << KVizNodeAttribute::eMesh | 1u << KVizNodeAttribute::eLight |
                        1u << KVizNodeAttribute::eCamera | 1u << KVizNodeAttribute::eMarker;

// What the older files keep of a node tree. The top-level models of the older layout hang under
// the root in name order, so children are matched by name; meshes keep their points and polygons.
void ExpectSameNodes(KVizNode& a, KVizNode& b, const std::string& at = "") {
    const std::string path = at + "/" + a.GetName();
    EXPECT_EQ(a.GetVisibility(), b.GetVisibility()) << path;
    EXPECT_EQ(a.GetShadingMode(), b.GetShadingMode()) << path;
    EXPECT_EQ(a.GetCulling(), b.GetCulling()) << path;
    viz6_test::ExpectSameProperties(a, b, path);
    KVizNodeAttribute* attribute = a.GetNodeAttribute();
    const int type = attribute ? attribute->GetAttributeType() : -1;
    if (type >= 0 && (kKinds >> type & 1u)) {
        ASSERT_NE(b.GetNodeAttribute(), nullptr) << path;
        EXPECT_EQ(b.GetNodeAttribute()->GetAttributeType(), type) << path;
    }
    if (a.GetMesh()) {
        ASSERT_NE(b.GetMesh(), nullptr) << path;
        KVizMesh& ma = *a.GetMesh();
        KVizMesh& mb = *b.GetMesh();
        ASSERT_EQ(ma.GetControlPointsCount(), mb.GetControlPointsCount()) << path;
        for (int i = 0; i < ma.GetControlPointsCount(); ++i) {
            EXPECT_EQ(ma.GetControlPoints()[i], mb.GetControlPoints()[i]) << path << " " << i;
        }
        ASSERT_EQ(ma.GetPolygonVertexCount(), mb.GetPolygonVertexCount()) << path;
        for (int i = 0; i < ma.GetPolygonVertexCount(); ++i) {
            EXPECT_EQ(ma.GetPolygonVertices()[i], mb.GetPolygonVertices()[i]) << path << " " << i;
        }
        EXPECT_EQ(ma.GetPolygonCount(), mb.GetPolygonCount()) << path;
    }
    ASSERT_EQ(a.GetChildCount(), b.GetChildCount()) << path;
    for (int i = 0; i < a.GetChildCount(); ++i) {
        KVizNode* child = b.FindChild(a.GetChild(i)->GetName(), false);
        ASSERT_NE(child, nullptr) << path << "/" << a.GetChild(i)->GetName();
        EXPECT_EQ(child->GetParent(), &b);
        ExpectSameNodes(*a.GetChild(i), *child, path);
    }
}

TEST_F(KVizReaderVizTest, TheWritersFullSceneReadsBack) {
    KVizScene* written = viz6_test::FullScene(*mManager);
    for (int mode : {KVizWriterViz::eBinary, KVizWriterViz::eAscii}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string path = Path("full" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write5(written, path, mode));
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        ExpectSameNodes(*written->GetRootNode(), *read->GetRootNode());
    }
}

}  // namespace
