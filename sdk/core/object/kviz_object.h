#pragma once
// The root of the scene object classes (KVizPlug), the base of every scene object (KVizObject)
// and its name record (KVizObjectName).
//
// Every KVizObject owns one older-layer mirror (a KVizObject_internal) that carries its
// connections and template properties. Objects are made and destroyed through their manager:
// creation runs the class allocator (constructor, then CreateInternalObject) and registers the
// object; Destroy unregisters it, runs Destruct (owned sources, properties, mirror) and deletes it.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/object/kclass_id.h"
#include "core/object/kviz_plug.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_data_type.h"
#include "core/support/kitem_array.h"
#include "core/support/kslot_run_list.h"
#include "core/support/kstring.h"
#include "core/support/kstring_list.h"

class KNameTable;
class KObject;
class KPlug;
class KProperty;
class KVizObject;
class KVizObject_internal;
class KVizProperty;
class KVizProperty_internal;
class KVizPropertyView;
class KVizScene;
class KVizSdkManagerBase;
class KVizTakeNode;
class KVizTakeNodeContainer;

// Initial name (given at creation), current name and name space (parts joined by a
// one-character separator chosen by the caller).
class KVizObjectName {
public:
    explicit KVizObjectName(const char* name = "");
    // Copies initial and current name; the name space starts empty.
    KVizObjectName(const KVizObjectName& other);
    KVizObjectName& operator=(const KVizObjectName& other) = delete;

    // Copies initial and current name; the name space is kept.
    void AssignNames(const KVizObjectName& other);
    void SetInitialAndCurrentName(const char* name);
    void SetCurrentName(const char* name);
    void SetNameSpace(const char* nameSpace);
    const char* GetInitialName() const { return mText ? mText.get() : mPlace.text; }
    const char* GetCurrentName() const {
        return mText ? mText.get() + mPlace.heap.currentAt : mPlace.text;
    }
    const KString& GetNameSpace() const;
    // The name-space parts from the last to the first, each a new string the caller deletes:
    // "a:b:c" with ':' gives c, b, a; an empty name space gives an empty array.
    KArrayTemplate<KString*> GetNameSpaceList(char separator) const;

    // A name record whose three texts are empty, shared by the whole process.
    static const KVizObjectName& Empty();

private:
    // A name of up to this many bytes, its end included, that is both the initial and the
    // current name stays in the record: most objects keep a short name all their lives, and a
    // block of its own would cost them a heap block and more bytes than the room does.
    static constexpr std::size_t kPlaceRoom = 16;

    // A new block holding both texts, with room for a current name of room bytes; throws
    // std::bad_alloc, the names unchanged, when memory cannot be had.
    void Store(const char* initial, const char* current, std::size_t room);
    // Keeps the name, as both names, in place and lets the block go; false, nothing changed,
    // when it does not fit.
    bool StoreInPlace(const char* name);
    // The bytes after the initial name in the block; none while the names stay in place.
    std::size_t Room() const { return mText ? mPlace.heap.room : 0; }

    // Both names in one block, the initial name first; the current one follows it unless it is
    // the same text. Null while the names stay in place.
    std::unique_ptr<char[]> mText;
    // Made when a name space is set, dropped when it is cleared: most objects have none.
    std::unique_ptr<KString> mNameSpace;
    union Place {
        // Without a block: the name, both initial and current, ended by its zero.
        char text[kPlaceRoom];
        // With one: where the current name starts in it (0 while it is the initial name), and
        // the bytes after the initial name. The room never shrinks while the initial name stays,
        // so giving back a current name the record held before (a writer restoring the names it
        // changed, in its destructor) needs no memory.
        struct Heap {
            std::uint32_t currentAt;
            std::uint32_t room;
        } heap;
    } mPlace{};
};

