// KObject: the property list (creation, look-up, removal, copying) and the merge and transfer of
// connections between objects.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "core/plug/kobject.h"
#include "core/plug/kobject_list.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_template.h"
#include "core/support/kname_table.h"

namespace {

// Below this many properties a look-up by name scans the list; the name index is kept only for
// objects that have more.
constexpr int kNameIndexThreshold = 12;
// Look-ups that scan before the index is built: most objects are looked up by name only while a
// few properties are added to them (each addition checks the name is free), and an index of
// every built-in name costs more than those few scans.
constexpr int kScansBeforeIndex = 8;

// For strcmp and std::string, neither of which accepts a null pointer.
const char* Text(const char* text) {
    return text ? text : "";
}

// Room for one more entry, taken before anything changes so that the push that follows cannot
// fail. reserve(size() + 1) alone would reallocate on every call once the vector is full (a node
// makes dozens of properties one by one): the room doubles instead.
template <class Vector>
void ReserveOneMore(Vector& vector) {
    // An empty vector gets room for 4 entries, a full one of 4 gets 8, and one of 8 gets 16.
    if (vector.size() < vector.capacity()) return;
    vector.reserve(std::max<std::size_t>(4, vector.capacity() * 2));
}

// While the entity type has no positive id, no plug counts as an entity.
bool IsEntity(KPlug* plug) {
    return KObject::sEntityTypeId > 0 && plug && plug->IsA(KObject::sEntityTypeId);
}

KObject* RootObjectOf(KPlug* plug) {
    while (plug && plug->GetOwner()) plug = plug->GetOwner();
    return KObject::Cast(plug);
}

// Next index of a backward walk whose body may remove several entries at once. From index 7 the
// next is normally 6, but if only 4 entries are left it is 3. An emptied list gives -1, which ends
// the loop.
int NextDown(int index, int count) {
    return std::min(index - 1, count - 1);
}

template <class T>
KProperty* Build(KObject* owner, const char* name, KDataType* dataType, bool user,
                 KProperty* target) {
    // A failed allocation gives null instead of throwing; CreateProperty passes that null on to
    // its caller.
    return new (std::nothrow) KPropertyTemplate<T>(owner, name, dataType, user, target, 0);
}

// A property of the class the type code stands for, added to the owner; null for codes that
// have no property class.
KProperty* BuildProperty(KObject* owner, int typeCode, const char* name, KDataType* dataType,
                         bool user, KProperty* target) {
    KProperty* property = nullptr;
    switch (typeCode) {
        case eKPropertyInt:
        case eKPropertyEnum:
            property = Build<int>(owner, name, dataType, user, nullptr);
            break;
        case eKPropertyBool:
        case eKPropertyAction:
            property = Build<bool>(owner, name, dataType, user, nullptr);
            break;
        case eKPropertyDouble:
            property = Build<double>(owner, name, dataType, user, nullptr);
            break;
        case eKPropertyTime:
            property = Build<KTime>(owner, name, dataType, user, nullptr);
            break;
        case eKPropertyString:
            property = Build<KString>(owner, name, dataType, user, nullptr);
            break;
        case eKPropertyObject:
            property = Build<KObject*>(owner, name, dataType, user, nullptr);
            break;
        case eKPropertyVector4D:
        case eKPropertyVector3D:
            property = Build<KgeTVector>(owner, name, dataType, user, nullptr);
            break;
        case eKPropertyColorRGB:
            property = Build<KgeRGBVector>(owner, name, dataType, user, nullptr);
            break;
        case eKPropertyColorRGBA:
            property = Build<KgeRGBAVector>(owner, name, dataType, user, nullptr);
            break;
        case eKPropertyReference:
            // The only kind that receives the target; the other cases pass null in its place.
            property = Build<KProperty*>(owner, name, dataType, user, target);
            break;
        case eKPropertyMatrix4x4:
            property = Build<KgeMatrix>(owner, name, dataType, user, nullptr);
            break;
        default:
            return nullptr;
    }
    // Enum shares the int class and action shares the bool class, so the requested code is set
    // afterwards to tell them apart.
    if (property && (typeCode == eKPropertyEnum || typeCode == eKPropertyAction)) {
        property->SetType(typeCode);
    }
    return property;
}

}  // namespace

