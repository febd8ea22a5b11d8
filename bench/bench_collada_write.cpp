// Writing Collada documents against a floor timed in the same run. For the meshes the floor
// prints the whole document the writer makes, element for element and number for number,
// straight to the file through buffered stdio with no copy of it in memory; for the animated
// nodes it prints the same numbers in the same order and form. Meshes of 10^5 and 10^6
// triangles (one mesh each, not split, with normals and texture coordinates per point), and
// 10^3 and 10^4 nodes in chains of ten with their translation and one rotation animated by
// eight keys each (the Collada reader benchmark's animated document). Before timing, the floor
// is checked once against the written document: the same bytes but for the creation times for
// the meshes, the numbers of the arrays and transform elements for the nodes. The counters give
// both times, the growth per 10x and the ratio to the floor at each size (best of several runs).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "formats/collada/kviz_writer_collada.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scratch_folder.h"
#include "bench_sizes.h"

namespace {

// Freed memory stays in the process, so that runs compare work, not fresh pages. Freed small
// blocks are merged when they are freed, not in bulk by the next large allocation: otherwise the
// floor's growing buffer pays for merging the blocks of the document the writer just freed.
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_MXFAST, 0);
    return true;
}();

using Clock = std::chrono::steady_clock;

std::string Path(const ScratchFolder& scratch, const std::string& name) {
    return scratch.Folder() + "/" + name;
}
// Best of nine runs at the smaller size and of five at the larger, ten times as long: writing a
// file of a hundred megabytes varies with the machine's other work, and the program still stays
// well within two minutes.
const int kRuns[2] = {BenchChecksOnly() ? 1 : 9, BenchChecksOnly() ? 1 : 5};
constexpr int kColumns = 250;

double Seconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// A wavy grid of 2 * kColumns * rows triangles with a normal and a UV per point.
KVizMesh* GridMesh(KVizSdkManager& manager, int rows) {
    KVizMesh* mesh = manager.CreateKVizMesh("");
    const int width = kColumns + 1;
    const int points = width * (rows + 1);
    mesh->InitControlPoints(points);
    mesh->CreateLayer();
    KVizLayerElementNormal* normals = manager.CreateLayerElementNormal("");
    KVizLayerElementUV* uvs = manager.CreateLayerElementUV("");
    for (KVizLayerElement* element :
         {static_cast<KVizLayerElement*>(normals), static_cast<KVizLayerElement*>(uvs)}) {
        element->SetMappingMode(KVizLayerElement::eByControlPoint);
        element->SetReferenceMode(KVizLayerElement::eDirect);
    }
    KVizVec4* controlPoints = mesh->GetControlPoints();
    for (int y = 0; y <= rows; ++y) {
        for (int x = 0; x <= kColumns; ++x) {
            const double height = 0.1 * std::sin(0.3 * x) * std::cos(0.2 * y);
            controlPoints[y * width + x] = KVizVec4(x * 0.01, y * 0.01, height, 1.0);
            normals->AddDirect(
                KVizVec4(-0.03 * std::cos(0.3 * x), 0.02 * std::sin(0.2 * y), 0.999, 0.0));
            uvs->AddDirect(
                KVizVec2(static_cast<double>(x) / kColumns, static_cast<double>(y) / rows));
        }
    }
    mesh->GetLayer(0)->SetNormals(normals);
    mesh->GetLayer(0)->SetUVs(uvs);
    mesh->ReservePolygons(2 * kColumns * rows, 6 * kColumns * rows);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            const int a = y * width + x;
            const int corners[2][3] = {{a, a + 1, a + width + 1}, {a, a + width + 1, a + width}};
            for (const auto& triangle : corners) {
                mesh->BeginPolygon();
                for (int corner : triangle) mesh->AddPolygon(corner);
            }
        }
    }
    return mesh;
}

KVizScene* MeshScene(KVizSdkManager& manager, int triangles) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* node = manager.CreateKVizNode("grid0");
    node->SetNodeAttribute(GridMesh(manager, triangles / (2 * kColumns)));
    scene->GetRootNode()->AddChild(node);
    return scene;
}

// ---- the floor ----

