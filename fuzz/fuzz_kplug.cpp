// The older plug layer against a model: plugs in a few slots are connected (two-way and one-way,
// appended or placed), disconnected, replaced, made sub-plugs, views or plain children of each
// other, released and destroyed in any order. After every step each plug's source and destination
// lists, owner and sub-plugs must be what the model says; a sub-plug's lists are its owner's,
// filtered by what the sub-plug accepts. Sub-plugs of sub-plugs are not made: their lists are not
// kept in step, by design.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/plug/kplug.h"
#include "fuzz_input.h"

namespace {

// A subclass with a type of its own, so that a filter can tell its plugs from plain KPlug ones.
class TypedPlug : public KPlug {
public:
    static int sTypeId;
    static TypeInfo sTypeInfo;
    TypeInfo* GetClassTypeInfo() const override { return &sTypeInfo; }
};
// Zero means not registered yet; the entry point tests for it.
int TypedPlug::sTypeId = 0;
KPlug::TypeInfo TypedPlug::sTypeInfo(&TypedPlug::sTypeId, &KPlug::sTypeInfo, "FuzzTypedPlug");

constexpr int kSlots = 10;

// The one-way mark is kept on the source side only, because a one-way connection has no entry in
// the source plug's destination list.
struct Entry {
    int slot;
    bool oneWay;
    bool operator==(const Entry& other) const {
        return slot == other.slot && oneWay == other.oneWay;
    }
};

// A default Node, with a null plug, is a free slot. Plugs refer to each other by slot number, with
// -1 for none.
struct Node {
    KPlug* plug = nullptr;
    bool typed = false;        // of the registered test class
    bool typedFilter = false;  // accepts typed plugs only
    // Says what the plug is flagged as, not where it is: it can stay set on a plug without an
    // owner, which then keeps lists of its own.
    bool subFlag = false;
    // Set on sub-plugs that GetSubPlug made. While listed in subs they die with their owner; other
    // sub-plugs are only let go.
    bool view = false;
    bool acceptsSrc = true;
    bool acceptsDst = true;
    bool oneWayFlag = false;
    int owner = -1;
    std::vector<Entry> sources;  // own lists; a sub-plug with owner has none of its own
    std::vector<int> destinations;
    std::vector<int> subs;  // in the owner's list order
    // Holds every owned plug, sub-plugs included, so a sub-plug is listed both here and in subs.
    std::vector<int> children;
};

class Model {
public:
    explicit Model(FuzzInput& in) : mIn(in) {}

    // Starts with four plugs, alternately typed and plain, and compares model and plugs after each
    // step. At the end, destroying an owner can also free the later slots of its views, which is
    // why Alive is asked again for each slot.
    void Run() {
        for (int i = 0; i < 4; ++i) Create(i, i % 2 == 0);
        for (mStep = 0; mStep < 300 && !mIn.Done(); ++mStep) {
            Step();
            Check();
        }
        for (int i = 0; i < kSlots; ++i) {
            if (Alive(i)) Destroy(i);
        }
    }

private:
    bool Alive(int i) const { return i >= 0 && mNodes[i].plug != nullptr; }
    // Turns -1 into a null pointer, so the model's "no owner" or "no replacement" can be passed to
    // KPlug or compared with its answer directly.
    KPlug* P(int i) const { return Alive(i) ? mNodes[i].plug : nullptr; }
    // Needs both the flag and an owner. This test decides whether a plug's lists are its own or
    // derived from the owner's.
    bool OwnedSub(int i) const { return mNodes[i].subFlag && mNodes[i].owner >= 0; }
    // Searches round from a drawn slot, so one draw is enough whenever any plug lives: with only
    // slot 1 in use and a start of 8, it looks at 8, 9, 0 and 1.
    int PickAlive() {
        const int start = mIn.Below(kSlots);
        for (int k = 0; k < kSlots; ++k) {
            const int i = (start + k) % kSlots;
            if (Alive(i)) return i;
        }
        return -1;
    }
    int FreeSlot() const {
        for (int i = 0; i < kSlots; ++i) {
            if (!Alive(i)) return i;
        }
        return -1;
    }

