#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "manager/kviz_sdk_manager.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/export/export_converter.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/tests/plugin_host.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_skeleton.h"

namespace deep_hierarchy_test {

// Far deeper than any call stack would take with one frame per level (a walk that recursed
// overflowed at 6,000 levels, at 2,000 under the address sanitizer, whose frames are larger and
// whose allocations cost more: there the chain stays at a size the suite can afford).
#if defined(__SANITIZE_ADDRESS__)
#define TREVANE_DEEP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TREVANE_DEEP_SANITIZED 1
#endif
#endif
#ifdef TREVANE_DEEP_SANITIZED
constexpr int kDepth = 20000;
#else
constexpr int kDepth = 100000;
#endif

// The passes run on a thread whose stack is far smaller than the main thread's: a walk that
// recursed once per level would run out of it within the first few thousand levels, however
// small its frames.
constexpr std::size_t kStackBytes = 256u << 10;

void RunOnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStackBytes), 0);
    pthread_t thread;
    auto run = [](void* context) -> void* {
        (*static_cast<const std::function<void()>*>(context))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

std::unique_ptr<SceneConverter> BothPasses(bool import, bool silent) {
    if (import) return std::make_unique<ImportConverter>(silent);
    return std::make_unique<ExportConverter>(silent);
}

bool RunFileCommand(const wchar_t* command, const std::string& path) {
    Halvex::CStatus status;
    const Halvex::CValue returned = RunCommand(command, Args(Halvex::CValue(Halvex::CString::FromUtf8(path))), &status);
    return status.Succeeded() && static_cast<bool>(returned);
}

// How many levels hang below the node, following first children.
int ChainLength(KVizNode* node) {
    int length = 0;
    for (; node && node->GetChildCount() > 0; node = node->GetChild(0)) ++length;
    return length;
}

int HostChainLength(Halvex::X3DObject object) {
    int length = 0;
    for (Halvex::CRefArray children = object.GetChildren(); children.GetCount() > 0; children = object.GetChildren()) {
        object = Halvex::X3DObject(children.GetItem(0L));
        ++length;
    }
    return length;
}

class DeepHierarchy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadFreshHost());
        SetSceneConverterFactory(&BothPasses);
        char pattern[] = "/tmp/trevane_deep_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        SetSceneConverterFactory(nullptr);
        Halvex::Host::Reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Path(const char* name) const { return (std::filesystem::path(folder_) / name).string(); }

    std::string folder_;
};

TEST_F(DeepHierarchy, HostChainOfNullsGoesOutAndComesBack) {
    Halvex::X3DObject parent = Halvex::Application().GetActiveSceneRoot();
    for (int i = 0; i < kDepth; ++i) parent = parent.AddNull(Halvex::CString::FromUtf8("n" + std::to_string(i)));
    const std::string path = Path("chain.viz");
    bool exported = false;
    RunOnSmallStack([&] { exported = RunFileCommand(L"VIZFileExport", path); });
    ASSERT_TRUE(exported);

    {
        KVizSdkManager sdk;
        KVizScene* scene = sdk.CreateKVizScene();
        KVizImporter* importer = KVizImporter::Create(&sdk, "");
        ASSERT_TRUE(importer->Initialize(path.c_str()) && importer->Import(scene));
        EXPECT_EQ(ChainLength(scene->GetRootNode()), kDepth);
    }

    // Into a fresh host: the exported scene goes with the old one.
    ASSERT_TRUE(LoadFreshHost());
    bool imported = false;
    RunOnSmallStack([&] { imported = RunFileCommand(L"VIZFileImport", path); });
    ASSERT_TRUE(imported);
    EXPECT_EQ(HostChainLength(Halvex::Application().GetActiveSceneRoot()), kDepth);
}

// A skeleton made one host chain: the normalisation and the chain builder go down it bone by
// bone. Far fewer levels than the nulls (the host works out each bone's pose from the chain's
// root down, so that a chain costs the square of its bones), still past what a recursion
// per bone would take on the small stack.
constexpr int kBones = 2000;

TEST_F(DeepHierarchy, FileSkeletonOfManyBonesImports) {
    KVizSdkManager sdk;
    KVizScene* scene = sdk.CreateKVizScene();
    KVizNode* parent = scene->GetRootNode();
    for (int i = 0; i < kBones; ++i) {
        KVizNode* node = sdk.CreateKVizNode(("b" + std::to_string(i)).c_str());
        KVizSkeleton* skeleton = sdk.CreateKVizSkeleton();
        skeleton->SetSkeletonType(i == 0 ? KVizSkeleton::eRoot : KVizSkeleton::eLimbNode);
        node->SetNodeAttribute(skeleton);
        node->SetLclTranslation(KVizVec4(i == 0 ? 0.0 : 1.0, 0, 0));
        parent->AddChild(node);
        parent = node;
    }
    const std::string path = Path("skeleton.viz");
    KVizExporter* exporter = KVizExporter::Create(&sdk, "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()) && exporter->SetFileFormat(0) && exporter->Export(scene));

    // As host chains, not nulls: through the normalisation and the chain builder.
    RunCommand(L"VIZImportSkeletonsAsNulls", Args(Halvex::CValue(false)));
    bool imported = false;
    RunOnSmallStack([&] { imported = RunFileCommand(L"VIZFileImport", path); });
    ASSERT_TRUE(imported);
    const Halvex::CString deepest = Halvex::CString::FromUtf8("b" + std::to_string(kBones - 1));
    EXPECT_TRUE(Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).FindChildren(deepest).GetCount() > 0);
}

