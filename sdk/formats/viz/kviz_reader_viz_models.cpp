// Models of older files: the top-level "Model" blocks of the old generation, the VIZ 5 model
// fields (targets and children by name, the attribute from "Type"), the limits, pivots, property
// blocks and user properties of pre-5.8 models, and the VIZ 5 mesh.

#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_property_data_type.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz5_geometry.h"
#include "io/kviz_importer.h"
#include "io/kviz_out_of_memory_internal.h"
#include "platform/crt_string.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_limits.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

// Enters the named field's sub-block for the guard's life; Entered() is false when the field or
// its block is absent.
class BlockGuard {
public:
    // The member order matters: mBegun is set from the parameter before the body runs, and
    // mEntered stays false unless both the field and its block were opened.
    BlockGuard(KViz& viz, const char* name) : mViz(viz), mBegun(viz.FieldReadBegin(name)) {
        mEntered = mBegun && mViz.FieldReadBlockBegin();
    }
    ~BlockGuard() {
        // The block is closed before the field that holds it, and neither is closed unless it was
        // opened. The cursor therefore returns to the enclosing level on an early return or a
        // continue too.
        if (mEntered) mViz.FieldReadBlockEnd();
        if (mBegun) mViz.FieldReadEnd();
    }
    // A copy would close the same block and field a second time, so a guard stays in the scope
    // that made it.
    BlockGuard(const BlockGuard&) = delete;
    BlockGuard& operator=(const BlockGuard&) = delete;
    bool Entered() const { return mEntered; }

private:
    KViz& mViz;
    bool mBegun;
    bool mEntered = false;
};

// Returns the caller's x, y and z when the field is absent. When it is present, three doubles are
// taken from it in order and replace all of them. The fourth component is 0 either way.
KVizVec4 ReadVector(KViz& viz, const char* name, double x, double y, double z) {
    double v[3] = {x, y, z};
    if (viz.FieldReadBegin(name)) {
        for (double& value : v) value = viz.FieldReadDouble();
        viz.FieldReadEnd();
    }
    return KVizVec4(v[0], v[1], v[2], 0.0);
}

// Three named doubles, each with its own default: the limits keep their axes in separate fields.
KVizVec4 ReadAxes(KViz& viz, const char* x, const char* y, const char* z, double neutral) {
    return KVizVec4(viz.FieldReadNamedDouble(x, neutral), viz.FieldReadNamedDouble(y, neutral),
                    viz.FieldReadNamedDouble(z, neutral), 0.0);
}

// The types known to the manager are asked first, and the mapping from file words is the fallback.
// The result may still be invalid if neither knows the word, so callers check what they create
// from it.
KVizPropertyDataType ResolveDataType(KVizSdkManagerBase* manager, const char* word) {
    KVizPropertyDataType type = manager->FindPropertyDataType(word);
    return type.IsValid() ? type : GetPropertyDataTypeFromFileName(word);
}

// The mode is the letter's position plus one: 'W' gives 1, 'Y' gives 3, 'U' gives 5. Any other
// letter gives 0.
int ShadingMode(char letter) {
    static const char kLetters[] = "WFYTU";
    // The bound of 5 leaves out the string's closing zero. ReadModel passes character 0 when
    // "Shading" is absent, and with one more step that would match and give 6 instead of 0.
    for (int i = 0; i < 5; ++i) {
        if (letter == kLetters[i]) return i + 1;
    }
    return 0;
}

int CullingType(const KString& word) {
    if (word == "CullingOnCCW") return 1;
    if (word == "CullingOnCW") return 2;
    // An empty word, which is what ReadModel passes for a missing "Culling" field, ends here as
    // well.
    return 0;
}

