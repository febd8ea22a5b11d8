#pragma once
// The animated scene of the VIZ 6 write and read benchmarks' animated cases: n nodes, each with a
// mesh of 8 quads and three channels (T.X, T.Y, R.Z) of 100 keys in one take, the keys as the
// plug-in's export makes them from the host's curves: cubic with user tangents and both weights,
// so that a key takes in a file what an exported key takes (at 10^3 nodes, about 27 MB).
#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "formats/viz/tests/viz6_test_scene.h"

namespace viz_animated_bench {

constexpr int kKeys = 100;

inline void UserKeys(KFCurve* curve, float scale) {
    for (int k = 0; curve && k < kKeys; ++k) {
        const KTime time(KTime::kTicksPerSecond / 30 * k);
        curve->KeySet(k, time, scale * static_cast<float>(k), KFCURVE_INTERPOLATION_CUBIC,
                      KFCURVE_TANGENT_USER, 0.0f, 0.0f, KFCURVE_WEIGHT_MASK);
    }
}

inline KVizScene* AnimatedScene(KVizSdkManager& manager, int nodes) {
    KVizScene* scene = manager.CreateKVizScene();
    for (int i = 0; i < nodes; ++i) {
        KVizNode* node = manager.CreateKVizNode(("node" + std::to_string(i)).c_str());
        node->SetNodeAttribute(viz6_test::QuadStrip(manager, ("mesh" + std::to_string(i)).c_str(), 8));
        scene->GetRootNode()->AddChild(node);
        KVizTakeNode* take = node->CreateTakeNode("Take 001");
        if (!take) continue;
        UserKeys(take->GetTranslationXCurve(), 1.0f);
        UserKeys(take->GetTranslationYCurve(), 0.5f);
        UserKeys(take->GetRotationZCurve(), 2.0f);
    }
    return scene;
}

}  // namespace viz_animated_bench
