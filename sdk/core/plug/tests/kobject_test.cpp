// KObject: names and name spaces, update state, notifications, connection events and the
// replacement bracket.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/plug/kobject.h"
#include "core/plug/kobject_list.h"
#include "core/plug/kproperty.h"
#include "core/plug/kworld.h"
#include "core/support/kmemory.h"
#include "core/support/tests/memory_hook_guard.h"
#include "kobject_test_util.h"

using kobject_test::EventLog;
using kobject_test::LayerTest;
using kobject_test::RecordingObject;

namespace {

// Tests pass this as MakeObject's third argument when an object must take part in name-space
// inheritance. An object made without it keeps its name space exactly as set when it is connected,
// as the "plain" object further down shows.
constexpr int kObjectType = 1;  // KObject's type id

// Fixture for the tests that need live objects. Making objects, handing out logs and dropping
// objects early come from LayerTest; this class adds only the hub layout that the teardown tests
// share.
class KObjectTest : public LayerTest {
protected:
    // A hub with count leaves, each connected to it copies times with flags, and a watcher that
    // is a living destination of the hub when watched.
    struct Hub {
        RecordingObject* hub = nullptr;
        RecordingObject* watcher = nullptr;
        std::vector<RecordingObject*> leaves;
    };
    // The result goes through out because the gtest ASSERT macros need a function returning void.
    // A failed assertion leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE. The watcher is made even when watched is false, which lets callers
    // ask for its source count without a null check.
    void MakeHub(EventLog& watcherLog, bool watched, int count, int copies, int flags, Hub& out) {
        out.hub = MakeObject("hub");
        out.watcher = MakeObject("watcher", &watcherLog);
        if (watched) {
            ASSERT_TRUE(KPlug::Connect(out.hub, out.watcher));
        }
        // Each leaf gets its copies connections before the next leaf is made. With 30 leaves and
        // copies 2 the hub ends up with 60 source entries, the product the view count is checked
        // against later.
        for (int i = 0; i < count; ++i) {
            out.leaves.push_back(MakeObject("leaf"));
            for (int k = 0; k < copies; ++k) {
                ASSERT_TRUE(KPlug::Connect(out.leaves.back(), out.hub, flags));
            }
        }
    }
};

// ---------------------------------------------------------------- name-space texts

struct JoinCase {
    const char* parent;
    const char* nameSpace;
    const char* expected;
};

TEST(KObjectNameSpace, JoinNameSpace) {
    // One separator is put between the parts, and a single leading or trailing colon of the name
    // space is absorbed: "a" with ":b" gives "a:b", and "a:b" with "c:" gives "a:b:c". Only one
    // colon is absorbed, so "::b" under "a" stays "a::b", and a colon ending the parent is kept. A
    // name space that already holds the parent is not prefixed again: "a" with "x:a:b" stays
    // "x:a:b". Null counts as empty.
    const JoinCase cases[] = {
        {"a", "", "a"},         {"a", "b", "a:b"},    {"a", ":b", "a:b"},  {"", "x:", "x"},
        {"", "", ""},           {"", ":x", "x"},      {"a", "a:b", "a:b"}, {"a", "x:a:b", "x:a:b"},
        {"a:b", "c:", "a:b:c"}, {"a", "::b", "a::b"}, {"a:", "b", "a::b"}, {nullptr, nullptr, ""},
    };
    for (const JoinCase& c : cases) {
        // The failure message spells a null argument out, so that it can be told from an empty
        // string.
        EXPECT_STREQ(KObject::JoinNameSpace(c.parent, c.nameSpace).Buffer(), c.expected)
            << "parent '" << (c.parent ? c.parent : "(null)") << "' name space '"
            << (c.nameSpace ? c.nameSpace : "(null)") << "'";
    }
}

struct RelativeCase {
    const char* path;
    const char* nameSpace;
    const char* expected;
};

TEST(KObjectNameSpace, RelativeNameSpaceDropsTheLongestPartThatEndsThePath) {
    // The part dropped must start the name space and end the path, and it is matched by whole
    // components. For "x:a:b" and "a:b:c", "a:b" does both, which leaves "c". When the whole name
    // space ends the path, as with "a:b" twice, nothing is left; when no part fits, the text comes
    // back unchanged.
    const RelativeCase cases[] = {
        {"a:b", "b:c", "c"},
        {"a:b", "a:b:c", "c"},  // "a:b:c" is longer than the path; "a:b"
                                // ends it
        {"x:a:b", "a:b:c", "c"},
        {"a:b", "a:b", ""},
        {"a:b", "q:r", "q:r"},
        {"ab", "b:c", "b:c"},  // "b" is no component of the path "ab"
        {"", "a:b", "a:b"},
        {"a", "", ""},
        {"root:mid", "root:mid:leaf", "leaf"},
    };
    for (const RelativeCase& c : cases) {
        EXPECT_STREQ(KObject::RelativeNameSpace(c.path, c.nameSpace).Buffer(), c.expected)
            << "path '" << c.path << "' name space '" << c.nameSpace << "'";
    }
}

struct SplitCase {
    const char* fullName;
    const char* nameSpace;
    const char* name;
};

TEST_F(KObjectTest, SetFullNameSplitsNameSpaceAndName) {
    // The last colon parts the name from the name space, and everything up to the last "::" is
    // dropped first. "T:::L::a:b" is thus cut to "a:b" and gives name space "a" and name "b",
    // while "x::obj" is cut to "obj" and has no name space at all.
    const SplitCase cases[] = {
        {"ns:obj", "ns", "obj"},  {"obj", "", "obj"},
        {"a:b:c", "a:b", "c"},    {"Model::ns:obj", "ns", "obj"},
        {"T:::L::a:b", "a", "b"}, {"x::obj", "", "obj"},
        {":obj", "", "obj"},
    };
    for (const SplitCase& c : cases) {
        RecordingObject* object = MakeObject("before");
        // The old name space makes the rows that expect an empty one meaningful: SetFullName has
        // to clear it, not just leave a fresh object's value alone.
        object->SetNameSpace("old");
        object->SetFullName(c.fullName);
        EXPECT_STREQ(object->GetNameSpace(), c.nameSpace) << c.fullName;
        EXPECT_STREQ(object->GetName(), c.name) << c.fullName;
    }
}

// ---------------------------------------------------------------- names

TEST_F(KObjectTest, BlankNamesBecomeOneAndAnUnchangedNameSendsNothing) {
    EventLog& log = NewLog();
    RecordingObject* partner = MakeObject("partner", &log);
    RecordingObject* object = MakeObject("x");
    object->SetPartner(partner);

    // A name of blanks only is not stored as given. It turns into "1", and the call still reports
    // a change because the name was "x" before.
    EXPECT_TRUE(object->SetName("   "));
    EXPECT_STREQ(object->GetName(), "1");
    EXPECT_TRUE(object->SetName("named"));
    // Events of the earlier renames are thrown away, so an empty log afterwards proves that the
    // repeated name sent nothing.
    log.Clear();
    EXPECT_FALSE(object->SetName("named"));
    EXPECT_EQ(log.Joined(), "");
    // Null is handled like a blank name and does not leave the old name standing.
    EXPECT_TRUE(object->SetName(nullptr));
    EXPECT_STREQ(object->GetName(), "1");
}

struct EventCase {
    const char* name;
    // Brings the object into its starting state. The log is cleared after it, so what it sends
    // does not count towards the expected events.
    std::function<void(RecordingObject*)> before;
    std::function<void(RecordingObject*)> action;
    // The whole log expected from action, entries joined by spaces in the order they came; the
    // empty string means that nothing was sent.
    const char* events;
};

// The plain and the Direct setters send different notifications (8 and 12 against 10 and 14 for
// names, 9 and 13 against 11 and 15 for name spaces) but share the object events. The update state
// is a bit mask in which 1 is updating and 2 is editing: going from 1 to 3 signals the update
// again with N27 E26 and then adds N16 for the new bit, and going from 3 to 0 sends N7 E25 for the
// update and N17 for editing.
TEST_F(KObjectTest, OperationsSendTheirNotificationsAndObjectEventsInOrder) {
    const auto none = [](RecordingObject*) {};
    const EventCase cases[] = {
        {"SetName", none, [](RecordingObject* o) { o->SetName("n"); }, "N8 E27 N12 E28"},
        {"SetNameDirect", none, [](RecordingObject* o) { o->SetNameDirect("n"); },
         "N10 E27 N14 E28"},
        {"SetNameDirect same", [](RecordingObject* o) { o->SetNameDirect("n"); },
         [](RecordingObject* o) { o->SetNameDirect("n"); }, ""},
        {"SetNameSpace", none, [](RecordingObject* o) { o->SetNameSpace("ns"); }, "N9 E29 N13 E30"},
        {"SetNameSpace same", [](RecordingObject* o) { o->SetNameSpace("ns"); },
         [](RecordingObject* o) { o->SetNameSpace("ns"); }, ""},
        {"SetNameSpaceDirect", none, [](RecordingObject* o) { o->SetNameSpaceDirect("ns"); },
         "N11 E29 N15 E30"},
        {"update starts", none, [](RecordingObject* o) { o->SetUpdateState(1); }, "N6 E24"},
        {"update re-signalled", [](RecordingObject* o) { o->SetUpdateState(1); },
         [](RecordingObject* o) { o->SetUpdateState(1); }, "N27 E26"},
        {"editing while updating", [](RecordingObject* o) { o->SetUpdateState(1); },
         [](RecordingObject* o) { o->SetUpdateState(3); }, "N27 E26 N16"},
        {"both stop", [](RecordingObject* o) { o->SetUpdateState(3); },
         [](RecordingObject* o) { o->SetUpdateState(0); }, "N7 E25 N17"},
        {"editing alone", none, [](RecordingObject* o) { o->SetUpdateState(2); }, "N16"},
        {"idle stays idle", none, [](RecordingObject* o) { o->SetUpdateState(0); }, ""},
        {"EndUpdate", [](RecordingObject* o) { o->SetUpdateState(1); },
         [](RecordingObject* o) { o->EndUpdate(); }, "N7 E25"},
        {"ResetUpdate", [](RecordingObject* o) { o->SetUpdateState(3); },
         [](RecordingObject* o) { o->ResetUpdate(); }, "N7 E25"},
        {"NotifyCode25", none, [](RecordingObject* o) { o->NotifyCode25(); }, "N25"},
        {"Close", none, [](RecordingObject* o) { o->Close(); }, "E23 N1 E23"},
    };
    // Each row gets its own objects and log, so the state one operation leaves behind cannot
    // change what the next one sends.
    for (const EventCase& c : cases) {
        EventLog& log = NewLog();
        RecordingObject* partner = MakeObject("partner", &log);
        RecordingObject* object = MakeObject("object");
        // The partner is what writes the log, so it has to be in place before action runs. It is
        // set ahead of before as well, since some rows need the object prepared with a partner
        // attached.
        object->SetPartner(partner);
        c.before(object);
        log.Clear();
        c.action(object);
        EXPECT_EQ(log.Joined(), c.events) << c.name;
    }
}

// There is no partner here, only two destinations. Both log the same codes 8 and 12 that a partner
// gets for SetName, but as O entries and without the object events 27 and 28 that a partner also
// hears.
TEST_F(KObjectTest, NotificationsReachEveryObjectDestination) {
    EventLog& first = NewLog();
    EventLog& second = NewLog();
    RecordingObject* object = MakeObject("object");
    RecordingObject* a = MakeObject("a", &first);
    RecordingObject* b = MakeObject("b", &second);
    ASSERT_TRUE(KPlug::Connect(object, a));
    ASSERT_TRUE(KPlug::Connect(object, b));
    // Making the connections may itself have been logged, and only the rename is of interest.
    first.Clear();
    second.Clear();

    object->SetName("renamed");
    EXPECT_EQ(first.Joined(), "O8 O12");
    EXPECT_EQ(second.Joined(), "O8 O12");
}

// EndUpdate acts only while there is a partner. The same call is tried with none, with a living
// one and with one that has been destroyed: state 1 stays 1, then falls to 0, and after being set
// again stays 1.
TEST_F(KObjectTest, WithoutAPartnerEndUpdateChangesNothing) {
    RecordingObject* object = MakeObject("object");
    object->SetUpdateState(1);
    object->EndUpdate();
    EXPECT_EQ(object->GetUpdateState(), 1u);
    RecordingObject* partner = MakeObject("partner");
    object->SetPartner(partner);
    object->EndUpdate();
    EXPECT_EQ(object->GetUpdateState(), 0u);
    // A destroyed partner is no partner.
    object->SetUpdateState(1);
    // The partner is destroyed while the object still refers to it. The object must then report no
    // partner at all, not a pointer to freed memory.
    Drop(partner);
    object->EndUpdate();
    EXPECT_EQ(object->GetUpdateState(), 1u);
    EXPECT_EQ(object->GetPartner(), nullptr);
}

// The return value and the stamp tell different things. Setting state 1 a second time returns
// false because the state did not change, yet it takes a new stamp. Going back to 0 returns true
// and leaves the stamp alone.
TEST_F(KObjectTest, EveryUpdateStartOrResignalTakesANewStamp) {
    RecordingObject* object = MakeObject("object");
    EXPECT_EQ(object->GetUpdateStamp(), 0);
    EXPECT_TRUE(object->SetUpdateState(1));
    const int first = object->GetUpdateStamp();
    // Only a lower bound is fixed for the first stamp, and only growth for the next one; the exact
    // numbers are not part of what is promised here.
    EXPECT_GE(first, 2);
    EXPECT_FALSE(object->SetUpdateState(1));
    const int second = object->GetUpdateStamp();
    EXPECT_GT(second, first);
    EXPECT_TRUE(object->SetUpdateState(0));
    EXPECT_EQ(object->GetUpdateStamp(), second);
}

// ---------------------------------------------------------------- name spaces and full names

struct ParentCase {
    const char* text;
    const char* stored;
};

TEST_F(KObjectTest, UnderAParentOnlyTheRelativeNameSpaceIsStored) {
    // The path above the child is "a:b". "a:b:c" is cut to "c", and "a:b" itself is cut to
    // nothing. "a:bc" stays whole because "b" is not a full component of it, and "a" stays because
    // it starts the path but does not end it.
    const ParentCase cases[] = {
        {"a:b:c", "c"}, {"a:bc", "a:bc"}, {"a:b", ""}, {"a:b::c", "c"},
        {"x", "x"},     {"a", "a"},       {"", ""},
    };
    for (const ParentCase& c : cases) {
        RecordingObject* top = MakeObject("top", nullptr, kObjectType);
        top->SetNameSpace("a");
        RecordingObject* parent = MakeObject("parent", nullptr, kObjectType);
        ASSERT_TRUE(KPlug::Connect(parent, top));
        parent->SetNameSpace("b");
        // The expected texts rest on this path, so the test stops here if the two ancestors do not
        // add up to it.
        ASSERT_STREQ(parent->GetFullNameSpace().Buffer(), "a:b");
        RecordingObject* child = MakeObject("child", nullptr, kObjectType);
        ASSERT_TRUE(KPlug::Connect(child, parent));
        // A throwaway value first makes each row a real change, the empty text included; otherwise
        // setting "" on a fresh child would prove nothing.
        child->SetNameSpace("zz");
        child->SetNameSpace(c.text);
        EXPECT_STREQ(child->GetNameSpace(), c.stored) << c.text;
        // The "as set" getter also returns the shortened text, not the string that was passed in.
        EXPECT_STREQ(child->GetNameSpaceAsSet(), c.stored) << c.text;
    }
}

// The child's full name is read after each change to its surroundings. A name kept from an earlier
// read would show up at once, since every step expects a different text from the one before it.
TEST_F(KObjectTest, FullNamesFollowTheirParentsAndAreRebuiltWhenTheyMove) {
    RecordingObject* root = MakeObject("root", nullptr, kObjectType);
    root->SetNameSpace("r");
    RecordingObject* other = MakeObject("other", nullptr, kObjectType);
    other->SetNameSpace("o");
    RecordingObject* child = MakeObject("child", nullptr, kObjectType);
    child->SetNameSpaceDirect("c");
    EXPECT_STREQ(child->GetFullName(), "c:child");

    ASSERT_TRUE(KPlug::Connect(child, root));
    EXPECT_STREQ(child->GetFullName(), "r:c:child");
    // With false the answer holds only the child's own name space and name, while GetFullName on
    // the line before includes the root's "r".
    EXPECT_STREQ(child->GetNameFull(false).Buffer(), "c:child");

    // The change is made on the root and read through the child, so a full name the child has
    // already worked out must not survive it.
    root->SetNameSpace("r2");
    EXPECT_STREQ(child->GetFullName(), "r2:c:child");

    // Once disconnected, the child falls back to its own "c" alone; the next connection then
    // brings in the new parent's "o" with nothing left over from "r2".
    ASSERT_TRUE(KPlug::DisconnectPlugs(child, root));
    EXPECT_STREQ(child->GetFullName(), "c:child");
    ASSERT_TRUE(KPlug::Connect(child, other));
    EXPECT_STREQ(child->GetFullName(), "o:c:child");
    KString withType;
    // The overload that fills a string gives the same text, when passed false, as the one that
    // returns a pointer.
    child->GetFullName(withType, false);
    EXPECT_STREQ(withType.Buffer(), "o:c:child");
}

// The parents are joined before the child, so the path the child meets is already "root:mid". Its
// own "root:mid:leafspace" is cut to "leafspace" on connecting; without that cut the full name
// would carry "root:mid" twice.
TEST_F(KObjectTest, ConnectingAChildMakesItsNameSpaceRelativeToItsNewParents) {
    RecordingObject* grand = MakeObject("grand", nullptr, kObjectType);
    grand->SetNameSpace("root");
    RecordingObject* parent = MakeObject("parent", nullptr, kObjectType);
    parent->SetNameSpace("mid");
    ASSERT_TRUE(KPlug::Connect(parent, grand));
    RecordingObject* child = MakeObject("leaf", nullptr, kObjectType);
    child->SetNameSpace("root:mid:leafspace");

    ASSERT_TRUE(KPlug::Connect(child, parent));
    EXPECT_STREQ(child->GetNameSpace(), "leafspace");
    EXPECT_STREQ(child->GetFullName(), "root:mid:leafspace:leaf");

    // Without a parent type nothing is rewritten.
    RecordingObject* plain = MakeObject("plain");
    // This name space starts with the same path the child's did, so only the object's type can
    // account for its being left alone.
    plain->SetNameSpace("root:mid:x");
    ASSERT_TRUE(KPlug::Connect(plain, parent));
    EXPECT_STREQ(plain->GetNameSpace(), "root:mid:x");
}

// The partner sits on the child while the change is made on the parent, so what it logs has been
// passed down from the parent. Only event 30 arrives; the child's partner sees none of the
// notifications that a change of the child's own name space would send.
TEST_F(KObjectTest, NameSpaceChangesPropagateToChildrenAndStopAtCycles) {
    EventLog& log = NewLog();
    RecordingObject* parent = MakeObject("parent", nullptr, kObjectType);
    RecordingObject* child = MakeObject("child", nullptr, kObjectType);
    RecordingObject* partner = MakeObject("partner", &log);
    child->SetPartner(partner);
    ASSERT_TRUE(KPlug::Connect(child, parent));
    log.Clear();
    parent->SetNameSpaceDirect("p");
    EXPECT_EQ(log.Joined(), "E30");
    EXPECT_STREQ(child->GetFullName(), "p:child");

    // A cycle of parents must neither hang the walks nor overflow the stack.
    ASSERT_TRUE(KPlug::Connect(parent, child));
    // Both ways of setting a name space are tried on the loop, since either one has to walk to the
    // children and could follow them round without end.
    parent->SetNameSpaceDirect("q");
    parent->SetNameSpace("r");
    // In a loop there is no natural full name, so the test asks only that the walk ends and yields
    // some text.
    EXPECT_FALSE(std::string(child->GetFullName()).empty());
}

// ---------------------------------------------------------------- connection events

struct ConnectionCase {
    const char* name;
    // Runs on a child and a parent that are already watched by partners; some rows use only one of
    // the two.
    std::function<void(KObject* child, KObject* parent)> action;
    const char* parentEvents;
    const char* childEvents;
};

// The parent's and the child's events go to separate logs, so the order within each side is
// checked but not how the two interleave. In the connect and disconnect rows the parent's C codes
// are even and the child's odd. The notifications numbered 30, 31, 33, 4 and 5 reach the parent's
// partner only.
TEST_F(KObjectTest, ConnectionEventsBecomeObjectNotifications) {
    const auto connect = [](KObject* c, KObject* p) { KPlug::Connect(c, p); };
    const ConnectionCase cases[] = {
        {"connect", connect, "C0 N30 C2 N4 N33 C4", "C1 C3 C5"},
        {"disconnect", [&](KObject* c, KObject* p) { KPlug::DisconnectPlugs(c, p); },
         "N31 C6 N5 N33 C8", "C7 C9"},
        {"edit brackets",
         [](KObject*, KObject* p) {
             p->BeginEdit();
             p->EndEdit();
         },
         "C16 C17", ""},
    };
    for (const ConnectionCase& c : cases) {
        EventLog& parentLog = NewLog();
        EventLog& childLog = NewLog();
        RecordingObject* parent = MakeObject("parent");
        RecordingObject* child = MakeObject("child");
        parent->SetPartner(MakeObject("pp", &parentLog));
        child->SetPartner(MakeObject("cp", &childLog));
        // A connection has to exist before it can be taken away. The row is picked out by its
        // name, so renaming it in the table would silently skip this step and leave nothing to
        // disconnect.
        if (std::string(c.name) == "disconnect") connect(child, parent);
        // Setting the partners and the connection made above have filled the logs; both are
        // emptied so that only action counts.
        parentLog.Clear();
        childLog.Clear();
        c.action(child, parent);
        EXPECT_EQ(parentLog.Joined(), c.parentEvents) << c.name;
        EXPECT_EQ(childLog.Joined(), c.childEvents) << c.name;
    }
}

TEST_F(KObjectTest, APartnerThatRefusesAnAskEventRefusesTheConnection) {
    EventLog& log = NewLog();
    RecordingObject* parent = MakeObject("parent");
    RecordingObject* child = MakeObject("child");
    RecordingObject* partner = MakeObject("partner", &log);
    // The partner's refusal is binding for the object it belongs to: Connect answers false and the
    // parent gains no source.
    partner->mAcceptConnections = false;
    parent->SetPartner(partner);
    EXPECT_FALSE(KPlug::Connect(child, parent));
    EXPECT_EQ(parent->GetSrcCount(), 0);
    // The log stops at the question. A connection that goes through would continue with N30 and
    // C2, so nothing has been announced for the refused one.
    EXPECT_EQ(log.Joined(), "C0");
}

// The fields of one posted event, copied out so that the test can compare them once the callbacks
// have returned. The pointers serve for identity only.
struct PostedEvent {
    int kind;
    KPlug* emitter;
    KPlug* object;
    KPlug* other;
};

// The first argument is the pointer handed to Add, here the vector of posted events. The type is
// checked before the connection fields are read, and a mismatch leaves this callback without
// recording anything.
void RecordConnectionEvent(void* log, IKObject*, KEvent* event, KEventCallbackRecord*) {
    auto* record = static_cast<KObjectConnectionEventRecord*>(event);
    ASSERT_EQ(record->mType, KObject::kConnectionEventType);
    static_cast<std::vector<PostedEvent>*>(log)->push_back(
        {record->mKind, record->mEmitter, record->mObject.Get(), record->mOther.Get()});
}

// The callback sits on the parent's own event list, not on a partner. Connecting and then
// disconnecting yields the kinds 1, 4, 2, 5 in that order, and each record names the parent as
// emitter and object and the child as the other end.
TEST_F(KObjectTest, ConnectionsOfTheObjectItselfArePostedOnItsEventList) {
    RecordingObject* parent = MakeObject("parent");
    RecordingObject* child = MakeObject("child");
    std::vector<PostedEvent> posted;
    parent->GetEventList(true)->Add(&posted, &RecordConnectionEvent);

    ASSERT_TRUE(KPlug::Connect(child, parent));
    ASSERT_TRUE(KPlug::DisconnectPlugs(child, parent));
    // This has to be a fatal check: the loop below runs over posted and would read past the four
    // kinds if more had arrived.
    ASSERT_EQ(posted.size(), 4u);
    const int kinds[] = {1, 4, 2, 5};
    for (std::size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].kind, kinds[i]);
        EXPECT_EQ(posted[i].emitter, parent);
        EXPECT_EQ(posted[i].object, parent);
        EXPECT_EQ(posted[i].other, child);
    }
}

