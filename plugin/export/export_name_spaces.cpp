// The name-space pass of the export: children carry their parent's name space in front of their
// own when the two differ.
#include <string>

#include "plugin/converters/host_names.h"
#include "plugin/converters/node_walk.h"
#include "plugin/export/export_converter.h"
#include "scene/kviz_node.h"

namespace {

void ApplyParentNamespace(KVizNode& node) {
    const KVizNode* parent = node.GetParent();
    if (!parent) return;
    const std::string parentName = parent->GetName();
    const std::size_t c = parentName.find(':');
    if (c == std::string::npos || c == 0) return;
    const std::string parentSpace = parentName.substr(0, c);
    // A node's name space here is its outermost model's name: the names of the models inside it
    // follow as they are.
    const std::string name = node.GetName();
    const std::size_t d = name.find(':');
    if (d == std::string::npos || d == 0) return;
    const std::string space = name.substr(0, d);
    if (space == parentSpace) return;
    node.SetName((parentSpace + ":" + space + ":" + name.substr(d + 1)).c_str(), false);
}

}  // namespace

void ApplyParentNamespaces(KVizSdkManager*, KVizNode* node) {
    if (!node) return;
    // Pre-order without recursion: deep chains must not exhaust the stack.
    std::vector<KVizNode*> pending{node};
    while (!pending.empty()) {
        KVizNode* current = pending.back();
        pending.pop_back();
        ApplyParentNamespace(*current);
        for (int i = current->GetChildCount() - 1; i >= 0; --i) pending.push_back(current->GetChild(i));
    }
}

void MarkOwnNameMarks(KVizNode* root) {
    WalkNodeTree(root, [root](KVizNode* node) {
        if (node != root && HoldsNameMark(node->GetName()))
            node->SetName((std::string(node->GetName()) + kOwnMarksMark).c_str(), false);
        return true;
    });
}
