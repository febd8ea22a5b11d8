// Large binary blocks are read level by level, their sub-blocks through a window of bounded size.
// Small windows make small files read so: whatever the window, and wherever its edges fall among
// the records, a file must give the same scene, and a damaged one the same failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file/kviz_field_list.h"
#include "io/kviz_importer.h"
#include "viz6_compare_takes.h"
#include "viz6_scene_compare.h"
#include "viz6_test_scene.h"
#include "viz_test_fixture.h"

// Named: the test programs are built as unity units, where other files have helpers of these
// names.
namespace read_window_test {

// The default size, restored after each test.
constexpr std::uint32_t kDefaultWindow = 1u << 20;

std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Store(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class VizReadWindowTest : public viz_test::VizFileTest {
protected:
    void TearDown() override {
        KVizFieldList::SetWindowBytes(kDefaultWindow);
        VizFileTest::TearDown();
    }

    // Imports the file with the given window; the importer's error text in mImportText.
    bool Import(const std::string& path, std::uint32_t window, KVizScene*& scene) {
        KVizFieldList::SetWindowBytes(window);
        KVizImporter* importer = KVizImporter::Create(mManager.get(), "");
        scene = mManager->CreateKVizScene();
        const bool done = importer->Initialize(path.c_str()) && importer->Import(scene, nullptr);
        mImportText = importer->GetLastErrorString();
        importer->Destroy();
        KVizFieldList::SetWindowBytes(kDefaultWindow);
        return done;
    }

    std::string WriteAnimated() {
        const std::string path = Path("animated.viz");
        KVizScene* scene = viz6_test::NodesScene(*mManager, 12, 30);
        EXPECT_TRUE(Export(scene, path, 0)) << mExportError;
        return path;
    }

    std::string mImportText;
};

// Windows smaller than a record, about a record, and a few objects: their edges fall inside
// headers, names, values and sub-blocks.
const std::uint32_t kWindows[] = {13, 40, 97, 700, 4096};

TEST_F(VizReadWindowTest, EveryWindowReadsTheSameScene) {
    const std::string path = WriteAnimated();
    KVizScene* whole = nullptr;
    ASSERT_TRUE(Import(path, kDefaultWindow, whole)) << mImportText;
    for (const std::uint32_t window : kWindows) {
        SCOPED_TRACE("window " + std::to_string(window));
        KVizScene* read = nullptr;
        ASSERT_TRUE(Import(path, window, read)) << mImportText;
        ASSERT_EQ(read->GetNodeCount(), whole->GetNodeCount());
        viz6_test::ExpectSameTree(*whole->GetRootNode(), *read->GetRootNode(), ~0u);
        viz6_test::ExpectSameTakes(*whole, *read);
        viz6_test::ExpectSameTakeNodes(*whole, *read);
    }
}

TEST_F(VizReadWindowTest, EveryWindowFailsADamagedFileAlike) {
    const std::vector<char> bytes = Bytes(WriteAnimated());
    std::vector<std::vector<char>> damaged;
    for (const double kept : {0.2, 0.5, 0.77, 0.93, 0.999}) {
        damaged.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * kept));
    }
    // A record's end past the file, and one reading 0 with more than zeros after it.
    for (const char* name : {"Objects", "Model", "Takes", "Take"}) {
        const std::string tag = std::string(1, static_cast<char>(std::strlen(name))) + name;
        const auto found = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
        ASSERT_NE(found, bytes.end()) << name;
        const auto at = static_cast<std::size_t>(found - bytes.begin()) - 12;
        damaged.push_back(bytes);
        std::memset(damaged.back().data() + at, 0xFF, 4);
        damaged.push_back(bytes);
        std::memset(damaged.back().data() + at, 0, 4);
    }
    const std::string path = Path("damaged.viz");
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        Store(path, damaged[i]);
        KVizScene* scene = nullptr;
        // The cut in the last bytes leaves only the section's trailer short: that one imports.
        const bool imported = Import(path, kDefaultWindow, scene);
        EXPECT_EQ(imported, i == 4) << "case " << i;
        const std::string expected = mImportText;
        for (const std::uint32_t window : kWindows) {
            EXPECT_EQ(Import(path, window, scene), imported)
                << "case " << i << ", window " << window;
            EXPECT_EQ(mImportText, expected) << "case " << i << ", window " << window;
        }
    }
}

}  // namespace read_window_test
