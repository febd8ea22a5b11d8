#pragma once
// KObject: the older layer's object. A plug with a name, a name space, a list of template
// properties, an update state, a world registration and a partner handle through which it reports
// every event to the object that mirrors or lists it. It turns the plug layer's raw connection
// events into object-level notifications, keeps the name space of connected objects consistent,
// and copies property definitions, values and connections from one object to another.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/plug/kevent_list.h"
#include "core/plug/kplug.h"
#include "core/plug/kplug_link.h"
#include "core/plug/kworld.h"
#include "core/support/kname_table.h"
#include "core/support/kslot_run_list.h"
#include "core/support/kstring.h"

class KDataType;
class KGenericObjectList;
class KObjectList;
class KProperty;

// Kinds passed to OnConnectionNotify, OnSourceNotify and OnDestinationNotify.
enum KObjectConnectionKind : int {
    kObjectAboutToConnect = 1,
    kObjectAboutToDisconnect = 2,
    kObjectConnected = 4,
    kObjectDisconnected = 5,
    kObjectEditBegins = 6,
    kObjectEditEnds = 7,
    kObjectConnectionKind14 = 14,
    kObjectConnectionKind15 = 15,
};

// Codes of Notify (and of OnNotify, OnPartnerNotify).
enum KObjectNotifyCode : int {
    kNotifyClose = 1,
    kNotifySourceConnected = 4,
    kNotifySourceDisconnected = 5,
    kNotifyUpdateStarts = 6,
    kNotifyUpdateStops = 7,
    kNotifyBeforeSetName = 8,
    kNotifyBeforeSetNameSpace = 9,
    kNotifyBeforeSetNameDirect = 10,
    kNotifyBeforeSetNameSpaceDirect = 11,
    kNotifyAfterSetName = 12,
    kNotifyAfterSetNameSpace = 13,
    kNotifyAfterSetNameDirect = 14,
    kNotifyAfterSetNameSpaceDirect = 15,
    kNotifyEditStarts = 16,
    kNotifyEditStops = 17,
    kNotifyCode25 = 25,
    kNotifyCode26 = 26,
    kNotifyUpdateResignalled = 27,
    kNotifySourceAboutToConnect = 30,
    kNotifySourceAboutToDisconnect = 31,
    kNotifySourcesChanged = 33,
    kNotifySourceKind14 = 34,
    kNotifySourceKind15 = 35,
};

// Object events (NotifyObjectEvent) raised by objects; 23 is the plug layer's close event.
enum KObjectEvent : int {
    kObjectEventClose = 23,
    kObjectEventUpdateStarts = 24,
    kObjectEventUpdateStops = 25,
    kObjectEventUpdateResignalled = 26,
    kObjectEventBeforeRename = 27,
    kObjectEventAfterRename = 28,
    kObjectEventNameSpace = 29,
    kObjectEventNameSpacePropagation = 30,
    kObjectEventPropertyChanged = 31,
};

// Property list events passed to OnPropertyEvent.
enum KObjectPropertyEvent : int {
    kPropertyEventBeforeAdd = 8,
    kPropertyEventBeforeRemove = 9,
    kPropertyEventAfterAdd = 11,
    kPropertyEventAfterRemove = 12,
};

// The record posted on an object's event list by OnConnectionNotify.
struct KObjectConnectionEventRecord : KEvent {
    KPlug* mEmitter;
    std::int32_t mKind;
    HdlKObject mObject;
    HdlKObject mOther;
};

// What a caller of TransferConnections (and MergeInto's data) provides: two lists of objects
// whose connections are not moved; a connection to an object whose root object's full name is
// listed in either is dropped instead. Either list may be null.
struct KObjectTransferContext {
    KGenericObjectList* mLists[2] = {nullptr, nullptr};
};

// What a caller of MergeInto with flag 0x40 provides: it is handed the objects merged into.
class KObjectMergeContext {
public:
    virtual ~KObjectMergeContext() = default;
    // Receives a temporary list holding the object merged into; the list dies after the call.
    virtual void TakeMergedObjects(KObjectList* list, int a, int b) = 0;
};

