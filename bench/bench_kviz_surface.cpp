// Surface evaluation: an order-4 NURBS surface at step 8 (34 x 34 and 100 x 100 control points)
// and grids of bicubic Bezier patches at step 4 (10 x 10 and 32 x 32 patches), each pair about
// 10x apart in evaluated vertices. "Warm" evaluates again over built tables (a shape pass);
// "Cold" rebuilds the tables every time. Counters give the time per vertex and the evaluator's
// memory per evaluated vertex.
//
// Each case has a hand-written floor over plain arrays that produces the same positions and
// normals: per direction the basis values and derivatives at the same samples (Cox-de Boor over
// the knots for NURBS, the Bernstein polynomials for Bezier), then per vertex the 4 x 4 window
// blended into a position and two derivatives, for NURBS in homogeneous coordinates divided by
// the blended weight, and the normal dV x dU. The warm floor computes the basis once, the cold
// floor every time. Each floor is checked once per size against the evaluator's arrays.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "scene/kviz_surface_evaluator.h"
#include "bench_sizes.h"

namespace {

constexpr int kOrder = 4;
constexpr int kNurbsStep = 8;
constexpr int kBezierStep = 4;
// Samples of a Bezier patch along one direction: the step times the three points between the
// starts of two patches.
constexpr int kBezierSamples = kBezierStep * 3;

// x, y and z of each control point, U fastest: the same numbers for both sides.
std::vector<double> RandomCoordinates(int uCount, int vCount) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    std::vector<double> xyz(3 * std::size_t(uCount) * vCount);
    for (double& c : xyz) c = coordinate(rng);
    return xyz;
}

std::vector<double> UniformOpenKnots(int count) {
    std::vector<double> knots(kOrder, 0.0);
    for (int i = 1; i < count - 3; ++i) knots.push_back(i);
    knots.insert(knots.end(), kOrder, double(count - 3));
    return knots;
}

// Every third control point pulls harder.
std::vector<double> Weights(int uCount, int vCount) {
    std::vector<double> weights(std::size_t(uCount) * vCount, 1.0);
    for (std::size_t k = 0; k < weights.size(); k += 3) weights[k] = 1.5;
    return weights;
}

// ---- the evaluator ----

struct Surface {
    int uCount, vCount;
    int step;
    std::vector<KVizVec4> points;
    std::vector<double> uKnots, vKnots, weights, scratch;
    std::vector<KVizVec4> positions, normals;
    std::unique_ptr<KVIZSurfaceEvaluator> evaluator;
};

void FillPoints(Surface& s) {
    const std::vector<double> xyz = RandomCoordinates(s.uCount, s.vCount);
    s.points.resize(std::size_t(s.uCount) * s.vCount);
    for (std::size_t k = 0; k < s.points.size(); ++k)
        s.points[k] = KVizVec4(xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2], 1);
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
    s.step = kNurbsStep;
    FillPoints(s);
    s.uKnots = s.vKnots = UniformOpenKnots(count);
    s.weights = Weights(count, count);
    s.scratch.assign(3 * s.points.size(), 0.0);
    s.evaluator = CreateNURBSurfaceEvaluator(kOrder, kOrder);
    s.evaluator->SetUStep(kNurbsStep);
    s.evaluator->SetVStep(kNurbsStep);
    s.evaluator->SetDataArray(KVIZNURBSurfaceEvaluator::eUKnots, s.uKnots.data());
    s.evaluator->SetDataArray(KVIZNURBSurfaceEvaluator::eVKnots, s.vKnots.data());
    s.evaluator->SetDataArray(KVIZNURBSurfaceEvaluator::eWeights, s.weights.data());
    s.evaluator->SetDataArray(KVIZNURBSurfaceEvaluator::eHomogeneousPoints, s.scratch.data());
    s.evaluator->SetUKnotCount(int(s.uKnots.size()));
    s.evaluator->SetVKnotCount(int(s.vKnots.size()));
    Attach(s);
    return s;
}

int BezierPoints(int patches) {
    return 3 * patches + 1;
}

Surface Bezier(int patches) {
    Surface s;
    s.uCount = s.vCount = BezierPoints(patches);
    s.step = kBezierStep;
    FillPoints(s);
    s.evaluator = CreateSurfaceEvaluator(0, 0);
    Attach(s);
    return s;
}

