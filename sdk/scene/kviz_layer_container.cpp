// The layer container and the geometry base: layers, the materials and textures of a layer, and
// control points with their layer-0 normals.
#include <algorithm>
#include <cstring>
#include <vector>

#include "scene/kviz_geometry.h"
#include "scene/kviz_layer_element_factory.h"
#include "scene/kviz_node.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace {

// The element's direct array as object pointers, for the materials and textures.
template <class Element, class Object>
Object* DirectObjectAt(const Element* element, int index) {
    // A missing element and an index outside 0 to count - 1 both give null, so callers need no
    // range check of their own.
    if (!element || index < 0 || index >= element->GetDirectCount()) return nullptr;
    return element->GetDirectAt(index);
}

// Distinct values of the index array.
int DistinctIndexCount(const KArrayTemplate<int>& indices) {
    // Sorts a copy, because the element's own order says which item uses which object. Indices 0,
    // 2, 2, 0 become 0, 0, 2, 2; unique then leaves two values in front and the answer is 2. An
    // empty array gives 0.
    std::vector<int> values(indices.GetArray(), indices.GetArray() + indices.GetCount());
    std::sort(values.begin(), values.end());
    return static_cast<int>(std::unique(values.begin(), values.end()) - values.begin());
}

// Count of an element of materials or textures, by its reference mode (index mode counts the
// distinct indices, at most as many as the node has sources of the class).
template <class Element>
int ObjectCount(const Element* element, const KVizNode* node, KClassId sourceClass) {
    if (!element) return 0;
    if (element->GetReferenceMode() != KVizLayerElement::eIndex) return element->GetDirectCount();
    if (!node) return 0;
    // Indices 0, 1 and 5 on a node with two sources of the class count as 2. Without a node there
    // are no sources to refer to, hence the 0 above.
    return std::min(DistinctIndexCount(element->GetIndexArray()),
                    node->GetSrcObjectCount(sourceClass));
}

// Answers the first object whose name matches exactly, case included, and -1 for no match, a null
// name or no element. It searches the direct array whatever the reference mode is, and null
// entries are passed over.
template <class Element>
int IndexOfName(const Element* element, const char* name) {
    if (!element || !name) return -1;
    for (int i = 0; i < element->GetDirectCount(); ++i) {
        const KVizObject* object = element->GetDirectAt(i);
        if (object && std::strcmp(object->GetName(), name) == 0) return i;
    }
    return -1;
}

// Most geometries hold one material or texture: the first one gets room for itself alone, not
// a whole block (later ones grow the array as usual).
template <class Element, class Object>
int AddFirstExact(Element& element, Object* object) {
    if (element.GetDirectCount() == 0) element.GetDirectArray().ReserveExactItems(1);
    return element.AddDirect(object);
}

// The elements whose objects follow the container into a scene hold them directly.
bool HoldsDirectObjects(const KVizLayerElement* element) {
    // A missing element counts as holding none, so GiveScene can be called with null.
    return element && element->GetReferenceMode() != KVizLayerElement::eIndex;
}

template <class Element>
void GiveScene(const Element* element, KVizScene* scene) {
    if (!HoldsDirectObjects(element)) return;
    for (int i = 0; i < element->GetDirectCount(); ++i) {
        if (KVizObject* object = element->GetDirectAt(i)) object->SetScene(scene);
    }
}

}  // namespace

// ---- layer container ------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizLayerContainer)

KVizLayerContainer::KVizLayerContainer(KVizSdkManagerBase* manager, const char* name)
    : KVizNodeAttribute(manager, name) {}

KVizLayerContainer::~KVizLayerContainer() {
    ClearLayers();
}

int KVizLayerContainer::CreateLayer() {
    // A full container answers -1 and stays as it was; otherwise the answer is the index of the
    // new, empty layer.
    if (GetLayerCount() >= kVizMaxLayerCount) return -1;
    mLayers.EmplaceBack();
    return GetLayerCount() - 1;
}

KVizLayer* KVizLayerContainer::GetLayer(int index) const {
    // Accepts -1 as well, which lets GetLayerOfType pass on a failed search and get null.
    if (index < 0 || index >= GetLayerCount()) return nullptr;
    return mLayers[static_cast<std::size_t>(index)];
}

int KVizLayerContainer::GetLayerTypeCount(int kind, bool isUV) const {
    int count = 0;
    mLayers.ForEach([&](const KVizLayer& layer) {
        // With the flag, kind is read as a channel: 0 and 3 both count diffuse UVs. Without it,
        // kind 5 is the one that counts them.
        const bool holds = isUV ? layer.GetUVs(kind) != nullptr
                                : layer.GetLayerElementOfType(kind, false) != nullptr;
        if (holds) ++count;
    });
    return count;
}

