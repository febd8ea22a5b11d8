// The file form of curve-node trees: round trips with layers and time warps in every file form,
// the name and layer-type rules of reading, skipped channels and damaged nesting.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

#include "animation/kanimation_settings.h"
#include "animation/kfcurve_node.h"
#include "core/support/ksorted_map.h"
#include "kfcurve_node_test_support.h"
#include "viz_test_file.h"

namespace {

using namespace node_test;
using viz_test::Form;

// The set a reader installs while it reads, removed again with the test.
class WarpSet {
public:
    // The installed pointer refers to this object's own map, so a WarpSet must stay alive for the
    // whole read. The destructor installs null rather than whatever was set before, so two of them
    // in one scope would not nest.
    WarpSet() : mSet(20) { SetTimeWarpSet(&mSet); }
    ~WarpSet() { SetTimeWarpSet(nullptr); }
    // Register a warp before the round trip starts, since the reader looks up a TimeWarpID by this
    // key. The tests keep registered nodes alive through a NodePtr, either directly or through a
    // holder node.
    void Add(int id, KFCurveNode* node) { mSet.Add(KTimeWarpSetKey(id), node); }

private:
    KSortedMap mSet;
};

// Builds a leaf with three keys whose interpolations and values differ, so a mixed-up key shows.
// With base 1 the keys are 1 at 0 s, 2 at 1 s with user tangents, and 0 at 2 s.
KFCurveNode* KeyedLeaf(const char* name, float base) {
    KFCurveNode* leaf = KFCurveNode::Create(name, nullptr);
    KFCurve* curve = KFCurve::Create();
    curve->SetDefaultValue(base);
    curve->KeySet(0, Sec(0), base);
    curve->KeySet(1, Sec(1), base + 1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0.5f,
                  -0.5f);
    curve->KeySet(2, Sec(2), base - 1.0f, KFCURVE_INTERPOLATION_LINEAR);
    leaf->SetCurve(curve);
    return leaf;
}

// The children's bases lie 10 apart, so channels swapped by the reader cannot compare equal: base
// 30 gives X 30, Y 40 and Z 50.
KFCurveNode* KeyedGroup(const char* name, const char* type, int layerType, float base) {
    KFCurveNode* group = KFCurveNode::Create(name, Type(type), layerType);
    group->Add(KeyedLeaf("X", base));
    group->Add(KeyedLeaf("Y", base + 10.0f));
    group->Add(KeyedLeaf("Z", base + 20.0f));
    return group;
}

// A take's tree: translation (with a layer), rotation, scaling and a warped visibility channel.
NodePtr TakeTree(KFCurveNode* warp) {
    NodePtr root(KFCurveNode::Create("Defaults", nullptr));
    KFCurveNode* t = KeyedGroup("Lcl Translation", "Lcl Translation", 1, 1.0f);
    root->Add(t);
    root->Add(KeyedGroup("Lcl Rotation", "Lcl Rotation", 2, 30.0f));
    root->Add(KeyedGroup("Lcl Scaling", "Lcl Scaling", 3, 2.0f));
    KFCurveNode* visibility = KeyedLeaf("Visibility", 1.0f);
    // Callers without a warp pass null here, which leaves the channel unwarped.
    visibility->SetTimeWarp(warp);
    root->Add(visibility);
    // The layer belongs to the translation group, not to the root, so the root still has four
    // children. The next line relies on the new layer having children with curves already in
    // place.
    KFCurveNode* layer = t->CreateLayer(1, true);
    layer->Get(0)->GetCurve()->KeySet(0, Sec(0.5), 4.0f);
    return root;
}

// Writes the root's children only, never the root itself, so the reading side has to supply a root
// of its own. The field and block names must match what RetrieveTree opens.
void StoreTree(KViz& viz, KFCurveNode& root, bool defaultsOnly = false) {
    viz.FieldWriteBegin("Take");
    viz.FieldWriteBlockBegin();
    for (int i = 0; i < root.GetCount(); ++i) {
        root.Get(i)->StoreChannel(&viz, defaultsOnly, true, true, "Channel", true, false);
    }
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
}

void RetrieveTree(KViz& viz, KFCurveNode& root, bool create = true, bool defaultsOnly = false) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the callers still
    // check the child count before they index into the tree.
    ASSERT_TRUE(viz.FieldReadBegin("Take") && viz.FieldReadBlockBegin());
    // Each call reads one channel into the root and the loop ends at the first call that yields
    // nothing. A channel that is skipped must therefore not end it, or the ones behind it would be
    // lost.
    while (KFCurveNode::RetrieveChannel(&viz, &root, defaultsOnly, create, true)) {
    }
    viz.FieldReadBlockEnd();
}

