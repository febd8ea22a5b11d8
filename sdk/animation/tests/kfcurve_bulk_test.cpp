// The bulk operations of a curve: a sweep of ascending times against one evaluation per time,
// and keys written in place against a copy from a curve holding them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "core/support/kmemory.h"
#include "kfcurve_test_support.h"

namespace {

// Frames of a tenth of a second.
KTime Tenths(std::int64_t tenths) {
    return KTime(tenths * (KTime::kTicksPerSecond / 10));
}

// Keys of every kind at whole tenths, some sharing a time, with weights, TCB keys, breaks and
// each extrapolation mode.
void FillRandomCurve(KFCurve& curve, std::mt19937& random, int count) {
    const int kinds[3] = {KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_INTERPOLATION_LINEAR,
                          KFCURVE_INTERPOLATION_CUBIC};
    const int modes[5] = {KFCURVE_TANGENT_AUTO, KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_CLAMP,
                          KFCURVE_TANGENT_USER, KFCURVE_TANGENT_USER_BREAK, KFCURVE_TANGENT_TCB};
    curve.SetDefaultValue(2.5f);
    std::int64_t tenth = std::int64_t(random() % 5) - 2;
    for (int i = 0; i < count; ++i) {
        const int kind = kinds[random() % 3];
        const int mode = kind == KFCURVE_INTERPOLATION_CUBIC ? modes[random() % 5] : 0;
        const float value = float(int(random() % 41) - 20) / 8.0f;
        if (mode == KFCURVE_TANGENT_TCB) {
            curve.KeySetTCB(i, Tenths(tenth), value, 0.5f, 0.25f, -0.25f);
        } else {
            curve.KeySet(i, Tenths(tenth), value, kind, mode, float(random() % 5) - 2.0f,
                         float(random() % 5) - 2.0f);
        }
        if (random() % 5 == 0) {
            curve.KeySetTangentWeightMode(i, KFCURVE_WEIGHT_MASK);
            curve.KeySetDataFloat(i, KFCURVE_DATA_RIGHT_WEIGHT, 0.6f);
        }
        // One key in eight shares the next one's time.
        if (random() % 8 != 0) tenth += 1 + std::int64_t(random() % 3);
    }
    const int extrapolations[4] = {KFCURVE_EXTRAPOLATION_CONSTANT, KFCURVE_EXTRAPOLATION_REPETITION,
                                   KFCURVE_EXTRAPOLATION_MIRROR, KFCURVE_EXTRAPOLATION_KEEP_SLOPE};
    curve.SetPreExtrapolationMode(extrapolations[random() % 4]);
    curve.SetPostExtrapolationMode(extrapolations[random() % 4]);
}

bool IsSharedKeyTime(const KFCurve& curve, KTime time) {
    int keys = 0;
    for (int i = 0; i < curve.GetKeyCount(); ++i) keys += curve.GetKeyTime(i) == time;
    return keys > 1;
}

// Every time a sweep can meet: before, at and between keys, past the end, repeated times, in
// steps finer and coarser than the keys.
TEST(KFCurveBulkTest, AscendingSweepAnswersWhatEvaluateAnswers) {
    std::mt19937 random(3);
    for (int round = 0; round < 400; ++round) {
        KFCurve curve;
        FillRandomCurve(curve, random, int(random() % 30));
        const std::int64_t step = std::int64_t(1 + random() % 30) * (KTime::kTicksPerSecond / 200);
        std::vector<KTime> times;
        for (std::int64_t t = Tenths(-6).Get(); t < Tenths(80).Get(); t += step) {
            times.push_back(KTime(t));
            if (random() % 10 == 0) times.push_back(KTime(t));
            if (random() % 10 == 0) times.push_back(Tenths(t / Tenths(1).Get()));
        }
        // Evaluated once with a cursor and once again after the segments were kept.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<float> swept(times.size());
            curve.EvaluateAscending(times.data(), int(times.size()), swept.data());
            int cursor = 0;
            for (std::size_t i = 0; i < times.size(); ++i) {
                const float one = curve.Evaluate(times[i], &cursor);
                // Which of the keys at a shared time answers there depends on the cursor.
                if (IsSharedKeyTime(curve, times[i])) continue;
                // Keys sharing a time can make a segment answer NaN; the sweep must then too.
                ASSERT_TRUE(swept[i] == one || (std::isnan(swept[i]) && std::isnan(one)))
                    << "round " << round << " pass " << pass << " time " << times[i].Get()
                    << ": " << swept[i] << " against " << one;
            }
        }
    }
}

