// Translation and rotation limits of the local kinematic state, and the direction constraint
// through which cameras and lights aim at their interest.
#include "plugin/converters/kinematics_converter.h"

namespace {

// The four parameters of one axis's limits.
// Host names, made once at first use (not while the library loads, where a failed allocation
// could only end the host): every object's limits are read by name in every export.
struct LimitNames {
    Halvex::CString minActive;
    Halvex::CString minLimit;
    Halvex::CString maxActive;
    Halvex::CString maxLimit;
};

using AxisLimitNames = LimitNames[3];

const AxisLimitNames& PositionLimits() {
    static const LimitNames names[3] = {
        {L"posxminactive", L"posxminlimit", L"posxmaxactive", L"posxmaxlimit"},
        {L"posyminactive", L"posyminlimit", L"posymaxactive", L"posymaxlimit"},
        {L"poszminactive", L"poszminlimit", L"poszmaxactive", L"poszmaxlimit"},
    };
    return names;
}

const AxisLimitNames& RotationLimits() {
    static const LimitNames names[3] = {
        {L"rotxminactive", L"rotxminlimit", L"rotxmaxactive", L"rotxmaxlimit"},
        {L"rotyminactive", L"rotyminlimit", L"rotymaxactive", L"rotymaxlimit"},
        {L"rotzminactive", L"rotzminlimit", L"rotzmaxactive", L"rotzmaxlimit"},
    };
    return names;
}

// What an axis reads as when its limits are off.
constexpr double kPositionRange = 100.0;
constexpr double kRotationRange = 360.0;

const wchar_t* const kDirectionConstraintName = L"Direction Cns";

// The names of the axis 'x', 'y' or 'z' (either case); null for any other code.
const LimitNames* AxisNames(const LimitNames (&table)[3], char axis) {
    switch (axis) {
        case 'X': case 'x': return &table[0];
        case 'Y': case 'y': return &table[1];
        case 'Z': case 'z': return &table[2];
        default: return nullptr;
    }
}

void ExportLimits(const Halvex::KinematicState& local, const LimitNames* names, double range, bool& minActive,
                  bool& maxActive, double& minimum, double& maximum) {
    minimum = -range;
    maximum = range;
    if (!names) return;
    minActive = static_cast<bool>(local.GetParameterValue(names->minActive));
    if (minActive) minimum = static_cast<double>(local.GetParameterValue(names->minLimit));
    maxActive = static_cast<bool>(local.GetParameterValue(names->maxActive));
    if (maxActive) maximum = static_cast<double>(local.GetParameterValue(names->maxLimit));
}

// One side of an axis: the switch is written only when it changes, the value only when on.
void ImportLimit(const Halvex::X3DObject& object, Halvex::KinematicState& local, const Halvex::CString& activeName,
                 const Halvex::CString& limitName, bool active, double limit) {
    if (static_cast<bool>(local.GetParameterValue(activeName)) != active) {
        local.PutParameterValue(activeName, Halvex::CValue(active));
        // A switch can change what the state holds: take it afresh from the object.
        local = object.GetKinematics().GetLocal();
    }
    if (active) local.PutParameterValue(limitName, Halvex::CValue(limit));
}

void ImportLimits(const Halvex::X3DObject& object, const Halvex::Kinematics& kinematics, const LimitNames* names,
                  bool minActive, bool maxActive, double minimum, double maximum) {
    if (!names) return;
    Halvex::KinematicState local = kinematics.GetLocal();
    ImportLimit(object, local, names->minActive, names->minLimit, minActive, minimum);
    ImportLimit(object, local, names->maxActive, names->maxLimit, maxActive, maximum);
}

void PutVector(Halvex::Constraint& constraint, const wchar_t* const names[3], const double values[3]) {
    for (int i = 0; i < 3; ++i) constraint.PutParameterValue(names[i], Halvex::CValue(values[i]));
}

}  // namespace

void KinematicsConverter::ExportPositionLimits(char axis, bool& minActive, bool& maxActive, double& minimum,
                                               double& maximum) const {
    ExportLimits(Local(), AxisNames(PositionLimits(), axis), kPositionRange, minActive, maxActive, minimum,
                 maximum);
}

void KinematicsConverter::ExportRotationLimits(char axis, bool& minActive, bool& maxActive, double& minimum,
                                               double& maximum) const {
    ExportLimits(Local(), AxisNames(RotationLimits(), axis), kRotationRange, minActive, maxActive, minimum,
                 maximum);
}

void KinematicsConverter::ImportPositionLimits(char axis, bool minActive, bool maxActive, double minimum, double maximum) {
    ForgetLocal();
    ImportLimits(mItem, mKinematics, AxisNames(PositionLimits(), axis), minActive, maxActive, minimum, maximum);
}

void KinematicsConverter::ImportRotationLimits(char axis, bool minActive, bool maxActive, double minimum, double maximum) {
    ForgetLocal();
    ImportLimits(mItem, mKinematics, AxisNames(RotationLimits(), axis), minActive, maxActive, minimum, maximum);
}

Halvex::Constraint KinematicsConverter::FindDirectionConstraint() const {
    for (const Halvex::CRef& item : mKinematics.GetConstraints().Items()) {
        const Halvex::Constraint constraint(item);
        if (constraint.GetName() == Halvex::CString(kDirectionConstraintName)) return constraint;
    }
    return Halvex::Constraint();
}

Halvex::Constraint KinematicsConverter::AddDirectionConstraint(const Halvex::CRef& target, const double direction[3],
                                                               const Halvex::CRef& upReference, const double up[3]) {
    ForgetLocal();
    Halvex::Constraint constraint;
    for (const Halvex::CRef& item : mKinematics.GetConstraints().Items()) {
        const Halvex::Constraint candidate(item);
        for (const Halvex::CRef& constraining : candidate.GetConstraining().Items()) {
            if (constraining == target && candidate.GetType() == Halvex::hxDirCnsType) {
                constraint = candidate;
                break;
            }
        }
        if (constraint.IsValid()) break;
    }
    if (!constraint.IsValid()) constraint = mKinematics.AddConstraint(L"Direction", Halvex::CValue(target), false);

    static const wchar_t* const kDirection[3] = {L"dirx", L"diry", L"dirz"};
    static const wchar_t* const kUp[3] = {L"upx", L"upy", L"upz"};
    PutVector(constraint, kDirection, direction);
    // Three equal components (a zero vector among them) say no up vector was given.
    if (!(up[0] == up[1] && up[1] == up[2])) PutVector(constraint, kUp, up);
    if (upReference.IsValid()) constraint.PutUpVectorReference(upReference);
    constraint.PutParameterValue(L"upvct_active", Halvex::CValue(true));
    return constraint;
}
