// A character's cost must stay linear in the links it holds. Three measures at 19 and 190 linked
// slots (the catalogue holds 191): a character made, linked through its link properties and
// destroyed; one character copied into another; and their floors, the same work on plain structs
// and std containers: a character of 191 link records, a "<name>Link" property for each slot of
// the catalogue, its 177 parameters and 191 control-set links; each link setting its record, the
// node's back-link and the property's connection to the node, each in both directions; the
// destruction undoing them. The floors are checked once per run to leave the links, back-links
// and connections the character leaves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_character_parameter_table.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/kviz_node.h"

namespace {

// The floor sizes its link, parameter and control-link vectors from these three counts, so a
// change in the catalogue changes both sides alike. The benchmark arguments must not exceed
// kSlots, since node i is always linked at slot i.
constexpr int kSlots = KVizCharacter::kNodeIdCount;
constexpr int kParameters = KVizCharacterParameterTable::kCount;
constexpr int kControlLinks = KVizControlSet::kLinkCount;

// ---- the project's side ------------------------------------------------------------------------

std::vector<KVizNode*> MakeNodes(KVizSdkManager& manager, int count) {
    // The caller gets raw pointers in creation order and never destroys the nodes itself, so the
    // manager has to outlive every use of the vector. That order matters: SameLinks matches these
    // nodes to the plain ones by position.
    std::vector<KVizNode*> nodes;
    for (int i = 0; i < count; ++i) nodes.push_back(KVizNode::Create(&manager, "node"));
    return nodes;
}

// One record is reused for all the slots and only its node changes, so no other field differs
// between links. Passing true makes the link reach the slot's property too, which SameLinks later
// looks for.
void Link(KVizCharacter* character, const std::vector<KVizNode*>& nodes) {
    KVizCharacterLinkRecord link;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        link.mNode = nodes[i];
        character->SetCharacterLink(static_cast<int>(i), link, true);
    }
}

// ---- the floor's plain character ---------------------------------------------------------------

struct PlainNode;

struct PlainProperty {
    std::string name;
    int tag = 0;
    std::vector<PlainNode*> sources;
};

struct PlainLink {
    PlainNode* node = nullptr;
    std::string templateName;
    double offsetT[4] = {0, 0, 0, 1};
    double offsetR[4] = {0, 0, 0, 1};
    double offsetS[4] = {1, 1, 1, 1};
    double parentROffset[4] = {0, 0, 0, 1};
    bool hasRotationSpace = false;
    bool minActive[3] = {false, false, false};
    bool maxActive[3] = {false, false, false};
    double minimum[4] = {0, 0, 0, 0};
    double maximum[4] = {0, 0, 0, 0};
    double preRotation[4] = {0, 0, 0, 1};
    double postRotation[4] = {0, 0, 0, 1};
    int rotationOrder = 0;
    double axisLength = 1.0;
    PlainProperty* property = nullptr;  // the slot's own, not part of what is copied

    // A template name alone counts as set, even without a node. CopyFrom copies such a slot, and
    // SetLink then connects nothing for it.
    bool IsSet() const { return node || !templateName.empty(); }
    void Assign(const PlainLink& other) {
        // The whole-struct assignment would also take the other slot's property pointer. After a
        // copy between characters, slot 5 of the target would then connect and disconnect the
        // source's property, and would dangle once the source is gone. Saving and restoring the
        // pointer keeps each slot on its own character's property.
        PlainProperty* own = property;
        *this = other;
        property = own;
    }
};

struct PlainParameter {
    int mode = 0;
    double value = 0.0;
};

struct PlainControlLink {
    PlainNode* node = nullptr;
    std::string templateName;
};

struct PlainCharacter;

// A node's record of who links it. ChangeLinkNode writes type and subIndex as 0, so here the
// character and the slot index tell entries apart, though the comparison covers all four fields.
struct PlainBackLink {
    PlainCharacter* character;
    int type;
    int index;
    int subIndex;
    bool operator==(const PlainBackLink& other) const {
        return character == other.character && type == other.type && index == other.index &&
               subIndex == other.subIndex;
    }
};

// Both vectors hold plain pointers into characters and own nothing. A node must outlive every
// character linked to it, because the character's destructor reaches into these vectors to take
// its entries out.
struct PlainNode {
    std::string name;
    std::vector<PlainBackLink> characterLinks;
    std::vector<PlainProperty*> destinations;
};

// The catalogue's names of the slots ("" for a slot without one), copied once.
const std::vector<std::string>& SlotNames() {
    // The names are gathered on the first call only. The floors run SameWork before their loops,
    // and that already builds a PlainCharacter, so this lookup stays out of the timing.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out(kSlots);
        for (int id = 0; id < kSlots; ++id) {
            const char* name = nullptr;
            if (KVizCharacter::GetCharacterLinkName(id, name) && name) out[id] = name;
        }
        return out;
    }();
    return names;
}