// Listeners hear an object's connection events, on the object itself or on the plug that owns it.
TEST_F(KObjectTest, ConnectionEventsReachTheListenersOfTheObjectOrItsOwner) {
    // In the second round the object becomes a child of another plug and the listener is put on
    // that owner. The same three codes are expected in both rounds, so the owner hears each event
    // once and nothing extra.
    for (const bool owned : {false, true}) {
        SCOPED_TRACE(owned ? "owner" : "object");
        RecordingObject* object = MakeObject("object");
        KPlug* hearer = object;
        if (owned) {
            hearer = MakeObject("owner");
            ASSERT_TRUE(hearer->AddChild(object));
        }
        std::vector<int> codes;
        // The vector's address is the callback's data and also the key by which RemoveListener
        // finds the entry again.
        hearer->AddListener(
            &codes, nullptr, nullptr,
            [](void* user, const KPlugEventChain*, int code, KPlug*, int, KPlug*, int, void*) {
                static_cast<std::vector<int>*>(user)->push_back(code);
            });
        ASSERT_TRUE(KPlug::Connect(MakeObject("source"), object));
        // The vector lives only for this round of the loop, so the listener that writes to it must
        // go first.
        hearer->RemoveListener(&codes);
        EXPECT_EQ(codes, (std::vector<int>{kPlugAskSrc, kPlugBeforeAddSrc, kPlugAfterAddSrc}));
    }
}

