// One failed allocation at each point of a command: the N-th allocation counted from the
// command's start fails, for every N the command makes (or every k-th, past a count the suite can
// afford). Each run, in a child process, must end in an error the host was told of, with its
// scene, settings and old file as they were, or in a success equal to an undisturbed run. The
// program is apart from the other tests because it replaces the global allocation functions.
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
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

// The sanitizers' runtime prints a stack on request. A build without it (Release) has no such
// function: the weak name stays null there and no stack is printed.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

#include <libxml/xmlmemory.h>

#include "core/support/kmemory.h"
#include "platform/halvex/halvex_fcurve.h"
#include "platform/halvex/halvex_geometry.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/export/export_converter.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/tests/plugin_host.h"
#include "scene_description.h"

namespace {

// Allocations counted since the command began; the one numbered gFailAt fails (0: none does),
// or, in the persistent mode, every one from it on to the command's end, as in a real shortage.
// Only those of at least gLeastSize bytes count.
long gCount = 0;
long gFailAt = 0;
bool gPersistent = false;
bool gCounting = false;
std::size_t gLeastSize = 0;

// Set for a closer look at one N: where its allocation fails.
bool gShowFailure = false;

bool FailsNow(std::size_t size) {
    if (!gCounting || size < gLeastSize) return false;
    ++gCount;
    if (gFailAt <= 0 || gCount < gFailAt || (gCount > gFailAt && !gPersistent)) return false;
    if (gShowFailure && gCount == gFailAt && __sanitizer_print_stack_trace) {
        __sanitizer_print_stack_trace();
    }
    return true;
}

void* Allocate(std::size_t size) { return FailsNow(size) ? nullptr : std::malloc(size ? size : 1); }
void* ZeroAllocate(std::size_t count, std::size_t size) {
    return FailsNow(count * size) ? nullptr : std::calloc(count ? count : 1, size ? size : 1);
}
void* Reallocate(void* block, std::size_t size) { return FailsNow(size) ? nullptr : std::realloc(block, size ? size : 1); }
// Out of line: the compiler would otherwise pair operator new's blocks with free.
[[gnu::noinline]] void Release(void* block) { std::free(block); }

const KMemoryHooks gPreviousHooks = KMemorySetHooks({&Allocate, &ZeroAllocate, &Reallocate, &Release});

// libxml2's blocks too: the COLLADA reader and writer build their documents with them.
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

namespace failed_allocation_sweep_test {

using Halvex::CValue;
namespace fs = std::filesystem;

// How a child's run ended. The first two are sound; the sweep ends at the first N the command
// never reaches.
enum Outcome {
    eFailedCleanly = 0,
    // Not 1: a process ended by the undefined-behaviour checker exits with 1.
    eSucceeded = 3,
    eNotReached = 2,
    eNoMessage = 10,
    eSceneChanged = 11,
    eSettingsChanged = 12,
    eOldFileChanged = 13,
    eFileLeftBehind = 14,
    eSuccessDiffers = 15,
    eEscaped = 16,
    eVagueMessage = 17,
};

// At most this many runs per command: past it, N goes in steps. TREVANE_SWEEP_STEP sets the step
// (1 for every N) and TREVANE_SWEEP_AT runs that one N, for a closer look. A persistent shortage
// ends every run early, so fewer points, spread evenly, show its faults.
constexpr long kMostRuns = 120;
constexpr long kMostPersistentRuns = 40;

long EnvironmentNumber(const char* name) {
    const char* text = std::getenv(name);
    return text ? std::atol(text) : 0;
}

std::unique_ptr<SceneConverter> BothPasses(bool import, bool silent) {
    if (import) return std::make_unique<ImportConverter>(silent);
    return std::make_unique<ExportConverter>(silent);
}

// In one read of the file's size: every child reads the old file back, and a character at a time
// the sanitized build takes long over a large one.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the comparison of a success sees of the host: every object with its type, place, point
// and polygon counts and position, the materials of the scene.
std::string HostFingerprint() {
    std::ostringstream out;
    Halvex::X3DObject root = Halvex::Application().GetActiveSceneRoot();
    Halvex::CRefArray objects = root.FindChildren();
    for (long i = 0; i < objects.GetCount(); ++i) {
        Halvex::X3DObject object(objects.GetItem(i));
        out << object.GetFullName().GetAsciiString() << ' ' << object.GetType().GetAsciiString() << ' '
            << static_cast<double>(object.GetParameterValue(L"posx"));
        Halvex::Geometry geometry = object.GetActivePrimitive().GetGeometry();
        if (geometry.IsValid()) out << ' ' << geometry.GetPointCount() << ' ' << geometry.GetFacetCount();
        out << '\n';
    }
    out << "materials " << Halvex::Host::Materials().GetCount() << '\n';
    return out.str();
}

// What a failure must leave as it was: the runner's dump of the scene (every object with its
// values, animation, geometry, materials and constraints, its poses at a few frames) besides the
// above.
std::string HostScene() { return HostSceneText({0.0, 1.0, 5.0, 10.0}) + HostFingerprint(); }

std::string HostSettings() {
    std::ostringstream out;
    out << static_cast<bool>(RunCommand(L"GetUserPref", Args(CValue(L"HX3D_NODETRANSFORM_CHILD_COMPENSATE"))));
    Halvex::Property play = Halvex::Application().GetActiveProject().GetPlayControl();
    for (const wchar_t* name : {L"In", L"Out", L"Current"}) out << ' ' << static_cast<double>(play.GetParameterValue(name));
    return out.str();
}

// A small scene with something of each kind the passes convert.
void BuildScene() {
    Halvex::X3DObject root = Halvex::Application().GetActiveSceneRoot();
    Halvex::X3DObject group = root.AddNull(L"group");
    Halvex::X3DObject quad = group.AddPolygonMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}},
                                                  {4, 0, 1, 2, 3, 3, 1, 4, 2}, L"quad");
    quad.AddMaterial(L"Phong", false, L"paint");
    Halvex::CRef curve;
    group.GetParameter(L"posx").AddFCurve(20, curve);
    Halvex::FCurve(curve).SetKeys(std::vector<double>{1.0, 10.0}, std::vector<double>{0.0, 3.0});
    root.AddCamera(L"Camera", L"cam");
    root.AddLight(L"Light_Point", false, L"lamp");
}

