/*
 * Checks the data type registry and the operations of its types: look-up by name, older-layer type
 * codes, component names, reset, parsing and printing. Most tests walk a table of cases and fill
 * the target with a marker value first, so that both missing and stray writes show. They share one
 * registry per process, which is why the test that fills it up and the one that changes the
 * settings run their work in child processes and report back through the exit code and the error
 * stream.
 */
#include "core/plug/kdata_type.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>

#include "core/support/ksettings_file.h"
#include "core/support/ktime.h"

namespace {

// The size is in bytes, so a Vector of three doubles has 24. Time takes 8 bytes but counts 0
// components, because its value is not a list of numbers.
struct FamilyCase {
    const char* name;
    const char* root;
    int valueSize;
    int components;
    int propertyTypeCode;
};

// Every named type with its family and older-layer type code, written out independently.
const FamilyCase kNamedTypes[] = {
    {"Number", "Number", 8, 1, 4},
    {"Time", "Time", 8, 0, 7},
    {"Vector", "Vector", 24, 3, 13},
    {"Vector4", "Vector4", 32, 4, 12},
    {"Matrix", "Matrix", 128, 16, 18},
    {"Real", "Number", 8, 1, 4},
    {"Integer", "Number", 8, 1, 1},
    {"Float", "Number", 8, 1, 4},
    {"Action", "Number", 8, 1, 16},
    {"Intensity", "Number", 8, 1, 4},
    {"Cone angle", "Number", 8, 1, 4},
    {"Fog", "Number", 8, 1, 4},
    {"Shape", "Number", 8, 1, 4},
    {"FieldOfView", "Number", 8, 1, 4},
    {"FieldOfViewX", "Number", 8, 1, 4},
    {"FieldOfViewY", "Number", 8, 1, 4},
    {"OpticalCenterX", "Number", 8, 1, 4},
    {"OpticalCenterY", "Number", 8, 1, 4},
    {"Roll", "Number", 8, 1, 4},
    {"Camera Index", "Number", 8, 1, 4},
    {"TimeWarp", "Number", 8, 1, 4},
    {"Visibility", "Number", 8, 1, 4},
    {"Bool", "Number", 8, 1, 2},
    {"Enum", "Number", 8, 1, 6},
    {"Color", "Vector", 24, 3, 14},
    {"ColorAndAlpha", "Vector4", 32, 4, 15},
    {"Translation UV", "Vector", 24, 3, 13},
    {"Scaling UV", "Vector", 24, 3, 13},
    {"HSB", "Vector", 24, 3, 13},
    {"Translation", "Vector", 24, 3, 13},
    {"Scaling", "Vector", 24, 3, 13},
    {"Rotation", "Vector", 24, 3, 13},
    {"Lcl Translation", "Vector", 24, 3, 13},
    {"Lcl Scaling", "Vector", 24, 3, 13},
    {"Lcl Rotation", "Vector", 24, 3, 13},
    {"Matrix Translation", "Matrix", 128, 16, 18},
    {"Matrix Scaling", "Matrix", 128, 16, 18},
    {"Matrix Rotation", "Matrix", 128, 16, 18},
    {"Matrix Transformation", "Matrix", 128, 16, 18},
    {"Orientation", "Vector", 24, 3, 13},
    {"Look at", "Vector", 24, 3, 13},
    {"Quaternion", "Vector4", 32, 4, 12},
    {"Lcl Quaternion", "Vector4", 32, 4, 12},
    {"Occlusion", "Number", 8, 1, 4},
    {"Weight", "Number", 8, 1, 4},
    {"IK Reach Translation", "Number", 8, 1, 4},
    {"IK Reach Rotation", "Number", 8, 1, 4},
};
// The same 47 is the lower bound for the registered count in the next test, so a row added to the
// table must change both.
static_assert(sizeof kNamedTypes / sizeof kNamedTypes[0] == 47, "47 named types");

TEST(KDataType, EveryNamedTypeIsRegisteredInItsFamily) {
    // A lower bound and not an equality, because other tests in the same process may have
    // registered types of their own.
    EXPECT_GE(KDataType::GetRegisteredCount(), 47);
    for (const FamilyCase& c : kNamedTypes) {
        SCOPED_TRACE(c.name);
        KDataType* type = KDataType::Find(c.name);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->GetName(), c.name);
        // A root type is its own base: the row for "Number" names "Number" as root, so the base
        // type is never null for a named type.
        ASSERT_NE(type->GetBaseType(), nullptr);
        EXPECT_STREQ(type->GetBaseType()->GetName(), c.root);
        EXPECT_EQ(type->GetBaseType(), KDataType::Find(c.root));
        EXPECT_EQ(type->GetValueSize(), c.valueSize);
        EXPECT_EQ(type->GetComponentCount(), c.components);
        EXPECT_EQ(KDataType::GetPropertyTypeCode(type), c.propertyTypeCode);
    }
}

