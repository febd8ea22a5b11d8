/*
 * Supplies the object layer with the table of SDK classes and starts the load that uses it. A row
 * ties a class name to its parent's name, the address of its class id and its allocator; the list
 * step walks the rows in order and adds those not yet known. Since parents are given by name, the
 * order of the rows is part of the data. Once the rows are through, the step also connects node
 * destruction to the character code. Initialization installs the step first and then runs the
 * load.
 */
#include "manager/kviz_sdk_classes.h"

#include "animation/kviz_kfcurve_filters.h"
#include "animation/kviz_take_node_container.h"
#include "core/object/kload_time.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "io/kviz_io.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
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
#include "scene/kviz_light.h"
#include "scene/kviz_marker.h"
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

// One class to list, its members in the order in which KVizAddStandardClass takes them. The rows
// of kRows are filled by position, so moving a member here means rewriting the table.
struct ClassRow {
    // Serves twice: as the key that asks whether the class is already listed, and as the name it
    // is added under. It must therefore be unique in the table; a second row with the same name
    // would be skipped without any error.
    const char* mName;
    // The address of the class's own static ClassId, not its value. The table is built before any
    // of its rows is added, so a copy of the id taken here would not follow a later change to it.
    KClassId* mHandle;
    // Must match, letter for letter, the name of an earlier row or of a class the object layer
    // lists itself. KVizMesh, for example, leads through KVizGeometry, KVizGeometryBase,
    // KVizLayerContainer and KVizNodeAttribute to KVizObject, and those rows stand above it in
    // that order. The compiler does not check this text against the real base class, so a change
    // of base in a class header has to be repeated here.
    const char* mParent;
    // The class's static Allocate. All rows use the same function type, so a row that names one
    // class and points to the allocator of another still compiles; check the name, the id and the
    // allocator together when copying a row.
    KVizClassAllocator mAllocator;
};

}  // namespace