// The host as each run finds it: the plug-in loaded, an object of the user's in the scene, merge
// import, play values of its own.
void PrepareHost() {
    ASSERT_TRUE(LoadFreshHost());
    SetSceneConverterFactory(&BothPasses);
    Halvex::Application().GetActiveSceneRoot().AddNull(L"users_own");
    RunCommand(L"VIZImportMode", Args(CValue(1L)));
    Halvex::Application().GetActiveProject().GetPlayControl().GetParameter(L"In").PutValue(CValue(5.0));
    Halvex::Host::ClearLog();
}

bool RunFileCommand(const wchar_t* command, const std::string& path) {
    Halvex::CStatus status;
    const CValue returned = RunCommand(command, Args(CValue(Halvex::CString::FromUtf8(path))), &status);
    return status.Succeeded() && static_cast<bool>(returned);
}

using Callback = Halvex::CStatus (*)(Halvex::CRef&);

struct Sweep {
    const char* name;
    const wchar_t* command;  // by its script name
    Callback execute;        // its callback, which the count starts with
    bool exports;
    std::string path;    // the file the command reads or writes
    std::string folder;  // where it lies, with nothing else
};

// The command's callback as the host calls it, its arguments made beforehand: only what the
// plug-in allocates is counted, not the host's own bookkeeping around the call.
bool RunCounted(const Sweep& sweep) {
    Halvex::Command command = Halvex::Application().GetCommandByScriptingName(sweep.command);
    Halvex::CValueArray arguments;
    const auto& definitions = command.GetArguments();
    for (std::size_t i = 0; i < definitions.size(); ++i)
        arguments.Add(i == 0 ? CValue(Halvex::CString::FromUtf8(sweep.path)) : definitions[i].defaultValue);
    Halvex::Context context = Halvex::Context::Create(command);
    context.PutAttribute(L"Arguments", CValue(arguments));
    Halvex::CRef ref = context;
    gCount = 0;
    gCounting = true;
    const Halvex::CStatus status = sweep.execute(ref);
    gCounting = false;
    return status.Succeeded() && static_cast<bool>(context.GetAttribute(L"ReturnValue"));
}