class KObject : public KPlug, public IKWorldObject {
public:
    static constexpr std::uint32_t kInitialCapabilities = 0x2B3DF;
    // CreateProperty refuses user properties other than references.
    static constexpr std::uint32_t kCapabilityNoUserProperties = 0x20;
    // Given to the object merged into by MergeInto.
    static constexpr std::uint32_t kCapabilityMergedInto = 0x02;
    static constexpr std::uint32_t kStateClosing = 0x08;
    // Its class reacts to connection changes itself, also while the object is being destroyed.
    static constexpr std::uint32_t kStateHearsWhileDying = 0x10;
    static constexpr std::uint32_t kUpdateUpdating = 0x01;
    static constexpr std::uint32_t kUpdateEditing = 0x02;
    static constexpr int kConnectionEventType = 0x52362;

    // CopyFrom flags.
    static constexpr std::uint32_t kCopyPropertyValues = 0x01;
    static constexpr std::uint32_t kCopyUserPropertyDefinitions = 0x04;
    static constexpr std::uint32_t kCopyUserPropertyValues = 0x08;
    static constexpr std::uint32_t kCopyPropertyValues2 = 0x10;

    // MergeInto flags.
    static constexpr std::uint32_t kMergeValues = 0x02;
    static constexpr std::uint32_t kMergeDestinations = 0x04;
    static constexpr std::uint32_t kMergeSources = 0x08;
    static constexpr std::uint32_t kMergeEndUpdate = 0x10;
    static constexpr std::uint32_t kMergeIdentity = 0x40;

    // TransferConnections kinds.
    static constexpr int kTransferSources = 1;
    static constexpr int kTransferDestinations = 2;

    // The type id of KEntity once some registration sets it; 0 while none is registered, and then
    // no plug counts as an entity.
    static int sEntityTypeId;

    KObject();
    ~KObject() override;

    // The plug as an object, null when it is not one.
    static KObject* Cast(KPlug* plug) { return plug ? plug->AsObject() : nullptr; }
    KObject* AsObject() override { return this; }

    // ---- KPlug operations ----
    // This object for the object interface id (0x98ABD146), otherwise as KPlug.
    IKObject* GetInterface(int id) override;
    // A world (KWorld*) registers the object and gives it an object id.
    void Init(void* world) override;
    void Close() override;
    // Ends updating when the partner handle resolves.
    void EndUpdate() override;
    TypeInfo* GetClassTypeInfo() const override;
    int GetClassNumber() const override;
    bool IsPairReplacing(KPlug* a, KPlug* b) override;
    bool IsReleasable(int mode) override;
    bool NotifyValueEvent(const KPlugEventChain* chain, int code, KPlug* emitter, void* a, void* b,
                          int c) override;
    bool NotifyObjectEvent(const KPlugEventChain* chain, int code, KPlug* emitter, void* a, void* b,
                           int c) override;
    bool NotifyConnectionEvent(const KPlugEventChain* chain, int code, KPlug* emitter, int index,
                               KPlug* other, int flags, void* data) override;
    // Unless closing, a reference property left without a property source is removed.
    void OnConnectionsChanged(KPlug* plug) override;
    // The plug flags.
    std::uint32_t GetFlags() const override;
    // Null for an index outside the list.
    KProperty* GetPropertyAt(int index) override;

