// Surface evaluation: an order-4 NURBS surface at step 8 (34 x 34 and 100 x 100 control points)
// and grids of bicubic Bezier patches at step 4 (10 x 10 and 32 x 32 patches), each pair about
// 10x apart in evaluated vertices. "Warm" evaluates again over built tables (a shape pass);
// "Cold" rebuilds the tables every time. The floor is a hand-written loop that blends 16 points
// with fixed weights into every vertex: the least arithmetic a position needs. Counters give the
// time per vertex, the ratio to the floor is read off the two, and the evaluator's memory per
// evaluated vertex.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "scene/kviz_surface_evaluator.h"

namespace {

struct Surface {
    int uCount, vCount;
    int step;
    std::vector<KVizVec4> points;
    std::vector<double> uKnots, vKnots, weights, scratch;
    std::vector<KVizVec4> positions, normals;
    std::unique_ptr<KVIZSurfaceEvaluator> evaluator;
};

std::vector<double> UniformOpenKnots(int count) {
    std::vector<double> knots(4, 0.0);
    for (int i = 1; i < count - 3; ++i) knots.push_back(i);
    knots.insert(knots.end(), 4, double(count - 3));
    return knots;
}

void FillPoints(Surface& s) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    s.points.resize(std::size_t(s.uCount) * s.vCount);
    for (KVizVec4& p : s.points) p = KVizVec4(coordinate(rng), coordinate(rng), coordinate(rng), 1);
}

void Attach(Surface& s) {
    s.evaluator->SetSourceArray(s.points.data(), s.uCount, s.vCount);
    const std::size_t n = std::size_t(s.evaluator->GetUVertexCount()) * s.evaluator->GetVVertexCount();
    s.positions.resize(n);
    s.normals.resize(n);
    s.evaluator->SetDestinationVertexArray(s.positions.data());
    s.evaluator->SetDestinationNormalArray(s.normals.data());
    s.evaluator->Evaluate(nullptr);
}

Surface Nurbs(int count) {
    Surface s;
    s.uCount = s.vCount = count;
    s.step = 8;
    FillPoints(s);
    s.uKnots = s.vKnots = UniformOpenKnots(count);
    s.weights.assign(s.points.size(), 1.0);
    for (std::size_t k = 0; k < s.weights.size(); k += 3) s.weights[k] = 1.5;
    s.scratch.assign(3 * s.points.size(), 0.0);
    s.evaluator = CreateNURBSurfaceEvaluator(4, 4);
    s.evaluator->SetUStep(8);
    s.evaluator->SetVStep(8);
    s.evaluator->SetDataArray(KVIZNURBSurfaceEvaluator::eUKnots, s.uKnots.data());
    s.evaluator->SetDataArray(KVIZNURBSurfaceEvaluator::eVKnots, s.vKnots.data());
    s.evaluator->SetDataArray(KVIZNURBSurfaceEvaluator::eWeights, s.weights.data());
    s.evaluator->SetDataArray(KVIZNURBSurfaceEvaluator::eHomogeneousPoints, s.scratch.data());
    s.evaluator->SetUKnotCount(int(s.uKnots.size()));
    s.evaluator->SetVKnotCount(int(s.vKnots.size()));
    Attach(s);
    return s;
}

Surface Bezier(int patches) {
    Surface s;
    s.uCount = s.vCount = 3 * patches + 1;
    s.step = 4;
    FillPoints(s);
    s.evaluator = CreateSurfaceEvaluator(0, 0);
    Attach(s);
    return s;
}

void Report(benchmark::State& state, Surface& s) {
    const double vertices = double(s.positions.size());
    state.counters["vertices"] = vertices;
    state.counters["ns_per_vertex"] =
        benchmark::Counter(vertices * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_vertex"] = double(s.evaluator->GetMemoryUsage()) / vertices;
}

void Run(benchmark::State& state, Surface s, bool cold) {
    for (auto _ : state) {
        // Any settings change rebuilds the tables: the same step again.
        if (cold) s.evaluator->SetUStep(s.step);
        s.evaluator->Evaluate(nullptr);
        benchmark::DoNotOptimize(s.positions.data());
    }
    Report(state, s);
}

void BM_NurbsWarm(benchmark::State& state) {
    Run(state, Nurbs(int(state.range(0))), false);
}
void BM_NurbsCold(benchmark::State& state) {
    Run(state, Nurbs(int(state.range(0))), true);
}
void BM_BezierWarm(benchmark::State& state) {
    Run(state, Bezier(int(state.range(0))), false);
}
void BM_BezierCold(benchmark::State& state) {
    Run(state, Bezier(int(state.range(0))), true);
}

// The floor: for every vertex, 16 points blended with fixed weights.
void BM_FloorBlend16(benchmark::State& state) {
    const std::size_t vertices = std::size_t(state.range(0));
    const int side = 100;
    std::vector<KVizVec4> points(std::size_t(side) * side);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    for (KVizVec4& p : points) p = KVizVec4(coordinate(rng), coordinate(rng), coordinate(rng), 1);
    std::vector<KVizVec4> out(vertices);
    double weights[16];
    for (int k = 0; k < 16; ++k) weights[k] = 1.0 / (k + 2);
    for (auto _ : state) {
        for (std::size_t v = 0; v < vertices; ++v) {
            const std::size_t base = (v * 7) % std::size_t(side * (side - 4) - 4);
            double sum[3] = {0, 0, 0};
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    const KVizVec4& p = points[base + std::size_t(r) * side + c];
                    for (int k = 0; k < 3; ++k) sum[k] += weights[4 * r + c] * p[k];
                }
            }
            for (int k = 0; k < 3; ++k) out[v][k] = sum[k];
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_vertex"] =
        benchmark::Counter(double(vertices) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// 34 x 34 control points give 249 x 249 vertices, 100 x 100 give 777 x 777 (9.7x).
BENCHMARK(BM_NurbsWarm)->Arg(34)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NurbsCold)->Arg(34)->Arg(100)->Unit(benchmark::kMillisecond);
// 10 x 10 patches give 121 x 121 vertices, 32 x 32 give 385 x 385 (10.1x).
BENCHMARK(BM_BezierWarm)->Arg(10)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BezierCold)->Arg(10)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorBlend16)->Arg(62001)->Arg(603729)->Arg(14641)->Arg(148225)->Unit(benchmark::kMillisecond);