// Returns false at the first row that cannot be added, and true once all rows are listed and the
// node hook is set. It may be called again in either case: after a failure it goes on with the
// missing rows, and after a success it adds nothing, sets the same hook once more and returns
// true. To add a class, put its row anywhere below its parent's. The table is static and holds
// only literals and addresses, so its strings outlive the call.
bool KVizListSdkClasses() {
    // After KVizPlug, KVizProperty and KVizObject, which the object layer lists itself. Parents
    // come before their children.
    static const ClassRow kRows[] = {
        {"KVizThumbnail", &KVizThumbnail::ClassId, "KVizObject", &KVizThumbnail::Allocate},
        {"KVizSceneInfo", &KVizSceneInfo::ClassId, "KVizObject", &KVizSceneInfo::Allocate},
        {"KVizGeometryConverter", &KVizGeometryConverter::ClassId, "KVizObject",
         &KVizGeometryConverter::Allocate},
        {"KVizImageConverter", &KVizImageConverter::ClassId, "KVizObject",
         &KVizImageConverter::Allocate},
        {"KVizScene", &KVizScene::ClassId, "KVizObject", &KVizScene::Allocate},
        {"KVizGeometryWeightedMap", &KVizGeometryWeightedMap::ClassId, "KVizObject",
         &KVizGeometryWeightedMap::Allocate},
        {"KVizPose", &KVizPose::ClassId, "KVizObject", &KVizPose::Allocate},
        {"KVizControlSetPlug", &KVizControlSetPlug::ClassId, "KVizObject",
         &KVizControlSetPlug::Allocate},
        {"KVizCharacterPose", &KVizCharacterPose::ClassId, "KVizObject",
         &KVizCharacterPose::Allocate},
        {"KVizCache", &KVizCache::ClassId, "KVizObject", &KVizCache::Allocate},
        {"KVizGlobalSettings", &KVizGlobalSettings::ClassId, "KVizObject",
         &KVizGlobalSettings::Allocate},
        {"KVizIO", &KVizIO::ClassId, "KVizObject", &KVizIO::Allocate},
        {"KVizTakeNodeContainer", &KVizTakeNodeContainer::ClassId, "KVizObject",
         &KVizTakeNodeContainer::Allocate},
        {"KVizNodeAttribute", &KVizNodeAttribute::ClassId, "KVizObject",
         &KVizNodeAttribute::Allocate},
        {"KVizStreamOptions", &KVizStreamOptions::ClassId, "KVizObject",
         &KVizStreamOptions::Allocate},
        {"KVizKFCurveFilters", &KVizKFCurveFilters::ClassId, "KVizObject",
         &KVizKFCurveFilters::Allocate},
        {"KVizKFCurveFilterConstantKeyReducer", &KVizKFCurveFilterConstantKeyReducer::ClassId,
         "KVizKFCurveFilters", &KVizKFCurveFilterConstantKeyReducer::Allocate},
        {"KVizKFCurveFilterMatrixConverter", &KVizKFCurveFilterMatrixConverter::ClassId,
         "KVizKFCurveFilters", &KVizKFCurveFilterMatrixConverter::Allocate},
        {"KVizKFCurveFilterResample", &KVizKFCurveFilterResample::ClassId, "KVizKFCurveFilters",
         &KVizKFCurveFilterResample::Allocate},
        {"KVizKFCurveFilterUnroll", &KVizKFCurveFilterUnroll::ClassId, "KVizKFCurveFilters",
         &KVizKFCurveFilterUnroll::Allocate},
        {"KVizStreamOptionsVizReader", &KVizStreamOptionsVizReader::ClassId, "KVizStreamOptions",
         &KVizStreamOptionsVizReader::Allocate},
        {"KVizStreamOptionsVizWriter", &KVizStreamOptionsVizWriter::ClassId, "KVizStreamOptions",
         &KVizStreamOptionsVizWriter::Allocate},
        {"KVizStreamOptionsMotionReader", &KVizStreamOptionsMotionReader::ClassId,
         "KVizStreamOptions", &KVizStreamOptionsMotionReader::Allocate},
        {"KVizStreamOptionsMotionWriter", &KVizStreamOptionsMotionWriter::ClassId,
         "KVizStreamOptions", &KVizStreamOptionsMotionWriter::Allocate},
        {"KVizStreamOptions3dsReader", &KVizStreamOptions3dsReader::ClassId, "KVizStreamOptions",
         &KVizStreamOptions3dsReader::Allocate},
        {"KVizStreamOptions3dsWriter", &KVizStreamOptions3dsWriter::ClassId, "KVizStreamOptions",
         &KVizStreamOptions3dsWriter::Allocate},
        {"KVizStreamOptionsDxfReader", &KVizStreamOptionsDxfReader::ClassId, "KVizStreamOptions",
         &KVizStreamOptionsDxfReader::Allocate},
        {"KVizStreamOptionsDxfWriter", &KVizStreamOptionsDxfWriter::ClassId, "KVizStreamOptions",
         &KVizStreamOptionsDxfWriter::Allocate},
        {"KVizStreamOptionsObjReader", &KVizStreamOptionsObjReader::ClassId, "KVizStreamOptions",
         &KVizStreamOptionsObjReader::Allocate},
        {"KVizStreamOptionsObjWriter", &KVizStreamOptionsObjWriter::ClassId, "KVizStreamOptions",
         &KVizStreamOptionsObjWriter::Allocate},
        {"KVizStreamOptionsColladaReader", &KVizStreamOptionsColladaReader::ClassId,
         "KVizStreamOptions", &KVizStreamOptionsColladaReader::Allocate},
        {"KVizStreamOptionsColladaWriter", &KVizStreamOptionsColladaWriter::ClassId,
         "KVizStreamOptions", &KVizStreamOptionsColladaWriter::Allocate},
        {"KVizImporter", &KVizImporter::ClassId, "KVizIO", &KVizImporter::Allocate},
        {"KVizExporter", &KVizExporter::ClassId, "KVizIO", &KVizExporter::Allocate},
        {"KVizNode", &KVizNode::ClassId, "KVizTakeNodeContainer", &KVizNode::Allocate},
        {"KVizGenericNode", &KVizGenericNode::ClassId, "KVizTakeNodeContainer",
         &KVizGenericNode::Allocate},
        {"KVizSurfaceMaterial", &KVizSurfaceMaterial::ClassId, "KVizTakeNodeContainer",
         &KVizSurfaceMaterial::Allocate},
        {"KVizTexture", &KVizTexture::ClassId, "KVizTakeNodeContainer", &KVizTexture::Allocate},
        {"KVizVideo", &KVizVideo::ClassId, "KVizTakeNodeContainer", &KVizVideo::Allocate},
        {"KVizDeformer", &KVizDeformer::ClassId, "KVizTakeNodeContainer", &KVizDeformer::Allocate},
        {"KVizSubDeformer", &KVizSubDeformer::ClassId, "KVizTakeNodeContainer",
         &KVizSubDeformer::Allocate},
        {"KVizConstraint", &KVizConstraint::ClassId, "KVizTakeNodeContainer",
         &KVizConstraint::Allocate},
        {"KVizSkin", &KVizSkin::ClassId, "KVizDeformer", &KVizSkin::Allocate},
        {"KVizVertexCacheDeformer", &KVizVertexCacheDeformer::ClassId, "KVizDeformer",
         &KVizVertexCacheDeformer::Allocate},
        {"KVizCluster", &KVizCluster::ClassId, "KVizSubDeformer", &KVizCluster::Allocate},
        {"KVizConstraintAim", &KVizConstraintAim::ClassId, "KVizConstraint",
         &KVizConstraintAim::Allocate},
        {"KVizConstraintParent", &KVizConstraintParent::ClassId, "KVizConstraint",
         &KVizConstraintParent::Allocate},
        {"KVizConstraintPosition", &KVizConstraintPosition::ClassId, "KVizConstraint",
         &KVizConstraintPosition::Allocate},
        {"KVizConstraintRotation", &KVizConstraintRotation::ClassId, "KVizConstraint",
         &KVizConstraintRotation::Allocate},
        {"KVizConstraintScale", &KVizConstraintScale::ClassId, "KVizConstraint",
         &KVizConstraintScale::Allocate},
        {"KVizCharacter", &KVizCharacter::ClassId, "KVizConstraint", &KVizCharacter::Allocate},
        {"KVizConstraintSingleChainIK", &KVizConstraintSingleChainIK::ClassId, "KVizConstraint",
         &KVizConstraintSingleChainIK::Allocate},
        {"KVizNull", &KVizNull::ClassId, "KVizNodeAttribute", &KVizNull::Allocate},
        {"KVizMarker", &KVizMarker::ClassId, "KVizNodeAttribute", &KVizMarker::Allocate},
        {"KVizCamera", &KVizCamera::ClassId, "KVizNodeAttribute", &KVizCamera::Allocate},
        {"KVizCameraSwitcher", &KVizCameraSwitcher::ClassId, "KVizNodeAttribute",
         &KVizCameraSwitcher::Allocate},
        {"KVizLight", &KVizLight::ClassId, "KVizNodeAttribute", &KVizLight::Allocate},
        {"KVizSkeleton", &KVizSkeleton::ClassId, "KVizNodeAttribute", &KVizSkeleton::Allocate},
        {"KVizOpticalReference", &KVizOpticalReference::ClassId, "KVizNodeAttribute",
         &KVizOpticalReference::Allocate},
        {"KVizLayerContainer", &KVizLayerContainer::ClassId, "KVizNodeAttribute",
         &KVizLayerContainer::Allocate},
        {"KVizGeometryBase", &KVizGeometryBase::ClassId, "KVizLayerContainer",
         &KVizGeometryBase::Allocate},
        {"KVizShape", &KVizShape::ClassId, "KVizGeometryBase", &KVizShape::Allocate},
        {"KVizGeometry", &KVizGeometry::ClassId, "KVizGeometryBase", &KVizGeometry::Allocate},
        {"KVizMesh", &KVizMesh::ClassId, "KVizGeometry", &KVizMesh::Allocate},
        {"KVizPatch", &KVizPatch::ClassId, "KVizGeometry", &KVizPatch::Allocate},
        {"KVizNurb", &KVizNurb::ClassId, "KVizGeometry", &KVizNurb::Allocate},
        {"KVizNurbsSurface", &KVizNurbsSurface::ClassId, "KVizGeometry",
         &KVizNurbsSurface::Allocate},
        {"KVizNurbsCurve", &KVizNurbsCurve::ClassId, "KVizGeometry", &KVizNurbsCurve::Allocate},
        {"KVizTrimNurbsSurface", &KVizTrimNurbsSurface::ClassId, "KVizGeometry",
         &KVizTrimNurbsSurface::Allocate},
        {"KVizBoundary", &KVizBoundary::ClassId, "KVizGeometry", &KVizBoundary::Allocate},
        {"KVizSurfaceLambert", &KVizSurfaceLambert::ClassId, "KVizSurfaceMaterial",
         &KVizSurfaceLambert::Allocate},
        {"KVizSurfacePhong", &KVizSurfacePhong::ClassId, "KVizSurfaceMaterial",
         &KVizSurfacePhong::Allocate},
    };
    // In order, each once: a list cut short by a failed allocation is taken up where it
    // stopped when the load runs again, so that the rows keep their order.
    for (const ClassRow& row : kRows) {
        // Asking by name is what makes a second run possible, as no position is remembered between
        // runs. If the first run fails at KVizPose, the seventh row, the next one finds the six
        // rows before it, skips them and adds KVizPose first.
        if (KVizStandardClassId(row.mName)) continue;
        // Leaves at once instead of trying the remaining rows: these may be children of the class
        // that failed, and adding them now would put them ahead of it when the next run fills the
        // gap. Leaving here also means that the hook below is not set by an incomplete run.
        if (!KVizAddStandardClass(row.mName, row.mHandle, row.mParent, row.mAllocator)) return false;
    }
    // A node being destroyed empties the character slots it fills.
    KVizNodeReferenceHooks hooks = KVizNode::GetReferenceHooks();
    // Only this member is replaced in a local copy of the current hooks; the other members go back
    // as they were read. Setting a freshly made struct instead would wipe out hooks installed
    // elsewhere.
    hooks.mReleaseCharacterLink = &KVizCharacter::ReleaseNodeLink;
    // Needed for the change to take effect, since the line above altered the local copy alone.
    KVizNode::SetReferenceHooks(hooks);
    return true;
}

// The step has to be in place before KVizSdkLoad runs, or that load would go without the classes
// of this table. The result is the one KVizSdkLoad gives; what the step returned is not looked at
// here. Calling this again after a failure installs the same step and repeats the load, which the
// skipping of known rows in KVizListSdkClasses allows for.
bool KVizSdkInitialize() {
    KVizSdkSetClassListStep(&KVizListSdkClasses);
    return KVizSdkLoad();
}
