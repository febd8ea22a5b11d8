// The import's master scale on the root node and its "Viz_Root" nodes, and the pivot sets made
// ready for the conversion into the host's pivot set.
#include <algorithm>
#include <cmath>

#include "animation/kviz_kfcurve_filters.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_user_notification.h"
#include "core/support/ktime.h"
#include "plugin/converters/node_walk.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/import/import_converter.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_reframe.h"

namespace {

constexpr double kVectorTolerance = 1e-6;

bool IsZero(const KVizVec4& v) {
    return std::abs(v[0]) <= kVectorTolerance && std::abs(v[1]) <= kVectorTolerance && std::abs(v[2]) <= kVectorTolerance;
}

template <typename List>
bool Listed(const List& list, const KVizNode* node) {
    return std::find(list.begin(), list.end(), node) != list.end();
}

PluginNode* AsPluginNode(KVizNode* node) { return dynamic_cast<PluginNode*>(node); }

// A camera looks down its X axis in the host, a light down its Z axis; without a look-at target
// the file's orientation is turned onto that axis in the post-rotation. A node turns by its
// post-rotation in XYZ order whatever its own rotation order: the turn is composed in that order
// too, or a node in another order would come back turned.
void TurnOntoHostAxis(KVizNode* node) {
    const bool camera = node->GetCamera() != nullptr;
    const KVizVec4 turn = camera ? KVizVec4(0, 90, 0) : KVizVec4(90, 0, 0);
    const KVizVec4 own = node->GetPostRotation(0);
    KVizAffineMatrix post, turnMatrix;
    KVizAffineMatrix::SetRFromEuler(post, own[0], own[1], own[2]);
    KVizAffineMatrix::SetRFromEuler(turnMatrix, turn[0], turn[1], turn[2]);
    post = post * turnMatrix;
    KVizVec4 euler;
    MatrixToEulerOrder(euler, post, 0);
    node->SetPostRotation(0, euler);
    node->SetRotationActive(true);
    // The turn is the camera's or light's own: its children keep standing where the file has them.
    KVizReframeChildren(node, KVizPostRotationChange(own, euler));
}

// An aimed camera or light looks where its direction constraint turns it; its own angles are
// what its children stand in. A post-rotation (a reader's turn between a file's axes and the
// scene's) goes into the children, so that the host object's angles alone are that frame.
void FoldPostRotationIntoChildren(KVizNode* node) {
    const KVizVec4 own = node->GetPostRotation(0);
    if (IsZero(own)) return;
    const KVizVec4 none(0, 0, 0);
    node->SetPostRotation(0, none);
    KVizReframeChildren(node, KVizPostRotationChange(own, none));
}

}  // namespace

void ImportConverter::PrepareMasterScale(KVizNode* root) {
    if (!root) return;
    const double m = static_cast<double>(Option(ImportOption::kMasterScale));
    KVizAffineMatrix scale;
    scale.SetTRS(KVizVec4(0, 0, 0), KVizVec4(0, 0, 0), KVizVec4(m, m, m));
    const bool identity = scale == KVizAffineMatrix();
    mScaledTopNodes.clear();
    for (int i = 0; i < root->GetChildCount(); ++i) {
        PluginNode* child = AsPluginNode(root->GetChild(i));
        if (!child || !KVizIsVizRootNode(child)) continue;
        if (child->EvaluateGlobalTransform() == KVizAffineMatrix()) {
            for (int j = 0; j < child->GetChildCount(); ++j)
                if (PluginNode* grandChild = AsPluginNode(child->GetChild(j))) mScaledTopNodes.push_back(grandChild);
            mIdentityVizRoots.push_back(child);
        } else {
            mScaledTopNodes.push_back(child);
        }
    }
    root->SetLclTranslation(scale.GetT());
    root->SetLclRotation(scale.GetR());
    root->SetLclScaling(scale.GetS());
    mMasterScale.reset(identity ? nullptr : new KVizAffineMatrix(scale));
}

void ImportConverter::ApplyMasterScale(KVizNode* root) {
    if (!root || !mMasterScale) return;
    PluginNode* group = nullptr;
    std::vector<KVizNode*> moved;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        PluginNode* child = AsPluginNode(root->GetChild(i));
        if (!child) continue;
        const bool listed =
            Listed(mScaledTopNodes, child) || (KVizIsVizRootNode(child) && Listed(mIdentityVizRoots, child));
        if (!child->IsHostObjectKept() && listed) {
            if (!group && (group = NewPluginNode("Viz_Root")) != nullptr) {
                group->SetLclTranslation(mMasterScale->GetT());
                group->SetLclRotation(mMasterScale->GetR());
                group->SetLclScaling(mMasterScale->GetS());
            }
            moved.push_back(child);
        } else if (KVizIsVizRootNode(child)) {
            KVizTakeNode* take = child->GetCurrentTakeNode();
            KFCurveNode* curves = take ? take->GetKFCurveNode() : nullptr;
            auto* filter = KVizKFCurveFilterMatrixConverter::Create(mManager.get(), "");
            if (!curves || !filter) continue;
            const double rate = UsableFrameRate(static_cast<double>(Option(ImportOption::kResamplingRate)), Notification());
            KTime period;
            period.SetSeconds(1.0 / rate);
            filter->SetResamplingPeriod(period);
            filter->SetGenerateLastKeyAtStopTime(true);
            filter->SetApplyUnroll(false);
            filter->SetExtraOption(false);
            filter->SetApplyConstantKeyReducer(true);
            filter->SetSourceMatrix(7, *mMasterScale);
            filter->Apply(*curves, true);
        }
    }
    if (!group) return;
    for (KVizNode* node : moved) group->AddChild(node);
    root->AddChild(group);
}

void ImportConverter::PreparePivots(KVizNode* root) {
    WalkNodeTree(root, [this](KVizNode* node) {
        PreparePivotsOf(node);
        return true;
    });
}

void ImportConverter::PreparePivotsOf(KVizNode* node) {
    node->SetPivotState(0, 0);
    node->SetPivotState(1, 0);
    const KVizVec4 zero(0, 0, 0);
    node->SetPostRotation(1, zero);
    node->SetPreRotation(1, zero);
    node->SetRotationOffset(1, zero);
    node->SetScalingOffset(1, zero);
    node->SetRotationPivot(1, zero);
    node->SetScalingPivot(1, zero);
    int order = 0;
    node->GetRotationOrder(0, order);
    node->SetRotationOrder(1, order >= 0 && order <= 5 ? order : 0);
    if (node->GetCamera() || node->GetLight()) {
        if (node->GetLookAtTarget()) {
            FoldPostRotationIntoChildren(node);
        } else {
            TurnOntoHostAxis(node);
        }
    }
    KVizNodeLimitSet& limits = node->GetLimits();
    const bool rotationSpaceMatters =
        !IsZero(node->GetPreRotation(0)) || !IsZero(node->GetPostRotation(0)) ||
        (order != 0 && limits.GetRotationLimitActive() && limits.GetRotationLimits().GetLimitSomethingActive());
    if (node->GetUseRotationSpaceForLimitOnly(0) && rotationSpaceMatters) {
        limits.SetRotationLimitActive(false);
        if (KVizUserNotification* notification = Notification()) notification->AddDetail(kMessageRotationSpace, KString(node->GetName()));
    }
}
