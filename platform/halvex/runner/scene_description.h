#pragma once

#include <string>

// Builds the host scene from a small description: one object a line, "<kind> <name> [<parent>]",
// kinds model, null, mesh, camera, light, bone; '#' starts a comment. Answers an error text, empty
// when the file was read whole.
std::string BuildHostScene(const std::string& path);
