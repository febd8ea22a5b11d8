// Property channels: the curve nodes that carry an object's animatable properties in each take,
// the default values they take from the properties, and the links through which the curves of
// the default take write their default values back into the properties.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_property.h"
#include "core/plug/kdata_type.h"
#include "core/plug/kproperty.h"
#include "platform/crt_string.h"

namespace {

constexpr int kMatrixComponents = 16;
// Room for the value of any older-layer property read as doubles (a matrix is the largest).
constexpr int kMaxDoubles = 16;

const char* const kHexNames[kMatrixComponents] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                                  "8", "9", "A", "B", "C", "D", "E", "F"};
const char* const kVectorNames[3] = {"X", "Y", "Z"};

// Channel leaves of an older-layer property: "X", "Y", "Z", "toto", then the element index as
// one hexadecimal digit, as matrix channels of the newer layer name theirs.
const char* OlderComponentName(int index) {
    static const char* const kFirstFour[4] = {"X", "Y", "Z", "toto"};
    if (index < 4) return kFirstFour[index];
    return index < kMatrixComponents ? kHexNames[index] : "?";
}

// Channels of the newer layer: 3 for vectors and colours, 16 for matrices, else 1.
int NewerComponentCount(const KVizProperty& property) {
    switch (property.GetPropertyType()) {
        case KVizProperty::eColor:
        case KVizProperty::eVector:
            return 3;
        case KVizProperty::eMatrix:
            return kMatrixComponents;
        default:
            return 1;
    }
}

const char* NewerComponentName(int count, int index) {
    return count == kMatrixComponents ? kHexNames[index] : kVectorNames[index];
}

// Sets the default value without letting the change reach the curve's listeners (the property
// links among them), so that a value coming from a property never goes back to it.
void SetDefaultQuietly(KFCurve* curve, double value) {
    if (!curve) return;
    const bool enabled = curve->AreEventsEnabled();
    curve->SetEventsEnabled(false);
    curve->SetDefaultValue(static_cast<float>(value));
    curve->ClearPendingChange();
    curve->SetEventsEnabled(enabled);
}

KFCurve* EnsureCurve(KFCurveNode* node) {
    if (!node->GetCurve()) node->SetCurve(KFCurve::Create());
    return node->GetCurve();
}

bool IsMatrixType(const KDataType* type) {
    const KDataType* root = type->GetBaseType();
    return root && root->GetName() && std::strcmp(root->GetName(), "Matrix") == 0;
}

// One component of an older-layer property replaced by a curve's default value.
void WriteComponent(KProperty* property, int component, double value) {
    if (!property || component < 0) return;
    if (const KDataType* type = property->GetDataType()) {
        const bool matrix = IsMatrixType(type);
        const int limit = matrix ? kMaxDoubles * static_cast<int>(sizeof(double))
                                 : 4 * static_cast<int>(sizeof(double));
        if (type->GetValueSize() > limit || component >= type->GetComponentCount()) return;
        double values[kMaxDoubles] = {};
        property->GetAsDoubles(values);
        values[component] = value;
        property->SetAsDoubles(values);
        return;
    }
    switch (property->GetType()) {
        case eKPropertyInt:
        case eKPropertyBool:
        case eKPropertyEnum:
            property->SetAsInt(static_cast<int>(std::trunc(value)));
            return;
        case eKPropertyFloat:
            property->SetAsDouble(value);
            return;
        default:
            return;
    }
}

}  // namespace

// ---- default values of a channel ---------------------------------------------------------------

void KFCurveNode::SetDefaultValuesFromProperty(const KVizProperty& property) {
    const int count = NewerComponentCount(property);
    if (count == 1) {
        SetDefaultQuietly(EnsureCurve(this), property.GetDouble());
        return;
    }
    double values[kMatrixComponents] = {};
    property.Get(values, count == 3 ? eVizValueDouble3 : eVizValueDouble44);
    for (int k = 0; k < count; ++k) {
        KFCurveNode* child = Get(k);
        if (!child) {
            child = new (std::nothrow) KFCurveNode(NewerComponentName(count, k),
                                                   NewerComponentName(count, k), nullptr, 0, 0);
            if (!child) return;
            Add(child);
        }
        SetDefaultQuietly(EnsureCurve(child), values[k]);
    }
}

