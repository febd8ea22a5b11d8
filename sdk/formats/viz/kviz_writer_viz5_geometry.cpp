// Geometry inside a model block: mesh, NURB and patch fields, and what every geometry carries with
// it: its materials and textures, the links of its skin, its shapes and its extra texture layers.
#include <algorithm>
#include <vector>

#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_geometry.h"
#include "formats/viz/kviz_writer_viz.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_patch.h"

namespace {

using LE = KVizLayerElement;

// The sixteen numbers go out row by row, so the translation, held in row 3, comes as the last four
// values of the field.
void Matrix(KViz& viz, const char* name, const KVizAffineMatrix& m) {
    viz.FieldWriteBegin(name);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) viz.FieldWriteDouble(m[row][column]);
    }
    viz.FieldWriteEnd();
}

// A negative limit turns the range check off, for callers whose indices are already checked or are
// to be written as stored. Negative indices pass through unchanged either way. With a limit of 3,
// the indices 0, 2, 3 come out as 0, 2, 0.
void IndicesField(KViz& viz, const char* name, const KArrayTemplate<int>& indices, int limit) {
    viz.FieldWriteBegin(name);
    for (int i = 0; i < indices.GetCount(); ++i) {
        // An index past the values it points into is written as the first value.
        viz.FieldWriteInt(limit >= 0 && indices[i] >= limit ? 0 : indices[i]);
    }
    viz.FieldWriteEnd();
}

// The element of the kind held by the n-th layer that holds one; null when fewer do.
template <class Element>
Element* NthElement(const KVizLayerContainer& geometry, int n, int kind, bool isUV = false) {
    // The cast is unchecked, so the caller has to pair Element with the matching kind and isUV.
    // Layers that lack the kind are not counted: n is a position among the layers that have it,
    // not a layer index.
    KVizLayer* layer = geometry.GetLayerOfType(n, kind, isUV);
    return layer ? static_cast<Element*>(layer->GetLayerElementOfType(kind, isUV)) : nullptr;
}

// The number of entries an element's values hold for its reference mode: the direct array for
// direct reference, the index array for index-to-direct; -1 for any other reference mode.
int ReferencedCount(const KVizLayerElement& element, int directCount) {
    // Callers compare the result with the number of points or polygon vertices the mapping calls
    // for. Three colours shared by eight points count as 3 by direct reference and as 8 through an
    // index array of eight. As -1 equals no real count, an element with another reference mode
    // fails that comparison.
    switch (element.GetReferenceMode()) {
        case LE::eDirect:
            return directCount;
        case LE::eIndexToDirect:
            return element.GetIndexArray().GetCount();
        default:
            return -1;
    }
}

// The textures of a mesh's first diffuse layer that no mapping ties to its polygons. Once further
// layers come as "GeometryLayer" blocks, a reader gives the first layer only the textures its ids
// reach; without ids that layer would come back bare. Its textures lead the model's texture
// blocks, so its own indices are their positions; with no index, the id of its last texture
// brings them all back.
void WriteUnmappedTextureIds(KViz& viz, const KVizLayerElementTexture& textures) {
    // Three textures without an index give the single id 2; with an index, each id of 3 or more is
    // written as 0. An element without textures writes no field at all.
    const int count = textures.GetDirectCount();
    if (count == 0) return;
    const KArrayTemplate<int>& ids = textures.GetIndexArray();
    if (ids.GetCount() > 0) {
        IndicesField(viz, "TextureId", ids, count);
    } else {
        viz6::Int(viz, "TextureId", count - 1);
    }
}

// The position, among the texture blocks the geometry's extras write, of the layer's first
// diffuse texture: the blocks come layer by layer, each texture once per use.
int FirstTextureBlock(const KVizGeometry& geometry, const KVizLayer* layer) {
    // This count has to follow the order in which WriteGeometryExtras writes its texture blocks.
    // With layers of 2, 0 and 1 diffuse textures, the third layer starts at position 2. A change
    // to the order or number of blocks there has to be made here too.
    int position = 0;
    for (int l = 0; l < geometry.GetLayerCount() && geometry.GetLayer(l) != layer; ++l) {
        position += geometry.GetTextureCount(l, LE::eDiffuseTexture);
    }
    return position;
}

}  // namespace

