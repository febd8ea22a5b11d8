// The I/O plug-in registry: registration from info callbacks, the look-ups with their edge cases,
// building readers and writers by index, and the process's registry shared by reference count
// across managers and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/kviz_io_plugin_registry.h"
#include "io/tests/kviz_io_test_support.h"

namespace {

// Built on first use and then shared by the look-up tests, which take it as const and so cannot
// add entries that would shift the indexes another test expects.
KVizIOPluginRegistry& TestRegistry() {
    static KVizIOPluginRegistry registry(&test_format::Register);
    return registry;
}

// ---- registration -----------------------------------------------------------------------------

const void* EmptyInfo(int kind, int) {
    // Lists end with a null pointer, so this one is present but has no entries. It is a different
    // case from NoListInfo, which gives no list at all; registration must cope with both.
    static const char* const none[] = {nullptr};
    return kind == KVizIOPluginRegistry::eInfoExtensions ? none : nullptr;
}
const void* NoListInfo(int, int) {
    return nullptr;
}
// Three entries, the descriptions of only the first.
const void* ShortDescriptionsInfo(int kind, int) {
    static const char* const extensions[] = {"a", "b", "c", nullptr};
    static const char* const descriptions[] = {"A (*.a)", nullptr};
    if (kind == KVizIOPluginRegistry::eInfoExtensions) return extensions;
    if (kind == KVizIOPluginRegistry::eInfoDescriptions) return descriptions;
    return nullptr;
}

// Does nothing when run. The tests use its address to tell which registrar is installed.
void EmptyRegistrar(KVizIOPluginRegistry&) {}

// A create callback is a plain function pointer and cannot carry state, so what it received is
// left in a global.
int gLastSubIndex = -1;
KVizWriter* RecordSubIndex(KVizSdkManagerBase*, KVizExporter*, int subIndex) {
    gLastSubIndex = subIndex;
    // Returning null is enough, as the test looks at the sub-index and needs no writer.
    return nullptr;
}

TEST(KVizIOPluginRegistry, ARegistrationWithoutExtensionsAddsNothing) {
    KVizIOPluginRegistry registry;
    for (KVizIOInfoCallback info : {&EmptyInfo, &NoListInfo}) {
        // Both start at 7, a value no empty registration would give, so the -1 and 0 below prove
        // that the outputs are written even when nothing is added.
        int first = 7;
        int count = 7;
        registry.RegisterReader(&test_format::CreateTextReader, info, first, count);
        EXPECT_EQ(first, -1);
        EXPECT_EQ(count, 0);
        registry.RegisterWriter(&test_format::CreateTextWriter, info, first, count);
        EXPECT_EQ(first, -1);
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(registry.GetReaderCount(), 0);
    EXPECT_EQ(registry.GetWriterCount(), 0);
    // Without entries there is no native format, and -1 says so; 0 would name a real entry.
    EXPECT_EQ(registry.GetNativeReaderIndex(), -1);
    EXPECT_EQ(registry.GetNativeWriterIndex(), -1);
}

TEST(KVizIOPluginRegistry, EntriesFollowTheRegistrationsInOrder) {
    KVizIOPluginRegistry registry;
    int first = -1;
    int count = 0;
    registry.RegisterWriter(&RecordSubIndex, &test_format::TextInfo, first, count);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 1);
    registry.RegisterWriter(&RecordSubIndex, &ShortDescriptionsInfo, first, count);
    // The second registration starts where the first ended: one entry before it, so its three take
    // the indexes 1 to 3.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(registry.GetWriterCount(), 4);
    EXPECT_STREQ(registry.GetWriterEntry(1)->mDescription, "A (*.a)");
    // The description list is shorter than the extension list. Reading has to stop at its null
    // end, and the remaining entries get no description.
    EXPECT_EQ(registry.GetWriterEntry(2)->mDescription, nullptr) << "past the descriptions' end";
    // Entries without a description are also in the list, so the search must pass over null
    // descriptions.
    EXPECT_EQ(registry.FindWriterByDescription("A (*.A)"), 1);

    // The create callback gets the entry's index within its registration.
    for (int index : {0, 1, 2, 3}) {
        // Reset in each round, so that a callback that was not called shows up as -1 and not as
        // the number left by the round before.
        gLastSubIndex = -1;
        EXPECT_EQ(registry.CreateWriter(nullptr, nullptr, index), nullptr);
        // The sub-index is the entry's index less the first of its registration. Index 0 gives 0 -
        // 0 = 0, and 1, 2, 3 give 0, 1, 2, since their registration starts at 1.
        EXPECT_EQ(gLastSubIndex, index == 0 ? 0 : index - 1) << index;
    }
}

TEST(KVizIOPluginRegistry, TheTestRegistrationHasItsEntriesAndNativeIndexes) {
    const KVizIOPluginRegistry& registry = TestRegistry();
    ASSERT_EQ(registry.GetReaderCount(), 2);
    ASSERT_EQ(registry.GetWriterCount(), 3);
    EXPECT_EQ(registry.GetNativeReaderIndex(), 0);
    EXPECT_EQ(registry.GetNativeWriterIndex(), 0);
    const KVizWriterEntry* ascii = registry.GetWriterEntry(1);
    EXPECT_STREQ(ascii->mExtension, "tvz");
    // The ASCII writer shares a registration with the binary one at 0, so its sub-index is 1 - 0 =
    // 1.
    EXPECT_EQ(ascii->mFirstIndex, 0);
    ASSERT_NE(ascii->mVersionNames, nullptr);
    EXPECT_STREQ(ascii->mVersionNames[0], "TVZ1");
    EXPECT_EQ(registry.GetWriterEntry(2)->mVersionNames, nullptr);
    // The text writer opens a registration of its own, so its first index is its own index.
    EXPECT_EQ(registry.GetWriterEntry(2)->mFirstIndex, 2);
}

// ---- look-ups ---------------------------------------------------------------------------------

TEST(KVizIOPluginRegistry, LookUpsIgnoreLetterCaseAndAnswerMinusOneWhenNothingMatches) {
    const KVizIOPluginRegistry& registry = TestRegistry();
    // The same text goes through both look-ups, so a row also shows that an extension is not taken
    // for a description, nor the reverse.
    struct Case {
        const char* text;
        int reader;  // by extension
        int writer;  // by description
    };
    // "tv" and "tvzz" differ from "tvz" by one letter at the end, which rules out matching by
    // prefix in either direction. Empty and null text match nothing.
    const Case cases[] = {
        {"tvz", 0, -1},
        {"TVZ", 0, -1},
        {"TxT", 1, -1},
        {"tv", -1, -1},
        {"tvzz", -1, -1},
        {"", -1, -1},
        {nullptr, -1, -1},
        {"Test binary (*.tvz)", -1, 0},
        {"TEST ASCII (*.TVZ)", -1, 1},
        {"test text (*.txt)", -1, 2},
        {"Test VIZ (*.tvz)", -1, -1},  // the reader's description
    };
    for (const Case& c : cases) {
        const std::string what = c.text ? c.text : "null";
        EXPECT_EQ(registry.FindReaderByExtension(c.text), c.reader) << what;
        EXPECT_EQ(registry.FindWriterByDescription(c.text), c.writer) << what;
    }
}

TEST(KVizIOPluginRegistry, DetectionLooksAtTheTextAfterTheLastDotOnly) {
    const KVizIOPluginRegistry& registry = TestRegistry();
    // The flag and the index are separate results. The index is written once there is a dot to
    // look after, even when no reader is found, and is left alone when there is none.
    struct Case {
        const char* name;
        bool found;
        int index;  // 42: left as it was
    };
    // The text after the last dot may contain a folder separator: "my.folder/scene" is searched as
    // "folder/scene", which matches no reader and gives -1. In "archive.tvz.bak" just "bak"
    // counts.
    const Case cases[] = {
        {"scene.TXT", true, 1},         {"c:/my.files/scene.tvz", true, 0},
        {"my.folder/scene", false, -1}, {"my.folder\\scene", false, -1},
        {"archive.tvz.bak", false, -1}, {"scene.", false, -1},
        {"scene", false, 42},           {"", false, 42},
        {nullptr, false, 42},
    };
    for (const Case& c : cases) {
        // 42 is no valid result here, so it tells an untouched index from one set to -1.
        int index = 42;
        EXPECT_EQ(registry.DetectReaderForFileName(c.name, index), c.found)
            << (c.name ? c.name : "null");
        EXPECT_EQ(index, c.index) << (c.name ? c.name : "null");
    }
}

TEST(KVizIOPluginRegistry, IndexesOutsideTheEntriesGiveNothing) {
    const KVizIOPluginRegistry& registry = TestRegistry();
    // There are three writers and two readers, so 3 is the first bad writer index and is past the
    // readers too.
    for (int index : {-1000, -1, 3, 9, 1 << 30}) {
        EXPECT_EQ(registry.CreateWriter(nullptr, nullptr, index), nullptr) << index;
        EXPECT_EQ(registry.CreateReader(nullptr, nullptr, index), nullptr) << index;
        EXPECT_FALSE(registry.IsNativeWriter(index)) << index;
        EXPECT_FALSE(registry.IsNativeReader(index)) << index;
        EXPECT_EQ(registry.GetWriterExtension(index), nullptr) << index;
    }
    // Both entries of the native registration count as native, not just the one
    // GetNativeWriterIndex returns.
    EXPECT_TRUE(registry.IsNativeWriter(1));
    EXPECT_FALSE(registry.IsNativeWriter(2));
    EXPECT_TRUE(registry.IsNativeReader(0));
    EXPECT_FALSE(registry.IsNativeReader(1));
    EXPECT_STREQ(registry.GetWriterExtension(2), "txt");
    EXPECT_NE(registry.CreateWriter(nullptr, nullptr, 2), nullptr);

    // An entry without a create callback builds nothing.
    KVizIOPluginRegistry bare;
    int first = -1;
    int count = 0;
    bare.RegisterWriter(nullptr, &test_format::TextInfo, first, count);
    // The entry is registered despite its null callback, so the null below comes from the callback
    // and not from an empty registry.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(bare.CreateWriter(nullptr, nullptr, 0), nullptr);
}

// ---- the process's registry -------------------------------------------------------------------

// Installs the test registrar for the length of a test, and checks that nothing else holds the
// process's registry meanwhile.
class KVizProcessRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A count above zero would mean that a registry built by another registrar is still alive,
        // and the registrar installed next would have no effect on it.
        ASSERT_EQ(KVizIOPluginRegistryGetReferenceCount(), 0);
        mPrevious = KVizIOPluginRegistrySetRegistrar(&test_format::Register);
    }
    void TearDown() override {
        // The previous registrar is put back before the checks, so tests that follow find what was
        // there before even if this one left a reference behind.
        KVizIOPluginRegistrySetRegistrar(mPrevious);
        EXPECT_EQ(KVizIOPluginRegistryGetReferenceCount(), 0);
        EXPECT_EQ(KVizIOPluginRegistryGet(), nullptr);
    }
    KVizFormatRegistrar mPrevious = nullptr;
};

