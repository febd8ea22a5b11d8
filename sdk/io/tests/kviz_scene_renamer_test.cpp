// The scene renamer: every mode on a small scene (names in, encoded, decoded), names per class,
// the name-space pass and its markers, names built to trip the marker removal, a deep hierarchy
// on a small stack, and 10^4 clashing names through every encode and decode pair.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "io/kviz_scene_renamer.h"
#include "kviz_renaming_test_support.h"

namespace {

std::string CaseFolded(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Runs the work on a thread whose stack is far too small for a walk that recurses once per level
// of a hierarchy thousands of levels deep.
void RunOnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

class KVizSceneRenamerTest : public KVizRenamingSceneTest {
protected:
    std::vector<KVizObject*> AddNodes(const std::vector<std::string>& names) {
        std::vector<KVizObject*> nodes;
        for (const std::string& name : names) nodes.push_back(AddNode(name.c_str()));
        return nodes;
    }
    void RenameFor(int mode) { KVizSceneRenamer(mScene).RenameFor(mode); }
};

TEST_F(KVizSceneRenamerTest, EveryModeEncodesAndItsPartnerDecodes) {
    struct Case {
        int mEncodeMode;
        std::vector<std::string> mNames;
        std::vector<std::string> mEncoded;
        int mDecodeMode;  // 0: the target keeps no way back
        std::vector<std::string> mDecoded;
    };
    const std::vector<std::string> caseBlind = {"Cube", "Cube",    "cube", "box",
                                                "BOX",  "my part", "ns:A", "ns:B"};
    const std::vector<std::string> caseBlindDecoded = {"Cube", "Cube",    "cube", "box",
                                                       "BOX",  "my_part", "ns:A", "ns:B"};
    const std::vector<std::string> withNameSpacePass = {"Cube", "Cube_ncl1_1",  "Cube_ncl2_ul1",
                                                        "box",  "box_ncl2_lu7", "my_part",
                                                        "ns:A", "ns_NSclash1:B"};
    const std::vector<std::string> withoutNameSpacePass = {
        "Cube", "Cube_ncl1_1", "Cube_ncl2_ul1", "box", "box_ncl2_lu7", "my_part", "ns:A", "ns:B"};
    const std::vector<std::string> caseSensitive = {"Cube",    "Cube", "cube",
                                                    "my part", "ns:A", "ns:B"};
    const Case cases[] = {
        {1, caseBlind, withNameSpacePass, 7, caseBlindDecoded},
        {3, caseBlind, withNameSpacePass, 7, caseBlindDecoded},
        {2, caseBlind, withoutNameSpacePass, 7, caseBlindDecoded},
        {6, caseBlind, withoutNameSpacePass, 7, caseBlindDecoded},
        {4,
         caseSensitive,
         {"Cube", "Cube_ncl1_1", "cube", "my part", "ns:A", "ns_NSclash1:B"},
         13,
         caseSensitive},
        {12,
         caseSensitive,
         {"Cube", "Cube_ncl1_1", "cube", "my part", "ns:A", "ns:B"},
         13,
         caseSensitive},
        {16,
         {"Cube", "Cube", "cube", "my part"},
         {"Cube", "Cube_ncl1_1", "cube", "my_part"},
         7,
         {"Cube", "Cube", "cube", "my_part"}},
        // The host's separator "." becomes ":" and back; on the way back the name-space pass
        // marks the second of two siblings that open the same name space. Other characters
        // stay: the import gives the host the names it can hold.
        {10,
         {"Model.Cube", "Model.Cube", "cube", "Cube", "a b", "caf\xc3\xa9", "plain-name"},
         {"Model:Cube", "Model:Cube_ncl1_1", "cube", "Cube", "a b", "caf\xc3\xa9", "plain-name"},
         11,
         {"Model.Cube", "Model_NSclash1.Cube", "cube", "Cube", "a b", "caf\xc3\xa9", "plain-name"}},
        // COLLADA ids are XML names: letters beyond ASCII stay, other characters do not.
        {17,
         {"my:part.01", "3D Box", "Cube", "Cube", "ns_NSclash1:Box", "caf\xc3\xa9",
          "\xce\xa9mega", "a\xc3\x97" "b", "bad\xff", "cut\xc3"},
         {"my_part_01", "_3D_Box", "Cube", "Cube_ncl1_1", "ns_Box", "caf\xc3\xa9", "\xce\xa9mega",
          "a__b", "bad_", "cut_"},
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mEncodeMode);
        TearDown();
        SetUp();
        const std::vector<KVizObject*> nodes = AddNodes(c.mNames);
        RenameFor(c.mEncodeMode);
        EXPECT_EQ(NamesOf(nodes), c.mEncoded);
        if (!c.mDecodeMode) continue;
        RenameFor(c.mDecodeMode);
        EXPECT_EQ(NamesOf(nodes), c.mDecoded);
    }
}

TEST_F(KVizSceneRenamerTest, OtherModesLeaveTheNamesAlone) {
    const std::vector<std::string> names = {"a b", "a b", "x:y", "ns_NSclash1:z", "Cube_ncl1_1"};
    const std::vector<KVizObject*> nodes = AddNodes(names);
    for (const int mode : {-1, 0, 5, 8, 9, 14, 15, 18, 100}) RenameFor(mode);
    EXPECT_EQ(NamesOf(nodes), names);
    EXPECT_STREQ(mScene->GetRootNode()->GetName(), "RootNode");
}

TEST_F(KVizSceneRenamerTest, NameSpacesOfEncodedAndDecodedNames) {
    KVizNode* node = AddNode("Model.Cube");
    RenameFor(10);
    EXPECT_STREQ(node->GetName(), "Model:Cube");
    EXPECT_STREQ(node->GetNameSpace().Buffer(), "Model");
    RenameFor(11);
    EXPECT_STREQ(node->GetName(), "Model.Cube");
    EXPECT_STREQ(node->GetNameSpace().Buffer(), "Model");
    EXPECT_TRUE(node->HasNameSpaceFlag());
    // Encoding sets the name space from the name, cleared when the name has none.
    node->SetName("Plain", false);
    RenameFor(3);
    EXPECT_STREQ(node->GetNameSpace().Buffer(), "");
}

TEST_F(KVizSceneRenamerTest, NamesAreMadeUniqueWithinEachClassOnly) {
    std::vector<KVizObject*> objects = {AddNode("Thing"),
                                        AddObject(KVizSurfaceMaterial::ClassId, "Thing"),
                                        AddObject(KVizTexture::ClassId, "Thing"),
                                        AddObject(KVizPose::ClassId, "Thing"),
                                        AddObject(KVizConstraint::ClassId, "Thing"),
                                        AddObject(KVizSurfaceMaterial::ClassId, "thing"),
                                        AddObject(KVizSurfaceMaterial::ClassId, "Thing")};
    RenameFor(3);
    EXPECT_EQ(NamesOf(objects),
              (std::vector<std::string>{"Thing", "Thing", "Thing", "Thing", "Thing",
                                        "Thing_ncl2_ul1", "Thing_ncl1_1"}));
    RenameFor(7);
    EXPECT_EQ(NamesOf(objects), (std::vector<std::string>{"Thing", "Thing", "Thing", "Thing",
                                                          "Thing", "thing", "Thing"}));
}

TEST_F(KVizSceneRenamerTest, ANameTheTargetHoldsAsItIsKeepsItBeforeACleanedOne) {
    // The cleaned name comes first in the scene; the one already so keeps it in every encoding
    // that cleans, and the cleaned one takes the mark.
    const struct {
        int mode;
        const char* cleaned;
        const char* legal;
        const char* marked;
    } cases[] = {{17, "a:b", "a_b", "a_b_ncl1_1"}, {3, "c.d", "c_d", "c_d_ncl1_1"}, {16, "e f", "e_f", "e_f_ncl1_1"},
                 {17, "9lives", "_9lives", "_9lives_ncl1_1"}};
    for (const auto& c : cases) {
        KVizObject* cleaned = AddObject(KVizSurfaceMaterial::ClassId, c.cleaned);
        KVizObject* legal = AddObject(KVizSurfaceMaterial::ClassId, c.legal);
        RenameFor(c.mode);
        EXPECT_STREQ(legal->GetName(), c.legal) << c.mode;
        EXPECT_STREQ(cleaned->GetName(), c.marked) << c.mode;
    }
}

TEST_F(KVizSceneRenamerTest, NameSpacePassMarksClashesInOtherBranches) {
    KVizNode* first = AddNode("ns:A");
    KVizNode* firstChild = AddNode("ns:ns2:X", first);
    KVizNode* second = AddNode("ns:B");
    KVizNode* secondChild = AddNode("ns:C", second);
    KVizNode* grandChild = AddNode("ns:ns2:D", secondChild);
    KVizNode* plain = AddNode("other");
    // The marked component is matched as a whole: "ns" inside "ns2" stays as it is.
    KVizNode* inner = AddNode("ns2:ns:E");
    const std::vector<KVizObject*> nodes = {first,      firstChild, second, secondChild,
                                            grandChild, plain,      inner};
    RenameFor(3);
    EXPECT_EQ(NamesOf(nodes),
              (std::vector<std::string>{"ns:A", "ns:ns2:X", "ns_NSclash1:B", "ns_NSclash1:C",
                                        "ns_NSclash1:ns2_NSclash1:D", "other",
                                        "ns2_NSclash2:ns_NSclash2:E"}));
    std::vector<bool> flags;
    for (const KVizObject* node : nodes) flags.push_back(node->HasNameSpaceFlag());
    EXPECT_EQ(flags, (std::vector<bool>{true, true, true, false, true, false, true}));
    EXPECT_STREQ(grandChild->GetNameSpace().Buffer(), "ns_NSclash1:ns2_NSclash1");

    RenameFor(7);
    EXPECT_EQ(NamesOf(nodes), (std::vector<std::string>{"ns:A", "ns:ns2:X", "ns:B", "ns:C",
                                                        "ns:ns2:D", "other", "ns2:ns:E"}));
    EXPECT_STREQ(grandChild->GetNameSpace().Buffer(), "ns:ns2");
}

// Marker removal must end and stay within the name whatever the names hold: a marker no
// separator follows, and a target separator ("_") that the marker itself contains.
TEST_F(KVizSceneRenamerTest, ClashMarkerRemovalCannotLoop) {
    struct Case {
        int mMode;
        const char* mName;
        const char* mRenamed;
    };
    const Case cases[] = {
        {7, "a_NSclash1:b_NSclash3:Cube", "a:b:Cube"},
        {7, "x_NSclash9", "x_NSclash9"},
        {7, "a_NSclash1:x_NSclash9", "a:x_NSclash9"},
        {7, "_NSclash", "_NSclash"},
        {13, "x_NSclash9:", "x:"},
        {17, "ns_NSclash1:Cube", "ns_Cube"},
        {17, "a_NSclash1_NSclash2_b", "a_b"},
        {17, "Cube_NSclash", "Cube_NSclash"},
        {10, "a_NSclash2.b_NSclash", "a:b_NSclash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        TearDown();
        SetUp();
        KVizNode* node = AddNode(c.mName);
        RenameFor(c.mMode);
        EXPECT_STREQ(node->GetName(), c.mRenamed);
    }
}

// A separator pair whose target contains the source is replaced once per encoding, not again
// and again: the class's case pass and duplicate pass each double the separator once.
TEST_F(KVizSceneRenamerTest, RenameObjectsEndsWithATargetThatContainsTheSource) {
    KVizNode* node = AddNode("a.b");
    KVizSceneRenamer(mScene).RenameObjects(false, true, false, false, ".", "..", false, false);
    EXPECT_STREQ(node->GetName(), "a....b");
}

TEST_F(KVizSceneRenamerTest, DeepHierarchiesAreWalkedWithoutRecursion) {
    constexpr int kDepth = 3000;
    std::vector<KVizObject*> chain;
    KVizNode* parent = nullptr;
    for (int i = 0; i < kDepth; ++i) {
        const std::string name = (i % 2 ? "ns:n" : "sp:n") + std::to_string(i);
        parent = AddNode(name.c_str(), parent);
        chain.push_back(parent);
    }
    KVizNode* sibling = AddNode("sp:other");
    RunOnSmallStack([this] {
        RenameFor(3);
        RenameFor(7);
        RenameFor(17);
    });
    EXPECT_STREQ(chain[0]->GetName(), "sp_n0");
    EXPECT_STREQ(chain[kDepth - 1]->GetName(), ("ns_n" + std::to_string(kDepth - 1)).c_str());
    EXPECT_STREQ(sibling->GetName(), "sp_other");
}

// 10^4 names that all clash, through each pair of an encoding mode and the decoding mode that
// undoes it: unique as the target compares them, and every original back afterwards.
TEST_F(KVizSceneRenamerTest, TenThousandClashingNodesComeBack) {
    const std::vector<std::string> variants = {"Cube",
                                               "cube",
                                               "CUBE",
                                               "Cube",
                                               "Arm2",
                                               "arm2",
                                               "AVeryLongNodeNameThatRunsPastTheCaseMasks",
                                               "averylongnodenamethatrunspastthecasemasks"};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 10000; ++i) names.push_back(variants[i % variants.size()]);
    const std::vector<KVizObject*> nodes = AddNodes(names);

    const struct {
        int mEncode;
        int mDecode;
        bool mCaseSensitive;
    } pairs[] = {{3, 7, false}, {12, 13, true}, {10, 11, true}, {16, 7, true}, {2, 7, false}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.mEncode);
        RenameFor(pair.mEncode);
        std::set<std::string> seen;
        for (const std::string& name : NamesOf(nodes)) {
            EXPECT_TRUE(seen.insert(pair.mCaseSensitive ? name : CaseFolded(name)).second) << name;
        }
        RenameFor(pair.mDecode);
        EXPECT_EQ(NamesOf(nodes), names);
    }
}

}  // namespace
