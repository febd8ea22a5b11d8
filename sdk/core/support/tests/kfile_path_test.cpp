#include "core/support/kfile_path.h"

#include <gtest/gtest.h>

#include <string>

#include "core/support/tests/scoped_settings_folder.h"

namespace {

struct FileNameCase {
    const char* path;
    const char* withExtension;
    const char* withoutExtension;
};

const FileNameCase kFileNames[] = {
    {"C:\\scenes\\car.viz", "car.viz", "car"},
    {"textures/wood.grain.png", "wood.grain.png", "wood.grain"},
    {"a/b\\c.tif", "c.tif", "c"},
    {"a\\b/c.tif", "c.tif", "c"},
    {"folder/", "", ""},
    {"plain", "plain", "plain"},
    {"dotted.d/noext", "noext", "noext"},
    {"trailing.", "trailing.", "trailing"},
    {"", "", ""},
};

TEST(KFilePath, GetFileNameCutsAtTheLastSeparatorOfEitherKind) {
    for (const FileNameCase& c : kFileNames) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(KVizPathGetFileName(c.path, true).Buffer(), c.withExtension);
        EXPECT_STREQ(KVizPathGetFileName(c.path, false).Buffer(), c.withoutExtension);
    }
    EXPECT_STREQ(KVizPathGetFileName(nullptr, true).Buffer(), "");
}

TEST(KFilePath, IsRelativeRejectsDrivesAndShares) {
    const struct {
        const char* path;
        bool relative;
    } cases[] = {
        {"a/b.png", true},
        {"/rooted/b.png", true},
        {"\\single", true},
        {"C:\\a\\b.png", false},
        {"\\\\server\\share", false},
        {"rel/with:colon", false},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(KVizPathIsRelative(c.path), c.relative);
    }
    EXPECT_FALSE(KVizPathIsRelative(nullptr));
}

TEST(KFilePath, FileExistsOnlyForReadableFiles) {
    ScopedSettingsFolder folder;
    folder.WriteFile("present.txt", "x");
    EXPECT_TRUE(KVizFileExists((folder.Folder() / "present.txt").c_str()));
    EXPECT_FALSE(KVizFileExists((folder.Folder() / "absent.txt").c_str()));
    EXPECT_FALSE(KVizFileExists(""));
    EXPECT_FALSE(KVizFileExists(nullptr));
}

}  // namespace