// Expresses b in the frame of a, that is b times the inverse of a with points as row vectors. The
// inverse is built from dot products with the axes of a, which holds only while those axes are
// perpendicular to each other. Example: if a has an x axis of length 2 and sits at x = 10, and b
// sits at x = 14, the result sits at (14 - 10) / 2 = 2.
void KVizAffineMatrixMultiplyByInverse(KVizAffineMatrix& out, const KVizAffineMatrix& a,
                                       const KVizAffineMatrix& b) {
    double scaled[3][3];
    for (int i = 0; i < 3; ++i) {
        // This is the squared length. Dividing an axis by it once makes it a unit axis and once
        // more undoes its scale: an axis (2, 0, 0) becomes (0.5, 0, 0).
        const double length = a[i][0] * a[i][0] + a[i][1] * a[i][1] + a[i][2] * a[i][2];
        // A collapsed axis maps to zero rather than to infinities.
        for (int k = 0; k < 3; ++k) scaled[i][k] = length > 0.0 ? a[i][k] / length : 0.0;
    }
    // The result is gathered here and copied at the end, so out may be the same matrix as a or b.
    double rows[4][3];
    for (int j = 0; j < 4; ++j) {
        double v[3];
        // Rows 0 to 2 are directions and do not depend on where a sits; only the translation row
        // is first taken relative to a's position.
        for (int k = 0; k < 3; ++k) v[k] = j < 3 ? b[j][k] : b[3][k] - a[3][k];
        for (int i = 0; i < 3; ++i) {
            rows[j][i] = scaled[i][0] * v[0] + scaled[i][1] * v[1] + scaled[i][2] * v[2];
        }
    }
    // Only three columns are set; the fourth column of out keeps what it held before the call.
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 3; ++i) out[j][i] = rows[j][i];
    }
}

// ---- mesh --------------------------------------------------------------------------------------

