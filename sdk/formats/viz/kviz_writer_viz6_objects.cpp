// The objects section: its order, the property block nearly every object carries, the model of a
// node with the data of its attribute, and the small objects (generic nodes, the scene
// information, the global settings).
#include <cmath>
#include <limits>

#include "core/object/kviz_property.h"
#include "core/object/kviz_property_view.h"
#include "core/support/kstring_list.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_scene.h"
#include "formats/viz/kviz_viz_write_frame.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "rigging/kviz_cache.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_generic_node.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_geometry_weighted_map.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_node_internal.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_skeleton.h"

// Streams the objects section into the writer's KViz, so the order of calls is the order in the
// file. WriteObjects sets that order, and WriteModel gives a node its property block and then the
// data its attribute type calls for. Nodes, generic nodes and the global settings share
// WriteObjectProperties, which tries WriteUnmadeProperty at an index and falls back on
// WriteProperty when that declines. The two ways share mUnmade, mUnmadeHolder and the heads kept
// in mUnmadeHeads and mHeadAtIndex; mUnmade has to be reset for an object before its properties
// are walked.
void KVizWriterViz6::WriteObjects(KVizScene& scene) {
    Comments({"", " Object properties", viz6::Dashes(66).Buffer(), ""});
    viz6::Block objects(Viz(), "Objects");
    // The total is set before the first object goes out. The nodes take their steps in the loop
    // below, the caches theirs in WriteCaches.
    ResetProgress("Storing models", scene.GetSrcObjectCount(KVizGeometry::ClassId) +
                                        scene.GetSrcObjectCount(KVizGeometryWeightedMap::ClassId) +
                                        scene.GetSrcObjectCount(KVizCache::ClassId) +
                                        scene.GetNodeCount() + scene.GetGenericNodeCount() + 6);
    // A scene without a root node gets no models from mNodes; the producer nodes further down are
    // written regardless.
    if (KVizNode* root = scene.GetRootNode()) {
        for (KVizNode* node : mNodes) {
            StepProgress();
            // The root gets no Model block, but its step has already been taken above.
            if (node != root) WriteModel(node);
        }
    }
    // With MODEL off the separate geometry and weighted map objects are left out, and
    // WriteNodeAttribute puts a Null type flag where mesh, nurb or patch data would go.
    if (Option("MODEL")) {
        WriteGeometries(scene);
        WriteWeightedMaps(scene);
    }
    // The producer nodes come after the scene's own models and go through the same WriteModel, but
    // take no progress step.
    for (KVizNode* node : viz6::ProducerNodes(scene)) WriteModel(node);
    WriteGenericNodes(scene);
    if (KVizSceneInfo* info = scene.GetSceneInfo()) WriteSceneInfo(info);
    WriteObjectsOfRigAndLook(scene);
    WriteGlobalSettings(scene);
}

// The property block comes before the attribute's data. It also carries the properties of the
// attribute, so these stay in the model even when the data is left out at the end as separate
// geometry.
void KVizWriterViz6::WriteModel(KVizNode* node) {
    KViz& viz = Viz();
    viz6::Block model(viz, "Model",
                      {node->GetNameWithPrefix().Buffer(), node->GetTypeName().Buffer()});
    viz6::Int(viz, "Version", 232);
    // Has to run before the property block, which writes the node's properties as they stand at
    // that moment.
    node->SyncPropertiesFromPivotSet();
    // Passing the holder lets the node's own unmade channels be written from its numbers, without
    // making properties for them.
    WriteObjectProperties(node, node->GetPropertyHolder());
    viz6::Int(viz, "MultiLayer", node->GetMultiLayer() ? 1 : 0);
    viz6::Int(viz, "MultiTake", node->GetMultiTake());
    // Only an invisible node gets this field; a visible one has no Hidden at all.
    if (!node->GetVisibility()) viz6::String(viz, "Hidden", "True");
    static const char kShading[] = {'W', 'F', 'Y', 'T', 'U'};
    const int shading = node->GetShadingMode();
    // Modes 1 to 5 index the letters above, so mode 3 is written as Y. Any other mode leaves the
    // field out and keeps the index inside the array.
    if (shading >= 1 && shading <= 5) {
        viz.FieldWriteBegin("Shading");
        viz.FieldWriteChar(kShading[shading - 1]);
        viz.FieldWriteEnd();
    }
    const int culling = node->GetCulling();
    viz6::String(viz, "Culling",
                 culling == 1   ? "CullingOnCCW"
                 : culling == 2 ? "CullingOnCW"
                                : "CullingOff");
    // Separate geometry is not written inside the model, so the Model block ends here for it.
    if (!viz6::IsSeparateGeometry(node->GetNodeAttribute())) WriteNodeAttribute(node);
}

