#pragma once

// A host round trip: the scene as it is, exported to a file by the plug-in, imported from that
// file into a new scene, and the two scenes compared for what the file's format carries.
//
// Script lines (the runner passes every line beginning with '@' that is not a user's answer):
//   @option <set> <parameter> <value>   puts a typed value (b:true, d:2, s:text...) into an option
//                                       parameter of the scene root's property <set>
//   @dump <file>                        writes the host scene as it stands
//   @round-trip <file> [<format>] [strict]
//                                       exports to <file>, imports its last take in load mode "Add to new
//                                       scene" and prints what differs; <format> names the
//                                       table of what is compared (by default the file's
//                                       extension: viz, obj, dxf, 3ds, dae; also viz-ascii);
//                                       with strict, a difference fails the run
//   @import-compare <file> <dump> [<format>] [strict]
//                                       imports <file> as above and compares the scene with the
//                                       scene text of <dump> (written by @dump before an export)
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What a format keeps of a host scene: the statements of the scene description compared, and
// what it cannot carry.
struct RoundTripFormat {
    std::string name;
    std::vector<std::string> kept;     // statement kinds compared ("object", "set", ...)
    std::vector<std::string> ignored;  // lines never compared ('*' stands for any run of characters)
    // What the format turns a statement into: a line beginning with the first text begins with
    // the second once it is back; a first text with '*' words matches whole lines, each '*' one
    // word, which the second text's '*' words take in order.
    std::vector<std::pair<std::string, std::string>> becomes;
    std::string cannotCarry;           // printed with the result
    // Objects the format does not bring back, by the statement that makes them ("object
    // light-sun"): their poses are not compared, but for their places when they have children (a
    // null stands for them).
    std::vector<std::string> dropped = {};
    // Objects whose turn the format does not carry ("object light-point" in 3DS): their poses are
    // compared for their places only.
    std::vector<std::string> placedOnly = {};
    // The import makes keys' interpolations and curves' extrapolations anew: an object is not
    // compared at frames where a step or an extrapolation other than constant moves it.
    bool remakesKeys = false;
    // The still values of cameras and lights the format carries, for formats that compare no
    // "set" lines: the parameters ('*' any run of characters) of the "value <path> <parameter>
    // still <number>" lines compared, by the object's own name (such formats may change the path
    // above it); the other still values are not compared.
    std::vector<std::string> values = {};
    // The import numbers a mesh's points by their first use in its polygons (leaving out points no
    // polygon uses): meshes are compared for their shapes, whatever the numbering.
    bool renumbersPoints = false;
};

const std::vector<RoundTripFormat>& RoundTripFormats();
const RoundTripFormat* FindRoundTripFormat(const std::string& name);

// The lines of the first description that the second lacks and those it has in excess, for the
// statements the format keeps; numbers compare to 5 significant digits.
struct SceneDifference {
    std::vector<std::string> lost;
    std::vector<std::string> added;
    std::size_t compared = 0;
    bool Same() const { return lost.empty() && added.empty(); }
};
SceneDifference CompareSceneTexts(const std::string& before, const std::string& after, const RoundTripFormat& format);

// Handles one '@' script line of the list above: false when it is not one of them; ok tells
// whether it did what was asked.
bool RunSceneLine(const std::vector<std::string>& words, std::ostream& out, std::size_t& printed, bool& ok);
