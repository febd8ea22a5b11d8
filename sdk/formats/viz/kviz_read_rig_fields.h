#pragma once
// Pieces of the rig blocks that both VIZ readers, and both kinds of link (a character's and a
// control set's), read alike.
#include <functional>

#include "core/support/kstring.h"

class KSortedNameMap;
class KViz;
class KVizNode;

namespace vizrig {

// The "LINK" fields of a group block of the given group (0 to 11). When the first one carries a
// name, every link is found by its name in the groups up to the one the last name was found in
// (starting with the block's own), else the fields fill the group's elements in order and the
// ones past its end are skipped. readLink gets the link number with the link's block entered.
void ReadGroupLinks(KViz& viz, int group, const std::function<void(int link)>& readLink);

// The node of exactly that name in the table; a name with a class prefix ("Model::Hips", as the
// writers store model names) that names none is looked up without it. Null for none.
KVizNode* FindNamedNode(KSortedNameMap& nodes, const KString& name);

}  // namespace vizrig
