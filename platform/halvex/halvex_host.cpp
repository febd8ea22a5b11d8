#include "platform/halvex/halvex_host.h"

#include "platform/halvex/halvex_clip.h"

namespace Halvex {

namespace {

using EntryPoint = CStatus (*)(PluginRegistrar&);
using Callback = CStatus (*)(CRef&);

std::shared_ptr<detail::ObjectData> MakeProject() {
    auto project = detail::MakeObject("Project", L"Project");
    auto play = detail::MakeObject("Property", L"Play Control");
    play->parent = project;
    const std::pair<const wchar_t*, double> values[] = {{L"In", 1.0}, {L"Out", 100.0}, {L"Key", 1.0}, {L"Current", 1.0}};
    for (const auto& [name, value] : values) {
        auto parameter = detail::MakeObject("Parameter", name);
        parameter->parent = play;
        parameter->valueType = CValue::siDouble;
        parameter->scriptName = name;
        parameter->value = CValue(value);
        play->parameters.push_back(parameter);
    }
    project->properties.push_back(play);
    return project;
}

struct HostState {
    std::shared_ptr<detail::ObjectData> sceneRoot = detail::MakeObject("SceneRoot", L"Scene_Root");
    std::shared_ptr<detail::ObjectData> project = MakeProject();
    Host::SymbolLookup lookup;
    PluginRegistrar registrar;
    std::vector<Host::LoadedCommand> commands;
    std::vector<Menu> menus;
    std::vector<Host::LogEntry> log;
    std::vector<Host::CommandCall> calls;
};

HostState& State() {
    static HostState state;
    return state;
}

Callback FindCallback(const CString& name) {
    HostState& host = State();
    if (!host.lookup) return nullptr;
    return reinterpret_cast<Callback>(host.lookup(name.ToUtf8()));
}

CStatus RunCallback(const CString& name, Context& context) {
    Callback callback = FindCallback(name);
    if (!callback) return CStatus::Fail;
    CRef ref = context;
    return callback(ref);
}

const Host::LoadedCommand* FindCommand(const CString& name) {
    for (const Host::LoadedCommand& command : State().commands)
        if (command.scriptName == name || command.name == name) return &command;
    return nullptr;
}

}  // namespace

CStatus PluginRegistrar::PutName(const CString& name) { return name_ = name, CStatus::OK; }

CStatus PluginRegistrar::PutVersion(long major, long minor) {
    major_ = major;
    minor_ = minor;
    return CStatus::OK;
}

CStatus PluginRegistrar::PutHelp(const CString& file) { return help_ = file, CStatus::OK; }

CStatus PluginRegistrar::RegisterMenu(int anchor, const CString& name, bool displayCallback, bool dynamic) {
    menus_.push_back({anchor, name, displayCallback, dynamic});
    return CStatus::OK;
}

CStatus PluginRegistrar::RegisterCommand(const CString& name, const CString& scriptName) {
    commands_.push_back({name, scriptName});
    return CStatus::OK;
}

CStatus PluginRegistrar::RegisterProperty(const CString& name) {
    properties_.push_back(name);
    return CStatus::OK;
}

CStatus PluginRegistrar::PutAuthor(const CString& author) { return author_ = author, CStatus::OK; }
CStatus PluginRegistrar::PutEmail(const CString& email) { return email_ = email, CStatus::OK; }
CStatus PluginRegistrar::PutURL(const CString& url) { return url_ = url, CStatus::OK; }

CStatus PluginRegistrar::RegisterOperator(const CString& name) {
    operators_.push_back(name);
    return CStatus::OK;
}

Model Application::GetActiveSceneRoot() const { return Model(CRef(State().sceneRoot)); }
Project Application::GetActiveProject() const { return Project(CRef(State().project)); }

Property Project::GetPlayControl() const {
    if (!data_) return Property();
    for (const auto& property : data_->properties)
        if (property->name == CString(L"Play Control")) return Property(CRef(property));
    return Property();
}

CStatus Application::LogMessage(const CString& text, int severity) const {
    State().log.push_back({text, severity});
    return CStatus::OK;
}

CStatus Application::ExecuteCommand(const CString& name, const CValueArray& arguments, CValue& returned) const {
    returned = CValue();
    Host::CommandCall call{name, arguments, CValue(), CStatus::Fail};
    if (const Host::LoadedCommand* command = FindCommand(name)) {
        const auto& definitions = command->command.GetArguments();
        if (arguments.GetCount() <= definitions.size()) {
            CValueArray full;
            for (std::size_t i = 0; i < definitions.size(); ++i)
                full.Add(i < arguments.GetCount() ? arguments[i] : definitions[i].defaultValue);
            Context context = Context::Create(command->command);
            context.PutAttribute(L"Arguments", CValue(full));
            call.status = RunCallback(command->name + CString(L"_Execute"), context);
            returned = context.GetAttribute(L"ReturnValue");
        } else {
            LogMessage(name + CString(L": too many arguments"), 1);
        }
    } else {
        LogMessage(CString(L"Unknown command: ") + name, 1);
    }
    call.returned = returned;
    State().calls.push_back(call);
    return call.status;
}

namespace Host {

void Reset() {
    detail::TerminateOperators();
    detail::ForgetOperatorDefinitions();
    detail::ClearClips();
    State() = HostState();
    CComAPIHandler::ResetHost();
}

bool LoadPlugin(SymbolLookup lookup) {
    HostState& host = State();
    host.lookup = std::move(lookup);
    host.registrar = PluginRegistrar();
    host.commands.clear();
    host.menus.clear();
    auto load = reinterpret_cast<EntryPoint>(host.lookup ? host.lookup("HalvexLoadPlugin") : nullptr);
    if (!load || !load(host.registrar).Succeeded()) return false;
    for (const auto& registration : host.registrar.Commands()) {
        auto data = detail::MakeObject("Command", registration.name);
        data->scriptName = registration.scriptName;
        Command command{CRef(data)};
        Context context = Context::Create(command);
        if (!RunCallback(registration.name + CString(L"_Init"), context).Succeeded()) return false;
        host.commands.push_back({registration.name, registration.scriptName, command});
    }
    for (const auto& registration : host.registrar.Menus()) {
        Menu menu{CRef(detail::MakeObject("Menu", registration.name))};
        Context context = Context::Create(menu);
        if (!RunCallback(registration.name + CString(L"_Init"), context).Succeeded()) return false;
        host.menus.push_back(menu);
    }
    return true;
}

bool UnloadPlugin() {
    HostState& host = State();
    auto unload = reinterpret_cast<EntryPoint>(host.lookup ? host.lookup("HalvexUnloadPlugin") : nullptr);
    // Operators end while their callbacks are still there.
    detail::TerminateOperators();
    const bool ok = unload && unload(host.registrar).Succeeded();
    host.lookup = nullptr;
    host.commands.clear();
    host.menus.clear();
    return ok;
}

const PluginRegistrar& Registrar() { return State().registrar; }
const std::vector<LoadedCommand>& Commands() { return State().commands; }
const std::vector<Menu>& Menus() { return State().menus; }

Model NewScene() {
    detail::TerminateOperators();
    detail::ClearClips();
    State().sceneRoot = detail::MakeObject("SceneRoot", L"Scene_Root");
    return Model(CRef(State().sceneRoot));
}

const std::vector<LogEntry>& Log() { return State().log; }
void ClearLog() { State().log.clear(); }
const std::vector<CommandCall>& CommandCalls() { return State().calls; }

}  // namespace Host

namespace detail {

bool RunPropertyDefine(const CString& name, const CRef& property) {
    bool registered = false;
    for (const CString& known : State().registrar.Properties()) registered = registered || known == name;
    if (!registered) return false;
    Context context = Context::Create(property);
    return RunCallback(name + CString(L"_Define"), context).Succeeded();
}

void* FindExport(const std::string& name) {
    const HostState& host = State();
    return host.lookup ? host.lookup(name) : nullptr;
}

}  // namespace detail

}  // namespace Halvex
