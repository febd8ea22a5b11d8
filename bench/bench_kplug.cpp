// Connecting and disconnecting many sources on one plug, as the manager's object list and the
// scene do with every object.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/plug/kplug.h"

namespace {

std::vector<std::unique_ptr<KPlug>> MakePlugs(int count) {
    std::vector<std::unique_ptr<KPlug>> plugs;
    plugs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) plugs.push_back(std::make_unique<KPlug>());
    return plugs;
}

// Disconnected in the order they were connected: the oldest entry leaves the front each time.
void BM_KPlugConnectThenDisconnectInOrder(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    KPlug hub;
    auto sources = MakePlugs(count);
    for (auto _ : state) {
        for (auto& source : sources) hub.ConnectSrc(source.get());
        for (auto& source : sources) hub.DisconnectSrc(source.get());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_KPlugConnectThenDisconnectInOrder)->Arg(1000)->Arg(10000)->Arg(100000);

// Disconnected by DisconnectAllSrc, last first.
void BM_KPlugConnectThenDisconnectAll(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    KPlug hub;
    auto sources = MakePlugs(count);
    for (auto _ : state) {
        for (auto& source : sources) hub.ConnectSrc(source.get());
        hub.DisconnectAllSrc();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_KPlugConnectThenDisconnectAll)->Arg(1000)->Arg(10000)->Arg(100000);

// With a view of the hub, as the manager keeps per class.
void BM_KPlugConnectThenDisconnectWithView(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    KPlug hub;
    hub.GetSubPlug(&KPlug::sObjectTypeInfo.mFilter);
    auto sources = MakePlugs(count);
    for (auto _ : state) {
        for (auto& source : sources) hub.ConnectSrc(source.get());
        for (auto& source : sources) hub.DisconnectSrc(source.get());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_KPlugConnectThenDisconnectWithView)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