// Compares default, key times, values and interpolations exactly, with no tolerance, so the text
// form has to bring back the same floats too. Tangents are not compared here; two missing curves
// count as equal.
void ExpectSameCurves(const KFCurve* a, const KFCurve* b) {
    // Once this holds, a null on one side means null on both, so the early return below also
    // protects the uses of b.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    EXPECT_EQ(a->GetDefaultValue(), b->GetDefaultValue());
    // Has to be an ASSERT: with differing counts the loop would ask b for keys it does not have.
    ASSERT_EQ(a->GetKeyCount(), b->GetKeyCount());
    for (int k = 0; k < a->GetKeyCount(); ++k) {
        EXPECT_EQ(a->GetKeyTime(k).Get(), b->GetKeyTime(k).Get());
        EXPECT_EQ(a->GetKeyValue(k), b->GetKeyValue(k));
        EXPECT_EQ(a->GetKeyInterpolation(k), b->GetKeyInterpolation(k));
    }
}

// The parameter is the file form, so each TEST_P on this fixture runs once for every form listed
// at the instantiation.
class KFCurveNodeFileForms : public ::testing::TestWithParam<Form> {};

TEST_P(KFCurveNodeFileForms, TakeTreeWithLayerAndWarpRoundTrips) {
    // The warp is shared: the last node that lets it go deletes it.
    KFCurveNode* warp = KFCurveNode::Create("TimeWarp", Type("TimeWarp"));
    // The holder keeps one use of the warp for the whole test. It is declared before the set and
    // both trees, so it is destroyed after them and the set never points at a deleted warp.
    NodePtr holder(KFCurveNode::Create("Holder", nullptr));
    holder->SetTimeWarp(warp);
    warp->SetCurve(KFCurve::Create());
    warp->GetCurve()->KeySet(0, Sec(0), 0.0f, KFCURVE_INTERPOLATION_LINEAR);
    warp->GetCurve()->KeySet(1, Sec(10), 20.0f, KFCURVE_INTERPOLATION_LINEAR);
    WarpSet set;
    // The id 5 is what can link the two trees: the file carries no pointer, so the reader has to
    // find the warp again through the installed set.
    set.Add(5, warp);
    NodePtr written = TakeTree(warp);
    NodePtr read(KFCurveNode::Create("Defaults", nullptr));
    viz_test::RoundTrip(
        GetParam(), [&](KViz& viz) { StoreTree(viz, *written); },
        [&](KViz& viz) { RetrieveTree(viz, *read); });

    ASSERT_EQ(read->GetCount(), 4);
    // The groups were created as "Lcl Translation", "Lcl Rotation" and "Lcl Scaling" but come back
    // under their one-letter names, while Visibility keeps its own.
    const char* names[] = {"T", "R", "S", "Visibility"};
    const int types[] = {1, 2, 3, 0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        KFCurveNode* node = read->Get(i);
        EXPECT_STREQ(node->GetName(), names[i]);
        EXPECT_EQ(node->GetLayerType(), types[i]);
        ExpectSameCurves(written->Get(i)->GetCurve(), node->GetCurve());
        // Guards the child loop, which indexes both trees with the same c.
        ASSERT_EQ(node->GetCount(), written->Get(i)->GetCount());
        for (int c = 0; c < node->GetCount(); ++c) {
            ExpectSameCurves(written->Get(i)->Get(c)->GetCurve(), node->Get(c)->GetCurve());
        }
    }
    // Compares pointers: the channel must share the registered warp, not own a copy with equal
    // keys.
    EXPECT_EQ(read->Get(3)->GetTimeWarp(), warp);
    const KFCurveNode* layer = read->Get(0)->GetNextLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetLayerId(), 1);
    EXPECT_EQ(layer->GetLayerType(), 1);
    ASSERT_EQ(layer->GetCount(), 3);
    ExpectSameCurves(written->Get(0)->GetNextLayer()->Get(0)->GetCurve(),
                     layer->Get(0)->GetCurve());
    // The layer's children find their base channels through the layer root.
    EXPECT_EQ(layer->Get(0)->GetLayerRoot(), read->Get(0)->Get(0));
    double a[8], b[8];
    // Sampling every 0.25 s also hits points between the keys, such as 1.25 s to 1.75 s, where a
    // lost user tangent would change the curve although all key values match. The samples run to
    // 2.75 s, past the last key at 2 s.
    for (double s = 0.0; s < 3.0; s += 0.25) {
        written->Get(0)->Evaluate(a, Sec(s));
        read->Get(0)->Evaluate(b, Sec(s));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-6) << s;
    }
}

