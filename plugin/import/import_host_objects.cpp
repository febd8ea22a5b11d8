// The nodes of the imported scene meet host objects: existing ones found by name are updated, the
// others created through the per-object converters or the chain builder.
#include <string>

#include "core/object/kviz_user_notification.h"
#include "plugin/converters/camera_converter.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/light_converter.h"
#include "plugin/converters/node_walk.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/progress_reporter.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_scene.h"

namespace {

using Attribute = KVizNodeAttribute;

// The node's attribute type; none for a node without attribute.
int AttributeTypeOf(const KVizNode* node) {
    // A null node answers -1 as well, so callers need no check of their own.
    // CreateOrUpdateHostObject has a case for -1 when it updates, and lets it fall to the default
    // when it creates.
    const KVizNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    return attribute ? attribute->GetAttributeType() : -1;
}

// Null for a null pointer and for a node of another class alike, so the result of GetParent() or
// of a target getter can go in unchecked.
PluginNode* AsPluginNode(KVizNode* node) { return dynamic_cast<PluginNode*>(node); }

bool Contains(const PluginNodeList& list, const PluginNode* node) {
    for (const PluginNode* listed : list.Nodes())
        if (listed == node) return true;
    return false;
}

// Relies on parents being handled before their children: a parent without a host object, such as a
// camera whose option is off, puts the child directly under the scene root.
Halvex::CRef HostParentOf(KVizNode* node) {
    PluginNode* parent = AsPluginNode(node->GetParent());
    if (parent && parent->HasHostObject()) return parent->GetHostRef();
    return Halvex::Application().GetActiveSceneRoot();
}

Halvex::CRef ActiveScene() { return Halvex::Application().GetActiveProject().GetActiveScene(); }

// A node whose host name is Cube gives "(Cube):Processing elements...".
std::string StatusText(KVizNode* node, const char* what) {
    return std::string("(") + HostNameFromVizName(KString(node->GetName())).Buffer() + "):" + what;
}

}  // namespace

// Fills mNodes, which the binding by name, the effector reparenting and the direction constraints
// all search or go through, so it has to run before them.
void ImportConverter::CollectNodes(KVizNode* root) {
    WalkNodeTree(root, [this](KVizNode* node) {
        PluginNode* plugin = AsPluginNode(node);
        if (plugin) CollectNode(plugin);
        return plugin != nullptr;
    });
}

// Besides listing the node, notes in mTargets what it aims at. CreateOrUpdateHostObject reads that
// list to make a null for a marker that serves as a target although markers are switched off.
void ImportConverter::CollectNode(PluginNode* node) {
    mNodes.Add(node);
    const int type = AttributeTypeOf(node);
    bool keep = false;
    if (PluginNode* target = AsPluginNode(node->GetLookAtTarget())) {
        // A target counts only if the object aiming at it will be imported: with kImportLights
        // off, a light's target is not listed on that light's account.
        keep = type == Attribute::eCamera  ? OptionOn(ImportOption::kImportCameras)
               : type == Attribute::eLight ? OptionOn(ImportOption::kImportLights)
                                           : true;
        if (keep && !Contains(mTargets, target)) mTargets.Add(target);
    }
    // The up-vector target follows the same options as the look-at target, also when the node has
    // no look-at target. One node serving as both is listed once.
    if (PluginNode* up = AsPluginNode(node->GetUpVectorTarget())) {
        if (type == Attribute::eCamera)
            keep = keep || OptionOn(ImportOption::kImportCameras);
        else if (type == Attribute::eLight)
            keep = keep || OptionOn(ImportOption::kImportLights);
        else
            keep = true;
        if (keep && !Contains(mTargets, up)) mTargets.Add(up);
    }
}

void ImportConverter::BindExistingHostObjects(KVizScene*) {
    const Halvex::X3DObject sceneRoot = Halvex::Application().GetActiveSceneRoot();
    const Halvex::CRefArray objects = sceneRoot.FindChildren(Halvex::CString(), Halvex::CString(), {Halvex::hx3DObjectFamily}, true);
    for (const Halvex::CRef& object : objects.Items()) {
        // The root is no candidate for a match, whatever the file's nodes are called.
        if (object == sceneRoot) continue;
        PluginNode* node = FindNodeByName(mNodes, VizNameFromHostObject(object, true, true, '.'), true);
        if (!node) continue;
        // The flag is true for an object that was already in the scene; CreateHostNull passes
        // false for one it has just made.
        node->SetHostRef(object, true);
        node->SetHostObject(ActiveScene());
        const int mask = HostObjectClassMask(object);
        // Geometry and groups are recognised by any shared bit, the other classes only by their
        // exact mask. An object that fits none of them is bound but gets no converter here.
        if ((mask & kMaskGeometryGroup) || mask == kMaskSpotRoot || mask == kMaskSpotInterest || mask == kMaskCameraRoot ||
            mask == kMaskCameraInterest)
            new GeometryConverter(mManager.get(), node);
        else if (mask == kMaskLight)
            new LightConverter(mScene, node);
        else if (mask == kMaskCamera)
            new CameraConverter(node);
    }
}

