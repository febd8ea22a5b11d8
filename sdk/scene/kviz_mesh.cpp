/*
 * Stores polygons as records (start, size, group) over one flat array of control-point indices,
 * and keeps materials, textures, UVs and normals in the elements of layer 0. BeginPolygon opens a
 * record at the end of the flat array, and AddPolygon appends to it and raises its size, so only
 * the last polygon can grow. The index arrays of the elements are filled in step with that
 * building, provided an Init method has set a mapping that takes indices. The readers check their
 * arguments and return -1, 0 or null instead of failing. Edges and grid sit in a separate block
 * made on demand, and the mirror object lives inside the mesh itself.
 */
#include "scene/kviz_mesh.h"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "core/support/kheap_block.h"
#include "scene/kviz_geometry_internal.h"
#include "scene/kviz_layer_element_factory.h"

// ---- mirror -------------------------------------------------------------------------------------

extern const char kVizMeshMirrorName[] = "KVizMesh_internal";

// The mirror sits in mMirror, inside the mesh it points back to, so it must never be deleted as a
// heap object. mMesh stays valid for as long as the mirror exists.
class KVizMesh_internal : public KVizSceneMirror<KVizGeometry_internal, kVizMeshMirrorName> {
public:
    explicit KVizMesh_internal(KVizMesh* mesh) : KVizSceneMirror(mesh), mMesh(mesh) {}
    // Its room is the mesh's: the mesh ends it, as a mirror that may be destroyed would be.
    void Destroy() override {
        // EndMirror destroys this very object, so nothing may touch a member after the call.
        if (HasPlugFlag(kPlugDestroyable)) mMesh->EndMirror();
    }

private:
    KVizMesh* mMesh;
};

// ---- helpers ------------------------------------------------------------------------------------

namespace {

// Empties the array, takes the other's block size and its items.
template <class T>
bool CopyArray(KArrayTemplate<T>& to, const KArrayTemplate<T>& from) {
    // The target is emptied before the source is read, so the two must be different arrays. The
    // assignment operator makes sure of that by returning early for the mesh itself.
    to.Empty();
    to.SetBlockSize(from.GetBlockSize());
    return to.AppendItems(from.GetArray(), from.GetCount());
}

// The element's index array holds one entry per mapped item up to the count, the last one set.
bool SetLastIndex(KVizLayerElement& element, int count, int value) {
    KArrayTemplate<int>& indices = element.GetIndexArray();
    // Building polygon by polygon, the array is one short: an append.
    if (indices.GetCount() == count - 1) return indices.Add(value) >= 0;
    // Reached when the array is not exactly one short. With 5 polygons and no indices yet, it
    // grows to 5 entries and entry 4 gets the value, which keeps entry i belonging to item i.
    if (!indices.SetCount(count)) return false;
    indices[count - 1] = value;
    return true;
}

bool MapsByPolygonThroughIndex(const KVizLayerElement* element) {
    // Any reference other than direct passes, unlike the UV test below, which accepts
    // index-to-direct alone. A null element gives false, so callers need no check of their own.
    return element && element->GetMappingMode() == KVizLayerElement::eByPolygon &&
           element->GetReferenceMode() != KVizLayerElement::eDirect;
}

bool MapsByPolygonVertexIndexToDirect(const KVizLayerElement* element) {
    return element && element->GetMappingMode() == KVizLayerElement::eByPolygonVertex &&
           element->GetReferenceMode() == KVizLayerElement::eIndexToDirect;
}

// Index-to-direct, no index: by polygon (BeginPolygon adds one per polygon) for mapping 3, else
// all same with one index 0.
bool InitPolygonIndices(KVizLayerElement& element, int mapping) {
    element.SetReferenceMode(KVizLayerElement::eIndexToDirect);
    element.GetIndexArray().Empty();
    if (mapping == KVizLayerElement::eByPolygon) {
        element.SetMappingMode(KVizLayerElement::eByPolygon);
        return true;
    }
    element.SetMappingMode(KVizLayerElement::eAllSame);
    // One index: storage for that one, not a block.
    return element.GetIndexArray().ReserveExactItems(1) && element.GetIndexArray().Add(0) >= 0;
}

int* IndicesThroughReference(KVizLayerElement* element) {
    // Null stands for both a missing element and one that uses no indices. The pointer leads into
    // the element's own array, so do not keep it across calls that add indices, such as
    // BeginPolygon.
    if (!element || element->GetReferenceMode() == KVizLayerElement::eDirect) return nullptr;
    return element->GetIndexArray().GetArray();
}

// Collects, for one control point, the cross products of the polygon corners that use it and how
// many there were. A count of 0 marks a point that no usable corner touches.
struct NormalSum {
    KVizVec4 mSum;
    int mCount = 0;
};

}  // namespace

