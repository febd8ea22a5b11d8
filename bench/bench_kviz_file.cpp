// The VIZ field-file container against the C library floor, timed in the same run: a file of
// "Key" fields (an int64 time, a float and a short letter text each) and one array field of
// doubles is written, then opened and every value read back through the cursors. The binary
// floors do the container's work on plain data: the writing floor lays out the same records
// (header, record headers patched once a record ends, typed values) in a buffer written with
// fwrite; the reading floor freads the file into a fresh buffer, walks its records and decodes
// every value of the same fields. Both are checked once to agree with the container (the floor's
// file reads back through the container to the same sum; the floor reads the container's file to
// the same sum). Text files are compared with printf/strtod of the same numbers; enciphered files
// with the plain binary ones (their floor is the container itself).
// The "arrays" case writes only fields of doubles, as geometry does, against fwrite of the same
// bytes. Argument 0: 10^5 keys and 10^6 doubles (arrays: 6 * 10^5 doubles), halved unless
// TREVANE_BENCH_LARGE is set; argument 1: ten times as many. The read benchmarks also report the peak memory of one read beyond what the process
// held before, as a fraction of the file size (peak_over_file).
//
// Every benchmark makes what it needs itself, so that any order of the runs gives the same figures
// (--benchmark_enable_random_interleaving included).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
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

#include "animation/kpiece_storage.h"
#include "bench_sizes.h"
#include "file/kviz.h"

