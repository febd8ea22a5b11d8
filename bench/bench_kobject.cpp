// Property look-up by name on an object of the older layer: an object with 200 properties and
// 10^6 look-ups of names spread over the whole list (and some that are absent).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/plug/kobject.h"
#include "core/plug/kplug.h"
#include "core/plug/kproperty.h"

namespace {

constexpr int kProperties = 200;
constexpr int kLookUps = 1000000;

struct Scene {
    Scene() {
        KPlug::LibraryInit();
        object = new KObject();
        for (int i = 0; i < kProperties; ++i) {
            names.push_back("Property" + std::to_string(i));
            object->CreateProperty(names.back().c_str(), 4, nullptr, false, false);
        }
        names.push_back("Absent");
    }
    ~Scene() {
        object->Destroy();
        KPlug::LibraryRelease();
    }
    KObject* object;
    std::vector<std::string> names;
};

void BM_FindPropertyByName(benchmark::State& state) {
    Scene scene;
    const std::size_t count = scene.names.size();
    for (auto _ : state) {
        for (int i = 0; i < kLookUps; ++i) {
            const std::string& name = scene.names[static_cast<std::size_t>(i * 7) % count];
            benchmark::DoNotOptimize(scene.object->FindProperty(name.c_str()));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookUps);
}
BENCHMARK(BM_FindPropertyByName)->Unit(benchmark::kMillisecond);

// The same look-ups as a scan of the list in order, for comparison.
void BM_ScanPropertiesByName(benchmark::State& state) {
    Scene scene;
    const std::size_t count = scene.names.size();
    for (auto _ : state) {
        for (int i = 0; i < kLookUps; ++i) {
            const char* name = scene.names[static_cast<std::size_t>(i * 7) % count].c_str();
            KProperty* found = nullptr;
            for (int p = 0; p < scene.object->GetPropertyCount(); ++p) {
                if (std::strcmp(scene.object->GetPropertyAt(p)->GetName(), name) == 0) {
                    found = scene.object->GetPropertyAt(p);
                    break;
                }
            }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookUps);
}
BENCHMARK(BM_ScanPropertiesByName)->Unit(benchmark::kMillisecond);

}  // namespace
