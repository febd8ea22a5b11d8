#pragma once
// Posing a geometry for export by its shapes and its skin, for the writers of formats that keep
// only the posed points (OBJ, DXF). The operations work on point arrays of the caller: the
// geometry itself is never changed.
//
// A point array may hold one point per control point, or points that each belong to a control
// point through a map (controlPoints[k] is the control point of point k; null means point k
// belongs to control point k), such as normal tips per polygon vertex. Points whose control
// point the geometry does not have keep their place.
//
// Products of matrices follow the SDK's convention: A * B transforms by B first, then by A.

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"

class KVizGeometry;
class KVizNode;

// Blends the shapes into the points: each shape's displacement from the points as they were on
// entry, weighted by the default value of its channel, is added, so the shapes add up whatever
// their order. A shape moves only the control points it has.
void KVizExportApplyShapes(KVizGeometry* geometry, KVizVec4* points, int count,
                           const int* controlPoints = nullptr);

// Moves the points by the clusters of the geometry's first skin, following the link mode of its
// first cluster (0 normalized by the total weight, 1 "Additive", 2 "Total1"). global is the
// global matrix of the geometry's node. Clusters without a link node and pairs naming no control
// point are skipped; points without weight keep their place.
void KVizExportApplySkin(const KVizAffineMatrix& global, KVizGeometry* geometry, KVizVec4* points,
                         int count, const int* controlPoints = nullptr);

// The node's "Lcl Translation", "Lcl Rotation" (XYZ, degrees) and "Lcl Scaling" as a matrix.
KVizAffineMatrix KVizExportLocalMatrix(KVizNode* node);
// The local matrices of the node and of its ancestors up to the root, the node's applied first.
// Pivots, pre- and post-rotations and inheritance types play no part.
KVizAffineMatrix KVizExportGlobalMatrix(KVizNode* node);

// Every one of the 16 elements times s.
void KVizExportScaleMatrix(KVizAffineMatrix& matrix, double s);
// s added to the four diagonal elements.
void KVizExportAddToDiagonal(KVizAffineMatrix& matrix, double s);
// The other matrix added element by element.
void KVizExportAddMatrix(KVizAffineMatrix& matrix, const KVizAffineMatrix& other);
