// Names of imported nodes as the host will hold them: a name the host can hold is kept as the file
// has it; a character the host refuses in a name, and a name a sibling already has, are changed,
// and the host log says which name became which.
#include <algorithm>
#include <cstdio>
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

// A name for the log: its control characters written as \xNN, so that a line break or a tab
// shows as what it is.
std::string Legible(const std::string& name) {
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20) {
            shown += c;
            continue;
        }
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(byte));
        shown += code;
    }
    return shown;
}

// The log's words for a renamed node: its host name, and the name the file gives it when the file
// gives another one (a mark the import took off: the file's object that moved).
std::string RenamedText(const KVizNode& node, const std::string& hostName, const std::string& held,
                        const std::unordered_map<const KVizNode*, std::string>& fileNames) {
    std::string text = "Import: \"" + Legible(hostName) + "\" is named \"" + held + "\" in the scene";
    const auto found = fileNames.find(&node);
    if (found == fileNames.end()) return text;
    const std::string fileName = FileHostName(found);
    return fileName == hostName ? text : text + " (the file's \"" + Legible(fileName) + "\")";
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

// A byte no UTF-8 name holds: followed by the control character's code plus 64 (a letter or one
// of "@[\\]^_"), it stands for a control character of a name while the renaming for the host
// runs, which would make it '_' unseen; the host names then hold it, and are renamed and logged.
constexpr char kControlMark = '\xFE';
constexpr char kControlShift = 0x40;

bool HoldsControlCharacter(const char* text) {
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) < 0x20) return true;
    return false;
}

void HideControlCharacters(KVizNode& node) {
    std::string hidden;
    for (const char* c = node.GetName(); *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20) {
            hidden += kControlMark;
            hidden += static_cast<char>(*c + kControlShift);
        } else {
            hidden += *c;
        }
    }
    node.SetName(hidden.c_str(), false);
}

std::string ShownControlCharacters(const char* text) {
    std::string shown;
    for (; *text; ++text) {
        if (*text == kControlMark && text[1]) {
            shown += static_cast<char>(*++text - kControlShift);
        } else {
            shown += *text;
        }
    }
    return shown;
}

void ShowControlCharacters(KVizNode& node) {
    if (std::strchr(node.GetName(), kControlMark)) node.SetName(ShownControlCharacters(node.GetName()).c_str(), false);
    const KString& nameSpace = node.GetNameRecord().GetNameSpace();
    if (nameSpace.Find(kControlMark) >= 0) node.SetNameSpace(KString(ShownControlCharacters(nameSpace.Buffer()).c_str()));
}

// Stands for the 'n' of a mark ("_ncl1_") that is part of an object's own name, while the
// decoding that takes the writers' marks off runs.
constexpr char kHiddenMarkN = '\xFC';
constexpr char kDuplicateMark[] = "_ncl1_";

bool IsNumberFrom(const std::string& text, std::size_t from) {
    return from < text.size() && text.find_first_not_of("0123456789", from) == std::string::npos;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The object's own name in a name the export gave kOwnMarksMark (a writer's duplicate mark may
// follow it); npos when the name carries none.
std::size_t OwnNameLength(const std::string& name) {
    std::string rest = name;
    if (!EndsWith(rest, kOwnMarksMark)) {
        const std::size_t mark = rest.rfind(kDuplicateMark);
        if (mark == std::string::npos || !IsNumberFrom(rest, mark + sizeof kDuplicateMark - 1)) return std::string::npos;
        rest.resize(mark);
        if (!EndsWith(rest, kOwnMarksMark)) return std::string::npos;
    }
    rest.resize(rest.size() - (sizeof kOwnMarksMark - 1));
    return HoldsNameMark(rest) ? rest.size() : std::string::npos;
}

// A name the decoding must not cut: an object's own marks hidden, the export's mark after them
// taken off; a name that is a duplicate mark alone (an unnamed node's) the empty name it stands
// for.
void KeepOwnNameMarks(KVizNode& node) {
    const std::string name = node.GetName();
    if (name.find(kDuplicateMark) == std::string::npos) return;
    if (name.compare(0, sizeof kDuplicateMark - 1, kDuplicateMark) == 0 && IsNumberFrom(name, sizeof kDuplicateMark - 1)) {
        node.SetName("", false);
        return;
    }
    const std::size_t own = OwnNameLength(name);
    if (own == std::string::npos) return;
    std::string kept = name.substr(0, own);
    for (std::size_t at = kept.find("_ncl"); at != std::string::npos; at = kept.find("_ncl", at + 1)) kept[at + 1] = kHiddenMarkN;
    node.SetName(kept.c_str(), false);
}

}  // namespace

void HideDottedNames(KVizNode* root) {
    // A '.' never separates name spaces in a node name (the export writes ':' between names, and
    // files of other formats hold a dot as it is).
    ReplaceInNodeNames(root, '.', kHiddenNameDot);
    WalkNodeTree(root, [root](KVizNode* node) {
        if (HoldsControlCharacter(node->GetName())) HideControlCharacters(*node);
        if (node != root) KeepOwnNameMarks(*node);
        return true;
    });
}

void ShowDottedNames(KVizNode* root) {
    ReplaceInNodeNames(root, kHiddenNameDot, '.');
    ReplaceInNodeNames(root, kHiddenMarkN, 'n');
    WalkNodeTree(root, [](KVizNode* node) {
        ShowControlCharacters(*node);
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
