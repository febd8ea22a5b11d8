#pragma once
// KVizNode: the element of the scene graph. A node has one parent and any number of children,
// carries node attributes of which one is the default, holds its local transform as properties
// (on its property holder, KVizNode_internal) and owns one take node per take with the animation
// of its channels.

#include <memory>
#include <vector>

#include "animation/kviz_take_node_container.h"
#include "core/math/kviz_transform_data.h"
#include "core/math/kviz_vector.h"
#include "core/object/kviz_class_declare.h"
#include "core/support/kerror_state.h"
#include "scene/kviz_limits.h"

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

class KVizNode : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizNode, 1);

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
    int GetChildNameCount() const { return static_cast<int>(mChildNames.size()); }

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
    void SetPostTargetRotation(const KVizVec4& rotation) { mPostTargetRotation = rotation; }
    KVizVec4 GetPostTargetRotation() const { return mPostTargetRotation; }
    void SetUpTargetRotation(const KVizVec4& rotation) { mUpTargetRotation = rotation; }
    KVizVec4 GetUpTargetRotation() const { return mUpTargetRotation; }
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
    int GetCharacterLinkCount() const { return static_cast<int>(mCharacterLinks.size()); }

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
    KVizNode_internal* GetPropertyHolder() const { return mHolder; }
    KVizTransformData& GetTransformData();
    KVizNodeLimitSet& GetLimits() { return *mLimits; }
    // Property values back to their defaults (pivots, limits, offsets, inheritance).
    void ResetTransformProperties();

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

protected:
    KVizNode(KVizSdkManagerBase* manager, const char* name);
    ~KVizNode() override;

private:
    KVizNodeAttribute* AttributeOfType(int type) const;
    bool IsAncestorOrSelf(const KVizNode* node) const;
    void SetTarget(const char* propertyName, KVizObject* object);
    KVizNode* GetTarget(const char* propertyName) const;
    void GetVector(const char* propertyName, KVizVec4& out) const;
    void SetVector(const char* propertyName, const KVizVec4& value);
    void WriteVisibility(double value);
    void UpdateLayerAndTakeModes();
    void ReleaseCharacterLinks();
    void DestroyDescendants(bool dependents);

    bool mLegacyModel = false;
    KVizNode_internal* mHolder = nullptr;
    std::vector<KString> mChildNames;
    KVizVec4 mPostTargetRotation;
    KVizVec4 mUpTargetRotation;
    int mShadingMode = 0;
    bool mMultiLayer = false;
    int mMultiTake = 1;
    std::unique_ptr<KVizNodeLimitSet> mLimits;
    bool mChainFlag = false;
    std::vector<KVizNodeCharacterLink> mCharacterLinks;
    KErrorState mError;
    int mCulling = 0;
};
