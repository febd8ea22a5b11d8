// Exporting and importing a polygon mesh must cost time linear in its size: each benchmark works
// on a host grid of 10^5 and 10^6 quads with normals, one textured UV set and vertex colours, and
// in the same run does the floor: the same arrays copied between the host stand-in's arrays and
// std::vector (export), or from std::vector into a new host mesh (import), checked once to hold
// the same values. The counters give both times, the growth per 10x and the ratio to the floor at
// each size (best of the runs).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "manager/kviz_sdk_manager.h"
#include "platform/halvex/halvex_geometry.h"
#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_material.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene.h"
#include "bench_sizes.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace Halvex;
// Before any scaling, 317 x 317 gives 100489 quads and 1000 x 1000 gives 10^6, so the step between
// the two sizes is 9.95 times, not exactly ten.
const int kSides[2] = {BenchScaled(317), BenchScaled(1000)};  // about 10^5 and 10^6 quads
// The values are compared on run 0 alone, so one run is enough when only the checks matter;
// otherwise the better of two times is kept.
const int kRuns = BenchChecksOnly() ? 1 : 2;

// Freed memory stays in the process (no block is mapped on its own, the heap is never trimmed).
// Without this, the large grid's arrays are each mapped anew and every page faulted in on first
// touch while the small grid's are reused from the heap, and the growth measured is the system's
// page faults, not the conversion's work.
const bool gHeapKept = [] {
    // The lambda initialises a namespace-scope constant, so these settings are in place before the
    // benchmarks allocate their grids.
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_MMAP_MAX, 0);
    return true;
}();

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// A side by side grid of quads with a textured material, its UVs and vertex colours.
X3DObject BuildHostGrid(int side) {
    // Application() works on one shared host, so the grid of the previous size has to go before a
    // new one is built.
    Host::Reset();
    MATH::CVector3Array points;
    // The points go in row by row, (side + 1) per row, which the index arithmetic below relies on.
    // The sine and cosine bend the surface, so the point normals vary instead of all being equal.
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) points.emplace_back(x, y, std::sin(x * 0.01) * std::cos(y * 0.01));
    // A flat list holding, for each quad, its corner count and then its four point indices: five
    // entries per quad, hence the reserve of side * side * 5.
    std::vector<long> polygons;
    polygons.reserve(static_cast<std::size_t>(side) * side * 5);
    // The number of points in a row is one more than the number of quads. With side 317 the row is
    // 318, and the quad at x = 0, y = 1 becomes 4, 318, 319, 637, 636, which walks round its
    // border.
    const long row = side + 1;
    for (long y = 0; y < side; ++y)
        for (long x = 0; x < side; ++x) polygons.insert(polygons.end(), {4, y * row + x, y * row + x + 1, (y + 1) * row + x + 1, (y + 1) * row + x});
    X3DObject object = Application().GetActiveSceneRoot().AddPolygonMesh(points, polygons, L"grid");
    Material material = object.AddMaterial(L"Phong", false, L"Look");
    CRef image;
    // The preset plugs an image shader into the material's diffuse input and hands it back in
    // image, which the texture clip and the UV name are then attached to.
    Shader(material.GetShaders().GetItem(0L)).GetParameter(L"diffuse").ConnectFromPreset(L"Image", hxTextureShaderFamily, image);
    Shader(image).GetParameter(L"tex").Connect(CreateImageClip(L"look.pgm", L"look", 64, 64));
    CValueArray arguments;
    // The command takes its arguments by position, so their order matters. The name "UVs" must
    // stay the same here, in tspace_id below and in ExportFloor's GetUV lookup.
    for (const CValue& value : {CValue(CRef(object)), CValue(7), CValue(4), CValue(), CValue(L"UVs"), CValue(true)}) arguments.Add(value);
    CValue uv;
    Application().ExecuteCommand(L"CreateProjection", arguments, uv);
    Shader(image).PutParameterValue(L"tspace_id", CValue(L"UVs"));
    PolygonMesh mesh(object.GetActivePrimitive().GetGeometry());
    // Samples are polygon corners, not points: four per quad, so UVs and colours can differ
    // between quads that meet at a point.
    const long samples = mesh.GetSampleCount();
    std::vector<double> uvw, rgba;
    uvw.reserve(static_cast<std::size_t>(samples) * 3);
    rgba.reserve(static_cast<std::size_t>(samples) * 4);
    for (long s = 0; s < samples; ++s) {
        // u runs through 1024 steps and v moves on by one step after each such run: sample 1500
        // gets u = 476/1024 and v = 1/1024. The third value is constant and is left out of the
        // export comparison.
        uvw.insert(uvw.end(), {(s % 1024) / 1024.0, (s / 1024 % 1024) / 1024.0, 1.0});
        rgba.insert(rgba.end(), {(s % 7) / 7.0, (s % 5) / 5.0, 0.5, 1.0});
    }
    // The command has already filled the projection; this replaces its values with the computed
    // ones, one triple per sample.
    ClusterProperty(uv.GetRef()).SetValues(uvw.data(), samples);
    mesh.AddVertexColor(L"Colors").SetValues(rgba.data(), samples);
    return object;
}

