// Building a mesh of n quads polygon by polygon, with UVs by polygon vertex and a material per
// polygon, then computing its vertex normals, must cost time linear in n, and the mesh must hold
// at most twice the bytes of the raw arrays it stands for. The floor is the same build into plain
// std::vectors with the same normals loop, run alongside at the same sizes and checked once to
// give the mesh's normals.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "core/support/kmemory.h"
#include "live_heap.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "bench_sizes.h"

namespace {

constexpr int kGridWidth = 1000;

// Freed memory stays in the process (no block is mapped on its own, the heap is never trimmed),
// so that the mesh and the floor, at both sizes, reuse their pages instead of faulting them in
// anew at every iteration.
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_MAX, 0);
    return true;
}();

struct Grid {
    int mWidth;
    int mHeight;
    int Points() const { return (mWidth + 1) * (mHeight + 1); }
    int Quads() const { return mWidth * mHeight; }
    int Corner(int x, int y) const { return y * (mWidth + 1) + x; }
};

Grid GridOf(int quads) {
    return Grid{kGridWidth, quads / kGridWidth};
}

// The bytes the mesh must hold at least: control points and normals as 4 doubles, UVs as 2,
// polygon records, and polygon-vertex, UV and material indices as ints.
double RawBytes(const Grid& grid) {
    const double points = grid.Points(), quads = grid.Quads(), corners = 4.0 * quads;
    return points * (32 + 32 + 16) + quads * (12 + 4) + corners * (4 + 4);
}

void BuildMesh(KVizMesh* mesh, const Grid& grid) {
    mesh->InitControlPoints(grid.Points());
    KVizVec4* points = mesh->GetControlPoints();
    mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex);
    for (int y = 0; y <= grid.mHeight; ++y) {
        for (int x = 0; x <= grid.mWidth; ++x) {
            // A gentle wave, so that the normals differ.
            points[grid.Corner(x, y)] = KVizVec4(x, y, 0.01 * ((x + y) % 7), 1.0);
            mesh->AddTextureUV(KVizVec2(x / double(grid.mWidth), y / double(grid.mHeight)));
        }
    }
    mesh->InitMaterialIndices(KVizLayerElement::eByPolygon);
    for (int y = 0; y < grid.mHeight; ++y) {
        for (int x = 0; x < grid.mWidth; ++x) {
            mesh->BeginPolygon((x + y) & 3, -1, -1, false);
            for (int c : {grid.Corner(x, y), grid.Corner(x + 1, y), grid.Corner(x + 1, y + 1),
                          grid.Corner(x, y + 1)}) {
                mesh->AddPolygon(c, c);
            }
        }
    }
    mesh->ComputeVertexNormals(false);
}

void BM_MeshBuild(benchmark::State& state) {
    const Grid grid = GridOf(static_cast<int>(state.range(0)));
    double meshBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<KVizSdkManager>();
        const KMemoryHooks previous = KMemorySetHooks(LiveHeapHooks());
        const long long before = LiveHeapNow().bytes;
        state.ResumeTiming();

        KVizMesh* mesh = KVizMesh::Create(manager.get(), "grid");
        BuildMesh(mesh, grid);
        benchmark::DoNotOptimize(mesh->GetNormals());

        state.PauseTiming();
        meshBytes = static_cast<double>(LiveHeapNow().bytes - before);
        manager->DestroyAllObjects();
        manager.reset();
        KMemorySetHooks(previous);
        state.ResumeTiming();
    }
    const double corners = 4.0 * grid.Quads();
    state.SetItemsProcessed(state.iterations() * grid.Quads());
    state.counters["bytes_per_polygon_vertex"] = meshBytes / corners;
    state.counters["raw_bytes_per_polygon_vertex"] = RawBytes(grid) / corners;
    state.counters["memory_vs_raw"] = meshBytes / RawBytes(grid);
}

// ---- the floor: the same arrays in std::vectors ----

struct Vec4 {
    double x, y, z, w;
};
struct Vec2 {
    double u, v;
};
struct Polygon {
    int start, size, group;
};

struct PlainMesh {
    std::vector<Vec4> points;
    std::vector<Vec2> uvs;
    std::vector<Polygon> polygons;
    std::vector<int> vertices;
    std::vector<int> uvIndices;
    std::vector<int> materials;
    std::vector<Vec4> normals;

    std::size_t Bytes() const {
        return points.capacity() * sizeof(Vec4) + uvs.capacity() * sizeof(Vec2) +
               polygons.capacity() * sizeof(Polygon) +
               (vertices.capacity() + uvIndices.capacity() + materials.capacity()) * sizeof(int) +
               normals.capacity() * sizeof(Vec4);
    }
};

