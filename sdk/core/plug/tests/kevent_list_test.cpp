/*
 * Drives KEventList with callbacks that change the list while it is sending, then checks who was
 * called and in what order. Callbacks are registered as an object address plus a shared static
 * function; each logs its name and runs an action that may add, remove, clear, send again or
 * delete the list. The expected logs state the contract: a sending covers the records present at
 * its start, minus those removed before their turn. A randomised test compares the list with a
 * plain vector model. The last tests check how the object manager delivers events and accepts
 * registrations.
 */
#include "core/plug/kevent_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/plug/kobject_manager.h"

namespace {

// A registration whose behaviour the test sets: each call is logged by name, then the action
// runs. All callbacks share one function; the object is the Callback.
struct Callback {
    // Logged on each call, so the expected sequences in the tests are sequences of these names.
    std::string name;
    std::vector<std::string>* log;
    std::function<void(KEvent* event, KEventCallbackRecord* record)> action;

    // Logs before running the action, so a callback that removes itself or deletes the list still
    // appears in the log. An empty action makes it a pure recorder.
    static void Call(void* object, IKObject*, KEvent* event, KEventCallbackRecord* record) {
        auto* self = static_cast<Callback*>(object);
        self->log->push_back(self->name);
        if (self->action) self->action(event, record);
    }
};

class KEventListTest : public ::testing::Test {
protected:
    // Making a name again overwrites the element in place: its address, and so an existing
    // registration, stays the same, but its action is reset to none.
    Callback& Make(const std::string& name) {
        mCallbacks[name] = Callback{name, &mLog, nullptr};
        return mCallbacks[name];
    }
    void Add(Callback& callback) { mList.Add(&callback, &Callback::Call); }
    bool Remove(Callback& callback) { return mList.Remove(&callback, &Callback::Call); }
    // Clears the log first, so the result covers this sending alone, including any nested sendings
    // started by callbacks. Those must call mList.Send directly, because going through this helper
    // would wipe the outer log.
    std::vector<std::string> Send() {
        mLog.clear();
        KEvent event{1, false};
        EXPECT_TRUE(mList.Send(nullptr, &event));
        return mLog;
    }
    using Names = std::vector<std::string>;