// Adds the first `used` values out of each group of `stride`. With stride 4 and used 3, indices 0,
// 1, 2, 4, 5, 6 are added while 3 and 7 are skipped, which leaves out the fourth component of a
// vector.
double Sum(const double* values, std::size_t count, int stride, int used) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (static_cast<int>(i % static_cast<std::size_t>(stride)) < used) sum += values[i];
    return sum;
}

// The values an export must carry: points, normals, polygon vertices, UVs (u, v) and colours.
struct Totals {
    double points = 0, normals = 0, vertices = 0, uvs = 0, colours = 0;
    bool SameAs(const Totals& o) const {
        // The tolerance is relative to a once its size is above 1, and absolute below that: totals
        // near 1000 may differ by 0.001, totals near 0 by 0.000001. A NaN on either side fails the
        // comparison.
        auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a)); };
        return near(points, o.points) && near(normals, o.normals) && near(vertices, o.vertices) && near(uvs, o.uvs) &&
               near(colours, o.colours);
    }
};

// Reads the exported mesh into the same five sums that ExportFloor::Run returns. Layer 0 must hold
// both UVs and vertex colours, because both pointers are used directly.
Totals TotalsOf(KVizMesh& mesh) {
    Totals out;
    // The vectors are read as one run of doubles, four per point. The host's positions have three
    // components, so the fourth is kept out of the sum.
    out.points = Sum(&mesh.GetControlPoints()[0][0], static_cast<std::size_t>(mesh.GetControlPointsCount()) * 4, 4, 3);
    out.normals = Sum(&mesh.GetNormals()[0][0], static_cast<std::size_t>(mesh.GetNormalsCount()) * 4, 4, 3);
    for (int k = 0; k < mesh.GetPolygonVertexCount(); ++k) out.vertices += mesh.GetPolygonVertices()[k];
    const KVizLayerElementUV* uvs = mesh.GetLayer(0)->GetUVs();
    const KVizLayerElementVertexColor* colours = mesh.GetLayer(0)->GetVertexColors();
    for (int k = 0; k < mesh.GetPolygonVertexCount(); ++k) {
        KVizVec2 uv;
        KVizColorRGBA colour;
        // Looking the value up per polygon vertex counts a value shared by several corners once
        // for each corner, which matches the host's one entry per sample.
        if (uvs->GetMappedValue(k, uv)) out.uvs += uv[0] + uv[1];
        if (colours->GetMappedValue(k, colour)) out.colours += colour.GetRed() + colour.GetGreen() + colour.GetBlue() + colour.GetAlpha();
    }
    return out;
}