// ---------------------------------------------------------------- name index

const std::vector<std::pair<const KProperty*, std::int32_t>>& KObject::MadeSlots() const {
    // One shared empty table lets objects without rare fields be read without allocating those
    // fields.
    static const std::vector<std::pair<const KProperty*, std::int32_t>> none;
    return mRare ? mRare->mMadeSlots : none;
}

// Creates the index on first need, empties it when it is marked stale, and then has it cover the
// list up to the current count. Since this happens at each indexed look-up, AddProperty can append
// an entry without touching the index. Deferred entries are hashed by the name their class gives
// for the slot, so indexing does not make them.
KObject::NameIndex& KObject::Names() const {
    std::unique_ptr<NameIndex>& index = RareFields().mNameIndex;
    if (!index) index = std::make_unique<NameIndex>();
    if (!mNameIndexValid) {
        index->Clear();
        mNameIndexValid = true;
    }
    index->CoverUpTo(GetPropertyCount(), [this](int position) {
        return KNameTable::Hash(EntryName(EntryAt(static_cast<std::size_t>(position))));
    });
    return *index;
}

const char* KObject::EntryName(const PropertyEntry& entry) const {
    KProperty* property = entry.Property();
    return property ? property->GetName() : GetDeferredPropertyName(entry.UnmadeSlot());
}

// Has to run while the entry is still in the list, because the hash to remove is computed from the
// name found at that place. With no index, or a stale one, there is nothing to keep up: Names
// rebuilds it when it is next needed.
void KObject::IndexRemove(std::size_t place) const {
    if (!HasNameIndex() || !mNameIndexValid) return;
    mRare->mNameIndex->RemoveFromList(KNameTable::Hash(EntryName(EntryAt(place))),
                               static_cast<int>(place));
}

KProperty* KObject::LookUp(const char* name) const {
    SettlePendingProperties();
    // Different names can share a hash, so each candidate position is confirmed by comparing the
    // text. Only the entry that is found gets resolved, which makes it if it was deferred.
    const int found = Names().FindFirst(KNameTable::Hash(name), [&](int position) {
        return std::strcmp(EntryName(EntryAt(static_cast<std::size_t>(position))), name) == 0;
    });
    return found < 0 ? nullptr : Resolve(static_cast<std::size_t>(found));
}

KProperty* KObject::FindProperty(const char* name) const {
    SettlePendingProperties();
    const char* text = Text(name);
    // Chooses between scan and index. An object with 11 properties is scanned and the look-up is
    // not counted. With 12 or more, look-ups are counted in mScans: starting from 0, eight of them
    // scan and the ninth builds the index, which later look-ups then use. Lists of kMaxPositions
    // entries or more are scanned every time.
    if (GetPropertyCount() >= kNameIndexThreshold &&
        GetPropertyCount() < KNameTable::kMaxPositions) {
        if (HasNameIndex() || mScans >= kScansBeforeIndex) return LookUp(text);
        ++mScans;
    }
    for (std::size_t i = 0; i < mProperties.size(); ++i) {
        if (std::strcmp(EntryName(EntryAt(i)), text) == 0) return Resolve(i);
    }
    return nullptr;
}

// ---------------------------------------------------------------- deferred entries

KProperty* KObject::MakeDeferredProperty(int) {
    // This and the four functions that follow are the defaults for a class without deferred
    // entries: no maker, an empty name, and reads and writes refused. A null from the maker makes
    // Resolve return null and leaves the entry unmade.
    return nullptr;
}

const char* KObject::GetDeferredPropertyName(int) const {
    return "";
}

bool KObject::ReadDeferredProperty(int, DeferredReader, void*) const {
    return false;
}

bool KObject::ReadDeferredNumbers(int, double (&)[4], int&) const {
    return false;
}

