/*
 * Exercises the manager from the first start-up of the library's services to the teardown of
 * everything it lists. A global environment loads the library once; after that a test makes its
 * own manager or takes the fixture's, so the shared manager count falls back to zero between
 * tests, which the start-up and teardown tests rely on. Class records outlive the managers, so a
 * class registered in one test is still known in later ones. The destruction tests use small
 * subclasses that write to one shared log, which has to be cleared after the objects are set up
 * and before they are destroyed.
 */
#include "manager/kviz_sdk_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/kviz_kfcurve_filters.h"
#include "animation/kviz_take_node_container.h"
#include "core/object/kload_time.h"
#include "core/object/kviz_user_notification.h"
#include "core/plug/kworld.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "io/kviz_io.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_classes.h"
#include "rigging/kviz_cache.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_character_pose.h"
#include "rigging/kviz_constraint.h"
#include "rigging/kviz_control_set_plug.h"
#include "rigging/kviz_vertex_cache_deformer.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_generic_node.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_geometry_weighted_map.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_layer_element_user_data.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_null.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_optical_reference.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_skeleton.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_trim_nurbs_surface.h"
#include "scene/kviz_video.h"

namespace {

// The library's load runs before anything else of it; in this test program that is here.
class SdkEnvironment : public ::testing::Environment {
public:
    // Google Test runs this before the first test. The result is kept rather than checked here,
    // and the first test asserts it; as the flag starts out false, a load that never ran fails
    // there as well.
    void SetUp() override { mLoaded = KVizSdkInitialize(); }
    static inline bool mLoaded = false;
};
// The initializer runs before main, so the environment is registered by the time the tests start.
// Google Test takes ownership of the object, so it must not be deleted here. Nothing reads the
// pointer, hence the attribute.
[[maybe_unused]] ::testing::Environment* const gSdkEnvironment =
    ::testing::AddGlobalTestEnvironment(new SdkEnvironment);

// Gives the name as a std::string so that comparisons go by content and not by address. The parent
// of the root class is expected to come out as the empty string.
std::string ClassName(KClassId classId) {
    return classId.GetName();
}

// ---- start-up and shut-down ---------------------------------------------------------------------

TEST(KVizSdkManager, ServicesLiveFromTheFirstManagerToTheLast) {
    ASSERT_TRUE(SdkEnvironment::mLoaded);
    // The counts below are absolute, so no manager may be alive at this point. A manager kept in a
    // global or static object of this program would break the test.
    ASSERT_EQ(KVizSdkManager::GetManagerCount(), 0);
    // The older layer's count is taken as it stands and compared relatively, because the test does
    // not require it to begin at zero.
    const int layerCount = KPlug::GetLibraryInitCount();

    // Held by pointers so that the test can choose the order in which the managers go.
    auto first = std::make_unique<KVizSdkManager>();
    EXPECT_EQ(KVizSdkManager::GetManagerCount(), 1);
    EXPECT_EQ(KVizSdkManager::GetStartUpCount(), 1);
    EXPECT_EQ(KPlug::GetLibraryInitCount(), layerCount + 1);
    KWorld* world = GetWorld();
    ASSERT_NE(world, nullptr);
    KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(KVizIOPluginRegistryGetReferenceCount(), 1);
    // The record's address and a copy of the bool type are kept to the end of the test, where they
    // show that neither was made anew after the services had stopped and started again.
    const KClassIdInfo* nodeRecord = KVizNode::ClassId.GetClassIdInfo();
    ASSERT_NE(nodeRecord, nullptr);
    const KVizPropertyDataType boolType = DTBool;
    ASSERT_TRUE(boolType.IsValid());

    // A second manager takes another reference on the running services: the registry's count goes
    // from 1 to 2 while the world, the registry and the start-up count stay the same.
    auto second = std::make_unique<KVizSdkManager>();
    EXPECT_EQ(KVizSdkManager::GetManagerCount(), 2);
    EXPECT_EQ(KVizSdkManager::GetStartUpCount(), 1) << "no second start-up";
    EXPECT_EQ(GetWorld(), world);
    EXPECT_EQ(KVizIOPluginRegistryGet(), registry);
    EXPECT_EQ(KVizIOPluginRegistryGetReferenceCount(), 2);
    EXPECT_EQ(second->FindClassIdByVizFileType("Model", "Mesh"), KClassId())
        << "a later manager's registry holds only what it registers itself";
    EXPECT_NE(KVizMesh::Create(second.get(), "m"), nullptr) << "class records are shared";

    // The older manager goes first on purpose. The services must not depend on the one that
    // started them, so the second still finds the same world, with the registry's count back at 1.
    first.reset();
    EXPECT_EQ(KVizSdkManager::GetStartUpCount(), 1);
    EXPECT_EQ(GetWorld(), world);
    EXPECT_EQ(KVizIOPluginRegistryGetReferenceCount(), 1);
    // With the last manager gone, world and registry are null again and the older layer's count is
    // back at its first value. Pointers fetched earlier, such as world and registry here, must not
    // be used from now on.
    second.reset();
    EXPECT_EQ(KVizSdkManager::GetManagerCount(), 0);
    EXPECT_EQ(KVizSdkManager::GetStartUpCount(), 0);
    EXPECT_EQ(GetWorld(), nullptr);
    EXPECT_EQ(KVizIOPluginRegistryGet(), nullptr);
    EXPECT_EQ(KPlug::GetLibraryInitCount(), layerCount);

    // A manager afterwards starts the services again but registers nothing again.
    KVizSdkManager third;
    EXPECT_EQ(KVizSdkManager::GetStartUpCount(), 1);
    EXPECT_NE(GetWorld(), nullptr);
    EXPECT_NE(KVizIOPluginRegistryGet(), nullptr);
    EXPECT_EQ(KVizNode::ClassId.GetClassIdInfo(), nodeRecord);
    EXPECT_EQ(DTBool, boolType);
    EXPECT_NE(KVizNode::Create(&third, "n"), nullptr);
}

// ---- the classes and their order ----------------------------------------------------------------

TEST(KVizSdkManager, ClassesAreRegisteredInTheirOrderWithTheirParents) {
    struct Expected {
        const char* mName;
        // Null for the root class alone, which the check below turns into an empty parent name.
        const char* mParent;
        // The address of the class's handle, not a copy: the table is filled before the manager
        // exists, so a copied handle could be one from before registration. The look-up by name is
        // also compared by this address.
        const KClassId* mHandle;
    };
    // Parents stand before their children, for example KVizConstraint before KVizCharacter, and
    // the position in the table is itself checked. A new class has to go in at its registered
    // position, and the count of 75 has to change with it.
    const Expected kClasses[] = {
        {"KVizPlug", nullptr, &KVizPlug::ClassId},
        {"KVizProperty", "KVizPlug", &KVizProperty::ClassId},
        {"KVizObject", "KVizPlug", &KVizObject::ClassId},
        {"KVizThumbnail", "KVizObject", &KVizThumbnail::ClassId},
        {"KVizSceneInfo", "KVizObject", &KVizSceneInfo::ClassId},
        {"KVizGeometryConverter", "KVizObject", &KVizGeometryConverter::ClassId},
        {"KVizImageConverter", "KVizObject", &KVizImageConverter::ClassId},
        {"KVizScene", "KVizObject", &KVizScene::ClassId},
        {"KVizGeometryWeightedMap", "KVizObject", &KVizGeometryWeightedMap::ClassId},
        {"KVizPose", "KVizObject", &KVizPose::ClassId},
        {"KVizControlSetPlug", "KVizObject", &KVizControlSetPlug::ClassId},
        {"KVizCharacterPose", "KVizObject", &KVizCharacterPose::ClassId},
        {"KVizCache", "KVizObject", &KVizCache::ClassId},
        {"KVizGlobalSettings", "KVizObject", &KVizGlobalSettings::ClassId},
        {"KVizIO", "KVizObject", &KVizIO::ClassId},
        {"KVizTakeNodeContainer", "KVizObject", &KVizTakeNodeContainer::ClassId},
        {"KVizNodeAttribute", "KVizObject", &KVizNodeAttribute::ClassId},
        {"KVizStreamOptions", "KVizObject", &KVizStreamOptions::ClassId},
        {"KVizKFCurveFilters", "KVizObject", &KVizKFCurveFilters::ClassId},
        {"KVizKFCurveFilterConstantKeyReducer", "KVizKFCurveFilters",
         &KVizKFCurveFilterConstantKeyReducer::ClassId},
        {"KVizKFCurveFilterMatrixConverter", "KVizKFCurveFilters",
         &KVizKFCurveFilterMatrixConverter::ClassId},
        {"KVizKFCurveFilterResample", "KVizKFCurveFilters", &KVizKFCurveFilterResample::ClassId},
        {"KVizKFCurveFilterUnroll", "KVizKFCurveFilters", &KVizKFCurveFilterUnroll::ClassId},
        {"KVizStreamOptionsVizReader", "KVizStreamOptions", &KVizStreamOptionsVizReader::ClassId},
        {"KVizStreamOptionsVizWriter", "KVizStreamOptions", &KVizStreamOptionsVizWriter::ClassId},
        {"KVizStreamOptionsMotionReader", "KVizStreamOptions",
         &KVizStreamOptionsMotionReader::ClassId},
        {"KVizStreamOptionsMotionWriter", "KVizStreamOptions",
         &KVizStreamOptionsMotionWriter::ClassId},
        {"KVizStreamOptions3dsReader", "KVizStreamOptions", &KVizStreamOptions3dsReader::ClassId},
        {"KVizStreamOptions3dsWriter", "KVizStreamOptions", &KVizStreamOptions3dsWriter::ClassId},
        {"KVizStreamOptionsDxfReader", "KVizStreamOptions", &KVizStreamOptionsDxfReader::ClassId},
        {"KVizStreamOptionsDxfWriter", "KVizStreamOptions", &KVizStreamOptionsDxfWriter::ClassId},
        {"KVizStreamOptionsObjReader", "KVizStreamOptions", &KVizStreamOptionsObjReader::ClassId},
        {"KVizStreamOptionsObjWriter", "KVizStreamOptions", &KVizStreamOptionsObjWriter::ClassId},
        {"KVizStreamOptionsColladaReader", "KVizStreamOptions",
         &KVizStreamOptionsColladaReader::ClassId},
        {"KVizStreamOptionsColladaWriter", "KVizStreamOptions",
         &KVizStreamOptionsColladaWriter::ClassId},
        {"KVizImporter", "KVizIO", &KVizImporter::ClassId},
        {"KVizExporter", "KVizIO", &KVizExporter::ClassId},
        {"KVizNode", "KVizTakeNodeContainer", &KVizNode::ClassId},
        {"KVizGenericNode", "KVizTakeNodeContainer", &KVizGenericNode::ClassId},
        {"KVizSurfaceMaterial", "KVizTakeNodeContainer", &KVizSurfaceMaterial::ClassId},
        {"KVizTexture", "KVizTakeNodeContainer", &KVizTexture::ClassId},
        {"KVizVideo", "KVizTakeNodeContainer", &KVizVideo::ClassId},
        {"KVizDeformer", "KVizTakeNodeContainer", &KVizDeformer::ClassId},
        {"KVizSubDeformer", "KVizTakeNodeContainer", &KVizSubDeformer::ClassId},
        {"KVizConstraint", "KVizTakeNodeContainer", &KVizConstraint::ClassId},
        {"KVizSkin", "KVizDeformer", &KVizSkin::ClassId},
        {"KVizVertexCacheDeformer", "KVizDeformer", &KVizVertexCacheDeformer::ClassId},
        {"KVizCluster", "KVizSubDeformer", &KVizCluster::ClassId},
        {"KVizConstraintAim", "KVizConstraint", &KVizConstraintAim::ClassId},
        {"KVizConstraintParent", "KVizConstraint", &KVizConstraintParent::ClassId},
        {"KVizConstraintPosition", "KVizConstraint", &KVizConstraintPosition::ClassId},
        {"KVizConstraintRotation", "KVizConstraint", &KVizConstraintRotation::ClassId},
        {"KVizConstraintScale", "KVizConstraint", &KVizConstraintScale::ClassId},
        {"KVizCharacter", "KVizConstraint", &KVizCharacter::ClassId},
        {"KVizConstraintSingleChainIK", "KVizConstraint", &KVizConstraintSingleChainIK::ClassId},
        {"KVizNull", "KVizNodeAttribute", &KVizNull::ClassId},
        {"KVizMarker", "KVizNodeAttribute", &KVizMarker::ClassId},
        {"KVizCamera", "KVizNodeAttribute", &KVizCamera::ClassId},
        {"KVizCameraSwitcher", "KVizNodeAttribute", &KVizCameraSwitcher::ClassId},
        {"KVizLight", "KVizNodeAttribute", &KVizLight::ClassId},
        {"KVizSkeleton", "KVizNodeAttribute", &KVizSkeleton::ClassId},
        {"KVizOpticalReference", "KVizNodeAttribute", &KVizOpticalReference::ClassId},
        {"KVizLayerContainer", "KVizNodeAttribute", &KVizLayerContainer::ClassId},
        {"KVizGeometryBase", "KVizLayerContainer", &KVizGeometryBase::ClassId},
        {"KVizShape", "KVizGeometryBase", &KVizShape::ClassId},
        {"KVizGeometry", "KVizGeometryBase", &KVizGeometry::ClassId},
        {"KVizMesh", "KVizGeometry", &KVizMesh::ClassId},
        {"KVizPatch", "KVizGeometry", &KVizPatch::ClassId},
        {"KVizNurb", "KVizGeometry", &KVizNurb::ClassId},
        {"KVizNurbsSurface", "KVizGeometry", &KVizNurbsSurface::ClassId},
        {"KVizNurbsCurve", "KVizGeometry", &KVizNurbsCurve::ClassId},
        {"KVizTrimNurbsSurface", "KVizGeometry", &KVizTrimNurbsSurface::ClassId},
        {"KVizBoundary", "KVizGeometry", &KVizBoundary::ClassId},
        {"KVizSurfaceLambert", "KVizSurfaceMaterial", &KVizSurfaceLambert::ClassId},
        {"KVizSurfacePhong", "KVizSurfaceMaterial", &KVizSurfacePhong::ClassId},
    };
    // Checked before the loop, which uses 75 as its bound for this table as well as for the
    // library's.
    ASSERT_EQ(sizeof(kClasses) / sizeof(kClasses[0]), 75u);
    KVizSdkManager manager;
    ASSERT_EQ(KVizGetStandardClassCount(), 75);
    for (int i = 0; i < 75; ++i) {
        const Expected& expected = kClasses[i];
        SCOPED_TRACE(expected.mName);
        EXPECT_STREQ(KVizGetStandardClassName(i), expected.mName) << "position " << i;
        ASSERT_TRUE(expected.mHandle->IsValid());
        EXPECT_EQ(ClassName(*expected.mHandle), expected.mName);
        EXPECT_EQ(ClassName(expected.mHandle->GetParent()),
                  expected.mParent ? expected.mParent : "");
        // Compares addresses: the look-up has to return the class's own static handle, not an
        // equal copy of it.
        EXPECT_EQ(KVizStandardClassId(expected.mName), expected.mHandle);
        // Every class but the root makes objects of its own class.
        if (i == 0) {
            EXPECT_EQ(expected.mHandle->GetAllocator(), nullptr);
        } else if (i >= 2) {
            // Position 1, KVizProperty, is left out along with the root: it descends from KVizPlug
            // and not from KVizObject, while CreateObject hands back a KVizObject.
            KVizObject* object = manager.CreateObject(*expected.mHandle, "x");
            ASSERT_NE(object, nullptr);
            // Both ids agree because the class has an allocator of its own. They part when an
            // allocator is borrowed from an ancestor, as a later test shows.
            EXPECT_EQ(object->GetClassId(), *expected.mHandle);
            EXPECT_EQ(object->GetRuntimeClassId(), *expected.mHandle);
        }
    }
    // One past the end answers null, so the names can also be walked without asking for the count.
    EXPECT_EQ(KVizGetStandardClassName(75), nullptr);
    KVizListSdkClasses();
    EXPECT_EQ(KVizGetStandardClassCount(), 75) << "listing twice adds nothing";
    // Is follows the parent chain, so a character counts as a constraint. Phong and Lambert are
    // siblings under KVizSurfaceMaterial, so neither is the other.
    EXPECT_TRUE(KVizCharacter::ClassId.Is(KVizConstraint::ClassId));
    EXPECT_FALSE(KVizSurfacePhong::ClassId.Is(KVizSurfaceLambert::ClassId));
}

// ---- type codes and name prefixes
// ----------------------------------------------------------------

// Every class answers the type code of its row, the one behind its name prefix; every class of
// the table must have a row.
TEST(KVizSdkManager, EveryClassAnswersItsObjectTypeCode) {
    // One type code with the classes that answer it.
    struct Row {
        int mCode;
        std::vector<std::string> mClasses;
    };
    // The codes do not simply follow the class tree: KVizCharacter answers 8 although its parent
    // KVizConstraint answers 13. The numbers have gaps too; 4, 6, 7 and 15 have no row. KVizPlug
    // and KVizProperty are absent because the loop below starts at position 2.
    const Row kRows[] = {
        {0,
         {"KVizObject",
          "KVizTakeNodeContainer",
          "KVizSceneInfo",
          "KVizThumbnail",
          "KVizGeometryConverter",
          "KVizKFCurveFilters",
          "KVizKFCurveFilterConstantKeyReducer",
          "KVizKFCurveFilterMatrixConverter",
          "KVizKFCurveFilterResample",
          "KVizKFCurveFilterUnroll",
          "KVizStreamOptions",
          "KVizStreamOptionsVizReader",
          "KVizStreamOptionsVizWriter",
          "KVizStreamOptionsMotionReader",
          "KVizStreamOptionsMotionWriter",
          "KVizStreamOptions3dsReader",
          "KVizStreamOptions3dsWriter",
          "KVizStreamOptionsDxfReader",
          "KVizStreamOptionsDxfWriter",
          "KVizStreamOptionsObjReader",
          "KVizStreamOptionsObjWriter",
          "KVizStreamOptionsColladaReader",
          "KVizStreamOptionsColladaWriter",
          "KVizImageConverter",
          "KVizIO",
          "KVizImporter",
          "KVizExporter"}},
        {1, {"KVizNode"}},
        {2, {"KVizTexture"}},
        {3, {"KVizSurfaceMaterial", "KVizSurfaceLambert", "KVizSurfacePhong"}},
        {5, {"KVizVideo"}},
        {8, {"KVizCharacter"}},
        {9, {"KVizCharacterPose"}},
        {10, {"KVizGenericNode"}},
        {11, {"KVizPose"}},
        {12, {"KVizControlSetPlug"}},
        {13,
         {"KVizConstraint", "KVizConstraintAim", "KVizConstraintParent", "KVizConstraintPosition",
          "KVizConstraintRotation", "KVizConstraintScale", "KVizConstraintSingleChainIK"}},
        {14,
         {"KVizOpticalReference", "KVizMesh", "KVizSkeleton", "KVizNull", "KVizMarker",
          "KVizNodeAttribute", "KVizCamera", "KVizLight", "KVizShape", "KVizNurbsSurface",
          "KVizNurbsCurve", "KVizLayerContainer", "KVizGeometryBase", "KVizGeometry",
          "KVizCameraSwitcher", "KVizPatch", "KVizTrimNurbsSurface", "KVizBoundary", "KVizNurb"}},
        {16, {"KVizGeometryWeightedMap"}},
        {17, {"KVizScene"}},
        {18, {"KVizVertexCacheDeformer", "KVizDeformer", "KVizSkin"}},
        {19, {"KVizCluster", "KVizSubDeformer"}},
        {20, {"KVizGlobalSettings"}},
        {21, {"KVizCache"}},
    };
    // The rows turned round, from class name to code. Names are struck off as the loop meets them,
    // so what is left at the end is a row without a class.
    std::map<std::string, int> expected;
    for (const Row& row : kRows) {
        for (const std::string& name : row.mClasses) expected[name] = row.mCode;
    }
    KVizSdkManager manager;
    KVizObject* texture = manager.CreateObject(KVizTexture::ClassId, "t");
    ASSERT_NE(texture, nullptr);
    // The source for the CopyName check in the loop. It is made once, outside it, and has type
    // code 2.
    texture->SetName("Texture::Wood", false);
    for (int i = 2; i < KVizGetStandardClassCount(); ++i) {
        const std::string name = KVizGetStandardClassName(i);
        SCOPED_TRACE(name);
        // Has to come before expected[name] is read, because the map's index operator would insert
        // a missing name with code 0 and so let a class without a row pass as a plain object.
        ASSERT_EQ(expected.count(name), 1u) << "class without a type code row";
        KVizObject* object = manager.CreateObject(*KVizStandardClassId(name.c_str()), "x");
        ASSERT_NE(object, nullptr);
        const int code = expected[name];
        EXPECT_EQ(object->GetObjectTypeCode(), code);
        const KString prefix = KVizObject::GetNamePrefixForType(code);
        EXPECT_EQ(object->GetNamePrefix(), prefix);
        // With true, the foreign prefix gives way to the one of the object's own type. A node
        // given "Geometry::Cube" ends up with the prefix for code 1 followed by "Cube".
        object->SetName("Geometry::Cube", true);
        EXPECT_EQ(KString(object->GetName()), prefix + "Cube");
        // Names are only copied between objects of the same type code.
        object->CopyName(texture);
        // Code 2 belongs to KVizTexture alone, so that is the one class that takes over
        // "Texture::Wood"; for the others the copy leaves the name just set.
        EXPECT_EQ(KString(object->GetName()), code == 2 ? "Texture::Wood" : prefix + "Cube");
        expected.erase(name);
    }
    EXPECT_TRUE(expected.empty()) << "a row names a class the table does not have";
}

// ---- objects
// -------------------------------------------------------------------------------------

class KVizSdkManagerTest : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so the manager starts with no objects and
    // goes, with all it lists, when the test ends.
    KVizSdkManager mManager;
};

