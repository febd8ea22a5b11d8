#include <gtest/gtest.h>

#include "converter_fixture.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/kinematics_converter.h"

using namespace Halvex;

namespace kinematics_limits_test {

struct LimitCase {
    char axis;
    bool rotation;
    const wchar_t* minActive;
    const wchar_t* minLimit;
    const wchar_t* maxActive;
    const wchar_t* maxLimit;
};

const LimitCase kLimitCases[] = {
    {'x', false, L"posxminactive", L"posxminlimit", L"posxmaxactive", L"posxmaxlimit"},
    {'Y', false, L"posyminactive", L"posyminlimit", L"posymaxactive", L"posymaxlimit"},
    {'z', false, L"poszminactive", L"poszminlimit", L"poszmaxactive", L"poszmaxlimit"},
    {'X', true, L"rotxminactive", L"rotxminlimit", L"rotxmaxactive", L"rotxmaxlimit"},
    {'y', true, L"rotyminactive", L"rotyminlimit", L"rotymaxactive", L"rotymaxlimit"},
    {'Z', true, L"rotzminactive", L"rotzminlimit", L"rotzmaxactive", L"rotzmaxlimit"},
};

void ExportLimits(const KinematicsConverter& kinematics, bool rotation, char axis, bool& minOn, bool& maxOn, double& minimum,
                  double& maximum) {
    if (rotation) {
        kinematics.ExportRotationLimits(axis, minOn, maxOn, minimum, maximum);
    } else {
        kinematics.ExportPositionLimits(axis, minOn, maxOn, minimum, maximum);
    }
}

void ImportLimits(KinematicsConverter& kinematics, bool rotation, char axis, bool minOn, bool maxOn, double minimum, double maximum) {
    if (rotation) {
        kinematics.ImportRotationLimits(axis, minOn, maxOn, minimum, maximum);
    } else {
        kinematics.ImportPositionLimits(axis, minOn, maxOn, minimum, maximum);
    }
}

}  // namespace kinematics_limits_test

using namespace kinematics_limits_test;

using KinematicsLimitsTest = ConverterTest;

// Every axis of the table, both ways: off axes read the defaults, on axes their values, and an
// import writes what the export reads back.
TEST_F(KinematicsLimitsTest, LimitsTravelBothWaysForEveryAxis) {
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(std::string(1, c.axis) + (c.rotation ? " rotation" : " position"));
        X3DObject object = root_.AddNull(L"n");
        KinematicsConverter kinematics{object};
        const double range = c.rotation ? 360.0 : 100.0;
        bool minOn = true, maxOn = true;
        double minimum = 0, maximum = 0;
        ExportLimits(kinematics, c.rotation, c.axis, minOn, maxOn, minimum, maximum);
        EXPECT_FALSE(minOn);
        EXPECT_FALSE(maxOn);
        EXPECT_EQ(minimum, -range);
        EXPECT_EQ(maximum, range);

        ImportLimits(kinematics, c.rotation, c.axis, true, true, -12.5, 40.0);
        const Property local = object.GetLocalTransform();
        EXPECT_TRUE(static_cast<bool>(local.GetParameterValue(c.minActive)));
        EXPECT_EQ(static_cast<double>(local.GetParameterValue(c.minLimit)), -12.5);
        EXPECT_TRUE(static_cast<bool>(local.GetParameterValue(c.maxActive)));
        EXPECT_EQ(static_cast<double>(local.GetParameterValue(c.maxLimit)), 40.0);
        ExportLimits(kinematics, c.rotation, c.axis, minOn, maxOn, minimum, maximum);
        EXPECT_TRUE(minOn && maxOn);
        EXPECT_EQ(minimum, -12.5);
        EXPECT_EQ(maximum, 40.0);

        // Only the maximum switches off: its value stays, the minimum is untouched.
        ImportLimits(kinematics, c.rotation, c.axis, true, false, -3.0, 99.0);
        EXPECT_TRUE(static_cast<bool>(local.GetParameterValue(c.minActive)));
        EXPECT_EQ(static_cast<double>(local.GetParameterValue(c.minLimit)), -3.0);
        EXPECT_FALSE(static_cast<bool>(local.GetParameterValue(c.maxActive)));
        EXPECT_EQ(static_cast<double>(local.GetParameterValue(c.maxLimit)), 40.0);
        ExportLimits(kinematics, c.rotation, c.axis, minOn, maxOn, minimum, maximum);
        EXPECT_TRUE(minOn);
        EXPECT_FALSE(maxOn);
        EXPECT_EQ(minimum, -3.0);
        EXPECT_EQ(maximum, range);
    }
}

