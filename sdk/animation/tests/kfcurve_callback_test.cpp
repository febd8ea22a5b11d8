#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "animation/kfcurve.h"

namespace {

// What a listener does to the curve's registrations the first time it is called.
enum class Act {
    None,
    UnregisterSelf,
    UnregisterOther,
    RegisterOther,
    ReRegisterSelf,
    UnregisterAll,
    UnregisterOtherThenChange
};

struct Listener;

// Listeners registered on one curve; a listener may act on the others by index.
// The listeners outlive the curve, which calls them once more as it dies.
struct Board {
    std::vector<Listener> listeners;
    KFCurve curve;
};

struct Listener {
    Board* board = nullptr;
    Act act = Act::None;
    int target = -1;
    bool acted = false;
    int calls = 0;

    static void Callback(KFCurve*, KFCurveChangeEvent*, void* self) {
        static_cast<Listener*>(self)->Called();
    }

    void Called() {
        ++calls;
        if (acted) return;
        acted = true;
        KFCurve& curve = board->curve;
        Listener* other =
            target >= 0 ? &board->listeners[static_cast<std::size_t>(target)] : nullptr;
        switch (act) {
            case Act::None:
                break;
            case Act::UnregisterSelf:
                curve.UnregisterCallback(&Callback, this);
                break;
            case Act::UnregisterOther:
                curve.UnregisterCallback(&Callback, other);
                break;
            case Act::RegisterOther:
                curve.RegisterCallback(&Callback, other);
                break;
            case Act::ReRegisterSelf:
                curve.UnregisterCallback(&Callback, this);
                curve.RegisterCallback(&Callback, this);
                break;
            case Act::UnregisterAll:
                for (Listener& each : board->listeners) curve.UnregisterCallback(&Callback, &each);
                break;
            case Act::UnregisterOtherThenChange:
                // The change is delivered from inside the running delivery.
                curve.UnregisterCallback(&Callback, other);
                curve.SetDefaultValue(7.0f);
                break;
        }
    }
};

struct ListenerSpec {
    Act act;
    int target;
};

struct DeliveryCase {
    std::string name;
    std::vector<ListenerSpec> listeners;  // one listener each, plus spare ones only acted on
    std::vector<int> registered;          // registration order, by listener index
    std::vector<int> afterFirst;          // call counts after one change
    std::vector<int> afterSecond;         // ... and after a second change
};

// Edits of the registrations made from inside a delivery: whoever is registered when a delivery
// starts and still registered at its turn is called once; whoever left meanwhile is not called;
// whoever arrived meanwhile waits for the next delivery.
TEST(KFCurveCallbacks, RegistrationChangesDuringDelivery) {
    const Act none = Act::None;
    const std::vector<DeliveryCase> cases = {
        {"self leaves",
         {{none, -1}, {Act::UnregisterSelf, -1}, {none, -1}, {none, -1}},
         {0, 1, 2, 3},
         {1, 1, 1, 1},
         {2, 1, 2, 2}},
        {"later one removed",
         {{none, -1}, {Act::UnregisterOther, 2}, {none, -1}, {none, -1}},
         {0, 1, 2, 3},
         {1, 1, 0, 1},
         {2, 2, 0, 2}},
        {"earlier one removed",
         {{none, -1}, {none, -1}, {Act::UnregisterOther, 0}, {none, -1}},
         {0, 1, 2, 3},
         {1, 1, 1, 1},
         {1, 2, 2, 2}},
        {"newcomer waits",
         {{Act::RegisterOther, 3}, {none, -1}, {none, -1}, {none, -1}},
         {0, 1, 2},
         {1, 1, 1, 0},
         {2, 2, 2, 1}},
        {"re-registered self waits",
         {{none, -1}, {Act::ReRegisterSelf, -1}, {none, -1}},
         {0, 1, 2},
         {1, 1, 1},
         {2, 2, 2}},
        {"everyone leaves",
         {{none, -1}, {Act::UnregisterAll, -1}, {none, -1}, {none, -1}},
         {0, 1, 2, 3},
         {1, 1, 0, 0},
         {1, 1, 0, 0}},
        // The last of two registrations of listener 0 goes; the first one was already called.
        {"last duplicate removed",
         {{none, -1}, {Act::UnregisterOther, 0}, {none, -1}},
         {0, 1, 0, 2},
         {1, 1, 1},
         {2, 2, 2}},
        // The nested delivery must leave the outer one's list in place.
        {"nested delivery",
         {{Act::UnregisterOtherThenChange, 1}, {none, -1}, {none, -1}, {none, -1}},
         {0, 1, 2, 3},
         {2, 0, 2, 2},
         {3, 0, 3, 3}},
    };
    for (const DeliveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        for (const ListenerSpec& spec : c.listeners)
            board.listeners.push_back({&board, spec.act, spec.target, false, 0});
        for (int index : c.registered)
            board.curve.RegisterCallback(&Listener::Callback,
                                         &board.listeners[static_cast<std::size_t>(index)]);
        std::vector<int> calls;
        board.curve.SetDefaultValue(1.0f);
        for (const Listener& each : board.listeners) calls.push_back(each.calls);
        EXPECT_EQ(calls, c.afterFirst);
        calls.clear();
        board.curve.SetDefaultValue(2.0f);
        for (const Listener& each : board.listeners) calls.push_back(each.calls);
        EXPECT_EQ(calls, c.afterSecond);
        for (Listener& each : board.listeners) each.acted = true;  // quiet while the curve dies
    }
}

struct OrderCase {
    std::string name;
    std::vector<int> registered;    // registration order, by listener tag
    std::vector<int> unregistered;  // then removed outside any delivery, in this order
    std::vector<int> called;        // the order of the calls of one change
};

std::vector<int>* gCallOrder = nullptr;

void RecordCall(KFCurve*, KFCurveChangeEvent*, void* tag) {
    gCallOrder->push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(tag)));
}

