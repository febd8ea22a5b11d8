#include "plugin/converters/host_names.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "plugin/converters/node_walk.h"
#include "plugin/converters/plugin_node.h"

namespace {

// Views of the type names: their lengths are known where they are written, so that most types
// are told apart by length (every object's type is tested, some several times).
struct MaskEntry {
    std::wstring_view type;
    int mask;
};

// In the order the types are tested.
const MaskEntry kMasks[] = {
    {Halvex::hxLightPrimType, kMaskLight},
    {Halvex::hxSpotRootPrimType, kMaskSpotRoot},
    {Halvex::hxSpotInterestPrimType, kMaskSpotInterest},
    {Halvex::hxCameraPrimType, kMaskCamera},
    {Halvex::hxCameraInterestPrimType, kMaskCameraInterest},
    {Halvex::hxCameraRootPrimType, kMaskCameraRoot},
    {Halvex::hxModelType, kMaskModelOrNull},
    {Halvex::hxNullPrimType, kMaskModelOrNull},
    {Halvex::hxPolyMeshType, kMaskPolygonMesh},
    {Halvex::hxSrfMeshPrimType, kMaskSurfaceMesh},
    {Halvex::hxConePrimType, kMaskCone},
    {Halvex::hxCubePrimType, kMaskCube},
    {Halvex::hxCylinderPrimType, kMaskCylinder},
    {Halvex::hxGridPrimType, kMaskGrid},
    {Halvex::hxSpherePrimType, kMaskSphere},
    {Halvex::hxTorusPrimType, kMaskTorus},
    {Halvex::hxChainRootPrimType, kMaskChainRoot},
    {Halvex::hxChainBonePrimType, kMaskChainBone},
    {Halvex::hxChainEffPrimType, kMaskChainEffector},
    {Halvex::hxProxyParameterType, kMaskProxyParameter},
};

constexpr char kHostColon = 127;

void ReplaceFirst(std::string& text, char from, char to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text[at] = to;
}

void ReplaceAll(std::string& text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
}

// The part of a name after its last "::".
const char* StripClassPrefix(const char* name) {
    const char* out = name;
    for (const char* p = name; p[0] && p[1]; ++p)
        if (p[0] == ':' && p[1] == ':') out = p + 2;
    return out;
}

}  // namespace

int HostObjectClassMask(const Halvex::CRef& object) {
    const Halvex::CString type = Halvex::HXObject(object).GetType();
    const std::wstring_view text = type.GetWideString();
    for (const MaskEntry& entry : kMasks)
        if (text == entry.type) return entry.mask;
    return kMaskNotConverted;
}

void CollectPropertiesOfType(const Halvex::SceneItem& item, const Halvex::CString& type, Halvex::CRefArray& out) {
    for (const Halvex::CRef& property : item.GetProperties().Items())
        if (Halvex::HXObject(property).GetType() == type) out.Add(property);
}

bool IsProxyParameterSet(const Halvex::CRef& property) {
    const Halvex::CRefArray parameters = Halvex::ProjectItem(property).GetParameters();
    if (parameters.GetCount() == 0) return false;
    for (const Halvex::CRef& parameter : parameters.Items())
        if (HostObjectClassMask(parameter) != kMaskProxyParameter) return false;
    return true;
}

KString VizText(const Halvex::CString& text) { return KString(text.ToUtf8().c_str()); }
Halvex::CString HostText(const KString& text) { return Halvex::CString::FromUtf8(text.Buffer()); }
Halvex::CString HostText(const char* text) { return Halvex::CString::FromUtf8(text ? text : ""); }

