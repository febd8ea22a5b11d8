// The curve filter framework and the key-time filters: spans and key ranges, the shared walks,
// the constant-key reducer (against a literal one-removal-at-a-time version written here), the
// resample filter, the key synchroniser and the time shift.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "animation/kfcurve_filter.h"
#include "animation/kfcurve_filter_constant_key_reducer.h"
#include "animation/kfcurve_filter_key_sync.h"
#include "animation/kfcurve_filter_matrix_converter.h"
#include "animation/kfcurve_filter_resample.h"
#include "animation/kfcurve_filter_time_shift.h"
#include "animation/kfcurve_filter_unroll.h"
#include "core/object/kload_time.h"
#include "kfcurve_filter_test_support.h"

using namespace filter_test;

namespace {

// One frame at thirty frames per second, in whole ticks. The resample tests rely on thirty of
// these making exactly one second: with a tick rate that thirty did not divide, the key expected
// at index 30 would miss the one-second mark.
const KTime kFrame(KTime::kTicksPerSecond / 30);

// Rounds to the nearest tick, so fractions of a frame are allowed: the random resample test asks
// for times such as 1.5 frames to put keys between the samples.
KTime Frames(double frames) {
    return KTime(static_cast<std::int64_t>(std::llround(frames * double(kFrame.Get()))));
}

// ---- framework ---------------------------------------------------------------------------------

// Notes the curves it is applied to, and refuses each one.
class RecordingFilter : public KFCurveFilter {
public:
    RecordingFilter() : KFCurveFilter("Recorder", kTexts, 1) { Reset(); }
    // Refusing with error 0 is deliberate. The node walk test can then see that the shared walk
    // goes on to the remaining curves after a refusal, still returns true, and leaves the error of
    // the refusal readable.
    bool Apply(KFCurve& curve) override {
        mSeen.push_back(&curve);
        mError.SetLastError(0);
        return false;
    }
    // This overload and the node overload hand over to the shared walks of the base class, which
    // come back to the single-curve Apply above. That is how mSeen records the order in which the
    // walks reach the curves.
    bool Apply(KFCurve** curves, int count) override { return ApplyEach(curves, count); }
    bool Apply(KFCurveNode& node, bool recursive) override { return ApplyToTree(node, recursive); }
    std::vector<KFCurve*> mSeen;

private:
    static constexpr const char* kTexts[1] = {"refused"};
};

// An error ID of -1 together with an empty string is the state of a filter that has met no error.
// The time shift is kept out of the list because it starts with both ends of its span at 0 and
// opens the span when it is reset.
TEST(KFCurveFilterTest, FreshEnginesOpenTheirSpanExceptTheTimeShift) {
    KFCurveFilterConstantKeyReducer reducer;
    KFCurveFilterResample resample;
    KFCurveFilterUnroll unroll;
    KFCurveFilterKeySync sync;
    KFCurveFilterMatrixConverter converter;
    KFCurveFilter* open[] = {&reducer, &resample, &unroll, &sync, &converter};
    for (KFCurveFilter* filter : open) {
        EXPECT_EQ(filter->GetStartTime(), KTIME_MINUS_INFINITY) << filter->GetName();
        EXPECT_EQ(filter->GetStopTime(), KTIME_PLUS_INFINITY) << filter->GetName();
        EXPECT_EQ(filter->GetLastErrorID(), -1);
        EXPECT_STREQ(filter->GetLastErrorString(), "");
    }
    KFCurveFilterTimeShiftAndScale shift;
    EXPECT_EQ(shift.GetStartTime(), KTime(0));
    EXPECT_EQ(shift.GetStopTime(), KTime(0));
    shift.Reset();
    EXPECT_EQ(shift.GetStartTime(), KTIME_MINUS_INFINITY);
}

TEST(KFCurveFilterTest, NamesAndClassRecords) {
    // The load comes before the lookups below, since they dereference the type record they get
    // straight away.
    KVizSdkLoad();
    KFCurveFilterResample resample;
    KFCurveFilterUnroll unroll;
    KFCurveFilterTimeShiftAndScale shift;
    EXPECT_STREQ(resample.GetName(), "FCurve Resample");
    EXPECT_STREQ(unroll.GetName(), "Unroll Filter");
    EXPECT_STREQ(shift.GetName(), "TimeShiftAndScaleFilter");
    EXPECT_STREQ(resample.GetTypeName(), "KFCurveFilterResample");
    const int base = *KLoadTimeFindTypeInfo("KFCurveFilter")->mTypeId;
    EXPECT_TRUE(resample.IsA(base));
    EXPECT_TRUE(resample.IsA(KPlug::sObjectTypeId));
    // Unroll and resample are siblings under the same base, so sharing the base must not make one
    // pass for the other.
    EXPECT_FALSE(resample.IsA(unroll.GetClassNumber()));
    EXPECT_EQ(resample.GetClassNumber(), *KLoadTimeFindTypeInfo("KFCurveFilterResample")->mTypeId);
}

// The span ends resolve downwards, to the key at or before the given time, and are held within the
// keys. With keys at 0 to 4 seconds, a span from 2.5 to 3.5 gives keys 2 and 3, so the start key
// may lie before the span. A start of -5 is held at key 0, a stop of 10 at key 4, and a curve
// without keys gives -1 for both.
TEST(KFCurveFilterTest, StartAndStopKeysFollowTheSpan) {
    RecordingFilter filter;
    CurvePtr empty = MakeCurve({});
    EXPECT_EQ(filter.GetStartKey(*empty), -1);
    EXPECT_EQ(filter.GetStopKey(*empty), -1);
    CurvePtr curve = MakeSeries({0, 1, 2, 3, 4});
    struct Case {
        double start, stop;
        int startKey, stopKey;
    } cases[] = {{-5, 10, 0, 4}, {2.5, 3.5, 2, 3}, {1, 3, 1, 3}, {0.2, 0.7, 0, 0}};
    for (const Case& c : cases) {
        filter.SetStartTime(Sec(c.start));
        filter.SetStopTime(Sec(c.stop));
        EXPECT_EQ(filter.GetStartKey(*curve), c.startKey) << c.start;
        EXPECT_EQ(filter.GetStopKey(*curve), c.stopKey) << c.stop;
    }
}

// The parent's curve is appended to the expected list after the loop because the walk goes through
// the children first. With recursion off, the children are left out and the node's own curve is
// the one visit.
TEST(KFCurveFilterTest, NodeWalkVisitsChildrenInOrderThenTheOwnCurve) {
    RecordingFilter filter;
    NodePtr node(node_test::Leaf("Parent", {{0, 1}}));
    std::vector<KFCurve*> expected;
    for (const char* name : {"A", "B", "C"}) {
        KFCurveNode* child = node_test::Leaf(name, {{0, 1}});
        node->Add(child);
        expected.push_back(child->GetCurve());
    }
    expected.push_back(node->GetCurve());
    EXPECT_TRUE(filter.Apply(*node, true));
    EXPECT_EQ(filter.mSeen, expected);
    EXPECT_EQ(filter.GetLastErrorID(), 0);
    // The record grows over successive calls, so it is emptied before the second walk is compared.
    filter.mSeen.clear();
    EXPECT_TRUE(filter.Apply(*node, false));
    EXPECT_EQ(filter.mSeen, std::vector<KFCurve*>{node->GetCurve()});
}

// ---- constant-key reducer ----------------------------------------------------------------------

// What a curve's listener hears, change by change.
struct HeardChanges {
    // One entry for each delivery, holding the flags, the first and last key index and the key
    // count, in that order. ExpectHeardAlike reads the flags as element 0.
    std::vector<std::vector<int>> changes;
    // Static, so that it can be registered as a plain function. The data pointer carries the
    // HeardChanges to write to, which must therefore stay alive for as long as the curve may still
    // call back.
    static void Listen(KFCurve*, KFCurveChangeEvent* event, void* data) {
        static_cast<HeardChanges*>(data)->changes.push_back(
            {event->mFlags, event->mFirstKeyIndex, event->mLastKeyIndex, event->mCount});
    }
};

// The pass gathers its changes into one delivery, as a batch around the removals one by one
// gathers theirs, and that delivery tells of removed keys when theirs does. (The removals one by
// one also raise a change for every tangent field they set beside a run, changed or not; the
// pass raises one per key it reshaped.)
void ExpectHeardAlike(const HeardChanges& pass, std::int32_t passMoved,
                      const HeardChanges& literal, std::int32_t literalMoved,
                      const std::string& what) {
    // An assertion leaves this helper when the sizes differ, so the read of element 0 from both
    // lists below finds an entry in each.
    ASSERT_EQ(pass.changes.size(), literal.changes.size()) << what;
    if (!pass.changes.empty()) {
        const int removed = KFCURVE_CHANGE_KEY_REMOVED;
        EXPECT_EQ(pass.changes[0][0] & removed, literal.changes[0][0] & removed) << what;
    }
    // Compares whether the counters moved, not by how much, because the removals one by one may
    // step the counter a different number of times than the single pass.
    EXPECT_EQ(passMoved == 0, literalMoved == 0) << what;
}

// The reduction written as literally as it reads: one removal at a time on the curve itself.
void LiteralReduce(KFCurve& curve, double tolerance, int first, int last, bool keepFirstLast,
                   bool keepOne) {
    // A key counts as flat when it and the two keys on either side lie within low and high, and
    // none of the five is a cubic key with a shape of its own. Neighbours outside first to last
    // are skipped, not failed, so a run can reach the very end of the span. The reach of two is
    // why two keys stay beside a change: {0, 0, 0, 0, 5, 5, 5, 5} is reduced to {0, 0, 5, 5}.
    auto flat = [&](int k, float low, float high) {
        for (int i = k + 2; i >= k - 2; --i) {
            if (i < first || i > last) continue;
            if (curve.GetKeyInterpolation(i) == KFCURVE_INTERPOLATION_CUBIC &&
                !curve.KeyIsPlainAuto(i))
                return false;
            const float v = curve.GetKeyValue(i);
            if (!(low <= v && v <= high)) return false;
        }
        return true;
    };
    // Keeping the first and last keys moves the walk in by one at both ends, while the flatness
    // test still looks at those end keys. For {0, 0, 0, 0, 0, 5} the walk covers keys 4 to 1, keys
    // 2 and 1 are flat, and {0, 0, 0, 5} is left.
    int c = keepFirstLast ? last - 1 : last;
    const int floor = keepFirstLast ? first + 1 : first;
    while (c >= floor) {
        // The highest key of a run sets the reference, and it stays fixed for the whole run.
        // Values that creep by a little from key to key therefore end the run once they leave the
        // band around that first value. The bounds are worked out in double and then narrowed to
        // float, the type the key values are compared in.
        const double ref = curve.GetKeyValue(c);
        const float low = float(ref - tolerance), high = float(ref + tolerance);
        int n = 0, r = -1;
        while (c >= floor) {
            const bool ok = flat(c, low, high);
            // The step down comes before the result is looked at. A key that ends a run is thus
            // passed over and not tried again as a reference of its own, and when the very first
            // key fails, the outer loop still moves on instead of spinning on it.
            --c;
            if (!ok) break;
            // The walk goes downwards, so the latest flat key is the lowest one: r is the first
            // index of the run and r + n - 1 its last.
            r = c + 1;
            ++n;
        }
        if (n == 0) continue;
        // Removing a run that is not the whole curve happens at once, before the walk goes on,
        // because the removal may reshape the keys beside it. The flatness test for the keys
        // further down must see those new shapes.
        if (n != curve.GetKeyCount()) {
            curve.RemoveKeyRange(r, r + n - 1);
        } else if (keepOne) {
            // The whole curve is flat and one key is to stay, namely the first. For a curve of a
            // single key this names the range 1 to 0, which is empty.
            curve.RemoveKeyRange(first + 1, last);
        } else {
            // The value has to be read before the keys are cleared. It becomes the default value,
            // so a curve that was constant at 1 is still 1 without any keys.
            const float v = curve.GetKeyValue(0);
            curve.ClearKeys();
            curve.SetDefaultValue(v);
        }
        // The keys above the run have moved down by n, and the end of the span moves with them.
        // The indices below the run are unchanged, so c needs no correction.
        last -= n;
    }
}

// The last row shows the tolerance at work: the last key sets the reference at 1, 1.005 lies
// within the band, and the whole curve goes, leaving 1 as its default value. The row that keeps
// one key has the same flat input as the row before it but ends with a key instead.
TEST(KFCurveFilterConstantKeyReducerTest, FlatStretchesLoseTheirInnerKeys) {
    struct Case {
        std::vector<float> values;
        bool keepFirstLast, keepOne;
        std::vector<float> expected;
        float expectedDefault;
    } cases[] = {
        {{0, 0, 0, 0, 5, 5, 5, 5}, false, false, {0, 0, 5, 5}, 0},
        {{1, 1, 1}, false, false, {}, 1},
        {{1, 1, 1}, false, true, {1}, 0},
        {{0, 1, 2, 3}, false, false, {0, 1, 2, 3}, 0},
        {{0, 0, 0, 0, 0, 5}, false, false, {0, 0, 5}, 0},
        {{0, 0, 0, 0, 0, 5}, true, false, {0, 0, 0, 5}, 0},
        {{1.0f, 1.005f, 1.0f}, false, false, {}, 1},
    };
    for (const Case& c : cases) {
        CurvePtr curve = MakeSeries(c.values);
        KFCurveFilterConstantKeyReducer reducer;
        reducer.SetKeepFirstAndLastKeys(c.keepFirstLast);
        reducer.SetKeepOneKey(c.keepOne);
        EXPECT_TRUE(reducer.Apply(*curve));
        EXPECT_EQ(Values(*curve), c.expected) << c.values.size();
        // The default value matters when no key is left, because the curve's value then has
        // nothing else to come from. Rows that keep keys are not checked for it.
        if (c.expected.empty()) {
            EXPECT_EQ(curve->GetDefaultValue(), c.expectedDefault);
        }
    }
}

TEST(KFCurveFilterConstantKeyReducerTest, AgreesWithTheLiteralReductionOnRandomCurves) {
    // The seed is fixed, so a round reported by a failure can be run again.
    std::mt19937 random(7);
    const int kinds[3] = {KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_INTERPOLATION_LINEAR,
                          KFCURVE_INTERPOLATION_CUBIC};
    for (int round = 0; round < 300; ++round) {
        const int count = 1 + int(random() % 40);
        CurvePtr a(KFCurve::Create());
        for (int i = 0; i < count; ++i) {
            const int kind = kinds[random() % 3];
            // About a quarter of the draws ask for user tangents. On a cubic key this makes a
            // shaped key, which has to stop the runs around it even where the values agree.
            const int mode = random() % 4 == 0 ? KFCURVE_TANGENT_USER : KFCURVE_TANGENT_AUTO;
            a->KeySet(i, Sec(i), float(random() % 3) * 0.004f, kind, mode);
        }
        CurvePtr b(a->Copy());
        KFCurveFilterConstantKeyReducer reducer;
        // The settings change with periods of 3, 5 and 2 rounds. These share no factor, so each
        // combination of the two switches and the narrowed span comes up within thirty rounds.
        reducer.SetKeepFirstAndLastKeys(round % 3 == 1);
        reducer.SetKeepOneKey(round % 5 == 2);
        if (round % 2) {
            // Cuts about a quarter of the keys off both ends. With 10 keys the span goes from key
            // 2 to key 7.
            reducer.SetStartTime(Sec(count / 4));
            reducer.SetStopTime(Sec(count - count / 4 - 1));
        }
        // The indices are taken from the untouched copy before either reduction runs. Once keys
        // have been removed, the same times would resolve to other indices.
        const int first = reducer.GetStartKey(*b), last = reducer.GetStopKey(*b);
        reducer.Apply(*a);
        LiteralReduce(*b, reducer.GetTolerance(), first, last, round % 3 == 1, round % 5 == 2);
        ASSERT_EQ(Values(*a), Values(*b)) << round;
        ASSERT_EQ(Times(*a), Times(*b)) << round;
        ASSERT_EQ(a->GetDefaultValue(), b->GetDefaultValue());
    }
}

// Every field of every key, so that a pass and its model agree on the tangents they leave too.
void ExpectSameKeys(const KFCurve& a, const KFCurve& b, const std::string& what) {
    // Comparing the counts first keeps the loop within both curves. A failed assertion leaves this
    // helper but not its caller, which is why the long random tests ask HasFatalFailure after the
    // call.
    ASSERT_EQ(a.GetKeyCount(), b.GetKeyCount()) << what;
    ASSERT_EQ(a.GetDefaultValue(), b.GetDefaultValue()) << what;
    for (int i = 0; i < a.GetKeyCount(); ++i) {
        const KFCurveKeyRecord& x = *a.GetKeyRecord(i);
        const KFCurveKeyRecord& y = *b.GetKeyRecord(i);
        // Built for each key so that a failure names the round and the key as well as the field.
        const std::string key = what + ", key " + std::to_string(i);
        ASSERT_EQ(x.GetTime(), y.GetTime()) << key;
        ASSERT_EQ(x.GetValue(), y.GetValue()) << key;
        ASSERT_EQ(x.GetFlags(), y.GetFlags()) << key;
        for (int d = 0; d < 3; ++d) ASSERT_EQ(x.GetDataRaw(d), y.GetDataRaw(d)) << key << " " << d;
        for (int d = 3; d < 6; ++d) {
            ASSERT_EQ(x.GetDataFloat(d), y.GetDataFloat(d)) << key << " " << d;
        }
    }
}

// Removing the constant key in front of a cubic auto key leaves that key behind a linear one,
// whose left side it then follows: it is no longer a plain auto key, and the run below it stays.
// Keys one frame apart; cubic keys are plain auto keys.
struct ReducerKey {
    float value;
    int interpolation;
};
const ReducerKey kShapingRemoval[] = {
    {0.012f, KFCURVE_INTERPOLATION_LINEAR}, {0.006f, KFCURVE_INTERPOLATION_LINEAR},
    {0.006f, KFCURVE_INTERPOLATION_LINEAR}, {0.0f, KFCURVE_INTERPOLATION_CONSTANT},
    {0.006f, KFCURVE_INTERPOLATION_CUBIC},  {0.0f, KFCURVE_INTERPOLATION_CONSTANT},
    {1.0f, KFCURVE_INTERPOLATION_CUBIC}};

// The automatic tangent mode is passed for cubic keys alone; steps and lines get mode 0, so no
// tangent setting rides along on them.
void SetReducerKey(KFCurve& curve, int index, KTime time, const ReducerKey& key) {
    const int mode = key.interpolation == KFCURVE_INTERPOLATION_CUBIC ? KFCURVE_TANGENT_AUTO : 0;
    curve.KeySet(index, time, key.value, key.interpolation, mode);
}

TEST(KFCurveFilterConstantKeyReducerTest, RemovalThatShapesAKeyStopsTheNextRun) {
    CurvePtr curve(KFCurve::Create());
    for (int i = 0; i < 7; ++i) SetReducerKey(*curve, i, Frames(i), kShapingRemoval[i]);
    CurvePtr literal(curve->Copy());
    KFCurveFilterConstantKeyReducer reducer;
    EXPECT_TRUE(reducer.Apply(*curve));
    EXPECT_EQ(Times(*curve),
              (std::vector<KTime>{Frames(1), Frames(2), Frames(4), Frames(5), Frames(6)}));
    // Index 2 in the reduced curve is the old key 4, the cubic one that has lost the step in front
    // of it.
    EXPECT_FALSE(curve->KeyIsPlainAuto(2));
    LiteralReduce(*literal, reducer.GetTolerance(), 0, 6, false, false);
    ExpectSameKeys(*curve, *literal, "fixture");
}

// Keys of every kind, with biases, weights, velocities, breaks and clamps, whose values stand
// within and beyond the tolerance of each other; the pass must leave the very keys, tangents
// included, that removing the runs one by one leaves.
TEST(KFCurveFilterConstantKeyReducerTest, MatchesTheRemovalsOneByOneKeyForKey) {
    std::mt19937 random(49);
    // Returns one of its arguments at random. They are first converted to their common type, so
    // enumerators are cast to int at the calls.
    auto pick = [&](auto... choices) {
        const std::vector<std::common_type_t<decltype(choices)...>> table{choices...};
        return table[random() % table.size()];
    };
    // Mostly within the tolerance of each other, so that runs are long and their ends matter.
    const float values[] = {0.0f, 0.0f, 0.0f, 0.006f, 0.006f, 0.006f, 0.012f, 0.012f, 1.0f};
    enum Shape { kStep, kStepNext, kLine, kPlainAuto, kShapedAuto, kUser, kUserBreak, kTcb };
    // The order matters as well as the repeats. Plain curves draw from the first 11 entries, which
    // hold steps, lines and plain auto keys; the shaped kinds stand behind them and must stay
    // there. The repeats make the simple kinds more likely, so that shaped keys do not cut nearly
    // every run short.
    const Shape shapes[] = {kStep,      kStep,       kStep,      kStepNext,  kLine,      kLine,
                            kLine,      kLine,       kPlainAuto, kPlainAuto, kPlainAuto, kPlainAuto,
                            kPlainAuto, kShapedAuto, kUser,      kUserBreak, kTcb};
    const int cubic = KFCURVE_INTERPOLATION_CUBIC;
    for (int round = 0; round < 3000; ++round) {
        // Every other curve is made of steps, lines and plain auto keys only, mostly repeating
        // the keys of the shaping removal above with some changed, which meets the runs whose
        // removal shapes their neighbours again and again.
        const bool plain = round % 2 == 0;
        const int count = 1 + int(random() % (plain ? 16 : 30));
        // Starts the seven-key pattern at a random place, so that the shaping removal also meets
        // the ends of the curve and not just its middle.
        const int phase = int(random() % 7);
        HeardChanges heard, heardLiteral;  // outlive the curves, which report their end
        CurvePtr curve(KFCurve::Create());
        int frame = 0;
        for (int i = 0; i < count; ++i) {
            frame += 1 + int(random() % 3);
            const KTime time = Frames(frame);
            if (plain && random() % 4 != 0) {
                SetReducerKey(*curve, i, time, kShapingRemoval[(i + phase) % 7]);
                continue;
            }
            const float value = values[random() % 9];
            const float data0 = pick(30.0f, -2.5f, 100.0f);
            const float data1 = pick(-40.0f, 1.5f, 100.0f);
            // 11 counts the leading entries of the table that are free of shaped keys. It has to
            // be changed together with the table.
            const std::size_t shapeCount = plain ? 11 : sizeof shapes / sizeof *shapes;
            switch (shapes[random() % shapeCount]) {
                case kStep:
                case kStepNext:
                    curve->KeySet(i, time, value, KFCURVE_INTERPOLATION_CONSTANT,
                                  random() % 4 ? 0 : int(KFCURVE_CONSTANT_NEXT), 0.0f,
                                  random() % 4 ? 0.0f : data1);
                    break;
                case kLine:
                    curve->KeySet(i, time, value, KFCURVE_INTERPOLATION_LINEAR, 0, 0.0f,
                                  random() % 4 ? 0.0f : data1);
                    break;
                case kPlainAuto:
                    curve->KeySet(i, time, value, cubic, KFCURVE_TANGENT_AUTO);
                    break;
                case kShapedAuto:
                    curve->KeySet(i, time, value, cubic,
                                  pick(int(KFCURVE_TANGENT_AUTO_BREAK),
                                       int(KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_CLAMP),
                                       int(KFCURVE_TANGENT_AUTO)),
                                  data0, data1);
                    break;
                case kUser:
                    curve->KeySet(i, time, value, cubic, KFCURVE_TANGENT_USER, data0, data1);
                    break;
                case kUserBreak:
                    curve->KeySet(i, time, value, cubic, KFCURVE_TANGENT_USER_BREAK, data0, data1);
                    break;
                case kTcb:
                    curve->KeySetTCB(i, time, value, 0.25f, -0.5f, 0.125f);
                    break;
            }
            // Weights and velocities would add shapes of their own, so the plain curves skip them.
            if (plain) continue;
            if (random() % 8 == 0) {
                curve->KeySetTangentWeightMode(
                    i, pick(int(KFCURVE_WEIGHT_RIGHT), int(KFCURVE_WEIGHT_NEXT_LEFT),
                            int(KFCURVE_WEIGHT_MASK)));
                curve->KeySetDataFloat(i, KFCURVE_DATA_NEXT_LEFT_WEIGHT, 0.5f);
            }
            if (random() % 8 == 0) {
                curve->KeySetTangentVelocityMode(i, KFCURVE_VELOCITY_NEXT_LEFT);
                curve->KeySetDataFloat(i, KFCURVE_DATA_NEXT_LEFT_VELOCITY, 0.5f);
            }
        }
        // Copied before listeners are registered and before the pass runs, so both reductions
        // start from the same keys.
        CurvePtr literal(curve->Copy());
        KFCurveFilterConstantKeyReducer reducer;
        const bool keepFirstLast = random() % 4 == 0;
        const bool keepOne = random() % 4 == 0;
        reducer.SetKeepFirstAndLastKeys(keepFirstLast);
        reducer.SetKeepOneKey(keepOne);
        if (random() % 3 == 0) {
            // Both ends are drawn on their own, so the start may fall after the stop. The span
            // then holds no keys to reduce.
            reducer.SetStartTime(curve->GetKeyTime(int(random() % count)));
            reducer.SetStopTime(curve->GetKeyTime(int(random() % count)));
        }
        const int first = reducer.GetStartKey(*literal), last = reducer.GetStopKey(*literal);
        // Registered after the curve has been built, so that the record holds what the reduction
        // causes and not the setting of the keys.
        curve->RegisterCallback(&HeardChanges::Listen, &heard);
        literal->RegisterCallback(&HeardChanges::Listen, &heardLiteral);
        const std::int32_t counter = curve->GetChangeCounter();
        const std::int32_t literalCounter = literal->GetChangeCounter();
        reducer.Apply(*curve);
        // The batch around the literal removals gathers their changes into one delivery. Without
        // it each removal could be heard on its own, and the number of deliveries would not
        // compare with that of the single pass.
        literal->KeyModifyBegin();
        // With the span ends crossed, the literal version is not run and its curve stays as it
        // was. The pass is held to the same result.
        if (first <= last) {
            LiteralReduce(*literal, reducer.GetTolerance(), first, last, keepFirstLast, keepOne);
        }
        literal->KeyModifyEnd();
        const std::string what = "round " + std::to_string(round);
        ExpectSameKeys(*curve, *literal, what);
        // A fatal assertion inside ExpectSameKeys returns from that helper alone. Stopping here
        // reports the first round that differs instead of thousands of follow-up failures.
        if (HasFatalFailure()) return;
        ExpectHeardAlike(heard, curve->GetChangeCounter() - counter, heardLiteral,
                         literal->GetChangeCounter() - literalCounter, what);
    }
}

// Curves filled by AppendKey, as readers and samplers fill them: the pass leaves the keys that
// removing the runs one by one leaves, with a key of another kind now and then among them.
TEST(KFCurveFilterConstantKeyReducerTest, AppendedCurvesMatchTheRemovalsOneByOne) {
    const struct {
        const char* name;
        std::vector<float> values;
        int otherKind;  // index of a key made linear, or -1
    } cases[] = {
        {"one key", {4}, -1},
        {"two equal keys", {4, 4}, -1},
        {"constant throughout", std::vector<float>(60, 1.5f), -1},
        {"flat at both ends", {0, 0, 0, 0, 0, 0, 3, 1, 2, 2, 2, 2, 2, 2, 2}, -1},
        {"steps", {0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3}, -1},
        {"steps with a linear key", {0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3}, 6},
        {"within the tolerance", {1, 1.004f, 0.996f, 1, 1.008f, 1, 1, 1, 5, 5}, -1},
        {"no two alike", {0, 1, 2, 3, 4, 5, 6}, -1},
    };
    for (const auto& c : cases) {
        // The two low bits of the counter are the two switches: bit 0 keeps the first and last
        // keys, bit 1 keeps one key. The four turns cover their combinations.
        for (int settings = 0; settings < 4; ++settings) {
            HeardChanges heard, heardLiteral;  // outlive the curves
            CurvePtr curve(KFCurve::Create());
            for (std::size_t i = 0; i < c.values.size(); ++i) {
                curve->AppendKey(Frames(double(i)), c.values[i]);
            }
            if (c.otherKind >= 0) {
                // Changed after the curve has been filled by appending, so that one key differs in
                // kind from its neighbours while the values stay the same.
                curve->KeySetInterpolation(c.otherKind, KFCURVE_INTERPOLATION_LINEAR);
            }
            CurvePtr literal(curve->Copy());
            KFCurveFilterConstantKeyReducer reducer;
            reducer.SetKeepFirstAndLastKeys(settings & 1);
            reducer.SetKeepOneKey(settings & 2);
            // The span is open, so the stop key is the last key and the literal version can be
            // given 0 as its first key.
            const int last = reducer.GetStopKey(*literal);
            curve->RegisterCallback(&HeardChanges::Listen, &heard);
            literal->RegisterCallback(&HeardChanges::Listen, &heardLiteral);
            const std::int32_t counter = curve->GetChangeCounter();
            const std::int32_t literalCounter = literal->GetChangeCounter();
            EXPECT_TRUE(reducer.Apply(*curve));
            literal->KeyModifyBegin();
            LiteralReduce(*literal, reducer.GetTolerance(), 0, last, settings & 1, settings & 2);
            literal->KeyModifyEnd();
            const std::string what = std::string(c.name) + " " + std::to_string(settings);
            ExpectSameKeys(*curve, *literal, what);
            ExpectHeardAlike(heard, curve->GetChangeCounter() - counter, heardLiteral,
                             literal->GetChangeCounter() - literalCounter, what);
        }
    }
}

// The first channel differs from key to key by 0.005. That is within the tolerance used for R and
// Visibility, so the curve loses all its keys, but beyond the one used for T and S, where it keeps
// them.
TEST(KFCurveFilterConstantKeyReducerTest, ToleranceComesFromTheChannelName) {
    for (const char* group : {"R", "T", "S", "Visibility"}) {
        NodePtr node(GroupOf(group, nullptr, 0, MakeSeries({1.0f, 1.005f, 1.0f, 1.005f}),
                             MakeSeries({0, 1}), MakeSeries({0, 1})));
        KFCurveFilterConstantKeyReducer reducer;
        EXPECT_TRUE(reducer.Apply(*node, true));
        const bool flattened = node->Get(0)->GetCurve()->GetKeyCount() == 0;
        EXPECT_EQ(flattened, std::string(group) != "T" && std::string(group) != "S") << group;
        // Whatever tolerance a channel name brings in, it lasts for that channel. After the walk
        // the filter must show its default again, or a later Apply to a single curve would work
        // with the wrong one.
        EXPECT_DOUBLE_EQ(reducer.GetTolerance(), KFCurveFilterConstantKeyReducer::kDefaultOtherTolerance);
    }
}

// The curves here are flat and would lose keys if they were filtered, so unchanged key counts show
// that the tree was passed over. The error ID stays at -1: Apply returns false, but leaving such a
// tree alone is not reported as an error.
TEST(KFCurveFilterConstantKeyReducerTest, SteppedAndQuaternionTreesAreLeftAlone) {
    NodePtr stepped(GroupOf("R", nullptr, 0, MakeSeries({1, 1, 1}, KFCURVE_INTERPOLATION_CONSTANT),
                            MakeSeries({2, 2}, KFCURVE_INTERPOLATION_CONSTANT), MakeSeries({})));
    KFCurveFilterConstantKeyReducer reducer;
    EXPECT_FALSE(reducer.Apply(*stepped, true));
    EXPECT_EQ(stepped->Get(0)->GetCurve()->GetKeyCount(), 3);
    EXPECT_EQ(reducer.GetLastErrorID(), -1);

    NodePtr quaternion(GroupOf("R", nullptr, 0, MakeSeries({1, 1, 1}), MakeSeries({}),
                               MakeSeries({})));
    // The same flat values with the default key kind, so the quaternion setting on the node is
    // what makes the filter leave it.
    quaternion->SetQuaternionInterpolation(true);
    EXPECT_FALSE(reducer.Apply(*quaternion, true));
    EXPECT_EQ(quaternion->Get(0)->GetCurve()->GetKeyCount(), 3);
}

TEST(KFCurveFilterConstantKeyReducerTest, ShapedKeysAndSpansStopTheRun) {
    CurvePtr curve = MakeSeries({0, 0, 0, 0, 0, 0});
    // The user tangent at key 5 also spoils the flatness of keys 4 and 3, whose reach of two takes
    // it in. Keys 2, 1 and 0 are out of its reach and go, which leaves 3, 4 and 5.
    curve->KeySet(5, Sec(5), 0.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 1.0f, 1.0f);
    KFCurveFilterConstantKeyReducer reducer;
    reducer.Apply(*curve);
    EXPECT_EQ(Times(*curve), (std::vector<KTime>{Sec(3), Sec(4), Sec(5)}));

    CurvePtr spanned = MakeSeries({0, 0, 0, 0, 0, 0, 0});
    // With the span at keys 2 to 4, their neighbours outside the span are not consulted, so the
    // three are flat by themselves and are removed. Since the curve has other keys, this is an
    // ordinary range removal and the rule for a fully flat curve does not apply.
    reducer.SetStartTime(Sec(2));
    reducer.SetStopTime(Sec(4));
    reducer.Apply(*spanned);
    EXPECT_EQ(Times(*spanned), (std::vector<KTime>{Sec(0), Sec(1), Sec(5), Sec(6)}));

    CurvePtr none = MakeCurve({});
    EXPECT_FALSE(reducer.Apply(*none));
    EXPECT_EQ(reducer.GetLastErrorID(), 0);
    EXPECT_STREQ(reducer.GetLastErrorString(), "ConstantKeyReducer, No key to be filtered.");
}

// ---- resample ----------------------------------------------------------------------------------

TEST(KFCurveFilterResampleTest, LinearCurveAtThirtyFramesPerSecond) {
    // Ten units over thirty frames give a third of a unit per frame, so the sample at frame 3 is
    // 1. Both ends of the span get a sample, which makes 31 keys. The source is linear, yet the
    // samples are cubic with automatic tangents, because the resample option is off.
    CurvePtr curve = MakeCurve({{0, 0}, {1, 10}});
    KFCurveFilterResample resample;
    EXPECT_EQ(resample.GetPeriod(), kFrame);
    EXPECT_TRUE(resample.Apply(*curve));
    ASSERT_EQ(curve->GetKeyCount(), 31);
    for (int i = 0; i <= 30; ++i) {
        EXPECT_EQ(curve->GetKeyTime(i), kFrame * i);
        EXPECT_NEAR(curve->GetKeyValue(i), i / 3.0, 1e-5);
        EXPECT_EQ(curve->GetKeyInterpolation(i), KFCURVE_INTERPOLATION_CUBIC);
        EXPECT_EQ(curve->GetKeyTangentMode(i), KFCURVE_TANGENT_AUTO);
    }
}

// The span of 1.01 seconds holds 30 whole periods, which give samples 0 to 30 and end at one
// second. The stop lies off that grid and gets a further key of its own, the 32nd.
TEST(KFCurveFilterResampleTest, StopOffTheGridGetsOneMoreKey) {
    CurvePtr curve = MakeCurve({{0, 0}, {1.01, 10.1}});
    KFCurveFilterResample resample;
    resample.Apply(*curve);
    ASSERT_EQ(curve->GetKeyCount(), 32);
    EXPECT_EQ(curve->GetKeyTime(30), KTIME_ONE_SECOND);
    EXPECT_EQ(curve->GetKeyTime(31), Sec(1.01));
    EXPECT_NEAR(curve->GetKeyValue(31), 10.1, 1e-5);
}

TEST(KFCurveFilterResampleTest, RefusalsLeaveTheCurveAlone) {
    // Code 0 stands for a bad period and code 1 for a bad interval. A period of zero or less is
    // refused, and so is a span whose start equals its stop. A curve without keys cannot close an
    // open span, so it ends as a bad interval too.
    struct Case {
        std::vector<std::pair<double, float>> keys;
        KTime period;
        double start, stop;  // NaN: open
        int code;
        const char* text;
    } cases[] = {
        {{}, kFrame, NAN, NAN, 1, "Bad Interval"},
        {{{0, 0}, {1, 1}}, KTime(0), NAN, NAN, 0, "Bad Period"},
        {{{0, 0}, {1, 1}}, KTime(-5), 0, 1, 0, "Bad Period"},
        {{{0, 0}, {1, 1}}, kFrame, 1, 1, 1, "Bad Interval"},
        {{{0, 0}, {1, 1}}, kFrame, 2, 1, 1, "Bad Interval"},
        // Far more samples than any curve should hold: refused before storage is sized.
        {{{0, 0}, {100000, 1}}, KTime(1), NAN, NAN, 1, "Bad Interval"},
        // Keys further apart than the tick range: the period count saturates.
        {{{-1.5e8, 0}, {1.5e8, 1}}, KTime(1), NAN, NAN, 1, "Bad Interval"},
    };
    for (const Case& c : cases) {
        CurvePtr curve = MakeCurve(c.keys);
        KFCurveFilterResample resample;
        resample.SetPeriod(c.period);
        if (!std::isnan(c.start)) resample.SetStartTime(Sec(c.start));
        if (!std::isnan(c.stop)) resample.SetStopTime(Sec(c.stop));
        EXPECT_FALSE(resample.Apply(*curve));
        EXPECT_EQ(resample.GetLastErrorID(), c.code);
        EXPECT_STREQ(resample.GetLastErrorString(), c.text);
        // Counting the keys shows that the refusal came before anything was cleared or written.
        EXPECT_EQ(curve->GetKeyCount(), int(c.keys.size()));
    }
}

TEST(KFCurveFilterResampleTest, SpanInTheMiddleKeepsTheOuterKeys) {
    CurvePtr curve = MakeCurve({{0, 0}, {1, 4}, {2, 2}, {3, 6}});
    KFCurveFilterResample resample;
    resample.SetPeriod(Sec(0.25));
    resample.SetStartTime(Sec(0.5));
    resample.SetStopTime(Sec(2.5));
    EXPECT_TRUE(resample.Apply(*curve));
    // The key at 0 lies before the span and stays, the nine samples from 0.5 to 2.5 replace the
    // keys at 1 and 2, and the key at 3 stays. That makes eleven keys, with the samples at indices
    // 1 to 9.
    std::vector<KTime> expected{Sec(0)};
    for (int i = 0; i <= 8; ++i) expected.push_back(Sec(0.5) + Sec(0.25) * i);
    expected.push_back(Sec(3));
    EXPECT_EQ(Times(*curve), expected);
    // The piecewise-linear original, written out.
    auto original = [](double t) {
        if (t <= 1) return 4 * t;
        if (t <= 2) return 4 - 2 * (t - 1);
        return 2 + 4 * (t - 2);
    };
    for (int i = 1; i <= 9; ++i) {
        EXPECT_NEAR(curve->GetKeyValue(i), original(0.5 + 0.25 * (i - 1)), 1e-5) << i;
    }
    // Compared exactly, because this key is carried over as it was and not evaluated.
    EXPECT_EQ(curve->GetKeyValue(10), 6.0f);
}

TEST(KFCurveFilterResampleTest, KeysOnFrameMovesTheStartUpToTheGrid) {
    struct Case {
        double startFrames;
        double firstKeyFrames;
    } cases[] = {{1.5, 2}, {0.5, 0.5}, {3, 3}};
    for (const Case& c : cases) {
        CurvePtr curve = MakeCurve({{0, 0}, {1, 1}});
        KFCurveFilterResample resample;
        resample.SetKeysOnFrame(true);
        resample.SetStartTime(Frames(c.startFrames));
        resample.Apply(*curve);
        ASSERT_GE(curve->GetKeyCount(), 2);
        // The key at time 0 lies before the start and stays in the curve as key 0, so index 1 is
        // the first sample. A start of 1.5 frames is moved up to frame 2, while a start of 3 is on
        // the grid already and stays.
        EXPECT_EQ(curve->GetKeyTime(1), Frames(c.firstKeyFrames)) << c.startFrames;
    }
}

// The grid start past the last grid time before the end of the range: nothing to sample.
TEST(KFCurveFilterResampleTest, KeysOnFrameNearTheEndOfTheRangeDoNotWrap) {
    CurvePtr curve(KFCurve::Create());
    curve->KeySet(0, KTime(KTime::kPlusInfinity - 100), 0.0f, KFCURVE_INTERPOLATION_LINEAR);
    curve->KeySet(1, KTime(KTime::kPlusInfinity - 1), 1.0f, KFCURVE_INTERPOLATION_LINEAR);
    KFCurveFilterResample resample;
    resample.SetKeysOnFrame(true);
    // The period is so long that rounding the start up to its next multiple would leave the time
    // range. The addition must not wrap round to an early time, where the span would look valid
    // and the keys would be replaced.
    resample.SetPeriod(KTime(std::int64_t(1) << 62));
    EXPECT_FALSE(resample.Apply(*curve));
    EXPECT_STREQ(resample.GetLastErrorString(), "Bad Interval");
    ASSERT_EQ(curve->GetKeyCount(), 2);
    EXPECT_EQ(curve->GetKeyTime(0), KTime(KTime::kPlusInfinity - 100));
}

TEST(KFCurveFilterResampleTest, ResampleOptionCopiesTheKeyKinds) {
    CurvePtr stepped = MakeCurve({{0, 0}, {1, 5}, {2, 1}}, KFCURVE_INTERPOLATION_CONSTANT);
    KFCurveFilterResample resample;
    resample.SetResampleOption(true);
    resample.SetPeriod(Sec(0.5));
    resample.Apply(*stepped);
    // Samples fall at 0, 0.5, 1, 1.5 and 2 seconds. A step holds its value up to the next key, so
    // the sample at 0.5 still reads 0 and the one at 1.5 still reads 5.
    EXPECT_EQ(Values(*stepped), (std::vector<float>{0, 0, 5, 5, 1}));
    for (int i = 0; i < stepped->GetKeyCount(); ++i) {
        EXPECT_EQ(stepped->GetKeyInterpolation(i), KFCURVE_INTERPOLATION_CONSTANT);
    }
    // A user-tangent curve gives user-tangent samples leaving with the curve's own slope.
    CurvePtr user(KFCurve::Create());
    user->KeySet(0, Sec(0), 0.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 2.0f, -1.0f);
    user->KeySet(1, Sec(1), 1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, -1.0f, 0.0f);
    // The pass overwrites the curve, so its former values and slopes have to come from a copy
    // taken beforehand.
    CurvePtr before(user->Copy());
    resample.Apply(*user);
    ASSERT_EQ(user->GetKeyCount(), 3);
    for (int i = 0; i < 2; ++i) {
        const KTime t = user->GetKeyTime(i);
        EXPECT_EQ(user->GetKeyTangentMode(i), KFCURVE_TANGENT_USER);
        EXPECT_FLOAT_EQ(user->GetKeyValue(i), before->Evaluate(t));
        EXPECT_FLOAT_EQ(user->GetKeyDataFloat(i, KFCURVE_DATA_RIGHT_SLOPE),
                        before->EvaluateRightDerivative(t));
    }
}

// The pass as it reads: a copy of the curve with its keys and one without, samples evaluated
// on the copy one by one and set key by key, then merged back into the curve.
void LiteralResample(KFCurve& curve, KTime start, KTime stop, KTime period, bool keepTypes) {
    // The full copy is what the samples are evaluated on, since the curve itself is cleared
    // further down. The second one is filled without keys, so that it carries the curve's settings
    // over when it later replaces the curve.
    CurvePtr old(curve.Copy());
    CurvePtr samples(KFCurve::Create());
    samples->CopyFrom(curve, false);
    // Integer division counts the whole periods in the span. If the last of them does not land
    // exactly on the stop, one more sample is taken there. Number of samples: whole + 1, plus 1
    // for the extra one.
    const long long whole = (stop - start).Get() / period.Get();
    const bool extra = start + period * std::int64_t(whole) != stop;
    samples->ClearKeys();
    samples->ReserveKeys(int(whole + 1 + extra));
    samples->KeyModifyBegin();
    // Two separate positions, one for evaluating and one for searching. They carry over from
    // sample to sample, which suits sample times that only rise.
    int cursor = 0, search = 0;
    auto sample = [&](int index, KTime t) {
        const float value = old->Evaluate(t, &cursor);
        int interpolation = KFCURVE_INTERPOLATION_CUBIC, mode = KFCURVE_TANGENT_AUTO;
        float right = 0.0f, nextLeft = 0.0f;
        const double at = old->FindKeyIndex(t, &search);
        // The range test has to come before the conversion to int, which cuts towards zero: an
        // index of -0.5 would become key 0 and lend its kind to a sample in front of the curve.
        // Samples outside the keys stay cubic with automatic tangents.
        if (keepTypes && at >= 0.0 && at <= old->GetKeyCount() - 1) {
            const int key = int(at);
            const int kind = old->GetKeyInterpolation(key), keyMode = old->GetKeyTangentMode(key);
            const bool user =
                keyMode == KFCURVE_TANGENT_USER || keyMode == KFCURVE_TANGENT_USER_BREAK;
            // Steps and lines hand on their kind. A step also hands on its constant mode, which is
            // read through a getter of its own and not as a tangent mode.
            if (kind != KFCURVE_INTERPOLATION_CUBIC) {
                interpolation = kind;
                mode = kind == KFCURVE_INTERPOLATION_CONSTANT ? old->GetKeyConstantMode(key)
                                                              : keyMode;
            } else if (user) {
                mode = keyMode;
                // User tangents cannot be copied from the key, because the sample lies somewhere
                // along the segment. The slopes are therefore measured on the old curve at the
                // sample's own time.
                right = old->EvaluateRightDerivative(t);
                nextLeft = old->EvaluateLeftDerivative(t);
            } else if (keyMode != KFCURVE_TANGENT_TCB) {
                mode = keyMode;
            }
        }
        samples->KeySet(index, t, value, interpolation, mode, right, nextLeft);
    };
    for (long long i = 0; i <= whole; ++i) sample(int(i), start + period * std::int64_t(i));
    if (extra) sample(int(whole + 1), stop);
    samples->KeyModifyEnd();

    const int oldCount = old->GetKeyCount(), count = samples->GetKeyCount();
    const KTime first = samples->GetKeyTime(0), last = samples->GetKeyTime(count - 1);
    // Without old keys, or with all of them between the first and last sample, nothing outside has
    // to be kept and the samples take over the whole curve.
    if (oldCount == 0 ||
        (old->GetKeyTime(0) >= first && old->GetKeyTime(oldCount - 1) <= last)) {
        curve.CopyFrom(*samples);
        return;
    }
    // Rounding up gives the first old key at or after the first sample, so a is also the number of
    // keys in front. Rounding down gives the last old key at or before the last sample. With keys
    // at 0, 1, 2 and 3 and samples from 0.5 to 2.5, a is 1 and c is 2, which keeps one key on each
    // side. An old key exactly on an end sample is replaced by it.
    const int a = int(std::ceil(old->FindKeyIndex(first)));
    const int c = int(std::floor(old->FindKeyIndex(last)));
    const int before = std::max(a, 0), after = c + 1 < oldCount ? oldCount - (c + 1) : 0;
    curve.ClearKeys();
    // The storage is reserved for the final number of keys, because the records are written
    // straight into it by index. The curve learns its key count from the call that ends the batch.
    curve.KeyModifyBeginReserve(before + count + after);
    int at = 0;
    for (int i = 0; i < before; ++i) *curve.GetKeyRecord(at++) = *old->GetKeyRecord(i);
    for (int i = 0; i < count; ++i) *curve.GetKeyRecord(at++) = *samples->GetKeyRecord(i);
    for (int i = oldCount - after; i < oldCount; ++i) {
        *curve.GetKeyRecord(at++) = *old->GetKeyRecord(i);
    }
    curve.KeyModifyEndSetCount(at);
    auto cubicUser = [&](int k) {
        const int mode = old->GetKeyTangentMode(k);
        return old->GetKeyInterpolation(k) == KFCURVE_INTERPOLATION_CUBIC &&
               (mode == KFCURVE_TANGENT_USER || mode == KFCURVE_TANGENT_USER_BREAK);
    };
    // The kept key in front used to aim at an old key that may now be gone; its segment ends at
    // the first sample instead. Its stored arrival slope is replaced by the slope the old curve
    // had there, so the cut segment arrives in the right direction. There is nothing to mend when
    // the samples begin before the first key or after the last. The index a - 1 is the same in
    // both curves.
    if (a - 1 >= 0 && a - 1 != oldCount - 1 && cubicUser(a - 1)) {
        curve.KeySetDataFloat(a - 1, KFCURVE_DATA_NEXT_LEFT_SLOPE,
                              old->EvaluateRightDerivative(first));
    }
    // The same joint on the far side. The last sample now starts the segment to the first kept key
    // behind it, so it is made a cubic key with broken user tangents: it leaves with the old
    // curve's slope at that time and arrives with the slope that old key c had stored for the next
    // key.
    if (c >= 0 && c != oldCount - 1 && cubicUser(c)) {
        const int joint = before + count - 1;
        curve.KeySetInterpolation(joint, KFCURVE_INTERPOLATION_CUBIC);
        curve.KeySetTangentMode(joint, KFCURVE_TANGENT_USER_BREAK);
        curve.KeySetDataFloat(joint, KFCURVE_DATA_RIGHT_SLOPE, old->EvaluateLeftDerivative(last));
        curve.KeySetDataFloat(joint, KFCURVE_DATA_NEXT_LEFT_SLOPE,
                              old->GetKeyDataFloat(c, KFCURVE_DATA_NEXT_LEFT_SLOPE));
    }
}

// What a curve's listener hears, change by change.

// Curves of every key kind (weights, TCB, breaks, extrapolation, keys out of the grid) resampled
// over open spans, spans inside, across and beyond the keys, with and without the resample
// option: the pass leaves every field of every key, the default value and the settings that the
// pass as it reads leaves, and its listeners hear the same changes.
TEST(KFCurveFilterResampleTest, MatchesTheLiteralPassOnRandomCurves) {
    std::mt19937 random(11);
    const int kinds[3] = {KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_INTERPOLATION_LINEAR,
                          KFCURVE_INTERPOLATION_CUBIC};
    const int modes[6] = {KFCURVE_TANGENT_AUTO,       KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_CLAMP,
                          KFCURVE_TANGENT_USER,       KFCURVE_TANGENT_USER_BREAK,
                          KFCURVE_TANGENT_AUTO_BREAK, KFCURVE_TANGENT_TCB};
    for (int round = 0; round < 1500; ++round) {
        // Outlives the curves, which tell their listeners of their end.
        HeardChanges heard, heardLiteral;
        CurvePtr curve(KFCurve::Create());
        curve->SetDefaultValue(float(random() % 5));
        // In every tenth round the curve has no key or a single one, the sizes at which the ends
        // of the span and the merging are most delicate.
        const int count = round % 10 == 0 ? int(random() % 2) : 1 + int(random() % 24);
        std::int64_t frame = std::int64_t(random() % 7) - 3;
        for (int i = 0; i < count; ++i) {
            const int kind = kinds[random() % 3];
            const int mode = kind == KFCURVE_INTERPOLATION_CUBIC ? modes[random() % 6]
                             : kind == KFCURVE_INTERPOLATION_CONSTANT && random() % 3 == 0
                                 ? int(KFCURVE_CONSTANT_NEXT)
                                 : 0;
            const float value = float(int(random() % 21) - 10) / 4.0f;
            // TCB keys are set through a call of their own, which takes three shape values in
            // place of a mode and two slopes.
            if (mode == KFCURVE_TANGENT_TCB) {
                curve->KeySetTCB(i, Frames(double(frame)), value, 0.25f, -0.5f, 0.125f);
            } else {
                curve->KeySet(i, Frames(double(frame)), value, kind, mode,
                              float(random() % 7) - 3.0f, float(random() % 7) - 3.0f);
            }
            if (random() % 6 == 0) {
                curve->KeySetTangentWeightMode(i, int(KFCURVE_WEIGHT_MASK));
                curve->KeySetDataFloat(i, KFCURVE_DATA_RIGHT_WEIGHT, 0.2f);
            }
            if (random() % 8 == 0) curve->KeySetTangentVelocityMode(i, KFCURVE_VELOCITY_RIGHT);
            if (random() % 10 == 0) curve->GetKeyRecord(i)->SetSelected(true);
            // Now and then half a frame, so that keys fall between the samples.
            frame += 1 + std::int64_t(random() % 4);
            // The frame has already moved on to the next key's place, so this key lands 1.5 frames
            // before the next one. The order holds even for the smallest step: with a gap of 1, a
            // key at frame 10 moves to 9.5, while its predecessor was at 9 or earlier.
            if (random() % 5 == 0) curve->KeySetTime(i, Frames(double(frame) - 1.5));
        }
        if (round % 4 == 1) curve->SetPreExtrapolationMode(KFCURVE_EXTRAPOLATION_REPETITION);
        if (round % 4 == 2) curve->SetPostExtrapolationMode(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
        if (round % 4 == 3) curve->SetPostExtrapolationMode(KFCURVE_EXTRAPOLATION_MIRROR);

        KFCurveFilterResample resample;
        const bool keepTypes = random() % 3 == 0;
        resample.SetResampleOption(keepTypes);
        resample.SetPeriod(Frames(double(1 + random() % 4) / 2.0));
        // The literal version takes plain times, so what an open span resolves to is worked out
        // here: the time of the first and of the last key.
        KTime start = count ? curve->GetKeyTime(0) : KTIME_MINUS_INFINITY;
        KTime stop = count ? curve->GetKeyTime(count - 1) : KTIME_PLUS_INFINITY;
        if (count == 0 || random() % 2) {
            // Starts lie between -6 and 13.5 frames and lengths between half a frame and 25, so
            // spans fall in front of the keys, among them and behind them.
            start = Frames(double(int(random() % 40) - 12) / 2.0);
            stop = start + Frames(double(1 + random() % 50) / 2.0);
            resample.SetStartTime(start);
            resample.SetStopTime(stop);
        }
        // A single key with an open span gives a start equal to the stop, which the filter
        // refuses. There is no result to compare in that round.
        if (!(start < stop)) continue;

        CurvePtr literal(curve->Copy());
        curve->RegisterCallback(&HeardChanges::Listen, &heard);
        literal->RegisterCallback(&HeardChanges::Listen, &heardLiteral);
        const std::int32_t counter = curve->GetChangeCounter();
        const std::int32_t literalCounter = literal->GetChangeCounter();
        // Evaluated before the pass on purpose, so that anything the curve remembers from its old
        // keys is in place when they are replaced. The value itself just goes into the failure
        // message.
        const float probe = curve->Evaluate(start);
        ASSERT_TRUE(resample.Apply(*curve)) << round;
        LiteralResample(*literal, start, stop, resample.GetPeriod(), keepTypes);
        const std::string what = "round " + std::to_string(round);
        ExpectSameKeys(*curve, *literal, what);
        if (HasFatalFailure()) return;
        // Here the whole records have to be equal, flags and index ranges included, where the
        // reducer tests compare the number of deliveries and the removal flag.
        EXPECT_EQ(heard.changes, heardLiteral.changes) << what;
        EXPECT_EQ(curve->GetChangeCounter() - counter, literal->GetChangeCounter() - literalCounter)
            << what;
        EXPECT_EQ(curve->GetPostExtrapolationMode(), literal->GetPostExtrapolationMode());
        EXPECT_EQ(curve->GetPreExtrapolationMode(), literal->GetPreExtrapolationMode());
        // Whatever the pass cached for the old keys is gone.
        if (curve->GetKeyCount() > 0) {
            EXPECT_EQ(curve->Evaluate(start), literal->Evaluate(start)) << what << " " << probe;
        }
    }
}

// ---- key synchroniser --------------------------------------------------------------------------

TEST(KFCurveFilterKeySyncTest, MissingTimesAreInsertedWithoutChangingTheShape) {
    CurvePtr a = MakeCurve({{0, 0}, {10 / 30.0, 3}, {20 / 30.0, 1}});
    CurvePtr b = MakeCurve({{0, 2}, {20 / 30.0, 8}}, KFCURVE_INTERPOLATION_CUBIC);
    CurvePtr oldB(b->Copy());
    KFCurve* curves[2] = {a.get(), b.get()};
    KFCurveFilterKeySync sync;
    EXPECT_TRUE(sync.NeedApply(curves, 2));
    // NeedApply returns true and still sets an error ID. The ID here gives the reason why the
    // curves need the filter, in this case their differing key counts.
    EXPECT_EQ(sync.GetLastErrorID(), 2);
    EXPECT_STREQ(sync.GetLastErrorString(),
                 "KeySyncFilter, Key count is different in the Curves to be filtered.");
    EXPECT_TRUE(sync.Apply(curves, 2));
    EXPECT_EQ(Times(*b), Times(*a));
    // The inserted key must carry the value the old curve had at that time. The loop below then
    // samples the curve between the keys, where a wrong tangent would show even though the key
    // values agree.
    EXPECT_FLOAT_EQ(b->GetKeyValue(1), oldB->Evaluate(Sec(10 / 30.0)));
    for (double t = 0; t <= 0.7; t += 0.02) EXPECT_NEAR(b->Evaluate(Sec(t)), oldB->Evaluate(Sec(t)), 1e-4);
    EXPECT_FALSE(sync.NeedApply(curves, 2));
}

// The pass as it reads: walk the union of key times and insert into the whole curves.
void LiteralSync(std::vector<KFCurve*> curves, KTime start, KTime stop) {
    // Values are read from untouched copies, so that small errors from one insertion are not
    // carried into the next.
    std::vector<CurvePtr> copies;
    for (KFCurve* c : curves) copies.emplace_back(c->Copy());
    KTime t = start;
    while (t <= stop) {
        KTime next = KTIME_PLUS_INFINITY;
        for (KFCurve* c : curves) {
            for (int k = 0; k < c->GetKeyCount(); ++k) {
                if (c->GetKeyTime(k) >= t) {
                    next = std::min(next, c->GetKeyTime(k));
                    // Key times rise, so the first key at or after t is the earliest one this
                    // curve has to offer, and the search can end there.
                    break;
                }
            }
        }
        // Plus infinity left in next means that no curve has a key from t onwards.
        if (next == KTIME_PLUS_INFINITY || next > stop) break;
        for (std::size_t i = 0; i < curves.size(); ++i) {
            // The insertion is made in all the curves, including the one the time came from. The
            // returned index is the key at that time, whose value is then set from the copy.
            const int key = curves[i]->InsertKeyKeepingShape(next);
            curves[i]->KeySetValue(key, copies[i]->Evaluate(next));
        }
        // One tick further is enough to pass the time just handled. Without it the same key would
        // be found again and the loop would not end.
        t = next + KTime(1);
    }
}

TEST(KFCurveFilterKeySyncTest, AgreesWithTheLiteralPassOnRandomCurves) {
    std::mt19937 random(5);
    const int kinds[3] = {KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_INTERPOLATION_LINEAR,
                          KFCURVE_INTERPOLATION_CUBIC};
    const int modes[4] = {KFCURVE_TANGENT_AUTO, KFCURVE_TANGENT_USER, KFCURVE_TANGENT_TCB,
                          KFCURVE_TANGENT_USER_BREAK};
    for (int round = 0; round < 100; ++round) {
        std::vector<CurvePtr> ours, theirs;
        for (int c = 0; c < 3; ++c) {
            CurvePtr curve(KFCurve::Create());
            int frame = int(random() % 3);
            // The bound is drawn anew at each turn. A curve therefore has at least one key and at
            // most twelve, with long curves being rare.
            for (int k = 0; k < 1 + int(random() % 12); ++k) {
                const int kind = kinds[random() % 3];
                const int mode = kind == KFCURVE_INTERPOLATION_CUBIC ? modes[random() % 4] : 0;
                curve->KeySet(k, Frames(frame), float(random() % 100) / 10.0f, kind, mode,
                              float(random() % 7) - 3.0f, float(random() % 7) - 3.0f);
                frame += 1 + int(random() % 4);
            }
            if (round % 5 == 3) curve->SetPostExtrapolationMode(KFCURVE_EXTRAPOLATION_REPETITION);
            if (round % 5 == 4) curve->SetPreExtrapolationMode(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
            // Copied before the curve is moved into the list, which leaves the local pointer
            // empty.
            theirs.emplace_back(curve->Copy());
            ours.push_back(std::move(curve));
        }
        KFCurveFilterKeySync sync;
        if (round % 2) {
            sync.SetStartTime(Frames(3));
            sync.SetStopTime(Frames(20));
        }
        KFCurve* curves[3] = {ours[0].get(), ours[1].get(), ours[2].get()};
        sync.Apply(curves, 3);
        // The literal version is given the same span as the filter, with the infinities standing
        // for the open one.
        LiteralSync({theirs[0].get(), theirs[1].get(), theirs[2].get()},
                    round % 2 ? Frames(3) : KTIME_MINUS_INFINITY,
                    round % 2 ? Frames(20) : KTIME_PLUS_INFINITY);
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(Times(*ours[c]), Times(*theirs[c])) << round;
            ASSERT_EQ(Values(*ours[c]), Values(*theirs[c])) << round;
            // Quarter-frame steps look between the keys as well as at them. The range from -1 to
            // 50 goes beyond both ends, since the last possible key is at frame 46, so the
            // extrapolated parts are compared too.
            for (double f = -1; f < 50; f += 0.25) {
                ASSERT_EQ(ours[c]->Evaluate(Frames(f)), theirs[c]->Evaluate(Frames(f)))
                    << round << " " << c << " " << f;
            }
        }
    }
}

TEST(KFCurveFilterKeySyncTest, InSyncTestAndRefusals) {
    CurvePtr a = MakeSeries({0, 1, 2});
    CurvePtr b = MakeSeries({5, 6, 7});
    // Has as many keys as the first curve, but the middle one sits at 1.5 instead of 1. The test
    // on key counts passes and the comparison of the times has to find the difference, which gives
    // code 3.
    CurvePtr c = MakeCurve({{0, 0}, {1.5, 0}, {2, 0}});
    KFCurve* same[2] = {a.get(), b.get()};
    KFCurveFilterKeySync sync;
    EXPECT_FALSE(sync.NeedApply(same, 2));
    EXPECT_EQ(sync.GetLastErrorID(), -1);
    KFCurve* differing[2] = {a.get(), c.get()};
    EXPECT_TRUE(sync.NeedApply(differing, 2));
    EXPECT_EQ(sync.GetLastErrorID(), 3);
    EXPECT_STREQ(sync.GetLastErrorString(), "KeySyncFilter, keys are not synchronized.");
    for (bool apply : {false, true}) {
        KFCurveFilterKeySync single;
        // A single curve has nothing to be matched with, so both calls return false with the same
        // code.
        EXPECT_FALSE(apply ? single.Apply(*a) : single.NeedApply(*a));
        EXPECT_EQ(single.GetLastErrorID(), 1);
        EXPECT_STREQ(single.GetLastErrorString(), "KeySyncFilter, No key were changed by filter.");
    }
    KFCurve* one[1] = {a.get()};
    EXPECT_FALSE(sync.Apply(one, 1));
}

TEST(KFCurveFilterKeySyncTest, OnlyTimesInsideTheSpanAreShared) {
    CurvePtr a = MakeCurve({{0, 0}, {10 / 30.0, 1}, {20 / 30.0, 0}});
    CurvePtr b = MakeCurve({{2 / 30.0, 4}, {18 / 30.0, 4}});
    KFCurve* curves[2] = {a.get(), b.get()};
    KFCurveFilterKeySync sync;
    // The key of a at frame 10 is the one key time between frames 5 and 15, so it alone is passed
    // on to b. The keys of a at 0 and 20 and those of b at 2 and 18 stay where they are without
    // being shared.
    sync.SetStartTime(Frames(5));
    sync.SetStopTime(Frames(15));
    sync.Apply(curves, 2);
    EXPECT_EQ(a->GetKeyCount(), 3);
    EXPECT_EQ(Times(*b), (std::vector<KTime>{Sec(2 / 30.0), Sec(10 / 30.0), Sec(18 / 30.0)}));
}

TEST(KFCurveFilterKeySyncTest, NodesOfMoreThanTwentyCurvesAreRefused) {
    for (int children : {20, 21}) {
        NodePtr node(KFCurveNode::Create("Many", nullptr));
        for (int i = 0; i < children; ++i) {
            // The leaves have their single key at 0 or at 1 second in turn. Twenty of them are out
            // of step and end with two keys apiece; one more takes the node over the limit.
            KFCurveNode* leaf = node_test::Leaf("C", {{double(i % 2), 0.0f}});
            node->Add(leaf);
        }
        KFCurveFilterKeySync sync;
        const bool need = sync.NeedApply(*node, false);
        // The refusal above the limit returns false just as a node in sync does. The error ID of 4
        // is what tells the two apart.
        if (children == 20) {
            EXPECT_TRUE(need);
            EXPECT_TRUE(sync.Apply(*node, false));
            EXPECT_EQ(node->Get(0)->GetCurve()->GetKeyCount(), 2);
        } else {
            EXPECT_FALSE(need);
            EXPECT_EQ(sync.GetLastErrorID(), 4);
            EXPECT_STREQ(sync.GetLastErrorString(),
                         "KeySyncFilter, Curve count is too mush. No support above 20 curves..");
        }
    }
}

// ---- time shift and scale ----------------------------------------------------------------------

TEST(KFCurveFilterTimeShiftTest, KeysMoveByShiftThenScale) {
    struct Case {
        double shift, scale;
        std::vector<double> before, after;
    } cases[] = {
        {1, 1, {0, 2}, {1, 3}},
        {0, 2, {1, 2}, {2, 4}},
        {1, 2, {1}, {4}},
        {1, -1, {0, 2}, {1, 3}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<double, float>> keys;
        for (double t : c.before) keys.emplace_back(t, 1.0f);
        CurvePtr curve = MakeCurve(keys);
        KFCurveFilterTimeShiftAndScale shift;
        shift.SetShift(Sec(c.shift));
        shift.SetScale(c.scale);
        // The span is not read: keys outside it move too.
        shift.SetStartTime(Sec(5));
        shift.SetStopTime(Sec(6));
        EXPECT_TRUE(shift.Apply(*curve));
        ASSERT_EQ(curve->GetKeyCount(), int(c.after.size()));
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            KTime expected = Sec(c.before[i]) + Sec(c.shift);
            // Repeats the filter's arithmetic so that the times can be compared to the tick. Keys
            // without a scale stay in whole ticks, and those with one go through seconds in
            // floating point.
            if (c.scale > 0 && c.scale != 1) expected.SetSeconds(expected.GetSeconds() * c.scale);
            EXPECT_EQ(curve->GetKeyTime(int(i)), expected);
            EXPECT_NEAR(curve->GetKeyTime(int(i)).GetSeconds(), c.after[i], 1e-9);
        }
    }
}

// Keys strictly in time order, and none beyond the infinities.
void ExpectOrderedInRange(const KFCurve& curve, const std::string& what) {
    for (int i = 0; i < curve.GetKeyCount(); ++i) {
        const KTime time = curve.GetKeyTime(i);
        EXPECT_GE(time.Get(), KTime::kMinusInfinity) << what << ", key " << i;
        if (i > 0) {
            // The comparison is strict, so two keys sharing one time fail as well as two in the
            // wrong order.
            EXPECT_LT(curve.GetKeyTime(i - 1).Get(), time.Get()) << what << ", key " << i;
        }
    }
}

// Shifts and scales that take keys past the ends of the time range, or closer together than a
// tick, leave them in order inside it, each on a time of its own, the values with their keys.
TEST(KFCurveFilterTimeShiftTest, KeysPastTheRangeOrCloserThanATickStayApartAndInOrder) {
    // The row that scales ticks 1 to 4 by a half shows why keys have to be pushed apart: the
    // results lie between 0.5 and 2, where whole ticks offer three times at most for four keys.
    const std::int64_t second = KTime::kTicksPerSecond;
    struct Case {
        const char* what;
        std::vector<std::int64_t> keys;
        std::int64_t shift;
        double scale;
    } cases[] = {
        {"shift to plus infinity", {-second, 0, second}, KTime::kPlusInfinity - 10, 1},
        {"shift to minus infinity", {-second, 0, second}, KTime::kMinusInfinity + 10, 1},
        {"scale past plus infinity", {second, 2 * second, 3 * second}, 0, 1e300},
        {"scale past minus infinity", {-3 * second, -2 * second, -second}, 0, 1e300},
        {"scale within a tick", {1, 2, 3, 4}, 0, 0.5},
        {"shift and scale far below", {0, second, 2 * second}, KTime::kMinusInfinity + 5, 2},
        {"shift far above, scale down", {0, second}, KTime::kPlusInfinity - 5, 0.75},
    };
    for (const Case& c : cases) {
        CurvePtr curve(KFCurve::Create());
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            // The value of each key is its own index, so the check after the filter shows whether
            // any key has changed places or lost its value.
            curve->KeySet(int(i), KTime(c.keys[i]), float(i), KFCURVE_INTERPOLATION_LINEAR);
        }
        KFCurveFilterTimeShiftAndScale filter;
        filter.SetShift(KTime(c.shift));
        filter.SetScale(c.scale);
        EXPECT_TRUE(filter.Apply(*curve)) << c.what;
        ASSERT_EQ(curve->GetKeyCount(), int(c.keys.size())) << c.what;
        ExpectOrderedInRange(*curve, c.what);
        for (int i = 0; i < curve->GetKeyCount(); ++i) {
            EXPECT_EQ(curve->GetKeyValue(i), float(i)) << c.what;
        }
    }
    // In range the keys land where shift and scale put them.
    CurvePtr curve = MakeCurve({{1, 0}, {2, 1}});
    KFCurveFilterTimeShiftAndScale filter;
    filter.SetShift(Sec(1));
    filter.SetScale(0.5);
    EXPECT_TRUE(filter.Apply(*curve));
    // The key at 1 second becomes (1 + 1) * 0.5 = 1 and the one at 2 seconds becomes 1.5, so the
    // handling of extreme times leaves ordinary ones alone.
    EXPECT_NEAR(curve->GetKeyTime(0).GetSeconds(), 1.0, 1e-9);
    EXPECT_NEAR(curve->GetKeyTime(1).GetSeconds(), 1.5, 1e-9);
}

TEST(KFCurveFilterTimeShiftTest, NothingToDoAndNoKeysAreRefused) {
    CurvePtr curve = MakeSeries({1, 2});
    // With no shift, a scale of 1 changes nothing, and scales of zero or less are treated the same
    // way. The filter reports that no key was changed.
    for (double scale : {1.0, -1.0, 0.0}) {
        KFCurveFilterTimeShiftAndScale shift;
        shift.SetScale(scale);
        EXPECT_FALSE(shift.Apply(*curve));
        EXPECT_EQ(shift.GetLastErrorID(), 1);
        EXPECT_STREQ(shift.GetLastErrorString(),
                     "TimeShiftAndScaleFilter, No key were changed by filter.");
    }
    EXPECT_EQ(Times(*curve), (std::vector<KTime>{Sec(0), Sec(1)}));
    CurvePtr empty = MakeCurve({});
    KFCurveFilterTimeShiftAndScale shift;
    // A shift is set so that there is something to do. The refusal then comes from the missing
    // keys, code 0, and not from settings that change nothing.
    shift.SetShift(Sec(1));
    EXPECT_FALSE(shift.Apply(*empty));
    EXPECT_EQ(shift.GetLastErrorID(), 0);
    EXPECT_STREQ(shift.GetLastErrorString(), "TimeShiftAndScaleFilter, No key to be filtered.");
}

}  // namespace

