// The depth-first node finder and the duplicate-name finder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kviz_scene_test_support.h"
#include "scene/kviz_node_finder.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace {

// Accepts every node: the result is the visiting order.
class EveryNode : public KVizNodeFinder {
public:
    // The inherited result list is the one thing this finder gathers, so emptying it is a complete
    // reset.
    void Reset() override { Results().Clear(); }
    bool CheckNode(KVizNode* /*node*/) override { return true; }
};

// Tests describe a hierarchy as a literal, search it, and compare the names found with a literal
// list, so order and repeats both count in each comparison.
class KVizNodeFinderTest : public KVizSceneTest {
protected:
    // Builds a hierarchy from (name, parent index) pairs; the first entry is the root.
    std::vector<KVizNode*> Tree(const std::vector<std::pair<const char*, int>>& shape) {
        std::vector<KVizNode*> nodes;
        for (const auto& entry : shape) {
            nodes.push_back(Node(entry.first));
            // The index points into the nodes made so far, so a parent has to be listed before its
            // children; -1 leaves the node without a parent.
            if (entry.second >= 0) {
                // EXPECT and not ASSERT, because a fatal googletest assertion cannot be used in a
                // function that returns a value.
                EXPECT_TRUE(nodes[entry.second]->AddChild(nodes.back()));
            }
        }
        return nodes;
    }
    static std::vector<std::string> Names(const KArrayTemplate<KVizNode*>& nodes) {
        std::vector<std::string> names;
        for (int i = 0; i < nodes.GetCount(); ++i) names.push_back(nodes[i]->GetName());
        return names;
    }
};

TEST_F(KVizNodeFinderTest, ANodeBeforeItsChildrenChildrenInOrder) {
    // Root holds A and D, A holds B and C, B holds E, C holds F. The node numbers differ from the
    // expected visiting order on purpose: a level-by-level search would give Root, A, D, B, C, E,
    // F.
    const auto nodes =
        Tree({{"Root", -1}, {"A", 0}, {"B", 1}, {"C", 1}, {"D", 0}, {"E", 2}, {"F", 3}});
    EveryNode finder;
    EXPECT_EQ(Names(finder.Find(nodes[0])),
              (std::vector<std::string>{"Root", "A", "B", "E", "C", "F", "D"}));
    EXPECT_EQ(finder.GetRoot(), nodes[0]);
}

