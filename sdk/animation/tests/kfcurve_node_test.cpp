// Channel trees: look-up by name, path and data type, children, layers, time warps, cloning,
// copying and the key-time queries.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/kanimation_settings.h"
#include "animation/kfcurve_node.h"
#include "kfcurve_node_test_support.h"

using namespace node_test;

namespace {

// Walks the chain from the node it is given, so that node's own id comes first. Started at a base
// with layers 1 and 2 it gives {0, 1, 2}; started at a layer it leaves out those before it.
std::vector<int> LayerIds(const KFCurveNode& node) {
    std::vector<int> ids;
    for (const KFCurveNode* l = &node; l; l = l->GetNextLayer()) ids.push_back(l->GetLayerId());
    return ids;
}

// Lists direct children in index order. The names are copied into strings, so a result stays
// readable after the nodes are changed or deleted.
std::vector<std::string> ChildNames(const KFCurveNode& node) {
    std::vector<std::string> names;
    for (int i = 0; i < node.GetCount(); ++i) names.push_back(node.Get(i)->GetName());
    return names;
}

// Defaults / Transform (T typed, rotation named after its data type, S named "Scaling"),
// Visibility.
class KFCurveNodeTree : public ::testing::Test {
protected:
    // Builds the tree from the top down, and every node but the root is handed to a parent. The
    // child order T, R, S matters to the tests: a depth-first search for "X" has to meet T's X
    // before the ones under R and S.
    void SetUp() override {
        root.reset(KFCurveNode::Create("Defaults", nullptr));
        transform = KFCurveNode::Create("Transform", nullptr);
        root->Add(transform);
        t = Group("T", "Lcl Translation", KFCURVENODE_LAYER_TRANSLATION, {1, 2, 3});
        r = Group("Lcl Rotation", "Lcl Rotation", KFCURVENODE_LAYER_EULER, {4, 5, 6});
        s = Group("Scaling", "Lcl Scaling", KFCURVENODE_LAYER_SCALING, {7, 8, 9});
        transform->Add(t);
        transform->Add(r);
        transform->Add(s);
        visibility = KFCurveNode::Create("Visibility", Type("Visibility"));
        visibility->SetCurve(KFCurve::Create());
        root->Add(visibility);
    }

