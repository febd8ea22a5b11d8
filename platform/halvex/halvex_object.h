#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

    bool IsValid() const { return data_ != nullptr; }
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

    // The parameter's function curve: keys (frame, value) in frame order; none when not animated.
    struct Key {
        double frame;
        double value;
    };
    CStatus AddKey(double frame, double value);
    const std::vector<Key>& GetKeys() const;
    bool IsAnimated() const { return !GetKeys().empty(); }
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
};

class Kinematics;

// Scene objects: the scene root, models, nulls, meshes, cameras, lights.
class X3DObject : public HXObject {
public:
    X3DObject() = default;
    X3DObject(const CRef& ref);
    CRefArray GetProperties() const;
    // Adds a property registered by a plug-in (the host runs the plug-in's _Define callback on it)
    // or one of the host's presets ("UserDataBlob", "CustomProperty"), named instanceName when that
    // is not empty.
    Property AddProperty(const CString& name, bool branch = false, const CString& instanceName = CString());
    CRefArray GetChildren() const;
    // A new child with its local transform ("kine.local": posx..posz, rotx..rotz in degrees,
    // sclx..sclz), at rest.
    X3DObject AddChild(const std::string& className, const CString& name);
    Property GetLocalTransform() const;
    Kinematics GetKinematics() const;
};

using Model = X3DObject;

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

// Kinds of objects that hold more (operators, user-data blobs, ...) derive from it.
struct ObjectData {
    virtual ~ObjectData() = default;
    std::string className;
    CString name;
    std::weak_ptr<ObjectData> parent;
    std::vector<std::shared_ptr<ObjectData>> children;
    std::vector<std::shared_ptr<ObjectData>> properties;
    std::vector<std::shared_ptr<ObjectData>> parameters;
    // parameters
    CValue value;
    CValue::DataType valueType = CValue::siEmpty;
    int capabilities = 0;
    CString scriptName;
    CString description;
    std::vector<Parameter::Key> keys;
    // commands and menus
    bool returnValue = false;
    std::vector<Command::Argument> arguments;
    std::vector<Menu::Item> items;
    // contexts
    std::shared_ptr<ObjectData> source;
    std::map<CString, CValue> attributes;
};

std::shared_ptr<ObjectData> MakeObject(const std::string& className, const CString& name);

// Counts the changes of transform parameters and the objects made, so that the poses the host
// works out can be kept until the next change.
void NoteChange();
std::uint64_t ChangeCount();

}  // namespace detail

}  // namespace Halvex
