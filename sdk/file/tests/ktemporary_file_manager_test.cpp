/*
 * Checks who may delete what in KTemporaryFileManager. Files that were merely registered survive
 * Clear, while files made through CreateFile are deleted together with their folder by Clear, by
 * the destructor or by the delete event. KTemporaryFileEntry carries out that rule in its own
 * destructor, which the tests trigger directly with short scopes.
 */
#include "file/ktemporary_file_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/plug/kobject_manager.h"
#include "file/kfile.h"
#include "file/tests/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(KTemporaryFileManager, RegistersEachPathOnceCaseSensitively) {
    KTemporaryFileManager manager;
    EXPECT_TRUE(manager.GetKeepFiles());
    manager.Register("/media/a.png", true);
    // The path is already known, so this call changes nothing: the entry keeps the true of the
    // first call.
    manager.Register("/media/a.png", false);
    manager.Register("/media/A.png", false);
    ASSERT_EQ(manager.GetCount(), 2);
    EXPECT_STREQ(manager.GetEntry(0).GetPath().Buffer(), "/media/a.png");
    EXPECT_TRUE(manager.GetEntry(0).GetDeleteFlag());
    EXPECT_FALSE(manager.GetEntry(1).GetDeleteFlag());
    EXPECT_EQ(manager.GetInterface(kInterfaceICallback), &manager);
    // Only the callback interface is answered; other requests such as this one get null.
    EXPECT_EQ(manager.GetInterface(kInterfaceIKObject), nullptr);
}

TEST(KTemporaryFileManager, ClearKeepsRegisteredFiles) {
    ScratchFolder scratch;
    scratch.Write("media.png", "m");
    KTemporaryFileManager manager;
    manager.Register(scratch.Path("media.png").c_str(), true);
    // The delete flag alone is not enough, since the manager did not create this file.
    manager.Clear();
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_TRUE(fs::exists(scratch.Path("media.png")));
}

TEST(KTemporaryFileManager, CreatesFilesExclusivelyInAPrivateFolder) {
    KTemporaryFileManager manager;
    KFile file;
    // Only the last part of the name is used, so "../../escape/" cannot lead out of the manager's
    // folder.
    const KString path = manager.CreateFile("../../escape/texfile.tif", file);
    ASSERT_FALSE(path.IsEmpty());
    ASSERT_TRUE(file.IsOpen());
    const fs::path folder = fs::path(path.Buffer()).parent_path();
    EXPECT_EQ(fs::path(path.Buffer()).filename(), "texfile.tif");
    EXPECT_EQ(folder.string(), manager.GetFolder().Buffer());
    struct stat status {};
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    // The mask keeps the permission bits: full access for the owner and none for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Written and read back through the stream it was opened on.
    file.Write("tiff", 4);
    // Also required by C streams between writing and reading.
    file.SetPosition(0);
    char back[4];
    EXPECT_EQ(file.Read(back, 4), 4u);
    file.Close();

    // A name that exists is never opened again.
    KFile second;
    // The first stream is closed, but its file still exists, and that alone makes the call fail
    // with an empty path and a closed stream.
    EXPECT_TRUE(manager.CreateFile("texfile.tif", second).IsEmpty());
    EXPECT_FALSE(second.IsOpen());
    // Neither ".." nor an empty text leaves a usable file name.
    EXPECT_TRUE(manager.CreateFile("..", second).IsEmpty());
    EXPECT_TRUE(manager.CreateFile("", second).IsEmpty());
    // The failed calls above added no entries.
    EXPECT_EQ(manager.GetCount(), 1);

    // Files the manager made are deleted, and the folder with the last of them.
    manager.Clear();
    EXPECT_FALSE(fs::exists(path.Buffer()));
    EXPECT_FALSE(fs::exists(folder));
    // A later file gets a fresh folder.
    KFile third;
    // The same name works again because Clear removed the earlier file.
    const KString again = manager.CreateFile("texfile.tif", third);
    EXPECT_FALSE(again.IsEmpty());
    third.Close();
    EXPECT_TRUE(fs::exists(again.Buffer()));
}

TEST(KTemporaryFileManager, DestructionRemovesWhatItCreated) {
    std::string folder;
    std::string path;
    {
        KTemporaryFileManager manager;
        KFile file;
        // The std::string copies the characters before the returned KString is destroyed at the
        // end of the statement.
        path = manager.CreateFile("one.bin", file).Buffer();
        folder = manager.GetFolder().Buffer();
        ASSERT_TRUE(fs::exists(path));
    }
    // At the closing brace the KFile is destroyed first and the manager after it, in reverse order
    // of declaration.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(folder));
}

TEST(KTemporaryFileManager, ClearsOnTheDeleteEventOnly) {
    KTemporaryFileManager manager;
    KFile file;
    const KString path = manager.CreateFile("event.bin", file);
    file.Close();
    // The manager is not passed in, so it has to be reachable by the event from construction on; a
    // different code must leave its files alone.
    KVizObjectManager::SendEvent(nullptr, KVizObjectManager::kCodePasswordCheckFailed);
    EXPECT_EQ(manager.GetCount(), 1);
    EXPECT_TRUE(fs::exists(path.Buffer()));
    KVizObjectManager::SendEvent(nullptr, KVizObjectManager::kCodeDeleteTemporaryFiles);
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_FALSE(fs::exists(path.Buffer()));
}

TEST(KTemporaryFileEntry, DeletesOnlyFilesTheManagerCreated) {
    ScratchFolder scratch;
    fs::create_directory(scratch.Path("alone"));
    fs::create_directory(scratch.Path("pair"));
    scratch.Write("alone/x.png", "x");
    scratch.Write("pair/y.png", "y");
    scratch.Write("pair/z.png", "z");
    scratch.Write("foreign.png", "f");
    { KTemporaryFileEntry entry(scratch.Path("foreign.png").c_str(), true, false); }
    // Each entry lives in its own braces, so its destructor has already run here. The flags ask
    // for deletion but say the manager did not create the file, so it stays.
    EXPECT_TRUE(fs::exists(scratch.Path("foreign.png")));
    { KTemporaryFileEntry entry(scratch.Path("alone/x.png").c_str(), false, true); }
    // The reverse case: created by the manager, but not marked for deletion.
    EXPECT_TRUE(fs::exists(scratch.Path("alone/x.png")));
    // A file alone in its folder goes, and the folder after it.
    { KTemporaryFileEntry entry(scratch.Path("alone/x.png").c_str(), true, true); }
    EXPECT_FALSE(fs::exists(scratch.Path("alone")));
    { KTemporaryFileEntry entry(scratch.Path("pair/y.png").c_str(), true, true); }
    EXPECT_FALSE(fs::exists(scratch.Path("pair/y.png")));
    // The folder still holds this file, so it is kept, unlike "alone", which became empty.
    EXPECT_TRUE(fs::exists(scratch.Path("pair/z.png")));
}

TEST(KTemporaryFileManager, OneManagerPerProcess) {
    EXPECT_EQ(KTemporaryFileManager::GetInstance(), KTemporaryFileManager::GetInstance());
    // Two null pointers would pass the comparison above, so this check is needed as well.
    EXPECT_NE(KTemporaryFileManager::GetInstance(), nullptr);
}

}  // namespace
