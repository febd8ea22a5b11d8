#include "scene/kviz_node.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

#include "core/object/kviz_sdk_manager_base.h"
#include "core/support/kheap_block.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_light.h"
#include "scene/kviz_marker.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_node_internal.h"
#include "scene/kviz_node_walk_internal.h"
#include "scene/kviz_null.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_skeleton.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNode)

namespace {

const char* const kErrorTexts[KVizNode::eErrorCount] = {
    "Take node error",
    "Node name clash",
    "Material name clash",
    "Texture name clash",
    "Target node is not a child of this object",
    "Operation with a target of the entity would generate a cyclic graph",
    "Operation not allowed on this node",
    "Index out of range",
    "Attribute not connected",
};

bool IsGeometryType(int type) {
    return (type >= KVizNodeAttribute::eMesh && type <= KVizNodeAttribute::ePatch) ||
           (type >= KVizNodeAttribute::eNurbsCurve && type <= KVizNodeAttribute::eNurbsSurface);
}

}  // namespace

// ---- lifetime -----------------------------------------------------------------------------------

// The node is the one heap block most scenes have thousands of: it must stay a small block of
// the C library's allocator (see KFitsSmallHeapBlock). A field that must grow it should shrink
// another (the error state's message text is the first candidate).
static_assert(KFitsSmallHeapBlock<KVizNode>(), "a node past a small heap block costs more each");

KVizNode::KVizNode(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, &mError), mError(kErrorTexts, eErrorCount) {
    static_assert(sizeof(KVizNode_internal) == kHolderBytes,
                  "set KVizNode::kHolderBytes to the holder's size");
    // The holder's lists in their room beside it (a node's constructor that throws ends both
    // as members).
    mHolder.Construct(this).UseConnectionsRoom(mHolderConnections);
    KObject::UsePlainHooks(mHolder.get());
    // A new holder's transform members read as reset already (it sets only members the reset
    // leaves alone), and the limit blocks of a new transform record are all off already: their
    // handles are made when first asked for.
    // Most nodes of a big scene never have their animation looked at.
    CreateDefaultTakeNodeWhenReached();
    // Visible already: the holder's "Show" is set and its "Visibility" waits at 1.0.
    SetShadingMode(3);
    SyncPropertiesFromInternal();
}

KVizNode::~KVizNode() = default;

void KVizNode::EndHolder() noexcept {
    mHolder.Destroy();
}

void KVizNode::CreateInternalObject() {
    // The property holder is built by the constructor.
}

KVizObject_internal* KVizNode::GetInternalPlugImpl() const {
    return mHolder.get();
}

KVizObject_internal* KVizNode::GetInternalObjectImpl() const {
    return mHolder.get();
}

KVizNodeLimitSet* KVizNode::Limits() const {
    if (!mLimits && mHolder) {
        mLimits.reset(new KVizNodeLimitSet(const_cast<KVizNode*>(this),
                                           KVizNodeLimitSet::KeepBlocks()));
    }
    return mLimits.get();
}

KVizTransformData& KVizNode::GetTransformData() {
    return mHolder->GetTransformData();
}

void KVizNode::ResetTransformProperties() {
    if (mHolder) mHolder->ResetTransformProperties();
}

bool KVizNode::OwnsSource(const KVizObject* source, bool recursive) const {
    // Constraints belong to a later library: known by their class-table handle.
    static const KClassId* constraint = nullptr;
    if (source->Is(ClassId)) return recursive;
    return source->Is(KVizNodeAttribute::ClassId) || source->Is(KVizDeformer::ClassId) ||
           source->Is(KVizStandardClass("KVizConstraint", constraint));
}

void KVizNode::DestroyDescendants(bool dependents) {
    // Deepest first, each without recursion, so that no destruction nests in another. The
    // children are read again at every step: a destruction may take other nodes along.
    std::vector<KVizNode*> path{this};
    std::unordered_set<KVizNode*> onPath{this};
    while (!path.empty()) {
        KVizNode* top = path.back();
        KVizNode* child = top->GetChild(0);
        if (child && onPath.count(child)) {
            top->RemoveChild(child);  // a loop of connections: cut it here
        } else if (child) {
            path.push_back(child);
            onPath.insert(child);
        } else {
            path.pop_back();
            onPath.erase(top);
            if (top != this) top->Destroy(false, dependents);
        }
    }
}

