// Model blocks: one per node below the root with the node's own fields, the fields of its
// attribute, its default channels and its children's names; and the camera switcher's block.
#include <cmath>
#include <cstring>
#include <limits>

#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_view.h"
#include "core/plug/kdata_type.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_node_order.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_writer_viz.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_light.h"
#include "scene/kviz_limits.h"
#include "scene/kviz_marker.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_internal.h"
#include "scene/kviz_null.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_skeleton.h"

namespace {

// The vector has four components but the field gets three values: index 3 is dropped here, so
// callers can pass a KVizVec4 as it is.
void Vector3(KViz& viz, const char* name, const KVizVec4& v) {
    viz6::Doubles(viz, name, {v[0], v[1], v[2]});
}

// Red, green and blue only; the alpha of the colour is not written by any field that goes through
// this helper.
void Color3(KViz& viz, const char* name, const KVizColorRGBA& c) {
    viz6::Doubles(viz, name, {c.Get(0), c.Get(1), c.Get(2)});
}

// Spells out the 1 or 0 that boolean settings take in the integer fields, so that no call depends
// on an implicit conversion.
int Flag(bool value) {
    return value ? 1 : 0;
}

// Strictly greater than the tolerance; a NaN never is.
bool Beyond(double value, double tolerance) {
    // A false result for NaN matters to KVizRotationDiffers: a NaN component never counts as a
    // difference by itself.
    return value > tolerance;
}

// Turns a format number into the name stored in the file by using it as an index: 3 gives "PAL"
// and 10 gives "Full Screen". Numbers 0 and 9 have a null entry, and they end up as "Custom"
// together with every number outside 0 to 10. The result is never null.
const char* FormatName(int format) {
    static const char* const kNames[] = {nullptr, "D1 NTSC", "NTSC",    "PAL",     "D1 PAL", "HD",
                                         "640x480", "320x200", "320x240", nullptr, "Full Screen"};
    // The range test comes before the table is indexed, so a negative or too large number never
    // reads past the array. A new entry needs the upper bound raised with it.
    const char* name = format >= 0 && format <= 10 ? kNames[format] : nullptr;
    return name ? name : "Custom";
}

// Works like FormatName with its own table: 1 gives "16mm Theatrical" and 11 gives "Imax". Entry 0
// only keeps the names aligned with their numbers, as 0 is already outside the accepted range and
// gives "Custom".
const char* ApertureFormatName(int format) {
    static const char* const kNames[] = {nullptr,
                                         "16mm Theatrical",
                                         "Super 16mm",
                                         "35mm Academy",
                                         "35mm TV Projection",
                                         "35mm Full Aperture",
                                         "35mm 1.85 Projection",
                                         "35mm Anamorphic",
                                         "70mm Projection",
                                         "VistaVision",
                                         "Dynavision",
                                         "Imax"};
    const char* name = format >= 1 && format <= 11 ? kNames[format] : nullptr;
    return name ? name : "Custom";
}

// The two parallel lists of the animated-property fields.
struct AnimatedLists {
    std::vector<KString> mInternal;
    std::vector<KString> mDisplay;
    // The single place where the lists grow. Each call appends to both, so entry i of one always
    // belongs to entry i of the other; pushing to one list alone would shift all the pairs after
    // it.
    void Add(const char* internal, const char* display) {
        mInternal.emplace_back(internal);
        mDisplay.emplace_back(display);
    }
};

// Writes one field holding a run of strings, in the order of the vector. An empty vector still
// produces the field, with no values in it.
void StringsField(KViz& viz, const char* name, const std::vector<KString>& values) {
    viz.FieldWriteBegin(name);
    for (const KString& value : values) viz.FieldWriteString(value.Buffer());
    viz.FieldWriteEnd();
}

}  // namespace

// ---- helpers of the model fields ---------------------------------------------------------------

bool KVizRotationDiffers(const KVizVec4& a, const KVizVec4& b, double tolerance) {
    // First test: at least one of the three angles is further apart than the tolerance. Only
    // indices 0 to 2 are compared. A difference exactly equal to the tolerance still counts as the
    // same.
    const bool apart = Beyond(std::fabs(a[0] - b[0]), tolerance) ||
                       Beyond(std::fabs(a[1] - b[1]), tolerance) ||
                       Beyond(std::fabs(a[2] - b[2]), tolerance);
    // Brings an angle within one turn and keeps its sign: 370 becomes 10 and -370 becomes -10.
    auto f = [](double v) { return std::fmod(v, 360.0); };
    // Equal when b is the other Euler triple of the same rotation.
    const bool notOther = Beyond(std::fabs(std::fabs(f(a[0]) - f(b[0])) - 180.0), tolerance) ||
                          Beyond(std::fabs(std::fabs(f(a[1]) + f(b[1])) - 180.0), tolerance) ||
                          Beyond(std::fabs(std::fabs(f(a[2]) - f(b[2])) - 180.0), tolerance);
    // Both tests must hold. For a = (190, 170, 180) and b = (10, 10, 0) the angles are apart, yet
    // 190 - 10, 170 + 10 and 180 - 0 are all 180, so the triples describe one rotation and the
    // result is false. A full turn is different: 360 against 0 on one axis is apart and fails the
    // 180 test, so it is reported as differing.
    return apart && notOther;
}

