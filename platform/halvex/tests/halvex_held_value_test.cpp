// A value put on a parameter that a function curve drives: the host shows it at the current time
// until the play time moves (or the curve is replaced); the curve drives again after.
#include <gtest/gtest.h>

#include "platform/halvex/halvex_host.h"

using namespace Halvex;

namespace halvex_held_value_test {

FCurve LinearCurve(Parameter parameter) {
    CRef made;
    parameter.AddFCurve(20, made);
    FCurve curve(made);
    curve.AddKey(CTime(0.0), CValue(0.0), 2);
    curve.AddKey(CTime(10.0), CValue(10.0), 2);
    return curve;
}

void MoveTo(double frame) { Application().GetActiveProject().GetPlayControl().GetParameter(L"Current").PutValue(CValue(frame)); }

double At(const X3DObject& object, const wchar_t* name, double time = kCurrentTime) {
    return static_cast<double>(object.GetParameter(name).GetValue(time));
}

TEST(HalvexHeldValue, AValuePutOverACurveHoldsUntilThePlayTimeMoves) {
    Host::Reset();
    X3DObject null = Application().GetActiveSceneRoot().AddNull(L"n");
    LinearCurve(null.GetParameter(L"posy"));
    MoveTo(5.0);
    EXPECT_DOUBLE_EQ(At(null, L"posy"), 5.0);

    null.GetParameter(L"posy").PutValue(CValue(100.0));
    EXPECT_DOUBLE_EQ(At(null, L"posy"), 100.0);
    EXPECT_DOUBLE_EQ(At(null, L"posy", 5.0), 5.0) << "the curve still answers for a given time";
    double global[16];
    null.GetKinematics().GetGlobal().GetTransform().GetMatrix4().Get(global);
    EXPECT_DOUBLE_EQ(global[13], 100.0) << "the pose follows the held value";

    MoveTo(6.0);
    EXPECT_DOUBLE_EQ(At(null, L"posy"), 6.0);
    MoveTo(5.0);
    EXPECT_DOUBLE_EQ(At(null, L"posy"), 5.0) << "a held value lapses for good once the time moved";

    null.GetParameter(L"posy").PutValue(CValue(100.0));
    LinearCurve(null.GetParameter(L"posy"));
    EXPECT_DOUBLE_EQ(At(null, L"posy"), 5.0) << "a new curve drives again";

    // Without a curve a put value simply is the value.
    null.GetParameter(L"posx").PutValue(CValue(7.0));
    MoveTo(9.0);
    EXPECT_DOUBLE_EQ(At(null, L"posx"), 7.0);
}

}  // namespace halvex_held_value_test
