// Storing and retrieving a curve-node tree (translation, rotation and scaling groups: nine curves
// of N keys, a mix of auto, user and linear keys) in a binary VIZ file, against the floor of the
// same run: the same keys' raw parts (time, value, flags) written as three values per key through
// the same container and stream, and read back. Argument: keys per curve, 10^4 and 10^5.
//
// Both sides allocate and free tens of megabytes per iteration; the C library would hand them
// back to the system and fault them in again, whose cost on a loaded virtual machine swamps
// what is measured and varies from run to run. The allocator is told to keep them.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "core/plug/kdata_type.h"
#include "file/kviz.h"

namespace {

constexpr std::int64_t kTicksPerFrame = 1539538600LL;

const bool kAllocatorKeepsMemory = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/trevane_bench_kfcurve_XXXXXX";
        mFolder = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    std::string Path(const std::string& name) const { return mFolder + "/" + name; }

private:
    std::string mFolder;
};

const Scratch& Folder() {
    static const Scratch scratch;
    return scratch;
}

struct NodeDeleter {
    void operator()(KFCurveNode* node) const { delete node; }
};
using NodePtr = std::unique_ptr<KFCurveNode, NodeDeleter>;

KFCurve* MakeCurve(int keys, float phase) {
    KFCurve* curve = KFCurve::Create();
    curve->ReserveKeys(keys);
    for (int i = 0; i < keys; ++i) {
        const KTime time(i * kTicksPerFrame);
        const float value = phase + static_cast<float>(i % 97) * 0.125f;
        switch (i % 3) {
            case 0: curve->KeySet(i, time, value); break;
            case 1:
                curve->KeySet(i, time, value, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER,
                              0.5f, -0.25f);
                break;
            default: curve->KeySet(i, time, value, KFCURVE_INTERPOLATION_LINEAR); break;
        }
    }
    return curve;
}

NodePtr MakeTree(int keys) {
    NodePtr root(KFCurveNode::Create("Defaults", nullptr));
    const char* groups[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    const char* axes[3] = {"X", "Y", "Z"};
    for (int g = 0; g < 3; ++g) {
        KFCurveNode* group = KFCurveNode::Create(groups[g], KDataType::Find(groups[g]), g + 1);
        for (int a = 0; a < 3; ++a) {
            KFCurveNode* leaf = KFCurveNode::Create(axes[a], nullptr);
            leaf->SetCurve(MakeCurve(keys, static_cast<float>(g * 3 + a)));
            group->Add(leaf);
        }
        root->Add(group);
    }
    return root;
}

const KFCurveNode& Tree(int keys) {
    static std::map<int, NodePtr> trees;
    NodePtr& tree = trees[keys];
    if (!tree) tree = MakeTree(keys);
    return *tree;
}

std::string TreePath(int keys) {
    return Folder().Path("tree" + std::to_string(keys) + ".viz");
}
std::string RawPath(int keys) {
    return Folder().Path("raw" + std::to_string(keys) + ".viz");
}

void StoreTree(const KFCurveNode& root, const std::string& path) {
    KViz viz;
    viz.CreateFile(path.c_str(), true, false, nullptr);
    viz.FieldWriteBegin("Take");
    viz.FieldWriteBlockBegin();
    for (int i = 0; i < root.GetCount(); ++i) {
        root.Get(i)->StoreChannel(&viz, false, true, true, "Channel", true, false);
    }
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
    viz.CloseFile();
}

void StoreRaw(const KFCurveNode& root, const std::string& path) {
    KViz viz;
    viz.CreateFile(path.c_str(), true, false, nullptr);
    for (int g = 0; g < root.GetCount(); ++g) {
        for (int a = 0; a < root.Get(g)->GetCount(); ++a) {
            const KFCurve& curve = *root.Get(g)->Get(a)->GetCurve();
            viz.FieldWriteBegin("Key");
            for (int i = 0; i < curve.GetKeyCount(); ++i) {
                const KFCurveKeyRecord& key = *curve.GetKeyRecord(i);
                viz.FieldWriteInt64(key.GetTime().Get());
                viz.FieldWriteDouble(key.GetValue());
                viz.FieldWriteInt(key.GetFlags());
            }
            viz.FieldWriteEnd();
        }
    }
    viz.CloseFile();
}

int RetrieveTree(const std::string& path) {
    KViz viz;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return -1;
    NodePtr root(KFCurveNode::Create("Defaults", nullptr));
    viz.FieldReadBegin("Take");
    viz.FieldReadBlockBegin();
    while (KFCurveNode::RetrieveChannel(&viz, root.get(), false, true, true)) {
    }
    return root->KeyGetCount();
}

// The floor reads into curves too, nine of them alive until the end like the tree's, so that
// both sides pay the same key storage.
double RetrieveRaw(const std::string& path) {
    KViz viz;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return -1.0;
    double sum = 0.0;
    std::vector<std::unique_ptr<KFCurve>> curves;
    while (viz.FieldReadBegin("Key")) {
        const int count = viz.FieldReadGetValueCount() / 3;
        curves.push_back(std::make_unique<KFCurve>());
        KFCurve& curve = *curves.back();
        curve.KeyModifyBeginReserve(count);
        for (int i = 0; i < count; ++i) {
            KFCurveKeyRecord& key = *curve.GetKeyRecord(i);
            key.SetTime(KTime(viz.FieldReadInt64()));
            key.SetValue(static_cast<float>(viz.FieldReadDouble()));
            key.SetFlags(viz.FieldReadInt());
        }
        curve.KeyModifyEndSetCount(count);
        sum += curve.GetKeyValue(count - 1);
        viz.FieldReadEnd();
    }
    return sum;
}

void BM_StoreCurveNode(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const KFCurveNode& tree = Tree(keys);
    for (auto _ : state) StoreTree(tree, TreePath(keys));
    state.SetItemsProcessed(state.iterations() * 9 * keys);
}

void BM_StoreRawFloor(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const KFCurveNode& tree = Tree(keys);
    for (auto _ : state) StoreRaw(tree, RawPath(keys));
    state.SetItemsProcessed(state.iterations() * 9 * keys);
}

void BM_RetrieveCurveNode(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    StoreTree(Tree(keys), TreePath(keys));
    for (auto _ : state) benchmark::DoNotOptimize(RetrieveTree(TreePath(keys)));
    state.SetItemsProcessed(state.iterations() * 9 * keys);
}

void BM_RetrieveRawFloor(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    StoreRaw(Tree(keys), RawPath(keys));
    for (auto _ : state) benchmark::DoNotOptimize(RetrieveRaw(RawPath(keys)));
    state.SetItemsProcessed(state.iterations() * 9 * keys);
}

BENCHMARK(BM_StoreCurveNode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreRawFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveCurveNode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveRawFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