namespace {
KVizNodeReferenceHooks& ReferenceHooks() {
    static KVizNodeReferenceHooks hooks;
    return hooks;
}
}  // namespace

void KVizNode::SetReferenceHooks(const KVizNodeReferenceHooks& hooks) {
    ReferenceHooks() = hooks;
}

const KVizNodeReferenceHooks& KVizNode::GetReferenceHooks() {
    return ReferenceHooks();
}

void KVizNode::ForgetReferences() {
    // Characters and poses belong to other libraries: they clear what they hold of this node.
    const KVizNodeReferenceHooks& hooks = ReferenceHooks();
    if (hooks.mReleaseCharacterLink) {
        // A copy: the character's clean-up may remove links from this node.
        const std::vector<KVizNodeCharacterLink> links =
            mExtras ? mExtras->characterLinks : std::vector<KVizNodeCharacterLink>();
        for (const KVizNodeCharacterLink& link : links) hooks.mReleaseCharacterLink(this, link);
    }
    if (hooks.mRemoveFromPoses) hooks.mRemoveFromPoses(this);
}

void KVizNode::Destruct(bool recursive, bool dependents) {
    ForgetReferences();
    if (mExtras) {
        mExtras->characterLinks.clear();
        mExtras->childNames.clear();
    }
    mLimits.reset();
    if (recursive) DestroyDescendants(dependents);
    // The holder goes with the mirror, below (KVizNode_internal::Destroy).
    KVizTakeNodeContainer::Destruct(recursive, dependents);
}

// ---- hierarchy ----------------------------------------------------------------------------------

KVizNode* KVizNode::GetParent() const {
    return static_cast<KVizNode*>(GetDstObject(ClassId, 0));
}

namespace {

// Lists up to this long are read in place here, as the connection queries read them: fewer
// entries are read in less than it costs to go through the queries' layers.
constexpr int kReadInPlace = 8;

// The first node among the mirror's sources or destinations, read in place; sets done to false
// for a longer list, which the caller asks the connections about.
const KVizNode* FirstNodeInPlace(const KVizNode* node, bool sources, bool& done) {
    KPlug* mirror = node->GetInternalPlug();
    const int count = !mirror ? 0 : sources ? mirror->GetSrcCount() : mirror->GetDstCount();
    done = count <= kReadInPlace;
    if (!done) return nullptr;
    for (int i = 0; i < count; ++i) {
        // Only an object's mirror stands for a node: a property record never does.
        KPlug* entry = sources ? mirror->GetSrc(i) : mirror->GetDst(i);
        KVizObject* object = entry ? entry->GetLayerObject() : nullptr;
        if (object && object->IsRuntime(KVizNode::ClassId)) return static_cast<KVizNode*>(object);
    }
    return nullptr;
}

bool HasNoChild(const KVizNode* node) {
    bool done = false;
    const bool found = FirstNodeInPlace(node, true, done) != nullptr;
    return done ? !found : node->GetChildCount() == 0;
}

KVizNode* ParentOf(const KVizNode* node) {
    bool done = false;
    const KVizNode* parent = FirstNodeInPlace(node, false, done);
    return done ? const_cast<KVizNode*>(parent) : node->GetParent();
}

}  // namespace

bool KVizNode::IsAncestorOrSelf(const KVizNode* node) const {
    // Up from this node and down from the other in turns: the answer costs about the shorter of
    // the two walks, so neither moving a leaf under a deep chain nor a whole subtree under a
    // shallow node walks far. Both walks stop at nodes met before.
    if (node == this) return true;
    // A node without children is nobody's ancestor: nodes mostly join a tree as leaves.
    if (node && HasNoChild(node)) return false;
    std::unordered_set<const KVizNode*> upSeen;
    std::unordered_set<const KVizNode*> downSeen{node};
    const KVizNode* up = this;
    std::vector<const KVizNode*> down{node};
    while (up && !down.empty()) {
        if (up == node) return true;
        upSeen.insert(up);
        up = up->GetParent();
        if (up && upSeen.count(up)) up = nullptr;
        const KVizNode* current = down.back();
        down.pop_back();
        if (current == this) return true;
        for (int i = 0; i < current->GetChildCount(); ++i) {
            const KVizNode* child = current->GetChild(i);
            if (child && downSeen.insert(child).second) down.push_back(child);
        }
    }
    return false;
}

