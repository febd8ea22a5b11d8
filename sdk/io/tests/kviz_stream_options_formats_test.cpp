// The other formats' option sets: each table (names, data types, labels, defaults, order), the
// values on creation and after a reset, cloning with the sets' own members, and the Collada frame
// rate and frame period.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "io/kviz_stream_options.h"
#include "io/tests/kviz_stream_options_test_support.h"
#include "scene/kviz_scene.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Expected values are written as text in the form the options print: "false" for a Bool,
// "30.000000" for a Number, "0t" for a Time. Rows stand in the order of the set's properties, so
// an option added in the middle of a set needs its row at the same place here.
const KVizExpectedOption kMotionReader[] = {
    {"TRANSLATION", "Bool", "Motion Reader Translation Option", "false"},
    {"ROTATION", "Bool", "Motion Reader Rotation Option", "false"},
    {"SCALING", "Bool", "Motion Reader Scaling Option", "false"},
    {"UNUSED SEGMENTS", "Bool", "Motion Reader Unused Segment Option", "false"},
    {"AS OPTICAL SEGMENTS", "Bool", "Motion Reader As Optical Segments Option", "false"},
    {"EXACT ZERO AS OCCLUDED", "Bool", "Motion Reader Exact Zero as Occluded Option", "false"},
    {"SET OCCLUDED TO LAST VALID POSITION", "Bool",
     "Motion Reader Set Occluded to Last Valid Position Option", "false"},
    {"ACTOR PREFIX", "Bool", "Motion Reader Actor Prefix Option", "false"},
    {"CREATE REFERENCE NODE", "Bool", "Motion Reader Create Reference Node Option", "false"},
    {"DUMMY NODES", "Bool", "Motion Reader Dummy Nodes Option", "false"},
    {"LIMITS", "Bool", "Motion Reader Limits Option", "false"},
    {"RENAME DUPLICATE NAMES", "Bool", "Motion Reader Rename Duplicate Names Option", "false"},
    {"BASE T IN OFFSET", "Bool", "Motion Reader Base T in Offset Option", "false"},
    {"BASE R IN PREROTATION", "Bool", "Motion Reader Base R in Prerotation Option", "false"},
    {"TAKE NAME", "KString", "Motion Reader Take Name", ""},
    {"START", "Time", "Motion Reader Start Time", "0t"},
    {"FRAME COUNT", "Integer", "Motion Reader Frame Count", "0"},
    // The rate of the process-wide time mode, 30 frames a second.
    {"FRAME RATE", "Number", "Motion Reader Frame Rate", "30.000000"},
    {"ASF SCENE OWNED", "Bool", "Motion Reader ASF Scene Owned", "false"},
};

// The last five rows, from TAKE NAME on, match the reader's apart from the word Writer in the
// labels; the rows above differ, so the two tables can't be shared. FRAME RATE again follows the
// process-wide time mode. FRAME RATE USED is a separate Bool option, kept apart from FRAME RATE by
// exact look-up.
const KVizExpectedOption kMotionWriter[] = {
    {"TRANSLATION", "Bool", "Motion Writer Translation Option", "false"},
    {"ROTATION", "Bool", "Motion Writer Rotation Option", "false"},
    {"SCALING", "Bool", "Motion Writer Scaling Option", "false"},
    {"UNUSED SEGMENTS", "Bool", "Motion Writer Unused Segment Option", "false"},
    {"GAPS AS VALID DATA", "Bool", "Motion Writer Gaps As Valid Data Option", "false"},
    {"C3D REAL FORMAT", "Bool", "Motion Writer C3d Real Format Option", "false"},
    {"FROM GLOBAL POSITION", "Bool", "Motion Writer From Global Position Option", "false"},
    {"REQUIRE SINGLE ROOT NODE", "Bool", "Motion Writer Require Single Root Node Option", "false"},
    {"FRAME RATE USED", "Bool", "Motion Writer Frame Rate Used Option", "false"},
    {"FRAME RANGE", "Bool", "Motion Writer Frame Range Option", "false"},
    {"RENAME DUPLICATE NAMES", "Bool", "Motion Writer Rename Duplicate Names Option", "false"},
    {"TAKE NAME", "KString", "Motion Writer Take Name", ""},
    {"START", "Time", "Motion Writer Start Time", "0t"},
    {"FRAME COUNT", "Integer", "Motion Writer Frame Count", "0"},
    {"FRAME RATE", "Number", "Motion Writer Frame Rate", "30.000000"},
    {"ASF SCENE OWNED", "Bool", "Motion Writer ASF Scene Owned", "false"},
};

