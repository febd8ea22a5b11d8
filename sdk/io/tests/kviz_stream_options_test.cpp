// Stream options: the VIZ option tables (names, data types, labels, defaults, order), look-up by
// exact name, reset, copying an option between value kinds, and cloning with the take list.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/object/kviz_object_internal.h"
#include "core/plug/kproperty.h"
#include "io/kviz_stream_options.h"
#include "io/tests/kviz_stream_options_test_support.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// There are 23 rows, at indexes 0 to 22. CopyOptionCopiesOnlyBetweenTheSameKind relies on that: it
// takes index 1 for PASSWORD ENABLE and 23 as the first index past the end, so a change to this
// table may need a change there.
const KVizExpectedOption kReaderTable[] = {
    {"PASSWORD", "KString", "VIZ Reader Password Option", ""},
    {"PASSWORD ENABLE", "Bool", "VIZ Reader Password Enable Option", "true"},
    {"MODEL", "Bool", "VIZ Reader Model Option", "true"},
    {"TEXTURE", "Bool", "VIZ Reader Texture Option", "true"},
    {"MATERIAL", "Bool", "VIZ Reader Material Option", "true"},
    {"MEDIA", "Bool", "VIZ Reader Media Option", "true"},
    {"LINK", "Bool", "VIZ Reader Link Option", "true"},
    {"SHAPE", "Bool", "VIZ Reader Shape Option", "true"},
    {"GOBO", "Bool", "VIZ Reader Gobo Option", "true"},
    {"ANIMATION", "Bool", "VIZ Reader Animation Option", "true"},
    {"CHARACTER", "Bool", "VIZ Reader Character Option", "true"},
    {"GLOBAL SETTINGS", "Bool", "VIZ Reader Global Settings Option", "true"},
    {"PIVOT", "Bool", "VIZ Reader Pivot Option", "true"},
    {"TEMPLATE", "Bool", "VIZ Reader Template Option", "false"},
    {"MERGE LAYER AND TIMEWARP", "Bool", "VIZ Reader Merge Layer and Timewarp Option", "false"},
    {"CONSTRAINT", "Bool", "VIZ Reader Constraint Option", "true"},
    {"MODEL COUNT", "Integer", "VIZ Reader Model Count", "0"},
    {"DEVICE COUNT", "Integer", "VIZ Reader Constraint Count", "0"},
    {"CHARACTER COUNT", "Integer", "VIZ Reader Constraint Count", "0"},
    {"ACTOR COUNT", "Integer", "VIZ Reader Constraint Count", "0"},
    {"CONSTRAINT_COUNT", "Integer", "VIZ Reader Constraint Count", "0"},
    {"MEDIA COUNT", "Integer", "VIZ Reader Constraint Count", "0"},
    {"CURRENT TAKE NAME", "KString", "VIZ Reader Current Take Name", ""},
};

// Also 23 rows. The first thirteen have the reader's names and values. Then EMBEDDED comes in,
// MERGE LAYER AND TIMEWARP is absent and TEMPLATE follows CONSTRAINT. The last seven rows equal
// the reader's word for word, labels included.
const KVizExpectedOption kWriterTable[] = {
    {"PASSWORD", "KString", "VIZ Writer Password Option", ""},
    {"PASSWORD ENABLE", "Bool", "VIZ Writer Password Enable Option", "true"},
    {"MODEL", "Bool", "VIZ Writer Model Option", "true"},
    {"TEXTURE", "Bool", "VIZ Writer Texture Option", "true"},
    {"MATERIAL", "Bool", "VIZ Writer Material Option", "true"},
    {"MEDIA", "Bool", "VIZ Writer Media Option", "true"},
    {"LINK", "Bool", "VIZ Writer Link Option", "true"},
    {"SHAPE", "Bool", "VIZ Writer Shape Option", "true"},
    {"GOBO", "Bool", "VIZ Writer Gobo Option", "true"},
    {"ANIMATION", "Bool", "VIZ Writer Animation Option", "true"},
    {"CHARACTER", "Bool", "VIZ Writer Character Option", "true"},
    {"GLOBAL SETTINGS", "Bool", "VIZ Writer Global Settings Option", "true"},
    {"PIVOT", "Bool", "VIZ Writer Pivot Option", "true"},
    {"EMBEDDED", "Bool", "VIZ Writer Embedded Option", "false"},
    {"CONSTRAINT", "Bool", "VIZ Writer Constraint Option", "true"},
    {"TEMPLATE", "Bool", "VIZ Writer Template Option", "false"},
    {"MODEL COUNT", "Integer", "VIZ Reader Model Count", "0"},
    {"DEVICE COUNT", "Integer", "VIZ Reader Constraint Count", "0"},
    {"CHARACTER COUNT", "Integer", "VIZ Reader Constraint Count", "0"},
    {"ACTOR COUNT", "Integer", "VIZ Reader Constraint Count", "0"},
    {"CONSTRAINT_COUNT", "Integer", "VIZ Reader Constraint Count", "0"},
    {"MEDIA COUNT", "Integer", "VIZ Reader Constraint Count", "0"},
    {"CURRENT TAKE NAME", "KString", "VIZ Reader Current Take Name", ""},
};