// The objects a scene makes with itself (root, camera switcher, settings...).
int ObjectsMadeWithAScene() {
    // Measures in a manager of its own, so the caller's count is not disturbed. The scene itself
    // is taken off: if the count went from 0 to 4, the answer would be 3. Measuring keeps the
    // callers right when a scene starts to make more or fewer objects.
    KVizSdkManager manager;
    const int before = manager.GetObjectCount();
    manager.CreateKVizScene();
    return manager.GetObjectCount() - before - 1;
}

TEST_F(KVizSdkManagerTest, FactoriesMakeObjectsOfTheirClasses) {
    struct Case {
        const char* mWhat;
        KVizObject* mObject;
        KClassId mClass;
        const char* mName;
    };
    // The initializers run in order while the array is built, so all the objects exist before the
    // first one is checked. The constraint rows fix which type number makes which class.
    const Case kCases[] = {
        {"scene", mManager.CreateKVizScene(), KVizScene::ClassId, ""},
        {"node", mManager.CreateKVizNode("Root"), KVizNode::ClassId, "Root"},
        {"null", mManager.CreateKVizNull(), KVizNull::ClassId, ""},
        {"camera", mManager.CreateKVizCamera(), KVizCamera::ClassId, ""},
        {"light", mManager.CreateKVizLight(), KVizLight::ClassId, ""},
        {"skeleton", mManager.CreateKVizSkeleton(), KVizSkeleton::ClassId, ""},
        {"mesh", mManager.CreateKVizMesh("Cube"), KVizMesh::ClassId, "Cube"},
        {"nurb", mManager.CreateKVizNurb("Sheet"), KVizNurb::ClassId, "Sheet"},
        {"cluster", mManager.CreateKVizCluster(), KVizCluster::ClassId, ""},
        {"shape", mManager.CreateKVizShape(), KVizShape::ClassId, ""},
        {"texture", mManager.CreateKVizTexture("Wood"), KVizTexture::ClassId, "Wood"},
        {"pose", mManager.CreateKVizPose("Bind", true), KVizPose::ClassId, "Bind"},
        {"switcher", mManager.CreateKVizCameraSwitcher(), KVizCameraSwitcher::ClassId, ""},
        {"converter", mManager.CreateKVizGeometryConverter(), KVizGeometryConverter::ClassId, ""},
        {"image converter", mManager.CreateKVizImageConverter(), KVizImageConverter::ClassId, ""},
        {"constraint 1", mManager.CreateKVizConstraint("c1", 1), KVizConstraintPosition::ClassId,
         "c1"},
        {"constraint 2", mManager.CreateKVizConstraint("c2", 2), KVizConstraintRotation::ClassId,
         "c2"},
        {"constraint 3", mManager.CreateKVizConstraint("c3", 3), KVizConstraintScale::ClassId,
         "c3"},
        {"constraint 4", mManager.CreateKVizConstraint("c4", 4), KVizConstraintParent::ClassId,
         "c4"},
        {"constraint 5", mManager.CreateKVizConstraint("c5", 5),
         KVizConstraintSingleChainIK::ClassId, "c5"},
        {"constraint 6", mManager.CreateKVizConstraint("c6", 6), KVizConstraintAim::ClassId, "c6"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        ASSERT_NE(c.mObject, nullptr);
        EXPECT_EQ(c.mObject->GetRuntimeClassId(), c.mClass);
        EXPECT_STREQ(c.mObject->GetName(), c.mName);
        EXPECT_EQ(c.mObject->GetSdkManager(), &mManager);
    }
    // 21 rows made one object each, and the scene's own helpers come on top. This has to be read
    // before the rest pose is made below, which would add one more.
    EXPECT_EQ(mManager.GetObjectCount(),
              static_cast<int>(sizeof(kCases) / sizeof(kCases[0])) + ObjectsMadeWithAScene());
    // 0 and 7 lie just outside the valid constraint types 1 to 6. They give null and not some
    // default constraint.
    EXPECT_EQ(mManager.CreateKVizConstraint("none", 0), nullptr);
    EXPECT_EQ(mManager.CreateKVizConstraint("none", 7), nullptr);
    EXPECT_TRUE(mManager.FindKVizPose("Bind")->IsBindPose());
    EXPECT_TRUE(mManager.CreateKVizPose("Rest", false)->IsRestPose());
}

TEST_F(KVizSdkManagerTest, CountsAndLookUpsFollowTheRunTimeClass) {
    // The nodes share one name and are made first, so look-ups by name can be told apart by their
    // position alone.
    KVizNode* nodes[5];
    for (int i = 0; i < 5; ++i) nodes[i] = mManager.CreateKVizNode("Node");
    mManager.CreateKVizCamera();
    mManager.CreateKVizLight();
    mManager.CreateKVizMesh("Mesh");
    mManager.CreateKVizSkeleton();
    // A texture with the nodes' name: a look-up has to go by class as well as by name, or the node
    // and texture searches would find each other's objects.
    mManager.CreateKVizTexture("Node");

    // An invalid id counts everything: 5 nodes, 4 attributes and 1 texture make 10. A valid id
    // counts descendants too, so the mesh is found under KVizGeometry, and the 5 nodes and the
    // texture make 6 under KVizTakeNodeContainer.
    EXPECT_EQ(mManager.GetObjectCount(KClassId()), 10);
    EXPECT_EQ(mManager.GetObjectCount(KVizNode::ClassId), 5);
    EXPECT_EQ(mManager.GetObjectCount(KVizNodeAttribute::ClassId), 4);
    EXPECT_EQ(mManager.GetObjectCount(KVizGeometry::ClassId), 1);
    EXPECT_EQ(mManager.GetObjectCount(KVizTakeNodeContainer::ClassId), 6);
    EXPECT_EQ(mManager.GetObject(KVizNode::ClassId, 4), nodes[4]);
    // Positions run within the class asked for, from 0 to 4 here; one past the end and a negative
    // position both give null.
    EXPECT_EQ(mManager.GetObject(KVizNode::ClassId, 5), nullptr);
    EXPECT_EQ(mManager.GetObject(KVizNode::ClassId, -1), nullptr);

    struct Find {
        int mStart;
        KVizNode* mExpected;
    };
    // The search begins at the start position itself: 3 finds nodes[3], and 4 still finds the last
    // one. From 5 on there is nothing left, and a start far past the end, like 9, is as harmless
    // as one just past it.
    const Find kFinds[] = {{0, nodes[0]}, {3, nodes[3]}, {4, nodes[4]}, {5, nullptr}, {9, nullptr}};
    for (const Find& f : kFinds) {
        EXPECT_EQ(mManager.FindKVizNode("Node", f.mStart), f.mExpected) << f.mStart;
    }
    EXPECT_EQ(mManager.FindKVizNode("Mesh"), nullptr) << "a mesh is no node";
    EXPECT_NE(mManager.FindKVizTexture("Node"), nullptr);

    // The nodes behind a destroyed one move up, so position 0 means nodes[1] after this call and
    // nodes[2] after the next. A position kept across a destruction therefore names another
    // object.
    EXPECT_TRUE(mManager.DestroyKVizNode(nodes[0], false));
    EXPECT_EQ(mManager.GetObjectCount(KVizNode::ClassId), 4);
    EXPECT_EQ(mManager.FindKVizNode("Node"), nodes[1]);
    EXPECT_TRUE(mManager.DestroyObject(nodes[1]));
    EXPECT_EQ(mManager.GetObject(KVizNode::ClassId, 0), nodes[2]);
}

TEST_F(KVizSdkManagerTest, AClassWithoutAllocatorBorrowsItsAncestorsButKeepsItsIdentity) {
    // Registered with no allocator, so CreateObject has to use the one of KVizNode, the parent.
    const KClassId special = mManager.RegisterClass("TestSpecialNode", KVizNode::ClassId, nullptr);
    KVizObject* object = mManager.CreateObject(special, "special");
    ASSERT_NE(object, nullptr);
    EXPECT_NE(dynamic_cast<KVizNode*>(object), nullptr);
    // The two ids part here: GetClassId answers for the C++ class that was built,
    // GetRuntimeClassId for the class that was asked for. Counts and look-ups go by the second, so
    // the one object is counted under the special class and, through its parent, under KVizNode
    // too.
    EXPECT_EQ(object->GetClassId(), KVizNode::ClassId);
    EXPECT_EQ(object->GetRuntimeClassId(), special);
    EXPECT_EQ(mManager.GetObjectCount(special), 1);
    EXPECT_EQ(mManager.GetObjectCount(KVizNode::ClassId), 1);
    EXPECT_EQ(mManager.GetObject(special, 0), object);
    // No allocator can be found for an invalid id, nor for a class that has neither an allocator
    // nor a parent to borrow from. Both give null.
    EXPECT_EQ(mManager.CreateObject(KClassId(), "none"), nullptr);
    EXPECT_EQ(mManager.CreateObject(mManager.RegisterClass("TestNoAllocator", KClassId(), nullptr),
                                    "none"),
              nullptr);
}

// An object that has no mirror, so that no manager can register it.
class UnregistrableObject : public KVizObject {
public:
    // Static, so that it can still be read once the object is gone. It keeps its value between
    // uses, and the test sets it to zero first.
    static inline int sDestroyed = 0;
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name) {
        // Unlike the allocators further down, this one does not call CreateInternalObject, so the
        // object reaches the manager without a mirror.
        return new UnregistrableObject(manager, name);
    }
    ~UnregistrableObject() override { ++sDestroyed; }
    // Left empty so that no mirror appears even if somebody else calls it.
    void CreateInternalObject() override {}

private:
    using KVizObject::KVizObject;
};