    // ---- object operations ----
    virtual void RemoveAllProperties();
    virtual void DisconnectAllButPartner();
    virtual void ResetUpdate();
    // The partner becomes the plug's weak handle; null clears it.
    virtual void SetPartner(KPlug* partner);
    // The type id of the destinations that act as this object's name-space parent; -1: none.
    virtual int GetParentTypeId() const;
    // A text that is empty or only blanks becomes "1". False when the name is unchanged.
    virtual bool SetName(const char* name);
    // The name; "" when there is none.
    virtual const char* GetName() const;
    virtual bool SetNameSpace(const char* nameSpace);
    virtual bool SetNameDirect(const char* name);
    virtual bool SetNameSpaceDirect(const char* nameSpace);
    // [label "::"][name space ":"]name: sets the name space, then the name.
    virtual void SetFullName(const char* fullName);
    virtual void InvalidateFullName(bool recursive);
    // Tells the partner and every object destination; true.
    virtual bool Notify(int code, KObject* other, void* data, int index);
    virtual bool OnNotify(int code, KObject* emitter, KObject* other, void* data);
    bool NotifyCode25();
    bool NotifyCode26();
    // False, after re-signalling an update in progress, when the state is unchanged.
    virtual bool SetUpdateState(std::uint32_t state);
    // Asked before (codes 0, 1, 2) and told after (3, 4, 5) a change of a list it observes;
    // false refuses the change.
    virtual bool OnListChange(KGenericObjectList* list, int code, KObject* object, int index);
    virtual bool OnConnectionNotify(KPlug* emitter, int kind, KObject* other, int index);
    virtual bool OnSourceNotify(int kind, KObject* other, int index);
    virtual bool OnDestinationNotify(int kind, KObject* other, int index);
    virtual bool OnPropertyEvent(int code, KProperty* property, bool owned, int reserved);
    // Receives each owned block before it is freed.
    virtual bool ReleaseOwnedBlock(void* block);

    // ---- properties ----
    // Null for an unknown type code, or for a user property other than a reference while
    // capability 0x20 is set. A taken name gets " 0", " 1" ... unless the existing property is
    // asked for.
    virtual KProperty* CreateProperty(const char* name, int typeCode, KDataType* dataType,
                                      bool animatable, bool user,
                                      KProperty* referenceTarget = nullptr,
                                      bool returnExisting = false);
    // Appends the property under property events 8 and 11; answers -1.
    virtual int AddProperty(KProperty* property);
    int AddReference(KProperty* property) { return AddProperty(property); }
    virtual bool RemovePropertyFromList(int index);
    // Removes the property; an owned one is destroyed, any other only disconnected.
    virtual bool DeletePropertyAt(int index);
    // Removes the reference properties that point at a removed property.
    virtual void OnPropertyRemoved(KProperty* property);
    // A user reference property (type 17) connected to the target; null when it cannot be.
    virtual KProperty* CreateReferenceProperty(KProperty* target, const char* name);
    virtual KProperty* CopyPropertyDefinition(KProperty* property);
    virtual void CopyFrom(KObject* other, std::uint32_t flags);
    virtual void CopyPropertyValues(KObject* other);
    virtual void CopyPropertyValues2(KObject* other);
    virtual void CopyUserPropertyValues(KObject* other);

    // ---- merge and transfer ----
    virtual bool MergeInto(KObject* other, std::uint32_t flags, KObjectMergeContext* context,
                           KObjectTransferContext* data);
    virtual bool AcceptsSourceTransfer(KPlug* plug);
    virtual bool AcceptsDestinationTransfer(KPlug* plug);
    virtual void TransferConnections(int kind, KObject* other, KObjectTransferContext* context);
    virtual void PrepareMerge(KObjectMergeContext* context);
    virtual bool AllowsTransferOf(KPlug* object);
    virtual bool CanTransferTo();

