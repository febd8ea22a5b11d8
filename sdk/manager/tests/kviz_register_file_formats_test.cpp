// The SDK's format registrations: every reader and writer entry with its index, extension,
// description, version names and native flag, the info callbacks' answers, the look-ups over the
// real table, and the importer and exporter on every format. Every entry creates its reader and
// writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <memory>
#include <string>
#include <vector>

#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_reader_viz_by_version.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "io/kviz_writer.h"
#include "manager/kviz_register_file_formats.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

using Names = std::vector<std::string>;

// Walks the array up to its null end marker. A null list gives the same empty result as a list
// whose first entry is the end marker, so a caller that must tell the two apart has to test the
// pointer itself, as the version names check below does.
Names List(const char* const* list) {
    Names names;
    for (int i = 0; list && list[i]; ++i) names.push_back(list[i]);
    return names;
}

// The formats whose readers and writers are built.
bool IsBuilt(const char* extension, bool /*reader*/) {
    // Readers and writers get the same answer, since the second argument is not read. "viz"
    // answers false here, which does no harm because the callers handle the VIZ indices in earlier
    // branches and ask only about the other formats.
    const std::string name = extension;
    return name == "obj" || name == "3ds" || name == "dxf" || name == "dae";
}

// The order counts: the lists are compared as vectors, position by position, so the same names in
// another order would fail.
const Names kViz6 = {"VIZ200611", "VIZ200608", "VIZ200602_MB75", "VIZ200508_MB70", "VIZ60_MB60"};
const Names kViz5 = {"ZUV53_OZ55"};

// A row's position is the index the registry must give that reader, so adding or moving a row also
// changes the indices the look-up test expects, such as 3 for "obj" and 4 for "dae".
struct ReaderRow {
    const char* mExtension;
    const char* mDescription;
    bool mNative;
};
const ReaderRow kReaders[] = {
    {"viz", "VIZ (*.viz)", true},
    {"dxf", "Autocad DXF (*.dxf)", false},
    {"3ds", "3D Studio 3DS (*.3ds)", false},
    {"obj", "Wavefront OBJ (*.obj)", false},
    {"dae", "Collada DAE (*.dae)", false},
};

// As with the readers, the position of a row is the expected writer index. The loop below also
// picks the writer class by position: 0 to 2 are VIZ 6, 3 and 4 are VIZ 5, and the rest are the
// other formats.
struct WriterRow {
    const char* mExtension;
    const char* mDescription;
    const Names* mVersions;  // null: none
    bool mNative;
    // Index at which the format's own block of entries begins. The five VIZ rows share 0, so DXF,
    // the next format, starts at 5 and has a block of one.
    int mFirstIndex;
};
const WriterRow kWriters[] = {
    {"viz", "VIZ binary (*.viz)", &kViz6, true, 0},
    {"viz", "VIZ ascii (*.viz)", &kViz6, true, 0},
    {"viz", "VIZ encrypted (*.viz)", &kViz6, true, 0},
    {"viz", "VIZ 5.0 binary (*.viz)", &kViz5, true, 0},
    {"viz", "VIZ 5.0 ascii (*.viz)", &kViz5, true, 0},
    {"dxf", "Autocad DXF (*.dxf)", nullptr, false, 5},
    {"3ds", "3D Studio 3DS (*.3ds)", nullptr, false, 6},
    {"obj", "Wavefront OBJ (*.obj)", nullptr, false, 7},
    {"dae", "Collada DAE (*.dae)", nullptr, false, 8},
};

