/*
 * Reads and writes object poses and manages the constraints between objects. The local state's
 * parameters are the only store for an animated pose: the global pose is multiplied together from
 * the local matrices of the object and its ancestors on each read, and a global write is first
 * converted to a local one. Matrices act on row vectors, so the child stands to the left of its
 * parent in a product. The static pose is separate, a matrix kept with the object's scene data.
 */
#include "platform/halvex/halvex_kinematics.h"

#include <cmath>

#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

using detail::ObjectPtr;
using detail::Typed;

namespace {

// Degrees per radian. The rotation parameters hold degrees while the MATH functions work in
// radians, so reads divide by this and writes multiply: 90 degrees is read as about 1.5708.
constexpr double kDegrees = 57.29577951308232;


// The 3D object a kinematic state or constraint belongs to.
ObjectPtr OwnerObject(const ObjectPtr& item) {
    // Goes up two parents, from the item to its kinematics and from there to the object. The links
    // are weak, so an expired one gives null.
    auto kinematics = item ? item->parent.lock() : nullptr;
    return kinematics ? kinematics->parent.lock() : nullptr;
}

double Get(const ProjectItem& local, const wchar_t* name, double time) {
    return static_cast<double>(local.GetParameterValue(name, time));
}

// Uses the rotation order stored with the angles. An object without a local state gives a default
// transformation, not an error.
MATH::CTransformation LocalTransform(const ObjectPtr& object, double time) {
    MATH::CTransformation out;
    const ProjectItem local{CRef(detail::LocalState(object))};
    if (!local.IsValid()) return out;
    out.SetTranslationFromValues(Get(local, L"posx", time), Get(local, L"posy", time), Get(local, L"posz", time));
    out.SetRotationFromAngles(Get(local, L"rotx", time) / kDegrees, Get(local, L"roty", time) / kDegrees,
                              Get(local, L"rotz", time) / kDegrees, static_cast<int>(local.GetParameterValue(L"rotorder", time)));
    out.SetScalingFromValues(Get(local, L"sclx", time), Get(local, L"scly", time), Get(local, L"sclz", time));
    return out;
}

bool HasKinematics(const ObjectPtr& object) { return X3DObject(CRef(object)).IsValid(); }

// The object must not be null. The walk stops at the first ancestor that X3DObject does not
// accept, and nothing above it counts. A child at posx 2 under a parent at posx 10 with sclx 3 has
// global x 2 * 3 + 10 = 16.
MATH::CMatrix4 GlobalMatrix(const ObjectPtr& object, double time) {
    MATH::CMatrix4 out = LocalTransform(object, time).GetMatrix4();
    for (auto parent = object->parent.lock(); parent && HasKinematics(parent); parent = parent->parent.lock())
        out = out * LocalTransform(parent, time).GetMatrix4();
    return out;
}

void PutLocalTransform(const ObjectPtr& object, const MATH::CTransformation& transform, double time) {
    ProjectItem local{CRef(detail::LocalState(object))};
    // Angles are written in XYZ order: the order parameter goes back to XYZ with them.
    double x, y, z;
    transform.GetRotationXYZAngles(x, y, z);
    const MATH::CVector3 t = transform.GetTranslation(), s = transform.GetScaling();
    const std::pair<const wchar_t*, double> values[] = {
        {L"posx", t.GetX()}, {L"posy", t.GetY()}, {L"posz", t.GetZ()}, {L"rotx", x * kDegrees}, {L"roty", y * kDegrees},
        {L"rotz", z * kDegrees}, {L"sclx", s.GetX()}, {L"scly", s.GetY()}, {L"sclz", s.GetZ()}};
    for (const auto& [name, value] : values) local.PutParameterValue(name, CValue(value), time);
    local.PutParameterValue(L"rotorder", CValue(0), time);
}

}  // namespace

KinematicState::KinematicState(const CRef& ref) : ProjectItem(CRef(Typed(ref, {"KinematicState"}))) {}

MATH::CTransformation KinematicState::GetTransform(double time) const {
    MATH::CTransformation out;
    if (!data_) return out;
    const ObjectPtr object = OwnerObject(data_);
    if (!object) return out;
    // Only the name tells the two states apart: any name other than local is answered with the
    // global pose.
    if (data_->name == CString(L"local")) return LocalTransform(object, time);
    out.SetMatrix4(GlobalMatrix(object, time));
    return out;
}

CStatus KinematicState::PutTransform(const MATH::CTransformation& transform, double time) {
    if (!data_) return CStatus::Fail;
    const ObjectPtr object = OwnerObject(data_);
    if (!object) return CStatus::Fail;
    if (data_->name == CString(L"local")) {
        PutLocalTransform(object, transform, time);
        return CStatus::OK;
    }
    // Solves local * parentGlobal = transform for local. Without a 3D parent this matrix stays the
    // identity and the global pose is written as it is. With the parent at posx 10 and sclx 3, a
    // global x of 16 becomes (16 - 10) / 3 = 2.
    MATH::CMatrix4 parentGlobal;
    if (auto parent = object->parent.lock(); parent && HasKinematics(parent)) parentGlobal = GlobalMatrix(parent, time);
    // A parent chain scaled to 0 on an axis has no inverse; the call then fails before a parameter
    // is written.
    if (!parentGlobal.InvertInPlace()) return CStatus::Fail;
    MATH::CTransformation local;
    local.SetMatrix4(transform.GetMatrix4() * parentGlobal);
    PutLocalTransform(object, local, time);
    return CStatus::OK;
}