// The export floor: the host's arrays copied into std::vector, in the VIZ mesh's shapes.
struct ExportFloor {
    // The arrays are members, so they outlive Run and are freed after the caller has stopped the
    // clock. They start empty in a new ExportFloor, so Run pays for allocating them.
    std::vector<double> points, normals, uvs, colours;
    std::vector<int> vertices;
    Totals Run(const X3DObject& object) {
        const PolygonMesh mesh(object.GetActivePrimitive().GetGeometry());
        const CGeometryAccessor accessor = mesh.GetGeometryAccessor();
        const CDoubleArray positions = accessor.GetVertexPositions(), pointNormals = mesh.GetPointNormals();
        const CLongArray indices = accessor.GetVertexIndices();
        const CDoubleArray uvw = accessor.GetUV(L"UVs").GetValues(), rgba = mesh.GetCurrentVertexColor().GetValues();
        points.assign(positions.begin(), positions.end());
        normals.assign(pointNormals.begin(), pointNormals.end());
        vertices.assign(indices.begin(), indices.end());
        uvs.clear();
        // Keeps u and v and drops the third value of each triple. The bound i + 2 stops before a
        // triple that is not complete.
        for (std::size_t i = 0; i + 2 < uvw.size(); i += 3) uvs.insert(uvs.end(), {uvw[i], uvw[i + 1]});
        colours.assign(rgba.begin(), rgba.end());
        Totals out;
        out.points = Sum(points.data(), points.size(), 3, 3);
        out.normals = Sum(normals.data(), normals.size(), 3, 3);
        for (int v : vertices) out.vertices += v;
        out.uvs = Sum(uvs.data(), uvs.size(), 2, 2);
        out.colours = Sum(colours.data(), colours.size(), 4, 4);
        return out;
    }
};

// The import floor: the mesh's arrays copied into std::vector and handed to a new host mesh (in a
// host the caller has emptied).
double ImportFloor(KVizMesh& mesh) {
    MATH::CVector3Array points;
    points.reserve(static_cast<std::size_t>(mesh.GetControlPointsCount()));
    for (int i = 0; i < mesh.GetControlPointsCount(); ++i)
        points.emplace_back(mesh.GetControlPoints()[i][0], mesh.GetControlPoints()[i][1], mesh.GetControlPoints()[i][2]);
    std::vector<long> polygons;
    // Room for one corner count per polygon plus all the corners, the same flat layout that
    // BuildHostGrid makes.
    polygons.reserve(static_cast<std::size_t>(mesh.GetPolygonCount() + mesh.GetPolygonVertexCount()));
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
        polygons.push_back(mesh.GetPolygonSize(p));
        for (int k = 0; k < mesh.GetPolygonSize(p); ++k) polygons.push_back(mesh.GetPolygonVertex(p, k));
    }
    X3DObject object = Application().GetActiveSceneRoot().AddPolygonMesh(points, polygons, L"grid");
    PolygonMesh host(object.GetActivePrimitive().GetGeometry());
    const KVizLayerElementUV* uvs = mesh.GetLayer(0)->GetUVs();
    const KVizLayerElementVertexColor* colours = mesh.GetLayer(0)->GetVertexColors();
    CDoubleArray uvw, rgba;
    for (int k = 0; k < mesh.GetPolygonVertexCount(); ++k) {
        KVizVec2 uv;
        KVizColorRGBA colour;
        uvs->GetMappedValue(k, uv);
        colours->GetMappedValue(k, colour);
        // The host property is created below with three values per sample, so a zero fills the
        // place after u and v.
        uvw.insert(uvw.end(), {uv[0], uv[1], 0.0});
        rgba.insert(rgba.end(), {colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha()});
    }
    Cluster samples = host.AddCluster(hxSampledPointCluster, L"Samples");
    // The triples were gathered in polygon vertex order, and there must be as many of them as the
    // new mesh has samples.
    samples.AddClusterProperty(hxClusterPropertyUVType, L"UVs", 3).SetValues(uvw.data(), host.GetSampleCount());
    host.AddVertexColor(L"Vertex_Color").GetElements().PutArray(rgba);
    // The colours are read back from the host rather than summed from rgba, so the result covers
    // what the host mesh really holds. The caller compares it with the same sum after the import.
    return Sum(host.GetCurrentVertexColor().GetValues().data(), rgba.size(), 4, 4);
}

struct Exported {
    // The node is created from this manager, so the two are kept together. The manager sits on the
    // heap, so returning an Exported by value does not move it and node stays valid.
    std::unique_ptr<KVizSdkManager> manager = std::make_unique<KVizSdkManager>();
    PluginNode* node = nullptr;
    KVizMesh* Mesh() const { return dynamic_cast<KVizMesh*>(node->GetNodeAttribute()); }
};

// Builds a new manager, scene and node for the object and runs the converter on them. All of this
// is inside the time that BM_ExportMeshVsCopy takes for an export.
Exported Export(const X3DObject& object) {
    Exported out;
    PluginNode::InstallFactory(*out.manager);
    KVizScene* scene = out.manager->CreateKVizScene();
    out.node = PluginNode::Create(out.manager.get(), "grid");
    out.node->SetHostRef(object, false);
    scene->GetRootNode()->AddChild(out.node);
    auto* converter = new GeometryConverter(out.manager.get(), out.node);
    converter->ExportPolygonMesh(object);
    return out;
}

