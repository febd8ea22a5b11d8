// Triangulating a mesh of n polygons of 3 to 8 sides, with UVs by polygon vertex through
// index-to-direct, direct normals by polygon vertex and material indices by polygon, must cost
// time linear in n (10^6 polygons within 12 times 10^5) and stay within 4 times a plain loop that
// emits the same triangle indices, UV indices, normals and materials from the same source arrays
// into std::vectors (the floor, run alongside at the same sizes, checked once to emit the
// converter's triangles).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <memory>
#include <vector>

#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "bench_sizes.h"

namespace {

// Freed memory stays in the process (no block is mapped on its own, the heap is never trimmed), so
// that both loops reuse their pages instead of faulting them in anew at every iteration.
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_MAX, 0);
    return true;
}();

constexpr int kPoints = 4096;
constexpr int kUVs = 1024;

int SidesOf(int polygon) {
    return 3 + polygon % 6;
}

// The source mesh, built once per size outside the timing.
KVizMesh* BuildSource(KVizSdkManager& manager, int polygons) {
    KVizMesh* mesh = KVizMesh::Create(&manager, "source");
    mesh->InitControlPoints(kPoints);
    mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex);
    for (int i = 0; i < kUVs; ++i) mesh->AddTextureUV(KVizVec2(i, -i));
    mesh->InitMaterialIndices(KVizLayerElement::eByPolygon);
    int next = 0;
    for (int p = 0; p < polygons; ++p) {
        mesh->BeginPolygon(p % 5, -1, -1, false);
        for (int k = 0; k < SidesOf(p); ++k, ++next) mesh->AddPolygon(next % kPoints, next % kUVs);
    }
    mesh->InitNormals(mesh->GetPolygonVertexCount());
    KVizVec4* normals = mesh->GetNormals();
    for (int k = 0; k < mesh->GetPolygonVertexCount(); ++k) normals[k] = KVizVec4(0, 0, 1, k);
    return mesh;
}

struct Source {
    std::unique_ptr<KVizSdkManager> mManager = std::make_unique<KVizSdkManager>();
    KVizMesh* mMesh = nullptr;
    int mPolygons = 0;
};

Source& SourceOf(int polygons) {
    static Source sources[2];
    Source& source = sources[polygons > BenchScaled(100000) ? 1 : 0];
    if (source.mPolygons != polygons) {
        source.mManager->DestroyAllObjects();
        source.mMesh = BuildSource(*source.mManager, polygons);
        source.mPolygons = polygons;
    }
    return source;
}

// One triangulation into a manager of its own, which is destroyed after it, so that the new
// mesh's layer elements (which belong to the manager they are made through) give their memory
// back. Only the triangulation is timed.
void TriangulateOnce(benchmark::State* state, KVizMesh* source) {
    if (state) state->PauseTiming();
    auto results = std::make_unique<KVizSdkManager>();
    KVizGeometryConverter* converter = KVizGeometryConverter::Create(results.get(), "");
    if (state) state->ResumeTiming();
    KVizMesh* mesh = converter->TriangulateMesh(source);
    benchmark::DoNotOptimize(mesh->GetPolygonVertices());
    if (state) state->PauseTiming();
    results->DestroyAllObjects();
    results.reset();
    if (state) state->ResumeTiming();
}

