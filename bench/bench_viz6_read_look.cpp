// The VIZ 6 reader's look against floors timed in the same run.
// Look: n Phong materials and n textures with their fields set (argument 0: 10^3 of each, 1: 10^4),
// written once as a binary file; the reader fills a fresh scene, the floor opens the same file with
// the container and reads every value of every field through its cursors.
// Media: one clip whose file of s bytes is embedded (argument 0: 1 MB, 1: 10 MB); the reader
// extracts it into its media folder, the floor opens the file with the container, reads every
// value and fwrites the raw one into a new file, checked once to give the same file. Both remove
// their file after each round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file/kviz.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "io/kviz_image_buffer.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_own_temporary_file.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"
#include "scratch_folder.h"
#include "viz_read_floor.h"
#include "bench_sizes.h"

namespace {

const int kObjects[] = {BenchScaled(1000), BenchScaled(10000)};
const std::size_t kMediaBytes[] = {1000000, 10000000};

const std::string& Folder() {
    static const ScratchFolder scratch("viz6look");
    return scratch.Folder();
}

bool WriteScene(KVizSdkManager& manager, KVizScene* scene, const std::string& path, bool embed) {
    return viz_read_bench::WriteWith<KVizWriterViz6>(
        manager, scene, path,
        [embed](KVizStreamOptions& options) { options.GetOption("EMBEDDED").SetBool(embed); });
}

const std::string& LookFile(int size) {
    static std::string paths[2];
    if (paths[size].empty()) {
        KVizSdkManager manager;
        KVizScene* scene = manager.CreateKVizScene();
        for (int i = 0; i < kObjects[size]; ++i) {
            const std::string name = std::to_string(i);
            KVizSurfacePhong* material = KVizSurfacePhong::Create(&manager, ("m" + name).c_str());
            material->GetShininessExponent().Set(1.0 + i);
            scene->ConnectSrcObject(material);
            KVizTexture* texture = manager.CreateKVizTexture(("t" + name).c_str());
            texture->SetCropping(i, i + 2, i + 1, i + 3);
            texture->SetModelUVTranslation(KVizVec2(0.5 * i, 0.25));
            scene->ConnectSrcObject(texture);
        }
        const std::string path = Folder() + "/look" + std::to_string(size) + ".viz";
        if (WriteScene(manager, scene, path, false)) paths[size] = path;
    }
    return paths[size];
}

// Bytes no two positions of which look alike for long: the floor finds them by their start.
std::vector<char> MediaBytes(std::size_t size) {
    std::vector<char> bytes(size);
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

bool Put(const std::string& path, const char* bytes, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

std::vector<char> Get(const std::string& path) {
    std::vector<char> bytes;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::FILE* file = error ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    bytes.resize(size);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    std::fclose(file);
    return bytes;
}

const std::string& MediaFile(int size) {
    static std::string paths[2];
    if (paths[size].empty()) {
        const std::string media = Folder() + "/clip" + std::to_string(size) + ".raw";
        const std::vector<char> bytes = MediaBytes(kMediaBytes[size]);
        KVizSdkManager manager;
        KVizScene* scene = manager.CreateKVizScene();
        KVizVideo* video = KVizVideo::Create(&manager, "clip");
        video->SetFileName(media.c_str());
        scene->ConnectSrcObject(video);
        // A converter that takes the raw file as it is makes the writer embed it.
        KVizImageConverter* converter = manager.CreateKVizImageConverter();
        converter->RegisterConverter("raw", [](int direction, KString&, KVizImageBuffer* image) {
            if (direction != 0 || !image) return 1;
            image->Init(1, 1, false, 0, 3);
            return 0;
        });
        const std::string path = Folder() + "/media" + std::to_string(size) + ".viz";
        if (Put(media, bytes.data(), bytes.size()) && WriteScene(manager, scene, path, true)) {
            paths[size] = path;
        }
    }
    return paths[size];
}

// Reads the file into a scene of its own manager; the clip's file name, when there is one, and
// the bytes of that file when asked (taken while the manager, which removes the files it
// extracted when it goes, still lives).
bool ReadFile(const std::string& path, std::string* clip, std::vector<char>* clipBytes = nullptr) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    const bool read = viz_read_bench::ReadWith<KVizReaderViz6>(manager, scene, path);
    if (read && clip && scene->GetVideoCount() > 0) *clip = scene->GetVideo(0)->GetFileName();
    if (read && clip && clipBytes) *clipBytes = Get(*clip);
    return read;
}

void RemoveExtracted(const std::string& clip) {
    if (!KVizRemoveOwnTemporaryFile(KString(clip.c_str()))) return;
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(clip).parent_path(), ignored);
}

// Every value of every field of the open block and the blocks below it; raw values go to raw.
template <class Raw>
double ReadAllValues(KViz& viz, Raw raw) {
    auto forName = [&raw](const std::string&) {
        return [&raw](KViz& field) { return viz_read_bench::SumValues(field, [](double) {}, raw); };
    };
    return viz_read_bench::SumAllValues(viz, forName);
}

void BM_Viz6ReadLook(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = LookFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    for (auto _ : state) {
        if (!ReadFile(path, nullptr)) state.SkipWithError("read failed");
    }
    state.counters["objects"] = 2 * kObjects[size];
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_Viz6ReadLookFloor(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = LookFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    for (auto _ : state) {
        KViz viz;
        if (!viz.OpenFile(path.c_str(), false, true, nullptr)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(ReadAllValues(viz, [](const void*, int) {}));
        viz.CloseFile();
    }
    state.counters["objects"] = 2 * kObjects[size];
}

void BM_Viz6ReadMedia(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = MediaFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    for (auto _ : state) {
        std::string clip;
        if (!ReadFile(path, &clip) || clip.empty()) state.SkipWithError("read failed");
        RemoveExtracted(clip);
    }
    state.counters["MB"] = static_cast<double>(kMediaBytes[size]) / 1e6;
}

// Opens the scene file with the container, reads every value and writes each raw one to out.
bool FloorMedia(const std::string& path, const std::string& out) {
    KViz viz;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return false;
    bool written = false;
    ReadAllValues(viz, [&](const void* bytes, int length) {
        written = Put(out, static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    });
    viz.CloseFile();
    return written;
}

void BM_Viz6ReadMediaFloor(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& path = MediaFile(size);
    if (path.empty()) return state.SkipWithError("no file");
    const std::vector<char> media = MediaBytes(kMediaBytes[size]);
    const std::string out = Folder() + "/floor.raw";
    {
        std::string clip;
        std::vector<char> extracted;
        const bool same = ReadFile(path, &clip, &extracted) && FloorMedia(path, out) &&
                          extracted == Get(out) && extracted == media;
        RemoveExtracted(clip);
        if (!same) return state.SkipWithError("the floor does not write the reader's file");
    }
    for (auto _ : state) {
        if (!FloorMedia(path, out)) state.SkipWithError("floor failed");
        std::remove(out.c_str());
    }
    state.counters["MB"] = static_cast<double>(kMediaBytes[size]) / 1e6;
}

}  // namespace

BENCHMARK(BM_Viz6ReadLook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadLookFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadMedia)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz6ReadMediaFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