// Numbers are formatted into one line on the stack and handed to buffered stdio: nothing of the
// document is kept in memory, so the floor's cost grows with its text and nothing else.
class FloorLine {
public:
    FloorLine& Double(double value) {
        mEnd = std::to_chars(mEnd, mText + kRoom, value, std::chars_format::fixed, 6).ptr;
        return *this;
    }
    FloorLine& Int(int value) {
        mEnd = std::to_chars(mEnd, mText + kRoom, value).ptr;
        return *this;
    }
    FloorLine& Text(const char* text) {
        const std::size_t length = std::min(std::strlen(text), Left());
        std::memcpy(mEnd, text, length);
        mEnd += length;
        return *this;
    }
    FloorLine& Char(char c) {
        if (Left() > 0) *mEnd++ = c;
        return *this;
    }
    // Sends the line and starts the next one.
    void Put(std::FILE* file) {
        std::fwrite(mText, 1, static_cast<std::size_t>(mEnd - mText), file);
        mEnd = mText;
    }

private:
    static constexpr std::size_t kRoom = 256;
    std::size_t Left() const { return static_cast<std::size_t>(mText + kRoom - mEnd); }
    char mText[kRoom];
    char* mEnd = mText;
};

std::string TimeStamp() {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// One float array source, a point a line, with its accessor; get(i, c) gives component c of
// point i.
template <typename Get>
void PrintSource(std::FILE* out, const std::string& id, int points, const char* params,
                 Get get) {
    const int stride = static_cast<int>(std::strlen(params));
    std::fprintf(out, "        <source id=\"%s\">\n", id.c_str());
    std::fprintf(out, "          <float_array id=\"%s-array\" count=\"%d\">\n", id.c_str(),
                 points * stride);
    FloorLine line;
    for (int i = 0; i < points; ++i) {
        for (int c = 0; c < stride; ++c) {
            if (c > 0) line.Char(' ');
            line.Double(get(i, c));
        }
        line.Char('\n').Put(out);
    }
    std::fprintf(out, "</float_array>\n          <technique_common>\n");
    std::fprintf(out,
                 "            <accessor source=\"#%s-array\" count=\"%d\" stride=\"%d\">\n",
                 id.c_str(), points, stride);
    for (int c = 0; c < stride; ++c) {
        std::fprintf(out, "              <param name=\"%c\" type=\"float\"/>\n", params[c]);
    }
    std::fprintf(out, "            </accessor>\n          </technique_common>\n        </source>\n");
}

// The geometry of one node's mesh: points, normals and UVs, then one "p" per triangle with
// each corner's point, normal and UV index.
void PrintGeometry(const std::string& name, const KVizMesh& mesh, std::FILE* out) {
    const KVizLayer* layer = mesh.GetLayer(0);
    const KVizVec4* points = mesh.GetControlPoints();
    const KVizLayerElementNormal* normals = layer->GetNormals();
    const KVizLayerElementUV* uvs = layer->GetUVs();
    const char* lib = name.c_str();
    std::fprintf(out, "    <geometry id=\"%s-lib\" name=\"%sMesh\">\n      <mesh>\n", lib, lib);
    PrintSource(out, name + "-lib-Position", mesh.GetControlPointsCount(), "XYZ",
                [points](int i, int c) { return points[i][c]; });
    PrintSource(out, name + "-lib-Normal0", normals->GetDirectCount(), "XYZ",
                [normals](int i, int c) { return normals->GetDirectAt(i)[c]; });
    PrintSource(out, name + "-lib-UV0", uvs->GetDirectCount(), "ST",
                [uvs](int i, int c) { return uvs->GetDirectAt(i)[c]; });
    std::fprintf(out, "        <vertices id=\"%s-lib-Vertex\">\n", lib);
    std::fprintf(out, "          <input semantic=\"POSITION\" source=\"#%s-lib-Position\"/>\n",
                 lib);
    std::fprintf(out, "        </vertices>\n        <polygons count=\"%d\">\n",
                 mesh.GetPolygonCount());
    std::fprintf(out, "          <input semantic=\"VERTEX\" offset=\"0\" source=\"#%s-lib-Vertex\"/>\n",
                 lib);
    std::fprintf(out, "          <input semantic=\"NORMAL\" offset=\"1\" source=\"#%s-lib-Normal0\"/>\n",
                 lib);
    std::fprintf(out,
                 "          <input semantic=\"TEXCOORD\" offset=\"2\" set=\"0\" "
                 "source=\"#%s-lib-UV0\"/>\n",
                 lib);
    FloorLine line;
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
        line.Text("          <p>");
        for (int j = 0; j < mesh.GetPolygonSize(p); ++j) {
            const int c = mesh.GetPolygonVertex(p, j);
            if (j > 0) line.Char(' ');
            line.Int(c).Char(' ').Int(c).Char(' ').Int(c);
        }
        line.Text("</p>\n").Put(out);
    }
    std::fprintf(out, "        </polygons>\n      </mesh>\n    </geometry>\n");
}

