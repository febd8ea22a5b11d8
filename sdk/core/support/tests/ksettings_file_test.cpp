/*
 * Checks looking up and saving settings in files with [section] headers and key = value lines.
 * Most tests write a file into a scratch settings folder, open it by name and compare the answers.
 * The second constructor argument selects the reader: false scans the file for a lookup, true
 * answers from a parsed cache, which Save writes back. The last two tests cover a missing settings
 * folder and a computer name that does not fit its buffer.
 */
#include "core/support/ksettings_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/support/tests/scoped_settings_folder.h"

namespace {

std::string ComputerName() {
    char name[256];
    KVizGetComputerName(name, sizeof name);
    return name;
}

// Builds the name that a leading "@" stands for: "@Application.txt" on a computer called host is
// the file host.Application.txt.
std::string PerMachineName(const std::string& rest) {
    return ComputerName() + "." + rest;
}

// Makes a null answer comparable and printable, since a std::string must not be built from a null
// pointer.
std::string Answer(const char* value) {
    return value ? value : "<null>";
}

// Sections and keys that exercise case, prefixes, comments, blanks and stray entries.
const char* const kSample =
    "Orphan = 9\n"
    "[numericfield]\n"
    "  Decimal  =  3  ; two decimals were not enough\n"
    "DecimalPlaces = 7\n"
    "Padded\t=\t= 8\t\n"
    "Bare\n"
    "\n"
    "[Other] trailing text\n"
    "DECIMAL = 5\n"
    "[NumericFieldExtra]\n"
    "Width = 12\n";

// One question put to both readers. A null in the scanned or cached field means that a null answer
// is expected.
struct LookupCase {
    const char* section;
    const char* key;
    const char* defaultValue;
    const char* scanned;  // answer read straight from the file
    const char* cached;   // answer from the parsed cache
};

// Against the sample, "Decimal" gives 3 because the comment and blanks are cut, "Padded" gives 8
// because a second "=" is skipped, "Decima" shows that keys must match whole, and "Orphan" stands
// before any section, so it belongs to none.
const LookupCase kLookups[] = {
    {"NumericField", "Decimal", "2", "3", "3"},
    {"NUMERICFIELD", "decimal", nullptr, "3", "3"},
    {"NumericField", "DecimalPlaces", nullptr, "7", "7"},
    {"NumericField", "Decima", "none", "none", "none"},
    {"NumericField", "Padded", nullptr, "8", "8"},
    {"NumericField", "Orphan", nullptr, nullptr, nullptr},
    {"NumericField", "Missing", "fallback", "fallback", "fallback"},
    {"Other", "decimal", nullptr, "5", "5"},
    // Scanning accepts a section whose name merely begins with the asked one; the cache does not.
    {"NumericField", "Width", "w", "12", "w"},
    {"Missing", "Decimal", nullptr, nullptr, nullptr},
};

class KSettingsFileTest : public ::testing::Test {
protected:
    // A new fixture object is made for each test, so files written by one test are not left in
    // another's member.
    ScopedSettingsFolder mFolder;
};

TEST_F(KSettingsFileTest, LooksUpValuesByScanningAndThroughTheCache) {
    mFolder.WriteFile("sample.txt", kSample);
    KSettingsFile scanned("sample.txt", false);
    KSettingsFile cached("sample.txt", true);
    for (const LookupCase& c : kLookups) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(Answer(scanned.GetValue(c.section, c.key, c.defaultValue)), Answer(c.scanned));
        EXPECT_EQ(Answer(cached.GetValue(c.section, c.key, c.defaultValue)), Answer(c.cached));
    }
}

TEST_F(KSettingsFileTest, PerMachineNameReadsTheComputersOwnFile) {
    mFolder.WriteFile(PerMachineName("Application.txt"),
                      "[NumericField]\n  Decimal  =  3  ; comment\n");
    // The two files hold different values, so reading the wrong one shows up as 9 instead of 3, or
    // the reverse.
    mFolder.WriteFile("Application.txt", "[NumericField]\nDecimal = 9\n");
    KSettingsFile perMachine("@Application.txt", false);
    EXPECT_STREQ(perMachine.GetValue("NumericField", "Decimal", "2"), "3");
    KSettingsFile shared("Application.txt", false);
    EXPECT_STREQ(shared.GetValue("NumericField", "Decimal", "2"), "9");
}

