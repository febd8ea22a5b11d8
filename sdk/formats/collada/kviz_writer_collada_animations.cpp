// Animations: for every node animated in its current take, one "animation" element holding one
// child per animated channel (key times, values, tangents and interpolations, a sampler and a
// channel whose target is the sid the node, camera, light or morph step wrote), or one baked
// matrix channel when transforms are written as single matrices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "core/support/ktime.h"
#include "formats/collada/kviz_writer_collada.h"
#include "formats/collada/kviz_writer_collada_scene_internal.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"

using namespace collada_writer;

namespace {

// A time just after a key's that the document's times (six decimals of a second) and readers
// holding them in single precision tell apart from it: far below a frame for any take's length.
double JustAfter(double time) {
    const float single = static_cast<float>(time);
    const double ulp = std::nextafter(single, std::numeric_limits<float>::infinity()) - single;
    return time + std::max(1e-6, 2.0 * ulp);
}

using CurveGetter = KFCurve* (KVizTakeNode::*)();

// The transform channels of the translate/rotate/scale form, in the order they are written.
const struct {
    CurveGetter mCurve;
    const char* mElement;
    const char* mParameter;
} kTransformChannels[] = {
    {&KVizTakeNode::GetTranslationXCurve, "translate", "X"},
    {&KVizTakeNode::GetTranslationYCurve, "translate", "Y"},
    {&KVizTakeNode::GetTranslationZCurve, "translate", "Z"},
    {&KVizTakeNode::GetRotationXCurve, "rotateX", "ANGLE"},
    {&KVizTakeNode::GetRotationYCurve, "rotateY", "ANGLE"},
    {&KVizTakeNode::GetRotationZCurve, "rotateZ", "ANGLE"},
    {&KVizTakeNode::GetScalingXCurve, "scale", "X"},
    {&KVizTakeNode::GetScalingYCurve, "scale", "Y"},
    {&KVizTakeNode::GetScalingZCurve, "scale", "Z"},
};

// The light channels and whether their values are percentages.
const struct {
    CurveGetter mCurve;
    const char* mElement;
    const char* mParameter;
    bool mPercent;
} kLightChannels[] = {
    {&KVizTakeNode::GetColorXCurve, "color", "R", false},
    {&KVizTakeNode::GetColorYCurve, "color", "G", false},
    {&KVizTakeNode::GetColorZCurve, "color", "B", false},
    {&KVizTakeNode::GetIntensityCurve, "intensity", "", true},
    {&KVizTakeNode::GetConeAngleCurve, "angle", "", false},
};

bool IsAnimated(const KFCurve* curve) {
    return curve && curve->GetKeyCount() > 1;
}

const char* InterpolationName(int interpolation) {
    switch (interpolation) {
        case KFCURVE_INTERPOLATION_CONSTANT:
            return "STEP";
        case KFCURVE_INTERPOLATION_LINEAR:
            return "LINEAR";
        default:
            return "BEZIER";
    }
}

// A name the list cannot hold would leave the source's accessor without its parameter: the
// document would differ from the scene, so the write fails instead.
KStringList Names(const char* name) {
    KStringList names;
    if (name && *name) names.AddWhole(name);
    return names;
}

// Frees a curve made here when it goes out of scope.
struct CurveDeleter {
    void operator()(KFCurve* curve) const { KFCurve::Destroy(curve); }
};

}  // namespace

KTime KVizWriterCollada::ValidSamplingPeriod(KTime framePeriod) {
    // A rate outside (0, 1000] frames per second would sample without end or not at all: a zero
    // rate arrives as a saturated period, a negative or non-number one as a period of zero or
    // less. Such a rate samples at 30 frames per second instead.
    const bool saturated = framePeriod.Get() == INT64_MAX;
    const bool valid = !saturated && framePeriod.Get() > 0 &&
                       1.0 / framePeriod.GetSeconds() <= kMaxFrameRate;
    if (!valid) framePeriod.SetSeconds(1.0 / kDefaultFrameRate);
    return framePeriod;
}

