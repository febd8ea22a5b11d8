#pragma once

#include <cstdint>
#include <vector>

#include "platform/halvex/halvex_operator.h"

namespace quillon {

// The weights of every cell of a multi-clip operator, ClipCount of them. ClipCount is clamped to
// 0 .. what the operator has room to write (the limit, asked only when ClipCount changes). No
// weights (null) while the sampler blob cannot be read; nothing at all when the instance has no
// cache.
struct ClipWeights {
    const std::vector<double>* weights = nullptr;
    std::int32_t clipCount = 0;
};
using CellLimit = std::int32_t (*)(const Halvex::OperatorContext& context);
ClipWeights ComputeClipWeights(const Halvex::OperatorContext& context, CellLimit limit);

// The cell an "Outweight<c>" port is named for, c written as the host writes a number; -1 when the
// name is no such text.
std::int64_t OutweightIndex(const Halvex::CString& portName);

}  // namespace quillon
