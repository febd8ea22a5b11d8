#pragma once
// KVizWriterCollada: the writer of COLLADA 1.4 documents (".dae", version "1.4.0"). The I/O plug-in
// registry builds it for the "dae" entry; the exporter drives it through the KVizWriter operations
// (FileCreate, Write, FileClose). Write builds the whole document as a libxml2 tree: the asset
// block, the visual scene (which pulls in cameras, lights, geometries, materials, effects, images
// and controllers as the nodes that use them are met), the ambient light, the morph-target
// geometries and the animations. The libraries stay detached until the end, when they are put
// between "asset" and "scene" in a fixed order, and the document is saved in one piece. The
// largest texts, a mesh's arrays and polygon lists, are not held in the tree: they are printed
// from the meshes straight into the file as the save reaches them.
//
// The document goes to a new file beside the target and is renamed into place only when the
// write and the close have succeeded: a failed export leaves the previous file as it was.
//
// Every problem is reported as a detail of user-notification message 6, prefixed "ERROR: " or
// "Warning: ". One writer object writes one document.

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/math/kviz_vector.h"
#include "core/support/kstring.h"
#include "core/support/ktime.h"
#include "file/kstaged_file.h"
#include "io/kviz_writer.h"

struct _xmlDoc;
struct _xmlNode;
typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

class DaeStreamedTexts;
class KFCurve;
class KVizCamera;
class KVizExporter;
class KVizGeometry;
class KVizLayerElement;
class KVizLayerElementTexture;
class KVizMesh;
class KVizNode;
class KVizScene;
class KVizSceneInfo;
class KVizSurfaceMaterial;
class KVizTakeNode;
class KVizTexture;

class KVizWriterCollada : public KVizWriter {
public:
    explicit KVizWriterCollada(KVizSdkManagerBase* manager);
    // Closes the file as FileClose does.
    ~KVizWriterCollada() override;

    // Creates the missing folders of the path and the file (under a stage name beside it); error
    // "File not opened" when it cannot.
    bool FileCreate(const char* fileName) override;
    // The written document takes the target's name; false (the target untouched) when the write
    // failed or the file cannot be finished. A file no document reached is removed. True when
    // no file is open.
    bool FileClose() override;
    bool IsFileOpen() override { return mFile.IsOpen(); }
    // New KVizStreamOptionsColladaWriter options, made through the manager; the caller owns them.
    KVizStreamOptions* GetWriteOptions() override;
    // Needs KVizStreamOptionsColladaWriter options (else "Stream options not set"); a document
    // that cannot be written out fails with "Out of disk space". One document per created file.
    bool Write(KVizScene* scene, KVizStreamOptions* options) override;
    // Renames the scene's objects into valid ids, unique across the document; Write gives them
    // their names back when the document is done. Always true.
    bool PreprocessScene(KVizScene& scene) override;
    // Nothing: false.
    bool PostprocessScene(KVizScene& scene) override;

    // The period baked animation is sampled at: the frame period given, or one frame at
    // kDefaultFrameRate when its rate is not in (0, kMaxFrameRate].
    static KTime ValidSamplingPeriod(KTime framePeriod);
    static constexpr double kDefaultFrameRate = 30.0;
    static constexpr double kMaxFrameRate = 1000.0;
    // The most samples of one baked matrix animation (over 16 minutes at 30 frames a second); a
    // longer span is sampled more sparsely. It keeps the matrix array under the 10 MB that XML
    // readers take in one text by default.
    static constexpr long long kMaxMatrixSamples = 30000;

protected:
    // Where the saved document's bytes go: the stage file. False when they cannot all be
    // written. Tests override it to make the output fail.
    virtual bool WriteBytes(const char* bytes, std::size_t size);

private:
    // The flags of ExportCurveAnimation.
    enum ECurveFlags { eMorphCurve = 1, ePercentCurve = 2, eAttributeCurve = 4 };
    // A morph target still to be written: its geometry id (target name + "-lib") and its mesh.
    using ShapeGeometry = std::pair<KString, KVizMesh*>;

