// Streams of the file layer against the C library floor, timed in the same run: writing and
// reading through a plain file next to fwrite/fread, through a memory stream next to memcpy, and
// through the CRC and enciphering layers. Arguments: total bytes, chunk size. Files live in a
// fresh folder under /tmp and are deleted after each benchmark.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "core/support/kmemory.h"
#include "file/kcrc32.h"
#include "file/kcrc_file.h"
#include "file/kencrypted_file.h"
#include "file/kfile.h"
#include "file/kmemory_file.h"
#include "bench_sizes.h"

namespace {

// 64 MiB keeps the program within two minutes, a byte at a time included; 256 MiB when asked.
const std::int64_t kLarge = BenchScaled(BenchLargeSizes() ? 256 << 20 : 64 << 20);
const std::int64_t kSmall = kLarge / 10;

const std::vector<char>& Data() {
    static const std::vector<char> data = [] {
        std::vector<char> bytes(kLarge);
        std::uint32_t x = 2463534242u;
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        return bytes;
    }();
    return data;
}

// The bytes are made before any benchmark runs, so that no timing includes them.
[[maybe_unused]] const bool kDataReady = !Data().empty();

// A fresh folder under /tmp for one benchmark, removed with its files afterwards.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/trevane_bench_XXXXXX";
        mFolder = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    std::string Path(const char* name) const { return mFolder + "/" + name; }

private:
    std::string mFolder;
};

// Calls write(pointer, length) over size bytes of the data, chunk bytes at a time.
template <typename Write>
void InChunks(std::int64_t size, std::int64_t chunk, Write write) {
    const char* data = Data().data();
    for (std::int64_t at = 0; at < size; at += chunk) {
        write(data + at, static_cast<std::size_t>(std::min(chunk, size - at)));
    }
}

void WriteFile(const std::string& path, std::int64_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(Data().data(), 1, static_cast<std::size_t>(size), file);
    std::fclose(file);
}

void Finish(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// What each floor stands for: the layer that moves the same bytes in the same chunks.
enum Layer { kFileWrite, kFileRead, kMemoryWriteFixed, kMemoryWriteGrowable, kMemoryRead };

// The bytes the layer gives moving the first MiB of the data (all of it when shorter) in chunks
// of that size; what every floor gives is the data itself.
std::vector<char> LayerBytes(Layer layer, std::int64_t size, std::int64_t chunk) {
    std::vector<char> out;
    auto keep = [&out](const char* p, std::size_t n) { out.insert(out.end(), p, p + n); };
    std::vector<char> buffer(static_cast<std::size_t>(chunk));
    Scratch scratch;
    const std::string path = scratch.Path("check");
    if (layer == kFileWrite) {
        KFile file;
        file.OpenMode(path.c_str(), KFile::kWrite, false);
        InChunks(size, chunk, [&file](const char* p, std::size_t n) { file.Write(p, n); });
        file.Close();
        std::FILE* written = std::fopen(path.c_str(), "rb");
        if (!written) return out;
        out.resize(static_cast<std::size_t>(size) + 1);
        out.resize(std::fread(out.data(), 1, out.size(), written));
        std::fclose(written);
    } else if (layer == kFileRead) {
        WriteFile(path, size);
        KFile file;
        file.Open(path.c_str(), "rb");
        InChunks(size, chunk, [&](const char*, std::size_t n) {
            keep(buffer.data(), file.Read(buffer.data(), n));
        });
        file.Close();
    } else if (layer == kMemoryWriteFixed) {
        out.assign(static_cast<std::size_t>(size), 0);
        KMemoryFile file;
        file.SetBuffer(out.data(), static_cast<std::uint32_t>(out.size()), false);
        InChunks(size, chunk, [&file](const char* p, std::size_t n) { file.Write(p, n); });
    } else if (layer == kMemoryWriteGrowable) {
        KMemoryFile file;
        file.SetBuffer(KMemoryMalloc(16), 16, true);
        InChunks(size, chunk, [&file](const char* p, std::size_t n) { file.Write(p, n); });
        // The block holds what was written, then the room the last growth left.
        int room = 0;
        void* block = file.GetMemoryBuffer(room);
        if (block) keep(static_cast<const char*>(block), static_cast<std::size_t>(file.Tell()));
        file.Close();
        KMemoryFree(block);
    } else {
        KMemoryFile file;
        file.SetBuffer(const_cast<char*>(Data().data()), static_cast<std::uint32_t>(size), false);
        InChunks(size, chunk, [&](const char*, std::size_t n) {
            keep(buffer.data(), file.Read(buffer.data(), n));
        });
    }
    return out;
}

// Checked once per layer and chunk size: the layer gives what the floor gives.
bool SameAsTheFloor(benchmark::State& state, Layer layer) {
    static std::map<std::pair<Layer, std::int64_t>, bool> checked;
    const std::int64_t chunk = state.range(1);
    const auto known = checked.find({layer, chunk});
    if (known != checked.end() && known->second) return true;
    const std::int64_t size = std::min<std::int64_t>(std::int64_t{1} << 20, state.range(0));
    const std::vector<char> bytes = LayerBytes(layer, size, chunk);
    const bool same = static_cast<std::int64_t>(bytes.size()) == size &&
                      std::equal(bytes.begin(), bytes.end(), Data().begin());
    checked[{layer, chunk}] = same;
    if (!same) state.SkipWithError("the floor does not give the layer's bytes");
    return same;
}

void BM_FwriteFloor(benchmark::State& state) {
    if (!SameAsTheFloor(state, kFileWrite)) return;
    Scratch scratch;
    const std::string path = scratch.Path("f");
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        InChunks(state.range(0), state.range(1),
                 [file](const char* p, std::size_t n) { std::fwrite(p, 1, n, file); });
        std::fclose(file);
    }
    Finish(state);
}

