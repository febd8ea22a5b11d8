#include "core/plug/kplug.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/plug/kplug_link.h"

// The three records the type table holds from the start. Their constructors are constexpr, so
// they and the table are constant-initialised: registrations run by other units' initialisers
// always find them in place.
int KPlug::sNoneTypeId = -1;
KPlug::TypeInfo KPlug::sNoneTypeInfo(&KPlug::sNoneTypeId, nullptr, "None");
int KPlug::sObjectTypeId = 1;
KPlug::TypeInfo KPlug::sObjectTypeInfo(&KPlug::sObjectTypeId, &KPlug::sTypeInfo, "KObject");
int KPlug::sTypeId = 2;
KPlug::TypeInfo KPlug::sTypeInfo(&KPlug::sTypeId, nullptr, "KPlug");

namespace {

// Slot -1 lives at position 0.
constexpr int kTypeTableSize = KPlug::kTypeTableLast + 2;
KPlug::TypeInfo* gTypeTable[kTypeTableSize] = {&KPlug::sNoneTypeInfo, nullptr,
                                               &KPlug::sObjectTypeInfo, &KPlug::sTypeInfo};
int gNextTypeIndex = 3;
int gLibraryInitCount = 0;
std::atomic<int> gLivePlugs{0};
std::atomic<std::int32_t> gLastObjectId{0};

// Ids are never 0 (the empty handle) nor the free marker, which would make a record in use look
// free and never come back.
std::int32_t NextObjectId() {
    std::int32_t current = gLastObjectId.load();
    std::int32_t next;
    do {
        next = current == INT32_MAX ? 1 : current + 1;
        if (next == KPlugLinkRecord::kFreeMarker) ++next;
    } while (!gLastObjectId.compare_exchange_weak(current, next));
    return next;
}

bool IsOneWayEntry(int flags) {
    return (flags & kPlugConnectionOneWay) != 0;
}

bool IsOfKind(const KPlugConnectionList& list, int index, KPlugEntryKind kind) {
    return kind == KPlugEntryKind::kAny ||
           IsOneWayEntry(list.GetFlags(index)) == (kind == KPlugEntryKind::kOneWay);
}

// Index of the plug's last entry of the kind, or -1. The last entry of the plug is nearly always
// of the kind asked for; only a pair connected both ways is searched further.
inline int FindLastOfKind(const KPlugConnectionList& list, const KPlug* plug,
                          KPlugEntryKind kind) {
    const int last = list.FindLast(plug);
    if (last < 0 || kind == KPlugEntryKind::kAny || IsOfKind(list, last, kind)) return last;
    for (int i = last - 1; i >= 0; --i) {
        if (list.GetPlug(i) == plug && IsOfKind(list, i, kind)) return i;
    }
    return -1;
}

// Removes the entry expected at the index or, when event handlers have moved or removed it since,
// the plug's last entry of the same kind: a removal that turned one-way into two-way (or back)
// would leave the other end's list out of step. Answers the removed position or -1.
int RemoveEntry(KPlugConnectionList& list, KPlug* plug, int expected, KPlugEntryKind kind) {
    const auto mask =
        static_cast<std::uint8_t>(kind == KPlugEntryKind::kAny ? 0 : kPlugConnectionOneWay);
    const auto value =
        static_cast<std::uint8_t>(kind == KPlugEntryKind::kOneWay ? kPlugConnectionOneWay : 0);
    if (list.RemoveAtIf(expected, plug, mask, value)) return expected;
    const int position = FindLastOfKind(list, plug, kind);
    if (position < 0) return -1;
    list.RemoveAt(position);
    return position;
}

void RemoveEveryEntry(KPlugConnectionList& list, const KPlug* plug) {
    while (list.RemoveLast(plug)) {
    }
}

// Where an entry inserted at ownerPosition of the owner's list goes in a sub-plug's list, whose
// entries are a subsequence of the owner's: after every sub-plug entry that stands before it.
int MapPosition(const KPlugConnectionList& owner, const KPlugConnectionList& sub,
                int ownerPosition) {
    if (ownerPosition < 0) return -1;
    const int subCount = sub.GetCount();
    if (ownerPosition >= owner.GetCount()) return subCount;
    int matched = 0;
    for (int i = 0; i < ownerPosition && matched < subCount; ++i) {
        if (owner.GetPlug(i) == sub.GetPlug(matched)) ++matched;
    }
    return matched;
}

}  // namespace

namespace {

// A connection event a plug sends about itself, as SendConnectionEvent sends it. The member is
// exported, and so a call of its own on every step of every connection; this one is not.
inline bool Emit(KPlug* plug, int code, int index, KPlug* other, int flags) {
    return plug->NotifyConnectionEvent(nullptr, code, plug, index, other, flags, nullptr);
}

// AskSrc (asSource) or AskDst as the connect path asks them: the flag, the filter (the "None"
// filter, which most plugs have, accepts every plug without being asked), then the ask event.
// The members are exported, and so a call of their own on every connection.
inline bool AsksToConnect(KPlug* plug, bool asSource, KPlug* other) {
    if (!plug->HasPlugFlag(asSource ? kPlugAcceptsSrc : kPlugAcceptsDst)) return false;
    const KPlugFilter* filter = plug->GetFilter();
    if (filter != &KPlug::sNoneTypeInfo.mFilter && !filter->Accept(other)) return false;
    return Emit(plug, asSource ? kPlugAskSrc : kPlugAskDst, -1, other, 0);
}

}  // namespace

// ---------------------------------------------------------------- KPlugFilter

bool KPlugFilter::Accept(KPlug* plug) const {
    // The "None" filter accepts every plug: most plugs have it, and every connection asks.
    if (*mTypeId == -1) return true;
    return plug && plug->IsA(*mTypeId);
}

bool KPlugFilter::IsTypeId(int typeId) const {
    return *mTypeId == typeId;
}

bool KPlugFilter::IsEqual(const KPlugFilter* other) const {
    return other && other->GetTypeId() == *mTypeId;
}

int KPlugFilter::GetTypeId() const {
    return *mTypeId;
}

// ---------------------------------------------------------------- type registry and layer

int KPlug::RegisterTypeInfo(TypeInfo* info, int index) {
    if (index == -1) {
        if (gNextTypeIndex > kTypeTableLast) return 0;
        index = gNextTypeIndex++;
    } else if (index < -1 || index > kTypeTableLast) {
        return 0;
    }
    gTypeTable[index + 1] = info;
    return index;
}

KPlug::TypeInfo* KPlug::GetTypeInfoRecord(int index) {
    if (index < -1 || index > kTypeTableLast) return nullptr;
    return gTypeTable[index + 1];
}

KPlugFilter* KPlug::GetTypeInfo(int index) {
    TypeInfo* record = GetTypeInfoRecord(index);
    return record ? &record->mFilter : nullptr;
}

void KPlug::LibraryInit() {
    ++gLibraryInitCount;
    if (!KPlugLinkPool::Get()) KPlugLinkPool::CreateProcessPool();
}

void KPlug::LibraryRelease() {
    if (gLibraryInitCount <= 0) return;
    if (--gLibraryInitCount > 0) return;
    for (int index = kTypeTableLast; index >= -1; --index) {
        TypeInfo*& slot = gTypeTable[index + 1];
        if (slot && slot->mOwned) {
            delete slot;
            slot = nullptr;
        }
    }
    KPlugLinkPool::DestroyProcessPool();
}

int KPlug::GetLibraryInitCount() {
    return gLibraryInitCount;
}

int KPlug::GetLivePlugCount() {
    return gLivePlugs.load();
}

const KPlugConnectionList KPlug::sNoConnections;

KPlug::Connections& KPlug::MakeConnections() {
    return mConnections.MakeOwned();
}

void KPlug::UseConnectionsRoom(ConnectionsRoom& room) {
    if (mConnections) return;
    mConnections.MakePlaced(room.bytes);
}