void KVizWriterViz::WriteMesh(KVizMesh* mesh) {
    // The fields that follow refer to each other by position, so their order and counts belong
    // together: material and texture ids point at the blocks written by WriteGeometryExtras, and
    // the UV and colour lists are matched with the points or polygon vertices.
    const int points = mesh->GetControlPointsCount();
    // The grid of a mesh without points is still written.
    if (points == 0) return WriteMeshGrid(mesh->GetGrid());
    KViz& viz = Viz();
    // Material and texture blocks come first; the ids in "Materials" and "TextureId" further down
    // are positions among them.
    WriteGeometryExtras(mesh);
    viz6::Int(viz, "GeometryVersion", 123);
    viz6::PivotTransform(*mesh).WritePoints(viz, "Vertices", mesh->GetControlPoints(), points,
                                            viz6::PivotTransform::kNoWeight);
    KVizLayer* layer0 = mesh->GetLayer(0);
    // Only the normals of layer 0 are written. A mesh without layers or without normals gets no
    // "Normals" field.
    if (const KVizLayerElementNormal* normals = layer0 ? layer0->GetNormals() : nullptr) {
        // Normals turn with the pivot; its scale and translation are not theirs.
        KVizAffineMatrix pivot;
        mesh->GetPivot(pivot);
        // The rotation is rebuilt from the pivot's angles alone, which leaves its scale and
        // translation out of r.
        const KVizVec4 angles = pivot.GetR();
        KVizAffineMatrix r;
        KVizAffineMatrix::SetRFromEuler(r, angles[0], angles[1], angles[2]);
        viz.FieldWriteBegin("Normals");
        for (int i = 0; i < normals->GetDirectCount(); ++i) {
            const KVizVec4 n = normals->GetDirectAt(i);
            for (int axis = 0; axis < 3; ++axis) {
                // The normal is multiplied as a row vector: if row 0 of r is (0, 1, 0), the normal
                // (1, 0, 0) comes out as (0, 1, 0).
                viz.FieldWriteDouble(n[0] * r[0][axis] + n[1] * r[1][axis] + n[2] * r[2][axis]);
            }
        }
        viz.FieldWriteEnd();
    }

    const int polygons = mesh->GetPolygonCount();
    const int mapping = mesh->GetMaterialMappingMode();
    // "Materials" has one entry per unit of the mapping. A cube with 8 points and 6 polygons gets
    // 8 entries by control point, 6 by polygon and 1 for any other mapping, which is then named
    // "AllSame".
    const int entries = mapping == LE::eByControlPoint ? points
                        : mapping == LE::eByPolygon    ? polygons
                                                       : 1;
    viz6::String(viz, "MaterialAssignation",
                 mapping == LE::eByControlPoint ? "ByVertice"
                 : mapping == LE::eByPolygon    ? "ByPolygon"
                                                : "AllSame");
    const int materials = mesh->GetMaterialCount(0);
    const KVizLayerElementMaterial* materialElement = layer0 ? layer0->GetMaterials() : nullptr;
    // Stays null for direct reference and for an empty index array; every entry then falls back to
    // the last material.
    const KArrayTemplate<int>* materialIndices = nullptr;
    if (materialElement && materialElement->GetReferenceMode() != LE::eDirect &&
        materialElement->GetIndexArray().GetCount() > 0) {
        materialIndices = &materialElement->GetIndexArray();
    }
    viz.FieldWriteBegin("Materials");
    for (int i = 0; i < entries; ++i) {
        int value = 0;
        // With two materials, the indices 0, 1 and four polygons, the field reads 0, 1, 1, 1. A
        // mesh without materials gets 0 in each entry.
        if (materials > 0) {
            // An entry the index array does not reach is given the last material, as a mesh
            // without indices is.
            value = materialIndices && i < materialIndices->GetCount() ? (*materialIndices)[i]
                                                                       : materials - 1;
        }
        viz.FieldWriteInt(value);
    }
    viz.FieldWriteEnd();

    // Only the first layer with diffuse textures is described here; WriteGeometryLayers starts at
    // the second one. Its ids need no offset because no texture block comes before its own. A
    // mapping other than these three writes no texture fields.
    if (auto* textures = NthElement<KVizLayerElementTexture>(*mesh, 0, LE::eDiffuseTexture)) {
        if (textures->GetMappingMode() == LE::eByPolygon) {
            viz6::String(viz, "TextureMode", "ByPolygon");
            const KArrayTemplate<int>& ids = textures->GetIndexArray();
            viz.FieldWriteBegin("TextureId");
            // The field holds exactly one id per polygon: a short index array is filled up with 0
            // and surplus ids are dropped.
            for (int p = 0; p < polygons; ++p) viz.FieldWriteInt(p < ids.GetCount() ? ids[p] : 0);
            viz.FieldWriteEnd();
        } else if (textures->GetMappingMode() == LE::eAllSame) {
            viz6::String(viz, "TextureMode", "ByModel");
        } else if (textures->GetMappingMode() == LE::eNoMapping) {
            WriteUnmappedTextureIds(viz, *textures);
        }
    }

    const int vertices = mesh->GetPolygonVertexCount();
    if (polygons > 0) {
        const KVizPolygonRecord* records = mesh->GetPolygons();
        const int* indices = mesh->GetPolygonVertices();
        // The last vertex of a polygon is the one before the next polygon's start.
        std::vector<bool> last(static_cast<std::size_t>(vertices), false);
        // The loop starts at 1 because the start of polygon p marks the end of polygon p - 1.
        for (int p = 1; p < polygons; ++p) {
            const int end = records[p].mStart - 1;
            // A start of 0 gives -1, and a start beyond the list gives an end outside it; neither
            // may reach the vector.
            if (end >= 0 && end < vertices) last[static_cast<std::size_t>(end)] = true;
        }
        // No polygon follows the last one, so its end has to be marked separately.
        if (vertices > 0) last.back() = true;
        viz.FieldWriteBegin("PolygonVertexIndex");
        for (int i = 0; i < vertices; ++i) {
            // The last index of each polygon is written as its bitwise complement, which makes it
            // negative: the quad 0, 1, 2, 3 becomes 0, 1, 2, -4. A plain minus sign would not do,
            // as index 0 would stay 0, whereas its complement is -1.
            viz.FieldWriteInt(last[static_cast<std::size_t>(i)] ? ~indices[i] : indices[i]);
        }
        viz.FieldWriteEnd();
        // The field appears only when at least one polygon's group differs from that of the first
        // polygon.
        bool grouped = false;
        for (int p = 1; p < polygons && !grouped; ++p) {
            grouped = records[p].mGroup != records[0].mGroup;
        }
        if (grouped) {
            viz.FieldWriteBegin("PolygonGroup");
            for (int p = 0; p < polygons; ++p) viz.FieldWriteInt(records[p].mGroup);
            viz.FieldWriteEnd();
        }
    }

    {
        // The block is written for a mesh without usable UVs as well, and then states that there
        // is no mapping.
        viz6::Block info(viz, "GeometryUVInfo");
        viz6::Int(viz, "Version", 240);
        const auto* uvElement = NthElement<KVizLayerElementUV>(*mesh, 0, LE::eDiffuseTexture, true);
        // A missing element counts as no mapping, so the branch that reads uvElement again is
        // reached only when there is one.
        const int uvMapping = uvElement ? uvElement->GetMappingMode() : LE::eNoMapping;
        const KVizVec2* uvs = mesh->GetUVs(LE::eDiffuseTexture);
        const int uvCount = mesh->GetUVCount(LE::eDiffuseTexture);
        if (!uvs || (uvMapping != LE::eByControlPoint && uvMapping != LE::eByPolygonVertex)) {
            viz6::String(viz, "MappingInformationType", "NoMappingInformation");
        } else {
            // In this block "ByPolygon" stands for one UV per polygon vertex, while the vertex
            // colour block below calls the same mapping "ByPolygonVertex".
            viz6::String(viz, "MappingInformationType",
                         uvMapping == LE::eByControlPoint ? "ByVertice" : "ByPolygon");
            viz.FieldWriteBegin("TextureUV");
            for (int i = 0; i < uvCount; ++i) {
                viz.FieldWriteDouble(uvs[i][0]);
                viz.FieldWriteDouble(uvs[i][1]);
            }
            viz.FieldWriteEnd();
            // Only UVs by polygon vertex carry an index here, and it is written as stored.
            if (uvMapping == LE::eByPolygonVertex && uvElement->GetIndexArray().GetCount() > 0) {
                IndicesField(viz, "TextureUVVerticeIndex", uvElement->GetIndexArray(), -1);
            }
        }
    }

    if (auto* colors = NthElement<KVizLayerElementVertexColor>(*mesh, 0, LE::eVertexColor)) {
        const int reference = colors->GetReferenceMode();
        const int colorMapping = colors->GetMappingMode();
        // Colours have to match the mesh exactly: one entry per point or one per polygon vertex.
        const int wanted = colorMapping == LE::eByControlPoint    ? points
                           : colorMapping == LE::eByPolygonVertex ? vertices
                                                                  : -1;
        // The test for wanted >= 0 is needed because ReferencedCount also returns -1. Without it,
        // an unsupported mapping with an unsupported reference mode would pass as equal.
        if (wanted >= 0 && ReferencedCount(*colors, colors->GetDirectCount()) == wanted) {
            viz6::Block info(viz, "VertexColorInfo");
            viz6::Int(viz, "Version", 100);
            viz6::String(viz, "MappingInformationType",
                         colorMapping == LE::eByControlPoint ? "ByVertice" : "ByPolygonVertex");
            viz.FieldWriteBegin("Colors");
            // The direct array is written whole, four components a colour. Three colours indexed
            // by eight points give 12 numbers in "Colors" and 8 in "ColorIndex".
            for (int i = 0; i < colors->GetDirectCount(); ++i) {
                const KVizColorRGBA c = colors->GetDirectAt(i);
                for (int k = 0; k < 4; ++k) viz.FieldWriteDouble(c.Get(k));
            }
            viz.FieldWriteEnd();
            if (reference == LE::eIndexToDirect) {
                IndicesField(viz, "ColorIndex", colors->GetIndexArray(), -1);
            }
        }
    }
    WriteMeshGrid(mesh->GetGrid());
}