void KVizWriterViz6::WriteTypeFlags(const KVizObject* object) {
    const KStringList names = object->GetTypeNameList();
    KViz& viz = Viz();
    viz.FieldWriteBegin("TypeFlags");
    for (int i = 0; i < names.GetCount(); ++i) viz.FieldWriteString(names[i].Buffer());
    viz.FieldWriteEnd();
}

// Adds type flags or data to the Model block that WriteModel holds open. MODEL decides only about
// mesh, nurb, patch and camera switcher data and about types without a case; markers, skeletons,
// cameras and lights are written either way.
void KVizWriterViz6::WriteNodeAttribute(KVizNode* node) {
    KVizNodeAttribute* attribute = node->GetNodeAttribute();
    const bool model = Option("MODEL");
    auto null = [this] { viz6::String(Viz(), "TypeFlags", "Null"); };
    // A node without an attribute is written as Null too, and has to leave here because the switch
    // reads the attribute.
    if (!attribute) return null();
    switch (attribute->GetAttributeType()) {
        case KVizNodeAttribute::eNull:
            return WriteTypeFlags(attribute);
        case KVizNodeAttribute::eMarker:
            // The flags come from the node here, while the case above takes them from the
            // attribute.
            return WriteTypeFlags(node);
        case KVizNodeAttribute::eSkeleton: {
            const int type = static_cast<KVizSkeleton*>(attribute)->GetSkeletonType();
            // A skeleton type outside 0 to 3 leaves the model without a TypeFlags field.
            if (type >= 0 && type <= 3) WriteTypeFlags(node);
            return;
        }
        case KVizNodeAttribute::eMesh:
            return model ? WriteMeshData(node) : null();
        case KVizNodeAttribute::eNurb:
            return model ? WriteNurbData(node) : null();
        case KVizNodeAttribute::ePatch:
            return model ? WritePatchData(node) : null();
        case KVizNodeAttribute::eCamera:
            return WriteCameraData(node);
        case KVizNodeAttribute::eCameraSwitcher:
            return model ? WriteCameraSwitcherData(node) : null();
        case KVizNodeAttribute::eLight:
            viz6::String(Viz(), "TypeFlags", "Light");
            viz6::Int(Viz(), "GeometryVersion", 124);
            return;
        default:
            // Types without a case write nothing while MODEL is on and become Null when it is off.
            if (!model) null();
            return;
    }
}

void KVizWriterViz6::WriteCameraData(KVizNode* node) {
    auto* camera = static_cast<KVizCamera*>(node->GetNodeAttribute());
    KVizNode* owner = camera->GetNode();
    // The type flags are those of the node the camera itself reports, not of the argument. Without
    // such a node the method writes nothing, not even the flags.
    if (!owner) return;
    KViz& viz = Viz();
    WriteTypeFlags(owner);
    viz6::Int(viz, "GeometryVersion", 124);
    const KVizVec4 position = camera->GetPosition();
    const KVizVec4 up = camera->GetUpVector();
    const KVizVec4 interest = camera->GetInterestPosition();
    // Only three components go out for each vector; the fourth is dropped, as it is for the audio
    // colour below.
    viz6::Doubles(viz, "Position", {position[0], position[1], position[2]});
    viz6::Doubles(viz, "Up", {up[0], up[1], up[2]});
    viz6::Doubles(viz, "LookAt", {interest[0], interest[1], interest[2]});
    viz6::Int(viz, "ShowInfoOnMoving", camera->GetShowInfoOnMoving() ? 1 : 0);
    viz6::Int(viz, "ShowAudio", camera->GetShowAudio() ? 1 : 0);
    const KVizColorRGBA audio = camera->GetAudioColor();
    viz6::Doubles(viz, "AudioColor", {audio.Get(0), audio.Get(1), audio.Get(2)});
    viz6::Double(viz, "CameraOrthoZoom", camera->GetOrthoZoom());
}

