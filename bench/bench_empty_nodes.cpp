// What one empty node costs: made and put under the scene's root, torn down, and read from a VIZ 6
// file and from a Collada document (n sibling nodes without attributes). Each is timed against a
// floor in the same run that does the same work on plain structs: each node a name, a transform
// (translation, rotation, scaling and their matrix) and its parent and children, the names kept
// unique through a map; the read floors parse the same file first (every value of every VIZ field
// through the container, or libxml2's tree of the document) and build the plain nodes from it.
// Before timing, each floor is checked once per size to give the nodes the SDK gives, by name and
// in order.
//
// Counters per size (argument 0: the smaller size, 1: ten times it): microseconds and heap bytes
// per node for the SDK and the floor, the ratio of the times, and the growth of the SDK's time
// per 10x (the larger size's time per node over the smaller's: 1 is linear). Best of several runs.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <ctime>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_sizes.h"
#include "core/support/kmemory.h"
#include "formats/collada/kviz_reader_collada.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "hooked_operator_new.h"
#include "live_heap.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scratch_folder.h"
#include "viz_read_floor.h"

namespace {

// Freed memory stays in the process, so that the best of the runs times the work and not how
// fast the system hands out fresh pages (slow and uneven on a shared machine); the bytes per node
// say what the pages cost.
const bool gEmptyNodesHooked = [] {
    KMemorySetHooks(LiveHeapHooks());
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

constexpr int kRuns = 3;

long long LiveBytes() {
    return LiveHeapNow().bytes;
}

std::string NodeName(int i) {
    return "node" + std::to_string(i);
}

// ---- the floor's plain scene -------------------------------------------------------------------

struct PlainNode {
    std::string name;
    double translation[3] = {0, 0, 0};
    double rotation[3] = {0, 0, 0};
    double scaling[3] = {1, 1, 1};
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    PlainNode* parent = nullptr;
    std::vector<PlainNode*> children;
};

class PlainScene {
public:
    PlainScene() { mRoot.name = "RootNode"; }
    // A clashing name gets a number, as a scene's unique names do.
    PlainNode* Add(const std::string& name, PlainNode* parent) {
        mNodes.push_back(std::make_unique<PlainNode>());
        PlainNode* node = mNodes.back().get();
        node->name = name;
        for (int n = 1; !mNames.emplace(node->name, node).second; ++n) {
            node->name = name + std::to_string(n);
        }
        node->parent = parent ? parent : &mRoot;
        node->parent->children.push_back(node);
        return node;
    }
    PlainNode* Find(const std::string& name) {
        const auto found = mNames.find(name);
        return found == mNames.end() ? nullptr : found->second;
    }
    const PlainNode& Root() const { return mRoot; }

private:
    PlainNode mRoot;
    std::vector<std::unique_ptr<PlainNode>> mNodes;
    std::unordered_map<std::string, PlainNode*> mNames;
};

// ---- what both sides give, for the once-per-run check -------------------------------------------

// The names of the nodes below the root, depth first.
std::vector<std::string> NamesBelow(KVizNode* node) {
    std::vector<std::string> names;
    std::function<void(KVizNode*)> walk = [&](KVizNode* at) {
        for (int i = 0; i < at->GetChildCount(); ++i) {
            names.emplace_back(at->GetChild(i)->GetName());
            walk(at->GetChild(i));
        }
    };
    walk(node);
    return names;
}

std::vector<std::string> NamesBelow(const PlainNode& node) {
    std::vector<std::string> names;
    std::function<void(const PlainNode&)> walk = [&](const PlainNode& at) {
        for (const PlainNode* child : at.children) {
            names.push_back(child->name);
            walk(*child);
        }
    };
    walk(node);
    return names;
}

// ---- the work: making, tearing down, reading ---------------------------------------------------

void MakeNodes(KVizSdkManager& manager, KVizScene* scene, int count) {
    KVizNode* root = scene->GetRootNode();
    for (int i = 0; i < count; ++i) root->AddChild(manager.CreateKVizNode(NodeName(i).c_str()));
}

void MakePlainNodes(PlainScene& scene, int count) {
    for (int i = 0; i < count; ++i) scene.Add(NodeName(i), nullptr);
}

bool ReadViz(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    return viz_read_bench::ReadWith<KVizReaderViz6>(manager, scene, path);
}

bool ReadCollada(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    KVizReaderCollada reader(&manager);
    KVizStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false)
                                                                : nullptr;
    const bool read = options && reader.Read(scene, options);
    if (options) options->Destroy();
    if (!read) std::fprintf(stderr, "the Collada reader failed: %s\n", reader.GetLastErrorString());
    return read;
}

// The name a VIZ field gives an object: its first string, without the class around it.
std::string VizObjectName(KViz& viz) {
    if (viz.FieldReadGetValueCount() == 0 || viz.FieldReadGetValueType() != 'S') return "";
    std::string name = viz.FieldReadString();
    const std::size_t prefix = name.find("::");
    return prefix == std::string::npos ? name : name.substr(prefix + 2);
}

// The field's values: a null model of the objects' block becomes a plain node, a connection of two
// objects links them.
double ReadVizPlainField(PlainScene& scene, KViz& viz, const std::string& name,
                         const std::string& block) {
    if (block == "Objects" && name == "Model" && viz.FieldReadGetValueCount() == 2) {
        // The file's cameras (its producer views and their switcher) are not nodes of a scene.
        std::string node = VizObjectName(viz);
        if (std::strcmp(viz.FieldReadString(), "Null") == 0) scene.Add(node, nullptr);
    } else if (block == "Connections" && name == "Connect" && viz.FieldReadGetValueCount() == 3) {
        viz.FieldReadString();  // the kind of link
        PlainNode* child = scene.Find(VizObjectName(viz));
        PlainNode* parent = scene.Find(VizObjectName(viz));
        if (child && parent && child->parent != parent) {
            auto& siblings = child->parent->children;
            siblings.erase(std::find(siblings.begin(), siblings.end(), child));
            child->parent = parent;
            parent->children.push_back(child);
        }
    }
    return viz_read_bench::SumValues(viz);
}

// Every value of every field of the open block and the blocks below it.
double ReadVizPlainBlock(PlainScene& scene, KViz& viz, const std::string& block) {
    double sum = 0.0;
    for (const std::string& name : viz_read_bench::FieldNames(viz)) {
        while (viz.FieldReadBegin(name.c_str())) {
            sum += ReadVizPlainField(scene, viz, name, block);
            if (viz.FieldReadBlockBegin()) {
                sum += ReadVizPlainBlock(scene, viz, name);
                viz.FieldReadBlockEnd();
            }
            viz.FieldReadEnd();
        }
    }
    return sum;
}

bool ReadVizPlain(PlainScene& scene, const std::string& path) {
    KViz viz;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return false;
    benchmark::DoNotOptimize(ReadVizPlainBlock(scene, viz, ""));
    viz.CloseFile();
    return true;
}

std::string AttributeOf(xmlNode* element, const char* name) {
    xmlChar* value = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

void AddPlainNodes(PlainScene& scene, xmlNode* element, PlainNode* parent) {
    for (xmlNode* at = element->children; at; at = at->next) {
        if (at->type != XML_ELEMENT_NODE) continue;
        if (std::strcmp(reinterpret_cast<const char*>(at->name), "node") == 0) {
            AddPlainNodes(scene, at, scene.Add(AttributeOf(at, "name"), parent));
        } else {
            AddPlainNodes(scene, at, parent);
        }
    }
}

bool ReadColladaPlain(PlainScene& scene, const std::string& path) {
    xmlDoc* document = xmlReadFile(path.c_str(), nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                       XML_PARSE_HUGE);
    if (!document) return false;
    AddPlainNodes(scene, xmlDocGetRootElement(document), nullptr);
    xmlFreeDoc(document);
    return true;
}

// ---- the files ----------------------------------------------------------------------------------

const std::string& Folder() {
    static const ScratchFolder scratch("empty_nodes");
    return scratch.Folder();
}

std::string VizFile(int count) {
    const std::string path = Folder() + "/nodes" + std::to_string(count) + ".viz";
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    MakeNodes(manager, scene, count);
    if (!viz_read_bench::WriteWith<KVizWriterViz6>(manager, scene, path)) return "";
    return path;
}

std::string ColladaFile(int count) {
    const std::string path = Folder() + "/nodes" + std::to_string(count) + ".dae";
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/"
           "COLLADASchema\" version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>"
           "<library_visual_scenes><visual_scene id=\"vs\">\n";
    for (int i = 0; i < count; ++i) {
        out << "<node id=\"" << NodeName(i) << "\" name=\"" << NodeName(i) << "\"/>\n";
    }
    out << "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/>"
           "</scene></COLLADA>\n";
    return out ? path : "";
}

// ---- timing -------------------------------------------------------------------------------------

// The thread's processor time: other programs sharing the machine stretch the wall clock, most of
// all while pages are handed out, and would decide the figures.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// How one benchmark fills a scene on either side (the file, if any, is ready): false when it fails.
struct Work {
    std::function<bool(KVizSdkManager&, KVizScene*)> sdk;
    std::function<bool(PlainScene&)> plain;
};

// The best times of the making and of the teardown, and the heap the made nodes hold.
struct Figures {
    double make = 1e30;
    double teardown = 1e30;
    double bytes = 0;
};

// Times fill() and then teardown(), keeping the best of each, with the heap fill() left;
// between() runs in neither.
template <class Fill, class Between, class Teardown>
bool Timed(Figures& figures, Fill fill, Between between, Teardown teardown) {
    const long long before = LiveBytes();
    const double start = CpuSeconds();
    if (!fill()) return false;
    figures.make = std::min(figures.make, CpuSeconds() - start);
    figures.bytes = static_cast<double>(LiveBytes() - before);
    between();
    const double down = CpuSeconds();
    teardown();
    figures.teardown = std::min(figures.teardown, CpuSeconds() - down);
    return true;
}

// The SDK's teardown destroys the manager with all it holds.
bool RunSdk(const Work& work, Figures& figures, std::vector<std::string>* names) {
    auto manager = std::make_unique<KVizSdkManager>();
    KVizScene* scene = manager->CreateKVizScene();
    return Timed(
        figures, [&] { return work.sdk(*manager, scene); },
        [&] {
            if (names) *names = NamesBelow(scene->GetRootNode());
        },
        [&] { manager.reset(); });
}

void RunPlain(const Work& work, Figures& figures, std::vector<std::string>* names) {
    std::unique_ptr<PlainScene> scene;
    Timed(
        figures,
        [&] {
            scene = std::make_unique<PlainScene>();
            return work.plain(*scene);
        },
        [&] {
            if (names) *names = NamesBelow(scene->Root());
        },
        [&] { scene.reset(); });
}

void Report(benchmark::State& state, const std::string& what, const double (&sdk)[2],
            const double (&plain)[2], const int (&counts)[2]) {
    for (int k = 0; k < 2; ++k) {
        const std::string at = std::to_string(k);
        state.counters[what + "_us_per_node" + at] = sdk[k] * 1e6 / counts[k];
        state.counters[what + "_floor_us_per_node" + at] = plain[k] * 1e6 / counts[k];
        state.counters[what + "_ratio" + at] = sdk[k] / plain[k];
    }
    state.counters[what + "_growth_per_10x"] = (sdk[1] / counts[1]) / (sdk[0] / counts[0]);
}

void Compare(benchmark::State& state, const int (&sizes)[2],
             const std::function<Work(int)>& workFor) {
    Figures sdk[2];
    Figures plain[2];
    const int large[2] = {sizes[0] * 10, sizes[1] * 10};
    const int counts[2] = {BenchSize(sizes, large, 0), BenchSize(sizes, large, 1)};
    const Work works[2] = {workFor(counts[0]), workFor(counts[1])};
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> sdkNames;
        std::vector<std::string> plainNames;
        if (!RunSdk(works[k], sdk[k], &sdkNames)) return state.SkipWithError("the SDK failed");
        RunPlain(works[k], plain[k], &plainNames);
        if (sdkNames != plainNames || static_cast<int>(sdkNames.size()) != counts[k]) {
            return state.SkipWithError("the floor made other nodes than the SDK");
        }
    }
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            for (int run = 1; run < kRuns; ++run) {
                if (!RunSdk(works[k], sdk[k], nullptr)) return state.SkipWithError("SDK failed");
                RunPlain(works[k], plain[k], nullptr);
            }
        }
    }
    Report(state, "make", {sdk[0].make, sdk[1].make}, {plain[0].make, plain[1].make}, counts);
    Report(state, "teardown", {sdk[0].teardown, sdk[1].teardown},
           {plain[0].teardown, plain[1].teardown}, counts);
    for (int k = 0; k < 2; ++k) {
        const std::string at = std::to_string(k);
        state.counters["nodes" + at] = counts[k];
        state.counters["bytes_per_node" + at] = sdk[k].bytes / counts[k];
        state.counters["floor_bytes_per_node" + at] = plain[k].bytes / counts[k];
    }
}