// The whole document the writer makes of the mesh scene, element for element.
void PrintMeshes(KVizScene* scene, std::FILE* out) {
    const std::string stamp = TimeStamp();
    std::fprintf(out,
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                 "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
                 "version=\"1.4.0\">\n"
                 "  <asset>\n    <contributor>\n"
                 "      <authoring_tool>VIZ COLLADA exporter</authoring_tool>\n"
                 "    </contributor>\n    <created>%s</created>\n"
                 "    <modified>%s</modified>\n    <unit meter=\"0.010000\"/>\n"
                 "    <up_axis>Y_UP</up_axis>\n  </asset>\n  <library_geometries>\n",
                 stamp.c_str(), stamp.c_str());
    KVizNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) {
        KVizNode* node = root->GetChild(i);
        PrintGeometry(node->GetName(), *node->GetMesh(), out);
    }
    std::fprintf(out,
                 "  </library_geometries>\n  <library_lights>\n"
                 "    <light id=\"SceneAmbient-lib\" name=\"SceneAmbientMesh\">\n"
                 "      <technique_common>\n        <ambient>\n"
                 "          <color>0.400000 0.400000 0.400000</color>\n"
                 "        </ambient>\n      </technique_common>\n    </light>\n"
                 "  </library_lights>\n  <library_visual_scenes>\n"
                 "    <visual_scene id=\"RootNode\" name=\"RootNode\">\n");
    for (int i = 0; i < root->GetChildCount(); ++i) {
        const char* name = root->GetChild(i)->GetName();
        std::fprintf(out,
                     "      <node id=\"%s\" name=\"%s\"><instance_geometry "
                     "url=\"#%s-lib\"/></node>\n",
                     name, name, name);
    }
    std::fprintf(out,
                 "    </visual_scene>\n  </library_visual_scenes>\n"
                 "  <scene><instance_visual_scene url=\"#RootNode\"/></scene>\n</COLLADA>\n");
}

// ---- animated nodes ----

constexpr int kKeys = 8;
constexpr int kChainLength = 10;

// The animated curves of a take: translation X, Y, Z and rotation Y. (A table of member
// function pointers would do, but the sanitizer build misreads indexes into one.)
std::array<KFCurve*, 4> AnimatedCurves(KVizTakeNode& take) {
    return {take.GetTranslationXCurve(), take.GetTranslationYCurve(),
            take.GetTranslationZCurve(), take.GetRotationYCurve()};
}

void SetKeys(KFCurve* curve, const double (&values)[kKeys]) {
    curve->KeyModifyBegin();
    for (int k = 0; k < kKeys; ++k) {
        KTime time;
        time.SetSeconds(k / 24.0);
        const int index = curve->AddKeyAuto(time);
        curve->KeySet(index, time, static_cast<float>(values[k]), KFCURVE_INTERPOLATION_LINEAR);
    }
    curve->KeyModifyEnd();
}

