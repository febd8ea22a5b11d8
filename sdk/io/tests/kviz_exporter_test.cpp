// The exporter driven through the test format: round trips, the writer index and its file, and
// how every failure of the writer reaches the exporter's error status.
#include <gtest/gtest.h>

#include "io/kviz_exporter.h"

#include <memory>

#include "file/iviz_object.h"
#include "io/kviz_importer.h"
#include "io/tests/kviz_io_test_support.h"
#include "scene/kviz_scene_info.h"

namespace {

using test_format::kAsciiWriter;
using test_format::kBinaryWriter;
using test_format::kTextWriter;

// Each check takes a fresh exporter from Exporter(), so the error status and chosen writer index
// of one exporter cannot colour the next. Output goes to a path the test names, which lets it
// inspect the written text directly.
class KVizExporterTest : public KVizIOTest {
protected:
    // EXPECT is used here because a failing ASSERT returns without a value, which does not compile
    // in a function that returns a pointer. A failed Initialize is therefore recorded and the
    // caller carries on.
    KVizExporter* Exporter(const std::string& path) {
        KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
        EXPECT_NE(exporter, nullptr);
        if (exporter) {
            EXPECT_TRUE(exporter->Initialize(path.c_str()));
        }
        return exporter;
    }
    // The writer sub-index the header of a test file names.
    static int WrittenSubIndex(const std::string& path) {
        // For the header "TVZ 6 1 0 1" the extractions give the magic TVZ, the version 6, 1, 0 and
        // the sub-index 1. From empty text the first extraction fails, the later ones leave their
        // targets alone, and the result stays -1.
        std::istringstream header(ReadFile(path));
        std::string magic;
        int version[3] = {};
        int subIndex = -1;
        header >> magic >> version[0] >> version[1] >> version[2] >> subIndex;
        return subIndex;
    }
};

TEST_F(KVizExporterTest, WrittenSceneReadsBackWithItsNodesAndInformation) {
    KVizScene* scene = Scene({"hips", "head"});
    KVizSceneInfo* info = KVizSceneInfo::Create(mManager.get(), "");
    info->mTitle = "walk";
    scene->SetSceneInfo(info);

    const std::string path = Path("scene.tvz");
    KVizExporter* exporter = Exporter(path);
    // The format has to be chosen after Initialize, because SetFileFormat creates the file
    // straight away and needs its name.
    ASSERT_TRUE(exporter->SetFileFormat(kBinaryWriter));
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
    EXPECT_EQ(exporter->GetLastErrorID(), -1);
    EXPECT_EQ(test_format::Seen().mWriteOptionsClass, "KVizStreamOptionsVizWriter")
        << "the native format without options gets VIZ write options at their defaults";

    // A separate importer fills a new scene, so the nodes and the title checked below can have
    // come only from the file.
    KVizImporter* importer = KVizImporter::Create(mManager.get(), "");
    ASSERT_TRUE(importer->Initialize(path.c_str())) << importer->GetLastErrorString();
    KVizScene* readBack = Scene();
    ASSERT_TRUE(importer->Import(readBack)) << importer->GetLastErrorString();
    EXPECT_EQ(ChildNames(readBack), (std::vector<std::string>{"hips", "head"}));
    // An ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(readBack->GetSceneInfo(), nullptr);
    EXPECT_STREQ(readBack->GetSceneInfo()->mTitle.Buffer(), "walk");
}

// The exporter is made directly, not through Exporter(), so that Initialize is never called. The
// two entry points then name the same cause differently: Export gives eFileNotCreated,
// SetFileFormat gives eUninitializedFilename.
TEST_F(KVizExporterTest, ExportWithoutAFileNameIsFileNotCreated) {
    KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
    EXPECT_FALSE(exporter->Export(Scene({"a"})));
    EXPECT_EQ(exporter->GetLastErrorID(), KVizIO::eFileNotCreated);
    EXPECT_STREQ(exporter->GetLastErrorString(), "File not created");

    EXPECT_FALSE(exporter->SetFileFormat(kBinaryWriter));
    EXPECT_EQ(exporter->GetLastErrorID(), KVizIO::eUninitializedFilename);
    EXPECT_STREQ(exporter->GetLastErrorString(),
                 "Uninitialized filename, use method Initialize(char* pFilename) first");
}

// The name of the second node tells the test writer which failure to act out. The first node is an
// ordinary one, so the trouble starts after a node that can be written.
TEST_F(KVizExporterTest, FailuresOfTheWriteAreReportedAsFailures) {
    struct Case {
        const char* what;
        const char* node;
        bool result;
        int error;
        const char* message;
    };
    // The "embed" row is the odd one: Export returns true and the error is set all the same. A
    // caller that wants to know about missing media must look at the error ID even after a
    // success.
    const Case cases[] = {
        {"write fails", "fail", false, KVizIO::eOutOfDiskSpace, "Out of disk space"},
        {"file cannot be finished", "noclose", false, KVizIO::eOutOfDiskSpace, "Out of disk space"},
        {"media not embedded", "embed", true, KVizIO::eEmbeddedOutOfMemory,
         "Out of memory resources for embedding textures"},
        {"memory runs out", "nomemory", false, KVizIO::eUnidentifiedError,
         "Not enough memory to write the file"},
    };
    for (const Case& c : cases) {
        // A new exporter per row is needed because an error outlives later exports; with a shared
        // one, a row that set no error would still show the code of the row before.
        KVizExporter* exporter = Exporter(Path("out.tvz"));
        EXPECT_EQ(exporter->Export(Scene({"a", c.node})), c.result) << c.what;
        EXPECT_EQ(exporter->GetLastErrorID(), c.error) << c.what;
        EXPECT_STREQ(exporter->GetLastErrorString(), c.message) << c.what;
    }
}

// One exporter runs three exports: the first fails, the next two succeed. This shows that the
// failed writer is dropped and that Export can build another without a new Initialize.
TEST_F(KVizExporterTest, AFailedWriteLeavesNoWriterAndTheNextExportStartsAnew) {
    const std::string path = Path("again.tvz");
    KVizExporter* exporter = Exporter(path);
    EXPECT_FALSE(exporter->Export(Scene({"fail"})));
    EXPECT_TRUE(exporter->Export(Scene({"b"})));
    // The code from the first export is still there after a successful one, so success has to be
    // judged by the return value and not by the error ID.
    EXPECT_EQ(exporter->GetLastErrorID(), KVizIO::eOutOfDiskSpace) << "no operation clears it";
    EXPECT_TRUE(exporter->Export(Scene({"c"})));
    // Node b is gone, so the file was truncated and not appended to. The last 0 of the header is
    // the sub-index of the writer used when SetFileFormat was never called.
    EXPECT_EQ(ReadFile(path), "TVZ 6 1 0 0\nnode c\n") << "each export creates the file anew";
}

// Here the file name selects the failure. A corrupt file keeps its own code, a read-only one
// becomes eFileNotCreated, and a writer code with no counterpart falls to eUnidentifiedError; the
// message has the same form for all three.
TEST_F(KVizExporterTest, FileCreationFailuresMapTheWriterCode) {
    struct Case {
        const char* name;
        int error;
    };
    const Case cases[] = {
        {"corrupt.tvz", KVizIO::eFileCorrupted},
        {"readonly.tvz", KVizIO::eFileNotCreated},
        {"odd.tvz", KVizIO::eUnidentifiedError},
    };
    for (const Case& c : cases) {
        const std::string path = Path(c.name);
        KVizExporter* exporter = Exporter(path);
        // The failure shows at this call because building the writer already creates the file.
        EXPECT_FALSE(exporter->SetFileFormat(kBinaryWriter)) << c.name;
        EXPECT_EQ(exporter->GetLastErrorID(), c.error) << c.name;
        // One side is a std::string, so the characters are compared and not the pointers.
        EXPECT_EQ(exporter->GetLastErrorString(), "Cannot create " + path) << c.name;
        // Export tries again, and the failure becomes "File not created".
        EXPECT_FALSE(exporter->Export(Scene({"a"}))) << c.name;
        EXPECT_EQ(exporter->GetLastErrorID(), KVizIO::eFileNotCreated) << c.name;
    }
}

// Traced through: the ASCII writer is built and creates the file, the second call changes just the
// remembered index, the first Export writes sub-index 1 and gives up its writer, and the second
// Export builds one for the new index and writes 0.
TEST_F(KVizExporterTest, SetFileFormatBuildsTheWriterOnceAndKeepsItUntilTheExport) {
    const std::string path = Path("format.tvz");
    KVizExporter* exporter = Exporter(path);
    ASSERT_TRUE(exporter->SetFileFormat(kAsciiWriter));
    EXPECT_TRUE(std::filesystem::exists(path)) << "the file is created at once";
    EXPECT_TRUE(exporter->SetFileFormat(kBinaryWriter)) << "the writer built stays";
    ASSERT_TRUE(exporter->Export(Scene({"a"})));
    EXPECT_EQ(WrittenSubIndex(path), 1) << "the first writer wrote";
    ASSERT_TRUE(exporter->Export(Scene({"a"})));
    EXPECT_EQ(WrittenSubIndex(path), 0) << "the next export uses the new index";
}

// The test format has three writers, 0 to 2, so 3 is the first index past the end. The others
// cover a negative index and ones far outside.
TEST_F(KVizExporterTest, IndexesWithoutAWriterFailWithoutAnError) {
    for (int index : {-1, 3, 12, 1 << 30}) {
        KVizExporter* exporter = Exporter(Path("none.tvz"));
        EXPECT_FALSE(exporter->SetFileFormat(index)) << index;
        // SetFileFormat reports a bad index by its return value alone; the ID stays at -1, which
        // means no error.
        EXPECT_EQ(exporter->GetLastErrorID(), -1) << index;
        EXPECT_FALSE(exporter->IsVizFormat()) << index;
        EXPECT_FALSE(exporter->Export(Scene({"a"}))) << index;
        // The bad index was kept, so Export finds no writer to build and this time does set an
        // error.
        EXPECT_EQ(exporter->GetLastErrorID(), KVizIO::eFileNotCreated) << index;
    }
}

// A writer outside the native format gets the options class it supplies itself, not the VIZ one.
TEST_F(KVizExporterTest, OtherFormatsWriteWithTheirWritersOwnOptions) {
    const std::string path = Path("plain.txt");
    KVizExporter* exporter = Exporter(path);
    ASSERT_TRUE(exporter->SetFileFormat(kTextWriter));
    EXPECT_FALSE(exporter->IsVizFormat());
    ASSERT_TRUE(exporter->Export(Scene({"a"})));
    EXPECT_EQ(test_format::Seen().mWriteOptionsClass, "KVizStreamOptionsObjWriter");
    // The text writer is entry 2 of the registry but the first of its own registration, so the
    // header carries sub-index 2 - 2 = 0.
    EXPECT_EQ(ReadFile(path), "TVZ 6 1 0 0\nnode a\n");
}

TEST_F(KVizExporterTest, GivenOptionsAreWrittenWith) {
    const std::string path = Path("locked.tvz");
    auto* options = KVizStreamOptionsVizWriter::Create(mManager.get(), "");
    KString password("secret");
    // The value goes in by address with a tag for its type, so the tag must match what the pointer
    // refers to: a KString goes with eVizValueString.
    ASSERT_TRUE(options->GetOption("PASSWORD").Set(&password, eVizValueString));
    KVizExporter* exporter = Exporter(path);
    ASSERT_TRUE(exporter->Export(Scene({"a"}), options));
    // The password line shows that the caller's options reached the writer in place of default
    // ones.
    EXPECT_EQ(ReadFile(path), "TVZ 6 1 0 0\npassword secret\nnode a\n");
}

// A writer of nested bodies that adds one field and a note.
class NestedWriter : public KVizFieldFileWriter {
public:
    explicit NestedWriter(KVizSdkManagerBase* manager) : KVizFieldFileWriter(manager) {}
    // The whole-file operations all refuse. A nested export that strayed into one of them, instead
    // of the overload taking a file object, would come back false and fail the test.
    bool FileCreate(const char*) override { return false; }
    bool FileClose() override { return false; }
    bool IsFileOpen() override { return false; }
    KVizStreamOptions* GetWriteOptions() override { return nullptr; }
    bool Write(KVizScene*, KVizStreamOptions*) override { return false; }
    bool PreprocessScene(KVizScene&) override { return false; }
    bool PostprocessScene(KVizScene&) override { return false; }
    // The options and the file object are ignored, so the test can pass an empty file object and
    // still get a success for a real scene.
    bool Write(KVizScene* scene, KVizStreamOptions*, IVizObject*) override {
        GetInfoText() = "nested body written";
        return scene != nullptr;
    }
};

// The signature has to match KVizNestedViz5WriterFactory, hence the unused exporter. Returning a
// unique_ptr hands the writer over to the caller.
std::unique_ptr<KVizFieldFileWriter> MakeNestedWriter(KVizSdkManagerBase* manager,
                                                      KVizExporter*) {
    return std::make_unique<NestedWriter>(manager);
}

struct FileObjectDeleter {
    // The object is released through its own Destroy, not delete. unique_ptr does not call the
    // deleter for a null pointer, so no check is needed.
    void operator()(IVizObject* file) const { file->Destroy(); }
};

TEST_F(KVizExporterTest, NestedBodiesNeedAFileOptionsAndTheirWriter) {
    std::unique_ptr<IVizObject, FileObjectDeleter> file(IVizObject::Create());
    ASSERT_NE(file, nullptr);
    // No Initialize here: a nested body goes into the file object passed in, so the exporter needs
    // no file name.
    KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
    auto* options = KVizStreamOptionsVizWriter::Create(mManager.get(), "");
    // The setter returns the factory it replaces. Starting from null gives the case without a
    // writer whatever was installed before. The factory lives outside the exporter, so it must be
    // put back at the end.
    const KVizNestedViz5WriterFactory installed = KVizExporterSetNestedViz5WriterFactory(nullptr);

    // The first two calls each leave out one argument and supply the rest, so the error can be
    // tied to the missing one.
    EXPECT_FALSE(exporter->ExportViz5ToFile(Scene(), nullptr, file.get()));
    EXPECT_EQ(exporter->GetLastErrorID(), KVizIO::eStreamOptionsNotSet);
    EXPECT_FALSE(exporter->ExportViz5ToFile(Scene(), options, nullptr));
    EXPECT_EQ(exporter->GetLastErrorID(), KVizIO::eFileNotCreated);
    // Without a writer the call fails as a failed write does.
    EXPECT_FALSE(exporter->ExportViz5ToFile(Scene(), options, file.get()));
    EXPECT_EQ(exporter->GetLastErrorID(), KVizIO::eOutOfDiskSpace);

    KVizExporterSetNestedViz5WriterFactory(&MakeNestedWriter);
    EXPECT_TRUE(exporter->ExportViz5ToFile(Scene(), options, file.get()));
    // A factory is installed by now, yet a null scene still ends in the same error as a missing
    // writer; the code does not tell the two apart.
    EXPECT_FALSE(exporter->ExportViz5ToFile(nullptr, options, file.get()));
    EXPECT_EQ(exporter->GetLastErrorID(), KVizIO::eOutOfDiskSpace);
    // Later tests in the same process would otherwise go on using the factory of this file.
    KVizExporterSetNestedViz5WriterFactory(installed);
}

}  // namespace