// The nodes in depth-first order, with a stack of their own rather than a call per level.
bool KVizWriterCollada::ExportAnimations(KVizNode* node) {
    std::vector<KVizNode*> pending = {node};
    while (!pending.empty()) {
        KVizNode* at = pending.back();
        pending.pop_back();
        ExportNodeAnimations(at);
        for (int i = at->GetChildCount() - 1; i >= 0; --i) pending.push_back(at->GetChild(i));
    }
    return true;
}

void KVizWriterCollada::ExportNodeAnimations(KVizNode* node) {
    // The default take is told by its place: asking for it would build one still to be built,
    // and the write would leave it in the caller's scene.
    KVizTakeNode* take = node->GetCurrentTakeNodeIndex() > 0 ? node->GetCurrentTakeNode() : nullptr;
    // A node without keys of its own still moves while the aim of its parent or its own aim
    // does: its written matrix changes with it.
    const bool movedByOthers =
        !take && (BelowTurnedParent(node) ? MovesBelowTurnedParent(node) : !mSingleMatrix && AimMoves(node));
    if (take || movedByOthers) {
        xmlNode* animation = NewDocElement(mXmlDocument, "animation");
        if (animation &&
            AppendToLibrary(mLibraryAnimations, "library_animations", animation)) {
            SetAttribute(animation, "id", KString(node->GetName()) + "-anim");
            SetAttribute(animation, "name", node->GetName());
            if (take) {
                ExportNodeAnimation(node, animation, take);
            } else {
                ExportMatrixAnimation(node, animation, nullptr);
            }
            // An animation without channels is not valid COLLADA: a take holding no curve of
            // several keys writes none.
            if (!DaeFirstElement(animation)) {
                xmlUnlinkNode(animation);
                xmlFreeNode(animation);
            }
            if (!DaeFirstElement(mLibraryAnimations)) {
                xmlFreeNode(mLibraryAnimations);
                mLibraryAnimations = nullptr;
            }
        }
    }
}

bool KVizWriterCollada::ExportNodeAnimation(KVizNode* node, xmlNode* element, KVizTakeNode* take) {
    KVizAffineMatrix aimed;
    if (BelowTurnedParent(node)) {
        // Written as its matrix below its parent's written frame (see ExportTransform).
        if (MovesBelowTurnedParent(node)) ExportMatrixAnimation(node, element, take);
    } else if (!mSingleMatrix && AimedLocalMatrix(node, nullptr, aimed)) {
        // An aim that changes in time is written as a matrix (see ExportTransform).
        if (AimMoves(node)) ExportMatrixAnimation(node, element, take);
    } else if (!mSingleMatrix && ComposesPlainly(node)) {
        for (const auto& channel : kTransformChannels) {
            KFCurve* curve = (take->*channel.mCurve)();
            if (IsAnimated(curve)) {
                ExportCurveAnimation(element, curve, channel.mElement, channel.mParameter, 0);
            }
        }
    } else if (HasTranslationCurves(node) || HasRotationCurves(node) || HasScalingCurves(node)) {
        ExportMatrixAnimation(node, element, take);
    }
    // COLLADA has no visibility a channel could target.
    if (IsAnimated(take->GetVisibilityCurve())) {
        AddWarning(KString("The visibility animation of node ") + node->GetName() +
                   " is not written: COLLADA has no visibility.");
    }

    KVizNodeAttribute* attribute = node->GetNodeAttribute();
    const int type = attribute ? attribute->GetAttributeType() : KVizNodeAttribute::eUnidentified;
    if (type == KVizNodeAttribute::eLight) {
        for (const auto& channel : kLightChannels) {
            KFCurve* curve = (take->*channel.mCurve)();
            if (!IsAnimated(curve)) continue;
            ExportCurveAnimation(element, curve, channel.mElement, channel.mParameter,
                                 eAttributeCurve | (channel.mPercent ? ePercentCurve : 0));
        }
    } else if (type == KVizNodeAttribute::eCamera) {
        ExportCameraAnimation(node, element, take);
    } else if (type == KVizNodeAttribute::eMesh) {
        KVizGeometry* geometry = node->GetGeometry();
        const int shapes = geometry ? geometry->GetShapeCount() : 0;
        for (int i = 0; i < shapes; ++i) {
            KFCurve* curve = take->GetShapeChannel(geometry, i);
            if (!IsAnimated(curve)) continue;
            const std::string parameter = "Weight" + std::to_string(i);
            ExportCurveAnimation(element, curve, "morph-weights", parameter.c_str(), eMorphCurve);
        }
    }
    return true;
}