// Every other format both ways on the small stack: the host's chain goes out (the VIZ 5 file is
// written by the SDK from the VIZ 6 one, the plug-in writing no VIZ 5) and comes back into a new
// host; the formats without a hierarchy (OBJ, DXF) bring back the mesh at its end. Fewer levels
// than the nulls above: a walk recursing per level overflows the small stack within 3,000.
constexpr int kFormatDepth = 5000;

struct DeepFormat {
    const char* name;
    const char* extension;
    bool hierarchy;  // the file keeps the chain
};

const DeepFormat kDeepFormats[] = {
    {"VIZ 5", "viz", true},
    {"OBJ", "obj", false},
    {"DXF", "dxf", false},
};

// The SDK's VIZ 5 writer, on the small stack, given the scene of a VIZ 6 file.
bool RewriteAsViz5(const std::string& from, const std::string& to) {
    KVizSdkManager sdk;
    KVizScene* scene = sdk.CreateKVizScene();
    KVizImporter* importer = KVizImporter::Create(&sdk, "");
    if (!importer->Initialize(from.c_str()) || !importer->Import(scene)) return false;
    const int writer = KVizIOPluginRegistryGet()->FindWriterByDescription("VIZ 5.0 binary (*.viz)");
    KVizExporter* exporter = KVizExporter::Create(&sdk, "");
    bool written = false;
    RunOnSmallStack([&] {
        written = writer >= 0 && exporter->Initialize(to.c_str()) && exporter->SetFileFormat(writer) && exporter->Export(scene);
    });
    return written;
}

TEST_F(DeepHierarchy, EveryFormatTakesADeepChainBothWays) {
    for (const DeepFormat& format : kDeepFormats) {
        SCOPED_TRACE(format.name);
        ASSERT_TRUE(LoadFreshHost());
        Halvex::X3DObject parent = Halvex::Application().GetActiveSceneRoot();
        for (int i = 0; i < kFormatDepth; ++i) parent = parent.AddNull(Halvex::CString::FromUtf8("n" + std::to_string(i)));
        parent.AddPolygonMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {3, 0, 1, 2}, L"tip");
        const std::string path = Path((std::string("chain.") + format.extension).c_str());
        const std::string exported = std::string(format.name) == "VIZ 5" ? Path("chain6.viz") : path;
        bool written = false;
        RunOnSmallStack([&] { written = RunFileCommand(L"VIZFileExport", exported); });
        ASSERT_TRUE(written);
        if (exported != path) {
            ASSERT_TRUE(RewriteAsViz5(exported, path));
        }

        ASSERT_TRUE(LoadFreshHost());
        bool imported = false;
        RunOnSmallStack([&] { imported = RunFileCommand(L"VIZFileImport", path); });
        ASSERT_TRUE(imported);
        Halvex::X3DObject root = Halvex::Application().GetActiveSceneRoot();
        EXPECT_GT(root.FindChildren(L"tip").GetCount(), 0);
        if (format.hierarchy) {
            EXPECT_EQ(HostChainLength(root), kFormatDepth + 1);
        }
    }
}

// The older VIZ 5 layout states the hierarchy by name, each model listing its children; the reader
// resolves the names and the links of the models after the whole file is read.
TEST_F(DeepHierarchy, OlderVizFiveLayoutNamingChildrenImports) {
    const std::string path = Path("older.viz");
    {
        std::ofstream file(path);
        file << "; VIZ 5.8.0 project file\n";
        for (int i = 0; i < kFormatDepth; ++i) {
            file << "Model: \"Model::n" << i << "\" {\n\tType: \"Null\"\n";
            if (i + 1 < kFormatDepth) file << "\tChildren: \"Model::n" << i + 1 << "\"\n";
            file << "}\n";
        }
    }
    bool imported = false;
    RunOnSmallStack([&] { imported = RunFileCommand(L"VIZFileImport", path); });
    ASSERT_TRUE(imported);
    EXPECT_EQ(HostChainLength(Halvex::Application().GetActiveSceneRoot()), kFormatDepth);
}

}  // namespace deep_hierarchy_test
