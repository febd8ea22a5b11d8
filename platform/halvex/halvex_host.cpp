#include "platform/halvex/halvex_host.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/halvex/halvex_clip.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

namespace {

using EntryPoint = CStatus (*)(PluginRegistrar&);
using Callback = CStatus (*)(CRef&);

std::shared_ptr<detail::ObjectData> MakeProject() {
    auto project = detail::MakeObject("Project", L"Project");
    auto play = detail::MakeObject("Property", L"Play Control");
    play->parent = project;
    const std::pair<const wchar_t*, double> values[] = {{L"In", 1.0}, {L"Out", 100.0}, {L"Key", 1.0}, {L"Current", 1.0}, {L"Rate", 30.0}};
    for (const auto& [name, value] : values) {
        auto parameter = detail::MakeObject("Parameter", name);
        parameter->parent = play;
        auto& definition = parameter->Define();
        definition.valueType = CValue::siDouble;
        definition.scriptName = name;
        parameter->value = CValue(value);
        play->parameters.push_back(parameter);
    }
    project->properties.push_back(play);
    return project;
}

std::shared_ptr<detail::ObjectData> MakeSceneRoot() {
    auto root = detail::MakeObject("SceneRoot", L"Scene_Root");
    root->type = hxSceneRootType;
    root->families = {hx3DObjectFamily};
    return root;
}

std::shared_ptr<detail::ObjectData> MakeLibrary() {
    auto library = detail::MakeObject("MaterialLibrary", L"DefaultLib");
    library->type = L"materiallibrary";
    auto scene = detail::MakeObject("Material", L"Scene_Material");
    scene->type = hxMaterialType;
    scene->parent = library;
    library->children.push_back(scene);
    Material(CRef(scene)).AddShader(L"Phong");
    return library;
}

// The host log as written: the entries' texts one after the other, a byte a character for an
// entry whose characters are all below 128 (nearly every one), else as they came; an entry whose
// text is the one before's again (a silent run's progress line, logged at every step) keeps no
// characters of its own. The entries as the host hands them out (Host::Log) are made when asked
// for, from where the last asking stopped: a run logs a few lines for every object, and a text of
// its own each weighed on it.
class LogRecord {
public:
    void Add(const CString& text, int severity) {
        const std::wstring& wide = text.GetWideString();
        const wchar_t* const letters = wide.data();
        const std::size_t length = wide.size();
        // A text longer than an entry counts finds no room, as one beyond the memory would not.
        if (length > UINT32_MAX) throw std::bad_alloc();
        // The same text as the last entry, which is narrow: it shares that entry's characters.
        // Compared as a whole with a copy of that text, not character by character against the
        // kept blocks: a silent run logs its progress line at every step of every object.
        if (lastNarrowKnown_ && wide == lastNarrow_) {
            entries_.push_back({entries_.back().place, static_cast<std::uint32_t>(length), severity});
            return;
        }
        // Any character outside 0..127 leaves a bit above the lowest seven.
        wchar_t outside = 0;
        for (std::size_t i = 0; i < length; ++i) outside |= letters[i] & ~static_cast<wchar_t>(0x7f);
        const bool narrow = outside == 0;
        const std::size_t offset = narrow ? narrow_.size() : wide_.size();
        // Until the new entry and the copy of its text are both kept, no text is known to repeat it.
        lastNarrowKnown_ = false;
        try {
            if (narrow) {
                AppendNarrow(letters, length);
            } else {
                wide_.append(wide);
            }
            entries_.push_back({offset | (narrow ? 0 : kWideText), static_cast<std::uint32_t>(length), severity});
        } catch (...) {
            // The text goes with the entry that could not be kept.
            if (narrow) narrow_.resize(offset); else wide_.resize(offset);
            throw;
        }
        if (!narrow) return;
        try {
            lastNarrow_ = wide;
            lastNarrowKnown_ = true;
        } catch (const std::bad_alloc&) {
            // Without the copy a repeat of this text is kept with characters of its own: the
            // entries read the same.
        }
    }

    const std::vector<Host::LogEntry>& Entries() {
        made_.reserve(entries_.size());
        for (std::size_t i = made_.size(); i < entries_.size(); ++i) {
            const Entry& entry = entries_[i];
            const std::size_t offset = entry.place & ~kWideText;
            std::wstring text = (entry.place & kWideText) ? wide_.substr(offset, entry.length)
                                                          : std::wstring(narrow_.begin() + static_cast<std::ptrdiff_t>(offset),
                                                                         narrow_.begin() + static_cast<std::ptrdiff_t>(offset + entry.length));
            made_.push_back({CString(std::move(text)), entry.severity});
        }
        return made_;
    }