// ---- mesh ---------------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizMesh)

// With its mirror inside, the mesh is the one heap block a file of many objects makes for each
// of its meshes: it must stay a small block of the C library's allocator (see
// KFitsSmallHeapBlock), or both blocks it replaces would have cost less.
static_assert(KFitsSmallHeapBlock<KVizMesh>(), "a mesh past a small heap block costs more each");

// Small blocks, as for the control points: large meshes still grow their buffers geometrically,
// and a mesh of one polygon holds a few hundred bytes, not 7 KB.
KVizMesh::KVizMesh(KVizSdkManagerBase* manager, const char* name)
    : KVizGeometry(manager, name), mPolygons(16), mPolygonVertices(16) {
    // Checked inside the constructor because kMirrorBytes is private and the mirror's class is
    // complete only in this source. A new member in the mirror changes its size and stops the
    // build here until the constant is updated.
    static_assert(sizeof(KVizMesh_internal) == kMirrorBytes,
                  "set KVizMesh::kMirrorBytes to the mirror's size");
    // The mirror has to exist before Reset and the sync, which work on the finished object.
    KObject::UsePlainHooks(&mMirror.Construct(this));
    Reset();
    SyncPropertiesFromInternal();
}

// Defaulted here and not in the header, where the mirror's class is only declared.
KVizMesh::~KVizMesh() = default;

void KVizMesh::Reset() {
    mPolygons.Empty();
    mPolygonVertices.Empty();
    // The block is emptied but kept, so GetEdgeCount and GetGrid read as for a fresh mesh and a
    // later SetEdgeCount needs no new block.
    if (mSeldom) {
        mSeldom->mEdges.Empty();
        mSeldom->mGrid = KVizMeshGrid();
    }
    ControlPointArray().Empty();
    ClearLayers();
}

KVizMesh::Seldom* KVizMesh::ToSetSeldom() {
    // The non-throwing new turns a lack of memory into null, which SetEdgeCount and SetGrid report
    // as false.
    if (!mSeldom) mSeldom.reset(new (std::nothrow) Seldom());
    return mSeldom.get();
}

KVizMesh& KVizMesh::operator=(const KVizMesh& other) {
    if (&other == this) return *this;
    KVizGeometry::operator=(other);
    CopyArray(mPolygons, other.mPolygons);
    CopyArray(mPolygonVertices, other.mPolygonVertices);
    // Only a source that has the block makes one in this mesh; copying a mesh without edges or
    // grid allocates nothing for them.
    if (other.mSeldom && ToSetSeldom()) {
        CopyArray(mSeldom->mEdges, other.mSeldom->mEdges);
        mSeldom->mGrid = other.mSeldom->mGrid;
    } else if (mSeldom) {
        // As from a mesh whose edges and grid were never set.
        const Seldom none;
        // Goes through CopyArray so that the block size returns to its initial 16 along with the
        // contents.
        CopyArray(mSeldom->mEdges, none.mEdges);
        mSeldom->mGrid = none.mGrid;
    }
    return *this;
}

