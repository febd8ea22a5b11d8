#include "round_trip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "material_comparison.h"
#include "platform/halvex/halvex_host.h"
#include "round_trip_noise.h"
#include "runner_text.h"
#include "scene_description.h"
#include "scene_text.h"

using namespace Halvex;

namespace {

// Every statement of the scene description; "play" is compared for its rate only, since an
// import into a new scene sets the play range from the animation it brings.
const std::vector<std::string> kEveryStatement = {
    "object", "camera",  "light-spot", "chain",      "bone",   "mesh",    "surface",        "material",    "texture",
    "set",    "curve",   "key",        "expression", "customset", "customparam", "static", "use", "cluster",
    "clustermaterial", "clusterprop", "envelope", "constraint", "play", "world", "pose", "aim", "value"};

// Formats that rename nodes (models' name spaces, cut names) are compared for where objects
// stand, whatever their names: a pose that matches no other is a difference all the same.
const std::vector<std::pair<std::string, std::string>> kPosesByPlace = {{"pose * ...", "pose ..."}, {"aim * ...", "aim ..."}};

// UV sets are compared by their mesh and their own names: the cluster holding them is named
// by the import. Other cluster properties are not what these formats are compared for.
const std::vector<std::pair<std::string, std::string>> kUvSets = {{"clusterprop * * uvspace ...", "clusterprop $1 uvspace ..."}};
// A format that holds no UV set names compares the sets by their mesh and values only.
const std::vector<std::pair<std::string, std::string>> kUnnamedUvSets = {{"clusterprop * * uvspace * ...", "clusterprop $1 uvspace ..."}};
const std::vector<std::string> kOtherClusterProperties = {"clusterprop * * clskey *", "clusterprop * * vertexcolor *"};

// The lens and light values COLLADA and 3DS files carry, compared for what the host shows (3DS
// keeps no aspect: the host's own must stay).
const std::vector<std::string> kCameraLightValues = {"fov", "aspect", "near", "far", "LightCone", "shader.color.*", "shader.intensity"};

const std::vector<std::string> kPlayRange = {"play In *", "play Out *", "play Key *", "play Current *"};

template <typename T>
std::vector<T> Plus(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// '*' stands for any run of characters.
bool Matches(const std::string& pattern, const std::string& text) {
    std::size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Numbers (also typed ones: d:, f:) to 5 significant digits, tiny ones as 0, so that what a
// file stores in single precision or recomputes compares equal.
std::string Normalised(const std::string& line) {
    std::string out;
    for (const std::string& word : SceneText::Split(line, ' ')) {
        const std::size_t colon = word.size() > 2 && word[1] == ':' && (word[0] == 'd' || word[0] == 'f') ? 2 : 0;
        const char* start = word.c_str() + colon;
        char* end = nullptr;
        double value = std::strtod(start, &end);
        std::string normal = word;
        if (!word.empty() && end != start && *end == '\0') {
            if (std::abs(value) < 1e-6) value = 0.0;
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.5g", value);
            normal = (colon ? std::string("n:") : std::string()) + buffer;
        }
        out += (out.empty() ? "" : " ") + normal;
    }
    return out;
}

// Whether the text matches the pattern ('*' any run of characters), with what each '*' stood for.
bool MatchesTaking(const std::string& pattern, const std::string& text, std::vector<std::string>& taken) {
    const std::size_t star = pattern.find('*');
    if (star == std::string::npos) return pattern == text;
    if (text.compare(0, star, pattern, 0, star) != 0) return false;
    // The shortest run that lets the rest match: a pattern holds few stars.
    for (std::size_t length = 0; star + length <= text.size(); ++length) {
        std::vector<std::string> rest;
        if (MatchesTaking(pattern.substr(star + 1), text.substr(star + length), rest)) {
            taken.push_back(text.substr(star, length));
            taken.insert(taken.end(), rest.begin(), rest.end());
            return true;
        }
    }
    return false;
}

// What a format turns the line into. A rule without '*' replaces the line's beginning. A rule
// with '*' matches the line word by word ('*' in a word any run of characters; a last word "..."
// any further words), and the line becomes the second text: its "*" words take what the stars
// stood for in order, "$N" the N-th, and "..." the further words.
std::string Become(const std::vector<std::pair<std::string, std::string>>& rules, const std::string& line) {
    std::string out = line;
    for (const auto& [from, to] : rules) {
        if (from.find('*') == std::string::npos) {
            if (out.compare(0, from.size(), from) == 0) out = to + out.substr(from.size());
            continue;
        }
        const std::vector<std::string> pattern = SceneText::Split(from, ' '), words = SceneText::Split(out, ' ');
        const bool open = !pattern.empty() && pattern.back() == "...";
        const std::size_t fixed = pattern.size() - (open ? 1 : 0);
        if (open ? words.size() < fixed : words.size() != fixed) continue;
        std::vector<std::string> taken;
        bool same = true;
        for (std::size_t i = 0; same && i < fixed; ++i) same = MatchesTaking(pattern[i], words[i], taken);
        if (!same) continue;
        std::string made;
        std::size_t next = 0;
        for (const std::string& word : SceneText::Split(to, ' ')) {
            std::string put = word;
            if (word == "*") {
                put = next < taken.size() ? taken[next++] : std::string();
            } else if (word.size() == 2 && word[0] == '$' && word[1] >= '1' && word[1] <= '9') {
                const std::size_t index = static_cast<std::size_t>(word[1] - '1');
                put = index < taken.size() ? taken[index] : std::string();
            } else if (word == "..." && open) {
                put.clear();
                for (std::size_t i = fixed; i < words.size(); ++i) put += (put.empty() ? "" : " ") + words[i];
            }
            made += (made.empty() ? "" : " ") + put;
        }
        out = made;
    }
    return out;
}

// A still value of a camera or a light ("value <path> <parameter> still <number>") as a format
// with a list of the values it carries compares it: by the object's own name, when the format
// carries the parameter; empty when it does not.
std::string CarriedValue(const std::vector<std::string>& words, const RoundTripFormat& format) {
    const bool carried = std::any_of(format.values.begin(), format.values.end(),
                                     [&words](const std::string& pattern) { return Matches(pattern, words[2]); });
    return carried ? "value " + words[1].substr(words[1].rfind('/') + 1) + " " + words[2] + " still " + words[4] : std::string();
}

std::multimap<std::string, std::string> Kept(const std::string& text, const RoundTripFormat& format) {
    std::multimap<std::string, std::string> out;
    for (const std::string& line : SceneText::Split(text, '\n')) {
        if (line.empty() || line[0] == '#') continue;
        const std::string kind = line.substr(0, line.find(' '));
        if (std::find(format.kept.begin(), format.kept.end(), kind) == format.kept.end()) continue;
        if (!format.values.empty() && kind == "value") {
            const std::vector<std::string> words = SceneText::Split(line, ' ');
            if (words.size() == 5 && words[3] == "still") {
                const std::string value = CarriedValue(words, format);
                if (!value.empty()) out.emplace(Normalised(value), value);
                continue;
            }
        }
        const bool ignored = std::any_of(format.ignored.begin(), format.ignored.end(),
                                         [&line](const std::string& pattern) { return Matches(pattern, line); });
        if (ignored) continue;
        const std::string kept = Become(format.becomes, line);
        out.emplace(Normalised(kept), kept);
    }
    return out;
}

std::string Extension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    std::string out = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// An import with skeletons as nulls makes a null of every chain element, in the chain's own
// hierarchy: the first bone and the effector below the root, each further bone below the one
// before.
std::string ChainsAsNulls(const std::string& text) {
    std::string out;
    std::map<std::string, std::string> lastBone;
    for (const std::string& line : SceneText::Split(text, '\n')) {
        const std::vector<std::string> words = SceneText::Split(line, ' ');
        if (words.size() == 4 && words[0] == "chain") {
            lastBone[words[1]] = words[1] + "/" + words[2];
            out += "object null " + words[1] + "\nobject null " + lastBone[words[1]] + "\nobject null " + words[1] + "/" +
                   words[3] + "\n";
        } else if (words.size() == 3 && words[0] == "bone") {
            std::string& last = lastBone[words[1]];
            last += "/" + words[2];
            out += "object null " + last + "\n";
        } else {
            out += line + "\n";
        }
    }
    return out;
}

bool SkeletonsAsNulls() {
    const Property set(Application().GetActiveSceneRoot().GetProperties().GetItem(L"ImportVIZOptions"));
    return static_cast<bool>(set.GetParameterValue(L"ImportSkelsAsNulls"));
}

bool PutOption(const std::vector<std::string>& words, std::ostream& out) {
    Model root = Application().GetActiveSceneRoot();
    Property set(root.GetProperties().GetItem(CString::FromUtf8(words[1])));
    // An option set the plug-in has not put on the scene yet is added (its definition runs).
    if (!set.IsValid()) set = root.AddProperty(CString::FromUtf8(words[1]));
    Parameter parameter = set.GetParameter(CString::FromUtf8(words[2]));
    CValue value;
    const bool put = parameter.IsValid() && SceneText::ParseValue(words[3], value) && parameter.PutValue(value).Succeeded();
    out << "option " << words[1] << "." << words[2] << (put ? " = " + words[3] : " cannot be set") << "\n";
    return put;
}

// The table of the format a script line names after the file (by default the file's extension).
const RoundTripFormat* FormatOf(const std::vector<std::string>& words, std::size_t at, std::ostream& out) {
    const std::string name = words.size() > at && words[at] != "strict" ? words[at] : Extension(words[1]);
    const RoundTripFormat* format = FindRoundTripFormat(name);
    if (!format) out << "no round-trip table for the format " << name << "\n";
    return format;
}

// The import sets the play range, and the current frame with it, from the animation it brings:
// the scene after is looked at on the frame of the scene before, so that world positions of
// animated objects compare.
void ShowFrameOf(const std::string& before) {
    for (const std::string& line : SceneText::Split(before, '\n')) {
        const std::vector<std::string> words = SceneText::Split(line, ' ');
        CValue frame;
        if (words.size() != 3 || words[0] != "play" || words[1] != "Current" || !SceneText::ParseValue(words[2], frame)) continue;
        Application().GetActiveProject().GetPlayControl().GetParameter(L"Current").PutValue(frame);
        return;
    }
}

// The frames the scene text before shows poses at, so that the scene after is shown at the same.
std::vector<double> PoseFramesOf(const std::string& before) {
    std::vector<double> frames;
    for (const std::string& line : SceneText::Split(before, '\n')) {
        const std::vector<std::string> words = SceneText::Split(line, ' ');
        if (words.size() < 3 || words[0] != "pose") continue;
        char* end = nullptr;
        const double frame = std::strtod(words[2].c_str(), &end);
        if (end != words[2].c_str() && std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

// Imports the file into a new scene and prints what differs from the scene text before.
bool ImportAndCompare(const std::string& before, const std::string& file, const RoundTripFormat& format, bool strict,
                      std::ostream& out, std::size_t& printed) {
    const bool done = RunCommandLine("VIZImportMode kCreate", out, printed) && RunCommandLine("VIZImport \"" + file + "\" 0", out, printed);
    if (!done) return false;
    ShowFrameOf(before);
    const SceneDifference difference =
        CompareSceneTexts(SkeletonsAsNulls() ? ChainsAsNulls(before) : before, HostSceneText(PoseFramesOf(before)), format);
    out << "round trip through " << format.name << ": " << difference.compared << " statements compared, ";
    if (difference.Same()) out << "nothing differs\n";
    else out << difference.lost.size() << " lost, " << difference.added.size() << " added\n";
    for (const std::string& line : difference.lost) out << "  - " << line << "\n";
    for (const std::string& line : difference.added) out << "  + " << line << "\n";
    out << "  (" << format.name << " cannot carry: " << format.cannotCarry << ")\n";
    return difference.Same() || !strict;
}

bool RoundTrip(const std::vector<std::string>& words, std::ostream& out, std::size_t& printed) {
    const std::string& file = words[1];
    const RoundTripFormat* format = FormatOf(words, 2, out);
    if (!format) return false;
    const std::string before = HostSceneText();
    std::remove(file.c_str());
    return RunCommandLine("VIZExport \"" + file + "\"", out, printed) &&
           ImportAndCompare(before, file, *format, words.back() == "strict", out, printed);
}

// The second half of a round trip whose file was made elsewhere (written again by another
// writer, say): the scene text before comes from a dump file.
bool ImportCompare(const std::vector<std::string>& words, std::ostream& out, std::size_t& printed) {
    const RoundTripFormat* format = FormatOf(words, 3, out);
    std::ifstream dump(words[2], std::ios::binary);
    if (!format || !dump) {
        if (!dump) out << "cannot read the scene dump " << words[2] << "\n";
        return false;
    }
    std::ostringstream before;
    before << dump.rdbuf();
    return ImportAndCompare(before.str(), words[1], *format, words.back() == "strict", out, printed);
}

}  // namespace

const std::vector<RoundTripFormat>& RoundTripFormats() {
    // What no format brings back: the play range (set from the imported animation), expressions,
    // and the constraints the plug-in does not transfer (only the cameras' and lights' own
    // direction constraints travel, as look-at targets).
    // The file keeps one visibility flag; the host's render visibility follows it.
    // Custom parameters travel when they hold numbers or booleans; texts are left out. A camera's
    // projection plane is unlocked from its aspect by the import, which gives it the file's size.
    // A camera comes back perspective, and an object's pivot values zero: they move nothing in
    // the host, and a pivoted mesh's points stand in every file where the host has them.
    const std::vector<std::string> never =
        Plus(kPlayRange, {"expression *", "constraint *", "set * Visibility.rendvis *", "customparam * s:*",
                          "set * projplanelockaspect *", "set * proj *", "set * orthoheight *", "set * ppos* *",
                          "set * prot* *", "set * pscl* *"});
    // VIZ files keep no 64-bit integers of custom parameters, no sun lights (they come back
    // infinite) and no extrapolation of a curve.
    const std::vector<std::string> vizNever = Plus(never, {"customparam * * * l:*"});
    const std::vector<std::pair<std::string, std::string>> vizBecomes = {
        {"object cone ", "object null "},     {"object cube ", "object null "},   {"object cylinder ", "object null "},
        {"object grid ", "object null "},     {"object sphere ", "object null "}, {"object torus ", "object null "},
        {"object light-sun ", "object light-infinite "}, {"curve * * * *", "curve * * *"}};
    // A format without shading models brings every material back Phong; a mesh that showed the
    // host's default material comes back with a copy of it (3DS cuts its name).
    // COLLADA has shaders for Lambert, Blinn and Constant materials too.
    const std::vector<std::pair<std::string, std::string>> daeAsPhong = {
        {"material * Cook-Torrance", "material * Phong"},
        {"material * Strauss", "material * Phong"},
        {"material * Anisotropic", "material * Phong"}};
    const std::vector<std::pair<std::string, std::string>> asPhong =
        Plus(daeAsPhong, {{"material * Lambert", "material * Phong"},
                          {"material * Blinn", "material * Phong"},
                          {"material * Constant", "material * Phong"}});
    const std::vector<std::string> defaultMaterial = Plus(never, {"material @Scene_Materi* *", "use * @Scene_Materi*"});
    const char* const commonCannot = "expressions, constraints other than look-at targets, the play range (set from the "
                                     "animation), text custom parameters, a camera's projection-plane aspect lock, "
                                     "a camera's orthographic projection and its height (it comes back perspective), "
                                     "pivot values (they come back zero: they move nothing in the host, and a pivoted "
                                     "mesh's points stand where the host has them)";
    const std::string vizCannot = std::string(commonCannot) +
                                  ", implicit primitives (they come back as nulls), sun lights (they come back "
                                  "infinite), 64-bit integer custom parameters, a curve's extrapolation (it comes back "
                                  "constant), NURBS weights (they come back 1), the colours of Constant materials "
                                  "and of Strauss materials other than the diffuse one, tangent handles that shape no "
                                  "segment, handle lengths finer than 1/9999 of their segment, "
                                  "how polygons got their materials (the file holds a material per polygon: clusters that "
                                  "only carry one come back named after it, an object's own material on a cluster of its own, "
                                  "the host's default material as a copy under its name), "
                                  "materials no geometry shows, the diffuse colour under a texture, the name of the cluster "
                                  "holding the UV sets";
    // VIZ 5 files keep user properties without their values, and materials without reflection
    // and transparency.
    const std::vector<std::string> viz5Never =
        Plus(vizNever, {"customparam *", "set @* reflectivity.*", "set @* transparency.*", "set @* scaletrans *",
                        "set @* scalerefl *"});
    const std::string viz5Cannot = vizCannot +
                                   "; in VIZ 5 also the values of custom parameters (they come back as zeros named with "
                                   "their type), a material's reflectivity and transparency (they come back full), "
                                   "rotation orders other than XYZ (such objects come back turned), UV sets but the one "
                                   "a texture reads, which comes back named after the texture (the file holds one unnamed "
                                   "set per mesh: an untextured mesh's sets are left out, with the cluster holding them)";
    const std::string materialCannot =
        "shading models (every material comes back Phong, with the colours a Phong reads), the host's default "
        "material (a mesh that shows it comes back with a copy of it)";
    static const std::vector<RoundTripFormat> formats = {
        {"viz", kEveryStatement, vizNever, vizBecomes, vizCannot},
        {"viz-ascii", kEveryStatement, vizNever, vizBecomes, vizCannot},
        {"viz5", kEveryStatement, viz5Never, vizBecomes, viz5Cannot},
        {"obj", {"mesh", "world", "material", "use", "cluster", "clustermaterial", "clusterprop"}, Plus(defaultMaterial, kOtherClusterProperties),
         Plus(Plus(kUnnamedUvSets, asPhong), {{"* *_root/* ...", "$1 $3 ..."}}),
         "hierarchy (meshes come back below a model named after the file), transforms, animation, cameras, lights, "
         "nulls, surfaces, envelopes, custom parameters, vertices shared by polygons that give them different UVs or "
         "normals (they come back one vertex for each), the order of a mesh's points (they come back numbered by "
         "their first use in its polygons, without points no polygon uses), one material shared by meshes (each "
         "mesh gets its own copy), UV sets beyond one per mesh (the set a texture reads, else the first, travels; "
         "the others are left out), the names of UV sets (a set comes back named after its texture, or "
         "Texture_Projection without one), " +
             materialCannot,
         {}, {}, false, {}, true},
        {"dxf", {"mesh", "world"}, never, {}, "hierarchy, transforms, materials, animation, cameras, lights, nulls, surfaces"},
        {"3ds", {"mesh", "world", "pose", "aim", "value", "camera", "light-spot", "material", "use", "cluster", "clustermaterial", "clusterprop"},
         Plus(Plus(defaultMaterial, kOtherClusterProperties), {"value * shader.intensity *"}), Plus(Plus(kUnnamedUvSets, asPhong), kPosesByPlace),
         std::string("hierarchy below the top level, surfaces (they come back as meshes), envelopes, custom parameters, "
                     "function curve tangents, key interpolations and curve extrapolation (the import makes them anew), "
                     "infinite and sun lights (those with children come back as nulls where they stood, as do point lights "
                     "the host turns that have children), vertices "
                     "shared by polygons (they may come back split), UV sets beyond one per mesh (the set a texture "
                     "reads, else the first, travels; the others are left out), UV set names (a texture's set comes back named "
                     "after the texture, the set of a mesh without one \"UVSet\"), names beyond 7 characters (12 for "
                     "materials: they are cut), names that differ only in case from one before them (they are "
                     "renamed), the turn of point lights (an omni light has none), pivot values (they move nothing in "
                     "the host and are not written: the points stand where the host has them), a light's "
                     "animated intensity (the file holds one multiplier a light), motion between the file's whole frames at 30 a "
                     "second (it comes back as the samples around it interpolate), a camera's aspect other "
                     "than the host's 4/3 (a 3DS file keeps none), ") +
             materialCannot,
         {"object light-infinite", "object light-sun"}, {"object light-point"}, true, kCameraLightValues},
        {"dae", {"mesh", "world", "pose", "aim", "value", "camera", "light-spot", "material", "use", "cluster",
                 "clustermaterial", "clusterprop"},
         Plus(defaultMaterial, kOtherClusterProperties),
         Plus(Plus(kUvSets, daeAsPhong), kPosesByPlace),
         std::string("node names as the host has them (a document's ids hold no ':'), models (they come back as "
                     "nulls), visibility, surfaces (they come back as meshes of their triangles), vertices shared by "
                     "polygons of a mesh with shape keys (they come back one vertex for each polygon corner), "
                     "custom parameters, envelopes, function curve tangents, key "
                     "interpolations and curve extrapolation (the import makes them anew), a camera's "
                     "roll, sun lights (they come back directional), shading models other than Phong, Lambert, Blinn "
                     "and Constant (they come back Phong, with the colours a Phong reads), the host's default material "
                     "(a mesh that shows it comes back with a copy of it), how polygons got their materials (the "
                     "file holds a material per polygon: clusters that only carry one come back named after it), "
                     "the name of the cluster holding the UV sets, pivot values (they move nothing in the host and "
                     "are not written: the points stand where the host has them)"),
         {}, {}, true, kCameraLightValues},
    };
    return formats;
}

const RoundTripFormat* FindRoundTripFormat(const std::string& name) {
    for (const RoundTripFormat& format : RoundTripFormats())
        if (format.name == name) return &format;
    return nullptr;
}

// A format that keeps neither objects nor cameras holds bare meshes: no hierarchy, no transforms.
// Its meshes are compared by their own names, with their points where they lie in the world.
static bool HoldsBareMeshes(const RoundTripFormat& format) {
    const auto keeps = [&format](const char* kind) { return std::find(format.kept.begin(), format.kept.end(), kind) != format.kept.end(); };
    return keeps("mesh") && !keeps("object") && !keeps("camera");
}

static std::string AsBareMeshes(const std::string& text) {
    std::map<std::string, std::vector<std::string>> world;
    const std::vector<std::string> lines = SceneText::Split(text, '\n');
    for (const std::string& line : lines) {
        const std::vector<std::string> words = SceneText::Split(line, ' ');
        if (words.size() > 3 && words[0] == "world") world[words[1]].assign(words.begin() + 3, words.end());
    }
    std::string out;
    for (const std::string& line : lines) {
        std::vector<std::string> words = SceneText::Split(line, ' ');
        if (words.size() > 2 && words[0] == "mesh") {
            const auto points = world.find(words[1]);
            const std::size_t count = points == world.end() ? 0 : points->second.size();
            if (count > 0 && words.size() >= 3 + count) std::copy(points->second.begin(), points->second.end(), words.begin() + 3);
        }
        if (words.size() > 1 && words[0] != "material") words[1] = words[1].substr(words[1].rfind('/') + 1);
        for (std::size_t i = 0; i < words.size(); ++i) out += (i > 0 ? " " : "") + words[i];
        out += "\n";
    }
    return out;
}

// The paths of the objects that the lines name as made by one of the statements ("object light-sun").
static std::vector<std::string> PathsMadeBy(const std::vector<std::string>& lines, const std::vector<std::string>& statements) {
    std::vector<std::string> paths;
    for (const std::string& line : lines) {
        const std::size_t end = line.rfind(' ');
        if (end != std::string::npos && std::find(statements.begin(), statements.end(), line.substr(0, end)) != statements.end())
            paths.push_back(line.substr(end + 1));
    }
    return paths;
}

// The frames at which the object's curves step (a key of constant interpolation up to the next
// key) or extrapolate other than by holding their end values, by object path. Curve lines are
// "curve <path> <param> <interpolation> <extrapolation>", keys "key <path> <param> <frame> <value>
// <interpolation> ...".
class RemadeMotion {
public:
    explicit RemadeMotion(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            const std::vector<std::string> words = SceneText::Split(line, ' ');
            if (words.size() == 5 && words[0] == "curve") {
                Curve& curve = curves_[words[1] + " " + words[2]];
                curve.path = words[1];
                curve.extrapolates = words[4] != kConstantExtrapolation;
            } else if (words.size() > 5 && words[0] == "key") {
                curves_[words[1] + " " + words[2]].keys.emplace_back(std::strtod(words[3].c_str(), nullptr), words[5] == kStep);
            }
        }
    }

    // Whether any curve of the object moves it otherwise at the frame.
    bool Remade(const std::string& path, double frame) const {
        for (const auto& entry : curves_)
            if (entry.second.path == path && Remade(entry.second, frame)) return true;
        return false;
    }

    // Whether the curve of the element's parameter moves otherwise at the frame.
    bool Remade(const std::string& element, const std::string& parameter, double frame) const {
        const auto found = curves_.find(element + " " + parameter);
        return found != curves_.end() && Remade(found->second, frame);
    }

private:
    struct Curve;
    static bool Remade(const Curve& curve, double frame) {
        if (curve.keys.empty()) return false;
        if (curve.extrapolates && (frame < curve.keys.front().first || frame > curve.keys.back().first)) return true;
        for (std::size_t i = 0; i + 1 < curve.keys.size(); ++i)
            if (curve.keys[i].second && frame >= curve.keys[i].first && frame < curve.keys[i + 1].first) return true;
        return false;
    }

    static constexpr const char* kConstantExtrapolation = "1";
    static constexpr const char* kStep = "1";
    struct Curve {
        std::string path;
        bool extrapolates = false;
        std::vector<std::pair<double, bool>> keys;  // frame, whether the segment after it steps
    };
    std::map<std::string, Curve> curves_;
};

// Whether the lines make the object at the path by one of the statements.
static bool IsMadeAs(const std::vector<std::string>& lines, const std::string& path, const std::vector<std::string>& statements) {
    const std::vector<std::string> paths = PathsMadeBy(lines, statements);
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

static bool HasChildren(const std::vector<std::string>& lines, const std::string& path) {
    const std::string below = path + "/";
    return std::any_of(lines.begin(), lines.end(), [&below](const std::string& line) {
        const std::vector<std::string> words = SceneText::Split(line, ' ');
        return words.size() > 1 && words[1].compare(0, below.size(), below) == 0;
    });
}

// The poses of the objects a format does not bring back are none of the comparison's business;
// those of objects whose turn it does not carry are compared for their places.
// What the scene before says of its objects and motion holds for the scene after as well.
static std::string AsFormatPlacesThem(const std::string& text, const std::string& before, const RoundTripFormat& format) {
    if (format.dropped.empty() && format.placedOnly.empty() && !format.remakesKeys) return text;
    const std::vector<std::string> lines = SceneText::Split(text, '\n'), original = SceneText::Split(before, '\n');
    const RemadeMotion remade(original);
    std::vector<std::string> dropped, placed = PathsMadeBy(original, format.placedOnly);
    for (const std::string& path : PathsMadeBy(lines, format.placedOnly)) placed.push_back(path);
    // An object the format drops comes back as a null where it stood when children need its place.
    for (const std::string& path : PathsMadeBy(original, format.dropped))
        (HasChildren(original, path) ? placed : dropped).push_back(path);
    const auto among = [](const std::vector<std::string>& paths, const std::string& path) {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    std::string out;
    for (const std::string& line : lines) {
        std::vector<std::string> words = SceneText::Split(line, ' ');
        const bool pose = words.size() > 2 && (words[0] == "pose" || words[0] == "aim");
        // What a light shows is no business of a format that brings it back as a null or not at all.
        const bool still = words.size() == 5 && words[0] == "value" && words[3] == "still";
        if ((pose || still) && among(dropped, words[1])) continue;
        // A light the format keeps only where it stands may come back as a null that holds its
        // children in their places (a turned point light in 3DS): its values are then gone with it.
        if (still && among(placed, words[1]) &&
            (!IsMadeAs(original, words[1], format.placedOnly) || HasChildren(original, words[1])))
            continue;
        if (pose && format.remakesKeys && remade.Remade(words[1], std::strtod(words[2].c_str(), nullptr))) continue;
        if (words.size() == 5 && words[0] == "value" && format.remakesKeys &&
            remade.Remade(words[1], words[2], std::strtod(words[3].c_str(), nullptr)))
            continue;
        // pose <path> <frame> <three axes> <place>: the place is the last three numbers.
        if (pose && words[0] == "pose" && words.size() == 15 && among(placed, words[1])) words.erase(words.begin() + 3, words.begin() + 12);
        if (pose && words[0] == "aim" && among(placed, words[1])) continue;
        std::string kept;
        for (const std::string& word : words) kept += (kept.empty() ? "" : " ") + word;
        out += kept + "\n";
    }
    return out;
}

// The polygon data of a mesh line ("<n> <size> <points>... ..."), with each point numbered by its
// first use; the old number of each new one in order. False when the data does not read.
static bool NumberedByFirstUse(std::vector<std::string>& data, std::vector<std::size_t>& order, std::size_t points) {
    std::vector<long> renumbered(points, -1);
    for (std::size_t i = 1; i < data.size();) {
        const long size = std::strtol(data[i].c_str(), nullptr, 10);
        if (size < 0 || i + 1 + static_cast<std::size_t>(size) > data.size()) return false;
        for (std::size_t k = i + 1; k <= i + static_cast<std::size_t>(size); ++k) {
            const long point = std::strtol(data[k].c_str(), nullptr, 10);
            if (point < 0 || static_cast<std::size_t>(point) >= points) return false;
            if (renumbered[static_cast<std::size_t>(point)] < 0) {
                renumbered[static_cast<std::size_t>(point)] = static_cast<long>(order.size());
                order.push_back(static_cast<std::size_t>(point));
            }
            data[k] = std::to_string(renumbered[static_cast<std::size_t>(point)]);
        }
        i += 1 + static_cast<std::size_t>(size);
    }
    return true;
}

// Every mesh's points (and their world places) numbered by their first use in its polygons, as an
// import that renumbers them gives them; points no polygon uses are left out.
static std::string WithPointsByFirstUse(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    for (const std::string& line : SceneText::Split(text, '\n')) lines.push_back(SceneText::Split(line, ' '));
    std::map<std::string, std::vector<std::size_t>> orders;
    // mesh <path> <n> <3n coordinates> <polygon data>
    for (std::vector<std::string>& words : lines) {
        if (words.size() < 4 || words[0] != "mesh") continue;
        const std::size_t points = std::strtoul(words[2].c_str(), nullptr, 10);
        if (words.size() < 3 + 3 * points + 1) continue;
        std::vector<std::string> data(words.begin() + 3 + static_cast<long>(3 * points), words.end());
        std::vector<std::size_t> order;
        if (!NumberedByFirstUse(data, order, points)) continue;
        std::vector<std::string> made(words.begin(), words.begin() + 2);
        made.push_back(std::to_string(order.size()));
        for (std::size_t point : order) made.insert(made.end(), words.begin() + 3 + static_cast<long>(3 * point),
                                                    words.begin() + 6 + static_cast<long>(3 * point));
        made.insert(made.end(), data.begin(), data.end());
        words = made;
        orders[words[1]] = order;
    }
    // world <path> <n> <3n coordinates>
    std::string out;
    for (std::vector<std::string>& words : lines) {
        const auto order = words.size() > 3 && words[0] == "world" ? orders.find(words[1]) : orders.end();
        if (order != orders.end() && words.size() == 3 + 3 * std::strtoul(words[2].c_str(), nullptr, 10)) {
            std::vector<std::string> made = {words[0], words[1], std::to_string(order->second.size())};
            for (std::size_t point : order->second)
                if (3 + 3 * point + 3 <= words.size())
                    made.insert(made.end(), words.begin() + 3 + static_cast<long>(3 * point), words.begin() + 6 + static_cast<long>(3 * point));
            words = made;
        }
        for (std::size_t i = 0; i < words.size(); ++i) out += (i > 0 ? " " : "") + words[i];
        out += "\n";
    }
    return out;
}

// A format that keeps polygon clusters and their materials is compared for the material each
// polygon shows, which is what its files hold.
static std::string AsFormatHoldsIt(const std::string& text, const std::string& before, const RoundTripFormat& format) {
    const bool clusters = std::find(format.kept.begin(), format.kept.end(), "clustermaterial") != format.kept.end();
    std::string held = AsFormatPlacesThem(clusters ? MaterialsAsFilesHoldThem(text) : text, before, format);
    if (format.renumbersPoints) held = WithPointsByFirstUse(held);
    return HoldsBareMeshes(format) ? AsBareMeshes(held) : held;
}

SceneDifference CompareSceneTexts(const std::string& before, const std::string& after, const RoundTripFormat& format) {
    SceneDifference out;
    std::multimap<std::string, std::string> a = Kept(WithoutIdleHandles(AsFormatHoldsIt(before, before, format)), format),
                                            b = Kept(WithoutIdleHandles(AsFormatHoldsIt(after, before, format)), format);
    out.compared = a.size();
    for (const auto& [normal, line] : a) {
        const auto found = b.find(normal);
        if (found == b.end()) out.lost.push_back(line);
        else b.erase(found);
    }
    for (const auto& entry : b) out.added.push_back(entry.second);
    SettleNoise(before, out.lost, out.added);
    return out;
}

bool RunSceneLine(const std::vector<std::string>& words, std::ostream& out, std::size_t& printed, bool& ok) {
    if (words[0] == "@option" && words.size() == 4) {
        ok = PutOption(words, out);
    } else if (words[0] == "@dump" && words.size() == 2) {
        const std::string error = DumpHostScene(words[1]);
        out << (error.empty() ? "scene written to " + words[1] : error) << "\n";
        ok = error.empty();
    } else if (words[0] == "@round-trip" && words.size() >= 2 && words.size() <= 4) {
        ok = RoundTrip(words, out, printed);
    } else if (words[0] == "@import-compare" && words.size() >= 3 && words.size() <= 5) {
        ok = ImportCompare(words, out, printed);
    } else {
        return false;
    }
    return true;
}
