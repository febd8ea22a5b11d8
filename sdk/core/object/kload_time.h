#pragma once
// The process-wide data that exists before any SDK manager does: the older layer's type table
// (its 68 class records in their fixed order), the named data types of the template properties,
// and the shared static objects other classes hand out.
//
// The language fixes no order among the static initialisers of different units, and the type ids
// come out of the order of registration, so the whole sequence runs from one explicit routine:
// KVizSdkLoad, called when the library is loaded and, should that not have happened, by the first
// SDK manager. It must run before any plug is made, since a class whose record was entered early
// (by its first object) takes an id out of turn.

#include "core/plug/kplug.h"

class KErrorState;

// Runs the load sequence once per process; later calls do nothing. Answers whether every record
// holds the type id of the fixed table (false when some class entered its record out of turn).
// A sequence that runs out of memory answers false and leaves the SDK not loaded: the next call
// (the next manager's) runs it again and completes what it could not.
bool KVizSdkLoad();
// Releases what the load sequence made that is not needed once the library goes. Nothing is
// registered again by a later KVizSdkLoad: the records, ids and data types stay for the process.
void KVizSdkUnload();
bool KVizSdkIsLoaded();

// The step of the load sequence that lists the scene classes of the later subsystems with the
// class registry, in their fixed order. The library that holds those classes provides it (the
// scene SDK's KVizSdkInitialize installs it and loads); a program of the object layer alone has
// none. Installed after the load sequence ran, the step runs at once. The step answers whether it
// listed every class (false when memory ran out); it may run again, and then lists the rest.
using KVizSdkLoadStep = bool (*)();
void KVizSdkSetClassListStep(KVizSdkLoadStep step);
// The installed step; null when none.
KVizSdkLoadStep KVizSdkGetClassListStep();

// A row of the older layer's type table as the load sequence registers it.
struct KLoadTimeTypeRecord {
    int mTypeId;             // the id the record takes at load
    const char* mName;       // the record's name
    const char* mParent;     // the parent record's name; null for "None" and KPlug
    KPlug::TypeInfo* mInfo;  // the record itself
};

// One row per id from -1 to 67 in that order: the 68 records, and the row of id 0 (the slot no
// class uses), whose record is null. An index outside the rows answers that row too.
int KLoadTimeGetTypeRecordCount();
const KLoadTimeTypeRecord& KLoadTimeGetTypeRecord(int index);
// The record of that name, for classes whose code lives outside this layer and takes its identity
// from the table; null for a name the table does not hold.
KPlug::TypeInfo* KLoadTimeFindTypeInfo(const char* name);
// Records of the table whose classes live in later libraries, which take them from here.
namespace trevane_load_time {
extern int TakeNodeContainerId;
extern KPlug::TypeInfo TakeNodeContainer;
}  // namespace trevane_load_time

// The first id the type table hands out after the load sequence.
constexpr int kLoadTimeNextFreeTypeId = 68;

// Error states shared by every object of one class: all textures report their take-node errors
// into the first ("Take node error"), all video clips into the second ("Error").
KErrorState& KVizTextureTakeNodeErrorState();
KErrorState& KVizVideoTakeNodeErrorState();
