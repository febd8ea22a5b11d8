// Building and tearing down a node hierarchy must stay linear in the number of nodes: a tree of n
// nodes, each with a skeleton attribute, parented, searched for one name and destroyed. The floor
// does the same with plain structs and std containers (each object named and listed by its
// manager, parent and child linked both ways after a walk up for cycles, the search a depth-first
// walk comparing names, the destruction children first), checked once per run to build the same
// tree and find the same node, so the ratio shows what the node itself adds. A third benchmark
// reports the heap bytes and blocks one node holds once made (what is live: reallocations and frees
// on the way count), next to a plain object and a skeleton.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "core/support/kmemory.h"
#include "live_heap.h"
#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_skeleton.h"
#include "hooked_operator_new.h"
#include "bench_sizes.h"

// ---- counting of every heap block: the SDK's hooks and the language's allocations -------------

namespace {
// What is live is counted (bytes as the C library sizes the blocks): a block freed or moved by a
// reallocation while an object is made counts as it ends, not as it began.
const bool gHooked = [] {
    KMemorySetHooks(LiveHeapHooks());
    return true;
}();
}  // namespace

namespace {

// The parent of node i: a binary tree under the root, filled level by level.
int ParentOf(int i) {
    return i == 0 ? -1 : (i - 1) / 2;
}

void BuildFindDestroy(KVizSdkManager& manager, int count) {
    KVizNode* root = KVizNode::Create(&manager, "root");
    std::vector<KVizNode*> nodes;
    nodes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        KVizNode* node = KVizNode::Create(&manager, i == count - 1 ? "wanted" : "node");
        node->SetNodeAttribute(KVizSkeleton::Create(&manager, ""));
        KVizNode* parent = i == 0 ? root : nodes[static_cast<std::size_t>(ParentOf(i))];
        parent->AddChild(node);
        nodes.push_back(node);
    }
    benchmark::DoNotOptimize(root->FindChild("wanted", true));
    root->Destroy(true);
}

// ---- the floor's plain objects -----------------------------------------------------------------

struct PlainObject;

// Every object made is listed until destroyed, as a manager lists its objects.
class PlainManager {
public:
    void Add(PlainObject* object);
    void Remove(PlainObject* object);
    std::size_t Count() const { return mObjects.size(); }

private:
    std::vector<PlainObject*> mObjects;
};

struct PlainObject {
    PlainObject(PlainManager& owner, const char* text) : manager(owner), name(text) {
        manager.Add(this);
    }
    virtual ~PlainObject() { manager.Remove(this); }
    PlainManager& manager;
    std::string name;
    std::size_t listed = 0;  // where the manager lists it
};

void PlainManager::Add(PlainObject* object) {
    object->listed = mObjects.size();
    mObjects.push_back(object);
}

void PlainManager::Remove(PlainObject* object) {
    PlainObject* last = mObjects.back();
    mObjects[object->listed] = last;
    last->listed = object->listed;
    mObjects.pop_back();
}

struct PlainNode;

struct PlainSkeleton : PlainObject {
    using PlainObject::PlainObject;
    PlainNode* node = nullptr;
    double size = 1.0;
    double limbLength = 1.0;
    int type = 0;
};

struct PlainNode : PlainObject {
    PlainNode(PlainManager& owner, const char* text)
        : PlainObject(owner, text), initialName(text) {}
    ~PlainNode() override {
        for (PlainNode* child : children) delete child;
        delete attribute;
    }

    void SetAttribute(PlainSkeleton* skeleton) {
        delete attribute;
        attribute = skeleton;
        skeleton->node = this;
    }

    bool IsAncestorOrSelf(const PlainNode* other) const {
        for (const PlainNode* at = this; at; at = at->parent) {
            if (at == other) return true;
        }
        return false;
    }

    bool AddChild(PlainNode* child) {
        if (IsAncestorOrSelf(child)) return false;
        if (PlainNode* old = child->parent) {
            old->children.erase(std::find(old->children.begin(), old->children.end(), child));
        }
        child->parent = this;
        children.push_back(child);
        return true;
    }

    // Depth first, children in order, as the node's recursive search goes.
    const PlainNode* FindChild(const std::string& wanted) const {
        std::vector<const PlainNode*> stack(children.rbegin(), children.rend());
        while (!stack.empty()) {
            const PlainNode* node = stack.back();
            stack.pop_back();
            if (node->name == wanted) return node;
            stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
        }
        return nullptr;
    }

    std::string initialName;
    PlainNode* parent = nullptr;
    std::vector<PlainNode*> children;
    PlainSkeleton* attribute = nullptr;
};

