#pragma once
// KVizPatch: a U x V grid of control points (U fastest) read, per direction, by one of five
// polynomial patch bases, with display steps, closed flags and two cap flags per direction.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_geometry.h"

class KVizPatch_internal;

class KVizPatch : public KVizGeometry {
    TREVANE_VIZ_CLASS_DECLARE(KVizPatch, 14);

    enum EType { eBezier = 0, eBezierQuadric = 1, eCardinal = 2, eBSpline = 3, eLinear = 4 };

    // "Bezier", "BezierQuadric", "Cardinal", "BSpline", "Linear"; null outside 0..4.
    static const char* GetPatchTypeName(int type);

    ~KVizPatch() override;

    // False, with nothing changed, for negative counts or a grid beyond kVizMaxGeometryItems.
    bool InitControlPoints(int uCount, int uType, int vCount, int vType);
    using KVizGeometryBase::InitControlPoints;

    void SetStep(int uStep, int vStep);
    void SetClosed(bool u, bool v);
    void SetUCapped(bool first, bool second);
    void SetVCapped(bool first, bool second);
    void SetSurfaceDisplay(int mode) { mSurfaceDisplay = mode; }

    int GetPatchUType() const { return mUType; }
    int GetPatchVType() const { return mVType; }
    int GetUType() const { return mUType; }
    int GetVType() const { return mVType; }
    int GetUCount() const { return mUCount; }
    int GetVCount() const { return mVCount; }
    int GetUStep() const { return mUStep; }
    int GetVStep() const { return mVStep; }
    bool GetUClosed() const { return mUClosed; }
    bool GetVClosed() const { return mVClosed; }
    bool GetUCappedBottom() const { return mUCapped[0]; }
    bool GetUCappedTop() const { return mUCapped[1]; }
    bool GetVCappedBottom() const { return mVCapped[0]; }
    bool GetVCappedTop() const { return mVCapped[1]; }
    int GetSurfaceDisplay() const { return mSurfaceDisplay; }

    // Both types linear, no count, steps 0, display 4, every flag off.
    void Reset();
    KVizPatch& operator=(const KVizPatch& other);

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    int GetAttributeType() const override { return ePatch; }

protected:
    KVizPatch(KVizSdkManagerBase* manager, const char* name);

private:
    int mUType = eLinear, mVType = eLinear;
    int mUCount = 0, mVCount = 0;
    int mUStep = 0, mVStep = 0;
    bool mUClosed = false, mVClosed = false;
    bool mUCapped[2] = {false, false};
    bool mVCapped[2] = {false, false};
    int mSurfaceDisplay = 4;
    KVizPatch_internal* mInternal = nullptr;
};
