// The VIZ 6 reader's takes and scene-wide settings: round trips with the writer, time warps,
// merging, offsets and take files in small hand-written files, and hostile values that must end
// in a warning or an error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "animation/kviz_take_node_container.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/tests/viz6_compare_takes.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_texture.h"

namespace {

// Times are written in seconds in these tests, but files and KTime hold them as whole ticks.
// Building both the input and the expected times from this constant keeps the two in step.
constexpr std::int64_t kSecond = KTime::kTicksPerSecond;
// One frame at 30 frames a second, the spacing expected of baked keys. Frame 15 is therefore half
// a second, the moment at which several tests evaluate a channel.
constexpr std::int64_t kFrame = kSecond / 30;

// Works for negative times too: Ticks(-1.0) is minus one second, used as a timeline start. The
// cast cuts off any fraction of a tick.
std::string Ticks(double seconds) {
    return std::to_string(static_cast<long long>(seconds * static_cast<double>(kSecond)));
}

// A curve block: linear keys (time in seconds, value).
std::string Curve(const std::vector<std::pair<double, double>>& keys) {
    // The key count is taken from the list, so it always agrees with the keys that follow. The
    // pairs (0,1) and (1,2) give a count of 2 and the keys "0,1.000000,L" and "T,2.000000,L",
    // where T is one second in ticks. Values keep six decimals, so anything finer is lost here and
    // not in the reader.
    std::string text = "Default: 0\nKeyVer: 4005\nKeyCount: " + std::to_string(keys.size()) +
                       "\nKey: ";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) text += ",";
        text += Ticks(keys[i].first) + "," + std::to_string(keys[i].second) + ",L";
    }
    return text + "\n";
}

// The translation channels of a model entry: X with the keys, the warp id on "T" (0: none).
std::string Translation(const std::string& name, const std::string& xCurve, int warp = 0) {
    // The blocks nest as model, "Transform", "T", "X". Only X is listed, so Y and Z are channels
    // that the take does not mention.
    std::string text = "Model: \"Model::" + name + "\" {\nVersion: 1.1\n";
    text += "Channel: \"Transform\" {\nChannel: \"T\" {\nChannel: \"X\" {\n" + xCurve + "}\n";
    // Written after the X block is closed and before "T" is, so the warp belongs to "T" and acts
    // on the channels below it, not on X alone.
    if (warp) text += "TimeWarpID: " + std::to_string(warp) + "\n";
    return text + "}\n}\n}\n";
}

// The id is what TimeWarpID refers to. The curve maps the time asked for to the time to play, both
// in seconds: keys (0,0) and (1,2) mean that second 1 shows what the animation has at second 2.
std::string TimeWarp(int id, const std::string& curve) {
    return "TW: " + std::to_string(id) + " {\nChannel: \"TimeWarp\" {\n" + curve + "}\n}\n";
}

// A file with the models Box and Other under the root; Other carries keys in its default take.
std::string VizFile(const std::string& takes, const std::string& version5 = "",
                    const std::string& versionLine = "6.1.0") {
    // Only the version text varies in the first line; the rest of the file is the same for each
    // version. An empty takes or version5 leaves that section out altogether, so a test that wants
    // a present but bare section must pass some text.
    std::string text = "; VIZ " + versionLine + " project file\n";
    text += "Definitions: {\nObjectType: \"Model\" {\n}\n}\n";
    text += "Objects: {\nModel: \"Model::Box\", \"Null\" {\n}\n";
    // These keys, 1 at the start and 2 after a second, lie outside the Takes section. They give
    // the offset test something that must not move.
    text += "Model: \"Model::Other\", \"Null\" {\nChannel: \"Transform\" {\nChannel: \"T\" {\n";
    text += "Channel: \"X\" {\n" + Curve({{0.0, 1.0}, {1.0, 2.0}}) + "}\n}\n}\n}\n}\n";
    text += "Connections: {\nConnect: \"OO\", \"Model::Box\", \"Model::Scene\"\n";
    text += "Connect: \"OO\", \"Model::Other\", \"Model::Scene\"\n}\n";
    if (!takes.empty()) text += "Takes: {\n" + takes + "}\n";
    if (!version5.empty()) text += "Version5: {\n" + version5 + "}\n";
    return text;
}