void KVizWriterViz::WriteMeshGrid(const KVizMeshGrid& grid) {
    // A count of zero in either direction means the mesh has no grid. WriteMesh calls this once
    // for each mesh, either as its only output when there are no points or after all other fields.
    if (grid.mUCount == 0 || grid.mVCount == 0) return;
    KViz& viz = Viz();
    viz6::Int(viz, "UExtendedCount", grid.mUExtendedCount);
    viz6::Int(viz, "UClosed", grid.mUClosed ? 1 : 0);
    viz6::Int(viz, "UTopCap", grid.mUTopCap ? 1 : 0);
    viz6::Int(viz, "UStep", grid.mUStep);
    viz6::Int(viz, "UCount", grid.mUCount);
    viz6::Int(viz, "VExtendedCount", grid.mVExtendedCount);
    viz6::Int(viz, "VClosed", grid.mVClosed ? 1 : 0);
    viz6::Int(viz, "VTopCap", grid.mVTopCap ? 1 : 0);
    viz6::Int(viz, "VStep", grid.mVStep);
    viz6::Int(viz, "VCount", grid.mVCount);
}

// ---- NURB and patch ----------------------------------------------------------------------------

void KVizWriterViz::WriteNurb(KVizNurb* original) {
    // Everything below reads the surface that Flipped hands back and not the one passed in, so
    // that points, counts, knots and materials all describe the same surface.
    viz6::Flipped<KVizNurb> flipped(original, GetSdkManager());
    KVizNurb* nurb = flipped.Get();
    const int points = nurb->GetControlPointsCount();
    // Unlike a mesh, a NURB without points writes nothing, not even its type.
    if (points == 0) return;
    KViz& viz = Viz();
    viz6::String(viz, "Type", "Nurb");
    WriteGeometryExtras(nurb);
    const KVizNurbsDirections& d = nurb->GetDirections();
    viz6::Int(viz, "NurbVersion", 100);
    viz6::Ints(viz, "SurfaceDisplay", {nurb->GetSurfaceDisplay(), d.mUStep, d.mVStep});
    viz6::Ints(viz, "NurbOrder", {d.mUOrder, d.mVOrder});
    viz6::Ints(viz, "Dimensions", {d.mUCount, d.mVCount});
    viz6::Ints(viz, "Step", {d.mUStep, d.mVStep});
    viz6::Strings(
        viz, "Form",
        {KVizNurbsDirections::TypeName(d.mUType), KVizNurbsDirections::TypeName(d.mVType)});
    viz6::PivotTransform(*nurb).WritePoints(viz, "Points", nurb->GetControlPoints(), points,
                                            viz6::PivotTransform::kUnitWeight);
    const int* uMultiplicity = nurb->GetUMultiplicityVector();
    const int* vMultiplicity = nurb->GetVMultiplicityVector();
    viz.FieldWriteBegin("MultiplicityU");
    // "MultiplicityU" has one value per control point in U; without a vector each of them counts
    // as 1. V is handled the same way.
    for (int i = 0; i < d.mUCount; ++i) viz.FieldWriteInt(uMultiplicity ? uMultiplicity[i] : 1);
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("MultiplicityV");
    for (int i = 0; i < d.mVCount; ++i) viz.FieldWriteInt(vMultiplicity ? vMultiplicity[i] : 1);
    viz.FieldWriteEnd();
    auto knots = [&viz](const char* name, const std::vector<double>& values, int count) {
        viz.FieldWriteBegin(name);
        // The smaller of the two counts is used, so a knot vector shorter than the surface asks
        // for is written as far as it goes and never read past its end.
        const int n = std::min<int>(count, static_cast<int>(values.size()));
        for (int i = 0; i < n; ++i) viz.FieldWriteDouble(values[static_cast<std::size_t>(i)]);
        viz.FieldWriteEnd();
    };
    knots("KnotVectorU", d.mUKnots, nurb->GetUKnotCount());
    knots("KnotVectorV", d.mVKnots, nurb->GetVKnotCount());
    // This is the number of materials, not a list of indices as the field of the same name is in a
    // mesh.
    viz6::Int(viz, "Materials", nurb->GetMaterialCount(0));
}