    // ---- frame and document ----
    void AddError(KString text);
    void AddWarning(KString text);
    bool Fail(int error);
    void ResetDocumentState();
    void FreeDetachedLibraries();
    // A new document with its own name dictionary, replacing the one of a failed write.
    bool WriteDocument(KVizScene* scene, KVizStreamOptions* options);
    void MakeIdsUnique(KVizScene& scene);
    bool CheckHierarchyDepth(KVizNode* root);
    bool CreateDocument();
    static bool HoldsNamelessItem(const xmlNode* root);
    bool SaveDocument(xmlNode* root);
    static int SaveCallback(void* context, const char* bytes, int size);
    bool AttachLibraries(xmlNode* asset);
    xmlNode* CreateVisualSceneElement(KVizNode* rootNode);
    xmlNode* ExportAsset(xmlNode* root, KVizSceneInfo* info);
    void ExportUpAxis(xmlNode* asset);

    // ---- geometries ----
    // The geometry of the node's mesh, or of the mesh given in its place (a triangulated copy).
    xmlNode* ExportGeometry(KVizNode* node, KVizMesh* mesh = nullptr);
    xmlNode* ExportMesh(KVizNode* node, KVizMesh* mesh);
    // The node a mesh being written belongs to: the node being written (whose mesh, shared or
    // not, or copy of it this is), else the mesh's own.
    KVizNode* MeshNode(KVizGeometry* geometry) const;
    xmlNode* ExportPositionSource(xmlNode* meshElement, KVizMesh* mesh, const KString& name);
    xmlNode* ExportLayerSources(xmlNode* meshElement, KVizMesh* mesh, const KString& name);
    xmlNode* ExportNormalSource(xmlNode* meshElement, KVizMesh* mesh, const KString& name,
                                const char* suffix, int layer);
    xmlNode* ExportUVSource(xmlNode* meshElement, KVizMesh* mesh, const KString& name, int layer);
    xmlNode* ExportVertexColorSource(xmlNode* meshElement, KVizMesh* mesh, const KString& name,
                                     int layer);
    xmlNode* ExportVertices(xmlNode* meshElement, KVizMesh* mesh, const KString& name);
    xmlNode* ExportPolygons(xmlNode* meshElement, KVizMesh* mesh, const KString& symbol,
                            const KString& name);
    // The index a polygon vertex writes for a normal, UV or colour element (kind 0, 1, 2): the
    // item its mapping gives, through the index array unless the reference is direct; 0 when that
    // names no item of the element's direct array.
    int ColumnIndex(const KVizLayerElement* element, int directCount, int kind, int polygon,
                    int polygonVertex, int controlPoint);
    xmlNode* ExportShapeGeometry(KVizMesh* mesh, const KString& key);
    bool ExportShapeGeometries(xmlNode* visualScene);

    // ---- materials, effects and images ----
    xmlNode* ExportMaterial(KVizSurfaceMaterial* material);
    xmlNode* ExportEffect(KVizSurfaceMaterial* material, const KString& effectId);
    bool ExportTextures(KVizMesh* mesh);
    // The image of texture n of the element (layer, channel index) and its place in the effects
    // of the materials it belongs to.
    bool ExportTexture(KVizMesh* mesh, const KVizLayerElementTexture& element, KVizTexture* texture,
                       int n, int layer, int channel);
    bool AddTextureToEffect(xmlNode* materialElement, KVizTexture* texture, const KString& imageId,
                            int layer, int channel);
    xmlNode* ExportTextureElement(KVizTexture* texture, const KString& imageId, int layer);
    static void GetTextureChannelName(int channel, KString& name);

