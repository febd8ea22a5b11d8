// Instances of one geometry: nodes that instance a geometry with the same material bindings share
// one mesh, so that a document instancing a large mesh many times reads in the memory of one copy;
// other bindings, controllers and each instance of a visual scene get meshes of their own.
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <functional>

#include "core/support/kmemory.h"
#include "formats/collada/tests/collada_test_support.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_material.h"

namespace collada_instances_test {
namespace {

// The most bytes the memory hooks held at once while an object of this class lived.
class HeapPeak {
public:
    // Hooks() runs first and zeroes the counters; KMemorySetHooks then installs the counting hooks
    // and hands back the ones in force, which the destructor reinstates. The counters are static,
    // so two objects must not live at once: the second would zero the count of the first.
    HeapPeak() : mPrevious(KMemorySetHooks(Hooks())) {}
    ~HeapPeak() { KMemorySetHooks(mPrevious); }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;
    long long Peak() const { return sPeak.load(); }

private:
    // When compare_exchange_weak fails it loads the current peak into its first argument, so the
    // loop ends as soon as another thread has stored a higher one: with a total of 500 and a peak
    // of 300 that has meanwhile become 600, nothing is written.
    static void Add(long long bytes) {
        // fetch_add returns the value before the addition, so the bytes are added once more to get
        // the total this call produced.
        const long long now = sNow.fetch_add(bytes) + bytes;
        long long peak = sPeak.load();
        while (now > peak && !sPeak.compare_exchange_weak(peak, now)) {
        }
    }
    // Measures a block by what the allocator set aside, which can exceed the size asked for. The
    // same measure is used at allocation and at free, so the two cancel. A null block counts 0,
    // and failed allocations or frees of null change nothing.
    static long long Size(void* block) {
        return block ? static_cast<long long>(malloc_usable_size(block)) : 0;
    }
    // The lambdas capture nothing, so the default hooks and the counters they use have to be
    // static. They forward to the default hooks, not to mPrevious. A block allocated before the
    // hooks and freed under them is subtracted without having been added, so the total is relative
    // to the moment of construction and may fall below zero.
    static KMemoryHooks Hooks() {
        sDefault = KMemoryGetDefaultHooks();
        sNow = 0;
        sPeak = 0;
        KMemoryHooks hooks = sDefault;
        hooks.mAllocate = [](std::size_t size) {
            void* block = sDefault.mAllocate(size);
            Add(Size(block));
            return block;
        };
        hooks.mZeroAllocate = [](std::size_t count, std::size_t size) {
            void* block = sDefault.mZeroAllocate(count, size);
            Add(Size(block));
            return block;
        };
        hooks.mReallocate = [](void* old, std::size_t size) {
            // The old size is read first because the block may be gone once mReallocate returns.
            const long long before = Size(old);
            void* block = sDefault.mReallocate(old, size);
            // A null result for a nonzero size means the old block still stands, so the total
            // stays too. A null result for size 0 counts as a free. Growing a block from 100 to
            // 160 usable bytes adds 60; resizing it to 0 adds -100.
            if (block || size == 0) Add(Size(block) - before);
            return block;
        };
        hooks.mFree = [](void* block) {
            // Subtracted before the free, while the block can still be measured.
            Add(-Size(block));
            sDefault.mFree(block);
        };
        return hooks;
    }
    static inline KMemoryHooks sDefault{};
    static inline std::atomic<long long> sNow{0};
    static inline std::atomic<long long> sPeak{0};
    KMemoryHooks mPrevious;
};

// An effect and the materials "red" and "blue" made from it.
const char kMaterials[] =
    "<library_effects><effect id=\"e\"><profile_COMMON><technique sid=\"t\"><lambert><diffuse>"
    "<color>1 0 0 1</color></diffuse></lambert></technique></profile_COMMON></effect>"
    "</library_effects><library_materials><material id=\"red\"><instance_effect url=\"#e\"/>"
    "</material><material id=\"blue\"><instance_effect url=\"#e\"/></material>"
    "</library_materials>";

// A null material leaves out the whole bind_material element, so the node instances "g" without
// binding its symbol "m".
std::string Instance(const std::string& id, const char* material) {
    std::string node = "<node id=\"" + id + "\"><instance_geometry url=\"#g\">";
    if (material) {
        node += std::string("<bind_material><technique_common><instance_material symbol=\"m\" "
                            "target=\"#") +
                material + "\"/></technique_common></bind_material>";
    }
    return node + "</instance_geometry></node>";
}

// A geometry "g" of a grid of 2 * side * side triangles in one group of material symbol "m".
std::string GridGeometry(int side) {
    std::string points;
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            points += std::to_string(x) + " " + std::to_string(y) + " 0 ";
        }
    }
    std::string p;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Point a is the corner of the cell with the lowest x and y, and b lies one row
            // further, a row being side + 1 points. For side 1, a = 0 and b = 2, and the two
            // triangles are 0 1 3 and 0 3 2.
            const int a = y * (side + 1) + x;
            const int b = a + side + 1;
            for (int corner : {a, a + 1, b + 1, a, b + 1, b}) p += std::to_string(corner) + " ";
        }
    }
    // A grid of side cells has side + 1 points each way: side 60 gives 61 * 61 = 3721 points,
    // hence 11163 floats, and 7200 triangles.
    const int count = (side + 1) * (side + 1);
    return "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" "
           "count=\"" +
           std::to_string(3 * count) + "\">" + points +
           "</float_array><technique_common><accessor source=\"#pa\" count=\"" +
           std::to_string(count) +
           "\" stride=\"3\"/></technique_common></source><vertices id=\"v\"><input "
           "semantic=\"POSITION\" source=\"#p\"/></vertices><triangles material=\"m\" count=\"" +
           std::to_string(2 * side * side) +
           "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" + p +
           "</p></triangles></mesh></geometry></library_geometries>";
}

