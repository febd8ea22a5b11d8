#pragma once

// Materials as a scene file holds them. A file keeps one material per polygon of a mesh and one
// per surface; how the host reached it (the object's own material, a polygon cluster's, one
// inherited from a parent or the scene's default) and the name of the sampled-point cluster that
// holds the UV sets are the host's own arrangement, which no file carries.
#include <string>

// The scene description with that arrangement replaced by what the file holds:
// - "use <mesh> @m0 @m1 ..." names the material each polygon shows, "use <surface> @m" the one
//   the surface shows (for other objects "use" stays as it is);
// - the polygon clusters that only carry a material, and their "clustermaterial" lines, go;
// - a material no mesh or surface shows is left out with its values, and a material defined
//   twice under one name (the import's copy of the host's default material beside the default)
//   counts once; a textured material's diffuse colour (which the texture covers) is left out;
// - the sampled-point cluster's name reads "(samples)".
std::string MaterialsAsFilesHoldThem(const std::string& sceneText);
