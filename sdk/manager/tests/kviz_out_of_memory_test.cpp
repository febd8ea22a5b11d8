// Readers used directly, not through the importer, end a read that runs out of memory with an
// error: the process goes on, and the next read works.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace out_of_memory_test {

// An allocator that fails as memory would run out deep inside a read.
KVizPlug* FailingAllocate(KVizSdkManagerBase*, const char*) {
    throw std::bad_alloc();
}
// One that answers no object, as a failed nothrow allocation does.
KVizPlug* NoObjectAllocate(KVizSdkManagerBase*, const char*) {
    return nullptr;
}

class KVizOutOfMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        mManager = std::make_unique<KVizSdkManager>();
        mFolder = std::filesystem::temp_directory_path() /
                  ("trevane-oom-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override {
        // The allocator is the process's: every later test gets the class's own back.
        mManager->SetClassAllocator(KVizMesh::ClassId, &KVizMesh::Allocate);
        mManager.reset();
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (mFolder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Reads the file with the reader its name selects, into the scene or a new one; the reader's
    // error text, "" when read.
    std::string Read(const std::string& path, KVizScene* scene = nullptr) {
        const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
        int index = -1;
        EXPECT_TRUE(registry->DetectReaderForFileName(path.c_str(), index)) << path;
        std::unique_ptr<KVizReader> reader(registry->CreateReader(mManager.get(), nullptr, index));
        EXPECT_TRUE(reader && reader->FileOpen(path.c_str())) << path;
        if (!reader) return "no reader";
        KVizStreamOptions* options = reader->GetReadOptions(false);
        const bool read = reader->Read(scene ? scene : mManager->CreateKVizScene(), options);
        if (options) options->Destroy();
        reader->FileClose();
        return read ? "" : reader->GetLastErrorString();
    }

    std::unique_ptr<KVizSdkManager> mManager;
    std::filesystem::path mFolder;
};

TEST_F(KVizOutOfMemoryTest, ReadsThatRunOutOfMemoryFailWithAnError) {
    const struct {
        const char* mName;
        const char* mText;
    } files[] = {
        {"a.obj", "o triangle\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
        {"a.dxf", "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\nlayer\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
                  "12\n0\n22\n1\n32\n0\n13\n0\n23\n1\n33\n0\n0\nENDSEC\n0\nEOF\n"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.mName);
        const std::string path = Write(file.mName, file.mText);
        ASSERT_EQ(Read(path), "") << "the file reads while memory lasts";
        // Both readers build their meshes as they go: the first mesh is where memory runs out.
        mManager->SetClassAllocator(KVizMesh::ClassId, &FailingAllocate);
        EXPECT_EQ(Read(path), "Not enough memory to read the file");
        mManager->SetClassAllocator(KVizMesh::ClassId, &KVizMesh::Allocate);
        EXPECT_EQ(Read(path), "") << "a later read is not disturbed";
    }
}

// An object of an OBJ file that cannot be made, whichever class it is, fails the read for memory
// instead of failing it without a reason or leaving the object out of a read that succeeds.
TEST_F(KVizOutOfMemoryTest, ObjObjectsThatCannotBeMadeFailTheReadForMemory) {
    const std::string faces = Write("faces.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng tri\nf 1 2 3\n");
    Write("looks.mtl", "newmtl red\nKd 1 0 0\nmap_Kd red.png\n");
    const std::string looks =
        Write("looks.obj", "mtllib looks.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    const std::string surface =
        Write("surface.obj",
              "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ncstype rat bspline\ndeg 1 1\n"
              "surf 0 1 0 1 1 2 3 4\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n");
    const struct {
        const char* mCase;
        const std::string& mPath;
        KClassId mClass;
        KVizPlug* (*mAllocate)(KVizSdkManagerBase*, const char*);
    } cases[] = {
        {"group mesh", faces, KVizMesh::ClassId, &KVizMesh::Allocate},
        {"group and reference nodes", faces, KVizNode::ClassId, &KVizNode::Allocate},
        {"material", looks, KVizSurfacePhong::ClassId, &KVizSurfacePhong::Allocate},
        {"material texture", looks, KVizTexture::ClassId, &KVizTexture::Allocate},
        {"surface", surface, KVizNurb::ClassId, &KVizNurb::Allocate},
        {"surface node", surface, KVizNode::ClassId, &KVizNode::Allocate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCase);
        ASSERT_EQ(Read(c.mPath), "") << "the file reads while memory lasts";
        KVizScene* scene = mManager->CreateKVizScene();
        mManager->SetClassAllocator(c.mClass, &NoObjectAllocate);
        const std::string error = Read(c.mPath, scene);
        mManager->SetClassAllocator(c.mClass, c.mAllocate);
        EXPECT_EQ(error, "Not enough memory to read the file");
    }
}

// A node that cannot be made for memory, in a COLLADA document or a DXF drawing of many nodes
// that hold nothing (nodes, insertions of blocks), fails the read for memory, not as a damaged
// file.
TEST_F(KVizOutOfMemoryTest, NodesThatCannotBeMadeFailTheReadForMemory) {
    std::string nodes;
    for (int i = 0; i < 50; ++i) nodes += "<node id=\"n" + std::to_string(i) + "\"><node/></node>";
    const std::string document = Write(
        "nodes.dae",
        "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
        "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset><library_visual_scenes>"
        "<visual_scene id=\"s\">" +
            nodes +
            "</visual_scene></library_visual_scenes><scene>"
            "<instance_visual_scene url=\"#s\"/></scene></COLLADA>\n");
    std::string insertions;
    for (int i = 0; i < 50; ++i)
        insertions += "0\nINSERT\n8\n0\n2\nHOLDER\n10\n" + std::to_string(i) + "\n";
    const std::string drawing = Write("insertions.dxf",
                                      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nEMPTY\n10\n0\n20\n"
                                      "0\n30\n0\n0\nENDBLK\n0\nBLOCK\n8\n0\n"
                                      "2\nHOLDER\n10\n0\n20\n0\n30\n0\n0\nINSERT\n8\n0\n2\nEMPTY\n1"
                                      "0\n0\n20\n0\n30\n0\n0\nENDBLK\n"
                                      "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
                                          insertions + "0\nENDSEC\n0\nEOF\n");
    for (const std::string& path : {document, drawing}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(Read(path), "") << "the file reads while memory lasts";
        KVizScene* scene = mManager->CreateKVizScene();
        const int before = scene->GetNodeCount();
        mManager->SetClassAllocator(KVizNode::ClassId, &NoObjectAllocate);
        const std::string error = Read(path, scene);
        mManager->SetClassAllocator(KVizNode::ClassId, &KVizNode::Allocate);
        EXPECT_EQ(error, "Not enough memory to read the file");
        EXPECT_EQ(scene->GetNodeCount(), before);
    }
}

}  // namespace out_of_memory_test