// Made through the SDK and put under the root; the teardown destroys the manager.
void BM_EmptyNodesCreate(benchmark::State& state) {
    Compare(state, {3000, 30000}, [](int count) {
        Work work;
        work.sdk = [count](KVizSdkManager& manager, KVizScene* scene) {
            MakeNodes(manager, scene, count);
            return true;
        };
        work.plain = [count](PlainScene& scene) {
            MakePlainNodes(scene, count);
            return true;
        };
        return work;
    });
}

using SdkRead = bool (*)(KVizSdkManager&, KVizScene*, const std::string&);
using PlainRead = bool (*)(PlainScene&, const std::string&);

// Both sides read the same file, made once per size by file().
void CompareReads(benchmark::State& state, const int (&sizes)[2], std::string (*file)(int),
                  SdkRead sdkRead, PlainRead plainRead) {
    Compare(state, sizes, [=](int count) {
        Work work;
        const std::string path = file(count);
        work.sdk = [path, sdkRead](KVizSdkManager& manager, KVizScene* scene) {
            return sdkRead(manager, scene, path);
        };
        work.plain = [path, plainRead](PlainScene& scene) { return plainRead(scene, path); };
        return work;
    });
}

void BM_EmptyNodesReadViz6(benchmark::State& state) {
    CompareReads(state, {1000, 10000}, &VizFile, &ReadViz, &ReadVizPlain);
}

void BM_EmptyNodesReadCollada(benchmark::State& state) {
    CompareReads(state, {1600, 16000}, &ColladaFile, &ReadCollada, &ReadColladaPlain);
}

}  // namespace

BENCHMARK(BM_EmptyNodesCreate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyNodesReadViz6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyNodesReadCollada)->Iterations(1)->Unit(benchmark::kMillisecond);