TEST(KVizRegisterFileFormats, EveryEntryInItsPlace) {
    KVizIOPluginRegistry registry(&KVizRegisterFileFormats);
    EXPECT_EQ(registry.GetNativeReaderIndex(), 0);
    EXPECT_EQ(registry.GetNativeWriterIndex(), 0);

    // The count is asserted before the loop because i indexes the registry and kReaders alike;
    // with another count the two would no longer line up.
    ASSERT_EQ(registry.GetReaderCount(), 5);
    for (int i = 0; i < 5; ++i) {
        const KVizReaderEntry* entry = registry.GetReaderEntry(i);
        EXPECT_STREQ(entry->mExtension, kReaders[i].mExtension) << i;
        EXPECT_STREQ(entry->mDescription, kReaders[i].mDescription) << i;
        EXPECT_EQ(entry->mNative, kReaders[i].mNative) << i;
        // A reader format brings one entry, so its block starts at the entry itself. The writers
        // differ: VIZ ascii has index 1 but first index 0.
        EXPECT_EQ(entry->mFirstIndex, i) << i;
        EXPECT_EQ(registry.IsNativeReader(i), kReaders[i].mNative) << i;
        // The caller owns what CreateReader returns, so the smart pointer frees it at the end of
        // each round.
        const std::unique_ptr<KVizReader> reader(registry.CreateReader(nullptr, nullptr, i));
        if (i == 0) {
            // Without a file name to probe, the VIZ entry gives the reader that the file it opens
            // chooses between the two.
            EXPECT_NE(dynamic_cast<KVizReaderVizByVersion*>(reader.get()), nullptr);
        } else {
            // The pointer is compared with the expectation rather than asserted non-null, so an
            // entry that is listed but creates nothing can be described by changing IsBuilt alone.
            EXPECT_EQ(reader != nullptr, IsBuilt(kReaders[i].mExtension, true)) << i;
        }
    }

    ASSERT_EQ(registry.GetWriterCount(), 9);
    for (int i = 0; i < 9; ++i) {
        const KVizWriterEntry* entry = registry.GetWriterEntry(i);
        EXPECT_STREQ(entry->mExtension, kWriters[i].mExtension) << i;
        EXPECT_STREQ(registry.GetWriterExtension(i), kWriters[i].mExtension) << i;
        EXPECT_STREQ(entry->mDescription, kWriters[i].mDescription) << i;
        EXPECT_EQ(List(entry->mVersionNames),
                  kWriters[i].mVersions ? *kWriters[i].mVersions : Names{})
            << i;
        // List turns a null table into an empty vector, so the comparison above cannot see the
        // difference between "no version names" and "an empty list of them". This check does.
        EXPECT_EQ(entry->mVersionNames == nullptr, kWriters[i].mVersions == nullptr) << i;
        EXPECT_EQ(entry->mNative, kWriters[i].mNative) << i;
        EXPECT_EQ(registry.IsNativeWriter(i), kWriters[i].mNative) << i;
        EXPECT_EQ(entry->mFirstIndex, kWriters[i].mFirstIndex) << i;
        const std::unique_ptr<KVizWriter> writer(registry.CreateWriter(nullptr, nullptr, i));
        if (i < 3) {
            // VIZ 6 binary, ASCII and encrypted.
            const int modes[] = {KVizWriterViz6::eBinary, KVizWriterViz6::eAscii,
                                 KVizWriterViz6::eEncrypted};
            // The cast gives null for any other writer class, and the assertion after it stops the
            // test before GetFileMode is called through that null. The same index then picks the
            // mode, so entry 2 must be the encrypted one.
            auto* viz6 = dynamic_cast<KVizWriterViz6*>(writer.get());
            ASSERT_NE(viz6, nullptr) << i;
            EXPECT_EQ(viz6->GetFileMode(), modes[i]) << i;
        } else if (i < 5) {
            // VIZ 5 binary and ASCII.
            auto* viz5 = dynamic_cast<KVizWriterViz*>(writer.get());
            ASSERT_NE(viz5, nullptr) << i;
            // Index 3 is the binary entry and 4 the ASCII one, the same order in which the VIZ 6
            // entries begin.
            EXPECT_EQ(viz5->GetFileMode(), i == 3 ? KVizWriterViz::eBinary : KVizWriterViz::eAscii)
                << i;
        } else {
            EXPECT_EQ(writer != nullptr, IsBuilt(kWriters[i].mExtension, false)) << i;
        }
    }
}