// count nodes in chains of ten, each translated and turned about three axes, its translation
// and its Y rotation animated with eight keys.
KVizScene* NodeScene(KVizSdkManager& manager, int count) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* parent = scene->GetRootNode();
    for (int i = 0; i < count; ++i) {
        if (i % kChainLength == 0) parent = scene->GetRootNode();
        KVizNode* node = manager.CreateKVizNode(("n" + std::to_string(i)).c_str());
        parent->AddChild(node);
        parent = node;
        node->SetLclTranslation(KVizVec4(1, 0, 0));
        node->SetLclRotation(KVizVec4(15, 10, 5));
        node->CreateTakeNode("Take 001");
        node->SetCurrentTakeNode("Take 001");
        KVizTakeNode* take = node->GetCurrentTakeNode();
        double values[4][kKeys];
        for (int k = 0; k < kKeys; ++k) {
            values[0][k] = 1.0 + 0.01 * k;
            values[1][k] = 0.5 * k;
            values[2][k] = i * 0.001;
            values[3][k] = 10.0 + 3.0 * k;
        }
        const std::array<KFCurve*, 4> curves = AnimatedCurves(*take);
        for (int c = 0; c < 4; ++c) SetKeys(curves[c], values[c]);
    }
    return scene;
}

// The numbers of one curve's sources: times, values, in- and out-tangents.
void PrintCurve(const KFCurve& curve, std::FILE* out) {
    const int count = curve.GetKeyCount();
    std::vector<double> times(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) times[k] = curve.GetKeyTime(k).GetSeconds();
    FloorLine line;
    for (int k = 0; k < count; ++k) line.Double(times[k]).Char(' ');
    line.Put(out);
    for (int k = 0; k < count; ++k) line.Double(curve.GetKeyValue(k)).Char(' ');
    line.Put(out);
    for (int k = 0; k < count; ++k) {
        line.Double(k == 0 ? 0.0
                           : curve.GetLeftWeight(k) * curve.GetLeftDerivative(k) *
                                 (times[k] - times[k - 1]))
            .Char(' ');
    }
    line.Put(out);
    for (int k = 0; k < count; ++k) {
        line.Double(k + 1 == count ? 0.0
                                   : curve.GetRightWeight(k) * curve.GetRightDerivative(k) *
                                         (times[k + 1] - times[k]))
            .Char(' ');
    }
    line.Char('\n').Put(out);
}

void PrintAnimations(KVizNode* node, std::FILE* out) {
    KVizTakeNode* take = node->GetCurrentTakeNode();
    if (take && take != node->GetDefaultTakeNode()) {
        for (KFCurve* curve : AnimatedCurves(*take)) PrintCurve(*curve, out);
    }
    for (int i = 0; i < node->GetChildCount(); ++i) PrintAnimations(node->GetChild(i), out);
}

// The translation and the rotations about Z, Y and X, as axis and angle.
void PrintTransforms(KVizNode* node, std::FILE* out) {
    KVizVec4 t;
    KVizVec4 r;
    node->GetLclTranslation(t);
    node->GetLclRotation(r);
    FloorLine line;
    for (int c = 0; c < 3; ++c) line.Double(t[c]).Char(' ');
    for (int c = 2; c >= 0; --c) {
        line.Text(c == 2 ? "0 0 1 " : c == 1 ? "0 1 0 " : "1 0 0 ").Double(r[c]).Char(' ');
    }
    line.Char('\n').Put(out);
    for (int i = 0; i < node->GetChildCount(); ++i) PrintTransforms(node->GetChild(i), out);
}

// The animations come first in the document, then the visual scene.
void PrintNodes(KVizScene* scene, std::FILE* out) {
    KVizNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) PrintAnimations(root->GetChild(i), out);
    for (int i = 0; i < root->GetChildCount(); ++i) PrintTransforms(root->GetChild(i), out);
}

// ---- the comparison ----

using SceneMaker = KVizScene* (*)(KVizSdkManager&, int);
using Printer = void (*)(KVizScene*, std::FILE*);

double Floor(KVizScene* scene, Printer print, const std::string& path) {
    const auto start = Clock::now();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return -1.0;
    print(scene, file);
    const bool written = !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    const double seconds = Seconds(start, Clock::now());
    return written && closed ? seconds : -1.0;
}

