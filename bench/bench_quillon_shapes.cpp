// ZT_ShapesOp with 10^2 and 10^3 clips, one output port per clip: the host runs its update once per
// port, so an evaluation must compute the weights once and serve every port from them (per port,
// all the weights would make an evaluation quadratic). The output ports are added before the inputs,
// so that an input looked up by scanning the ports would make it quadratic too. Each iteration
// moves the control and evaluates the operator through the host stand-in. The floor, timed in the
// same run, is a plain loop over the same cells computing their weights from plain arrays; it is
// checked once against the clips' weights.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "facial/operators/tests/quillon_host.h"
#include "facial/sampler/sampler_grid.h"
#include "platform/halvex/halvex_userdata.h"

using namespace Halvex;

namespace {

// Densities whose grid holds a thousand cells and more: 9 x 9 x 17.
constexpr double kDensities[3] = {3, 3, 4};
// The control goes back and forth between two points, so that every evaluation has work to do;
// both lie among the first hundred cells (x = -0.5, the first column).
constexpr double kPositions[2][3] = {{-0.45, -0.31, 0.07}, {-0.48, -0.2, 0.41}};

struct ShapesRig {
    std::unique_ptr<FaceRig> rig;

    explicit ShapesRig(int clips) : rig(std::make_unique<FaceRig>(clips)) {
        CValueArray arguments;
        arguments.Add(CValue(rig->samplerBox));
        arguments.Add(CValue(rig->control));
        arguments.Add(CValue(rig->face));
        rig->Run(L"zt_AddSamplerDataCache", arguments);
        Host::DefineOperator(L"ZT_ShapesOp");
        const Factory factory = Application().GetFactory();
        CustomOperator op(factory.CreateObject(L"ZT_ShapesOp"));
        for (int c = 0; c < clips; ++c)
            op.AddOutputPort(rig->clips[static_cast<std::size_t>(c)].GetParameter(L"weight"),
                             CString(L"Outweight" + std::to_wstring(c)));
        op.AddInputPort(rig->control.GetKinematics().GetLocal(), L"InCntrlLocal");
        op.AddInputPort(rig->face.GetKinematics().GetLocal(), L"InParentCntrlLocal");
        op.AddInputPort(UserDataBlob(rig->control.GetProperties().GetItem(L"SamplerData")), L"InSamplerMatrixBlob");
        Parameter added;
        const wchar_t* names[3] = {L"n0", L"n1", L"n2"};
        for (int k = 0; k < 3; ++k)
            op.AddParameter(factory.CreateParamDef(names[k], CValue::siDouble, 4, names[k], L"", CValue(kDensities[k]),
                                                   CValue(), CValue(), CValue(), CValue()),
                            added);
        op.AddParameter(factory.CreateParamDef(L"ClipCount", CValue::siInt4, 4, L"ClipCount", L"", CValue(clips), CValue(),
                                               CValue(), CValue(), CValue()),
                        added);
        op.AddParameter(factory.CreateParamDef(L"NoNeutralPose", CValue::siBool, 4, L"NoNeutralPose", L"", CValue(false),
                                               CValue(), CValue(), CValue(), CValue()),
                        added);
        op.Connect();
    }

    // The host ends the operator (its _Term frees the operator's cache) with the rig; left to
    // the end of the process, the host would drop it without.
    ~ShapesRig() { Host::Reset(); }
    ShapesRig(const ShapesRig&) = delete;
    ShapesRig& operator=(const ShapesRig&) = delete;

    void Evaluate(const double (&position)[3]) {
        Place(rig->control, "pos", position[0], position[1], position[2]);
        Host::EvaluateOperators();
        Host::ClearOperatorCalls();
    }
};

void BM_QuillonShapesOpEvaluation(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    // The host holds one scene: the rig, made for each benchmark and gone with it.
    ShapesRig rig(clips);
    int turn = 0;
    for (auto _ : state) {
        rig.Evaluate(kPositions[turn]);
        turn ^= 1;
        benchmark::DoNotOptimize(rig.rig->Weight(0));
    }
    state.SetItemsProcessed(state.iterations() * clips);
}

// ---- the floor ----

void FloorWeights(const std::vector<sampler::Vec3>& offsets, const sampler::Grid& grid, const sampler::Vec3& n,
                  const sampler::Vec3& v, std::vector<double>& weights) {
    for (std::size_t c = 0; c < weights.size(); ++c)
        weights[c] = sampler::CellWeight(v, &offsets[7 * c], grid.axisOn, n, grid.step);
}

void BM_QuillonCellLoopFloor(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    sampler::Vec3 n{kDensities[0], kDensities[1], kDensities[2]};
    const sampler::Grid grid = sampler::LayOutGrid({1, 1, 1}, n);
    const std::vector<sampler::Vec3> offsets = sampler::GridOffsets(grid, 0, clips);
    std::vector<double> weights(static_cast<std::size_t>(clips));
    int turn = 0;
    for (auto _ : state) {
        const double* p = kPositions[turn];
        FloorWeights(offsets, grid, n, sampler::ToUnitBox({p[0], p[1], p[2]}, grid.axisOn), weights);
        turn ^= 1;
        benchmark::DoNotOptimize(weights.data());
    }
    // Once: the clips' weights are the floor's.
    ShapesRig rig(clips);
    rig.Evaluate(kPositions[1]);
    const double* p = kPositions[1];
    FloorWeights(offsets, grid, n, sampler::ToUnitBox({p[0], p[1], p[2]}, grid.axisOn), weights);
    double worst = 0.0, sum = 0.0;
    for (int c = 0; c < clips; ++c) {
        worst = std::max(worst, std::fabs(rig.rig->Weight(static_cast<std::size_t>(c)) - weights[static_cast<std::size_t>(c)]));
        sum += weights[static_cast<std::size_t>(c)];
    }
    state.counters["check_worst_difference"] = worst;
    if (!(worst < 1e-12) || !(sum > 0.0)) state.SkipWithError("the floor's weights are not the clips'");
    state.SetItemsProcessed(state.iterations() * clips);
}

}  // namespace

// The sizes are small already, and the checks need the control's cells among the clips: a check
// run keeps them.
BENCHMARK(BM_QuillonCellLoopFloor)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuillonShapesOpEvaluation)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
