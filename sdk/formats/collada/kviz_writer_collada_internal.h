#pragma once
// What the Collada writer's geometry, material and node steps must agree on: which material a
// polygon of a mesh is written under, and which textures get a material of their own, so that
// every "material" symbol and every "#..." reference of the document names an element that the
// document holds.

#include <unordered_map>
#include <vector>

#include "core/support/kstring.h"

class KVizLayerElementMaterial;
class KVizMesh;
class KVizScene;
class KVizSurfaceMaterial;
class KVizTexture;

// The materials of one material element, read through its mapping and reference modes; every
// position is checked, so an index that names nothing gives null instead of a read outside.
class ColladaMaterialLookup {
public:
    // The scene gives the materials that an element of index reference names.
    ColladaMaterialLookup(const KVizLayerElementMaterial* element, KVizScene* scene);

    // Whether the element names at least one material.
    bool HasMaterials() const;
    bool IsByPolygon() const;
    // The material of item n of the element's mapping (n itself with direct reference, the index
    // entry n otherwise); null when it names none.
    KVizSurfaceMaterial* MaterialOfItem(int item) const;
    // The material of polygon p: its own item when the element maps by polygon, item 0 otherwise.
    KVizSurfaceMaterial* MaterialOfPolygon(int polygon) const;
    // The materials in the element's direct array (or, with index reference, those its index
    // entries name), each name once, in order.
    std::vector<KVizSurfaceMaterial*> DistinctMaterials() const;

private:
    KVizSurfaceMaterial* Resolve(int position) const;

    const KVizLayerElementMaterial* mElement;
    std::vector<KVizSurfaceMaterial*> mSceneMaterials;
};

// The material element a texture of the layer is bound through: the layer's own, else that of the
// first lower layer that has one, counting only elements that name a material; null when none.
const KVizLayerElementMaterial* ColladaBindingMaterials(const KVizMesh& mesh, int layer,
                                                        KVizScene* scene);
// Whether the texture of that layer gets a material of its own, named by
// ColladaTextureMaterialName: no material element of the mesh can carry it.
bool ColladaTextureHasOwnMaterial(const KVizMesh& mesh, int layer, const KVizTexture& texture,
                                  KVizScene* scene);
// texture name + "-" + channel + "-Material".
KString ColladaTextureMaterialName(const KVizTexture& texture, const char* channel);

// The name attribute of an object's element: the scene's name, also where the id took a suffix.
inline const char* ColladaDocumentName(const std::unordered_map<const void*, KString>& names,
                                       const void* object, const char* id) {
    const auto found = names.find(object);
    return found == names.end() ? id : found->second.Buffer();
}
