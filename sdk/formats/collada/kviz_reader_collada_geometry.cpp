// Mesh geometry: "geometry" elements become meshes (control points, polygons of "polygons" and
// "triangles", normals, colours, texture coordinates, one material per symbol); and the copies of
// meshes, shapes and clusters that nodes and the visual-scene merge need.
#include <algorithm>
#include <new>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>

#include "formats/collada/kviz_reader_collada.h"
#include "formats/collada/kviz_reader_collada_internal.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_layer_element_factory.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace {

KVizLayerElementFactory* Factory(KVizSdkManagerBase* manager) {
    return KVizGetLayerElementFactory(manager);
}

// The layer at the index, made (with the layers before it) when missing.
KVizLayer* LayerAt(KVizLayerContainer* container, int index) {
    // Layers are made one at a time until the index exists, so asking a mesh with one layer for
    // index 2 makes layers 1 and 2. Existing layers are left as they are. A failed CreateLayer
    // ends the loop with null, and callers must check for it.
    while (container->GetLayerCount() <= index) {
        if (container->CreateLayer() < 0) return nullptr;
    }
    return container->GetLayer(index);
}

enum class Semantic { eNormal, eColor, eUV, eOther };

// "UV" and "TEXCOORD" lead to the same handling. Everything unknown, including the empty text of
// an input without a semantic, becomes eOther, which ReadPolygons reports with a warning and
// leaves out instead of failing the mesh.
Semantic SemanticOf(const KString& semantic) {
    if (semantic == "NORMAL") return Semantic::eNormal;
    if (semantic == "COLOR") return Semantic::eColor;
    if (semantic == "UV" || semantic == "TEXCOORD") return Semantic::eUV;
    return Semantic::eOther;
}

// One non-VERTEX input of a primitive group, with the values of its source.
enum class PrimitiveKind { ePolygons, eTriangles, ePolylist };

// The primitive elements of a mesh that hold no polygons this reader keeps.
const char* const kSkippedPrimitives[] = {"lines", "linestrips", "trifans", "tristrips"};

// A record kept by ReadPolygons has exactly one of mNormals and mIndexed set. Normals are copied
// by value, one for each polygon vertex, so their source values stay in mNormalValues until the
// group is read. Colours and UVs put their values in the element once and then store indexes into
// them.
struct PrimitiveInput {
    Semantic mSemantic = Semantic::eOther;
    int mOffset = 0;
    KString mSource;
    // Where this input's values go, and where its source starts among the element's values.
    KVizLayerElementNormal* mNormals = nullptr;
    KVizLayerElement* mIndexed = nullptr;
    // Added to each index from the file, because an element may already hold values from another
    // source. With 8 values present before this source was appended, mBase is 8 and a file index
    // of 5 is stored as 13.
    int mBase = 0;
    std::vector<KVizVec4> mNormalValues;
    // The length of this input's source, against which file indexes are checked before mBase is
    // added. The element's own count would not do, since it also covers the values of other
    // sources.
    int mValueCount = 0;
};

// The per-polygon-vertex elements of a mesh: every one of them holds exactly one entry per polygon
// vertex, whichever groups gave it values (missing entries are zero normals or index -1).
class PolygonVertexElements {
public:
    // Fills up to the count and never shortens. It also registers the element, so that PadAll
    // reaches it even if no later group uses it. A normal element picks this overload over the one
    // for the base class, which matters because normals are padded in the direct array and not in
    // an index array.
    void Pad(KVizLayerElementNormal* normals, int count) {
        Remember(normals);
        while (normals->GetDirectCount() < count) normals->AddDirect(KVizVec4());
    }
    void Pad(KVizLayerElement* indexed, int count) {
        Remember(indexed);
        KArrayTemplate<int>& indices = indexed->GetIndexArray();
        while (indices.GetCount() < count) indices.Add(-1);
    }
    // Pad calls Remember while these loops run over the same vectors. That holds only because the
    // elements are already registered, so nothing is pushed and the iterators stay valid.
    // Registering a new element from inside this loop would break it.
    void PadAll(int count) {
        for (KVizLayerElementNormal* normals : mNormals) Pad(normals, count);
        for (KVizLayerElement* indexed : mIndexed) Pad(indexed, count);
    }
    // Where the source's values start in the element: appended the first time the element meets
    // the source.
    int Base(KVizLayerElement* element, const KString& source, bool& firstUse) {
        // Sources are known per element by the text of the input's "source" attribute. If two
        // groups use the same UV source of 100 values, the first call gives base 0 and firstUse
        // true, and the second gives 0 again with firstUse false, so the values are not added
        // twice. A different source met next would start at 100. The caller must append the values
        // right after a first use, or the next base would be wrong.
        auto& bases = mBases[element];
        const auto found = bases.find(source.Buffer());
        firstUse = found == bases.end();
        if (!firstUse) return found->second;
        const int base = element->GetDirectArray().GetCount();
        bases.emplace(source.Buffer(), base);
        return base;
    }

private:
    void Remember(KVizLayerElementNormal* normals) {
        if (std::find(mNormals.begin(), mNormals.end(), normals) == mNormals.end()) {
            mNormals.push_back(normals);
        }
    }
    void Remember(KVizLayerElement* indexed) {
        if (std::find(mIndexed.begin(), mIndexed.end(), indexed) == mIndexed.end()) {
            mIndexed.push_back(indexed);
        }
    }

    std::vector<KVizLayerElementNormal*> mNormals;
    std::vector<KVizLayerElement*> mIndexed;
    std::unordered_map<KVizLayerElement*, std::unordered_map<std::string, int>> mBases;
};

// The texture elements of layer 0 that groups bound, and what each group found in them.
struct TextureBindingFill {
    KVizLayerElementTexture* mElement;
    // One entry for each primitive group, holding the index of its texture in the element, or -1
    // where the group bound none. ReadPolygons spreads these over the polygons at its end, when
    // the number of polygons in each group is known.
    std::vector<int> mIndexOfGroup;
};

// Room for the entries of the polygon vertices to come, so that a large list fills its inputs'
// arrays without growing (and copying) them on the way. A list too long for the arrays reserves
// nothing: it fails where it is appended.
void ReserveInputs(std::vector<PrimitiveInput>& inputs, std::int64_t polygonVertices) {
    if (polygonVertices > INT32_MAX) return;
    for (PrimitiveInput& input : inputs) {
        // Normals grow by one direct value for each polygon vertex, the indexed elements by one
        // index. The direct arrays of colours and UVs are not touched here, since their size
        // follows from the sources and not from the polygons.
        KItemArray& entries = input.mNormals
                                  ? input.mNormals->GetDirectArray()
                                  : static_cast<KItemArray&>(input.mIndexed->GetIndexArray());
        entries.ReserveItems(static_cast<int>(polygonVertices));
    }
}

