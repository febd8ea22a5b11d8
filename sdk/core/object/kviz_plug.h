#pragma once
// KVizPlug: the root of the scene SDK's object classes (objects and properties): class identity,
// destruction and connection events.

#include "core/object/kclass_id.h"

class KPlug;
class KVizObject;
class KVizPlug;
class KVizSdkManagerBase;

// Connection event codes. The destination of a connection receives 0, 1, 2 (6, 7, 8 when
// disconnecting), the source 3, 4, 5 (9, 10, 11): ask, before, after. Only the asks may refuse.
enum EVizConnectionEvent : int {
    eVizAskAddSrc = 0,
    eVizBeforeAddSrc = 1,
    eVizAfterAddSrc = 2,
    eVizAskAddDst = 3,
    eVizBeforeAddDst = 4,
    eVizAfterAddDst = 5,
    eVizAskRemoveSrc = 6,
    eVizBeforeRemoveSrc = 7,
    eVizAfterRemoveSrc = 8,
    eVizAskRemoveDst = 9,
    eVizBeforeRemoveDst = 10,
    eVizAfterRemoveDst = 11,
};

// What both ends of a connection are told: the code and the two plugs, the source and the
// destination whose source it is (or was, or is to be). Receivers must not keep the record.
struct ConnectionEvent {
    int mType;
    KVizPlug* mSrc;
    KVizPlug* mDst;
};

class KVizPlug {
public:
    static KClassId ClassId;

    virtual KClassId GetClassId() const;
    // Unregisters from the manager (when there is one), Destruct, then deletes this plug.
    virtual void Destroy(bool recursive = false, bool dependents = false);
    virtual KVizSdkManagerBase* GetSdkManager() const;
    // Whether the class of this plug is the class or derives from it.
    virtual bool Is(KClassId classId) const;
    // The same for the class the plug was created as.
    virtual bool IsRuntime(KClassId classId) const;
    virtual bool SetRuntimeClassId(KClassId classId);
    virtual KClassId GetRuntimeClassId() const;
    virtual void SetUserDataPtr(void* data);
    virtual void* GetUserDataPtr() const;
    // The answer to an ask event decides whether the change happens; other answers are ignored.
    virtual bool OnConnectionEvent(const ConnectionEvent& event);
    virtual ~KVizPlug();
    virtual void CreateInternalObject();
    virtual void Destruct(bool recursive, bool dependents);
    virtual KPlug* GetInternalPlug() const;
    virtual KPlug* GetInternalObject() const;
    // This plug as a scene object; null for any other plug. A virtual answer: connection events
    // and walks over connections ask it of every plug they meet.
    virtual KVizObject* AsVizObject() { return nullptr; }

protected:
    KVizPlug() = default;
    KVizPlug(const KVizPlug&) = default;
    KVizPlug& operator=(const KVizPlug&) = default;
};

// The plug as a scene object, or null (for a null plug too).
inline KVizObject* KVizAsObject(KVizPlug* plug) {
    return plug ? plug->AsVizObject() : nullptr;
}
