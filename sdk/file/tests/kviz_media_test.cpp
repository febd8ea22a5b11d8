// Embedded media: bytes embedded once per file, extracted into the media folder beside it, never
// outside it whatever the names in the file say, and never over a file the extraction did not
// write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file/kviz.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Writes a binary file whose "Content" fields embed the given paths (named in "Name" fields).
void WriteMediaFile(const std::string& path, const std::vector<std::string>& embedded,
                    const std::vector<std::string>& names, std::vector<bool>* results = nullptr) {
    KViz viz;
    // A failed assertion returns from this helper only, so the calling test goes on without a
    // usable file.
    ASSERT_TRUE(viz.CreateFile(path.c_str(), true, false, nullptr));
    // The two lists run side by side, so names needs at least as many entries as embedded.
    for (std::size_t i = 0; i < embedded.size(); ++i) {
        viz.FieldWriteBegin("Video");
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBegin("Name");
        viz.FieldWriteString(names[i].c_str());
        viz.FieldWriteEnd();
        viz.FieldWriteBegin("Content");
        // A refused file does not stop the loop: its result is noted and the field and block are
        // still closed, so the begin and end calls stay paired.
        const bool ok = viz.FieldWriteEmbeddedFile(embedded[i].c_str(), nullptr);
        if (results) results->push_back(ok);
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
    }
    viz.CloseFile();
}

// What one extraction gave: its return value, whether it wrote a file, and the full and relative
// paths it reported.
struct Extracted {
    bool result = false;
    bool written = false;
    std::string path;
    std::string relative;
};

// Extracts every "Video" of the file in order.
std::vector<Extracted> ExtractAll(const std::string& path, const char* target = nullptr) {
    std::vector<Extracted> out;
    KViz viz;
    EXPECT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr)) << viz.GetLastErrorString();
    // Each call moves on to the next "Video", and the loop ends when none is left.
    while (viz.FieldReadBegin("Video")) {
        EXPECT_TRUE(viz.FieldReadBlockBegin());
        // This string goes both ways: it enters the extraction as the name stored in the file and
        // leaves it as the path of the extracted file, which is why it is copied to item.path only
        // afterwards.
        KString name(viz.FieldReadNamedString("Name", ""));
        KString relative;
        Extracted item;
        // The extraction works on the field that is open, so "Content" must be begun first and
        // ended after it.
        EXPECT_TRUE(viz.FieldReadBegin("Content"));
        item.result = viz.ExtractEmbeddedMedia(name, relative, target, item.written);
        item.path = name.Buffer();
        item.relative = relative.Buffer();
        viz.FieldReadEnd();
        viz.FieldReadBlockEnd();
        viz.FieldReadEnd();
        out.push_back(item);
    }
    return out;
}

// Every regular file below the folder, by path.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    // With an error code given, a folder that does not exist yields the end iterator instead of an
    // exception, so the list is simply empty.
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file()) files.push_back(it->path().string());
    }
    return files;
}

bool Inside(const std::string& path, const fs::path& folder) {
    // Resolves links and ".." parts before comparing, so a path that only looks as if it were
    // below the folder does not pass. The weak form also accepts paths whose last parts do not
    // exist.
    const std::string canonical = fs::weakly_canonical(path).string();
    // The closing slash keeps a sibling such as "hostile.vzm2/x" from counting as inside
    // "hostile.vzm".
    const std::string base = fs::weakly_canonical(folder).string() + "/";
    return canonical.compare(0, base.size(), base) == 0;
}

TEST(KVizMedia, EmbeddedOnceExtractedOnce) {
    ScratchFolder folder;
    // The explicit length of 13 keeps the zero byte and the two after it; a plain literal would
    // stop at 10 characters.
    folder.Write("tex.tif", std::string("TIFF bytes\0\x01\x02", 13));
    const std::string tex = folder.Path("tex.tif");
    std::vector<bool> results;
    WriteMediaFile(folder.Path("scene.viz"), {tex, tex}, {tex, tex}, &results);
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    const std::string file = folder.Read("scene.viz");
    // Equal first and last positions mean that the bytes are not there twice. That they are there
    // at all is shown by the extraction below.
    EXPECT_EQ(file.find("TIFF bytes"), file.rfind("TIFF bytes"));
    {
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(folder.Path("scene.viz").c_str(), false, true, nullptr));
        // Instances count from 0, so this is the second "Video". Its "Content" holds no value,
        // although embedding the file again reported success.
        ASSERT_TRUE(viz.FieldReadBeginInstance("Video", 1) && viz.FieldReadBlockBegin());
        ASSERT_TRUE(viz.FieldReadBegin("Content"));
        EXPECT_EQ(viz.FieldReadGetValueCount(), 0);
    }
    // With the source gone, the extracted bytes can come only from the scene file.
    fs::remove(tex);
    const std::vector<Extracted> out = ExtractAll(folder.Path("scene.viz"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].result && out[0].written);
    // Without a target folder the files go to a folder beside the scene, named after it with the
    // extension vzm.
    EXPECT_EQ(out[0].path, folder.Path("scene.vzm/tex.tif"));
    EXPECT_EQ(out[0].relative, "scene.vzm/tex.tif");
    EXPECT_EQ(folder.Read("scene.vzm/tex.tif"), std::string("TIFF bytes\0\x01\x02", 13));
    // The second field names the same file: the path it really went to, nothing written.
    EXPECT_TRUE(out[1].result);
    EXPECT_FALSE(out[1].written);
    EXPECT_EQ(out[1].path, out[0].path);
}

