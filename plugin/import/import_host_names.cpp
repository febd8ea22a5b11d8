// Names of imported nodes as the host will hold them: a name the host can hold is kept as the file
// has it; a character the host refuses in a name, and a name a sibling already has, are changed,
// and the host log says which name became which.
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/halvex/halvex_host.h"
#include "plugin/converters/host_names.h"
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

// The first of name, name1, name2... that no sibling holds yet.
std::string FreeSiblingName(const std::string& name, const std::unordered_set<std::string>& used) {
    if (!used.count(name)) return name;
    for (unsigned long number = 1;; ++number) {
        const std::string numbered = name + std::to_string(number);
        if (!used.count(numbered)) return numbered;
    }
}

void RenameChildrenForHost(KVizNode& parent) {
    std::unordered_set<std::string> used;
    for (int i = 0; i < parent.GetChildCount(); ++i) {
        KVizNode* child = parent.GetChild(i);
        if (!child) continue;
        const std::string vizName = child->GetName();
        const std::size_t prefix = ClassPrefixLength(vizName);
        const std::string hostName = HostNameFromVizName(KString(vizName.c_str())).Buffer();
        const std::string held = FreeSiblingName(HoldableHostName(hostName), used);
        used.insert(held);
        if (held == hostName) continue;
        std::string newVizName = held;
        for (char& c : newVizName)
            if (c == ':') c = kHostColon;
        child->SetName((vizName.substr(0, prefix) + newVizName).c_str(), false);
        Halvex::Application().LogMessage(
            HostText("Import: \"" + hostName + "\" is named \"" + held + "\" in the scene"), kWarningSeverity);
    }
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

template <class Visit>
void EachNode(KVizNode* root, Visit visit) {
    // Parents before children, without recursion: deep hierarchies do not exhaust the stack.
    std::vector<KVizNode*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        KVizNode* node = pending.back();
        pending.pop_back();
        visit(*node);
        for (int i = 0; i < node->GetChildCount(); ++i)
            if (KVizNode* child = node->GetChild(i)) pending.push_back(child);
    }
}

}  // namespace

void KeepDottedNullNames(KVizNode* root) {
    EachNode(root, [](KVizNode& node) {
        for (int i = 0; i < node.GetChildCount(); ++i)
            if (KVizNode* child = node.GetChild(i)) UnflagDottedNull(*child);
    });
}

void MakeHostNamesHoldable(KVizNode* root) {
    EachNode(root, [](KVizNode& node) { RenameChildrenForHost(node); });
}