    void Create(int slot, bool typed) {
        Node node;
        node.typed = typed;
        node.plug = typed ? new TypedPlug() : new KPlug();
        mNodes[slot] = node;
    }

    bool FilterAccepts(int i, int other) const {
        return !mNodes[i].typedFilter || mNodes[other].typed;
    }
    bool AcceptsSrc(int i, int other) const {
        return mNodes[i].acceptsSrc && FilterAccepts(i, other);
    }
    bool AcceptsDst(int i, int other) const {
        return mNodes[i].acceptsDst && FilterAccepts(i, other);
    }

    // A sub-plug's list is worked out afresh on each call. If the owner has a typed source 2 and a
    // plain source 3, its typed view shows only 2, in the owner's order.
    std::vector<Entry> Sources(int i) const {
        if (!OwnedSub(i)) return mNodes[i].sources;
        std::vector<Entry> result;
        for (const Entry& e : Sources(mNodes[i].owner)) {
            if (AcceptsSrc(i, e.slot)) result.push_back(e);
        }
        return result;
    }
    std::vector<int> Destinations(int i) const {
        if (!OwnedSub(i)) return mNodes[i].destinations;
        std::vector<int> result;
        for (int d : Destinations(mNodes[i].owner)) {
            if (AcceptsDst(i, d)) result.push_back(d);
        }
        return result;
    }

    // The same plug may be connected more than once, and the last entry is the one that counts for
    // placing and for removing.
    static int LastOf(const std::vector<Entry>& list, int slot) {
        for (int k = static_cast<int>(list.size()) - 1; k >= 0; --k) {
            if (list[static_cast<std::size_t>(k)].slot == slot) return k;
        }
        return -1;
    }
    static int LastOf(const std::vector<int>& list, int slot) {
        for (int k = static_cast<int>(list.size()) - 1; k >= 0; --k) {
            if (list[static_cast<std::size_t>(k)] == slot) return k;
        }
        return -1;
    }

    // Climbs from sub-plugs to their owners, asking for acceptance at each level, and stores the
    // connection only between plugs that keep their own lists. Nothing is changed before every
    // test has passed.
    bool Connect(int s, int beforeDst, int d, int beforeSrc, bool oneWay) {
        for (;;) {
            // Tested again after each climb, so a sub-plug cannot be connected to its own owner,
            // nor two sub-plugs of one owner to each other.
            if (s < 0 || d < 0 || s == d) return false;
            // Once any destination on the way up asks for one-way, the connection stays one-way,
            // and from then on the source side's acceptance is no longer asked.
            if (mNodes[d].oneWayFlag) oneWay = true;
            if (!AcceptsSrc(d, s)) return false;
            if (!oneWay && !AcceptsDst(s, d)) return false;
            if (!OwnedSub(s) && !OwnedSub(d)) break;
            if (OwnedSub(s)) s = mNodes[s].owner;
            if (OwnedSub(d)) d = mNodes[d].owner;
        }
        auto& sources = mNodes[d].sources;
        // Places the entry before the last match, or at the end without one: with sources 3 and 5
        // and beforeSrc 5, the list becomes 3, s, 5. A pair already connected gets a second entry.
        int at = beforeSrc >= 0 ? LastOf(sources, beforeSrc) : -1;
        if (at < 0) at = static_cast<int>(sources.size());
        sources.insert(sources.begin() + at, Entry{s, oneWay});
        if (!oneWay) {
            auto& destinations = mNodes[s].destinations;
            int place = beforeDst >= 0 ? LastOf(destinations, beforeDst) : -1;
            if (place < 0) place = static_cast<int>(destinations.size());
            destinations.insert(destinations.begin() + place, d);
        }
        return true;
    }

