#pragma once
// What the VIZ reader benchmarks share: reading a file into a scene with a reader, writing the
// scenes they read with a writer, and the floor that reads every value of every field of a file
// through the container's cursors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "file/kviz.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_scene.h"

namespace viz_read_bench {

// Writes the scene with a Writer; setUp may change the writer's options first.
template <class Writer, class SetUp>
bool WriteWith(KVizSdkManager& manager, KVizScene* scene, const std::string& path, SetUp setUp) {
    Writer writer(&manager, nullptr);
    if (!writer.FileCreate(path.c_str())) return false;
    KVizStreamOptions* options = writer.GetWriteOptions();
    setUp(*options);
    const bool written = writer.Write(scene, options);
    options->Destroy();
    return writer.FileClose() && written;
}

template <class Writer>
bool WriteWith(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    return WriteWith<Writer>(manager, scene, path, [](KVizStreamOptions&) {});
}

// Reads the file into the scene with a Reader, with the options the file gives when it gives any.
template <class Reader>
bool ReadWith(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    Reader reader(&manager, nullptr);
    if (!reader.FileOpen(path.c_str())) return false;
    KVizStreamOptions* options = reader.GetReadOptions(false);
    if (!options) options = reader.GetReadOptions(true);
    const bool read = options && reader.Read(scene, options);
    if (options) options->Destroy();
    return read;
}

// The names of the fields of the open block, each once.
inline std::vector<std::string> FieldNames(KViz& viz) {
    const int fields = viz.FieldReadGetCount();
    std::vector<std::string> names;
    for (int i = 0; i < fields; ++i) names.emplace_back(viz.FieldReadGetName(i));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// For a floor that reads raw values as numbers, as the container gives them.
struct NoRaw {};

// Every value of the open field, added up: strings count their length, raw values their size.
// Each number read as a double also goes to onNumber, each raw value to onRaw.
template <class OnNumber, class OnRaw = NoRaw>
double SumValues(KViz& viz, OnNumber onNumber, OnRaw onRaw = {}) {
    double sum = 0.0;
    for (int v = viz.FieldReadGetValueCount(); v > 0; --v) {
        const char type = viz.FieldReadGetValueType();
        if constexpr (!std::is_same_v<OnRaw, NoRaw>) {
            if (type == 'R') {
                int length = 0;
                const void* bytes = viz.FieldReadRaw(length);
                if (bytes) onRaw(bytes, length);
                sum += length;
                continue;
            }
        }
        switch (type) {
            case 'S':
                sum += static_cast<double>(std::strlen(viz.FieldReadString()));
                break;
            case 'I':
            case 'C':
            case 'Y':
                sum += viz.FieldReadInt();
                break;
            case 'L':
                sum += static_cast<double>(viz.FieldReadInt64());
                break;
            default: {
                const double value = viz.FieldReadDouble();
                onNumber(value);
                sum += value;
                break;
            }
        }
    }
    return sum;
}

inline double SumValues(KViz& viz) {
    return SumValues(viz, [](double) {});
}

// Every value of every field of the open block and the blocks below it, added up. forName gives,
// once for each field name of a block, what reads the values of a field of that name.
template <class ForName>
double SumAllValues(KViz& viz, ForName& forName) {
    double sum = 0.0;
    for (const std::string& name : FieldNames(viz)) {
        auto values = forName(name);
        while (viz.FieldReadBegin(name.c_str())) {
            sum += values(viz);
            if (viz.FieldReadBlockBegin()) {
                sum += SumAllValues(viz, forName);
                viz.FieldReadBlockEnd();
            }
            viz.FieldReadEnd();
        }
    }
    return sum;
}

inline double SumAllValues(KViz& viz) {
    auto plain = [](const std::string&) { return [](KViz& field) { return SumValues(field); }; };
    return SumAllValues(viz, plain);
}

// Every value of every field, as SumAllValues; the numbers of "Key" fields (the key values) are
// also added up on their own.
inline double ReadAllValuesAndKeys(KViz& viz, double& keys, long long& count) {
    auto forName = [&keys, &count](const std::string& name) {
        const bool key = name == "Key";
        return [&keys, &count, key](KViz& field) {
            return SumValues(field, [&keys, &count, key](double value) {
                // A key of these curves holds one number: its value.
                if (key) {
                    keys += value;
                    ++count;
                }
            });
        };
    };
    return SumAllValues(viz, forName);
}

// The same for a whole file opened with the container; false when it does not open.
inline bool ReadFileValuesAndKeys(const std::string& path, double& keys, long long& count) {
    KViz viz;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return false;
    benchmark::DoNotOptimize(ReadAllValuesAndKeys(viz, keys, count));
    viz.CloseFile();
    return true;
}

}  // namespace viz_read_bench