TEST_F(KObjectTest, TheReplacementBracketIsVisibleOnlyWhileItLasts) {
    RecordingObject* destination = MakeObject("d");
    RecordingObject* oldSource = MakeObject("old");
    RecordingObject* newSource = MakeObject("new");
    ASSERT_TRUE(KPlug::Connect(oldSource, destination));

    // The listener is a lambda without captures, so all it needs travels through the data pointer:
    // the two plugs to ask about and the list of answers.
    struct Seen {
        KObject* destination;
        KPlug* oldSource;
        std::vector<std::string> answers;
    } seen{destination, oldSource, {}};
    destination->AddListener(
        &seen, nullptr, nullptr,
        [](void* data, const KPlugEventChain*, int code, KPlug*, int, KPlug*, int, void*) {
            auto* s = static_cast<Seen*>(data);
            // Only the codes from 6 to 13 are of interest; the others heard during the replacement
            // would clutter the expected sequence.
            if (code < 6 || code > 13) return;
            // The pair has to be recognised in either order of its two ends, so one "+" stands for
            // two positive answers.
            const bool either = s->destination->IsPairReplacing(s->oldSource, s->destination) &&
                                s->destination->IsPairReplacing(s->destination, s->oldSource);
            s->answers.push_back(std::to_string(code) + (either ? "+" : "-"));
        });

    const bool replaced = destination->ReplaceSrc(oldSource, newSource, -1);
    // The listener is removed before the result is asserted. A failed ASSERT returns from the test
    // at once and would otherwise leave an entry pointing to the dead local.
    destination->RemoveListener(&seen);
    ASSERT_TRUE(replaced);
    // 12 opens the bracket (its record is made before the listeners hear of it), 13 closes it.
    const std::vector<std::string> expected = {"12+", "6+", "8+", "13-"};
    EXPECT_EQ(seen.answers, expected);
    // Both ends keep records of a replacement, so both are checked for leftovers.
    EXPECT_EQ(destination->GetReplacementRecordCount(), 0);
    EXPECT_EQ(oldSource->GetReplacementRecordCount(), 0);
    EXPECT_EQ(destination->GetSrc(0), newSource);
}

