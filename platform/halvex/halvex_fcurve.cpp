#include "platform/halvex/halvex_fcurve.h"

#include <algorithm>
#include <cmath>

#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

namespace {

std::vector<detail::FCurveKeyData>* Keys(const CRef& curve) {
    return curve.IsValid() && curve.Data()->className == "FCurve" ? &detail::Scene(*curve.Data()).keys : nullptr;
}

void SortKeys(std::vector<detail::FCurveKeyData>& keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
}

// The Bezier segment from key a to key b at a frame: solve the time polynomial by bisection (it is
// monotonic when the handles stay inside the segment, which they are clamped to), then evaluate
// the value polynomial.
double EvalCubic(const detail::FCurveKeyData& a, const detail::FCurveKeyData& b, double frame) {
    const double span = b.frame - a.frame;
    const double x0 = a.frame, x3 = b.frame;
    const double x1 = a.frame + std::min(std::max(a.rightX, 0.0), span);
    const double x2 = b.frame + std::max(std::min(b.leftX, 0.0), -span);
    const double y0 = a.value, y1 = a.value + a.rightY, y2 = b.value + b.leftY, y3 = b.value;
    auto bezier = [](double p0, double p1, double p2, double p3, double s) {
        const double r = 1.0 - s;
        return r * r * r * p0 + 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s * p3;
    };
    double low = 0.0, high = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (low + high);
        (bezier(x0, x1, x2, x3, mid) < frame ? low : high) = mid;
    }
    return bezier(y0, y1, y2, y3, 0.5 * (low + high));
}

}  // namespace

double CTime::FrameRate() {
    const double rate = static_cast<double>(Application().GetActiveProject().GetPlayControl().GetParameterValue(L"Rate"));
    return rate > 0 ? rate : 30.0;
}

double CTime::GetTime(int unit) const {
    if (unit == unit_) return time_;
    return unit == hxSeconds ? time_ / FrameRate() : time_ * FrameRate();
}

bool FCurveKey::IsValid() const {
    const auto* keys = Keys(curve_);
    return keys && index_ >= 0 && index_ < static_cast<long>(keys->size());
}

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

#define HALVEX_PUT_KEY(statement)                                                \
    if (!IsValid()) return CStatus::Fail;                                        \
    auto& key = (*Keys(curve_))[static_cast<std::size_t>(index_)];               \
    statement;                                                                   \
    return CStatus::OK

CStatus FCurveKey::PutValue(const CValue& value) { HALVEX_PUT_KEY(key.value = static_cast<double>(value)); }
CStatus FCurveKey::PutInterpolation(int interpolation) { HALVEX_PUT_KEY(key.interpolation = interpolation); }
CStatus FCurveKey::PutLeftTan(double x, double y) { HALVEX_PUT_KEY((key.leftX = x, key.leftY = y)); }
CStatus FCurveKey::PutRightTan(double x, double y) { HALVEX_PUT_KEY((key.rightX = x, key.rightY = y)); }
#undef HALVEX_PUT_KEY

FCurve::FCurve(const CRef& ref) : ProjectItem(CRef(ref.IsValid() && ref.Data()->className == "FCurve" ? ref.Data() : nullptr)) {}

long FCurve::GetNumKeys() const { return data_ ? static_cast<long>(detail::SceneOf(*data_).keys.size()) : 0; }

std::vector<FCurveKey> FCurve::GetKeys() const {
    std::vector<FCurveKey> out;
    for (long i = 0; i < GetNumKeys(); ++i) out.emplace_back(*this, i);
    return out;
}

FCurveKey FCurve::GetKeyAtIndex(long index) const { return index >= 0 && index < GetNumKeys() ? FCurveKey(*this, index) : FCurveKey(); }

FCurveKey FCurve::GetKey(const CTime& time, double tolerance) const {
    const double frame = time.GetTime(hxFrames);
    for (long i = 0; i < GetNumKeys(); ++i)
        if (std::fabs(detail::SceneOf(*data_).keys[static_cast<std::size_t>(i)].frame - frame) <= tolerance) return FCurveKey(*this, i);
    return FCurveKey();
}

CTime FCurve::GetKeyTime(long index) const { return GetKeyAtIndex(index).GetTime(); }

CStatus FCurve::AddKey(const CTime& time, const CValue& value, int interpolation) {
    auto* keys = Keys(*this);
    if (!keys) return CStatus::Fail;
    const double frame = time.GetTime(hxFrames);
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

CStatus FCurve::SetKeys(const CValueArray& times, const CValueArray& values, bool) {
    auto* keys = Keys(*this);
    if (!keys || times.GetCount() != values.GetCount()) return CStatus::Fail;
    keys->clear();
    for (std::size_t i = 0; i < times.GetCount(); ++i) {
        detail::FCurveKeyData key;
        key.frame = static_cast<double>(times[i]);
        key.value = static_cast<double>(values[i]);
        key.interpolation = GetInterpolation();
        keys->push_back(key);
    }
    SortKeys(*keys);
    return CStatus::OK;
}

CStatus FCurve::SetKeyTangents(const CValueArray& tangents) {
    auto* keys = Keys(*this);
    if (!keys || tangents.GetCount() != keys->size() * 4) return CStatus::Fail;
    for (std::size_t i = 0; i < keys->size(); ++i) {
        auto& key = (*keys)[i];
        key.leftX = static_cast<double>(tangents[i * 4]);
        key.leftY = static_cast<double>(tangents[i * 4 + 1]);
        key.rightX = static_cast<double>(tangents[i * 4 + 2]);
        key.rightY = static_cast<double>(tangents[i * 4 + 3]);
    }
    return CStatus::OK;
}

int FCurve::GetInterpolation() const { return data_ ? detail::SceneOf(*data_).interpolation : 0; }

CStatus FCurve::PutInterpolation(int interpolation) {
    if (!data_ || interpolation < 1 || interpolation > 3) return CStatus::Fail;
    detail::Scene(*data_).interpolation = interpolation;
    return CStatus::OK;
}

int FCurve::GetExtrapolation() const { return data_ ? detail::SceneOf(*data_).extrapolation : 0; }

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
    if (!data_ || detail::SceneOf(*data_).editDepth == 0) return CStatus::Fail;
    --detail::Scene(*data_).editDepth;
    return CStatus::OK;
}

double FCurve::Eval(double frame) const {
    if (!data_) return 0.0;
    const auto& keys = detail::SceneOf(*data_).keys;
    if (keys.empty()) return 0.0;
    if (frame <= keys.front().frame) return keys.front().value;
    if (frame >= keys.back().frame) return keys.back().value;
    const auto next = std::upper_bound(keys.begin(), keys.end(), frame, [](double f, const auto& key) { return f < key.frame; });
    const auto& b = *next;
    const auto& a = *(next - 1);
    switch (a.interpolation) {
        case 1: return a.value;
        case 2: return a.value + (b.value - a.value) * (frame - a.frame) / (b.frame - a.frame);
        default: return EvalCubic(a, b, frame);
    }
}

}  // namespace Halvex
