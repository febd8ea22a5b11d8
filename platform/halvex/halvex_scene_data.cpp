#include "platform/halvex/halvex_scene_data.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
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

namespace {

bool IsNumber(CValue::DataType type) {
    switch (type) {
        case CValue::siBool: case CValue::siInt2: case CValue::siInt4: case CValue::siInt8:
        case CValue::siFloat: case CValue::siDouble: return true;
        default: return false;
    }
}

// The definitions of the parameters made by name and number value, kept while a parameter uses
// them: every object of a scene has the same kinematic and visibility parameters.
// A definition's name, value type and value bits; looked up through a view of the name, so that
// the name is copied only into a key made for a new definition.
struct DefinitionKey {
    std::wstring name;
    int type;
    std::uint64_t bits;
};
struct DefinitionKeyView {
    std::wstring_view name;
    int type;
    std::uint64_t bits;
};
struct DefinitionKeyLess {
    using is_transparent = void;
    static std::tuple<std::wstring_view, int, std::uint64_t> Tie(const DefinitionKey& key) { return {key.name, key.type, key.bits}; }
    static std::tuple<std::wstring_view, int, std::uint64_t> Tie(const DefinitionKeyView& key) { return {key.name, key.type, key.bits}; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        return Tie(a) < Tie(b);
    }
};

std::shared_ptr<Definition> SharedDefinition(const CString& name, const CValue& value) {
    static std::map<DefinitionKey, std::weak_ptr<Definition>, DefinitionKeyLess> made;
    static std::size_t pruneAt = 1024;
    const double number = static_cast<double>(value);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    const DefinitionKeyView key{name.GetWideString(), value.GetType(), bits};
    auto at = made.lower_bound(key);
    if (at == made.end() || DefinitionKeyLess()(key, at->first))
        at = made.emplace_hint(at, DefinitionKey{name.GetWideString(), key.type, bits}, std::weak_ptr<Definition>());
    std::weak_ptr<Definition>& slot = at->second;
    if (auto shared = slot.lock()) return shared;
    auto definition = std::make_shared<Definition>();
    definition->scriptName = name;
    definition->valueType = value.GetType();
    definition->defaultValue = value;
    slot = definition;
    if (made.size() >= pruneAt) {
        for (auto it = made.begin(); it != made.end();) it = it->second.expired() ? made.erase(it) : std::next(it);
        pruneAt = std::max<std::size_t>(1024, 2 * made.size());
    }
    return definition;
}

}  // namespace

namespace {

ObjectPtr NewParameter(const ObjectPtr& owner, const CString& name) {
    static const std::string parameterClass("Parameter");
    static const CString parameterType(hxParameterType);
    auto parameter = MakeObject(parameterClass, name);
    parameter->type = parameterType;
    parameter->parent = owner;
    return parameter;
}

}  // namespace

std::shared_ptr<Definition> SharedParameterDefinition(const CString& name, const CValue& value) {
    return IsNumber(value.GetType()) ? SharedDefinition(name, value) : nullptr;
}

ObjectPtr MakeParameter(const ObjectPtr& owner, const CString& name, const CValue& value) {
    return MakeParameter(owner, name, value, SharedParameterDefinition(name, value));
}

ObjectPtr MakeParameter(const ObjectPtr& owner, const CString& name, const CValue& value,
                        std::shared_ptr<Definition> definition) {
    auto parameter = NewParameter(owner, name);
    if (definition) {
        parameter->ShareDefinition(std::move(definition));
    } else {
        auto& own = parameter->Define();
        own.scriptName = name;
        own.valueType = value.GetType();
        own.defaultValue = value;
    }
    parameter->value = value;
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

// Lengths and end characters first: the lists are short but asked for every parameter of every
// object, and most of their names differ in length or at one end ("posx", "posy", "rotx").
const ObjectPtr* FindSlotByName(const std::vector<ObjectPtr>& items, const CString& name) {
    const std::wstring& wanted = name.GetWideString();
    const std::size_t size = wanted.size();
    if (size == 0) {
        for (const auto& item : items)
            if (item && !item->deleted && item->name.IsEmpty()) return &item;
        return nullptr;
    }
    const wchar_t first = wanted.front(), last = wanted.back();
    for (const auto& item : items) {
        if (!item) continue;
        const std::wstring& text = item->name.GetWideString();
        if (text.size() == size && text.back() == last && text.front() == first && !item->deleted && text == wanted) return &item;
    }
    return nullptr;
}

const ObjectPtr* FindChildSlot(ObjectData& parent, const CString& name) {
    // Below this many a read of the list costs less than keeping an index for it.
    constexpr std::size_t kIndexedLength = 32;
    if (parent.children.size() < kIndexedLength) return FindSlotByName(parent.children, name);
    if (!parent.childIndex) {
        parent.childIndex.reset(new (std::nothrow) ChildNameIndex);
        if (!parent.childIndex) return FindSlotByName(parent.children, name);
    }
    return parent.childIndex->Find(parent.children, name);
}

ObjectPtr FindByName(const std::vector<ObjectPtr>& items, const CString& name) {
    const ObjectPtr* slot = FindSlotByName(items, name);
    return slot ? *slot : nullptr;
}

// The class names come as views, their lengths known where they are written: a handle is made
// for nearly every call a plug-in makes.
ObjectPtr Typed(const CRef& ref, std::initializer_list<std::string_view> classes) {
    if (!ref.IsValid()) return nullptr;
    const std::string_view className = ref.Data()->className;
    for (const std::string_view name : classes)
        if (className == name) return ref.Data();
    return nullptr;
}

CRefArray ToArray(const std::vector<ObjectPtr>& items) {
    CRefArray out;
    out.Reserve(static_cast<long>(items.size()));
    for (const auto& item : items)
        if (item && !item->deleted) out.Add(CRef(item));
    return out;
}

namespace {
// The child after this one among its parent's children; null for the last. listed says whether
// the parent lists it at all.
ObjectData* NextSibling(const ObjectData& object, const ObjectData& parent, bool& listed) {
    const auto& siblings = parent.children;
    listed = false;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == &object) {
            listed = true;
            return i + 1 < siblings.size() ? siblings[i + 1].get() : nullptr;
        }
    return nullptr;
}

// Depth first through the tree itself, each step down to a first child or across to the next
// sibling (up as far as needed): no list of its own, so that deleting needs no memory, however
// deep the subtree.
void MarkDeleted(ObjectData& top) {
    ObjectData* current = &top;
    while (current) {
        current->deleted = true;
        if (!current->children.empty()) {
            current = current->children.front().get();
            continue;
        }
        ObjectData* next = nullptr;
        while (current != &top && !next) {
            // A parent that does not list the child is not followed out of the subtree.
            const std::shared_ptr<ObjectData> parent = current->parent.lock();
            bool listed = false;
            if (parent) next = NextSibling(*current, *parent, listed);
            if (!listed) return;
            if (!next) current = parent.get();
        }
        current = next;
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