void KFCurveNode::SetDefaultValuesFromKProperty(KProperty* property) {
    if (!property) return;
    const KDataType* type = property->GetDataType();
    const int count = type ? type->GetComponentCount() : 0;
    if (count <= 1 || count > kMaxDoubles) {
        if (mCurve) SetDefaultQuietly(mCurve, property->GetAsDouble());
        return;
    }
    double values[kMaxDoubles] = {};
    property->GetAsDoubles(values);
    for (int i = 0; i < count; ++i) {
        const KFCurveNode* child = Get(i);
        if (child && child->GetCurve()) SetDefaultQuietly(child->GetCurve(), values[i]);
    }
}

// ---- links -------------------------------------------------------------------------------------

namespace {
// A node links its nine transform components and its visibility; one block holds them all.
constexpr std::size_t kFirstLinks = 12;
}  // namespace

void KVizTakeNodeContainer::AddPropertyCurveLink(KProperty* property, int component,
                                                 KFCurve* curve) {
    if (!property || !curve) return;
    // The default take's links come first, as they would had it been built at construction.
    MakePendingDefaultTake();
    if (mLinks.size() == mLinks.capacity()) {
        mLinks.reserve(std::max<std::size_t>(kFirstLinks, 2 * mLinks.size()));
    }
    KVizPropertyCurveLink* link = mLinkPool.Make({property, component, curve, this});
    mLinks.push_back(link);
    curve->RegisterCallback(&PropertyCurveCallback, link);
}

void KVizTakeNodeContainer::RemovePropertyCurveLink(KVizPropertyCurveLink*& link) {
    if (!link) return;
    // Curves usually go in the reverse order of their links, so the search starts at the back.
    auto it = std::find(mLinks.rbegin(), mLinks.rend(), link);
    if (it == mLinks.rend()) return;
    if (link->mCurve) link->mCurve->UnregisterCallback(&PropertyCurveCallback, link);
    mLinks.erase(std::next(it).base());
    mLinkPool.Free(link);
    link = nullptr;
}

void KVizTakeNodeContainer::ClearPropertyCurveLinks() {
    MakePendingDefaultTake();
    for (KVizPropertyCurveLink* link : mLinks) {
        if (link->mCurve) link->mCurve->UnregisterCallback(&PropertyCurveCallback, link);
    }
    mLinks.clear();
    mLinkPool.Clear();
}

int KVizTakeNodeContainer::GetPropertyCurveLinkCount() const {
    MakePendingDefaultTake();
    return static_cast<int>(mLinks.size());
}

const KVizPropertyCurveLink* KVizTakeNodeContainer::GetPropertyCurveLink(int index) const {
    if (index < 0 || index >= GetPropertyCurveLinkCount()) return nullptr;
    return mLinks[static_cast<std::size_t>(index)];
}

void KVizTakeNodeContainer::PropertyCurveCallback(KFCurve* curve, KFCurveChangeEvent* event,
                                                  void* userData) {
    auto* link = static_cast<KVizPropertyCurveLink*>(userData);
    if (!curve || !event || !link) return;
    if (event->mFlags & KFCURVE_CHANGE_DEFAULT_VALUE) {
        WriteComponent(link->mProperty, link->mComponent, curve->GetDefaultValue());
    }
    if ((event->mFlags & KFCURVE_CHANGE_DESTROY) && link->mContainer) {
        // Every link of the dying curve goes at once: a curve may carry several, and the others,
        // unregistered here, are not called for this change any more.
        KVizTakeNodeContainer* container = link->mContainer;
        for (int i = container->GetPropertyCurveLinkCount() - 1; i >= 0; --i) {
            KVizPropertyCurveLink* held = container->mLinks[static_cast<std::size_t>(i)];
            if (held && held->mCurve == curve) container->RemovePropertyCurveLink(held);
        }
    }
}

void KVizTakeNodeContainer::LinkComponent(KProperty* property, int component,
                                          const KFCurveNode* channel) {
    if (channel) AddPropertyCurveLink(property, component, channel->GetCurve());
}

// ---- channels ----------------------------------------------------------------------------------

void KVizTakeNodeContainer::CreatePropertyChannels(KProperty* property, KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!property || !root) return;
    const bool defaultTake = _stricmp(takeNode->GetName(), "Default") == 0;
    const char* name = property->GetName();
    if (root->Find(name)) return;
    const KDataType* type = property->GetDataType();
    const int count = type ? std::min(type->GetComponentCount(), kMaxDoubles) : 0;
    KFCurveNode* channel = root->FindOrCreateChild(name, count <= 1);
    if (!channel) return;
    if (count <= 1) {
        if (defaultTake) LinkComponent(property, 0, channel);
    } else {
        for (int i = 0; i < count; ++i) {
            if (channel->GetCount() <= i) channel->FindOrCreateChild(OlderComponentName(i), true);
            if (defaultTake) LinkComponent(property, i, channel->Get(i));
        }
    }
    channel->SetDefaultValuesFromKProperty(property);
}