void KVizMesh::Destruct(bool recursive, bool dependents) {
    // The mirror goes with the destruction, below (KVizMesh_internal::Destroy).
    KVizGeometry::Destruct(recursive, dependents);
}

void KVizMesh::EndMirror() noexcept {
    mMirror.Destroy();
}

KVizObject* KVizMesh::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizMesh* copy = Create(GetSdkManager(), GetName());
    // The assignment copies contents only; the name was passed to Create.
    if (copy) *copy = *this;
    return copy;
}

KVizObject_internal* KVizMesh::GetInternalPlugImpl() const {
    return mMirror.get();
}

KVizObject_internal* KVizMesh::GetInternalObjectImpl() const {
    return mMirror.get();
}

KString KVizMesh::GetTypeName() const {
    return KString("Mesh");
}

KStringList KVizMesh::GetTypeNameList() const {
    return KStringList();
}

// ---- layer-0 elements ---------------------------------------------------------------------------

KVizLayerElementUV* KVizMesh::LayerUVs(int channel, bool create) {
    KVizLayer* layer = create ? GetOrCreateLayer0() : GetLayer(0);
    if (!layer || !KVizLayer::IsTextureChannel(channel)) return nullptr;
    // An element that is already there is returned as it is, whatever its modes, so create never
    // discards data.
    if (!layer->GetUVs(channel) && create) {
        KVizLayerElementFactory* factory = KVizGetLayerElementFactory(GetSdkManager());
        layer->SetUVs(factory ? factory->CreateLayerElementUV("") : nullptr, channel);
    }
    // Read back from the layer, not taken from the factory, so the caller gets what the layer
    // really holds, or null when nothing could be made.
    return layer->GetUVs(channel);
}

KVizLayerElementMaterial* KVizMesh::LayerMaterials(bool create) {
    KVizLayer* layer = create ? GetOrCreateLayer0() : GetLayer(0);
    if (!layer) return nullptr;
    if (!layer->GetMaterials() && create) {
        KVizLayerElementFactory* factory = KVizGetLayerElementFactory(GetSdkManager());
        layer->SetMaterials(factory ? factory->CreateLayerElementMaterial("") : nullptr);
    }
    return layer->GetMaterials();
}

KVizLayerElementTexture* KVizMesh::LayerTextures(bool create) {
    KVizLayer* layer = create ? GetOrCreateLayer0() : GetLayer(0);
    if (!layer) return nullptr;
    if (!layer->GetDiffuseTextures() && create) {
        KVizLayerElementFactory* factory = KVizGetLayerElementFactory(GetSdkManager());
        layer->SetDiffuseTextures(factory ? factory->CreateLayerElementTexture("") : nullptr);
    }
    return layer->GetDiffuseTextures();
}

// ---- building polygons --------------------------------------------------------------------------

bool KVizMesh::BeginPolygon(int materialIndex, int textureIndex, int group, bool textureFlag) {
    // The record starts where the next polygon vertex will land, with size 0 until AddPolygon
    // counts it up. After a triangle and a quad, the third polygon starts at 7.
    const KVizPolygonRecord record{mPolygonVertices.GetCount(), 0, group};
    if (mPolygons.Add(record) < 0) return false;
    KVizLayer* layer = GetOrCreateLayer0();
    if (!layer) return false;
    // Taken after the record was added, so it includes the new polygon: 1 means first, and count -
    // 1 is its place in the index arrays.
    const int count = GetPolygonCount();
    const bool first = count == 1;
    // An element the first polygon must make and cannot (for memory) fails the polygon: the mesh
    // would otherwise go on without it.
    const bool makeMaterials = first && materialIndex != -1;
    // After the first polygon the element is only looked up, never made, so a material index given
    // later without an element is dropped. A new element is not mapped by polygon and stores no
    // index either: call InitMaterialIndices with mapping 3 before building to keep them. Textures
    // follow the same pattern.
    KVizLayerElement* materials = makeMaterials ? LayerMaterials(true) : layer->GetMaterials();
    if (makeMaterials && !materials) return false;
    // The index is stored even when it is -1, because every polygon needs its entry for the array
    // to stay aligned.
    if (MapsByPolygonThroughIndex(materials) && !SetLastIndex(*materials, count, materialIndex)) {
        return false;
    }
    if (textureFlag) {
        const bool makeTextures = first && textureIndex != -1;
        KVizLayerElement* textures = makeTextures ? LayerTextures(true) : layer->GetDiffuseTextures();
        if (makeTextures && !textures) return false;
        if (MapsByPolygonThroughIndex(textures) && !SetLastIndex(*textures, count, textureIndex)) {
            return false;
        }
    }
    return true;
}

