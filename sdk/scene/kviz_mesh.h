#pragma once
// KVizMesh: the polygon mesh. Control points (see KVizGeometryBase), polygons that each take a run
// of one flat array of control-point indices (the polygon vertices), an optional edge list (one
// polygon-vertex position per edge) and layers whose elements carry normals, materials,
// textures and UVs. Readers build meshes polygon by polygon with BeginPolygon and AddPolygon: a
// polygon is complete when the next one begins or when building stops. Most layer operations
// work on layer 0 and create it when it is missing.

#include <cstddef>
#include <memory>

#include "core/object/kviz_class_declare.h"
#include "core/support/kin_place.h"
#include "core/support/kitem_array_storage.h"
#include "scene/kviz_geometry.h"

class KVizMesh_internal;

// One polygon: its first position in the polygon-vertex array, its size and its group (-1 for
// none).
struct KVizPolygonRecord {
    int mStart;
    int mSize;
    int mGroup;
};

// The grid a mesh made from a parametric surface keeps for the older file form: the counts,
// extended counts and steps of both directions, and whether each is closed and capped at its top.
struct KVizMeshGrid {
    int mUCount = 0;
    int mVCount = 0;
    int mUExtendedCount = 0;
    int mVExtendedCount = 0;
    int mUStep = 0;
    int mVStep = 0;
    bool mUClosed = false;
    bool mVClosed = false;
    bool mUTopCap = false;
    bool mVTopCap = false;
};

class KVizMesh : public KVizGeometry {
    TREVANE_VIZ_CLASS_DECLARE(KVizMesh, 14);
    // A read makes one for each object of its file: see KItemArrayStorage.
    TREVANE_OBJECTS_FROM_ARRAY_STORAGE();

    ~KVizMesh() override;

    // Empties polygons, polygon vertices, edges and control points and deletes every layer.
    void Reset();
    // The geometry part, then polygons, polygon vertices and edges.
    KVizMesh& operator=(const KVizMesh& other);

    // ---- building polygons ----
    // Starts a polygon. With a layer-0 material element mapped by polygon through indices, the
    // polygon's entry gets the material index; a missing element is created (unmapped) for the
    // first polygon when the index is not -1. With textureFlag, the same for the diffuse
    // texture element and the texture index. False when the polygon cannot be recorded or an
    // element it must make cannot be made.
    bool BeginPolygon(int materialIndex = -1, int textureIndex = -1, int group = -1,
                      bool textureFlag = true);
    // Appends the control-point index to the current polygon. A UV index other than -1 makes
    // sure layer 0 has a diffuse UV element and, when it maps by polygon vertex through
    // index-to-direct, stores the UV index at the new position. False without a current polygon,
    // when the arrays cannot grow or when the UV element cannot be made.
    bool AddPolygon(int index, int textureUVIndex = -1);
    // A whole polygon at once: BeginPolygon (-1, -1, group) and AddPolygon of each of the count
    // control-point indices (no UV index). False, as they would be, when it cannot be recorded;
    // a negative count or a missing array records nothing.
    bool AddPolygonOf(const int* indices, int count, int group = -1);
    // Makes room for that many more polygons and polygon vertices, and for the layer-0 material
    // and texture indices BeginPolygon appends, so that building them grows no array on the way.
    // Nothing a reader sees changes. False when the room cannot be made.
    bool ReservePolygons(int polygons, int polygonVertices);

    // ---- reading polygons ----
    int GetPolygonCount() const { return mPolygons.GetCount(); }
    // -1 outside 0..count-1.
    int GetPolygonSize(int polygon) const;
    // The control-point index at the position of the polygon; -1 for a bad polygon or position.
    int GetPolygonVertex(int polygon, int position) const;
    // The polygon's first position in the polygon-vertex array; -1 for a bad polygon.
    int GetPolygonVertexIndex(int polygon) const;
    int GetPolygonGroup(int polygon) const;
    // False, with nothing changed, for a bad polygon.
    bool SetPolygonGroup(int polygon, int group);
    int GetPolygonVertexCount() const { return mPolygonVertices.GetCount(); }
    int* GetPolygonVertices() { return mPolygonVertices.GetArray(); }
    const int* GetPolygonVertices() const { return mPolygonVertices.GetArray(); }
    const KVizPolygonRecord* GetPolygons() const { return mPolygons.GetArray(); }
    // The UV index of the polygon vertex in the channel's index-to-direct, by-polygon-vertex UV
    // element of layer 0; -1 otherwise.
    int GetTextureUVIndex(int polygon, int position,
                          int channel = KVizLayerElement::eDiffuseTexture) const;

