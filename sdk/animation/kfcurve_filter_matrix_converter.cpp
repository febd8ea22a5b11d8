/*
 * Samples a node's translation, rotation and scaling together, carries each sample through a chain
 * of source matrices, and writes the decomposed result back as new keys. Apply skips the
 * conversion when source and destination agree; otherwise Convert prepares nine new curves,
 * SampleSpan fills them, and ConvertTransform handles each sample through ComposeChain. The node's
 * curves stay in place until all samples are taken, because they are still the input. ComposeChain
 * can also raise mWriteTranslation, which Convert reads at the end to decide whether the
 * translation curves are replaced. Unrolling, resampling and constant key reduction follow when
 * enabled.
 */
#include "animation/kfcurve_filter_matrix_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_filter_internal.h"
#include "animation/kfcurve_filter_constant_key_reducer.h"
#include "animation/kfcurve_filter_resample.h"
#include "animation/kfcurve_filter_unroll.h"
#include "animation/kfcurve_node.h"
#include "core/math/kviz_rotation.h"

namespace {

const char* const kErrorTexts[] = {
    "No key", "Left unchanged",
    "Invalid Apply method.  Use KFCurveFilterMatrixConverter::Apply(KFCurveNode&, bool)",
    ("Missing at least a transform KFCurve.  pCurveNode must possess T(x, y, z), R(x, y, z), S(x, "
     "y, z) KFCurves")};

using CurvePtr = KFCurveFilterCurvePtr;

// The nine curves in the order T x, y, z, R x, y, z, S x, y, z.
constexpr int kCurveCount = 9;

// Translation lives in row 3, the same row DecomposeAffineMatrix reads it from; the remaining
// elements rely on a new matrix being the identity.
KVizAffineMatrix Translation(const double t[3]) {
    KVizAffineMatrix m;
    for (int i = 0; i < 3; ++i) m[3][i] = t[i];
    return m;
}

KVizAffineMatrix Scaling(const double s[3]) {
    KVizAffineMatrix m;
    for (int i = 0; i < 3; ++i) m[i][i] = s[i];
    return m;
}

// The samples on the grid start + k period that lie before limit.
long long GridSamplesBefore(KTime start, KTime limit, KTime period) {
    const long long whole = KFCurveFilterPeriodCount(start, limit, period);
    if (whole < 0) return 0;
    // Returned as it is, before the multiplication below could overflow; the caller refuses a
    // count this large.
    if (whole >= kKFCurveFilterMaxSamples) return whole;
    // The grid time after the last whole period counts only if it lies strictly before limit. With
    // start 0, period 10 and whole 9, a limit of 95 gives 10 samples (90 is included), a limit of
    // 90 gives 9.
    return start + period * static_cast<std::int64_t>(whole) < limit ? whole + 1 : whole;
}

// The grid time after count samples from start, or stop where that time lies past the end of
// the range (the samples all come before stop, so the keys stay in order either way).
KTime LastGridTime(KTime start, int count, KTime period, KTime stop) {
    std::int64_t offset = 0;
    std::int64_t time = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(count), period.Get(), &offset) ||
        __builtin_add_overflow(start.Get(), offset, &time)) {
        return stop;
    }
    return KTime(time);
}

}  // namespace

KFCurveFilterMatrixConverter::Chain::Chain() {
    std::fill(mIdentity, mIdentity + kSlotCount, true);
}

// Only the flags change. The stored matrices keep their contents, and ComposeChain leaves out a
// slot because of its flag.
void KFCurveFilterMatrixConverter::Chain::MarkIdentity() {
    std::fill(mIdentity, mIdentity + kSlotCount, true);
    mAllIdentity = true;
}

// The period starts at 0 and Reset does not touch it, so one of at least one tick has to be set
// before a node with keys can be converted.
KFCurveFilterMatrixConverter::KFCurveFilterMatrixConverter()
    : KFCurveFilter("FCurve Matrix Converter", kErrorTexts, 4), mPeriod(0) {
    Reset();
}

void KFCurveFilterMatrixConverter::Reset() {
    mSource.MarkIdentity();
    mDestination.MarkIdentity();
    mKeysOnFrame = true;
    mGenerateLastKey = true;
    mApplyUnroll = true;
    mApplyConstantKeyReducer = true;
    mWriteTranslation = true;
    KFCurveFilter::Reset();
}

