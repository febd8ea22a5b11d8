/*
 * Pins down the results of the platform layer's Win32 and C runtime style functions: text and
 * numbers, system queries, locks and files. The tests are independent of each other; those that
 * create files or folders do so under the path from GetTempPathA and remove them as their last
 * steps, which a failed ASSERT skips.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <filesystem>

#include "platform/computer_name.h"
#include "platform/critical_section.h"
#include "platform/crt_file.h"
#include "platform/crt_string.h"
#include "platform/file_open.h"
#include "platform/local_time.h"
#include "platform/temp_folder.h"

TEST(PlatformText, CaseInsensitiveCompare) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"Model", "model", 0}, {"abc", "ABD", -1}, {"b", "A", 1}, {"ab", "a", 1}, {"", "", 0}};
    for (const Case& c : cases) {
        const int r = _stricmp(c.a, c.b);
        // Only the sign of the result is compared, not its size: r = -5 gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    // The sixth characters differ, but a limit of 5 leaves them out.
    EXPECT_EQ(_strnicmp("ModelX", "modely", 5), 0);
}

TEST(PlatformText, SixtyFourBitFormatting) {
    char buffer[72];
    // The minimum has no positive counterpart in 64 bits, so code that simply negates the value
    // before taking its digits would overflow.
    ASSERT_EQ(_i64toa_s(std::numeric_limits<std::int64_t>::min(), buffer, sizeof buffer, 10), 0);
    EXPECT_STREQ(buffer, "-9223372036854775808");
    ASSERT_EQ(_ui64toa_s(std::numeric_limits<std::uint64_t>::max(), buffer, sizeof buffer, 16), 0);
    EXPECT_STREQ(buffer, "ffffffffffffffff");
    ASSERT_EQ(_i64toa_s(0, buffer, sizeof buffer, 10), 0);
    EXPECT_STREQ(buffer, "0");
    char tiny[3];
    // "-123" needs five bytes with its NUL and tiny has three. The buffer must then hold an empty
    // string, not some of the digits.
    EXPECT_EQ(_i64toa_s(-123, tiny, sizeof tiny, 10), ERANGE);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(_i64toa_s(5, buffer, sizeof buffer, 1), EINVAL);
}

// Out-of-range text must stop at the nearest limit, not wrap: 4294967297 is 2^32 + 1 and would
// become 1 if cut to 32 bits. In "- 5" the blank after the sign ends the number before any digit,
// which gives 0.
TEST(PlatformText, AtoiSaturatesBeyondTheIntRange) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},
        {"  -7xyz", -7},
        {"+3", 3},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"2147483647", std::numeric_limits<int>::max()},
        {"2147483648", std::numeric_limits<int>::max()},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"-2147483649", std::numeric_limits<int>::min()},
        {"4294967297", std::numeric_limits<int>::max()},
        {"-99999999999999999999999", std::numeric_limits<int>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(AtoiSaturated(c.text), c.value) << c.text;
}

TEST(PlatformSystem, TempFolderEndsWithSeparatorAndReportsSizeNeeded) {
    char buffer[4096];
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    // Must hold before the next check, as a length of 0 would make n - 1 index outside the buffer.
    ASSERT_GT(n, 0u);
    EXPECT_EQ(buffer[n - 1], '/');
    char small[1];
    // The length on success leaves out the NUL, while the size needed counts it, hence n + 1.
    EXPECT_EQ(GetTempPathA(sizeof small, small), n + 1);
}

TEST(PlatformSystem, ComputerNameAndLocalTime) {
    char name[256];
    // size goes in as the capacity and comes back as the length without the NUL; when the call
    // fails it comes back as the size needed, NUL included.
    DWORD size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_EQ(std::strlen(name), size);
    DWORD tooSmall = 0;
    EXPECT_FALSE(GetComputerNameA(name, &tooSmall));
    EXPECT_EQ(tooSmall, size + 1);

    // Zeroed first, so a call that filled in nothing would fail the year and month checks.
    SYSTEMTIME t{};
    GetLocalTime(&t);
    EXPECT_GE(t.wYear, 2000);
    EXPECT_GE(t.wMonth, 1);
    EXPECT_LE(t.wMonth, 12);
    EXPECT_LT(t.wMilliseconds, 1000);
}

TEST(PlatformSync, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            KCriticalSectionLock outer(section);
            // A second lock by the same thread would hang here if the section were not reentrant.
            KCriticalSectionLock inner(section);
            // counter is a plain long, so the section alone keeps the two threads' increments
            // apart; 2 threads of 10000 rounds must give exactly 20000.
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    // Comes after both joins, when no thread can still hold or want the section.
    DeleteCriticalSection(&section);
}

TEST(PlatformFile, OpensUtf8NamesAndRejectsNull) {
    char folder[4096];
    GetTempPathA(sizeof folder, folder);
    const std::string path = std::string(folder) + "trevane_\xE6\x97\xA5\xE6\x9C\xAC.txt";
    std::FILE* f = PlatformOpenFileUtf8(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(PlatformOpenFileUtf8(nullptr, "rb"), nullptr);
}

TEST(PlatformFile, PrivateFoldersAreNewAndClosedToOthers) {
    const std::string first = PlatformMakePrivateFolder("trevane_test_");
    const std::string second = PlatformMakePrivateFolder("trevane_test_");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // The prefix is the same for both calls, so the names can differ only in what follows it.
    EXPECT_NE(first, second);
    char folder[4096];
    GetTempPathA(sizeof folder, folder);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(first.rfind(std::string(folder) + "trevane_test_", 0), 0u);
    struct stat status {};
    ASSERT_EQ(stat(first.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask drops the file type bits; 0700 lets the owner read, write and enter, and nobody
    // else.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

TEST(PlatformFile, ChangesTheSizeOfAnOpenFile) {
    char folder[4096];
    GetTempPathA(sizeof folder, folder);
    const std::string path = std::string(folder) + "trevane_chsize_test.bin";
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    std::fputs("0123456789", f);
    // The ten characters may still sit in the stream's buffer; without the flush, _chsize would
    // work on an empty file and fclose would write them afterwards.
    std::fflush(f);
    EXPECT_EQ(_chsize(_fileno(f), 4), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
    // Growing works as well as cutting: the file goes from 4 bytes to 6, while a negative size is
    // refused.
    EXPECT_EQ(_chsize(_fileno(f), 6), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 6u);
    EXPECT_EQ(_chsize(_fileno(f), -1), -1);
    std::fclose(f);
    EXPECT_EQ(_chsize(-1, 0), -1);
    EXPECT_EQ(_fileno(nullptr), -1);
    std::filesystem::remove(path);
}
