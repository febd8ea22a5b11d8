/*
 * Drives real plugs through connecting, disconnecting, replacing, owning, listening and
 * destruction, and compares what they log and list with exact expectations. LoggingPlug turns the
 * calls KPlug makes on it into text lines in the EventLog shared by the plugs of one test, so a
 * single string can pin the order of events across several plugs. The fixture starts the library
 * layer, registers two related plug types and owns the plugs made through Make and MakeTyped,
 * which it destroys before it releases the layer. Tests that end a plug themselves create it with
 * new and call Destroy. Many tests clear the log after their setup, so that only the call under
 * test is compared.
 */
#include "core/plug/kplug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/plug/kplug_link.h"

namespace {

// ---------------------------------------------------------------- test plugs

// Names the plugs of a test and records what happens to them, one text per call.
struct EventLog {
    // Keyed by the plug's KPlug address and filled by the LoggingPlug constructor. Entries stay
    // after a plug is destroyed; a later plug at the same address overwrites the name, and old
    // keys are only compared, not followed.
    std::map<const KPlug*, std::string> names;
    // Kept in call order across all plugs that share the log, which is what lets a test check how
    // the events of two plugs interleave.
    std::vector<std::string> lines;

    // A plug that is not a LoggingPlug, such as a view made by GetSubPlug, has no entry and shows
    // as "?" unless the test adds a name for it.
    std::string Name(const KPlug* plug) const {
        if (!plug) return "null";
        auto found = names.find(plug);
        return found == names.end() ? "?" : found->second;
    }
    // Puts one space between lines, so "D:0(-1,S)" and "S:1(-1,D)" become "D:0(-1,S) S:1(-1,D)".
    // An empty log gives an empty string, which the rows that expect no events compare against.
    std::string Joined() const {
        std::string text;
        for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
        return text;
    }
};

// Plugs of two registered test types; TypeB derives from TypeA.
class TypeAPlug;
class TypeBPlug;

// Logs every connection event it receives ("D:4(0,S)": receiver, code, index, other; then "f"
// and the flags, "d" and the data plug, "<" and the emitter when it is another plug) and the
// disconnect hooks; refuses the codes it is told to.
class LoggingPlug : public KPlug {
public:
    // Converts this to its KPlug base for the key, the same address that events later carry as
    // emitter and other. The log is held by reference and must outlive the plug.
    LoggingPlug(EventLog& log, std::string name) : mLog(log) { log.names[this] = std::move(name); }

    // Writes the line first, then runs the test's handler, then decides on refusal. That order
    // makes a refused ask still visible in the log and puts events caused by the handler after the
    // event that caused them. A refusal returns without the base call, so the event goes no
    // further through KPlug.
    bool NotifyConnectionEvent(const KPlugEventChain* chain, int code, KPlug* emitter, int index,
                               KPlug* other, int flags, void* data) override {
        std::string line = mLog.Name(this) + ":" + std::to_string(code) + "(" +
                           std::to_string(index) + "," + mLog.Name(other) + ")";
        if (flags) line += "f" + std::to_string(flags);
        // The cast holds only if data was made from a KPlug pointer. In the expected logs it
        // appears with the replacement codes 10 to 13, where it names the new plug.
        if (data) line += "d" + mLog.Name(static_cast<KPlug*>(data));
        // The emitter differs when an event of a child arrives at its owner: "O:0(-1,S)<P" is O
        // receiving the ask that P was sent.
        if (emitter != this) line += "<" + mLog.Name(emitter);
        mLog.lines.push_back(line);
        if (onEvent) onEvent(code, other);
        if (refused.count(code)) return false;
        return KPlug::NotifyConnectionEvent(chain, code, emitter, index, other, flags, data);
    }
    // Has no code or index to show, so it logs a fixed word; the base call follows so that KPlug's
    // own handling still takes place.
    void OnConnectionsChanged(KPlug* emitter) override {
        mLog.lines.push_back(mLog.Name(this) + ":changed");
        KPlug::OnConnectionsChanged(emitter);
    }
    // This hook and the next bracket a disconnection on both ends, a one-way source included,
    // though that source gets no removal events.
    void BeforeDisconnect() override { mLog.lines.push_back(mLog.Name(this) + ":before"); }
    void AfterDisconnect() override { mLog.lines.push_back(mLog.Name(this) + ":after"); }

    // Only the presence of a key counts, not its value: an entry set to false would refuse as
    // well. Erase the key to accept the code again.
    std::map<int, bool> refused;
    // Empty unless a test sets it. It runs inside the event, so it may connect or disconnect plugs
    // and thereby re-enter NotifyConnectionEvent.
    std::function<void(int code, KPlug* other)> onEvent;

private:
    EventLog& mLog;
};

// A plug that KPlug can tell apart by type. LoggingPlug itself has no type record, so a plain one
// counts as "KPlug" and is refused by filters for this type.
class TypeAPlug : public LoggingPlug {
public:
    using LoggingPlug::LoggingPlug;
    // Zero until RegisterTestTypes stores the slot number; filters and IsA checks in the tests
    // must therefore read it after SetUp.
    static int sTypeId;
    static TypeInfo sTypeInfo;
    TypeInfo* GetClassTypeInfo() const override { return &sTypeInfo; }
};
int TypeAPlug::sTypeId = 0;
// Takes the address of the id because the number itself is not known while statics are being
// initialised; it is assigned at registration.
KPlug::TypeInfo TypeAPlug::sTypeInfo(&TypeAPlug::sTypeId, &KPlug::sTypeInfo, "TypeAPlug");

class TypeBPlug : public TypeAPlug {
public:
    using TypeAPlug::TypeAPlug;
    static int sTypeId;
    static TypeInfo sTypeInfo;
    // Needed again in this class: without it the inherited override would hand out TypeAPlug's
    // record, and a TypeBPlug would pass for a plain TypeAPlug.
    TypeInfo* GetClassTypeInfo() const override { return &sTypeInfo; }
};
int TypeBPlug::sTypeId = 0;
// Naming TypeAPlug's record as parent is what makes IsA true for both types, so a filter or view
// for TypeAPlug takes TypeBPlug objects too, but not the reverse.
KPlug::TypeInfo TypeBPlug::sTypeInfo(&TypeBPlug::sTypeId, &TypeAPlug::sTypeInfo, "TypeBPlug");

// Runs before each fixture test but registers once per process. Records like these stay in the
// type table after the layer is released, so the ids remain valid, and registering again would use
// up further slots. The argument -1 asks for the next free slot.
void RegisterTestTypes() {
    if (TypeAPlug::sTypeId == 0) {
        TypeAPlug::sTypeId = KPlug::RegisterTypeInfo(&TypeAPlug::sTypeInfo, -1);
    }
    if (TypeBPlug::sTypeId == 0) {
        TypeBPlug::sTypeId = KPlug::RegisterTypeInfo(&TypeBPlug::sTypeInfo, -1);
    }
}

class KPlugTest : public ::testing::Test {
protected:
    // LibraryInit counts its calls, so it must be matched by the one release in TearDown. A test
    // that releases the layer itself has to initialise it again before it ends.
    void SetUp() override {
        KPlug::LibraryInit();
        RegisterTestTypes();
    }
    // Plugs go before the layer, as they must.
    void TearDown() override {
        mPlugs.clear();
        KPlug::LibraryRelease();
    }

    // The returned pointer is borrowed; mPlugs owns the plug. It stays valid while mPlugs grows,
    // since only the unique_ptrs move. Don't call Destroy on it: plugs that a test ends itself are
    // made with new instead, so that they have one owner.
    LoggingPlug* Make(const std::string& name) {
        mPlugs.push_back(std::make_unique<LoggingPlug>(mLog, name));
        return static_cast<LoggingPlug*>(mPlugs.back().get());
    }
    // Works for any plug class constructed from the log and a name, as those inheriting
    // LoggingPlug's constructor are, and returns the exact type so that a test can reach its own
    // members.
    template <class Plug>
    Plug* MakeTyped(const std::string& name) {
        mPlugs.push_back(std::make_unique<Plug>(mLog, name));
        return static_cast<Plug*>(mPlugs.back().get());
    }
    // Copies the list in order, duplicates included, so a comparison checks position and number as
    // well as membership.
    std::vector<KPlug*> Sources(const KPlug* plug) const {
        std::vector<KPlug*> result;
        for (int i = 0; i < plug->GetSrcCount(); ++i) result.push_back(plug->GetSrc(i));
        return result;
    }
    std::vector<KPlug*> Destinations(const KPlug* plug) const {
        std::vector<KPlug*> result;
        for (int i = 0; i < plug->GetDstCount(); ++i) result.push_back(plug->GetDst(i));
        return result;
    }

