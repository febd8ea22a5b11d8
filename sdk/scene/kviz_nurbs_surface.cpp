/*
 * Implements the NURBS surface and curve attributes on top of the geometry base, which holds the
 * control points. The surface keeps its orders, counts, types and knots in a KVizNurbsDirections,
 * the curve in fields of its own. In both, the order has to be set before InitControlPoints,
 * because the number of knots follows from it, and the knot values are filled in after that.
 * Cloning creates an object of the same name and assigns to it, so operator= decides what a clone
 * carries.
 */
#include "scene/kviz_nurbs_surface.h"

#include <cmath>

#include "scene/kviz_geometry_internal.h"
#include "scene/kviz_node.h"

// ---- mirrors ------------------------------------------------------------------------------------

extern const char kVizNurbsSurfaceMirrorName[] = "KVizNurbsSurface_internal";
extern const char kVizNurbsCurveMirrorName[] = "KVizNurbsCurve_internal";

class KVizNurbsSurface_internal
    : public KVizSceneMirror<KVizGeometry_internal, kVizNurbsSurfaceMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

class KVizNurbsCurve_internal
    : public KVizSceneMirror<KVizGeometry_internal, kVizNurbsCurveMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

namespace {

// Connects the source unless the two are connected already.
bool ConnectSrcObjectOnce(KVizObject& object, KVizObject* source) {
    if (object.IsConnectedSrcObject(source)) return true;
    return object.ConnectSrcObject(source);
}

}  // namespace

// ---- NURBS surface ------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNurbsSurface)

KVizNurbsSurface::KVizNurbsSurface(KVizSdkManagerBase* manager, const char* name)
    : KVizGeometry(manager, name), mInternal(new KVizNurbsSurface_internal(this)) {
    SyncPropertiesFromInternal();
}

KVizNurbsSurface::~KVizNurbsSurface() = default;

bool KVizNurbsSurface::InitControlPoints(int uCount, int uType, int vCount, int vType) {
    // CanInit comes first so that a refusal leaves both the base and the directions untouched. It
    // also bounds the grid before the product below is formed as an int.
    if (!mDirections.CanInit(uCount, uType, vCount, vType)) return false;
    if (!KVizGeometryBase::InitControlPoints(uCount * vCount)) return false;
    // Runs once the base has accepted the points. An open 4 x 3 grid with orders 4 and 3 gets 12
    // points, 4 + 4 = 8 U knots and 3 + 3 = 6 V knots.
    mDirections.Init(uCount, uType, vCount, vType);
    return true;
}

// Puts back the settings and directions but leaves the base's control points and the connected
// nodes alone; operator= replaces those itself.
void KVizNurbsSurface::Reset() {
    mDirections.Reset();
    mSurfaceDisplay = 4;
    mSwapUV = false;
    mSwapClusterIndices = false;
    mFlipNormals = false;
}

void KVizNurbsSurface::CopyNodeSources(const KVizNurbsSurface& other) {
    // Index 0 is asked for each time because a disconnected source leaves the list. The break
    // keeps a refused disconnect from looping forever.
    while (KVizObject* held = GetSrcObject(KVizNode::ClassId, 0)) {
        if (!DisconnectSrcObject(held)) break;
    }
    for (int i = 0; i < other.GetSrcObjectCount(KVizNode::ClassId); ++i) {
        // Cloning gives this surface nodes of its own instead of sharing the other's. A node that
        // yields no clone is skipped.
        KVizObject* clone = other.GetSrcObject(KVizNode::ClassId, i)->Clone(2);
        if (clone) ConnectSrcObjectOnce(*this, clone);
    }
}

KVizNurbsSurface& KVizNurbsSurface::operator=(const KVizNurbsSurface& other) {
    // Without this test, Reset would wipe the very settings about to be copied.
    if (&other == this) return *this;
    Reset();
    mSwapUV = other.mSwapUV;
    mSwapClusterIndices = other.mSwapClusterIndices;
    mSurfaceDisplay = other.mSurfaceDisplay;
    mDirections.CopyFrom(other.mDirections);
    mFlipNormals = other.mFlipNormals;
    CopyNodeSources(other);
    KVizGeometry::operator=(other);
    return *this;
}