// Decides whether ReadModelAttribute hands the model to the VIZ 6 attribute reader. A word missing
// from this list leaves the node without an attribute, so a newly supported type has to be added
// here too.
bool IsAttributeWord(const KString& word) {
    static const char* const kWords[] = {"Null",   "Marker", "OpticalMarker", "IKEffector",
                                         "FKEffector", "Root", "Limb",      "LimbNode",
                                         "Effector", "Nurb", "Patch",       "Light",
                                         "Camera", "CameraSwitcher", "Optical"};
    for (const char* known : kWords) {
        if (word == known) return true;
    }
    return false;
}

}  // namespace

// Reads the top-level models one after another into nodes of the scene. Links between models are
// kept as names in this pass, because a model may name one that comes later in the file.
bool KVizReaderViz::ReadModels(KVizScene& scene) {
    KViz& viz = Viz();
    const int count = viz.FieldReadGetCountOf("Model");
    if (mImporter) mImporter->ProgressReport("Retrieving models", nullptr, 0.0f);
    for (int i = 0; i < count; ++i) {
        if (mImporter) {
            // The share of models already done, in percent: with 8 models, the third (i = 2)
            // reports 25. The division is reached only inside the loop, so count is not zero here.
            mImporter->ProgressReport(nullptr, nullptr, static_cast<float>(i) * 100.0f / count);
        }
        if (!viz.FieldReadBegin("Model")) continue;
        const KString name = KVizObject::StripNamePrefix(KString(viz.FieldReadString()));
        // A model that cannot be made, or found again by its name, would be missing from a read
        // that succeeds (its children hung at the root): the read fails for memory.
        KVizNode* node = KVizMadeOrOutOfMemory(KVizNode::Create(GetSdkManager(), name.Buffer()));
        // The node joins the scene and the name table before its block is read, so it is
        // registered even when the field has no block and keeps its defaults.
        scene.ConnectSrcObject(node);
        mOldModels.push_back(node);
        // The key is the name the node reports after its creation, not the text from the file.
        if (!mNodes.Insert(node->GetName(), node)) throw std::bad_alloc();
        if (viz.FieldReadBlockBegin()) {
            ReadModel(*node);
            viz.FieldReadBlockEnd();
        }
        RecordObject(KString(node->GetName()), node);
        viz.FieldReadEnd();
    }
    return true;
}

