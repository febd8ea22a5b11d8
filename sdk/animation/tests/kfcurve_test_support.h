#pragma once
// Helpers shared by the curve tests: times in seconds, a change recorder, and closed-form
// segment formulas written independently of the curve's own evaluation.
#include <cmath>
#include <vector>

#include "animation/kfcurve.h"

inline KTime Sec(double seconds) {
    KTime t;
    t.SetSeconds(seconds);
    return t;
}

// Records every callback round a curve delivers.
struct ChangeRecorder {
    std::vector<KFCurveChangeEvent> mEvents;

    static void Callback(KFCurve*, KFCurveChangeEvent* event, void* self) {
        static_cast<ChangeRecorder*>(self)->mEvents.push_back(*event);
    }
    void Attach(KFCurve& curve) { curve.RegisterCallback(&Callback, this); }
};

struct UserKey {
    double time;
    float value;
    float slope;
};

// A curve of cubic user keys, each with one slope on both sides.
inline void FillUserCurve(KFCurve& curve, const std::vector<UserKey>& keys) {
    curve.KeyModifyBegin();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const float nextSlope = i + 1 < keys.size() ? keys[i + 1].slope : 0.0f;
        curve.KeySet(static_cast<int>(i), Sec(keys[i].time), keys[i].value,
                     KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, keys[i].slope, nextSlope);
    }
    curve.KeyModifyEnd();
}

// Cubic Hermite segment from (t0, v0, m0) to (t1, v1, m1), slopes per second.
inline double Hermite(double t0, double v0, double m0, double t1, double v1, double m1, double t) {
    const double span = t1 - t0;
    const double s = (t - t0) / span;
    const double s2 = s * s;
    const double s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * v0 + (s3 - 2 * s2 + s) * span * m0 + (-2 * s3 + 3 * s2) * v1 +
           (s3 - s2) * span * m1;
}

inline double Bernstein(double p0, double p1, double p2, double p3, double u) {
    const double w = 1.0 - u;
    return w * w * w * p0 + 3 * w * w * u * p1 + 3 * w * u * u * p2 + u * u * u * p3;
}

// Weighted segment: the Bezier with time handles at wr and 1 - wl of the span, solved for the
// time by bisection.
inline double WeightedSegment(double t0, double v0, double m0, double wr, double t1, double v1,
                              double m1, double wl, double t) {
    const double span = t1 - t0;
    const double target = (t - t0) / span;
    double lo = 0.0;
    double hi = 1.0;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (Bernstein(0.0, wr, 1.0 - wl, 1.0, mid) < target) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const double u = 0.5 * (lo + hi);
    return Bernstein(v0, v0 + m0 * span * wr, v1 - m1 * span * wl, v1, u);
}

// Values of the curve at n + 1 evenly spaced times over [from, to], each with a fresh cursor.
inline std::vector<float> Sample(KFCurve& curve, double from, double to, int n) {
    std::vector<float> values;
    for (int i = 0; i <= n; ++i) {
        int cursor = 0;
        values.push_back(curve.Evaluate(Sec(from + (to - from) * i / n), &cursor));
    }
    return values;
}
