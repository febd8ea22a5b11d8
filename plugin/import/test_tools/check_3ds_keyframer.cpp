// Reads a 3DS file the export wrote with lib3ds, evaluates its keyframer at every frame the host
// dump shows poses at, and compares with the host scene of the dump:
// - every mesh's points in the world (lib3ds's node matrix, less the pivot, times the inverse of
//   the mesh matrix, as lib3ds's own viewer places them), and the turn of every face against the
//   host polygon it comes from;
// - every node's parent in the keyframer: the host parent, never a camera's or spot's target;
// - where cameras and spot lights look, and the cameras' field of view.
//
//   import_check_3ds_keyframer DUMP FILE SCALE
//
// SCALE is the file's units per host unit. Names are compared on their first 7 characters, as the
// writer cuts them. Exits with 1 when anything differs, 2 on bad usage or a file that does not load.
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Vec = std::array<double, 3>;

// Points are in the mesh's own space, and a pose takes them into the world. Each polygon lists
// indices into the points in the order of its turn.
struct HostMesh {
    std::vector<Vec> points;
    std::vector<std::vector<int>> polygons;
};

// A host pose: the three axes and the place, as rows (a point p goes to p * rows).
struct Pose {
    // Rows 0 to 2 are the axes and row 3 is the place. A pose line that gives only a place leaves
    // the axes at zero.
    double rows[4][3] = {};
    bool axes = false;
};

struct HostScene {
    std::map<std::string, HostMesh> meshes;                     // by path
    std::map<std::string, std::map<double, Pose>> poses;        // by path, frame
    std::map<std::string, std::map<double, Vec>> aims;          // by path, frame
    std::map<std::string, std::string> kinds;                   // by path: mesh, camera, light-spot, object kind
    std::map<std::string, std::map<double, double>> fovValues;  // animated field of view
    std::map<std::string, double> fovStatic;
    // Each frame that has a pose line, once, in the order first met.
    std::vector<double> frames;
};

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Skips a prefix of one character and a colon: "x:12.5" and "12.5" both give 12.5.
double Number(const std::string& word) {
    const std::size_t colon = word.size() > 2 && word[1] == ':' ? 2 : 0;
    return std::strtod(word.c_str() + colon, nullptr);
}

std::string Last(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Empty for a path without a slash, which is a node at the top of the scene.
std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Reads one record per line, told apart by its first word and its number of words. Lines of other
// kinds are passed over, and a later line for the same path and frame replaces an earlier one. It
// fails only when the file cannot be opened.
bool ReadDump(const char* file, HostScene& scene) {
    std::ifstream in(file);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = Words(line);
        if (w.size() < 2) continue;
        if (w[0] == "mesh" && w.size() > 3) {
            HostMesh mesh;
            const int count = std::atoi(w[2].c_str());
            std::size_t at = 3;
            for (int i = 0; i < count; ++i, at += 3) mesh.points.push_back({Number(w[at]), Number(w[at + 1]), Number(w[at + 2])});
            // The word after the points says how many words the polygon list takes. Each polygon
            // is its size followed by its indices, so "5 4 0 1 2 3" is a list of five words
            // holding one quad.
            const std::size_t end = at + 1 + static_cast<std::size_t>(std::atoi(w[at].c_str()));
            for (++at; at < end && at < w.size();) {
                const int size = std::atoi(w[at++].c_str());
                std::vector<int> polygon;
                for (int k = 0; k < size && at < w.size(); ++k) polygon.push_back(std::atoi(w[at++].c_str()));
                mesh.polygons.push_back(polygon);
            }
            scene.meshes[w[1]] = mesh;
            scene.kinds[w[1]] = "mesh";
        } else if (w[0] == "object" && w.size() == 3) {
            scene.kinds[w[2]] = w[1];
        } else if ((w[0] == "camera" || w[0] == "light-spot") && w.size() == 3) {
            scene.kinds[w[1]] = w[0];
        } else if (w[0] == "pose" && (w.size() == 15 || w.size() == 6)) {
            Pose pose;
            // Fifteen words are the three leading ones and four rows of three numbers; six are the
            // leading ones and the place alone.
            pose.axes = w.size() == 15;
            const double frame = Number(w[2]);
            const int first = pose.axes ? 0 : 3;
            std::size_t at = 3;
            for (int r = first; r < 4; ++r)
                for (int c = 0; c < 3; ++c) pose.rows[r][c] = Number(w[at++]);
            scene.poses[w[1]][frame] = pose;
            bool known = false;
            // Frames are compared exactly, here and as keys of the maps. The same number in the
            // text gives the same double, so the lookups by frame agree.
            for (double f : scene.frames) known = known || f == frame;
            if (!known) scene.frames.push_back(frame);
        } else if (w[0] == "aim" && w.size() == 6) {
            scene.aims[w[1]][Number(w[2])] = {Number(w[3]), Number(w[4]), Number(w[5])};
        } else if (w[0] == "value" && w.size() == 5 && w[2] == "fov") {
            scene.fovValues[w[1]][Number(w[3])] = Number(w[4]);
        } else if (w[0] == "set" && w.size() == 4 && w[2] == "fov") {
            scene.fovStatic[w[1]] = Number(w[3]);
        }
    }
    return true;
}

