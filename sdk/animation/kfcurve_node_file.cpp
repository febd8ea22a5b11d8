// The file form of a curve-node tree: nested "Channel" blocks, each holding the node's curve, its
// children, its layer settings and its layers.
#include <cstring>
#include <string>

#include "animation/kanimation_settings.h"
#include "animation/kfcurve_node.h"
#include "core/plug/kdata_type.h"
#include "file/kviz.h"

namespace {

const char* DataTypeName(const KDataType* type) {
    return type && type->GetName() ? type->GetName() : "";
}

bool HasDataType(const KFCurveNode& node, const char* name) {
    return std::strcmp(DataTypeName(node.GetDataType()), name) == 0;
}

bool NameIs(const KFCurveNode& node, const char* name) {
    return std::strcmp(node.GetName(), name) == 0;
}

// Whether part shows in the node's name. Most channel names are a letter or two, too short to
// hold any part asked for here: those are told by their length, without a search.
bool NameHas(const KFCurveNode& node, const char* part) {
    const char* name = node.GetName();
    for (std::size_t i = 0; part[i]; ++i) {
        if (!name[i]) return false;
    }
    return std::strstr(name, part) != nullptr;
}

const char* ChannelName(const KFCurveNode& node, bool shortNames) {
    if (shortNames) {
        if (HasDataType(node, "Lcl Translation")) return "T";
        if (HasDataType(node, "Lcl Rotation")) return "R";
        if (HasDataType(node, "Lcl Scaling")) return "S";
    }
    return node.GetName();
}

// The group data type a one-letter channel name stands for; null for any other name.
const char* GroupTypeOfLetter(const char* name) {
    if (!name[0] || name[1]) return nullptr;
    switch (name[0]) {
        case 'R': return "Lcl Rotation";
        case 'S': return "Lcl Scaling";
        case 'T': return "Lcl Translation";
        default: return nullptr;
    }
}

// The data type of the group of a one-letter channel name, group being what GroupTypeOfLetter
// gave for it. Every animated model's channels ask for one of these three, and finding a type by
// its name compares texts a dozen times: each is looked up once. Their types are registered with
// the library and stay so; a name not (yet) registered is looked for again.
KDataType* GroupDataType(const char* name, const char* group) {
    static KDataType* const found[3] = {KDataType::Find(GroupTypeOfLetter("R")),
                                        KDataType::Find(GroupTypeOfLetter("S")),
                                        KDataType::Find(GroupTypeOfLetter("T"))};
    KDataType* type = found[name[0] == 'R' ? 0 : name[0] == 'S' ? 1 : 2];
    return type ? type : KDataType::Find(group);
}

}  // namespace

void KFCurveNode::FetchChannelTree() const {
    // A node's channels, their curves and key blocks lie apart in memory: stored one after
    // another, each is a miss waited for in turn. Asked for first, breadth first, the misses of
    // siblings overlap, and the store finds them in cache. Only the first nodes: a channel tree
    // is small, and a large one is not worth holding in cache.
    constexpr int kMostFetched = 32;
    const KFCurveNode* nodes[kMostFetched];
    int count = 0;
    nodes[count++] = this;
    for (int at = 0; at < count; ++at) {
        const KFCurveNode* node = nodes[at];
        if (node->mCurve) node->mCurve->FetchFirstKeyBlocks();
        for (const KFCurveNode* child : node->mChildren) {
            if (count == kMostFetched) break;
            nodes[count++] = child;
        }
    }
}

bool KFCurveNode::StoreChannel(KViz* viz, bool defaultsOnly, bool shortNames, bool omitUserName,
                               const char* blockName, bool colour, bool legacy) {
    if (!defaultsOnly) FetchChannelTree();
    return StoreChannelImpl(viz, defaultsOnly, shortNames, omitUserName, blockName, colour, legacy,
                            0);
}

