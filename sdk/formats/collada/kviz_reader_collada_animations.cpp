// Animations: each "channel" names a target (a node's transform value, a camera's or light's
// parameter, a morph weight) and a sampler whose sources give key times, values, tangents and
// interpolations. The keys go into the curves of the target node's take "Take 001".
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "formats/collada/kviz_reader_collada.h"
#include "formats/collada/kviz_reader_collada_internal.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

// ReadChannel passes this one name to both CreateTakeNode and SetCurrentTakeNode, so the channels
// that drive a node gather their curves in a single take.
const char kTakeName[] = "Take 001";

// A value for a curve's single precision; beyond it an infinity, never an undefined conversion.
float ToFloat(double value) {
    // A NaN compares false with both limits below, so without this test it would reach the cast
    // and end up in the curve.
    if (std::isnan(value)) return 0.0f;
    // FLT_MAX is about 3.4e38, so 1e39 becomes plus infinity here. Casting a double outside the
    // range of float is undefined in C++, which is why both ends are tested before the cast.
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

using CurveGetter = KFCurve* (KVizTakeNode::*)();

// The order X, Y, Z is relied on: ReadChannel indexes the table with member[0] - 'X', and for a
// whole vector it pushes the three curves in this order so that curve c takes component c of a
// key.
const CurveGetter kTranslation[3] = {&KVizTakeNode::GetTranslationXCurve,
                                     &KVizTakeNode::GetTranslationYCurve,
                                     &KVizTakeNode::GetTranslationZCurve};
const CurveGetter kScaling[3] = {&KVizTakeNode::GetScalingXCurve, &KVizTakeNode::GetScalingYCurve,
                                 &KVizTakeNode::GetScalingZCurve};
// Indexed by a target record's mAxis, 0 for X to 2 for Z. A rotate channel keys one angle, so it
// takes a single entry and not the whole table.
const CurveGetter kRotation[3] = {&KVizTakeNode::GetRotationXCurve,
                                  &KVizTakeNode::GetRotationYCurve,
                                  &KVizTakeNode::GetRotationZCurve};
// Red, green and blue live in the X, Y and Z curves, so this order must match the component
// numbers that ReadChannel works out from the member.
const CurveGetter kColor[3] = {&KVizTakeNode::GetColorXCurve, &KVizTakeNode::GetColorYCurve,
                               &KVizTakeNode::GetColorZCurve};

// The sources of one sampler.
struct Sampler {
    std::vector<double> mTimes;
    // A flat list, key after key: with three curves, the key at index 2 has its values at 6, 7 and
    // 8. The tangents are laid out in the same way.
    std::vector<double> mValues;
    std::vector<double> mInTangents;
    std::vector<double> mOutTangents;
    std::vector<KString> mInterpolations;
    // The flags tell that an input of that kind was present, which an empty list cannot: when keys
    // are expected, a tangent source that gave no numbers counts as a mismatch, while an absent
    // one does not.
    bool mHasIn = false;
    bool mHasOut = false;
    bool mHasInterpolations = false;
};

// A key to make: its time and the sample it comes from.
struct Sample {
    double mSeconds;
    // The position in document order, kept because sorting by time moves the samples while the
    // values, tangents and interpolations stay where they were read.
    std::size_t mIndex;
};

// The node element's matrix child of that sid.
xmlNode* MatrixElement(xmlNode* element, const KString& sid) {
    // A node may hold several matrix elements, so the sid picks the one a channel drives, and the
    // first match wins. With nullptr the channel ends up without a curve, which ReadChannel
    // reports.
    for (xmlNode* child : ColladaChildren(element)) {
        if (DaeIsNamed(child, "matrix") && DaeGetAttribute(child, "sid") == sid) return child;
    }
    return nullptr;
}

}  // namespace