void BM_KFileWrite(benchmark::State& state) {
    Scratch scratch;
    const std::string path = scratch.Path("f");
    for (auto _ : state) {
        KFile file;
        file.OpenMode(path.c_str(), KFile::kWrite, false);
        InChunks(state.range(0), state.range(1),
                 [&file](const char* p, std::size_t n) { file.Write(p, n); });
        file.Close();
    }
    Finish(state);
}

void BM_FreadFloor(benchmark::State& state) {
    if (!SameAsTheFloor(state, kFileRead)) return;
    Scratch scratch;
    const std::string path = scratch.Path("f");
    WriteFile(path, state.range(0));
    std::vector<char> buffer(static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        InChunks(state.range(0), state.range(1), [&](const char*, std::size_t n) {
            benchmark::DoNotOptimize(std::fread(buffer.data(), 1, n, file));
        });
        std::fclose(file);
    }
    Finish(state);
}

void BM_KFileRead(benchmark::State& state) {
    Scratch scratch;
    const std::string path = scratch.Path("f");
    WriteFile(path, state.range(0));
    std::vector<char> buffer(static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        KFile file;
        file.Open(path.c_str(), "rb");
        InChunks(state.range(0), state.range(1), [&](const char*, std::size_t n) {
            benchmark::DoNotOptimize(file.Read(buffer.data(), n));
        });
        file.Close();
    }
    Finish(state);
}

