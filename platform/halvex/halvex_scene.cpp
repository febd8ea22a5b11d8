#include "platform/halvex/halvex_scene.h"

#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/halvex/halvex_geometry.h"
#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_kinematics.h"
#include "platform/halvex/halvex_material.h"
#include "platform/halvex/halvex_scene_data.h"
#include "platform/halvex/halvex_userdata.h"

namespace Halvex {

using detail::ObjectPtr;
using detail::ToArray;
using detail::Typed;

namespace {

}  // namespace

bool detail::Is3DClass(const std::string& name) {
    // Views compare their lengths first: most names are told apart without reading them.
    static constexpr std::string_view classes[] = {"Model",  "SceneRoot", "Null",      "X3DObject",    "Camera",
                                                   "Light",  "ChainRoot", "ChainBone", "ChainEffector"};
    for (const std::string_view known : classes)
        if (std::string_view(name) == known) return true;
    return false;
}

namespace {
using detail::Is3DClass;



// The local kinematic state's parameters and their rest values.
const std::pair<const wchar_t*, double> kLocalParameters[] = {
    {L"posx", 0}, {L"posy", 0}, {L"posz", 0}, {L"rotx", 0}, {L"roty", 0}, {L"rotz", 0},
    {L"sclx", 1}, {L"scly", 1}, {L"sclz", 1}, {L"pposx", 0}, {L"pposy", 0}, {L"pposz", 0},
    {L"protx", 0}, {L"proty", 0}, {L"protz", 0}, {L"psclx", 1}, {L"pscly", 1}, {L"psclz", 1},
};

// A standard parameter with the definition all objects' parameters of its name share, looked up
// once: every 3D object of a scene makes two dozen of them.
struct StandardParameter {
    StandardParameter(CString name, CValue value)
        : name(std::move(name)), value(std::move(value)), definition(detail::SharedParameterDefinition(this->name, this->value)) {}
    CString name;
    CValue value;
    std::shared_ptr<detail::Definition> definition;
};
using NamedValues = std::vector<StandardParameter>;

// The standard properties' names, types and parameters, made once: every 3D object of a scene
// gets them when first asked for one.
struct StandardItems {
    StandardItems() {
        for (const auto& [name, value] : kLocalParameters) localParameters.emplace_back(name, CValue(value));
        localParameters.emplace_back(L"rotorder", CValue(0));
    }
    const std::string kinematicsClass{"Kinematics"}, stateClass{"KinematicState"}, propertyClass{"Property"};
    const CString kinematics{L"Kinematics"}, local{L"local"}, global{L"global"}, visibility{L"Visibility"};
    const CString approximation{L"Geometry Approximation"};
    const CString kinematicsType{hxKinematicsType}, stateType{hxKinematicStateType}, visibilityType{hxVisibilityType};
    const CString approximationType{hxGeomApproxType};
    NamedValues localParameters;
    const NamedValues visibilityParameters{{L"viewvis", CValue(true)}, {L"rendvis", CValue(true)}};
    const NamedValues approximationParameters{{L"gapproxvwustep", CValue(3)}, {L"gapproxvwvstep", CValue(3)}};
};

const StandardItems& Standard() {
    static const StandardItems items;
    return items;
}

void AddParameters(const ObjectPtr& owner, const NamedValues& parameters) {
    owner->parameters.reserve(owner->parameters.size() + parameters.size());
    for (const StandardParameter& parameter : parameters)
        detail::MakeParameter(owner, parameter.name, parameter.value, parameter.definition);
}

const CString kFirstLimitParameter(L"posxminactive");

// A limit parameter's rest value: the switches are off, the bounds +-100 (position) and +-360
// degrees (rotation).
CValue LimitRestValue(std::wstring_view kind, std::wstring_view end, bool isSwitch) {
    if (isSwitch) return CValue(false);
    return CValue((end == L"min" ? -1.0 : 1.0) * (kind == L"pos" ? 100.0 : 360.0));
}

// The switches and bounds of the position and rotation limits, after the other parameters.
void AddLimitParameters(const ObjectPtr& local) {
    for (const wchar_t* kind : {L"pos", L"rot"})
        for (const wchar_t* axis : {L"x", L"y", L"z"})
            for (const wchar_t* end : {L"min", L"max"}) {
                const std::wstring stem = std::wstring(kind) + axis + end;
                detail::MakeParameter(local, CString(stem + L"active"), LimitRestValue(kind, end, true));
                detail::MakeParameter(local, CString(stem + L"limit"), LimitRestValue(kind, end, false));
            }
}

}  // namespace

namespace detail {

static void MakeStandardProperties(const ObjectPtr& object);

// Every 3D object has "Kinematics" (with its "local" and "global" states) and "Visibility",
// made when first needed so that large scenes stay light. The local state's limit parameters,
// which most objects never use, wait until one of its parameters is looked for by name or listed
// (EnsureLimitParameters).
void EnsureStandardProperties(const ObjectPtr& object) {
    if (!object || !Is3DClass(object->className) || std::string_view(object->className) == std::string_view("SceneRoot")) return;
    if (object->standardMade) return;
    object->standardMade = true;
    // Made whole or not at all: an object left with part of them (short of memory) would read
    // its values from a state without them; a later ask makes them all again.
    const std::size_t before = object->properties.size();
    try {
        MakeStandardProperties(object);
    } catch (...) {
        object->properties.erase(object->properties.begin() + static_cast<std::ptrdiff_t>(before), object->properties.end());
        object->standardMade = false;
        throw;
    }
}

static void MakeStandardProperties(const ObjectPtr& object) {
    const StandardItems& standard = Standard();
    auto kinematics = MakeProperty(object, standard.kinematicsClass, standard.kinematics, standard.kinematicsType);
    auto local = MakeProperty(kinematics, standard.stateClass, standard.local, standard.stateType);
    AddParameters(local, standard.localParameters);
    local->standardLocalLayout = true;
    MakeProperty(kinematics, standard.stateClass, standard.global, standard.stateType);
    auto visibility = MakeProperty(object, standard.propertyClass, standard.visibility, standard.visibilityType);
    AddParameters(visibility, standard.visibilityParameters);
    if (object->type == hxSrfMeshPrimType) {
        auto approximation = MakeProperty(object, standard.propertyClass, standard.approximation, standard.approximationType);
        AddParameters(approximation, standard.approximationParameters);
    }
}

void EnsureLimitParameters(const ObjectPtr& state) {
    static const CString localName(L"local");
    if (!state || std::string_view(state->className) != std::string_view("KinematicState") || state->name != localName) return;
    if (!FindByName(state->parameters, kFirstLimitParameter)) AddLimitParameters(state);
}

bool ReadLimitName(const std::wstring& text, LimitName& limit) {
    // "posxminactive": kind, axis, end, then "active" or "limit". Read in place, letter by letter:
    // the export asks this a dozen times for every object of the scene.
    const auto at = [&text](std::size_t offset, const wchar_t* word) {
        for (std::size_t i = 0; word[i]; ++i)
            if (text[offset + i] != word[i]) return false;
        return true;
    };
    limit.active = text.size() == 13 && at(7, L"active");
    if (!limit.active && !(text.size() == 12 && at(7, L"limit"))) return false;
    limit.position = at(0, L"pos");
    if ((!limit.position && !at(0, L"rot")) || (text[3] != L'x' && text[3] != L'y' && text[3] != L'z')) return false;
    limit.minimum = at(4, L"min");
    return limit.minimum || at(4, L"max");
}

bool IsLocalState(const ObjectData& state) {
    // Asked for every value the export reads of an object: the class name is compared as a view
    // whose length is known, the name letter by letter.
    const std::wstring& name = state.name.GetWideString();
    return std::string_view(state.className) == std::string_view("KinematicState") && name.size() == 5 &&
           name[0] == L'l' && name[1] == L'o' && name[2] == L'c' && name[3] == L'a' && name[4] == L'l';
}

CValue LimitRestValue(const LimitName& limit) {
    // The values AddLimitParameters gives, told from the name as read: the export reads a dozen
    // of them for every object whose limits were never made.
    if (limit.active) return CValue(false);
    return CValue((limit.minimum ? -1.0 : 1.0) * (limit.position ? 100.0 : 360.0));
}

bool UnmadeLimitValue(const ObjectPtr& state, const CString& name, CValue& value) {
    LimitName limit;
    if (!ReadLimitName(name.GetWideString(), limit)) return false;
    if (!state || !IsLocalState(*state)) return false;
    if (FindSlotByName(state->parameters, kFirstLimitParameter)) return false;
    value = LimitRestValue(limit);
    return true;
}

const ObjectPtr* FindLimitSlot(const std::vector<ObjectPtr>& items, const CString& name, bool& made) {
    made = false;
    const std::wstring& wanted = name.GetWideString();
    const std::wstring& first = kFirstLimitParameter.GetWideString();
    for (const auto& item : items) {
        if (!item || item->deleted) continue;
        const std::wstring& text = item->name.GetWideString();
        // Limit names are 12 or 13 letters long, the other parameters' shorter: most are passed
        // by their length.
        if (text.size() < 12) continue;
        if (text == wanted) return &item;
        made = made || text == first;
    }
    return nullptr;
}

namespace {

// The standard values, then "rotorder"; the limits follow, in AddLimitParameters's order.
constexpr std::size_t kStandardLocalCount = std::size(kLocalParameters) + 1;

int AxisOf(wchar_t letter) { return letter >= L'x' && letter <= L'z' ? letter - L'x' : -1; }

// 0 "pos", 1 "rot", 2 "scl" at the offset of a text at least three letters longer; -1 for
// anything else. Letter by letter: a compare of texts costs more than the rest of a read.
int ValueKindAt(const std::wstring& text, std::size_t at) {
    const wchar_t* letters = text.data() + at;
    if (letters[0] == L'p' && letters[1] == L'o' && letters[2] == L's') return 0;
    if (letters[0] == L'r' && letters[1] == L'o' && letters[2] == L't') return 1;
    if (letters[0] == L's' && letters[1] == L'c' && letters[2] == L'l') return 2;
    return -1;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return false;
    return true;
}

// The slot the standard layout gives the name; -1 for a name it has none for. The slot's own
// name is compared before it is used: this only tells where to look.
int StandardLocalSlot(const std::wstring& name, LimitName& limit) {
    const std::size_t size = name.size();
    if (size == 4 || (size == 5 && name[0] == L'p')) {
        // "pposx" .. "psclz", the pivot values, follow the nine plain ones.
        const std::size_t at = size - 4;
        const int kind = ValueKindAt(name, at), axis = AxisOf(name[at + 3]);
        return kind < 0 || axis < 0 ? -1 : (size == 5 ? 9 : 0) + kind * 3 + axis;
    }
    if (size == 8) return name == L"rotorder" ? static_cast<int>(kStandardLocalCount) - 1 : -1;
    if (!ReadLimitName(name, limit)) return -1;
    return static_cast<int>(kStandardLocalCount) + (limit.position ? 0 : 12) + AxisOf(name[3]) * 4 +
           (limit.minimum ? 0 : 2) + (limit.active ? 0 : 1);
}

}  // namespace

LocalSlot FindStandardLocalSlot(const ObjectData& state, const std::wstring& name, const ObjectPtr*& slot,
                                LimitName& limit) {
    if (state.parameterRenamed) return LocalSlot::kUnknown;
    const int at = StandardLocalSlot(name, limit);
    if (at < 0) return LocalSlot::kUnknown;
    const std::vector<ObjectPtr>& items = state.parameters;
    const auto index = static_cast<std::size_t>(at);
    // The limits are added all at once, before anything else can be: none are made yet while the
    // list holds the standard values alone.
    if (index >= kStandardLocalCount && items.size() == kStandardLocalCount) return LocalSlot::kUnmadeLimit;
    if (index >= items.size()) return LocalSlot::kUnknown;
    const ObjectPtr& item = items[index];
    // A state made with the standard values holds them first, in their order and under their
    // names, until a parameter of its is renamed: their names need no reading (a read apart from
    // the parameter's own, for every value the export reads). The limits, made later, are still
    // checked by name.
    const bool standardNamed = index < kStandardLocalCount && state.standardLocalLayout;
    if (!item || item->deleted || (!standardNamed && !SameText(item->name.GetWideString(), name)))
        return LocalSlot::kUnknown;
    slot = &item;
    return LocalSlot::kFound;
}

ObjectPtr LocalState(const ObjectPtr& object) {
    static const CString kinematicsName(L"Kinematics"), localName(L"local");
    EnsureStandardProperties(object);
    auto kinematics = object ? FindByName(object->properties, kinematicsName) : nullptr;
    return kinematics ? FindByName(kinematics->properties, localName) : nullptr;
}

const ObjectData* PeekLocalState(const ObjectPtr& object) {
    static const CString kinematicsName(L"Kinematics"), localName(L"local");
    EnsureStandardProperties(object);
    const ObjectPtr* kinematics = object ? FindSlotByName(object->properties, kinematicsName) : nullptr;
    const ObjectPtr* local = kinematics ? FindSlotByName((*kinematics)->properties, localName) : nullptr;
    return local ? local->get() : nullptr;
}

ObjectPtr New3DObject(const ObjectPtr& parent, const std::string& className, const CString& name, const CString& type,
                      std::vector<CString> families) {
    auto object = MakeChild(parent, className, name, type);
    object->families = std::move(families);
    object->families.push_back(hx3DObjectFamily);
    return object;
}

}  // namespace detail

CRefArray ProjectItem::GetParameters() const {
    if (!data_) return CRefArray();
    detail::EnsureLimitParameters(data_);
    CRefArray out = ToArray(data_->parameters);
    if (Is3DClass(data_->className))
        if (auto local = detail::LocalState(data_)) {
            detail::EnsureLimitParameters(local);
            for (const auto& parameter : local->parameters) out.Add(CRef(parameter));
        }
    return out;
}

// The first live parameter of that name among GetParameters's, found without copying the list.
Parameter ProjectItem::GetParameter(const CString& name) const {
    if (!data_) return Parameter();
    // Looked for in place: only the handle returned is made.
    const detail::ObjectData* local = Is3DClass(data_->className) ? detail::PeekLocalState(data_) : nullptr;
    const ObjectPtr* found = detail::FindSlotByName(data_->parameters, name);
    if (!found && local) found = detail::FindSlotByName(local->parameters, name);
    if (found) return Parameter(CRef(*found));
    // Perhaps a limit parameter still to be made.
    const ObjectPtr state = local ? detail::LocalState(data_) : data_;
    const std::size_t before = state->parameters.size();
    detail::EnsureLimitParameters(state);
    return Parameter(CRef(state->parameters.size() != before ? detail::FindByName(state->parameters, name) : nullptr));
}

CValue ProjectItem::GetParameterValue(const CString& name, double time) const {
    if (!data_) return Parameter().GetValue(time);
    // Read in place, with no handle made: the export reads a few dozen values of every object.
    detail::LimitName limit;
    if (detail::IsLocalState(*data_)) {
        const ObjectPtr* slot = nullptr;
        switch (detail::FindStandardLocalSlot(*data_, name.GetWideString(), slot, limit)) {
            case detail::LocalSlot::kFound: return detail::ParameterValue(**slot, time);
            case detail::LocalSlot::kUnmadeLimit: return detail::LimitRestValue(limit);
            case detail::LocalSlot::kUnknown: break;
        }
    }
    const bool is3D = Is3DClass(data_->className);
    if (!is3D && detail::ReadLimitName(name.GetWideString(), limit) && detail::IsLocalState(*data_)) {
        // A limit asked of the local state itself (a dozen for every object the export meets):
        // one walk of its list finds the parameter or tells whether the limits are made yet.
        bool made = false;
        if (const ObjectPtr* found = detail::FindLimitSlot(data_->parameters, name, made)) return detail::ParameterValue(**found, time);
        if (!made) return detail::LimitRestValue(limit);
        return GetParameter(name).GetValue(time);
    }
    const detail::ObjectData* local = is3D ? detail::PeekLocalState(data_) : nullptr;
    const ObjectPtr* found = detail::FindSlotByName(data_->parameters, name);
    if (!found && local) found = detail::FindSlotByName(local->parameters, name);
    if (found) return detail::ParameterValue(**found, time);
    // A limit still to be made reads as its rest value: most objects never set one, and making
    // the two dozen of them for a read would weigh on every object of a large scene.
    const auto state = is3D ? detail::LocalState(data_) : data_;
    CValue rest;
    if (state && detail::UnmadeLimitValue(state, name, rest)) return rest;
    return GetParameter(name).GetValue(time);
}

CStatus ProjectItem::PutParameterValue(const CString& name, const CValue& value, double time) {
    Parameter parameter = GetParameter(name);
    return parameter.PutValue(value, time);
}

CRefArray ProjectItem::GetOwners() const {
    CRefArray out;
    if (!data_) return out;
    if (data_->className == "Material") {
        for (const auto& owner : detail::SceneOf(*data_).owners)
            if (auto item = owner.lock(); item && !item->deleted) out.Add(CRef(item));
    } else if (auto parent = data_->parent.lock()) {
        out.Add(CRef(parent));
    }
    return out;
}

SceneItem::SceneItem(const CRef& ref) : ProjectItem(CRef(ref.IsValid() && (Is3DClass(ref.Data()->className) ||
                                                                          ref.Data()->className == "Cluster" ||
                                                                          ref.Data()->className == "Material")
                                                             ? ref.Data()
                                                             : nullptr)) {}

CRefArray SceneItem::GetProperties() const {
    detail::EnsureStandardProperties(data_);
    return data_ ? ToArray(data_->properties) : CRefArray();
}

CRefArray SceneItem::GetLocalProperties() const { return GetProperties(); }

Property SceneItem::AddProperty(const CString& preset, bool, const CString& name) {
    if (!data_) return Property();
    detail::EnsureStandardProperties(data_);
    const CString instance = name.IsEmpty() ? preset : name;
    // "Custom_parameter_list" is the preset's name in the host's preset library.
    if (preset == CString(L"CustomProperty") || preset == CString(L"Custom_parameter_list")) {
        auto property = detail::MakeProperty(data_, "CustomProperty", instance, hxCustomPropertyType);
        return Property(CRef(property));
    }
    if (auto property = detail::MakePresetProperty(preset, instance)) {
        property->parent = data_;
        data_->properties.push_back(property);
        return Property(CRef(property));
    }
    auto property = detail::MakeObject("CustomProperty", instance);
    property->type = preset;
    property->parent = data_;
    if (!detail::RunPropertyDefine(preset, CRef(property))) return Property();
    data_->properties.push_back(property);
    return Property(CRef(property));
}

Material SceneItem::GetMaterial() const {
    for (auto item = data_; item; item = item->parent.lock())
        if (auto material = detail::SceneOf(*item).material; material && !material->deleted) return Material(CRef(material));
    return Material(CRef(detail::DefaultMaterial()));
}

Material SceneItem::GetOwnMaterial() const {
    return data_ ? Material(CRef(detail::SceneOf(*data_).material)) : Material();
}

CStatus SceneItem::SetMaterial(const Material& material) {
    if (!data_ || !material.IsValid()) return CStatus::Fail;
    auto& scene = detail::Scene(*data_);
    scene.material = material.Data();
    detail::Scene(*material.Data()).owners.push_back(data_);
    return CStatus::OK;
}

Material SceneItem::AddMaterial(const CString& preset, bool, const CString& name) {
    if (!data_) return Material();
    Material material = Host::AddLibraryMaterial(preset, name);
    try {
        SetMaterial(material);
    } catch (...) {
        // Not left in the library unused when it cannot be given.
        detail::DeleteObject(material.Data());
        throw;
    }
    return material;
}

CRefArray SceneItem::GetEnvelopes() const { return data_ ? ToArray(detail::SceneOf(*data_).envelopes) : CRefArray(); }

X3DObject::X3DObject(const CRef& ref) : SceneItem(CRef(ref.IsValid() && Is3DClass(ref.Data()->className) ? ref.Data() : nullptr)) {}

CRefArray X3DObject::GetChildren() const { return data_ ? ToArray(data_->children) : CRefArray(); }

namespace {

bool Matches(const std::wstring& pattern, std::size_t p, const std::wstring& text, std::size_t t) {
    if (p == pattern.size()) return t == text.size();
    if (pattern[p] == L'*') return Matches(pattern, p + 1, text, t) || (t < text.size() && Matches(pattern, p, text, t + 1));
    return t < text.size() && pattern[p] == text[t] && Matches(pattern, p + 1, text, t + 1);
}

// Depth first, children in their order. A scene may be far deeper than the call stack, so the
// walk keeps its own stack.
void Collect(const ObjectPtr& object, const CString& name, const CString& type, const std::vector<CString>& families,
             bool recursive, CRefArray& out) {
    std::vector<ObjectPtr> pending;
    const auto pushChildren = [&pending](const ObjectPtr& parent) {
        for (auto child = parent->children.rbegin(); child != parent->children.rend(); ++child) pending.push_back(*child);
    };
    pushChildren(object);
    while (!pending.empty()) {
        const ObjectPtr child = std::move(pending.back());
        pending.pop_back();
        if (child->deleted) continue;
        const HXObject handle{CRef(child)};
        bool family = families.empty();
        for (const CString& wanted : families) family = family || handle.BelongsTo(wanted);
        if ((name.IsEmpty() || Matches(name.GetWideString(), 0, child->name.GetWideString(), 0)) &&
            (type.IsEmpty() || child->type == type) && family)
            out.Add(CRef(child));
        if (recursive) pushChildren(child);
    }
}

}  // namespace

bool detail::WildcardMatch(const CString& pattern, const CString& text) {
    return Matches(pattern.GetWideString(), 0, text.GetWideString(), 0);
}

CRefArray X3DObject::FindChildren(const CString& name, const CString& type, const std::vector<CString>& families,
                                  bool recursive) const {
    CRefArray out;
    if (data_) Collect(data_, name, type, families, recursive, out);
    return out;
}

Kinematics X3DObject::GetKinematics() const {
    static const CString kinematicsName(L"Kinematics");
    detail::EnsureStandardProperties(data_);
    return data_ ? Kinematics(CRef(detail::FindByName(data_->properties, kinematicsName))) : Kinematics();
}

Property X3DObject::GetLocalTransform() const { return Property(CRef(detail::LocalState(data_))); }

bool X3DObject::HasStaticKinematicState() const { return data_ && detail::SceneOf(*data_).hasStaticPose; }

StaticKinematicState X3DObject::GetStaticKinematicState() const {
    if (!HasStaticKinematicState()) return StaticKinematicState();
    auto existing = detail::FindByName(data_->properties, L"Static_Kinematic_State");
    if (!existing) existing = detail::MakeProperty(data_, "StaticKinematicState", L"Static_Kinematic_State", hxStaticKinematicStateType);
    return StaticKinematicState(CRef(existing));
}

Primitive X3DObject::GetActivePrimitive() const {
    return data_ ? Primitive(CRef(detail::SceneOf(*data_).primitive)) : Primitive();
}

CRefArray X3DObject::GetShapeAnimatedClusters() const {
    CRefArray out;
    Geometry geometry = GetActivePrimitive().GetGeometry();
    for (const CRef& cluster : geometry.GetClusters().Items())
        if (SceneItem(cluster).GetLocalProperties().Filter(hxClusterPropertyShapeKeyType).GetCount() > 0) out.Add(cluster);
    return out;
}

namespace {

bool AnyAnimated(const std::vector<detail::ObjectPtr>& parameters, bool skipDeleted) {
    for (const auto& parameter : parameters)
        if (parameter && !(skipDeleted && parameter->deleted) && Parameter(CRef(parameter)).IsAnimated()) return true;
    return false;
}

}  // namespace

// The parameters GetParameters would list, looked at where they stand: a question must not grow
// the scene, and the local state's limit parameters not made yet have no curve to animate them.
bool X3DObject::IsNodeAnimated(int sourceType, bool) const {
    if (!data_) return false;
    const detail::ObjectData* local = Is3DClass(data_->className) ? detail::PeekLocalState(data_) : nullptr;
    if (sourceType == 1) return local && AnyAnimated(local->parameters, true);
    return AnyAnimated(data_->parameters, true) || (local && AnyAnimated(local->parameters, false));
}

X3DObject X3DObject::AddModel(const CRefArray& objects, const CString& name) {
    if (!data_) return X3DObject();
    auto model = detail::New3DObject(data_, "Model", name.IsEmpty() ? CString(L"Model") : name, hxModelType, {hxModelFamily});
    for (const CRef& item : objects.Items()) {
        if (!X3DObject(item).IsValid() || item.Data() == model) continue;
        detail::DeleteObject(item.Data());
        item.Data()->deleted = false;
        item.Data()->parent = model;
        model->children.push_back(item.Data());
    }
    return X3DObject(CRef(model));
}

X3DObject X3DObject::AddNull(const CString& name) {
    if (!data_) return X3DObject();
    return X3DObject(CRef(detail::New3DObject(data_, "Null", name.IsEmpty() ? CString(L"null") : name, hxNullPrimType,
                                              {hxNullPrimitiveFamily})));
}

X3DObject X3DObject::AddPrimitive(const CString& preset, const CString& name) {
    static const std::pair<const wchar_t*, const wchar_t*> kinds[] = {
        {L"Cone", hxConePrimType},     {L"Cube", hxCubePrimType},     {L"Cylinder", hxCylinderPrimType},
        {L"Grid", hxGridPrimType},     {L"Sphere", hxSpherePrimType}, {L"Torus", hxTorusPrimType}};
    if (!data_) return X3DObject();
    for (const auto& [presetName, type] : kinds)
        if (preset == CString(presetName))
            return X3DObject(CRef(detail::New3DObject(data_, "X3DObject", name.IsEmpty() ? preset : name, type,
                                                      {hxImplicitGeometryFamily})));
    return X3DObject();
}

X3DObject Directed::GetInterest() const {
    for (const CRef& constraint : X3DObject(*this).GetKinematics().GetConstraints().Items())
        if (HXObject(constraint).GetType() == hxDirCnsType) return X3DObject(Constraint(constraint).GetConstraining().GetItem(0L));
    return X3DObject();
}

Model::Model(const CRef& ref) : X3DObject(CRef(Typed(ref, {"Model", "SceneRoot"}))) {}
Null::Null(const CRef& ref) : X3DObject(CRef(Typed(ref, {"Null"}))) {}
Directed::Directed(const CRef& ref) : X3DObject(CRef(Typed(ref, {"Camera", "Light"}))) {}
Camera::Camera(const CRef& ref) : Directed(CRef(Typed(ref, {"Camera"}))) {}
Light::Light(const CRef& ref) : Directed(CRef(Typed(ref, {"Light"}))) {}
ChainElement::ChainElement(const CRef& ref) : X3DObject(CRef(Typed(ref, {"ChainRoot", "ChainBone", "ChainEffector"}))) {}
ChainRoot::ChainRoot(const CRef& ref) : ChainElement(CRef(Typed(ref, {"ChainRoot"}))) {}
Scene::Scene(const CRef& ref) : ProjectItem(CRef(Typed(ref, {"Scene"}))) {}
Expression::Expression(const CRef& ref) : ProjectItem(CRef(Typed(ref, {"Expression"}))) {}

CRef Host::MakeExpression(const CString& definition) {
    auto expression = detail::MakeObject("Expression", L"Expression");
    expression->type = hxExpressionType;
    detail::Scene(*expression).definition = definition;
    return CRef(expression);
}

CString Expression::GetDefinition() const { return data_ ? detail::SceneOf(*data_).definition : CString(); }

Model Scene::GetRoot() const { return data_ ? Model(Application().GetActiveSceneRoot()) : Model(); }

CRefArray Light::GetShaders() const { return data_ ? ToArray(detail::SceneOf(*data_).shaders) : CRefArray(); }
OGLLight Light::GetOGLLight() const { return OGLLight(*this); }

int OGLLight::GetType() const { return IsValid() ? detail::SceneOf(*data_).lightType : 0; }

double OGLLight::GetConeAngle() const {
    return IsValid() ? static_cast<double>(ProjectItem(*this).GetParameterValue(L"LightCone")) / 2.0 : 0.0;
}

ChainRoot ChainElement::GetRoot() const {
    for (auto item = data_; item; item = item->parent.lock())
        if (item->className == "ChainRoot") return ChainRoot(CRef(item));
    return ChainRoot();
}

X3DObject ChainElement::GetEffector() const {
    ChainRoot root = GetRoot();
    // The effector is the root's own child: found there without a search of every bone below,
    // and anywhere else in the chain only if it was moved.
    CRefArray effectors = root.FindChildren(CString(), hxChainEffPrimType, {}, false);
    if (effectors.GetCount() == 0) effectors = root.FindChildren(CString(), hxChainEffPrimType);
    return X3DObject(effectors.GetItem(0L));
}

CRefArray ChainRoot::GetBones() const { return FindChildren(CString(), hxChainBonePrimType); }

}  // namespace Halvex