// Returns whether the matrix counts as the identity, so false means either a real matrix or a slot
// out of range. A matrix within 1e-6 of the identity is stored but flagged, and the chain then
// skips it. mAllIdentity is only ever cleared here; MarkIdentity sets it again.
bool KFCurveFilterMatrixConverter::SetSourceMatrix(int slot, const KVizAffineMatrix& matrix) {
    if (slot < 0 || slot >= kSlotCount) return false;
    mSource.mMatrix[slot] = KVizAffineMatrix(matrix);
    const bool identity = matrix.CompareWithTolerance(KVizAffineMatrix(), 1e-6) == 0;
    mSource.mIdentity[slot] = identity;
    if (!identity) mSource.mAllIdentity = false;
    return identity;
}

const KVizAffineMatrix& KFCurveFilterMatrixConverter::GetSourceMatrix(int slot) const {
    // A slot out of range gives the nearest valid one instead of failing, whereas IsSourceIdentity
    // reports such a slot as identity.
    return mSource.mMatrix[std::clamp(slot, 0, kSlotCount - 1)];
}

bool KFCurveFilterMatrixConverter::IsSourceIdentity(int slot) const {
    return slot < 0 || slot >= kSlotCount || mSource.mIdentity[slot];
}

bool KFCurveFilterMatrixConverter::Apply(KFCurve&) {
    mError.SetLastError(2, "MatrixConverter, invalid apply method.");
    return false;
}

bool KFCurveFilterMatrixConverter::Apply(KFCurve**, int) {
    mError.SetLastError(2, "MatrixConverter, invalid apply method.");
    return false;
}

KVizAffineMatrix KFCurveFilterMatrixConverter::Compensation(const KVizAffineMatrix& rotation) const {
    const Chain& c = mSource;
    // Acting first to last: slot 8, the post-rotation, the rotation, the pre-rotation; only the
    // translation this leaves is kept.
    KVizAffineMatrix block = c.mMatrix[8];
    // Slots 4 and 3 take precedence; 10 and 9 stand in only when those are the identity, and with
    // neither set the step is left out.
    const int post = !c.mIdentity[4] ? 4 : (!c.mIdentity[10] ? 10 : -1);
    const int pre = !c.mIdentity[3] ? 3 : (!c.mIdentity[9] ? 9 : -1);
    if (post >= 0) block = c.mMatrix[post] * block;
    block = rotation * block;
    if (pre >= 0) block = c.mMatrix[pre] * block;
    // Overwriting the upper three rows and columns leaves a pure translation. If the rotation
    // carries x to y and slot 8 only moves by (1, 0, 0), what remains is a move by (0, 1, 0).
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) block[row][col] = row == col ? 1.0 : 0.0;
    }
    return block;
}

// Builds the full transform of one sample, from slot 7, which acts first, to slot 0, which acts
// last. Slot 12 is undone before the scaling and reapplied after it, and slot 11 does the same
// around the rotation, so each works about its own pivot. The order of the calls is the result;
// swapping two of them gives a different transform.
KVizAffineMatrix KFCurveFilterMatrixConverter::ComposeChain(const double t[3], const double r[3],
                                                            const double s[3]) {
    const Chain& c = mSource;
    KVizAffineMatrix rotation;
    EulerOrderToMatrix(rotation, KVizVec4(r[0], r[1], r[2]), mSourceOrder);
    KVizAffineMatrix m;
    // Each factor acts after everything composed so far.
    auto then = [&m](const KVizAffineMatrix& next) { m = next * m; };
    auto slot = [&](int k) {
        if (!c.mIdentity[k]) then(c.mMatrix[k]);
    };
    auto inverse = [&](int k) {
        if (c.mIdentity[k]) return;
        then(c.mMatrix[k].Inverse());
        // A pivot shifts the translation even where t is zero. With slot 12 moving x by 5 and a
        // scaling of 2, the origin goes to -5, then -10, then back to -5, so the translation
        // curves must be written too.
        mWriteTranslation = true;
    };
    slot(7);
    inverse(12);
    slot(6);
    then(Scaling(s));
    slot(5);
    slot(12);
    inverse(11);
    slot(4);
    then(rotation);
    slot(3);
    slot(11);
    if (!c.mIdentity[8]) {
        then(Compensation(rotation));
        mWriteTranslation = true;
    }
    slot(2);
    then(Translation(t));
    slot(1);
    slot(0);
    return m;
}