namespace {

// The child AddChild has just found to be no ancestor of its new parent, and whether it found
// it under no node at all (then it cannot be among the parent's sources either): the connection's
// own tests would walk and look the same way again. The parent is noted too, so that another
// connection of the child, made while this one is told, is tested in full.
struct CheckedChild {
    const KVizNode* parent = nullptr;
    const KVizNode* child = nullptr;
    bool unparented = false;
};
thread_local CheckedChild gCheckedChild;

bool ConnectCheckedChild(KVizNode& parent, KVizNode* child, bool unparented) {
    const CheckedChild outer = gCheckedChild;
    gCheckedChild = {&parent, child, unparented};
    bool connected = false;
    try {
        connected = parent.ConnectSrcObject(child);
    } catch (...) {
        gCheckedChild = outer;
        throw;
    }
    gCheckedChild = outer;
    return connected;
}

}  // namespace

bool KVizNode::AddChild(KVizNode* child) {
    NoteTransformEdit();
    if (!child) return false;
    if (IsAncestorOrSelf(child)) {
        mError.SetLastError(eCyclicGraph);
        return false;
    }
    KVizNode* oldParent = ParentOf(child);
    if (oldParent) oldParent->RemoveChild(child);
    if (ConnectCheckedChild(*this, child, oldParent == nullptr)) return true;
    // Refused: the child goes back where it was (as its old parent's last child).
    if (oldParent) oldParent->ConnectSrcObject(child);
    return false;
}

namespace {

// Whether this node is the only node the child is connected to (as it mostly is, just attached):
// a node has a few destinations, read in place.
bool IsOnlyParent(const KVizNode* parent, const KVizNode* child) {
    KPlug* mirror = child->GetInternalPlug();
    KPlug* parentMirror = parent->GetInternalPlug();
    if (!mirror || !parentMirror) return false;
    bool found = false;
    for (int i = 0; i < mirror->GetDstCount(); ++i) {
        KPlug* destination = mirror->GetDst(i);
        if (destination == parentMirror) {
            found = true;
            continue;
        }
        KVizObject* object = destination ? destination->GetLayerObject() : nullptr;
        if (object && object->IsRuntime(KVizNode::ClassId)) return false;
    }
    return found;
}

}  // namespace

bool KVizNode::OnConnectionEvent(const ConnectionEvent& event) {
    // Only a child's request and arrival concern the hierarchy here: the class test waits for them.
    const bool childEvent = event.mType == eVizAskAddSrc || event.mType == eVizAfterAddSrc;
    if (childEvent && event.mDst == this && event.mSrc && event.mSrc->Is(ClassId)) {
        auto* child = static_cast<KVizNode*>(event.mSrc);
        if (event.mType == eVizAskAddSrc) {
            const bool checked = gCheckedChild.child == child && gCheckedChild.parent == this;
            // A node's connections to nodes are kept at both ends: a child under no node is no
            // source of this one.
            if (!(checked && gCheckedChild.unparented) && IsConnectedSrcObject(child)) return false;
            if (!checked && IsAncestorOrSelf(child)) {
                mError.SetLastError(eCyclicGraph);
                return false;
            }
        } else if (!IsOnlyParent(this, child)) {
            // Only once connected here: a refused connection leaves the child where it was.
            for (int i = child->GetDstObjectCount(ClassId) - 1; i >= 0; --i) {
                auto* other = static_cast<KVizNode*>(child->GetDstObject(ClassId, i));
                if (other && other != this) other->RemoveChild(child);
            }
        }
    }
    return KVizTakeNodeContainer::OnConnectionEvent(event);
}

KVizNode* KVizNode::RemoveChild(KVizNode* child) {
    NoteTransformEdit();
    if (child) DisconnectSrcObject(child);
    return child;
}

