// A function curve's keys read and written as arrays of records, for callers that move many keys
// at once: one call per range instead of a key handle per key and value.
#include <algorithm>
#include <limits>
#include <new>

#include "platform/halvex/halvex_fcurve.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

long FCurve::GetKeyArray(long first, long count, FCurveKeyData* keys) const {
    if (!data_ || !keys || first < 0 || count <= 0) return 0;
    const detail::FCurveKeys& stored = detail::SceneOf(*data_).keys;
    if (first >= static_cast<long>(stored.size())) return 0;
    // Cut to what is left: with 10 stored keys, first 8 and count 5 copy 2.
    const long copied = std::min(count, static_cast<long>(stored.size()) - first);
    std::copy_n(stored.begin() + first, copied, keys);
    return copied;
}

const FCurveKeyData* FCurve::GetKeysInPlace(long& count) const {
    const detail::FCurveKeys* stored = data_ ? &detail::SceneOf(*data_).keys : nullptr;
    count = stored ? static_cast<long>(stored->size()) : 0;
    return count > 0 ? stored->data() : nullptr;
}

CStatus FCurve::ReserveKeys(long count) {
    if (!data_ || count < 0) return CStatus::Fail;
    try {
        // The count is a total, not an addition; one below the present capacity changes nothing. A
        // failed allocation comes back as Fail.
        detail::Scene(*data_).keys.reserve(static_cast<std::size_t>(count));
    } catch (const std::exception&) {
        return CStatus::Fail;
    }
    return CStatus::OK;
}

// The source must not lie in this curve's own array, as a pointer from GetKeysInPlace does,
// because insert needs a range from elsewhere.
CStatus FCurve::AppendKeys(const FCurveKeyData* keys, long count) {
    if (!data_ || count < 0 || (count > 0 && !keys)) return CStatus::Fail;
    detail::SceneData& curve = detail::Scene(*data_);
    // Subtracting from the maximum avoids a sum of size and count that could overflow.
    if (static_cast<std::size_t>(count) > curve.keys.max_size() - curve.keys.size()) return CStatus::Fail;
    // The checks come first, so no early return leaves an edit open.
    BeginEdit();
    double last = curve.keys.empty() ? -std::numeric_limits<double>::infinity() : curve.keys.back().frame;
    for (long i = 0; i < count; ++i) {
        // After a last key at 10, appending 12 and 11 sets the flag at 11. Equal frames do not set
        // it.
        if (keys[i].frame < last) curve.keysUnordered = true;
        last = keys[i].frame;
    }
    CStatus status = CStatus::OK;
    try {
        curve.keys.insert(curve.keys.end(), keys, keys + count);
    } catch (const std::exception&) {
        status = CStatus::Fail;
    }
    // Reached after a failed insert too, so the edit depth is balanced.
    EndEdit();
    return status;
}

}  // namespace Halvex
