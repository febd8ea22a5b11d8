/*
 * Runs the path helpers over tables of inputs and expected answers, mostly as pure text work in
 * which the named paths need not exist. Each table row is traced by its path, so a failure names
 * the row. The tests that do reach the disk work in a scoped temporary folder, and one fixture
 * also makes that folder the current one for the whole process. Both separators, drives and shares
 * are covered throughout, along with null and empty input for many of the functions.
 */
#include "core/support/kfile_path.h"
#include "core/support/kfile_path_wide.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/support/tests/scoped_settings_folder.h"

namespace {

struct FileNameCase {
    const char* path;
    const char* withExtension;
    const char* withoutExtension;
};

// Only the last dot of the last name starts an extension: "wood.grain.png" leaves "wood.grain",
// while the dot in "dotted.d/noext" belongs to a folder and cuts nothing. A path ending in a
// separator has an empty name.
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
    // EXPECT_STREQ tells a null pointer from an empty text, so this also requires the result to
    // have a real buffer.
    EXPECT_STREQ(KVizPathGetFileName(nullptr, true).Buffer(), "");
}

// A single letter and a colon at the very start make a drive, even with no separator after them. A
// digit there, or a colon further along, is ordinary text, so those paths stay relative.
TEST(KFilePath, IsRelativeRejectsRootsDrivesAndShares) {
    const struct {
        const char* path;
        bool relative;
    } cases[] = {
        {"a/b.png", true},
        {"/rooted/b.png", false},
        {"\\single", false},
        {"C:\\a\\b.png", false},
        {"c:relative-to-drive", false},
        {"\\\\server\\share", false},
        {"//server/share", false},
        {"rel/with:colon", true},
        {"1:/not-a-drive", true},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(KVizPathIsRelative(c.path), c.relative);
    }
    // Null and empty differ here: the empty path in the table counts as relative, null does not.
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

// One row per path: what each function that takes a path apart answers for it.
struct PathCase {
    const char* path;
    // Normalised form, with forward slashes and the dot steps folded away. It is empty both when
    // nothing is left, as for ".", and when the path climbs above its root, as for "/..".
    const char* clean;
    // The text before the last separator, in its original spelling. Without a separator it is the
    // path itself, which is where it differs from folder: "plain." has parent "plain." but an
    // empty folder.
    const char* parent;
    const char* folder;
    // A drive comes without a slash and a share with its separators as written. A lone leading
    // separator of either kind gives "/", and a server name without a share gives no root at all.
    const char* root;
    const char* extension;
    const char* baseName;  // file name without extension
};

// Worked row: in "a/../../b/./c/.." the first ".." cancels a, the second has nothing to cancel and
// stays, "." drops out and the last ".." cancels c, leaving "../b". The base name of a path ending
// in ".." is ".", because the last dot is cut like the start of any extension.
const PathCase kPaths[] = {
    {"a/./b/../c", "a/c", "a/./b/..", "a/./b/..", "", "", "c"},
    {"../x", "../x", "..", "..", "", "", "x"},
    {"a/../../b/./c/..", "../b", "a/../../b/./c", "a/../../b/./c", "", "", "."},
    {"a//b///c.tar.gz", "a/b/c.tar.gz", "a//b//", "a//b//", "", "gz", "c.tar"},
    {"a/b\\c.png", "a/b/c.png", "a/b", "a/b", "", "png", "c"},
    {"a/b\\c.d/e", "a/b/c.d/e", "a/b\\c.d", "a/b\\c.d", "", "", "e"},
    {"rel/with:colon/x", "rel/with:colon/x", "rel/with:colon", "rel/with:colon", "", "", "x"},
    {"x/.hidden", "x/.hidden", "x", "x", "", "hidden", ""},
    {"plain.", "plain.", "plain.", "", "", "", "plain"},
    {".", "", ".", "", "", "", ""},
    {"./", "", ".", ".", "", "", ""},
    {"", "", "", "", "", "", ""},
    // Rooted at "/", written with either separator.
    {"/a/b.png", "/a/b.png", "/a", "/a", "/", "png", "b"},
    {"/a.png", "/a.png", "/", "/", "/", "png", "a"},
    {"\\a\\\\b\\", "/a/b", "\\a\\\\b", "\\a\\\\b", "/", "", ""},
    {"/", "/", "/", "/", "/", "", ""},
    {"//", "/", "/", "/", "/", "", ""},
    {"/..", "", "/", "/", "/", "", "."},
    {"/a/../..", "", "/a/..", "/a/..", "/", "", "."},
    // Drives and shares of files written on another system.
    {"C:\\p\\..", "C:/", "C:\\p", "C:\\p", "C:", "", "."},
    {"C:\\p\\..\\..", "", "C:\\p\\..", "C:\\p\\..", "C:", "", "."},
    {"C:relative\\x", "C:/relative/x", "C:relative", "C:relative", "C:", "", "x"},
    {"c:/Scenes/car.VIZ", "c:/Scenes/car.VIZ", "c:/Scenes", "c:/Scenes", "c:", "VIZ", "car"},
    {"//server/share/dir/f.txt", "//server/share/dir/f.txt", "//server/share/dir",
     "//server/share/dir", "//server/share", "txt", "f"},
    {"\\\\server\\share", "//server/share", "\\\\server", "\\\\server", "\\\\server\\share", "",
     "share"},
    {"\\\\server", "//server", "\\", "\\", "", "", "server"},
};

// Widens one char to one UTF-16 unit without decoding, which is right only for ASCII. Table rows
// used with it must therefore stay ASCII.
std::u16string Wide(const char* text) {
    std::u16string wide;
    for (const char* at = text; *at; ++at) wide += static_cast<char16_t>(*at);
    return wide;
}

TEST(KFilePath, EveryFunctionOnTheTableOfPaths) {
    for (const PathCase& c : kPaths) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(KVizPathClean(c.path).Buffer(), c.clean);
        EXPECT_STREQ(KVizPathGetParent(c.path).Buffer(), c.parent);
        EXPECT_STREQ(KVizPathGetFolder(c.path).Buffer(), c.folder);
        EXPECT_STREQ(KVizPathGetRoot(c.path).Buffer(), c.root);
        EXPECT_STREQ(KVizPathGetExtension(c.path).Buffer(), c.extension);
        EXPECT_STREQ(KVizPathGetFileName(c.path, false).Buffer(), c.baseName);
        // The UTF-16 form normalises alike, and normalising twice changes nothing.
        EXPECT_EQ(KVizWidePathClean(Wide(c.path)), Wide(c.clean));
        EXPECT_STREQ(KVizPathClean(c.clean).Buffer(), c.clean);
    }
}

