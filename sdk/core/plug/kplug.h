#pragma once
// KPlug: the root of the older object layer. A plug has a registered type, an owner, ordered
// source and destination connections, a filter that decides which plugs it accepts, and sub-plugs
// that mirror the owner's connections of one type. Connections are made and broken through a
// fixed protocol of connection events (ask, before, after) that subclasses override to react.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/plug/kinterface.h"
#include "core/plug/kplug_connection_list.h"
#include "core/support/kowned_or_placed.h"
#include "core/support/ksmall_list.h"

class KObject;
class KPlug;
class KProperty;
class KVizObject;
class KVizPlug;
struct KPlugLinkRecord;

// Connection event codes, as the receiving plug sees them.
enum KPlugConnectionEvent : int {
    kPlugAskSrc = 0,           // to the destination: may the source connect? false refuses
    kPlugAskDst = 1,           // to the source: may it connect to the destination? false refuses
    kPlugBeforeAddSrc = 2,     // to the destination, before insertion
    kPlugBeforeAddDst = 3,     // to the source (two-way connections only)
    kPlugAfterAddSrc = 4,      // to the destination, with the insertion position
    kPlugAfterAddDst = 5,      // to the source (two-way connections only)
    kPlugBeforeRemoveSrc = 6,  // to the destination, with the position of the entry
    kPlugBeforeRemoveDst = 7,  // to the source
    kPlugAfterRemoveSrc = 8,   // to the destination, with the removed position
    kPlugAfterRemoveDst = 9,   // to the source
    kPlugReplaceSrcSideBegin = 10,  // to the source side of a replacement; data: the new plug
    kPlugReplaceSrcSideEnd = 11,
    kPlugReplaceDstSideBegin = 12,  // to the destination side of a replacement
    kPlugReplaceDstSideEnd = 13,
    kPlugBeginEdit = 16,
    kPlugEndEdit = 17,
};

// Value events around every property write, and object events.
enum KPlugValueEvent : int { kPlugValueBeforeSet = 20, kPlugValueAfterSet = 21 };
enum KPlugObjectEvent : int { kPlugObjectClose = 23 };

// Plug flag bits.
enum KPlugFlag : std::uint32_t {
    kPlugAcceptsSrc = 0x01,   // other plugs may connect into it
    kPlugAcceptsDst = 0x02,   // it may connect to other plugs
    kPlugOneWay = 0x04,       // connections into it are recorded in its source list only
    kPlugSubPlug = 0x08,      // mirrors its owner's connections; requests go to the owner
    kPlugView = 0x10,         // a sub-plug made by GetSubPlug; its owner destroys it
    kPlugDestroyable = 0x20,  // object lists may destroy it
    kPlugClosed = 0x40,       // Close has run; destructors skip their teardown
    // Destroyed by a teardown under way, and nothing hears of its connections going (see
    // KObject::MarkDying): the events that would announce them to it alone are left out.
    kPlugDying = 0x80,
};
constexpr std::uint32_t kPlugInitialFlags = 0x23;
// Bit of a connection's flag byte (the connect call's flags) that marks it one-way.
constexpr int kPlugConnectionOneWay = 0x04;

// Which entries of a pair a removal may take: one-way entries (flag bit kPlugConnectionOneWay),
// two-way ones, or either.
enum class KPlugEntryKind { kAny, kTwoWay, kOneWay };

// The plugs a connection event was forwarded through on its way up the owner chain.
struct KPlugEventChain {
    const KPlugEventChain* previous;  // the chain the forwarding plug received
    KPlug* plug;                      // the plug that forwarded the event
};

// Decides which plugs a plug accepts, by the registered type id its variable holds. A filter
// whose type id is -1 (the "None" filter) accepts every plug.
class KPlugFilter {
public:
    constexpr explicit KPlugFilter(int* typeId) : mTypeId(typeId) {}
    virtual ~KPlugFilter() = default;
    KPlugFilter(const KPlugFilter&) = delete;
    KPlugFilter& operator=(const KPlugFilter&) = delete;