bool KObject::WriteDeferredProperty(int, const double (&)[4]) {
    return false;
}

// Answers the property at a place, making it first if the entry is deferred. A new property is
// recorded with its slot in the made-slot table, and the entry is then switched from the slot to
// the property. Look-ups are const, yet may have to make a property this way, hence the const_cast
// around the maker.
KProperty* KObject::Resolve(std::size_t place) const {
    const PropertyEntry entry = EntryAt(place);
    if (!entry.IsUnmade()) return entry.Property();
    const int slot = entry.UnmadeSlot();
    // The table takes the slot first, and the entry is parted from the run it stands in (a word of
    // its own, which marking it made below cannot fail to take): a failed make leaves the entry
    // still to be made.
    auto& madeSlots = RareFields().mMadeSlots;
    ReserveOneMore(madeSlots);
    mProperties.Set(place, entry.Word());
    KProperty* made = const_cast<KObject*>(this)->MakeDeferredProperty(slot);
    if (!made) return nullptr;
    // The table is ordered by property address, which is what lets MadeSlotOf and ForgetMadeSlot
    // search it by bisection. The pair goes in before the entry is changed, so the handler below
    // can take it out again if that change throws.
    const auto at = std::lower_bound(madeSlots.begin(), madeSlots.end(), made, MadeBefore);
    madeSlots.insert(at, {made, slot});
    // The maker may have changed the list: the entry is found again by its slot.
    const std::size_t again = EntryAt(place).UnmadeSlot() == slot
                                  ? place
                                  : static_cast<std::size_t>(SearchSlot(slot));
    try {
        SetEntry(again, PropertyEntry::Made(made));
    } catch (...) {
        // The entry stays still to be made, and its maker is asked again next time.
        madeSlots.erase(std::lower_bound(madeSlots.begin(), madeSlots.end(), made, MadeBefore));
        throw;
    }
    return made;
}

bool KObject::MadeBefore(const std::pair<const KProperty*, std::int32_t>& made,
                         const KProperty* property) {
    // std::less gives a total order even for pointers to unrelated objects, which the built-in
    // comparison does not promise.
    return std::less<const KProperty*>()(made.first, property);
}

int KObject::MadeSlotOf(const KProperty* property) const {
    const auto& madeSlots = MadeSlots();
    const auto it = std::lower_bound(madeSlots.begin(), madeSlots.end(), property, MadeBefore);
    // The search stops at the first address not below the one sought, which may belong to another
    // property, so equality has to be tested. -1 means the property was not made from a slot.
    return it != madeSlots.end() && it->first == property ? it->second : -1;
}

void KObject::ForgetMadeSlot(const PropertyEntry& entry) {
    // Only entries made from a slot have a pair in the table. Were the pair left behind, a later
    // property allocated at the same address would be taken for the one made from this slot.
    if (!entry.IsMade()) return;
    if (!mRare) return;
    auto& madeSlots = mRare->mMadeSlots;
    const auto it = std::lower_bound(madeSlots.begin(), madeSlots.end(), entry.Property(), MadeBefore);
    if (it != madeSlots.end() && it->first == entry.Property()) madeSlots.erase(it);
}

// An unmade entry has no property behind it, so there are no events to send, no connections to cut
// and nothing to destroy. Its name must leave the index before the erase, as IndexRemove reads the
// entry.
void KObject::DropUnmade(std::size_t place) {
    IndexRemove(place);
    mProperties.Erase(place, place + 1);
}

int KObject::SearchSlot(int slot) const {
    if (slot < 0) return -1;
    // An unmade entry carries its slot itself and is found directly. Once made it holds only the
    // property, so the slot has to be translated through the table first and the property then
    // searched in the list.
    if (const int place = mProperties.FindSlot(slot); place >= 0) return place;
    // Walked one by one, because the table is ordered by address and not by slot.
    for (const auto& made : MadeSlots()) {
        if (made.second != slot) continue;
        const int place = mProperties.FindOther([&made](std::uintptr_t word) {
            const PropertyEntry entry = PropertyEntry::FromWord(word);
            return entry.IsMade() && entry.Property() == made.first;
        });
        if (place >= 0) return place;
    }
    return -1;
}

