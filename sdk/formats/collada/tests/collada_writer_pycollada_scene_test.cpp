// The Collada writer's node trees, cameras, lights, controllers and animations as pycollada sees
// them: pycollada_scene_check.py prints what it loaded from each document (world matrices,
// camera and light values, skin and morph data, animation sources and channel targets), compared
// here with the scene that was written.
#include <cstdio>
#include <map>
#include <sstream>

#include "formats/collada/tests/collada_writer_scene_support.h"

namespace {

#ifdef TREVANE_PYCOLLADA_PYTHON
const char kPython[] = TREVANE_PYCOLLADA_PYTHON;
const char kCheck[] = TREVANE_PYCOLLADA_CHECK;
#else
const char kPython[] = "";
const char kCheck[] = "";
#endif

using Words = std::vector<std::string>;

// The script beside the writer's other pycollada check.
std::string ScriptPath() {
    const std::string check = kCheck;
    return check.substr(0, check.find_last_of('/') + 1) + "pycollada_scene_check.py";
}

Words Split(const std::string& line) {
    std::istringstream in(line);
    Words words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

class WriterPyColladaScene : public ColladaSceneWriterTest {
protected:
    void SetUp() override {
        ColladaSceneWriterTest::SetUp();
        if (!*kPython) GTEST_SKIP() << "pycollada is not available";
    }

    // Writes the scene (single matrices when asked), checks it with xmllint, and reads what
    // pycollada found in it, by keyword.
    void Check(KVizScene* scene, const std::string& name, bool singleMatrix = false) {
        const std::string path = Path(name);
        ASSERT_TRUE(WriteScene(scene, path, [singleMatrix](KVizStreamOptions& options) {
            options.GetOption("SINGLE MATRIX").SetBool(singleMatrix);
        })) << Messages();
        ExpectWellFormed(path);
        mFacts.clear();
        std::FILE* pipe =
            ::popen(("'" + std::string(kPython) + "' '" + ScriptPath() + "' '" + path + "' 2>&1")
                        .c_str(),
                    "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        for (int c; (c = std::fgetc(pipe)) != EOF;) output += static_cast<char>(c);
        const int status = ::pclose(pipe);
        ASSERT_EQ(status, 0) << output;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            const Words words = Split(line);
            if (!words.empty()) mFacts.push_back(words);
        }
        EXPECT_EQ(Facts("schema").at(0), (Words{"schema", "ok"}));
    }

    // The facts of the keyword, and the one whose second word is the id.
    std::vector<Words> Facts(const std::string& keyword) const {
        std::vector<Words> found;
        for (const Words& fact : mFacts) {
            if (fact[0] == keyword) found.push_back(fact);
        }
        return found;
    }
    Words Fact(const std::string& keyword, const std::string& id) const {
        for (const Words& fact : mFacts) {
            if (fact[0] == keyword && fact.size() > 1 && fact[1] == id) return fact;
        }
        ADD_FAILURE() << "no fact " << keyword << " " << id;
        return Words(20, "0");
    }
    // The values of an animation source.
    std::vector<double> Source(const std::string& id) const {
        for (const Words& fact : mFacts) {
            if (fact[0] != "source" || fact.size() < 3 || fact[2] != id) continue;
            std::vector<double> values;
            for (std::size_t i = 3; i < fact.size(); ++i) values.push_back(std::stod(fact[i]));
            return values;
        }
        ADD_FAILURE() << "no source " << id;
        return {};
    }
    bool HasChannel(const std::string& target) const {
        for (const Words& fact : mFacts) {
            if (fact[0] == "channel" && fact.size() > 3 && fact[3] == target) return true;
        }
        return false;
    }

    // The node's world matrix as pycollada computed it equals the scene's, a camera or light
    // turned first from the scene's axes to COLLADA's (looking down -Z).
    void ExpectWorld(KVizScene* scene, const std::string& id) const {
        SCOPED_TRACE(id);
        const Words fact = Fact("node", id);
        KVizNode* node = Find(scene, id.c_str());
        KVizAffineMatrix world = node->EvaluateGlobalTransform();
        KVizAffineMatrix turn;
        if (node->GetCamera()) KVizAffineMatrix::SetRFromEuler(turn, 0, -90, 0);
        if (node->GetLight() && node->GetLight()->GetLightType() != KVizLight::ePOINT) {
            KVizAffineMatrix::SetRFromEuler(turn, -90, 0, 0);
        }
        world = world * turn;
        // Column vectors, row by row: element (i, j) is the scene's (j, i).
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                EXPECT_NEAR(std::stod(fact.at(static_cast<std::size_t>(3 + 4 * i + j))),
                            world.mData[j][i], 1e-5)
                    << i << "," << j;
            }
        }
    }