    // Declared before mPlugs so that it is destroyed after it; plugs write to the log through a
    // reference even while they are being torn down.
    EventLog mLog;
    std::vector<std::unique_ptr<KPlug>> mPlugs;
};

// ---------------------------------------------------------------- event order

struct ConnectCase {
    const char* name;
    // May be null, meaning both plugs keep their default flags and answers.
    std::function<void(LoggingPlug* src, LoggingPlug* dst)> setUp;
    // Makes D ask to connect to itself; S is created but takes no part.
    bool connectSelf;
    bool expected;
    // The whole log, not an excerpt, so one extra event or hook call makes the row fail.
    const char* events;
};

// A successful connection has three rounds: the ask (0, 1), before adding (2, 3) and after adding
// (4, 5), each with the destination first. Index is -1 until the entry exists; the last round
// carries its position in the receiver's own list.
TEST_F(KPlugTest, ConnectSendsItsEventsInProtocolOrder) {
    // The refusal rows show the order of the checks. The destination's flags and filter come first
    // and leave no event, then its answer to code 0, then the source's flags, which leave just
    // "D:0(-1,S)", then its answer to code 1. In the one-way row S hears nothing, and the flag
    // shows as "f4" from code 2 on, but not in the ask.
    const ConnectCase cases[] = {
        {"two-way", nullptr, false, true,
         "D:0(-1,S) S:1(-1,D) D:2(-1,S) S:3(-1,D) D:4(0,S) S:5(0,D)"},
        {"one-way destination",
         [](LoggingPlug*, LoggingPlug* d) { d->ModifyPlugFlags(0x04, true); }, false, true,
         "D:0(-1,S) D:2(-1,S)f4 D:4(0,S)f4"},
        {"destination refuses the ask", [](LoggingPlug*, LoggingPlug* d) { d->refused[0] = true; },
         false, false, "D:0(-1,S)"},
        {"source refuses the ask", [](LoggingPlug* s, LoggingPlug*) { s->refused[1] = true; },
         false, false, "D:0(-1,S) S:1(-1,D)"},
        {"destination takes no sources",
         [](LoggingPlug*, LoggingPlug* d) { d->ModifyPlugFlags(kPlugAcceptsSrc, false); }, false,
         false, ""},
        {"source makes no destinations",
         [](LoggingPlug* s, LoggingPlug*) { s->ModifyPlugFlags(kPlugAcceptsDst, false); }, false,
         false, "D:0(-1,S)"},
        {"filter refuses the source",
         [](LoggingPlug*, LoggingPlug* d) {
             // S is a plain LoggingPlug, hence not of TypeAPlug's type, and is turned away before
             // anyone is asked.
             d->SetFilterAndFlags(KPlug::GetTypeInfo(TypeAPlug::sTypeId), 0);
         },
         false, false, ""},
        {"plug to itself", nullptr, true, false, ""},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one log, and plugs of earlier rows live on until TearDown, so the log
        // starts empty for each row.
        mLog.lines.clear();
        LoggingPlug* s = Make("S");
        LoggingPlug* d = Make("D");
        if (c.setUp) c.setUp(s, d);
        const bool connected = c.connectSelf ? d->ConnectSrc(d) : d->ConnectSrc(s);
        EXPECT_EQ(connected, c.expected);
        EXPECT_EQ(mLog.Joined(), c.events);
        if (!c.connectSelf) {
            EXPECT_EQ(d->HasSrc(s), c.expected);
            // A one-way connection is entered in the destination's list only. Connect succeeds,
            // yet the source doesn't know of the destination, so HasDst must be false there.
            const bool oneWay = d->HasPlugFlag(kPlugOneWay);
            EXPECT_EQ(s->HasDst(d), c.expected && !oneWay);
        }
    }
}

// Null on either side gives false before any event is sent; the static calls take it as the source
// too.
TEST_F(KPlugTest, NullPlugsConnectNothing) {
    LoggingPlug* d = Make("D");
    EXPECT_FALSE(d->ConnectSrc(nullptr));
    EXPECT_FALSE(d->ConnectDst(nullptr));
    EXPECT_FALSE(KPlug::Connect(nullptr, d));
    EXPECT_FALSE(KPlug::DisconnectPlugs(nullptr, d));
    EXPECT_TRUE(mLog.lines.empty());
}

struct DisconnectCase {
    const char* name;
    bool oneWay;
    // False for the row in which there is nothing to remove: the call must return false and leave
    // the log empty.
    bool connectFirst;
    bool expected;
    const char* events;
};

// The order is: before hooks on both ends, codes 6 and 7 while the entry still exists, 8 and 9
// once it is gone, after hooks, then the change notices. Codes 8 and 9 still report the position
// the entry had, here 0. In the one-way row codes 7 and 9 drop out, but S gets its hooks and its
// change notice all the same.
TEST_F(KPlugTest, DisconnectSendsItsEventsInProtocolOrder) {
    const DisconnectCase cases[] = {
        {"two-way", false, true, true,
         "D:before S:before D:6(0,S) S:7(0,D) D:8(0,S) S:9(0,D) D:after S:after D:changed "
         "S:changed"},
        {"one-way", true, true, true,
         "D:before S:before D:6(0,S) D:8(0,S) D:after S:after D:changed S:changed"},
        {"not connected", false, false, false, ""},
    };
    for (const DisconnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoggingPlug* s = Make("S");
        LoggingPlug* d = Make("D");
        // Set before connecting, because it decides how the connection is made.
        if (c.oneWay) d->ModifyPlugFlags(kPlugOneWay, true);
        if (c.connectFirst) {
            ASSERT_TRUE(d->ConnectSrc(s));
        }
        // Drops the six or three lines of the connection, leaving those of the removal.
        mLog.lines.clear();
        EXPECT_EQ(d->DisconnectSrc(s), c.expected);
        EXPECT_EQ(mLog.Joined(), c.events);
        EXPECT_FALSE(d->HasSrc(s));
        EXPECT_FALSE(s->HasDst(d));
    }
}

// A replacement is a full disconnection followed by a full connection at the freed position,
// bracketed by codes 12 and 10 before and 13 and 11 after. With sources a, b, c, b leaves index 1
// and n arrives there, hence "D:6(1,B)" and "D:4(1,N)", while N lists D at 0. The bracket events
// name the old plug as the other end and pass the new one as data.
TEST_F(KPlugTest, ReplaceSrcBracketsTheSwapAndKeepsThePosition) {
    LoggingPlug* d = Make("D");
    LoggingPlug* a = Make("A");
    LoggingPlug* b = Make("B");
    LoggingPlug* c = Make("C");
    LoggingPlug* n = Make("N");
    for (KPlug* src : {a, b, c}) ASSERT_TRUE(d->ConnectSrc(src));
    mLog.lines.clear();

    EXPECT_TRUE(d->ReplaceSrc(b, n, -1));
    EXPECT_EQ(Sources(d), (std::vector<KPlug*>{a, n, c}));
    EXPECT_EQ(mLog.Joined(),
              "D:12(-1,B)dN B:10(-1,D)dN "
              "D:before B:before D:6(1,B) B:7(0,D) D:8(1,B) B:9(0,D) D:after B:after "
              "D:changed B:changed "
              "D:0(-1,N) N:1(-1,D) D:2(-1,N) N:3(-1,D) D:4(1,N) N:5(0,D) "
              "D:13(-1,B)dN B:11(-1,D)dN B:changed D:changed");
    // The first call already swapped b out, so there is no position to reuse; the result must be
    // false.
    EXPECT_FALSE(d->ReplaceSrc(b, n, -1)) << "b is no longer a source";
}

// The mirror case, asked of the source. Destinations x, y become n, y. The bracket still goes to
// the old destination first: X hears 12, then S hears 10.
TEST_F(KPlugTest, ReplaceDstPutsTheNewDestinationInTheOldPlace) {
    LoggingPlug* s = Make("S");
    LoggingPlug* x = Make("X");
    LoggingPlug* y = Make("Y");
    LoggingPlug* n = Make("N");
    ASSERT_TRUE(s->ConnectDst(x));
    ASSERT_TRUE(s->ConnectDst(y));
    mLog.lines.clear();
    EXPECT_TRUE(s->ReplaceDst(x, n, -1));
    EXPECT_EQ(Destinations(s), (std::vector<KPlug*>{n, y}));
    EXPECT_FALSE(x->HasSrc(s));
    EXPECT_TRUE(n->HasSrc(s));
    const std::string log = mLog.Joined();
    // Only the opening bracket, which must start the log, and the closing one are pinned here; the
    // events in between are those of the ReplaceSrc test.
    EXPECT_EQ(log.find("X:12(-1,S)dN S:10(-1,X)dN"), 0u) << log;
    EXPECT_NE(log.find("X:13(-1,S)dN S:11(-1,X)dN X:changed S:changed"), std::string::npos) << log;
}

TEST_F(KPlugTest, FailedReconnectionLeavesTheOldConnectionRemoved) {
    LoggingPlug* d = Make("D");
    LoggingPlug* old = Make("O");
    LoggingPlug* refusing = Make("R");
    // Code 1 is the ask put to the source. It comes after the old source has been removed, so the
    // refusal strikes when there is no longer a connection to keep.
    refusing->refused[1] = true;
    ASSERT_TRUE(d->ConnectSrc(old));
    mLog.lines.clear();
    EXPECT_FALSE(d->ReplaceSrc(old, refusing, -1));
    // Nothing is rolled back: the old source is gone and the new one did not come in. The closing
    // events 13 and 11 are sent nevertheless, so a listener that saw the opening pair also sees
    // its end.
    EXPECT_EQ(d->GetSrcCount(), 0);
    EXPECT_NE(mLog.Joined().find("D:13(-1,O)dR O:11(-1,D)dR"), std::string::npos);
}

// ---------------------------------------------------------------- positions

TEST_F(KPlugTest, InsertionPositionsFollowTheBeforePlugs) {
    // Builds d's sources step by step: a b, then c at 0 gives c a b, then position 7 in a list of
    // three is past the end, so e is appended.
    LoggingPlug* d = Make("D");
    LoggingPlug* a = Make("A");
    LoggingPlug* b = Make("B");
    LoggingPlug* c = Make("C");
    LoggingPlug* e = Make("E");
    ASSERT_TRUE(d->ConnectSrc(a));
    ASSERT_TRUE(d->ConnectSrc(b));
    ASSERT_TRUE(d->ConnectSrcAt(0, c));  // before a
    ASSERT_TRUE(d->ConnectSrcAt(7, e));  // out of range: appended
    EXPECT_EQ(Sources(d), (std::vector<KPlug*>{c, a, b, e}));

    LoggingPlug* x = Make("X");
    LoggingPlug* y = Make("Y");
    // a already has d as a destination from the first part, so its list is now d x, and y at
    // position 0 makes it y d x.
    ASSERT_TRUE(a->ConnectDst(x));
    mLog.lines.clear();
    ASSERT_TRUE(a->ConnectAt(0, y, 0));  // y before x in a's destinations, a before y's none
    EXPECT_EQ(Destinations(a), (std::vector<KPlug*>{y, d, x}));
    // The source must be told the position in its own destination list, which is 0 here.
    EXPECT_NE(mLog.Joined().find("A:5(0,Y)"), std::string::npos) << mLog.Joined();
}

// The same pair may be connected more than once, each time with an entry of its own on both sides.
TEST_F(KPlugTest, DuplicateConnectionsAreRemovedLastFirst) {
    LoggingPlug* d = Make("D");
    LoggingPlug* s = Make("S");
    LoggingPlug* t = Make("T");
    ASSERT_TRUE(d->ConnectSrc(s));
    ASSERT_TRUE(d->ConnectSrc(t));
    ASSERT_TRUE(d->ConnectSrc(s));
    EXPECT_EQ(d->GetSrcCount(), 3);
    EXPECT_EQ(s->GetDstCount(), 2);
    // Searches from the end: d's sources are s t s, and the answer is 2, not 0.
    EXPECT_EQ(d->FindSrc(s), 2);
    mLog.lines.clear();
    // Takes the entry at 2 from d and the matching last one, at 1, from s, as the indexes in the
    // events below show. The earlier connection stays, leaving s t.
    ASSERT_TRUE(d->DisconnectSrc(s));
    EXPECT_EQ(Sources(d), (std::vector<KPlug*>{s, t}));
    EXPECT_NE(mLog.Joined().find("D:6(2,S) S:7(1,D) D:8(2,S) S:9(1,D)"), std::string::npos);
}

TEST_F(KPlugTest, ConnectionFlagsAreKeptPerEntry) {
    LoggingPlug* d = Make("D");
    LoggingPlug* s = Make("S");
    LoggingPlug* t = Make("T");
    // The bit 0x04 is not set in 0x41, so this connection is two-way and both ends store the same
    // flags.
    ASSERT_TRUE(d->ConnectSrc(s, 0x41));
    ASSERT_TRUE(d->ConnectSrc(t, 0x04));  // one-way by the call's flags
    EXPECT_EQ(d->GetSrcConnectionFlags(0), 0x41);
    EXPECT_EQ(s->GetDstConnectionFlags(0), 0x41);
    EXPECT_EQ(d->GetSrcConnectionFlags(1), 0x04);
    EXPECT_EQ(t->GetDstCount(), 0);
    // An index past the end gives 0 and not an error, which a caller can't tell from an entry
    // without flags.
    EXPECT_EQ(d->GetSrcConnectionFlags(9), 0);
}

// Two-way entries of a pair, counted on each side: the source's destination list and the
// destination's source list must agree on them.
int TwoWayEntries(const KPlug* src, const KPlug* dst, bool onDestinationSide) {
    int count = 0;
    if (onDestinationSide) {
        // The destination's list holds both kinds of connection, so the one-way entries have to be
        // filtered out by their flag.
        for (int i = 0; i < dst->GetSrcCount(); ++i) {
            if (dst->GetSrc(i) == src && !(dst->GetSrcConnectionFlags(i) & kPlugConnectionOneWay)) {
                ++count;
            }
        }
    } else {
        // No flag check is needed here: one-way connections are not entered in a source's
        // destination list, so each match is a two-way entry.
        for (int i = 0; i < src->GetDstCount(); ++i) count += src->GetDst(i) == dst ? 1 : 0;
    }
    return count;
}

// One-way and two-way connections between the same pair are removed as the pairs they were made
// as, whichever plug goes first afterwards.
TEST_F(KPlugTest, MixedConnectionsOfAPairAreRemovedInPairs) {
    struct Case {
        const char* what;
        // Makes the connections of one row, with a as source and b as destination.
        std::function<void(KPlug* a, KPlug* b)> connect;
        // How many removals must succeed before the check; what remains is left for Destroy to
        // clean up.
        int disconnections;
    };
    const Case cases[] = {
        {"two-way then one-way",
         [](KPlug* a, KPlug* b) {
             KPlug::Connect(a, b, 0);
             KPlug::Connect(a, b, kPlugConnectionOneWay);
         },
         1},
        {"one-way then two-way",
         [](KPlug* a, KPlug* b) {
             KPlug::Connect(a, b, kPlugConnectionOneWay);
             KPlug::Connect(a, b, 0);
         },
         1},
        {"destination turned one-way",
         [](KPlug* a, KPlug* b) {
             KPlug::Connect(a, b, 0);
             // The second connection becomes one-way through the plug's flag and not the call's,
             // while the first keeps its two-way entry.
             b->ModifyPlugFlags(kPlugOneWay, true);
             KPlug::Connect(a, b, 0);
         },
         1},
        {"no disconnection",
         [](KPlug* a, KPlug* b) {
             KPlug::Connect(a, b, 0);
             KPlug::Connect(a, b, kPlugConnectionOneWay);
         },
         0},
        {"all disconnected",
         [](KPlug* a, KPlug* b) {
             KPlug::Connect(a, b, kPlugConnectionOneWay);
             KPlug::Connect(a, b, 0);
             KPlug::Connect(a, b, kPlugConnectionOneWay);
         },
         3},
    };
    for (const Case& c : cases) {
        // Both orders are run because the source's own list doesn't name the one-way entries,
        // whereas the destination's list does.
        for (bool sourceFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (sourceFirst ? ", source first" : ", dest first"));
            auto* a = new LoggingPlug(mLog, "A");
            auto* b = new LoggingPlug(mLog, "B");
            c.connect(a, b);
            // Each call must take a matching pair of entries. If it dropped b's one-way entry
            // together with a's only entry, b would still count one two-way connection and a none.
            for (int i = 0; i < c.disconnections; ++i) EXPECT_TRUE(KPlug::DisconnectPlugs(a, b));
            EXPECT_EQ(TwoWayEntries(a, b, true), TwoWayEntries(a, b, false));
            KPlug* first = sourceFirst ? static_cast<KPlug*>(a) : b;
            KPlug* second = sourceFirst ? static_cast<KPlug*>(b) : a;
            first->Destroy();
            // Destroying either plug must empty the survivor's lists, one-way entries included; a
            // leftover would name a plug that no longer exists.
            EXPECT_EQ(second->GetSrcCount() + second->GetDstCount(), 0);
            second->Destroy();
        }
    }
}

