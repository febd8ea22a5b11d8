// Axis systems, units and the global settings object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kviz_scene_test_support.h"
#include "scene/kviz_global_settings.h"

namespace {

// Six ints and nothing else, so the struct has no padding and the tests can compare whole frames
// with memcmp. Axes are zero-based here (0, 1, 2), while the constructor arguments of
// KVizAxisSystem count from 1 and carry the sign in the number itself.
struct Frame {
    int up, upSign, front, frontSign, coord, coordSign;
};

// The getters must stay in the order of Frame's members, since the braces fill them by position
// and a swap of two ints would still compile.
Frame FieldsOf(const KVizAxisSystem& system) {
    return {system.GetUpAxis(),    system.GetUpSign(),    system.GetFrontAxis(),
            system.GetFrontSign(), system.GetCoordAxis(), system.GetCoordSign()};
}

// The determinant of the matrix whose rows are the signed coordinate, up and front vectors:
// +1 for a right-handed frame (coordinate x up = front), -1 for a left-handed one.
int Determinant(const Frame& f) {
    // Starts all zero, so each row ends up with just its one signed entry. The axes index the rows
    // unchecked, so a frame must have axes 0 to 2 before it comes here.
    double rows[3][3] = {};
    rows[0][f.coord] = f.coordSign;
    rows[1][f.up] = f.upSign;
    rows[2][f.front] = f.frontSign;
    // Expansion along the first row. The frame {1, 1, 2, 1, 0, 1} gives the identity matrix and so
    // 1; turning coordSign to -1 gives -1. Two vectors on the same axis give 0.
    const double det = rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
                       rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
                       rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]);
    // Entries are 0 or plus or minus 1, so the double is an exact whole number and the cast loses
    // nothing.
    return static_cast<int>(det);
}