bool IsControlCharacter(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

std::string WithoutControlCharacters(std::string name) {
    for (char& c : name)
        if (IsControlCharacter(c)) c = '_';
    return name;
}

const char* VizNameFromHostObject(const Halvex::CRef& object, bool lookup, bool nameSpace, char escape) {
    const Halvex::HXObject item(object);
    const bool isModel = item.GetType() == Halvex::hxModelType;
    return VizNameFromHostName(item.GetFullName().ToUtf8(), isModel, lookup, nameSpace, escape);
}

const char* VizNameFromHostName(const std::string& fullName, bool isModel, bool lookup, bool nameSpace, char escape) {
    static std::string result, modelSpace;
    // A control character is no part of a name in a file (a text file would break at a line
    // break), and the character 127 carries a ':' of the host name.
    result = WithoutControlCharacters(fullName);
    if (isModel) modelSpace = result;
    if (!lookup && isModel) {
        result += "." + result;
    } else if (escape == ':') {
        ReplaceFirst(result, ':', kHostColon);
    } else if (escape == '.') {
        ReplaceFirst(result, '.', ':');
    }
    if (nameSpace) {
        ReplaceFirst(result, '.', ':');
        if (lookup && isModel) result = modelSpace + ":" + result;
    }
    return result.c_str();
}

namespace {

// Bytes no UTF-8 text holds: they stand for the dots and colons inside the names of a host path
// while the path's own separators are worked out.
constexpr char kNameDot = kHiddenNameDot;
constexpr char kNameColon = '\xFE';

std::string MarkedName(const Halvex::HXObject& object) {
    std::string name = object.GetName().ToUtf8();
    for (char& c : name) {
        if (c == '.') c = kNameDot;
        else if (c == ':') c = kNameColon;
    }
    return name;
}

// The full name with the dots and colons of each name marked: the names are those of the object
// and of the models it lies in, joined by '.' as the host joins them. The full name as it is when
// the object's names hold neither, or when the host's full name is not made of those names.
std::string MarkedFullName(const Halvex::HXObject& object, const std::string& fullName) {
    if (fullName.find_first_of(".:") == std::string::npos) return fullName;
    std::vector<std::string> names{MarkedName(object)};
    const Halvex::CRef sceneRoot = Halvex::Application().GetActiveSceneRoot();
    for (Halvex::CRef parent = object.GetParent(); parent.IsValid() && parent != sceneRoot;
         parent = Halvex::HXObject(parent).GetParent()) {
        const Halvex::HXObject model(parent);
        if (model.GetType() == Halvex::hxModelType) names.push_back(MarkedName(model));
        if (model.GetParent() == parent) break;
    }
    std::string marked;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (name != names.rbegin()) marked += '.';
        marked += *name;
    }
    std::string unmarked = marked;
    for (char& c : unmarked) {
        if (c == kNameDot) c = '.';
        else if (c == kNameColon) c = ':';
    }
    return unmarked == fullName ? marked : fullName;
}

}  // namespace

std::string VizNodeNameFromHostObject(const Halvex::HXObject& object, const std::string& fullName, bool isModel) {
    std::string name = VizNameFromHostName(MarkedFullName(object, fullName), isModel, false, true, ':');
    for (char& c : name) {
        if (c == '.') c = ':';
        else if (c == kNameDot) c = '.';
        else if (c == kNameColon) c = kHostColon;
    }
    return name;
}

void AppendHostNameFromVizName(std::string& out, const char* vizName) {
    if (!vizName) return;
    const std::size_t start = out.size();
    out.append(StripClassPrefix(vizName));
    const std::size_t colon = out.find(':', start);
    if (colon != std::string::npos) out[colon] = '.';
    for (std::size_t i = start; i < out.size(); ++i)
        if (out[i] == kHostColon) out[i] = ':';
}

KString& HostNameFromVizName(KString& out, const KString& vizName) {
    std::string name;
    AppendHostNameFromVizName(name, vizName.Buffer());
    out = KString(name.c_str());
    return out;
}

KString HostNameFromVizName(const KString& vizName) {
    KString out;
    return HostNameFromVizName(out, vizName);
}

bool HoldsNameMark(const std::string& name) {
    return name.find("_ncl1_") != std::string::npos || name.find("_ncl2_") != std::string::npos;
}

void ReplaceInNodeNames(KVizNode* root, char from, char to) {
    WalkNodeTree(root, [from, to](KVizNode* node) {
        if (std::strchr(node->GetName(), from)) {
            std::string name = node->GetName();
            ReplaceAll(name, from, to);
            node->SetName(name.c_str(), false);
        }
        const KString& nameSpace = node->GetNameRecord().GetNameSpace();
        if (nameSpace.Find(from) >= 0) {
            std::string text = nameSpace.Buffer();
            ReplaceAll(text, from, to);
            node->SetNameSpace(KString(text.c_str()));
        }
        return true;
    });
}