void KVizWriterViz6::WriteCameraSwitcherData(KVizNode* node) {
    auto* switcher = static_cast<KVizCameraSwitcher*>(node->GetNodeAttribute());
    KViz& viz = Viz();
    viz6::Int(viz, "Version", 101);
    viz6::String(viz, "Name", "Model::Camera Switcher");
    viz6::Int(viz, "CameraId", switcher->GetDefaultCameraIndex());
    viz6::Int(viz, "CameraName", 100);
    viz.FieldWriteBegin("CameraIndexName");
    // All the names go into one field in the switcher's index order. With no cameras the field is
    // still written, without values.
    for (int i = 0; i < switcher->GetCameraNameCount(); ++i) {
        viz.FieldWriteString(switcher->GetCameraName(i));
    }
    viz.FieldWriteEnd();
}

// ---- property blocks ---------------------------------------------------------------------------

void KVizWriterViz6::WriteObjectProperties(KVizObject* object, const KVizNode_internal* holder) {
    // One block holds both runs below, the object's own properties and then those of its
    // attribute.
    viz6::Block block(Viz(), "Properties60");
    // Read in place: walking every property through handles would make each built-in one that
    // was never looked at, and the caller's scene would keep them all after the write.
    // Built-ins still to be made (most of a node's) are written from the object's own values.
    auto write = [this](const KVizPropertyView& property) { WriteProperty(property); };
    mUnmade.Reset(*object);
    // The holder counts only when it is the object's own internal part. Otherwise it is null, and
    // channels that mUnmade gives no numbers for are not asked of it.
    mUnmadeHolder = holder && object->GetInternalObjectImpl() == holder ? holder : nullptr;
    for (int i = 0; i < object->GetPropertyCount(); ++i) {
        // False means that nothing has been written for this index, so the read writes the record
        // in full. True means the record is complete, and reading as well would double it.
        if (!WriteUnmadeProperty(*object, i)) object->ReadProperty(i, write);
    }
    // Cleared before the attribute's turn, so that the node's holder is not asked for a channel
    // under the name of one of the attribute's built-ins.
    mUnmadeHolder = nullptr;
    if (KVizObject* attribute = object->GetSrcObject(KVizNodeAttribute::ClassId, 0)) {
        // The indices now refer to the attribute, so mUnmade must be reset to it before the first
        // WriteUnmadeProperty. Only the first connected attribute is taken.
        mUnmade.Reset(*attribute);
        for (int i = 0; i < attribute->GetPropertyCount(); ++i) {
            if (!WriteUnmadeProperty(*attribute, i)) attribute->ReadProperty(i, write);
        }
    }
}

