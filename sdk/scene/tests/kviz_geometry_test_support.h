#pragma once
// The scene test manager with makers of the geometry objects the geometry tests use.
#include "scene/kviz_geometry.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_shape.h"
#include "scene/tests/kviz_scene_test_support.h"

class KVizGeometryTestBase : public KVizSceneTest {
protected:
    // A geometry that is not a mesh.
    KVizGeometry* Geometry(const char* name = "geometry") {
        return Made(KVizGeometry::Create(mManager.get(), name));
    }
    KVizMesh* Mesh(const char* name = "mesh") {
        return Made(KVizMesh::Create(mManager.get(), name));
    }
    // A shape of that many zero points, with an empty name.
    KVizShape* Shape(int points = 0) {
        KVizShape* shape = Made(KVizShape::Create(mManager.get(), ""));
        if (shape) shape->InitControlPoints(points);
        return shape;
    }

private:
    template <class T>
    static T* Made(T* object) {
        EXPECT_NE(object, nullptr);
        return object;
    }
};