// Writes record i as a cubic key with value i at tenth i.
class CountingSource : public KFCurve::KeySource {
public:
    void Write(int first, int length, KFCurveKeyRecord* records) const override {
        for (int i = 0; i < length; ++i) {
            records[i] = KFCurveKeyRecord();
            records[i].Set(Tenths(first + i), float(first + i));
        }
    }
};

// A curve whose keys are written in place ends as a copy from a curve holding the same keys and
// settings: keys, default value, extrapolation, and the changes its listeners hear.
TEST(KFCurveBulkTest, KeysWrittenInPlaceMatchACopy) {
    // Counts across block borders, onto fewer and more keys than the curve had.
    const struct {
        int before;
        int after;
    } cases[] = {{0, 0}, {0, 1}, {3, 0}, {3, 30}, {60, 26}, {26, 75}, {75, 75}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.before) + " -> " + std::to_string(c.after);
        // Declared first: the curves tell their listeners of their end.
        ChangeRecorder heardInPlace, heardCopied;
        KFCurve inPlace, copied, source;
        for (KFCurve* curve : {&inPlace, &copied, &source}) {
            curve->SetPostExtrapolationMode(KFCURVE_EXTRAPOLATION_MIRROR);
            curve->SetDefaultValue(7.0f);
        }
        for (int i = 0; i < c.before; ++i) {
            inPlace.KeySet(i, Tenths(i), -1.0f, KFCURVE_INTERPOLATION_LINEAR);
            copied.KeySet(i, Tenths(i), -1.0f, KFCURVE_INTERPOLATION_LINEAR);
        }
        const CountingSource counting;
        source.KeyModifyBeginReserve(c.after);
        for (int i = 0; i < c.after; ++i) counting.Write(i, 1, source.GetKeyRecord(i));
        source.KeyModifyEndSetCount(c.after);
        heardInPlace.Attach(inPlace);
        heardCopied.Attach(copied);
        const std::int32_t counter = inPlace.GetChangeCounter();
        const std::int32_t copiedCounter = copied.GetChangeCounter();
        inPlace.Evaluate(Tenths(1));

        EXPECT_TRUE(inPlace.AssignKeys(c.after, counting)) << what;
        copied.CopyFrom(source);

        ASSERT_EQ(inPlace.GetKeyCount(), copied.GetKeyCount()) << what;
        for (int i = 0; i < inPlace.GetKeyCount(); ++i) {
            const KFCurveKeyRecord& a = *inPlace.GetKeyRecord(i);
            const KFCurveKeyRecord& b = *copied.GetKeyRecord(i);
            EXPECT_TRUE(a.GetTime() == b.GetTime() && a.GetValue() == b.GetValue() &&
                        a.HasSameTangents(b))
                << what << " key " << i;
        }
        EXPECT_EQ(inPlace.GetDefaultValue(), copied.GetDefaultValue()) << what;
        EXPECT_EQ(inPlace.GetPostExtrapolationMode(), KFCURVE_EXTRAPOLATION_MIRROR) << what;
        EXPECT_EQ(inPlace.GetChangeCounter() - counter, copied.GetChangeCounter() - copiedCounter)
            << what;
        ASSERT_EQ(heardInPlace.mEvents.size(), heardCopied.mEvents.size()) << what;
        for (std::size_t i = 0; i < heardInPlace.mEvents.size(); ++i) {
            const KFCurveChangeEvent& a = heardInPlace.mEvents[i];
            const KFCurveChangeEvent& b = heardCopied.mEvents[i];
            EXPECT_EQ(a.mFlags, b.mFlags) << what;
            EXPECT_EQ(a.mFirstKeyIndex, b.mFirstKeyIndex) << what;
            EXPECT_EQ(a.mLastKeyIndex, b.mLastKeyIndex) << what;
            EXPECT_EQ(a.mCount, b.mCount) << what;
        }
        // No value of the old keys survives in the caches.
        EXPECT_EQ(inPlace.Evaluate(Tenths(1)), copied.Evaluate(Tenths(1))) << what;
        EXPECT_FALSE(inPlace.IsCacheValid()) << what;
    }
}