// Keys just outside the span, on a curve whose keys lie about 10^19 ticks apart: a key index as a
// fraction cannot tell them from the span's ends, the keys' own times can.
TEST(KFCurveFilterResampleTest, KeysJustOutsideAWideSpanAreKept) {
    // A gap of 1000 ticks on such a distance is a fraction of about 1.1e-16, roughly the last bit
    // of a double close to 1. An index that should read just below 1 can thus come out as 1, and
    // the outer key would seem to lie inside the span.
    const std::int64_t far = 9200000000000000000LL;
    for (const std::int64_t gap : {std::int64_t{1000}, std::int64_t{1000000}}) {
        for (const bool after : {true, false}) {
            const KTime start = Sec(0), stop = Sec(1);
            const KTime outside = after ? stop + KTime(gap) : start - KTime(gap);
            CurvePtr curve(KFCurve::Create());
            // One key stands just outside the tested end of the span and the other far away on the
            // opposite side, so both have to survive. Sampling one second at 0.25 gives five keys,
            // and seven together with these two.
            curve->KeySet(0, after ? KTime(-far) : outside, 0.0f, KFCURVE_INTERPOLATION_LINEAR);
            curve->KeySet(1, after ? outside : KTime(far), 1.0f, KFCURVE_INTERPOLATION_LINEAR);
            KFCurveFilterResample resample;
            resample.SetPeriod(Sec(0.25));
            resample.SetStartTime(start);
            resample.SetStopTime(stop);
            EXPECT_TRUE(resample.Apply(*curve));
            ASSERT_GE(curve->GetKeyCount(), 7) << gap << " " << after;
            EXPECT_EQ(curve->GetKeyTime(after ? curve->GetKeyCount() - 1 : 0), outside) << gap << " " << after;
            EXPECT_EQ(curve->GetKeyCount(), 7) << gap << " " << after;
        }
    }
}
