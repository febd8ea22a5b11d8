#pragma once

// What a round trip changes in a host scene without anyone having changed it: the parts of a
// function curve no file keeps, and the precision the files keep numbers in.
#include <string>
#include <vector>

// The scene description with the outer handles of every curve's end keys (the first key's left
// one, the last key's right one) blanked: a file keeps neither, and they shape no part of the
// curve between its keys.
std::string WithoutEndHandles(const std::string& sceneText);

// Pairs off the lines lost and added whose words are equal but for numbers within what a file
// keeps of them, and takes those out of both lists. A key's tangent handle spans a share of its
// segment that files keep in steps of 1/9999 (and its slope in single precision); other numbers
// compare to 1e-5 of their size. before is the scene text the lost lines come from (its key
// times give the segments).
void SettleNoise(const std::string& before, std::vector<std::string>& lost, std::vector<std::string>& added);
