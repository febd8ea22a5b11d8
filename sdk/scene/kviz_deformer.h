#pragma once
// Deformers and sub-deformers. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"

// The base of the deformers.
class KVizDeformer : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizDeformer, 18);

    // Deformer kinds answered by GetDeformerType.
    enum EDeformerType { eUnidentified = 0, eSkin = 1, eVertexCache = 2 };
    virtual int GetDeformerType() const { return eUnidentified; }

protected:
    KVizDeformer(KVizSdkManagerBase* manager, const char* name);
};

// The base of the parts of a deformer.
class KVizSubDeformer : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizSubDeformer, 19);

protected:
    KVizSubDeformer(KVizSdkManagerBase* manager, const char* name);
};

// A skin deformer, made of clusters.
class KVizCluster;

class KVizSkin : public KVizDeformer {
    TREVANE_VIZ_CLASS(KVizSkin, KVizDeformer, 18);
    int GetDeformerType() const override { return eSkin; }
    // The clusters are the skin's KVizCluster sources, in connection order.
    int GetClusterCount() const;
    // Null out of range.
    KVizCluster* GetCluster(int index) const;
    // A skin owns its clusters.
    bool OwnsSource(const KVizObject* source, bool recursive) const override;
};