namespace {

struct Scale {
    int keys;
    int doubles;
};
// Half the sizes by default, which keeps the program within two minutes; whole when asked.
const int kDivisor = BenchLargeSizes() ? 1 : 2;
const Scale kScales[] = {{BenchScaled(100000 / kDivisor), BenchScaled(1000000 / kDivisor)},
                         {BenchScaled(1000000 / kDivisor), BenchScaled(10000000 / kDivisor)}};
const int kArrayDoubles[] = {BenchScaled(600000 / kDivisor), BenchScaled(6000000 / kDivisor)};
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

// The values added to sum one after another. Out of line, so that the sum stays in a register
// rather than in the frame of a caller that calls out between its additions.
[[gnu::noinline]] double AddUp(const double* values, int count, double sum) {
    for (int i = 0; i < count; ++i) sum += values[i];
    return sum;
}

// Reads every value back; answers a checksum so that nothing is optimised away. The values go
// into the caller's memory, as readers of keys, points and indexes do, a few dozen at a time, and
// are summed there in the order of the file: a sum carried across a read call per value would stay
// in memory (a call may change every floating point register) and time that loop of the caller
// rather than the container.
double ReadFile(const std::string& path) {
    KViz viz;
    double sum = 0.0;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return -1.0;
    constexpr int kKeyChunk = 32;
    double keys[3 * kKeyChunk];
    for (int read = 0;; read = 0) {
        for (; read < 3 * kKeyChunk && viz.FieldReadBegin("Key"); read += 3) {
            keys[read] = static_cast<double>(viz.FieldReadTime().Get() & 0xff);
            keys[read + 1] = viz.FieldReadFloat();
            keys[read + 2] = viz.FieldReadString()[0];
            viz.FieldReadEnd();
        }
        sum = AddUp(keys, read, sum);
        if (read < 3 * kKeyChunk) break;
    }
    if (viz.FieldReadBegin("Array")) {
        constexpr int kChunk = 32;
        double values[kChunk];
        for (int left = viz.FieldReadGetValueCount(); left > 0; left -= kChunk) {
            const int count = std::min(left, kChunk);
            for (int i = 0; i < count; ++i) values[i] = viz.FieldReadDouble();
            sum = AddUp(values, count, sum);
        }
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
    // Chunks the key and piece pool keeps for a next read count in the resident size before the
    // read and would be taken again by it: they go back first, as the C library's do.
    KPieceStorage::ReleaseIdle();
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

// The binary record layout written by hand: the header, then records whose three header numbers
// (end offset, value count, value-list length) are patched once the record ends, as the container
// does, into a buffer written out with fwrite in 64 KiB pieces.
class FloorWriter {
public:
    explicit FloorWriter(const std::string& path) : mFile(std::fopen(path.c_str(), "wb")) {
        static const char kHeader[] = "Zudirod VIZ Binary  ";
        Bytes(kHeader, 20);
        const unsigned char tail[3] = {0x00, 0x1a, 0x00};
        Bytes(tail, 3);
        Number<std::uint32_t>(6100);
    }
    ~FloorWriter() {
        if (!mFile) return;
        EndRecord();
        const unsigned char null[13] = {};
        Bytes(null, 13);
        Flush();
        std::fclose(mFile);
    }
    void Begin(const char* name) {
        EndRecord();
        mRecord = Position();
        mCount = 0;
        mLength = 0;
        const unsigned char placeholders[12] = {};
        Bytes(placeholders, 12);
        const auto length = static_cast<unsigned char>(std::strlen(name));
        Bytes(&length, 1);
        Bytes(name, length);
    }
    template <class T>
    void Value(char type, T value) {
        Bytes(&type, 1);
        Number(value);
        ++mCount;
        mLength += 1 + sizeof(T);
    }
    void Text(const char* text) {
        const auto length = static_cast<std::uint32_t>(std::strlen(text));
        Value('S', length);
        Bytes(text, length);
        mLength += length;
    }

private:
    std::uint64_t Position() const { return mFlushed + mBuffer.size(); }
    void Bytes(const void* bytes, std::size_t count) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        mBuffer.insert(mBuffer.end(), p, p + count);
        if (mBuffer.size() >= (1u << 16)) Flush();
    }
    template <class T>
    void Number(T value) {
        Bytes(&value, sizeof value);
    }
    void Flush() {
        std::fwrite(mBuffer.data(), 1, mBuffer.size(), mFile);
        mFlushed += mBuffer.size();
        mBuffer.clear();
    }
    // The open record's header: in the buffer when it is still there, else in the file.
    void EndRecord() {
        if (mRecord == 0) return;
        const std::uint32_t header[3] = {static_cast<std::uint32_t>(Position()), mCount, mLength};
        if (mRecord >= mFlushed) {
            std::memcpy(mBuffer.data() + (mRecord - mFlushed), header, sizeof header);
        } else {
            Flush();
            std::fseek(mFile, static_cast<long>(mRecord), SEEK_SET);
            std::fwrite(header, 1, sizeof header, mFile);
            std::fseek(mFile, 0, SEEK_END);
        }
        mRecord = 0;
    }

    std::FILE* mFile;
    std::vector<unsigned char> mBuffer;
    std::uint64_t mFlushed = 0;
    std::uint64_t mRecord = 0;
    std::uint32_t mCount = 0;
    std::uint32_t mLength = 0;
};

void WriteFloorFile(const std::string& path, const Scale& scale) {
    FloorWriter floor(path);
    for (int i = 0; i < scale.keys; ++i) {
        floor.Begin("Key");
        floor.Value<std::int64_t>('L', i * kTicksPerFrame);
        floor.Value<float>('F', static_cast<float>(i) * 0.25f);
        floor.Text(kLetters[i & 3]);
    }
    floor.Begin("Array");
    for (int i = 0; i < scale.doubles; ++i) floor.Value<double>('D', i * 0.001);
}

template <class T>
T Load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The reading floor: the whole file into a fresh buffer, its top-level records walked and the
// values of the "Key" and "Array" records decoded by their type bytes, as ReadFile sums them.
double ReadFloorFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return -1.0;
    std::fseek(file, 0, SEEK_END);
    const auto size = static_cast<std::size_t>(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    const std::size_t got = std::fread(bytes.get(), 1, size, file);
    std::fclose(file);
    double sum = 0.0;
    for (std::size_t at = 27; at + 13 <= got;) {
        const std::uint32_t end = Load<std::uint32_t>(bytes.get() + at);
        if (end == 0 || end <= at || end > got) break;
        const std::uint32_t count = Load<std::uint32_t>(bytes.get() + at + 4);
        const unsigned nameLength = bytes[at + 12];
        const char* name = reinterpret_cast<const char*>(bytes.get() + at + 13);
        const unsigned char* value = bytes.get() + at + 13 + nameLength;
        if (nameLength == 3 && std::memcmp(name, "Key", 3) == 0 && count == 3) {
            sum += static_cast<double>(Load<std::int64_t>(value + 1) & 0xff);
            sum += Load<float>(value + 10);
            sum += static_cast<double>(value[14] == 'S' ? value[19] : 0);
        } else if (nameLength == 5 && std::memcmp(name, "Array", 5) == 0) {
            for (std::uint32_t v = 0; v < count; ++v, value += 9) {
                if (*value == 'D') sum += Load<double>(value + 1);
            }
        }
        at = end;
    }
    return sum;
}

// Once per size: the floors and the container agree on the files and the values.
bool FloorsAgree(int scale) {
    static int agreed[2] = {0, 0};
    if (agreed[scale] == 0) {
        const std::string path = Folder() + "/agree" + std::to_string(scale) + ".viz";
        WriteFloorFile(path, kScales[scale]);
        const double expected = ReadFile(Written(kBinary, scale));
        agreed[scale] = expected > 0.0 && ReadFile(path) == expected &&
                                ReadFloorFile(Written(kBinary, scale)) == expected
                            ? 1
                            : -1;
        std::remove(path.c_str());
    }
    return agreed[scale] == 1;
}

// The same records through the hand-made layout.
void BM_FloorWrite(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    if (!FloorsAgree(scale)) {
        state.SkipWithError("the floor and the container disagree");
        return;
    }
    const std::string path = Folder() + "/floor.bin";
    for (auto _ : state) WriteFloorFile(path, kScales[scale]);
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
    std::remove(path.c_str());
}

void BM_FloorRead(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    if (!FloorsAgree(scale)) {
        state.SkipWithError("the floor and the container disagree");
        return;
    }
    const std::string& path = Written(kBinary, scale);
    for (auto _ : state) benchmark::DoNotOptimize(ReadFloorFile(path));
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
}

// Only the doubles, in records of kArrayLength each, through the hand-made layout.
void WriteFloorArrays(const std::string& path, int doubles) {
    FloorWriter floor(path);
    for (int done = 0; done < doubles; done += kArrayLength) {
        floor.Begin("Points");
        for (int i = done; i < done + kArrayLength && i < doubles; ++i) {
            floor.Value<double>('D', i * 0.001);
        }
    }
}

// The doubles of every "Points" record of the file as the container reads them: how many, and
// their sum in file order; none when the file does not open.
std::pair<std::int64_t, double> ReadPoints(const std::string& path) {
    KViz viz;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return {0, 0.0};
    std::int64_t count = 0;
    double sum = 0.0;
    while (viz.FieldReadBegin("Points")) {
        for (int left = viz.FieldReadGetValueCount(); left > 0; --left, ++count) {
            sum += viz.FieldReadDouble();
        }
        viz.FieldReadEnd();
    }
    viz.CloseFile();
    return {count, sum};
}

void BM_FloorWriteArrays(benchmark::State& state) {
    const int doubles = kArrayDoubles[state.range(0)];
    const std::string path = Folder() + "/floor_arrays.viz";
    for (auto _ : state) WriteFloorArrays(path, doubles);
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
    // Checked once: the container reads the same doubles from the floor's file as from its own.
    const std::string container = Folder() + "/arrays_check.viz";
    WriteArrays(container, doubles);
    const std::pair<std::int64_t, double> mine = ReadPoints(container);
    const bool same = mine.first == doubles && ReadPoints(path) == mine;
    std::remove(container.c_str());
    std::remove(path.c_str());
    if (!same) state.SkipWithError("the floor does not write the container's doubles");
}

// The bare copy: fread of the file into a buffer made once, what no reader can go below.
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

// The same numbers and letters as the text file, printed by the C library.
void PrintFloorText(std::FILE* file, const Scale& scale) {
    for (int i = 0; i < scale.keys; ++i) {
        std::fprintf(file, "Key: %lld,%f, \"%s\"\n", static_cast<long long>(i * kTicksPerFrame),
                     static_cast<double>(static_cast<float>(i) * 0.25f), kLetters[i & 3]);
    }
    std::fprintf(file, "Array: ");
    for (int i = 0; i < scale.doubles; ++i) std::fprintf(file, "%.15g,", i * 0.001);
}

// The sum ReadFile makes of a file, made from the printf floor's text: each key's time (its low
// byte), value and letter, then every double of the array.
double FloorTextSum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    double sum = 0.0;
    for (std::string line; std::getline(in, line);) {
        long long time = 0;
        float value = 0.0f;
        char letter = 0;
        if (std::sscanf(line.c_str(), "Key: %lld,%f, \"%c", &time, &value, &letter) == 3) {
            sum += static_cast<double>(time & 0xff) + value + letter;
        } else if (line.rfind("Array: ", 0) == 0) {
            for (const char* p = line.c_str() + 7; *p;) {
                char* end = nullptr;
                const double number = std::strtod(p, &end);
                if (end == p) break;
                sum += number;
                p = *end == ',' ? end + 1 : end;
            }
        }
    }
    return sum;
}

void BM_FloorPrintf(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const std::string path = Folder() + "/floor" + std::to_string(scale) + ".txt";
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "w");
        PrintFloorText(file, kScales[scale]);
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
    // Checked once, at the smaller size: the text holds the values the container's text file
    // reads back to (printed to 15 digits, so their sum within a rounding).
    if (scale == 0) {
        const double mine = ReadFile(Written(kAscii, scale));
        const double floor = FloorTextSum(path);
        if (!(mine > 0.0) || std::fabs(floor - mine) > 1e-9 * mine) {
            state.SkipWithError("the floor does not print the container's values");
        }
    }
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
BENCHMARK(BM_FloorWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VizWriteArrays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorWriteArrays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VizRead, binary, kBinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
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
