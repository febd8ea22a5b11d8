#pragma once
// The classes of the scene SDK beyond the object layer's own (scene graph, rigging, I/O, curve
// filters), listed with the class registry in the fixed order in which the first SDK manager
// registers them.

// Lists the 72 classes after KVizPlug, KVizProperty and KVizObject; a class already listed is
// left as it is, so a second call changes nothing. False when memory ran out before the last was
// listed; a later call lists the rest, in order.
bool KVizListSdkClasses();

// The load sequence of the whole scene SDK: installs KVizListSdkClasses as its class-list step,
// then runs it (KVizSdkLoad). Called once when the library is loaded, before the first manager;
// answers what KVizSdkLoad answers.
bool KVizSdkInitialize();
