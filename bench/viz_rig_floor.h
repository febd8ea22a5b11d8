#pragma once
// The VIZ readers' rig benchmarks, one for each writer's form of the same scene.
// Scenes: n nodes under the root (argument 0: 10^3, 1: 10^4), a bind pose holding every node with
// a matrix of its own, and a character whose base links name the first nodes; written once as a
// binary file by the writer. The reader fills a fresh scene. The floor opens the same file with the
// container, reads every value of every field through its cursors and, for the pose, keeps each
// entry's node name and matrix in a std::vector; its entries are checked once against the pose the
// reader made. Destroying the read scene is not timed: the floor builds nothing to destroy.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file/kviz.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_character.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scratch_folder.h"
#include "viz_read_floor.h"
#include "bench_sizes.h"

namespace viz_rig_bench {

inline const int kNodes[] = {BenchScaled(1000), BenchScaled(10000)};

// One pose entry: the node's name in the file and its matrix.
using Entry = std::pair<std::string, std::vector<double>>;

// The file of each size, written once by a Writer that setUp has made ready: writing is not what
// is measured.
template <class Writer, class SetUp>
const std::string& RigFile(const ScratchFolder& scratch, int size, SetUp setUp) {
    static std::string paths[2];
    if (!paths[size].empty() || scratch.Folder().empty()) return paths[size];
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    KVizPose* pose = manager.CreateKVizPose("Bind", true);
    const int character = scene->CreateCharacter("Hero");
    for (int i = 0; i < kNodes[size]; ++i) {
        KVizNode* node = manager.CreateKVizNode(("node" + std::to_string(i)).c_str());
        scene->GetRootNode()->AddChild(node);
        KVizAffineMatrix matrix;
        matrix[3][0] = i;
        matrix[3][1] = 0.5 * i;
        pose->Add(node, matrix, false);
        if (i < KVizCharacter::GetCharacterGroupCount(0)) {
            KVizCharacterLinkRecord link;
            link.mNode = node;
            link.mOffsetT = KVizVec4(i, 0.0, 0.0);
            scene->GetCharacter(character)->SetCharacterLink(
                KVizCharacter::GetCharacterGroupElement(0, i), link, true);
        }
    }
    scene->ConnectSrcObject(pose);
    const std::string path = scratch.Folder() + "/rig" + std::to_string(size) + ".viz";
    Writer writer(&manager, nullptr);
    setUp(writer);
    if (!writer.FileCreate(path.c_str())) return paths[size];
    KVizStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.Write(scene, options);
    options->Destroy();
    if (writer.FileClose() && written) paths[size] = path;
    return paths[size];
}

// Reads the file into a scene of the manager; when asked, checks the scene with check and gives
// the bind pose's entries.
template <class Reader, class Check>
bool ReadFile(KVizSdkManager& manager, const std::string& path, std::vector<Entry>* entries,
              Check check) {
    KVizScene* scene = manager.CreateKVizScene();
    const bool read = viz_read_bench::ReadWith<Reader>(manager, scene, path);
    if (!read || !entries) return read;
    if (!check(*scene)) return false;
    if (scene->GetPoseCount() != 1) return false;
    const KVizPose* pose = scene->GetPose(0);
    for (int e = 0; e < pose->GetCount(); ++e) {
        std::vector<double> matrix;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) matrix.push_back(pose->GetMatrix(e)[r][c]);
        }
        entries->emplace_back(std::string("Model::") + pose->GetNode(e)->GetName(), matrix);
    }
    return true;
}

inline double ReadValues(KViz& viz, std::vector<double>* into) {
    return viz_read_bench::SumValues(viz, [into](double value) {
        if (into) into->push_back(value);
    });
}

// Every value of every field of the open block and the blocks below it; "PoseNode" blocks also
// give their entry.
inline double ReadAllValues(KViz& viz, std::vector<Entry>& entries, bool inPoseNode) {
    double sum = 0.0;
    for (const std::string& name : viz_read_bench::FieldNames(viz)) {
        while (viz.FieldReadBegin(name.c_str())) {
            if (inPoseNode && name == "Node") {
                entries.back().first = viz.FieldReadString();
            } else {
                sum += ReadValues(viz, inPoseNode && name == "Matrix" ? &entries.back().second
                                                                      : nullptr);
            }
            if (viz.FieldReadBlockBegin()) {
                const bool entry = name == "PoseNode";
                if (entry) entries.emplace_back();
                sum += ReadAllValues(viz, entries, entry);
                viz.FieldReadBlockEnd();
            }
            viz.FieldReadEnd();
        }
    }
    return sum;
}

inline bool Floor(const std::string& path, std::vector<Entry>& entries) {
    KViz viz;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return false;
    benchmark::DoNotOptimize(ReadAllValues(viz, entries, false));
    viz.CloseFile();
    return true;
}

template <class Reader>
void RunReader(benchmark::State& state, const std::string& path) {
    const int size = static_cast<int>(state.range(0));
    if (path.empty()) return state.SkipWithError("no file");
    for (auto _ : state) {
        auto manager = std::make_unique<KVizSdkManager>();
        if (!ReadFile<Reader>(*manager, path, nullptr, [](KVizScene&) { return true; })) {
            state.SkipWithError("read failed");
        }
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = kNodes[size];
}

template <class Reader, class Check>
void RunFloor(benchmark::State& state, const std::string& path, Check check) {
    const int size = static_cast<int>(state.range(0));
    if (path.empty()) return state.SkipWithError("no file");
    {
        std::vector<Entry> read, floor;
        KVizSdkManager manager;
        if (!ReadFile<Reader>(manager, path, &read, check) || !Floor(path, floor) ||
            read != floor || static_cast<int>(read.size()) != kNodes[size]) {
            return state.SkipWithError("the floor does not find the reader's pose");
        }
    }
    for (auto _ : state) {
        std::vector<Entry> entries;
        Floor(path, entries);
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = kNodes[size];
}

}  // namespace viz_rig_bench
