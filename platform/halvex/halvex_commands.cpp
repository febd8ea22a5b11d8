/*
 * Keeps the host's commands and the state they share, and carries out the built-in ones.
 * Registration puts a command object in an ordered list and its handler in a map under the
 * command's name. Execute gathers the argument values in declared order and passes them to
 * RunCommand; the handlers here read them by position, so a handler and its registered argument
 * list must change together. Handlers reach scene elements through SelectElements, which takes
 * references as they are and reads text as name patterns. RegisterBuiltinCommands wipes the shared
 * state first, so anything registered before it is lost.
 */
#include "platform/halvex/halvex_commands.h"

#include <algorithm>
#include <map>

#include "platform/halvex/halvex_geometry.h"
#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_material.h"
#include "platform/halvex/halvex_mesh_data.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

using detail::ObjectPtr;

namespace {

// Commands stay in registration order, which decides which one a look-up meets first. Handlers are
// keyed by name, not by script name, and the deactivated flags by the text given to
// DeactivateAbove.
struct CommandState {
    std::vector<Command> commands;
    std::map<CString, Host::CommandHandler> handlers;
    std::map<CString, bool> deactivated;
    int constructionMode = 0;
};

CommandState& HostCommandState() {
    static CommandState state;
    return state;
}

// Every element of the scene whose full name matches a pattern ('*' wildcard): 3D objects with
// their properties and parameters.
void MatchElements(const CString& pattern, CRefArray& out) {
    // A std::function rather than a plain lambda, because the visitor has to call itself for
    // properties and parameters at any depth.
    std::function<void(const ObjectPtr&)> visitItem = [&](const ObjectPtr& item) {
        if (detail::WildcardMatch(pattern, HXObject(CRef(item)).GetFullName())) out.Add(CRef(item));
        for (const auto& property : item->properties) visitItem(property);
        // Has to come before the loop over the parameters, so that any it adds are visited too.
        detail::EnsureLimitParameters(item);
        for (const auto& parameter : item->parameters) visitItem(parameter);
    };
    for (const CRef& child : X3DObject(Application().GetActiveSceneRoot()).FindChildren().Items()) visitItem(child.Data());
}

}  // namespace

CRefArray Host::SelectElements(const CValue& selection) {
    // References name their elements already, so no pattern matching is done for them.
    if (selection.GetType() == CValue::siRef || selection.GetType() == CValue::siRefArray) return selection.GetRefArray();
    // Text is read as a selection: full names separated by ',', each possibly with '*' wildcards.
    CRefArray out;
    const std::wstring text = selection.GetAsText().GetWideString();
    std::size_t start = 0;
    // For "a,b" (size 3) the first pass takes "a" and moves start to 2, the second takes "b" and
    // moves it to 4, which ends the loop. Empty text makes one pass with an empty item and selects
    // nothing.
    while (start <= text.size()) {
        // Without a further comma, find answers npos; the minimum turns that into the end of the
        // text, so the last item is taken whole.
        const std::size_t comma = std::min(text.find(L',', start), text.size());
        const std::wstring item = text.substr(start, comma - start);
        // Empty items, as in "a,,b", are skipped. An element that matches two items is added for
        // each of them.
        if (!item.empty()) MatchElements(CString(item), out);
        start = comma + 1;
    }
    return out;
}

