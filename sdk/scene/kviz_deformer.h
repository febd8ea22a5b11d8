#pragma once
// Deformers (objects that change a geometry's control points, connected as sources of it) and
// sub-deformers (parts of a deformer, connected as sources of the deformer). They carry data only:
// whoever reads the scene computes the deformation.
//
// Each keeps an error status of one text, a multi-layer flag and, for the concrete kinds, a
// property block (an older-layer object it owns, reached as its internal object). The skin's
// sub-deformers are its clusters (kviz_cluster.h).

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"
#include "core/support/kerror_state.h"

class KVizCluster;

// The channels of the block's animatable properties in the take, in block order; nothing for a
// null block.
void KVizCreateBlockChannels(KVizTakeNodeContainer& container, KVizObject_internal* block,
                             KVizTakeNode* takeNode);

// What deformers and sub-deformers share: the kind's property block (an older-layer object the
// object owns, reached as its internal object; none for the plain classes), an error status of
// one text that the take-node container reports into, and the multi-layer flag.
template <class Base>
class KVizDeformerParts : public Base {
public:
    // ---- KVizObject operations ----
    // A plain object keeps the plain mirror; a kind makes its block while it is built.
    void CreateInternalObject() override {
        if (!mBlock) Base::CreateInternalObject();
    }
    // The take-node container's teardown, which takes the block with it.
    void Destruct(bool recursive, bool dependents) override {
        Base::Destruct(recursive, dependents);
        mBlock = nullptr;
    }
    KVizObject_internal* GetInternalPlugImpl() const override {
        return mBlock ? mBlock : this->GetStoredInternalObject();
    }
    KVizObject_internal* GetInternalObjectImpl() const override {
        return mBlock ? mBlock : this->GetStoredInternalObject();
    }
    // The channels of the block's animatable properties, in block order; nothing without one.
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override {
        KVizCreateBlockChannels(*this, mBlock, takeNode);
    }

    // Saved and read as "MultiLayer"; false at construction.
    void SetMultiLayer(bool multiLayer) { mMultiLayer = multiLayer; }
    bool GetMultiLayer() const { return mMultiLayer; }

    KErrorState& GetError() { return mError; }
    const KErrorState& GetError() const { return mError; }

protected:
    KVizDeformerParts(KVizSdkManagerBase* manager, const char* name)
        : Base(manager, name, &mError), mError(ErrorTexts(), 1) {}

    // The kind's block, owned from here on (closed and released with the object's mirror).
    void SetBlock(KVizObject_internal* block) { mBlock = block; }
    KVizObject_internal* GetBlock() const { return mBlock; }
    // The multi-layer flag and the error status (code, message, table) of the other.
    void CopyDeformerState(const KVizDeformerParts& other) {
        mError = other.mError;
        mMultiLayer = other.mMultiLayer;
    }

private:
    static const char* const* ErrorTexts() {
        static const char* const texts[] = {"Error"};
        return texts;
    }

    KVizObject_internal* mBlock = nullptr;
    KErrorState mError;
    bool mMultiLayer = false;
};

// The base of the deformers.
class KVizDeformer : public KVizDeformerParts<KVizTakeNodeContainer> {
    TREVANE_VIZ_CLASS_DECLARE(KVizDeformer, 18);

    // Deformer kinds answered by GetDeformerType.
    enum EDeformerType { eUnidentified = 0, eSkin = 1, eVertexCache = 2 };
    virtual int GetDeformerType() const { return eUnidentified; }

protected:
    KVizDeformer(KVizSdkManagerBase* manager, const char* name);
};

// The base of the parts of a deformer.
class KVizSubDeformer : public KVizDeformerParts<KVizTakeNodeContainer> {
    TREVANE_VIZ_CLASS_DECLARE(KVizSubDeformer, 19);

    // Sub-deformer kinds answered by GetSubDeformerType.
    enum ESubDeformerType { eUnidentified = 0, eCluster = 1 };
    virtual int GetSubDeformerType() const { return eUnidentified; }

protected:
    KVizSubDeformer(KVizSdkManagerBase* manager, const char* name);
};

// A skin deformer, made of clusters.
class KVizSkin : public KVizDeformer {
    TREVANE_VIZ_CLASS_DECLARE(KVizSkin, 18);

    int GetDeformerType() const override { return eSkin; }

    // ---- KVizObject operations ----
    // Type 0: a skin of the same name and deform accuracy without clusters. Type 2: the same with
    // a copy of every cluster (new, unnamed, equal to the source's, in order), which refer to the
    // same link nodes. Null for any other type. Takes, error status and multi-layer flag are not
    // copied.
    KVizObject* Clone(int cloneType) override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    // A skin owns its clusters.
    bool OwnsSource(const KVizObject* source, bool recursive) const override;

    // Saved and read as "Link_DeformAcuracy"; 50 at construction.
    void SetDeformAccuracy(double accuracy) { mDeformAccuracy = accuracy; }
    double GetDeformAccuracy() const { return mDeformAccuracy; }

    // The clusters are the skin's KVizCluster sources, in connection order.
    int GetClusterCount() const;
    // Null out of range.
    KVizCluster* GetCluster(int index) const;
    // The same for a skin that may be absent: 0 and null for a null skin.
    static int GetClusterCount(const KVizSkin* skin) { return skin ? skin->GetClusterCount() : 0; }
    static KVizCluster* GetCluster(const KVizSkin* skin, int index) {
        return skin ? skin->GetCluster(index) : nullptr;
    }
    // Disconnects the cluster and answers it; null when it is null, was not a cluster of this
    // skin, or the disconnection was refused.
    KVizCluster* RemoveCluster(KVizCluster* cluster);

protected:
    KVizSkin(KVizSdkManagerBase* manager, const char* name);

private:
    double mDeformAccuracy = 50.0;
};