    // A curve's keys as the input and output sources hold them.
    void ExpectKeys(KFCurve* curve, const std::string& input, const std::string& output,
                    double scale = 1.0) const {
        SCOPED_TRACE(output);
        const std::vector<double> times = Source(input);
        const std::vector<double> values = Source(output);
        ASSERT_EQ(times.size(), static_cast<std::size_t>(curve->GetKeyCount()));
        ASSERT_EQ(values.size(), times.size());
        for (int k = 0; k < curve->GetKeyCount(); ++k) {
            EXPECT_NEAR(times[k], curve->GetKeyTime(k).GetSeconds(), 1e-6);
            EXPECT_NEAR(values[k], curve->GetKeyValue(k) * scale, 1e-5);
        }
    }

    std::vector<Words> mFacts;
};

TEST_F(WriterPyColladaScene, NodesInheritingScalingOtherwiseKeepTheirWorldPlacement) {
    // A parent turned and scaled unevenly; below it an RrSs child with an RSrs child of its own,
    // an Rrs child and a plain one: pycollada composes the written elements plainly and finds
    // every node where the scene has it, in both forms.
    KVizScene* scene = NewScene();
    KVizNode* parent = AddNode(scene, "parent");
    parent->SetLclTranslation(KVizVec4(2, 0, 0));
    parent->SetLclRotation(KVizVec4(0, 0, 30));
    parent->SetLclScaling(KVizVec4(1, 3, 1));
    parent->SetTransformationInheritType(1);
    const struct {
        const char* mName;
        const char* mParent;
        int mInheritType;
        KVizVec4 mT, mR, mS;
    } children[] = {
        {"rrss", "parent", 0, KVizVec4(1, 1, 0), KVizVec4(0, 0, 45), KVizVec4(1, 1, 2)},
        {"grand", "rrss", 1, KVizVec4(0, 1, 0), KVizVec4(10, 0, 0), KVizVec4(1, 1, 1)},
        {"rrs", "parent", 2, KVizVec4(0, 2, 1), KVizVec4(0, 45, 20), KVizVec4(2, 1, 1)},
        {"plain", "parent", 1, KVizVec4(0, 0, 3), KVizVec4(0, 60, 0), KVizVec4(1, 1, 1)},
    };
    for (const auto& spec : children) {
        KVizNode* node = AddNode(Find(scene, spec.mParent), spec.mName);
        node->SetLclTranslation(spec.mT);
        node->SetLclRotation(spec.mR);
        node->SetLclScaling(spec.mS);
        node->SetTransformationInheritType(spec.mInheritType);
    }
    for (bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "elements");
        Check(scene, singleMatrix ? "inherit_matrix.dae" : "inherit.dae", singleMatrix);
        for (const char* id : {"parent", "rrss", "grand", "rrs", "plain"}) ExpectWorld(scene, id);
    }
}