    // The one owning pointer of the fixture. The raw pointers below refer to nodes inside this
    // tree, so they are good only while the root lives and the node has not been deleted.
    NodePtr root;
    KFCurveNode* transform = nullptr;
    KFCurveNode* t = nullptr;
    KFCurveNode* r = nullptr;
    KFCurveNode* s = nullptr;
    KFCurveNode* visibility = nullptr;
};

TEST_F(KFCurveNodeTree, FindByNamePathAndGroupDataType) {
    struct Case {
        const char* path;
        KFCurveNode* expected;
    };
    const Case cases[] = {
        {"Transform", transform},
        {"transform", transform},  // names ignore case
        {"T", t},
        {"t", t},        // the name "T" itself, ignoring case
        {"R", r},        // data type "Lcl Rotation" stands for "R"
        {"r", nullptr},  // the data-type rule needs exactly "R"
        {"S", s},
        {"Scaling", s},
        {"X", t->Get(0)},  // first X depth first
        {"R/X", r->Get(0)},
        {"Transform/S/Z", s->Get(2)},
        {"Transform/Lcl Rotation/Y", r->Get(1)},
        {"T/", t},  // trailing slash: nothing more to find
        {"Visibility", visibility},
        {"vISIBILITY", visibility},  // case aside in the first letter too
        {"sCALING", s},
        {"Visibilit", nullptr},       // a name's start is not the name
        {"VisibilityX", nullptr},
        {"\xc3\x84rger", nullptr},    // a first letter beyond ASCII matches nothing here
        {"", nullptr},
        {"T/W", nullptr},
        {"Nope", nullptr},
        {"Visibility/X", nullptr},
    };
    for (const Case& c : cases) {
        // The path is searched from a writable buffer, so that the comparison after the call would
        // show any cut made at a slash. The buffer holds 63 characters and the terminator; the
        // longest path in the table, "Transform/Lcl Rotation/Y", has 24. A longer row needs a
        // larger buffer.
        char text[64];
        std::strcpy(text, c.path);
        EXPECT_EQ(root->Find(text), c.expected) << c.path;
        EXPECT_STREQ(text, c.path) << "the caller's text is left as it was";
    }
    EXPECT_EQ(root->Find(nullptr), nullptr);
    // A name whose first letter lies beyond ASCII is found by its own letters.
    KFCurveNode* other = KFCurveNode::Create("\xc3\x84rger", nullptr);
    // Added after the table has run, because one of its rows expects this very name to find
    // nothing. It hangs under Transform, so the search by bare name has to go below the root's own
    // children.
    transform->Add(other);
    EXPECT_EQ(root->Find("\xc3\x84rger"), other);
    EXPECT_EQ(root->Find("Transform/\xc3\x84rger"), other);
}

// Scaling sits two levels below the root, so the direct search misses it and the recursive one
// finds it. A null type finds nothing, even though Transform was itself created with a null type.
TEST_F(KFCurveNodeTree, FindByDataTypeDirectAndRecursive) {
    EXPECT_EQ(root->FindByDataType(Type("Visibility")), visibility);
    EXPECT_EQ(root->FindByDataType(Type("Lcl Scaling")), nullptr) << "direct children only";
    EXPECT_EQ(root->FindByDataTypeRecursive(Type("Lcl Scaling")), s);
    EXPECT_EQ(root->FindByDataTypeRecursive(Type("Lcl Quaternion")), nullptr);
    EXPECT_EQ(root->FindByDataTypeRecursive(nullptr), nullptr);
}

// The three arrays receive the X, Y and Z curves of T, R and S in that order, and the result is
// true when all nine are there. The second half takes one curve away to see how far the arrays get
// filled.
TEST_F(KFCurveNodeTree, FindTransformChannelsStopsAtFirstMissingCurve) {
    KFCurve* tc[3] = {};
    KFCurve* rc[3] = {};
    KFCurve* sc[3] = {};
    ASSERT_TRUE(transform->FindTransformChannels(tc, rc, sc));
    EXPECT_EQ(tc[2], t->Get(2)->GetCurve());
    EXPECT_EQ(rc[0], r->Get(0)->GetCurve());
    EXPECT_EQ(sc[1], s->Get(1)->GetCurve());

    // An address that is compared and not followed. Unlike null, it tells an entry that was left
    // alone from one that was overwritten with null.
    KFCurve* sentinel = reinterpret_cast<KFCurve*>(0x1);
    KFCurve* sz[3] = {sentinel, sentinel, sentinel};
    // With false as its second argument SetCurve hands the old curve back, and the caller has to
    // delete it. S then lacks its Y curve, so the search fails after storing S's X and leaves
    // entries 1 and 2 alone.
    delete s->Get(1)->SetCurve(nullptr, false);
    EXPECT_FALSE(transform->FindTransformChannels(tc, rc, sz));
    EXPECT_EQ(sz[0], s->Get(0)->GetCurve());
    EXPECT_EQ(sz[1], sentinel) << "entries after the missing curve stay as they were";
    EXPECT_EQ(sz[2], sentinel);
}

// A child is found by its name whatever the case of its letters, the first such child when
// several are, including one written differently before one written exactly as asked.
TEST(KFCurveNode, FindIndexIgnoresCaseAndAnswersTheFirstMatch) {
    NodePtr parent(KFCurveNode::Create("P", nullptr));
    // The order gives the expected indices. "xb" stands at 1 and "XB" at 2, so asking for "XB"
    // answers 1, the earlier match, and index 2 is not reached by name.
    for (const char* name : {"Xa", "xb", "XB", "Transform", "\xC9t\xE9", "[k", "10"}) {
        parent->Add(KFCurveNode::Create(name, nullptr));
    }
    // "[" and "{" differ by the same bit (0x20) as an upper and a lower case letter, so a
    // comparison that ignored this bit in every byte would wrongly match "{k" with "[k". "1" and
    // "Transforms" check that neither a shorter nor a longer text counts as a match.
    const struct {
        const char* asked;
        int index;
    } cases[] = {
        {"Xa", 0},        {"xa", 0}, {"XA", 0},        {"xA", 0},          {"XB", 1},
        {"xb", 1},        {"Xb", 1}, {"TRANSFORM", 3}, {"transForm", 3},   {"\xC9T\xE9", 4},
        {"\xC9t\xE9", 4}, {"[K", 5}, {"{k", -1},       {"10", 6},          {"1", -1},
        {"Xc", -1},       {"Y", -1}, {"X", -1},        {"Transforms", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(parent->FindIndex(c.asked), c.index);
    }
}

// The steps build on one another: each index below depends on the additions and removals before
// it, so a step cannot be moved or dropped without changing the later expectations.
TEST(KFCurveNode, ChildListOperations) {
    NodePtr parent(KFCurveNode::Create("P", nullptr));
    KFCurveNode* a = KFCurveNode::Create("A", nullptr);
    KFCurveNode* c = KFCurveNode::Create("C", nullptr);
    EXPECT_EQ(parent->Add(a), 0);
    EXPECT_EQ(parent->Add(c), 1);
    EXPECT_EQ(a->GetParent(), parent.get());
    EXPECT_EQ(parent->Get(-1), nullptr);
    EXPECT_EQ(parent->Get(parent->GetCount()), nullptr);

    KFCurveNode* b = KFCurveNode::Create("b", nullptr);
    // The sorted place ignores case: "b" goes between "A" and "C", at index 1. By plain character
    // codes it would come last, since "C" is 67 and "b" is 98.
    EXPECT_EQ(parent->AddSorted(b), 1);
    EXPECT_EQ(ChildNames(*parent), (std::vector<std::string>{"A", "b", "C"}));
    EXPECT_EQ(b->GetParent(), nullptr) << "AddSorted sets no parent link";
    EXPECT_EQ(parent->FindIndex("B"), 1);
    EXPECT_EQ(parent->FindIndex(c), 2);
    EXPECT_EQ(parent->FindIndex("D"), -1);

    // Remove takes the node out of the list and clears its parent link but does not destroy it.
    // From here the caller owns it, hence the delete below.
    parent->Remove(0);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(ChildNames(*parent), (std::vector<std::string>{"b", "C"}));
    delete a;

    // A deleted child leaves its parent's list by itself.
    KFCurveNode* d = KFCurveNode::Create("D", nullptr);
    parent->Add(d);
    delete d;
    EXPECT_EQ(ChildNames(*parent), (std::vector<std::string>{"b", "C"}));

    // Index 0 is now b. Delete both drops the entry and destroys the node, as RemoveAndDelete does
    // for a node given by pointer, so neither b nor c may be used afterwards.
    parent->Delete(0);
    EXPECT_EQ(ChildNames(*parent), (std::vector<std::string>{"C"}));
    parent->RemoveAndDelete(c);
    EXPECT_EQ(parent->GetCount(), 0);
}

// Both ways of adding answer -1 for a node that is its own ancestor and leave the lists as they
// were. A refused node is not taken over by the would-be parent: here a still belongs to its
// NodePtr.
TEST(KFCurveNode, AddRefusesLoops) {
    NodePtr a(KFCurveNode::Create("A", nullptr));
    KFCurveNode* b = KFCurveNode::Create("B", nullptr);
    a->Add(b);
    EXPECT_EQ(a->Add(a.get()), -1);
    EXPECT_EQ(b->Add(a.get()), -1) << "an ancestor cannot become a child";
    EXPECT_EQ(b->AddSorted(a.get()), -1);
    EXPECT_EQ(b->GetCount(), 0);
    EXPECT_TRUE(a->IsChild(b, false));
}

// q is asked to delete a node that hangs under p. The node's entry has to leave p's list as well,
// or p would later reach a deleted child when it is destroyed itself.
TEST(KFCurveNode, RemoveAndDeleteOfAnotherParentsChildKeepsThatListSound) {
    NodePtr p(KFCurveNode::Create("P", nullptr));
    NodePtr q(KFCurveNode::Create("Q", nullptr));
    KFCurveNode* child = KFCurveNode::Create("X", nullptr);
    p->Add(child);
    q->RemoveAndDelete(child);
    EXPECT_EQ(p->GetCount(), 0);
}

// Create uses the name as the user name too, except for a node of type TimeWarp, whose user name
// starts empty. The name set through the duplicate is read back through the first node because
// both use one record.
TEST(KFCurveNode, CreateNamesAndUserNames) {
    NodePtr warp(KFCurveNode::Create("TimeWarp", Type("TimeWarp")));
    EXPECT_STREQ(warp->GetUserName(), "");
    NodePtr plain(KFCurveNode::Create("Visibility", Type("Visibility")));
    EXPECT_STREQ(plain->GetUserName(), "Visibility");
    NodePtr copy(plain->Duplicate());
    copy->SetUserName("Shown");
    EXPECT_STREQ(plain->GetUserName(), "Shown") << "a duplicate shares the name record";
    EXPECT_EQ(copy->GetDataType(), plain->GetDataType());
}

// The name record is shared by a node and its duplicates until the last of them goes; a node
// made anew from another's names has a record of its own.
TEST(KFCurveNode, NameRecordsSharedByDuplicatesOutliveTheFirstNode) {
    // The three names are 1, 15 and 200 characters long, so the sharing is tried with short and
    // long texts alike; the trace shows the length rather than the text.
    const std::string longName(200, 'n');
    for (const std::string& name : {std::string("X"), std::string("Lcl Translation"), longName}) {
        SCOPED_TRACE(name.size());
        NodePtr original(KFCurveNode::Create(name.c_str(), Type("Number")));
        NodePtr copy(original->Duplicate());
        NodePtr separate(original->Clone(false, false, false, -1));
        // The first node goes before anything is read, so the checks that follow depend on the
        // record being kept by the duplicate alone.
        original.reset();
        EXPECT_EQ(copy->GetName(), name);
        EXPECT_EQ(copy->GetUserName(), name);
        EXPECT_EQ(copy->GetDataType(), Type("Number"));
        copy->SetUserName("Shown");
        EXPECT_STREQ(copy->GetUserName(), "Shown");
        EXPECT_EQ(copy->GetName(), name) << "the user name is set apart from the name";
        EXPECT_EQ(separate->GetUserName(), name) << "a clone has its own record";
        // Made after the user name became "Shown", this duplicate joins the same record. Both
        // later changes are made through copy and read through later, including the null name,
        // which reads back as an empty string.
        NodePtr later(copy->Duplicate());
        copy->SetUserName(name.c_str());
        EXPECT_EQ(later->GetUserName(), name);
        copy->SetUserName(nullptr);
        EXPECT_STREQ(later->GetUserName(), "");
        // The clone gives up its own record for the shared one, and then the two other users go.
        // The empty user name at the end shows which record it holds, since its own still had the
        // full name as user name.
        separate->SetNameRecord(*later);
        later.reset();
        copy.reset();
        EXPECT_EQ(separate->GetName(), name);
        EXPECT_STREQ(separate->GetUserName(), "");
    }
}

// A tree made at once: Transform / T (typed, with X, Y, Z curves), then a time warp leaf.
const KFCurveNode::TreeEntry kMadeAtOnce[] = {
    {"Transform", nullptr, 0, -1, false},
    {"T", Type("Lcl Translation"), KFCURVENODE_LAYER_TRANSLATION, 0, false},
    {"X", nullptr, 0, 1, true},
    {"Y", nullptr, 0, 1, true},
    {"Z", nullptr, 0, 1, true},
    {"Warp", Type("TimeWarp"), 0, -1, true},
};
// Must equal the number of rows above. The fourth field of a row is the index of its parent row,
// with -1 for a node placed directly under the root: X has 1 (T), and T has 0 (Transform). Four
// rows ask for a curve, so callers pass room for four pointers, filled in row order: 0 to 2 for X,
// Y and Z, 3 for Warp.
constexpr int kMadeAtOnceCount = 6;

// Made at once, a tree holds what Create and Add make, and each of its nodes, names, curves and
// child lists is changed, moved, kept and deleted on its own, in any order, as any other (the
// sanitizers see the rest of the block go with the last piece).
TEST(KFCurveNode, TreesMadeAtOnceHoldWhatCreateAndAddMakeAndTheirPiecesLiveOnTheirOwn) {
    // What is done to the tree (under root) before the root goes; outside outlives it.
    using Change = void (*)(KFCurveNode& root, KFCurveNode& outside, KFCurve* curves[4]);
    // Each change runs against a fresh tree for each way of making one, so a change may leave its
    // tree in any valid state. It must not delete root or outside, which the loop below still
    // uses.
    const struct {
        const char* name;
        Change change;
    } kChanges[] = {
        {"nothing", [](KFCurveNode&, KFCurveNode&, KFCurve**) {}},
        {"a leaf deleted, a curve replaced, a curve destroyed",
         [](KFCurveNode& root, KFCurveNode&, KFCurve** curves) {
             // After Y is deleted Z moves from index 2 to 1, so Get(1) below is Z. X gets a new
             // curve and Z's is detached and destroyed, which leaves a tree where one leaf has no
             // curve.
             KFCurveNode* t = root.Find("T");
             t->Delete(1);
             EXPECT_EQ(ChildNames(*t), (std::vector<std::string>{"X", "Z"}));
             t->Get(0)->ReplaceCurve(KFCurve::Create());
             KFCurve::Destroy(t->Get(1)->SetCurve(nullptr, false));
             EXPECT_NE(curves[0], t->Get(0)->GetCurve());
         }},
        {"a curve and a node moved out, a duplicate kept",
         [](KFCurveNode& root, KFCurveNode& outside, KFCurve** curves) {
             // The curve is detached before it is given to outside, so it has one owner at a time;
             // Z is likewise removed from T before it is added elsewhere. Both must stay usable
             // after the root is gone, which the loop checks.
             KFCurveNode* y = root.Find("T/Y");
             outside.SetCurve(y->SetCurve(nullptr, false));
             KFCurveNode* t = root.Find("T");
             KFCurveNode* z = t->Get(2);
             t->Remove(2);
             outside.Add(z);
             EXPECT_EQ(z->GetParent(), &outside);
             EXPECT_EQ(outside.GetCurve(), curves[1]);
         }},
        {"children added past the room made, removed, and a fourth rotation component",
         [](KFCurveNode& root, KFCurveNode&, KFCurve**) {
             // T starts with three children and grows to seven; deleting X leaves six. The last
             // three are deleted from index 5 down, so that no deletion shifts an index still to
             // be used. That leaves Y, Z and A, and the change to quaternion adds W as the fourth.
             KFCurveNode* t = root.Find("T");
             for (const char* name : {"A", "B", "C", "D"}) {
                 t->Add(KFCurveNode::Create(name, nullptr));
             }
             t->Delete(0);
             EXPECT_EQ(ChildNames(*t), (std::vector<std::string>{"Y", "Z", "A", "B", "C", "D"}));
             t->Delete(5);
             t->Delete(4);
             t->Delete(3);
             t->SetLayerType(KFCURVENODE_LAYER_QUATERNION);
             EXPECT_EQ(ChildNames(*t), (std::vector<std::string>{"Y", "Z", "A", "W"}));
         }},
        {"layers, clones, copies and keys",
         [](KFCurveNode& root, KFCurveNode& outside, KFCurve** curves) {
             // The key is set through the pointer returned when the tree was made and then counted
             // through the clone, so the pointer must be the curve the tree really uses. The copy
             // to outside takes X's curve itself, not a duplicate of it.
             curves[0]->KeySet(0, KTime(100), 2.0f);
             KFCurveNode* t = root.Find("T");
             t->AddLayer(2);
             ASSERT_NE(t->GetNextLayer(), nullptr);
             NodePtr clone(t->CloneWithCurves(false));
             EXPECT_EQ(clone->KeyGetCount(), 1);
             outside.CopyFrom(*t->Get(0), true);
             EXPECT_EQ(outside.GetCurve(), curves[0]);
             t->Clear();
         }},
        {"the tree cleared, then its root given children again",
         [](KFCurveNode& root, KFCurveNode&, KFCurve**) {
             root.Clear();
             for (const char* name : {"P", "Q", "R", "S"}) {
                 root.Add(KFCurveNode::Create(name, nullptr));
             }
             EXPECT_EQ(root.GetCount(), 4);
         }},
    };
    // One layout serves every tree made from it; a tree made before stays as it was made
    // whatever is done to a later one.
    const KFCurveNode::TreeLayout layout(kMadeAtOnce, kMadeAtOnceCount);
    KFCurve* twinCurves[4] = {};
    NodePtr twin(KFCurveNode::CreateWithTree({"Defaults", nullptr, 0, -1, false}, layout,
                                             twinCurves));
    // The four ways are a root made together with the table, AddTree on an empty root, AddTree on
    // a root that already has a child, and a root made from the prepared layout. All must give the
    // same nodes and the same four curves.
    for (int made = 0; made < 4; ++made) {
        for (const auto& c : kChanges) {
            SCOPED_TRACE(std::string(c.name) + (made == 0   ? " (root made with the tree)"
                                                : made == 1 ? " (added to a new root)"
                                                : made == 2 ? " (added after a child)"
                                                            : " (root made from a layout)"));
            NodePtr outside(KFCurveNode::Create("Outside", nullptr));
            KFCurve* curves[4] = {};
            NodePtr root;
            if (made == 0) {
                root.reset(KFCurveNode::CreateWithTree({"Defaults", nullptr, 0, -1, false},
                                                       kMadeAtOnce, kMadeAtOnceCount, curves));
            } else if (made == 3) {
                root.reset(KFCurveNode::CreateWithTree({"Defaults", nullptr, 0, -1, false}, layout,
                                                       curves));
            } else {
                root.reset(KFCurveNode::Create("Defaults", nullptr));
                if (made == 2) root->Add(KFCurveNode::Create("First", nullptr));
                root->AddTree(kMadeAtOnce, kMadeAtOnceCount, curves);
            }
            // The table has two entries directly under the root, Transform and Warp. With "First"
            // ahead of them the root has three children and these two are at 1 and 2; otherwise
            // they are at 0 and 1.
            const std::size_t first = made == 2 ? 1 : 0;
            ASSERT_EQ(root->GetCount(), static_cast<int>(first) + 2);
            KFCurveNode* transform = root->Get(static_cast<int>(first));
            KFCurveNode* t = transform->Get(0);
            KFCurveNode* warp = root->Get(static_cast<int>(first) + 1);
            EXPECT_EQ(transform->GetParent(), root.get());
            EXPECT_EQ(t->GetParent(), transform);
            EXPECT_EQ(ChildNames(*t), (std::vector<std::string>{"X", "Y", "Z"}));
            EXPECT_EQ(t->GetDataType(), Type("Lcl Translation"));
            EXPECT_EQ(t->GetLayerType(), KFCURVENODE_LAYER_TRANSLATION);
            EXPECT_STREQ(t->GetUserName(), "T");
            EXPECT_STREQ(warp->GetUserName(), "") << "as Create names a time warp";
            EXPECT_EQ(t->GetFlags(), KFCURVENODE_DEFAULT_FLAGS);
            EXPECT_EQ(t->GetCurve(), nullptr);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(t->Get(i)->GetCurve(), curves[i]);
            EXPECT_EQ(warp->GetCurve(), curves[3]);
            EXPECT_EQ(root->Find("Z")->GetParent(), t);
            // Taken before the change so that it shares the name record of Warp whatever happens
            // to the tree. Reading and then writing its names after the root has gone shows that
            // the record is still alive.
            NodePtr kept(warp->Duplicate());
            c.change(*root, *outside, curves);
            // Everything checked after this point hangs on outside, kept or the twin. The pointers
            // into the tree, such as t, warp and most of curves, may be dangling from here on.
            root.reset();
            EXPECT_STREQ(kept->GetName(), "Warp");
            kept->SetUserName("Shown");
            // Outside has a curve only after the changes that moved one or copied X into it. The
            // key goes in at the end, and its time of 200 is later than the 100 one of those
            // changes has set, so the keys stay in order.
            if (KFCurve* moved = outside->GetCurve()) {
                EXPECT_TRUE(moved->KeySet(moved->GetKeyCount(), KTime(200), 1.0f));
            }
            for (int i = 0; i < outside->GetCount(); ++i) {
                EXPECT_EQ(outside->Get(i)->GetParent(), outside.get());
            }
            const KFCurveNode* twinT = twin->Find("Transform/T");
            ASSERT_NE(twinT, nullptr);
            EXPECT_EQ(ChildNames(*twinT), (std::vector<std::string>{"X", "Y", "Z"}));
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(twinT->Get(i)->GetCurve(), twinCurves[i]);
                EXPECT_EQ(twinCurves[i]->GetKeyCount(), 0);
            }
            EXPECT_EQ(twin->Get(1)->GetCurve(), twinCurves[3]);
            EXPECT_STREQ(twin->Get(1)->GetUserName(), "");
        }
    }
}

// Row 0 names row 1 as its parent, which is not made yet at that point. The call throws before the
// root gets any child, so a refused table leaves the tree unchanged; a layout refuses the same
// table when it is built.
TEST(KFCurveNode, TreesMadeAtOnceRefuseParentsThatAreNotEarlierEntries) {
    const KFCurveNode::TreeEntry kForward[] = {{"A", nullptr, 0, 1, false},
                                               {"B", nullptr, 0, -1, false}};
    NodePtr root(KFCurveNode::Create("Defaults", nullptr));
    EXPECT_THROW(root->AddTree(kForward, 2, nullptr), std::invalid_argument);
    EXPECT_EQ(root->GetCount(), 0);
    EXPECT_THROW(KFCurveNode::TreeLayout(kForward, 2), std::invalid_argument);
    // A layout keeps its entries and names in itself: one past its room is refused.
    std::vector<KFCurveNode::TreeEntry> many(KFCurveNode::TreeLayout::kMaxEntries + 1,
                                             {"N", nullptr, 0, -1, false});
    // The vector has one entry more than a layout can hold. Passing the smaller count tests the
    // largest table that fits, and passing the full size the first that does not.
    EXPECT_NO_THROW(KFCurveNode::TreeLayout(many.data(), KFCurveNode::TreeLayout::kMaxEntries));
    EXPECT_THROW(KFCurveNode::TreeLayout(many.data(), static_cast<int>(many.size())),
                 std::length_error);
    // This name has as many letters as a layout has bytes for names, and is refused: the end of
    // the string needs room as well.
    const std::string longName(KFCurveNode::TreeLayout::kMaxNameBytes, 'n');
    const KFCurveNode::TreeEntry kLong[] = {{longName.c_str(), nullptr, 0, -1, false}};
    EXPECT_THROW(KFCurveNode::TreeLayout(kLong, 1), std::length_error);
}

// The name filter may only rule out what Find would not find: every path of the table is looked
// up both ways, and the paths that find nothing and differ from every name in length or first
// letter are ruled out.
TEST(KFCurveNode, NameFiltersRuleOutOnlyPathsFindDoesNotFind) {
    NodePtr root(KFCurveNode::CreateWithTree({"Defaults", nullptr, 0, -1, false}, kMadeAtOnce,
                                             kMadeAtOnceCount, nullptr));
    // With an empty name in the tree the filter has a name of length zero to account for, so the
    // paths "" and "/" must not be ruled out.
    root->Add(KFCurveNode::Create("", nullptr));
    root->Add(KFCurveNode::Create("FieldOfView", nullptr));
    const struct {
        const char* path;
        // False means that the filter has to let the path through, not that Find succeeds:
        // "Tranzform" agrees with "Transform" in length and first letter, passes, and is still not
        // found. "Fogs" is ruled out although its length is that of "Warp" and its first letter
        // that of "FieldOfView", because no single name has both.
        bool ruledOut;
    } kPaths[] = {
        {"Transform", false}, {"transform", false}, {"TRANSFORM/t", false}, {"T", false},
        {"t", false},         {"Warp", false},      {"X", false},           {"Transform/X", false},
        {"fieldofview", false}, {"", false},        {"/", false},           {"Q", false},
        {"Tranzform", false},  {"Nothing", true},   {"Field", true},        {"Fogs", true},
        {"Visibility", true},  {"Nothing/X", true}, {"Warps", true},
    };
    // The shallow round must come first, as the second adds a chain to the same root and nothing
    // takes it away. The chain goes 20 levels below the root: 19 nodes called "Level", then
    // "Bottom".
    for (bool deepTree : {false, true}) {
        KFCurveNode* deep = root.get();
        for (int level = 0; deepTree && level < 20; ++level) {
            deep = deep->FindOrCreateChild(level == 19 ? "Bottom" : "Level", false);
        }
        // Built on Transform, which has T below it but not Warp, its neighbour. The deep chain
        // hangs on the root and not on Transform, so this filter stays exact in both rounds.
        const KFCurveNode::NameFilter shallow(*root->Get(0));
        const KFCurveNode::NameFilter filter(*root);
        for (const auto& c : kPaths) {
            SCOPED_TRACE(c.path);
            const bool found = root->Find(c.path) != nullptr;
            if (found) {
                EXPECT_TRUE(filter.MayFind(c.path));
            }
            // A walk too deep for the filter makes it rule nothing out.
            EXPECT_EQ(!filter.MayFind(c.path), c.ruledOut && !deepTree);
        }
        // In the first round no such name exists and the filter says so. In the second the node is
        // there, and the filter must not deny it even though it lies too deep to be recorded.
        EXPECT_EQ(filter.MayFind("Bottom"), deepTree);
        EXPECT_FALSE(shallow.MayFind("Warp")) << "a filter sees the names below its own root";
        EXPECT_TRUE(shallow.MayFind("T"));
    }
}

// A second request for the same name, in whatever case, answers the existing child. Asking with
// true then gives that child the curve it lacked. CreateCurves does the same for the leaf Y but
// leaves the parent without one.
TEST(KFCurveNode, FindOrCreateChildAndCurves) {
    NodePtr node(KFCurveNode::Create("Color", nullptr));
    KFCurveNode* x = node->FindOrCreateChild("X", false);
    EXPECT_EQ(x->GetCurve(), nullptr);
    EXPECT_EQ(node->FindOrCreateChild("x", true), x);
    EXPECT_NE(x->GetCurve(), nullptr);
    node->FindOrCreateChild("Y", false);
    node->CreateCurves();
    EXPECT_NE(node->Get(1)->GetCurve(), nullptr);
    EXPECT_EQ(node->GetCurve(), nullptr) << "groups get no curve";

    KFCurve* old = x->GetCurve();
    // Null here also protects callers that delete whatever SetCurve returns: they would otherwise
    // destroy the curve that is still in use.
    EXPECT_EQ(x->SetCurve(old), nullptr) << "setting the same curve changes nothing";
    KFCurve* replacement = KFCurve::Create();
    EXPECT_EQ(x->SetCurve(replacement, false), old);
    delete old;
}

// The type change keeps the children in step with it: a quaternion needs a fourth component, so W
// is made with type "Number" and an empty curve, and going back to Euler takes it away again.
TEST(KFCurveNode, SetLayerTypeAddsAndRemovesW) {
    NodePtr r(Group("R", "Lcl Rotation", KFCURVENODE_LAYER_EULER, {0, 0, 0}));
    r->SetLayerType(KFCURVENODE_LAYER_QUATERNION);
    ASSERT_EQ(r->GetCount(), 4);
    EXPECT_STREQ(r->Get(3)->GetName(), "W");
    EXPECT_EQ(r->Get(3)->GetDataType(), Type("Number"));
    ASSERT_NE(r->Get(3)->GetCurve(), nullptr);
    EXPECT_EQ(r->Get(3)->GetCurve()->GetKeyCount(), 0);
    r->SetLayerType(KFCURVENODE_LAYER_EULER);
    EXPECT_EQ(r->GetCount(), 3);
    EXPECT_EQ(r->GetLayerType(), KFCURVENODE_LAYER_EULER);
}

TEST(KFCurveNode, AddLayerKeepsChainSortedWithNeutralDefaults) {
    NodePtr s(Group("S", "Lcl Scaling", KFCURVENODE_LAYER_SCALING, {2, 2, 2}));
    // The colour is set before any layer exists, since a new layer takes its curve colours from
    // the base at that moment. The three values are exact in binary, so the check below can
    // compare them without a tolerance.
    s->Get(0)->GetCurve()->SetColor(std::array<float, 3>{0.5f, 0.25f, 0.125f}.data());
    s->AddLayer(0);
    EXPECT_EQ(s->GetNextLayer(), nullptr) << "layer 0 is the base";
    // The ids come out of order and 1 comes twice. The chain must end as 0, 1, 2, 3: 2 goes in
    // between 1 and 3, and the second request for 1 adds nothing.
    s->AddLayer(1);
    s->AddLayer(3);
    s->AddLayer(2);
    s->AddLayer(1);
    EXPECT_EQ(LayerIds(*s), (std::vector<int>{0, 1, 2, 3}));
    KFCurveNode* layer2 = s->FindLayer(2);
    ASSERT_NE(layer2, nullptr);
    EXPECT_EQ(s->FindLayer(5), nullptr);
    EXPECT_EQ(layer2->GetLayerRoot(), s.get());
    // The layer root works for each component as well: the X of layer 2 leads to the X of the
    // base, not to the group above it.
    EXPECT_EQ(layer2->Get(0)->GetLayerRoot(), s->Get(0));
    ASSERT_EQ(layer2->GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const KFCurve* curve = layer2->Get(i)->GetCurve();
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->GetKeyCount(), 0);
        EXPECT_EQ(curve->GetDefaultValue(), 1.0f) << "scaling layers start neutral at 1";
    }
    EXPECT_EQ(layer2->Get(0)->GetCurve()->GetColor()[1], 0.25f);