void KVizWriterViz::WritePatch(KVizPatch* patch) {
    // Follows the same order as WriteNurb: type, extras, description of the surface, points,
    // number of materials. A patch without points writes nothing.
    const int points = patch->GetControlPointsCount();
    if (points == 0) return;
    KViz& viz = Viz();
    viz6::String(viz, "Type", "Patch");
    WriteGeometryExtras(patch);
    viz6::Int(viz, "PatchVersion", 100);
    viz6::Ints(viz, "SurfaceDisplay",
               {patch->GetSurfaceDisplay(), patch->GetUStep(), patch->GetVStep()});
    viz.FieldWriteBegin("PatchType");
    for (int type : {patch->GetPatchUType(), patch->GetPatchVType()}) {
        // A type for which PatchTypeName has no name adds no string to the field.
        if (const char* name = viz6::PatchTypeName(type)) viz.FieldWriteString(name);
    }
    viz.FieldWriteEnd();
    viz6::Ints(viz, "Dimensions", {patch->GetUCount(), patch->GetVCount()});
    viz6::Ints(viz, "Step", {patch->GetUStep(), patch->GetVStep()});
    viz6::Ints(viz, "Closed", {patch->GetUClosed() ? 1 : 0, patch->GetVClosed() ? 1 : 0});
    // In both cap fields the bottom comes before the top.
    viz6::Ints(viz, "UCapped", {patch->GetUCappedBottom() ? 1 : 0, patch->GetUCappedTop() ? 1 : 0});
    viz6::Ints(viz, "VCapped", {patch->GetVCappedBottom() ? 1 : 0, patch->GetVCappedTop() ? 1 : 0});
    viz6::PivotTransform(*patch).WritePoints(viz, "Points", patch->GetControlPoints(), points,
                                             viz6::PivotTransform::kNoWeight);
    viz6::Int(viz, "Materials", patch->GetMaterialCount(0));
}

