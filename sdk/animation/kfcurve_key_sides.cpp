// Reading the sides of many keys at once, for callers that hand a whole curve to another
// application. Weights, the slopes of constant and linear segments and those of cubic keys with
// user tangents (which keep their slopes as they are) are read straight from the records; the
// other cubic keys ask the derivative getters.
#include "animation/kfcurve.h"

namespace {

bool IsCubicRecord(const KFCurveKeyRecord& key) {
    return key.GetInterpolation() == KFCURVE_INTERPOLATION_CUBIC;
}

bool HasStoredSlopes(const KFCurveKeyRecord& key) {
    const int mode = key.GetTangentMode();
    return IsCubicRecord(key) && (mode == KFCURVE_TANGENT_USER || mode == KFCURVE_TANGENT_USER_BREAK);
}

float StoredWeight(const KFCurveKeyRecord& key, bool weighted, int dataIndex) {
    return weighted ? key.GetDataFloat(dataIndex) : KFCURVE_DEFAULT_WEIGHT;
}

// The slope of the straight segment between two keys, none over no time.
float LinearSlope(const KFCurveKeyRecord& from, const KFCurveKeyRecord& to, double seconds) {
    return seconds != 0.0 ? static_cast<float>((to.GetValue() - from.GetValue()) / seconds) : 0.0f;
}

}  // namespace

void KFCurve::GetKeySides(int first, int count, KFCurveKeySides* sides) const {
    if (sides == nullptr || count <= 0 || !IsKey(first) || !IsKey(first + count - 1)) return;
    for (int k = 0; k < count; ++k) {
        const int i = first + k;
        KFCurveKeySides& side = sides[k];
        const KFCurveKeyRecord& key = Key(i);
        const KFCurveKeyRecord* previous = i > 0 ? &Key(i - 1) : nullptr;
        const bool last = i == mKeyCount - 1;

        // The segment arriving from the key before ends with the slope that key stores, unless
        // this key shapes it itself (auto or TCB).
        side.mLeftWeighted = previous != nullptr && (previous->GetTangentWeightMode() & KFCURVE_WEIGHT_NEXT_LEFT) != 0;
        side.mLeftWeight = side.mLeftWeighted ? StoredWeight(*previous, true, KFCURVE_DATA_NEXT_LEFT_WEIGHT) : KFCURVE_DEFAULT_WEIGHT;
        if (previous == nullptr || IsCubicRecord(*previous)) {
            const bool stored = previous != nullptr && HasStoredSlopes(*previous) && (!IsCubicRecord(key) || HasStoredSlopes(key));
            side.mLeftDerivative = stored ? previous->GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE) : GetLeftDerivative(i);
        } else {
            side.mLeftDerivative = previous->GetInterpolation() == KFCURVE_INTERPOLATION_LINEAR
                                       ? LinearSlope(*previous, key, SecondsToNext(i - 1))
                                       : 0.0f;
        }

        // A weight is kept only by a cubic key's side of a segment it starts (auto, user or
        // break tangents; not TCB).
        const int weightable = KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_USER | KFCURVE_TANGENT_BREAK;
        side.mRightWeighted = !last && IsCubicRecord(key) && (key.GetTangentMode() & weightable) != 0 &&
                              (key.GetTangentWeightMode() & KFCURVE_WEIGHT_RIGHT) != 0;
        side.mRightWeight = StoredWeight(key, side.mRightWeighted, KFCURVE_DATA_RIGHT_WEIGHT);
        if (last || IsCubicRecord(key)) {
            side.mRightDerivative = !last && HasStoredSlopes(key) ? key.GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE) : GetRightDerivative(i);
        } else {
            side.mRightDerivative =
                key.GetInterpolation() == KFCURVE_INTERPOLATION_LINEAR ? LinearSlope(key, Key(i + 1), SecondsToNext(i)) : 0.0f;
        }
    }
}
