/*
 * Keeps the registry of plug-ins, commands and node types, and runs commands from it. The
 * functions here work on the one HostState that State() returns, so its contents last until Reset.
 * LoadPlugin lists a plug-in and then calls its entry point; commands and node types carry an
 * owner, by which Forget later finds what to remove. Queries copy their answers out, except for
 * the Journal form that returns a reference.
 */
#include "platform/maya/maya_host.h"

#include <algorithm>

#include "platform/maya/host_state.h"
#include "platform/maya/maya_attribute.h"
#include "platform/maya/maya_command.h"

namespace MayaHost {

namespace detail {

bool NodeClass::has(const MObject& attribute) const {
    return !attribute.isNull() &&
           std::find(attributes.begin(), attributes.end(), attribute) != attributes.end();
}

HostState& State() {
    // Built on the first call and shared by the host's source files, so it does not depend on the
    // order in which their globals are set up.
    static HostState state;
    return state;
}

std::shared_ptr<NodeClass> FindNodeClassNamed(const std::string& name) {
    for (const auto& nodeClass : State().nodeClasses)
        if (nodeClass->name == name) return nodeClass;
    return nullptr;
}

void Note(RecordKind kind, std::string text) { State().journal.push_back({kind, std::move(text)}); }

MStatus ExecuteMel(const std::string& text) {
    // Noted before the handler runs, so a failing text is in the journal too, and texts run from
    // inside the handler come after it.
    Note(RecordKind::Mel, text);
    const MelHandler& handler = State().melHandler;
    return handler ? handler(text) : MStatus(MStatus::kSuccess);
}

}  // namespace detail

using namespace detail;

namespace {

using EntryPoint = MStatus (*)(MObject);

std::shared_ptr<PluginEntity> FindLoaded(const std::string& name) {
    for (const auto& plugin : State().plugins)
        if (plugin->name == name) return plugin;
    return nullptr;
}


// The plug-in must be in the list, since erasing at end() is undefined. Callers pass their own
// shared_ptr, not the list's element: the reference is still compared with the owners after that
// element is erased. Nodes already made hold their class by shared_ptr, so the class entry
// outlives its removal here.
void Forget(const std::shared_ptr<PluginEntity>& plugin) {
    HostState& host = State();
    host.plugins.erase(std::find(host.plugins.begin(), host.plugins.end(), plugin));
    auto& commands = host.commands;
    commands.erase(std::remove_if(commands.begin(), commands.end(),
                                  [&](const CommandClass& c) { return c.owner == plugin; }),
                   commands.end());
    auto& classes = host.nodeClasses;
    classes.erase(std::remove_if(classes.begin(), classes.end(),
                                 [&](const auto& c) { return c->owner == plugin; }),
                  classes.end());
}

// The object must hold an attribute, as the entity is used without a null check.
AttributeInfo Describe(const MObject& attribute) {
    const auto entity = attribute.entityAs<AttributeEntity>();
    return {entity->longName, entity->shortName, entity->kind == AttributeEntity::Kind::Matrix,
            entity->type, entity->defaultValue, entity->writable, entity->storable};
}

}  // namespace

// Assigns over the one state object instead of replacing it, so references from State() stay
// valid.
void Reset() { State() = HostState(); }

MStatus LoadPlugin(const std::string& name, SymbolLookup lookup) {
    if (FindLoaded(name) || !lookup) return MStatus::kFailure;
    // The lookup is asked for this symbol before anything is stored, so a plug-in without the
    // entry point leaves no trace in the host.
    const auto initialize = reinterpret_cast<EntryPoint>(lookup("initializePlugin"));
    if (!initialize) return MStatus::kNotFound;
    auto plugin = std::make_shared<PluginEntity>();
    plugin->name = name;
    if (const auto* apiVersion = static_cast<const char*>(lookup("MApiVersion")))
        plugin->apiVersion = apiVersion;
    plugin->lookup = std::move(lookup);
    // Listed before its entry point runs, so that FindPlugin already sees it during
    // initialisation, a nested load under the same name fails, and Forget has an element to erase
    // if the start fails.
    State().plugins.push_back(plugin);
    const MStatus status = initialize(MObject(plugin));
    // A plug-in that failed to start is let go with whatever it had registered, its code gone.
    if (!status) Forget(plugin);
    return status;
}

MStatus UnloadPlugin(const std::string& name) {
    const auto plugin = FindLoaded(name);
    if (!plugin) return MStatus::kNotFound;
    // Plug-ins from AddLoadedPlugin have an empty lookup, and calling an empty std::function
    // throws. They, and plug-ins that lack this entry point, unload with success.
    const auto uninitialize =
        plugin->lookup ? reinterpret_cast<EntryPoint>(plugin->lookup("uninitializePlugin")) : nullptr;
    const MStatus status = uninitialize ? uninitialize(MObject(plugin)) : MStatus(MStatus::kSuccess);
    // A plug-in that failed to stop stays loaded, as what it still registers needs its code.
    if (status) Forget(plugin);
    return status;
}

void AddLoadedPlugin(const std::string& name) {
    // A name already present is left as it is, so a plug-in loaded with entry points keeps its
    // lookup.
    if (FindLoaded(name)) return;
    auto plugin = std::make_shared<PluginEntity>();
    plugin->name = name;
    State().plugins.push_back(plugin);
}

bool FindPlugin(const std::string& name, PluginInfo& info) {
    const auto plugin = FindLoaded(name);
    if (plugin)
        info = {plugin->name, plugin->vendor, plugin->version, plugin->requiredApiVersion,
                plugin->apiVersion};
    return plugin != nullptr;
}

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const CommandClass& command : State().commands) names.push_back(command.name);
    return names;
}

