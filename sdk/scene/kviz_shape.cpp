/*
 * Ties a blend-shape target to the mirror object made in its constructor, which both GetInternal
 * functions return. Copying adds nothing to the geometry base's assignment, and Clone is built on
 * that assignment.
 */
#include "scene/kviz_shape.h"

#include "scene/kviz_geometry_internal.h"

extern const char kVizShapeMirrorName[] = "KVizShape_internal";

class KVizShape_internal : public KVizSceneMirror<KVizNodeAttribute_internal, kVizShapeMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

TREVANE_VIZ_CLASS_IMPLEMENT(KVizShape)

KVizShape::KVizShape(KVizSdkManagerBase* manager, const char* name)
    : KVizGeometryBase(manager, name), mInternal(new KVizShape_internal(this)) {
    SyncPropertiesFromInternal();
}

KVizShape::~KVizShape() = default;

KVizShape& KVizShape::operator=(const KVizShape& other) {
    KVizGeometryBase::operator=(other);
    return *this;
}

// The base goes first, while the getters still reach the mirror; the pointer is then dropped, not
// deleted here, and both getters answer null.
void KVizShape::Destruct(bool recursive, bool dependents) {
    KVizGeometryBase::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizShape::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizShape* copy = Create(GetSdkManager(), "");
    if (copy) *copy = *this;
    return copy;
}

KVizObject_internal* KVizShape::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizShape::GetInternalObjectImpl() const {
    return mInternal;
}
