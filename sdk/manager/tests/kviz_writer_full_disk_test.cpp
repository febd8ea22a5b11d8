// Every writer on a disk that fills up during the write: a file-size limit far below the file's
// size makes the writes fail as a full disk would. The export must fail and leave the user's
// earlier file of that name as it was, with nothing else left in the folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "io/kviz_exporter.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace writer_full_disk_test {

// Lowers the process's file-size limit while it lives; SIGXFSZ is ignored so that a write past
// the limit fails with an error instead of ending the process.
class LowFileSizeLimit {
public:
    explicit LowFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mSaved);
        mHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = mSaved;
        lowered.rlim_cur = bytes;
        mLowered = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~LowFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mSaved);
        signal(SIGXFSZ, mHandler);
    }
    LowFileSizeLimit(const LowFileSizeLimit&) = delete;
    LowFileSizeLimit& operator=(const LowFileSizeLimit&) = delete;
    bool Lowered() const { return mLowered; }

private:
    rlimit mSaved{};
    void (*mHandler)(int) = SIG_DFL;
    bool mLowered = false;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WriterFullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trevane_full_disk_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
        mScene = mManager.CreateKVizScene();
        // Forty meshes of a strip of quads: tens of kilobytes in every format.
        for (int m = 0; m < 40; ++m) {
            KVizMesh* mesh = KVizMesh::Create(&mManager, "");
            mesh->InitControlPoints(60);
            for (int i = 0; i < 60; ++i)
                mesh->GetControlPoints()[i] = KVizVec4(i / 2 + 0.125 * m, i % 2, 0.5 * m);
            for (int i = 0; i + 3 < 60; i += 2) {
                mesh->BeginPolygon();
                for (const int corner : {i, i + 2, i + 3, i + 1}) mesh->AddPolygon(corner);
            }
            KVizNode* node = mManager.CreateKVizNode(("Strip" + std::to_string(m)).c_str());
            node->SetNodeAttribute(mesh);
            mScene->GetRootNode()->AddChild(node);
        }
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    bool Export(const std::string& path, int writer, std::string* error = nullptr) {
        KVizExporter* exporter = KVizExporter::Create(&mManager, "");
        const bool written = exporter->Initialize(path.c_str()) && exporter->SetFileFormat(writer) &&
                             exporter->Export(mScene);
        if (error) *error = exporter->GetLastErrorString();
        exporter->Destroy();
        return written;
    }

    KVizSdkManager mManager;
    KVizScene* mScene = nullptr;
    std::string mFolder;
};

TEST_F(WriterFullDiskTest, AFailedWriteKeepsTheEarlierFile) {
    const struct {
        int writer;
        const char* name;
    } cases[] = {{0, "scene.viz"}, {1, "ascii.viz"}, {4, "old.viz"}, {5, "scene.dxf"},
                 {6, "scene.3ds"}, {7, "scene.obj"}, {8, "scene.dae"}};
    constexpr rlim_t kLimit = 4096;
    const std::string earlier = "the user's earlier file\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = mFolder + "/whole_" + c.name;
        ASSERT_TRUE(Export(whole, c.writer));
        ASSERT_GT(std::filesystem::file_size(whole), 4 * kLimit) << "the limit must cut the file";
        std::filesystem::remove(whole);
        std::filesystem::remove(mFolder + "/whole_scene.mtl");

        const std::string path = mFolder + "/" + c.name;
        std::ofstream(path, std::ios::binary) << earlier;
        bool written = true;
        std::string error;
        {
            LowFileSizeLimit limit(kLimit);
            ASSERT_TRUE(limit.Lowered());
            written = Export(path, c.writer, &error);
        }
        EXPECT_FALSE(written);
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(ReadAll(path) == earlier) << "the earlier file was replaced";
        for (const auto& entry : std::filesystem::directory_iterator(mFolder))
            EXPECT_EQ(entry.path().string(), path) << "left behind";
        std::filesystem::remove(path);
    }
}

}  // namespace writer_full_disk_test