// Room for everything the group's lists hold, where the numbers were read while parsing: a
// "polygons" group of one "p" per polygon (the SDK's own layout) would otherwise grow every array
// of the mesh a few items at a time.
void ReserveGroup(const std::vector<xmlNode*>& lists, const DaeCapturedNumbers* gathered,
                  PrimitiveKind kind, std::int64_t stride, std::vector<PrimitiveInput>& inputs,
                  KVizMesh* mesh) {
    // The numbers of a list come in tuples of stride values, one tuple for each polygon vertex.
    // With offsets 0, 1 and 2 the stride is 3, so 36 numbers make 12 vertices.
    std::int64_t vertices = gathered ? std::int64_t(gathered->mInts.size()) / stride : 0;
    for (const xmlNode* list : lists) {
        const DaeCapturedNumbers* captured = DaeCaptured(list);
        // One list without captured numbers makes the total unknown, so nothing is reserved for
        // the group here. This costs speed and not correctness, since ReadPolygons also reserves
        // for each list as it reads it.
        if (!captured) return;
        vertices += static_cast<std::int64_t>(captured->mInts.size()) / stride;
    }
    const std::int64_t listCount = std::int64_t(lists.size()) +
                                   (gathered ? std::int64_t(gathered->mListSizes.size()) : 0);
    // A "polygons" group has one polygon for each list, and triangles take three vertices each.
    // For a polylist the count stands in "vcount" and not in its lists, so it is left at 0 here
    // and reserved in readList from the sizes.
    const std::int64_t polygons = kind == PrimitiveKind::ePolygons    ? listCount
                                  : kind == PrimitiveKind::eTriangles ? vertices / 3
                                                                      : 0;
    const std::int64_t before = mesh->GetPolygonVertexCount();
    // The limits are tested by subtracting from INT32_MAX, and in 64 bits for the vertices, so
    // that the test itself cannot overflow. A total that would not fit reserves nothing and also
    // keeps the casts below from cutting the numbers short.
    if (polygons > INT32_MAX - mesh->GetPolygonCount() || vertices > INT32_MAX - before) return;
    ReserveInputs(inputs, before + vertices);
    mesh->ReservePolygons(static_cast<int>(polygons), static_cast<int>(vertices));
}

bool InRange(std::int64_t index, std::int64_t count) {
    return index >= 0 && index < count;
}

}  // namespace

// Finds or makes the texture element of the binding's channel on layer 0 and gives back, in index,
// the place of the binding's texture in it. It runs once for each binding of each group, so the
// modes are set again each time, and on a shared channel the last binding decides the blend mode.
// Null means that the element could not be made, and index is then not set.
KVizLayerElementTexture* ColladaTextureElement(KVizLayer* layer0, KVizLayerElementFactory* factory,
                                               const ColladaTextureBinding& binding, int& index) {
    KVizLayerElementTexture* element = layer0->GetTextures(binding.mChannel);
    if (!element) {
        element = factory->CreateLayerElementTexture("");
        if (!element) return nullptr;
        layer0->SetTextures(binding.mChannel, element);
    }
    element->SetMappingMode(KVizLayerElement::eByPolygon);
    element->SetReferenceMode(KVizLayerElement::eIndexToDirect);
    element->SetBlendMode(binding.mTexture->GetBlendMode() != 0 ? KVizLayerElementTexture::eAdd
                                                                 : KVizLayerElementTexture::eTranslucent);
    index = -1;
    // Textures are matched by name and not by pointer, so two bindings with textures of the same
    // name share one entry, the first one added. The loop stops at the first match because index
    // is then no longer negative.
    for (int t = 0; t < element->GetDirectCount() && index < 0; ++t) {
        KVizTexture* held = element->GetDirectAt(t);
        if (held && KString(held->GetName()) == binding.mTexture->GetName()) index = t;
    }
    if (index < 0) index = element->AddDirect(binding.mTexture);
    return element;
}

// Exactly one "mesh" child is accepted. Another kind of child or a second mesh fails the read,
// even when a first mesh was already read and stored under the id. A geometry without children
// falls through to the "no mesh found" error.
bool KVizReaderCollada::ReadGeometry(xmlNode* geometry) {
    const KString id = DaeGetAttribute(geometry, "id");
    KVizMesh* mesh = nullptr;
    for (xmlNode* child : ColladaChildren(geometry)) {
        if (!DaeIsNamed(child, "mesh")) {
            AddError(KString("Unrecognized geometry element: ") + DaeName(child));
            return false;
        }
        if (mesh) {
            AddError(KString("more than one mesh defined for library ") + id);
            return false;
        }
        mesh = KVizMesh::Create(GetSdkManager(), "");
        if (!mesh) return false;
        mStatus = ReadMesh(child, mesh, id);
        if (!mStatus) return false;
        // The mesh is stored only after ReadMesh succeeded. AddMorphShapes looks up its targets
        // here by geometry id, so the geometries a morph names must have been read before it runs.
        mNodeAttributes.Add(id, mesh);
        // An empty name is as good as none, and most geometries have none: only names are kept
        // (a later geometry of the same id still replaces the earlier one's).
        std::string gathered;
        const char* name = DaeAttributeText(geometry, "name", gathered);
        if (name && *name) {
            mGeometryNames[id.Buffer()] = name;
        } else if (!mGeometryNames.empty()) {
            mGeometryNames.erase(id.Buffer());
        }
    }
    if (!mesh) {
        AddError(KString("no mesh found for library ") + id);
        return false;
    }
    return true;
}

bool KVizReaderCollada::ReadMesh(xmlNode* meshElement, KVizMesh* mesh, const KString& id) {
    // Layer elements come from the manager's factories; a manager without them reads no mesh.
    mLayerFactory = Factory(GetSdkManager());
    if (!mLayerFactory || !LayerAt(mesh, 0)) return false;
    // ReadPolygons uses the normals of layer 0 without a null check, so their existence is settled
    // here, before any reading. A mesh for which they cannot be made fails at once.
    if (!mesh->GetNormals()) mesh->InitNormals(0);
    if (!mesh->GetLayer(0)->GetNormals()) return false;
    // The scratch lists are made with the first mesh and used again by later ones. ReadVertices
    // and ReadPolygons take references into them, so both must be called from here and not on
    // their own.
    if (!mMeshScratch) mMeshScratch = std::make_unique<ColladaMeshScratch>();
    // However the mesh's read ends, its lists are emptied for the next mesh.
    struct EmptiedAfter {
        ColladaMeshScratch& mScratch;
        ~EmptiedAfter() { mScratch.Done(); }
    } emptied{*mMeshScratch};
    // The points must come first, because ReadPolygons checks vertex indexes against the mesh's
    // control point count. With the order turned round, the count would not yet be that of the
    // file and polygons would be dropped.
    mStatus = ReadVertices(meshElement, mesh);
    if (!mStatus) return false;
    mStatus = ReadPolygons(meshElement, mesh, id);
    return mStatus;
}

