// Reading and writing DXF must cost time linear in the drawing, within 3x of a plain loop over the
// same group-code pairs, and reading blocks inserted many times within 1.5x of assimp's plain read.
//
// - Faces: a grid of 10^4 and 10^5 quads as 3DFACE entities read into a scene (the reader's
//   defaults: by layer, welded, under the reference node), against a loop that reads the same
//   pairs with fgets and strtod, welds equal corners through a hash table and builds the mesh's
//   point and polygon arrays, then adds up the corners of its polygons.
// - Polyface write: a mesh of that many quads written as a polyface mesh, against a loop that
//   prints the same pairs with fprintf.
// - Block insertions: a block of 2,000 quads inserted 100 and 1,000 times, and one of 8,000 quads
//   inserted 5 and 50 times (50 and 500 with TREVANE_BENCH_LARGE), read into a scene and torn
//   down, against assimp's library reading the same file with no post-processing step and
//   freeing its scene.
//
// Each floor or peer is checked once to give the same result (the same corner sums; byte for byte
// the same file; the same faces, and the same sum of their corners' squared distances from the
// origin in world space); a failed check fails the benchmark. The counters give both times, the
// growth per 10x and the ratio to the floor or peer at each size (best of several runs). With
// TREVANE_BENCH_CHECK set (to anything but "0") only the checks run: a hundredth of each size,
// one run, the figures meaningless.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_sizes.h"
#include "formats/dxf/kviz_reader_dxf.h"
#include "formats/dxf/kviz_writer_dxf.h"
#include "io/kviz_stream_options_formats.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSizes[2] = {10000, 100000};
constexpr int kRuns = 5;
constexpr int kGridWidth = 100;

bool ChecksOnly() {
    const char* check = std::getenv("TREVANE_BENCH_CHECK");
    return check && *check && std::strcmp(check, "0") != 0;
}

// A size as the run asks for it: a hundredth of it (at least one) when only checking.
int Sized(int size) {
    return ChecksOnly() ? std::max(1, size / 100) : size;
}

int Runs() {
    return ChecksOnly() ? 1 : kRuns;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string ScratchPath(const char* name) {
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/trevane_bench_" +
           std::to_string(getpid()) + "_" + name;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The corner of the grid at (x, y), in drawing axes: a gentle slope so that no two corners of a
// quad are equal.
void Corner(int x, int y, double (&p)[3]) {
    p[0] = x * 0.5;
    p[1] = y * 0.25;
    p[2] = 0.125 * ((x + 2 * y) % 9);
}

// ---- reading ------------------------------------------------------------------------------------

// n quads as 3DFACE entities on one layer; neighbours share corners.
void WriteFaces(const std::string& path, int quads) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fputs("  0\nSECTION\n  2\nENTITIES\n", file);
    for (int q = 0; q < quads; ++q) {
        const int x = q % kGridWidth;
        const int y = q / kGridWidth;
        const int corners[4][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
        std::fputs("  0\n3DFACE\n  8\nGrid\n", file);
        for (int k = 0; k < 4; ++k) {
            double p[3];
            Corner(corners[k][0], corners[k][1], p);
            for (int axis = 0; axis < 3; ++axis) std::fprintf(file, " %d\n%f\n", 10 * (axis + 1) + k, p[axis]);
        }
    }
    std::fputs("  0\nENDSEC\n  0\nEOF\n", file);
    std::fclose(file);
}

struct FaceSums {
    long long mFaces = 0;
    long long mPoints = 0;
    double mSum[3] = {0, 0, 0};
};

using Point = std::array<double, 3>;

struct PointHash {
    std::size_t operator()(const Point& p) const {
        std::size_t h = 0;
        for (double v : p) h = h * 1000003u ^ std::hash<double>()(v);
        return h;
    }
};

// The floor's mesh: welded points, and four corners per face.
struct PlainMesh {
    std::vector<Point> mPoints;
    std::vector<int> mCorners;
    std::unordered_map<Point, int, PointHash> mIndex;

    void AddFace(const Point (&corners)[4]) {
        for (const Point& corner : corners) {
            const auto added = mIndex.emplace(corner, static_cast<int>(mPoints.size()));
            if (added.second) mPoints.push_back(corner);
            mCorners.push_back(added.first->second);
        }
    }
};

// The floor: every pair read with fgets, codes with strtol, coordinates with strtod; each face's
// corners welded into one mesh, whose polygon corners are then added up.
FaceSums ReadPairsPlainly(const std::string& path) {
    PlainMesh mesh;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    char code[1240];
    char value[1240];
    Point corners[4] = {};
    bool inFace = false;
    while (std::fgets(code, sizeof code, file) && std::fgets(value, sizeof value, file)) {
        const long group = std::strtol(code, nullptr, 10);
        if (group == 0) {
            if (inFace) mesh.AddFace(corners);
            inFace = std::strncmp(value, "3DFACE", 6) == 0;
        } else if (inFace && group >= 10 && group <= 33 && group % 10 <= 3) {
            corners[group % 10][static_cast<std::size_t>(group / 10 - 1)] =
                std::strtod(value, nullptr);
        }
    }
    std::fclose(file);
    FaceSums sums;
    sums.mFaces = static_cast<long long>(mesh.mCorners.size() / 4);
    sums.mPoints = static_cast<long long>(mesh.mPoints.size());
    for (int corner : mesh.mCorners) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            sums.mSum[axis] += mesh.mPoints[static_cast<std::size_t>(corner)][axis];
        }
    }
    return sums;
}

