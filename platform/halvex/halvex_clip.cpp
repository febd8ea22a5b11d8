/*
 * Keeps the mixer's clips in one process-wide list that adding, finding and clearing share. A Clip
 * is a handle on shared object data, so the copy AddShapeClip returns and the one in the list
 * refer to the same clip.
 */
#include "platform/halvex/halvex_clip.h"

namespace Halvex {

namespace {

std::vector<Clip>& Mixer() {
    static std::vector<Clip> clips;
    return clips;
}

}  // namespace

// A reference that is not a Clip gives an empty handle, whose GetParameters answers an empty list.
Clip::Clip(const CRef& ref) : HXObject(ref.IsA("Clip") ? ref : CRef()) {}

Parameter Clip::GetParameter(const CString& name) const { return Parameter(GetParameters().GetItem(name)); }

CRefArray Clip::GetParameters() const {
    CRefArray out;
    if (data_)
        for (const auto& parameter : data_->parameters) out.Add(CRef(parameter));
    return out;
}

namespace Host {

Clip AddShapeClip(const CString& name) {
    auto clip = detail::MakeObject("Clip", name);
    auto weight = detail::MakeObject("Parameter", L"weight");
    weight->parent = clip;
    auto& definition = weight->Define();
    definition.valueType = CValue::siDouble;
    definition.scriptName = L"weight";
    weight->value = CValue(0.0);
    clip->parameters.push_back(weight);
    Mixer().push_back(Clip(CRef(clip)));
    return Mixer().back();
}

const std::vector<Clip>& Clips() { return Mixer(); }

}  // namespace Host

namespace detail {

CRef FindClip(const CString& name) {
    // With duplicate names the clip added first is found.
    for (const Clip& clip : Mixer())
        if (clip.GetName() == name) return clip;
    return CRef();
}

void ClearClips() { Mixer().clear(); }

}  // namespace detail

}  // namespace Halvex
