#pragma once

#include "plugin/export/export_envelopes.h"
#include "plugin/shell/scene_converter.h"

class KVizPose;
class PluginNodeList;

// The export run: reads the open host scene and writes it to a file.
class ExportConverter : public SceneConverter {
public:
    explicit ExportConverter(bool silent) : SceneConverter(silent, false) {}
    int Convert(const KString& fileName, int takeIndex) override;

    // ---- envelopes, bind pose and custom parameter sets (export_envelopes.cpp,
    // export_custom_parameters.cpp) ----
    // Clusters for the envelopes of the node's subtree and, with a pose, the bind pose entries.
    void ExportEnvelopes(const PluginNodeList& nodes, KVizNode* node, KVizPose* pose);
    EnvelopeExportState& GetEnvelopeState() { return mEnvelopeState; }
    // User properties for the custom parameters of the node's subtree (children first).
    void ExportCustomParameterSets(KVizNode* node);

private:
    EnvelopeExportState mEnvelopeState;
};