// ---- what every geometry carries ---------------------------------------------------------------

void KVizWriterViz::WriteGeometryExtras(KVizGeometry* geometry) {
    // The order of these blocks matters, because other fields refer to materials and textures by
    // position. Only the materials of layer 0 are written, which is also the layer WriteMesh takes
    // its material indices from.
    for (int i = 0; i < geometry->GetMaterialCount(0); ++i) {
        WriteMaterial(geometry->GetMaterial(i, 0));
    }
    for (int l = 0; l < geometry->GetLayerCount(); ++l) {
        // A texture used twice is written twice. Leaving out repeats would shift the positions
        // FirstTextureBlock works out for later layers.
        for (int i = 0; i < geometry->GetTextureCount(l, LE::eDiffuseTexture); ++i) {
            WriteTexture(geometry->GetTexture(i, l, LE::eDiffuseTexture));
        }
    }
    // Only the first skin is written: deformers of other kinds are passed over, and the loop ends
    // after one skin.
    for (int d = 0; d < geometry->GetDeformerCount(); ++d) {
        KVizDeformer* deformer = geometry->GetDeformer(d);
        if (!deformer || deformer->GetDeformerType() != KVizDeformer::eSkin) continue;
        auto* skin = static_cast<KVizSkin*>(deformer);
        for (int c = 0; c < skin->GetClusterCount(); ++c) WriteLink(skin->GetCluster(c));
        break;
    }
    for (int i = 0; i < geometry->GetShapeCount(); ++i) {
        WriteShape(geometry->GetShape(i), geometry->GetShapeName(i), geometry);
    }
    // The layers come last since their texture ids refer to texture blocks written above.
    WriteGeometryLayers(geometry);
}