// Nearly every Bool starts as true here, unlike the motion tables; only REFERENCENODE and FILTER
// start as false.
const KVizExpectedOption k3dsReader[] = {
    {"REFERENCENODE", "Bool", "3ds Reader Reference Option", "false"},
    {"MATERIAL", "Bool", "3ds Reader Material Option", "true"},
    {"TEXTURE", "Bool", "3ds Reader Texture Option", "true"},
    {"ANIMATION", "Bool", "3ds Reader Animation Option", "true"},
    {"MESH", "Bool", "3ds Reader Mesh Option", "true"},
    {"LIGHT", "Bool", "3ds Reader Light Option", "true"},
    {"CAMERA", "Bool", "3ds Reader Camera Option", "true"},
    {"AMBIENT LIGHT", "Bool", "3ds Reader Ambiant Light Option", "true"},
    {"RESCALING", "Bool", "3ds Reader Rescaling Option", "true"},
    {"FILTER", "Bool", "3ds Reader Filter Option", "false"},
    {"SMOOTHGROUP", "Bool", "3ds Reader Smooth Group Option", "true"},
    {"MESH COUNT", "Integer", "3ds Reader Mesh Count", "0"},
    {"LIGHT COUNT", "Integer", "3ds Reader Light Count", "0"},
    {"CAMERA COUNT", "Integer", "3ds Reader Camera Count", "0"},
    {"TAKE NAME", "KString", "3ds Reader Take Name", ""},
};

// Row for row this has the reader's names, types and values except in the eleventh row, where the
// reader has SMOOTHGROUP and the writer TEXUVBYPOLY.
const KVizExpectedOption k3dsWriter[] = {
    {"REFERENCENODE", "Bool", "3ds Writer Reference Option", "false"},
    {"MATERIAL", "Bool", "3ds Writer Material Option", "true"},
    {"TEXTURE", "Bool", "3ds Writer Texture Option", "true"},
    {"ANIMATION", "Bool", "3ds Writer Animation Option", "true"},
    {"MESH", "Bool", "3ds Writer Mesh Option", "true"},
    {"LIGHT", "Bool", "3ds Writer Light Option", "true"},
    {"CAMERA", "Bool", "3ds Writer Camera Option", "true"},
    {"AMBIENT LIGHT", "Bool", "3ds Writer Ambiant Light Option", "true"},
    {"RESCALING", "Bool", "3ds Writer Rescaling Option", "true"},
    {"FILTER", "Bool", "3ds Writer Filter Option", "false"},
    {"TEXUVBYPOLY", "Bool", "3ds Writer Texture UV by Polygon Option", "true"},
    {"MESH COUNT", "Integer", "3ds Writer Mesh Count", "0"},
    {"LIGHT COUNT", "Integer", "3ds Writer Light Count", "0"},
    {"CAMERA COUNT", "Integer", "3ds Writer Camera Count", "0"},
    {"TAKE NAME", "KString", "3ds Writer Take Name", ""},
};