    virtual bool Accept(KPlug* plug) const;
    virtual bool IsTypeId(int typeId) const;
    virtual bool IsEqual(const KPlugFilter* other) const;
    virtual int GetTypeId() const;

protected:
    int* mTypeId;
};

class KPlug : public ICallback {
public:
    using CreatorFunction = KPlug* (*)();

    // A class's record in the process-wide type table. The type id variable receives the slot
    // the record is registered at; the embedded filter accepts plugs of the class.
    struct TypeInfo {
        constexpr TypeInfo(int* typeId, TypeInfo* parent, const char* name, bool owned = false)
            : mTypeId(typeId),
              mParent(parent),
              mFilter(typeId),
              mName(name),
              mOwned(owned),
              mCreator(nullptr) {}
        int* mTypeId;
        TypeInfo* mParent;
        KPlugFilter mFilter;
        const char* mName;
        bool mOwned;  // allocated with new; freed by the last LibraryRelease
        CreatorFunction mCreator;
    };

    // Listener callbacks receive the listener's user data followed by the event's arguments.
    using ValueEventCallback = void (*)(void* userData, const KPlugEventChain* chain, int code,
                                        KPlug* emitter, void* a, void* b, int c);
    using ObjectEventCallback = ValueEventCallback;
    using ConnectionEventCallback = void (*)(void* userData, const KPlugEventChain* chain, int code,
                                             KPlug* emitter, int index, KPlug* other, int flags,
                                             void* data);

    // Slots of the type table: -1 .. kTypeTableLast.
    static constexpr int kTypeTableLast = 698;

    // The records preset in the type table before any initialiser runs: "None" (-1), KObject (1)
    // and KPlug (2). The older object class takes its identity from the KObject record.
    static int sNoneTypeId;
    static TypeInfo sNoneTypeInfo;
    static int sObjectTypeId;
    static TypeInfo sObjectTypeInfo;
    static int sTypeId;
    static TypeInfo sTypeInfo;

    KPlug();
    KPlug(const KPlug&) = delete;
    KPlug& operator=(const KPlug&) = delete;

