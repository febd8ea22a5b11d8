// A character's cost must stay linear in the links it holds. Three measures at 19 and 190 linked
// slots (the catalogue holds 191): a character made, linked through its link properties and
// destroyed; one character copied into another; and the floor, the same number of nodes
// connected to and disconnected from properties of a plain object, which is the connection work
// every link costs at least.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_character.h"
#include "scene/kviz_node.h"

namespace {

std::vector<KVizNode*> MakeNodes(KVizSdkManager& manager, int count) {
    std::vector<KVizNode*> nodes;
    for (int i = 0; i < count; ++i) nodes.push_back(KVizNode::Create(&manager, "node"));
    return nodes;
}

void Link(KVizCharacter* character, const std::vector<KVizNode*>& nodes) {
    KVizCharacterLinkRecord link;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        link.mNode = nodes[i];
        character->SetCharacterLink(static_cast<int>(i), link, true);
    }
}

void BM_KVizCharacterCreateLinkDestroy(benchmark::State& state) {
    KVizSdkInitialize();
    KVizSdkManager manager;
    const std::vector<KVizNode*> nodes = MakeNodes(manager, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        KVizCharacter* character = KVizCharacter::Create(&manager, "Hero");
        Link(character, nodes);
        character->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_KVizCharacterCopyFrom(benchmark::State& state) {
    KVizSdkInitialize();
    KVizSdkManager manager;
    const std::vector<KVizNode*> nodes = MakeNodes(manager, static_cast<int>(state.range(0)));
    KVizCharacter* source = KVizCharacter::Create(&manager, "Source");
    KVizCharacter* target = KVizCharacter::Create(&manager, "Target");
    Link(source, nodes);
    for (auto _ : state) target->CopyFrom(*source);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_KVizCharacterFloor(benchmark::State& state) {
    KVizSdkInitialize();
    KVizSdkManager manager;
    const std::vector<KVizNode*> nodes = MakeNodes(manager, static_cast<int>(state.range(0)));
    KVizObject* holder = manager.CreateObject(KVizObject::ClassId, "holder");
    std::vector<KVizProperty> properties;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "P%zu", i);
        properties.push_back(KVizProperty::Create(holder, name, DTObject, ""));
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < nodes.size(); ++i) properties[i].ConnectSrcObject(nodes[i]);
        for (KVizProperty& property : properties) property.DisconnectAllSrcObject();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_KVizCharacterFloor)->Arg(19)->Arg(190)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KVizCharacterCreateLinkDestroy)->Arg(19)->Arg(190)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KVizCharacterCopyFrom)->Arg(19)->Arg(190)->Unit(benchmark::kMicrosecond);
