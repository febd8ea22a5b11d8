#include "animation/kviz_kfcurve_filters.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilters)

KVizKFCurveFilters::KVizKFCurveFilters(KVizSdkManager* manager, const char* name)
    : KVizObject(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterConstantKeyReducer)

KVizKFCurveFilterConstantKeyReducer::KVizKFCurveFilterConstantKeyReducer(KVizSdkManager* manager,
                                                                         const char* name)
    : KVizKFCurveFilters(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterMatrixConverter)

KVizKFCurveFilterMatrixConverter::KVizKFCurveFilterMatrixConverter(KVizSdkManager* manager,
                                                                   const char* name)
    : KVizKFCurveFilters(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterResample)

KVizKFCurveFilterResample::KVizKFCurveFilterResample(KVizSdkManager* manager, const char* name)
    : KVizKFCurveFilters(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterUnroll)

KVizKFCurveFilterUnroll::KVizKFCurveFilterUnroll(KVizSdkManager* manager, const char* name)
    : KVizKFCurveFilters(manager, name) {}