#ifdef TREVANE_PYCOLLADA_PYTHON
const char kPyCollada[] = TREVANE_PYCOLLADA_PYTHON;
#else
const char kPyCollada[] = "";
#endif

// The polygons pycollada finds in the document's scene, every instance counted; -1 without it.
int PyColladaScenePolygons(const std::string& path) {
    if (!*kPyCollada) return -1;
    // The document's path reaches the script as sys.argv[1]. The 2>&1 sends Python's error text
    // into the same pipe, so that a failing run explains itself in the message of the EXPECT
    // below.
    const std::string command =
        std::string("'") + kPyCollada +
        "' -c \"import collada, sys; d = collada.Collada(sys.argv[1]); "
        "print(sum(len(p) for g in d.scene.objects('geometry') for p in g.primitives()))\" '" +
        path + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string output;
    for (int c; (c = std::fgetc(pipe)) != EOF;) output += static_cast<char>(c);
    // pclose waits for the command and returns its exit status, so a script that raises fails the
    // test here, whatever number atoi then makes of the output.
    EXPECT_EQ(::pclose(pipe), 0) << output;
    return std::atoi(output.c_str());
}

class ColladaInstances : public ColladaTest {
protected:
    // Takes the first material of layer 0. A node without a mesh, layer or material yields an
    // empty name and not a null pointer, so EXPECT_STREQ reports a mismatch against the expected
    // name.
    static const char* MaterialName(KVizNode* node) {
        const KVizLayer* layer = node->GetMesh() ? node->GetMesh()->GetLayer(0) : nullptr;
        const auto* materials = layer ? layer->GetMaterials() : nullptr;
        const KVizSurfaceMaterial* material =
            materials && materials->GetDirectCount() > 0 ? materials->GetDirectAt(0) : nullptr;
        return material ? material->GetName() : "";
    }
    // Looks at the objects connected to the node, not at its mesh, and so tells whether a node
    // that took over another node's mesh was still given the material itself.
    static bool UsesMaterial(KVizNode* node, const char* name) {
        for (int i = 0; i < node->GetSrcObjectCount(KVizSurfaceMaterial::ClassId); ++i) {
            if (std::string(node->GetSrcObject(KVizSurfaceMaterial::ClassId, i)->GetName()) ==
                name) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(ColladaInstances, NodesBoundAlikeShareOneMeshAndOthersHaveTheirOwn) {
    const std::string nodes = Instance("a", "red") + Instance("b", "red") +
                              Instance("c", "blue") + Instance("d", nullptr) +
                              Instance("e", "red") + Instance("f", nullptr);
    KVizScene* scene = ReadOk(Document(kMaterials + std::string("<library_geometries>") +
                                       QuadGeometry("g") + "</library_geometries>" +
                                       VisualScene(nodes)));
    // Node "e" comes after "c" and "d", so sharing has to find a mesh made earlier, not merely the
    // last one. The unbound nodes "d" and "f" share with each other, and their material carries
    // the symbol "m" as its name.
    const struct {
        const char* mNode;
        const char* mSharesWith;  // or null for a mesh of its own
        const char* mMaterial;
    } cases[] = {
        {"a", nullptr, "red"}, {"b", "a", "red"}, {"e", "a", "red"},
        {"c", nullptr, "blue"}, {"d", nullptr, "m"}, {"f", "d", "m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mNode);
        KVizNode* node = Find(scene, c.mNode);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetMesh(), nullptr);
        EXPECT_EQ(node->GetMesh()->GetPolygonCount(), 2);
        EXPECT_STREQ(MaterialName(node), c.mMaterial);
        if (c.mSharesWith) {
            EXPECT_EQ(node->GetMesh(), Find(scene, c.mSharesWith)->GetMesh());
        }
        // "d" and "f" bind no material, so for them the name found in the mesh is the whole check.
        if (std::string(c.mMaterial) != "m") {
            EXPECT_TRUE(UsesMaterial(node, c.mMaterial)) << "each sharing node has the material";
        }
    }
    EXPECT_NE(Find(scene, "a")->GetMesh(), Find(scene, "c")->GetMesh());
    EXPECT_NE(Find(scene, "a")->GetMesh(), Find(scene, "d")->GetMesh());
    EXPECT_FALSE(HasErrors()) << Messages();
}

// A binding whose symbol the geometry lacks warns for every node that has it, shared or not.
TEST_F(ColladaInstances, SharedInstancesStillReportTheirBindings) {
    const std::string bad =
        "<instance_geometry url=\"#g\"><bind_material><technique_common><instance_material "
        "symbol=\"none\" target=\"#red\"/></technique_common></bind_material></instance_geometry>";
    KVizScene* scene =
        ReadOk(Document(kMaterials + std::string("<library_geometries>") + QuadGeometry("g") +
                        "</library_geometries>" +
                        VisualScene("<node id=\"a\">" + bad + "</node><node id=\"b\">" + bad +
                                    "</node>")));
    // Both nodes carry the same binding text, unknown symbol included, and therefore still count
    // as bound alike.
    EXPECT_EQ(Find(scene, "a")->GetMesh(), Find(scene, "b")->GetMesh());
    for (const char* node : {"a", "b"}) {
        EXPECT_TRUE(HasMessage(std::string("Warning: material of symbol none not found for node ") +
                               node))
            << Messages();
    }
}

// A visual scene instanced twice gives each instance its own copies, shared within it.
TEST_F(ColladaInstances, EachInstanceOfAVisualSceneSharesItsOwnCopy) {
    const std::string document =
        Document(kMaterials + std::string("<library_geometries>") + QuadGeometry("g") +
                 "</library_geometries><library_visual_scenes><visual_scene id=\"vs\">" +
                 Instance("a", "red") + Instance("b", "red") +
                 "</visual_scene></library_visual_scenes><scene><instance_visual_scene "
                 "url=\"#vs\"/><instance_visual_scene url=\"#vs\"/></scene>");
    KVizScene* scene = ReadOk(document);
    std::vector<KVizNode*> a;
    std::vector<KVizNode*> b;
    // Only the start of a name is compared, so a second copy whose name gained a suffix would
    // still land in its list. Index 0 then stands for the first instance of the visual scene and
    // index 1 for the second, which relies on the order of the root's children.
    for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i) {
        KVizNode* node = scene->GetRootNode()->GetChild(i);
        (std::string(node->GetName()).rfind("a", 0) == 0 ? a : b).push_back(node);
    }
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(a[0]->GetMesh(), b[0]->GetMesh());
    EXPECT_EQ(a[1]->GetMesh(), b[1]->GetMesh());
    EXPECT_NE(a[0]->GetMesh(), a[1]->GetMesh());
    EXPECT_STREQ(MaterialName(a[1]), "red");
}

// 200 instances of a mesh cost what the nodes cost and two meshes (the library's and the one the
// instances share), not 200 copies: the heap the read adds for a large mesh over a tiny one.
TEST_F(ColladaInstances, ManyInstancesOfALargeMeshReadInTheMemoryOfOne) {
    const int counts[2] = {1, 200};
    const int sides[2] = {1, 60};
    // First index: number of instances (1 or 200). Second index: grid side (1 or 60, that is 2 or
    // 7200 triangles).
    long long peaks[2][2] = {{0, 0}, {0, 0}};
    for (int k = 0; k < 2; ++k) {
        for (int m = 0; m < 2; ++m) {
            SetUp();
            std::string nodes;
            for (int i = 0; i < counts[k]; ++i) nodes += Instance("n" + std::to_string(i), "red");
            const std::string path = WriteFile(
                "grid.dae", Document(kMaterials + GridGeometry(sides[m]) + VisualScene(nodes)));
            KVizScene* scene = nullptr;
            {
                // The hooks live just for the read: building and writing the document come before,
                // Find and TearDown after. The peak has to be taken inside the block, and an early
                // return by the ASSERT still restores the hooks through the destructor.
                HeapPeak heap;
                ASSERT_TRUE(ReadFile(path, scene)) << Messages();
                peaks[k][m] = heap.Peak();
            }
            KVizNode* last = Find(scene, ("n" + std::to_string(counts[k] - 1)).c_str());
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->GetMesh()->GetPolygonCount(), 2 * sides[m] * sides[m]);
            TearDown();
        }
    }
    // Subtracting the tiny grid's peak from the large grid's, at the same number of instances,
    // cancels the cost of the nodes and leaves that of the mesh data. Were each node to hold a
    // copy, the difference for 200 instances would be many times that for one; the factor 3 leaves
    // room for other differences while still ruling that out.
    const long long one = peaks[0][1] - peaks[0][0];
    const long long many = peaks[1][1] - peaks[1][0];
    std::printf("heap for the mesh: %lld bytes with one instance, %lld with 200\n", one, many);
    EXPECT_GT(one, 0);
    EXPECT_LT(many, 3 * one);
}

// assimp writes a mesh of two materials as two geometries that one node instances: every instance
// is read, the further ones into child nodes of their own, and the scene holds the polygons
// pycollada finds in it, each with its own material.
TEST_F(ColladaInstances, EveryInstanceOfANodeIsRead) {
    const std::string path = TREVANE_TESTDATA_DIR "/collada/assimp_two_materials.dae";
    KVizScene* scene = nullptr;
    ASSERT_TRUE(ReadFile(path, scene)) << Messages();
    KVizNode* quads = Find(scene, "quads");
    ASSERT_NE(quads, nullptr);
    KVizNode* blue = Find(scene, "quads_blue");
    ASSERT_NE(blue, nullptr) << Messages();
    EXPECT_EQ(blue->GetParent(), quads);
    ASSERT_NE(quads->GetMesh(), nullptr);
    ASSERT_NE(blue->GetMesh(), nullptr);
    EXPECT_STREQ(MaterialName(quads), "red");
    EXPECT_STREQ(MaterialName(blue), "blue");
    int polygons = 0;
    // A std::function, because the lambda has to call itself by name to walk down the tree; the
    // further instances sit in child nodes and would be missed by a look at the root's children
    // alone.
    std::function<void(KVizNode*)> count = [&](KVizNode* node) {
        if (node->GetMesh()) polygons += node->GetMesh()->GetPolygonCount();
        for (int c = 0; c < node->GetChildCount(); ++c) count(node->GetChild(c));
    };
    count(scene->GetRootNode());
    EXPECT_EQ(polygons, 4);
    const int oracle = PyColladaScenePolygons(path);
    // A negative count means pycollada gave no answer, and the fixed number above then stands as
    // the sole check.
    if (oracle >= 0) {
        EXPECT_EQ(polygons, oracle);
    }
    EXPECT_EQ(Messages().find("is not read"), std::string::npos) << Messages();
}

// Further instances of one geometry are children named apart.
TEST_F(ColladaInstances, FurtherInstancesOfOneGeometryAreNamedApart) {
    std::string instances;
    for (int i = 0; i < 3; ++i) instances += "<instance_geometry url=\"#g\"/>";
    KVizScene* scene = ReadOk(Document(GridGeometry(1) + kMaterials +
                                       VisualScene("<node id=\"n\">" + instances + "</node>")));
    KVizNode* node = Find(scene, "n");
    ASSERT_NE(node, nullptr);
    // Three instances make two children, since the first one stays on the node itself. A child is
    // named after node and geometry, "n_g", and the next one of the same geometry gets a number,
    // "n_g_2".
    ASSERT_EQ(node->GetChildCount(), 2);
    EXPECT_STREQ(node->GetChild(0)->GetName(), "n_g");
    EXPECT_STREQ(node->GetChild(1)->GetName(), "n_g_2");
    for (KVizNode* each : {node, node->GetChild(0), node->GetChild(1)}) {
        ASSERT_NE(each->GetMesh(), nullptr);
        EXPECT_EQ(each->GetMesh()->GetPolygonCount(), 2);
    }
}

}  // namespace
}  // namespace collada_instances_test