// Reads the inputs of "vertices" into local lists first and touches the mesh only when the whole
// element has been read without error. Positions become the control points and colours an element
// of layer 0 with one value for each point.
bool KVizReaderCollada::ReadVertices(xmlNode* meshElement, KVizMesh* mesh) {
    xmlNode* vertices = DaeFindChildByName(meshElement, "vertices");
    if (!vertices) {
        AddError("<vertex> node not found");
        return false;
    }
    std::vector<KVizVec4>& positions = mMeshScratch->mPositions;
    std::vector<KVizVec4> normals;
    std::vector<KVizColorRGBA> colors;
    KString colorName;
    bool hasColors = false;
    const xmlNode* positionInput = nullptr;
    const xmlNode* colorInput = nullptr;
    std::string semanticText;
    std::string urlText;
    for (xmlNode* input : ColladaChildren(vertices)) {
        if (!DaeIsNamed(input, "input")) continue;
        const char* semanticValue = DaeAttributeText(input, "semantic", semanticText);
        const char* semantic = semanticValue ? semanticValue : "";
        const bool position = std::strcmp(semantic, "POSITION") == 0;
        const bool color = std::strcmp(semantic, "COLOR") == 0;
        if (position || color || std::strcmp(semantic, "NORMAL") == 0) {
            const char* urlValue = DaeAttributeText(input, "source", urlText);
            const char* url = urlValue ? urlValue : "";
            // The reference without its '#'.
            xmlNode* source = DaeFindChildById(meshElement, *url ? url + 1 : "");
            if (!source) {
                AddError(KString("source") + " " + url + " not source in vertices input");
                return false;
            }
            bool read = false;
            if (color) {
                read = DaeReadColorSource(source, colors);
                hasColors = true;
                colorName = DaeGetAttribute(source, "name");
            } else {
                // A NORMAL source is still read although its values are not kept. A source that is
                // missing or cannot be read therefore fails the mesh for normals just as it does
                // for positions.
                read = DaeReadVec3Source(source, position ? positions : normals);
            }
            if (!read) {
                AddError(KString("reading array in <source>: ") + url);
                return false;
            }
            if (position) positionInput = input;
            if (color) colorInput = input;
        } else if (std::strcmp(semantic, "UV") == 0 || std::strcmp(semantic, "TEXCOORD") == 0) {
            AddWarningOnce(semantic, KString(semantic) + " not supported in vertices input");
        } else {
            // An unknown semantic fails the mesh here, and so does an input with no semantic,
            // which arrives as empty text. This is stricter than ReadPolygons, where an unknown
            // semantic gives a warning and the input is left out.
            AddError(KString(semantic) + " not supported in vertices input");
            return false;
        }
    }
    const int count = static_cast<int>(positions.size());
    if (!mesh->InitControlPoints(count)) {
        AddError(KString("reading array in <source>: ") + DaeGetAttribute(positionInput, "source"));
        return false;
    }
    // The points only: the per-point normals of this element would be cleared by the reading of
    // the primitives, which always follows, before anything looks at them.
    std::copy(positions.begin(), positions.end(), mesh->GetControlPoints());
    // Colours go one to a point: a source of another length does not say which point has which.
    // A longer one gives each point its own and leaves the rest; a shorter one is not used.
    if (hasColors && colors.size() != positions.size()) {
        // For 8 points, a source of 10 colours is cut to its first 8, while one of 6 is dropped
        // whole. After this block hasColors means that colours and points have the same count, on
        // which the one-to-one mapping below depends.
        const bool shorter = colors.size() < positions.size();
        const std::string points = std::to_string(count);
        AddWarning(KString("COLOR source ") + DaeGetAttribute(colorInput, "source") + " of <vertices> holds " +
                   std::to_string(colors.size()).c_str() + " colours for " + points.c_str() + " points: " +
                   (shorter ? std::string("it is not used") : "the first " + points + " are used").c_str());
        if (shorter) {
            hasColors = false;
        } else {
            colors.resize(positions.size());
        }
    }
    if (hasColors) {
        KVizLayer* layer = mesh->GetLayer(0);
        KVizLayerElementVertexColor* element = layer->GetVertexColors();
        if (!element) {
            element = mLayerFactory->CreateLayerElementVertexColor("");
            if (!element) return false;
            layer->SetVertexColors(element);
        }
        // Colour i belongs to point i, with no index array. If a primitive group later brings a
        // COLOR input for set 0, ReadPolygons switches this same element to indexes by polygon
        // vertex and appends its values behind these, so these stay in the element but no longer
        // map to points.
        element->SetMappingMode(KVizLayerElement::eByControlPoint);
        element->SetReferenceMode(KVizLayerElement::eDirect);
        element->SetName(colorName.Buffer());
        for (const KVizColorRGBA& color : colors) element->AddDirect(color);
    }
    return true;
}

// Gives one warning for each kind of skipped primitive, however many elements of it the mesh has.
// Bit k stands for entry k of kSkippedPrimitives, so a mask of 5, bits 0 and 2, reports "lines"
// and "trifans".
void KVizReaderCollada::WarnSkippedPrimitives(unsigned skipped, const KString& id,
                                              bool noPolygons) {
    for (std::size_t k = 0; k < std::size(kSkippedPrimitives); ++k) {
        if ((skipped & (1u << k)) == 0) continue;
        AddWarning(KString("Primitive element not supported: <") + kSkippedPrimitives[k] +
                   "> in mesh " + id + (noPolygons ? ", which is left without polygons" : ""));
    }
}

