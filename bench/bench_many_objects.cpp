// What one object of a many-object file costs to read: files of n boxes (an OBJ group per box; a
// COLLADA node per box with a geometry of its own, or all instancing one geometry; a DXF INSERT
// per box of one block, or a block per box inserted once) read by the SDK and by assimp's library
// at two sizes 10x apart. assimp reads with no post-processing step (its plain read: what the SDK
// does too), and both sides tear their scene down after each read (the SDK's scene destroyed with
// its manager, assimp's importer with its scene). Each run is a process of its own, forked by a
// small launcher started afresh from this program's file (see ReadInFreshProcess), which reads
// the file twice: the first read is the cold one (code and heap paged in as they are first
// touched), the second the warm one; the CPU time of each (user and system) is taken inside the
// process, and the process's peak resident memory from wait4. What one more object costs is the
// read of the n-box file less the read of a one-box file, divided by n, for both sides alike, so
// that neither's start-up counts as a cost per object. The floor, timed in this process (its CPU
// time), parses the same file's text: every line split into words and every number converted.
//
// Counters per kind and size (argument 0: the smaller size, 1: ten times it): microseconds (cold
// and warm) and kilobytes per object for the SDK and assimp, the SDK's over assimp's
// (time_over_assimp, warm_time_over_assimp, memory_over_assimp), the page faults per object of
// each read on both sides (cold and warm), the floor's microseconds and the SDK's cold time over
// it. Medians of several runs, every reading run once in turn for each. The SDK's start-up is
// given apart: sdk_fixed_KB (a one-box read less a child that reads nothing) and sdk_fixed_us. A read that fails on either
// side fails the benchmark (and the program's exit status).
//
// The warm read also depends on the C library's heap: what a teardown gives back to the system
// (the heap's top trimmed) is faulted in again by the next read. glibc trims only from inside a
// free() that leaves a free run of 64 KB or more joined to the top, and only a top larger than
// its threshold (twice the largest block it has unmapped so far). Only a block still in use keeps
// the pages below it: small blocks freed last wait in the heap's caches for a while, but the next
// free of a larger block (the next read's own, early in its parse) joins them to the top and gives
// the whole run back. assimp's plain read of 20,000 OBJ groups ends with about 100 KB still in use
// just under its heap's top, 89 MB mapped, and its next read faults in only what that read adds.
// The SDK keeps what its next read would otherwise fault in afresh: its nodes, meshes and arrays
// come from its chunk pool, and its hubs' long tables from blocks kept for reuse, both mapped
// apart from the heap. The heap's settings still change both sides' warm reads, so the warm read
// is timed a second time, beside the first and never instead of it, with the heap's settings
// fixed alike for both sides: each reading process is started with GLIBC_TUNABLES set to
// kFixedHeapTunables (nothing trimmed, blocks under 32 MB from the heap), before either side
// allocates anything (sdk_warm_fixed_heap_us_per_object, assimp_warm_fixed_heap_us_per_object
// and warm_fixed_heap_time_over_assimp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "bench_sizes.h"
#include "cpu_ratio.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_scene.h"
#include "scratch_folder.h"

extern char** environ;

