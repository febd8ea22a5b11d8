#pragma once

// Function curves: keys in frames with their interpolation and tangents, evaluated as the host
// does (constant, linear, or a cubic Bezier through the keys' tangent handles) and extrapolated by
// the curve's mode (1 constant, 2 linear, 3 periodic, 4 periodic relative; halvex_fcurve_eval.cpp).
#include <vector>

#include "platform/halvex/halvex_fcurve_key_data.h"
#include "platform/halvex/halvex_scene.h"

namespace Halvex {

// A time with its unit: frames (hxFrames) or seconds (hxSeconds) at the play control's rate.
class CTime {
public:
    CTime() = default;
    CTime(double time, int unit = hxFrames) : time_(time), unit_(unit) {}
    double GetTime(int unit = hxFrames) const;
    void PutTime(double time, int unit = hxFrames) { time_ = time, unit_ = unit; }
    int GetUnit() const { return unit_; }
    // Frames per second of the project's play control.
    static double FrameRate();

private:
    double time_ = 0.0;
    int unit_ = hxFrames;
};

class FCurveKey {
public:
    FCurveKey() = default;
    FCurveKey(const CRef& curve, long index) : curve_(curve), index_(index) {}
    bool IsValid() const;
    long GetIndex() const { return index_; }
    CTime GetTime() const;
    CValue GetValue() const;
    CStatus PutValue(const CValue& value);
    // 1 constant, 2 linear, 3 cubic.
    int GetInterpolation() const;
    CStatus PutInterpolation(int interpolation);
    // Tangent spans relative to the key: times in frames, values in the curve's unit.
    double GetLeftTanX() const;
    double GetLeftTanY() const;
    double GetRightTanX() const;
    double GetRightTanY() const;
    CStatus PutLeftTan(double x, double y);
    CStatus PutRightTan(double x, double y);

private:
    CRef curve_;
    long index_ = -1;
};

class FCurve : public ProjectItem {
public:
    FCurve() = default;
    FCurve(const CRef& ref);
    long GetNumKeys() const;
    std::vector<FCurveKey> GetKeys() const;
    FCurveKey GetKeyAtIndex(long index) const;
    // The key within tolerance (frames) of the time; invalid when none.
    FCurveKey GetKey(const CTime& time, double tolerance = 1e-8) const;
    CTime GetKeyTime(long index) const;
    // Adds or replaces the key at that time.
    CStatus AddKey(const CTime& time, const CValue& value, int interpolation = 3);
    // Replaces every key: times (frames) and values, one per key.
    CStatus SetKeys(const CValueArray& times, const CValueArray& values, bool fixedTimes = false);
    CStatus SetKeys(const std::vector<double>& times, const std::vector<double>& values, bool fixedTimes = false);
    // Four values per key: left time span, left value span, right time span, right value span.
    CStatus SetKeyTangents(const CValueArray& tangents);
    CStatus SetKeyTangents(const std::vector<double>& tangents);
    // Keys as arrays of records, a range at a time (halvex_fcurve_arrays.cpp). GetKeyArray
    // copies those of the keys first .. first + count - 1 that exist and answers how many.
    long GetKeyArray(long first, long count, FCurveKeyData* keys) const;
    // The curve's keys where the curve holds them, in time order, count set to how many: read
    // without a copy. Valid until the curve's keys next change; null, count 0, when it has none.
    const FCurveKeyData* GetKeysInPlace(long& count) const;
    // Room for count keys in all, so that appending them moves no key.
    CStatus ReserveKeys(long count);
    // Adds the keys after the last one. Keys added inside an edit take their places in time when
    // the edit ends; outside one, at once.
    CStatus AppendKeys(const FCurveKeyData* keys, long count);
    int GetInterpolation() const;
    CStatus PutInterpolation(int interpolation);
    int GetExtrapolation() const;
    CStatus PutExtrapolation(int extrapolation);
    int GetKind() const;
    CStatus BeginEdit();
    CStatus EndEdit();
    // The curve's value at a time in frames.
    double Eval(double frame) const;
    double Eval(const CTime& time) const { return Eval(time.GetTime(hxFrames)); }
};

}  // namespace Halvex
