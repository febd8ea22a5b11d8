// An object the export cannot make for want of memory (a NURBS surface, a bone, a texture, a
// shape key, the converter that triangulates a surface for COLLADA) fails the export, in every
// format, with the reason in the log and the old file kept: it is never left out of a success.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_skeleton.h"
#include "scene/kviz_texture.h"

namespace export_unmade_objects_test {

using namespace export_test;

// A surface with a texture and a shape key, and a chain.
constexpr const char* kUnmadeScene = R"(
material @oak Phong
texture @oak textures/wood%20grain.ppm 8 4 Oak_UV
surface patch 4 4 3 3 0 0 8 0 0 0 0 1 1 1 1 8 0 0 0 0 1 1 1 1 0 0 0 1 1 0 0 1 2 0 0 1 3 0 0 1 0 1 0 1 1 1 1 1 2 1 0 1 3 1 0 1 0 2 0 1 1 2 0 1 2 2 1 1 3 2 0 1 0 3 0 1 1 3 0 1 2 3 0 1 3 3 0 1
use patch @oak
cluster patch pnt all 16 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15
clusterprop patch all clskey raised 3 48 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1
chain leg knee foot
)";

KVizPlug* NoObject(KVizSdkManagerBase*, const char*) {
    return nullptr;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct UnmadeClass {
    const char* name;
    KClassId (*id)();
    KVizClassAllocator allocator;
    // The formats whose export makes such an object.
    std::vector<std::string> extensions;
};

std::unique_ptr<SceneConverter> SilentExport(bool, bool) {
    return std::make_unique<ExportConverter>(true);
}

class ExportUnmadeObjectsTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        SetSceneConverterFactory(&SilentExport);
    }
    void TearDown() override {
        SetSceneConverterFactory(nullptr);
        for (const UnmadeClass& unmade : Classes()) unmade.id().SetAllocator(unmade.allocator);
        ExportTest::TearDown();
    }

    static std::vector<UnmadeClass> Classes() {
        const std::vector<std::string> all = {"viz", "obj", "dxf", "3ds", "dae"};
        return {
            {"NURBS surface", [] { return KVizNurb::ClassId; }, &KVizNurb::Allocate, all},
            {"bone", [] { return KVizSkeleton::ClassId; }, &KVizSkeleton::Allocate, all},
            {"texture", [] { return KVizTexture::ClassId; }, &KVizTexture::Allocate, all},
            {"shape key", [] { return KVizShape::ClassId; }, &KVizShape::Allocate, all},
            {"surface triangulation", [] { return KVizGeometryConverter::ClassId; }, &KVizGeometryConverter::Allocate,
             {"dae"}},
        };
    }
};

TEST_F(ExportUnmadeObjectsTest, AnObjectThatCannotBeMadeFailsTheExport) {
    ASSERT_TRUE(BuildScene(kUnmadeScene));
    for (const UnmadeClass& unmade : Classes()) {
        for (const std::string& extension : unmade.extensions) {
            SCOPED_TRACE(std::string(unmade.name) + " in ." + extension);
            const std::string path = TempFolder() + "/unmade." + extension;
            ASSERT_EQ(Export(path), kConversionSuccess) << LogText();
            std::ofstream(path, std::ios::binary) << "the old file";
            Halvex::Host::ClearLog();
            // Through the command, as the host runs it: what ends the pass is caught at its callback.
            unmade.id().SetAllocator(&NoObject);
            Halvex::CStatus status;
            const Halvex::CValue returned =
                RunCommand(L"VIZExport", Args(Halvex::CValue(Halvex::CString::FromUtf8(path))), &status);
            unmade.id().SetAllocator(unmade.allocator);
            EXPECT_FALSE(status.Succeeded() && static_cast<bool>(returned)) << LogText();
            EXPECT_NE(LogText().find("memory"), std::string::npos) << LogText();
            EXPECT_EQ(FileText(path), "the old file");
        }
    }
}

}  // namespace export_unmade_objects_test