void KVizWriterCollada::ExportCameraAnimation(KVizNode* node, xmlNode* element,
                                              KVizTakeNode* take) {
    KVizCamera* camera = node->GetCamera();
    if (!camera || camera->GetProjectionType() != 0) return;
    const auto write = [this, element](KFCurve* curve, const char* target) {
        if (IsAnimated(curve)) ExportCurveAnimation(element, curve, target, "", eAttributeCurve);
    };
    switch (static_cast<int>(camera->GetApertureMode())) {
        case 0:
            write(take->GetFieldOfViewXCurve(), "xfov");
            write(take->GetFieldOfViewYCurve(), "yfov");
            break;
        case 1:
            write(take->GetFieldOfViewCurve(), "xfov");
            break;
        case 2:
            write(take->GetFieldOfViewCurve(), "yfov");
            break;
        case 3: {
            KFCurve* focalLength = take->GetFocalLengthCurve();
            if (!IsAnimated(focalLength)) break;
            std::unique_ptr<KFCurve, CurveDeleter> converted(KFCurve::Create());
            if (!converted) break;
            ConvertCurve(converted.get(), focalLength, camera);
            AddWarning("Camera Focal Length converted to Field Of View");
            write(converted.get(), "xfov");
            break;
        }
        default:
            break;
    }
}

void KVizWriterCollada::ExportMatrixAnimation(KVizNode* node, xmlNode* element,
                                              KVizTakeNode* take) {
    KTime start(0);
    KTime stop(0);
    // Without keys of its own (take null) the node moves only while the others do.
    bool first = take == nullptr;
    if (take) take->GetAnimationInterval(start, stop);
    // An aimed node turns while its target moves, keyed or not itself; a node below a turned or
    // aimed parent moves while its parent does.
    KVizNode* target = AimTarget(node);
    KVizNode* parent = BelowTurnedParent(node) ? node->GetParent() : nullptr;
    KVizNode* parentTarget = parent ? AimTarget(parent) : nullptr;
    for (KVizNode* other : {target, parent, parentTarget}) {
        KVizTakeNode* moving = other ? other->GetCurrentTakeNode() : nullptr;
        KTime otherStart(0);
        KTime otherStop(0);
        if (!moving || !moving->GetAnimationInterval(otherStart, otherStop)) continue;
        if (first || otherStart.Get() < start.Get()) start = otherStart;
        if (first || otherStop.Get() > stop.Get()) stop = otherStop;
        first = false;
    }
    const std::int64_t period = SamplingPeriod().Get();
    // The span is cut into steps of one period, and the stop time is sampled too so that the
    // last pose is kept. A span of more steps than the cap is sampled at a longer period.
    std::int64_t span = 0;
    if (__builtin_sub_overflow(stop.Get(), start.Get(), &span)) span = INT64_MAX;
    std::int64_t step = period;
    if (span / step >= kMaxMatrixSamples) {
        step = span / (kMaxMatrixSamples - 1) + 1;
        AddWarning(KString("Too many animation samples for node ") + node->GetName() +
                   ": the matrix animation is sampled more sparsely.");
    }
    std::vector<KTime> times;
    const std::int64_t steps = span / step + (span % step != 0 ? 1 : 0);
    times.reserve(static_cast<std::size_t>(steps) + 1);
    for (std::int64_t k = 0; k < steps; ++k) times.push_back(KTime(start.Get() + k * step));
    times.push_back(stop);

    std::vector<double> seconds;
    std::vector<KVizAffineMatrix> matrices;
    seconds.reserve(times.size());
    matrices.reserve(times.size());
    for (const KTime& time : times) {
        seconds.push_back(time.GetSeconds());
        matrices.push_back(WrittenMatrix(node, &time));
    }

    const std::string base = node->GetName();
    const std::string inputId = base + "-Matrix-animation-input";
    const std::string outputId = base + "-Matrix-animation-output-transform";
    const std::string samplerId = base + "-Matrix-animation-transform";
    xmlNode* animation = AddElement(element, "animation");
    DaeAddFloatSource(animation, inputId.c_str(), Names("TIME"), seconds.data(),
                      static_cast<int>(seconds.size()), true);
    AddMatrixSource(animation, outputId.c_str(), matrices);
    xmlNode* sampler = AddElement(animation, "sampler");
    SetAttribute(sampler, "id", samplerId.c_str());
    DaeAddInput(sampler, "INPUT", inputId.c_str(), -1, -1);
    DaeAddInput(sampler, "OUTPUT", outputId.c_str(), -1, -1);
    xmlNode* channel = AddElement(animation, "channel");
    SetAttribute(channel, "source", ("#" + samplerId).c_str());
    SetAttribute(channel, "target", (base + "/matrix").c_str());
}