std::string SanitizeNodeName(const char* name) {
    std::string out = name ? name : "";
    for (char& c : out) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
        if (!keep) c = '_';
    }
    return out;
}

void PluginNodeList::Add(PluginNode* node) {
    mNodes.push_back(node);
    if (mBuilt) IndexNode(mNodes.size() - 1);
}

void PluginNodeList::Clear() {
    mNodes.clear();
    Invalidate();
}

void PluginNodeList::Invalidate() { mBuilt = false; }

// Emplace keeps the earlier node of a name: the first match wins.
void PluginNodeList::IndexNode(std::size_t position) const {
    const PluginNode* node = mNodes[position];
    if (!node) return;
    const int index = static_cast<int>(position);
    mPositionOf.emplace(node, index);
    mByName.emplace(StripClassPrefix(node->GetName()), index);
    mBySanitizedName.emplace(StripClassPrefix(SanitizeNodeName(node->GetInitialName()).c_str()), index);
    IndexBinding(index);
}

void PluginNodeList::IndexBinding(int index) const {
    const PluginNode* node = mNodes[static_cast<std::size_t>(index)];
    if (!node->HasHostObject()) return;
    const auto [entry, added] = mByHostObject.emplace(node->GetHostRef().Data().get(), index);
    if (added || entry->second == index) return;
    // The entry's node may have been bound elsewhere since; otherwise the earlier node stays.
    const PluginNode* indexed = mNodes[static_cast<std::size_t>(entry->second)];
    if (index < entry->second || !indexed->HasHostObject() || indexed->GetHostRef() != node->GetHostRef())
        entry->second = index;
}

void PluginNodeList::Rebuild() const {
    mByName.clear();
    mBySanitizedName.clear();
    mByHostObject.clear();
    mPositionOf.clear();
    for (std::size_t i = 0; i < mNodes.size(); ++i) IndexNode(i);
    mBuilt = true;
    mIndexedGeneration = PluginNode::BindingGeneration();
}

void PluginNodeList::CatchUpBindings() const {
    const unsigned now = PluginNode::BindingGeneration();
    for (unsigned generation = mIndexedGeneration + 1; mBuilt && generation - 1 != now; ++generation) {
        const PluginNode* bound = PluginNode::BoundAt(generation);
        if (!bound) {
            Rebuild();
            return;
        }
        const auto position = mPositionOf.find(bound);
        if (position != mPositionOf.end()) IndexBinding(position->second);
    }
    mIndexedGeneration = now;
}

PluginNode* PluginNodeList::FindByName(const char* name, bool sanitize) const {
    if (!name) return nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!mBuilt) Rebuild();
        const auto& index = sanitize ? mBySanitizedName : mByName;
        const auto found = index.find(name);
        if (found == index.end()) return nullptr;
        PluginNode* node = mNodes[static_cast<std::size_t>(found->second)];
        // Initial names never change; a node renamed since the index was built sends the look-up
        // to a fresh index.
        if (sanitize || std::strcmp(StripClassPrefix(node->GetName()), name) == 0) return node;
        mBuilt = false;
    }
    return nullptr;
}

PluginNode* PluginNodeList::FindByHostRef(const Halvex::CRef& ref) const {
    if (!ref.Data()) return nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!mBuilt) Rebuild();
        CatchUpBindings();
        const auto found = mByHostObject.find(ref.Data().get());
        if (found == mByHostObject.end()) return nullptr;
        PluginNode* node = mNodes[static_cast<std::size_t>(found->second)];
        // A node bound elsewhere since it was indexed may hide another bound to this object.
        if (node->HasHostObject() && node->GetHostRef() == ref) return node;
        mBuilt = false;
    }
    return nullptr;
}

PluginNode* FindNodeByName(const PluginNodeList& nodes, const char* name, bool sanitize) {
    return nodes.FindByName(name, sanitize);
}

PluginNode* FindNodeByHostRef(const PluginNodeList& nodes, const Halvex::CRef& ref) { return nodes.FindByHostRef(ref); }