namespace {

// The median of this many runs at the smaller size and at the larger: at the smaller size a read's
// growth over the one-box read is a few milliseconds, as large as the runs' own scatter; at the
// larger, the median of three still moved a case's figure by half from one run of the program to
// the next on a shared machine.
constexpr int kRuns[2] = {7, 5};

// ---- the files ----------------------------------------------------------------------------------

const double kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                               {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
const int kQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                          {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

// Where box i stands: a grid of 100 x 100 boxes a layer.
void Place(int i, double (&at)[3]) {
    at[0] = (i % 100) * 1.5;
    at[1] = (i / 100 % 100) * 1.5;
    at[2] = (i / 10000) * 1.5;
}

std::string ObjBoxes(int n) {
    std::ostringstream out;
    char line[128];
    for (int i = 0; i < n; ++i) {
        double at[3];
        Place(i, at);
        out << "g box" << i << "\n";
        for (const auto& c : kCorners) {
            std::snprintf(line, sizeof line, "v %g %g %g\n", at[0] + c[0] * 0.7,
                          at[1] + c[1] * 0.7, at[2] + c[2] * 0.7);
            out << line;
        }
        for (const auto& q : kQuads)
            out << "f " << q[0] - 8 << " " << q[1] - 8 << " " << q[2] - 8 << " " << q[3] - 8 << "\n";
    }
    return out.str();
}

std::string DaeGeometry(int g) {
    const std::string id = "g" + std::to_string(g);
    std::ostringstream out;
    out << "<geometry id=\"" << id << "\"><mesh><source id=\"" << id << "-p\"><float_array id=\""
        << id << "-a\" count=\"24\">";
    for (const auto& c : kCorners) out << c[0] << " " << c[1] << " " << c[2] << " ";
    out << "</float_array><technique_common><accessor source=\"#" << id
        << "-a\" count=\"8\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" "
           "type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common>"
           "</source><vertices id=\""
        << id << "-v\"><input semantic=\"POSITION\" source=\"#" << id
        << "-p\"/></vertices><polylist count=\"6\"><input semantic=\"VERTEX\" source=\"#" << id
        << "-v\" offset=\"0\"/><vcount>4 4 4 4 4 4</vcount><p>";
    for (const auto& q : kQuads) out << q[0] << " " << q[1] << " " << q[2] << " " << q[3] << " ";
    out << "</p></polylist></mesh></geometry>\n";
    return out.str();
}

// Boxes with a geometry each, or all instancing the first.
std::string DaeBoxes(int n, bool instanced) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/"
           "COLLADASchema\" version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>\n"
           "<library_geometries>\n";
    for (int g = 0; g < (instanced ? 1 : n); ++g) out << DaeGeometry(g);
    out << "</library_geometries>\n<library_visual_scenes><visual_scene id=\"s\">\n";
    for (int i = 0; i < n; ++i) {
        double at[3];
        Place(i, at);
        out << "<node id=\"n" << i << "\" name=\"n" << i << "\"><translate>" << at[0] << " "
            << at[1] << " " << at[2] << "</translate><instance_geometry url=\"#g"
            << (instanced ? 0 : i) << "\"/></node>\n";
    }
    out << "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/>"
           "</scene></COLLADA>\n";
    return out.str();
}

std::string DaeOwnBoxes(int n) {
    return DaeBoxes(n, false);
}
std::string DaeInstancedBoxes(int n) {
    return DaeBoxes(n, true);
}

// One block of a box's six faces, inserted n times.
std::string DxfInserts(int n) {
    std::ostringstream out;
    out << "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nBOX\n70\n0\n10\n0\n20\n0\n30\n0\n";
    for (const auto& q : kQuads) {
        out << "0\n3DFACE\n8\n0\n";
        for (int k = 0; k < 4; ++k)
            for (int axis = 0; axis < 3; ++axis)
                out << 10 * (axis + 1) + k << "\n" << kCorners[q[k]][axis] << "\n";
    }
    out << "0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < n; ++i) {
        double at[3];
        Place(i, at);
        out << "0\nINSERT\n8\n0\n2\nBOX\n10\n" << at[0] << "\n20\n" << at[1] << "\n30\n" << at[2]
            << "\n";
    }
    out << "0\nENDSEC\n0\nEOF\n";
    return out.str();
}

// A block per box, each inserted once where its box stands.
std::string DxfBlocks(int n) {
    std::ostringstream out;
    out << "0\nSECTION\n2\nBLOCKS\n";
    for (int i = 0; i < n; ++i) {
        out << "0\nBLOCK\n8\n0\n2\nB" << i << "\n70\n0\n10\n0\n20\n0\n30\n0\n";
        for (const auto& q : kQuads) {
            out << "0\n3DFACE\n8\n0\n";
            for (int k = 0; k < 4; ++k)
                for (int axis = 0; axis < 3; ++axis)
                    out << 10 * (axis + 1) + k << "\n" << kCorners[q[k]][axis] << "\n";
        }
        out << "0\nENDBLK\n8\n0\n";
    }
    out << "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < n; ++i) {
        double at[3];
        Place(i, at);
        out << "0\nINSERT\n8\n0\n2\nB" << i << "\n10\n" << at[0] << "\n20\n" << at[1] << "\n30\n"
            << at[2] << "\n";
    }
    out << "0\nENDSEC\n0\nEOF\n";
    return out.str();
}

struct Kind {
    const char* name;
    const char* extension;
    std::string (*text)(int);
};
const Kind kKinds[] = {{"obj_groups", ".obj", &ObjBoxes},
                       {"dae_own_geometry", ".dae", &DaeOwnBoxes},
                       {"dae_instanced", ".dae", &DaeInstancedBoxes},
                       {"dxf_inserts", ".dxf", &DxfInserts},
                       {"dxf_blocks", ".dxf", &DxfBlocks}};

// ---- the reads ----------------------------------------------------------------------------------

struct Cost {
    double seconds = 0;      // the first read's CPU time, cold
    double warmSeconds = 0;  // the second read's
    double peakBytes = 0;
    // The page faults of each read: what the read touches that the process has not (or no
    // longer) got, a figure the machine's load does not change.
    double faults = 0;
    double warmFaults = 0;
    bool ok = false;
};

