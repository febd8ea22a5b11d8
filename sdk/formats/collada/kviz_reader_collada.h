#pragma once
// KVizReaderCollada: the reader of COLLADA 1.4 documents (".dae"). The I/O plug-in registry builds
// it for the "dae" entry; the importer drives it through the KVizReader operations. Read parses
// the whole document into a libxml2 tree, then walks it: the libraries fill the reader's look-up
// tables (geometries, cameras, lights, controllers, images, effects, materials, visual scenes),
// the "scene" element merges the visual scene it names into the scene being read, and the
// animations are keyed last, on the merged nodes.
//
// Every problem is reported as a detail of user-notification message 6, prefixed "ERROR: " or
// "Warning: "; an error stops the read, a warning does not. Everything read from the document is
// untrusted: counts and indexes are checked before they size or index anything, and libxml2's own
// limits (nesting depth, entity expansion, no network, no external entities) bound every walk.
//
// One reader object serves one Read.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"
#include "core/support/kstring.h"
#include "core/support/ktime.h"
#include "formats/collada/kviz_collada_id_table.h"
#include "io/kviz_reader.h"

struct _xmlDoc;
struct _xmlNode;
typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

class KVizCamera;
class KVizCluster;
class KVizGeometry;
class KVizGeometryBase;
class KVizImporter;
class KVizLayerContainer;
class KVizLayerElementFactory;
class KVizLight;
class KVizMesh;
class KVizNode;
class KVizNodeAttribute;
class KVizObject;
class KVizPose;
class KVizScene;
class KVizSceneInfo;
class KVizSdkManagerBase;
class KVizSkeleton;
class KVizSurfaceMaterial;
class KVizTexture;
struct ColladaController;
struct ColladaMatrixNode;
struct ColladaMeshScratch;
struct ColladaMorphTarget;
struct ColladaNodeFrame;
struct ColladaTextureBinding;
struct ColladaTextureBindingList;
struct ColladaVisualScene;

// What an animatable value is: the name of the element that carries the sid ("translate",
// "rotate", "scale", "xfov", "color"...) and, for transforms, the axis (0 X, 1 Y, 2 Z; -1 for a
// rotate about another axis). A translate or scale is filed with axis 0: it animates all three.
struct ColladaAnimationTarget {
    KString mKind;
    int mAxis;
};

// A table from ids to objects: the first entry of a key wins, as in a list searched from its
// start; later entries of the same key are kept out.
template <class T>
class ColladaLookup {
public:
    // True when the key was new.
    bool Add(const KString& key, T* value) {
        return mEntries.Insert(std::string_view(key.Buffer(), key.GetLen()), value).second;
    }
    // False when the key is unknown; a known key may hold null.
    bool Find(const char* key, T*& value) const {
        T* const* found = mEntries.Find(key ? key : "");
        if (!found) return false;
        value = *found;
        return true;
    }
    T* Get(const char* key) const {
        T* value = nullptr;
        return Find(key, value) ? value : nullptr;
    }
    bool Contains(const char* key) const { return mEntries.Find(key ? key : "") != nullptr; }
    void Set(const KString& key, T* value) { *mEntries.Insert(key.Buffer(), nullptr).first = value; }
    // Room for count keys, made once.
    void Reserve(std::size_t count) { mEntries.Reserve(count); }

private:
    ColladaIdTable<T*> mEntries;
};

class KVizReaderCollada : public KVizReader {
public:
    explicit KVizReaderCollada(KVizSdkManagerBase* manager);
    ~KVizReaderCollada() override;

    // Opens the file to prove it can be read (the parser reads it again by its name); error 3
    // when it cannot be opened.
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    // New Collada read options made through the manager: "START" and "FRAME COUNT" from the
    // reader, the default time mode's rate. Null (error 3) without an open file.
    KVizStreamOptions* GetReadOptions(bool parseFile) override;
    // Error 6 without options; error 0 "Unable to parse xml/dae file\n" when the document cannot be
    // parsed or its walk fails.
    bool ReadScene(KVizScene* scene, KVizStreamOptions* options) override;