    // ---- partner side: what an object that is another's partner receives ----
    virtual bool OnPartnerObjectEvent(const KPlugEventChain* chain, int code, KPlug* emitter,
                                      void* a, void* b, int c);
    virtual bool OnPartnerValueEvent(const KPlugEventChain* chain, int code, KPlug* emitter,
                                     void* a, void* b, int c);
    virtual bool OnPartnerConnectionEvent(const KPlugEventChain* chain, int code, KPlug* emitter,
                                          int index, KPlug* other, int flags, void* data);
    virtual bool OnPartnerNotify(KObject* object, int code, KObject* other, void* data, int index);
    // Adds the properties marked pending; nothing here.
    virtual void AddPendingProperties() {}
    // The property of a deferred entry (see AddDeferredProperty), made when first needed. Called
    // once per entry; the maker keeps and frees what it makes. Null here.
    virtual KProperty* MakeDeferredProperty(int slot);
    // The name a deferred entry is listed under while its property is still to be made.
    virtual const char* GetDeferredPropertyName(int slot) const;
    // Hands read a stand-in that reads as the entry's property would once made (name, type,
    // flags, value, enum items), without making it: the stand-in lives for the call only and
    // nothing is kept. False when the class cannot stand in for the slot: the caller makes it.
    using DeferredReader = void (*)(KProperty& standIn, void* context);
    virtual bool ReadDeferredProperty(int slot, DeferredReader read, void* context) const;
    // The entry's value as numbers (a bool or an int in the first) and the type code its
    // stand-in would have, read straight from the class's members: what ReadDeferredProperty's
    // stand-in would give for a Bool, Int, Enum, Double or Vector3D entry, without building one.
    // False when the class cannot: the caller reads a stand-in.
    virtual bool ReadDeferredNumbers(int slot, double (&values)[4], int& type) const;
    // Stores numbers into the entry's value as its made property's setter would (a bool or an int
    // in the first), without making it. False, changing nothing, when the class cannot: the
    // caller makes it.
    virtual bool WriteDeferredProperty(int slot, const double (&values)[4]);