    // Climbs to the owners first, then removes one connection, the last one between the two. Both
    // ends must still accept each other, so a connection made before an accept flag was turned off
    // is kept and the answer is false.
    bool Disconnect(int s, int d) {
        while (s >= 0 && OwnedSub(s)) s = mNodes[s].owner;
        while (d >= 0 && OwnedSub(d)) d = mNodes[d].owner;
        if (s < 0 || d < 0) return false;
        if (!AcceptsSrc(d, s) || !AcceptsDst(s, d)) return false;
        auto& sources = mNodes[d].sources;
        auto& destinations = mNodes[s].destinations;
        const int b = LastOf(sources, s);
        // The kind of the entry being removed decides about the other list. If s is connected to d
        // first two-way and then one-way, the one-way entry goes and the destinations stay as they
        // are.
        const bool oneWay = b >= 0 && sources[static_cast<std::size_t>(b)].oneWay;
        const int c = oneWay ? -1 : LastOf(destinations, d);
        if (b < 0 && c < 0) return false;
        if (b >= 0) sources.erase(sources.begin() + b);
        if (c >= 0) destinations.erase(destinations.begin() + c);
        return true;
    }

    // Every entry naming the plug goes, wherever it is.
    void ForgetEverywhere(int x) {
        // Unlike Disconnect, this takes out all repeated entries and asks for no acceptance.
        for (Node& node : mNodes) {
            if (!node.plug) continue;
            node.sources.erase(std::remove_if(node.sources.begin(), node.sources.end(),
                                              [x](const Entry& e) { return e.slot == x; }),
                               node.sources.end());
            node.destinations.erase(
                std::remove(node.destinations.begin(), node.destinations.end(), x),
                node.destinations.end());
        }
        mNodes[x].sources.clear();
        mNodes[x].destinations.clear();
    }

    void Unlist(std::vector<int>& list, int x) {
        auto found = std::find(list.rbegin(), list.rend(), x);
        // A reverse iterator's base() points one past its element, so it is advanced by one first
        // to erase the element that was found.
        if (found != list.rend()) list.erase(std::next(found).base());
    }

    bool InSubs(int owner, int x) const {
        const auto& subs = mNodes[owner].subs;
        return std::find(subs.begin(), subs.end(), x) != subs.end();
    }

    // The owner lets go of a sub-plug: its copies go.
    void RemoveSub(int owner, int x) {
        // ModelDestroy takes a sub-plug off the list before it destroys it, and this test makes
        // the second removal do nothing.
        if (!InSubs(owner, x)) return;
        Unlist(mNodes[owner].subs, x);
        mNodes[x].sources.clear();
        mNodes[x].destinations.clear();
    }

    // From here on the lists of x are derived from the owner's, so its old connections must go
    // from both ends. The callers see to the owner and the flag.
    void AddSub(int owner, int x) {
        ForgetEverywhere(x);  // its own connections end here
        mNodes[owner].subs.push_back(x);
    }

    // Counts from itself as part of the chain, so a plug cannot become its own owner. The walk
    // ends because SetOwner never closes a loop.
    bool ChainHas(int from, int x) const {
        for (int up = from; up >= 0; up = mNodes[up].owner) {
            if (up == x) return true;
        }
        return false;
    }

    // KPlug::SetOwner, modelled.
    bool SetOwner(int x, int owner) {
        Node& node = mNodes[x];
        // Setting the present owner again changes nothing and answers false, as does an owner that
        // lies below x.
        if (owner == node.owner) return false;
        if (owner >= 0 && ChainHas(owner, x)) return false;
        if (node.owner >= 0) {
            // The old owner is left completely before the new one is entered. The flag survives
            // the move, so a flagged plug becomes a sub-plug of the new owner at once.
            if (node.subFlag) RemoveSub(node.owner, x);
            Unlist(mNodes[node.owner].children, x);
            node.owner = -1;
        }
        if (owner >= 0) {
            node.owner = owner;
            mNodes[owner].children.push_back(x);
            if (node.subFlag) AddSub(owner, x);
        }
        return true;
    }

    void Destroy(int x) {
        KPlug* plug = mNodes[x].plug;
        // The pointer is saved beforehand because ModelDestroy resets the slot. Views that go
        // along are reset there too, and only the plug itself is destroyed by this call.
        ModelDestroy(x);
        plug->Destroy();
    }

