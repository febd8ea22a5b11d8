#pragma once
// KVizNode: the element of the scene graph. A node has one parent and any number of children,
// carries node attributes of which one is the default, holds its local transform as properties
// (on its property holder, KVizNode_internal) and owns one take node per take with the animation
// of its channels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "animation/kviz_take_node_container.h"
#include "core/math/kviz_transform_data.h"
#include "core/math/kviz_vector.h"
#include "core/object/kviz_class_declare.h"
#include "core/plug/kplug.h"
#include "core/support/kerror_state.h"
#include "core/support/kin_place.h"
#include "core/support/kitem_array_storage.h"
#include "scene/kviz_limits.h"
#include "scene/kviz_node_transform.h"

class KVizCamera;
class KVizCameraSwitcher;
class KVizCharacter;
class KVizGeometry;
class KVizLight;
class KVizMarker;
class KVizMesh;
class KVizNode_internal;
class KVizNodeAttribute;
class KVizNull;
class KVizNurb;
class KVizNurbsSurface;
class KVizPatch;
class KVizSkeleton;

// A reference a character or its control set holds to a node.
struct KVizNodeCharacterLink {
    KVizCharacter* mCharacter;
    int mLinkType;  // 0: the character's own link; 1, 2, 3: links of its control set
    int mLinkIndex;
    int mSubIndex;  // used by link type 3
    bool operator==(const KVizNodeCharacterLink& other) const {
        return mCharacter == other.mCharacter && mLinkType == other.mLinkType &&
               mLinkIndex == other.mLinkIndex && mSubIndex == other.mSubIndex;
    }
};

// Higher libraries keep references to nodes: characters and their control sets (the character
// links) and poses. They register how to forget them; a node being destroyed calls them.
struct KVizNodeReferenceHooks {
    // Clears the reference the link names.
    void (*mReleaseCharacterLink)(KVizNode* node, const KVizNodeCharacterLink& link) = nullptr;
    // Removes the node's entry from every pose of its manager that holds it.
    void (*mRemoveFromPoses)(KVizNode* node) = nullptr;
};