// Runs removed in one move leave the keys that removing them one by one from the top leaves,
// with one removal change per run end; runs out of order, overlapping, past the keys or taking
// every key are refused and change nothing.
TEST(KFCurveBulkTest, KeyRunsLeaveWhatRemovingThemOneByOneLeaves) {
    using Runs = std::vector<std::pair<int, int>>;
    const struct {
        const char* name;
        Runs runs;
        bool accepted;
    } cases[] = {
        {"none", {}, true},
        {"one key", {{4, 4}}, true},
        {"three runs", {{8, 9}, {5, 6}, {0, 2}}, true},
        {"touching runs", {{6, 7}, {4, 5}}, true},
        {"all but one", {{1, 9}}, true},
        {"out of order", {{0, 2}, {5, 6}}, false},
        {"overlapping", {{4, 6}, {6, 7}}, false},
        {"past the keys", {{8, 10}}, false},
        {"reversed", {{5, 3}}, false},
        {"negative", {{-1, 2}}, false},
        {"every key", {{5, 9}, {0, 4}}, false},
    };
    struct Heard {
        int calls = 0, flags = 0, count = 0;
        static void Listen(KFCurve*, KFCurveChangeEvent* event, void* data) {
            auto& heard = *static_cast<Heard*>(data);
            ++heard.calls;
            heard.flags = event->mFlags;
            heard.count = event->mCount;
        }
    };
    for (const auto& c : cases) {
        Heard heard;  // outlives the curves
        std::unique_ptr<KFCurve, void (*)(KFCurve*)> runs(KFCurve::Create(), &KFCurve::Destroy);
        std::unique_ptr<KFCurve, void (*)(KFCurve*)> oneByOne(KFCurve::Create(), &KFCurve::Destroy);
        for (int i = 0; i < 10; ++i) {
            runs->AppendKey(Tenths(i), float(i));
            oneByOne->AppendKey(Tenths(i), float(i));
        }
        runs->RegisterCallback(&Heard::Listen, &heard);
        const std::int32_t counter = runs->GetChangeCounter();
        EXPECT_EQ(runs->RemoveKeyRuns(c.runs), c.accepted) << c.name;
        if (c.accepted) {
            int raised = 0;
            for (const auto& [first, last] : c.runs) {
                oneByOne->RemoveKeyRange(first, last);
                raised += first == last ? 1 : 2;
            }
            EXPECT_EQ(runs->GetChangeCounter() - counter, raised) << c.name;
            EXPECT_EQ(heard.calls, raised > 0 ? 1 : 0) << c.name;
            if (raised > 0) {
                EXPECT_EQ(heard.flags, KFCURVE_CHANGE_KEY_REMOVED) << c.name;
                EXPECT_EQ(heard.count, raised) << c.name;
            }
        } else {
            EXPECT_EQ(runs->GetChangeCounter(), counter) << c.name;
            EXPECT_EQ(heard.calls, 0) << c.name;
        }
        ASSERT_EQ(runs->GetKeyCount(), oneByOne->GetKeyCount()) << c.name;
        for (int i = 0; i < runs->GetKeyCount(); ++i) {
            EXPECT_EQ(runs->GetKeyTime(i), oneByOne->GetKeyTime(i)) << c.name << " key " << i;
            EXPECT_EQ(runs->GetKeyValue(i), oneByOne->GetKeyValue(i)) << c.name << " key " << i;
        }
    }
}

// Key storage through hooks that know every block they handed out: a free of anything else (a
// pointer into a larger block, say) or a block left behind shows.
struct StorageLedger {
    static std::set<void*>& Live() {
        static std::set<void*> live;
        return live;
    }
    static int& Allocations() {
        static int allocations = 0;
        return allocations;
    }
    static int& StrayFrees() {
        static int stray = 0;
        return stray;
    }
    // Bytes asked for by the allocations counted.
    static std::size_t& Bytes() {
        static std::size_t bytes = 0;
        return bytes;
    }
    static void* Note(void* block, std::size_t size) {
        if (block) {
            Live().insert(block);
            ++Allocations();
            Bytes() += size;
        }
        return block;
    }
    static void* Malloc(std::size_t size) { return Note(std::malloc(size), size); }
    static void* Calloc(std::size_t count, std::size_t size) {
        return Note(std::calloc(count, size), count * size);
    }
    static void* Realloc(void* block, std::size_t size) {
        if (block && Live().erase(block) == 0) ++StrayFrees();
        return Note(std::realloc(block, size), size);
    }
    static void Free(void* block) {
        if (!block) return;
        if (Live().erase(block) == 0) {
            ++StrayFrees();
            return;
        }
        std::free(block);
    }
};

