#pragma once

#include "platform/halvex/halvex_value.h"

namespace quillon {

// The command's argument at that position, or the empty value when the host passed fewer.
inline Halvex::CValue Argument(const Halvex::CValueArray& arguments, std::size_t i) {
    return i < arguments.GetCount() ? arguments[i] : Halvex::CValue();
}

}  // namespace quillon
