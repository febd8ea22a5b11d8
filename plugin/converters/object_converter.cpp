#include "plugin/converters/object_converter.h"

#include <cmath>
#include <new>
#include <optional>

#include "animation/kfcurve_filter_constant_key_reducer.h"
#include "core/math/kviz_affine_matrix.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/key_records.h"
#include "plugin/converters/plugin_node.h"

namespace {

ConverterOptionReader gOptionReader = nullptr;

// The import option "ProtectExpressionFCurve".
constexpr int kProtectExpressionFCurve = 63;

// The unit quaternion of the shortest rotation turning a onto b (both normalised first). A zero
// vector gives no rotation; opposite vectors a half turn about an axis perpendicular to a.
KVizQuat ShortestArc(KVizVec4 a, KVizVec4 b) {
    a[3] = b[3] = 0.0;
    if (a.Length() == 0.0 || b.Length() == 0.0) return KVizQuat();
    a.Normalize();
    b.Normalize();
    const double dot = a.DotProduct(b);
    if (dot < -1.0 + 1e-12) {
        // A half turn about an axis perpendicular to a: a crossed with the coordinate axis least
        // aligned with it.
        int least = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(a[i]) < std::fabs(a[least])) least = i;
        KVizVec4 axis;
        axis[least] = 1.0;
        KVizVec4 perpendicular = a.CrossProduct(axis);
        perpendicular.Normalize();
        return KVizQuat(perpendicular[0], perpendicular[1], perpendicular[2], 0.0);
    }
    const KVizVec4 cross = a.CrossProduct(b);
    KVizQuat q(cross[0], cross[1], cross[2], 1.0 + dot);
    const double length = q.Length();
    return KVizQuat(q[0] / length, q[1] / length, q[2] / length, q[3] / length);
}

}  // namespace

void SetConverterOptionReader(ConverterOptionReader reader) { gOptionReader = reader; }

Halvex::CValue ReadConverterOption(int optionIndex) { return gOptionReader ? gOptionReader(optionIndex) : Halvex::CValue(); }

ObjectConverter::ObjectConverter(PluginNode* node) : mNode(node) {
    if (node) node->mConverter.reset(this);
}

ObjectConverter::~ObjectConverter() {
    // A converter deleted by someone other than its node leaves the node without one.
    if (mNode && mNode->mConverter.get() == this) mNode->mConverter.release();
}

Halvex::CRef ObjectConverter::GetHostRef() const { return mNode ? mNode->GetHostRef() : Halvex::CRef(); }
Halvex::Scene ObjectConverter::GetHostScene() const { return mNode ? mNode->GetHostScene() : Halvex::Scene(); }

void ObjectConverter::AllocKeyBuffers(int n) {
    if (n <= 0) return;
    for (KeyBuffer* buffer : {&mKeyTimes, &mKeyValues, &mLeftSlopes, &mRightSlopes}) buffer->resize(static_cast<std::size_t>(n));
}

void ObjectConverter::FreeKeyBuffers() {
    for (KeyBuffer* buffer : {&mKeyTimes, &mKeyValues, &mLeftSlopes, &mRightSlopes}) KeyBuffer().swap(*buffer);
}

void ObjectConverter::ClearKeyBuffers() { FreeKeyBuffers(); }

KVizTakeNode* ObjectConverter::GetTakeNode(PluginNode* node) {
    PluginNode* target = node ? node : mNode;
    if (!target) return nullptr;
    // Told apart from the default take by its place: asking for the default take would build
    // it, and most nodes never need it built.
    if (target->GetCurrentTakeNodeIndex() > 0) {
        if (KVizTakeNode* current = target->GetCurrentTakeNode()) return current;
    }
    // Quietly refused when "Take 001" exists already; the look-up by name still selects it. The
    // scene is the export's own: a default take no writer reaches is never built.
    target->CreateTakeNodeLeavingDefaultUnbuilt("Take 001");
    target->SetCurrentTakeNode("Take 001");
    // Without it the curves would go into the default take, and the file would hold none.
    KVizTakeNode* take = target->GetCurrentTakeNodeIndex() > 0 ? target->GetCurrentTakeNode() : nullptr;
    if (!take) throw std::bad_alloc();
    return take;
}