// Another axis code selects no axis: the export writes only the defaults and leaves the flags,
// the import writes nothing.
TEST_F(KinematicsLimitsTest, AnUnknownAxisChangesNothing) {
    X3DObject object = root_.AddNull(L"n");
    KinematicsConverter kinematics{object};
    kinematics.ImportPositionLimits('w', true, true, 1.0, 2.0);
    kinematics.ImportRotationLimits('1', true, true, 1.0, 2.0);
    for (const LimitCase& c : kLimitCases) EXPECT_FALSE(static_cast<bool>(object.GetLocalTransform().GetParameterValue(c.minActive)));
    bool minOn = true, maxOn = true;
    double minimum = 5, maximum = 5;
    kinematics.ExportRotationLimits('w', minOn, maxOn, minimum, maximum);
    EXPECT_TRUE(minOn && maxOn);
    EXPECT_EQ(minimum, -360.0);
    EXPECT_EQ(maximum, 360.0);
}

// The direction constraint is found by its name, added towards a target once, reused for that
// target (never for a constraint of another type), and set up as asked.
TEST_F(KinematicsLimitsTest, DirectionConstraintIsFoundAddedAndNotDuplicated) {
    X3DObject camera = root_.AddNull(L"aim");
    X3DObject target = root_.AddNull(L"target");
    X3DObject other = root_.AddNull(L"other");
    X3DObject up = root_.AddNull(L"up");
    KinematicsConverter kinematics{camera};
    EXPECT_FALSE(kinematics.FindDirectionConstraint().IsValid());

    // A position constraint towards the target is not a direction constraint.
    camera.GetKinematics().AddConstraint(L"Position", CValue(CRef(target)));
    const double direction[3] = {0, 0, -1};
    const double upVector[3] = {0, 1, 0.5};
    Constraint added = kinematics.AddDirectionConstraint(target, direction, up, upVector);
    ASSERT_TRUE(added.IsValid());
    EXPECT_EQ(added.GetType(), hxDirCnsType);
    EXPECT_EQ(camera.GetKinematics().GetConstraints().GetCount(), 2);
    EXPECT_EQ(kinematics.FindDirectionConstraint(), added);
    EXPECT_EQ(static_cast<double>(added.GetParameterValue(L"dirz")), -1.0);
    EXPECT_EQ(static_cast<double>(added.GetParameterValue(L"dirx")), 0.0);
    EXPECT_EQ(static_cast<double>(added.GetParameterValue(L"upz")), 0.5);
    EXPECT_TRUE(static_cast<bool>(added.GetParameterValue(L"upvct_active")));
    EXPECT_EQ(added.GetUpVectorReference(), up);
    ASSERT_EQ(added.GetConstraining().GetCount(), 1);
    EXPECT_EQ(added.GetConstraining().GetItem(0L), target);

    // Again towards the same target: the same constraint; an up vector of equal components
    // leaves the up vector as it was but still turns it on.
    added.PutParameterValue(L"upvct_active", CValue(false));
    const double flat[3] = {0, 0, 0};
    const double side[3] = {1, 0, 0};
    const Constraint again = kinematics.AddDirectionConstraint(target, side, CRef(), flat);
    EXPECT_EQ(again, added);
    EXPECT_EQ(camera.GetKinematics().GetConstraints().GetCount(), 2);
    EXPECT_EQ(static_cast<double>(again.GetParameterValue(L"dirx")), 1.0);
    EXPECT_EQ(static_cast<double>(again.GetParameterValue(L"upy")), 1.0);
    EXPECT_EQ(static_cast<double>(again.GetParameterValue(L"upz")), 0.5);
    EXPECT_TRUE(static_cast<bool>(again.GetParameterValue(L"upvct_active")));
    EXPECT_EQ(again.GetUpVectorReference(), up);

    // Another target gets a constraint of its own.
    const Constraint second = kinematics.AddDirectionConstraint(other, direction, CRef(), flat);
    EXPECT_NE(second, added);
    EXPECT_EQ(camera.GetKinematics().GetConstraints().GetCount(), 3);
    // Deleting the interest leaves the constraint with no constraining object; the name still finds one.
    DeleteHostObject(target);
    EXPECT_TRUE(kinematics.FindDirectionConstraint().IsValid());
}