// A listener that disconnects the pair again while one of its connections is being removed:
// each disconnection takes away an entry of the kind it was asked for, or nothing, and the two
// lists stay in step whatever is destroyed first.
TEST_F(KPlugTest, ListenerDisconnectingThePairDuringARemovalKeepsTheListsInStep) {
    struct Case {
        const char* what;
        int firstFlags;
        int secondFlags;
        int heardCode;  // the before-remove event the listener acts on
    };
    const Case cases[] = {
        {"two-way then one-way, heard by the destination", 0, kPlugConnectionOneWay,
         kPlugBeforeRemoveSrc},
        {"one-way then two-way, heard by the destination", kPlugConnectionOneWay, 0,
         kPlugBeforeRemoveSrc},
        {"two-way twice, heard by the destination", 0, 0, kPlugBeforeRemoveSrc},
        {"two-way twice, heard by the source", 0, 0, kPlugBeforeRemoveDst},
    };
    // State for the callback, which captures nothing and receives this object through its user
    // pointer. It lives on the stack, and both plugs are destroyed before it goes out of scope.
    struct Listener {
        int code;
        KPlug* src;
        KPlug* dst;
        // Limits the reaction to one nested disconnection.
        bool done = false;
    };
    for (const Case& c : cases) {
        for (bool sourceFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (sourceFirst ? ", source first" : ", dest first"));
            auto* s = new KPlug();
            auto* d = new KPlug();
            ASSERT_TRUE(KPlug::Connect(s, d, c.firstFlags));
            ASSERT_TRUE(KPlug::Connect(s, d, c.secondFlags));
            Listener listener{c.heardCode, s, d};
            // The before-remove event for a source goes to the destination and the one for a
            // destination goes to the source, so the listener has to sit on the matching end to
            // hear its code.
            KPlug* hearing = c.heardCode == kPlugBeforeRemoveSrc ? d : s;
            hearing->AddListener(&listener, nullptr, nullptr,
                                 [](void* user, const KPlugEventChain*, int code, KPlug*, int,
                                    KPlug*, int, void*) {
                                     auto* l = static_cast<Listener*>(user);
                                     if (code != l->code || l->done) return;
                                     // Must be set before the nested call, which sends the same
                                     // code again and would otherwise bring the listener straight
                                     // back here.
                                     l->done = true;
                                     KPlug::DisconnectPlugs(l->src, l->dst);
                                 });
            // The outer removal still reports success although a nested one ran in the middle of
            // it.
            EXPECT_TRUE(KPlug::DisconnectPlugs(s, d));
            EXPECT_TRUE(listener.done);
            // With two two-way connections, an outer call that went on using a position found
            // before the nested removal could take a wrong entry on one side; equal counts show
            // that the two lists lost the same connections.
            EXPECT_EQ(TwoWayEntries(s, d, true), TwoWayEntries(s, d, false));
            KPlug* first = sourceFirst ? s : d;
            KPlug* second = sourceFirst ? d : s;
            first->Destroy();
            EXPECT_EQ(second->GetSrcCount() + second->GetDstCount(), 0);
            second->Destroy();
        }
    }
}

// Checks that emptying the list copes with it shrinking by more than one entry per step.
TEST_F(KPlugTest, DisconnectAllSrcEndsWhenHandlersDisconnectMore) {
    LoggingPlug* d = Make("D");
    std::vector<LoggingPlug*> sources;
    for (int i = 0; i < 6; ++i) {
        sources.push_back(Make("S" + std::to_string(i)));
        ASSERT_TRUE(d->ConnectSrc(sources.back()));
    }
    // Losing the last source takes three more with it, from the middle and the front.
    d->onEvent = [&](int code, KPlug* other) {
        // If S5 goes first, S0 to S4 remain; the handler then removes S2, S3 and S0, leaving S1
        // and S4. A position counted down from the old length would now point past the end.
        if (code == kPlugAfterRemoveSrc && other == sources[5]) {
            d->DisconnectSrc(sources[2]);
            d->DisconnectSrc(sources[3]);
            d->DisconnectSrc(sources[0]);
        }
    };
    d->DisconnectAllSrc();
    EXPECT_EQ(d->GetSrcCount(), 0);
    // The sources removed by the handler and those removed by the outer call must both have lost
    // their entry for d.
    for (LoggingPlug* src : sources) EXPECT_EQ(src->GetDstCount(), 0);
}

// Gives the doomed plug s every kind of tie at once: destination, source, one-way destination, a
// destination that refuses to let go, and a view holding a copy of the entry.
TEST_F(KPlugTest, DestroyedPlugLeavesNoConnectionBehind) {
    LoggingPlug* d = Make("D");
    LoggingPlug* e = Make("E");
    LoggingPlug* oneWay = Make("W");
    oneWay->ModifyPlugFlags(kPlugOneWay, true);
    LoggingPlug* picky = Make("P");
    // Made before s is connected, so it receives its entry through d, whose type filter s passes.
    KPlug* view = d->GetSubPlug(KPlug::GetTypeInfo(TypeAPlug::sTypeId));
    auto* s = new TypeAPlug(mLog, "S");
    ASSERT_TRUE(d->ConnectSrc(s));
    ASSERT_TRUE(s->ConnectSrc(e));
    ASSERT_TRUE(oneWay->ConnectSrc(s));  // not in s's own destination list
    ASSERT_TRUE(picky->ConnectSrc(s));
    // A filter set after connecting refuses the disconnection.
    picky->SetFilterAndFlags(KPlug::GetTypeInfo(TypeBPlug::sTypeId), 0);
    // s is a TypeAPlug and the new filter wants TypeBPlug, so the ordinary removal is refused and
    // the entry stays. Destruction has to drop it regardless.
    EXPECT_FALSE(picky->DisconnectSrc(s));
    EXPECT_EQ(view->GetSrcCount(), 1);
    s->Destroy();
    for (KPlug* p : std::vector<KPlug*>{d, e, oneWay, picky, view}) {
        EXPECT_EQ(p->GetSrcCount() + p->GetDstCount(), 0) << mLog.Name(p);
    }
}