void BM_TriangulateMesh(benchmark::State& state) {
    Source& source = SourceOf(static_cast<int>(state.range(0)));
    // A first round outside the timing brings the heap to the size the rounds need: what is
    // measured is the triangulation, not the system handing out fresh pages.
    TriangulateOnce(nullptr, source.mMesh);
    for (auto _ : state) TriangulateOnce(&state, source.mMesh);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- the floor: the same corners emitted from the same arrays into std::vectors ----

struct PlainTriangles {
    std::vector<int> mVertices;
    std::vector<int> mUVIndices;
    std::vector<KVizVec4> mNormals;
    std::vector<int> mMaterials;
};

void EmitTriangles(const KVizMesh& mesh, PlainTriangles& out) {
    const KVizPolygonRecord* polygons = mesh.GetPolygons();
    const int* vertices = mesh.GetPolygonVertices();
    const KVizLayer* layer = mesh.GetLayer(0);
    const int* uvIndices = layer->GetUVs()->GetIndexArray().GetArray();
    const KVizVec4* normals = layer->GetNormals()->GetDirectBuffer();
    const int* materials = layer->GetMaterials()->GetIndexArray().GetArray();
    std::size_t triangles = 0;
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
        triangles += static_cast<std::size_t>(polygons[p].mSize - 2);
    }
    out.mVertices.reserve(3 * triangles);
    out.mUVIndices.reserve(3 * triangles);
    out.mNormals.reserve(3 * triangles);
    out.mMaterials.reserve(triangles);
    int corners[3 * 6];
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
        const int n = polygons[p].mSize;
        const int s = polygons[p].mStart;
        const int count = TriangulatePolygonIndices(corners, n);
        for (int k = 0; k < count; ++k) {
            out.mVertices.push_back(vertices[s + corners[k]]);
            out.mUVIndices.push_back(uvIndices[s + corners[k]]);
            out.mNormals.push_back(normals[s + corners[k]]);
        }
        for (int t = 0; t < n - 2; ++t) out.mMaterials.push_back(materials[p]);
    }
}

// Once per size: whether the converter's triangles are the floor's, corner by corner: vertex, UV
// index and normal, and each triangle's material.
bool SameTriangles(int polygons) {
    static std::map<int, bool> checked;
    const auto found = checked.find(polygons);
    if (found != checked.end()) return found->second;
    Source& source = SourceOf(polygons);
    PlainTriangles floor;
    EmitTriangles(*source.mMesh, floor);
    auto results = std::make_unique<KVizSdkManager>();
    KVizGeometryConverter* converter = KVizGeometryConverter::Create(results.get(), "");
    const KVizMesh* mesh = converter->TriangulateMesh(source.mMesh);
    bool same = mesh && mesh->GetPolygonVertexCount() == static_cast<int>(floor.mVertices.size());
    const KVizLayer* layer = same ? mesh->GetLayer(0) : nullptr;
    same = same && layer && layer->GetUVs() && layer->GetNormals() && layer->GetMaterials();
    if (same) {
        const int* vertices = mesh->GetPolygonVertices();
        const int* uvIndices = layer->GetUVs()->GetIndexArray().GetArray();
        const KVizVec4* normals = layer->GetNormals()->GetDirectBuffer();
        const int* materials = layer->GetMaterials()->GetIndexArray().GetArray();
        for (std::size_t k = 0; same && k < floor.mVertices.size(); ++k) {
            same = vertices[k] == floor.mVertices[k] && uvIndices[k] == floor.mUVIndices[k] &&
                   normals[k][3] == floor.mNormals[k][3];
        }
        for (std::size_t t = 0; same && t < floor.mMaterials.size(); ++t)
            same = materials[t] == floor.mMaterials[t];
    }
    results->DestroyAllObjects();
    return checked[polygons] = same;
}

void BM_PlainLoopFloor(benchmark::State& state) {
    if (!SameTriangles(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the floor's triangles are not the converter's");
        return;
    }
    Source& source = SourceOf(static_cast<int>(state.range(0)));
    {
        PlainTriangles first;  // as for the triangulation: the heap grown outside the timing
        EmitTriangles(*source.mMesh, first);
    }
    for (auto _ : state) {
        PlainTriangles triangles;
        EmitTriangles(*source.mMesh, triangles);
        benchmark::DoNotOptimize(triangles.mVertices.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_TriangulateMesh)
    ->Arg(BenchScaled(100000))
    ->Arg(BenchScaled(1000000))

    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopFloor)
    ->Arg(BenchScaled(100000))
    ->Arg(BenchScaled(1000000))

    ->Unit(benchmark::kMillisecond);