namespace {

// The mesh's primitive groups in the order they are read: every "polygons", then every
// "triangles", then every "polylist", each kind in document order; and which of the skipped
// primitive elements the mesh holds (bit k for kSkippedPrimitives[k]). One walk of the children.
unsigned CollectGroups(const xmlNode* meshElement, std::vector<xmlNode*>& groups,
                       std::size_t& polygonGroups, std::size_t& triangleGroups,
                       std::size_t& holed) {
    static const char* const kGroupNames[] = {"polygons", "triangles", "polylist"};
    std::size_t counts[3] = {0, 0, 0};
    // A bit mask must have room for each entry of kSkippedPrimitives. WarnSkippedPrimitives reads
    // the bits by the same positions, so the array can be reordered or extended without touching
    // either loop.
    unsigned skipped = 0;
    bool inOrder = true;
    int lastKind = 0;
    for (xmlNode* child = DaeFirstElement(meshElement); child; child = DaeNextElement(child)) {
        int kind = 0;
        while (kind < 3 && !DaeIsNamed(child, kGroupNames[kind])) ++kind;
        if (kind < 3) {
            // A "polygons" group's polygons with holes ("ph") are not read.
            if (kind == 0) {
                for (const xmlNode* part = DaeFirstElement(child); part; part = DaeNextElement(part)) {
                    // Only counted, so that ReadPolygons can tell how many polygons were left out.
                    // The group itself is still read for its "p" elements.
                    if (DaeIsNamed(part, "ph")) ++holed;
                }
            }
            // Groups in the order polygons, triangles, polylist can be used as they were met,
            // which saves a second walk. A "triangles" followed by a "polygons" gives kinds 1 and
            // then 0, which clears the flag and has the list gathered again by kind.
            inOrder = inOrder && kind >= lastKind;
            lastKind = kind;
            ++counts[kind];
            groups.push_back(child);
            continue;
        }
        for (std::size_t k = 0; k < std::size(kSkippedPrimitives); ++k) {
            if (DaeIsNamed(child, kSkippedPrimitives[k])) skipped |= 1u << k;
        }
    }
    if (!inOrder) {
        // Kinds mixed in the document: each kind's groups gathered in turn.
        groups.clear();
        for (const char* name : kGroupNames) DaeFindChildrenByName(meshElement, name, groups);
    }
    // These are boundaries in the group list, and triangleGroups is an end position and not a
    // count. With two "polygons", one "triangles" and one "polylist" they are 2 and 3, so groups 0
    // and 1 are polygons, 2 is triangles and 3 is a polylist. The counts do not depend on the
    // document order, so they hold after a regathering too.
    polygonGroups = counts[0];
    triangleGroups = counts[0] + counts[1];
    return skipped;
}

}  // namespace

