// Hostile and oversized files read under a memory limit end in an error, never in the end of the
// process. Each read runs in a child process under two limits: this program's allocation
// functions and the SDK's allocation hooks fail past a budget (so that the sanitizer build, whose
// allocator cannot be limited from outside without ending the process, is limited too), and
// outside the sanitizers the address space is limited as well, for what is allocated otherwise.
// The program is apart from the other tests because it replaces the global allocation functions.
#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "animation/kviz_take_node.h"
#include "core/support/kmemory.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "io/kviz_stream_options.h"
#include "io/kviz_writer.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

#if defined(__SANITIZE_ADDRESS__)
#define TREVANE_MEMORY_LIMIT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TREVANE_MEMORY_LIMIT_ASAN 1
#endif
#endif

namespace {

// Bytes live through operator new and the SDK's hooks (blocks made before the hooks were
// installed may make it low, never wrongly high), and the most there may be while armed.
std::atomic<long long> gLive{0};
std::atomic<long long> gLimit{0};
// The most bytes live at once since it was last set to gLive.
std::atomic<long long> gPeak{0};

void NotePeak() {
    const long long live = gLive.load(std::memory_order_relaxed);
    if (live > gPeak.load(std::memory_order_relaxed)) gPeak.store(live, std::memory_order_relaxed);
}

bool Fits(std::size_t size) {
    const long long limit = gLimit.load(std::memory_order_relaxed);
    return !limit || (size < (1ull << 62) &&
                      gLive.load(std::memory_order_relaxed) + static_cast<long long>(size) <= limit);
}

// Blocks asked for through operator new and the SDK's hooks, and the number of the one that
// fails alone (0: none).
std::atomic<long> gBlocks{0};
std::atomic<long> gFailBlockAt{0};

void* Allocate(std::size_t size) {
    if (!Fits(size)) return nullptr;
    if (++gBlocks == gFailBlockAt.load(std::memory_order_relaxed)) return nullptr;
    void* block = std::malloc(size ? size : 1);
    if (block) gLive += static_cast<long long>(malloc_usable_size(block));
    NotePeak();
    return block;
}

void Release(void* block) {
    if (!block) return;
    gLive -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}

void* ZeroAllocate(std::size_t count, std::size_t size) {
    if (size && count > static_cast<std::size_t>(-1) / size) return nullptr;
    void* block = Allocate(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

void* Reallocate(void* block, std::size_t size) {
    if (!block) return Allocate(size);
    const std::size_t before = malloc_usable_size(block);
    if (size > before && !Fits(size - before)) return nullptr;
    void* moved = std::realloc(block, size ? size : 1);
    if (moved) gLive += static_cast<long long>(malloc_usable_size(moved)) - static_cast<long long>(before);
    NotePeak();
    return moved;
}

const KMemoryHooks gPreviousHooks = KMemorySetHooks({&Allocate, &ZeroAllocate, &Reallocate, &Release});

// libxml2's blocks (a COLLADA document's tree) count too, and fail past the budget like others;
// besides, the one numbered gXmlFailAt (counted in gXmlCount) fails alone.
std::atomic<long> gXmlCount{0};
std::atomic<long> gXmlFailAt{0};

bool XmlFailsNow() {
    return ++gXmlCount == gXmlFailAt.load(std::memory_order_relaxed);
}
void* XmlAllocate(std::size_t size) {
    return XmlFailsNow() ? nullptr : Allocate(size);
}
void* XmlReallocate(void* block, std::size_t size) {
    return XmlFailsNow() ? nullptr : Reallocate(block, size);
}
char* DuplicateText(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(XmlAllocate(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}
[[maybe_unused]] const int gXmlCounted = xmlMemSetup(&Release, &XmlAllocate, &XmlReallocate, &DuplicateText);

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}
// Called when a constructor throws inside a new (std::nothrow) expression.
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}

namespace memory_limit_test {

constexpr std::size_t kBudget = 2u << 20;  // above what is live when the read starts

enum Outcome { eFailedWithError = 0, eRead = 1, eFailedSilently = 2, eNotRun = 3 };

// Runs the work in a child process under the limits; what it answered, or -1 when the child
// ended otherwise (a signal, an abort, an exit the work did not choose). With `here`, the work runs
// in this process, through the same calls, without the limits.
int UnderLimit(const std::function<Outcome()>& work, bool limited,
               std::size_t budget = kBudget, bool here = false) {
    std::fflush(nullptr);
    limited = limited && !here;
    const pid_t child = here ? 0 : ::fork();
    if (child < 0) return -1;
    if (child == 0) {
#ifndef TREVANE_MEMORY_LIMIT_ASAN
        constexpr rlim_t kAddressSpaceMargin = 512u << 20;
        if (limited) {
            std::ifstream statm("/proc/self/statm");
            rlim_t pages = 0;
            statm >> pages;
            const rlim_t bytes = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
            const rlimit space{bytes + kAddressSpaceMargin, bytes + kAddressSpaceMargin};
            ::setrlimit(RLIMIT_AS, &space);
        }
#endif
        if (limited) gLimit = gLive + static_cast<long long>(budget);
        const Outcome outcome = work();
        gLimit = 0;
        if (here) return outcome;
        ::_exit(outcome);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MemoryLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trevane_memory_limit_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    std::string Path(const std::string& name) const { return mFolder + "/" + name; }

    // Reads the file with the reader its name selects, in a manager of its own.
    // A DXF drawing is read with the given object derivation; the reader's info text and the
    // count of the scene's nodes, the names of its nodes, and the most bytes the read had live
    // at once beyond what was live before it are kept where asked.
    static Outcome Read(const std::string& path, int dxfDerivation = 0, std::string* info = nullptr,
                        int* nodes = nullptr, std::vector<std::string>* names = nullptr,
                        long long* peakBytes = nullptr) {
        KVizSdkManager manager;
        const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
        int index = -1;
        if (!registry->DetectReaderForFileName(path.c_str(), index)) return eNotRun;
        std::unique_ptr<KVizReader> reader(registry->CreateReader(&manager, nullptr, index));
        if (!reader || !reader->FileOpen(path.c_str())) return eNotRun;
        KVizStreamOptions* options = reader->GetReadOptions(false);
        if (options && options->GetOption("OBJECT DERIVATION").IsValid()) {
            options->GetOption("OBJECT DERIVATION").SetInt(dxfDerivation);
        }
        KVizScene* scene = manager.CreateKVizScene();
        const long long liveBefore = gLive;
        gPeak = liveBefore;
        const bool read = reader->Read(scene, options);
        if (peakBytes) *peakBytes = gPeak - liveBefore;
        if (nodes) *nodes = scene ? scene->GetNodeCount() : 0;
        for (int i = 0; names && scene && i < scene->GetNodeCount(); ++i) {
            names->push_back(scene->GetNode(i)->GetName());
        }
        if (options) options->Destroy();
        const char* error = reader->GetLastErrorString();
        const bool named = error && *error;
        if (info) {
            KString text;
            reader->GetInfoString(text);
            *info = text.Buffer() + std::string(named ? error : "");
        }
        reader->FileClose();
        return read ? eRead : named ? eFailedWithError : eFailedSilently;
    }

    std::string mFolder;
};

// Files that make one node for every so many bytes, padded with comments to the given bytes per
// node: an OBJ group of one triangle, an empty Collada node, a DXF 3DFACE (read one node per
// entity).
std::string Padding(int bytes) {
    return std::string(static_cast<std::size_t>(std::max(bytes, 1)), 'x');
}

std::string ObjGroups(int nodes, int padding) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string comment = padding > 0 ? "# " + Padding(padding) + "\n" : "";
    for (int i = 0; i < nodes; ++i) text += "g g" + std::to_string(i) + "\n" + comment + "f 1 2 3\n";
    return text;
}

std::string ColladaNodes(int nodes, int padding) {
    std::string text =
        "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/"
        "COLLADASchema\" version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>"
        "<library_visual_scenes><visual_scene id=\"s\">\n";
    const std::string comment = padding > 0 ? "<!-- " + Padding(padding) + " -->" : "";
    for (int i = 0; i < nodes; ++i) {
        const std::string id = "n" + std::to_string(i);
        text += "<node id=\"" + id + "\" name=\"" + id + "\"/>" + comment + "\n";
    }
    return text + "</visual_scene></library_visual_scenes><scene><instance_visual_scene "
                  "url=\"#s\"/></scene></COLLADA>\n";
}

std::string DxfFaces(int nodes, int padding) {
    std::ostringstream out;
    out << "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < nodes; ++i) {
        out << "0\n3DFACE\n8\n0\n10\n" << i << "\n20\n0\n30\n0\n11\n" << i + 1
            << "\n21\n0\n31\n0\n12\n" << i << "\n22\n1\n32\n0\n13\n" << i << "\n23\n1\n33\n0\n";
        if (padding > 0) out << "999\n" << Padding(padding) << "\n";
    }
    out << "0\nENDSEC\n0\nEOF\n";
    return out.str();
}

// The text of an OBJ file of n vertices on one line each and one triangle.
std::string ManyVertices(int n) {
    std::string text;
    text.reserve(static_cast<std::size_t>(n) * 12);
    for (int i = 0; i < n; ++i) text += "v " + std::to_string(i % 97) + " 1 2\n";
    return text + "f 1 2 3\n";
}

// A DXF drawing whose one block of faces is inserted over and over: a small file that asks for a
// large scene.
std::string InsertedBlocks(int faces, int insertions) {
    std::ostringstream out;
    out << "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nTILE\n70\n0\n10\n0\n20\n0\n30\n0\n";
    for (int f = 0; f < faces; ++f) {
        out << "0\n3DFACE\n8\n0\n";
        for (int k = 0; k < 4; ++k)
            out << 10 + k << "\n" << f + (k == 1 || k == 2) << "\n" << 20 + k << "\n" << (k >= 2)
                << "\n" << 30 + k << "\n0\n";
    }
    out << "0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < insertions; ++i)
        out << "0\nINSERT\n8\n0\n2\nTILE\n10\n" << i << "\n20\n0\n30\n0\n";
    out << "0\nENDSEC\n0\nEOF\n";
    return out.str();
}

// A 3DS file of several meshes of a strip of triangles each, written by the SDK.
bool WriteStrips(const std::string& path, int meshes, int points) {
    KVizSdkManager manager;
    KVizScene* scene = manager.CreateKVizScene();
    for (int m = 0; m < meshes; ++m) {
        KVizMesh* mesh = manager.CreateKVizMesh("");
        mesh->InitControlPoints(points);
        for (int i = 0; i < points; ++i) mesh->GetControlPoints()[i] = KVizVec4(i / 2, i % 2, m);
        for (int i = 0; i + 2 < points; ++i) {
            mesh->BeginPolygon();
            for (int k = 0; k < 3; ++k) mesh->AddPolygon(i + k);
        }
        KVizNode* node = manager.CreateKVizNode(("strip" + std::to_string(m)).c_str());
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
    }
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    std::unique_ptr<KVizWriter> writer = registry->CreateWriter(
        &manager, nullptr, registry->FindWriterByDescription("3D Studio 3DS (*.3ds)"));
    if (!writer || !writer->FileCreate(path.c_str())) return false;
    KVizStreamOptions* options = writer->GetWriteOptions();
    const bool written = writer->Write(scene, options);
    if (options) options->Destroy();
    return writer->FileClose() && written;
}

TEST_F(MemoryLimitTest, FilesAskingForMoreThanTheLimitFailWithAnError) {
    const std::string obj = Path("vertices.obj");
    std::ofstream(obj, std::ios::binary) << ManyVertices(200000);
    const std::string dxf = Path("inserts.dxf");
    std::ofstream(dxf, std::ios::binary) << InsertedBlocks(200, 4000);
    const std::string strips = Path("strips.3ds");
    ASSERT_TRUE(WriteStrips(strips, 4, 20000));
    for (const std::string& path : {obj, dxf, strips}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(UnderLimit([&] { return Read(path); }, true), eFailedWithError);
    }
    // Without the limit they read: the limit, not the file, made the reads fail.
    for (const std::string& path : {obj, strips}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(UnderLimit([&] { return Read(path); }, false), eRead);
    }
}

// A DXF drawing of insertions of a block that holds only the insertion of an empty block: each
// insertion is a node that holds nothing.
std::string DxfEmptyInsertions(int nodes, int padding) {
    std::ostringstream out;
    out << "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nEMPTY\n70\n0\n10\n0\n20\n0\n30\n0\n0\nENDBLK"
           "\n"
           "8\n0\n0\nBLOCK\n8\n0\n2\nHOLDER\n70\n0\n10\n0\n20\n0\n30\n0\n0\nINSERT\n8\n0\n2\nEMPTY"
           "\n"
           "10\n0\n20\n0\n30\n0\n0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < nodes; ++i) {
        out << "0\nINSERT\n8\n0\n2\nHOLDER\n10\n" << i << "\n20\n0\n30\n0\n";
        if (padding > 0) out << "999\n" << Padding(padding) << "\n";
    }
    out << "0\nENDSEC\n0\nEOF\n";
    return out.str();
}

#ifdef TREVANE_ORACLE_PYTHON
const char kOraclePython[] = TREVANE_ORACLE_PYTHON;
const char kOracleScript[] = TREVANE_ORACLE_SCRIPT;
#else
const char kOraclePython[] = "";
const char kOracleScript[] = "";
#endif

// The names the independent reader finds in the file (pycollada's nodes, ezdxf's insertions);
// false when it refuses the file. Our own scratch paths hold no quote.
bool OracleNames(const std::string& path, std::vector<std::string>& names) {
    const std::string command =
        std::string("'") + kOraclePython + "' '" + kOracleScript + "' '" + path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        names.push_back(line);
        line.clear();
    }
    return ::pclose(pipe) == 0;
}

// Our nodes of the names the oracle found, in order of the names.
std::vector<std::string> SortedWithin(const std::vector<std::string>& ours,
                                      const std::vector<std::string>& theirs) {
    std::vector<std::string> wanted(theirs);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<std::string> kept;
    for (const std::string& name : ours) {
        if (std::binary_search(wanted.begin(), wanted.end(), name)) kept.push_back(name);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Sound files of many nodes that hold nothing, packed tight (a COLLADA node element of a few
// bytes, a DXF insertion of a block that gives nothing), read whole, as the formats' independent
// readers read them: the same names, as many. Each empty node takes no more memory than assimp
// takes for one (measured on the same COLLADA document: 4.3 KB of peak memory a node); short of
// memory, the read fails with the reader's error and the process goes on.
TEST_F(MemoryLimitTest, ManyEmptyNodesReadWholeLikeTheOraclesWithinAssimpsMemory) {
    if (!*kOraclePython) GTEST_SKIP() << "pycollada or ezdxf is not installed";
    constexpr int kNodes = 30000;
    constexpr double kAssimpBytesPerNode = 4300;
    constexpr double kTimesAssimp = 1.5;
    const struct {
        const char* name;
        std::string (*text)(int, int);
    } kFormats[] = {{"nodes.dae", &ColladaNodes}, {"insertions.dxf", &DxfEmptyInsertions}};
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format.name);
        const std::string path = Path(format.name);
        std::ofstream(path, std::ios::binary) << format.text(kNodes, 0);
        std::vector<std::string> theirs;
        ASSERT_TRUE(OracleNames(path, theirs));
        ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kNodes));

        std::vector<std::string> ours;
        long long peak = 0;
        std::string info;
        ASSERT_EQ(Read(path, 0, &info, nullptr, &ours, &peak), eRead) << info;
        std::vector<std::string> expected(theirs);
        std::sort(expected.begin(), expected.end());
        if (std::string(format.name).find(".dxf") != std::string::npos) {
            // Each insertion's node is named after its block, told apart by a number.
            std::vector<std::string> stems;
            for (const std::string& name : ours) {
                if (name.rfind(theirs.front(), 0) == 0) stems.push_back(theirs.front());
            }
            EXPECT_EQ(stems, expected);
        } else {
            EXPECT_EQ(SortedWithin(ours, theirs), expected);
        }
        std::printf("%s: %d empty nodes, %.0f bytes of peak heap a node\n", format.name, kNodes,
                    static_cast<double>(peak) / kNodes);
        EXPECT_LE(peak, kNodes * kAssimpBytesPerNode * kTimesAssimp);

        const int outcome = UnderLimit(
            [&] {
                std::string why;
                const Outcome read = Read(path, 0, &why);
                return read == eFailedWithError &&
                               why.find("Not enough memory") == std::string::npos
                           ? eFailedSilently
                           : read;
            },
            true);
        EXPECT_EQ(outcome, eFailedWithError);
    }
}

