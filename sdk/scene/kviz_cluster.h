#pragma once
// KVizCluster: one influence of a skin. It ties control points of a geometry, each with a weight,
// to one link node and keeps the matrices that the link and the geometry had when they were bound.
// Indices are stored as given: whoever uses them checks them against the geometry's control-point
// count (KVizClusterIndexIsValid).

#include "core/math/kviz_affine_matrix.h"
#include "core/object/kviz_class_declare.h"
#include "core/support/kitem_array.h"
#include "core/support/kstring.h"
#include "scene/kviz_deformer.h"

class KVizCluster_internal;
class KVizNode;

class KVizCluster : public KVizSubDeformer {
    TREVANE_VIZ_CLASS_DECLARE(KVizCluster, 19);

    // File forms of the link mode: 0 no "Mode" field, 1 "Additive", 2 "Total1".
    enum ELinkMode { eNormalize = 0, eAdditive = 1, eTotal1 = 2 };

    ~KVizCluster() override;

    int GetSubDeformerType() const override { return eCluster; }

    // ---- KVizObject operations ----
    void Destruct(bool recursive, bool dependents) override;
    // Type 2: a new cluster of the same name filled by operator=; null for any other type.
    KVizObject* Clone(int cloneType) override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;

    // ---- link and source model ----
    // Connects the node as a source of the cluster; an earlier link stays connected (Reset
    // removes the first). Nothing for null.
    void SetLink(KVizNode* node);
    // The first node connected as a source of the cluster; null when none.
    KVizNode* GetLink() const;
    KVizNode* GetLinkNode() const { return GetLink(); }
    // Replaces the node connected to "SrcModelReference". Nothing for null.
    void SetSrcModelReference(KVizNode* node);
    KVizNode* GetSrcModelReference() const;

    // Stored as given, without a range check.
    void SetLinkMode(int mode) { mLinkMode = mode; }
    int GetLinkMode() const { return mLinkMode; }

    void SetUserData(const KString& id, const KString& data);
    KString GetUserDataID() const { return mUserDataId; }
    KString GetUserData() const { return mUserData; }

    // ---- control points ----
    // Appends the pair; a negative index adds nothing. Duplicates and weights are not checked.
    void AddControlPointIndex(int index, double weight);
    int GetControlPointIndicesCount() const { return mIndices.GetCount(); }
    // Null while the cluster has no pair; both arrays have GetControlPointIndicesCount items.
    int* GetControlPointIndices() { return mIndices.GetArray(); }
    const int* GetControlPointIndices() const { return mIndices.GetArray(); }
    double* GetControlPointWeights() { return mWeights.GetArray(); }
    const double* GetControlPointWeights() const { return mWeights.GetArray(); }
    // The pair's index and weight when the pair exists and its index names one of
    // controlPointCount control points; false (outputs untouched) otherwise.
    bool GetControlPointPair(int pair, int controlPointCount, int& index, double& weight) const;
    // The pairs whose index names none of controlPointCount control points.
    int GetInvalidIndexCount(int controlPointCount) const;
    // Removes the pairs whose index names none of controlPointCount control points, keeping the
    // order of the others; answers how many went.
    int RemoveInvalidIndices(int controlPointCount);

    // ---- binding matrices, stored exactly as set ----
    void SetTransformMatrix(const KVizAffineMatrix& matrix);
    void SetTransformLinkMatrix(const KVizAffineMatrix& matrix);
    void SetTransformAssociateModelMatrix(const KVizAffineMatrix& matrix);
    // Also marks the TransformParent matrix as set (only then is it written).
    void SetTransformParentMatrix(const KVizAffineMatrix& matrix);
    bool IsTransformParentSet() const { return mTransformParentSet; }
    // Each rebuilds out's axis rows and translation from the stored matrix's translation, XYZ
    // rotation and signed scaling, so shear does not come back; out's fourth column stays as it
    // was. Answers out.
    KVizAffineMatrix& GetTransformMatrix(KVizAffineMatrix& out) const;
    KVizAffineMatrix& GetTransformLinkMatrix(KVizAffineMatrix& out) const;
    KVizAffineMatrix& GetTransformAssociateModelMatrix(KVizAffineMatrix& out) const;
    KVizAffineMatrix& GetTransformParentMatrix(KVizAffineMatrix& out) const;

    // ---- names as read, for the readers that connect references after every object is read ----
    void SetLinkNameAsRead(const KString& name) { mLinkNameAsRead = name; }
    const KString& GetLinkNameAsRead() const { return mLinkNameAsRead; }
    void SetAssociateModelNameAsRead(const KString& name) { mAssociateModelNameAsRead = name; }
    const KString& GetAssociateModelNameAsRead() const { return mAssociateModelNameAsRead; }

    // Texts empty, link mode 1, identity matrices, no pair; the first link and the source-model
    // reference are disconnected.
    void Reset();
    // Reset, then the other's link, reference, user data, link mode, matrices and pairs. The
    // copy refers to the same nodes; the names as read are not copied.
    KVizCluster& operator=(const KVizCluster& other);

protected:
    KVizCluster(KVizSdkManagerBase* manager, const char* name);

private:
    KVizProperty SrcModelReferenceProperty() const;

    KVizCluster_internal* mInternal = nullptr;
    int mLinkMode = eAdditive;
    KString mUserDataId;
    KString mUserData;
    KArrayTemplate<int> mIndices;
    KArrayTemplate<double> mWeights;
    KVizAffineMatrix mTransform;
    KVizAffineMatrix mTransformLink;
    KVizAffineMatrix mTransformAssociateModel;
    KVizAffineMatrix mTransformParent;
    bool mTransformParentSet = false;
    KString mLinkNameAsRead;
    KString mAssociateModelNameAsRead;
};

// Whether the pair's index names one of count control points (0 <= index < count).
inline bool KVizClusterIndexIsValid(int index, int count) {
    return index >= 0 && index < count;
}