TEST(KFilePath, ExtensionsAreReplacedAndComparedWithoutCase) {
    const struct {
        const char* path;
        const char* replaced;
    } replacements[] = {
        {"dir.d/noext", "dir.d/noext.tif"},
        {"a/b.jpg", "a/b.tif"},
        {"a/b.tar.gz", "a/b.tar.tif"},
        {"file.", "file.tif"},
        {"", ".tif"},
        {"C:\\t\\x.PNG", "C:\\t\\x.tif"},
    };
    for (const auto& c : replacements) {
        SCOPED_TRACE(c.path);
        // The new extension is passed with its dot and replaces only the last one, so "a/b.tar.gz"
        // becomes "a/b.tar.tif". Separators keep their spelling, as this function does not
        // normalise.
        EXPECT_STREQ(KVizPathReplaceExtension(c.path, ".tif").Buffer(), c.replaced);
    }
    // Here the extension is given without its dot, unlike in the replacement above.
    EXPECT_TRUE(KVizPathHasExtension("a/B.PnG", "png"));
    EXPECT_FALSE(KVizPathHasExtension("a.png/b", "png"));
    EXPECT_TRUE(KVizPathIsVizFile("scene.Viz"));
    EXPECT_FALSE(KVizPathIsVizFile("scene.vizz"));
    // Without a dot "viz" is a whole file name, not an extension.
    EXPECT_FALSE(KVizPathIsVizFile("viz"));
    EXPECT_FALSE(KVizPathIsVizFile(nullptr));
}

