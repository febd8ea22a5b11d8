/*
 * Checks that OpenFileUtf8 takes UTF-8 paths and fills a KFileHandle whose mStream works with the
 * C stdio calls. The two success tests build a path under the fixture's mRoot and pass it to
 * RoundTrip, which writes, closes, reopens and compares. The last test goes through failing calls
 * and expects false, a null stream and a handle not marked open.
 */
#include "core/support/kfile_utf8.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system temporary folder, removed with everything in it.
class KFileUtf8Test : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = fs::temp_directory_path() /
                ("kfile_utf8_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left this folder behind, as process ids get
        // reused.
        fs::remove_all(mRoot);
        ASSERT_TRUE(fs::create_directories(mRoot));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(mRoot, ignored);
    }

    // Writes bytes through OpenFileUtf8 and reads them back through it.
    void RoundTrip(const std::string& path) {
        static const char kBytes[] = "payload \xe6\x97\xa5\n\0tail";
        // A plain C-string constructor would stop at the embedded null; the explicit length keeps
        // all 17 bytes and drops just the terminator.
        const std::string payload(kBytes, sizeof kBytes - 1);
        KFileHandle out;
        ASSERT_TRUE(OpenFileUtf8(out, path.c_str(), "wb"));
        ASSERT_NE(out.mStream, nullptr);
        ASSERT_EQ(std::fwrite(payload.data(), 1, payload.size(), out.mStream), payload.size());
        std::fclose(out.mStream);

        KFileHandle in;
        ASSERT_TRUE(OpenFileUtf8(in, path.c_str(), "rb"));
        // Eight spare bytes let a file longer than the payload show up as a mismatch.
        std::string read(payload.size() + 8, '\0');
        read.resize(std::fread(read.data(), 1, read.size(), in.mStream));
        std::fclose(in.mStream);
        EXPECT_EQ(read, payload);
        // Looks the file up independently: a name garbled the same way in both opens would still
        // have read back correctly.
        EXPECT_TRUE(fs::exists(fs::u8path(path)));
    }

    fs::path mRoot;
};

}  // namespace

TEST_F(KFileUtf8Test, NonAsciiFolderAndFileNamesRoundTrip) {
    const fs::path folder = mRoot / fs::u8path("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");
    ASSERT_TRUE(fs::create_directories(folder));
    RoundTrip((folder / fs::u8path("\xc3\xa9t\xc3\xa9.viz")).u8string());
}

TEST_F(KFileUtf8Test, PathsBeyondAThousandUnitsOpen) {
    fs::path folder = mRoot;
    // Twelve names of 100 characters plus separators add 1212 bytes, while each name stays within
    // the usual 255-byte limit.
    for (int i = 0; i < 12; ++i) folder /= fs::u8path(std::string(100, 'a' + i));
    ASSERT_TRUE(fs::create_directories(folder));
    const std::string path = (folder / "f.bin").u8string();
    ASSERT_GT(path.size(), 1100u);
    RoundTrip(path);
}

TEST_F(KFileUtf8Test, FailuresLeaveANullStream) {
    const std::string missing = (mRoot / "missing.viz").u8string();
    const std::string present = (mRoot / "present.viz").u8string();
    const std::string noFolder = (mRoot / "no" / "x").u8string();
    // The file must exist so that the null mode alone can make its case fail.
    std::fclose(std::fopen(present.c_str(), "wb"));
    struct Case {
        const char* name;
        const char* path;
        const char* mode;
    };
    const Case cases[] = {
        {"missing file for reading", missing.c_str(), "rb"},
        {"folder missing for writing", noFolder.c_str(), "wb"},
        {"null path", nullptr, "rb"},
        {"null mode", present.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KFileHandle handle;
        EXPECT_FALSE(OpenFileUtf8(handle, c.path, c.mode));
        EXPECT_EQ(handle.mStream, nullptr);
        EXPECT_FALSE(handle.mIsOpen);
    }
    EXPECT_FALSE(fs::exists(missing));
}