int KVizNode::GetChildCount(bool recursive) const {
    if (!recursive) return GetSrcObjectCount(ClassId);
    int count = 0;
    KVizNodeForEachDescendant(this, [&count](const KVizNode*) {
        ++count;
        return true;
    });
    return count;
}

KVizNode* KVizNode::GetChild(int index) const {
    return static_cast<KVizNode*>(GetSrcObject(ClassId, index));
}

KVizNode* KVizNode::FindChild(const char* name, bool recursive, bool initialName) const {
    if (!name) return nullptr;
    const KString wanted(name);
    auto matches = [&](const KVizNode* node) {
        return wanted == KString(initialName ? node->GetInitialName() : node->GetName());
    };
    if (!recursive) {
        for (int i = 0; i < GetChildCount(); ++i) {
            if (KVizNode* child = GetChild(i); child && matches(child)) return child;
        }
        return nullptr;
    }
    const KVizNode* found = nullptr;
    KVizNodeForEachDescendant(this, [&](const KVizNode* node) {
        if (matches(node)) found = node;
        return found == nullptr;
    });
    return const_cast<KVizNode*>(found);
}

KVizNode::Extras& KVizNode::ToExtras() {
    if (!mExtras) mExtras = std::make_unique<Extras>();
    return *mExtras;
}

namespace {

// Bit for bit, as a writer prints it: a negative zero is not the zero a node starts with.
bool IsZeroRotation(const KVizVec4& rotation) {
    static const KVizVec4 kZero;
    return std::memcmp(&rotation, &kZero, sizeof kZero) == 0;
}

}  // namespace

void KVizNode::SetPostTargetRotation(const KVizVec4& rotation) {
    if (!mExtras && IsZeroRotation(rotation)) return;
    ToExtras().postTargetRotation = rotation;
}

void KVizNode::SetUpTargetRotation(const KVizVec4& rotation) {
    if (!mExtras && IsZeroRotation(rotation)) return;
    ToExtras().upTargetRotation = rotation;
}

int KVizNode::AddChildName(const char* name) {
    std::vector<KString>& names = ToExtras().childNames;
    names.emplace_back(name ? name : "");
    return static_cast<int>(names.size()) - 1;
}

const char* KVizNode::GetChildName(int index) const {
    if (index < 0 || index >= GetChildNameCount()) return nullptr;
    return mExtras->childNames[static_cast<std::size_t>(index)].Buffer();
}

// ---- node attributes ----------------------------------------------------------------------------

int KVizNode::GetNodeAttributeCount() const {
    return GetSrcObjectCount(KVizNodeAttribute::ClassId);
}

KVizNodeAttribute* KVizNode::GetNodeAttributeByIndex(int index) const {
    // Most nodes of a large scene have no attribute: asking the connections would make each of
    // them keep a filtered view for nothing.
    if (index < 0) return nullptr;
    return static_cast<KVizNodeAttribute*>(GetSrcObject(KVizNodeAttribute::ClassId, index));
}

int KVizNode::GetNodeAttributeIndex(const KVizNodeAttribute* attribute) {
    if (attribute) {
        for (int i = GetNodeAttributeCount() - 1; i >= 0; --i) {
            if (GetNodeAttributeByIndex(i) == attribute) return i;
        }
    }
    mError.SetLastError(eAttributeNotConnected);
    return -1;
}

int KVizNode::GetDefaultAttributeIndex() const {
    return mHolder ? mHolder->GetDefaultAttributeIndex() : -1;
}

bool KVizNode::SetDefaultAttributeIndex(int index) {
    if (!mHolder) return false;
    if (index < 0 || index >= GetNodeAttributeCount()) {
        mError.SetLastError(eIndexOutOfRange);
        return false;
    }
    mHolder->SetDefaultAttributeIndex(index);
    return true;
}

KVizNodeAttribute* KVizNode::GetNodeAttribute() const {
    return GetNodeAttributeByIndex(GetDefaultAttributeIndex());
}