TEST_F(KVizSdkManagerTest, AnObjectThatCannotBeRegisteredIsDestroyedNotLeaked) {
    const KClassId classId = mManager.RegisterClass("TestUnregistrable", KVizObject::ClassId,
                                                    &UnregistrableObject::Allocate);
    UnregistrableObject::sDestroyed = 0;
    EXPECT_EQ(mManager.CreateObject(classId, "lost"), nullptr);
    // Exactly one: 0 would mean the refused object was left behind, 2 that it was destroyed twice.
    EXPECT_EQ(UnregistrableObject::sDestroyed, 1);
    EXPECT_EQ(mManager.GetObjectCount(), 0);
    // -1 means that no error is recorded. The refusal shows in the null result alone, whereas
    // unregistering an unknown object, tested next, records id 0.
    EXPECT_EQ(mManager.GetError().GetLastErrorID(), -1);
}

TEST_F(KVizSdkManagerTest, RegistrationAnswersAndUnknownObjectsReportNotFound) {
    KVizNode* node = mManager.CreateKVizNode("n");
    EXPECT_FALSE(mManager.RegisterObject(nullptr));
    EXPECT_FALSE(mManager.UnregisterObject(nullptr));
    // A second manager that has never heard of the node. Its failure is recorded in its own error
    // object, which is why the error is read from other and not from mManager.
    KVizSdkManager other;
    EXPECT_FALSE(other.UnregisterObject(node));
    EXPECT_EQ(other.GetError().GetLastErrorID(), 0);
    EXPECT_STREQ(other.GetError().GetLastErrorString(), "Object not found");
    // Unregistering takes the node off the list without destroying it, so the pointer stays good
    // and can be registered again. Once back on the list, it goes with the manager like any other
    // object.
    EXPECT_TRUE(mManager.UnregisterObject(node));
    EXPECT_EQ(mManager.GetObjectCount(), 0);
    EXPECT_TRUE(mManager.RegisterObject(node)) << "the list takes it back";
    EXPECT_EQ(mManager.GetObjectCount(), 1);
}