    void ModelDestroy(int x) {
        Node& node = mNodes[x];
        if (node.owner >= 0 && node.subFlag) RemoveSub(node.owner, x);
        // An owned sub-plug is named in no other plug's list, because Connect stores only owners.
        // The test still holds after RemoveSub, which leaves the owner and the flag set.
        if (!OwnedSub(x)) ForgetEverywhere(x);
        // Sub-plugs, last first: views go with it, the others are let go.
        while (!node.subs.empty()) {
            const int sub = node.subs.back();
            // Taken off the list before the recursive call, which would otherwise find itself
            // still listed in the owner.
            node.subs.pop_back();
            mNodes[sub].sources.clear();
            mNodes[sub].destinations.clear();
            if (mNodes[sub].view) {
                Unlist(node.children, sub);
                ModelDestroy(sub);
            } else {
                Unlist(node.children, sub);
                // The sub-plug lives on with its flag set, empty lists and no owner.
                mNodes[sub].owner = -1;
            }
        }
        // Whatever is still listed here is a plain child, which outlives its owner.
        for (int child : node.children) mNodes[child].owner = -1;
        node.children.clear();
        if (node.owner >= 0) Unlist(mNodes[node.owner].children, x);
        // Frees the slot, so it must come last: the lines above still need the owner and the
        // lists.
        mNodes[x] = Node();
    }