// Builds a take whose span is 100 ticks long, so Take("two", 1000) runs from 1000 to 1100.
// Different starts make the records distinguishable by their times as well as by their names.
KVizTakeRecord Take(const char* name, long long startTicks) {
    KVizTakeRecord record;
    record.mName = name;
    record.mImportName = name;
    // The same text for every take; the clone test looks for it to see that more than the name was
    // copied.
    record.mDescription = "walk";
    record.mLocalTimeSpan.mStart = KTime(startTicks);
    record.mLocalTimeSpan.mStop = KTime(startTicks + 100);
    return record;
}

// Adds makers for the two VIZ sets to the scene fixture. The sets belong to mManager, so a test
// may leave them undestroyed.
class KVizStreamOptionsTest : public KVizSceneTest {
protected:
    // The check is an EXPECT because a gtest ASSERT works only in functions that return void. Null
    // can therefore still reach the caller, which is why the tests repeat the check with ASSERT_NE
    // before using the pointer.
    KVizStreamOptionsVizReader* Reader(const char* name = "read") {
        auto* options = KVizStreamOptionsVizReader::Create(mManager.get(), name);
        EXPECT_NE(options, nullptr);
        return options;
    }
    // Works like Reader, with the same duty on the caller to check for null.
    KVizStreamOptionsVizWriter* Writer(const char* name = "write") {
        auto* options = KVizStreamOptionsVizWriter::Create(mManager.get(), name);
        EXPECT_NE(options, nullptr);
        return options;
    }
};

// A new set must match its table without a reset first, and must start with no takes and no scene
// information.
TEST_F(KVizStreamOptionsTest, NewSetsFollowTheirTables) {
    KVizStreamOptionsVizReader* reader = Reader();
    ASSERT_NE(reader, nullptr);
    KVizExpectOptionTable(*reader, kReaderTable);
    EXPECT_EQ(reader->GetTakeInfoCount(), 0);
    EXPECT_EQ(reader->GetSceneInfo(), nullptr);
    EXPECT_EQ(reader->GetClassId(), KVizStreamOptionsVizReader::ClassId);

    KVizStreamOptionsVizWriter* writer = Writer();
    ASSERT_NE(writer, nullptr);
    KVizExpectOptionTable(*writer, kWriterTable);
    EXPECT_EQ(writer->GetTakeInfoCount(), 0);
    EXPECT_EQ(writer->GetSceneInfo(), nullptr);

    // The base class makes an empty set.
    KVizStreamOptions* plain = KVizStreamOptions::Create(mManager.get(), "plain");
    ASSERT_NE(plain, nullptr);
    // The base class adding nothing of its own matters to the later tests: the first property they
    // create on a plain set is the one at index 0.
    EXPECT_EQ(plain->GetPropertyCount(), 0);
}

// Writes through the public handle and reads through the internal layer, which shows that both see
// the same value.
TEST_F(KVizStreamOptionsTest, MirrorCarriesTheOptions) {
    KVizStreamOptionsVizReader* reader = Reader();
    ASSERT_NE(reader, nullptr);
    KVizObject_internal* mirror = reader->GetInternalObjectImpl();
    ASSERT_NE(mirror, nullptr);
    // The object accessor and the plug accessor must lead to the same mirror, and the mirror must
    // point back to the set it belongs to.
    EXPECT_EQ(mirror, reader->GetInternalPlugImpl());
    EXPECT_EQ(mirror->GetVizObject(), reader);
    // The type name is that of the base class's mirror, even though the set is a reader.
    EXPECT_STREQ(mirror->GetClassTypeInfo()->mName, "KVizStreamOptions_internal");
    // Every option reaches the older layer, a text option included, with its value.
    KVizProperty password = reader->GetOption("PASSWORD");
    const KString secret("secret");
    ASSERT_TRUE(password.Set(&secret, eVizValueString));
    // Checked with ASSERT because the pointer is followed two lines below.
    ASSERT_NE(password.GetKProperty(), nullptr);
    KString older;
    password.GetKProperty()->ToString(older);
    EXPECT_STREQ(older.Buffer(), "secret");
    for (int i = 0; i < reader->GetPropertyCount(); ++i) {
        EXPECT_NE(reader->GetProperty(i).GetKProperty(), nullptr) << i;
    }
}