    // ---- visual scene, nodes and transforms ----
    // The visual scene element; for a scene without nodes, the empty "scene" element instead.
    xmlNode* ExportVisualScene(xmlNode* root, KVizScene* scene);
    xmlNode* ExportNodeRecursive(xmlNode* parent, KVizNode* node);
    xmlNode* ExportNode(xmlNode* parent, KVizNode* node);
    bool ExportTransform(xmlNode* nodeElement, KVizNode* node);
    bool ExportNodeAttribute(xmlNode* element, KVizNode* node);
    // The geometry, its instance (of the geometry or of its controller) and its material binding.
    bool ExportGeometryInstance(xmlNode* element, KVizNode* node);
    void BindMaterials(xmlNode* instance, KVizMesh* mesh);
    static bool IsNotZero(double value);
    static KVizVec4 WrittenPostRotation(KVizNode* node, bool rotationSpace);
    static bool IsNotZeroVector(const KVizVec4& vector);
    static bool DiffersFromScalar(const KVizVec4& vector, double value);
    bool HasTranslationCurves(KVizNode* node);
    bool HasScalingCurves(KVizNode* node);
    bool HasRotationCurve(KVizNode* node, int axis);
    bool HasRotationCurves(KVizNode* node);

    // ---- cameras and lights ----
    xmlNode* ExportCamera(KVizNode* node);
    xmlNode* ExportLight(KVizNode* node);
    xmlNode* AddCameraToLibrary(KVizNode* node);
    xmlNode* AddLightToLibrary(KVizNode* node);
    xmlNode* ExportAmbientLight();

    // ---- controllers ----
    bool ExportSkinController(KVizMesh* mesh);
    bool ExportMorphController(KVizMesh* mesh);
    void CopyMeshGeometry(KVizMesh* newMesh, KVizMesh* sourceMesh);

    // ---- animations ----
    bool ExportAnimations(KVizNode* node);
    // The "animation" element of one node, when its current take is not its default one.
    void ExportNodeAnimations(KVizNode* node);
    bool ExportNodeAnimation(KVizNode* node, xmlNode* element, KVizTakeNode* takeNode);
    bool ExportCurveAnimation(xmlNode* element, KFCurve* curve, const char* target,
                              const char* parameter, int flags);
    void ConvertCurve(KFCurve* newCurve, KFCurve* focalLength, KVizCamera* camera);
    void ExportCameraAnimation(KVizNode* node, xmlNode* element, KVizTakeNode* takeNode);
    // The node's local matrix sampled over the take's key range, stop time included.
    void ExportMatrixAnimation(KVizNode* node, xmlNode* element, KVizTakeNode* takeNode);
    KTime SamplingPeriod() const { return ValidSamplingPeriod(mFramePeriod); }

    // ---- state ----
    KStagedFile mFile;
    KString mFileName;
    xmlDoc* mXmlDocument = nullptr;
    // The mesh arrays and polygon lists of the document, printed while it is saved.
    std::unique_ptr<DaeStreamedTexts> mStreams;
    KVizScene* mScene = nullptr;
    // The names of the objects whose ids took a suffix to stay unique in the document: the
    // elements' name attributes keep the scene's names.
    std::unordered_map<const void*, KString> mDocumentNames;
    xmlNode* mLibraryAnimations = nullptr;
    xmlNode* mLibraryCameras = nullptr;
    xmlNode* mLibraryControllers = nullptr;
    xmlNode* mLibraryGeometries = nullptr;
    xmlNode* mLibraryImages = nullptr;
    xmlNode* mLibraryLights = nullptr;
    xmlNode* mLibraryMaterials = nullptr;
    xmlNode* mLibraryEffects = nullptr;
    xmlNode* mLibraryVisualScenes = nullptr;
    std::vector<ShapeGeometry> mShapeGeometries;
    bool mTriangulate = false;
    bool mSingleMatrix = false;
    KTime mFramePeriod;
    bool mStatus = false;
    // The node whose mesh, or a copy of it, ExportGeometry is writing.
    KVizNode* mMeshNode = nullptr;
    // The last Write failed: FileClose removes the file instead of committing it.
    bool mFailed = false;
    // A document went into the open file.
    bool mWritten = false;
};

// The create callback of the Collada writer entry.
KVizWriter* KVizCreateColladaWriter(KVizSdkManagerBase* manager, KVizExporter* exporter,
                                    int subIndex);
