// TIFF images through the SDK next to the same libtiff calls made directly, timed in the same run:
// writing an RGBA picture one row per strip (Deflate or none) and reading it back strip by strip.
// Arguments: edge in pixels (4096 and about a tenth of its area, 1296), compression on (1) or off
// (0). Before timing, each floor is checked once to write and read the same pixels as the SDK.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "io/kviz_image_buffer.h"
#include "io/kviz_tiff.h"
#include "bench_sizes.h"

namespace {

// Measures image writing and reading as pairs of benchmarks, one through the SDK and one through
// bare libtiff. Each benchmark first builds a TiffBench, which makes a scratch folder, fills the
// picture and proves that both sides agree, all before the timed loop starts. The read benchmarks
// then write their input file, also untimed. The loops do only the file work, and Finish turns the
// iterations into a byte rate.
constexpr int kChannels = 4;

// A fresh folder under /tmp for one benchmark, removed with its files afterwards.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/trevane_bench_XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array. If it
        // fails, the folder name stays empty and the destructor removes nothing.
        mFolder = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing,
        // which would end the program from inside a destructor.
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    std::string Path(const char* name) const { return mFolder + "/" + name; }

private:
    std::string mFolder;
};

// A texture-like picture: smooth gradients with a little noise, so that Deflate has work to do.
void Fill(KVizImageBuffer& image, int edge) {
    image.Init(edge, edge, true, KVizImageBuffer::eRGB, kChannels);
    std::uint8_t* pixels = image.GetPixels();
    // The seed is fixed, so every run compresses the same picture. It must not be zero: the shifts
    // and xors below would then give zero forever.
    std::uint32_t noise = 2463534242u;
    for (int y = 0; y < edge; ++y) {
        for (int x = 0; x < edge; ++x, pixels += kChannels) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // The gradient reaches 254 at the right edge (4095 * 255 / 4096) and the noise adds up
            // to 3; the cast keeps the low eight bits, so 257 becomes 1.
            pixels[0] = static_cast<std::uint8_t>(x * 255 / edge + (noise & 3));
            pixels[1] = static_cast<std::uint8_t>(y * 255 / edge + (noise >> 8 & 3));
            pixels[2] = static_cast<std::uint8_t>((x + y) * 127 / edge);
            pixels[3] = 255;
        }
    }
}

// The floor: libtiff called directly with the SDK's tags.
bool FloorWrite(const std::string& path, bool compress, const std::uint8_t* pixels, int edge) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(edge));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(edge));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kChannels);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION,
                 compress ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // TIFFSetField is variadic and converts nothing: resolutions are fetched as double, so an
    // integer 72 here would be misread.
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // RGB accounts for three of the four samples, so the fourth has to be declared. The tag takes
    // a count and a pointer to 16-bit values.
    const std::uint16_t alpha = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    const std::size_t row = std::size_t(edge) * kChannels;
    bool written = true;
    for (int r = 0; r < edge && written; ++r) {
        written = TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(pixels) + r * row,
                                    static_cast<std::uint32_t>(r), 0) >= 0;
    }
    // The flush stands first so that it runs even after a failed row. TIFFClose returns nothing,
    // so this is the last place a write error can be seen.
    written = TIFFFlush(tiff) && written;
    TIFFClose(tiff);
    return written;
}

// The floor: every strip of the file decoded into one block.
std::unique_ptr<std::uint8_t[]> FloorRead(const std::string& path, std::size_t& bytes) {
    bytes = 0;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // The defaulted getter supplies a value when the file lacks the tag; with the plain one the
    // zero would remain and the loop below would never advance.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const std::size_t row = std::size_t(width) * kChannels;
    bytes = row * height;
    // The block is left uninitialized, so no time goes into clearing it: 67,108,864 bytes at edge
    // 4096.
    std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[bytes]);
    for (std::uint32_t r = 0; r < height; r += rowsPerStrip) {
        // The last strip may be short: 10 rows in strips of 4 are read as 4, 4 and 2.
        const std::uint32_t rows = std::min(rowsPerStrip, height - r);
        TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, r, 0), pixels.get() + r * row,
                             static_cast<tmsize_t>(rows * row));
    }
    TIFFClose(tiff);
    return pixels;
}