// ---------------------------------------------------------------- lifecycle

TEST_F(KObjectTest, TypeIdentityAndInterfaces) {
    RecordingObject* object = MakeObject("o");
    EXPECT_TRUE(object->IsA(kObjectType));
    EXPECT_TRUE(object->IsA(KPlug::sTypeId));
    EXPECT_EQ(object->GetTypeId(), kObjectType);
    EXPECT_STREQ(object->GetTypeName(), "KObject");
    EXPECT_EQ(object->GetClassNumber(), 1);
    // The expected value is converted to the interface base first, since with several bases that
    // address can differ from the object's own. Both interface ids lead to the same pointer, and
    // an unknown id yields null.
    EXPECT_EQ(object->GetInterface(kInterfaceKObject), static_cast<IKObject*>(object));
    EXPECT_EQ(object->GetInterface(kInterfaceKPlug), static_cast<IKObject*>(object));
    EXPECT_EQ(object->GetInterface(12345), nullptr);
    // An object that was never registered with a world has the id -2; one that has been registered
    // and closed has -1, as the next test shows.
    EXPECT_EQ(object->GetObjectId(), -2);
    EXPECT_EQ(object->GetCapabilities(), 0x2B3DFu);
    EXPECT_EQ(KObject::Cast(object), object);
    KPlug plain;
    // Cast checks the actual type: a plain plug is no KObject and gives null.
    EXPECT_EQ(KObject::Cast(&plain), nullptr);
}

