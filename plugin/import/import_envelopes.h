#pragma once

// Skin clusters as host envelopes: the usable clusters of each mesh, optionally normalised, the
// deformers and the mesh put in their binding poses while the envelope is made and filled, then
// put back.
#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "platform/halvex/halvex_host.h"

class KVizCluster;
class KVizGeometry;
class KVizNode;
class KVizSdkManagerBase;
class KVizUserNotification;
class OptionSets;
class PluginNodeList;

// One deformer of the envelope being made: where it binds and where it was; its children that
// are not deformers themselves are put back with it.
struct EnvelopeDeformerState {
    KVizNode* node = nullptr;
    Halvex::CRef ref;
    bool hasStaticState = false;
    KVizAffineMatrix bind;
    KVizAffineMatrix mesh;
    KVizAffineMatrix current;
    KVizAffineMatrix staticMatrix;
    std::vector<EnvelopeDeformerState> children;
};

struct EnvelopeImportContext {
    KVizSdkManagerBase* manager;  // whose bind poses are searched
    const PluginNodeList& nodes;
    OptionSets& options;
    const KVizAffineMatrix* transform;    // the run's transform matrix; null when none
    KVizUserNotification* notification;  // may be null
};

// Children first, then the node: a mesh whose skin has usable clusters gets a host envelope.
void ImportNodeEnvelopes(EnvelopeImportContext& context, KVizNode* node);

// Keeps the clusters whose link is in the node list, in node-list order; of two clusters on one
// node the later stays.
void OrderClustersByNodes(std::vector<KVizCluster*>& clusters, const PluginNodeList& nodes);

// Makes the weights of each control point sum to 1 where they fall short: a lone partial weight
// becomes 1, and the largest weight takes the shortfall. Additive clusters are left alone.
void PreNormalizeClusterWeights(KVizGeometry* geometry);

// The cluster's positive weights in percent at their control points (the later of two entries
// for one point counts). Entries whose index names no point of the row are skipped; answers
// how many.
int FillEnvelopeWeightRow(const KVizCluster& cluster, std::vector<float>& row);