// The file's nodes by the name they stand for (a dummy's instance name), and their kinds.
struct FileNodes {
    std::map<std::string, Lib3dsNode*> byName;     // objects, cameras, lights
    std::map<std::string, Lib3dsNode*> targetOf;   // a camera's or spot's target, by its owner's name
};

std::string NameOf(const Lib3dsNode* node) {
    if (node->type == LIB3DS_OBJECT_NODE && std::string(node->name) == "$$$DUMMY") return node->data.object.instance;
    return node->name;
}

// Visits the whole node tree with a stack of its own. Targets are kept apart because they carry
// their owner's name and would take its place in byName.
void Collect(Lib3dsNode* first, FileNodes& nodes) {
    std::vector<Lib3dsNode*> pending;
    for (Lib3dsNode* n = first; n; n = n->next) pending.push_back(n);
    while (!pending.empty()) {
        Lib3dsNode* node = pending.back();
        pending.pop_back();
        if (node->type == LIB3DS_TARGET_NODE || node->type == LIB3DS_SPOT_NODE) nodes.targetOf[node->name] = node;
        else nodes.byName[NameOf(node)] = node;
        for (Lib3dsNode* child = node->childs; child; child = child->next) pending.push_back(child);
    }
}

// The file has Z up, the host Y up. With a scale of 10 the file's (10, 20, 30) becomes (1, 3, -2).
Vec ToHost(const Lib3dsVector v, double scale) { return {v[0] / scale, v[2] / scale, -v[1] / scale}; }

Vec Transform(const Pose& pose, const Vec& p) {
    Vec out;
    for (int c = 0; c < 3; ++c) out[c] = pose.rows[3][c] + p[0] * pose.rows[0][c] + p[1] * pose.rows[1][c] + p[2] * pose.rows[2][c];
    return out;
}

double Distance(const Vec& a, const Vec& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A vector of no length is returned unchanged instead of being divided by zero.
Vec Unit(Vec v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0) for (double& c : v) c /= length;
    return v;
}

// Compares one loaded file with one host scene and counts the differences. It owns neither of
// them, and both must outlive it. Run returns the program's exit code.
class Checker {
public:
    Checker(const HostScene& host, Lib3dsFile* file, double scale) : host_(host), file_(file), scale_(scale) {}

    int Run() {
        FileNodes nodes;
        Collect(file_->nodes, nodes);
        // Parents do not change with the frame, so they are compared once.
        Parents(nodes);
        for (double frame : host_.frames) {
            // The evaluation writes the nodes' matrices and the cameras' field of view for this
            // frame into the file's nodes. Mesh and Aim read them there, so it has to come first.
            lib3ds_file_eval(file_, static_cast<Lib3dsFloat>(frame));
            for (const auto& [path, mesh] : host_.meshes) Mesh(path, mesh, frame, nodes);
            for (const auto& [path, kind] : host_.kinds)
                if (kind == "camera" || kind == "light-spot") Aim(path, frame, nodes);
        }
        std::printf("%d differences\n", problems_);
        return problems_ > 0 ? 1 : 0;
    }

private:
    void Problem(const std::string& text) {
        // Differences beyond the fortieth are counted but not printed.
        if (++problems_ <= 40) std::printf("%s\n", text.c_str());
    }

