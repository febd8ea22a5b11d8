// Animation of geometry nodes: the nine local transform channels and the weights of the shape
// actions that drive the object's shapes, both ways.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/math/kviz_affine_matrix.h"
#include "core/object/kviz_user_notification.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_geometry.h"

namespace {

// Option indexes of the run's option sets.
constexpr int kOptionExportShapes = 15;
constexpr int kOptionImportAnimation = 36;
constexpr int kOptionKeepHalvexEffectors = 60;

// The source type that asks whether the local kinematics are animated.
constexpr int kLocalKinematicsSource = 1;

// The transform channels in the order of every loop: host parameter, VIZ take-node curve.
// The host name is made once: both passes look up every channel of every object by it.
struct TransformChannel {
    Halvex::CString parameter;
    KFCurve* (*curve)(KVizTakeNode& take);
};

constexpr int kChannelCount = 9;
// Built at first use, not while the library loads, where a failed allocation could only end the
// host.
const TransformChannel* TransformChannels() {
    static const TransformChannel channels[kChannelCount] = {
        {L"posx", [](KVizTakeNode& take) { return take.GetTranslationXCurve(); }},
        {L"posy", [](KVizTakeNode& take) { return take.GetTranslationYCurve(); }},
        {L"posz", [](KVizTakeNode& take) { return take.GetTranslationZCurve(); }},
        {L"rotx", [](KVizTakeNode& take) { return take.GetRotationXCurve(); }},
        {L"roty", [](KVizTakeNode& take) { return take.GetRotationYCurve(); }},
        {L"rotz", [](KVizTakeNode& take) { return take.GetRotationZCurve(); }},
        {L"sclx", [](KVizTakeNode& take) { return take.GetScalingXCurve(); }},
        {L"scly", [](KVizTakeNode& take) { return take.GetScalingYCurve(); }},
        {L"sclz", [](KVizTakeNode& take) { return take.GetScalingZCurve(); }},
    };
    return channels;
}
constexpr int kTranslationChannels = 3;

constexpr double kPercent = 100.0;

bool OptionOn(int index) { return static_cast<bool>(ReadConverterOption(index)); }

// Keys of the function curve that drives the parameter; 0 when no function curve does.
int SourceKeyCount(const Halvex::Parameter& parameter) {
    return parameter.IsValid() ? static_cast<int>(Halvex::FCurve(parameter.GetSource()).GetNumKeys()) : 0;
}

KFCurve* ChannelCurve(KVizTakeNode* take, int channel) { return take ? TransformChannels()[channel].curve(*take) : nullptr; }

// The take's transform curves as ChannelCurve finds them, each looked up once at its first use,
// with the "Transform" group and its T, R and S groups each searched for once: a search from the
// top of the channel tree costs more than the rest of a look-up.
class TransformCurves {
public:
    explicit TransformCurves(KVizTakeNode* take) : mTake(take) {}
    KFCurve* Get(int channel) {
        if (!mFound[channel]) mCurves[channel] = Find(channel);
        mFound[channel] = true;
        return mCurves[channel];
    }

private:
    KFCurve* Find(int channel) {
        if (!mTake) return nullptr;
        const KFCurveNode* group = Group(channel / 3);
        const KFCurveNode* node = group ? Component(*group, channel % 3) : nullptr;
        KFCurve* curve = node ? node->GetCurve() : nullptr;
        // A curve not found is looked for again by the take node, which reports it missing.
        return curve ? curve : ChannelCurve(mTake, channel);
    }
    // The component's node as KFCurveNode::Find finds it: the search goes depth first, so while
    // the children before it have none of their own, it is the first child named the component's
    // letter (in either case); otherwise the search itself runs.
    static const KFCurveNode* Component(const KFCurveNode& group, int component) {
        static const char* const kComponents[3] = {"X", "Y", "Z"};
        const char upper = kComponents[component][0], lower = static_cast<char>(upper - 'A' + 'a');
        for (int i = 0; i < group.GetCount(); ++i) {
            const KFCurveNode* child = group.Get(i);
            const char* name = child ? child->GetName() : nullptr;
            if (!name) break;
            if ((name[0] == upper || name[0] == lower) && name[1] == '\0') return child;
            if (child->GetCount() > 0) break;
        }
        return group.Find(kComponents[component]);
    }
    const KFCurveNode* Group(int group) {
        static const char* const kGroups[3] = {"T", "R", "S"};
        if (!mTransformFound) mTransform = mTake->GetKFCurveNode() ? mTake->GetKFCurveNode()->Find("Transform") : nullptr;
        mTransformFound = true;
        if (!mGroupFound[group]) mGroups[group] = mTransform ? mTransform->Find(kGroups[group]) : nullptr;
        mGroupFound[group] = true;
        return mGroups[group];
    }