void KFCurveFilterMatrixConverter::ConvertTransform(const double t[3], const double r[3],
                                                    const double s[3], double outT[3],
                                                    double outR[3], double outS[3]) {
    const KVizAffineMatrix m = ComposeChain(t, r, s);
    const KVizVec4 translation = m.GetT();
    const KVizVec4 scaling = m.GetS();
    KVizVec4 rotation = m.GetR();
    // The angles from GetR are put back into a matrix and extracted again in the destination
    // order; for order 0 they are used as they come.
    if (mDestinationOrder != 0) {
        KVizAffineMatrix xyz;
        KVizAffineMatrix::SetRFromEuler(xyz, rotation[0], rotation[1], rotation[2]);
        KVizAffineMatrix::GetREulerOrder(mDestinationOrder, rotation, xyz);
    }
    for (int i = 0; i < 3; ++i) {
        outT[i] = translation[i];
        outR[i] = rotation[i];
        outS[i] = scaling[i];
    }
}

// True only if conversion is not forced, both rotation orders match and each source matrix equals
// its destination counterpart within 1e-6.
bool KFCurveFilterMatrixConverter::NothingToConvert() const {
    if (mForce || mSourceOrder != mDestinationOrder) return false;
    for (int k = 0; k < kSlotCount; ++k) {
        if (mSource.mMatrix[k].CompareWithTolerance(mDestination.mMatrix[k], 1e-6) != 0) {
            return false;
        }
    }
    return true;
}

bool KFCurveFilterMatrixConverter::Apply(KFCurveNode& node, bool) {
    bool result = false;
    // With nothing to convert, the clean-up passes below still run although the result is false. A
    // failed conversion returns at once and skips them.
    if (NothingToConvert()) {
        mError.SetLastError(1, "MatrixConverter, No key were changed by filter.");
    } else if (!Convert(node)) {
        return false;
    } else {
        result = true;
    }
    if (mApplyUnroll) {
        if (KFCurveNode* rotation = node.Find("R")) {
            // Unrolling comes before resampling so that the new samples are taken from continuous
            // angles: a step from 179 to -179 degrees would otherwise be sampled on its way
            // through 0. The resampling uses the converter's own period and frame setting.
            KFCurveFilterUnroll unroll;
            unroll.Apply(*rotation, true);
            KFCurveFilterResample resample;
            resample.SetResampleOption(true);
            resample.SetPeriod(mPeriod);
            resample.SetKeysOnFrame(mKeysOnFrame);
            resample.Apply(*rotation, true);
        }
    }
    // Runs last, since resampling after it would fill in again the keys it removes.
    if (mApplyConstantKeyReducer) {
        KFCurveFilterConstantKeyReducer reducer;
        reducer.Apply(node, true);
    }
    // The curves were changed underneath the node, so values cached from the old keys must go.
    node.ClearEvaluationCache(0, true);
    return result;
}

// Does all its work on new curves and copies them into the old ones as the last step, so a failure
// on the way leaves the node's curves as they were.
bool KFCurveFilterMatrixConverter::Convert(KFCurveNode& node) {
    KFCurve* old[kCurveCount] = {};
    if (!node.FindTransformChannels(old, old + 3, old + 6)) {
        mError.SetLastError(3, "MatrixConverter, Missing curve.");
        return false;
    }
    CurvePtr created[kCurveCount];
    KFCurve* fresh[kCurveCount];
    for (int i = 0; i < kCurveCount; ++i) {
        created[i].reset(KFCurve::Create());
        if (!created[i]) return false;
        created[i]->CopyFrom(*old[i], false);
        fresh[i] = created[i].get();
    }
    double in[kCurveCount];
    double out[kCurveCount];
    // The defaults are converted together as one transform, because a matrix can mix components:
    // one output value may depend on several inputs.
    for (int i = 0; i < kCurveCount; ++i) in[i] = old[i]->GetDefaultValue();
    ConvertTransform(in, in + 3, in + 6, out, out + 3, out + 6);
    for (int i = 0; i < kCurveCount; ++i) fresh[i]->SetDefaultValue(static_cast<float>(out[i]));

    KTime first = KTIME_PLUS_INFINITY;
    KTime last = KTIME_MINUS_INFINITY;
    for (KFCurve* curve : old) {
        if (curve->GetKeyCount() == 0) continue;
        first = std::min(first, curve->GetKeyTime(0));
        last = std::max(last, curve->GetKeyTime(curve->GetKeyCount() - 1));
    }
    // The two limits start crossed, so this holds only if some curve has a key. Without keys the
    // sampling is skipped and no period is needed.
    if (first <= last) {
        // A period below one tick would never advance the sampling.
        if (mPeriod.Get() < 1) {
            mError.SetLastError(0, "Bad Period");
            return false;
        }
        const KTime stop = std::min(GetStopTime(), last);
        KTime start = std::max(GetStartTime(), first);
        // Moves the start onto a multiple of the period: 23 with a period of 10 becomes 20, so the
        // first sample may lie before the first key.
        if (mKeysOnFrame) start = KTime((start / mPeriod).Get() * mPeriod.Get());
        if (!SampleSpan(node, fresh, start, stop)) return false;
    }
    // Starting at index 3 leaves the three translation curves alone. The flag is read only here,
    // after every conversion has had its chance to raise it.
    for (int i = mWriteTranslation ? 0 : 3; i < kCurveCount; ++i) old[i]->CopyFrom(*fresh[i]);
    return true;
}

