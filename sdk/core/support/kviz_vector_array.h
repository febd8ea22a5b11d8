#pragma once

// Growable arrays of texture coordinates and of 4-vectors.

#include "core/math/kviz_vector.h"
#include "core/support/kitem_array.h"

class KVizVec2Array : public KArrayTemplate<KVizVec2> {
public:
    explicit KVizVec2Array(int blockSize = 16) : KArrayTemplate<KVizVec2>(blockSize) {}
};

class KVizVec4Array : public KArrayTemplate<KVizVec4> {
public:
    explicit KVizVec4Array(int blockSize = 16) : KArrayTemplate<KVizVec4>(blockSize) {}

    // Empties this array, takes the other's block size and appends copies of its items in
    // order. Assigning an array to itself leaves it as it is.
    KVizVec4Array& operator=(const KVizVec4Array& other) {
        if (this == &other) return *this;
        Empty();
        SetBlockSize(other.GetBlockSize());
        for (int i = 0; i < other.GetCount(); ++i) Add(other.GetArray()[i]);
        return *this;
    }
};
