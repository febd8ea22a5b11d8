#pragma once
// Walks over a node's subtree for the passes. A file's hierarchy may be far deeper than the call
// stack (a chain of a hundred thousand nodes reads fine), so no pass recurses once per level:
// they all go through these walks, which keep their own stack.
#include <utility>
#include <vector>

#include "scene/kviz_node.h"

// Depth first from the node, children in their order. enter(node) runs before the node's
// subtree and says whether to go into it; leave(node) runs after the subtree of a node entered.
// A node's children are taken as they are once enter has run on it, so a pass may insert nodes
// above them or move them elsewhere without the walk skipping a sibling or seeing one twice.
template <class Enter, class Leave>
void WalkNodeTree(KVizNode* root, Enter&& enter, Leave&& leave) {
    if (!root) return;
    std::vector<std::pair<KVizNode*, bool>> stack{{root, false}};
    while (!stack.empty()) {
        const auto [node, leaving] = stack.back();
        stack.pop_back();
        if (leaving) {
            leave(node);
            continue;
        }
        if (!enter(node)) continue;
        stack.emplace_back(node, true);
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            if (KVizNode* child = node->GetChild(i)) stack.emplace_back(child, false);
    }
}

// The walk with work before each subtree only.
template <class Enter>
void WalkNodeTree(KVizNode* root, Enter&& enter) {
    WalkNodeTree(root, std::forward<Enter>(enter), [](KVizNode*) {});
}

// The walk with work after each subtree only (children before their parent).
template <class Leave>
void WalkNodeTreeChildrenFirst(KVizNode* root, Leave&& leave) {
    WalkNodeTree(root, [](KVizNode*) { return true; }, std::forward<Leave>(leave));
}
