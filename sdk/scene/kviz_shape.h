#pragma once
// KVizShape: the target of one blend shape of a geometry: a full set of control points (and, in
// layer 0, normals), one per control point of the geometry, in the same order. A geometry names
// its shapes and animates their weights (see KVizGeometry::AddShape).

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_geometry.h"

class KVizShape_internal;

class KVizShape : public KVizGeometryBase {
    TREVANE_VIZ_CLASS_DECLARE(KVizShape, 14);

    ~KVizShape() override;
    // Control points and layers.
    KVizShape& operator=(const KVizShape& other);

    void Destruct(bool recursive, bool dependents) override;
    // Type 2: a new shape with an empty name holding a copy; null otherwise.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;

protected:
    KVizShape(KVizSdkManagerBase* manager, const char* name);

private:
    KVizShape_internal* mInternal = nullptr;
};
