#pragma once

#include <cstddef>
#include <ostream>
#include <string>

// Runs a rig script on the host with its plug-in loaded, one statement a line ('#' starts a
// comment):
//   clips <name>...               shape clips added to the scene's mixer, their weights at 0
//   run <command> <argument>...   a plug-in command, printed as the runner prints commands
//   move <object> <x> <y> <z>     the object's local position set, the operators evaluated and the
//                                 weight of every clip printed
// False, after printing why, when a statement is not understood or names no object.
bool RunRigScript(const std::string& path, std::ostream& out, std::size_t& printed);
