#pragma once

// Host object classes, the names of host objects in VIZ and back, and the look-up of the node
// that stands for a host object.
#include <string>
#include <unordered_map>
#include <vector>

#include "core/support/kstring.h"
#include "io/kviz_renaming_strategy.h"
#include "platform/halvex/halvex_host.h"

class PluginNode;
class KVizNode;

// Class masks: the low six bits are the geometry codes, bits 6-7 the camera's, bits 8-9 the
// light's.
enum HostClassMask {
    kMaskNotConverted = 0,
    kMaskModelOrNull = 1,
    kMaskPolygonMesh = 3,
    kMaskSurfaceMesh = 4,
    kMaskCone = 9,
    kMaskCube = 10,
    kMaskCylinder = 11,
    kMaskGrid = 13,
    kMaskSphere = 14,
    kMaskTorus = 15,
    kMaskChainRoot = 16,
    kMaskChainBone = 32,
    kMaskChainEffector = 48,
    kMaskCamera = 64,
    kMaskCameraRoot = 128,
    kMaskCameraInterest = 192,
    kMaskLight = 256,
    kMaskSpotRoot = 512,
    kMaskSpotInterest = 768,
    kMaskProxyParameter = -1,
    kMaskGeometryGroup = 0x3F,
    kMaskCameraGroup = 0xC0,
    kMaskLightGroup = 0x300,
};

int HostObjectClassMask(const Halvex::CRef& object);
void CollectPropertiesOfType(const Halvex::SceneItem& item, const Halvex::CString& type, Halvex::CRefArray& out);
bool IsProxyParameterSet(const Halvex::CRef& property);

// Host text and the SDK's UTF-8 text, both ways, at whatever length.
KString VizText(const Halvex::CString& text);
Halvex::CString HostText(const KString& text);
Halvex::CString HostText(const char* text);

// A character below the blank, or DEL: none of them is part of a name in a file.
bool IsControlCharacter(char c);
// The name with every control character turned into '_'.
std::string WithoutControlCharacters(std::string name);
// The VIZ name of a host object: its full name with every control character '_' and the model
// separator '.' turned into ':' (a model M is M:M); escape ':' carries a ':' of the host name as the character 127, escape '.'
// turns the first '.' into ':'. The result stays valid until the next call.
const char* VizNameFromHostObject(const Halvex::CRef& object, bool lookup, bool nameSpace, char escape);
// The same from the object's full name (UTF-8) and whether it is a model, for a caller that has
// read them already.
const char* VizNameFromHostName(const std::string& fullName, bool isModel, bool lookup, bool nameSpace, char escape);
// The node name an exported host object gets: the names of the models it lies in and its own,
// joined by ':' (a model M is M:M, as above), each name as the host has it but for its control
// characters ('_'), so that a '.' a name holds stays a '.' and a ':' it holds travels as the
// character 127 (all of them): only the separators between names are ':'. fullName: the object's
// full name, read already.
std::string VizNodeNameFromHostObject(const Halvex::HXObject& object, const std::string& fullName, bool isModel);
// The host name of a VIZ name: the part after the last "::", the first ':' turned into '.', every
// character 127 into ':'.
KString& HostNameFromVizName(KString& out, const KString& vizName);
KString HostNameFromVizName(const KString& vizName);
// The same, appended to out (nothing for a null name).
void AppendHostNameFromVizName(std::string& out, const char* vizName);

// A byte no UTF-8 name holds: it stands for the dots that are part of node names while a
// renaming that reads '.' as a separator runs.
constexpr char kHiddenNameDot = '\xFF';
// A node name that holds a duplicate or case mark of its own ("_ncl1_", "_ncl2_": "twin_ncl1_1")
// would lose it to the import's decoding, which takes marks off: the export writes such a name
// with this mark after it, one the VIZ writers never give (their numbers start at 1), and the
// import takes it off and keeps the rest as it is.
constexpr char kOwnMarksMark[] = "_ncl1_0";
// Whether the name holds a duplicate or case mark.
bool HoldsNameMark(const std::string& name);
// Every `from` in the names and name spaces of the nodes of the subtree becomes `to`.
void ReplaceInNodeNames(KVizNode* root, char from, char to);

// Every byte that is not an ASCII letter or digit, '-' or ':' becomes '_'.
std::string SanitizeNodeName(const char* name);

// The passes' list of plug-in nodes, searched front to back: the first node that matches wins.
// The look-ups go through hash indexes, built when first needed, kept current as the list grows
// and as nodes are bound to host objects (a re-import binds every node: rebuilding on each bind
// would make it quadratic), and rebuilt on Invalidate (call it after renaming nodes).
class PluginNodeList {
public:
    void Add(PluginNode* node);
    void Clear();
    int GetCount() const { return static_cast<int>(mNodes.size()); }
    PluginNode* operator[](int index) const { return mNodes[static_cast<std::size_t>(index)]; }
    const std::vector<PluginNode*>& Nodes() const { return mNodes; }
    void Invalidate();

    PluginNode* FindByName(const char* name, bool sanitize) const;
    PluginNode* FindByHostRef(const Halvex::CRef& ref) const;

private:
    struct RefHash {
        std::size_t operator()(const Halvex::detail::ObjectData* data) const { return std::hash<const void*>()(data); }
    };
    void Rebuild() const;
    void IndexNode(std::size_t position) const;
    void IndexBinding(int index) const;
    // Brings the host-object index up to the bindings made since it was last current.
    void CatchUpBindings() const;

    std::vector<PluginNode*> mNodes;
    mutable bool mBuilt = false;
    mutable unsigned mIndexedGeneration = 0;
    mutable std::unordered_map<const PluginNode*, int> mPositionOf;
    mutable std::unordered_map<std::string, int> mByName;
    mutable std::unordered_map<std::string, int> mBySanitizedName;
    mutable std::unordered_map<const Halvex::detail::ObjectData*, int, RefHash> mByHostObject;
};

PluginNode* FindNodeByName(const PluginNodeList& nodes, const char* name, bool sanitize);
PluginNode* FindNodeByHostRef(const PluginNodeList& nodes, const Halvex::CRef& ref);
