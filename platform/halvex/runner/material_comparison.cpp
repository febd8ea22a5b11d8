/*
 * Rewrites a scene description so that two scenes compare by the material each polygon and surface
 * shows, however the host assigned it. The text is split into lines of words, and a first pass
 * over them gathers meshes, surfaces, clusters and material assignments into one arrangement. From
 * that, the "use" lines are worked out before anything is filtered, because the set of materials
 * they name decides which material lines stay. A last pass then drops or renames the lines that
 * tell only of the arrangement, and the new "use" lines go at the end.
 */
#include "material_comparison.h"

#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "scene_text.h"

namespace {

using Words = std::vector<std::string>;
using ClusterKey = std::pair<std::string, std::string>;  // object path, cluster name

// Polygons of a "mesh <path> <n> <x y z>... <m> <polygon data>..." statement; 0 when it is not
// well formed.
std::size_t PolygonCount(const Words& words) {
    // <n> counts points of three numbers, and <m> counts the words after it, not the polygons. For
    // "mesh a 3", nine numbers and "4 3 0 1 2", dataAt is 12 and end 17; the one size word, 3,
    // moves at from 13 to 17, so the count is 1.
    if (words.size() < 3) return 0;
    const std::size_t dataAt = 3 + 3 * std::strtoul(words[2].c_str(), nullptr, 10);
    if (dataAt >= words.size()) return 0;
    const std::size_t end = dataAt + 1 + std::strtoul(words[dataAt].c_str(), nullptr, 10);
    std::size_t count = 0;
    for (std::size_t at = dataAt + 1; at < end && at < words.size(); at += 1 + std::strtoul(words[at].c_str(), nullptr, 10)) ++count;
    return count;
}

// Lookup tables over the whole description, filled once by the constructor, so a statement may
// stand before or after the ones it refers to. Each line must hold at least one word, since w[0]
// is read unchecked.
struct Arrangement {
    std::string defaultMaterial;                  // "@name" of the first material defined
    std::map<std::string, std::size_t> meshes;    // path -> polygon count
    std::set<std::string> surfaces;
    std::map<std::string, std::string> own;       // path -> "@material" it was given
    // A vector, not a map: PolygonMaterials lets later clusters override earlier ones, so the
    // order of the statements has to survive.
    std::vector<std::pair<ClusterKey, std::vector<std::size_t>>> polygonClusters;
    std::map<ClusterKey, std::string> clusterMaterials;
    std::set<ClusterKey> sampleClusters;

    explicit Arrangement(const std::vector<Words>& lines) {
        for (const Words& w : lines) {
            if (w[0] == "material" && w.size() > 1 && defaultMaterial.empty()) defaultMaterial = w[1];
            if (w[0] == "mesh" && w.size() > 1) meshes[w[1]] = PolygonCount(w);
            if (w[0] == "surface" && w.size() > 1) surfaces.insert(w[1]);
            // emplace keeps the first "use" of a path, while the assignment for cluster materials
            // keeps the last.
            if (w[0] == "use" && w.size() == 3) own.emplace(w[1], w[2]);
            if (w[0] == "clustermaterial" && w.size() == 4) clusterMaterials[{w[1], w[2]}] = w[3];
            if (w[0] == "cluster" && w.size() > 4 && w[2] == "Sample") sampleClusters.insert({w[1], w[3]});
            if (w[0] == "cluster" && w.size() > 4 && w[2] == "poly") {
                std::vector<std::size_t> elements;
                for (std::size_t i = 5; i < w.size(); ++i) elements.push_back(std::strtoul(w[i].c_str(), nullptr, 10));
                polygonClusters.emplace_back(ClusterKey{w[1], w[3]}, std::move(elements));
            }
        }
    }

    bool IsGeometry(const std::string& path) const { return meshes.count(path) > 0 || surfaces.count(path) > 0; }

    // The object's own material, else the nearest parent's, else the scene's default.
    std::string Inherited(std::string path) const {
        // For "a/b/c" this tries "a/b/c", "a/b" and "a", then the default, which is empty when the
        // scene defines no material.
        for (;;) {
            const auto found = own.find(path);
            if (found != own.end()) return found->second;
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) return defaultMaterial;
            path.erase(slash);
        }
    }

