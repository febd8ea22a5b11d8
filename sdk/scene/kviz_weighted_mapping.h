#pragma once
// KVizWeightedMapping: a sparse two-sided table of weighted relations between the elements of a
// source set (side 0) and those of a destination set (side 1). Every relation (s, d, w) is kept
// twice, as (d, w) under source element s and as (s, w) under destination element d, so both
// directions can be walked without a search. Relations keep their insertion order and the same
// pair may be added more than once. Every index is checked: out of range, look-ups answer
// 0, -1 or an invalid relation and changes are refused.

#include <vector>

class KVizWeightedMapping {
public:
    enum ESide { eSource = 0, eDestination = 1 };

    // One relation as seen from an element: the element of the other side and the weight.
    struct KVizWeight {
        int mIndex;
        double mWeight;
    };

    KVizWeightedMapping(int sourceCount, int destinationCount);
    KVizWeightedMapping(const KVizWeightedMapping& other) = default;
    KVizWeightedMapping& operator=(const KVizWeightedMapping& other) = default;
    ~KVizWeightedMapping() = default;

    // Drops every relation and sets the element counts (a negative count gives 0). False, with
    // both sides empty, for a count beyond kVizMaxGeometryItems.
    bool Reset(int sourceCount, int destinationCount);

    int GetElementCount(int side) const;
    int GetRelationCount(int side, int element) const;
    // The relation at the index of the element; one with index -1 and weight 0 out of range.
    const KVizWeight& GetRelation(int side, int element, int index) const;
    // The position of the element's first relation with the other element; -1 when none.
    int GetRelationIndex(int side, int element, int otherElement) const;
    // The sum of the element's weights (of their absolute values); 0 without relations.
    double GetRelationSum(int side, int element, bool absolute) const;
    // Appends the relation to both sides; its position in the destination element, or -1 when
    // an element is out of range.
    int Add(int sourceIndex, int destinationIndex, double weight);
    // Divides every weight of every element of the side by the element's sum (0 when the sum is
    // 0; absolute values with absolute) and writes it to both sides: the k-th relation of an
    // element with some other element updates the k-th relation back from that other element.
    void Normalize(int side, bool absolute);

private:
    using Element = std::vector<KVizWeight>;
    using Side = std::vector<Element>;

    bool IsElement(int side, int element) const;
    // The position of the occurrence-th relation of the element with the other element; -1.
    int FindOccurrence(int side, int element, int otherElement, int occurrence) const;

    Side mSides[2];
};
