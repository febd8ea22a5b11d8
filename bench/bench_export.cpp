// The plug-in's export of a host scene to a VIZ 6 binary file against the SDK's VIZ 6 writer
// writing the equivalent SDK scene, timed in the same run: n host meshes of 8 quads, each with
// three channels of 100 keys (posx, posy, rotz), at n = 10^3 and 10^4. The export's time covers
// its whole pass (nodes, hierarchy, per-node walk, names, write); the floor's only the write of
// a scene built beforehand. The floor's scene is the one the export's own file reads back into
// (read once per size, untimed), so it holds what the export writes: the same cubic keys with
// their tangent modes, slopes and weights, a material on every mesh, the take and its spans, the
// scene's properties. Both files are read back once and must hold the same node tree, and be of
// about the same size (within kSizeSlack). The counters give both times, the ratio at each size
// and the growth per 10x (best of a few runs, in process CPU time).
//
// The same two are also timed in fresh processes, before anything else runs in this one: each run
// of the export and each run of the floor is a child process of its own (forked while this process
// has built nothing), which builds its input untimed and gives the CPU time (getrusage) of the
// export or write alone, so that neither is helped by a heap an earlier run warmed up nor charged
// for what an earlier run left behind (x_floor_fresh_*), with the export's minor page faults and
// the rise of its peak resident memory per object (faults_per_object_fresh_*,
// peak_KB_per_object_fresh_*).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/viz/kviz_writer_viz6.h"
#include "io/kviz_importer.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/export/export_converter.h"
#include "plugin/shell/tests/plugin_host.h"
#include "bench_sizes.h"
#include "child_cpu_seconds.h"
#include "cpu_ratio.h"
#include "scratch_folder.h"
#include "size_ratio_counters.h"

namespace {

// Times are the process's CPU time: on a loaded machine, wall time grows with what the other
// processes do.
struct Clock {
    using time_point = double;
    static double now() { return ProcessCpuSeconds(); }
};
const int kSizes[2] = {BenchScaled(1000), BenchScaled(10000)};
constexpr int kKeys = 100;
constexpr int kQuads = 8;
// Best of seven runs at the smaller size and of five at the larger, ten times as long: on a shared
// machine a run of either side can lose half its speed to a busy stretch, and best of three at the
// larger size still let one side's figure double from one run of the program to the next. The
// program stays within two minutes.
const int kRuns[2] = {BenchChecksOnly() ? 1 : 7, BenchChecksOnly() ? 1 : 5};
constexpr double kSizeSlack = 0.03;  // how far apart the two files' sizes may be, relative

double Seconds(double from, double to) { return to - from; }

const std::string& Folder() {
    static const ScratchFolder scratch("export");
    return scratch.Folder();
}

// The host scene: the plug-in loaded, n quad strips animated as viz6_test::NodesScene animates
// its nodes (keys at frames 0.., values k, k/2 and 2k).
void BuildHostScene(int count) {
    Halvex::Host::Reset();
    Halvex::Host::LoadPlugin(PluginExport);
    Halvex::X3DObject root = Halvex::Application().GetActiveSceneRoot();
    Halvex::MATH::CVector3Array points(2 * (kQuads + 1));
    for (int i = 0; i <= kQuads; ++i) {
        points[2 * i] = Halvex::MATH::CVector3(i, 0.0, 0.0);
        points[2 * i + 1] = Halvex::MATH::CVector3(i, 1.0, 0.0);
    }
    std::vector<long> polygons;
    for (long q = 0; q < kQuads; ++q) polygons.insert(polygons.end(), {4, 2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1});
    const std::pair<const wchar_t*, double> channels[] = {{L"posx", 1.0}, {L"posy", 0.5}, {L"rotz", 2.0}};
    for (int i = 0; i < count; ++i) {
        Halvex::X3DObject mesh =
            root.AddPolygonMesh(points, polygons, Halvex::CString::FromUtf8("node" + std::to_string(i)));
        for (const auto& [name, scale] : channels) {
            Halvex::CRef made;
            mesh.GetParameter(name).AddFCurve(20, made);
            Halvex::FCurve curve(made);
            for (int k = 0; k < kKeys; ++k) curve.AddKey(Halvex::CTime(k), Halvex::CValue(scale * k), 3);
        }
    }
}

// The scene's nodes under the root, by name in order.
std::vector<std::string> ChildNames(KVizScene* scene) {
    std::vector<std::string> names;
    for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i) names.emplace_back(scene->GetRootNode()->GetChild(i)->GetName());
    return names;
}

