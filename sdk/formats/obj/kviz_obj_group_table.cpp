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

}  // namespace

ObjGroupTable::ObjGroupTable(int perTable)
    : mPerTable(static_cast<std::size_t>(std::clamp(perTable, 1, kMostPerTable))) {}

void ObjGroupTable::CoverAll() {
    for (;;) {
        if (mTables.empty() || static_cast<std::size_t>(mTables.back().Covered()) == mPerTable) {
            if (mTables.size() * mPerTable >= mEntries.size()) return;
            mTables.emplace_back();
        }
        const std::size_t base = (mTables.size() - 1) * mPerTable;
        const std::size_t count = std::min(mEntries.size() - base, mPerTable);
        if (static_cast<std::size_t>(mTables.back().Covered()) == count) return;
        mTables.back().CoverUpTo(static_cast<int>(count), [this, base](int position) {
            return mEntries[base + static_cast<std::size_t>(position)].mHash;
        });
    }
}

std::size_t ObjGroupTable::Lookup(const std::string& name, std::uint32_t hash) const {
    for (std::size_t k = 0; k < mTables.size(); ++k) {
        const std::size_t base = k * mPerTable;
        const int found = mTables[k].FindFirst(hash, [&](int position) {
            const Entry& entry = mEntries[base + static_cast<std::size_t>(position)];
            return entry.mHash == hash && SameNoCase(entry.mName, name);
        });
        if (found >= 0) return base + static_cast<std::size_t>(found);
    }
    return mEntries.size();
}

std::size_t ObjGroupTable::Find(const std::string& name) {
    // The names compare without regard to ASCII case alone: so is the hash folded, whatever the
    // locale of the program the reader runs in.
    const std::uint32_t hash = KNameTable::HashAsciiFolded(name);
    // The group added last is put in the tables here, before the look-up: a table that cannot
    // grow then leaves the groups as they were.
    CoverAll();
    const std::size_t found = Lookup(name, hash);
    if (found < mEntries.size()) return found;
    Entry entry;
    entry.mName = name;
    entry.mHash = hash;
    mEntries.emplace_back(std::move(entry));
    return mEntries.size() - 1;
}

namespace {

// A name's first eight bytes folded to lower case, the first the highest, zeros past its end.
// Two keys that differ order their names as ObjNoCaseLess does: at the first byte that differs
// either both names go on (that byte decides) or one ends there (the shorter, a prefix of the
// other, comes first, as its zero does). Equal keys leave the order to the whole names.
std::uint64_t OrderKey(const std::string& name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        key = (key << 8) | (i < name.size() ? Lower(name[i]) : 0u);
    }
    return key;
}

}  // namespace

std::vector<std::size_t> ObjGroupTable::InNameOrder() const {
    struct Keyed {
        std::uint64_t mKey;
        std::size_t mGroup;
    };
    std::vector<Keyed> keyed(mEntries.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) keyed[i] = {OrderKey(mEntries[i].mName), i};
    // No two names are the same without regard to case: the order is total.
    const ObjNoCaseLess less;
    std::sort(keyed.begin(), keyed.end(), [this, &less](const Keyed& a, const Keyed& b) {
        if (a.mKey != b.mKey) return a.mKey < b.mKey;
        return less(mEntries[a.mGroup].mName, mEntries[b.mGroup].mName);
    });
    std::vector<std::size_t> order(keyed.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = keyed[i].mGroup;
    return order;
}
