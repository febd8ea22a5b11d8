#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/halvex/halvex_child_index.h"
#include "platform/halvex/halvex_status.h"
#include "platform/halvex/halvex_value.h"

namespace Halvex {

// The current time as the plug-in passes it to parameter reads and writes.
inline constexpr double kCurrentTime = std::numeric_limits<double>::max();

namespace detail {
struct ObjectData;
}

// A handle to a host object: copying shares the object, releasing the handle never destroys it.
class CRef {
public:
    CRef() = default;
    explicit CRef(std::shared_ptr<detail::ObjectData> data) : data_(std::move(data)) {}

    bool IsValid() const;
    // Class names as the host names them: "Model", "CustomProperty", "Parameter", "Command", ...
    bool IsA(const std::string& className) const;
    std::string GetClassName() const;
    bool operator==(const CRef& other) const { return data_ == other.data_; }
    bool operator!=(const CRef& other) const { return data_ != other.data_; }

    const std::shared_ptr<detail::ObjectData>& Data() const { return data_; }

protected:
    std::shared_ptr<detail::ObjectData> data_;
};

class CRefArray {
public:
    long GetCount() const { return static_cast<long>(items_.size()); }
    CRef GetItem(long index) const;
    // An invalid reference when no item has that name.
    CRef GetItem(const CString& name) const;
    void Add(const CRef& item) { items_.push_back(item); }
    // Room for that many items at once, for an array whose size is known before it is filled.
    void Reserve(long count) { items_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0); }
    void Clear() { items_.clear(); }
    // The items whose type is the given one (any type when empty) and that belong to one of the
    // families (any family when the list is empty); the path is not used by this host.
    CRefArray Filter(const CString& type, const std::vector<CString>& families = {}, const CString& path = CString()) const;
    const std::vector<CRef>& Items() const& { return items_; }
    // A temporary array gives its items away, so that a loop over them outlives it.
    std::vector<CRef> Items() && { return std::move(items_); }

private:
    std::vector<CRef> items_;
};

class HXObject : public CRef {
public:
    HXObject() = default;
    HXObject(const CRef& ref) : CRef(ref) {}
    CString GetName() const;
    CString GetFullName() const;
    CRef GetParent() const;
    CStatus PutName(const CString& name);
    // The type text compared with the hx...Type constants, and the families the object belongs to.
    CString GetType() const;
    const std::vector<CString>& GetFamilies() const;
    bool BelongsTo(const CString& family) const;
};

class Parameter : public HXObject {
public:
    Parameter() = default;
    Parameter(const CRef& ref);
    CValue GetValue(double time = kCurrentTime) const;
    // The value is converted to the parameter's type; one that does not convert is refused.
    CStatus PutValue(const CValue& value, double time = kCurrentTime);
    CValue::DataType GetValueType() const;
    CString GetScriptName() const;
    int GetCapabilities() const;

    CValue GetDefaultValue() const;
    CValue GetMin() const;
    CValue GetMax() const;
    CValue GetSuggestedMin() const;
    CValue GetSuggestedMax() const;
    // Compound parameters ("color" with "red", "green", "blue") hold sub-parameters.
    CRefArray GetParameters() const;
    Parameter GetParameter(const CString& name) const;
    CValue GetParameterValue(const CString& name, double time = kCurrentTime) const;
    CStatus PutParameterValue(const CString& name, const CValue& value, double time = kCurrentTime);
    // What drives the parameter: a function curve, an expression, a connected shader or image
    // clip; invalid when nothing does.
    CRef GetSource() const;
    bool IsAnimated() const;
    // A new function curve of the given kind replaces the parameter's source.
    CStatus AddFCurve(int kind, CRef& curve);
    // Connects an object (an image clip, a shader) as the parameter's source.
    CStatus Connect(const CRef& source);
    // Connects a new shader made from a preset of a family ("Image", texture shaders).
    CStatus ConnectFromPreset(const CString& preset, const CString& family, CRef& shader);
    CStatus Disconnect();
    // Whether the parameter holds a value of its own per object that uses it (a texture shader's
    // UV set).
    bool HasInstanceValue() const;
};

class Property : public HXObject {
public:
    Property() = default;
    Property(const CRef& ref);
    Parameter GetParameter(const CString& name) const;
    CRefArray GetParameters() const;
    CValue GetParameterValue(const CString& name, double time = kCurrentTime) const;
};

class CustomProperty : public Property {
public:
    CustomProperty() = default;
    CustomProperty(const CRef& ref) : Property(ref) {}
    CStatus AddParameter(const CString& name, CValue::DataType type, int capabilities,
                         const CString& scriptName, const CString& description, const CValue& defaultValue,
                         Parameter& out);
    // The same with a range: limits and suggested limits (an empty value: no limit).
    CStatus AddParameter(const CString& name, CValue::DataType type, int capabilities,
                         const CString& scriptName, const CString& description, const CValue& defaultValue,
                         const CValue& minimum, const CValue& maximum, const CValue& suggestedMin,
                         const CValue& suggestedMax, Parameter& out);
};


class Command : public HXObject {
public:
    struct Argument {
        CString name;
        CValue defaultValue;
    };
    Command() = default;
    Command(const CRef& ref);
    CStatus PutDescription(const CString& text);
    CString GetDescription() const;
    CStatus EnableReturnValue(bool enable);
    bool ReturnValueEnabled() const;
    CStatus AddArgument(const CString& name, const CValue& defaultValue);
    const std::vector<Argument>& GetArguments() const;
    CString GetScriptName() const;
    // Arguments set by name before Execute; unset ones take their defaults.
    CStatus PutArgumentValue(const CString& name, const CValue& value);
    CValue GetArgumentValue(const CString& name) const;
    CStatus Execute(CValue& returned);
    CStatus Execute();
};

