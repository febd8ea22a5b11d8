// Baking a node's inherit type into plain keyframer transforms (see the header).
#include <algorithm>
#include <cmath>

#include "core/math/kviz_transform_data.h"
#include "formats/3ds/kviz_writer_3ds_placement_internal.h"

namespace k3ds_writer {

namespace {

// Below this a scaling axis counts as collapsed, as the scene's own evaluation has it.
constexpr double kCollapsed = 1e-12;

// A node's placement as the scene composes it: global rotation, global scaling (with the shear a
// parent's scaling may give) and the whole matrix.
struct World {
    KVizAffineMatrix mRotation;
    KVizAffineMatrix mScaling;
    KVizAffineMatrix mMatrix;
};

void SetDiagonal(KVizAffineMatrix& m, const KVizVec4& d) {
    m.SetIdentity();
    for (int i = 0; i < 3; ++i) m[i][i] = d[i];
}

// Places one node below its parent; a null parent means the top of the chain. The scaling is
// applied before the rotation, and row 3 of the matrix holds the translation.
World ChildWorld(const World* parent, const KVizVec4& t, const KVizVec4& r, const KVizVec4& s,
                 int inheritType, const KVizVec4& parentLocalScaling) {
    World world;
    KVizAffineMatrix rl, sl;
    KVizAffineMatrix::SetRFromEuler(rl, r[0], r[1], r[2]);
    SetDiagonal(sl, s);
    world.mScaling = sl;
    KVizVec4 translation = t;
    if (parent) {
        // Points are row vectors, so the factor on the left acts first: the node's own rotation,
        // then the parent's.
        world.mRotation = Compose(rl, parent->mRotation);
        KVizTransformData data;
        data.mInheritType = inheritType;
        KVizVec4 collapsed = parentLocalScaling;
        for (int i = 0; i < 3; ++i) {
            // Nearly collapsed axes are handed on as exact zeros: 1e-13 becomes 0, while 1e-11
            // stays.
            if (std::fabs(collapsed[i]) < kCollapsed) collapsed[i] = 0.0;
        }
        data.ComposeInheritedScaling(world.mScaling, parent->mScaling, sl, rl, collapsed);
        // The translation goes through the parent's whole matrix whatever the inherit type; that
        // type affects only the scaling.
        translation = parent->mMatrix.MultT(t);
    } else {
        world.mRotation = rl;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double value = 0.0;
            // Type 0 takes just the diagonal of the scaling, while the other types multiply by the
            // full matrix and keep its shear. For a node without a parent the scaling is diagonal
            // and both forms agree.
            if (inheritType == 0) {
                value = world.mRotation[i][j] * world.mScaling[i][i];
            } else {
                for (int k = 0; k < 3; ++k) value += world.mScaling[i][k] * world.mRotation[k][j];
            }
            world.mMatrix[i][j] = value;
        }
    }
    for (int j = 0; j < 3; ++j) world.mMatrix[3][j] = translation[j];
    return world;
}

double Dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Translation, Euler rotation and scaling nearest to the matrix: the scaling is the length of each
// axis, the rotation the axes made orthogonal again (X kept, then Y, then Z from both).
void Decompose(const KVizAffineMatrix& m, KVizVec4 out[3]) {
    out[0] = m.GetT();
    out[2] = m.GetS();
    double u[3][3];
    for (int i = 0; i < 3; ++i) {
        // A collapsed axis cannot be divided back to unit length, so the rotation is taken from
        // the matrix as it stands. Translation and scaling are already set.
        if (std::fabs(out[2][i]) < kCollapsed) {
            out[1] = m.GetR();
            return;
        }
        for (int j = 0; j < 3; ++j) u[i][j] = m[i][j] / out[2][i];
    }
    auto normalise = [](double v[3]) {
        const double length = std::sqrt(Dot(v, v));
        if (length > kCollapsed) {
            for (int j = 0; j < 3; ++j) v[j] /= length;
        }
    };
    normalise(u[0]);
    // Removes from Y what lies along X. With X = (1, 0, 0) and Y = (0.6, 0.8, 0), 0.6 is taken off
    // and Y becomes (0, 1, 0) once normalised.
    const double along = Dot(u[1], u[0]);
    for (int j = 0; j < 3; ++j) u[1][j] -= along * u[0][j];
    normalise(u[1]);
    // Z is the cross product of X and Y, so the matrix's own third axis, with any shear in it,
    // does not enter the rotation.
    u[2][0] = u[0][1] * u[1][2] - u[0][2] * u[1][1];
    u[2][1] = u[0][2] * u[1][0] - u[0][0] * u[1][2];
    u[2][2] = u[0][0] * u[1][1] - u[0][1] * u[1][0];
    KVizAffineMatrix rotation;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) rotation[i][j] = u[i][j];
    }
    out[1] = rotation.GetR();
}

