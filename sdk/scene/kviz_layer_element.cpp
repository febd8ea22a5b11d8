#include "scene/kviz_layer_element.h"

#include <cstring>

KVizLayerElement::KVizLayerElement(int directItemSize)
    : mDirectArray(kArrayBlockSize, directItemSize), mIndexArray(kArrayBlockSize) {}

KVizLayerElement::~KVizLayerElement() = default;

bool KVizLayerElement::CopyItems(KItemArray& to, const KItemArray& from) {
    to.Empty();
    to.SetBlockSize(from.GetBlockSize());
    const int count = from.GetCount();
    if (count == 0) return true;
    if (to.GetItemSize() != from.GetItemSize() || !to.AddMultiple(count)) return false;
    std::memcpy(to.GetBuffer(), from.GetBuffer(),
                static_cast<std::size_t>(count) * static_cast<std::size_t>(from.GetItemSize()));
    return true;
}
