#include "scene/kviz_node_finder.h"

#include <utility>
#include <vector>

#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

// ---- depth-first walk ---------------------------------------------------------------------------

KArrayTemplate<KVizNode*>& KVizNodeFinder::Find(KVizNode* root) {
    mRoot = root;
    Search(root);
    return mResults;
}

void KVizNodeFinder::Search(KVizNode* node) {
    if (!node) return;
    // Each frame is a node whose children are being visited and the index of the next one. A
    // child already on the path (a loop of connections from a file) is not entered again.
    std::vector<std::pair<KVizNode*, int>> path;
    std::unordered_set<const KVizNode*> onPath;
    if (CheckNode(node)) mResults.Add(node);
    path.emplace_back(node, 0);
    onPath.insert(node);
    while (!path.empty()) {
        auto& frame = path.back();
        if (frame.second >= frame.first->GetChildCount()) {
            onPath.erase(frame.first);
            path.pop_back();
            continue;
        }
        KVizNode* child = frame.first->GetChild(frame.second++);
        if (!child || onPath.count(child)) continue;
        if (CheckNode(child)) mResults.Add(child);
        path.emplace_back(child, 0);
        onPath.insert(child);
    }
}

// ---- duplicate names ----------------------------------------------------------------------------

KVizNodeFinderDuplicateName::KVizNodeFinderDuplicateName(KVizScene* referenceScene)
    : mReferenceScene(referenceScene) {}

void KVizNodeFinderDuplicateName::SetOption(int option, bool value) {
    if (option >= 0 && option < eOptionCount) mOptions[option] = value;
}

bool KVizNodeFinderDuplicateName::GetOption(int option) const {
    return option >= 0 && option < eOptionCount && mOptions[option];
}

void KVizNodeFinderDuplicateName::Reset() {
    Results().Clear();
    mSeenNodes.Clear();
    mDuplicateNodes.Clear();
    mSeenNodeSet.clear();
    mSeenNames.clear();
    mReferenceNames.reset();
}

void KVizNodeFinderDuplicateName::Search(KVizNode* node) {
    // The reference scene may have changed since the last search.
    mReferenceNames.reset();
    KVizNodeFinder::Search(node);
}

bool KVizNodeFinderDuplicateName::IsReferenceName(const char* name) {
    if (!mReferenceScene) return false;
    if (!mReferenceNames) {
        mReferenceNames = std::make_unique<std::unordered_set<std::string>>();
        KVizNode* root = mReferenceScene->GetRootNode();
        std::vector<std::pair<const KVizNode*, int>> path;
        std::unordered_set<const KVizNode*> met;
        if (root) path.emplace_back(root, 0);
        while (!path.empty()) {
            auto& frame = path.back();
            if (frame.second >= frame.first->GetChildCount()) {
                path.pop_back();
                continue;
            }
            const KVizNode* child = frame.first->GetChild(frame.second++);
            if (!child || !met.insert(child).second) continue;
            mReferenceNames->insert(child->GetName());
            path.emplace_back(child, 0);
        }
    }
    return mReferenceNames->count(name) != 0;
}

bool KVizNodeFinderDuplicateName::CheckNode(KVizNode* node) {
    if (mSeenNodeSet.insert(node).second) mSeenNodes.Add(node);
    if (!mOptions[eCheckNodeName]) return false;
    const char* name = node->GetName();
    const bool newName = mSeenNames.insert(name).second;
    const bool repeats = IsReferenceName(name) || !newName;
    if (repeats) mDuplicateNodes.Add(node);
    return repeats;
}