bool KVizMesh::AddPolygon(int index, int textureUVIndex) {
    // The vertex is appended before the UV index, so the count used below already includes it and
    // the UV index lands at the same position as its vertex.
    if (GetPolygonCount() == 0 || mPolygonVertices.Add(index) < 0) return false;
    if (textureUVIndex != -1) {
        KVizLayerElementUV* uvs = LayerUVs(KVizLayerElement::eDiffuseTexture, true);
        if (!uvs) return false;
        // With other modes the UV index is ignored and the call still succeeds.
        if (MapsByPolygonVertexIndexToDirect(uvs) &&
            !SetLastIndex(*uvs, mPolygonVertices.GetCount(), textureUVIndex)) {
            return false;
        }
    }
    // The size grows last, once both the vertex and its UV index are stored.
    ++mPolygons[GetPolygonCount() - 1].mSize;
    return true;
}

bool KVizMesh::AddPolygonOf(const int* indices, int count, int group) {
    // Checked before BeginPolygon, so bad arguments leave no empty record behind. A count of 0 is
    // allowed and gives a polygon of size 0.
    if (count < 0 || (count > 0 && !indices)) return false;
    if (!BeginPolygon(-1, -1, group, true)) return false;
    // The polygon's record is looked up once, not per index as AddPolygon does.
    KVizPolygonRecord& polygon = mPolygons[GetPolygonCount() - 1];
    // The reference to the record stays valid through the loop because only mPolygonVertices grows
    // here, not mPolygons.
    for (int k = 0; k < count; ++k) {
        if (mPolygonVertices.Add(indices[k]) < 0) return false;
        ++polygon.mSize;
    }
    return true;
}

namespace {

// Storage for count more items, and no more: a mesh of a big scene is often small, and a part
// block per array would outweigh its polygons.
bool ReserveMore(KItemArray& array, int count) {
    const int current = array.GetCount();
    if (count <= 0) return true;
    // Compares by subtraction because current + count could overflow an int; the sum is formed
    // only once it is known to fit.
    return count <= INT_MAX - current && array.ReserveExactItems(current + count);
}

}  // namespace

bool KVizMesh::ReservePolygons(int polygons, int polygonVertices) {
    if (!ReserveMore(mPolygons, polygons) || !ReserveMore(mPolygonVertices, polygonVertices)) {
        return false;
    }
    for (KVizLayerElement* element : {static_cast<KVizLayerElement*>(LayerMaterials(false)),
                                      static_cast<KVizLayerElement*>(LayerTextures(false))}) {
        // Elements that do not exist yet are not created and get no room, so the Init calls should
        // come before this one.
        if (MapsByPolygonThroughIndex(element) &&
            !ReserveMore(element->GetIndexArray(), polygons)) {
            return false;
        }
    }
    return true;
}

// ---- reading polygons ---------------------------------------------------------------------------

int KVizMesh::GetPolygonSize(int polygon) const {
    if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
    return mPolygons[polygon].mSize;
}

int KVizMesh::GetPolygonVertexIndex(int polygon) const {
    if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
    return mPolygons[polygon].mStart;
}

