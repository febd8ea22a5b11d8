// The SDK's readers and writers on a scene the caller owns while memory runs out for good: every
// allocation from the N-th on fails, through the read or write, the importer's or exporter's
// teardown and the manager's. Each run, in a child process, must end: a read fails or gives the
// whole file, a write fails leaving the earlier file as it was or writes the whole file, and the
// teardown that follows needs no memory. Reads into a scene holding the caller's objects, through
// the importer and the registry's route, with memory short from N on or the N-th allocation alone
// failed, leave that scene as it was when they fail. A first test fails each allocation of the first
// manager's registration of classes and data types in turn: a manager that cannot register
// them all is not made. The program is apart from the other tests because it replaces the
// global allocation functions.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <libxml/xmlmemory.h>

#include "core/object/kclass_registry.h"
#include "core/object/kload_time.h"
#include "core/plug/kplug_connection_list.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/support/kmemory.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_node.h"
#include "scene/kviz_null.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_skeleton.h"

namespace {

// Allocations counted while armed; from the one numbered gFailAt on (0: none) every one fails,
// or that one alone when not persistent.
long gCount = 0;
long gFailAt = 0;
bool gPersistent = true;
bool gCounting = false;

// Allocations of gSizedBytes bytes counted apart while armed; the one numbered gSizedFailAt of
// them (0: none) fails: an object of one class is made by an allocation of its own size, so a
// run can fail the making of one object of that class exactly.
std::size_t gSizedBytes = 0;
long gSizedCount = 0;
long gSizedFailAt = 0;

bool FailsNow(std::size_t size) {
    if (!gCounting) return false;
    ++gCount;
    if (gSizedBytes > 0 && size == gSizedBytes && ++gSizedCount == gSizedFailAt) return true;
    return gFailAt > 0 && (gPersistent ? gCount >= gFailAt : gCount == gFailAt);
}

void* Allocate(std::size_t size) { return FailsNow(size) ? nullptr : std::malloc(size ? size : 1); }
void* ZeroAllocate(std::size_t count, std::size_t size) {
    return FailsNow(count * size) ? nullptr : std::calloc(count ? count : 1, size ? size : 1);
}
void* Reallocate(void* block, std::size_t size) {
    return FailsNow(size) ? nullptr : std::realloc(block, size ? size : 1);
}
// Out of line: the compiler would otherwise pair operator new's blocks with free.
[[gnu::noinline]] void Release(void* block) { std::free(block); }

const KMemoryHooks gPreviousHooks = KMemorySetHooks({&Allocate, &ZeroAllocate, &Reallocate, &Release});

char* DuplicateText(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(Allocate(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}
[[maybe_unused]] const int gXmlHooks = xmlMemSetup(&Release, &Allocate, &Reallocate, &DuplicateText);

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }

namespace persistent_shortage_test {

namespace fs = std::filesystem;

// How a child's run ended; the first two are sound. Not 1: the undefined-behaviour checker exits
// with 1.
enum Outcome {
    eFailedCleanly = 0,
    eWhole = 3,
    eNotReached = 2,
    eEscaped = 10,
    ePartRead = 11,
    eOldFileChanged = 12,
    eFileLeftBehind = 13,
    eWrittenDiffers = 14,
    eCallerSceneChanged = 15,
};

constexpr long kMostRuns = 30;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The caller's scene: a null with a mesh below it, a camera, a spot light and two sibling nulls
// of one name.
void BuildScene(KVizSdkManager& manager, KVizScene* scene) {
    KVizNode* root = scene->GetRootNode();
    KVizNode* group = manager.CreateKVizNode("group");
    root->AddChild(group);
    KVizMesh* mesh = manager.CreateKVizMesh("quad");
    mesh->InitControlPoints(5);
    const double points[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}};
    for (int i = 0; i < 5; ++i) mesh->GetControlPoints()[i] = KVizVec4(points[i][0], points[i][1], 0.0);
    mesh->BeginPolygon();
    for (const int corner : {0, 1, 2, 3}) mesh->AddPolygon(corner);
    mesh->BeginPolygon();
    for (const int corner : {1, 4, 2}) mesh->AddPolygon(corner);
    KVizNode* quad = manager.CreateKVizNode("quad");
    quad->SetNodeAttribute(mesh);
    group->AddChild(quad);
    KVizNode* camera = manager.CreateKVizNode("cam");
    camera->SetNodeAttribute(manager.CreateKVizCamera());
    root->AddChild(camera);
    KVizLight* light = manager.CreateKVizLight();
    light->SetLightType(KVizLight::eSPOT);
    light->SetDefaultConeAngle(30.0);
    KVizNode* spot = manager.CreateKVizNode("spot");
    spot->SetNodeAttribute(light);
    root->AddChild(spot);
    for (int i = 0; i < 2; ++i) root->AddChild(manager.CreateKVizNode("twin"));
}

// The caller's scene of the strict read sweeps: BuildScene's objects, with an ambient light and a
// unit of its own, which reads of some formats set.
void BuildCallersScene(KVizSdkManager& manager, KVizScene* scene) {
    BuildScene(manager, scene);
    scene->GetGlobalLightSettings().SetAmbientColor(KVizColorRGBA(0.25, 0.5, 0.75, 1.0));
    scene->GetGlobalSettings()->SetSystemUnit(KVizUnitScale(2.54));
    KVizSceneInfo* info = KVizSceneInfo::Create(&manager, "");
    info->mTitle = "the caller's";
    scene->SetSceneInfo(info);
}

// What a comparison sees of a scene: every node below the root by name, depth and attribute,
// with a mesh's point and polygon counts; every object of the scene by name; the current take,
// the ambient light and the unit.
std::string Describe(KVizScene* scene) {
    std::ostringstream out;
    std::vector<std::string> objects;
    for (int i = 0; i < scene->GetSrcObjectCount(); ++i) {
        KVizObject* object = scene->GetSrcObject(KClassId(), i);
        objects.push_back(object ? object->GetName() : "(null)");
    }
    std::sort(objects.begin(), objects.end());
    for (const std::string& name : objects) out << "object " << name << '\n';
    out << "take " << scene->GetCurrentTakeName() << " ambient " << scene->GetGlobalLightSettings().GetAmbientColor().GetRed();
    if (KVizGlobalSettings* settings = scene->GetGlobalSettings()) out << " unit " << settings->GetSystemUnit().GetScaleFactor();
    if (KVizSceneInfo* info = scene->GetSceneInfo()) out << " info " << info->mTitle.Buffer();
    out << '\n';
    std::vector<std::pair<KVizNode*, int>> pending{{scene->GetRootNode(), 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        out << std::string(static_cast<std::size_t>(depth), ' ') << node->GetName();
        if (KVizNodeAttribute* attribute = node->GetNodeAttribute()) {
            out << ' ' << attribute->GetAttributeType();
            if (auto* mesh = dynamic_cast<KVizMesh*>(attribute))
                out << ' ' << mesh->GetControlPointsCount() << ' ' << mesh->GetPolygonCount();
        }
        out << '\n';
        for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.emplace_back(node->GetChild(i), depth + 1);
    }
    return out.str();
}

struct Format {
    const char* name;
    int writer;        // the registry's writer entry
    const char* file;  // the extension picks the reader
};

const Format kFormats[] = {
    {"viz6_binary", 0, "scene.viz"}, {"viz6_ascii", 1, "ascii.viz"}, {"viz5_binary", 3, "five.viz"},
    {"viz5_ascii", 4, "five_ascii.viz"}, {"dxf", 5, "scene.dxf"},     {"3ds", 6, "scene.3ds"},
    {"obj", 7, "scene.obj"},           {"dae", 8, "scene.dae"},
};

// The step under way, named when an exception escapes it.
const char* gStep = "";

// A std::bad_alloc out of one of the SDK's calls is its failure, as a C++ caller meets it: the
// caller's own code goes on (the teardown that follows is then swept as well).
template <class Call>
bool FailsOnBadAlloc(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        if (std::getenv("TREVANE_SWEEP_SHOW")) {
            const bool counting = gCounting;
            gCounting = false;
            std::fprintf(stderr, "N=%ld: std::bad_alloc from %s\n", gFailAt, gStep);
            gCounting = counting;
        }
        return false;
    }
}

bool Export(KVizSdkManager& manager, KVizScene* scene, const std::string& path, int writer) {
    gStep = "KVizExporter::Create";
    KVizExporter* exporter = nullptr;
    FailsOnBadAlloc([&] { return (exporter = KVizExporter::Create(&manager, "")) != nullptr; });
    if (!exporter) return false;
    gStep = "KVizExporter::Initialize";
    bool written = FailsOnBadAlloc([&] { return exporter->Initialize(path.c_str()); });
    gStep = "KVizExporter::SetFileFormat";
    written = written && FailsOnBadAlloc([&] { return exporter->SetFileFormat(writer); });
    gStep = "KVizExporter::Export";
    written = written && FailsOnBadAlloc([&] { return exporter->Export(scene); });
    gStep = "KVizExporter::Destroy";
    exporter->Destroy();
    gStep = "";
    return written;
}

// The registry's own route to the reader of the file's extension.
bool ReadThroughRegistry(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    gStep = "the registry's route";
    const bool read = FailsOnBadAlloc([&] {
        const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
        int index = -1;
        if (!registry || !registry->DetectReaderForFileName(path.c_str(), index) || index < 0) return false;
        std::unique_ptr<KVizReader> reader = registry->CreateReader(&manager, nullptr, index);
        if (!reader || !reader->FileOpen(path.c_str())) return false;
        KVizStreamOptions* options = reader->GetReadOptions(true);
        const bool whole = options && reader->Read(scene, options);
        if (options) options->Destroy();
        return whole;
    });
    gStep = "";
    return read;
}

bool Import(KVizSdkManager& manager, KVizScene* scene, const std::string& path) {
    gStep = "KVizImporter::Create";
    KVizImporter* importer = nullptr;
    FailsOnBadAlloc([&] { return (importer = KVizImporter::Create(&manager, "")) != nullptr; });
    if (!importer) return false;
    gStep = "KVizImporter::Initialize";
    bool read = FailsOnBadAlloc([&] { return importer->Initialize(path.c_str()); });
    gStep = "KVizImporter::Import";
    read = read && FailsOnBadAlloc([&] { return importer->Import(scene); });
    gStep = "KVizImporter::Destroy";
    importer->Destroy();
    gStep = "";
    return read;
}

// Runs the work in a child with the failures armed from failAt; what it answered, or minus the
// signal that ended it. A sweep's warm-up runs it in this process instead, through the same calls.
template <class Work>
int InChild(long failAt, Work work, bool inThisProcess = false) {
    std::fflush(nullptr);
    const pid_t child = inThisProcess ? 0 : ::fork();
    if (child < 0) return -1000;
    if (child == 0) {
        gFailAt = failAt;
        int outcome = eEscaped;
        try {
            outcome = work();
        } catch (const std::exception& error) {
            gCounting = false;
            if (std::getenv("TREVANE_SWEEP_SHOW")) {
                std::fprintf(stderr, "N=%ld: %s escaped from %s\n", failAt, error.what(), gStep);
            }
        } catch (...) {
            gCounting = false;
        }
        if (inThisProcess) {
            gFailAt = 0;
            return outcome;
        }
        ::_exit(outcome);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1000;
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

// An undisturbed run in a child, so that this process stays as it was: the work answers the
// allocations it counted and the tables it left, as "count tables".
template <class Work>
bool ReferenceInChild(Work work, long& allocations, std::string& tables) {
    int pipe[2];
    if (::pipe(pipe) != 0) return false;
    const int outcome = InChild(0, [&] {
        const std::string text = work();
        const ssize_t written = ::write(pipe[1], text.c_str(), text.size());
        return written > 0 ? eWhole : eEscaped;
    });
    ::close(pipe[1]);
    char buffer[256] = {};
    const ssize_t got = ::read(pipe[0], buffer, sizeof buffer - 1);
    ::close(pipe[0]);
    if (outcome != eWhole || got <= 0) return false;
    std::istringstream in(buffer);
    in >> allocations;
    std::getline(in >> std::ws, tables);
    return true;
}

// How a read sweep reads: through the importer or the registry's route, into an empty scene or
// one holding the caller's objects, which a failed read must leave as they were.
struct ReadWay {
    bool strict;
    bool registry;
};

// Reads the file as the way says into a new scene of the manager.
bool ReadInto(KVizSdkManager& manager, KVizScene* scene, const std::string& path, ReadWay way) {
    return way.registry ? ReadThroughRegistry(manager, scene, path) : Import(manager, scene, path);
}

// A read into the caller's scene; the manager goes under the same shortage.
Outcome ReadRun(const std::string& path, const std::string& whole, ReadWay way) {
    auto* manager = new KVizSdkManager;
    KVizScene* scene = manager->CreateKVizScene();
    if (way.strict) BuildCallersScene(*manager, scene);
    const std::string before = Describe(scene);
    const bool strict = way.strict;
    gCount = 0;
    gCounting = true;
    const bool read = ReadInto(*manager, scene, path, way);
    gCounting = false;
    const long reached = gCount;
    const std::string after = Describe(scene);
    gCounting = true;
    delete manager;
    gCounting = false;
    if (gFailAt > 0 && reached < gFailAt) return eNotReached;
    if (read) return after == whole ? eWhole : ePartRead;
    if (strict && after != before) {
        if (std::getenv("TREVANE_SWEEP_SHOW"))
            std::fprintf(stderr, "N=%ld: before\n%s\nafter\n%s\n", gFailAt, before.c_str(), after.c_str());
        return eCallerSceneChanged;
    }
    return eFailedCleanly;
}

// A write of the caller's scene over an earlier file.
Outcome WriteRun(const std::string& folder, const std::string& path, int writer, std::size_t wholeSize,
                 const std::vector<std::string>& entriesAfter, bool strict) {
    const std::string earlier = "the earlier file";
    std::ofstream(path, std::ios::binary) << earlier;
    const std::vector<std::string> entriesBefore = FolderEntries(folder);
    auto* manager = new KVizSdkManager;
    KVizScene* scene = manager->CreateKVizScene();
    BuildScene(*manager, scene);
    const std::string before = Describe(scene);
    gCount = 0;
    gCounting = true;
    const bool written = Export(*manager, scene, path, writer);
    gCounting = false;
    const long reached = gCount;
    const std::string after = Describe(scene);
    gCounting = true;
    delete manager;
    gCounting = false;
    if (gFailAt > 0 && reached < gFailAt) return eNotReached;
    if (strict && after != before) return eCallerSceneChanged;
    if (written) {
        // Of the same size: the files carry the time they were written.
        if (ReadBytes(path).size() != wholeSize) return eWrittenDiffers;
        return FolderEntries(folder) == entriesAfter ? eWhole : eFileLeftBehind;
    }
    if (ReadBytes(path) != earlier) return eOldFileChanged;
    return FolderEntries(folder) == entriesBefore ? eFailedCleanly : eFileLeftBehind;
}

class PersistentShortage : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trevane_sdk_shortage_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(mFolder, ignored);
    }

    // Every N from 1 in even steps, each in a child; the unsound outcomes by N. `clear` puts back
    // after the warm-up what the children must find as the reference left it.
    template <class Run, class Clear>
    void Sweep(long allocations, Run run, Clear clear) {
        ASSERT_GT(allocations, 0);
        const long step = std::max(1L, allocations / kMostRuns);
        std::vector<std::pair<int, long>> faults;
        long runs = 0;
        // TREVANE_SWEEP_AT starts the sweep at that N, for a closer look at one failure point.
        const long from = std::getenv("TREVANE_SWEEP_AT") ? std::atol(std::getenv("TREVANE_SWEEP_AT")) : 1;
        // The sanitizer keeps the stack of every allocation and release in a table that the
        // children share with this process: a stack first met in a child costs it a page copy.
        // The stacks near the run's top name the calls that led to it, which differ between the
        // reference and a child's run; so the first pass, N = 0, runs the work once without a
        // failure in this process, through the very calls a child's run makes, and the children
        // find those stacks recorded. Its outcome is not judged: the reference was, and a text file
        // written at another time may differ in size (it carries the time).
        for (long n = 0;; n = n == 0 ? from : n + step) {
            const bool warmUp = n == 0;
            const int outcome = InChild(n, run, warmUp);
            if (warmUp) {
                clear();
                continue;
            }
            if (outcome == eNotReached) break;
            ++runs;
            if (outcome != eFailedCleanly && outcome != eWhole) faults.emplace_back(outcome, n);
        }
        std::ostringstream report;
        for (std::size_t i = 0; i < faults.size() && i < 12; ++i)
            report << " outcome " << faults[i].first << " at N=" << faults[i].second << ';';
        EXPECT_TRUE(faults.empty()) << GetParam().name << ": " << faults.size() << " of " << runs << " runs ("
                                    << allocations << " allocations, step " << step << "):" << report.str();
    }

    // persistent: every allocation from N on fails, else the N-th alone.
    void SweepRead(ReadWay way, bool persistent = true) {
        const std::string path = mFolder + "/" + GetParam().file;
        std::string whole;
        long allocations = 0;
        {
            KVizSdkManager manager;
            KVizScene* scene = manager.CreateKVizScene();
            BuildScene(manager, scene);
            ASSERT_TRUE(Export(manager, scene, path, GetParam().writer));
            KVizScene* read = manager.CreateKVizScene();
            if (way.strict) BuildCallersScene(manager, read);
            gCount = 0;
            gCounting = true;
            const bool imported = ReadInto(manager, read, path, way);
            gCounting = false;
            allocations = gCount;
            ASSERT_TRUE(imported);
            whole = Describe(read);
        }
        gPersistent = persistent;
        Sweep(allocations, [&] { return ReadRun(path, whole, way); }, [] {});
        gPersistent = true;
    }

    void SweepWrite(bool strict) {
        const std::string folder = mFolder + "/write";
        fs::create_directories(folder);
        const std::string path = folder + "/" + GetParam().file;
        std::size_t wholeSize = 0;
        std::vector<std::string> entriesAfter;
        long allocations = 0;
        {
            KVizSdkManager manager;
            KVizScene* scene = manager.CreateKVizScene();
            BuildScene(manager, scene);
            std::ofstream(path, std::ios::binary) << "the earlier file";
            gCount = 0;
            gCounting = true;
            const bool written = Export(manager, scene, path, GetParam().writer);
            gCounting = false;
            allocations = gCount;
            ASSERT_TRUE(written);
            wholeSize = ReadBytes(path).size();
            entriesAfter = FolderEntries(folder);
        }
        // The folder empty again, so that a file a failed write leaves behind is seen.
        const auto clear = [&] {
            for (const std::string& name : entriesAfter) fs::remove(fs::path(folder) / name);
        };
        clear();
        const auto write = [&] {
            return WriteRun(folder, path, GetParam().writer, wholeSize, entriesAfter, strict);
        };
        Sweep(allocations, write, clear);
    }

    std::string mFolder;
};

TEST_P(PersistentShortage, ReadFailsOrIsWhole) { SweepRead({false, false}); }

TEST_P(PersistentShortage, WriteFailsKeepingTheEarlierFileOrIsWhole) { SweepWrite(false); }

// The same sweeps into a scene holding the caller's objects, by the importer and by the
// registry's route, with memory short from N on and with the N-th allocation alone failed: a
// failed read leaves the caller's scene as it was, and a write keeps its names too.
TEST_P(PersistentShortage, ReadLeavesTheCallersSceneAsItWas) { SweepRead({true, false}); }

TEST_P(PersistentShortage, ReadWithOneFailedAllocationLeavesTheCallersSceneAsItWas) {
    SweepRead({true, false}, false);
}

TEST_P(PersistentShortage, ReadThroughTheRegistryLeavesTheCallersSceneAsItWas) { SweepRead({true, true}); }

TEST_P(PersistentShortage, ReadThroughTheRegistryWithOneFailedAllocationLeavesTheCallersSceneAsItWas) {
    SweepRead({true, true}, false);
}

TEST_P(PersistentShortage, WriteLeavesTheCallersSceneAsItWas) { SweepWrite(true); }

INSTANTIATE_TEST_SUITE_P(Formats, PersistentShortage, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// Each allocation of the first manager's registration failed in turn (the load sequence having
// run), in a process where no manager was made before: the manager is made with every class and data type, or not at all,
// and the next one completes the tables.
TEST(FirstManagerRegistration, AFailedRegistrationIsNeverTakenForAWholeOne) {
    if (KVizSdkManagerBase::GetManagerCount() > 0 || KVizDataTypeMapCount() > 0) {
        GTEST_SKIP() << "needs a process where no manager was made yet";
    }
    const auto tables = [] {
        int classes = 0;
        for (int i = 0; i < KVizGetStandardClassCount(); ++i) {
            const KClassId* handle = KVizStandardClassId(KVizGetStandardClassName(i));
            if (handle && handle->IsValid()) ++classes;
        }
        return std::to_string(classes) + " classes, " + std::to_string(KVizDataTypeMapCount()) + " data types";
    };
    // The reference, in a child: this process must stay without a manager.
    long allocations = 0;
    std::string whole;
    ASSERT_TRUE(ReferenceInChild(
        [&] {
            // The load sequence (the class list, load-time records) runs before: only the
            // manager's own registration is swept.
            KVizSdkInitialize();
            gCount = 0;
            gCounting = true;
            { KVizSdkManager manager; }
            gCounting = false;
            return std::to_string(gCount) + " " + tables();
        },
        allocations, whole));
    ASSERT_GT(allocations, 0);
    // The load sequence runs here once, before the children, as it ran in the reference's child
    // before its count: each child finds it done rather than running it again, and still no
    // manager is made here.
    ASSERT_TRUE(KVizSdkInitialize());
    std::vector<std::pair<long, int>> wrong;
    for (long n = 1; n <= allocations; ++n) {
        const int outcome = InChild(n, [&] {
            gPersistent = false;
            gCount = 0;
            gCounting = true;
            // One allocation fails, not every one from it on: the registration goes on past it.
            bool made = true;
            try {
                KVizSdkManager manager;
                gCounting = false;
                if (tables() != whole) return ePartRead;
            } catch (const std::bad_alloc&) {
                made = false;
            }
            gCounting = false;
            gFailAt = 0;
            // The next manager, with memory enough, completes what the first could not.
            { KVizSdkManager manager; }
            if (tables() != whole) return ePartRead;
            return made ? eWhole : eFailedCleanly;
        });
        if (outcome != eWhole && outcome != eFailedCleanly) wrong.emplace_back(n, outcome);
    }
    std::ostringstream report;
    for (std::size_t i = 0; i < wrong.size() && i < 12; ++i)
        report << " outcome " << wrong[i].second << " at N=" << wrong[i].first << ';';
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << allocations << " points (expected " << whole
                               << "):" << report.str();
}

// The load sequence (the class list among its steps) and the first manager's registration, each
// allocation failed in turn, reached the way a program reaches them: through the library's load
// (KVizSdkInitialize, then a manager once memory is back) or through the first manager alone.
// The load or the manager fails, or every class is listed and registered; the next manager, with
// memory enough, completes the tables.
struct LoadRoute {
    const char* name;
    bool throughLibraryLoad;
};

class LoadSequence : public ::testing::TestWithParam<LoadRoute> {};

TEST_P(LoadSequence, AFailedClassListIsNeverTakenForAWholeOne) {
    if (KVizSdkManagerBase::GetManagerCount() > 0 || KVizDataTypeMapCount() > 0 || KVizSdkIsLoaded()) {
        GTEST_SKIP() << "needs a process where the SDK was not loaded yet";
    }
    const bool library = GetParam().throughLibraryLoad;
    const auto tables = [] {
        int classes = 0;
        for (int i = 0; i < KVizGetStandardClassCount(); ++i) {
            const KClassId* handle = KVizStandardClassId(KVizGetStandardClassName(i));
            if (handle && handle->IsValid()) ++classes;
        }
        return std::to_string(KVizGetStandardClassCount()) + " listed, " + std::to_string(classes) + " classes, " +
               std::to_string(KVizDataTypeMapCount()) + " data types";
    };
    // What the load answers (or the manager's being made) while the failures are armed; the
    // tables it leaves must then be whole.
    const auto first = [library] {
        if (library) return KVizSdkInitialize();
        KVizSdkManager manager;
        return true;
    };
    // The load's own allocations are swept, and for the manager's route a few of its registration
    // past them (FirstManagerRegistration sweeps the rest).
    long allocations = 0;
    std::string whole;
    ASSERT_TRUE(ReferenceInChild(
        [&] {
            gCount = 0;
            gCounting = true;
            KVizSdkInitialize();
            gCounting = false;
            const long load = gCount;
            { KVizSdkManager manager; }
            return std::to_string(library ? load : load + 20) + " " + tables();
        },
        allocations, whole));
    ASSERT_GT(allocations, 0);
    std::vector<std::pair<long, int>> wrong;
    for (long n = 1; n <= allocations; ++n) {
        const int outcome = InChild(n, [&] {
            gPersistent = false;
            gCount = 0;
            gCounting = true;
            bool succeeded = false;
            try {
                succeeded = first();
            } catch (const std::bad_alloc&) {
                succeeded = false;
            }
            gCounting = false;
            gFailAt = 0;
            // A load that answers success has listed every class; a manager made has them all.
            if (succeeded && library && tables().rfind(whole.substr(0, whole.find(',')), 0) != 0) return ePartRead;
            if (succeeded && !library && tables() != whole) return ePartRead;
            { KVizSdkManager manager; }
            if (tables() != whole) return ePartRead;
            return succeeded ? eWhole : eFailedCleanly;
        });
        if (outcome != eWhole && outcome != eFailedCleanly) wrong.emplace_back(n, outcome);
    }
    std::ostringstream report;
    for (std::size_t i = 0; i < wrong.size() && i < 12; ++i)
        report << " outcome " << wrong[i].second << " at N=" << wrong[i].first << ';';
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << allocations << " points (expected " << whole
                               << "):" << report.str();
}

INSTANTIATE_TEST_SUITE_P(Routes, LoadSequence,
                         ::testing::Values(LoadRoute{"library_load", true}, LoadRoute{"first_manager", false}),
                         [](const ::testing::TestParamInfo<LoadRoute>& info) { return std::string(info.param.name); });

// Whether work throws with every allocation failing, from the first one it makes.
template <class Work>
bool ThrowsWithNoMemoryLeft(Work work) {
    bool threw = false;
    gFailAt = 1;
    gCount = 0;
    gCounting = true;
    try {
        work();
    } catch (...) {
        threw = true;
    }
    gCounting = false;
    gFailAt = 0;
    return threw;
}

// A long connection list (a scene's hub) losing entries out of order, with no memory left: the
// removals are those of a teardown, which must neither throw nor need memory.
TEST(TeardownWithoutMemory, ALongConnectionListLosesEntriesInAnyOrder) {
    // Stand-ins for plugs: the list keeps and compares their addresses only.
    static std::uint64_t places[200];
    std::vector<KPlug*> expected;
    KPlugConnectionList list;
    for (std::uint64_t& place : places) {
        auto* plug = reinterpret_cast<KPlug*>(&place);
        list.Insert(-1, plug, 0);
        expected.push_back(plug);
    }
    EXPECT_FALSE(ThrowsWithNoMemoryLeft([&] {
        for (const int index : {100, 20, 150, 3, 60, 61, 0, 120, 7, 90}) {
            list.RemoveAt(index);
            expected.erase(expected.begin() + index);
        }
    }));
    ASSERT_EQ(list.GetCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list.GetPlug(i), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(list.FindLast(expected[5]), 5);
}

// A long list's last appends are entered in its per-plug map only when it is next looked at; a
// removal with no memory left to enter them goes on without the map, and the list answers as
// before: a plug listed both before and among those appends keeps its earlier entry.
TEST(TeardownWithoutMemory, ALongListLosesEntriesItsMapHasNotEnteredYet) {
    static std::uint64_t places[110];
    const auto plug = [](std::size_t i) { return reinterpret_cast<KPlug*>(&places[i]); };
    std::vector<KPlug*> expected;
    KPlugConnectionList list;
    const auto append = [&](std::size_t i) {
        list.Insert(-1, plug(i), 0);
        expected.push_back(plug(i));
    };
    for (std::size_t i = 0; i < 60; ++i) append(i);
    ASSERT_EQ(list.FindLast(plug(3)), 3);
    for (std::size_t i = 60; i < 106; ++i) append(i);
    for (const std::size_t again : {3, 10, 70}) append(again);
    EXPECT_FALSE(ThrowsWithNoMemoryLeft([&] {
        for (const int index : {106, 5, 80, 0}) {
            list.RemoveAt(index);
            expected.erase(expected.begin() + index);
        }
    }));
    ASSERT_EQ(list.GetCount(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < 110; ++i) {
        const auto last = std::find(expected.rbegin(), expected.rend(), plug(i));
        const int index =
            last == expected.rend() ? -1 : static_cast<int>(expected.rend() - last) - 1;
        EXPECT_EQ(list.FindLast(plug(i)), index) << "plug " << i;
    }
}

// A COLLADA visual scene instanced twice is copied for each instance: the copies' attributes
// (null, mesh, skeleton, camera, light) are made while the scene is merged, after every node of
// the document has been read, and a mesh two nodes instance is copied for the first of them
// while it is read. An attribute that cannot be made there fails the read, which leaves the
// caller's scene as it was; a read that ends well has every node with its attribute. Each object
// of the class made through the read is failed alone in turn (the allocations of its size are
// few), so the copies' are among them whatever the read makes before.
class ColladaCopies : public ::testing::TestWithParam<std::pair<const char*, std::size_t>> {};

TEST_P(ColladaCopies, AnAttributeThatCannotBeMadeFailsTheReadLeavingTheCallersScene) {
    char pattern[] = "/tmp/trevane_dae_copies_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string path = folder + "/twice.dae";
    // A null over a mesh node and a joint, a second node of the same mesh, a camera and a light.
    std::ofstream(path, std::ios::binary)
        << "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/"
           "COLLADASchema\" version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>"
           "<library_geometries><geometry id=\"g\"><mesh>"
           "<source id=\"p\"><float_array id=\"a\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>"
           "<technique_common><accessor source=\"#a\" count=\"3\" stride=\"3\"><param "
           "name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
           "type=\"float\"/></accessor></technique_common></source><vertices id=\"v\"><input "
           "semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"1\"><input "
           "semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles></mesh>"
           "</geometry></library_geometries><library_cameras><camera id=\"cam\"><optics>"
           "<technique_common><orthographic><ymag>4</ymag><znear>2</znear></orthographic>"
           "</technique_common></optics></camera></library_cameras><library_lights><light "
           "id=\"lamp\"><technique_common><point><color>1 1 1</color></point></technique_common>"
           "</light></library_lights><library_visual_scenes><visual_scene id=\"vs\">"
           "<node id=\"group\"><node id=\"tri\"><instance_geometry url=\"#g\"/></node>"
           "<node id=\"bone\" type=\"JOINT\"/></node><node id=\"other\"><translate>1 2 3"
           "</translate><instance_geometry url=\"#g\"/></node><node id=\"eye\"><instance_camera "
           "url=\"#cam\"/></node><node id=\"bulb\"><instance_light url=\"#lamp\"/></node>"
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene "
           "url=\"#vs\"/><instance_visual_scene url=\"#vs\"/></scene></COLLADA>\n";
    const ReadWay way{true, false};
    gSizedBytes = GetParam().second;
    std::string whole;
    long made = 0;
    {
        KVizSdkManager manager;
        KVizScene* scene = manager.CreateKVizScene();
        BuildCallersScene(manager, scene);
        gCount = 0;
        gSizedCount = 0;
        gSizedFailAt = 0;
        gCounting = true;
        const bool read = ReadInto(manager, scene, path, way);
        gCounting = false;
        made = gSizedCount;
        ASSERT_TRUE(read);
        whole = Describe(scene);
    }
    // At least the document's own null or mesh and one copy for each instance.
    EXPECT_GE(made, 3) << GetParam().first;
    std::vector<std::pair<int, long>> faults;
    long failed = 0;
    for (long k = 1; k <= made; ++k) {
        const int outcome = InChild(0, [&] {
            gSizedCount = 0;
            gSizedFailAt = k;
            const Outcome run = ReadRun(path, whole, way);
            return gSizedCount < k ? eNotReached : run;
        });
        // Objects the first read of the process made once (this one's) are not made again.
        if (outcome == eNotReached) break;
        if (outcome == eFailedCleanly) ++failed;
        if (outcome != eFailedCleanly && outcome != eWhole) faults.emplace_back(outcome, k);
    }
    gSizedBytes = 0;
    gSizedFailAt = 0;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    std::ostringstream report;
    for (const auto& [outcome, k] : faults) {
        report << " outcome " << outcome << " at object " << k << ';';
    }
    EXPECT_TRUE(faults.empty()) << GetParam().first << ":" << report.str();
    // The copies' objects are made by the read: failing one of them cannot give a whole read.
    EXPECT_GT(failed, 0) << GetParam().first;
}

INSTANTIATE_TEST_SUITE_P(Attributes, ColladaCopies,
                         ::testing::Values(std::make_pair("null", sizeof(KVizNull)),
                                           std::make_pair("mesh", sizeof(KVizMesh)),
                                           std::make_pair("skeleton", sizeof(KVizSkeleton)),
                                           std::make_pair("camera", sizeof(KVizCamera)),
                                           std::make_pair("light", sizeof(KVizLight))),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace persistent_shortage_test