// The same, one kind of leftover at a time: a plug holding nothing but that connection must still
// have it dropped from the other end when it is destroyed.
TEST_F(KPlugTest, DestroyedPlugLeavesNoLoneUnremovableConnectionBehind) {
    struct Case {
        const char* what;
        // Leaves exactly one connection between the two plugs, of a kind the ordinary route can't
        // remove or the doomed plug doesn't list.
        std::function<void(LoggingPlug* other, TypeAPlug* doomed)> connect;
    };
    const Case cases[] = {
        {"the destination's filter refuses the source",
         [](LoggingPlug* other, TypeAPlug* doomed) {
             ASSERT_TRUE(other->ConnectSrc(doomed));
             other->SetFilterAndFlags(KPlug::GetTypeInfo(TypeBPlug::sTypeId), 0);
         }},
        {"the doomed destination's filter refuses its source",
         [](LoggingPlug* other, TypeAPlug* doomed) {
             ASSERT_TRUE(doomed->ConnectSrc(other));
             // Here the refusing filter belongs to the plug being destroyed, and the leftover
             // would be in the other plug's destination list.
             doomed->SetFilterAndFlags(KPlug::GetTypeInfo(TypeBPlug::sTypeId), 0);
         }},
        {"a one-way connection, absent from the doomed source's lists",
         [](LoggingPlug* other, TypeAPlug* doomed) {
             // The entry exists in other's source list alone, so the doomed plug has empty lists
             // and must still find it.
             other->ModifyPlugFlags(kPlugOneWay, true);
             ASSERT_TRUE(other->ConnectSrc(doomed));
         }},
    };
    for (const Case& c : cases) {
        LoggingPlug* other = Make("O");
        auto* doomed = new TypeAPlug(mLog, "S");
        c.connect(other, doomed);
        // Proves the setup before the plug is destroyed. A failed ASSERT inside connect leaves
        // only the lambda, so this check also stops the test in that case.
        ASSERT_EQ(other->GetSrcCount() + other->GetDstCount(), 1) << c.what;
        doomed->Destroy();
        EXPECT_EQ(other->GetSrcCount() + other->GetDstCount(), 0) << c.what;
    }
}

// ---------------------------------------------------------------- views and sub-plugs

TEST_F(KPlugTest, GetSubPlugAnswersThePlugItselfForTheUniversalFilters) {
    LoggingPlug* p = Make("P");
    EXPECT_EQ(p->GetSubPlug(nullptr), p);
    EXPECT_EQ(p->GetSubPlug(KPlug::GetTypeInfo(-1)), p);
    // Type 2 is KPlug's own, which every plug has, so a view for it would equal the plug. The
    // three calls return p itself and create no sub-plug, as the count of 0 confirms.
    EXPECT_EQ(p->GetSubPlug(KPlug::GetTypeInfo(2)), p);
    EXPECT_EQ(p->GetSubPlugCount(), 0);
    // This filter is narrower than the plug, so a separate view is made. Asking again must return
    // the same view and not a second one.
    KPlug* view = p->GetSubPlug(KPlug::GetTypeInfo(TypeAPlug::sTypeId));
    ASSERT_NE(view, p);
    EXPECT_EQ(p->GetSubPlug(KPlug::GetTypeInfo(TypeAPlug::sTypeId)), view);
    EXPECT_EQ(view->GetOwner(), p);
    EXPECT_TRUE(view->HasPlugFlag(kPlugSubPlug | kPlugView));
}

TEST_F(KPlugTest, FilterIsTheNoneFilterUntilAnotherIsSetAndAfterItIsCleared) {
    LoggingPlug* p = Make("P");
    auto* a = new TypeAPlug(mLog, "A");
    LoggingPlug* plain = Make("Plain");
    KPlugFilter* none = KPlug::GetTypeInfo(-1);
    KPlugFilter* typeA = KPlug::GetTypeInfo(TypeAPlug::sTypeId);
    EXPECT_EQ(p->GetFilter(), none);
    EXPECT_TRUE(p->AcceptsSrc(plain));
    p->SetFilterAndFlags(typeA, 0);
    EXPECT_EQ(p->GetFilter(), typeA);
    EXPECT_FALSE(p->AcceptsSrc(plain));
    EXPECT_TRUE(p->AcceptsSrc(a));
    // The cast lets the list deduce one element type, as a bare nullptr beside a KPlugFilter
    // pointer would not compile. Null and the none filter must clear alike, and both read back as
    // the none filter, not as null.
    for (KPlugFilter* cleared : {static_cast<KPlugFilter*>(nullptr), none}) {
        // Sets a real filter again on each pass, so that the second way of clearing has something
        // to clear.
        p->SetFilterAndFlags(typeA, 0);
        p->SetFilterAndFlags(cleared, 0);
        EXPECT_EQ(p->GetFilter(), none);
        EXPECT_TRUE(p->AcceptsSrc(plain));
    }
    a->Destroy();
}

// Views of a type must hold exactly the owner's entries of that type, in the owner's order, after
// any sequence of insertions and removals on the owner.
TEST_F(KPlugTest, ViewsStayInStepWithTheirOwner) {
    LoggingPlug* owner = Make("O");
    std::vector<KPlug*> pool;
    // Four plugs of each kind: plain, TypeAPlug and TypeBPlug. The view for TypeAPlug may show
    // eight of them, the one for TypeBPlug four, and the plain ones shift the owner's positions
    // without showing in either view.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "P" + std::to_string(i);
        if (i % 3 == 0) pool.push_back(Make(name));
        if (i % 3 == 1) pool.push_back(MakeTyped<TypeAPlug>(name));
        if (i % 3 == 2) pool.push_back(MakeTyped<TypeBPlug>(name));
    }
    // One view made before any connection, one after some.
    KPlug* viewA = owner->GetSubPlug(KPlug::GetTypeInfo(TypeAPlug::sTypeId));
    KPlug* viewB = nullptr;

    // Derives the expected lists by filtering the owner's lists with IsA, which keeps order and
    // repeated connections, so a view with the right plugs in the wrong order fails.
    auto expectInStep = [&](KPlug* view, int typeId) {
        std::vector<KPlug*> srcExpected;
        std::vector<KPlug*> dstExpected;
        for (KPlug* p : Sources(owner)) {
            if (p->IsA(typeId)) srcExpected.push_back(p);
        }
        for (KPlug* p : Destinations(owner)) {
            if (p->IsA(typeId)) dstExpected.push_back(p);
        }
        EXPECT_EQ(Sources(view), srcExpected);
        EXPECT_EQ(Destinations(view), dstExpected);
    };

    // A fixed seed gives the same steps on each run, so a failing step number can be reproduced.
    std::mt19937 random(7);
    for (int step = 0; step < 400; ++step) {
        KPlug* plug = pool[random() % pool.size()];
        switch (random() % 5) {
            case 0:
                owner->ConnectSrc(plug);
                break;
            case 1:
                owner->ConnectSrcAt(static_cast<int>(random() % (owner->GetSrcCount() + 1)), plug);
                // The extra one lets the position equal the length, which appends, and keeps the
                // modulus from being zero when the list is empty.
                break;
            case 2:
                owner->ConnectDstAt(static_cast<int>(random() % (owner->GetDstCount() + 1)), plug);
                break;
            case 3:
                // Here the extra position lies past the end, so some steps ask for the removal of
                // an entry that isn't there. Results are ignored because only the views matter.
                owner->DisconnectSrcAt(static_cast<int>(random() % (owner->GetSrcCount() + 1)));
                break;
            default:
                owner->DisconnectDstAt(static_cast<int>(random() % (owner->GetDstCount() + 1)));
                break;
        }
        // By now the owner has been through 151 random steps, so this view must be built from
        // existing entries and not from events.
        if (step == 150) viewB = owner->GetSubPlug(KPlug::GetTypeInfo(TypeBPlug::sTypeId));
        SCOPED_TRACE(step);
        expectInStep(viewA, TypeAPlug::sTypeId);
        if (viewB) expectInStep(viewB, TypeBPlug::sTypeId);
        // Stops at the first step that goes wrong; later steps would only repeat the same
        // difference.
        if (::testing::Test::HasFailure()) return;
    }
}

// A view made of a long list that has lost entries from its middle (which the list only marks
// dead) holds the owner's entries of its type, in the owner's order, with their flags.
TEST_F(KPlugTest, ViewMadeAfterRemovalsInsideALongListHoldsTheOwnersEntries) {
    LoggingPlug* owner = Make("O");
    std::vector<KPlug*> pool;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "P" + std::to_string(i);
        // Even numbers are TypeAPlug, odd ones TypeBPlug, so the view's filter accepts all sixty,
        // and a difference can't come from filtering.
        pool.push_back(i % 2 == 0 ? static_cast<KPlug*>(MakeTyped<TypeAPlug>(name))
                                  : static_cast<KPlug*>(MakeTyped<TypeBPlug>(name)));
        // Each third connection is one-way, so the flags vary along the list and a copy shifted by
        // one entry shows up in them.
        owner->ConnectSrc(pool.back(), i % 3 == 0 ? kPlugConnectionOneWay : 0);
    }
    // Chosen by plug and not by position, so the earlier removals don't change which entries go.
    // Fifty-five remain.
    for (int i : {7, 8, 20, 33, 41}) owner->DisconnectSrc(pool[static_cast<std::size_t>(i)]);
    std::vector<KPlug*> expected;
    std::vector<int> expectedFlags;
    for (int i = 0; i < owner->GetSrcCount(); ++i) {
        if (!owner->GetSrc(i)->IsA(TypeAPlug::sTypeId)) continue;
        expected.push_back(owner->GetSrc(i));
        expectedFlags.push_back(owner->GetSrcConnectionFlags(i));
    }
    // Guards the comparison below against passing on empty or nearly empty lists.
    ASSERT_GT(expected.size(), 20u);
    // Created only now, so its content comes from the list with its gaps.
    KPlug* view = owner->GetSubPlug(KPlug::GetTypeInfo(TypeAPlug::sTypeId));
    EXPECT_EQ(Sources(view), expected);
    std::vector<int> flags;
    for (int i = 0; i < view->GetSrcCount(); ++i) flags.push_back(view->GetSrcConnectionFlags(i));
    EXPECT_EQ(flags, expectedFlags);
}

