/*
 * Keeps weighted relations twice, once under the source element and once under the destination
 * element, so that either side can be read alone. Add appends to both sides in one call, which
 * gives the relations between one pair the same order on both. Normalize relies on that order to
 * find the twin of each weight it rewrites. The look-ups share IsElement as their bounds check,
 * and Reset has to set the element counts before Add accepts anything.
 */
#include "scene/kviz_weighted_mapping.h"

#include <cmath>

#include "scene/kviz_geometry.h"

namespace {
// Has static storage because GetRelation returns a reference, which must outlive the call even
// when there is no such relation.
const KVizWeightedMapping::KVizWeight kNoRelation{-1, 0.0};
}  // namespace

KVizWeightedMapping::KVizWeightedMapping(int sourceCount, int destinationCount) {
    Reset(sourceCount, destinationCount);
}

bool KVizWeightedMapping::Reset(int sourceCount, int destinationCount) {
    mSides[eSource].clear();
    mSides[eDestination].clear();
    if (sourceCount > kVizMaxGeometryItems || destinationCount > kVizMaxGeometryItems) {
        // Both sides were cleared first, so a refused count leaves no elements and not the old
        // relations.
        return false;
    }
    mSides[eSource].resize(static_cast<std::size_t>(sourceCount > 0 ? sourceCount : 0));
    mSides[eDestination].resize(
        static_cast<std::size_t>(destinationCount > 0 ? destinationCount : 0));
    return true;
}

bool KVizWeightedMapping::IsElement(int side, int element) const {
    return (side == eSource || side == eDestination) && element >= 0 &&
           element < static_cast<int>(mSides[side].size());
}

int KVizWeightedMapping::GetElementCount(int side) const {
    return side == eSource || side == eDestination ? static_cast<int>(mSides[side].size()) : 0;
}

int KVizWeightedMapping::GetRelationCount(int side, int element) const {
    return IsElement(side, element)
               ? static_cast<int>(mSides[side][static_cast<std::size_t>(element)].size())
               : 0;
}

const KVizWeightedMapping::KVizWeight& KVizWeightedMapping::GetRelation(int side, int element,
                                                                        int index) const {
    if (index < 0 || index >= GetRelationCount(side, element)) return kNoRelation;
    return mSides[side][static_cast<std::size_t>(element)][static_cast<std::size_t>(index)];
}

int KVizWeightedMapping::FindOccurrence(int side, int element, int otherElement,
                                        int occurrence) const {
    if (!IsElement(side, element)) return -1;
    const Element& relations = mSides[side][static_cast<std::size_t>(element)];
    for (std::size_t i = 0; i < relations.size(); ++i) {
        // The countdown runs only on a match, since && stops at a different index. With relations
        // to 4, 7, 4 and occurrence 1, looking for 4 passes position 0 and returns 2.
        if (relations[i].mIndex == otherElement && occurrence-- == 0) return static_cast<int>(i);
    }
    return -1;
}

int KVizWeightedMapping::GetRelationIndex(int side, int element, int otherElement) const {
    return FindOccurrence(side, element, otherElement, 0);
}

double KVizWeightedMapping::GetRelationSum(int side, int element, bool absolute) const {
    double sum = 0.0;
    if (!IsElement(side, element)) return sum;
    for (const KVizWeight& relation : mSides[side][static_cast<std::size_t>(element)]) {
        sum += absolute ? std::fabs(relation.mWeight) : relation.mWeight;
    }
    return sum;
}

int KVizWeightedMapping::Add(int sourceIndex, int destinationIndex, double weight) {
    if (!IsElement(eSource, sourceIndex) || !IsElement(eDestination, destinationIndex)) return -1;
    mSides[eSource][static_cast<std::size_t>(sourceIndex)].push_back({destinationIndex, weight});
    Element& destination = mSides[eDestination][static_cast<std::size_t>(destinationIndex)];
    destination.push_back({sourceIndex, weight});
    return static_cast<int>(destination.size()) - 1;
}

void KVizWeightedMapping::Normalize(int side, bool absolute) {
    if (side != eSource && side != eDestination) return;
    const int other = 1 - side;
    for (int element = 0; element < GetElementCount(side); ++element) {
        // Summed before the loop below overwrites the weights it is made of.
        const double sum = GetRelationSum(side, element, absolute);
        Element& relations = mSides[side][static_cast<std::size_t>(element)];
        for (std::size_t i = 0; i < relations.size(); ++i) {
            double value = 0.0;
            // Weights 1 and 3 become 0.25 and 0.75; with absolute, -1 and 3 give the same. Weights
            // 1 and -1 without absolute sum to 0, so both become 0 and no division takes place.
            if (sum != 0.0) {
                value = relations[i].mWeight / sum;
                if (absolute) value = std::fabs(value);
            }
            relations[i].mWeight = value;
            // The k-th relation with that element is mirrored by the k-th relation back.
            int occurrence = 0;
            for (std::size_t j = 0; j < i; ++j) {
                if (relations[j].mIndex == relations[i].mIndex) ++occurrence;
            }
            const int mirror = FindOccurrence(other, relations[i].mIndex, element, occurrence);
            if (mirror >= 0) {
                mSides[other][static_cast<std::size_t>(relations[i].mIndex)]
                      [static_cast<std::size_t>(mirror)]
                          .mWeight = value;
            }
        }
    }
}