class KVizObject : public KVizPlug {
public:
    static KClassId ClassId;
    // The class allocator: a new object constructed with the manager and the name, with its
    // mirror attached.
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name);
    // An object of this class made and registered by the manager.
    static KVizObject* Create(KVizSdkManagerBase* manager, const char* name);

    // ---- KVizPlug operations ----
    KClassId GetClassId() const override;
    KVizObject* AsVizObject() override { return this; }
    KVizSdkManagerBase* GetSdkManager() const override;
    bool SetRuntimeClassId(KClassId classId) override;
    KClassId GetRuntimeClassId() const override;
    void SetUserDataPtr(void* data) override;
    void* GetUserDataPtr() const override;
    // As the source of a new connection (code 5), joins the scene of the destination, or the
    // destination itself when it is a scene. Always true.
    bool OnConnectionEvent(const ConnectionEvent& event) override;
    ~KVizObject() override;
    // Attaches a plain mirror unless the object already has one.
    void CreateInternalObject() override;
    // Marks the object as being destroyed, then destroys it as every plug is.
    void Destroy(bool recursive = false, bool dependents = false) override;
    // Destroys the owned sources, then every property (last first), then the mirror.
    void Destruct(bool recursive, bool dependents) override;
    KPlug* GetInternalPlug() const override;
    KPlug* GetInternalObject() const override;

    // ---- operations every scene class may replace ----
    // The code behind the name prefix ("Model::" for 1, ...); 0 here.
    virtual int GetObjectTypeCode() const;
    // Hands a changed property to the take-node container when that is another object.
    virtual void AddPropertyToTakes(KVizProperty* property);
    // A copy of the object for clone type 2 in classes that support it; null here.
    virtual KVizObject* Clone(int cloneType);
    virtual KVizObject_internal* GetInternalPlugImpl() const;
    virtual KVizObject_internal* GetInternalObjectImpl() const;
    virtual KVizTakeNodeContainer* GetTakeNodeContainer();
    virtual KString GetTypeName() const;
    virtual KStringList GetTypeNameList() const;
    // Sets the property's owner and links its older-layer property.
    virtual void PropertyAdded(KVizProperty* property);
    // Unlinks the property and clears its owner.
    virtual void PropertyRemoved(KVizProperty* property);
    virtual void CreateTakeNodeCurves(KVizTakeNode* takeNode);
    // Adds every property to the take node through the take-node container.
    virtual void AddPropertyCurvesToTake(KVizTakeNode* takeNode);
    // Whether destroying this object also destroys that source of it. Nothing here; a node, a
    // geometry, a skin and a scene say what they own.
    virtual bool OwnsSource(const KVizObject* source, bool recursive) const;
    // Joins the scene (with the sources that have none) or, for null, leaves the current one.
    // An object already in another scene stays there.
    virtual void SetScene(KVizScene* scene);

    // Another name of AddPropertyToTakes.
    void PropertyValueChanged(KVizProperty* property) { AddPropertyToTakes(property); }

    // ---- names ----
    const char* GetName() const { return mName.GetCurrentName(); }
    const char* GetInitialName() const { return mName.GetInitialName(); }
    // Sets both the initial and the current name.
    void SetInitialName(const char* name);
    // With withPrefix, the name loses everything up to its first "::" and gains the prefix of
    // the object's type code; otherwise it is stored as given.
    void SetName(const char* name, bool withPrefix);
    void SetNameSpace(const KString& nameSpace);
    KString GetNameSpace() const { return mName.GetNameSpace(); }
    // The current name without its name space: the first occurrence of the name-space text is
    // removed, and the separator that followed it (':' or '.') with it.
    KString GetNameWithoutNameSpace() const;
    KString GetNamePrefix() const;
    KString GetNameWithPrefix() const;
    // Takes the initial and current name of an object of the same type code; the name space is
    // not copied. Answers this object.
    KVizObject* CopyName(const KVizObject* other);
    const KVizObjectName& GetNameRecord() const { return mName; }
    // Set when a decoded name carried a name space; false on creation.
    bool HasNameSpaceFlag() const { return mHasNameSpaceFlag; }
    void SetNameSpaceFlag(bool flag) { mHasNameSpaceFlag = flag; }

    static KString GetNamePrefixForType(int typeCode);
    // The text without everything up to and including its first "::"; unchanged without one.
    static KString StripNamePrefix(const char* text);
    static KString StripNamePrefix(const KString& text) { return StripNamePrefix(text.Buffer()); }

    // ---- properties ----
    int GetPropertyCount() const { return static_cast<int>(mProperties.size()); }
    // A handle to the property at the index; the invalid handle outside 0..count-1.
    KVizProperty GetProperty(int index) const;
    // The handle at the index when it is made; null while it is still to be made (nothing can be
    // connected to it then) and outside 0..count-1.
    const KVizProperty* PeekProperty(int index) const;
    // Calls visit (index, handle) for each property whose handle is made, in order, making
    // nothing: a walk over the list's words, which hold runs of unmade built-ins a word a run.
    // The object must not change during the walk.
    template <class Visit>
    void ForEachMadeProperty(Visit&& visit) const {
        mProperties.ForEachRun([&](std::size_t position, std::uintptr_t word, std::size_t) {
            if (const KVizProperty* made = HeldProperty::FromWord(word).Wrapper()) {
                visit(static_cast<int>(position), *made);
            }
        });
    }
    // Hands read a view of the property at the index that makes nothing the object keeps (see
    // KVizPropertyView); nothing outside 0..count-1.
    using PropertyReader = void (*)(const KVizPropertyView& property, void* context);
    void ReadProperty(int index, PropertyReader read, void* context) const;
    template <class Read>
    void ReadProperty(int index, Read&& read) const {
        ReadProperty(
            index,
            [](const KVizPropertyView& property, void* context) {
                (*static_cast<std::remove_reference_t<Read>*>(context))(property);
            },
            const_cast<void*>(static_cast<const void*>(&read)));
    }
    // Names compared case-sensitively from index start on, wrapping to 0 after count-1, once
    // round; invalid for a null name, a start outside 0..count-1 or no match. Indexes past the
    // last property match nothing.
    KVizProperty FindPropertyFrom(const char* name, int start, int count) const;
    // The same search answering the index (-1 when none), without making the property's handle.
    int FindPropertyIndexFrom(const char* name, int start, int count) const;
    // For a reader: the value type (eVizValue...) of the built-in property at the index while it
    // is still to be made, with its value as numbers; -1 once it is made or handled, or when its
    // value cannot be read without making it. A file that gives it the same value and no flags
    // then leaves it unmade: setting it would change nothing.
    // name, when given, receives the name the built-in is listed under while unmade (the
    // class's own text, the same for every object of the class).
    int PeekUnmadeProperty(int index, double (&values)[4], const char** name = nullptr) const;
    // The same for the built-in of that mirror slot, for a reader that knows which slot the
    // entry names: the object's list is not looked at.
    int PeekUnmadeBuiltIn(int slot, double (&values)[4]) const;
    // PeekUnmadeProperty's answers for an object whose properties are read in order, as a writer
    // reads them: the mirror's runs of unmade built-ins are taken once per object and walked
    // alongside, so finding a built-in's place costs a step, not a search of the mirror's list.
    // Reset before each object; the object must not change between Reset and the last Peek.
    class UnmadeReader {
    public:
        // Takes the object's unmade runs (std::bad_alloc when there is no room for them).
        void Reset(const KVizObject& object);
        int Peek(int index, double (&values)[4], const char** name = nullptr);

    private:
        // A run of slot entries: its first position (in the object's list) or slot (in the
        // mirror's), the first slot, and its length.
        struct Run {
            int first;
            int slot;
            int length;
        };
        // The slot of the object's entry at the index; -1 for an entry that names none.
        int SlotAt(int index);
        bool InMirrorRuns(int slot);
        const KVizObject* mObject = nullptr;
        const KVizObject_internal* mMirror = nullptr;
        // The object's runs of entries named by slot, and the mirror's runs still to be made,
        // each in its list's order, with the run each walk reached last.
        std::vector<Run> mHeld;
        std::vector<Run> mUnmade;
        std::size_t mHeldNext = 0;
        std::size_t mUnmadeNext = 0;
    };
    // For a reader: true when every entry of the list is a built-in still to be made, named by
    // its slot, and the mirror has made none of its own (those pending added first): each
    // entry's name is then the mirror's GetDeferredPropertyName of its slot. runs receives the
    // list's runs of slots in order (first slot, length); false, runs emptied, otherwise.
    bool ListsOnlyUnmadeBuiltIns(std::vector<std::pair<int, int>>& runs) const;
    // For a reader: stores numbers of the value type PeekUnmadeProperty answers into that
    // built-in, still to be made, as setting its made property would, leaving it unmade; false,
    // changing nothing, when it cannot (the property is then made to be set).
    bool WriteUnmadeProperty(int index, const double (&values)[4]);
    // The first property of that name (byte-wise, or ignoring letter case); invalid when none.
    KVizProperty FindProperty(const char* name, bool caseSensitive = true) const;
    // The same among the properties of the data type.
    KVizProperty FindProperty(const char* name, KVizPropertyDataType type,
                              bool caseSensitive = true) const;
    // The property linked to the older-layer property; null when none.
    KVizProperty* FindPropertyByInternal(const KProperty* property) const;
    // Appends the property (nothing for null or one already held), then PropertyAdded.
    void AddProperty(KVizProperty* property);
    // Removes the property, then PropertyRemoved; nothing when it is not held.
    void RemoveProperty(KVizProperty* property);
    // Wraps every older-layer property of the mirror that no property links to yet.
    void SyncPropertiesFromInternal();
    // Links, in order, the held properties whose older-layer property is still to be made.
    void MirrorPendingProperties();
    // True while Destroy tears the object down.
    bool IsDestructing() const { return mDestructing; }

    // ---- connections ----
    // this is the destination; false for a null source or when an ask event refuses.
    bool ConnectSrcObject(KVizObject* source);
    bool ConnectDstObject(KVizObject* destination);
    bool DisconnectSrcObject(KVizObject* source);
    bool DisconnectDstObject(KVizObject* destination);
    // Disconnects every source of the class (null: KVizObject), last first; true.
    bool DisconnectAllSrcObject(KClassId classId = KClassId());
    bool IsConnectedSrcObject(const KVizObject* object) const;
    bool IsConnectedDstObject(const KVizObject* object) const;
    // Whether the object is already a source of this one.
    bool IsConnectedTo(const KVizObject* source) const { return IsConnectedSrcObject(source); }
    // Sources and destinations whose run-time class is the class or derives from it (null:
    // KVizObject), in connection order. Look-ups answer null outside 0..count-1 and for a
    // connected plug that is not a scene object.
    int GetSrcObjectCount(KClassId classId = KClassId()) const;
    KVizObject* GetSrcObject(KClassId classId = KClassId(), int index = 0) const;
    KVizObject* FindSrcObject(KClassId classId, const char* name, int startIndex = 0) const;
    int GetDstObjectCount(KClassId classId = KClassId()) const;
    KVizObject* GetDstObject(KClassId classId = KClassId(), int index = 0) const;

    // The same over any plug with a mirror (an object or a property). A null class id counts
    // every connection; the plugs answered may be objects or properties.
    static int GetSrcObjectCountImpl(const KVizPlug* plug, KClassId classId);
    static KVizPlug* GetSrcObjectImpl(const KVizPlug* plug, KClassId classId, int index);
    static int GetDstObjectCountImpl(const KVizPlug* plug, KClassId classId);
    static KVizPlug* GetDstObjectImpl(const KVizPlug* plug, KClassId classId, int index);

    // ---- scene ----
    // The first destination that is a scene; null when none (or while no scene class exists).
    KVizScene* GetScene() const;
    static KVizScene* GetScene(const KVizObject* object);