// Nodes keep the address of the character and of its properties, so an instance has to stay where
// it was built. Contents are transferred with CopyFrom, which registers the target's own
// back-links and connections, not with the implicit copy.
struct PlainCharacter {
    explicit PlainCharacter(const char* characterName)
        : name(characterName), links(kSlots), parameters(kParameters), controlLinks(kControlLinks) {
        const std::vector<std::string>& names = SlotNames();
        // Reserving room for every slot keeps push_back from reallocating. The links, and later
        // the nodes' destinations, store addresses of these elements, which a reallocation would
        // leave dangling.
        properties.reserve(kSlots);
        for (int id = 0; id < kSlots; ++id) {
            // A slot without a name keeps a null property. SetLink still records its node and
            // back-link but skips the connection.
            if (names[id].empty()) continue;
            char text[128];
            std::snprintf(text, sizeof(text), "%sLink", names[id].c_str());
            properties.push_back(PlainProperty{text, 1000 + id, {}});
            links[id].property = &properties.back();
        }
    }

    ~PlainCharacter() {
        // The back-link goes first, while the slot still names its node; Assign then clears the
        // slot. Empty slots pass null for both nodes and touch no node. The properties are
        // disconnected last, so that no node keeps a pointer to one about to be freed.
        for (int id = 0; id < kSlots; ++id) {
            ChangeLinkNode(id, links[id].node, nullptr);
            links[id].Assign(PlainLink());
        }
        for (PlainProperty& property : properties) DisconnectAll(property);
    }

    void ChangeLinkNode(int id, PlainNode* from, PlainNode* to) {
        if (from) {
            // The old entry is erased before the new one is added, so relinking a slot to the same
            // node moves its entry to the end instead of duplicating it. The search is linear in
            // that node's back-links, at most two in these benchmarks.
            auto& backLinks = from->characterLinks;
            const auto at =
                std::find(backLinks.begin(), backLinks.end(), PlainBackLink{this, 0, id, 0});
            if (at != backLinks.end()) backLinks.erase(at);
        }
        if (to) to->characterLinks.push_back({this, 0, id, 0});
    }

    static void DisconnectAll(PlainProperty& property) {
        // Each source forgets the property before the property forgets its sources; clearing first
        // would lose the way to the nodes that still point here.
        for (PlainNode* source : property.sources) {
            auto& out = source->destinations;
            const auto at = std::find(out.begin(), out.end(), &property);
            if (at != out.end()) out.erase(at);
        }
        property.sources.clear();
    }

    void SetLink(int id, const PlainLink& link, bool updateProperty) {
        if (id < 0 || id >= kSlots) return;
        PlainLink& current = links[id];
        // Assign overwrites the node, so the previous one is read beforehand. Moving slot 3 from
        // node A to node B removes {this, 0, 3, 0} from A, adds it to B, and turns the property's
        // sources from [A] into [B].
        PlainNode* previous = current.node;
        current.Assign(link);
        ChangeLinkNode(id, previous, current.node);
        if (updateProperty && current.property) {
            // Old connections are dropped even when the new node is null, which leaves the
            // property without sources. It also keeps repeated copies from piling up: the property
            // ends with at most one source.
            DisconnectAll(*current.property);
            if (current.node) {
                current.property->sources.push_back(current.node);
                current.node->destinations.push_back(current.property);
            }
        }
    }

    void CopyFrom(const PlainCharacter& other) {
        if (&other == this) return;
        name = other.name;
        // Only set slots are copied, so a slot that is empty in the source keeps whatever the
        // target had. Going through SetLink gives the target its own back-links and connections,
        // whereas the parameters below are replaced wholesale.
        for (int id = 0; id < kSlots; ++id) {
            if (other.links[id].IsSet()) SetLink(id, other.links[id], true);
        }
        parameters = other.parameters;
        for (int id = 0; id < kControlLinks; ++id) {
            if (other.controlLinks[id].node || !other.controlLinks[id].templateName.empty())
                controlLinks[id] = other.controlLinks[id];
        }
    }

    std::string name;
    std::vector<PlainLink> links;
    std::vector<PlainProperty> properties;
    std::vector<PlainParameter> parameters;
    std::vector<PlainControlLink> controlLinks;
};

std::vector<std::unique_ptr<PlainNode>> MakePlainNodes(int count) {
    std::vector<std::unique_ptr<PlainNode>> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(std::make_unique<PlainNode>(PlainNode{"node", {}, {}}));
    return nodes;
}

void Link(PlainCharacter& character, const std::vector<std::unique_ptr<PlainNode>>& nodes) {
    PlainLink link;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        link.node = nodes[i].get();
        character.SetLink(static_cast<int>(i), link, true);
    }
}

// ---- the once-per-run check --------------------------------------------------------------------