void KVizTakeNodeContainer::AddPropertyChannelsToTakes(KVizProperty* property,
                                                       const char* takeName) {
    if (!property || !property->GetFlag(KVizProperty::eAnimatable)) return;
    property->ModifyFlag(KVizProperty::eAnimated, true);
    if (IsDefaultTakePending()) {
        // Takes of their own get the channel whatever the pending take would do with it.
        if (mTakeNodes.empty() && PendingTakeIgnores(property)) return;
        MakePendingDefaultTake();
    }
    const KString name = property->GetName();
    const char* channelName = ChannelNameOf(name.Buffer());
    const bool group = channelName != name.Buffer();
    const int count = NewerComponentCount(*property);
    for (std::size_t i = 0; i < mTakeNodes.size(); ++i) {
        KVizTakeNode& take = *mTakeNodes[i];
        if (takeName && std::strcmp(take.GetName(), takeName) != 0) continue;
        KFCurveNode* root = take.GetKFCurveNode();
        if (!root) continue;
        if (KFCurveNode* existing = root->Find(channelName)) {
            existing->SetDefaultValuesFromProperty(*property);
            continue;
        }
        if (group) continue;
        KFCurveNode* channel = root->FindOrCreateChild(channelName, count == 1);
        if (!channel) continue;
        KProperty* older = property->GetKProperty();
        if (i == 0 && older) {
            if (count == 1) LinkComponent(older, 0, channel);
            for (int j = 0; count > 1 && j < count; ++j) {
                if (channel->GetCount() <= j) {
                    channel->FindOrCreateChild(NewerComponentName(count, j), true);
                }
                LinkComponent(older, j, channel->Get(j));
            }
        }
        channel->SetDefaultValuesFromProperty(*property);
    }
}

const char* KVizTakeNodeContainer::ChannelNameOf(const char* propertyName) {
    if (std::strcmp(propertyName, "Lcl Translation") == 0) return "T";
    if (std::strcmp(propertyName, "Lcl Rotation") == 0) return "R";
    if (std::strcmp(propertyName, "Lcl Scaling") == 0) return "S";
    return propertyName;
}

void KVizTakeNodeContainer::UpdatePropertyChannel(const KVizProperty& property,
                                                  KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root || !property.IsValid()) return;
    const KString name = property.GetName();
    if (KFCurveNode* channel = root->Find(ChannelNameOf(name.Buffer()))) {
        channel->SetDefaultValuesFromProperty(property);
    }
}

// ---- the object's property events --------------------------------------------------------------

void KVizTakeNodeContainer::AddPropertyToTakes(KVizProperty* property) {
    if (!property || !property->GetFlag(KVizProperty::eAnimatable)) return;
    // A pending take reads the values when it is built; a current take of its own still takes
    // them now.
    if (IsDefaultTakePending() && PendingTakeIgnores(property)) {
        KVizTakeNode* current = GetCurrentTakeNodeIndex() > 0 ? GetCurrentTakeNode() : nullptr;
        if (current && current->GetKFCurveNode()) UpdatePropertyChannel(*property, current);
        return;
    }
    KVizTakeNode* current = GetCurrentTakeNode();
    if (!current || !current->GetKFCurveNode()) return;
    UpdatePropertyChannel(*property, current);
    UpdatePropertyChannel(*property, GetDefaultTakeNode());
}

void KVizTakeNodeContainer::AddPropertyToTakeNode(KVizProperty* property, KVizTakeNode* takeNode) {
    if (property) UpdatePropertyChannel(*property, takeNode);
}

void KVizTakeNodeContainer::PropertyAdded(KVizProperty* property) {
    if (!property) return;
    KVizObject::PropertyAdded(property);
    AddPropertyChannelsToTakes(property, nullptr);
}

void KVizTakeNodeContainer::PropertyRemoved(KVizProperty* property) {
    if (!property) return;
    MakePendingDefaultTake();
    // Objects being torn down have no takes left by now: no name needed.
    const KString name = mTakeNodes.empty() ? KString() : property->GetName();
    for (const auto& take : mTakeNodes) {
        KFCurveNode* root = take->GetKFCurveNode();
        KFCurveNode* channel = root ? root->Find(name.Buffer()) : nullptr;
        KFCurveNode* parent = channel ? channel->GetParent() : nullptr;
        // The channel has no other owner once it leaves the tree: it goes with its curves, whose
        // links go with them.
        if (parent) parent->Delete(parent->FindIndex(channel));
    }
    KVizObject::PropertyRemoved(property);
}