KVizNodeAttribute* KVizNode::SetNodeAttribute(KVizNodeAttribute* attribute) {
    KVizNodeAttribute* previous = nullptr;
    if (mHolder->GetSrcCount() == 0) {
        // Nothing is connected into the node: no attribute to find by class, to keep or to let
        // go (a node of a file being read gets its attribute so).
        mError.SetLastError(eAttributeNotConnected);
    } else {
        const int attached = GetNodeAttributeIndex(attribute);
        if (attached >= 0) {
            SetDefaultAttributeIndex(attached);
            return nullptr;
        }
        previous = GetNodeAttribute();
        for (int i = GetNodeAttributeCount() - 1; i >= 0; --i) {
            KVizNodeAttribute* old = GetNodeAttributeByIndex(i);
            DisconnectSrcObject(old);
            if (old != previous) old->Destroy();
        }
    }
    mHolder->SetDefaultAttributeIndex(-1);
    const bool connected = attribute && ConnectSrcObject(attribute);
    if (connected) mHolder->SetDefaultAttributeIndex(0);
    // The attribute that is all the node holds is its default one, known without a look-up.
    if (connected && HoldsOnly(attribute)) {
        UpdateLayerAndTakeModes(attribute);
    } else {
        UpdateLayerAndTakeModes();
    }
    return previous;
}

bool KVizNode::HoldsOnly(const KVizObject* object) const {
    return mHolder->GetSrcCount() == 1 && mHolder->GetSrc(0) == object->GetInternalPlug();
}

void KVizNode::UpdateLayerAndTakeModes() {
    UpdateLayerAndTakeModes(GetNodeAttribute());
}

// Effectors animate in layers; lights, cameras and optical markers keep one take of their own.
void KVizNode::UpdateLayerAndTakeModes(const KVizNodeAttribute* attribute) {
    const int type = attribute ? attribute->GetAttributeType() : KVizNodeAttribute::eUnidentified;
    // The default attribute as GetMarker answers it, without asking the connections again.
    const auto* marker =
        type == KVizNodeAttribute::eMarker ? static_cast<const KVizMarker*>(attribute) : nullptr;
    const int markerType = marker ? marker->GetType() : -1;
    mMultiLayer = markerType == KVizMarker::eIK_EFFECTOR || markerType == KVizMarker::eFK_EFFECTOR;
    const bool singleTake = type == KVizNodeAttribute::eLight ||
                            type == KVizNodeAttribute::eCamera ||
                            markerType == KVizMarker::eOPTICAL;
    mMultiTake = singleTake ? 0 : 1;
}

bool KVizNode::AddNodeAttribute(KVizNodeAttribute* attribute) {
    if (!attribute || IsConnectedSrcObject(attribute)) return false;
    if (!ConnectSrcObject(attribute)) return false;
    if (GetDefaultAttributeIndex() < 0) SetDefaultAttributeIndex(0);
    return true;
}

KVizNodeAttribute* KVizNode::AttributeOfType(int type) const {
    KVizNodeAttribute* attribute = GetNodeAttribute();
    if (attribute && attribute->GetAttributeType() == type) return attribute;
    for (int i = 0; i < GetNodeAttributeCount(); ++i) {
        KVizNodeAttribute* candidate = GetNodeAttributeByIndex(i);
        if (candidate && candidate->GetAttributeType() == type) return candidate;
    }
    return nullptr;
}

namespace {
template <class T>
T* DefaultOfType(KVizNodeAttribute* attribute, int type) {
    return attribute && attribute->GetAttributeType() == type ? static_cast<T*>(attribute)
                                                              : nullptr;
}
}  // namespace