// "Cube/translate.X" gives node "Cube", path "Cube/translate" and member "X"; the path keeps the
// node's name because mAnimationTargets is searched with it. "weights(3)" has no slash, so it
// gives an empty node, path "weights" and member "3", which ReadChannel takes for a morph weight.
// A target with nothing to split at is all path, with an empty member.
void KVizReaderCollada::ParseAnimationTarget(const KString& target, KString& node, KString& path,
                                             KString& member) {
    const int length = target.GetLen();
    const int slash = target.Find('/');
    int open = -1;
    int close = -1;
    if (slash == -1) {
        // Brackets are looked for only when there is no slash, so "Cube/matrix(0)" stays whole as
        // the path.
        open = target.Find('(');
        if (open >= 0) close = target.Find(')', open);
    }
    const KString after = slash >= 0 ? target.Mid(slash + 1) : target;
    int dot = after.Find('.');
    if (dot == -1) dot = open;
    node = slash >= 0 ? target.Left(slash) : KString();
    if (dot == -1) {
        path = target;
        member = KString();
        return;
    }
    int end = length;
    if (slash >= 0) {
        // The dot was counted from the character after the slash, so it is moved back into the
        // whole target: in "Cube/translate.X" slash 4 and dot 9 give 14, and the member starts at
        // 15.
        end = slash + 1 + dot;
    } else if (open >= 0) {
        end = dot;
    }
    path = target.Left(end);
    if (close >= 0) {
        // The length is what lies between the brackets: "weights(12)" has open 7 and close 10, so
        // two characters are taken from index 8.
        member = target.Mid(end + 1, close - open - 1);
    } else {
        member = end < length ? target.Mid(end + 1) : KString();
    }
}

// The first key sets both ends, so an animation that starts at 5 seconds is not stretched back to
// whatever the members held before. Later keys can only move the ends outwards.
void KVizReaderCollada::WidenTakeSpan(KTime time) {
    if (!mTakeSpanSet) {
        mStartTime = time;
        mStopTime = time;
        mTakeSpanSet = true;
        return;
    }
    if (time.GetSeconds() < mStartTime.GetSeconds()) mStartTime = time;
    if (time.GetSeconds() > mStopTime.GetSeconds()) mStopTime = time;
}

// Looks the name up in an index that is rebuilt when a different scene is passed. Nodes added or
// renamed in the same scene after the first lookup are not picked up here, so the tree must be
// complete before channels are read. The root itself is not entered, and an unknown name gives
// nullptr.
KVizNode* KVizReaderCollada::FindNamedNode(KVizScene* scene, const KString& name) {
    if (mNodesByNameScene != scene) {
        // The nodes in the order a depth-first search meets them: the first of a name wins.
        mNodesByName.clear();
        mNodesByNameScene = scene;
        std::vector<KVizNode*> stack;
        KVizNode* root = scene->GetRootNode();
        // Children are pushed last to first so that the first one is popped first; the loop
        // further down does the same for the deeper levels.
        for (int i = root ? root->GetChildCount() - 1 : -1; i >= 0; --i) {
            stack.push_back(root->GetChild(i));
        }
        while (!stack.empty()) {
            KVizNode* node = stack.back();
            stack.pop_back();
            // emplace leaves an existing entry alone, so the order of the walk decides which of
            // two nodes with one name is found. Assigning with operator[] would keep the last one
            // instead.
            mNodesByName.emplace(node->GetName(), node);
            for (int i = node->GetChildCount() - 1; i >= 0; --i) stack.push_back(node->GetChild(i));
        }
    }
    const auto found = mNodesByName.find(name.Buffer());
    return found == mNodesByName.end() ? nullptr : found->second;
}

