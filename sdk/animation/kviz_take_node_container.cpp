#include "animation/kviz_take_node_container.h"
#include "animation/kviz_take_node_container_internal.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>

#include "core/object/kviz_sdk_manager_base.h"
#include "core/support/kerror_state.h"

// ---- the mirror --------------------------------------------------------------------------------

int& KVizTakeNodeContainer_internal::sTypeId = trevane_load_time::TakeNodeContainerId;
KPlug::TypeInfo& KVizTakeNodeContainer_internal::sTypeInfo = trevane_load_time::TakeNodeContainer;

int KVizTakeNodeContainer_internal::RegisterClassTypeInfo() {
    KVizObject_internal::RegisterClassTypeInfo();
    if (sTypeId == 0) sTypeId = RegisterTypeInfo(&sTypeInfo, -1);
    return sTypeId;
}

KVizTakeNodeContainer_internal::KVizTakeNodeContainer_internal(KVizObject* owner)
    : KVizObject_internal(owner) {
    RegisterClassTypeInfo();
}

KVizTakeNodeContainer_internal::~KVizTakeNodeContainer_internal() {
    if (!HasPlugFlag(kPlugClosed)) {
        EndUpdate();
        Close();
    }
}

KPlug::TypeInfo* KVizTakeNodeContainer_internal::GetClassTypeInfo() const {
    return &sTypeInfo;
}

// ---- creation ----------------------------------------------------------------------------------

KClassId KVizTakeNodeContainer::ClassId;

KVizTakeNodeContainer::KVizTakeNodeContainer(KVizSdkManagerBase* manager, const char* name,
                                             KErrorState* errorState)
    : KVizObject(manager, name), mErrorState(errorState) {
    KVizInstallContainerConversion(
        [](KVizTakeNodeContainer* container) -> KVizObject* { return container; });
}

KVizTakeNodeContainer::~KVizTakeNodeContainer() {
    // Normally done by Destruct already; the curves must go while their links still exist.
    DeleteTakeNodes();
    ClearPropertyCurveLinks();
}

KVizPlug* KVizTakeNodeContainer::Allocate(KVizSdkManagerBase* manager, const char* name) {
    auto* container = new (std::nothrow) KVizTakeNodeContainer(manager, name, nullptr);
    if (container) container->CreateInternalObject();
    return container;
}

KVizTakeNodeContainer* KVizTakeNodeContainer::Create(KVizSdkManagerBase* manager,
                                                     const char* name) {
    KVizObject* object = manager ? manager->CreateObject(ClassId, name) : nullptr;
    return object ? object->GetTakeNodeContainer() : nullptr;
}

KClassId KVizTakeNodeContainer::GetClassId() const {
    return ClassId;
}

void KVizTakeNodeContainer::CreateInternalObject() {
    if (!GetStoredInternalObject()) {
        auto* mirror = new (std::nothrow) KVizTakeNodeContainer_internal(this);
        KObject::UsePlainHooks(mirror);
        SetStoredInternalObject(mirror);
    }
    KVizObject::CreateInternalObject();
}

void KVizTakeNodeContainer::DeleteTakeNodes() {
    ++mTakesVersion;
    mDefaultTakePending = false;
    // Last first; the curves of each take drop their links as they go.
    while (!mTakeNodes.empty()) {
        std::unique_ptr<KVizTakeNode> last = std::move(mTakeNodes.back());
        mTakeNodes.pop_back();
    }
}

void KVizTakeNodeContainer::Destruct(bool recursive, bool dependents) {
    DeleteTakeNodes();
    mCurrentTake = -1;
    ++mTakesVersion;
    ClearPropertyCurveLinks();
    KVizObject::Destruct(recursive, dependents);
}

void KVizTakeNodeContainer::ReportError(const char* text) {
    // Every text is a literal, and a failed take change reports on every object of a scene.
    if (mErrorState) mErrorState->SetLastErrorFixed(0, text);
}

// ---- takes -------------------------------------------------------------------------------------

KVizTakeNode* KVizTakeNodeContainer::GetTakeNode(int index) {
    if (!IsTakeIndex(index)) {
        ReportError("Take node does not exist");
        return nullptr;
    }
    // Only the default take itself is built for the asking: the others are listed already.
    if (index == 0) MakePendingDefaultTake();
    const std::size_t listed = ListedAt(index);
    return listed < mTakeNodes.size() ? mTakeNodes[listed].get() : nullptr;
}

