#include <benchmark/benchmark.h>

#include "core/math/kviz_rotation.h"
#include "core/math/kviz_transform_data.h"

namespace {

// Euler angles to matrix and back in one order code, as a node evaluation with limits does.
void BM_EulerRoundTrip(benchmark::State& state) {
    const int code = static_cast<int>(state.range(0));
    KVizAffineMatrix m;
    KVizVec4 e(12.5, -33.0, 71.25);
    for (auto _ : state) {
        KVizAffineMatrix::SetREulerOrder(code, m, e);
        KVizAffineMatrix::GetREulerOrder(code, e, m);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_EulerRoundTrip)->Arg(0)->Arg(4)->Arg(9)->Arg(12);

// A parent chain of depth 64: local TRS matrices multiplied into global ones.
void BM_GlobalChain(benchmark::State& state) {
    KVizAffineMatrix local;
    local.SetTRS(KVizVec4(1, 2, 3), KVizVec4(10, 20, 30), KVizVec4(1.01, 0.99, 1.0));
    for (auto _ : state) {
        KVizAffineMatrix global;
        for (int i = 0; i < 64; ++i) global *= local;
        benchmark::DoNotOptimize(global);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_GlobalChain);

void BM_InverseAndDecompose(benchmark::State& state) {
    KVizAffineMatrix m;
    m.SetTRS(KVizVec4(1, 2, 3), KVizVec4(10, 20, 30), KVizVec4(2, 3, 4));
    for (auto _ : state) {
        KVizAffineMatrix inv = m.Inverse();
        KVizVec4 r = inv.GetR();
        KVizVec4 s = inv.GetS();
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_InverseAndDecompose);

void BM_RotationSpace(benchmark::State& state) {
    KVizRotationSpace space;
    space.mFlags = KVizRotationSpace::ePRE_ROTATION | KVizRotationSpace::ePOST_ROTATION;
    space.mRotationOrder = eVIZ_EULER_ZXY;
    KVizAffineMatrix::SetRFromEuler(space.mPreRotation, 0, 0, 90);
    KVizAffineMatrix::SetRFromEuler(space.mPostRotation, 45, 0, 0);
    KVizAffineMatrix m;
    KVizVec4 e(12.5, -33.0, 71.25);
    for (auto _ : state) {
        space.RotationToMatrix(m, e);
        space.MatrixToRotation(e, m);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_RotationSpace);

}  // namespace