bool KVizWriterCollada::ExportCurveAnimation(xmlNode* element, KFCurve* curve, const char* target,
                                             const char* parameter, int flags) {
    xmlNode* animation = AddElement(element, "animation");
    std::string base = GetAttribute(element, "name").Buffer();
    if (flags & (eMorphCurve | eAttributeCurve)) base += "-lib";
    const std::string prefix = base + "-" + target + "-animation";
    const std::string inputId = prefix + "-input" + parameter;
    const std::string outputId = prefix + "-output" + parameter;
    const std::string inTangentId = prefix + "-intan" + parameter;
    const std::string outTangentId = prefix + "-outtan" + parameter;
    const std::string interpolationId = prefix + "-interpolation" + parameter;
    const std::string samplerId = prefix + parameter;
    std::string channelTarget;
    if (flags & eMorphCurve) {
        // COLLADA addresses an array item by its index alone.
        const std::string name = parameter;
        const std::size_t digits = name.find_first_of("0123456789");
        channelTarget = base + "-" + target + "(" +
                        (digits == std::string::npos ? name : name.substr(digits)) + ")";
    } else {
        channelTarget = base + "/" + target;
        if (*parameter) channelTarget = channelTarget + "." + parameter;
    }

    const double scale = (flags & (eMorphCurve | ePercentCurve)) ? 0.01 : 1.0;
    const int keyCount = curve->GetKeyCount();
    std::vector<double> times;
    std::vector<double> values;
    std::vector<double> inTangents;
    std::vector<double> outTangents;
    KStringList interpolations;
    const auto add = [&](double time, double value, double in, double out, const char* kind) {
        times.push_back(time);
        values.push_back(value);
        inTangents.push_back(in);
        outTangents.push_back(out);
        interpolations.AddWhole(kind);
    };
    for (int i = 0; i < keyCount; ++i) {
        const double time = curve->GetKeyTime(i).GetSeconds();
        const bool last = i + 1 == keyCount;
        const double nextTime = last ? time : curve->GetKeyTime(i + 1).GetSeconds();
        const double in = i > 0 ? curve->GetLeftWeight(i) * curve->GetLeftDerivative(i) *
                                      (time - curve->GetKeyTime(i - 1).GetSeconds()) * scale
                                : 0.0;
        const double out = last ? 0.0
                                : curve->GetRightWeight(i) * curve->GetRightDerivative(i) *
                                      (nextTime - time) * scale;
        const char* kind = InterpolationName(curve->GetKeyInterpolation(i));
        // A constant key of the "next" mode gives its own value at its time (and before it, when
        // it is the first) and the next key's value after it; STEP holds a key's value from its
        // time on. So such a key is written with its own value, and the next value follows just
        // after it; a next key too close for that leaves only the next value.
        const bool next = curve->GetKeyInterpolation(i) == KFCURVE_INTERPOLATION_CONSTANT &&
                          curve->GetKeyConstantMode(i) == KFCURVE_CONSTANT_NEXT && !last;
        const double held = curve->GetKeyValue(next ? i + 1 : i) * scale;
        const double after = JustAfter(time);
        if (next && JustAfter(after) < nextTime) {
            add(time, curve->GetKeyValue(i) * scale, in, 0.0, kind);
            add(after, held, 0.0, out, kind);
        } else {
            add(time, held, in, out, kind);
        }
    }
    const int count = static_cast<int>(times.size());

    const KStringList valueNames = Names(parameter);
    DaeAddFloatSource(animation, inputId.c_str(), Names("TIME"), times.data(), count, true);
    DaeAddFloatSource(animation, outputId.c_str(), valueNames, values.data(), count, true);
    DaeAddFloatSource(animation, inTangentId.c_str(), valueNames, inTangents.data(), count, true);
    DaeAddFloatSource(animation, outTangentId.c_str(), valueNames, outTangents.data(), count,
                      true);
    DaeAddNameSource(animation, interpolationId.c_str(), interpolations, "name", true);
    xmlNode* sampler = AddElement(animation, "sampler");
    SetAttribute(sampler, "id", samplerId.c_str());
    DaeAddInput(sampler, "INPUT", inputId.c_str(), -1, -1);
    DaeAddInput(sampler, "OUTPUT", outputId.c_str(), -1, -1);
    DaeAddInput(sampler, "IN_TANGENT", inTangentId.c_str(), -1, -1);
    DaeAddInput(sampler, "OUT_TANGENT", outTangentId.c_str(), -1, -1);
    DaeAddInput(sampler, "INTERPOLATION", interpolationId.c_str(), -1, -1);
    xmlNode* channel = AddElement(animation, "channel");
    SetAttribute(channel, "source", ("#" + samplerId).c_str());
    SetAttribute(channel, "target", channelTarget.c_str());
    return true;
}

