#pragma once
// The channels node attributes keep in the take nodes of their node: look-up by name, the curves
// of the node's default take, and the making of a channel curve with its link, default and colour.

class KFCurve;
class KFCurveNode;
class KProperty;
class KVizNode;

// The child of that name (compared without regard to case); null when none or without a parent.
KFCurveNode* KVizFindChildChannel(const KFCurveNode* parent, const char* name);

// The curve of the channel (or of its component) in the node's default take; null without a node,
// a default take, the channel or its curve.
KFCurve* KVizDefaultTakeCurve(const KVizNode* node, const char* channel,
                              const char* component = nullptr);

// The child channel of that name with a curve, made when missing; its curve is linked to the
// component of the property when linkNode is given, then gets the default value and the colour
// (red, green, blue). Null when nothing could be made.
KFCurve* KVizMakeChannelCurve(KFCurveNode* parent, const char* name, KVizNode* linkNode,
                              KProperty* property, int component, double defaultValue,
                              const float* color);
