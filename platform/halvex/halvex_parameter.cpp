// Parameters beyond their plain value: sub-parameters, sources (function curves, expressions,
// connected shaders and clips), ranges; and reference values.
#include <string_view>

#include "platform/halvex/halvex_fcurve.h"
#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_material.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

namespace detail {

namespace {

// A curve without keys counts as not driving the value, so no hold is taken over it.
bool DrivenByKeys(const ObjectData& parameter) {
    const FCurve curve{CRef(parameter.source)};
    return curve.IsValid() && curve.GetNumKeys() > 0;
}

}  // namespace

// Makes a value just put on a keyed parameter readable at the current time in place of the
// curve's. The hold notes the time-move count and the curve, and AnimatedValue honours it only
// while both still match, so it lapses without being cleared.
void HoldOverCurve(ObjectData& parameter) {
    // The name made once: a value put back while the host has no memory left needs none.
    static const CString playControl(L"Play Control");
    const auto owner = parameter.parent.lock();
    // Comes before the stamp below, so that a hold taken in this same call carries the count as it
    // stands after the move.
    if (owner && owner->className == "Property" && owner->name == playControl) NoteTimeMove();
    parameter.held = parameter.source && DrivenByKeys(parameter);
    if (!parameter.held) return;
    // Made once and reused; it outlives the hold itself, so readers must test the held flag too.
    if (!parameter.hold) parameter.hold = std::make_unique<ObjectData::Hold>();
    parameter.hold->at = TimeMoves();
    parameter.hold->over = parameter.source;
}

// For example, 5 is put over a curve giving 2 at the current frame: a read at kCurrentTime returns
// 5 until time moves, then 2. A read at an explicit frame passes the hold by and evaluates the
// curve.
CValue AnimatedValue(const ObjectData& parameter, double time) {
    // Whether a curve with keys drives it, looked at in place: most parameters have none, and a
    // handle made to ask would be made for every read.
    const ObjectData* source = parameter.source.get();
    // The null test must stay first, as the others dereference the source. Expressions and shaders
    // end here too, and read as the plain value.
    if (!source || source->deleted || std::string_view(source->className) != std::string_view("FCurve") || SceneOf(*source).keys.empty()) return parameter.value;
    const FCurve curve{CRef(parameter.source)};
    const bool held = parameter.held && parameter.hold && parameter.hold->at == TimeMoves() &&
                      parameter.hold->over.lock() == parameter.source;
    if (time == kCurrentTime && held) return parameter.value;
    static const CString currentName(L"Current");
    // kCurrentTime is a marker, not a frame, so it is replaced by the play control's frame before
    // the curve is evaluated.
    const double frame = time == kCurrentTime ? static_cast<double>(PlayControlValue(currentName)) : time;
    const CValue value(curve.Eval(frame));
    // Converted so that an animated read has the parameter's declared type; siEmpty means none is
    // declared.
    return parameter.Defined().valueType == CValue::siEmpty ? value : value.ChangeType(parameter.Defined().valueType);
}

CValue ParameterValue(const ObjectData& object, double time) {
    return !object.deleted && std::string_view(object.className) == std::string_view("Parameter") ? AnimatedValue(object, time) : CValue();
}

}  // namespace detail

CValue Parameter::GetDefaultValue() const { return data_ ? data_->Defined().defaultValue : CValue(); }
CValue Parameter::GetMin() const { return data_ ? detail::SceneOf(*data_).minimum : CValue(); }
CValue Parameter::GetMax() const { return data_ ? detail::SceneOf(*data_).maximum : CValue(); }
CValue Parameter::GetSuggestedMin() const { return data_ ? detail::SceneOf(*data_).suggestedMin : CValue(); }
CValue Parameter::GetSuggestedMax() const { return data_ ? detail::SceneOf(*data_).suggestedMax : CValue(); }

CRefArray Parameter::GetParameters() const {
    CRefArray out;
    if (data_)
        for (const auto& parameter : data_->parameters) out.Add(CRef(parameter));
    return out;
}

Parameter Parameter::GetParameter(const CString& name) const {
    return data_ ? Parameter(CRef(detail::FindByName(data_->parameters, name))) : Parameter();
}

// Read in place, with no handle made: a material's colours are read this way, three components
// each, for every material of the scene.
CValue Parameter::GetParameterValue(const CString& name, double time) const {
    const detail::ObjectPtr* found =
        data_ ? detail::FindSlotByName(data_->parameters, name) : nullptr;
    return found ? detail::ParameterValue(**found, time) : CValue();
}

CStatus Parameter::PutParameterValue(const CString& name, const CValue& value, double time) {
    Parameter parameter = GetParameter(name);
    return parameter.PutValue(value, time);
}

// A deleted source reads as none, although the parameter still points to it.
CRef Parameter::GetSource() const {
    return data_ && data_->source && !data_->source->deleted ? CRef(data_->source) : CRef();
}

bool Parameter::IsAnimated() const { return FCurve(GetSource()).GetNumKeys() > 0; }

// Replaces any earlier source, which also ends a hold over it. The parameter owns the curve, while
// the curve's parent link is weak, so the two form no ownership cycle.
CStatus Parameter::AddFCurve(int kind, CRef& curve) {
    if (!data_) return CStatus::Fail;
    auto data = detail::MakeObject("FCurve", L"fcurve");
    data->type = hxFCurveType;
    data->parent = data_;
    detail::Scene(*data).kind = kind;
    data_->source = data;
    curve = CRef(data);
    return CStatus::OK;
}

// Unlike AddFCurve and ConnectFromPreset, leaves the source's parent as it was.
CStatus Parameter::Connect(const CRef& source) {
    if (!data_ || !source.IsValid()) return CStatus::Fail;
    data_->source = source.Data();
    return CStatus::OK;
}

CStatus Parameter::ConnectFromPreset(const CString& preset, const CString&, CRef& shader) {
    if (!data_) return CStatus::Fail;
    auto made = detail::MakeShader(preset, preset);
    made->parent = data_;
    data_->source = made;
    shader = CRef(made);
    return CStatus::OK;
}

// Gives up only this parameter's share of the source. The stored value is untouched and is what
// reads return from then on.
CStatus Parameter::Disconnect() {
    if (!data_) return CStatus::Fail;
    data_->source.reset();
    return CStatus::OK;
}

CValue::CValue(const CRef& ref) : type_(siRef), ref_(ref.Data()) {}

CValue::CValue(const CRefArray& refs) : type_(siRefArray) {
    std::vector<CValue> items;
    for (const CRef& ref : refs.Items()) items.emplace_back(ref);
    array_ = std::make_shared<const std::vector<CValue>>(std::move(items));
}

// A list yields its first reference, and an empty list or a value of another type an empty one.
CRef CValue::GetRef() const {
    if (type_ == siRef) return CRef(ref_);
    if (type_ == siRefArray && array_ && !array_->empty()) return array_->front().GetRef();
    return CRef();
}

CRefArray CValue::GetRefArray() const {
    CRefArray out;
    if (type_ == siRef) out.Add(CRef(ref_));
    if (type_ == siRefArray && array_)
        for (const CValue& item : *array_) out.Add(item.GetRef());
    return out;
}

CString CValue::RefText() const { return HXObject(CRef(ref_)).GetFullName(); }

}  // namespace Halvex
