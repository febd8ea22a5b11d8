// Creating n scene objects, connecting each as a source of one owner, then destroying them must
// cost time linear in n: readers do this for every object of a file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "core/object/kviz_object.h"
#include "core/plug/kplug.h"
#include "manager/kviz_sdk_manager.h"

namespace {

// The C library returns a large freed heap to the system after each pass but keeps a small one,
// so every large pass would pay first-touch page faults that a small pass does not. Keeping freed
// memory in the process measures both sizes alike (each still faults its memory in once).
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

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
        for (int i = 0; i < count; i += count / 100) {
            found += owner->GetSrcObject(KClassId(), i) != nullptr;
            found += manager.GetObject(KVizObject::ClassId, i) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    while (manager.GetObjectCount() > 0) manager.GetObject(KClassId(), 0)->Destroy();
    KPlug::LibraryRelease();
}

}  // namespace

BENCHMARK(BM_KVizObjectCreateConnectDestroy)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KVizObjectLookUps)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
