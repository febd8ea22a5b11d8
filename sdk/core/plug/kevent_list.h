#pragma once
// KEventList: callbacks (object, function) that an event is sent to, oldest registration first.
// A callback may add or remove registrations, send further events or destroy the list while a
// sending is under way: every sending in progress keeps a frame that those changes adjust.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/plug/kinterface.h"

// Head of every event record: the event type and a flag a callback sets to stop the sending.
struct KEvent {
    std::int32_t mType;
    bool mStop;
};

// One registration; passed to its function so the callback can identify it.
struct KEventCallbackRecord {
    void* mObject;
    KEventFunction mFunction;
};

class KEventList {
public:
    KEventList() = default;
    // Destroying the list during a sending on it is allowed: the sending returns at once.
    ~KEventList();
    KEventList(const KEventList&) = delete;
    KEventList& operator=(const KEventList&) = delete;

    // A registration added during a sending is not called by that sending.
    void Add(void* object, KEventFunction function);
    // Removes and deletes the most recent registration of that object and function.
    bool Remove(void* object, KEventFunction function);
    // Calls every registration, oldest first, until one sets the event's stop flag. Always true.
    bool Send(IKObject* sender, KEvent* event);
    // Deletes every registration; sendings in progress end after their current call.
    void Clear();
    int GetCount() const { return static_cast<int>(mRecords.size()); }

private:
    // A sending in progress, on the sender's stack. Records are kept oldest first, so a frame
    // walks up from 0; end is the first index it will not call.
    struct Frame {
        Frame* enclosing;
        KEventList* list;  // null once the list is destroyed
        int current;
        int end;
    };

    std::vector<std::unique_ptr<KEventCallbackRecord>> mRecords;  // oldest first
    Frame* mInnermost = nullptr;
};