// Scene classes whose objects write their destruction into one log.
std::vector<std::string> gDestroyed;

class LoggedScene : public KVizScene {
public:
    // Builds the object completely before handing it over. CreateInternalObject is virtual and is
    // called after the constructor, when a call reaches the overrides of the finished class;
    // without it the object would have no mirror and could not be registered.
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name) {
        auto* object = new LoggedScene(manager, name);
        object->CreateInternalObject();
        return object;
    }
    // The name can still be read here because the base class parts are destroyed after this body
    // has run.
    ~LoggedScene() override { gDestroyed.push_back(std::string("scene ") + GetName()); }

private:
    using KVizScene::KVizScene;
};

// Logs under "node", so that the order of the passes can be read from the log even where names are
// alike.
class LoggedNode : public KVizNode {
public:
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name) {
        auto* object = new LoggedNode(manager, name);
        object->CreateInternalObject();
        return object;
    }
    ~LoggedNode() override { gDestroyed.push_back(std::string("node ") + GetName()); }

private:
    using KVizNode::KVizNode;
};

// Stands for everything that is neither a scene nor a node and so belongs to the last pass.
class LoggedObject : public KVizObject {
public:
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name) {
        auto* object = new LoggedObject(manager, name);
        object->CreateInternalObject();
        return object;
    }
    ~LoggedObject() override { gDestroyed.push_back(std::string("object ") + GetName()); }