// Fills a node from the model block the cursor is in, for both older files and the 5.8 layout. The
// attribute comes first, then limits and pivots or properties, then the channels, whose defaults
// are copied to properties last. Later steps use what the earlier ones made.
bool KVizReaderViz::ReadModel(KVizNode& node) {
    KViz& viz = Viz();
    const bool old = IsOldFormat();
    // The count test keeps a model without a "Version" field from being marked. One that states
    // 231 or less becomes a legacy model, while 232 does not.
    if (viz.FieldReadGetCountOf("Version") > 0 && viz.FieldReadNamedInt("Version", 232) < 232) {
        node.SetLegacyModel(true);
    }
    node.SetVisibility(true);
    // Visible is the default, and only the word "True", in any letter case, hides the node. An
    // absent field reads as an empty string and changes nothing.
    if (KString(viz.FieldReadNamedString("Hidden", "")).CompareNoCase("True") == 0) {
        node.SetVisibility(false);
    }
    node.SetShadingMode(0);
    node.SetShadingMode(ShadingMode(viz.FieldReadNamedChar("Shading", 0)));
    node.SetCulling(CullingType(KString(viz.FieldReadNamedString("Culling", ""))));
    if (viz.FieldReadBegin("LookAtModel")) {
        const KString target = KVizObject::StripNamePrefix(KString(viz.FieldReadString()));
        // The table is keyed by the target's name and holds the node that looks at it. The target
        // itself may not have been read yet, so no pointer to it can be set here.
        if (!target.IsEmpty() && !mLookAts.Insert(target.Buffer(), &node)) throw std::bad_alloc();
        viz.FieldReadEnd();
    }
    node.SetPostTargetRotation(ReadVector(viz, "PostTargetRotation", 0.0, 0.0, 0.0));
    node.SetUpTargetRotation(ReadVector(viz, "UpTargetRotation", 0.0, 0.0, 0.0));
    if (viz.FieldReadBegin("UpVectorModel")) {
        const KString target = KVizObject::StripNamePrefix(KString(viz.FieldReadString()));
        // Kept the same way as the look-at target: the name of the up-vector model leads to this
        // node.
        if (!target.IsEmpty() && !mUpVectors.Insert(target.Buffer(), &node)) throw std::bad_alloc();
        viz.FieldReadEnd();
    }
    if (viz.FieldReadBegin("Children")) {
        const int count = viz.FieldReadGetValueCount();
        for (int i = 0; i < count; ++i) {
            const KString child = KVizObject::StripNamePrefix(KString(viz.FieldReadString()));
            // An empty name ends the list even if the field counts more values, so names after a
            // gap are not taken.
            if (child.IsEmpty()) break;
            node.AddChildName(child.Buffer());
        }
        viz.FieldReadEnd();
    }
    ReadModelAttribute(node);
    if (old) {
        ReadModelLimits(node);
        if (OptionBool("PIVOT")) ReadModelPivots(node);
    } else {
        ReadProperties(node);
        node.SyncPivotSetFromProperties();
    }
    // An absent "MultiLayer" counts as 1 and turns the setting on, whereas an absent "MultiTake"
    // gives 0.
    node.SetMultiLayer(viz.FieldReadNamedInt("MultiLayer", 1) != 0);
    node.SetMultiTake(viz.FieldReadNamedInt("MultiTake", 0));
    KVizTakeNode* defaults = node.GetDefaultTakeNode();
    KFCurveNode* channels = defaults ? defaults->GetKFCurveNode() : nullptr;
    // The work is done in the condition: each call reads into the channel tree of the default
    // take, and the loop stops at the first call that returns false. A node without a take or a
    // channel tree skips it.
    while (channels && KFCurveNode::RetrieveChannel(&viz, channels, false, true)) {
    }
    // This has to follow the channel loop, since the values it copies are the defaults of the
    // curves just read.
    if (old) ApplyDefaultChannelValues(node);
    node.SyncPropertiesFromInternal();
    if (old) {
        // Needs the attribute set by ReadModelAttribute and the channels read above. A node whose
        // attribute is no geometry has no shape channels to rename.
        if (KVizGeometry* geometry = node.GetGeometry()) {
            geometry->RenameShapeChannelsAfterRead(node.GetDefaultTakeNode());
        }
    }
    return true;
}

// Picks the attribute by the presence of "Type": without the field the model's own block is read
// as a mesh, with it the word decides. User properties are read after the attribute.
bool KVizReaderViz::ReadModelAttribute(KVizNode& node) {
    KViz& viz = Viz();
    const bool old = IsOldFormat();
    if (viz.FieldReadGetCountOf("Type") == 0) {
        KVizMesh* mesh = KVizMadeOrOutOfMemory(KVizMesh::Create(GetSdkManager(), ""));
        ReadMesh(*mesh);
        // The mesh is attached after it has been read, so the steps inside ReadMesh work on a mesh
        // that this node does not hold yet.
        node.SetNodeAttribute(mesh);
        if (old) ReadUserProperties(node);
    } else {
        const KString word(viz.FieldReadNamedString("Type", ""));
        // "Mesh" names no attribute here: a mesh is what a model without "Type" is.
        if (IsAttributeWord(word)) {
            // The qualified name calls the VIZ 6 reader's two-argument version directly; this
            // class's one-argument function of the same name would otherwise hide it.
            KVizReaderViz6::ReadModelAttribute(node, word);
            if (old && word != "CameraSwitcher") ReadUserProperties(node);
        }
    }
    // ReadMesh hands this list to the geometry fields. Emptying it after each model keeps one
    // model's textures from being applied to the next.
    mModelTextures.clear();
    return true;
}