// Removes a trailing type name in parentheses from a property name, such as " (" + type name +
// ")". Only the end of the name is looked at, and a name without a known suffix comes back
// unchanged.
KString KVizStripPropertyTypeSuffix(const KString& name) {
    // Property types 1 to 5 are tried in turn, and the first match returns. At most one suffix is
    // therefore removed, even if the remaining name ends in another.
    for (int type = 1; type <= 5; ++type) {
        const KString suffix = KString(" (") + KVizProperty::GetPropertyTypeName(type) + ")";
        // The length that would be left without the suffix. It is negative when the name is
        // shorter than the suffix, which has to be ruled out before Mid and Left use it as a
        // position.
        const int length = name.GetLen() - suffix.GetLen();
        if (length >= 0 && name.Mid(length) == suffix) return name.Left(length);
    }
    return name;
}

// ---- the model blocks --------------------------------------------------------------------------

void KVizWriterViz::WriteModels(KVizNode* root) {
    // One step is counted before the walk and one after each model, so five nodes below the root
    // make six steps. Whoever sets the total for the progress has to count the same way.
    StepProgress();
    // Preorder means that a parent's block is written before those of its children. The blocks are
    // not nested; the hierarchy is kept by the names in each "Children" field.
    KVizVisitDescendantsPreorder(root, [this](KVizNode* node) {
        WriteModel(node);
        StepProgress();
    });
}

void KVizWriterViz::WriteModel(KVizNode* node) {
    KViz& viz = Viz();
    // The block object stays alive until the method returns, by either path, so everything written
    // below lands inside the "Model" block.
    viz6::Block block(viz, "Model", {node->GetNameWithPrefix().Buffer()});
    WriteModelContent(node);
    WriteDefaultChannels(node);
    // A leaf gets no "Children" field at all instead of an empty one. Anything to be written for
    // every model has to go above this line.
    if (node->GetChildCount() == 0) return;
    viz.FieldWriteBegin("Children");
    for (int i = 0; i < node->GetChildCount(); ++i) {
        // Children are referred to by the same prefixed name that heads their own "Model" block,
        // so the two calls have to stay in agreement for the link to be found.
        viz.FieldWriteString(node->GetChild(i)->GetNameWithPrefix().Buffer());
    }
    viz.FieldWriteEnd();
}

// The fields shared by ordinary models and the camera switcher's block. The caller opens the
// enclosing block first; default channels and children's names are left to WriteModel, because the
// switcher's block goes without them.
void KVizWriterViz::WriteModelContent(KVizNode* node) {
    WriteModelHead(node);
    WriteLimits(node);
    WriteTargets(node);
    WriteAnimatedProperties(node);
    WriteNodeAttribute(node);
    WriteProperties(node);
}

// Version, layer flags, visibility and shading, culling.
void KVizWriterViz::WriteModelHead(KVizNode* node) {
    KViz& viz = Viz();
    viz6::Int(viz, "Version", 194);
    viz6::Int(viz, "MultiLayer", Flag(node->GetMultiLayer()));
    viz6::Int(viz, "MultiTake", node->GetMultiTake());
    // Written only for an invisible node; a visible one has no "Hidden" field.
    if (!node->GetVisibility()) viz6::String(viz, "Hidden", "True");
    static const char kShading[] = {'W', 'F', 'Y', 'T', 'U'};
    // Modes 1 to 5 pick a letter, so mode 1 gives 'W' and mode 5 gives 'U'. For another mode the
    // field is left out, which also keeps the index within the table.
    const int shading = node->GetShadingMode();
    if (shading >= 1 && shading <= 5) {
        viz.FieldWriteBegin("Shading");
        viz.FieldWriteChar(kShading[shading - 1]);
        viz.FieldWriteEnd();
    }
    // Any culling value other than 1 or 2 is written as "CullingOff", so the field is always
    // present.
    const int culling = node->GetCulling();
    viz6::String(viz, "Culling",
                 culling == 1   ? "CullingOnCCW"
                 : culling == 2 ? "CullingOnCW"
                                : "CullingOff");
}

