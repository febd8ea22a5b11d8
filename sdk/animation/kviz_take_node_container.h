#pragma once
// KVizTakeNodeContainer: the scene object that can be animated. It owns one take node per take
// (take 0 is the default take), names one of them current, and keeps the object's animatable
// properties and their channel curves in step: every animatable property has a channel in every
// take, a new default value of a linked curve of the default take is written into the property,
// and a property value that is set refreshes the default values of its channel curves in the
// current and the default take.
//
// The subclasses (nodes, textures, materials, constraints, deformers...) create their default
// take right after construction and build its channels in CreateTakeNodeCurves.
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_object.h"
#include "core/support/kslot_pool.h"

class KErrorState;
class KProperty;
class KVizTakeNodeContainer;

// Links one component of an older-layer property to a curve of the default take.
struct KVizPropertyCurveLink {
    KProperty* mProperty;
    // 0 for a single value, 0 to 3 for vectors and colours, 0 to 15 for a matrix in row order.
    int mComponent;
    KFCurve* mCurve;
    KVizTakeNodeContainer* mContainer;
};

class KVizTakeNodeContainer : public KVizObject {
public:
    static KClassId ClassId;
    // The class allocator: a container without error status, with its mirror.
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name);
    static KVizTakeNodeContainer* Create(KVizSdkManagerBase* manager, const char* name);

    // No take nodes, current take -1. Errors go to errorState (not owned; null: not reported).
    KVizTakeNodeContainer(KVizSdkManagerBase* manager, const char* name, KErrorState* errorState);
    ~KVizTakeNodeContainer() override;

    // ---- KVizObject operations ----
    KClassId GetClassId() const override;
    void CreateInternalObject() override;
    // Deletes the take nodes (last first) and the remaining links, then the object's own parts.
    void Destruct(bool recursive, bool dependents) override;
    KVizTakeNodeContainer* GetTakeNodeContainer() override { return this; }
    // The object's part, then the property's channels in every take.
    void PropertyAdded(KVizProperty* property) override;
    // The property's channel leaves every take, then the object's part.
    void PropertyRemoved(KVizProperty* property) override;
    // Called after a property value was set: an animatable property refreshes the default values
    // of its channel in the current and then the default take.
    void AddPropertyToTakes(KVizProperty* property) override;

    // ---- takes ----
    int GetTakeNodeCount() const {
        return static_cast<int>(mTakeNodes.size()) + (mDefaultTakePending ? 1 : 0);
    }
    // Null, reporting "Take node does not exist", outside 0..count-1.
    KVizTakeNode* GetTakeNode(int index);
    const char* GetTakeNodeName(int index);
    // Take 0, or null (without a report) when there is none.
    KVizTakeNode* GetDefaultTakeNode() const;
    KVizTakeNode* GetCurrentTakeNode();
    int GetCurrentTakeNodeIndex() const { return mCurrentTake; }
    // Moves whenever a take is added, built or removed or another take becomes current, so that
    // what a caller worked out from the current take can be kept until it moves.
    std::uint32_t GetTakesVersion() const { return mTakesVersion; }
    // For a caller about to look the take nodes of many objects up, one after another (a writer):
    // asks the memory for this object's list of take nodes, and, a step later, once the list is
    // there, for the take nodes it holds, so that the look-up finds them in cache rather than
    // waiting for each in turn.
    void FetchTakeList() const { __builtin_prefetch(&mTakeNodes); }
    void FetchTakeNodes() const {
        for (const std::unique_ptr<KVizTakeNode>& take : mTakeNodes) __builtin_prefetch(take.get());
    }
    // The first take of exactly that name becomes current. Otherwise "Unknown take node name",
    // the default take becomes current and the answer is false.
    virtual bool SetCurrentTakeNode(const char* name);
    // Otherwise "Index out of range", the default take becomes current and the answer is false.
    virtual bool SetCurrentTakeNode(int index);
    // A copy of the default take under the name (or, without one, a new take whose channels
    // CreateTakeNodeCurves builds), appended; null with "Take node already exists" for a name in
    // use. The current take does not change.
    KVizTakeNode* CreateTakeNode(const char* name);
    // The same, except that a default take still to be built stays so: the new take is built as
    // its copy would be. For a scene that is written and let go, whose default takes no writer
    // reaches (VIZ 6 writes the other takes only); a writer that reaches them builds them then.
    KVizTakeNode* CreateTakeNodeLeavingDefaultUnbuilt(const char* name);
    // CreateTakeNode("Default"), then take 0 becomes current.
    KVizTakeNode* CreateDefaultTakeNode();
    // The default take cannot be removed; removing the current take makes the one before it
    // current.
    bool RemoveTakeNode(int index);
    // The object's name, then copies of the source's takes in place of this one's, and its
    // current take. Links are neither copied nor changed.
    KVizTakeNodeContainer& CopyFrom(const KVizTakeNodeContainer& source);
    // Widens [start, stop] by the keys of the current take; false without a current take or
    // without keys.
    virtual bool GetAnimationInterval(KTime& start, KTime& stop);
    // Whether a take other than the default one has keys on the channel.
    bool IsChannelAnimated(const char* group, const char* subgroup, const char* channel);
    bool IsChannelAnimatedByDataType(const char* group, const char* subgroup,
                                     const KDataType* dataType);

    // ---- property channels and curve links ----
    // Nothing for a null property or curve.
    void AddPropertyCurveLink(KProperty* property, int component, KFCurve* curve);
    // Nothing for a null link or one this container does not hold; otherwise the link goes and
    // the caller's pointer becomes null.
    void RemovePropertyCurveLink(KVizPropertyCurveLink*& link);
    void ClearPropertyCurveLinks();
    int GetPropertyCurveLinkCount() const;
    const KVizPropertyCurveLink* GetPropertyCurveLink(int index) const;
    // The channel of an older-layer property in the take (unless one of its name exists), its
    // curves linked when the take is the default one ("Default", any case).
    void CreatePropertyChannels(KProperty* property, KVizTakeNode* takeNode);
    // The channel of an animatable property in every take (or the take of that name), made
    // when missing (and linked in take 0), with the property's value as default values.
    void AddPropertyChannelsToTakes(KVizProperty* property, const char* takeName = nullptr);
    // The property's value as the default values of its channel in the take.
    void UpdatePropertyChannel(const KVizProperty& property, KVizTakeNode* takeNode);
    // The name of a property's channel in a take: the transform groups go by their one-letter
    // names, other properties by their own.
    static const char* ChannelNameOf(const char* propertyName);
    // Registered on every linked curve: a new default value goes into the linked property; a
    // destroyed curve drops its link.
    static void PropertyCurveCallback(KFCurve* curve, KFCurveChangeEvent* event, void* link);