private:
    using KVizObject::KVizObject;
};

TEST(KVizSdkManager, DestroyAllObjectsTakesScenesThenNodesThenTheRest) {
    auto manager = std::make_unique<KVizSdkManager>();
    const KClassId scene =
        manager->RegisterClass("TestLoggedScene", KVizScene::ClassId, &LoggedScene::Allocate);
    const KClassId node =
        manager->RegisterClass("TestLoggedNode", KVizNode::ClassId, &LoggedNode::Allocate);
    const KClassId object =
        manager->RegisterClass("TestLoggedObject", KVizObject::ClassId, &LoggedObject::Allocate);
    // Made before the scene and the nodes, yet expected after them: the kind decides the pass, not
    // the age. The scene is made last and has to go first.
    manager->CreateObject(object, "a");
    KVizObject* parent = manager->CreateObject(node, "parent");
    KVizObject* child = manager->CreateObject(node, "child");
    // Makes the child a source of its parent. The child is the younger of the two but logs before
    // the parent, so the nodes' pass does not simply follow the order of creation.
    ASSERT_TRUE(parent->ConnectSrcObject(child));
    manager->CreateObject(object, "b");
    manager->CreateObject(scene, "s");
    // The log is shared by several tests and may still hold their entries.
    gDestroyed.clear();

    manager->DestroyAllObjects();
    EXPECT_EQ(manager->GetObjectCount(), 0);
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"scene s", "node child", "node parent",
                                                    "object a", "object b"}));
}

// A node destroyed in the nodes' pass takes its attribute along, made before everything else:
// the pass must still reach the node right behind it before the other objects go.
TEST(KVizSdkManager, TheNodesPassReachesNodesBehindEntriesTakenAlong) {
    auto manager = std::make_unique<KVizSdkManager>();
    const KClassId node =
        manager->RegisterClass("TestLoggedNode", KVizNode::ClassId, &LoggedNode::Allocate);
    const KClassId object =
        manager->RegisterClass("TestLoggedObject", KVizObject::ClassId, &LoggedObject::Allocate);
    // Made first on purpose, so the list reads attribute, b, n1, n2. When n1 at position 2 takes
    // the attribute at 0 along, n2 moves from 3 to 1. A pass that simply went on from its old
    // position would miss n2, and "object b" would be logged before it.
    KVizNull* attribute = KVizNull::Create(manager.get(), "attribute");
    manager->CreateObject(object, "b");
    KVizObject* first = manager->CreateObject(node, "n1");
    manager->CreateObject(node, "n2");
    ASSERT_TRUE(first->ConnectSrcObject(attribute));
    gDestroyed.clear();

    manager->DestroyAllObjects();
    EXPECT_EQ(manager->GetObjectCount(), 0);
    // The attribute is a plain KVizNull, which writes nothing, so its end shows in the object
    // count alone.
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"node n1", "node n2", "object b"}));
}

// Logs, when destroyed, its name, how many objects its manager still lists, and "!" when the
// manager still lists this very object.
template <class Base>
class CountingObject : public Base {
public:
    // The same steps as in the logged classes, once for each base: the template lets scenes, nodes
    // and plain objects report in one format.
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name) {
        auto* object = new CountingObject(manager, name);
        object->CreateInternalObject();
        return object;
    }
    ~CountingObject() override {
        KVizSdkManagerBase* manager = this->GetSdkManager();
        // Finds by name and compares addresses, so the names in a test have to be unique; with two
        // alike the search could return the other object and hide that this one is still listed.
        // The base is a template parameter, which is why inherited members need this->.
        const bool listed = manager->FindObjectByName(KVizObject::ClassId, this->GetName()) == this;
        // An entry reads "n1@4" when four objects were still listed and n1 was not among them, and
        // "n1@4!" when n1 itself could still be found.
        gDestroyed.push_back(std::string(this->GetName()) + "@" +
                             std::to_string(manager->GetObjectCount()) + (listed ? "!" : ""));
    }

