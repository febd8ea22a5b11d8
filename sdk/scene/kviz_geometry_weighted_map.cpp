/*
 * Implements a scene object around one owned weighted mapping. SetValues takes a mapping over,
 * assignment makes a deep copy of one, and Clone builds a new object and fills it through that
 * assignment.
 */
#include "scene/kviz_geometry_weighted_map.h"

#include "scene/kviz_geometry_internal.h"

extern const char kVizGeometryWeightedMapMirrorName[] = "KVizGeometryWeightedMap_internal";

class KVizGeometryWeightedMap_internal
    : public KVizSceneMirror<KVizObject_internal, kVizGeometryWeightedMapMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

namespace {
const char* const kWeightedMapErrors[] = {"Error"};
}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGeometryWeightedMap)

KVizGeometryWeightedMap::KVizGeometryWeightedMap(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name),
      mError(kWeightedMapErrors, 1),
      mInternal(new KVizGeometryWeightedMap_internal(this)) {
    SyncPropertiesFromInternal();
}

KVizGeometryWeightedMap::~KVizGeometryWeightedMap() = default;

void KVizGeometryWeightedMap::SetValues(std::unique_ptr<KVizWeightedMapping> mapping) {
    mMapping = std::move(mapping);
}

// Takes over the mapping alone: the name, the error state and the internal mirror stay this
// object's own.
KVizGeometryWeightedMap& KVizGeometryWeightedMap::operator=(const KVizGeometryWeightedMap& other) {
    if (&other == this) return *this;
    // The copy holds every relation of both sides in the same order, in a mapping of its own.
    mMapping = other.mMapping ? std::make_unique<KVizWeightedMapping>(*other.mMapping) : nullptr;
    return *this;
}

void KVizGeometryWeightedMap::Destruct(bool recursive, bool dependents) {
    // Resetting leaves the pointer null, so GetValues answers null once the clean-up has begun.
    mMapping.reset();
    KVizObject::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizGeometryWeightedMap::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    // The copy is made through this object's own manager. When Create answers null the clone is
    // null too; otherwise the assignment gives it a separate mapping.
    KVizGeometryWeightedMap* copy = Create(GetSdkManager(), GetName());
    if (copy) *copy = *this;
    return copy;
}

KVizObject_internal* KVizGeometryWeightedMap::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizGeometryWeightedMap::GetInternalObjectImpl() const {
    return mInternal;
}