TEST(KVizMedia, SameNameFromTwoFoldersGoesToNumberedSubFolder) {
    ScratchFolder folder;
    fs::create_directories(folder.Folder() / "a");
    fs::create_directories(folder.Folder() / "b");
    // Same file name but different bytes, so neither may stand in for the other.
    folder.Write("a/a.tif", "first");
    folder.Write("b/a.tif", "second");
    const std::vector<std::string> paths = {folder.Path("a/a.tif"), folder.Path("b/a.tif")};
    WriteMediaFile(folder.Path("two.viz"), paths, paths);
    const std::vector<Extracted> out = ExtractAll(folder.Path("two.viz"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].path, folder.Path("two.vzm/a.tif"));
    // The first file has taken the plain name, so the second goes to sub-folder 1 and keeps its
    // own name.
    EXPECT_EQ(out[1].path, folder.Path("two.vzm/1/a.tif"));
    EXPECT_TRUE(out[1].written);
    EXPECT_EQ(folder.Read("two.vzm/a.tif"), "first");
    EXPECT_EQ(folder.Read("two.vzm/1/a.tif"), "second");
}

TEST(KVizMedia, EmptyValueExtractsToNothing) {
    ScratchFolder folder;
    folder.Write("empty.tif", "");
    // The stored name points to a folder that does not exist, so no file found under that name can
    // make the extraction succeed.
    WriteMediaFile(folder.Path("e.viz"), {folder.Path("empty.tif")}, {"gone/empty.tif"});
    const std::vector<Extracted> out = ExtractAll(folder.Path("e.viz"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].result);
    EXPECT_FALSE(out[0].written);
    // Holds whether the media folder was left empty or never made, as a missing folder also gives
    // an empty list.
    EXPECT_TRUE(FilesBelow(folder.Folder() / "e.vzm").empty());
}

TEST(KVizMedia, OnlyRegularFilesAreEmbedded) {
    ScratchFolder folder;
    fs::create_directories(folder.Folder() / "dir");
    std::vector<bool> results;
    // A folder, a device and a path that does not exist: none is a regular file, so each is
    // refused.
    WriteMediaFile(folder.Path("r.viz"), {folder.Path("dir"), "/dev/null", folder.Path("none")},
                   {"a", "b", "c"}, &results);
    EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
    KViz text;
    ASSERT_TRUE(text.CreateFile(folder.Path("t.viz").c_str(), false, false, nullptr));
    folder.Write("x.tif", "x");
    text.FieldWriteBegin("Content");
    // This file is a regular one, so the refusal comes from the text form.
    EXPECT_FALSE(text.FieldWriteEmbeddedFile(folder.Path("x.tif").c_str()));
}

TEST(KVizMedia, HostileNamesStayInsideTheMediaFolder) {
    ScratchFolder folder;
    folder.Write("payload.bin", "payload");
    // Each name tries another way out or an awkward form: climbing with "..", an absolute path, an
    // empty name, one of 404 characters, Windows separators, control characters, a reserved device
    // name, and a closing slash that leaves no file name.
    const std::vector<std::string> names = {"../x",
                                            "/etc/passwd",
                                            "a/../../b",
                                            "",
                                            std::string(400, 'n') + ".tif",
                                            "..",
                                            "C:\\Windows\\..\\..\\evil.dll",
                                            std::string("ctl\x01\x1f name"),
                                            "CON.txt",
                                            "a/"};
    // Each name embeds its own file, so that every one is written.
    std::vector<std::string> embedded;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string source = "src" + std::to_string(i);
        // The number in the contents ties each file to its name, so the comparison below also
        // notices files that were swapped.
        folder.Write(source, "payload " + std::to_string(i));
        embedded.push_back(folder.Path(source));
    }
    WriteMediaFile(folder.Path("hostile.viz"), embedded, names);
    const fs::path media = folder.Folder() / "hostile.vzm";
    const std::vector<Extracted> out = ExtractAll(folder.Path("hostile.viz"));
    ASSERT_EQ(out.size(), names.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(out[i].result);
        EXPECT_TRUE(out[i].written);
        EXPECT_TRUE(Inside(out[i].path, media)) << out[i].path;
        // The reported path is turned into one relative to the scratch folder, which is how Read
        // takes it, and the bytes there must be those embedded under the same index.
        EXPECT_EQ(folder.Read(fs::relative(out[i].path, folder.Folder()).string()),
                  "payload " + std::to_string(i));
    }
    // Nothing anywhere else: the scratch folder holds only what the test made.
    for (const std::string& file : FilesBelow(folder.Folder())) {
        // Allowed are files in the media folder, the scene itself, and the sources the test wrote.
        // The rfind from position 0 tests whether the file name starts with "src".
        const bool ours = Inside(file, media) || file == folder.Path("hostile.viz") ||
                          file == folder.Path("payload.bin") ||
                          fs::path(file).filename().string().rfind("src", 0) == 0;
        EXPECT_TRUE(ours) << file;
    }
    // The place where "../x" would land if it were joined to the media folder as it stands.
    EXPECT_FALSE(fs::exists(folder.Folder() / "x"));
    // A reserved name gets an underscore in front, a name with nothing usable becomes "media", and
    // the one of 404 characters is cut to 200 at most.
    EXPECT_EQ(KViz::SanitiseMediaFileName("CON.txt"), KString("_CON.txt"));
    EXPECT_EQ(KViz::SanitiseMediaFileName(".."), KString("media"));
    EXPECT_LE(std::strlen(KViz::SanitiseMediaFileName(names[4].c_str()).Buffer()), 200u);
}

