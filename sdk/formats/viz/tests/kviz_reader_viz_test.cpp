// The reader of older files end to end: which generation a file is read as, the older layout's
// models with their children, targets, limits, pivots, user properties and cameras resolved by
// name, its top-level settings, and round trips through the VIZ 5 writer (binary and ASCII, and
// from a VIZ 6 file), with what the older files lose listed case by case.
#include "formats/viz/kviz_reader_viz.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_property.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/tests/viz6_scene_compare.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_importer.h"
#include "io/kviz_stream_options.h"
#include "rigging/kviz_character_pose.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_limits.h"
#include "scene/kviz_light.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_skeleton.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_material.h"

namespace {

class KVizReaderVizTest : public viz_test::VizFileTest {
protected:
    bool Write5(KVizScene* scene, const std::string& path, int mode) {
        return WriteWith<KVizWriterViz>(scene, path, mode);
    }
    bool Write6(KVizScene* scene, const std::string& path) {
        return WriteWith<KVizWriterViz6>(scene, path, KVizWriterViz6::eBinary);
    }

    KVizScene* ReadText(const std::string& version, const std::string& text,
                        KVizReaderViz& reader,
                        const std::function<void(KVizStreamOptions&)>& adjust = {}) {
        const std::string path = Path("text" + std::to_string(mTexts++) + ".viz");
        std::ofstream(path) << "; VIZ " << version << " project file\n" << text;
        return Read(path, reader, adjust);
    }

