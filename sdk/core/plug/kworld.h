#pragma once
// KWorld: the process-wide registry of the older layer's objects and properties. It hands every
// registered object a small object id and every property that asks for one a property id, keeps
// tables from id to object and to property, and reuses the lowest free id first.

#include <vector>

#include "core/plug/kid_bit_set.h"

class KWorld;

// What the registry reads and writes on a property that takes a world property id (its
// descriptor's flag 0x10). The property keeps the id; -1 means none.
class IKWorldProperty {
public:
    virtual int GetWorldPropertyId() const = 0;
    virtual void SetWorldPropertyId(int id) = 0;

protected:
    virtual ~IKWorldProperty() = default;
};

// What the registry reads and writes on an object it registers: where the object keeps its world
// and its object id, and its property list.
class IKWorldObject {
public:
    virtual int GetWorldObjectId() const = 0;
    virtual void SetWorldRegistration(KWorld* world, int objectId) = 0;
    virtual int GetWorldPropertyCount() const = 0;
    // The property at the index when it takes a world property id; null otherwise.
    virtual IKWorldProperty* GetWorldPropertyAt(int index) = 0;

protected:
    virtual ~IKWorldObject() = default;
};

class KWorld {
public:
    // Property ids are kept in a signed 16-bit field: a property beyond this many gets none.
    static constexpr int kMaxPropertyId = 32767;

    // Null when the world cannot be allocated.
    static KWorld* Create();
    // Null is allowed. Objects still registered are not told.
    static void Destroy(KWorld* world);
    virtual ~KWorld();
    KWorld(const KWorld&) = delete;
    KWorld& operator=(const KWorld&) = delete;

    // Registers the object and its id-taking properties; answers the object id, -1 when no id
    // is left.
    int AddObject(IKWorldObject* object);
    // Gives back the ids of the object and of its properties. An object that does not hold the
    // id it names (never registered here, or already removed) changes no table entry.
    void RemoveObject(IKWorldObject* object);

    // Null for an id without an entry. The tables never shrink.
    IKWorldObject* GetObject(int id) const;
    IKWorldProperty* GetProperty(int id) const;
    int GetObjectTableSize() const { return static_cast<int>(mObjects.size()); }
    int GetPropertyTableSize() const { return static_cast<int>(mProperties.size()); }
    const KIdBitSet& GetObjectIds() const { return mObjectIds; }
    const KIdBitSet& GetPropertyIds() const { return mPropertyIds; }

private:
    KWorld() = default;
    void AddProperties(IKWorldObject* object);
    void RemoveProperties(IKWorldObject* object);

    KIdBitSet mObjectIds;
    std::vector<IKWorldObject*> mObjects;
    KIdBitSet mPropertyIds;
    std::vector<IKWorldProperty*> mProperties;
};

// The process-wide world: null while the SDK is not started.
KWorld* GetWorld();
void SetWorld(KWorld* world);
