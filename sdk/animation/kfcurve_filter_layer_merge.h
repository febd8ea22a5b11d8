#pragma once
// Merging the animation layers of a channel node read from a file: the layers and the node's own
// time warp are sampled together at a fixed period, and the samples become the curves of the
// base layer.
#include "core/support/ktime.h"

class KFCurveNode;

// Samples at start, start + period, ... up to the first time after stop (or stop, where that
// time would lie past the end of the time range). False, with nothing
// changed, for a null node, a period below one tick or more samples than
// kKFCurveFilterMaxSamples; a start after stop samples nothing and leaves empty curves.
bool ResampleCurveNode(KFCurveNode* node, KTime start, KTime stop, KTime period);