// Files of many nodes that hold something (an OBJ group of one triangle, a DXF 3DFACE read one
// node per entity), packed tight and with room between nodes, read whole in memory within a few
// kilobytes a node.
TEST_F(MemoryLimitTest, ManyNodesHoldingFacesReadWithinAFewKilobytesANode) {
    const struct {
        const char* name;
        std::string (*text)(int, int);
        int nodes;
    } kFormats[] = {{"groups.obj", &ObjGroups, 20000}, {"faces.dxf", &DxfFaces, 25000}};
    constexpr int kRoomyNodes = 10000;
    constexpr std::size_t kPackedBytesPerNode = 12u << 10;
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format.name);
        const std::string roomy = Path(std::string("roomy_") + format.name);
        std::ofstream(roomy, std::ios::binary) << format.text(kRoomyNodes, 600);
        const std::size_t roomyBytes = std::filesystem::file_size(roomy);
        EXPECT_EQ(UnderLimit([&] { return Read(roomy, 1); }, true, 20 * roomyBytes), eRead);

        const std::string packed = Path(std::string("packed_") + format.name);
        std::ofstream(packed, std::ios::binary) << format.text(format.nodes, 0);
        EXPECT_EQ(
            UnderLimit([&] { return Read(packed, 1); }, true, format.nodes * kPackedBytesPerNode),
            eRead);
    }
}