protected:
    void AddPropertyToTakeNode(KVizProperty* property, KVizTakeNode* takeNode) override;

    // In place of CreateDefaultTakeNode, for objects of which most never have their takes looked
    // at: the default take counts, is current and is named as usual, but its channels are built
    // (BuildPendingDefaultTake) only when something first reaches the take, its curves or links.
    void CreateDefaultTakeNodeWhenReached();
    bool IsDefaultTakePending() const { return mDefaultTakePending; }
    // Builds the pending default take now; nothing when it is not pending.
    void MakePendingDefaultTake() const;
    // Called once the take is no longer pending, before it is listed and built.
    virtual void BeforePendingTakeBuilt() {}
    // The channels of the default take as they would stand had it been built at construction
    // and kept in step since.
    virtual void BuildPendingDefaultTake(KVizTakeNode* takeNode) { CreateTakeNodeCurves(takeNode); }
    // Whether a change of the property's value or a new property leaves the pending take as it
    // would be built anyway (the take then stays pending). By default never.
    virtual bool PendingTakeIgnores(KVizProperty* /*property*/) const { return false; }
    // A new take of the name holding the channels a copy of the pending default take would
    // have, so that the default take can stay pending; null when the object cannot, and the
    // default take is then built and copied.
    virtual std::unique_ptr<KVizTakeNode> MakeCopyOfPendingTake(const char* /*name*/) {
        return nullptr;
    }

private:
    void ReportError(const char* text);
    void DeleteTakeNodes();
    KVizTakeNode* MakeTakeNode(const char* name, bool leaveDefaultUnbuilt);
    bool IsTakeIndex(int index) const { return index >= 0 && index < GetTakeNodeCount(); }
    // Where take index sits in mTakeNodes: a pending default take is index 0 but not listed yet.
    std::size_t ListedAt(int index) const {
        return static_cast<std::size_t>(index - (mDefaultTakePending ? 1 : 0));
    }
    // The takes after the default one, listed.
    std::size_t FirstListedAfterDefault() const { return mDefaultTakePending ? 0 : 1; }
    int FindTakeNode(const char* name) const;
    // The link of the default take's curve for one component, after the property's own links.
    void LinkComponent(KProperty* property, int component, const KFCurveNode* channel);

    // First, where it takes the spare bytes at the end of the object's fields: a node's block
    // stays within the sizes the C library serves fastest.
    bool mDefaultTakePending = false;
    std::vector<std::unique_ptr<KVizTakeNode>> mTakeNodes;
    // The links in the order callers see them; they live in the pool, whose slots keep their
    // addresses (the curves hold them as callback data) and share a few blocks.
    std::vector<KVizPropertyCurveLink*> mLinks;
    KSlotPool<KVizPropertyCurveLink, 12> mLinkPool;
    int mCurrentTake = -1;
    std::uint32_t mTakesVersion = 0;
    KErrorState* mErrorState;
};
