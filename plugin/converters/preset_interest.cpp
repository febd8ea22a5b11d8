/*
 * Decides whether a node's look-at target can stand in for a preset's interest, then binds the
 * two; a null from the first function can go straight into the second, which then changes nothing.
 */
#include "plugin/converters/preset_interest.h"

#include "manager/kviz_sdk_manager.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_node_attribute.h"

PluginNode* AdoptableLookAtTarget(PluginNode* node) {
    // The cast also gives null for a target that is not a PluginNode, so the next check turns away
    // both that and a missing target.
    auto* target = node ? dynamic_cast<PluginNode*>(node->GetLookAtTarget()) : nullptr;
    if (!target || target->HasHostObject() || target->HasNameSpaceFlag() || target->GetParent() != node->GetParent()) return nullptr;
    const KVizNodeAttribute* attribute = target->GetNodeAttribute();
    const int type = attribute ? attribute->GetAttributeType() : KVizNodeAttribute::eNull;
    return type == KVizNodeAttribute::eNull || type == KVizNodeAttribute::eMarker ? target : nullptr;
}

void AdoptInterest(PluginNode* target, Halvex::X3DObject interest) {
    if (!target || !interest.IsValid()) return;
    interest.PutName(HostText(HostNameFromVizName(KString(target->GetName()))));
    auto* converter = new GeometryConverter(dynamic_cast<KVizSdkManager*>(target->GetSdkManager()), target);
    target->SetHostRef(interest, false);
    target->SetHostObject(Halvex::Application().GetActiveProject().GetActiveScene());
    converter->SetVisibility(interest, target->GetVisibility());
}
