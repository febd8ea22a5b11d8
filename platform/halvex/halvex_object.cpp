#include "platform/halvex/halvex_object.h"

#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_userdata.h"

namespace Halvex {

namespace detail {

namespace {
std::uint64_t gChanges = 0;
}  // namespace

void NoteChange() { ++gChanges; }
std::uint64_t ChangeCount() { return gChanges; }

std::shared_ptr<ObjectData> MakeObject(const std::string& className, const CString& name) {
    // A new object may take the place of one gone: what was kept of that one no longer holds.
    NoteChange();
    auto data = std::make_shared<ObjectData>();
    data->className = className;
    data->name = name;
    return data;
}

}  // namespace detail

namespace {

// A handle built from a reference of another class is invalid, as the host's typed handles are.
std::shared_ptr<detail::ObjectData> Typed(const CRef& ref, std::initializer_list<const char*> classes) {
    if (!ref.IsValid()) return nullptr;
    for (const char* name : classes)
        if (ref.Data()->className == name) return ref.Data();
    return nullptr;
}

CRefArray ToArray(const std::vector<std::shared_ptr<detail::ObjectData>>& items) {
    CRefArray out;
    for (const auto& item : items) out.Add(CRef(item));
    return out;
}

}  // namespace

bool CRef::IsA(const std::string& className) const { return data_ && data_->className == className; }
std::string CRef::GetClassName() const { return data_ ? data_->className : std::string(); }

CRef CRefArray::GetItem(long index) const {
    if (index < 0 || index >= GetCount()) return CRef();
    return items_[static_cast<std::size_t>(index)];
}

CRef CRefArray::GetItem(const CString& name) const {
    for (const CRef& item : items_)
        if (item.IsValid() && item.Data()->name == name) return item;
    return CRef();
}

CString HXObject::GetName() const { return data_ ? data_->name : CString(); }

CString HXObject::GetFullName() const {
    if (!data_) return CString();
    CString full = data_->name;
    for (auto parent = data_->parent.lock(); parent && parent->parent.lock(); parent = parent->parent.lock())
        full = parent->name + CString(L".") + full;
    return full;
}

CRef HXObject::GetParent() const { return data_ ? CRef(data_->parent.lock()) : CRef(); }

CStatus HXObject::PutName(const CString& name) {
    if (!data_) return CStatus::Fail;
    data_->name = name;
    return CStatus::OK;
}

Parameter::Parameter(const CRef& ref) : HXObject(CRef(Typed(ref, {"Parameter"}))) {}

CValue Parameter::GetValue(double) const { return data_ ? data_->value : CValue(); }

CStatus Parameter::PutValue(const CValue& value, double) {
    if (!data_) return CStatus::Fail;
    // Poses are kept until a transform parameter changes.
    if (const auto owner = data_->parent.lock(); owner && owner->name == CString(L"kine.local")) detail::NoteChange();
    if (data_->valueType == CValue::siEmpty) {
        data_->value = value;
        return CStatus::OK;
    }
    if (!value.ConvertsTo(data_->valueType)) return CStatus::Fail;
    data_->value = value.ChangeType(data_->valueType);
    return CStatus::OK;
}

CStatus Parameter::AddKey(double frame, double value) {
    if (!data_) return CStatus::Fail;
    auto& keys = data_->keys;
    auto at = keys.begin();
    while (at != keys.end() && at->frame < frame) ++at;
    if (at != keys.end() && at->frame == frame)
        at->value = value;
    else
        keys.insert(at, {frame, value});
    return CStatus::OK;
}

const std::vector<Parameter::Key>& Parameter::GetKeys() const {
    static const std::vector<Key> none;
    return data_ ? data_->keys : none;
}

CValue::DataType Parameter::GetValueType() const { return data_ ? data_->valueType : CValue::siEmpty; }
CString Parameter::GetScriptName() const { return data_ ? data_->scriptName : CString(); }
int Parameter::GetCapabilities() const { return data_ ? data_->capabilities : 0; }

Property::Property(const CRef& ref) : HXObject(CRef(Typed(ref, {"CustomProperty", "Property", "UserDataBlob"}))) {}

Parameter Property::GetParameter(const CString& name) const {
    return data_ ? Parameter(ToArray(data_->parameters).GetItem(name)) : Parameter();
}

CRefArray Property::GetParameters() const { return data_ ? ToArray(data_->parameters) : CRefArray(); }

CValue Property::GetParameterValue(const CString& name, double time) const {
    return GetParameter(name).GetValue(time);
}

CStatus CustomProperty::AddParameter(const CString& name, CValue::DataType type, int capabilities,
                                     const CString& scriptName, const CString& description,
                                     const CValue& defaultValue, Parameter& out) {
    if (!data_ || name.IsEmpty() || GetParameter(name).IsValid()) return CStatus::Fail;
    auto parameter = detail::MakeObject("Parameter", name);
    parameter->parent = data_;
    parameter->valueType = type;
    parameter->capabilities = capabilities;
    parameter->scriptName = scriptName;
    parameter->description = description;
    parameter->value = defaultValue.ConvertsTo(type) ? defaultValue.ChangeType(type) : CValue();
    if (parameter->value.IsEmpty()) parameter->value = CValue().ChangeType(type);
    data_->parameters.push_back(parameter);
    out = Parameter(CRef(parameter));
    return CStatus::OK;
}

X3DObject::X3DObject(const CRef& ref)
    : HXObject(CRef(Typed(ref, {"Model", "SceneRoot", "Null", "PolygonMesh", "Camera", "Light", "Bone"}))) {}

CRefArray X3DObject::GetProperties() const { return data_ ? ToArray(data_->properties) : CRefArray(); }

Property X3DObject::AddProperty(const CString& name, bool, const CString& instanceName) {
    if (!data_) return Property();
    const CString propertyName = instanceName.IsEmpty() ? name : instanceName;
    auto property = detail::MakePresetProperty(name, propertyName);
    if (!property) {
        property = detail::MakeObject("CustomProperty", propertyName);
        property->parent = data_;
        if (!detail::RunPropertyDefine(name, CRef(property))) return Property();
    }
    property->parent = data_;
    data_->properties.push_back(property);
    return Property(CRef(property));
}

CRefArray X3DObject::GetChildren() const { return data_ ? ToArray(data_->children) : CRefArray(); }

X3DObject X3DObject::AddChild(const std::string& className, const CString& name) {
    if (!data_) return X3DObject();
    auto child = detail::MakeObject(className, name);
    child->parent = data_;
    auto transform = detail::MakeObject("Property", L"kine.local");
    transform->parent = child;
    for (const wchar_t* axis : {L"posx", L"posy", L"posz", L"rotx", L"roty", L"rotz", L"sclx", L"scly", L"sclz"}) {
        auto parameter = detail::MakeObject("Parameter", axis);
        parameter->parent = transform;
        parameter->valueType = CValue::siDouble;
        parameter->scriptName = axis;
        parameter->value = CValue(axis[0] == L's' ? 1.0 : 0.0);
        transform->parameters.push_back(parameter);
    }
    child->properties.push_back(transform);
    data_->children.push_back(child);
    return X3DObject(CRef(child));
}

Property X3DObject::GetLocalTransform() const { return Property(GetProperties().GetItem(CString(L"kine.local"))); }

Command::Command(const CRef& ref) : HXObject(CRef(Typed(ref, {"Command"}))) {}

CStatus Command::PutDescription(const CString& text) {
    if (!data_) return CStatus::Fail;
    data_->description = text;
    return CStatus::OK;
}

CString Command::GetDescription() const { return data_ ? data_->description : CString(); }

CStatus Command::EnableReturnValue(bool enable) {
    if (!data_) return CStatus::Fail;
    data_->returnValue = enable;
    return CStatus::OK;
}

bool Command::ReturnValueEnabled() const { return data_ && data_->returnValue; }

CStatus Command::AddArgument(const CString& name, const CValue& defaultValue) {
    if (!data_) return CStatus::Fail;
    data_->arguments.push_back({name, defaultValue});
    return CStatus::OK;
}

const std::vector<Command::Argument>& Command::GetArguments() const {
    static const std::vector<Argument> none;
    return data_ ? data_->arguments : none;
}

CString Command::GetScriptName() const { return data_ ? data_->scriptName : CString(); }

Menu::Menu(const CRef& ref) : HXObject(CRef(Typed(ref, {"Menu"}))) {}

CStatus Menu::AddCommandItem(const CString& label, const CString& command) {
    if (!data_) return CStatus::Fail;
    data_->items.push_back({label, command, 0});
    return CStatus::OK;
}

CStatus Menu::AddItem(const CString& label, int style) {
    if (!data_) return CStatus::Fail;
    data_->items.push_back({label, CString(), style});
    return CStatus::OK;
}

const std::vector<Menu::Item>& Menu::GetItems() const {
    static const std::vector<Item> none;
    return data_ ? data_->items : none;
}

Context::Context(const CRef& ref) : CRef(CRef(Typed(ref, {"Context"}))) {}

Context Context::Create(const CRef& source) {
    auto data = detail::MakeObject("Context", CString());
    data->source = source.Data();
    return Context(CRef(data));
}

CRef Context::GetSource() const { return data_ ? CRef(data_->source) : CRef(); }

CValue Context::GetAttribute(const CString& name) const {
    if (!data_) return CValue();
    auto found = data_->attributes.find(name);
    return found == data_->attributes.end() ? CValue() : found->second;
}

CStatus Context::PutAttribute(const CString& name, const CValue& value) {
    if (!data_) return CStatus::Fail;
    data_->attributes[name] = value;
    return CStatus::OK;
}

}  // namespace Halvex