// The drawing read into a new scene with the reader's defaults; the sums of its polygons'
// corners in drawing axes.
FaceSums ReadWithReader(KVizSdkManager& manager, const std::string& path, double& seconds) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizStreamOptionsDxfReader* options = KVizStreamOptionsDxfReader::Create(&manager, "");
    options->Reset();
    const auto start = Clock::now();
    bool read = false;
    {
        KVizReaderDxf reader(&manager);
        read = reader.FileOpen(path.c_str()) && reader.Read(scene, options);
    }
    seconds = Seconds(start, Clock::now());
    options->Destroy();
    FaceSums sums;
    KVizNode* root = scene->GetRootNode();
    if (!read || root->GetChildCount() != 1 || root->GetChild(0)->GetChildCount() != 1) {
        scene->Destroy(true, false);
        sums.mFaces = -1;
        return sums;
    }
    KVizNode* layer = root->GetChild(0)->GetChild(0);
    auto* mesh = dynamic_cast<KVizMesh*>(layer->GetNodeAttribute());
    const KVizVec4* points = mesh->GetControlPoints();
    sums.mFaces = mesh->GetPolygonCount();
    sums.mPoints = mesh->GetControlPointsCount();
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        for (int k = 0; k < mesh->GetPolygonSize(p); ++k) {
            const KVizVec4& point = points[mesh->GetPolygonVertex(p, k)];
            sums.mSum[0] += point[0];
            sums.mSum[1] -= point[2];
            sums.mSum[2] += point[1];
        }
    }
    scene->Destroy(true, false);
    return sums;
}

bool SameSums(const FaceSums& a, const FaceSums& b) {
    if (a.mFaces != b.mFaces || a.mPoints != b.mPoints) return false;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::abs(a.mSum[axis] - b.mSum[axis]) > 1e-6 * (1 + std::abs(a.mSum[axis]))) return false;
    }
    return true;
}

// ---- writing ------------------------------------------------------------------------------------

struct Grid {
    int mQuads;
    int Width() const { return kGridWidth; }
    int Height() const { return mQuads / kGridWidth; }
    int Points() const { return (Width() + 1) * (Height() + 1); }
    int Index(int x, int y) const { return y * (Width() + 1) + x; }
};