    int mTexts = 0;
};

const unsigned kKinds = 1u << KVizNodeAttribute::eNull | 1u << KVizNodeAttribute::eSkeleton |
                        1u << KVizNodeAttribute::eMesh | 1u << KVizNodeAttribute::eLight |
                        1u << KVizNodeAttribute::eCamera | 1u << KVizNodeAttribute::eMarker;

// What VIZ 5 files lose, property by property; everything else must come back.
const struct {
    const char* mProperty;
    const char* mWhy;
} kLosses[] = {
    {"TranslationMin", "the limits block's minimum and maximum fields are not read"},
    {"TranslationMax", "the limits block's minimum and maximum fields are not read"},
    {"RotationMin", "the limits block's minimum and maximum fields are not read"},
    {"RotationMax", "the limits block's minimum and maximum fields are not read"},
    {"ScalingMin", "the limits block's minimum and maximum fields are not read"},
    {"ScalingMax", "the limits block's minimum and maximum fields are not read"},
};
// What else VIZ 5 files lose; the comparisons below leave these out, and each test run records
// them with its results.
const struct {
    const char* mWhat;
    const char* mWhy;
} kOtherLosses[] = {
    {"order of top-level models", "the older layout hangs them under the root in name order"},
    {"limits axis length", "a limits block's \"AxisLen\" has no place in the node"},
    {"material kinds", "every material of these files is a Phong material"},
    {"mesh edges", "meshes of these files carry no \"Edges\""},
    {"layer elements", "only normals, materials, colours, groups, diffuse textures and UVs"},
    {"mapping by edge", "read as no mapping"},
    {"timeline span", "\"Settings\" of these files carry none; the scene keeps its own"},
    {"tools settings and hierarchy view", "not read from these files"},
    {"textures of a layer that apply to the whole layer",
     "a geometry layer names one texture id there, so only one comes back"},
    {"texture elements without ids", "they come back with the ids the completion step gives"},
};

void RecordLosses() {
    for (const auto& loss : kOtherLosses) {
        ::testing::Test::RecordProperty(loss.mWhat, loss.mWhy);
    }
}

bool Lost(const KString& name) {
    for (const auto& loss : kLosses) {
        if (name == loss.mProperty) return true;
    }
    return false;
}

void ExpectSameKeptProperties(const KVizObject& a, const KVizObject& b, const std::string& at) {
    for (int i = 0; i < a.GetPropertyCount(); ++i) {
        const KVizProperty pa = a.GetProperty(i);
        const KString name = pa.GetName();
        if (Lost(name)) continue;
        const KVizProperty pb = b.FindProperty(name.Buffer(), true);
        ASSERT_TRUE(pb.IsValid()) << at << " property " << name.Buffer();
        EXPECT_STREQ(pa.GetPropertyDataType().GetName(), pb.GetPropertyDataType().GetName())
            << at << " " << name.Buffer();
        const int valueType = pa.GetPropertyDataType().GetType();
        if (valueType >= eVizValueBool && valueType <= eVizValueTime) {
            EXPECT_TRUE(pa.CompareValue(pb)) << at << " value of " << name.Buffer();
        }
    }
}

// What the older files keep of a node tree. The top-level models of the older layout hang under
// the root in name order, so children are matched by name; meshes keep their points and polygons.
void ExpectSameNodes(KVizNode& a, KVizNode& b, const std::string& at = "") {
    const std::string path = at + "/" + a.GetName();
    EXPECT_EQ(a.GetVisibility(), b.GetVisibility()) << path;
    EXPECT_EQ(a.GetShadingMode(), b.GetShadingMode()) << path;
    EXPECT_EQ(a.GetCulling(), b.GetCulling()) << path;
    ExpectSameKeptProperties(a, b, path);
    KVizNodeAttribute* attribute = a.GetNodeAttribute();
    const int type = attribute ? attribute->GetAttributeType() : -1;
    if (type >= 0 && (kKinds >> type & 1u)) {
        ASSERT_NE(b.GetNodeAttribute(), nullptr) << path;
        EXPECT_EQ(b.GetNodeAttribute()->GetAttributeType(), type) << path;
        if (type == KVizNodeAttribute::eCamera || type == KVizNodeAttribute::eLight) {
            ExpectSameKeptProperties(*attribute, *b.GetNodeAttribute(), path + " attribute");
        }
    }
    if (a.GetMesh()) {
        ASSERT_NE(b.GetMesh(), nullptr) << path;
        KVizMesh& ma = *a.GetMesh();
        KVizMesh& mb = *b.GetMesh();
        ASSERT_EQ(ma.GetControlPointsCount(), mb.GetControlPointsCount()) << path;
        for (int i = 0; i < ma.GetControlPointsCount(); ++i) {
            EXPECT_EQ(ma.GetControlPoints()[i], mb.GetControlPoints()[i]) << path << " " << i;
        }
        ASSERT_EQ(ma.GetPolygonVertexCount(), mb.GetPolygonVertexCount()) << path;
        for (int i = 0; i < ma.GetPolygonVertexCount(); ++i) {
            EXPECT_EQ(ma.GetPolygonVertices()[i], mb.GetPolygonVertices()[i]) << path << " " << i;
        }
        EXPECT_EQ(ma.GetPolygonCount(), mb.GetPolygonCount()) << path;
    }
    ASSERT_EQ(a.GetChildCount(), b.GetChildCount()) << path;
    for (int i = 0; i < a.GetChildCount(); ++i) {
        KVizNode* child = b.FindChild(a.GetChild(i)->GetName(), false);
        ASSERT_NE(child, nullptr) << path << "/" << a.GetChild(i)->GetName();
        EXPECT_EQ(child->GetParent(), &b);
        ExpectSameNodes(*a.GetChild(i), *child, path);
    }
}

// The curves of every take node of a against those of the take node of the same name in b.
void ExpectSameCurves(KVizNode& a, KVizNode& b) {
    for (int t = 0; t < a.GetTakeNodeCount(); ++t) {
        KVizTakeNode* ta = a.GetTakeNode(t);
        KVizTakeNode* tb = nullptr;
        for (int k = 0; k < b.GetTakeNodeCount() && !tb; ++k) {
            if (std::string(b.GetTakeNode(k)->GetName()) == ta->GetName()) tb = b.GetTakeNode(k);
        }
        ASSERT_NE(tb, nullptr) << a.GetName() << " take " << ta->GetName();
        KFCurve* ca[] = {ta->GetTranslationXCurve(), ta->GetTranslationYCurve(),
                         ta->GetRotationZCurve()};
        KFCurve* cb[] = {tb->GetTranslationXCurve(), tb->GetTranslationYCurve(),
                         tb->GetRotationZCurve()};
        for (int c = 0; c < 3; ++c) {
            const std::string at = std::string(a.GetName()) + " " + ta->GetName() + " " +
                                   std::to_string(c);
            ASSERT_EQ(ca[c] == nullptr, cb[c] == nullptr) << at;
            if (!ca[c]) continue;
            ASSERT_EQ(ca[c]->GetKeyCount(), cb[c]->GetKeyCount()) << at;
            for (int k = 0; k < ca[c]->GetKeyCount(); ++k) {
                EXPECT_EQ(ca[c]->GetKeyTime(k).Get(), cb[c]->GetKeyTime(k).Get()) << at;
                EXPECT_EQ(ca[c]->GetKeyValue(k), cb[c]->GetKeyValue(k)) << at;
            }
        }
    }
    for (int i = 0; i < a.GetChildCount(); ++i) {
        KVizNode* child = b.FindChild(a.GetChild(i)->GetName(), false);
        if (child) ExpectSameCurves(*a.GetChild(i), *child);
    }
}

TEST_F(KVizReaderVizTest, TheWritersFullSceneReadsBack) {
    RecordLosses();
    KVizScene* written = viz6_test::FullScene(*mManager);
    for (int mode : {KVizWriterViz::eBinary, KVizWriterViz::eAscii}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string path = Path("full" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write5(written, path, mode));
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        // The writer treats every file it writes as of the older layout; the reader decides by
        // the file: version 5.8.0 without "Definitions" is the older layout, so they agree.
        int major = 0, minor = 0, revision = 0;
        reader.GetVersion(major, minor, revision);
        EXPECT_EQ(major * 100 + minor * 10 + revision, 580);
        std::unique_ptr<IVizObject, void (*)(IVizObject*)> file(IVizObject::Create(),
                                                                [](IVizObject* f) {
                                                                    f->CloseFile();
                                                                    f->Destroy();
                                                                });
        ASSERT_TRUE(file->OpenFile(path.c_str(), false, true, nullptr));
        EXPECT_EQ(file->FieldReadGetCountOf("Definitions"), 0);
        EXPECT_GT(file->FieldReadGetCountOf("Model"), 0);
        ExpectSameNodes(*written->GetRootNode(), *read->GetRootNode());
        ExpectSameCurves(*written->GetRootNode(), *read->GetRootNode());
        ASSERT_NE(read->GetSceneInfo(), nullptr);
        EXPECT_STREQ(read->GetSceneInfo()->mTitle.Buffer(), "Everything");
    }
}

// An older-layout model's channel defaults go to the properties their channels name, and only
// those are made: a node's other built-ins stay as a new node holds them (a deep chain of models
// cost about 70 made properties a level, most of its read time and memory).
TEST_F(KVizReaderVizTest, ChannelDefaultsMakeOnlyThePropertiesTheySet) {
    KVizScene* written = mManager->CreateKVizScene();
    KVizNode* parent = written->GetRootNode();
    for (const char* name : {"outer", "inner"}) {
        KVizNode* node = KVizNode::Create(mManager.get(), name);
        node->SetLclTranslation(KVizVec4(1.0, -2.0, 3.5, 0.0));
        node->SetLclRotation(KVizVec4(0.0, 45.0, -90.0, 0.0));
        node->SetLclScaling(KVizVec4(2.0, 1.0, 0.5, 0.0));
        node->SetDefaultVisibility(0.0);
        parent->AddChild(node);
        parent = node;
    }
    for (int mode : {KVizWriterViz::eBinary, KVizWriterViz::eAscii}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string path = Path("defaults" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write5(written, path, mode));
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        for (const char* name : {"outer", "inner"}) {
            SCOPED_TRACE(name);
            KVizNode* node = read->FindNodeByName(name);
            ASSERT_NE(node, nullptr);
            KVizVec4 value;
            node->GetLclTranslation(value);
            EXPECT_EQ(value, KVizVec4(1.0, -2.0, 3.5, 0.0));
            node->GetLclRotation(value);
            EXPECT_EQ(value, KVizVec4(0.0, 45.0, -90.0, 0.0));
            node->GetLclScaling(value);
            EXPECT_EQ(value, KVizVec4(2.0, 1.0, 0.5, 0.0));
            EXPECT_FALSE(node->GetVisibility());
            // The transform's three and the visibility, no more.
            int made = 0;
            for (int i = 0; i < node->GetPropertyCount(); ++i) made += node->PeekProperty(i) ? 1 : 0;
            EXPECT_LE(made, 4) << "of " << node->GetPropertyCount();
        }
    }
}

// A VIZ 6 file read, written as VIZ 5 and read again keeps the nodes with their hierarchy,
// transforms and properties, meshes, cameras, lights and animation curves.
TEST_F(KVizReaderVizTest, VizSixThroughVizFiveKeepsTheScene) {
    RecordLosses();
    KVizScene* original = viz6_test::FullScene(*mManager);
    const std::string six = Path("six.viz");
    ASSERT_TRUE(Write6(original, six));
    KVizReaderViz6 sixReader(mManager.get(), nullptr);
    KVizScene* fromSix = Read(six, sixReader);
    ASSERT_NE(fromSix, nullptr) << sixReader.GetLastErrorString();
    const std::string five = Path("five.viz");
    ASSERT_TRUE(Write5(fromSix, five, KVizWriterViz::eBinary));
    KVizReaderViz fiveReader(mManager.get(), nullptr);
    KVizScene* fromFive = Read(five, fiveReader);
    ASSERT_NE(fromFive, nullptr) << fiveReader.GetLastErrorString();
    ExpectSameNodes(*original->GetRootNode(), *fromFive->GetRootNode());
    ExpectSameCurves(*original->GetRootNode(), *fromFive->GetRootNode());
    KVizNode* body = fromFive->FindNodeByName("Body");
    ASSERT_NE(body, nullptr);
    KVizVec4 translation;
    body->GetLclTranslation(translation);
    EXPECT_EQ(translation, KVizVec4(1.0, 2.0, 3.0, 0.0));
    // The mesh keeps its material by name; older files know Phong materials alone, so the
    // Lambert material comes back as a Phong one.
    ASSERT_NE(body->GetMesh(), nullptr);
    KVizLayer* layer = body->GetMesh()->GetLayer(0);
    ASSERT_TRUE(layer && layer->GetMaterials());
    ASSERT_EQ(layer->GetMaterials()->GetDirectCount(), 1);
    KVizSurfaceMaterial* material = layer->GetMaterials()->GetDirectAt(0);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "Skin");
}

