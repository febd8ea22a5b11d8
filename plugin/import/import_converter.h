#pragma once

// The import run: reads a file into an in-memory scene, prepares that scene for the host (take,
// renaming, name spaces, master scale, skeletons, pivots), then creates or updates the host
// objects and their animation, and puts back the host settings it changed on the way.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/converters/host_names.h"
#include "plugin/shell/scene_converter.h"

class KVizImporter;
class KVizScene;
class KVizNode;
class KVizSdkManagerBase;
class PluginNode;

// The import option indices the pass reads (each read at its use, never cached).
namespace ImportOption {
constexpr OptionIndex kLoadMode = 33;
constexpr OptionIndex kMasterScale = 34;
constexpr OptionIndex kResamplingRate = 35;
constexpr OptionIndex kImportAnimation = 36;
constexpr OptionIndex kImportCameras = 37;
constexpr OptionIndex kImportLights = 38;
constexpr OptionIndex kImportSkins = 40;
constexpr OptionIndex kMarkers = 42;  // defined by no option set: reads empty, hence false
constexpr OptionIndex kSkeletonsAsNulls = 59;
constexpr OptionIndex kKeepHalvexEffectors = 60;
constexpr OptionIndex kCharacter = 62;
constexpr OptionIndex kNameSpaceReplacement = 64;
}  // namespace ImportOption

// Catalogue messages raised by the pass.
constexpr int kMessageImportFailed = 12;
constexpr int kMessageNonConventionalChain = 22;
constexpr int kMessageNoBindPose = 29;
constexpr int kMessageRotationSpace = 32;

// The 24 import options carried over a new scene, in their fixed order.
constexpr int kCarriedImportOptionCount = 24;
using CarriedImportOptions = Halvex::CValue[kCarriedImportOptionCount];

// One host chain found below a skeleton root: its root, bones in chain order and effector.
struct ChainRecord {
    std::vector<PluginNode*> bones;
    char code = '0';
    PluginNode* root = nullptr;
    PluginNode* effector = nullptr;

    int GetBoneCount() const;
    // Element -1 is the root (the first bone without root), 0..n-1 the bones, n the effector (or
    // the last bone); null elsewhere.
    PluginNode* GetElement(int index) const;
    // 0 native layout, 1 native with a first bone the import inserted, 2 anything else.
    void GetLayoutKind(int& kind) const;
};

class ImportConverter : public SceneConverter {
public:
    explicit ImportConverter(bool silent) : SceneConverter(silent, true) {}
    ~ImportConverter() override;

    int Convert(const KString& fileName, int takeIndex) override;

    void SaveImportOptions(CarriedImportOptions& values);
    void RestoreImportOptions(const CarriedImportOptions& values);

    // Host objects (import_host_objects.cpp).
    void CollectNodes(KVizNode* node);
    void CollectNode(PluginNode* node);
    void BindExistingHostObjects(KVizScene* scene);
    void ProcessNodes(KVizScene* scene, KVizNode* node);
    void CreateOrUpdateHostObject(PluginNode* node);
    void CreateHostNull(PluginNode* node);
    void ReparentBoundEffector(PluginNode* node);
    void CreateDirectionConstraints(KVizScene* scene);
    void ImportAnimations(KVizNode* node);
    void ImportNodeAnimation(PluginNode* node, float frameRate);

    // Name spaces (import_namespaces.cpp).
    void ReplaceNamespace(KVizNode* node, KString oldNameSpace, KString newNameSpace);

    // Master scale and pivots (import_master_scale.cpp).
    void PrepareMasterScale(KVizNode* root);
    void ApplyMasterScale(KVizNode* root);
    void PreparePivots(KVizNode* node);
    void PreparePivotsOf(KVizNode* node);