int KVizMesh::GetPolygonGroup(int polygon) const {
    if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
    return mPolygons[polygon].mGroup;
}

bool KVizMesh::SetPolygonGroup(int polygon, int group) {
    if (polygon < 0 || polygon >= GetPolygonCount()) return false;
    mPolygons[polygon].mGroup = group;
    return true;
}

int KVizMesh::GetPolygonVertex(int polygon, int position) const {
    const int size = GetPolygonSize(polygon);
    // A bad polygon has size -1, so any position of 0 or more fails here too and the record below
    // is not read.
    if (position < 0 || position >= size) return -1;
    const int n = mPolygons[polygon].mStart + position;
    // Checked against the flat array as well, since the record's start and size are not compared
    // with its length anywhere before.
    return n >= 0 && n < mPolygonVertices.GetCount() ? mPolygonVertices[n] : -1;
}

int KVizMesh::GetTextureUVIndex(int polygon, int position, int channel) const {
    const KVizLayer* layer = GetLayer(0);
    const KVizLayerElementUV* uvs = layer ? layer->GetUVs(channel) : nullptr;
    const int size = GetPolygonSize(polygon);
    // As in GetPolygonVertex, size -1 rejects a bad polygon. UV indices run parallel to the
    // polygon vertices, so the record's start serves both arrays: position 2 of a polygon starting
    // at 7 reads index 9.
    if (!MapsByPolygonVertexIndexToDirect(uvs) || position < 0 || position >= size) return -1;
    return uvs->GetIndexAt(mPolygons[polygon].mStart + position);
}

// ---- edges --------------------------------------------------------------------------------------

bool KVizMesh::SetEdgeCount(int count) {
    if (count < 0 || count > kVizMaxGeometryItems) return false;
    // Clearing edges that were never set succeeds without making the block.
    if (count == 0 && !mSeldom) return true;
    Seldom* seldom = ToSetSeldom();
    return seldom && seldom->mEdges.SetCount(count);
}

void KVizMesh::SetEdge(int index, int value) {
    // Without the block GetEdgeCount is 0 and no index passes, so mSeldom is not null when it is
    // used. GetEdge relies on the same.
    if (index >= 0 && index < GetEdgeCount()) mSeldom->mEdges[index] = value;
}

int KVizMesh::GetEdge(int index) const {
    return index >= 0 && index < GetEdgeCount() ? mSeldom->mEdges[index] : -1;
}

// ---- grid description ---------------------------------------------------------------------------

const KVizMeshGrid& KVizMesh::GetGrid() const {
    // One shared, constant grid for the meshes that have none, so that reading a grid allocates
    // nothing.
    static const KVizMeshGrid kNone;
    return mSeldom ? mSeldom->mGrid : kNone;
}

bool KVizMesh::SetGrid(const KVizMeshGrid& grid) {
    Seldom* seldom = ToSetSeldom();
    if (!seldom) return false;
    seldom->mGrid = grid;
    return true;
}

// ---- UVs ----------------------------------------------------------------------------------------

bool KVizMesh::InitUVs(int count, int channel) {
    KVizLayerElementUV* uvs = LayerUVs(channel, true);
    if (!uvs) return false;
    // Emptied before sizing, so no old UV survives among the new zero entries. This happens before
    // the count is checked: a refused count also leaves the array empty.
    uvs->GetDirectArray().Empty();
    return count >= 0 && count <= kVizMaxGeometryItems && uvs->GetDirectArray().SetCount(count);
}

