#include "scene/kviz_node_attribute.h"

#include <cstring>

#include "animation/kviz_take_node_container.h"
#include "core/math/kviz_vector.h"
#include "core/object/kload_time.h"
#include "core/object/kviz_connection.h"
#include "core/plug/kplug.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute_internal.h"

// ---- mirror -------------------------------------------------------------------------------------

namespace {

void RegisterWithParents(KPlug::TypeInfo* info) {
    if (!info || *info->mTypeId != 0) return;
    RegisterWithParents(info->mParent);
    *info->mTypeId = KPlug::RegisterTypeInfo(info, -1);
}

KgeRGBVector ColorGetter(KPlug* owner) {
    return static_cast<KVizNodeAttribute_internal*>(owner)->GetColorValue();
}

void ColorSetter(KPlug* owner, const KgeRGBVector& value) {
    static_cast<KVizNodeAttribute_internal*>(owner)->SetColorValue(value);
}

// Whether a property of this name would refresh one of a node's own channels. The answer
// depends on the name alone, and an attribute many nodes share asks it once for each of them:
// the last few answers are kept, in place, so that keeping them can never fail.
bool NameReachesNodeChannel(const char* name) {
    struct Answer {
        char mName[48];
        bool mReaches;
    };
    constexpr int kKept = 8;
    thread_local Answer kept[kKept] = {};
    thread_local int next = 0;
    if (!name) return false;
    const std::size_t length = std::strlen(name);
    for (const Answer& answer : kept) {
        if (answer.mName[0] != '\0' && std::strcmp(answer.mName, name) == 0) return answer.mReaches;
    }
    const bool reaches = KVizNode::NameFindsOwnChannel(name);
    if (length > 0 && length < sizeof(kept[0].mName)) {
        Answer& answer = kept[next];
        next = (next + 1) % kKept;
        std::memcpy(answer.mName, name, length + 1);
        answer.mReaches = reaches;
    }
    return reaches;
}

}  // namespace

KPlug::TypeInfo& KVizSceneMirrorRecord(const char* name) {
    KPlug::TypeInfo* info = KLoadTimeFindTypeInfo(name);
    KVizObject_internal::RegisterClassTypeInfo();
    RegisterWithParents(info);
    return *info;
}

KPlug::TypeInfo& KVizNodeAttribute_internal::GetTypeRecord() {
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizNodeAttribute_internal");
    return record;
}

KVizNodeAttribute_internal::KVizNodeAttribute_internal(KVizObject* owner)
    : KVizObject_internal(owner) {
    UseConnectionsRoom(mConnectionsRoom);
    UseRareRoom(mRareRoom);
    GetTypeRecord();
    KgeRGBVector& value = mColor.GetStoredValue();
    value[3] = 1.0;
    mColor.SetType(eKPropertyColorRGB);
    value[0] = value[1] = value[2] = 0.8;
    mColor.Init("Color", this, &ColorGetter, &ColorSetter);
    AddProperty(&mColor);
    mColor.ModifyInfoFlag(kPropertyAnimatable, true);
}

KVizNodeAttribute_internal::~KVizNodeAttribute_internal() {
    CloseEmbedded();
    while (!mEmbedded.empty()) mEmbedded.pop_back();
}

void KVizNodeAttribute_internal::CloseEmbedded() {
    if (!HasPlugFlag(kPlugClosed)) {
        EndUpdate();
        Close();
    }
}

KPlug::TypeInfo* KVizNodeAttribute_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

void KVizNodeAttribute_internal::SetColorValue(const KgeRGBVector& value) {
    KgeRGBVector& stored = mColor.GetStoredValue();
    for (int i = 0; i < 3; ++i) stored[i] = value[i];
}

KgeRGBVector KVizNodeAttribute_internal::GetColorValue() {
    return mColor.GetStoredValue();
}

// ---- attribute ----------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNodeAttribute)

KVizNodeAttribute::KVizNodeAttribute(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name) {}

