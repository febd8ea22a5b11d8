// The importer driven through the test format: opening and its errors, the version check, the
// takes read once and handed back to the reader, passwords, scene information, options of
// another format, and the nested VIZ 5 calls with and without their reader.
#include <gtest/gtest.h>

#include "file/iviz_object.h"
#include "io/kviz_importer.h"
#include "io/tests/kviz_io_test_support.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"

namespace {

// The fixture supplies importers that are not yet initialised, so each test chooses its own moment
// to open a file and can look at the state before it.
class KVizImporterTest : public KVizIOTest {
protected:
    KVizImporter* Importer() {
        KVizImporter* importer = KVizImporter::Create(mManager.get(), "");
        EXPECT_NE(importer, nullptr);
        return importer;
    }
    static std::vector<std::string> TakeNames(KVizImporter* importer) {
        std::vector<std::string> names;
        // GetTakeCount may itself parse the options from the file on its first call, so listing
        // the names is not free of side effects on a freshly opened importer.
        for (int i = 0; i < importer->GetTakeCount(); ++i) {
            names.push_back(importer->GetTakeInfo(i)->mName.Buffer());
        }
        return names;
    }
};

// One message per cause, each naming the file ("@" stands for its path).
TEST_F(KVizImporterTest, OpenFailuresSetTheirError) {
    struct Case {
        const char* what;
        const char* content;  // null: no file
        int error;
        const char* message;
    };
    // The files are as short as the test reader allows: the first line alone decides how opening
    // fails. A null content stands for a file that was never written.
    const Case cases[] = {
        {"no reader can open it", nullptr, KVizIO::eFileNotOpened, "Unable to open file @"},
        {"corrupted", "BROKEN\n", KVizIO::eFileCorrupted, "File is corrupted: @"},
        {"too old", "OLD\n", KVizIO::eFileVersionNotSupportedAnymore, "Not a test file: OLD: @"},
        {"another reader code", "LOCKED\n", KVizIO::eUnidentifiedError,
         "Not a test file: LOCKED: @"},
        {"too new", "TVZ 7 0 0\n", KVizIO::eFileVersionNotSupportedYet,
         "VIZ File version 7 is not supported in this product"},
    };
    for (const Case& c : cases) {
        // The rows with content reuse one file name and overwrite it, while the first row names a
        // file that does not exist.
        const std::string path = c.content ? WriteFile("file.tvz", c.content) : Path("missing.tvz");
        // Each row gets its own importer, so the only earlier error it can carry is the one set on
        // purpose below.
        KVizImporter* importer = Importer();
        // A stale error first: the failure must replace it.
        EXPECT_FALSE(importer->Initialize(""));
        EXPECT_EQ(importer->GetLastErrorID(), KVizIO::eUninitializedFilename);
        EXPECT_STREQ(importer->GetLastErrorString(),
                     "Uninitialized filename, use method Initialize(char* pFilename) first");

        EXPECT_FALSE(importer->Initialize(path.c_str())) << c.what;
        EXPECT_EQ(importer->GetLastErrorID(), c.error) << c.what;
        std::string expected = c.message;
        // The "too new" message has no "@" and names the version instead of the path, so it is
        // compared as it stands.
        if (expected.find('@') != std::string::npos) expected.replace(expected.find('@'), 1, path);
        EXPECT_EQ(importer->GetLastErrorString(), expected) << c.what;
        // A failed Initialize leaves no open reader behind, so Import must refuse as well.
        EXPECT_FALSE(importer->Import(Scene())) << c.what << ": nothing to read";
    }
}

TEST_F(KVizImporterTest, TheNewestSupportedVersionOpens) {
    KVizImporter* importer = Importer();
    // Version 6.9.99 opens while 7.0.0 is refused in the test above, so high minor and revision
    // numbers do not make a file too new.
    EXPECT_TRUE(importer->Initialize(WriteFile("six.tvz", "TVZ 6 9 99\nnode a\n").c_str()));
    EXPECT_EQ(importer->GetLastErrorID(), -1);
    EXPECT_TRUE(importer->IsVizFormat());
}

// Follows the take list from the file into the importer and back out to the reader. The importer
// reads it once and keeps it; a change made through GetTakeInfo is what the reader gets to see on
// Import.
TEST_F(KVizImporterTest, TakesAreParsedOnceAndTheChoicesReachTheReader) {
    const std::string path = WriteFile("takes.tvz", "TVZ 6 1 0\ntake walk 1\ntake run 1\nnode a\n");
    KVizImporter* importer = Importer();
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    // The count is taken after Initialize, so that only parses caused by the calls below are
    // measured.
    const int parses = test_format::Seen().mParses;
    EXPECT_EQ(importer->GetTakeCount(), 2);
    EXPECT_EQ(importer->GetTakeCount(), 2);
    EXPECT_EQ(TakeNames(importer), (std::vector<std::string>{"walk", "run"}));
    // Two counts and a listing together cost one parse; the later ones were answered from the kept
    // list.
    EXPECT_EQ(test_format::Seen().mParses, parses + 1);
    // With two takes the valid indexes are 0 and 1, so -1 and 2 lie just outside either end.
    EXPECT_EQ(importer->GetTakeInfo(-1), nullptr);
    EXPECT_EQ(importer->GetTakeInfo(2), nullptr);

    // Options asked quietly are not read from the file: they leave the takes alone.
    KVizStreamOptions* quiet = importer->GetImportOptions(true);
    ASSERT_NE(quiet, nullptr);
    // Options obtained this way are the caller's to destroy. Doing so must not disturb the takes
    // the importer holds.
    quiet->Destroy();
    EXPECT_EQ(importer->GetTakeCount(), 2);

    // The pointer leads to the importer's own entry and not to a copy, so this write is enough to
    // deselect the take. The file has walk at 1, and the reader below receives walk:0.
    importer->GetTakeInfo(0)->mSelect = false;
    ASSERT_TRUE(importer->Import(Scene())) << importer->GetLastErrorString();
    EXPECT_EQ(test_format::Seen().mTakesRead, (std::vector<std::string>{"walk:0", "run:1"}));

    // Given VIZ options get the importer's takes too.
    auto* options = KVizStreamOptionsVizReader::Create(mManager.get(), "");
    // These options were just created and have never seen the file, so the take list the reader
    // reports can only come from the importer.
    ASSERT_TRUE(importer->Import(Scene(), options));
    EXPECT_EQ(test_format::Seen().mTakesRead, (std::vector<std::string>{"walk:0", "run:1"}));
    // Neither of the two imports parsed the options again.
    EXPECT_EQ(test_format::Seen().mParses, parses + 1);

    // A new file starts over.
    ASSERT_TRUE(importer->Initialize(WriteFile("none.tvz", "TVZ 6 1 0\n").c_str()));
    // The two takes of the previous file are gone, so the kept list belongs to the open file and
    // not to the importer's lifetime.
    EXPECT_EQ(importer->GetTakeCount(), 0);
}

// Here Import comes first and no take was asked for, so the importer has to fetch the options
// itself. The file marks walk with 0, and that choice must survive unchanged.
TEST_F(KVizImporterTest, ImportWithoutReadingTheTakesUsesTheFilesOptions) {
    const std::string path = WriteFile("takes.tvz", "TVZ 6 1 0\ntake walk 0\nnode a\n");
    KVizImporter* importer = Importer();
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    KVizScene* scene = Scene();
    ASSERT_TRUE(importer->Import(scene));
    EXPECT_EQ(test_format::Seen().mTakesRead, (std::vector<std::string>{"walk:0"}));
    EXPECT_EQ(ChildNames(scene), (std::vector<std::string>{"a"}));
    EXPECT_EQ(importer->GetTakeCount(), 1) << "the import read the options";
}

TEST_F(KVizImporterTest, MemoryThatRunsOutFailsTheReadWithItsWarnings) {
    // The failing node comes second, after one that reads normally, so memory runs out in the
    // middle of the read.
    const std::string path = WriteFile("big.tvz", "TVZ 6 1 0\nnode a\nnode nomemory\n");
    KVizImporter* importer = Importer();
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    EXPECT_FALSE(importer->Import(Scene()));
    EXPECT_EQ(importer->GetLastErrorID(), KVizIO::eUnidentifiedError);
    EXPECT_STREQ(importer->GetLastErrorString(), "Not enough memory to read the file");
    KString info;
    importer->GetInfoString(info);
    // The reader's notes are passed on even though the read failed, so they can be shown next to
    // the error.
    EXPECT_STREQ(info.Buffer(), "read by the test reader\n");
}

// Options of a different class are not replaced by the importer's own. The reader receives them,
// cannot use them, and reports that its options are missing.
TEST_F(KVizImporterTest, OptionsOfAnotherFormatAreUsedAsGiven) {
    const std::string path = WriteFile("takes.tvz", "TVZ 6 1 0\ntake walk 1\n");
    KVizImporter* importer = Importer();
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    // This makes the importer hold a take list before the import, so the list is there to be
    // handed over and the foreign options still have to be left alone.
    ASSERT_EQ(importer->GetTakeCount(), 1);
    auto* other = KVizStreamOptionsObjReader::Create(mManager.get(), "");
    EXPECT_FALSE(importer->Import(Scene(), other));
    EXPECT_EQ(importer->GetLastErrorID(), KVizIO::eUnidentifiedError);
    EXPECT_STREQ(importer->GetLastErrorString(), "Stream options not set");
}

// The password is tried twice on one importer with no new Initialize between, so a rejected
// password must leave the file open and readable from the start.
TEST_F(KVizImporterTest, AWrongPasswordIsError9AndTheRightOneReads) {
    const std::string path = WriteFile("locked.tvz", "TVZ 6 1 0\npassword secret\nnode a\n");
    KVizImporter* importer = Importer();
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    // Passing false asks for options read from the file, unlike the quiet request in the takes
    // test.
    KVizStreamOptions* options = importer->GetImportOptions(false);
    ASSERT_NE(options, nullptr);
    KString password("guess");
    ASSERT_TRUE(options->GetOption("PASSWORD").Set(&password, eVizValueString));
    KVizScene* scene = Scene();
    EXPECT_FALSE(importer->Import(scene, options));
    EXPECT_EQ(importer->GetLastErrorID(), KVizIO::ePasswordError);
    EXPECT_STREQ(importer->GetLastErrorString(),
                 "File is password protected and the provided password is wrong.");

    password = "secret";
    // The option is set again because changing the local string is not relied on to change what
    // the option holds.
    ASSERT_TRUE(options->GetOption("PASSWORD").Set(&password, eVizValueString));
    EXPECT_TRUE(importer->Import(scene, options)) << "the same reader reads again";
    // The same scene was used for both attempts and has one node a, so the refused read added
    // nothing.
    EXPECT_EQ(ChildNames(scene), (std::vector<std::string>{"a"}));
    options->Destroy();
}

TEST_F(KVizImporterTest, TheFilesSceneInformationReachesTheScene) {
    const std::string path = WriteFile("info.tvz", "TVZ 6 1 0\ninfo jump\n");
    KVizImporter* importer = Importer();
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    KVizScene* scene = Scene();
    // Makes sure the information found after the import was not there before it.
    ASSERT_EQ(scene->GetSceneInfo(), nullptr);
    ASSERT_TRUE(importer->Import(scene));
    ASSERT_NE(scene->GetSceneInfo(), nullptr);
    EXPECT_STREQ(scene->GetSceneInfo()->mTitle.Buffer(), "jump");

    // A scene that has information gets the file's copied into it.
    KVizScene* other = Scene();
    KVizSceneInfo* own = KVizSceneInfo::Create(mManager.get(), "");
    own->mTitle = "old";
    other->SetSceneInfo(own);
    // The same open file is imported a second time, into a different scene.
    ASSERT_TRUE(importer->Import(other));
    // The pointer is the same as before, so code that holds on to the scene's information stays
    // valid across an import; just its contents change.
    EXPECT_EQ(other->GetSceneInfo(), own);
    EXPECT_STREQ(own->mTitle.Buffer(), "jump");
    // The importer's own copy may go before the importer: nothing dangles.
    mManager->DestroyAllObjects();
}

// ---- nested VIZ 5 bodies ----

class NestedReader : public KVizFieldFileReader {
public:
    explicit NestedReader(KVizSdkManagerBase* manager) : KVizFieldFileReader(manager) {}
    // The whole-file calls give no scene and no options. A nested import that used them, instead
    // of the overloads taking a file object, would fail the checks.
    bool FileOpen(const char*) override { return false; }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return false; }
    KVizStreamOptions* GetReadOptions(bool) override { return nullptr; }
    bool ReadScene(KVizScene*, KVizStreamOptions*) override { return false; }
    KVizStreamOptions* GetReadOptions(IVizObject*, bool) override {
        // The name serves as a mark: finding it on the returned options proves they came from this
        // reader.
        return KVizStreamOptionsVizReader::Create(GetSdkManager(), "nested");
    }
    bool Read(KVizScene* scene, KVizStreamOptions*, IVizObject*) override {
        // One recognisable node is added, so the test can tell a read that happened from a mere
        // true. The scene is dereferenced unchecked and must not be null.
        scene->GetRootNode()->AddChild(KVizNode::Create(GetSdkManager(), "pose body"));
        GetInfoText() = "nested body read";
        return true;
    }
};