    void Clear() { *this = LogRecord(); }

private:
    // The characters, all below 128, a byte each: a block at a time, not one by one (a silent
    // run logs a line at every step of every object).
    void AppendNarrow(const wchar_t* letters, std::size_t length) {
        char block[256];
        for (std::size_t done = 0; done < length;) {
            const std::size_t count = std::min(length - done, sizeof block);
            for (std::size_t i = 0; i < count; ++i) block[i] = static_cast<char>(letters[done + i]);
            narrow_.insert(narrow_.end(), block, block + count);
            done += count;
        }
    }

    // The text's place among the kept characters, its highest bit set for a wide text (no log
    // comes near 2^63 characters): an entry for every line of a run's progress, kept small.
    struct Entry {
        std::uint64_t place;
        std::uint32_t length;
        int severity;
    };
    static constexpr std::uint64_t kWideText = std::uint64_t{1} << 63;
    // In blocks, as the entries: a growing log is never copied to a larger room.
    std::deque<char> narrow_;
    std::wstring wide_;
    std::deque<Entry> entries_;
    std::vector<Host::LogEntry> made_;
    // The text of the last entry while that entry is narrow and the copy could be made.
    std::wstring lastNarrow_;
    bool lastNarrowKnown_ = false;
};

// The commands run, as recorded: each run's name (the names are few, kept once), status and
// values (its arguments, then what it returned) one after the other, their texts beside them.
// The runs as the host hands them out (Host::CommandCalls) are made when asked for, from where
// the last asking stopped: a plug-in runs commands for every object, and a record of its own with
// a list of whole values each weighed on the run.
class CommandRecord {
public:
    void Add(const CString& name, CValueArray&& arguments, CValue&& returned, CStatus status) {
        const auto keep = [&] {
            for (std::size_t i = 0; i < arguments.GetCount(); ++i) Keep(std::move(arguments[i]));
            Keep(std::move(returned));
        };
        AddRun(name, arguments.GetCount(), status, keep);
    }

    // The same from values the caller keeps: they are copied into the record, not copied whole
    // first (a plug-in runs a few commands for each object it exports).
    void Add(const CString& name, const CValueArray& arguments, const CValue& returned,
             CStatus status) {
        const auto keep = [&] {
            for (std::size_t i = 0; i < arguments.GetCount(); ++i) Keep(arguments[i]);
            Keep(returned);
        };
        AddRun(name, arguments.GetCount(), status, keep);
    }

    const std::vector<Host::CommandCall>& Calls() {
        made_.reserve(runs_.size());
        auto text = texts_.begin();
        for (std::size_t i = made_.size(); i < runs_.size(); ++i) {
            const Run& run = runs_[i];
            Host::CommandCall call{names_[run.name], CValueArray(run.count), CValue(), run.status};
            for (std::size_t k = 0; k <= run.count; ++k) {
                const std::size_t at = run.first + k;
                text = std::lower_bound(text, texts_.end(), at, [](const auto& kept, std::size_t index) { return kept.first < index; });
                static const CString none;
                const CString& own = text != texts_.end() && text->first == at ? distinctTexts_[text->second] : none;
                CValue value = CValue::PutTogether(Untexted(values_[at]), own);
                if (k < run.count) call.arguments[k] = std::move(value); else call.returned = std::move(value);
            }
            made_.push_back(std::move(call));
        }
        return made_;
    }

private:
    struct Run {
        std::uint32_t name;
        CStatus status;
        std::size_t first;
        std::uint32_t count;
    };

    // One run: its name, then the values keep() keeps (its count arguments, then what it
    // returned).
    template <class KeepValues>
    void AddRun(const CString& name, std::size_t count, CStatus status, const KeepValues& keep) {
        const std::size_t first = values_.size(), texts = texts_.size(), names = names_.size();
        const std::size_t distinct = distinctTexts_.size(), extras = extras_.size();
        try {
            const std::uint32_t index = NameIndex(name);
            keep();
            runs_.push_back({index, status, first, static_cast<std::uint32_t>(count)});
        } catch (...) {
            // A run that cannot be recorded leaves no part of it behind.
            values_.resize(first);
            extras_.resize(extras);
            texts_.resize(texts);
            distinctTexts_.resize(distinct);
            if (names_.size() != names) {
                indexes_.erase(names_.back().GetWideString());
                names_.pop_back();
            }
            throw;
        }
    }