    // ---- virtual operations ----
    // This plug for kInterfaceIKObject, kInterfaceICallback and kInterfaceKPlug; null otherwise.
    IKObject* GetInterface(int id) override;
    void Destroy() override;
    ~KPlug() override;
    virtual void Init(void* data);
    // Object event 23, the closed flag, then DisconnectAll.
    virtual void Close();
    virtual void EndUpdate();
    // Type identity. The defaults answer from GetClassTypeInfo (IsA walks the parent records),
    // so a subclass with a record of its own overrides GetClassTypeInfo and GetClassNumber.
    virtual bool IsA(int typeId) const;
    virtual int GetTypeId() const;
    virtual const char* GetTypeName() const;
    virtual TypeInfo* GetClassTypeInfo() const;
    virtual int GetClassNumber() const;
    virtual const char* GetClassLabel() const;
    // A new plain plug (Init with null); views are made with it.
    virtual KPlug* CreatePlug(KPlugFilter* filter);
    virtual bool IsPairReplacing(KPlug* a, KPlug* b);
    virtual bool IsReleasable(int mode);
    // A plug with an owner that is not a view passes events up to its owner; a plug without
    // owner, or a view, calls its listeners. Connection events reach the owner with the chain
    // extended by the forwarding plug.
    virtual bool NotifyValueEvent(const KPlugEventChain* chain, int code, KPlug* emitter, void* a,
                                  void* b, int c);
    virtual bool NotifyObjectEvent(const KPlugEventChain* chain, int code, KPlug* emitter, void* a,
                                   void* b, int c);
    virtual bool NotifyConnectionEvent(const KPlugEventChain* chain, int code, KPlug* emitter,
                                       int index, KPlug* other, int flags, void* data);
    virtual void OnConnectionsChanged(KPlug* emitter);
    // False, changing nothing, when the plug already has that owner or when the owner is the plug
    // itself or one of the plugs it owns (directly or further down).
    virtual bool SetOwner(KPlug* owner);
    virtual std::uint32_t GetFlags() const;
    virtual KProperty* GetPropertyAt(int index);
    virtual bool AddChild(KPlug* child);
    // Room for that many owned plugs, for a class that knows how many it owns.
    void ReserveChildren(int count);
    // Detaches the child when this plug is its owner; false otherwise.
    virtual bool RemoveChild(KPlug* child);
    virtual void BeginEdit();
    virtual void EndEdit();
    virtual void BeforeDisconnect();
    virtual void AfterDisconnect();
    // A plug left untold that a source of its own goes (kPlugDying) still passes on what the
    // event would have made it pass on to others; before and after the source's entry goes.
    virtual void OnSourceLeavingUntold(KPlug* source, bool after);
    // Whether a destination is not marked dying (kPlugDying).
    bool HasLivingDestination() const;
    virtual bool IsAlive() const;
    // The plug as an older-layer object; null for any other plug. A virtual answer: the cast is
    // asked on every connection event.
    virtual KObject* AsObject() { return nullptr; }
    // The same for an older-layer property (asked on every connection change of an object).
    virtual KProperty* AsProperty() { return nullptr; }
    // What the plug stands for in the object layer above, as that layer's plug classes answer
    // it: the object a mirror belongs to, the property a property record implements; null for
    // the plugs of this layer. Every connection look-up and class filter of that layer asks it
    // of each entry it passes, so it is one call rather than a walk up the type records.
    virtual KVizPlug* GetLayerPlug() { return nullptr; }
    // The same, only for a mirror: the object it belongs to.
    virtual KVizObject* GetLayerObject() { return nullptr; }

    // ---- type registry and layer ----
    // Index -1 takes the next free slot. Answers the slot, or 0 (the slot no class uses) when
    // the index lies outside the table or the table is full.
    static int RegisterTypeInfo(TypeInfo* info, int index);
    // The filter of the record at the index; null for an empty slot or an index outside.
    static KPlugFilter* GetTypeInfo(int index);
    static TypeInfo* GetTypeInfoRecord(int index);
    static void LibraryInit();
    static void LibraryRelease();
    static int GetLibraryInitCount();
    static int GetLivePlugCount();
    // Taken from the link pool on first use; null when the layer is not initialised.
    KPlugLinkRecord* GetLinkRecord();

    // ---- connections (true on success) ----
    static bool ConnectPlugs(KPlug* src, KPlug* beforeDst, KPlug* dst, KPlug* beforeSrc, int flags);
    static bool Connect(KPlug* src, KPlug* dst, int flags = 0);
    bool ConnectSrc(KPlug* src, int flags = 0);
    bool ConnectDst(KPlug* dst, int flags = 0);
    // This plug becomes a source of dst, before its destination at dstIndex and before dst's
    // source at srcIndex; an index outside the list appends.
    bool ConnectAt(int dstIndex, KPlug* dst, int srcIndex, int flags = 0);
    bool ConnectSrcAt(int index, KPlug* src, int flags = 0);
    bool ConnectDstAt(int index, KPlug* dst, int flags = 0);
    static bool DisconnectPlugs(KPlug* src, KPlug* dst);
    bool DisconnectSrc(KPlug* src);
    bool DisconnectDst(KPlug* dst);
    bool DisconnectSrcAt(int index);
    bool DisconnectDstAt(int index);
    void DisconnectAllSrc();
    void DisconnectAllDst();
    void DisconnectAll();
    bool ReplaceSrc(KPlug* oldSrc, KPlug* newSrc, int index);
    bool ReplaceDst(KPlug* oldDst, KPlug* newDst, int index);
    bool SetSrc(int index, KPlug* plug);
    bool SetDst(int index, KPlug* plug);