// The joined text is normalised as a whole, so steps in the path can cancel folders of the base:
// "C:\base" with "..\x" gives "C:/x", and "../../x" climbs past the root of "/base" and gives an
// empty text. A relative base gives a relative result.
TEST(KFilePath, MakeAbsoluteJoinsOnlyRelativePaths) {
    const struct {
        const char* base;
        const char* path;
        const char* result;
    } cases[] = {
        {"/base", "a/b", "/base/a/b"},
        {"/base/", "a", "/base/a"},
        {"/base\\", "a\\b", "/base/a/b"},
        {"C:\\base", "..\\x", "C:/x"},
        {"/base", "/abs/p", "/abs/p"},
        {"/base", "D:\\x", "D:/x"},
        {"/base", "../../x", ""},
        {"rel", "x", "rel/x"},
        {"/base", "", "/base"},
        {"", "a/../b", "b"},
        {nullptr, "a", "a"},
    };
    for (const auto& c : cases) {
        // A std::string must not be built from a null pointer, and the last row has a null base.
        SCOPED_TRACE(std::string(c.base ? c.base : "(null)") + " + " + c.path);
        EXPECT_STREQ(KVizPathMakeAbsolute(c.base, c.path).Buffer(), c.result);
    }
}

// The reference is a file, so its last name is dropped before counting. From "/p/q/scene.viz" to
// "/x/t.png" the folders p and q share nothing with x, which takes two steps up: "../../x/t.png".
// Where the roots differ no relative path exists, and the answer is the normalised target. A
// trailing separator on the target is kept.
TEST(KFilePath, MakeRelativeClimbsFromTheReferenceFolder) {
    const struct {
        const char* reference;
        const char* target;
        const char* relative;
    } cases[] = {
        {"C:\\p\\q\\scene.viz", "C:\\p\\r\\t.png", "../r/t.png"},
        {"C:\\p\\q\\scene.viz", "D:\\p\\r\\t.png", "D:/p/r/t.png"},
        // Folders of another system's drive compare without case; the drive letter itself does.
        {"C:\\P\\Q\\scene.viz", "C:\\p\\q\\t.png", "t.png"},
        {"c:\\p\\scene.viz", "C:\\p\\t.png", "C:/p/t.png"},
        // Folders here are told apart by case.
        {"/p/Q/scene.viz", "/p/q/t.png", "../q/t.png"},
        {"/p/q/scene.viz", "/p/q/sub/t.png", "sub/t.png"},
        {"/p/q/scene.viz", "/x/t.png", "../../x/t.png"},
        {"/p/q/scene.viz", "/p/q/sub/", "sub/"},
        {"/p/q/scene.viz", "/p/q/./a/../t.png", "t.png"},
        {"/p\\q\\scene.viz", "\\p\\r//t.png", "../r/t.png"},
        {"//srv/share/a/s.viz", "//srv/share/b/t.png", "../b/t.png"},
        {"//srv/share/a/s.viz", "//srv/other/b/t.png", "//srv/other/b/t.png"},
        {"/p/q/scene.viz", "C:\\t.png", "C:/t.png"},
        {"/p/q/scene.viz", "/..", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reference) + " -> " + c.target);
        EXPECT_STREQ(KVizPathMakeRelative(c.reference, c.target).Buffer(), c.relative);
    }
}