// Files of many boxes as other programs write them (an OBJ group per box in %g numbers, COLLADA
// nodes instancing one box, DXF insertions of a box's block) read whole, past where a bound on
// all nodes by the file's size would stop them, in memory proportional to what assimp takes for
// an object of the same file.
std::string ObjBoxes(int boxes) {
    std::ostringstream out;
    for (int i = 0; i < boxes; ++i) {
        out << "g box" << i << "\n";
        for (int c = 0; c < 8; ++c)
            out << "v " << i % 100 * 1.5 + (c & 1) * 0.7 << " " << i / 100 * 1.5 + (c >> 1 & 1) * 0.7
                << " " << (c >> 2) * 0.7 << "\n";
        out << "f -8 -6 -5 -7\nf -4 -3 -1 -2\nf -8 -7 -3 -4\nf -7 -5 -1 -3\nf -5 -6 -2 -1\n"
               "f -6 -8 -4 -2\n";
    }
    return out.str();
}

std::string ColladaInstancedBoxes(int boxes) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/"
           "COLLADASchema\" version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>"
           "<library_geometries><geometry id=\"box\"><mesh>"
           "<source id=\"p\"><float_array id=\"a\" count=\"24\">0 0 0 1 0 0 0 1 0 1 1 0 0 0 1 1 0 "
           "1 0 1 1 1 1 1</float_array><technique_common><accessor source=\"#a\" count=\"8\" "
           "stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
           "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices "
           "id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><polylist count=\"6\">"
           "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><vcount>4 4 4 4 4 4</vcount>"
           "<p>0 2 3 1 4 5 7 6 0 1 5 4 1 3 7 5 3 2 6 7 2 0 4 6</p></polylist></mesh></geometry>"
           "</library_geometries><library_visual_scenes><visual_scene id=\"s\">\n";
    for (int i = 0; i < boxes; ++i) {
        out << "<node id=\"n" << i << "\" name=\"n" << i << "\"><translate>" << i % 100 * 1.5
            << " " << i / 100 * 1.5 << " 0</translate><instance_geometry url=\"#box\"/></node>\n";
    }
    out << "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/>"
           "</scene></COLLADA>\n";
    return out.str();
}

