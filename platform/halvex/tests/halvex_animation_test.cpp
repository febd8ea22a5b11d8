#include <gtest/gtest.h>

#include <array>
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

}  // namespace halvex_animation_test

using namespace halvex_animation_test;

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
