// Reading Collada documents against a floor timed in the same run: libxml2 parsing the same file,
// plus the reader's work done on plain data. For a mesh that is a strtod pass over every number
// array of the parsed tree. For animated nodes it is every node's transform values read into a
// record found by the node's id, and every channel's sampler sources read into key arrays (a time
// and a value per key, one array per curve) of the node its target names. Three documents, each
// at two sizes 10x apart: meshes of 10^5 and 10^6 triangles with normals and texture coordinates
// (all in one "p", and one "p" per triangle as the SDK's writer lays them out), and 10^3 and
// 10^4 nodes with animated transforms. Before timing, the floor is checked once to see the same
// triangles and points, or the same nodes and keys, as the scene the reader fills. The counters
// give both times, the growth per 10x and the ratio to the floor at
// each size (best of several runs), in process CPU time.
//
// The mesh is one geometry, not split: its texts are far above libxml2's usual 10 MB limit, which
// the reader (and the floor) lift. The peak memory of the read of the larger mesh is given as a
// multiple of the document's size.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kpiece_storage.h"
#include "animation/kviz_take_node.h"
#include "bench_sizes.h"
#include "cpu_ratio.h"
#include "formats/collada/kviz_reader_collada.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

// Freed memory stays in the process, so that runs compare work, not fresh pages. Large blocks
// (the larger documents' texts and arrays) would otherwise be mapped afresh on every run, and
// only at the larger size: the threshold cannot be raised past 32 MB, so mapping is turned off.
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_MMAP_MAX, 0);
    return true;
}();

// Times are the process's CPU time: on a loaded machine, wall time grows with what the other
// processes do, not with the size.
struct Clock {
    using time_point = double;
    static double now() { return ProcessCpuSeconds(); }
};
const int kRuns = BenchChecksOnly() ? 1 : 3;

double Seconds(double start, double end) { return end - start; }

// A fresh folder under /tmp for one benchmark, removed with its files afterwards.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/trevane_bench_collada_XXXXXX";
        mFolder = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    std::string Path(const std::string& name) const { return mFolder + "/" + name; }

private:
    std::string mFolder;
};

void AppendNumber(std::string& out, double value) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%.6g ", value);
    out.append(buffer, static_cast<std::size_t>(n));
}

void AppendInt(std::string& out, int value) {
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "%d ", value);
    out.append(buffer, static_cast<std::size_t>(n));
}

std::string FloatSource(const std::string& id, const std::string& values, int count, int stride) {
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\" count=\"" +
           std::to_string(count * stride) + "\">" + values +
           "</float_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" +
           std::to_string(count) + "\" stride=\"" + std::to_string(stride) +
           "\"/></technique_common></source>";
}

// How a geometry's triangles are laid out: all in one "p" of a "triangles" element, or one "p"
// per triangle in a "polygons" element, each on its own line, as the SDK's writer puts them.
enum class Layout { eTriangles, ePolygons };