void KVizWriterCollada::ConvertCurve(KFCurve* converted, KFCurve* focalLength,
                                     KVizCamera* camera) {
    const auto fov = [camera](double length) { return camera->ComputeFieldOfView(length); };
    converted->SetDefaultValue(static_cast<float>(Single(fov(focalLength->GetDefaultValue()))));
    const int count = focalLength->GetKeyCount();
    for (int i = 0; i < count; ++i) {
        const int key = converted->AddKeyAuto(focalLength->GetKeyTime(i));
        if (key < 0) continue;
        const double value = focalLength->GetKeyValue(i);
        converted->SetKeyValue(key, static_cast<float>(Single(fov(value))));
        const bool user = (focalLength->GetKeyTangentMode(i) & KFCURVE_TANGENT_USER) != 0;
        if (focalLength->GetKeyInterpolation(i) != KFCURVE_INTERPOLATION_CUBIC || !user) continue;
        // The slopes are carried through the conversion by finite differences over the handle's
        // time step.
        if (i + 1 < count) {
            const double h = (focalLength->GetKeyTime(i + 1).GetSeconds() -
                              focalLength->GetKeyTime(i).GetSeconds()) *
                             focalLength->GetRightWeight(i);
            if (h != 0.0) {
                const double slope =
                    (fov(value + h * focalLength->GetRightDerivative(i)) - fov(value)) / h;
                converted->SetRightDerivative(key, static_cast<float>(Single(slope)));
            }
        }
        if (i > 0) {
            const double h = (focalLength->GetKeyTime(i).GetSeconds() -
                              focalLength->GetKeyTime(i - 1).GetSeconds()) *
                             focalLength->GetLeftWeight(i);
            if (h != 0.0) {
                const double slope =
                    (fov(value) - fov(value - h * focalLength->GetLeftDerivative(i))) / h;
                converted->SetLeftDerivative(key, static_cast<float>(Single(slope)));
            }
        }
    }
}