    // ---- queries ----
    int GetSrcCount() const { return Sources().GetCount(); }
    int GetDstCount() const { return Destinations().GetCount(); }
    // Whether either list holds an entry.
    bool HasConnections() const { return mConnections && (GetSrcCount() > 0 || GetDstCount() > 0); }
    // Null for an index outside the list. Inline: event dispatch reads its lists entry by entry.
    KPlug* GetSrc(int index) const {
        return index >= 0 && index < GetSrcCount() ? Sources().GetPlug(index) : nullptr;
    }
    KPlug* GetDst(int index) const {
        return index >= 0 && index < GetDstCount() ? Destinations().GetPlug(index) : nullptr;
    }
    // The flag byte the connection was made with; 0 outside the list.
    int GetSrcConnectionFlags(int index) const;
    int GetDstConnectionFlags(int index) const;
    // Index of the last entry holding the plug, or -1.
    int FindSrc(const KPlug* plug) const { return Sources().FindLast(plug); }
    int FindDst(const KPlug* plug) const { return Destinations().FindLast(plug); }
    bool HasSrc(const KPlug* plug) const { return Sources().Contains(plug); }
    bool HasDst(const KPlug* plug) const { return Destinations().Contains(plug); }
    bool AcceptsSrc(KPlug* plug) const;
    bool AcceptsDst(KPlug* plug) const;
    bool AskSrc(KPlug* plug);
    bool AskDst(KPlug* plug);

    // ---- owner, filter, flags and sub-plugs ----
    KPlug* GetOwner() const { return mOwner; }
    // The "None" filter unless another was set. Inline: every connection asks both ends.
    KPlugFilter* GetFilter() const {
        return mRare && mRare->filter ? mRare->filter : &sNoneTypeInfo.mFilter;
    }
    std::uint32_t GetPlugFlags() const { return mFlags; }
    bool HasPlugFlag(std::uint32_t bits) const { return (mFlags & bits) != 0; }
    // Only the bits of KPlugFlag are kept.
    void SetPlugFlags(std::uint32_t flags) { mFlags = static_cast<std::uint8_t>(flags); }
    void ModifyPlugFlags(std::uint32_t bits, bool on);
    // A null filter stands for the "None" filter.
    void SetFilterAndFlags(KPlugFilter* filter, std::uint32_t subPlugFlag);
    void AddSubPlug(KPlug* sub);
    bool RemoveSubPlug(KPlug* sub);
    KPlug* FindSubPlug(const KPlugFilter* filter);
    // The plug itself for a null, "None" or KPlug filter; else the view of that type, made on
    // first request, whose lists hold exactly the owner's connections the filter accepts.
    KPlug* GetSubPlug(KPlugFilter* filter);
    void ReleaseSubPlugs();
    int GetSubPlugCount() const { return Few() ? static_cast<int>(Few()->subPlugs.size()) : 0; }
    KPlug* GetSubPlugAt(int index) const;

    // ---- listeners ----
    // Registers callbacks (any may be null) under the user data.
    void AddListener(void* userData, ValueEventCallback onValue, ObjectEventCallback onObject,
                     ConnectionEventCallback onConnection);
    // Deactivates every listener registered under the user data; false when there is none.
    bool RemoveListener(void* userData);
    bool HasListeners() const { return Few() && !Few()->listeners.empty(); }

protected:
    bool IsSubPlugWithOwner() const { return HasPlugFlag(kPlugSubPlug) && mOwner != nullptr; }
    // For a plug about to lose a whole list from its end (KPlugConnectionList::DropIndex).
    void DropListIndex(bool sources);
    // Removes every entry of the list (but those of keep) as DisconnectPlugs would, those between
    // this dying plug and another dying one that nobody hears of without being told; false,
    // changing nothing, when this plug itself needs the full protocol.
    bool DetachUntold(bool sources, const KPlug* keep);

private:
    struct Listener {
        void* userData;
        ValueEventCallback onValue;
        ObjectEventCallback onObject;
        ConnectionEventCallback onConnection;
        bool active;
    };
    // A sub-plug taking part in a connection change, with its own list position.
    struct SubPlugPart {
        KPlug* plug;
        int position;
    };

