#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/halvex/halvex_clip.h"
#include "platform/halvex/halvex_host.h"

using namespace Halvex;

namespace halvex_animation_test {

// Cubic keys (frame, value) with handles of the given time and value spans on both sides.
FCurve CubicCurve(Parameter parameter, const std::vector<std::array<double, 6>>& keys, int extrapolation) {
    CRef ref;
    parameter.AddFCurve(20, ref);
    FCurve curve(ref);
    curve.PutInterpolation(3);
    curve.PutExtrapolation(extrapolation);
    CValueArray times, values, tangents;
    for (const auto& key : keys) {
        times.Add(CValue(key[0]));
        values.Add(CValue(key[1]));
        for (int i = 2; i < 6; ++i) tangents.Add(CValue(key[static_cast<std::size_t>(i)]));
    }
    curve.SetKeys(times, values);
    curve.SetKeyTangents(tangents);
    return curve;
}

// A cubic segment's value at a frame as found by the whole search: sixty halvings of the Bezier
// parameter, stopping once the middle is an end. A read of a curve must give these bits, whatever
// shortcut it takes.
double SearchedCubicValue(const FCurveKeyData& a, const FCurveKeyData& b, double frame) {
    const auto bezier = [](double p0, double p1, double p2, double p3, double s) {
        const double r = 1.0 - s;
        return r * r * r * p0 + 3.0 * r * r * s * p1 + 3.0 * r * s * s * p2 + s * s * s * p3;
    };
    const double span = b.frame - a.frame;
    const double x1 = a.frame + std::min(std::max(a.rightX, 0.0), span);
    const double x2 = b.frame + std::max(std::min(b.leftX, 0.0), -span);
    double low = 0.0, high = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (low + high);
        const bool below = bezier(a.frame, x1, x2, b.frame, mid) < frame;
        const bool settled = mid == low || mid == high;
        low = below ? mid : low;
        high = below ? high : mid;
        if (settled) break;
    }
    return bezier(a.value, a.value + a.rightY, b.value + b.leftY, b.value, 0.5 * (low + high));
}

bool SameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

}  // namespace halvex_animation_test

using namespace halvex_animation_test;

