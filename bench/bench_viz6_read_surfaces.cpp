// The VIZ 6 reader's surfaces, shapes and clusters against a floor timed in the same run.
// Scene: one node with a NURBS surface of g x g control points with knots (argument 0: g = 316,
// about 10^5 points; 1: g = 1000, 10^6) carrying one shape that moves every point, and one mesh
// node of as many points skinned by 10 clusters that share the points between them. The floor
// opens the same binary file with the container and, through its cursors, decodes the surface's
// points and knots, the shape's indexes and offsets (building the shape's points from a copy of
// the surface's, as the reader does) and the clusters' indexes and weights; checked once against
// what the reader made.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "file/kviz.h"
#include "file/kviz_field_values.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_shape.h"
#include "scratch_folder.h"
#include "viz_read_floor.h"
#include "bench_sizes.h"

namespace {

// The edge of a grid of about edge * edge points, at the size the run asks for.
int GridEdge(int edge) {
    // The point count is scaled, not the edge, and the root is rounded because a cast alone would
    // cut it down. A tenth of 316 * 316 = 99856 is about 9985, whose root 99.9 gives an edge of
    // 100.
    return static_cast<int>(std::lround(std::sqrt(BenchScaled(edge * edge))));
}
const int kGrid[] = {GridEdge(316), GridEdge(1000)};
constexpr int kClusters = 10;

// Builds the scene from fixed formulas, so a given grid gives the same values in every run. The
// scene is made by the manager and must be written while that manager lives.
KVizScene* SurfaceScene(KVizSdkManager& manager, int grid) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizNurbsSurface* surface = KVizNurbsSurface::Create(&manager, "hull");
    surface->SetOrder(4, 4);
    surface->InitControlPoints(grid, KVizNurbsDirections::eOpen, grid, KVizNurbsDirections::eOpen);
    const int count = surface->GetControlPointsCount();
    for (int k = 0; k < count; ++k) {
        // x is the column, y the row and z a ripple from 0 to 3 in steps of 0.5. With grid 316,
        // point 320 is (4, 1, 2.5, 1). Whole numbers and halves are exact in a double, which suits
        // the exact comparison in Result.
        surface->GetControlPoints()[k] = KVizVec4(k % grid, k / grid, (k % 7) * 0.5, 1.0);
    }
    for (int k = 0; k < surface->GetUKnotCount(); ++k) surface->GetUKnotVector()[k] = k;
    for (int k = 0; k < surface->GetVKnotCount(); ++k) surface->GetVKnotVector()[k] = k;
    KVizShape* shape = manager.CreateKVizShape();
    shape->InitControlPoints(count);
    for (int k = 0; k < count; ++k) {
        KVizVec4 point = surface->GetControlPoints()[k];
        // The lift is 1, 2 or 3 and never 0, so every point of the shape differs from the
        // surface's. Only z changes; point 5 rises by 3.
        point[2] += 1.0 + (k % 3);
        shape->GetControlPoints()[k] = point;
    }
    surface->AddShape(shape, "raise");
    KVizNode* hull = manager.CreateKVizNode("hull");
    hull->SetNodeAttribute(surface);
    scene->GetRootNode()->AddChild(hull);

    for (int c = 0; c < kClusters; ++c) {
        KVizNode* bone = manager.CreateKVizNode(("bone" + std::to_string(c)).c_str());
        scene->GetRootNode()->AddChild(bone);
        KVizCluster* cluster = manager.CreateKVizCluster();
        cluster->SetLink(bone);
        // The step is half the cluster count, so clusters c and c + 5 run over the same points.
        // Point 7 is in clusters 2 and 7, with weight 0.5 in each.
        for (int k = c; k < count; k += kClusters / 2) cluster->AddControlPointIndex(k, 0.5);
        surface->AddCluster(cluster);
    }
    return scene;
}

