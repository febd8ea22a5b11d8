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

// The mirror's own sources, unfiltered, and the scene object at a place among them when the
// class's filter accepts it (null otherwise). For walks that visit the sources once while they
// destroy them: a count or an index by class would leave the mirror a filtered view of them,
// filled entry by entry only to be emptied again.
int KVizMirrorSrcCount(const KVizPlug* plug);
KVizObject* KVizMirrorSrcObject(const KVizPlug* plug, KClassId classId, int index);