void KPlug::ReleaseConnections() {
    mConnections.Reset();
}

void KPlug::UseRareRoom(RareRoom& room) {
    if (mRare) return;
    mRare.MakePlaced(room.bytes);
}

KPlug::Rare& KPlug::ToSet() {
    if (!mRare) mRare.MakeOwned();
    return *mRare;
}

KPlug::Seldom& KPlug::ToSetSeldom() {
    Rare& rare = ToSet();
    if (!rare.seldom) rare.seldom = std::make_unique<Seldom>();
    return *rare.seldom;
}

KPlugLinkRecord* KPlug::GetLinkRecord() {
    if (Few() && Few()->linkRecord) return Few()->linkRecord;
    KPlugLinkPool* pool = KPlugLinkPool::Get();
    if (!pool) return nullptr;
    KPlugLinkRecord* record = pool->Take(this, NextObjectId());
    ToSetSeldom().linkRecord = record;
    return record;
}

void KPlug::ReleaseLinkRecord() {
    Seldom* few = Few();
    if (!few || !few->linkRecord) return;
    if (KPlugLinkPool* pool = KPlugLinkPool::Get()) pool->Release(few->linkRecord, this);
    few->linkRecord = nullptr;
}

HdlKObject::HdlKObject(KPlug* plug) {
    KPlugLinkRecord* record = plug ? plug->GetLinkRecord() : nullptr;
    if (record) {
        mId = record->mValue;
        mRecord = record;
    }
}

// ---------------------------------------------------------------- calls up the owner chain

// A plug passes events (and a few questions) on to its owner, which may pass them on in turn. The
// overrides of these operations do their own part first and end with the plug's, so a chain of
// owners of any depth is walked by one loop: the plug that starts the walk calls each owner in
// turn, and an owner that would pass the call on hands it back to the loop instead. The loop
// knows the hand-over by the owner it called and the very arguments it called it with, so that
// any other call reaching that owner meanwhile (from a handler) still travels on its own.
namespace {

struct OwnerCallSlot {
    const KPlug* plug = nullptr;  // the owner being called, until it hands the call on
    int kind = 0;                 // which operation
    const void* call = nullptr;   // the arguments it was called with
    bool (*same)(const void* armed, const void* candidate) = nullptr;
    KPlug* handedBy = nullptr;  // set by the hand-over
};

thread_local OwnerCallSlot* tOwnerCall = nullptr;

template <class Call>
bool SameCall(const void* armed, const void* candidate) {
    return *static_cast<const Call*>(armed) == *static_cast<const Call*>(candidate);
}

// The links a connection event gathers on its way up: the first ones in place, the rest in
// blocks that stay where they are while the chain grows.
class ChainLinks {
public:
    const KPlugEventChain* Add(const KPlugEventChain* previous, KPlug* plug) {
        KPlugEventChain* link = nullptr;
        if (mUsed < kInPlace) {
            link = &mInPlace[mUsed];
        } else {
            const std::size_t at = (mUsed - kInPlace) % kBlock;
            if (at == 0) mBlocks.push_back(std::make_unique<KPlugEventChain[]>(kBlock));
            link = &mBlocks.back()[at];
        }
        ++mUsed;
        *link = KPlugEventChain{previous, plug};
        return link;
    }

private:
    static constexpr std::size_t kInPlace = 4;
    static constexpr std::size_t kBlock = 1024;
    std::array<KPlugEventChain, kInPlace> mInPlace;
    std::vector<std::unique_ptr<KPlugEventChain[]>> mBlocks;
    std::size_t mUsed = 0;
};

class OwnerCallScope {
public:
    explicit OwnerCallScope(OwnerCallSlot& slot) : mSaved(tOwnerCall) { tOwnerCall = &slot; }
    ~OwnerCallScope() { tOwnerCall = mSaved; }
    OwnerCallScope(const OwnerCallScope&) = delete;
    OwnerCallScope& operator=(const OwnerCallScope&) = delete;

private:
    OwnerCallSlot* mSaved;
};

}  // namespace

// Each call: the arguments, whether a plug passes it on to its owner, whether the owner hears it
// with the chain extended by the plug that passed it on, and the call itself.
struct KPlug::ValueEventCall {
    static constexpr int kKind = 1;
    static constexpr bool kExtendsChain = false;
    const KPlugEventChain* chain;
    int code;
    KPlug* emitter;
    void* a;
    void* b;
    int c;
    bool operator==(const ValueEventCall& o) const {
        return chain == o.chain && code == o.code && emitter == o.emitter && a == o.a &&
               b == o.b && c == o.c;
    }
    static bool PassesUp(const KPlug* plug) {
        return plug->mOwner && !plug->HasPlugFlag(kPlugView);
    }
    bool To(KPlug* plug) const { return plug->NotifyValueEvent(chain, code, emitter, a, b, c); }
};

struct KPlug::ObjectEventCall : KPlug::ValueEventCall {
    static constexpr int kKind = 2;
    bool To(KPlug* plug) const { return plug->NotifyObjectEvent(chain, code, emitter, a, b, c); }
};

struct KPlug::ConnectionEventCall {
    static constexpr int kKind = 3;
    const KPlugEventChain* chain;
    int code;
    KPlug* emitter;
    int index;
    KPlug* other;
    int flags;
    void* data;
    bool operator==(const ConnectionEventCall& o) const {
        return chain == o.chain && code == o.code && emitter == o.emitter && index == o.index &&
               other == o.other && flags == o.flags && data == o.data;
    }
    static bool PassesUp(const KPlug* plug) { return ValueEventCall::PassesUp(plug); }
    // The owner hears it with the chain extended by the plug that passed it on.
    static constexpr bool kExtendsChain = true;
    bool To(KPlug* plug) const {
        return plug->NotifyConnectionEvent(chain, code, emitter, index, other, flags, data);
    }
};

struct KPlug::PairReplacingCall {
    static constexpr int kKind = 4;
    static constexpr bool kExtendsChain = false;
    KPlug* a;
    KPlug* b;
    bool operator==(const PairReplacingCall& o) const { return a == o.a && b == o.b; }
    static bool PassesUp(const KPlug* plug) { return plug->mOwner != nullptr; }
    bool To(KPlug* plug) const { return plug->IsPairReplacing(a, b); }
};

struct KPlug::ConnectionsChangedCall {
    static constexpr int kKind = 5;
    static constexpr bool kExtendsChain = false;
    KPlug* emitter;
    bool operator==(const ConnectionsChangedCall& o) const { return emitter == o.emitter; }
    static bool PassesUp(const KPlug* plug) { return plug->mOwner != nullptr; }
    bool To(KPlug* plug) const {
        plug->OnConnectionsChanged(emitter);
        return true;
    }
};

template <class Call>
bool KPlug::CallOwner(const Call& call) {
    KPlug* owner = mOwner;
    // An owner that keeps the call is called at once, also when a loop called this plug: the
    // loop then gets the owner's answer as if this plug had handed the call on.
    if (!Call::PassesUp(owner)) {
        if constexpr (Call::kExtendsChain) {
            const KPlugEventChain link{call.chain, this};
            Call up = call;
            up.chain = &link;
            return up.To(owner);
        } else {
            return call.To(owner);
        }
    }
    return CallOwnerChain(call);
}

template <class Call>
bool KPlug::CallOwnerChain(const Call& call) {
    if (OwnerCallSlot* slot = tOwnerCall;
        slot && slot->plug == this && slot->kind == Call::kKind && slot->same(slot->call, &call)) {
        slot->plug = nullptr;
        slot->handedBy = this;
        return true;  // the loop that called this plug answers
    }
    ChainLinks links;
    Call next = call;
    if constexpr (Call::kExtendsChain) next.chain = links.Add(call.chain, this);
    OwnerCallSlot slot;
    slot.kind = Call::kKind;
    slot.same = &SameCall<Call>;
    OwnerCallScope scope(slot);
    KPlug* owner = mOwner;
    for (;;) {
        slot.plug = owner;
        slot.call = &next;
        slot.handedBy = nullptr;
        const bool answer = next.To(owner);
        KPlug* from = slot.handedBy;
        if (!from) return answer;
        owner = from->mOwner;
        if constexpr (Call::kExtendsChain) next.chain = links.Add(next.chain, from);
    }
}