// These are the values after a reset. The entry in Cases() passes false for this set, so a new one
// is not held to them. The last two rows share one label and differ in name and type, which is why
// options are told apart by name and not by label.
const KVizExpectedOption kDxfReader[] = {
    {"REFERENCENODE", "Bool", "Dxf Reader Reference Node Option", "true"},
    {"WELD VERTICES", "Bool", "Dxf Reader Weld Vertices Option", "true"},
    {"OBJECT DERIVATION LABEL", "Bool", "Dxf Reader Object Derivation Option", "false"},
    {"OBJECT DERIVATION", "Integer", "Dxf Reader Object Derivation Option", "0"},
};

// Like the Dxf reader's, these values are demanded in full only after a reset.
const KVizExpectedOption kDxfWriter[] = {
    {"TRIANGULATE", "Bool", "Dxf Writer Triangulate Option", "true"},
    {"DEFORMATION", "Bool", "Dxf Writer Deformation Option", "true"},
};

// One row is the least a table may have, because the look-up check in the first test reads row 0
// of every table.
const KVizExpectedOption kObjReader[] = {
    {"REFERENCENODE", "Bool", "Object Reader Reference Node Option", "true"},
};

// The names are those of the Dxf writer, but TRIANGULATE starts as false here and as true there.
const KVizExpectedOption kObjWriter[] = {
    {"TRIANGULATE", "Bool", "Object Writer Triangulate Option", "false"},
    {"DEFORMATION", "Bool", "Object Writer Deformation Option", "true"},
};

// The rate of 30 comes with a time mode that the table can't show;
// ColladaReaderFrameRateChoosesTheTimeMode checks that the two agree.
const KVizExpectedOption kColladaReader[] = {
    {"TAKE NAME", "KString", "Collada Reader Take Name", ""},
    {"START", "Time", "Collada Reader Start Time", "0t"},
    {"FRAME COUNT", "Integer", "Collada Frame Count", "0"},
    {"FRAME RATE", "Number", "Collada Reader Frame Rate", "30.000000"},
};

// FRAME RATE is only the stored number. The length of a frame comes from the set's time mode, as
// the last test of the file shows.
const KVizExpectedOption kColladaWriter[] = {
    {"TRIANGULATE", "Bool", "Collada Writer Triangulate Option", "false"},
    {"SINGLE MATRIX", "Bool", "Collada Writer Single Matrix Option", "false"},
    {"FRAME RATE", "Number", "Collada Writer Frame Rate", "30.000000"},
};

using Maker = std::function<KVizStreamOptions*(KVizSdkManagerBase*)>;

// Gives every option class the same call signature, so that the tests can loop over unrelated
// Create functions. Options::Create must return a pointer that converts to KVizStreamOptions*.
template <class Options>
Maker MakerOf() {
    // The return type is spelled out so that the derived pointer becomes a base pointer. The name
    // "options" given here is the one the clone test expects to find on the copy.
    return [](KVizSdkManagerBase* manager) -> KVizStreamOptions* {
        return Options::Create(manager, "options");
    };
}

// One option set as the table-driven tests see it: how to make it, and what it must contain.
struct FormatCase {
    // Shown through SCOPED_TRACE, so that a failure inside a loop names the set it belongs to.
    const char* mClass;
    Maker mMake;
    // Not owned. It points at one of the constant arrays above, which live as long as the program.
    const KVizExpectedOption* mTable;
    // Number of rows in mTable; the pointer alone no longer knows the length.
    std::size_t mCount;
    // False for the sets that keep their creation values until a reset.
    bool mDefaultsOnCreation;
};

// Taking the table as a reference to an array lets the compiler deduce N, so a row added to a
// table is counted without further edits; kDxfReader, for example, gives 4. A plain pointer would
// not compile here. Pass false for defaults when a new set need not yet hold the table's values.
template <class Options, std::size_t N>
FormatCase Case(const char* name, const KVizExpectedOption (&table)[N], bool defaults = true) {
    return {name, MakerOf<Options>(), table, N, defaults};
}