namespace {

// Whether the constant-key reducer leaves the curve as it is: a curve without keys, or one whose
// every key is cubic with tangents of its own, which shapes the keys around it and so is never
// part of a flat run. Most exported curves are of that kind, and this look at their keys costs
// far less than the reducer's scan.
bool ReducerKeepsCurve(const KFCurve& curve) {
    RecordWalk<const KFCurve, const KFCurveKeyRecord> records(curve);
    for (int i = 0; i < curve.GetKeyCount(); ++i) {
        const KFCurveKeyRecord& key = *records.Next();
        if (key.GetInterpolation() != KFCURVE_INTERPOLATION_CUBIC || key.GetTangentMode() != KFCURVE_TANGENT_USER) return false;
    }
    return true;
}

}  // namespace

void ObjectConverter::ReduceConstantKeys(KFCurve** curves, int count) {
    if (!mNode || !curves || count <= 0) return;
    // The reducer engine itself: a scene object per call would live in the manager until the
    // run ends, one per exported node. It takes the curves one by one: those it would keep as
    // they are need not go to it.
    std::optional<KFCurveFilterConstantKeyReducer> reducer;
    for (int i = 0; i < count; ++i) {
        if (!curves[i] || ReducerKeepsCurve(*curves[i])) continue;
        if (!reducer) reducer.emplace();
        reducer->Apply(&curves[i], 1);
    }
}

bool ObjectConverter::GetVisibility(const Halvex::SceneItem& item) const {
    // Asked for every object the export meets: the names are made once.
    static const Halvex::CString propertyName(L"Visibility"), parameterName(L"viewvis");
    const Halvex::Property visibility(item.GetProperties().GetItem(propertyName));
    if (!visibility.IsValid()) return true;
    return static_cast<bool>(visibility.GetParameterValue(parameterName));
}

void ObjectConverter::SetVisibility(const Halvex::CRef& ref, bool visible) {
    Halvex::Property visibility(Halvex::SceneItem(ref).GetProperties().GetItem(L"Visibility"));
    if (!visibility.IsValid()) return;
    visibility.GetParameter(L"viewvis").PutValue(Halvex::CValue(visible));
    visibility.GetParameter(L"rendvis").PutValue(Halvex::CValue(visible));
}

void ObjectConverter::ImportVisibility() {
    const Halvex::CRef ref = GetHostRef();
    if (ref.IsValid()) SetVisibility(ref, mNode->GetVisibility());
}

bool ObjectConverter::IsProtectedParameter(const Halvex::Parameter& parameter) const {
    if (!parameter.IsValid()) return true;
    if (!Halvex::Expression(parameter.GetSource()).IsValid()) return false;
    return static_cast<bool>(ReadConverterOption(kProtectExpressionFCurve));
}

// The host command only for a parameter with animation to remove: a scene of still objects
// would otherwise run one per transform channel of every object.
void ObjectConverter::RemoveParameterAnimation(const Halvex::Parameter& parameter) {
    if (parameter.IsAnimated() && !IsProtectedParameter(parameter)) RunRemoveAnimation(parameter);
}

double ObjectConverter::SetParameterValue(Halvex::Parameter parameter, double value) {
    if (IsProtectedParameter(parameter)) return 0.0;
    const double before = static_cast<double>(parameter.GetValue());
    parameter.PutValue(Halvex::CValue(value));
    return before;
}

KVizVec4& ObjectConverter::ComposeRotation(KVizVec4& out, const KVizVec4& a, const KVizVec4& b, const KVizVec4& c) {
    KVizAffineMatrix arc;
    KVizAffineMatrix::SetRFromQuat(arc, ShortestArc(a, b));
    KVizAffineMatrix euler;
    KVizAffineMatrix::SetRFromEuler(euler, c[0], c[1], c[2]);
    arc *= euler;
    out = KVizVec4();
    out = arc.GetR();
    return out;
}