// Writes the limits sparsely. The three automatic flags always appear; a kind marked automatic
// gets nothing more, and for the others only values that differ from their neutral value are
// written. The index kind is 0, 1 or 2 for the letters T, R and S throughout.
void KVizWriterViz::WriteLimits(KVizNode* node) {
    KViz& viz = Viz();
    viz6::Block block(viz, "Limits");
    const KVizNodeLimitsAccessor limits(&node->GetLimits());
    static const char kKinds[] = {'T', 'R', 'S'};
    // Filled completely by the first loop and then consulted by the later ones, since the flags of
    // all three kinds come before any other field.
    bool automatic[3];
    for (int kind = 0; kind < 3; ++kind) {
        automatic[kind] = limits.GetAuto(kind);
        viz6::Int(viz, (KString(kKinds[kind], 1) + "Auto").Buffer(), Flag(automatic[kind]));
    }
    for (int kind = 0; kind < 3; ++kind) {
        if (!automatic[kind]) {
            // The field name is put together from the letter and a word: kind 0 gives "TEnable".
            viz6::Int(viz, (KString(kKinds[kind], 1) + "Enable").Buffer(),
                      Flag(limits.GetEnable(kind)));
        }
    }
    // A component equal to its neutral value is left out; a NaN is not equal and is written.
    auto component = [&viz](const KString& name, double value, double neutral) {
        if (!(value == neutral)) viz6::Double(viz, name.Buffer(), value);
    };
    // Pairs a name ending with the accessor method that supplies the values, so one loop covers
    // defaults, minima and maxima.
    const struct {
        const char* suffix;
        KVizVec4 (KVizNodeLimitsAccessor::*get)(int) const;
    } groups[] = {{"Default", &KVizNodeLimitsAccessor::GetDefault},
                  {"Min", &KVizNodeLimitsAccessor::GetMin},
                  {"Max", &KVizNodeLimitsAccessor::GetMax}};
    // The group is the outer loop, so all defaults come first, then all minima, then all maxima.
    // Within a group the order is kind, then axis.
    for (const auto& group : groups) {
        for (int kind = 0; kind < 3; ++kind) {
            if (automatic[kind]) continue;
            const KVizVec4 value = (limits.*group.get)(kind);
            for (int axis = 0; axis < 3; ++axis) {
                // With kind 2, axis 1 and the group "Max" the name becomes "SYMax". The neutral
                // value is 1 for kind 2 and 0 for the others, in all three groups, so a scaling
                // minimum of 0 is written while a translation minimum of 0 is not.
                component(KString(kKinds[kind], 1) + "XYZ"[axis] + group.suffix, value[axis],
                          kind == 2 ? 1.0 : 0.0);
            }
        }
    }
    // The fields from here on concern rotation only, so they are skipped when kind 1 is automatic.
    // A field for another kind must not be added below this line.
    if (automatic[1]) return;
    // Type 1 and clamp type 0 are treated as the defaults and left out, in the same spirit as the
    // neutral components.
    if (limits.GetRotationType() != 1) viz6::Int(viz, "RType", limits.GetRotationType());
    if (limits.GetRotationClampType() != 0) {
        viz6::Int(viz, "RClampType", limits.GetRotationClampType());
    }
    const KVizVec4 axis = limits.GetRotationAxis();
    component("RXAxis", axis[0], 0.0);
    component("RYAxis", axis[1], 0.0);
    component("RZAxis", axis[2], 0.0);
    // The neutral length is 1, unlike the axis components above, whose neutral value is 0.
    component("AxisLen", limits.GetAxisLength(), 1.0);
}

namespace {

// A target is a connection of the node's target property: while its handle is still to be made it
// has none, and asking the node for the target would make the handle and leave it in the scene.
bool MayHaveTarget(const KVizNode& node, int index, const char* name) {
    // A handle that already exists can be asked for its target without adding anything to the
    // scene.
    if (node.PeekProperty(index)) return true;
    bool unmade = false;
    node.ReadProperty(index, [&](const KVizPropertyView& property) {
        // The property counts as unmade only if it has no handle and its name is the expected one.
        // If something else sits at this index, the result is true and the node is asked in the
        // ordinary way.
        unmade = !property.GetHandle() && std::strcmp(property.GetName().Buffer(), name) == 0;
    });
    return !unmade;
}

}  // namespace

void KVizWriterViz::WriteTargets(KVizNode* node) {
    KViz& viz = Viz();
    const KVizVec4 zero;
    // Both checks come before the target getters below, which run only when the matching check
    // passed. Calling a getter first would already have made the handle that the check is meant to
    // avoid.
    const bool lookAt = MayHaveTarget(*node, KVizNode_internal::kLookAtIndex, "LookAtProperty");
    const bool upVector =
        MayHaveTarget(*node, KVizNode_internal::kUpVectorIndex, "UpVectorProperty");
    if (KVizNode* target = lookAt ? node->GetLookAtTarget() : nullptr) {
        viz6::String(viz, "LookAtModel", target->GetNameWithPrefix().Buffer());
        // Compared as a rotation, not number by number: (180, 180, 180) equals no rotation under
        // KVizRotationDiffers and is left out. The two rotation fields exist only alongside a
        // look-at target.
        if (KVizRotationDiffers(node->GetPostTargetRotation(), zero, 1e-6)) {
            Vector3(viz, "PostTargetRotation", node->GetPostTargetRotation());
        }
        if (KVizRotationDiffers(node->GetUpTargetRotation(), zero, 1e-6)) {
            Vector3(viz, "UpTargetRotation", node->GetUpTargetRotation());
        }
    }
    if (KVizNode* up = upVector ? node->GetUpVectorTarget() : nullptr) {
        viz6::String(viz, "UpVectorModel", up->GetNameWithPrefix().Buffer());
    }
}