    // ---- the pure steps, for their own tests ----
    // Splits an animation target "node/path.member" (or "source(member)") into its parts.
    static void ParseAnimationTarget(const KString& target, KString& node, KString& path,
                                     KString& member);
    // The rotation order (0 XYZ ... 5 ZYX) of rotate elements met about X, Y and Z at the given
    // positions (-1: none), count rotates in all.
    static int RotationOrderFromAxes(const int positions[3], int count);
    // The Euler angles of a rotate of angle degrees about (x, y, z): an axis X, Y or Z sets that
    // component of angles and the axis (0, 1, 2); any other axis replaces all three and leaves the
    // axis untouched.
    static KVizVec4 RotateAngles(double x, double y, double z, double angle, int& axis,
                                 const KVizVec4& angles);
    // The camera matrix of a lookat element's eye, interest and up (up normalised in place); the
    // view is re-orthogonalised, and an up parallel to the view is replaced by another axis.
    static KVizAffineMatrix LookAtMatrix(const KVizVec4& eye, const KVizVec4& interest,
                                         KVizVec4& up);

private:
    struct XmlDocDeleter {
        void operator()(xmlDoc* document) const;
    };
    struct FileCloser {
        void operator()(std::FILE* file) const;
    };

    // ---- messages ----
    void AddError(const KString& text);
    void AddWarning(const KString& text);
    // The warning, only the first time the key is met by this reader.
    void AddWarningOnce(const char* key, const KString& text);
    bool FirstReport(const char* key);

    // ---- frame and document ----
    void ResetReadOptions();
    bool ReadDocument(KVizScene* scene, KVizStreamOptions* options);
    bool ImportCollada(KVizScene* scene, xmlNode* root);
    bool ImportAsset(xmlNode* asset, KVizScene* scene, KVizSceneInfo* info);
    // Destroys the scene information the read made, which the scene has not taken.
    void DropSceneInfoRead();
    bool CheckColladaVersion();
    bool ImportLibrary(KVizScene* scene, xmlNode* library);
    bool ImportScene(KVizScene* scene, xmlNode* sceneElement);
    bool ImportRootChild(KVizScene* scene, xmlNode* root, xmlNode* child);
    bool ImportMaterialLibraries(KVizScene* scene, xmlNode* root, xmlNode* materials);
    void HookUpMaterials(KVizScene* scene);
    void FinishTake(KVizScene* scene);
    static bool HoldsTake(KVizScene* scene);

    // ---- cameras and lights ----
    bool ReadCamera(xmlNode* camera);
    void ReadCameraProjection(xmlNode* projection, KVizCamera* camera, const KString& id);
    void ReadMayaCamera(xmlNode* technique, KVizCamera* camera, const KString& id);
    bool ReadLight(KVizScene* scene, xmlNode* light);
    void RegisterParameterTarget(const KString& ownerId, xmlNode* parameter);

    // ---- node tree ----
    bool ReadVisualScene(xmlNode* visualScene);
    bool ReadNode(xmlNode* element, KVizNode* node);
    bool ReadNodeTree(xmlNode* element, KVizNode* node, std::vector<ColladaNodeFrame>& frames);
    // The steps of ReadNode's walk: a node's transforms read and its frame pushed; one child of
    // the node on top read (a child node pushes its own frame); a node whose children are all
    // read given its default attribute.
    bool BeginNode(xmlNode* element, KVizNode* node, std::vector<ColladaNodeFrame>& frames);
    bool ReadNodeChild(const ColladaNodeFrame& frame, xmlNode* child,
                       std::vector<ColladaNodeFrame>& frames);
    bool FinishNode(const ColladaNodeFrame& frame);
    static bool HoldsAttribute(const KVizNode* node);
    void AddTreeChild(KVizNode* parent, KVizNode* child);
    bool AcceptNodeId(const char* id);
    bool ReadInstance(xmlNode* element, xmlNode* instance, KVizNode* node);
    bool ReadFurtherInstance(xmlNode* element, xmlNode* instance, KVizNode* node,
                             const KVizAffineMatrix* carried);
    void InstanceController(ColladaController& controller, KVizNode* node);
    // The instance's material bindings checked against the symbols of the library geometry and,
    // when apply is set, made on the node's own geometry.
    bool BindMaterials(xmlNode* instance, KVizNode* node, KVizLayerContainer* library, bool apply);
    // Gives the node the mesh an earlier instance of the same library mesh with the same
    // bindings made; false when there is none yet.
    bool ShareInstancedMesh(xmlNode* instance, KVizNode* node, KVizNodeAttribute* library);
    // Whether the document names the library geometry once, in one instance_geometry, so that
    // its node may take it instead of a copy.
    bool IsSoleUse(const char* id, const KVizNodeAttribute* geometry);
    // Counts, once, the times the whole document names each geometry (see IsSoleUse).
    void CountGeometryUses();
    // Frees an element the read is done with (a geometry, or a node of a document without
    // animations), once the geometries' uses are counted over the whole document.
    void FreeReadElement(xmlNode* element);
    bool InstanceNodeAttribute(xmlNode* element, KVizNode* node, KVizNodeAttribute* attribute);
    void InstanceCamera(xmlNode* element, KVizNode* node, KVizCamera* library);
    bool TakeOverJointLinks(KVizNode* node);
    void CopyCameraAttribute(KVizCamera* target, KVizCamera* source);
    void CopyLightAttribute(KVizLight* target, KVizLight* source);
    void CopySkeletonAttribute(KVizSkeleton* target, KVizSkeleton* source);
    // A scene's nodes by name: the first of each name as the scene lists them.
    using NodesByName = std::unordered_map<std::string, KVizNode*>;
    void CopyPose(KVizPose* target, KVizPose* source, const NodesByName* remap);
    // The scene's node made from the first node element of the visual scene that instances the
    // id; null when there is none.
    KVizNode* FindInstancingNode(KVizScene* scene, const KString& id);

