// Files damaged after they were written: cut short, or with a record header overwritten. The
// import must fail with the reader's error, never succeed with an empty or partial scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/kviz_importer.h"
#include "viz6_test_scene.h"
#include "viz_test_fixture.h"

namespace {

std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Store(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

struct FormatCase {
    const char* name;
    int index;  // registry writer index
    bool binary;
    const char* firstOfScene;  // the top-level line the scene's content starts with
};

class VizDamagedFileTest : public viz_test::VizFileTest,
                           public ::testing::WithParamInterface<FormatCase> {
protected:
    // Imports the file; the importer's error code in mImportError.
    bool Import(const std::string& path, KVizScene*& scene) {
        KVizImporter* importer = KVizImporter::Create(mManager.get(), "");
        scene = mManager->CreateKVizScene();
        const bool done = importer->Initialize(path.c_str()) && importer->Import(scene, nullptr);
        mImportError = importer->GetLastErrorID();
        mImportText = importer->GetLastErrorString();
        importer->Destroy();
        return done;
    }

    std::string WriteScene() {
        const std::string path = Path("whole.viz");
        KVizScene* scene = viz6_test::NodesScene(*mManager, 6, 4);
        EXPECT_TRUE(Export(scene, path, GetParam().index)) << mExportError;
        return path;
    }

    // Imports the damaged bytes, expecting the read to fail as a damaged file.
    void ExpectCorrupted(const std::vector<char>& bytes, const std::string& what) {
        const std::string path = Path("damaged.viz");
        Store(path, bytes);
        KVizScene* scene = nullptr;
        EXPECT_FALSE(Import(path, scene)) << what;
        EXPECT_NE(mImportText.find("File is corrupted"), std::string::npos)
            << what << ": " << mImportText;
    }

    int mImportError = -1;
    std::string mImportText;
};

TEST_P(VizDamagedFileTest, TheWholeFileImports) {
    KVizScene* scene = nullptr;
    ASSERT_TRUE(Import(WriteScene(), scene));
    EXPECT_NE(scene->FindNodeByName("node5"), nullptr);
}

// A scene with nothing in it still has the sections after the header: it is no damaged file.
TEST_P(VizDamagedFileTest, AnEmptySceneImports) {
    const std::string path = Path("empty.viz");
    ASSERT_TRUE(Export(mManager->CreateKVizScene(), path, GetParam().index)) << mExportError;
    KVizScene* scene = nullptr;
    EXPECT_TRUE(Import(path, scene)) << mImportText;
}

TEST_P(VizDamagedFileTest, AFileCutShortFailsToImport) {
    const std::vector<char> whole = Bytes(WriteScene());
    for (const double kept : {0.3, 0.5, 0.8, 0.95}) {
        const std::string path = Path("cut.viz");
        Store(path, std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(whole.size() * kept)));
        KVizScene* scene = nullptr;
        EXPECT_FALSE(Import(path, scene)) << "kept " << kept;
        EXPECT_GE(mImportError, 0) << "kept " << kept;
    }
}

// Every top-level record's end offset overwritten with 0xFFFFFFFF, one at a time.
TEST_P(VizDamagedFileTest, ARecordEndingPastTheFileFailsToImport) {
    if (!GetParam().binary) GTEST_SKIP() << "text files have no record headers";
    const std::vector<char> whole = Bytes(WriteScene());
    int mutants = 0;
    for (const char* name : {"Objects", "Connections", "Takes", "Definitions"}) {
        const std::string tag = std::string(1, static_cast<char>(std::strlen(name))) + name;
        const auto found = std::search(whole.begin(), whole.end(), tag.begin(), tag.end());
        if (found == whole.end() || found - whole.begin() < 12) continue;
        std::vector<char> damaged = whole;
        const auto at = static_cast<std::size_t>(found - whole.begin()) - 12;
        std::memset(damaged.data() + at, 0xFF, 4);
        const std::string path = Path("damaged.viz");
        Store(path, damaged);
        KVizScene* scene = nullptr;
        EXPECT_FALSE(Import(path, scene)) << name;
        ++mutants;
    }
    EXPECT_GE(mutants, 1);
}

// The position of the first line holding the text, at its first character that is not a blank.
std::size_t LineStartOf(const std::vector<char>& bytes, const std::string& text) {
    const auto found = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    if (found == bytes.end()) {
        ADD_FAILURE() << text;
        return 0;
    }
    std::size_t at = static_cast<std::size_t>(found - bytes.begin());
    while (at > 0 && bytes[at - 1] != '\n') --at;
    while (bytes[at] == ' ' || bytes[at] == '\t') ++at;
    return at;
}

// A zero byte in a text file is damage wherever it stands in a line: taken as the end of the
// text, it would drop the rest of the file and import what came before as a whole scene.
TEST_P(VizDamagedFileTest, AZeroByteInATextLineFailsToImport) {
    if (GetParam().binary) GTEST_SKIP() << "zero bytes are part of binary files";
    const std::vector<char> whole = Bytes(WriteScene());
    const std::size_t objects = LineStartOf(whole, GetParam().firstOfScene);
    const std::size_t header = LineStartOf(whole, "VIZHeaderExtension");
    const struct {
        const char* where;
        std::size_t at;
    } cases[] = {{"start of the scene's first line", objects},
                 {"inside its name", objects + 3},
                 {"further in that line", objects + 10},
                 {"inside the header extension line", header + 5},
                 {"inside the first line", 5}};
    for (const auto& c : cases) {
        std::vector<char> damaged = whole;
        damaged[c.at] = '\0';
        ExpectCorrupted(damaged, c.where);
    }
}

// A name with a '"' of its own (the writer never makes one) unpairs the quotes of its line.
TEST_P(VizDamagedFileTest, ANameWithAnUnescapedQuoteFailsToImport) {
    if (GetParam().binary) GTEST_SKIP() << "binary texts carry their length";
    std::vector<char> damaged = Bytes(WriteScene());
    const std::string name = "node2\"";
    const auto found = std::search(damaged.begin(), damaged.end(), name.begin(), name.end());
    ASSERT_NE(found, damaged.end());
    damaged.insert(found + 2, '"');
    ExpectCorrupted(damaged, "quote in a name");
}

// Cut at every line end of the first 700 bytes, and at byte counts between them: text that stops
// before the scene's sections is a damaged file, not an empty scene.
TEST_P(VizDamagedFileTest, ATextCutBeforeTheSceneFailsToImport) {
    if (GetParam().binary) GTEST_SKIP() << "binary files are cut in the test above";
    const std::vector<char> whole = Bytes(WriteScene());
    const std::size_t scene = LineStartOf(whole, GetParam().firstOfScene);
    const std::size_t stop = std::min<std::size_t>(700, scene);
    for (std::size_t kept = 1; kept < stop; ++kept) {
        if (whole[kept - 1] != '\n' && kept % 50 != 0) continue;
        ExpectCorrupted(std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(kept)),
                        "kept " + std::to_string(kept));
    }
}

