// The geometry: construction, deformers and clusters, pivot, copy and the node hooks. Shapes and
// their channels are in kviz_geometry_shapes.cpp.
#include "scene/kviz_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry_internal.h"
#include "scene/kviz_geometry_weighted_map.h"

// ---- mirror -------------------------------------------------------------------------------------

KPlug::TypeInfo& KVizGeometry_internal::GetTypeRecord() {
    // The static reference looks the record up on the first call, and later calls reuse it.
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizGeometry_internal");
    return record;
}

KVizGeometry_internal::KVizGeometry_internal(KVizObject* owner)
    : KVizNodeAttribute_internal(owner) {
    // The result is dropped on purpose: the call makes sure the record has been fetched by the
    // time a first mirror exists.
    GetTypeRecord();
}

KVizGeometry_internal::~KVizGeometry_internal() = default;

KPlug::TypeInfo* KVizGeometry_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

// ---- construction -------------------------------------------------------------------------------

namespace {

// Indexed by the EError codes, so the order must follow the enum. The null entry is eUnknownError
// (10), which has no text; it brings the table to the eErrorCount of 11 entries.
const char* const kGeometryErrors[KVizGeometry::eErrorCount] = {
    "Parameter out of range.",
    "Parameter is NULL.",
    "Material not found.",
    "Material already added.",
    "Texture not found.",
    "Texture already added.",
    "Shape already added.",
    "Shape name is invalid.",
    "Shape name is already used.",
    "No shape curve found.",
    nullptr,
};

// Pi divided by 180.
constexpr double kDegreesToRadians = 0.017453292519943295;

// p·P with the pivot's rows X, Y, Z and T; w is kept.
void TransformPoint(KVizVec4& p, const KVizAffineMatrix& m) {
    // The coordinates are read out first because the loop overwrites p while later columns still
    // need the old values. With identity axes and T = (10, 0, 0), the point (1, 2, 3) becomes (11,
    // 2, 3).
    const double x = p[0], y = p[1], z = p[2];
    for (int c = 0; c < 3; ++c) p[c] = x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c];
}

void TransformPoints(KVizVec4* points, int count, const KVizAffineMatrix& m) {
    for (int i = 0; i < count; ++i) TransformPoint(points[i], m);
}

// R = Rz·Ry·Rx on column vectors, from Euler XYZ angles in degrees; w is kept.
void RotateNormals(KVizVec4* normals, int count, const KVizVec4& degrees) {
    // The angles are the same for the whole array, so sines and cosines are worked out once,
    // before the loop.
    const double ax = degrees[0] * kDegreesToRadians, ay = degrees[1] * kDegreesToRadians,
                 az = degrees[2] * kDegreesToRadians;
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay),
                 cz = std::cos(az), sz = std::sin(az);
    for (int i = 0; i < count; ++i) {
        KVizVec4& n = normals[i];
        // Old values are kept aside, as each output component needs all three. A turn of 90
        // degrees about Z takes (1, 0, 0) to (0, 1, 0). Being a pure rotation, this leaves the
        // length of a normal unchanged, up to rounding.
        const double x = n[0], y = n[1], z = n[2];
        n[0] = cz * cy * x + (cz * sy * sx - sz * cx) * y + (cz * sy * cx + sz * sx) * z;
        n[1] = sz * cy * x + (sz * sy * sx + cz * cx) * y + (sz * sy * cx - cz * sx) * z;
        n[2] = -sy * x + cy * sx * y + cy * cx * z;
    }
}

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGeometry)

KVizGeometry::KVizGeometry(KVizSdkManagerBase* manager, const char* name)
    : KVizGeometryBase(manager, name) {}

KVizGeometry::~KVizGeometry() = default;

void KVizGeometry::Destruct(bool recursive, bool dependents) {
    ClearShapeList();
    KVizGeometryBase::Destruct(recursive, dependents);
}

bool KVizGeometry::OwnsSource(const KVizObject* source, bool /*recursive*/) const {
    // The source is dereferenced unchecked, so callers must pass a non-null object.
    return source->Is(KVizDeformer::ClassId) || source->Is(KVizGeometryWeightedMap::ClassId);
}

// ---- deformers ----------------------------------------------------------------------------------