    // ---- non-virtual ----
    int GetPropertyCount() const {
        SettlePendingProperties();
        return static_cast<int>(mProperties.size());
    }
    // Room for that many properties, for a class that knows how many it holds: adding them asks
    // for no memory (a constructor that has listed its own members cannot fail half-way). The
    // list keeps runs of deferred entries in a word each: TrimProperties gives back what they do
    // not take.
    void ReserveProperties(int count) {
        if (count <= 0) return;
        mProperties.ReserveWords(mProperties.WordCount() + static_cast<std::size_t>(count));
    }
    void TrimProperties() { mProperties.Trim(); }
    // A layer above may hold properties it adds to this list only on first need: every look at
    // the list, and every change to it, adds them first, so the list reads as if they had been
    // added when they were made.
    void MarkPropertiesPending() { mPropertiesPending = true; }
    void SettlePendingProperties() const {
        if (!mPropertiesPending) return;
        mPropertiesPending = false;
        const_cast<KObject*>(this)->AddPendingProperties();
    }
    bool HasPendingProperties() const { return mPropertiesPending; }
    // Forgets them: the layer above has dropped them before anyone looked.
    void DropPendingProperties() { mPropertiesPending = false; }
    // A class that keeps its built-in values itself lists their properties by slot and makes
    // each one on first need: the entry reads like any other (position, name, look-ups), and
    // GetPropertyAt or a look-up that finds it makes it. Appended without property events.
    void AddDeferredProperty(int slot) {
        SettlePendingProperties();
        // The index takes the new entry on its next use.
        if (slot >= 0) mProperties.PushBack(PropertyEntry::Unmade(slot).Word());
    }
    // The deferred entries of count slots from the first on, listed at once: a class that makes
    // an object's built-ins from one table pays one step for all of them, and asks for memory
    // (throwing std::bad_alloc, the list unchanged, without it) at most once.
    void AddDeferredProperties(int firstSlot, int count) {
        SettlePendingProperties();
        if (firstSlot >= 0 && count > 0) {
            mProperties.PushSlots(firstSlot, static_cast<std::size_t>(count));
        }
    }
    // The property at the index, or null while the entry is still to be made (or outside the list).
    // Inline, as the layer above reads every entry of every new object.
    KProperty* PeekPropertyAt(int index) const {
        SettlePendingProperties();
        if (index < 0 || index >= GetPropertyCount()) return nullptr;
        return EntryAt(static_cast<std::size_t>(index)).Property();
    }
    // The slot of a deferred entry, made or not; -1 for any other entry or outside the list.
    int GetPropertySlotAt(int index) const {
        SettlePendingProperties();
        if (index < 0 || index >= GetPropertyCount()) return -1;
        return EntrySlot(EntryAt(static_cast<std::size_t>(index)));
    }
    // How many entries from the index on are deferred entries still to be made whose slots follow
    // on from the index's (0 unless the entry at the index is one): a layer above takes such a
    // run at once.
    int GetUnmadeRunAt(int index) const {
        SettlePendingProperties();
        if (index < 0 || index >= GetPropertyCount()) return 0;
        const auto place = static_cast<std::size_t>(index);
        return EntryAt(place).IsUnmade() ? static_cast<int>(mProperties.RunRemaining(place)) : 0;
    }
    // Calls visit (property, slot, count) for the entries in order, a word of the list at a
    // time: a run of deferred entries still to be made comes at once (null, its first slot, its
    // length), any other entry alone (its property, its slot or -1, 1). Makes nothing.
    template <class Visit>
    void ForEachPropertyRun(Visit&& visit) const {
        SettlePendingProperties();
        ForEachListedPropertyRun(std::forward<Visit>(visit));
    }
    // The same walk over the entries listed now, leaving the layer above's pending properties
    // where they are: adding them only appends made properties, so a caller after the deferred
    // entries alone need not pay for them.
    template <class Visit>
    void ForEachListedPropertyRun(Visit&& visit) const {
        mProperties.ForEachRun([&](std::size_t, std::uintptr_t word, std::size_t length) {
            const PropertyEntry entry = PropertyEntry::FromWord(word);
            visit(entry.Property(), EntrySlot(entry), static_cast<int>(length));
        });
    }
    // The name at the index, read without making the property; "" outside the list.
    const char* GetPropertyNameAt(int index) const;
    // The property of the deferred entry of that slot, made now when needed; null when no entry
    // of the list has the slot.
    KProperty* GetDeferredProperty(int slot);
    // Without making it: null while still to be made.
    KProperty* PeekDeferredProperty(int slot) const {
        // The list's slot words are the entries still to be made: one found holds no property,
        // without reading the entry back. Readers ask this for every built-in a file lists.
        if (mProperties.FindSlot(slot) >= 0) return nullptr;
        const int place = SearchSlot(slot);
        return place < 0 ? nullptr : EntryAt(static_cast<std::size_t>(place)).Property();
    }
    // The first property whose name equals the text exactly, or null.
    KProperty* FindProperty(const char* name) const;
    // False when the property is not in the list.
    bool RemoveProperty(KProperty* property);
    bool RemoveUserProperty(KProperty* property);
    int GetUserPropertyCount() const;
    KProperty* GetUserPropertyAt(int index) const;
    // Index of the property in the list, or -1.
    int IndexOfProperty(const KProperty* property) const;
    // The name index no longer holds: KProperty::SetNameAndType on a listed property tells the
    // object here; renames through KProperty::Rename are seen as events.
    void InvalidatePropertyIndex() const { mNameIndexValid = false; }

    const char* GetFullName();
    // With the type: the full name (label included); without: name space and name.
    void GetFullName(KString& out, bool withType);
    KString GetFullNameSpace() const;
    KString GetNameFull(bool withFullNameSpace) const;
    const char* GetNameSpace() const { return mNameSpace.Buffer(); }
    const char* GetNameSpaceAsSet() const { return mNameSpaceAsSet.Buffer(); }
    int CountDstOfType(int typeId);
    KObject* GetDstOfType(int index, int typeId);
    // The topmost owner plug, when it is an object.
    KObject* GetRootObject();

