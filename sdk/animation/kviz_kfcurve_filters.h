#pragma once
// The curve filters as scene objects. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// The base of the curve filters that the manager can create.
class KVizKFCurveFilters : public KVizObject {
    TREVANE_VIZ_CLASS(KVizKFCurveFilters, KVizObject, 0);
};

// Removes keys that do not change a curve.
class KVizKFCurveFilterConstantKeyReducer : public KVizKFCurveFilters {
    TREVANE_VIZ_CLASS_DECLARE(KVizKFCurveFilterConstantKeyReducer, 0);

protected:
    KVizKFCurveFilterConstantKeyReducer(KVizSdkManagerBase* manager, const char* name);
};

// Resamples transform curves through matrices.
class KVizKFCurveFilterMatrixConverter : public KVizKFCurveFilters {
    TREVANE_VIZ_CLASS_DECLARE(KVizKFCurveFilterMatrixConverter, 0);

protected:
    KVizKFCurveFilterMatrixConverter(KVizSdkManagerBase* manager, const char* name);
};

// Resamples curves at a fixed rate.
class KVizKFCurveFilterResample : public KVizKFCurveFilters {
    TREVANE_VIZ_CLASS(KVizKFCurveFilterResample, KVizKFCurveFilters, 0);
};

// Removes jumps of rotation curves.
class KVizKFCurveFilterUnroll : public KVizKFCurveFilters {
    TREVANE_VIZ_CLASS(KVizKFCurveFilterUnroll, KVizKFCurveFilters, 0);
};
