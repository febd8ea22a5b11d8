// The VIZ field-file container against the C library floor, timed in the same run: a file of
// "Key" fields (an int64 time, a float and a short letter text each) and one array field of
// doubles is written, then opened and every value read back through the cursors. Binary files
// are compared with fwrite/fread of a file of the same size, text files with printf/strtod of the
// same numbers; enciphered files with the plain binary ones (their floor is the container itself).
// The "arrays" case writes only fields of doubles, as geometry does, against fwrite of the same
// bytes. Argument 0: 10^5 keys and 10^6 doubles (arrays: 6 * 10^5 doubles); argument 1: ten times
// as many. The read benchmarks also report the peak memory of one read beyond what the process
// held before, as a fraction of the file size (peak_over_file).
//
// Every benchmark makes what it needs itself, so that any order of the runs gives the same figures
// (--benchmark_enable_random_interleaving included).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file/kviz.h"

namespace {

struct Scale {
    int keys;
    int doubles;
};
const Scale kScales[] = {{100000, 1000000}, {1000000, 10000000}};
const int kArrayDoubles[] = {600000, 6000000};
constexpr int kArrayLength = 3000;  // doubles per field of the arrays case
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

enum Form { kBinary, kAscii, kEncrypted };
const char* const kFormNames[] = {"binary", "ascii", "encrypted"};

std::string PathOf(Form form, int scale, const char* what = "viz") {
    return Folder() + "/" + kFormNames[form] + std::to_string(scale) + "." + what;
}

void WriteFile(const std::string& path, Form form, const Scale& scale) {
    KViz viz;
    viz.CreateFile(path.c_str(), form != kAscii, form == kEncrypted, nullptr);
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

const std::string& Written(Form form, int scale) {
    static std::map<std::pair<Form, int>, std::string> files;
    std::string& path = files[{form, scale}];
    if (path.empty()) {
        path = PathOf(form, scale);
        WriteFile(path, form, kScales[scale]);
    }
    return path;
}

void WriteArrays(const std::string& path, int doubles) {
    KViz viz;
    viz.CreateFile(path.c_str(), true, false, nullptr);
    for (int done = 0; done < doubles; done += kArrayLength) {
        viz.FieldWriteBegin("Points");
        for (int i = done; i < done + kArrayLength && i < doubles; ++i) {
            viz.FieldWriteDouble(i * 0.001);
        }
        viz.FieldWriteEnd();
    }
    viz.CloseFile();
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

void BM_VizWrite(benchmark::State& state, Form form) {
    const int scale = static_cast<int>(state.range(0));
    const std::string path = PathOf(form, scale, "tmp");
    for (auto _ : state) WriteFile(path, form, kScales[scale]);
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
    std::remove(path.c_str());
}

void BM_VizRead(benchmark::State& state, Form form) {
    const std::string& path = Written(form, static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ReadFile(path));
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
    state.counters["peak_over_file"] = PeakOverFile(path);
}

void BM_VizWriteArrays(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const std::string path = Folder() + "/arrays" + std::to_string(scale) + ".tmp";
    for (auto _ : state) WriteArrays(path, kArrayDoubles[scale]);
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
    std::remove(path.c_str());
}

// fwrite of size bytes in 64 KiB pieces.
void FwriteFloor(benchmark::State& state, std::int64_t size) {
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
    std::remove(path.c_str());
}

// A file of the binary file's size.
void BM_FloorFwrite(benchmark::State& state) {
    FwriteFloor(state, SizeOf(Written(kBinary, static_cast<int>(state.range(0)))));
}

// A file of the arrays file's size: the doubles, their type bytes and the records' headers.
void BM_FloorFwriteArrays(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    static std::int64_t sizes[2] = {};
    if (sizes[scale] == 0) {
        const std::string path = Folder() + "/arrays" + std::to_string(scale) + ".viz";
        WriteArrays(path, kArrayDoubles[scale]);
        sizes[scale] = SizeOf(path);
        std::remove(path.c_str());
    }
    FwriteFloor(state, sizes[scale]);
}

void BM_FloorFread(benchmark::State& state) {
    const std::string& path = Written(kBinary, static_cast<int>(state.range(0)));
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
    const std::string& path = Written(kBinary, static_cast<int>(state.range(0)));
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

// The same numbers and letters as the text file, printed by the C library.
void PrintFloorText(std::FILE* file, const Scale& scale) {
    for (int i = 0; i < scale.keys; ++i) {
        std::fprintf(file, "Key: %lld,%f, \"%s\"\n", static_cast<long long>(i * kTicksPerFrame),
                     static_cast<double>(static_cast<float>(i) * 0.25f), kLetters[i & 3]);
    }
    std::fprintf(file, "Array: ");
    for (int i = 0; i < scale.doubles; ++i) std::fprintf(file, "%.15g,", i * 0.001);
}

void BM_FloorPrintf(benchmark::State& state) {
    const std::string path = Folder() + "/floor" + std::to_string(state.range(0)) + ".txt";
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "w");
        PrintFloorText(file, kScales[state.range(0)]);
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
    std::remove(path.c_str());
}

// The text the printf floor prints, made here so that this floor never depends on another run.
std::string FloorText(int scale) {
    const std::string path = Folder() + "/strtod" + std::to_string(scale) + ".txt";
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return std::string();
    PrintFloorText(file, kScales[scale]);
    std::fclose(file);
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return text;
}

// Parses every number of the text; answers how many there were and their sum.
std::pair<std::int64_t, double> ParseFloorText(const std::string& text) {
    std::int64_t count = 0;
    double sum = 0.0;
    for (const char* p = text.c_str(); *p;) {
        char* end = nullptr;
        const double value = std::strtod(p, &end);
        if (end == p) {
            ++p;
        } else {
            sum += value;
            ++count;
            p = end;
        }
    }
    return {count, sum};
}

void BM_FloorStrtod(benchmark::State& state) {
    const Scale& scale = kScales[state.range(0)];
    const std::string text = FloorText(static_cast<int>(state.range(0)));
    // Two numbers per key and the array: the floor parses what the text reader parses.
    if (ParseFloorText(text).first != 2LL * scale.keys + scale.doubles) {
        state.SkipWithError("the floor text does not hold the numbers of the file");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ParseFloorText(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK_CAPTURE(BM_VizWrite, binary, kBinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFwrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VizWriteArrays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFwriteArrays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VizRead, binary, kBinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFreadFresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VizWrite, encrypted, kEncrypted)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VizRead, encrypted, kEncrypted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VizWrite, ascii, kAscii)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VizRead, ascii, kAscii)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorPrintf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorStrtod)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
