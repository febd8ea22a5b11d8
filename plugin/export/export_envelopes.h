#pragma once

// Host envelopes as skin clusters, and the bind pose that records where the skinned objects and
// their deformers were when they were bound.
#include <vector>


class KVizNode;
class KVizPose;
class KVizSdkManager;
class KVizUserNotification;
class PluginNode;
class PluginNodeList;

// Everything the walk works with.
struct EnvelopeExportContext {
    KVizSdkManager& manager;
    const PluginNodeList& nodes;
    KVizPose* pose;  // null: clusters only
    // Set at the first pose entry that cannot be added: the pose is then dropped by the export
    // pass, and nothing more goes into it; the envelopes themselves are still exported.
    bool& bindPoseFailed;
    // Nodes below a deformer whose host object has no static kinematic state, each once.
    std::vector<PluginNode*>& withoutStaticState;
    KVizUserNotification* notification;  // may be null
};

// Walks the node and its subtree (a node before its children), exporting the envelopes of every
// host object met.
void ExportNodeEnvelopes(EnvelopeExportContext& context, KVizNode* node);

// Adds every node below the node (through nodes bound to host objects) whose host object has no
// static kinematic state, once each.
void CollectNodesWithoutStaticState(KVizNode* node, std::vector<PluginNode*>& list);

// The control-point index of a host point: NURBS surfaces number their points V first.
int EnvelopeControlPointIndex(int point, int uCount, int vCount);