// Index 0 stands for the T fields, 1 for the R fields and 2 for the S fields throughout. Without a
// "Limits" block the node's limits are left as they are; with one, a missing field is replaced by
// the default given here.
void KVizReaderViz::ReadModelLimits(KVizNode& node) {
    KViz& viz = Viz();
    BlockGuard block(viz, "Limits");
    if (!block.Entered()) return;
    KVizNodeLimitsAccessor limits(&node.GetLimits());
    static const char* const kAuto[] = {"TAuto", "RAuto", "SAuto"};
    static const char* const kEnable[] = {"TEnable", "REnable", "SEnable"};
    for (int kind = 0; kind < 3; ++kind) {
        // The defaults differ on purpose of the format's reading: a missing auto flag counts as
        // on, a missing enable flag as off.
        limits.SetAuto(kind, viz.FieldReadNamedInt(kAuto[kind], 1) != 0);
        limits.SetEnable(kind, viz.FieldReadNamedInt(kEnable[kind], 0) != 0);
    }
    limits.SetDefault(0, ReadAxes(viz, "TXDefault", "TYDefault", "TZDefault", 0.0));
    limits.SetDefault(1, ReadAxes(viz, "RXDefault", "RYDefault", "RZDefault", 0.0));
    // Scaling falls back to 1 on each axis where the others fall back to 0. A block with only
    // SXDefault = 2 gives (2, 1, 1).
    const KVizVec4 scaling = ReadAxes(viz, "SXDefault", "SYDefault", "SZDefault", 1.0);
    limits.SetDefault(2, scaling);
    limits.SetMax(2, scaling);
    limits.SetRotationType(viz.FieldReadNamedInt("RType", 1));
    limits.SetRotationAxis(ReadAxes(viz, "RXAxis", "RYAxis", "RZAxis", 0.0));
    limits.SetAxisLength(viz.FieldReadNamedDouble("AxisLen", 1.0));
}

// Reads up to two pivot sets, "Package" into set 0 and "File" into set 1. A set without a block is
// skipped and the other is still read.
void KVizReaderViz::ReadModelPivots(KVizNode& node) {
    KViz& viz = Viz();
    BlockGuard pivots(viz, "Pivots");
    if (!pivots.Entered()) return;
    static const char* const kSets[] = {"Package", "File"};
    for (int set = 0; set < 2; ++set) {
        // This guard ends with the loop pass, so the first set's block is closed before the second
        // is looked up within "Pivots".
        BlockGuard block(viz, kSets[set]);
        if (!block.Entered()) continue;
        if (viz.FieldReadBegin("PivotEnabled")) {
            // The stored state runs opposite to the flag: a nonzero "PivotEnabled" gives state 0,
            // and zero gives state 1. If the field is absent the state is not touched.
            node.SetPivotState(set, viz.FieldReadInt() != 0 ? 0 : 1);
            viz.FieldReadEnd();
        }
        auto vector = [&viz](const char* name, auto&& apply) {
            // The presence test keeps an absent vector from overwriting the node's value with
            // zeros, which ReadVector would otherwise return.
            if (viz.FieldReadGetCountOf(name) > 0) apply(ReadVector(viz, name, 0.0, 0.0, 0.0));
        };
        // The file's word and the setter differ here: what the block calls "TranslationOffset" is
        // kept as the rotation offset.
        vector("TranslationOffset", [&](const KVizVec4& v) { node.SetRotationOffset(set, v); });
        vector("RotationPivot", [&](const KVizVec4& v) { node.SetRotationPivot(set, v); });
        vector("PreRotation", [&](const KVizVec4& v) { node.SetPreRotation(set, v); });
        vector("PostRotation", [&](const KVizVec4& v) { node.SetPostRotation(set, v); });
        vector("ScalingPivot", [&](const KVizVec4& v) { node.SetScalingPivot(set, v); });
    }
}