    // Skeletons and host chains (import_skeletons.cpp).
    void NormalizeSkeleton(KVizNode* node, bool zeroFirst);
    // One node of the normalisation; false when its subtree is left as it is.
    bool NormalizeSkeletonNode(KVizNode* node, bool& zeroFirst);
    bool IsChainEffector(KVizNode* node);
    bool IsChainRoot(KVizNode* node);
    int BuildChain(std::vector<ChainRecord>& records, int index, KVizNode* node);
    void CreateHostChain(PluginNode* node);

    const PluginNodeList& Nodes() const { return mNodes; }
    const PluginNodeList& Targets() const { return mTargets; }
    const KVizAffineMatrix* MasterScaleMatrix() const { return mMasterScale.get(); }
    const std::vector<PluginNode*>& ScaledTopNodes() const { return mScaledTopNodes; }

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
    void ImportCustomParametersOf(KVizNode* node);

private:
    class HostSettings;
    class HostObjectsHeld;

    // The steps of Convert, one call each.
    int OpenFile(const KString& fileName);
    int ChooseTake(int& take);
    bool StartNewScene();
    bool ReadFile(KVizScene* scene);
    void ReplaceNameSpaces(KVizNode* root);
    void SelectTake(KVizScene* scene, int take);
    // For a file whose takes come with the read: the name of the take to import, or empty when
    // the number names no take of the file.
    static KString TakeOfReadFile(KVizScene* scene, int take);
    void PrepareScene(KVizScene* scene);
    void CreateHostObjects(KVizScene* scene);
    void ImportChainAnimation(KVizNode* root);
    void ImportBindPosesAndEnvelopes(KVizScene* scene);
    void ImportAmbientLight(KVizScene* scene);
    void FreeMaterialHostReferences();

    Halvex::CValue Option(OptionIndex index) const;
    bool OptionOn(OptionIndex index) const { return static_cast<bool>(Option(index)); }
    KVizUserNotification* Notification() const;
    PluginNode* NewPluginNode(const char* name);
    void InsertFirstBone(KVizNode* node, KVizNode* parent);
    void CreateHostChainOf(ChainRecord& record);

    PluginNodeList mNodes;
    PluginNodeList mTargets;
    std::vector<PluginNode*> mScaledTopNodes;
    std::vector<PluginNode*> mIdentityVizRoots;
    // The master-scale matrix; null while the scale is 1.
    std::unique_ptr<KVizAffineMatrix> mMasterScale;
};

// Gives every node that carried a name space (other than nulls) a parent named after it; with
// strip, every node loses the name space in its own name.
void InsertNamespaceNodes(DuzuviRdkManager* manager, KVizNode* node, bool strip);
// The dots and control characters of node names are part of the names, not separators nor
// characters to drop unseen, and so are the duplicate marks an object's own name holds (the
// export says which): hidden before the name-space decoding and the name-space nodes, shown
// after them, so that the host names hold them and the renaming for the host says each name it
// changes. A name that is a duplicate mark alone is an unnamed node's.
void HideDottedNames(KVizNode* root);
void ShowDottedNames(KVizNode* root);
// The name each node below the root has in the file, before the import renames any.
std::unordered_map<const KVizNode*, std::string> FileNamesOf(KVizNode* root);
// Gives the nodes below the root names the host can hold, each unique among its siblings; every
// name changed is said in the host log, with the file's name of the node when the renaming for the
// host changed it before (fileNames: FileNamesOf before that renaming).
void MakeHostNamesHoldable(KVizNode* root, const std::unordered_map<const KVizNode*, std::string>& fileNames);
// Adds the cluster count of the node's geometry and of every node below it.
void CountSkinClusters(KVizNode* node, int& count);
// A direction constraint on the host object towards the target.
void AddDirectionConstraintTo(const Halvex::CRef& object, const Halvex::CRef& target, const KVizVec4& direction,
                              const Halvex::CRef& upVectorReference, const KVizVec4& upVector);
// The frame rate the pass uses: the given one when it is finite and above 0, else 30 with a
// warning in the notification (when there is one).
double UsableFrameRate(double rate, KVizUserNotification* notification);