void ImportConverter::ProcessNodes(KVizScene* scene, KVizNode* root) {
    // Set before the walk, because CreateOrUpdateHostObject hands mScene to the light converters
    // it makes.
    mScene = scene;
    // Each node below the root gets its host object before the walk goes into its children,
    // which are then parented to it.
    WalkNodeTree(root, [this, root](KVizNode* node) {
        // The root gets no host object of its own, but it still counts as one progress step.
        if (node != root) {
            PluginNode* child = AsPluginNode(node);
            if (!child) return false;
            child->SetUserNotification(Notification());
            CreateOrUpdateHostObject(child);
            // The call above can leave a node without a host object: its import option is off, or
            // the load mode is an exclusive merge and nothing in the scene matched it.
            if (child->HasHostObject()) child->ImportLimits();
        }
        ProgressReporter::Instance().SetStatusText(StatusText(node, "Processing elements..."), true);
        ProgressReporter::Instance().Step();
        return true;
    });
}

// A node that already has a host object is only updated, and the function returns before the
// creating half. What is updated or made depends on the attribute type.
void ImportConverter::CreateOrUpdateHostObject(PluginNode* node) {
    node->SetHostObject(ActiveScene());
    const int type = AttributeTypeOf(node);
    if (node->HasHostObject()) {
        // May be null, since binding gives some object classes no converter; the cases below test
        // it or make their own.
        ObjectConverter* converter = node->GetConverter();
        switch (type) {
            case -1: (new GeometryConverter(mManager.get(), node))->SetVisibility(node->GetHostRef(), node->GetVisibility()); break;
            case Attribute::eSkeleton: ReparentBoundEffector(node); break;
            case Attribute::eMesh:
            case Attribute::eNurb:
                if (converter) converter->ImportVisibility();
                break;
            case Attribute::eCamera:
                if (OptionOn(ImportOption::kImportCameras))
                    if (auto* camera = dynamic_cast<CameraConverter*>(converter)) camera->ImportCameraParameters();
                break;
            case Attribute::eLight:
                if (OptionOn(ImportOption::kImportLights) && converter) converter->ImportVisibility();
                break;
            default: break;
        }
        if (node->IsHostObjectKept()) node->RenameHostObject();
        return;
    }
    // An exclusive merge only updates what the scene already has, so a node that matched nothing
    // stops here.
    if (mManager->GetOptionSets()->GetLoadMode() == kExclusiveMerge) return;
    switch (type) {
        case Attribute::eMarker:
            // A marker that a kept object aims at is made even with kMarkers off;
            // CreateDirectionConstraints needs its host object.
            if (OptionOn(ImportOption::kMarkers) || Contains(mTargets, node)) CreateHostNull(node);
            break;
        case Attribute::eSkeleton: CreateHostChain(node); break;
        case Attribute::ePatch:
            if (KVizGeometryConverter* triangulator = mManager->CreateKVizGeometryConverter()) {
                // The patch is converted on the node itself, so that the mesh case it falls into
                // finds polygons to import.
                triangulator->TriangulateInPlace(node);
                triangulator->Destroy();
            }
            [[fallthrough]];
        case Attribute::eMesh: (new GeometryConverter(mManager.get(), node))->ImportPolygonMesh(); break;
        case Attribute::eNurb: (new GeometryConverter(mManager.get(), node))->ImportNurbsSurface(); break;
        case Attribute::eCamera:
            if (OptionOn(ImportOption::kImportCameras)) (new CameraConverter(node))->CreateHostCamera();
            break;
        case Attribute::eLight:
            if (OptionOn(ImportOption::kImportLights)) (new LightConverter(mScene, node))->CreateHostLight();
            break;
        // Nodes without attribute end up here too, as nulls, which keeps a host parent for their
        // children.
        default: CreateHostNull(node); break;
    }
}

void ImportConverter::CreateHostNull(PluginNode* node) {
    if (node->HasHostObject()) return;
    auto* converter = new GeometryConverter(mManager.get(), node);
    Halvex::X3DObject parent(HostParentOf(node));
    const Halvex::CString name = HostText(HostNameFromVizName(KString(node->GetName())));
    // A node flagged as a name space becomes a model, any other a plain null.
    const Halvex::X3DObject object = node->HasNameSpaceFlag() ? parent.AddModel(Halvex::CRefArray(), name) : parent.AddNull(name);
    node->SetHostRef(object, false);
    node->SetHostObject(ActiveScene());
    converter->SetVisibility(object, node->GetVisibility());
}

