#pragma once
// KFCurveFilter: the base of the engines that rewrite the keys of animation curves: one curve, an
// array of curves or the curves of a channel tree, limited to a time span. The base keeps the
// span, the engine's fixed name and its error state, and supplies the walks over arrays and
// trees that most engines share.
//
// Engines are plain objects of the older object layer: callers construct them (often as locals),
// set their options, apply them and destroy them. A refusal, or a pass that changed nothing, is a
// false result with a code and a message in the error state; the walks answer true and leave the
// failures of their parts in the error state.
#include "core/plug/kobject.h"
#include "core/support/kerror_state.h"
#include "core/support/ktime.h"

class KFCurve;
class KFCurveNode;

class KFCurveFilter : public KObject {
public:
    // The name and the table of error texts are the engine's static data: kept, never copied.
    // The span starts at zero; each engine opens it (Reset) when its defaults ask for it.
    KFCurveFilter(const char* name, const char* const* errorTable, int errorCount);
    ~KFCurveFilter() override;
    KFCurveFilter(const KFCurveFilter&) = delete;
    KFCurveFilter& operator=(const KFCurveFilter&) = delete;

    // ---- identity of the older layer ----
    // The engine's name, not an object name.
    const char* GetName() const override { return mName; }
    TypeInfo* GetClassTypeInfo() const override;
    int GetClassNumber() const override;

    // ---- operations every engine answers ----
    // Whether a pass would change the curve(s); the base answers true.
    virtual bool NeedApply(KFCurve& curve);
    virtual bool NeedApply(KFCurve** curves, int count);
    virtual bool NeedApply(KFCurveNode& node, bool recursive);
    virtual bool Apply(KFCurve& curve) = 0;
    virtual bool Apply(KFCurve** curves, int count) = 0;
    virtual bool Apply(KFCurveNode& node, bool recursive) = 0;
    // Every setting back to its default; the base opens the span.
    virtual void Reset();
    // Called by the key reducer between its splits; does nothing in every engine.
    virtual void OnSplit(int first, int last);

    // ---- span ----
    KTime& GetStartTime() { return mStart; }
    KTime& GetStopTime() { return mStop; }
    void SetStartTime(KTime time) { mStart = time; }
    void SetStopTime(KTime time) { mStop = time; }
    // The first / last key index inside the span; -1 for a curve without keys.
    int GetStartKey(KFCurve& curve) const;
    int GetStopKey(KFCurve& curve) const;

    // ---- errors ----
    KErrorState& GetError() { return mError; }
    int GetLastErrorID() const { return mError.GetLastErrorID(); }
    const char* GetLastErrorString() const { return mError.GetLastErrorString(); }

protected:
    // The shared walks: each curve in order / the children (through the engine's own node
    // operation) and then the node's own curve. Both answer true.
    bool ApplyEach(KFCurve** curves, int count);
    bool ApplyToTree(KFCurveNode& node, bool recursive);
    // The record of the older layer's type table that names this engine's class.
    virtual const char* GetClassRecordName() const { return "KFCurveFilter"; }

    KErrorState mError;

private:
    const char* mName;
    KTime mStart;
    KTime mStop;
};

// The largest number of keys a sampling pass may write; a span and period asking for more are
// refused. Key times come from files, so their span is not trusted to size storage.
constexpr long long kKFCurveFilterMaxSamples = 10000000LL;

// The number of whole periods in [start, stop] computed without overflow: -1 when the span or the
// period is not positive; otherwise the quotient, which may exceed any sample cap.
long long KFCurveFilterPeriodCount(KTime start, KTime stop, KTime period);
