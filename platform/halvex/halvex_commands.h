#pragma once

// The host's own commands, run by name like the plug-ins' commands and recorded with them
// (Host::CommandCalls). Each acts on the scene:
//   DeleteObj (InputObj)                   deletes the objects: references, or a selection text
//                                          of full names separated by ',' with '*' wildcards
//   NewScene (ProjectPathName, Confirm)    starts an empty scene
//   RemoveAnimation (InputObjs)            takes the function curves off parameters
//   FreezeObj, "Freeze Operator Stack" (InputObjs)  freezes an object or property
//   DeactivateAbove (InputObj, Deactivate) (de)activates operators named "<object>.<geom>.<op>"
//   ConvertShapeReferenceMode (InputObj, Mode)  shape keys rewritten in a reference mode
//   ResetFlexEnvPtsAssignment (InputObjs)  resets envelope assignments of a point selection
//   GetValue (Target), SetValue (Target, Value)  "Context.constructionmode" or a parameter's
//                                          full name
//   EnumElements (InputObj, Recursive)     the elements (properties and parameters) of an item
//   ClusterNonOverlapEnforcement (Clusters, Material, Mode)  the polygon clusters that share
//                                          polygons with an earlier one of the list
//   EditParameterDefinition (Parameter, Name, Min, Max, SuggestedMin, SuggestedMax, ScriptName,
//                           Description)  sets a parameter's range (an empty value: no limit)
//   HXCreateImageClip (FileName, Name, Value)  a new image clip, returned in the third argument
//   CreateProjection (InputObj, Type, ...) a UV projection on a sampled-point cluster
//   GetUserPref (Name), SetUserPref (Name, Value)  a user preference by name
//   DeselectAll ()                         recorded only
//   GetDrivingActions (InputObj, ...)      the shape actions driving an object
#include <functional>
#include <vector>

#include "platform/halvex/halvex_object.h"

namespace Halvex {

class Argument {
public:
    Argument() = default;
    Argument(const Command& command, const CString& name) : command_(command), name_(name) {}
    bool IsValid() const;
    CValue GetValue() const { return command_.GetArgumentValue(name_); }
    CStatus PutValue(const CValue& value) { return command_.PutArgumentValue(name_, value); }

private:
    Command command_;
    CString name_;
};

class ArgumentArray {
public:
    ArgumentArray() = default;
    explicit ArgumentArray(const Command& command) : command_(command) {}
    long GetCount() const { return static_cast<long>(command_.GetArguments().size()); }
    Argument GetItem(const CString& name) const { return Argument(command_, name); }
    CStatus Add(const CString& name, const CValue& defaultValue = CValue()) {
        return command_.AddArgument(name, defaultValue);
    }

private:
    Command command_;
};

class CommandArray {
public:
    long GetCount() const { return static_cast<long>(items_.size()); }
    // By name or scripting name; invalid when none.
    Command GetItem(const CString& name) const;
    Command GetItem(long index) const;
    void Add(const Command& command) { items_.push_back(command); }

private:
    std::vector<Command> items_;
};

namespace Host {

// A host command's body: the full argument list (defaults filled in) and the return value; it may
// write back into the arguments (output arguments).
using CommandHandler = std::function<CStatus(CValueArray& arguments, CValue& returned)>;

// Adds (or replaces) a host command; later features add theirs the same way.
void RegisterHostCommand(const CString& name, const CString& scriptName, const std::vector<Command::Argument>& arguments,
                         CommandHandler handler);
const std::vector<Command>& HostCommands();
Command FindHostCommand(const CString& name);
// Operators switched off by DeactivateAbove, by full name.
bool IsOperatorDeactivated(const CString& fullName);
int GetConstructionMode();
// The elements a selection names: references as they are; a text of full names separated by ','
// with '*' wildcards, as the host's selection parser reads it.
CRefArray SelectElements(const CValue& selection);

}  // namespace Host

namespace detail {
void RegisterBuiltinCommands();
// GetUserPref, SetUserPref and DeselectAll (halvex_preferences.cpp), with fresh preferences.
void RegisterPreferenceCommands();
// GetDrivingActions (InputObj, Recursive, Type, Compound, Nested): the shape actions that drive
// an object, and with Compound its compound clips too (halvex_shape_actions.cpp).
void RegisterShapeActionCommands();
Host::CommandHandler FindHandler(const CString& name);
// The host commands that only read their arguments and need no memory to run (the preference
// commands, whose values the host keeps in place): null for any other name.
using ReadingHandler = CStatus (*)(const CValueArray& arguments, CValue& returned);
ReadingHandler FindReadingHandler(const CString& name);
// Adds (or replaces) a host command whose body only reads its arguments: a run given every
// argument needs no copy of them (a plug-in runs such commands for each object it exports). It
// runs and is recorded as any other host command.
void RegisterReadingHostCommand(const CString& name, const CString& scriptName,
                                const std::vector<Command::Argument>& arguments,
                                ReadingHandler handler);
// Runs a command (plug-in or host) with the full argument list; records the call, the arguments
// moved into the record.
CStatus RunCommand(const Command& command, CValueArray& arguments, CValue& returned);
}  // namespace detail

}  // namespace Halvex