    KWorld* GetWorld() const { return mWorld; }
    // -2 before registration, -1 after the world released it.
    int GetObjectId() const { return mObjectId; }
    const HdlKObject& GetPartnerHandle() const { return mPartner; }
    // The partner while it lives and is an object.
    KObject* GetPartner() const;
    std::uint32_t GetCapabilities() const { return mCapabilities; }
    void SetCapabilities(std::uint32_t capabilities) { mCapabilities = capabilities; }
    std::uint32_t GetStateFlags() const { return mStateFlags; }
    bool IsClosing() const { return (mStateFlags & kStateClosing) != 0; }
    // Marks the object as one whose class keeps KObject's own Notify, OnNotify, OnSourceNotify,
    // OnDestinationNotify and GetParentTypeId, when Exact (the class its maker has just made) is
    // its very class and keeps them all: every connection of a scene passes through those calls,
    // which for such an object change nothing, and its connection events then skip them, as a
    // notice skips the destinations that would ignore it. Leaves any other object as it is, so
    // that a class deriving from Exact and hearing more is never taken for a plain one.
    template <class Exact>
    static void UsePlainHooks(Exact* object) {
        if constexpr (KeepsPlainHooks<Exact>()) {
            if (object && typeid(*object) == typeid(Exact)) object->mPlainHooks = true;
        }
    }
    template <class Exact>
    static constexpr bool KeepsPlainHooks() {
        return std::is_same_v<decltype(&Exact::Notify), decltype(&KObject::Notify)> &&
               std::is_same_v<decltype(&Exact::OnNotify), decltype(&KObject::OnNotify)> &&
               std::is_same_v<decltype(&Exact::OnSourceNotify),
                              decltype(&KObject::OnSourceNotify)> &&
               std::is_same_v<decltype(&Exact::OnDestinationNotify),
                              decltype(&KObject::OnDestinationNotify)> &&
               std::is_same_v<decltype(&Exact::GetParentTypeId),
                              decltype(&KObject::GetParentTypeId)>;
    }
    bool HasPlainHooks() const { return mPlainHooks; }
    // Tells the object that it is going to be destroyed before control returns to the caller
    // of the teardown under way. Unless something would hear of it (an event list, a partner,
    // listeners, or a class that reacts itself), the events announcing to it alone that a
    // connection of its own goes are then left out: its own default handling of them changes
    // nothing anyone reads, and a scene's hubs would otherwise hear of every object leaving.
    void MarkDying();
    // What a source leaving would make it tell its destinations (OnNotify), told to those of
    // them that are not dying themselves.
    void OnSourceLeavingUntold(KPlug* source, bool after) override;
    std::uint32_t GetUpdateState() const { return mUpdateState; }
    std::int32_t GetUpdateStamp() const { return mUpdateStamp; }
    // The object's event list; made on request.
    KEventList* GetEventList(bool create = false);
    // Takes a block allocated through the allocation hooks; it goes to ReleaseOwnedBlock and is
    // freed when the object is destroyed.
    void AddOwnedBlock(void* block);
    int GetReplacementRecordCount() const {
        return mRare ? static_cast<int>(mRare->mReplacements.size()) : 0;
    }

    // ---- name-space text helpers ----
    // P and S joined with ':' (see the .cpp for the exact rules).
    static KString JoinNameSpace(const char* parent, const char* nameSpace);
    // S without its longest ':'-cut leading part that ends the path P.
    static KString RelativeNameSpace(const char* path, const char* nameSpace);
    // Splits a full name into name space (C) and name (D).
    static void SplitFullName(const char* fullName, KString& nameSpace, KString& name);