TEST(KDataType, FindIsExactAndTriggerNamesTheActionType) {
    EXPECT_EQ(KDataType::Find("Trigger"), KDataType::Find("Action"));
    // Without this line the comparison above would also hold if both look-ups answered null.
    EXPECT_NE(KDataType::Find("Trigger"), nullptr);
    EXPECT_EQ(KDataType::Find("trigger"), nullptr);
    EXPECT_EQ(KDataType::Find("number"), nullptr);
    EXPECT_EQ(KDataType::Find("Number "), nullptr);
    EXPECT_EQ(KDataType::Find(""), nullptr);
    EXPECT_EQ(KDataType::Find(nullptr), nullptr);
    EXPECT_EQ(KDataType::GetPropertyTypeCode(nullptr), 0);
}

TEST(KDataType, PlainTypeHasNoValueOperations) {
    // With false as second argument the constructor does not enter the type in the registry, so
    // the look-up at the end of the test finds nothing.
    KDataType plain("Plain Test Type", false);
    double value = 7;
    char buffer[8] = "keep";
    EXPECT_FALSE(plain.ResetValue(&value));
    EXPECT_FALSE(plain.FromString("1", &value));
    EXPECT_FALSE(plain.ToString(buffer, sizeof buffer, &value));
    EXPECT_EQ(plain.GetComponentName(0), nullptr);
    EXPECT_EQ(value, 7);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(KDataType::GetPropertyTypeCode(&plain), 0);
    EXPECT_EQ(KDataType::Find("Plain Test Type"), nullptr);
}

TEST(KDataType, ComponentNames) {
    // Two answers must be kept apart: "?" stands for an index without a name in a type that names
    // its components, null for a type that names none. "Translation UV" has three components but
    // names only two, so index 2 already gives "?".
    const struct {
        const char* type;
        int index;
        const char* name;  // null: the type's components have no names
    } cases[] = {
        {"Vector", 0, "x"},         {"Vector", 2, "z"},
        {"Vector", 3, "?"},         {"Vector", -1, "?"},
        {"Lcl Rotation", 1, "y"},   {"Vector4", 3, "w"},
        {"Quaternion", 3, "w"},     {"Color", 0, "r"},
        {"Color", 2, "b"},          {"Color", 3, "?"},
        {"ColorAndAlpha", 3, "a"},  {"Translation UV", 0, "U"},
        {"Translation UV", 1, "V"}, {"Translation UV", 2, "?"},
        {"Scaling UV", 2, "?"},     {"HSB", 1, "S"},
        {"Time", 0, "?"},           {"Time", 5, "?"},
        {"Number", 0, nullptr},     {"Integer", 0, nullptr},
        {"Matrix", 0, nullptr},     {"Matrix Rotation", 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " #" + std::to_string(c.index));
        const char* name = KDataType::Find(c.type)->GetComponentName(c.index);
        if (c.name) {
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr);
        }
    }
}

TEST(KDataType, ResetZeroesTheWholeValueOfEachFamily) {
    for (const char* name :
         {"Bool", "Number", "Time", "Color", "Lcl Quaternion", "Matrix Scaling"}) {
        SCOPED_TRACE(name);
        const KDataType* type = KDataType::Find(name);
        // One double more than the largest value, a matrix of 16, so that even there a marker is
        // left behind the end.
        double value[17];
        std::fill(std::begin(value), std::end(value), 9.0);
        EXPECT_TRUE(type->ResetValue(value));
        // Bool has 8 bytes and so one double: value[0] must be 0 and value[1] must still be 9. For
        // Time the same check works because zero bits read as 0.0.
        const int doubles = type->GetValueSize() / 8;
        for (int i = 0; i < doubles; ++i) EXPECT_EQ(value[i], 0.0) << i;
        EXPECT_EQ(value[doubles], 9.0) << "wrote past the value";
    }
}