// Once per benchmark: the SDK's file and the floor's decode to the source pixels, both ways.
bool SameWork(const Scratch& scratch, bool compress, KVizImageBuffer& source) {
    const std::string ours = scratch.Path("check_ours.tif");
    const std::string floor = scratch.Path("check_floor.tif");
    // The check is crossed: the floor reads the SDK's file and the SDK reads the floor's, so a
    // mistake shared by one side's writer and reader cannot hide.
    if (!KVizWriteTiffFile(ours.c_str(), compress, &source) ||
        !FloorWrite(floor, compress, source.GetPixels(), source.GetWidth())) {
        return false;
    }
    std::size_t bytes = 0;
    const auto floorPixels = FloorRead(ours, bytes);
    KVizImageBuffer back;
    // The sizes are compared before the pixels, so that neither memcmp runs past the end of a
    // shorter buffer.
    return KVizReadTiffFile(floor.c_str(), &back, false) && floorPixels &&
           bytes == source.GetPixelBytes() && back.GetPixelBytes() == bytes &&
           std::memcmp(floorPixels.get(), source.GetPixels(), bytes) == 0 &&
           std::memcmp(back.GetPixels(), source.GetPixels(), bytes) == 0;
}

void Finish(benchmark::State& state) {
    // Counts uncompressed pixel bytes, edge * edge * 4 per iteration, so the rates with and
    // without Deflate are comparable whatever the file size.
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(0) * kChannels);
}

class TiffBench {
public:
    explicit TiffBench(benchmark::State& state)
        : mEdge(static_cast<int>(state.range(0))), mCompress(state.range(1) != 0) {
        Fill(mImage, mEdge);
        // After SkipWithError the benchmark's timed loop runs no iterations, so a mismatch yields
        // an error instead of a time.
        if (!SameWork(mScratch, mCompress, mImage)) state.SkipWithError("not the same work");
    }
    std::string Path() const { return mScratch.Path("image.tif"); }

    Scratch mScratch;
    int mEdge;
    bool mCompress;
    KVizImageBuffer mImage;
};

void BM_TiffWriteFloor(benchmark::State& state) {
    TiffBench bench(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            FloorWrite(bench.Path(), bench.mCompress, bench.mImage.GetPixels(), bench.mEdge));
    }
    Finish(state);
}

void BM_KVizWriteTiffFile(benchmark::State& state) {
    TiffBench bench(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            KVizWriteTiffFile(bench.Path().c_str(), bench.mCompress, &bench.mImage));
    }
    Finish(state);
}

void BM_TiffReadFloor(benchmark::State& state) {
    TiffBench bench(state);
    // Both read benchmarks take a file written by the SDK, so they decode the same input.
    KVizWriteTiffFile(bench.Path().c_str(), bench.mCompress, &bench.mImage);
    for (auto _ : state) {
        std::size_t bytes = 0;
        benchmark::DoNotOptimize(FloorRead(bench.Path(), bytes));
    }
    Finish(state);
}

void BM_KVizReadTiffFile(benchmark::State& state) {
    TiffBench bench(state);
    KVizWriteTiffFile(bench.Path().c_str(), bench.mCompress, &bench.mImage);
    for (auto _ : state) {
        // Declared inside the loop so that each read starts with a new image and its destruction
        // is timed, just as the floor allocates and frees its block in every iteration.
        KVizImageBuffer image;
        benchmark::DoNotOptimize(KVizReadTiffFile(bench.Path().c_str(), &image, false));
    }
    Finish(state);
}

void Sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"edge", "deflate"})->Unit(benchmark::kMillisecond);
    for (int compress : {0, 1}) {
        // The order matters: TiffBench takes range(0) as the edge and range(1) as the compression
        // flag. When only checking, the edges shrink to 40 and 12.
        for (int edge : {BenchScaled(4096), BenchScaled(1296)}) bench->Args({edge, compress});
    }
}

}  // namespace

BENCHMARK(BM_TiffWriteFloor)->Apply(Sizes);
BENCHMARK(BM_KVizWriteTiffFile)->Apply(Sizes);
BENCHMARK(BM_TiffReadFloor)->Apply(Sizes);
BENCHMARK(BM_KVizReadTiffFile)->Apply(Sizes);
