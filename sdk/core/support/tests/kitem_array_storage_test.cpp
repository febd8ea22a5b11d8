// Where item arrays' buffers come from: the hooks, unless an installed source serves the size and
// the thread is inside a Taking scope. A buffer keeps its items wherever it moves, and goes back
// to where it came from, inside a scope or not. Objects of the classes that take their storage as
// arrays do follow the same rules, and go back even when their construction fails.
#include "core/support/kitem_array_storage.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/support/kitem_array.h"
#include "memory_hook_guard.h"

namespace {

// A source of a few 1 KB slots in static storage, serving requests of 200 to 1024 bytes while it
// is not told to refuse; it counts what is out. Installed once for the whole test program, as a
// source stays installed.
class SlotSource {
public:
    static constexpr std::size_t kSlotBytes = 1024;
    static constexpr int kSlots = 8;

    static void InstallOnce() {
        KItemArrayStorage::Install({&Take, &Give, &Holds});
        // A second source is ignored: the first one's buffers may be out.
        KItemArrayStorage::Install({&Refuse, &Give, &Holds});
    }
    static int Out() { return static_cast<int>(Used().count()); }
    static bool& Refusing() {
        static bool refusing = false;
        return refusing;
    }
    static bool Holds(const void* block) noexcept {
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        const auto start = reinterpret_cast<std::uintptr_t>(Slots());
        return at >= start && at < start + kSlots * kSlotBytes && Used()[(at - start) / kSlotBytes];
    }

private:
    static unsigned char (*Slots())[kSlotBytes] {
        alignas(16) static unsigned char slots[kSlots][kSlotBytes];
        return slots;
    }
    static std::bitset<kSlots>& Used() {
        static std::bitset<kSlots> used;
        return used;
    }
    static void* Take(std::size_t bytes) noexcept {
        if (Refusing() || bytes < 200 || bytes > kSlotBytes) return nullptr;
        for (int i = 0; i < kSlots; ++i) {
            if (Used()[i]) continue;
            Used()[i] = true;
            // Contents unspecified: what a previous array left.
            std::memset(Slots()[i], 0xA5, kSlotBytes);
            return Slots()[i];
        }
        return nullptr;
    }
    static void* Refuse(std::size_t) noexcept { return nullptr; }
    static void Give(void* block) noexcept {
        const auto at =
            reinterpret_cast<std::uintptr_t>(block) - reinterpret_cast<std::uintptr_t>(Slots());
        Used()[at / kSlotBytes] = false;
    }
};

class KItemArrayStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        SlotSource::InstallOnce();
        SlotSource::Refusing() = false;
        ASSERT_EQ(SlotSource::Out(), 0);
    }
    void TearDown() override { EXPECT_EQ(SlotSource::Out(), 0) << "a buffer was not given back"; }
};

// n items 0, 1, ... appended one by one (8 bytes each).
void Fill(KArrayTemplate<std::int64_t>& array, int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(array.Add(i), i);
}

