// Creating n scene objects, connecting each as a source of one owner, then destroying them must
// cost time linear in n: readers do this for every object of a file. Each case runs next to its
// floor, the same objects made, named, listed by a manager and connected in order on plain
// objects (bench/plain_objects.h), checked once per run to hold the same connections, find the
// same objects and leave the manager as it was.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/object/kviz_object.h"
#include "core/plug/kplug.h"
#include "manager/kviz_sdk_manager.h"
#include "plain_objects.h"
#include "bench_sizes.h"

namespace {

// The C library returns a large freed heap to the system after each pass but keeps a small one,
// so every large pass would pay first-touch page faults that a small pass does not. Keeping freed
// memory in the process measures both sizes alike (each still faults its memory in once).
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

using PlainObject = plain_objects::Object;
using PlainManager = plain_objects::Manager;

// The spacing of the look-ups: a hundred spread over the objects, or every one of fewer.
int LookUpStep(int count) {
    return std::max(1, count / 100);
}

// The indexes the look-ups ask for.
std::vector<int> LookUpIndexes(int count) {
    std::vector<int> indexes;
    for (int i = 0; i < count; i += LookUpStep(count)) indexes.push_back(i);
    return indexes;
}

// Made, connected and destroyed on both sides; in between, the owner's sources and the
// manager's objects are the same by name at the looked-up places.
bool SameWork(int count) {
    static std::map<int, bool> checked;
    const auto known = checked.find(count);
    if (known != checked.end()) return known->second;
    KPlug::LibraryInit();
    bool same = true;
    {
        KVizSdkManager manager;
        const int before = manager.GetObjectCount();
        PlainManager plainManager;
        KVizObject* owner = KVizObject::Create(&manager, "owner");
        auto* plainOwner = new PlainObject(plainManager, "owner");
        std::vector<KVizObject*> objects;
        std::vector<PlainObject*> plainObjects;
        for (int i = 0; i < count; ++i) {
            const std::string name = std::to_string(i);
            objects.push_back(KVizObject::Create(&manager, name.c_str()));
            owner->ConnectSrcObject(objects.back());
            plainObjects.push_back(new PlainObject(plainManager, name.c_str()));
            plainOwner->ConnectSrc(plainObjects.back());
        }
        same = owner->GetSrcObjectCount() == static_cast<int>(plainOwner->GetSrcCount()) &&
               manager.GetObjectCount() - before == static_cast<int>(plainManager.Count());
        for (int i : LookUpIndexes(count)) {
            const KVizObject* source = owner->GetSrcObject(KClassId(), i);
            const KVizObject* listed = manager.GetObject(KVizObject::ClassId, i);
            PlainObject* plainSource = plainOwner->GetSrc(static_cast<std::size_t>(i));
            PlainObject* plainListed = plainManager.At(static_cast<std::size_t>(i));
            same = same && source && listed && plainSource && plainListed &&
                   plainSource->Name() == source->GetName() &&
                   plainListed->Name() == listed->GetName();
        }
        // Half the sources go, from the front, and the places still agree.
        for (int i = 0; i < count / 2; ++i) {
            objects[static_cast<std::size_t>(i)]->Destroy();
            delete plainObjects[static_cast<std::size_t>(i)];
        }
        same = same && owner->GetSrcObjectCount() == static_cast<int>(plainOwner->GetSrcCount());
        for (int i : LookUpIndexes(count / 2)) {
            const KVizObject* source = owner->GetSrcObject(KClassId(), i);
            PlainObject* plainSource = plainOwner->GetSrc(static_cast<std::size_t>(i));
            same = same && source && plainSource && plainSource->Name() == source->GetName();
        }
        for (int i = count / 2; i < count; ++i) {
            objects[static_cast<std::size_t>(i)]->Destroy();
            delete plainObjects[static_cast<std::size_t>(i)];
        }
        same = same && owner->GetSrcObjectCount() == 0 && plainOwner->GetSrcCount() == 0;
        owner->Destroy();
        delete plainOwner;
        same = same && manager.GetObjectCount() == before && plainManager.Count() == 0;
    }
    KPlug::LibraryRelease();
    return checked[count] = same;
}

void BM_KVizObjectCreateConnectDestroy(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    KPlug::LibraryInit();
    KVizSdkManager manager;
    std::vector<KVizObject*> objects(static_cast<std::size_t>(count));
    for (auto _ : state) {
        KVizObject* owner = KVizObject::Create(&manager, "owner");
        for (int i = 0; i < count; ++i) {
            KVizObject* object = KVizObject::Create(&manager, "object");
            owner->ConnectSrcObject(object);
            objects[static_cast<std::size_t>(i)] = object;
        }
        for (KVizObject* object : objects) object->Destroy();
        owner->Destroy();
        benchmark::DoNotOptimize(manager.GetObjectCount());
    }
    state.SetItemsProcessed(state.iterations() * count);
    KPlug::LibraryRelease();
}

void BM_PlainObjectCreateConnectDestroyFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    if (!SameWork(count)) {
        state.SkipWithError("the floor's objects are not the SDK's");
        return;
    }
    PlainManager manager;
    std::vector<PlainObject*> objects(static_cast<std::size_t>(count));
    for (auto _ : state) {
        auto* owner = new PlainObject(manager, "owner");
        for (int i = 0; i < count; ++i) {
            auto* object = new PlainObject(manager, "object");
            owner->ConnectSrc(object);
            objects[static_cast<std::size_t>(i)] = object;
        }
        for (PlainObject* object : objects) delete object;
        delete owner;
        benchmark::DoNotOptimize(manager.Count());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The same, with the objects counted and found by class and name along the way.
void BM_KVizObjectLookUps(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    KPlug::LibraryInit();
    KVizSdkManager manager;
    KVizObject* owner = KVizObject::Create(&manager, "owner");
    for (int i = 0; i < count; ++i) {
        owner->ConnectSrcObject(KVizObject::Create(&manager, std::to_string(i).c_str()));
    }
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < count; i += LookUpStep(count)) {
            found += owner->GetSrcObject(KClassId(), i) != nullptr;
            found += manager.GetObject(KVizObject::ClassId, i) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    while (manager.GetObjectCount() > 0) manager.GetObject(KClassId(), 0)->Destroy();
    KPlug::LibraryRelease();
}

void BM_PlainObjectLookUpsFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    if (!SameWork(count)) {
        state.SkipWithError("the floor's objects are not the SDK's");
        return;
    }
    PlainManager manager;
    auto* owner = new PlainObject(manager, "owner");
    for (int i = 0; i < count; ++i) {
        owner->ConnectSrc(new PlainObject(manager, std::to_string(i).c_str()));
    }
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < count; i += LookUpStep(count)) {
            found += owner->GetSrc(static_cast<std::size_t>(i)) != nullptr;
            found += manager.At(static_cast<std::size_t>(i)) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
}

}  // namespace

BENCHMARK(BM_PlainObjectCreateConnectDestroyFloor)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KVizObjectCreateConnectDestroy)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainObjectLookUpsFloor)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KVizObjectLookUps)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMicrosecond);