// The same text read under different headers: a file of the older generation reads its top-level
// models, one of the 5.8 layout its "Objects" section.
TEST_F(KVizReaderVizTest, TheVersionAndDefinitionsChooseTheLayout) {
    const std::string objects =
        "Model: \"Model::Old\" {\n Type: \"Null\"\n}\n"
        "Objects: {\n Model: \"Model::New\", \"Null\" {\n }\n}\n"
        "Connections: {\n Connect: \"OO\", \"Model::New\", \"Model::Scene\"\n}\n";
    const std::string definitions = "Definitions: {\n ObjectType: \"Model\" {\n }\n}\n";
    const struct {
        const char* mVersion;
        bool mDefinitions;
        bool mOld;
    } cases[] = {{"5.8.0", false, true}, {"5.8.0", true, false}, {"5.8.1", false, false},
                 {"5.7.0", true, true},  {"4.5.0", true, true},  {"5.9.0", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mVersion) + (c.mDefinitions ? " with" : " without"));
        KVizReaderViz reader(mManager.get(), nullptr);
        KVizScene* scene =
            ReadText(c.mVersion, (c.mDefinitions ? definitions : std::string()) + objects, reader);
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        EXPECT_EQ(scene->FindNodeByName("Old") != nullptr, c.mOld);
        // The objects section is walked by the types "Definitions" lists.
        EXPECT_EQ(scene->FindNodeByName("New") != nullptr, !c.mOld && c.mDefinitions);
    }
}

