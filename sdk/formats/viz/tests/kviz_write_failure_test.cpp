// Writes that cannot finish: a file-size limit just under the file's size makes the last flush of
// the container fail, as a full disk would. The write must fail, name the file, and leave the
// file that was there before untouched, with no work file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "viz6_test_scene.h"
#include "viz_test_fixture.h"

namespace {

// Lowers the process's file-size limit for its life; SIGXFSZ ignored so that the write answers
// an error instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mSaved);
        mHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = mSaved;
        lowered.rlim_cur = bytes;
        mLowered = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mSaved);
        signal(SIGXFSZ, mHandler);
    }
    bool Lowered() const { return mLowered; }

private:
    rlimit mSaved{};
    void (*mHandler)(int) = nullptr;
    bool mLowered = false;
};

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct WriterCase {
    const char* name;
    int index;  // registry writer index
};

class VizWriteFailureTest : public viz_test::VizFileTest,
                            public ::testing::WithParamInterface<WriterCase> {};

TEST_P(VizWriteFailureTest, LastFlushFailingKeepsTheOldFileAndFails) {
    KVizScene* scene = viz6_test::NodesScene(*mManager, 2, 3);
    const std::string path = Path("scene.viz");
    ASSERT_TRUE(Export(scene, path, GetParam().index));
    const auto size = std::filesystem::file_size(path);
    ASSERT_GT(size, 16u);

    const std::string old = "the user's previous file";
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
    }
    for (const rlim_t limit : {static_cast<rlim_t>(size - 1), static_cast<rlim_t>(size / 2)}) {
        bool written = true;
        {
            FileSizeLimit limited(limit);
            ASSERT_TRUE(limited.Lowered());
            written = Export(scene, path, GetParam().index);
        }
        EXPECT_FALSE(written) << "limit " << limit;
        EXPECT_EQ(Contents(path), old) << "limit " << limit;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder)) {
            EXPECT_EQ(entry.path().filename(), "scene.viz") << "left behind: " << entry.path();
        }
    }
    // The same write with room succeeds and gives the first file's size.
    ASSERT_TRUE(Export(scene, path, GetParam().index));
    EXPECT_EQ(std::filesystem::file_size(path), size);
}

TEST_P(VizWriteFailureTest, FailedCloseNamesTheFile) {
    KVizScene* scene = viz6_test::NodesScene(*mManager, 1, 2);
    const std::string path = Path("named.viz");
    ASSERT_TRUE(Export(scene, path, GetParam().index));
    const auto size = std::filesystem::file_size(path);
    KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    bool written = true;
    {
        FileSizeLimit limited(size - 1);
        written = exporter->SetFileFormat(GetParam().index) && exporter->Export(scene, nullptr);
    }
    EXPECT_FALSE(written);
    EXPECT_NE(std::string(exporter->GetLastErrorString()).find(path), std::string::npos)
        << exporter->GetLastErrorString();
    exporter->Destroy();
}

INSTANTIATE_TEST_SUITE_P(AllVizWriters, VizWriteFailureTest,
                         ::testing::Values(WriterCase{"Viz6Binary", 0}, WriterCase{"Viz6Ascii", 1},
                                           WriterCase{"Viz6Encrypted", 2},
                                           WriterCase{"Viz5Binary", 3}, WriterCase{"Viz5Ascii", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