int KVizLayerContainer::GetLayerIndexOfType(int n, int kind, bool isUV) const {
    if (n < 0) return -1;
    for (int i = 0; i < GetLayerCount(); ++i) {
        // The order of the two tests matters: n goes down only for a layer that holds such an
        // element. If layers 0, 2 and 3 hold normals, n = 1 drops to 0 at layer 0 and layer 2 is
        // the answer.
        if (GetLayer(i)->GetLayerElementOfType(kind, isUV) && n-- == 0) return i;
    }
    return -1;
}

KVizLayer* KVizLayerContainer::GetLayerOfType(int n, int kind, bool isUV) const {
    return GetLayer(GetLayerIndexOfType(n, kind, isUV));
}

void KVizLayerContainer::ClearLayers() {
    while (!mLayers.empty()) {
        // Layers go from the last to the first. Clearing one drops its pointers and its channel
        // table, while the elements stay with the manager.
        mLayers[mLayers.size() - 1]->Clear();
        mLayers.PopBack();
    }
}

bool KVizLayerContainer::CopyLayers(const KVizLayerContainer& other) {
    if (&other == this) return true;
    // The own layers are gone from here on, even if copying fails later.
    ClearLayers();
    bool ok = true;
    other.mLayers.ForEach([&](const KVizLayer& layer) {
        // The layer is added before it is filled, so indices match the source's even when one copy
        // fails. New elements come from this container's manager, not from the source's.
        if (!mLayers.EmplaceBack().Copy(layer, GetSdkManager())) ok = false;
    });
    return ok;
}

KVizLayerContainer& KVizLayerContainer::operator=(const KVizLayerContainer& other) {
    // The result is dropped here; a caller that must know whether every element was copied should
    // use CopyLayers.
    CopyLayers(other);
    return *this;
}

KVizLayer* KVizLayerContainer::GetOrCreateLayer0() {
    if (GetLayerCount() == 0) CreateLayer();
    return GetLayer(0);
}

// Answers -1 both on failure and for a material the layer already holds, unlike AddTexture, which
// answers the index of the held one. A caller that needs that index can ask GetMaterialIndex.
int KVizLayerContainer::AddMaterial(KVizSurfaceMaterial* material, int layerIndex) {
    // The upper limit must be checked before the loop below: CreateLayer adds nothing once the
    // container is full, so the loop would never end. Index 2 on an empty container makes three
    // layers, the first two left empty.
    if (!material || layerIndex < 0 || layerIndex >= kVizMaxLayerCount) return -1;
    while (layerIndex >= GetLayerCount()) CreateLayer();
    KVizLayer* layer = GetLayer(layerIndex);
    if (!layer->GetMaterials()) {
        KVizLayerElementFactory* factory = KVizGetLayerElementFactory(GetSdkManager());
        // Without a factory the pointer stays null and the call ends in -1, but layers made above
        // remain.
        layer->SetMaterials(factory ? factory->CreateLayerElementMaterial("") : nullptr);
    }
    KVizLayerElementMaterial* element = layer->GetMaterials();
    if (!element) return -1;
    const int count = element->GetDirectCount();
    for (int i = 0; i < count; ++i) {
        if (element->GetDirectAt(i) == material) return -1;
    }
    // With no scene yet, nothing is connected; SetScene later passes the scene on to the materials
    // held directly.
    if (KVizObject* scene = KVizSceneAsObject(GetScene())) scene->ConnectSrcObject(material);
    return AddFirstExact(*element, material);
}

int KVizLayerContainer::AddTexture(KVizTexture* texture, int layerIndex, int channel) {
    if (!texture || layerIndex < 0 || layerIndex >= kVizMaxLayerCount ||
        !KVizLayer::IsTextureChannel(channel)) {
        return -1;
    }
    while (layerIndex >= GetLayerCount()) CreateLayer();
    KVizLayer* layer = GetLayer(layerIndex);
    if (!layer->GetTextures(channel)) {
        KVizLayerElementFactory* factory = KVizGetLayerElementFactory(GetSdkManager());
        // Going through SetTextures gives the new element the data type of its channel.
        layer->SetTextures(channel, factory ? factory->CreateLayerElementTexture("") : nullptr);
    }
    KVizLayerElementTexture* element = layer->GetTextures(channel);
    if (!element) return -1;
    const int count = element->GetDirectCount();
    for (int i = 0; i < count; ++i) {
        // A texture is held once in each element: adding it again changes nothing and answers its
        // present index.
        if (element->GetDirectAt(i) == texture) return i;
    }
    if (KVizObject* scene = KVizSceneAsObject(GetScene())) scene->ConnectSrcObject(texture);
    return AddFirstExact(*element, texture);
}