private:
    using Base::Base;
};

// The manager's destructor, where nobody hears of its list any more, destroys every object once,
// in the order DestroyAllObjects does, the nodes a scene takes along included; an object being
// destroyed is no longer listed, and the manager lists exactly the objects not yet destroyed.
TEST(KVizSdkManager, TheManagersTeardownDestroysEachObjectOnceOffItsList) {
    // Fills a manager the same way every time, so that two runs can be compared entry by entry.
    // Answers false when a node could not be put under its parent, which the callers assert on.
    const auto populate = [](KVizSdkManager& manager) {
        const KClassId scene = manager.RegisterClass("TestCountingScene", KVizScene::ClassId,
                                                     &CountingObject<KVizScene>::Allocate);
        const KClassId node = manager.RegisterClass("TestCountingNode", KVizNode::ClassId,
                                                    &CountingObject<KVizNode>::Allocate);
        const KClassId object = manager.RegisterClass("TestCountingObject", KVizObject::ClassId,
                                                      &CountingObject<KVizObject>::Allocate);
        manager.CreateObject(object, "a");
        auto* parent = static_cast<KVizNode*>(manager.CreateObject(node, "parent"));
        auto* child = static_cast<KVizNode*>(manager.CreateObject(node, "child"));
        auto* owner = static_cast<KVizScene*>(manager.CreateObject(scene, "s"));
        // These nodes hang under the scene's root, so they are the ones a scene takes along, while
        // parent and child stay outside the scene and are left to the nodes' pass.
        for (const char* name : {"n1", "n2", "n3"}) {
            auto* member = static_cast<KVizNode*>(manager.CreateObject(node, name));
            if (!owner->GetRootNode()->AddChild(member)) return false;
        }
        manager.CreateObject(object, "b");
        return parent->AddChild(child);
    };
    auto reference = std::make_unique<KVizSdkManager>();
    ASSERT_TRUE(populate(*reference));
    gDestroyed.clear();
    reference->DestroyAllObjects();
    // A copy, because the log is cleared and filled again by the second run.
    const std::vector<std::string> expected = gDestroyed;
    reference.reset();
    // One entry for each logged object: a, b, parent, child, the scene and its three nodes. The
    // scene's own helpers write nothing but are included in the numbers behind the "@".
    ASSERT_EQ(expected.size(), 8u);

    auto manager = std::make_unique<KVizSdkManager>();
    ASSERT_TRUE(populate(*manager));
    gDestroyed.clear();
    manager.reset();
    // Entries hold the remaining count as well as the name, so equal logs mean the same order and
    // also the same list length at each step.
    EXPECT_EQ(gDestroyed, expected);
    // Needed on top of the comparison: if both ways of destruction left objects listed too long,
    // the two logs would still be equal.
    for (const std::string& seen : gDestroyed) EXPECT_EQ(seen.find('!'), std::string::npos) << seen;
}

// ---- the user notification
// -----------------------------------------------------------------------

class CountingNotification : public KVizUserNotification {
public:
    // Keeps a pointer to the caller's vector without owning it. The vector has to outlive the
    // manager, because the last entries are written while the manager is being destroyed.
    CountingNotification(const KString& log, const KString& context,
                         std::vector<std::string>* calls)
        : KVizUserNotification(log, context), mCalls(calls) {}
    ~CountingNotification() override { mCalls->push_back("deleted"); }
    // Adds one message of its own; the entry count of 8 in the test includes it, so the count
    // shows that this override was called during set-up.
    void DefineMessages() override { DefineMessage(7, "Plugin", "Fatal error.", 1); }
    // Records the call and does nothing else. Together with CloseLog and the destructor it makes
    // the order of the teardown readable.
    void DestroyOutput() override { mCalls->push_back("DestroyOutput"); }
    bool CloseLog() override {
        mCalls->push_back("CloseLog");
        return true;
    }

private:
    std::vector<std::string>* mCalls;
};

// Makes its own kind of notification, as the plug-in's manager does.
class NotifyingManager : public KVizSdkManager {
public:
    explicit NotifyingManager(std::vector<std::string>* calls) : mCalls(calls) {}
    // The manager asks this virtual method for its notification, so overriding it is enough to put
    // another kind in place; set-up, ownership and teardown stay with the base class.
    KVizUserNotification* CreateUserNotification(const KString& log,
                                                 const KString& context) override {
        return new CountingNotification(log, context, mCalls);
    }

private:
    std::vector<std::string>* mCalls;
};

TEST(KVizSdkManager, NotificationIsMadeOnceSetUpAndTornDownWithTheManager) {
    // Declared before the manager so that it is destroyed after it, even when an assertion ends
    // the test early.
    std::vector<std::string> calls;
    auto manager = std::make_unique<NotifyingManager>(&calls);
    EXPECT_EQ(manager->GetUserNotification(), nullptr);
    KVizUserNotification* notification =
        manager->SetupUserNotification("trevane.log", "Import:", true);
    ASSERT_NE(dynamic_cast<CountingNotification*>(notification), nullptr);
    EXPECT_EQ(manager->GetUserNotification(), notification);
    EXPECT_TRUE(notification->IsActive());
    EXPECT_EQ(notification->GetEntryCount(), 8);
    EXPECT_STREQ(notification->GetLogFileName().Buffer(), "trevane.log");

    // A manager has one notification at a time. Further requests, whether to set up or just to
    // allocate, give null and leave the first in place with its log name, so a null result does
    // not mean that there is none.
    EXPECT_EQ(manager->SetupUserNotification("other", "Export:"), nullptr);
    EXPECT_EQ(manager->AllocateUserNotification("other", "Export:"), nullptr);
    EXPECT_EQ(manager->GetUserNotification(), notification);

    notification->AddDetail(6, "warning");
    // The output and the log are closed before the object is deleted, since both calls go to the
    // object itself.
    EXPECT_TRUE(manager->DestroyUserNotification());
    const std::vector<std::string> tornDown = {"DestroyOutput", "CloseLog", "deleted"};
    EXPECT_EQ(calls, tornDown);
    EXPECT_EQ(manager->GetUserNotification(), nullptr);
    EXPECT_TRUE(manager->DestroyUserNotification()) << "nothing left to destroy";

    // After a teardown the place is free again and a new notification can be set up. This one is
    // left alive on purpose, and the log is cleared so that it holds nothing but what the
    // manager's destruction does.
    ASSERT_NE(manager->SetupUserNotification("again", ""), nullptr);
    calls.clear();
    manager.reset();
    EXPECT_EQ(calls, tornDown) << "the manager's destruction tears it down";
}

TEST(KVizSdkManager, PlainNotificationThroughThePlainManager) {
    KVizSdkManager manager;
    KVizUserNotification* notification = manager.AllocateUserNotification("log", "ctx");
    ASSERT_NE(notification, nullptr);
    EXPECT_FALSE(notification->IsActive()) << "allocation alone does not set it up";
    EXPECT_EQ(manager.GetUserNotification(), notification);
    // Set-up refuses here because the allocated notification already takes the place. Allocating
    // first does not prepare for SetupUserNotification but blocks it.
    EXPECT_EQ(manager.SetupUserNotification("log", "ctx"), nullptr);
}

// ---- layer elements
// -------------------------------------------------------------------------------