// A record whose end offset reads 0 is not the null record that closes a block: that one is 13
// zero bytes ending exactly at its parent's end.
TEST_P(VizDamagedFileTest, ARecordEndingAtZeroFailsToImport) {
    if (!GetParam().binary) GTEST_SKIP() << "text files have no record headers";
    const std::vector<char> whole = Bytes(WriteScene());
    for (const char* name : {"Objects", "Model", "FileId"}) {
        const std::string tag = std::string(1, static_cast<char>(std::strlen(name))) + name;
        const auto found = std::search(whole.begin(), whole.end(), tag.begin(), tag.end());
        if (found == whole.end() || found - whole.begin() < 12) {
            EXPECT_STREQ(name, "Objects") << "VIZ 5 files have no Objects record";
            continue;
        }
        const auto at = static_cast<std::size_t>(found - whole.begin()) - 12;
        for (const std::size_t zeroed : {4, 13}) {
            std::vector<char> damaged = whole;
            std::memset(damaged.data() + at, 0, zeroed);
            ExpectCorrupted(damaged, std::string(name) + " " + std::to_string(zeroed) + " bytes");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllVizLayouts, VizDamagedFileTest,
                         ::testing::Values(FormatCase{"Viz6Binary", 0, true, "Objects"},
                                           FormatCase{"Viz6Ascii", 1, false, "Objects:"},
                                           FormatCase{"Viz5Binary", 3, true, "Model"},
                                           FormatCase{"Viz5Ascii", 4, false,
                                                      "Model: \"Model::node0\""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