int KVizLayerContainer::GetMaterialCount(int layerIndex) const {
    const KVizLayer* layer = GetLayer(layerIndex);
    // A missing layer or element counts as 0. The node matters in index mode alone.
    return ObjectCount(layer ? layer->GetMaterials() : nullptr, GetNode(),
                       KVizSurfaceMaterial::ClassId);
}

int KVizLayerContainer::GetTextureCount(int layerIndex, int channel) const {
    const KVizLayer* layer = GetLayer(layerIndex);
    return ObjectCount(layer ? layer->GetTextures(channel) : nullptr, GetNode(),
                       KVizTexture::ClassId);
}

KVizSurfaceMaterial* KVizLayerContainer::GetMaterial(int index, int layerIndex) const {
    const KVizLayer* layer = GetLayer(layerIndex);
    const KVizLayerElementMaterial* element = layer ? layer->GetMaterials() : nullptr;
    if (!element) return nullptr;
    // Outside index mode the element holds the materials itself. In index mode they are the node's
    // sources, and index counts among the sources of that class; the element's index array is not
    // consulted.
    if (element->GetReferenceMode() != KVizLayerElement::eIndex) {
        return DirectObjectAt<KVizLayerElementMaterial, KVizSurfaceMaterial>(element, index);
    }
    KVizNode* node = GetNode();
    return node ? static_cast<KVizSurfaceMaterial*>(
                      node->GetSrcObject(KVizSurfaceMaterial::ClassId, index))
                : nullptr;
}

KVizTexture* KVizLayerContainer::GetTexture(int index, int layerIndex, int channel) const {
    const KVizLayer* layer = GetLayer(layerIndex);
    const KVizLayerElementTexture* element = layer ? layer->GetTextures(channel) : nullptr;
    if (!element) return nullptr;
    if (element->GetReferenceMode() != KVizLayerElement::eIndex) {
        return DirectObjectAt<KVizLayerElementTexture, KVizTexture>(element, index);
    }
    // In index mode the channel has only chosen the element whose mode was tested. The node's
    // textures are one common list, so the same index gives the same texture for every channel in
    // that mode.
    KVizNode* node = GetNode();
    return node ? static_cast<KVizTexture*>(node->GetSrcObject(KVizTexture::ClassId, index))
                : nullptr;
}

int KVizLayerContainer::GetMaterialIndex(const char* name, int layerIndex) const {
    const KVizLayer* layer = GetLayer(layerIndex);
    // The position found is one in the direct array. In index mode GetMaterial counts the node's
    // sources instead, so the two agree only outside that mode.
    return IndexOfName(layer ? layer->GetMaterials() : nullptr, name);
}

int KVizLayerContainer::GetTextureIndex(const char* name, int layerIndex, int channel) const {
    const KVizLayer* layer = GetLayer(layerIndex);
    return IndexOfName(layer ? layer->GetTextures(channel) : nullptr, name);
}

void KVizLayerContainer::SetScene(KVizScene* scene) {
    KVizScene* current = GetScene();
    if (scene == current) return;
    // A direct move from one scene to another is ignored. The caller has to set null first and
    // then the new scene.
    if (scene && current) return;
    // Leaving a scene does not touch the materials and textures; only the container's own scene is
    // changed, by the base call at the end.
    if (scene) {
        mLayers.ForEach([scene](const KVizLayer& layer) {
            GiveScene(layer.GetMaterials(), scene);
            // Most layers hold diffuse textures only, if any: the other channels need no look.
            if (!layer.HasOtherChannels()) {
                GiveScene(layer.GetDiffuseTextures(), scene);
                return;
            }
            // Walks all fifteen channels, diffuse among them, so the short path above must not run
            // as well.
            for (const KVizLayerChannelInfo* info = KVizLayer::GetChannels();
                 info != KVizLayer::GetChannels() + KVizLayer::kChannelCount; ++info) {
                GiveScene(layer.GetTextures(info->mCode), scene);
            }
        });
    }
    KVizNodeAttribute::SetScene(scene);
}

// ---- geometry base --------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGeometryBase)

// Blocks of 16 points: the buffer beneath grows geometrically whatever the block, and a block of
// 256 would hold 8 KB for every small geometry (a file of many one-triangle meshes would take
// hundreds of times its size).
KVizGeometryBase::KVizGeometryBase(KVizSdkManagerBase* manager, const char* name)
    : KVizLayerContainer(manager, name), mControlPoints(16) {}

KVizGeometryBase::~KVizGeometryBase() = default;