    // A quaternion layer must start as no rotation, which is 0, 0, 0 for X, Y, Z and 1 for W.
    // Zeros throughout would not be a rotation at all.
    NodePtr q(Group("Q", nullptr, KFCURVENODE_LAYER_EULER, {0, 0, 0}));
    q->SetLayerType(KFCURVENODE_LAYER_QUATERNION);
    q->AddLayer(1);
    std::vector<float> defaults;
    for (int i = 0; i < q->GetNextLayer()->GetCount(); ++i) {
        defaults.push_back(q->GetNextLayer()->Get(i)->GetCurve()->GetDefaultValue());
    }
    EXPECT_EQ(defaults, (std::vector<float>{0, 0, 0, 1}));
}

TEST(KFCurveNode, CopyFromFollowsSourceLayersPastATrailingDeletedOne) {
    NodePtr source(Group("T", "Lcl Translation", KFCURVENODE_LAYER_TRANSLATION, {1, 2, 3}));
    source->AddLayer(2);
    source->AddLayer(3);
    SetDefaults(*source->FindLayer(2), {20, 21, 22});
    SetDefaults(*source->FindLayer(3), {30, 31, 32});

    NodePtr target(Group("T", "Lcl Translation", KFCURVENODE_LAYER_TRANSLATION, {0, 0, 0}));
    // The target's one layer has an id the source lacks, and it is the last in the chain. Removing
    // it leaves nothing on the target's side while layers 2 and 3 of the source are still to come;
    // the copy has to go on and create them.
    target->AddLayer(1);
    target->CopyFrom(*source, false);
    EXPECT_EQ(LayerIds(*target), (std::vector<int>{0, 2, 3}));
    double values[3];
    target->GetDefaultValues(values);
    EXPECT_EQ(values[1], 2.0);
    target->FindLayer(3)->GetDefaultValues(values);
    EXPECT_EQ(values[2], 32.0);
    EXPECT_EQ(target->FindLayer(3)->GetLayerRoot(), target.get());

    NodePtr plain(Group("T", "Lcl Translation", KFCURVENODE_LAYER_TRANSLATION, {0, 0, 0}));
    target->CopyFrom(*plain, false);
    EXPECT_EQ(target->GetNextLayer(), nullptr) << "a source without layers removes them";
}

