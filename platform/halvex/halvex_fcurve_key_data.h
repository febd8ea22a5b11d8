#pragma once

// A function-curve key as the curve's array calls copy it (FCurve::GetKeyArray,
// FCurve::AppendKeys), and as the curve stores it.
namespace Halvex {

struct FCurveKeyData {
    double frame = 0.0;
    double value = 0.0;
    int interpolation = 3;  // 1 constant, 2 linear, 3 cubic
    // Tangent spans in frames and value, relative to the key.
    double leftX = 0.0, leftY = 0.0, rightX = 0.0, rightY = 0.0;
};

}  // namespace Halvex
