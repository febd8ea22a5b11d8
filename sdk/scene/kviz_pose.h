#pragma once
// KVizPose: one transform matrix per node for a set of nodes, either a bind pose (the matrices of
// a skeleton and its skinned geometry when the skin was bound) or a rest pose. A pose is a source
// of the scene that lists it.
//
// Besides its entries a pose owns three rules: what Add accepts (a node never gets two different
// matrices, neither in one pose nor, for bind poses, across the bind poses of the manager's
// scenes), the search of the poses that hold a node, and the check of a bind pose against the
// node hierarchy and the skin clusters.

#include <memory>
#include <unordered_map>
#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"
#include "core/support/kerror_state.h"
#include "core/support/kitem_array.h"

class KVizNode;
class KVizUserNotification;

// One node of a pose with its matrix.
struct KVizPoseEntry {
    KVizAffineMatrix mMatrix;
    // Nonzero: the matrix is relative to the node's parent; zero: it is global.
    int mLocal = 0;
    KVizNode* mNode = nullptr;
};

class KVizPose : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizPose, 11);

    // Codes of the error status.
    enum EError {
        eError = 0,
        eNotABindPose = 1,
        eNullRoot = 2,
        eMissingAncestors = 3,
        eMissingLinks = 4,
        eMissingLinkAncestors = 5,
        eMismatchedMatrices = 6,
        eErrorCount = 7
    };

    ~KVizPose() override;

    // ---- KVizObject operations ----
    // Frees the entries, then the object's own parts.
    void Destruct(bool recursive, bool dependents) override;
    // Type 2: a new pose of the same name and kind without entries; null otherwise.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    // "RestPose" for a rest pose, otherwise "BindPose" (the pose's type in files).
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;

    // ---- kind (a new pose is a rest pose) ----
    void SetIsBindPose(bool isBindPose) { mType = isBindPose ? 'b' : 'r'; }
    bool IsBindPose() const { return mType == 'b'; }
    bool IsRestPose() const { return mType == 'r'; }

    // ---- entries (an index is valid in 0..count-1) ----
    int GetCount() const { return static_cast<int>(mEntries.size()) - mDead; }
    // The index of the entry that now holds the node, or -1: for a null node, when this pose
    // holds the node with another matrix, or (bind poses) when another bind pose of one of the
    // manager's scenes does. Matrices are equal within 1e-6 per element; the local flag of an
    // existing entry is neither compared nor changed.
    int Add(KVizNode* node, const KVizAffineMatrix& matrix, bool local);
    // Later entries move down by one; nothing for an invalid index.
    void Remove(int index);
    // The index of the node's entry, or -1.
    int Find(const KVizNode* node) const;
    // Drops the node's entry, as Remove(Find(node)) does, but leaves the renumbering of later
    // entries to the next look-up: a scene torn down node by node stays linear.
    void ForgetNode(const KVizNode* node);
    // Null, a shared identity, false and an empty name for an invalid index.
    KVizNode* GetNode(int index) const;
    KVizAffineMatrix& GetMatrix(int index) const;
    bool IsLocalMatrix(int index) const;
    const KVizObjectName& GetNodeName(int index) const;

    // ---- poses that hold a node, over the manager's scenes in order ----
    // Appends every pose (of any kind) holding the node and the node's index in it; true when
    // something was appended.
    static bool GetPosesContaining(KVizSdkManagerBase* manager, KVizNode* node,
                                   KArrayTemplate<KVizPose*>& poses,
                                   KArrayTemplate<int>& indices);
    // The same restricted to bind poses.
    static bool GetBindPoseContaining(KVizSdkManagerBase* manager, KVizNode* node,
                                      KArrayTemplate<KVizPose*>& poses,
                                      KArrayTemplate<int>& indices);

    // ---- bind-pose check ----
    using NodeList = KArrayTemplate<KVizNode*>;
    // Whether the pose holds every ancestor (below root) of its nodes, every link of the skins
    // of its geometry nodes with their ancestors, and matrices whose relations agree with the
    // clusters' (within the tolerance; 0 compares bytes). Without lists the check stops at the
    // first problem; with lists it goes on, listing the nodes, and the last problem sets the
    // error code. The pose is never changed.
    bool CheckBindPose(KVizNode* root, double tolerance);
    bool CheckBindPoseDetailed(KVizNode* root, NodeList* missingAncestors, NodeList* missingLinks,
                               NodeList* missingLinkAncestors, NodeList* mismatchedLinks,
                               double tolerance);
    // The detailed check, with one detail per problem added to the notification's bind-pose
    // messages; without a notification, CheckBindPose.
    bool ValidateAndReport(KVizNode* root, KVizUserNotification* notification,
                           double tolerance);

    KErrorState& GetError() { return mError; }
    const KErrorState& GetError() const { return mError; }

protected:
    KVizPose(KVizSdkManagerBase* manager, const char* name);

private:
    class Check;
    // The first entry for the node with a matrix that differs from the matrix; -1 when the node
    // has no entry, -2 when its entry differs.
    int FindCompatible(const KVizNode* node, const KVizAffineMatrix& matrix) const;
    void FreeEntries();
    // Closes the gaps ForgetNode left, renumbering the entries after them.
    void Compact() const;
    // The node leaves every pose alive. A node's destruction calls it: the live poses are kept
    // in a list of their own, as finding them among a manager's objects would make it list
    // them by class, looking at every object it holds.
    static void ForgetInEveryPose(KVizNode* node);
    static void InstallNodeHook();

    KVizObject_internal* mInternal = nullptr;
    KErrorState mError;
    char mType = 'r';
    // Entries in order; a forgotten entry stays as a null gap until the next look-up.
    mutable std::vector<std::unique_ptr<KVizPoseEntry>> mEntries;
    // Node to position in mEntries, so that Add and Find do not scan the entries.
    mutable std::unordered_map<const KVizNode*, int> mIndexOfNode;
    mutable int mDead = 0;
    // Neighbours in the list of live poses.
    KVizPose* mPreviousLive = nullptr;
    KVizPose* mNextLive = nullptr;
};