// The misses differ from a real name by case, by a trailing blank or by a blank in place of the
// underscore. EMBEDDED is a real name, but of the writer's set. Null and empty names must be
// answered with an invalid handle too.
TEST_F(KVizStreamOptionsTest, OptionsAreFoundByTheirExactName) {
    KVizStreamOptionsVizReader* reader = Reader();
    ASSERT_NE(reader, nullptr);
    const struct {
        const char* mName;
        bool mFound;
    } cases[] = {
        {"PASSWORD", true},         {"password", false},
        {"Password", false},        {"PASSWORD ", false},
        {"CONSTRAINT_COUNT", true}, {"CONSTRAINT COUNT", false},
        {"EMBEDDED", false},        {"", false},
        {nullptr, false},           {"MERGE LAYER AND TIMEWARP", true},
    };
    for (const auto& c : cases) {
        // A null name can't be printed as text, so the message puts the word "null" in its place.
        EXPECT_EQ(reader->GetOption(c.mName).IsValid(), c.mFound) << (c.mName ? c.mName : "null");
    }
    // An invalid handle takes and gives nothing.
    KVizProperty missing = reader->GetOption("password");
    EXPECT_FALSE(missing.SetBool(true));
    bool value = false;
    EXPECT_FALSE(missing.GetBool(value));

    KVizStreamOptionsVizWriter* writer = Writer();
    ASSERT_NE(writer, nullptr);
    // The reverse of the reader's cases: the writer knows EMBEDDED and does not know MERGE LAYER
    // AND TIMEWARP.
    EXPECT_TRUE(writer->GetOption("EMBEDDED").IsValid());
    EXPECT_FALSE(writer->GetOption("MERGE LAYER AND TIMEWARP").IsValid());
}

// Fills a set with changed options, two takes and a scene information object, resets it, and
// expects the state of a new set. Both VIZ classes go through the same steps.
TEST_F(KVizStreamOptionsTest, ResetRestoresTheDefaultsAndDropsTheTakes) {
    KVizSceneInfo* info = KVizSceneInfo::Create(mManager.get(), "info");
    ASSERT_NE(info, nullptr);
    info->mTitle = "Title";

    // The same object is passed twice, once as its options and once as its take list, because the
    // two interfaces are separate base classes. Taking the table by reference keeps its array type
    // and with it the length.
    auto check = [&](KVizStreamOptions& options, KVizStreamTakeList& takes, auto& table) {
        KVizChangeEveryOption(options);
        // Two samples proving that KVizChangeEveryOption did its work: TEMPLATE goes from false to
        // true and MODEL COUNT from 0 to 5. If it changed nothing, the table check after the reset
        // would prove nothing.
        EXPECT_TRUE(options.GetOption("TEMPLATE").GetBool());
        EXPECT_EQ(options.GetOption("MODEL COUNT").GetInt(), 5);
        takes.AddTakeInfo(Take("one", 0));
        takes.AddTakeInfo(Take("two", 1000));
        takes.SetSceneInfo(info);
        options.Reset();
        KVizExpectOptionTable(options, table);
        EXPECT_EQ(takes.GetTakeInfoCount(), 0);
        // Asking for the first take after the reset must give null and not a pointer to a dropped
        // record.
        EXPECT_EQ(takes.GetTakeInfo(0), nullptr);
        EXPECT_EQ(takes.GetSceneInfo(), nullptr);
    };
    KVizStreamOptionsVizReader* reader = Reader();
    ASSERT_NE(reader, nullptr);
    check(*reader, *reader, kReaderTable);
    KVizStreamOptionsVizWriter* writer = Writer();
    ASSERT_NE(writer, nullptr);
    check(*writer, *writer, kWriterTable);

    // The scene information is only referred to: it outlives both resets.
    EXPECT_EQ(mManager->GetObjectCount(KVizSceneInfo::ClassId), 1);
    EXPECT_STREQ(info->mTitle.Buffer(), "Title");
}