void BM_MemcpyWriteFloor(benchmark::State& state) {
    if (!SameAsTheFloor(state, kMemoryWriteFixed)) return;
    std::vector<char> target(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        char* at = target.data();
        InChunks(state.range(0), state.range(1), [&at](const char* p, std::size_t n) {
            std::memcpy(at, p, n);
            at += n;
        });
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_KMemoryFileWriteFixed(benchmark::State& state) {
    std::vector<char> target(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        KMemoryFile file;
        file.SetBuffer(target.data(), static_cast<std::uint32_t>(target.size()), false);
        InChunks(state.range(0), state.range(1),
                 [&file](const char* p, std::size_t n) { file.Write(p, n); });
        benchmark::ClobberMemory();
    }
    Finish(state);
}

// The floor of a growing stream: the same bytes copied into a block allocated for the run.
void BM_MemcpyFreshBlockFloor(benchmark::State& state) {
    if (!SameAsTheFloor(state, kMemoryWriteGrowable)) return;
    for (auto _ : state) {
        char* block = static_cast<char*>(KMemoryMalloc(static_cast<std::size_t>(state.range(0))));
        char* at = block;
        InChunks(state.range(0), state.range(1), [&at](const char* p, std::size_t n) {
            std::memcpy(at, p, n);
            at += n;
        });
        benchmark::DoNotOptimize(block);
        KMemoryFree(block);
    }
    Finish(state);
}

// The floor of growth: the same bytes copied into a C block that is doubled by realloc whenever
// it is full, as a growable stream's block is.
void BM_ReallocDoublingFloor(benchmark::State& state) {
    if (!SameAsTheFloor(state, kMemoryWriteGrowable)) return;
    for (auto _ : state) {
        std::size_t size = 16;
        std::size_t used = 0;
        char* block = static_cast<char*>(KMemoryMalloc(size));
        InChunks(state.range(0), state.range(1), [&](const char* p, std::size_t n) {
            if (used + n > size) {
                size = std::max(2 * size, used + n + 1);
                block = static_cast<char*>(KMemoryRealloc(block, size));
            }
            std::memcpy(block + used, p, n);
            used += n;
        });
        benchmark::DoNotOptimize(block);
        KMemoryFree(block);
    }
    Finish(state);
}

void BM_KMemoryFileWriteGrowable(benchmark::State& state) {
    for (auto _ : state) {
        KMemoryFile file;
        file.SetBuffer(KMemoryMalloc(16), 16, true);
        InChunks(state.range(0), state.range(1),
                 [&file](const char* p, std::size_t n) { file.Write(p, n); });
        int size = 0;
        void* const block = file.GetMemoryBuffer(size);
        // As a value: g++ with the sanitizers miscompiles the read-write form on this local.
        benchmark::DoNotOptimize(block);
        file.Close();
        KMemoryFree(block);
    }
    Finish(state);
}

void BM_MemcpyReadFloor(benchmark::State& state) {
    if (!SameAsTheFloor(state, kMemoryRead)) return;
    std::vector<char> buffer(static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        InChunks(state.range(0), state.range(1), [&buffer](const char* p, std::size_t n) {
            std::memcpy(buffer.data(), p, n);
            benchmark::ClobberMemory();
        });
    }
    Finish(state);
}

void BM_KMemoryFileRead(benchmark::State& state) {
    std::vector<char> buffer(static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        KMemoryFile file;
        file.SetBuffer(const_cast<char*>(Data().data()), static_cast<std::uint32_t>(state.range(0)),
                       false);
        InChunks(state.range(0), state.range(1), [&](const char*, std::size_t n) {
            benchmark::DoNotOptimize(file.Read(buffer.data(), n));
        });
    }
    Finish(state);
}

// Writing through the CRC layer and closing it, which reads the stream back for its trailer.
void BM_KCrcFileWrite(benchmark::State& state) {
    Scratch scratch;
    const std::string path = scratch.Path("f");
    for (auto _ : state) {
        KCrcFile file(0, nullptr, KChainedFile::kClosed, false);
        file.OpenMode(path.c_str(), KFile::kReadWrite, false);
        InChunks(state.range(0), state.range(1),
                 [&file](const char* p, std::size_t n) { file.Write(p, n); });
        file.Close();
    }
    Finish(state);
}

// Opening a stream with a trailer, checking it, and reading it through the layer.
void BM_KCrcFileRead(benchmark::State& state) {
    Scratch scratch;
    const std::string path = scratch.Path("f");
    {
        KCrcFile file(0, nullptr, KChainedFile::kClosed, false);
        file.OpenMode(path.c_str(), KFile::kReadWrite, false);
        file.Write(Data().data(), static_cast<std::size_t>(state.range(0)));
        file.Close();
    }
    std::vector<char> buffer(static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        KCrcFile file(0, nullptr, KChainedFile::kClosed, false);
        file.Open(path.c_str(), "rb");
        if (!file.IsValid()) state.SkipWithError("trailer rejected");
        InChunks(state.range(0), state.range(1), [&](const char*, std::size_t n) {
            benchmark::DoNotOptimize(file.Read(buffer.data(), n));
        });
        file.Close();
    }
    Finish(state);
}

std::uint32_t ReverseBits(std::uint32_t value, int bits) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i) reversed |= ((value >> i) & 1u) << (bits - 1 - i);
    return reversed;
}

// The layer's CRC (most significant bit first) is zlib's (least significant first) of the
// bit-mirrored bytes, mirrored: the same polynomial, the same table-driven work per byte.
bool ZlibAgrees(std::size_t size) {
    const auto* data = reinterpret_cast<const unsigned char*>(Data().data());
    std::vector<Bytef> mirrored(size);
    for (std::size_t i = 0; i < size; ++i) {
        mirrored[i] = static_cast<Bytef>(ReverseBits(data[i], 8));
    }
    const uLong zlib = crc32(0L, mirrored.data(), static_cast<uInt>(size));
    return ReverseBits(static_cast<std::uint32_t>(zlib), 32) ==
           (KCrc32Update(kCrc32Initial, data, size) ^ 0xffffffffu);
}