TEST_F(KPlugTest, ViewReportsPositionsInItsOwnList) {
    LoggingPlug* owner = Make("O");
    auto* view = owner->GetSubPlug(KPlug::GetTypeInfo(TypeAPlug::sTypeId));
    // The view isn't a LoggingPlug, so it has to be named by hand to appear in the log as anything
    // but "?".
    mLog.names[view] = "V";
    std::vector<std::string> viewEvents;
    view->AddListener(
        &viewEvents, nullptr, nullptr,
        [](void* user, const KPlugEventChain*, int code, KPlug*, int index, KPlug*, int, void*) {
            static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(code) + "@" +
                                                                    std::to_string(index));
        });
    LoggingPlug* plain = Make("plain");
    TypeAPlug* a1 = MakeTyped<TypeAPlug>("a1");
    TypeAPlug* a2 = MakeTyped<TypeAPlug>("a2");
    // The plain plug takes the owner's first place and is not in the view, so the two lists number
    // the others differently: a2 goes in at 1 in the owner but 0 in the view, and a1 leaves 2 in
    // the owner but 1 in the view.
    ASSERT_TRUE(owner->ConnectSrc(plain));
    ASSERT_TRUE(owner->ConnectSrc(a1));
    ASSERT_TRUE(owner->ConnectSrcAt(1, a2));  // owner: plain a2 a1; view: a2 a1
    ASSERT_TRUE(owner->DisconnectSrc(a1));
    ASSERT_TRUE(owner->ConnectSrc(plain));  // not of the view's type: the view hears nothing
    // Asked, told before and after (at its own position) for a1, then for a2, then the removal.
    EXPECT_EQ(viewEvents, (std::vector<std::string>{"0@-1", "2@-1", "4@0", "0@-1", "2@-1", "4@0",
                                                    "6@-1", "8@1"}));
    // The listener is found by its user pointer. It has to go here because viewEvents ends with
    // this function, while the view lives until TearDown.
    view->RemoveListener(&viewEvents);
}

// Two things make a sub-plug: an owner and the kPlugSubPlug flag. From then on a request to it
// acts on the owner, and its own lists mirror the owner's.
TEST_F(KPlugTest, RequestOnASubPlugIsCarriedOutOnItsOwner) {
    LoggingPlug* owner = Make("O");
    LoggingPlug* sub = Make("P");
    LoggingPlug* s = MakeTyped<TypeAPlug>("S");
    ASSERT_TRUE(owner->AddChild(sub));
    sub->SetFilterAndFlags(KPlug::GetTypeInfo(TypeAPlug::sTypeId), kPlugSubPlug);
    ASSERT_EQ(owner->GetSubPlugAt(0), sub);

    mLog.lines.clear();
    ASSERT_TRUE(sub->ConnectSrc(s));
    EXPECT_TRUE(owner->HasSrc(s));
    EXPECT_TRUE(sub->HasSrc(s));
    // The source knows only the owner. The sub-plug's entry is a copy that the source doesn't
    // list.
    EXPECT_EQ(Destinations(s), (std::vector<KPlug*>{owner}));
    // Both levels were asked; the sub-plug's events travel on to its owner.
    EXPECT_EQ(mLog.lines.at(0), "P:0(-1,S)");
    // The same ask passed up from P, recognisable by "<P"; the ask the owner gets in its own name
    // comes later, without that mark.
    EXPECT_EQ(mLog.lines.at(1), "O:0(-1,S)<P");
    EXPECT_NE(std::find(mLog.lines.begin(), mLog.lines.end(), "O:0(-1,S)"), mLog.lines.end());

    // A refusing sub-plug refuses the whole request.
    LoggingPlug* t = MakeTyped<TypeAPlug>("T");
    sub->refused[0] = true;
    EXPECT_FALSE(sub->ConnectSrc(t));
    // The refusal must come before the owner is changed, or owner and sub-plug would disagree.
    EXPECT_FALSE(owner->HasSrc(t));

    // Disconnecting through the sub-plug also acts on the owner.
    EXPECT_TRUE(sub->DisconnectSrc(s));
    // The refusal set above covers code 0 alone, so the removal goes through, and it must empty
    // both lists.
    EXPECT_FALSE(owner->HasSrc(s));
    EXPECT_FALSE(sub->HasSrc(s));
}

TEST_F(KPlugTest, SubPlugDestroyedBeforeItsOwnerLeavesItsList) {
    LoggingPlug* owner = Make("O");
    {
        // On the stack and not in mPlugs, so that it ends with this block while the owner lives
        // on.
        LoggingPlug sub(mLog, "P");
        ASSERT_TRUE(owner->AddChild(&sub));
        sub.SetFilterAndFlags(nullptr, kPlugSubPlug);
        EXPECT_EQ(owner->GetSubPlugCount(), 1);
    }
    EXPECT_EQ(owner->GetSubPlugCount(), 0);
    EXPECT_TRUE(owner->ConnectSrc(Make("S")));  // would reach the dead sub-plug otherwise
}

TEST_F(KPlugTest, OwnerDestroyedBeforeItsSubPlugLetsItGo) {
    LoggingPlug* sub = Make("P");
    {
        auto* owner = new LoggingPlug(mLog, "O");
        ASSERT_TRUE(owner->AddChild(sub));
        sub->SetFilterAndFlags(nullptr, kPlugSubPlug);
        owner->Destroy();
    }
    // sub is held by mPlugs and still exists; a remaining owner pointer would name the plug just
    // destroyed.
    EXPECT_EQ(sub->GetOwner(), nullptr);
}

// A sub-plug's entries are copies of its owner's. However it stops mirroring, its copies go, also
// those of connections its owner could not remove; they would name plugs destroyed since.
TEST_F(KPlugTest, ASubPlugLetGoKeepsNoCopies) {
    // The three ways a sub-plug can stop mirroring; each must clear its copies.
    enum Release { kOwnerDestroyed, kFlagTurnedOff, kOwnerRemoved };
    for (Release release : {kOwnerDestroyed, kFlagTurnedOff, kOwnerRemoved}) {
        SCOPED_TRACE(release);
        auto* owner = new LoggingPlug(mLog, "O");
        auto* sub = new LoggingPlug(mLog, "P");
        auto* src = new LoggingPlug(mLog, "S");
        auto* dst = new LoggingPlug(mLog, "T");
        ASSERT_TRUE(owner->AddChild(sub));
        sub->SetFilterAndFlags(nullptr, kPlugSubPlug);
        ASSERT_TRUE(owner->ConnectSrc(src));
        ASSERT_TRUE(owner->ConnectDst(dst));
        // One copied source and one copied destination. The check keeps the zero expected later
        // from being true all along.
        ASSERT_EQ(sub->GetSrcCount() + sub->GetDstCount(), 2);
        // The owner no longer lets its connections be broken.
        owner->ModifyPlugFlags(kPlugAcceptsSrc | kPlugAcceptsDst, false);
        if (release == kOwnerDestroyed) {
            owner->Destroy();
            // Marks the owner as already destroyed for the clean-up at the end of the loop.
            owner = nullptr;
        } else if (release == kFlagTurnedOff) {
            // Passing 0 drops kPlugSubPlug, so the plug leaves the owner's sub-plugs.
            sub->SetFilterAndFlags(nullptr, 0);
            EXPECT_EQ(owner->GetSubPlugCount(), 0);
        } else {
            EXPECT_TRUE(owner->RemoveChild(sub));
        }
        EXPECT_EQ(sub->GetSrcCount() + sub->GetDstCount(), 0);
        // Source and destination go before sub on purpose: a copy left in sub would now name a
        // destroyed plug.
        src->Destroy();
        dst->Destroy();
        sub->Destroy();
        if (owner) owner->Destroy();
    }
}

// A plug that becomes a sub-plug mirrors its owner from then on: connections it made on its own
// end there, on both sides, so none outlives the plugs it names.
TEST_F(KPlugTest, BecomingASubPlugEndsItsOwnConnections) {
    // Mirroring starts once flag and owner are both there, so the clean-up has to work whichever
    // comes second.
    for (bool flagFirst : {false, true}) {
        SCOPED_TRACE(flagFirst ? "flag, then owner" : "owner, then flag");
        LoggingPlug* owner = Make("O");
        LoggingPlug* mirrored = Make("M");
        auto* sub = new LoggingPlug(mLog, "P");
        auto* src = new LoggingPlug(mLog, "S");
        auto* oneWay = new LoggingPlug(mLog, "W");
        oneWay->ModifyPlugFlags(kPlugOneWay, true);
        ASSERT_TRUE(owner->ConnectSrc(mirrored));
        ASSERT_TRUE(sub->ConnectSrc(src));
        // This connection is in oneWay's list only, so sub can't find it by going through its own
        // destinations.
        ASSERT_TRUE(oneWay->ConnectSrc(sub));
        if (flagFirst) {
            sub->SetFilterAndFlags(nullptr, kPlugSubPlug);
            ASSERT_TRUE(sub->SetOwner(owner));
        } else {
            ASSERT_TRUE(sub->SetOwner(owner));
            sub->SetFilterAndFlags(nullptr, kPlugSubPlug);
        }
        // Two effects in one check: the source sub had by itself is gone, and the one the owner
        // already had has been taken over.
        EXPECT_EQ(Sources(sub), std::vector<KPlug*>{mirrored});
        EXPECT_EQ(src->GetDstCount(), 0);
        EXPECT_EQ(oneWay->GetSrcCount(), 0);
        src->Destroy();
        oneWay->Destroy();
        sub->Destroy();
        EXPECT_EQ(owner->GetSubPlugCount(), 0);
    }
}

// Children let go of an owner that goes first: they stand alone and keep working.
TEST_F(KPlugTest, DestroyingAnOwnerDetachesItsChildren) {
    // Serves only as the key of a listener without callbacks.
    int heard = 0;
    auto* owner = new LoggingPlug(mLog, "O");
    LoggingPlug* child = Make("C");
    LoggingPlug* sub = Make("P");
    LoggingPlug* gone = Make("G");
    // One child is attached from its own side and the next from the owner's; both must be detached
    // when the owner goes.
    ASSERT_TRUE(child->SetOwner(owner));
    ASSERT_TRUE(owner->AddChild(sub));
    sub->SetFilterAndFlags(nullptr, kPlugSubPlug);
    ASSERT_TRUE(owner->AddChild(gone));
    // Leaves before the owner is destroyed, so the owner must not keep it among its children.
    ASSERT_TRUE(gone->SetOwner(nullptr));  // a child that left before
    owner->Destroy();
    EXPECT_EQ(child->GetOwner(), nullptr);
    EXPECT_EQ(sub->GetOwner(), nullptr);
    child->AddListener(&heard, nullptr, nullptr, nullptr);
    // Sent after the owner is gone: the event must stop at the child itself, and a listener with
    // null callbacks must be passed over.
    EXPECT_TRUE(child->NotifyValueEvent(nullptr, kPlugValueAfterSet, child, nullptr, nullptr, 0));
    EXPECT_TRUE(child->ConnectSrc(gone));
    // A child destroyed before its owner leaves nothing behind in it.
    auto* second = new LoggingPlug(mLog, "O2");
    {
        LoggingPlug early(mLog, "E");
        ASSERT_TRUE(second->AddChild(&early));
    }
    // Would reach the child that ended with the block above if the owner still listed it.
    second->Destroy();
}