namespace {

// The name of the property at the index, made only when neither its handle nor its unmade
// built-in tells it; made is where a made handle's name is kept.
const char* PropertyNameOf(const KVizNode& node, int index, KString& made) {
    // The returned pointer may point into made, so it is good only as long as the caller keeps
    // that string alive and unchanged.
    if (const KVizProperty* handle = node.PeekProperty(index)) {
        made = handle->GetName();
        return made.Buffer();
    }
    // The call fills these values along with the name, but just the name is used.
    double values[4];
    const char* name = nullptr;
    node.PeekUnmadeProperty(index, values, &name);
    if (name) return name;
    // GetProperty makes the property, which is the cost the two lookups above avoid, so it comes
    // last.
    made = node.GetProperty(index).GetName();
    return made.Buffer();
}

// The names of a channel tree, gathered once so that a property whose name no channel has is
// passed over without searching the tree. A name a channel has (letter case ignored, as the
// tree's search compares), one letter long (the search also finds the transform's channels by
// such a letter) or holding a path is searched for as before.
class ChannelNames {
public:
    // Walks the tree with its own stack instead of recursion, so depth costs no call stack. The
    // root's own name is not listed, only those of the channels below it.
    explicit ChannelNames(const KFCurveNode& root) {
        // A tree larger than any node's, or one that reaches a channel twice, is not listed:
        // every name is then searched for.
        constexpr std::size_t kMostChannels = 1024;
        std::vector<const KFCurveNode*> open{&root};
        while (!open.empty()) {
            const KFCurveNode* channel = open.back();
            open.pop_back();
            for (int i = 0; i < channel->GetCount(); ++i) {
                const KFCurveNode* child = channel->Get(i);
                if (!child) continue;
                // Tested before adding, so 1024 names fit and the next channel marks the list
                // incomplete. This is also what ends the walk if the tree loops back on itself.
                if (mNames.size() >= kMostChannels) {
                    mComplete = false;
                    return;
                }
                // The pointer is kept, not a copy of the text, so the list must not outlive the
                // tree or a renaming of its channels.
                mNames.emplace_back(child->GetName(), std::strlen(child->GetName()));
                open.push_back(child);
            }
        }
    }

    // The answer is one-sided: false means the search can be skipped, true only means it has to be
    // made and may still find nothing.
    bool MayName(const char* name) const {
        if (!mComplete) return true;
        const std::size_t length = std::strlen(name);
        if (length <= 1 || std::strchr(name, '/')) return true;
        for (const auto& [known, knownLength] : mNames) {
            // Comparing lengths first rules out most names cheaply and makes the comparison one of
            // whole names: "Size" does not match a channel "SizeX".
            if (knownLength == length && _strnicmp(known, name, length) == 0) return true;
        }
        return false;
    }

private:
    std::vector<std::pair<const char*, std::size_t>> mNames;
    bool mComplete = true;
};

}  // namespace