// With true the curve objects change owner instead of being duplicated: the target has the very
// same pointer afterwards and the source leaf has none.
TEST(KFCurveNode, CopyFromTakingCurvesMovesThem) {
    NodePtr source(Group("T", nullptr, 1, {1, 2, 3}));
    NodePtr target(Group("T", nullptr, 1, {0, 0, 0}));
    const KFCurve* moved = source->Get(0)->GetCurve();
    target->CopyFrom(*source, true);
    EXPECT_EQ(target->Get(0)->GetCurve(), moved);
    EXPECT_EQ(source->Get(0)->GetCurve(), nullptr);
}

// The source is given one of everything first: a key, a rotation order, a flag, a layer and a time
// warp. The clone must carry over the first three and start without the last two.
TEST(KFCurveNode, CloneCopiesTreeAndCurvesButNotLayersOrWarps) {
    NodePtr r(Group("R", "Lcl Rotation", KFCURVENODE_LAYER_EULER, {1, 2, 3}));
    r->Get(0)->GetCurve()->KeySet(0, Sec(1), 5.0f);
    r->SetRotationOrder(4);
    r->SetQuaternionInterpolation(true);
    r->AddLayer(1);
    KFCurveNode* warp = ConstantLeaf("W", 1);  // freed by r, its only user
    ASSERT_TRUE(r->SetTimeWarp(warp));

    NodePtr copy(r->CloneWithCurves(false));
    EXPECT_STREQ(copy->GetName(), "R");
    EXPECT_EQ(copy->GetDataType(), Type("Lcl Rotation"));
    EXPECT_EQ(copy->GetLayerType(), KFCURVENODE_LAYER_EULER);
    EXPECT_EQ(copy->GetRotationOrder(), 4);
    EXPECT_TRUE(copy->GetQuaternionInterpolation());
    EXPECT_EQ(copy->GetNextLayer(), nullptr);
    EXPECT_EQ(copy->GetTimeWarp(), nullptr);
    ASSERT_EQ(copy->GetCount(), 3);
    KFCurve* curve = copy->Get(0)->GetCurve();
    ASSERT_NE(curve, r->Get(0)->GetCurve());
    EXPECT_EQ(curve->GetKeyCount(), 1);
    curve->KeySet(1, Sec(2), 6.0f);
    EXPECT_EQ(r->Get(0)->GetCurve()->GetKeyCount(), 1) << "the copy is independent";

    // The third argument gives the clone new, empty curves: X has a key in the source and none
    // here. The last argument sets the layer id, which reaches the children as well as the top.
    NodePtr empty(r->Clone(false, false, true, 5));
    EXPECT_EQ(empty->GetLayerId(), 5);
    EXPECT_EQ(empty->Get(2)->GetLayerId(), 5);
    EXPECT_EQ(empty->Get(0)->GetCurve()->GetKeyCount(), 0);
}

