#pragma once
// KVizNurbsSurface: the NURBS surface of the newer file form (the grid, orders, types, knots and
// steps of KVizNurb without multiplicities, plus a flip-normals flag); its KVizNode sources carry
// curves on the surface. KVizNurbsCurve: one row of weighted control points with an order, a
// form, a dimension and a knot vector; trim boundaries are made of them.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_nurb.h"

class KVizNurbsSurface_internal;
class KVizNurbsCurve_internal;

class KVizNurbsSurface : public KVizGeometry {
    TREVANE_VIZ_CLASS_DECLARE(KVizNurbsSurface, 14);

    enum EType { ePeriodic = 0, eClosed = 1, eOpen = 2 };

    ~KVizNurbsSurface() override;

    // As KVizNurb::InitControlPoints, without multiplicities.
    bool InitControlPoints(int uCount, int uType, int vCount, int vType);
    using KVizGeometryBase::InitControlPoints;

    bool SetOrder(int uOrder, int vOrder) { return mDirections.SetOrder(uOrder, vOrder); }
    void SetStep(int uStep, int vStep) { mDirections.SetStep(uStep, vStep); }
    void SetSurfaceDisplay(int mode) { mSurfaceDisplay = mode; }
    void SetSwapUV(bool swap) { mSwapUV = swap; }
    bool GetSwapUV() const { return mSwapUV; }
    void SetSwapClusterIndices(bool swap) { mSwapClusterIndices = swap; }
    bool GetSwapClusterIndices() const { return mSwapClusterIndices; }
    void SetFlipNormals(bool flip) { mFlipNormals = flip; }
    bool GetFlipNormals() const { return mFlipNormals; }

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
    const KVizNurbsDirections& GetDirections() const { return mDirections; }

    void Reset();
    // Settings and knots, flip flag, clones of the other's node sources in place of the own,
    // then the geometry part.
    KVizNurbsSurface& operator=(const KVizNurbsSurface& other);

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    int GetAttributeType() const override { return eNurbsSurface; }

protected:
    KVizNurbsSurface(KVizSdkManagerBase* manager, const char* name);

private:
    void CopyNodeSources(const KVizNurbsSurface& other);

    KVizNurbsDirections mDirections;
    int mSurfaceDisplay = 4;
    bool mSwapUV = false;
    bool mSwapClusterIndices = false;
    bool mFlipNormals = false;
    KVizNurbsSurface_internal* mInternal = nullptr;
};

class KVizNurbsCurve : public KVizGeometry {
    TREVANE_VIZ_CLASS_DECLARE(KVizNurbsCurve, 14);

    // The curve numbers its forms otherwise than the surface types.
    enum EForm { eOpen = 0, eClosed = 1, ePeriodic = 2 };

    ~KVizNurbsCurve() override;

    // The order must be set first. False, nothing changed, for a negative count or a knot count
    // that cannot be made (an order left at -1 with fewer than one point...).
    bool InitControlPoints(int count, int form);
    using KVizGeometryBase::InitControlPoints;

    // Periodic n + 2k - 1, closed n + k + 1, any other form n + k; -1 when that cannot be.
    int GetKnotCount() const;
    // Whether some weight differs from 1 by more than 1e-6.
    bool IsRational() const;

    // False, nothing stored, for an order below -1 or above KVizNurbsDirections::kVizMaxOrder.
    bool SetOrder(int order);
    int GetOrder() const { return mOrder; }
    void SetForm(int form) { mForm = form; }
    int GetForm() const { return mForm; }
    void SetDimension(int dimension) { mDimension = dimension; }
    int GetDimension() const { return mDimension; }
    void SetRational(bool rational) { mRational = rational; }
    bool GetRational() const { return mRational; }
    // Null before the first InitControlPoints.
    double* GetKnotVector() { return mHasKnots ? mKnots.data() : nullptr; }

    // Frees the knots and sets the order to -1; form, dimension and rational flag stay.
    void Reset();
    KVizNurbsCurve& operator=(const KVizNurbsCurve& other);

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    int GetAttributeType() const override { return eNurbsCurve; }

protected:
    KVizNurbsCurve(KVizSdkManagerBase* manager, const char* name);

private:
    int KnotCountFor(int count, int form) const;

    bool mRational = true;
    bool mHasKnots = false;
    std::vector<double> mKnots;
    int mForm = eOpen;
    int mOrder = -1;
    int mDimension = 3;
    KVizNurbsCurve_internal* mInternal = nullptr;
};
