// Property look-up by name on an object of the older layer: an object with 200 or 2000 properties
// and 10^6 look-ups of names spread over the whole list (and some that are absent). The floor does
// the same look-ups in a std::unordered_map from name to a plain property record, checked once per
// run to find the same properties; a scan of the object's list in order is kept for comparison.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/plug/kobject.h"
#include "core/plug/kplug.h"
#include "core/plug/kproperty.h"
#include "bench_sizes.h"

namespace {

const int kLookUps = BenchScaled(1000000);

std::vector<std::string> Names(int properties) {
    std::vector<std::string> names;
    for (int i = 0; i < properties; ++i) names.push_back("Property" + std::to_string(i));
    names.push_back("Absent");
    return names;
}

struct Scene {
    explicit Scene(int properties) : names(Names(properties)) {
        KPlug::LibraryInit();
        object = new KObject();
        for (int i = 0; i < properties; ++i) {
            object->CreateProperty(names[static_cast<std::size_t>(i)].c_str(), 4, nullptr, false,
                                   false);
        }
    }
    ~Scene() {
        object->Destroy();
        KPlug::LibraryRelease();
    }
    KObject* object;
    std::vector<std::string> names;
};

// The floor's object: its property records and an index by name.
struct PlainProperty {
    std::string name;
    int type = 4;
    double value = 0.0;
};

struct PlainObject {
    explicit PlainObject(const std::vector<std::string>& names) {
        properties.reserve(names.size());
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            properties.push_back({names[i]});
            byName.emplace(properties.back().name, &properties.back());
        }
    }
    const PlainProperty* Find(const char* name) const {
        const auto found = byName.find(std::string_view(name));
        return found == byName.end() ? nullptr : found->second;
    }
    std::vector<PlainProperty> properties;
    std::unordered_map<std::string_view, const PlainProperty*> byName;
};

// The floor finds a property of the same name for each name the object finds, and none where
// it finds none.
bool SameFinds(int properties) {
    static std::map<int, bool> checked;
    const auto known = checked.find(properties);
    if (known != checked.end()) return known->second;
    const Scene scene(properties);
    const PlainObject plain(scene.names);
    bool same = true;
    for (const std::string& name : scene.names) {
        const KProperty* found = scene.object->FindProperty(name.c_str());
        const PlainProperty* plainFound = plain.Find(name.c_str());
        same = same && (found ? plainFound && plainFound->name == found->GetName() : !plainFound);
    }
    return checked[properties] = same;
}

void BM_FindPropertyByName(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    const std::size_t count = scene.names.size();
    for (auto _ : state) {
        for (int i = 0; i < kLookUps; ++i) {
            const std::string& name = scene.names[static_cast<std::size_t>(i * 7) % count];
            benchmark::DoNotOptimize(scene.object->FindProperty(name.c_str()));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookUps);
}
BENCHMARK(BM_FindPropertyByName)
    ->Arg(BenchScaled(200))
    ->Arg(BenchScaled(2000))
    ->Unit(benchmark::kMillisecond);

void BM_FindPropertyByNameFloor(benchmark::State& state) {
    const int properties = static_cast<int>(state.range(0));
    if (!SameFinds(properties)) {
        state.SkipWithError("the floor's finds are not the object's");
        return;
    }
    const std::vector<std::string> names = Names(properties);
    const PlainObject object(names);
    const std::size_t count = names.size();
    for (auto _ : state) {
        for (int i = 0; i < kLookUps; ++i) {
            const std::string& name = names[static_cast<std::size_t>(i * 7) % count];
            benchmark::DoNotOptimize(object.Find(name.c_str()));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookUps);
}
BENCHMARK(BM_FindPropertyByNameFloor)
    ->Arg(BenchScaled(200))
    ->Arg(BenchScaled(2000))
    ->Unit(benchmark::kMillisecond);

// The same look-ups as a scan of the list in order, for comparison.
void BM_ScanPropertiesByName(benchmark::State& state) {
    Scene scene(200);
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