const char* KObject::GetPropertyNameAt(int index) const {
    SettlePendingProperties();
    if (index < 0 || index >= GetPropertyCount()) return "";
    return EntryName(EntryAt(static_cast<std::size_t>(index)));
}

// Properties added on settling are appended and have no slot: looking for one by its slot needs
// no settling (which would make them all).
KProperty* KObject::GetDeferredProperty(int slot) {
    const int place = PlaceOfSlot(slot);
    return place < 0 ? nullptr : Resolve(static_cast<std::size_t>(place));
}

// ---------------------------------------------------------------- list

int KObject::IndexOfProperty(const KProperty* property) const {
    SettlePendingProperties();
    if (!property) return -1;
    // Entries still to be made hold no property: their runs are stepped over whole.
    return mProperties.FindOther([property](std::uintptr_t word) {
        return PropertyEntry::FromWord(word).Property() == property;
    });
}

int KObject::AddProperty(KProperty* property) {
    SettlePendingProperties();
    if (!property) return -1;
    // Read once, so that both events and the stored entry agree on ownership even if a handler
    // changes the property in between.
    const bool owned = property->IsOwned();
    OnPropertyEvent(kPropertyEventBeforeAdd, property, owned, 0);
    mProperties.PushBack(PropertyEntry::Listed(property, owned).Word());
    OnPropertyEvent(kPropertyEventAfterAdd, property, owned, 0);
    return -1;
}

// Takes the entry out of the list without destroying the property; DeletePropertyAt does that
// afterwards. The before event and the removal of referring properties come while the property is
// still listed, the after event once it is gone.
bool KObject::RemovePropertyFromList(int index) {
    SettlePendingProperties();
    KProperty* property = GetPropertyAt(index);
    if (!property) return false;
    const bool owned = property->IsOwned();
    OnPropertyEvent(kPropertyEventBeforeRemove, property, owned, 0);
    // Example: the property stands at 5 and a reference to it at 2 on the same object. Removing
    // the reference moves the property to 4, so index 5 no longer names it and its place is
    // searched again.
    OnPropertyRemoved(property);
    // Removing the referrers may have moved the entry (a referrer on this object stood before it).
    int at = index < GetPropertyCount() && PeekPropertyAt(index) == property
                 ? index
                 : IndexOfProperty(property);
    // Negative when the property left the list while its referrers were being removed.
    if (at < 0) return false;
    // The name index and the made-slot table are both updated from the entry itself, so these
    // steps must precede the erase.
    IndexRemove(static_cast<std::size_t>(at));
    const auto place = static_cast<std::size_t>(at);
    ForgetMadeSlot(EntryAt(place));
    mProperties.Erase(place, place + 1);
    OnPropertyEvent(kPropertyEventAfterRemove, property, owned, 0);
    return true;
}

bool KObject::DeletePropertyAt(int index) {
    KProperty* property = GetPropertyAt(index);
    if (!property || !RemovePropertyFromList(index)) return false;
    // Only an owned property is destroyed with its entry. One that is merely listed here is left
    // in existence and just loses its connections on both sides.
    if (property->IsOwned()) {
        property->Destroy();
    } else {
        property->DisconnectAllSrc();
        property->DisconnectAllDst();
    }
    return true;
}

bool KObject::RemoveProperty(KProperty* property) {
    const int index = IndexOfProperty(property);
    return index >= 0 && DeletePropertyAt(index);
}

bool KObject::RemoveUserProperty(KProperty* property) {
    return property && property->IsUser() && RemoveProperty(property);
}

