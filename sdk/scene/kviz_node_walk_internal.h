#pragma once
// Walks over a node's subtree shared by the node's sources. For the SDK's own sources only.

#include <unordered_set>
#include <vector>

#include "scene/kviz_node.h"

// The subtree below the node (without it) in depth-first order, children in their order; each
// node once, even where connections made outside AddChild join branches or close a loop. Walked
// with an explicit stack: hierarchies may be far deeper than the call stack.
template <class Visit>
void KVizNodeForEachDescendant(const KVizNode* node, Visit visit) {
    std::unordered_set<const KVizNode*> seen{node};
    std::vector<const KVizNode*> stack;
    auto pushChildren = [&](const KVizNode* parent) {
        for (int i = parent->GetChildCount() - 1; i >= 0; --i) {
            const KVizNode* child = parent->GetChild(i);
            if (child && seen.insert(child).second) stack.push_back(child);
        }
    };
    pushChildren(node);
    while (!stack.empty()) {
        const KVizNode* current = stack.back();
        stack.pop_back();
        if (!visit(current)) return;
        pushChildren(current);
    }
}
