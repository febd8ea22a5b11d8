/*
 * Describes one layer of geometry data by a mapping mode, a reference mode and two arrays, and
 * resolves a mapped item to a position in the direct array. A lookup goes through the index array
 * only under index-to-direct reference. Copies take modes and name first, then both arrays through
 * CopyItems, which replaces the target's items.
 */
#include "scene/kviz_layer_element.h"

#include <cstring>

KVizLayerElement::KVizLayerElement(int directItemSize)
    : mDirectArray(kArrayBlockSize, directItemSize), mIndexArray(kArrayBlockSize) {}

KVizLayerElement::~KVizLayerElement() = default;

const KString& KVizLayerElement::GetName() const {
    static const KString empty;
    return mName ? *mName : empty;
}

void KVizLayerElement::SetName(const char* name) {
    if (!name || !*name) {
        mName.reset();
    } else if (mName) {
        *mName = name;
    } else {
        mName = std::make_unique<KString>(name);
    }
}

bool KVizLayerElement::CopyItems(KItemArray& to, const KItemArray& from) {
    to.Empty();
    to.SetBlockSize(from.GetBlockSize());
    const int count = from.GetCount();
    // An empty source succeeds even when the item sizes differ; otherwise they must match, because
    // the items are taken straight from the source's buffer.
    if (count == 0) return true;
    return to.GetItemSize() == from.GetItemSize() && to.AppendItems(from.GetBuffer(), count);
}

bool KVizLayerElement::CopyCommon(const KVizLayerElement& other) {
    mMappingMode = other.mMappingMode;
    mReferenceMode = other.mReferenceMode;
    // Passing this element's own name buffer to SetName would assign the string from itself.
    if (&other != this) SetName(other.GetName().Buffer());
    const bool direct = CopyItems(mDirectArray, other.mDirectArray);
    // The direct copy has already run and its result is tested last, so a failure there does not
    // skip the index copy.
    return CopyItems(mIndexArray, other.mIndexArray) && direct;
}

int KVizLayerElement::GetIndexAt(int item) const {
    if (item < 0 || item >= mIndexArray.GetCount()) return -1;
    return mIndexArray[item];
}

int KVizLayerElement::GetDirectIndexOf(int item) const {
    int index = -1;
    if (mReferenceMode == eDirect) {
        index = item;
    } else if (mReferenceMode == eIndexToDirect) {
        index = GetIndexAt(item);
    }
    // With two direct items and index entries {2, 0}, item 0 reads 2 and so gives -1, while item 1
    // gives 0.
    return index >= 0 && index < mDirectArray.GetCount() ? index : -1;
}

namespace {

constexpr const char* kMappingModeNames[] = {
    "NoMappingInformation", "ByVertice", "ByPolygonVertex", "ByPolygon", "ByEdge", "AllSame"};
constexpr const char* kReferenceModeNames[] = {"Direct", "Index", "IndexToDirect"};

template <std::size_t N>
const char* NameAt(const char* const (&names)[N], int code) {
    return code >= 0 && static_cast<std::size_t>(code) < N ? names[code] : nullptr;
}

}  // namespace

const char* KVizLayerElement::GetMappingModeName(int mode) {
    return NameAt(kMappingModeNames, mode);
}

const char* KVizLayerElement::GetReferenceModeName(int mode) {
    return NameAt(kReferenceModeNames, mode);
}

bool KVizLayerElementTexture::CopyFrom(const KVizLayerElementTexture& other) {
    if (&other == this) return true;
    mChannelDataType = other.mChannelDataType;
    mBlendMode = other.mBlendMode;
    mAlpha = other.mAlpha;
    return CopyCommon(other);
}
