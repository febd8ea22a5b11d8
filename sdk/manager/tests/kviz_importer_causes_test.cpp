// The importer on files of every registered format: the reader is the one of the file's extension
// (or the one chosen), and each cause of failure has one message, which names the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace importer_causes_test {

// How the file of a case is made.
enum class Kind { kMissing, kFolder, kGarbage, kHalf, kWhole, kText };

// One row of the table: Make reads the first four fields to put the file in place, and the test
// body checks the last three. The rows are filled by position, so a new field in the middle shifts
// every row. For kinds other than kHalf and kWhole the writer is ignored, so the 0 in a kMissing
// row selects nothing.
struct Case {
    const char* name;   // the file's name in the test folder
    Kind kind;
    const char* text;   // kText: the file's content
    int writer;         // kHalf, kWhole: the writer entry that writes the file
    bool opens;         // Initialize succeeds
    int error;          // the importer's code after the failing step; -1: the import succeeds
    const char* message;  // "@" stands for the file's path
};

class ImporterCausesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/trevane_importer_causes_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
        mScene = mManager.CreateKVizScene();
        // The exported scene needs some content: this node is what the kHalf and kWhole files are
        // written from.
        mScene->GetRootNode()->AddChild(mManager.CreateKVizNode("Box"));
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failure instead of throwing, so cleaning up cannot end
        // the test run with an exception.
        std::filesystem::remove_all(mFolder, ignored);
    }

    // Returns the path for every kind, even kMissing, where nothing is created there and the
    // importer is meant to find nothing.
    std::string Make(const Case& c) {
        const std::string path = mFolder + "/" + c.name;
        switch (c.kind) {
            case Kind::kMissing:
                break;
            case Kind::kFolder:
                std::filesystem::create_directory(path);
                break;
            case Kind::kGarbage:
                // The temporary stream is closed at the end of the statement, so the bytes are on
                // disk before the importer opens the path.
                std::ofstream(path, std::ios::binary) << "\x01\x02 not a scene \xff\n";
                break;
            case Kind::kText:
                std::ofstream(path, std::ios::binary) << c.text;
                break;
            case Kind::kHalf:
            case Kind::kWhole: {
                KVizExporter* exporter = KVizExporter::Create(&mManager, "");
                // The writer number, not the extension, sets the format: half_ascii.viz and
                // half5.viz share an extension but use writers 1 and 4. The check is an EXPECT
                // because ASSERT cannot be used in a function that returns a value; after a failed
                // export the code still goes on to Destroy.
                EXPECT_TRUE(exporter->Initialize(path.c_str()) &&
                            exporter->SetFileFormat(c.writer) && exporter->Export(mScene))
                    << c.name;
                exporter->Destroy();
                if (c.kind == Kind::kHalf) {
                    // Integer division keeps the first half, rounded down: a file of 1001 bytes is
                    // left with 500. The exporter is destroyed before this, so it cannot touch the
                    // file after the cut.
                    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
                }
                break;
            }
        }
        return path;
    }

    // A value member of the fixture: gtest builds a new fixture for each test, so no test sees
    // another's objects, and the manager is still alive while TearDown runs.
    KVizSdkManager mManager;
    KVizScene* mScene = nullptr;
    std::string mFolder;
};