namespace {

CStatus DeleteObj(CValueArray& arguments, CValue&) {
    // The whole selection is gathered before anything is deleted, so the scene is not searched
    // while it changes.
    const CRefArray targets = Host::SelectElements(arguments[0]);
    for (const CRef& target : targets.Items()) detail::DeleteObject(target.Data());
    // Runs once after all the deletions, when every target of this command is already gone.
    detail::DeleteOrphanedConstraints();
    // Selecting nothing counts as a failure here, whereas RemoveAnimation answers OK for an empty
    // selection.
    return targets.GetCount() > 0 ? CStatus::OK : CStatus::Fail;
}

CStatus NewSceneCommand(CValueArray&, CValue&) {
    Host::NewScene();
    return CStatus::OK;
}

CStatus RemoveAnimation(CValueArray& arguments, CValue&) {
    for (const CRef& target : Host::SelectElements(arguments[0]).Items()) {
        Parameter parameter(target);
        if (parameter.IsAnimated()) parameter.Disconnect();
    }
    return CStatus::OK;
}

// Accepts a command and answers OK without touching the scene or its arguments; used for commands
// that need only exist and succeed.
CStatus Recorded(CValueArray&, CValue&) { return CStatus::OK; }

CStatus DeactivateAbove(CValueArray& arguments, CValue&) {
    // Reactivating stores false rather than removing the entry, which is why IsOperatorDeactivated
    // checks the value as well as the presence of the name.
    HostCommandState().deactivated[arguments[0].GetAsText()] = static_cast<bool>(arguments[1]);
    return CStatus::OK;
}

// The name goes through SelectElements, so wildcards and commas work here too; the first match
// that is a parameter is taken and other kinds of element are passed over. Null when there is
// none.
ObjectPtr ParameterByName(const CString& fullName) {
    const CRefArray found = Host::SelectElements(CValue(fullName));
    for (const CRef& item : found.Items())
        if (Parameter(item).IsValid()) return item.Data();
    return nullptr;
}

// The parameter's range: limits and suggested limits; an empty value removes that limit.
CStatus EditParameterDefinition(CValueArray& arguments, CValue&) {
    const ObjectPtr parameter = ParameterByName(arguments[0].GetAsText());
    if (!parameter) return CStatus::Fail;
    // Positions follow the registered argument list: 2 and 3 are the limits, 4 and 5 the suggested
    // ones, 7 the description. All four limits are overwritten on each call, so a caller who wants
    // to keep one must pass it again.
    auto& data = detail::Scene(*parameter);
    data.minimum = arguments[2];
    data.maximum = arguments[3];
    data.suggestedMin = arguments[4];
    data.suggestedMax = arguments[5];
    // Unlike the limits, an empty description leaves the existing one in place.
    if (!arguments[7].IsEmpty()) parameter->Define().description = arguments[7].GetAsText();
    return CStatus::OK;
}

CStatus GetValue(CValueArray& arguments, CValue& returned) {
    const CString target = arguments[0].GetAsText();
    // The construction mode is kept in the command state and is no element of the scene, so it is
    // answered before any look-up. The comma expression assigns the result and then returns OK.
    if (target == CString(L"Context.constructionmode")) return returned = CValue(HostCommandState().constructionMode), CStatus::OK;
    const Parameter parameter(CRef(ParameterByName(target)));
    if (!parameter.IsValid()) return CStatus::Fail;
    returned = parameter.GetValue();
    return CStatus::OK;
}

CStatus SetValue(CValueArray& arguments, CValue&) {
    const CString target = arguments[0].GetAsText();
    // Mirrors GetValue: the same special name writes the shared mode, which GetConstructionMode
    // then reports.
    if (target == CString(L"Context.constructionmode")) return HostCommandState().constructionMode = static_cast<int>(arguments[1]), CStatus::OK;
    Parameter parameter(CRef(ParameterByName(target)));
    return parameter.IsValid() ? parameter.PutValue(arguments[1]) : CStatus::Fail;
}

CStatus EnumElements(CValueArray& arguments, CValue& returned) {
    CRefArray out;
    for (const CRef& item : Host::SelectElements(arguments[0]).Items()) {
        // For each selected item its own properties come first, then its parameters; the item
        // itself is not listed.
        for (const auto& property : item.Data()->properties) out.Add(CRef(property));
        detail::EnsureLimitParameters(item.Data());
        for (const auto& parameter : item.Data()->parameters) out.Add(CRef(parameter));
    }
    returned = CValue(out);
    return CStatus::OK;
}

// Reports the polygon clusters that claim a polygon an earlier cluster of the selection already
// holds. With A {1, 2}, B {2, 3} and C {3}, B is reported for 2 and C for 3, because a reported
// cluster still claims its polygons; A is not. The order of the selection therefore decides which
// cluster is reported.
CStatus ClusterNonOverlap(const CValueArray& arguments, CValue& returned) {
    CRefArray offending;
    // The geometry is part of the key because polygon numbers repeat from mesh to mesh: polygon 0
    // of two meshes is no overlap.
    std::map<std::pair<const detail::ObjectData*, long>, bool> taken;
    for (const CRef& item : Host::SelectElements(arguments[0]).Items()) {
        const Cluster cluster(item);
        if (!cluster.IsValid() || cluster.GetType() != hxPolygonCluster) continue;
        const detail::ObjectData* geometry = item.Data()->parent.lock().get();
        bool overlaps = false;
        for (long polygon : cluster.GetElements()) {
            // A new key starts out false. The old value has to be read before the flag is set, or
            // every cluster would seem to overlap.
            auto& used = taken[{geometry, polygon}];
            overlaps = overlaps || used;
            used = true;
        }
        if (overlaps) offending.Add(item);
    }
    returned = CValue(offending);
    return CStatus::OK;
}

CStatus CreateImageClipCommand(CValueArray& arguments, CValue& returned) {
    // Start at 0 so that the clip gets a defined size even if ReadImageSize writes nothing to
    // them.
    long width = 0, height = 0;
    detail::ReadImageSize(arguments[0].GetAsText(), width, height);
    ImageClip2 clip = CreateImageClip(arguments[0].GetAsText(), arguments[1].GetAsText(), width, height);
    // The clip is handed back twice: in the argument registered as "Value" and as the command's
    // result.
    arguments[2] = CValue(CRef(clip));
    returned = CValue(CRef(clip));
    return CStatus::OK;
}

// A UV projection: a sampled-point cluster (made when missing) with a "uvspace" property named
// by the fifth argument, whose projection definition is an element of the property.
CStatus CreateProjection(CValueArray& arguments, CValue& returned) {
    // Just the first selected element gets a projection; the rest of the selection is ignored.
    const X3DObject object(Host::SelectElements(arguments[0]).GetItem(0L));
    PolygonMesh mesh(object.GetActivePrimitive().GetGeometry());
    if (!mesh.IsValid()) return CStatus::Fail;
    // The first sampled-point cluster is reused, so repeated projections on a mesh add their
    // properties to the same cluster.
    Cluster samples(mesh.GetClusters().Filter(hxSampledPointCluster).GetItem(0L));
    if (!samples.IsValid()) samples = mesh.AddCluster(hxSampledPointCluster, L"Texture_Coordinates_AUTO");
    const CString name = arguments[4].GetAsText().IsEmpty() ? CString(L"Texture_Projection") : arguments[4].GetAsText();
    ClusterProperty uv = samples.AddClusterProperty(hxClusterPropertyUVType, name, 3);
    auto definition = detail::MakeProperty(uv.Data(), "Property", L"Texture_Projection_Def", hxUVProjDefType);
    const std::pair<const wchar_t*, CValue> parameters[] = {
        {L"wrap_u", CValue(0)}, {L"wrap_v", CValue(0)}, {L"projtrsu", CValue(0.0)}, {L"projtrsv", CValue(0.0)},
        {L"projtrsw", CValue(0.0)}, {L"projrotu", CValue(0.0)}, {L"projrotv", CValue(0.0)}, {L"projrotw", CValue(0.0)},
        {L"projsclu", CValue(1.0)}, {L"projsclv", CValue(1.0)}, {L"projsclw", CValue(1.0)}};
    for (const auto& [parameter, value] : parameters) detail::MakeParameter(definition, parameter, value);
    detail::AddTextureSupport(object);
    returned = CValue(CRef(uv));
    return CStatus::OK;
}

using Args = std::vector<Command::Argument>;

}  // namespace

