/*
 * Manages the layout of a NURBS surface: a count, type, order and knot vector for each of two
 * directions, with control points and multiplicities to match. Knot vectors are sized from the
 * orders in force when the control points are initialised, so the orders must be set first.
 * Initialising leaves zero knots and multiplicities of one for the caller to fill. Copying resets
 * the target, then restores the directions and finally the control points.
 */
#include "scene/kviz_nurb.h"

#include "scene/kviz_geometry_internal.h"

// ---- directions ---------------------------------------------------------------------------------

int KVizNurbsDirections::KnotCount(int count, int order, int type) {
    // The sums are formed in 64 bits so that large counts cannot overflow before the limit is
    // tested. Count 4 with order 4 gives 8 knots when open, 11 when periodic and 9 when closed.
    const std::int64_t n = count;
    const std::int64_t k = order;
    std::int64_t knots = n + k;
    if (type == ePeriodic) knots = n + 2 * k - 1;
    if (type == eClosed) knots = n + k + 1;
    if (count < 0 || knots < 0 || knots > kVizMaxGeometryItems) return -1;
    return static_cast<int>(knots);
}

const char* KVizNurbsDirections::TypeName(int type) {
    if (type == ePeriodic) return "Periodic";
    if (type == eClosed) return "Closed";
    return "Open";
}

bool KVizNurbsDirections::EvaluatorClosedFlag(int type, int& closed) {
    // A closed direction is refused and the caller's variable keeps its old value.
    if (type == eClosed) return false;
    closed = type == ePeriodic ? 1 : 0;
    return true;
}

bool KVizNurbsDirections::CanInit(int uCount, int uType, int vCount, int vType) const {
    if (uCount < 0 || vCount < 0) return false;
    // 100000 by 100000 is 10,000,000,000, more than a 32-bit int holds, hence the widening before
    // the multiplication.
    if (static_cast<std::int64_t>(uCount) * vCount > kVizMaxGeometryItems) return false;
    return KnotCount(uCount, mUOrder, uType) >= 0 && KnotCount(vCount, mVOrder, vType) >= 0;
}

void KVizNurbsDirections::Init(int uCount, int uType, int vCount, int vType) {
    mUCount = uCount;
    mVCount = vCount;
    mUType = uType;
    mVType = vType;
    // Needs arguments that CanInit accepted: a knot count of -1 would turn into an enormous size
    // in the cast.
    mUKnots.assign(static_cast<std::size_t>(KnotCount(uCount, mUOrder, uType)), 0.0);
    mVKnots.assign(static_cast<std::size_t>(KnotCount(vCount, mVOrder, vType)), 0.0);
    mHasKnots = true;
}

void KVizNurbsDirections::Reset() {
    *this = KVizNurbsDirections();
}

bool KVizNurbsDirections::SetOrder(int uOrder, int vOrder) {
    // Both are tested before either is stored, so a refusal leaves the pair unchanged.
    if (!IsOrder(uOrder) || !IsOrder(vOrder)) return false;
    mUOrder = uOrder;
    mVOrder = vOrder;
    return true;
}

void KVizNurbsDirections::SetStep(int uStep, int vStep) {
    mUStep = uStep;
    mVStep = vStep;
}

void KVizNurbsDirections::CopyFrom(const KVizNurbsDirections& other) {
    // Orders go first because Init sizes the knot vectors from them.
    SetOrder(other.mUOrder, other.mVOrder);
    SetStep(other.mUStep, other.mVStep);
    // A source without knots leaves the target's counts, types and knots as they were, so the
    // caller resets first, as KVizNurb does.
    if (!other.mHasKnots) return;
    Init(other.mUCount, other.mUType, other.mVCount, other.mVType);
    mUKnots = other.mUKnots;
    mVKnots = other.mVKnots;
}

// ---- mirror -------------------------------------------------------------------------------------

extern const char kVizNurbMirrorName[] = "KVizNurb_internal";

class KVizNurb_internal : public KVizSceneMirror<KVizGeometry_internal, kVizNurbMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

// ---- NURBS --------------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNurb)

KVizNurb::KVizNurb(KVizSdkManagerBase* manager, const char* name)
    : KVizGeometry(manager, name), mInternal(new KVizNurb_internal(this)) {
    SyncPropertiesFromInternal();
}

KVizNurb::~KVizNurb() = default;

bool KVizNurb::InitControlPoints(int uCount, int uType, int vCount, int vType) {
    if (!mDirections.CanInit(uCount, uType, vCount, vType)) return false;
    // The last step that can refuse: knots and multiplicities change only after it succeeds.
    // Counts 4 and 3 ask for 12 control points.
    if (!KVizGeometryBase::InitControlPoints(uCount * vCount)) return false;
    mDirections.Init(uCount, uType, vCount, vType);
    mUMultiplicity.assign(static_cast<std::size_t>(uCount), 1);
    mVMultiplicity.assign(static_cast<std::size_t>(vCount), 1);
    return true;
}

int* KVizNurb::GetUMultiplicityVector() {
    return mDirections.mHasKnots ? mUMultiplicity.data() : nullptr;
}

int* KVizNurb::GetVMultiplicityVector() {
    return mDirections.mHasKnots ? mVMultiplicity.data() : nullptr;
}

void KVizNurb::Reset() {
    mDirections.Reset();
    mUMultiplicity.clear();
    mVMultiplicity.clear();
    mSurfaceDisplay = 4;
    mSwapUV = false;
    mSwapClusterIndices = false;
}

KVizNurb& KVizNurb::operator=(const KVizNurb& other) {
    // Without this test, Reset would wipe the very data about to be copied.
    if (&other == this) return *this;
    Reset();
    mSwapUV = other.mSwapUV;
    mSwapClusterIndices = other.mSwapClusterIndices;
    mSurfaceDisplay = other.mSurfaceDisplay;
    mDirections.CopyFrom(other.mDirections);
    mUMultiplicity = other.mUMultiplicity;
    mVMultiplicity = other.mVMultiplicity;
    // The geometry part brings the control points.
    KVizGeometry::operator=(other);
    return *this;
}

void KVizNurb::Destruct(bool recursive, bool dependents) {
    Reset();
    KVizGeometry::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizNurb::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizNurb* copy = Create(GetSdkManager(), GetName());
    if (copy) *copy = *this;
    return copy;
}

KVizObject_internal* KVizNurb::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizNurb::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizNurb::GetTypeName() const {
    return KString("Nurb");
}

KStringList KVizNurb::GetTypeNameList() const {
    return KStringList();
}