TEST_F(KVizReaderVizTest, OlderLayoutResolvesItsNamesOnceEveryModelExists) {
    KVizReaderViz reader(mManager.get(), nullptr);
    KVizScene* scene = Read(std::string(TREVANE_TESTDATA_DIR) + "/viz/viz5_old_layout.viz", reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    KVizNode* root = scene->GetRootNode();
    KVizNode* walker = scene->FindNodeByName("Walker");
    KVizNode* leg = scene->FindNodeByName("Leg");
    KVizNode* foot = scene->FindNodeByName("Foot");
    KVizNode* eye = scene->FindNodeByName("Eye");
    KVizNode* box = scene->FindNodeByName("Box");
    ASSERT_TRUE(walker && leg && foot && eye && box);

    // Child lists are applied in name order. "Leg" names its parent-to-be and itself; "Walker"
    // then names "Leg", now its parent: both would close a loop and are refused. Values after
    // an empty name are not children; a name without a model is nobody.
    EXPECT_EQ(leg->GetParent(), root);
    EXPECT_EQ(walker->GetParent(), leg);
    EXPECT_EQ(foot->GetParent(), leg);
    EXPECT_EQ(eye->GetParent(), walker);
    EXPECT_EQ(box->GetParent(), root);
    EXPECT_EQ(scene->FindNodeByName("Ghost"), nullptr);
    // A second model of a taken name is looked up by nobody but still hangs in the hierarchy.
    int boxes = 0;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        boxes += std::string(root->GetChild(i)->GetName()) == "Box" ? 1 : 0;
    }
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(true), 6);
    KString info;
    reader.GetInfoString(info);
    EXPECT_GE(info.Find("as a child"), 0) << info.Buffer();

    // Attributes from "Type": none means a mesh, "Mesh" means nothing.
    ASSERT_NE(foot->GetMesh(), nullptr);
    EXPECT_EQ(foot->GetMesh()->GetControlPointsCount(), 4);
    EXPECT_EQ(foot->GetMesh()->GetPolygonCount(), 1);
    EXPECT_EQ(box->GetNodeAttribute(), nullptr);
    ASSERT_NE(leg->GetSkeleton(), nullptr);
    EXPECT_TRUE(leg->GetLegacyModel());
    EXPECT_FALSE(walker->GetLegacyModel());
    EXPECT_FALSE(leg->GetVisibility());
    EXPECT_EQ(leg->GetShadingMode(), 0);
    EXPECT_EQ(leg->GetCulling(), 2);

    // Targets by name; a name no model has gives no target.
    EXPECT_EQ(eye->GetLookAtTarget(), foot);
    EXPECT_EQ(eye->GetUpVectorTarget(), nullptr);

    // Limits: one scaling field sets default and maximum, the others keep 1.
    KVizNodeLimitsAccessor limits(&walker->GetLimits());
    EXPECT_FALSE(limits.GetAuto(0));
    EXPECT_TRUE(limits.GetAuto(1));
    EXPECT_EQ(limits.GetDefault(2), KVizVec4(2.0, 1.0, 1.0, 0.0));
    EXPECT_EQ(limits.GetMax(2), KVizVec4(2.0, 1.0, 1.0, 0.0));
    EXPECT_EQ(limits.GetRotationType(), 0);
    // Pivots: "PivotEnabled" 0 is state 1.
    EXPECT_EQ(walker->GetPivotState(0), 1);
    EXPECT_EQ(walker->GetRotationPivot(0), KVizVec4(1.0, 2.0, 3.0, 0.0));

    // User properties: typed names except vectors, user-defined and animatable, open limits.
    KVizProperty weight = walker->FindProperty("Weight (Real)");
    ASSERT_TRUE(weight.IsValid());
    EXPECT_EQ(weight.GetDouble(), 0.25);
    EXPECT_TRUE(weight.GetFlag(KVizProperty::eUser) && weight.GetFlag(KVizProperty::eAnimatable));
    EXPECT_EQ(weight.GetMinLimit(), 0.0);
    EXPECT_TRUE(std::isinf(weight.GetMaxLimit()));
    KVizProperty aim = walker->FindProperty("Aim");
    ASSERT_TRUE(aim.IsValid());
    double v[3] = {0.0, 0.0, 0.0};
    aim.Get(v, eVizValueDouble3);
    EXPECT_EQ(v[1], 2.0);

    // The camera's older fields, in the forms of its version 116.
    KVizCamera* camera = eye->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetProjectionType(), KVizCamera::eORTHOGONAL);
    EXPECT_EQ(camera->GetApertureFormat(), KVizCamera::ECameraApertureFormat(11));
    EXPECT_STREQ(camera->GetBackgroundMediaName(), "Clouds");
    EXPECT_FALSE(camera->GetShowGrid());
    EXPECT_TRUE(camera->GetUseDepthOfField());
    EXPECT_EQ(camera->GetFocusDistance(), 300.0);

    // Settings at the top level, producer cameras inside "Settings", no timeline span.
    EXPECT_EQ(scene->GetGlobalLightSettings().GetAmbientColor(), KVizColorRGBA(0.1, 0.2, 0.3, 1.0));
    KVizSceneCameraSettings& cameras = scene->GetGlobalCameraSettings();
    EXPECT_STREQ(cameras.GetDefaultCamera(), "Producer Front");
    EXPECT_EQ(cameras.GetDefaultViewingMode(), 2);
    EXPECT_EQ(cameras.GetProducerTopCamera()->GetNearPlane(), 5.0);
    EXPECT_EQ(cameras.GetProducerBottomCamera()->GetNearPlane(), 6.0);
    KVizSceneTimeSettings& time = scene->GetGlobalTimeSettings();
    EXPECT_EQ(time.GetTimeMode(), KTime::ConvertFrameRateCodeToMode(3));
    KVizTimeSpan span;
    time.GetTimelineTimeSpan(span);
    EXPECT_EQ(span.mStop.Get(), KTime::kTicksPerSecond);
    ASSERT_EQ(time.GetTimeMarkerCount(), 1);
    EXPECT_STREQ(time.GetTimeMarker(0)->mName.Buffer(), "Start");
}

