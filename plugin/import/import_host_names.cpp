// Names of imported nodes as the host will hold them: a name the host can hold is kept as the file
// has it; a character the host refuses in a name, and a name a sibling already has, are changed,
// and the host log says which name became which.
#include <algorithm>
#include <cstring>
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

// The host form of the name the file gives a node: every name-space separator a dot.
std::string FileHostName(const std::unordered_map<const KVizNode*, std::string>::const_iterator& found) {
    std::string name = found->second;
    for (char& c : name) {
        if (c == ':') c = '.';
        else if (c == kHostColon) c = ':';
    }
    return name;
}

// The log's words for a renamed node: its host name, and the name the file gives it when the file
// gives another one (a mark the import took off: the file's object that moved).
std::string RenamedText(const KVizNode& node, const std::string& hostName, const std::string& held,
                        const std::unordered_map<const KVizNode*, std::string>& fileNames) {
    std::string text = "Import: \"" + hostName + "\" is named \"" + held + "\" in the scene";
    const auto found = fileNames.find(&node);
    if (found == fileNames.end()) return text;
    const std::string fileName = FileHostName(found);
    return fileName == hostName ? text : text + " (the file's \"" + fileName + "\")";
}

// Whether the file gives the node its host name as it is: no mark taken off, no dot hidden.
bool NamedAsInFile(const KVizNode& node, const std::string& hostName,
                   const std::unordered_map<const KVizNode*, std::string>& fileNames) {
    const auto found = fileNames.find(&node);
    return found == fileNames.end() || FileHostName(found) == hostName;
}

// The children keep their names where the host can hold them and no sibling before them has them,
// those the file gives as they are before those whose names lost a mark or had dots: a name that
// needed no change is never the one that moves. The others get a free name, which no host object
// under the parent has either (hostNames: the names of the host's objects there, when the parent
// is known in the host).
void RenameChildrenForHost(KVizNode& parent, const std::unordered_set<std::string>& hostNames,
                           const std::unordered_map<const KVizNode*, std::string>& fileNames) {
    std::unordered_set<std::string> used;
    std::vector<std::pair<KVizNode*, std::string>> children, renamed;
    for (int i = 0; i < parent.GetChildCount(); ++i) {
        if (KVizNode* child = parent.GetChild(i))
            children.emplace_back(child, HostNameFromVizName(KString(child->GetName())).Buffer());
    }
    std::vector<bool> kept(children.size(), false);
    for (const bool asInFile : {true, false}) {
        for (std::size_t i = 0; i < children.size(); ++i) {
            const auto& [child, hostName] = children[i];
            if (kept[i] || NamedAsInFile(*child, hostName, fileNames) != asInFile) continue;
            kept[i] = HoldableHostName(hostName) == hostName && used.insert(hostName).second;
        }
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!kept[i]) renamed.push_back(children[i]);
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
        Halvex::Application().LogMessage(HostText(RenamedText(*child, hostName, held, fileNames)), kWarningSeverity);
    }
}

// The names of the objects right under the host scene's root.
std::unordered_set<std::string> HostRootChildNames() {
    std::unordered_set<std::string> names;
    const Halvex::CRefArray children = Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).GetChildren();
    for (long i = 0; i < children.GetCount(); ++i) names.insert(Halvex::X3DObject(children.GetItem(i)).GetName().ToUtf8());
    return names;
}

// A byte no UTF-8 name holds: it stands for the separators of a name that came from a host name
// with dots while the name-space decoding runs, which would read them as model names.
constexpr char kDotMark = '\xFF';

// The part of a name after its last ':'.
std::string OwnPart(const std::string& name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The components of a node name: its name-space components and its own part.
std::vector<std::string> NameComponents(const std::string& name) {
    std::vector<std::string> components;
    std::size_t from = 0;
    for (std::size_t colon = name.find(':'); colon != std::string::npos; colon = name.find(':', from)) {
        components.push_back(name.substr(from, colon - from));
        from = colon + 1;
    }
    components.push_back(name.substr(from));
    return components;
}

// A name space whose last component names neither the node itself (a model's own node) nor any
// node above it (the models it lies in) came from a '.' in the node's host name: the name is a
// name, not a model and a child. `above`: how often each component occurs in the names above.
bool HasDottedName(const KVizNode& node, const std::unordered_map<std::string, int>& above) {
    const std::string name = node.GetName();
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string component = OwnPart(name.substr(0, colon));
    if (component == name.substr(colon + 1)) return false;
    const auto found = above.find(component);
    return found == above.end() || found->second == 0;
}

void ReplaceAll(KVizNode& node, char from, char to) {
    std::string name = node.GetName();
    std::replace(name.begin(), name.end(), from, to);
    node.SetName(name.c_str(), false);
}

}  // namespace

void HideDottedNames(KVizNode* root) {
    // Every name is judged before any changes: a node's judgement reads the names above it. A '.'
    // never separates name spaces in a node name (files of other formats hold it as it is).
    std::vector<KVizNode*> dotted, withDots;
    std::unordered_map<std::string, int> above;
    auto count = [&above](const KVizNode* node, int step) {
        for (const std::string& component : NameComponents(node->GetName())) above[component] += step;
    };
    WalkNodeTree(
        root,
        [&](KVizNode* node) {
            if (node == root) return true;
            if (HasDottedName(*node, above)) dotted.push_back(node);
            if (std::strchr(node->GetName(), '.')) withDots.push_back(node);
            count(node, 1);
            return true;
        },
        [&](KVizNode* node) {
            if (node != root) count(node, -1);
        });
    for (KVizNode* node : withDots) ReplaceAll(*node, '.', kDotMark);
    for (KVizNode* node : dotted) ReplaceAll(*node, ':', kDotMark);
}

void ShowDottedNames(KVizNode* root) {
    WalkNodeTree(root, [](KVizNode* node) {
        if (std::strchr(node->GetName(), kDotMark)) ReplaceAll(*node, kDotMark, '.');
        return true;
    });
}

std::unordered_map<const KVizNode*, std::string> FileNamesOf(KVizNode* root) {
    std::unordered_map<const KVizNode*, std::string> names;
    WalkNodeTree(root, [&names](KVizNode* node) {
        names.emplace(node, node->GetName());
        return true;
    });
    return names;
}

void MakeHostNamesHoldable(KVizNode* root, const std::unordered_map<const KVizNode*, std::string>& fileNames) {
    // Below the root the file's nodes make new host objects or update those of their own names;
    // a name given here must not be one a host object there already has.
    const std::unordered_set<std::string> hostRoot = HostRootChildNames();
    const std::unordered_set<std::string> none;
    WalkNodeTree(root, [&](KVizNode* node) {
        RenameChildrenForHost(*node, node == root ? hostRoot : none, fileNames);
        return true;
    });
}