// A mesh of the grid's quads on a node "Grid" of a new scene; its points in scene axes.
KVizScene* GridScene(KVizSdkManager& manager, const Grid& grid) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizMesh* mesh = KVizMesh::Create(&manager, "");
    mesh->InitControlPoints(grid.Points());
    for (int y = 0; y <= grid.Height(); ++y) {
        for (int x = 0; x <= grid.Width(); ++x) {
            double p[3];
            Corner(x, y, p);
            mesh->GetControlPoints()[grid.Index(x, y)] = KVizVec4(p[0], p[2], -p[1], 1.0);
        }
    }
    mesh->ReservePolygons(grid.mQuads, 4 * grid.mQuads);
    for (int y = 0; y < grid.Height(); ++y) {
        for (int x = 0; x < grid.Width(); ++x) {
            mesh->BeginPolygon();
            for (const int index : {grid.Index(x, y), grid.Index(x + 1, y), grid.Index(x + 1, y + 1),
                                    grid.Index(x, y + 1)}) {
                mesh->AddPolygon(index);
            }
        }
    }
    KVizNode* node = manager.CreateKVizNode("Grid");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    return scene;
}

// The time of the write; negative when it fails.
double WriteWithWriter(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    KVizStreamOptions* options = KVizStreamOptionsDxfWriter::Create(&manager, "");
    options->Reset();
    options->GetOption("TRIANGULATE").SetBool(false);
    const auto start = Clock::now();
    bool written = false;
    {
        KVizWriterDxf writer(&manager);
        written = writer.FileCreate(path.c_str()) && writer.Write(scene, options);
        written = writer.FileClose() && written;
    }
    const double seconds = Seconds(start, Clock::now());
    options->Destroy();
    return written ? seconds : -1.0;
}

void Pair(std::FILE* file, int code, const char* value) {
    std::fprintf(file, "%3d\n%s\n", code, value);
}

void IntPair(std::FILE* file, int code, int value) {
    std::fprintf(file, "%3d\n   %d\n", code, value);
}

// The floor: the same pairs printed one by one.
void WritePairsPlainly(const std::string& path, const Grid& grid) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Pair(file, 999, "Zudirod Dxf writer for VIZ");
    const char* const head[][2] = {
        {"0", "SECTION"}, {"2", "HEADER"}, {"9", "$ACADVER"}, {"1", "AC1008"}, {"9", "$UCSORG"},
        {"10", "0.0"}, {"20", "0.0"}, {"30", "0.0"}, {"9", "$UCSXDIR"}, {"10", "1.0"},
        {"20", "0.0"}, {"30", "0.0"}, {"9", "$TILEMODE"}, {"70", "   1"}, {"9", "$UCSYDIR"},
        {"10", "0.0"}, {"20", "1.0"}, {"30", "0.0"}, {"0", "ENDSEC"}, {"0", "SECTION"},
        {"2", "TABLES"}, {"0", "TABLE"}, {"2", "LTYPE"}, {"70", "   1"}, {"0", "LTYPE"},
        {"2", "CONTINUOUS"}, {"70", "   64"}, {"3", "Solid line"}, {"72", "   65"},
        {"73", "   0"}, {"40", "0.0"}, {"0", "ENDTAB"}, {"0", "TABLE"}, {"2", "LAYER"},
        {"70", "   1"}, {"0", "LAYER"}, {"2", "Grid"}, {"70", "   0"}, {"62", "   0"},
        {"6", "CONTINUOUS"}, {"0", "ENDTAB"}, {"0", "ENDSEC"}, {"0", "SECTION"}, {"2", "BLOCKS"},
        {"0", "ENDSEC"}, {"0", "SECTION"}, {"2", "ENTITIES"}, {"0", "POLYLINE"}, {"8", "Grid"},
        {"66", "   1"}, {"10", "0.0"}, {"20", "0.0"}, {"30", "0.0"}, {"70", "   64"},
    };
    for (const auto& pair : head) Pair(file, std::atoi(pair[0]), pair[1]);
    IntPair(file, 71, grid.Points());
    IntPair(file, 72, grid.mQuads);
    for (int y = 0; y <= grid.Height(); ++y) {
        for (int x = 0; x <= grid.Width(); ++x) {
            double p[3];
            Corner(x, y, p);
            // Scene axes and back through the node's (identity) matrix, as the writer does: the
            // translation added to -0 makes it +0.
            const double sceneZ = -p[1] + 0.0;
            std::fprintf(file, "  0\nVERTEX\n  8\nGrid\n 10\n%lf\n 20\n%lf\n 30\n%lf\n 70\n   192\n",
                         p[0], -sceneZ, p[2]);
        }
    }
    for (int y = 0; y < grid.Height(); ++y) {
        for (int x = 0; x < grid.Width(); ++x) {
            std::fputs("  0\nVERTEX\n  8\nGrid\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n   128\n", file);
            // The polygon's corners in its own order: the face turns as the mesh's does.
            IntPair(file, 71, grid.Index(x, y) + 1);
            IntPair(file, 72, grid.Index(x + 1, y) + 1);
            IntPair(file, 73, grid.Index(x + 1, y + 1) + 1);
            IntPair(file, 74, grid.Index(x, y + 1) + 1);
        }
    }
    std::fputs("  0\nSEQEND\n  0\nENDSEC\n  0\nEOF\n", file);
    std::fclose(file);
}