// Ids are places in the world's table, and a freed place is used again. The first two objects get
// 0 and 1, closing the first frees 0, and the third takes it.
TEST_F(KObjectTest, WorldRegistrationLastsUntilClose) {
    KWorld* world = KWorld::Create();
    ASSERT_NE(world, nullptr);
    RecordingObject* first = MakeObject("a");
    RecordingObject* second = MakeObject("b");
    first->Init(world);
    second->Init(world);
    EXPECT_EQ(first->GetObjectId(), 0);
    EXPECT_EQ(second->GetObjectId(), 1);
    EXPECT_EQ(first->GetWorld(), world);
    first->Close();
    EXPECT_EQ(first->GetObjectId(), -1);
    EXPECT_EQ(first->GetWorld(), nullptr);
    RecordingObject* third = MakeObject("c");
    third->Init(world);
    EXPECT_EQ(third->GetObjectId(), 0);
    // An object destroyed while registered leaves the world's table too.
    Drop(third);
    EXPECT_EQ(world->GetObject(0), nullptr);
    // The last registered object goes before the world does, so nothing is still in the table when
    // the world is destroyed.
    Drop(second);
    KWorld::Destroy(world);
}

// The object starts with one source and two destinations, one of which is also its partner. Being
// a destination and being the partner are set up separately, by Connect and by SetPartner.
TEST_F(KObjectTest, CloseKeepsOnlyThePartnerUntilThePlugCloses) {
    EventLog& log = NewLog();
    RecordingObject* object = MakeObject("object");
    RecordingObject* partner = MakeObject("partner");
    RecordingObject* parent = MakeObject("parent", &log);
    RecordingObject* child = MakeObject("child");
    ASSERT_TRUE(KPlug::Connect(object, partner));
    ASSERT_TRUE(KPlug::Connect(object, parent));
    ASSERT_TRUE(KPlug::Connect(child, object));
    object->SetPartner(partner);

    // This takes away the source and the other destination but spares the connection to the
    // partner. Close below then removes that one too.
    object->DisconnectAllButPartner();
    EXPECT_EQ(object->GetSrcCount(), 0);
    ASSERT_EQ(object->GetDstCount(), 1);
    EXPECT_EQ(object->GetDst(0), partner);

    object->Close();
    EXPECT_EQ(object->GetDstCount(), 0);
    EXPECT_TRUE(object->HasPlugFlag(kPlugClosed));
    EXPECT_TRUE(object->IsClosing());
}

// Objects a teardown has marked dying lose their connections among themselves untold, but what
// anyone else sees stays as it was: a living destination of a hub hears (OnNotify) every source
// of the hub leave, an object with a partner still hears its own events, and no list keeps an
// entry of a closed object. The same teardown unmarked is the reference, down to the
// disconnection hooks each pair calls. Unwatched (no watcher, no partner), every plug marked is
// dying and whole lists go at once. Views of the hub's or the leaves' lists follow every removal,
// and a view's listener hears each one as it would unmarked.
enum class TeardownViews { kNone, kHub, kHubHeard, kLeaves, kLeavesHeard };