TEST_F(KVizProcessRegistryTest, TheLastReleaseDestroysAndTheNextAcquireRebuilds) {
    // The counter is shared by everything that runs the test registrar, so the test compares with
    // its value at the start.
    const int registrations = test_format::Seen().mRegistrations;
    KVizIOPluginRegistryRelease();
    // The surplus release must not take the count to -1, or the acquire below would bring it to 0
    // and not to 1.
    EXPECT_EQ(KVizIOPluginRegistryGetReferenceCount(), 0) << "a release without an acquire";

    KVizIOPluginRegistryAcquire();
    KVizIOPluginRegistry* first = KVizIOPluginRegistryGet();
    ASSERT_NE(first, nullptr);
    KVizIOPluginRegistryAcquire();
    EXPECT_EQ(KVizIOPluginRegistryGet(), first);
    EXPECT_EQ(KVizIOPluginRegistryGetReferenceCount(), 2);
    // Two acquires ran the registrar once: it runs when the registry is built, not each time it is
    // acquired.
    EXPECT_EQ(test_format::Seen().mRegistrations, registrations + 1);

    // A registrar installed now waits for the next registry.
    EXPECT_EQ(KVizIOPluginRegistrySetRegistrar(nullptr), &test_format::Register);
    // The count drops from 2 to 1, so the same registry, with its three writers, stays in place
    // although the registrar has been removed.
    KVizIOPluginRegistryRelease();
    EXPECT_EQ(KVizIOPluginRegistryGet(), first);
    EXPECT_EQ(first->GetWriterCount(), 3);
    // The count reaches 0 here and the registry is destroyed, which clears the way for the new
    // registrar setting.
    KVizIOPluginRegistryRelease();
    EXPECT_EQ(KVizIOPluginRegistryGet(), nullptr);

    KVizIOPluginRegistryAcquire();
    ASSERT_NE(KVizIOPluginRegistryGet(), nullptr);
    EXPECT_EQ(KVizIOPluginRegistryGet()->GetWriterCount(), 0) << "built without a registrar";
    KVizIOPluginRegistryRelease();
}

