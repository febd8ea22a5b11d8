#pragma once
// KVizWriterObj: writes a scene as a Wavefront OBJ geometry file with an MTL material library
// beside it. NURBS and patches (and, with the option TRIANGULATE, meshes) become triangle meshes
// first; every mesh node is written, depth first, as one group in world coordinates, posed by its
// shapes and skin when the option DEFORMATION is on (the scene's meshes keep their rest pose). The
// materials and diffuse textures the meshes use become library entries, and the texture files
// are copied into the geometry file's folder.
//
// Files are written with "\n" line ends under stage names and take their own names only when
// the write and the close have succeeded: a failed export leaves no half-written file.

#include <memory>

#include "core/support/kstring.h"
#include "file/kstaged_file.h"
#include "io/kviz_writer.h"

class KVizExporter;
class KVizNode;
class KVizTriangulatedNodes;
class KVizSurfaceMaterial;
class ObjMaterialWriter;
class ObjTextOut;
struct ObjElementNumbers;

class KVizWriterObj : public KVizWriter {
public:
    explicit KVizWriterObj(KVizSdkManagerBase* manager);
    // Commits the files when the last write succeeded, else removes them.
    ~KVizWriterObj() override;

    // Creates the missing folders of the path and the file (under its stage name); error "File
    // not opened" when it cannot.
    bool FileCreate(const char* fileName) override;
    // The written files take their names; false (and no file) when the write failed or the
    // files cannot be finished. True when no file is open.
    bool FileClose() override;
    bool IsFileOpen() override { return mFile.IsOpen(); }
    // New KVizStreamOptionsObjWriter options.
    KVizStreamOptions* GetWriteOptions() override;
    // Needs KVizStreamOptionsObjWriter options (else "Stream options not set"); a write that
    // fails gives "Out of disk space", a library that cannot be created "File not created".
    bool Write(KVizScene* scene, KVizStreamOptions* options) override;
    // Renames the scene's objects for the format.
    bool PreprocessScene(KVizScene& scene) override;
    // Nothing: false.
    bool PostprocessScene(KVizScene& scene) override;

private:
    bool PrepareNodes(KVizNode* root);
    bool WriteScene(KVizScene& scene);
    bool Fail(int error);

    KStagedFile mFile;
    KString mFilePath;
    bool mTriangulate = false;
    bool mDeformation = true;
    bool mMaterialsNeeded = false;
    // The write failed: the files are removed, not committed.
    bool mFailed = false;
    // A write completed since the file was created.
    bool mWritten = false;
    std::unique_ptr<ObjTextOut> mOut;
    std::unique_ptr<ObjElementNumbers> mNumbers;
    std::unique_ptr<ObjMaterialWriter> mMaterials;
    // The write proper, with the scene's own names and geometry kept aside by Write.
    bool WriteWithOptions(KVizScene* scene, KVizStreamOptions* options);
    // The nodes given triangle meshes for this write; null outside Write.
    KVizTriangulatedNodes* mTriangulated = nullptr;
};

// The OBJ writer entry of the I/O plug-in registry.
KVizWriter* KVizCreateObjWriter(KVizSdkManagerBase* manager, KVizExporter* exporter, int subIndex);