    static bool InsertConnection(KPlug* src, KPlug* beforeDst, KPlug* dst, KPlug* beforeSrc,
                                 int flags);
    static inline void InsertEnds(KPlug* src, KPlug* dst, int& dstPosition, int& srcPosition,
                                  int flags);
    static bool RemovePairUntold(KPlug* src, KPlug* dst);
    static bool RemoveUntold(KPlug* src, KPlug* dst, int srcEntry, int dstEntry,
                             KPlugEntryKind kind);
    static bool RemoveTold(KPlug* src, KPlug* dst, int srcEntry, int dstEntry,
                           KPlugEntryKind kind);
    bool CanDetachUntold(bool sources) const;
    inline bool CanDetachEntryUntold(bool sources, KPlug* other, int index) const;
    // Whether every sub-plug is a plain view that nobody listens to: its lists follow this
    // plug's, and what it is told reaches nobody. True for a plug without sub-plugs.
    bool HasOnlySilentViews() const {
        return GetSubPlugCount() == 0 || SubPlugsAreSilentViews();
    }
    bool SubPlugsAreSilentViews() const;
    // Every sub-plug that holds an entry of other on that side loses it; no event.
    void DropFromSubPlugs(KPlug* other, bool asSource, KPlugEntryKind kind);
    // The sub-plugs that take part in a connection with other, on the source side (asSource) or
    // the destination side: those that agree when asked, each with the position the owner's
    // position maps to in its list; those whose filter accepts other; those that held the
    // entry, which they lose, with the position it had.
    std::vector<SubPlugPart> AskSubPlugs(KPlug* other, bool asSource, int ownerPosition);
    std::vector<SubPlugPart> AcceptingSubPlugs(KPlug* other, bool asSource) const;
    std::vector<SubPlugPart> RemoveFromSubPlugs(KPlug* other, bool asSource, KPlugEntryKind kind);
    // A connection event to every part, at its own position or at -1.
    static void NotifyParts(const std::vector<SubPlugPart>& parts, int code, KPlug* other,
                            int flags, bool atPosition);
    int MapSrcPosition(int ownerPosition) const;
    int MapDstPosition(int ownerPosition) const;
    bool SendConnectionEvent(int code, int index, KPlug* other, int flags, void* data = nullptr);
    // The calls a plug passes on to its owner, and the way they travel up (kplug.cpp).
    struct ValueEventCall;
    struct ObjectEventCall;
    struct ConnectionEventCall;
    struct PairReplacingCall;
    struct ConnectionsChangedCall;
    template <class Call>
    bool CallOwner(const Call& call);
    template <class Call>
    bool CallOwnerChain(const Call& call);
    // Whether plug is this plug or one that this plug owns, directly or further down.
    bool IsOrOwns(const KPlug* plug) const;
    void SignalReplace(int code, KPlug* other, KPlug* newPlug);
    template <class Call>
    void CallListeners(Call call);
    void PurgeListeners();
    void ReleaseLinkRecord();
    void AddOneWayTarget(KPlug* dst);
    void RemoveOneWayTarget(KPlug* dst);
    // Whether a one-way connection of this plug into dst remains.
    bool HasOneWayTarget(const KPlug* dst) const;
    // Whether it keeps a table of one-way targets: without, each of its entries is half a pair.
    bool HasOneWayTargets() const { return Few() && Few()->oneWayTargets; }
    void ForgetSource(KPlug* plug);
    void ForgetDestination(KPlug* plug);
    void DetachRemainingConnections();
    // Every entry of both lists goes, and the other plugs drop theirs of this plug; no events.
    void DetachAllConnections();
    // Empties both lists alone: for a sub-plug, whose entries are copies of its owner's.
    void DropMirrors();
    void ForgetChild(KPlug* child);