// One geometry of a wavy grid with 2 * columns * rows triangles.
std::string GridGeometry(const std::string& id, int columns, int rows, Layout layout) {
    std::string positions;
    std::string normals;
    std::string uvs;
    for (int y = 0; y <= rows; ++y) {
        for (int x = 0; x <= columns; ++x) {
            const double height = 0.1 * std::sin(0.3 * x) * std::cos(0.2 * y);
            AppendNumber(positions, x * 0.01);
            AppendNumber(positions, y * 0.01);
            AppendNumber(positions, height);
            AppendNumber(normals, -0.03 * std::cos(0.3 * x));
            AppendNumber(normals, 0.02 * std::sin(0.2 * y));
            AppendNumber(normals, 0.999);
            AppendNumber(uvs, static_cast<double>(x) / columns);
            AppendNumber(uvs, static_cast<double>(y) / rows);
        }
    }
    std::string p;
    p.reserve(static_cast<std::size_t>(columns) * rows * 2 * 9 * 7);
    const int width = columns + 1;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const int a = y * width + x;
            const int corners[6] = {a, a + 1, a + width + 1, a, a + width + 1, a + width};
            for (int c = 0; c < 6; ++c) {
                if (layout == Layout::ePolygons && c % 3 == 0) {
                    if (c > 0) p += "</p>";
                    p += "\n          <p>";
                }
                for (int k = 0; k < 3; ++k) AppendInt(p, corners[c]);
            }
            if (layout == Layout::ePolygons) p += "</p>";
        }
    }
    if (layout == Layout::eTriangles) p = "<p>" + p + "</p>";
    const std::string element = layout == Layout::eTriangles ? "triangles" : "polygons";
    const int points = (columns + 1) * (rows + 1);
    return "<geometry id=\"" + id + "\"><mesh>" + FloatSource(id + "-p", positions, points, 3) +
           FloatSource(id + "-n", normals, points, 3) + FloatSource(id + "-t", uvs, points, 2) +
           "<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id +
           "-p\"/></vertices><" + element + " count=\"" + std::to_string(2 * columns * rows) +
           "\"><input semantic=\"VERTEX\" source=\"#" + id +
           "-v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#" + id +
           "-n\" offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#" + id +
           "-t\" offset=\"2\" set=\"0\"/>" + p + "</" + element + "></mesh></geometry>";
}

std::string Head() {
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/"
           "COLLADASchema\" version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>";
}

std::string MeshDocument(int triangles, Layout layout) {
    const std::string geometries = GridGeometry("grid", 250, triangles / 500, layout);
    const std::string nodes =
        "<node id=\"ngrid\"><translate>1 0 0</translate><instance_geometry url=\"#grid\"/>"
        "</node>";
    return Head() + "<library_geometries>" + geometries +
           "</library_geometries><library_visual_scenes><visual_scene id=\"vs\">" + nodes +
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/>"
           "</scene></COLLADA>\n";
}

constexpr int kKeys = 8;
constexpr int kChainLength = 10;

// count nodes in chains of ten, each with translate, three rotates and a scale, its translation
// and its Y rotation animated with eight keys.
std::string NodeDocument(int count) {
    std::string animations;
    std::string nodes;
    std::string times;
    for (int k = 0; k < kKeys; ++k) AppendNumber(times, k / 24.0);
    for (int i = 0; i < count; ++i) {
        const std::string id = "n" + std::to_string(i);
        nodes += "<node id=\"" + id +
                 "\"><translate sid=\"t\">1 0 0</translate><rotate sid=\"rz\">"
                 "0 0 1 5</rotate><rotate sid=\"ry\">0 1 0 10</rotate><rotate sid=\"rx\">1 0 0 "
                 "15</rotate><scale sid=\"s\">1 1 1</scale>";
        if (i % kChainLength == kChainLength - 1 || i == count - 1) {
            for (int k = i % kChainLength; k >= 0; --k) nodes += "</node>";
        }
        std::string translations;
        std::string angles;
        for (int k = 0; k < kKeys; ++k) {
            AppendNumber(translations, 1.0 + 0.01 * k);
            AppendNumber(translations, 0.5 * k);
            AppendNumber(translations, i * 0.001);
            AppendNumber(angles, 10.0 + 3.0 * k);
        }
        for (const auto& [sid, values, stride] :
             {std::make_tuple(std::string("t"), translations, 3),
              std::make_tuple(std::string("ry.ANGLE"), angles, 1)}) {
            const std::string a = id + "-" + (stride == 3 ? "t" : "r");
            animations += "<animation id=\"" + a + "\">" + FloatSource(a + "-i", times, kKeys, 1) +
                          FloatSource(a + "-o", values, kKeys, stride) + "<sampler id=\"" + a +
                          "-s\"><input semantic=\"INPUT\" source=\"#" + a +
                          "-i\"/><input semantic=\"OUTPUT\" source=\"#" + a +
                          "-o\"/></sampler><channel source=\"#" + a + "-s\" target=\"" + id + "/" +
                          sid + "\"/></animation>";
        }
    }
    return Head() + "<library_animations>" + animations +
           "</library_animations><library_visual_scenes><visual_scene id=\"vs\">" + nodes +
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/>"
           "</scene></COLLADA>\n";
}

