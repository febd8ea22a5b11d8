/*
 * Checks the listing, creation and deletion of folders against a real scratch folder.
 * KDirectoryIterator walks the entries: First opens the listing and already stands on an entry,
 * Next moves on, and Close ends it. KDirectoryCreate and KDirectoryDelete take an iterator from
 * the caller, and after a successful creation it is left open on the new folder.
 */
#include "file/kdirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "file/tests/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// First already provides a name, so it is taken before Next is called. When First fails there is
// nothing to close and the list stays empty.
std::vector<std::string> List(const std::string& path) {
    std::vector<std::string> names;
    KDirectoryIterator iterator;
    if (!iterator.First(path.c_str())) return names;
    do {
        names.emplace_back(iterator.GetName());
    } while (iterator.Next());
    iterator.Close();
    // The dots lead; the rest come in the order of the file system.
    std::sort(names.begin() + std::min<std::ptrdiff_t>(2, names.size()), names.end());
    return names;
}

class KDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(mScratch.Path("d"));
        mScratch.Write("d/a.png", "a");
        mScratch.Write("d/b.tif", "b");
        mScratch.Write("d/c", "c");
    }
    ScratchFolder mScratch;
};

TEST_F(KDirectoryTest, ListingsOfFoldersAndPatterns) {
    const std::string d = mScratch.Path("d");
    std::string backslashed = d;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // In patterns "*" also matches nothing, so "a.png*" finds "a.png", and "*.*" finds "c"
    // although it has no dot. "?" stands for exactly one character: "." matches it, ".." doesn't.
    const struct {
        std::string path;
        std::vector<std::string> names;
    } cases[] = {
        {d, {".", "..", "a.png", "b.tif", "c"}},
        {d + "/", {".", "..", "a.png", "b.tif", "c"}},
        {backslashed, {".", "..", "a.png", "b.tif", "c"}},
        {d + "//./", {".", "..", "a.png", "b.tif", "c"}},
        {d + "/*.*", {".", "..", "a.png", "b.tif", "c"}},
        {d + "\\*.png", {"a.png"}},
        {d + "/?.tif", {"b.tif"}},
        {d + "/*.jpg", {}},
        {d + "/*b*", {"b.tif"}},
        {d + "/a.png*", {"a.png"}},
        {d + "/?", {".", "c"}},
        {mScratch.Path("missing"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(List(c.path), c.names);
    }
    KDirectoryIterator iterator;
    EXPECT_FALSE(iterator.First(nullptr));
    EXPECT_STREQ(iterator.GetName(), "");
    EXPECT_FALSE(iterator.Next());
}

// A folder counts as empty when it holds only its dot entries, and a missing one counts as empty
// too.
TEST_F(KDirectoryTest, EmptyTest) {
    fs::create_directory(mScratch.Path("empty"));
    EXPECT_TRUE(KDirectoryIsEmpty(mScratch.Path("empty").c_str()));
    EXPECT_FALSE(KDirectoryIsEmpty(mScratch.Path("d").c_str()));
    EXPECT_TRUE(KDirectoryIsEmpty(mScratch.Path("missing").c_str()));
}

// An existing folder is a success as well. "x/y" fails because "x" doesn't exist and only the last
// level is made.
TEST_F(KDirectoryTest, CreateMakesOneLevelAndListsIt) {
    KDirectoryIterator iterator;
    EXPECT_TRUE(KDirectoryCreate(iterator, mScratch.Path("new").c_str()));
    EXPECT_TRUE(iterator.IsOpen());
    EXPECT_STREQ(iterator.GetName(), ".");
    iterator.CloseIfOpen();
    EXPECT_FALSE(iterator.IsOpen());
    EXPECT_TRUE(fs::is_directory(mScratch.Path("new")));
    EXPECT_TRUE(KDirectoryCreate(iterator, mScratch.Path("new").c_str()));
    iterator.Close();
    EXPECT_FALSE(KDirectoryCreate(iterator, mScratch.Path("x/y").c_str()));
}

// Failure doesn't mean that nothing happened: the file in "e" is gone, while the sub folder and
// its content keep "e" itself alive.
TEST_F(KDirectoryTest, DeleteRemovesFilesButNeverEntersSubFolders) {
    KDirectoryIterator iterator;
    EXPECT_TRUE(KDirectoryDelete(iterator, mScratch.Path("d").c_str()));
    EXPECT_FALSE(fs::exists(mScratch.Path("d")));

    fs::create_directories(mScratch.Path("e/sub"));
    mScratch.Write("e/file", "f");
    mScratch.Write("e/sub/kept", "k");
    EXPECT_FALSE(KDirectoryDelete(iterator, mScratch.Path("e").c_str()));
    EXPECT_FALSE(fs::exists(mScratch.Path("e/file")));
    EXPECT_TRUE(fs::exists(mScratch.Path("e/sub/kept")));
    EXPECT_FALSE(KDirectoryDelete(iterator, mScratch.Path("missing").c_str()));
}

}  // namespace