struct DyingTeardownCase {
    const char* name;
    int flags;      // of every hub connection
    int copies;     // connections per leaf
    bool hubFirst;  // the hub closes before its leaves, or after
    bool watched;   // a living destination of the hub hears its sources leave
    // Which lists get a view: the hub's sources or each leaf's destinations. The Heard values also
    // put a listener on one of the views.
    TeardownViews views = TeardownViews::kNone;
};

// Writes a view's events into a log as "view" and the code, so that code 6 becomes "view6". It is
// a plain function with the log as its data pointer, which lets several views share it.
void LogViewEvent(void* log, const KPlugEventChain*, int code, KPlug*, int, KPlug*, int, void*) {
    static_cast<EventLog*>(log)->Add("view" + std::to_string(code));
}

TEST_F(KObjectTest, ObjectsMarkedDyingGoUntoldWhileTheLivingStillHear) {
    constexpr int kLeaves = 30;  // past the length at which a list keeps its per-plug map
    const DyingTeardownCase cases[] = {
        {"hub first", 0, 1, true, true},
        {"leaves first", 0, 1, false, true},
        {"one-way, hub first", kPlugConnectionOneWay, 1, true, true},
        {"one-way, leaves first", kPlugConnectionOneWay, 1, false, true},
        {"twice each, hub first", 0, 2, true, true},
        {"twice each, leaves first", 0, 2, false, true},
        {"unwatched, hub first", 0, 1, true, false},
        {"unwatched, leaves first", 0, 1, false, false},
        {"unwatched one-way, hub first", kPlugConnectionOneWay, 1, true, false},
        {"unwatched twice each, hub first", 0, 2, true, false},
        {"unwatched twice each, leaves first", 0, 2, false, false},
        {"hub viewed, hub first", 0, 1, true, false, TeardownViews::kHub},
        {"hub viewed, leaves first", 0, 1, false, false, TeardownViews::kHub},
        {"hub viewed twice each, leaves first", 0, 2, false, false, TeardownViews::kHub},
        {"hub viewed and heard, leaves first", 0, 1, false, false, TeardownViews::kHubHeard},
        {"hub viewed, watched, leaves first", 0, 1, false, true, TeardownViews::kHub},
        {"leaves viewed, hub first", 0, 1, true, false, TeardownViews::kLeaves},
        {"leaves viewed, leaves first", 0, 1, false, false, TeardownViews::kLeaves},
        {"leaves viewed and heard, hub first", 0, 1, true, false, TeardownViews::kLeavesHeard},
    };
    for (const DyingTeardownCase& c : cases) {
        // Index 0 holds the result of the unmarked run and index 1 that of the marked run. The
        // unmarked run comes first and sets the standard, so no event sequence has to be spelled
        // out in the table.
        std::string seen[2];
        for (int marked = 0; marked < 2; ++marked) {
            SCOPED_TRACE(std::string(c.name) + (marked ? ", marked" : ", unmarked"));
            EventLog& watcherLog = NewLog();
            EventLog& heardLog = NewLog();
            EventLog& viewLog = NewLog();
            Hub made;
            // A fatal failure inside MakeHub ends only that function. Without this wrapper the
            // test would go on with a half-built hub.
            ASSERT_NO_FATAL_FAILURE(
                MakeHub(watcherLog, c.watched, kLeaves, c.copies, c.flags, made));
            RecordingObject* hub = made.hub;
            RecordingObject* watcher = made.watcher;
            std::vector<RecordingObject*>& leaves = made.leaves;
            // One leaf is heard through its partner: marking passes it over.
            if (c.watched) leaves[kLeaves / 2]->SetPartner(MakeObject("partner", &heardLog));
            const bool heardViews =
                c.views == TeardownViews::kHubHeard || c.views == TeardownViews::kLeavesHeard;
            KPlugFilter* objects = &KPlug::sObjectTypeInfo.mFilter;
            KPlug* hubView = nullptr;
            if (c.views == TeardownViews::kHub || c.views == TeardownViews::kHubHeard) {
                hubView = hub->GetSubPlug(objects);
                // A view made now must already show the whole list, counting every copy: 30
                // entries, or 60 when each leaf is connected twice.
                ASSERT_EQ(hubView->GetSrcCount(), kLeaves * c.copies);
                if (heardViews) hubView->AddListener(&viewLog, nullptr, nullptr, &LogViewEvent);
            }
            std::vector<KPlug*> leafViews;
            if (c.views == TeardownViews::kLeaves || c.views == TeardownViews::kLeavesHeard) {
                for (RecordingObject* leaf : leaves) leafViews.push_back(leaf->GetSubPlug(objects));
                if (heardViews) {
                    // One leaf's view is enough to show that a listener is told.
                    leafViews[1]->AddListener(&viewLog, nullptr, nullptr, &LogViewEvent);
                }
            }
            // Partners, views and listeners are all in place by now, so marking sees which objects
            // somebody hears.
            if (marked) {
                hub->MarkDying();
                for (RecordingObject* leaf : leaves) leaf->MarkDying();
            }
            // In the watched rows leaf 15 has a partner and stays unmarked even after MarkDying.
            // In the other rows it has none, so it is dying exactly in the marked run.
            EXPECT_EQ(leaves[kLeaves / 2]->HasPlugFlag(kPlugDying), marked && !c.watched);
            if (c.hubFirst) hub->Close();
            // Every view still open follows the lists it mirrors.
            for (KPlug* view : leafViews) EXPECT_EQ(view->GetDstCount(), c.hubFirst ? 0 : c.copies);
            for (RecordingObject* leaf : leaves) leaf->Close();
            // The hub's view is checked between the closing of the leaves and that of the hub,
            // while the hub is still open. When the hub closed first there is no such moment, and
            // the check is skipped.
            if (hubView && !c.hubFirst) {
                EXPECT_EQ(hubView->GetSrcCount(), 0);
            }
            if (!c.hubFirst) hub->Close();
            EXPECT_EQ(hub->GetSrcCount(), 0);
            EXPECT_EQ(hub->GetDstCount(), 0);
            EXPECT_EQ(watcher->GetSrcCount(), 0);
            for (RecordingObject* leaf : leaves) EXPECT_EQ(leaf->GetDstCount(), 0);
            // Guards against two runs that agree only because neither logged anything: the
            // partner's log must hold something exactly in the watched rows, and the view log
            // exactly in the rows with a listener.
            EXPECT_EQ(heardLog.Joined().empty(), !c.watched);
            EXPECT_EQ(viewLog.Joined().empty(), !heardViews);
            // The hooks are added up over both ends of the connections, so a shortcut that skips
            // them on either side changes the total.
            int hooks = hub->mDisconnectHooks;
            for (RecordingObject* leaf : leaves) hooks += leaf->mDisconnectHooks;
            seen[marked] = watcherLog.Joined() + " | " + heardLog.Joined() + " | " +
                           viewLog.Joined() + " | " + std::to_string(hooks);
        }
        EXPECT_EQ(seen[1], seen[0]) << c.name;
    }
}

