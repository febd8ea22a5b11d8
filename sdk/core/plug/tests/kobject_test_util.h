#pragma once
// Helpers of the older object-layer tests: a layer fixture, and an object that records what it
// is told as a partner, as a destination and as the owner of properties.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/plug/kobject.h"
#include "core/plug/kplug.h"

namespace kobject_test {

struct EventLog {
    std::vector<std::string> entries;
    void Add(const std::string& entry) { entries.push_back(entry); }
    std::string Joined() const {
        std::string out;
        for (const std::string& entry : entries) {
            if (!out.empty()) out += ' ';
            out += entry;
        }
        return out;
    }
    void Clear() { entries.clear(); }
};

// Logs, as a partner: N<code> for Notify, E<code> for object events, V<code> for value events and
// C<code> for connection events; as a destination: O<code> for OnNotify; as an owner: P<code>
// for property events. The parent type, when set, makes destinations of that type name-space
// parents.
class RecordingObject : public KObject {
public:
    explicit RecordingObject(EventLog* log = nullptr, int parentTypeId = -1)
        : mLog(log), mParentTypeId(parentTypeId) {}

    int GetParentTypeId() const override { return mParentTypeId; }
    void SetParentTypeId(int typeId) { mParentTypeId = typeId; }

    bool OnNotify(int code, KObject*, KObject*, void*) override {
        Log("O" + std::to_string(code));
        return false;
    }
    bool OnPartnerNotify(KObject*, int code, KObject*, void*, int) override {
        Log("N" + std::to_string(code));
        return true;
    }
    bool OnPartnerObjectEvent(const KPlugEventChain*, int code, KPlug*, void*, void*,
                              int) override {
        Log("E" + std::to_string(code));
        return true;
    }
    bool OnPartnerValueEvent(const KPlugEventChain*, int code, KPlug*, void*, void*, int) override {
        Log("V" + std::to_string(code));
        return true;
    }
    bool OnPartnerConnectionEvent(const KPlugEventChain*, int code, KPlug*, int, KPlug*, int,
                                  void*) override {
        Log("C" + std::to_string(code));
        return mAcceptConnections;
    }
    bool OnPropertyEvent(int code, KProperty*, bool, int) override {
        Log("P" + std::to_string(code));
        return true;
    }

    // Both hooks, counted rather than logged: a teardown calls them once per pair either way.
    void BeforeDisconnect() override { ++mDisconnectHooks; }
    void AfterDisconnect() override { ++mDisconnectHooks; }

    bool mAcceptConnections = true;
    int mDisconnectHooks = 0;

private:
    void Log(const std::string& entry) {
        if (mLog) mLog->Add(entry);
    }

    EventLog* mLog;
    int mParentTypeId;
};

// Starts the older layer for each test; every object made through the fixture goes before it.
class LayerTest : public ::testing::Test {
protected:
    void SetUp() override { KPlug::LibraryInit(); }
    void TearDown() override {
        mObjects.clear();
        KPlug::LibraryRelease();
    }

    template <class T, class... Args>
    T* Make(Args&&... args) {
        auto object = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = object.get();
        mObjects.push_back(std::move(object));
        return raw;
    }
    RecordingObject* MakeObject(const char* name, EventLog* log = nullptr, int parentType = -1) {
        RecordingObject* object = Make<RecordingObject>(log, parentType);
        object->SetName(name);
        return object;
    }
    // Destroys an object made through the fixture before the end of the test.
    void Drop(KPlug* plug) {
        for (auto it = mObjects.begin(); it != mObjects.end(); ++it) {
            if (it->get() == plug) {
                mObjects.erase(it);
                return;
            }
        }
    }

    // A log that outlives every object made through the fixture.
    EventLog& NewLog() {
        mLogs.emplace_back();
        return mLogs.back();
    }

    std::deque<EventLog> mLogs;
    std::vector<std::unique_ptr<KPlug>> mObjects;
};

}  // namespace kobject_test