const char* KVizTakeNodeContainer::GetTakeNodeName(int index) {
    // Listing the takes' names does not build a pending take.
    if (index == 0 && mDefaultTakePending) return "Default";
    const KVizTakeNode* take = GetTakeNode(index);
    return take ? take->GetName() : nullptr;
}

KVizTakeNode* KVizTakeNodeContainer::GetDefaultTakeNode() const {
    MakePendingDefaultTake();
    return mTakeNodes.empty() ? nullptr : mTakeNodes.front().get();
}

void KVizTakeNodeContainer::CreateDefaultTakeNodeWhenReached() {
    if (GetTakeNodeCount() > 0) return;
    mDefaultTakePending = true;
    mCurrentTake = 0;
    ++mTakesVersion;
}

void KVizTakeNodeContainer::MakePendingDefaultTake() const {
    if (!mDefaultTakePending) return;
    // Reached through const readers: building it changes what the object holds, not what it
    // answers.
    auto* self = const_cast<KVizTakeNodeContainer*>(this);
    // Built as it would have been before any other take was made, while it was the only one and
    // current: the others stand aside meanwhile, so that what building it sets up (the
    // properties its channels read) refreshes none of their channels.
    struct OthersAside {
        KVizTakeNodeContainer& container;
        std::vector<std::unique_ptr<KVizTakeNode>> others;
        int current;
        explicit OthersAside(KVizTakeNodeContainer& c) : container(c), current(c.mCurrentTake) {
            // Room for the default take too: putting the takes back allocates nothing.
            others.reserve(container.mTakeNodes.size() + 1);
            for (auto& take : container.mTakeNodes) others.push_back(std::move(take));
            container.mTakeNodes.clear();
            container.mCurrentTake = 0;
        }
        ~OthersAside() {
            others.insert(others.begin(), std::make_move_iterator(container.mTakeNodes.begin()),
                          std::make_move_iterator(container.mTakeNodes.end()));
            container.mTakeNodes.swap(others);
            container.mCurrentTake = current;
        }
    };
    std::optional<OthersAside> aside;
    if (!mTakeNodes.empty()) aside.emplace(*self);
    self->mDefaultTakePending = false;
    self->BeforePendingTakeBuilt();
    std::unique_ptr<KVizTakeNode> take(new (std::nothrow) KVizTakeNode("Default"));
    if (!take) {
        // Still to build: an object without its default take would answer as having none.
        self->mDefaultTakePending = true;
        throw std::bad_alloc();
    }
    KVizTakeNode* created = take.get();
    self->mTakeNodes.insert(self->mTakeNodes.begin(), std::move(take));
    ++self->mTakesVersion;
    self->BuildPendingDefaultTake(created);
}

KVizTakeNode* KVizTakeNodeContainer::GetCurrentTakeNode() {
    return GetTakeNode(mCurrentTake);
}

int KVizTakeNodeContainer::FindTakeNode(const char* name) const {
    if (!name) return -1;
    if (mDefaultTakePending && std::strcmp(name, "Default") == 0) return 0;
    const int offset = mDefaultTakePending ? 1 : 0;
    for (std::size_t i = 0; i < mTakeNodes.size(); ++i) {
        if (std::strcmp(mTakeNodes[i]->GetName(), name) == 0) return static_cast<int>(i) + offset;
    }
    return -1;
}

bool KVizTakeNodeContainer::SetCurrentTakeNode(const char* name) {
    const int index = FindTakeNode(name);
    if (index < 0) {
        ReportError("Unknown take node name");
        mCurrentTake = 0;
        ++mTakesVersion;
        return false;
    }
    mCurrentTake = index;
    ++mTakesVersion;
    return true;
}

bool KVizTakeNodeContainer::SetCurrentTakeNode(int index) {
    if (!IsTakeIndex(index)) {
        ReportError("Index out of range");
        mCurrentTake = 0;
        ++mTakesVersion;
        return false;
    }
    mCurrentTake = index;
    ++mTakesVersion;
    return true;
}

KVizTakeNode* KVizTakeNodeContainer::CreateTakeNode(const char* name) {
    return MakeTakeNode(name, false);
}