// Pairs taken apart one at a time (as the manager's list loses each object a teardown destroys)
// between plugs marked dying leave the same lists as unmarked ones: the source's last entry and
// its partner go, in any order along a hub long enough for its per-plug map, duplicates one at a
// time; views follow; a living destination of the hub hears each source leave; each pair calls
// its disconnection hooks; a pair not connected answers false and calls none.
struct DyingPairCase {
    const char* name;
    int flags;     // of every hub connection
    int copies;    // connections per leaf
    // The stride must share no factor with the count of 30, or some leaves would be taken twice
    // and others not at all. 7 gives 0, 7, 14, 21, 28, 5 and so on; 29 gives 0, 29, 28, 27, so
    // "back first" starts with leaf 0 and then runs from the end.
    int stride;    // leaves are taken apart in the order i * stride mod the count
    bool watched;  // a living destination of the hub hears its sources leave
    bool viewed;   // the hub keeps a view of its sources
};

TEST_F(KObjectTest, PairsOfDyingPlugsComeApartAsUnmarkedOnes) {
    constexpr int kLeaves = 30;  // past the length at which a list keeps its per-plug map
    const DyingPairCase cases[] = {
        {"front first", 0, 1, 1, false, false},
        {"back first", 0, 1, kLeaves - 1, false, false},
        {"out of order", 0, 1, 7, false, false},
        {"twice each, out of order", 0, 2, 7, false, false},
        {"one-way, out of order", kPlugConnectionOneWay, 1, 7, false, false},
        {"watched, out of order", 0, 1, 7, true, false},
        {"viewed, out of order", 0, 1, 7, false, true},
        {"viewed twice each, back first", 0, 2, kLeaves - 1, false, true},
    };
    for (const DyingPairCase& c : cases) {
        std::string seen[2];
        for (int marked = 0; marked < 2; ++marked) {
            SCOPED_TRACE(std::string(c.name) + (marked ? ", marked" : ", unmarked"));
            EventLog& watcherLog = NewLog();
            Hub made;
            ASSERT_NO_FATAL_FAILURE(
                MakeHub(watcherLog, c.watched, kLeaves, c.copies, c.flags, made));
            RecordingObject* hub = made.hub;
            std::vector<RecordingObject*>& leaves = made.leaves;
            KPlug* view = c.viewed ? hub->GetSubPlug(&KPlug::sObjectTypeInfo.mFilter) : nullptr;
            if (marked) {
                hub->MarkDying();
                for (RecordingObject* leaf : leaves) leaf->MarkDying();
            }
            // Spells a source list as the leaves' positions, such as "0,1,2,". Addresses differ
            // from run to run, but positions can be compared between the marked and the unmarked
            // hub. A plug that is not a leaf would show as 30.
            const auto sources = [&](const KPlug* list) {
                std::string out;
                for (int i = 0; i < list->GetSrcCount(); ++i) {
                    const auto at = std::find(leaves.begin(), leaves.end(), list->GetSrc(i));
                    out += std::to_string(at - leaves.begin()) + ",";
                }
                return out;
            };
            // Gets one line for every call, so the two runs are compared all the way through and
            // not only at the end, when both hubs are empty.
            std::string trace;
            // The copies form the outer loop: each pass takes one connection from every leaf. With
            // two copies, all leaves are still connected once when the second pass begins.
            for (int k = 0; k < c.copies; ++k) {
                for (int i = 0; i < kLeaves; ++i) {
                    RecordingObject* leaf =
                        leaves[static_cast<std::size_t>(i * c.stride % kLeaves)];
                    trace += std::to_string(hub->DisconnectSrc(leaf)) + ":" +
                             std::to_string(leaf->GetDstCount()) + " " + sources(hub) + "\n";
                    // The view has to match the hub in order as well as in content, after every
                    // single removal.
                    if (view) {
                        EXPECT_EQ(sources(view), sources(hub));
                    }
                }
            }
            EXPECT_EQ(hub->GetSrcCount(), 0);
            const int hooksBefore = hub->mDisconnectHooks;
            // All connections are gone by now, so asking for the first leaf again is the case of a
            // pair that is not connected. The hub's hook count is taken just before the call to
            // show that it does not move.
            EXPECT_FALSE(hub->DisconnectSrc(leaves[0]));
            EXPECT_EQ(hub->mDisconnectHooks, hooksBefore);
            int hooks = hub->mDisconnectHooks;
            for (RecordingObject* leaf : leaves) hooks += leaf->mDisconnectHooks;
            seen[marked] = trace + watcherLog.Joined() + " | " + std::to_string(hooks);
        }
        EXPECT_EQ(seen[1], seen[0]) << c.name;
    }
}

// A dying plug's list in which one entry needs the full protocol and the others do not: every
// entry goes as it would unmarked, whatever its place in the walk from the end. The list is a
// fan's sources, one of them heard through its partner, or its destinations, one of them heard or
// with a living destination of its own that hears of the fan leaving it; it is long enough for
// the fan's per-plug map. The same teardown unmarked is the reference, down to the hooks each
// pair calls.
enum class MixedEntry { kHeard, kWatched };

struct MixedListCase {
    const char* name;
    bool sources;  // the fan's sources, or its destinations
    MixedEntry special;
    // Counted from the start of the list, while the walk runs from the end. That is why the rows
    // called "first" use 29 and the one called "last" uses 0.
    int at;  // the place of the entry that needs the full protocol
};