TEST_F(KVizReaderVizTest, OptionsLeaveSettingsAndPivotsUnread) {
    KVizReaderViz reader(mManager.get(), nullptr);
    KVizScene* scene = Read(std::string(TREVANE_TESTDATA_DIR) + "/viz/viz5_old_layout.viz", reader,
                            [](KVizStreamOptions& options) {
                                options.GetOption("GLOBAL SETTINGS").SetBool(false);
                                options.GetOption("PIVOT").SetBool(false);
                            });
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    EXPECT_EQ(scene->GetGlobalLightSettings().GetAmbientColor(), KVizColorRGBA(0.4, 0.4, 0.4, 0.0));
    EXPECT_STREQ(scene->GetGlobalCameraSettings().GetDefaultCamera(), "Producer Perspective");
    EXPECT_EQ(scene->GetGlobalTimeSettings().GetTimeMarkerCount(), 0);
    KVizNode* walker = scene->FindNodeByName("Walker");
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->GetRotationPivot(0), KVizVec4());
}

// The 5.8 layout is read like a VIZ 6 file, with this generation's differences: links come from
// "Connections" only, targets and child lists in model blocks are not the hierarchy, no geometry
// objects are made, property blocks are older files' only, and settings come from "Version5".
TEST_F(KVizReaderVizTest, FiveEightLayoutReadsObjectsAndConnections) {
    KVizReaderViz reader(mManager.get(), nullptr);
    KVizScene* scene = Read(std::string(TREVANE_TESTDATA_DIR) + "/viz/viz5_58_layout.viz", reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    KVizNode* arm = scene->FindNodeByName("Arm");
    KVizNode* hand = scene->FindNodeByName("Hand");
    KVizNode* plain = scene->FindNodeByName("Plain");
    ASSERT_TRUE(arm && hand && plain);
    EXPECT_EQ(hand->GetParent(), arm);
    EXPECT_EQ(arm->GetParent(), scene->GetRootNode());
    EXPECT_EQ(arm->GetLookAtTarget(), nullptr);
    // The attribute comes from "Type", not from the object's subtype.
    ASSERT_NE(arm->GetSkeleton(), nullptr);
    EXPECT_EQ(arm->GetSkeleton()->GetSkeletonType(), KVizSkeleton::eLimbNode);
    ASSERT_NE(plain->GetMesh(), nullptr);
    EXPECT_EQ(plain->GetMesh()->GetPolygonCount(), 1);
    // Layer elements of this generation's kinds only, and no mapping by edge.
    KVizLayer* layer = plain->GetMesh()->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->GetNormals(), nullptr);
    EXPECT_EQ(layer->GetNormals()->GetMappingMode(), KVizLayerElement::eNoMapping);
    EXPECT_EQ(layer->GetSmoothing(), nullptr);
    EXPECT_TRUE(hand->GetVisibility());
    EXPECT_EQ(scene->GetGeometryCount(), 1);  // Plain's mesh alone
    EXPECT_EQ(scene->GetGlobalTimeSettings().GetTimeMode(), KTime::ConvertFrameRateCodeToMode(3));
    KVizTimeSpan span;
    scene->GetGlobalTimeSettings().GetTimelineTimeSpan(span);
    EXPECT_EQ(span.mStop.Get(), KTime::kTicksPerSecond);
    EXPECT_STREQ(scene->GetGlobalCameraSettings().GetDefaultCamera(), "Producer Left");
}