// The floor of the checksum: zlib's CRC-32 of as many bytes, checked once (on the first MiB) to
// compute the layer's CRC.
void BM_Crc32MemoryFloorZlib(benchmark::State& state) {
    static const bool agrees =
        ZlibAgrees(static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t{1} << 20, kLarge)));
    if (!agrees) {
        state.SkipWithError("zlib and the layer give other checksums");
        return;
    }
    const auto* bytes = reinterpret_cast<const Bytef*>(Data().data());
    const auto size = static_cast<uInt>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, bytes, size));
    Finish(state);
}

void BM_Crc32Memory(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            KCrc32Update(kCrc32Initial, Data().data(), static_cast<std::size_t>(state.range(0))));
    }
    Finish(state);
}

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_KEncryptedFileWrite(benchmark::State& state) {
    Scratch scratch;
    const std::string path = scratch.Path("f");
    for (auto _ : state) {
        KEncryptedFile file(kKey, 0, nullptr, KChainedFile::kClosed, false);
        file.OpenFileMode(path.c_str(), true, false);
        InChunks(state.range(0), state.range(1),
                 [&file](const char* p, std::size_t n) { file.Write(p, n); });
        file.Close();
    }
    Finish(state);
}

void BM_KEncryptedFileRead(benchmark::State& state) {
    Scratch scratch;
    const std::string path = scratch.Path("f");
    {
        KEncryptedFile file(kKey, 0, nullptr, KChainedFile::kClosed, false);
        file.OpenFileMode(path.c_str(), true, false);
        file.Write(Data().data(), static_cast<std::size_t>(state.range(0)));
        file.Close();
    }
    std::vector<char> buffer(static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        KEncryptedFile file(kKey, 0, nullptr, KChainedFile::kClosed, false);
        file.OpenFileMode(path.c_str(), false, false);
        InChunks(state.range(0), state.range(1), [&](const char*, std::size_t n) {
            benchmark::DoNotOptimize(file.Read(buffer.data(), n));
        });
        file.Close();
    }
    Finish(state);
}

// Each of the program's many cases is timed for a fifth of a second at least (not the library's
// half), which keeps the whole program within two minutes; a run that only checks takes the
// fewest iterations there are.
const double kMinSeconds = BenchChecksOnly() ? 1e-9 : 0.2;

void Streams(benchmark::internal::Benchmark* b) {
    for (std::int64_t size : {kSmall, kLarge}) {
        for (std::int64_t chunk : {1, 16, 65536}) b->Args({size, chunk});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinSeconds);
}

void LargeChunks(benchmark::internal::Benchmark* b) {
    for (std::int64_t size : {kSmall, kLarge}) b->Args({size, 65536});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinSeconds);
}

}  // namespace

BENCHMARK(BM_FwriteFloor)->Apply(Streams);
BENCHMARK(BM_KFileWrite)->Apply(Streams);
BENCHMARK(BM_FreadFloor)->Apply(Streams);
BENCHMARK(BM_KFileRead)->Apply(Streams);
BENCHMARK(BM_MemcpyWriteFloor)->Apply(Streams);
BENCHMARK(BM_KMemoryFileWriteFixed)->Apply(Streams);
BENCHMARK(BM_MemcpyFreshBlockFloor)->Apply(Streams);
BENCHMARK(BM_ReallocDoublingFloor)->Apply(Streams);
BENCHMARK(BM_KMemoryFileWriteGrowable)->Apply(Streams);
BENCHMARK(BM_MemcpyReadFloor)->Apply(Streams);
BENCHMARK(BM_KMemoryFileRead)->Apply(Streams);
BENCHMARK(BM_KCrcFileWrite)->Apply(Streams);
BENCHMARK(BM_KCrcFileRead)->Apply(Streams);
BENCHMARK(BM_Crc32Memory)
    ->Args({kSmall, 0})
    ->Args({kLarge, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds);
BENCHMARK(BM_Crc32MemoryFloorZlib)
    ->Args({kSmall, 0})
    ->Args({kLarge, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds);
BENCHMARK(BM_KEncryptedFileWrite)->Apply(LargeChunks)->Args({kSmall, 16});
BENCHMARK(BM_KEncryptedFileRead)->Apply(LargeChunks)->Args({kSmall, 16});