protected:
    KVizObject(KVizSdkManagerBase* manager, const char* name);

    // Hands one property to a take node; the take-node container class gives it a body.
    virtual void AddPropertyToTakeNode(KVizProperty* property, KVizTakeNode* takeNode);
    // The plain mirror field; classes that build their own record keep it elsewhere.
    KVizObject_internal* GetStoredInternalObject() const { return mInternalObject; }
    // Whether the animatable older property may be wrapped on first need as the others are: its
    // wrapper, made, would change nothing in the takes. By default no.
    virtual bool WrapsAnimatableWhenNeeded(const KProperty* /*older*/) const { return false; }
    // The name of the property at the index, read without making its handle; null outside
    // 0..count-1.
    const char* GetPropertyNameAt(int index) const {
        return index >= 0 && index < GetPropertyCount() ? HeldName(static_cast<std::size_t>(index))
                                                        : nullptr;
    }
    void SetStoredInternalObject(KVizObject_internal* mirror) { mInternalObject = mirror; }

private:
    struct PropertyIndex;
    bool UsesIndex() const;
    // The table of exact or of case-folded names, brought up to date.
    const KNameTable& Index(bool folded) const;
    // Takes the property at the position out of the index, before it leaves the list.
    void IndexRemove(int position);
    // type null: any data type.
    KVizProperty FindPropertyOfType(const char* name, const KVizPropertyDataType* type,
                                    bool caseSensitive) const;
    KVizObject* SourceScene() const;
    // SetScene from a connection event: inside a scene walk under way, the sources are left to
    // that walk.
    void JoinSceneOfDestination(KVizScene* scene);
    // PeekUnmadeProperty for a built-in of that slot known to be still unmade on the mirror.
    static int PeekUnmadeSlot(const KVizObject_internal& mirror, int slot, double (&values)[4],
                              const char** name);
    // Appends a property whose record the list does not hold, then PropertyAdded.
    void AppendProperty(KVizProperty* property);
    // Where the list holds the property's record; -1 when it does not.
    int PositionOf(const KVizProperty* property) const;

    // A held property, or a property of the mirror whose wrapper is still to be made: a fresh
    // object mirrors dozens of built-in properties and most are never looked at from this layer.
    // The mirror may not have made that property either: it is then named by its mirror slot.
    class HeldProperty {
    public:
        explicit HeldProperty(KVizProperty* wrapper)
            : mBits(reinterpret_cast<std::uintptr_t>(wrapper)) {}
        static HeldProperty Deferred(KProperty* older) {
            return HeldProperty(reinterpret_cast<std::uintptr_t>(older) | kOlderTag);
        }
        static HeldProperty DeferredSlot(int slot) {
            return HeldProperty((static_cast<std::uintptr_t>(slot) << 2) | kSlotTag);
        }
        static HeldProperty FromWord(std::uintptr_t bits) { return HeldProperty(bits); }
        std::uintptr_t Word() const { return mBits; }
        bool IsDeferred() const { return (mBits & kTagMask) != 0; }
        // Null while deferred.
        KVizProperty* Wrapper() const {
            return IsDeferred() ? nullptr : reinterpret_cast<KVizProperty*>(mBits);
        }
        // Null once wrapped, and for a deferred property named by its slot.
        KProperty* Older() const {
            return (mBits & kTagMask) == kOlderTag ? reinterpret_cast<KProperty*>(mBits & ~kTagMask)
                                                   : nullptr;
        }
        // The mirror slot; -1 unless deferred by slot.
        int Slot() const {
            return (mBits & kTagMask) == kSlotTag
                       ? static_cast<int>(static_cast<std::uint32_t>(mBits >> 2))
                       : -1;
        }
        static constexpr std::uintptr_t kSlotTag = 2;

    private:
        static constexpr std::uintptr_t kOlderTag = 1;
        static constexpr std::uintptr_t kTagMask = 3;
        explicit HeldProperty(std::uintptr_t bits) : mBits(bits) {}
        std::uintptr_t mBits;
    };
    // The older property of a deferred place, made by the mirror when make is set (else null
    // while the mirror has not made it).
    KProperty* DeferredOlder(const HeldProperty& held, bool make) const;
    // The wrapper of the property at the place, made on first need.
    KVizProperty* HeldAt(std::size_t place) const;
    // Whether every entry of the mirror's list is held at its own position (the sync would add
    // nothing).
    bool HoldsMirrorEntries(const KVizObject_internal& mirror) const;
    // The name at the place, read in place: no wrapper is made.
    const char* HeldName(std::size_t place) const;
    // Drops a deferred property as destroying its wrapper would: out of the list and off the
    // mirror (for teardown: a property named by its slot stays on the mirror).
    void DropDeferred(std::size_t place);
    // Whether removing the property at the place may skip linking the pending ones first.
    bool LeavesMirrorAsIs(std::size_t place, const KVizObject_internal& mirror) const;
    static void DropPendingLink(KVizProperty& property);

    HeldProperty HeldEntry(std::size_t place) const {
        return HeldProperty::FromWord(mProperties[place]);
    }

    KVizObject_internal* mInternalObject = nullptr;
    KVizObjectName mName;
    // Runs of built-ins the mirror lists by slot, not yet wrapped, take a word each.
    using HeldList = KSlotRunList<HeldProperty::kSlotTag>;
    mutable HeldList mProperties;
    mutable std::unique_ptr<PropertyIndex> mIndex;
    void* mUserData = nullptr;
    KVizSdkManagerBase* mManager;
    KClassId mRuntimeClassId;
    bool mHasNameSpaceFlag = false;
    // Set when Destroy starts, before any class's Destruct destroys what it owns: a source that
    // owns this object in turn (a connection cycle) then leaves it to the destruction under way.
    bool mDestructing = false;
    // Look-ups by name answered by scanning, until the index is built.
    mutable std::uint8_t mScans = 0;
};