// Reads with create set to false into a tree of the same shape. The file says "R" where the target
// has "Lcl Rotation", so the match cannot rest on equal names.
TEST_P(KFCurveNodeFileForms, ReadingIntoAnExistingTreeKeepsItsCurves) {
    WarpSet set;
    NodePtr written = TakeTree(nullptr);
    NodePtr target = TakeTree(nullptr);
    KFCurve* kept = target->Get(1)->Get(2)->GetCurve();
    // Without this the target would already equal the written tree, and the comparison below would
    // pass even if nothing had been read.
    kept->ClearKeys();
    // A node without a curve but with children drops the curve read for it.
    target->Get(2)->Get(0)->SetCurve(nullptr);
    viz_test::RoundTrip(
        GetParam(), [&](KViz& viz) { StoreTree(viz, *written); },
        [&](KViz& viz) { RetrieveTree(viz, *target, false); });
    ASSERT_EQ(target->GetCount(), 4);
    // Same pointer as before the read: the keys are filled into the existing curve, so others that
    // hold it stay valid.
    EXPECT_EQ(target->Get(1)->Get(2)->GetCurve(), kept);
    ExpectSameCurves(written->Get(1)->Get(2)->GetCurve(), kept);
    // This X leaf had its curve taken away, so it must have been given one by the read, even with
    // create false. ExpectSameCurves fails if it is still null.
    ExpectSameCurves(written->Get(2)->Get(0)->GetCurve(), target->Get(2)->Get(0)->GetCurve());
}

// The name generator's result becomes part of the test name, so FormName has to return text
// googletest accepts there: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, KFCurveNodeFileForms,
                         ::testing::Values(Form::kBinary, Form::kAscii, Form::kEncrypted),
                         [](const auto& info) { return viz_test::FormName(info.param); });

// Looks at the raw fields instead of reading the tree back, because a round trip alone would not
// show which names and optional fields stand in the file.
TEST(KFCurveNodeFileWrite, ShortNamesLayersAndDefaultsOnly) {
    NodePtr root = TakeTree(nullptr);
    for (bool defaultsOnly : {false, true}) {
        SCOPED_TRACE(defaultsOnly);
        viz_test::RoundTrip(
            Form::kBinary, [&](KViz& viz) { StoreTree(viz, *root, defaultsOnly); },
            [&](KViz& viz) {
                ASSERT_TRUE(viz.FieldReadBegin("Take") && viz.FieldReadBlockBegin());
                ASSERT_TRUE(viz.FieldReadBegin("Channel"));
                EXPECT_STREQ(viz.FieldReadString(), "T");
                ASSERT_TRUE(viz.FieldReadBlockBegin());
                // X, Y and Z. The layer is not among them, since it is written under its own field
                // name, LayerChannel.
                EXPECT_EQ(viz.FieldReadGetCountOf("Channel"), 3);
                // A base channel carries no LayerID; only the layer below has one.
                EXPECT_EQ(viz.FieldReadGetCountOf("LayerID"), 0);
                EXPECT_EQ(viz.FieldReadNamedInt("LayerType", 0), 1);
                EXPECT_EQ(viz.FieldReadGetCountOf("UserName"), 0);
                // Writing defaults only leaves out the whole layer, while the base group and its
                // LayerType are still written.
                EXPECT_EQ(viz.FieldReadGetCountOf("LayerChannel"), defaultsOnly ? 0 : 1);
                if (!defaultsOnly) {
                    ASSERT_TRUE(viz.FieldReadBegin("LayerChannel"));
                    // The layer repeats the short name of its base group, so only the field name
                    // and the LayerID tell the two apart.
                    EXPECT_STREQ(viz.FieldReadString(), "T");
                    ASSERT_TRUE(viz.FieldReadBlockBegin());
                    EXPECT_EQ(viz.FieldReadNamedInt("LayerID", 0), 1);
                    // Colour is never written for a layer.
                    ASSERT_TRUE(viz.FieldReadBegin("Channel") && viz.FieldReadBlockBegin());
                    EXPECT_EQ(viz.FieldReadGetCountOf("Color"), 0);
                }
            });
    }
}

