// A child connection keeps the same rules whichever call makes it: AddChild and ConnectSrcObject
// (and their undoing, RemoveChild and DisconnectSrcObject), mixed at random on a few nodes, are
// checked after every step against a model of one parent per node, no node listed twice under
// one parent and no parent loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "scene/tests/kviz_scene_test_support.h"

namespace {

using KVizNodeChildRulesTest = KVizSceneTest;

// What the hierarchy should be: each node's parent (-1: none) and each node's children in order.
class HierarchyModel {
public:
    explicit HierarchyModel(int count) : mParent(count, -1), mChildren(count) {}

    bool IsAncestorOrSelf(int node, int of) const {
        for (int up = of; up >= 0; up = mParent[up]) {
            if (up == node) return true;
        }
        return false;
    }
    bool IsChild(int parent, int child) const { return mParent[child] == parent; }
    // Both calls take a node from its old parent and append it; a loop is refused.
    bool Adopt(int parent, int child) {
        if (IsAncestorOrSelf(child, parent)) return false;
        Remove(child);
        mParent[child] = parent;
        mChildren[parent].push_back(child);
        return true;
    }
    void Remove(int child) {
        if (mParent[child] < 0) return;
        auto& siblings = mChildren[mParent[child]];
        siblings.erase(std::find(siblings.begin(), siblings.end(), child));
        mParent[child] = -1;
    }
    int Parent(int node) const { return mParent[node]; }
    const std::vector<int>& Children(int node) const { return mChildren[node]; }

private:
    std::vector<int> mParent;
    std::vector<std::vector<int>> mChildren;
};

TEST_F(KVizNodeChildRulesTest, ConnectSrcObjectNeitherListsAChildTwiceNorClosesALoop) {
    KVizNode* a = Node("a");
    KVizNode* b = Node("b");
    ASSERT_TRUE(a->AddChild(b));
    EXPECT_FALSE(a->ConnectSrcObject(b));
    EXPECT_EQ(a->GetChildCount(), 1);
    a->RemoveChild(b);
    EXPECT_EQ(a->GetChildCount(), 0);
    EXPECT_EQ(b->GetParent(), nullptr);

    ASSERT_TRUE(a->ConnectSrcObject(b));
    EXPECT_FALSE(b->ConnectSrcObject(a));
    EXPECT_FALSE(a->ConnectSrcObject(a));
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(b->GetChildCount(), 0);

    // A node connected under another parent leaves its old one, as AddChild moves it.
    KVizNode* c = Node("c");
    ASSERT_TRUE(c->ConnectSrcObject(b));
    EXPECT_EQ(b->GetParent(), c);
    EXPECT_EQ(a->GetChildCount(), 0);
}

// How many times the parent lists the child among its sources, read from its mirror.
int TimesListed(KVizNode* parent, KVizNode* child) {
    KPlug* mirror = parent->GetInternalPlug();
    int times = 0;
    for (int i = 0; i < mirror->GetSrcCount(); ++i) {
        if (mirror->GetSrc(i) == child->GetInternalPlug()) ++times;
    }
    return times;
}

// AddChild joins a child it found under no node without looking for it among the parent's
// sources. A child it finds under a node may still be one of the parent's sources (listed under
// two parents below the object layer's rules, as a damaged file could leave it): the parent is
// not made to list it twice, with the child a source of few other objects (its parents read in
// place) or of many (found through the connections).
TEST_F(KVizNodeChildRulesTest, AddChildNeverListsAChildTwice) {
    for (const int others : {0, 3, 9, 20}) {
        SCOPED_TRACE(others);
        KVizNode* a = Node("a");
        KVizNode* b = Node("b");
        KVizNode* child = Node("child");
        for (int i = 0; i < others; ++i) ASSERT_TRUE(KVizConnectMirrors(Skeleton(), child));

        // Under no node: joined at once, then moved and moved back.
        for (KVizNode* parent : {a, a, b, a}) {
            ASSERT_TRUE(parent->AddChild(child));
            EXPECT_EQ(child->GetParent(), parent);
            EXPECT_EQ(TimesListed(parent, child), 1);
            EXPECT_EQ(TimesListed(parent == a ? b : a, child), 0);
        }

        // Under two parents at once: the one found first is left, the other keeps the child once.
        a->RemoveChild(child);
        ASSERT_TRUE(KVizConnectMirrors(b, child));
        ASSERT_TRUE(KVizConnectMirrors(a, child));
        a->AddChild(child);
        EXPECT_LE(TimesListed(a, child), 1);
        EXPECT_EQ(TimesListed(a, child) + TimesListed(b, child),
                  child->GetDstObjectCount(KVizNode::ClassId));
        EXPECT_EQ(child->GetDstObjectCount(KVizNode::ClassId), 1);
    }
}

TEST_F(KVizNodeChildRulesTest, BothCallsFollowTheModelInRandomSequences) {
    constexpr int kNodes = 6;
    std::mt19937 random(1103);
    for (int sequence = 0; sequence < 40; ++sequence) {
        std::vector<KVizNode*> nodes;
        for (int i = 0; i < kNodes; ++i) {
            nodes.push_back(Node(("n" + std::to_string(sequence) + "_" + std::to_string(i)).c_str()));
        }
        HierarchyModel model(kNodes);
        for (int step = 0; step < 60; ++step) {
            const int parent = static_cast<int>(random() % kNodes);
            const int child = static_cast<int>(random() % kNodes);
            const int call = static_cast<int>(random() % 4);
            std::string what;
            switch (call) {
                case 0: {
                    const bool expected = model.Adopt(parent, child);
                    EXPECT_EQ(nodes[parent]->AddChild(nodes[child]), expected);
                    what = "AddChild";
                    break;
                }
                case 1: {
                    // Already its child: refused, it stays where it is.
                    const bool expected = !model.IsChild(parent, child) && model.Adopt(parent, child);
                    EXPECT_EQ(nodes[parent]->ConnectSrcObject(nodes[child]), expected);
                    what = "ConnectSrcObject";
                    break;
                }
                case 2:
                    if (model.IsChild(parent, child)) model.Remove(child);
                    nodes[parent]->RemoveChild(nodes[child]);
                    what = "RemoveChild";
                    break;
                default:
                    if (model.IsChild(parent, child)) model.Remove(child);
                    nodes[parent]->DisconnectSrcObject(nodes[child]);
                    what = "DisconnectSrcObject";
                    break;
            }
            for (int i = 0; i < kNodes; ++i) {
                const int up = model.Parent(i);
                ASSERT_EQ(nodes[i]->GetParent(), up < 0 ? nullptr : nodes[up])
                    << "sequence " << sequence << " step " << step << ": " << parent << ' ' << what
                    << ' ' << child << ", node " << i;
                const std::vector<int>& children = model.Children(i);
                ASSERT_EQ(nodes[i]->GetChildCount(), static_cast<int>(children.size()))
                    << "sequence " << sequence << " step " << step << ": " << parent << ' ' << what
                    << ' ' << child << ", node " << i;
                for (std::size_t k = 0; k < children.size(); ++k) {
                    ASSERT_EQ(nodes[i]->GetChild(static_cast<int>(k)), nodes[children[k]]);
                }
            }
        }
    }
}

}  // namespace