// A new option set joins both the table test and the clone test by one entry here.
std::vector<FormatCase> Cases() {
    return {
        Case<KVizStreamOptionsMotionReader>("MotionReader", kMotionReader),
        Case<KVizStreamOptionsMotionWriter>("MotionWriter", kMotionWriter),
        Case<KVizStreamOptions3dsReader>("3dsReader", k3dsReader),
        Case<KVizStreamOptions3dsWriter>("3dsWriter", k3dsWriter),
        Case<KVizStreamOptionsDxfReader>("DxfReader", kDxfReader, false),
        Case<KVizStreamOptionsDxfWriter>("DxfWriter", kDxfWriter, false),
        Case<KVizStreamOptionsObjReader>("ObjReader", kObjReader),
        Case<KVizStreamOptionsObjWriter>("ObjWriter", kObjWriter),
        Case<KVizStreamOptionsColladaReader>("ColladaReader", kColladaReader),
        Case<KVizStreamOptionsColladaWriter>("ColladaWriter", kColladaWriter),
    };
}

// Takes mManager from the scene fixture. Many tests leave their sets undestroyed and rely on the
// manager to clean them up.
class KVizStreamOptionsFormatsTest : public KVizSceneTest {};

// Checks each set, changes every option, resets, and checks again. Without the change in between,
// a Reset that did nothing would pass for each set that already starts with its defaults.
TEST_F(KVizStreamOptionsFormatsTest, EverySetFollowsItsTableOnCreationAndAfterReset) {
    // The motion tables take the rate of the process-wide mode.
    ASSERT_EQ(KTime::GetFrameRate(KTime::GetGlobalTimeMode()), 30.0);
    for (const FormatCase& c : Cases()) {
        SCOPED_TRACE(c.mClass);
        KVizStreamOptions* options = c.mMake(mManager.get());
        // A failed ASSERT leaves the whole test function, so the sets after this one would go
        // unchecked; a failed EXPECT lets the loop go on.
        ASSERT_NE(options, nullptr);
        // The last argument is true for the two Dxf sets only, which may still hold other values
        // at this point. The check after the reset leaves it out and so holds all sets to their
        // tables.
        KVizExpectOptionTable(*options, c.mTable, c.mCount, !c.mDefaultsOnCreation);
        KVizChangeEveryOption(*options);
        options->Reset();
        KVizExpectOptionTable(*options, c.mTable, c.mCount);
        // Look-ups are exact: a name in small letters finds nothing.
        std::string lower = c.mTable[0].mName;
        // tolower is undefined for negative values, which a plain char can have, hence the cast.
        // The first name of every table contains capitals, so the lowered text always differs from
        // it: "TAKE NAME" becomes "take name".
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_FALSE(options->GetOption(lower.c_str()).IsValid());
    }
}

// The options are changed before cloning, because a clone that merely came up with its defaults
// would otherwise look like a true copy.
TEST_F(KVizStreamOptionsFormatsTest, CloneCopiesEveryOptionOfEverySet) {
    for (const FormatCase& c : Cases()) {
        SCOPED_TRACE(c.mClass);
        KVizStreamOptions* source = c.mMake(mManager.get());
        ASSERT_NE(source, nullptr);
        KVizChangeEveryOption(*source);
        // Of the types tried, only 2 yields a clone; the neighbours on both sides and 0 must give
        // null.
        for (int type : {-1, 0, 1, 3}) EXPECT_EQ(source->Clone(type), nullptr) << type;
        auto* clone = dynamic_cast<KVizStreamOptions*>(source->Clone(2));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetClassId(), source->GetClassId());
        EXPECT_STREQ(clone->GetName(), "options");
        // This must be an ASSERT, since the loop below uses the same index on both sets.
        ASSERT_EQ(clone->GetPropertyCount(), source->GetPropertyCount());
        for (int i = 0; i < source->GetPropertyCount(); ++i) {
            EXPECT_TRUE(clone->GetProperty(i).CompareValue(source->GetProperty(i))) << i;
            // Equal values are not enough: the handles must differ, or the clone would be sharing
            // the source's properties and a change to one would show in the other.
            EXPECT_NE(clone->GetProperty(i), source->GetProperty(i)) << i;
        }
    }
}