TEST(KFCurveNode, DeepChainsAreCountedClonedAndDeletedWithoutRecursion) {
    // Far deeper than a call per level could go: one key per level, and a layer with a key on
    // the top node and on one halfway down.
    constexpr int kDepth = 100000;
    NodePtr top(Leaf("top", {{0.0, 1.0f}}));
    KFCurveNode* last = top.get();
    KFCurveNode* middle = nullptr;
    KFCurveNode* nearBottom = nullptr;
    for (int i = 1; i < kDepth; ++i) {
        // The key time equals the node's depth, so the key of the last node, at 99999 seconds,
        // later proves that the clone kept the order of the chain to its end.
        KFCurveNode* link = Leaf("link", {{static_cast<double>(i), 1.0f}});
        ASSERT_EQ(last->Add(link), 0);
        if (i == kDepth / 2) middle = link;
        // From this node to the last one the chain has kMaxNesting + 2 nodes, just more than may
        // be nested. It shows that the limit counts what lies below the node, since the other end
        // of the chain is far away.
        if (i == kDepth - KFCurveNode::kMaxNesting - 2) nearBottom = link;
        last = link;
    }
    // Too deep to be evaluated: a layer made from the tree is refused, and not kept.
    EXPECT_EQ(nearBottom->CreateLayer(1, true), nullptr);
    EXPECT_EQ(nearBottom->GetNextLayer(), nullptr);
    for (KFCurveNode* holder : {top.get(), middle}) {
        KFCurveNode* layer = Leaf("layer", {{0.0, 2.0f}});
        layer->SetLayerId(1);
        holder->SetNextLayer(layer, true);
        ASSERT_EQ(holder->GetNextLayer(), layer);
    }
    EXPECT_EQ(top->KeyGetCount(false), kDepth);
    EXPECT_EQ(top->KeyGetCount(true), kDepth + 1);  // the middle's layer is not the top's
    for (bool keepIdentity : {false, true}) {
        SCOPED_TRACE(keepIdentity);
        NodePtr copy(top->CloneWithCurves(keepIdentity));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->KeyGetCount(true), kDepth);  // layers are not cloned
        const KFCurveNode* bottom = copy.get();
        // Starts at 1 to count the top itself. The walk is a loop, as recursion this deep could
        // exhaust the stack, and it checks every parent link on the way down.
        int depth = 1;
        while (bottom->GetCount() > 0) {
            ASSERT_EQ(bottom->Get(0)->GetParent(), bottom);
            bottom = bottom->Get(0);
            ++depth;
        }
        EXPECT_EQ(depth, kDepth);
        EXPECT_EQ(bottom->GetCurve()->GetKeyTime(0), Sec(kDepth - 1));
    }
    NodePtr empty(top->Clone(false, false, true, 3));
    EXPECT_EQ(empty->KeyGetCount(true), 0);
    EXPECT_EQ(empty->Get(0)->GetLayerId(), 3);
}

