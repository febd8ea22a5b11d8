// The VIZ field-file container against the C library floor, timed in the same run: a file of
// "Key" fields (an int64 time, a float and a short letter text each) and one array field of
// doubles is written, then opened and every value read back through the cursors. Binary files
// are compared with fwrite/fread of a file of the same size, text files with printf/strtod of the
// same numbers. Argument 0: 10^5 keys and 10^6 doubles; argument 1: ten times as many. The read
// benchmarks also report the peak memory of one read beyond what the process held before, as a
// fraction of the file size (peak_over_file).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file/kviz.h"

namespace {

struct Scale {
    int keys;
    int doubles;
};
const Scale kScales[] = {{100000, 1000000}, {1000000, 10000000}};
const char* const kLetters[] = {"L", "C", "U", "K"};
constexpr std::int64_t kTicksPerFrame = 1539538600LL;

// A fresh folder under /tmp for the run's files, removed with them when the program ends.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/trevane_bench_viz_XXXXXX";
        mFolder = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    const std::string& Folder() const { return mFolder; }

private:
    std::string mFolder;
};

std::string Folder() {
    static const Scratch scratch;
    return scratch.Folder();
}

std::string PathOf(bool binary, int scale, const char* what = "viz") {
    return Folder() + "/" + (binary ? "binary" : "ascii") + std::to_string(scale) + "." + what;
}

void WriteFile(const std::string& path, bool binary, const Scale& scale) {
    KViz viz;
    viz.CreateFile(path.c_str(), binary, false, nullptr);
    for (int i = 0; i < scale.keys; ++i) {
        viz.FieldWriteBegin("Key");
        viz.FieldWriteInt64(i * kTicksPerFrame);
        viz.FieldWriteFloat(static_cast<float>(i) * 0.25f);
        viz.FieldWriteString(kLetters[i & 3]);
        viz.FieldWriteEnd();
    }
    viz.FieldWriteBegin("Array");
    for (int i = 0; i < scale.doubles; ++i) viz.FieldWriteDouble(i * 0.001);
    viz.FieldWriteEnd();
    viz.CloseFile();
}

// Reads every value back; answers a checksum so that nothing is optimised away.
double ReadFile(const std::string& path) {
    KViz viz;
    double sum = 0.0;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return -1.0;
    while (viz.FieldReadBegin("Key")) {
        sum += static_cast<double>(viz.FieldReadTime().Get() & 0xff);
        sum += viz.FieldReadFloat();
        sum += viz.FieldReadString()[0];
        viz.FieldReadEnd();
    }
    if (viz.FieldReadBegin("Array")) {
        for (int n = viz.FieldReadGetValueCount(); n > 0; --n) sum += viz.FieldReadDouble();
        viz.FieldReadEnd();
    }
    viz.CloseFile();
    return sum;
}

const std::string& Written(bool binary, int scale) {
    static std::map<std::pair<bool, int>, std::string> files;
    std::string& path = files[{binary, scale}];
    if (path.empty()) {
        path = PathOf(binary, scale);
        WriteFile(path, binary, kScales[scale]);
    }
    return path;
}

std::int64_t SizeOf(const std::string& path) {
    std::error_code error;
    return static_cast<std::int64_t>(std::filesystem::file_size(path, error));
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

// Peak resident memory of one read beyond what the process held before it.
double PeakOverFile(const std::string& path) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS:");
    benchmark::DoNotOptimize(ReadFile(path));
    const long peak = StatusKb("VmHWM:");
    return static_cast<double>(peak - before) * 1024.0 / static_cast<double>(SizeOf(path));
}

void BM_VizWrite(benchmark::State& state, bool binary) {
    const int scale = static_cast<int>(state.range(0));
    const std::string path = PathOf(binary, scale, "tmp");
    for (auto _ : state) WriteFile(path, binary, kScales[scale]);
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
    std::remove(path.c_str());
}

void BM_VizRead(benchmark::State& state, bool binary) {
    const std::string& path = Written(binary, static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ReadFile(path));
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
    state.counters["peak_over_file"] = PeakOverFile(path);
}

// fwrite of a block of the binary file's size, in 64 KiB pieces.
void BM_FloorFwrite(benchmark::State& state) {
    const std::int64_t size = SizeOf(Written(true, static_cast<int>(state.range(0))));
    const std::vector<char> chunk(1 << 16, 'x');
    const std::string path = Folder() + "/floor.bin";
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        for (std::int64_t left = size; left > 0; left -= static_cast<std::int64_t>(chunk.size())) {
            std::fwrite(chunk.data(), 1, std::min<std::int64_t>(left, chunk.size()), file);
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_FloorFread(benchmark::State& state) {
    const std::string& path = Written(true, static_cast<int>(state.range(0)));
    std::vector<char> buffer(static_cast<std::size_t>(SizeOf(path)));
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), file));
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
}

// What any reader of a whole file pays beside the copy: a buffer of its size, fresh each time.
void BM_FloorFreadFresh(benchmark::State& state) {
    const std::string& path = Written(true, static_cast<int>(state.range(0)));
    const auto size = static_cast<std::size_t>(SizeOf(path));
    for (auto _ : state) {
        std::unique_ptr<char[]> buffer(new char[size]);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.get(), 1, size, file));
        std::fclose(file);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
}

// The same numbers and letters as the text file, printed and parsed by the C library.
void BM_FloorPrintf(benchmark::State& state) {
    const Scale& scale = kScales[state.range(0)];
    const std::string path = Folder() + "/floor.txt";
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "w");
        for (int i = 0; i < scale.keys; ++i) {
            std::fprintf(file, "Key: %lld,%f, \"%s\"\n", static_cast<long long>(i * kTicksPerFrame),
                         static_cast<double>(static_cast<float>(i) * 0.25f), kLetters[i & 3]);
        }
        std::fprintf(file, "Array: ");
        for (int i = 0; i < scale.doubles; ++i) std::fprintf(file, "%.15g,", i * 0.001);
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
}

void BM_FloorStrtod(benchmark::State& state) {
    const std::string path = Folder() + "/floor.txt";
    const std::string text = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    for (auto _ : state) {
        double sum = 0.0;
        for (const char* p = text.c_str(); *p;) {
            char* end = nullptr;
            const double value = std::strtod(p, &end);
            if (end == p) {
                ++p;
            } else {
                sum += value;
                p = end;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK_CAPTURE(BM_VizWrite, binary, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFwrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VizRead, binary, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFreadFresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VizWrite, ascii, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VizRead, ascii, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Each strtod run reads the text of the printf run just before it.
BENCHMARK(BM_FloorPrintf)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorStrtod)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorPrintf)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorStrtod)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