// A read is weighed by the peak resident memory of a process that does only that read. The
// process cannot be started straight from this one: a forked or spawned child counts this
// process's pages in its peak (Linux keeps the peak across exec). So this program is started
// afresh as a launcher, small, which forks the reading process and passes on that child's peak
// and status, from wait4, and the CPU times the child measured, through a file.
constexpr const char* kRunVariable = "TREVANE_MANY_OBJECTS_RUN";        // "sdk", "assimp" or "idle"
constexpr const char* kFileVariable = "TREVANE_MANY_OBJECTS_FILE";      // the file to read
constexpr const char* kResultVariable = "TREVANE_MANY_OBJECTS_RESULT";  // where the launcher reports
// The heap's settings of the fixed-heap runs.
constexpr const char* kFixedHeapTunables =
    "GLIBC_TUNABLES=glibc.malloc.trim_threshold=1000000000:glibc.malloc.mmap_threshold=33554432";

// A read by the SDK, its scene destroyed with the manager.
bool SdkRead(const std::string& path) {
    KVizSdkManager manager;
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    int index = -1;
    if (!registry->DetectReaderForFileName(path.c_str(), index)) return false;
    std::unique_ptr<KVizReader> reader(registry->CreateReader(&manager, nullptr, index));
    if (!reader || !reader->FileOpen(path.c_str())) return false;
    KVizStreamOptions* options = reader->GetReadOptions(false);
    const bool read = reader->Read(manager.CreateKVizScene(), options);
    if (options) options->Destroy();
    reader->FileClose();
    return read;
}

// assimp's plain read: no post-processing step; its importer frees the scene as it goes.
bool AssimpRead(const std::string& path) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    return scene && scene->mRootNode;
}

long MinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The reading process: the read twice, each timed in CPU seconds, the times written after the
// launcher's figures.
[[noreturn]] void RunReading(const std::string& run, const char* path, const char* result) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    double seconds[2] = {0, 0};
    long faults[2] = {0, 0};
    bool read = true;
    if (run != "idle") {
        for (int r = 0; r < 2; ++r) {
            const long faultsBefore = MinorFaults();
            const double start = ProcessCpuSeconds();
            read = read && (run == "assimp" ? AssimpRead(path) : SdkRead(path));
            seconds[r] = ProcessCpuSeconds() - start;
            faults[r] = MinorFaults() - faultsBefore;
        }
    }
    std::ofstream(std::string(result) + ".times")
        << seconds[0] << ' ' << seconds[1] << ' ' << faults[0] << ' ' << faults[1];
    std::fflush(nullptr);
    ::_exit(read ? 0 : 1);
}

// Started with the run variable set, the program launches the reading process and exits as its
// first benchmark starts (not while static objects are made: the SDK's own are ready only then).
void LaunchIfAsked() {
    const char* run = std::getenv(kRunVariable);
    if (!run) return;
    const char* path = std::getenv(kFileVariable);
    const char* result = std::getenv(kResultVariable);
    if (!path || !result) ::_exit(2);
    const pid_t child = ::fork();
    if (child < 0) ::_exit(2);
    if (child == 0) RunReading(run, path, result);
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) ::_exit(2);
    std::ofstream(result) << usage.ru_maxrss << ' ' << (WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    ::_exit(0);
}

// What a child that reads nothing costs when it is not worth a process: nothing.
Cost ReadNothing() {
    Cost cost;
    cost.ok = true;
    return cost;
}

enum class Heap { eDefault, eFixed };

// One run ("sdk", "assimp" or "idle") in a process of its own.
Cost ReadInFreshProcess(const char* run, const std::string& path, Heap heap = Heap::eDefault) {
    char resultPath[] = "/tmp/trevane_many_objects_XXXXXX";
    const int made = ::mkstemp(resultPath);
    if (made < 0) return {};
    ::close(made);
    const std::string timesPath = std::string(resultPath) + ".times";
    const std::string variables[] = {std::string(kRunVariable) + "=" + run,
                                     std::string(kFileVariable) + "=" + path,
                                     std::string(kResultVariable) + "=" + resultPath};
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "TREVANE_MANY_OBJECTS_", 21) == 0) continue;
        if (heap == Heap::eFixed && std::strncmp(*entry, "GLIBC_TUNABLES=", 15) == 0) continue;
        environment.push_back(*entry);
    }
    for (const std::string& variable : variables) environment.push_back(const_cast<char*>(variable.c_str()));
    if (heap == Heap::eFixed) environment.push_back(const_cast<char*>(kFixedHeapTunables));
    environment.push_back(nullptr);
    const char* argv[] = {"/proc/self/exe", nullptr};
    // The launcher's own output (the benchmark library's heading) goes nowhere.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t launcher = 0;
    const int spawned = posix_spawn(&launcher, "/proc/self/exe", &quiet, nullptr,
                                    const_cast<char* const*>(argv), environment.data());
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    const bool waited = spawned == 0 && ::waitpid(launcher, &status, 0) == launcher;
    Cost cost;
    long peakKb = 0;
    int exitCode = -1;
    std::ifstream(resultPath) >> peakKb >> exitCode;
    std::ifstream(timesPath) >> cost.seconds >> cost.warmSeconds >> cost.faults >> cost.warmFaults;
    ::unlink(resultPath);
    ::unlink(timesPath.c_str());
    cost.peakBytes = static_cast<double>(peakKb) * 1024.0;
    cost.ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0 && exitCode == 0;
    return cost;
}