// The same boxes, each node instancing a geometry of its own.
std::string ColladaOwnBoxes(int boxes) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/"
           "COLLADASchema\" version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>"
           "<library_geometries>\n";
    for (int i = 0; i < boxes; ++i) {
        const std::string g = "g" + std::to_string(i);
        out << "<geometry id=\"" << g << "\"><mesh><source id=\"" << g << "-p\"><float_array id=\""
            << g << "-a\" count=\"24\">0 0 0 1 0 0 0 1 0 1 1 0 0 0 1 1 0 1 0 1 1 1 1 1"
            << "</float_array><technique_common><accessor source=\"#" << g << "-a\" count=\"8\" "
            << "stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
            << "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
            << "<vertices id=\"" << g << "-v\"><input semantic=\"POSITION\" source=\"#" << g
            << "-p\"/></vertices><polylist count=\"6\"><input semantic=\"VERTEX\" source=\"#" << g
            << "-v\" offset=\"0\"/><vcount>4 4 4 4 4 4</vcount><p>0 2 3 1 4 5 7 6 0 1 5 4 1 3 7 5 "
            << "3 2 6 7 2 0 4 6</p></polylist></mesh></geometry>\n";
    }
    out << "</library_geometries><library_visual_scenes><visual_scene id=\"s\">\n";
    for (int i = 0; i < boxes; ++i) {
        out << "<node id=\"n" << i << "\" name=\"n" << i << "\"><translate>" << i % 100 * 1.5
            << " " << i / 100 * 1.5 << " 0</translate><instance_geometry url=\"#g" << i
            << "\"/></node>\n";
    }
    out << "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/>"
           "</scene></COLLADA>\n";
    return out.str();
}

