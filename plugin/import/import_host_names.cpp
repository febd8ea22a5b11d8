// Names of imported nodes as the host will hold them: a name the host can hold is kept as the file
// has it; a character the host refuses in a name, and a name a sibling already has, are changed,
// and the host log says which name became which.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/halvex/halvex_host.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/node_walk.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/host_text.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"

namespace {

constexpr int kWarningSeverity = 2;
constexpr char kHostColon = 127;  // how a ':' of a host name travels in a node name

// The host separates the names of a path with '.', and a name holds no control characters.
std::string HoldableHostName(std::string name) {
    for (char& c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '.' || byte < 0x20) c = '_';
    }
    return name.empty() ? "_" : name;
}

// The part of a node name after its last "::" (a class prefix).
std::size_t ClassPrefixLength(const std::string& name) {
    const std::size_t at = name.rfind("::");
    return at == std::string::npos ? 0 : at + 2;
}

// The children keep their names where the host can hold them and no earlier sibling has them;
// the others get a free name, which no host object under the parent has either (hostNames: the
// names of the host's objects there, when the parent is known in the host).
void RenameChildrenForHost(KVizNode& parent, const std::unordered_set<std::string>& hostNames) {
    std::unordered_set<std::string> used;
    std::vector<std::pair<KVizNode*, std::string>> renamed;
    for (int i = 0; i < parent.GetChildCount(); ++i) {
        KVizNode* child = parent.GetChild(i);
        if (!child) continue;
        const std::string hostName = HostNameFromVizName(KString(child->GetName())).Buffer();
        if (HoldableHostName(hostName) == hostName && used.insert(hostName).second) continue;
        renamed.emplace_back(child, hostName);
    }
    // The first of name, name1, name2... that is not taken. Names are only ever added to `used`,
    // so a base's numbers below the last one given stay taken: the search goes on from there,
    // and many siblings of one name cost no more than one each.
    std::unordered_map<std::string, unsigned long> lastNumber;
    for (const auto& [child, hostName] : renamed) {
        const std::string base = HoldableHostName(hostName);
        unsigned long& number = lastNumber[base];
        std::string held = base;
        while (used.count(held) > 0 || hostNames.count(held) > 0) held = base + std::to_string(++number);
        used.insert(held);
        const std::string vizName = child->GetName();
        std::string newVizName = held;
        for (char& c : newVizName)
            if (c == ':') c = kHostColon;
        child->SetName((vizName.substr(0, ClassPrefixLength(vizName)) + newVizName).c_str(), false);
        Halvex::Application().LogMessage(
            HostText("Import: \"" + hostName + "\" is named \"" + held + "\" in the scene"), kWarningSeverity);
    }
}

// The names of the objects right under the host scene's root.
std::unordered_set<std::string> HostRootChildNames() {
    std::unordered_set<std::string> names;
    const Halvex::CRefArray children = Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).GetChildren();
    for (long i = 0; i < children.GetCount(); ++i) names.insert(Halvex::X3DObject(children.GetItem(i)).GetName().ToUtf8());
    return names;
}

// The last component of a dotted name space.
std::string LastComponent(const std::string& nameSpace) {
    const std::size_t dot = nameSpace.rfind('.');
    return dot == std::string::npos ? nameSpace : nameSpace.substr(dot + 1);
}

// A null whose name space names neither itself (a model's own node) nor its parent (the model it
// lies in) got it from a '.' in its host name: the name is a name, not a model and a child.
void UnflagDottedNull(KVizNode& node) {
    const KVizNodeAttribute* attribute = node.GetNodeAttribute();
    if (!node.HasNameSpaceFlag() || (attribute && attribute->GetAttributeType() != KVizNodeAttribute::eNull)) return;
    const std::string nameSpace = node.GetNameSpace().Buffer();
    if (nameSpace.empty()) return;
    const std::string component = LastComponent(nameSpace);
    if (component == node.GetNameWithoutNameSpace().Buffer()) return;
    const KVizNode* parent = node.GetParent();
    if (parent && parent->GetParent() && component == parent->GetNameWithoutNameSpace().Buffer()) return;
    node.SetNameSpaceFlag(false);
    node.SetNameSpace(KString());
}

}  // namespace

void KeepDottedNullNames(KVizNode* root) {
    WalkNodeTree(root, [root](KVizNode* node) {
        if (node != root) UnflagDottedNull(*node);
        return true;
    });
}

void MakeHostNamesHoldable(KVizNode* root) {
    // Below the root the file's nodes make new host objects or update those of their own names;
    // a name given here must not be one a host object there already has.
    const std::unordered_set<std::string> hostRoot = HostRootChildNames();
    const std::unordered_set<std::string> none;
    WalkNodeTree(root, [&](KVizNode* node) {
        RenameChildrenForHost(*node, node == root ? hostRoot : none);
        return true;
    });
}