TEST_F(ImporterCausesTest, EachCauseHasOneMessageNamingTheFile) {
    const int kCorrupted = KVizIO::eFileCorrupted;
    const int kNotOpened = KVizIO::eFileNotOpened;
    // The opens column separates the two failing steps. garbage.viz is already refused by
    // Initialize, while garbage.dxf passes Initialize and fails in Import, yet both rows expect
    // the same code and message.
    const Case cases[] = {
        {"missing.viz", Kind::kMissing, nullptr, 0, false, kNotOpened, "Unable to open file @"},
        {"missing.dxf", Kind::kMissing, nullptr, 0, false, kNotOpened, "Unable to open file @"},
        {"missing.3ds", Kind::kMissing, nullptr, 0, false, kNotOpened, "Unable to open file @"},
        {"missing.obj", Kind::kMissing, nullptr, 0, false, kNotOpened, "Unable to open file @"},
        {"missing.dae", Kind::kMissing, nullptr, 0, false, kNotOpened, "Unable to open file @"},
        {"folder.viz", Kind::kFolder, nullptr, 0, false, kNotOpened, "Unable to open file @"},
        {"folder.3ds", Kind::kFolder, nullptr, 0, false, kNotOpened, "Unable to open file @"},
        {"folder.dae", Kind::kFolder, nullptr, 0, false, kNotOpened, "Unable to open file @"},
        {"garbage.viz", Kind::kGarbage, nullptr, 0, false, kCorrupted,
         "File is corrupted: @"},
        // A damaged file has one code, wherever the damage shows.
        {"garbage.dxf", Kind::kGarbage, nullptr, 0, true, kCorrupted, "File is corrupted: @"},
        {"garbage.3ds", Kind::kGarbage, nullptr, 0, true, kCorrupted, "File is corrupted: @"},
        {"garbage.dae", Kind::kGarbage, nullptr, 0, true, kCorrupted, "File is corrupted: @"},
        {"half.viz", Kind::kHalf, nullptr, 0, true, kCorrupted, "File is corrupted: @"},
        {"half_ascii.viz", Kind::kHalf, nullptr, 1, true, kCorrupted, "File is corrupted: @"},
        {"half5.viz", Kind::kHalf, nullptr, 4, true, kCorrupted, "File is corrupted: @"},
        {"half.dxf", Kind::kHalf, nullptr, 5, true, kCorrupted, "File is corrupted: @"},
        {"half.3ds", Kind::kHalf, nullptr, 6, true, kCorrupted, "File is corrupted: @"},
        {"half.dae", Kind::kHalf, nullptr, 8, true, kCorrupted, "File is corrupted: @"},
        // The file opened: what it holds is no format's.
        {"notes.txt", Kind::kText, "some notes\n", 0, false, kCorrupted,
         "Unknown file format: @"},
        {"seven.viz", Kind::kText, "; VIZ 7.0.0 project file\n", 0, false,
         KVizIO::eFileVersionNotSupportedYet,
         "VIZ file version 7.0.0 is not supported in this product: @"},
        // Each format's own file reads through its own reader (no other reads it).
        {"whole.viz", Kind::kWhole, nullptr, 0, true, -1, ""},
        {"whole.dxf", Kind::kWhole, nullptr, 5, true, -1, ""},
        {"whole.3ds", Kind::kWhole, nullptr, 6, true, -1, ""},
        {"whole.obj", Kind::kWhole, nullptr, 7, true, -1, ""},
        {"whole.dae", Kind::kWhole, nullptr, 8, true, -1, ""},
    };
    for (const Case& c : cases) {
        const std::string path = Make(c);
        KVizImporter* importer = KVizImporter::Create(&mManager, "");
        const bool opened = importer->Initialize(path.c_str());
        EXPECT_EQ(opened, c.opens) << c.name << ": " << importer->GetLastErrorString();
        // Each row imports into a new scene, so nothing read for an earlier row can affect this
        // one.
        KVizScene* scene = mManager.CreateKVizScene();
        // Import is skipped when Initialize failed, so the code and message checked below are
        // still those of the step that failed.
        const bool read = opened && importer->Import(scene);
        EXPECT_EQ(read, c.error < 0) << c.name << ": " << importer->GetLastErrorString();
        if (c.error >= 0) {
            std::string expected = c.message;
            // Every row with an error code needs an "@" in its message: without one, find returns
            // npos and replace throws. The rows that import have an empty message and never get
            // here.
            expected.replace(expected.find('@'), 1, path);
            EXPECT_EQ(importer->GetLastErrorID(), c.error) << c.name;
            EXPECT_EQ(importer->GetLastErrorString(), expected) << c.name;
        }
        // Comes after the checks because the error code and text are read from the importer
        // itself.
        importer->Destroy();
    }
}

TEST_F(ImporterCausesTest, AChosenReaderReadsWhateverTheName) {
    // OBJ text under a .viz name, so the extension and the content call for different readers.
    // Make uses only the first four fields; the rest just complete the row.
    const std::string path = Make({"cube.viz", Kind::kText,
                                   "v 0 0 0\nv 1 0 0\nv 0 1 0\ng Tri\nf 1 2 3\n", 0, true, -1, ""});
    KVizImporter* importer = KVizImporter::Create(&mManager, "");
    EXPECT_FALSE(importer->Initialize(path.c_str())) << "the name picks the VIZ reader";
    EXPECT_EQ(importer->GetLastErrorString(), "File is corrupted: " + path);
    // Reader numbers are not writer numbers: 3 reads this OBJ text, while whole.obj above is
    // written with 7. The same importer is used after its failed Initialize, so this also checks
    // that a failure does not block a later try.
    ASSERT_TRUE(importer->SetFileFormat(3));
    ASSERT_TRUE(importer->Initialize(path.c_str())) << importer->GetLastErrorString();
    ASSERT_TRUE(importer->Initialize(path.c_str())) << "the choice stays for later files";
    KVizScene* scene = mManager.CreateKVizScene();
    ASSERT_TRUE(importer->Import(scene)) << importer->GetLastErrorString();
    // A successful Import alone would not show that the OBJ content arrived; the root must also
    // have gained a child.
    EXPECT_GT(scene->GetRootNode()->GetChildCount(true), 0);
    importer->Destroy();
}

}  // namespace importer_causes_test