// The scene object or property an older-layer plug stands for: the owner of an object mirror, or
// the property of a property record; null for any other plug.
KVizPlug* KVizObjectFromPlug(KPlug* plug);
// The owner of an object mirror; null for any other plug (a property record among them).
KVizObject* KVizObjectOfMirror(KPlug* plug);
// The plug itself when it is an object mirror, else null.
KVizObject_internal* KVizObjectInternalCast(KPlug* plug);

// Conversions for callers that see KVizScene and KVizTakeNodeContainer only declared. An object
// becomes a scene only when it is of the scene class; null otherwise.
KVizObject* KVizSceneAsObject(KVizScene* scene);
KVizScene* KVizObjectAsScene(KVizObject* object);
KVizObject* KVizContainerAsObject(KVizTakeNodeContainer* container);

// The libraries that define KVizScene and KVizTakeNodeContainer install the conversions above when
// their first object is built; until then no such object exists to convert.
using KVizSceneToObject = KVizObject* (*)(KVizScene* scene);
using KVizObjectToScene = KVizScene* (*)(KVizObject* object);
using KVizContainerToObject = KVizObject* (*)(KVizTakeNodeContainer* container);
void KVizInstallSceneConversions(KVizSceneToObject toObject, KVizObjectToScene toScene);
void KVizInstallContainerConversion(KVizContainerToObject toObject);