void KObject::RemoveAllProperties() {
    SettlePendingProperties();
    // Few look-ups follow: the index is not kept up to date for nothing.
    if (mRare) mRare->mNameIndex.reset();
    for (int i = GetPropertyCount() - 1; i >= 0; i = NextDown(i, GetPropertyCount())) {
        const auto place = static_cast<std::size_t>(i);
        if (EntryAt(place).IsUnmade() && !HasNameIndex()) {
            // A run of entries never made goes at once: dropping one touches nothing but the
            // list, and a class that makes its properties on first need holds dozens.
            const std::size_t start = mProperties.SlotStretchStart(place);
            // Example: with unmade entries at 3 to 9 and i at 9, all seven go in one erase, i
            // becomes 3 and NextDown continues at 2.
            mProperties.Erase(start, place + 1);
            i = static_cast<int>(start);
        } else if (EntryAt(place).IsUnmade()) {
            // An index can exist again here if a look-up during one of the removals built it.
            // Entries then leave one at a time, so that each name leaves the index too.
            DropUnmade(place);
        } else {
            // Can take out further entries, because references to the deleted property go with it;
            // the loop therefore steps with NextDown and not with a plain decrement.
            DeletePropertyAt(i);
        }
    }
}

// Removes the reference properties that aim at a property being removed, on whichever object they
// stand. The removal of a reference itself does not cascade.
void KObject::OnPropertyRemoved(KProperty* property) {
    if (property->IsReference()) return;
    // Removing a referrer also shortens this destination list, so the walk runs backwards and
    // adjusts to the new count.
    for (int i = property->GetDstCount() - 1; i >= 0; i = NextDown(i, property->GetDstCount())) {
        KProperty* referrer = KProperty::Cast(property->GetDst(i));
        if (!referrer || !referrer->IsReference()) continue;
        if (KObject* owner = referrer->GetOwnerObject()) owner->RemoveProperty(referrer);
    }
}

int KObject::GetUserPropertyCount() const {
    SettlePendingProperties();
    int count = 0;
    for (std::size_t i = 0; i < mProperties.size(); ++i) {
        // An unmade entry answers null here and is passed over, so counting makes no properties.
        const KProperty* property = EntryAt(i).Property();
        count += property && property->IsUser() ? 1 : 0;
    }
    return count;
}

KProperty* KObject::GetUserPropertyAt(int index) const {
    SettlePendingProperties();
    if (index < 0) return nullptr;
    for (std::size_t i = 0; i < mProperties.size(); ++i) {
        KProperty* property = EntryAt(i).Property();
        // The index is used up only by user properties: with index 1 the first one lowers it to 0
        // and the second is returned.
        if (property && property->IsUser() && index-- == 0) return property;
    }
    return nullptr;
}

// ---------------------------------------------------------------- creation

KProperty* KObject::CreateProperty(const char* name, int typeCode, KDataType* dataType,
                                   bool animatable, bool user, KProperty* referenceTarget,
                                   bool returnExisting) {
    // Reference properties are exempt, so CreateReferenceProperty, which creates its property as a
    // user one, still works on such an object.
    if ((mCapabilities & kCapabilityNoUserProperties) && user && typeCode != eKPropertyReference) {
        return nullptr;
    }
    // Property names never hold '"': the name is checked for clashes as it will be stored.
    std::string requested(Text(name));
    requested.erase(std::remove(requested.begin(), requested.end(), '"'), requested.end());
    std::string chosen = requested;
    if (KProperty* existing = FindProperty(requested.c_str())) {
        // The existing property is returned whatever its type; the requested type code is not
        // compared.
        if (returnExisting) return existing;
        // Tries numbered names until one is free: if Speed and Speed 0 are taken, the new property
        // becomes Speed 1.
        for (int n = 0;; ++n) {
            chosen = requested + " " + std::to_string(n);
            if (!FindProperty(chosen.c_str())) break;
        }
    }
    KProperty* property =
        BuildProperty(this, typeCode, chosen.c_str(), dataType, user, referenceTarget);
    if (!property) return nullptr;
    // A default range; CreateReferenceProperty and CopyPropertyDefinition replace it with that of
    // their source property.
    property->SetMinMax(0.0, 100.0);
    if (animatable) property->ModifyInfoFlag(kPropertyAnimatable, true);
    return property;
}

