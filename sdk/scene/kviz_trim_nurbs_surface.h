#pragma once
// KVizTrimNurbsSurface: a NURBS surface (its first KVizNurbsSurface source) trimmed by an ordered
// list of boundaries (its KVizBoundary sources) grouped into regions: a region starts with an
// outer boundary and goes on with the holes that follow it. It has no points or shapes of its
// own: those operations go to the surface. KVizBoundary: a closed loop of KVizNurbsCurve sources.

#include "core/object/kviz_class_declare.h"
#include "core/support/kitem_array.h"
#include "scene/kviz_geometry.h"

class KVizBoundary_internal;
class KVizNurbsCurve;
class KVizNurbsSurface;
class KVizTrimNurbsSurface_internal;

class KVizBoundary : public KVizGeometry {
    TREVANE_VIZ_CLASS_DECLARE(KVizBoundary, 14);

    // The Bool property that marks the first boundary of a region.
    static const char* const sOuterFlag;

    ~KVizBoundary() override;

    int GetCurveCount() const;
    // Null outside 0..count-1.
    KVizNurbsCurve* GetCurve(int index) const;
    // Destroys every curve, the last first.
    void ClearCurves();
    // Connects a clone of each of the other's curves, in order.
    void CopyCurves(const KVizBoundary& other);
    KVizBoundary& operator=(const KVizBoundary& other);

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    int GetAttributeType() const override { return eBoundary; }

protected:
    KVizBoundary(KVizSdkManagerBase* manager, const char* name);

private:
    KVizBoundary_internal* mInternal = nullptr;
};

class KVizTrimNurbsSurface : public KVizGeometry {
    TREVANE_VIZ_CLASS_DECLARE(KVizTrimNurbsSurface, 14);

    ~KVizTrimNurbsSurface() override;

    // Disconnects every NURBS surface, then connects this one (when not null).
    bool SetNurbsSurface(KVizNurbsSurface* surface);
    KVizNurbsSurface* GetNurbsSurface() const;

    // Connects the boundary and adds it to the current region (a new one just after
    // construction or a copy). False for null, a boundary without "OuterBoundary" or a refused
    // connection.
    bool AddBoundary(KVizBoundary* boundary);
    // -1 for a region that does not exist.
    int GetBoundaryCount(int region = 0) const;
    // The boundary at the region's start plus the index (not checked against the region's
    // count); null when the region or that position does not exist.
    KVizBoundary* GetBoundary(int index, int region = 0) const;
    int GetRegionCount() const { return mRegions.GetCount(); }
    // Rebuilds the region table from the boundaries' "OuterBoundary" values.
    void RebuildRegions();
    // Destroys every boundary, the last first.
    void ClearBoundaries();
    // AddBoundary of a clone of each of the other's boundaries, region by region.
    void CopyBoundaries(const KVizTrimNurbsSurface& other);
    // Clones of the boundaries; the same NURBS surface object.
    KVizTrimNurbsSurface& operator=(const KVizTrimNurbsSurface& other);

    void SetFlipNormals(bool flip) { mFlipNormals = flip; }
    bool GetFlipNormals() const { return mFlipNormals; }

    // ---- operations that go to the NURBS surface ----
    bool SetControlPointAt(const KVizVec4& point, const KVizVec4& normal, int index) override;
    int GetControlPointsCount() const override;
    KVizVec4* GetControlPoints() override;
    int AddShape(KVizGeometryBase* shape, const char* name) override;
    void ClearShape() override;
    int GetShapeCount() const override;
    KVizGeometryBase* GetShape(int index) override;
    const char* GetShapeName(int index) override;
    KFCurve* GetShapeChannel(KVizTakeNode* takeNode, int index) override;

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    int GetAttributeType() const override { return eTrimNurbsSurface; }

protected:
    KVizTrimNurbsSurface(KVizSdkManagerBase* manager, const char* name);

private:
    // The surface, or null with error 10 set.
    KVizNurbsSurface* SurfaceOrError();
    // The boundary source at the position, or null.
    KVizBoundary* BoundaryAt(int position) const;

    bool mFlipNormals = false;
    KArrayTemplate<int> mRegions;
    bool mNewRegion = true;
    KVizTrimNurbsSurface_internal* mInternal = nullptr;
};