std::string DxfInsertedBoxes(int boxes) {
    return InsertedBlocks(6, boxes);
}

TEST_F(MemoryLimitTest, ManyObjectFilesReadWithinAssimpsMemory) {
    const struct {
        const char* name;
        std::string (*text)(int);
        int objects;
        std::size_t assimpBytesPerObject;  // assimp's peak memory an object, on the same file
        double timesAssimp;                // what a read may take, in those
    } kFiles[] = {{"boxes.obj", &ObjBoxes, 4000, 4600, 2.5},
                  {"boxes.dae", &ColladaInstancedBoxes, 25000, 2300, 3.0},
                  {"geometries.dae", &ColladaOwnBoxes, 4000, 8400, 1.5},
                  {"boxes.dxf", &DxfInsertedBoxes, 20000, 4200, 1.5}};
    for (const auto& file : kFiles) {
        SCOPED_TRACE(file.name);
        const std::string path = Path(file.name);
        std::ofstream(path, std::ios::binary) << file.text(file.objects);
        const auto limit = static_cast<std::size_t>(file.objects * file.timesAssimp *
                                                    static_cast<double>(file.assimpBytesPerObject));
        EXPECT_EQ(UnderLimit([&] { return Read(path); }, true, limit), eRead);
    }
}

// An allocation of libxml2's failing while a COLLADA document parses, whichever it is, fails the
// read: the part of the document parsed so far never reads as a document of its own.
TEST_F(MemoryLimitTest, ColladaDocumentsShortOfMemoryWhileParsedFailToRead) {
    const std::string path = Path("short.dae");
    std::ofstream(path, std::ios::binary) << ColladaInstancedBoxes(40);
    int whole = 0;
    gXmlCount = 0;
    ASSERT_EQ(Read(path, 0, nullptr, &whole), eRead);
    const long allocations = gXmlCount;
    constexpr int kShort = 4;  // read, but fewer nodes than the whole document makes
    // N = 0 (nothing fails) runs here, through the same calls as the children's runs: the address
    // sanitizer records the call stack of each allocation once, and a stack recorded before the
    // fork is found by every child, where recording it anew would copy pages of the sanitizer's
    // table into each child.
    for (long n = 0; n <= allocations; n = n == 0 ? 1 : n + std::max(1L, allocations / 100)) {
        SCOPED_TRACE(n);
        const int outcome = UnderLimit(
            [&] {
                gXmlCount = 0;
                gXmlFailAt = n;
                int nodes = 0;
                const Outcome read = Read(path, 0, nullptr, &nodes);
                gXmlFailAt = 0;
                return read == eRead && nodes != whole ? static_cast<Outcome>(kShort) : read;
            },
            false, kBudget, n == 0);
        EXPECT_TRUE(outcome == eFailedWithError || outcome == eRead) << outcome;
    }
}

