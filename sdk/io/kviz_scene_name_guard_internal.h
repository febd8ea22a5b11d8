#pragma once
// KVizSceneNameGuard: writers rename objects for their format (length limits, unique names, name
// spaces); the guard keeps every object's name as it was before the write and gives it back when
// the write ends, so that the caller's scene is not changed and a second write gives the same file.
#include <unordered_map>

#include "core/support/kstring.h"

class KVizObject;
class KVizSdkManagerBase;

class KVizSceneNameGuard {
public:
    explicit KVizSceneNameGuard(KVizSdkManagerBase* manager);
    ~KVizSceneNameGuard();
    KVizSceneNameGuard(const KVizSceneNameGuard&) = delete;
    KVizSceneNameGuard& operator=(const KVizSceneNameGuard&) = delete;

private:
    KVizSdkManagerBase* mManager;
    std::unordered_map<KVizObject*, KString> mNames;
};
