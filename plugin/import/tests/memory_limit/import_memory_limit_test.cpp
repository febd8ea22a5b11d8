// An import that runs out of memory fails its command; the host goes on, its settings as they
// were. Each import runs in a child process whose allocation functions (this program's and the
// SDK's hooks) fail past a budget: the sanitizer build's allocator cannot be limited from outside
// without ending the process. The program is apart from the other tests because it replaces the
// global allocation functions.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "core/support/kmemory.h"
#include "io/kviz_exporter.h"
#include "manager/kviz_sdk_manager.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/tests/plugin_host.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

std::atomic<long long> gLive{0};
std::atomic<long long> gLimit{0};
std::atomic<long long> gPeak{0};

bool Fits(std::size_t size) {
    const long long limit = gLimit.load(std::memory_order_relaxed);
    return !limit || (size < (1ull << 62) && gLive.load(std::memory_order_relaxed) + static_cast<long long>(size) <= limit);
}

void* Allocate(std::size_t size) {
    if (!Fits(size)) return nullptr;
    void* block = std::malloc(size ? size : 1);
    if (block) gLive += static_cast<long long>(malloc_usable_size(block));
    if (gLive > gPeak) gPeak = gLive.load();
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
    return moved;
}

const KMemoryHooks gPreviousHooks = KMemorySetHooks({&Allocate, &ZeroAllocate, &Reallocate, &Release});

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