bool KFCurveNode::StoreChannelImpl(KViz* viz, bool defaultsOnly, bool shortNames,
                                   bool omitUserName, const char* blockName, bool colour,
                                   bool legacy, int depth) {
    // Deeper trees are never evaluated, and the reader would not take them back either.
    if (depth > kMaxChannelNesting) return true;
    viz->FieldWriteBegin(blockName ? blockName : "Channel");
    viz->FieldWriteString(ChannelName(*this, shortNames));
    viz->FieldWriteBlockBegin();
    if (!omitUserName && std::strcmp(GetUserName(), GetName()) != 0) {
        viz->FieldWriteBegin("UserName");
        viz->FieldWriteString(GetUserName());
        viz->FieldWriteEnd();
    }
    int warpId = 0;
    if (GetTimeWarp() && GetTimeWarpId(GetTimeWarp(), warpId)) {
        viz->FieldWriteBegin("TimeWarpID");
        viz->FieldWriteInt(warpId);
        viz->FieldWriteEnd();
    }
    if (mCurve) mCurve->Store(viz, defaultsOnly, colour, legacy);
    for (KFCurveNode* child : mChildren) {
        child->StoreChannelImpl(viz, defaultsOnly, shortNames, omitUserName, "Channel", colour,
                                legacy, depth + 1);
    }
    if (GetLayerId() != 0) {
        viz->FieldWriteBegin("LayerID");
        viz->FieldWriteInt(GetLayerId());
        viz->FieldWriteEnd();
    }
    if (mLayerType != 0) {
        viz->FieldWriteBegin("LayerType");
        viz->FieldWriteInt(mLayerType);
        viz->FieldWriteEnd();
    }
    if (GetNextLayer() && !defaultsOnly) {
        GetNextLayer()->StoreChannelImpl(viz, false, shortNames, omitUserName, "LayerChannel",
                                         false, legacy, depth + 1);
    }
    viz->FieldWriteBlockEnd();
    viz->FieldWriteEnd();
    return true;
}

KFCurveNode* KFCurveNode::RetrieveChannel(KViz* viz, KFCurveNode* parent, bool defaultsOnly,
                                          bool create, bool readColour) {
    return RetrieveChannelImpl(viz, parent, defaultsOnly, create, readColour, 0);
}

KFCurveNode* KFCurveNode::FindChannelChild(const char* channelName) const {
    if (const char* group = GroupTypeOfLetter(channelName)) {
        if (KFCurveNode* child = FindByDataType(GroupDataType(channelName, group))) return child;
    }
    int index = FindIndex(channelName);
    if (index < 0) {
        if (const char* paren = std::strchr(channelName, '(')) {
            std::string cut(channelName, static_cast<std::size_t>(paren - channelName));
            for (int blanks = 0; blanks < 2 && !cut.empty() && cut.back() == ' '; ++blanks) {
                cut.pop_back();
            }
            index = FindIndex(cut.c_str());
        }
    }
    return Get(index);
}

KFCurveNode* KFCurveNode::RetrieveChannelImpl(KViz* viz, KFCurveNode* parent, bool defaultsOnly,
                                              bool create, bool readColour, int depth) {
    // A channel that matches nothing is passed over and the next one read in its place.
    while (viz->FieldReadBegin("Channel")) {
        // Taken as a view of the file's bytes: a take of many objects reads a channel name per
        // block, and a copy through the container's text room costs more than the name.
        std::size_t length = 0;
        const char* text = viz->FieldReadStringView(length);
        const std::string name(text, length);
        KFCurveNode* node = parent ? parent->FindChannelChild(name.c_str()) : nullptr;
        const bool skip = depth > kMaxChannelNesting || (!node && parent && parent->mCurve) ||
                          (!node && !create);
        if (skip) {
            viz->FieldReadEnd();
            readColour = false;
            continue;
        }
        if (!node) {
            node = new (std::nothrow) KFCurveNode(name.c_str(), name.c_str(), nullptr, 0, 0);
            if (!node) {
                viz->FieldReadEnd();
                return nullptr;
            }
            if (parent && parent->Add(node) < 0) {
                delete node;
                viz->FieldReadEnd();
                continue;
            }
        }
        node->RetrieveImpl(viz, defaultsOnly, create, readColour, depth);
        viz->FieldReadEnd();
        if (node->GetLayerId() > 0 && parent && parent->GetLayerRoot()) {
            const int index = parent->GetLayerRoot()->FindIndex(node->GetName());
            if (KFCurveNode* base = parent->GetLayerRoot()->Get(index)) {
                node->SetLayerRoot(base);
                node->SetNameRecord(*base);
            }
        }
        return node;
    }
    return nullptr;
}

bool KFCurveNode::Retrieve(KViz* viz, bool defaultsOnly, bool create, bool readColour) {
    return RetrieveImpl(viz, defaultsOnly, create, readColour, 0);
}

