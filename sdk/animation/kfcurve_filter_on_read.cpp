/*
 * Chooses a filter by the process-wide mode, hands it the caller's span and applies it recursively
 * to the node; the filter lives on the stack for that one call.
 */
#include "animation/kfcurve_filter_on_read.h"

#include "animation/kanimation_settings.h"
#include "animation/kfcurve_filter_gimble_killer.h"
#include "animation/kfcurve_filter_unroll.h"
#include "animation/kfcurve_node.h"

namespace {

void Run(KFCurveFilter& filter, KFCurveNode& node, KTime start, KTime stop) {
    filter.SetStartTime(start);
    filter.SetStopTime(stop);
    // The answer is dropped, so a reader gets no sign of a refused pass.
    filter.Apply(node, true);
}

}  // namespace

void ApplyRotationFilterOnNode(KFCurveNode* node, KTime start, KTime stop) {
    if (!node) return;
    switch (GetRotationFilterOnRead()) {
        case 1: {
            KFCurveFilterGimbleKiller killer;
            Run(killer, *node, start, stop);
            break;
        }
        case 2: {
            KFCurveFilterUnroll unroll;
            Run(unroll, *node, start, stop);
            break;
        }
        default:
            break;
    }
}