bool KVizMesh::InitTextureUV(int mapping, int channel) {
    KVizLayerElementUV* uvs = LayerUVs(channel, true);
    if (!uvs) return false;
    uvs->GetDirectArray().Empty();
    uvs->GetIndexArray().Empty();
    // The starting point for each case; only by polygon vertex changes it below.
    uvs->SetReferenceMode(KVizLayerElement::eDirect);
    switch (mapping) {
        case KVizLayerElement::eByControlPoint:
            uvs->SetMappingMode(KVizLayerElement::eByControlPoint);
            break;
        case KVizLayerElement::eByPolygonVertex:
            uvs->SetMappingMode(KVizLayerElement::eByPolygonVertex);
            // AddPolygon and GetTextureUVIndex handle exactly this pair of modes. With any other,
            // the UV index given to AddPolygon is not stored and reads back as -1.
            uvs->SetReferenceMode(KVizLayerElement::eIndexToDirect);
            break;
        case KVizLayerElement::eAllSame:
            uvs->SetMappingMode(KVizLayerElement::eAllSame);
            break;
        default:
            uvs->SetMappingMode(KVizLayerElement::eNoMapping);
            break;
    }
    return true;
}

int KVizMesh::AddTextureUV(const KVizVec2& uv, int channel) {
    KVizLayerElementUV* uvs = LayerUVs(channel, false);
    // Never creates the element, so InitUVs, InitTextureUV or an AddPolygon with a UV index has to
    // come first.
    return uvs ? uvs->AddDirect(uv) : -1;
}

KVizVec2* KVizMesh::GetUVs(int channel) {
    KVizLayerElementUV* uvs = LayerUVs(channel, false);
    return uvs ? uvs->GetDirectBuffer() : nullptr;
}

int KVizMesh::GetUVCount(int channel) const {
    const KVizLayer* layer = GetLayer(0);
    const KVizLayerElementUV* uvs = layer ? layer->GetUVs(channel) : nullptr;
    return uvs ? uvs->GetDirectCount() : 0;
}

int KVizMesh::GetUVMappingMode(int channel) const {
    const KVizLayer* layer = GetLayer(0);
    const KVizLayerElementUV* uvs = layer ? layer->GetUVs(channel) : nullptr;
    const int mode = uvs ? uvs->GetMappingMode() : 0;
    return mode == KVizLayerElement::eByControlPoint || mode == KVizLayerElement::eByPolygonVertex
               ? mode
               : 0;
}

// ---- materials and textures ---------------------------------------------------------------------

bool KVizMesh::InitMaterialIndices(int mapping) {
    KVizLayerElementMaterial* materials = LayerMaterials(true);
    if (!materials) return false;
    // By polygon and all same are shared with the textures; only materials can be mapped by
    // control point.
    if (mapping != KVizLayerElement::eByControlPoint)
        return InitPolygonIndices(*materials, mapping);
    materials->SetReferenceMode(KVizLayerElement::eIndexToDirect);
    materials->GetIndexArray().Empty();
    // Without control points the mapping mode keeps its former value, so set the control points
    // before calling this.
    if (GetControlPointsCount() == 0) return true;
    materials->SetMappingMode(KVizLayerElement::eByControlPoint);
    // One entry per control point as of now; the array does not follow later changes in their
    // number.
    return materials->GetIndexArray().SetCount(GetControlPointsCount());
}

int* KVizMesh::GetMaterialIndices() {
    return IndicesThroughReference(LayerMaterials(false));
}

int KVizMesh::GetMaterialIndexCount() const {
    const KVizLayer* layer = GetLayer(0);
    const KVizLayerElementMaterial* materials = layer ? layer->GetMaterials() : nullptr;
    return materials ? materials->GetIndexArray().GetCount() : 0;
}

int KVizMesh::GetMaterialMappingMode() const {
    const KVizLayer* layer = GetLayer(0);
    const KVizLayerElementMaterial* materials = layer ? layer->GetMaterials() : nullptr;
    return materials ? materials->GetMappingMode() : 0;
}

bool KVizMesh::InitTextureIndices(int mapping) {
    // Unlike materials, a mapping by control point is not special here and ends as all same with
    // one index 0.
    KVizLayerElementTexture* textures = LayerTextures(true);
    return textures && InitPolygonIndices(*textures, mapping);
}