// Works in two stages. The loop over the groups appends polygons and their normals, colours and
// UVs, and notes for each group its material, its textures and where its polygons end. After the
// loop, elements that fell short are padded, and materials and textures are spread over the
// polygons from those notes, because dropped polygons make the final counts known only then.
bool KVizReaderCollada::ReadPolygons(xmlNode* meshElement, KVizMesh* mesh, const KString& id) {
    std::vector<xmlNode*>& groups = mMeshScratch->mGroups;
    groups.clear();
    std::size_t polygonGroups = 0;
    std::size_t triangleGroups = 0;
    std::size_t holed = 0;
    const unsigned skipped = CollectGroups(meshElement, groups, polygonGroups, triangleGroups, holed);
    const int groupCount = static_cast<int>(groups.size());
    WarnSkippedPrimitives(skipped, id, groupCount == 0);
    if (holed > 0) {
        AddWarning(KString("Primitive element not supported: <ph> (a polygon with holes) in mesh ") + id + ", " +
                   std::to_string(holed).c_str() + (holed == 1 ? " polygon" : " polygons") + " left out");
    }

    KVizLayer* layer0 = mesh->GetLayer(0);
    KVizLayerElementNormal* normals0 = layer0->GetNormals();
    normals0->SetMappingMode(KVizLayerElement::eByPolygonVertex);
    // Normals are appended one for each polygon vertex from here on, so anything the element held
    // before would shift them all against the vertices.
    normals0->GetDirectArray().Clear();
    // A mesh without groups, for example one that holds only "lines", is not an error: it keeps
    // its points, and WarnSkippedPrimitives has already said what was left out.
    if (groupCount == 0) {
        mesh->ComputeVertexNormals(false);
        return true;
    }

    KVizLayerElementFactory* factory = mLayerFactory;
    const std::int64_t controlPoints = mesh->GetControlPointsCount();
    PolygonVertexElements aligned;
    std::unordered_map<std::string, int> materialOfSymbol;
    // Each group's material, and the end of its polygons (they follow one another).
    std::vector<int>& groupMaterial = mMeshScratch->mGroupMaterial;
    // A group without a material symbol keeps -1, and its polygons then carry -1 in the material
    // index array.
    groupMaterial.assign(groups.size(), -1);
    std::vector<int>& groupEnd = mMeshScratch->mGroupEnd;
    groupEnd.assign(groups.size(), 0);
    std::vector<TextureBindingFill> textureFills;
    bool layer0Normals = false;

    for (int g = 0; g < groupCount; ++g) {
        xmlNode* group = groups[static_cast<std::size_t>(g)];
        const PrimitiveKind kind = static_cast<std::size_t>(g) < polygonGroups
                                       ? PrimitiveKind::ePolygons
                                       : static_cast<std::size_t>(g) < triangleGroups
                                             ? PrimitiveKind::eTriangles
                                             : PrimitiveKind::ePolylist;

        // Material: one placeholder per symbol, which a material binding replaces later.
        const KString symbol = DaeGetAttribute(group, "material");
        if (!symbol.IsEmpty()) {
            KVizLayerElementMaterial* materials = layer0->GetMaterials();
            if (!materials) {
                materials = factory->CreateLayerElementMaterial("");
                if (!materials) return false;
                // With a single group one index serves the whole mesh, otherwise there is one for
                // each polygon. The fill after the loop looks at this mode to choose between the
                // two, so the mode must not be changed in between.
                materials->SetMappingMode(groupCount == 1 ? KVizLayerElement::eAllSame
                                                          : KVizLayerElement::eByPolygon);
                materials->SetReferenceMode(KVizLayerElement::eIndexToDirect);
                layer0->SetMaterials(materials);
            }
            // Groups that name the same symbol share one placeholder. Symbols "a", "b", "a" on
            // three groups give two materials and group indexes 0, 1, 0 when the element starts
            // out empty.
            const auto known = materialOfSymbol.find(symbol.Buffer());
            if (known != materialOfSymbol.end()) {
                groupMaterial[static_cast<std::size_t>(g)] = known->second;
            } else {
                KVizSurfaceMaterial* material = KVizSurfaceMaterial::Create(GetSdkManager(), "");
                if (!material) return false;
                material->SetName(symbol.Buffer(), false);
                const int index = materials->AddDirect(material);
                materialOfSymbol.emplace(symbol.Buffer(), index);
                groupMaterial[static_cast<std::size_t>(g)] = index;
            }

            // The textures of the material's effect, on layer 0's element of their channel.
            const ColladaTextureBindingList* bindings = mTextureBindings.Get(symbol.Buffer());
            const std::vector<ColladaTextureBinding> none;
            for (const ColladaTextureBinding& binding : bindings ? bindings->mBindings : none) {
                int index = -1;
                KVizLayerElementTexture* element = ColladaTextureElement(layer0, factory, binding, index);
                if (!element) return false;
                auto fill = std::find_if(
                    textureFills.begin(), textureFills.end(),
                    [element](const TextureBindingFill& f) { return f.mElement == element; });
                if (fill == textureFills.end()) {
                    // A new fill starts with -1 for all groups, including those already passed, so
                    // groups that do not use this channel end up without a texture and no catching
                    // up is needed.
                    textureFills.push_back({element, std::vector<int>(groups.size(), -1)});
                    fill = textureFills.end() - 1;
                }
                fill->mIndexOfGroup[static_cast<std::size_t>(g)] = index;
            }
        }

        // Inputs: the VERTEX offset, the others with their sources.
        int vertexOffset = -1;
        std::int64_t stride = 1;
        std::vector<PrimitiveInput> inputs;
        std::string semanticText;
        bool anyInput = false;
        for (xmlNode* input : ColladaChildren(group)) {
            if (!DaeIsNamed(input, "input")) continue;
            anyInput = true;
            const int offset = DaeGetOffset(input);
            // This comes before any input is turned away, since an ignored input still has its
            // place in the tuples of "p". Offsets 0, 1 and 2 give a stride of 3 even if the input
            // at offset 2 is skipped below. Without it the later tuples would be read from the
            // wrong places.
            stride = std::max<std::int64_t>(stride, std::int64_t(offset) + 1);
            const char* semanticValue = DaeAttributeText(input, "semantic", semanticText);
            if (semanticValue && std::strcmp(semanticValue, "VERTEX") == 0) {
                vertexOffset = offset;
                continue;
            }
            const KString semantic(semanticValue ? semanticValue : "");
            const KString setText = DaeGetAttribute(input, "set");
            const char* cursor = setText.Buffer();
            const int set = setText.IsEmpty() ? 0 : DaeNextInt(cursor);
            // The set becomes a layer index, so it must lie within the layer limit before LayerAt
            // would create layers up to it. A negative offset would read in front of the tuple.
            // Such inputs are left out with a warning, and the rest of the group is read.
            if (offset < 0 || set < 0 || set >= kVizMaxLayerCount) {
                AddWarning(KString("Input ") + semantic + " with set " + set + " and offset " +
                           offset + " ignored for polygons");
                continue;
            }
            KVizLayer* layer = LayerAt(mesh, set);
            if (!layer) return false;
            const KString url = DaeGetAttribute(input, "source");
            xmlNode* sourceElement = DaeFindChildById(meshElement, ColladaReference(url).Buffer());
            if (!sourceElement) {
                AddError(KString("source") + " \"" + url + "\" not found as <" + "source" +
                         "> for <input>");
                return false;
            }
            PrimitiveInput record;
            record.mSemantic = SemanticOf(semantic);
            record.mOffset = offset;
            record.mSource = url;
            const KString name = DaeGetAttribute(sourceElement, "name");
            bool read = true;
            bool firstUse = false;
            switch (record.mSemantic) {
                case Semantic::eNormal: {
                    read = DaeReadVec3Source(sourceElement, record.mNormalValues);
                    record.mValueCount = static_cast<int>(record.mNormalValues.size());
                    KVizLayerElementNormal* element = layer->GetNormals();
                    if (!element) {
                        element = factory->CreateLayerElementNormal("");
                        if (!element) return false;
                        layer->SetNormals(element);
                    }
                    element->SetMappingMode(KVizLayerElement::eByPolygonVertex);
                    element->SetReferenceMode(KVizLayerElement::eDirect);
                    element->SetName(name.Buffer());
                    record.mNormals = element;
                    // Notes that some group brought normals for layer 0. This decides at the end
                    // whether normals are computed for the mesh or the ones read are kept.
                    layer0Normals = layer0Normals || set == 0;
                    break;
                }
                case Semantic::eColor: {
                    std::vector<KVizColorRGBA> colors;
                    read = DaeReadColorSource(sourceElement, colors);
                    KVizLayerElementVertexColor* element = layer->GetVertexColors();
                    if (!element) {
                        element = factory->CreateLayerElementVertexColor("");
                        if (!element) return false;
                        layer->SetVertexColors(element);
                    }
                    element->SetMappingMode(KVizLayerElement::eByPolygonVertex);
                    element->SetReferenceMode(KVizLayerElement::eIndexToDirect);
                    element->SetName(name.Buffer());
                    // Base must be asked before the values are added, as it takes the element's
                    // present count as the start. Colours that ReadVertices put into this element
                    // count too: after 8 of them, a new source begins at 8.
                    record.mBase = aligned.Base(element, url, firstUse);
                    if (read && firstUse) {
                        for (const KVizColorRGBA& color : colors) element->AddDirect(color);
                    }
                    record.mIndexed = element;
                    record.mValueCount = static_cast<int>(colors.size());
                    break;
                }
                case Semantic::eUV: {
                    std::vector<KVizVec2> uvs;
                    read = DaeReadVec2Source(sourceElement, uvs);
                    // UVs go to the diffuse slot of the layer given by the set, whatever texture
                    // channel they are meant for. Set 0 therefore lands on layer 0 and set 1 on
                    // layer 1.
                    KVizLayerElementUV* element = layer->GetUVs(KVizLayerElement::eDiffuseTexture);
                    if (!element) {
                        element = factory->CreateLayerElementUV("");
                        if (!element) return false;
                        layer->SetUVs(element, KVizLayerElement::eDiffuseTexture);
                    }
                    element->SetMappingMode(KVizLayerElement::eByPolygonVertex);
                    element->SetReferenceMode(KVizLayerElement::eIndexToDirect);
                    // A UV set is known by its name: one without a name would be no set of
                    // the host's. A source without one is named by its id.
                    if (!name.IsEmpty()) {
                        element->SetName(name.Buffer());
                    } else if (KString(element->GetName()).IsEmpty()) {
                        element->SetName(ColladaReference(url).Buffer());
                    }
                    record.mBase = aligned.Base(element, url, firstUse);
                    if (read && firstUse) {
                        for (const KVizVec2& uv : uvs) element->AddDirect(uv);
                    }
                    record.mIndexed = element;
                    record.mValueCount = static_cast<int>(uvs.size());
                    break;
                }
                case Semantic::eOther:
                    AddWarning(KString("Unknown property for polygons: ") + semantic);
                    // This continues the loop over the inputs, not just the switch, so no record
                    // is made for the unknown input. Its offset has already been counted in the
                    // stride.
                    continue;
            }
            if (!read) {
                AddError(KString("reading array in <source>: ") + url);
                return false;
            }
            // A second input of the group into the same element would give its polygon vertices
            // two entries each.
            const bool taken = std::any_of(inputs.begin(), inputs.end(), [&](const auto& other) {
                return (record.mNormals && other.mNormals == record.mNormals) ||
                       (record.mIndexed && other.mIndexed == record.mIndexed);
            });
            if (!taken) inputs.push_back(std::move(record));
        }
        // An offset below zero on the VERTEX input ends here as well, since it leaves vertexOffset
        // negative. Past this point vertexOffset is a valid place inside the tuple.
        if (!anyInput || vertexOffset < 0) {
            AddError("No vertices defined in mesh ");
            return false;
        }

        // The elements this group fills start where the polygon vertices start.
        const int groupStart = mesh->GetPolygonVertexCount();
        // If a first group of 24 polygon vertices had no UVs and this one has, the UV element gets
        // 24 entries of -1, so that this group's first index lands at place 24. Without this the
        // UVs would belong to the wrong corners.
        for (PrimitiveInput& input : inputs) {
            if (input.mNormals) aligned.Pad(input.mNormals, groupStart);
            if (input.mIndexed) aligned.Pad(input.mIndexed, groupStart);
        }

        // Polygons: each "p" of a "polygons" group is one polygon; a "triangles" group's "p"
        // holds consecutive triangles; a "polylist" group's "p" holds polygons of the sizes its
        // "vcount" lists. A polygon any of whose indexes names nothing is dropped.
        std::vector<xmlNode*>& lists = mMeshScratch->mLists;
        lists.clear();
        DaeFindChildrenByName(group, "p", lists);
        std::vector<std::int32_t> sizes;
        if (kind == PrimitiveKind::ePolylist) {
            DaeTakeInts(DaeFindChildByName(group, "vcount"), sizes);
            // A polylist keeps its indexes in one "p", and the sizes in "vcount" count through
            // that one list. Further lists are dropped, as no sizes would describe them.
            if (lists.size() > 1) lists.resize(1);
        }
        // The "p" elements of a "polygons" group were read while parsing into the group itself:
        // their numbers one after another, and how many each held.
        DaeCapturedNumbers* gathered = kind == PrimitiveKind::ePolygons ? DaeCapturedLists(group)
                                                                         : nullptr;
        ReserveGroup(lists, gathered, kind, stride, inputs, mesh);
        std::vector<std::int32_t> values;
        int dropped = 0;
        // Turns one list of numbers into polygons. It counts a cut-off last tuple as a vertex in
        // vertexCount but not in complete, so that the polygon owning it can be recognised and
        // dropped instead of being made one corner short.
        auto readList = [&](const std::int32_t* numbers, std::int64_t length) {
            const std::int64_t complete = length / stride;
            const std::int64_t vertexCount = (length + stride - 1) / stride;
            auto addPolygon = [&](std::int64_t first, std::int64_t last) {
                // With stride 2 and 7 numbers, complete is 3 and vertexCount is 4, so a polygon
                // over vertices 0 to 4 fails here and the loop never reads past the numbers.
                bool valid = last <= complete;
                for (std::int64_t k = first; k < last && valid; ++k) {
                    const std::int32_t* vertex = numbers + k * stride;
                    // The whole polygon is checked before anything is added. Adding corners while
                    // checking would leave a half-made polygon, and entries in the elements, when
                    // a later index turned out to be out of range.
                    valid = InRange(vertex[vertexOffset], controlPoints);
                    for (const PrimitiveInput& input : inputs) {
                        valid = valid && InRange(vertex[input.mOffset], input.mValueCount);
                    }
                }
                if (!valid) {
                    ++dropped;
                    return;
                }
                // A polygon cut short for memory would read as a sound mesh with a face
                // missing its corners.
                if (!mesh->BeginPolygon(-1, -1, -1, false)) throw std::bad_alloc();
                for (std::int64_t k = first; k < last; ++k) {
                    const std::int32_t* vertex = numbers + k * stride;
                    if (!mesh->AddPolygon(vertex[vertexOffset], -1)) throw std::bad_alloc();
                    // Every kept input gets exactly one entry for each corner added, in step with
                    // AddPolygon above. This keeps the elements aligned with the polygon vertices,
                    // which padding and later groups rely on.
                    for (PrimitiveInput& input : inputs) {
                        const int index = vertex[input.mOffset];
                        if (input.mNormals) {
                            input.mNormals->AddDirect(input.mNormalValues[index]);
                        } else {
                            input.mIndexed->GetIndexArray().Add(input.mBase + index);
                        }
                    }
                }
            };
            if (kind == PrimitiveKind::ePolylist) {
                mesh->ReservePolygons(static_cast<int>(sizes.size()),
                                      static_cast<int>(vertexCount));
                std::int64_t first = 0;
                for (const std::int32_t size : sizes) {
                    // A negative size, or sizes beyond the list, describe nothing that exists.
                    if (size < 0 || first + size > vertexCount) {
                        ++dropped;
                        continue;
                    }
                    addPolygon(first, first + size);
                    first += size;
                }
                return;
            }
            // An empty "p" of a "polygons" group still makes its (empty) polygon.
            const bool triangles = kind == PrimitiveKind::eTriangles;
            // Triangles step by 3, while a "polygons" list is one polygon as long as the list.
            // With stride 2, 12 numbers are 6 vertices: two triangles at 0 and 3, or one polygon
            // of six corners. The minimum of 1 lets the loop run once for an empty list and also
            // keeps the division below from dividing by zero.
            const std::int64_t size = triangles ? 3 : std::max<std::int64_t>(vertexCount, 1);
            const std::int64_t end = triangles ? vertexCount : size;
            mesh->ReservePolygons(static_cast<int>((vertexCount + size - 1) / size),
                                  static_cast<int>(vertexCount));
            for (std::int64_t first = 0; first < end; first += size) {
                addPolygon(first, std::min(first + size, vertexCount));
            }
        };
        for (xmlNode* list : lists) {
            // Each list is read once: its numbers move here, or its text goes once read, so that
            // the list is never held twice.
            DaeTakeInts(list, values);
            DaeReleaseContent(list);
            // The lists gathered while parsing had their room made for the whole group.
            ReserveInputs(inputs, mesh->GetPolygonVertexCount() +
                                      (static_cast<std::int64_t>(values.size()) + stride - 1) / stride);
            readList(values.data(), static_cast<std::int64_t>(values.size()));
        }
        if (gathered) {
            std::size_t at = 0;
            // The captured numbers lie end to end, and each size counts numbers, not vertices.
            // Sizes 8 and 6 with stride 2 give a polygon of 4 corners read from position 0 and one
            // of 3 corners read from position 8.
            for (const std::int32_t size : gathered->mListSizes) {
                readList(gathered->mInts.data() + at, size);
                at += static_cast<std::size_t>(size);
            }
            // Read once, as the lists' own numbers are.
            std::vector<std::int32_t>().swap(gathered->mInts);
            std::vector<std::int32_t>().swap(gathered->mListSizes);
        }
        if (dropped > 0) {
            AddWarning(KString("Polygons with indices out of range dropped in mesh ") + id + ": " +
                       dropped);
        }
        // Taken from the mesh and not from the lists, so dropped polygons are not counted. A group
        // that lost all its polygons gets the same end as the group before it.
        groupEnd[static_cast<std::size_t>(g)] = mesh->GetPolygonCount();
    }

    // Covers elements that later groups did not fill. A UV element used only by the first of three
    // groups is brought up to the final count with -1, and normals are filled with zero vectors.
    aligned.PadAll(mesh->GetPolygonVertexCount());
    // Materials and textures by polygon: each polygon takes its group's.
    const int polygons = mesh->GetPolygonCount();
    // Walks the polygons once, with first carried from group to group. With ends 4, 4 and 10,
    // polygons 0 to 3 take the value of group 0, group 1 has none, and 4 to 9 take that of group
    // 2. This needs groupEnd never to go down, which holds because polygons are only appended.
    auto byPolygon = [&](KArrayTemplate<int>& indices, const std::vector<int>& ofGroup) {
        indices.ReserveItems(polygons);
        int first = 0;
        for (std::size_t g = 0; g < groupEnd.size(); ++g) {
            for (; first < groupEnd[g]; ++first) indices.Add(ofGroup[g]);
        }
    };
    if (KVizLayerElementMaterial* materials = layer0->GetMaterials()) {
        KArrayTemplate<int>& indices = materials->GetIndexArray();
        indices.Empty();
        // This mode was chosen because there is a single group, so its index stands for the whole
        // mesh, even when no polygon of it was kept.
        if (materials->GetMappingMode() == KVizLayerElement::eAllSame) {
            indices.Add(groupMaterial[0]);
        } else {
            byPolygon(indices, groupMaterial);
        }
    }
    for (TextureBindingFill& fill : textureFills) {
        KArrayTemplate<int>& indices = fill.mElement->GetIndexArray();
        indices.Empty();
        byPolygon(indices, fill.mIndexOfGroup);
    }
    // One group with normals for layer 0 is enough to keep the ones read. Polygons of other groups
    // then have the zero normals that padding gave them.
    if (!layer0Normals) mesh->ComputeVertexNormals(false);
    return true;
}