namespace import_memory_limit_test {

using Halvex::CValue;

constexpr int kGridSide = 200;  // 40,000 points

// What a child reports: the import failed with the host as it was, or it succeeded; a child that
// ends otherwise (the host ended with it) counts as neither.
enum Outcome { eFailedCleanly = 0, eImported = 1, eHostChanged = 2, eNoMessage = 3, eEscaped = 4 };

std::unique_ptr<SceneConverter> ImportOnly(bool import, bool silent) {
    if (!import) return nullptr;
    return std::make_unique<ImportConverter>(silent);
}

// A 200 x 200 grid of points in one mesh, written by the SDK.
void WriteGrid(const std::string& path) {
    KVizSdkManager sdk;
    KVizScene* scene = sdk.CreateKVizScene();
    KVizMesh* mesh = sdk.CreateKVizMesh("grid");
    mesh->InitControlPoints(kGridSide * kGridSide);
    for (int i = 0; i < kGridSide * kGridSide; ++i)
        mesh->GetControlPoints()[i] = KVizVec4(i % kGridSide, i / kGridSide, 0.0, 1.0);
    for (int row = 0; row + 1 < kGridSide; ++row)
        for (int column = 0; column + 1 < kGridSide; ++column) {
            const int corner = row * kGridSide + column;
            mesh->BeginPolygon();
            for (int point : {corner, corner + 1, corner + kGridSide + 1, corner + kGridSide}) mesh->AddPolygon(point);
        }
    KVizNode* node = sdk.CreateKVizNode("grid");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    KVizExporter* exporter = KVizExporter::Create(&sdk, "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()) && exporter->SetFileFormat(0) && exporter->Export(scene));
}

bool Import(const std::string& path) {
    Halvex::CStatus status;
    const CValue returned = RunCommand(L"VIZImport", Args(CValue(Halvex::CString::FromUtf8(path))), &status);
    return status.Succeeded() && static_cast<bool>(returned);
}

double Play(const wchar_t* name) {
    return static_cast<double>(Halvex::Application().GetActiveProject().GetPlayControl().GetParameterValue(name));
}

bool ChildCompensation() {
    return static_cast<bool>(RunCommand(L"GetUserPref", Args(CValue(L"HX3D_NODETRANSFORM_CHILD_COMPENSATE"))));
}

// The import with that many bytes to spare, in a child; then, with no limit, the host is checked
// and imports the file once more.
int ImportUnderBudget(const std::string& path, long long budget) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) try {
        Halvex::Application().GetActiveProject().GetPlayControl().GetParameter(L"In").PutValue(CValue(5.0));
        Halvex::Host::ClearLog();
        gLimit = gLive + budget;
        const bool imported = Import(path);
        gLimit = 0;
        if (imported) ::_exit(eImported);
        const bool told = !Halvex::Host::Log().empty();
        const bool restored = ChildCompensation() && Play(L"In") == 5.0;
        if (!restored || !Import(path)) ::_exit(eHostChanged);
        ::_exit(told ? eFailedCleanly : eNoMessage);
    } catch (...) {
        // What a host would not survive: an exception out of the command.
        ::_exit(eEscaped);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ImportMemoryLimit, FailsTheCommandAndTheHostGoesOn) {
    char pattern[] = "/tmp/trevane_import_memory_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/grid.viz";
    WriteGrid(path);
    ASSERT_TRUE(LoadFreshHost());
    SetSceneConverterFactory(&ImportOnly);
    // From budgets the read itself cannot meet to ones only the host objects exhaust.
    bool failedInPass = false;
    for (long long megabytes = 1; megabytes <= 64; megabytes *= 2) {
        const int outcome = ImportUnderBudget(path, megabytes << 20);
        EXPECT_TRUE(outcome == eFailedCleanly || outcome == eImported) << megabytes << " MB: outcome " << outcome;
        failedInPass = failedInPass || outcome == eFailedCleanly;
    }
    EXPECT_TRUE(failedInPass);
    SetSceneConverterFactory(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}

// Many small meshes, each a triangle of its own node, written by the SDK.
void WriteManyMeshes(const std::string& path, int count) {
    KVizSdkManager sdk;
    KVizScene* scene = sdk.CreateKVizScene();
    for (int i = 0; i < count; ++i) {
        const std::string name = "mesh" + std::to_string(i);
        KVizMesh* mesh = sdk.CreateKVizMesh(name.c_str());
        mesh->InitControlPoints(3);
        mesh->GetControlPoints()[0] = KVizVec4(i, 0.0, 0.0, 1.0);
        mesh->GetControlPoints()[1] = KVizVec4(i + 1.0, 0.0, 0.0, 1.0);
        mesh->GetControlPoints()[2] = KVizVec4(i, 1.0, 0.0, 1.0);
        mesh->BeginPolygon();
        for (int point : {0, 1, 2}) mesh->AddPolygon(point);
        KVizNode* node = sdk.CreateKVizNode(name.c_str());
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
    }
    KVizExporter* exporter = KVizExporter::Create(&sdk, "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()) && exporter->SetFileFormat(0) && exporter->Export(scene));
}

// The host as the user sees it: its objects by full name, the materials, the play values and the
// preference.
std::string HostState() {
    std::string out;
    const Halvex::CRefArray objects = Halvex::Application().GetActiveSceneRoot().FindChildren();
    for (long i = 0; i < objects.GetCount(); ++i)
        out += Halvex::X3DObject(objects.GetItem(i)).GetFullName().GetAsciiString() + std::string("\n");
    out += "materials " + std::to_string(Halvex::Host::Materials().GetCount()) + "\n";
    for (const wchar_t* name : {L"In", L"Out", L"Current"}) out += std::to_string(Play(name)) + " ";
    return out + (ChildCompensation() ? "compensated" : "not compensated");
}

enum MergeOutcome { eMergeFailedCleanly = 0, eMerged = 1, eObjectsLeft = 2, eMergeNoMessage = 3, eMergeEscaped = 4 };

// A merge import in a child with that many bytes to spare; a failure must leave the host's
// objects, materials and settings as they were. A budget of 0 measures the import's peak, which
// the child answers in megabytes.
int MergeUnderBudget(const std::string& path, long long budget) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) try {
        Halvex::Application().GetActiveSceneRoot().AddNull(L"users_own");
        RunCommand(L"VIZImportMode", Args(CValue(1L)));
        Halvex::Application().GetActiveProject().GetPlayControl().GetParameter(L"In").PutValue(CValue(5.0));
        Halvex::Host::ClearLog();
        const std::string before = HostState();
        const long long start = gLive;
        gPeak = gLive.load();
        gLimit = budget ? gLive + budget : 0;
        const bool imported = Import(path);
        gLimit = 0;
        if (budget == 0) ::_exit(static_cast<int>(std::min<long long>(250, ((gPeak - start) >> 20) + 1)));
        if (imported) ::_exit(eMerged);
        if (HostState() != before) ::_exit(eObjectsLeft);
        ::_exit(Halvex::Host::Log().empty() ? eMergeNoMessage : eMergeFailedCleanly);
    } catch (...) {
        ::_exit(eMergeEscaped);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Budgets that the host objects exhaust, after the file was read: what the import added goes,
// whatever point the shortage came at.
TEST(ImportMemoryLimit, AFailedMergeLeavesTheHostAsItWas) {
    char pattern[] = "/tmp/trevane_merge_memory_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/many.viz";
    WriteManyMeshes(path, 2000);
    ASSERT_TRUE(LoadFreshHost());
    SetSceneConverterFactory(&ImportOnly);
    const int peak = MergeUnderBudget(path, 0);
    ASSERT_GT(peak, 0);
    int failed = 0;
    for (const int percent : {45, 55, 65, 75, 85, 95}) {
        const long long budget = (static_cast<long long>(peak) << 20) * percent / 100;
        const int outcome = MergeUnderBudget(path, budget);
        EXPECT_TRUE(outcome == eMergeFailedCleanly || outcome == eMerged) << percent << "% of " << peak << " MB: outcome " << outcome;
        failed += outcome == eMergeFailedCleanly;
    }
    EXPECT_GT(failed, 0);
    SetSceneConverterFactory(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}

}  // namespace import_memory_limit_test
