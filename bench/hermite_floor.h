#pragma once
// The hand-written floor of the curve benchmarks: cubic keys at a fixed spacing with auto tangents
// (bias 0: the mean of the two segment slopes, an end key's own segment slope) worked out
// beforehand, evaluated by a plain Hermite loop that keeps the segment of the previous time.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/support/ktime.h"

class HermiteFloor {
public:
    HermiteFloor(std::int64_t keySpacing, std::vector<float> values) : mValues(std::move(values)) {
        const int keyCount = static_cast<int>(mValues.size());
        for (int i = 0; i < keyCount; ++i) mTimes.push_back(i * keySpacing);
        const float seconds = static_cast<float>(static_cast<double>(keySpacing) /
                                                 static_cast<double>(KTime::kTicksPerSecond));
        std::vector<float> slopes(static_cast<std::size_t>(keyCount), 0.0f);
        for (int i = 0; i < keyCount; ++i) {
            const float left = i > 0 ? (mValues[i] - mValues[i - 1]) / seconds : 0.0f;
            const float right = i + 1 < keyCount ? (mValues[i + 1] - mValues[i]) / seconds : left;
            slopes[i] = i > 0 ? (left + right) / 2.0f : right;
        }
        for (int i = 0; i + 1 < keyCount; ++i) {
            mOut.push_back(slopes[i] * seconds);
            mIn.push_back(slopes[i + 1] * seconds);
        }
    }

    // Hint: the segment the previous time fell in.
    float Evaluate(std::int64_t time, int& hint) const {
        int i = hint;
        while (i + 2 < static_cast<int>(mTimes.size()) && time >= mTimes[i + 1]) ++i;
        hint = i;
        const float u = static_cast<float>(static_cast<double>(time - mTimes[i]) /
                                           static_cast<double>(mTimes[i + 1] - mTimes[i]));
        const float u2 = u * u;
        const float u3 = u2 * u;
        return (2 * u3 - 3 * u2 + 1) * mValues[i] + (u3 - 2 * u2 + u) * mOut[i] +
               (-2 * u3 + 3 * u2) * mValues[i + 1] + (u3 - u2) * mIn[i];
    }

private:
    std::vector<std::int64_t> mTimes;
    std::vector<float> mValues;
    std::vector<float> mOut;  // outgoing tangent times the segment's length in seconds
    std::vector<float> mIn;   // incoming tangent of the next key, the same way
};
