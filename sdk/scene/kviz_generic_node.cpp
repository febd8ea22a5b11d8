/*
 * Implements an animatable object whose properties live in a separate mirror block, which the
 * constructor installs and Destruct releases. The constructor makes a default take node and then
 * brings the object's properties in line with the mirror. When a take node needs curves, the
 * mirror's property list is walked and the animatable entries get channels in it. Cloning builds a
 * second object through the same constructor, so the two never share a mirror.
 */
#include "scene/kviz_generic_node.h"

#include "animation/kviz_take_node_container_internal.h"
#include "core/plug/kproperty.h"
#include "scene/kviz_geometry_internal.h"

namespace {

const char* const kErrorTexts[] = {"Error"};

}  // namespace

// ---- mirror -------------------------------------------------------------------------------------

extern const char kVizGenericNodeMirrorName[] = "KVizGenericNode_internal";

// Adds nothing to the container's mirror but its class identity.
class KVizGenericNode_internal
    : public KVizSceneMirror<KVizTakeNodeContainer_internal, kVizGenericNodeMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

// ---- generic node -------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGenericNode)

KVizGenericNode::KVizGenericNode(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, &mError), mError(kErrorTexts, 1) {
    // The mirror goes in first: CreateTakeNodeCurves finds no properties and returns early while
    // there is none.
    SetStoredInternalObject(new KVizGenericNode_internal(this));
    CreateDefaultTakeNode();
    SyncPropertiesFromInternal();
}

void KVizGenericNode::Destruct(bool recursive, bool dependents) {
    KVizTakeNodeContainer::Destruct(recursive, dependents);
    // Released after the container's teardown, so that the mirror is still installed while the
    // base runs.
    SetStoredInternalObject(nullptr);
}

KVizObject* KVizGenericNode::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizGenericNode* copy = Create(GetSdkManager(), GetName());
    if (!copy) return nullptr;
    copy->CopyFrom(*this);
    // A source without an error clears the copy's state; otherwise the ID and its text are carried
    // over together.
    if (mError.GetLastErrorID() == KErrorState::kNoError) {
        copy->mError.Clear();
    } else {
        copy->mError.SetLastError(mError.GetLastErrorID(), mError.GetLastErrorString());
    }
    return copy;
}

KString KVizGenericNode::GetTypeName() const {
    return KString("GenericNode");
}

KStringList KVizGenericNode::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("GenericNode");
    return list;
}

void KVizGenericNode::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    KVizObject_internal* mirror = GetInternalObjectImpl();
    if (!mirror || !takeNode) return;
    for (int i = 0; i < mirror->GetPropertyCount(); ++i) {
        KProperty* property = mirror->GetPropertyAt(i);
        // Empty slots and properties that cannot be animated are passed over.
        if (property && property->IsAnimatable()) CreatePropertyChannels(property, takeNode);
    }
}