bool KFCurveNode::RetrieveImpl(KViz* viz, bool defaultsOnly, bool create, bool readColour,
                               int depth) {
    if (!viz->FieldReadBlockBegin()) return true;
    const char* userName = viz->FieldReadNamedString("UserName", "");
    if (userName[0]) SetUserName(userName);
    if (mCurve) {
        KFCurve::ReadFromFile(viz, mCurve, defaultsOnly, readColour);
    } else if (KFCurve* curve = KFCurve::ReadNewFromFile(viz, defaultsOnly, readColour)) {
        if (mChildren.empty()) {
            SetCurve(curve);
        } else {
            KFCurve::Destroy(curve);
        }
    }
    SetLayerId(viz->FieldReadNamedInt("LayerID", 0));
    SetLayerType(viz->FieldReadNamedInt("LayerType", 0));
    while (RetrieveChannelImpl(viz, this, defaultsOnly, create, readColour, depth + 1)) {
    }
    RetrieveLayerChannelImpl(viz, this, defaultsOnly, depth + 1);
    const int warpId = viz->FieldReadNamedInt("TimeWarpID", 0);
    if (warpId != 0) {
        if (KFCurveNode* warp = GetTimeWarpById(warpId)) {
            const bool component = NameIs(*this, "X") || NameIs(*this, "Y") || NameIs(*this, "Z");
            // SetTimeWarp refuses a warp whose tree holds the warped node.
            if (component && mParent && GetLayerId() == 0) {
                mParent->SetTimeWarp(warp);
            } else {
                SetTimeWarp(warp);
            }
        }
    }
    viz->FieldReadBlockEnd();
    ApplyLayerTypeRules(viz);
    return true;
}

void KFCurveNode::ApplyLayerTypeRules(KViz* viz) {
    // Most channels read are components, whose type is none of the three: one letter tells.
    const char* type = DataTypeName(GetDataType());
    const bool local = type[0] == 'L';
    const bool rotation = local && std::strcmp(type, "Lcl Rotation") == 0;
    const bool translation = local && std::strcmp(type, "Lcl Translation") == 0;
    const bool scaling = local && std::strcmp(type, "Lcl Scaling") == 0;
    if (rotation || NameIs(*this, "R")) {
        if (GetCount() == 3) {
            SetLayerType(KFCURVENODE_LAYER_EULER);
        } else if (mLayerType == KFCURVENODE_LAYER_EULER) {
            StoreLayerType(KFCURVENODE_LAYER_PLAIN);
        }
    }
    if (translation || NameIs(*this, "T") || NameHas(*this, "Translation")) {
        SetLayerType(KFCURVENODE_LAYER_TRANSLATION);
    }
    if (scaling || NameIs(*this, "S") || NameHas(*this, "Scaling")) {
        SetLayerType(KFCURVENODE_LAYER_SCALING);
    }
    if (mLayerType != 0 && viz->GetSectionVersion(viz->GetCurrentSection()) == 4000) {
        const bool mixed = (rotation && NameHas(*this, "R") && !NameIs(*this, "R")) ||
                           (translation && NameHas(*this, "T") && !NameIs(*this, "T")) ||
                           (scaling && NameHas(*this, "S") && !NameIs(*this, "S"));
        if (mixed) StoreLayerType(KFCURVENODE_LAYER_PLAIN);
    }
}

KFCurveNode* KFCurveNode::RetrieveLayerChannel(KViz* viz, KFCurveNode* node, bool defaultsOnly) {
    return RetrieveLayerChannelImpl(viz, node, defaultsOnly, 0);
}

KFCurveNode* KFCurveNode::RetrieveLayerChannelImpl(KViz* viz, KFCurveNode* node,
                                                   bool defaultsOnly, int depth) {
    if (!node || depth > kMaxChannelNesting || !viz->FieldReadBegin("LayerChannel")) {
        return nullptr;
    }
    KFCurveNode* layer = node->Duplicate();
    if (!layer) {
        viz->FieldReadEnd();
        return nullptr;
    }
    // The layer is linked before it is read, so that a time warp it names is checked against
    // the whole tree it belongs to. A chain already there is set aside meanwhile and not leaked:
    // a layer of the same id gives way to the one read, any other chain goes on after it.
    KFCurveNode* old = node->GetNextLayer();
    node->LinkNextLayer(nullptr);
    node->SetNextLayer(layer, false);
    layer->SetLayerRoot(node->GetLayerRoot());
    layer->RetrieveImpl(viz, defaultsOnly, true, false, depth);
    viz->FieldReadEnd();
    if (old && old->GetLayerId() == layer->GetLayerId()) {
        KFCurveNode* rest = old->GetNextLayer();
        old->LinkNextLayer(nullptr);
        node->DeleteLayerChain(old);
        old = rest;
    }
    if (old) {
        KFCurveNode* last = layer;
        while (last->GetNextLayer()) last = last->GetNextLayer();
        last->SetNextLayer(old, false);
        if (last->GetNextLayer() != old) node->DeleteLayerChain(old);
    }
    return layer;
}
