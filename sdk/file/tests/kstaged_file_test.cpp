// Output files that take their name only when complete: committed, discarded, dropped unfinished,
// written past a full disk, and two at once for the same target.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file/kstaged_file.h"
#include "scratch_folder.h"

namespace {

// The directory iterator has no fixed order, so the names are sorted to make whole-list
// comparisons reliable.
std::vector<std::string> Entries(const ScratchFolder& scratch) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Folder())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KStagedFile, TheTargetAppearsOnlyWhenCommitted) {
    ScratchFolder scratch;
    scratch.Write("out.obj", "old");
    KStagedFile file;
    ASSERT_TRUE(file.Create(scratch.Path("out.obj").c_str()));
    std::fputs("line\n", file.GetStream());
    EXPECT_EQ(scratch.Read("out.obj"), "old") << "the target is untouched while writing";
    // The second entry is the unfinished file, which is kept in the same folder as the target.
    EXPECT_EQ(Entries(scratch).size(), 2u);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(scratch.Read("out.obj"), "line\n") << "binary: the line end as written";
    EXPECT_EQ(Entries(scratch), std::vector<std::string>{"out.obj"});
    EXPECT_FALSE(file.Commit()) << "nothing left to commit";
}

TEST(KStagedFile, DiscardedOrDroppedFilesLeaveNothing) {
    ScratchFolder scratch;
    {
        // The inner scope ends without Commit or Discard, so the destructor has to clean up.
        KStagedFile dropped;
        ASSERT_TRUE(dropped.Create(scratch.Path("a.obj").c_str()));
        std::fputs("half", dropped.GetStream());
    }
    KStagedFile discarded;
    ASSERT_TRUE(discarded.Create(scratch.Path("b.obj").c_str()));
    // A successful Close does not publish the file; it can still be discarded afterwards.
    ASSERT_TRUE(discarded.Close());
    discarded.Discard();
    EXPECT_TRUE(Entries(scratch).empty());
    EXPECT_FALSE(KStagedFile().Create(scratch.Path("missing/c.obj").c_str()));
    KStagedFile longName;
    // Common Linux file systems allow 255 bytes in a name, so the unfinished file cannot simply be
    // called the target name plus a long suffix.
    const std::string name(250, 'n');
    ASSERT_TRUE(longName.Create(scratch.Path(name).c_str()));
    ASSERT_TRUE(longName.Commit());
    EXPECT_EQ(Entries(scratch), std::vector<std::string>{name});
    std::filesystem::remove(scratch.Path(name));
    EXPECT_FALSE(KStagedFile().Create(""));
}

TEST(KStagedFile, TwoWritersOfOneTargetDoNotMeet) {
    ScratchFolder scratch;
    KStagedFile first;
    KStagedFile second;
    ASSERT_TRUE(first.Create(scratch.Path("t.obj").c_str()));
    ASSERT_TRUE(second.Create(scratch.Path("t.obj").c_str()));
    std::fputs("first", first.GetStream());
    std::fputs("second", second.GetStream());
    ASSERT_TRUE(second.Commit());
    ASSERT_TRUE(first.Commit());
    // Each writer has its own unfinished file, so the texts do not mix, and the last commit
    // replaces the earlier one.
    EXPECT_EQ(scratch.Read("t.obj"), "first");
}

TEST(KStagedFile, AFullDiskFailsTheCloseAndRemovesTheFile) {
    ScratchFolder scratch;
    KStagedFile file;
    ASSERT_TRUE(file.Create(scratch.Path("big.obj").c_str()));
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // The default action of SIGXFSZ ends the process; when ignored, the write past the limit fails
    // with an error instead.
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard one
    // again.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string block(65536, 'x');
    // The result is not looked at here: Commit must report the failure whether it happened now or
    // when the buffer is flushed.
    std::fwrite(block.data(), 1, block.size(), file.GetStream());
    const bool committed = file.Commit();
    // The limit holds for the whole process, so it is restored before a check can fail and print.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(committed);
    EXPECT_TRUE(Entries(scratch).empty());
}

}  // namespace
