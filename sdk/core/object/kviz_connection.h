#pragma once
// The connection protocol of scene objects, shared by objects and properties as destinations:
// both ends are asked (codes 0 and 3), told before (1 and 4), the mirrors are connected, and both
// are told after (2 and 5); disconnecting runs 6 to 11 the same way. Either ask may refuse, and
// the after events are only sent for a change the mirrors actually made.

#include "core/object/kclass_id.h"

class KPlug;
class KVizObject;
class KVizPlug;

bool KVizConnectSrc(KVizPlug* destination, KVizObject* source);
bool KVizDisconnectSrc(KVizPlug* destination, KVizObject* source);

// The plug (the mirror or its filtered view) whose sources, or destinations, are the mirror's
// connections that the class's filter accepts (all of them for a null class id), in the mirror's
// order; null when the plug has no mirror or the mirror has no such connection at all.
KPlug* KVizConnectionView(const KVizPlug* plug, KClassId classId, bool sources);
