/*
 * Implements the patch attribute, a U x V grid of control points with a type, step, closed flag
 * and pair of cap flags per direction. The points live in the geometry base, and the counts here
 * must keep matching them, so InitControlPoints sets both together. Cloning creates a patch of the
 * same name and fills it through operator=.
 */
#include "scene/kviz_patch.h"

#include <cstdint>

#include "scene/kviz_geometry_internal.h"

extern const char kVizPatchMirrorName[] = "KVizPatch_internal";

class KVizPatch_internal : public KVizSceneMirror<KVizGeometry_internal, kVizPatchMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

namespace {

// Indexed by the patch type value; the bound of 5 in GetPatchTypeName must follow the length of
// this table.
const char* const kPatchTypeNames[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline",
                                       "Linear"};

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizPatch)

KVizPatch::KVizPatch(KVizSdkManagerBase* manager, const char* name)
    : KVizGeometry(manager, name), mInternal(new KVizPatch_internal(this)) {
    SyncPropertiesFromInternal();
}

KVizPatch::~KVizPatch() = default;

const char* KVizPatch::GetPatchTypeName(int type) {
    return type >= 0 && type < 5 ? kPatchTypeNames[type] : nullptr;
}

bool KVizPatch::InitControlPoints(int uCount, int uType, int vCount, int vType) {
    // Tested before the product, since -2 x -3 would pass as 6 points.
    if (uCount < 0 || vCount < 0) return false;
    // The 64-bit product keeps a grid such as 70000 x 70000 from overflowing before it is
    // compared.
    if (static_cast<std::int64_t>(uCount) * vCount > kVizMaxGeometryItems) return false;
    if (!KVizGeometryBase::InitControlPoints(uCount * vCount)) return false;
    // Counts and types change only after the base has accepted the points; the types are stored
    // unchecked.
    mUCount = uCount;
    mVCount = vCount;
    mUType = uType;
    mVType = vType;
    return true;
}

void KVizPatch::SetStep(int uStep, int vStep) {
    mUStep = uStep;
    mVStep = vStep;
}

void KVizPatch::SetClosed(bool u, bool v) {
    mUClosed = u;
    mVClosed = v;
}

void KVizPatch::SetUCapped(bool first, bool second) {
    mUCapped[0] = first;
    mUCapped[1] = second;
}

void KVizPatch::SetVCapped(bool first, bool second) {
    mVCapped[0] = first;
    mVCapped[1] = second;
}

// Leaves the base's control points in place, although the counts go to 0.
void KVizPatch::Reset() {
    mUType = mVType = eLinear;
    mUCount = mVCount = 0;
    mUStep = mVStep = 0;
    SetClosed(false, false);
    SetUCapped(false, false);
    SetVCapped(false, false);
    mSurfaceDisplay = 4;
}

KVizPatch& KVizPatch::operator=(const KVizPatch& other) {
    if (&other == this) return *this;
    Reset();
    mSurfaceDisplay = other.mSurfaceDisplay;
    SetStep(other.mUStep, other.mVStep);
    SetClosed(other.mUClosed, other.mVClosed);
    SetUCapped(other.mUCapped[0], other.mUCapped[1]);
    SetVCapped(other.mVCapped[0], other.mVCapped[1]);
    // Sizes the grid and sets counts and types before the base assignment brings over the geometry
    // part.
    InitControlPoints(other.mUCount, other.mUType, other.mVCount, other.mVType);
    KVizGeometry::operator=(other);
    return *this;
}

void KVizPatch::Destruct(bool recursive, bool dependents) {
    Reset();
    KVizGeometry::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizPatch::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizPatch* copy = Create(GetSdkManager(), GetName());
    if (copy) *copy = *this;
    return copy;
}

KVizObject_internal* KVizPatch::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizPatch::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizPatch::GetTypeName() const {
    return KString("Patch");
}

KStringList KVizPatch::GetTypeNameList() const {
    return KStringList();
}