// Backslashes in the target come out as forward slashes, also when a different drive forces the
// full path to be returned.
TEST(KFilePath, RelativeToFileIsNormalised) {
    const struct {
        const char* reference;
        const char* target;
        const char* relative;
    } cases[] = {
        {"C:\\p\\scene.viz", "C:\\p\\tex\\a.png", "tex/a.png"},
        {"/p/scene.viz", "/p/a.png", "a.png"},
        {"/p/q/scene.viz", "/p/tex/a.png", "../tex/a.png"},
        {"/p/scene.viz", "/a.png", "../a.png"},
        {"C:\\p\\scene.viz", "D:\\x\\a.png", "D:/x/a.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reference) + " -> " + c.target);
        EXPECT_STREQ(KVizPathRelativeToFile(c.reference, c.target).Buffer(), c.relative);
    }
}

// Makes a fresh folder the current one for a test.
class KFilePathInFolder : public ::testing::Test {
protected:
    // The old folder has to be read before the switch. The new one is read back from the system
    // instead of taken from mFolder, because the system may report another spelling, for instance
    // with symbolic links resolved.
    void SetUp() override {
        mPrevious = std::filesystem::current_path();
        std::filesystem::current_path(mFolder.Folder());
        mCurrent = std::filesystem::current_path().string();
    }
    // Runs before the fixture's members are destroyed, so the process has already left the folder
    // when mFolder goes.
    void TearDown() override { std::filesystem::current_path(mPrevious); }

    ScopedSettingsFolder mFolder;
    std::filesystem::path mPrevious;
    // The current folder as the system spells it, used as the prefix of expected results.
    std::string mCurrent;
};

TEST_F(KFilePathInFolder, RelativePathsResolveAgainstTheCurrentFolder) {
    EXPECT_EQ(std::string(KVizGetCurrentFolder().Buffer()), mCurrent);
    EXPECT_EQ(std::string(KVizPathMakeAbsoluteFromCwd("a\\b/../c").Buffer()), mCurrent + "/a/c");
    EXPECT_STREQ(KVizPathMakeAbsoluteFromCwd("/x/./y").Buffer(), "/x/y");

    // A target without folder lies in the current folder: the answer, resolved from the
    // reference's folder, names that file.
    const std::string reference = mCurrent + "/sub/scene.viz";
    // The folder "sub" is not created in this test, so the answer has to come from the text alone.
    // Joining it back below accepts any spelling that leads to the right file.
    const KString relative = KVizPathRelativeToFile(reference.c_str(), "a.png");
    EXPECT_EQ(
        std::string(KVizPathMakeAbsolute((mCurrent + "/sub").c_str(), relative.Buffer()).Buffer()),
        mCurrent + "/a.png");
    // Neither path names a root, so both count from the current folder.
    EXPECT_STREQ(KVizPathMakeRelative("scene.viz", "tex/a.png").Buffer(), "tex/a.png");
}

TEST_F(KFilePathInFolder, CreateFolderTreeMakesEveryMissingLevel) {
    // The last name is taken as a file and is not created; only the levels before it are.
    EXPECT_TRUE(KVizCreateFolderTree("one/two/file.png"));
    EXPECT_TRUE(std::filesystem::is_directory(mFolder.Folder() / "one" / "two"));
    EXPECT_FALSE(std::filesystem::exists(mFolder.Folder() / "one" / "two" / "file.png"));
    // Folders that already exist count as success, so the call can be repeated.
    EXPECT_TRUE(KVizCreateFolderTree("one/two/file.png"));
    // The trailing separator leaves an empty file name, which makes "three" a folder to create.
    EXPECT_TRUE(KVizCreateFolderTree("one\\three\\"));
    EXPECT_TRUE(std::filesystem::is_directory(mFolder.Folder() / "one" / "three"));
    EXPECT_TRUE(KVizCreateFolderTree((mCurrent + "/abs/x.tif").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(mFolder.Folder() / "abs"));

    // An ordinary file sits where a folder would be needed, so the levels below it cannot be made.
    mFolder.WriteFile("blocker", "x");
    EXPECT_FALSE(KVizCreateFolderTree("blocker/below/file.png"));
    EXPECT_FALSE(KVizCreateFolderTree("C:\\textures\\file.png"));
    // "C:" is a legal folder name on POSIX systems, so the refusal must also leave no such folder
    // behind.
    EXPECT_FALSE(std::filesystem::exists(mFolder.Folder() / "C:"));
    EXPECT_FALSE(KVizCreateFolderTree("\\\\server\\share\\file.png"));
    EXPECT_FALSE(KVizCreateFolderTree(""));
    EXPECT_FALSE(KVizCreateFolderTree(nullptr));
}

TEST(KFilePath, VeryLongPathsWorkWithoutLimit) {
    // Builds 20000 levels, then as many steps up, so all of it cancels and only "f.png" remains. A
    // fixed-size path buffer would cut such a text.
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "d/";
    std::string climbing = deep;
    for (int i = 0; i < 20000; ++i) climbing += "../";
    climbing += "f.png";
    EXPECT_STREQ(KVizPathClean(climbing.c_str()).Buffer(), "f.png");
    EXPECT_EQ(KVizWidePathClean(Wide(climbing.c_str())), u"f.png");

    const std::string file = deep + "name.png";
    EXPECT_EQ(std::string(KVizPathClean(("\\" + file).c_str()).Buffer()), "/" + file);
    EXPECT_EQ(std::string(KVizPathMakeAbsolute("/base", file.c_str()).Buffer()), "/base/" + file);
    EXPECT_STREQ(KVizPathGetFileName(file.c_str(), true).Buffer(), "name.png");
    // The folder comes without its closing separator, hence one character less than deep.
    EXPECT_EQ(std::string(KVizPathGetFolder(file.c_str()).Buffer()),
              deep.substr(0, deep.size() - 1));
    EXPECT_STREQ(
        KVizPathMakeRelative(("/" + deep + "s.viz").c_str(), ("/" + deep + "e/t.png").c_str())
            .Buffer(),
        "e/t.png");
    // The system refuses names this long; the answer is a plain failure.
    const std::string tooLong = "/tmp/" + std::string(100000, 'n') + "/f.png";
    EXPECT_FALSE(KVizFileExists(tooLong.c_str()));
    EXPECT_FALSE(KVizCreateFolderTree(tooLong.c_str()));
}

TEST(KFilePath, SplitCutsTheBufferAtEverySeparator) {
    // The split changes its argument, so it needs a KString of its own and not a literal. The
    // names are bare pointers, so they are read while path is still alive.
    KString path("\\p/q\\");
    std::vector<const char*> names;
    // A folder text from its root on: the answer counts its folder names.
    EXPECT_EQ(KVizPathSplit(path, names), 2);
    // The closing separator adds an empty last name. In all three cases here the answer is one
    // less than the number of names: 2 for three, 0 for one and -1 for none.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_STREQ(names[0], "p");
    EXPECT_STREQ(names[1], "q");
    EXPECT_STREQ(names[2], "");
    // The text starts with a separator, so cutting there leaves nothing in front.
    EXPECT_STREQ(path.Buffer(), "");

    KString plain("a/b");
    names.clear();
    // Text before the first separator is not listed as a name; "a" remains in the buffer and only
    // "b" is reported.
    EXPECT_EQ(KVizPathSplit(plain, names), 0);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_STREQ(names[0], "b");
    EXPECT_STREQ(plain.Buffer(), "a");

    KString empty;
    names.clear();
    EXPECT_EQ(KVizPathSplit(empty, names), -1);
    EXPECT_TRUE(names.empty());
}

// Neighbouring, leading and trailing delimiters produce no empty tokens, so "a;b;;c" has three.
// Null delimiters leave the text as one token, and a null text has none.
TEST(KFilePath, WideTokensAreRunsOutsideTheDelimiters) {
    const struct {
        const char16_t* text;
        const char16_t* delimiters;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {u"a;b;;c", u";", {u"a", u"b", u"c"}},
        {u";;lead\\trail;", u";\\", {u"lead", u"trail"}},
        {u";;;", u";", {}},
        {u"", u";", {}},
        {u"whole text", nullptr, {u"whole text"}},
        {nullptr, u";", {}},
    };
    for (const auto& c : cases) {
        // The count is asserted first, since the loop and the check just past the end rely on it.
        ASSERT_EQ(KVizWideTokenCount(c.text, c.delimiters), static_cast<int>(c.tokens.size()));
        for (std::size_t i = 0; i < c.tokens.size(); ++i) {
            EXPECT_EQ(KVizWideGetToken(static_cast<int>(i), c.text, c.delimiters), c.tokens[i]);
        }
        // An index outside the range on either side gives an empty text. As no token is ever empty
        // in these cases, that answer cannot be mistaken for one.
        EXPECT_EQ(KVizWideGetToken(static_cast<int>(c.tokens.size()), c.text, c.delimiters), u"");
        EXPECT_EQ(KVizWideGetToken(-1, c.text, c.delimiters), u"");
    }
    EXPECT_TRUE(KVizWideStringContains(u'\\', u"/\\"));
    // The terminator of the delimiter text is not one of its characters, so a search must stop
    // before comparing it.
    EXPECT_FALSE(KVizWideStringContains(u'\0', u"/\\"));
    EXPECT_FALSE(KVizWideStringContains(u'x', nullptr));
}

}  // namespace