// Matches the name or the script name, first hit first; a miss gives an empty Command rather than
// an error.
Command CommandArray::GetItem(const CString& name) const {
    for (const Command& command : items_)
        if (command.GetName() == name || command.GetScriptName() == name) return command;
    return Command();
}

// An index below 0 or past the end gives an empty Command too.
Command CommandArray::GetItem(long index) const {
    return index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)] : Command();
}

// An argument is held as its command and a name, so validity is looked up afresh on each call.
bool Argument::IsValid() const {
    for (const auto& argument : command_.GetArguments())
        if (argument.name == name_) return true;
    return false;
}

namespace Host {

// Registering a name again replaces the earlier command and its handler. The new entry goes to the
// end of the list, whatever place the old one had, and RegisterReadingHostCommand relies on that.
void RegisterHostCommand(const CString& name, const CString& scriptName, const std::vector<Command::Argument>& arguments,
                         CommandHandler handler) {
    auto& state = HostCommandState();
    state.commands.erase(std::remove_if(state.commands.begin(), state.commands.end(),
                                        [&name](const Command& command) { return command.GetName() == name; }),
                         state.commands.end());
    auto data = detail::MakeObject("Command", name);
    // An empty script name falls back to the name, so the command can be found by script name
    // either way.
    data->Define().scriptName = scriptName.IsEmpty() ? name : scriptName;
    data->Commanding().arguments = arguments;
    state.commands.push_back(Command(CRef(data)));
    state.handlers[name] = std::move(handler);
}

const std::vector<Command>& HostCommands() { return HostCommandState().commands; }

Command FindHostCommand(const CString& name) {
    // The names are compared where they are kept: every command a plug-in runs looks here.
    for (const Command& command : HostCommandState().commands) {
        const auto& data = command.Data();
        // A command without data has no name to compare, so it can match only a search for the
        // empty name.
        if (!data) {
            if (name.IsEmpty()) return command;
        } else if (data->name == name || data->Defined().scriptName == name) {
            return command;
        }
    }
    return Command();
}

bool IsOperatorDeactivated(const CString& fullName) {
    // Uses find rather than [] so that asking about an operator does not add an entry for it.
    const auto found = HostCommandState().deactivated.find(fullName);
    return found != HostCommandState().deactivated.end() && found->second;
}

int GetConstructionMode() { return HostCommandState().constructionMode; }

}  // namespace Host