void ComputeNormals(PlainMesh& mesh) {
    struct Sum {
        double x = 0, y = 0, z = 0, w = 0;
        int count = 0;
    };
    std::vector<Sum> sums(mesh.points.size());
    const int pointCount = static_cast<int>(mesh.points.size());
    for (const Polygon& polygon : mesh.polygons) {
        const int* ring = mesh.vertices.data() + polygon.start;
        const int n = polygon.size;
        for (int j = 0; j < n; ++j) {
            const int e = ring[j], f = ring[j == 0 ? n - 1 : j - 1],
                      g = ring[j + 1 == n ? 0 : j + 1];
            if (e < 0 || e >= pointCount || f < 0 || f >= pointCount || g < 0 || g >= pointCount) {
                continue;
            }
            const Vec4 &pe = mesh.points[e], &pf = mesh.points[f], &pg = mesh.points[g];
            const double u[3] = {pf.x - pe.x, pf.y - pe.y, pf.z - pe.z};
            const double v[3] = {pg.x - pe.x, pg.y - pe.y, pg.z - pe.z};
            Sum& s = sums[e];
            s.x += v[1] * u[2] - v[2] * u[1];
            s.y += v[2] * u[0] - v[0] * u[2];
            s.z += v[0] * u[1] - v[1] * u[0];
            s.w += 1.0;
            ++s.count;
        }
    }
    mesh.normals.assign(mesh.points.size(), Vec4{0, 0, 0, 1});
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const Sum& s = sums[i];
        if (s.count == 0) continue;
        Vec4 n{s.x / s.count, s.y / s.count, s.z / s.count, s.w / s.count};
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length > 0) {
            n.x /= length;
            n.y /= length;
            n.z /= length;
        }
        mesh.normals[i] = n;
    }
}

void BuildPlainMesh(PlainMesh& mesh, const Grid& grid) {
    mesh.points.resize(static_cast<std::size_t>(grid.Points()));
    for (int y = 0; y <= grid.mHeight; ++y) {
        for (int x = 0; x <= grid.mWidth; ++x) {
            mesh.points[grid.Corner(x, y)] = Vec4{double(x), double(y), 0.01 * ((x + y) % 7), 1};
            mesh.uvs.push_back(Vec2{x / double(grid.mWidth), y / double(grid.mHeight)});
        }
    }
    for (int y = 0; y < grid.mHeight; ++y) {
        for (int x = 0; x < grid.mWidth; ++x) {
            mesh.polygons.push_back(Polygon{static_cast<int>(mesh.vertices.size()), 0, -1});
            mesh.materials.push_back((x + y) & 3);
            for (int c : {grid.Corner(x, y), grid.Corner(x + 1, y), grid.Corner(x + 1, y + 1),
                          grid.Corner(x, y + 1)}) {
                mesh.vertices.push_back(c);
                mesh.uvIndices.push_back(c);
                ++mesh.polygons.back().size;
            }
        }
    }
    ComputeNormals(mesh);
}

// Once per size: the largest difference between the floor's normals and the mesh's; infinite
// when their counts differ.
double NormalsDifference(const Grid& grid) {
    static std::map<int, double> checked;
    const auto found = checked.find(grid.Quads());
    if (found != checked.end()) return found->second;
    PlainMesh floor;
    BuildPlainMesh(floor, grid);
    auto manager = std::make_unique<KVizSdkManager>();
    KVizMesh* mesh = KVizMesh::Create(manager.get(), "grid");
    BuildMesh(mesh, grid);
    const KVizVec4* normals = mesh->GetNormals();
    double worst = HUGE_VAL;
    if (normals && mesh->GetNormalsCount() == static_cast<int>(floor.normals.size())) {
        worst = 0.0;
        for (std::size_t i = 0; i < floor.normals.size(); ++i) {
            const Vec4& n = floor.normals[i];
            const double mine[4] = {n.x, n.y, n.z, n.w};
            for (int k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(mine[k] - normals[i][k]));
        }
    }
    manager->DestroyAllObjects();
    return checked[grid.Quads()] = worst;
}

void BM_VectorFloor(benchmark::State& state) {
    const Grid grid = GridOf(static_cast<int>(state.range(0)));
    const double worst = NormalsDifference(grid);
    state.counters["check_worst_difference"] = worst;
    if (!(worst < 1e-12)) {
        state.SkipWithError("the floor's normals are not the mesh's");
        return;
    }
    double bytes = 0;
    for (auto _ : state) {
        PlainMesh mesh;
        BuildPlainMesh(mesh, grid);
        benchmark::DoNotOptimize(mesh.normals.data());
        bytes = static_cast<double>(mesh.Bytes());
    }
    const double corners = 4.0 * grid.Quads();
    state.SetItemsProcessed(state.iterations() * grid.Quads());
    state.counters["bytes_per_polygon_vertex"] = bytes / corners;
    state.counters["memory_vs_raw"] = bytes / RawBytes(grid);
}

}  // namespace

BENCHMARK(BM_MeshBuild)
    ->Arg(BenchScaled(100000))
    ->Arg(BenchScaled(1000000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorFloor)
    ->Arg(BenchScaled(100000))
    ->Arg(BenchScaled(1000000))
    ->Unit(benchmark::kMillisecond);
