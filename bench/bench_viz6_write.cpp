// The VIZ 6 writer (KVizWriterViz6) against the container floor, timed in the same run (scenes and
// floor: viz_write_floor.h).
#include <benchmark/benchmark.h>

#include <string>

#include "formats/viz/kviz_writer_viz6.h"
#include "scratch_folder.h"
#include "viz_write_floor.h"

namespace {

std::string Folder() {
    static const ScratchFolder scratch("viz6");
    return scratch.Folder();
}

void BM_Viz6Write(benchmark::State& state) {
    viz_write_bench::RunWriter<KVizWriterViz6>(state, Folder(), "writer");
}

void BM_Viz6WriteFloor(benchmark::State& state) {
    viz_write_bench::RunFloor<KVizWriterViz6>(state, Folder(), "source", "floor");
}

BENCHMARK(BM_Viz6Write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6WriteFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