// Gathers the names of the animated properties into paired lists, writes these as two fields, and
// then describes each user property in a block of its own. Built-in names are added only if the
// matching channel is animated, except for the first three, which are always listed.
void KVizWriterViz::WriteAnimatedProperties(KVizNode* node) {
    KViz& viz = Viz();
    AnimatedLists lists;
    lists.Add("mTranslationProperty", "Lcl Translation");
    lists.Add("mRotationProperty", "Lcl Rotation");
    lists.Add("mScalingProperty", "Lcl Scaling");
    // The channel is looked up by name; the null first argument is shared by all the lookups in
    // this method.
    auto named = [node](const char* subgroup, const char* channel) {
        return node->IsChannelAnimated(nullptr, subgroup, channel);
    };
    auto anyXYZ = [&named](const char* subgroup) {
        return named(subgroup, "X") || named(subgroup, "Y") || named(subgroup, "Z");
    };
    // Some channels are found by their data type instead of by name.
    auto typed = [node](const char* type) {
        return node->IsChannelAnimatedByDataType(nullptr, nullptr, KDataType::Find(type));
    };
    if (typed("Visibility")) lists.Add("mVisibilityProperty", "Visibility");
    KVizNodeAttribute* attribute = node->GetNodeAttribute();
    // -1 stands for a node without an attribute, so the casts below are reached only after the
    // type has been checked.
    const int type = attribute ? attribute->GetAttributeType() : -1;
    if (type == KVizNodeAttribute::eLight) {
        if (anyXYZ("Color")) lists.Add("mLightColor", "Color");
        if (named(nullptr, "Intensity")) lists.Add("mIntensity", "Intensity");
        if (named(nullptr, "Cone angle")) lists.Add("mConeAngle", "Cone angle");
        if (named(nullptr, "Fog")) lists.Add("mFog", "Fog");
    } else if (type == KVizNodeAttribute::eCameraSwitcher) {
        if (named(nullptr, "Camera Index")) lists.Add("mCameraIndexProperty", "Camera Index");
    } else if (type == KVizNodeAttribute::eCamera) {
        // The display name also serves as the channel name for the lookup. The internal name can
        // differ more than expected: "FieldOfView" is paired with "mApertureProperty".
        const struct {
            const char* internal;
            const char* display;
        } lens[] = {{"mRollProperty", "Roll"},
                    {"mApertureProperty", "FieldOfView"},
                    {"mFieldOfViewXProperty", "FieldOfViewX"},
                    {"mFieldOfViewYProperty", "FieldOfViewY"},
                    {"mOpticalCenterXProperty", "OpticalCenterX"},
                    {"mOpticalCenterYProperty", "OpticalCenterY"},
                    {"mTurnTableProperty", "TurnTable"}};
        for (const auto& entry : lens) {
            if (named(nullptr, entry.display)) lists.Add(entry.internal, entry.display);
        }
        if (anyXYZ("BackgroundColor")) lists.Add("mBackColorProperty", "BackgroundColor");
    } else if (type == KVizNodeAttribute::eMarker) {
        // The numbers match the type names in WriteMarker: 1 is "OpticalMarker" and 2 is
        // "IKEffector". These entries use one string for both lists.
        const int markerType = static_cast<KVizMarker*>(attribute)->GetType();
        if (markerType == 1 && typed("Occlusion")) lists.Add("Occlusion", "Occlusion");
        if (markerType == 2) {
            if (typed("IK Reach Translation")) {
                lists.Add("IK Reach Translation", "IK Reach Translation");
            }
            if (typed("IK Reach Rotation")) lists.Add("IK Reach Rotation", "IK Reach Rotation");
        }
    }
    // Read in place: handles made for the built-in properties would stay in the caller's scene.
    std::vector<int> user;
    for (int i = 0; i < node->GetPropertyCount(); ++i) {
        node->ReadProperty(i, [&](const KVizPropertyView& property) {
            // Every property with the user flag is listed, whether or not it is animated.
            if (!property.GetFlag(KVizProperty::eUser)) return;
            user.push_back(i);
            const KString name = KVizStripPropertyTypeSuffix(property.GetName());
            lists.Add(name.Buffer(), name.Buffer());
        });
    }
    StringsField(viz, "AnimatedProperty", lists.mInternal);
    StringsField(viz, "Animated", lists.mDisplay);
    // Goes through the same indices in the same order, so the blocks follow the order of the user
    // names in the lists. The property set must not change between the two passes.
    for (const int index : user) {
        node->ReadProperty(index, [&viz](const KVizPropertyView& property) {
            viz6::Block block(viz, "UserProperty");
            viz6::String(viz, "Name", KVizStripPropertyTypeSuffix(property.GetName()).Buffer());
            viz6::String(viz, "Type", property.GetPropertyDataType().GetName());
            viz6::String(viz, "Label", property.GetLabel(true).Buffer());
            const double minimum = property.GetMinLimit();
            const double maximum = property.GetMaxLimit();
            // An infinite bound means no limit and gives no field. A NaN fails both comparisons
            // and is left out as well.
            if (minimum > -std::numeric_limits<double>::infinity()) {
                viz6::Double(viz, "Min", minimum);
            }
            if (maximum < std::numeric_limits<double>::infinity()) {
                viz6::Double(viz, "Max", maximum);
            }
        });
    }
}

