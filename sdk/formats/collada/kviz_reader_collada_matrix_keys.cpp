// Animated matrices: each key of a channel that animates a node's "matrix" element becomes a key
// of the node's translation, rotation and scaling curves, the matrix composed with the node's
// other transforms and what its sheared parent left it, as the node's rest matrix was.
#include <algorithm>
#include <cmath>
#include <cfloat>
#include <new>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "formats/collada/kviz_reader_collada.h"
#include "formats/collada/kviz_reader_collada_internal.h"
#include "scene/kviz_node.h"

namespace {

using MatrixCurveGetter = KFCurve* (KVizTakeNode::*)();

// Translation, rotation and scaling X, Y, Z: the order of a key's nine values.
const MatrixCurveGetter kMatrixCurves[9] = {
    &KVizTakeNode::GetTranslationXCurve, &KVizTakeNode::GetTranslationYCurve,
    &KVizTakeNode::GetTranslationZCurve, &KVizTakeNode::GetRotationXCurve,
    &KVizTakeNode::GetRotationYCurve,    &KVizTakeNode::GetRotationZCurve,
    &KVizTakeNode::GetScalingXCurve,     &KVizTakeNode::GetScalingYCurve,
    &KVizTakeNode::GetScalingZCurve};

float KeyValue(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? 0.0f : static_cast<float>(value);
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX),
                                         static_cast<double>(FLT_MAX)));
}

// The sixteen values of a document matrix (rows, translation last in each) as the scene holds
// it (transposed).
KVizAffineMatrix SceneMatrix(const double* values) {
    KVizAffineMatrix m;
    for (int k = 0; k < 16; ++k) m.mData[k % 4][k / 4] = values[k];
    return m;
}

}  // namespace

void KVizReaderCollada::KeyMatrixChannel(KVizNode* node, const ColladaMatrixNode& record,
                                         xmlNode* matrix, const std::vector<double>& times,
                                         const std::vector<double>& values,
                                         const std::vector<KString>& interpolations) {
    KVizTakeNode* take = node->GetCurrentTakeNode();
    if (!take) return;
    KFCurve* curves[9] = {};
    int made = 0;
    for (const MatrixCurveGetter getter : kMatrixCurves) {
        KFCurve* curve = (take->*getter)();
        if (!curve) return;
        curves[made++] = curve;
    }
    // The keys in time order, each time once and only a time that is a number.
    std::vector<std::pair<double, std::size_t>> samples;
    const std::size_t count = std::min(times.size(), values.size() / 16);
    for (std::size_t j = 0; j < count; ++j) {
        if (std::isfinite(times[j])) samples.emplace_back(times[j], j);
    }
    std::stable_sort(samples.begin(), samples.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    samples.erase(std::unique(samples.begin(), samples.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  samples.end());
    for (KFCurve* curve : curves) curve->KeyModifyBegin();
    bool exact = true;
    KVizVec4 previous;
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const std::size_t index = samples[s].second;
        const KVizAffineMatrix key = SceneMatrix(&values[index * 16]);
        KVizAffineMatrix local;
        if (!ColladaLocalMatrixWith(record.mElement, matrix, key, local)) local = key;
        if (record.mCarriedIn) local = ColladaThen(local, record.mCarried);
        KVizVec4 parts[3];
        exact = ColladaKeyTransform(local, record.mSheared ? &record.mGeometric : nullptr,
                                    parts[0], parts[1], parts[2]) && exact;
        if (s > 0) parts[1] = ColladaNearestEuler(parts[1], previous);
        previous = parts[1];
        // Matrices are not splined: a key holds (STEP) or goes straight to the next.
        const bool step = index < interpolations.size() && interpolations[index] == "STEP";
        KTime time;
        time.SetSeconds(samples[s].first);
        for (int c = 0; c < 9; ++c) {
            const int k = curves[c]->AddKeyAuto(time);
            // A curve short of one of its keys would read as a different animation.
            if (k < 0) throw std::bad_alloc();
            curves[c]->KeySet(k, time, KeyValue(parts[c / 3][c % 3]),
                              step ? KFCURVE_INTERPOLATION_CONSTANT : KFCURVE_INTERPOLATION_LINEAR,
                              step ? static_cast<int>(KFCURVE_CONSTANT_STANDARD)
                                   : static_cast<int>(KFCURVE_TANGENT_AUTO));
        }
        WidenTakeSpan(time);
    }
    for (KFCurve* curve : curves) curve->KeyModifyEnd();
    if (!exact) {
        AddWarningOnce((KString("sheared matrix animation ") + node->GetName()).Buffer(),
                       KString("The matrix animation of node ") + node->GetName() +
                           " holds a shear the node cannot hold in every key: its keys are read "
                           "as the nearest translation, rotation and scaling (its origin exact)");
    }
}