// ---- block insertions ---------------------------------------------------------------------------

// A block "Part" of that many quads (3DFACEs, 50 to a row, a gentle slope), inserted that many
// times in rows of a hundred. (assimp places an insertion turned by code 50 elsewhere than ezdxf
// and the SDK do, so none is turned.)
void WriteBlockDrawing(const std::string& path, int faces, int insertions) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fputs("  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  8\n0\n  2\nPart\n 70\n0\n"
               " 10\n0.0\n 20\n0.0\n 30\n0.0\n", file);
    for (int f = 0; f < faces; ++f) {
        const int x = f % 50;
        const int y = f / 50;
        const int corners[4][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
        std::fputs("  0\n3DFACE\n  8\n0\n", file);
        for (int k = 0; k < 4; ++k) {
            double p[3];
            Corner(corners[k][0], corners[k][1], p);
            for (int axis = 0; axis < 3; ++axis) std::fprintf(file, " %d\n%f\n", 10 * (axis + 1) + k, p[axis]);
        }
    }
    std::fputs("  0\nENDBLK\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n", file);
    for (int i = 0; i < insertions; ++i) {
        std::fprintf(file, "  0\nINSERT\n  8\n0\n  2\nPart\n 10\n%d.0\n 20\n%d.5\n 30\n0.0\n",
                     60 * (i % 100), 40 * (i / 100));
    }
    std::fputs("  0\nENDSEC\n  0\nEOF\n", file);
    std::fclose(file);
}

// What a read gave: its faces, and the sum of their corners' squared distances from the origin in
// world space (which holds whichever way a reader turns the drawing's axes).
struct WorldFaces {
    long long mFaces = -1;
    double mSquares = 0;
};

bool SameWorldFaces(const WorldFaces& a, const WorldFaces& b) {
    return a.mFaces >= 0 && a.mFaces == b.mFaces &&
           std::abs(a.mSquares - b.mSquares) <= 1e-5 * (1 + std::abs(a.mSquares));
}

WorldFaces SceneFaces(KVizScene* scene) {
    WorldFaces faces;
    faces.mFaces = 0;
    std::vector<KVizNode*> pending = {scene->GetRootNode()};
    while (!pending.empty()) {
        KVizNode* node = pending.back();
        pending.pop_back();
        for (int c = 0; c < node->GetChildCount(); ++c) pending.push_back(node->GetChild(c));
        auto* mesh = dynamic_cast<KVizMesh*>(node->GetNodeAttribute());
        if (!mesh) continue;
        const KVizAffineMatrix& world = node->EvaluateGlobalTransform();
        const KVizVec4* points = mesh->GetControlPoints();
        faces.mFaces += mesh->GetPolygonCount();
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k) {
                const KVizVec4 at = world.MultT(points[mesh->GetPolygonVertex(p, k)]);
                faces.mSquares += at[0] * at[0] + at[1] * at[1] + at[2] * at[2];
            }
        }
    }
    return faces;
}

