// A write leaves the caller's scene as it found it: the built-in properties whose handles were
// never made stay unmade (no plug is left behind), a second write gives the same bytes, and the
// bytes are those written once every handle has been made (the properties read in place read as
// their handles do).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/object/kviz_property.h"
#include "core/plug/kplug.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_records.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "io/kviz_io_plugin_registry.h"
#include "scene/kviz_node.h"

namespace kviz_write_leaves_scene_test {

// Every object of the scene: the scene and whatever is reached through sources from it.
std::vector<KVizObject*> ObjectsOf(KVizScene* scene) {
    std::vector<KVizObject*> objects{scene};
    std::set<KVizObject*> seen{scene};
    for (std::size_t next = 0; next < objects.size(); ++next) {
        KVizObject* object = objects[next];
        for (int i = 0; i < object->GetSrcObjectCount(); ++i) {
            KVizObject* source = object->GetSrcObject(KClassId(), i);
            if (source && seen.insert(source).second) objects.push_back(source);
        }
    }
    return objects;
}

int MadeHandles(const std::vector<KVizObject*>& objects) {
    int made = 0;
    for (const KVizObject* object : objects) {
        for (int i = 0; i < object->GetPropertyCount(); ++i) made += object->PeekProperty(i) ? 1 : 0;
    }
    return made;
}

// The full scene with nodes whose built-in values are not the defaults.
KVizScene* BusyScene(KVizSdkManager& manager, const std::string& image) {
    KVizScene* scene = viz6_test::FullScene(manager);
    viz6_test::AddLookAndRig(manager, scene, image);
    KVizNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) {
        KVizNode* node = root->GetChild(i);
        node->SetRotationOrder(0, 1 + i % 6);
        node->SetTransformationInheritType(i % 3);
        node->SetRotationPivot(0, KVizVec4(i, 0.5, -2.0));
        node->SetRotationActive(i % 2 == 0);
    }
    return scene;
}

struct WriteCase {
    const char* name;
    int mode;
    bool viz5;
};

const WriteCase kWrites[] = {
    {"viz6 binary", KVizWriterViz6::eBinary, false},
    {"viz6 ascii", KVizWriterViz6::eAscii, false},
    {"viz5 binary", KVizWriterViz::eBinary, true},
    {"viz5 ascii", KVizWriterViz::eAscii, true},
};

class KVizWriteLeavesSceneTest : public viz_test::VizFileTest {
protected:
    std::vector<unsigned char> Written(KVizScene* scene, const WriteCase& write, const char* name) {
        const std::string path = Path(name);
        const bool done = write.viz5 ? WriteWith<KVizWriterViz>(scene, path, write.mode)
                                     : WriteWith<KVizWriterViz6>(scene, path, write.mode);
        EXPECT_TRUE(done) << path;
        return viz6_test::ReadBytes(path);
    }
};

TEST_F(KVizWriteLeavesSceneTest, AWriteMakesNothingTheSceneKeepsAndWritesWhatHandlesRead) {
    const std::string image = Path("tiles.tif");
    ASSERT_TRUE(viz6_test::WriteImage(image));
    for (const WriteCase& write : kWrites) {
        SCOPED_TRACE(write.name);
        // What a first write makes for the whole process (shared tables) is not the scene's.
        Written(BusyScene(*mManager, image), write, "warm.viz");

        KVizScene* scene = BusyScene(*mManager, image);
        const std::vector<KVizObject*> objects = ObjectsOf(scene);
        const int made = MadeHandles(objects);
        const auto first = Written(scene, write, "first.viz");
        ASSERT_GT(first.size(), 1000u);
        // A few look-ups by name (rig references, character sources) make their handle; the
        // built-in properties of the nodes and attributes stay as they were. (VIZ 5 writes each
        // node's default take, which a node without animation builds when first reached.)
        if (!write.viz5) {
            EXPECT_LE(MadeHandles(objects), made + 4);
        }
        EXPECT_EQ(Written(scene, write, "second.viz"), first);

        // Every handle made, as a walk through GetProperty makes them: the same file.
        for (KVizObject* object : objects) {
            for (int i = 0; i < object->GetPropertyCount(); ++i) object->GetProperty(i);
        }
        ASSERT_GT(MadeHandles(objects), made);
        EXPECT_EQ(Written(scene, write, "made.viz"), first);
    }
}

// The file's bytes with the write's own time taken out: a COLLADA document stamps its asset with
// the second it was written, which two writes a moment apart need not share.
std::string BytesWithoutWriteTime(const std::string& path) {
    const std::vector<unsigned char> bytes = viz6_test::ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
    for (const char* tag : {"created>", "modified>"}) {
        const std::string open = std::string("<") + tag;
        const std::string close = std::string("</") + tag;
        const std::size_t from = text.find(open);
        const std::size_t to = from == std::string::npos ? from : text.find(close, from);
        if (to != std::string::npos) text.erase(from + open.size(), to - from - open.size());
    }
    return text;
}

// Every writer the exporter offers (3DS, OBJ, DXF, COLLADA as well as VIZ) leaves nothing per node
// behind in the scene it wrote (the plugs left after writing n nodes do not grow with n), and
// writes it again as it did. Nodes without animation are written by VIZ 6 alone: the writers of
// VIZ 5, 3DS and COLLADA reach every node's default take, which such a node builds on first need.
TEST_F(KVizWriteLeavesSceneTest, EveryRegisteredWriterLeavesNothingPerNode) {
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    ASSERT_NE(registry, nullptr);
    ASSERT_GT(registry->GetWriterCount(), 0);
    for (int index = 0; index < registry->GetWriterCount(); ++index) {
        const std::string path = Path(std::string("scene.") + registry->GetWriterExtension(index));
        const std::string description = registry->GetWriterEntry(index)->mDescription;
        const bool encrypted = description.find("encrypted") != std::string::npos;
        const bool viz6 =
            description.rfind("VIZ", 0) == 0 && description.find("5.0") == std::string::npos;
        SCOPED_TRACE(description);
        ASSERT_TRUE(Export(viz6_test::NodesScene(*mManager, 2, 3), path, index));
        std::vector<int> left;
        for (int nodes : {10, 40}) {
            // Animated nodes with a mesh, and for VIZ 6 as many bare ones.
            KVizScene* scene = viz6_test::NodesScene(*mManager, nodes, 3);
            for (int i = 0; viz6 && i < nodes; ++i) {
                const std::string name = "bare" + std::to_string(i);
                scene->GetRootNode()->AddChild(mManager->CreateKVizNode(name.c_str()));
            }
            const int plugs = KPlug::GetLivePlugCount();
            ASSERT_TRUE(Export(scene, path, index));
            left.push_back(KPlug::GetLivePlugCount() - plugs);
            // An encrypted file differs from one write to the next whatever the scene.
            if (encrypted) continue;
            const std::string first = BytesWithoutWriteTime(path);
            ASSERT_TRUE(Export(scene, path, index));
            EXPECT_EQ(BytesWithoutWriteTime(path), first);
        }
        EXPECT_EQ(left[1], left[0]);
    }
}

}  // namespace kviz_write_leaves_scene_test
