/*
 * Puts long counts and raw pointers over std::vector, while storage, copying and iteration stay
 * the vector's own.
 */
#pragma once

// The host's plain arrays, sized at construction.
#include <vector>

namespace Halvex {

template <typename T>
class CHostArray : public std::vector<T> {
public:
    using std::vector<T>::vector;
    CHostArray(const std::vector<T>& items) : std::vector<T>(items) {}
    long GetCount() const { return static_cast<long>(this->size()); }
    // A negative count empties the array instead of turning into a huge unsigned size.
    void Resize(long count) { this->resize(count > 0 ? static_cast<std::size_t>(count) : 0u); }
    const T* GetArray() const { return this->data(); }
    T* GetArray() { return this->data(); }
};

using CDoubleArray = CHostArray<double>;
using CLongArray = CHostArray<long>;
using CFloatArray = CHostArray<float>;

}  // namespace Halvex
