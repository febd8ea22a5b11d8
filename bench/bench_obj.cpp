// The OBJ reader and writer against floors timed in the same run, on a grid of triangles with a
// position, a normal and a texture coordinate per vertex: 10^5 triangles (argument 0) and 10^6
// (argument 1).
// - Reading the file into a scene against tinyobjloader loading the same file.
// - Writing the scene against a plain loop that formats the same numbers (std::to_chars, as
//   "%lf" prints them) into a buffer written to the file whenever it holds 64 KiB.
// Before timing, each pair is checked once to compute the same result: the reader's scene has
// tinyobjloader's vertex and face counts, and the floor's text equals the writer's file byte for
// byte.
#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fresh_manager_reads.h"
#include "formats/obj/kviz_reader_obj.h"
#include "formats/obj/kviz_writer_obj.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "bench_sizes.h"

namespace {

// Grid cells across and down; two triangles each.
struct Grid {
    // A row of cells has one more vertex than cells. The unscaled 500 x 100 grid has 501 * 101 =
    // 50601 vertices and 100000 triangles; 1000 x 500 has 501501 vertices and 10^6 triangles.
    int mColumns;
    int mRows;
    int Vertices() const { return (mColumns + 1) * (mRows + 1); }
    int Triangles() const { return 2 * mColumns * mRows; }
};
// The benchmark argument is the index into this table.
const Grid kGrids[] = {{BenchScaled(500), BenchScaled(100)}, {BenchScaled(1000), BenchScaled(500)}};

// Holds a temporary folder for as long as the object lives and removes it with its contents at the
// end.
class Scratch {
public:
    Scratch() {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal. If it fails, the folder name stays empty
        // and the destructor removes nothing.
        char pattern[] = "/tmp/trevane_bench_obj_XXXXXX";
        mFolder = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        // With an error_code, remove_all reports a failed removal there instead of throwing out of
        // the destructor.
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    const std::string& Folder() const { return mFolder; }

private:
    std::string mFolder;
};

std::string PathOf(const std::string& name) {
    // The folder is made on the first call, shared by later calls, and removed when the program
    // ends normally.
    static const Scratch scratch;
    return scratch.Folder() + "/" + name;
}

// ---- the numbers of the grid --------------------------------------------------------------------

KVizVec4 Position(const Grid& grid, int i) {
    // Vertices are numbered row by row. With 500 columns a row holds 501, so vertex 502 is x = 1,
    // y = 1.
    const int x = i % (grid.mColumns + 1);
    const int y = i / (grid.mColumns + 1);
    return KVizVec4(x * 0.01, y * 0.01, 0.05 * std::sin(x * 0.1 + 0.5) * std::cos(y * 0.1 + 0.25),
                    1.0);
}
KVizVec4 Normal(const Grid& grid, int i) {
    // The z part is 1 before normalising, so the length is about 1.41 and cannot be zero. The
    // direction depends on the index alone; the grid parameter just gives this the same signature
    // as Position and UV.
    KVizVec4 n(std::sin(i * 0.001), std::cos(i * 0.001), 1.0);
    n.Normalize();
    (void)grid;
    return n;
}
KVizVec2 UV(const Grid& grid, int i) {
    // Dividing by the cell count, not the vertex count, makes the last column and row reach
    // exactly 1. The cast comes after the integer division that finds the row, and before the one
    // that must keep its fraction.
    return KVizVec2(static_cast<double>(i % (grid.mColumns + 1)) / grid.mColumns,
                    static_cast<double>(i / (grid.mColumns + 1)) / grid.mRows);
}
// The three corners of triangle t.
void Corners(const Grid& grid, int t, int (&corners)[3]) {
    // Two successive triangles share a cell whose corners are a, b in one row and c, d in the
    // next. With 500 columns, t = 3 is cell 1: a = 1, b = 2, c = 502, d = 503, and being odd it
    // yields 1, 503, 502. Both halves use the diagonal a to d and wind the same way.
    const int cell = t / 2;
    const int x = cell % grid.mColumns;
    const int y = cell / grid.mColumns;
    const int a = y * (grid.mColumns + 1) + x;
    const int b = a + 1;
    const int c = a + grid.mColumns + 1;
    const int d = c + 1;
    if (t % 2 == 0) {
        corners[0] = a, corners[1] = b, corners[2] = d;
    } else {
        corners[0] = a, corners[1] = d, corners[2] = c;
    }
}

// ---- the floor's text ---------------------------------------------------------------------------

void AppendReal(std::string& text, double value) {
    // to_chars does not depend on the locale and writes no terminating zero, so the text ends at
    // result.ptr. The grid's values are small, so 64 characters leave ample room for six decimals.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    text.append(buffer, result.ptr);
}
void AppendInt(std::string& text, int value) {
    // A 32-bit int needs at most 11 characters, sign included.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

// The grid as OBJ text, the lines the writer gives a mesh node named "grid", handed to out in
// pieces of about 64 KiB as they are made: a writer streams, it does not hold the whole text.
template <class Out>
void FloorPieces(const Grid& grid, Out out) {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    // These lines take part in the byte comparison with the writer's file, so they must change
    // together with the writer's header. The group name is the name GridScene gives its node.
    std::string text = "# \n# Wavefront OBJ file\n# Created with Zudirod VIZ\n# \ng grid\n";
    // The spare 256 bytes let the line that crosses the limit fit without a reallocation; clear()
    // then keeps the capacity for the next piece.
    text.reserve(kPiece + 256);
    // Pieces are handed over at line ends, so one can exceed 64 KiB by part of a line, and a line
    // is not split between two pieces.
    auto lineDone = [&text, &out] {
        text += '\n';
        if (text.size() >= kPiece) {
            out(text);
            text.clear();
        }
    };
    // The sections follow the order v, vt, vn, f, each complete before the next begins. The
    // comparison with the writer's file depends on this order as well as on the numbers.
    for (int i = 0; i < grid.Vertices(); ++i) {
        const KVizVec4 p = Position(grid, i);
        text += "v ";
        AppendReal(text, p[0]);
        text += ' ';
        AppendReal(text, p[1]);
        text += ' ';
        AppendReal(text, p[2]);
        lineDone();
    }
    for (int i = 0; i < grid.Vertices(); ++i) {
        const KVizVec2 uv = UV(grid, i);
        text += "vt ";
        AppendReal(text, uv[0]);
        text += ' ';
        AppendReal(text, uv[1]);
        lineDone();
    }
    for (int i = 0; i < grid.Vertices(); ++i) {
        const KVizVec4 n = Normal(grid, i);
        text += "vn ";
        AppendReal(text, n[0]);
        text += ' ';
        AppendReal(text, n[1]);
        text += ' ';
        AppendReal(text, n[2]);
        lineDone();
    }
    for (int t = 0; t < grid.Triangles(); ++t) {
        int corners[3];
        Corners(grid, t, corners);
        text += 'f';
        for (int c : corners) {
            for (int k = 0; k < 3; ++k) {
                text += k == 0 ? ' ' : '/';
                // OBJ indices start at 1, and vertex c has its position, texture coordinate and
                // normal at the same place in the three lists. Corner 0 therefore becomes "
                // 1/1/1".
                AppendInt(text, c + 1);
            }
        }
        lineDone();
    }
    // Hands over what is left after the last full piece. This may be an empty string, which adds
    // nothing in FloorText or WriteFloor.
    out(text);
}

// Gathers the pieces into one string for the check in BM_ObjWrite; the timed floor goes through
// WriteFloor instead, without holding the whole text.
std::string FloorText(const Grid& grid) {
    std::string text;
    FloorPieces(grid, [&text](const std::string& piece) { text += piece; });
    return text;
}

void WriteFloor(const Grid& grid, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FloorPieces(grid, [file](const std::string& piece) {
        std::fwrite(piece.data(), 1, piece.size(), file);
    });
    std::fclose(file);
}

// The file the read benchmarks read, written once.
const std::string& InputFile(int scale) {
    // An empty path means that this size has not been written yet. The strings are static, so the
    // returned reference stays valid for the benchmarks. The scale must be 0 or 1.
    static std::string paths[2];
    if (paths[scale].empty()) {
        paths[scale] = PathOf("input" + std::to_string(scale) + ".obj");
        // The input comes from the floor's text, so the read benchmarks do not depend on the
        // project's writer.
        WriteFloor(kGrids[scale], paths[scale]);
    }
    return paths[scale];
}

// ---- the project's side -------------------------------------------------------------------------

// The grid as a scene: one mesh node, normals by control point, UVs by polygon vertex.
KVizScene* GridScene(KVizSdkManager& manager, const Grid& grid) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizMesh* mesh = KVizMesh::Create(&manager, "grid");
    mesh->InitControlPoints(grid.Vertices());
    mesh->InitNormals();
    // UVs are mapped by polygon vertex but stored once per grid vertex, in vertex order, so a
    // corner can refer to its UV by the vertex index.
    mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex);
    for (int i = 0; i < grid.Vertices(); ++i) {
        mesh->GetControlPoints()[i] = Position(grid, i);
        mesh->GetNormals()[i] = Normal(grid, i);
        mesh->AddTextureUV(UV(grid, i));
    }
    // Reserves the polygons and their corners, three per triangle, ahead of the loop that adds
    // them.
    mesh->ReservePolygons(grid.Triangles(), 3 * grid.Triangles());
    for (int t = 0; t < grid.Triangles(); ++t) {
        int corners[3];
        Corners(grid, t, corners);
        mesh->BeginPolygon();
        // The first argument is the control point and the second the UV index. They are equal
        // because UV i was added for vertex i, and this gives the faces the same repeated index as
        // the floor's text.
        for (int c : corners) mesh->AddPolygon(c, c);
    }
    KVizNode* node = KVizNode::Create(&manager, "grid");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    return scene;
}

// Opens the file, reads it into the scene with default options except for REFERENCENODE, and
// destroys the options whether or not the read succeeded. A file that cannot be opened returns
// false before any options are made.
bool ReadInto(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    KVizReaderObj reader(&manager);
    if (!reader.FileOpen(path.c_str())) return false;
    KVizStreamOptions* options = reader.GetReadOptions(false);
    options->GetOption("REFERENCENODE").SetBool(false);
    const bool read = reader.Read(scene, options);
    options->Destroy();
    return read;
}

bool WriteScene(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    KVizWriterObj writer(&manager);
    if (!writer.FileCreate(path.c_str())) return false;
    KVizStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.Write(scene, options);
    options->Destroy();
    // FileClose stands first so that it runs even when Write failed; with the operands swapped, a
    // failed write would skip it. Success needs both.
    return writer.FileClose() && written;
}

std::string FileText(const std::string& path) {
    // Binary mode keeps line ends as they are, which the byte comparison needs. A file that cannot
    // be opened gives an empty string, and that differs from the floor's text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool LoadTiny(const std::string& path, tinyobj::attrib_t& attrib,
              std::vector<tinyobj::shape_t>& shapes) {
    // LoadObj wants somewhere to put materials and messages; they are dropped here, and the result
    // tells the caller whether loading worked.
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    std::string err;
    return tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str());
}