StaticKinematicState::StaticKinematicState(const CRef& ref) : ProjectItem(CRef(Typed(ref, {"StaticKinematicState"}))) {}

MATH::CTransformation StaticKinematicState::GetTransform(double) const {
    MATH::CTransformation out;
    // A static state has the object as its direct parent, one step up instead of two, so
    // OwnerObject does not fit here.
    if (auto object = data_ ? data_->parent.lock() : nullptr) out.SetMatrix4(detail::SceneOf(*object).staticPose);
    return out;
}

CStatus StaticKinematicState::PutTransform(const MATH::CTransformation& transform, double) {
    auto object = data_ ? data_->parent.lock() : nullptr;
    if (!object) return CStatus::Fail;
    detail::Scene(*object).staticPose = transform.GetMatrix4();
    return CStatus::OK;
}

Constraint::Constraint(const CRef& ref) : ProjectItem(CRef(Typed(ref, {"Constraint"}))) {}

// The links to the constraining objects are weak: those gone or marked deleted are left out, so
// the array can be shorter than what AddConstraint stored.
CRefArray Constraint::GetConstraining() const {
    CRefArray out;
    if (data_)
        for (const auto& item : detail::SceneOf(*data_).constraining)
            if (auto object = item.lock(); object && !object->deleted) out.Add(CRef(object));
    return out;
}

X3DObject Constraint::GetConstrained() const { return X3DObject(CRef(OwnerObject(data_))); }

X3DObject Constraint::GetUpVectorReference() const {
    return data_ ? X3DObject(CRef(detail::SceneOf(*data_).upVectorReference.lock())) : X3DObject();
}

// An invalid reference is refused, so the up vector object can be replaced but not cleared through
// this call. The upvct_active parameter stays as it is.
CStatus Constraint::PutUpVectorReference(const CRef& object) {
    if (!data_ || !X3DObject(object).IsValid()) return CStatus::Fail;
    detail::Scene(*data_).upVectorReference = object.Data();
    return CStatus::OK;
}

Kinematics::Kinematics(const CRef& ref) : Property(CRef(Typed(ref, {"Kinematics"}))) {}

// The states' names are made once: a plug-in asks for them several times for every object.
KinematicState Kinematics::GetLocal() const {
    static const CString localName(L"local");
    return data_ ? KinematicState(CRef(detail::FindByName(data_->properties, localName))) : KinematicState();
}

KinematicState Kinematics::GetGlobal() const {
    static const CString globalName(L"global");
    return data_ ? KinematicState(CRef(detail::FindByName(data_->properties, globalName))) : KinematicState();
}

CRefArray Kinematics::GetConstraints() const {
    CRefArray out;
    if (data_)
        for (const auto& constraint : detail::SceneOf(*data_).constraints)
            if (!constraint->deleted) out.Add(CRef(constraint));
    return out;
}

// A preset outside the table creates nothing and gives an invalid Constraint. Constraining entries
// that are not 3D objects are skipped, and the constraint is made even if none remain.
Constraint Kinematics::AddConstraint(const CString& preset, const CValue& constraining, bool) {
    struct Preset {
        const wchar_t* preset;
        const wchar_t* name;
        const wchar_t* type;
    };
    static const Preset presets[] = {{L"Direction", L"Direction Cns", L"dircns"}, {L"Position", L"Position Cns", L"poscns"},
                                     {L"Orientation", L"Orientation Cns", L"oricns"}, {L"Pose", L"Pose Cns", L"posecns"},
                                     {L"Scaling", L"Scaling Cns", L"sclcns"}};
    if (!data_) return Constraint();
    for (const Preset& entry : presets) {
        if (preset != CString(entry.preset)) continue;
        auto constraint = detail::MakeObject("Constraint", entry.name);
        constraint->type = entry.type;
        constraint->parent = data_;
        for (const CRef& object : constraining.GetRefArray().Items())
            if (X3DObject(object).IsValid()) detail::Scene(*constraint).constraining.push_back(object.Data());
        // Only the direction constraint gets parameters here: X as the direction, Y as the up
        // axis, the up vector off and no roll.
        if (preset == CString(L"Direction")) {
            const std::pair<const wchar_t*, CValue> parameters[] = {
                {L"dirx", CValue(1.0)}, {L"diry", CValue(0.0)}, {L"dirz", CValue(0.0)}, {L"upx", CValue(0.0)},
                {L"upy", CValue(1.0)},  {L"upz", CValue(0.0)},  {L"upvct_active", CValue(false)}, {L"roll", CValue(0.0)}};
            for (const auto& [name, value] : parameters) detail::MakeParameter(constraint, name, value);
        }
        detail::Scene(*data_).constraints.push_back(constraint);
        return Constraint(CRef(constraint));
    }
    return Constraint();
}

}  // namespace Halvex
