// The VIZ 5 reader's rig against a floor timed in the same run.
// Scenes: n nodes under the root (argument 0: 10^3, 1: 10^4), a bind pose holding every node with
// a matrix of its own, and a character whose base links name the first nodes; written once as a
// binary file by the VIZ 5 writer (the older form: models at the top level, the pose in the scene
// persistence block, the character in a "CHARACTER" block whose links name their models). The reader fills a fresh scene. The floor opens the same file
// with the container, reads every value of every field through its cursors and, for the pose,
// keeps each entry's node name and matrix in a std::vector; its entries are checked once
// against the pose the reader made. Destroying the read scene is not timed: the floor builds
// nothing to destroy.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file/kviz.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_writer_viz.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_character.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"

namespace {

const int kNodes[] = {1000, 10000};

// One pose entry: the node's name in the file and its matrix.
using Entry = std::pair<std::string, std::vector<double>>;

class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/trevane_bench_viz5rig_XXXXXX";
        mFolder = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    const std::string& Folder() const { return mFolder; }

private:
    std::string mFolder;
};

const std::string& RigFile(int size) {
    static const Scratch scratch;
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
    KVizWriterViz writer(&manager, nullptr);
    writer.SetFileMode(KVizWriterViz::eBinary);
    if (!writer.FileCreate(path.c_str())) return paths[size];
    KVizStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.Write(scene, options);
    options->Destroy();
    if (writer.FileClose() && written) paths[size] = path;
    return paths[size];
}

// Reads the file into a scene of the manager; the bind pose's entries when asked.
bool ReadFile(KVizSdkManager& manager, const std::string& path, std::vector<Entry>* entries) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizReaderViz reader(&manager, nullptr);
    if (!reader.FileOpen(path.c_str())) return false;
    KVizStreamOptions* options = reader.GetReadOptions(false);
    if (!options) options = reader.GetReadOptions(true);
    const bool read = options && reader.Read(scene, options);
    if (options) options->Destroy();
    if (!read || !entries) return read;
    // Every link of the character found its model by name.
    KVizCharacterLinkRecord link;
    if (scene->GetCharacterCount() != 1 ||
        !scene->GetCharacter(0)->GetCharacterLink(KVizCharacter::GetCharacterGroupElement(0, 1),
                                                  &link) ||
        !link.mNode) {
        return false;
    }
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

double ReadAllValues(KViz& viz, std::vector<Entry>& entries, bool inPoseNode);

double ReadValues(KViz& viz, std::vector<double>* into) {
    double sum = 0.0;
    for (int v = viz.FieldReadGetValueCount(); v > 0; --v) {
        switch (viz.FieldReadGetValueType()) {
            case 'S':
                sum += static_cast<double>(std::strlen(viz.FieldReadString()));
                break;
            case 'I':
            case 'C':
            case 'Y':
                sum += viz.FieldReadInt();
                break;
            case 'L':
                sum += static_cast<double>(viz.FieldReadInt64());
                break;
            default: {
                const double value = viz.FieldReadDouble();
                if (into) into->push_back(value);
                sum += value;
                break;
            }
        }
    }
    return sum;
}

// Every value of every field of the open block and the blocks below it; "PoseNode" blocks also
// give their entry.
double ReadAllValues(KViz& viz, std::vector<Entry>& entries, bool inPoseNode) {
    double sum = 0.0;
    const int fields = viz.FieldReadGetCount();
    std::vector<std::string> names;
    for (int i = 0; i < fields; ++i) names.emplace_back(viz.FieldReadGetName(i));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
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

bool Floor(const std::string& path, std::vector<Entry>& entries) {
    KViz viz;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return false;
    benchmark::DoNotOptimize(ReadAllValues(viz, entries, false));
    viz.CloseFile();
    return true;
}

void BM_Viz5ReadRig(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = RigFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    for (auto _ : state) {
        auto manager = std::make_unique<KVizSdkManager>();
        if (!ReadFile(*manager, path, nullptr)) state.SkipWithError("read failed");
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = kNodes[size];
}

void BM_Viz5ReadRigFloor(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = RigFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    {
        std::vector<Entry> read, floor;
        KVizSdkManager manager;
        if (!ReadFile(manager, path, &read) || !Floor(path, floor) || read != floor ||
            static_cast<int>(read.size()) != kNodes[size]) {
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

}  // namespace

BENCHMARK(BM_Viz5ReadRig)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz5ReadRigFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
