// Renaming n names that all clash must cost time linear in n (n log n at worst): each benchmark
// renames 10^4 and 10^5 copies of one name and, in the same run, gives the same names their
// numbered names with a plain std::unordered_map loop, the floor, checked once to produce the
// same names. The VIZ strategy records every name it hands out (a later name equal to one is a
// duplicate too); it is timed against a floor that does the same and against the bare loop that
// records nothing. The counters give both times, the growth per 10x and the ratio to the floor
// at each size (best of several runs, so that a stray pause does not decide a figure). The scene
// renamer's figures add the object layer's share: reading and setting each object's name.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/krenaming_strategy.h"
#include "io/kviz_renaming_strategy.h"
#include "io/kviz_scene_renamer.h"
#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "bench_sizes.h"

namespace {

// Freed memory stays in the process: the renaming keeps its records in a few large blocks, the
// floor in many small nodes, and the times are to compare their work, not how often the system
// hands out fresh pages for a large block.
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

using Clock = std::chrono::steady_clock;
using Names = std::vector<std::string>;

const int kSmall = BenchScaled(10000);
const int kLarge = BenchScaled(100000);
const int kRuns = BenchChecksOnly() ? 1 : 5;
const char kName[] = "Cube";

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The floor: every repeat of a name gets the marker and its count. With record set, the names
// handed out are recorded too, so that a later name equal to one of them counts as a repeat: the
// names are then unique whatever comes, as the VIZ strategy's are. Without it, the loop is the
// bare minimum (the number strategy records nothing either).
Names NumberWithMap(const Names& names, const std::string& marker, bool record) {
    Names out;
    out.reserve(names.size());
    std::unordered_map<std::string, int> counts;
    for (const std::string& name : names) {
        const auto [at, added] = counts.try_emplace(name, 0);
        if (added) {
            out.push_back(name);
            continue;
        }
        out.push_back(name + marker + std::to_string(++at->second));
        if (record) counts.try_emplace(out.back(), 0);
    }
    return out;
}

// One class as the scene renamer encodes it: a case pass, then a duplicate pass.
Names EncodeClass(const Names& names) {
    Names out = names;
    KVizRenamingStrategy strategy(0);
    for (const int mode : {2, 1}) {
        strategy.SetMode(mode);
        for (std::string& name : out) {
            KVizObjectName record(name.c_str());
            strategy.Rename(record);
            name = record.GetCurrentName();
        }
    }
    return out;
}

Names NumberClass(const Names& names) {
    Names out;
    out.reserve(names.size());
    KNumberRenamingStrategy strategy;
    for (const std::string& name : names) {
        KVizObjectName record(name.c_str());
        strategy.Rename(record);
        out.emplace_back(record.GetCurrentName());
    }
    return out;
}

// The nodes of a scene, all of one name, renamed for mode 3: the object layer's share (setting
// names and name spaces, the name-space pass over the tree) comes on top of the strategy's.
class SceneOfClashes {
public:
    explicit SceneOfClashes(int count) : mScene(mManager.CreateKVizScene()) {
        for (int i = 0; i < count; ++i) {
            KVizNode* node = mManager.CreateKVizNode(kName);
            mScene->GetRootNode()->AddChild(node);
            mNodes.push_back(node);
        }
    }
    // The seconds the renaming took; out receives the nodes' names.
    double Rename(Names& out) {
        const auto start = Clock::now();
        KVizSceneRenamer(mScene).RenameFor(3);
        const double seconds = Seconds(start, Clock::now());
        out.clear();
        for (const KVizNode* node : mNodes) out.emplace_back(node->GetName());
        return seconds;
    }

private:
    KVizSdkManager mManager;
    KVizScene* mScene;
    std::vector<KVizNode*> mNodes;
};

// Renames the names into out and answers the seconds its own work took.
using TimedRenaming = std::function<double(const Names& names, Names& out)>;

TimedRenaming TimedWhole(Names (*rename)(const Names&)) {
    return [rename](const Names& names, Names& out) {
        const auto start = Clock::now();
        out = rename(names);
        return Seconds(start, Clock::now());
    };
}

// Times ours and the floor at both sizes, best of kRuns each; the first run of each is checked
// to give the same names.
void CompareWithFloor(benchmark::State& state, const std::string& marker, bool record,
                      const TimedRenaming& ours) {
    const Names sizes[2] = {Names(kSmall, kName), Names(kLarge, kName)};
    double mine[2] = {1e30, 1e30};
    double plain[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            for (int run = 0; run < kRuns; ++run) {
                Names renamed;
                const double seconds = ours(sizes[k], renamed);
                const auto start = Clock::now();
                const Names floor = NumberWithMap(sizes[k], marker, record);
                const auto end = Clock::now();
                if (run == 0 && renamed != floor) {
                    state.SkipWithError("the floor does not give the same names");
                    return;
                }
                mine[k] = std::min(mine[k], seconds);
                plain[k] = std::min(plain[k], Seconds(start, end));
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

void BM_VizRenamingVsMap(benchmark::State& state) {
    CompareWithFloor(state, "_ncl1_", state.range(0) != 0, TimedWhole(&EncodeClass));
}

void BM_NumberRenamingVsMap(benchmark::State& state) {
    CompareWithFloor(state, "", false, TimedWhole(&NumberClass));
}

// The scene is built outside the timed part; each run renames a fresh scene.
void BM_SceneRenamerVsMap(benchmark::State& state) {
    KVizSdkInitialize();
    KVizSdkManager keepServicesUp;
    CompareWithFloor(state, "_ncl1_", true, [](const Names& names, Names& out) {
        SceneOfClashes scene(static_cast<int>(names.size()));
        return scene.Rename(out);
    });
}

}  // namespace

// Argument 1: the floor records the names it hands out; 0: the bare loop.
BENCHMARK(BM_VizRenamingVsMap)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("floor_records")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberRenamingVsMap)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneRenamerVsMap)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
