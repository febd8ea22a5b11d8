#pragma once
// KVizWriterDxf: writes a scene as a DXF drawing of polyface meshes. Every node whose attribute
// is a mesh (NURBS and patches, and with the option TRIANGULATE meshes too, turned into triangle
// meshes first, in the scene) becomes a layer of the node's name and one POLYLINE entity on it,
// with its points in world space, Z up, and posed by its shapes and skin when the option
// DEFORMATION is on (the scene's meshes keep their own points). A material's diffuse colour
// becomes a colour number. Cameras, lights, animation, textures, normals and UVs are not kept.
//
// The file is written with "\n" line ends under a stage name and takes its own name only when the
// write and the close have succeeded: a failed export leaves no half-written file.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/math/kviz_vector.h"
#include "core/support/kstring.h"
#include "file/kstaged_file.h"
#include "io/kviz_writer.h"

class DxfPairWriter;
class KVizExporter;
class KVizMesh;
class KVizNode;
class KVizTriangulatedNodes;
class KVizSurfaceMaterial;

class KVizWriterDxf : public KVizWriter {
public:
    explicit KVizWriterDxf(KVizSdkManagerBase* manager);
    // Finishes the file when a write succeeded, else removes it.
    ~KVizWriterDxf() override;

    // Creates the file (under its stage name), closing an open one first; error "File not
    // opened" when it cannot.
    bool FileCreate(const char* fileName) override;
    // The written file takes its name; false (and no file) when the write failed or the file
    // cannot be finished. True when no file is open.
    bool FileClose() override;
    bool IsFileOpen() override { return mFile.IsOpen(); }
    // New KVizStreamOptionsDxfWriter options, as made (not reset).
    KVizStreamOptions* GetWriteOptions() override;
    // Needs KVizStreamOptionsDxfWriter options (else "Stream options not set", nothing
    // written); a write that fails gives "Out of disk space".
    bool Write(KVizScene* scene, KVizStreamOptions* options) override;
    // Renames the scene's objects for the format (unique names, ":" between name spaces).
    bool PreprocessScene(KVizScene& scene) override;
    // Nothing: false.
    bool PostprocessScene(KVizScene& scene) override;

private:
    bool Fail(int error);
    void WriteHead();
    void WriteTables(KVizNode* root, const std::vector<KVizNode*>& nodes);
    // Triangulates the node's geometry as the options ask, then writes its LAYER entry when it
    // holds a mesh.
    void WriteLayerEntry(KVizNode* node);
    void WritePolyline(KVizNode* node, KVizMesh& mesh);
    void WriteFaceRecords(const char* layer, KVizMesh& mesh, const std::vector<KVizVec4>& points,
                          const std::vector<int>& colors, int meshColor);
    int GetMaterialColorIndex(KVizSurfaceMaterial* material);
    // The node's layer in the write in progress.
    std::string LayerName(const KVizNode* node) const;

    KStagedFile mFile;
    KString mFilePath;
    bool mTriangulate = true;
    bool mDeformation = true;
    // The write failed: the file is removed, not finished.
    bool mFailed = false;
    // A write succeeded: the file is worth finishing.
    bool mWritten = false;
    std::unique_ptr<DxfPairWriter> mOut;
    // The write proper, with the scene's own names and geometry kept aside by Write.
    bool WriteWithOptions(KVizScene* scene, KVizStreamOptions* options);
    // The nodes given triangle meshes for this write; null outside Write.
    KVizTriangulatedNodes* mTriangulated = nullptr;
    // The layer of each mesh node of the write in progress.
    std::unordered_map<const KVizNode*, std::string> mLayerNames;
};

// The DXF writer entry of the I/O plug-in registry.
KVizWriter* KVizCreateDxfWriter(KVizSdkManagerBase* manager, KVizExporter* exporter,
                                int subIndex);
