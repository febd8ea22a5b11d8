// assimp, an independent reader and writer of 3DS, OBJ and DXF, as an oracle both ways: files it
// writes read into scenes holding what it reports of them, and files the SDK writes load in it
// with what the scene held. What is compared does not depend on the axes each tool turns a file
// to: the number of triangles and the extents of the world bounding box (sorted).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "io/kviz_stream_options.h"
#include "io/kviz_writer.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace assimp_oracle_test {

#ifdef TREVANE_ASSIMP
const char kAssimp[] = TREVANE_ASSIMP;
#else
const char kAssimp[] = "";
#endif

struct Summary {
    long mTriangles = 0;
    std::array<double, 3> mExtents{};  // sorted
    std::string mWhy;                   // empty when read
};

void SortExtents(Summary& summary, const double low[3], const double high[3]) {
    for (int c = 0; c < 3; ++c) summary.mExtents[c] = high[c] - low[c];
    std::sort(summary.mExtents.begin(), summary.mExtents.end());
}

// Runs assimp on our own scratch files: the paths hold no quote.
std::string RunAssimp(const std::string& arguments) {
    std::FILE* pipe = ::popen(("'" + std::string(kAssimp) + "' " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return "cannot run assimp";
    std::string output;
    for (int c; (c = std::fgetc(pipe)) != EOF;) output += static_cast<char>(c);
    const int status = ::pclose(pipe);
    return status == 0 ? output : "assimp failed: " + output;
}

// What "assimp info" reports of the file.
Summary AssimpSummary(const std::string& path) {
    Summary summary;
    const std::string output = RunAssimp("info '" + path + "'");
    std::istringstream lines(output);
    double low[3] = {}, high[3] = {};
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Faces:", 0) == 0) {
            summary.mTriangles = std::stol(line.substr(6));
            found |= 1;
        }
        double* corner = line.rfind("Minimum point", 0) == 0   ? low
                         : line.rfind("Maximum point", 0) == 0 ? high
                                                               : nullptr;
        const std::size_t open = line.find('(');
        if (!corner || open == std::string::npos) continue;
        std::istringstream numbers(line.substr(open + 1));
        numbers >> corner[0] >> corner[1] >> corner[2];
        found |= corner == low ? 2 : 4;
    }
    if (found != 7) summary.mWhy = "assimp reported no geometry: " + output;
    SortExtents(summary, low, high);
    return summary;
}

void AddNode(KVizNode* node, Summary& summary, double low[3], double high[3], bool& any) {
    if (KVizMesh* mesh = node->GetMesh()) {
        const KVizAffineMatrix& global = node->EvaluateGlobalTransform();
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            const int size = mesh->GetPolygonSize(p);
            summary.mTriangles += std::max(0, size - 2);
            for (int k = 0; k < size; ++k) {
                const int index = mesh->GetPolygonVertex(p, k);
                if (index < 0 || index >= mesh->GetControlPointsCount()) continue;
                const KVizVec4 point = global.MultT(mesh->GetControlPoints()[index]);
                for (int c = 0; c < 3; ++c) {
                    low[c] = any ? std::min(low[c], point[c]) : point[c];
                    high[c] = any ? std::max(high[c], point[c]) : point[c];
                }
                any = true;
            }
        }
    }
    for (int i = 0; i < node->GetChildCount(); ++i) AddNode(node->GetChild(i), summary, low, high, any);
}

Summary SceneSummary(KVizScene* scene) {
    Summary summary;
    double low[3] = {}, high[3] = {};
    bool any = false;
    AddNode(scene->GetRootNode(), summary, low, high, any);
    SortExtents(summary, low, high);
    return summary;
}

void ExpectSame(const Summary& actual, const Summary& expected) {
    ASSERT_EQ(actual.mWhy, "");
    ASSERT_EQ(expected.mWhy, "");
    EXPECT_EQ(actual.mTriangles, expected.mTriangles);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual.mExtents[c], expected.mExtents[c], 1e-3 * (1.0 + expected.mExtents[c]))
            << "extent " << c;
}

class AssimpOracleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!*kAssimp) GTEST_SKIP() << "assimp is not installed (apt package assimp-utils)";
        mManager = std::make_unique<KVizSdkManager>();
        char pattern[] = "/tmp/trevane_assimp_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
    }
    void TearDown() override {
        mManager.reset();
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }

    std::string Path(const std::string& name) const { return mFolder + "/" + name; }
    static std::string Fixture(const std::string& name) {
        return std::string(TREVANE_TESTDATA_DIR) + "/" + name;
    }

    // Reads the file with the reader its name selects, units as the file has them.
    KVizScene* Read(const std::string& path, std::string& why) {
        const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
        int index = -1;
        if (!registry->DetectReaderForFileName(path.c_str(), index)) return why = "no reader", nullptr;
        std::unique_ptr<KVizReader> reader(registry->CreateReader(mManager.get(), nullptr, index));
        if (!reader || !reader->FileOpen(path.c_str())) return why = "not opened", nullptr;
        KVizStreamOptions* options = reader->GetReadOptions(false);
        if (options) options->GetOption("RESCALING").SetBool(false);
        KVizScene* scene = mManager->CreateKVizScene();
        const bool read = reader->Read(scene, options);
        if (options) options->Destroy();
        if (!read) why = reader->GetLastErrorString() ? reader->GetLastErrorString() : "not read";
        reader->FileClose();
        return read ? scene : nullptr;
    }
    Summary ReadSummary(const std::string& path) {
        Summary summary;
        KVizScene* scene = Read(path, summary.mWhy);
        return scene ? SceneSummary(scene) : summary;
    }

    // Writes the scene with the writer of the description, units as the scene has them.
    bool Write(KVizScene* scene, const std::string& path, const char* description) {
        const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
        const int index = registry->FindWriterByDescription(description);
        std::unique_ptr<KVizWriter> writer = registry->CreateWriter(mManager.get(), nullptr, index);
        if (!writer || !writer->FileCreate(path.c_str())) return false;
        KVizStreamOptions* options = writer->GetWriteOptions();
        if (options) options->GetOption("RESCALING").SetBool(false);
        const bool written = writer->Write(scene, options);
        if (options) options->Destroy();
        return writer->FileClose() && written;
    }

    std::unique_ptr<KVizSdkManager> mManager;
    std::string mFolder;
};

