#pragma once
// KVizNurb: the NURBS surface attribute of the older file forms, a U x V grid of weighted control
// points (U fastest) with, per direction, an order, a type, a knot vector and a multiplicity per
// control point. KVizNurbsDirections holds what it shares with KVizNurbsSurface.

#include <cstdint>
#include <vector>

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_geometry.h"

class KVizNurb_internal;

// Orders, counts, steps, types and knot vectors of the two directions of a NURBS surface.
struct KVizNurbsDirections {
    enum EType { ePeriodic = 0, eClosed = 1, eOpen = 2 };

    // Knots of a direction of that layout: periodic n + 2k - 1, closed n + k + 1, anything else
    // n + k; -1 for a negative count or result, or one beyond kVizMaxGeometryItems.
    static int KnotCount(int count, int order, int type);
    // "Periodic", "Closed" or "Open" (any other value).
    static const char* TypeName(int type);

    // The closed flag a surface evaluator takes for a direction of that type: periodic is its
    // closed layout (count + 2 order - 1 knots), open (and any other value but 1) its open one.
    // False for closed (type 1): its count + order + 1 knots are not a layout the evaluator
    // reads, and evaluating them as periodic would read past them.
    static bool EvaluatorClosedFlag(int type, int& closed);

    // Orders may not be negative nor above kVizMaxOrder.
    static constexpr int kVizMaxOrder = 64;
    static bool IsOrder(int order) { return order >= 0 && order <= kVizMaxOrder; }

    // Checks everything first: negative counts, a grid beyond kVizMaxGeometryItems or a knot
    // count that cannot be made leave the object as it was and answer false.
    bool CanInit(int uCount, int uType, int vCount, int vType) const;
    void Init(int uCount, int uType, int vCount, int vType);
    // False, nothing stored, for an order outside 0..kVizMaxOrder.
    bool SetOrder(int uOrder, int vOrder);
    void SetStep(int uStep, int vStep);
    int UKnotCount() const { return KnotCount(mUCount, mUOrder, mUType); }
    int VKnotCount() const { return KnotCount(mVCount, mVOrder, mVType); }
    // Null before the first Init.
    double* UKnots() { return mHasKnots ? mUKnots.data() : nullptr; }
    double* VKnots() { return mHasKnots ? mVKnots.data() : nullptr; }
    // Settings, then (when the other has them) counts, types and knot values.
    void CopyFrom(const KVizNurbsDirections& other);
    void Reset();

    int mUOrder = 0, mVOrder = 0;
    int mUCount = 0, mVCount = 0;
    int mUStep = 0, mVStep = 0;
    int mUType = eOpen, mVType = eOpen;
    bool mHasKnots = false;
    std::vector<double> mUKnots, mVKnots;
};

class KVizNurb : public KVizGeometry {
    TREVANE_VIZ_CLASS_DECLARE(KVizNurb, 14);

    enum EType { ePeriodic = 0, eClosed = 1, eOpen = 2 };

    ~KVizNurb() override;

    // The orders must be set first: the knot counts depend on them. False, with nothing
    // changed, for negative counts, too large a grid or knot vectors that cannot be made.
    bool InitControlPoints(int uCount, int uType, int vCount, int vType);
    using KVizGeometryBase::InitControlPoints;

    // False, nothing stored, for an order below 0 or above KVizNurbsDirections::kVizMaxOrder.
    bool SetOrder(int uOrder, int vOrder) { return mDirections.SetOrder(uOrder, vOrder); }
    void SetStep(int uStep, int vStep) { mDirections.SetStep(uStep, vStep); }
    void SetSurfaceDisplay(int mode) { mSurfaceDisplay = mode; }
    void SetSwapUV(bool swap) { mSwapUV = swap; }
    bool GetSwapUV() const { return mSwapUV; }
    void SetSwapClusterIndices(bool swap) { mSwapClusterIndices = swap; }
    bool GetSwapClusterIndices() const { return mSwapClusterIndices; }

    int GetUOrder() const { return mDirections.mUOrder; }
    int GetVOrder() const { return mDirections.mVOrder; }
    int GetUCount() const { return mDirections.mUCount; }
    int GetVCount() const { return mDirections.mVCount; }
    int GetUStep() const { return mDirections.mUStep; }
    int GetVStep() const { return mDirections.mVStep; }
    int GetNurbUType() const { return mDirections.mUType; }
    int GetNurbVType() const { return mDirections.mVType; }
    int GetUType() const { return mDirections.mUType; }
    int GetVType() const { return mDirections.mVType; }
    int GetSurfaceDisplay() const { return mSurfaceDisplay; }

    int GetUKnotCount() const { return mDirections.UKnotCount(); }
    int GetVKnotCount() const { return mDirections.VKnotCount(); }
    // Null before the first InitControlPoints.
    double* GetUKnotVector() { return mDirections.UKnots(); }
    double* GetVKnotVector() { return mDirections.VKnots(); }
    int* GetUMultiplicityVector();
    int* GetVMultiplicityVector();
    const KVizNurbsDirections& GetDirections() const { return mDirections; }

    // The defaults: orders, counts and steps 0, both types open, display 4, flags off, no
    // knot or multiplicity array.
    void Reset();
    KVizNurb& operator=(const KVizNurb& other);

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    int GetAttributeType() const override { return eNurb; }

protected:
    KVizNurb(KVizSdkManagerBase* manager, const char* name);

private:
    KVizNurbsDirections mDirections;
    std::vector<int> mUMultiplicity, mVMultiplicity;
    int mSurfaceDisplay = 4;
    bool mSwapUV = false;
    bool mSwapClusterIndices = false;
    KVizNurb_internal* mInternal = nullptr;
};
