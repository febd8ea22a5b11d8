#pragma once

#include <cstdint>
#include <vector>

#include "platform/halvex/halvex_operator.h"

namespace quillon {

// The weights of the cells of a multi-clip operator: every cell below ClipCount, or only the cells
// listed below it. ClipCount is clamped to 0 .. what the operator has room to write (the room,
// asked only when ClipCount changes). No weights (null) while the sampler blob cannot be read;
// nothing at all when the instance has no cache.
struct ClipWeights {
    const std::vector<double>* weights = nullptr;
    std::int32_t clipCount = 0;
    // When not null, weight i is that of cells[i] (ascending); else weight c is that of cell c.
    const std::vector<std::int32_t>* cells = nullptr;
};
// What an operator has room to write: the cells up to a limit, or (listed) only the cells given.
struct CellRoom {
    std::int32_t limit = 0;
    bool listed = false;
    std::vector<std::int32_t> cells;  // ascending, no repeats
};
using CellLimit = CellRoom (*)(const Halvex::OperatorContext& context);
ClipWeights ComputeClipWeights(const Halvex::OperatorContext& context, CellLimit limit);

// The cell an "Outweight<c>" port is named for, c written as the host writes a number; -1 when the
// name is no such text.
std::int64_t OutweightIndex(const Halvex::CString& portName);

}  // namespace quillon
