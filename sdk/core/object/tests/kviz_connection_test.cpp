/*
 * Checks connections between objects: the events both ends receive, refusals, order, class filters
 * and what happens when an end is destroyed. The destination D and the source S write to one
 * shared log, so the interleaving of their events is compared as a whole. Objects sit on internal
 * plugs, an older layer that mirrors their connections; some tests change it directly to reach
 * states the object calls do not offer. The filter tests compare every view with a plain list that
 * is changed in step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/object/kviz_object.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/plug/kplug.h"
#include "kviz_test_objects.h"

namespace {

using kviz_test::EventLog;
using kviz_test::KVizFixture;
using kviz_test::SeenEvent;
using kviz_test::TestObject;

class KVizConnection : public KVizFixture {
protected:
    void SetUp() override {
        KVizFixture::SetUp();
        mDst = Make("D", TestObject::ClassId, &mLog);
        mSrc = Make("S", TestObject::ClassId, &mLog);
    }

    // Indexes count within the filtered list, not among all sources: with a node, an attribute and
    // a second node connected, index 1 under the node class is the second node. The default null
    // class lists every source object.
    std::vector<std::string> SourceNames(KVizObject* object, KClassId classId = KClassId()) {
        std::vector<std::string> names;
        for (int i = 0; i < object->GetSrcObjectCount(classId); ++i) {
            names.push_back(object->GetSrcObject(classId, i)->GetName());
        }
        return names;
    }

    EventLog mLog;
    TestObject* mDst = nullptr;
    TestObject* mSrc = nullptr;
};

// The fields are who saw the event, its code, the source and the destination. D and S differ only
// in the observer, since both ends are told about the same connection.
SeenEvent D(int code) {
    return {"D", code, "S", "D"};
}
SeenEvent S(int code) {
    return {"S", code, "S", "D"};
}

TEST_F(KVizConnection, EventSequencesOfConnectingAndDisconnecting) {
    struct Case {
        const char* what;
        bool connectedBefore;
        bool disconnect;
        int refusedByDst;  // -1: none
        int refusedBySrc;
        bool expected;
        EventLog events;
        bool connectedAfter;
    };
    // Events come in three rounds, destination before source: a question (0, 3), a notice sent
    // before the outcome is known (1, 4) and a notice after success (2, 5). Disconnecting runs the
    // same way with 6 to 11. Only a refusal in the first round stops the change, and a refusing
    // destination keeps the source from being asked at all.
    const std::vector<Case> cases = {
        {"connect", false, false, -1, -1, true, {D(0), S(3), D(1), S(4), D(2), S(5)}, true},
        {"destination refuses", false, false, 0, -1, false, {D(0)}, false},
        {"source refuses", false, false, -1, 3, false, {D(0), S(3)}, false},
        {"refusing a later code changes nothing",
         false,
         false,
         1,
         4,
         true,
         {D(0), S(3), D(1), S(4), D(2), S(5)},
         true},
        {"disconnect", true, true, -1, -1, true, {D(6), S(9), D(7), S(10), D(8), S(11)}, false},
        {"destination refuses disconnecting", true, true, 6, -1, false, {D(6)}, true},
        {"source refuses disconnecting", true, true, -1, 9, false, {D(6), S(9)}, true},
        // Nothing to disconnect: nobody is told it happened.
        {"disconnect what is not connected",
         false,
         true,
         -1,
         -1,
         false,
         {D(6), S(9), D(7), S(10)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.connectedBefore) {
            ASSERT_TRUE(mDst->ConnectSrcObject(mSrc));
        }
        // Drops the events of the preparing connection, so that the log holds only the call under
        // test.
        mLog.clear();
        if (c.refusedByDst >= 0) mDst->mRefuse.insert(c.refusedByDst);
        if (c.refusedBySrc >= 0) mSrc->mRefuse.insert(c.refusedBySrc);
        const bool answer =
            c.disconnect ? mDst->DisconnectSrcObject(mSrc) : mDst->ConnectSrcObject(mSrc);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(mLog, c.events);
        // Both directions are asked, because a connection recorded at one end only would be
        // broken.
        EXPECT_EQ(mDst->IsConnectedSrcObject(mSrc), c.connectedAfter);
        EXPECT_EQ(mSrc->IsConnectedDstObject(mDst), c.connectedAfter);
        // The refusals have to go first: an object still refusing code 6 or 9 would block the
        // clean-up disconnect, and the connection would leak into the next case.
        mDst->mRefuse.clear();
        mSrc->mRefuse.clear();
        if (mDst->IsConnectedSrcObject(mSrc)) mDst->DisconnectSrcObject(mSrc);
    }
}

TEST_F(KVizConnection, DstFormsSendTheSameEventsAsSrcForms) {
    EXPECT_TRUE(mSrc->ConnectDstObject(mDst));
    // Starting from the source changes nothing in the order: the destination is still asked first.
    EXPECT_EQ(mLog, (EventLog{D(0), S(3), D(1), S(4), D(2), S(5)}));
    mLog.clear();
    EXPECT_TRUE(mSrc->DisconnectDstObject(mDst));
    EXPECT_EQ(mLog, (EventLog{D(6), S(9), D(7), S(10), D(8), S(11)}));
}

TEST_F(KVizConnection, NullEndsAnswerFalseAndSendNothing) {
    EXPECT_FALSE(mDst->ConnectSrcObject(nullptr));
    EXPECT_FALSE(mDst->ConnectDstObject(nullptr));
    EXPECT_FALSE(mDst->DisconnectSrcObject(nullptr));
    EXPECT_FALSE(mDst->DisconnectDstObject(nullptr));
    EXPECT_FALSE(mDst->IsConnectedDstObject(nullptr));
    EXPECT_FALSE(mDst->IsConnectedSrcObject(nullptr));
    EXPECT_TRUE(mLog.empty());
}

TEST_F(KVizConnection, OlderLayerRefusalSendsNoAfterEvents) {
    // A destination mirror that accepts no sources: the asks pass, the mirrors refuse.
    mDst->GetInternalPlug()->ModifyPlugFlags(kPlugAcceptsSrc, false);
    EXPECT_FALSE(mDst->ConnectSrcObject(mSrc));
    // The first two rounds are complete, but codes 2 and 5 are missing: an end that reacts to 1 or
    // 4 cannot take them as proof that the connection exists.
    EXPECT_EQ(mLog, (EventLog{D(0), S(3), D(1), S(4)}));
    EXPECT_EQ(mDst->GetSrcObjectCount(), 0);
    mLog.clear();
    // An object cannot be its own source either.
    EXPECT_FALSE(mSrc->ConnectSrcObject(mSrc));
    // One object plays both ends, so it receives the destination's and the source's codes in turn,
    // again without the notices of success.
    EXPECT_EQ(
        mLog,
        (EventLog{{"S", 0, "S", "S"}, {"S", 3, "S", "S"}, {"S", 1, "S", "S"}, {"S", 4, "S", "S"}}));
}

TEST_F(KVizConnection, SourcesAndDestinationsKeepConnectionOrder) {
    TestObject* a = Make("A");
    TestObject* b = Make("B");
    TestObject* c = Make("C");
    ASSERT_TRUE(a->ConnectSrcObject(b));
    ASSERT_TRUE(a->ConnectSrcObject(c));
    EXPECT_EQ(a->GetSrcObject(KClassId(), 0), b);
    EXPECT_EQ(a->GetSrcObject(KClassId(), 1), c);
    EXPECT_EQ(b->GetDstObject(KClassId(), 0), a);
    EXPECT_EQ(a->GetDstObjectCount(), 0);
    // The question is directed: it is true for the object that has the other one as its source,
    // and false the other way round.
    EXPECT_TRUE(a->IsConnectedTo(b));
    EXPECT_FALSE(b->IsConnectedTo(a));
    // With two sources the valid indexes are 0 and 1. Anything outside the range, negative values
    // included, answers null.
    for (int index : {-1, 2, 100}) EXPECT_EQ(a->GetSrcObject(KClassId(), index), nullptr) << index;
    for (int index : {-1, 1}) EXPECT_EQ(b->GetDstObject(KClassId(), index), nullptr) << index;
}

TEST_F(KVizConnection, ClassFiltersCountByRuntimeClass) {
    TestObject* owner = Make("owner");
    TestObject* camera = Make("camera", kviz_test::gGeometryClass);  // an attribute subclass
    TestObject* attribute = Make("attr", kviz_test::gAttributeClass);
    TestObject* node = Make("node", kviz_test::gNodeClass);
    // Made by TestObject's allocator, but created as the derived class.
    TestObject* derived = Make("derived", kviz_test::gDerivedClass);
    ASSERT_NE(derived, nullptr);
    // The class id names the type that was built, the runtime class id the class it was created
    // as. Filters go by the latter, which is why this object counts under the derived class below.
    EXPECT_EQ(derived->GetClassId(), TestObject::ClassId);
    EXPECT_EQ(derived->GetRuntimeClassId(), kviz_test::gDerivedClass);
    for (TestObject* source : {camera, node, attribute, derived}) {
        ASSERT_TRUE(owner->ConnectSrcObject(source));
    }
    // The camera's class descends from the attribute class, so it counts here beside "attr". The
    // list follows connection order and skips the node between them.
    EXPECT_EQ(owner->GetSrcObjectCount(kviz_test::gAttributeClass), 2);
    EXPECT_EQ(SourceNames(owner, kviz_test::gAttributeClass),
              (std::vector<std::string>{"camera", "attr"}));
    EXPECT_EQ(owner->GetSrcObjectCount(kviz_test::gNodeClass), 1);
    EXPECT_EQ(owner->GetSrcObjectCount(kviz_test::gDerivedClass), 1);
    EXPECT_EQ(owner->GetSrcObject(kviz_test::gDerivedClass, 0), derived);
    EXPECT_EQ(owner->GetSrcObjectCount(TestObject::ClassId), 1);       // the derived one only
    EXPECT_EQ(owner->GetSrcObjectCount(kviz_test::gClusterClass), 0);  // a class of none
    EXPECT_EQ(owner->GetSrcObjectCount(), 4);
    EXPECT_EQ(owner->FindSrcObject(kviz_test::gAttributeClass, "attr"), attribute);
    // The start index counts within the filtered list, where the camera is 0 and "attr" is 1, so
    // starting at 2 finds nothing. Among all sources "attr" does stand at index 2.
    EXPECT_EQ(owner->FindSrcObject(kviz_test::gAttributeClass, "attr", 2), nullptr);
    EXPECT_EQ(owner->FindSrcObject(kviz_test::gNodeClass, "attr"), nullptr);
    // A negative start searches from the beginning.
    EXPECT_EQ(owner->FindSrcObject(KClassId(), "node", -3), node);
    EXPECT_EQ(owner->FindSrcObject(KClassId(), nullptr), nullptr);
    // The manager counts the same way.
    EXPECT_EQ(mManager->GetObjectCount(kviz_test::gAttributeClass), 2);
    EXPECT_EQ(mManager->GetObjectCount(kviz_test::gDerivedClass), 1);
}

TEST_F(KVizConnection, PropertiesCountOnlyUnderClassesTheyDescendFrom) {
    KVizProperty* property = Keep(new KVizProperty(mDst, "p", DTNumber, ""));
    // Properties reach objects' sources only through the older layer.
    ASSERT_TRUE(mDst->GetInternalPlug()->ConnectSrc(property->GetInternalPlug()));
    ASSERT_TRUE(mDst->ConnectSrcObject(mSrc));
    EXPECT_EQ(mDst->GetSrcObjectCount(), 1);
    // Naming the common base class includes properties, while the call without a class counts
    // scene objects only: two against one for the same connections.
    EXPECT_EQ(mDst->GetSrcObjectCount(KVizPlug::ClassId), 2);
    EXPECT_EQ(mDst->GetSrcObjectCount(KVizProperty::ClassId), 1);
    // The inner form answers any plug, so it can return the property that the object look-up
    // leaves out.
    EXPECT_EQ(KVizObject::GetSrcObjectImpl(mDst, KVizProperty::ClassId, 0), property);
    // The inner form without a class counts every source.
    EXPECT_EQ(KVizObject::GetSrcObjectCountImpl(mDst, KClassId()), 2);
    // A property is no scene object: the object look-up does not answer it.
    EXPECT_EQ(mDst->GetSrcObject(KVizPlug::ClassId, 0), nullptr);
    // The property keeps its index although index 0 answers null, so a loop over this class has to
    // expect gaps before the last object.
    EXPECT_EQ(mDst->GetSrcObject(KVizPlug::ClassId, 1), mSrc);
}

TEST_F(KVizConnection, DisconnectAllRemovesOneClassFromTheLast) {
    TestObject* n1 = Make("n1", kviz_test::gNodeClass, &mLog);
    TestObject* a1 = Make("a1", kviz_test::gAttributeClass, &mLog);
    TestObject* n2 = Make("n2", kviz_test::gNodeClass, &mLog);
    // The attribute is connected between the two nodes, so the call has to pass over it and leave
    // it connected.
    for (TestObject* source : {n1, a1, n2}) ASSERT_TRUE(mDst->ConnectSrcObject(source));
    mLog.clear();
    EXPECT_TRUE(mDst->DisconnectAllSrcObject(kviz_test::gNodeClass));
    std::vector<std::string> order;
    for (const SeenEvent& e : mLog) {
        // One such event is sent per removed source, and only after success, so the names
        // collected give the order of removal.
        if (e.mCode == eVizAfterRemoveSrc) order.push_back(e.mSource);
    }
    // Working from the end leaves the indexes of the sources still to be visited unchanged.
    EXPECT_EQ(order, (std::vector<std::string>{"n2", "n1"}));
    EXPECT_EQ(mDst->GetSrcObjectCount(kviz_test::gNodeClass), 0);
    EXPECT_EQ(SourceNames(mDst), (std::vector<std::string>{"a1"}));
}

// Connections of three classes added and removed in random order: every filtered view holds the
// connections of its class in connection order, as a plain list does.
TEST_F(KVizConnection, FilteredViewsFollowEveryChangeInOrder) {
    const KClassId classes[] = {kviz_test::gNodeClass, kviz_test::gAttributeClass,
                                kviz_test::gGeometryClass};
    std::vector<TestObject*> pool;
    for (int i = 0; i < 30; ++i) {
        // Ten objects of each class. Geometry descends from attribute, so a geometry object
        // belongs in two of the views at once, and the expected lists use Is rather than equality.
        pool.push_back(Make(("o" + std::to_string(i)).c_str(), classes[i % 3]));
    }
    std::vector<TestObject*> oracle;
    std::mt19937 random(11);
    for (int step = 0; step < 400; ++step) {
        // Each step toggles one object: connected if it was not, disconnected if it was. A
        // reconnected object goes to the end of the order, as it does in the list.
        TestObject* object = pool[random() % pool.size()];
        auto at = std::find(oracle.begin(), oracle.end(), object);
        if (at == oracle.end()) {
            ASSERT_TRUE(mDst->ConnectSrcObject(object));
            oracle.push_back(object);
        } else {
            ASSERT_TRUE(mDst->DisconnectSrcObject(object));
            oracle.erase(at);
        }
        // Checking only every seventh step lets several changes gather between reads, so a view
        // must also come out right when it was not read after each single change.
        if (step % 7 != 0) continue;
        for (KClassId classId : classes) {
            std::vector<std::string> expected;
            for (TestObject* o : oracle) {
                if (o->Is(classId)) expected.push_back(o->GetName());
            }
            ASSERT_EQ(SourceNames(mDst, classId), expected) << "step " << step;
        }
        ASSERT_EQ(mDst->GetSrcObjectCount(), static_cast<int>(oracle.size()));
    }
}

// A short list is read through the class filter in place; once long, through a view the mirror
// keeps. Connections inserted mid-list (through the older layer) and removed from anywhere read
// the same either way, before, across and after the change.
TEST_F(KVizConnection, FilteredLookUpsReadTheSameOnShortAndLongLists) {
    const KClassId classes[] = {kviz_test::gNodeClass, kviz_test::gAttributeClass};
    std::vector<TestObject*> oracle;
    // An ASSERT inside these lambdas leaves only the lambda, not the test, so one failure here can
    // be followed by others.
    auto check = [&](const char* when) {
        for (KClassId classId : classes) {
            std::vector<std::string> expected;
            for (TestObject* o : oracle) {
                if (o->Is(classId)) expected.push_back(o->GetName());
            }
            ASSERT_EQ(SourceNames(mDst, classId), expected) << when;
            // One index past the filtered list must answer null, even where other sources exist
            // beyond it.
            ASSERT_EQ(mDst->GetSrcObject(classId, static_cast<int>(expected.size())), nullptr);
        }
    };
    auto make = [&](int i) { return Make(("o" + std::to_string(i)).c_str(), classes[i % 2]); };
    // The index is a position among all sources. The list is changed the same way, so both keep
    // the same order.
    auto insertAt = [&](int index, TestObject* object) {
        ASSERT_TRUE(mDst->GetInternalPlug()->ConnectSrcAt(index, object->GetInternalPlug()));
        oracle.insert(oracle.begin() + index, object);
    };
    auto remove = [&](int index) {
        ASSERT_TRUE(mDst->DisconnectSrcObject(oracle[static_cast<std::size_t>(index)]));
        oracle.erase(oracle.begin() + index);
    };
    int next = 0;
    for (; next < 4; ++next) {
        TestObject* object = make(next);
        ASSERT_TRUE(mDst->ConnectSrcObject(object));
        oracle.push_back(object);
    }
    // From o0 to o3, inserting o4 at 1 and o5 at 0 gives o5, o0, o4, o1, o2, o3. The even ones are
    // nodes, so the node view must read o0, o4, o2: list order, not the order of connecting.
    insertAt(1, make(next++));
    insertAt(0, make(next++));
    check("short");
    // Position 2 holds o4, which sits in the middle of the node view and not at one of its ends.
    remove(2);
    check("short, one removed");
    // A short list needs no view of its own.
    EXPECT_EQ(mDst->GetInternalPlug()->GetSubPlugCount(), 0);
    // Fourteen more sources go in at positions 0 to 2, which makes nineteen. Inserting near the
    // front moves most of the existing sources each time, so a view that simply appended would be
    // wrong.
    for (; next < 20; ++next) insertAt(next % 3, make(next));
    check("long");
    EXPECT_GT(mDst->GetInternalPlug()->GetSubPlugCount(), 0);
    while (oracle.size() > 3) remove(static_cast<int>(oracle.size()) / 2);
    // Back to four sources, with one inserted mid-list after the removals, so that leftovers of
    // the long list would show in the check.
    insertAt(1, make(next++));
    check("short again");
}

TEST_F(KVizConnection, DestroyingAnEndRemovesTheConnection) {
    TestObject* other = Make("other");
    ASSERT_TRUE(mDst->ConnectSrcObject(mSrc));
    ASSERT_TRUE(other->ConnectSrcObject(mSrc));
    mSrc->Destroy();
    // Only the source was destroyed; both destinations must drop it by themselves. The fixture's
    // pointer to it must not be used from here on.
    EXPECT_EQ(mDst->GetSrcObjectCount(), 0);
    EXPECT_EQ(other->GetSrcObjectCount(), 0);
    // A destination that goes leaves its sources alive and unconnected.
    TestObject* child = Make("child");
    ASSERT_TRUE(other->ConnectSrcObject(child));
    other->Destroy();
    EXPECT_EQ(child->GetDstObjectCount(), 0);
    EXPECT_EQ(mManager->FindObjectByName(KClassId(), "child"), child);
}

TEST_F(KVizConnection, PropertyAsDestinationAsksItsOwner) {
    KVizProperty* property = Keep(new KVizProperty(mDst, "p", DTNumber, ""));
    EXPECT_TRUE(property->ConnectSrcObject(mSrc));
    // The events go to the property's owner D, while the destination they name is the property
    // itself.
    EXPECT_EQ(mLog, (EventLog{{"D", 0, "S", "property p"},
                              {"S", 3, "S", "property p"},
                              {"D", 1, "S", "property p"},
                              {"S", 4, "S", "property p"},
                              {"D", 2, "S", "property p"},
                              {"S", 5, "S", "property p"}}));
    EXPECT_EQ(property->GetSrcObjectCount(), 1);
    EXPECT_EQ(property->GetSrcObject(KClassId(), 0), mSrc);
    EXPECT_EQ(mSrc->GetDstObjectCount(KVizProperty::ClassId), 1);
    EXPECT_EQ(mSrc->GetDstObjectCount(), 0);  // a property is no object
    EXPECT_TRUE(property->DisconnectAllSrcObject());
    EXPECT_EQ(property->GetSrcObjectCount(), 0);

    // Without an owner nobody can agree to a connection.
    KVizProperty loose(mManager.get(), "loose", DTNumber, "");
    EXPECT_FALSE(loose.ConnectSrcObject(mSrc));
    EXPECT_FALSE(loose.DisconnectSrcObject(mSrc));
    loose.Destroy();
    // The two-object form is the object's own connection.
    EXPECT_TRUE(KVizProperty::ConnectSrcObject(mDst, mSrc));
    EXPECT_TRUE(mDst->IsConnectedSrcObject(mSrc));
    EXPECT_FALSE(KVizProperty::ConnectSrcObject(nullptr, mSrc));
}

}  // namespace
