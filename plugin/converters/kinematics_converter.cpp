#include "plugin/converters/kinematics_converter.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951;

void Copy(const Halvex::MATH::CVector3& v, double out[3]) { v.Get(out[0], out[1], out[2]); }

// Made for every object, several times: the property's name is made once.
const Halvex::CString& KinematicsName() {
    static const Halvex::CString name(L"Kinematics");
    return name;
}

// An object's kinematics asked of it (the item as an object, made once), with no list of its
// properties made; any other item's found among its properties.
Halvex::Kinematics KinematicsOf(const Halvex::X3DObject& object, const Halvex::SceneItem& item) {
    if (object.IsValid()) return object.GetKinematics();
    return Halvex::Kinematics(Halvex::SceneItem(item).GetProperties().GetItem(KinematicsName()));
}

}  // namespace

KinematicsConverter::KinematicsConverter(const Halvex::SceneItem& item)
    : mItem(item), mKinematics(KinematicsOf(mItem, item)) {}

bool KinematicsConverter::HasStaticKinematicState() const { return mItem.HasStaticKinematicState(); }

const Halvex::KinematicState& KinematicsConverter::Local() const {
    if (!mLocalFetched) {
        mLocal = mKinematics.GetLocal();
        mLocalFetched = true;
    }
    return mLocal;
}

Halvex::MATH::CTransformation KinematicsConverter::LocalTransform() const {
    return Local().GetTransform(Halvex::kCurrentTime);
}

void KinematicsConverter::GetLocalTranslation(double out[3]) const { Copy(LocalTransform().GetTranslation(), out); }

void KinematicsConverter::GetLocalRotation(double out[3]) const {
    LocalTransform().GetRotationXYZAngles(out[0], out[1], out[2]);
    for (int i = 0; i < 3; ++i) out[i] *= kDegreesPerRadian;
}

void KinematicsConverter::GetLocalAngles(double out[3]) const {
    // A file node keeps the object's rotation order with the angles: they must be the object's
    // own, as its animation curves are, or the node turns otherwise than the object.
    static const Halvex::CString angles[3] = {L"rotx", L"roty", L"rotz"};
    const Halvex::KinematicState& local = Local();
    for (int i = 0; i < 3; ++i) out[i] = static_cast<double>(local.GetParameterValue(angles[i]));
}

void KinematicsConverter::GetLocalScaling(double out[3]) const {
    // An object without kinematics reads as zeros, like the other local values.
    if (!mKinematics.IsValid()) {
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    Copy(LocalTransform().GetScaling(), out);
}

void KinematicsConverter::GetLocalValues(double translation[3], double rotation[3], double scaling[3]) const {
    // The local transform's translation and scaling are its parameters' values: read as they
    // are, without composing the rotation the angles below give.
    // Names made once: they are looked up for every object of the scene.
    static const Halvex::CString positions[3] = {L"posx", L"posy", L"posz"};
    static const Halvex::CString scalings[3] = {L"sclx", L"scly", L"sclz"};
    const Halvex::KinematicState& local = Local();
    const bool valid = local.IsValid();
    for (int i = 0; i < 3; ++i) translation[i] = valid ? static_cast<double>(local.GetParameterValue(positions[i])) : 0.0;
    GetLocalAngles(rotation);
    if (!mKinematics.IsValid()) {
        scaling[0] = scaling[1] = scaling[2] = 0.0;
        return;
    }
    for (int i = 0; i < 3; ++i) scaling[i] = valid ? static_cast<double>(local.GetParameterValue(scalings[i])) : 1.0;
}

void KinematicsConverter::GetGlobalMatrix(double out[16], bool useStatic) const {
    const Halvex::MATH::CTransformation transform = useStatic ? mItem.GetStaticKinematicState().GetTransform(0.0)
                                                              : mKinematics.GetGlobal().GetTransform(Halvex::kCurrentTime);
    transform.GetMatrix4().Get(out);
}

void KinematicsConverter::SetGlobalMatrix(const double values[16], bool useStatic) {
    ForgetLocal();
    Halvex::MATH::CTransformation transform;
    transform.SetMatrix4(Halvex::MATH::CMatrix4(values));
    if (useStatic) {
        mItem.GetStaticKinematicState().PutTransform(transform, 0.0);
    } else {
        Halvex::KinematicState global = mKinematics.GetGlobal();
        global.PutTransform(transform, Halvex::kCurrentTime);
    }
}

int KinematicsConverter::GetRotationOrder() const {
    static const Halvex::CString name(L"rotorder");
    return static_cast<int>(Local().GetParameterValue(name));
}

void KinematicsConverter::SetRotationOrder(unsigned order) {
    ForgetLocal();
    Halvex::KinematicState local = mKinematics.GetLocal();
    local.PutParameterValue(L"rotorder", Halvex::CValue(static_cast<int>(order)));
}

namespace {

void ReadPivots(const Halvex::KinematicState& local, double out[9]) {
    static const Halvex::CString names[9] = {L"pposx", L"pposy", L"pposz", L"protx", L"proty",
                                             L"protz", L"psclx", L"pscly", L"psclz"};
    for (int i = 0; i < 9; ++i) out[i] = static_cast<double>(local.GetParameterValue(names[i]));
}

}  // namespace

void KinematicsConverter::GetPivots(double out[9]) const {
    // Only a 3D object has pivots: any other item reads as having no local state.
    ReadPivots(mItem.IsValid() ? Local() : Halvex::KinematicState(), out);
}

void ExportPivots(const Halvex::CRef& object, double out[9]) {
    if (!object.IsValid()) return;
    ReadPivots(Halvex::X3DObject(object).GetKinematics().GetLocal(), out);
}
