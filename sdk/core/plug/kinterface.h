#pragma once
// The small COM-like interfaces of the older object layer. An object answers GetInterface with the
// part of itself that implements the asked interface, or null; Destroy deletes it.

#include <cstdint>

// Interface ids of the older layer.
constexpr int kInterfaceIKObject = 0;
constexpr int kInterfaceICallback = 2;
constexpr int kInterfaceIRegister = 3;
constexpr int kInterfaceIProgress = 12;
constexpr int kInterfaceKPlug = static_cast<int>(0xDE1947F3u);
constexpr int kInterfaceKObject = static_cast<int>(0x98ABD146u);

class IKObject {
public:
    virtual IKObject* GetInterface(int id) = 0;
    virtual void Destroy() = 0;

protected:
    virtual ~IKObject() = default;
};

// Marks objects that take callbacks; adds nothing to IKObject.
class ICallback : public IKObject {};

struct KEventCallbackRecord;
struct KEvent;

// The function an event list calls back: the object it was registered with, the sender of the
// event, the event record (null allowed) and the record of the registration itself, which the
// callback may remove while it runs.
using KEventFunction = void (*)(void* object, IKObject* sender, KEvent* event,
                                KEventCallbackRecord* record);

// Registration of callbacks by event type.
class IRegister : public IKObject {
public:
    virtual bool Register(int eventType, void* object, KEventFunction function, int priority) = 0;
    virtual bool Unregister(int eventType, void* object, KEventFunction function) = 0;
};