    // ---- edges ----
    int GetEdgeCount() const { return mSeldom ? mSeldom->mEdges.GetCount() : 0; }
    // New entries zero. False for a negative count, one beyond kVizMaxGeometryItems, or when the
    // edges cannot be stored.
    bool SetEdgeCount(int count);
    // Ignored outside 0..count-1.
    void SetEdge(int index, int value);
    // -1 outside 0..count-1.
    int GetEdge(int index) const;
    const int* GetEdges() const { return mSeldom ? mSeldom->mEdges.GetArray() : nullptr; }

    // ---- layer 0: UVs ----
    // count zero UVs in the channel's UV element (created when missing); modes unchanged.
    bool InitUVs(int count, int channel = KVizLayerElement::eDiffuseTexture);
    // Empties the channel's UV element (created when missing) and sets its modes: 1 by control
    // point, 2 by polygon vertex through index-to-direct, 5 all same; anything else unmapped.
    bool InitTextureUV(int mapping, int channel = KVizLayerElement::eDiffuseTexture);
    // Appends to the channel's UV direct array; its index, -1 without layer 0 or element.
    int AddTextureUV(const KVizVec2& uv, int channel = KVizLayerElement::eDiffuseTexture);
    KVizVec2* GetUVs(int channel = KVizLayerElement::eDiffuseTexture);
    int GetUVCount(int channel = KVizLayerElement::eDiffuseTexture) const;
    // By control point or by polygon vertex; 0 otherwise.
    int GetUVMappingMode(int channel = KVizLayerElement::eDiffuseTexture) const;

    // ---- layer 0: materials and textures ----
    // The material element (created when missing) through index-to-direct: 1 one index per
    // control point (nothing when there is none), 3 by polygon (BeginPolygon adds them), else all
    // same with one index 0.
    bool InitMaterialIndices(int mapping);
    // With index or index-to-direct reference; null otherwise.
    int* GetMaterialIndices();
    int GetMaterialIndexCount() const;
    int GetMaterialMappingMode() const;
    // The diffuse texture element (created when missing) through index-to-direct: 3 by polygon,
    // else all same with one index 0.
    bool InitTextureIndices(int mapping);
    int* GetTextureIndices();
    // By polygon or all same; 0 otherwise.
    int GetTextureMappingMode() const;

    // ---- layer 0: normals ----
    // By control point or by polygon vertex; 1 otherwise, also without normals.
    int GetNormalsMappingMode() const;
    // Area-weighted normals by control point from the polygons (clockwise: the other winding).
    // Polygon vertices that name no control point add nothing. False when no normals element
    // could be made.
    bool ComputeVertexNormals(bool clockwise = false);

    // ---- grid description ----
    // All counts zero and all flags off until one is set.
    const KVizMeshGrid& GetGrid() const;
    // False, with nothing changed, when the grid cannot be stored.
    bool SetGrid(const KVizMeshGrid& grid);

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    int GetAttributeType() const override { return eMesh; }

protected:
    KVizMesh(KVizSdkManagerBase* manager, const char* name);

private:
    // The channel's UV element of layer 0, created (and stored) when missing with create.
    KVizLayerElementUV* LayerUVs(int channel, bool create);
    KVizLayerElementMaterial* LayerMaterials(bool create);
    KVizLayerElementTexture* LayerTextures(bool create);

    // What few meshes have: edges (from the files that list them) and the grid of a mesh made from
    // a parametric surface. Made on first need, so that the meshes of a many-object file do not
    // each carry them empty.
    struct Seldom {
        KArrayTemplate<int> mEdges{16};
        KVizMeshGrid mGrid;
    };
    // The block, made when missing; null when it cannot be made.
    Seldom* ToSetSeldom();

    KArrayTemplate<KVizPolygonRecord> mPolygons;
    KArrayTemplate<int> mPolygonVertices;
    std::unique_ptr<Seldom> mSeldom;

    // The mirror, made in the mesh's own block rather than in a block of its own: every mesh has
    // it all its life, and a file of many objects makes thousands of meshes. The mirror's class is
    // internal to the library: its size is written here, and checked against it where it is known
    // (kviz_mesh.cpp). The mirror ends with the mesh, or earlier as the mesh is destructed (its
    // Destroy asks the mesh: EndMirror).
    static constexpr std::size_t kMirrorBytes = 592;
    static constexpr std::size_t kMirrorAlignment = 8;
    friend class KVizMesh_internal;
    void EndMirror() noexcept;
    KInPlace<KVizMesh_internal, kMirrorBytes, kMirrorAlignment> mMirror;
};