// The drawing read into a new scene with the reader's defaults and the scene torn down, timed; its
// faces counted in between when asked.
double ReadAndTearDown(KVizSdkManager& manager, const std::string& path, WorldFaces* faces) {
    KVizStreamOptionsDxfReader* options = KVizStreamOptionsDxfReader::Create(&manager, "");
    options->Reset();
    const auto start = Clock::now();
    KVizScene* scene = manager.CreateKVizScene();
    bool read = false;
    {
        KVizReaderDxf reader(&manager);
        read = reader.FileOpen(path.c_str()) && reader.Read(scene, options);
    }
    auto stop = Clock::now();
    if (faces && read) *faces = SceneFaces(scene);
    const auto teardown = Clock::now();
    scene->Destroy(true, false);
    const double seconds = Seconds(start, stop) + Seconds(teardown, Clock::now());
    options->Destroy();
    return read ? seconds : -1.0;
}

void AddAssimpFaces(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent, WorldFaces& faces) {
    const aiMatrix4x4 world = parent * node->mTransformation;
    for (unsigned m = 0; m < node->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[m]];
        faces.mFaces += mesh->mNumFaces;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                const aiVector3D at = world * mesh->mVertices[face.mIndices[k]];
                faces.mSquares += double(at.x) * at.x + double(at.y) * at.y + double(at.z) * at.z;
            }
        }
    }
}

// The peer: assimp's library reading the file with no post-processing step, and freeing its scene.
double AssimpReadAndTearDown(const std::string& path, WorldFaces* faces) {
    const auto start = Clock::now();
    auto importer = std::make_unique<Assimp::Importer>();
    const aiScene* scene = importer->ReadFile(path, 0);
    const auto stop = Clock::now();
    if (faces && scene) {
        faces->mFaces = 0;
        // The drawings' hierarchies are a level or two deep.
        std::vector<std::pair<const aiNode*, aiMatrix4x4>> pending = {{scene->mRootNode, aiMatrix4x4()}};
        while (!pending.empty()) {
            const auto [node, parent] = pending.back();
            pending.pop_back();
            AddAssimpFaces(scene, node, parent, *faces);
            for (unsigned c = 0; c < node->mNumChildren; ++c)
                pending.emplace_back(node->mChildren[c], parent * node->mTransformation);
        }
    }
    const auto teardown = Clock::now();
    importer.reset();
    const double seconds = Seconds(start, stop) + Seconds(teardown, Clock::now());
    return scene ? seconds : -1.0;
}

// ---- the comparison ---------------------------------------------------------------------------

// Times one size: ours and the floor, each checked once against the other; false on a mismatch.
using TimedPair = std::function<bool(int size, bool check, double& ours, double& floor)>;

void CompareWithFloor(benchmark::State& state, const TimedPair& timed, const int (&sizes)[2] = kSizes,
                      const char* floorName = "floor") {
    double mine[2] = {1e30, 1e30};
    double plain[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            for (int run = 0; run < Runs(); ++run) {
                double ours = 0;
                double floor = 0;
                if (!timed(Sized(sizes[k]), run == 0, ours, floor)) {
                    const std::string who = std::strcmp(floorName, "floor") == 0 ? "the floor" : floorName;
                    state.SkipWithError((who + " does not give the same result").c_str());
                    return;
                }
                mine[k] = std::min(mine[k], ours);
                plain[k] = std::min(plain[k], floor);
            }
        }
        state.SetIterationTime(mine[0] + mine[1]);
    }
    const std::string small = std::to_string(sizes[0]);
    const std::string large = std::to_string(sizes[1]);
    const std::string floor = floorName;
    state.counters["ms_" + small] = mine[0] * 1e3;
    state.counters["ms_" + large] = mine[1] * 1e3;
    state.counters[floor + "_ms_" + small] = plain[0] * 1e3;
    state.counters[floor + "_ms_" + large] = plain[1] * 1e3;
    state.counters["per_10x"] = mine[1] / mine[0];
    state.counters[floor + "_per_10x"] = plain[1] / plain[0];
    state.counters["x_" + floor + "_" + small] = mine[0] / plain[0];
    state.counters["x_" + floor + "_" + large] = mine[1] / plain[1];
}

