/*
 * Hands out ids to objects and to their properties, and finds either again by id. Each of the two
 * kinds has an id set and a table that change together: TakeId marks the bit and fills the slot,
 * GiveBackId empties both. AddObject registers the object before its properties, and RemoveObject
 * undoes this in the opposite order. The tables hold plain pointers, and nothing here deletes what
 * they point to.
 */
#include "core/plug/kworld.h"

#include <climits>
#include <new>

namespace {

KWorld* gWorld = nullptr;

// Claims the lowest free id of the set and enters the item at it in the table.
template <class Item>
int TakeId(KIdBitSet& ids, std::vector<Item*>& table, Item* item, int maxId) {
    const int id = ids.FindFreeId();
    // Checked before the bit is set, so a refused id leaves the set and the table unchanged; maxId
    // itself can still be handed out.
    if (id < 0 || id > maxId) return -1;
    ids.SetBit(id);
    if (static_cast<std::size_t>(id) >= table.size()) table.resize(std::size_t(id) + 1, nullptr);
    table[static_cast<std::size_t>(id)] = item;
    return id;
}

// Frees the id when the table entry is the item itself.
template <class Item>
bool GiveBackId(KIdBitSet& ids, std::vector<Item*>& table, const Item* item, int id) {
    if (id < 0 || static_cast<std::size_t>(id) >= table.size()) return false;
    // An id that now belongs to another item must stay with it, so only a matching entry is
    // cleared.
    if (table[static_cast<std::size_t>(id)] != item) return false;
    table[static_cast<std::size_t>(id)] = nullptr;
    ids.ClearBit(id);
    return true;
}

}  // namespace

KWorld* GetWorld() {
    return gWorld;
}

void SetWorld(KWorld* world) {
    gWorld = world;
}

KWorld* KWorld::Create() {
    return new (std::nothrow) KWorld();
}

void KWorld::Destroy(KWorld* world) {
    delete world;
}

KWorld::~KWorld() = default;

int KWorld::AddObject(IKWorldObject* object) {
    if (!object) return -1;
    const int id = TakeId(mObjectIds, mObjects, object, INT_MAX);
    if (id < 0) return -1;
    object->SetWorldRegistration(this, id);
    AddProperties(object);
    return id;
}

void KWorld::AddProperties(IKWorldObject* object) {
    const int count = object->GetWorldPropertyCount();
    for (int i = 0; i < count; ++i) {
        IKWorldProperty* property = object->GetWorldPropertyAt(i);
        if (!property) continue;
        const int id = TakeId(mPropertyIds, mProperties, property, kMaxPropertyId);
        // When no id could be taken the property is not told, and the loop goes on with the next
        // one.
        if (id >= 0) property->SetWorldPropertyId(id);
    }
}

void KWorld::RemoveObject(IKWorldObject* object) {
    if (!object) return;
    RemoveProperties(object);
    // Read before the next call overwrites it with -1; GiveBackId needs the old id to find the
    // slot.
    const int id = object->GetWorldObjectId();
    object->SetWorldRegistration(nullptr, -1);
    GiveBackId(mObjectIds, mObjects, object, id);
}

void KWorld::RemoveProperties(IKWorldObject* object) {
    const int count = object->GetWorldPropertyCount();
    for (int i = 0; i < count; ++i) {
        IKWorldProperty* property = object->GetWorldPropertyAt(i);
        if (!property) continue;
        const int id = property->GetWorldPropertyId();
        if (id < 0) continue;
        property->SetWorldPropertyId(-1);
        GiveBackId(mPropertyIds, mProperties, property, id);
    }
}

IKWorldObject* KWorld::GetObject(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= mObjects.size()) return nullptr;
    return mObjects[static_cast<std::size_t>(id)];
}

IKWorldProperty* KWorld::GetProperty(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= mProperties.size()) return nullptr;
    return mProperties[static_cast<std::size_t>(id)];
}
