#pragma once
// Animation settings that exist once per process: the filters the VIZ readers run on the channels
// they read, the default resampling period and the unroll filter's starting settings, all fixed
// for the life of the process; and the time-warp set a VIZ reader installs while it reads the
// takes of a file, through which channels turn a time-warp id into a node and back.
#include <cstdint>

#include "core/support/ksorted_map.h"
#include "core/support/ktime.h"

class KFCurveNode;

// Rotation filter the readers run on read: 1 the gimbal killer, 2 the unroll filter, any other
// value none.
int GetRotationFilterOnRead();
// Whether the readers run the constant-key reducer after the rotation filter.
bool GetConstantKeyReducerOnRead();
// One frame at 30 frames per second.
KTime GetDefaultFramePeriod();
double GetUnrollQuality();
bool GetUnrollPathTest();

// The key under which a time-warp id is stored in a time-warp set.
inline KSortedMap::Key KTimeWarpSetKey(int id) {
    return static_cast<KSortedMap::Key>(static_cast<std::intptr_t>(id));
}

// Installs the set of (id, KFCurveNode*) pairs, replacing any other; null removes it. The set and
// its nodes stay the installer's, who removes the set before freeing them.
void SetTimeWarpSet(KSortedMap* set);
KSortedMap* GetTimeWarpSet();
// The node paired with the id; null without a set or without such a pair.
KFCurveNode* GetTimeWarpById(int id);
// The id of the first pair (in key order) holding the node; false, with id untouched, when there
// is no set, the node is null or no pair holds it.
bool GetTimeWarpId(const KFCurveNode* node, int& id);
