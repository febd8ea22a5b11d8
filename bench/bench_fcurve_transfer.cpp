// Moving n keys between a host function curve and a VIZ curve must cost time linear in n: each
// benchmark transfers 10^5 and 10^6 cubic keys (weighted and unweighted tangents, every fifth key
// linear), one way each, and in the same run copies the same keys between two plain arrays of key
// records with the same unit conversions, the floor, checked once to give the same keys. The
// counters give both times, the growth per 10x and the ratio to the floor at each size (best of
// several runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "manager/kviz_sdk_manager.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/converters/object_converter.h"
#include "plugin/converters/plugin_node.h"
#include "bench_sizes.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kSizes[2] = {BenchScaled(100000), BenchScaled(1000000)};
const int kRuns = BenchChecksOnly() ? 1 : 5;
constexpr double kRate = 30.0;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// A host key as the floor's source array holds it.
struct HostKeyRecord {
    double frame, value;
    int interpolation;
    double lx, ly, rx, ry;
};

// A VIZ key as the floor's destination array holds it.
struct VizKeyRecord {
    std::int64_t ticks;
    float value;
    int interpolation;
    float rightSlope, nextLeftSlope, rightWeight, nextLeftWeight;
};

std::vector<HostKeyRecord> MakeKeys(int count) {
    std::vector<HostKeyRecord> keys(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double slope = std::sin(i * 0.1), weight = i % 3 == 0 ? 1.0 / 3.0 : 0.2 + 0.01 * (i % 50);
        keys[static_cast<std::size_t>(i)] = {static_cast<double>(i) * 2.0, std::cos(i * 0.05), i % 5 == 4 ? 2 : 3,
                                             -2.0 * weight, -2.0 * weight * slope, 2.0 * weight, 2.0 * weight * slope};
    }
    return keys;
}

// The host object with a curve of the keys on "posx", the plug-in node standing for it, and a
// second object to import onto.
struct Fixture {
    explicit Fixture(const std::vector<HostKeyRecord>& keys) {
        Halvex::Host::Reset();
        PluginNode::InstallFactory(manager);
        Halvex::X3DObject root = Halvex::Application().GetActiveSceneRoot();
        source = root.AddNull(L"source");
        target = root.AddNull(L"target");
        Halvex::CRef ref;
        Halvex::Parameter(source.GetParameter(L"posx")).AddFCurve(20, ref);
        Halvex::FCurve curve(ref);
        std::vector<double> times, values, tangents;
        for (const HostKeyRecord& key : keys) {
            times.push_back(key.frame);
            values.push_back(key.value);
            tangents.insert(tangents.end(), {key.lx, key.ly, key.rx, key.ry});
        }
        curve.SetKeys(times, values);
        curve.SetKeyTangents(tangents);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i].interpolation != 3) curve.GetKeyAtIndex(static_cast<long>(i)).PutInterpolation(keys[i].interpolation);
        node = PluginNode::Create(&manager, "source");
        node->SetHostRef(source, false);
    }
    KVizSdkManager manager;
    Halvex::X3DObject source, target;
    PluginNode* node = nullptr;
};

// The floor: the host keys into VIZ records (seconds to ticks, spans to slopes and weights) and
// back into host records (ticks to frames, slopes and weights to spans).
struct Floor {
    void Export(const std::vector<HostKeyRecord>& from) {
        viz.resize(from.size());
        for (std::size_t i = 0; i < from.size(); ++i) {
            const HostKeyRecord& key = from[i];
            const double t = key.frame / kRate;
            const double segment = i + 1 < from.size() ? from[i + 1].frame / kRate - t : 0.0;
            const double lx = i + 1 < from.size() ? from[i + 1].lx / kRate : 1.0;
            const double ly = i + 1 < from.size() ? from[i + 1].ly : 0.0;
            viz[i] = {static_cast<std::int64_t>(std::llround(t * KTime::kTicksPerSecond)), static_cast<float>(key.value), key.interpolation,
                      static_cast<float>(key.ry / (key.rx / kRate)), static_cast<float>(ly / lx),
                      static_cast<float>(segment != 0.0 ? key.rx / kRate / segment : 0.0),
                      static_cast<float>(segment != 0.0 ? -lx / segment : 0.0)};
        }
    }
    void Import() {
        host.resize(viz.size());
        for (std::size_t i = 0; i < viz.size(); ++i) {
            const VizKeyRecord& key = viz[i];
            const double frame = static_cast<double>(key.ticks) / KTime::kTicksPerSecond * kRate;
            const double next = i + 1 < viz.size() ? static_cast<double>(viz[i + 1].ticks) / KTime::kTicksPerSecond * kRate : frame;
            const double previous = i > 0 ? static_cast<double>(viz[i - 1].ticks) / KTime::kTicksPerSecond * kRate : frame;
            const double rx = (next - frame) * key.rightWeight, lx = (previous - frame) * (i > 0 ? viz[i - 1].nextLeftWeight : 0.0f);
            host[i] = {frame, key.value, key.interpolation, lx, lx * (i > 0 ? viz[i - 1].nextLeftSlope : 0.0f) / kRate, rx,
                       rx * key.rightSlope / kRate};
        }
    }
    std::vector<VizKeyRecord> viz;
    std::vector<HostKeyRecord> host;
};