// Copies the default values of the curves in the current take to the properties they belong to.
// The first loop matches properties to channels by name; the second handles the three transform
// properties, whose channels go by other names.
void KVizReaderViz::ApplyDefaultChannelValues(KVizNode& node) {
    KVizTakeNode* take = node.GetCurrentTakeNode();
    KFCurveNode* root = take ? take->GetKFCurveNode() : nullptr;
    if (!root) return;
    auto curveDefault = [](const KFCurveNode* channel, double absent) {
        const KFCurve* curve = channel ? channel->GetCurve() : nullptr;
        return curve ? static_cast<double>(curve->GetDefaultValue()) : absent;
    };
    // Only a property that has a channel is made, not the ~70 a node holds: making them all
    // cost most of the read, and most of the memory, of a deep chain.
    const ChannelNames names(*root);
    for (int i = 0; i < node.GetPropertyCount(); ++i) {
        KString madeName;
        const char* name = PropertyNameOf(node, i, madeName);
        const KFCurveNode* channel = names.MayName(name) ? root->Find(name) : nullptr;
        if (!channel) continue;
        KVizProperty property = node.GetProperty(i);
        // Three child channels are taken as a vector, and a channel with its own curve as a single
        // number. A channel that is neither leaves the property's value alone.
        if (channel->GetCount() == 3) {
            double v[3];
            for (int k = 0; k < 3; ++k) v[k] = curveDefault(channel->Get(k), 0.0);
            property.Set(v, eVizValueDouble3);
        } else if (channel->GetCurve()) {
            const double value = curveDefault(channel, 0.0);
            property.Set(&value, eVizValueDouble);
        }
    }
    const KFCurveNode* transform = root->Find("Transform");
    static const struct {
        const char* property;
        const char* channel;
        double absent;
    } kTransform[] = {{"Lcl Translation", "T", 0.0},
                      {"Lcl Rotation", "R", 0.0},
                      {"Lcl Scaling", "S", 1.0}};
    // Runs after the loop by name, so a transform channel has the last word on these properties.
    for (const auto& entry : kTransform) {
        KVizProperty property = node.FindProperty(entry.property);
        const KFCurveNode* channel = transform ? transform->Find(entry.channel) : nullptr;
        if (!property.IsValid() || !channel || channel->GetCount() != 3) continue;
        double v[3];
        // The fallback is per axis: if only the first child of "S" has a curve, with default 2,
        // the scaling becomes (2, 1, 1).
        for (int k = 0; k < 3; ++k) v[k] = curveDefault(channel->Get(k), entry.absent);
        property.Set(v, eVizValueDouble3);
    }
}

bool KVizReaderViz::ReadProperties(KVizObject& object) {
    KViz& viz = Viz();
    if (!IsOldFormat() || viz.FieldReadGetCountOf("Properties") == 0) return true;
    BlockGuard block(viz, "Properties");
    // A block without a "Version" reads as 0 and is passed over like any up to 99. The guard still
    // closes it on this return.
    if (!block.Entered() || viz.FieldReadNamedInt("Version", 0) <= 99) return true;
    KVizObject* attribute = nullptr;
    if (auto* node = dynamic_cast<KVizNode*>(&object)) {
        attribute = node->GetNodeAttribute();
    } else {
        for (int i = 0; i < object.GetSrcObjectCount(); ++i) {
            // For an object that is not a node, the first node attribute among its sources is
            // taken and later ones are ignored.
            if (auto* found = dynamic_cast<KVizNodeAttribute*>(object.GetSrcObject(KClassId(), i))) {
                attribute = found;
                break;
            }
        }
    }
    // Both owners are matched against the same block. The attribute may be null, hence the test
    // inside.
    for (KVizObject* owner : {&object, attribute}) {
        if (!owner) continue;
        for (int i = 0; i < owner->GetPropertyCount(); ++i) {
            KVizProperty property = owner->GetProperty(i);
            // Animatable properties are passed over even when the block has a field of their name.
            if (property.GetFlag(KVizProperty::eAnimatable)) continue;
            if (!viz.FieldReadBegin(property.GetName().Buffer())) continue;
            ReadPropertyValue(property);
            viz.FieldReadEnd();
        }
    }
    return true;
}

namespace {

// The types whose user properties carry their type in their names, which the writer takes off
// again; a property of any other type (a text, say) keeps the name it has, or every cycle
// through a file would add the type once more.
bool TakesTypeSuffix(const KString& type) {
    for (const int code : {KVizProperty::eBool, KVizProperty::eReal, KVizProperty::eColor, KVizProperty::eInteger}) {
        if (type.CompareNoCase(KVizProperty::GetPropertyTypeName(code)) == 0) return true;
    }
    return false;
}

}  // namespace