class Menu : public HXObject {
public:
    struct Item {
        CString label;
        CString command;  // empty for plain items
        int style = 0;
    };
    Menu() = default;
    Menu(const CRef& ref);
    CStatus AddCommandItem(const CString& label, const CString& command);
    CStatus AddItem(const CString& label, int style);
    const std::vector<Item>& GetItems() const;
};

// What a callback receives: its source object and named attributes ("Arguments", "ReturnValue").
class Context : public CRef {
public:
    Context(const CRef& ref);
    static Context Create(const CRef& source);
    CRef GetSource() const;
    CValue GetAttribute(const CString& name) const;
    CStatus PutAttribute(const CString& name, const CValue& value);
    // One value per operator instance, kept by the host between the instance's callbacks.
    CStatus PutUserData(const CValue& value);
    CValue GetUserData() const;
};

namespace detail {

struct SceneData;

// What commands (return value, arguments), menus (items) and contexts (attributes) hold.
struct CommandData {
    bool returnValue = false;
    std::vector<Command::Argument> arguments;
    std::vector<CValue> argumentValues;
    // The body of a host command that only reads its arguments: run on the caller's own list
    // when every argument is given. Null for any other command.
    CStatus (*reader)(const CValueArray& arguments, CValue& returned) = nullptr;
    std::vector<Menu::Item> items;
    std::map<CString, CValue> attributes;
};

// What a parameter is, beside its value: its default value, value type, capabilities, script name
// and description; for a command its script name and description, for a shader its preset (as
// script name). A scene holds a great many parameters made alike (every object's kinematic and
// visibility parameters): they share one record instead of a copy each.
struct Definition {
    CValue defaultValue;
    CValue::DataType valueType = CValue::siEmpty;
    int capabilities = 0;
    CString scriptName;
    CString description;
};

// Kinds of objects that hold more (operators, user-data blobs, ...) derive from it.
struct ObjectData {
    ObjectData() = default;
    ObjectData(const ObjectData&) = delete;
    ObjectData& operator=(const ObjectData&) = delete;
    // Frees the subtree it alone holds level by level: a scene may be far deeper than the call
    // stack.
    virtual ~ObjectData();
    // A deleted object no longer answers as valid.
    bool deleted = false;
    // 3D objects: whether "Kinematics" and "Visibility" were made yet.
    bool standardMade = false;
    // Parameters: whether the value put last holds over its function curve (see hold).
    bool held = false;
    // Owners of parameters: whether one of them was ever renamed (their list no longer follows the
    // layout it was made in).
    bool parameterRenamed = false;
    // Local kinematic states: made with the standard values as their first parameters, in the
    // standard order (a rename of any of its parameters sets parameterRenamed).
    bool standardLocalLayout = false;
    // What a look-up by name and a read of a parameter's value go through, kept together ahead of
    // the rest: a plug-in reads a few dozen parameters of every object, and in a large scene each
    // object's record is out of the cache by the time it is read.
    std::string className;
    CString name;
    // What drives a parameter (a function curve, an expression, a connected shader or clip); the
    // operator a context is about.
    std::shared_ptr<ObjectData> source;
    // parameters
    CValue value;
    std::vector<std::shared_ptr<ObjectData>> parameters;
    // The host's type text and families.
    CString type;
    std::vector<CString> families;
    std::weak_ptr<ObjectData> parent;
    std::vector<std::shared_ptr<ObjectData>> children;
    std::vector<std::shared_ptr<ObjectData>> properties;
    // A value put on a parameter that a function curve drives holds at the current time until
    // the play time moves or the curve changes, as the host's does: since which play time move
    // and over which curve (made for the first value held).
    struct Hold {
        std::uint64_t at = 0;
        std::weak_ptr<ObjectData> over;
    };
    std::unique_ptr<Hold> hold;
    // What the object is defined as (see Definition); shared by parameters made alike.
    const Definition& Defined() const;
    // The object's own definition to change: copied first when shared with others.
    Definition& Define();
    // A definition shared this way may be handed to parameters made later: the first change
    // copies it even while this object is its only user.
    void ShareDefinition(std::shared_ptr<Definition> shared) {
        definition_ = std::move(shared);
        definitionShared_ = definition_ != nullptr;
    }
    // Commands, menus and contexts: made when first used, as most objects are none of these.
    CommandData& Commanding();
    // Everything a scene element may carry beyond the above (halvex_scene_data.h), made on demand.
    std::shared_ptr<SceneData> scene;
    // Where the children's names stand, for a long child list looked in by name (FindChildSlot);
    // made by the first such look-up.
    std::unique_ptr<ChildNameIndex> childIndex;

private:
    std::shared_ptr<Definition> definition_;
    bool definitionShared_ = false;
    std::unique_ptr<CommandData> commanding_;
};

std::shared_ptr<ObjectData> MakeObject(const std::string& className, const CString& name);
// Whether a model has been made since the host started.
bool ModelMade();

// Counts the changes of transform parameters and the objects made, so that the poses the host
// works out can be kept until the next change.
void NoteChange();
std::uint64_t ChangeCount();
// Counts the moves of the play time: a value held over a function curve lapses with the next.
void NoteTimeMove();
std::uint64_t TimeMoves();

}  // namespace detail

}  // namespace Halvex