void KVizNodeAttribute::SetColor(const KVizColorRGBA& color) {
    auto* mirror = dynamic_cast<KVizNodeAttribute_internal*>(GetInternalObjectImpl());
    if (!mirror) return;
    KgeRGBVector& stored = mirror->GetColorProperty().GetStoredValue();
    stored[0] = color.GetRed();
    stored[1] = color.GetGreen();
    stored[2] = color.GetBlue();
}

bool KVizNodeAttribute::OnConnectionEvent(const ConnectionEvent& event) {
    // Only the after events of a connection to a node concern the attachment: the class test
    // waits for them.
    const bool settled = event.mType == eVizAfterAddDst || event.mType == eVizAfterRemoveDst;
    if (settled && event.mSrc == this && event.mDst && event.mDst->Is(KVizNode::ClassId)) {
        auto* node = static_cast<KVizNode*>(event.mDst);
        if (event.mType == eVizAfterAddDst) {
            // One owning node at a time: the previous one must lose the channels linked to this
            // attribute's properties, or its curves would write through them once it is gone.
            if (mNode && mNode != node) DetachFromNode();
            AttachToNode(node);
        } else if (event.mType == eVizAfterRemoveDst) {
            if (node == mNode) {
                DetachFromNode();
            } else {
                // A node this attribute had left may still have built channels through it.
                RemoveCurvesFrom(node);
            }
        }
    }
    return KVizObject::OnConnectionEvent(event);
}

void KVizNodeAttribute::Destruct(bool recursive, bool dependents) {
    // The channels this attribute made in its nodes' takes are linked to its own properties,
    // which the teardown destroys; the connections themselves are cut only after that, when the
    // events no longer reach this class. So the channels go first.
    // The mirror's own list is read: a filtered view of an attribute many nodes share would be
    // built only to be emptied entry by entry below.
    if (KPlug* mirror = GetInternalPlug()) {
        for (int i = 0; i < mirror->GetDstCount(); ++i) {
            KVizObject* object = KVizObjectOfClass(mirror->GetDst(i), KVizNode::ClassId);
            auto* node = static_cast<KVizNode*>(object);
            if (node && node != mNode) RemoveCurvesFrom(node);
        }
    }
    DetachFromNode();
    KVizObject::Destruct(recursive, dependents);
}

KVizTakeNodeContainer* KVizNodeAttribute::GetTakeNodeContainer() {
    return mNode;
}

KString KVizNodeAttribute::GetTypeName() const {
    return KString("NodeAttribute");
}

KStringList KVizNodeAttribute::GetTypeNameList() const {
    return KStringList();
}

int KVizNodeAttribute::GetAttributeType() const {
    return eUnidentified;
}

int KVizNodeAttribute::AttachToNode(KVizNode* node) {
    mNode = node;
    if (!node) return 0;
    // Nothing to build, and no property that would refresh one of the node's channels: a
    // default take still to be built stays so.
    if (node->IsDefaultTakePending() && node->GetTakeNodeCount() == 1 && AddsNoChannels()) {
        bool reaches = false;
        for (int i = 0; i < GetPropertyCount() && !reaches; ++i) {
            reaches = NameReachesNodeChannel(GetPropertyNameAt(i));
        }
        if (!reaches) return node->GetTakeNodeCount();
    }
    // The count is read again at every step: building channels may add takes.
    for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
        KVizTakeNode* take = node->GetTakeNode(i);
        CreateTakeNodeCurves(take);
        AddPropertyCurvesToTake(take);
    }
    return node->GetTakeNodeCount();
}

void KVizNodeAttribute::DetachFromNode() {
    if (!mNode) return;
    RemoveCurvesFrom(mNode);
    mNode = nullptr;
}

void KVizNodeAttribute::RemoveCurvesFrom(KVizNode* node) {
    // A default take still to be built is the node's only take and has no channel through this
    // attribute: building it only to look would cost the node its whole channel tree (an
    // attribute shared by many nodes passes through each of them). The node's other takes may.
    if (!node) return;
    for (int i = node->IsDefaultTakePending() ? 1 : 0; i < node->GetTakeNodeCount(); ++i)
        RemoveTakeNodeCurves(node->GetTakeNode(i));
}

void KVizNodeAttribute::RemoveTakeNodeCurves(KVizTakeNode* /*takeNode*/) {}
