/*
 * Stores the pose of a sampler object, taken into the space of a control's parent, as a blob
 * property on another object, and decodes it again. WriteSamplerData builds and encodes the matrix
 * and puts it in the property that GetOrAddUserDataBlob hands it; ReadSamplerMatrix is the reverse
 * step. The two zt_AddSamplerDataCache callbacks offer the write as a host command, and both run
 * inside GuardCallback.
 */
#include "facial/operators/sampler_data.h"
#include "facial/operators/quillon_callback_guard.h"

#include <algorithm>

#include "facial/operators/command_arguments.h"
#include "facial/operators/quillon_exports.h"
#include "facial/sampler/sampler_blob.h"
#include "platform/halvex/halvex_kinematics.h"

namespace quillon {

using namespace Halvex;

namespace {

MATH::CTransformation PoseOf(const X3DObject& object, bool global) {
    const Kinematics kinematics = object.GetKinematics();
    return (global ? kinematics.GetGlobal() : kinematics.GetLocal()).GetTransform(kCurrentTime);
}

}  // namespace

UserDataBlob GetOrAddUserDataBlob(const X3DObject& object, const CString& name) {
    UserDataBlob blob(object.GetProperties().GetItem(name));
    if (blob.IsValid()) {
        // Reusing the property keeps one blob per name, and input ports already attached to it see
        // the next pose.
        blob.Clear();
        return blob;
    }
    return UserDataBlob(X3DObject(object).AddProperty(L"UserDataBlob", false, name));
}

UserDataBlob WriteSamplerData(const X3DObject& samplerObject, const X3DObject& owner, const X3DObject& controlParent,
                              const CString& name) {
    const MATH::CTransformation global = PoseOf(samplerObject, true);
    const MATH::CTransformation local = PoseOf(samplerObject, false);
    MATH::CTransformation relative = MATH::MapWorldPoseToObjectSpace(PoseOf(controlParent, true), global);
    const MATH::CVector3 localScale = local.GetScaling();
    MATH::CVector3 scale = relative.GetScaling();
    // The sampler's own local scale decides which axes are off, while the stored scale is the
    // relative one. A local scale of (1, 0.001, 1) stores y as 0, and 0.0012 itself also counts as
    // off. The negated comparison treats NaN as off too.
    for (int k = 0; k < 3; ++k)
        if (!(localScale[k] > kAxisOffLocalScale)) scale[k] = 0.0;
    relative.SetScaling(scale);
    const MATH::CMatrix4 matrix = relative.GetMatrix4();
    sampler::Matrix16 values;
    std::copy(matrix.Data(), matrix.Data() + values.size(), values.begin());
    const sampler::MatrixBytes bytes = sampler::EncodeMatrix(values);
    UserDataBlob blob = GetOrAddUserDataBlob(owner, name);
    blob.PutValue(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return blob;
}

bool ReadSamplerMatrix(const UserDataBlob& blob, MATH::CMatrix4& matrix) {
    const unsigned char* bytes = nullptr;
    unsigned int size = 0;
    blob.GetValue(bytes, size);
    sampler::Matrix16 values;
    if (!sampler::DecodeMatrix(bytes, size, values)) return false;
    // The output is written only after decoding succeeds, so on false the caller's matrix is
    // unchanged.
    std::copy(values.begin(), values.end(), matrix.Data());
    return true;
}

}  // namespace quillon

using namespace Halvex;

extern "C" CStatus zt_AddSamplerDataCache_Init(CRef& context) {
    return quillon::GuardCallback("zt_AddSamplerDataCache_Init", [&]() -> CStatus {
        Command command(Context(context).GetSource());
        command.PutDescription(CString());
        command.EnableReturnValue(true);
        // Execute reads the arguments by position, so this order must match its indices 0, 1 and
        // 2.
        for (const wchar_t* name : {L"Sampler", L"Control", L"ControlParent"}) command.AddArgument(name, CValue());
        return CStatus::OK;
    });
}

extern "C" CStatus zt_AddSamplerDataCache_Execute(CRef& reference) {
    return quillon::GuardCallback("zt_AddSamplerDataCache_Execute", [&]() -> CStatus {
        Context context(reference);
        const CValueArray arguments = context.GetAttribute(L"Arguments").GetArray();
        auto object = [&](std::size_t i) { return X3DObject(ReferenceOf(quillon::Argument(arguments, i))); };
        // The control, argument 1, is the owner that carries the blob.
        const UserDataBlob blob = quillon::WriteSamplerData(object(0), object(1), object(2), quillon::kSamplerDataName);
        context.PutAttribute(L"ReturnValue", CValue(static_cast<const CRef&>(blob)));
        return CStatus::OK;
    });
}