TEST_F(KVizProcessRegistryTest, AnInstalledRegistrarDoesNotReplaceOneSetBefore) {
    EXPECT_FALSE(KVizIOPluginRegistryInstallRegistrar(&EmptyRegistrar));
    // Install declined, and the value returned here proves that it also left the earlier registrar
    // in place. Setting null empties the slot for the next call.
    EXPECT_EQ(KVizIOPluginRegistrySetRegistrar(nullptr), &test_format::Register);
    EXPECT_TRUE(KVizIOPluginRegistryInstallRegistrar(&EmptyRegistrar));
    // Puts the test registrar back for TearDown and shows, by what it returns, that the second
    // install took effect.
    EXPECT_EQ(KVizIOPluginRegistrySetRegistrar(&test_format::Register), &EmptyRegistrar);
}

// The managers are destroyed in the order they were built, so the one that caused the registry to
// be built goes first and the registry must survive it.
TEST_F(KVizProcessRegistryTest, ManagersShareOneRegistryWhoeverBuildsThem) {
    auto first = std::make_unique<KVizSdkManager>();
    KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    ASSERT_NE(registry, nullptr);
    // A manager brings its own formats only if no registrar is set; here the test's is, and it
    // registers two readers.
    EXPECT_EQ(registry->GetReaderCount(), 2) << "the test registrar, not the SDK's formats";
    auto second = std::make_unique<KVizSdkManager>();
    EXPECT_EQ(KVizIOPluginRegistryGet(), registry);
    first.reset();
    EXPECT_EQ(KVizIOPluginRegistryGet(), registry);
    second.reset();
    EXPECT_EQ(KVizIOPluginRegistryGet(), nullptr);
}

