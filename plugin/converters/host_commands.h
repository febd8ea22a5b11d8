#pragma once

// Host operations reached through the host's commands or settings, one function each. Objects
// cross as references, never as names joined into selection text, so that a ',' or '*' in a
// name cannot widen what a command acts on.
#include "platform/halvex/halvex_host.h"

void DeleteHostObject(const Halvex::CRef& object);
void RunFreezeOperatorStack(const Halvex::CRef& object);
// False for a reference that is not a 3D object.
bool IsHostObjectAnimated(const Halvex::CRef& object, int sourceType);
void RunRemoveAnimation(const Halvex::Parameter& parameter);
// The point selection of the deformed object (its full name followed by ".pnt[*]" or
// ".pnt[(*,*)]"), built by the caller from a reference.
void RunResetFlexEnvPtsAssignment(const Halvex::CString& pointSelection);
// 0 when at least one cluster of the type was found, 0x80004005 otherwise.
unsigned FindClustersOfType(const Halvex::X3DObject& object, const Halvex::CString& type, Halvex::CRefArray& out);
// The texture projection definition of the object's first "uvspace" property; item is changed
// only when it is not valid yet and one is found.
Halvex::ProjectItem& FindUVProjectionDefinition(const Halvex::CRef& object, Halvex::ProjectItem& item);
double GetPlayControlRate();
int GetConstructionMode();
void SetConstructionMode(int mode);
