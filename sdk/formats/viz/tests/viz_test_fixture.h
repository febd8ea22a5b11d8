#pragma once
// The frame most VIZ tests share: a temporary folder of the test's own, removed after it, a
// manager, the local time fixed (the writers stamp their files with it, and byte comparisons
// need the same stamp every run), and the plain write, export and read of a whole scene.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "io/kviz_exporter.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "platform/local_time.h"
#include "scene/kviz_scene.h"

namespace viz_test {

using OptionsChange = std::function<void(KVizStreamOptions&)>;

// The change of options that sets "EMBEDDED".
inline OptionsChange Embedded(bool embed) {
    return [embed](KVizStreamOptions& options) { options.GetOption("EMBEDDED").SetBool(embed); };
}

class VizFileTest : public ::testing::Test {
protected:
    // fixedTime false leaves the local time as it is.
    explicit VizFileTest(bool fixedTime = true) : mFixedTime(fixedTime) {}

    void SetUp() override {
        char pattern[] = "/tmp/trevane_viz_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        mRoot = made;
        mFolder = mRoot;
        mManager = std::make_unique<KVizSdkManager>();
        if (mFixedTime) {
            SYSTEMTIME fixed{2026, 12, 1, 14, 1, 2, 3, 456};
            PlatformFixLocalTime(&fixed);
        }
    }
    void TearDown() override {
        if (mFixedTime) PlatformFixLocalTime(nullptr);
        mManager.reset();
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }

    std::string Path(const std::string& name) const { return (mFolder / name).string(); }

    // Writes the scene with a writer of its own in the given mode, under the writer's options
    // changed by `change`, or under `given` when not null (the caller keeps them).
    template <class Writer>
    bool WriteWith(KVizScene* scene, const std::string& path, int mode,
                   const OptionsChange& change = {}, KVizStreamOptions* given = nullptr) {
        Writer writer(mManager.get(), nullptr);
        writer.SetFileMode(mode);
        if (!writer.FileCreate(path.c_str())) return false;
        KVizStreamOptions* options = given ? given : writer.GetWriteOptions();
        if (change) change(*options);
        const bool written = writer.Write(scene, options);
        if (!given) options->Destroy();
        return writer.FileClose() && written;
    }

    // Exports the scene through the registry's writer of the given index; the exporter's error in
    // mExportError.
    bool Export(KVizScene* scene, const std::string& path, int writerIndex,
                KVizStreamOptions* options = nullptr) {
        KVizExporter* exporter = KVizExporter::Create(mManager.get(), "");
        EXPECT_TRUE(exporter->Initialize(path.c_str()));
        const bool done = exporter->SetFileFormat(writerIndex) && exporter->Export(scene, options);
        mExportError = exporter->GetLastErrorID();
        exporter->Destroy();
        return done;
    }

    // Reads the file into a new scene under the reader's own options changed by `change`; null
    // when it cannot be opened or read.
    template <class Reader>
    KVizScene* Read(const std::string& path, Reader& reader, const OptionsChange& change = {}) {
        if (!reader.FileOpen(path.c_str())) return nullptr;
        KVizStreamOptions* options = reader.GetReadOptions(true);
        if (!options) return nullptr;
        if (change) change(*options);
        KVizScene* scene = mManager->CreateKVizScene();
        const bool read = reader.Read(scene, options);
        options->Destroy();
        return read ? scene : nullptr;
    }

    // The folder made for the test (removed after it), and the one Path names files in: the same
    // unless the test moves it below.
    std::filesystem::path mRoot;
    std::filesystem::path mFolder;
    std::unique_ptr<KVizSdkManager> mManager;
    int mExportError = -1;

private:
    bool mFixedTime;
};

}  // namespace viz_test
