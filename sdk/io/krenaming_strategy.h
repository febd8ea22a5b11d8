#pragma once
// Renaming strategies: turn object names into names a target accepts, one name record at a time.
// KNumberRenamingStrategy makes names unique by appending a number; the readers and writers of the
// formats that need unique names keep one for the length of a read or write.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/kviz_object.h"
#include "core/support/klarge_blocks.h"
#include "core/support/kstring.h"

class KRenamingStrategy {
public:
    KRenamingStrategy() = default;
    KRenamingStrategy(const KRenamingStrategy&) = delete;
    KRenamingStrategy& operator=(const KRenamingStrategy&) = delete;
    virtual ~KRenamingStrategy() = default;

    // Forgets every name recorded so far.
    virtual void Clear() = 0;
    // Renames the record's current name; true when the name was changed to avoid a clash.
    virtual bool Rename(KVizObjectName& name) = 0;
    // A new strategy of the same kind, owned by the caller.
    virtual KRenamingStrategy* Clone() = 0;
};

// Names met, each with a count, in one open-addressed table whose slots point into one run of
// name bytes: a read of many objects records many names, and a table of nodes would cost an
// allocation (and a free) for each of them. Names are never removed, only all at once.
class KNameRepeats {
public:
    // The count recorded for the name, the name added with a count of zero when it is new
    // (added tells which). The reference stays good until the next call. Throws bad_alloc,
    // changing nothing, when the table cannot grow.
    int& Find(std::string_view name, bool& added);
    // The name recorded under the count Find gave last.
    std::string_view LastName() const { return NameOf(mSlots[mLast]); }
    // Room for that many names without growing the table (the bytes still grow as they come).
    void Reserve(std::size_t names);
    void Clear();

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        int repeats = 0;
        bool used = false;
    };
    std::string_view NameOf(const Slot& slot) const {
        return std::string_view(mBytes).substr(slot.offset, slot.length);
    }
    // The slot holding the name, or the free slot it would take.
    std::size_t Probe(std::string_view name, std::uint64_t hash) const;
    void Rebuild(std::size_t slots);

    // A power of two, at most half full; a read of many objects makes it megabytes, kept for the
    // next read once freed.
    KLargeArray<Slot> mSlots;
    std::size_t mUsed = 0;
    std::size_t mLast = 0;
    std::string mBytes;  // every name, one after another
};

// The first name of each kind is kept; every later name equal to it (byte for byte) gets the
// number of earlier repeats appended: Cube, Cube1, Cube2. Names produced here are not recorded,
// so a later object already called Cube1 keeps that name.
class KNumberRenamingStrategy : public KRenamingStrategy {
public:
    KNumberRenamingStrategy() = default;

    void Clear() override;
    bool Rename(KVizObjectName& name) override;
    KRenamingStrategy* Clone() override;
    // Room for that many names, for a reader that knows how many objects it is about to name.
    void Reserve(std::size_t names) { mRepeats.Reserve(names); }

private:
    // Each name met with the number of its repeats so far.
    KNameRepeats mRepeats;
};