bool KVizReaderViz::ReadUserProperties(KVizNode& node) {
    KViz& viz = Viz();
    if (!IsOldFormat()) return true;
    const int count = viz.FieldReadGetCountOf("UserProperty");
    for (int i = 0; i < count; ++i) {
        if (!viz.FieldReadBegin("UserProperty")) break;
        if (viz.FieldReadBlockBegin()) {
            const KString name(viz.FieldReadNamedString("Name", "UserProp"));
            const KString type(viz.FieldReadNamedString("Type", ""));
            const KString label(viz.FieldReadNamedString("Label", ""));
            // The word is added as the file spells it: a property "Speed" with an accepted type
            // word W is created as "Speed (W)".
            const KString fullName = TakesTypeSuffix(type) ? name + " (" + type + ")" : name;
            const KVizPropertyDataType dataType = ResolveDataType(GetSdkManager(), type.Buffer());
            KVizProperty property =
                KVizProperty::Create(&node, fullName.Buffer(), dataType, label.Buffer());
            // If the property could not be created its value is dropped, but the block and field
            // below are still closed so that the next one can be read.
            if (property.IsValid()) {
                property.ModifyFlag(KVizProperty::eUser, true);
                property.ModifyFlag(KVizProperty::eAnimatable, true);
                // The switch goes by the type of the property that was made, not by the file's
                // word, so the value is read in the form that property takes.
                switch (property.GetPropertyType()) {
                    case KVizProperty::eBool: {
                        const bool value = viz.FieldReadNamedInt("Value", 0) != 0;
                        property.Set(&value, eVizValueBool);
                        break;
                    }
                    case KVizProperty::eReal: {
                        const double value = viz.FieldReadNamedDouble("Value", 0.0);
                        property.Set(&value, eVizValueDouble);
                        break;
                    }
                    case KVizProperty::eColor:
                        // Without a "Value" the property keeps the value it was created with,
                        // unlike the number cases above, which store 0.
                        if (viz.FieldReadGetCountOf("Value") > 0) {
                            const KVizVec4 c = ReadVector(viz, "Value", 0.0, 0.0, 0.0);
                            // The file gives three components and the fourth is set to 1: 0.2,
                            // 0.4, 0.6 is stored as (0.2, 0.4, 0.6, 1).
                            const double rgba[4] = {c[0], c[1], c[2], 1.0};
                            property.Set(rgba, eVizValueDouble4);
                        }
                        break;
                    case KVizProperty::eInteger: {
                        const int value = viz.FieldReadNamedInt("Value", 0);
                        property.Set(&value, eVizValueInteger);
                        break;
                    }
                    case KVizProperty::eVector:
                        if (viz.FieldReadGetCountOf("Value") > 0) {
                            const KVizVec4 v = ReadVector(viz, "Value", 0.0, 0.0, 0.0);
                            const double xyz[3] = {v[0], v[1], v[2]};
                            property.Set(xyz, eVizValueDouble3);
                        }
                        break;
                    default:
                        break;
                }
                // A missing bound becomes an infinity, so it restricts nothing. Bounds are set for
                // types the switch gives no value, too.
                property.SetMinLimit(viz.FieldReadNamedDouble(
                    "Min", -std::numeric_limits<double>::infinity()));
                property.SetMaxLimit(viz.FieldReadNamedDouble(
                    "Max", std::numeric_limits<double>::infinity()));
            }
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
    return true;
}

// Vertices and polygon indices are read first in both layouts. After that the 5.8 layout goes
// through layers, link and shapes, while older files leave the rest to the VIZ 5 geometry fields,
// which call back for the parts this reader handles.
bool KVizReaderViz::ReadMesh(KVizMesh& mesh) {
    KViz& viz = Viz();
    const int version = viz.FieldReadNamedInt("GeometryVersion", 0);
    ReadMeshVertices(mesh);
    ReadMeshPolygonIndex(mesh);
    if (!IsOldFormat()) {
        ReadLayers(mesh);
        ReadLink(mesh);
        ReadShapes(mesh);
        return true;
    }
    KVizViz5GeometryFields fields(viz, GetSdkManager(), mModelTextures);
    fields.ReadMesh(&mesh, version, [this](KVizGeometry* geometry) {
        if (!geometry) return;
        ReadModelMaterials(*geometry);
        ReadModelTextures();
        ReadLink(*geometry);
        ReadShapes(*geometry);
    });
    return true;
}