// The base set has no table of defaults to go back to, so the result depends on each option's data
// type alone.
TEST_F(KVizStreamOptionsTest, BaseResetGivesEachKindItsZero) {
    KVizStreamOptions* options = KVizStreamOptions::Create(mManager.get(), "all kinds");
    ASSERT_NE(options, nullptr);
    const struct {
        const char* mName;
        // A pointer, so that the branches below can choose the value to write by comparing
        // addresses.
        const KVizPropertyDataType* mType;
        const char* mAfterReset;
    } rows[] = {
        {"B", &DTBool, "false"},
        {"I", &DTInteger, "0"},
        {"N", &DTNumber, "0.000000"},
        {"F", &DTFloat, "0.000000"},
        {"S", &DTKString, ""},
        {"T", &DTTime, "0t"},
        // Not among the kinds that reset: keeps its value.
        {"R", &DTReal, "7.500000"},
    };
    // Every option gets a value first, so that a zero after the reset can't simply be the creation
    // value.
    for (const auto& row : rows) {
        KVizProperty option = KVizProperty::Create(options, row.mName, *row.mType, "");
        ASSERT_TRUE(option.IsValid()) << row.mName;
        const double seven = 7.5;
        const KString text("text");
        const KTime time(12345);
        if (row.mType == &DTKString) {
            ASSERT_TRUE(option.Set(&text, eVizValueString));
        } else if (row.mType == &DTTime) {
            ASSERT_TRUE(option.Set(&time, eVizValueTime));
        } else {
            // One double serves Bool, Integer, Number, Float and Real alike, so Set has to accept
            // it for each of them. What the option then holds is not checked here.
            ASSERT_TRUE(option.Set(&seven, eVizValueDouble)) << row.mName;
        }
    }
    options->Reset();
    for (const auto& row : rows) {
        // Read back as text, which lets one column cover all kinds. Row R must still show
        // 7.500000.
        EXPECT_EQ(KVizOptionValueText(options->GetOption(row.mName)), row.mAfterReset) << row.mName;
    }
}