    // ---- node transforms ----
    // The local matrix of the node element's transform children in document order; false when
    // it has none, or a lookat that places the node otherwise.
    static bool DocumentLocalMatrix(xmlNode* element, KVizAffineMatrix& local);
    // The node takes the document's local matrix (own: DocumentLocalMatrix's answer) when its
    // transform values cannot hold what the elements say (plain: its translation and scaling
    // hold them as read).
    void ComposeNodeTransforms(KVizNode* node, bool own, bool plain,
                               const KVizAffineMatrix& document);
    void TurnToSceneAxes(KVizNode* node, const KVizVec4& turn);
    // The children of the cameras and lights turned to the scene's axes, re-expressed in the
    // turned frames once their animation is read.
    void KeepChildrenOfTurnedNodes();
    KString SamplerImage(xmlNode* texture, const KString& samplerSid);
    KString ShapeName(KVizMesh* mesh, const KString& targetId);
    bool IsMorphTargetNode(xmlNode* element) const;
    void WarnUnlinkedJoints();
    // Also gives DocumentLocalMatrix's answer for the element, which the node's children need.
    bool ReadNodeTransforms(xmlNode* element, KVizNode* node, bool& own, bool& lookAt,
                            KVizAffineMatrix& local);
    void ReadNodeRotate(xmlNode* rotate, KVizNode* node, const KString& key, int positions[3],
                        int& counter, KVizVec4& rotation);
    // The translate's value, set where its sid says; true for one of a pivot.
    bool ReadNodeTranslate(xmlNode* translate, KVizNode* node, const KString& key, KVizVec4& value);
    KVizVec4 ReadRotate(xmlNode* rotate, int* axis, const KVizVec4& angles);
    bool ReadLookAt(xmlNode* element, KVizVec4& eye, KVizVec4& interest, KVizVec4& up,
                    KVizAffineMatrix& matrix);
    void AddAnimationTarget(const KString& key, const char* kind, int axis);
    // Keeps what the keys of a node's animated matrix need: its element, the rotation its sheared
    // parent left it (null: none) and its own geometric rotation (null: none).
    void NoteMatrixNode(xmlNode* element, KVizNode* node, const KVizAffineMatrix* carriedIn,
                        const KVizAffineMatrix* geometric);
    // What NoteMatrixNode kept of the node of that name, or its element alone in `plain`; null
    // when the document has no node element of that id.
    const ColladaMatrixNode* FindMatrixNode(const KString& name, ColladaMatrixNode& plain);

    // ---- materials, effects and images ----
    bool ReadImage(xmlNode* image);
    bool ReadEffect(xmlNode* effect);
    void ReadEffectParameter(xmlNode* parameter, KVizSurfaceMaterial* material, int model,
                             const KString& effectId);
    bool ReadEffectTexture(xmlNode* texture, const KString& effectId, int channel);
    bool ReadMaterial(xmlNode* material);

