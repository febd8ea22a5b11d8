// Writing Collada documents against a floor timed in the same run: a plain loop that prints the
// same numbers, in the same order and form, into a buffer and writes the buffer to a file. Meshes
// of 10^5 and 10^6 triangles (in geometries of 10^5 triangles, with normals and texture
// coordinates per point). Before timing, the floor's numbers are checked once against the number
// arrays of the written document. The counters give both times, the growth per 10x and the ratio
// to the floor at each size (best of several runs).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/collada/kviz_writer_collada.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

// Freed memory stays in the process, so that runs compare work, not fresh pages.
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    return true;
}();

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
constexpr int kColumns = 250;
constexpr int kRows = 200;
constexpr int kTrianglesPerGeometry = 2 * kColumns * kRows;

double Seconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// A fresh folder under /tmp for one benchmark, removed with its files afterwards.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/trevane_bench_collada_write_XXXXXX";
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

// A wavy grid of 2 * kColumns * kRows triangles with a normal and a UV per point.
KVizMesh* GridMesh(KVizSdkManager& manager) {
    KVizMesh* mesh = manager.CreateKVizMesh("");
    const int width = kColumns + 1;
    const int points = width * (kRows + 1);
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
    for (int y = 0; y <= kRows; ++y) {
        for (int x = 0; x <= kColumns; ++x) {
            const double height = 0.1 * std::sin(0.3 * x) * std::cos(0.2 * y);
            controlPoints[y * width + x] = KVizVec4(x * 0.01, y * 0.01, height, 1.0);
            normals->AddDirect(
                KVizVec4(-0.03 * std::cos(0.3 * x), 0.02 * std::sin(0.2 * y), 0.999, 0.0));
            uvs->AddDirect(
                KVizVec2(static_cast<double>(x) / kColumns, static_cast<double>(y) / kRows));
        }
    }
    mesh->GetLayer(0)->SetNormals(normals);
    mesh->GetLayer(0)->SetUVs(uvs);
    mesh->ReservePolygons(kTrianglesPerGeometry, 3 * kTrianglesPerGeometry);
    for (int y = 0; y < kRows; ++y) {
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
    for (int g = 0; g < triangles / kTrianglesPerGeometry; ++g) {
        KVizNode* node = manager.CreateKVizNode(("grid" + std::to_string(g)).c_str());
        node->SetNodeAttribute(GridMesh(manager));
        scene->GetRootNode()->AddChild(node);
    }
    return scene;
}

// ---- the floor ----

void AppendDouble(std::string& out, double value) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6).ptr;
    out.append(buffer, end);
}

void AppendInt(std::string& out, int value) {
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// Every number the document's arrays hold, in their order: per mesh the points, the normals,
// the UVs, then per triangle each corner's point, normal and UV index.
void PrintMesh(const KVizMesh& mesh, std::string& out) {
    const KVizLayer* layer = mesh.GetLayer(0);
    const KVizVec4* points = mesh.GetControlPoints();
    for (int i = 0; i < mesh.GetControlPointsCount(); ++i) {
        for (int c = 0; c < 3; ++c) {
            AppendDouble(out, points[i][c]);
            out += ' ';
        }
    }
    out += '\n';
    const KVizLayerElementNormal* normals = layer->GetNormals();
    for (int i = 0; i < normals->GetDirectCount(); ++i) {
        for (int c = 0; c < 3; ++c) {
            AppendDouble(out, normals->GetDirectAt(i)[c]);
            out += ' ';
        }
    }
    out += '\n';
    const KVizLayerElementUV* uvs = layer->GetUVs();
    for (int i = 0; i < uvs->GetDirectCount(); ++i) {
        for (int c = 0; c < 2; ++c) {
            AppendDouble(out, uvs->GetDirectAt(i)[c]);
            out += ' ';
        }
    }
    out += '\n';
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
        for (int j = 0; j < mesh.GetPolygonSize(p); ++j) {
            const int c = mesh.GetPolygonVertex(p, j);
            for (int k = 0; k < 3; ++k) {
                AppendInt(out, c);
                out += ' ';
            }
        }
        out += '\n';
    }
}

double Floor(KVizScene* scene, const std::string& path, std::string* text) {
    const auto start = Clock::now();
    std::string out;
    KVizNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) PrintMesh(*root->GetChild(i)->GetMesh(), out);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    const bool closed = file && std::fclose(file) == 0;
    const double seconds = Seconds(start, Clock::now());
    if (text) *text = out;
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

// The white-space separated words of the number arrays ("float_array" and "p" contents) of the
// written document, in document order.
std::vector<std::string> DocumentNumbers(const std::string& path) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    std::size_t array = text.find("<float_array");
    std::size_t p = text.find("<p>");
    while (array != std::string::npos || p != std::string::npos) {
        const std::size_t next = std::min(array, p);
        const std::size_t open = text.find('>', next) + 1;
        const std::size_t close = text.find('<', open);
        std::istringstream values(text.substr(open, close - open));
        for (std::string word; values >> word;) words.push_back(word);
        if (next == array) array = text.find("<float_array", close);
        if (next == p) p = text.find("<p>", close);
    }
    return words;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream values(text);
    for (std::string word; values >> word;) words.push_back(word);
    return words;
}

void CompareWithFloor(benchmark::State& state, const int sizes[2]) {
    Scratch scratch;
    KVizSdkManager manager;
    KVizScene* scenes[2] = {MeshScene(manager, sizes[0]), MeshScene(manager, sizes[1])};
    double mine[2] = {1e30, 1e30};
    double plain[2] = {1e30, 1e30};
    for (int k = 0; k < 2; ++k) {
        const std::string path = scratch.Path("document" + std::to_string(k) + ".dae");
        std::string floorText;
        if (Write(manager, scenes[k], path) < 0.0 ||
            Floor(scenes[k], scratch.Path("floor.txt"), &floorText) < 0.0 ||
            DocumentNumbers(path) != Words(floorText)) {
            state.SkipWithError("the floor does not print what the writer wrote");
            return;
        }
    }
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            for (int run = 0; run < kRuns; ++run) {
                const double floorSeconds = Floor(scenes[k], scratch.Path("floor.txt"), nullptr);
                const double seconds = Write(manager, scenes[k], scratch.Path("document.dae"));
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
    const int sizes[2] = {100000, 1000000};
    CompareWithFloor(state, sizes);
}

}  // namespace

BENCHMARK(BM_ColladaWriteTrianglesVsPrint)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
