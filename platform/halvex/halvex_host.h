#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/halvex/halvex_arrays.h"
#include "platform/halvex/halvex_commands.h"
#include "platform/halvex/halvex_fcurve.h"
#include "platform/halvex/halvex_geometry.h"
#include "platform/halvex/halvex_kinematics.h"
#include "platform/halvex/halvex_material.h"
#include "platform/halvex/halvex_object.h"
#include "platform/halvex/halvex_operator.h"
#include "platform/halvex/halvex_scene.h"
#include "platform/halvex/halvex_ui.h"

namespace Halvex {

// What a plug-in registers when it is loaded.
class PluginRegistrar {
public:
    struct MenuRegistration {
        int anchor = 0;
        CString name;
        bool displayCallback = false;
        bool dynamic = false;
    };
    struct CommandRegistration {
        CString name;
        CString scriptName;
    };

    CStatus PutName(const CString& name);
    CString GetName() const { return name_; }
    CStatus PutVersion(long major, long minor);
    long GetMajor() const { return major_; }
    long GetMinor() const { return minor_; }
    CStatus PutHelp(const CString& file);
    CString GetHelp() const { return help_; }
    CStatus RegisterMenu(int anchor, const CString& name, bool displayCallback, bool dynamic);
    CStatus RegisterCommand(const CString& name, const CString& scriptName);
    CStatus RegisterProperty(const CString& name);
    CStatus PutAuthor(const CString& author);
    CString GetAuthor() const { return author_; }
    CStatus PutEmail(const CString& email);
    CString GetEmail() const { return email_; }
    CStatus PutURL(const CString& url);
    CString GetURL() const { return url_; }
    CStatus RegisterOperator(const CString& name);
    const std::vector<CString>& Operators() const { return operators_; }

    const std::vector<MenuRegistration>& Menus() const { return menus_; }
    const std::vector<CommandRegistration>& Commands() const { return commands_; }
    const std::vector<CString>& Properties() const { return properties_; }

private:
    CString name_;
    CString help_;
    long major_ = 0;
    long minor_ = 0;
    std::vector<MenuRegistration> menus_;
    std::vector<CommandRegistration> commands_;
    std::vector<CString> properties_;
    CString author_, email_, url_;
    std::vector<CString> operators_;
};

// The open project; its "Play Control" property holds "In", "Out", "Key" and "Current" (frames)
// and "Rate" (frames per second).
class Project : public HXObject {
public:
    Project() = default;
    Project(const CRef& ref) : HXObject(ref) {}
    Property GetPlayControl() const;
    CRefArray GetProperties() const;
    Scene GetActiveScene() const;
};

// The running host, as a plug-in reaches it.
class Application {
public:
    Model GetActiveSceneRoot() const;
    Project GetActiveProject() const;
    CStatus LogMessage(const CString& text, int severity = 4) const;
    // Runs a command by its script name (or its registered name) with the given arguments;
    // missing arguments take their defaults.
    CStatus ExecuteCommand(const CString& name, const CValueArray& arguments, CValue& returned) const;
    UIToolkit GetUIToolkit() const { return UIToolkit(); }
    Factory GetFactory() const { return Factory(); }
    // Host commands and plug-in commands alike.
    Command GetCommandByScriptingName(const CString& scriptName) const;
    CommandArray GetCommands() const;
};

// The host's reading of an argument that names objects: a reference is itself; a text is the scene
// object of that full name (else of that name) or the shape clip of that name.
CRef ReferenceOf(const CValue& value);
// An array of such arguments, one reference, a reference array, or a text listing names separated
// by commas.
CRefArray ReferencesOf(const CValue& value);

// The host's own side: loading plug-ins, the scene, the recorded log and commands.
namespace Host {

using SymbolLookup = std::function<void*(const std::string&)>;

struct LogEntry {
    CString text;
    int severity = 0;
};

struct CommandCall {
    CString name;
    CValueArray arguments;
    CValue returned;
    CStatus status;
};

struct LoadedCommand {
    CString name;
    CString scriptName;
    Command command;
};

// Starts a fresh host: an empty scene, empty log and command records, no plug-in.
void Reset();
// Loads a plug-in whose exports the lookup finds by name: registration, then the definition of
// every command and menu. False when the load entry point is missing or fails.
bool LoadPlugin(SymbolLookup lookup);
// Calls the plug-in's unload entry point and forgets its registrations.
bool UnloadPlugin();
const PluginRegistrar& Registrar();
const std::vector<LoadedCommand>& Commands();
const std::vector<Menu>& Menus();
Model NewScene();
// An expression, to connect to a parameter as its source.
CRef MakeExpression(const CString& definition);
// The scene's material library: its materials in order (the default "Scene_Material" first), a
// new material of a preset, and a material by name.
CRefArray Materials();
Material AddLibraryMaterial(const CString& preset, const CString& name);
Material FindMaterial(const CString& name);
// The object's first live child of that name (what GetChildren().GetItem(name) gives), found
// without listing the children: the runner looks for every object of a large scene by its path.
X3DObject FindChild(const X3DObject& parent, const CString& name);
// Gives the object a static pose (the pose its deformations are bound in), at time 0.
CStatus SetStaticPose(const X3DObject& object, const MATH::CMatrix4& pose);
const std::vector<LogEntry>& Log();
void ClearLog();
const std::vector<CommandCall>& CommandCalls();

}  // namespace Host

namespace detail {
// Runs the _Define callback that the loaded plug-in exports for a registered property.
bool RunPropertyDefine(const CString& name, const CRef& property);
// The loaded plug-in's export of that name, or null.
void* FindExport(const std::string& name);
}  // namespace detail

}  // namespace Halvex