void BM_ReadFacesVsPlainPairs(benchmark::State& state) {
    KVizSdkManager manager;
    const std::string path = ScratchPath("faces.dxf");
    int written = 0;
    CompareWithFloor(state, [&](int size, bool check, double& ours, double& floor) {
        if (written != size) {
            WriteFaces(path, size);
            written = size;
        }
        const FaceSums read = ReadWithReader(manager, path, ours);
        const auto start = Clock::now();
        const FaceSums plain = ReadPairsPlainly(path);
        floor = Seconds(start, Clock::now());
        return read.mFaces >= 0 && (!check || SameSums(read, plain));
    });
    std::remove(path.c_str());
}

void BM_WritePolyfaceVsPlainPairs(benchmark::State& state) {
    KVizSdkManager manager;
    const std::string ours = ScratchPath("ours.dxf");
    const std::string plain = ScratchPath("plain.dxf");
    CompareWithFloor(state, [&](int size, bool check, double& mine, double& floor) {
        const Grid grid{size};
        KVizScene* scene = GridScene(manager, grid);
        mine = WriteWithWriter(manager, scene, ours);
        scene->Destroy(true, false);
        const auto start = Clock::now();
        WritePairsPlainly(plain, grid);
        floor = Seconds(start, Clock::now());
        return mine >= 0 && (!check || ReadWhole(ours) == ReadWhole(plain));
    });
    std::remove(ours.c_str());
    std::remove(plain.c_str());
}

// A block of the benchmark's quads, inserted as often as the size says, read by the SDK (best of
// several runs) and by assimp (once: it makes every insertion's faces anew, which takes it a
// minute at 8,000 faces inserted 500 times).
void BlockInsertions(benchmark::State& state, int faces, const int (&insertions)[2]) {
    KVizSdkManager manager;
    const std::string path = ScratchPath("blocks.dxf");
    int written = -1;
    std::unordered_map<int, double> peerSeconds;
    CompareWithFloor(
        state,
        [&](int size, bool check, double& ours, double& peer) {
            const int blockFaces = Sized(faces);
            if (written != size) {
                WriteBlockDrawing(path, blockFaces, size);
                written = size;
            }
            WorldFaces mine;
            WorldFaces theirs;
            ours = ReadAndTearDown(manager, path, check ? &mine : nullptr);
            const auto timed = peerSeconds.find(size);
            peer = timed != peerSeconds.end() && !check
                       ? timed->second
                       : AssimpReadAndTearDown(path, check ? &theirs : nullptr);
            peerSeconds[size] = peer;
            if (ours < 0 || peer < 0) return false;
            return !check || (mine.mFaces == static_cast<long long>(blockFaces) * size &&
                              SameWorldFaces(mine, theirs));
        },
        insertions, "assimp");
    std::remove(path.c_str());
}

// The shapes of the many-insertion reads: the default sizes keep the program within two minutes,
// TREVANE_BENCH_LARGE gives 8,000 faces inserted 50 and 500 times.
void BM_Block2000FacesInsertedVsAssimp(benchmark::State& state) {
    BlockInsertions(state, 2000, {100, 1000});
}

void BM_Block8000FacesInsertedVsAssimp(benchmark::State& state) {
    if (BenchLargeSizes()) {
        BlockInsertions(state, 8000, {50, 500});
    } else {
        BlockInsertions(state, 8000, {5, 50});
    }
}

}  // namespace

BENCHMARK(BM_ReadFacesVsPlainPairs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePolyfaceVsPlainPairs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Block2000FacesInsertedVsAssimp)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Block8000FacesInsertedVsAssimp)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