// A plug keeping its rare fields in a room of its own block, laid out before the plug, as the
// scene's attribute mirrors keep theirs; the room is offered at once or once fields exist.
struct RareFieldsRoom {
    KPlug::RareRoom room;
};

// Bases are built in the order listed and destroyed in reverse, so the room exists before the
// LoggingPlug part is constructed and until after it has been destroyed. Keep RareFieldsRoom
// first.
class RoomedPlug : private RareFieldsRoom, public LoggingPlug {
public:
    RoomedPlug(EventLog& log, std::string name, bool roomFirst)
        : LoggingPlug(log, std::move(name)) {
        // Done in the constructor's body, when the KPlug part is complete.
        if (roomFirst) UseRareRoom(room);
    }
    void OfferRoom() { UseRareRoom(room); }
};

// Rare fields made in a room serve as those of a block of their own: children past the ones held
// in place, a sub-plug, a filter and a listener; a room offered late keeps what was there, and the
// plug's end lets every child go and frees what the fields took.
TEST_F(KPlugTest, RareFieldsInARoomServeAsTheirOwnBlock) {
    struct Case {
        const char* name;
        bool roomFirst;
        // How many children are added before the room is offered inside the loop. With 3 the loop
        // doesn't offer it, and the call after the loop is the first.
        int childrenBeforeRoom;
    };
    const Case cases[] = {
        {"room from the start", true, 0},
        {"room offered after one child", false, 1},
        {"room offered after every child", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* owner = new RoomedPlug(mLog, "O", c.roomFirst);
        std::vector<KPlug*> children;
        for (int i = 0; i < 3; ++i) children.push_back(Make("C" + std::to_string(i)));
        for (int i = 0; i < 3; ++i) {
            if (i == c.childrenBeforeRoom) owner->OfferRoom();
            ASSERT_TRUE(owner->AddChild(children[static_cast<std::size_t>(i)]));
        }
        // For the first two rows this repeats an earlier offer, which must change nothing; for the
        // last row it comes when three children are already recorded.
        owner->OfferRoom();
        LoggingPlug* sub = Make("P");
        ASSERT_TRUE(owner->AddChild(sub));
        sub->SetFilterAndFlags(nullptr, kPlugSubPlug);
        owner->SetFilterAndFlags(KPlug::GetTypeInfo(TypeAPlug::sTypeId), 0);
        int heard = 0;
        owner->AddListener(&heard, nullptr, nullptr, nullptr);
        EXPECT_TRUE(owner->HasListeners());
        EXPECT_EQ(owner->GetSubPlugCount(), 1);
        // N is a plain plug and the filter asks for TypeAPlug, which shows that the filter kept
        // with the rare fields is in force.
        EXPECT_FALSE(owner->ConnectSrc(Make("N")));
        LoggingPlug* typed = MakeTyped<TypeAPlug>("A");
        EXPECT_TRUE(owner->ConnectSrc(typed));
        EXPECT_TRUE(sub->HasSrc(typed));
        for (KPlug* child : children) EXPECT_EQ(child->GetOwner(), owner);
        // Takes the middle child of the three, so the ones before and after it must survive the
        // removal.
        ASSERT_TRUE(owner->RemoveChild(children[1]));
        EXPECT_EQ(children[1]->GetOwner(), nullptr);
        // Ends the plug with children, sub-plug, filter and listener still in place. The
        // listener's key is a local that is still in scope.
        owner->Destroy();
        for (KPlug* child : children) EXPECT_EQ(child->GetOwner(), nullptr);
        EXPECT_EQ(sub->GetOwner(), nullptr);
        EXPECT_FALSE(typed->HasDst(sub));
        EXPECT_TRUE(children[0]->ConnectSrc(children[2]));
    }
}

TEST_F(KPlugTest, SetOwnerMovesASubPlugBetweenOwners) {
    LoggingPlug* first = Make("F");
    LoggingPlug* second = Make("G");
    LoggingPlug* sub = Make("P");
    // The flag alone has no owner to mirror yet; it takes effect when AddChild supplies one.
    sub->SetFilterAndFlags(nullptr, kPlugSubPlug);
    EXPECT_TRUE(first->AddChild(sub));
    // Adding a child to the owner it already has is reported as false.
    EXPECT_FALSE(first->AddChild(sub));
    // No removal is needed first: taking a new owner also removes the plug from the old one's
    // sub-plugs, as the counts below show.
    EXPECT_TRUE(second->AddChild(sub));
    EXPECT_EQ(first->GetSubPlugCount(), 0);
    EXPECT_EQ(second->GetSubPlugCount(), 1);
    EXPECT_FALSE(first->RemoveChild(sub));
    EXPECT_TRUE(second->RemoveChild(sub));
    EXPECT_EQ(second->GetSubPlugCount(), 0);
    EXPECT_EQ(sub->GetOwner(), nullptr);

    // No owner cycles: they would forward requests and events round forever.
    ASSERT_TRUE(first->AddChild(second));
    ASSERT_TRUE(second->AddChild(sub));
    EXPECT_FALSE(sub->SetOwner(sub));
    // first owns second, which owns sub, so this would close a loop of three. The refusal must
    // also leave first without an owner.
    EXPECT_FALSE(sub->AddChild(first));
    EXPECT_EQ(first->GetOwner(), nullptr);
    LoggingPlug* s = Make("S");
    EXPECT_TRUE(sub->ConnectSrc(s));
    // The request goes from sub to its owner second. It ends there, since second was added to
    // first without the sub-plug flag.
    EXPECT_TRUE(second->HasSrc(s));
    // Children do not outlive their owners: second is let go before first is destroyed.
    EXPECT_TRUE(first->RemoveChild(second));
}

// ---------------------------------------------------------------- events and listeners

struct Heard {
    std::vector<std::string> lines;
};

TEST_F(KPlugTest, EventsTravelUpTheOwnerChainToTheListeners) {
    LoggingPlug* top = Make("T");
    LoggingPlug* child = Make("C");
    ASSERT_TRUE(top->AddChild(child));
    Heard heard;
    // The listener is on the owner while the events below are all raised on the child, so whatever
    // is heard has travelled up.
    top->AddListener(
        &heard,
        [](void* user, const KPlugEventChain* chain, int code, KPlug*, void*, void*, int) {
            static_cast<Heard*>(user)->lines.push_back("value " + std::to_string(code) +
                                                       (chain ? " chained" : ""));
        },
        [](void* user, const KPlugEventChain*, int code, KPlug*, void*, void*, int) {
            static_cast<Heard*>(user)->lines.push_back("object " + std::to_string(code));
        },
        [](void* user, const KPlugEventChain* chain, int code, KPlug*, int, KPlug*, int, void*) {
            std::string line = "connection " + std::to_string(code);
            int links = 0;
            // Walks from the nearest plug back to the one where the event began. The owner holding
            // the listener isn't counted, so one level gives one link.
            for (; chain; chain = chain->previous) ++links;
            static_cast<Heard*>(user)->lines.push_back(line + " links " + std::to_string(links));
        });
    child->NotifyValueEvent(nullptr, kPlugValueBeforeSet, child, nullptr, nullptr, 0);
    child->Close();
    child->BeginEdit();
    EXPECT_EQ(heard.lines,
              (std::vector<std::string>{"value 20", "object 23", "connection 16 links 1"}));
    EXPECT_TRUE(child->HasPlugFlag(kPlugClosed));
}

// Owner chains as deep as a file can make them: built from either end in time linear in their
// length, and every event of the bottom plug reaches the top's listeners through the whole chain
// without a call nested per level.
TEST_F(KPlugTest, DeepOwnerChainsAreBuiltAndPassEventsUpWithoutRecursion) {
    // Deep enough that one nested call per level, or a walk to the top for each link added, would
    // show as a stack overflow or a very long run.
    constexpr int kDepth = 100000;
    struct Heard {
        int values = 0;
        int objects = 0;
        std::vector<int> connectionLinks;
        const KPlug* firstLink = nullptr;
    };
    for (bool fromTheTop : {true, false}) {
        SCOPED_TRACE(fromTheTop ? "from the top" : "from the bottom");
        std::vector<std::unique_ptr<KPlug>> chain;
        for (int i = 0; i < kDepth; ++i) chain.push_back(std::make_unique<KPlug>());
        if (fromTheTop) {
            // Each new plug goes under the current bottom, so its owner's chain grows with each
            // step; the other branch hangs an ever longer chain below a plug that still has no
            // owner.
            for (int i = 1; i < kDepth; ++i) ASSERT_TRUE(chain[i]->SetOwner(chain[i - 1].get()));
        } else {
            for (int i = kDepth - 1; i >= 1; --i) ASSERT_TRUE(chain[i]->SetOwner(chain[i - 1].get()));
        }
        KPlug* top = chain.front().get();
        KPlug* bottom = chain.back().get();
        // No loop: neither end may own the other's owner chain.
        EXPECT_FALSE(top->SetOwner(bottom));
        // The middle plug is an ancestor of the bottom one, so this would close a loop of half the
        // chain.
        EXPECT_FALSE(chain[kDepth / 2]->SetOwner(bottom));
        Heard heard;
        top->AddListener(
            &heard,
            [](void* user, const KPlugEventChain*, int, KPlug*, void*, void*, int) {
                ++static_cast<Heard*>(user)->values;
            },
            [](void* user, const KPlugEventChain*, int, KPlug*, void*, void*, int) {
                ++static_cast<Heard*>(user)->objects;
            },
            [](void* user, const KPlugEventChain* links, int, KPlug*, int, KPlug*, int, void*) {
                auto* h = static_cast<Heard*>(user);
                int count = 0;
                for (const KPlugEventChain* link = links; link; link = link->previous) {
                    // The link without a previous one is where the event started, which must be
                    // the bottom plug.
                    if (!link->previous) h->firstLink = link->plug;
                    ++count;
                }
                h->connectionLinks.push_back(count);
            });
        KPlug other;
        // The bottom is the source, so it hears codes 1, 3 and 5. Each arrives with 99,999 links:
        // all plugs of the chain except the top.
        ASSERT_TRUE(KPlug::Connect(bottom, &other));
        // Asked, before and after on the bottom, each through every plug below the top.
        EXPECT_EQ(heard.connectionLinks, std::vector<int>(3, kDepth - 1));
        EXPECT_EQ(heard.firstLink, bottom);
        EXPECT_TRUE(KPlug::DisconnectPlugs(bottom, &other));
        // A disconnection sends the source two more, before and after, which makes five.
        EXPECT_EQ(heard.connectionLinks.size(), 5u);
        EXPECT_TRUE(bottom->NotifyValueEvent(nullptr, kPlugValueAfterSet, bottom, nullptr, nullptr,
                                             0));
        EXPECT_EQ(heard.values, 1);
        bottom->Close();
        EXPECT_EQ(heard.objects, 1);
        EXPECT_TRUE(top->RemoveListener(&heard));
        // Let go from the top down: each plug loses its one child only.
        for (auto& plug : chain) plug.reset();
    }
}

// A plug that sends an event again, once, while it passes that very event on: a value event
// with the same arguments, or an edit event of its own.
class EchoingPlug : public LoggingPlug {
public:
    using LoggingPlug::LoggingPlug;
    bool NotifyValueEvent(const KPlugEventChain* chain, int code, KPlug* emitter, void* a, void* b,
                          int c) override {
        // The counter goes up before the nested call, so that call sees 1 and doesn't echo again.
        // The event is thus passed on twice: by the nested call first, then by the outer one.
        if (mEchoes++ == 0) NotifyValueEvent(chain, code, emitter, a, b, c);
        return KPlug::NotifyValueEvent(chain, code, emitter, a, b, c);
    }
    bool NotifyConnectionEvent(const KPlugEventChain* chain, int code, KPlug* emitter, int index,
                               KPlug* other, int flags, void* data) override {
        // BeginEdit starts a new event at this plug and comes back through this method, so it
        // arrives at the top before the event being passed on does.
        if (mEchoes++ == 0) BeginEdit();
        return LoggingPlug::NotifyConnectionEvent(chain, code, emitter, index, other, flags, data);
    }
    // Shared by both overrides: one echo uses it up for either kind of event until a test sets it
    // back to 0.
    int mEchoes = 0;
};

// Events sent by a plug on the way up reach the top once each, with their own chains, however
// alike they are to the one being passed on.
TEST_F(KPlugTest, EventsSentByAPlugOnTheWayUpTravelOnTheirOwn) {
    LoggingPlug* top = Make("T");
    LoggingPlug* upper = Make("U");
    auto* middle = MakeTyped<EchoingPlug>("M");
    LoggingPlug* bottom = Make("B");
    ASSERT_TRUE(upper->SetOwner(top));
    ASSERT_TRUE(middle->SetOwner(upper));
    ASSERT_TRUE(bottom->SetOwner(middle));
    std::vector<std::string> heard;
    top->AddListener(
        &heard,
        [](void* user, const KPlugEventChain*, int code, KPlug*, void*, void*, int) {
            static_cast<std::vector<std::string>*>(user)->push_back("value " +
                                                                   std::to_string(code));
        },
        nullptr,
        [](void* user, const KPlugEventChain* chain, int code, KPlug*, int, KPlug*, int, void*) {
            int links = 0;
            for (; chain; chain = chain->previous) ++links;
            static_cast<std::vector<std::string>*>(user)->push_back(
                "connection " + std::to_string(code) + " links " + std::to_string(links));
        });
    bottom->BeginEdit();
    // The echo comes first with two links, middle and upper; then the original with three, bottom,
    // middle and upper. Mixing up the two chains would change these counts.
    EXPECT_EQ(heard, (std::vector<std::string>{"connection 16 links 2", "connection 16 links 3"}));
    heard.clear();
    // Without this the connection echo above would have used up the one repeat, and the value
    // event would be heard once.
    middle->mEchoes = 0;
    bottom->NotifyValueEvent(nullptr, kPlugValueAfterSet, bottom, nullptr, nullptr, 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"value 21", "value 21"}));
}