class KVizNode : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizNode, 1);
    // A read makes one for each object of its file: see KItemArrayStorage.
    TREVANE_OBJECTS_FROM_ARRAY_STORAGE();

    // Codes of the node's error state.
    enum EError {
        eTakeNodeError = 0,
        eNodeNameClash = 1,
        eMaterialNameClash = 2,
        eTextureNameClash = 3,
        eNotAChild = 4,
        eCyclicGraph = 5,
        eInvalidOperation = 6,
        eIndexOutOfRange = 7,
        eAttributeNotConnected = 8,
        eErrorCount
    };

    // ---- hierarchy ----
    KVizNode* GetParent() const;
    // Moves the child here from its old parent. False for null, for this node or one of its
    // ancestors (a cycle, error 5), and when the connection is refused: the child then stays
    // where it was.
    bool AddChild(KVizNode* child);
    KVizNode* RemoveChild(KVizNode* child);
    // With recursive, the whole subtree below the node.
    int GetChildCount(bool recursive = false) const;
    KVizNode* GetChild(int index) const;
    // Depth first in child order; with recursive a child's subtree is searched before the next
    // child. initialName compares the name given at creation instead of the current one.
    KVizNode* FindChild(const char* name, bool recursive = true, bool initialName = false) const;
    // Child names listed by an older file, kept until the reader resolves them.
    int AddChildName(const char* name);
    const char* GetChildName(int index) const;
    int GetChildNameCount() const {
        return mExtras ? static_cast<int>(mExtras->childNames.size()) : 0;
    }

    // ---- node attributes ----
    int GetNodeAttributeCount() const;
    KVizNodeAttribute* GetNodeAttributeByIndex(int index) const;
    // Searched from the last; -1 and error 8 for null or an attribute not attached.
    int GetNodeAttributeIndex(const KVizNodeAttribute* attribute);
    int GetDefaultAttributeIndex() const;
    // False with error 7 outside 0..count-1.
    bool SetDefaultAttributeIndex(int index);
    KVizNodeAttribute* GetNodeAttribute() const;
    // Makes the attribute the only one and the default. The previous default is returned
    // detached but alive (the caller owns it); the other attributes are destroyed. An attribute
    // already attached only becomes the default (null is returned).
    KVizNodeAttribute* SetNodeAttribute(KVizNodeAttribute* attribute);
    // False for null or an attribute already attached; the first attribute becomes the default.
    bool AddNodeAttribute(KVizNodeAttribute* attribute);
    KVizNull* GetNull() const;
    KVizMarker* GetMarker() const;
    KVizSkeleton* GetSkeleton() const;
    KVizCamera* GetCamera() const;
    KVizCameraSwitcher* GetCameraSwitcher() const;
    KVizLight* GetLight() const;
    KVizGeometry* GetGeometry() const;
    // The default attribute when it has the type, else the first attached one of the type.
    KVizMesh* GetMesh() const;
    KVizNurb* GetNurb() const;
    KVizPatch* GetPatch() const;
    KVizNodeAttribute* GetNurbsCurve() const;
    KVizNurbsSurface* GetNurbsSurface() const;

    // ---- targets and scalar state ----
    void SetLookAtTarget(KVizObject* object);
    KVizNode* GetLookAtTarget() const;
    void SetUpVectorTarget(KVizObject* object);
    KVizNode* GetUpVectorTarget() const;
    void SetPostTargetRotation(const KVizVec4& rotation);
    KVizVec4 GetPostTargetRotation() const {
        return mExtras ? mExtras->postTargetRotation : KVizVec4();
    }
    void SetUpTargetRotation(const KVizVec4& rotation);
    KVizVec4 GetUpTargetRotation() const {
        return mExtras ? mExtras->upTargetRotation : KVizVec4();
    }
    void SetShadingMode(int mode) { mShadingMode = mode; }
    int GetShadingMode() const { return mShadingMode; }
    void SetMultiLayer(bool multiLayer) { mMultiLayer = multiLayer; }
    bool GetMultiLayer() const { return mMultiLayer; }
    void SetMultiTake(int multiTake) { mMultiTake = multiTake; }
    int GetMultiTake() const { return mMultiTake; }
    void SetCulling(int culling) { mCulling = culling; }
    int GetCulling() const { return mCulling; }
    void SetLegacyModel(bool legacy) { mLegacyModel = legacy; }
    bool GetLegacyModel() const { return mLegacyModel; }
    // "Show" and the "Visibility" value (1 or 0).
    void SetVisibility(bool visible);
    // False without "Visibility"; true unless its value is 0 (NaN reads as visible).
    bool GetVisibility() const;
    void SetDefaultVisibility(double visibility);
    void GetLclTranslation(KVizVec4& out) const;
    void SetLclTranslation(const KVizVec4& value);
    void GetLclRotation(KVizVec4& out) const;
    void SetLclRotation(const KVizVec4& value);
    void GetLclScaling(KVizVec4& out) const;
    void SetLclScaling(const KVizVec4& value);
    // With recursive, true when this node's or any descendant's flag is set.
    bool GetChainFlag(bool recursive = false) const;
    const char* GetLastErrorString() const { return mError.GetLastErrorString(); }
    int GetLastErrorID() const { return mError.GetLastErrorID(); }

    // ---- character links ----
    int AddCharacterLink(KVizCharacter* character, int linkType, int linkIndex, int subIndex);
    int FindCharacterLink(KVizCharacter* character, int linkType, int linkIndex,
                          int subIndex) const;
    int RemoveCharacterLink(KVizCharacter* character, int linkType, int linkIndex, int subIndex);
    int GetCharacterLinkCount() const {
        return mExtras ? static_cast<int>(mExtras->characterLinks.size()) : 0;
    }

    // ---- animation span ----
    // Widens [start, stop] by the keys of the current take of every node of the subtree.
    bool GetSubtreeAnimationInterval(KTime& start, KTime& stop);
    bool GetAnimationInterval(KTime& start, KTime& stop) override;

    // ---- copying ----
    KVizObject* Clone(int cloneType) override;
    // Targets, attributes (cloned), visibility, display state, limits (the whole transform data
    // record), culling and the takes; children, links and the up-vector target are not copied.
    KVizNode& CopyFrom(const KVizNode& source);

    // ---- transform data and limits ----
    KVizNode_internal* GetPropertyHolder() const { return mHolder.get(); }
    KVizTransformData& GetTransformData();
    KVizNodeLimitSet& GetLimits() { return *Limits(); }
    // Property values back to their defaults (pivots, limits, offsets, inheritance).
    void ResetTransformProperties();
    // The rotation limit block's active bit and "RotationActive".
    void SetRotationActive(bool active);
    bool GetRotationActive() const;
    // "InheritType" and the transform data's copy: 0 RrSs, 1 RSrs, 2 Rrs.
    void SetTransformationInheritType(int type);
    void GetTransformationInheritType(int& type) const;

    // ---- pivot sets (set 0 or 1; any other index stores nothing and reads zero) ----
    // Setters of set 0 also update the evaluation copy in the transform data. None touches the
    // properties or the evaluation caches.
    void SetRotationOffset(int set, const KVizVec4& value);
    KVizVec4 GetRotationOffset(int set) const;
    void SetRotationPivot(int set, const KVizVec4& value);
    KVizVec4 GetRotationPivot(int set) const;
    void SetScalingOffset(int set, const KVizVec4& value);
    KVizVec4 GetScalingOffset(int set) const;
    void SetScalingPivot(int set, const KVizVec4& value);
    KVizVec4 GetScalingPivot(int set) const;
    void SetPreRotation(int set, const KVizVec4& value);
    KVizVec4 GetPreRotation(int set) const;
    void SetPostRotation(int set, const KVizVec4& value);
    KVizVec4 GetPostRotation(int set) const;
    void SetGeometricTranslation(int set, const KVizVec4& value);
    KVizVec4 GetGeometricTranslation(int set) const;
    void SetGeometricRotation(int set, const KVizVec4& value);
    KVizVec4 GetGeometricRotation(int set) const;
    void SetGeometricScaling(int set, const KVizVec4& value);
    KVizVec4 GetGeometricScaling(int set) const;
    // Orders 0 "Euler XYZ" to 6 "Spheric XYZ".
    void SetRotationOrder(int set, int order);
    void GetRotationOrder(int set, int& order) const;
    void SetUseRotationSpaceForLimitOnly(int set, bool limitOnly);
    bool GetUseRotationSpaceForLimitOnly(int set) const;
    void SetQuaternionInterpolate(int set, bool quaternion);
    bool GetQuaternionInterpolate(int set) const;
    void SetPivotState(int set, int state);
    int GetPivotState(int set) const;
    // Neutral values for the set of this node and every descendant; pivot states stay.
    void ResetPivotSet(int set);
    // Loads the evaluation copy in the transform data from the set.
    void ActivatePivotSet(int set);
    // After a reader filled the properties: set 0 and the limits from them.
    void SyncPivotSetFromProperties();
    // Before a writer reads the properties: set 0 and the limits into them.
    void SyncPropertiesFromPivotSet();
    // Rewrites the animation of this node and its subtree so that the target set reproduces the
    // motion the other set describes, sampling at the frame rate where a resampling is needed.
    void ConvertPivotSet(int targetSet, double frameRate, bool applyConstantKeyReducer);
    // ResetPivotSet(1), ConvertPivotSet(1, ...), ResetPivotSet(0): the animation alone then
    // carries the motion.
    void ResetPivotSetAndConvertAnimation(double frameRate, bool applyConstantKeyReducer);

    // ---- transform evaluation ----
    // Local values of the default take (no time) and of the current take at a time, cached:
    // a cached value is answered until the take node is selected again or a transform value of
    // any node is edited through the node.
    const KVizVec4* GetDefaultT(bool applyLimits);
    const KVizVec4* GetDefaultR(bool applyLimits);
    const KVizVec4* GetDefaultS(bool applyLimits);
    const KVizVec4* GetTAtTime(KTime time, bool applyLimits);
    const KVizVec4* GetRAtTime(KTime time, bool applyLimits);
    const KVizVec4* GetSAtTime(KTime time, bool applyLimits);
    void ComputeDefaultTRS(bool applyLimits);
    void ComputeTRSAtTime(KTime time, bool applyLimits);
    // The global matrix of the default take, and of the current take at a time, with the pivot
    // set 0 or 1 (the ancestors too). Ancestors are evaluated first, each once per time.
    const KVizAffineMatrix& EvaluateGlobalTransform(int pivotSet = 0);
    const KVizAffineMatrix& EvaluateGlobalTransformAtTime(KTime time, int pivotSet = 0);
    // Stores and decomposes the matrix; answers the diagonal matrix of its axis lengths.
    const KVizAffineMatrix& SetLocalMatrix(const KVizAffineMatrix& matrix);
    const KVizNodeLocalMatrix& GetLocalMatrix();

    // How higher libraries forget their references to a destroyed node.
    static void SetReferenceHooks(const KVizNodeReferenceHooks& hooks);
    static const KVizNodeReferenceHooks& GetReferenceHooks();

    // ---- take switching: both caches are cleared first ----
    bool SetCurrentTakeNode(const char* name) override;
    bool SetCurrentTakeNode(int index) override;

    // ---- KVizObject operations ----
    bool OwnsSource(const KVizObject* source, bool recursive) const override;
    void CreateInternalObject() override;
    void Destruct(bool recursive, bool dependents) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    // The transform and visibility channels, the other animatable properties' channels, then
    // the default attribute's.
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;
    // The default take is built when first reached.
    using KVizTakeNodeContainer::IsDefaultTakePending;
    // Whether a property of the name would find one of the node's own channels (transform and
    // visibility) by it, the name taken as a channel path.
    static bool NameFindsOwnChannel(const char* propertyName);

    // A child connection keeps AddChild's rules whichever call makes it: a node already a child
    // here, this node or one of its ancestors (error 5) is refused, and a child taken leaves its
    // other parent.
    bool OnConnectionEvent(const ConnectionEvent& event) override;