    KVizTakeNode* mTake;
    const KFCurveNode* mTransform = nullptr;
    bool mTransformFound = false;
    const KFCurveNode* mGroups[3] = {};
    bool mGroupFound[3] = {};
    KFCurve* mCurves[kChannelCount] = {};
    bool mFound[kChannelCount] = {};
};

// The shape actions that drive the object; with compounds, the compound clips among them too.
Halvex::CRefArray DrivingActions(const Halvex::CRef& object, bool compounds) {
    // Asked for every object: the arguments are sized at once and the command's name made once.
    static const Halvex::CString command(L"GetDrivingActions");
    Halvex::CValueArray arguments(5);
    arguments[0] = Halvex::CValue(object);
    arguments[1] = Halvex::CValue(false);
    arguments[2] = Halvex::CValue(0);
    arguments[3] = Halvex::CValue(compounds);
    arguments[4] = Halvex::CValue(compounds);
    Halvex::CValue returned;
    Halvex::Application().ExecuteCommand(command, arguments, returned);
    return returned.GetRefArray();
}

Halvex::Parameter WeightOf(const Halvex::CRef& action) {
    return action.IsValid() ? Halvex::ProjectItem(action).GetParameter(L"weight") : Halvex::Parameter();
}

void Warn(const PluginNode* node, int message, const KString& detail) {
    if (node && node->mUserNotification) node->mUserNotification->AddDetail(message, detail);
}

KString FullName(const Halvex::CRef& object) { return VizText(Halvex::HXObject(object).GetFullName()); }

}  // namespace

const CurveValueTransform& WeightToPercentTransform() {
    static const ValueScaleTransform transform(kPercent);
    return transform;
}

const CurveValueTransform& WeightFromPercentTransform() {
    static const ValueScaleTransform transform(1.0 / kPercent);
    return transform;
}

std::vector<int> PairShapesWithActions(const std::vector<std::string>& shapes, const std::vector<std::string>& actions,
                                       bool exporting) {
    const int shapeCount = static_cast<int>(shapes.size());
    const int actionCount = static_cast<int>(actions.size());
    std::vector<int> pairs(shapes.size(), -1);
    std::vector<bool> taken(actions.size(), false);
    for (int i = 0; i < shapeCount; ++i) {
        for (int a = 0; a < actionCount; ++a) {
            if (taken[static_cast<std::size_t>(a)] || actions[static_cast<std::size_t>(a)] != shapes[static_cast<std::size_t>(i)]) continue;
            pairs[static_cast<std::size_t>(i)] = a;
            taken[static_cast<std::size_t>(a)] = true;
            break;
        }
    }
    // Shapes without a namesake take the action at the mirrored place of the list, counted from
    // its end on export and from the number of shapes on import, unless a namesake took it.
    const int last = (exporting ? actionCount : shapeCount) - 1;
    for (int i = 0; i < shapeCount; ++i) {
        const int a = last - i;
        if (pairs[static_cast<std::size_t>(i)] >= 0 || a < 0 || a >= actionCount || taken[static_cast<std::size_t>(a)]) continue;
        pairs[static_cast<std::size_t>(i)] = a;
        taken[static_cast<std::size_t>(a)] = true;
    }
    return pairs;
}

namespace {

std::vector<std::string> ShapeNames(KVizGeometry* geometry) {
    std::vector<std::string> names;
    for (int i = 0; geometry && i < geometry->GetShapeCount(); ++i) {
        const char* name = geometry->GetShapeName(i);
        names.emplace_back(name ? name : "");
    }
    return names;
}

std::vector<std::string> ActionNames(const Halvex::CRefArray& actions) {
    std::vector<std::string> names;
    for (const Halvex::CRef& action : actions.Items()) names.emplace_back(VizText(Halvex::HXObject(action).GetName()).Buffer());
    return names;
}

// The counts differ: the pairing may leave shapes or actions out.
void WarnUnevenActions(const PluginNode* node, const Halvex::CRef& object, std::size_t actions, std::size_t shapes) {
    if (actions == shapes) return;
    Warn(node, kMessageMissingShapeActions, FullName(object) + " (" + static_cast<int>(actions) + " shape actions for " +
                                                static_cast<int>(shapes) + " shapes)");
}

}  // namespace