TEST(KVizMedia, FilesItDidNotWriteAreLeftAlone) {
    ScratchFolder folder;
    folder.Write("a.tif", "new bytes");
    folder.Write("outside.txt", "precious");
    WriteMediaFile(folder.Path("keep.viz"), {folder.Path("a.tif")}, {"a.tif"});
    fs::create_directories(folder.Folder() / "keep.vzm");
    // An existing file of that name is used as it is.
    folder.Write("keep.vzm/a.tif", "older file");
    std::vector<Extracted> out = ExtractAll(folder.Path("keep.viz"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].result);
    // Success without writing: the result says that a file is there to use, and written says that
    // it did not come from this extraction.
    EXPECT_FALSE(out[0].written);
    EXPECT_EQ(out[0].path, folder.Path("keep.vzm/a.tif"));
    EXPECT_EQ(folder.Read("keep.vzm/a.tif"), "older file");
    // A link in its place is not followed.
    fs::remove(folder.Folder() / "keep.vzm/a.tif");
    // The regular file had to be removed first, since a link cannot be made over an existing
    // entry. Writing through this link would change outside.txt.
    fs::create_symlink(folder.Folder() / "outside.txt", folder.Folder() / "keep.vzm/a.tif");
    out = ExtractAll(folder.Path("keep.viz"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].written);
    EXPECT_EQ(folder.Read("outside.txt"), "precious");
}

TEST(KVizMedia, GivenTargetFolderAndFolderNames) {
    ScratchFolder folder;
    folder.Write("m.tif", "m");
    WriteMediaFile(folder.Path("f.viz"), {folder.Path("m.tif")}, {"m.tif"});
    // Only a path: the test does not make the folder, so the extraction has to.
    const std::string target = folder.Path("chosen");
    const std::vector<Extracted> out = ExtractAll(folder.Path("f.viz"), target.c_str());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].path, target + "/m.tif");
    // The relative path starts with the last part of the target folder, not with the f.vzm used
    // when no target is given.
    EXPECT_EQ(out[0].relative, "chosen/m.tif");

    KViz viz;
    ASSERT_TRUE(viz.OpenFile(folder.Path("f.viz").c_str(), false, true, nullptr));
    // These calls must come before the one with true, which creates the folder. Until then there
    // is none, because the extraction above went to "chosen", and the answer is an empty string.
    EXPECT_STREQ(viz.GetMediaFolder(false).Buffer(), "");
    EXPECT_STREQ(viz.GetDataFolder(false).Buffer(), "");
    // The returned folder ends in a slash, so a file name can be appended directly.
    EXPECT_EQ(std::string(viz.GetMediaFolder(true).Buffer()), folder.Path("f.vzm/"));
    EXPECT_TRUE(fs::is_directory(folder.Folder() / "f.vzm"));
    // Nothing named sub exists here: the paths are worked out from the folder of the open file
    // without looking for the target. The last check goes the other way, from the full path back
    // to "sub/x.tif".
    EXPECT_EQ(std::string(viz.GetAbsolutePath("sub/x.tif").Buffer()), folder.Path("sub/x.tif"));
    EXPECT_EQ(std::string(viz.GetAbsolutePathOfMedia("sub/x.tif").Buffer()),
              folder.Path("sub/x.tif"));
    EXPECT_EQ(std::string(viz.GetPathInFileFolder(folder.Path("sub/x.tif").c_str()).Buffer()),
              "sub/x.tif");
}

}  // namespace