// What the floor saw, and what the reader's scene holds, to compare once.
struct Tally {
    long mTriangles = 0;
    long mPoints = 0;
    long mNodes = 0;
    long mKeys = 0;
    bool operator==(const Tally& o) const {
        return mTriangles == o.mTriangles && mPoints == o.mPoints && mNodes == o.mNodes &&
               mKeys == o.mKeys;
    }
};

// The floor's numbers: every value of every number array, through strtod.
void CountNumbers(const xmlNode* node, Tally& tally, double& sum) {
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const char* name = reinterpret_cast<const char*>(child->name);
        const bool array = std::strcmp(name, "float_array") == 0 || std::strcmp(name, "p") == 0;
        if (array && child->children && child->children->content) {
            const char* text = reinterpret_cast<const char*>(child->children->content);
            long values = 0;
            for (char* end = nullptr;; text = end) {
                const double value = std::strtod(text, &end);
                if (end == text) break;
                sum += value;
                ++values;
            }
            const char* id = reinterpret_cast<const char*>(xmlGetProp(child, BAD_CAST "id"));
            const std::string arrayId = id ? id : "";
            xmlFree(const_cast<char*>(id));
            if (std::strcmp(name, "p") == 0) tally.mTriangles += values / 9;
            if (arrayId.size() > 4 && arrayId.compare(arrayId.size() - 4, 4, "-p-a") == 0) {
                tally.mPoints += values / 3;
            }
            if (arrayId.size() > 4 && arrayId.compare(arrayId.size() - 4, 4, "-o-a") == 0) {
                tally.mKeys += values;
            }
        }
        if (std::strcmp(name, "node") == 0) ++tally.mNodes;
        CountNumbers(child, tally, sum);
    }
}

xmlDoc* Parse(const std::string& path) {
    return xmlReadFile(path.c_str(), nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
}

double MeshFloor(const std::string& path, Tally& tally) {
    const auto start = Clock::now();
    xmlDoc* doc = Parse(path);
    double sum = 0.0;
    if (doc) CountNumbers(xmlDocGetRootElement(doc), tally, sum);
    xmlFreeDoc(doc);
    benchmark::DoNotOptimize(sum);
    return Seconds(start, Clock::now());
}

// The plain form of what the reader makes of an animated node.
struct PlainCurve {
    std::vector<double> mTimes;
    std::vector<double> mValues;
};
struct PlainNode {
    std::vector<double> mTransform;
    std::vector<PlainCurve> mCurves;
};
using PlainNodes = std::unordered_map<std::string, PlainNode>;

std::string Attribute(const xmlNode* element, const char* name) {
    xmlChar* value = xmlGetProp(element, BAD_CAST name);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

bool Named(const xmlNode* element, const char* name) {
    return element->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(element->name), name) == 0;
}

void AppendValues(const xmlNode* element, std::vector<double>& out) {
    const char* text = element->children && element->children->content
                           ? reinterpret_cast<const char*>(element->children->content)
                           : "";
    for (char* end = nullptr;; text = end) {
        const double value = std::strtod(text, &end);
        if (end == text) break;
        out.push_back(value);
    }
}

// Nodes with their transform values, and the animations to read once every node is known.
void GatherNodes(const xmlNode* element, PlainNodes& nodes, std::vector<const xmlNode*>& animations,
                 Tally& tally) {
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (Named(child, "animation")) {
            animations.push_back(child);
            continue;
        }
        if (Named(child, "node")) {
            ++tally.mNodes;
            PlainNode& node = nodes[Attribute(child, "id")];
            for (const xmlNode* part = child->children; part; part = part->next) {
                if (Named(part, "translate") || Named(part, "rotate") || Named(part, "scale")) {
                    AppendValues(part, node.mTransform);
                }
            }
        }
        if (child->type == XML_ELEMENT_NODE) GatherNodes(child, nodes, animations, tally);
    }
}

