#pragma once

// A node whose frame turns without its children moving with it: cameras and lights are turned
// between the axes a file's readers look down and those of the scene, and that turn is no part of
// where their children stand.
#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"

class KVizNode;

// The turn (rows the axes, as a node's local matrix has them) that keeps a node's children in place
// when the node's post-rotation of pivot set 0 goes from `from` to `to` (Euler XYZ degrees, the
// order the node evaluates its post-rotation in).
KVizAffineMatrix KVizPostRotationChange(const KVizVec4& from, const KVizVec4& to);

// Every child of the node takes the turn after its own local transform (local' = local x turn):
// its translation, rotation offset and the translation curves of every take turn, its pre-rotation
// of pivot set 0 composes with the turn and its rotation becomes active. A child's animated
// translation turns exactly when the turn takes axes onto axes (quarter turns); false when a child
// has animated translation and the turn is another one (its curves are then left as they were).
bool KVizReframeChildren(KVizNode* node, const KVizAffineMatrix& turn);