void GeometryConverter::ExportAnimation() {
    if (!mNode) return;
    if (OptionOn(kOptionExportShapes) && mNode->GetGeometry()) ExportShapeChannels();
    const Halvex::CRef object = GetHostRef();
    if (!IsHostObjectAnimated(object, kLocalKinematicsSource)) return;

    // The channels are the local kinematic state's: found once for the object (by the walk, when
    // it read the node's kinematics), not walked to again for each of the nine.
    const Halvex::KinematicState local = mNodeKinematics && object == mNode->GetHostRef()
                                             ? mNodeKinematics->GetLocal()
                                             : Halvex::X3DObject(object).GetKinematics().GetLocal();
    Halvex::Parameter parameters[kChannelCount];
    int counts[kChannelCount];
    int largest = 0;
    for (int c = 0; c < kChannelCount; ++c) {
        parameters[c] = local.GetParameter(TransformChannels()[c].parameter);
        counts[c] = SourceKeyCount(parameters[c]);
        largest = std::max(largest, counts[c]);
    }
    if (largest == 0) return;

    // No key work buffers: they serve the import, while the export copies the host's keys straight
    // into the curves' records. Each channel's curve is looked up by name once, at its first use,
    // in the order of the uses.
    TransformCurves curves(GetTakeNode());
    const auto curve = [&curves](int c) { return curves.Get(c); };
    // The host's rate is asked once for the object's curves, not once for each.
    const double rate = Halvex::CTime::FrameRate();
    bool keptAsIs[kChannelCount] = {};
    for (int c = 0; c < kChannelCount; ++c)
        if (counts[c] > 0) keptAsIs[c] = ExportFCurveAtRate(parameters[c], curve(c), counts[c], nullptr, rate);

    KFCurve* translation[kTranslationChannels];
    for (int c = 0; c < kTranslationChannels; ++c) translation[c] = curve(c);
    if (translation[0] && translation[1] && translation[2]) {
        // The reducer takes the curves one by one; those it would keep as they are need not go to it.
        KFCurve* reduced[kTranslationChannels];
        int count = 0;
        for (int c = 0; c < kTranslationChannels; ++c)
            if (!keptAsIs[c]) reduced[count++] = translation[c];
        ReduceConstantKeys(reduced, count);
    }

    for (int c = 0; c < kChannelCount; ++c) {
        if (counts[c] == 0 && curve(c)) curve(c)->SetDefaultValue(static_cast<float>(static_cast<double>(parameters[c].GetValue())));
    }
}

void GeometryConverter::ExportShapeChannels() {
    if (!mNode) return;
    const Halvex::CRef object = GetHostRef();
    const Halvex::CRefArray actions = DrivingActions(object, false);
    if (actions.GetCount() > 0 && mNode->GetCurrentTakeNode() == mNode->GetDefaultTakeNode()) {
        mNode->CreateTakeNode("Take 001");
        mNode->SetCurrentTakeNode("Take 001");
    }
    auto* geometry = dynamic_cast<KVizGeometry*>(mNode->GetNodeAttribute());
    if (!geometry || actions.GetCount() == 0) return;

    const std::vector<std::string> shapes = ShapeNames(geometry);
    WarnUnevenActions(mNode, object, static_cast<std::size_t>(actions.GetCount()), shapes.size());
    const std::vector<int> pairs = PairShapesWithActions(shapes, ActionNames(actions), true);
    // The host's rate, asked at the first weight with keys and kept for the others.
    double rate = 0.0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i] < 0) continue;
        const Halvex::Parameter weight = WeightOf(actions.GetItem(pairs[i]));
        const int keys = SourceKeyCount(weight);
        if (keys <= 0) continue;
        KFCurve* curve = geometry->GetShapeChannel(GetTakeNode(), static_cast<int>(i));
        if (curve) {
            if (rate == 0.0) rate = Halvex::CTime::FrameRate();
            if (!ExportFCurveAtRate(weight, curve, keys, &WeightToPercentTransform(), rate)) ReduceConstantKeys(&curve, 1);
        }
    }
}

void GeometryConverter::ImportAnimation() {
    ClearKeyBuffers();
    ImportTransformAnimation(mNode);
    if (OptionOn(kOptionImportAnimation)) ImportShapeChannels(mNode);
}

void GeometryConverter::ImportEffectorAnimation() {
    if (!mNode) return;
    KVizAffineMatrix transform = mNode->EvaluateGlobalTransform();
    if (KVizNode* parent = mNode->GetParent()) transform = parent->EvaluateGlobalTransform().Inverse() * transform;
    if (KVizTakeNode* take = mNode->GetCurrentTakeNode()) {
        const KVizVec4 translation = transform.GetT();
        for (int c = 0; c < kTranslationChannels; ++c)
            if (KFCurve* curve = ChannelCurve(take, c)) curve->SetDefaultValue(static_cast<float>(translation[c]));
    }
    ImportTransformAnimation(mNode);
}