    // The list is given the addresses of these elements. A std::map never moves its elements on
    // insertion, so Make can be called at any time, even from inside a callback, without
    // invalidating a registration.
    std::map<std::string, Callback> mCallbacks;
    std::vector<std::string> mLog;
    KEventList mList;
};

TEST_F(KEventListTest, CallsTheOldestRegistrationFirst) {
    for (const char* name : {"A", "B", "C"}) Add(Make(name));
    EXPECT_EQ(Send(), (Names{"A", "B", "C"}));
}

TEST_F(KEventListTest, RegistrationAddedDuringASendingWaitsForTheNext) {
    Callback& a = Make("A");
    Callback& d = Make("D");
    a.action = [&](KEvent*, KEventCallbackRecord*) {
        // The count is 2 only in the first sending, so D is added once. In the second sending the
        // count is 3 and A adds nothing.
        if (mList.GetCount() == 2) Add(d);
    };
    Add(a);
    Add(Make("B"));
    EXPECT_EQ(Send(), (Names{"A", "B"}));
    EXPECT_EQ(Send(), (Names{"A", "B", "D"}));
}

// Removals during a sending, as a table: who removes whom, and who is called.
TEST_F(KEventListTest, RemovalsDuringASendingCallEveryRemainingRecordOnce) {
    struct Case {
        const char* name;
        const char* remover;
        std::vector<const char*> removed;
        Names expected;
    };
    // Each row starts from A, B, C, D. Removing a record that was already called must not shift
    // the walk: when C removes A, D is still called, exactly once. In the last row A removes all
    // four, so the log ends with A itself.
    const Case cases[] = {
        {"itself", "B", {"B"}, {"A", "B", "C", "D"}},
        {"one not yet reached", "B", {"C"}, {"A", "B", "D"}},
        {"one already called", "C", {"A"}, {"A", "B", "C", "D"}},
        {"itself and the next", "B", {"B", "C"}, {"A", "B", "D"}},
        {"the first, itself, the last", "C", {"A", "C", "D"}, {"A", "B", "C"}},
        {"everything", "A", {"A", "B", "C", "D"}, {"A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is emptied before the map, because its records hold the addresses of the map's
        // elements.
        mList.Clear();
        mCallbacks.clear();
        for (const char* name : {"A", "B", "C", "D"}) Add(Make(name));
        // Runs inside Send, so each Remove acts on a list that is being walked. Every name in the
        // row was made above, so the lookup finds the registered element and each Remove must
        // succeed.
        mCallbacks[c.remover].action = [&](KEvent*, KEventCallbackRecord*) {
            for (const char* name : c.removed) EXPECT_TRUE(Remove(mCallbacks[name]));
        };
        EXPECT_EQ(Send(), c.expected);
        EXPECT_EQ(mList.GetCount(), static_cast<int>(4 - c.removed.size()));
    }
}

TEST_F(KEventListTest, StopFlagEndsTheSending) {
    Callback& b = Make("B");
    // The flag is set on the event record, not on the list. B's own call completes and C, the next
    // in line, is skipped.
    b.action = [](KEvent* event, KEventCallbackRecord*) { event->mStop = true; };
    Add(Make("A"));
    Add(b);
    Add(Make("C"));
    EXPECT_EQ(Send(), (Names{"A", "B"}));
}

TEST_F(KEventListTest, SendingWithoutAnEventRecordCallsEveryone) {
    Add(Make("A"));
    Add(Make("B"));
    mLog.clear();
    // With a null event there is no stop flag to consult, so the walk has to run to the end. The
    // Send helper cannot be used here as it always passes an event.
    EXPECT_TRUE(mList.Send(nullptr, nullptr));
    EXPECT_EQ(mLog, (Names{"A", "B"}));
}

TEST_F(KEventListTest, ListDestroyedDuringASendingEndsIt) {
    auto* list = new KEventList();
    Callback& a = Make("A");
    // Frees the list while its own Send is still on the stack. The callbacks live in the fixture's
    // map, not in the list, so the one now running outlives the deletion.
    a.action = [&](KEvent*, KEventCallbackRecord*) { delete list; };
    list->Add(&a, &Callback::Call);
    list->Add(&Make("B"), &Callback::Call);
    KEvent event{1, false};
    EXPECT_TRUE(list->Send(nullptr, &event));  // must not touch the freed list afterwards
    EXPECT_EQ(mLog, (Names{"A"}));
}

TEST_F(KEventListTest, ListDestroyedInANestedSendingEndsBoth) {
    auto* list = new KEventList();
    Callback& a = Make("A");
    Callback& b = Make("B");
    // Only the first call of A sends again; the second, inside the nested sending, finds depth at
    // 1 and returns. The trace is A (outer), A (nested), B (nested), which deletes the list.
    int depth = 0;
    a.action = [&](KEvent* event, KEventCallbackRecord*) {
        if (depth++ == 0) list->Send(nullptr, event);
    };
    // Both sendings are active at this point. If the outer one went on to B, the list would be
    // deleted a second time.
    b.action = [&](KEvent*, KEventCallbackRecord*) { delete list; };
    list->Add(&a, &Callback::Call);
    list->Add(&b, &Callback::Call);
    list->Add(&Make("C"), &Callback::Call);
    KEvent event{1, false};
    EXPECT_TRUE(list->Send(nullptr, &event));
    EXPECT_EQ(mLog, (Names{"A", "A", "B"}));
}

TEST_F(KEventListTest, ClearDuringASendingEndsItAfterTheCurrentCall) {
    Callback& b = Make("B");
    b.action = [&](KEvent*, KEventCallbackRecord*) {
        // Clear drops B's own record and C's, and the record added right after it lands in a list
        // whose sending is still active. The running sending must end rather than pick up "late";
        // the next one finds only that record.
        mList.Clear();
        Add(Make("late"));
    };
    Add(Make("A"));
    Add(b);
    Add(Make("C"));
    EXPECT_EQ(Send(), (Names{"A", "B"}));
    EXPECT_EQ(Send(), (Names{"late"}));
}

TEST_F(KEventListTest, NestedSendingsShareTheAdjustments) {
    Callback& a = Make("A");
    Callback& b = Make("B");
    Callback& c = Make("C");
    // Limits the recursion to one level: the nested call of A returns at once.
    bool nested = false;
    // A sends again; inside, B removes C: the outer sending must not call C either.
    a.action = [&](KEvent* event, KEventCallbackRecord*) {
        if (nested) return;
        nested = true;
        mList.Send(nullptr, event);
    };
    // Runs twice, once in each sending. The second time C is already gone and Remove finds
    // nothing, so its result is not checked.
    b.action = [&](KEvent*, KEventCallbackRecord*) { Remove(c); };
    Add(a);
    Add(b);
    Add(c);
    Add(Make("D"));
    // A starts the nested sending, which logs A, B, D because B removes C before its turn. The
    // outer sending then resumes after A with B and D.
    EXPECT_EQ(Send(), (Names{"A", "A", "B", "D", "B", "D"}));
}

TEST_F(KEventListTest, RemoveTakesTheMostRecentOfDuplicates) {
    Callback& a = Make("A");
    Callback& b = Make("B");
    // Records the address of the record passed to each call of A. In the first sending slot 0 gets
    // the older registration and slot 1 the newer; the modulo keeps the index within the array.
    KEventCallbackRecord* seen[2] = {nullptr, nullptr};
    int calls = 0;
    a.action = [&](KEvent*, KEventCallbackRecord* record) { seen[calls++ % 2] = record; };
    Add(a);
    Add(b);
    Add(a);
    EXPECT_EQ(Send(), (Names{"A", "B", "A"}));
    const KEventCallbackRecord* older = seen[0];
    EXPECT_TRUE(Remove(a));
    // Restarting at 0 puts the single remaining call of A into seen[0], where it can be compared
    // with the older record.
    calls = 0;
    EXPECT_EQ(Send(), (Names{"A", "B"}));
    EXPECT_EQ(seen[0], older) << "the older registration is the one left";
    EXPECT_TRUE(Remove(a));
    EXPECT_FALSE(Remove(a));
    EXPECT_EQ(mList.GetCount(), 1);
}

// Random callbacks adding and removing registrations while sending: every record registered when
// a sending starts and not removed before its turn is called exactly once, in registration
// order; nothing else is called.
TEST_F(KEventListTest, RandomChangesDuringSendingsKeepTheContract) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(99);
    // Sized once and never grown, since the list, the model and each action's self pointer hold
    // the addresses of its elements.
    std::vector<Callback> pool(30);
    std::vector<Callback*> registered;  // model, oldest first
    std::map<Callback*, int> calls;
    std::vector<Callback*> order;
    std::vector<Callback*> expectedOrder;
    std::map<Callback*, bool> removedDuringSend;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        pool[i].name = std::to_string(i);
        pool[i].log = &mLog;
        pool[i].action = [&, self = &pool[i]](KEvent*, KEventCallbackRecord*) {
            order.push_back(self);
            for (int k = 0; k < 2; ++k) {
                // Each call makes two attempts. An attempt removes with a chance of one in three;
                // otherwise it adds with a chance of one in three. The model is changed in step
                // with the list.
                if (random() % 3 == 0 && !registered.empty()) {
                    // Remove the most recent registration of a random callback.
                    Callback* victim = registered[random() % registered.size()];
                    for (auto it = registered.rbegin(); it != registered.rend(); ++it) {
                        if (*it == victim) {
                            // Turns the reverse iterator into a forward one to the same element. A
                            // reverse iterator's base() is one past its element: for {x, y, x},
                            // rbegin().base() is the end, while next(rbegin()).base() is index 2,
                            // the last x.
                            registered.erase(std::next(it).base());
                            break;
                        }
                    }
                    mList.Remove(victim, &Callback::Call);
                    removedDuringSend[victim] = true;
                } else if (random() % 3 == 0) {
                    // Drawn from the whole pool, so it may already be registered; this is how
                    // duplicates arise.
                    Callback* added = &pool[random() % pool.size()];
                    registered.push_back(added);
                    mList.Add(added, &Callback::Call);
                }
            }
        };
    }
    for (int i = 0; i < 12; ++i) {
        registered.push_back(&pool[random() % pool.size()]);
        mList.Add(registered.back(), &Callback::Call);
    }
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        // Each registration is a distinct record: track them by position in the model.
        const std::vector<Callback*> atStart = registered;
        order.clear();
        removedDuringSend.clear();
        KEvent event{1, false};
        mList.Send(nullptr, &event);
        // Replay: walk the records present at the start; a callback with duplicate
        // registrations makes removal ambiguous, so only distinct-callback rounds are checked.
        std::map<Callback*, int> startCount;
        for (Callback* c : atStart) ++startCount[c];
        bool distinct = true;
        for (auto& entry : startCount) distinct = distinct && entry.second == 1;
        if (!distinct) continue;
        std::map<Callback*, int> called;
        for (Callback* c : order) ++called[c];
        // Walks both sequences at once to show that the calls form a subsequence of the starting
        // order. With {3, 7, 9} at the start and calls 3, 9, the cursor moves to 1, skips 7 and
        // stops past 9.
        std::size_t next = 0;
        for (Callback* c : order) {
            ASSERT_EQ(startCount.count(c), 1u) << "a record added during the sending was called";
            while (next < atStart.size() && atStart[next] != c) ++next;
            ASSERT_LT(next, atStart.size()) << "called out of registration order";
            ++next;
        }
        for (Callback* c : atStart) {
            // A callback removed during the sending may have been called or not, depending on
            // whether its turn came first, so for it only the upper limit of one call holds.
            if (!removedDuringSend.count(c)) {
                ASSERT_EQ(called[c], 1) << c->name;
            }
            ASSERT_LE(called[c], 1) << c->name;
        }
    }
    // The fixture's list outlives the local pool, so its records must go before the callbacks they
    // point to.
    mList.Clear();
}