TEST_F(KPlugTest, ListenersChangedDuringAnEventWaitForTheNextOne) {
    LoggingPlug* p = Make("P");
    // Gives two listener keys in one object: its own address for the first listener and that of
    // secondCalls for the second.
    struct State {
        KPlug* plug;
        int firstCalls = 0;
        int secondCalls = 0;
    } state{p};
    // The first listener removes itself and adds a second one, keyed by the second counter.
    p->AddListener(&state, nullptr, nullptr,
                   [](void* user, const KPlugEventChain*, int, KPlug*, int, KPlug*, int, void*) {
                       auto* s = static_cast<State*>(user);
                       ++s->firstCalls;
                       s->plug->RemoveListener(s);
                       s->plug->AddListener(
                           &s->secondCalls, nullptr, nullptr,
                           [](void* counter, const KPlugEventChain*, int, KPlug*, int, KPlug*, int,
                              void*) { ++*static_cast<int*>(counter); });
                   });
    // The set of listeners for an event is fixed when it starts: the one added during the call
    // isn't called for it, though the first has just been removed.
    p->BeginEdit();
    EXPECT_EQ(state.firstCalls, 1);
    EXPECT_EQ(state.secondCalls, 0);
    p->EndEdit();
    EXPECT_EQ(state.firstCalls, 1);
    EXPECT_EQ(state.secondCalls, 1);
    EXPECT_FALSE(p->RemoveListener(&state));
    // Needed before the test ends, since the counter is a local and the plug lives until TearDown.
    EXPECT_TRUE(p->RemoveListener(&state.secondCalls));
    p->BeginEdit();
    EXPECT_EQ(state.secondCalls, 1);
}

// ---------------------------------------------------------------- types

TEST_F(KPlugTest, TypeIdentityFollowsTheParentRecords) {
    TypeBPlug* b = MakeTyped<TypeBPlug>("B");
    LoggingPlug* plain = Make("P");
    EXPECT_TRUE(b->IsA(TypeBPlug::sTypeId));
    EXPECT_TRUE(b->IsA(TypeAPlug::sTypeId));
    EXPECT_TRUE(b->IsA(2));
    // Slot 1 is the record named "KObject", checked below; it is not among the parents of a plug's
    // record.
    EXPECT_FALSE(b->IsA(1));
    // The none filter lets everything pass but isn't a type, so accepting a plug and being of that
    // type are different questions.
    EXPECT_FALSE(b->IsA(-1));
    EXPECT_EQ(b->GetTypeId(), TypeBPlug::sTypeId);
    EXPECT_STREQ(b->GetTypeName(), "TypeBPlug");
    EXPECT_TRUE(plain->IsA(2));
    EXPECT_FALSE(plain->IsA(TypeAPlug::sTypeId));
    EXPECT_STREQ(plain->GetTypeName(), "KPlug");
    EXPECT_EQ(plain->GetClassNumber(), 2);

    KPlugFilter* none = KPlug::GetTypeInfo(-1);
    KPlugFilter* a = KPlug::GetTypeInfo(TypeAPlug::sTypeId);
    EXPECT_TRUE(none->Accept(nullptr));
    EXPECT_TRUE(none->Accept(plain));
    EXPECT_TRUE(a->Accept(b));
    EXPECT_FALSE(a->Accept(plain));
    // A type filter refuses null, whereas the none filter above accepts it.
    EXPECT_FALSE(a->Accept(nullptr));
    EXPECT_TRUE(a->IsEqual(KPlug::GetTypeInfo(TypeAPlug::sTypeId)));
    EXPECT_FALSE(a->IsEqual(nullptr));
    EXPECT_STREQ(KPlug::GetTypeInfoRecord(1)->mName, "KObject");
    // Slot 0 holds no type, which lets RegisterTypeInfo return 0 for failure. 699 and -2 give null
    // here and are refused as slots for registration as well.
    EXPECT_EQ(KPlug::GetTypeInfo(0), nullptr);
    EXPECT_EQ(KPlug::GetTypeInfo(699), nullptr);
    EXPECT_EQ(KPlug::GetTypeInfo(-2), nullptr);
}

TEST_F(KPlugTest, InterfacesOfAPlug) {
    LoggingPlug* p = Make("P");
    // Compares with the IKObject base of p because that is the address handed out, for the other
    // two ids as well. KObject is not offered and gives null.
    EXPECT_EQ(p->GetInterface(kInterfaceIKObject), static_cast<IKObject*>(p));
    EXPECT_EQ(p->GetInterface(kInterfaceICallback), static_cast<IKObject*>(p));
    EXPECT_EQ(p->GetInterface(kInterfaceKPlug), static_cast<IKObject*>(p));
    EXPECT_EQ(p->GetInterface(kInterfaceKObject), nullptr);
}

TEST_F(KPlugTest, RegistrationTakesConsecutiveSlotsAndChecksItsBounds) {
    // Static because the table keeps the records' addresses after the test has ended, and the
    // records refer to the ids.
    static int firstId = 0;
    static int secondId = 0;
    static KPlug::TypeInfo first(&firstId, &KPlug::sTypeInfo, "First");
    static KPlug::TypeInfo second(&secondId, &KPlug::sTypeInfo, "Second");
    firstId = KPlug::RegisterTypeInfo(&first, -1);
    secondId = KPlug::RegisterTypeInfo(&second, -1);
    // The first two slots are taken by KObject and KPlug, so new types come after 2.
    EXPECT_GT(firstId, 2);
    EXPECT_EQ(secondId, firstId + 1);
    EXPECT_EQ(KPlug::GetTypeInfo(secondId), &second.mFilter);
    // Slots out of range are refused with 0. The result isn't stored, so first keeps the id it
    // has.
    EXPECT_EQ(KPlug::RegisterTypeInfo(&first, 699), 0);
    EXPECT_EQ(KPlug::RegisterTypeInfo(&first, -2), 0);
}

TEST_F(KPlugTest, LastReleaseFreesOwnedRecords) {
    KPlug::LibraryInit();  // the fixture holds one count, this test a second
    static int ownedId = 0;
    // The last argument makes the table own this record, so it has to come from new. The id is
    // static because the record holds its address.
    ownedId = KPlug::RegisterTypeInfo(new KPlug::TypeInfo(&ownedId, nullptr, "Owned", true), -1);
    KPlug::LibraryRelease();
    EXPECT_NE(KPlug::GetTypeInfo(ownedId), nullptr) << "not the last release";
    KPlug::LibraryRelease();
    // Drops the fixture's own count, which makes this the last release and frees the owned record.
    EXPECT_EQ(KPlug::GetLibraryInitCount(), 0);
    EXPECT_EQ(KPlug::GetTypeInfo(ownedId), nullptr);
    EXPECT_NE(KPlug::GetTypeInfo(TypeAPlug::sTypeId), nullptr) << "load-time records stay";
    // Restores the count that TearDown is going to release.
    KPlug::LibraryInit();
}

