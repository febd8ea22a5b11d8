#pragma once

#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_math.h"
#include "platform/halvex/halvex_userdata.h"

// The "SamplerData" blob: the sampler's pose in the space of the control's parent, stored on the
// control so that the operators, which are not connected to the sampler, can read it.
namespace quillon {

inline constexpr const wchar_t* kSamplerDataName = L"SamplerData";
// An axis whose local scale is not greater than this is stored with a scale of 0.
inline constexpr double kAxisOffLocalScale = 0.0012;

// The object's property of that name, emptied, or a new "UserDataBlob" property.
Halvex::UserDataBlob GetOrAddUserDataBlob(const Halvex::X3DObject& object, const Halvex::CString& name);

// Writes the sampler's pose relative to the control parent into the owner's blob of that name.
Halvex::UserDataBlob WriteSamplerData(const Halvex::X3DObject& samplerObject, const Halvex::X3DObject& owner,
                                      const Halvex::X3DObject& controlParent, const Halvex::CString& name);

// The sampler matrix a blob holds: its first 128 bytes; false when it is shorter.
bool ReadSamplerMatrix(const Halvex::UserDataBlob& blob, Halvex::MATH::CMatrix4& matrix);

}  // namespace quillon
