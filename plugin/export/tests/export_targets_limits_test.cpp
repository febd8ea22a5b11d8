// Look-at and up-vector targets from the host's direction constraints, and the limits between
// plug-in nodes and host objects.
#include "export_test_support.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_limits.h"
#include "scene/kviz_node_internal.h"
#include "scene_text.h"

using namespace export_test;

namespace export_targets_limits_test {

// Only the constraint lines differ in kind: upright names an aim and an up object, atmesh aims at
// a mesh, and placed has a Position constraint, which must give no target. The light twin is left
// without a constraint, so a test that builds this scene unchanged can expect no warning about
// several targets.
const char* const kAimed = R"(
object null n1
object null n2
object null upper
mesh slab 4 0 0 0 1 0 0 1 1 0 0 1 0 5 4 0 1 2 3
camera cam cam_Interest
object light-point twin
object light-point upright
constraint upright Direction n1 upper
object light-point atmesh
constraint atmesh Direction slab
object light-point placed
constraint placed Position n2
)";

// The host object of a path with its limit switches and bounds set.
void SetLimits(const char* path, const std::vector<std::pair<const wchar_t*, Halvex::CValue>>& values) {
    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper: the
    // remaining values stay unset while the calling test goes on, already marked as failed.
    Halvex::X3DObject object = SceneText::FindByPath(path);
    for (const auto& [name, value] : values) ASSERT_TRUE(object.PutParameterValue(name, value).Succeeded());
}

}  // namespace export_targets_limits_test

using namespace export_targets_limits_test;

TEST_F(ExportTest, DirectionConstraintsBecomeTargets) {
    ASSERT_TRUE(BuildScene(kAimed));
    // Two constraining objects: the first is the target, with warning 13.
    Halvex::CRefArray both;
    // The order of these two calls decides the result: n1 goes in first and is the look-at target
    // expected for twin below.
    both.Add(SceneText::FindByPath("n1"));
    both.Add(SceneText::FindByPath("n2"));
    SceneText::FindByPath("twin").GetKinematics().AddConstraint(L"Direction", Halvex::CValue(both));
    ASSERT_EQ(Export("aimed.viz"), kConversionSuccess);
    // The scene text gives cam no constraint. Its target is the interest object named on its own
    // camera line.
    EXPECT_EQ(ExportedNode("cam")->GetLookAtTarget(), ExportedNode("cam_Interest"));
    EXPECT_EQ(ExportedNode("twin")->GetLookAtTarget(), ExportedNode("n1"));
    EXPECT_NE(LogText().find("More than one target."), std::string::npos) << LogText();
    EXPECT_NE(LogText().find("twin"), std::string::npos);
    // One Direction constraint fills both slots: the constraining object n1 becomes the look-at
    // target and upper the up-vector target.
    EXPECT_EQ(ExportedNode("upright")->GetLookAtTarget(), ExportedNode("n1"));
    EXPECT_EQ(ExportedNode("upright")->GetUpVectorTarget(), ExportedNode("upper"));
    // The second constraining object, n2, is dropped and must not slip into the up-vector slot.
    EXPECT_EQ(ExportedNode("twin")->GetUpVectorTarget(), nullptr);
    EXPECT_EQ(ExportedNode("atmesh")->GetLookAtTarget(), ExportedNode("slab"));
    EXPECT_EQ(ExportedNode("placed")->GetLookAtTarget(), nullptr);
    // The file keeps them.
    ReadBack file(path_);
    // The file is read into a scene of its own, so from here on targets are compared by name and
    // not by node pointer.
    ASSERT_TRUE(file.Read()) << file.Error();
    // ASSERT_NE and not EXPECT_NE, because the next line dereferences the target and a null one
    // must end the test first.
    ASSERT_NE(file.Node("upright")->GetLookAtTarget(), nullptr);
    EXPECT_STREQ(file.Node("upright")->GetLookAtTarget()->GetName(), "n1");
    ASSERT_NE(file.Node("upright")->GetUpVectorTarget(), nullptr);
    EXPECT_STREQ(file.Node("upright")->GetUpVectorTarget()->GetName(), "upper");
    EXPECT_STREQ(file.Node("cam")->GetLookAtTarget()->GetName(), "cam_Interest");
}

