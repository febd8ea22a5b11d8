#include "animation/kviz_kfcurve_filters.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilters)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterConstantKeyReducer)

KVizKFCurveFilterConstantKeyReducer::KVizKFCurveFilterConstantKeyReducer(
    KVizSdkManagerBase* manager, const char* name)
    : KVizKFCurveFilters(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterMatrixConverter)

KVizKFCurveFilterMatrixConverter::KVizKFCurveFilterMatrixConverter(KVizSdkManagerBase* manager,
                                                                   const char* name)
    : KVizKFCurveFilters(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterResample)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterUnroll)
