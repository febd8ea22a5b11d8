// Appending single characters and replacing matches one call at a time must cost time linear in
// the text, each next to std::string doing the same, its floor in the same run, checked once to
// leave the same text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <string>

#include "core/support/kstring.h"
#include "bench_sizes.h"

namespace {

// Freed memory stays in the process and large blocks come from the heap, so that the floor does
// not pay a fresh mapping (and its page faults) at every growth while the SDK's realloc does not.
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

std::string AppendedText(int count) {
    KString s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('a' + i % 26);
    return std::string(s.Buffer(), static_cast<std::size_t>(s.GetLen()));
}

std::string AppendedFloorText(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

bool SameAppended(int count) {
    static std::map<int, bool> checked;
    const auto known = checked.find(count);
    if (known != checked.end()) return known->second;
    return checked[count] = AppendedText(count) == AppendedFloorText(count);
}

void BM_KStringAppendChars(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KString s;
        for (int i = 0; i < count; ++i) s += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(s.Buffer());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_StdStringAppendChars(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    if (!SameAppended(count)) {
        state.SkipWithError("the floor's text is not the KString's");
        return;
    }
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < count; ++i) s += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// A path-like text of 4 KB with a separator every 8 characters, every separator replaced by one
// of another length in a loop of calls, each going on after the previous replacement.
std::string SeparatedText() {
    std::string text;
    while (text.size() < 4000) text += "segment/";
    return text;
}

std::string ReplacedText(const std::string& text, const char* replacement) {
    const int length = static_cast<int>(std::string(replacement).size());
    KString s(text.c_str());
    int start = 0;
    while (s.FindAndReplace("/", replacement, start)) start = s.Find(replacement, start) + length;
    return std::string(s.Buffer(), static_cast<std::size_t>(s.GetLen()));
}

std::string ReplacedFloorText(const std::string& text, const std::string& replacement) {
    std::string s = text;
    for (auto at = s.find('/'); at != std::string::npos && at < 4096;
         at = s.find('/', at + replacement.size())) {
        s.replace(at, 1, replacement);
    }
    return s;
}

bool SameReplaced(int which) {
    static std::map<int, bool> checked;
    const auto known = checked.find(which);
    if (known != checked.end()) return known->second;
    const char* replacement = which == 0 ? "\\" : "::";
    return checked[which] = ReplacedText(SeparatedText(), replacement) ==
                            ReplacedFloorText(SeparatedText(), replacement);
}

void BM_KStringFindAndReplaceAll(benchmark::State& state) {
    const std::string text = SeparatedText();
    const char* replacement = state.range(0) == 0 ? "\\" : "::";
    const int length = static_cast<int>(std::string(replacement).size());
    for (auto _ : state) {
        KString s(text.c_str());
        int start = 0;
        while (s.FindAndReplace("/", replacement, start))
            start = s.Find(replacement, start) + length;
        benchmark::DoNotOptimize(s.Buffer());
    }
}

void BM_StdStringReplaceAll(benchmark::State& state) {
    if (!SameReplaced(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the floor's text is not the KString's");
        return;
    }
    const std::string text = SeparatedText();
    const std::string replacement = state.range(0) == 0 ? "\\" : "::";
    for (auto _ : state) {
        std::string s = text;
        for (auto at = s.find('/'); at != std::string::npos && at < 4096;
             at = s.find('/', at + replacement.size())) {
            s.replace(at, 1, replacement);
        }
        benchmark::DoNotOptimize(s.data());
    }
}

}  // namespace

BENCHMARK(BM_StdStringAppendChars)
    ->Arg(BenchScaled(100000))
    ->Arg(BenchScaled(1000000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KStringAppendChars)
    ->Arg(BenchScaled(100000))
    ->Arg(BenchScaled(1000000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdStringReplaceAll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KStringFindAndReplaceAll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