// ---------------------------------------------------------------- construction

KPlug::KPlug() : mChildIndex(-1) {
    ++gLivePlugs;
}

KPlug::~KPlug() {
    // A sub-plug destroyed before its owner must not stay in the owner's list, nor any child in
    // its owner's children.
    if (IsSubPlugWithOwner()) mOwner->RemoveSubPlug(this);
    DisconnectAll();
    // A plug closed before (every object of a teardown) has nothing left to detach.
    if (HasConnections() || HasOneWayTargets()) DetachRemainingConnections();
    if (mOwner) mOwner->ForgetChild(this);
    // Children outliving this plug stand alone from now on.
    if (mRare) {
        for (KPlug* child : mRare->children) {
            child->mOwner = nullptr;
            child->mChildIndex = -1;
        }
        mRare->children.clear();
    }
    ReleaseLinkRecord();
    mRare.Reset();
    --gLivePlugs;
}

IKObject* KPlug::GetInterface(int id) {
    if (id == kInterfaceIKObject || id == kInterfaceICallback || id == kInterfaceKPlug) {
        return this;
    }
    return nullptr;
}

void KPlug::Destroy() {
    delete this;
}

void KPlug::Init(void*) {}

void KPlug::Close() {
    NotifyObjectEvent(nullptr, kPlugObjectClose, this, nullptr, nullptr, 0);
    mFlags |= kPlugClosed;
    DisconnectAll();
}

void KPlug::EndUpdate() {}

bool KPlug::IsA(int typeId) const {
    for (const TypeInfo* info = GetClassTypeInfo(); info; info = info->mParent) {
        if (*info->mTypeId == typeId) return true;
    }
    return false;
}

int KPlug::GetTypeId() const {
    return *GetClassTypeInfo()->mTypeId;
}

const char* KPlug::GetTypeName() const {
    return GetClassTypeInfo()->mName;
}

KPlug::TypeInfo* KPlug::GetClassTypeInfo() const {
    return &sTypeInfo;
}

int KPlug::GetClassNumber() const {
    return 2;
}

const char* KPlug::GetClassLabel() const {
    return "";
}

KPlug* KPlug::CreatePlug(KPlugFilter*) {
    KPlug* plug = new KPlug();
    plug->Init(nullptr);
    return plug;
}

bool KPlug::IsPairReplacing(KPlug* a, KPlug* b) {
    return mOwner ? CallOwner(PairReplacingCall{a, b}) : false;
}

bool KPlug::IsReleasable(int) {
    return mOwner != nullptr;
}

void KPlug::OnConnectionsChanged(KPlug* emitter) {
    if (mOwner) CallOwner(ConnectionsChangedCall{emitter});
}

std::uint32_t KPlug::GetFlags() const {
    return 0;
}

KProperty* KPlug::GetPropertyAt(int) {
    return nullptr;
}

bool KPlug::IsAlive() const {
    return true;
}

void KPlug::BeginEdit() {
    SendConnectionEvent(kPlugBeginEdit, -1, nullptr, 0);
}

void KPlug::EndEdit() {
    SendConnectionEvent(kPlugEndEdit, -1, nullptr, 0);
}

void KPlug::BeforeDisconnect() {}

void KPlug::AfterDisconnect() {}

void KPlug::OnSourceLeavingUntold(KPlug*, bool) {}

bool KPlug::HasLivingDestination() const {
    const KPlugConnectionList& destinations = Destinations();
    for (int i = 0, count = destinations.GetCount(); i < count; ++i) {
        if (!destinations.GetPlug(i)->HasPlugFlag(kPlugDying)) return true;
    }
    return false;
}

void KPlug::ModifyPlugFlags(std::uint32_t bits, bool on) {
    if (on) {
        mFlags = static_cast<std::uint8_t>(mFlags | bits);
    } else {
        mFlags = static_cast<std::uint8_t>(mFlags & ~bits);
    }
}

// ---------------------------------------------------------------- events

template <class Call>
void KPlug::CallListeners(Call call) {
    if (!Few() || Few()->listeners.empty()) return;
    Seldom& rare = *Few();
    ++rare.dispatchDepth;
    // Listeners added by a callback wait for the next event; the vector may grow meanwhile, so
    // each listener is copied out before its call.
    const std::size_t count = rare.listeners.size();
    for (std::size_t i = 0; i < count && i < rare.listeners.size(); ++i) {
        const Listener listener = rare.listeners[i];
        if (listener.active) call(listener);
    }
    if (--rare.dispatchDepth == 0) PurgeListeners();
}

void KPlug::PurgeListeners() {
    if (!Few()) return;
    auto& listeners = Few()->listeners;
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [](const Listener& l) { return !l.active; }),
                    listeners.end());
}

bool KPlug::NotifyValueEvent(const KPlugEventChain* chain, int code, KPlug* emitter, void* a,
                             void* b, int c) {
    if (mOwner && !HasPlugFlag(kPlugView)) {
        return CallOwner(ValueEventCall{chain, code, emitter, a, b, c});
    }
    CallListeners([&](const Listener& l) {
        if (l.onValue) l.onValue(l.userData, chain, code, emitter, a, b, c);
    });
    return true;
}

bool KPlug::NotifyObjectEvent(const KPlugEventChain* chain, int code, KPlug* emitter, void* a,
                              void* b, int c) {
    if (mOwner && !HasPlugFlag(kPlugView)) {
        return CallOwner(ObjectEventCall{{chain, code, emitter, a, b, c}});
    }
    CallListeners([&](const Listener& l) {
        if (l.onObject) l.onObject(l.userData, chain, code, emitter, a, b, c);
    });
    return true;
}

bool KPlug::NotifyConnectionEvent(const KPlugEventChain* chain, int code, KPlug* emitter, int index,
                                  KPlug* other, int flags, void* data) {
    if (mOwner && !HasPlugFlag(kPlugView)) {
        return CallOwner(ConnectionEventCall{chain, code, emitter, index, other, flags, data});
    }
    CallListeners([&](const Listener& l) {
        if (l.onConnection)
            l.onConnection(l.userData, chain, code, emitter, index, other, flags, data);
    });
    return true;
}

bool KPlug::SendConnectionEvent(int code, int index, KPlug* other, int flags, void* data) {
    return NotifyConnectionEvent(nullptr, code, this, index, other, flags, data);
}

void KPlug::AddListener(void* userData, ValueEventCallback onValue, ObjectEventCallback onObject,
                        ConnectionEventCallback onConnection) {
    ToSetSeldom().listeners.push_back(Listener{userData, onValue, onObject, onConnection, true});
}

bool KPlug::RemoveListener(void* userData) {
    Seldom* few = Few();
    if (!few) return false;
    bool found = false;
    for (Listener& listener : few->listeners) {
        if (listener.active && listener.userData == userData) {
            listener.active = false;
            found = true;
        }
    }
    if (few->dispatchDepth == 0) PurgeListeners();
    return found;
}

// ---------------------------------------------------------------- queries

int KPlug::GetSrcConnectionFlags(int index) const {
    return index >= 0 && index < GetSrcCount() ? Sources().GetFlags(index) : 0;
}

int KPlug::GetDstConnectionFlags(int index) const {
    return index >= 0 && index < GetDstCount() ? Destinations().GetFlags(index) : 0;
}

namespace {
// The filter's answer. Every connection and disconnection asks it twice: the "None" filter,
// which most plugs have, answers without a call through the filter's table.
inline bool FilterAccepts(KPlugFilter* ownFilter, KPlug* plug) {
    if (ownFilter) return ownFilter->Accept(plug);
    return KPlug::sNoneTypeInfo.mFilter.KPlugFilter::Accept(plug);
}
}  // namespace