// Tries every kind of source on every kind of option. CopyOption must succeed only when the value
// kinds are equal and that kind can be copied at all.
TEST_F(KVizStreamOptionsTest, CopyOptionCopiesOnlyBetweenTheSameKind) {
    // One option and one source property of each kind; the data types differ from the value
    // kinds only for "Real", which holds a double like "Number".
    const struct Kind {
        const char* mName;
        const KVizPropertyDataType* mType;
        // This decides whether two kinds count as the same, not the data type. Number and Real are
        // both eVizValueDouble and so copy into each other, while Float into Number is refused.
        int mValueType;
        // False for Enum and Vector, which are refused even when source and option are of the same
        // kind.
        bool mCopies;
    } kinds[] = {
        {"Bool", &DTBool, eVizValueBool, true},
        {"Integer", &DTInteger, eVizValueInteger, true},
        {"Number", &DTNumber, eVizValueDouble, true},
        {"Real", &DTReal, eVizValueDouble, true},
        {"Float", &DTFloat, eVizValueFloat, true},
        {"KString", &DTKString, eVizValueString, true},
        {"Time", &DTTime, eVizValueTime, true},
        {"Enum", &DTEnum, eVizValueEnum, false},
        {"Vector", &DTVector, eVizValueDouble3, false},
    };
    // The sources sit on an object of their own, so they survive the destruction of each target
    // set in the loops below.
    KVizObject* holder = KVizObject::Create(mManager.get(), "sources");
    ASSERT_NE(holder, nullptr);
    std::vector<KVizProperty> sources;
    for (const Kind& kind : kinds) {
        KVizProperty source = KVizProperty::Create(holder, kind.mName, *kind.mType, "");
        ASSERT_TRUE(source.IsValid()) << kind.mName;
        // Every source holds a value that differs from a fresh option's.
        if (kind.mValueType == eVizValueString) {
            const KString text("copied");
            ASSERT_TRUE(source.Set(&text, eVizValueString));
        } else if (kind.mValueType == eVizValueDouble3) {
            const double vector[3] = {1.0, 2.0, 3.0};
            ASSERT_TRUE(source.Set(vector, eVizValueDouble3));
        } else {
            // The integer 1 is handed to all remaining kinds, Time and Enum included, and Set has
            // to convert it.
            const int one = 1;
            ASSERT_TRUE(source.Set(&one, eVizValueInteger)) << kind.mName;
        }
        // The order is that of kinds, so sources[5] is the KString source and sources[0] the Bool
        // one; the checks at the end use these indexes.
        sources.push_back(source);
    }

    // Nine kinds make 81 pairs, of which 9 must copy: one each for Bool, Integer, Float, KString
    // and Time, and four among Number and Real.
    for (std::size_t t = 0; t < std::size(kinds); ++t) {
        for (std::size_t s = 0; s < std::size(kinds); ++s) {
            // A new set for each pair, so that the option starts at its creation value and no
            // earlier copy can make a refused one look successful.
            KVizStreamOptions* options = KVizStreamOptions::Create(mManager.get(), "target");
            ASSERT_NE(options, nullptr);
            KVizProperty target = KVizProperty::Create(options, "OPTION", *kinds[t].mType, "");
            ASSERT_TRUE(target.IsValid());
            const bool same = kinds[t].mValueType == kinds[s].mValueType;
            const bool expected = same && kinds[s].mCopies;
            EXPECT_EQ(options->CopyOption(0, sources[s]), expected)
                << kinds[s].mName << " into " << kinds[t].mName;
            if (expected) {
                EXPECT_TRUE(target.CompareValue(sources[s]))
                    << kinds[s].mName << " into " << kinds[t].mName;
            } else if (kinds[t].mCopies) {
                // Nothing was written: the option still holds its creation value.
                KVizStreamOptions* fresh = KVizStreamOptions::Create(mManager.get(), "fresh");
                // Comparing with an untouched option of the same type avoids writing down a
                // creation value for each kind. Enum and Vector targets are left out of this
                // check.
                KVizProperty pristine = KVizProperty::Create(fresh, "OPTION", *kinds[t].mType, "");
                EXPECT_TRUE(target.CompareValue(pristine))
                    << kinds[s].mName << " into " << kinds[t].mName;
                fresh->Destroy();
            }
            options->Destroy();
        }
    }

    // A string into a bool option of the VIZ set: refused, the option unchanged.
    KVizStreamOptionsVizReader* reader = Reader();
    ASSERT_NE(reader, nullptr);
    // Index 1 is PASSWORD ENABLE, which starts as true, so the next line would notice if the
    // refused text had cleared it.
    EXPECT_FALSE(reader->CopyOption(1, sources[5]));
    EXPECT_TRUE(reader->GetOption("PASSWORD ENABLE").GetBool());
    // No option at the index, or no source.
    EXPECT_FALSE(reader->CopyOption(-1, sources[0]));
    // The reader has 23 options, so 22 is the last valid index and 23 the first beyond it.
    EXPECT_FALSE(reader->CopyOption(23, sources[0]));
    EXPECT_FALSE(reader->CopyOption(1, KVizProperty()));
}

