#pragma once
// KVizObjectManager: the process-wide registry of callbacks for SDK-wide events of one type.
// The temporary-file manager listens through it for the request to delete its files; the VIZ
// readers announce a failed password check through it.

#include "core/plug/kevent_list.h"
#include "core/plug/kinterface.h"

class KVizObjectManager : public ICallback, public IRegister {
public:
    // The one event type the manager carries.
    static constexpr int kEventType = 0x34538402;
    // Codes of that event type.
    static constexpr int kCodeDeleteTemporaryFiles = 15;
    static constexpr int kCodePasswordCheckFailed = 16;

    struct Event : KEvent {
        std::int32_t mCode;
        void* mObject;
    };

    // Created on the first call and kept until the process ends; null when that creation failed
    // (no second attempt is made).
    static KVizObjectManager* GetInstance();
    // Whether the manager exists, without creating it.
    static bool HasInstance();
    static void AddEventCallback(void* object, KEventFunction function);
    static void RemoveEventCallback(void* object, KEventFunction function);
    // Sends {kEventType, code, object} to the registered callbacks when the manager exists; the
    // sender is the manager's IRegister part. Never creates the manager.
    static void SendEvent(void* object, int code);

    // The manager for kInterfaceIKObject and kInterfaceICallback, its IRegister part for
    // kInterfaceIRegister, null otherwise.
    IKObject* GetInterface(int id) override;
    void Destroy() override;
    ~KVizObjectManager() override;

    // Only kEventType is accepted; the priority is not used.
    bool Register(int eventType, void* object, KEventFunction function, int priority) override;
    // True for kEventType whether or not the registration was found.
    bool Unregister(int eventType, void* object, KEventFunction function) override;

private:
    KVizObjectManager() = default;

    KEventList mEvents;
};
