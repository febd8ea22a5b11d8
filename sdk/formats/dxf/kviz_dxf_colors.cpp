#include "formats/dxf/kviz_dxf_colors.h"

namespace {

struct Rgb {
    double mChannel[3];
};

enum EChannel { eRed = 0, eGreen = 1, eBlue = 2 };

// Numbers 1 to 9: the plain colours and two greys.
const Rgb kFixedColors[9] = {
    {{1.0, 0.0, 0.0}}, {{1.0, 1.0, 0.0}}, {{0.0, 1.0, 0.0}},
    {{0.0, 1.0, 1.0}}, {{0.0, 0.0, 1.0}}, {{1.0, 0.0, 1.0}},
    {{1.0, 1.0, 1.0}}, {{0.502, 0.502, 0.502}}, {{0.753, 0.753, 0.753}},
};

// Numbers 10 to 249 walk the hue circle in steps of ten; each channel's level (0 to 4) is read
// from this ramp at an offset of 0, 8 or 16 that depends on the third of the circle.
const int kLevels[24] = {4, 4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4};

struct HueThird {
    int mFirst;
    int mOffset[3];  // ramp offset of red, green, blue
};
const HueThird kHueThirds[3] = {
    {10, {0, 16, 8}},
    {90, {8, 0, 16}},
    {170, {16, 8, 0}},
};

// By (number mod 10) / 2: from the full colour down to the darkest shade.
const double kShadeFactors[5] = {1.0, 0.65, 0.5, 0.3, 0.15};

// ---- colour to number ----

// Base numbers by the largest and the middle channel, for the bands A to E.
struct HueBands {
    EChannel mLargest;
    EChannel mMiddle;
    int mBase[5];
};
const HueBands kHueBands[6] = {
    {eRed, eGreen, {50, 40, 30, 20, 10}},      {eRed, eBlue, {210, 220, 230, 240, 10}},
    {eGreen, eRed, {50, 60, 70, 80, 90}},      {eGreen, eBlue, {130, 120, 110, 100, 90}},
    {eBlue, eRed, {210, 200, 190, 180, 170}},  {eBlue, eGreen, {130, 140, 150, 160, 170}},
};
// A band holds when middle / largest is above h + (1 - h) * k / 8, k from this list in order.
const int kBandSteps[4] = {7, 5, 3, 1};

// Greys: the number for an average below each limit, 255 above them all.
const double kGreyLimits[5] = {0.4, 0.53, 0.66, 0.8, 0.93};
// Shade added to the base by the largest channel: above each limit in turn, else 8.
const double kShadeLimits[4] = {0.85, 0.6, 0.4, 0.2};

bool Equals(const Rgb& a, double r, double g, double b) {
    return a.mChannel[0] == r && a.mChannel[1] == g && a.mChannel[2] == b;
}

int ExactMatch(double r, double g, double b) {
    for (int i = 0; i < 9; ++i) {
        if (Equals(kFixedColors[i], r, g, b)) return i + 1;
    }
    if (r == 0.0 && g == 0.0 && b == 0.0) return 250;
    return 0;
}

// The channels from the largest down; ties go to the earlier of red, green, blue.
void Rank(const double (&c)[3], EChannel& largest, EChannel& middle, EChannel& smallest) {
    if (c[eRed] >= c[eGreen] && c[eRed] >= c[eBlue]) {
        largest = eRed;
    } else if (c[eGreen] >= c[eRed] && c[eGreen] >= c[eBlue]) {
        largest = eGreen;
    } else {
        largest = eBlue;
    }
    const EChannel first = largest == eRed ? eGreen : eRed;
    const EChannel second = largest == eBlue ? eGreen : eBlue;
    const bool firstIsMiddle = c[first] >= c[second];
    middle = firstIsMiddle ? first : second;
    smallest = firstIsMiddle ? second : first;
}

int GreyNumber(double r, double g, double b) {
    const double average = (r + g + b) / 3.0;
    for (int i = 0; i < 5; ++i) {
        if (average < kGreyLimits[i]) return 250 + i;
    }
    return 255;
}

int BaseNumber(EChannel largest, EChannel middle, double h, double l) {
    int band = 4;
    for (int i = 0; i < 4; ++i) {
        if (l > h + (1.0 - h) * kBandSteps[i] / 8.0) {
            band = i;
            break;
        }
    }
    for (const HueBands& row : kHueBands) {
        if (row.mLargest == largest && row.mMiddle == middle) return row.mBase[band];
    }
    return 10;
}

int Shade(double largest) {
    for (int i = 0; i < 4; ++i) {
        if (largest > kShadeLimits[i]) return 2 * i;
    }
    return 8;
}

}  // namespace

bool KVizDxfColorIndexToRgb(int colorNumber, double& red, double& green, double& blue) {
    const int c = colorNumber;
    if (c < 1 || c > 255) return false;
    if (c <= 9) {
        const Rgb& fixed = kFixedColors[c - 1];
        red = fixed.mChannel[0];
        green = fixed.mChannel[1];
        blue = fixed.mChannel[2];
        return true;
    }
    if (c >= 250) {
        red = green = blue = (c % 10) * 0.134 + 0.33;
        return true;
    }
    const HueThird& third = kHueThirds[(c - 10) / 80];
    const int step = (c - third.mFirst) / 10;
    const double factor = kShadeFactors[(c % 10) / 2];
    double channel[3];
    for (int i = 0; i < 3; ++i) {
        const int level = kLevels[step + third.mOffset[i]];
        channel[i] = level * 0.25;
        if (c % 2 == 1) channel[i] += (4 - level) * 0.125;
        channel[i] *= factor;
    }
    red = channel[0];
    green = channel[1];
    blue = channel[2];
    return true;
}

int KVizDxfRgbToColorIndex(double red, double green, double blue) {
    if (const int exact = ExactMatch(red, green, blue)) return exact;
    const double c[3] = {red, green, blue};
    EChannel largest;
    EChannel middle;
    EChannel smallest;
    Rank(c, largest, middle, smallest);
    const double h = c[smallest] / c[largest];
    const double l = c[middle] / c[largest];
    if (h > 0.8) return GreyNumber(red, green, blue);
    int number = BaseNumber(largest, middle, h, l) + Shade(c[largest]);
    if (h > 0.2) number += 1;
    return number;
}
