#pragma once
// The rotation filter the VIZ readers run over each channel node they rebuild, chosen by the
// process-wide rotation-filter setting.
#include "core/support/ktime.h"

class KFCurveNode;

// Mode 1 runs a gimbal killer, mode 2 an unroll filter, over the node and its sub-tree, with the
// span given; any other mode does nothing. Each call builds and drops its own filter.
void ApplyRotationFilterOnNode(KFCurveNode* node, KTime start, KTime stop);
