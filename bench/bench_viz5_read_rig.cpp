// The VIZ 5 reader's rig against a floor timed in the same run (scenes and floor: viz_rig_floor.h).
// The file has the older form: models at the top level, the pose in the scene persistence block,
// the character in a "CHARACTER" block whose links name their models.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_writer_viz.h"
#include "viz_rig_floor.h"

namespace {

const std::string& RigFile(int size) {
    static const ScratchFolder scratch("viz5rig");
    return viz_rig_bench::RigFile<KVizWriterViz>(
        scratch, size, [](KVizWriterViz& writer) { writer.SetFileMode(KVizWriterViz::eBinary); });
}

// Every link of the character found its model by name.
bool LinksFound(KVizScene& scene) {
    KVizCharacterLinkRecord link;
    return scene.GetCharacterCount() == 1 &&
           scene.GetCharacter(0)->GetCharacterLink(KVizCharacter::GetCharacterGroupElement(0, 1),
                                                   &link) &&
           link.mNode;
}

void BM_Viz5ReadRig(benchmark::State& state) {
    viz_rig_bench::RunReader<KVizReaderViz>(state, RigFile(static_cast<int>(state.range(0))));
}

void BM_Viz5ReadRigFloor(benchmark::State& state) {
    viz_rig_bench::RunFloor<KVizReaderViz>(state, RigFile(static_cast<int>(state.range(0))),
                                           LinksFound);
}

}  // namespace

BENCHMARK(BM_Viz5ReadRig)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz5ReadRigFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