TEST_F(KVizSdkManagerTest, LayerElementFactoriesMakeNamedEmptyElements) {
    struct Case {
        KVizLayerElement* mElement;
        KVizSdkManager::ELayerElementList mList;
        // Bytes per item in the direct array. Normals are added as KVizVec4 and take 32, UVs as
        // KVizVec2 and take 16, so a component has 8 bytes; the index array has 4 per item
        // whatever the element.
        int mItemSize;
        // 0 for the elements here except the texture, which starts out with 2.
        int mReferenceMode;
    };
    const Case kCases[] = {
        {mManager.CreateLayerElementNormal("e"), KVizSdkManager::eNormalList, 32, 0},
        {mManager.CreateLayerElementMaterial("e"), KVizSdkManager::eMaterialList, 8, 0},
        {mManager.CreateLayerElementPolygonGroup("e"), KVizSdkManager::ePolygonGroupList, 4, 0},
        {mManager.CreateLayerElementUV("e"), KVizSdkManager::eUVList, 16, 0},
        {mManager.CreateLayerElementVertexColor("e"), KVizSdkManager::eVertexColorList, 32, 0},
        {mManager.CreateLayerElementSmoothing("e"), KVizSdkManager::eSmoothingList, 1, 0},
        {mManager.CreateLayerElementVisibility("e"), KVizSdkManager::eVisibilityList, 1, 0},
        {mManager.CreateLayerElementTexture("e"), KVizSdkManager::eTextureList, 8, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mList);
        ASSERT_NE(c.mElement, nullptr);
        EXPECT_STREQ(c.mElement->GetName().Buffer(), "e");
        EXPECT_EQ(c.mElement->GetMappingMode(), KVizLayerElement::eNoMapping);
        EXPECT_EQ(c.mElement->GetReferenceMode(), c.mReferenceMode);
        EXPECT_EQ(c.mElement->GetDirectArray().GetItemSize(), c.mItemSize);
        EXPECT_EQ(c.mElement->GetDirectArray().GetBlockSize(), 16);
        EXPECT_EQ(c.mElement->GetDirectArray().GetCount(), 0);
        EXPECT_EQ(c.mElement->GetIndexArray().GetCount(), 0);
        EXPECT_EQ(c.mElement->GetIndexArray().GetItemSize(), 4);
        // The elements share the name "e", and still each list holds just the one made for it: the
        // kind chooses the list.
        EXPECT_EQ(mManager.GetLayerElementCount(c.mList), 1);
        EXPECT_EQ(mManager.GetLayerElement(c.mList, 0), c.mElement);
    }
    // The cast is unchecked and relies on the texture being the eighth row, so a row put in before
    // it has to change the 7 here.
    auto* texture = static_cast<KVizLayerElementTexture*>(kCases[7].mElement);
    EXPECT_EQ(texture->GetBlendMode(), KVizLayerElementTexture::eTranslucent);
    EXPECT_EQ(texture->GetAlpha(), 1.0);
    EXPECT_EQ(mManager.GetLayerElementCount(KVizSdkManager::eUnusedElementList), 0);
    EXPECT_EQ(mManager.GetLayerElement(KVizSdkManager::eNormalList, 1), nullptr);
}

TEST_F(KVizSdkManagerTest, UserDataElementsAreMadeAndCopiedIntoTheirList) {
    // Types and names run in parallel: entry 0 is the integer "id" and entry 1 the number
    // "weight". The type decides the item size of the array made for it, 4 and 8 bytes here.
    KArrayTemplate<KVizPropertyDataType> types;
    types.Add(DTInteger);
    types.Add(DTNumber);
    KArrayTemplate<const char*> names;
    names.Add("id");
    names.Add("weight");
    KVizLayerElementUserData* element = mManager.CreateLayerElementUserData("ud", 5, types, names);
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->GetName().Buffer(), "ud");
    ASSERT_EQ(element->GetArrayCount(), 2);
    EXPECT_EQ(element->GetDirectArrayVoid(0)->GetItemSize(), 4);
    EXPECT_EQ(element->GetDirectArrayVoid(1)->GetItemSize(), 8);
    const int value = 12;
    // Puts a value into the first array, so that the copy can be shown to take over contents and
    // not just the layout.
    element->GetDirectArrayVoid(0)->InsertAt(0, &value);
    // Set to something other than the default so that the check on the copy means something: the
    // copy takes the id and the data but starts again with no mapping mode, which its user has to
    // set.
    element->SetMappingMode(KVizLayerElement::eAllSame);

    KVizLayerElementUserData* copy = mManager.CopyLayerElementUserData("copy", element);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, element);
    EXPECT_STREQ(copy->GetName().Buffer(), "copy");
    EXPECT_EQ(copy->GetId(), 5);
    EXPECT_EQ(copy->GetMappingMode(), KVizLayerElement::eNoMapping);
    EXPECT_EQ(*static_cast<const int*>(copy->GetDirectArrayVoid(0)->GetItem(0)), 12);
    // The copy is listed beside its source, so the manager owns both and neither has to be freed
    // by the caller.
    EXPECT_EQ(mManager.GetLayerElementCount(KVizSdkManager::eUserDataList), 2);
    EXPECT_EQ(mManager.CopyLayerElementUserData("none", nullptr), nullptr);
}

// ---- ownership at scale
// ---------------------------------------------------------------------------

// Builds a scene the way a reader does: nodes under the root, each with an attribute, geometry
// layer elements, materials and textures, and warnings. Everything must go with the manager.
void FillManager(KVizSdkManager& manager, int nodeCount) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* root = manager.CreateKVizNode("root");
    scene->ConnectSrcObject(root);
    KVizNode* parent = root;
    KArrayTemplate<KVizPropertyDataType> types;
    types.Add(DTFloat);
    KArrayTemplate<const char*> names;
    names.Add("f");
    // Set up before the loop, because the first round, with i at 0, already adds a detail to it.
    manager.SetupUserNotification("trevane.log", "Export:");
    for (int i = 0; i < nodeCount; ++i) {
        KVizNode* node = manager.CreateKVizNode("node");
        parent->ConnectSrcObject(node);
        // The 10th, 20th and later such nodes become the parent of those that follow: nodes 10 to
        // 19 hang under node 9. With 3000 nodes that makes a chain 300 deep, which a recursive
        // teardown has to manage.
        if (i % 10 == 9) parent = node;  // some depth, not only breadth
        KVizObject* attribute = nullptr;
        // Four kinds of attribute in turn, so that geometry and plain attributes are both well
        // represented at any size.
        switch (i % 4) {
            case 0:
                attribute = manager.CreateKVizMesh("mesh");
                break;
            case 1:
                attribute = manager.CreateKVizCamera();
                break;
            case 2:
                attribute = manager.CreateKVizLight();
                break;
            default:
                attribute = manager.CreateKVizSkeleton();
                break;
        }
        node->ConnectSrcObject(attribute);
        // The layer elements are not handed to any geometry, so they stay with the manager. They
        // hold some data, so that their arrays have memory to give back too.
        KVizLayerElementNormal* normals = manager.CreateLayerElementNormal("n");
        normals->AddDirect(KVizVec4(0, 1, 0));
        manager.CreateLayerElementUV("uv")->AddDirect(KVizVec2(0.5, 0.5));
        manager.CreateLayerElementTexture("t")->GetIndexArray().Add(0);
        manager.CreateLayerElementUserData("ud", i, types, names);
        // In every 50th round, beginning with the first, textures and materials go straight under
        // the scene and the node is noted as a detail: 60 times for 3000 nodes.
        if (i % 50 == 0) {
            scene->ConnectSrcObject(manager.CreateKVizTexture("tex"));
            scene->ConnectSrcObject(KVizSurfacePhong::Create(&manager, "phong"));
            manager.GetUserNotification()->AddDetail(6, node);
        }
    }
    manager.CreateKVizPose("bind", true);
}