// Returns void, so a benchmark can report the error and leave in a single return statement.
void Fail(benchmark::State& state, const char* why) {
    state.SkipWithError(why);
}

// ---- the benchmarks -----------------------------------------------------------------------------

void BM_ObjRead(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const std::string& path = InputFile(scale);
    {
        // The check has its own block, so its manager, scene and tinyobj data are released before
        // the timing starts.
        KVizSdkManager manager;
        KVizScene* scene = manager.CreateKVizScene();
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        KVizMesh* mesh = nullptr;
        if (ReadInto(manager, scene, path) && scene->GetRootNode()->GetChild(0)) {
            mesh = scene->GetRootNode()->GetChild(0)->GetMesh();
        }
        // The tests run left to right, so the mesh is used after the null test and shapes[0] after
        // its size is known to be 1. attrib.vertices is a flat list of three numbers per vertex,
        // hence the division by 3.
        if (!mesh || !LoadTiny(path, attrib, shapes) || shapes.size() != 1 ||
            mesh->GetPolygonCount() != static_cast<int>(shapes[0].mesh.num_face_vertices.size()) ||
            mesh->GetControlPointsCount() != static_cast<int>(attrib.vertices.size() / 3)) {
            return Fail(state, "the reader and tinyobjloader disagree");
        }
    }
    // The callback does a complete read: it opens the file, makes the options and reads into the
    // manager and scene it is given.
    TimeReadsInFreshManagers(state, [&path](KVizSdkManager& manager, KVizScene* scene) {
        return ReadInto(manager, scene, path);
    });
    // Items are triangles, so the rates of the two sizes, and of the reader and its floor, can be
    // compared directly.
    state.SetItemsProcessed(state.iterations() * kGrids[scale].Triangles());
}