// Fixture for the takes and settings tests. Most of them build text with VizFile, save it with
// Put, and read it with options changed through a callback; the round trip saves a built scene
// with Write. This class's own Read hides the one of the base class, because the tests need the
// take records in the reader's options and sometimes the scene of a failed read.
class KVizReaderViz6TakesTest : public viz_test::VizFileTest {
protected:
    // Makes the folders on the way, so a name like "project.vzd/kept.tak" works at once. Binary
    // mode keeps the line ends as written on every platform, and the temporary stream has closed
    // the file before the path is returned.
    std::string Put(const std::string& name, const std::string& text) const {
        const std::string path = Path(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    bool Write(KVizScene* scene, const std::string& path, int mode) {
        return WriteWith<KVizWriterViz6>(scene, path, mode);
    }

    // Reads the file into a new scene, the options first adjusted by the caller; the scene even
    // when the read fails (ok tells), null when the file cannot be opened.
    KVizScene* Read(const std::string& path, KVizReaderViz6& reader, bool* ok = nullptr,
                    const std::function<void(KVizStreamOptionsVizReader&)>& adjust = {}) {
        // The file is opened before the options are asked for, so that adjust can work on the take
        // records of this very file, such as selecting or renaming a take.
        if (!reader.FileOpen(path.c_str())) return nullptr;
        auto* options = dynamic_cast<KVizStreamOptionsVizReader*>(reader.GetReadOptions(true));
        if (!options) return nullptr;
        if (adjust) adjust(*options);
        KVizScene* scene = mManager->CreateKVizScene();
        const bool read = reader.Read(scene, options);
        // A caller that passes ok gets the scene even after a failed read and can check what is
        // left in it. Without ok a failure gives null, so a single assertion on the scene is
        // enough.
        if (ok) *ok = read;
        // The options are destroyed only now, since the read still uses them. They also go away
        // when the read has failed.
        options->Destroy();
        return read || ok ? scene : nullptr;
    }

    static std::string Info(KVizReaderViz6& reader) {
        KString info;
        reader.GetInfoString(info);
        return info.Buffer();
    }
};

// Makes the take current for a moment, fetches the curve and sets the node back to take node 0.
// Null means that the node or its take does not exist, which tests use to show that a take does
// not animate an object. The node's earlier current take is not kept, so check that before calling
// this.
KFCurve* TakeCurve(KVizScene& scene, const char* node, const char* take, bool rotation = false) {
    KVizNode* found = scene.FindNodeByName(KString(node));
    if (!found || !found->SetCurrentTakeNode(take)) return nullptr;
    KVizTakeNode* current = found->GetCurrentTakeNode();
    found->SetCurrentTakeNode(0);
    return rotation ? current->GetRotationZCurve() : current->GetTranslationXCurve();
}

// Switches takes in the same way as TakeCurve, with the same effect on the node's current take. It
// gives the channel and not its curve, so that tests can look at warps and layers and evaluate all
// parts together. The path is relative to the take's root channel, for example "T" or "T/X".
KFCurveNode* TakeChannel(KVizScene& scene, const char* node, const char* take, const char* path) {
    KVizNode* found = scene.FindNodeByName(KString(node));
    if (!found || !found->SetCurrentTakeNode(take)) return nullptr;
    KVizTakeNode* current = found->GetCurrentTakeNode();
    found->SetCurrentTakeNode(0);
    return current->GetKFCurveNode()->Find(path);
}

// The first curve of the tree, depth first.
KFCurve* FirstCurve(KFCurveNode& node) {
    // A node's own curve comes before those of its children, and null means that there is no curve
    // in the whole tree. It lets the tests key a constraint without knowing the names of its
    // channels.
    if (node.GetCurve()) return node.GetCurve();
    for (int i = 0; i < node.GetCount(); ++i) {
        if (KFCurve* curve = FirstCurve(*node.Get(i))) return curve;
    }
    return nullptr;
}

// ---- round trips --------------------------------------------------------------------------------

TEST_F(KVizReaderViz6TakesTest, TakesAndSettingsStayTheSameThroughReadWriteRead) {
    // The scenes compared are the first and the second read, not the built scene. The fixed key
    // counts and names further down then prove that the animation arrived, which two equally empty
    // scenes would not.
    KVizScene* written = viz6_test::FullScene(*mManager);
    const std::string image = Path("tiles.tif");
    ASSERT_TRUE(viz6_test::WriteImage(image));
    viz6_test::AddLookAndRig(*mManager, written, image);
    viz6_test::UseSettings(*written, "Eye");
    // Textures and constraints are animated in takes too.
    KVizTexture* tiles = written->FindTexture("Tiles");
    ASSERT_NE(tiles, nullptr);
    // "Walk" and "Run cycle" are the two takes that the checks in the loop look for. The texture
    // is animated in one and the constraint in the other.
    KVizTakeNode* slide = tiles->CreateTakeNode("Walk");
    ASSERT_NE(slide, nullptr);
    viz6_test::AddKeys(slide->GetTextureTranslationXCurve(), 6, 0, 2, 0.25f);
    // A checked cast, because the scene hands out a general object, while take nodes are created
    // through the container class.
    auto* follow = dynamic_cast<KVizTakeNodeContainer*>(
        written->FindSrcObject(KVizConstraint::ClassId, "Follow"));
    ASSERT_NE(follow, nullptr);
    KVizTakeNode* weight = follow->CreateTakeNode("Run cycle");
    ASSERT_NE(weight, nullptr);
    KFCurve* first = FirstCurve(*weight->GetKFCurveNode());
    ASSERT_NE(first, nullptr);
    // Four keys here and six on the texture: the different counts show after two round trips that
    // each object got its own animation back.
    viz6_test::AddKeys(first, 4, 1, 3, 0.5f);
    for (int mode : {KVizWriterViz6::eAscii, KVizWriterViz6::eBinary, KVizWriterViz6::eEncrypted}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string first = Path("first" + std::to_string(mode) + ".viz");
        const std::string second = Path("second" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(written, first, mode));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* once = Read(first, reader);
        ASSERT_NE(once, nullptr) << reader.GetLastErrorString();
        // Saves the scene that was read and not the built one. Otherwise the second file would
        // only repeat the first.
        ASSERT_TRUE(Write(once, second, mode));
        KVizReaderViz6 again(mManager.get(), nullptr);
        KVizScene* twice = Read(second, again);
        ASSERT_NE(twice, nullptr) << again.GetLastErrorString();
        viz6_test::ExpectSameTakes(*once, *twice);
        viz6_test::ExpectSameSettings(*once, *twice);
        // The two takes reach every object they animate, each in its own take node.
        ASSERT_NE(TakeCurve(*twice, "Arm", "Walk"), nullptr);
        // The null result matters: the reader must not make a take node for an object that the
        // take does not animate.
        EXPECT_EQ(TakeCurve(*twice, "Arm", "Run cycle"), nullptr);
        ASSERT_NE(TakeCurve(*twice, "Body", "Run cycle"), nullptr);
        EXPECT_EQ(TakeCurve(*twice, "Body", "Run cycle")->GetKeyCount(), 4);
        EXPECT_STREQ(twice->GetCurrentTakeName(), "Walk");
        KVizTexture* texture = twice->FindTexture("Tiles");
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(texture->SetCurrentTakeNode("Walk"));
        ASSERT_NE(texture->GetCurrentTakeNode()->GetTextureTranslationXCurve(), nullptr);
        EXPECT_EQ(texture->GetCurrentTakeNode()->GetTextureTranslationXCurve()->GetKeyCount(), 6);
        texture->SetCurrentTakeNode(0);
        auto* constraint = dynamic_cast<KVizTakeNodeContainer*>(
            twice->FindSrcObject(KVizConstraint::ClassId, "Follow"));
        ASSERT_NE(constraint, nullptr);
        ASSERT_TRUE(constraint->SetCurrentTakeNode("Run cycle"));
        // Finds the curve by the same depth-first search that chose it for keying, so the order of
        // the constraint's channels has to survive both trips.
        KFCurve* keyed = FirstCurve(*constraint->GetCurrentTakeNode()->GetKFCurveNode());
        ASSERT_NE(keyed, nullptr);
        EXPECT_EQ(keyed->GetKeyCount(), 4);
        constraint->SetCurrentTakeNode(0);
    }
}

// ---- time warps and merging ---------------------------------------------------------------------

// Warp 1 plays twice as fast over one second; Box and Other both use it on "T". Warp 2 is used by
// nothing.
std::string WarpedTake() {
    // At half a second warp 1 gives second 1. There Box, rising from 0 to 20 over two seconds, is
    // at 10, and Other, rising to 40, is at 20. Without the warp they would be at 5 and 10, so the
    // expected values tell the two apart.
    std::string take = "Take: \"Walk\" {\nTimeWarps: {\nVersion: 100\n";
    take += TimeWarp(1, Curve({{0.0, 0.0}, {1.0, 2.0}}));
    take += TimeWarp(2, Curve({{0.0, 0.0}, {1.0, 1.0}}));
    take += "}\n";
    take += Translation("Box", Curve({{0.0, 0.0}, {2.0, 20.0}}), 1);
    take += Translation("Other", Curve({{0.0, 0.0}, {2.0, 40.0}}), 1);
    return take + "}\n";
}

// Reads one file twice, with merging off and on. The visible motion must be the same both times;
// what differs is whether the warp stays linked or has become keys.
TEST_F(KVizReaderViz6TakesTest, AWarpIsBakedIntoTheChildrenOfItsChannelOnlyWhenMerging) {
    const std::string path = Put("warped.viz", VizFile(WarpedTake()));
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merged" : "kept");
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* scene = Read(path, reader, nullptr, [&](KVizStreamOptionsVizReader& options) {
            options.GetOption("MERGE LAYER AND TIMEWARP").SetBool(merge);
        });
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        // Warp 2 causes this warning, and it is expected whether or not warps are merged.
        EXPECT_NE(Info(reader).find("time warps that no channel uses were ignored"),
                  std::string::npos)
            << Info(reader);
        for (const char* name : {"Box", "Other"}) {
            KFCurveNode* t = TakeChannel(*scene, name, "Walk", "T");
            KFCurve* x = TakeCurve(*scene, name, "Walk");
            ASSERT_NE(t, nullptr) << name;
            ASSERT_NE(x, nullptr) << name;
            // The value of X expected half a second into the take, for the kept and for the baked
            // form alike.
            const double slope = std::string(name) == "Box" ? 10.0 : 20.0;
            double values[3] = {};
            if (!merge) {
                // Linked, not baked: the channel's values come through the warp.
                EXPECT_NE(t->GetTimeWarp(), nullptr);
                EXPECT_EQ(x->GetKeyCount(), 2);
                // Evaluate fills one value for each of the three channels below "T", so the array
                // must have room for three; X comes first.
                t->Evaluate(values, KTime(kSecond / 2));
                EXPECT_NEAR(values[0], slope, 1e-3) << name;
                continue;
            }
            // One key per frame of the warp's span, the stop left out; no link is left to warp
            // the baked values a second time.
            EXPECT_EQ(t->GetTimeWarp(), nullptr) << name;
            // The count follows the warp, which lasts one second, and not X, whose own keys span
            // two. Baking over the span of X would give 60.
            ASSERT_EQ(x->GetKeyCount(), 30) << name;
            EXPECT_EQ(x->GetKeyTime(0).Get(), 0);
            EXPECT_EQ(x->GetKeyTime(29).Get(), 29 * kFrame);
            // Key 15 lies at 15 frames, which is half a second, so its value must equal the one
            // that the kept form reaches through the warp.
            EXPECT_NEAR(x->GetKeyValue(15), slope, 1e-3) << name;
            t->Evaluate(values, KTime(kSecond / 2));
            EXPECT_NEAR(values[0], slope, 1e-3) << name;
            // Y has to exist, as every take has it from the node's defaults, but it must stay
            // without keys. Baking it too would turn a constant into a keyed curve.
            KFCurve* y = t->Find("Y") ? t->Find("Y")->GetCurve() : nullptr;
            ASSERT_NE(y, nullptr);
            EXPECT_EQ(y->GetKeyCount(), 0) << "a channel without keys gets none";
        }
    }
}

TEST_F(KVizReaderViz6TakesTest, LayersAreResampledIntoTheBaseCurvesWhenMerging) {
    // The base curve of X rises from 0 to 10 in one second; the layer inside the same "T" channel
    // holds a constant 5.
    std::string take = "Take: \"Walk\" {\nModel: \"Model::Box\" {\n";
    take += "Channel: \"Transform\" {\nChannel: \"T\" {\n";
    take += "Channel: \"X\" {\n" + Curve({{0.0, 0.0}, {1.0, 10.0}}) + "}\n";
    take += "LayerType: 1\n";
    take += "LayerChannel: \"T\" {\nChannel: \"X\" {\n" + Curve({{0.0, 5.0}, {1.0, 5.0}}) +
            "LayerID: 1\n}\nLayerID: 1\nLayerType: 1\n}\n";
    take += "}\n}\n}\n}\n";
    const std::string path = Put("layers.viz", VizFile(take));
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(path, reader, nullptr, [](KVizStreamOptionsVizReader& options) {
        options.GetOption("MERGE LAYER AND TIMEWARP").SetBool(true);
    });
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    KFCurveNode* t = TakeChannel(*scene, "Box", "Walk", "T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetNextLayer(), nullptr) << "the merged layer is not added a second time";
    double values[3] = {};
    t->Evaluate(values, KTime(kSecond / 2));
    // The base gives 5 at half a second and the layer adds 5, which makes 10. A lost layer would
    // give 5, and a layer both merged and still linked would give 15.
    EXPECT_NEAR(values[0], 10.0, 1e-3);
}

// ---- offsets ------------------------------------------------------------------------------------

TEST_F(KVizReaderViz6TakesTest, TheImportOffsetMovesOnlyTheTakesAnimation) {
    // Box keys from 0.5 s to 1.5 s in "Walk"; in "Still" it has channels but no keys.
    std::string takes = "Take: \"Walk\" {\nLocalTime: 0," + Ticks(2.0) + "\n";
    takes += Translation("Box", Curve({{0.5, 1.0}, {1.5, 2.0}})) + "}\n";
    takes += "Take: \"Still\" {\nLocalTime: 0," + Ticks(2.0) + "\n" +
             Translation("Box", "Default: 0\n") + "}\n";
    const std::string path = Put("offset.viz", VizFile(takes));
    // Type 1 is relative: the offset itself is the shift. Type 0 is absolute: the offset is the
    // time at which the first key has to land, so the shift depends on where the animation begins.
    struct Case {
        const char* take;
        int type;
        double offset;
        double firstKey;  // of Box in the take, after the read
        double localStart;
    };
    // An absolute offset of 3 with the first key at 0.5 is a shift of 2.5, which puts the key at 3
    // and the local start at 2.5. A relative offset of -2 puts them at -1.5 and -2. For "Still"
    // the firstKey column is not used, because its curve has no keys to look at.
    const Case cases[] = {
        {"Walk", 1, 0.0, 0.5, 0.0},   // no shift
        {"Walk", 1, 1.0, 1.5, 1.0},   // relative
        {"Walk", 1, -2.0, -1.5, -2.0},
        {"Walk", 0, 3.0, 3.0, 2.5},   // absolute: the first key lands there
        {"Walk", 0, 0.5, 0.5, 0.0},   // already there
        {"Still", 0, 3.0, 0.0, 0.0},  // nothing keyed: no start, nothing moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.take) + " type " + std::to_string(c.type) + " offset " +
                     std::to_string(c.offset));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* scene = Read(path, reader, nullptr, [&](KVizStreamOptionsVizReader& options) {
            for (int i = 0; i < options.GetTakeInfoCount(); ++i) {
                KVizTakeRecord* record = options.GetTakeInfo(i);
                // Only the take under test is selected, so the offsets written into the other
                // take's record cannot affect the result.
                record->mSelect = record->mName == c.take;
                record->mImportOffsetType = c.type;
                record->mImportOffset = KTime(static_cast<std::int64_t>(c.offset * kSecond));
            }
        });
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        const KVizTakeRecord* record = scene->GetTakeInfo(KString(c.take));
        ASSERT_NE(record, nullptr);
        // The take's record must move together with its keys, or the span would no longer cover
        // the animation it describes.
        EXPECT_EQ(record->mLocalTimeSpan.mStart.Get(),
                  static_cast<std::int64_t>(c.localStart * kSecond));
        KFCurve* x = TakeCurve(*scene, "Box", c.take);
        ASSERT_NE(x, nullptr);
        if (std::string(c.take) == "Walk") {
            // Compared exactly and in ticks: a shift is an integer addition, so no rounding is
            // accepted.
            EXPECT_EQ(x->GetKeyTime(0).Get(), static_cast<std::int64_t>(c.firstKey * kSecond));
        } else {
            EXPECT_EQ(x->GetKeyCount(), 0);
        }
        // Other is not in the take: its default animation stays where it was.
        KVizNode* other = scene->FindNodeByName(KString("Other"));
        ASSERT_NE(other, nullptr);
        // Its key must still be at time 0 in every case, even where the take beside it has moved
        // by seconds.
        EXPECT_EQ(other->GetDefaultTakeNode()->GetTranslationXCurve()->GetKeyTime(0).Get(), 0);
    }
}

// A take read from the file starts as a copy of the node's default take: the channels it does not
// list hold the node's own values, and its keys stay out of the default take.
TEST_F(KVizReaderViz6TakesTest, ChannelsATakeDoesNotListHoldTheNodesOwnValues) {
    // Written out here and not through VizFile, because Box needs values of its own: translation
    // 1,2,3 and a rotation of 30 about y.
    std::string text = "; VIZ 6.1.0 project file\n";
    text += "Definitions: {\nObjectType: \"Model\" {\n}\n}\n";
    text += "Objects: {\nModel: \"Model::Box\", \"Null\" {\nProperties60: {\n";
    text += "Property: \"Lcl Translation\", \"Lcl Translation\", \"A+\",1,2,3\n";
    text += "Property: \"Lcl Rotation\", \"Lcl Rotation\", \"A+\",0,30,0\n}\n}\n}\n";
    text += "Connections: {\nConnect: \"OO\", \"Model::Box\", \"Model::Scene\"\n}\n";
    text += "Takes: {\nTake: \"Walk\" {\nLocalTime: 0," + Ticks(2.0) + "\n" +
            Translation("Box", Curve({{0.5, 4.0}, {1.5, 5.0}})) + "}\n}\n";
    const std::string path = Put("untaken.viz", text);
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(path, reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    struct Channel {
        const char* take;
        const char* path;
        float value;
        int keys;
    };
    // In "Walk" only T/X is listed, so T/Y and R/Y must show the node's 2 and 30. In "Default" T/X
    // must still be 1 without keys, although the take keys it from 4 to 5. The value column is
    // compared only for curves without keys, so the 1 in the first row is not checked.
    const Channel channels[] = {{"Walk", "T/X", 1.0f, 2}, {"Walk", "T/Y", 2.0f, 0},
                                {"Walk", "R/Y", 30.0f, 0}, {"Default", "T/X", 1.0f, 0},
                                {"Default", "T/Z", 3.0f, 0}, {"Default", "R/Y", 30.0f, 0}};
    for (const Channel& channel : channels) {
        SCOPED_TRACE(std::string(channel.take) + " " + channel.path);
        KFCurveNode* node = TakeChannel(*scene, "Box", channel.take, channel.path);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetCurve(), nullptr);
        EXPECT_EQ(node->GetCurve()->GetKeyCount(), channel.keys);
        if (channel.keys == 0) {
            EXPECT_FLOAT_EQ(node->GetCurve()->GetDefaultValue(), channel.value);
        }
    }
}

// ---- which takes, from where --------------------------------------------------------------------

TEST_F(KVizReaderViz6TakesTest, TakeFilesAreReadOnlyFromTheFilesFolders) {
    // A take file has no Takes section here: the model block follows the version line directly.
    // Its first value is 7, while the same take inside the main file has 1, so one key tells where
    // the take was read from.
    const std::string content = "; VIZ 6.1.0 project file\n" +
                                Translation("Box", Curve({{0.0, 7.0}, {1.0, 8.0}}));
    Put("beside.tak", content);
    // Also creates the data folder that the cases with inDataFolder use; "beside.tak" stays
    // outside it, in the test's own folder.
    Put("project.vzd/kept.tak", content);
    // One folder above the test's own. The name contains that of the test folder, so tests that
    // run at the same time do not share the file.
    const std::string outside = Put("../outside_" + mFolder.filename().string() + ".tak", content);
    // The file beside the test's folder is the test's own: it goes with the test.
    struct RemoveOutside {
        std::string path;
        ~RemoveOutside() { std::remove(path.c_str()); }
    } removeOutside{outside};
    // fromTakeFile tells which source must win, and readFails marks the one case in which the
    // whole read ends in an error. A null warning means that none is checked for.
    struct Case {
        std::string fileName;
        std::string version;
        bool inDataFolder;  // the file is kept as the Project.txt of its data folder
        bool fromTakeFile;
        bool readFails;
        const char* warning;
    };
    // A take file is looked for in the folder of the file that is really being read. With the data
    // folder in use "kept.tak" is therefore found and "beside.tak" is not. A file not found or
    // outside the folder costs only that source: the take falls back to its channels in the main
    // file. The exception is the 1.5.0 file, where a missing take file fails the read.
    const Case cases[] = {
        {"beside.tak", "6.1.0", false, true, false, nullptr},
        {"kept.tak", "6.1.0", true, true, false, nullptr},
        {"beside.tak", "6.1.0", true, false, false, nullptr},
        {"missing.tak", "6.1.0", false, false, false, nullptr},
        {"../outside_" + mFolder.filename().string() + ".tak", "6.1.0", false, false, false,
         "outside the file's folder"},
        {(mFolder.parent_path() / ("outside_" + mFolder.filename().string() + ".tak")).string(),
         "6.1.0", false, false, false, "outside the file's folder"},
        {"missing.tak", "1.5.0", false, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName + " in a " + c.version + " file");
        // Keys at time 0 only: older files count key times in seconds.
        std::string takes = "Take: \"Walk\" {\nFileName: \"" + c.fileName + "\"\n";
        takes += Translation("Box", Curve({{0.0, 1.0}})) + "}\n";
        // "Run" names no take file, so it shows that the trouble with "Walk" does not spread to
        // the take after it.
        takes += "Take: \"Run\" {\n" + Translation("Box", Curve({{0.0, 3.0}})) + "}\n";
        const std::string text = VizFile(takes, "", c.version);
        // For the data folder case the reader is given "project.viz", a file the test does not
        // write. The text lies in "project.vzd/Project.txt", and the reader has to find it from
        // the name.
        const std::string path = Path(c.inDataFolder ? "project.viz" : "scene.viz");
        Put(c.inDataFolder ? "project.vzd/Project.txt" : "scene.viz", text);
        KVizReaderViz6 reader(mManager.get(), nullptr);
        bool ok = false;
        // Passing ok returns the scene of a failed read too, which is needed to check that none of
        // the takes stayed in it.
        KVizScene* scene = Read(path, reader, &ok);
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        EXPECT_EQ(ok, !c.readFails) << reader.GetLastErrorString();
        if (c.warning) {
            EXPECT_NE(Info(reader).find(c.warning), std::string::npos) << Info(reader);
        }
        KFCurve* walk = TakeCurve(*scene, "Box", "Walk");
        KFCurve* run = TakeCurve(*scene, "Box", "Run");
        // Decided before the curves are asserted, since here null curves are the right result.
        // "Run" must be gone too, although its own block has nothing wrong with it.
        if (c.readFails) {
            // The read fails as a whole: the scene keeps none of the file's takes.
            EXPECT_EQ(reader.GetLastErrorCode(), KVizReader::eFileNotOpened);
            EXPECT_EQ(walk, nullptr);
            EXPECT_EQ(run, nullptr);
            EXPECT_EQ(scene->GetTakeInfo(KString("Walk")), nullptr);
            continue;
        }
        ASSERT_NE(run, nullptr) << "a take read from elsewhere does not stop the others";
        ASSERT_NE(walk, nullptr);
        // 7 comes from the take file and 1 from the block in the main file.
        EXPECT_EQ(walk->GetKeyValue(0), c.fromTakeFile ? 7.0f : 1.0f);
    }
}

TEST_F(KVizReaderViz6TakesTest, SelectionRepeatedBlocksAndTheCurrentTake) {
    // Different first values mark each block: 1 for "Walk", 3 for the first "Run" and 5 for the
    // second. The last take has an empty name and must not disturb the others.
    std::string takes = "Current: \"Run\"\n";
    takes += "Take: \"Walk\" {\n" + Translation("Box", Curve({{0.0, 1.0}, {1.0, 2.0}})) + "}\n";
    takes += "Take: \"Run\" {\n" + Translation("Box", Curve({{0.0, 3.0}, {1.0, 4.0}})) + "}\n";
    takes += "Take: \"Run\" {\n" + Translation("Other", Curve({{0.0, 5.0}, {1.0, 6.0}})) + "}\n";
    takes += "Take: \"\" {\n" + Translation("Other", Curve({{0.0, 5.0}, {1.0, 6.0}})) + "}\n";
    const std::string path = Put("select.viz", VizFile(takes));
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(path, reader, nullptr, [](KVizStreamOptionsVizReader& options) {
        for (int i = 0; i < options.GetTakeInfoCount(); ++i) {
            KVizTakeRecord* record = options.GetTakeInfo(i);
            // Selects everything except "Walk", both "Run" blocks included.
            record->mSelect = record->mName != "Walk";
        }
    });
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    // The file's current take is the scene's, in every object it animates.
    EXPECT_STREQ(scene->GetCurrentTakeName(), "Run");
    KVizNode* box = scene->FindNodeByName(KString("Box"));
    // Checked before TakeCurve is called for Box, because that helper leaves the node on take node
    // 0 and would hide what the reader had set.
    ASSERT_NE(box->GetCurrentTakeNode(), nullptr);
    EXPECT_STREQ(box->GetCurrentTakeNode()->GetName(), "Run");
    EXPECT_EQ(TakeCurve(*scene, "Box", "Walk"), nullptr) << "not selected: not read";
    // A take that is not selected leaves no record either, so the scene does not offer a take
    // without animation.
    EXPECT_EQ(scene->GetTakeInfo(KString("Walk")), nullptr);
    // The second "Run" block adds its channels to the take nodes the first one made.
    ASSERT_NE(TakeCurve(*scene, "Box", "Run"), nullptr);
    ASSERT_NE(TakeCurve(*scene, "Other", "Run"), nullptr);
    // Box is animated only by the first "Run" block and Other only by the second. Both must be
    // there, which shows that the later block neither replaces the earlier one nor is ignored.
    EXPECT_EQ(TakeCurve(*scene, "Other", "Run")->GetKeyValue(0), 5.0f);
}

TEST_F(KVizReaderViz6TakesTest, ATakeReadUnderAnotherNameKeepsItsRecordAndStaysCurrent) {
    std::string takes = "Current: \"Run\"\n";
    takes += "Take: \"Walk\" {\nComments: \"slow\"\n" +
             Translation("Box", Curve({{0.0, 1.0}, {1.0, 2.0}})) + "}\n";
    takes += "Take: \"Run\" {\nComments: \"fast\"\n" +
             Translation("Box", Curve({{0.0, 3.0}, {1.0, 4.0}})) + "}\n";
    const std::string path = Put("renamed.viz", VizFile(takes));
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(path, reader, nullptr, [](KVizStreamOptionsVizReader& options) {
        // The records are in the order of the file: 0 is "Walk" and 1 is "Run". Only the import
        // name is changed, so the reader still has to find the blocks under their old names.
        options.GetTakeInfo(0)->mImportName = "Default";
        options.GetTakeInfo(1)->mImportName = "Sprint";
    });
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    // The file says that "Run" is current, so the new name must be applied to that entry as well;
    // otherwise the scene would point at a take that does not exist.
    EXPECT_STREQ(scene->GetCurrentTakeName(), "Sprint");
    const KVizTakeRecord* sprint = scene->GetTakeInfo(KString("Sprint"));
    ASSERT_NE(sprint, nullptr);
    EXPECT_STREQ(sprint->mDescription.Buffer(), "fast");
    // The old name must be gone: a renamed take is not kept a second time.
    EXPECT_EQ(TakeCurve(*scene, "Box", "Run"), nullptr);
    ASSERT_NE(TakeCurve(*scene, "Box", "Sprint"), nullptr);
    EXPECT_EQ(TakeCurve(*scene, "Box", "Sprint")->GetKeyValue(0), 3.0f);
    // Under the name "Default" the channels go into the default take node.
    KVizNode* box = scene->FindNodeByName(KString("Box"));
    // Two keys and a first value of 1 identify the animation as that of "Walk", the take imported
    // as "Default".
    ASSERT_EQ(box->GetDefaultTakeNode()->GetTranslationXCurve()->GetKeyCount(), 2);
    EXPECT_EQ(box->GetDefaultTakeNode()->GetTranslationXCurve()->GetKeyValue(0), 1.0f);
}

// ---- settings -----------------------------------------------------------------------------------

TEST_F(KVizReaderViz6TakesTest, SettingsFieldsTheirDefaultsAndLimits) {
    // Each case has its own check function, which gets the scene that was read. The version5 text
    // is the inside of the settings section, so a case shows only the fields it is about.
    struct Case {
        const char* name;
        std::string version5;
        std::function<void(KVizScene&)> check;
    };
    const Case cases[] = {
        {"defaults without blocks", "Dummy: 1\n",
         [](KVizScene& s) {
             // The text holds one field that is not a settings block. It is there because VizFile
             // leaves out an empty section, and this case wants the section present with none of
             // its blocks.
             KVizSceneLightSettings& light = s.GetGlobalLightSettings();
             EXPECT_EQ(light.GetAmbientColor(), KVizColorRGBA(0.4, 0.4, 0.4, 0.0));
             EXPECT_EQ(light.GetFogStart(), 0.3);
             EXPECT_EQ(light.GetFogEnd(), 1000.0);
             EXPECT_EQ(s.GetGlobalTimeSettings().GetTimeMode(), 6);
             EXPECT_STREQ(s.GetGlobalCameraSettings().GetDefaultCamera(), "Producer Perspective");
         }},
        {"colours missing from their blocks keep the defaults",
         "AmbientRenderSettings: {\nVersion: 101\n}\nFogOptions: {\nFlogEnable: 1\n}\n",
         [](KVizScene& s) {
             // The blocks are present, but the colours are not. Fog is still switched on by the
             // block's only field, whose key has to be spelled as it is here.
             KVizSceneLightSettings& light = s.GetGlobalLightSettings();
             EXPECT_EQ(light.GetAmbientColor(), KVizColorRGBA(0.4, 0.4, 0.4, 0.0));
             EXPECT_EQ(light.GetFogColor(), KVizColorRGBA(1.0, 1.0, 1.0, 0.0));
             EXPECT_TRUE(light.GetFogEnable());
         }},
        {"fog start held by the end in place",
         "FogOptions: {\nFogStart: 2000\nFogEnd: 3000\nFogColor: 0.5,0.5,0.5,1\n}\n",
         [](KVizScene& s) {
             // The start is set first, while the end is still at its default of 1000, so 2000 is
             // cut to 1000. Only then does the end become 3000. Setting the end first would let
             // the start keep its 2000.
             EXPECT_EQ(s.GetGlobalLightSettings().GetFogStart(), 1000.0);
             EXPECT_EQ(s.GetGlobalLightSettings().GetFogEnd(), 3000.0);
         }},
        {"no planes: shadows stay off",
         "ShadowPlanes: {\nCount: 0\nUseShadow: 1\nShadowIntensity: 5\n}\n",
         [](KVizScene& s) {
             // Without planes the rest of the block has no effect: neither the switch nor the
             // intensity of 5 arrives.
             EXPECT_FALSE(s.GetGlobalLightSettings().GetShadowEnable());
             EXPECT_EQ(s.GetGlobalLightSettings().GetShadowIntensity(), 0.0);
         }},
        {"planes as many as are there, intensity held",
         "ShadowPlanes: {\nCount: 2147483647\nPlane: 1,2,3,0,0,1,1\nPlane: 0,0,0,0,1,0,0\n"
         "UseShadow: 1\nShadowIntensity: 500\n}\n",
         [](KVizScene& s) {
             // Two planes follow a count of 2147483647, so the count must be bounded by what is
             // there. In a plane line the first three values are the origin and the last is the
             // switch, which is why the second plane is off. The intensity of 500 is held at 300.
             KVizSceneLightSettings& light = s.GetGlobalLightSettings();
             ASSERT_EQ(light.GetShadowPlaneCount(), 2);
             EXPECT_EQ(light.GetShadowPlane(0)->mOrigin[2], 3.0);
             EXPECT_FALSE(light.GetShadowPlane(1)->mEnable);
             EXPECT_TRUE(light.GetShadowEnable());
             EXPECT_EQ(light.GetShadowIntensity(), 300.0);
         }},
        {"a frame rate by name", "Settings: {\nFrameRate: \"PAL\"\nTimeMode: 3\n}\n",
         [](KVizScene& s) {
             // Both fields are present, and the name decides; TimeMode is not used when the name
             // is known.
             EXPECT_EQ(s.GetGlobalTimeSettings().GetTimeMode(), KTime::ConvertTimeModeNameToMode("PAL"));
         }},
        {"a frame rate by code", "Settings: {\nFrameRate: \"0.0\"\nTimeMode: 2\n}\n",
         [](KVizScene& s) {
             // "0.0" is not taken as a rate's name, so the number in TimeMode counts. It is a code
             // that has to be converted, not the mode itself.
             EXPECT_EQ(s.GetGlobalTimeSettings().GetTimeMode(), KTime::ConvertFrameRateCodeToMode(2));
         }},
        {"an unknown frame rate", "Settings: {\nFrameRate: \"fast\"\nTimeMode: 2\n}\n",
         [](KVizScene& s) { EXPECT_EQ(s.GetGlobalTimeSettings().GetTimeMode(), 6); }},
        {"timeline and markers",
         "Settings: {\nFrameRate: \"PAL\"\nTimeLineStartTime: " + Ticks(-1.0) +
             "\nTimeLineStopTime: " + Ticks(4.0) +
             "\nTimeMarker: \"Marker::Hit\" {\nTime: " + Ticks(2.0) +
             "\nLoop: 1\n}\nTimeMarker: \"Bare\"\nTimeMarker: \"Miss\" {\n}\n"
             "ReferenceTimeIndex: 1\n}\n",
         [](KVizScene& s) {
             // The markers kept are "Hit" and "Miss". "Hit" has lost its "Marker::" prefix, and
             // index 1 selects "Miss", so the index counts the markers that were kept.
             KVizSceneTimeSettings& time = s.GetGlobalTimeSettings();
             KVizTimeSpan span;
             time.GetTimelineTimeSpan(span);
             EXPECT_EQ(span.mStart.Get(), -kSecond);
             EXPECT_EQ(span.mStop.Get(), 4 * kSecond);
             ASSERT_EQ(time.GetTimeMarkerCount(), 2) << "a marker without a block is left out";
             EXPECT_STREQ(time.GetTimeMarker(0)->mName.Buffer(), "Hit");
             EXPECT_EQ(time.GetTimeMarker(0)->mTime.Get(), 2 * kSecond);
             EXPECT_TRUE(time.GetTimeMarker(0)->mLoop);
             EXPECT_EQ(time.GetCurrentTimeMarker(), 1);
         }},
        {"a marker index out of range",
         "Settings: {\nTimeMarker: \"A\" {\n}\nReferenceTimeIndex: 9\n}\n",
         [](KVizScene& s) { EXPECT_EQ(s.GetGlobalTimeSettings().GetCurrentTimeMarker(), -1); }},
        {"a producer camera by its model name",
         "RendererSetting: {\nDefaultCamera: \"Model::Producer Front\"\nDefaultViewingMode: 1\n}\n",
         [](KVizScene& s) {
             // The class prefix is removed. The name is accepted although the file has no such
             // node, so producer cameras are known to the reader without being in the scene.
             EXPECT_STREQ(s.GetGlobalCameraSettings().GetDefaultCamera(), "Producer Front");
             EXPECT_EQ(s.GetGlobalCameraSettings().GetDefaultViewingMode(), 1);
         }},
        {"a scene node as camera",
         "RendererSetting: {\nDefaultCamera: \"Model::Box\"\n}\n",
         [](KVizScene& s) {
             // A name that is not a producer camera is looked for among the scene's nodes. Box is
             // found there, and that is enough: it need not be a camera.
             EXPECT_STREQ(s.GetGlobalCameraSettings().GetDefaultCamera(), "Box");
         }},
        {"a camera nobody has", "RendererSetting: {\nDefaultCamera: \"Model::Nobody\"\n}\n",
         [](KVizScene& s) {
             // Neither a producer camera nor a node: the default stays, and the setting does not
             // point at a camera that does not exist.
             EXPECT_STREQ(s.GetGlobalCameraSettings().GetDefaultCamera(), "Producer Perspective");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Put("settings.viz", VizFile("", c.version5));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* scene = Read(path, reader);
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        c.check(*scene);
        // Each case must also leave an object called "GlobalToolsSettings" in the scene, whatever
        // its text holds. The next test checks the opposite when the option is off.
        KClassId plain = KVizObject::ClassId;
        bool tools = false;
        for (int i = 0; i < scene->GetSrcObjectCount(plain); ++i) {
            tools = tools || KString(scene->GetSrcObject(plain, i)->GetName()) ==
                                 "GlobalToolsSettings";
        }
        EXPECT_TRUE(tools);
    }
}

TEST_F(KVizReaderViz6TakesTest, WithoutGlobalSettingsTheBlockIsSkippedWhole) {
    const std::string path =
        Put("skip.viz", VizFile("", "ShadowPlanes: {\nCount: 1\nPlane: 1,2,3,0,0,1,1\n}\n"));
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(path, reader, nullptr, [](KVizStreamOptionsVizReader& options) {
        options.GetOption("GLOBAL SETTINGS").SetBool(false);
    });
    ASSERT_NE(scene, nullptr);
    // The file has one shadow plane, so a count of 0 shows that the settings were skipped and not
    // merely absent.
    EXPECT_EQ(scene->GetGlobalLightSettings().GetShadowPlaneCount(), 0);
    for (int i = 0; i < scene->GetSrcObjectCount(KVizObject::ClassId); ++i) {
        EXPECT_STRNE(scene->GetSrcObject(KVizObject::ClassId, i)->GetName(),
                     "GlobalToolsSettings");
    }
}

// ---- hostile values -----------------------------------------------------------------------------

TEST_F(KVizReaderViz6TakesTest, HostileTakesEndInWarningsNotInCrashesOrHangs) {
    const std::string far = Ticks(1e7);
    // The last field starts at -1, which means that no value is checked. The values that are
    // checked are not negative, so the sign alone is enough to tell.
    struct Case {
        const char* name;
        std::string takes;
        int offsetType;
        std::int64_t offset;
        const char* warning;
        // X of Box's translation at half a second in the take, when it is known.
        double xAtHalfSecond = -1.0;
    };
    // A span of 1e7 seconds at 30 frames a second would be 300 million keys, so baking and merging
    // must refuse it and leave the animation linked. In the offset case the first key lies a
    // million seconds before 0: moving it to the largest 64-bit time needs a shift that no longer
    // fits in 64 bits. The last two cases cover ids that do not match or repeat, and a path
    // outside the folder.
    const Case cases[] = {
        {"a warp over years",
         "Take: \"Walk\" {\nTimeWarps: {\n" + TimeWarp(1, Curve({{0.0, 0.0}, {1e7, 1.0}})) + "}\n" +
             Translation("Box", Curve({{0.0, 0.0}, {1.0, 1.0}}), 1) + "}\n",
         1, 0, "a time warp over too long a time was not baked",
         0.0},  // not baked, still warped: the warp has barely moved by then
        {"layers over years",
         "Take: \"Walk\" {\nModel: \"Model::Box\" {\nChannel: \"Transform\" {\nChannel: \"T\" {\n"
         "Channel: \"X\" {\n" + Curve({{0.0, 0.0}, {1e7, 1.0}}) +
             "}\nLayerChannel: \"T\" {\nChannel: \"X\" {\n" + Curve({{0.0, 1.0}}) +
             "}\nLayerID: 1\nLayerType: 1\n}\n}\n}\n}\n}\n",
         1, 0, "animation layers over too long a time were not merged",
         1.0 + 0.5e-7},  // the layer still adds its 1
        {"an offset past the end of time",
         "Take: \"Walk\" {\n" + Translation("Box", Curve({{-1e6, 0.0}, {1.0, 1.0}})) + "}\n", 0,
         std::numeric_limits<std::int64_t>::max(), "a take offset out of the time range"},
        {"a warp id nobody defines and repeated ids",
         "Take: \"Walk\" {\nTimeWarps: {\n" + TimeWarp(3, Curve({{0.0, 0.0}, {1.0, 1.0}})) +
             TimeWarp(3, Curve({{0.0, 0.0}, {1.0, 2.0}})) + "}\n" +
             Translation("Box", Curve({{0.0, 0.0}, {1.0, 1.0}}), 9) + "}\n",
         1, 0, "time warps that no channel uses were ignored"},
        {"an absolute take file", "Take: \"Walk\" {\nFileName: \"/etc/hostname\"\n}\n", 1, 0,
         "outside the file's folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Put("hostile.viz", VizFile(c.takes));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* scene = Read(path, reader, nullptr, [&](KVizStreamOptionsVizReader& options) {
            // Merging has to be on, or the limits on long warps and layers would not be reached at
            // all.
            options.GetOption("MERGE LAYER AND TIMEWARP").SetBool(true);
            // Each case has a single take, so record 0 is always the one. Type 1 with an offset of
            // 0 is a relative shift by nothing and keeps the other cases free of any movement.
            options.GetTakeInfo(0)->mImportOffsetType = c.offsetType;
            options.GetTakeInfo(0)->mImportOffset = KTime(c.offset);
        });
        // Even the worst values here must not fail the read: the scene comes back, and the trouble
        // is told in the info text.
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        EXPECT_NE(Info(reader).find(c.warning), std::string::npos) << Info(reader);
        if (c.xAtHalfSecond < 0.0) continue;
        KFCurveNode* t = TakeChannel(*scene, "Box", "Walk", "T");
        ASSERT_NE(t, nullptr);
        double values[3] = {};
        t->Evaluate(values, KTime(kSecond / 2));
        // The warp has advanced only 0.5e-7 seconds, so X is practically 0; without the warp it
        // would be 0.5. In the layer case the value is 1 plus a rest far below the tolerance, so
        // the check separates a layer added once from one that is lost or added twice.
        EXPECT_NEAR(values[0], c.xAtHalfSecond, 1e-4);
    }
}

}  // namespace