struct Expected {
    std::string sceneBefore, sceneAfter, settings, fileBefore, fileAfter;
    // The folder before the command, and after it succeeded (an OBJ export adds its material file).
    std::vector<std::string> entries, entriesAfter;
    long allocations = 0;
};

// The command once without a failure: what a run that succeeds must leave.
Expected Reference(const Sweep& sweep) {
    Expected expected;
    expected.sceneBefore = HostScene();
    expected.settings = HostSettings();
    expected.fileBefore = ReadBytes(sweep.path);
    expected.entries = FolderEntries(sweep.folder);
    const bool succeeded = RunCounted(sweep);
    EXPECT_TRUE(succeeded) << sweep.name;
    expected.allocations = gCount;
    expected.sceneAfter = HostFingerprint();
    expected.fileAfter = ReadBytes(sweep.path);
    expected.entriesAfter = FolderEntries(sweep.folder);
    return expected;
}

// A command that failed with no memory left to its end: telling the user runs host commands,
// which need memory of the host's own, so the log is not asked for. The host's scene and
// settings, and the old file, must be as they were, with nothing else in the file's folder.
Outcome PersistentOutcome(const Sweep& sweep, const Expected& expected) {
    if (HostSettings() != expected.settings) {
        if (gShowFailure) std::fprintf(stderr, "settings before: %s\nafter: %s\n", expected.settings.c_str(), HostSettings().c_str());
        return eSettingsChanged;
    }
    if (HostScene() != expected.sceneBefore) {
        if (gShowFailure) std::fprintf(stderr, "before:\n%s\nafter:\n%s\n", expected.sceneBefore.c_str(), HostScene().c_str());
        return eSceneChanged;
    }
    if (ReadBytes(sweep.path) != expected.fileBefore) return eOldFileChanged;
    return FolderEntries(sweep.folder) == expected.entries ? eFailedCleanly : eFileLeftBehind;
}

Outcome RunFailing(const Sweep& sweep, const Expected& expected, long failAt) {
    bool succeeded = false;
    gFailAt = failAt;
    try {
        succeeded = RunCounted(sweep);
    } catch (const std::exception& error) {
        gCounting = false;
        std::fprintf(stderr, "N=%ld: %s out of the command\n", failAt, error.what());
        return eEscaped;
    } catch (...) {
        gCounting = false;
        return eEscaped;
    }
    gFailAt = 0;
    if (gCount < failAt) return eNotReached;
    if (gPersistent && !succeeded) return PersistentOutcome(sweep, expected);
    if (HostSettings() != expected.settings) return eSettingsChanged;
    if (succeeded) {
        if (HostFingerprint() != expected.sceneAfter) {
            if (gShowFailure) std::fprintf(stderr, "before:\n%s\nafter:\n%s\n", expected.sceneAfter.c_str(), HostFingerprint().c_str());
            return eSuccessDiffers;
        }
        // Of the same size: the files carry the time they were written.
        if (sweep.exports && ReadBytes(sweep.path).size() != expected.fileAfter.size()) return eSuccessDiffers;
        return FolderEntries(sweep.folder) == expected.entriesAfter ? eSucceeded : eFileLeftBehind;
    }
    if (Halvex::Host::Log().empty()) return eNoMessage;
    // The reason reaches the user, not only that something went wrong.
    for (const Halvex::Host::LogEntry& entry : Halvex::Host::Log())
        if (std::string(entry.text.GetAsciiString()).find("Unidentified error") != std::string::npos) return eVagueMessage;
    if (HostScene() != expected.sceneBefore) {
        if (gShowFailure) std::fprintf(stderr, "before:\n%s\nafter:\n%s\n", expected.sceneBefore.c_str(), HostScene().c_str());
        return eSceneChanged;
    }
    if (ReadBytes(sweep.path) != expected.fileBefore) return eOldFileChanged;
    if (FolderEntries(sweep.folder) != expected.entries) {
        if (gShowFailure)
            for (const std::string& name : FolderEntries(sweep.folder)) std::fprintf(stderr, "in the folder: %s\n", name.c_str());
        return eFileLeftBehind;
    }
    return eFailedCleanly;
}

