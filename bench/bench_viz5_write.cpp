// The VIZ 5 writer (KVizWriterViz) against the container floor, timed in the same run, with the
// VIZ 6 writer on the same scenes beside them (scenes and floor: viz_write_floor.h).
#include <benchmark/benchmark.h>

#include <string>

#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "scratch_folder.h"
#include "viz_write_floor.h"

namespace {

std::string Folder() {
    static const ScratchFolder scratch("viz5");
    return scratch.Folder();
}

void BM_Viz5Write(benchmark::State& state) {
    viz_write_bench::RunWriter<KVizWriterViz>(state, Folder(), "writer5_");
}

void BM_Viz5WriteFloor(benchmark::State& state) {
    viz_write_bench::RunFloor<KVizWriterViz>(state, Folder(), "source5_", "floor5_", 5800);
}

// The VIZ 6 writer on the same scenes, for the comparison of the two writers in one run.
void BM_Viz6WriteSameScene(benchmark::State& state) {
    viz_write_bench::RunWriter<KVizWriterViz6>(state, Folder(), "writer6_");
}

BENCHMARK(BM_Viz5Write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz5WriteFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6WriteSameScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
