#pragma once
// The two orders the VIZ 5 reader and writer walk a hierarchy in, with a stack of their own:
// files nest far deeper than the call stack would take one frame per level.

#include <utility>
#include <vector>

#include "scene/kviz_node.h"

// Every node below the root (not the root), parents before their children, children in order.
template <class Visit>
void KVizVisitDescendantsPreorder(KVizNode* root, Visit visit) {
    std::vector<std::pair<KVizNode*, int>> path{{root, 0}};
    while (!path.empty()) {
        KVizNode* node = path.back().first;
        const int next = path.back().second++;
        if (next >= node->GetChildCount()) {
            path.pop_back();
            continue;
        }
        KVizNode* child = node->GetChild(next);
        if (!child) continue;
        visit(child);
        path.emplace_back(child, 0);
    }
}

// The root and every node below it, children (in order) before their parent.
template <class Visit>
void KVizVisitSubtreePostorder(KVizNode* root, Visit visit) {
    std::vector<std::pair<KVizNode*, int>> path{{root, 0}};
    while (!path.empty()) {
        KVizNode* node = path.back().first;
        const int next = path.back().second++;
        if (next >= node->GetChildCount()) {
            path.pop_back();
            visit(node);
            continue;
        }
        if (KVizNode* child = node->GetChild(next)) path.emplace_back(child, 0);
    }
}
