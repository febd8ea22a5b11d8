#pragma once
// The property blocks of the deformers and sub-deformers. For the SDK's own sources only.

#include <memory>
#include <vector>

#include "animation/kviz_take_node_container_internal.h"
#include "core/plug/kproperty_list.h"
#include "scene/kviz_geometry_internal.h"

namespace trevane_deformer_names {
inline constexpr char kDeformer[] = "KVizDeformer_internal";
inline constexpr char kSkin[] = "KVizSkin_internal";
inline constexpr char kVertexCacheDeformer[] = "KVizVertexCacheDeformer_internal";
inline constexpr char kSubDeformer[] = "KVizSubDeformer_internal";
}  // namespace trevane_deformer_names

// Blocks that add nothing but their class identity.
using KVizDeformer_internal =
    KVizSceneMirror<KVizTakeNodeContainer_internal, trevane_deformer_names::kDeformer>;
using KVizSkin_internal = KVizSceneMirror<KVizDeformer_internal, trevane_deformer_names::kSkin>;
using KVizVertexCacheDeformer_internal =
    KVizSceneMirror<KVizDeformer_internal, trevane_deformer_names::kVertexCacheDeformer>;
using KVizSubDeformer_internal =
    KVizSceneMirror<KVizTakeNodeContainer_internal, trevane_deformer_names::kSubDeformer>;

// The cluster's block: the object lists "SrcModel" and "SrcModelReference", whose sources may be
// objects of any class.
class KVizCluster_internal : public KVizSubDeformer_internal {
public:
    static TypeInfo& GetTypeRecord();

    explicit KVizCluster_internal(KVizObject* owner);
    ~KVizCluster_internal() override;
    TypeInfo* GetClassTypeInfo() const override;

private:
    void AddObjectList(KPropertyObjectList& list, const char* name);

    KPropertyObjectList mSrcModel;
    KPropertyObjectList mSrcModelReference;
};