void KVizWriterViz::WriteProperties(KVizNode* node) {
    // The old format gets no block from this method, and the pivot data is not synchronised for it
    // either.
    if (mFile->IsOldFormat()) return;
    // Has to run before the properties are read below, as it updates them from the pivot set;
    // afterwards the block would hold the earlier values.
    node->SyncPropertiesFromPivotSet();
    KViz& viz = Viz();
    viz6::Block block(viz, "Properties");
    viz6::Int(viz, "Version", 100);
    // One writer for the properties of both the node and its attribute. It picks the write call
    // from the property's data type, so the number of values in a field depends on that type.
    auto write = [&viz](const KVizPropertyView& property) {
        // Animatable properties are left out of this block; the test comes before the field is
        // opened, so no empty field remains.
        if (property.GetFlag(KVizProperty::eAnimatable)) return;
        viz.FieldWriteBegin(property.GetName().Buffer());
        switch (property.GetPropertyDataType().GetType()) {
            case eVizValueBool:
                viz.FieldWriteInt(Flag(property.GetBool()));
                break;
            case eVizValueInteger:
                viz.FieldWriteInt(property.GetInt());
                break;
            case eVizValueFloat: {
                // Read as a float and written as a float, so the value does not pass through
                // double on the way.
                float value = 0.0f;
                property.Get(&value, eVizValueFloat);
                viz.FieldWriteFloat(value);
                break;
            }
            case eVizValueDouble:
                viz.FieldWriteDouble(property.GetDouble());
                break;
            case eVizValueDouble3:
            case eVizValueDouble4: {
                double v[4] = {0.0, 0.0, 0.0, 0.0};
                // Decides both the type asked for and the number of values written, three or four.
                // The array always has room for four.
                const bool four = property.GetPropertyDataType().GetType() == eVizValueDouble4;
                property.Get(v, four ? eVizValueDouble4 : eVizValueDouble3);
                for (int k = 0; k < (four ? 4 : 3); ++k) viz.FieldWriteDouble(v[k]);
                break;
            }
            case eVizValueDouble44: {
                // Sixteen values, row by row: the four columns of row 0 come first.
                const KgeMatrix matrix = property.GetMatrix();
                for (int row = 0; row < 4; ++row) {
                    for (int column = 0; column < 4; ++column) {
                        viz.FieldWriteDouble(matrix[row][column]);
                    }
                }
                break;
            }
            case eVizValueEnum: {
                int index = 0;
                property.Get(&index, eVizValueEnum);
                viz.FieldWriteInt(index);
                break;
            }
            case eVizValueString:
                viz.FieldWriteString(property.GetString().Buffer());
                break;
            case eVizValueTime: {
                KTime time;
                property.Get(&time, eVizValueTime);
                viz.FieldWriteTime(time);
                break;
            }
            // A type without a case leaves a field with its name and no values, since the field is
            // already open here and is closed after the switch.
            default:
                break;
        }
        viz.FieldWriteEnd();
    };
    // The node's properties come first and the attribute's follow in the same block, with nothing
    // in between to mark the change.
    for (int i = 0; i < node->GetPropertyCount(); ++i) node->ReadProperty(i, write);
    if (KVizNodeAttribute* attribute = node->GetNodeAttribute()) {
        for (int i = 0; i < attribute->GetPropertyCount(); ++i) attribute->ReadProperty(i, write);
    }
}

// Stores the channels directly below the top curve node of the default take; the top node itself
// is not stored.
void KVizWriterViz::WriteDefaultChannels(KVizNode* node) {
    KVizTakeNode* take = node->GetDefaultTakeNode();
    KFCurveNode* channels = take ? take->GetKFCurveNode() : nullptr;
    // The null test is part of the loop condition, so a node without a default take or without
    // curves simply writes nothing.
    for (int i = 0; channels && i < channels->GetCount(); ++i) {
        channels->Get(i)->StoreChannel(mFile.get(), true, true, true, "Channel", true,
                                       mFile->IsOldFormat());
    }
}

// ---- attribute fields --------------------------------------------------------------------------