protected:
    void BeforePendingTakeBuilt() override;
    void BuildPendingDefaultTake(KVizTakeNode* takeNode) override;
    bool WrapsAnimatableWhenNeeded(const KProperty* older) const override;
    bool PendingTakeIgnores(KVizProperty* property) const override;
    std::unique_ptr<KVizTakeNode> MakeCopyOfPendingTake(const char* name) override;
    KVizNode(KVizSdkManagerBase* manager, const char* name);
    ~KVizNode() override;

private:
    KVizNodeAttribute* AttributeOfType(int type) const;
    // The limit handles, made on first need over the transform data's blocks; null once the
    // node is destructed.
    KVizNodeLimitSet* Limits() const;
    // The transform and visibility channels; with link, their curves linked to the properties.
    void CreateOwnChannels(KVizTakeNode* takeNode, bool link);
    bool IsAncestorOrSelf(const KVizNode* node) const;
    KVizProperty OwnProperty(int listIndex, const KProperty* older, const char* name) const;
    // Made first when still to be made.
    KVizProperty CreatedProperty(int which) const;
    // Stores into the holder while the property is still to be made and that changes nothing
    // else; false when the property is to be set.
    bool StoreUnmade(int which, const double (&values)[3]);
    // Made first when still to be made.
    KVizProperty TargetProperty(bool lookAt) const;
    bool TargetListMade(bool lookAt) const;
    void SetTarget(bool lookAt, KVizObject* object);
    KVizNode* GetTarget(bool lookAt) const;
    // Lcl Translation, Rotation, Scaling by their KVizNode_internal::ECreated index.
    void GetVector(int which, KVizVec4& out) const;
    void SetVector(int which, const KVizVec4& value);
    void WriteVisibility(double value);
    // From the default attribute, or from the one given as it.
    void UpdateLayerAndTakeModes();
    void UpdateLayerAndTakeModes(const KVizNodeAttribute* attribute);
    // Whether the object's mirror is the one connection into the node.
    bool HoldsOnly(const KVizObject* object) const;
    void DestroyDescendants(bool dependents);
    void ForgetReferences();
    // Pivot sets.
    KVizNodePivotSet* PivotSet(int set) const;
    // The set as it reads, for a read: its transform state is not made for it.
    const KVizNodePivotSet* PeekedPivotSet(int set) const;
    void StorePivotVector(int set, KVizVec4 KVizNodePivotSet::*field, const KVizVec4& value);
    // Stores; for set 0 also the evaluation copy (flag bit and vector, or flag and matrix).
    void StoreEvaluatedOffset(int set, KVizVec4 KVizNodePivotSet::*field, int32_t bit,
                              KVizVec4 KVizTransformData::*copy, const KVizVec4& value);
    void StoreEvaluatedRotation(int set, KVizVec4 KVizNodePivotSet::*field, int32_t bit,
                                KVizAffineMatrix KVizRotationSpace::*matrix,
                                const KVizVec4& value);
    KVizVec4 LoadPivotVector(int set, KVizVec4 KVizNodePivotSet::*field) const;
    void ResetOwnPivotSet(int set);
    void SyncLimitsFromProperties();
    void ConvertOwnPivotSet(int targetSet, double frameRate, bool applyConstantKeyReducer);
    // Evaluation.
    KVizNodeEvalState& Eval() {
        if (!mEval) mEval.reset(new KVizNodeEvalState());
        return *mEval;
    }
    void InvalidateCaches();
    // Every edit of a value that a global transform depends on (transform values, pivots, pre- and
    // post-rotation, rotation order and space, inherit type, hierarchy) counts once; cached values
    // computed before it are not answered again.
    static void NoteTransformEdit();
    static std::uint64_t TransformEdits();
    const KVizVec4* Channel(int channel, const KTime* time, bool applyLimits);
    void ReadChannel(int channel, const KTime* time, int& hint, KVizVec4& value);
    // The plan of the current take's channels, made again when the takes, the shape of any
    // channel tree or a held curve changed; null without a current take.
    KVizNodeChannelPlan* CurrentPlan();
    // GetParent, kept until a connection anywhere changes.
    KVizNode* EvaluationParent();
    void ApplyRotationLimits(KVizVec4& r);
    // The transform data as it reads, without making it: an evaluation only reads it, and a
    // reader that evaluates each node once would otherwise make the record for every node.
    const KVizTransformData& ReadTransformData(std::optional<KVizTransformData>& scratch) const;
    bool GlobalCached(const KTime* time) const;
    void EvaluateGlobalChain(const KTime* time, int pivotSet);
    void EvaluateOwnGlobal(const KTime* time, int pivotSet, KVizNode* parent);

    // Both caches and the local-matrix record, made on first need: most nodes of a big scene
    // are never evaluated.
    std::unique_ptr<KVizNodeEvalState> mEval;
    // What few nodes of a big scene carry, in one block made when one of them is first set (a
    // rotation only when it is set to other than zero).
    struct Extras {
        std::vector<KString> childNames;
        KVizVec4 postTargetRotation;
        KVizVec4 upTargetRotation;
        std::vector<KVizNodeCharacterLink> characterLinks;
    };
    Extras& ToExtras();
    std::unique_ptr<Extras> mExtras;
    mutable std::unique_ptr<KVizNodeLimitSet> mLimits;
    // Kept in place: attaching an attribute sets it (the look-up of the attached index), so
    // nearly every node of a scene has one.
    KErrorState mError;
    // Marks the nodes of one evaluation's walk up the hierarchy.
    std::uint32_t mWalkMark = 0;
    // The small fields last and together: a scene holds a node per object.
    int mShadingMode = 0;
    int mMultiTake = 1;
    int mCulling = 0;
    bool mLegacyModel = false;
    bool mMultiLayer = false;
    bool mChainFlag = false;

    // The property holder and its plug's connection lists, made in the node's own block rather
    // than in two blocks of their own: every node has both all its life, and most scenes are
    // mostly nodes. The holder's class is internal to the library: its size is written here, and
    // checked against it where it is known (kviz_node.cpp). The holder ends with the node, or
    // earlier as the node is destructed (its Destroy asks the node: EndHolder).
    static constexpr std::size_t kHolderBytes = 448;
    static constexpr std::size_t kHolderAlignment = 8;
    friend class KVizNode_internal;
    void EndHolder() noexcept;
    // The lists are made in their room by the holder's plug and ended by it; declared before the
    // holder, the room outlives it.
    KPlug::ConnectionsRoom mHolderConnections;
    KInPlace<KVizNode_internal, kHolderBytes, kHolderAlignment> mHolder;
};