TEST_F(WriterPyColladaScene, TransformsCamerasLightsAndTheirAnimations) {
    KVizScene* scene = BuildTransformScene();
    Check(scene, "scene.dae");
    // Counts: every node, camera and light of the scene, the ambient light among the lights.
    EXPECT_EQ(Facts("node").size(), 8u);
    EXPECT_EQ(Facts("camera").size(), 2u);
    EXPECT_EQ(Facts("light").size(), 4u);
    // World matrices, camera and light nodes with their turn to COLLADA's axes included.
    for (const char* id : {"a", "b", "bone", "eye", "ortho", "point", "sun", "spot"}) {
        ExpectWorld(scene, id);
    }
    EXPECT_EQ(Fact("node", "bone")[2], "b");
    EXPECT_EQ(Fact("camera", "eye-lib"),
              (Words{"camera", "eye-lib", "perspective", "45.000000", "-", "1.500000", "0.500000",
                     "500.000000"}));
    EXPECT_EQ(Fact("camera", "ortho-lib")[2], "orthographic");
    EXPECT_EQ(Fact("camera", "ortho-lib")[3], "2.500000");
    EXPECT_EQ(Fact("light", "point-lib"),
              (Words{"light", "point-lib", "PointLight", "1.000000", "0.500000", "0.250000"}));
    EXPECT_EQ(Fact("light", "sun-lib")[2], "DirectionalLight");
    EXPECT_EQ(Fact("light", "spot-lib"), (Words{"light", "spot-lib", "SpotLight", "1.000000",
                                                "0.500000", "0.250000", "35.000000"}));
    EXPECT_EQ(Fact("light", "SceneAmbient-lib"), (Words{"light", "SceneAmbient-lib",
                                                        "AmbientLight", "0.125000", "0.250000",
                                                        "0.500000"}));

    KVizTakeNode* b = Find(scene, "b")->GetCurrentTakeNode();
    ExpectKeys(b->GetTranslationXCurve(), "b-translate-animation-inputX",
               "b-translate-animation-outputX");
    ExpectKeys(b->GetRotationYCurve(), "b-rotateY-animation-inputANGLE",
               "b-rotateY-animation-outputANGLE");
    ExpectKeys(b->GetScalingZCurve(), "b-scale-animation-inputZ", "b-scale-animation-outputZ");
    KVizTakeNode* spot = Find(scene, "spot")->GetCurrentTakeNode();
    ExpectKeys(spot->GetIntensityCurve(), "spot-lib-intensity-animation-input",
               "spot-lib-intensity-animation-output", 0.01);
    ExpectKeys(spot->GetConeAngleCurve(), "spot-lib-angle-animation-input",
               "spot-lib-angle-animation-output");
    ExpectKeys(Find(scene, "eye")->GetCurrentTakeNode()->GetFieldOfViewCurve(),
               "eye-lib-xfov-animation-input", "eye-lib-xfov-animation-output");
    for (const char* target : {"b/translate.X", "b/rotateY.ANGLE", "b/scale.Z",
                               "spot-lib/intensity", "spot-lib/angle", "eye-lib/xfov"}) {
        EXPECT_TRUE(HasChannel(target)) << target;
    }
}

TEST_F(WriterPyColladaScene, SingleMatricesAndTheirSampledAnimation) {
    KVizScene* scene = BuildTransformScene();
    Check(scene, "matrices.dae", true);
    for (const char* id : {"a", "b", "bone", "eye", "ortho", "point", "sun", "spot"}) {
        ExpectWorld(scene, id);
    }
    const std::vector<double> times = Source("b-Matrix-animation-input");
    const std::vector<double> matrices = Source("b-Matrix-animation-output-transform");
    ASSERT_FALSE(times.empty());
    ASSERT_EQ(matrices.size(), 16 * times.size());
    EXPECT_NEAR(times.back(), 2.5, 1e-6);
    KVizNode* b = Find(scene, "b");
    for (std::size_t k = 0; k < times.size(); k += 7) {
        KTime time;
        time.SetSeconds(times[k]);
        // The parent's world matrix times the sample is the node's world matrix at that time.
        const KVizAffineMatrix parent = b->GetParent()->EvaluateGlobalTransformAtTime(time);
        const KVizAffineMatrix world = b->EvaluateGlobalTransformAtTime(time);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                double product = 0.0;
                for (int m = 0; m < 4; ++m) {
                    product += parent.mData[m][i] *
                               matrices[16 * k + static_cast<std::size_t>(4 * m + j)];
                }
                EXPECT_NEAR(product, world.mData[j][i], 1e-5) << times[k] << ": " << i << j;
            }
        }
    }
    EXPECT_TRUE(HasChannel("b/matrix"));
}

TEST_F(WriterPyColladaScene, SkinJointsBindMatricesAndInfluences) {
    KVizScene* scene = BuildSkinnedScene();
    Check(scene, "skin.dae");
    EXPECT_EQ(Fact("skin", "legController"),
              (Words{"skin", "legController", "leg-lib", "hips", "knee"}));
    const std::vector<Words> influences = Facts("influences");
    ASSERT_EQ(influences.size(), 4u);
    EXPECT_EQ(influences[0], (Words{"influences", "legController", "0", "hips", "1.000000"}));
    EXPECT_EQ(influences[1], (Words{"influences", "legController", "1", "hips", "0.500000",
                                    "knee", "0.500000"}));
    EXPECT_EQ(influences[2], (Words{"influences", "legController", "2", "knee", "1.000000"}));
    EXPECT_EQ(influences[3], (Words{"influences", "legController", "3"}));
    // The inverse bind matrix times the joint's world matrix is the identity.
    for (const char* joint : {"hips", "knee"}) {
        SCOPED_TRACE(joint);
        Words fact;
        for (const Words& candidate : Facts("jointmatrix")) {
            if (candidate[2] == joint) fact = candidate;
        }
        ASSERT_EQ(fact.size(), 19u);
        const KVizAffineMatrix world = Find(scene, joint)->EvaluateGlobalTransform();
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                double product = 0.0;
                for (int k = 0; k < 4; ++k) {
                    product += std::stod(fact[static_cast<std::size_t>(3 + 4 * i + k)]) *
                               world.mData[j][k];
                }
                EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
            }
        }
    }
    const Words bindShape = Fact("bindshape", "legController");
    EXPECT_EQ(bindShape[5], "1.000000") << "the mesh node's translation";
}