namespace {

// An unbounded user property is written with its value as both limits; the property itself keeps
// its infinite limits, so writing never changes the caller's scene.
int LimitAsInt(double limit) {
    // Converting NaN or a number beyond int's range is undefined in C++, so both are settled
    // before the cast. NaN gives 0, 3e9 gives the largest int, and 2.9 is cut to 2.
    if (std::isnan(limit)) return 0;
    if (limit <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (limit >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(limit);
}

void WriteLimits(KViz& viz, const KVizPropertyView& property, double value, bool asInt) {
    double minimum = property.GetMinLimit();
    double maximum = property.GetMaxLimit();
    // Only a property open on both sides has its limits replaced: with value 5 the record holds 5,
    // 5, 5. One with minimum 0 and an infinite maximum keeps both, and as integers they go out as
    // 0 and the largest int.
    if (std::isinf(minimum) && minimum < 0 && std::isinf(maximum) && maximum > 0) {
        minimum = value;
        maximum = value;
    }
    if (asInt) {
        viz.FieldWriteInt(LimitAsInt(minimum));
        viz.FieldWriteInt(LimitAsInt(maximum));
    } else {
        viz.FieldWriteDouble(minimum);
        viz.FieldWriteDouble(maximum);
    }
}

// Writes the values that follow a property's head. Limits are added only for integers and doubles
// that are both animatable and user properties; a data type without a case adds nothing, and its
// record is the head alone.
void WritePropertyValue(KViz& viz, const KVizPropertyView& property, bool animatable, bool user) {
    switch (property.GetPropertyDataType().GetType()) {
        case eVizValueBool:
            return viz.FieldWriteInt(property.GetBool() ? 1 : 0);
        case eVizValueInteger: {
            const int value = property.GetInt();
            viz.FieldWriteInt(value);
            if (animatable && user) WriteLimits(viz, property, value, true);
            return;
        }
        case eVizValueFloat: {
            float value = 0.0f;
            property.Get(&value, eVizValueFloat);
            return viz.FieldWriteFloat(value);
        }
        case eVizValueDouble: {
            const double value = property.GetDouble();
            viz.FieldWriteDouble(value);
            if (animatable && user) WriteLimits(viz, property, value, false);
            return;
        }
        case eVizValueDouble3: {
            double v[3] = {0.0, 0.0, 0.0};
            property.Get(v, eVizValueDouble3);
            for (double value : v) viz.FieldWriteDouble(value);
            return;
        }
        case eVizValueDouble4: {
            double v[4] = {0.0, 0.0, 0.0, 0.0};
            property.Get(v, eVizValueDouble4);
            for (double value : v) viz.FieldWriteDouble(value);
            return;
        }
        case eVizValueDouble44: {
            const KgeMatrix matrix = property.GetMatrix();
            // Sixteen numbers in a row, with the column running fastest.
            for (int row = 0; row < 4; ++row) {
                for (int column = 0; column < 4; ++column) {
                    viz.FieldWriteDouble(matrix[row][column]);
                }
            }
            return;
        }
        case eVizValueEnum: {
            int index = 0;
            property.Get(&index, eVizValueEnum);
            viz.FieldWriteInt(index);
            // A built-in enum ends with its index. A user enum adds its item names joined by a
            // tilde, so Low, Mid and High become Low~Mid~High.
            if (!user) return;
            KString items;
            for (int i = 0; i < property.GetEnumCount(); ++i) {
                if (i > 0) items += "~";
                items += property.GetEnumValue(i);
            }
            return viz.FieldWriteString(items.Buffer());
        }
        case eVizValueString:
            return viz.FieldWriteString(property.GetString().Buffer());
        case eVizValueTime: {
            KTime time;
            property.Get(&time, eVizValueTime);
            return viz.FieldWriteTime(time);
        }
        default:
            return;
    }
}

}  // namespace

namespace {

// The flags a property is written with, of the few texts there are: a text made for each
// property would cost more than its record.
const char* FlagsText(bool animatable, bool animated, bool user) {
    // The animated flag has no effect without the animatable one. The results are string literals,
    // so callers may keep the pointer.
    if (!animatable) return user ? "U" : "";
    if (!animated) return user ? "AU" : "A";
    return user ? "A+U" : "A+";
}

const char* FlagsText(const KVizPropertyView& property) {
    return FlagsText(property.GetFlag(KVizProperty::eAnimatable),
                     property.GetFlag(KVizProperty::eAnimated), property.GetFlag(KVizProperty::eUser));
}

const char* TypeText(const KVizPropertyView& property, bool animatable) {
    const KVizPropertyDataType type = property.GetPropertyDataType();
    // An animatable property goes under its type's own name, others under the file name for the
    // type. A null from either becomes an empty text, so a head has its three texts in every case.
    const char* text = animatable ? type.GetName() : GetPropertyDataTypeFileName(type);
    return text ? text : "";
}

// Leaves the Property field open: the caller adds the values and must then end the field.
void WriteHead(KViz& viz, const char* name, const char* typeName, const char* flags) {
    viz.FieldWriteBegin("Property");
    viz.FieldWriteString(name);
    viz.FieldWriteString(typeName);
    viz.FieldWriteString(flags);
}

// The numbers of an unmade built-in as WritePropertyValue writes them for a property of that value
// type without the user flag.
void WriteNumbers(KViz& viz, int valueType, const double (&values)[4]) {
    // Has to agree with WritePropertyValue number for number, since which of the two writes a
    // built-in depends only on whether the property has been made. The types handled here are the
    // ones ReadsAs accepts; for others no numbers go out.
    switch (valueType) {
        case eVizValueBool:
            return viz.FieldWriteInt(values[0] != 0.0 ? 1 : 0);
        case eVizValueInteger:
        case eVizValueEnum:
            return viz.FieldWriteInt(static_cast<int>(values[0]));
        case eVizValueDouble:
            return viz.FieldWriteDouble(values[0]);
        case eVizValueDouble3:
            for (int i = 0; i < 3; ++i) viz.FieldWriteDouble(values[i]);
            return;
        default:
            return;
    }
}

// Whether the property's record is its head alone, whatever the object: a data type without a
// value (a reference, an object, an action), and no user flag.
bool HasNoValue(const KVizPropertyView& property) {
    const int type = property.GetPropertyDataType().GetType();
    return (type == eVizValueNone || type == eVizValueReference || type == eVizValueStream) &&
           !property.GetFlag(KVizProperty::eUser);
}

// Whether the property reads as those numbers of that value type, as WriteNumbers writes them.
bool ReadsAs(const KVizPropertyView& property, int valueType, const double (&values)[4]) {
    // A user property is refused because its record can carry limits or enum items, which
    // WriteNumbers does not write.
    if (property.GetPropertyDataType().GetType() != valueType ||
        property.GetFlag(KVizProperty::eUser)) {
        return false;
    }
    switch (valueType) {
        case eVizValueBool:
            return property.GetBool() == (values[0] != 0.0);
        case eVizValueInteger:
        case eVizValueEnum: {
            int value = 0;
            property.Get(&value, valueType);
            return value == static_cast<int>(values[0]);
        }
        case eVizValueDouble:
            // Compared exactly, without a tolerance, because a match stands for an identical
            // record. NaN is never equal to itself, so it does not match.
            return property.GetDouble() == values[0];
        case eVizValueDouble3: {
            double v[3] = {0.0, 0.0, 0.0};
            property.Get(v, eVizValueDouble3);
            return v[0] == values[0] && v[1] == values[1] && v[2] == values[2];
        }
        default:
            return false;
    }
}

}  // namespace

// Writes a whole record from the view. This is the form that a kept head plus WriteNumbers in
// WriteUnmadeProperty must reproduce, so a change to the head or the values here needs the same
// change there.
void KVizWriterViz6::WriteProperty(const KVizPropertyView& property) {
    const bool animatable = property.GetFlag(KVizProperty::eAnimatable);
    const bool user = property.GetFlag(KVizProperty::eUser);
    const bool animated = animatable && property.GetFlag(KVizProperty::eAnimated);
    KViz& viz = Viz();
    WriteHead(viz, property.GetName().Buffer(), TypeText(property, animatable),
              FlagsText(animatable, animated, user));
    WritePropertyValue(viz, property, animatable, user);
    viz.FieldWriteEnd();
}

// The object is the one mUnmade was last reset for.
bool KVizWriterViz6::WriteUnmadeProperty(const KVizObject& object, int index) {
    double values[4] = {0.0, 0.0, 0.0, 0.0};
    const char* listed = nullptr;
    // A negative type means that there are no numbers for this index; listed stays null when the
    // property has to be read in the ordinary way.
    int valueType = mUnmade.Peek(index, values, &listed);
    if (!listed) return false;  // made, or not a built-in
    // A node's own channels are animatable, which a reader's peek leaves out; their record is
    // still a head the same on every node and the node's numbers.
    if (valueType < 0 && mUnmadeHolder) valueType = mUnmadeHolder->PeekUnmadeChannel(listed, values);
    const auto at = static_cast<std::size_t>(index);
    // mHeadAtIndex remembers the head last used at this index, so a run of objects with the same
    // built-ins skips the lookup by name. Another name at the index goes through the map and
    // replaces the entry.
    if (at >= mHeadAtIndex.size() || mHeadAtIndex[at].first != listed) {
        const auto found = mUnmadeHeads.find(listed);
        if (found == mUnmadeHeads.end()) {
            // The first built-in under this name is written in full there, so the record is
            // already complete and true is returned.
            WritePropertyHeadAndNote(object, index, listed, valueType, values);
            return true;
        }
        if (at >= mHeadAtIndex.size()) mHeadAtIndex.resize(at + 1);
        // Keeps a pointer into mUnmadeHeads, so the elements of that map must stay where they are
        // as long as this shortcut is used.
        mHeadAtIndex[at] = {listed, &found->second};
    }
    const UnmadeHead& head = *mHeadAtIndex[at].second;
    const bool valueless = valueType < 0 && head.valueless;
    // Gives up before any output when there are no numbers for a property that needs them, or when
    // their type is not the one the head was kept for. The caller then reads the property.
    if (!valueless && (valueType < 0 || head.valueType != valueType)) return false;
    KViz& viz = Viz();
    // In a binary file the head was prepared once with its three texts and is reused whole; a text
    // file gets them written again.
    if (viz.IsBinary()) {
        viz.FieldWriteBegin(head.start);
    } else {
        WriteHead(viz, head.name.Buffer(), head.typeName.Buffer(), head.flags.Buffer());
    }
    if (!valueless) WriteNumbers(viz, valueType, values);
    viz.FieldWriteEnd();
    return true;
}

// The first unmade built-in listed under its name is written as any property is, and its head
// kept for the next ones when it reads as its numbers say.
void KVizWriterViz6::WritePropertyHeadAndNote(const KVizObject& object, int index,
                                              const char* listed, int valueType,
                                              const double (&values)[4]) {
    object.ReadProperty(index, [&](const KVizPropertyView& property) {
        // The full record goes out first, so it is right whether or not the head proves fit to be
        // reused.
        WriteProperty(property);
        UnmadeHead head;
        head.valueless = valueType < 0 && HasNoValue(property);
        // A head is kept for reuse only if the record has no value, or if the property just read
        // equals the peeked numbers.
        if (head.valueless || ReadsAs(property, valueType, values)) {
            head.valueType = valueType;
            head.name = property.GetName();
            head.typeName = TypeText(property, property.GetFlag(KVizProperty::eAnimatable));
            head.flags = FlagsText(property);
            // Only the binary branch of WriteUnmadeProperty uses the prepared start, so it is not
            // built for a text file.
            if (Viz().IsBinary()) {
                KVizValueRun texts = Viz().NewValueRun();
                for (const KString* text : {&head.name, &head.typeName, &head.flags}) {
                    texts.String(text->Buffer());
                }
                head.start = Viz().NewFieldHead("Property", texts);
            }
        }
        // An entry is added even when the test above failed, so later objects with this name find
        // it and do not come here again.
        mUnmadeHeads.emplace(listed, std::move(head));
    });
}

// ---- small objects -----------------------------------------------------------------------------

void KVizWriterViz6::WriteSceneInfo(KVizSceneInfo* info) {
    viz6::WriteSceneInfo(Viz(), info, true);
}

void KVizWriterViz6::WriteThumbnail(const KVizThumbnail* thumbnail) {
    viz6::WriteThumbnail(Viz(), thumbnail);
}

void KVizWriterViz6::WriteGenericNodes(KVizScene& scene) {
    for (int i = 0; i < scene.GetGenericNodeCount(); ++i) {
        KVizGenericNode* node = scene.GetGenericNode(i);
        viz6::Block block(Viz(), "GenericNode",
                          {node->GetNameWithPrefix().Buffer(), node->GetTypeName().Buffer()});
        viz6::Int(Viz(), "Version", 100);
        // No holder is passed, so only what mUnmade itself reports can take the short way.
        WriteObjectProperties(node);
    }
}

void KVizWriterViz6::WriteGlobalSettings(KVizScene& scene) {
    viz6::Block block(Viz(), "GlobalSettings");
    viz6::Int(Viz(), "Version", 1000);
    // The block and its version are written even when the scene has no settings object.
    if (KVizGlobalSettings* settings = scene.GetGlobalSettings()) WriteObjectProperties(settings);
}