// Clones a filled set, compares options and takes, then destroys the source and reads the clone
// again. The scene information is shared by pointer, while the take records are copied.
TEST_F(KVizStreamOptionsTest, CloneCopiesOptionsAndOwnsItsTakes) {
    KVizSceneInfo* info = KVizSceneInfo::Create(mManager.get(), "info");
    ASSERT_NE(info, nullptr);
    // std::function turns the two different pointer types into the common base, so both classes
    // run through one loop.
    const std::function<KVizStreamOptions*()> makers[] = {
        [this] { return Reader("source"); },
        [this] { return Writer("source"); },
    };
    for (const auto& make : makers) {
        KVizStreamOptions* source = make();
        ASSERT_NE(source, nullptr);
        // A cast sideways from one base class to the other, which works only because the real
        // object has both; hence the null check that follows.
        auto* sourceTakes = dynamic_cast<KVizStreamTakeList*>(source);
        ASSERT_NE(sourceTakes, nullptr);
        KVizChangeEveryOption(*source);
        sourceTakes->AddTakeInfo(Take("one", 0));
        sourceTakes->AddTakeInfo(Take("two", 1000));
        // Gives the two takes different flags to look for, so that the clone must copy the second
        // record's own setting.
        sourceTakes->GetTakeInfo(1)->mSelect = false;
        sourceTakes->SetSceneInfo(info);

        for (int type : {-1, 0, 1, 3}) EXPECT_EQ(source->Clone(type), nullptr) << type;
        // Counted just before the successful clone, so that objects already there don't matter;
        // exactly one more must exist afterwards.
        const int before = mManager->GetObjectCount(source->GetClassId());

        KVizObject* made = source->Clone(2);
        auto* clone = dynamic_cast<KVizStreamOptions*>(made);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetClassId(), source->GetClassId());
        EXPECT_STREQ(clone->GetName(), "source");
        EXPECT_EQ(mManager->GetObjectCount(source->GetClassId()), before + 1);
        ASSERT_EQ(clone->GetPropertyCount(), source->GetPropertyCount());
        for (int i = 0; i < source->GetPropertyCount(); ++i) {
            EXPECT_TRUE(clone->GetProperty(i).CompareValue(source->GetProperty(i))) << i;
            EXPECT_NE(clone->GetProperty(i), source->GetProperty(i)) << i;
        }

        auto* cloneTakes = dynamic_cast<KVizStreamTakeList*>(clone);
        ASSERT_NE(cloneTakes, nullptr);
        EXPECT_EQ(cloneTakes->GetSceneInfo(), info);
        // An ASSERT, because the loop follows the pointers for index 0 and 1 without checking
        // them.
        ASSERT_EQ(cloneTakes->GetTakeInfoCount(), 2);
        for (int i = 0; i < 2; ++i) {
            // Different addresses with equal contents mean that the records were copied and not
            // shared.
            EXPECT_NE(cloneTakes->GetTakeInfo(i), sourceTakes->GetTakeInfo(i));
            EXPECT_EQ(cloneTakes->GetTakeInfo(i)->mName, sourceTakes->GetTakeInfo(i)->mName);
            EXPECT_EQ(cloneTakes->GetTakeInfo(i)->mLocalTimeSpan.mStop,
                      sourceTakes->GetTakeInfo(i)->mLocalTimeSpan.mStop);
        }
        EXPECT_FALSE(cloneTakes->GetTakeInfo(1)->mSelect);

        // The clone's records are its own: they outlive the source's reset and destruction.
        source->Reset();
        // Destroying the source right after its reset makes the following reads touch freed memory
        // if the clone had kept pointers to the source's records.
        source->Destroy();
        EXPECT_STREQ(cloneTakes->GetTakeInfo(0)->mName.Buffer(), "one");
        EXPECT_STREQ(cloneTakes->GetTakeInfo(1)->mDescription.Buffer(), "walk");
        // With two takes, 2 is the first index past the end; it and -1 must give null.
        EXPECT_EQ(cloneTakes->GetTakeInfo(2), nullptr);
        EXPECT_EQ(cloneTakes->GetTakeInfo(-1), nullptr);
        clone->Destroy();
    }
    // Neither destruction touched the scene information.
    EXPECT_EQ(mManager->GetObjectCount(KVizSceneInfo::ClassId), 1);
}

// Covers the two ways in which a set ends. Apart from the counts and pointers checked on the way,
// the result shows only in a build that reports leaks.
TEST_F(KVizStreamOptionsTest, TakeRecordsGoWithTheirOptions) {
    // Records left in a set are freed by its destruction, and by the manager's when the set was
    // never destroyed (the sanitizer build checks for leaks).
    KVizStreamOptionsVizReader* destroyed = Reader();
    ASSERT_NE(destroyed, nullptr);
    // Enough records to make the list grow several times, each with its own start time.
    for (int i = 0; i < 40; ++i) destroyed->AddTakeInfo(Take("take", i));
    EXPECT_EQ(destroyed->GetTakeInfoCount(), 40);
    destroyed->Destroy();

    KVizStreamOptionsVizWriter* kept = Writer();
    ASSERT_NE(kept, nullptr);
    // AddTakeInfo takes a record and returns the one stored in the set. The set owns it, and
    // GetTakeInfo gives the same pointer, so a change made through either is seen through both.
    KVizTakeRecord* stored = kept->AddTakeInfo(Take("kept", 7));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(kept->GetTakeInfo(0), stored);
    stored->mSelect = false;
    EXPECT_FALSE(kept->GetTakeInfo(0)->mSelect);
    // The set drops its records here, so stored must not be used from this line on.
    kept->ClearTakeInfo();
    EXPECT_EQ(kept->GetTakeInfoCount(), 0);
    // Left in place on purpose, with no Destroy after it, so that freeing this record falls to the
    // manager.
    kept->AddTakeInfo(Take("left", 9));
}

}  // namespace
