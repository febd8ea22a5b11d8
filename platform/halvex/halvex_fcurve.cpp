/*
 * Edits and looks up the keys of a function curve, which lie in one array in the curve's scene
 * data, ordered by frame. FCurve and FCurveKey are handles onto that array: a key handle is just
 * the curve and an index, checked again at each access. AddKey and SetKeys sort before they
 * return, and GetKey relies on the order for its binary search. BeginEdit and EndEdit count nested
 * edits, and the outermost EndEdit sorts the keys that were added out of order in between.
 */
#include "platform/halvex/halvex_fcurve.h"

#include <algorithm>
#include <cmath>

#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

namespace {

detail::FCurveKeys* Keys(const CRef& curve) {
    return curve.IsValid() && curve.Data()->className == "FCurve" ? &detail::Scene(*curve.Data()).keys : nullptr;
}

void SortKeys(detail::FCurveKeys& keys) {
    // Strictly earlier, with a stable sort: keys on the same frame keep the order in which they
    // were added.
    const auto earlier = [](const auto& a, const auto& b) { return a.frame < b.frame; };
    // Keys mostly come in time order already: checking costs one pass, sorting a buffer as large.
    if (!std::is_sorted(keys.begin(), keys.end(), earlier)) std::stable_sort(keys.begin(), keys.end(), earlier);
}

}  // namespace

double CTime::FrameRate() {
    static const CString rateName(L"Rate");
    // Read in place, with no handles made: asked for every object whose curves are exported.
    const double rate = static_cast<double>(detail::PlayControlValue(rateName));
    // A rate of zero or less falls back to 30, so the division in GetTime never meets zero.
    return rate > 0 ? rate : 30.0;
}

double CTime::GetTime(int unit) const {
    if (unit == unit_) return time_;
    // With a rate of 24, 48 frames asked for in seconds give 48 / 24 = 2, and 2 seconds asked for
    // in frames give 2 * 24 = 48.
    return unit == hxSeconds ? time_ / FrameRate() : time_ * FrameRate();
}

// The index is tested against the present key count, so a handle turns invalid when its curve
// shrinks below it. A handle does not follow its key: once an earlier key is inserted, the same
// index names another one.
bool FCurveKey::IsValid() const {
    const auto* keys = Keys(curve_);
    return keys && index_ >= 0 && index_ < static_cast<long>(keys->size());
}

// Shared body of the getters: an invalid handle answers the fallback, otherwise the expression
// reads the stored key by the name key.
#define HALVEX_KEY(expression, fallback)                                         \
    if (!IsValid()) return fallback;                                             \
    const auto& key = (*Keys(curve_))[static_cast<std::size_t>(index_)];         \
    return expression

CTime FCurveKey::GetTime() const { HALVEX_KEY(CTime(key.frame), CTime()); }
CValue FCurveKey::GetValue() const { HALVEX_KEY(CValue(key.value), CValue()); }
int FCurveKey::GetInterpolation() const { HALVEX_KEY(key.interpolation, 0); }
double FCurveKey::GetLeftTanX() const { HALVEX_KEY(key.leftX, 0.0); }
double FCurveKey::GetLeftTanY() const { HALVEX_KEY(key.leftY, 0.0); }
double FCurveKey::GetRightTanX() const { HALVEX_KEY(key.rightX, 0.0); }
double FCurveKey::GetRightTanY() const { HALVEX_KEY(key.rightY, 0.0); }
#undef HALVEX_KEY

// Writes straight into the stored key. No setter built on this changes the frame, so the keys need
// no sorting afterwards.
#define HALVEX_PUT_KEY(statement)                                                \
    if (!IsValid()) return CStatus::Fail;                                        \
    auto& key = (*Keys(curve_))[static_cast<std::size_t>(index_)];               \
    statement;                                                                   \
    return CStatus::OK

CStatus FCurveKey::PutValue(const CValue& value) { HALVEX_PUT_KEY(key.value = static_cast<double>(value)); }
CStatus FCurveKey::PutInterpolation(int interpolation) { HALVEX_PUT_KEY(key.interpolation = interpolation); }
// The extra parentheses keep both assignments together as a single macro argument.
CStatus FCurveKey::PutLeftTan(double x, double y) { HALVEX_PUT_KEY((key.leftX = x, key.leftY = y)); }
CStatus FCurveKey::PutRightTan(double x, double y) { HALVEX_PUT_KEY((key.rightX = x, key.rightY = y)); }
#undef HALVEX_PUT_KEY

// A reference to an object of another class gives an empty curve, whose getters answer 0 and whose
// setters fail.
FCurve::FCurve(const CRef& ref) : ProjectItem(CRef(ref.IsValid() && ref.Data()->className == "FCurve" ? ref.Data() : nullptr)) {}

long FCurve::GetNumKeys() const { return data_ ? static_cast<long>(detail::SceneOf(*data_).keys.size()) : 0; }

std::vector<FCurveKey> FCurve::GetKeys() const {
    std::vector<FCurveKey> out;
    for (long i = 0; i < GetNumKeys(); ++i) out.emplace_back(*this, i);
    return out;
}

FCurveKey FCurve::GetKeyAtIndex(long index) const { return index >= 0 && index < GetNumKeys() ? FCurveKey(*this, index) : FCurveKey(); }

