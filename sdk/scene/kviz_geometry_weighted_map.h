#pragma once
// KVizGeometryWeightedMap: a scene object that holds one KVizWeightedMapping relating the
// elements of one geometry to those of another. A weighted map connected to a geometry is owned
// by it (destroyed with it).

#include <memory>

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"
#include "core/support/kerror_state.h"
#include "scene/kviz_weighted_mapping.h"

class KVizGeometryWeightedMap_internal;

class KVizGeometryWeightedMap : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizGeometryWeightedMap, 16);

    ~KVizGeometryWeightedMap() override;

    // Null until one is handed over.
    KVizWeightedMapping* GetValues() const { return mMapping.get(); }
    // The map owns the mapping from now on; the previous one is deleted.
    void SetValues(std::unique_ptr<KVizWeightedMapping> mapping);
    // A copy of the other's mapping of its own (none when the other has none).
    KVizGeometryWeightedMap& operator=(const KVizGeometryWeightedMap& other);

    KErrorState& GetError() { return mError; }

    // Frees the mapping, then the object clean-up.
    void Destruct(bool recursive, bool dependents) override;
    // Type 2: a new map of the same name holding a copy; null otherwise.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;

protected:
    KVizGeometryWeightedMap(KVizSdkManagerBase* manager, const char* name);

private:
    std::unique_ptr<KVizWeightedMapping> mMapping;
    KErrorState mError;
    KVizGeometryWeightedMap_internal* mInternal = nullptr;
};