// Channels written by hand, read under a parent.
void ReadHandWritten(const std::function<void(KViz&)>& write, KFCurveNode& parent,
                     bool create = true, Form form = Form::kBinary) {
    viz_test::RoundTrip(
        form,
        [&](KViz& viz) {
            // Wraps the channels in the same Take field and block that StoreTree writes, because
            // RetrieveTree opens exactly these.
            viz.FieldWriteBegin("Take");
            viz.FieldWriteBlockBegin();
            write(viz);
            viz.FieldWriteBlockEnd();
            viz.FieldWriteEnd();
        },
        [&](KViz& viz) { RetrieveTree(viz, parent, create); });
}

// The name goes before the block and the body's fields inside it. A body may call Channel again,
// which is how the tests nest children; passing "LayerChannel" as the block writes a layer
// instead.
void Channel(KViz& viz, const char* name, const std::function<void()>& body,
             const char* block = "Channel") {
    viz.FieldWriteBegin(block);
    viz.FieldWriteString(name);
    viz.FieldWriteBlockBegin();
    body();
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
}

void IntField(KViz& viz, const char* name, int value) {
    viz.FieldWriteBegin(name);
    viz.FieldWriteInt(value);
    viz.FieldWriteEnd();
}

// Written as a double but compared with the curve's float default, so the tests use values such as
// 0.75 that a float holds exactly.
void DefaultField(KViz& viz, double value) {
    viz.FieldWriteBegin("Default");
    viz.FieldWriteDouble(value);
    viz.FieldWriteEnd();
}

TEST(KFCurveNodeFileRead, NameRulesAndSkippedChannels) {
    NodePtr parent(KFCurveNode::Create("Geometry", nullptr));
    parent->Add(ConstantLeaf("Shape 01", 0.0f));
    NodePtr owner(ConstantLeaf("Owner", 0.0f));
    ReadHandWritten(
        [](KViz& viz) {
            // Must land in the existing "Shape 01": the parenthesis and both spaces before it are
            // dropped before the name is compared.
            Channel(viz, "Shape 01  (Shape)", [&] { DefaultField(viz, 0.75); });
            Channel(viz, "R", [&] {
                IntField(viz, "LayerType", 2);
                Channel(viz, "X", [&] { DefaultField(viz, 1); });
                Channel(viz, "Y", [&] { DefaultField(viz, 2); });
            });
        },
        *parent);
    EXPECT_EQ(parent->Get(0)->GetCurve()->GetDefaultValue(), 0.75f);
    // One reused node plus the new R. A third child would mean that the shape channel had been
    // added under its full name.
    ASSERT_EQ(parent->GetCount(), 2);
    EXPECT_STREQ(parent->Get(1)->GetName(), "R");
    // The file says LayerType 2, yet the node ends with 0. This R has only X and Y, whereas the R
    // of the round-trip test has three children and does come back with type 2.
    EXPECT_EQ(parent->Get(1)->GetLayerType(), 0);
    EXPECT_EQ(parent->Get(1)->GetCount(), 2);

    // Under a parent with a curve of its own, an unknown channel is passed over and the next
    // one still read.
    owner->Add(ConstantLeaf("Known", 0.0f));
    ReadHandWritten(
        [](KViz& viz) {
            Channel(viz, "Unknown", [&] { DefaultField(viz, 9); });
            Channel(viz, "Known", [&] { DefaultField(viz, 3); });
        },
        *owner);
    // Create is true here as well, but the unknown channel is still not added to this parent.
    ASSERT_EQ(owner->GetCount(), 1);
    // Getting 3 and not 9 shows that the skipped channel's block was consumed whole and its value
    // did not leak into the next one.
    EXPECT_EQ(owner->Get(0)->GetCurve()->GetDefaultValue(), 3.0f);
}