bool KPlug::AcceptsSrc(KPlug* plug) const {
    return HasPlugFlag(kPlugAcceptsSrc) && FilterAccepts(mRare ? mRare->filter : nullptr, plug);
}

bool KPlug::AcceptsDst(KPlug* plug) const {
    return HasPlugFlag(kPlugAcceptsDst) && FilterAccepts(mRare ? mRare->filter : nullptr, plug);
}

bool KPlug::AskSrc(KPlug* plug) {
    return AcceptsSrc(plug) && Emit(this, kPlugAskSrc, -1, plug, 0);
}

bool KPlug::AskDst(KPlug* plug) {
    return AcceptsDst(plug) && Emit(this, kPlugAskDst, -1, plug, 0);
}

// ---------------------------------------------------------------- connecting

bool KPlug::ConnectPlugs(KPlug* src, KPlug* beforeDst, KPlug* dst, KPlug* beforeSrc, int flags) {
    for (;;) {
        if (!src || !dst || src == dst) return false;
        if (dst->HasPlugFlag(kPlugOneWay)) flags |= kPlugConnectionOneWay;
        const bool oneWay = (flags & kPlugConnectionOneWay) != 0;
        if (!AsksToConnect(dst, true, src)) return false;
        if (!oneWay && !AsksToConnect(src, false, dst)) return false;
        if (!src->IsSubPlugWithOwner() && !dst->IsSubPlugWithOwner()) break;
        // A request made on a sub-plug is carried out on its owner, which must accept it too.
        if (src->IsSubPlugWithOwner()) src = src->mOwner;
        if (dst->IsSubPlugWithOwner()) dst = dst->mOwner;
    }
    return InsertConnection(src, beforeDst, dst, beforeSrc, flags);
}

bool KPlug::InsertConnection(KPlug* src, KPlug* beforeDst, KPlug* dst, KPlug* beforeSrc,
                             int flags) {
    const bool oneWay = (flags & kPlugConnectionOneWay) != 0;
    Emit(dst, kPlugBeforeAddSrc, -1, src, flags);
    if (!oneWay) Emit(src, kPlugBeforeAddDst, -1, dst, flags);

    int dstPosition = beforeSrc ? dst->FindSrc(beforeSrc) : -1;
    if (dstPosition < 0) dstPosition = dst->GetSrcCount();
    int srcPosition = -1;
    if (!oneWay) {
        srcPosition = beforeDst ? src->FindDst(beforeDst) : -1;
        if (srcPosition < 0) srcPosition = src->GetDstCount();
    }

    // Most connections join two plugs without sub-plugs: the two entries alone.
    if (dst->GetSubPlugCount() == 0 && (oneWay || src->GetSubPlugCount() == 0)) {
        InsertEnds(src, dst, dstPosition, srcPosition, flags);
        Emit(dst, kPlugAfterAddSrc, dstPosition, src, flags);
        if (!oneWay) Emit(src, kPlugAfterAddDst, srcPosition, dst, flags);
        return true;
    }

    // Sub-plugs that refuse are left alone; the others take the entry at their own position.
    std::vector<SubPlugPart> dstParts;
    if (dst->GetSubPlugCount() > 0) dstParts = dst->AskSubPlugs(src, true, dstPosition);
    std::vector<SubPlugPart> srcParts;
    if (!oneWay && src->GetSubPlugCount() > 0) {
        srcParts = src->AskSubPlugs(dst, false, srcPosition);
    }
    // Most connections have no part to tell: they skip the calls.
    if (!dstParts.empty()) NotifyParts(dstParts, kPlugBeforeAddSrc, src, flags, false);
    if (!srcParts.empty()) NotifyParts(srcParts, kPlugBeforeAddDst, dst, flags, false);

    const auto flagByte = static_cast<std::uint8_t>(flags);
    // Both ends or neither: an entry one side keeps of a connection the other never made would
    // name the other long after it is gone. The two ends' entries are noted in place: most
    // connections have no sub-plug taking part, and a block for two notes would cost them more
    // than the insertions.
    struct Made {
        KPlugConnectionList* list;
        int position;
    };
    std::array<Made, 2> ends{};
    std::size_t endsMade = 0;
    std::vector<Made> partsMade;
    if (!dstParts.empty() || !srcParts.empty()) partsMade.reserve(dstParts.size() + srcParts.size());
    try {
        KPlugConnectionList& dstList = dst->List(true);
        dstPosition = dstList.Insert(dstPosition, src, flagByte);
        ends[endsMade++] = {&dstList, dstPosition};
        if (oneWay) {
            src->AddOneWayTarget(dst);
        } else {
            KPlugConnectionList& srcList = src->List(false);
            srcPosition = srcList.Insert(srcPosition, dst, flagByte);
            ends[endsMade++] = {&srcList, srcPosition};
        }
        for (SubPlugPart& part : dstParts) {
            part.position = part.plug->List(true).Insert(part.position, src, flagByte);
            partsMade.push_back({&part.plug->List(true), part.position});
        }
        for (SubPlugPart& part : srcParts) {
            part.position = part.plug->List(false).Insert(part.position, dst, flagByte);
            partsMade.push_back({&part.plug->List(false), part.position});
        }
    } catch (...) {
        for (auto it = partsMade.rbegin(); it != partsMade.rend(); ++it) {
            it->list->Withdraw(it->position);
        }
        while (endsMade > 0) {
            const Made& made = ends[--endsMade];
            made.list->Withdraw(made.position);
        }
        throw;
    }

    Emit(dst, kPlugAfterAddSrc, dstPosition, src, flags);
    if (!oneWay) Emit(src, kPlugAfterAddDst, srcPosition, dst, flags);
    if (!dstParts.empty()) NotifyParts(dstParts, kPlugAfterAddSrc, src, flags, true);
    if (!srcParts.empty()) NotifyParts(srcParts, kPlugAfterAddDst, dst, flags, true);
    return true;
}

// Both ends or neither, as InsertConnection makes them when no sub-plug takes part; the
// positions become those the entries took.
void KPlug::InsertEnds(KPlug* src, KPlug* dst, int& dstPosition, int& srcPosition, int flags) {
    const bool oneWay = (flags & kPlugConnectionOneWay) != 0;
    const auto flagByte = static_cast<std::uint8_t>(flags);
    KPlugConnectionList& dstList = dst->List(true);
    dstPosition = dstList.Insert(dstPosition, src, flagByte);
    try {
        if (oneWay) {
            src->AddOneWayTarget(dst);
        } else {
            srcPosition = src->List(false).Insert(srcPosition, dst, flagByte);
        }
    } catch (...) {
        dstList.Withdraw(dstPosition);
        throw;
    }
}

std::vector<KPlug::SubPlugPart> KPlug::AskSubPlugs(KPlug* other, bool asSource, int ownerPosition) {
    std::vector<SubPlugPart> parts;
    // A copy: the handlers asked may add or drop sub-plugs.
    for (KPlug* sub : std::vector<KPlug*>(SubPlugs())) {
        if (asSource ? sub->AskSrc(other) : sub->AskDst(other)) {
            parts.push_back({sub, asSource ? sub->MapSrcPosition(ownerPosition)
                                           : sub->MapDstPosition(ownerPosition)});
        }
    }
    return parts;
}