// Takes seconds, small grid at index 0 and large grid at index 1. Linear work shows as per_10x
// close to 10: with 20 and 200 ms against a floor of 5 and 50 ms, both growths are 10 and both
// x_floor ratios are 4.
void Report(benchmark::State& state, const double mine[2], const double plain[2]) {
    state.counters["ms_1e5"] = mine[0] * 1e3;
    state.counters["ms_1e6"] = mine[1] * 1e3;
    state.counters["floor_ms_1e5"] = plain[0] * 1e3;
    state.counters["floor_ms_1e6"] = plain[1] * 1e3;
    state.counters["per_10x"] = mine[1] / mine[0];
    state.counters["floor_per_10x"] = plain[1] / plain[0];
    state.counters["x_floor_1e5"] = mine[0] / plain[0];
    state.counters["x_floor_1e6"] = mine[1] / plain[1];
}

void BM_ExportMeshVsCopy(benchmark::State& state) {
    // 1e30 seconds is larger than any real time, so the first std::min replaces it.
    double mine[2] = {1e30, 1e30}, plain[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            // The grid is built before the clock starts and is shared by the runs of this size.
            const X3DObject object = BuildHostGrid(kSides[k]);
            for (int run = 0; run < kRuns; ++run) {
                auto start = Clock::now();
                Exported exported = Export(object);
                const double seconds = Seconds(start, Clock::now());
                ExportFloor floor;
                start = Clock::now();
                const Totals expected = floor.Run(object);
                const double floorSeconds = Seconds(start, Clock::now());
                // The comparison comes after both clocks have stopped, so its cost is in neither
                // time. Returning here skips Report, so a mismatch yields no counters.
                if (run == 0 && !TotalsOf(*exported.Mesh()).SameAs(expected)) {
                    state.SkipWithError("the export and the floor carry different values");
                    return;
                }
                mine[k] = std::min(mine[k], seconds);
                plain[k] = std::min(plain[k], floorSeconds);
            }
        }
        // The time handed to the library is the sum of the best export times for the two sizes;
        // the floor appears in the counters alone.
        state.SetIterationTime(mine[0] + mine[1]);
    }
    Report(state, mine, plain);
}

void BM_ImportMeshVsCopy(benchmark::State& state) {
    double mine[2] = {1e30, 1e30}, plain[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            // One export per size is the source for its runs. The mesh belongs to the manager's
            // side, so it can still be imported after the host is reset.
            const Exported exported = Export(BuildHostGrid(kSides[k]));
            for (int run = 0; run < kRuns; ++run) {
                // The host is emptied before both the import and the floor, outside the timed
                // part, so both add their mesh to an empty scene.
                Host::Reset();
                auto start = Clock::now();
                auto* converter = new GeometryConverter(exported.manager.get(), exported.node);
                converter->ImportPolygonMesh();
                const double seconds = Seconds(start, Clock::now());
                // The import leaves the reference of its new host object on the node. The colours
                // must be summed now, because the next Reset empties the host.
                const X3DObject object(exported.node->GetHostRef());
                const double colours = Sum(PolygonMesh(object.GetActivePrimitive().GetGeometry()).GetCurrentVertexColor().GetValues().data(),
                                           static_cast<std::size_t>(exported.Mesh()->GetPolygonVertexCount()) * 4, 4, 4);
                Host::Reset();
                start = Clock::now();
                const double expected = ImportFloor(*exported.Mesh());
                const double floorSeconds = Seconds(start, Clock::now());
                if (run == 0 && std::fabs(colours - expected) > 1e-6 * std::max(1.0, expected)) {
                    state.SkipWithError("the import and the floor carry different values");
                    return;
                }
                mine[k] = std::min(mine[k], seconds);
                plain[k] = std::min(plain[k], floorSeconds);
            }
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    Report(state, mine, plain);
}

}  // namespace

// One iteration is enough because the benchmark repeats its runs itself. UseManualTime makes the
// library report the value from SetIterationTime, which leaves out building the grid and checking.
BENCHMARK(BM_ExportMeshVsCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportMeshVsCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