// Makes the file on the first call for a size and hands back the stored path after that. The path
// is stored only once the write succeeds, so an empty string tells the caller there is no file,
// and a later call tries again.
const std::string& SceneFile(int size) {
    static const ScratchFolder scratch("viz6s");
    static std::string paths[2];
    if (paths[size].empty()) {
        KVizSdkManager manager;
        KVizScene* scene = SurfaceScene(manager, kGrid[size]);
        const std::string path = scratch.Folder() + "/surface" + std::to_string(size) + ".viz";
        if (viz_read_bench::WriteWith<KVizWriterViz6>(manager, scene, path)) paths[size] = path;
    }
    return paths[size];
}

// What both sides produce: the surface's points and knots, the shape's points and every
// cluster's indexes and weights, in file order.
struct Result {
    std::vector<double> points, knots, shape, weights;
    std::vector<int> indexes;
    // The comparison is exact, with no tolerance: both sides decode the same file, and the floor
    // has to arrive at the very same doubles. Order counts too, so both must append knots and
    // clusters in the same sequence.
    bool operator==(const Result& o) const {
        return points == o.points && knots == o.knots && shape == o.shape &&
               weights == o.weights && indexes == o.indexes;
    }
};

// With a null result it only reads the file, which is the timed use. Otherwise it copies the
// values out before the manager and its scene go, and fails unless "hull" carries a NURBS surface
// with exactly one shape. The result must come in empty, since points are appended.
bool ReadWithReader(const std::string& path, Result* result) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    const bool read = viz_read_bench::ReadWith<KVizReaderViz6>(manager, scene, path);
    if (!read || !result) return read;
    KVizNode* hull = scene->FindNodeByName("hull");
    auto* surface = hull ? dynamic_cast<KVizNurbsSurface*>(hull->GetNodeAttribute()) : nullptr;
    if (!surface || surface->GetShapeCount() != 1) return false;
    for (int k = 0; k < surface->GetControlPointsCount(); ++k) {
        for (int c = 0; c < 4; ++c) result->points.push_back(surface->GetControlPoints()[k][c]);
    }
    // U knots come first and V knots after them in one vector, the order in which ReadFloor
    // appends the two fields.
    result->knots.assign(surface->GetUKnotVector(),
                         surface->GetUKnotVector() + surface->GetUKnotCount());
    result->knots.insert(result->knots.end(), surface->GetVKnotVector(),
                         surface->GetVKnotVector() + surface->GetVKnotCount());
    KVizGeometryBase* shape = surface->GetShape(0);
    for (int k = 0; k < shape->GetControlPointsCount(); ++k) {
        for (int c = 0; c < 4; ++c) result->shape.push_back(shape->GetControlPoints()[k][c]);
    }
    for (int c = 0; c < surface->GetClusterCount(); ++c) {
        KVizCluster* cluster = surface->GetCluster(c);
        const int n = cluster->GetControlPointIndicesCount();
        result->indexes.insert(result->indexes.end(), cluster->GetControlPointIndices(),
                               cluster->GetControlPointIndices() + n);
        result->weights.insert(result->weights.end(), cluster->GetControlPointWeights(),
                               cluster->GetControlPointWeights() + n);
    }
    return true;
}