// Since each value starts as 9, a 9 in the expected list means that the component was not written.
// Refused text can still have changed the components read before the error.
struct ParseCase {
    const char* type;
    const char* text;
    bool accepted;
    double expected[4];  // the value afterwards, starting from 9, 9, 9, 9
};

// Blanks may stand before a number but not between a number and the following comma or brace: "{1
// ,2,3}" stops after writing 1, and "{0,0,0,1 }" is refused although all four numbers are already
// stored. Text after the closing brace is ignored. The Number family takes no braces and accepts
// text without a number as 0, as "abc" for Bool shows.
const ParseCase kParses[] = {
    {"Vector", "{1,2,3}", true, {1, 2, 3, 9}},
    {"Vector", "{1,2,3", false, {1, 2, 3, 9}},
    {"Vector", "{1, 2, 3}", true, {1, 2, 3, 9}},
    {"Vector", "{ -1.5,\t2e2,  .25}", true, {-1.5, 200, 0.25, 9}},
    {"Vector", "{1 ,2,3}", false, {1, 9, 9, 9}},
    {"Vector", "1,2,3", false, {9, 9, 9, 9}},
    {"Vector", " {1,2,3}", false, {9, 9, 9, 9}},
    {"Vector", "{1,2,3,4}", false, {1, 2, 3, 9}},
    {"Vector", "{1,2,3}trailing", true, {1, 2, 3, 9}},
    {"Vector", "{1,x,3}", false, {1, 9, 9, 9}},
    {"Vector", "{}", false, {9, 9, 9, 9}},
    {"Vector", "", false, {9, 9, 9, 9}},
    {"Vector", "{1;2;3}", false, {1, 9, 9, 9}},
    {"Color", "{0.5,0.25,1}", true, {0.5, 0.25, 1, 9}},
    {"Vector4", "{1,2,3,4}", true, {1, 2, 3, 4}},
    {"Vector4", "{1,2,3}", false, {1, 2, 3, 9}},
    {"Lcl Quaternion", "{0,0,0,1 }", false, {0, 0, 0, 1}},
    {"Number", "2.5", true, {2.5, 9, 9, 9}},
    {"Number", "  -3.25xyz", true, {-3.25, 9, 9, 9}},
    {"Bool", "abc", true, {0, 9, 9, 9}},
    {"Enum", "7", true, {7, 9, 9, 9}},
};

TEST(KDataType, ParsingTable) {
    for (const ParseCase& c : kParses) {
        SCOPED_TRACE(std::string(c.type) + " '" + c.text + "'");
        double value[4] = {9, 9, 9, 9};
        EXPECT_EQ(KDataType::Find(c.type)->FromString(c.text, value), c.accepted);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(value[i], c.expected[i]) << "component " << i;
    }
    // A single double is enough even for Vector, since null text has to be refused before anything
    // is written.
    double untouched = 4;
    EXPECT_FALSE(KDataType::Find("Vector")->FromString(nullptr, &untouched));
    EXPECT_FALSE(KDataType::Find("Number")->FromString(nullptr, &untouched));
    EXPECT_EQ(untouched, 4);
}

TEST(KDataType, MatrixParseNeedsSixteenNumbers) {
    double m[16];
    std::fill(std::begin(m), std::end(m), 9.0);
    // Only 15 numbers are given, so the closing brace comes where a comma is due. The 15 are
    // stored all the same, and the last element keeps its 9.
    EXPECT_FALSE(KDataType::Find("Matrix")->FromString("{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15}", m));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(m[i], i + 1);
    EXPECT_EQ(m[15], 9.0);
    EXPECT_TRUE(
        KDataType::Find("Matrix")->FromString("{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16}", m));
    EXPECT_EQ(m[15], 16.0);
}