    void Step() {
        // Connecting and disconnecting each take two of the 15 numbers and so come up twice as
        // often as the others. The two plugs drawn next may be the same one.
        const int op = mIn.Below(15);
        const int a = PickAlive();
        const int b = PickAlive();
        if (a < 0) return;
        switch (op) {
            case 0:
            case 1: {  // connect, appended
                const bool oneWay = mIn.Flag();
                // In each operation the model is updated on its own side and gives the expected
                // answer; Check then compares the lists.
                const bool expected = Connect(a, -1, b, -1, oneWay);
                FUZZ_CHECK(
                    KPlug::Connect(P(a), P(b), oneWay ? kPlugConnectionOneWay : 0) == expected,
                    mStep);
                break;
            }
            case 2: {  // connect before a source of the destination
                const int index = mIn.Below(6);
                const bool oneWay = mIn.Flag();
                const auto sources = Sources(a);
                // The index counts in the list a shows, which for a sub-plug is filtered, so it is
                // translated into a slot first. With owner sources 3 and 2 and a view showing only
                // 2, index 0 puts b between 3 and 2. An index past the end appends.
                const int before =
                    index < static_cast<int>(sources.size()) ? sources[index].slot : -1;
                const bool expected = Connect(b, -1, a, before, oneWay);
                FUZZ_CHECK(
                    P(a)->ConnectSrcAt(index, P(b), oneWay ? kPlugConnectionOneWay : 0) == expected,
                    mStep);
                break;
            }
            case 3:
            case 4: {
                const bool expected = Disconnect(a, b);
                FUZZ_CHECK(KPlug::DisconnectPlugs(P(a), P(b)) == expected, mStep);
                break;
            }
            case 5: {  // replace a source of a with b (or with nothing)
                const auto sources = Sources(a);
                if (sources.empty()) break;
                const int old =
                    sources[static_cast<std::size_t>(mIn.Below(static_cast<int>(sources.size())))]
                        .slot;
                const int replacement = mIn.Flag() ? b : -1;
                bool expected = false;
                const int position = LastOf(sources, old);
                // Once the old source is gone, the entry now at its position is the one that
                // followed it, and the new source goes before that. With 4, 7, 9 and old 7,
                // position 1 now holds 9, giving 4, b, 9. If the new connection is refused, or
                // there is no replacement, the old one is still gone and the answer is false.
                if (Disconnect(old, a)) {
                    const auto now = Sources(a);
                    const int before = position < static_cast<int>(now.size())
                                           ? now[static_cast<std::size_t>(position)].slot
                                           : -1;
                    expected = Connect(replacement, -1, a, before, false);
                }
                FUZZ_CHECK(P(a)->ReplaceSrc(P(old), P(replacement), -1) == expected, mStep);
                break;
            }
            case 6: {  // disconnect every source, or every destination
                const bool sources = mIn.Flag();
                int index =
                    static_cast<int>(sources ? Sources(a).size() : Destinations(a).size()) - 1;
                // The list is read again in each round because a removal shortens it. The index
                // falls every time, even when Disconnect refuses, so entries that cannot be
                // removed stay and the loop still ends.
                while (index >= 0) {
                    if (sources) {
                        Disconnect(Sources(a)[static_cast<std::size_t>(index)].slot, a);
                        index = std::min(index - 1, static_cast<int>(Sources(a).size()) - 1);
                    } else {
                        Disconnect(a, Destinations(a)[static_cast<std::size_t>(index)]);
                        index = std::min(index - 1, static_cast<int>(Destinations(a).size()) - 1);
                    }
                }
                if (sources) {
                    P(a)->DisconnectAllSrc();
                } else {
                    P(a)->DisconnectAllDst();
                }
                break;
            }
            case 7:
                Destroy(a);
                break;
            case 8: {  // make a a plain sub-plug of b
                // Keeps sub-plugs one level deep: a must not have any itself, and b must not be
                // one.
                if (mNodes[a].subFlag || !mNodes[a].subs.empty() || OwnedSub(b) || a == b) break;
                // Skips the case where SetOwner would refuse because b lies below a. If b already
                // owns a, SetOwner also answers false, but a can still be turned from a plain
                // child into a sub-plug.
                if (b != mNodes[a].owner && ChainHas(b, a)) break;
                const bool expected = SetOwner(a, b);
                FUZZ_CHECK(P(a)->SetOwner(P(b)) == expected, mStep);
                mNodes[a].typedFilter = false;
                mNodes[a].subFlag = true;
                AddSub(b, a);
                P(a)->SetFilterAndFlags(nullptr, kPlugSubPlug);
                break;
            }
            case 9: {  // let a sub-plug go
                if (!OwnedSub(a)) break;
                // Either the flag is cleared and the plug stays as a plain child, or the owner is
                // dropped and the flag stays, so that a later owner makes it a sub-plug again.
                if (mIn.Flag()) {
                    RemoveSub(mNodes[a].owner, a);
                    mNodes[a].typedFilter = false;
                    mNodes[a].subFlag = false;
                    P(a)->SetFilterAndFlags(nullptr, 0);
                } else {
                    FUZZ_CHECK(SetOwner(a, -1), mStep);
                    FUZZ_CHECK(P(a)->SetOwner(nullptr), mStep);
                }
                break;
            }
            case 10: {  // a becomes a child of b, or of nothing
                const int owner = mIn.Flag() ? b : -1;
                // A flagged plug becomes a sub-plug as soon as it has an owner, so the one-level
                // rule of case 8 must be kept here too. A plain child may go under any plug.
                if (mNodes[a].subFlag && owner >= 0 && (OwnedSub(owner) || !mNodes[a].subs.empty()))
                    break;
                const bool expected = SetOwner(a, owner);
                FUZZ_CHECK(P(a)->SetOwner(P(owner)) == expected, mStep);
                break;
            }
            case 11: {  // the view of the typed plugs
                if (OwnedSub(a)) break;
                int found = -1;
                // Searched from the back, as the last matching sub-plug is the one GetSubPlug must
                // hand out again. It need not be a view: a flagged plug given the filter in case
                // 13 counts as well.
                for (auto it = mNodes[a].subs.rbegin(); it != mNodes[a].subs.rend(); ++it) {
                    if (mNodes[*it].typedFilter) {
                        found = *it;
                        break;
                    }
                }
                if (found < 0) {
                    const int slot = FreeSlot();
                    // Without a free slot GetSubPlug is not called, because it would make a plug
                    // the model could not follow.
                    if (slot < 0) break;
                    KPlug* view = P(a)->GetSubPlug(KPlug::GetTypeInfo(TypedPlug::sTypeId));
                    Node node;
                    node.plug = view;
                    node.typedFilter = true;
                    node.subFlag = true;
                    node.view = true;
                    node.owner = a;
                    mNodes[slot] = node;
                    // Entered directly and not through AddSub, as a new view has no connections to
                    // end.
                    mNodes[a].children.push_back(slot);
                    mNodes[a].subs.push_back(slot);
                } else {
                    FUZZ_CHECK(P(a)->GetSubPlug(KPlug::GetTypeInfo(TypedPlug::sTypeId)) == P(found),
                               mStep);
                }
                break;
            }
            case 12: {  // flags
                const int which = mIn.Below(3);
                const bool on = mIn.Flag();
                // The one-way flag matters only to connections made later, so it may change on any
                // plug. The accept flags decide what an owned sub-plug shows of its owner's lists,
                // so there they are left alone.
                if (which == 0) {
                    mNodes[a].oneWayFlag = on;
                    P(a)->ModifyPlugFlags(kPlugOneWay, on);
                } else if (!OwnedSub(a)) {
                    (which == 1 ? mNodes[a].acceptsSrc : mNodes[a].acceptsDst) = on;
                    P(a)->ModifyPlugFlags(which == 1 ? kPlugAcceptsSrc : kPlugAcceptsDst, on);
                }
                break;
            }
            case 13: {  // filter of a plug that mirrors nothing
                if (OwnedSub(a)) break;
                const bool typed = mIn.Flag();
                mNodes[a].typedFilter = typed;
                // The call sets the sub-plug flag along with the filter, so a flagged plug without
                // an owner must pass it again to keep it.
                P(a)->SetFilterAndFlags(typed ? KPlug::GetTypeInfo(TypedPlug::sTypeId) : nullptr,
                                        mNodes[a].subFlag ? kPlugSubPlug : 0u);
                break;
            }
            default: {  // an event up the owner chain, or a new plug
                if (mIn.Flag()) {
                    // The model is left untouched, so Check must find every list as it was before
                    // the event.
                    P(a)->NotifyValueEvent(nullptr, kPlugValueAfterSet, P(a), nullptr, nullptr, 0);
                } else if (const int slot = FreeSlot(); slot >= 0) {
                    Create(slot, mIn.Flag());
                }
                break;
            }
        }
    }