// A channel's sampler sources as key arrays of the node its target names, one curve per value
// of a key.
void ReadChannels(const xmlNode* animation, PlainNodes& nodes, Tally& tally) {
    std::unordered_map<std::string, std::vector<double>> sources;
    std::unordered_map<std::string, const xmlNode*> samplers;
    for (const xmlNode* child = animation->children; child; child = child->next) {
        if (Named(child, "source")) {
            for (const xmlNode* array = child->children; array; array = array->next) {
                if (Named(array, "float_array")) AppendValues(array, sources[Attribute(child, "id")]);
            }
        } else if (Named(child, "sampler")) {
            samplers["#" + Attribute(child, "id")] = child;
        }
    }
    for (const xmlNode* channel = animation->children; channel; channel = channel->next) {
        if (!Named(channel, "channel")) continue;
        const std::string target = Attribute(channel, "target");
        const auto node = nodes.find(target.substr(0, target.find('/')));
        const auto sampler = samplers.find(Attribute(channel, "source"));
        if (node == nodes.end() || sampler == samplers.end()) continue;
        const std::vector<double>* times = nullptr;
        const std::vector<double>* values = nullptr;
        for (const xmlNode* input = sampler->second->children; input; input = input->next) {
            if (!Named(input, "input")) continue;
            const std::string semantic = Attribute(input, "semantic");
            const auto source = sources.find(Attribute(input, "source").substr(1));
            if (source == sources.end()) continue;
            if (semantic == "INPUT") times = &source->second;
            if (semantic == "OUTPUT") values = &source->second;
        }
        if (!times || !values || times->empty()) continue;
        const std::size_t keys = times->size();
        const std::size_t stride = values->size() / keys;
        for (std::size_t c = 0; c < stride; ++c) {
            PlainCurve curve;
            curve.mTimes = *times;
            curve.mValues.reserve(keys);
            for (std::size_t k = 0; k < keys; ++k) curve.mValues.push_back((*values)[k * stride + c]);
            tally.mKeys += static_cast<long>(keys);
            node->second.mCurves.push_back(std::move(curve));
        }
    }
}

// Times the work up to a scene's worth of plain records; freeing them is not timed, as the
// reader's scene outlives its read.
double NodeFloor(const std::string& path, Tally& tally) {
    PlainNodes nodes;
    const auto start = Clock::now();
    xmlDoc* doc = Parse(path);
    if (doc) {
        std::vector<const xmlNode*> animations;
        GatherNodes(xmlDocGetRootElement(doc), nodes, animations, tally);
        for (const xmlNode* animation : animations) ReadChannels(animation, nodes, tally);
    }
    xmlFreeDoc(doc);
    benchmark::DoNotOptimize(nodes);
    return Seconds(start, Clock::now());
}

void TallyScene(KVizNode* node, Tally& tally) {
    for (int i = 0; i < node->GetChildCount(); ++i) {
        KVizNode* child = node->GetChild(i);
        ++tally.mNodes;
        if (KVizMesh* mesh = child->GetMesh()) {
            tally.mTriangles += mesh->GetPolygonCount();
            tally.mPoints += mesh->GetControlPointsCount();
        }
        if (child->SetCurrentTakeNode("Take 001")) {
            KVizTakeNode* take = child->GetCurrentTakeNode();
            for (KFCurve* curve : {take->GetTranslationXCurve(), take->GetTranslationYCurve(),
                                   take->GetTranslationZCurve(), take->GetRotationYCurve()}) {
                tally.mKeys += curve ? curve->GetKeyCount() : 0;
            }
        }
        TallyScene(child, tally);
    }
}

// A line of /proc/self/status in bytes ("VmHWM", "VmRSS"); 0 when it cannot be read.
double StatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, std::strlen(key), key) == 0 && line[std::strlen(key)] == ':') {
            return std::atof(line.c_str() + std::strlen(key) + 1) * 1024.0;
        }
    }
    return 0.0;
}