// Without a settings file (see default_settings_folder.cpp) numbers print with two decimals.
TEST(KDataType, PrintsWithTheDefaultTwoDecimals) {
    // Every expected text below has two decimals, so there is no point in going on with another
    // setting.
    ASSERT_EQ(GetNumericFieldDecimals(), 2);
    // The number of decimals holds for the whole Number family, so Integer and Bool print them
    // too. In the Color row 0.125 is an exact tie between 0.12 and 0.13 and goes to the even
    // digit, 0.12.
    const struct {
        const char* type;
        double value[4];
        const char* text;
    } cases[] = {
        {"Number", {1.5}, "1.50"},
        {"Integer", {-3}, "-3.00"},
        {"Bool", {1}, "1.00"},
        {"Real", {2.675}, "2.67"},  // the double just below 2.675
        {"Vector", {1, 2, 3}, "{1.00,2.00,3.00}"},
        {"Color", {0.125, -0.5, 1e3}, "{0.12,-0.50,1000.00}"},
        {"Vector4", {1, 2, 3, 4}, "{1.00,2.00,3.00,4.00}"},
        {"Quaternion", {0, 0, 0, 1}, "{0.00,0.00,0.00,1.00}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        char buffer[64];
        EXPECT_TRUE(KDataType::Find(c.type)->ToString(buffer, sizeof buffer, c.value));
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(KDataType, PrintingCutsToTheBuffer) {
    const double vector[3] = {1, 2, 3};
    const double number = 1.5;
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The size counts the terminator: 4 leaves room for the three characters "{1." and the zero,
    // and the fifth byte must stay '#'. Cut text still counts as success.
    EXPECT_TRUE(KDataType::Find("Vector")->ToString(buffer, 4, vector));
    EXPECT_STREQ(buffer, "{1.");
    EXPECT_EQ(buffer[4], '#');
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_TRUE(KDataType::Find("Number")->ToString(buffer, 4, &number));
    EXPECT_STREQ(buffer, "1.5");
    // Size 1 has room for the terminator alone and still succeeds with an empty string, while size
    // 0 below fails and writes nothing.
    EXPECT_TRUE(KDataType::Find("Number")->ToString(buffer, 1, &number));
    EXPECT_STREQ(buffer, "");
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_FALSE(KDataType::Find("Number")->ToString(buffer, 0, &number));
    EXPECT_EQ(buffer[0], '#');
    EXPECT_FALSE(KDataType::Find("Number")->ToString(nullptr, 8, &number));
}

TEST(KDataType, WidestNumbersPrintWhole) {
    // The lowest finite double gives the longest fixed-point text: a sign, 309 digits, the point
    // and two decimals, 313 characters in all.
    const double huge = -1.7976931348623157e308;
    std::string expected(400, '\0');
    // snprintf answers the length without the terminator, so the string shrinks to exactly the
    // printed text.
    expected.resize(
        static_cast<std::size_t>(std::snprintf(&expected[0], expected.size(), "%.2f", huge)));
    std::string buffer(1000, '#');
    EXPECT_TRUE(KDataType::Find("Number")->ToString(&buffer[0], 1000, &huge));
    EXPECT_EQ(std::string(buffer.c_str()), expected);

    double matrix[16];
    std::fill(std::begin(matrix), std::end(matrix), huge);
    std::string wide(16 * 400, '#');
    EXPECT_TRUE(
        KDataType::Find("Matrix")->ToString(&wide[0], static_cast<int>(wide.size()), matrix));
    // Two braces, sixteen numbers and fifteen commas: 2 + 16 * 313 + 15 = 5025 characters, which
    // fits the 6400 bytes provided.
    EXPECT_EQ(std::strlen(wide.c_str()), 2 + 16 * expected.size() + 15);
}

TEST(KDataType, MatrixPrintsRowByRowAndReadsBack) {
    double matrix[16];
    // Multiples of 1.25 need at most two decimals and are exact in binary, so the values read back
    // can be compared with equality.
    for (int i = 0; i < 16; ++i) matrix[i] = (i - 7) * 1.25;
    char text[512];
    ASSERT_TRUE(KDataType::Find("Matrix Transformation")->ToString(text, sizeof text, matrix));
    EXPECT_EQ(std::string(text).substr(0, 18), "{-8.75,-7.50,-6.25");
    double back[16] = {};
    // Text printed by a type derived from Matrix is read by the root type, which shows that the
    // two share one format.
    ASSERT_TRUE(KDataType::Find("Matrix")->FromString(text, back));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], matrix[i]) << i;
}

TEST(KDataType, VectorsRoundTripAtTheirPrintedPrecision) {
    // Four numbers serve both families: the three-component types use the first three, and the
    // loop below stops at the type's own count.
    const double samples[][4] = {
        {0, 0, 0, 0}, {1.25, -2.5, 3.75, 100}, {-0.01, 0.99, 12345.67, -8}};
    for (const char* name : {"Vector", "Lcl Translation", "Vector4", "ColorAndAlpha"}) {
        const KDataType* type = KDataType::Find(name);
        for (const auto& sample : samples) {
            char text[128];
            ASSERT_TRUE(type->ToString(text, sizeof text, sample));
            double back[4] = {0, 0, 0, 0};
            EXPECT_TRUE(type->FromString(text, back)) << name << " " << text;
            for (int i = 0; i < type->GetComponentCount(); ++i) {
                // Two decimals round by at most half of the last digit, which is 0.005.
                EXPECT_NEAR(back[i], sample[i], 0.005) << name << " " << text;
            }
        }
    }
}

// Times are frame counts at the default 30 frames per second.
TEST(KDataType, TimesPrintAndParseAsFrameCounts) {
    const KDataType* type = KDataType::Find("Time");
    const std::int64_t frame = KTime::kTicksPerSecond / 30;
    // A time between two frames prints the frame count towards zero with a star behind it: 30 and
    // a half frames give "30*". The negative one has a blank after its sign, "- 30*".
    const struct {
        std::int64_t ticks;
        const char* text;
    } cases[] = {
        {0, "0"},
        {KTime::kTicksPerSecond, "30"},
        {-KTime::kTicksPerSecond, "-30"},
        {KTime::kTicksPerSecond + frame / 2, "30*"},
        {-KTime::kTicksPerSecond - frame / 2, "- 30*"},
        {45 * frame, "45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const KTime time(c.ticks);
        char buffer[32];
        EXPECT_TRUE(type->ToString(buffer, sizeof buffer, &time));
        EXPECT_STREQ(buffer, c.text);
        // The star stands for a lost fraction, so only whole frame counts can come back as the
        // same ticks.
        if (c.ticks % frame == 0) {
            // Starts with ticks other than 0, so that the case "0" also proves that parsing writes
            // the value.
            KTime back(123);
            EXPECT_TRUE(type->FromString(buffer, &back));
            EXPECT_EQ(back.Get(), c.ticks);
        }
    }
    KTime time(KTime::kTicksPerSecond);
    // Exactly enough for "30" and its terminator, so nothing may be cut.
    char small[3];
    EXPECT_TRUE(type->ToString(small, sizeof small, &time));
    EXPECT_STREQ(small, "30");
    EXPECT_TRUE(type->ResetValue(&time));
    EXPECT_EQ(time.Get(), 0);
}

TEST(KDataType, RegisterAnswersTheTypeAlreadyRegisteredUnderTheName) {
    // Taken before the two types are built. They are built with false and do not register
    // themselves, so the rise by 2 comes from the Register calls alone.
    const int before = KDataType::GetRegisteredCount();
    // Registered types stay in the registry for the life of the process.
    static KDataType first("Registration Probe", false);
    static KDataType second("Registration Probe", false);
    // Null means that the name was new. For the second type the call answers the first one, yet
    // the count shows that the second is entered as well.
    EXPECT_EQ(KDataType::Register(&first), nullptr);
    EXPECT_EQ(KDataType::Register(&second), &first);
    EXPECT_EQ(KDataType::GetRegisteredCount(), before + 2);
    const KDataType* found = KDataType::Find("Registration Probe");
    // With two entries of one name either may be found, so the test does not fix which.
    EXPECT_TRUE(found == &first || found == &second);
    // The registry stays sorted: the named types are still found around the new entries.
    EXPECT_NE(KDataType::Find("Quaternion"), nullptr);
    EXPECT_NE(KDataType::Find("Real"), nullptr);
}

// Fills the registry in a child process, so the other tests keep the registry they expect.
int FillRegistry() {
    static const char* const kNames[] = {"zz0", "zz1", "zz2", "zz3", "zz4", "zz5"};
    // The registry keeps pointers to the types. A list never moves its elements when it grows,
    // whereas a vector could leave those pointers dangling.
    static std::list<KDataType> types;  // registered types belong to the process
    int entered = 0;
    for (const char* name : kNames) {
        const int before = KDataType::GetRegisteredCount();
        types.emplace_back(name, true);
        // The constructor gives no sign of a full registry, so success is read from the count.
        if (KDataType::GetRegisteredCount() > before) ++entered;
    }
    const bool full = KDataType::GetRegisteredCount() == KDataType::kMaxRegistered;
    const bool stillSearchable = KDataType::Find("zz2") && KDataType::Find("Weight");
    // The 47 named types leave room for three of the fifty, so zz0 to zz2 get in and zz3 does not.
    // The answer 100 marks a failed check, as it cannot be a count of the six names.
    return full && stillSearchable && !KDataType::Find("zz3") ? entered : 100;
}

TEST(KDataTypeDeathTest, RegistryTakesAtMostFiftyTypes) {
    // This style starts the test program anew for the child instead of only forking, so types
    // registered by other tests are not there. With the two probe types present, just one place
    // would be left and the exit code would differ.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(FillRegistry()), ::testing::ExitedWithCode(3), "");
}

// Reads the decimals in a fresh process from a settings file with the given content (none when
// null) and reports them, with 1.5 printed, through the exit code and the error stream.
int DecimalsFromSettings(const char* content) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array, and
    // the path may be built only afterwards.
    char pattern[] = "/tmp/trevane_decimals_XXXXXX";
    // 99 lies outside the 0 to 17 decimals expected below, so a failed set-up cannot pass for a
    // result.
    if (!mkdtemp(pattern)) return 99;
    const std::filesystem::path root(pattern);
    std::filesystem::create_directories(root / "Trevane");
    if (content) {
        char computer[256];
        KVizGetComputerName(computer, sizeof computer);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the settings are read.
        std::ofstream(root / "Trevane" / (std::string(computer) + ".Application.txt")) << content;
    }
    // Must come before the decimals are asked for, because it leads the settings look-up to the
    // new folder.
    setenv("XDG_CONFIG_HOME", pattern, 1);
    const int decimals = GetNumericFieldDecimals();
    const double value = 1.5;
    char text[64];
    KDataType::Find("Number")->ToString(text, sizeof text, &value);
    std::fprintf(stderr, "printed <%s>\n", text);
    // Done here because the caller passes the result straight to std::exit, and the folder would
    // otherwise remain.
    std::filesystem::remove_all(root);
    return decimals;
}

TEST(KDataTypeDeathTest, DecimalsComeFromTheSettingsFileWithinBounds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Section and key match in any letter case, and blanks and text after a semicolon are dropped.
    // The number is held within 0 and 17: 40 gives 17, -4 gives 0, and a number too large for an
    // integer type also ends at 17. A missing file, section or key gives 2. With 0 decimals 1.5
    // prints as "2".
    const struct {
        const char* content;
        int decimals;
        const char* printed;
    } cases[] = {
        {nullptr, 2, "<1\\.50>"},
        {"[NumericField]\n  Decimal  =  3  ; more\n", 3, "<1\\.500>"},
        {"[numericfield]\nDECIMAL=0\n", 0, "<2>"},
        {"[NumericField]\nDecimal = 40\n", 17, "<1\\.50000000000000000>"},
        {"[NumericField]\nDecimal = -4\n", 0, "<2>"},
        {"[NumericField]\nDecimal = 99999999999999999999\n", 17, "<1\\.50000000000000000>"},
        {"[NumericField]\nPrecision = 5\n", 2, "<1\\.50>"},
        {"[Other]\nDecimal = 5\n", 2, "<1\\.50>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "<no file>");
        // The exit code carries the decimals and the error stream the printed text. The latter is
        // matched as a regular expression, which is why the points in the table are escaped.
        EXPECT_EXIT(std::exit(DecimalsFromSettings(c.content)),
                    ::testing::ExitedWithCode(c.decimals), c.printed);
    }
}

}  // namespace