// A channel read gets the layer type its name tells: the group letter, or the word anywhere in
// the name, in that case; a name shorter than the word, or holding only a part of it, gets none.
TEST(KFCurveNodeFileRead, LayerTypeFromTheWordsOfTheName) {
    const struct {
        const char* name;
        int layerType;
    } cases[] = {
        {"Translation", KFCURVENODE_LAYER_TRANSLATION},
        {"My Translation 2", KFCURVENODE_LAYER_TRANSLATION},
        {"T", KFCURVENODE_LAYER_TRANSLATION},
        {"Scaling", KFCURVENODE_LAYER_SCALING},
        {"xScaling", KFCURVENODE_LAYER_SCALING},
        {"S", KFCURVENODE_LAYER_SCALING},
        {"Translatio", 0},
        {"Scalin", 0},
        {"my translation", 0},
        {"X", 0},
        {"Visibility", 0},
    };
    NodePtr parent(KFCurveNode::Create("Defaults", nullptr));
    ReadHandWritten(
        [&](KViz& viz) {
            for (const auto& c : cases) Channel(viz, c.name, [&] { DefaultField(viz, 1); });
        },
        *parent);
    // Every case must make a node of its own, in file order, because the loop below pairs node i
    // with case i. "T" must not be merged into "Translation", although both get the same layer
    // type.
    ASSERT_EQ(parent->GetCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < parent->GetCount(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_STREQ(parent->Get(i)->GetName(), cases[i].name);
        EXPECT_EQ(parent->Get(i)->GetLayerType(), cases[i].layerType);
    }
}

// A one-letter channel (T, R, S) is read into the group of its data type, whatever the groups
// are named and in whatever order they stand: groups named by other letters than their types'.
TEST(KFCurveNodeFileRead, OneLetterChannelsFindTheirGroupByType) {
    NodePtr parent(KFCurveNode::Create("Defaults", nullptr));
    // A match by name would send the T channel to the rotation group, which is named "T" here. By
    // type it goes to the first group, named "S".
    parent->Add(KeyedGroup("S", "Lcl Translation", 0, 0.0f));
    parent->Add(KeyedGroup("T", "Lcl Rotation", 0, 0.0f));
    parent->Add(KeyedGroup("R", "Lcl Scaling", 0, 0.0f));
    ReadHandWritten(
        [](KViz& viz) {
            const struct {
                const char* letter;
                double value;
            } channels[] = {{"R", 2.0}, {"T", 1.0}, {"S", 3.0}, {"T", 4.0}};
            // T comes twice, with 1 and then 4, and both must reach the same group, so the later
            // value stays. The order R, T, S also differs from that of the groups.
            for (const auto& channel : channels) {
                Channel(viz, channel.letter,
                        [&] { Channel(viz, "X", [&] { DefaultField(viz, channel.value); }); });
            }
        },
        *parent);
    // Still three groups although create is true: each letter found its group and none was added.
    ASSERT_EQ(parent->GetCount(), 3);
    const struct {
        const char* type;
        float value;
    } expected[] = {{"Lcl Translation", 4.0f}, {"Lcl Rotation", 2.0f}, {"Lcl Scaling", 3.0f}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].type);
        EXPECT_EQ(parent->Get(i)->GetDataType(), Type(expected[i].type));
        EXPECT_EQ(parent->Get(i)->Get(0)->GetCurve()->GetDefaultValue(), expected[i].value);
    }
}