void* Tag(int tag) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(tag));
}

// Registrations removed between changes: the others keep their order, whichever one goes
// (the first one, which the curve keeps apart, included), and a pair registered twice loses
// its last registration.
TEST(KFCurveCallbacks, RemovalsKeepTheOrderOfTheOthers) {
    const std::vector<OrderCase> cases = {
        {"none", {1, 2, 3}, {}, {1, 2, 3}},
        {"first goes", {1, 2, 3}, {1}, {2, 3}},
        {"middle goes", {1, 2, 3}, {2}, {1, 3}},
        {"last goes", {1, 2, 3}, {3}, {1, 2}},
        {"all go", {1, 2, 3}, {2, 1, 3}, {}},
        {"only one", {1}, {1}, {}},
        {"unknown ignored", {1, 2}, {5}, {1, 2}},
        {"first of a duplicate pair stays", {1, 2, 1}, {1}, {1, 2}},
        {"first twice", {1, 1, 2}, {1, 1}, {2}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> order;
        gCallOrder = &order;
        {
            KFCurve curve;
            for (int tag : c.registered) curve.RegisterCallback(&RecordCall, Tag(tag));
            for (int tag : c.unregistered) curve.UnregisterCallback(&RecordCall, Tag(tag));
            curve.SetDefaultValue(1.0f);
            EXPECT_EQ(order, c.called);
            // Registering again after the removals appends.
            curve.RegisterCallback(&RecordCall, Tag(9));
            order.clear();
            curve.SetDefaultValue(2.0f);
            std::vector<int> expected = c.called;
            expected.push_back(9);
            EXPECT_EQ(order, expected);
            for (int tag : c.called) curve.UnregisterCallback(&RecordCall, Tag(tag));
            curve.UnregisterCallback(&RecordCall, Tag(9));
            order.clear();
        }
        EXPECT_TRUE(order.empty()) << "nobody is left to hear of the destruction";
        gCallOrder = nullptr;
    }
}

struct HeardChange {
    int flags = 0;
    int first = 0;
    int last = 0;
    int count = 0;
};

void RecordChange(KFCurve*, KFCurveChangeEvent* change, void* heard) {
    static_cast<std::vector<HeardChange>*>(heard)->push_back(
        {change->mFlags, change->mFirstKeyIndex, change->mLastKeyIndex, change->mCount});
}

struct ClearCase {
    std::string name;
    int keys;
    bool listened;  // a listener registered before the clear
    bool disabled;  // events disabled around the clear
    bool batched;   // the clear inside a batch
};

// Clearing the keys of a curve, with or without keys, heard or not, delivered at once or held
// back: the change counter counts the two removals, and the removals are heard once, when
// delivered, by whoever listens then; a clear nobody hears leaves nothing behind for a listener
// that comes later.
TEST(KFCurveCallbacks, ClearedKeysAreHeardOnceWhenDelivered) {
    const std::vector<ClearCase> cases = {
        {"empty, unheard", 0, false, false, false},
        {"keyed, unheard", 30, false, false, false},
        {"empty, heard", 0, true, false, false},
        {"keyed, heard", 30, true, false, false},
        {"empty, unheard, events off", 0, false, true, false},
        {"keyed, heard, events off", 30, true, true, false},
        {"empty, unheard, batched", 0, false, false, true},
        {"keyed, heard, batched", 30, true, false, true},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        KFCurve curve;
        for (int k = 0; k < c.keys; ++k) curve.AppendKey(KTime(k * 10), static_cast<float>(k));
        curve.SetDefaultValue(3.0f);
        std::vector<HeardChange> heard;
        if (c.listened) curve.RegisterCallback(&RecordChange, &heard);
        const std::int32_t counter = curve.GetChangeCounter();
        if (c.disabled) curve.SetEventsEnabled(false);
        if (c.batched) curve.KeyModifyBegin();
        curve.ClearKeys();
        EXPECT_EQ(curve.GetChangeCounter(), counter + 2);
        EXPECT_EQ(curve.GetKeyCount(), 0);
        EXPECT_EQ(curve.Evaluate(KTime(15)), 3.0f);
        if (!c.listened) curve.RegisterCallback(&RecordChange, &heard);
        const bool heldBack = c.disabled || c.batched;
        EXPECT_EQ(heard.size(), c.listened && !heldBack ? 1u : 0u);
        if (c.batched) curve.KeyModifyEnd();
        if (c.disabled) curve.SetEventsEnabled(true);
        // A later change is heard alone, unless the clear was held back and goes with it.
        curve.SetDefaultValue(4.0f);
        const bool clearHeard = c.listened || heldBack;
        ASSERT_EQ(heard.size(), clearHeard ? 2u : 1u);
        if (clearHeard) {
            EXPECT_EQ(heard[0].flags, KFCURVE_CHANGE_KEY_REMOVED);
            EXPECT_EQ(heard[0].first, 0);
            EXPECT_EQ(heard[0].last, c.keys);
            EXPECT_EQ(heard[0].count, 2);
        }
        EXPECT_EQ(heard.back().flags, KFCURVE_CHANGE_DEFAULT_VALUE);
        EXPECT_EQ(heard.back().count, 1);
        curve.UnregisterCallback(&RecordChange, &heard);
    }
}

}  // namespace
