#pragma once
// Where a 3DS reader puts a node: the keyframer composes plain matrices, a child's local
// translation, rotation and scaling after its parent's whole matrix. A scene node may inherit its
// parent's scaling otherwise (its inherit type: RrSs keeps the parent's scaling off its own
// rotation, Rrs drops the parent's own scaling), so a rotated child of a parent scaled unevenly
// would land elsewhere. For such nodes the writer bakes the difference: the local values it
// writes are those that, composed plainly with what it wrote for the parents, put the node where
// the scene has it; what no such values can hold (the shear) goes into the mesh's vertices.
//
// The scene's rotation and scaling pivots, offsets and pre- and post-rotations play no part, as
// elsewhere in the writer.
#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"
#include "core/support/ktime.h"
#include "formats/3ds/kviz_writer_3ds.h"

class KVizNode;

namespace k3ds_writer {

// p·M⁻¹ for any invertible affine M (shear included); a singular 3x3 part gives the identity's
// 3x3 part so that a collapsed node stays where its translation puts it.
KVizAffineMatrix AffineInverse(const KVizAffineMatrix& m);
// Standard product a·b over all four rows: a row vector goes through a, then b.
KVizAffineMatrix Compose(const KVizAffineMatrix& a, const KVizAffineMatrix& b);

// One node of a chain from the top of a keyframer hierarchy (a node right below the scene's root
// or a "Viz_Roo" node) down to the node being placed.
struct PlacementLink {
    KVizNode* mNode = nullptr;
    KVizWriter3DS::Channel mT[3], mR[3], mS[3];  // its own values, as the scene holds them
    int mInheritType = 1;
    bool mBaked = false;  // its written values are baked rather than its own
    // It and every link above it scale by exactly 1 at all times: no inherit type below it can
    // put a node elsewhere than plain matrices do.
    bool mUnitScales = false;
};

class Placement {
public:
    explicit Placement(std::vector<PlacementLink> chain) : mChain(std::move(chain)) {}
    // The local value written at a time: part 0 translation, 1 rotation (Euler degrees), 2 scaling.
    double Value(KTime time, int part, int axis);
    // The matrix the last node's mesh points go through into the file at a time: its exact local
    // transform relative to what the file composes for its parent.
    const KVizAffineMatrix& VertexMatrix(KTime time);
    // Whether the last node's own values, written as they are, would put it elsewhere at a time.
    bool DiffersFromOwnValues(KTime time);
    const std::vector<PlacementLink>& Chain() const { return mChain; }

private:
    void Evaluate(KTime time);

    std::vector<PlacementLink> mChain;
    bool mEvaluated = false;
    KTime mTime;
    KVizVec4 mWritten[3];
    KVizAffineMatrix mVertexMatrix;
    KVizAffineMatrix mOwnMatrix;
};

}  // namespace k3ds_writer
