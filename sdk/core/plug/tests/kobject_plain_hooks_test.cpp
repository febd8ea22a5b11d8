// Objects whose class keeps KObject's own hooks take a shorter path through their connection
// events; everything anyone can hear of them (partners, destinations, listeners, event lists)
// stays as it is for the same objects unmarked.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/plug/kobject.h"
#include "kobject_test_util.h"

using kobject_test::EventLog;
using kobject_test::LayerTest;
using kobject_test::RecordingObject;

namespace {

// Keeps every hook of KObject.
class HookKeepingObject : public KObject {};

// Derives from one that keeps them, and hears notices itself.
class NoticeHearingObject : public HookKeepingObject {
public:
    explicit NoticeHearingObject(EventLog* log) : mLog(log) {}
    bool OnNotify(int code, KObject*, KObject*, void*) override {
        mLog->Add("H" + std::to_string(code));
        return false;
    }

private:
    EventLog* mLog;
};

class KObjectPlainHooksTest : public LayerTest {
protected:
    HookKeepingObject* Keeping(bool plain) {
        HookKeepingObject* object = Make<HookKeepingObject>();
        if (plain) KObject::UsePlainHooks(object);
        EXPECT_EQ(object->HasPlainHooks(), plain);
        return object;
    }
};

TEST_F(KObjectPlainHooksTest, OnlyTheExactClassThatKeepsEveryHookIsMarked) {
    HookKeepingObject* keeping = Make<HookKeepingObject>();
    KObject::UsePlainHooks(keeping);
    EXPECT_TRUE(keeping->HasPlainHooks());

    // Its class overrides hooks.
    RecordingObject* recording = Make<RecordingObject>();
    KObject::UsePlainHooks(recording);
    EXPECT_FALSE(recording->HasPlainHooks());

    // Named as the class it derives from, which keeps them: it is still not that class.
    EventLog log;
    HookKeepingObject* hearing = Make<NoticeHearingObject>(&log);
    KObject::UsePlainHooks(hearing);
    EXPECT_FALSE(hearing->HasPlainHooks());
}

// A parent and a child, each with a partner logging what it is told, each a source of an object
// that hears notices and of one that keeps the hooks; the parent has a listener and an event list
// too. Every step is run on objects marked plain and on the same objects unmarked.
struct HookCase {
    const char* name;
    bool partners;
    bool listener;
    bool hearers;
    std::function<void(KObject* child, KObject* parent)> before;
    std::function<void(KObject* child, KObject* parent)> action;
};

TEST_F(KObjectPlainHooksTest, MarkedObjectsAreHeardAsUnmarkedOnes) {
    const auto connect = [](KObject* child, KObject* parent) {
        ASSERT_TRUE(KPlug::Connect(child, parent));
    };
    const auto nothing = [](KObject*, KObject*) {};
    const auto disconnect = [](KObject* c, KObject* p) {
        ASSERT_TRUE(KPlug::DisconnectPlugs(c, p));
    };
    const HookCase cases[] = {
        {"connect", true, true, true, nothing, connect},
        {"connect, no partner", false, true, true, nothing, connect},
        {"connect, nobody but destinations", false, false, true, nothing, connect},
        {"connect, nobody but partners", true, false, false, nothing, connect},
        {"disconnect", true, true, true, connect, disconnect},
        {"disconnect, nobody but destinations", false, false, true, connect, disconnect},
        {"disconnect, nobody but partners", true, false, false, connect, disconnect},
        {"edit brackets", true, true, true, nothing,
         [](KObject*, KObject* p) {
             p->BeginEdit();
             p->EndEdit();
         }},
        {"rename", true, true, true, connect, [](KObject* c, KObject*) { c->SetName("renamed"); }},
        {"close", true, true, true, connect, [](KObject* c, KObject*) { c->Close(); }},
    };
    for (const HookCase& c : cases) {
        std::string heard[2];
        for (const bool plain : {false, true}) {
            EventLog& log = NewLog();
            KObject* parent = Keeping(plain);
            KObject* child = Keeping(plain);
            parent->SetName("parent");
            child->SetName("child");
            if (c.partners) {
                parent->SetPartner(MakeObject("parent partner", &log));
                child->SetPartner(MakeObject("child partner", &log));
            }
            for (KObject* object : {parent, child}) {
                if (c.hearers) {
                    ASSERT_TRUE(KPlug::Connect(object, MakeObject("hearer", &log)));
                }
                ASSERT_TRUE(KPlug::Connect(object, Keeping(true)));
            }
            std::vector<int> codes;
            if (c.listener) {
                parent->AddListener(
                    &codes, nullptr, nullptr,
                    [](void* user, const KPlugEventChain*, int code, KPlug*, int, KPlug*, int,
                       void*) { static_cast<std::vector<int>*>(user)->push_back(code); });
            }
            std::vector<int> posted;
            parent->GetEventList(true)->Add(
                &posted, [](void* user, IKObject*, KEvent* event, KEventCallbackRecord*) {
                    static_cast<std::vector<int>*>(user)->push_back(
                        static_cast<KObjectConnectionEventRecord*>(event)->mKind);
                });
            c.before(child, parent);
            log.Clear();
            codes.clear();
            posted.clear();
            c.action(child, parent);
            if (c.listener) parent->RemoveListener(&codes);
            std::string& text = heard[plain ? 1 : 0];
            text = log.Joined() + " |";
            for (const int code : codes) text += " L" + std::to_string(code);
            text += " |";
            for (const int kind : posted) text += " K" + std::to_string(kind);
        }
        EXPECT_EQ(heard[1], heard[0]) << c.name;
        // Something was heard: the comparison is not between two silences.
        EXPECT_NE(heard[0], " | |") << c.name;
    }
}

}  // namespace