// Used for meshes and shapes alike. Points beyond the end of the source's normals, or all of them
// when it has none, get a zero normal. The target's points are set up anew for the source's count.
void KVizReaderCollada::CopyControlPoints(KVizGeometryBase* target, KVizGeometryBase* source) {
    const int count = source->GetControlPointsCount();
    target->InitControlPoints(count);
    target->InitNormals(count);
    const KVizVec4* points = source->GetControlPoints();
    const KVizVec4* normals = source->GetNormals();
    const int normalCount = normals ? source->GetNormalsCount() : 0;
    for (int i = 0; i < count; ++i) {
        target->SetControlPointAt(points[i], i < normalCount ? normals[i] : KVizVec4(), i);
    }
}

// Point indexes and weights are added to those the target already has, so this can also merge one
// cluster into another. The target keeps a link it already has, while the matrices and the link
// mode are taken over from the source. The link is the same node as the source's, not a copy.
void KVizReaderCollada::CopyCluster(KVizCluster* target, KVizCluster* source) {
    const int* indices = source->GetControlPointIndices();
    const double* weights = source->GetControlPointWeights();
    for (int i = 0; i < source->GetControlPointIndicesCount(); ++i) {
        target->AddControlPointIndex(indices[i], weights[i]);
    }
    if (!target->GetLink() && source->GetLink()) target->SetLink(source->GetLink());
    KVizAffineMatrix matrix;
    target->SetTransformMatrix(source->GetTransformMatrix(matrix));
    target->SetTransformLinkMatrix(source->GetTransformLinkMatrix(matrix));
    target->SetLinkMode(source->GetLinkMode());
}