double Read(const std::string& path, Tally* tally);

// The peak memory a read of the file adds to the process, over the file's size.
double PeakOverDocument(const std::string& path) {
    malloc_trim(0);
    // Chunks the key and piece pool keeps for a next read count in the resident size before the
    // read and would be taken again by it: they go back first, as the C library's do.
    KPieceStorage::ReleaseIdle();
    // Writing 5 resets the peak resident size to the current one.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = StatusBytes("VmRSS");
    Read(path, nullptr);
    const double peak = StatusBytes("VmHWM");
    const double size = static_cast<double>(std::filesystem::file_size(path));
    return size > 0.0 ? (peak - before) / size : 0.0;
}

// Reads the file in a fresh manager and answers the seconds the read took.
double Read(const std::string& path, Tally* tally) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    const auto start = Clock::now();
    KVizReaderCollada reader(&manager);
    KVizStreamOptions* options =
        reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
    const bool read = options && reader.Read(scene, options);
    const double seconds = Seconds(start, Clock::now());
    if (tally && read) TallyScene(scene->GetRootNode(), *tally);
    return read ? seconds : -1.0;
}

using FloorFunction = double (*)(const std::string&, Tally&);

void CompareWithFloor(benchmark::State& state, const std::function<std::string(int)>& document,
                      FloorFunction floorFunction, const int sizes[2], bool peak = false) {
    Scratch scratch;
    std::string paths[2];
    for (int k = 0; k < 2; ++k) {
        paths[k] = scratch.Path("document" + std::to_string(k) + ".dae");
        std::ofstream(paths[k]) << document(sizes[k]);
    }
    double mine[2] = {1e30, 1e30};
    double plain[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            for (int run = 0; run < kRuns; ++run) {
                Tally floor;
                Tally ours;
                const double floorSeconds = floorFunction(paths[k], floor);
                const double seconds = Read(paths[k], run == 0 ? &ours : nullptr);
                if (seconds < 0.0 || (run == 0 && !(ours == floor))) {
                    state.SkipWithError("the floor does not see what the reader read");
                    return;
                }
                mine[k] = std::min(mine[k], seconds);
                plain[k] = std::min(plain[k], floorSeconds);
            }
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    state.counters["ms_small"] = mine[0] * 1e3;
    state.counters["ms_large"] = mine[1] * 1e3;
    state.counters["floor_ms_small"] = plain[0] * 1e3;
    state.counters["floor_ms_large"] = plain[1] * 1e3;
    state.counters["per_10x"] = mine[1] / mine[0];
    state.counters["floor_per_10x"] = plain[1] / plain[0];
    state.counters["x_floor_small"] = mine[0] / plain[0];
    state.counters["x_floor_large"] = mine[1] / plain[1];
    if (peak) state.counters["peak_x_document"] = PeakOverDocument(paths[1]);
}

void BM_ColladaReadTrianglesVsParse(benchmark::State& state) {
    const int sizes[2] = {BenchScaled(100000), BenchScaled(1000000)};
    CompareWithFloor(state, [](int n) { return MeshDocument(n, Layout::eTriangles); }, &MeshFloor,
                     sizes, true);
}

// The writer's own layout: a "p" element per triangle.
void BM_ColladaReadPolygonsVsParse(benchmark::State& state) {
    const int sizes[2] = {BenchScaled(100000), BenchScaled(1000000)};
    CompareWithFloor(state, [](int n) { return MeshDocument(n, Layout::ePolygons); }, &MeshFloor,
                     sizes, true);
}

void BM_ColladaReadAnimatedNodesVsParse(benchmark::State& state) {
    const int sizes[2] = {BenchScaled(1000), BenchScaled(10000)};
    CompareWithFloor(state, &NodeDocument, &NodeFloor, sizes);
}

}  // namespace

BENCHMARK(BM_ColladaReadTrianglesVsParse)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaReadPolygonsVsParse)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaReadAnimatedNodesVsParse)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
