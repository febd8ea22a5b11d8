/*
 * Builds a trimmed NURBS surface out of source connections: curves under a boundary, boundaries
 * and one surface under the trimmed surface. An entry of mRegions is the position of its region's
 * last boundary among the KVizBoundary sources; the "OuterBoundary" flags carry the same grouping,
 * so RebuildRegions can derive the table from them. AddBoundary connects a boundary, sets its flag
 * and updates the table, and copying goes through it. Point and shape calls are passed on to the
 * connected surface, so one has to be set before they have an effect.
 */
#include "scene/kviz_trim_nurbs_surface.h"

#include "core/object/kviz_property_data_type.h"
#include "scene/kviz_geometry_internal.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurbs_surface.h"

// ---- mirrors ------------------------------------------------------------------------------------

extern const char kVizBoundaryMirrorName[] = "KVizBoundary_internal";
extern const char kVizTrimNurbsSurfaceMirrorName[] = "KVizTrimNurbsSurface_internal";

class KVizBoundary_internal
    : public KVizSceneMirror<KVizGeometry_internal, kVizBoundaryMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

class KVizTrimNurbsSurface_internal
    : public KVizSceneMirror<KVizGeometry_internal, kVizTrimNurbsSurfaceMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

namespace {

// Destroys every source of the class, the last first.
void DestroySources(KVizObject& object, KClassId classId) {
    // Counting down keeps the indexes still to visit valid when a destroyed source drops out of
    // the list.
    for (int i = object.GetSrcObjectCount(classId) - 1; i >= 0; --i) {
        if (KVizObject* source = object.GetSrcObject(classId, i)) source->Destroy(false);
    }
}

}  // namespace

// ---- boundary -----------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizBoundary)

const char* const KVizBoundary::sOuterFlag = "OuterBoundary";

KVizBoundary::KVizBoundary(KVizSdkManagerBase* manager, const char* name)
    : KVizGeometry(manager, name), mInternal(new KVizBoundary_internal(this)) {
    SyncPropertiesFromInternal();
    // AddBoundary turns away a boundary that lacks this property and writes the value itself, so
    // the flag has to exist from construction on.
    KVizProperty::Create(this, sOuterFlag, DTBool, "");
}

KVizBoundary::~KVizBoundary() = default;

int KVizBoundary::GetCurveCount() const {
    return GetSrcObjectCount(KVizNurbsCurve::ClassId);
}

KVizNurbsCurve* KVizBoundary::GetCurve(int index) const {
    return static_cast<KVizNurbsCurve*>(GetSrcObject(KVizNurbsCurve::ClassId, index));
}

void KVizBoundary::ClearCurves() {
    DestroySources(*this, KVizNurbsCurve::ClassId);
}

void KVizBoundary::CopyCurves(const KVizBoundary& other) {
    for (int i = 0; i < other.GetCurveCount(); ++i) {
        if (KVizObject* clone = other.GetCurve(i)->Clone(2)) ConnectSrcObject(clone);
    }
}

KVizBoundary& KVizBoundary::operator=(const KVizBoundary& other) {
    // Without this test an assignment to itself would destroy the curves in ClearCurves before
    // CopyCurves could read them.
    if (&other == this) return *this;
    ClearCurves();
    CopyCurves(other);
    KVizGeometry::operator=(other);
    return *this;
}

void KVizBoundary::Destruct(bool recursive, bool dependents) {
    KVizGeometry::Destruct(recursive, dependents);
    // Cleared after the base call, so GetInternalPlugImpl and GetInternalObjectImpl still return
    // the mirror while the base runs, and null from then on.
    mInternal = nullptr;
}

KVizObject* KVizBoundary::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizBoundary* copy = Create(GetSdkManager(), GetName());
    if (copy) *copy = *this;
    return copy;
}

KVizObject_internal* KVizBoundary::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizBoundary::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizBoundary::GetTypeName() const {
    return KString("Boundary");
}

KStringList KVizBoundary::GetTypeNameList() const {
    return KStringList();
}

// ---- trimmed surface: surface and regions -------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizTrimNurbsSurface)

KVizTrimNurbsSurface::KVizTrimNurbsSurface(KVizSdkManagerBase* manager, const char* name)
    : KVizGeometry(manager, name), mRegions(16), mInternal(new KVizTrimNurbsSurface_internal(this)) {
    SyncPropertiesFromInternal();
}

KVizTrimNurbsSurface::~KVizTrimNurbsSurface() = default;

