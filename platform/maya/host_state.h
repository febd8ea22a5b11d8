#pragma once

// The stand-in host's own state, shared by its classes (not for plug-ins).
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/maya/maya_host.h"
#include "platform/maya/maya_node.h"

namespace MayaHost::detail {

using CreatorFunction = void* (*)();
using InitializeFunction = MStatus (*)();

struct PluginEntity : Entity {
    std::string name;
    std::string vendor;
    std::string version;
    std::string requiredApiVersion;
    std::string apiVersion;
    SymbolLookup lookup;
};

// Maya calls a plug-in's creator across the plug-in boundary: an exception out of it ends Maya,
// and the stand-in ends the process the same way so that tests see it.
inline void* CallCreator(CreatorFunction creator) noexcept { return creator(); }

struct CommandClass {
    std::string name;
    CreatorFunction creator = nullptr;
    std::shared_ptr<const PluginEntity> owner;
};

struct NodeClass {
    std::string name;
    unsigned id = 0;
    int type = 0;
    std::string classification;
    CreatorFunction creator = nullptr;
    std::shared_ptr<const PluginEntity> owner;
    std::vector<MObject> attributes;
    std::vector<std::pair<MObject, MObject>> affects;

    bool has(const MObject& attribute) const;
};

struct HostState {
    std::vector<std::shared_ptr<PluginEntity>> plugins;
    std::vector<CommandClass> commands;
    std::vector<std::shared_ptr<NodeClass>> nodeClasses;
    // The node type whose initialize function runs.
    NodeClass* initializing = nullptr;
    MelHandler melHandler;
    std::vector<Record> journal;
};

HostState& State();
std::shared_ptr<NodeClass> FindNodeClassNamed(const std::string& name);
void Note(RecordKind kind, std::string text);
MStatus ExecuteMel(const std::string& text);

}  // namespace MayaHost::detail