void KVizWriterViz::WriteNodeAttribute(KVizNode* node) {
    // Chooses the attribute fields by the attribute's type. A node without an attribute is written
    // as a null of default size.
    KVizNodeAttribute* attribute = node->GetNodeAttribute();
    if (!attribute) return WriteNullFields(KVizNull::GetSizeDefaultValue());
    const bool model = Option("MODEL");
    // Meshes, nurbs and patches are written only with the "MODEL" option on. With it off they
    // become nulls of default size, with no message, because the caller asked for no geometry.
    auto geometry = [&](auto write) {
        if (model) return write();
        WriteNullFields(KVizNull::GetSizeDefaultValue());
    };
    switch (attribute->GetAttributeType()) {
        case KVizNodeAttribute::eNull:
            return WriteNullFields(static_cast<KVizNull*>(attribute)->GetSize());
        case KVizNodeAttribute::eMarker:
            return WriteMarker(node);
        case KVizNodeAttribute::eSkeleton:
            return WriteSkeleton(node);
        case KVizNodeAttribute::eMesh:
            return geometry([&] { WriteMesh(static_cast<KVizMesh*>(attribute)); });
        case KVizNodeAttribute::eNurb:
            return geometry([&] { WriteNurb(static_cast<KVizNurb*>(attribute)); });
        case KVizNodeAttribute::ePatch:
            return geometry([&] { WritePatch(static_cast<KVizPatch*>(attribute)); });
        case KVizNodeAttribute::eCamera:
            return WriteCamera(static_cast<KVizCamera*>(attribute), false);
        case KVizNodeAttribute::eCameraSwitcher:
            return WriteCameraSwitcherFields(node);
        case KVizNodeAttribute::eLight:
            return WriteLight(node);
        case KVizNodeAttribute::eOpticalReference:
            viz6::String(Viz(), "Type", "Optical");
            viz6::String(Viz(), "TypeFlags", "Marker");
            return;
        default:
            // Curves, trimmed surfaces and boundaries have no form in this layout: a model
            // without attribute fields would read back as an empty mesh. The node stays, as a
            // null, and the writer tells what was left out.
            if (model) LeaveOutAttribute(node);
            WriteNullFields(KVizNull::GetSizeDefaultValue());
            return;
    }
}

void KVizWriterViz::LeaveOutAttribute(KVizNode* node) {
    // A reference to the writer's own text, so messages from several nodes add up. The newline
    // goes in only between messages, never before the first.
    KString& info = GetInfoText();
    if (!info.IsEmpty()) info += "\n";
    info += KString("The ") + node->GetNodeAttribute()->GetTypeName() + " of " + node->GetName() +
            " cannot be written in this file version; the node is written as a null";
}

// Shared by real nulls and by everything that falls back to one; only the size differs. The
// properties block stays open until the method returns, so it has to come last.
void KVizWriterViz::WriteNullFields(double size) {
    KViz& viz = Viz();
    viz6::String(viz, "Type", "Null");
    viz6::String(viz, "TypeFlags", "Null");
    viz6::Block properties(viz, "Properties");
    viz6::Int(viz, "Version", 100);
    viz6::Double(viz, "Size", size);
}

void KVizWriterViz::WriteMarker(KVizNode* node) {
    KViz& viz = Viz();
    auto* marker = static_cast<KVizMarker*>(node->GetNodeAttribute());
    static const char* const kTypes[] = {"Marker", "OpticalMarker", "IKEffector", "FKEffector"};
    const int type = marker->GetType();
    // A type outside 0 to 3 gets no "Type" field, while "TypeFlags" is written in any case.
    if (type >= 0 && type <= 3) viz6::String(viz, "Type", kTypes[type]);
    viz6::String(viz, "TypeFlags", "Marker");
    // Read once and used twice: as a field in the properties block and as the defaults of the
    // colour channel at the end.
    const KVizColorRGBA color = marker->GetColor();
    {
        // The extra braces end this block before the reach values and the channel, which belong
        // beside it and not inside it.
        viz6::Block properties(viz, "Properties");
        viz6::Int(viz, "Version", 100);
        viz6::Int(viz, "Look", marker->GetLook());
        viz6::Double(viz, "Size", marker->GetSize());
        Color3(viz, "Color", color);
        viz6::Int(viz, "ShowLabel", Flag(marker->GetShowLabel()));
    }
    if (type == 2) {
        auto animated = [node](const char* dataType) {
            return node->IsChannelAnimatedByDataType(nullptr, nullptr, KDataType::Find(dataType));
        };
        // The two reach values are written only while they are not animated. The same test
        // decides, the other way round, whether WriteAnimatedProperties lists the name.
        if (!animated("IK Reach Translation")) {
            viz6::Double(viz, "IKReachTranslation", marker->GetDefaultIKReachTranslation());
        }
        if (!animated("IK Reach Rotation")) {
            viz6::Double(viz, "IKReachRotation", marker->GetDefaultIKReachRotation());
        }
    }
    // Nested blocks: "Channel" for the colour holds one "Channel" for each of X, Y and Z, which
    // carry red, green and blue.
    viz6::Block channel(viz, "Channel", {"Color"});
    for (int axis = 0; axis < 3; ++axis) {
        viz6::Block component(viz, "Channel", {axis == 0 ? "X" : axis == 1 ? "Y" : "Z"});
        viz6::Double(viz, "Default", color.Get(axis));
    }
}

