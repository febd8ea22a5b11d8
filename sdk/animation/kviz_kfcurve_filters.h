#pragma once
// The curve filters as scene objects. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/kviz_class_declare.h"
#include "core/kviz_object.h"

// The base of the curve filters that the manager can create.
class KVizKFCurveFilters : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizKFCurveFilters);

protected:
    KVizKFCurveFilters(KVizSdkManager* manager, const char* name);
};

// Removes keys that do not change a curve.
class KVizKFCurveFilterConstantKeyReducer : public KVizKFCurveFilters {
    TREVANE_VIZ_CLASS_DECLARE(KVizKFCurveFilterConstantKeyReducer);

protected:
    KVizKFCurveFilterConstantKeyReducer(KVizSdkManager* manager, const char* name);
};

// Resamples transform curves through matrices.
class KVizKFCurveFilterMatrixConverter : public KVizKFCurveFilters {
    TREVANE_VIZ_CLASS_DECLARE(KVizKFCurveFilterMatrixConverter);

protected:
    KVizKFCurveFilterMatrixConverter(KVizSdkManager* manager, const char* name);
};

// Resamples curves at a fixed rate.
class KVizKFCurveFilterResample : public KVizKFCurveFilters {
    TREVANE_VIZ_CLASS_DECLARE(KVizKFCurveFilterResample);

protected:
    KVizKFCurveFilterResample(KVizSdkManager* manager, const char* name);
};

// Removes jumps of rotation curves.
class KVizKFCurveFilterUnroll : public KVizKFCurveFilters {
    TREVANE_VIZ_CLASS_DECLARE(KVizKFCurveFilterUnroll);

protected:
    KVizKFCurveFilterUnroll(KVizSdkManager* manager, const char* name);
};
