// A node's local T, R, S (with limits) and its global matrix, for the default take and for the
// current take at a time, with their caches.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "animation/kfcurve_filter_matrix_converter.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/plug/kplug_connection_list.h"
#include "scene/kviz_node.h"
#include "scene/kviz_channel_float_internal.h"
#include "scene/kviz_node_internal.h"

namespace {

using Cache = KVizNodeEvalCache;

const char* const kChannelNames[Cache::eChannelCount] = {"T", "R", "S"};
const int kChannelProperties[Cache::eChannelCount] = {
    KVizNode_internal::eLclTranslation, KVizNode_internal::eLclRotation,
    KVizNode_internal::eLclScaling};

// Below this a parent's scale component counts as collapsed: inheriting its reciprocal would
// blow the child's scaling up to infinity and NaN down the hierarchy.
constexpr double kCollapsedScale = 1e-12;

// out = a·b over the 3x3 parts (a applies first to a row vector); out must be neither.
void Mul3(KVizAffineMatrix& out, const KVizAffineMatrix& a, const KVizAffineMatrix& b) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
}

// The row vector v·M over the 3x3 part.
KVizVec4 MulVector(const KVizVec4& v, const KVizAffineMatrix& m) {
    KVizVec4 out;
    for (int j = 0; j < 3; ++j) out[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j];
    return out;
}

void SetDiagonal(KVizAffineMatrix& m, const KVizVec4& d) {
    m.SetIdentity();
    for (int i = 0; i < 3; ++i) m[i][i] = d[i];
}

// The channel where the node's take nodes are built to hold it ("Transform" first, then "T",
// "R", "S"), checked by name; a tree shaped otherwise is searched.
KFCurveNode* ChannelNode(const KFCurveNode& root, int channel) {
    KFCurveNode* transform = root.GetCount() > 0 ? root.Get(0) : nullptr;
    if (transform && std::strcmp(transform->GetName(), "Transform") == 0 &&
        transform->GetCount() > channel) {
        KFCurveNode* node = transform->Get(channel);
        if (node && std::strcmp(node->GetName(), kChannelNames[channel]) == 0) return node;
    }
    return root.Find(kChannelNames[channel]);
}

bool FlagSet(int32_t flags, int32_t bit) {
    return (flags & bit) != 0;
}

// A block without an active axis leaves the values as they are.
void ApplyLimits(const KVizLimitBlock& block, KVizVec4& value) {
    if (FlagSet(block.mFlags, KVizLimitBlock::eAXIS_MASK)) {
        KVizLimitBlock::Apply(block, value, value);
    }
}

}  // namespace

// ---- caches -------------------------------------------------------------------------------------

namespace {
std::atomic<std::uint64_t> sTransformEdits{1};
}  // namespace