KVizNull* KVizNode::GetNull() const {
    return DefaultOfType<KVizNull>(GetNodeAttribute(), KVizNodeAttribute::eNull);
}
KVizMarker* KVizNode::GetMarker() const {
    return DefaultOfType<KVizMarker>(GetNodeAttribute(), KVizNodeAttribute::eMarker);
}
KVizSkeleton* KVizNode::GetSkeleton() const {
    return DefaultOfType<KVizSkeleton>(GetNodeAttribute(), KVizNodeAttribute::eSkeleton);
}
KVizCamera* KVizNode::GetCamera() const {
    return DefaultOfType<KVizCamera>(GetNodeAttribute(), KVizNodeAttribute::eCamera);
}
KVizCameraSwitcher* KVizNode::GetCameraSwitcher() const {
    return DefaultOfType<KVizCameraSwitcher>(GetNodeAttribute(),
                                             KVizNodeAttribute::eCameraSwitcher);
}
KVizLight* KVizNode::GetLight() const {
    return DefaultOfType<KVizLight>(GetNodeAttribute(), KVizNodeAttribute::eLight);
}
KVizGeometry* KVizNode::GetGeometry() const {
    KVizNodeAttribute* attribute = GetNodeAttribute();
    return attribute && IsGeometryType(attribute->GetAttributeType())
               ? dynamic_cast<KVizGeometry*>(attribute)
               : nullptr;
}
KVizMesh* KVizNode::GetMesh() const {
    return static_cast<KVizMesh*>(AttributeOfType(KVizNodeAttribute::eMesh));
}
KVizNurb* KVizNode::GetNurb() const {
    return static_cast<KVizNurb*>(AttributeOfType(KVizNodeAttribute::eNurb));
}
KVizPatch* KVizNode::GetPatch() const {
    return static_cast<KVizPatch*>(AttributeOfType(KVizNodeAttribute::ePatch));
}
KVizNodeAttribute* KVizNode::GetNurbsCurve() const {
    return AttributeOfType(KVizNodeAttribute::eNurbsCurve);
}
KVizNurbsSurface* KVizNode::GetNurbsSurface() const {
    return static_cast<KVizNurbsSurface*>(AttributeOfType(KVizNodeAttribute::eNurbsSurface));
}

KString KVizNode::GetTypeName() const {
    const KVizNodeAttribute* attribute = GetNodeAttribute();
    return attribute ? attribute->GetTypeName() : KString("Null");
}

KStringList KVizNode::GetTypeNameList() const {
    const KVizNodeAttribute* attribute = GetNodeAttribute();
    if (attribute) return attribute->GetTypeNameList();
    KStringList list;
    list.AddWhole("Null");
    return list;
}

// ---- targets and scalar state -------------------------------------------------------------------

KVizProperty KVizNode::OwnProperty(int listIndex, const KProperty* older, const char* name) const {
    // The typed layer wraps the holder's properties in the holder's order: the place is checked
    // and a look-up by name (which builds a name index) is left for a list changed since.
    if (mHolder && older && listIndex < GetPropertyCount()) {
        KVizProperty property = GetProperty(listIndex);
        if (property.IsValid() && property.GetKProperty() == older) return property;
    }
    return FindProperty(name);
}

KVizProperty KVizNode::CreatedProperty(int which) const {
    static const char* const kNames[KVizNode_internal::eCreatedCount] = {
        "Visibility", "Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    return OwnProperty(KVizNode_internal::kFirstCreatedIndex + which,
                       mHolder ? mHolder->MakeCreated(which) : nullptr, kNames[which]);
}

bool KVizNode::StoreUnmade(int which, const double (&values)[3]) {
    // While the default take waits to be built and is current, setting the typed property would
    // only hand the holder the value (nothing can be connected to a property not made yet, and
    // the take reads the value when built); once a take is built or another take is current,
    // the property is made and set as it was.
    return mHolder && IsDefaultTakePending() && GetCurrentTakeNodeIndex() <= 0 &&
           mHolder->WriteUnmadeCreated(which, values);
}

KVizProperty KVizNode::TargetProperty(bool lookAt) const {
    return OwnProperty(lookAt ? KVizNode_internal::kLookAtIndex : KVizNode_internal::kUpVectorIndex,
                       mHolder ? mHolder->MakeTargetList(lookAt) : nullptr,
                       lookAt ? "LookAtProperty" : "UpVectorProperty");
}

// A target list still to be made holds no target: looking, or clearing it, makes nothing.
bool KVizNode::TargetListMade(bool lookAt) const {
    return !mHolder || mHolder->PeekTargetList(lookAt) ||
           !mHolder->ListsSlot(lookAt ? KVizNode_internal::kLookAtIndex
                                            : KVizNode_internal::kUpVectorIndex);
}

void KVizNode::SetTarget(bool lookAt, KVizObject* object) {
    if (!object && !TargetListMade(lookAt)) return;
    KVizProperty property = TargetProperty(lookAt);
    if (!property.IsValid()) return;
    property.DisconnectAllSrcObject();
    if (object) property.ConnectSrcObject(object);
}

