#pragma once
// What the VIZ 6 writer asks of a scene in more than one section.
#include <vector>

#include "core/support/kstring.h"

class KVizNode;
class KVizObject;
class KVizScene;

namespace viz6 {

// The scene's take names in its order.
std::vector<KString> TakeNames(KVizScene& scene);
// The seven producer camera nodes (perspective, top, bottom, front, back, right, left); a missing
// one is left out.
std::vector<KVizNode*> ProducerNodes(KVizScene& scene);
// A geometry written as an object of its own rather than inside its node's model: any geometry but
// a mesh, a patch or a NURB.
bool IsSeparateGeometry(const KVizObject* object);
// A comment line of dashes.
KString Dashes(int count);
}  // namespace viz6
