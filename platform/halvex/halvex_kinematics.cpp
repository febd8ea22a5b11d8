#include "platform/halvex/halvex_kinematics.h"

namespace Halvex {

namespace {

const CString kLocal(L"kine.local");
const CString kGlobal(L"kine.global");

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
    auto value = [&](const wchar_t* name) { return static_cast<double>(local.GetParameterValue(name)); };
    MATH::CTransformation transform;
    transform.SetScaling({value(L"sclx"), value(L"scly"), value(L"sclz")});
    transform.SetRotationFromXYZAngles({value(L"rotx"), value(L"roty"), value(L"rotz")});
    transform.SetTranslation({value(L"posx"), value(L"posy"), value(L"posz")});
    return transform;
}

KinematicState::KinematicState(const CRef& ref)
    : HXObject(IsLocalState(ref) || ref.IsA("KinematicState") ? ref : CRef()) {}

MATH::CTransformation KinematicState::GetTransform(double) const {
    if (!data_) return MATH::CTransformation();
    if (IsLocalState(*this)) return LocalTransformOf(Property(*this));
    return GlobalTransformOf(data_->parent.lock());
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