TEST_F(WriterPyColladaScene, MorphTargetsWeightsAndTheAnimatedWeight) {
    KVizScene* scene = BuildMorphedScene();
    Check(scene, "morph.dae");
    EXPECT_EQ(Fact("morph", "face-lib-morph"),
              (Words{"morph", "face-lib-morph", "face-lib", "face-smile-lib=0.250000",
                     "face-frown-lib=0.500000"}));
    KVizNode* face = Find(scene, "face");
    KFCurve* weight = face->GetMesh()->GetShapeChannel(face->GetCurrentTakeNode(), 0);
    ExpectKeys(weight, "face-lib-morph-weights-animation-inputWeight0",
               "face-lib-morph-weights-animation-outputWeight0", 0.01);
    EXPECT_TRUE(HasChannel("face-lib-morph-weights(0)"));
}

// Where a camera looks (a light shines) is the same in the scene, in pycollada and in the scene
// read back, in both transform forms; and the write leaves the scene as it was.
// Aimed cameras and lights (one below a turned and moved parent) look at their targets in
// pycollada's world matrices, level with the scene's up, at their own places; in both forms, and
// the documents keep to the schema with the extra that names the targets.
TEST_F(WriterPyColladaScene, AimedCamerasAndLightsLookAtTheirTargets) {
    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "translate/rotate/scale");
        KVizScene* scene = NewScene();
        KVizNode* rig = AddNode(scene, "rig");
        rig->SetLclTranslation(KVizVec4(2, 1, 0));
        rig->SetLclRotation(KVizVec4(0, 30, 10));
        KVizNode* cam = AddNode(rig, "cam");
        AddCamera(cam);
        cam->SetLclTranslation(KVizVec4(0, 12, 50));
        KVizNode* beam = AddNode(scene, "beam");
        AddLight(beam, KVizLight::eSPOT);
        beam->SetLclTranslation(KVizVec4(3, 40, 0));
        KVizNode* sun = AddNode(scene, "sun");
        AddLight(sun, KVizLight::eDIRECTIONAL);
        KVizNode* aim = AddNode(scene, "aim");
        aim->SetLclTranslation(KVizVec4(5, 10, -3));
        for (KVizNode* node : {cam, beam, sun}) node->SetLookAtTarget(aim);

        Check(scene, singleMatrix ? "aimed_matrix.dae" : "aimed_trs.dae", singleMatrix);
        for (KVizNode* node : {cam, beam, sun}) {
            SCOPED_TRACE(node->GetName());
            const Words fact = Fact("node", node->GetName());
            const KVizVec4 place = node->EvaluateGlobalTransform().GetT();
            KVizVec4 toAim = aim->EvaluateGlobalTransform().GetT() - place;
            toAim[3] = 0.0;
            toAim.Normalize();
            // Column vectors, row by row: column 0 is X, column 2 is Z, column 3 the place.
            const auto at = [&fact](int row, int column) {
                return std::stod(fact.at(static_cast<std::size_t>(3 + 4 * row + column)));
            };
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(-at(c, 2), toAim[c], 1e-5) << c;
                EXPECT_NEAR(at(c, 3), place[c], 1e-4) << c;
            }
            EXPECT_NEAR(at(1, 0), 0.0, 1e-5) << "level: X across the scene's up";
            EXPECT_GT(at(1, 1), 0.0) << "Y up";
        }
    }
}