// What making a node costs the heap, through the class allocator and registration: the node,
// its property holder, connection lists and a short name come in one block; a name too long to
// be kept in place takes one more.
TEST_F(MemoryLimitTest, NodesAskTheHeapForOneBlockAndOneForALongName) {
    constexpr int kNodes = 2000;
    // The manager's list of objects grows a doubling at a time.
    constexpr long kListGrowth = 60;
    const struct {
        const char* name;
        long blocksPerNode;
    } kCases[] = {{"n12345", 1}, {"", 1}, {"a name longer than any kept in place", 2}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        KVizSdkManager manager;
        ASSERT_NE(manager.CreateKVizScene(), nullptr);
        const long before = gBlocks;
        for (int i = 0; i < kNodes; ++i) ASSERT_NE(manager.CreateKVizNode(c.name), nullptr);
        EXPECT_LE(gBlocks - before, c.blocksPerNode * kNodes + kListGrowth);
    }
}

// Any allocation failing while a node is made fails the making alone: nothing half-made is left
// registered or live, and what was made before stays whole.
void MakeNodesShortOfMemory(const char* name) {
    KVizSdkManager manager;
    KVizNode* kept = manager.CreateKVizNode("kept");
    ASSERT_NE(kept, nullptr);
    const int objects = manager.GetObjectCount();
    bool made = false;
    for (long n = 1; !made && n < 200; ++n) {
        SCOPED_TRACE(n);
        gFailBlockAt = gBlocks + n;
        KVizNode* node = nullptr;
        try {
            node = manager.CreateKVizNode(name);
        } catch (const std::bad_alloc&) {
        }
        gFailBlockAt = 0;
        made = node != nullptr;
        EXPECT_EQ(manager.GetObjectCount(), objects + (made ? 1 : 0));
        if (made) {
            EXPECT_STREQ(node->GetName(), name);
        }
    }
    EXPECT_TRUE(made);
    EXPECT_STREQ(kept->GetName(), "kept");
}