bool KVizReaderCollada::ReadAnimation(xmlNode* animation, KVizScene* scene) {
    if (!DaeIsNamed(animation, "animation")) {
        AddError(KString("Node is not an animation node: ") + DaeGetAttribute(animation, "id"));
        return false;
    }
    // Nested animations in document order, each after its parent's channels, with a stack of
    // their own rather than a call per level. A nested animation whose channel fails ends there,
    // without its own nested ones; only the outermost one fails the read.
    std::vector<xmlNode*> pending = {animation};
    while (!pending.empty()) {
        xmlNode* element = pending.back();
        pending.pop_back();
        bool read = true;
        for (xmlNode* channel : ColladaChildren(element)) {
            // The element goes along because the channel's sampler and sources are looked up
            // inside it, not in the outermost animation.
            if (DaeIsNamed(channel, "channel") && !ReadChannel(element, channel, scene)) {
                read = false;
                break;
            }
        }
        if (!read && element == animation) return false;
        if (!read) continue;
        std::vector<xmlNode*> nested;
        for (xmlNode* child : ColladaChildren(element)) {
            if (DaeIsNamed(child, "animation")) nested.push_back(child);
        }
        // The stack is popped from its back, so the nested animations go in reversed: for A then
        // B, A is on top, and A with its own nested ones is finished before B begins.
        pending.insert(pending.end(), nested.rbegin(), nested.rend());
    }
    return true;
}

