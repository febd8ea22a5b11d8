/*
 * Looks up and makes named animation channels below a take's curve node. Look-ups hand null from
 * step to step, so a missing node, take, channel or component simply ends in a null curve. Making
 * a channel is stricter: only a missing parent gives null, and a channel without a curve throws.
 */
#include "scene/kviz_attribute_channels.h"

#include <new>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "scene/kviz_node.h"

KFCurveNode* KVizFindChildChannel(const KFCurveNode* parent, const char* name) {
    return parent ? parent->Get(parent->FindIndex(name)) : nullptr;
}

KFCurve* KVizDefaultTakeCurve(const KVizNode* node, const char* channel, const char* component) {
    const KVizTakeNode* take = node ? node->GetDefaultTakeNode() : nullptr;
    KFCurveNode* found = KVizFindChildChannel(take ? take->GetKFCurveNode() : nullptr, channel);
    if (component) found = KVizFindChildChannel(found, component);
    return found ? found->GetCurve() : nullptr;
}

KFCurve* KVizMakeChannelCurve(KFCurveNode* parent, const char* name, KVizNode* linkNode,
                              KProperty* property, int component, double defaultValue,
                              const float* color) {
    if (!parent) return nullptr;
    KFCurveNode* channel = parent->FindOrCreateChild(name, true);
    KFCurve* curve = channel ? channel->GetCurve() : nullptr;
    // A take short of one of its channels would be written without it.
    if (!curve) throw std::bad_alloc();
    if (linkNode) linkNode->AddPropertyCurveLink(property, component, curve);
    // This also runs for a channel that already existed, so its curve's default and colour are
    // overwritten; the default is narrowed to single precision.
    curve->SetDefaultValue(static_cast<float>(defaultValue));
    curve->SetColor(color);
    return curve;
}