    std::uint32_t NameIndex(const CString& name) {
        // A plug-in runs the same few commands over and over: the last two names are tried first.
        for (const std::uint32_t recent : recent_)
            if (recent < names_.size() && names_[recent] == name) return recent;
        const auto found = indexes_.find(name.GetWideString());
        if (found != indexes_.end()) return Used(found->second);
        const auto index = static_cast<std::uint32_t>(names_.size());
        names_.push_back(name);
        try {
            indexes_.emplace(name.GetWideString(), index);
        } catch (...) {
            names_.pop_back();
            throw;
        }
        return Used(index);
    }

    std::uint32_t Used(std::uint32_t index) {
        if (recent_[0] != index) {
            recent_[1] = recent_[0];
            recent_[0] = index;
        }
        return index;
    }

    void Keep(CValue&& value) {
        CValue::Untexted kept;
        CString text = std::move(value).TakeApart(kept);
        KeepParts(std::move(kept));
        KeepText(std::move(text));
    }

    void Keep(const CValue& value) {
        CValue::Untexted kept;
        const CString& text = value.CopyApart(kept);
        KeepParts(std::move(kept));
        KeepText(text);
    }

    void KeepParts(CValue::Untexted&& kept) {
        // An empty array reads back as none does, and most runs hand over or return one.
        if (kept.array && kept.array->empty()) kept.array.reset();
        Slot& slot = values_.emplace_back();
        slot.type = kept.type;
        slot.number = kept.number;
        if (kept.array || kept.ref || kept.pointer) {
            // Past the places an index can name the record has no room, as when memory runs out.
            if (extras_.size() >= kNoExtra) throw std::bad_alloc();
            slot.extra = static_cast<std::uint32_t>(extras_.size());
            extras_.push_back({std::move(kept.array), std::move(kept.ref), kept.pointer});
        }
    }

    // The text of the value kept last.
    template <class Text>
    void KeepText(Text&& text) {
        if (text.IsEmpty()) return;
        // A run mostly repeats the text of the run before (an object's material for every mesh):
        // such a text is kept once.
        if (distinctTexts_.empty() || !(distinctTexts_.back() == text))
            distinctTexts_.push_back(std::forward<Text>(text));
        texts_.emplace_back(values_.size() - 1, static_cast<std::uint32_t>(distinctTexts_.size() - 1));
    }

    std::vector<CString> names_;
    std::map<std::wstring, std::uint32_t> indexes_;
    std::uint32_t recent_[2] = {UINT32_MAX, UINT32_MAX};
    // A value as kept: its type and number, and where its array, reference and address are kept
    // when it has any. Most values a plug-in passes are numbers, switches and empty returns, and
    // a whole value's room for each weighed on a run of many objects.
    struct Slot {
        CValue::DataType type = CValue::siEmpty;
        std::uint32_t extra = kNoExtra;
        double number = 0.0;
    };
    struct Extra {
        std::shared_ptr<const std::vector<CValue>> array;
        std::shared_ptr<detail::ObjectData> ref;
        void* pointer = nullptr;
    };
    static constexpr std::uint32_t kNoExtra = UINT32_MAX;

    CValue::Untexted Untexted(const Slot& slot) const {
        CValue::Untexted value;
        value.type = slot.type;
        value.number = slot.number;
        if (slot.extra != kNoExtra) {
            const Extra& extra = extras_[slot.extra];
            value.array = extra.array;
            value.ref = extra.ref;
            value.pointer = extra.pointer;
        }
        return value;
    }