bool KFCurveFilterMatrixConverter::SampleSpan(KFCurveNode& node, KFCurve* const* created,
                                              KTime start, KTime stop) {
    // Grid samples closer to stop than a fortieth of a period are left out, so that they don't
    // crowd the closing key. With start 0, period 1000 and stop 5010, the tolerance is 25 and the
    // limit 4985: the samples are 0 to 4000, and the closing key comes at 5010, or at 5000 without
    // mGenerateLastKey.
    const std::int64_t tolerance = std::llround(0.025 * static_cast<double>(mPeriod.Get()));
    const KTime limit = KFCurveFilterSaturatingAdd(stop, -tolerance);
    const long long samples = stop > start ? GridSamplesBefore(start, limit, mPeriod) : 0;
    // Key times may come from a file: a span that would ask for more keys than any curve should
    // hold is refused before storage is sized from it.
    // The nine curves made together hold no more keys than one curve may: they are sized from
    // the count, so a span just under one curve's cap would otherwise take gigabytes.
    if (samples >= kKFCurveFilterMaxSamples / kCurveCount) {
        mError.SetLastError(1, "Bad Interval");
        return false;
    }
    const int count = static_cast<int>(samples);
    KFCurveNode* channels[3] = {node.Find("T"), node.Find("R"), node.Find("S")};
    std::vector<double> values[3];
    for (int c = 0; c < 3; ++c) {
        // At least three values wide, because ConvertTransform reads three from each channel.
        values[c].assign(static_cast<std::size_t>(std::max(channels[c]->GetValueCountBound(), 3)),
                         0.0);
    }
    for (int i = 0; i < kCurveCount; ++i) {
        // One more than the grid samples, for the closing key. It is written even when count is 0,
        // so a span of no length still yields one key.
        created[i]->ReserveKeys(count + 1);
        created[i]->KeyModifyBegin();
    }
    // Reads all three channels at one time and gives each of the nine curves a key at the same
    // index, so the curves stay aligned key for key.
    auto sample = [&](int index, KTime time) {
        for (int c = 0; c < 3; ++c) channels[c]->EvaluateValues(values[c].data(), time, nullptr, true);
        double converted[kCurveCount];
        ConvertTransform(values[0].data(), values[1].data(), values[2].data(), converted,
                         converted + 3, converted + 6);
        for (int i = 0; i < kCurveCount; ++i) {
            created[i]->KeySet(index, time, static_cast<float>(converted[i]),
                               KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
        }
    };
    KTime t = start;
    for (int k = 0; k < count; ++k, t += mPeriod) sample(k, t);
    sample(count, mGenerateLastKey ? stop : LastGridTime(start, count, mPeriod, stop));
    for (int i = 0; i < kCurveCount; ++i) created[i]->KeyModifyEnd();
    return true;
}

// Splits a matrix by rows: the length of each of the first three rows is its scaling, and the row
// divided by it is the rotation. A row (0, 3, 4) gives scaling 5 and (0, 0.6, 0.8). Lengths are
// never negative, so a mirroring stays in the rotation part. The rotation is reset before the
// matrix is read, so the two must not be the same object.
void DecomposeAffineMatrix(KVizVec4& translation, KVizAffineMatrix& rotation, KVizVec4& scaling,
                           const KVizAffineMatrix& matrix) {
    rotation.SetIdentity();
    for (int row = 0; row < 3; ++row) {
        const double length = std::sqrt(matrix[row][0] * matrix[row][0] +
                                        matrix[row][1] * matrix[row][1] +
                                        matrix[row][2] * matrix[row][2]);
        scaling[row] = length;
        for (int col = 0; col < 3; ++col) {
            // A row of zero length gives a zero row instead of a division by zero, and the result
            // is then no proper rotation.
            rotation[row][col] = length > 0.0 ? matrix[row][col] / length : 0.0;
        }
    }
    scaling[3] = 0.0;
    for (int col = 0; col < 3; ++col) translation[col] = matrix[3][col];
    translation[3] = 0.0;
}