    // What even fewer plugs have than the rare fields below: a scene's objects each carry a
    // few rare blocks (children, a filter), so these go in a block of their own.
    struct Seldom {
        KPlugLinkRecord* linkRecord = nullptr;
        std::vector<KPlug*> subPlugs;
        std::vector<Listener> listeners;
        int dispatchDepth = 0;
        // Destinations that list this plug as a one-way source (absent from its own destination
        // list), with their entry counts: destruction must still reach them.
        std::unique_ptr<std::unordered_map<KPlug*, int>> oneWayTargets;
    };
    // What most plugs never have, in one block made on first need.
    struct Rare {
        // The plugs whose owner this plug is: they are let go when it dies. Most owners have one
        // or two (a mirror's own properties), held in the rare block itself.
        using ChildList = KSmallList<KPlug*, 2>;
        ChildList children;
        // A filter other than "None" (sub-plugs and views).
        KPlugFilter* filter = nullptr;
        std::unique_ptr<Seldom> seldom;
    };
    Rare& ToSet();
    Seldom& ToSetSeldom();
    // Null until made.
    Seldom* Few() const { return mRare ? mRare->seldom.get() : nullptr; }
    const std::vector<KPlug*>& SubPlugs() const;

    // Both lists in one block made on the first connection: most plugs (the properties) never
    // have any.
    struct Connections {
        KPlugConnectionList sources;
        KPlugConnectionList destinations;
    };
    // Ends the lists, and frees their block unless they were made in a room.
    void ReleaseConnections();
    static const KPlugConnectionList sNoConnections;
    const KPlugConnectionList& Sources() const {
        return mConnections ? mConnections->sources : sNoConnections;
    }
    const KPlugConnectionList& Destinations() const {
        return mConnections ? mConnections->destinations : sNoConnections;
    }
    // The lists, made on first need; inline, as every connection asks for both ends' lists.
    Connections& ToConnect() { return mConnections ? *mConnections : MakeConnections(); }
    Connections& MakeConnections();
    KPlugConnectionList& List(bool sources) {
        return sources ? ToConnect().sources : ToConnect().destinations;
    }

public:
    // Room for a plug's two lists in the block of an object that holds the plug all its life
    // and connects it from the start (an object's mirror is listed by its manager): the lists
    // then cost no block of their own.
    struct ConnectionsRoom {
        alignas(Connections) unsigned char bytes[sizeof(Connections)];
    };
    // Makes the plug's lists in the room, for a plug that has none yet (nothing otherwise). The
    // room must outlive the plug.
    void UseConnectionsRoom(ConnectionsRoom& room);
    // Room for the plug's rare fields in the block of an object whose plug has them all its life
    // (a mirror owning properties of its own from the start): they then cost no block of their
    // own.
    struct RareRoom {
        alignas(Rare) unsigned char bytes[sizeof(Rare)];
    };
    // Makes the rare fields in the room, for a plug that has none yet (nothing otherwise). The
    // room must outlive the plug.
    void UseRareRoom(RareRoom& room);

private:
    KPlug* mOwner = nullptr;
    // A block of their own, or made in a room of the object holding the plug
    // (UseConnectionsRoom).
    KOwnedOrPlaced<Connections> mConnections;
    // A block of its own, or made in a room of the object holding the plug (UseRareRoom).
    KOwnedOrPlaced<Rare> mRare;
    // Place in the owner's children, so that leaving them costs no search.
    std::int32_t mChildIndex;
    // Last, and one byte (every KPlugFlag fits): a subclass may lay its own small fields in the
    // bytes that follow.
    std::uint8_t mFlags = kPlugInitialFlags;
};