// The folder as each run finds it: a run that succeeded before has replaced the old file.
void RestoreFolder(const Sweep& sweep, const Expected& expected) {
    std::ofstream(sweep.path, std::ios::binary) << expected.fileBefore;
    for (const std::string& name : FolderEntries(sweep.folder))
        if (!std::binary_search(expected.entries.begin(), expected.entries.end(), name))
            fs::remove(fs::path(sweep.folder) / name);
}

// A run in a child process; or, for the sweep's warm-up, in this one (then the host must be
// prepared again after it).
int RunInChild(const Sweep& sweep, const Expected& expected, long failAt,
               bool inThisProcess = false) {
    RestoreFolder(sweep, expected);
    const pid_t child = inThisProcess ? 0 : ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Where a run ends the process, for the report.
        if (!inThisProcess)
            std::set_terminate([] {
                if (__sanitizer_print_stack_trace) __sanitizer_print_stack_trace();
                std::abort();
            });
        const int outcome = RunFailing(sweep, expected, failAt);
        if (inThisProcess) return outcome;
        ::_exit(outcome);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FailedAllocationSweep : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trevane_failed_allocation_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        SetSceneConverterFactory(nullptr);
        Halvex::Host::Reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // A file of the scene written by the plug-in into a folder of its own.
    std::string WriteSceneFile(const char* name) {
        const std::string folder = folder_ + "/" + name;
        fs::create_directories(folder);
        const std::string path = folder + "/" + name;
        PrepareHost();
        BuildScene();
        EXPECT_TRUE(RunFileCommand(L"VIZExport", path));
        return path;
    }

    // Every N (or every k-th) in a child; the outcomes other than the sound ones, by N.
    void Run(const Sweep& sweep, const std::function<void()>& prepare, bool persistent = false) {
        prepare();
        const Expected expected = Reference(sweep);
        ASSERT_GT(expected.allocations, 0);
        prepare();
        gPersistent = persistent;
        const long most = persistent ? kMostPersistentRuns : kMostRuns;
        const long step = EnvironmentNumber("TREVANE_SWEEP_STEP") > 0 ? EnvironmentNumber("TREVANE_SWEEP_STEP")
                                                                      : std::max(1L, expected.allocations / most);
        const long only = EnvironmentNumber("TREVANE_SWEEP_AT");
        gShowFailure = only > 0;
        std::map<int, std::vector<long>> faults;
        long runs = 0, failed = 0;
        // The sanitizer keeps the stack of every allocation and release in a table that the
        // children share with this process: a stack first met in a child costs it a page copy.
        // The stacks near the command's top name the calls that led to it, which differ between
        // the reference above and a child's run; so the first pass, N = 0, runs the command once
        // more without a failure in this process, through the very calls a child's run makes, and
        // the children find those stacks recorded. Its outcome is not judged: the reference was,
        // and a file written at another time may differ in size (it carries the time).
        for (long n = 0;; n = n == 0 ? (only > 0 ? only : 1) : n + step) {
            const bool warmUp = n == 0;
            const int outcome = RunInChild(sweep, expected, n, warmUp);
            if (warmUp) {
                prepare();
                continue;
            }
            if (only > 0 && outcome == eNotReached) break;
            if (outcome == eNotReached) break;
            ++runs;
            if (outcome == eFailedCleanly) ++failed;
            else if (outcome != eSucceeded) faults[outcome].push_back(n);
            if (only > 0) break;
        }
        std::ostringstream report;
        for (const auto& [outcome, ns] : faults) {
            report << "outcome " << outcome << " at " << ns.size() << " of " << runs << " runs, first N:";
            for (std::size_t i = 0; i < ns.size() && i < 8; ++i) report << ' ' << ns[i];
            report << '\n';
        }
        gPersistent = false;
        EXPECT_TRUE(faults.empty()) << (persistent ? "persistent shortage, " : "") << sweep.name << " (" << expected.allocations << " allocations, step " << step
                                    << ")\n"
                                    << report.str();
        if (only == 0) {
            EXPECT_GT(failed, 0) << sweep.name;
        }
    }

    std::string folder_;
};

