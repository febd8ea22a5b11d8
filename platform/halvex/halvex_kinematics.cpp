#include "platform/halvex/halvex_kinematics.h"

namespace Halvex {

namespace {

const CString kLocal(L"kine.local");
const CString kGlobal(L"kine.global");
const CString kScaling[3] = {L"sclx", L"scly", L"sclz"};
const CString kRotation[3] = {L"rotx", L"roty", L"rotz"};
const CString kPosition[3] = {L"posx", L"posy", L"posz"};

// The last poses worked out, kept until a parameter changes or an object is made: operators read
// the same poses once for every port they write.
struct KeptPose {
    const detail::ObjectData* object = nullptr;
    bool global = false;
    std::uint64_t changes = 0;
    MATH::CTransformation transform;
};
KeptPose gKept[4];
unsigned gNextKept = 0;

template <typename Compute>
const MATH::CTransformation& Kept(const detail::ObjectData* object, bool global, Compute compute) {
    const std::uint64_t changes = detail::ChangeCount();
    for (const KeptPose& kept : gKept)
        if (kept.object == object && kept.global == global && kept.changes == changes) return kept.transform;
    KeptPose& slot = gKept[gNextKept++ % 4];
    slot = {object, global, changes, compute()};
    return slot.transform;
}

bool IsLocalState(const CRef& ref) { return ref.IsA("Property") && ref.Data()->name == kLocal; }

// The scene root and objects without a local transform sit at the origin.
MATH::CTransformation GlobalTransformOf(const std::shared_ptr<detail::ObjectData>& object) {
    MATH::CTransformation global;
    for (auto at = object; at; at = at->parent.lock()) {
        const Property local = X3DObject(CRef(at)).GetLocalTransform();
        if (local.IsValid()) global = MATH::MapObjectPoseToWorldSpace(LocalTransformOf(local), global);
    }
    return global;
}

}  // namespace

MATH::CTransformation LocalTransformOf(const Property& local) {
    auto vector = [&](const CString (&names)[3]) {
        MATH::CVector3 v;
        for (int k = 0; k < 3; ++k) v[k] = static_cast<double>(local.GetParameterValue(names[k]));
        return v;
    };
    MATH::CTransformation transform;
    transform.SetScaling(vector(kScaling));
    transform.SetRotationFromXYZAngles(vector(kRotation));
    transform.SetTranslation(vector(kPosition));
    return transform;
}

KinematicState::KinematicState(const CRef& ref)
    : HXObject(IsLocalState(ref) || ref.IsA("KinematicState") ? ref : CRef()) {}

MATH::CTransformation KinematicState::GetTransform(double) const {
    if (!data_) return MATH::CTransformation();
    if (IsLocalState(*this)) return Kept(data_.get(), false, [this] { return LocalTransformOf(Property(*this)); });
    // A global state is made anew for each request: it is known by its object.
    const auto object = data_->parent.lock();
    return Kept(object.get(), true, [&object] { return GlobalTransformOf(object); });
}

Kinematics::Kinematics(const CRef& ref) : HXObject(X3DObject(ref).IsValid() ? ref : CRef()) {}

KinematicState Kinematics::GetLocal() const {
    return data_ ? KinematicState(X3DObject(*this).GetLocalTransform()) : KinematicState();
}

KinematicState Kinematics::GetGlobal() const {
    if (!data_) return KinematicState();
    auto state = detail::MakeObject("KinematicState", kGlobal);
    state->parent = data_;
    return KinematicState(CRef(state));
}

Kinematics X3DObject::GetKinematics() const { return Kinematics(*this); }

}  // namespace Halvex