void KVizWriterViz::WriteSkeleton(KVizNode* node) {
    KViz& viz = Viz();
    auto* skeleton = static_cast<KVizSkeleton*>(node->GetNodeAttribute());
    switch (skeleton->GetSkeletonType()) {
        // Types 0 and 3 are both written as "Root", so the file does not keep them apart. Roots
        // have a size but no colour field.
        case 0:
        case 3: {
            viz6::String(viz, "Type", "Root");
            viz6::Strings(viz, "TypeFlags", {"Null", "Skeleton", "Root"});
            viz6::Block properties(viz, "Properties");
            viz6::Int(viz, "Version", 100);
            viz6::Double(viz, "Size", skeleton->GetSize());
            return;
        }
        case 1:
        case 2: {
            // Types 1 and 2 share all fields but one: the limb alone has a length, written before
            // the properties block opens so that it stays outside it.
            const bool limb = skeleton->GetSkeletonType() == 1;
            viz6::String(viz, "Type", limb ? "Limb" : "LimbNode");
            viz6::String(viz, "TypeFlags", "Skeleton");
            if (limb) viz6::Double(viz, "LimbLength", skeleton->GetLimbLength());
            viz6::Block properties(viz, "Properties");
            viz6::Int(viz, "Version", 100);
            viz6::Double(viz, "Size", skeleton->GetSize());
            Color3(viz, "Color", skeleton->GetLimbNodeColor());
            return;
        }
        default:
            return;
    }
}

void KVizWriterViz::WriteLight(KVizNode* node) {
    KViz& viz = Viz();
    auto* light = static_cast<KVizLight*>(node->GetNodeAttribute());
    viz6::String(viz, "Type", "Light");
    viz6::String(viz, "TypeFlags", "Light");
    viz6::Int(viz, "GeometryVersion", 123);
    viz6::Int(viz, "LightTypeVersion", 202);
    viz6::Int(viz, "LightType", static_cast<int>(light->GetLightType()));
    viz6::Int(viz, "CastLight", Flag(light->GetCastLightOnObject()));
    // Needed as the argument of GetDefaultColor, whose return value is what gets written.
    KVizColorRGBA color;
    Color3(viz, "Color", light->GetDefaultColor(color));
    // Intensity, cone angle and fog are taken from the default getters, as the colour is, so no
    // curve is evaluated here.
    viz6::Double(viz, "Intensity", light->GetDefaultIntensity());
    viz6::Double(viz, "ConeAngle", light->GetDefaultConeAngle());
    viz6::Double(viz, "Fog", light->GetDefaultFog());
}

void KVizWriterViz::WriteCameraSwitcherFields(KVizNode* node) {
    KViz& viz = Viz();
    auto* switcher = static_cast<KVizCameraSwitcher*>(node->GetNodeAttribute());
    viz6::String(viz, "AnimationMode", "Global");
    viz6::Int(viz, "Version", 100);
    // A fixed name, not the name of the node that holds the switcher.
    viz6::String(viz, "Name", "Camera Switcher");
    viz6::Int(viz, "CameraId", switcher->GetDefaultCameraIndex());
    viz6::Int(viz, "CameraName", 100);
}