namespace {

// Adds the part; a disconnection runs in teardowns too, so a part that finds no room is not told
// and the disconnection goes on. The first part takes room for every sub-plug that may follow
// (at most `more`) at once: growing one part at a time took three blocks for the four views a
// scene keeps.
template <class Part>
void AddPart(std::vector<Part>& parts, const Part& part, std::size_t more) {
    try {
        if (parts.capacity() == 0) parts.reserve(more + 1);
    } catch (const std::bad_alloc&) {
    }
    try {
        parts.push_back(part);
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

std::vector<KPlug::SubPlugPart> KPlug::AcceptingSubPlugs(KPlug* other, bool asSource) const {
    std::vector<SubPlugPart> parts;
    const auto& subs = SubPlugs();
    for (std::size_t i = 0; i < subs.size(); ++i) {
        KPlug* sub = subs[i];
        if (!(asSource ? sub->AcceptsSrc(other) : sub->AcceptsDst(other))) continue;
        AddPart(parts, SubPlugPart{sub, -1}, subs.size() - i - 1);
    }
    return parts;
}

// Every sub-plug holding the entry loses it, also one whose filter no longer accepts the other
// plug (a plug being destroyed has lost its derived type).
std::vector<KPlug::SubPlugPart> KPlug::RemoveFromSubPlugs(KPlug* other, bool asSource,
                                                          KPlugEntryKind kind) {
    std::vector<SubPlugPart> held;
    // By index: removing an entry changes no sub-plug list, and a copy of the list would take
    // memory on the way out of a destructor.
    const auto& subs = SubPlugs();
    for (std::size_t i = 0; i < subs.size(); ++i) {
        KPlug* sub = subs[i];
        if (!sub->mConnections) continue;
        const int position = RemoveEntry(sub->List(asSource), other, -1, kind);
        // The entry is gone whatever memory is left; only the part's event needs the room.
        if (position >= 0) AddPart(held, SubPlugPart{sub, position}, subs.size() - i - 1);
    }
    return held;
}

void KPlug::DropFromSubPlugs(KPlug* other, bool asSource, KPlugEntryKind kind) {
    const auto& subs = SubPlugs();
    for (std::size_t i = 0; i < subs.size(); ++i) {
        if (subs[i]->mConnections) RemoveEntry(subs[i]->List(asSource), other, -1, kind);
    }
}

bool KPlug::SubPlugsAreSilentViews() const {
    for (const KPlug* sub : SubPlugs()) {
        // A view of a class of its own might hear its events through its own overrides.
        if (!sub->HasPlugFlag(kPlugView) || sub->HasListeners() || typeid(*sub) != typeid(KPlug)) {
            return false;
        }
    }
    return true;
}

void KPlug::NotifyParts(const std::vector<SubPlugPart>& parts, int code, KPlug* other, int flags,
                        bool atPosition) {
    for (const SubPlugPart& part : parts) {
        Emit(part.plug, code, atPosition ? part.position : -1, other, flags);
    }
}

int KPlug::MapSrcPosition(int ownerPosition) const {
    if (!mOwner) return ownerPosition < 0 ? -1 : GetSrcCount();
    return MapPosition(mOwner->Sources(), Sources(), ownerPosition);
}

int KPlug::MapDstPosition(int ownerPosition) const {
    if (!mOwner) return ownerPosition < 0 ? -1 : GetDstCount();
    return MapPosition(mOwner->Destinations(), Destinations(), ownerPosition);
}

bool KPlug::Connect(KPlug* src, KPlug* dst, int flags) {
    return ConnectPlugs(src, nullptr, dst, nullptr, flags);
}

bool KPlug::ConnectSrc(KPlug* src, int flags) {
    return ConnectPlugs(src, nullptr, this, nullptr, flags);
}

bool KPlug::ConnectDst(KPlug* dst, int flags) {
    return ConnectPlugs(this, nullptr, dst, nullptr, flags);
}

bool KPlug::ConnectAt(int dstIndex, KPlug* dst, int srcIndex, int flags) {
    return ConnectPlugs(this, GetDst(dstIndex), dst, dst ? dst->GetSrc(srcIndex) : nullptr, flags);
}

bool KPlug::ConnectSrcAt(int index, KPlug* src, int flags) {
    return ConnectPlugs(src, nullptr, this, GetSrc(index), flags);
}

bool KPlug::ConnectDstAt(int index, KPlug* dst, int flags) {
    return ConnectPlugs(this, GetDst(index), dst, nullptr, flags);
}

// ---------------------------------------------------------------- disconnecting

bool KPlug::DisconnectPlugs(KPlug* src, KPlug* dst) {
    while (src && src->IsSubPlugWithOwner()) src = src->mOwner;
    while (dst && dst->IsSubPlugWithOwner()) dst = dst->mOwner;
    if (!src || !dst) return false;
    if (!dst->AcceptsSrc(src) || !src->AcceptsDst(dst)) return false;
    if (src->HasPlugFlag(kPlugDying) && dst->HasPlugFlag(kPlugDying) && !src->HasOneWayTargets() &&
        dst->HasOnlySilentViews() && src->HasOnlySilentViews()) {
        return RemovePairUntold(src, dst);
    }
    // Entries are removed as the pairs they were made as: the last source entry decides, and a
    // one-way one has no partner among the source's destinations (a two-way entry made before
    // it still has one there, which stays).
    std::uint8_t srcFlags = 0;
    const int srcEntry = dst->Sources().FindLast(src, &srcFlags);
    const bool oneWayEntry = srcEntry >= 0 && IsOneWayEntry(srcFlags);
    const int dstEntry = oneWayEntry ? -1 : src->FindDst(dst);
    if (srcEntry < 0 && dstEntry < 0) return false;
    const KPlugEntryKind kind = oneWayEntry ? KPlugEntryKind::kOneWay : KPlugEntryKind::kTwoWay;

    // A plug that a teardown is destroying and that nobody hears through is not told.
    const bool tellDst = !dst->HasPlugFlag(kPlugDying);
    const bool tellSrc = !src->HasPlugFlag(kPlugDying);
    if (!tellDst && !tellSrc && dst->HasOnlySilentViews() && src->HasOnlySilentViews()) {
        return RemoveUntold(src, dst, srcEntry, dstEntry, kind);
    }
    return RemoveTold(src, dst, srcEntry, dstEntry, kind);
}

// The removal with its events, for a pair that someone hears of. Apart from DisconnectPlugs, so
// that the untold removals of a teardown do not pay for its frame.
bool KPlug::RemoveTold(KPlug* src, KPlug* dst, int srcEntry, int dstEntry, KPlugEntryKind kind) {
    const bool oneWayEntry = kind == KPlugEntryKind::kOneWay;
    const bool tellDst = !dst->HasPlugFlag(kPlugDying);
    const bool tellSrc = !src->HasPlugFlag(kPlugDying);
    std::vector<SubPlugPart> dstSubs;
    std::vector<SubPlugPart> srcSubs;
    if (srcEntry >= 0 && dst->GetSubPlugCount() > 0) dstSubs = dst->AcceptingSubPlugs(src, true);
    if (dstEntry >= 0 && src->GetSubPlugCount() > 0) srcSubs = src->AcceptingSubPlugs(dst, false);
    dst->BeforeDisconnect();
    src->BeforeDisconnect();
    if (srcEntry >= 0 && tellDst) dst->SendConnectionEvent(kPlugBeforeRemoveSrc, srcEntry, src, 0);
    // Mostly every destination of an untold plug is dying too: one look settles that.
    const bool passOn = srcEntry >= 0 && !tellDst && dst->HasLivingDestination();
    if (passOn) dst->OnSourceLeavingUntold(src, false);
    if (dstEntry >= 0 && tellSrc) src->SendConnectionEvent(kPlugBeforeRemoveDst, dstEntry, dst, 0);
    NotifyParts(dstSubs, kPlugBeforeRemoveSrc, src, 0, false);
    NotifyParts(srcSubs, kPlugBeforeRemoveDst, dst, 0, false);

    // Handlers may have disconnected the pair meanwhile: what is removed now is an entry of the
    // kind decided above, on both ends of a two-way one, or nothing.
    const int removedSrc = srcEntry >= 0 ? RemoveEntry(dst->List(true), src, srcEntry, kind) : -1;
    if (removedSrc >= 0 && oneWayEntry) src->RemoveOneWayTarget(dst);
    const bool pairGone = srcEntry >= 0 && removedSrc < 0;
    const int removedDst = dstEntry >= 0 && !pairGone
                               ? RemoveEntry(src->List(false), dst, dstEntry, KPlugEntryKind::kAny)
                               : -1;
    std::vector<SubPlugPart> dstHeld;
    std::vector<SubPlugPart> srcHeld;
    // The sub-plugs' entries are the owner's: unless the pair is connected both ways, the last
    // one in a sub-plug is of the kind removed.
    if (removedSrc >= 0 && dst->GetSubPlugCount() > 0) {
        const bool bothKinds = oneWayEntry ? src->HasDst(dst) : src->HasOneWayTarget(dst);
        dstHeld = dst->RemoveFromSubPlugs(src, true, bothKinds ? kind : KPlugEntryKind::kAny);
    }
    if (removedDst >= 0 && src->GetSubPlugCount() > 0) {
        srcHeld = src->RemoveFromSubPlugs(dst, false, KPlugEntryKind::kAny);
    }

    if (removedSrc >= 0 && tellDst) {
        dst->SendConnectionEvent(kPlugAfterRemoveSrc, removedSrc, src, 0);
    }
    if (removedSrc >= 0 && passOn) dst->OnSourceLeavingUntold(src, true);
    if (removedDst >= 0 && tellSrc) {
        src->SendConnectionEvent(kPlugAfterRemoveDst, removedDst, dst, 0);
    }
    NotifyParts(dstHeld, kPlugAfterRemoveSrc, src, 0, true);
    NotifyParts(srcHeld, kPlugAfterRemoveDst, dst, 0, true);
    dst->AfterDisconnect();
    src->AfterDisconnect();

    if (!tellDst && !tellSrc) return true;
    if (src->IsPairReplacing(dst, src)) return true;
    if (tellDst) dst->OnConnectionsChanged(dst);
    if (tellSrc) src->OnConnectionsChanged(src);
    return true;
}

// Two plugs a teardown is destroying, neither heard through nor with sub-plugs other than silent
// views: their entries go as DisconnectPlugs removes them, the views' with them, and nothing else
// happens. (A scene's objects are mostly listed by the manager, whose list keeps a view of one
// class or another: every one of them leaving it told cost more than the rest of its teardown.)
bool KPlug::RemoveUntold(KPlug* src, KPlug* dst, int srcEntry, int dstEntry, KPlugEntryKind kind) {
    dst->BeforeDisconnect();
    src->BeforeDisconnect();
    const bool passOn = srcEntry >= 0 && dst->HasLivingDestination();
    if (passOn) dst->OnSourceLeavingUntold(src, false);
    const bool oneWayEntry = kind == KPlugEntryKind::kOneWay;
    const int removedSrc = srcEntry >= 0 ? RemoveEntry(dst->List(true), src, srcEntry, kind) : -1;
    if (removedSrc >= 0 && oneWayEntry) src->RemoveOneWayTarget(dst);
    const int removedDst = dstEntry >= 0 && !(srcEntry >= 0 && removedSrc < 0)
                               ? RemoveEntry(src->List(false), dst, dstEntry, KPlugEntryKind::kAny)
                               : -1;
    // As RemoveTold takes them out of the sub-plugs.
    if (removedSrc >= 0 && dst->GetSubPlugCount() > 0) {
        const bool bothKinds = oneWayEntry ? src->HasDst(dst) : src->HasOneWayTarget(dst);
        dst->DropFromSubPlugs(src, true, bothKinds ? kind : KPlugEntryKind::kAny);
    }
    if (removedDst >= 0 && src->GetSubPlugCount() > 0) {
        src->DropFromSubPlugs(dst, false, KPlugEntryKind::kAny);
    }
    if (removedSrc >= 0 && passOn) dst->OnSourceLeavingUntold(src, true);
    dst->AfterDisconnect();
    src->AfterDisconnect();
    return true;
}

// RemoveUntold for a source that makes no one-way connections: each of its entries in the
// destination's sources is then half of a two-way pair, the other half in its own destinations,
// so the shorter of the two lists tells whether the pair is connected, and the last entry on each
// end goes straight from its place. (A teardown of the manager takes every object off its list
// this way: the long list looked up as an index first, to remove the entry by index, cost as much
// as the removal itself.)
bool KPlug::RemovePairUntold(KPlug* src, KPlug* dst) {
    const KPlugConnectionList& sources = dst->Sources();
    const KPlugConnectionList& destinations = src->Destinations();
    const bool listed = sources.GetCount() <= destinations.GetCount() ? sources.Contains(src)
                                                                      : destinations.Contains(dst);
    if (!listed) return false;
    dst->BeforeDisconnect();
    src->BeforeDisconnect();
    const bool passOn = dst->HasLivingDestination();
    if (passOn) dst->OnSourceLeavingUntold(src, false);
    // As RemoveUntold: when the hooks took the source's entry away, the pair is left alone.
    const bool removedSrc = dst->List(true).RemoveLast(src);
    const bool removedDst = removedSrc && src->List(false).RemoveLast(dst);
    if (removedSrc && dst->GetSubPlugCount() > 0) {
        dst->DropFromSubPlugs(src, true, KPlugEntryKind::kAny);
    }
    if (removedDst && src->GetSubPlugCount() > 0) {
        src->DropFromSubPlugs(dst, false, KPlugEntryKind::kAny);
    }
    if (removedSrc && passOn) dst->OnSourceLeavingUntold(src, true);
    dst->AfterDisconnect();
    src->AfterDisconnect();
    return true;
}

// Whether this dying plug's lists can lose entries untold: nobody hears of it, no sub-plug takes
// part, and no living destination is to be passed the news of a source leaving (sources), nor is
// any of its entries elsewhere a one-way one, whose pair takes the search by kind (destinations).
bool KPlug::CanDetachUntold(bool sources) const {
    if (!HasPlugFlag(kPlugDying) || !HasOnlySilentViews() || IsSubPlugWithOwner()) return false;
    return !(sources ? HasLivingDestination() : Few() && Few()->oneWayTargets);
}

// Whether the entry of other at the index could go through RemoveUntold: other is dying and
// heard by nobody, no filter refuses, the entry is no one-way one, and other has no living
// destination to pass the news to.
// Inline: it runs for every entry of the lists a teardown empties.
inline bool KPlug::CanDetachEntryUntold(bool sources, KPlug* other, int index) const {
    if (!other->HasPlugFlag(kPlugDying) || !other->HasOnlySilentViews() ||
        other->IsSubPlugWithOwner()) {
        return false;
    }
    // AcceptsSrc and AcceptsDst, without a call each.
    const auto admits = [](const KPlug* plug, std::uint32_t flag, KPlug* with) {
        return plug->HasPlugFlag(flag) &&
               FilterAccepts(plug->mRare ? plug->mRare->filter : nullptr, with);
    };
    KPlug* self = const_cast<KPlug*>(this);
    KPlug* src = sources ? other : self;
    KPlug* dst = sources ? self : other;
    if (!admits(dst, kPlugAcceptsSrc, src) || !admits(src, kPlugAcceptsDst, dst)) return false;
    return sources ? !IsOneWayEntry(Sources().GetFlags(index)) : !other->HasLivingDestination();
}

// A dying plug's whole list, but keep's entries, from its end. An entry that can go untold goes
// from its end, its pair from the other plug's list, as DisconnectPlugs would remove them, with the
// same hooks and without looking the pair up again on this side; any other entry goes through
// DisconnectPlugs. Each entry is judged as it is reached, in the walk that removes it: a teardown
// empties lists of thousands (a root's children, a shared attribute's nodes), and a walk that only
// judged them first touched each of those objects once more.
bool KPlug::DetachUntold(bool sources, const KPlug* keep) {
    if (!mConnections) return true;
    KPlugConnectionList& own = sources ? mConnections->sources : mConnections->destinations;
    if (own.GetCount() == 0) return true;
    if (!CanDetachUntold(sources)) return false;
    own.DropIndex();
    // Listeners told of one entry's removal may change this plug: what follows is judged again.
    bool untold = true;
    for (int i = own.GetCount() - 1; i >= 0; i = std::min(i - 1, own.GetCount() - 1)) {
        KPlug* other = own.GetPlug(i);
        if (!other || other == keep) continue;
        KPlug* src = sources ? other : this;
        KPlug* dst = sources ? this : other;
        if (!untold || !CanDetachEntryUntold(sources, other, i)) {
            DisconnectPlugs(src, dst);
            untold = CanDetachUntold(sources);
            continue;
        }
        dst->BeforeDisconnect();
        src->BeforeDisconnect();
        const bool paired = other->List(!sources).RemoveLast(this);
        if (paired && other->GetSubPlugCount() > 0) {
            other->DropFromSubPlugs(this, !sources, KPlugEntryKind::kAny);
        }
        // The hooks could have changed the list: only the entry looked at goes.
        if (i < own.GetCount() && own.GetPlug(i) == other) {
            own.RemoveAt(i);
            if (GetSubPlugCount() > 0) DropFromSubPlugs(other, sources, KPlugEntryKind::kAny);
        }
        dst->AfterDisconnect();
        src->AfterDisconnect();
    }
    return true;
}

bool KPlug::DisconnectSrc(KPlug* src) {
    return DisconnectPlugs(src, this);
}

bool KPlug::DisconnectDst(KPlug* dst) {
    return DisconnectPlugs(this, dst);
}

bool KPlug::DisconnectSrcAt(int index) {
    KPlug* src = GetSrc(index);
    return src ? DisconnectPlugs(src, this) : false;
}

bool KPlug::DisconnectDstAt(int index) {
    KPlug* dst = GetDst(index);
    return dst ? DisconnectPlugs(this, dst) : false;
}

// Handlers may disconnect further entries during the walk: after each step the walk goes on from
// the smaller of the next index and the new last index, so it always ends.
void KPlug::DisconnectAllSrc() {
    // A plug being destroyed loses its whole list from the end: the map of a long one would only
    // be kept in step entry by entry until it is empty.
    if (HasPlugFlag(kPlugDying)) {
        if (DetachUntold(true, nullptr)) return;
        DropListIndex(true);
    }
    int index = GetSrcCount() - 1;
    while (index >= 0) {
        if (KPlug* src = GetSrc(index)) DisconnectPlugs(src, this);
        index = std::min(index - 1, GetSrcCount() - 1);
    }
}

void KPlug::DisconnectAllDst() {
    if (HasPlugFlag(kPlugDying)) {
        if (DetachUntold(false, nullptr)) return;
        DropListIndex(false);
    }
    int index = GetDstCount() - 1;
    while (index >= 0) {
        if (KPlug* dst = GetDst(index)) DisconnectPlugs(this, dst);
        index = std::min(index - 1, GetDstCount() - 1);
    }
}

void KPlug::DropListIndex(bool sources) {
    if (mConnections) List(sources).DropIndex();
}

void KPlug::DisconnectAll() {
    // Closing and destruction both ask: the second time there is nothing left.
    if (!HasConnections() && GetSubPlugCount() == 0) return;
    if (!HasPlugFlag(kPlugSubPlug)) {
        DisconnectAllSrc();
        DisconnectAllDst();
    }
    ReleaseSubPlugs();
}

// ---------------------------------------------------------------- teardown safety

void KPlug::AddOneWayTarget(KPlug* dst) {
    auto& targets = ToSetSeldom().oneWayTargets;
    if (!targets) targets = std::make_unique<std::unordered_map<KPlug*, int>>();
    ++(*targets)[dst];
}

bool KPlug::HasOneWayTarget(const KPlug* dst) const {
    return Few() && Few()->oneWayTargets &&
           Few()->oneWayTargets->count(const_cast<KPlug*>(dst)) > 0;
}

void KPlug::RemoveOneWayTarget(KPlug* dst) {
    if (!Few() || !Few()->oneWayTargets) return;
    auto& targets = *Few()->oneWayTargets;
    auto found = targets.find(dst);
    if (found != targets.end() && --found->second <= 0) targets.erase(found);
}

void KPlug::ForgetSource(KPlug* plug) {
    if (mConnections) RemoveEveryEntry(mConnections->sources, plug);
    for (KPlug* sub : SubPlugs()) {
        if (sub->mConnections) RemoveEveryEntry(sub->mConnections->sources, plug);
    }
}

void KPlug::ForgetDestination(KPlug* plug) {
    if (mConnections) RemoveEveryEntry(mConnections->destinations, plug);
    for (KPlug* sub : SubPlugs()) {
        if (sub->mConnections) RemoveEveryEntry(sub->mConnections->destinations, plug);
    }
    if (Few() && Few()->oneWayTargets) Few()->oneWayTargets->erase(plug);
}

void KPlug::DropMirrors() {
    ReleaseConnections();
}

void KPlug::DetachAllConnections() {
    for (int i = 0; i < GetSrcCount(); ++i) Sources().GetPlug(i)->ForgetDestination(this);
    for (int i = 0; i < GetDstCount(); ++i) Destinations().GetPlug(i)->ForgetSource(this);
    if (Few() && Few()->oneWayTargets) {
        for (const auto& target : *Few()->oneWayTargets) target.first->ForgetSource(this);
    }
    if (Seldom* few = Few()) few->oneWayTargets.reset();
    DropMirrors();
}

void KPlug::ForgetChild(KPlug* child) {
    const auto index = static_cast<std::size_t>(child->mChildIndex);
    if (!mRare || child->mChildIndex < 0 || index >= mRare->children.size() ||
        mRare->children[index] != child) {
        return;
    }
    Rare::ChildList& children = mRare->children;
    // The order of the children means nothing: the last one takes the place.
    KPlug* last = children.back();
    children[index] = last;
    last->mChildIndex = child->mChildIndex;
    children.pop_back();
    child->mChildIndex = -1;
}

// Connections that DisconnectAll could not remove (one-way connections out of this plug, which
// its own lists do not show, and any that a flag or filter refused to break) would leave the
// other plugs pointing at freed memory: they are dropped from the other side without events.
void KPlug::DetachRemainingConnections() {
    if (!IsSubPlugWithOwner()) {
        for (int i = 0; i < GetSrcCount(); ++i) Sources().GetPlug(i)->ForgetDestination(this);
        for (int i = 0; i < GetDstCount(); ++i) Destinations().GetPlug(i)->ForgetSource(this);
        if (Few() && Few()->oneWayTargets) {
            for (const auto& target : *Few()->oneWayTargets) target.first->ForgetSource(this);
        }
    }
    if (Seldom* few = Few()) few->oneWayTargets.reset();
}

// ---------------------------------------------------------------- replacing

void KPlug::SignalReplace(int code, KPlug* other, KPlug* newPlug) {
    NotifyConnectionEvent(nullptr, code, this, -1, other, 0, newPlug);
    for (KPlug* sub : std::vector<KPlug*>(SubPlugs())) {
        sub->NotifyConnectionEvent(nullptr, code, this, -1, other, 0, newPlug);
    }
}

bool KPlug::ReplaceSrc(KPlug* oldSrc, KPlug* newSrc, int index) {
    const int position = FindSrc(oldSrc);
    if (position < 0 || !oldSrc) return false;
    SignalReplace(kPlugReplaceDstSideBegin, oldSrc, newSrc);
    oldSrc->SignalReplace(kPlugReplaceSrcSideBegin, this, newSrc);
    bool connected = false;
    if (DisconnectSrcAt(position)) {
        KPlug* beforeDst = newSrc ? newSrc->GetDst(index) : nullptr;
        connected = ConnectPlugs(newSrc, beforeDst, this, GetSrc(position), 0);
    }
    SignalReplace(kPlugReplaceDstSideEnd, oldSrc, newSrc);
    oldSrc->SignalReplace(kPlugReplaceSrcSideEnd, this, newSrc);
    oldSrc->OnConnectionsChanged(oldSrc);
    OnConnectionsChanged(this);
    return connected;
}

bool KPlug::ReplaceDst(KPlug* oldDst, KPlug* newDst, int index) {
    const int position = FindDst(oldDst);
    if (position < 0 || !oldDst) return false;
    oldDst->SignalReplace(kPlugReplaceDstSideBegin, this, newDst);
    SignalReplace(kPlugReplaceSrcSideBegin, oldDst, newDst);
    bool connected = false;
    if (DisconnectDstAt(position)) {
        KPlug* beforeSrc = newDst ? newDst->GetSrc(index) : nullptr;
        connected = ConnectPlugs(this, GetDst(position), newDst, beforeSrc, 0);
    }
    oldDst->SignalReplace(kPlugReplaceDstSideEnd, this, newDst);
    SignalReplace(kPlugReplaceSrcSideEnd, oldDst, newDst);
    oldDst->OnConnectionsChanged(oldDst);
    OnConnectionsChanged(this);
    return connected;
}

bool KPlug::SetSrc(int index, KPlug* plug) {
    if (index >= GetSrcCount()) return ConnectSrc(plug);
    return ReplaceSrc(GetSrc(index), plug, -1);
}

bool KPlug::SetDst(int index, KPlug* plug) {
    if (index >= GetDstCount()) return ConnectDst(plug);
    return ReplaceDst(GetDst(index), plug, -1);
}

// ---------------------------------------------------------------- owners and sub-plugs

bool KPlug::SetOwner(KPlug* owner) {
    if (owner == mOwner) return false;
    // An owner chain leading back here would send forwarded events and sub-plug requests round
    // in circles. A plug that owns none cannot be above the new owner.
    if (owner && (owner == this || (mRare && !mRare->children.empty() && IsOrOwns(owner)))) {
        return false;
    }
    if (owner) {
        SetOwner(nullptr);
        mOwner = owner;
        Rare::ChildList& siblings = owner->ToSet().children;
        mChildIndex = static_cast<int>(siblings.size());
        siblings.push_back(this);
        if (HasPlugFlag(kPlugSubPlug)) owner->AddSubPlug(this);
    } else {
        if (HasPlugFlag(kPlugSubPlug)) mOwner->RemoveSubPlug(this);
        mOwner->ForgetChild(this);
        mOwner = nullptr;
    }
    return true;
}

// Up from the plug and down from this one by turns, each walk one step at a time, so that the
// answer costs what the shorter walk costs: a chain built from either end stays linear.
bool KPlug::IsOrOwns(const KPlug* plug) const {
    if (plug == this) return true;
    if (!mRare || mRare->children.empty()) return false;
    // Most owner chains are short: a few steps up settle them.
    const KPlug* up = plug;
    for (int step = 0; step < 16; ++step) {
        up = up->mOwner;
        if (!up) return false;
        if (up == this) return true;
    }
    std::vector<const KPlug*> below{this};
    std::size_t next = 0;
    std::size_t child = 0;
    for (;;) {
        up = up->mOwner;
        if (!up) return false;
        if (up == this) return true;
        // One child of the next plug below.
        while (next < below.size()) {
            const KPlug* at = below[next];
            const Rare::ChildList* children = at->mRare ? &at->mRare->children : nullptr;
            if (!children || child >= children->size()) {
                ++next;
                child = 0;
                continue;
            }
            const KPlug* found = (*children)[child++];
            if (found == plug) return true;
            below.push_back(found);
            break;
        }
        if (next >= below.size()) return false;
    }
}

bool KPlug::AddChild(KPlug* child) {
    if (!child || child->mOwner == this) return false;
    return child->SetOwner(this);
}

void KPlug::ReserveChildren(int count) {
    if (count > 0) ToSet().children.reserve(static_cast<std::size_t>(count));
}

bool KPlug::RemoveChild(KPlug* child) {
    if (!child || child->mOwner != this) return false;
    child->SetOwner(nullptr);
    return true;
}

void KPlug::SetFilterAndFlags(KPlugFilter* filter, std::uint32_t subPlugFlag) {
    KPlugFilter* none = GetTypeInfo(-1);
    if (filter && filter != none) {
        ToSet().filter = filter;
    } else if (mRare) {
        mRare->filter = nullptr;
    }
    const bool wanted = (subPlugFlag & kPlugSubPlug) != 0;
    if (wanted == HasPlugFlag(kPlugSubPlug)) return;
    // A sub-plug that stops mirroring leaves its owner's list, and its copies with it.
    if (!wanted && IsSubPlugWithOwner()) mOwner->RemoveSubPlug(this);
    ModifyPlugFlags(kPlugSubPlug, wanted);
    if (wanted && mOwner) mOwner->AddSubPlug(this);
}

void KPlug::AddSubPlug(KPlug* sub) {
    if (!sub) return;
    // From now on the sub-plug's lists mirror this plug's: connections it made on its own end
    // here, without events, as when it is destroyed.
    sub->DetachAllConnections();
    ToSetSeldom().subPlugs.push_back(sub);
    // The filters only read: this plug's lists stay as they are while the sub-plug's fill.
    Sources().ForEachEntry([sub](KPlug* src, std::uint8_t flags) {
        if (sub->AcceptsSrc(src)) sub->List(true).Insert(-1, src, flags);
    });
    Destinations().ForEachEntry([sub](KPlug* dst, std::uint8_t flags) {
        if (sub->AcceptsDst(dst)) sub->List(false).Insert(-1, dst, flags);
    });
}

bool KPlug::RemoveSubPlug(KPlug* sub) {
    if (!Few()) return false;
    std::vector<KPlug*>& subs = Few()->subPlugs;
    auto found = std::find(subs.rbegin(), subs.rend(), sub);
    if (found == subs.rend()) return false;
    subs.erase(std::next(found).base());
    // Its lists only mirrored this plug's; kept, they would outlive the plugs they name.
    sub->DropMirrors();
    return true;
}

KPlug* KPlug::FindSubPlug(const KPlugFilter* filter) {
    if (!filter || filter->IsEqual(&sNoneTypeInfo.mFilter) || filter->IsEqual(&sTypeInfo.mFilter)) {
        return this;
    }
    const std::vector<KPlug*>& subs = SubPlugs();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (filter->IsEqual((*it)->GetFilter())) return *it;
    }
    return nullptr;
}

KPlug* KPlug::GetSubPlug(KPlugFilter* filter) {
    if (KPlug* found = FindSubPlug(filter)) return found;
    KPlug* view = CreatePlug(filter);
    if (!view) return nullptr;
    AddChild(view);
    view->SetFilterAndFlags(filter, kPlugSubPlug);
    view->mFlags |= kPlugView;
    return view;
}

const std::vector<KPlug*>& KPlug::SubPlugs() const {
    static const std::vector<KPlug*> kNone;
    return Few() ? Few()->subPlugs : kNone;
}

KPlug* KPlug::GetSubPlugAt(int index) const {
    return index >= 0 && index < GetSubPlugCount() ? SubPlugs()[static_cast<std::size_t>(index)]
                                                   : nullptr;
}

// Views belong to this plug and are destroyed; other sub-plugs are let go and lose their owner,
// which no longer lists them and may be destroyed before them.
void KPlug::ReleaseSubPlugs() {
    while (Few() && !Few()->subPlugs.empty()) {
        KPlug* sub = Few()->subPlugs.back();
        Few()->subPlugs.pop_back();
        if (sub->HasPlugFlag(kPlugView)) {
            sub->mFlags |= kPlugClosed;
            sub->Destroy();
        } else {
            sub->DropMirrors();
            ForgetChild(sub);
            sub->mOwner = nullptr;
        }
    }
}
