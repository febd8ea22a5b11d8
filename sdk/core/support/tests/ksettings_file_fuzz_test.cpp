// Robustness of the settings-file reader against random and damaged files, and round trips of
// what it reads through what it writes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/support/ksettings_file.h"
#include "core/support/tests/random_text.h"
#include "core/support/tests/scoped_settings_folder.h"

namespace {

using trevane_test::RandomText;

std::string ValueOrNull(const char* value) {
    return value ? value : "<null>";
}

const std::vector<std::string> kLineSeeds = {
    "[NumericField]",
    "Decimal = 3",
    "  Decimal  =  3  ; comment",
    "[Other] trailing",
    "Key==v",
    "= only value",
    "Bare",
    "[",
    "]",
    "[]",
    ";[Hidden]",
    "a[ = ]",
    "[x]y = z",
    "K = v;w",
    "\t\tK\t=\tv",
};
const std::string kLineAlphabet = std::string("abKDv[]=;; \t\r\x01\x7f\x80\xff") + '\0';
const std::vector<std::string> kNames = {"NumericField", "Decimal", "Other", "K", "a", "", "x"};

// A file of random lines, with either line end, now and then a line far longer than any line
// buffer, and a last line that may have no line end at all.
std::string RandomFile(RandomText& random) {
    std::string file;
    const int lines = random.Int(0, 30);
    for (int i = 0; i < lines; ++i) {
        if (random.Percent(3)) {
            file += std::string(static_cast<std::size_t>(random.Int(4000, 12000)), 'L') + "=x";
        } else {
            file += random.Next(kLineSeeds, kLineAlphabet, 30);
        }
        if (i + 1 < lines || random.Percent(50)) file += random.Percent(30) ? "\r\n" : "\n";
    }
    return file;
}

class KSettingsFileFuzz : public ::testing::Test {
protected:
    ScopedSettingsFolder mFolder;
};

TEST_F(KSettingsFileFuzz, RandomFilesNeverHarmAndMissingEntriesGiveTheDefault) {
    RandomText random(5106);
    for (int i = 0; i < 300; ++i) {
        const std::string content = RandomFile(random);
        mFolder.WriteFile("fuzz.txt", content);
        KSettingsFile scanned("fuzz.txt", false);
        KSettingsFile cached("fuzz.txt", true);
        for (int lookup = 0; lookup < 8; ++lookup) {
            const std::string section = random.Pick(kNames);
            const std::string key = random.Pick(kNames);
            const char* defaultValue = random.Percent(50) ? "fallback" : nullptr;
            const std::string fromScan =
                ValueOrNull(scanned.GetValue(section.c_str(), key.c_str(), defaultValue));
            const std::string fromCache =
                ValueOrNull(cached.GetValue(section.c_str(), key.c_str(), defaultValue));
            // Neither reader can find what the file does not hold.
            if (!key.empty() && content.find(key) == std::string::npos) {
                ASSERT_EQ(fromScan, ValueOrNull(defaultValue));
                ASSERT_EQ(fromCache, ValueOrNull(defaultValue));
            }
        }
    }
}

// Entries without the characters that would make a written line read as something else.
std::string EntryText(RandomText& random, bool key) {
    const std::string alphabet = "abcKV09 _.-\x80";
    std::string text = random.FromAlphabet(alphabet, 12);
    // Blanks around a key or value are not kept, nor "=" at the start of a value.
    while (!text.empty() && static_cast<signed char>(text.back()) <= 32) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && static_cast<signed char>(text[start]) <= 32) ++start;
    text.erase(0, start);
    if (key && text.empty()) text = "k";
    return text;
}

// What a cache reads from a file, it writes to a file that reads back the same.
TEST_F(KSettingsFileFuzz, SavedCachesReadBackTheSameValues) {
    RandomText random(5107);
    for (int i = 0; i < 60; ++i) {
        std::map<std::string, std::map<std::string, std::string>> written;
        std::string content;
        const int sections = random.Int(1, 4);
        for (int s = 0; s < sections; ++s) {
            const std::string section = "S" + std::to_string(s) + EntryText(random, true);
            content += "[" + section + "]" + (random.Percent(50) ? "\r\n" : "\n");
            const int entries = random.Int(0, 6);
            for (int e = 0; e < entries; ++e) {
                const std::string key = "K" + std::to_string(e) + EntryText(random, true);
                const std::string value = EntryText(random, false);
                content += "  " + key + " =\t" + value + (random.Percent(50) ? "\r\n" : "\n");
                written[section][key] = value;
            }
        }
        mFolder.WriteFile("original.txt", content);
        {
            KSettingsFile original("original.txt", true);
            original.Save();  // over the file itself, through the backup file
        }
        KSettingsFile reread("original.txt", true);
        KSettingsFile scanned("original.txt", false);
        for (const auto& [section, keys] : written) {
            for (const auto& [key, value] : keys) {
                SCOPED_TRACE(section + "/" + key);
                ASSERT_EQ(ValueOrNull(reread.GetValue(section.c_str(), key.c_str(), nullptr)), value);
                ASSERT_EQ(ValueOrNull(scanned.GetValue(section.c_str(), key.c_str(), nullptr)), value);
            }
        }
        EXPECT_FALSE(mFolder.Exists("backupfile.txt"));
    }
}

// A NUL byte inside a line ends that line's text but not the line: the next line is still read.
TEST_F(KSettingsFileFuzz, NulByteInALineDoesNotSwallowTheNextLine) {
    const char content[] = "[S]\nA = 1\0junk\nB = 2\n";
    mFolder.WriteFile("nul.txt", std::string(content, sizeof content - 1));
    for (bool useCache : {false, true}) {
        SCOPED_TRACE(useCache ? "cached" : "scanned");
        KSettingsFile settings("nul.txt", useCache);
        EXPECT_EQ(ValueOrNull(settings.GetValue("S", "A", nullptr)), "1");
        EXPECT_EQ(ValueOrNull(settings.GetValue("S", "B", nullptr)), "2");
    }
}

}  // namespace