void KVizWriterViz::WriteLink(KVizCluster* cluster) {
    // A cluster without a link node has no name a reader could resolve, so it gets no block.
    if (!cluster || !cluster->GetLink()) return;
    KViz& viz = Viz();
    // Readers resolve a link by the name this field holds: it is the link node's, for a cluster
    // name would leave every cluster of the file without its link.
    viz6::Block block(viz, "Link", {cluster->GetLink()->GetNameWithPrefix().Buffer()});
    const int mode = cluster->GetLinkMode();
    // Any other mode is not named, and the field is left out.
    if (mode == 1 || mode == 2) viz6::String(viz, "Mode", mode == 1 ? "Additive" : "Total1");
    viz6::Strings(viz, "UserData",
                  {cluster->GetUserDataID().Buffer(), cluster->GetUserData().Buffer()});
    // The same count drives both lists, so the n-th weight belongs to the n-th index. Without
    // weights the "Weights" field is still written, but empty.
    const int count = cluster->GetControlPointIndicesCount();
    viz6::IntArray(viz, "Indexes", cluster->GetControlPointIndices(), count,
                   [](int v) { return v; });
    viz.FieldWriteBegin("Weights");
    const double* weights = cluster->GetControlPointWeights();
    for (int i = 0; weights && i < count; ++i) viz.FieldWriteDouble(weights[i]);
    viz.FieldWriteEnd();
    KVizAffineMatrix link;
    cluster->GetTransformLinkMatrix(link);
    // This matrix serves several getters in turn, so each result has to be used before the next
    // call fills it again.
    KVizAffineMatrix matrix;
    KVizAffineMatrix relative;
    // "Transform" is stored relative to the link, while "TransformLink" holds the link's own
    // matrix. With neither rotated nor scaled, a link at (0, 5, 0) and a cluster transform at (0,
    // 7, 0) give the translation (0, 2, 0).
    KVizAffineMatrixMultiplyByInverse(relative, link, cluster->GetTransformMatrix(matrix));
    Matrix(viz, "Transform", relative);
    Matrix(viz, "TransformLink", link);
    if (KVizNode* associate = cluster->GetSrcModelReference()) {
        viz6::Block model(viz, "AssociateModel", {associate->GetNameWithPrefix().Buffer()});
        KVizAffineMatrix associated;
        // The associate model's matrix is made relative to the link in the same way.
        KVizAffineMatrixMultiplyByInverse(associated, link,
                                          cluster->GetTransformAssociateModelMatrix(matrix));
        Matrix(viz, "Transform", associated);
    }
    // The parent matrix is written as it is, not relative to the link, and only when one was set.
    if (cluster->IsTransformParentSet()) {
        Matrix(viz, "TransformParent", cluster->GetTransformParentMatrix(matrix));
    }
}

void KVizWriterViz::WriteShape(KVizGeometryBase* shape, const char* name, KVizGeometry* geometry) {
    // A missing shape is skipped, and a missing name is written as an empty one.
    if (shape) viz6::WriteShapeBlock(Viz(), shape, name ? name : "", geometry, true);
}

void KVizWriterViz::WriteGeometryLayers(KVizGeometry* geometry) {
    const int diffuseLayers = geometry->GetLayerTypeCount(LE::eDiffuseTexture);
    // A mesh gives its first diffuse layer in its own fields.
    const int first = geometry->GetAttributeType() == KVizNodeAttribute::eMesh ? 1 : 0;
    KViz& viz = Viz();
    // "LayerIndex" counts the written blocks from 0, while WriteLayerTextureInfo gets the position
    // among all diffuse layers. A mesh with three such layers writes blocks 0 and 1 for its layers
    // 1 and 2; a NURB or patch writes blocks 0 to 2 for layers 0 to 2.
    for (int i = 0; first + i < diffuseLayers; ++i) {
        viz6::Block block(viz, "GeometryLayer");
        viz6::Int(viz, "LayerIndex", i);
        WriteLayerTextureInfo(geometry, first + i);
    }
}