// A plain function, as the installer takes its address. The importer argument belongs to the
// factory signature and is not used.
std::unique_ptr<KVizFieldFileReader> MakeNestedReader(KVizSdkManagerBase* manager, KVizImporter*) {
    return std::make_unique<NestedReader>(manager);
}

struct ImportedFileDeleter {
    // File objects are released by their own Destroy, so the default delete of unique_ptr would
    // not do.
    void operator()(IVizObject* file) const { file->Destroy(); }
};

// Goes through the missing pieces one at a time: first the file or the options, then the reader
// itself, and last a complete call. The importer is never initialised, since the nested calls work
// on the file object they are given.
TEST_F(KVizImporterTest, NestedBodiesNeedAFileOptionsAndTheirReader) {
    std::unique_ptr<IVizObject, ImportedFileDeleter> file(IVizObject::Create());
    ASSERT_NE(file, nullptr);
    KVizImporter* importer = Importer();
    auto* options = KVizStreamOptionsVizReader::Create(mManager.get(), "");

    EXPECT_EQ(importer->GetViz5ReadOptionsFromFile(nullptr), nullptr);
    // A missing file object is reported as eFileNotCreated even though this is a reading call.
    EXPECT_EQ(importer->GetLastErrorID(), KVizIO::eFileNotCreated);
    EXPECT_FALSE(importer->ImportViz5FromFile(Scene(), nullptr, file.get()));
    EXPECT_EQ(importer->GetLastErrorID(), KVizIO::eStreamOptionsNotSet);
    EXPECT_FALSE(importer->ImportViz5FromFile(Scene(), options, nullptr));
    EXPECT_EQ(importer->GetLastErrorID(), KVizIO::eFileNotCreated);

    // No VIZ 5 reader: the calls fail as a failed read does. (A manager of an earlier test may
    // have installed the VIZ format's; it comes back at the end.)
    const KVizNestedViz5ReaderFactory installed = KVizImporterSetNestedViz5ReaderFactory(nullptr);
    // File and options are both present now, so the failure is down to the missing factory.
    EXPECT_EQ(importer->GetViz5ReadOptionsFromFile(file.get()), nullptr);
    EXPECT_EQ(importer->GetLastErrorID(), KVizIO::eUnidentifiedError);
    EXPECT_FALSE(importer->ImportViz5FromFile(Scene(), options, file.get()));
    EXPECT_EQ(importer->GetLastErrorID(), KVizIO::eUnidentifiedError);

    KVizImporterSetNestedViz5ReaderFactory(&MakeNestedReader);
    KVizStreamOptions* nested = importer->GetViz5ReadOptionsFromFile(file.get());
    ASSERT_NE(nested, nullptr);
    // Confirms that the options were made by the installed reader and not by the importer.
    EXPECT_STREQ(nested->GetName(), "nested");
    KVizScene* scene = Scene();
    // The options go back to the importer that supplied them, which is the normal order: ask for
    // options, then import with them.
    EXPECT_TRUE(importer->ImportViz5FromFile(scene, nested, file.get()));
    EXPECT_EQ(ChildNames(scene), (std::vector<std::string>{"pose body"}));
    KVizImporterSetNestedViz5ReaderFactory(installed);
}

}  // namespace
