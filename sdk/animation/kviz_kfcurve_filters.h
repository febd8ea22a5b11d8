#pragma once
// The curve filters as scene objects, so that code working with the SDK manager can create them
// by class. Each concrete wrapper owns one engine of its kind and forwards every operation to
// it; the base class has no engine and answers as an empty filter.

#include <memory>

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"
#include "core/support/ktime.h"

class KErrorState;
class KFCurve;
class KFCurveFilter;
class KFCurveFilterMatrixConverter;
class KFCurveFilterResample;
class KFCurveNode;
class KVizAffineMatrix;

// The base of the curve filters that the manager can create.
class KVizKFCurveFilters : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizKFCurveFilters, 0);

    ~KVizKFCurveFilters() override;
    // Lets the engine go before the object's own teardown.
    void Destruct(bool recursive, bool dependents) override;

    // The engine's name (not the object's); null without an engine.
    virtual const char* GetName() const;
    // Without an engine both times are one shared zero value, and setting them does nothing.
    virtual KTime& GetStartTime();
    virtual void SetStartTime(KTime time);
    virtual KTime& GetStopTime();
    virtual void SetStopTime(KTime time);
    // 0 without an engine.
    virtual int GetStartKey(KFCurve& curve) const;
    virtual int GetStopKey(KFCurve& curve) const;
    // False without an engine.
    virtual bool NeedApply(KFCurve& curve);
    virtual bool NeedApply(KFCurve** curves, int count);
    virtual bool NeedApply(KFCurveNode& node, bool recursive);
    virtual bool Apply(KFCurve& curve);
    virtual bool Apply(KFCurve** curves, int count);
    virtual bool Apply(KFCurveNode& node, bool recursive);
    virtual void Reset();
    // Null without an engine.
    virtual KErrorState* GetError();
    // -1 without an engine.
    virtual int GetLastErrorID() const;
    // Null without an engine.
    virtual const char* GetLastErrorString() const;

protected:
    KVizKFCurveFilters(KVizSdkManagerBase* manager, const char* name);
    // Takes ownership of the engine the subclass made.
    void SetEngine(std::unique_ptr<KFCurveFilter> engine);
    KFCurveFilter* GetEngine() const { return mEngine.get(); }

private:
    std::unique_ptr<KFCurveFilter> mEngine;
    KTime mOwnTime;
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

    bool SetSourceMatrix(int slot, const KVizAffineMatrix& matrix);
    void SetResamplingPeriod(KTime period);
    void SetGenerateLastKeyAtStopTime(bool on);
    void SetApplyUnroll(bool on);
    void SetApplyConstantKeyReducer(bool on);
    void SetExtraOption(bool writeTranslation);

protected:
    KVizKFCurveFilterMatrixConverter(KVizSdkManagerBase* manager, const char* name);

private:
    KFCurveFilterMatrixConverter& Converter() const;
};

// Resamples curves at a fixed rate.
class KVizKFCurveFilterResample : public KVizKFCurveFilters {
    TREVANE_VIZ_CLASS_DECLARE(KVizKFCurveFilterResample, 0);

    void SetPeriod(KTime period);
    void SetResampleOption(bool keepKeyTypes);

protected:
    KVizKFCurveFilterResample(KVizSdkManagerBase* manager, const char* name);

private:
    KFCurveFilterResample& Resample() const;
};

// Removes jumps of rotation curves.
class KVizKFCurveFilterUnroll : public KVizKFCurveFilters {
    TREVANE_VIZ_CLASS_DECLARE(KVizKFCurveFilterUnroll, 0);

protected:
    KVizKFCurveFilterUnroll(KVizSdkManagerBase* manager, const char* name);
};