TEST(KVizAxisSystem, ConstructionGivesTheHandednessAsked) {
    struct Case {
        int up, front, handedness;
        Frame expected;
    };
    // The front number picks among the two axes that up leaves over. For (3, -2, 0) up is axis 2,
    // the second of the remaining axes 0 and 1 is 1, taken negative, and the coordinate axis is 0.
    // For (1, 2, 0) front is axis 2, and axis 1 must be negative to keep the frame right-handed.
    const Case cases[] = {
        {2, 2, 0, {1, 1, 2, 1, 0, 1}},   {3, -2, 0, {2, 1, 1, -1, 0, 1}},
        {1, 2, 0, {0, 1, 2, 1, 1, -1}},  {2, 2, 1, {1, 1, 2, 1, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.up << " " << c.front << " " << c.handedness);
        const Frame f = FieldsOf(KVizAxisSystem(c.up, c.front, c.handedness));
        EXPECT_EQ(std::memcmp(&f, &c.expected, sizeof f), 0);
    }
    // Every valid argument: the frame is a permutation of the axes with the asked handedness,
    // checked against the determinant of its matrix.
    for (int up : {-3, -2, -1, 1, 2, 3}) {
        for (int front : {-2, -1, 1, 2}) {
            for (int handedness : {0, 1}) {
                const KVizAxisSystem system(up, front, handedness);
                const Frame f = FieldsOf(system);
                // The sum alone would also accept 1 + 1 + 1; the determinant check on the next
                // line rules that out, because a repeated axis gives 0.
                EXPECT_EQ(f.up + f.front + f.coord, 3);
                EXPECT_EQ(Determinant(f), handedness == 0 ? 1 : -1);
                EXPECT_EQ(system.HasOddParity(), handedness != 0);
            }
        }
    }
}

TEST(KVizAxisSystem, ArgumentsOutsideTheirRangeGiveTheDefaultFrame) {
    // One bad argument gives up the whole frame: the valid front of 1 is not kept when up is out
    // of range.
    for (int up : {0, 4, -4, 1000000}) {
        const KVizAxisSystem system(up, 1, 0);
        EXPECT_EQ(system, KVizAxisSystem::GetDefault()) << up;
    }
    EXPECT_EQ(KVizAxisSystem(2, 3, 0), KVizAxisSystem::GetDefault());
    EXPECT_EQ(KVizAxisSystem(2, 0, 0), KVizAxisSystem::GetDefault());
    // A front of -7 is out of range, yet the handedness asked for still counts: 1 gives odd
    // parity.
    EXPECT_TRUE(KVizAxisSystem(2, -7, 1).HasOddParity());
}

TEST(KVizAxisSystem, ParityOfStoredFields) {
    struct Case {
        Frame fields;
        bool odd;
    };
    // FromFields keeps what it is given, so these frames need not be valid. Even parity is
    // expected just where the determinant would be +1, as for {0, 1, 2, 1, 1, -1}. A repeated
    // axis, a zero sign or an axis out of range counts as odd.
    const Case cases[] = {
        {{1, 1, 2, 1, 0, 1}, false},  {{1, 1, 2, 1, 0, -1}, true},
        {{2, 1, 1, -1, 0, 1}, false}, {{0, 1, 2, 1, 1, -1}, false},
        {{1, 1, 1, 1, 1, 1}, true},   {{1, 0, 2, 1, 0, 1}, true},
        {{1, 1, 2, 1, 0, 0}, true},   {{0x7FFFFFFF, 1, -1, 1, 0, 1}, true},
    };
    for (const Case& c : cases) {
        const Frame& f = c.fields;
        EXPECT_EQ(KVizAxisSystem::FromFields(f.up, f.upSign, f.front, f.frontSign, f.coord,
                                             f.coordSign)
                      .HasOddParity(),
                  c.odd);
    }
}

TEST(KVizAxisSystem, UpVectorAndPresets) {
    int sign = 0;
    // The returned axis counts from 1 and has no sign; the sign comes back through the reference
    // argument, so -1 reads as axis 1 with sign -1.
    EXPECT_EQ(KVizAxisSystem(3, 1, 0).GetUpVector(sign), 3);
    EXPECT_EQ(KVizAxisSystem(-1, 1, 0).GetUpVector(sign), 1);
    EXPECT_EQ(sign, -1);
    // A stored up axis of 7 is outside 0 to 2 and is reported as 2, counted from 1.
    EXPECT_EQ(KVizAxisSystem::FromFields(7, 1, 2, 1, 0, 1).GetUpVector(sign), 2);
    const Frame presets[KVizAxisSystem::kPresetCount] = {
        {2, 1, 1, -1, 0, 1}, {1, 1, 2, 1, 0, 1}, {2, 1, 1, -1, 0, 1}, {1, 1, 2, 1, 0, 1},
        {1, 1, 2, 1, 0, 1},  {1, 1, 2, 1, 0, -1}, {1, 1, 2, 1, 0, -1}};
    for (int i = 0; i < KVizAxisSystem::kPresetCount; ++i) {
        const Frame f = FieldsOf(KVizAxisSystem::GetPreset(i));
        EXPECT_EQ(std::memcmp(&f, &presets[i], sizeof f), 0) << i;
    }
    EXPECT_EQ(KVizAxisSystem::GetPreset(99), KVizAxisSystem::GetDefault());
}

TEST(KVizUnitScale, ConstantsAndTheValueRecord) {
    const double expected[KVizUnitScale::kUnitCount] = {0.1,  1.0,   100.0, 100000.0,
                                                        2.54, 30.48, 91.44, 160934.721869444};
    // Compared without a tolerance: the factors must be exactly these doubles.
    for (int i = 0; i < KVizUnitScale::kUnitCount; ++i) {
        EXPECT_EQ(KVizUnitScale::GetUnit(i).GetScaleFactor(), expected[i]) << i;
    }
    // Bytes are compared because == would take -0.0 for 0.0 and miss a lost sign; 1e-310 is a
    // subnormal that a conversion could flush to zero. Set returns the cell itself, whose leading
    // bytes must be those of the double.
    for (double value : {0.1, -0.0, std::numeric_limits<double>::infinity(), 1e-310}) {
        DoubleCell cell;
        EXPECT_EQ(std::memcmp(&value, &cell.Set(value), sizeof value), 0);
        const double back = cell.Get();
        EXPECT_EQ(std::memcmp(&value, &back, sizeof value), 0);
    }
    // Only the fact of being NaN is checked, since NaN has many bit patterns and never equals
    // itself.
    DoubleCell nan;
    EXPECT_TRUE(std::isnan(nan.Set(std::numeric_limits<double>::quiet_NaN()).Get()));
}

class KVizGlobalSettingsTest : public KVizSceneTest {
protected:
    // EXPECT is used since ASSERT needs a function that returns void.
    KVizGlobalSettings* Settings() {
        KVizGlobalSettings* settings = KVizGlobalSettings::Create(mManager.get(), "GlobalSettings");
        EXPECT_NE(settings, nullptr);
        return settings;
    }
};

TEST_F(KVizGlobalSettingsTest, PropertiesCarryTheAxisSystemAndTheUnit) {
    KVizGlobalSettings* settings = Settings();
    EXPECT_EQ(settings->GetObjectTypeCode(), 20);
    const char* names[] = {"UpAxis",    "UpAxisSign",    "FrontAxis",      "FrontAxisSign",
                           "CoordAxis", "CoordAxisSign", "UnitScaleFactor"};
    ASSERT_EQ(settings->GetPropertyCount(), 7);
    // The order of the properties is checked as well as their names: six integers for the axes and
    // then the unit as a number.
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(settings->GetProperty(i).GetName().Buffer(), names[i]);
        EXPECT_EQ(settings->GetProperty(i).GetPropertyDataType(), i < 6 ? DTInteger : DTNumber);
    }
    const Frame f = FieldsOf(settings->GetAxisSystem());
    const Frame defaults = {1, 1, 2, 1, 0, 1};
    EXPECT_EQ(std::memcmp(&f, &defaults, sizeof f), 0);
    EXPECT_EQ(settings->GetSystemUnit().GetScaleFactor(), 1.0);

    settings->SetAxisSystem(KVizAxisSystem(3, -2, 0));
    // The properties hold the zero-based fields, so up 3 is stored as 2, and front -2 leaves its
    // sign in a property of its own.
    EXPECT_EQ(settings->FindProperty("UpAxis").GetInt(), 2);
    EXPECT_EQ(settings->FindProperty("FrontAxisSign").GetInt(), -1);
    // A property written directly (as a reader does) shows at the next GetAxisSystem.
    settings->FindProperty("UpAxis").SetInt(0);
    // Up and coordinate axis are now both 0, which is no valid frame, but it is returned as stored
    // and not replaced by the default.
    EXPECT_EQ(settings->GetAxisSystem().GetUpAxis(), 0);

    settings->SetSystemUnit(KVizInches);
    EXPECT_EQ(settings->GetSystemUnit().GetScaleFactor(), 2.54);
    settings->SetDefaultProperties();
    EXPECT_EQ(settings->GetSystemUnit().GetScaleFactor(), 1.0);
}

TEST_F(KVizGlobalSettingsTest, MissingPropertiesKeepTheCacheAndTheCentimetre) {
    KVizGlobalSettings* settings = Settings();
    // Up becomes axis 0, which differs from the default of 1, so the last check can tell the
    // cached value from a default.
    settings->SetAxisSystem(KVizAxisSystem(1, 2, 0));
    settings->FindProperty("UnitScaleFactor").Destroy();
    settings->FindProperty("UpAxis").Destroy();
    EXPECT_EQ(settings->GetSystemUnit().GetScaleFactor(), 1.0);
    settings->SetSystemUnit(KVizMeters);  // nothing to write
    // With the UpAxis property gone, the 0 can only come from the axis system set before.
    EXPECT_EQ(settings->GetAxisSystem().GetUpAxis(), 0);
}

}  // namespace
