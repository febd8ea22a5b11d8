#pragma once

// The host's own side: loading plug-ins by their entry points, running their commands, making and
// evaluating their nodes, and the journal of what the plug-ins asked of the host.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/maya/maya_status.h"

class MMatrix;

namespace MayaHost {

namespace detail {
struct NodeEntity;
}

using SymbolLookup = std::function<void*(const std::string&)>;
// Runs one MEL text for the host; the default handler accepts every text.
using MelHandler = std::function<MStatus(const std::string&)>;

enum class RecordKind {
    Registration,  // "registerCommand NAME", "registerNode NAME 0xID", their "de" forms
    Mel,           // a MEL text the host ran
    Error,         // a text shown with displayError
    Perror,        // "<text>: <status text>" written by MStatus::perror
};

struct Record {
    RecordKind kind;
    std::string text;
};

struct PluginInfo {
    std::string name;
    std::string vendor;
    std::string version;
    std::string requiredApiVersion;
    std::string apiVersion;  // the plug-in's MApiVersion text, empty when it has none
};

struct AttributeInfo {
    std::string longName;
    std::string shortName;
    bool matrix = false;
    int type = 0;
    double defaultValue = 0.0;
    bool writable = true;
    bool storable = true;
};

struct NodeClassInfo {
    std::string name;
    unsigned id = 0;
    int type = 0;
    std::string classification;
    std::string plugin;
    std::vector<AttributeInfo> attributes;                        // in the order added
    std::vector<std::pair<std::string, std::string>> affects;      // long names: cause, effect
};

// Starts afresh: no plug-in, command or node type, an empty journal, the default MEL handler.
void Reset();

// Loads a plug-in whose exports the lookup finds by name ("initializePlugin",
// "uninitializePlugin", "MApiVersion"); its initializePlugin's status is returned, and a plug-in
// that fails to initialise is not kept.
MStatus LoadPlugin(const std::string& name, SymbolLookup lookup);
// Calls the plug-in's uninitializePlugin and forgets it.
MStatus UnloadPlugin(const std::string& name);
// A plug-in loaded by other means, with no entry points here (for MFnPlugin::findPlugin).
void AddLoadedPlugin(const std::string& name);
bool FindPlugin(const std::string& name, PluginInfo& info);

std::vector<std::string> CommandNames();
std::vector<std::string> NodeTypeNames();
bool FindNodeClass(const std::string& name, NodeClassInfo& info);

// Runs a registered command with text arguments, as MEL would.
MStatus RunCommand(const std::string& name, const std::vector<std::string>& arguments);

void SetMelHandler(MelHandler handler);
const std::vector<Record>& Journal();
std::vector<std::string> Journal(RecordKind kind);
void ClearJournal();

// A node of a registered type.
class Node {
public:
    Node() = default;
    // An invalid node when the type is not registered.
    static Node Create(const std::string& typeName);

    bool isValid() const { return entity_ != nullptr; }
    // Sets an attribute's components (1 or 3 numbers, 16 for a matrix, row by row); integer
    // attributes take whole numbers only. What the attribute affects becomes dirty.
    MStatus set(const std::string& attribute, const std::vector<double>& values);
    MStatus setMatrix(const std::string& attribute, const MMatrix& matrix);
    // The attribute's first component, computed first when it is dirty.
    double get(const std::string& attribute, MStatus* status = nullptr);
    // Computes the plug whatever its state, returning the node's status.
    MStatus compute(const std::string& attribute);
    bool isDirty(const std::string& attribute) const;
    // Makes every later read of the attribute during a computation fail.
    void failReads(const std::string& attribute);

private:
    std::shared_ptr<detail::NodeEntity> entity_;
};

}  // namespace MayaHost
