#include "platform/halvex/halvex_scene_data.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace Halvex::detail {

SceneData& Scene(ObjectData& object) {
    if (!object.scene) object.scene = std::make_shared<SceneData>();
    return *object.scene;
}

const SceneData& SceneOf(const ObjectData& object) {
    static const SceneData empty;
    return object.scene ? *object.scene : empty;
}

ObjectPtr MakeChild(const ObjectPtr& parent, const std::string& className, const CString& name, const CString& type) {
    auto child = MakeObject(className, name);
    child->type = type;
    child->parent = parent;
    if (parent) parent->children.push_back(child);
    return child;
}

ObjectPtr MakeParameter(const ObjectPtr& owner, const CString& name, const CValue& value) {
    auto parameter = MakeObject("Parameter", name);
    parameter->type = hxParameterType;
    parameter->parent = owner;
    parameter->scriptName = name;
    parameter->valueType = value.GetType();
    parameter->value = value;
    parameter->defaultValue = value;
    if (owner) owner->parameters.push_back(parameter);
    return parameter;
}

ObjectPtr MakeProperty(const ObjectPtr& owner, const std::string& className, const CString& name, const CString& type) {
    auto property = MakeObject(className, name);
    property->type = type;
    property->parent = owner;
    if (owner) owner->properties.push_back(property);
    return property;
}

ObjectPtr FindByName(const std::vector<ObjectPtr>& items, const CString& name) {
    for (const auto& item : items)
        if (item && !item->deleted && item->name == name) return item;
    return nullptr;
}

ObjectPtr Typed(const CRef& ref, std::initializer_list<const char*> classes) {
    if (!ref.IsValid()) return nullptr;
    const std::string_view className = ref.Data()->className;
    for (const char* name : classes)
        if (className == name) return ref.Data();
    return nullptr;
}

CRefArray ToArray(const std::vector<ObjectPtr>& items) {
    CRefArray out;
    for (const auto& item : items)
        if (item && !item->deleted) out.Add(CRef(item));
    return out;
}

namespace {
void MarkDeleted(ObjectData& object) {
    std::vector<ObjectData*> pending{&object};
    while (!pending.empty()) {
        ObjectData* current = pending.back();
        pending.pop_back();
        current->deleted = true;
        for (const auto& child : current->children) pending.push_back(child.get());
    }
}
}  // namespace

void DeleteObject(const ObjectPtr& object) {
    if (!object) return;
    if (auto parent = object->parent.lock()) {
        auto& children = parent->children;
        children.erase(std::remove(children.begin(), children.end(), object), children.end());
        auto& properties = parent->properties;
        properties.erase(std::remove(properties.begin(), properties.end(), object), properties.end());
    }
    MarkDeleted(*object);
}

}  // namespace Halvex::detail
