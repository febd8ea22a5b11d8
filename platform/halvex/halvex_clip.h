#pragma once

#include <vector>

#include "platform/halvex/halvex_object.h"

namespace Halvex {

// A shape clip of the animation mixer; its "weight" parameter says how much of the shape shows.
class Clip : public HXObject {
public:
    Clip() = default;
    Clip(const CRef& ref);
    Parameter GetParameter(const CString& name) const;
    CRefArray GetParameters() const;
};

namespace Host {
// Adds a shape clip to the mixer of the scene, its weight at 0.
Clip AddShapeClip(const CString& name);
const std::vector<Clip>& Clips();
// A shape action that drives the object (GetDrivingActions lists it), its weight at 0; a compound
// clip drives it too and holds the mixer's "normalize" switch (on) under "CompoundContainer".
Clip AddShapeAction(const CRef& object, const CString& name);
Clip AddShapeCompoundClip(const CRef& object, const CString& name);
}  // namespace Host

namespace detail {
CRef FindClip(const CString& name);
void ClearClips();
}  // namespace detail

}  // namespace Halvex
