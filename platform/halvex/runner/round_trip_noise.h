#pragma once

// What a round trip changes in a host scene without anyone having changed it: the parts of a
// function curve no file keeps, and the precision the files keep numbers in.
#include <string>
#include <vector>

// The scene description with the tangent handles that shape no part of a curve blanked: the
// outer handles of its end keys (the first key's left one, the last key's right one), which no
// file keeps, and the handles on the sides of segments that are not cubic, which the import
// makes anew.
std::string WithoutIdleHandles(const std::string& sceneText);

// Pairs off the lines lost and added whose words are equal but for numbers within what a file
// keeps of them, and takes those out of both lists. A key's tangent handle spans a share of its
// segment that files keep in steps of 1/9999, one of no length at least 1/9999 second (and its
// slope in single precision); other numbers compare to 1e-5 of their size. before is the scene text the lost lines come from (its key
// times give the segments).
void SettleNoise(const std::string& before, std::vector<std::string>& lost, std::vector<std::string>& added);