// Fixtures assimp converts to 3DS and OBJ, each conversion then read by the SDK.
const struct {
    const char* mFixture;
    const char* mWritten;
} kConversions[] = {
    {"obj/quads.obj", "quads.3ds"},
    {"obj/materials.obj", "materials.3ds"},
    {"obj/long_names.obj", "long_names.3ds"},
    {"collada/unit_scaled_parent.dae", "unit_scaled_parent.3ds"},
    {"obj/groups.obj", "groups.obj"},
    {"obj/materials.obj", "materials.obj"},
    {"dxf/blocks_r2010.dxf", "blocks.obj"},
};

TEST_F(AssimpOracleTest, FilesAssimpWritesReadAsAssimpReportsThem) {
    for (const auto& conversion : kConversions) {
        SCOPED_TRACE(conversion.mWritten);
        const std::string path = Path(conversion.mWritten);
        const std::string output =
            RunAssimp("export '" + Fixture(conversion.mFixture) + "' '" + path + "'");
        ASSERT_EQ(output.rfind("assimp failed", 0), std::string::npos) << output;
        ExpectSame(ReadSummary(path), AssimpSummary(path));
    }
}

// assimp's 3DS files carry no NODE_ID chunks: their nodes are numbered in order, and each node's
// parent index names one of those numbers.
TEST_F(AssimpOracleTest, The3dsHierarchyAssimpWritesIsKept) {
    const std::string path = Path("nested.3ds");
    const std::string output =
        RunAssimp("export '" + Fixture("collada/unit_scaled_parent.dae") + "' '" + path + "'");
    ASSERT_EQ(output.rfind("assimp failed", 0), std::string::npos) << output;
    std::string why;
    ASSERT_NE(Read(path, why), nullptr) << why;
    const std::pair<const char*, const char*> links[] = {
        {"part_tri_0", "part"}, {"part", "units"}, {"units", "scene"}};
    for (const auto& [child, parent] : links) {
        KVizNode* node = mManager->FindKVizNode(child);
        ASSERT_NE(node, nullptr) << child;
        ASSERT_NE(node->GetParent(), nullptr) << child;
        EXPECT_STREQ(node->GetParent()->GetName(), parent) << child;
    }
}

// A drawing of a triangle and a quad as 3DFACEs, on two layers, away from the origin.
std::string FacesDrawing() {
    const double corners[2][4][3] = {{{1, 2, 3}, {4, 2, 3}, {4, 6, 3}, {4, 6, 3}},
                                     {{-2, 0, 0}, {0, 0, 0}, {0, 0, 5}, {-2, 0, 5}}};
    std::ostringstream out;
    out << "0\nSECTION\n2\nENTITIES\n";
    for (int f = 0; f < 2; ++f) {
        out << "0\n3DFACE\n8\nlayer" << f << "\n";
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c) out << (10 + 10 * c + k) << "\n" << corners[f][k][c] << "\n";
    }
    out << "0\nENDSEC\n0\nEOF\n";
    return out.str();
}

TEST_F(AssimpOracleTest, DxfFacesReadAsAssimpReadsThem) {
    // (The fixtures of the DXF tests hold lines, which assimp counts among its faces and boxes,
    // and rotated block insertions, which assimp places otherwise than ezdxf does.)
    const std::string path = Path("faces.dxf");
    std::ofstream(path, std::ios::binary) << FacesDrawing();
    ExpectSame(ReadSummary(path), AssimpSummary(path));
}

TEST_F(AssimpOracleTest, FilesTheSdkWritesLoadInAssimpWithTheScenesGeometry) {
    for (const char* fixture : {"obj/quads.obj", "obj/materials.obj", "dxf/polyface_r2000.dxf"}) {
        std::string why;
        KVizScene* scene = Read(Fixture(fixture), why);
        ASSERT_NE(scene, nullptr) << fixture << ": " << why;
        const Summary expected = SceneSummary(scene);
        const std::pair<const char*, const char*> formats[] = {
            {".3ds", "3D Studio 3DS (*.3ds)"}, {".obj", "Wavefront OBJ (*.obj)"}};
        for (const auto& [extension, description] : formats) {
            SCOPED_TRACE(std::string(fixture) + " as " + extension);
            const std::string path =
                Path(std::filesystem::path(fixture).stem().string() + extension);
            ASSERT_TRUE(Write(scene, path, description));
            ExpectSame(AssimpSummary(path), expected);
        }
    }
}

}  // namespace assimp_oracle_test