// Counts only older files carry, gathered when the file has no Summary.
TEST_F(KVizReaderVizTest, ContentScanCountsCharactersConstraintsAndClips) {
    KVizReaderViz reader(mManager.get(), nullptr);
    const std::string path = Path("counts.viz");
    std::ofstream(path) << "; VIZ 5.8.0 project file\n"
                           "CHARACTER: \"A\" {\n}\nCHARACTER: \"B\" {\n}\nACTOR: \"C\" {\n}\n"
                           "Constraints: {\n Group: \"G1\" {\n  Constraint: \"x\" {\n  }\n"
                           "  Constraint: \"y\" {\n  }\n }\n Group: \"G2\" {\n"
                           "  Constraint: \"z\" {\n  }\n }\n}\n"
                           "Media: {\n Video: \"\" {\n  Video: \"Video::a\" {\n   Type: \"Clip\"\n  }\n"
                           "  Video: \"Video::b\" {\n   Type: \"Still\"\n  }\n }\n}\n"
                           "SceneGenericPersistence: {\n SceneInfo: \"SceneInfo::GlobalInfo\" {\n"
                           "  Type: \"UserData\"\n  MetaData: {\n   Title: \"Old times\"\n  }\n }\n}\n";
    ASSERT_TRUE(reader.FileOpen(path.c_str()));
    std::unique_ptr<KVizStreamOptions, void (*)(KVizStreamOptions*)> options(
        reader.GetReadOptions(true), [](KVizStreamOptions* o) { o->Destroy(); });
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetOption("CHARACTER COUNT").GetInt(), 2);
    EXPECT_EQ(options->GetOption("ACTOR COUNT").GetInt(), 1);
    EXPECT_EQ(options->GetOption("CONSTRAINT_COUNT").GetInt(), 3);
    EXPECT_EQ(options->GetOption("MEDIA COUNT").GetInt(), 1);
    auto* viz = dynamic_cast<KVizStreamOptionsVizReader*>(options.get());
    ASSERT_TRUE(viz && viz->GetSceneInfo());
    EXPECT_STREQ(viz->GetSceneInfo()->mTitle.Buffer(), "Old times");
}

