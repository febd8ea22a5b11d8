#pragma once
// The DXF colour numbers: 1 to 255 stand for fixed colours of the drawing palette. Reading turns a
// number into its palette colour; writing picks the number of a colour by the hue band of its two
// largest channels and its lightness. The two are not exact inverses of each other.

// Red, green and blue of the palette entry, each 0 to 1; false (the colour unchanged) for 0, a
// negative number or one above 255.
bool KVizDxfColorIndexToRgb(int colorNumber, double& red, double& green, double& blue);

// The colour number that stands for the colour (channels 0 to 1).
int KVizDxfRgbToColorIndex(double red, double green, double blue);
