#pragma once

#include <string>
#include <vector>

// The host scene as text, one statement a line ('#' starts a comment; words are separated by
// blanks; names are escaped words, see scene_text.h; <path> is an object path such as M/arm,
// <element> an object path or @<material>, <param> a parameter path, <value> a typed value such
// as d:1.5, b:true, i:2, s:text):
//   play <name> <value>                        the play control ("In", "Out", "Key", "Current",
//                                              "Rate")
//   object <kind> <path>                       a new 3D object; kinds: model, null, cone, cube,
//                                              cylinder, grid, sphere, torus, light-point,
//                                              light-infinite, light-sun
//   camera <path> <interest>                   a camera and its interest (a sibling)
//   light-spot <path> <interest>               a spot light and its interest
//   chain <path> <bone> <effector>             a chain root with one bone and its effector
//   bone <root path> <name>                    one more bone at the end of the chain
//   mesh <path> <n> <x y z>*n <m> <polygon data>*m   a polygon mesh (each polygon its size and
//                                              point indices)
//   surface <path> <nu> <nv> <du> <dv> <closed u> <closed v> <ku> <knots>*ku <kv> <knots>*kv
//           <x y z w>*(nu*nv)                  a NURBS surface mesh, as its record lists it
//   material @<name> <preset>                  a library material
//   texture @<material> <file> <width> <height>  an image on the material's diffuse
//   use <path> @<material>                     the object's own material
//   set <element> <param> <value>              a parameter's value
//   curve <element> <param> <interpolation> <extrapolation>   a function curve on the parameter
//   key <element> <param> <frame> <value> <interpolation> <lx> <ly> <rx> <ry>   one of its keys
//   expression <element> <param> <text>        an expression driving the parameter
//   customset <path> <name>                    a custom parameter set
//   customparam <path> <set> <name> <value>    a parameter of it, with its default
//   static <path> <16 numbers>                 the object's static pose, row by row
//   cluster <path> <type> <name> <n> <elements>*n      a cluster of the object's geometry
//   clustermaterial <path> <cluster> @<material>
//   clusterprop <path> <cluster> <type> <name> <value size> <n> <values>*n
//   envelope <path> <n> <deformer paths>*n <m> <weights>*m   weights point by point
//   constraint <path> <preset> <constraining path> [<up-vector path>]
// A dump also says where things are, which follows from the rest (reading skips these lines):
//   world <path> <n> <x y z>*n                 a mesh's points in the world
//   pose <path> <frame> <x axis> <y axis> <z axis> <place>   an object's world transform at a
//                                              frame (an object aimed by a direction constraint:
//                                              its place only)
//   aim <path> <frame> <x y z>                 where a camera or a directional light looks
//   value <element> <param> <frame> <value>   what an animated parameter (not a transform's)
//                                              whose value changes gives at a frame
// Answers an error text, empty when the file was read whole.
std::string BuildHostScene(const std::string& path, std::string& summary);
// Writes the current host scene in the same form, siblings sorted by name, so that reading the
// file and writing it again gives the same text. Answers an error text, empty when written.
std::string DumpHostScene(const std::string& path);
// By default at the play range's ends and thirds and the current frame; or at the frames given.
std::string HostSceneText();
std::string HostSceneText(const std::vector<double>& frames);