    // ---- IKWorldObject ----
    int GetWorldObjectId() const override { return mObjectId; }
    void SetWorldRegistration(KWorld* world, int objectId) override;
    int GetWorldPropertyCount() const override { return GetPropertyCount(); }
    IKWorldProperty* GetWorldPropertyAt(int index) override;

protected:
    // For classes whose own handlers of connection events must run up to the end.
    void KeepHearingWhileDying() { mStateFlags |= kStateHearsWhileDying; }
    // Move the connections of one plug (this object or one of its properties) to another;
    // connections the context lists or the receiver refuses are dropped instead.
    void MoveDestinations(KPlug* from, KPlug* to, KObjectTransferContext* context);
    void MoveSources(KPlug* from, KPlug* to, KObjectTransferContext* context);

private:
    struct Replacement {
        KPlug* emitter;
        KPlug* counterpart;
        void* data;
        bool sourceSide;
    };
    // One entry in a word: a listed property (owned: made by CreateProperty, destroyed with the
    // object), the property made for a deferred entry (its slot kept in mMadeSlots), or the slot
    // of a deferred entry still to be made. A class that lists dozens of built-ins per object
    // pays a word for each.
    class PropertyEntry {
    public:
        static constexpr std::uintptr_t kUnmade = 3;
        static PropertyEntry FromWord(std::uintptr_t bits) { return PropertyEntry(bits); }
        std::uintptr_t Word() const { return mBits; }
        static PropertyEntry Listed(KProperty* property, bool owned) {
            return PropertyEntry(reinterpret_cast<std::uintptr_t>(property) | (owned ? kOwned : 0));
        }
        static PropertyEntry Unmade(int slot) {
            return PropertyEntry((static_cast<std::uintptr_t>(slot) << 2) | kUnmade);
        }
        static PropertyEntry Made(KProperty* property) {
            return PropertyEntry(reinterpret_cast<std::uintptr_t>(property) | kMade);
        }
        // Null while a deferred entry is still to be made.
        KProperty* Property() const {
            return IsUnmade() ? nullptr : reinterpret_cast<KProperty*>(mBits & ~kTags);
        }
        bool IsUnmade() const { return (mBits & kTags) == kUnmade; }
        bool IsMade() const { return (mBits & kTags) == kMade; }
        bool IsOwned() const { return (mBits & kTags) == kOwned; }
        // The slot of an entry still to be made; -1 for any other.
        int UnmadeSlot() const {
            return IsUnmade() ? static_cast<int>(static_cast<std::uint32_t>(mBits >> 2)) : -1;
        }

    private:
        static constexpr std::uintptr_t kOwned = 1;
        static constexpr std::uintptr_t kMade = 2;
        static constexpr std::uintptr_t kTags = 3;
        explicit PropertyEntry(std::uintptr_t bits) : mBits(bits) {}
        std::uintptr_t mBits;
    };
    // The maker's slot of a deferred entry, made or not; -1 for any other entry.
    int EntrySlot(const PropertyEntry& entry) const {
        return entry.IsMade() ? MadeSlotOf(entry.Property()) : entry.UnmadeSlot();
    }
    int MadeSlotOf(const KProperty* property) const;
    static bool MadeBefore(const std::pair<const KProperty*, std::int32_t>& made,
                           const KProperty* property);
    // Forgets the slot of a made deferred entry leaving the list.
    void ForgetMadeSlot(const PropertyEntry& entry);
    // The entry's property, made first when it is a deferred one still to be made.
    KProperty* Resolve(std::size_t place) const;
    const char* EntryName(const PropertyEntry& entry) const;
    // Drops an entry whose property was never made: nothing can be connected to it.
    void DropUnmade(std::size_t place);
    // The place of the entry of that slot; -1 when none has it.
    int PlaceOfSlot(int slot) const {
        const int place = mProperties.FindSlot(slot);
        return place >= 0 ? place : SearchSlot(slot);
    }
    int SearchSlot(int slot) const;

    friend struct KObjectDispatch;
    // NotifyConnectionEvent past the events it answers at once.
    __attribute__((noinline)) bool HandleConnectionEvent(const KPlugEventChain* chain, int code,
                                                         KPlug* emitter, int index, KPlug* other,
                                                         int flags, void* data);
    // What OnSourceNotify and Notify do for an object with plain hooks, without the calls that
    // would change nothing.
    bool NotifySourceChangePlainly(int kind, KObject* other, int index);
    void NotifyPlainly(int code, KObject* other, int index);
    // Tells a destination of a notice: one with plain hooks would ignore it.
    void TellDestination(KObject* destination, int code, KObject* other, void* data) {
        if (!destination->mPlainHooks) destination->OnNotify(code, this, other, data);
    }