// A checksum of key times and values, the same for the floor's records and the curves.
double Sum(const std::vector<VizKeyRecord>& keys) {
    double sum = 0;
    for (const VizKeyRecord& key : keys) sum += static_cast<double>(key.ticks % 1000003) + key.value;
    return sum;
}

double Sum(KFCurve& curve) {
    double sum = 0;
    for (int i = 0; i < curve.GetKeyCount(); ++i) sum += static_cast<double>(curve.GetKeyTime(i).Get() % 1000003) + curve.GetKeyValue(i);
    return sum;
}

double Sum(const std::vector<HostKeyRecord>& keys) {
    double sum = 0;
    for (const HostKeyRecord& key : keys) sum += key.frame + key.value;
    return sum;
}

double Sum(const Halvex::FCurve& curve) {
    double sum = 0;
    for (long i = 0; i < curve.GetNumKeys(); ++i) {
        const Halvex::FCurveKey key = curve.GetKeyAtIndex(i);
        sum += key.GetTime().GetTime() + static_cast<double>(key.GetValue());
    }
    return sum;
}

bool Close(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a)); }

// Runs one direction at both sizes; ours and the floor's best times into the counters. The
// checksums, compared once per size, are outside the timed transfers.
template <typename Ours, typename Plain, typename OursSum, typename PlainSum>
void Measure(benchmark::State& state, Ours ours, Plain plain, OursSum oursSum, PlainSum plainSum) {
    double mine[2] = {1e30, 1e30}, floor[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const std::vector<HostKeyRecord> keys = MakeKeys(kSizes[k]);
            Fixture fixture(keys);
            Floor records;
            for (int run = 0; run < kRuns; ++run) {
                auto start = Clock::now();
                ours(fixture, keys);
                mine[k] = std::min(mine[k], Seconds(start, Clock::now()));
                start = Clock::now();
                plain(records, keys);
                floor[k] = std::min(floor[k], Seconds(start, Clock::now()));
                if (run == 0 && !Close(oursSum(fixture), plainSum(records))) {
                    state.SkipWithError("the floor does not give the same keys");
                    return;
                }
            }
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    state.counters["ms_1e5"] = mine[0] * 1e3;
    state.counters["ms_1e6"] = mine[1] * 1e3;
    state.counters["floor_ms_1e5"] = floor[0] * 1e3;
    state.counters["floor_ms_1e6"] = floor[1] * 1e3;
    state.counters["per_10x"] = mine[1] / mine[0];
    state.counters["floor_per_10x"] = floor[1] / floor[0];
    state.counters["x_floor_1e5"] = mine[0] / floor[0];
    state.counters["x_floor_1e6"] = mine[1] / floor[1];
}

KFCurve* TranslationX(ObjectConverter& converter, Fixture& fixture) {
    return converter.GetTakeNode(fixture.node)->GetTranslationXCurve();
}

void BM_ExportFCurveVsRecordCopy(benchmark::State& state) {
    Measure(
        state,
        [](Fixture& fixture, const std::vector<HostKeyRecord>& keys) {
            ObjectConverter converter(nullptr);
            // The curve holds the keys of the run before: each run replaces them, as a pass does.
            converter.ExportFCurve(fixture.source.GetParameter(L"posx"), TranslationX(converter, fixture), static_cast<int>(keys.size()));
        },
        [](Floor& records, const std::vector<HostKeyRecord>& keys) { records.Export(keys); },
        [](Fixture& fixture) {
            ObjectConverter converter(nullptr);
            return Sum(*TranslationX(converter, fixture));
        },
        [](const Floor& records) { return Sum(records.viz); });
}

void BM_ImportFCurveVsRecordCopy(benchmark::State& state) {
    Measure(
        state,
        [](Fixture& fixture, const std::vector<HostKeyRecord>& keys) {
            ObjectConverter converter(nullptr);
            KFCurve* curve = TranslationX(converter, fixture);
            if (curve->GetKeyCount() != static_cast<int>(keys.size()))
                converter.ExportFCurve(fixture.source.GetParameter(L"posx"), curve, static_cast<int>(keys.size()));
            converter.AllocKeyBuffers(curve->GetKeyCount());
            converter.ImportFCurve(curve, fixture.target.GetParameter(L"posx"), curve->GetKeyCount());
            converter.FreeKeyBuffers();
        },
        [](Floor& records, const std::vector<HostKeyRecord>& keys) {
            if (records.viz.size() != keys.size()) records.Export(keys);
            records.Import();
        },
        [](Fixture& fixture) { return Sum(Halvex::FCurve(fixture.target.GetParameter(L"posx").GetSource())); },
        [](const Floor& records) { return Sum(records.host); });
}

}  // namespace

BENCHMARK(BM_ExportFCurveVsRecordCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFCurveVsRecordCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
