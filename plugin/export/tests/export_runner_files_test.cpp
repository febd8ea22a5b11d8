// The files the host runner exported (the plug-in loaded by path, the sample scene and a scene of
// every object kind, one file per format) read back with the SDK's readers and with the formats'
// independent readers, and compared with the host scene they came from.
#include <lib3ds/file.h>
#include <tiny_obj_loader.h>

#include <cmath>
#include <map>

#include "export_test_support.h"
#include "formats/viz/tests/viz6_records.h"
#include "plugin/converters/kinematics_converter.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_limits.h"
#include "scene/kviz_scene_settings.h"

using namespace export_test;

namespace export_runner_files_test {

#ifdef TREVANE_EXPORT_RUNNER_DIR
const char* const kRunnerDir = TREVANE_EXPORT_RUNNER_DIR;
#else
const char* const kRunnerDir = "";
#endif

struct SceneCase {
    const char* stem;         // the files' name, without extension
    const char* description;  // the host scene, under testdata/halvex
};

const SceneCase kScenes[] = {{"sample", "sample_scene.txt"}, {"kinds", "export_kinds_scene.txt"}};

std::string RunnerFile(const SceneCase& scene, const char* extension) {
    return std::string(kRunnerDir) + "/" + scene.stem + "." + extension;
}

bool RunnerFilesExist() { return std::filesystem::exists(RunnerFile(kScenes[0], "viz")); }

// The VIZ name the export gives a host object, from its full name alone: a model M is M:M, an
// object of a model M is M:name.
std::string ExpectedName(const Halvex::X3DObject& object) {
    const std::string full = object.GetFullName().ToUtf8();
    if (object.GetType() == Halvex::hxModelType) return full + ":" + full;
    const std::size_t dot = full.find('.');
    return dot == std::string::npos ? full : full.substr(0, dot) + ":" + full.substr(dot + 1);
}

// The host objects by their expected VIZ names; nothing for a scene that does not build.
std::map<std::string, Halvex::X3DObject> HostObjects(const SceneCase& scene) {
    Halvex::Host::Reset();
    std::string summary;
    std::map<std::string, Halvex::X3DObject> objects;
    const std::string error = BuildHostScene(std::string(TREVANE_TESTDATA_DIR) + "/halvex/" + scene.description, summary);
    EXPECT_EQ(error, "");
    for (const Halvex::CRef& ref : Halvex::Application().GetActiveSceneRoot().FindChildren().Items()) {
        const Halvex::X3DObject object(ref);
        objects[ExpectedName(object)] = object;
    }
    return objects;
}

KVizAffineMatrix HostGlobal(const Halvex::X3DObject& object, double frame) {
    const Halvex::MATH::CMatrix4 host = object.GetKinematics().GetGlobal().GetTransform(frame).GetMatrix4();
    KVizAffineMatrix out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = host.GetValue(i, j);
    return out;
}

// Whether the object or one of its ancestors has keyed kinematics.
bool HostAnimated(Halvex::X3DObject object) {
    for (; object.IsValid() && object.GetType() != Halvex::hxSceneRootType; object = Halvex::X3DObject(object.GetParent()))
        if (object.IsNodeAnimated(1)) return true;
    return false;
}

bool FileAnimated(KVizNode* node) {
    for (; node; node = node->GetParent()) {
        KTime start, stop;
        start.SetSeconds(1e9);
        stop.SetSeconds(-1e9);
        if (node->GetAnimationInterval(start, stop)) return true;
    }
    return false;
}

void ExpectSameMatrix(const KVizAffineMatrix& a, const KVizAffineMatrix& b, const std::string& where) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-4 * (1.0 + std::fabs(b[i][j]))) << where;
}

class ExportRunnerFiles : public ::testing::TestWithParam<SceneCase> {
protected:
    void SetUp() override {
        if (!RunnerFilesExist()) GTEST_SKIP() << "the runner's files are made by the test export_runner_files";
    }
    void TearDown() override { Halvex::Host::Reset(); }
};

}  // namespace export_runner_files_test