void CountVertices(benchmark::State& state, double vertices) {
    state.counters["vertices"] = vertices;
    state.counters["ns_per_vertex"] =
        benchmark::Counter(vertices * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Run(benchmark::State& state, Surface s, bool cold) {
    for (auto _ : state) {
        // Any settings change rebuilds the tables: the same step again.
        if (cold) s.evaluator->SetUStep(s.step);
        s.evaluator->Evaluate(nullptr);
        benchmark::DoNotOptimize(s.positions.data());
    }
    const double vertices = double(s.positions.size());
    CountVertices(state, vertices);
    state.counters["bytes_per_vertex"] = double(s.evaluator->GetMemoryUsage()) / vertices;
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

// ---- the floors ----

// One direction: per vertex column (or row), the first control point of its window and the four
// basis values and derivatives at its sample.
struct Samples {
    std::vector<int> start;
    std::vector<double> basis;
    std::vector<double> slope;

    std::size_t Count() const { return start.size(); }
    void Add(int first, const double* values, const double* derivatives) {
        start.push_back(first);
        basis.insert(basis.end(), values, values + 4);
        slope.insert(slope.end(), derivatives, derivatives + 4);
    }
};

// The four cubic B-splines that are not zero on knot span i (i - 3 to i) and their derivatives
// at x, by the triangular Cox-de Boor scheme; a term over a knot interval of no length is 0.
void CubicBSplines(const double* t, int i, double x, double* n, double* dn) {
    double left[kOrder], right[kOrder];
    double quadratic[3] = {};
    n[0] = 1.0;
    for (int j = 1; j < kOrder; ++j) {
        left[j] = x - t[i + 1 - j];
        right[j] = t[i + j] - x;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double span = right[r + 1] + left[j - r];
            const double share = span > 1e-8 ? n[r] / span : 0.0;
            n[r] = saved + right[r + 1] * share;
            saved = left[j - r] * share;
        }
        n[j] = saved;
        if (j == kOrder - 2) std::copy(n, n + 3, quadratic);
    }
    // N'(a) = 3 (N2(a) / (t[a+3] - t[a]) - N2(a+1) / (t[a+4] - t[a+1])), with a = i - 3 + r.
    for (int r = 0; r < kOrder; ++r) {
        const double* k = t + i - 3 + r;
        double d = 0.0;
        if (r > 0 && k[3] - k[0] > 1e-8) d += quadratic[r - 1] / (k[3] - k[0]);
        if (r < 3 && k[4] - k[1] > 1e-8) d -= quadratic[r] / (k[4] - k[1]);
        dn[r] = 3.0 * d;
    }
}

// Open, order 4: every knot span of non-zero length gets step samples from its start, the last
// one also a sample just short of its end.
Samples NurbsSamples(const std::vector<double>& t, int count, int step) {
    std::vector<int> spans;
    for (int i = kOrder - 1; i < count; ++i) {
        if (t[i + 1] - t[i] > 1e-8) spans.push_back(i);
    }
    Samples samples;
    for (std::size_t s = 0; s < spans.size(); ++s) {
        const int i = spans[s];
        const double length = t[i + 1] - t[i];
        const int taken = step + (s + 1 == spans.size() ? 1 : 0);
        double x = t[i];
        for (int m = 0; m < taken; ++m) {
            double n[kOrder], dn[kOrder];
            CubicBSplines(t.data(), i, x, n, dn);
            samples.Add(i - (kOrder - 1), n, dn);
            x += length / (step + 1e-8);
        }
    }
    return samples;
}

// Open Bezier patches sharing their edge points: per patch 12 samples of the Bernstein cubics from
// its start, and on the last patch its end too. The derivatives are per half a sample step.
Samples BezierSamples(int patches) {
    Samples samples;
    const double scale = 0.5 / kBezierSamples;
    for (int p = 0; p < patches; ++p) {
        const int taken = kBezierSamples + (p + 1 == patches ? 1 : 0);
        for (int m = 0; m < taken; ++m) {
            const double u = double(m) / kBezierSamples;
            const double v = 1.0 - u;
            const double b[4] = {v * v * v, 3 * u * v * v, 3 * u * u * v, u * u * u};
            const double d[4] = {-3 * v * v * scale, (3 * v * v - 6 * u * v) * scale,
                                 (6 * u * v - 3 * u * u) * scale, 3 * u * u * scale};
            samples.Add(3 * p, b, d);
        }
    }
    return samples;
}

// A floor's output: x, y, z of each vertex's position and normal.
struct Grid {
    std::vector<double> positions, normals;

    void Resize(std::size_t vertices) {
        positions.resize(3 * vertices);
        normals.resize(3 * vertices);
    }
};

void StoreVertex(Grid& out, std::size_t vertex, const double* position, const double* du,
                 const double* dv) {
    double* p = &out.positions[3 * vertex];
    double* n = &out.normals[3 * vertex];
    for (int k = 0; k < 3; ++k) p[k] = position[k];
    n[0] = dv[1] * du[2] - dv[2] * du[1];
    n[1] = dv[2] * du[0] - dv[0] * du[2];
    n[2] = dv[0] * du[1] - dv[1] * du[0];
}

// Per vertex the window's points blended by the basis products; stride is the doubles per point
// (3 for x, y, z; 4 with the weight last, whose blend then divides the position).
template <int kStride>
void EvaluateGrid(const Samples& u, const Samples& v, const double* points, int uCount, Grid& out) {
    std::size_t vertex = 0;
    for (std::size_t j = 0; j < v.Count(); ++j) {
        const double* bv = &v.basis[4 * j];
        const double* dv = &v.slope[4 * j];
        const double* window = points + std::size_t(v.start[j]) * uCount * kStride;
        for (std::size_t i = 0; i < u.Count(); ++i, ++vertex) {
            const double* bu = &u.basis[4 * i];
            const double* du = &u.slope[4 * i];
            // Each window row blended along U (values and U derivatives), then the rows along V.
            double sums[3][kStride] = {};
            for (int r = 0; r < 4; ++r) {
                const double* line =
                    window + (std::size_t(r) * uCount + std::size_t(u.start[i])) * kStride;
                double along[kStride] = {};
                double alongU[kStride] = {};
                for (int c = 0; c < 4; ++c) {
                    for (int k = 0; k < kStride; ++k) {
                        along[k] += bu[c] * line[kStride * c + k];
                        alongU[k] += du[c] * line[kStride * c + k];
                    }
                }
                for (int k = 0; k < kStride; ++k) {
                    sums[0][k] += bv[r] * along[k];
                    sums[1][k] += bv[r] * alongU[k];
                    sums[2][k] += dv[r] * along[k];
                }
            }
            if (kStride == 3) {
                StoreVertex(out, vertex, sums[0], sums[1], sums[2]);
                continue;
            }
            const double weight = sums[0][kStride - 1];
            double position[3], dU[3], dV[3];
            for (int k = 0; k < 3; ++k) {
                position[k] = sums[0][k] / weight;
                dU[k] = (sums[1][k] - position[k] * sums[1][kStride - 1]) / weight;
                dV[k] = (sums[2][k] - position[k] * sums[2][kStride - 1]) / weight;
            }
            StoreVertex(out, vertex, position, dU, dV);
        }
    }
}

// The NURBS case by hand: its points, weights and knots, both directions alike.
struct NurbsFloor {
    int count;
    std::vector<double> xyz, weights, knots, homogeneous;
    Grid grid;

    explicit NurbsFloor(int n)
        : count(n), xyz(RandomCoordinates(n, n)), weights(Weights(n, n)), knots(UniformOpenKnots(n)),
          homogeneous(4 * std::size_t(n) * n) {}

    static Surface Reference(int n) { return Nurbs(n); }
    Samples Basis() const { return NurbsSamples(knots, count, kNurbsStep); }
    void Evaluate(const Samples& u, const Samples& v) {
        for (std::size_t k = 0; k < weights.size(); ++k) {
            for (int c = 0; c < 3; ++c) homogeneous[4 * k + c] = weights[k] * xyz[3 * k + c];
            homogeneous[4 * k + 3] = weights[k];
        }
        grid.Resize(u.Count() * v.Count());
        EvaluateGrid<4>(u, v, homogeneous.data(), count, grid);
    }
};

struct BezierFloor {
    int patches, count;
    std::vector<double> xyz;
    Grid grid;

    explicit BezierFloor(int n)
        : patches(n), count(BezierPoints(n)), xyz(RandomCoordinates(count, count)) {}

    static Surface Reference(int n) { return Bezier(n); }
    Samples Basis() const { return BezierSamples(patches); }
    void Evaluate(const Samples& u, const Samples& v) {
        grid.Resize(u.Count() * v.Count());
        EvaluateGrid<3>(u, v, xyz.data(), count, grid);
    }
};

// The largest difference between the floor's grid and the evaluator's, relative to values above 1.
double GridDifference(const Grid& grid, const Surface& s) {
    if (grid.positions.size() != 3 * s.positions.size()) return HUGE_VAL;
    double worst = 0.0;
    for (std::size_t vertex = 0; vertex < s.positions.size(); ++vertex) {
        for (int k = 0; k < 3; ++k) {
            const double pairs[2][2] = {{grid.positions[3 * vertex + k], s.positions[vertex][k]},
                                        {grid.normals[3 * vertex + k], s.normals[vertex][k]}};
            for (const auto& pair : pairs) {
                const double scale = std::max(1.0, std::fabs(pair[1]));
                worst = std::max(worst, std::fabs(pair[0] - pair[1]) / scale);
            }
        }
    }
    return worst;
}

// Once per case and size, whichever benchmark runs first: the floor against the evaluator.
template <class Floor>
double CheckedDifference(int size) {
    static std::map<int, double> checked;
    const auto found = checked.find(size);
    if (found != checked.end()) return found->second;
    Floor floor(size);
    const Samples basis = floor.Basis();
    floor.Evaluate(basis, basis);
    const double worst = GridDifference(floor.grid, Floor::Reference(size));
    checked[size] = worst;
    return worst;
}

template <class Floor>
void RunFloor(benchmark::State& state, bool cold) {
    const int size = int(state.range(0));
    const double worst = CheckedDifference<Floor>(size);
    state.counters["check_worst_difference"] = worst;
    // The two sides sum the same products in a different order.
    if (!(worst < 1e-9)) {
        state.SkipWithError("the floor's vertices are not the evaluator's");
        return;
    }
    Floor floor(size);
    Samples basis = floor.Basis();
    for (auto _ : state) {
        if (cold) basis = floor.Basis();
        floor.Evaluate(basis, basis);
        benchmark::DoNotOptimize(floor.grid.positions.data());
    }
    CountVertices(state, double(floor.grid.positions.size() / 3));
}

void BM_NurbsWarmFloor(benchmark::State& state) {
    RunFloor<NurbsFloor>(state, false);
}
void BM_NurbsColdFloor(benchmark::State& state) {
    RunFloor<NurbsFloor>(state, true);
}
void BM_BezierWarmFloor(benchmark::State& state) {
    RunFloor<BezierFloor>(state, false);
}
void BM_BezierColdFloor(benchmark::State& state) {
    RunFloor<BezierFloor>(state, true);
}

// The edge of a square of about edge x edge control points (or patches) at the size the run
// asks for, at least least.
int ScaledEdge(int edge, int least) {
    return std::max(least, static_cast<int>(std::lround(std::sqrt(BenchScaled(edge * edge)))));
}

void NurbsSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(ScaledEdge(34, kOrder))->Arg(ScaledEdge(100, kOrder));
}

void BezierSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(ScaledEdge(10, 1))->Arg(ScaledEdge(32, 1));
}

}  // namespace

// 34 x 34 control points give 249 x 249 vertices, 100 x 100 give 777 x 777 (9.7x).
BENCHMARK(BM_NurbsWarm)->Apply(NurbsSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NurbsCold)->Apply(NurbsSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NurbsWarmFloor)->Apply(NurbsSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NurbsColdFloor)->Apply(NurbsSizes)->Unit(benchmark::kMillisecond);
// 10 x 10 patches give 121 x 121 vertices, 32 x 32 give 385 x 385 (10.1x).
BENCHMARK(BM_BezierWarm)->Apply(BezierSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BezierCold)->Apply(BezierSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BezierWarmFloor)->Apply(BezierSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BezierColdFloor)->Apply(BezierSizes)->Unit(benchmark::kMillisecond);