// Moves an effector in the file's tree to where its host object sits, keeping its global
// placement. Does nothing when effectors are kept as they are.
void ImportConverter::ReparentBoundEffector(PluginNode* node) {
    if (OptionOn(ImportOption::kKeepHalvexEffectors) || !node->IsEffector()) return;
    KVizNode* fileParent = node->GetParent();
    // Null when the host object's parent belongs to no imported node.
    PluginNode* hostParent = FindNodeByHostRef(mNodes, Halvex::HXObject(node->GetHostRef()).GetParent());
    KVizAffineMatrix local;
    KVizVec4 t, r, s;
    node->GetLclTranslation(t);
    node->GetLclRotation(r);
    node->GetLclScaling(s);
    local.SetTRS(t, r, s);
    if (fileParent != hostParent) {
        // Taken before the node leaves its parent, since the global transform depends on the
        // parent chain.
        const KVizAffineMatrix global = node->EvaluateGlobalTransform(0);
        // The placement relative to the new parent: with the host parent at x = 10 and the
        // effector at x = 12, both unrotated and unscaled, the local x becomes 2. Without a host
        // parent the global transform serves as the local one.
        local = hostParent ? hostParent->EvaluateGlobalTransform(1).Inverse() * global : global;
        // Recorded before the move, after which GetParent() no longer gives the file's parent.
        node->SetFileParent(AsPluginNode(fileParent));
        if (fileParent) fileParent->RemoveChild(node);
        if (hostParent) hostParent->AddChild(node);
    }
    // If the parents were the same, these are the node's own values from above, written back
    // through the matrix.
    node->SetLclTranslation(local.GetT());
    node->SetLclRotation(local.GetR());
    node->SetLclScaling(local.GetS());
}

// A pass of its own after the host objects are made, because a target may come later in the tree
// than the object aiming at it.
void ImportConverter::CreateDirectionConstraints(KVizScene*) {
    for (PluginNode* node : mNodes.Nodes()) {
        PluginNode* target = AsPluginNode(node->GetLookAtTarget());
        if (!node->HasHostObject() || !target) continue;
        const int type = AttributeTypeOf(node);
        if (type == Attribute::eCamera) {
            // The cast is sound because the type was just found to be eCamera.
            const KVizVec4 up = static_cast<KVizCamera*>(node->GetNodeAttribute())->GetUpVector();
            PluginNode* upTarget = AsPluginNode(node->GetUpVectorTarget());
            // A camera aims along its negative Z axis, and the X of its up vector changes sign:
            // (0.5, 1, 0) is passed as (-0.5, 1, 0), while (0, 1, 0) keeps its direction.
            AddDirectionConstraintTo(node->GetHostRef(), target->GetHostRef(), KVizVec4(0, 0, -1),
                                     upTarget ? upTarget->GetHostRef() : Halvex::CRef(), KVizVec4(-up[0], up[1], up[2]));
        } else if (type == Attribute::eLight) {
            // A light gets no up-vector reference, and a zero up vector with it.
            AddDirectionConstraintTo(node->GetHostRef(), target->GetHostRef(), KVizVec4(0, 0, -1), Halvex::CRef(),
                                     KVizVec4(0, 0, 0));
        } else {
            // Another object aims as the host's direction constraint does by default: its X axis
            // at the target, its Y axis up, towards the up-vector target when it has one.
            PluginNode* upTarget = AsPluginNode(node->GetUpVectorTarget());
            AddDirectionConstraintTo(node->GetHostRef(), target->GetHostRef(), KVizVec4(1, 0, 0),
                                     upTarget ? upTarget->GetHostRef() : Halvex::CRef(), KVizVec4(0, 1, 0));
        }
    }
}

void ImportConverter::ImportAnimations(KVizNode* root) {
    // One rate for the whole scene: an unusable one is said once, not once per node.
    const float rate = static_cast<float>(UsableFrameRate(GetPlayControlRate(), Notification()));
    WalkNodeTree(root, [this, root, rate](KVizNode* node) {
        if (node == root) return true;
        PluginNode* child = AsPluginNode(node);
        if (child) ImportNodeAnimation(child, rate);
        return child != nullptr;
    });
}

void ImportConverter::ImportNodeAnimation(PluginNode* child, float frameRate) {
    ObjectConverter* converter = child->GetConverter();
    // A node skipped here advances no progress step.
    if (!child->HasHostObject() || !converter) return;
    // The rate has to be set before either import call below.
    converter->SetFrameRate(frameRate);
    // With animation off the import calls below still run; only the status text differs.
    ProgressReporter::Instance().SetStatusText(OptionOn(ImportOption::kImportAnimation)
                                                   ? StatusText(child, "Processing animations...")
                                                   : "Updating Translation/Rotation/Scale values...",
                                               true);
    // An effector goes its own way under the same option that lets ReparentBoundEffector move it,
    // unless it is a remapped chain element, which is imported like any other node.
    if (!OptionOn(ImportOption::kKeepHalvexEffectors) && child->IsEffector() && !child->IsRemappedChainElement())
        converter->ImportEffectorAnimation();
    else
        converter->ImportAnimation();
    ProgressReporter::Instance().Step();
}

void AddDirectionConstraintTo(const Halvex::CRef& object, const Halvex::CRef& target, const KVizVec4& direction,
                              const Halvex::CRef& upVectorReference, const KVizVec4& upVector) {
    // Only X, Y and Z go to the host; the fourth component is dropped.
    const double aim[3] = {direction[0], direction[1], direction[2]};
    const double up[3] = {upVector[0], upVector[1], upVector[2]};
    KinematicsConverter(Halvex::SceneItem(object)).AddDirectionConstraint(target, aim, upVectorReference, up);
}