// With four threads and 2000 rounds each there are 8000 acquires and as many releases, and the
// count passes through 0 again and again. Building and destroying therefore also compete with each
// other. TearDown checks that the count ends at 0.
TEST_F(KVizProcessRegistryTest, ThreadsAcquiringAndReleasingAtOnceKeepTheCount) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    // Threads wait on this flag so that they start together; otherwise the first could be done
    // before the last is created.
    std::atomic<bool> go{false};
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                KVizIOPluginRegistryAcquire();
                // Held: it exists and is complete.
                const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
                // Three writers is the full registration, so a registry seen while still being
                // filled would be counted here as well as a missing one. The counter is atomic
                // because all threads add to it.
                if (!registry || registry->GetWriterCount() != 3) ++missing;
                KVizIOPluginRegistryRelease();
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(missing, 0);
}

// The registry is built by one thread and destroyed by another. The promises fix the order: first
// manager built, second built, first destroyed, second destroyed.
TEST_F(KVizProcessRegistryTest, ManagersBuiltAndDestroyedOnTwoThreadsShareTheRegistry) {
    // One thread at a time works with the SDK; the managers change hands between them.
    std::promise<KVizIOPluginRegistry*> firstBuilt;
    // These two carry no value; they only pass the turn from one thread to the other.
    std::promise<void> secondBuilt;
    std::promise<void> firstDestroyed;
    KVizIOPluginRegistry* seenBySecond = nullptr;
    KVizIOPluginRegistry* afterFirstWent = nullptr;
    std::thread one([&] {
        auto manager = std::make_unique<KVizSdkManager>();
        firstBuilt.set_value(KVizIOPluginRegistryGet());
        // The first manager must stay until the second holds its reference. Without the wait the
        // count could fall to 0 between them, and the second would get a new registry.
        secondBuilt.get_future().wait();
        manager.reset();
        firstDestroyed.set_value();
    });
    std::thread two([&] {
        KVizIOPluginRegistry* registry = firstBuilt.get_future().get();
        auto manager = std::make_unique<KVizSdkManager>();
        seenBySecond = KVizIOPluginRegistryGet();
        EXPECT_EQ(seenBySecond, registry);
        secondBuilt.set_value();
        firstDestroyed.get_future().wait();
        // Read while the second manager is the last holder, so a registry tied to the thread or
        // manager that built it would be missing here.
        afterFirstWent = KVizIOPluginRegistryGet();
        manager.reset();
    });
    // Both threads use locals of this function by reference, so they must end before it returns.
    // The joins also make it correct to read the two plain pointers below.
    one.join();
    two.join();
    EXPECT_NE(seenBySecond, nullptr);
    // The same address before and after means that the registry was kept. The check above rules
    // out that both are merely null.
    EXPECT_EQ(afterFirstWent, seenBySecond);
}

}  // namespace