// In the shared scene the constrained objects are all lights. Here a null and a mesh carry the
// constraints, with a camera beside them to show that its interest still becomes its target.
TEST_F(ExportTest, DirectionConstraintsOfNullsAndMeshesBecomeTargetsToo) {
    ASSERT_TRUE(BuildScene(R"(
object null goal
object null upref
object null aimer
constraint aimer Direction goal upref
mesh panel 4 0 0 0 1 0 0 1 1 0 0 1 0 5 4 0 1 2 3
constraint panel Direction goal
camera cam cam_Interest
)"));
    ASSERT_EQ(Export("aimed_nulls.viz"), kConversionSuccess);
    EXPECT_EQ(ExportedNode("aimer")->GetLookAtTarget(), ExportedNode("goal"));
    EXPECT_EQ(ExportedNode("aimer")->GetUpVectorTarget(), ExportedNode("upref"));
    EXPECT_EQ(ExportedNode("panel")->GetLookAtTarget(), ExportedNode("goal"));
    // The constraint of panel names no up object, so its up-vector slot stays empty although its
    // look-at target is set.
    EXPECT_EQ(ExportedNode("panel")->GetUpVectorTarget(), nullptr);
    EXPECT_EQ(ExportedNode("cam")->GetLookAtTarget(), ExportedNode("cam_Interest"));
    // The link between camera and interest runs one way: the interest is aimed at by cam and has
    // no target of its own.
    EXPECT_EQ(ExportedNode("cam_Interest")->GetLookAtTarget(), nullptr);
    ReadBack file(path_);
    ASSERT_TRUE(file.Read()) << file.Error();
    ASSERT_NE(file.Node("aimer")->GetLookAtTarget(), nullptr);
    EXPECT_STREQ(file.Node("aimer")->GetLookAtTarget()->GetName(), "goal");
    ASSERT_NE(file.Node("aimer")->GetUpVectorTarget(), nullptr);
    EXPECT_STREQ(file.Node("aimer")->GetUpVectorTarget()->GetName(), "upref");
    ASSERT_NE(file.Node("panel")->GetLookAtTarget(), nullptr);
    EXPECT_STREQ(file.Node("panel")->GetLookAtTarget()->GetName(), "goal");
}

TEST_F(ExportTest, TargetsThatAreNotExportedAreLeftOut) {
    ASSERT_TRUE(BuildScene(kAimed));
    // With geometry off, the nulls n1 and upper and the mesh slab get no nodes, while the lights
    // that aim at them are still exported. Their targets must then be null.
    SetOption(kExportGeometry, Halvex::CValue(false));
    ASSERT_EQ(Export("unaimed.viz"), kConversionSuccess);
    EXPECT_EQ(ExportedNode("atmesh")->GetLookAtTarget(), nullptr);
    EXPECT_EQ(ExportedNode("upright")->GetLookAtTarget(), nullptr);
    EXPECT_EQ(ExportedNode("upright")->GetUpVectorTarget(), nullptr);
    // A camera's interest is exported with the cameras.
    EXPECT_EQ(ExportedNode("cam")->GetLookAtTarget(), ExportedNode("cam_Interest"));
    EXPECT_EQ(LogText().find("More than one target."), std::string::npos);
    // Nothing exported at all: nothing is looked for.
    for (int gate : {kExportLights, kExportCameras}) SetOption(gate, Halvex::CValue(false));
    // Geometry is still off from the first export, so switching off lights and cameras as well
    // leaves the root without children.
    ASSERT_EQ(Export("empty.viz"), kConversionSuccess);
    EXPECT_EQ(Exported()->GetRootNode()->GetChildCount(), 0);
}

// What ExportLimits makes of the host's switches and bounds, block by block.
struct LimitCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ from case to case.
    const char* name;
    // Host parameters to set before the export, by name. An empty list leaves the host's defaults
    // in place.
    std::vector<std::pair<const wchar_t*, Halvex::CValue>> host;
    // Expected to be true as soon as one translation switch is on, whichever axis or side it
    // belongs to.
    bool translationActive;
    bool minX, minY, maxZ;
    // Checked whether or not the matching switch is on. With the switch off, the default bound is
    // expected: -100 for the minimum and 100 for the maximum.
    double translationMinX, translationMaxZ;
    bool rotationActive;
    double rotationMinX, rotationMaxY;
};