TEST_F(KObjectTest, MixedListsOfDyingPlugsComeApartAsUnmarkedOnes) {
    constexpr int kEnds = 30;  // past the length at which a list keeps its per-plug map
    const MixedListCase cases[] = {
        {"sources, heard first", true, MixedEntry::kHeard, kEnds - 1},
        {"sources, heard inside", true, MixedEntry::kHeard, kEnds / 2},
        {"sources, heard last", true, MixedEntry::kHeard, 0},
        {"destinations, heard inside", false, MixedEntry::kHeard, kEnds / 2},
        {"destinations, watched first", false, MixedEntry::kWatched, kEnds - 1},
        {"destinations, watched inside", false, MixedEntry::kWatched, kEnds / 2},
    };
    for (const MixedListCase& c : cases) {
        std::string seen[2];
        for (int marked = 0; marked < 2; ++marked) {
            SCOPED_TRACE(std::string(c.name) + (marked ? ", marked" : ", unmarked"));
            EventLog& watcherLog = NewLog();
            EventLog& heardLog = NewLog();
            RecordingObject* fan = MakeObject("fan");
            RecordingObject* watcher = MakeObject("watcher", &watcherLog);
            std::vector<RecordingObject*> ends;
            for (int i = 0; i < kEnds; ++i) {
                ends.push_back(MakeObject("end"));
                // The first argument of Connect is the source. Swapping the two turns the same set
                // of ends into the fan's sources or its destinations.
                ASSERT_TRUE(c.sources ? KPlug::Connect(ends.back(), fan)
                                      : KPlug::Connect(fan, ends.back()));
            }
            RecordingObject* special = ends[static_cast<std::size_t>(c.at)];
            // Two ways for an entry to need the full protocol: a partner that hears the entry's
            // own events, or a living destination that hears of the entry's sources leaving.
            if (c.special == MixedEntry::kHeard) {
                special->SetPartner(MakeObject("partner", &heardLog));
            } else {
                ASSERT_TRUE(KPlug::Connect(special, watcher));
            }
            // All ends are told to mark themselves, the special one included; the watcher is not,
            // and remains the living listener.
            if (marked) {
                fan->MarkDying();
                for (RecordingObject* end : ends) end->MarkDying();
            }
            // Only the fan closes. The ends stay open, so their lists afterwards show whether each
            // was properly taken off its side of the connection.
            fan->Close();
            EXPECT_EQ(fan->GetSrcCount(), 0);
            EXPECT_EQ(fan->GetDstCount(), 0);
            // One number per end for what remains on the side that faced the fan, read from the
            // destinations if the ends were sources and from the sources if they were
            // destinations.
            std::string left;
            int hooks = fan->mDisconnectHooks;
            for (RecordingObject* end : ends) {
                left += std::to_string(c.sources ? end->GetDstCount() : end->GetSrcCount());
                hooks += end->mDisconnectHooks;
            }
            // The special end never closes, so its connection to the watcher outlives the fan.
            EXPECT_EQ(watcher->GetSrcCount(), c.special == MixedEntry::kWatched ? 1 : 0);
            // The entry that needs the full protocol is heard leaving.
            EXPECT_FALSE((c.special == MixedEntry::kHeard ? heardLog : watcherLog).entries.empty());
            seen[marked] = left + " | " + watcherLog.Joined() + " | " + heardLog.Joined() + " | " +
                           std::to_string(hooks);
        }
        EXPECT_EQ(seen[1], seen[0]) << c.name;
    }
}

struct ReleasableCase {
    const char* name;
    // Prepares object, with other at hand as a second plug to connect or to use as partner.
    std::function<void(KObject* object, KObject* other)> setUp;
    int mode;
    bool expected;
};

// With mode 0 an object can be released when it has no sources, none on its properties either, and
// no destination besides its partner. One destination is accepted once it is also the partner.
// With mode 1 even an object standing alone is refused.
TEST_F(KObjectTest, IsReleasable) {
    const auto none = [](KObject*, KObject*) {};
    const ReleasableCase cases[] = {
        {"alone", none, 0, true},
        {"mode 1", none, 1, false},
        {"a source", [](KObject* o, KObject* x) { KPlug::Connect(x, o); }, 0, false},
        {"one destination, no partner", [](KObject* o, KObject* x) { KPlug::Connect(o, x); }, 0,
         false},
        {"one destination and a partner",
         [](KObject* o, KObject* x) {
             KPlug::Connect(o, x);
             o->SetPartner(x);
         },
         0, true},
        {"a connected property",
         [](KObject* o, KObject* x) {
             // The source is connected to the property and not to the object itself, whose own
             // source list stays empty; the object is still in use.
             KProperty* p = o->CreateProperty("p", 4, nullptr, false, false);
             KPlug::Connect(x, p);
         },
         0, false},
    };
    for (const ReleasableCase& c : cases) {
        RecordingObject* object = MakeObject("o");
        RecordingObject* other = MakeObject("x");
        c.setUp(object, other);
        EXPECT_EQ(object->IsReleasable(c.mode), c.expected) << c.name;
    }
}

TEST_F(KObjectTest, OwnedBlocksAreFreedThroughTheHooksWithTheObject) {
    MemoryHookGuard hooks;
    {
        // A local object, so that its destructor runs at the closing brace, inside the guard's
        // lifetime.
        RecordingObject object;
        object.AddOwnedBlock(KMemoryMalloc(16));
        object.AddOwnedBlock(KMemoryMalloc(32));
        // Null may be added, but it must not lead to a call of the free hook; that is why three
        // additions give a count of 2.
        object.AddOwnedBlock(nullptr);
        // Reset as the last step in the block, so that only what the destructor frees is counted.
        MemoryHookGuard::Counters().free = 0;
    }
    EXPECT_EQ(MemoryHookGuard::Counters().free, 2);
}

// Type -1 matches every destination, the plain plug included. The list also counts as a KObject,
// which gives 2 for that type, and the index counts only matching destinations: place 1 among the
// KObjects is the list.
TEST_F(KObjectTest, GetDstOfTypeSeesOnlyThatType) {
    RecordingObject* object = MakeObject("o");
    KGenericObjectList* list = Make<KGenericObjectList>();
    RecordingObject* plainDestination = MakeObject("d");
    KPlug plug;
    ASSERT_TRUE(KPlug::Connect(object, plainDestination));
    ASSERT_TRUE(KPlug::Connect(object, list));
    ASSERT_TRUE(KPlug::Connect(object, &plug));
    EXPECT_EQ(object->CountDstOfType(-1), 3);
    EXPECT_EQ(object->CountDstOfType(kObjectType), 2);
    EXPECT_EQ(object->CountDstOfType(KGenericObjectList::sTypeId), 1);
    EXPECT_EQ(object->GetDstOfType(0, KGenericObjectList::sTypeId), list);
    EXPECT_EQ(object->GetDstOfType(1, kObjectType), list);
    EXPECT_EQ(object->GetDstOfType(2, -1), nullptr);  // a plain plug is no object
    // The plug is a local and the object is still connected to it, so the connection is taken
    // apart here, before the plug goes out of scope.
    KPlug::DisconnectPlugs(object, &plug);
}

}  // namespace
