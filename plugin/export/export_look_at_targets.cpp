// Look-at and up-vector targets: the host's direction constraints of lights and cameras become
// the nodes' target connections.
#include "core/object/kviz_user_notification.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/export/export_converter.h"

namespace {

constexpr int kMessageMoreThanOneTarget = 13;

}  // namespace

// Goes from the host's objects to the nodes: the search lists the scene's 3D objects, of one host
// type when type is given, and each constrained object is matched back to its node by host
// reference. With a null type, cameras and lights are skipped by their class mask.
void ExportConverter::ExportLookAtTargets(const char* type) {
    if (mNodes.GetCount() == 0) return;
    const Halvex::Model sceneRoot = Halvex::Application().GetActiveSceneRoot();
    const std::vector<Halvex::CRef> objects =
        sceneRoot.FindChildren(Halvex::CString(), type ? HostText(type) : Halvex::CString(), {Halvex::hx3DObjectFamily}, true).Items();
    for (const Halvex::CRef& object : objects) {
        if (!type && (HostObjectClassMask(object) & (kMaskCameraGroup | kMaskLightGroup)) != 0) continue;
        const Halvex::Constraint constraint = KinematicsConverter(Halvex::SceneItem(object)).FindDirectionConstraint();
        if (!constraint.IsValid()) continue;
        PluginNode* node = FindNodeByHostRef(mNodes, object);
        if (!node) continue;
        const Halvex::CRefArray targets = constraint.GetConstraining();
        if (targets.GetCount() > 0) {
            // Only the first constraining object can become the target, and only if it has a node
            // in the list.
            if (PluginNode* target = FindNodeByHostRef(mNodes, targets.GetItem(0))) node->SetLookAtTarget(target);
        }
        // The count alone decides this message: it comes even when the first target has no node.
        if (targets.GetCount() > 1) mManager->GetUserNotification()->AddDetail(kMessageMoreThanOneTarget, node);
        const Halvex::X3DObject up = constraint.GetUpVectorReference();
        if (!up.IsValid()) continue;
        if (PluginNode* upNode = FindNodeByHostRef(mNodes, up)) node->SetUpVectorTarget(upNode);
    }
}