// A curve read at a key's own frame (as the export reads every animated parameter) gives the bits
// of the whole search, which are not always the key's value: keys at whole frames with handles of
// no time, handles of every length, frames from negative to huge, values near and far from zero,
// and times beyond the range where the search's rounding is bounded.
TEST(HalvexFCurveEvaluation, ReadAtAKeyGivesTheBitsOfTheWholeSearch) {
    Host::Reset();
    X3DObject null = Application().GetActiveSceneRoot().AddNull(L"n");
    CRef ref;
    null.GetParameter(L"posx").AddFCurve(20, ref);
    FCurve curve(ref);
    curve.PutInterpolation(3);
    std::mt19937_64 random(87);
    const auto uniform = [&random](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    // Each family makes a segment from a key at frame f to the next one span later, values v0, v1
    // and handles (a's right, b's left) as time and value spans.
    struct Family {
        const char* name;
        double frameLow, frameHigh, spanLow, spanHigh;
        bool wholeFrames, timeHandles;
        double valueScale;
    };
    const Family families[] = {
        {"whole frames, handles of no time", -50, 1000, 1, 3, true, false, 10},
        {"whole frames, handles of any length", 0, 1000, 1, 40, true, true, 1000},
        {"real frames, negative too", -1e3, 1e3, 1e-3, 1e2, false, true, 1},
        {"huge frames, short spans", 1e6, 1e12, 1e-6, 1e-2, false, true, 1e-6},
        {"beyond the bounded range", 0x1p600, 0x1p601, 0x1p590, 0x1p595, false, true, 1e300},
        {"tiny frames", 0x1p-520, 0x1p-510, 0x1p-530, 0x1p-520, false, true, 1},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        int differing = 0;
        for (int n = 0; n < 1500; ++n) {
            double f = uniform(family.frameLow, family.frameHigh), span = uniform(family.spanLow, family.spanHigh);
            if (family.wholeFrames) {
                f = std::floor(f);
                span = std::floor(span);
            }
            FCurveKeyData before, a, b;
            before.frame = f - span;
            a.frame = f;
            b.frame = f + span;
            // Keys a span apart that rounds away make no segment to read.
            if (!(before.frame < a.frame && a.frame < b.frame)) continue;
            for (FCurveKeyData* key : {&before, &a, &b}) key->value = uniform(-1, 1) * family.valueScale * (n % 7 == 0 ? 0 : 1);
            if (family.timeHandles) {
                a.rightX = uniform(-0.2, 1.2) * span;
                b.leftX = -uniform(-0.2, 1.2) * span;
            }
            a.rightY = uniform(-1, 1) * family.valueScale * (n % 3 == 0 ? 0 : 1);
            b.leftY = uniform(-1, 1) * family.valueScale;
            curve.SetKeys(std::vector<double>{before.frame, a.frame, b.frame}, std::vector<double>{before.value, a.value, b.value});
            curve.SetKeyTangents(std::vector<double>{0, 0, 0, 0, 0, 0, a.rightX, a.rightY, b.leftX, b.leftY, 0, 0});
            const double searched = SearchedCubicValue(a, b, a.frame);
            if (!SameBits(searched, a.value)) ++differing;
            if (!SameBits(curve.Eval(a.frame), searched)) {
                ADD_FAILURE() << "segment " << n << " from frame " << a.frame << " over " << span << ": " << curve.Eval(a.frame)
                              << " instead of " << searched;
                break;
            }
        }
        // The search does not always land on the key's own value: a read may not answer it.
        if (family.wholeFrames && !family.timeHandles) {
            EXPECT_GT(differing, 0);
        }
    }
}

// Handles a third of the segment long give the cubic Hermite segment; longer ones (weighted
// tangents) pull the curve towards them, the midpoint by symmetry at (y0 + 3 y1 + 3 y2 + y3) / 8.
TEST(HalvexFCurveEvaluation, HandleLengthsWeightTheTangents) {
    Host::Reset();
    X3DObject null = Application().GetActiveSceneRoot().AddNull(L"n");
    const FCurve third = CubicCurve(null.GetParameter(L"posx"), {{0, 0, 0, 0, 10, 5}, {30, 0, -10, 5, 0, 0}}, 1);
    // Hermite with slopes 0.5 and -0.5 per frame over 30 frames, at u = 1/3.
    const double u = 1.0 / 3.0, h10 = u * (1 - u) * (1 - u), h11 = u * u * (u - 1);
    EXPECT_NEAR(third.Eval(10.0), 30 * (0.5 * h10 - 0.5 * h11), 1e-9);
    const FCurve heavy = CubicCurve(null.GetParameter(L"posy"), {{0, 0, 0, 0, 20, 10}, {30, 0, -20, 10, 0, 0}}, 1);
    EXPECT_NEAR(heavy.Eval(15.0), (3 * 10 + 3 * 10) / 8.0, 1e-9);
    EXPECT_GT(heavy.Eval(15.0), third.Eval(15.0));
}

// Outside the keys: 1 holds the end values, 2 goes on along the end tangents (or the end linear
// segments), 3 repeats the keys, 4 repeats them each cycle offset by the change over one cycle.
TEST(HalvexFCurveEvaluation, ExtrapolationModes) {
    Host::Reset();
    X3DObject null = Application().GetActiveSceneRoot().AddNull(L"n");
    const std::vector<std::array<double, 6>> keys = {{10, 1, -2, -1, 2, 1}, {20, 5, -3, 0, 3, 0}, {30, 3, -2, 2, 2, -2}};
    struct Case {
        int mode;
        double before, after, periodic;
    };
    const FCurve reference = CubicCurve(null.GetParameter(L"sclx"), keys, 1);
    for (const Case& c : {Case{1, 1, 3, 0}, Case{2, 1 - 0.5 * 4, 3 - 1.0 * 4, 0}, Case{3, 0, 0, 1}, Case{4, 0, 0, 1}}) {
        SCOPED_TRACE(c.mode);
        const FCurve curve = CubicCurve(null.GetParameter(L"posx"), keys, c.mode);
        EXPECT_EQ(curve.GetExtrapolation(), c.mode);
        if (c.periodic == 0) {
            EXPECT_NEAR(curve.Eval(6.0), c.before, 1e-9);
            EXPECT_NEAR(curve.Eval(34.0), c.after, 1e-9);
            continue;
        }
        const double shift = c.mode == 4 ? 2.0 : 0.0;  // last minus first value
        EXPECT_NEAR(curve.Eval(37.0), reference.Eval(17.0) + shift, 1e-9);
        EXPECT_NEAR(curve.Eval(53.0), reference.Eval(13.0) + 2 * shift, 1e-9);
        EXPECT_NEAR(curve.Eval(4.0), reference.Eval(24.0) - shift, 1e-9);
    }
    // A linear end segment continues with its own slope.
    CRef ref;
    null.GetParameter(L"posz").AddFCurve(20, ref);
    FCurve linear(ref);
    linear.PutInterpolation(2);
    linear.PutExtrapolation(2);
    linear.AddKey(CTime(0.0), CValue(0.0), 2);
    linear.AddKey(CTime(10.0), CValue(5.0), 2);
    EXPECT_DOUBLE_EQ(linear.Eval(14.0), 7.0);
    EXPECT_DOUBLE_EQ(linear.Eval(-2.0), -1.0);
    // Keys are found by time within the tolerance.
    EXPECT_EQ(linear.GetKey(CTime(10.0 + 1e-9)).GetIndex(), 1);
    EXPECT_FALSE(linear.GetKey(CTime(9.9)).IsValid());
}

// GetDrivingActions lists the shape actions bound to an object in the order they were made; with
// its fourth argument the compound clips too.
TEST(HalvexShapeActions, DrivingActionsOfAnObject) {
    Host::Reset();
    X3DObject face = Application().GetActiveSceneRoot().AddNull(L"face");
    X3DObject other = Application().GetActiveSceneRoot().AddNull(L"other");
    Clip a = Host::AddShapeAction(face, L"A");
    Host::AddShapeAction(other, L"X");
    Clip mix = Host::AddShapeCompoundClip(face, L"mix");
    Clip b = Host::AddShapeAction(face, L"B");
    Host::AddShapeClip(L"loose");
    auto run = [&](bool compounds) {
        CValueArray arguments;
        for (const CValue& value : {CValue(CRef(face)), CValue(false), CValue(0), CValue(compounds), CValue(compounds)}) arguments.Add(value);
        CValue returned;
        EXPECT_TRUE(Application().ExecuteCommand(L"GetDrivingActions", arguments, returned).Succeeded());
        return returned.GetRefArray();
    };
    const CRefArray actions = run(false);
    ASSERT_EQ(actions.GetCount(), 2);
    EXPECT_EQ(actions.GetItem(0L), a);
    EXPECT_EQ(actions.GetItem(1L), b);
    EXPECT_EQ(HXObject(a).GetType(), hxShapeActionClipType);
    EXPECT_EQ(static_cast<double>(a.GetParameter(L"weight").GetValue()), 0.0);
    const CRefArray all = run(true);
    ASSERT_EQ(all.GetCount(), 3);
    EXPECT_EQ(all.GetItem(1L), mix);
    EXPECT_EQ(HXObject(mix).GetType(), hxShapeActionCompoundClipType);
    const Parameter normalize = mix.GetParameter(L"CompoundContainer").GetParameter(L"mixer").GetParameter(L"normalize");
    EXPECT_TRUE(static_cast<bool>(normalize.GetValue()));
}

// GetDrivingActions only reads its arguments: given all of them or only the object (the rest
// from their defaults), it answers alike, and each run is recorded under its name with the whole
// argument list and the answer; so is ClusterNonOverlapEnforcement's, texts included. Registered
// again under the same name, a command runs its new body.
TEST(HalvexShapeActions, DrivingActionsRunsAreRecordedWithTheirArguments) {
    Host::Reset();
    X3DObject face = Application().GetActiveSceneRoot().AddNull(L"face");
    Clip a = Host::AddShapeAction(face, L"A");
    Host::AddShapeCompoundClip(face, L"mix");
    const std::vector<CValue> all = {CValue(CRef(face)), CValue(false), CValue(0), CValue(true),
                                     CValue(true)};
    const std::vector<CValue> defaults = {CValue(CRef(face)), CValue(false), CValue(0),
                                          CValue(false), CValue(false)};
    struct Case {
        std::size_t given;  // of all, in order
        long answered;
        const std::vector<CValue>* recorded;
    };
    const Case cases[] = {{5, 2, &all}, {1, 1, &defaults}, {5, 2, &all}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        CValueArray arguments;
        for (std::size_t k = 0; k < cases[i].given; ++k) arguments.Add(all[k]);
        CValue returned;
        ASSERT_TRUE(
            Application().ExecuteCommand(L"GetDrivingActions", arguments, returned).Succeeded());
        ASSERT_EQ(returned.GetRefArray().GetCount(), cases[i].answered);
        EXPECT_EQ(returned.GetRefArray().GetItem(0L), a);
        ASSERT_EQ(Host::CommandCalls().size(), i + 1);
        const Host::CommandCall& call = Host::CommandCalls().back();
        EXPECT_EQ(call.name, CString(L"GetDrivingActions"));
        EXPECT_TRUE(call.status.Succeeded());
        ASSERT_EQ(call.arguments.GetCount(), 5);
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_EQ(call.arguments[k], (*cases[i].recorded)[k]) << k;
        EXPECT_EQ(call.returned.GetRefArray().GetCount(), cases[i].answered);
    }

    // A text argument is recorded as given, run after run.
    for (int run = 0; run < 2; ++run) {
        CValueArray overlap;
        for (const CValue& value :
             {CValue(CRefArray()), CValue(L"Sources.Materials.Scene_Material"), CValue(4)})
            overlap.Add(value);
        CValue offending;
        ASSERT_TRUE(Application()
                        .ExecuteCommand(L"ClusterNonOverlapEnforcement", overlap, offending)
                        .Succeeded());
        const Host::CommandCall& call = Host::CommandCalls().back();
        EXPECT_EQ(call.name, CString(L"ClusterNonOverlapEnforcement"));
        ASSERT_EQ(call.arguments.GetCount(), 3);
        EXPECT_EQ(call.arguments[1], CValue(L"Sources.Materials.Scene_Material")) << run;
        EXPECT_EQ(call.arguments[2], CValue(4));
    }

    const auto replaced = [](CValueArray&, CValue& returned) {
        returned = CValue(L"replaced");
        return CStatus(CStatus::OK);
    };
    Host::RegisterHostCommand(L"GetDrivingActions", L"GetDrivingActions",
                              {{L"InputObj", CValue()},
                               {L"Recursive", CValue(false)},
                               {L"Type", CValue(0)},
                               {L"Compound", CValue(false)},
                               {L"Nested", CValue(false)}},
                              replaced);
    CValueArray arguments;
    for (const CValue& value : all) arguments.Add(value);
    CValue returned;
    ASSERT_TRUE(
        Application().ExecuteCommand(L"GetDrivingActions", arguments, returned).Succeeded());
    EXPECT_EQ(returned, CValue(L"replaced"));
    EXPECT_EQ(Host::CommandCalls().back().returned, CValue(L"replaced"));
    Host::Reset();
}