    // ---- controllers ----
    bool ReadController(xmlNode* controller);
    bool ReadSkin(xmlNode* skin, ColladaController& record, bool& dropped);
    bool ReadSkinVertexWeights(xmlNode* skin, ColladaController& record, bool& dropped);
    bool ReadSkinJoints(xmlNode* skin, ColladaController& record);
    bool ReadMorphTargets(xmlNode* morph, ColladaController& record);
    // Whether this SDK wrote the document before its morphs were NORMALIZED, and such a morph's
    // targets and weights read as they were meant.
    bool IsOlderOwnDocument();
    void ReadOlderOwnMorph(ColladaController& record);
    void SetNodeTransformFromMatrix(KVizNode* node, const KVizAffineMatrix& matrix);

    // ---- animations ----
    bool ReadAnimation(xmlNode* animation, KVizScene* scene);
    bool ReadChannel(xmlNode* animation, xmlNode* channel, KVizScene* scene);
    // Keys the node's translation, rotation and scaling curves from the matrices of a channel
    // that animates one of its matrix elements.
    void KeyMatrixChannel(KVizNode* node, const ColladaMatrixNode& record, xmlNode* matrix,
                          const std::vector<double>& times, const std::vector<double>& values,
                          const std::vector<KString>& interpolations);
    KVizNode* FindNamedNode(KVizScene* scene, const KString& name);
    void WidenTakeSpan(KTime time);

    // ---- mesh geometry ----
    bool ReadGeometry(xmlNode* geometry);
    bool ReadMesh(xmlNode* meshElement, KVizMesh* mesh, const KString& id);
    bool ReadVertices(xmlNode* meshElement, KVizMesh* mesh);
    bool ReadPolygons(xmlNode* meshElement, KVizMesh* mesh, const KString& id);
    // One warning per kind of primitive element the mesh holds and the reader skips.
    void WarnSkippedPrimitives(unsigned skipped, const KString& id, bool noPolygons);
    void CopyControlPoints(KVizGeometryBase* target, KVizGeometryBase* source);
    void CopyCluster(KVizCluster* target, KVizCluster* source);
    void CloneMesh(KVizMesh* target, KVizMesh* source);
    // Relative targets are offsets, added to the base's points to give the shapes.
    bool AddMorphShapes(KVizMesh* mesh, const KString& nodeName,
                        const std::vector<KString>& targetIds, const KString& weightSourceId,
                        const std::vector<double>& weights, bool relative);

    // ---- visual scene merge ----
    bool MergeVisualScene(KVizScene* target, ColladaVisualScene& visualScene, bool move);
    void MoveNodeTree(KVizNode* target, ColladaVisualScene& visualScene);
    // The visual scene's top nodes not yet under its root join it, in document order.
    bool AttachTopNodes(ColladaVisualScene& visualScene);
    void CopyNodeTree(KVizNode* target, KVizNode* source);
    void CopyNode(KVizNode* target, KVizNode* source);
    void CopyNodeTransform(KVizNode* target, KVizNode* source);
    void CopyNodeAttribute(KVizNode* target, KVizNode* source);
    void RelinkClusters(const NodesByName& nodes, KVizNode* root);

    // ---- state ----
    std::unique_ptr<std::FILE, FileCloser> mFile;
    KString mFileName;
    bool mStatus = false;
    KTime mStartTime;
    KTime mStopTime;
    bool mTakeSpanSet = false;
    // Whether some object may hold the read's take: the caller's scene had it, or an animation
    // made it. Without either, the take's record goes straight to the root's new take.
    bool mTakeHeldBefore = true;
    bool mTakeMade = false;
    // The scene information the read made, given to the scene once the read is whole.
    KVizSceneInfo* mSceneInfoRead = nullptr;
    int mFrameCount = 0;
    double mFrameRate = 0.0;
    KString mVersion;
    std::unordered_set<std::string> mReportedUnsupported;
    std::unique_ptr<xmlDoc, XmlDocDeleter> mXmlDocument;
    // The lists a mesh is read with, kept from mesh to mesh (made with the first).
    std::unique_ptr<ColladaMeshScratch> mMeshScratch;
    xmlNode* mSceneElement = nullptr;
    xmlNode* mVisualSceneElement = nullptr;