    static std::string Short(const std::string& path) { return Last(path).substr(0, 7); }

    void Parents(const FileNodes& nodes) {
        for (const auto& [path, kind] : host_.kinds) {
            // Each path that has a kind in the dump needs a keyframer node, plain objects
            // included.
            const auto found = nodes.byName.find(Short(path));
            if (found == nodes.byName.end()) {
                Problem("no keyframer node " + Short(path));
                continue;
            }
            const std::string parent = Parent(path);
            const Lib3dsNode* fileParent = found->second->parent;
            if (parent.empty()) {
                // A node at the top of the host scene must be at the top of the file as well.
                if (fileParent) Problem(Short(path) + ": parent " + NameOf(fileParent) + " in the file, none in the host");
                continue;
            }
            if (!fileParent) {
                Problem(Short(path) + ": no parent in the file, " + Short(parent) + " in the host");
            } else if (fileParent->type == LIB3DS_TARGET_NODE || fileParent->type == LIB3DS_SPOT_NODE) {
                // A target has its owner's name, so comparing names alone would take it for the
                // owner itself.
                Problem(Short(path) + ": parent is the target of " + NameOf(fileParent));
            } else if (NameOf(fileParent) != Short(parent)) {
                Problem(Short(path) + ": parent " + NameOf(fileParent) + " in the file, " + Short(parent) + " in the host");
            }
        }
    }

    // Takes both sides into host world space, pairs each file point with a host point by place,
    // and then uses the pairs to test the turn of the faces.
    void Mesh(const std::string& path, const HostMesh& mesh, double frame, const FileNodes& nodes) {
        const auto node = nodes.byName.find(Short(path));
        Lib3dsMesh* record = lib3ds_file_mesh_by_name(file_, Short(path).c_str());
        const auto poses = host_.poses.find(path);
        if (node == nodes.byName.end() || !record || poses == host_.poses.end() || !poses->second.count(frame)) {
            Problem("mesh " + path + " missing");
            return;
        }
        const Pose& pose = poses->second.at(frame);
        std::vector<Vec> hostWorld;
        for (const Vec& p : mesh.points) hostWorld.push_back(Transform(pose, p));
        Lib3dsMatrix inverse, world;
        lib3ds_matrix_copy(inverse, record->matrix);
        lib3ds_matrix_inv(inverse);
        lib3ds_matrix_copy(world, node->second->matrix);
        const Lib3dsFloat* pivot = node->second->data.object.pivot;
        // The product applies from right to left: the inverse takes a stored point into the mesh's
        // own space, the pivot is taken off, and the node's matrix places the result in the world.
        lib3ds_matrix_translate_xyz(world, -pivot[0], -pivot[1], -pivot[2]);
        lib3ds_matrix_mult(world, inverse);
        // The host point each file point falls on, or -1 for none yet. Several file points may
        // share one host point.
        std::vector<int> hostIndex(record->points, -1);
        std::vector<Vec> fileWorld(record->points);
        char where[160];
        for (unsigned i = 0; i < record->points; ++i) {
            Lib3dsVector out;
            lib3ds_vector_transform(out, world, record->pointL[i].pos);
            fileWorld[i] = ToHost(out, scale_);
            // The first host point within reach is taken. The tolerance grows with the distance
            // from the origin: 0.001 at the origin, 0.01 at a distance of 9.
            for (std::size_t h = 0; h < hostWorld.size() && hostIndex[i] < 0; ++h)
                if (Distance(fileWorld[i], hostWorld[h]) < 1e-3 * (1.0 + Distance(hostWorld[h], {0, 0, 0}))) hostIndex[i] = static_cast<int>(h);
            if (hostIndex[i] < 0) {
                std::snprintf(where, sizeof where, "%s at frame %g: point %u at (%.4f %.4f %.4f), none of the host's there", path.c_str(),
                              frame, i, fileWorld[i][0], fileWorld[i][1], fileWorld[i][2]);
                Problem(where);
                // Stops at the first unmatched point, so the face test below never gets an index
                // of -1.
                return;
            }
        }
        for (unsigned f = 0; f < record->faces; ++f) {
            const Lib3dsWord* corner = record->faceL[f].points;
            if (!Turns(mesh, hostIndex[corner[0]], hostIndex[corner[1]], hostIndex[corner[2]])) {
                std::snprintf(where, sizeof where, "%s at frame %g: face %u turns against the host's polygon", path.c_str(), frame, f);
                Problem(where);
            }
        }
    }