TEST(KVizRegisterFileFormats, InfoCallbacksAnswerOnlyTheirKinds) {
    struct Case {
        const char* format;
        KVizIOInfoCallback info;
        // Number of entries the format registers, which is the expected length of both its
        // extension list and its description list, and the upper bound for valid sub-indices.
        int entries;
        bool native;
    };
    const Case cases[] = {
        {"viz reader", &KVizVizReaderInfo, 1, true},
        {"viz writer", &KVizVizWriterInfo, 5, true},
        {"dxf reader", &KVizDxfReaderInfo, 1, false},
        {"dxf writer", &KVizDxfWriterInfo, 1, false},
        {"3ds reader", &KViz3dsReaderInfo, 1, false},
        {"3ds writer", &KViz3dsWriterInfo, 1, false},
        {"obj reader", &KVizObjReaderInfo, 1, false},
        {"obj writer", &KVizObjWriterInfo, 1, false},
        {"dae reader", &KVizColladaReaderInfo, 1, false},
        {"dae writer", &KVizColladaWriterInfo, 1, false},
    };
    for (const Case& c : cases) {
        // The callbacks answer with an untyped pointer whose meaning depends on the kind asked
        // for: kinds 0 and 1 give null-ended string arrays, kind 2 a writer entry's version names,
        // and 0xFBFB a flag byte. Casting to the wrong type would compile without complaint.
        const auto* extensions = static_cast<const char* const*>(c.info(0, 0));
        const auto* descriptions = static_cast<const char* const*>(c.info(1, 0));
        EXPECT_EQ(List(extensions).size(), static_cast<std::size_t>(c.entries)) << c.format;
        EXPECT_EQ(List(descriptions).size(), static_cast<std::size_t>(c.entries)) << c.format;
        // Runs one step past both ends. For the VIZ writer sub goes from -1 to 5: 0 to 4 must give
        // a flag, -1 and 5 must give null. A format that is not native gives null throughout, so a
        // missing flag is how it says no.
        for (int sub = -1; sub <= c.entries; ++sub) {
            const bool inside = sub >= 0 && sub < c.entries;
            const auto* flag = static_cast<const unsigned char*>(c.info(0xFBFB, sub));
            EXPECT_EQ(flag != nullptr, c.native && inside) << c.format << " " << sub;
            if (flag) {
                EXPECT_EQ(*flag, 1) << c.format;
            }
        }
        // Kinds next to the known ones, 3 after 2 and 0xFBFA before 0xFBFB, plus a negative and a
        // large one. An unknown kind must give null, since a caller would cast whatever else came
        // back.
        for (int kind : {3, -1, 0xFBFA, 1 << 20}) {
            EXPECT_EQ(c.info(kind, 0), nullptr) << c.format << " kind " << kind;
        }
    }
    // Version names are asked for per entry: 2 is the last VIZ 6 writer and 4 the last VIZ 5 one.
    // 5 is past the table, and DXF entry 0 exists but has no version names; both answer null.
    EXPECT_EQ(List(static_cast<const char* const*>(KVizVizWriterInfo(2, 2))), kViz6);
    EXPECT_EQ(List(static_cast<const char* const*>(KVizVizWriterInfo(2, 4))), kViz5);
    EXPECT_EQ(KVizVizWriterInfo(2, 5), nullptr);
    EXPECT_EQ(KVizDxfWriterInfo(2, 0), nullptr);
}

TEST(KVizRegisterFileFormats, LookUpsOverTheSdkTable) {
    KVizIOPluginRegistry registry(&KVizRegisterFileFormats);
    // Extensions and descriptions are matched without regard to case, but a description must match
    // as a whole. A miss is -1, never 0, because 0 is the valid index of the VIZ entry.
    EXPECT_EQ(registry.FindReaderByExtension("VIZ"), 0);
    EXPECT_EQ(registry.FindReaderByExtension("Dae"), 4);
    EXPECT_EQ(registry.FindReaderByExtension("tga"), -1);
    EXPECT_EQ(registry.FindWriterByDescription("viz ASCII (*.VIZ)"), 1);
    EXPECT_EQ(registry.FindWriterByDescription("VIZ (*.viz)"), -1) << "the reader's text";
    // 42 is no valid index, so it shows whether a failed detection wrote to the argument. A name
    // without a dot leaves it at 42. When the only dot stands in the folder part, detection also
    // fails, but index becomes -1. Callers should therefore go by the returned bool.
    int index = 42;
    EXPECT_TRUE(registry.DetectReaderForFileName("scene.OBJ", index));
    EXPECT_EQ(index, 3);
    index = 42;
    EXPECT_FALSE(registry.DetectReaderForFileName("scene", index));
    EXPECT_EQ(index, 42);
    EXPECT_FALSE(registry.DetectReaderForFileName("my.folder/scene", index));
    EXPECT_EQ(index, -1);
}

TEST(KVizRegisterFileFormats, TheManagersRegistryHoldsTheSdkFormats) {
    // The registry is reached through the global getter, so a manager has to be alive first and
    // must stay so while the pointer is used.
    KVizSdkManager manager;
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->GetReaderCount(), 5);
    EXPECT_EQ(registry->GetWriterCount(), 9);

    // A file that is not there cannot be opened.
    KVizImporter* importer = KVizImporter::Create(&manager, "");
    // A new importer reports the VIZ format before it has seen a file name.
    EXPECT_TRUE(importer->IsVizFormat());
    EXPECT_FALSE(importer->Initialize("no such scene.viz"));
    EXPECT_EQ(importer->GetLastErrorID(), KVizIO::eFileNotOpened);
    EXPECT_EQ(importer->GetTakeCount(), 0);

    // Every writer entry builds its writer and creates its file; past the table there is none.
    char pattern[] = "/tmp/trevane_registrar_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // Goes up to 9 on purpose, one past the last writer. There SetFileFormat must fail, and the
    // exporter, which reported VIZ when it was new, must no longer do so.
    for (int index = 0; index <= 9; ++index) {
        KVizExporter* exporter = KVizExporter::Create(&manager, "");
        EXPECT_TRUE(exporter->IsVizFormat());
        const std::string path = folder + "/scene" + std::to_string(index);
        ASSERT_TRUE(exporter->Initialize(path.c_str()));
        EXPECT_EQ(exporter->SetFileFormat(index), index < 9) << index;
        EXPECT_EQ(exporter->IsVizFormat(), index < 5) << index;
        exporter->Destroy();
    }
    // With an error code argument remove_all does not throw, so a failed clean-up cannot turn a
    // passed test into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Every writer gives the same cause and text for a file it cannot create, names the file, and