void GeometryConverter::ImportTransformAnimation(PluginNode* node) {
    if (!node || !node->HasHostObject() || node->IsZeroLengthBone()) return;
    KVizTakeNode* take = node->CurrentTakeUnbuilt() ? nullptr : node->GetCurrentTakeNode();
    KFCurve* curves[kChannelCount];
    int counts[kChannelCount];
    int largest = 0;
    for (int c = 0; c < kChannelCount; ++c) {
        curves[c] = ChannelCurve(take, c);
        counts[c] = curves[c] ? curves[c]->GetKeyCount() : 0;
        largest = std::max(largest, counts[c]);
    }

    const Halvex::CRef object = node->GetHostRef();
    const Halvex::CString type = Halvex::HXObject(object).GetType();
    const bool bone = type == Halvex::hxChainBonePrimType;
    const bool effector = type == Halvex::hxChainEffPrimType && !OptionOn(kOptionKeepHalvexEffectors);
    if ((bone || effector) && std::any_of(counts, counts + kTranslationChannels, [](int n) { return n > 0; })) {
        Warn(node, kMessageBoneTranslationKeys, FullName(object));
        std::fill(counts, counts + kTranslationChannels, 0);
    }

    // The channels are the local kinematic state's: found once for the object, not walked to
    // again for each of the nine.
    const Halvex::KinematicState local = Halvex::X3DObject(object).GetKinematics().GetLocal();
    Halvex::Parameter parameters[kChannelCount];
    for (int c = 0; c < kChannelCount; ++c) {
        parameters[c] = local.GetParameter(TransformChannels()[c].parameter);
        RemoveParameterAnimation(parameters[c]);
    }
    if (OptionOn(kOptionImportAnimation) && std::any_of(counts, counts + kChannelCount, [](int n) { return n > 0; })) {
        AllocKeyBuffers(largest);
        for (int c = 0; c < kChannelCount; ++c) ImportFCurve(curves[c], parameters[c], counts[c], nullptr);
        FreeKeyBuffers();
    }
    if (!take) {
        // The take's curves, once built, would hold the node's values as they store them.
        KVizVec4 values[3];
        node->GetLclTranslation(values[0]);
        node->GetLclRotation(values[1]);
        node->GetLclScaling(values[2]);
        // As a curve stores it: beyond the float range the value is held at the largest float.
        constexpr double kLargest = std::numeric_limits<float>::max();
        for (int c = 0; c < kChannelCount; ++c)
            SetParameterValue(parameters[c], static_cast<float>(std::clamp(values[c / 3][c % 3], -kLargest, kLargest)));
        return;
    }
    for (int c = 0; c < kChannelCount; ++c)
        if (curves[c]) SetParameterValue(parameters[c], curves[c]->Evaluate(KTime(0)));
}

void GeometryConverter::ImportShapeChannels(PluginNode* node) {
    if (!node) return;
    auto* geometry = dynamic_cast<KVizGeometry*>(node->GetNodeAttribute());
    if (!geometry || geometry->GetShapeCount() == 0) return;
    KVizTakeNode* take = node->GetCurrentTakeNode();
    const Halvex::CRef object = GetHostRef();
    const Halvex::CRefArray actions = DrivingActions(object, false);

    std::vector<std::string> shapes = ShapeNames(geometry);
    if (static_cast<std::size_t>(actions.GetCount()) < shapes.size()) {
        // Too few actions to take the weights: none is imported.
        Warn(node, kMessageMissingShapeActions, FullName(object));
        shapes.clear();
    } else {
        WarnUnevenActions(node, object, static_cast<std::size_t>(actions.GetCount()), shapes.size());
    }

    // Compound clips would normalise the weights they mix: theirs are kept as imported.
    for (const Halvex::CRef& clip : DrivingActions(object, true).Items()) {
        if (Halvex::HXObject(clip).GetType() != Halvex::hxShapeActionCompoundClipType) continue;
        Halvex::Parameter normalize = Halvex::ProjectItem(clip).GetParameter(L"CompoundContainer").GetParameter(L"mixer").GetParameter(L"normalize");
        normalize.PutValue(Halvex::CValue(false));
    }

    const std::vector<int> pairs = PairShapesWithActions(shapes, ActionNames(actions), false);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        KFCurve* curve = geometry->GetShapeChannel(take, static_cast<int>(i));
        if (!curve || pairs[i] < 0) continue;
        const int keys = curve->GetKeyCount();
        const double value = curve->Evaluate(KTime(0));
        const Halvex::Parameter weight = WeightOf(actions.GetItem(pairs[i]));
        RemoveParameterAnimation(weight);
        if (keys > 0) {
            AllocKeyBuffers(keys);
            ImportFCurve(curve, weight, keys, &WeightFromPercentTransform());
            FreeKeyBuffers();
        }
        SetParameterValue(weight, value / kPercent);
    }
}