// The file's nodes under the root, by name in order; empty when it does not read.
std::vector<std::string> NodeTree(const std::string& path) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    KVizImporter* importer = KVizImporter::Create(&manager, "");
    if (!importer->Initialize(path.c_str()) || !importer->Import(scene)) return {};
    return ChildNames(scene);
}

// The SDK scene the file at path reads into, in manager; null when it does not read.
KVizScene* ReadScene(KVizSdkManager& manager, const std::string& path) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizImporter* importer = KVizImporter::Create(&manager, "");
    if (!importer->Initialize(path.c_str()) || !importer->Import(scene)) return nullptr;
    return scene;
}

bool WriteFloor(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    KVizWriterViz6 writer(&manager, nullptr);
    if (!writer.FileCreate(path.c_str())) return false;
    KVizStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.Write(scene, options);
    options->Destroy();
    return writer.FileClose() && written;
}

// ---- fresh processes ---------------------------------------------------------------------------

// The export and the floor at both sizes, each run a child of its own, taken in turn: the export
// child writes the file whose scene the next floor child reads (untimed) and writes again. The
// page faults and the rise of the peak resident memory are those of the export's fastest run.
bool FreshCpuSeconds(double (&mine)[2], double (&plain)[2], bench_child::ChildUsage (&mineUsage)[2]) {
    for (int k = 0; k < 2; ++k) {
        const std::string ours = Folder() + "/fresh_export" + std::to_string(k) + ".viz";
        const std::string floor = Folder() + "/fresh_floor" + std::to_string(k) + ".viz";
        mine[k] = plain[k] = 1e30;
        for (int run = 0; run < kRuns[k]; ++run) {
            const bench_child::ChildUsage exportUsage = bench_child::ChildWorkUsage(
                [k] {
                    BuildHostScene(kSizes[k]);
                    return true;
                },
                [&ours] { return ExportConverter(true).Run(ours.c_str(), 0) == kConversionSuccess; });
            const double exported = exportUsage.seconds;
            KVizSdkManager* manager = nullptr;
            KVizScene* scene = nullptr;
            const double written = bench_child::ChildCpuSeconds(
                [&] {
                    // Leaked with the child: its teardown is no part of the write.
                    manager = new KVizSdkManager;
                    scene = ReadScene(*manager, ours);
                    return scene != nullptr;
                },
                [&] { return WriteFloor(*manager, scene, floor); });
            if (exported < 0.0 || written < 0.0) return false;
            if (exported < mine[k]) mineUsage[k] = exportUsage;
            mine[k] = std::min(mine[k], exported);
            plain[k] = std::min(plain[k], written);
        }
    }
    return true;
}