// A camera that stands still while its target moves is written as a sampled matrix, each sample
// looking at where the target is then; the SDK reads it back aimed at the target.
TEST_F(WriterPyColladaScene, AnAimFollowsAMovingTarget) {
    KVizScene* scene = NewScene();
    KVizNode* cam = AddNode(scene, "cam");
    AddCamera(cam);
    cam->SetLclTranslation(KVizVec4(0, 0, 10));
    Take(cam);
    KVizNode* aim = AddNode(scene, "aim");
    Animate(aim, &KVizTakeNode::GetTranslationXCurve, {{0.0, 0.0f}, {1.0, 10.0f}});
    cam->SetLookAtTarget(aim);
    Check(scene, "moving_aim.dae");
    EXPECT_TRUE(HasChannel("cam/matrix"));
    const std::vector<double> times = Source("cam-Matrix-animation-input");
    const std::vector<double> matrices = Source("cam-Matrix-animation-output-transform");
    ASSERT_GE(times.size(), 2u);
    ASSERT_EQ(matrices.size(), 16 * times.size());
    EXPECT_NEAR(times.back(), 1.0, 1e-6);
    for (const std::size_t k : {std::size_t{0}, times.size() - 1}) {
        SCOPED_TRACE(times[k]);
        KVizVec4 toAim = KVizVec4(10.0 * times[k], 0, 0) - KVizVec4(0, 0, 10);
        toAim[3] = 0.0;
        toAim.Normalize();
        // COLLADA's order, row by row: -Z is the third column, negated.
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(-matrices[16 * k + static_cast<std::size_t>(4 * c + 2)], toAim[c], 1e-5) << c;
            EXPECT_NEAR(matrices[16 * k + static_cast<std::size_t>(4 * c + 3)], c == 2 ? 10.0 : 0.0, 1e-5) << c;
        }
    }
    KVizScene* read = nullptr;
    ASSERT_TRUE(ReadFile(Path("moving_aim.dae"), read)) << Messages();
    KVizNode* back = Find(read, "cam");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->GetLookAtTarget(), nullptr);
    EXPECT_STREQ(back->GetLookAtTarget()->GetName(), "aim");
    // And it turns as pycollada's samples do: at each sample the camera read stands and looks
    // where the sample's matrix puts it.
    back->SetCurrentTakeNode("Take 001");
    for (std::size_t k = 0; k < times.size(); ++k) {
        SCOPED_TRACE(times[k]);
        KTime time;
        time.SetSeconds(times[k]);
        const KVizAffineMatrix& ours = back->EvaluateGlobalTransformAtTime(time);
        for (int c = 0; c < 3; ++c) {
            const std::size_t row = 16 * k + static_cast<std::size_t>(4 * c);
            EXPECT_NEAR(ours.mData[0][c], -matrices[row + 2], 1e-4) << c;
            EXPECT_NEAR(ours.mData[3][c], matrices[row + 3], 1e-4) << c;
        }
    }
}

TEST_F(WriterPyColladaScene, CamerasAndLightsKeepTheirDirection) {
    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "translate/rotate/scale");
        KVizScene* scene = BuildViewScene();
        KVizNode* posted = Find(scene, "posted");
        KVizNode* bulb = Find(scene, "bulb");

        // The scene's camera looks down +X, its lights shine down -Y.
        auto direction = [](KVizNode* node) {
            const KVizAffineMatrix& m = node->EvaluateGlobalTransform();
            const bool camera = node->GetCamera() != nullptr;
            KVizVec4 d;
            for (int c = 0; c < 3; ++c) d[c] = camera ? m[0][c] : -m[1][c];
            return d;
        };
        std::map<std::string, KVizVec4> before;
        const char* const names[] = {"still", "posted", "spot", "sun"};
        for (const char* name : names) before[name] = direction(Find(scene, name));
        const KVizVec4 post = posted->GetPostRotation(0);

        Check(scene, singleMatrix ? "matrix.dae" : "trs.dae", singleMatrix);
        for (const char* name : names) {
            SCOPED_TRACE(name);
            // COLLADA's cameras and lights look down -Z: the third column, negated.
            const Words fact = Fact("node", name);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(-std::stod(fact.at(static_cast<std::size_t>(3 + 4 * c + 2))),
                            before[name][c], 1e-5)
                    << c;
            }
            EXPECT_NEAR((direction(Find(scene, name)) - before[name]).Length(), 0.0, 1e-12)
                << "the scene is unchanged";
        }
        EXPECT_EQ(posted->GetPostRotation(0), post);
        EXPECT_EQ(bulb->GetPostRotation(0), KVizVec4());

        KVizScene* read = nullptr;
        ASSERT_TRUE(ReadFile(Path(singleMatrix ? "matrix.dae" : "trs.dae"), read)) << Messages();
        for (const char* name : names) {
            EXPECT_NEAR((direction(Find(read, name)) - before[name]).Length(), 0.0, 1e-5)
                << name << " read back";
        }
    }
}

}  // namespace
