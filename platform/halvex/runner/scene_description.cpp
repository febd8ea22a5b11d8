#include "scene_description.h"

#include <fstream>
#include <map>
#include <sstream>

#include "platform/halvex/halvex_host.h"

using namespace Halvex;

namespace {

const std::map<std::string, std::string> kKinds = {
    {"model", "Model"}, {"null", "Null"}, {"mesh", "PolygonMesh"},
    {"camera", "Camera"}, {"light", "Light"}, {"bone", "Bone"},
};

}  // namespace

std::string BuildHostScene(const std::string& path) {
    std::ifstream in(path);
    if (!in) return "cannot open the scene description " + path;
    std::map<std::string, X3DObject> objects;
    Model root = Host::NewScene();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string kind, name, parent, extra;
        if (!(words >> kind)) continue;
        const auto found = kKinds.find(kind);
        if (found == kKinds.end() || !(words >> name) || objects.count(name))
            return path + ":" + std::to_string(number) + ": expected \"<kind> <new name> [<parent>]\"";
        X3DObject under = root;
        if (words >> parent) {
            const auto owner = objects.find(parent);
            if (owner == objects.end() || words >> extra)
                return path + ":" + std::to_string(number) + ": unknown parent \"" + parent + "\"";
            under = owner->second;
        }
        objects[name] = under.AddChild(found->second, CString::FromUtf8(name));
    }
    return std::string();
}