// Each large block of an import in turn (few, so every one): a mesh that cannot have room for its
// points fails the read rather than arriving without them.
TEST_F(FailedAllocationSweep, VizImportOfALargeMeshFailsEachLargeBlock) {
    const std::string folder = folder_ + "/large";
    fs::create_directories(folder);
    const std::string path = folder + "/grid.viz";
    PrepareHost();
    constexpr int kSide = 100;
    Halvex::MATH::CVector3Array points;
    std::vector<long> polygons;
    for (int i = 0; i < kSide * kSide; ++i) points.emplace_back(i % kSide, i / kSide, 0.0);
    for (int row = 0; row + 1 < kSide; ++row)
        for (int column = 0; column + 1 < kSide; ++column) {
            const long corner = row * kSide + column;
            polygons.insert(polygons.end(), {4, corner, corner + 1, corner + kSide + 1, corner + kSide});
        }
    Halvex::Application().GetActiveSceneRoot().AddPolygonMesh(points, polygons, L"big");
    ASSERT_TRUE(RunFileCommand(L"VIZExport", path));
    gLeastSize = 64 << 10;
    Sweep sweep{"VIZ import, large blocks", L"VIZImport", &VIZFileImport_Execute, false, path, folder};
    Run(sweep, [] { PrepareHost(); });
    gLeastSize = 0;
}

TEST_F(FailedAllocationSweep, VizImportIntoTheOpenScene) {
    const std::string path = WriteSceneFile("scene.viz");
    Sweep sweep{"VIZ import", L"VIZImport", &VIZFileImport_Execute, false, path, fs::path(path).parent_path().string()};
    Run(sweep, [] { PrepareHost(); });
}

TEST_F(FailedAllocationSweep, VizExportOverAnOldFile) {
    const std::string folder = folder_ + "/export";
    fs::create_directories(folder);
    const std::string path = folder + "/scene.viz";
    std::ofstream(path) << "the old file";
    Sweep sweep{"VIZ export", L"VIZExport", &VIZFileExport_Execute, true, path, folder};
    Run(sweep, [&] {
        PrepareHost();
        BuildScene();
        std::ofstream(path) << "the old file";
    });
}

TEST_F(FailedAllocationSweep, ColladaExportOverAnOldFile) {
    const std::string folder = folder_ + "/export_dae";
    fs::create_directories(folder);
    const std::string path = folder + "/scene.dae";
    Sweep sweep{"COLLADA export", L"VIZExport", &VIZFileExport_Execute, true, path, folder};
    Run(sweep, [&] {
        PrepareHost();
        BuildScene();
        std::ofstream(path) << "the old file";
    });
}

