// Classifying, naming and looking up the nodes of n host objects must cost time linear in n: each
// benchmark works through 10^4 and 10^5 host objects (nulls inside models, and implicit
// primitives) that have plug-in nodes, and in the same run does the same work with plain
// std::unordered_map look-ups, the floor, checked once to give the same answers. Per object:
// its class mask, its VIZ name, the node bound to it and the node of that name. The counters give
// both times, the growth per 10x and the ratio to the floor at each size (best of several runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "manager/kviz_sdk_manager.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/plugin_node.h"
#include "bench_sizes.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kSizes[2] = {BenchScaled(10000), BenchScaled(100000)};
const int kRuns = BenchChecksOnly() ? 1 : 3;
constexpr int kObjectsPerModel = 50;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// A host scene of n objects and the plug-in nodes standing for them.
struct Fixture {
    explicit Fixture(int count) {
        Halvex::Host::Reset();
        PluginNode::InstallFactory(manager);
        Halvex::X3DObject root = Halvex::Application().GetActiveSceneRoot();
        Halvex::X3DObject model;
        for (int i = 0; i < count; ++i) {
            const Halvex::CString name = Halvex::CString::FromUtf8("object" + std::to_string(i));
            Halvex::X3DObject object;
            if (i % kObjectsPerModel == 0) {
                object = model = root.AddModel(Halvex::CRefArray(), name);
            } else {
                object = i % 3 == 0 ? model.AddPrimitive(L"Cube", name) : model.AddNull(name);
            }
            objects.push_back(object);
            PluginNode* node = PluginNode::Create(&manager, VizNameFromHostObject(object, false, true, ':'));
            node->SetHostRef(object, false);
            nodes.Add(node);
        }
    }
    KVizSdkManager manager;
    std::vector<Halvex::CRef> objects;
    PluginNodeList nodes;
};

// Our work: answers a checksum of masks and found nodes.
std::size_t Ours(const Fixture& fixture) {
    std::size_t sum = 0;
    for (const Halvex::CRef& object : fixture.objects) {
        sum += static_cast<std::size_t>(HostObjectClassMask(object));
        const std::string name = VizNameFromHostObject(object, false, true, ':');
        const PluginNode* byRef = FindNodeByHostRef(fixture.nodes, object);
        const PluginNode* byName = FindNodeByName(fixture.nodes, name.c_str(), false);
        sum += (byRef == byName ? 1u : 0u) + reinterpret_cast<std::uintptr_t>(byRef) % 7;
    }
    return sum;
}

// The floor: the same reads of the host (type and full name) and the same answers from plain
// hash maps built once.
struct Floor {
    explicit Floor(const Fixture& fixture) {
        const std::pair<const wchar_t*, int> masks[] = {
            {Halvex::hxModelType, 1}, {Halvex::hxNullPrimType, 1}, {Halvex::hxCubePrimType, 10}};
        for (const auto& [type, mask] : masks) byType.emplace(type, mask);
        for (int i = 0; i < fixture.nodes.GetCount(); ++i) {
            PluginNode* node = fixture.nodes[i];
            byName.emplace(node->GetName(), node);
            byRef.emplace(node->GetHostRef().Data().get(), node);
        }
    }
    std::size_t Run(const Fixture& fixture) const {
        std::size_t sum = 0;
        for (const Halvex::CRef& object : fixture.objects) {
            const Halvex::HXObject item(object);
            const auto type = byType.find(item.GetType().GetWideString());
            sum += type == byType.end() ? 0u : static_cast<std::size_t>(type->second);
            std::string name = item.GetFullName().ToUtf8();
            if (type != byType.end() && item.GetType() == Halvex::hxModelType) name += "." + name;
            const std::size_t dot = name.find('.');
            if (dot != std::string::npos) name[dot] = ':';
            const auto ref = byRef.find(object.Data().get());
            const auto named = byName.find(name);
            const PluginNode* found = ref == byRef.end() ? nullptr : ref->second;
            sum += (named != byName.end() && named->second == found ? 1u : 0u) + reinterpret_cast<std::uintptr_t>(found) % 7;
        }
        return sum;
    }
    std::unordered_map<std::wstring, int> byType;
    std::unordered_map<std::string, PluginNode*> byName;
    std::unordered_map<const void*, PluginNode*> byRef;
};

void BM_ClassifyNameLookUpVsMap(benchmark::State& state) {
    double mine[2] = {1e30, 1e30}, plain[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            Fixture fixture(kSizes[k]);
            Ours(fixture);  // builds the indexes, as the first look-up of a pass does
            const Floor floor(fixture);
            for (int run = 0; run < kRuns; ++run) {
                auto start = Clock::now();
                const std::size_t ours = Ours(fixture);
                const double seconds = Seconds(start, Clock::now());
                start = Clock::now();
                const std::size_t expected = floor.Run(fixture);
                const double floorSeconds = Seconds(start, Clock::now());
                if (run == 0 && ours != expected) {
                    state.SkipWithError("the floor does not give the same answers");
                    return;
                }
                mine[k] = std::min(mine[k], seconds);
                plain[k] = std::min(plain[k], floorSeconds);
            }
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    state.counters["ms_1e4"] = mine[0] * 1e3;
    state.counters["ms_1e5"] = mine[1] * 1e3;
    state.counters["floor_ms_1e4"] = plain[0] * 1e3;
    state.counters["floor_ms_1e5"] = plain[1] * 1e3;
    state.counters["per_10x"] = mine[1] / mine[0];
    state.counters["floor_per_10x"] = plain[1] / plain[0];
    state.counters["x_floor_1e4"] = mine[0] / plain[0];
    state.counters["x_floor_1e5"] = mine[1] / plain[1];
}

}  // namespace

BENCHMARK(BM_ClassifyNameLookUpVsMap)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