// The warp is held by a bare pointer on purpose: its users own it together, and the last one to
// let go deletes it. A NodePtr would delete it a second time.
TEST(KFCurveNode, TimeWarpIsSharedByUseCount) {
    KFCurveNode* warp = ConstantLeaf("Warp", 2);
    NodePtr a(ConstantLeaf("A", 0));
    NodePtr b(ConstantLeaf("B", 0));
    EXPECT_TRUE(a->SetTimeWarp(warp));
    EXPECT_TRUE(b->SetTimeWarp(warp));
    EXPECT_EQ(warp->GetUseCount(), 2);
    a->Clear();
    EXPECT_EQ(a->GetTimeWarp(), nullptr);
    EXPECT_EQ(warp->GetUseCount(), 1) << "the warp lives on with its other user";
    b.reset();  // the last user deletes the warp (checked by the leak checker)
}

// Each refusal leaves things as they were, with no use counted. The loops tried are a node warped
// by itself, by its parent, and by a warp that already depends on it.
TEST(KFCurveNode, TimeWarpThatReachesTheNodeIsRefused) {
    NodePtr a(ConstantLeaf("A", 0));
    EXPECT_FALSE(a->SetTimeWarp(a.get()));

    NodePtr parent(KFCurveNode::Create("P", nullptr));
    KFCurveNode* child = ConstantLeaf("X", 0);
    parent->Add(child);
    EXPECT_FALSE(child->SetTimeWarp(parent.get())) << "the warp would evaluate its own user";

    KFCurveNode* w1 = ConstantLeaf("W1", 0);
    KFCurveNode* w2 = ConstantLeaf("W2", 0);
    ASSERT_TRUE(w1->SetTimeWarp(w2));
    EXPECT_FALSE(w2->SetTimeWarp(w1));
    EXPECT_EQ(w2->GetTimeWarp(), nullptr);
    NodePtr holder(ConstantLeaf("H", 0));
    holder->SetTimeWarp(w1);  // the holder's release frees w1, and w1's frees w2

    // Adding a node whose warp reaches the new parent is refused too.
    NodePtr group(KFCurveNode::Create("G", nullptr));
    NodePtr user(ConstantLeaf("U", 0));
    // The user is the single counted user of group, although a NodePtr points at it too. Letting
    // the warp go therefore deletes group, and the NodePtr has to give up its pointer without
    // deleting.
    ASSERT_TRUE(user->SetTimeWarp(group.get()));
    EXPECT_EQ(group->Add(user.get()), -1);
    user->SetTimeWarp(nullptr);
    group.release();  // already deleted by its last user letting it go
}