TEST(KVizSdkManager, ThousandsOfObjectsGoWithTheManager) {
    auto* manager = new KVizSdkManager;
    FillManager(*manager, 3000);
    // 3000 nodes with one attribute each make 6000; the scene, the root, the textures, the
    // materials and the pose lift it above that.
    EXPECT_GT(manager->GetObjectCount(), 6000);
    delete manager;  // no Destroy: the leak checker watches the layer elements too
    EXPECT_EQ(KVizSdkManager::GetManagerCount(), 0);

    auto* destroyed = new KVizSdkManager;
    FillManager(*destroyed, 500);
    // Destroy deletes the manager as well, which the count of zero confirms. The pointer dangles
    // afterwards, so there must be no delete here.
    destroyed->Destroy();
    EXPECT_EQ(KVizSdkManager::GetManagerCount(), 0);
}

// ---- ownership of the scene classes
// ---------------------------------------------------------------

TEST_F(KVizSdkManagerTest, DestroyTakesOwnedSourcesAlong) {
    struct Case {
        const char* what;
        KClassId owner;
        KClassId source;
        // Passed to both IsOwnedSource and Destroy. Among these cases it decides the outcome for a
        // child node under a node; the cluster under a node and the sources of a plain attribute
        // or a texture stay even when it is true.
        bool recursive;
        bool destroyed;
    };
    // Ownership depends on the pair of classes. A cluster belongs to a skin but not to a node or a
    // plain deformer, and a deformer belongs to a node or a geometry but not to a null.
    const Case cases[] = {
        {"node owns its attribute", KVizNode::ClassId, KVizNull::ClassId, false, true},
        {"node owns a geometry attribute", KVizNode::ClassId, KVizMesh::ClassId, false, true},
        {"node owns its constraint", KVizNode::ClassId, KVizConstraintAim::ClassId, false, true},
        {"node owns its deformer", KVizNode::ClassId, KVizSkin::ClassId, false, true},
        {"child node only when recursive", KVizNode::ClassId, KVizNode::ClassId, false, false},
        {"child node when recursive", KVizNode::ClassId, KVizNode::ClassId, true, true},
        {"node does not own a cluster", KVizNode::ClassId, KVizCluster::ClassId, true, false},
        {"geometry owns its deformer", KVizMesh::ClassId, KVizDeformer::ClassId, false, true},
        {"geometry owns its weighted map", KVizNurb::ClassId, KVizGeometryWeightedMap::ClassId,
         false, true},
        {"plain attribute owns nothing", KVizNull::ClassId, KVizDeformer::ClassId, true, false},
        {"skin owns its cluster", KVizSkin::ClassId, KVizCluster::ClassId, false, true},
        {"plain deformer owns no cluster", KVizDeformer::ClassId, KVizCluster::ClassId, false,
         false},
        {"scene owns every source", KVizScene::ClassId, KVizTexture::ClassId, false, true},
        {"other objects own nothing", KVizTexture::ClassId, KVizNull::ClassId, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVizObject* owner = mManager.CreateObject(c.owner, "owner");
        KVizObject* source = mManager.CreateObject(c.source, "source");
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(source, nullptr);
        // Asked before the two are connected, so the answer rests on the classes and the flag
        // alone. What Destroy then does has to agree with it.
        EXPECT_EQ(KVizSdkManager::IsOwnedSource(owner, source, c.recursive), c.destroyed);
        ASSERT_TRUE(owner->ConnectSrcObject(source));
        owner->Destroy(c.recursive, false);
        // Searched by name because the source pointer may dangle by now. An invalid id searches
        // all classes.
        EXPECT_EQ(mManager.FindObjectByName(KClassId(), "source") != nullptr, !c.destroyed);
        EXPECT_EQ(mManager.FindObjectByName(KClassId(), "owner"), nullptr);
        // A source that is not owned must survive unharmed and no longer be connected to the dead
        // owner. It is then destroyed by hand, or the next round's search for "source" would find
        // this one.
        if (!c.destroyed) {
            EXPECT_EQ(source->GetDstObjectCount(), 0);
            source->Destroy();
        }
    }
}

}  // namespace

// Files can hold connection cycles; destruction meets every object of one once.
TEST(KVizSdkManager, DestructionEndsOnConnectionCycles) {
    struct Case {
        const char* what;
        int nodes;  // a ring of nodes, each a source of the next
        // Read only when a node is destroyed directly; in the rows that go through the manager it
        // has no effect.
        bool recursive;
        bool throughManager;
    };
    const Case cases[] = {
        {"two nodes, recursive", 2, true, false},
        {"two nodes, plain", 2, false, false},
        {"two nodes, by the manager", 2, true, true},
        {"ring of five, recursive", 5, true, false},
        {"ring of five, by the manager", 5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager for each case, so a ring that outlives its case cannot reach the next one.
        auto manager = std::make_unique<KVizSdkManager>();
        std::vector<KVizNode*> ring;
        for (int i = 0; i < c.nodes; ++i) ring.push_back(KVizNode::Create(manager.get(), "n"));
        // Through the older layer's mirrors: the object layer refuses a parent loop, but a
        // teardown must end on one however it was made.
        for (int i = 0; i < c.nodes; ++i) {
            // Node i becomes a source of node i + 1, and the remainder closes the ring: with five
            // nodes, number 4 becomes a source of number 0.
            KPlug* next = ring[static_cast<std::size_t>((i + 1) % c.nodes)]->GetInternalPlug();
            ASSERT_TRUE(next->ConnectSrc(ring[static_cast<std::size_t>(i)]->GetInternalPlug()));
        }
        // Each node also owns an attribute, which must go with it.
        KVizNull* attribute = KVizNull::Create(manager.get(), "a");
        ASSERT_TRUE(ring[0]->ConnectSrcObject(attribute));
        if (!c.throughManager) {
            const int before = manager->GetObjectCount();
            ring[0]->Destroy(c.recursive, false);
            // A recursive destroy takes the whole ring and the attribute, 6 objects for a ring of
            // five. A plain one takes the first node and its attribute, so 2. A lower number would
            // mean something was left, and an endless walk would never get here.
            EXPECT_EQ(manager->GetObjectCount(), before - (c.recursive ? c.nodes + 1 : 2));
        }
        // For the rows that go through the manager this is the actual test: the ring is still
        // whole. After the plain case it clears away the node that was left.
        manager.reset();
    }
}

// A source destroyed with its owner may take sources standing before it along (a skin takes its
// cluster): the owner's walk must still reach every owned source after them.
TEST(KVizSdkManager, OwnedSourcesBehindOnesTakenAlongAreDestroyed) {
    KVizSdkManager manager;
    const int before = manager.GetObjectCount();
    KVizNode* node = KVizNode::Create(&manager, "n");
    KVizCluster* cluster = KVizCluster::Create(&manager, "c");
    KVizSkin* skin = KVizSkin::Create(&manager, "s");
    KVizNull* attribute = KVizNull::Create(&manager, "a");
    // The order matters: the cluster stands at 0, the skin at 1 and the attribute at 2. When the
    // skin goes and takes the cluster along, the attribute slides to 0, where a walk that just
    // steps on from its old position would not look.
    for (KVizObject* source : std::vector<KVizObject*>{cluster, skin, attribute}) {
        ASSERT_TRUE(node->ConnectSrcObject(source));
    }
    // The cluster now has two destinations. A node does not own a cluster, so it can go only by
    // way of the skin.
    ASSERT_TRUE(skin->ConnectSrcObject(cluster));
    node->Destroy(false, false);
    // Back to the count from before the four objects were made, so node, skin, cluster and
    // attribute are all gone, although the destroy was not recursive.
    EXPECT_EQ(manager.GetObjectCount(), before);
}