namespace detail {

// Puts the commands back to their starting set: other commands, deactivated flags and the
// construction mode are all dropped. The order of the Args in each entry is the order in which its
// handler indexes them.
void RegisterBuiltinCommands() {
    // Has to stay ahead of every registration below, including those made by the two Register
    // calls without arguments.
    HostCommandState() = CommandState();
    const CValue none;
    Host::RegisterHostCommand(L"DeleteObj", L"DeleteObj", Args{{L"InputObj", none}}, DeleteObj);
    Host::RegisterHostCommand(L"NewScene", L"NewScene", Args{{L"ProjectPathName", none}, {L"Confirm", CValue(false)}}, NewSceneCommand);
    Host::RegisterHostCommand(L"RemoveAnimation", L"RemoveAnimation", Args{{L"InputObjs", none}}, RemoveAnimation);
    RegisterShapeActionCommands();
    Host::RegisterHostCommand(L"Freeze Operator Stack", L"FreezeObj", Args{{L"InputObjs", none}}, Recorded);
    Host::RegisterHostCommand(L"DeactivateAbove", L"DeactivateAbove", Args{{L"InputObj", none}, {L"Deactivate", CValue(true)}},
                              DeactivateAbove);
    Host::RegisterHostCommand(L"ConvertShapeReferenceMode", L"ConvertShapeReferenceMode",
                              Args{{L"InputObj", none}, {L"Mode", CValue(0)}}, detail::ConvertShapeReferenceMode);
    Host::RegisterHostCommand(L"ResetFlexEnvPtsAssignment", L"ResetFlexEnvPtsAssignment", Args{{L"InputObjs", none}}, Recorded);
    Host::RegisterHostCommand(L"GetValue", L"GetValue", Args{{L"Target", none}}, GetValue);
    Host::RegisterHostCommand(L"SetValue", L"SetValue", Args{{L"Target", none}, {L"Value", none}}, SetValue);
    Host::RegisterHostCommand(L"EnumElements", L"EnumElements", Args{{L"InputObj", none}, {L"Recursive", CValue(false)}}, EnumElements);
    RegisterReadingHostCommand(L"ClusterNonOverlapEnforcement", L"ClusterNonOverlapEnforcement",
                               Args{{L"Clusters", none}, {L"Material", none}, {L"Mode", CValue(0)}},
                               ClusterNonOverlap);
    Host::RegisterHostCommand(L"EditParameterDefinition", L"EditParameterDefinition",
                              Args{{L"Parameter", none}, {L"Name", none}, {L"Min", none}, {L"Max", none},
                                   {L"SuggestedMin", none}, {L"SuggestedMax", none}, {L"ScriptName", none},
                                   {L"Description", none}},
                              EditParameterDefinition);
    Host::RegisterHostCommand(L"HXCreateImageClip", L"HXCreateImageClip", Args{{L"FileName", none}, {L"Name", none}, {L"Value", none}},
                              CreateImageClipCommand);
    Host::RegisterHostCommand(L"CreateProjection", L"CreateProjection",
                              Args{{L"InputObj", none}, {L"Type", none}, {L"UVDefaultType", none}, {L"SubprojName", none},
                                   {L"ProjName", none}, {L"Active", CValue(true)}},
                              CreateProjection);
    RegisterPreferenceCommands();
}

void RegisterReadingHostCommand(const CString& name, const CString& scriptName,
                                const std::vector<Command::Argument>& arguments,
                                ReadingHandler handler) {
    // Wraps the handler in the signature ordinary commands use. It is captured by copy, so the
    // same handler can also be stored as the command's reader below, and the command works through
    // either route.
    const auto body = [handler](CValueArray& values, CValue& returned) {
        return handler(values, returned);
    };
    Host::RegisterHostCommand(name, scriptName, arguments, body);
    // The command just made is the last one kept.
    HostCommandState().commands.back().Data()->Commanding().reader = handler;
}

// Wants the command's name, since script names are not keys. An unknown name gives an empty
// handler, which must be tested before it is called; a known one is returned as a copy.
Host::CommandHandler FindHandler(const CString& name) {
    const auto found = HostCommandState().handlers.find(name);
    return found == HostCommandState().handlers.end() ? Host::CommandHandler() : found->second;
}

}  // namespace detail