int KVizGeometry::AddDeformer(KVizDeformer* deformer) {
    if (!deformer) return -1;
    // Read before connecting, because the connection itself raises the count: with two deformers
    // present, the new one answers 2.
    const int index = GetDeformerCount();
    return ConnectSrcObject(deformer) ? index : -1;
}

int KVizGeometry::GetDeformerCount() const {
    return GetSrcObjectCount(KVizDeformer::ClassId);
}

KVizDeformer* KVizGeometry::GetDeformer(int index) const {
    return static_cast<KVizDeformer*>(GetSrcObject(KVizDeformer::ClassId, index));
}

int KVizGeometry::GetDeformerCountOfType(int type) const {
    if (type == 0) return GetDeformerCount();
    int count = 0;
    for (int i = 0; i < GetDeformerCount(); ++i) {
        const KVizDeformer* deformer = GetDeformer(i);
        if (deformer && deformer->GetDeformerType() == type) ++count;
    }
    return count;
}

KVizDeformer* KVizGeometry::GetDeformerOfType(int index, int type) {
    KVizDeformer* found = nullptr;
    if (type == 0) {
        found = GetDeformer(index);
    } else if (index >= 0) {
        // Counts only deformers of the wanted type. A negative index never gets here and ends in
        // the error below.
        int seen = 0;
        for (int i = 0; i < GetDeformerCount() && !found; ++i) {
            KVizDeformer* deformer = GetDeformer(i);
            // The increment is reached only when the type matches, so seen is the position among
            // matches. For types 1, 2, 1 and a request for index 1 of type 1, the first deformer
            // leaves seen at 1, the second is skipped and the third is the answer.
            if (deformer && deformer->GetDeformerType() == type && seen++ == index) {
                found = deformer;
            }
        }
    }
    if (!found) GetError().SetLastError(eParameterOutOfRange);
    return found;
}

KVizDeformer* KVizGeometry::RemoveDeformer(int index) {
    KVizDeformer* deformer = GetDeformer(index);
    if (!deformer) {
        GetError().SetLastError(eParameterOutOfRange);
        return nullptr;
    }
    // Only the connection is undone; the caller receives a live object and decides its fate, as
    // CopyDeformers does by destroying it.
    DisconnectSrcObject(deformer);
    return deformer;
}

int KVizGeometry::AddCluster(KVizCluster* cluster) {
    if (!cluster) return -1;
    // Clusters are reached through the first skin alone, here and in GetClusterCount and
    // GetCluster, so clusters of further skins are not seen by these methods.
    auto* skin = static_cast<KVizSkin*>(GetSrcObject(KVizSkin::ClassId, 0));
    if (!skin) {
        skin = KVizSkin::Create(GetSdkManager(), "");
        if (!skin || !ConnectSrcObject(skin)) return -1;
    }
    const int index = skin->GetClusterCount();
    return skin->ConnectSrcObject(cluster) ? index : -1;
}

int KVizGeometry::GetClusterCount() const {
    const auto* skin = static_cast<const KVizSkin*>(GetSrcObject(KVizSkin::ClassId, 0));
    return skin ? skin->GetClusterCount() : 0;
}

KVizCluster* KVizGeometry::GetCluster(int index) const {
    const auto* skin = static_cast<const KVizSkin*>(GetSrcObject(KVizSkin::ClassId, 0));
    return skin ? skin->GetCluster(index) : nullptr;
}

void KVizGeometry::CopyDeformers(const KVizGeometry& other) {
    // Without this check a copy onto itself would destroy the very deformers it is about to clone.
    if (&other == this) return;
    // Always takes index 0, since the remaining deformers move down after each removal. Each one
    // is disconnected before it is destroyed.
    while (GetDeformerCount() > 0) {
        if (KVizDeformer* deformer = RemoveDeformer(0)) deformer->Destroy(false, false);
    }
    for (int i = 0; i < other.GetDeformerCount(); ++i) {
        KVizDeformer* deformer = other.GetDeformer(i);
        // A deformer that cannot be cloned is skipped, so this geometry may end up with fewer
        // deformers than the other and with shifted indexes.
        auto* clone = deformer ? dynamic_cast<KVizDeformer*>(deformer->Clone(2)) : nullptr;
        if (clone) AddDeformer(clone);
    }
}