KProperty* KObject::CreateReferenceProperty(KProperty* target, const char* name) {
    if (!target || target->GetType() == eKPropertyObject) return nullptr;
    const bool named = name && *name;
    std::string referenceName;
    if (named) {
        referenceName = name;
    } else {
        KObject* owner = target->GetOwnerObject();
        // A target Size on an object named Cube gives Cube.Size; without an owner the name starts
        // with the dot.
        referenceName = std::string(owner ? owner->GetName() : "") + "." + target->GetName();
    }
    KProperty* property = CreateProperty(referenceName.c_str(), eKPropertyReference, nullptr,
                                         target->IsAnimatable(), true, target, false);
    if (!property) return nullptr;
    // A reference works only with its target connected as a source. If that connection was not
    // made, the new property is removed again and the caller gets null.
    if (!property->HasSrc(target)) {
        RemoveProperty(property);
        return nullptr;
    }
    property->SetMinMax(target->GetMin(), target->GetMax());
    if (named) property->ModifyInfoFlag(kPropertyExplicitReference, true);
    return property;
}

KProperty* KObject::CopyPropertyDefinition(KProperty* property) {
    if (!property) return nullptr;
    const bool animatable = property->IsAnimatable();
    // A copied reference aims at the target of the original, not at the original. Only the
    // definition is copied here, with its range; the value is left to CopyUserPropertyValues. If
    // the name is already taken on this object, CreateProperty gives the copy a numbered one.
    KProperty* target = property->IsReference() ? property->GetReferenceTarget() : nullptr;
    const std::string name(property->GetName());
    KProperty* copy = CreateProperty(name.c_str(), property->GetType(),
                                     animatable ? property->GetInfo().mDataType : nullptr,
                                     animatable, property->IsUser(), target, false);
    if (copy) copy->SetMinMax(property->GetMin(), property->GetMax());
    return copy;
}

// ---------------------------------------------------------------- copying values

void KObject::CopyFrom(KObject* other, std::uint32_t flags) {
    if (!other) return;
    if (flags & kCopyPropertyValues) CopyPropertyValues(other);
    if (flags & kCopyPropertyValues2) CopyPropertyValues2(other);
    if (flags & kCopyUserPropertyDefinitions) {
        // Collected before anything is created: if other is this very object, each copy lengthens
        // the list, and a direct walk would go on into the copies.
        std::vector<KProperty*> user;
        for (int i = 0; i < other->GetPropertyCount(); ++i) {
            if (other->GetPropertyAt(i)->IsUser()) user.push_back(other->GetPropertyAt(i));
        }
        for (KProperty* property : user) CopyPropertyDefinition(property);
    }
    // Comes after the definitions, because values are copied only to user properties that already
    // exist under the same name.
    if (flags & kCopyUserPropertyValues) CopyUserPropertyValues(other);
}

namespace {

// Walks the properties of both objects index by index: a pair of equal names copies directly,
// otherwise the same-named property of the receiver takes the value. Animatable ones are skipped.
template <class Copy>
void CopyValuesByIndex(KObject* to, KObject* from, Copy copy) {
    // The receiver must be of the source's type or derived from it; otherwise nothing is copied.
    if (!from || from == to || !to->IsA(from->GetTypeId())) return;
    // Bounded by the shorter list: with 10 properties on one side and 12 on the other, positions 0
    // to 9 are visited. The counts are read again on each pass because a look-up in the body may
    // change them.
    for (int i = 0; i < std::min(to->GetPropertyCount(), from->GetPropertyCount()); ++i) {
        KProperty* mine = to->GetPropertyAt(i);
        KProperty* theirs = from->GetPropertyAt(i);
        if (mine->IsAnimatable() || theirs->IsAnimatable()) continue;
        if (std::strcmp(mine->GetName(), theirs->GetName()) != 0) {
            mine = to->FindProperty(theirs->GetName());
        }
        if (mine) copy(mine, theirs);
    }
}

}  // namespace

