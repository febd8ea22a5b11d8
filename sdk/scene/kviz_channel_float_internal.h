#pragma once
// How a node's transform channels hold a property's value.
#include <cmath>
#include <limits>

// A property's value as a channel's float holds it: rounded to the nearest float, and infinite
// past the float range, as the conversion rounds (done here without leaving the language's
// range for it).
inline double AsChannelHolds(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Halfway between the largest float and the next power of two: from there on it is infinite.
    const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    const double size = std::fabs(value);
    if (!(size > kMax)) return static_cast<float>(value);
    return std::copysign(size < overflow ? kMax : std::numeric_limits<double>::infinity(), value);
}
