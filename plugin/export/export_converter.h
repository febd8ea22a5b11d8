#pragma once

// The export run: reads the open host scene, builds a VIZ scene of it and writes that scene to a
// file through the writer its extension (and the "AsciiVIZ" option) selects. The host scene is
// only read; every SDK object made here dies with the run's manager.
#include <vector>

#include "platform/halvex/halvex_host.h"
#include "plugin/converters/host_names.h"
#include "plugin/shell/scene_converter.h"

class KVizPose;

// The export option indices the pass and its sub-passes read (each read at its use).
namespace ExportOption {
constexpr OptionIndex kAsciiViz = 5;
constexpr OptionIndex kMasterScale = 6;
constexpr OptionIndex kExportAnimation = 8;
constexpr OptionIndex kEmbedTextures = 9;
constexpr OptionIndex kExportCameras = 11;
constexpr OptionIndex kExportLights = 12;
constexpr OptionIndex kExportGeometry = 13;
constexpr OptionIndex kExportSkins = 14;
constexpr OptionIndex kBindPose = 16;
constexpr OptionIndex kKeepHalvexEffectors = 67;
}  // namespace ExportOption

class ExportConverter : public SceneConverter {
public:
    explicit ExportConverter(bool silent) : SceneConverter(silent, false) {}
    int Convert(const KString& fileName, int takeIndex) override;

    // ---- envelopes, bind pose and custom parameter sets (export_envelopes.cpp,
    // export_custom_parameters.cpp) ----
    // Clusters for the envelopes of the node's subtree and, with a pose, the bind pose entries;
    // fills the failure flag and the list of nodes without a static kinematic state.
    void ExportEnvelopes(KVizNode* node, KVizPose* pose);
    // The envelopes of the whole scene when skins and geometry are exported, with the bind pose
    // "BIND_POSES" when asked for (kept only when it holds entries and had no conflict).
    void ExportSkinsAndBindPose();
    bool HasBindPoseFailed() const { return mBindPoseFailed; }
    const std::vector<PluginNode*>& GetNodesWithoutStaticState() const { return mNodesWithoutStaticState; }
    // User properties for the custom parameters of the node's subtree (children first).
    void ExportCustomParameterSets(KVizNode* node);
    void ExportCustomParameterSetsOf(KVizNode* node);

    // The per-node walk (export_node_walk.cpp): every node with a host object and a converter,
    // then its children; one progress step per node visited. In, Out and Rate are the host's play
    // control (frames and frames per second).
    void ExportNodes(KVizNode* node, float in, float out, float rate);
    void ExportNode(KVizNode* node, float in, float out, float rate);
    // The look-at and up-vector targets of the host objects of one type ("light", "camera"; null:
    // every kind but lights and cameras) from their direction constraints
    // (export_look_at_targets.cpp).
    void ExportLookAtTargets(const char* type);

    const PluginNodeList& GetNodeList() const { return mNodes; }
    KVizScene* GetScene() const { return mScene; }

protected:
    // Per-node work shared by the walk and its tests.
    bool IsExportedNode(const PluginNode* node) const;

    // The nodes made for host objects, in the order the host objects were found.
    PluginNodeList mNodes;
    // The envelope pass's state: the failure flag and its lists.
    bool mBindPoseFailed = false;
    std::vector<PluginNode*> mNodesWithoutStaticState;
    std::vector<PluginNode*> mBindPoseNodes;

private:
    // The steps of Convert, in order; each reads what it needs of the options itself.
    int PrepareExporter(const KString& fileName);
    bool AskForOptions();
    void StartProgress();
    void CreateScene();
    void CreateNodes(const Halvex::Model& sceneRoot, const Halvex::Scene& hostScene);
    void BuildHierarchy(const Halvex::Model& sceneRoot);
    void SetDefaultCamera();
    void ExportTargets();
    void ExportAmbientLight(const Halvex::Model& sceneRoot);
    void ReadPlayControl();
    void ExportTimeMode();
    void RunNodeWalk();
    void HandleEffectors();
    void ApplyMasterScale();
    void ExportTakes();
    void PreparePivots(const KString& fileName);
    void ApplyNameSpaces();
    void RenameForExport();
    int WriteFile(const KString& fileName);

    // The current time's play control and the frame rates, checked.
    float mIn = 1.0f;
    float mOut = 100.0f;
    float mRate = 30.0f;
    double mResamplingRate = 30.0;
    // The camera node of a scene with exactly one camera.
    PluginNode* mDefaultCamera = nullptr;
    bool mSingleCamera = false;
};

// The name-space pass: a node whose name space differs from its parent's gets the parent's name
// space in front of its own, over the whole subtree (export_name_spaces.cpp). The manager is not
// used.
void ApplyParentNamespaces(KVizSdkManager* manager, KVizNode* node);
// Every node below the root whose name holds a duplicate or case mark of its own gets
// kOwnMarksMark after it (export_name_spaces.cpp).
void MarkOwnNameMarks(KVizNode* root);

// A camera or light turned onto the file's axes by its post-rotation (the converters give it one)
// turns for its own sake: its children are re-expressed in the turned frame, so that every child
// stands where the host has it.
void KeepChildrenOfTurnedNodes(KVizNode* root);

// Makes the geometric transform of the nodes of the tree neutral: the host's pivots, which the
// node walk copies there, move nothing in the host (export_node_walk.cpp). With
// keepWhereNothingMoves, nodes without geometry keep the values.
void DropGeometricTransforms(KVizNode* root, bool keepWhereNothingMoves);
// Whether the writer of the file name is a VIZ writer, which keeps a node's geometric transform
// as values; COLLADA's gives it a node of its own, which reads back as an object the host never
// had (export_writer.cpp).
bool IsVizWriterFor(const char* fileName, bool ascii);

// Resets both pivot sets of the node and its subtree to set 0's values, clearing the light's
// and camera's geometric offset from set 0; true when the subtree holds a light or a camera. For
// a VIZ file (vizFile), a node whose transform state is still to be made keeps it so.
bool PreparePivotSets(KVizNode* node, bool vizFile = false);

// The writer entry of a file name: the first writer whose extension is the name's (letter case
// ignored), switched to "VIZ ascii (*.viz)" for a VIZ file when ascii is asked; -1 when no writer
// knows the extension (export_writer.cpp).
int FindWriterForFileName(const char* fileName, bool ascii);
// The extensions the writers know, for the message of an unknown one ("viz, dxf, 3ds...").
KString KnownWriterExtensions();

// A frame rate that can drive sampling: above 0 and at most one frame per time tick, else 30
// (with warn set).
double UsableFrameRate(double rate, bool& warn);
