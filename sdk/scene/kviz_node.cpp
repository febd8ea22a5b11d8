#include "scene/kviz_node.h"

#include "core/object/kviz_sdk_manager_base.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_node_attribute.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNode)

KVizNode::KVizNode(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}

bool KVizNode::OwnsSource(const KVizObject* source, bool recursive) const {
    // Constraints belong to a later library: known by their class-table handle.
    static const KClassId* constraint = nullptr;
    if (source->Is(ClassId)) return recursive;
    return source->Is(KVizNodeAttribute::ClassId) || source->Is(KVizDeformer::ClassId) ||
           source->Is(KVizStandardClass("KVizConstraint", constraint));
}