// Joins the fixture's host and export helpers with the parameter, so that TEST_P can use both.
class ExportLimitsTable : public ExportTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ExportLimitsTable, CopyTheHostsLimits) {
    const LimitCase& c = GetParam();
    // A node whose transform data is made already, and one whose data is still to be made: it
    // stays so through the export of its limits (unless a rotation order makes it), and loads
    // them when made.
    for (const auto& [made, order] : {std::pair(true, 2), std::pair(false, 2), std::pair(false, 0)}) {
        SCOPED_TRACE(std::string(made ? "data made" : "data to be made") + ", order " + std::to_string(order));
        // Every pass builds an object called thing and sets its limits, so it starts from a fresh
        // host and takes nothing over from the pass before.
        ASSERT_TRUE(LoadFreshHost());
        ASSERT_TRUE(BuildScene("object null thing\nset thing rotorder i:" + std::to_string(order) + "\n"));
        SetLimits("thing", c.host);
        ExportConverter converter(true);
        PluginNode* node = converter.Manager().CreateNode("thing");
        // Ties the node to its host object. It has to come before ExportLimits, which takes the
        // switches and bounds from that object.
        node->SetHostRef(SceneText::FindByPath("thing"), false);
        // Called only for its effect of making the transform data; the result is not needed.
        if (made) node->GetTransformData();
        node->ExportLimits();
        // Of the three passes only (false, 0) expects no data: there nothing made it beforehand
        // and order 0 does not call for it. In (false, 2) the order makes it. The check follows
        // ExportLimits directly, so nothing the getters below do can influence it.
        EXPECT_EQ(node->GetPropertyHolder()->HasTransformState(), made || order != 0);
        KVizNodeLimitSet& limits = node->GetLimits();
        EXPECT_EQ(limits.GetTranslationLimitActive(), c.translationActive);
        bool x, y, z;
        limits.GetTranslationLimits().GetLimitMinActive(x, y, z);
        EXPECT_EQ(x, c.minX);
        EXPECT_EQ(y, c.minY);
        // No case in the table switches on the Z minimum, so this is a fixed expectation and not a
        // field of LimitCase.
        EXPECT_FALSE(z);
        limits.GetTranslationLimits().GetLimitMaxActive(x, y, z);
        EXPECT_EQ(z, c.maxZ);
        EXPECT_EQ(limits.GetTranslationLimits().GetLimitMin()[0], c.translationMinX);
        EXPECT_EQ(limits.GetTranslationLimits().GetLimitMax()[2], c.translationMaxZ);
        EXPECT_EQ(limits.GetRotationLimitActive(), c.rotationActive);
        EXPECT_EQ(limits.GetRotationLimits().GetLimitMin()[0], c.rotationMinX);
        EXPECT_EQ(limits.GetRotationLimits().GetLimitMax()[1], c.rotationMaxY);
        // The host has no scaling limits: the block stays as the data starts.
        EXPECT_FALSE(limits.GetScalingLimitActive());
        // The expected bounds come from a default-constructed KVizTransformData, so they follow
        // its defaults if those change.
        EXPECT_EQ(limits.GetScalingLimits().GetLimitMin()[0], KVizTransformData().mScalingLimits.mMin[0]);
        EXPECT_EQ(limits.GetScalingLimits().GetLimitMax()[2], KVizTransformData().mScalingLimits.mMax[2]);
        // Starts at -1 because 0 is one of the orders tested: a getter that wrote nothing would
        // otherwise pass for order 0.
        int exported = -1;
        node->GetRotationOrder(0, exported);
        EXPECT_EQ(exported, order);
    }
}