// ---------------------------------------------------------------- the object manager

struct ManagerEventSeen {
    int calls = 0;
    int code = 0;
    void* object = nullptr;
    IKObject* sender = nullptr;
    int type = 0;

    // The downcast holds because this function is registered only for the manager's events, whose
    // records are of the derived Event type.
    static void Call(void* self, IKObject* sender, KEvent* event, KEventCallbackRecord*) {
        auto* seen = static_cast<ManagerEventSeen*>(self);
        auto* managerEvent = static_cast<KVizObjectManager::Event*>(event);
        ++seen->calls;
        seen->code = managerEvent->mCode;
        seen->object = managerEvent->mObject;
        seen->sender = sender;
        seen->type = event->mType;
    }
};

TEST(KEventListObjectManager, SendEventWithoutRegistrationsCreatesNoManager) {
    // In this style the child process starts the test binary afresh, so a manager created by an
    // earlier test in this process is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int object = 0;
            KVizObjectManager::SendEvent(&object, KVizObjectManager::kCodePasswordCheckFailed);
            std::exit(KVizObjectManager::HasInstance() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KEventListObjectManager, DeliversEventsOfItsOneType) {
    ManagerEventSeen seen;
    KVizObjectManager::AddEventCallback(&seen, &ManagerEventSeen::Call);
    KVizObjectManager* manager = KVizObjectManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(KVizObjectManager::GetInstance(), manager);

    int container = 0;
    KVizObjectManager::SendEvent(&container, KVizObjectManager::kCodeDeleteTemporaryFiles);
    EXPECT_EQ(seen.calls, 1);
    // Written as a number to pin the value of the constant itself, not just that it is passed
    // through.
    EXPECT_EQ(seen.code, 15);
    EXPECT_EQ(seen.object, &container);
    EXPECT_EQ(seen.type, 0x34538402);
    EXPECT_EQ(seen.sender, manager->GetInterface(kInterfaceIRegister));

    auto* registrar = static_cast<IRegister*>(manager->GetInterface(kInterfaceIRegister));
    // Type 1 is not the manager's event type, so both registering and unregistering are refused,
    // even though the same callback is currently registered for the right type.
    EXPECT_FALSE(registrar->Register(1, &seen, &ManagerEventSeen::Call, 0));
    EXPECT_FALSE(registrar->Unregister(1, &seen, &ManagerEventSeen::Call));
    KVizObjectManager::RemoveEventCallback(&seen, &ManagerEventSeen::Call);
    EXPECT_TRUE(registrar->Unregister(0x34538402, &seen, &ManagerEventSeen::Call))
        << "true even when nothing was registered";
    // Sent after the removal, so the count must stay at 1.
    KVizObjectManager::SendEvent(&container, 16);
    EXPECT_EQ(seen.calls, 1);

    EXPECT_EQ(manager->GetInterface(kInterfaceIKObject), static_cast<ICallback*>(manager));
    EXPECT_EQ(manager->GetInterface(kInterfaceICallback), static_cast<ICallback*>(manager));
    EXPECT_EQ(manager->GetInterface(kInterfaceKPlug), nullptr);
}

}  // namespace