// Runs the same steps on the reader and the writer: set a scene, mark it as owned, clone, reset
// the source, destroy both, then look whether the scene is still there.
TEST_F(KVizStreamOptionsFormatsTest, MotionSetsCarryTheSkeletonSceneWithoutOwningIt) {
    KVizScene* skeleton = KVizScene::Create(mManager.get(), "asf");
    ASSERT_NE(skeleton, nullptr);
    // A generic lambda, because the steps need the members of the concrete class and not those of
    // KVizStreamOptions. A failed ASSERT inside it leaves only the lambda, so the second set is
    // still checked.
    auto check = [&](auto* options) {
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->GetAsfScene(), nullptr);
        EXPECT_EQ(options->GetTimeMode(), KTime::GetGlobalTimeMode());
        options->SetAsfScene(skeleton);
        // Set before cloning and resetting, so that the scene has to survive even when the option
        // claims ownership.
        EXPECT_TRUE(options->GetOption("ASF SCENE OWNED").SetBool(true));
        using Options = std::remove_pointer_t<decltype(options)>;
        // Options is the class without the pointer, KVizStreamOptionsMotionReader in the first
        // run, so the cast also proves that the clone has the source's own type.
        auto* clone = dynamic_cast<Options*>(options->Clone(2));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetAsfScene(), skeleton);
        EXPECT_EQ(clone->GetTimeMode(), options->GetTimeMode());
        // Reset forgets the scene, owned or not; the scene stays with its manager.
        options->Reset();
        EXPECT_EQ(options->GetAsfScene(), nullptr);
        // The clone holds its own pointer to the scene, so clearing the source's leaves it alone.
        EXPECT_EQ(clone->GetAsfScene(), skeleton);
        options->Destroy();
        clone->Destroy();
        // Still one scene after both sets are gone. The second run depends on this, because it
        // uses the same skeleton.
        EXPECT_EQ(mManager->GetObjectCount(KVizScene::ClassId), 1);
        EXPECT_STREQ(skeleton->GetName(), "asf");
    };
    check(KVizStreamOptionsMotionReader::Create(mManager.get(), "read"));
    check(KVizStreamOptionsMotionWriter::Create(mManager.get(), "write"));
}

// The value is written through the option and read through the getter, going 0, 3, 0. A getter
// that kept a separate copy would miss the 3 or the reset.
TEST_F(KVizStreamOptionsFormatsTest, DxfObjectDerivationReadsItsOption) {
    KVizStreamOptionsDxfReader* options = KVizStreamOptionsDxfReader::Create(mManager.get(), "");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetObjectDerivation(), 0);
    ASSERT_TRUE(options->GetOption("OBJECT DERIVATION").SetInt(3));
    EXPECT_EQ(options->GetObjectDerivation(), 3);
    options->Reset();
    EXPECT_EQ(options->GetObjectDerivation(), 0);
}