bool KVizTrimNurbsSurface::SetNurbsSurface(KVizNurbsSurface* surface) {
    // GetNurbsSurface reads source 0 only, so an old surface has to go first. A refused new
    // connection therefore leaves no surface set; with null the result is that of the
    // disconnection.
    const bool disconnected = DisconnectAllSrcObject(KVizNurbsSurface::ClassId);
    return surface ? ConnectSrcObject(surface) : disconnected;
}

KVizNurbsSurface* KVizTrimNurbsSurface::GetNurbsSurface() const {
    return static_cast<KVizNurbsSurface*>(GetSrcObject(KVizNurbsSurface::ClassId, 0));
}

KVizBoundary* KVizTrimNurbsSurface::BoundaryAt(int position) const {
    return static_cast<KVizBoundary*>(GetSrcObject(KVizBoundary::ClassId, position));
}

bool KVizTrimNurbsSurface::AddBoundary(KVizBoundary* boundary) {
    if (!boundary) return false;
    // The flag is looked up before connecting, so a boundary turned away here has not been linked.
    KVizProperty outer = boundary->FindProperty(KVizBoundary::sOuterFlag);
    if (!outer.IsValid()) return false;
    if (!ConnectSrcObject(boundary)) return false;
    outer.SetBool(mNewRegion);
    if (mNewRegion) {
        const int count = mRegions.GetCount();
        // A new region's entry starts at the end of the one before, or at -1 for the first, and
        // the increment below moves it onto the boundary just connected. Two adds to a new object
        // take the entry from -1 to 0 and then to 1.
        mRegions.Add(count > 0 ? mRegions[count - 1] : -1);
        mNewRegion = false;
    }
    ++mRegions[mRegions.GetCount() - 1];
    return true;
}

int KVizTrimNurbsSurface::GetBoundaryCount(int region) const {
    if (region < 0 || region >= mRegions.GetCount()) return -1;
    // A count is the distance to the entry before, with region 0 counting from -1. For the table
    // {1, 2}, region 0 has 1 + 1 = 2 boundaries and region 1 has 2 - 1 = 1.
    return region == 0 ? mRegions[0] + 1 : mRegions[region] - mRegions[region - 1];
}

KVizBoundary* KVizTrimNurbsSurface::GetBoundary(int index, int region) const {
    if (region < 0 || region >= mRegions.GetCount()) return nullptr;
    // With the table {1, 2}, region 1 starts at 1 + 1 = 2. Index 2 in region 0 also gives position
    // 2, so a caller stays inside a region by testing the index against GetBoundaryCount.
    const int start = region == 0 ? 0 : mRegions[region - 1] + 1;
    return BoundaryAt(start + index);
}

// Flags true, false, true give {1, 2}: the first boundary adds 0, the hole raises it to 1, and the
// next outer one adds 1 + 1 = 2.
void KVizTrimNurbsSurface::RebuildRegions() {
    mRegions.Empty();
    for (int i = 0; i < GetSrcObjectCount(KVizBoundary::ClassId); ++i) {
        KVizProperty outer = BoundaryAt(i)->FindProperty(KVizBoundary::sOuterFlag);
        if (!outer.IsValid()) continue;
        const int count = mRegions.GetCount();
        if (count == 0) {
            // A hole needs a region to belong to, so the boundary that starts the table is made
            // outer whatever its flag says.
            if (!outer.GetBool()) outer.SetBool(true);
            mRegions.Add(0);
        } else if (outer.GetBool()) {
            mRegions.Add(mRegions[count - 1] + 1);
        } else {
            ++mRegions[count - 1];
        }
    }
}

void KVizTrimNurbsSurface::ClearBoundaries() {
    DestroySources(*this, KVizBoundary::ClassId);
}

void KVizTrimNurbsSurface::CopyBoundaries(const KVizTrimNurbsSurface& other) {
    for (int region = 0; region < other.GetRegionCount(); ++region) {
        // Each region's first boundary stays outer, so the copy's flags keep its regions.
        mNewRegion = true;
        for (int i = 0; i < other.GetBoundaryCount(region); ++i) {
            KVizBoundary* from = other.GetBoundary(i, region);
            if (!from) continue;
            if (auto* clone = static_cast<KVizBoundary*>(from->Clone(2))) AddBoundary(clone);
        }
    }
}