CStatus Command::PutArgumentValue(const CString& name, const CValue& value) {
    if (!data_) return CStatus::Fail;
    auto& command = data_->Commanding();
    for (std::size_t i = 0; i < command.arguments.size(); ++i) {
        if (command.arguments[i].name != name) continue;
        // The values are sized on first use and again after Execute has cleared them; the slots
        // not yet set stay empty and so read as defaults.
        if (command.argumentValues.size() < command.arguments.size()) command.argumentValues.resize(command.arguments.size());
        command.argumentValues[i] = value;
        return CStatus::OK;
    }
    return CStatus::Fail;
}

// A value that was set but is empty counts as not set. DeactivateAbove run with just its InputObj
// set therefore gets true for Deactivate.
CValue Command::GetArgumentValue(const CString& name) const {
    if (!data_) return CValue();
    const auto& command = data_->Commanding();
    for (std::size_t i = 0; i < command.arguments.size(); ++i)
        if (command.arguments[i].name == name)
            return i < command.argumentValues.size() && !command.argumentValues[i].IsEmpty() ? command.argumentValues[i]
                                                                                         : command.arguments[i].defaultValue;
    return CValue();
}

CStatus Command::Execute(CValue& returned) {
    // Cleared first, so a command that fails does not leave the caller with an earlier result.
    returned = CValue();
    if (!data_) return CStatus::Fail;
    CValueArray arguments;
    // One value is added per declared argument, set or not, which keeps the handlers' fixed
    // positions valid.
    for (const auto& argument : data_->Commanding().arguments) arguments.Add(GetArgumentValue(argument.name));
    // Values that were put serve a single run: the next Execute starts from the defaults. They are
    // cleared before the command runs, so running the same command again from inside it does not
    // see them either.
    data_->Commanding().argumentValues.clear();
    return detail::RunCommand(*this, arguments, returned);
}

CStatus Command::Execute() {
    CValue ignored;
    return Execute(ignored);
}

}  // namespace Halvex
