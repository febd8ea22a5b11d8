#pragma once

#include <string>

// Builds the host scene from a small description, one statement a line ('#' starts a comment):
//   <kind> <name> [parent <name>] [pos x y z] [rot x y z] [scl x y z]
//       kinds: model, null, mesh, camera, light, bone
//   key <object> <parameter> <frame> <value>     a key on a local-transform parameter
//   frames <in> <out>                            the play range
// Answers an error text, empty when the file was read whole.
std::string BuildHostScene(const std::string& path, std::string& summary);