// Channel names of every length, in every form: one letter, about the length the container
// copies inline, and far longer, each found again or made as written, whatever follows its text
// in the file; a long name cut at its parenthesis still finds its channel.
TEST(KFCurveNodeFileRead, ChannelNamesOfEveryLengthInEveryForm) {
    const std::string longName(300, 'n');
    // The last name equals the child already present, so only the first four make new nodes.
    const std::string names[] = {"T", std::string(15, 'a'), std::string(16, 'b'),
                                 std::string(17, 'c'), longName};
    for (Form form : {Form::kBinary, Form::kAscii, Form::kEncrypted}) {
        SCOPED_TRACE(viz_test::FormName(form));
        // A fresh parent for each form, so values read in one form cannot satisfy the checks of
        // the next.
        NodePtr parent(KFCurveNode::Create("Parent", nullptr));
        parent->Add(ConstantLeaf(longName.c_str(), 0.0f));
        ReadHandWritten(
            [&](KViz& viz) {
                for (std::size_t i = 0; i < std::size(names); ++i) {
                    Channel(viz, names[i].c_str(), [&] { DefaultField(viz, static_cast<double>(i)); });
                }
                // The long channel first gets 4 from the loop, its index in names, and then 7 from
                // here. The 7 expected below proves that the name with the suffix found the same
                // node.
                Channel(viz, (longName + " (Shape)").c_str(), [&] { DefaultField(viz, 7.0); });
            },
            *parent, true, form);
        ASSERT_EQ(parent->GetCount(), 5);
        EXPECT_EQ(parent->Get(0)->GetName(), longName);
        EXPECT_EQ(parent->Get(0)->GetCurve()->GetDefaultValue(), 7.0f);
        // Child 0 is the node that was there before the read, so the new ones are shifted by one:
        // child 1 is names[0] with value 0, child 4 is names[3] with value 3.
        for (int i = 1; i < 5; ++i) {
            EXPECT_EQ(parent->Get(i)->GetName(), names[i - 1]);
            EXPECT_EQ(parent->Get(i)->GetCurve()->GetDefaultValue(), static_cast<float>(i - 1));
        }
    }
}

TEST(KFCurveNodeFileRead, TimeWarpsThroughTheSet) {
    KFCurveNode* warp = KFCurveNode::Create("TimeWarp", Type("TimeWarp"));
    NodePtr holder(KFCurveNode::Create("Holder", nullptr));
    holder->SetTimeWarp(warp);
    NodePtr parent(KFCurveNode::Create("Defaults", nullptr));
    WarpSet set;
    set.Add(4, warp);
    // Registers the root that is being read into, so id 9 can be found but would close a cycle. Id
    // 77 further down is not in the set at all.
    set.Add(9, parent.get());
    ReadHandWritten(
        [](KViz& viz) {
            Channel(viz, "Lcl Translation", [&] {
                Channel(viz, "X", [&] {
                    DefaultField(viz, 1);
                    IntField(viz, "TimeWarpID", 4);
                });
            });
            Channel(viz, "Visibility", [&] {
                DefaultField(viz, 1);
                IntField(viz, "TimeWarpID", 4);
            });
            // The warp would hold the node it warps: refused.
            Channel(viz, "Looping", [&] {
                DefaultField(viz, 1);
                IntField(viz, "TimeWarpID", 9);
            });
            Channel(viz, "Unknown id", [&] {
                DefaultField(viz, 1);
                IntField(viz, "TimeWarpID", 77);
            });
        },
        *parent);
    // All four channels are kept: a warp that is refused or unknown costs the channel its warp,
    // not its place in the tree.
    ASSERT_EQ(parent->GetCount(), 4);
    EXPECT_EQ(parent->Get(0)->GetTimeWarp(), warp);
    // The file gives the warp to the child X, but it ends up on the group above it, and X itself
    // has none.
    EXPECT_EQ(parent->Get(0)->Get(0)->GetTimeWarp(), nullptr);
    EXPECT_EQ(parent->Get(0)->GetLayerType(), 1);
    EXPECT_EQ(parent->Get(1)->GetTimeWarp(), warp);
    EXPECT_EQ(parent->Get(2)->GetTimeWarp(), nullptr);
    EXPECT_EQ(parent->Get(3)->GetTimeWarp(), nullptr);
}

