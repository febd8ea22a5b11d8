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

struct Builder {
    Model root = Host::NewScene();
    std::map<std::string, X3DObject> objects;
    int keys = 0;

    // Answers an error text, empty when the statement was understood.
    std::string Object(const std::string& kind, std::istringstream& words) {
        std::string name, word;
        if (!(words >> name) || objects.count(name)) return "expected a new object name";
        X3DObject under = root;
        std::vector<std::pair<std::string, double>> values;
        while (words >> word) {
            if (word == "parent") {
                std::string parent;
                if (!(words >> parent) || !objects.count(parent)) return "unknown parent";
                under = objects[parent];
                continue;
            }
            if (word != "pos" && word != "rot" && word != "scl") return "unknown word \"" + word + "\"";
            const std::string prefix = word.substr(0, 3);
            for (const char* axis : {"x", "y", "z"}) {
                double value = 0.0;
                if (!(words >> value)) return "expected three numbers after " + word;
                values.emplace_back(prefix + axis, value);
            }
        }
        X3DObject object = under.AddChild(kKinds.at(kind), CString::FromUtf8(name));
        Property local = object.GetLocalTransform();
        for (const auto& [parameter, value] : values) local.GetParameter(CString::FromUtf8(parameter)).PutValue(CValue(value));
        objects[name] = object;
        return std::string();
    }

    std::string Key(std::istringstream& words) {
        std::string name, parameter;
        double frame = 0.0, value = 0.0;
        if (!(words >> name >> parameter >> frame >> value)) return "expected \"key <object> <parameter> <frame> <value>\"";
        const auto found = objects.find(name);
        if (found == objects.end()) return "unknown object \"" + name + "\"";
        Parameter target = found->second.GetLocalTransform().GetParameter(CString::FromUtf8(parameter));
        if (!target.IsValid()) return "unknown parameter \"" + parameter + "\"";
        target.AddKey(frame, value);
        ++keys;
        return std::string();
    }

    std::string Frames(std::istringstream& words) {
        double in = 0.0, out = 0.0;
        if (!(words >> in >> out) || out < in) return "expected \"frames <in> <out>\"";
        Property play = Application().GetActiveProject().GetPlayControl();
        play.GetParameter(L"In").PutValue(CValue(in));
        play.GetParameter(L"Out").PutValue(CValue(out));
        return std::string();
    }
};

}  // namespace

std::string BuildHostScene(const std::string& path, std::string& summary) {
    std::ifstream in(path);
    if (!in) return "cannot open the scene description " + path;
    Builder builder;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string first;
        if (!(words >> first)) continue;
        std::string error = first == "key"           ? builder.Key(words)
                            : first == "frames"      ? builder.Frames(words)
                            : kKinds.count(first) > 0 ? builder.Object(first, words)
                                                      : "unknown statement \"" + first + "\"";
        if (!error.empty()) return path + ":" + std::to_string(number) + ": " + error;
    }
    summary = "scene: " + std::to_string(builder.objects.size()) + " objects, " + std::to_string(builder.keys) + " keys";
    return std::string();
}
