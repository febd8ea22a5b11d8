// Animations: targets, samplers, key values, interpolations, tangents and the take span.
#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "formats/collada/tests/collada_test_support.h"
#include "scene/kviz_geometry.h"

namespace {

// Each test writes a small document as text, reads it through the base fixture's helpers and then
// looks at the curves, take spans and messages that come out. The free functions below build the
// XML.
class ColladaAnimationsTest : public ColladaTest {
protected:
    // Selects "Take 001" on the named node and returns that take's node, or null when the scene
    // has no such node. The selection stays on the node afterwards, so a test that evaluates
    // transforms by hand must make the same SetCurrentTakeNode call first.
    KVizTakeNode* Take(KVizScene* scene, const char* node) {
        KVizNode* found = Find(scene, node);
        if (!found) return nullptr;
        found->SetCurrentTakeNode("Take 001");
        return found->GetCurrentTakeNode();
    }
};

// Here count is the number of accessor elements, not of numbers: "1 2 3 4 5 6" with count 2 and
// stride 3 is two elements of three. The array takes the id with "-a" appended, which the accessor
// refers to, so one id passed in yields two in the document.
std::string Floats(const char* id, const std::string& values, int count, int stride = 1) {
    return std::string("<source id=\"") + id + "\"><float_array id=\"" + id + "-a\">" + values +
           "</float_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" +
           std::to_string(count) + "\" stride=\"" + std::to_string(stride) +
           "\"/></technique_common></source>";
}

// Has the same shape as Floats but writes no stride, so there is one name per element. The
// interpolation lists rely on this: their count is the number of keys.
std::string NameArray(const char* id, const std::string& names, int count) {
    return std::string("<source id=\"") + id + "\"><Name_array id=\"" + id + "-a\">" + names +
           "</Name_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" +
           std::to_string(count) + "\"/></technique_common></source>";
}

// One animation with a channel to target, times and values (count values with stride), and the
// other sampler inputs given.
std::string Animation(const char* id, const std::string& target, const std::string& times,
                      int timeCount, const std::string& values, int valueCount, int stride,
                      const std::string& more = "", const std::string& moreInputs = "") {
    // All ids inside the animation derive from this prefix: "-in" for times, "-out" for values and
    // "-s" for the sampler. BrokenSamplers searches for these exact strings, so a change of suffix
    // must be made there too. Whole sources passed in `more` land before the sampler, while
    // `moreInputs` lands inside it, and the two must agree on their ids.
    const std::string prefix = id;
    return std::string("<animation id=\"") + id + "\">" +
           Floats((prefix + "-in").c_str(), times, timeCount) +
           Floats((prefix + "-out").c_str(), values, valueCount, stride) + more + "<sampler id=\"" +
           prefix + "-s\"><input semantic=\"INPUT\" source=\"#" + prefix +
           "-in\"/><input semantic=\"OUTPUT\" source=\"#" + prefix + "-out\"/>" + moreInputs +
           "</sampler><channel source=\"#" + prefix + "-s\" target=\"" + target +
           "\"/></animation>";
}

// The rotation "rx" turns about X and can be keyed on a single rotation curve. The one called
// "odd" turns about the slanted axis (0, 1, 1), which matches no single curve, so a channel to its
// angle must end in a warning.
const char kNodes[] =
    "<node id=\"n\"><translate sid=\"t\">0 0 0</translate><rotate sid=\"rx\">1 0 0 0</rotate>"
    "<rotate sid=\"odd\">0 1 1 10</rotate><scale sid=\"s\">1 1 1</scale></node>";

// Flattens a curve into (seconds, value) pairs so that a whole curve is compared in one
// expectation. A null curve gives an empty list, the same as a curve without keys.
std::vector<std::pair<double, float>> Keys(KFCurve* curve) {
    std::vector<std::pair<double, float>> keys;
    for (int i = 0; curve && i < curve->GetKeyCount(); ++i) {
        keys.emplace_back(curve->GetKeyTime(i).GetSeconds(), curve->GetKeyValue(i));
    }
    return keys;
}

TEST_F(ColladaAnimationsTest, TransformChannelsKeyTheirCurves) {
    // With stride 3 each time takes three numbers: "1 2 3 4 5 6" at times 1 and 4 gives X the
    // values 1 and 4, and Z the values 3 and 6. Animation a4 repeats time 1 with the values 2 and
    // 9, and the 2 that came first is kept. The last three fail to resolve in different ways
    // (unknown member, unknown sid, unknown node), and the read must still succeed.
    const std::string animations = Animation("a1", "n/t", "1 4", 2, "1 2 3 4 5 6", 2, 3) +
                                   Animation("a2", "n/rx.ANGLE", "0.5 2", 2, "10 20", 2, 1) +
                                   Animation("a3", "n/odd.ANGLE", "0 1", 2, "0 5", 2, 1) +
                                   Animation("a4", "n/s.Y", "0 1 1 2", 4, "1 2 9 3", 4, 1) +
                                   Animation("a5", "n/t.W", "0", 1, "0", 1, 1) +
                                   Animation("a6", "n/nothing", "0", 1, "0", 1, 1) +
                                   Animation("a7", "ghost/t", "0", 1, "0 0 0", 1, 3);
    KVizScene* scene = ReadOk(Document("<library_animations>" + animations +
                                       "</library_animations>" + VisualScene(kNodes)));
    ASSERT_NE(scene, nullptr);
    KVizTakeNode* take = Take(scene, "n");
    ASSERT_NE(take, nullptr);
    using Keyed = std::vector<std::pair<double, float>>;
    EXPECT_EQ(Keys(take->GetTranslationXCurve()), (Keyed{{1.0, 1.0f}, {4.0, 4.0f}}));
    EXPECT_EQ(Keys(take->GetTranslationZCurve()), (Keyed{{1.0, 3.0f}, {4.0, 6.0f}}));
    EXPECT_EQ(Keys(take->GetRotationXCurve()), (Keyed{{0.5, 10.0f}, {2.0, 20.0f}}));
    // A time met again makes no second key.
    EXPECT_EQ(Keys(take->GetScalingYCurve()), (Keyed{{0.0, 1.0f}, {1.0, 2.0f}, {2.0, 3.0f}}));
    // Animation a1 has no INTERPOLATION input, so this pins the default.
    EXPECT_EQ(take->GetTranslationXCurve()->GetKeyInterpolation(0), KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_TRUE(HasMessage("Warning: could not find curve for target n/odd.ANGLE")) << Messages();
    EXPECT_TRUE(HasMessage("Warning: unknown target in animation channel: W"));
    EXPECT_TRUE(HasMessage("Warning: unknown animation channel: n/nothing"));
    EXPECT_TRUE(HasMessage("Warning: node channel not found for animation: ghost/t"));
    const KVizTakeRecord* record = scene->GetTakeInfo("Take 001");
    ASSERT_NE(record, nullptr);
    // The start comes from keys at 0, such as those of a4, and the stop from a1's last key at 4.
    EXPECT_DOUBLE_EQ(record->mLocalTimeSpan.mStart.GetSeconds(), 0.0);
    EXPECT_DOUBLE_EQ(record->mLocalTimeSpan.mStop.GetSeconds(), 4.0);
}

TEST_F(ColladaAnimationsTest, TheTakeSpanCoversEveryKey) {
    // The earliest key, 0.5, sits in an animation nested inside another, and the latest, 4, in one
    // at the top level. The span is right only if both levels are read and merged.
    KVizScene* scene = ReadOk(
        Document("<library_animations>" + Animation("a1", "n/t.X", "1 4", 2, "0 0", 2, 1) +
                 "<animation id=\"outer\">" + Animation("a2", "n/t.Y", "0.5 2", 2, "0 0", 2, 1) +
                 "</animation></library_animations>" + VisualScene(kNodes)));
    ASSERT_NE(scene, nullptr);
    const KVizTakeRecord* record = scene->GetTakeInfo("Take 001");
    ASSERT_NE(record, nullptr);
    EXPECT_DOUBLE_EQ(record->mLocalTimeSpan.mStart.GetSeconds(), 0.5);
    // The start is checked on the local span and the stop on the reference span, so both spans
    // have to be filled in.
    EXPECT_DOUBLE_EQ(record->mReferenceTimeSpan.mStop.GetSeconds(), 4.0);
}

TEST_F(ColladaAnimationsTest, InterpolationsAndTangents) {
    const std::string step = NameArray("a1-i", "STEP LINEAR", 2);
    const std::string bezier = NameArray("a2-i", "BEZIER BEZIER HERMITE", 3);
    // One tangent number per key, for keys at 0, 1 and 3 seconds. The two that matter below are
    // the out tangent 2 at the first key and the in tangent -1 at the second; both belong to the
    // first interval, which is one second long.
    const std::string tangents = Floats("a3-it", "0 -1 0", 3) + Floats("a3-ot", "2 0 0", 3) +
                                 NameArray("a3-i", "BEZIER BEZIER BEZIER", 3);
    KVizScene* scene = ReadOk(
        Document("<library_animations>" +
                 Animation("a1", "n/t.X", "0 1", 2, "0 1", 2, 1, step,
                           "<input semantic=\"INTERPOLATION\" source=\"#a1-i\"/>") +
                 Animation("a2", "n/t.Y", "0 1 2", 3, "0 1 0", 3, 1, bezier,
                           "<input semantic=\"INTERPOLATION\" source=\"#a2-i\"/>") +
                 Animation("a3", "n/t.Z", "0 1 3", 3, "0 1 0", 3, 1, tangents,
                           "<input semantic=\"IN_TANGENT\" source=\"#a3-it\"/><input semantic="
                           "\"OUT_TANGENT\" source=\"#a3-ot\"/><input semantic=\"INTERPOLATION\" "
                           "source=\"#a3-i\"/><input semantic=\"WEIRD\" source=\"#a3-i\"/>") +
                 "</library_animations>" + VisualScene(kNodes)));
    ASSERT_NE(scene, nullptr);
    KVizTakeNode* take = Take(scene, "n");
    KFCurve* x = take->GetTranslationXCurve();
    EXPECT_EQ(x->GetKeyInterpolation(0), KFCURVE_INTERPOLATION_CONSTANT);
    EXPECT_EQ(x->GetKeyInterpolation(1), KFCURVE_INTERPOLATION_LINEAR);
    KFCurve* y = take->GetTranslationYCurve();
    EXPECT_EQ(y->GetKeyInterpolation(0), KFCURVE_INTERPOLATION_CUBIC);
    // A BEZIER key without tangent inputs gets automatic tangents. The mode is masked because just
    // this flag is of interest here.
    EXPECT_EQ(y->GetKeyTangentMode(0) & KFCURVE_TANGENT_AUTO, KFCURVE_TANGENT_AUTO);
    // The third key was written as HERMITE, so a cubic result shows the fallback that the warning
    // announces.
    EXPECT_EQ(y->GetKeyInterpolation(2), KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_TRUE(
        HasMessage("Warning: this interpolation type is not supported: HERMITE It will be "
                   "interpreted as BEZIER."));
    KFCurve* z = take->GetTranslationZCurve();
    EXPECT_EQ(z->GetKeyTangentMode(0) & KFCURVE_TANGENT_USER, KFCURVE_TANGENT_USER);
    // A tangent is the handle's value offset a weight's share of the interval away.
    EXPECT_NEAR(z->GetRightDerivative(0), 2.0 / (1.0 / 3.0), 1e-3);
    // With a weight of one third and an interval of one second, the handle lies 1/3 s away. The
    // out tangent 2 therefore becomes a slope of 6 at the first key, and the in tangent -1 a slope
    // of -3 at the second.
    EXPECT_NEAR(z->GetLeftDerivative(1), -1.0 / (1.0 / 3.0), 1e-3);
    EXPECT_TRUE(HasMessage("Warning: unknown animation source: WEIRD"));
}

TEST_F(ColladaAnimationsTest, ShortOutputsMakeKeysForTheValuesPresent) {
    // Three times with stride 3 call for 9 numbers, but 6 are given. They fill two whole keys, and
    // the time 2 is left without one; the read itself still succeeds.
    KVizScene* scene = ReadOk(Document("<library_animations>" +
                                       Animation("a1", "n/t", "0 1 2", 3, "1 2 3 4 5 6", 2, 3) +
                                       "</library_animations>" + VisualScene(kNodes)));
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(
        HasMessage("Warning: Number of outputs (6), in tangents (0), out tangents (0)  or "
                   "interpolation (0) not the number expected (9)."))
        << Messages();
    EXPECT_EQ(Take(scene, "n")->GetTranslationYCurve()->GetKeyCount(), 2);
}

TEST_F(ColladaAnimationsTest, CameraLightAndMorphChannels) {
    // The channels below address these library elements by id and sid, not the nodes that instance
    // them. The intensity sits in the light's MAYA technique, outside technique_common, and must
    // be found there as well.
    const std::string libraries =
        "<library_cameras><camera id=\"cam\"><optics><technique_common><perspective>"
        "<xfov sid=\"xfov\">40</xfov></perspective></technique_common></optics></camera>"
        "</library_cameras><library_lights><light id=\"lamp\"><technique_common><point>"
        "<color sid=\"color\">1 1 1</color></point></technique_common><technique profile=\"MAYA\">"
        "<intensity sid=\"intensity\">1</intensity></technique></light></library_lights>"
        "<library_controllers><controller id=\"morph\"><morph source=\"#g\" method=\"RELATIVE\">"
        "<source id=\"targets\"><Name_array id=\"ta\">t1</Name_array><technique_common><accessor "
        "source=\"#ta\" count=\"1\"/></technique_common></source>" +
        Floats("mw", "0", 1) +
        "<targets><input semantic=\"MORPH_TARGET\" source=\"#targets\"/><input semantic="
        "\"MORPH_WEIGHT\" source=\"#mw\"/></targets></morph></controller></library_controllers>"
        "<library_geometries>" +
        QuadGeometry("g") + QuadGeometry("t1") + "</library_geometries>";
    // A morph weight is addressed as a source id with an index, "mw(0)", with no node part and no
    // slash.
    const std::string animations =
        "<library_animations>" + Animation("a1", "cam/xfov", "0 1", 2, "40 60", 2, 1) +
        Animation("a2", "lamp/intensity", "0 1", 2, "1 1.5", 2, 1) +
        Animation("a3", "lamp/color", "0", 1, "1 0.5 0", 1, 3) +
        Animation("a4", "mw(0)", "0 1", 2, "0 0.25", 2, 1) +
        Animation("a5", "n/t", "0", 1, "0 0 0", 1, 3) + "</library_animations>";
    KVizScene* scene = ReadOk(Document(
        libraries + animations +
        VisualScene("<node id=\"c\"><instance_camera url=\"#cam\"/></node><node id=\"l\">"
                    "<instance_light url=\"#lamp\"/></node><node id=\"m\"><instance_controller "
                    "url=\"#morph\"/></node>" +
                    std::string(kNodes))));
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(HasErrors()) << Messages();
    using Keyed = std::vector<std::pair<double, float>>;
    // The curves appear on the node that instances the camera or light, although the channel names
    // the library element.
    EXPECT_EQ(Keys(Take(scene, "c")->GetFieldOfViewCurve()), (Keyed{{0.0, 40.0f}, {1.0, 60.0f}}));
    // Intensity is scaled by 100 on reading, so 1 and 1.5 become 100 and 150. The morph weight
    // below is scaled alike: 0.25 becomes 25.
    EXPECT_EQ(Keys(Take(scene, "l")->GetIntensityCurve()), (Keyed{{0.0, 100.0f}, {1.0, 150.0f}}));
    EXPECT_EQ(Keys(Take(scene, "l")->GetColorYCurve()), (Keyed{{0.0, 0.5f}}));
    KVizNode* morphed = Find(scene, "m");
    // Shape channels belong to a geometry, so the node's own geometry is passed along with the
    // index 0 of its one morph target.
    KFCurve* weight = Take(scene, "m")->GetShapeChannel(morphed->GetGeometry(), 0);
    EXPECT_EQ(Keys(weight), (Keyed{{0.0, 0.0f}, {1.0, 25.0f}}));
}

TEST_F(ColladaAnimationsTest, BrokenSamplers) {
    // A channel without its sampler is skipped; one whose output source is missing fails.
    std::string noSampler = Animation("a1", "n/t", "0", 1, "0 0 0", 1, 3);
    // The 14 is the length of source="#a1-s" including both quotes. The sampler itself stays in
    // the document; it is the channel that now points at an id nobody has.
    noSampler.replace(noSampler.find("source=\"#a1-s\""), 14, "source=\"#zz\"");
    KVizScene* scene = ReadOk(Document("<library_animations>" + noSampler +
                                       "</library_animations>" + VisualScene(kNodes)));
    EXPECT_EQ(Take(scene, "n")->GetTranslationXCurve()->GetKeyCount(), 0);
    // Skipping such a channel is silent: not even a warning is expected.
    EXPECT_TRUE(MessageList().empty()) << Messages();

    // The fixture is set up again before each further document. From here on `scene` merely serves
    // as the output argument of reads that must fail, and nothing is read through it.
    SetUp();
    std::string noOutput = Animation("a1", "n/t", "0", 1, "0 0 0", 1, 3);
    // The closing quote in the search text matters: the accessor's source begins the same way but
    // goes on with "-a", so the match falls on the sampler's OUTPUT input. The 16 is that text's
    // length.
    noOutput.replace(noOutput.find("source=\"#a1-out\""), 16, "source=\"#zz\"");
    EXPECT_FALSE(Read(
        Document("<library_animations>" + noOutput + "</library_animations>" + VisualScene(kNodes)),
        scene));
    EXPECT_TRUE(HasMessage("ERROR: reading array in <source>: #zz")) << Messages();

    SetUp();
    // A target with an index in parentheses is looked up as a morph weight. When that fails the
    // whole read fails, whereas a missing node such as ghost/t above just costs a warning.
    EXPECT_FALSE(
        Read(Document("<library_animations>" + Animation("a1", "nowhere(0)", "0", 1, "0", 1, 1) +
                      "</library_animations>" + VisualScene(kNodes)),
             scene));
    EXPECT_TRUE(HasMessage("ERROR: shape not found for animation: nowhere(0)")) << Messages();
}

TEST(ColladaAnimationTarget, PartsOfATarget) {
    // The node is what stands before the slash, and stays empty without one, even if the path is
    // not. The member starts after the first dot, so "a/b.c.d" gives "c.d", or it is the text
    // between parentheses.
    const struct {
        const char* target;
        const char* node;
        const char* path;
        const char* member;
    } cases[] = {
        {"node1/rotateY.ANGLE", "node1", "node1/rotateY", "ANGLE"},
        {"node1/translate", "node1", "node1/translate", ""},
        {"weights(3)", "", "weights", "3"},
        {"a/b.c.d", "a", "a/b", "c.d"},
        {"plain", "", "plain", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        // Fresh strings for every case, so a part the parser left unset could not pass with the
        // value of the case before.
        KString node;
        KString path;
        KString member;
        KVizReaderCollada::ParseAnimationTarget(c.target, node, path, member);
        // EXPECT_STREQ tells null from "", so an absent part has to come back as an empty string.
        EXPECT_STREQ(node.Buffer(), c.node) << c.target;
        EXPECT_STREQ(path.Buffer(), c.path) << c.target;
        EXPECT_STREQ(member.Buffer(), c.member) << c.target;
    }
}

}  // namespace

namespace {

// The row-vector matrix of a document's sixteen numbers (rows, translation last in each).
KVizAffineMatrix FromDocument(const std::vector<double>& values) {
    KVizAffineMatrix m;
    // Transposes while copying: the number at k = 3, the X translation in the document, goes to
    // mData[3][0], and the one at k = 11, the Z translation, to mData[3][2]. The list must hold at
    // least sixteen numbers.
    for (int k = 0; k < 16; ++k) m.mData[k % 4][k / 4] = values[static_cast<std::size_t>(k)];
    return m;
}

// Returns the largest absolute difference between matching elements, so one tolerance bounds all
// sixteen.
double Distance(const KVizAffineMatrix& a, const KVizAffineMatrix& b) {
    double largest = 0.0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) largest = std::max(largest, std::fabs(a.mData[r][c] - b.mData[r][c]));
    return largest;
}

KTime Seconds(double seconds) {
    KTime time;
    time.SetSeconds(seconds);
    return time;
}

// Three matrix keys: the identity; turned 90 degrees about Z and moved; scaled unevenly and
// turned 170 degrees about Y.
const std::vector<double> kMatrixKeys[3] = {
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {0, -1, 0, 5, 1, 0, 0, 0, 0, 0, 1, -2, 0, 0, 0, 1},
    {-1.969616, 0, 0.694593, 1, 0, 3, 0, 2, -0.347296, 0, -3.939231, 3, 0, 0, 0, 1}};

// std::to_string writes six decimals, which is as many as the key constants have, so they reach
// the document unchanged. Every number is followed by a space, so further text can be appended
// directly.
std::string MatrixKeysText(const std::vector<std::vector<double>>& keys) {
    std::string text;
    for (const auto& key : keys)
        for (double value : key) text += std::to_string(value) + " ";
    return text;
}

}  // namespace

// An animated <matrix> keys the node's translation, rotation and scaling: at every key the node
// stands where the key's matrix puts it (composed with the node's other transforms, and below a
// parent whose rest matrix is sheared), and between keys it moves on. A key holding a shear the
// node cannot hold is read as the nearest one, with a warning, its origin exact.
TEST_F(ColladaAnimationsTest, AnimatedMatricesKeyTheNodesCurves) {
    const std::vector<std::vector<double>> keys(std::begin(kMatrixKeys), std::end(kMatrixKeys));
    const std::string identity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    const std::string sheared = "1 0.5 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    // Every channel but a5 passes whole matrices with stride 16. The first three put the same keys
    // on a plain node, behind a translate and below a sheared parent. In a4 the second key is
    // sheared, a7 steps from the turned key to the identity, and a5 asks for a member that a
    // matrix does not have.
    const std::string animations =
        "<library_animations>" + Animation("a1", "n/transform", "0 1 2", 3, MatrixKeysText(keys), 3, 16) +
        Animation("a2", "after/m", "0 1 2", 3, MatrixKeysText(keys), 3, 16) +
        Animation("a3", "kid/m", "0 1 2", 3, MatrixKeysText(keys), 3, 16) +
        Animation("a4", "bent/m", "0 1", 2, identity + " " + sheared, 2, 16) +
        Animation("a7", "held/m", "0 1", 2, MatrixKeysText({keys[1], keys[0]}), 2, 16,
                  NameArray("a7-i", "STEP LINEAR", 2),
                  "<input semantic=\"INTERPOLATION\" source=\"#a7-i\"/>") +
        Animation("a5", "n/transform.X", "0", 1, identity, 1, 16) +
        Animation("a6", "wild/m", "0 1 2", 3,
                  "nan inf -inf 1e300 0 0 0 0 0 0 0 0 0 0 0 1 1e300 1e-300 0 -1e300 0 -1e300 0 0 "
                  "0 0 1e300 7 0 0 0 1 " + identity, 3, 16) +
        "</library_animations>";
    const std::string nodes =
        "<node id=\"n\"><matrix sid=\"transform\">" + identity + "</matrix></node>"
        "<node id=\"after\"><translate>0 7 0</translate><matrix sid=\"m\">" + identity +
        "</matrix></node><node id=\"shear\"><matrix>" + sheared + "</matrix><node id=\"kid\">"
        "<matrix sid=\"m\">" + identity + "</matrix></node></node><node id=\"bent\"><matrix "
        "sid=\"m\">" + identity + "</matrix></node><node id=\"held\"><matrix sid=\"m\">" + identity + "</matrix></node><node id=\"wild\"><matrix sid=\"m\">" + identity +
        "</matrix></node>";
    KVizScene* scene = ReadOk(Document(animations + VisualScene(nodes)));
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(HasErrors()) << Messages();
    // The whole-matrix channel must be recognised; the complaint expected next is about the member
    // X of a5.
    EXPECT_FALSE(HasMessage("Warning: unknown animation channel: n/transform")) << Messages();
    EXPECT_TRUE(HasMessage("Warning: unknown target in animation channel: X")) << Messages();
    KVizAffineMatrix up;
    // Translation lies in the last row of this layout, so this is the node's translate of 0 7 0.
    up.mData[3][1] = 7.0;
    KVizAffineMatrix shear = FromDocument({1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const struct {
        const char* mNode;
        KVizAffineMatrix mAfter;  // what follows the key's matrix (a * b applies b first)
    } cases[] = {{"n", KVizAffineMatrix()}, {"after", up}, {"kid", shear}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mNode);
        KVizNode* node = Find(scene, c.mNode);
        ASSERT_NE(node, nullptr);
        node->SetCurrentTakeNode("Take 001");
        for (std::size_t k = 0; k < keys.size(); ++k) {
            // The key's matrix acts first, then the translate or the parent's shear. For "after"
            // the second key's origin (5, 0, -2) ends at (5, 7, -2); for "kid" the third key's
            // origin (1, 2, 3) ends at (2, 2, 3), because the shear adds half of Y to X.
            const KVizAffineMatrix expected = c.mAfter * FromDocument(keys[k]);
            // Keys lie at 0, 1 and 2 seconds, so the index doubles as the time.
            EXPECT_LT(Distance(node->EvaluateGlobalTransformAtTime(Seconds(double(k))), expected), 1e-4)
                << "key " << k;
        }
        // Half-way through the first step: half-way there, turned 45 degrees.
        const KVizAffineMatrix half = node->EvaluateGlobalTransformAtTime(Seconds(0.5));
        // The mean of the first two origins, (0, 0, 0) and (5, 0, -2), is (2.5, 0, -1), and what
        // follows the key is applied to it. The comparison covers the origin alone.
        const KVizVec4 origin =
            (c.mAfter * FromDocument({1, 0, 0, 2.5, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 1})).GetT();
        EXPECT_LT((half.GetT() - origin).Length(), 1e-4);
    }
    KVizNode* bent = Find(scene, "bent");
    bent->SetCurrentTakeNode("Take 001");
    EXPECT_TRUE(HasMessage("Warning: The matrix animation of node bent holds a shear the node "
                           "cannot hold in every key: its keys are read as the nearest "
                           "translation, rotation and scaling (its origin exact)"))
        << Messages();
    // The first key is the identity and holds no shear, so it must come back unchanged even though
    // the other key is approximated.
    EXPECT_LT(Distance(bent->EvaluateGlobalTransformAtTime(Seconds(0.0)), KVizAffineMatrix()), 1e-6);
    // A STEP key holds its matrix up to the next key; one interpolation a key is no mismatch.
    KVizNode* held = Find(scene, "held");
    held->SetCurrentTakeNode("Take 001");
    // At 0.9 s linear interpolation would already have brought X from 5 down to 0.5; the step
    // keeps it at 5.
    EXPECT_LT(Distance(held->EvaluateGlobalTransformAtTime(Seconds(0.9)), FromDocument(keys[1])), 1e-4);
    EXPECT_EQ(Messages().find("Number of outputs"), std::string::npos) << Messages();
    // Numbers out of every range make keys, never undefined arithmetic; a sound key after them
    // still places the node.
    KVizNode* wild = Find(scene, "wild");
    wild->SetCurrentTakeNode("Take 001");
    // The third key, at 2 s, is the identity, after two keys with nan, infinities and values
    // around 1e300.
    EXPECT_LT(Distance(wild->EvaluateGlobalTransformAtTime(Seconds(2.0)), KVizAffineMatrix()), 1e-6);
}

// A light's colour channel keys what it addresses: one component (R, G, B) or all three.
TEST_F(ColladaAnimationsTest, LightColourChannelsKeyTheirComponents) {
    const std::string lights =
        "<library_lights><light id=\"lamp\"><technique_common><point><color sid=\"color\">1 1 1"
        "</color></point></technique_common></light></library_lights>";
    const std::string animations =
        "<library_animations>" + Animation("r", "lamp/color.R", "0 1", 2, "0.25 0.5", 2, 1) +
        Animation("b", "lamp/color.B", "0 2", 2, "1 0", 2, 1) +
        Animation("all", "lamp2/color", "0 1", 2, "0.1 0.2 0.3 0.4 0.5 0.6", 2, 3) +
        "</library_animations>";
    std::string twice = lights;
    // Inserting in front of the closing tag keeps the second light inside the same library. Both
    // lights use the sid "color", so the id before the slash has to tell them apart.
    twice.insert(twice.find("</library_lights>"),
                 "<light id=\"lamp2\"><technique_common><point><color sid=\"color\">1 1 1</color>"
                 "</point></technique_common></light>");
    KVizScene* scene = ReadOk(Document(
        twice + animations +
        VisualScene("<node id=\"l\"><instance_light url=\"#lamp\"/></node><node id=\"l2\">"
                    "<instance_light url=\"#lamp2\"/></node>")));
    ASSERT_NE(scene, nullptr);
    // A channel to one component carries one number per key, so two numbers for two keys are
    // complete and must not be measured against three per key.
    EXPECT_EQ(Messages().find("Number of outputs"), std::string::npos) << Messages();
    using Keyed = std::vector<std::pair<double, float>>;
    KVizTakeNode* take = Take(scene, "l");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(Keys(take->GetColorXCurve()), (Keyed{{0.0, 0.25f}, {1.0, 0.5f}}));
    // Green is not addressed by either channel, so it gets no keys at all, not even ones holding
    // its rest value of 1.
    EXPECT_EQ(Keys(take->GetColorYCurve()), Keyed{});
    // Blue keeps its own times, 0 and 2, apart from red's 0 and 1.
    EXPECT_EQ(Keys(take->GetColorZCurve()), (Keyed{{0.0, 1.0f}, {2.0, 0.0f}}));
    KVizTakeNode* all = Take(scene, "l2");
    ASSERT_NE(all, nullptr);
    // Green is the second number of each triple: 0.2 from the first and 0.5 from the second.
    EXPECT_EQ(Keys(all->GetColorYCurve()), (Keyed{{0.0, 0.2f}, {1.0, 0.5f}}));
}
