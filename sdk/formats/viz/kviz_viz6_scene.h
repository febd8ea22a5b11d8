#pragma once
// What the VIZ 6 writer asks of a scene in more than one section.
#include <vector>

#include "core/support/kstring.h"
#include "core/support/ktime.h"

class KViz;
class KVizNode;
class KVizObject;
class KVizScene;
class KVizThumbnail;

namespace viz6 {

// The scene's take names in its order.
std::vector<KString> TakeNames(KVizScene& scene);
// The seven producer camera nodes (perspective, top, bottom, front, back, right, left); a missing
// one is left out.
std::vector<KVizNode*> ProducerNodes(KVizScene& scene);
// A geometry written as an object of its own rather than inside its node's model: any geometry but
// a mesh, a patch or a NURB.
bool IsSeparateGeometry(const KVizObject* object);
// The span of a take's keys on the camera switcher and the node tree; 0 to 1 second without keys.
// The scene's current take is the same after.
void TakeSpan(KVizScene& scene, const char* take, KTime& start, KTime& stop);
// The light settings of a scene: "AmbientRenderSettings", "FogOptions" and, with shadow planes,
// "ShadowPlanes".
void WriteLightSettings(KViz& viz, KVizScene& scene);
// A "Thumbnail" block; nothing for a thumbnail without pixels.
void WriteThumbnail(KViz& viz, const KVizThumbnail* thumbnail);
// A comment line of dashes.
KString Dashes(int count);
}  // namespace viz6