KVizAffineMatrix TRS(const KVizVec4& t, const KVizVec4& r, const KVizVec4& s) {
    KVizAffineMatrix m;
    m.SetTRS(t, r, s);
    return m;
}

}  // namespace

KVizAffineMatrix AffineInverse(const KVizAffineMatrix& m) {
    const auto& a = m.mData;
    const double determinant = m.Determinant3x3();
    KVizAffineMatrix inverse;
    // Rejects zero, infinite and NaN determinants but not merely small ones: a uniform scale of
    // 1e-50 has the determinant 1e-150 and is still inverted. A rejected matrix leaves the 3x3
    // part as constructed.
    if (std::isfinite(determinant) && std::fabs(determinant) > 1e-300) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // The cofactor of (c, r), over the determinant.
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                // The cyclic indices already carry the alternating sign of the cofactors, so none
                // is applied here.
                inverse[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / determinant;
            }
        }
    }
    // p' = p·M + t, so p = (p' - t)·M⁻¹.
    for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) sum += a[3][k] * inverse[k][c];
        inverse[3][c] = -sum;
    }
    return inverse;
}

// Applies a first and then b. If a moves by (1, 0, 0) and b doubles and moves by (0, 5, 0), the
// result moves by (2, 5, 0).
KVizAffineMatrix Compose(const KVizAffineMatrix& a, const KVizAffineMatrix& b) {
    KVizAffineMatrix out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            double value = i == 3 ? b[3][j] : 0.0;
            for (int k = 0; k < 3; ++k) value += a[i][k] * b[k][j];
            out[i][j] = value;
        }
    }
    return out;
}

// Walks the chain from the topmost node down, and the members end up describing its last link. One
// time is cached, so reading all nine channels at a frame costs a single walk.
void Placement::Evaluate(KTime time) {
    if (mEvaluated && mTime == time) return;
    World world;
    const World* parent = nullptr;
    KVizAffineMatrix written;  // what the file composes for the parent
    KVizVec4 parentScaling(1.0, 1.0, 1.0);
    for (const PlacementLink& link : mChain) {
        KVizVec4 own[3];
        const KVizWriter3DS::Channel* channels[3] = {link.mT, link.mR, link.mS};
        for (int part = 0; part < 3; ++part) {
            for (int axis = 0; axis < 3; ++axis) own[part][axis] = channels[part][axis].At(time);
        }
        // The parent pointer refers to this same variable. ChildWorld builds its result
        // separately, so the parent's values are read before the assignment replaces them.
        world = ChildWorld(parent, own[0], own[1], own[2], link.mInheritType, parentScaling);
        parent = &world;
        // Solved so that this matrix, followed by what the file composes for the parent, gives the
        // scene's placement.
        mVertexMatrix = Compose(world.mMatrix, AffineInverse(written));
        mOwnMatrix = TRS(own[0], own[1], own[2]);
        if (link.mBaked) {
            Decompose(mVertexMatrix, mWritten);
        } else {
            std::copy(own, own + 3, mWritten);
        }
        // Built from the values actually written, not from the exact matrix. What Decompose could
        // not express, such as shear, is thus taken into account when the next link is solved.
        written = Compose(TRS(mWritten[0], mWritten[1], mWritten[2]), written);
        // Updated only now, because ChildWorld needs the scaling of the link above.
        parentScaling = own[2];
    }
    mEvaluated = true;
    mTime = time;
}

double Placement::Value(KTime time, int part, int axis) {
    Evaluate(time);
    return mWritten[part][axis];
}

// The reference points at a member that the next evaluation at another time overwrites, so copy it
// to keep it.
const KVizAffineMatrix& Placement::VertexMatrix(KTime time) {
    Evaluate(time);
    return mVertexMatrix;
}

bool Placement::DiffersFromOwnValues(KTime time) {
    Evaluate(time);
    // The tolerance grows with the largest entry but starts from 1: a translation of 1000 allows
    // differences up to 1e-6.
    double size = 1.0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) size = std::max(size, std::fabs(mOwnMatrix[i][j]));
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (std::fabs(mVertexMatrix[i][j] - mOwnMatrix[i][j]) > 1e-9 * size) return true;
        }
    }
    return false;
}

}  // namespace k3ds_writer