KVizNode* KVizNode::GetTarget(bool lookAt) const {
    if (!TargetListMade(lookAt)) return nullptr;
    KVizProperty property = TargetProperty(lookAt);
    return property.IsValid() ? static_cast<KVizNode*>(property.GetSrcObject(ClassId, 0)) : nullptr;
}

void KVizNode::SetLookAtTarget(KVizObject* object) {
    SetTarget(true, object);
}
KVizNode* KVizNode::GetLookAtTarget() const {
    return GetTarget(true);
}
void KVizNode::SetUpVectorTarget(KVizObject* object) {
    SetTarget(false, object);
}
KVizNode* KVizNode::GetUpVectorTarget() const {
    return GetTarget(false);
}

void KVizNode::WriteVisibility(double value) {
    const double values[3] = {value, 0.0, 0.0};
    if (StoreUnmade(KVizNode_internal::eVisibility, values)) return;
    // Through the typed layer once it wraps the holder, so that the takes see the new value.
    KVizProperty typed = GetPropertyCount() > 0 ? CreatedProperty(KVizNode_internal::eVisibility)
                                                : KVizProperty();
    KProperty* older = mHolder ? mHolder->MakeCreated(KVizNode_internal::eVisibility) : nullptr;
    if (typed.IsValid()) {
        typed.SetDouble(value);
    } else if (older) {
        older->SetAsDouble(value);
    }
}

void KVizNode::SetVisibility(bool visible) {
    if (!mHolder) return;
    mHolder->SetShow(visible);
    WriteVisibility(visible ? 1.0 : 0.0);
}

bool KVizNode::GetVisibility() const {
    double values[3] = {};
    return mHolder && mHolder->ReadCreated(KVizNode_internal::eVisibility, values) &&
           !(values[0] == 0.0);
}

void KVizNode::SetDefaultVisibility(double visibility) {
    WriteVisibility(visibility);
}

void KVizNode::GetVector(int which, KVizVec4& out) const {
    if (mHolder && !mHolder->GetCreated(which)) {
        double values[3];
        if (mHolder->ReadCreated(which, values)) {
            for (int i = 0; i < 3; ++i) out[i] = values[i];
        }
        return;
    }
    KVizProperty property = CreatedProperty(which);
    if (!property.IsValid()) return;
    property.GetDouble3(out[0], out[1], out[2]);
}

void KVizNode::SetVector(int which, const KVizVec4& value) {
    NoteTransformEdit();
    const double xyz[3] = {value[0], value[1], value[2]};
    if (StoreUnmade(which, xyz)) return;
    KVizProperty property = CreatedProperty(which);
    if (!property.IsValid()) return;
    property.Set(xyz, eVizValueDouble3);
}

void KVizNode::GetLclTranslation(KVizVec4& out) const {
    GetVector(KVizNode_internal::eLclTranslation, out);
}
void KVizNode::SetLclTranslation(const KVizVec4& value) {
    SetVector(KVizNode_internal::eLclTranslation, value);
}
void KVizNode::GetLclRotation(KVizVec4& out) const {
    GetVector(KVizNode_internal::eLclRotation, out);
}
void KVizNode::SetLclRotation(const KVizVec4& value) {
    SetVector(KVizNode_internal::eLclRotation, value);
}
void KVizNode::GetLclScaling(KVizVec4& out) const {
    GetVector(KVizNode_internal::eLclScaling, out);
}
void KVizNode::SetLclScaling(const KVizVec4& value) {
    SetVector(KVizNode_internal::eLclScaling, value);
}

bool KVizNode::GetChainFlag(bool recursive) const {
    if (mChainFlag || !recursive) return mChainFlag;
    bool found = false;
    KVizNodeForEachDescendant(this, [&found](const KVizNode* node) {
        found = node->mChainFlag;
        return !found;
    });
    return found;
}

// ---- character links ----------------------------------------------------------------------------

