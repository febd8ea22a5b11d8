#include "core/plug/kevent_list.h"

KEventList::~KEventList() {
    Clear();
    for (Frame* frame = mInnermost; frame; frame = frame->enclosing) frame->list = nullptr;
    mInnermost = nullptr;
}

void KEventList::Add(void* object, KEventFunction function) {
    // Appending behind every frame's end keeps the new registration out of the sendings under way.
    mRecords.push_back(
        std::make_unique<KEventCallbackRecord>(KEventCallbackRecord{object, function}));
}

bool KEventList::Remove(void* object, KEventFunction function) {
    for (int index = GetCount() - 1; index >= 0; --index) {
        const KEventCallbackRecord& record = *mRecords[static_cast<std::size_t>(index)];
        if (record.mObject != object || record.mFunction != function) continue;
        // Removing at or before a frame's current record shifts it down one place, so the
        // following record is neither skipped nor called twice.
        for (Frame* frame = mInnermost; frame; frame = frame->enclosing) {
            if (index <= frame->current) --frame->current;
            if (index < frame->end) --frame->end;
        }
        mRecords.erase(mRecords.begin() + index);
        return true;
    }
    return false;
}

bool KEventList::Send(IKObject* sender, KEvent* event) {
    Frame frame{mInnermost, this, 0, GetCount()};
    mInnermost = &frame;
    while (frame.current < frame.end) {
        KEventCallbackRecord* record = mRecords[static_cast<std::size_t>(frame.current)].get();
        record->mFunction(record->mObject, sender, event, record);
        // The list may be gone: from here on only the frame may be touched.
        if (!frame.list) return true;
        if (event && event->mStop) break;
        ++frame.current;
    }
    mInnermost = frame.enclosing;
    return true;
}

void KEventList::Clear() {
    for (Frame* frame = mInnermost; frame; frame = frame->enclosing) {
        frame->current = 0;
        frame->end = 0;
    }
    mRecords.clear();
}