std::vector<std::string> NodeTypeNames() {
    std::vector<std::string> names;
    for (const auto& nodeClass : State().nodeClasses) names.push_back(nodeClass->name);
    return names;
}

bool FindNodeClass(const std::string& name, NodeClassInfo& info) {
    const auto nodeClass = FindNodeClassNamed(name);
    if (!nodeClass) return false;
    // The two empty lists drop whatever the caller's info held before, so the loops below start
    // from nothing. For an unknown name the info is not touched.
    info = {nodeClass->name, nodeClass->id, nodeClass->type, nodeClass->classification,
            nodeClass->owner ? nodeClass->owner->name : "", {}, {}};
    for (const MObject& attribute : nodeClass->attributes) info.attributes.push_back(Describe(attribute));
    for (const auto& [cause, effect] : nodeClass->affects)
        info.affects.emplace_back(Describe(cause).longName, Describe(effect).longName);
    return true;
}

MStatus RunCommand(const std::string& name, const std::vector<std::string>& arguments) {
    const auto& commands = State().commands;
    const auto found = std::find_if(commands.begin(), commands.end(),
                                    [&](const CommandClass& c) { return c.name == name; });
    if (found == commands.end()) return MStatus::kNotFound;
    // Each run gets a new command object, deleted on return, so nothing kept in its members
    // reaches the next run. The creator's void pointer must be the address of the MPxCommand part,
    // because a cast from void makes no base-class adjustment.
    std::unique_ptr<MPxCommand> command(static_cast<MPxCommand*>(CallCreator(found->creator)));
    if (!command) return MStatus::kFailure;
    MArgList list;
    for (const std::string& argument : arguments)
        list.addArg(MString(argument.data(), static_cast<int>(argument.size())));
    return command->doIt(list);
}

void SetMelHandler(MelHandler handler) { State().melHandler = std::move(handler); }

// Refers to the live journal: later notes show up in it, and references to single records can
// become invalid as it grows. The form taking a kind returns copies.
const std::vector<Record>& Journal() { return State().journal; }

std::vector<std::string> Journal(RecordKind kind) {
    std::vector<std::string> texts;
    for (const Record& record : State().journal)
        if (record.kind == kind) texts.push_back(record.text);
    return texts;
}

void ClearJournal() { State().journal.clear(); }

}  // namespace MayaHost