// A character pose of a VIZ 6 file keeps its scene as a VIZ 5 body, of either layout; the VIZ 6
// reader reads it through the reader of older files that the registry installs. The body's own
// top level tells its layout: the file around it is of another generation.
TEST_F(KVizReaderVizTest, CharacterPoseBodiesReadThroughTheNestedReader) {
    const std::string older = "Model: \"Model::Hip\" {\n Type: \"Null\"\n Children: \"Model::Knee\"\n}\n"
                              "Model: \"Model::Knee\" {\n Type: \"Null\"\n}\n";
    const std::string newer =
        "Definitions: {\n ObjectType: \"Model\" {\n }\n}\n"
        "Objects: {\n Model: \"Model::Hip\", \"Null\" {\n  Type: \"Null\"\n }\n"
        " Model: \"Model::Knee\", \"Null\" {\n  Type: \"Null\"\n }\n}\n"
        "Connections: {\n Connect: \"OO\", \"Model::Hip\", \"Model::Scene\"\n"
        " Connect: \"OO\", \"Model::Knee\", \"Model::Hip\"\n}\n";
    for (const std::string* body : {&older, &newer}) {
        SCOPED_TRACE(body == &older ? "older layout" : "5.8 layout");
        const std::string path = Path(body == &older ? "pose_old.viz" : "pose_new.viz");
        std::ofstream(path) << "; VIZ 6.1.0 project file\n"
                               "Definitions: {\n ObjectType: \"Pose\" {\n }\n}\n"
                               "Objects: {\n Pose: \"Pose::Stand\", \"CharacterPose\" {\n"
                            << *body << " }\n}\n";
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        KString info;
        reader.GetInfoString(info);
        ASSERT_EQ(read->GetCharacterPoseCount(), 1) << info.Buffer();
        KVizScene* pose = read->GetCharacterPose(0)->GetPoseScene();
        ASSERT_NE(pose, nullptr);
        KVizNode* hip = pose->FindNodeByName("Hip");
        KVizNode* knee = pose->FindNodeByName("Knee");
        ASSERT_TRUE(hip && knee);
        EXPECT_EQ(knee->GetParent(), hip);
        EXPECT_EQ(hip->GetParent(), pose->GetRootNode());
    }
}