TEST(KPlugTypeTable, FullTableRefusesFurtherRegistrations) {
    // This style runs the body in a freshly started process, so the full type table it leaves
    // behind doesn't affect other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static int id = 0;
            static KPlug::TypeInfo info(&id, nullptr, "Filler");
            int last = KPlug::RegisterTypeInfo(&info, -1);
            for (int i = 0; i < 1000; ++i) {
                // Registers the same record over and over, until 0 reports a full table. The limit
                // of 1000 only ends the loop if that never comes.
                const int next = KPlug::RegisterTypeInfo(&info, -1);
                if (next == 0) break;
                last = next;
            }
            std::exit(last == KPlug::kTypeTableLast && KPlug::RegisterTypeInfo(&info, -1) == 0 ? 0
                                                                                               : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- handles and records

TEST_F(KPlugTest, HandleResolvesToNothingOnceThePlugIsDestroyed) {
    auto* plug = new LoggingPlug(mLog, "P");
    const HdlKObject handle(plug);
    EXPECT_EQ(handle.Get(), plug);
    // Remembered so that the record can be compared after the plug is gone.
    KPlugLinkRecord* record = plug->GetLinkRecord();
    EXPECT_EQ(handle.GetRecord(), record);
    plug->Destroy();
    EXPECT_EQ(handle.Get(), nullptr);

    // The record is handed out again with a new id; the old handle still resolves to nothing.
    LoggingPlug* next = Make("N");
    const HdlKObject nextHandle(next);
    // The same record now serves another plug. It is the id kept in the handle that tells the two
    // apart, so the old handle stays empty and the two compare as different.
    EXPECT_EQ(nextHandle.GetRecord(), record);
    EXPECT_NE(nextHandle.GetId(), handle.GetId());
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(nextHandle.Get(), next);
    EXPECT_FALSE(handle == nextHandle);
    EXPECT_EQ(HdlKObject().Get(), nullptr);
    // Id 0 stands for no object; the first real id is 1, as a later test checks.
    EXPECT_EQ(HdlKObject(nullptr).GetId(), 0);
}

TEST_F(KPlugTest, HandleOutlivingTheLayerResolvesToNothing) {
    auto* plug = new LoggingPlug(mLog, "P");
    const HdlKObject handle(plug);
    plug->Destroy();
    // The fixture holds the only count, so this ends the layer, and the handle is asked while
    // there is none.
    KPlug::LibraryRelease();
    EXPECT_EQ(handle.Get(), nullptr);
    KPlug::LibraryInit();
    std::vector<std::unique_ptr<LoggingPlug>> plugs;
    for (int i = 0; i < 3; ++i) {
        plugs.push_back(std::make_unique<LoggingPlug>(mLog, "Q"));
        // Called for its effect: the plug has to hold a record for the old handle to be confused
        // with it.
        plugs.back()->GetLinkRecord();
    }
    EXPECT_EQ(handle.Get(), nullptr);
}

// A layer released part-way through a block and started again takes that block up again and
// hands out more records than the first round reached: none of the first round's handles
// resolves, every new one does.
TEST_F(KPlugTest, HandlesOfAReleasedLayerStayDeadAsItsBlockFillsFurther) {
    std::vector<HdlKObject> old;
    // Each plug is destroyed before the next is made, so the five handles differ in id but can
    // share a record.
    for (int i = 0; i < 5; ++i) {
        auto* plug = new LoggingPlug(mLog, "P");
        old.emplace_back(plug);
        plug->Destroy();
    }
    KPlug::LibraryRelease();
    KPlug::LibraryInit();
    std::vector<std::unique_ptr<KPlug>> plugs;
    std::vector<HdlKObject> handles;
    // All fifty stay alive together, so each needs a record of its own and more are in use than in
    // the first round.
    for (int i = 0; i < 50; ++i) {
        plugs.push_back(std::make_unique<KPlug>());
        handles.emplace_back(plugs.back().get());
    }
    for (const HdlKObject& handle : old) EXPECT_EQ(handle.Get(), nullptr);
    for (std::size_t i = 0; i < plugs.size(); ++i) EXPECT_EQ(handles[i].Get(), plugs[i].get());
}

TEST_F(KPlugTest, RecordsComeFromBlocksAndAreRecycled) {
    KPlugLinkPool* pool = KPlugLinkPool::Get();
    ASSERT_NE(pool, nullptr);
    std::vector<std::unique_ptr<KPlug>> plugs;
    // One live plug more than a block can serve forces a second block.
    for (int i = 0; i < KPlugLinkPool::kBlockRecords + 1; ++i) {
        plugs.push_back(std::make_unique<KPlug>());
        ASSERT_NE(plugs.back()->GetLinkRecord(), nullptr);
    }
    const int blocks = pool->GetBlockCount();
    EXPECT_GE(blocks, 2);
    // Gives back all the records, so the next round has enough of them without a new block.
    plugs.clear();
    for (int i = 0; i < KPlugLinkPool::kBlockRecords; ++i) {
        plugs.push_back(std::make_unique<KPlug>());
        plugs.back()->GetLinkRecord();
    }
    EXPECT_EQ(pool->GetBlockCount(), blocks);
}

// Records given back are handed out again first, the last given back first; a handle to the
// former owner never resolves to the new one.
TEST_F(KPlugTest, RecordsGivenBackAreTakenFirstLastFirst) {
    std::vector<std::unique_ptr<KPlug>> plugs;
    for (int i = 0; i < 3; ++i) plugs.push_back(std::make_unique<KPlug>());
    KPlugLinkRecord* first = plugs[0]->GetLinkRecord();
    KPlugLinkRecord* second = plugs[1]->GetLinkRecord();
    ASSERT_NE(plugs[2]->GetLinkRecord(), nullptr);
    const HdlKObject firstHandle(plugs[0].get());
    // The order matters: first is given back before second, so second is on top and is taken next.
    plugs[0].reset();
    plugs[1].reset();
    // Stays alive and keeps second, so that the next plug has to take first.
    KPlug again;
    EXPECT_EQ(again.GetLinkRecord(), second);
    KPlug later;
    EXPECT_EQ(later.GetLinkRecord(), first);
    EXPECT_EQ(firstHandle.Get(), nullptr);
    EXPECT_EQ(HdlKObject(&later).Get(), &later);
}

TEST(KPlugLayer, NoRecordWithoutTheLayer) {
    // Not a fixture test, so nothing here starts the layer. If it runs already, the case can't be
    // tested and is skipped.
    if (KPlugLinkPool::Get()) GTEST_SKIP() << "another suite keeps the layer initialised";
    KPlug plug;
    EXPECT_EQ(plug.GetLinkRecord(), nullptr);
    EXPECT_EQ(HdlKObject(&plug).Get(), nullptr);
}

TEST(KPlugLayer, FirstObjectIdIsOne) {
    // Ids go on counting through a process, so only a fresh one can show the first. The body
    // reports through its exit code: 0 if the id is 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            KPlug::LibraryInit();
            KPlug plug;
            std::exit(plug.GetLinkRecord()->mValue == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KPlugLayer, LivePlugCountFollowsConstructionAndDestruction) {
    // The count covers the whole process, so the test compares with the number at its start.
    const int before = KPlug::GetLivePlugCount();
    {
        KPlug a;
        KPlug b;
        EXPECT_EQ(KPlug::GetLivePlugCount(), before + 2);
        // A filter for KObject isn't one of the universal ones, so a real view is created, and it
        // counts as a plug. It goes with its owner a, which brings the count back to the start.
        KPlug* view = a.GetSubPlug(&KPlug::sObjectTypeInfo.mFilter);
        ASSERT_NE(view, &a);
        EXPECT_EQ(KPlug::GetLivePlugCount(), before + 3);
    }
    EXPECT_EQ(KPlug::GetLivePlugCount(), before);
}

}  // namespace

// A source leaving an owner with several sub-plugs: each sub-plug that holds it is told before
// and after, at its own place, in the order of the sub-plugs; one whose filter refuses the source
// hears nothing, wherever it stands among them.
TEST_F(KPlugTest, DisconnectionTellsEverySubPlugHoldingTheSource) {
    struct Case {
        const char* name;
        std::vector<int> filters;  // per sub-plug: -1 every plug, else the type it admits
        std::vector<std::string> told;
    };
    // Read inside the test body, after SetUp has registered the types; earlier they could still be
    // 0.
    const int a = TypeAPlug::sTypeId;
    const int b = TypeBPlug::sTypeId;
    const std::string before = std::to_string(kPlugBeforeRemoveSrc);
    const std::string after = std::to_string(kPlugAfterRemoveSrc);
    // The owner's sources are F at 0 and S at 1. A sub-plug without a filter holds both and
    // reports S at 1; one for TypeAPlug refuses the plain F and reports S at 0; one for TypeBPlug
    // holds neither. All the before events come ahead of the first after event.
    const Case cases[] = {
        {"all hold it", {-1, a, -1}, {"P0:" + before + "(-1,S)", "P1:" + before + "(-1,S)",
                                      "P2:" + before + "(-1,S)", "P0:" + after + "(1,S)",
                                      "P1:" + after + "(0,S)", "P2:" + after + "(1,S)"}},
        {"first and last hold it", {-1, b, b, a}, {"P0:" + before + "(-1,S)",
                                                   "P3:" + before + "(-1,S)",
                                                   "P0:" + after + "(1,S)", "P3:" + after + "(0,S)"}},
        {"only the last holds it", {b, b, b, -1}, {"P3:" + before + "(-1,S)",
                                                   "P3:" + after + "(1,S)"}},
        {"none holds it", {b, b}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggingPlug* owner = Make("O");
        std::vector<KPlug*> subs;
        for (std::size_t i = 0; i < c.filters.size(); ++i) {
            LoggingPlug* sub = Make("P" + std::to_string(i));
            ASSERT_TRUE(owner->AddChild(sub));
            // A negative entry means no filter at all, so the sub-plug mirrors all the owner's
            // connections.
            sub->SetFilterAndFlags(c.filters[i] < 0 ? nullptr : KPlug::GetTypeInfo(c.filters[i]),
                                   kPlugSubPlug);
            subs.push_back(sub);
        }
        LoggingPlug* first = Make("F");
        LoggingPlug* s = MakeTyped<TypeAPlug>("S");
        ASSERT_TRUE(owner->ConnectSrc(first));
        ASSERT_TRUE(owner->ConnectSrc(s));
        mLog.lines.clear();
        ASSERT_TRUE(owner->DisconnectSrc(s));
        std::vector<std::string> told;
        for (const std::string& line : mLog.lines) {
            // Keeps what the sub-plugs received themselves. Hook lines such as "P0:changed" would
            // pass too, so the comparison also shows that the sub-plugs get no disconnect hooks or
            // change notices.
            if (line.rfind("P", 0) == 0 && line.find("<") == std::string::npos) told.push_back(line);
        }
        EXPECT_EQ(told, c.told);
        for (KPlug* sub : subs) EXPECT_FALSE(sub->HasSrc(s));
        EXPECT_FALSE(owner->HasSrc(s));
    }
}
