#include "formats/obj/kviz_obj_group_table_internal.h"

#include <algorithm>
#include <new>

#include "formats/obj/kviz_obj_text_internal.h"

namespace {

unsigned char Lower(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

constexpr std::size_t kFirstSlots = 16;
// Slots hold an index plus one in 32 bits.
constexpr std::size_t kMostGroups = 0xFFFFFFFEu;

}  // namespace

std::uint64_t ObjGroupTable::Hash(const std::string& name) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name) hash = (hash ^ Lower(c)) * 0x100000001b3ull;
    return hash ^ (hash >> 32);
}

std::size_t ObjGroupTable::Place(const std::string& name, std::uint64_t hash) const {
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = mSlots[i];
        if (slot == 0) return i;
        const Entry& entry = mEntries[slot - 1];
        if (entry.mHash == hash && SameNoCase(entry.mName, name)) return i;
    }
}

void ObjGroupTable::MakeRoom() {
    if ((mEntries.size() + 1) * 2 <= mSlots.size()) return;
    if (mEntries.size() >= kMostGroups) throw std::bad_alloc();
    std::vector<std::uint32_t> slots(std::max(kFirstSlots, mSlots.size() * 2), 0);
    slots.swap(mSlots);
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t e = 0; e < mEntries.size(); ++e) {
        std::size_t i = static_cast<std::size_t>(mEntries[e].mHash) & mask;
        while (mSlots[i] != 0) i = (i + 1) & mask;
        mSlots[i] = static_cast<std::uint32_t>(e + 1);
    }
}

std::size_t ObjGroupTable::Find(const std::string& name) {
    const std::uint64_t hash = Hash(name);
    if (!mSlots.empty()) {
        const std::uint32_t found = mSlots[Place(name, hash)];
        if (found != 0) return found - 1;
    }
    // The slots grow first: an entry that cannot be added then leaves them only larger.
    MakeRoom();
    Entry entry;
    entry.mName = name;
    entry.mHash = hash;
    mEntries.emplace_back(std::move(entry));
    mSlots[Place(name, hash)] = static_cast<std::uint32_t>(mEntries.size());
    return mEntries.size() - 1;
}

std::vector<std::size_t> ObjGroupTable::InNameOrder() const {
    std::vector<std::size_t> order(mEntries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // No two names are the same without regard to case: the order is total.
    const ObjNoCaseLess less;
    std::sort(order.begin(), order.end(), [this, &less](std::size_t a, std::size_t b) {
        return less(mEntries[a].mName, mEntries[b].mName);
    });
    return order;
}