// The same tree, search and destruction with the floor's objects; the node found.
template <class Check = std::nullptr_t>
const PlainNode* BuildFindDestroyFloor(PlainManager& manager, int count, Check check = nullptr) {
    auto* root = new PlainNode(manager, "root");
    std::vector<PlainNode*> nodes;
    nodes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto* node = new PlainNode(manager, i == count - 1 ? "wanted" : "node");
        node->SetAttribute(new PlainSkeleton(manager, ""));
        PlainNode* parent = i == 0 ? root : nodes[static_cast<std::size_t>(ParentOf(i))];
        parent->AddChild(node);
        nodes.push_back(node);
    }
    const PlainNode* found = root->FindChild("wanted");
    if constexpr (!std::is_same_v<Check, std::nullptr_t>) check(nodes, found);
    delete root;
    return found;
}

// ---- the once-per-run check --------------------------------------------------------------------

// Both trees have each node under the same parent, at the same place among its children, with a
// skeleton; both searches end on the last node; both managers are left as they were.
bool SameWork(int count) {
    static std::map<int, bool> checked;
    const auto known = checked.find(count);
    if (known != checked.end()) return known->second;
    KVizSdkInitialize();
    KVizSdkManager manager;
    const int before = manager.GetObjectCount();
    KVizNode* root = KVizNode::Create(&manager, "root");
    std::vector<KVizNode*> nodes;
    for (int i = 0; i < count; ++i) {
        KVizNode* node = KVizNode::Create(&manager, i == count - 1 ? "wanted" : "node");
        node->SetNodeAttribute(KVizSkeleton::Create(&manager, ""));
        (i == 0 ? root : nodes[static_cast<std::size_t>(ParentOf(i))])->AddChild(node);
        nodes.push_back(node);
    }
    bool same = root->FindChild("wanted", true) == nodes.back();
    PlainManager plainManager;
    BuildFindDestroyFloor(
        plainManager, count, [&](const std::vector<PlainNode*>& plain, const PlainNode* found) {
            same = same && found == plain.back() && plain.size() == nodes.size();
            for (std::size_t i = 0; same && i < plain.size(); ++i) {
                const int p = ParentOf(static_cast<int>(i));
                const PlainNode* plainParent = plain[i]->parent;
                KVizNode* parent = nodes[i]->GetParent();
                same = (p < 0 ? parent == root : parent == nodes[static_cast<std::size_t>(p)]) &&
                       (p < 0 ? plainParent && !plainParent->parent
                              : plainParent == plain[static_cast<std::size_t>(p)]) &&
                       nodes[i]->GetChildCount() == static_cast<int>(plain[i]->children.size()) &&
                       nodes[i]->GetNodeAttribute() && plain[i]->attribute &&
                       plain[i]->attribute->node == plain[i];
                for (int c = 0; same && c < nodes[i]->GetChildCount(); ++c) {
                    const auto at = std::find(plain.begin(), plain.end(), plain[i]->children[c]);
                    same = at != plain.end() && nodes[i]->GetChild(c) == nodes[at - plain.begin()];
                }
            }
        });
    root->Destroy(true);
    return checked[count] = same && plainManager.Count() == 0 && manager.GetObjectCount() == before;
}

void BM_KVizNodeTree(benchmark::State& state) {
    KVizSdkInitialize();
    KVizSdkManager manager;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) BuildFindDestroy(manager, count);
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_KVizNodeTreeFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    if (!SameWork(count)) {
        state.SkipWithError("the floor's tree or search is not the node's");
        return;
    }
    PlainManager manager;
    for (auto _ : state) benchmark::DoNotOptimize(BuildFindDestroyFloor(manager, count));
    state.SetItemsProcessed(state.iterations() * count);
}

// Bytes and blocks of one object of the class made by the function.
template <class Make>
void Footprint(benchmark::State& state, Make make) {
    KVizSdkInitialize();
    KVizSdkManager manager;
    make(manager)->Destroy();
    long long bytes = 0;
    long long blocks = 0;
    for (auto _ : state) {
        const LiveHeap before = LiveHeapNow();
        KVizObject* object = make(manager);
        bytes = LiveHeapNow().bytes - before.bytes;
        blocks = LiveHeapNow().blocks - before.blocks;
        object->Destroy();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["blocks"] = static_cast<double>(blocks);
}

// A node with its 68 properties and its default take (counted, built when first reached).
void BM_KVizNodeFootprint(benchmark::State& state) {
    Footprint(state, [](KVizSdkManager& manager) -> KVizObject* {
        return KVizNode::Create(&manager, "node");
    });
}

// The floor: a plain object without properties or takes.
void BM_KVizObjectFootprint(benchmark::State& state) {
    Footprint(state, [](KVizSdkManager& manager) {
        return manager.CreateObject(KVizObject::ClassId, "object");
    });
}

// A skeleton: an attribute with its three properties.
void BM_KVizSkeletonFootprint(benchmark::State& state) {
    Footprint(state, [](KVizSdkManager& manager) -> KVizObject* {
        return KVizSkeleton::Create(&manager, "");
    });
}

}  // namespace

BENCHMARK(BM_KVizNodeTreeFloor)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KVizNodeTree)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KVizObjectFootprint);
BENCHMARK(BM_KVizSkeletonFootprint);
BENCHMARK(BM_KVizNodeFootprint);