// The values follow the field order of LimitCase. In Mixed the Y minimum and Z maximum are
// switched on, so the translation block is active; the X minimum is off and stays at -100, while
// the Z maximum takes 7. The rotation block is active with -30 for the X minimum and 60 for the Y
// maximum.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportLimitsTable,
    ::testing::Values(
        // Without a switch the defaults travel anyway, both blocks inactive.
        LimitCase{"NoneOn", {}, false, false, false, false, -100.0, 100.0, false, -360.0, 360.0},
        LimitCase{"MinXOnly",
                  {{L"posxminactive", Halvex::CValue(true)}, {L"posxminlimit", Halvex::CValue(-4.0)}},
                  true, true, false, false, -4.0, 100.0, false, -360.0, 360.0},
        // A bound whose switch is off is not read.
        LimitCase{"BoundWithoutSwitch", {{L"posxminlimit", Halvex::CValue(-4.0)}},
                  false, false, false, false, -100.0, 100.0, false, -360.0, 360.0},
        LimitCase{"Mixed",
                  {{L"posyminactive", Halvex::CValue(true)}, {L"poszmaxactive", Halvex::CValue(true)},
                   {L"poszmaxlimit", Halvex::CValue(7.0)}, {L"rotxminactive", Halvex::CValue(true)},
                   {L"rotxminlimit", Halvex::CValue(-30.0)}, {L"rotymaxactive", Halvex::CValue(true)},
                   {L"rotymaxlimit", Halvex::CValue(60.0)}},
                  true, false, true, true, -100.0, 7.0, true, -30.0, 60.0}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// The limits reach a VIZ file without the pass making a node's transform data for them: a node
// with no rotation order, pivot or camera keeps it unmade through the pass and the write. The
// file's nodes carry the host's limits, and every node's rotation limits are switched on.
TEST_F(ExportTest, LimitsReachTheFileWithTheTransformDataUnmade) {
    ASSERT_TRUE(BuildScene("object null plain\nobject null limited\nset limited posxminactive b:true\n"
                           "set limited posxminlimit d:-4\nset limited rotymaxactive b:true\n"
                           "set limited rotymaxlimit d:60\nobject null ordered\nset ordered rotorder i:2\n"));
    ASSERT_EQ(Export("limits.viz"), kConversionSuccess);
    // The node ordered is left out on purpose: its rotation order 2 makes the data, as in the
    // table test above.
    for (const char* name : {"plain", "limited"}) {
        EXPECT_FALSE(ExportedNode(name)->GetPropertyHolder()->HasTransformState()) << name;
    }
    ReadBack file(path_);
    ASSERT_TRUE(file.Read()) << file.Error();
    struct Expected {
        const char* name;
        bool translationActive;
        double translationMinX;
        double rotationMaxY;
        int order;
    };
    // Only limited has host limits, so plain and ordered expect the defaults -100 and 360. The
    // node ordered shows that a rotation order travels without disturbing them.
    for (const Expected& e : {Expected{"plain", false, -100.0, 360.0, 0}, Expected{"limited", true, -4.0, 60.0, 0},
                              Expected{"ordered", false, -100.0, 360.0, 2}}) {
        SCOPED_TRACE(e.name);
        KVizNode* node = file.Node(e.name);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->GetRotationActive());
        KVizNodeLimitSet& limits = node->GetLimits();
        EXPECT_EQ(limits.GetTranslationLimitActive(), e.translationActive);
        // True even for plain, which has no host switch on. Directly after ExportLimits such a
        // node has this block inactive, as the case NoneOn shows, so the two tests rightly expect
        // different values.
        EXPECT_TRUE(limits.GetRotationLimitActive());
        EXPECT_EQ(limits.GetTranslationLimits().GetLimitMin()[0], e.translationMinX);
        EXPECT_EQ(limits.GetRotationLimits().GetLimitMax()[1], e.rotationMaxY);
        EXPECT_EQ(limits.GetScalingLimits().GetLimitMin()[1], KVizTransformData().mScalingLimits.mMin[1]);
        int order = -1;
        node->GetRotationOrder(0, order);
        EXPECT_EQ(order, e.order);
    }
}

TEST_F(ExportTest, ImportLimitsWritesActiveBlocksAndTheOrderOfSetOne) {
    // The host starts with values unlike those the node gets, -9 against -3 for the Y minimum, so
    // that an unwanted write would show.
    ASSERT_TRUE(BuildScene("object null thing\nset thing posyminlimit d:-9\nset thing rotxmaxactive b:true\n"
                           "set thing rotxmaxlimit d:33\n"));
    ExportConverter converter(true);
    PluginNode* node = converter.Manager().CreateNode("thing");
    const Halvex::X3DObject thing = SceneText::FindByPath("thing");
    node->SetHostRef(thing, false);
    KVizNodeLimitSet& limits = node->GetLimits();
    limits.SetTranslationLimitActive(true);
    // Only X is switched on. Of the bounds set next, -2 must reach the host, while -3 for Y must
    // not.
    limits.GetTranslationLimits().SetLimitMinActive(true, false, false);
    limits.GetTranslationLimits().SetLimitMin(KVizVec4(-2.0, -3.0, -4.0, 0.0));
    // An inactive rotation block leaves the host's rotation limits alone.
    limits.SetRotationLimitActive(false);
    limits.GetRotationLimits().SetLimitMaxActive(false, false, false);
    // The order goes into set 1, the set ImportLimits reads, whereas the export tests above read
    // theirs back from set 0.
    node->SetRotationOrder(1, 4);
    node->ImportLimits();
    EXPECT_TRUE(static_cast<bool>(thing.GetParameterValue(L"posxminactive")));
    EXPECT_EQ(static_cast<double>(thing.GetParameterValue(L"posxminlimit")), -2.0);
    EXPECT_FALSE(static_cast<bool>(thing.GetParameterValue(L"posyminactive")));
    // The Y switch of the node is off, so the host keeps its own -9 even though the translation
    // block as a whole is active.
    EXPECT_EQ(static_cast<double>(thing.GetParameterValue(L"posyminlimit")), -9.0);
    // The node's own X maximum switch is off, but with the rotation block inactive that is not
    // copied: the host's switch stays on and its bound stays 33.
    EXPECT_TRUE(static_cast<bool>(thing.GetParameterValue(L"rotxmaxactive")));
    EXPECT_EQ(static_cast<double>(thing.GetParameterValue(L"rotxmaxlimit")), 33.0);
    EXPECT_EQ(static_cast<int>(thing.GetParameterValue(L"rotorder")), 4);
}