TEST(KFCurveNodeFileRead, LayerOfTheSameIdIsReplaced) {
    NodePtr parent(KFCurveNode::Create("Defaults", nullptr));
    NodePtr node(ConstantLeaf("Weight", 0.0f));
    // An old layer with the id to be read and a value, 11, that differs from the file's 5, so a
    // layer left in place would show.
    node->CreateLayer(2, true)->GetCurve()->SetDefaultValue(11.0f);
    // The layer stands directly in a plain block, not inside its base channel, because the test
    // calls RetrieveLayerChannel itself rather than through RetrieveTree.
    auto write = [](KViz& viz) {
        viz.FieldWriteBegin("Holder");
        viz.FieldWriteBlockBegin();
        Channel(
            viz, "Weight",
            [&] {
                DefaultField(viz, 5);
                IntField(viz, "LayerID", 2);
            },
            "LayerChannel");
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
    };
    // The first round replaces the layer made by hand, the second the one that the first round
    // read.
    for (int round = 0; round < 2; ++round) {
        viz_test::RoundTrip(Form::kAscii, write, [&](KViz& viz) {
            ASSERT_TRUE(viz.FieldReadBegin("Holder") && viz.FieldReadBlockBegin());
            KFCurveNode* layer = KFCurveNode::RetrieveLayerChannel(&viz, node.get(), false);
            ASSERT_NE(layer, nullptr);
            EXPECT_EQ(node->GetNextLayer(), layer);
        });
        KFCurveNode* layer = node->GetNextLayer();
        EXPECT_EQ(layer->GetLayerId(), 2);
        EXPECT_EQ(layer->GetCurve()->GetDefaultValue(), 5.0f);
        // The replaced layer must be gone from the chain, not pushed behind the new one.
        EXPECT_EQ(layer->GetNextLayer(), nullptr);
    }
}

// A layer's channels may name the tree's own root as their warp: refused while the layer is
// part of the tree, and nothing is deleted on the way.
TEST(KFCurveNodeFileRead, LayerWarpReachingItsTreeIsRefused) {
    NodePtr parent(KFCurveNode::Create("Defaults", nullptr));
    WarpSet set;
    set.Add(9, parent.get());
    ReadHandWritten(
        [](KViz& viz) {
            Channel(viz, "T", [&] {
                Channel(viz, "X", [&] { DefaultField(viz, 1); });
                Channel(
                    viz, "T",
                    [&] {
                        IntField(viz, "LayerID", 1);
                        Channel(viz, "X", [&] {
                            DefaultField(viz, 2);
                            IntField(viz, "TimeWarpID", 9);
                        });
                    },
                    "LayerChannel");
            });
        },
        *parent);
    ASSERT_EQ(parent->GetCount(), 1);
    const KFCurveNode* layer = parent->Get(0)->GetNextLayer();
    ASSERT_NE(layer, nullptr);
    // As with base channels, the warp named by X would go to the group above it, here the layer,
    // so this is where a warp wrongly accepted would appear.
    EXPECT_EQ(layer->GetTimeWarp(), nullptr);
    EXPECT_EQ(layer->Get(0)->GetCurve()->GetDefaultValue(), 2.0f);
    // The refused warp must leave no use behind on the root. The NodePtr's own hold does not show
    // in this count.
    EXPECT_EQ(parent->GetUseCount(), 0);
}

TEST(KFCurveNodeFileRead, DeepNestingIsCut) {
    // Levels 0 to 150 give 151 nested channels. The upper bound below tests the cut only while
    // kMaxChannelNesting is under 150; a larger limit would need a greater depth here.
    constexpr int kDepth = 150;
    NodePtr root(KFCurveNode::Create("Defaults", nullptr));
    // A std::function, because the lambda calls itself by name, which a variable declared auto
    // could not do in its own initializer.
    std::function<void(KViz&, int)> nest = [&](KViz& viz, int level) {
        Channel(viz, "N", [&] {
            if (level < kDepth) nest(viz, level + 1);
        });
    };
    ReadHandWritten([&](KViz& viz) { nest(viz, 0); }, *root);
    int depth = 0;
    // Follows the first child down and counts the nodes below the root; each level was written
    // with at most one child, so this is the full depth.
    for (KFCurveNode* node = root.get(); node->GetCount() > 0; node = node->Get(0)) ++depth;
    // Cutting must keep the upper levels; a reader that dropped the whole channel would pass the
    // upper bound alone.
    EXPECT_GT(depth, 10);
    EXPECT_LE(depth, KFCurveNode::kMaxChannelNesting + 1);
}

}  // namespace