    // Each visual scene is a node tree of its own until the scene element merges it.
    ColladaLookup<ColladaVisualScene> mVisualScenes;
    std::vector<std::unique_ptr<ColladaVisualScene>> mVisualSceneRecords;
    ColladaLookup<KVizSurfaceMaterial> mMaterials;
    // The names the materials read so far were given.
    std::unordered_set<std::string> mMaterialNames;
    ColladaLookup<KVizSurfaceMaterial> mEffects;
    ColladaLookup<KVizTexture> mImages;
    // Effect id, and the id of each material made from it, to the effect's texture bindings.
    ColladaLookup<ColladaTextureBindingList> mTextureBindings;
    std::vector<std::unique_ptr<ColladaTextureBindingList>> mTextureBindingLists;
    ColladaLookup<KVizNodeAttribute> mNodeAttributes;
    // Geometry id -> the geometry's "name"; the ids of every morph target geometry.
    std::unordered_map<std::string, std::string> mGeometryNames;
    // The manager's layer-element factory, looked up once per mesh read.
    KVizLayerElementFactory* mLayerFactory = nullptr;
    std::unordered_set<std::string> mMorphTargetGeometries;
    ColladaLookup<ColladaController> mControllers;
    std::vector<std::unique_ptr<ColladaController>> mControllerRecords;
    // Animation elements in document order, read once the scene is merged.
    std::vector<xmlNode*> mAnimationElements;
    // Each camera and light turned to the scene's axes, with the turn its children take.
    std::unordered_map<KVizNode*, KVizAffineMatrix> mTurnedNodes;
    // The id of the element owning a value, "/" and the value's sid, to what the value is; the
    // first record of a key counts.
    std::unordered_map<std::string, ColladaAnimationTarget> mAnimationTargets;
    // Whether the document has animations (read once its scene is merged, they look animation
    // targets and node elements up): without them neither is kept.
    bool mAnimationsFollow = true;
    bool mOwnDocumentKnown = false;
    bool mOlderOwnDocument = false;
    // Nodes whose matrix is sheared, or whose parent's is, by name: what the keys of their
    // animated matrices need (NoteMatrixNode); other nodes' elements by id, once one is keyed.
    std::unordered_map<std::string, std::unique_ptr<ColladaMatrixNode>> mMatrixNodes;
    std::unordered_map<std::string, xmlNode*> mNodeElements;
    bool mNodeElementsIndexed = false;
    std::vector<KVizPose*> mBindPoses;
    // The nodes of the visual scene being read that name the nodes aiming them: node, look-at
    // target id, up-vector target id (empty for none).
    std::vector<std::pair<KVizNode*, std::pair<std::string, std::string>>> mAimTargets;
    // The stack of ReadNode's walk, kept from one top node to the next: a document of many
    // nodes would otherwise grow one for each.
    std::vector<ColladaNodeFrame> mNodeFrames;
    // The nodes of the visual scenes' trees this reader gave children (AddTreeChild).
    std::unordered_set<KVizNode*> mNodesWithChildren;
    // The rotation the node being read must end its local matrix with: its parent's sheared
    // matrix keeps it out of the parent's evaluated one (ColladaPlaceSheared).
    KVizAffineMatrix mCarried;
    bool mCarrying = false;
    // Weight source id to the shapes its weights drive.
    ColladaLookup<std::vector<ColladaMorphTarget>> mMorphTargets;
    std::vector<std::unique_ptr<std::vector<ColladaMorphTarget>>> mMorphTargetLists;
    // The clusters this reader made, whose placeholder links joint nodes take over.
    std::vector<KVizCluster*> mClusters;
    // The clusters of mClusters, up to mClustersIndexed, by the name their link had then.
    std::unordered_map<std::string, std::vector<KVizCluster*>> mClustersByLink;
    std::size_t mClustersIndexed = 0;
    // The mesh of each library mesh and material bindings (symbol and target pairs) met so far:
    // instances of one geometry bound alike share one mesh instead of a copy each.
    std::map<std::pair<const KVizNodeAttribute*, std::string>, KVizMesh*> mInstancedMeshes;
    // The copy of each mesh the visual-scene merge has copied, for the nodes that share it.
    std::unordered_map<const KVizMesh*, KVizMesh*> mMergedMeshes;
    // Geometry id -> the times the document names it (see IsSoleUse).
    ColladaIdTable<int> mGeometryUses;
    bool mGeometryUsesCounted = false;
    // Nodes of the scene being animated, by name (the first in depth-first order).
    std::unordered_map<std::string, KVizNode*> mNodesByName;
    // The id of the first node element instancing each id, gathered at the first need.
    std::unordered_map<std::string, std::string> mInstancingIds;
    bool mInstancingIndexed = false;
    KVizScene* mNodesByNameScene = nullptr;
};

// The create callback of the Collada reader entry.
KVizReader* KVizCreateColladaReader(KVizSdkManagerBase* manager, KVizImporter* importer,
                                    int subIndex);