// The floor: the file's text read and parsed, each word of each line found and each number
// converted; the sum keeps the work from being dropped.
double ParseText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double sum = 0;
    const char* at = text.c_str();
    const char* end = at + text.size();
    while (at < end) {
        while (at < end && !(std::isdigit(static_cast<unsigned char>(*at)) || *at == '-')) ++at;
        if (at >= end) break;
        char* next = nullptr;
        sum += std::strtod(at, &next);
        at = next > at ? next : at + 1;
    }
    return sum;
}

// Each figure's median over the runs: on a loaded machine the smallest would often be a run that
// missed its share of the load, as large as the growth the sizes are to show.
Cost Median(const std::vector<Cost>& costs) {
    const auto median = [&costs](double Cost::*field) {
        std::vector<double> values;
        for (const Cost& cost : costs) values.push_back(cost.*field);
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    Cost middle;
    middle.ok = true;
    middle.seconds = median(&Cost::seconds);
    middle.warmSeconds = median(&Cost::warmSeconds);
    middle.peakBytes = median(&Cost::peakBytes);
    middle.faults = median(&Cost::faults);
    middle.warmFaults = median(&Cost::warmFaults);
    return middle;
}

// Every reading run once in turn, the whole turn repeated, and each reading's medians: the load
// from elsewhere on the machine changes over a benchmark's minute, and readings taken one after
// another in batches would charge one side for a busy stretch the other missed. A reading that
// fails is given back as it failed.
std::vector<Cost> MediansInTurn(int runs, const std::vector<std::function<Cost()>>& readings) {
    std::vector<std::vector<Cost>> costs(readings.size());
    for (int r = 0; r < runs; ++r) {
        for (std::size_t i = 0; i < readings.size(); ++i) {
            costs[i].push_back(readings[i]());
            if (!costs[i].back().ok) {
                std::vector<Cost> failed(readings.size());
                for (Cost& other : failed) other.ok = true;
                failed[i] = costs[i].back();
                return failed;
            }
        }
    }
    std::vector<Cost> medians;
    for (const std::vector<Cost>& each : costs) medians.push_back(Median(each));
    return medians;
}

// What one object costs: the n-object run less the one-object run, over n.
struct PerObject {
    double us = 0, warmUs = 0, kb = 0, faults = 0, warmFaults = 0;
};
PerObject Growth(const Cost& many, const Cost& one, int n) {
    PerObject per;
    per.us = std::max(many.seconds - one.seconds, 1e-6) * 1e6 / n;
    per.warmUs = std::max(many.warmSeconds - one.warmSeconds, 1e-6) * 1e6 / n;
    per.kb = std::max(many.peakBytes - one.peakBytes, 1.0) / 1024.0 / n;
    per.faults = (many.faults - one.faults) / n;
    per.warmFaults = (many.warmFaults - one.warmFaults) / n;
    return per;
}

void BM_ManyObjects(benchmark::State& state, const Kind& kind) {
    LaunchIfAsked();
    const int n = BenchSize({2000, 20000}, {20000, 200000}, state.range(0));
    const int runs = BenchChecksOnly() ? 1 : kRuns[state.range(0)];
    ScratchFolder scratch("many_objects");
    const std::string path = scratch.Folder() + "/boxes" + kind.extension;
    const std::string one = scratch.Folder() + "/one" + kind.extension;
    std::ofstream(path, std::ios::binary) << kind.text(n);
    std::ofstream(one, std::ios::binary) << kind.text(1);
    for (auto _ : state) {
        // The idle child only gives the start-up's figure: not worth a process when only checking.
        const auto read = [](const char* run, const std::string& file, Heap heap) {
            return [run, &file, heap] { return ReadInFreshProcess(run, file, heap); };
        };
        std::vector<std::function<Cost()>> readings = {
            read("sdk", path, Heap::eDefault),    read("sdk", one, Heap::eDefault),
            read("assimp", path, Heap::eDefault), read("assimp", one, Heap::eDefault),
            read("sdk", path, Heap::eFixed),      read("sdk", one, Heap::eFixed),
            read("assimp", path, Heap::eFixed),   read("assimp", one, Heap::eFixed)};
        const std::string nothing;
        if (!BenchChecksOnly()) readings.push_back(read("idle", nothing, Heap::eDefault));
        const std::vector<Cost> medians = MediansInTurn(runs, readings);
        const Cost& sdk = medians[0];
        const Cost& sdkOne = medians[1];
        const Cost& assimp = medians[2];
        const Cost& assimpOne = medians[3];
        const Cost& sdkFixed = medians[4];
        const Cost& sdkFixedOne = medians[5];
        const Cost& assimpFixed = medians[6];
        const Cost& assimpFixedOne = medians[7];
        const Cost idle = BenchChecksOnly() ? ReadNothing() : medians[8];
        if (!idle.ok || !sdk.ok || !sdkOne.ok || !sdkFixed.ok || !sdkFixedOne.ok) {
            state.SkipWithError("the SDK did not read the file");
            return;
        }
        if (!assimp.ok || !assimpOne.ok || !assimpFixed.ok || !assimpFixedOne.ok) {
            state.SkipWithError("assimp did not read the file");
            return;
        }
        double floor = 1e30;
        for (int r = 0; r < runs; ++r) {
            const double start = ProcessCpuSeconds();
            benchmark::DoNotOptimize(ParseText(path));
            floor = std::min(floor, ProcessCpuSeconds() - start);
        }
        const PerObject ours = Growth(sdk, sdkOne, n);
        const PerObject theirs = Growth(assimp, assimpOne, n);
        const PerObject oursFixed = Growth(sdkFixed, sdkFixedOne, n);
        const PerObject theirsFixed = Growth(assimpFixed, assimpFixedOne, n);
        state.counters["sdk_fixed_KB"] = (sdkOne.peakBytes - idle.peakBytes) / 1024.0;
        state.counters["sdk_fixed_us"] = sdkOne.seconds * 1e6;
        state.counters["sdk_us_per_object"] = ours.us;
        state.counters["sdk_warm_us_per_object"] = ours.warmUs;
        state.counters["sdk_KB_per_object"] = ours.kb;
        state.counters["assimp_us_per_object"] = theirs.us;
        state.counters["assimp_warm_us_per_object"] = theirs.warmUs;
        state.counters["assimp_KB_per_object"] = theirs.kb;
        state.counters["time_over_assimp"] = ours.us / theirs.us;
        state.counters["warm_time_over_assimp"] = ours.warmUs / theirs.warmUs;
        state.counters["memory_over_assimp"] = ours.kb / theirs.kb;
        state.counters["sdk_warm_fixed_heap_us_per_object"] = oursFixed.warmUs;
        state.counters["assimp_warm_fixed_heap_us_per_object"] = theirsFixed.warmUs;
        state.counters["warm_fixed_heap_time_over_assimp"] = oursFixed.warmUs / theirsFixed.warmUs;
        state.counters["sdk_faults_per_object"] = ours.faults;
        state.counters["sdk_warm_faults_per_object"] = ours.warmFaults;
        state.counters["assimp_faults_per_object"] = theirs.faults;
        state.counters["assimp_warm_faults_per_object"] = theirs.warmFaults;
        state.counters["floor_us_per_object"] = floor * 1e6 / n;
        state.counters["time_over_floor"] = ours.us / (floor * 1e6 / n);
    }
}

// Both sizes; the smaller only when only checking (each run starts processes).
void Sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(0);
    if (!BenchChecksOnly()) benchmark->Arg(1);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ManyObjects, obj_groups, kKinds[0])->Apply(Sizes)->Iterations(1);
BENCHMARK_CAPTURE(BM_ManyObjects, dae_own_geometry, kKinds[1])->Apply(Sizes)->Iterations(1);
BENCHMARK_CAPTURE(BM_ManyObjects, dae_instanced, kKinds[2])->Apply(Sizes)->Iterations(1);
BENCHMARK_CAPTURE(BM_ManyObjects, dxf_inserts, kKinds[3])->Apply(Sizes)->Iterations(1);
BENCHMARK_CAPTURE(BM_ManyObjects, dxf_blocks, kKinds[4])->Apply(Sizes)->Iterations(1);