void BM_ObjReadFloorTinyObjLoader(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const std::string& path = InputFile(scale);
    for (auto _ : state) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        benchmark::DoNotOptimize(LoadTiny(path, attrib, shapes));
        state.PauseTiming();
        // The loaded data is freed while the clock is paused, so the floor is charged for loading
        // and not for releasing memory. Assigning an empty attrib_t and shrinking the vector give
        // the storage back before the destructors run.
        attrib = tinyobj::attrib_t();
        shapes.clear();
        shapes.shrink_to_fit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kGrids[scale].Triangles());
}

void BM_ObjWrite(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    KVizSdkManager manager;
    // The scene is built once, outside the timing, and written again in each iteration to the same
    // path.
    KVizScene* scene = GridScene(manager, kGrids[scale]);
    const std::string path = PathOf("written" + std::to_string(scale) + ".obj");
    // The || skips the comparison when writing fails, so both cases end in the same error.
    // FloorText builds the whole text in memory, which is acceptable here because nothing is being
    // timed yet.
    if (!WriteScene(manager, scene, path) || FileText(path) != FloorText(kGrids[scale])) {
        return Fail(state, "the writer's file differs from the floor's text");
    }
    for (auto _ : state) benchmark::DoNotOptimize(WriteScene(manager, scene, path));
    state.SetItemsProcessed(state.iterations() * kGrids[scale].Triangles());
}

void BM_ObjWriteFloorFormatLoop(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const std::string path = PathOf("floor" + std::to_string(scale) + ".obj");
    // Opening with "wb" truncates the file, so each iteration writes the full text from the start.
    for (auto _ : state) WriteFloor(kGrids[scale], path);
    state.SetItemsProcessed(state.iterations() * kGrids[scale].Triangles());
}

// Each floor is registered just before the benchmark it belongs to, which puts their results next
// to each other. Arguments 0 and 1 select the small and the large grid.
BENCHMARK(BM_ObjReadFloorTinyObjLoader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjWriteFloorFormatLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