// The base has keys at 1 and 3 (X) and 2 (Y); the one at 5 is on a layer. Previous and next
// exclude the time asked about: at 3 the previous is 2. Where there is no such key the time itself
// comes back: 0.5 stays 0.5 and, without layers, 3 stays 3.
TEST(KFCurveNode, KeyTimeQueries) {
    NodePtr t(KFCurveNode::Create("T", nullptr));
    t->Add(Leaf("X", {{1, 0}, {3, 0}}));
    t->Add(Leaf("Y", {{2, 0}}));
    t->Add(ConstantLeaf("Z", 0));
    t->AddLayer(1);
    t->GetNextLayer()->Get(2)->GetCurve()->KeySet(0, Sec(5), 1.0f);

    struct Case {
        double time;
        const char* mask;
        double previous;
        double next;
    };
    // One byte for each child, where zero leaves that child out. At 2.5 the full search answers 2
    // from Y; with either of these masks Y is skipped and the answer is 1 from X.
    const char xOnly[] = {1, 0, 0};
    const char noY[] = {1, 0, 1};  // byte 0 enables the own curve and child 0
    const Case cases[] = {
        {2.0, nullptr, 1.0, 3.0}, {2.5, nullptr, 2.0, 3.0}, {0.5, nullptr, 0.5, 1.0},
        {3.0, nullptr, 2.0, 3.0}, {1.0, nullptr, 1.0, 2.0}, {2.5, xOnly, 1.0, 3.0},
        {2.5, noY, 1.0, 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t->GetPreviousKeyTime(Sec(c.time), c.mask), Sec(c.previous)) << c.time;
        EXPECT_EQ(t->GetNextKeyTime(Sec(c.time), c.mask), Sec(c.next)) << c.time;
    }
    EXPECT_EQ(t->GetNextKeyTime(Sec(3), nullptr, true), Sec(5)) << "layers count when asked";

    EXPECT_EQ(t->KeyGetCount(), 3);
    EXPECT_EQ(t->KeyGetCount(true), 4);
    // Start begins at the latest and stop at the earliest possible time, so that the first key
    // found replaces both. The stop of 5 shows that the range takes in layers without being asked
    // to.
    KTime start = KTIME_PLUS_INFINITY;
    KTime stop = KTIME_MINUS_INFINITY;
    EXPECT_TRUE(t->GetKeyTimeRange(start, stop));
    EXPECT_EQ(start, Sec(1));
    EXPECT_EQ(stop, Sec(5));
    start = Sec(0);
    stop = Sec(2);
    EXPECT_TRUE(t->GetAnimationInterval(start, stop));
    EXPECT_EQ(start, Sec(0)) << "only widened";
    EXPECT_EQ(stop, Sec(5));

    // With no keys the answer is false and both times are left as given, so a caller can keep its
    // own interval.
    NodePtr bare(ConstantLeaf("X", 0));
    start = Sec(7);
    stop = Sec(8);
    EXPECT_FALSE(bare->GetAnimationInterval(start, stop));
    EXPECT_EQ(start, Sec(7));
    EXPECT_EQ(stop, Sec(8));
}

// The values are written one after another, depth first, and the result points just past the last.
// T fills 0 to 2 and S 3 to 5, so values[3] is S's first. The caller must provide enough room.
TEST(KFCurveNode, DefaultAndLayerDefaultValues) {
    NodePtr transform(KFCurveNode::Create("Transform", nullptr));
    transform->Add(Group("T", nullptr, 1, {1, 2, 3}));
    transform->Add(Group("S", nullptr, 3, {4, 5, 6}));
    double values[6] = {};
    EXPECT_EQ(transform->GetDefaultValues(values), values + 6);
    EXPECT_EQ(values[3], 4.0);

    struct Case {
        int type;
        std::vector<double> expected;
    };
    const Case cases[] = {{0, {0, 0, 0}}, {1, {0, 0, 0}},    {2, {0, 0, 0}},
                          {3, {1, 1, 1}}, {4, {0, 0, 0, 1}}, {-1, {}}};
    for (const Case& c : cases) {
        NodePtr node(Group("N", nullptr, 0, {0, 0, 0}));
        node->StoreLayerType(c.type);
        // -7 is none of the expected values, so an entry left unwritten cannot pass for a result.
        // Four places are needed because type 4 writes 0, 0, 0, 1; type -1 writes nothing and
        // returns out itself.
        double out[4] = {-7, -7, -7, -7};
        const int written = static_cast<int>(node->GetLayerDefaults(out) - out);
        EXPECT_EQ(std::vector<double>(out, out + written), c.expected) << c.type;
    }
    NodePtr leaf(ConstantLeaf("X", 0));
    leaf->StoreLayerType(3);
    // A leaf yields one value, not three, even with the scaling type, so room for one is enough.
    double one[1];
    EXPECT_EQ(leaf->GetLayerDefaults(one), one + 1);
    EXPECT_EQ(one[0], 1.0);
}