// Each row calls SetFrameRate with a mode and a rate, then checks both the time mode chosen and
// the rate stored in the option.
TEST_F(KVizStreamOptionsFormatsTest, ColladaReaderFrameRateChoosesTheTimeMode) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Read once, so that the rows which fall back to the process-wide mode follow whatever it is.
    const int global = KTime::GetGlobalTimeMode();
    const struct {
        // 0 asks for the mode to be found from the rate. The second row shows that the match has
        // some tolerance while the stored rate is not rounded: 30.0005 selects eFrames30 and is
        // kept as 30.0005.
        int mMode;
        double mRate;
        int mExpectedMode;
        double mExpectedRate;
    } cases[] = {
        {0, 30.0, KTime::eFrames30, 30.0},
        {0, 30.0005, KTime::eFrames30, 30.0005},
        {0, 24.0, KTime::eFrames24, 24.0},
        {0, 0.0, global, KTime::GetFrameRate(global)},
        // No mode has this rate.
        {0, 17.0, KTime::eDefaultMode, 17.0},
        // A mode wins over the rate.
        {KTime::eFrames30, 99.0, KTime::eFrames30, 30.0},
        {KTime::eFrames24, 0.0, KTime::eFrames24, 24.0},
        // Rates that time nothing count as no rate.
        {0, -25.0, global, KTime::GetFrameRate(global)},
        {0, nan, global, KTime::GetFrameRate(global)},
        {0, infinity, global, KTime::GetFrameRate(global)},
    };
    KVizStreamOptionsColladaReader* options =
        KVizStreamOptionsColladaReader::Create(mManager.get(), "");
    ASSERT_NE(options, nullptr);
    // A new set already has the mode that belongs to its default rate of 30, before any call to
    // SetFrameRate.
    EXPECT_EQ(options->GetTimeMode(), KTime::eFrames30);
    for (const auto& c : cases) {
        // One set serves all rows, so every call must also replace what the previous row left
        // behind, such as the default mode left by the rate of 17.
        options->SetFrameRate(c.mMode, c.mRate);
        EXPECT_EQ(options->GetTimeMode(), c.mExpectedMode) << c.mMode << " " << c.mRate;
        // The comparison is exact on purpose; a tolerant one could not tell 30.0005 from 30.
        EXPECT_EQ(options->GetOption("FRAME RATE").GetDouble(), c.mExpectedRate)
            << c.mMode << " " << c.mRate;
    }
    // The clone keeps the mode, also the mode 0 of a rate no mode has.
    options->SetFrameRate(0, 17.0);
    auto* clone = dynamic_cast<KVizStreamOptionsColladaReader*>(options->Clone(2));
    ASSERT_NE(clone, nullptr);
    // A clone that copied only the options would carry the rate of 17 but could still have the
    // mode it was created with, eFrames30.
    EXPECT_EQ(clone->GetTimeMode(), KTime::eDefaultMode);
    EXPECT_EQ(clone->GetOption("FRAME RATE").GetDouble(), 17.0);
    // Reset goes back to 30 frames a second.
    options->Reset();
    EXPECT_EQ(options->GetTimeMode(), KTime::eFrames30);
    EXPECT_EQ(options->GetOption("FRAME RATE").GetDouble(), 30.0);
}

// Compares the period with one frame built by KTime and with the tick constant, then changes the
// rate option to show that the period does not follow it.
TEST_F(KVizStreamOptionsFormatsTest, ColladaWriterFramePeriodIsOneFrameOfItsMode) {
    KVizStreamOptionsColladaWriter* options =
        KVizStreamOptionsColladaWriter::Create(mManager.get(), "");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetTimeMode(), KTime::eFrames30);
    KTime frame;
    frame.SetTime(0, 0, 0, 1, 0, KTime::eFrames30);
    EXPECT_EQ(options->GetFramePeriod().Get(), frame.Get());
    // A second measure that does not go through SetTime, so an error shared by SetTime and
    // GetFramePeriod could not hide.
    EXPECT_EQ(options->GetFramePeriod().Get(), KTime::kTicksPerSecond / 30);
    // The time mode decides; the option's rate only counts without one.
    ASSERT_TRUE(options->GetOption("FRAME RATE").SetDouble(24.0));
    // At 24 frames a second the period would be the longer kTicksPerSecond / 24; it stays at one
    // thirtieth of a second.
    EXPECT_EQ(options->GetFramePeriod().Get(), frame.Get());
    auto* clone = dynamic_cast<KVizStreamOptionsColladaWriter*>(options->Clone(2));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetTimeMode(), KTime::eFrames30);
    // The source's option says 24 by now while its mode is still eFrames30, so this shows that the
    // clone's period follows the mode as well.
    EXPECT_EQ(clone->GetFramePeriod().Get(), frame.Get());
}

}  // namespace