    // What each polygon shows: the last polygon cluster with a material that holds it, else what
    // the object shows.
    std::vector<std::string> PolygonMaterials(const std::string& path, std::size_t count) const {
        std::vector<std::string> out(count, Inherited(path));
        for (const auto& [key, elements] : polygonClusters) {
            const auto material = clusterMaterials.find(key);
            // A cluster without a material is passed over, so it never hides what an earlier
            // cluster gave its polygons.
            if (key.first != path || material == clusterMaterials.end()) continue;
            for (std::size_t polygon : elements)
                if (polygon < count) out[polygon] = material->second;
        }
        return out;
    }
};

// The material a line about a material's values names, "" for other lines.
std::string MaterialOf(const Words& w) {
    static const std::set<std::string> kinds = {"material", "texture", "set", "curve", "key", "expression"};
    return w.size() > 1 && kinds.count(w[0]) > 0 && w[1].size() > 1 && w[1][0] == '@' ? w[1] : std::string();
}

}  // namespace

std::string MaterialsAsFilesHoldThem(const std::string& sceneText) {
    std::vector<Words> lines;
    for (const std::string& line : SceneText::Split(sceneText, '\n'))
        if (!line.empty()) lines.push_back(SceneText::Split(line, ' '));
    const Arrangement arrangement(lines);

    // A mesh without polygons gets a bare "use <path>" and adds nothing to shown, so a material
    // that only it was given is left out.
    std::set<std::string> shown;
    std::string uses;
    for (const auto& [path, count] : arrangement.meshes) {
        uses += "use " + path;
        for (const std::string& material : arrangement.PolygonMaterials(path, count)) {
            uses += " " + material;
            shown.insert(material);
        }
        uses += "\n";
    }
    for (const std::string& path : arrangement.surfaces) {
        uses += "use " + path + " " + arrangement.Inherited(path) + "\n";
        shown.insert(arrangement.Inherited(path));
    }

    // Gathered ahead of the output pass, because a "set" line may come before the "texture" line
    // that makes it irrelevant.
    std::set<std::string> textured;
    for (const Words& w : lines)
        if (w[0] == "texture" && w.size() > 1) textured.insert(w[1]);

    std::string out;
    std::set<std::string> defined;
    for (const Words& w : lines) {
        const std::string material = MaterialOf(w);
        if (!material.empty() && shown.count(material) == 0) continue;
        // The diffuse colour under a texture is not what the material shows.
        if (w[0] == "set" && textured.count(material) > 0 && w.size() > 2 && w[2].rfind("diffuse.", 0) == 0) continue;
        // The key is the name with the word after it: a second "material @A Phong" goes, but
        // "material @A Lambert" stays beside the first.
        if (w[0] == "material" && !defined.insert(material + " " + (w.size() > 2 ? w[2] : "")).second) continue;
        if (w[0] == "use" && w.size() == 3 && arrangement.IsGeometry(w[1])) continue;
        if (w[0] == "clustermaterial" && w.size() == 4) continue;
        // Polygon clusters without a material stay, since the new "use" lines say nothing of them.
        if (w[0] == "cluster" && w.size() > 4 && w[2] == "poly" && arrangement.clusterMaterials.count({w[1], w[3]})) continue;
        Words kept = w;
        // The cluster's name is word 3 of a "cluster" line but word 2 of a "clusterprop" line.
        // Both must get the same placeholder, or the properties would no longer match their
        // cluster.
        const std::size_t nameAt = w[0] == "cluster" ? 3 : w[0] == "clusterprop" ? 2 : 0;
        if (nameAt > 0 && w.size() > nameAt && arrangement.sampleClusters.count({w[1], w[nameAt]})) kept[nameAt] = "(samples)";
        std::string line;
        for (const std::string& word : kept) line += (line.empty() ? "" : " ") + word;
        out += line + "\n";
    }
    return out + uses;
}