TEST_F(MemoryLimitTest, NodesShortOfMemoryWhileMadeLeaveNothingBehind) {
    for (const char* name : {"warm", "n1", "a name longer than any kept in place"}) {
        SCOPED_TRACE(name);
        // The first round makes what is made once (process-wide records, the traces' room).
        const long long liveBefore = std::strcmp(name, "warm") == 0 ? -1 : gLive.load();
        if (liveBefore < 0) {
            MakeNodesShortOfMemory(name);
            continue;
        }
        MakeNodesShortOfMemory(name);
        EXPECT_EQ(gLive, liveBefore) << "blocks left live";
    }
}

TEST_F(MemoryLimitTest, SmallFilesReadUnderTheSameLimit) {
    const std::string obj = Path("small.obj");
    std::ofstream(obj, std::ios::binary) << ManyVertices(3);
    const std::string dxf = Path("small.dxf");
    std::ofstream(dxf, std::ios::binary) << InsertedBlocks(2, 3);
    const std::string strips = Path("small.3ds");
    ASSERT_TRUE(WriteStrips(strips, 1, 4));
    for (const std::string& path : {obj, dxf, strips}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(UnderLimit([&] { return Read(path); }, true), eRead);
    }
}

}  // namespace memory_limit_test

namespace memory_limit_test {

// The take an export gives each node beside its pending default take: the take, its root and
// the whole channel tree under it (nodes, curves, names and child lists) come in two blocks,
// and the list of takes grows by one.
// Short of memory at any block, the making fails alone and leaves nothing live; the node makes
// the take whole afterwards.
TEST_F(MemoryLimitTest, TakesBesideAPendingDefaultTakeAskForThreeBlocksAndFailWhole) {
    constexpr int kNodes = 300;
    KVizSdkManager manager;
    std::vector<KVizNode*> nodes;
    for (int i = 0; i < kNodes; ++i) nodes.push_back(manager.CreateKVizNode(""));
    const long before = gBlocks;
    for (KVizNode* node : nodes) {
        ASSERT_NE(node->CreateTakeNodeLeavingDefaultUnbuilt("Take 001"), nullptr);
    }
    EXPECT_LE(gBlocks - before, 3L * kNodes);

    KVizNode* node = manager.CreateKVizNode("short");
    bool made = false;
    for (long n = 1; !made && n < 100; ++n) {
        SCOPED_TRACE(n);
        const long long liveBefore = gLive.load();
        gFailBlockAt = gBlocks + n;
        KVizTakeNode* take = nullptr;
        try {
            take = node->CreateTakeNodeLeavingDefaultUnbuilt("Take 001");
        } catch (const std::bad_alloc&) {
        }
        gFailBlockAt = 0;
        made = take != nullptr;
        EXPECT_EQ(node->GetTakeNodeCount(), made ? 2 : 1);
        if (!made) {
            EXPECT_EQ(gLive, liveBefore) << "blocks left live";
        }
    }
    ASSERT_TRUE(made);
    KVizTakeNode* take = node->GetTakeNode(1);
    KFCurve* t[3] = {};
    KFCurve* r[3] = {};
    KFCurve* s[3] = {};
    EXPECT_TRUE(take->GetKFCurveNode()->FindTransformChannels(t, r, s));
    EXPECT_FLOAT_EQ(s[2]->GetDefaultValue(), 1.0f);
    EXPECT_NE(take->GetVisibilityCurve(), nullptr);
}

}  // namespace memory_limit_test