TEST_F(FailedAllocationSweep, ColladaImportIntoTheOpenScene) {
    const std::string path = WriteSceneFile("scene.dae");
    Sweep sweep{"COLLADA import", L"VIZImport", &VIZFileImport_Execute, false, path, fs::path(path).parent_path().string()};
    Run(sweep, [] { PrepareHost(); });
}

// The other formats' readers and writers, through the same commands.
struct OtherFormat {
    const char* extension;
    const char* importName;
    const char* exportName;
};

class FailedAllocationSweepOfFormat : public FailedAllocationSweep,
                                      public ::testing::WithParamInterface<OtherFormat> {};

TEST_P(FailedAllocationSweepOfFormat, ImportIntoTheOpenScene) {
    const std::string path = WriteSceneFile((std::string("scene.") + GetParam().extension).c_str());
    Sweep sweep{GetParam().importName, L"VIZImport", &VIZFileImport_Execute, false, path,
                fs::path(path).parent_path().string()};
    Run(sweep, [] { PrepareHost(); });
}

TEST_P(FailedAllocationSweepOfFormat, ExportOverAnOldFile) {
    const std::string folder = folder_ + "/export_" + GetParam().extension;
    fs::create_directories(folder);
    const std::string path = folder + "/scene." + GetParam().extension;
    Sweep sweep{GetParam().exportName, L"VIZExport", &VIZFileExport_Execute, true, path, folder};
    Run(sweep, [&] {
        PrepareHost();
        BuildScene();
        std::ofstream(path) << "the old file";
    });
}

INSTANTIATE_TEST_SUITE_P(Formats, FailedAllocationSweepOfFormat,
                         ::testing::Values(OtherFormat{"obj", "OBJ import", "OBJ export"},
                                           OtherFormat{"3ds", "3DS import", "3DS export"},
                                           OtherFormat{"dxf", "DXF import", "DXF export"}),
                         [](const ::testing::TestParamInfo<OtherFormat>& info) {
                             return std::string(info.param.extension);
                         });

// Every allocation from the N-th on fails, to the command's end: the host's memory has run out.
// Rolling back and tearing down must then do without memory; the command fails and the host
// goes on, its scene, settings and old file as they were.
class PersistentShortage : public FailedAllocationSweep, public ::testing::WithParamInterface<OtherFormat> {};

TEST_P(PersistentShortage, Import) {
    const std::string path = WriteSceneFile((std::string("scene.") + GetParam().extension).c_str());
    Sweep sweep{GetParam().importName, L"VIZImport", &VIZFileImport_Execute, false, path,
                fs::path(path).parent_path().string()};
    Run(sweep, [] { PrepareHost(); }, true);
}

TEST_P(PersistentShortage, Export) {
    const std::string folder = folder_ + "/export_" + GetParam().extension;
    fs::create_directories(folder);
    const std::string path = folder + "/scene." + GetParam().extension;
    Sweep sweep{GetParam().exportName, L"VIZExport", &VIZFileExport_Execute, true, path, folder};
    Run(
        sweep,
        [&] {
            PrepareHost();
            BuildScene();
            std::ofstream(path) << "the old file";
        },
        true);
}

INSTANTIATE_TEST_SUITE_P(Formats, PersistentShortage,
                         ::testing::Values(OtherFormat{"viz", "VIZ import", "VIZ export"},
                                           OtherFormat{"dae", "COLLADA import", "COLLADA export"},
                                           OtherFormat{"obj", "OBJ import", "OBJ export"},
                                           OtherFormat{"3ds", "3DS import", "3DS export"},
                                           OtherFormat{"dxf", "DXF import", "DXF export"}),
                         [](const ::testing::TestParamInfo<OtherFormat>& info) {
                             return std::string(info.param.extension);
                         });

}  // namespace failed_allocation_sweep_test