// Returns false only for a morph weight without shapes or a source array that cannot be read.
// Other channels that cannot be used are skipped with true, so the rest of the animation is still
// read.
bool KVizReaderCollada::ReadChannel(xmlNode* animation, xmlNode* channel, KVizScene* scene) {
    const KString target = DaeGetAttribute(channel, "target");
    const KString targetSuffix = target.IsEmpty() ? KString() : KString(": ") + target;
    KString nodeName;
    KString path;
    KString member;
    ParseAnimationTarget(target, nodeName, path, member);

    // The node, and for a morph weight the shapes its weight source drives.
    const std::vector<ColladaMorphTarget>* shapes = nullptr;
    KVizNode* node = nullptr;
    // The name is empty when the target has no slash, as in "weights(3)"; the path is then the key
    // under which the morph's shapes are kept.
    if (nodeName.IsEmpty()) {
        shapes = mMorphTargets.Get(path.Buffer());
        if (!shapes || shapes->empty()) {
            AddError(KString("shape not found for animation") + targetSuffix);
            return false;
        }
        node = FindNamedNode(scene, shapes->front().mNodeName);
    } else {
        node = FindNamedNode(scene, nodeName);
        // Tried second, so a node that bears the name itself wins over one that FindInstancingNode
        // would give.
        if (!node) node = FindInstancingNode(scene, nodeName);
    }
    if (!node) {
        AddWarning(KString("node channel not found for animation") + targetSuffix);
        return true;
    }
    mTakeMade = true;
    KVizTakeNode* take = node->CreateTakeNode(kTakeName);
    if (take) {
        node->SetCurrentTakeNode(kTakeName);
    } else {
        // With no new take the keys join the node's current one. If there is none either, the
        // channel is skipped without a message.
        take = node->GetCurrentTakeNode();
    }
    if (!take) return true;

    // The number of curves is also the stride through the sampler's lists, so curves must be
    // pushed in the order in which the document gives a key's components.
    std::vector<KFCurve*> curves;
    double scale = 1.0;
    // A node's matrix element: its keys are taken apart into the node's curves.
    ColladaMatrixNode plainMatrixNode;
    // Set in the matrix case and needed again once the sampler has been read, so these stand at
    // method level and not inside that branch.
    const ColladaMatrixNode* matrixNode = nullptr;
    xmlNode* matrixElement = nullptr;
    if (shapes) {
        const char* cursor = member.Buffer();
        const int weight = DaeNextInt(cursor);
        // The shapes of that node, in the order of the weights.
        int shapeIndex = -1;
        int position = 0;
        for (const ColladaMorphTarget& shape : *shapes) {
            // Entries of other nodes do not count towards the position: with nodes A, B, A and
            // weight 1, the second A is taken. A weight past the end leaves -1, and so no curve.
            if (shape.mNodeName != shapes->front().mNodeName) continue;
            if (position++ == weight) shapeIndex = shape.mShapeIndex;
        }
        KFCurve* curve =
            shapeIndex >= 0 ? take->GetShapeChannel(node->GetGeometry(), shapeIndex) : nullptr;
        if (curve) {
            curves.push_back(curve);
        } else {
            AddWarning(KString("Could not get shape channel for shape ") + weight +
                       ", node: " + node->GetName());
        }
        // The document's fractions become percentages in the shape channel: a weight of 0.25 is
        // keyed as 25. Intensity below is scaled likewise.
        scale = 100.0;
    } else {
        const auto found = mAnimationTargets.find(path.Buffer());
        const ColladaAnimationTarget* record =
            found == mAnimationTargets.end() ? nullptr : &found->second;
        if (!record) {
            AddWarning(KString("unknown animation channel: ") + path);
            return true;
        }
        const KString& kind = record->mKind;
        const CurveGetter* axes = kind == "translate" ? kTranslation
                                  : kind == "scale"   ? kScaling
                                                      : nullptr;
        if (axes) {
            if (member.IsEmpty()) {
                for (int a = 0; a < 3; ++a) curves.push_back((take->*axes[a])());
            } else if (member == "X" || member == "Y" || member == "Z") {
                // 'Y' - 'X' is 1, and the test just above keeps the index between 0 and 2.
                curves.push_back((take->*axes[member[0] - 'X'])());
            } else {
                AddWarning(KString("unknown target in animation channel: ") + member);
            }
        } else if (kind == "rotate") {
            if (member != "ANGLE") {
                AddWarning(KString("unknown target in animation channel: ") + member);
            } else if (record->mAxis >= 0 && record->mAxis <= 2) {
                // An axis outside 0 to 2 adds no curve here; the check after these branches turns
                // that into a warning.
                curves.push_back((take->*kRotation[record->mAxis])());
            }
        } else if (kind == "matrix") {
            matrixNode = FindMatrixNode(nodeName, plainMatrixNode);
            // The path begins with the node's name and a slash, so for "Cube/transform" the sid
            // starts at index 5.
            const KString sid = path.Mid(nodeName.GetLen() + 1);
            if (!member.IsEmpty()) {
                AddWarning(KString("unknown target in animation channel: ") + member);
            } else if (matrixNode) {
                matrixElement = MatrixElement(matrixNode->mElement, sid);
            }
            // The node's nine transform curves take the keys; the first stands for them here.
            if (matrixElement) curves.push_back(take->GetTranslationXCurve());
        } else if (kind == "color") {
            // A member keys its one component; the whole colour keys all three.
            const int component = member == "R" || member == "X"   ? 0
                                  : member == "G" || member == "Y" ? 1
                                  : member == "B" || member == "Z" ? 2
                                                                   : -1;
            if (component >= 0) {
                curves.push_back((take->*kColor[component])());
            } else if (member.IsEmpty()) {
                for (const CurveGetter getter : kColor) curves.push_back((take->*getter)());
            } else {
                AddWarning(KString("unknown target in animation channel: ") + member);
            }
        } else if (kind == "intensity") {
            curves.push_back(take->GetIntensityCurve());
            scale = 100.0;
        } else if (kind == "falloff_angle") {
            curves.push_back(take->GetConeAngleCurve());
        } else if (kind == "xfov" || kind == "yfov") {
            curves.push_back(take->GetFieldOfViewCurve());
        } else {
            AddWarning(KString("unknown animation channel: ") + kind +
                       ". This animation will be lost.");
            return true;
        }
    }
    // A channel the node does not carry (a colour on a node without a light) has no curve.
    if (curves.empty() || std::find(curves.begin(), curves.end(), nullptr) != curves.end()) {
        AddWarning(KString("could not find curve for target ") + target);
        return true;
    }

    xmlNode* samplerElement =
        DaeFindChildById(animation, ColladaReference(DaeGetAttribute(channel, "source")).Buffer());
    if (!samplerElement) return true;
    Sampler sampler;
    for (xmlNode* input : ColladaChildren(samplerElement)) {
        if (!DaeIsNamed(input, "input")) continue;
        const KString semantic = DaeGetAttribute(input, "semantic");
        const KString url = DaeGetAttribute(input, "source");
        xmlNode* source = DaeFindChildById(animation, ColladaReference(url).Buffer());
        bool read = true;
        if (semantic == "INPUT") {
            read = DaeReadFloatSource(source, sampler.mTimes);
        } else if (semantic == "OUTPUT") {
            read = DaeReadFloatSource(source, sampler.mValues);
        } else if (semantic == "IN_TANGENT") {
            read = DaeReadFloatSource(source, sampler.mInTangents);
            sampler.mHasIn = true;
        } else if (semantic == "OUT_TANGENT") {
            read = DaeReadFloatSource(source, sampler.mOutTangents);
            sampler.mHasOut = true;
        } else if (semantic == "INTERPOLATION") {
            read = DaeReadNameSource(source, sampler.mInterpolations);
            sampler.mHasInterpolations = true;
        } else {
            AddWarning(KString("unknown animation source: ") + semantic);
        }
        if (!read) {
            AddError(KString("reading array in <source>: ") + url);
            return false;
        }
    }
    // Tangents are offsets in the value's own unit, so they need the same factor; scaling the
    // values alone would flatten the slopes.
    if (scale != 1.0) {
        for (auto* values : {&sampler.mValues, &sampler.mInTangents, &sampler.mOutTangents}) {
            for (double& value : *values) value *= scale;
        }
    }

    // A matrix key is sixteen values under one interpolation; its tangents are not read.
    const std::size_t curveCount = matrixElement ? 16 : curves.size();
    // Two keys on three curves need 6 values, 6 numbers per tangent list and 6 interpolation
    // names; two matrix keys need 32 values and 2 names. A mismatch only warns, because the plain
    // curves below test their indexes against the size of each list and use what is there.
    const std::size_t expected = sampler.mTimes.size() * curveCount;
    const std::size_t perKey = matrixElement ? sampler.mTimes.size() : expected;
    const bool mismatch =
        sampler.mValues.size() != expected ||
        (!matrixElement && sampler.mHasIn && sampler.mInTangents.size() != expected) ||
        (!matrixElement && sampler.mHasOut && sampler.mOutTangents.size() != expected) ||
        (sampler.mHasInterpolations && sampler.mInterpolations.size() != perKey);
    if (mismatch) {
        AddWarning(KString("Number of outputs (") + static_cast<int>(sampler.mValues.size()) +
                   ")," + " in tangents (" + static_cast<int>(sampler.mInTangents.size()) + ")," +
                   " out tangents (" + static_cast<int>(sampler.mOutTangents.size()) + ") " +
                   " or interpolation (" + static_cast<int>(sampler.mInterpolations.size()) + ")" +
                   " not the number expected (" + static_cast<int>(expected) + ").");
    }

    if (matrixElement) {
        // The times go on as they were read, since the sorting and the dropping of repeats below
        // serve plain curves. Returning here also keeps a curveCount of sixteen from indexing the
        // curves list, which has one entry in this case.
        KeyMatrixChannel(node, *matrixNode, matrixElement, sampler.mTimes, sampler.mValues,
                         sampler.mInterpolations);
        return true;
    }
    // A key for every time that has its values, in time order; a time met again, or one that is
    // not a number, makes no key.
    const std::size_t keyCount =
        std::min(sampler.mTimes.size(), sampler.mValues.size() / curveCount);
    std::vector<Sample> samples;
    samples.reserve(keyCount);
    // Only whole keys count: 4 times, 3 curves and 10 values give 10 / 3 = 3 keys, and the tenth
    // value is not used. The divisor is not zero, because an empty curve list has already
    // returned.
    for (std::size_t j = 0; j < keyCount; ++j) {
        // A NaN would break the strict ordering the sort depends on, and an infinite time would
        // give infinite spans when slopes are worked out.
        if (std::isfinite(sampler.mTimes[j])) samples.push_back({sampler.mTimes[j], j});
    }
    // Being stable, the sort keeps document order among equal times, so the first of them
    // survives: times 2, 1, 2 leave indexes 1 and 0. Strictly rising times also keep the spans
    // that slopes are divided by above zero.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.mSeconds < b.mSeconds; });
    samples.erase(
        std::unique(samples.begin(), samples.end(),
                    [](const Sample& a, const Sample& b) { return a.mSeconds == b.mSeconds; }),
        samples.end());

    // Without interpolation names the keys start linear with automatic tangents. With them they
    // start cubic, and the second pass below changes the keys named otherwise.
    const bool tangents = sampler.mHasIn || sampler.mHasOut;
    const int interpolation =
        sampler.mHasInterpolations ? KFCURVE_INTERPOLATION_CUBIC : KFCURVE_INTERPOLATION_LINEAR;
    const int tangentMode =
        sampler.mHasInterpolations && tangents ? KFCURVE_TANGENT_USER : KFCURVE_TANGENT_AUTO;
    for (std::size_t c = 0; c < curveCount; ++c) {
        KFCurve* curve = curves[c];
        curve->KeyModifyBegin();
        // KeySet writes a key's interpolation and tangents along with its value, so the settings
        // particular to a key must follow it. The first pass makes the keys and notes their
        // indexes for the second.
        std::vector<int> keys(samples.size());
        for (std::size_t s = 0; s < samples.size(); ++s) {
            KTime time;
            time.SetSeconds(samples[s].mSeconds);
            const int key = curve->AddKeyAuto(time);
            // A curve short of one of its keys would read as a different animation.
            if (key < 0) throw std::bad_alloc();
            keys[s] = key;
            // With three curves, the sample whose mIndex is 2 finds its Y value (c = 1) at 2 * 3 +
            // 1 = 7.
            curve->KeySet(key, time, ToFloat(sampler.mValues[samples[s].mIndex * curveCount + c]),
                          interpolation, tangentMode, 0.0f, 0.0f, KFCURVE_WEIGHT_NONE, 0.3333333f,
                          0.3333333f, 0.0f, 0.0f);
            WidenTakeSpan(time);
        }
        for (std::size_t s = 0; s < samples.size(); ++s) {
            const int key = keys[s];
            const std::size_t q = samples[s].mIndex * curveCount + c;
            if (key < 0) continue;
            // When the list is too short for this key, the interpolation from the first pass
            // stands. BEZIER has no branch of its own for the same reason: with names present the
            // key is already cubic.
            if (q < sampler.mInterpolations.size()) {
                const KString& name = sampler.mInterpolations[q];
                if (name == "LINEAR") {
                    curve->SetKeyInterpolation(key, KFCURVE_INTERPOLATION_LINEAR);
                } else if (name == "STEP") {
                    curve->SetKeyInterpolation(key, KFCURVE_INTERPOLATION_CONSTANT);
                } else if (name != "BEZIER") {
                    AddWarningOnce(name.Buffer(),
                                   KString("this interpolation type is not supported: ") + name +
                                       " It will be interpreted as BEZIER.");
                }
            }
            if (!tangents) continue;
            // A Collada tangent is the value offset of the Bezier handle, a weight's share of the
            // interval away in time. Times are strictly increasing here.
            if (s > 0) {
                if (q >= sampler.mInTangents.size()) continue;
                // Offset divided by time is a slope: an offset of 1 over a span of 2 seconds with
                // a weight of 0.3333333 gives about 1.5 units per second. The neighbour is the one
                // in sorted order, not in the document's.
                const double span = samples[s].mSeconds - samples[s - 1].mSeconds;
                curve->SetLeftDerivative(
                    key, ToFloat(sampler.mInTangents[q] / (span * curve->GetLeftWeight(key))));
            }
            // The last key has no interval to its right, so its out tangent is left aside, just as
            // the first key's in tangent is above.
            if (s + 1 < samples.size() && q < sampler.mOutTangents.size()) {
                const double span = samples[s + 1].mSeconds - samples[s].mSeconds;
                const float slope =
                    ToFloat(sampler.mOutTangents[q] / (span * curve->GetRightWeight(key)));
                curve->SetRightDerivative(key, slope);
                // Both slopes are floats made by ToFloat, so like is compared with like. The key
                // is broken only where its two sides differ, and the first key has no left slope
                // to compare.
                if (s > 0 && curve->GetLeftDerivative(key) != slope) curve->SetKeyBreak(key, true);
            }
        }
        curve->KeyModifyEnd();
    }
    return true;
}
