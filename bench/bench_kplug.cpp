// Connecting and disconnecting many sources on one plug, as the manager's object list and the
// scene do with every object. Each case runs next to its floor, the same connections kept in
// order on plain plugs: the hub's sources in a std::list (and its view's in a second one), each
// source holding its destinations with their places in those lists, so that a disconnection
// takes constant time. The view keeps objects only: of these bare plugs, none. The floors are
// checked once per run to hold the same sources in the same order as the hub (and its view), and to
// leave both sides empty.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "core/plug/kplug.h"
#include "bench_sizes.h"

namespace {

std::vector<std::unique_ptr<KPlug>> MakePlugs(int count) {
    std::vector<std::unique_ptr<KPlug>> plugs;
    plugs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) plugs.push_back(std::make_unique<KPlug>());
    return plugs;
}

// ---- the floor's plugs -------------------------------------------------------------------------

struct PlainPlug {
    struct Destination {
        PlainPlug* plug;
        std::list<PlainPlug*>::iterator place;
        std::list<PlainPlug*>::iterator viewPlace;
    };

    void ConnectSrc(PlainPlug* source) {
        sources.push_back(source);
        Destination destination{this, std::prev(sources.end()), {}};
        // The view takes objects only, as the hub's view of the object type does.
        if (hasView && source->isObject) {
            viewSources.push_back(source);
            destination.viewPlace = std::prev(viewSources.end());
        }
        source->destinations.push_back(destination);
    }

    void DisconnectSrc(PlainPlug* source) {
        auto& out = source->destinations;
        const auto at = std::find_if(out.begin(), out.end(),
                                     [this](const Destination& d) { return d.plug == this; });
        if (at == out.end()) return;
        sources.erase(at->place);
        if (hasView && source->isObject) viewSources.erase(at->viewPlace);
        out.erase(at);
    }

    void DisconnectAllSrc() {
        while (!sources.empty()) DisconnectSrc(sources.back());
    }

    std::list<PlainPlug*> sources;
    std::vector<Destination> destinations;
    bool isObject = false;
    bool hasView = false;
    std::list<PlainPlug*> viewSources;
};

std::vector<std::unique_ptr<PlainPlug>> MakePlainPlugs(int count) {
    std::vector<std::unique_ptr<PlainPlug>> plugs;
    plugs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) plugs.push_back(std::make_unique<PlainPlug>());
    return plugs;
}

// ---- the once-per-run check --------------------------------------------------------------------

enum Case { kInOrder, kAll, kWithView };

void Disconnect(KPlug& hub, const std::vector<std::unique_ptr<KPlug>>& sources, Case how) {
    if (how == kAll) {
        hub.DisconnectAllSrc();
    } else {
        for (auto& source : sources) hub.DisconnectSrc(source.get());
    }
}

void Disconnect(PlainPlug& hub, const std::vector<std::unique_ptr<PlainPlug>>& sources, Case how) {
    if (how == kAll) {
        hub.DisconnectAllSrc();
    } else {
        for (auto& source : sources) hub.DisconnectSrc(source.get());
    }
}

// The same sources in the same order (and in the view), then nothing left on either side.
bool SameConnections(Case how, int count) {
    static std::map<std::pair<int, int>, bool> checked;
    const auto known = checked.find({how, count});
    if (known != checked.end()) return known->second;
    KPlug hub;
    KPlug* view = how == kWithView ? hub.GetSubPlug(&KPlug::sObjectTypeInfo.mFilter) : nullptr;
    PlainPlug plainHub;
    plainHub.hasView = how == kWithView;
    const auto sources = MakePlugs(count);
    const auto plainSources = MakePlainPlugs(count);
    for (auto& source : sources) hub.ConnectSrc(source.get());
    for (auto& source : plainSources) plainHub.ConnectSrc(source.get());
    bool same = hub.GetSrcCount() == static_cast<int>(plainHub.sources.size()) &&
                (!view || view->GetSrcCount() == static_cast<int>(plainHub.viewSources.size()));
    auto at = plainHub.sources.begin();
    for (int i = 0; same && i < count; ++i, ++at) {
        same = hub.GetSrc(i) == sources[static_cast<std::size_t>(i)].get() &&
               *at == plainSources[static_cast<std::size_t>(i)].get() &&
               sources[static_cast<std::size_t>(i)]->GetDstCount() ==
                   static_cast<int>((*at)->destinations.size());
    }
    Disconnect(hub, sources, how);
    Disconnect(plainHub, plainSources, how);
    same = same && hub.GetSrcCount() == 0 && plainHub.sources.empty() &&
           plainHub.viewSources.empty() && (!view || view->GetSrcCount() == 0);
    for (int i = 0; same && i < count; ++i) {
        same = sources[static_cast<std::size_t>(i)]->GetDstCount() == 0 &&
               plainSources[static_cast<std::size_t>(i)]->destinations.empty();
    }
    return checked[{how, count}] = same;
}

template <Case kHow>
void RunPlug(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    KPlug hub;
    if (kHow == kWithView) hub.GetSubPlug(&KPlug::sObjectTypeInfo.mFilter);
    auto sources = MakePlugs(count);
    for (auto _ : state) {
        for (auto& source : sources) hub.ConnectSrc(source.get());
        Disconnect(hub, sources, kHow);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <Case kHow>
void RunFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    if (!SameConnections(kHow, count)) {
        state.SkipWithError("the floor's connections are not the plug's");
        return;
    }
    PlainPlug hub;
    hub.hasView = kHow == kWithView;
    auto sources = MakePlainPlugs(count);
    for (auto _ : state) {
        for (auto& source : sources) hub.ConnectSrc(source.get());
        Disconnect(hub, sources, kHow);
        benchmark::DoNotOptimize(hub.sources.empty());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Disconnected in the order they were connected: the oldest entry leaves the front each time.
void BM_KPlugConnectThenDisconnectInOrder(benchmark::State& state) {
    RunPlug<kInOrder>(state);
}
void BM_PlainConnectThenDisconnectInOrderFloor(benchmark::State& state) {
    RunFloor<kInOrder>(state);
}
BENCHMARK(BM_KPlugConnectThenDisconnectInOrder)
    ->Arg(BenchScaled(1000))
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000));
BENCHMARK(BM_PlainConnectThenDisconnectInOrderFloor)
    ->Arg(BenchScaled(1000))
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000));

// Disconnected by DisconnectAllSrc, last first.
void BM_KPlugConnectThenDisconnectAll(benchmark::State& state) {
    RunPlug<kAll>(state);
}
void BM_PlainConnectThenDisconnectAllFloor(benchmark::State& state) {
    RunFloor<kAll>(state);
}
BENCHMARK(BM_KPlugConnectThenDisconnectAll)
    ->Arg(BenchScaled(1000))
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000));
BENCHMARK(BM_PlainConnectThenDisconnectAllFloor)
    ->Arg(BenchScaled(1000))
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000));

// With a view of the hub, as the manager keeps per class.
void BM_KPlugConnectThenDisconnectWithView(benchmark::State& state) {
    RunPlug<kWithView>(state);
}
void BM_PlainConnectThenDisconnectWithViewFloor(benchmark::State& state) {
    RunFloor<kWithView>(state);
}
BENCHMARK(BM_KPlugConnectThenDisconnectWithView)
    ->Arg(BenchScaled(1000))
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000));
BENCHMARK(BM_PlainConnectThenDisconnectWithViewFloor)
    ->Arg(BenchScaled(1000))
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000));

}  // namespace