void KVizNode::NoteTransformEdit() {
    sTransformEdits.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t KVizNode::TransformEdits() {
    return sTransformEdits.load(std::memory_order_relaxed);
}

void KVizNode::InvalidateCaches() {
    if (!mEval) return;
    if (mEval->mAtTime) mEval->mAtTime->mTime.Invalidate();
    mEval->mDefault.Invalidate();
}

bool KVizNode::SetCurrentTakeNode(const char* name) {
    InvalidateCaches();
    return KVizTakeNodeContainer::SetCurrentTakeNode(name);
}

bool KVizNode::SetCurrentTakeNode(int index) {
    InvalidateCaches();
    return KVizTakeNodeContainer::SetCurrentTakeNode(index);
}

// ---- state the evaluation reads -----------------------------------------------------------------

void KVizNode::SetRotationActive(bool active) {
    NoteTransformEdit();
    if (Limits()) Limits()->SetRotationLimitActive(active);
    if (mHolder) mHolder->SetRotationActive(active);
}

bool KVizNode::GetRotationActive() const {
    return mHolder && mHolder->GetRotationActive();
}

void KVizNode::SetTransformationInheritType(int type) {
    NoteTransformEdit();
    if (!mHolder) return;
    mHolder->SetInheritType(type);
    mHolder->SetTransformDataInheritType(type);
}

void KVizNode::GetTransformationInheritType(int& type) const {
    if (mHolder) type = mHolder->GetInheritType();
}

// ---- local values -------------------------------------------------------------------------------

KVizNodeChannelPlan* KVizNode::CurrentPlan() {
    KVizNodeChannelPlan& plan = Eval().AtTime().mPlan;
    if (plan.mShape == KFCurveNode::GetShapeGeneration() &&
        plan.mHeld == KFCurve::GetHeldValuesGeneration() && plan.mTakes == GetTakesVersion()) {
        return &plan;
    }
    plan = KVizNodeChannelPlan();
    // Reaching the take may build it, which moves the versions: they are read after.
    KVizTakeNode* take = GetCurrentTakeNode();
    const KFCurveNode* root = take ? take->GetKFCurveNode() : nullptr;
    if (!root) return nullptr;
    for (int channel = 0; channel < Cache::eChannelCount; ++channel) {
        const KFCurveNode* node = ChannelNode(*root, channel);
        KFCurve* curves[KVizNodeChannelPlan::eSlots];
        int count = 0;
        if (!node || !node->GetPlainChildCurves(curves, KVizNodeChannelPlan::eSlots, count)) {
            continue;
        }
        plan.mCount[channel] = static_cast<int8_t>(count);
        for (int i = 0; i < count; ++i) {
            KFCurve* curve = curves[i];
            // Held, so that its next edit (or a value set in its cache) makes the plan again.
            curve->MarkValueHeld();
            const int keys = curve->GetKeyCount();
            const bool cached = curve->IsCacheValid();
            if (keys < 2 && !cached) {
                plan.mSource[channel][i] = -1;
                plan.mValue[channel][i] =
                    keys == 0 ? curve->GetDefaultValue() : curve->GetKeyValue(0);
                continue;
            }
            KVizNodeChannelPlan::Curve& entry = plan.mCurves[plan.mCurveCount];
            entry = {curve, INT64_MAX, INT64_MIN, 0, cached, 0, {}};
            if (keys >= 2) {
                entry.mFirst = curve->GetKeyTime(0).Get();
                entry.mLast = curve->GetKeyTime(keys - 1).Get();
            }
            plan.mSource[channel][i] = static_cast<int8_t>(plan.mCurveCount++);
        }
    }
    plan.mShape = KFCurveNode::GetShapeGeneration();
    plan.mHeld = KFCurve::GetHeldValuesGeneration();
    plan.mTakes = GetTakesVersion();
    return &plan;
}

namespace {

static_assert(sizeof(KVizNodeChannelPlan::Curve::mAhead) / sizeof(const void*) ==
                  KFCurve::kReadAheadAddresses,
              "room for every read-ahead address");

// The curve's value, as EvaluateCached answers it.
float PlannedValue(KVizNodeChannelPlan::Curve& entry, KTime time) {
    const std::int64_t ticks = time.Get();
    float value;
    if (entry.mCached) {
        value = entry.mCurve->EvaluateCachedReadOnly(time, &entry.mCursor);
    } else if (entry.mFirst < ticks && ticks < entry.mLast) {
        value = entry.mCurve->EvaluateBetweenKeys(time, &entry.mCursor);
    } else {
        value = entry.mCurve->Evaluate(time, &entry.mCursor);
    }
    entry.mAheadCount =
        static_cast<int8_t>(entry.mCurve->GetReadAheadAddresses(entry.mCursor, entry.mAhead));
    return value;
}


// Nodes and curves of a big scene lie far apart in memory, and each evaluation would wait on
// them one after another: what the planned curves will read is asked for at once, ahead.
void FetchAhead(const KVizNodeChannelPlan& plan) {
    for (int i = 0; i < plan.mCurveCount; ++i) {
        const KVizNodeChannelPlan::Curve& entry = plan.mCurves[i];
        __builtin_prefetch(entry.mCurve);
        __builtin_prefetch(reinterpret_cast<const char*>(entry.mCurve) + 64);
        for (int a = 0; a < entry.mAheadCount; ++a) __builtin_prefetch(entry.mAhead[a]);
    }
}

}  // namespace

void KVizNode::ReadChannel(int channel, const KTime* time, int& hint, KVizVec4& value) {
    // Without the channel (a take node built elsewhere) the property's value stands in.
    value = channel == Cache::eS ? KVizVec4(1.0, 1.0, 1.0) : KVizVec4();
    // Until something reaches the default take, it is the only take and its channels would hold
    // the properties' values: building it (kilobytes per node) to read them back is waste. The
    // channels hold floats, so the values are read as floats: a node's transform must not
    // depend on whether its take was built. A current take of its own is read as any other.
    if (IsDefaultTakePending() && (!time || GetCurrentTakeNodeIndex() == 0)) {
        GetVector(kChannelProperties[channel], value);
        for (int i = 0; i < 3; ++i) value[i] = AsChannelHolds(value[i]);
        return;
    }
    KVizNodeChannelPlan* plan = time ? CurrentPlan() : nullptr;
    if (plan && plan->mCount[channel] >= 0) {
        // The values the channel node's evaluation would write, from its curves.
        for (int i = 0; i < plan->mCount[channel]; ++i) {
            const int source = plan->mSource[channel][i];
            value[i] =
                source < 0 ? plan->mValue[channel][i] : PlannedValue(plan->mCurves[source], *time);
        }
        return;
    }
    KVizTakeNode* take = time ? GetCurrentTakeNode() : GetDefaultTakeNode();
    KFCurveNode* root = take ? take->GetKFCurveNode() : nullptr;
    KFCurveNode* node = root ? ChannelNode(*root, channel) : nullptr;
    if (!node) {
        GetVector(kChannelProperties[channel], value);
        return;
    }
    double inline_[8];
    std::vector<double> heap;
    double* out = inline_;
    const int bound = node->GetValueCountBound();
    if (bound > 8) {
        heap.resize(static_cast<std::size_t>(bound));
        out = heap.data();
    }
    for (int i = 0; i < 3; ++i) out[i] = value[i];
    const double* end = time ? node->Evaluate(out, *time, &hint) : node->GetDefaultValues(out);
    const long count = end ? static_cast<long>(end - out) : 0;
    for (int i = 0; i < 3 && i < count; ++i) value[i] = out[i];
}

const KVizTransformData& KVizNode::ReadTransformData(
    std::optional<KVizTransformData>& scratch) const {
    if (mHolder->HasTransformState()) return mHolder->GetTransformData();
    return mHolder->PeekTransformData(scratch.emplace());
}

void KVizNode::ApplyRotationLimits(KVizVec4& r) {
    std::optional<KVizTransformData> scratch;
    const KVizTransformData& data = ReadTransformData(scratch);
    const KVizRotationSpace& space = data.mRotationSpace;
    const KVizLimitBlock& block = space.mRotationLimits;
    if (!mHolder->PeekPivotSet(0).mUseRotationSpaceForLimitOnly) {
        ApplyLimits(block, r);
        return;
    }
    // The limits hold in the rotation space: the angles go there and back.
    const bool active = FlagSet(block.mFlags, KVizLimitBlock::eACTIVE);
    const bool inSpace = active && !data.mLimitOnly;
    KVizAffineMatrix m;
    auto toMatrix = [&](bool useSpace) {
        if (useSpace) {
            space.RotationToMatrix(m, r);
        } else {
            KVizAffineMatrix::SetRFromEuler(m, r[0], r[1], r[2]);
        }
    };
    auto toAngles = [&](bool useSpace) {
        if (useSpace) {
            space.MatrixToRotation(r, m);
        } else {
            KVizAffineMatrix::GetREulerOrder(0, r, m);
        }
    };
    toMatrix(inSpace);
    toAngles(active);
    KVizLimitBlock::Apply(block, r, r);
    toMatrix(active);
    toAngles(inSpace);
}

const KVizVec4* KVizNode::Channel(int channel, const KTime* time, bool applyLimits) {
    Cache& cache = time ? Eval().AtTime().mTime : Eval().mDefault;
    const std::uint64_t edits = TransformEdits();
    if (cache.mEdits != edits) {
        cache.Invalidate();
        cache.mEdits = edits;
    }
    KVizVec4& value = cache.mValue[channel];
    if (cache.mValid[channel] && (!time || cache.mTime[channel] == *time)) return &value;
    ReadChannel(channel, time, cache.mHint[channel], value);
    if (applyLimits && mHolder) {
        std::optional<KVizTransformData> scratch;
        const KVizTransformData& data = ReadTransformData(scratch);
        if (channel == Cache::eR) {
            ApplyRotationLimits(value);
        } else {
            ApplyLimits(channel == Cache::eT ? data.mTranslationLimits : data.mScalingLimits,
                        value);
        }
    }
    if (time) cache.mTime[channel] = *time;
    cache.mValid[channel] = true;
    return &value;
}

const KVizVec4* KVizNode::GetDefaultT(bool applyLimits) {
    return Channel(Cache::eT, nullptr, applyLimits);
}
const KVizVec4* KVizNode::GetDefaultR(bool applyLimits) {
    return Channel(Cache::eR, nullptr, applyLimits);
}
const KVizVec4* KVizNode::GetDefaultS(bool applyLimits) {
    return Channel(Cache::eS, nullptr, applyLimits);
}
const KVizVec4* KVizNode::GetTAtTime(KTime time, bool applyLimits) {
    return Channel(Cache::eT, &time, applyLimits);
}
const KVizVec4* KVizNode::GetRAtTime(KTime time, bool applyLimits) {
    return Channel(Cache::eR, &time, applyLimits);
}
const KVizVec4* KVizNode::GetSAtTime(KTime time, bool applyLimits) {
    return Channel(Cache::eS, &time, applyLimits);
}

void KVizNode::ComputeDefaultTRS(bool applyLimits) {
    GetDefaultT(applyLimits);
    GetDefaultR(applyLimits);
    GetDefaultS(applyLimits);
}

void KVizNode::ComputeTRSAtTime(KTime time, bool applyLimits) {
    GetTAtTime(time, applyLimits);
    GetRAtTime(time, applyLimits);
    GetSAtTime(time, applyLimits);
}

// ---- global values ------------------------------------------------------------------------------

bool KVizNode::GlobalCached(const KTime* time) const {
    if (!mEval || (time && !mEval->mAtTime)) return false;
    const Cache& cache = time ? mEval->mAtTime->mTime : mEval->mDefault;
    return cache.mGlobalValid && cache.mEdits == TransformEdits() &&
           (!time || cache.mGlobalTime == *time);
}

const KVizAffineMatrix& KVizNode::EvaluateGlobalTransform(int pivotSet) {
    EvaluateGlobalChain(nullptr, pivotSet);
    return Eval().mDefault.mGlobalMatrix;
}

const KVizAffineMatrix& KVizNode::EvaluateGlobalTransformAtTime(KTime time, int pivotSet) {
    EvaluateGlobalChain(&time, pivotSet);
    return Eval().AtTime().mTime.mGlobalMatrix;
}

KVizNode* KVizNode::EvaluationParent() {
    KVizNodeEvalState& eval = Eval();
    if (eval.mParentGeneration != KPlugConnectionList::GetGeneration()) {
        eval.mParent = GetParent();
        // Read after the look-up, which may itself make a view of the connections.
        eval.mParentGeneration = KPlugConnectionList::GetGeneration();
    }
    return eval.mParent;
}

void KVizNode::EvaluateGlobalChain(const KTime* time, int pivotSet) {
    if (!mHolder) return;
    // The holder lies elsewhere in memory; asked for now, it arrives while the caches are read.
    if (time) mHolder->FetchForEvaluation();
    if (GlobalCached(time)) return;
    KVizNode* parent = EvaluationParent();
    if (!parent || parent->GlobalCached(time)) {
        EvaluateOwnGlobal(time, pivotSet, parent);
        return;
    }
    // Up to the topmost ancestor without cached values, then down, each node once: no recursion
    // per level, however deep the hierarchy. The walk marks its nodes so that a loop of
    // connections made outside AddChild ends it; the node closing a loop counts as a root.
    thread_local std::uint32_t walk = 0;
    if (++walk == 0) ++walk;
    std::vector<KVizNode*> chain{this};
    mWalkMark = walk;
    KVizNode* top = parent;
    while (top && top->mHolder && !top->GlobalCached(time) && top->mWalkMark != walk) {
        top->mWalkMark = walk;
        chain.push_back(top);
        top = top->EvaluationParent();
    }
    if (top && (top->mWalkMark == walk || !top->mHolder)) top = nullptr;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->EvaluateOwnGlobal(time, pivotSet, top);
        top = *it;
    }
}