    std::vector<Run> runs_;
    // In blocks: values are never moved once kept.
    std::deque<Slot> values_;
    std::deque<Extra> extras_;
    // The values that have a text, by place among values_, in order, with their text's place
    // among distinctTexts_ (a text is kept again only when the one kept last differs).
    std::vector<std::pair<std::size_t, std::uint32_t>> texts_;
    std::vector<CString> distinctTexts_;
    std::vector<Host::CommandCall> made_;
};

struct HostState {
    std::shared_ptr<detail::ObjectData> sceneRoot = MakeSceneRoot();
    std::shared_ptr<detail::ObjectData> library = MakeLibrary();
    std::shared_ptr<detail::ObjectData> scene = detail::MakeObject("Scene", L"Scene");
    std::shared_ptr<detail::ObjectData> project = MakeProject();
    Host::SymbolLookup lookup;
    PluginRegistrar registrar;
    std::vector<Host::LoadedCommand> commands;
    std::vector<Menu> menus;
    LogRecord log;
    CommandRecord calls;
};

HostState& State() {
    static HostState state;
    static const bool commandsMade = (detail::RegisterBuiltinCommands(), true);
    (void)commandsMade;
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

Command Application::GetCommandByScriptingName(const CString& scriptName) const {
    for (const Host::LoadedCommand& command : State().commands)
        if (command.scriptName == scriptName) return command.command;
    for (const Command& command : Host::HostCommands())
        if (command.GetScriptName() == scriptName) return command;
    return Command();
}

CommandArray Application::GetCommands() const {
    CommandArray out;
    for (const Command& command : Host::HostCommands()) out.Add(command);
    for (const Host::LoadedCommand& command : State().commands) out.Add(command.command);
    return out;
}

CRefArray Project::GetProperties() const {
    CRefArray out;
    if (data_)
        for (const auto& property : data_->properties) out.Add(CRef(property));
    return out;
}

Scene Project::GetActiveScene() const { return data_ ? Scene(CRef(State().scene)) : Scene(); }
Project Application::GetActiveProject() const { return Project(CRef(State().project)); }

Property Project::GetPlayControl() const {
    // Asked for every frame rate and current frame a curve needs: the name is made once.
    static const CString playControlName(L"Play Control");
    if (!data_) return Property();
    for (const auto& property : data_->properties)
        if (property->name == playControlName) return Property(CRef(property));
    return Property();
}

CStatus Application::LogMessage(const CString& text, int severity) const {
    State().log.Add(text, severity);
    return CStatus::OK;
}

namespace {

// What ExecuteCommand found out about a command before it runs it.
enum class CommandKind { kUnknown, kPlugin, kHost };
CStatus RunKnownCommand(const Command& command, CValueArray& arguments, CValue& returned, CommandKind kind);

}  // namespace

CStatus Application::ExecuteCommand(const CString& name, const CValueArray& arguments, CValue& returned) const {
    returned = CValue();
    Command command;
    if (const Host::LoadedCommand* loaded = FindCommand(name)) command = loaded->command;
    // What the run would look up again is known by now: a plug-in's command runs its callback,
    // and a host command asked for by its own name is not one a plug-in's command stands for.
    CommandKind kind = command.IsValid() ? CommandKind::kPlugin : CommandKind::kUnknown;
    if (!command.IsValid()) {
        command = Host::FindHostCommand(name);
        if (command.IsValid() && command.Data() && command.Data()->name == name) kind = CommandKind::kHost;
    }
    if (!command.IsValid()) {
        LogMessage(CString(L"Unknown command: ") + name, 1);
        State().calls.Add(name, CValueArray(arguments), CValue(), CStatus::Fail);
        return CStatus::Fail;
    }
    const auto& definitions = command.GetArguments();
    if (arguments.GetCount() > definitions.size()) {
        LogMessage(name + CString(L": too many arguments"), 1);
        State().calls.Add(name, CValueArray(arguments), CValue(), CStatus::Fail);
        return CStatus::Fail;
    }
    // A host command given every argument that only reads them runs on them as they are, with
    // no memory needed; a run the record cannot hold is still run.
    if (kind == CommandKind::kHost && arguments.GetCount() == definitions.size()) {
        if (const detail::ReadingHandler reading = detail::FindReadingHandler(name)) {
            const CStatus status = reading(arguments, returned);
            try {
                State().calls.Add(name, CValueArray(arguments), CValue(returned), status);
            } catch (const std::bad_alloc&) {
            }
            return status;
        }
        // A command that only reads its arguments runs on the caller's: they are all given.
        if (const auto reader = command.Data()->Commanding().reader) {
            const CStatus status = reader(arguments, returned);
            const CString& scriptName = command.Data()->Defined().scriptName;
            State().calls.Add(scriptName.IsEmpty() ? name : scriptName, arguments, returned,
                              status);
            return status;
        }
    }
    // Sized at once: every command a plug-in runs per object passes here.
    CValueArray full(definitions.size());
    for (std::size_t i = 0; i < definitions.size(); ++i)
        full[i] = i < arguments.GetCount() ? arguments[i] : definitions[i].defaultValue;
    return RunKnownCommand(command, full, returned, kind);
}

namespace {

// Plug-in commands run their _Execute callback; host commands their handler. Every run is
// recorded with its final arguments (output arguments included).
CStatus RunKnownCommand(const Command& command, CValueArray& arguments, CValue& returned, CommandKind kind) {
    returned = CValue();
    CStatus status = CStatus::Fail;
    // The command's names are read where they stand, not copied for each use: every command a
    // plug-in runs for each object passes here.
    static const CString none;
    const detail::ObjectData* data = command.Data().get();
    const CString& name = data ? data->name : none;
    Host::CommandHandler handler;
    if (kind != CommandKind::kPlugin) handler = detail::FindHandler(name);
    if (handler && (kind == CommandKind::kHost || !FindCommand(name))) {
        status = handler(arguments, returned);
    } else {
        Context context = Context::Create(command);
        context.PutAttribute(L"Arguments", CValue(arguments));
        status = RunCallback(name + CString(L"_Execute"), context);
        returned = context.GetAttribute(L"ReturnValue");
    }
    const CString& scriptName = data ? data->Defined().scriptName : none;
    // The arguments go into the record, not a copy of them: both callers made them for this run.
    State().calls.Add(scriptName.IsEmpty() ? name : scriptName, std::move(arguments), CValue(returned), status);
    return status;
}

}  // namespace

namespace detail {

CStatus RunCommand(const Command& command, CValueArray& arguments, CValue& returned) {
    return RunKnownCommand(command, arguments, returned, CommandKind::kUnknown);
}

CValue PlayControlValue(const CString& name) {
    static const CString playControlName(L"Play Control");
    if (const ObjectPtr& project = State().project)
        for (const auto& property : project->properties) {
            if (property->name != playControlName) continue;
            if (std::string_view(property->className) == std::string_view("Property"))
                if (const ObjectPtr* found = FindSlotByName(property->parameters, name)) return ParameterValue(**found, kCurrentTime);
            break;
        }
    // Anything else as the handles read it.
    return Application().GetActiveProject().GetPlayControl().GetParameterValue(name);
}

ObjectPtr Library() { return State().library; }
ObjectPtr DefaultMaterial() { return State().library->children.front(); }

}  // namespace detail

namespace Host {

void Reset() {
    detail::TerminateOperators();
    detail::ForgetOperatorDefinitions();
    detail::ClearClips();
    State() = HostState();
    detail::RegisterBuiltinCommands();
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
        data->Define().scriptName = registration.scriptName;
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
    State().sceneRoot = MakeSceneRoot();
    State().library = MakeLibrary();
    return Model(CRef(State().sceneRoot));
}

CRefArray Materials() {
    CRefArray out;
    for (const auto& material : State().library->children)
        if (!material->deleted) out.Add(CRef(material));
    return out;
}

Material AddLibraryMaterial(const CString& preset, const CString& name) {
    auto material = detail::MakeObject("Material", name.IsEmpty() ? preset : name);
    material->type = hxMaterialType;
    material->parent = State().library;
    State().library->children.push_back(material);
    Material handle{CRef(material)};
    // Made whole or not at all, as the host does: a material without its shader is taken out.
    try {
        handle.AddShader(preset);
    } catch (...) {
        State().library->children.pop_back();
        throw;
    }
    return handle;
}

Material FindMaterial(const CString& name) { return Material(Materials().GetItem(name)); }

X3DObject FindChild(const X3DObject& parent, const CString& name) {
    if (!parent.Data()) return X3DObject();
    const detail::ObjectPtr* slot = detail::FindChildSlot(*parent.Data(), name);
    return slot ? X3DObject(CRef(*slot)) : X3DObject();
}

CStatus SetStaticPose(const X3DObject& object, const MATH::CMatrix4& pose) {
    if (!object.IsValid()) return CStatus::Fail;
    auto& data = detail::Scene(*object.Data());
    data.hasStaticPose = true;
    data.staticPose = pose;
    return CStatus::OK;
}

const std::vector<LogEntry>& Log() { return State().log.Entries(); }
void ClearLog() { State().log.Clear(); }
const std::vector<CommandCall>& CommandCalls() { return State().calls.Calls(); }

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
