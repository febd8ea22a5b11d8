#pragma once

#include "plugin/shell/scene_converter.h"

class KVizAffineMatrix;
class KVizSdkManagerBase;
class PluginNodeList;

// The import run: reads a file into the open host scene.
class ImportConverter : public SceneConverter {
public:
    explicit ImportConverter(bool silent) : SceneConverter(silent, true) {}
    int Convert(const KString& fileName, int takeIndex) override;

    // ---- envelopes, chain animation and custom parameters (import_envelopes.cpp,
    // import_chain_animation.cpp, import_custom_parameters.cpp) ----
    // Host envelopes for the skinned meshes of the node's subtree; transform is the run's
    // transform matrix (null when none).
    void ImportEnvelopes(const PluginNodeList& nodes, KVizNode* node, const KVizAffineMatrix* transform = nullptr);
    // Effector curves re-plotted relative to their chain roots.
    void PlotEffectorAnimation(const PluginNodeList& nodes, KVizNode* root, KVizSdkManagerBase* manager);
    // Animation of remapped chain elements re-expressed for their host bones.
    void ConvertChainAnimation(const PluginNodeList& nodes, KVizNode* root, KVizSdkManagerBase* manager);
    // Host custom parameters for the user properties of the node's subtree.
    void ImportCustomParameters(KVizNode* node);
};