    // Each count is compared before its elements, because the loops run to the plug's count while
    // indexing the model's vectors.
    void Check() {
        for (int i = 0; i < kSlots; ++i) {
            if (!Alive(i)) continue;
            KPlug* plug = P(i);
            const Node& node = mNodes[i];
            FUZZ_CHECK(plug->GetOwner() == P(node.owner), mStep);
            FUZZ_CHECK(plug->HasPlugFlag(kPlugSubPlug) == node.subFlag, mStep);
            const auto sources = Sources(i);
            FUZZ_CHECK(plug->GetSrcCount() == static_cast<int>(sources.size()), mStep);
            for (int k = 0; k < plug->GetSrcCount(); ++k) {
                const Entry& e = sources[static_cast<std::size_t>(k)];
                FUZZ_CHECK(plug->GetSrc(k) == P(e.slot), mStep);
                FUZZ_CHECK(plug->GetSrcConnectionFlags(k) == (e.oneWay ? kPlugConnectionOneWay : 0),
                           mStep);
            }
            const auto destinations = Destinations(i);
            FUZZ_CHECK(plug->GetDstCount() == static_cast<int>(destinations.size()), mStep);
            for (int k = 0; k < plug->GetDstCount(); ++k) {
                FUZZ_CHECK(plug->GetDst(k) == P(destinations[static_cast<std::size_t>(k)]), mStep);
            }
            FUZZ_CHECK(plug->GetSubPlugCount() == static_cast<int>(node.subs.size()), mStep);
            for (int k = 0; k < plug->GetSubPlugCount(); ++k) {
                FUZZ_CHECK(plug->GetSubPlugAt(k) == P(node.subs[static_cast<std::size_t>(k)]),
                           mStep);
            }
        }
    }

    FuzzInput& mIn;
    std::array<Node, kSlots> mNodes;
    int mStep = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KPlug::LibraryInit();
    // The type id is static and outlives a single input, so the class is registered once and not
    // again for every input.
    if (TypedPlug::sTypeId == 0) {
        TypedPlug::sTypeId = KPlug::RegisterTypeInfo(&TypedPlug::sTypeInfo, -1);
    }
    FuzzInput in(data, size);
    // Run destroys every remaining plug before it returns, so none is left when the library is
    // released.
    Model(in).Run();
    KPlug::LibraryRelease();
    return 0;
}
