/*
 * Gives objects in the plug graph their teardown, event passing, update state and hierarchical
 * names. A connection event enters at NotifyConnectionEvent, goes through KObjectDispatch to the
 * object's hooks, then to the partner and the plug layer; false from the dispatch or the partner
 * stops it. Source changes go out again as notices to the partner and the destinations. Name
 * changes send notices before and after and mark the cached full name stale, and GetFullName
 * rebuilds it on demand. Teardown sets the closing flag before it disconnects, so that handlers
 * can tell it from an ordinary disconnection.
 */
#include "core/plug/kobject.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "core/plug/kobject_list.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_template.h"
#include "core/support/kmemory.h"

int KObject::sEntityTypeId = 0;

namespace {

// The process-wide update stamp: the first stamp handed out is 2.
std::atomic<std::int32_t> gUpdateStamp{1};

// The atomic increment gives callers on different threads different stamps.
std::int32_t NextUpdateStamp() {
    return ++gUpdateStamp;
}

const char* Text(const char* text) {
    return text ? text : "";
}

// An empty text counts as blank. The cast is needed because isspace is undefined for negative char
// values.
bool IsBlank(const char* text) {
    for (; *text; ++text) {
        if (!std::isspace(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

// Event data travels as void*, hence the cast. The pointer leads into the given string, which must
// stay alive and unchanged until the notice has returned.
void* AsData(const KString& text) {
    return const_cast<char*>(text.Buffer());
}

KObject* RootObjectOf(KPlug* plug) {
    while (plug && plug->GetOwner()) plug = plug->GetOwner();
    return KObject::Cast(plug);
}

// The next index of a walk from the last entry down, after a step that may have removed entries.
int NextDown(int index, int count) {
    // With index 5 and 5 entries left the next is 4; if the step shrank the list to 2 entries, it
    // is 1. An emptied list gives -1, which ends the walk.
    return std::min(index - 1, count - 1);
}

// True when the name ends the path at a ':' boundary.
bool EndsPath(const std::string& path, const std::string& part) {
    // For the path "a:b:c" the part "b:c" fits, while "c" does not end "a:bc", since a 'b' and not
    // a ':' stands before it. An empty part never fits, which lets RelativeNameSpace run out of
    // candidates.
    if (part.empty() || part.size() > path.size()) return false;
    const std::size_t start = path.size() - part.size();
    if (path.compare(start, part.size(), part) != 0) return false;
    return start == 0 || path[start - 1] == ':';
}

}  // namespace

// ---------------------------------------------------------------- construction

const KString& KObject::OptionalText::Get() const {
    // The shared empty string lets callers hold a reference even when no text is stored.
    static const KString empty;
    return mText ? *mText : empty;
}

// A null pointer stands for the empty text, so storing an empty one frees the allocation.
KObject::OptionalText& KObject::OptionalText::operator=(const KString& text) {
    if (text.IsEmpty()) {
        mText.reset();
    } else if (mText) {
        *mText = text;
    } else {
        mText = std::make_unique<KString>(text);
    }
    return *this;
}

KObject::KObject() = default;

// The event list goes first, so that the disconnections below post nothing to it. The closing flag
// comes before them too: it makes the dispatch drop disconnect reports from plugs below this
// object and keeps OnConnectionsChanged from removing properties. Virtual calls made from here no
// longer reach derived overrides.
KObject::~KObject() {
    if (mRare) mRare->mEventList.reset();
    mStateFlags |= kStateClosing;
    for (int i = GetSrcCount() - 1; i >= 0; i = NextDown(i, GetSrcCount())) {
        KPlug* source = GetSrc(i);
        if (Cast(source)) DisconnectPlugs(source, this);
    }
    if (KPlug* partner = mPartner.Get()) DisconnectPlugs(this, partner);
    DestroyOwnedBlocks();
    // An object destroyed without Close must not stay in the world's table, and still owns the
    // properties it made. Embedded properties may already be gone: only owned entries are touched.
    if (mWorld) mWorld->RemoveObject(this);
    // The list is emptied before the owned properties are destroyed, so code reached from Destroy
    // that looks at mProperties finds no half-destroyed entries.
    EntryList remaining;
    std::swap(remaining, mProperties);
    if (mRare) {
        mRare->mNameIndex.reset();
        mRare->mMadeSlots.clear();
    }
    for (std::size_t i = remaining.size(); i-- > 0;) {
        const PropertyEntry entry = PropertyEntry::FromWord(remaining[i]);
        if (entry.IsOwned()) entry.Property()->Destroy();
    }
}

IKObject* KObject::GetInterface(int id) {
    if (id == kInterfaceKObject) return static_cast<KPlug*>(this);
    return KPlug::GetInterface(id);
}

// The pointer must really be a KWorld, as the cast is unchecked. An object that already has a
// world stays in it.
void KObject::Init(void* world) {
    if (world && !mWorld) static_cast<KWorld*>(world)->AddObject(this);
}

// The order matters: the closing flag first, then the close notice while the connections still
// exist, then the disconnection, and the properties only after that. The close notice is sent only
// when there is a partner; Notify then tells the destinations as well. The plug layer closes last.
void KObject::Close() {
    mStateFlags |= kStateClosing;
    if (mPartner.Get()) Notify(kNotifyClose, nullptr, nullptr, -1);
    DisconnectAllButPartner();
    // The world gives back the ids of the listed properties: it must see them before they go.
    if (mWorld) mWorld->RemoveObject(this);
    RemoveAllProperties();
    KPlug::Close();
}

// Without a partner nothing happens; ResetUpdate clears the same bit unconditionally.
void KObject::EndUpdate() {
    if (mPartner.Get()) SetUpdateState(mUpdateState & ~kUpdateUpdating);
}

KPlug::TypeInfo* KObject::GetClassTypeInfo() const {
    return &sObjectTypeInfo;
}

int KObject::GetClassNumber() const {
    return 1;
}

// The pair matches in either order. Records exist between the begin and end codes that
// HandleReplacementEvent sees.
bool KObject::IsPairReplacing(KPlug* a, KPlug* b) {
    if (!mRare) return false;
    for (const Replacement& r : mRare->mReplacements) {
        if ((r.emitter == a && r.counterpart == b) || (r.emitter == b && r.counterpart == a)) {
            return true;
        }
    }
    return false;
}

// Releasable means mode 0, no sources, at most one destination, and that one only while a partner
// is set. A single connected property is enough to say no. Pending properties are settled first,
// so that the loop looks at the settled list.
bool KObject::IsReleasable(int mode) {
    SettlePendingProperties();
    if (mode != 0 || GetSrcCount() != 0 || GetDstCount() > 1) return false;
    if (GetDstCount() == 1 && !mPartner.Get()) return false;
    for (std::size_t i = 0; i < mProperties.size(); ++i) {
        const KProperty* property = EntryAt(i).Property();
        if (property && (property->GetSrcCount() || property->GetDstCount())) return false;
    }
    return true;
}

std::uint32_t KObject::GetFlags() const {
    return GetPlugFlags();
}

KProperty* KObject::GetPropertyAt(int index) {
    // Settling comes before the range check, so that the index is compared with the settled count.
    SettlePendingProperties();
    if (index < 0 || index >= GetPropertyCount()) return nullptr;
    return Resolve(static_cast<std::size_t>(index));
}

// ---------------------------------------------------------------- events

bool KObject::NotifyValueEvent(const KPlugEventChain* chain, int code, KPlug* emitter, void* a,
                               void* b, int c) {
    // The partner hears the event first and cannot stop it, as its answer is not used; the result
    // is that of the plug layer.
    if (KObject* partner = GetPartner())
        partner->OnPartnerValueEvent(chain, code, emitter, a, b, c);
    return KPlug::NotifyValueEvent(chain, code, emitter, a, b, c);
}

bool KObject::NotifyObjectEvent(const KPlugEventChain* chain, int code, KPlug* emitter, void* a,
                                void* b, int c) {
    // A property of this object was renamed: the name index no longer holds.
    if (code == kObjectEventAfterRename && emitter != this) mNameIndexValid = false;
    if (KObject* partner = GetPartner()) {
        partner->OnPartnerObjectEvent(chain, code, emitter, a, b, c);
    }
    return KPlug::NotifyObjectEvent(chain, code, emitter, a, b, c);
}

namespace {

// The kind of a plug event about a source (codes 2, 4, 6, 8) or a destination (3, 5, 7, 9) of the
// receiving plug; 0 for every other code.
int ConnectionKindOf(int code) {
    // Source and destination codes share a kind; the dispatch tells the side from the code's
    // parity.
    switch (code) {
        case kPlugBeforeAddSrc:
        case kPlugBeforeAddDst:
            return kObjectAboutToConnect;
        case kPlugAfterAddSrc:
        case kPlugAfterAddDst:
            return kObjectConnected;
        case kPlugBeforeRemoveSrc:
        case kPlugBeforeRemoveDst:
            return kObjectAboutToDisconnect;
        case kPlugAfterRemoveSrc:
        case kPlugAfterRemoveDst:
            return kObjectDisconnected;
        default:
            return 0;
    }
}

}  // namespace

// The object-level notifications of a plug event (kinds, source or destination, the name-space
// parent), local to this file so that the path every connection event of an object takes
// inlines it: a member would be exported, and a call of its own per event.
struct KObjectDispatch {
    static inline bool To(KObject& self, int code, KPlug* emitter, int index, KObject* other);
};

inline bool KObjectDispatch::To(KObject& self, int code, KPlug* emitter, int index,
                                KObject* other) {
    // A counterpart that is no object is reported only for the begin and end of an edit, and then
    // without naming it.
    if (!other) {
        if (code == kPlugBeginEdit)
            return self.OnConnectionNotify(emitter, kObjectEditBegins, nullptr, index);
        if (code == kPlugEndEdit)
            return self.OnConnectionNotify(emitter, kObjectEditEnds, nullptr, index);
        return true;
    }
    const int kind = ConnectionKindOf(code);
    // Even codes concern a source, odd ones a destination: 4 and 5 differ only in the side. For
    // codes outside that group the value is not used, as their kind is 0.
    const bool aboutASource = code % 2 == 0;
    if (emitter != &self) {
        // A plug below this object (a property or a sub-plug) reports its own sources only.
        if (kind == 0 || !aboutASource) return true;
        // While the object closes, the loss of sources on its properties is part of the teardown
        // and is not reported.
        if (kind == kObjectDisconnected && self.IsClosing()) return true;
        return self.OnConnectionNotify(emitter, kind, other, index);
    }
    // These two codes have no kind in ConnectionKindOf, so they must be handled before the test
    // for 0. They go to OnSourceNotify alone, not to OnConnectionNotify.
    if (code == kObjectConnectionKind14 || code == kObjectConnectionKind15) {
        return self.OnSourceNotify(code, other, index);
    }
    if (kind == 0) return true;
    if (!aboutASource) {
        // Plain hooks: no name-space parent, and nothing done on a destination's change.
        if (self.mPlainHooks) return true;
        // A new or lost name-space parent changes the full names below this object.
        const int parentType = self.GetParentTypeId();
        // The names are marked stale only after the change. Marked before it, a full name asked
        // for in between would be rebuilt with the old parent and then kept.
        const bool settled = kind == kObjectConnected || kind == kObjectDisconnected;
        if (settled && parentType != -1 && other->IsA(parentType)) self.InvalidateFullName(true);
        return self.OnDestinationNotify(kind, other, index);
    }
    // The answer of this hook is dropped for the object's own sources; the source hook below
    // decides. For a plug below the object, handled further up, it is the answer.
    self.OnConnectionNotify(&self, kind, other, index);
    if (self.mPlainHooks) return self.NotifySourceChangePlainly(kind, other, index);
    return self.OnSourceNotify(kind, other, index);
}

bool KObject::NotifyConnectionEvent(const KPlugEventChain* chain, int code, KPlug* emitter,
                                    int index, KPlug* other, int flags, void* data) {
    // The asks, and with plain hooks the events about a destination, are two thirds of the events
    // of every connection and concern only a partner, an owner and listeners, which few objects
    // have: they are answered here, the rest of the work being out of line.
    const bool aboutADestination = code == kPlugBeforeAddDst || code == kPlugAfterAddDst ||
                                   code == kPlugBeforeRemoveDst || code == kPlugAfterRemoveDst;
    const bool quiet =
        code == kPlugAskSrc || code == kPlugAskDst || (mPlainHooks && aboutADestination);
    if (quiet && !mPartner.GetRecord() && !GetOwner() && !HasListeners()) return true;
    return HandleConnectionEvent(chain, code, emitter, index, other, flags, data);
}

bool KObject::HandleConnectionEvent(const KPlugEventChain* chain, int code, KPlug* emitter,
                                    int index, KPlug* other, int flags, void* data) {
    // Only the replacement codes concern the replacement records; every connection change
    // comes through here, and few objects have a partner.
    if (code >= kPlugReplaceSrcSideBegin && code <= kPlugReplaceDstSideEnd) {
        // The records are brought up to date before the hooks run, so IsPairReplacing answers true
        // during a begin event and no longer counts the pair's record during its end event.
        HandleReplacementEvent(code, emitter, other, data);
    }
    // False from here ends the event: neither the partner nor the plug layer hears of it.
    if (!KObjectDispatch::To(*this, code, emitter, index, Cast(other))) return false;
    if (KObject* partner = mPartner.GetRecord() ? GetPartner() : nullptr) {
        if (!partner->OnPartnerConnectionEvent(chain, code, emitter, index, other, flags, data)) {
            return false;
        }
    }
    // Without an owner the plug's part only calls its listeners, which few objects have.
    if (!GetOwner() && !HasListeners()) return true;
    return KPlug::NotifyConnectionEvent(chain, code, emitter, index, other, flags, data);
}

// A begin adds a record and the matching end removes one with the same emitter, counterpart and
// side, so two begins for a pair need two ends. An end without a record changes nothing. False
// means only that the code is not a replacement code.
bool KObject::HandleReplacementEvent(int code, KPlug* emitter, KPlug* other, void* data) {
    if (code == kPlugReplaceSrcSideBegin || code == kPlugReplaceDstSideBegin) {
        RareFields().mReplacements.push_back(
            {emitter, other, data, code == kPlugReplaceSrcSideBegin});
        return true;
    }
    if (code != kPlugReplaceSrcSideEnd && code != kPlugReplaceDstSideEnd) return false;
    const bool sourceSide = code == kPlugReplaceSrcSideEnd;
    if (!mRare) return true;
    std::vector<Replacement>& replacements = mRare->mReplacements;
    auto found = std::find_if(replacements.begin(), replacements.end(), [&](const auto& r) {
        return r.emitter == emitter && r.counterpart == other && r.sourceSide == sourceSide;
    });
    if (found != replacements.end()) replacements.erase(found);
    return true;
}

// A reference property lives as long as it has a property among its sources; when the last one
// goes, its owner object removes it. The property may be gone after that call, so nothing may use
// it afterwards.
void KObject::OnConnectionsChanged(KPlug* plug) {
    if (IsClosing()) return;
    KProperty* property = KProperty::Cast(plug);
    if (!property || !property->IsReference()) return;
    for (int i = 0; i < property->GetSrcCount(); ++i) {
        if (KProperty::Cast(property->GetSrc(i))) return;
    }
    if (KObject* owner = property->GetOwnerObject()) owner->RemoveProperty(property);
}

// The partner is told first, then the destinations in order. The index reaches only the partner,
// as TellDestination does not take it. The close code also goes out as an object event, before
// both.
bool KObject::Notify(int code, KObject* other, void* data, int index) {
    if (code == kNotifyClose)
        NotifyObjectEvent(nullptr, kObjectEventClose, this, nullptr, nullptr, 0);
    if (KObject* partner = mPartner.GetRecord() ? GetPartner() : nullptr) {
        partner->OnPartnerNotify(this, code, other, data, index);
    }
    // The count is read again on each pass, because a notified object may change the connections.
    for (int i = 0; i < GetDstCount(); ++i) {
        KPlug* destination = GetDst(i);
        if (!destination) break;
        if (KObject* object = Cast(destination)) TellDestination(object, code, other, data);
    }
    return true;
}

// Must keep the same order of partner and destinations as Notify; the notices sent this way carry
// no data.
void KObject::NotifyPlainly(int code, KObject* other, int index) {
    // Notify as this class keeps it, for every code but the close.
    if (KObject* partner = mPartner.GetRecord() ? GetPartner() : nullptr) {
        partner->OnPartnerNotify(this, code, other, nullptr, index);
    }
    for (int i = 0; i < GetDstCount(); ++i) {
        KPlug* destination = GetDst(i);
        if (!destination) break;
        if (KObject* object = Cast(destination)) TellDestination(object, code, other, nullptr);
    }
}

namespace {

// Whether a notice the object sends reaches anyone: a partner, or a destination that does not
// ignore notices.
bool AnyoneHearsNotices(const KObject& object) {
    if (object.GetPartnerHandle().GetRecord()) return true;
    for (int i = 0; i < object.GetDstCount(); ++i) {
        const KObject* destination = KObject::Cast(object.GetDst(i));
        if (destination && !destination->HasPlainHooks()) return true;
    }
    return false;
}

}  // namespace

// OnSourceNotify for the kinds a connection event gives, through NotifyPlainly. A source connected
// or gone sends two notices: when nobody would hear them, one look says so.
bool KObject::NotifySourceChangePlainly(int kind, KObject* other, int index) {
    switch (kind) {
        case kObjectAboutToConnect:
        case kObjectAboutToDisconnect:
            if (other) {
                NotifyPlainly(kind == kObjectAboutToConnect ? kNotifySourceAboutToConnect
                                                            : kNotifySourceAboutToDisconnect,
                              other, -1);
            }
            break;
        case kObjectConnected:
            // Skipping is allowed only when the source has plain hooks too. Otherwise
            // AdoptRelativeNameSpace still has to run, even if nobody hears the notices.
            if ((!other || other->mPlainHooks) && !AnyoneHearsNotices(*this)) break;
            NotifyPlainly(kNotifySourceConnected, other, index);
            // A source with plain hooks has no name-space parent to be relative to.
            if (other && !other->mPlainHooks) AdoptRelativeNameSpace(other);
            NotifyPlainly(kNotifySourcesChanged, other, index);
            break;
        case kObjectDisconnected:
            if (!AnyoneHearsNotices(*this)) break;
            NotifyPlainly(kNotifySourceDisconnected, other, -1);
            NotifyPlainly(kNotifySourcesChanged, other, index);
            break;
        default:
            return OnSourceNotify(kind, other, index);
    }
    return true;
}

bool KObject::OnNotify(int, KObject*, KObject*, void*) {
    return false;
}

bool KObject::NotifyCode25() {
    return Notify(kNotifyCode25, nullptr, nullptr, -1);
}

bool KObject::NotifyCode26() {
    return Notify(kNotifyCode26, nullptr, nullptr, -1);
}

// The new state is stored before any notice, so receivers already read it. Setting the updating
// bit again counts as a new signal: it takes a fresh stamp and sends the resignalled notices, but
// still answers false because the state is the same. Going from updating to updating plus editing
// also resignals, then sends the edit notice and answers true.
bool KObject::SetUpdateState(std::uint32_t state) {
    const std::uint32_t old = mUpdateState;
    const bool wasUpdating = (old & kUpdateUpdating) != 0;
    const bool updating = (state & kUpdateUpdating) != 0;
    if (state == old) {
        if (updating) {
            mUpdateStamp = NextUpdateStamp();
            Notify(kNotifyUpdateResignalled, nullptr, nullptr, -1);
            NotifyObjectEvent(nullptr, kObjectEventUpdateResignalled, this, nullptr, nullptr, 0);
        }
        return false;
    }
    mUpdateState = state;
    if (updating && !wasUpdating) {
        mUpdateStamp = NextUpdateStamp();
        Notify(kNotifyUpdateStarts, nullptr, nullptr, -1);
        NotifyObjectEvent(nullptr, kObjectEventUpdateStarts, this, nullptr, nullptr, 0);
    } else if (!updating && wasUpdating) {
        Notify(kNotifyUpdateStops, nullptr, nullptr, -1);
        NotifyObjectEvent(nullptr, kObjectEventUpdateStops, this, nullptr, nullptr, 0);
    } else if (updating) {
        mUpdateStamp = NextUpdateStamp();
        Notify(kNotifyUpdateResignalled, nullptr, nullptr, -1);
        NotifyObjectEvent(nullptr, kObjectEventUpdateResignalled, this, nullptr, nullptr, 0);
    }
    // The XOR leaves the editing bit set only if it changed, so the edit notice goes out once per
    // switch, after the update notices.
    if ((old ^ state) & kUpdateEditing) {
        Notify((state & kUpdateEditing) ? kNotifyEditStarts : kNotifyEditStops, nullptr, nullptr,
               -1);
    }
    return true;
}

void KObject::ResetUpdate() {
    SetUpdateState(mUpdateState & ~kUpdateUpdating);
}

bool KObject::OnListChange(KGenericObjectList*, int, KObject*, int) {
    return true;
}

namespace {

// Out of line: every connection event of an object reaches OnConnectionNotify, and few objects
// have an event list; the record built here would make each of them pay for its room.
__attribute__((noinline)) void PostConnectionEvent(KEventList& list, KObject* object,
                                                   KPlug* emitter, int kind, KObject* other) {
    // The record lives on this stack frame, so a listener must copy what it wants to keep beyond
    // the call.
    KObjectConnectionEventRecord event{};
    event.mType = KObject::kConnectionEventType;
    event.mStop = false;
    event.mEmitter = emitter;
    event.mKind = kind;
    event.mObject = HdlKObject(object);
    event.mOther = HdlKObject(other);
    list.Send(object, &event);
}

}  // namespace

// Only changes to the object's own connections are posted, not those a property or sub-plug
// reports. The answer is true either way, so an event list cannot refuse a connection.
bool KObject::OnConnectionNotify(KPlug* emitter, int kind, KObject* other, int) {
    if (emitter == this && mRare && mRare->mEventList) {
        PostConnectionEvent(*mRare->mEventList, this, emitter, kind, other);
    }
    return true;
}

bool KObject::OnSourceNotify(int kind, KObject* other, int index) {
    switch (kind) {
        case kObjectAboutToConnect:
        case kObjectAboutToDisconnect:
            if (other) {
                const int code = kind == kObjectAboutToConnect ? kNotifySourceAboutToConnect
                                                               : kNotifySourceAboutToDisconnect;
                Notify(code, other, nullptr, -1);
            }
            break;
        case kObjectConnected:
            // The name space is adapted between the two notices, so that receivers of the second
            // one already find the source's relative name space in place.
            Notify(kNotifySourceConnected, other, nullptr, index);
            if (other) AdoptRelativeNameSpace(other);
            Notify(kNotifySourcesChanged, other, nullptr, index);
            break;
        case kObjectDisconnected:
            // The source has left its place, so this notice carries -1; the general one after it
            // still passes the index on.
            Notify(kNotifySourceDisconnected, other, nullptr, -1);
            Notify(kNotifySourcesChanged, other, nullptr, index);
            break;
        case kObjectConnectionKind14:
        case kObjectConnectionKind15:
            if (other) {
                const int code =
                    kind == kObjectConnectionKind14 ? kNotifySourceKind14 : kNotifySourceKind15;
                Notify(code, other, nullptr, index);
            }
            break;
        default:
            break;
    }
    return true;
}

bool KObject::OnDestinationNotify(int, KObject*, int) {
    return true;
}

bool KObject::OnPropertyEvent(int, KProperty*, bool, int) {
    return true;
}

// Called by DestroyOwnedBlocks just before the block's memory is freed. It must not free the block
// itself, and its answer is not used.
bool KObject::ReleaseOwnedBlock(void*) {
    return true;
}

// ---------------------------------------------------------------- partner

void KObject::SetPartner(KPlug* partner) {
    mPartner = partner ? HdlKObject(partner) : HdlKObject();
}

KObject* KObject::GetPartner() const {
    return Cast(mPartner.Get());
}

bool KObject::OnPartnerObjectEvent(const KPlugEventChain*, int, KPlug*, void*, void*, int) {
    return true;
}

bool KObject::OnPartnerValueEvent(const KPlugEventChain*, int, KPlug*, void*, void*, int) {
    return true;
}

// True lets the event go on. A partner answering false ends it in HandleConnectionEvent before the
// plug layer is reached.
bool KObject::OnPartnerConnectionEvent(const KPlugEventChain*, int, KPlug*, int, KPlug*, int,
                                       void*) {
    return true;
}

bool KObject::OnPartnerNotify(KObject*, int, KObject*, void*, int) {
    return true;
}

// ---------------------------------------------------------------- disconnection

void KObject::OnSourceLeavingUntold(KPlug* source, bool after) {
    // As OnSourceNotify would pass them on, through Notify, whose partner and event list a
    // dying object left untold has not; a source that is no object is not passed on at all.
    KObject* other = Cast(source);
    if (!other) return;
    const auto tell = [this, other](int code) {
        for (int i = 0; i < GetDstCount(); ++i) {
            KPlug* plug = GetDst(i);
            if (!plug) break;
            KObject* destination = Cast(plug);
            // A destination marked as dying is passed over, as it takes no part in notices any
            // more.
            if (destination && !destination->HasPlugFlag(kPlugDying)) {
                TellDestination(destination, code, other, nullptr);
            }
        }
    };
    // The same notices in the same order as in OnSourceNotify: one before the source leaves, two
    // after it.
    if (!after) {
        tell(kNotifySourceAboutToDisconnect);
        return;
    }
    tell(kNotifySourceDisconnected);
    tell(kNotifySourcesChanged);
}

// The mark is set only when nobody would miss the events: no event list, partner, listener or
// name-space parent type, and no state flag asking for them. A parent type counts because a lost
// parent makes full names stale. DisconnectAllButPartner takes its short way on this mark.
void KObject::MarkDying() {
    if (HasPlugFlag(kPlugDying)) return;
    const bool heard = (mStateFlags & kStateHearsWhileDying) != 0 || (mRare && mRare->mEventList) ||
                       mPartner.Get() || HasListeners() || GetParentTypeId() != -1;
    if (!heard) ModifyPlugFlags(kPlugDying, true);
}

void KObject::DisconnectAllButPartner() {
    for (int i = 0; i < GetPropertyCount(); ++i) {
        // Properties still to be made have no connections: a run of them is passed at once, as
        // a class that makes its properties on first need holds dozens.
        if (const int unmade = GetUnmadeRunAt(i)) {
            // The loop adds one more: a run of 12 at index 3 sets i to 14, and the walk goes on at
            // 15.
            i += unmade - 1;
            continue;
        }
        KProperty* property = PeekPropertyAt(i);
        if (!property || !property->HasConnections()) continue;
        property->DisconnectAllSrc();
        property->DisconnectAllDst();
    }
    DisconnectAllSrc();
    // The short way drops the destinations without an event for each. If DetachUntold answers
    // false, the loop below disconnects them one by one.
    if (HasPlugFlag(kPlugDying)) {
        if (DetachUntold(false, mPartner.Get())) return;
        DropListIndex(false);
    }
    // Runs downwards because each disconnection shortens the list. The partner is skipped and
    // stays connected.
    for (int i = GetDstCount() - 1; i >= 0; i = NextDown(i, GetDstCount())) {
        KPlug* destination = GetDst(i);
        if (destination && destination != mPartner.Get()) DisconnectPlugs(this, destination);
    }
}

// ---------------------------------------------------------------- other state

KEventList* KObject::GetEventList(bool create) {
    // Asking without create allocates nothing on an object that has no rare fields, so the query
    // stays cheap. The list belongs to the object and goes at the start of its destructor.
    if (!mRare && !create) return nullptr;
    std::unique_ptr<KEventList>& list = RareFields().mEventList;
    if (!list && create) list = std::make_unique<KEventList>();
    return list.get();
}

// The object takes ownership. The block is later given to KMemoryFree, so it must come from the
// matching allocator. Null is ignored.
void KObject::AddOwnedBlock(void* block) {
    if (block) RareFields().mOwnedBlocks.push_back(block);
}

void KObject::DestroyOwnedBlocks() {
    if (!mRare) return;
    std::vector<void*> blocks;
    // Swapping the list out first keeps the loop valid if a release adds or destroys blocks: the
    // member list is then a different one.
    blocks.swap(mRare->mOwnedBlocks);
    for (void* block : blocks) {
        ReleaseOwnedBlock(block);
        KMemoryFree(block);
    }
}

void KObject::SetWorldRegistration(KWorld* world, int objectId) {
    mWorld = world;
    mObjectId = objectId;
}

IKWorldProperty* KObject::GetWorldPropertyAt(int index) {
    KProperty* property = GetPropertyAt(index);
    // A property without a world id is hidden from the world, so a null here does not mean that
    // the index is past the end.
    if (!property || !property->HasInfoFlag(kPropertyWorldId)) return nullptr;
    return property;
}

// For -1 and the plug type the object's own destinations are counted, otherwise those of its
// sub-plug for the type. A type without a filter or sub-plug gives 0.
int KObject::CountDstOfType(int typeId) {
    KPlug* view = typeId == -1 || typeId == KPlug::sTypeId ? this : nullptr;
    if (!view) {
        KPlugFilter* filter = GetTypeInfo(typeId);
        view = filter ? GetSubPlug(filter) : nullptr;
    }
    return view ? view->GetDstCount() : 0;
}

KObject* KObject::GetDstOfType(int index, int typeId) {
    // The view is chosen as in CountDstOfType, so an index below that count fits here. The result
    // can still be null when the destination is no object.
    KPlug* view = typeId == -1 || typeId == KPlug::sTypeId ? this : nullptr;
    if (!view) {
        KPlugFilter* filter = GetTypeInfo(typeId);
        view = filter ? GetSubPlug(filter) : nullptr;
    }
    return view ? Cast(view->GetDst(index)) : nullptr;
}

KObject* KObject::GetRootObject() {
    return RootObjectOf(this);
}

// ---------------------------------------------------------------- names

int KObject::GetParentTypeId() const {
    // -1 means that the class has no name-space parent. The walks of InvalidateFullName and
    // PropagateNameSpace then stop at this object, and its full name space is its own.
    return -1;
}

const char* KObject::GetName() const {
    return mName.Buffer();
}

bool KObject::SetName(const char* name) {
    const char* text = Text(name);
    if (mName.Get() == text) return false;
    // A blank name is replaced by "1", so an object renamed this way does not end up with a blank
    // one.
    const KString newName(IsBlank(text) ? "1" : text);
    // The old name is copied because the events still need it after mName has been overwritten.
    const KString oldName(mName.Get());
    Notify(kNotifyBeforeSetName, nullptr, AsData(newName), -1);
    NotifyObjectEvent(nullptr, kObjectEventBeforeRename, this, AsData(newName), AsData(oldName), 0);
    mNameCopy = newName;
    mName = newName;
    // Not recursive: the name is no part of the name space, so the full names of objects below
    // stay right.
    InvalidateFullName(false);
    Notify(kNotifyAfterSetName, nullptr, AsData(mName.Get()), -1);
    NotifyObjectEvent(nullptr, kObjectEventAfterRename, this, AsData(newName), AsData(oldName), 0);
    return true;
}

bool KObject::SetNameDirect(const char* name) {
    const KString newName(Text(name));
    // Unlike SetName this keeps a blank text as it is and leaves mNameCopy alone. An object
    // without a name goes through the whole sequence even for an empty text.
    if (!mName.IsEmpty() && mName.Get() == newName) return false;
    const KString oldName(mName.Get());
    Notify(kNotifyBeforeSetNameDirect, nullptr, AsData(newName), -1);
    NotifyObjectEvent(nullptr, kObjectEventBeforeRename, this, AsData(newName), AsData(oldName), 0);
    mName = newName;
    InvalidateFullName(false);
    Notify(kNotifyAfterSetNameDirect, nullptr, AsData(newName), -1);
    NotifyObjectEvent(nullptr, kObjectEventAfterRename, this, AsData(mName.Get()), nullptr, 0);
    return true;
}

// Stores the text as given: the parent's prefix is not cut off and mNameSpaceAsSet keeps its
// value. SetNameSpace does both.
bool KObject::SetNameSpaceDirect(const char* nameSpace) {
    const KString newSpace(Text(nameSpace));
    if (mNameSpace.Get() == newSpace) return false;
    const KString oldSpace(mNameSpace.Get());
    Notify(kNotifyBeforeSetNameSpaceDirect, nullptr, AsData(newSpace), -1);
    NotifyObjectEvent(nullptr, kObjectEventNameSpace, this, AsData(newSpace), AsData(oldSpace), 0);
    mNameSpace = newSpace;
    InvalidateFullName(true);
    Notify(kNotifyAfterSetNameSpaceDirect, nullptr, AsData(newSpace), -1);
    PropagateNameSpace(mNameSpace.Buffer(), kObjectEventNameSpacePropagation);
    return true;
}

bool KObject::SetNameSpace(const char* nameSpace) {
    const KString text(Text(nameSpace));
    // Both texts must match. After SetNameSpaceDirect they can differ, and then the call still has
    // to bring mNameSpaceAsSet into line.
    if (mNameSpace.Get() == text && mNameSpaceAsSet.Get() == text) return false;
    Notify(kNotifyBeforeSetNameSpace, nullptr, AsData(text), -1);
    // The object event is sent from inside this call with the shortened text, while the notices
    // around it carry the text as given.
    StoreNameSpace(text.Buffer());
    InvalidateFullName(true);
    Notify(kNotifyAfterSetNameSpace, nullptr, AsData(text), -1);
    PropagateNameSpace(mNameSpace.Buffer(), kObjectEventNameSpacePropagation);
    return true;
}

// Under a name-space parent whose full name space P begins the text (followed by its end or a
// ':'), only what follows P and its ':' characters is kept.
void KObject::StoreNameSpace(const char* text) {
    KString stored(text);
    if (KObject* parent = GetNameSpaceParent()) {
        const KString prefix = parent->GetFullNameSpace();
        const int length = prefix.GetLen();
        // Under the parent space "a:b" the text "a:b::c" is stored as "c" and "a:b" as empty,
        // while "a:bc" stays whole because a 'c' follows the prefix. Reading text[length] is
        // within bounds, since a match means the text is at least that long.
        if (std::strncmp(text, prefix.Buffer(), static_cast<std::size_t>(length)) == 0 &&
            (text[length] == '\0' || text[length] == ':')) {
            int start = length;
            while (text[start] == ':') ++start;
            stored = KString(text + start);
        }
    }
    const KString oldSpace(mNameSpace.Get());
    NotifyObjectEvent(nullptr, kObjectEventNameSpace, this, AsData(stored), AsData(oldSpace), 0);
    mNameSpace = stored;
    mNameSpaceAsSet = stored;
}

void KObject::SetFullName(const char* fullName) {
    KString nameSpace;
    KString name;
    SplitFullName(Text(fullName), nameSpace, name);
    SetNameSpace(nameSpace.Buffer());
    SetName(name.Buffer());
}

// The object marks itself before the guard is looked at, so a repeated visit is harmless. The walk
// then goes to sources of the parent type, whose full names contain this one's name space;
// mInvalidating ends it in a cycle.
void KObject::InvalidateFullName(bool recursive) {
    mFullNameStale = true;
    const int parentType = GetParentTypeId();
    if (!recursive || parentType == -1 || mInvalidating) return;
    mInvalidating = true;
    for (int i = 0; i < GetSrcCount(); ++i) {
        KPlug* source = GetSrc(i);
        if (!source || !source->IsA(parentType)) continue;
        if (KObject* child = Cast(source)) child->InvalidateFullName(true);
    }
    mInvalidating = false;
}

void KObject::PropagateNameSpace(const char* text, int code) {
    if (mPropagating) return;
    mPropagating = true;
    // The text may point into mNameSpace, which a listener could change during the event, so the
    // copy is what goes to the children. mPropagating ends the walk in a cycle.
    const KString copy(text);
    NotifyObjectEvent(nullptr, code, this, AsData(copy), nullptr, 0);
    const int parentType = GetParentTypeId();
    for (int i = 0; parentType != -1 && i < GetSrcCount(); ++i) {
        KPlug* source = GetSrc(i);
        if (!source || !source->IsA(parentType)) continue;
        if (KObject* child = Cast(source)) child->PropagateNameSpace(copy.Buffer(), code);
    }
    mPropagating = false;
}

// With several fitting destinations the first in connection order counts, so that order decides
// which one is the name-space parent.
KObject* KObject::FirstDstOfType(int typeId) const {
    for (int i = 0; i < GetDstCount(); ++i) {
        KPlug* destination = GetDst(i);
        if (destination && destination->IsA(typeId)) return Cast(destination);
    }
    return nullptr;
}

KObject* KObject::GetNameSpaceParent() const {
    const int parentType = GetParentTypeId();
    return parentType == -1 ? nullptr : FirstDstOfType(parentType);
}

// Climbs by recursion and joins on the way back: own space "c" under a parent whose full space is
// "a:b" gives "a:b:c". An object met again in a cycle answers with its own space alone.
KString KObject::GetFullNameSpace() const {
    KObject* parent = GetNameSpaceParent();
    if (!parent || mResolvingNameSpace) return mNameSpace.Get();
    // A cycle of parents ends at the first repeat.
    mResolvingNameSpace = true;
    const KString parentSpace = parent->GetFullNameSpace();
    mResolvingNameSpace = false;
    return JoinNameSpace(parentSpace.Buffer(), mNameSpace.Buffer());
}

// The text is rebuilt only when stale, so a change to anything it is made of must call
// InvalidateFullName. With label "L", space "a:b" and name "c" the result is "L::a:b:c". The
// pointer is good until the next rebuild.
const char* KObject::GetFullName() {
    if (mFullNameStale) {
        KString full;
        const char* label = GetClassLabel();
        if (label && *label) {
            full += label;
            full += "::";
        }
        full += GetNameFull(true);
        mFullName = full;
        mFullNameStale = false;
    }
    return mFullName.Buffer();
}

void KObject::GetFullName(KString& out, bool withType) {
    out = withType ? KString(GetFullName()) : GetNameFull(true);
}

KString KObject::GetNameFull(bool withFullNameSpace) const {
    KString result = withFullNameSpace ? GetFullNameSpace() : mNameSpace.Get();
    if (!result.IsEmpty()) result += ":";
    result += mName.Get();
    return result;
}

// Shortens the space of a newly connected child by what its new parents already supply. With this
// object set to "b" under a parent set to "a" the path is "a:b", and a child set to "b:c" gets
// "c". Both objects must be of the child's parent type. The texts as set are used, not the direct
// ones.
void KObject::AdoptRelativeNameSpace(KObject* child) {
    const int parentType = child->GetParentTypeId();
    if (parentType == -1 || child->mNameSpaceAsSet.IsEmpty()) return;
    if (!IsA(parentType) || !child->IsA(parentType)) return;
    KString path = mNameSpaceAsSet.Get();
    // The list of visited objects stops the climb when the parents form a cycle.
    std::vector<const KObject*> visited{this, child};
    for (KObject* up = FirstDstOfType(parentType); up; up = up->FirstDstOfType(parentType)) {
        if (std::find(visited.begin(), visited.end(), up) != visited.end()) break;
        visited.push_back(up);
        path = JoinNameSpace(up->mNameSpaceAsSet.Buffer(), path.Buffer());
    }
    const KString relative = RelativeNameSpace(path.Buffer(), child->mNameSpaceAsSet.Buffer());
    child->SetNameSpace(relative.Buffer());
}

// Joining "a" with "b" or ":b" gives "a:b". A text that already contains the parent followed by
// ':' is taken as complete, so "a" and "a:b" give "a:b" and not "a:a:b". One ':' at the end is
// dropped.
KString KObject::JoinNameSpace(const char* parent, const char* nameSpace) {
    const KString p(Text(parent));
    const KString s(Text(nameSpace));
    KString result;
    if (p.IsEmpty() || s.Find((p + ":").Buffer()) >= 0) {
        result = s[0] == ':' ? s.Mid(1) : s;
    } else if (s.IsEmpty()) {
        result = p;
    } else if (s[0] == ':') {
        result = p + s;
    } else {
        result = p + ":" + s;
    }
    const int length = result.GetLen();
    if (length > 0 && result[length - 1] == ':') result = result.Left(length - 1);
    return result;
}

KString KObject::RelativeNameSpace(const char* path, const char* nameSpace) {
    const std::string p(Text(path));
    const std::string s(Text(nameSpace));
    std::string candidate = s;
    // The text is shortened from the right, one part at a time, until it ends the path, so the
    // longest overlap wins. For path "x:a:b" and text "a:b:c" the candidate "a:b" fits and "c"
    // remains. Without an overlap the whole text comes back.
    for (;;) {
        if (EndsPath(p, candidate)) {
            std::size_t rest = candidate.size();
            if (rest < s.size() && s[rest] == ':') ++rest;
            return KString(s.c_str() + rest);
        }
        const std::size_t cut = candidate.rfind(':');
        if (cut == std::string::npos) break;
        candidate.resize(cut);
    }
    return KString(s.c_str());
}

// Cuts off the type and label prefixes, then splits at the last ':'. "T:::L::a:b:c" becomes
// "L::a:b:c", then "a:b:c", and ends as space "a:b" and name "c". Without a ':' the space is empty
// and the rest is the name.
void KObject::SplitFullName(const char* fullName, KString& nameSpace, KString& name) {
    std::string rest(Text(fullName));
    const std::size_t type = rest.rfind(":::");
    if (type != std::string::npos) rest.erase(0, type + 3);
    const std::size_t label = rest.rfind("::");
    if (label != std::string::npos) rest.erase(0, label + 2);
    const std::size_t space = rest.rfind(':');
    if (space == std::string::npos) {
        nameSpace = "";
        name = rest.c_str();
        return;
    }
    nameSpace = rest.substr(0, space).c_str();
    name = rest.c_str() + space + 1;
}