// Keys whose values tell their original index.
struct IndexKeys : KFCurve::KeySource {
    void Write(int first, int length, KFCurveKeyRecord* records) const override {
        for (int i = 0; i < length; ++i) {
            records[i].Set(Tenths(first + i), float(first + i), KFCURVE_INTERPOLATION_LINEAR);
        }
    }
};

// A curve whose keys are written at once takes its storage in one allocation, no larger than its
// records, a pointer to each block of them and a few words to keep track of them (most curves of
// a scene are made so: thousands of them make the bulk of a read or exported scene's memory),
// which then lives through growth, removal, copying and clearing like storage made key by key,
// and goes whole.
TEST(KFCurveBulkTest, KeyStorageMadeAtOnceIsOneBlock) {
    // A key's time, value, flags, two slopes and four 16-bit data, without padding.
    constexpr std::size_t kKeyBytes = 32;
    constexpr std::size_t kBookkeepingBytes = 4 * sizeof(void*);
    const auto storageBytes = [](int keys) {
        const std::size_t blocks = (std::size_t(keys) + KFCurve::kKeysPerBlock - 1) /
                                   std::size_t(KFCurve::kKeysPerBlock);
        return blocks * (KFCurve::kKeysPerBlock * kKeyBytes + sizeof(void*)) + kBookkeepingBytes;
    };
    struct Case {
        const char* name;
        int assigned;  // keys written at once
        int appended;  // then keys added one by one
        int removeFirst, removeLast;
        bool clearThenRefill;
    };
    const Case cases[] = {
        {"one key", 1, 0, -1, -1, false},
        {"a block", 25, 0, -1, -1, false},
        {"four blocks", 100, 0, 10, 60, false},
        {"one table step", 800, 0, -1, -1, false},
        {"past the first step", 801, 0, 0, 799, false},
        {"grown past its table", 100, 1900, 50, 1500, false},
        {"a block grown by a key", 25, 1, 0, 24, false},
        {"four blocks grown by a block", 100, 25, 99, 100, false},
        {"cleared and refilled", 100, 30, -1, -1, true},
    };
    const KMemoryHooks before = KMemorySetHooks(KMemoryHooks{
        &StorageLedger::Malloc, &StorageLedger::Calloc, &StorageLedger::Realloc,
        &StorageLedger::Free});
    for (const Case& c : cases) {
        StorageLedger::StrayFrees() = 0;
        const std::size_t liveBefore = StorageLedger::Live().size();
        {
            KFCurve curve;
            StorageLedger::Allocations() = 0;
            StorageLedger::Bytes() = 0;
            ASSERT_TRUE(curve.AssignKeys(c.assigned, IndexKeys())) << c.name;
            EXPECT_EQ(StorageLedger::Allocations(), 1) << c.name;
            EXPECT_LE(StorageLedger::Bytes(), storageBytes(c.assigned)) << c.name;
            std::vector<float> expected;
            for (int i = 0; i < c.assigned; ++i) expected.push_back(float(i));
            for (int i = 0; i < c.appended; ++i) {
                const int index = c.assigned + i;
                ASSERT_EQ(curve.AppendKey(Tenths(index), float(index)), index) << c.name;
                expected.push_back(float(index));
            }
            if (c.removeFirst >= 0) {
                ASSERT_TRUE(curve.RemoveKeyRange(c.removeFirst, c.removeLast)) << c.name;
                expected.erase(expected.begin() + c.removeFirst,
                               expected.begin() + c.removeLast + 1);
            }
            KFCurve copy;
            copy.AppendKey(Tenths(0), 5.0f);
            copy.CopyFrom(curve, true);
            if (c.clearThenRefill) {
                curve.ClearKeys();
                ASSERT_TRUE(curve.AssignKeys(c.appended, IndexKeys())) << c.name;
                expected.resize(static_cast<std::size_t>(c.appended));
            }
            ASSERT_EQ(curve.GetKeyCount(), int(expected.size())) << c.name;
            for (int i = 0; i < curve.GetKeyCount(); ++i) {
                ASSERT_EQ(curve.GetKeyValue(i), expected[std::size_t(i)]) << c.name << " key " << i;
            }
            ASSERT_GE(copy.GetKeyCount(), 1) << c.name;
        }
        EXPECT_EQ(StorageLedger::StrayFrees(), 0) << c.name;
        EXPECT_EQ(StorageLedger::Live().size(), liveBefore) << c.name;
    }
    KMemorySetHooks(before);
}

}  // namespace