// Copies in an order that lets later parts rest on earlier ones: points and polygons, then the
// layers, then shapes with their channel values, then skins with their clusters. A shape, skin or
// cluster that cannot be made is passed over, but running out of room for polygons throws, as in
// ReadPolygons.
void KVizReaderCollada::CloneMesh(KVizMesh* target, KVizMesh* source) {
    KVizSdkManagerBase* manager = GetSdkManager();
    CopyControlPoints(target, source);
    target->ReservePolygons(source->GetPolygonCount(), source->GetPolygonVertexCount());
    const int* vertices = source->GetPolygonVertices();
    const KVizPolygonRecord* polygons = source->GetPolygons();
    for (int p = 0; p < source->GetPolygonCount(); ++p) {
        if (!target->BeginPolygon(-1, -1, -1, true)) throw std::bad_alloc();
        for (int v = 0; v < polygons[p].mSize; ++v) {
            if (!target->AddPolygon(vertices[polygons[p].mStart + v], -1)) throw std::bad_alloc();
        }
    }
    for (int j = 0; j < source->GetLayerCount(); ++j) {
        if (KVizLayer* layer = LayerAt(target, j)) layer->Copy(*source->GetLayer(j), manager);
    }
    for (int j = 0; j < source->GetShapeCount(); ++j) {
        KVizShape* shape = KVizShape::Create(manager, "");
        if (!shape) continue;
        CopyControlPoints(shape, source->GetShape(j));
        const char* name = source->GetShapeName(j);
        if (target->AddShape(shape, name) < 0) {
            AddWarning(KString("Could not add shape ") + name + " to mesh.");
            continue;
        }
        // The channel value is copied as it stands, with no scaling, since both sides are shape
        // channels. A source channel at 50 gives 50 in the clone. The lookup by name works on the
        // target only after AddShape has succeeded.
        const KVizProperty from = source->FindProperty(name);
        KVizProperty to = target->FindProperty(name);
        if (from.IsValid() && to.IsValid()) to.SetDouble(from.GetDouble());
    }
    for (int j = 0; j < source->GetDeformerCount(); ++j) {
        KVizSkin* skin = KVizSkin::Create(manager, "");
        if (!skin) continue;
        target->AddDeformer(skin);
        auto* sourceSkin =
            dynamic_cast<KVizSkin*>(source->GetDeformerOfType(j, KVizDeformer::eSkin));
        for (int k = 0; k < KVizSkin::GetClusterCount(sourceSkin); ++k) {
            KVizCluster* cluster = KVizCluster::Create(manager, "");
            if (!cluster) continue;
            CopyCluster(cluster, sourceSkin->GetCluster(k));
            skin->ConnectSrcObject(cluster);
            // The copies are entered in the reader's cluster list next to being connected to their
            // skin.
            mClusters.push_back(cluster);
        }
    }
}

