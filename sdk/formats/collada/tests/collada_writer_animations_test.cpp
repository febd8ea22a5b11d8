// The Collada writer's animations: one "animation" per animated node, one child per channel with
// its sources, sampler and target, values scaled where the document's unit differs, and the baked
// matrix form with its sampling.
#include <cmath>
#include <limits>

#include "formats/collada/tests/collada_writer_scene_support.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_shape.h"

namespace {

using Animations = ColladaSceneWriterTest;

// The first child animation of the node's animation whose channel has that target.
xmlNode* ChannelAnimation(const ColladaDocument& document, const std::string& node,
                          const std::string& target) {
    // The node's own animation is found by its id, the node name plus "-anim", and then its direct
    // children are compared by target. No match gives null, which callers assert on before they
    // read any source.
    xmlNode* animation = document.Find("library_animations/animation#" + node + "-anim");
    for (xmlNode* child : ColladaDocument::Children(animation, "animation")) {
        xmlNode* channel = DaeFindChildByName(child, "channel");
        if (ColladaDocument::Attribute(channel, "target") == target) return child;
    }
    return nullptr;
}

// The values of the float source of that id in the animation.
std::vector<double> SourceValues(xmlNode* animation, const std::string& id) {
    xmlNode* source = DaeFindChildById(animation, id.c_str());
    std::vector<double> values;
    // A source that cannot be read is a non-fatal failure naming the id, and the values gathered
    // so far are returned, so a comparison in the caller may fail as well.
    EXPECT_TRUE(DaeReadFloatSource(source, values)) << id;
    return values;
}

// Builds a unit square in the XY plane as one polygon of four corners, each with the normal (0, 0,
// 1). The points are allocated before they are set, and the mesh belongs to no node until the
// caller attaches it.
KVizMesh* Quad(KVizSdkManager* manager) {
    KVizMesh* mesh = KVizMesh::Create(manager, "");
    mesh->InitControlPoints(4);
    mesh->InitNormals();
    const KVizVec4 points[4] = {KVizVec4(0, 0, 0), KVizVec4(1, 0, 0), KVizVec4(1, 1, 0),
                                KVizVec4(0, 1, 0)};
    for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(points[i], KVizVec4(0, 0, 1), i);
    mesh->BeginPolygon();
    for (int i = 0; i < 4; ++i) mesh->AddPolygon(i);
    return mesh;
}

TEST_F(Animations, ACurveWritesItsKeysTangentsAndInterpolationsUnderTheSidsTarget) {
    KVizScene* scene = NewScene();
    KVizNode* node = AddNode(scene, "N");
    // Each entry is time, value and interpolation, then the left and right slopes where given. The
    // uneven spans of 0.5, 1.5 and 1 second and the differing slopes make a swapped side or a
    // wrong segment show up in the tangents.
    Animate(node, &KVizTakeNode::GetTranslationXCurve,
            {{0.0, 1.0f, KFCURVE_INTERPOLATION_CUBIC, 0.0f, 2.0f},
             {0.5, 3.0f, KFCURVE_INTERPOLATION_CUBIC, -1.0f, 4.0f},
             {2.0, -2.0f, KFCURVE_INTERPOLATION_CONSTANT},
             {3.0, 5.0f, KFCURVE_INTERPOLATION_LINEAR}});
    KFCurve* curve = node->GetCurrentTakeNode()->GetTranslationXCurve();
    // The weights are taken from the curve itself, so the expected tangents do not depend on what
    // weight a key gets by default.
    const float leftWeight = curve->GetLeftWeight(1);
    const float rightWeight = curve->GetRightWeight(0);
    const std::string path = Path("curve.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    xmlNode* animation = ChannelAnimation(document, "N", "N/translate.X");
    ASSERT_NE(animation, nullptr);
    // The channel's animation is a child of the node's animation, and it is this parent that
    // carries the node's name.
    EXPECT_EQ(ColladaDocument::Attribute(animation->parent, "name"), "N");
    EXPECT_EQ(SourceValues(animation, "N-translate-animation-inputX"),
              (std::vector<double>{0.0, 0.5, 2.0, 3.0}));
    EXPECT_EQ(SourceValues(animation, "N-translate-animation-outputX"),
              (std::vector<double>{1.0, 3.0, -2.0, 5.0}));
    // A tangent is the value offset of the handle: weight x slope x the span of the segment.
    const std::vector<double> in = SourceValues(animation, "N-translate-animation-intanX");
    const std::vector<double> out = SourceValues(animation, "N-translate-animation-outtanX");
    ASSERT_EQ(in.size(), 4u);
    ASSERT_EQ(out.size(), 4u);
    // The first key has no segment before it and the last none after it, so their outer tangents
    // are zero.
    EXPECT_EQ(in[0], 0.0);
    // Key 1 has left slope -1 and the segment before it runs from 0 to 0.5 s. With a weight of one
    // third the offset would be 1/3 x -1 x 0.5, about -0.167.
    EXPECT_NEAR(in[1], leftWeight * -1.0 * 0.5, 1e-6);
    // Key 0's right side uses the same 0.5 s segment with slope 2, so the offset equals the weight
    // itself.
    EXPECT_NEAR(out[0], rightWeight * 2.0 * 0.5, 1e-6);
    EXPECT_EQ(out[3], 0.0);
    std::vector<KString> names;
    ASSERT_TRUE(DaeReadNameSource(
        DaeFindChildById(animation, "N-translate-animation-interpolationX"), names));
    ASSERT_EQ(names.size(), 4u);
    EXPECT_STREQ(names[0].Buffer(), "BEZIER");
    EXPECT_STREQ(names[2].Buffer(), "STEP");
    EXPECT_STREQ(names[3].Buffer(), "LINEAR");
    xmlNode* sampler = DaeFindChildByName(animation, "sampler");
    EXPECT_EQ(ColladaDocument::Attribute(sampler, "id"), "N-translate-animationX");
    std::vector<std::string> semantics;
    for (xmlNode* input : ColladaDocument::Children(sampler, "input")) {
        semantics.push_back(ColladaDocument::Attribute(input, "semantic"));
    }
    // The vectors are compared in order, so this fixes the sequence of the sampler's inputs as
    // well as their presence.
    EXPECT_EQ(semantics, (std::vector<std::string>{"INPUT", "OUTPUT", "IN_TANGENT", "OUT_TANGENT",
                                                   "INTERPOLATION"}));
    // The reference is "#" plus the sampler's id checked above; the X comes last in the id because
    // the curve drives one component.
    EXPECT_EQ(ColladaDocument::Attribute(DaeFindChildByName(animation, "channel"), "source"),
              "#N-translate-animationX");
    ExpectWellFormed(path);
}

// A constant key of the "next" mode holds the next key's value until that key: STEP holds the
// key's own, so the values written are the ones the curve gives.
TEST_F(Animations, ConstantNextKeysAreWrittenAsWhatTheyEvaluateTo) {
    KVizScene* scene = NewScene();
    KVizNode* node = AddNode(scene, "N");
    Animate(node, &KVizTakeNode::GetTranslationXCurve,
            {{0.0, 1.0f, KFCURVE_INTERPOLATION_CONSTANT},
             {1.0, 4.0f, KFCURVE_INTERPOLATION_CONSTANT},
             {2.0, 6.0f, KFCURVE_INTERPOLATION_CONSTANT}});
    KFCurve* curve = node->GetCurrentTakeNode()->GetTranslationXCurve();
    // Keys 0 and 1 change mode while the last keeps the default one, having no next key to take a
    // value from.
    curve->KeySetConstantMode(0, KFCURVE_CONSTANT_NEXT);
    curve->KeySetConstantMode(1, KFCURVE_CONSTANT_NEXT);
    KTime half;
    half.SetSeconds(0.5);
    // Checks the premise before the writer is involved: halfway between keys 0 and 1 the curve
    // gives 4, key 1's value, and not key 0's 1.
    ASSERT_FLOAT_EQ(curve->Evaluate(half), 4.0f);
    const std::string path = Path("next.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    xmlNode* animation = ChannelAnimation(document, "N", "N/translate.X");
    ASSERT_NE(animation, nullptr);
    // Such a key gives its own value at its time (and before it, the first one), the next key's
    // after it: each is written with its own value, the next one following a microsecond later.
    const std::vector<double> times = SourceValues(animation, "N-translate-animation-inputX");
    const std::vector<double> values = SourceValues(animation, "N-translate-animation-outputX");
    // Three keys become five. Key 0 gives 1 at 0 s and 4 a microsecond later, key 1 gives 4 at 1 s
    // and 6 a microsecond later, and the last key stays a single 6 at 2 s.
    const std::vector<double> expected = {0.0, 0.000001, 1.0, 1.000001, 2.0};
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t k = 0; k < times.size(); ++k) EXPECT_NEAR(times[k], expected[k], 1e-6) << k;
    EXPECT_EQ(values, (std::vector<double>{1.0, 4.0, 4.0, 6.0, 6.0}));
    // What a reader of STEP keys gives (the last key at or before the time, the first key's
    // value before it) is what the scene evaluates.
    ASSERT_EQ(times.size(), values.size());
    // The probes lie before the first key, on each key, between keys, after the last, and 0.01 s
    // after the two switching keys, well past the extra microsecond.
    for (const double t : {-1.0, 0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 0.01, 1.01}) {
        // Starting from the first value covers -1 s, where no time is at or before the probe. At
        // 0.5 s the loop stops updating at the key of 0.000001 s and leaves 4; at 1 s it ends on
        // the key at 1 s, also 4, and does not reach 1.000001.
        double stepped = values.front();
        for (std::size_t k = 0; k < times.size(); ++k) {
            if (times[k] <= t) stepped = values[k];
        }
        KTime time;
        time.SetSeconds(t);
        EXPECT_FLOAT_EQ(static_cast<float>(stepped), curve->Evaluate(time)) << "at " << t;
    }
}

TEST_F(Animations, OnlyCurvesOfSeveralKeysInATakeOtherThanTheDefaultAreWritten) {
    KVizScene* scene = NewScene();
    KVizNode* still = AddNode(scene, "still");
    KVizNode* once = AddNode(still, "once");
    // A single key gives a value but no change over time, and this is the only curve in the scene
    // for the first write.
    Animate(once, &KVizTakeNode::GetRotationYCurve, {{1.0, 5.0f}});
    const std::string path = Path("few.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    // A take whose curves have one key each has nothing to animate: no empty animation.
    EXPECT_EQ(document.Find("library_animations"), nullptr);
    // The new node goes under the one with the single key, so the second write has a still parent,
    // a one-key node and a really animated node in one hierarchy.
    AddNode(once, "moving")->SetLclTranslation(KVizVec4(1, 0, 0));
    Animate(Find(scene, "moving"), &KVizTakeNode::GetTranslationYCurve, {{0, 0}, {1, 1}});
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument animated(path);
    // Exactly one animation shows that the one-key node still gets none, even now that the library
    // exists; the next check shows whose it is.
    EXPECT_EQ(ColladaDocument::ChildNames(animated.Find("library_animations")),
              std::vector<std::string>{"animation"});
    EXPECT_NE(animated.Find("library_animations/animation#moving-anim"), nullptr);

    KVizScene* plain = NewScene();
    // A translation set on the node without any curve is a pose, not an animation, so it has to
    // leave the library out too.
    AddNode(plain, "n")->SetLclTranslation(KVizVec4(1, 2, 3));
    ASSERT_TRUE(WriteScene(plain, path)) << Messages();
    ColladaDocument plainDocument(path);
    EXPECT_EQ(plainDocument.Find("library_animations"), nullptr);
}

TEST_F(Animations, AttributeChannelsTargetTheLibraryElementsSids) {
    KVizScene* scene = NewScene();
    KVizNode* lamp = AddNode(scene, "lamp");
    AddLight(lamp, KVizLight::eSPOT);
    // The scene holds intensity as a percentage and the document as a factor: 50 and 200 are
    // expected as 0.5 and 2.0. The cone angle below goes through unchanged.
    Animate(lamp, &KVizTakeNode::GetIntensityCurve, {{0.0, 50.0f}, {1.0, 200.0f}});
    Animate(lamp, &KVizTakeNode::GetConeAngleCurve, {{0.0, 20.0f}, {1.0, 40.0f}});
    // Only the second colour component has a curve, so the target is the color element's sid with
    // ".G", and the output source ends in G.
    Animate(lamp, &KVizTakeNode::GetColorYCurve, {{0.0, 0.5f}, {1.0, 1.0f}});
    KVizNode* eye = AddNode(scene, "eye");
    // The vertical aperture mode decides where the field of view curve goes: its channel targets
    // yfov.
    AddCamera(eye)->SetApertureMode(KVizCamera::eVERTICAL);
    Animate(eye, &KVizTakeNode::GetFieldOfViewCurve, {{0.0, 30.0f}, {1.0, 60.0f}});
    KVizNode* face = AddNode(scene, "face");
    KVizMesh* mesh = Quad(mManager.get());
    face->SetNodeAttribute(mesh);
    KVizShape* smile = KVizShape::Create(mManager.get(), "");
    smile->InitControlPoints(4);
    // Channel 0 is used on the next line, so the test stops here if the shape was not added.
    ASSERT_GE(mesh->AddShape(smile, "smile"), 0);
    // Shape channels are percentages while morph weights are fractions: 0, 100 and 25 are expected
    // as 0, 1 and 0.25.
    SetKeys(Take(face)->GetShapeChannel(mesh, 0), {{0.0, 0.0f}, {1.0, 100.0f}, {2.0, 25.0f}});

    const std::string path = Path("attributes.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    // A row names the animated node, the channel's full target and the id of the output source.
    // The component letter or weight index ends the source id, whereas in the target it follows
    // the sid or stands in parentheses.
    struct Case {
        const char* mNode;
        const char* mTarget;
        const char* mOutput;
        std::vector<double> mValues;
    } cases[] = {
        {"lamp", "lamp-lib/intensity", "lamp-lib-intensity-animation-output", {0.5, 2.0}},
        {"lamp", "lamp-lib/angle", "lamp-lib-angle-animation-output", {20.0, 40.0}},
        {"lamp", "lamp-lib/color.G", "lamp-lib-color-animation-outputG", {0.5, 1.0}},
        {"eye", "eye-lib/yfov", "eye-lib-yfov-animation-output", {30.0, 60.0}},
        {"face", "face-lib-morph-weights(0)",
         "face-lib-morph-weights-animation-outputWeight0", {0.0, 1.0, 0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTarget);
        xmlNode* animation = ChannelAnimation(document, c.mNode, c.mTarget);
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(SourceValues(animation, c.mOutput), c.mValues);
    }
    ExpectWellFormed(path);
}

TEST_F(Animations, TheMatrixFormSamplesTheKeyRangeStopIncludedAtAValidRate) {
    // Keys from 1 s to 2 s at 30 frames a second: from 0 s, every frame, then 2 s itself.
    const struct Case {
        // Two seconds at 30 frames a second give 60 samples, at 0 to 59/30 s, and the stop at 2 s
        // makes 61.
        std::size_t mSamples;
    } cases[] = {{61}};
    for (const Case& c : cases) {
        KVizScene* scene = NewScene();
        KVizNode* parent = AddNode(scene, "parent");
        // The offset along Z is there to be missed: matrices written as global ones would have 1
        // in mData[3][2], which is checked below to be 0.
        parent->SetLclTranslation(KVizVec4(0, 0, 1));
        KVizNode* node = AddNode(parent, "n");
        Animate(node, &KVizTakeNode::GetTranslationXCurve, {{1.0, 0.0f}, {2.0, 4.0f}});
        const std::string path = Path("baked.dae");
        ASSERT_TRUE(WriteScene(scene, path, [](KVizStreamOptions& options) {
            // With this option the node's transform is one matrix element, so the channel targets
            // "n/matrix" and not separate components such as "n/translate.X".
            options.GetOption("SINGLE MATRIX").SetBool(true);
        })) << Messages();
        ColladaDocument document(path);
        xmlNode* animation = ChannelAnimation(document, "n", "n/matrix");
        ASSERT_NE(animation, nullptr);
        const std::vector<double> times = SourceValues(animation, "n-Matrix-animation-input");
        ASSERT_EQ(times.size(), c.mSamples);
        EXPECT_EQ(times.front(), 0.0);
        EXPECT_NEAR(times.back(), 2.0, 1e-6);
        std::vector<KVizAffineMatrix> matrices;
        ASSERT_TRUE(DaeReadMatrixSource(
            DaeFindChildById(animation, "n-Matrix-animation-output-transform"), matrices));
        // One matrix per time: the output has to be as long as the input, or the samples would not
        // pair up.
        ASSERT_EQ(matrices.size(), c.mSamples);
        // Local to the parent: its translation is not in them; the last is the last key's pose.
        EXPECT_NEAR(matrices.back().mData[3][0], 4.0, 1e-5);
        EXPECT_NEAR(matrices.back().mData[3][2], 0.0, 1e-5);
        // The first sample, at 0 s, lies before the first key at 1 s and takes that key's value,
        // 0.
        EXPECT_NEAR(matrices.front().mData[3][0], 0.0, 1e-5);
        EXPECT_EQ(ColladaDocument::Attribute(DaeFindChildByName(animation, "sampler"), "id"),
                  "n-Matrix-animation-transform");
        // The matrix element the channel targets is there even though n rests at the identity.
        EXPECT_EQ(Transforms(NodeElement(document, "n")).size(), 1u);
    }
}

TEST_F(Animations, ALongTakeIsSampledMoreSparselyThanTheCap) {
    KVizScene* scene = NewScene();
    KVizNode* node = AddNode(scene, "n");
    // 2000 s at 30 frames a second would be 60001 samples.
    Animate(node, &KVizTakeNode::GetTranslationXCurve, {{0.0, 0.0f}, {2000.0, 1.0f}});
    const std::string path = Path("long.dae");
    ASSERT_TRUE(WriteScene(scene, path, [](KVizStreamOptions& options) {
        options.GetOption("SINGLE MATRIX").SetBool(true);
    })) << Messages();
    // The text has to match in full, node name included, as HasMessage compares whole messages.
    EXPECT_TRUE(HasMessage("Warning: Too many animation samples for node n: the matrix animation "
                           "is sampled more sparsely."))
        << Messages();
    ColladaDocument document(path);
    xmlNode* animation = ChannelAnimation(document, "n", "n/matrix");
    ASSERT_NE(animation, nullptr);
    const std::vector<double> times = SourceValues(animation, "n-Matrix-animation-input");
    EXPECT_LE(times.size(), static_cast<std::size_t>(KVizWriterCollada::kMaxMatrixSamples));
    // The lower bound keeps the thinning moderate: a writer that fell back to a handful of samples
    // would meet the cap but lose the motion.
    EXPECT_GT(times.size(), static_cast<std::size_t>(KVizWriterCollada::kMaxMatrixSamples / 2));
    // Sparser sampling still has to end on the stop time, so the last pose is not cut off.
    EXPECT_NEAR(times.back(), 2000.0, 1e-6);
}

// Uses no fixture, because ValidSamplingPeriod is called on the class and needs neither a manager
// nor a file.
TEST(ColladaSamplingPeriod, RatesOutsideTheRangeSampleAtThirtyFramesASecond) {
    const struct Case {
        // The rate put in and the rate expected back. 10, 30 and 1000 pass through unchanged,
        // while 5000 is above the range; zero, negative and non-finite rates also fall back to 30.
        double mRate;
        double mExpectedRate;
    } cases[] = {
        {30.0, 30.0},
        {10.0, 10.0},
        {1000.0, 1000.0},
        {0.0, 30.0},
        {-24.0, 30.0},
        {5000.0, 30.0},
        {std::numeric_limits<double>::quiet_NaN(), 30.0},
        {std::numeric_limits<double>::infinity(), 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRate);
        KTime period;
        // The method takes a period, so the rate is inverted: 10 becomes 0.1 s, 0 becomes
        // infinite, infinity becomes 0 s, -24 becomes a negative period, and NaN stays NaN.
        period.SetSeconds(1.0 / c.mRate);
        const KTime valid = KVizWriterCollada::ValidSamplingPeriod(period);
        // Turned back into a rate, so a row reads in the same unit as its input; a period of 1/30
        // s gives 30.
        EXPECT_NEAR(1.0 / valid.GetSeconds(), c.mExpectedRate, 1e-6);
    }
}

}  // namespace
