/*
 * Gives growable lists of numbers and vectors on top of std::vector. One template does the storage
 * and the checks, and the three classes fix its element type and starting value, so a change to
 * the template reaches them together. Indexing is checked: an index at or past the length throws
 * std::out_of_range.
 */
#pragma once

#include <vector>

#include "platform/maya/maya_math.h"

namespace MayaHost::detail {
// The shape the host's arrays share: a length, indexing and appending.
template <class T>
class Array {
public:
    Array() = default;
    Array(unsigned length, const T& initial) : items_(length, initial) {}

    unsigned length() const { return static_cast<unsigned>(items_.size()); }
    // Growing adds value-initialised items, which is 0 for the number arrays; shrinking drops the
    // tail.
    void setLength(unsigned length) { items_.resize(length); }
    void append(const T& item) { items_.push_back(item); }
    void clear() { items_.clear(); }
    const T& operator[](unsigned i) const { return items_.at(i); }
    T& operator[](unsigned i) { return items_.at(i); }

private:
    std::vector<T> items_;
};
}  // namespace MayaHost::detail

class MDoubleArray : public MayaHost::detail::Array<double> {
public:
    MDoubleArray() = default;
    MDoubleArray(unsigned length, double initial = 0.0) : Array(length, initial) {}
};

class MIntArray : public MayaHost::detail::Array<int> {
public:
    MIntArray() = default;
    // A lone number is a length, not an item: MIntArray(3) holds three zeros.
    MIntArray(unsigned length, int initial = 0) : Array(length, initial) {}
};

class MVectorArray : public MayaHost::detail::Array<MVector> {
public:
    MVectorArray() = default;
    MVectorArray(unsigned length, const MVector& initial = MVector()) : Array(length, initial) {}
};