void KVizWriterViz::WriteLayerTextureInfo(KVizGeometry* geometry, int diffuseLayer) {
    KVizLayer* layer = geometry->GetLayerOfType(diffuseLayer, LE::eDiffuseTexture);
    KVizLayerElementTexture* textures = layer ? layer->GetTextures(LE::eDiffuseTexture) : nullptr;
    // The early returns down to the start of the "LayerTextureInfo" block leave the caller's
    // "GeometryLayer" block with its index alone, so the numbering of the layers stays intact.
    if (!textures) return;
    // Null for NURBs and patches, which have no polygons; mappings by polygon or polygon vertex
    // are accepted only with a mesh.
    const auto* mesh = dynamic_cast<const KVizMesh*>(geometry);
    const int mapping = textures->GetMappingMode();
    const KArrayTemplate<int>& ids = textures->GetIndexArray();
    const bool known = mapping == LE::eNoMapping || mapping == LE::eAllSame ||
                       (mapping == LE::eByPolygon && mesh);
    if (!known || textures->GetReferenceMode() != LE::eIndexToDirect) return;
    // One texture for the whole geometry allows at most one id, and a mapping by polygon needs
    // exactly one id per polygon.
    if (mapping == LE::eAllSame && ids.GetCount() > 1) return;
    if (mapping == LE::eByPolygon && ids.GetCount() != mesh->GetPolygonCount()) return;
    KViz& viz = Viz();
    viz6::Block block(viz, "LayerTextureInfo");
    viz6::Int(viz, "TextureBlendMode", static_cast<int>(textures->GetBlendMode()));
    viz6::Int(viz, "TextureMode", mapping == LE::eByPolygon ? 6 : mapping == LE::eAllSame ? 2 : 0);
    // Ids name positions among the model's texture blocks, not in this layer's own textures: a
    // layer after the first would otherwise take the first layer's textures. A layer without ids
    // names its first texture.
    const int first = FirstTextureBlock(*geometry, layer);
    const int textureCount = textures->GetDirectCount();
    KArrayTemplate<int> positions;
    for (int i = 0; i < ids.GetCount(); ++i) {
        // An id past the layer's textures is written as its first, as before.
        const bool inside = ids[i] >= 0 && ids[i] < textureCount;
        // If the layers before hold 2 textures and this one holds 3, the ids 0, 2, 5 become 2, 4,
        // 2.
        positions.Add(first + (inside ? ids[i] : 0));
    }
    if (positions.GetCount() == 0 && textureCount > 0) positions.Add(first);
    viz6::Int(viz, "TextureIdCount", positions.GetCount());
    // The positions were checked when they were gathered, so no limit is passed.
    IndicesField(viz, "TextureId", positions, -1);

    const KVizLayerElementUV* uvs = layer->GetUVs(LE::eDiffuseTexture);
    if (!uvs) return;
    // The mapping the file can express for these UVs; the element itself is left as it is.
    int uvMapping = uvs->GetMappingMode();
    const int reference = uvs->GetReferenceMode();
    const int referenced = ReferencedCount(*uvs, uvs->GetDirectCount());
    // From here each test can only lower the mapping to none. UVs by control point need one entry
    // per point, and those by polygon vertex need a mesh and one entry per polygon vertex; a mesh
    // of 8 points with 6 UV entries is written as unmapped.
    if (reference != LE::eDirect && reference != LE::eIndexToDirect) uvMapping = LE::eNoMapping;
    if (uvMapping == LE::eByControlPoint && referenced != geometry->GetControlPointsCount()) {
        uvMapping = LE::eNoMapping;
    }
    if (uvMapping == LE::eByPolygonVertex &&
        (!mesh || referenced != mesh->GetPolygonVertexCount())) {
        uvMapping = LE::eNoMapping;
    }
    if (uvMapping != LE::eByControlPoint && uvMapping != LE::eByPolygonVertex) {
        uvMapping = LE::eNoMapping;
    }
    const bool indexed = reference == LE::eIndexToDirect;
    // Indexed UVs take the number after that of direct ones: 3 and 4 by control point, 7 and 8 by
    // polygon vertex.
    const int mode = uvMapping == LE::eByControlPoint    ? (indexed ? 4 : 3)
                     : uvMapping == LE::eByPolygonVertex ? (indexed ? 8 : 7)
                                                         : 0;
    viz6::Int(viz, "UVMode", mode);
    // Unmapped UVs end the block after the mode; no count and no values follow.
    if (mode == 0) return;
    const int count = uvs->GetDirectCount();
    viz6::Int(viz, "UVCount", count);
    viz.FieldWriteBegin("UV");
    for (int i = 0; i < count; ++i) {
        const KVizVec2 uv = uvs->GetDirectAt(i);
        viz.FieldWriteDouble(uv[0]);
        viz.FieldWriteDouble(uv[1]);
    }
    viz.FieldWriteEnd();
    if (!indexed) return;
    viz6::Int(viz, "UVIdCount", uvs->GetIndexArray().GetCount());
    // Here the limit is set, so an index past the written UVs becomes 0.
    IndicesField(viz, "UVId", uvs->GetIndexArray(), count);
}
