/*
 * Fills a VIZ node from a host object: visibility, shading mode, local transform, then a node
 * attribute chosen by the object's class mask. ExportObject runs these steps in order, and the
 * later ones write to the same mNode without checking it again. Meshes and surfaces go to their
 * own exporters, while chain elements become skeletons here. The grid transpose at the end is a
 * free function that uses no converter state.
 */
#include "plugin/converters/geometry_converter.h"

#include <cstring>

#include "core/object/kviz_user_notification.h"
#include "manager/kviz_sdk_manager.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/made_or_throw.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_skeleton.h"

namespace {

constexpr int kShadingModeTextured = 4;  // written by the VIZ files as the letter T
constexpr double kSkeletonSize = 8.0;

// The fourth component is 1.0 for rotations and scalings as well as for translations.
KVizVec4 Point(const double values[3]) { return KVizVec4(values[0], values[1], values[2], 1.0); }

}  // namespace

GeometryConverter::GeometryConverter(KVizSdkManager* manager, PluginNode* node) : ObjectConverter(node), mManager(manager) {}

void GeometryConverter::ExportObject() {
    if (!mNode) return;
    const Halvex::CRef object = GetHostRef();
    const bool visible = GetVisibility(Halvex::SceneItem(object));
    mNode->SetVisibility(visible);
    mNode->SetDefaultVisibility(visible ? 1.0 : 0.0);
    mNode->SetShadingMode(kShadingModeTextured);
    ExportLocalTransform(object);
    ExportGeometry(object);
}

void GeometryConverter::ExportLocalTransform(const Halvex::CRef& object) {
    // The node's object's own, when the walk read them for it.
    if (mNodeKinematics && mNode && object == mNode->GetHostRef()) {
        ExportLocalValues(*mNodeKinematics);
        return;
    }
    // Reached for an object other than the node's own, or when no kinematics were kept: they are
    // read from the object given.
    ExportLocalValues(KinematicsConverter{Halvex::SceneItem(object)});
}

// Needs mNode set; ExportObject returns early without one.
void GeometryConverter::ExportLocalValues(const KinematicsConverter& kinematics) {
    double translation[3], rotation[3], scaling[3];
    kinematics.GetLocalValues(translation, rotation, scaling);
    mNode->SetLclTranslation(Point(translation));
    mNode->SetLclRotation(Point(rotation));
    mNode->SetLclScaling(Point(scaling));
}

void GeometryConverter::ExportGeometry(const Halvex::CRef& object) {
    switch (HostObjectClassMask(object)) {
        case kMaskPolygonMesh: ExportPolygonMesh(object); break;
        case kMaskSurfaceMesh: ExportNurbsSurface(object); break;
        case kMaskCone:
        case kMaskCube:
        case kMaskCylinder:
        case kMaskGrid:
        case kMaskSphere:
        case kMaskTorus:
            // Only a notice is added: the node gets no attribute but keeps the transform and
            // visibility already written.
            if (mNode->mUserNotification)
                mNode->mUserNotification->AddDetail(kMessageImplicitGeometry, VizText(Halvex::HXObject(object).GetName()));
            break;
        case kMaskChainRoot:
        case kMaskChainBone:
        case kMaskChainEffector: ExportSkeleton(object); break;
        // Any other mask leaves the node a plain transform.
        default: break;
    }
}

void GeometryConverter::ExportSkeleton(const Halvex::CRef& chainElement) {
    if (!mManager) return;
    // A bone the export could not make would be written as a null in a success.
    KVizSkeleton* skeleton = MadeOrThrow(mManager->CreateKVizSkeleton());
    const int mask = HostObjectClassMask(chainElement);
    // ExportGeometry sends only roots, bones and effectors here, so the last branch means an
    // effector.
    skeleton->SetSkeletonType(mask == kMaskChainRoot   ? KVizSkeleton::eRoot
                              : mask == kMaskChainBone ? KVizSkeleton::eLimbNode
                                                       : KVizSkeleton::eEffector);
    skeleton->SetSize(kSkeletonSize);
    skeleton->SetColor(KVizColorRGBA(0.98, 0.96, 0.0, 1.0));
    mNode->SetNodeAttribute(skeleton);
}

// Both arrays hold count * n points and must not overlap. With count 2 and n 3, destination[1]
// takes source[2] and destination[3] takes source[1], so working in place would overwrite points
// still to be read.
void TransposeControlPointGrid(double (*destination)[4], const double (*source)[4], int count, int n) {
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < n; ++j) std::memcpy(destination[i * n + j], source[j * count + i], sizeof(double[4]));
}
