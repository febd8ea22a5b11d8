#pragma once

// What the envelope, effector and custom-parameter passes share: host global matrices as the
// SDK's matrices, the test of a node that stands for a host object, the transform curves of a
// take node and the keys that plotting writes.
#include "core/math/kviz_affine_matrix.h"
#include "core/support/ktime.h"
#include "platform/halvex/halvex_host.h"

class KFCurve;
class KVizNode;
class KVizTakeNode;
class PluginNode;

// The object's global matrix: its static kinematic state or its current transform.
KVizAffineMatrix HostGlobalMatrix(const Halvex::CRef& object, bool useStatic);
void SetHostGlobalMatrix(const Halvex::CRef& object, const KVizAffineMatrix& matrix, bool useStatic);
bool HostHasStaticState(const Halvex::CRef& object);

// The plug-in node bound to a host object that is not the host scene itself; null otherwise.
PluginNode* HostBoundNode(KVizNode* node);

// Translation X, Y, Z, rotation X, Y, Z, scaling X, Y, Z; null entries for channels the take
// node lacks (all null for a null take node).
constexpr int kTransformCurveCount = 9;
void GetTransformCurves(KVizTakeNode* takeNode, KFCurve* out[kTransformCurveCount]);

// A plotted key: cubic, automatic tangents with flat slopes, weights of one third, the value in
// single precision; a key at that time is replaced.
void InsertPlottedKey(KFCurve& curve, KTime time, double value);

// The nine values of a matrix in the order of the transform curves: translation, XYZ Euler
// rotation in degrees, scaling.
void DecomposeForCurves(const KVizAffineMatrix& matrix, double out[kTransformCurveCount]);

// Whether a frame rate can time sampling: finite, positive, and no faster than one time tick a
// frame (a faster one gives a sampling period of 0; the host gives an infinite rate as the
// largest float).
bool IsUsableFrameRate(double rate);
// The rate itself when usable, else 30 frames per second.
double UsableFrameRate(double rate);