int* KVizMesh::GetTextureIndices() {
    return IndicesThroughReference(LayerTextures(false));
}

int KVizMesh::GetTextureMappingMode() const {
    const KVizLayer* layer = GetLayer(0);
    const KVizLayerElementTexture* textures = layer ? layer->GetDiffuseTextures() : nullptr;
    const int mode = textures ? textures->GetMappingMode() : 0;
    // Other modes are reported as 0, whereas GetMaterialMappingMode passes on whatever the element
    // holds.
    return mode == KVizLayerElement::eByPolygon || mode == KVizLayerElement::eAllSame ? mode : 0;
}

// ---- normals ------------------------------------------------------------------------------------

int KVizMesh::GetNormalsMappingMode() const {
    const KVizLayer* layer = GetLayer(0);
    const KVizLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    const int mode = normals ? normals->GetMappingMode() : 0;
    // Everything else reads as by control point, so that answer does not prove that the mesh has
    // normals.
    return mode == KVizLayerElement::eByPolygonVertex ? mode : KVizLayerElement::eByControlPoint;
}

bool KVizMesh::ComputeVertexNormals(bool clockwise) {
    const int pointCount = GetControlPointsCount();
    const KVizVec4* points = GetControlPoints();
    // One sum per control point, gathered in full before the normals element is touched.
    std::vector<NormalSum> sums(static_cast<std::size_t>(pointCount));
    const int* vertices = mPolygonVertices.GetArray();
    const int vertexCount = mPolygonVertices.GetCount();
    auto valid = [pointCount](int v) { return v >= 0 && v < pointCount; };
    for (int p = 0; p < GetPolygonCount(); ++p) {
        const KVizPolygonRecord& polygon = mPolygons[p];
        // Skips records whose run does not fit the flat array. With 7 polygon vertices, a polygon
        // starting at 4 with size 4 is skipped because 4 > 7 - 4; subtracting avoids the overflow
        // that start + size could have.
        if (polygon.mStart < 0 || polygon.mSize <= 0 ||
            polygon.mSize > vertexCount - polygon.mStart) {
            continue;
        }
        const int* ring = vertices + polygon.mStart;
        const int n = polygon.mSize;
        for (int j = 0; j < n; ++j) {
            // The corner e with its previous neighbour f and next neighbour g, wrapping at both
            // ends: in a quad, corner 0 has 3 before it and corner 3 has 0 after it.
            const int e = ring[j], f = ring[j == 0 ? n - 1 : j - 1],
                      g = ring[j + 1 == n ? 0 : j + 1];
            // Drops only this corner; the polygon's other corners still count if their own
            // neighbours are valid.
            if (!valid(e) || !valid(f) || !valid(g)) continue;
            const KVizVec4 u = points[f] - points[e];
            const KVizVec4 v = points[g] - points[e];
            NormalSum& sum = sums[static_cast<std::size_t>(e)];
            // The length of the product is twice the area of the corner's triangle, so larger
            // faces weigh more. For e at the origin, g = (1,0,0) and f = (0,1,0), v x u is
            // (0,0,1): a ring that runs counterclockwise seen from +z gets a normal towards +z,
            // and clockwise flips it.
            sum.mSum += clockwise ? u.CrossProduct(v) : v.CrossProduct(u);
            ++sum.mCount;
        }
    }
    if (!InitNormals(0)) return false;
    KVizVec4* normals = GetNormals();
    for (int i = 0; i < pointCount; ++i) {
        const NormalSum& sum = sums[static_cast<std::size_t>(i)];
        if (sum.mCount == 0) {
            // A point that no valid corner uses gets a zero direction and is not normalized.
            normals[i] = KVizVec4(0.0, 0.0, 0.0, 1.0);
            continue;
        }
        // Dividing by the count scales the sum but does not turn it; Normalize then sets the
        // length.
        normals[i] = sum.mSum / static_cast<double>(sum.mCount);
        normals[i].Normalize();
    }
    return true;
}