// Slot by slot the same node, connected to the slot's property alone; node by node the same
// number of back-links.
bool SameLinks(const KVizCharacter& character, const std::vector<KVizNode*>& nodes,
               const PlainCharacter& plain,
               const std::vector<std::unique_ptr<PlainNode>>& plainNodes) {
    // Nodes of the two sides cannot be compared directly, so a plain source is turned into its
    // position in plainNodes and the node at the same position is expected on the other side. For
    // a slot without a property only the set flag is compared.
    for (int id = 0; id < kSlots; ++id) {
        KVizCharacterLinkRecord link;
        const bool set = character.GetCharacterLink(id, &link);
        if (set != plain.links[id].IsSet()) return false;
        const PlainProperty* plainProperty = plain.links[id].property;
        if (!plainProperty) continue;
        const KVizProperty property = character.FindProperty(plainProperty->name.c_str());
        if (!property.IsValid()) return false;
        const int sources = property.GetSrcObjectCount();
        if (sources != static_cast<int>(plainProperty->sources.size())) return false;
        for (int s = 0; s < sources; ++s) {
            const auto at = std::find_if(plainNodes.begin(), plainNodes.end(), [&](const auto& n) {
                return n.get() == plainProperty->sources[s];
            });
            if (at == plainNodes.end() ||
                property.GetSrcObject(KClassId(), s) != nodes[at - plainNodes.begin()])
                return false;
            if (set && link.mNode != nodes[at - plainNodes.begin()]) return false;
        }
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i]->GetCharacterLinkCount() !=
            static_cast<int>(plainNodes[i]->characterLinks.size()))
            return false;
    }
    return true;
}

// The result is kept per count, so the two floors share one check for each size.
bool SameWork(int count) {
    static std::map<int, bool> checked;
    const auto found = checked.find(count);
    if (found != checked.end()) return found->second;
    KVizSdkInitialize();
    KVizSdkManager manager;
    const std::vector<KVizNode*> nodes = MakeNodes(manager, count);
    const auto plainNodes = MakePlainNodes(count);
    bool same = true;
    {
        // Linked, then copied into another, then both gone.
        KVizCharacter* character = KVizCharacter::Create(&manager, "Hero");
        KVizCharacter* copy = KVizCharacter::Create(&manager, "Copy");
        Link(character, nodes);
        copy->CopyFrom(*character);
        auto plain = std::make_unique<PlainCharacter>("Hero");
        auto plainCopy = std::make_unique<PlainCharacter>("Copy");
        Link(*plain, plainNodes);
        plainCopy->CopyFrom(*plain);
        // Expecting exactly two back-links, one from "Hero" and one from "Copy", rules out a match
        // in which neither side linked anything. Reading back() needs a count of at least 1.
        same = SameLinks(*character, nodes, *plain, plainNodes) &&
               SameLinks(*copy, nodes, *plainCopy, plainNodes) &&
               plainNodes.back()->characterLinks.size() == 2;
        character->Destroy();
        copy->Destroy();
        plain.reset();
        plainCopy.reset();
    }
    // With all four characters gone, the nodes must be as bare as before. Otherwise back-links
    // would gather on the shared nodes from one benchmark iteration to the next and slow the later
    // ones.
    for (std::size_t i = 0; same && i < nodes.size(); ++i) {
        same = nodes[i]->GetCharacterLinkCount() == 0 && plainNodes[i]->characterLinks.empty() &&
               plainNodes[i]->destinations.empty();
    }
    return checked[count] = same;
}

// ---- the benchmarks ----------------------------------------------------------------------------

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

void BM_PlainCharacterCreateLinkDestroyFloor(benchmark::State& state) {
    if (!SameWork(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the floor's links are not the character's");
        return;
    }
    const auto nodes = MakePlainNodes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The character dies at the end of each iteration, so its destruction is timed along with
        // its making and linking, as Destroy is on the other side.
        auto character = std::make_unique<PlainCharacter>("Hero");
        Link(*character, nodes);
        benchmark::DoNotOptimize(character.get());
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
    // Only the first copy meets an empty target. Every later one replaces links to the same nodes,
    // so the figure is mostly that of removing and adding again.
    for (auto _ : state) target->CopyFrom(*source);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PlainCharacterCopyFromFloor(benchmark::State& state) {
    if (!SameWork(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the floor's links are not the character's");
        return;
    }
    const auto nodes = MakePlainNodes(static_cast<int>(state.range(0)));
    // Both characters are declared after the nodes and so are destroyed before them, as their
    // destructors need.
    PlainCharacter source("Source");
    PlainCharacter target("Target");
    Link(source, nodes);
    for (auto _ : state) {
        target.CopyFrom(source);
        benchmark::DoNotOptimize(target.links.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// The sizes differ tenfold, but work over the whole catalogue, such as building the properties, is
// the same at both. Linear cost therefore shows as a growth of no more than about ten times.
BENCHMARK(BM_PlainCharacterCreateLinkDestroyFloor)
    ->Arg(19)
    ->Arg(190)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KVizCharacterCreateLinkDestroy)->Arg(19)->Arg(190)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCharacterCopyFromFloor)->Arg(19)->Arg(190)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KVizCharacterCopyFrom)->Arg(19)->Arg(190)->Unit(benchmark::kMicrosecond);