TEST_F(KSettingsFileTest, MissingFileGivesTheDefaultOrNull) {
    KSettingsFile settings("@Application.txt", false);
    const char* value = settings.GetValue("NumericField", "Decimal", "2");
    EXPECT_STREQ(value, "2");
    EXPECT_EQ(settings.GetValue("NumericField", "Decimal", nullptr), nullptr);
    KSettingsFile cached("@Application.txt", true);
    const char* fallback = "2";
    // Compares pointers, not text: the cache hands back the caller's own default, so that string
    // must outlive the use of the answer. For the scanning reader above, only the text is checked.
    EXPECT_EQ(cached.GetValue("NumericField", "Decimal", fallback), fallback);
}

TEST_F(KSettingsFileTest, ValuesAndDefaultsLongerThanALineBufferSurvive) {
    const std::string longValue(10000, 'v');
    mFolder.WriteFile("long.txt", "[S]\nKey = " + longValue + "\nNext = 1\n");
    KSettingsFile settings("long.txt", false);
    EXPECT_EQ(Answer(settings.GetValue("S", "Key", nullptr)), longValue);
    // Finding the next key shows that the long line was consumed whole and its tail not taken for
    // a line of its own.
    EXPECT_STREQ(settings.GetValue("S", "Next", nullptr), "1");
    const std::string longDefault(6000, 'd');
    EXPECT_EQ(Answer(settings.GetValue("S", "Absent", longDefault.c_str())), longDefault);
}

TEST_F(KSettingsFileTest, SaveWritesSortedSectionsSeparatedByOneBlankLine) {
    mFolder.WriteFile("saved.txt", "; header comment\n[zeta]\nb=2\na = 1\n[Alpha]\nkey = value\n");
    {
        // The inner scope ends this object before the file is examined.
        KSettingsFile settings("saved.txt", true);
        settings.Save();
    }
    // Sections and keys come out sorted, "b=2" gains blanks around its "=", the comment is
    // dropped, and no blank line follows the last section.
    EXPECT_EQ(mFolder.ReadFile("saved.txt"), "[Alpha]\nkey = value\n\n[zeta]\na = 1\nb = 2\n");
    // Saving goes through a backup file, which must be gone once the save has succeeded.
    EXPECT_FALSE(mFolder.Exists("backupfile.txt"));

    KSettingsFile reread("saved.txt", true);
    EXPECT_STREQ(reread.GetValue("ZETA", "B", nullptr), "2");
    EXPECT_STREQ(reread.GetValue("alpha", "KEY", nullptr), "value");
}

TEST_F(KSettingsFileTest, SaveCreatesAFileThatDidNotExist) {
    KSettingsFile settings("fresh.txt", true);
    // With nothing read there is nothing to write, yet the file is still created, empty.
    settings.Save();
    EXPECT_TRUE(mFolder.Exists("fresh.txt"));
    EXPECT_EQ(mFolder.ReadFile("fresh.txt"), "");
}

TEST(KSettingsFileNoFolder, WithoutASettingsFolderNothingIsReadOrWritten) {
    ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME");
    ScopedEnvironmentVariable home("HOME");
    // Both variables have to go: with either one left set, a settings folder might still be found.
    configHome.Unset();
    home.Unset();
    KSettingsFile settings("@Application.txt", false);
    EXPECT_STREQ(settings.GetValue("NumericField", "Decimal", "2"), "2");
    KSettingsFile cached("nowhere.txt", true);
    // Must simply return when there is no folder to write into; the lookup after it shows the
    // object still answers.
    cached.Save();
    EXPECT_EQ(cached.GetValue("S", "K", nullptr), nullptr);
}

TEST(KSettingsFileComputerName, UnreadableNameBecomesAQuestionMark) {
    char name[256];
    ASSERT_TRUE(KVizGetComputerName(name, sizeof name));
    // Two bytes hold one character and the terminator, so a one-character name would fit and the
    // failure could not be provoked.
    if (std::strlen(name) < 2) GTEST_SKIP() << "host name too short to overflow a small buffer";
    char small[2];
    EXPECT_FALSE(KVizGetComputerName(small, sizeof small));
    // The buffer is a valid string even after a failure, so ComputerName can return it without
    // checking the result.
    EXPECT_STREQ(small, "?");
}

}  // namespace