void ExpectItems(const KArrayTemplate<std::int64_t>& array, int n) {
    ASSERT_EQ(array.GetCount(), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(array[i], i) << "item " << i;
}

TEST_F(KItemArrayStorageTest, ArraysTakeTheSourceOnlyInsideAScopeAndForTheSizesItServes) {
    struct Case {
        const char* what;
        bool taking;
        int items;  // appended one by one, 8 bytes each, blocks of 16 items
        bool sourced;
    } const cases[] = {
        {"outside a scope", false, 40, false},
        {"a buffer the source finds too small", true, 5, false},
        {"a buffer the source serves", true, 40, true},
        {"a buffer grown past what the source serves", true, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KArrayTemplate<std::int64_t> array;
        {
            std::optional<KItemArrayStorage::Taking> taking;
            if (c.taking) taking.emplace();
            Fill(array, c.items);
        }
        ExpectItems(array, c.items);
        EXPECT_EQ(SlotSource::Holds(array.GetBuffer()), c.sourced);
        EXPECT_EQ(SlotSource::Out(), c.sourced ? 1 : 0);
        // The items past the count inside the blocks read as zero, as they always did (a slot
        // holds what its last array left).
        const auto* raw = static_cast<const std::int64_t*>(array.GetBuffer());
        for (int i = c.items; i < array.GetBlocks() * array.GetBlockSize(); ++i)
            ASSERT_EQ(raw[i], 0) << "item " << i;
        array.Clear();
        EXPECT_EQ(SlotSource::Out(), 0);
    }
}

// A fresh array of 40 items made at once asks for one buffer of 48 items: 384 bytes.
constexpr std::size_t kMadeAtOnceBytes = 384;

// A fresh array of 40 items made at once; whether the source holds its buffer.
bool MadeFromSource(KArrayTemplate<std::int64_t>& array) {
    EXPECT_TRUE(array.AddMultiple(40));
    return SlotSource::Holds(array.GetBuffer());
}

TEST_F(KItemArrayStorageTest, AScopeAsksTheSourceOnceItsArraysHaveSpentItsHeapAllowance) {
    struct Case {
        const char* what;
        std::size_t heapFirst;
        int before;  // arrays made in the scope before the one looked at
        bool sourced;
    } const cases[] = {
        {"no allowance", 0, 0, true},
        {"an allowance the first array spends", kMadeAtOnceBytes, 0, false},
        {"an allowance spent exactly", 2 * kMadeAtOnceBytes, 2, true},
        {"an allowance not yet spent", 2 * kMadeAtOnceBytes + 1, 2, false},
        {"an allowance overspent", 2 * kMadeAtOnceBytes + 1, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<KArrayTemplate<std::int64_t>> arrays(static_cast<std::size_t>(c.before) + 1);
        {
            const KItemArrayStorage::Taking taking(c.heapFirst);
            for (int i = 0; i < c.before; ++i) EXPECT_FALSE(MadeFromSource(arrays[i]));
            EXPECT_EQ(MadeFromSource(arrays.back()), c.sourced);
        }
        EXPECT_EQ(SlotSource::Out(), c.sourced ? 1 : 0);
    }
}

TEST_F(KItemArrayStorageTest, AScopeInsideAnotherHasItsOwnAllowanceAndTheOuterOneResumesAfterIt) {
    std::vector<KArrayTemplate<std::int64_t>> arrays(6);
    {
        const KItemArrayStorage::Taking outer(2 * kMadeAtOnceBytes + 1);
        EXPECT_FALSE(MadeFromSource(arrays[0]));
        {
            const KItemArrayStorage::Taking inner;
            EXPECT_TRUE(MadeFromSource(arrays[1]));
        }
        // What the outer scope had left (one array's worth and a byte) is still to spend.
        EXPECT_FALSE(MadeFromSource(arrays[2]));
        EXPECT_FALSE(MadeFromSource(arrays[3]));
        EXPECT_TRUE(MadeFromSource(arrays[4]));
    }
    EXPECT_FALSE(MadeFromSource(arrays[5]));
    // A new scope starts on its own allowance, not what the last one left.
    {
        const KItemArrayStorage::Taking again(kMadeAtOnceBytes);
        KArrayTemplate<std::int64_t> array;
        EXPECT_FALSE(MadeFromSource(array));
    }
    EXPECT_EQ(SlotSource::Out(), 2);
}

TEST_F(KItemArrayStorageTest, ABufferKeepsItsItemsAsItMovesBetweenTheSourceAndTheHooks) {
    KArrayTemplate<std::int64_t> array;
    Fill(array, 10);  // on the heap
    {
        const KItemArrayStorage::Taking taking;
        for (int i = 10; i < 40; ++i) ASSERT_EQ(array.Add(i), i);  // moves into the source
        EXPECT_TRUE(SlotSource::Holds(array.GetBuffer()));
        ExpectItems(array, 40);
    }
    // Grown outside the scope, it moves back to the hooks and its slot goes back.
    for (int i = 40; i < 100; ++i) ASSERT_EQ(array.Add(i), i);
    EXPECT_FALSE(SlotSource::Holds(array.GetBuffer()));
    EXPECT_EQ(SlotSource::Out(), 0);
    ExpectItems(array, 100);

    // Shrunk to fewer blocks, it takes a smaller slot inside a scope and leaves the source outside.
    KArrayTemplate<std::int64_t> shrunk;
    {
        const KItemArrayStorage::Taking taking;
        Fill(shrunk, 100);
        ASSERT_TRUE(SlotSource::Holds(shrunk.GetBuffer()));
        ASSERT_TRUE(shrunk.Resize(64));
        ASSERT_TRUE(SlotSource::Holds(shrunk.GetBuffer()));
        EXPECT_EQ(SlotSource::Out(), 1);
    }
    ASSERT_TRUE(shrunk.Resize(40));
    EXPECT_FALSE(SlotSource::Holds(shrunk.GetBuffer()));
    ExpectItems(shrunk, 40);
}

TEST_F(KItemArrayStorageTest, AMovedArrayTakesItsSourcedBufferAlongAndGivesItBackOnce) {
    const KItemArrayStorage::Taking taking;
    KArrayTemplate<std::int64_t> first;
    Fill(first, 40);
    KArrayTemplate<std::int64_t> second(std::move(first));
    EXPECT_EQ(first.GetBuffer(), nullptr);
    ExpectItems(second, 40);
    KArrayTemplate<std::int64_t> third;
    Fill(third, 50);
    EXPECT_EQ(SlotSource::Out(), 2);
    third = std::move(second);
    EXPECT_EQ(SlotSource::Out(), 1);
    ExpectItems(third, 40);
}

TEST_F(KItemArrayStorageTest, WhenNeitherTheSourceNorTheHooksGiveStorageTheArrayStaysAsItWas) {
    MemoryHookGuard hooks;
    {
        // A fresh buffer: the source refuses, then the hooks.
        const KItemArrayStorage::Taking taking;
        SlotSource::Refusing() = true;
        hooks.FailAfter(0);
        KArrayTemplate<std::int64_t> array;
        EXPECT_EQ(array.Add(1), -1);
        EXPECT_EQ(array.GetBuffer(), nullptr);
        EXPECT_EQ(array.GetCount(), 0);
        hooks.NeverFail();
        SlotSource::Refusing() = false;
    }
    // A sourced buffer that must leave the source (grown past it) when the hooks refuse.
    KArrayTemplate<std::int64_t> array;
    {
        const KItemArrayStorage::Taking taking;
        Fill(array, 40);
    }
    void* const before = array.GetBuffer();
    const int blocks = array.GetBlocks();
    hooks.FailAfter(0);
    EXPECT_FALSE(array.AddMultiple(200));
    for (int i = 40; i < 48; ++i) array.Add(i);  // within the blocks it holds: no storage needed
    hooks.NeverFail();
    EXPECT_EQ(array.GetBuffer(), before);
    EXPECT_EQ(array.GetBlocks(), blocks);
    ExpectItems(array, 48);
    // With the hooks back, it moves and gives its slot back.
    ASSERT_TRUE(array.AddMultiple(200));
    EXPECT_EQ(SlotSource::Out(), 0);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(array[i], i);
}

// Objects whose storage the source serves or finds too small; one whose construction fails.
struct Served {
    TREVANE_OBJECTS_FROM_ARRAY_STORAGE();
    std::int64_t items[75] = {};  // 600 bytes
};
struct TooSmall {
    TREVANE_OBJECTS_FROM_ARRAY_STORAGE();
    std::int64_t items[8] = {};
};
struct FailingToBuild {
    TREVANE_OBJECTS_FROM_ARRAY_STORAGE();
    FailingToBuild() { throw std::runtime_error("not built"); }
    std::int64_t items[75] = {};
};

TEST_F(KItemArrayStorageTest, ObjectsTakeTheSourceAsArraysDoAndGiveItBackWhereverTheyAreDeleted) {
    struct Case {
        const char* what;
        bool taking;
        std::size_t heapFirst;
        bool small;
        bool nothrow;
        bool sourced;
    } const cases[] = {
        {"outside a scope", false, 0, false, false, false},
        {"in a scope", true, 0, false, false, true},
        {"in a scope, made without throwing", true, 0, false, true, true},
        {"in a scope, too small for the source", true, 0, true, false, false},
        {"in a scope, its heap allowance unspent", true, sizeof(Served) + 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Served> served;
        std::unique_ptr<TooSmall> small;
        {
            std::optional<KItemArrayStorage::Taking> taking;
            if (c.taking) taking.emplace(c.heapFirst);
            if (c.small)
                small.reset(c.nothrow ? new (std::nothrow) TooSmall : new TooSmall);
            else
                served.reset(c.nothrow ? new (std::nothrow) Served : new Served);
        }
        const void* object = c.small ? static_cast<const void*>(small.get()) : served.get();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(SlotSource::Holds(object), c.sourced);
        EXPECT_EQ(SlotSource::Out(), c.sourced ? 1 : 0);
        // Deleted outside the scope, the object still goes back where it came from.
        served.reset();
        small.reset();
        EXPECT_EQ(SlotSource::Out(), 0);
    }
}

TEST_F(KItemArrayStorageTest,
       AnObjectSpendsTheScopesHeapAllowanceAndAFailedOneGivesItsStorageBack) {
    {
        const KItemArrayStorage::Taking taking(sizeof(Served));
        const std::unique_ptr<Served> first(new Served);
        EXPECT_FALSE(SlotSource::Holds(first.get()));
        // The first object spent the allowance: the next array asks the source.
        KArrayTemplate<std::int64_t> array;
        EXPECT_TRUE(MadeFromSource(array));
    }
    const KItemArrayStorage::Taking taking;
    EXPECT_THROW(new FailingToBuild, std::runtime_error);
    EXPECT_EQ(SlotSource::Out(), 0);
    EXPECT_THROW(new (std::nothrow) FailingToBuild, std::runtime_error);
    EXPECT_EQ(SlotSource::Out(), 0);
}

}  // namespace