// Adds the values of the named field of the open block to the end of out. What out already holds
// stays, which is how two knot fields, or the indexes of ten clusters, end up in one vector. A
// field that is not found leaves out as it was.
template <class T, class Get>
void Append(KViz& viz, const char* name, std::vector<T>& out, Get get) {
    if (!viz.FieldReadBegin(name)) return;
    const KVizFieldValues* values = viz.FieldReadGetValues();
    const int n = values ? values->GetValueCount() : 0;
    // The count is known before the values, as the reader knows it: room is made once.
    out.reserve(out.size() + static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(get(*values, i));
    viz.FieldReadEnd();
}

double Double(const KVizFieldValues& values, int i) { return values.GetDouble(i); }
int Int(const KVizFieldValues& values, int i) { return values.GetInt(i); }

// Walks the file with nested cursors: each field or block that was entered is left again,
// innermost first, before the next one is sought. Returns true only when a shape was found, so a
// file without one fails the check.
bool ReadFloor(const std::string& path, Result& result) {
    KViz viz;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return false;
    bool found = false;
    if (viz.FieldReadBegin("Objects") && viz.FieldReadBlockBegin()) {
        while (viz.FieldReadBegin("Geometry")) {
            if (viz.FieldReadBlockBegin()) {
                Append(viz, "Points", result.points, Double);
                Append(viz, "KnotVectorU", result.knots, Double);
                Append(viz, "KnotVectorV", result.knots, Double);
                if (viz.FieldReadBegin("Shape") && viz.FieldReadBlockBegin()) {
                    std::vector<int> indexes;
                    std::vector<double> offsets;
                    Append(viz, "Indexes", indexes, Int);
                    Append(viz, "Vertices", offsets, Double);
                    // The points must have been read before this copy. It takes all points
                    // gathered so far and the indexes count from its start, which fits a scene
                    // with a single surface.
                    result.shape = result.points;
                    // Offsets come in threes, one triple for each index, and the loop stops at the
                    // first incomplete triple. Entry 2 uses offsets 6 to 8; if its index is 2,
                    // they are added to values 8 to 10, and value 11, the fourth component, stays.
                    for (std::size_t i = 0; i < indexes.size() && 3 * i + 2 < offsets.size(); ++i) {
                        const std::size_t at = 4 * static_cast<std::size_t>(indexes[i]);
                        // Skips an index past the last point. A negative one is caught as well:
                        // cast to an unsigned size it becomes huge, so the sum lies far beyond the
                        // end.
                        if (at + 3 >= result.shape.size()) continue;
                        for (std::size_t c = 0; c < 3; ++c) result.shape[at + c] += offsets[3 * i + c];
                    }
                    viz.FieldReadBlockEnd();
                    viz.FieldReadEnd();
                    found = true;
                }
                viz.FieldReadBlockEnd();
            }
            viz.FieldReadEnd();
        }
        while (viz.FieldReadBegin("Deformer")) {
            // The first string is read only to get to the second, which tells the kind of
            // deformer.
            viz.FieldReadString();
            const bool cluster = std::string(viz.FieldReadString()) == "Cluster";
            // The kind is tested first, so the block is entered, and later left, for clusters
            // alone. Other deformers are passed over by the FieldReadEnd below.
            if (cluster && viz.FieldReadBlockBegin()) {
                Append(viz, "Indexes", result.indexes, Int);
                Append(viz, "Weights", result.weights, Double);
                viz.FieldReadBlockEnd();
            }
            viz.FieldReadEnd();
        }
        viz.FieldReadBlockEnd();
        viz.FieldReadEnd();
    }
    viz.CloseFile();
    return found;
}

void BM_Viz6ReadSurfaces(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = SceneFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    for (auto _ : state) {
        // Each round includes making the manager and the scene and tearing them down, since both
        // live inside ReadWithReader.
        if (!ReadWithReader(path, nullptr)) state.SkipWithError("read failed");
    }
    state.counters["points"] = kGrid[size] * kGrid[size];
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_Viz6ReadSurfacesFloor(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = SceneFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    {
        // This check runs before the timed loop, and its scope frees both results first. At 10^6
        // points, one set of points alone is 4 * 8 * 10^6 bytes, or 32 MB.
        Result reader, floor;
        if (!ReadWithReader(path, &reader) || !ReadFloor(path, floor) || !(reader == floor)) {
            return state.SkipWithError("the floor does not make what the reader makes");
        }
    }
    for (auto _ : state) {
        // A new Result each round keeps Append from piling onto the last round's values and puts
        // the cost of allocating the vectors into the floor's time.
        Result floor;
        ReadFloor(path, floor);
        benchmark::DoNotOptimize(floor.points.data());
    }
    state.counters["points"] = kGrid[size] * kGrid[size];
}

}  // namespace

// The arguments index kGrid and the paths in SceneFile, which have two entries each; a third size
// needs room in both. Reader and floor take the same arguments so that their times can be set side
// by side.
BENCHMARK(BM_Viz6ReadSurfaces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadSurfacesFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