void KObject::CopyPropertyValues(KObject* other) {
    CopyValuesByIndex(this, other, [](KProperty* to, KProperty* from) { to->CopyValue(from); });
}

void KObject::CopyPropertyValues2(KObject* other) {
    CopyValuesByIndex(this, other, [](KProperty* to, KProperty* from) { to->CopyValueAlt(from); });
}

void KObject::CopyUserPropertyValues(KObject* other) {
    SettlePendingProperties();
    if (!other) return;
    std::vector<KProperty*> user;
    for (int i = 0; i < other->GetPropertyCount(); ++i) {
        if (other->GetPropertyAt(i)->IsUser()) user.push_back(other->GetPropertyAt(i));
    }
    for (KProperty* from : user) {
        for (std::size_t i = 0; i < mProperties.size(); ++i) {
            KProperty* to = EntryAt(i).Property();
            // The first user property of the same name takes the value and ends the search; a
            // value without a counterpart is passed over.
            if (to && to->IsUser() && std::strcmp(to->GetName(), from->GetName()) == 0) {
                to->CopyValue(from);
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- merge and transfer

bool KObject::MergeInto(KObject* other, std::uint32_t flags, KObjectMergeContext* context,
                        KObjectTransferContext* data) {
    if (!other) return false;
    if (flags & kMergeValues) other->CopyPropertyValues(this);
    // An open update is ended before any connection moves. Asking for either kind of transfer ends
    // it as well, not just kMergeEndUpdate.
    if ((flags & (kMergeDestinations | kMergeSources | kMergeEndUpdate)) && mUpdateState != 0) {
        SetUpdateState(0);
    }
    if (flags & kMergeDestinations) TransferConnections(kTransferDestinations, other, data);
    if (flags & kMergeSources) TransferConnections(kTransferSources, other, data);
    if (flags & kMergeIdentity) {
        other->PrepareMerge(context);
        other->mCapabilities |= kCapabilityMergedInto;
        if (context) {
            // A local list, closed by its destructor at the end of this block, so the pointer is
            // good only for the duration of the call.
            KObjectList merged;
            merged.Add(HdlKObject(other));
            context->TakeMergedObjects(&merged, 0, 0);
        }
        // Values and connections go from this object to other, but the name goes the opposite way:
        // this object takes over other's name space and name. Both are copied first, so the texts
        // do not depend on name storage that changes during the renaming.
        const KString nameSpace(other->GetNameSpace());
        const KString name(other->GetName());
        SetNameSpace(nameSpace.Buffer());
        SetName(name.Buffer());
    }
    // Tells whether values or identity were asked for. A merge that only moves connections answers
    // false although it did its work.
    return (flags & (kMergeValues | kMergeIdentity)) != 0;
}

// MoveSources asks this of the receiving object. Where an override answers false, the source is
// disconnected instead of moved.
bool KObject::AcceptsSourceTransfer(KPlug*) {
    return true;
}

bool KObject::AcceptsDestinationTransfer(KPlug* plug) {
    return !IsEntity(plug);
}

void KObject::PrepareMerge(KObjectMergeContext*) {}

// An override that answers false has two effects: CanTransferTo fails for an object feeding it,
// and MoveSources, which asks the root of the object giving up its connections, leaves that source
// where it is.
bool KObject::AllowsTransferOf(KPlug*) {
    return true;
}

bool KObject::CanTransferTo() {
    for (int i = 0; i < GetDstCount(); ++i) {
        KPlug* destination = GetDst(i);
        if (!destination) continue;
        // A destination is often a property, so its direct owner is asked; a destination without
        // an owner is asked itself.
        KPlug* owner = destination->GetOwner() ? destination->GetOwner() : destination;
        KObject* object = Cast(owner);
        if (object && !object->AllowsTransferOf(this)) return false;
    }
    return true;
}

// Moves the connections of the object itself first, then those of its properties. An unknown kind
// changes nothing.
void KObject::TransferConnections(int kind, KObject* other, KObjectTransferContext* context) {
    if (!other || other == this) return;
    if (kind == kTransferSources) {
        MoveSources(this, other, context);
    } else if (kind == kTransferDestinations) {
        MoveDestinations(this, other, context);
    } else {
        return;
    }
    TransferPropertyConnections(kind, other, context);
}

void KObject::TransferPropertyConnections(int kind, KObject* other,
                                          KObjectTransferContext* context) {
    SettlePendingProperties();
    // Collected first, so that the walk does not depend on the list staying unchanged while
    // connections move.
    std::vector<KProperty*> properties;
    // A property still to be made has no connections to move.
    for (std::size_t i = 0; i < mProperties.size(); ++i) {
        if (KProperty* property = EntryAt(i).Property()) properties.push_back(property);
    }
    for (KProperty* property : properties) {
        if (property->HasPlugFlag(kPlugSubPlug) || IndexOfProperty(property) < 0) continue;
        // Connections move only between properties of the same name; without a counterpart they
        // stay where they are. The look-up can make a deferred property on the receiver.
        KProperty* counterpart = other->FindProperty(property->GetName());
        if (!counterpart || counterpart == property) continue;
        if (kind == kTransferSources) {
            MoveSources(property, counterpart, context);
        } else {
            MoveDestinations(property, counterpart, context);
        }
    }
}

// Compares the full name of the plug's topmost owner, not its identity, so another object with the
// same full name counts as listed too. Without a context nothing is listed.
bool KObject::IsListedInTransferContext(KPlug* plug, KObjectTransferContext* context) {
    if (!context) return false;
    KObject* root = RootObjectOf(plug);
    if (!root) return false;
    const KString fullName(root->GetFullName());
    for (KGenericObjectList* list : context->mLists) {
        if (list && list->FindByFullName(fullName.Buffer()).IsValid()) return true;
    }
    return false;
}

// Walking from the last entry and inserting each moved one before the previously moved one
// keeps the moved connections in their order, after the ones the receiver had.
void KObject::MoveDestinations(KPlug* from, KPlug* to, KObjectTransferContext* context) {
    // Fixed before the walk. If the receiver has X and Y and A, B, C are moved, then C, B and A
    // are each inserted at 2, which gives X, Y, A, B, C.
    const int insertAt = to->GetDstCount();
    KObject* receiver = Cast(to);
    for (int i = from->GetDstCount() - 1; i >= 0; i = NextDown(i, from->GetDstCount())) {
        KPlug* destination = from->GetDst(i);
        // Connections to entities are neither moved nor cut; they stay on the old plug.
        if (!destination || IsEntity(destination)) continue;
        // A destination that is listed in the context, already connected to the receiver or
        // refused by it only loses its old connection. Moving one that the receiver already has
        // would connect the pair twice.
        if (IsListedInTransferContext(destination, context) || to->HasDst(destination) ||
            (receiver && !receiver->AcceptsDestinationTransfer(destination))) {
            DisconnectPlugs(from, destination);
        } else {
            destination->ReplaceSrc(from, to, insertAt);
        }
    }
}

void KObject::MoveSources(KPlug* from, KPlug* to, KObjectTransferContext* context) {
    const int insertAt = to->GetSrcCount();
    KObject* receiver = Cast(to);
    // The root belongs to the object giving up its sources, also when from is one of its
    // properties.
    KObject* root = GetRootObject();
    for (int i = from->GetSrcCount() - 1; i >= 0; i = NextDown(i, from->GetSrcCount())) {
        KPlug* source = from->GetSrc(i);
        if (!source || IsEntity(source)) continue;
        // A source the root does not release stays connected to the old plug, unlike one the
        // receiver refuses, which is disconnected below.
        if (root && !root->AllowsTransferOf(source)) continue;
        if (IsListedInTransferContext(source, context) || to->HasSrc(source) ||
            (receiver && !receiver->AcceptsSourceTransfer(source))) {
            DisconnectPlugs(source, from);
        } else {
            source->ReplaceDst(from, to, insertAt);
        }
    }
}
