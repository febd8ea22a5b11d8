#include "scene/kviz_nurb.h"

#include "scene/kviz_geometry_internal.h"

// ---- directions ---------------------------------------------------------------------------------

int KVizNurbsDirections::KnotCount(int count, int order, int type) {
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
    if (type == eClosed) return false;
    closed = type == ePeriodic ? 1 : 0;
    return true;
}

bool KVizNurbsDirections::CanInit(int uCount, int uType, int vCount, int vType) const {
    if (uCount < 0 || vCount < 0) return false;
    if (static_cast<std::int64_t>(uCount) * vCount > kVizMaxGeometryItems) return false;
    return KnotCount(uCount, mUOrder, uType) >= 0 && KnotCount(vCount, mVOrder, vType) >= 0;
}

void KVizNurbsDirections::Init(int uCount, int uType, int vCount, int vType) {
    mUCount = uCount;
    mVCount = vCount;
    mUType = uType;
    mVType = vType;
    mUKnots.assign(static_cast<std::size_t>(KnotCount(uCount, mUOrder, uType)), 0.0);
    mVKnots.assign(static_cast<std::size_t>(KnotCount(vCount, mVOrder, vType)), 0.0);
    mHasKnots = true;
}

void KVizNurbsDirections::Reset() {
    *this = KVizNurbsDirections();
}

void KVizNurbsDirections::CopySettings(const KVizNurbsDirections& other) {
    mUOrder = other.mUOrder;
    mVOrder = other.mVOrder;
    mUStep = other.mUStep;
    mVStep = other.mVStep;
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
    if (!KVizGeometryBase::InitControlPoints(uCount * vCount)) return false;
    mDirections.Init(uCount, uType, vCount, vType);
    mUMultiplicity.assign(static_cast<std::size_t>(uCount), 1);
    mVMultiplicity.assign(static_cast<std::size_t>(vCount), 1);
    return true;
}

bool KVizNurb::SetOrder(int uOrder, int vOrder) {
    if (!KVizNurbsDirections::IsOrder(uOrder) || !KVizNurbsDirections::IsOrder(vOrder)) {
        return false;
    }
    mDirections.mUOrder = uOrder;
    mDirections.mVOrder = vOrder;
    return true;
}

void KVizNurb::SetStep(int uStep, int vStep) {
    mDirections.mUStep = uStep;
    mDirections.mVStep = vStep;
}

int KVizNurb::GetUKnotCount() const {
    return KVizNurbsDirections::KnotCount(GetUCount(), GetUOrder(), GetUType());
}

int KVizNurb::GetVKnotCount() const {
    return KVizNurbsDirections::KnotCount(GetVCount(), GetVOrder(), GetVType());
}

double* KVizNurb::GetUKnotVector() {
    return mDirections.mHasKnots ? mDirections.mUKnots.data() : nullptr;
}

double* KVizNurb::GetVKnotVector() {
    return mDirections.mHasKnots ? mDirections.mVKnots.data() : nullptr;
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
    if (&other == this) return *this;
    Reset();
    mSwapUV = other.mSwapUV;
    mSwapClusterIndices = other.mSwapClusterIndices;
    mSurfaceDisplay = other.mSurfaceDisplay;
    mDirections.CopySettings(other.mDirections);
    if (other.mDirections.mHasKnots) {
        const KVizNurbsDirections& from = other.mDirections;
        InitControlPoints(from.mUCount, from.mUType, from.mVCount, from.mVType);
        mDirections.mUKnots = from.mUKnots;
        mDirections.mVKnots = from.mVKnots;
        mUMultiplicity = other.mUMultiplicity;
        mVMultiplicity = other.mVMultiplicity;
    }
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
