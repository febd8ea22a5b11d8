// Curve and curve-node file forms from untrusted bytes: every top-level "Channel" tree is read
// (with a time-warp set installed), every top-level curve block too, and what was read is stored
// again. Nothing may crash, hang or allocate beyond what the file holds.
#include <memory>

#include "animation/kanimation_settings.h"
#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "core/support/kmemory.h"
#include "core/support/ksorted_map.h"
#include "viz_fuzz_walk.h"

namespace {

struct NodeDeleter {
    void operator()(KFCurveNode* node) const { delete node; }
};
using NodePtr = std::unique_ptr<KFCurveNode, NodeDeleter>;

void StoreAgain(KFCurveNode& root) {
    KViz out;
    void* block = KMemoryMalloc(64);
    if (!out.CreateOnBuffer(block, 64, true, false, nullptr)) return;
    for (int i = 0; i < root.GetCount(); ++i) {
        root.Get(i)->StoreChannel(&out, false, true, false, "Channel", true, i % 2 == 1);
    }
    void* written = nullptr;
    std::uint32_t size = 0;
    out.CloseFile(&written, &size);
    KMemoryFree(written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = viz_fuzz::ScratchPath();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    KViz viz;
    if (viz.OpenFile(path.c_str(), false, true, nullptr)) {
        // A warp kept alive by a holder (id 2), and the root itself (id 1), so that a warp that
        // would hold its own node is tried too.
        NodePtr holder(KFCurveNode::Create("Holder", nullptr));
        KFCurveNode* warp = KFCurveNode::Create("TimeWarp", nullptr);
        holder->SetTimeWarp(warp);
        NodePtr root(KFCurveNode::Create("Defaults", nullptr));
        KSortedMap set(8);
        set.Add(KTimeWarpSetKey(1), root.get());
        set.Add(KTimeWarpSetKey(2), warp);
        SetTimeWarpSet(&set);
        while (KFCurveNode::RetrieveChannel(&viz, root.get(), false, true, true)) {
        }
        SetTimeWarpSet(nullptr);
        for (int n = 0; viz.FieldReadBeginInstance("Curve", n); ++n) {
            if (viz.FieldReadBlockBegin()) {
                std::unique_ptr<KFCurve> curve(KFCurve::ReadNewFromFile(&viz, false, true));
                viz.FieldReadBlockEnd();
            }
            viz.FieldReadEnd();
        }
        StoreAgain(*root);
    }
    std::remove(path.c_str());
    return 0;
}