double Write(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    const auto start = Clock::now();
    KVizWriterCollada writer(&manager);
    if (!writer.FileCreate(path.c_str())) return -1.0;
    KVizStreamOptions* options = writer.GetWriteOptions();
    bool written = writer.Write(scene, options);
    options->Destroy();
    written = writer.FileClose() && written;
    return written ? Seconds(start, Clock::now()) : -1.0;
}

// The white-space separated words of the contents of the elements of those tags in the written
// document, in document order.
std::vector<std::string> DocumentNumbers(const std::string& text,
                                         const std::vector<std::string>& tags) {
    std::vector<std::string> words;
    // The next place of each tag, looked for again only once it is passed.
    std::vector<std::size_t> places;
    for (const std::string& tag : tags) places.push_back(text.find(tag));
    while (true) {
        const std::size_t next = *std::min_element(places.begin(), places.end());
        if (next == std::string::npos) break;
        const std::size_t open = text.find('>', next) + 1;
        const std::size_t close = text.find('<', open);
        std::istringstream values(text.substr(open, close - open));
        for (std::string word; values >> word;) words.push_back(word);
        for (std::size_t t = 0; t < tags.size(); ++t) {
            if (places[t] == next) places[t] = text.find(tags[t], close);
        }
    }
    return words;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream values(text);
    for (std::string word; values >> word;) words.push_back(word);
    return words;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text with the contents of every element of that tag left out.
std::string WithoutContents(std::string text, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    for (std::size_t at = text.find(open); at != std::string::npos;
         at = text.find(open, at + 1)) {
        const std::size_t from = at + open.size();
        const std::size_t to = text.find(close, from);
        if (to != std::string::npos) text.erase(from, to - from);
    }
    return text;
}

// The mesh floor prints the whole document: the same bytes but for the times it was made.
bool SameDocument(const std::string& document, const std::string& floor) {
    const auto timeless = [](const std::string& text) {
        return WithoutContents(WithoutContents(text, "created"), "modified");
    };
    return timeless(document) == timeless(floor);
}

// The node floor prints the numbers of the animation sources and the transforms.
bool SameNodeNumbers(const std::string& document, const std::string& floor) {
    return DocumentNumbers(document, {"<float_array", "<translate", "<rotate"}) == Words(floor);
}

using Check = bool (*)(const std::string& document, const std::string& floor);

void CompareWithFloor(benchmark::State& state, const int sizes[2], SceneMaker make, Printer print,
                      Check same) {
    ScratchFolder scratch("collada_write");
    KVizSdkManager manager;
    KVizScene* scenes[2] = {make(manager, sizes[0]), make(manager, sizes[1])};
    double mine[2] = {1e30, 1e30};
    double plain[2] = {1e30, 1e30};
    for (int k = 0; k < 2; ++k) {
        const std::string path = Path(scratch, "document" + std::to_string(k) + ".dae");
        const std::string floorPath = Path(scratch, "floor.txt");
        if (Write(manager, scenes[k], path) < 0.0 || Floor(scenes[k], print, floorPath) < 0.0 ||
            !same(FileText(path), FileText(floorPath))) {
            state.SkipWithError("the floor does not print what the writer wrote");
            return;
        }
    }
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            for (int run = 0; run < kRuns[k]; ++run) {
                const double floorSeconds =
                    Floor(scenes[k], print, Path(scratch, "floor.txt"));
                const double seconds = Write(manager, scenes[k], Path(scratch, "document.dae"));
                if (seconds < 0.0 || floorSeconds < 0.0) {
                    state.SkipWithError("a write failed");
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
}

void BM_ColladaWriteTrianglesVsPrint(benchmark::State& state) {
    const int sizes[2] = {BenchScaled(100000), BenchScaled(1000000)};
    CompareWithFloor(state, sizes, &MeshScene, &PrintMeshes, &SameDocument);
}

void BM_ColladaWriteAnimatedNodesVsPrint(benchmark::State& state) {
    const int sizes[2] = {BenchScaled(1000), BenchScaled(10000)};
    CompareWithFloor(state, sizes, &NodeScene, &PrintNodes, &SameNodeNumbers);
}

}  // namespace

BENCHMARK(BM_ColladaWriteTrianglesVsPrint)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaWriteAnimatedNodesVsPrint)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