void KVizNurbsSurface::Destruct(bool recursive, bool dependents) {
    Reset();
    // The base teardown runs while mInternal is still set, since both internal getters answer null
    // once it is cleared.
    KVizGeometry::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizNurbsSurface::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizNurbsSurface* copy = Create(GetSdkManager(), GetName());
    if (copy) *copy = *this;
    return copy;
}

KVizObject_internal* KVizNurbsSurface::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizNurbsSurface::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizNurbsSurface::GetTypeName() const {
    return KString("NurbsSurface");
}

KStringList KVizNurbsSurface::GetTypeNameList() const {
    return KStringList();
}

// ---- NURBS curve --------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNurbsCurve)

KVizNurbsCurve::KVizNurbsCurve(KVizSdkManagerBase* manager, const char* name)
    : KVizGeometry(manager, name), mInternal(new KVizNurbsCurve_internal(this)) {
    SyncPropertiesFromInternal();
}

KVizNurbsCurve::~KVizNurbsCurve() = default;

// Translates the curve's form numbers into the surface's layout numbers, in which 0 and 2 are
// swapped; an unknown form counts as open. With 5 points and order 4 this gives 9 knots open, 10
// closed and 12 periodic.
int KVizNurbsCurve::KnotCountFor(int count, int form) const {
    int layout = KVizNurbsDirections::eOpen;
    if (form == ePeriodic) layout = KVizNurbsDirections::ePeriodic;
    if (form == eClosed) layout = KVizNurbsDirections::eClosed;
    return KVizNurbsDirections::KnotCount(count, mOrder, layout);
}

// Worked out from the present count, order and form, not from the stored array. After SetOrder or
// SetForm, InitControlPoints has to run again for the array to match.
int KVizNurbsCurve::GetKnotCount() const {
    return KnotCountFor(GetControlPointsCount(), mForm);
}

bool KVizNurbsCurve::InitControlPoints(int count, int form) {
    const int knots = KnotCountFor(count, form);
    if (knots < 0) return false;
    if (!KVizGeometryBase::InitControlPoints(count)) return false;
    mForm = form;
    mKnots.assign(static_cast<std::size_t>(knots), 0.0);
    // Set even when the knot count is 0, so an initialised curve without knots still has its form
    // copied by operator=.
    mHasKnots = true;
    return true;
}

bool KVizNurbsCurve::IsRational() const {
    const KVizVec4* points = KVizGeometryBase::GetControlPoints();
    const int count = KVizGeometryBase::GetControlPointsCount();
    for (int i = 0; i < count; ++i) {
        if (std::fabs(points[i][3] - 1.0) > 1e-6) return true;
    }
    return false;
}

bool KVizNurbsCurve::SetOrder(int order) {
    if (order < -1 || order > KVizNurbsDirections::kVizMaxOrder) return false;
    mOrder = order;
    return true;
}

void KVizNurbsCurve::Reset() {
    mKnots.clear();
    mHasKnots = false;
    mOrder = -1;
}

KVizNurbsCurve& KVizNurbsCurve::operator=(const KVizNurbsCurve& other) {
    if (&other == this) return *this;
    Reset();
    // Must precede InitControlPoints, which sizes the knots from the order that Reset has just put
    // back to -1.
    mOrder = other.mOrder;
    mDimension = other.mDimension;
    if (other.mHasKnots) {
        // Takes over the form and the point count; the zero knots it makes are then replaced by
        // the other's values.
        InitControlPoints(other.GetControlPointsCount(), other.mForm);
        mKnots = other.mKnots;
    }
    KVizGeometry::operator=(other);
    return *this;
}

void KVizNurbsCurve::Destruct(bool recursive, bool dependents) {
    Reset();
    KVizGeometry::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizNurbsCurve::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizNurbsCurve* copy = Create(GetSdkManager(), GetName());
    if (copy) *copy = *this;
    return copy;
}

KVizObject_internal* KVizNurbsCurve::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizNurbsCurve::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizNurbsCurve::GetTypeName() const {
    return KString("NurbsCurve");
}

KStringList KVizNurbsCurve::GetTypeNameList() const {
    return KStringList();
}