// makes no folder; a writer built without a manager refuses to write, as the readers refuse.
TEST(KVizRegisterFileFormats, EveryWriterFailsAlikeAndMakesNoFolder) {
    KVizSdkManager manager;
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    ASSERT_NE(registry, nullptr);
    char pattern[] = "/tmp/trevane_writers_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* node = manager.CreateKVizNode("Box");
    scene->GetRootNode()->AddChild(node);
    for (int index = 0; index < registry->GetWriterCount(); ++index) {
        // The folder "missing" is never made, which is what stops the file from being created. The
        // extension comes from the registry, so each path suits its writer.
        const std::string path =
            folder + "/missing/scene." + registry->GetWriterExtension(index);
        KVizExporter* exporter = KVizExporter::Create(&manager, "");
        ASSERT_TRUE(exporter->Initialize(path.c_str()));
        // The failure may show up when the format is set or only at the export; the short circuit
        // accepts both. The error id and text checked next must be the same either way.
        EXPECT_FALSE(exporter->SetFileFormat(index) && exporter->Export(scene)) << index;
        EXPECT_EQ(exporter->GetLastErrorID(), KVizIO::eFileNotCreated) << index;
        EXPECT_EQ(std::string(exporter->GetLastErrorString()), "Unable to create file " + path) << index;
        EXPECT_FALSE(std::filesystem::exists(folder + "/missing")) << index;
        exporter->Destroy();

        // Built with no manager, unlike the exporter's writers. This time the target folder
        // exists, so FileCreate can succeed and the refusal has to come from Write.
        std::unique_ptr<KVizWriter> orphan = registry->CreateWriter(nullptr, nullptr, index);
        if (!orphan) continue;
        const std::string target = folder + "/orphan" + std::to_string(index) + "." +
                                   registry->GetWriterExtension(index);
        if (orphan->FileCreate(target.c_str())) {
            EXPECT_FALSE(orphan->Write(scene, nullptr)) << index;
            // Closed only when FileCreate succeeded, and before the clean-up below removes the
            // folder.
            orphan->FileClose();
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

// The VIZ 5 writers keep the names callers find them by ("VIZ 5.0 binary (*.viz)", "VIZ 5.0
// ascii (*.viz)"); what they write is the 5.8 layout, file version 5800, which the importer reads
// back.
TEST(KVizRegisterFileFormats, TheVizFiveWritersFoundByTheirNamesWriteTheFivePointEightLayout) {
    KVizSdkManager manager;
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    char pattern[] = "/tmp/trevane_registrar_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    KVizScene* scene = manager.CreateKVizScene();
    scene->GetRootNode()->AddChild(manager.CreateKVizNode("kept"));
    // The indices are those of the VIZ 5 rows in the writer table above; the test also reads 4 as
    // "the ASCII one" when it decides whether to look at the header.
    const struct {
        const char* description;
        int index;
    } writers[] = {{"VIZ 5.0 binary (*.viz)", 3}, {"VIZ 5.0 ascii (*.viz)", 4}};
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.description);
        EXPECT_EQ(registry->FindWriterByDescription(writer.description), writer.index);
        const std::string path = folder + "/five" + std::to_string(writer.index) + ".viz";
        KVizExporter* exporter = KVizExporter::Create(&manager, "");
        ASSERT_TRUE(exporter->Initialize(path.c_str()));
        // The format is chosen through the description, the way a caller would, and set after
        // Initialize and before Export.
        ASSERT_TRUE(exporter->SetFileFormat(registry->FindWriterByDescription(writer.description)));
        ASSERT_TRUE(exporter->Export(scene));
        exporter->Destroy();
        // Only the ASCII file can be read as a line of text, so the binary one is checked through
        // the import alone.
        if (writer.index == 4) {
            std::ifstream text(path);
            std::string header;
            std::getline(text, header);
            EXPECT_EQ(header, "; VIZ 5.8.0 project file");
        }
        KVizImporter* importer = KVizImporter::Create(&manager, "");
        ASSERT_TRUE(importer->Initialize(path.c_str()));
        // Importing into a new scene makes sure that the node found afterwards came from the file.
        // The count is asserted first because GetChild(0) needs a child to return.
        KVizScene* read = manager.CreateKVizScene();
        ASSERT_TRUE(importer->Import(read));
        ASSERT_EQ(read->GetRootNode()->GetChildCount(), 1);
        EXPECT_STREQ(read->GetRootNode()->GetChild(0)->GetName(), "kept");
        importer->Destroy();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