void KVizNode::EvaluateOwnGlobal(const KTime* time, int pivotSet, KVizNode* parent) {
    if (pivotSet == 1) ActivatePivotSet(1);
    KVizVec4 t, r, s;
    if (time) {
        FetchAhead(mEval->AtTime().mPlan);
        ComputeTRSAtTime(*time, true);
        GetTransformData().mInheritType = mHolder->GetInheritType();
    } else {
        ComputeDefaultTRS(true);
    }
    Cache& cache = time ? mEval->AtTime().mTime : mEval->mDefault;
    t = cache.mValue[Cache::eT];
    r = cache.mValue[Cache::eR];
    s = cache.mValue[Cache::eS];
    std::optional<KVizTransformData> scratch;
    const KVizTransformData& data = ReadTransformData(scratch);

    // Local rotation and scaling.
    KVizAffineMatrix rl;
    const bool rotationActive =
        FlagSet(data.mRotationSpace.mRotationLimits.mFlags, KVizLimitBlock::eACTIVE);
    if (rotationActive && !data.mLimitOnly) {
        data.mRotationSpace.RotationToMatrix(rl, r);
    } else {
        KVizAffineMatrix::SetRFromEuler(rl, r[0], r[1], r[2]);
    }
    KVizAffineMatrix sl;
    SetDiagonal(sl, s);

    // Pivots and offsets: (Sp·(1 - S) + So - Rp)·Rl + Rp + Ro, each term when its flag is set.
    const int32_t flags = data.mFlags;
    KVizVec4 v;
    if (FlagSet(flags, KVizTransformData::eSCALING_PIVOT)) {
        for (int i = 0; i < 3; ++i) v[i] = (1.0 - s[i]) * data.mScalingPivot[i];
    }
    if (FlagSet(flags, KVizTransformData::eSCALING_OFFSET)) {
        for (int i = 0; i < 3; ++i) v[i] += data.mScalingOffset[i];
    }
    if (FlagSet(flags, KVizTransformData::eROTATION_PIVOT)) {
        for (int i = 0; i < 3; ++i) v[i] -= data.mRotationPivot[i];
        v = MulVector(v, rl);
        for (int i = 0; i < 3; ++i) v[i] += data.mRotationPivot[i];
    } else if (FlagSet(flags, KVizTransformData::eSCALING_OFFSET | KVizTransformData::eSCALING_PIVOT)) {
        v = MulVector(v, rl);
    }
    if (FlagSet(flags, KVizTransformData::eROTATION_OFFSET)) {
        for (int i = 0; i < 3; ++i) v[i] += data.mRotationOffset[i];
    }
    KVizVec4 local(t[0] + v[0], t[1] + v[1], t[2] + v[2]);

    KVizAffineMatrix rg, sg;
    KVizVec4 tg;
    SetDiagonal(sg, s);
    if (parent) {
        const Cache& pc = time ? parent->mEval->AtTime().mTime : parent->mEval->mDefault;
        Mul3(rg, rl, pc.mGlobalRotation);
        KVizVec4 parentScale = pc.mValue[Cache::eS];
        for (int i = 0; i < 3; ++i) {
            if (std::fabs(parentScale[i]) < kCollapsedScale) parentScale[i] = 0.0;
        }
        data.ComposeInheritedScaling(sg, pc.mGlobalScaling, sl, rl, parentScale);
        tg = pc.mGlobalMatrix.MultT(local);
    } else {
        rg = rl;
        tg = local;
    }

    KVizAffineMatrix global;
    if (data.mInheritType == 0) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) global[i][j] = rg[i][j] * sg[i][i];
        }
    } else {
        Mul3(global, sg, rg);
    }
    for (int j = 0; j < 3; ++j) global[3][j] = tg[j];

    cache.mGlobalTranslation = tg;
    cache.mGlobalRotation = rg;
    cache.mGlobalScaling = sg;
    cache.mGlobalMatrix = global;
    if (time) cache.mGlobalTime = *time;
    cache.mGlobalValid = true;
    if (pivotSet == 1) ActivatePivotSet(0);
}

// ---- local-matrix record ------------------------------------------------------------------------

const KVizAffineMatrix& KVizNode::SetLocalMatrix(const KVizAffineMatrix& matrix) {
    NoteTransformEdit();
    KVizNodeLocalMatrix& local = Eval().Local();
    local.mMatrix = matrix;
    KVizVec4 scaling;
    DecomposeAffineMatrix(local.mTranslation, local.mRotation, scaling, matrix);
    SetDiagonal(local.mScaling, scaling);
    return local.mScaling;
}

const KVizNodeLocalMatrix& KVizNode::GetLocalMatrix() {
    // Never set: the empty record, without making one.
    static const KVizNodeLocalMatrix kEmpty;
    if (!mEval || !mEval->mLocal) return kEmpty;
    return *mEval->mLocal;
}
