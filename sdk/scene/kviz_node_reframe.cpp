#include "scene/kviz_node_reframe.h"

#include <array>
#include <cmath>
#include <memory>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "scene/kviz_node.h"

namespace {

using Rows = std::array<std::array<double, 3>, 3>;

constexpr double kAxisTolerance = 1e-9;

Rows RowsOf(const KVizAffineMatrix& m) {
    Rows out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = m.mData[r][c];
    return out;
}

Rows RotationRows(const KVizVec4& euler) {
    KVizAffineMatrix m;
    KVizAffineMatrix::SetRFromEuler(m, euler[0], euler[1], euler[2]);
    return RowsOf(m);
}

// a then b, for row vectors.
Rows Then(const Rows& a, const Rows& b) {
    Rows out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) out[r][c] += a[r][k] * b[k][c];
    return out;
}

Rows Transposed(const Rows& a) {
    Rows out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = a[c][r];
    return out;
}

KVizVec4 Turned(const KVizVec4& v, const Rows& turn) {
    KVizVec4 out(0.0, 0.0, 0.0, v[3]);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[c] += v[r] * turn[r][c];
    return out;
}

KVizVec4 EulerOf(const Rows& rows) {
    KVizAffineMatrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.mData[r][c] = rows[r][c];
    KVizVec4 euler;
    KVizAffineMatrix::GetREulerOrder(0, euler, m);
    euler[3] = 0.0;
    return euler;
}

bool IsZero(const KVizVec4& v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

// Which axis each new axis comes from and with which sign, when the turn takes axes onto axes.
struct AxisMap {
    int from[3] = {0, 1, 2};
    double sign[3] = {1.0, 1.0, 1.0};
};

bool AxesOntoAxes(const Rows& turn, AxisMap& map) {
    for (int c = 0; c < 3; ++c) {
        int found = -1;
        for (int r = 0; r < 3; ++r) {
            const double v = turn[r][c];
            if (std::fabs(std::fabs(v) - 1.0) <= kAxisTolerance) {
                if (found >= 0) return false;
                found = r;
                map.sign[c] = v > 0.0 ? 1.0 : -1.0;
            } else if (std::fabs(v) > kAxisTolerance) {
                return false;
            }
        }
        if (found < 0) return false;
        map.from[c] = found;
    }
    return true;
}

void Negate(KFCurve& curve) {
    curve.SetDefaultValue(-curve.GetDefaultValue());
    curve.KeyModifyBegin();
    for (int i = 0; i < curve.GetKeyCount(); ++i) {
        curve.KeyMultValue(i, -1.0f);
        curve.KeyMultTangent(i, -1.0f);
    }
    curve.KeyModifyEnd();
}

// The take's translation curves turned; false when they are animated and cannot be moved.
bool TurnTranslationCurves(KVizTakeNode& take, const Rows& turn) {
    KFCurve* curves[3] = {take.GetTranslationXCurve(), take.GetTranslationYCurve(), take.GetTranslationZCurve()};
    if (!curves[0] || !curves[1] || !curves[2]) return true;
    const bool animated = curves[0]->GetKeyCount() > 0 || curves[1]->GetKeyCount() > 0 || curves[2]->GetKeyCount() > 0;
    AxisMap map;
    if (!AxesOntoAxes(turn, map)) {
        if (animated) return false;
        const KVizVec4 turned = Turned(
            KVizVec4(curves[0]->GetDefaultValue(), curves[1]->GetDefaultValue(), curves[2]->GetDefaultValue()), turn);
        for (int c = 0; c < 3; ++c) curves[c]->SetDefaultValue(static_cast<float>(turned[c]));
        return true;
    }
    std::unique_ptr<KFCurve> copies[3];
    for (int c = 0; c < 3; ++c) {
        copies[c] = std::make_unique<KFCurve>();
        copies[c]->CopyFrom(*curves[c]);
    }
    for (int c = 0; c < 3; ++c) {
        curves[c]->CopyFrom(*copies[map.from[c]]);
        if (map.sign[c] < 0.0) Negate(*curves[c]);
    }
    return true;
}

bool ReframeChild(KVizNode& child, const Rows& turn) {
    // A node whose rotation space does not count turns by plain XYZ angles: its order and pre-
    // and post-rotation play no part until the turn makes the space count.
    if (!child.GetRotationActive() || child.GetUseRotationSpaceForLimitOnly(0)) {
        child.SetPreRotation(0, KVizVec4());
        child.SetPostRotation(0, KVizVec4());
        child.SetRotationOrder(0, 0);
    }
    child.SetPreRotation(0, EulerOf(Then(RotationRows(child.GetPreRotation(0)), turn)));
    // The rotation pivot stays where it is in the child's frame; the offset makes up the difference.
    const KVizVec4 pivot = child.GetRotationPivot(0), offset = child.GetRotationOffset(0);
    if (!IsZero(pivot) || !IsZero(offset)) {
        const KVizVec4 turnedOffset = Turned(offset, turn), turnedPivot = Turned(pivot, turn);
        child.SetRotationOffset(0, KVizVec4(turnedOffset[0] + turnedPivot[0] - pivot[0], turnedOffset[1] + turnedPivot[1] - pivot[1],
                                            turnedOffset[2] + turnedPivot[2] - pivot[2], 1.0));
    }
    child.SetRotationActive(true);
    // The translation property shows the current take's defaults: it is read before the curves
    // turn and written after, so that it turns once.
    KVizVec4 translation;
    child.GetLclTranslation(translation);
    bool moved = true;
    for (int i = 0; i < child.GetTakeNodeCount(); ++i)
        if (KVizTakeNode* take = child.GetTakeNode(i)) moved = TurnTranslationCurves(*take, turn) && moved;
    child.SetLclTranslation(Turned(translation, turn));
    return moved;
}

}  // namespace

KVizAffineMatrix KVizPostRotationChange(const KVizVec4& from, const KVizVec4& to) {
    const Rows turn = Then(Transposed(RotationRows(from)), RotationRows(to));
    KVizAffineMatrix out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.mData[r][c] = turn[r][c];
    return out;
}

bool KVizReframeChildren(KVizNode* node, const KVizAffineMatrix& turn) {
    if (!node) return true;
    const Rows rows = RowsOf(turn);
    bool moved = true;
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (KVizNode* child = node->GetChild(i)) moved = ReframeChild(*child, rows) && moved;
    return moved;
}
