/*
 * Implements a node attribute without data of its own: the constructor ties it to an internal
 * mirror object, which both internal getters return until Destruct clears the pointer. What sets
 * it apart is its type name and type list.
 */
#include "scene/kviz_optical_reference.h"

#include "scene/kviz_geometry_internal.h"

extern const char kVizOpticalReferenceMirrorName[] = "KVizOpticalReference_internal";

class KVizOpticalReference_internal
    : public KVizSceneMirror<KVizNodeAttribute_internal, kVizOpticalReferenceMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

TREVANE_VIZ_CLASS_IMPLEMENT(KVizOpticalReference)

KVizOpticalReference::KVizOpticalReference(KVizSdkManagerBase* manager, const char* name)
    : KVizNodeAttribute(manager, name), mInternal(new KVizOpticalReference_internal(this)) {
    SyncPropertiesFromInternal();
}

KVizOpticalReference::~KVizOpticalReference() = default;

void KVizOpticalReference::Destruct(bool recursive, bool dependents) {
    // Runs before the pointer is cleared, so the internal getters still answer during the base
    // teardown.
    KVizNodeAttribute::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizOpticalReference::Clone(int cloneType) {
    // There is nothing to copy, so a fresh object will do; unlike the geometry attributes, it does
    // not take over the name.
    return cloneType == 2 ? Create(GetSdkManager(), "") : nullptr;
}

KVizObject_internal* KVizOpticalReference::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizOpticalReference::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizOpticalReference::GetTypeName() const {
    return KString("Optical");
}

KStringList KVizOpticalReference::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("Marker");
    return list;
}