using namespace export_runner_files_test;

TEST_P(ExportRunnerFiles, VizFileHoldsTheHostScene) {
    const SceneCase& scene = GetParam();
    const std::map<std::string, Halvex::X3DObject> host = HostObjects(scene);
    ReadBack file(RunnerFile(scene, "viz"));
    ASSERT_TRUE(file.Read()) << file.Error();
    KVizScene* read = file.Scene();
    const Halvex::Property play = Halvex::Application().GetActiveProject().GetPlayControl();
    const double in = static_cast<double>(play.GetParameterValue(L"In"));
    const double out = static_cast<double>(play.GetParameterValue(L"Out"));
    const double rate = static_cast<double>(play.GetParameterValue(L"Rate"));
    int cameras = 0;
    int animatedCompared = 0;
    for (const auto& [name, object] : host) {
        KVizNode* node = file.Node(name.c_str());
        ASSERT_NE(node, nullptr) << name;
        const Halvex::X3DObject parent(object.GetParent());
        const std::string parentName = parent == Halvex::Application().GetActiveSceneRoot()
                                           ? std::string(read->GetRootNode()->GetName())
                                           : ExpectedName(parent);
        ASSERT_NE(node->GetParent(), nullptr) << name;
        EXPECT_EQ(node->GetParent()->GetName(), parentName) << name;
        if (object.GetType() == Halvex::hxCameraPrimType) ++cameras;
        // The camera's and light's own transforms travel with their converters.
        if (node->GetCamera() || node->GetLight()) continue;
        ExpectSameMatrix(node->EvaluateGlobalTransform(), HostGlobal(object, Halvex::kCurrentTime), name);
        // Animation travels with the converters' animation export: once a moving object's node
        // carries keys, it must move as the host object does.
        if (HostAnimated(object) && !FileAnimated(node)) continue;
        if (HostAnimated(object)) ++animatedCompared;
        for (const double frame : {in, (in + out) / 2.0, out}) {
            KTime time;
            time.SetSeconds(frame / rate);
            ExpectSameMatrix(node->EvaluateGlobalTransformAtTime(time), HostGlobal(object, frame),
                             name + " at frame " + std::to_string(frame));
        }
    }
    // Both scenes move some of their objects, and the file moves them alike.
    EXPECT_GT(animatedCompared, 0);
    EXPECT_EQ(read->GetGlobalTimeSettings().GetTimeMode(), KTime::GetTimeModeFromFrameRate(rate));
    const KVizColorRGBA ambient = read->GetGlobalLightSettings().GetAmbientColor();
    EXPECT_EQ(ambient.GetRed(), 0.0);
    EXPECT_EQ(ambient.GetAlpha(), 1.0);
    if (cameras == 1) {
        const auto camera = std::find_if(host.begin(), host.end(), [](const auto& entry) {
            return entry.second.GetType() == Halvex::hxCameraPrimType;
        });
        EXPECT_EQ(read->GetGlobalCameraSettings().GetDefaultCamera(), camera->first);
    }
    EXPECT_EQ(read->FindNodeByName("Viz_Root"), nullptr);
    KArrayTemplate<KString*> takes;
    read->FillTakeNameArray(takes);
    for (int i = 0; i < takes.GetCount(); ++i) {
        if (const KVizTakeRecord* record = read->GetTakeInfo(*takes[i])) {
            EXPECT_NEAR(record->mLocalTimeSpan.mStart.GetSeconds(), in / rate, 1e-6) << takes[i]->Buffer();
            EXPECT_NEAR(record->mLocalTimeSpan.mStop.GetSeconds(), out / rate, 1e-6) << takes[i]->Buffer();
        }
        delete takes[i];
    }
}

