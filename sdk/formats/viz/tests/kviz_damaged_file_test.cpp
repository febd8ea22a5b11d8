// Files damaged after they were written: cut short, or with a record header overwritten. The
// import must fail with the reader's error, never succeed with an empty or partial scene.
#include <gtest/gtest.h>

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
        importer->Destroy();
        return done;
    }

    std::string WriteScene() {
        const std::string path = Path("whole.viz");
        KVizScene* scene = viz6_test::NodesScene(*mManager, 6, 4);
        EXPECT_TRUE(Export(scene, path, GetParam().index)) << mExportError;
        return path;
    }

    int mImportError = -1;
};

TEST_P(VizDamagedFileTest, TheWholeFileImports) {
    KVizScene* scene = nullptr;
    ASSERT_TRUE(Import(WriteScene(), scene));
    EXPECT_NE(scene->FindNodeByName("node5"), nullptr);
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

INSTANTIATE_TEST_SUITE_P(AllVizLayouts, VizDamagedFileTest,
                         ::testing::Values(FormatCase{"Viz6Binary", 0, true},
                                           FormatCase{"Viz6Ascii", 1, false},
                                           FormatCase{"Viz5Binary", 3, true},
                                           FormatCase{"Viz5Ascii", 4, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
