#pragma once

#include "platform/halvex/halvex_host.h"

namespace quillon {

// Rigs the clips: writes the sampler blob on the control, then connects one ztr_QuillonOp per clip,
// clip c driven by grid cell c (so the clips are listed z fastest, then y, then x). Answers the
// operators made.
Halvex::CRefArray ApplyQuillonOps(const Halvex::CRefArray& clips, const Halvex::X3DObject& samplerObject, long n0,
                                  long n1, long n2, const Halvex::X3DObject& control,
                                  const Halvex::X3DObject& controlParent, bool noNeutralPose);

}  // namespace quillon