// The registry's VIZ entry gives the reader of older files for them, and the importer reads with it.
TEST_F(KVizReaderVizTest, TheImporterReadsOlderFilesThroughTheRegistry) {
    const std::string path = Path("imported.viz");
    ASSERT_TRUE(Write5(viz6_test::FullScene(*mManager), path, KVizWriterViz::eBinary));
    KVizImporter* importer = KVizImporter::Create(mManager.get(), "");
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    KVizScene* scene = mManager->CreateKVizScene();
    EXPECT_TRUE(importer->Import(scene, nullptr));
    EXPECT_NE(scene->FindNodeByName("Arm"), nullptr);
    EXPECT_EQ(scene->FindNodeByName("Arm")->GetParent(), scene->FindNodeByName("Body"));
    importer->Destroy();
}

// The older layout writes a shared material and texture once per model that uses them; the reader
// folds the copies into one and points every mesh at it.
TEST_F(KVizReaderVizTest, MaterialsAndTexturesSharedByModelsComeBackShared) {
    KVizScene* written = mManager->CreateKVizScene();
    KVizSurfaceLambert* skin = KVizSurfaceLambert::Create(mManager.get(), "Skin");
    KVizTexture* tiles = mManager->CreateKVizTexture("Tiles");
    for (const char* name : {"Left", "Right"}) {
        KVizNode* node = mManager->CreateKVizNode(name);
        KVizMesh* mesh = viz6_test::QuadStrip(*mManager, "", 2);
        node->SetNodeAttribute(mesh);
        mesh->AddMaterial(skin);
        mesh->AddTexture(tiles);
        written->GetRootNode()->AddChild(node);
    }
    const std::string path = Path("shared.viz");
    ASSERT_TRUE(Write5(written, path, KVizWriterViz::eAscii));
    KVizReaderViz reader(mManager.get(), nullptr);
    KVizScene* read = Read(path, reader);
    ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
    EXPECT_EQ(read->GetMaterialCount(), 1);
    EXPECT_EQ(read->GetTextureCount(), 1);
    KVizSurfaceMaterial* materials[2] = {nullptr, nullptr};
    KVizTexture* textures[2] = {nullptr, nullptr};
    int i = 0;
    for (const char* name : {"Left", "Right"}) {
        KVizNode* node = read->FindNodeByName(name);
        ASSERT_TRUE(node && node->GetMesh());
        KVizLayer* layer = node->GetMesh()->GetLayer(0);
        ASSERT_TRUE(layer && layer->GetMaterials() && layer->GetMaterials()->GetDirectCount() == 1);
        materials[i] = layer->GetMaterials()->GetDirectAt(0);
        KVizLayerElementTexture* element = layer->GetTextures(KVizLayerElement::eDiffuseTexture);
        ASSERT_TRUE(element && element->GetDirectCount() == 1);
        textures[i++] = element->GetDirectAt(0);
    }
    EXPECT_EQ(materials[0], materials[1]);
    EXPECT_EQ(materials[0], read->GetMaterial(0));
    EXPECT_EQ(textures[0], textures[1]);
    EXPECT_EQ(textures[0], read->GetTexture(0));
}

}  // namespace
