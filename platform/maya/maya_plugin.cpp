/*
 * Keeps the host's lists of commands and node types on behalf of plug-ins. Each register or
 * deregister call resolves the stored handle to a PluginEntity, the owner of the entry, then
 * searches and changes the lists in State(), and notes a Registration record once it has
 * succeeded. Names are checked against the entries of all owners, while removal also needs the
 * same owner.
 */
#include "platform/maya/maya_plugin.h"

#include <algorithm>
#include <cstdio>

#include "platform/maya/host_state.h"

using namespace MayaHost::detail;

namespace {

std::string HexId(unsigned id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", id);
    return text;
}

}  // namespace

MFnPlugin::MFnPlugin(MObject& plugin, const char* vendor, const char* version,
                     const char* requiredApiVersion, MStatus* status)
    : plugin_(plugin) {
    // A handle that is not a plug-in leaves the object usable but ownerless: later register and
    // deregister calls find no owner and return kFailure.
    const auto entity = plugin.entityAs<PluginEntity>();
    if (status) *status = entity ? MStatus::kSuccess : MStatus::kInvalidParameter;
    if (!entity) return;
    entity->vendor = vendor ? vendor : "";
    entity->version = version ? version : "";
    entity->requiredApiVersion = requiredApiVersion ? requiredApiVersion : "";
}

MStatus MFnPlugin::registerCommand(const MString& name, MCreatorFunction creator,
                                   MCreateSyntaxFunction) {
    const auto owner = plugin_.entityAs<PluginEntity>();
    auto& commands = State().commands;
    const bool taken = std::any_of(commands.begin(), commands.end(),
                                   [&](const CommandClass& c) { return name == c.name.c_str(); });
    if (!owner || !creator || name.length() == 0 || taken) return MStatus::kFailure;
    commands.push_back({name.asChar(), creator, owner});
    Note(MayaHost::RecordKind::Registration, std::string("registerCommand ") + name.asChar());
    return MStatus::kSuccess;
}

MStatus MFnPlugin::deregisterCommand(const MString& name) {
    const auto owner = plugin_.entityAs<PluginEntity>();
    auto& commands = State().commands;
    const auto found = std::find_if(commands.begin(), commands.end(), [&](const CommandClass& c) {
        // A null owner matches nothing, so the search ends without a find and the call fails.
        return name == c.name.c_str() && owner && c.owner == owner;
    });
    if (found == commands.end()) return MStatus::kFailure;
    commands.erase(found);
    Note(MayaHost::RecordKind::Registration, std::string("deregisterCommand ") + name.asChar());
    return MStatus::kSuccess;
}

MStatus MFnPlugin::registerNode(const MString& typeName, const MTypeId& typeId,
                                MCreatorFunction creator, MInitializeFunction initialize,
                                MPxNode::Type type, const MString* classification) {
    const auto owner = plugin_.entityAs<PluginEntity>();
    HostState& host = State();
    const bool taken =
        std::any_of(host.nodeClasses.begin(), host.nodeClasses.end(), [&](const auto& c) {
            // Either clash is enough: a new name with an id already in use is refused too.
            return typeName == c->name.c_str() || c->id == typeId.id();
        });
    if (!owner || !creator || !initialize || typeName.length() == 0 || taken)
        return MStatus::kFailure;
    auto nodeClass = std::make_shared<NodeClass>();
    nodeClass->name = typeName.asChar();
    nodeClass->id = typeId.id();
    nodeClass->type = type;
    nodeClass->classification = classification ? classification->asChar() : "";
    nodeClass->creator = creator;
    nodeClass->owner = owner;
    // The initialize function takes no arguments, so addAttribute and attributeAffects reach the
    // new class through this pointer. It must be set before the call and cleared after it;
    // otherwise later calls would still change this class instead of returning kInvalidParameter.
    host.initializing = nodeClass.get();
    const MStatus initialized = initialize();
    host.initializing = nullptr;
    // The class is not in the list yet, so a failed initialize leaves the registry as it was.
    if (!initialized) return MStatus::kFailure;
    host.nodeClasses.push_back(nodeClass);
    Note(MayaHost::RecordKind::Registration,
         "registerNode " + nodeClass->name + " " + HexId(nodeClass->id));
    return MStatus::kSuccess;
}

MStatus MFnPlugin::deregisterNode(const MTypeId& typeId) {
    const auto owner = plugin_.entityAs<PluginEntity>();
    auto& classes = State().nodeClasses;
    const auto found = std::find_if(classes.begin(), classes.end(), [&](const auto& c) {
        return c->id == typeId.id() && owner && c->owner == owner;
    });
    if (found == classes.end()) return MStatus::kFailure;
    // Copied before the erase, which may destroy the class, because the record below still needs
    // the name.
    const std::string name = (*found)->name;
    classes.erase(found);
    Note(MayaHost::RecordKind::Registration, "deregisterNode " + name + " " + HexId(typeId.id()));
    return MStatus::kSuccess;
}

MObject MFnPlugin::findPlugin(const MString& name) {
    for (const auto& plugin : State().plugins)
        if (name == plugin->name.c_str()) return MObject(plugin);
    return MObject();
}