int KVizNode::AddCharacterLink(KVizCharacter* character, int linkType, int linkIndex,
                               int subIndex) {
    std::vector<KVizNodeCharacterLink>& links = ToExtras().characterLinks;
    links.push_back({character, linkType, linkIndex, subIndex});
    return static_cast<int>(links.size()) - 1;
}

int KVizNode::FindCharacterLink(KVizCharacter* character, int linkType, int linkIndex,
                                int subIndex) const {
    if (!character || !mExtras) return -1;
    const std::vector<KVizNodeCharacterLink>& links = mExtras->characterLinks;
    const KVizNodeCharacterLink wanted{character, linkType, linkIndex, subIndex};
    const auto it = std::find(links.begin(), links.end(), wanted);
    return it == links.end() ? -1 : static_cast<int>(it - links.begin());
}

int KVizNode::RemoveCharacterLink(KVizCharacter* character, int linkType, int linkIndex,
                                  int subIndex) {
    const int index = FindCharacterLink(character, linkType, linkIndex, subIndex);
    if (index >= 0) mExtras->characterLinks.erase(mExtras->characterLinks.begin() + index);
    return index;
}

// ---- animation span -----------------------------------------------------------------------------

bool KVizNode::GetSubtreeAnimationInterval(KTime& start, KTime& stop) {
    bool found = KVizTakeNodeContainer::GetAnimationInterval(start, stop);
    KVizNodeForEachDescendant(this, [&](const KVizNode* node) {
        if (const_cast<KVizNode*>(node)->KVizTakeNodeContainer::GetAnimationInterval(start, stop)) {
            found = true;
        }
        return true;
    });
    return found;
}

bool KVizNode::GetAnimationInterval(KTime& start, KTime& stop) {
    KTime first(KTime::kPlusInfinity);
    KTime last(KTime::kMinusInfinity);
    if (!GetSubtreeAnimationInterval(first, last)) return false;
    if (first < start) start = first;
    if (stop < last) stop = last;
    return true;
}

// ---- copying ------------------------------------------------------------------------------------

KVizObject* KVizNode::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizNode* copy = Create(GetSdkManager(), GetName());
    if (copy) copy->CopyFrom(*this);
    return copy;
}

KVizNode& KVizNode::CopyFrom(const KVizNode& source) {
    if (&source == this) return *this;
    SetLookAtTarget(source.GetLookAtTarget());
    SetPostTargetRotation(source.GetPostTargetRotation());
    SetUpTargetRotation(source.GetUpTargetRotation());
    if (KVizNodeAttribute* previous = SetNodeAttribute(nullptr)) previous->Destroy();
    for (int i = 0; i < source.GetNodeAttributeCount(); ++i) {
        KVizNodeAttribute* attribute = source.GetNodeAttributeByIndex(i);
        KVizObject* clone = attribute ? attribute->Clone(2) : nullptr;
        if (auto* cloned = dynamic_cast<KVizNodeAttribute*>(clone)) {
            AddNodeAttribute(cloned);
        } else if (clone) {
            clone->Destroy();
        }
    }
    SetVisibility(source.GetVisibility());
    mShadingMode = source.mShadingMode;
    mMultiLayer = source.mMultiLayer;
    mMultiTake = source.mMultiTake;
    for (int set = 0; set < 2; ++set) {
        SetRotationOffset(set, source.GetRotationOffset(set));
        SetRotationPivot(set, source.GetRotationPivot(set));
        SetPreRotation(set, source.GetPreRotation(set));
        SetPostRotation(set, source.GetPostRotation(set));
        SetScalingPivot(set, source.GetScalingPivot(set));
        SetQuaternionInterpolate(set, source.GetQuaternionInterpolate(set));
    }
    InvalidateCaches();
    if (mEval && mEval->mLocal) mEval->mLocal->Reset();
    // The whole transform data record comes along with the limit blocks (inherit type and the
    // evaluation copy of the pivots included); "InheritType" follows so that an evaluation at a
    // time, which reloads the type from it, keeps the copied one.
    if (Limits() && source.Limits()) Limits()->CopyFrom(*source.Limits());
    if (mHolder && source.mHolder) mHolder->SetInheritType(source.mHolder->GetInheritType());
    mCulling = source.mCulling;
    KVizTakeNodeContainer::CopyFrom(source);
    return *this;
}
