#pragma once

#include <algorithm>
#include <cmath>

// The cell weight written out again from its definition, without the library: a flat tent table of
// 21 entries (7·axis + offset), the offsets spelled out, the terms added one by one.
inline double ReferenceWeight(const double v[3], const double P[3], const int on[3], const double n[3],
                       const double step[3]) {
    const double offsets[7][3] = {{P[0], P[1], P[2]}, {0, P[1], P[2]}, {P[0], 0, P[2]}, {P[0], P[1], 0},
                                  {P[0], 0, 0},       {0, P[1], 0},    {0, 0, P[2]}};
    auto zero = [](double d) { return d == 0.0 || d != d; };
    double tent[21] = {};
    for (int k = 0; k < 7; ++k)
        for (int j = 0; j < 3; ++j) {
            const double d = std::fabs(v[j] - offsets[k][j]);
            const double r = zero(n[j]) ? step[j] * 0.5 : step[j];
            if (d <= r) tent[7 * j + k] = (r - d) / r;
        }
    double W[7];
    for (int k = 0; k < 7; ++k) W[k] = tent[14 + k] * tent[7 + k] * tent[k];
    double weight = W[0];
    for (int j = 0; j < 3; ++j)
        if (zero(n[j])) weight += W[j + 1] * 0.5 * on[j];
    auto face = [](double p) { return !(std::fabs(std::fabs(p) - 0.5) >= 1e-5); };
    if (on[1] && on[2] && zero(n[1]) && zero(n[2]) && face(P[0])) weight += W[4] * 0.25;
    if (zero(n[0]) && on[0] && on[2] && zero(n[2]) && face(P[1])) weight += W[5] * 0.25;
    if (zero(n[0]) && zero(n[1]) && on[0] && on[1] && face(P[2])) weight += W[6] * 0.25;
    return weight;
}

// The whole chain from the definitions: flags and counts from the scale and densities, the cell's
// position from its index, the control clamped into the box, then the weight.
inline double ReferenceCell(const double scale[3], double n[3], int cell, const double control[3]) {
    int on[3], count[3];
    double step[3], v[3], P[3];
    for (int k = 0; k < 3; ++k) {
        on[k] = scale[k] > 0.00111 ? 1 : 0;
        if (!on[k]) n[k] = 0;
        count[k] = (std::isnan(n[k]) ? 1 : static_cast<int>(std::trunc(std::pow(2.0, n[k])))) * on[k] + 1;
        step[k] = 1.0 / std::max(count[k] - 1, 1);
        v[k] = std::min(0.5, std::max(-0.5, control[k])) * on[k];
    }
    const int index[3] = {cell / (count[2] * count[1]), (cell / count[2]) % count[1], cell % count[2]};
    for (int k = 0; k < 3; ++k) P[k] = count[k] == 1 ? 0.0 : double(index[k]) / (count[k] - 1) - 0.5;
    return ReferenceWeight(v, P, on, n, step);
}