    // Whether the three host points are corners of one host polygon, in the polygon's own turn.
    static bool Turns(const HostMesh& mesh, int a, int b, int c) {
        for (const std::vector<int>& polygon : mesh.polygons) {
            const int n = static_cast<int>(polygon.size());
            int pa = -1, pb = -1, pc = -1;
            for (int k = 0; k < n; ++k) {
                if (polygon[k] == a) pa = k;
                if (polygon[k] == b) pb = k;
                if (polygon[k] == c) pc = k;
            }
            if (pa < 0 || pb < 0 || pc < 0) continue;
            // Counts the steps from a to b and from a to c along the polygon, wrapping at its end.
            // In polygon 4 7 9 2 the corners 9, 2, 4 give 1 and 2, which is the polygon's turn; 9,
            // 4, 2 give 2 and 1, which is not. The search then goes on, as another polygon may
            // hold the same points the other way round.
            if ((pb - pa + n) % n < (pc - pa + n) % n) return true;
        }
        return false;
    }

    void Aim(const std::string& path, double frame, const FileNodes& nodes) {
        const auto node = nodes.byName.find(Short(path));
        const auto target = nodes.targetOf.find(Short(path));
        const auto aims = host_.aims.find(path);
        // Each frame of the scene needs an aim in the dump and a target node in the file; lacking
        // either is itself a difference.
        if (node == nodes.byName.end() || target == nodes.targetOf.end() || aims == host_.aims.end() || !aims->second.count(frame)) {
            Problem(path + ": no aim to compare");
            return;
        }
        // Evaluated matrices hold where each node stands in the world.
        const Vec from = ToHost(node->second->matrix[3], scale_), to = ToHost(target->second->matrix[3], scale_);
        const Vec looks = Unit({to[0] - from[0], to[1] - from[1], to[2] - from[2]});
        const Vec& wanted = aims->second.at(frame);
        char where[200];
        // The host's aim is compared as read, so the dump has to give it as a unit vector. Between
        // unit vectors a distance of 0.001 is an angle of about 0.06 degrees.
        if (Distance(looks, wanted) > 1e-3) {
            std::snprintf(where, sizeof where, "%s at frame %g: looks (%.4f %.4f %.4f), the host (%.4f %.4f %.4f)", path.c_str(), frame,
                          looks[0], looks[1], looks[2], wanted[0], wanted[1], wanted[2]);
            Problem(where);
        }
        // Spot lights are done here; the rest is for cameras.
        if (host_.kinds.at(path) != "camera") return;
        // The value for a camera the dump gives no field of view for. A static value replaces it,
        // and a value for this very frame replaces both.
        double fov = 53.638;
        if (host_.fovStatic.count(path)) fov = host_.fovStatic.at(path);
        const auto values = host_.fovValues.find(path);
        if (values != host_.fovValues.end() && values->second.count(frame)) fov = values->second.at(frame);
        const double fileFov = node->second->data.camera.fov;
        // The tolerance is relative: at 50 degrees a difference of up to 0.05 passes.
        if (std::fabs(fileFov - fov) > 1e-3 * fov) {
            std::snprintf(where, sizeof where, "%s at frame %g: field of view %.4f, the host %.4f", path.c_str(), frame, fileFov, fov);
            Problem(where);
        }
    }

    const HostScene& host_;
    Lib3dsFile* file_;
    double scale_;
    int problems_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: import_check_3ds_keyframer DUMP FILE SCALE\n");
        return 2;
    }
    HostScene host;
    if (!ReadDump(argv[1], host)) {
        std::fprintf(stderr, "cannot read the dump %s\n", argv[1]);
        return 2;
    }
    // The file is freed on each way out of main, after the checker that uses it is gone.
    std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)> file(lib3ds_file_load(argv[2]), &lib3ds_file_free);
    if (!file) {
        std::fprintf(stderr, "lib3ds cannot load %s\n", argv[2]);
        return 2;
    }
    return Checker(host, file.get(), std::atof(argv[3])).Run();
}
