/*
 * Drives the host application by running its commands and reading its scene objects. Commands go
 * one of two ways: through a Command object whose named argument is filled in before it runs, or
 * through the local Execute helpers, which take a command name and a positional list packed by
 * Arguments. The UV projection search builds on the cluster search. No state is kept here: the
 * construction mode is read from and written to the host.
 */
#include "plugin/converters/host_commands.h"

namespace {

using Halvex::CValue;
using Halvex::CValueArray;

void Execute(const wchar_t* name, const CValueArray& arguments, CValue& returned) {
    Halvex::Application().ExecuteCommand(name, arguments, returned);
}

void Execute(const wchar_t* name, const CValueArray& arguments) {
    CValue ignored;
    Execute(name, arguments, ignored);
}

CValueArray Arguments(std::initializer_list<CValue> values) {
    CValueArray out;
    for (const CValue& value : values) out.Add(value);
    return out;
}

}  // namespace

void DeleteHostObject(const Halvex::CRef& object) {
    Halvex::Command command = Halvex::Application().GetCommandByScriptingName(L"DeleteObj");
    Halvex::ArgumentArray(command).GetItem(L"InputObj").PutValue(CValue(object));
    command.Execute();
}

void RunFreezeOperatorStack(const Halvex::CRef& object) {
    Halvex::Command command = Halvex::Application().GetCommands().GetItem(L"Freeze Operator Stack");
    Halvex::ArgumentArray(command).GetItem(L"InputObjs").PutValue(CValue(object));
    command.Execute();
}

// The validity test comes first, so the animation query is not made on an invalid item.
bool IsHostObjectAnimated(const Halvex::CRef& object, int sourceType) {
    const Halvex::X3DObject item(object);
    return item.IsValid() && item.IsNodeAnimated(sourceType, false);
}

void RunRemoveAnimation(const Halvex::Parameter& parameter) {
    Execute(L"RemoveAnimation", Arguments({CValue(Halvex::CRef(parameter))}));
}

void RunResetFlexEnvPtsAssignment(const Halvex::CString& pointSelection) {
    Execute(L"ResetFlexEnvPtsAssignment", Arguments({CValue(pointSelection)}));
}

// Appends to out without clearing it, and the status comes from out's total count, so pass an
// empty array.
unsigned FindClustersOfType(const Halvex::X3DObject& object, const Halvex::CString& type, Halvex::CRefArray& out) {
    const Halvex::Geometry geometry = object.GetActivePrimitive().GetGeometry();
    if (!geometry.IsValid()) return Halvex::CStatus::Fail;
    for (const Halvex::CRef& cluster : geometry.GetClusters().Filter(type).Items()) out.Add(cluster);
    return out.GetCount() > 0 ? Halvex::CStatus::OK : Halvex::CStatus::Fail;
}

// Returns the same reference it was given, changed or not.
Halvex::ProjectItem& FindUVProjectionDefinition(const Halvex::CRef& object, Halvex::ProjectItem& item) {
    Halvex::CRefArray clusters;
    FindClustersOfType(Halvex::X3DObject(object), Halvex::hxSampledPointCluster, clusters);
    Halvex::CRefArray uvspaces;
    // Stops at the first cluster with a UV property: if clusters 0 and 1 have none and 2 has one,
    // cluster 3 is not looked at.
    for (long i = 0; i < clusters.GetCount() && uvspaces.GetCount() == 0; ++i)
        uvspaces = Halvex::SceneItem(clusters.GetItem(i)).GetLocalProperties().Filter(Halvex::hxClusterPropertyUVType);
    if (uvspaces.GetCount() == 0) return item;
    CValue elements(CValueArray{});
    // The command hands its result back through elements, which is then read as references.
    Execute(L"EnumElements", Arguments({CValue(uvspaces.GetItem(0L)), CValue(true)}), elements);
    if (item.IsValid()) return item;
    for (const Halvex::CRef& element : elements.GetRefArray().Items())
        if (Halvex::HXObject(element).GetType() == Halvex::hxUVProjDefType) return item = Halvex::ProjectItem(element);
    return item;
}

double GetPlayControlRate() {
    const Halvex::Property play = Halvex::Application().GetActiveProject().GetPlayControl();
    // Going through float rounds the rate to single precision: 29.97 comes back as about
    // 29.9699993.
    return static_cast<double>(static_cast<float>(play.GetParameterValue(L"Rate")));
}

int GetConstructionMode() {
    CValue returned;
    Execute(L"GetValue", Arguments({CValue(L"Context.constructionmode")}), returned);
    return static_cast<int>(returned);
}

void SetConstructionMode(int mode) { Execute(L"SetValue", Arguments({CValue(L"Context.constructionmode"), CValue(mode)})); }