// A shape is named by its target geometry's "name", unless that is empty or taken by another
// shape of the mesh (a channel is found by name): then by the target's id.
KString KVizReaderCollada::ShapeName(KVizMesh* mesh, const KString& targetId) {
    const auto found = mGeometryNames.find(targetId.Buffer());
    if (found == mGeometryNames.end() || found->second.empty()) return targetId;
    for (int i = 0; i < mesh->GetShapeCount(); ++i) {
        if (found->second == mesh->GetShapeName(i)) return targetId;
    }
    // A property of the mesh that has nothing to do with shapes can also hold the name. Using it
    // would make the lookup of the channel find that property, and the weight would be written
    // into it.
    if (mesh->FindProperty(found->second.c_str()).IsValid()) return targetId;
    return KString(found->second.c_str());
}

// Adds one shape to the mesh for each usable target, sets its channel to the initial weight, and
// records under the weight source which shape index each target got. The weights list must have an
// entry for each target id, as it is read by the same position. An empty target list changes
// nothing and counts as success.
bool KVizReaderCollada::AddMorphShapes(KVizMesh* mesh, const KString& nodeName,
                                       const std::vector<KString>& targetIds,
                                       const KString& weightSourceId,
                                       const std::vector<double>& weights, bool relative) {
    if (targetIds.empty()) return true;
    KVizSdkManagerBase* manager = GetSdkManager();
    const int polygonVertices = mesh->GetPolygonVertexCount();
    // Normals by polygon vertex travel with the shapes, so that the points can be given one per
    // polygon vertex afterwards.
    const KVizLayerElementNormal* meshNormals =
        mesh->GetLayer(0) ? mesh->GetLayer(0)->GetNormals() : nullptr;
    const bool byPolygonVertex =
        meshNormals && meshNormals->GetMappingMode() == KVizLayerElement::eByPolygonVertex &&
        meshNormals->GetDirectCount() == polygonVertices;
    // The records are found by weight source, and a second call for the same source appends to the
    // same list. The map holds a bare pointer while mMorphTargetLists owns the vector through a
    // unique_ptr, so the pointer stays valid when that outer list grows.
    std::vector<ColladaMorphTarget>* records = mMorphTargets.Get(weightSourceId.Buffer());
    if (!records) {
        mMorphTargetLists.push_back(std::make_unique<std::vector<ColladaMorphTarget>>());
        records = mMorphTargetLists.back().get();
        mMorphTargets.Add(weightSourceId, records);
    }
    for (std::size_t i = 0; i < targetIds.size(); ++i) {
        const KString& targetId = targetIds[i];
        auto* target = dynamic_cast<KVizMesh*>(mNodeAttributes.Get(targetId.Buffer()));
        // Shape points are matched to mesh points by index, so the counts must agree. An unknown
        // id or an attribute that is not a mesh ends here too.
        if (!target || target->GetControlPointsCount() != mesh->GetControlPointsCount()) {
            AddWarning(KString("Morph target ") + targetId + " is not a mesh of the points of " +
                       nodeName + "; it is skipped.");
            // The skipped target still gets a record, with shape index -1, so that the records
            // stay in step with the targets.
            records->push_back({weightSourceId, nodeName, targetId, -1});
            continue;
        }
        KVizShape* shape = KVizShape::Create(manager, "");
        if (!shape) return false;
        CopyControlPoints(shape, target);
        KVizVec4* points = shape->GetControlPoints();
        const KVizVec4* base = mesh->GetControlPoints();
        // Relative targets hold offsets, so the mesh's own points are added to make them absolute.
        // A base point (1, 2, 3) with an offset of (0, 0.5, 0) gives (1, 2.5, 3). Only the first
        // three components are added, and the fourth stays as the target had it.
        for (int p = 0; relative && points && base && p < shape->GetControlPointsCount(); ++p) {
            for (int c = 0; c < 3; ++c) points[p][c] += base[p][c];
        }
        if (byPolygonVertex) {
            const KVizLayerElementNormal* own =
                target->GetLayer(0) ? target->GetLayer(0)->GetNormals() : nullptr;
            // Only the number of normals is compared, as a sign that the target has the same
            // polygon vertices as the mesh. When it differs, the mesh's own normals are used, so
            // the shape still has one for each polygon vertex.
            const bool sameTopology = own && own->GetDirectCount() == polygonVertices;
            KVizLayerElementNormal* normals = shape->GetLayer(0)->GetNormals();
            normals->GetDirectArray().Empty();
            normals->SetMappingMode(KVizLayerElement::eByPolygonVertex);
            for (int k = 0; k < polygonVertices; ++k) {
                normals->AddDirect(sameTopology ? own->GetDirectAt(k)
                                                : meshNormals->GetDirectAt(k));
            }
        }
        // The name is fixed before AddShape, because ShapeName looks for names already in use and
        // would find this very shape afterwards. The same text then finds the channel below.
        const KString shapeName = ShapeName(mesh, targetId);
        const int index = mesh->AddShape(shape, shapeName.Buffer());
        if (index < 0) {
            AddError(KString("could not add shape ") + targetId + " to mesh " + nodeName + ";\n" +
                     "Error code is " + mesh->GetLastErrorString());
            return false;
        }
        // COLLADA's weights are fractions, shape channels percentages.
        KVizProperty channel = mesh->FindProperty(shapeName.Buffer());
        // A weight of 0.25 in the file is set as 25 on the channel.
        if (channel.IsValid()) channel.SetDouble(weights[i] * 100.0);
        records->push_back({weightSourceId, nodeName, targetId, index});
    }
    if (!byPolygonVertex) return true;
    KVizGeometryConverter* converter = KVizGeometryConverter::Create(manager, "");
    // This must wait until all targets are added. It gives the mesh one point for each polygon
    // vertex, so a target compared after it would usually no longer match the mesh's point count
    // and would be skipped.
    mStatus = converter && converter->ExpandControlPointsPerPolygonVertex(mesh);
    if (converter) converter->Destroy();
    if (!mStatus) {
        AddError("Badly formed mesh or shape; Could not convert shape normals to polygon vertex.");
        return false;
    }
    return true;
}
