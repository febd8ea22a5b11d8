#pragma once
// KVizViz5GeometryFields: the per-vertex data of a model block of an old-generation VIZ 5 file,
// where a geometry keeps it in fields of its own rather than in layer element blocks: normals,
// polygon groups, vertex colours, material and texture assignments, texture ids, UVs, the grid
// description and "GeometryLayer" blocks. Everything lands on layer 0 of the geometry, or on new
// layers for "GeometryLayer" blocks.
//
// It reads from the current block of the given container. A texture id is a position in the
// model texture list: the textures of the model's "Texture" blocks, in order, which the caller
// fills while it reads the model's own blocks.
//
// Counts from the file are trusted only as far as the values present or the geometry's own counts
// go: a "UVCount" past the UVs present reads only those, and texture ids past the model texture
// list never grow an element beyond it. Inconsistent data is settled without a report: groups of
// the wrong count become 0, colours that do not match their mapping are dropped, out-of-range UV
// ids become 0.
#include <functional>
#include <vector>

class KViz;
class KVizGeometry;
class KVizLayer;
class KVizMesh;
class KVizSdkManagerBase;
class KVizTexture;

class KVizViz5GeometryFields {
public:
    KVizViz5GeometryFields(KViz& viz, KVizSdkManagerBase* manager,
                           const std::vector<KVizTexture*>& modelTextures);

    // The whole sequence after a mesh's vertices and polygons: normals, polygon groups, vertex
    // colours, the geometry extras (modelBlocks reads the model's material, texture, link and
    // shape blocks, then come the geometry layers), assignation modes, material and texture ids,
    // the grid description, the UVs (in "GeometryUVInfo" when there is one) and, for geometry
    // versions up to 123, the completion of the texture elements.
    void ReadMesh(KVizMesh* mesh, int geometryVersion,
                  const std::function<void(KVizGeometry*)>& modelBlocks);
    // The model's own blocks (by the caller), then the "GeometryLayer" blocks. NURBs and patches
    // read only this.
    bool ReadOldGeometryExtras(KVizGeometry* geometry,
                               const std::function<void(KVizGeometry*)>& modelBlocks);

    bool ReadMeshNormals(KVizMesh* mesh);
    bool ReadMeshPolygonGroups(KVizMesh* mesh);
    // False when the colours were dropped.
    bool ReadMeshVertexColors(KVizMesh* mesh);
    // False when a "LayerTextureInfo" block held an unsupported mode or a bad UV index.
    bool ReadGeometryLayers(KVizGeometry* geometry);
    bool ReadLayerTextureInfo(KVizGeometry* geometry, int layerIndex);
    bool ReadMeshAssignationModes(KVizMesh* mesh);
    bool ReadMeshMaterialIds(KVizMesh* mesh);
    bool ReadMeshTextureIds(KVizMesh* mesh);
    bool ReadMeshParametricInfo(KVizMesh* mesh);
    bool ReadMeshUVMappingMode(KVizMesh* mesh);
    bool ReadMeshTextureUV(KVizMesh* mesh);
    bool ReadMeshTextureVertexIndex(KVizMesh* mesh);
    bool CompleteTextureDirectArrays(KVizMesh* mesh);

private:
    KVizLayer* Layer0(KVizMesh* mesh);

    KViz& mViz;
    KVizSdkManagerBase* mManager;
    const std::vector<KVizTexture*>& mModelTextures;
};