    void PropagateNameSpace(const char* text, int code);
    // The first destination of the type, when it is an object.
    KObject* FirstDstOfType(int typeId) const;
    KObject* GetNameSpaceParent() const;
    void StoreNameSpace(const char* text);
    bool HandleReplacementEvent(int code, KPlug* emitter, KPlug* other, void* data);
    void AdoptRelativeNameSpace(KObject* child);
    bool IsListedInTransferContext(KPlug* plug, KObjectTransferContext* context);
    void TransferPropertyConnections(int kind, KObject* other, KObjectTransferContext* context);
    void DestroyOwnedBlocks();

    // Property name index: the index holds the positions [0, built) by the hash of their names; a
    // removal takes the position out and moves the later ones down.
    void IndexRemove(std::size_t place) const;
    KProperty* LookUp(const char* name) const;

    // A text made on first non-empty assignment and dropped when it becomes empty again; an
    // absent one reads as empty. Most objects never set most of their name texts.
    class OptionalText {
    public:
        const char* Buffer() const { return mText ? mText->Buffer() : ""; }
        bool IsEmpty() const { return !mText; }
        // The text, or a shared empty one while absent.
        const KString& Get() const;
        OptionalText& operator=(const KString& text);

    private:
        std::unique_ptr<KString> mText;  // never holds an empty text
    };

    KWorld* mWorld = nullptr;
    int mObjectId = -2;
    HdlKObject mPartner;
    OptionalText mName;
    OptionalText mNameCopy;
    OptionalText mNameSpace;
    OptionalText mNameSpaceAsSet;
    OptionalText mFullName;
    bool mFullNameStale = true;
    std::uint32_t mCapabilities = kInitialCapabilities;
    std::uint32_t mStateFlags = 0;
    std::uint32_t mUpdateState = 0;
    std::int32_t mUpdateStamp = 0;
    PropertyEntry EntryAt(std::size_t place) const {
        return PropertyEntry::FromWord(mProperties[place]);
    }
    void SetEntry(std::size_t place, PropertyEntry entry) const {
        mProperties.Set(place, entry.Word());
    }
    // Mutable: a deferred entry is made by the first look that needs its property.
    using EntryList = KSlotRunList<PropertyEntry::kUnmade>;
    mutable EntryList mProperties;
    mutable bool mPropertiesPending = false;
    // Positions by name hash; the names are read from the list, so a look-up copies nothing.
    using NameIndex = KNameTable;
    NameIndex& Names() const;
    // What few objects ever use, made on first need: every object of a scene pays a word for it.
    struct Rare {
        std::unique_ptr<KEventList> mEventList;
        // Connections being replaced, between their begin and end events.
        std::vector<Replacement> mReplacements;
        std::vector<void*> mOwnedBlocks;
        // The properties made for deferred entries with their slots, by address: few are made.
        std::vector<std::pair<const KProperty*, std::int32_t>> mMadeSlots;
        // Made on first use and brought up to the end of the list: only objects with many
        // properties that are looked up often index them.
        std::unique_ptr<NameIndex> mNameIndex;
    };
    Rare& RareFields() const {
        if (!mRare) mRare = std::make_unique<Rare>();
        return *mRare;
    }
    bool HasNameIndex() const { return mRare && mRare->mNameIndex; }
    // Empty while nothing was made.
    const std::vector<std::pair<const KProperty*, std::int32_t>>& MadeSlots() const;
    mutable std::unique_ptr<Rare> mRare;
    mutable bool mNameIndexValid = true;
    // Look-ups by name answered by scanning, until the index is built.
    mutable std::uint8_t mScans = 0;
    // Guards of the walks along name-space parents and children against connection cycles.
    bool mPropagating = false;
    bool mInvalidating = false;
    mutable bool mResolvingNameSpace = false;
    // See UsePlainHooks.
    bool mPlainHooks = false;
};