FCurveKey FCurve::GetKey(const CTime& time, double tolerance) const {
    if (!data_) return FCurveKey();
    // Keys are in frame order: the first one not before the window is the candidate.
    const double frame = time.GetTime(hxFrames);
    const auto& keys = detail::SceneOf(*data_).keys;
    // The earliest key in the window wins, not the nearest: for time 10 and tolerance 0.5, keys at
    // 9.4, 9.8 and 10.1 give 9.8, the first at or after 9.5.
    const auto found = std::lower_bound(keys.begin(), keys.end(), frame - tolerance,
                                        [](const detail::FCurveKeyData& key, double f) { return key.frame < f; });
    if (found == keys.end() || std::fabs(found->frame - frame) > tolerance) return FCurveKey();
    return FCurveKey(*this, static_cast<long>(found - keys.begin()));
}

CTime FCurve::GetKeyTime(long index) const { return GetKeyAtIndex(index).GetTime(); }

CStatus FCurve::AddKey(const CTime& time, const CValue& value, int interpolation) {
    auto* keys = Keys(*this);
    if (!keys) return CStatus::Fail;
    const double frame = time.GetTime(hxFrames);
    // Frames must match exactly for a replacement; there is no tolerance as in GetKey. The
    // replaced key keeps its tangents.
    for (auto& key : *keys)
        if (key.frame == frame) return key.value = static_cast<double>(value), key.interpolation = interpolation, CStatus::OK;
    detail::FCurveKeyData key;
    key.frame = frame;
    key.value = static_cast<double>(value);
    key.interpolation = interpolation;
    keys->push_back(key);
    SortKeys(*keys);
    return CStatus::OK;
}

namespace {

std::vector<double> Doubles(const CValueArray& values) {
    std::vector<double> out;
    out.reserve(values.GetCount());
    for (const CValue& value : values.Items()) out.push_back(static_cast<double>(value));
    return out;
}

}  // namespace

CStatus FCurve::SetKeys(const CValueArray& times, const CValueArray& values, bool fixedTimes) {
    return SetKeys(Doubles(times), Doubles(values), fixedTimes);
}

CStatus FCurve::SetKeys(const std::vector<double>& times, const std::vector<double>& values, bool) {
    auto* keys = Keys(*this);
    // Checked before anything is cleared, so a mismatch leaves the old keys in place. Two empty
    // arrays are accepted and empty the curve.
    if (!keys || times.size() != values.size()) return CStatus::Fail;
    // Each new key takes the curve's own interpolation; that of the old keys is lost along with
    // their tangents.
    const int interpolation = GetInterpolation();
    keys->clear();
    keys->reserve(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        detail::FCurveKeyData key;
        key.frame = times[i];
        key.value = values[i];
        key.interpolation = interpolation;
        keys->push_back(key);
    }
    SortKeys(*keys);
    return CStatus::OK;
}

CStatus FCurve::SetKeyTangents(const CValueArray& tangents) { return SetKeyTangents(Doubles(tangents)); }

CStatus FCurve::SetKeyTangents(const std::vector<double>& tangents) {
    auto* keys = Keys(*this);
    // Tangents go by the stored order, not the order once given to SetKeys: after times 10, 0 the
    // first four values belong to the key at frame 0. Two keys need exactly 8 values, and key 1
    // reads entries 4 to 7.
    if (!keys || tangents.size() != keys->size() * 4) return CStatus::Fail;
    for (std::size_t i = 0; i < keys->size(); ++i) {
        auto& key = (*keys)[i];
        key.leftX = tangents[i * 4];
        key.leftY = tangents[i * 4 + 1];
        key.rightX = tangents[i * 4 + 2];
        key.rightY = tangents[i * 4 + 3];
    }
    return CStatus::OK;
}

int FCurve::GetInterpolation() const { return data_ ? detail::SceneOf(*data_).interpolation : 0; }

// Sets what a later SetKeys gives its keys; keys already stored keep their own interpolation.
CStatus FCurve::PutInterpolation(int interpolation) {
    if (!data_ || interpolation < 1 || interpolation > 3) return CStatus::Fail;
    detail::Scene(*data_).interpolation = interpolation;
    return CStatus::OK;
}

int FCurve::GetExtrapolation() const { return data_ ? detail::SceneOf(*data_).extrapolation : 0; }

// The mode is stored unchecked; Eval holds the end values for a mode it has no case for.
CStatus FCurve::PutExtrapolation(int extrapolation) {
    if (!data_) return CStatus::Fail;
    detail::Scene(*data_).extrapolation = extrapolation;
    return CStatus::OK;
}

int FCurve::GetKind() const { return data_ ? detail::SceneOf(*data_).kind : 0; }

CStatus FCurve::BeginEdit() {
    if (!data_) return CStatus::Fail;
    ++detail::Scene(*data_).editDepth;
    return CStatus::OK;
}

CStatus FCurve::EndEdit() {
    // An EndEdit without a matching BeginEdit fails, which keeps the depth from going below zero.
    if (!data_ || detail::SceneOf(*data_).editDepth == 0) return CStatus::Fail;
    detail::SceneData& curve = detail::Scene(*data_);
    // Only the outermost end sorts. When AppendKeys runs inside a caller's edit, the depth goes 1,
    // 2, 1 and the sort waits for the caller's EndEdit to reach 0.
    if (--curve.editDepth == 0 && curve.keysUnordered) {
        SortKeys(curve.keys);
        curve.keysUnordered = false;
    }
    return CStatus::OK;
}

}  // namespace Halvex
