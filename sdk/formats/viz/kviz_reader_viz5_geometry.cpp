// Old-generation VIZ 5 geometry fields: the per-vertex data a model block keeps in fields of its
// own, read onto layer 0 of the geometry and onto new layers for "GeometryLayer" blocks.
#include "formats/viz/kviz_reader_viz5_geometry.h"

#include <algorithm>
#include <new>
#include <string>

#include "file/kviz.h"
#include "file/kviz_field_values.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_layer_element_factory.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_texture.h"

namespace {

using LE = KVizLayerElement;

// The values of the named field of the current block, with the field open; null when the block
// has no such field. The field is ended when the guard goes.
class Field {
public:
    Field(KViz& viz, const char* name) : mViz(viz), mOpen(viz.FieldReadBegin(name)) {
        mValues = mOpen ? viz.FieldReadGetValues() : nullptr;
    }
    // Ends the field but not its sub-block: whoever called EnterBlock must call LeaveBlock before
    // the guard goes, or the begin and end calls no longer pair up.
    ~Field() {
        if (mOpen) mViz.FieldReadEnd();
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // Differs from Count() > 0: a field that is there but empty is present with a count of 0, and
    // some readers below treat that differently from a missing field.
    bool Present() const { return mOpen; }
    int Count() const { return mValues ? mValues->GetValueCount() : 0; }
    // Values past the end read as 0.
    int Int(int i) const { return mValues && i < Count() ? mValues->GetInt(i) : 0; }
    double Double(int i) const { return mValues && i < Count() ? mValues->GetDouble(i) : 0.0; }
    // Enters the field's sub-block; false when it has none.
    bool EnterBlock() {
        // Remembers whether a block was really entered, so LeaveBlock can be called without
        // checking and does nothing when there was none.
        mInBlock = mOpen && mViz.FieldReadIsBlock() && mViz.FieldReadBlockBegin();
        return mInBlock;
    }
    void LeaveBlock() {
        if (mInBlock) mViz.FieldReadBlockEnd();
        mInBlock = false;
    }

private:
    KViz& mViz;
    bool mOpen;
    bool mInBlock = false;
    KVizFieldValues* mValues = nullptr;
};

int NamedInt(KViz& viz, const char* name, int defaultValue) {
    return viz.FieldReadNamedInt(name, defaultValue);
}

// A copy: the text read lives only as long as its block is open.
bool NamedWord(KViz& viz, const char* name, std::string& word) {
    // The count tells a missing field from one with an empty string. When the field is missing,
    // the caller's word is left untouched.
    if (viz.FieldReadGetCountOf(name) == 0) return false;
    const char* text = viz.FieldReadNamedString(name, "");
    word = text ? text : "";
    return true;
}

bool Is(const std::string& word, const char* text) {
    return word == text;
}

}  // namespace

KVizViz5GeometryFields::KVizViz5GeometryFields(KViz& viz, KVizSdkManagerBase* manager,
                                               const std::vector<KVizTexture*>& modelTextures)
    : mViz(viz), mManager(manager), mModelTextures(modelTextures) {}

// Creates the layer on first use, so fields that come in any combination share one layer 0. The
// result can be null when the layer could not be made, and callers test for that.
KVizLayer* KVizViz5GeometryFields::Layer0(KVizMesh* mesh) {
    if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
    return mesh->GetLayer(0);
}

// ---- the sequence --------------------------------------------------------------------------------

void KVizViz5GeometryFields::ReadMesh(KVizMesh* mesh, int geometryVersion,
                                      const std::function<void(KVizGeometry*)>& modelBlocks) {
    // The results of the steps are dropped on purpose of order alone: a field that fails does not
    // keep the later ones from being read. Model blocks and geometry layers come before the
    // assignation modes and ids, which work on the materials and textures of the model.
    ReadMeshNormals(mesh);
    ReadMeshPolygonGroups(mesh);
    ReadMeshVertexColors(mesh);
    ReadOldGeometryExtras(mesh, modelBlocks);
    ReadMeshAssignationModes(mesh);
    ReadMeshMaterialIds(mesh);
    ReadMeshTextureIds(mesh);
    ReadMeshParametricInfo(mesh);
    // When "GeometryUVInfo" is missing or holds no block, nothing is entered and the UV fields
    // below are looked up in the enclosing block instead.
    Field info(mViz, "GeometryUVInfo");
    info.EnterBlock();
    // UVs travel without a texture too (the writer writes them for every mesh that has them).
    const bool uvsWritten = mViz.FieldReadGetCountOf("TextureUV") > 0 ||
                            mViz.FieldReadGetCountOf("TexturePUV") > 0;
    if (!mModelTextures.empty() || uvsWritten) {
        // The order matters: the mapping mode decides how many UVs are read, and the index step
        // needs both the mode and the number of UVs stored.
        ReadMeshUVMappingMode(mesh);
        ReadMeshTextureUV(mesh);
        ReadMeshTextureVertexIndex(mesh);
    }
    // Leaves the sub-block before the guard ends the field around it, and before the completion
    // step runs.
    info.LeaveBlock();
    if (geometryVersion <= 123) CompleteTextureDirectArrays(mesh);
}

bool KVizViz5GeometryFields::ReadOldGeometryExtras(
    KVizGeometry* geometry, const std::function<void(KVizGeometry*)>& modelBlocks) {
    // The callback may be empty. It runs before the layers are read because those refer to the
    // model's textures by their position in the list.
    if (modelBlocks) modelBlocks(geometry);
    return ReadGeometryLayers(geometry);
}

// ---- normals, groups, colours --------------------------------------------------------------------

bool KVizViz5GeometryFields::ReadMeshNormals(KVizMesh* mesh) {
    Field field(mViz, "Normals");
    if (!field.Present()) return true;
    // Three values make one normal, and an incomplete last triple is dropped: 10 values give 3
    // normals.
    const int count = field.Count() / 3;
    if (!Layer0(mesh) || !mesh->InitNormals(count)) return false;
    KVizLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
    if (!normals) return false;
    // Writes no further than the element really holds, in case it has fewer entries than were
    // asked for.
    const int stored = std::min(count, normals->GetDirectCount());
    for (int i = 0; i < stored; ++i) {
        normals->SetDirectAt(
            i, KVizVec4(field.Double(3 * i), field.Double(3 * i + 1), field.Double(3 * i + 2), 0.0));
    }
    return true;
}

bool KVizViz5GeometryFields::ReadMeshPolygonGroups(KVizMesh* mesh) {
    const int polygons = mesh->GetPolygonCount();
    Field field(mViz, "PolygonGroup");
    // The groups are used only when there is exactly one per polygon. With 6 polygons and 5
    // values, all six polygons go to group 0 and no layer element is made.
    if (!field.Present() || field.Count() != polygons) {
        for (int p = 0; p < polygons; ++p) mesh->SetPolygonGroup(p, 0);
        return true;
    }
    KVizLayer* layer = Layer0(mesh);
    KVizLayerElementFactory* factory = KVizGetLayerElementFactory(mManager);
    if (!layer) return false;
    if (!layer->GetPolygonGroups() && factory) {
        layer->SetPolygonGroups(factory->CreateLayerElementPolygonGroup(""));
    }
    KVizLayerElementPolygonGroup* groups = layer->GetPolygonGroups();
    if (groups) {
        groups->SetMappingMode(LE::eByPolygon);
        groups->SetReferenceMode(LE::eIndex);
        groups->GetIndexArray().Empty();
        if (!groups->GetIndexArray().SetCount(polygons)) return false;
    }
    // The group is stored twice, on the mesh and in the layer element, and the two must agree.
    // Without an element the mesh still gets its groups.
    for (int p = 0; p < polygons; ++p) {
        mesh->SetPolygonGroup(p, field.Int(p));
        if (groups) groups->GetIndexArray()[p] = field.Int(p);
    }
    return true;
}

bool KVizViz5GeometryFields::ReadMeshVertexColors(KVizMesh* mesh) {
    Field field(mViz, "VertexColorInfo");
    if (!field.Present()) return true;
    KVizLayer* layer = Layer0(mesh);
    KVizLayerElementFactory* factory = KVizGetLayerElementFactory(mManager);
    if (!layer) return false;
    if (!layer->GetVertexColors() && factory) {
        layer->SetVertexColors(factory->CreateLayerElementVertexColor(""));
    }
    KVizLayerElementVertexColor* colors = layer->GetVertexColors();
    if (!colors) return false;
    std::string mapping;
    if (field.EnterBlock()) {
        NamedInt(mViz, "Version", 0);
        NamedWord(mViz, "MappingInformationType", mapping);
        {
            // The inner scope ends the "Colors" field before the next field is opened and before
            // the enclosing block is left.
            Field values(mViz, "Colors");
            // Four values make one colour, in the order red, green, blue, alpha; 9 values give 2
            // colours and the last value is dropped.
            const int count = values.Count() / 4;
            colors->GetDirectArray().Empty();
            if (count > 0 && colors->GetDirectArray().SetCount(count)) {
                for (int i = 0; i < count; ++i) {
                    colors->SetDirectAt(i, KVizColorRGBA(values.Double(4 * i),
                                                         values.Double(4 * i + 1),
                                                         values.Double(4 * i + 2),
                                                         values.Double(4 * i + 3)));
                }
            }
        }
        {
            Field indices(mViz, "ColorIndex");
            colors->GetIndexArray().Empty();
            if (indices.Count() > 0 && colors->GetIndexArray().SetCount(indices.Count())) {
                for (int i = 0; i < indices.Count(); ++i) {
                    colors->GetIndexArray()[i] = indices.Int(i);
                }
            }
        }
        field.LeaveBlock();
    }
    // With indices, it is their number that must fit the mapping; without them, the number of
    // colours. On a cube with 8 control points and 24 polygon vertices, "ByPolygonVertex" with 24
    // indices into 3 colours is accepted, but with 8 indices it stays unmapped and the colours are
    // dropped.
    const bool indexed = colors->GetIndexArray().GetCount() > 0;
    const int count = indexed ? colors->GetIndexArray().GetCount() : colors->GetDirectCount();
    int mode = LE::eNoMapping;
    if (Is(mapping, "ByVertice") && count == mesh->GetControlPointsCount()) {
        mode = LE::eByControlPoint;
    } else if (Is(mapping, "ByPolygonVertex") && count == mesh->GetPolygonVertexCount()) {
        mode = LE::eByPolygonVertex;
    }
    if (colors->GetDirectCount() > 0 && mode != LE::eNoMapping) {
        colors->SetMappingMode(static_cast<LE::EMappingMode>(mode));
        colors->SetReferenceMode(indexed ? LE::eIndexToDirect : LE::eDirect);
        return true;
    }
    // The element stays on the layer, but emptied, so that no colours remain whose mapping does
    // not fit the mesh.
    colors->GetDirectArray().Empty();
    colors->GetIndexArray().Empty();
    return false;
}

// ---- geometry layers -----------------------------------------------------------------------------

bool KVizViz5GeometryFields::ReadGeometryLayers(KVizGeometry* geometry) {
    bool result = true;
    // Without layer blocks the model's textures all go onto layer 0 as diffuse textures. This
    // applies to meshes; other geometry is left as it is.
    if (mViz.FieldReadGetCountOf("GeometryLayer") == 0) {
        auto* mesh = dynamic_cast<KVizMesh*>(geometry);
        if (mesh && !mModelTextures.empty()) {
            for (KVizTexture* texture : mModelTextures) {
                mesh->AddTexture(texture, 0, LE::eDiffuseTexture);
            }
        }
        return true;
    }
    // Each pass takes the next "GeometryLayer" field and must end what it began, in reverse order,
    // or the next search would start at the wrong depth. A layer that fails turns the result false
    // but does not stop the loop.
    while (mViz.FieldReadBegin("GeometryLayer")) {
        if (mViz.FieldReadIsBlock() && mViz.FieldReadBlockBegin()) {
            if (mViz.FieldReadBegin("LayerTextureInfo")) {
                if (mViz.FieldReadIsBlock() && mViz.FieldReadBlockBegin()) {
                    // A layer is created only for a texture block that can be entered, so an empty
                    // "GeometryLayer" adds none.
                    const int layer = geometry->CreateLayer();
                    if (layer >= 0 && !ReadLayerTextureInfo(geometry, layer)) result = false;
                    mViz.FieldReadBlockEnd();
                }
                mViz.FieldReadEnd();
            }
            mViz.FieldReadBlockEnd();
        }
        mViz.FieldReadEnd();
    }
    return result;
}

bool KVizViz5GeometryFields::ReadLayerTextureInfo(KVizGeometry* geometry, int layerIndex) {
    KVizLayer* layer = geometry->GetLayer(layerIndex);
    KVizLayerElementFactory* factory = KVizGetLayerElementFactory(mManager);
    if (!layer || !factory) return false;
    bool result = true;
    const auto* mesh = dynamic_cast<const KVizMesh*>(geometry);
    KVizLayerElementTexture* textures = layer->GetTextures(LE::eDiffuseTexture);
    if (!textures) {
        textures = factory->CreateLayerElementTexture("");
        if (!textures) return false;
        layer->SetTextures(LE::eDiffuseTexture, textures);
    }
    textures->SetReferenceMode(LE::eIndexToDirect);
    // Mode 2 puts one texture on the whole geometry and mode 6 one on each polygon, which needs a
    // mesh. Mode 0 is accepted as unmapped; any other mode, or 6 on something that is no mesh, is
    // also unmapped but makes the result false.
    const int textureMode = NamedInt(mViz, "TextureMode", 0);
    LE::EMappingMode mapping = LE::eNoMapping;
    if (textureMode == 2) {
        mapping = LE::eAllSame;
    } else if (textureMode == 6 && mesh) {
        mapping = LE::eByPolygon;
    } else if (textureMode != 0) {
        result = false;
    }
    textures->SetMappingMode(mapping);
    // A blend mode the element does not know is read as translucent.
    const int blend = NamedInt(mViz, "TextureBlendMode", 2);
    textures->SetBlendMode(blend >= KVizLayerElementTexture::eTranslucent &&
                                   blend <= KVizLayerElementTexture::eMaxBlend
                               ? static_cast<KVizLayerElementTexture::EBlendMode>(blend)
                               : KVizLayerElementTexture::eTranslucent);

    const int modelTextures = static_cast<int>(mModelTextures.size());
    if (mapping == LE::eByPolygon) {
        // The mesh pointer is not null here, because the by-polygon mapping is chosen only when
        // the cast succeeded.
        const int polygons = mesh->GetPolygonCount();
        Field ids(mViz, "TextureId");
        if (polygons > 0 && ids.Present()) {
            // The direct index each model texture took, the first time its id occurred.
            std::vector<int> direct(static_cast<std::size_t>(modelTextures), -1);
            // Turns ids into the model's list into indices into the element's own, adding each
            // texture once. With an empty element, four model textures and the ids 3, 3, 1, 3, the
            // element gets textures 3 and 1 and the indices 0, 0, 1, 0.
            for (int p = 0; p < polygons; ++p) {
                const int id = ids.Int(p);
                // An id that names no model texture leaves the polygon on the element's first
                // texture.
                int index = 0;
                if (id >= 0 && id < modelTextures) {
                    int& taken = direct[static_cast<std::size_t>(id)];
                    if (taken < 0) taken = textures->AddDirect(mModelTextures[static_cast<std::size_t>(id)]);
                    // A texture that could not be added leaves -1 behind; the polygon then gets
                    // index 0, and the next polygon with that id tries the add again.
                    index = std::max(taken, 0);
                }
                textures->GetIndexArray().Add(index);
            }
        }
    } else {
        // One id serves the whole geometry, so at most one texture and one index are added. An id
        // outside the model's list adds neither.
        const int id = NamedInt(mViz, "TextureId", 0);
        if (id >= 0 && id < modelTextures) {
            const int index = textures->AddDirect(mModelTextures[static_cast<std::size_t>(id)]);
            if (index >= 0) textures->GetIndexArray().Add(index);
        }
    }

    const int uvMode = NamedInt(mViz, "UVMode", 0);
    if (uvMode == 0) return result;
    KVizLayerElementUV* uvs = factory->CreateLayerElementUV("");
    if (!uvs) return false;
    layer->SetUVs(uvs, LE::eDiffuseTexture);
    LE::EMappingMode uvMapping = LE::eNoMapping;
    LE::EReferenceMode reference = LE::eDirect;
    // Modes 3 and 4 give a UV per control point, 7 and 8 one per polygon vertex, the latter two on
    // meshes only. The second mode of each pair goes through an index: 4 and 8 read "UVId" further
    // down, 3 and 7 use the UVs in order.
    if (uvMode == 3 || uvMode == 4) {
        uvMapping = LE::eByControlPoint;
        reference = uvMode == 4 ? LE::eIndexToDirect : LE::eDirect;
    } else if ((uvMode == 7 || uvMode == 8) && mesh) {
        uvMapping = LE::eByPolygonVertex;
        reference = uvMode == 8 ? LE::eIndexToDirect : LE::eDirect;
    } else {
        result = false;
    }
    uvs->SetMappingMode(uvMapping);
    uvs->SetReferenceMode(reference);
    // Without a mapping the values cannot be assigned to anything, so the UV element stays empty.
    if (uvMapping == LE::eNoMapping) return result;

    const int uvCount = NamedInt(mViz, "UVCount", 0);
    if (uvCount != 0) {
        Field values(mViz, "UV");
        // The count is trusted only as far as the UVs present.
        const int count = std::min(uvCount, values.Count() / 2);
        for (int i = 0; values.Present() && i < count; ++i) {
            uvs->AddDirect(KVizVec2(values.Double(2 * i), values.Double(2 * i + 1)));
        }
    }
    if (reference != LE::eIndexToDirect) return result;
    // An index is stored for each control point or polygon vertex, however many ids the file
    // lists. The mesh is not null in the second case, since per-polygon-vertex mapping is given
    // only to a mesh.
    const int wanted = uvMapping == LE::eByControlPoint ? geometry->GetControlPointsCount()
                                                        : mesh->GetPolygonVertexCount();
    if (wanted <= 0) return result;
    // The number written in the file is not used; the geometry's own count decides how many ids
    // are taken, and ids missing at the end read as 0.
    NamedInt(mViz, "UVIdCount", 0);
    Field ids(mViz, "UVId");
    if (!ids.Present()) return result;
    const int direct = uvs->GetDirectCount();
    for (int i = 0; i < wanted; ++i) {
        int id = ids.Int(i);
        // The last valid id is one below the number of UVs stored: with 4 UVs, id 4 is replaced by
        // 0. The read goes on, but the result reports it.
        if (id >= direct) {
            id = 0;
            result = false;
        }
        uvs->GetIndexArray().Add(id);
    }
    return result;
}

// ---- assignations and ids ------------------------------------------------------------------------

bool KVizViz5GeometryFields::ReadMeshAssignationModes(KVizMesh* mesh) {
    std::string word;
    // Sets up the index mapping before ReadMeshMaterialIds fills in the ids. A word that is none
    // of the three leaves the materials as the model blocks made them.
    if (NamedWord(mViz, "MaterialAssignation", word)) {
        if (Is(word, "ByVertice")) {
            mesh->InitMaterialIndices(LE::eByControlPoint);
        } else if (Is(word, "ByPolygon")) {
            mesh->InitMaterialIndices(LE::eByPolygon);
        } else if (Is(word, "AllSame")) {
            mesh->InitMaterialIndices(LE::eAllSame);
        }
    }
    // Texture indices are prepared only for a model that has textures. The word is overwritten
    // here, so nothing carries over from the material mode.
    if (!mModelTextures.empty() && NamedWord(mViz, "TextureMode", word)) {
        if (Is(word, "ByPolygon")) {
            mesh->InitTextureIndices(LE::eByPolygon);
        } else if (Is(word, "ByModel")) {
            mesh->InitTextureIndices(LE::eAllSame);
        }
    }
    return true;
}

bool KVizViz5GeometryFields::ReadMeshMaterialIds(KVizMesh* mesh) {
    Field field(mViz, "Materials");
    if (!field.Present()) return true;
    KVizLayer* layer = Layer0(mesh);
    KVizLayerElementFactory* factory = KVizGetLayerElementFactory(mManager);
    if (!layer) return false;
    if (!layer->GetMaterials() && factory) {
        layer->SetMaterials(factory->CreateLayerElementMaterial(""));
    }
    KVizLayerElementMaterial* materials = layer->GetMaterials();
    if (!materials) return false;
    // A direct element has no use for indices, so the ids are skipped for it. Otherwise they
    // replace the indices already there.
    if (materials->GetReferenceMode() != LE::eDirect) {
        KArrayTemplate<int>& indices = materials->GetIndexArray();
        indices.Empty();
        if (field.Count() > 0 && indices.SetCount(field.Count())) {
            for (int i = 0; i < field.Count(); ++i) indices[i] = field.Int(i);
        }
    }
    // Indices into no material at all name nothing: the element goes (it stays the manager's).
    if (materials->GetReferenceMode() == LE::eIndexToDirect && materials->GetDirectCount() == 0) {
        layer->SetMaterials(nullptr);
    }
    return true;
}

bool KVizViz5GeometryFields::ReadMeshTextureIds(KVizMesh* mesh) {
    KVizLayer* layer = Layer0(mesh);
    if (!layer) return false;
    Field field(mViz, "TextureId");
    KVizLayerElementTexture* textures = layer->GetTextures(LE::eDiffuseTexture);
    if (field.Present()) {
        if (!textures) {
            KVizLayerElementFactory* factory = KVizGetLayerElementFactory(mManager);
            textures = factory ? factory->CreateLayerElementTexture("") : nullptr;
            if (!textures) return false;
            layer->SetTextures(LE::eDiffuseTexture, textures);
        }
        // The ids are appended to the indices the element already holds, unlike the material ids,
        // which replace them.
        for (int i = 0; i < field.Count(); ++i) textures->GetIndexArray().Add(field.Int(i));
        return true;
    }
    // Without ids in the file, one index to the last diffuse texture of layer 0 is added: with 3
    // textures that is index 2. With no texture nothing is added.
    const int count = mesh->GetTextureCount(0, LE::eDiffuseTexture);
    if (textures && count >= 1) textures->GetIndexArray().Add(count - 1);
    return true;
}

bool KVizViz5GeometryFields::ReadMeshParametricInfo(KVizMesh* mesh) {
    KVizMeshGrid grid = mesh->GetGrid();
    bool present = false;
    // The table pairs field names with members of the local copy of the grid. Fields the file
    // lacks keep the value the mesh had, and the copy is written back only if at least one field
    // was found.
    const struct {
        const char* name;
        int* value;
    } counts[] = {{"UCount", &grid.mUCount},           {"VCount", &grid.mVCount},
                  {"UExtendedCount", &grid.mUExtendedCount}, {"VExtendedCount", &grid.mVExtendedCount},
                  {"UStep", &grid.mUStep},             {"VStep", &grid.mVStep}};
    for (const auto& entry : counts) {
        if (mViz.FieldReadGetCountOf(entry.name) > 0) {
            *entry.value = NamedInt(mViz, entry.name, 0);
            present = true;
        }
    }
    const struct {
        const char* name;
        bool* value;
    } flags[] = {{"UClosed", &grid.mUClosed},
                 {"VClosed", &grid.mVClosed},
                 {"UTopCap", &grid.mUTopCap},
                 {"VTopCap", &grid.mVTopCap}};
    for (const auto& entry : flags) {
        // A flag is set by the value 1 alone; any other number clears it.
        if (mViz.FieldReadGetCountOf(entry.name) > 0) {
            *entry.value = NamedInt(mViz, entry.name, 0) == 1;
            present = true;
        }
    }
    // A mesh without a grid keeps none; one whose grid cannot be stored fails the read.
    if (present && !mesh->SetGrid(grid)) throw std::bad_alloc();
    return true;
}

// ---- UVs -----------------------------------------------------------------------------------------

bool KVizViz5GeometryFields::ReadMeshUVMappingMode(KVizMesh* mesh) {
    // Stays in force when the file names no mapping at all: no "MappingInformationType", a
    // "UVType" other than 1 and 2, and no "TextureType" of "ByFace".
    int mode = LE::eByPolygonVertex;
    std::string word;
    if (NamedWord(mViz, "MappingInformationType", word)) {
        // In this field "ByPolygon" means a UV for each corner of each polygon, hence the
        // polygon-vertex mode. Any word other than the two tested maps all to the same UV.
        mode = Is(word, "ByVertice")   ? LE::eByControlPoint
               : Is(word, "ByPolygon") ? LE::eByPolygonVertex
                                       : LE::eAllSame;
    } else {
        // Mode 3 (by polygon) is one the UV element does not take: it becomes unmapped.
        const int type = NamedInt(mViz, "UVType", 0);
        if (type == 1) {
            mode = LE::eByPolygonVertex;
        } else if (type == 2) {
            mode = LE::eByPolygon;
        } else if (NamedWord(mViz, "TextureType", word) && Is(word, "ByFace")) {
            mode = LE::eByPolygon;
        }
    }
    return mesh->InitTextureUV(mode, LE::eDiffuseTexture);
}

bool KVizViz5GeometryFields::ReadMeshTextureUV(KVizMesh* mesh) {
    // "TextureUV" wins when both fields are there; "TexturePUV" is read only in its absence.
    const char* name = mViz.FieldReadGetCountOf("TextureUV") > 0 ? "TextureUV" : "TexturePUV";
    Field field(mViz, name);
    if (!field.Present()) return true;
    KVizLayer* layer = Layer0(mesh);
    const KVizLayerElementUV* element = layer ? layer->GetUVs(LE::eDiffuseTexture) : nullptr;
    const bool byPolygonVertex = element && element->GetMappingMode() == LE::eByPolygonVertex;
    // Mapped by polygon vertex, the file's values set the number of UVs, so 48 values give 24. In
    // the other modes there is one per control point, and those the field does not reach become
    // (0, 0).
    const int count = byPolygonVertex ? field.Count() / 2 : mesh->GetControlPointsCount();
    // The array is sized before its pointer is fetched, since the loop writes through that pointer
    // up to the same count.
    if (!mesh->InitUVs(count, LE::eDiffuseTexture)) return false;
    KVizVec2* uvs = mesh->GetUVs(LE::eDiffuseTexture);
    for (int i = 0; uvs && i < count; ++i) {
        uvs[i] = KVizVec2(field.Double(2 * i), field.Double(2 * i + 1));
    }
    return true;
}

bool KVizViz5GeometryFields::ReadMeshTextureVertexIndex(KVizMesh* mesh) {
    KVizLayer* layer = Layer0(mesh);
    KVizLayerElementUV* uvs = layer ? layer->GetUVs(LE::eDiffuseTexture) : nullptr;
    // Indices are read only for UVs mapped by polygon vertex; other mappings count as done.
    if (!uvs || uvs->GetMappingMode() != LE::eByPolygonVertex) return true;
    const char* name =
        mViz.FieldReadGetCountOf("TextureVertexIndex") > 0 ? "TextureVertexIndex" : "TextureUVVerticeIndex";
    Field field(mViz, name);
    KArrayTemplate<int>& indices = uvs->GetIndexArray();
    if (field.Present() && field.Count() > 0) {
        indices.Empty();
        if (!indices.SetCount(field.Count())) return false;
        for (int i = 0; i < field.Count(); ++i) indices[i] = field.Int(i);
    } else if (!field.Present() && uvs->GetDirectCount() > 0) {
        indices.Empty();
        if (!indices.SetCount(uvs->GetDirectCount())) return false;
        for (int i = 0; i < uvs->GetDirectCount(); ++i) indices[i] = i;
    }
    return true;
}

// ---- texture completion --------------------------------------------------------------------------

bool KVizViz5GeometryFields::CompleteTextureDirectArrays(KVizMesh* mesh) {
    // A mesh with at most one layer of diffuse textures, or a model without textures, has nothing
    // to complete.
    if (mesh->GetLayerTypeCount(LE::eDiffuseTexture) <= 1 || mModelTextures.empty()) return true;
    const int listed = static_cast<int>(mModelTextures.size());
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        KVizLayerElementTexture* textures = mesh->GetLayer(l)->GetTextures(LE::eDiffuseTexture);
        // Layers without textures are skipped, and so are elements that are not indexed, whose
        // entries do not refer to a list.
        if (!textures || textures->GetReferenceMode() != LE::eIndexToDirect) continue;
        KArrayTemplate<int>& indices = textures->GetIndexArray();
        for (int i = 0; i < indices.GetCount(); ++i) {
            // Textures are added in list order until the index is covered. With 4 model textures
            // and one in the element, index 2 adds textures 1 and 2; index 7 adds all up to 3,
            // still finds no entry and is set to 0.
            const int v = indices[i];
            // The element grows at most to the model texture list: an index past it cannot be
            // completed and is sent to the first texture.
            while (textures->GetDirectCount() <= v && textures->GetDirectCount() < listed) {
                const int at = textures->GetDirectCount();
                if (textures->AddDirect(mModelTextures[static_cast<std::size_t>(at)]) < 0) break;
            }
            if (v >= textures->GetDirectCount()) indices[i] = 0;
        }
    }
    return true;
}