bool KVizGeometryBase::InitControlPoints(int count) {
    // The old points go before the count is checked, so a refused count leaves the geometry
    // without points.
    mControlPoints.Empty();
    if (count < 0 || count > kVizMaxGeometryItems) return false;
    // The count is known: no partly empty block is held beyond it.
    return mControlPoints.SetCountExact(count);
}

int KVizGeometryBase::GetControlPointsCount() const {
    return mControlPoints.GetCount();
}

KVizVec4* KVizGeometryBase::GetControlPoints() {
    // The pointer is good only until the points are resized: InitControlPoints, an assignment or a
    // SetControlPointAt that grows the array may move the buffer.
    return mControlPoints.GetArray();
}

KVizVec4 KVizGeometryBase::GetControlPointAt(int index) const {
    // A bad index gives a default vector, which the caller cannot tell from a stored point of that
    // value; compare with GetControlPointsCount first.
    if (index < 0 || index >= mControlPoints.GetCount()) return KVizVec4();
    return mControlPoints[index];
}

bool KVizGeometryBase::SetControlPointAt(const KVizVec4& point, const KVizVec4& normal,
                                         int index) {
    KVizLayer* layer = GetLayer(0);
    KVizLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    // Layer 0 must already have normals, which InitNormals provides. Without them nothing is
    // stored, not even the point.
    if (!normals || index < 0 || index >= kVizMaxGeometryItems) return false;
    // Growing by more than the points already held (plus some slack) cannot come from a sound
    // file that declared its count: refused rather than allocated.
    const long long reach = 2LL * mControlPoints.GetCount() + 65536;
    if (index >= mControlPoints.GetCount() && index >= reach) return false;
    if (index >= mControlPoints.GetCount() && !mControlPoints.SetCount(index + 1)) return false;
    KItemArray& direct = normals->GetDirectArray();
    // Both arrays must reach the index before either is written. When this step fails the points
    // may already be longer, but no value has been stored.
    if (index >= direct.GetCount() && !direct.SetCount(index + 1)) return false;
    mControlPoints[index] = point;
    normals->SetDirectAt(index, normal);
    return true;
}

// Sets up the normals of layer 0, making the layer and the element if needed. An element already
// there is reused: its modes are set anew and its old normals are dropped.
bool KVizGeometryBase::InitNormals(int count) {
    KVizLayer* layer = GetOrCreateLayer0();
    if (!layer) return false;
    if (!layer->GetNormals()) {
        KVizLayerElementFactory* factory = KVizGetLayerElementFactory(GetSdkManager());
        layer->SetNormals(factory ? factory->CreateLayerElementNormal("") : nullptr);
    }
    KVizLayerElementNormal* normals = layer->GetNormals();
    if (!normals) return false;
    int size = GetControlPointsCount();
    normals->SetMappingMode(KVizLayerElement::eByControlPoint);
    // A count of 0 or less, or one equal to the number of points, means one normal for each
    // control point. With 8 points, 0 and 8 both give 8 normals by control point, while 24 gives
    // 24 by polygon vertex. Control points therefore have to be set first.
    if (count > 0 && count != size) {
        normals->SetMappingMode(KVizLayerElement::eByPolygonVertex);
        size = count;
    }
    normals->SetReferenceMode(KVizLayerElement::eDirect);
    KItemArray& direct = normals->GetDirectArray();
    direct.Empty();
    // On false the modes have already been changed and the old normals are gone.
    return size <= kVizMaxGeometryItems && direct.SetCountExact(size);
}

KVizVec4* KVizGeometryBase::GetNormals() {
    KVizLayer* layer = GetLayer(0);
    KVizLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    // Null covers a missing layer as well as a missing element; the number of entries comes from
    // GetNormalsCount.
    return normals ? normals->GetDirectBuffer() : nullptr;
}

int KVizGeometryBase::GetNormalsCount() const {
    const KVizLayer* layer = GetLayer(0);
    const KVizLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    return normals ? normals->GetDirectCount() : 0;
}

KVizGeometryBase& KVizGeometryBase::operator=(const KVizGeometryBase& other) {
    if (&other == this) return *this;
    KVizLayerContainer::operator=(other);
    mControlPoints.Empty();
    // The block size is taken over while the array is empty, before SetCount below makes room for
    // the points.
    mControlPoints.SetBlockSize(other.mControlPoints.GetBlockSize());
    const int count = other.mControlPoints.GetCount();
    // A source without points leaves this geometry with none. If the room cannot be had, the
    // points are not copied, though the layers above already are.
    if (count > 0 && mControlPoints.SetCount(count)) {
        std::memcpy(mControlPoints.GetArray(), other.mControlPoints.GetArray(),
                    static_cast<std::size_t>(count) * sizeof(KVizVec4));
    }
    return *this;
}