TEST(KFCurveNodeSettings, FixedValuesAndTimeWarpSet) {
    EXPECT_EQ(GetRotationFilterOnRead(), 2);
    EXPECT_TRUE(GetConstantKeyReducerOnRead());
    EXPECT_EQ(GetDefaultFramePeriod().Get(), 1539538600);
    // Ties the period to the tick rate: 30 periods of 1539538600 ticks make 46186158000, exactly
    // one second. Changing one of the two numbers means changing the other.
    EXPECT_EQ(GetDefaultFramePeriod().Get() * 30, KTime::kTicksPerSecond);
    EXPECT_EQ(GetUnrollQuality(), 0.25);
    EXPECT_FALSE(GetUnrollPathTest());

    NodePtr three(ConstantLeaf("W3", 0));
    NodePtr seven(ConstantLeaf("W7", 0));
    NodePtr stranger(ConstantLeaf("W", 0));
    EXPECT_EQ(GetTimeWarpById(7), nullptr) << "no set installed";
    // A value that is no id in the set, used to see that a failed look-up leaves the caller's
    // variable alone.
    int id = -5;
    EXPECT_FALSE(GetTimeWarpId(three.get(), id));

    KSortedMap set(20);
    // The larger key is added first, so the look-ups below do not depend on the order of adding.
    set.Add(KTimeWarpSetKey(7), seven.get());
    set.Add(KTimeWarpSetKey(3), three.get());
    SetTimeWarpSet(&set);
    EXPECT_EQ(GetTimeWarpById(7), seven.get());
    EXPECT_EQ(GetTimeWarpById(3), three.get());
    EXPECT_EQ(GetTimeWarpById(5), nullptr);
    EXPECT_TRUE(GetTimeWarpId(seven.get(), id));
    EXPECT_EQ(id, 7);
    id = -5;
    EXPECT_FALSE(GetTimeWarpId(stranger.get(), id));
    EXPECT_FALSE(GetTimeWarpId(nullptr, id));
    EXPECT_EQ(id, -5);
    // The installed set is a local variable of this test, so it must be taken out before the test
    // ends; otherwise later look-ups would go through a dangling pointer.
    SetTimeWarpSet(nullptr);
    EXPECT_EQ(GetTimeWarpById(7), nullptr);
}

}  // namespace

TEST(KFCurveNode, FindAndAddWorkAtAnyDepth) {
    constexpr int kDepth = 150;
    NodePtr top(KFCurveNode::Create("top", nullptr));
    KFCurveNode* last = top.get();
    for (int i = 1; i <= kDepth; ++i) {
        KFCurveNode* link = KFCurveNode::Create(("n" + std::to_string(i)).c_str(), nullptr);
        ASSERT_EQ(last->Add(link), 0) << i;
        last = link;
    }
    EXPECT_EQ(top->Find("n100"), top->Find("n99")->Get(0));
    EXPECT_NE(top->Find("n150"), nullptr);
    // The second part of a path is searched at any depth below the first match, not just among its
    // direct children: n140 lies 41 levels under n99.
    EXPECT_EQ(top->Find("n99/n140"), top->Find("n140"));
    // A chain of its own 66 deep joins another tree; only a real loop is refused.
    NodePtr other(KFCurveNode::Create("other", nullptr));
    // Looked up before the cut, since it cannot be reached from top afterwards. Between Remove and
    // the Add to other the chain has no owner. Once it hangs under other, other is an ancestor of
    // n150, so adding it there is refused.
    KFCurveNode* chain = top->Find("n84");
    top->Find("n83")->Remove(0);
    ASSERT_EQ(chain->GetParent(), nullptr);
    EXPECT_EQ(other->Add(chain), 0);
    EXPECT_EQ(chain->GetParent(), other.get());
    EXPECT_EQ(last->Add(other.get()), -1);
    EXPECT_EQ(other->Find("n150"), last);
}

TEST(KFCurveNode, FindAndAddInWideTreesAnswerAsInSmallOnes) {
    // Small trees are searched one way, wide ones another: both give the first match depth first
    // (each child before its own children) and refuse loops.
    for (int width : {3, 300}) {
        NodePtr top(KFCurveNode::Create("top", nullptr));
        for (int i = 0; i < width; ++i) {
            KFCurveNode* child = KFCurveNode::Create(("c" + std::to_string(i)).c_str(), nullptr);
            ASSERT_EQ(top->Add(child), i);
            ASSERT_EQ(child->Add(KFCurveNode::Create("leaf", nullptr)), 0);
            // Every name from c1 to the last occurs twice, once under the child before it and once
            // directly under top. This is what makes the order of the search visible.
            ASSERT_EQ(child->Add(KFCurveNode::Create(("c" + std::to_string(i + 1)).c_str(), nullptr)), 1);
        }
        const std::string lastName = "c" + std::to_string(width - 1);
        EXPECT_EQ(top->Find("leaf"), top->Get(0)->Get(0)) << width;
        // "c1" is a child of "c0" before it is one of the top.
        EXPECT_EQ(top->Find("c1"), top->Get(0)->Get(1)) << width;
        // The first "c<last>" is the second child of the one before it, and has no children.
        EXPECT_EQ(top->Find(lastName.c_str()), top->Get(width - 2)->Get(1)) << width;
        // The first match for a path's first part is final. For width 3 the first "c2" is the
        // childless one under c1, so "c2/leaf" finds nothing, although the c2 directly under top
        // has a leaf.
        EXPECT_EQ(top->Find((lastName + "/leaf").c_str()), nullptr) << width;
        EXPECT_EQ(top->Find("c0/c1"), top->Get(0)->Get(1)) << width;
        EXPECT_EQ(top->Find("absent"), nullptr) << width;
        // Taken under the last child, so that in the wide tree the ancestor check is made far from
        // the first nodes. The line after it tries a nearer loop, a child adding its own parent.
        KFCurveNode* deepest = top->Get(width - 1)->Get(0);
        EXPECT_EQ(deepest->Add(top.get()), -1) << width;
        EXPECT_EQ(top->Get(width - 1)->Get(1)->Add(top->Get(width - 1)), -1) << width;
    }
}
