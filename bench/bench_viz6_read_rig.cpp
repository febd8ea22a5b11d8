// The VIZ 6 reader's rig against a floor timed in the same run (scenes and floor: viz_rig_floor.h).
#include <benchmark/benchmark.h>

#include <string>

#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "viz_rig_floor.h"

namespace {

// The scratch folder is a function static, made on the first call and shared by both benchmarks,
// so reader and floor ask for their rig from the same folder. The empty callback changes nothing
// on the writer.
const std::string& RigFile(int size) {
    static const ScratchFolder scratch("viz6rig");
    return viz_rig_bench::RigFile<KVizWriterViz6>(scratch, size, [](KVizWriterViz6&) {});
}

void BM_Viz6ReadRig(benchmark::State& state) {
    viz_rig_bench::RunReader<KVizReaderViz6>(state, RigFile(static_cast<int>(state.range(0))));
}

void BM_Viz6ReadRigFloor(benchmark::State& state) {
    // The callback accepts whatever scene it is handed, so it adds no condition of its own to the
    // floor.
    viz_rig_bench::RunFloor<KVizReaderViz6>(state, RigFile(static_cast<int>(state.range(0))),
                                            [](KVizScene&) { return true; });
}

}  // namespace

BENCHMARK(BM_Viz6ReadRig)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadRigFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
