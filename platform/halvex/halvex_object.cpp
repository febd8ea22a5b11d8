/*
 * Keeps the records behind the host's objects and implements the handles through which callers
 * reach them. A handle such as CRef, HXObject or Property points at a shared record; a setter
 * called without one returns Fail. Records come from MakeObject, own their children and point back
 * to their parent weakly, so ownership runs downwards. A definition may be shared between records
 * until one of them writes to it through Define(), while command, menu and context data is created
 * on first use. Making a record or putting a parameter value raises a change counter, which tells
 * holders of derived results that these may be out of date.
 */
#include "platform/halvex/halvex_object.h"

#include <string_view>

#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_scene_data.h"
#include "platform/halvex/halvex_userdata.h"

namespace Halvex {

namespace detail {

namespace {
// Nothing here sets the counter back, so a result stored together with ChangeCount() can be tested
// later by comparing the two numbers. Moves in time are counted apart from changes.
std::uint64_t gChanges = 0;
std::uint64_t gTimeMoves = 0;
}  // namespace

void NoteChange() { ++gChanges; }
std::uint64_t ChangeCount() { return gChanges; }
void NoteTimeMove() { ++gTimeMoves; }
std::uint64_t TimeMoves() { return gTimeMoves; }

// Frees the tree below with a list instead of recursion, so a very deep chain of children does not
// use up the call stack.
ObjectData::~ObjectData() {
    std::vector<std::shared_ptr<ObjectData>> orphans = std::move(children);
    while (!orphans.empty()) {
        std::shared_ptr<ObjectData> last = std::move(orphans.back());
        orphans.pop_back();
        // Held elsewhere too, it stays with its children; otherwise they are freed here and it
        // goes with none left to free.
        if (last.use_count() == 1)
            for (auto& child : last->children) orphans.push_back(std::move(child));
    }
}

namespace {
// Whether any model was ever made: until one is, no object is named after one, and the names
// need no look up a chain of owners as deep as the scene.
bool gModelMade = false;
}  // namespace

std::shared_ptr<ObjectData> MakeObject(const std::string& className, const CString& name) {
    // A new object may take the place of one gone: what was kept of that one no longer holds.
    NoteChange();
    // Set once and not taken back when a model goes; after that GetFullName just does the look up
    // it could have spared.
    if (className == "Model") gModelMade = true;
    auto data = std::make_shared<ObjectData>();
    data->className = className;
    data->name = name;
    return data;
}

bool ModelMade() { return gModelMade; }

// The way to read a definition: it allocates nothing, and records without one share a single empty
// definition.
const Definition& ObjectData::Defined() const {
    static const Definition none;
    return definition_ ? *definition_ : none;
}

// The way to write a definition. A shared one is copied first, so the change stays with this
// record. References taken from Defined() earlier may then still show the old definition, so fetch
// them again after a write.
Definition& ObjectData::Define() {
    if (!definition_)
        definition_ = std::make_shared<Definition>();
    else if (definitionShared_ || definition_.use_count() > 1)
        definition_ = std::make_shared<Definition>(*definition_);
    // The record now has a definition of its own, and later writes go to it directly until it is
    // shared again.
    definitionShared_ = false;
    return *definition_;
}

// Created when first asked for, also by getters such as GetArguments, so callers can use the
// result without a test.
CommandData& ObjectData::Commanding() {
    if (!commanding_) commanding_ = std::make_unique<CommandData>();
    return *commanding_;
}

}  // namespace detail

using detail::ToArray;
using detail::Typed;

bool CRef::IsValid() const { return data_ != nullptr && !data_->deleted; }

// Unlike IsValid, this does not look at the deleted mark: a deleted object still held by a handle
// keeps answering with its class.
bool CRef::IsA(const std::string& className) const { return data_ && data_->className == className; }
std::string CRef::GetClassName() const { return data_ ? data_->className : std::string(); }

CRef CRefArray::GetItem(long index) const {
    if (index < 0 || index >= GetCount()) return CRef();
    return items_[static_cast<std::size_t>(index)];
}

// Names need not be unique in an array; the first live item with the name wins, and deleted ones
// are skipped.
CRef CRefArray::GetItem(const CString& name) const {
    for (const CRef& item : items_)
        if (item.IsValid() && item.Data()->name == name) return item;
    return CRef();
}

// An empty type accepts any type and an empty family list any family. With several families,
// belonging to one is enough. Deleted items are dropped and the order of the rest is kept.
CRefArray CRefArray::Filter(const CString& type, const std::vector<CString>& families, const CString&) const {
    CRefArray out;
    for (const CRef& item : items_) {
        if (!item.IsValid() || (!type.IsEmpty() && item.Data()->type != type)) continue;
        bool family = families.empty();
        for (const CString& wanted : families) family = family || HXObject(item).BelongsTo(wanted);
        if (family) out.Add(item);
    }
    return out;
}

CString HXObject::GetName() const { return data_ ? data_->name : CString(); }

// Objects inside a model are named after it ("M.obj"); other 3D objects by their own name; an
// element of an object (property, parameter) after its owner ("obj.Visibility.viewvis").
CString HXObject::GetFullName() const {
    if (!data_) return CString();
    // Gathered from the object up to its outermost owner: models may nest deeper than the call
    // stack.
    std::vector<const detail::ObjectData*> path;
    std::shared_ptr<detail::ObjectData> current = data_;
    while (current) {
        path.push_back(current.get());
        const auto parent = current->parent.lock();
        // A record without an owner ends the path, and so does the scene root, which is named only
        // when it is asked for itself.
        if (!parent || current->className == "SceneRoot") break;
        if (detail::Is3DClass(current->className)) {
            if (!detail::ModelMade()) break;
            // Goes straight to the nearest enclosing model, so objects between are left out: "obj"
            // under "group" under model "M" is "M.obj". The search begins at the parent, so that a
            // model is not taken as its own owner.
            auto model = parent;
            while (model && model->className != "Model") model = model->parent.lock();
            current = model;
        } else {
            // The scene root adds no prefix to the names of its own elements.
            current = parent->className == "SceneRoot" ? nullptr : parent;
        }
    }
    // Joined in one text: a material's name is asked for every mesh that uses it.
    std::size_t length = 0;
    // One more per part leaves room for the dots. For "M.obj" that reserves 6 characters where 5
    // are used.
    for (const detail::ObjectData* part : path) length += part->name.Length() + 1;
    std::wstring name;
    name.reserve(length);
    // The path was gathered from the inside out, so it is read backwards: viewvis, Visibility, obj
    // becomes "obj.Visibility.viewvis".
    for (auto owned = path.rbegin(); owned != path.rend(); ++owned) {
        if (owned != path.rbegin()) name += L'.';
        name += (*owned)->name.GetWideString();
    }
    return CString(std::move(name));
}

// A material's parent is the first object that uses it (the library while none does).
CRef HXObject::GetParent() const {
    if (data_ && data_->className == "Material")
        for (const CRef& owner : ProjectItem(*this).GetOwners().Items()) return owner;
    return data_ ? CRef(data_->parent.lock()) : CRef();
}

CString HXObject::GetType() const { return data_ ? data_->type : CString(); }

const std::vector<CString>& HXObject::GetFamilies() const {
    static const std::vector<CString> none;
    return data_ ? data_->families : none;
}

bool HXObject::BelongsTo(const CString& family) const {
    for (const CString& known : GetFamilies())
        if (known == family) return true;
    return false;
}

CStatus HXObject::PutName(const CString& name) {
    if (!data_) return CStatus::Fail;
    // Parameters are found by name in their owner's list, so the owner is marked when one of them
    // gets another name.
    if (std::string_view(data_->className) == std::string_view("Parameter"))
        if (const auto owner = data_->parent.lock()) owner->parameterRenamed = true;
    data_->name = name;
    detail::NoteRename();
    return CStatus::OK;
}

Parameter::Parameter(const CRef& ref) : HXObject(CRef(Typed(ref, {"Parameter"}))) {}

CValue Parameter::GetValue(double time) const {
    if (!data_) return CValue();
    return detail::AnimatedValue(*data_, time);
}

CStatus Parameter::PutValue(const CValue& value, double) {
    if (!data_) return CStatus::Fail;
    // What was worked out of parameters (poses, ...) is kept until a parameter changes.
    detail::NoteChange();
    // The change is counted and the curve dealt with before the type is checked, so a value
    // refused below has still raised the change counter.
    detail::HoldOverCurve(*data_);
    // A parameter without a declared type takes the value with whatever type it brings.
    if (data_->Defined().valueType == CValue::siEmpty) {
        data_->value = value;
        return CStatus::OK;
    }
    // A value that cannot be converted leaves the stored one as it was. Otherwise the stored value
    // has the declared type, whatever the caller passed.
    if (!value.ConvertsTo(data_->Defined().valueType)) return CStatus::Fail;
    data_->value = value.ChangeType(data_->Defined().valueType);
    return CStatus::OK;
}

CValue::DataType Parameter::GetValueType() const { return data_ ? data_->Defined().valueType : CValue::siEmpty; }
CString Parameter::GetScriptName() const { return data_ ? data_->Defined().scriptName : CString(); }
int Parameter::GetCapabilities() const { return data_ ? data_->Defined().capabilities : 0; }

Property::Property(const CRef& ref)
    : HXObject(CRef(Typed(ref, {"CustomProperty", "Property", "Kinematics", "KinematicState", "StaticKinematicState",
                                "ClusterProperty", "Envelope", "Material", "Constraint", "UserDataBlob"}))) {}

Parameter Property::GetParameter(const CString& name) const {
    if (!data_) return Parameter();
    if (auto found = detail::FindByName(data_->parameters, name)) return Parameter(CRef(found));
    // Limit parameters are made only when a name is not found among the existing ones. If the list
    // did not grow, a second search could not succeed and is spared.
    const std::size_t before = data_->parameters.size();
    detail::EnsureLimitParameters(data_);
    return data_->parameters.size() != before ? Parameter(CRef(detail::FindByName(data_->parameters, name))) : Parameter();
}

CRefArray Property::GetParameters() const {
    // Made before listing, so that the array includes them.
    detail::EnsureLimitParameters(data_);
    return data_ ? ToArray(data_->parameters) : CRefArray();
}

CValue Property::GetParameterValue(const CString& name, double time) const {
    if (!data_) return Parameter().GetValue(time);
    // Tried from cheapest to dearest: a parameter that exists, then a value UnmadeLimitValue can
    // give, and only then GetParameter, which may add parameters to the record. A plain read
    // should not make the record grow when an earlier step can answer.
    if (const detail::ObjectPtr* found = detail::FindSlotByName(data_->parameters, name))
        return detail::ParameterValue(**found, time);
    CValue rest;
    if (detail::UnmadeLimitValue(data_, name, rest)) return rest;
    return GetParameter(name).GetValue(time);
}

CStatus CustomProperty::AddParameter(const CString& name, CValue::DataType type, int capabilities,
                                     const CString& scriptName, const CString& description,
                                     const CValue& defaultValue, Parameter& out) {
    // GetParameter also brings in the limit parameters, so a name that clashes with one of those
    // is refused too. On failure out is not touched.
    if (!data_ || name.IsEmpty() || GetParameter(name).IsValid()) return CStatus::Fail;
    auto parameter = detail::MakeObject("Parameter", name);
    parameter->parent = data_;
    auto& definition = parameter->Define();
    definition.valueType = type;
    definition.capabilities = capabilities;
    definition.scriptName = scriptName;
    definition.description = description;
    // A default that does not convert, such as a word for a numeric type, gives way to what an
    // empty value becomes in that type.
    parameter->value = defaultValue.ConvertsTo(type) ? defaultValue.ChangeType(type) : CValue();
    if (parameter->value.IsEmpty()) parameter->value = CValue().ChangeType(type);
    // Taken from the converted value, so the default and the first value agree in type.
    definition.defaultValue = parameter->value;
    data_->parameters.push_back(parameter);
    out = Parameter(CRef(parameter));
    return CStatus::OK;
}

CStatus CustomProperty::AddParameter(const CString& name, CValue::DataType type, int capabilities,
                                     const CString& scriptName, const CString& description,
                                     const CValue& defaultValue, const CValue& minimum, const CValue& maximum,
                                     const CValue& suggestedMin, const CValue& suggestedMax, Parameter& out) {
    const CStatus status = AddParameter(name, type, capabilities, scriptName, description, defaultValue, out);
    // On failure out may not refer to a record, so the limits are stored only after success.
    if (!status.Succeeded()) return status;
    auto& data = detail::Scene(*out.Data());
    // The limits are kept as given, without conversion to the parameter's type, and the value is
    // not brought inside them: a default of 20 with a maximum of 10 stays 20.
    data.minimum = minimum;
    data.maximum = maximum;
    data.suggestedMin = suggestedMin;
    data.suggestedMax = suggestedMax;
    return status;
}

Command::Command(const CRef& ref) : HXObject(CRef(Typed(ref, {"Command"}))) {}

CStatus Command::PutDescription(const CString& text) {
    if (!data_) return CStatus::Fail;
    // Goes through Define(), so a definition shared with other records keeps its old text for
    // them.
    data_->Define().description = text;
    return CStatus::OK;
}

CString Command::GetDescription() const { return data_ ? data_->Defined().description : CString(); }

CStatus Command::EnableReturnValue(bool enable) {
    if (!data_) return CStatus::Fail;
    data_->Commanding().returnValue = enable;
    return CStatus::OK;
}

bool Command::ReturnValueEnabled() const { return data_ && data_->Commanding().returnValue; }

CStatus Command::AddArgument(const CString& name, const CValue& defaultValue) {
    if (!data_) return CStatus::Fail;
    // Arguments keep the order in which they were added, and a repeated name is not refused.
    data_->Commanding().arguments.push_back({name, defaultValue});
    return CStatus::OK;
}

const std::vector<Command::Argument>& Command::GetArguments() const {
    static const std::vector<Argument> none;
    // Refers to the command's own list, so a later AddArgument may invalidate iterators and
    // element references taken from it.
    return data_ ? data_->Commanding().arguments : none;
}

CString Command::GetScriptName() const { return data_ ? data_->Defined().scriptName : CString(); }

Menu::Menu(const CRef& ref) : HXObject(CRef(Typed(ref, {"Menu"}))) {}

CStatus Menu::AddCommandItem(const CString& label, const CString& command) {
    if (!data_) return CStatus::Fail;
    data_->Commanding().items.push_back({label, command, 0});
    return CStatus::OK;
}

CStatus Menu::AddItem(const CString& label, int style) {
    if (!data_) return CStatus::Fail;
    // An item added here has an empty command, which sets it apart from those AddCommandItem adds
    // with a command and style 0.
    data_->Commanding().items.push_back({label, CString(), style});
    return CStatus::OK;
}

const std::vector<Menu::Item>& Menu::GetItems() const {
    static const std::vector<Item> none;
    return data_ ? data_->Commanding().items : none;
}

Context::Context(const CRef& ref) : CRef(CRef(Typed(ref, {"Context"}))) {}

Context Context::Create(const CRef& source) {
    auto data = detail::MakeObject("Context", CString());
    // Held by an owning pointer, unlike a parent, so the source's record lives at least as long as
    // the context.
    data->source = source.Data();
    return Context(CRef(data));
}

CRef Context::GetSource() const { return data_ ? CRef(data_->source) : CRef(); }

CValue Context::GetAttribute(const CString& name) const {
    if (!data_) return CValue();
    const auto& attributes = data_->Commanding().attributes;
    // Uses find rather than the index operator, so asking for an unknown name does not add it. The
    // answer is then an empty value, just as for an attribute stored empty.
    auto found = attributes.find(name);
    return found == attributes.end() ? CValue() : found->second;
}

CStatus Context::PutAttribute(const CString& name, const CValue& value) {
    if (!data_) return CStatus::Fail;
    // An attribute that already has this name is overwritten.
    data_->Commanding().attributes[name] = value;
    return CStatus::OK;
}

}  // namespace Halvex