KVizTrimNurbsSurface& KVizTrimNurbsSurface::operator=(const KVizTrimNurbsSurface& other) {
    if (&other == this) return *this;
    ClearBoundaries();
    CopyBoundaries(other);
    // The surface is not cloned: it becomes a source of both objects, so a control point changed
    // through one shows in the other.
    SetNurbsSurface(other.GetNurbsSurface());
    mFlipNormals = other.mFlipNormals;
    // The AddBoundary calls made by CopyBoundaries extended the table held before the assignment,
    // so it is emptied and taken entry by entry from the other object.
    mRegions.Empty();
    mRegions.SetBlockSize(other.mRegions.GetBlockSize());
    for (int i = 0; i < other.mRegions.GetCount(); ++i) mRegions.Add(other.mRegions[i]);
    // The last AddBoundary left this false. Set again, it makes the next boundary open a region:
    // after a copied {1, 2} it gets a new entry 3 instead of joining region 1 as a hole.
    mNewRegion = true;
    KVizGeometry::operator=(other);
    return *this;
}

// ---- trimmed surface: forwarded geometry --------------------------------------------------------

KVizNurbsSurface* KVizTrimNurbsSurface::SurfaceOrError() {
    KVizNurbsSurface* surface = GetNurbsSurface();
    if (!surface) GetError().SetLastError(eUnknownError);
    return surface;
}

bool KVizTrimNurbsSurface::SetControlPointAt(const KVizVec4& point, const KVizVec4& normal,
                                             int index) {
    // A missing surface gives a plain false here, and 0 in GetControlPointsCount, without touching
    // the last error; the calls that go through SurfaceOrError do set it.
    KVizNurbsSurface* surface = GetNurbsSurface();
    return surface && surface->SetControlPointAt(point, normal, index);
}

int KVizTrimNurbsSurface::GetControlPointsCount() const {
    const KVizNurbsSurface* surface = GetNurbsSurface();
    return surface ? surface->GetControlPointsCount() : 0;
}

KVizVec4* KVizTrimNurbsSurface::GetControlPoints() {
    KVizNurbsSurface* surface = SurfaceOrError();
    return surface ? surface->GetControlPoints() : nullptr;
}

int KVizTrimNurbsSurface::AddShape(KVizGeometryBase* shape, const char* name) {
    KVizNurbsSurface* surface = SurfaceOrError();
    if (!surface) return -1;
    const int index = surface->AddShape(shape, name);
    if (index == -1) return -1;
    // The surface stores the shape, but the channels are made by this object for its own node: the
    // property named after the shape first, then a curve for each take. Without a node the shape
    // is still added and its index returned.
    if (KVizNode* node = GetNode()) {
        CreateShapeChannelProperty(surface->GetShapeName(index));
        for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
            CreateShapeChannelCurve(node->GetTakeNode(i), index);
        }
    }
    return index;
}

void KVizTrimNurbsSurface::ClearShape() {
    if (KVizNurbsSurface* surface = SurfaceOrError()) surface->ClearShape();
}

int KVizTrimNurbsSurface::GetShapeCount() const {
    KVizNurbsSurface* surface = GetNurbsSurface();
    if (!surface) {
        // SurfaceOrError is not const, so this const method sets the same error itself.
        const_cast<KVizTrimNurbsSurface*>(this)->GetError().SetLastError(eUnknownError);
        return 0;
    }
    return surface->GetShapeCount();
}

KVizGeometryBase* KVizTrimNurbsSurface::GetShape(int index) {
    KVizNurbsSurface* surface = SurfaceOrError();
    return surface ? surface->GetShape(index) : nullptr;
}

const char* KVizTrimNurbsSurface::GetShapeName(int index) {
    KVizNurbsSurface* surface = SurfaceOrError();
    return surface ? surface->GetShapeName(index) : nullptr;
}

KFCurve* KVizTrimNurbsSurface::GetShapeChannel(KVizTakeNode* takeNode, int index) {
    KVizNurbsSurface* surface = SurfaceOrError();
    return surface ? surface->GetShapeChannel(takeNode, index) : nullptr;
}

// ---- trimmed surface: object operations ---------------------------------------------------------

void KVizTrimNurbsSurface::Destruct(bool recursive, bool dependents) {
    KVizGeometry::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizTrimNurbsSurface::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizTrimNurbsSurface* copy = Create(GetSdkManager(), GetName());
    if (copy) *copy = *this;
    return copy;
}

KVizObject_internal* KVizTrimNurbsSurface::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizTrimNurbsSurface::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizTrimNurbsSurface::GetTypeName() const {
    return KString("TrimNurbsSurface");
}

KStringList KVizTrimNurbsSurface::GetTypeNameList() const {
    return KStringList();
}