// The record walker of the VIZ tests reads the whole file: one model record per host object, the
// rest being the scene's own producer cameras.
TEST_P(ExportRunnerFiles, VizFileWalksRecordByRecord) {
    const SceneCase& scene = GetParam();
    const std::map<std::string, Halvex::X3DObject> host = HostObjects(scene);
    viz6_test::Record top;
    ASSERT_TRUE(viz6_test::MainSection(RunnerFile(scene, "viz"), top));
    const viz6_test::Record* section = top.Find("Objects");
    ASSERT_NE(section, nullptr);
    std::size_t found = 0;
    for (const viz6_test::Record& record : section->mChildren) {
        if (record.mName != "Model") continue;
        const std::string name = record.Text();
        ASSERT_EQ(name.rfind("Model::", 0), 0u) << name;
        if (host.count(name.substr(7))) {
            ++found;
        } else {
            // The scene's own cameras keep their names, blanks included.
            EXPECT_TRUE(name.rfind("Model::Producer ", 0) == 0 || name == "Model::Camera Switcher") << name;
        }
    }
    EXPECT_EQ(found, host.size());
}

// The kinds scene's limits, rotation order, pivots and targets as the VIZ file keeps them.
TEST(ExportRunnerKinds, VizFileKeepsLimitsPivotsAndTargets) {
    if (!RunnerFilesExist()) GTEST_SKIP() << "the runner's files are made by the test export_runner_files";
    ReadBack file(RunnerFile(kScenes[1], "viz"));
    ASSERT_TRUE(file.Read()) << file.Error();
    KVizNode* hips = file.Node("rig:hips");
    ASSERT_NE(hips, nullptr);
    KVizNodeLimitSet& limits = hips->GetLimits();
    EXPECT_TRUE(limits.GetTranslationLimitActive());
    bool x, y, z;
    limits.GetTranslationLimits().GetLimitMinActive(x, y, z);
    EXPECT_TRUE(x);
    EXPECT_FALSE(y);
    EXPECT_EQ(limits.GetTranslationLimits().GetLimitMin()[0], -5.0);
    limits.GetRotationLimits().GetLimitMaxActive(x, y, z);
    EXPECT_TRUE(z);
    EXPECT_FALSE(x);
    EXPECT_EQ(limits.GetRotationLimits().GetLimitMax()[2], 45.0);
    int order = -1;
    hips->GetRotationOrder(0, order);
    EXPECT_EQ(order, 4);
    const KVizVec4 pivot = hips->GetGeometricTranslation(0);
    EXPECT_EQ((std::vector<double>{pivot[0], pivot[1], pivot[2]}), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(hips->GetGeometricRotation(0)[2], 15.0);
    ASSERT_NE(file.Node("fill")->GetLookAtTarget(), nullptr);
    EXPECT_STREQ(file.Node("fill")->GetLookAtTarget()->GetName(), "rig:hips");
    ASSERT_NE(file.Node("fill")->GetUpVectorTarget(), nullptr);
    EXPECT_STREQ(file.Node("fill")->GetUpVectorTarget()->GetName(), "up");
    ASSERT_NE(file.Node("shot")->GetLookAtTarget(), nullptr);
    EXPECT_STREQ(file.Node("shot")->GetLookAtTarget()->GetName(), "shot_Interest");
    EXPECT_EQ(file.Node("sky")->GetLookAtTarget(), nullptr);
}

TEST_P(ExportRunnerFiles, EveryFormatReadsBack) {
    const SceneCase& scene = GetParam();
    for (const char* extension : {"viz", "obj", "dxf", "3ds", "dae"}) {
        const std::string path = RunnerFile(scene, extension);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        ReadBack file(path);
        EXPECT_TRUE(file.Read()) << path << ": " << file.Error();
    }
}

TEST_P(ExportRunnerFiles, IndependentReadersLoadTheFiles) {
    const SceneCase& scene = GetParam();
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    const std::string obj = RunnerFile(scene, "obj");
    EXPECT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, obj.c_str(),
                                 std::string(kRunnerDir).c_str()))
        << error;
    Lib3dsFile* file = lib3ds_file_load(RunnerFile(scene, "3ds").c_str());
    EXPECT_NE(file, nullptr);
    if (file) lib3ds_file_free(file);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ExportRunnerFiles, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.stem); });