KVizTakeNode* KVizTakeNodeContainer::CreateTakeNodeLeavingDefaultUnbuilt(const char* name) {
    return MakeTakeNode(name, true);
}

KVizTakeNode* KVizTakeNodeContainer::MakeTakeNode(const char* name, bool leaveDefaultUnbuilt) {
    if (FindTakeNode(name) >= 0) {
        ReportError("Take node already exists");
        return nullptr;
    }
    std::unique_ptr<KVizTakeNode> take;
    if (mDefaultTakePending && leaveDefaultUnbuilt) {
        // What a copy of the default take would hold, built without building the default take
        // only to copy it: most objects never have it reached.
        take = MakeCopyOfPendingTake(name);
        if (take) {
            KVizTakeNode* created = take.get();
            mTakeNodes.push_back(std::move(take));
            ++mTakesVersion;
            return created;
        }
    }
    // A copy of the default take: its channels as they stand.
    const KVizTakeNode* defaultTake = GetDefaultTakeNode();
    if (defaultTake) {
        take.reset(new (std::nothrow) KVizTakeNode(*defaultTake));
        if (take) take->SetName(name);
    } else {
        take.reset(new (std::nothrow) KVizTakeNode(name));
    }
    if (!take) return nullptr;
    KVizTakeNode* created = take.get();
    mTakeNodes.push_back(std::move(take));
    ++mTakesVersion;
    if (!defaultTake) CreateTakeNodeCurves(created);
    return created;
}

KVizTakeNode* KVizTakeNodeContainer::CreateDefaultTakeNode() {
    KVizTakeNode* created = CreateTakeNode("Default");
    mCurrentTake = 0;
    ++mTakesVersion;
    return created;
}

bool KVizTakeNodeContainer::RemoveTakeNode(int index) {
    if (index == 0) {
        ReportError("Cannot remove default take node");
        return false;
    }
    if (!IsTakeIndex(index)) {
        ReportError("Index out of range");
        return false;
    }
    // The current take stays current: removing it makes the one before current, removing a take
    // before it moves its index down with it.
    if (index <= mCurrentTake) mCurrentTake -= 1;
    ++mTakesVersion;
    // Taken out of the list before it is deleted, so that its curves' links find a sound list.
    const std::size_t listed = ListedAt(index);
    std::unique_ptr<KVizTakeNode> removed = std::move(mTakeNodes[listed]);
    mTakeNodes.erase(mTakeNodes.begin() + static_cast<std::ptrdiff_t>(listed));
    removed.reset();
    return true;
}

KVizTakeNodeContainer& KVizTakeNodeContainer::CopyFrom(const KVizTakeNodeContainer& source) {
    if (&source == this) return *this;
    CopyName(&source);
    source.MakePendingDefaultTake();
    DeleteTakeNodes();
    for (const auto& take : source.mTakeNodes) {
        auto copy = std::unique_ptr<KVizTakeNode>(new (std::nothrow) KVizTakeNode(*take));
        if (copy) mTakeNodes.push_back(std::move(copy));
    }
    mCurrentTake = source.mCurrentTake;
    ++mTakesVersion;
    return *this;
}

bool KVizTakeNodeContainer::GetAnimationInterval(KTime& start, KTime& stop) {
    // A pending take is current and has no keys yet.
    if (mDefaultTakePending && mCurrentTake == 0) return false;
    const KVizTakeNode* take = GetCurrentTakeNode();
    if (!take || !take->GetKFCurveNode()) return false;
    return take->GetAnimationInterval(start, stop);
}

bool KVizTakeNodeContainer::IsChannelAnimated(const char* group, const char* subgroup,
                                              const char* channel) {
    for (std::size_t i = FirstListedAfterDefault(); i < mTakeNodes.size(); ++i) {
        if (mTakeNodes[i]->IsChannelAnimated(group, subgroup, channel)) return true;
    }
    return false;
}

bool KVizTakeNodeContainer::IsChannelAnimatedByDataType(const char* group, const char* subgroup,
                                                        const KDataType* dataType) {
    for (std::size_t i = FirstListedAfterDefault(); i < mTakeNodes.size(); ++i) {
        if (mTakeNodes[i]->IsChannelAnimatedByDataType(group, subgroup, dataType)) return true;
    }
    return false;
}