// Writes the camera's fields in a fixed order into the block the caller has open. With omitType
// only the first "Type" string is left out; the projection number further down uses the same field
// name and is always written.
void KVizWriterViz::WriteCamera(KVizCamera* camera, bool omitType) {
    KViz& viz = Viz();
    if (!omitType) viz6::String(viz, "Type", "Camera");
    viz6::String(viz, "TypeFlags", "Camera");
    viz6::Int(viz, "Version", 220);
    KVizNode* owner = camera->GetNode();
    // A camera not attached to a node gets an empty name.
    viz6::String(viz, "Name", owner ? owner->GetNameWithPrefix().Buffer() : "");
    Vector3(viz, "Position", camera->GetPosition());
    Vector3(viz, "Up", camera->GetUpVector());
    Vector3(viz, "LookAt", camera->GetInterestPosition());
    viz6::Double(viz, "Roll", camera->GetRoll());
    viz6::Double(viz, "TurnTable", camera->GetTurnTable());
    viz6::Int(viz, "Type", static_cast<int>(camera->GetProjectionType()));
    viz6::String(viz, "FormatName", FormatName(static_cast<int>(camera->GetFormat())));
    viz6::Int(viz, "AspectType", static_cast<int>(camera->GetAspectRatioMode()));
    viz6::Double(viz, "AspectW", camera->GetAspectWidth());
    viz6::Double(viz, "AspectH", camera->GetAspectHeight());
    viz6::Double(viz, "PixelRatio", camera->GetPixelRatio());
    viz6::Double(viz, "NearPlane", camera->GetNearPlane());
    viz6::Double(viz, "FarPlane", camera->GetFarPlane());
    viz6::Int(viz, "CameraLock", Flag(camera->GetLockMode()));
    viz6::String(viz, "ApertureFormat",
                 ApertureFormatName(static_cast<int>(camera->GetApertureFormat())));
    viz6::Int(viz, "ApertureMode", static_cast<int>(camera->GetApertureMode()));
    viz6::Doubles(viz, "CameraAperture", {camera->GetApertureWidth(), camera->GetApertureHeight()});
    viz6::Double(viz, "SqueezeRatio", camera->GetSqueezeRatio());
    // The lens values come from the default getters. The "Aperture" field holds the field of view,
    // while the aperture's width and height are in "CameraAperture".
    viz6::Double(viz, "FocalLength", camera->GetDefaultFocalLength());
    viz6::Double(viz, "Aperture", camera->GetDefaultFieldOfView());
    viz6::Double(viz, "FieldOfViewXProperty", camera->GetDefaultFieldOfViewX());
    viz6::Double(viz, "FieldOfViewYProperty", camera->GetDefaultFieldOfViewY());
    viz6::Double(viz, "OpticalCenterXProperty", camera->GetDefaultOpticalCenterX());
    viz6::Double(viz, "OpticalCenterYProperty", camera->GetDefaultOpticalCenterY());
    // Without a background file name the "Media" field is missing altogether.
    if (const char* background = camera->GetBackgroundFileName()) {
        viz6::String(viz, "Media", background);
    }
    viz6::Int(viz, "ViewFrustumPlane", static_cast<int>(camera->GetViewFrustumBackPlaneMode()));
    viz6::Int(viz, "BackgroundMode", static_cast<int>(camera->GetBackgroundMode()));
    viz6::Int(viz, "ForegroundTransparent", Flag(camera->GetForegroundTransparent()));
    // The strings are field names in the file, spelling included, so changing a letter changes the
    // format and not just the source.
    viz6::Double(viz, "BackgroundTreshold", camera->GetBackgroundAlphaTreshold());
    viz6::Int(viz, "DisplayMode", camera->GetBackgroundDisplayMode());
    viz6::Double(viz, "ViewFrustumPlaneDistance", camera->GetBackPlaneDistance());
    viz6::Int(viz, "ViewFrustumPlaneDistanceMode",
              static_cast<int>(camera->GetBackPlaneDistanceMode()));
    viz6::Int(viz, "ViewLookAt", Flag(camera->GetViewCameraToLookAt()));
    viz6::Int(viz, "ViewFrustum", Flag(camera->GetViewFrustumNearFarPlane()));
    viz6::Int(viz, "ShowGrid", Flag(camera->GetShowGrid()));
    viz6::Int(viz, "ShowAzimut", Flag(camera->GetShowAzimut()));
    viz6::Int(viz, "ShowName", Flag(camera->GetShowName()));
    viz6::Int(viz, "ShowInfoOnMoving", Flag(camera->GetShowInfoOnMoving()));
    viz6::Int(viz, "ShowTimeCode", Flag(camera->GetShowTimeCode()));
    viz6::Int(viz, "DisplaySafeArea", Flag(camera->GetDisplaySafeArea()));
    viz6::Int(viz, "SafeAreaStyle", static_cast<int>(camera->GetSafeAreaDisplayStyle()));
    viz6::Int(viz, "DisplaySafeAreaOnRender", Flag(camera->GetDisplaySafeAreaOnRender()));
    viz6::Int(viz, "ShowAudio", Flag(camera->GetShowAudio()));
    Color3(viz, "BackGroundColor", camera->GetDefaultBackgroundColor());
    Color3(viz, "AudioColor", camera->GetAudioColor());
    viz6::Int(viz, "UseFrameColor", Flag(camera->GetUseFrameColor()));
    Color3(viz, "FrameColor", camera->GetFrameColor());
    // Stays open to the end of the method: depth of field, antialiasing and oversampling belong
    // inside it, and a plain camera field must be added above this line.
    viz6::Block lens(viz, "CameraAndLens");
    // Built by hand because the field mixes integers and doubles: flag, source, angle, distance.
    // The position gives each value its meaning, so the order must not change.
    viz.FieldWriteBegin("DepthOfField");
    viz.FieldWriteInt(Flag(camera->GetUseDepthOfField()));
    viz.FieldWriteInt(static_cast<int>(camera->GetFocusDistanceSource()));
    viz.FieldWriteDouble(camera->GetFocusAngle());
    viz.FieldWriteDouble(camera->GetFocusDistance());
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("Antialiasing");
    viz.FieldWriteInt(Flag(camera->GetUseAntialiasing()));
    viz.FieldWriteInt(camera->GetAntialiasingOption());
    viz.FieldWriteDouble(camera->GetAntialiasingIntensity());
    viz.FieldWriteEnd();
    viz6::Ints(viz, "OverSampling",
               {camera->GetFrameSamplingCount(), camera->GetOverSamplingOption(),
                Flag(camera->GetUseAccumulationBuffer())});
    viz6::Int(viz, "UseOverSamplingTime", camera->GetUseOverSamplingTime());
}

void KVizWriterViz::WriteCameraSwitcher(KVizScene& scene) {
    KArrayTemplate<KVizNode*> cameras;
    scene.FillNodeArray(cameras, KVizNodeAttribute::eCamera, true);
    KVizNode* switcher = scene.GetCameraSwitcherNode();
    // A scene without its switcher node has nothing to give the block's fields.
    if (cameras.GetCount() == 0 || !switcher) return;
    KViz& viz = Viz();
    viz6::Block block(viz, "Switcher");
    // Goes through the same fields as a model, and reaches WriteCameraSwitcherFields if the node
    // carries a switcher attribute.
    WriteModelContent(switcher);
    // The cameras' names in the order in which FillNodeArray collected them, with the same
    // prefixed names as their model blocks.
    viz.FieldWriteBegin("CameraIndexName");
    for (int i = 0; i < cameras.GetCount(); ++i) {
        viz.FieldWriteString(cameras[i]->GetNameWithPrefix().Buffer());
    }
    viz.FieldWriteEnd();
}