void BM_ExportVsVizWriter(benchmark::State& state) {
    double mine[2] = {1e30, 1e30}, plain[2] = {1e30, 1e30};
    double freshMine[2] = {1e30, 1e30}, freshPlain[2] = {1e30, 1e30};
    bench_child::ChildUsage freshUsage[2];
    for (auto _ : state) {
        // First, while this process has built nothing its children would inherit.
        if (Folder().empty() || !FreshCpuSeconds(freshMine, freshPlain, freshUsage)) {
            state.SkipWithError("an export or a write in a child process failed");
            return;
        }
        for (int k = 0; k < 2; ++k) {
            BuildHostScene(kSizes[k]);
            const std::string ours = Folder() + "/export" + std::to_string(k) + ".viz";
            const std::string floor = Folder() + "/floor" + std::to_string(k) + ".viz";
            KVizSdkManager manager;
            KVizScene* scene = nullptr;
            for (int run = 0; run < kRuns[k]; ++run) {
                Halvex::Host::ClearLog();
                auto start = Clock::now();
                const int result = ExportConverter(true).Run(ours.c_str(), 0);
                const double seconds = Seconds(start, Clock::now());
                // The floor's scene: what the first export wrote for this host scene, read back.
                if (!scene && result == kConversionSuccess) scene = ReadScene(manager, ours);
                if (!scene) {
                    state.SkipWithError("the export's file does not read back");
                    return;
                }
                start = Clock::now();
                const bool written = WriteFloor(manager, scene, floor);
                const double floorSeconds = Seconds(start, Clock::now());
                if (result != kConversionSuccess || !written) {
                    state.SkipWithError("a write failed");
                    return;
                }
                // The export's file read back is the floor's scene: no second read of it.
                if (run == 0 && ChildNames(scene) != NodeTree(floor)) {
                    state.SkipWithError("the export and the floor wrote other node trees");
                    return;
                }
                if (run == 0) {
                    const double oursBytes = static_cast<double>(std::filesystem::file_size(ours));
                    const double floorBytes = static_cast<double>(std::filesystem::file_size(floor));
                    state.counters["MB_export_" + std::string(k ? "1e4" : "1e3")] = oursBytes / 1e6;
                    state.counters["MB_floor_" + std::string(k ? "1e4" : "1e3")] = floorBytes / 1e6;
                    if (std::fabs(oursBytes - floorBytes) > kSizeSlack * std::max(oursBytes, floorBytes)) {
                        state.SkipWithError("the export and the floor wrote files of other sizes");
                        return;
                    }
                }
                mine[k] = std::min(mine[k], seconds);
                plain[k] = std::min(plain[k], floorSeconds);
            }
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    Halvex::Host::UnloadPlugin();
    SetSizeRatioCounters(state, mine, plain, "1e3", "1e4");
    state.counters["ms_fresh_1e3"] = freshMine[0] * 1e3;
    state.counters["ms_fresh_1e4"] = freshMine[1] * 1e3;
    state.counters["floor_ms_fresh_1e3"] = freshPlain[0] * 1e3;
    state.counters["floor_ms_fresh_1e4"] = freshPlain[1] * 1e3;
    state.counters["per_10x_fresh"] = freshMine[1] / freshMine[0];
    state.counters["x_floor_fresh_1e3"] = freshMine[0] / freshPlain[0];
    state.counters["x_floor_fresh_1e4"] = freshMine[1] / freshPlain[1];
    for (int k = 0; k < 2; ++k) {
        const std::string size = k ? "1e4" : "1e3";
        state.counters["faults_per_object_fresh_" + size] = freshUsage[k].faults / kSizes[k];
        state.counters["peak_KB_per_object_fresh_" + size] = freshUsage[k].peakKilobytes / kSizes[k];
    }
}

// ---- a material of its own on every mesh ---------------------------------------------------------

// n one-quad meshes, each with a host material of its own: every mesh's material is looked for
// among those the export made before, so the export grows as the scene does only when that
// look-up costs the same whatever the number of materials.
const int kMaterialSizes[2] = {BenchScaled(500), BenchScaled(5000)};
const int kMaterialRuns[2] = {BenchChecksOnly() ? 1 : 3, BenchChecksOnly() ? 1 : 2};

void BuildMaterialScene(int count) {
    Halvex::Host::Reset();
    Halvex::Host::LoadPlugin(PluginExport);
    Halvex::X3DObject root = Halvex::Application().GetActiveSceneRoot();
    Halvex::MATH::CVector3Array points(4);
    points[1] = Halvex::MATH::CVector3(1.0, 0.0, 0.0);
    points[2] = Halvex::MATH::CVector3(1.0, 1.0, 0.0);
    points[3] = Halvex::MATH::CVector3(0.0, 1.0, 0.0);
    const std::vector<long> polygons = {4, 0, 1, 2, 3};
    for (int i = 0; i < count; ++i) {
        Halvex::X3DObject mesh = root.AddPolygonMesh(points, polygons, Halvex::CString::FromUtf8("mesh" + std::to_string(i)));
        Halvex::SceneItem(mesh).AddMaterial(L"Phong", false, Halvex::CString::FromUtf8("paint" + std::to_string(i)));
    }
}

void BM_ExportOwnMaterialsVsVizWriter(benchmark::State& state) {
    double mine[2] = {1e30, 1e30}, plain[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            BuildMaterialScene(kMaterialSizes[k]);
            const std::string ours = Folder() + "/materials" + std::to_string(k) + ".viz";
            const std::string floor = Folder() + "/materials_floor" + std::to_string(k) + ".viz";
            KVizSdkManager manager;
            KVizScene* scene = nullptr;
            for (int run = 0; run < kMaterialRuns[k]; ++run) {
                Halvex::Host::ClearLog();
                auto start = Clock::now();
                const int result = ExportConverter(true).Run(ours.c_str(), 0);
                mine[k] = std::min(mine[k], Seconds(start, Clock::now()));
                if (!scene && result == kConversionSuccess) scene = ReadScene(manager, ours);
                if (!scene || scene->GetMaterialCount() != kMaterialSizes[k]) {
                    state.SkipWithError("the export's file does not read back with a material for every mesh");
                    return;
                }
                start = Clock::now();
                const bool written = WriteFloor(manager, scene, floor);
                plain[k] = std::min(plain[k], Seconds(start, Clock::now()));
                if (result != kConversionSuccess || !written) {
                    state.SkipWithError("a write failed");
                    return;
                }
            }
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    Halvex::Host::UnloadPlugin();
    SetSizeRatioCounters(state, mine, plain, "5e2", "5e3");
}

}  // namespace

BENCHMARK(BM_ExportVsVizWriter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportOwnMaterialsVsVizWriter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