TEST_F(KVizNodeFinderTest, DuplicateNames) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> shape;
        bool testNames;
        // Names of the nodes reported, in visiting order; the first bearer of a name is not among
        // them.
        std::vector<std::string> duplicates;
    };
    // In the first row the inner A is visited after Root, the outer A and B, so it is the repeat.
    // With three X the first is merely noted and the other two are reported.
    const Case cases[] = {
        {"a child named like its parent", {{"Root", -1}, {"A", 0}, {"B", 1}, {"A", 1}}, true,
         {"A"}},
        {"three of a name give two", {{"X", -1}, {"X", 0}, {"X", 1}}, true, {"X", "X"}},
        {"names compare case-sensitively", {{"Cube", -1}, {"cube", 0}}, true, {}},
        {"node names not tested", {{"X", -1}, {"X", 0}, {"X", 0}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto nodes = Tree(c.shape);
        KVizNodeFinderDuplicateName finder(nullptr);
        finder.SetOption(KVizNodeFinderDuplicateName::eCheckNodeName, c.testNames);
        finder.SetOption(99, true);  // ignored
        const auto& found = finder.Find(nodes[0]);
        EXPECT_EQ(Names(finder.GetNodeArray()), c.duplicates);
        EXPECT_EQ(Names(found), c.duplicates);
        // Visited nodes are noted as seen even when node names are not tested: the last row still
        // expects 3 here with no duplicates.
        EXPECT_EQ(finder.GetSeenNodeArray().GetCount(), static_cast<int>(nodes.size()));
        // Both bearers share a name, so comparing names cannot tell which was reported. The
        // pointer shows it is the later one, which the one-duplicate row lists last.
        if (c.duplicates.size() == 1) {
            EXPECT_EQ(finder.GetNodeArray()[0], nodes.back());
        }
        finder.Reset();
        EXPECT_EQ(finder.GetNodeArray().GetCount(), 0);
        EXPECT_EQ(finder.GetSeenNodeArray().GetCount(), 0);
    }
}

TEST_F(KVizNodeFinderTest, NamesOfTheReferenceSceneCountAsRepeats) {
    KVizScene* scene = KVizScene::Create(mManager.get(), "reference");
    // This Cube lies outside the searched tree, whose own four names are all different, so a find
    // can come only from the scene given to the finder.
    ASSERT_TRUE(scene->GetRootNode()->AddChild(Node("Cube")));
    const auto nodes = Tree({{"Top", -1}, {"Cube", 0}, {"Sphere", 0}, {"RootNode", 0}});
    KVizNodeFinderDuplicateName finder(scene);
    EXPECT_EQ(Names(finder.Find(nodes[0])), (std::vector<std::string>{"Cube"}))
        << "the reference root itself is not below the root";
    EXPECT_FALSE(finder.GetOption(KVizNodeFinderDuplicateName::eCheckMaterialName));
}

// Two meshes whose layers name materials "M", textures "T" (one only as a normal map, one only
// through an index-only element) and a clip "V" behind each diffuse texture.
TEST_F(KVizNodeFinderTest, MaterialTextureAndVideoNamesOfGeometryLayers) {
    struct Case {
        const char* name;
        int option;  // -1: the defaults
        std::vector<std::string> found;
        // Expected sizes of the finder's own lists, which are checked apart from the nodes that
        // Find returns.
        int materials, textures, videos;
    };
    // The mesh under "first" is visited first and introduces M, T and V; the one under "second"
    // repeats them. That gives one entry in the list being tested and, for materials and textures,
    // the node "second".
    const Case cases[] = {
        {"defaults: names of nodes only", -1, {}, 0, 0, 0},
        {"materials", KVizNodeFinderDuplicateName::eCheckMaterialName, {"second"}, 1, 0, 0},
        {"textures", KVizNodeFinderDuplicateName::eCheckTextureName, {"second"}, 0, 1, 0},
        {"videos are listed, the node is no find", KVizNodeFinderDuplicateName::eCheckVideoName,
         {}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto nodes = Tree({{"root", -1}, {"first", 0}, {"second", 0}});
        // Starts at 1 to leave the root without geometry. Each mesh gets newly created objects, so
        // a match has to come from the name and not from a shared pointer.
        for (int n = 1; n <= 2; ++n) {
            KVizMesh* mesh = KVizMesh::Create(mManager.get(), "mesh");
            nodes[n]->SetNodeAttribute(mesh);
            mesh->AddMaterial(KVizSurfaceLambert::Create(mManager.get(), "M"), 0);
            KVizTexture* diffuse = KVizTexture::Create(mManager.get(), "T");
            diffuse->ConnectSrcObject(KVizVideo::Create(mManager.get(), "V"));
            mesh->AddTexture(diffuse, 0, KVizLayerElement::eDiffuseTexture);
            // Neither of these is ever compared.
            mesh->AddTexture(KVizTexture::Create(mManager.get(), "N"), 0,
                             KVizLayerElement::eNormalMapTexture);
            mesh->AddTexture(KVizTexture::Create(mManager.get(), "I"), 0,
                             KVizLayerElement::eBumpTexture);
            mesh->GetLayer(0)->GetTextures(KVizLayerElement::eBumpTexture)
                ->SetReferenceMode(KVizLayerElement::eIndex);
        }
        KVizNodeFinderDuplicateName finder(nullptr);
        if (c.option >= 0) {
            // Node names are checked by default; switching that off leaves the option of the row
            // as the sole source of finds.
            finder.SetOption(KVizNodeFinderDuplicateName::eCheckNodeName, false);
            finder.SetOption(c.option, true);
        }
        EXPECT_EQ(Names(finder.Find(nodes[0])), c.found);
        EXPECT_EQ(finder.GetMaterialArray().GetCount(), c.materials);
        EXPECT_EQ(finder.GetTextureArray().GetCount(), c.textures);
        EXPECT_EQ(finder.GetVideoArray().GetCount(), c.videos);
    }
}

TEST_F(KVizNodeFinderTest, SceneMaterialsCountAsRepeats) {
    KVizScene* scene = KVizScene::Create(mManager.get(), "reference");
    KVizSurfaceMaterial* existing = KVizSurfaceLambert::Create(mManager.get(), "M");
    // Joins the material to the scene without any node or mesh using it, so the match below does
    // not depend on geometry in the reference scene.
    existing->SetScene(scene);
    KVizNode* node = Node("only");
    KVizMesh* mesh = KVizMesh::Create(mManager.get(), "mesh");
    node->SetNodeAttribute(mesh);
    mesh->AddMaterial(KVizSurfaceLambert::Create(mManager.get(), "M"), 0);
    KVizNodeFinderDuplicateName finder(scene);
    finder.SetOption(KVizNodeFinderDuplicateName::eCheckMaterialName, true);
    // One node with one material has no repeat within itself; M counts as one because the scene
    // already holds that name.
    EXPECT_EQ(Names(finder.Find(node)), (std::vector<std::string>{"only"}));
    EXPECT_EQ(finder.GetMaterialArray().GetCount(), 1);
}

TEST_F(KVizNodeFinderTest, DeepChainsAreSearchedWithoutRecursion) {
    constexpr int kDepth = 10000;
    KVizNode* root = Node("link");
    KVizNode* parent = root;
    for (int i = 1; i < kDepth; ++i) {
        // The last node gets a name of its own, so the chain ends in a node that must be visited
        // but not reported.
        KVizNode* node = Node(i == kDepth - 1 ? "end" : "link");
        ASSERT_TRUE(parent->AddChild(node));
        parent = node;
    }
    KVizNodeFinderDuplicateName finder(nullptr);
    int found = 0;
    // A search that called itself for each child would nest 10000 calls deep here. The count
    // leaves the lambda through the captured variable and is checked afterwards.
    RunOnSmallStack([&] { found = finder.Find(root).GetCount(); });
    // Of the 10000 nodes 9999 are called "link"; the first is no repeat, which leaves 9998.
    EXPECT_EQ(found, kDepth - 2);
    EXPECT_EQ(finder.GetSeenNodeArray().GetCount(), kDepth);
}

}  // namespace