// ---- pivot --------------------------------------------------------------------------------------

namespace {

const KVizAffineMatrix& IdentityPivot() {
    // One shared instance serves every geometry without a stored pivot, which lets PivotToRead
    // hand out a reference in both cases.
    static const KVizAffineMatrix identity;
    return identity;
}

// The part a stored pivot takes (its fourth column is always the identity's), bit for bit: a
// pivot of -0 entries is kept as given.
bool IsIdentityPivot(const KVizAffineMatrix& matrix) {
    const KVizAffineMatrix& identity = IdentityPivot();
    for (int r = 0; r < 4; ++r) {
        // Compares the first three doubles of each row and leaves out the fourth column.
        if (std::memcmp(matrix[r], identity[r], 3 * sizeof(double)) != 0) return false;
    }
    return true;
}

}  // namespace

KErrorState& KVizGeometry::GetError() {
    // Any call allocates the state, even one that only wants to look; GetLastErrorString tests
    // mError directly and so avoids that.
    if (!mError) mError = std::make_unique<KErrorState>(kGeometryErrors, eErrorCount);
    return *mError;
}

const KVizAffineMatrix& KVizGeometry::PivotToRead() const {
    // The reference may point into mPivot, so it must not be kept across StorePivot or ResetPivot.
    return mPivot ? *mPivot : IdentityPivot();
}

void KVizGeometry::StorePivot(const KVizAffineMatrix& matrix) {
    // Keeps the rule that a null mPivot means identity: storing an identity frees the matrix, and
    // an existing block is reused for other values. The argument may be *mPivot itself, as it is
    // not read again after the reset.
    if (IsIdentityPivot(matrix)) {
        mPivot.reset();
    } else if (mPivot) {
        *mPivot = matrix;
    } else {
        mPivot = std::make_unique<KVizAffineMatrix>(matrix);
    }
}

KVizAffineMatrix& KVizGeometry::GetPivot(KVizAffineMatrix& out) const {
    out = PivotToRead();
    return out;
}

void KVizGeometry::SetPivot(const KVizAffineMatrix& matrix) {
    StorePivot(matrix);
}

void KVizGeometry::CopyPivot(const KVizGeometry& other) {
    // When other is this geometry, a stored pivot is simply assigned to itself.
    StorePivot(other.PivotToRead());
}

void KVizGeometry::ApplyPivot() {
    // The stored pivot stays in place, so a second call would transform the points once more.
    TransformByMatrix(PivotToRead());
}

void KVizGeometry::ApplyPivot(const KVizAffineMatrix& pivot, const KVizAffineMatrix& delta) {
    StorePivot(pivot);
    // Meant for points that already carry the old pivot. If that moved by (1, 0, 0) and the new
    // one moves by (3, 0, 0), delta moves by (2, 0, 0) and a point at (5, 0, 0) goes to (7, 0, 0).
    TransformByMatrix(delta);
}

void KVizGeometry::TransformByMatrix(const KVizAffineMatrix& matrix) {
    const int count = GetControlPointsCount();
    // Without points the pointer is null but the count is 0, so nothing is dereferenced.
    TransformPoints(GetControlPoints(), count, matrix);
    for (KVizGeometryBase* shape : Shapes().mShapes) {
        if (!shape) continue;
        // A shape should hold as many points as its geometry; one that does not is only
        // transformed as far as both go.
        const int shared = std::min(count, shape->GetControlPointsCount());
        // With 8 points here and 6 in the shape, 6 are transformed; the other way round, the
        // shape's last 2 stay as they were.
        TransformPoints(shape->GetControlPoints(), shared, matrix);
    }
    // Normals take the rotation angles only, so translation and scaling in the matrix do not reach
    // them.
    if (KVizVec4* normals = GetNormals()) RotateNormals(normals, GetNormalsCount(), matrix.GetR());
}

// ---- copy ---------------------------------------------------------------------------------------

KVizGeometry& KVizGeometry::operator=(const KVizGeometry& other) {
    if (&other == this) return *this;
    // The base brings over layers and control points, then each helper replaces one part of this
    // geometry's own state. The error state is not among the parts copied.
    KVizGeometryBase::operator=(other);
    CopyDeformers(other);
    CopyShapes(other);
    CopyPivot(other);
    return *this;
}
