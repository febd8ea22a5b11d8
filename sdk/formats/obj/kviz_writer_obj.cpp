/*
 * Turns a scene into OBJ text in a staged file. FileCreate opens the stage and points the text
 * buffer at it, Write prepares the nodes and emits the meshes, and FileClose commits or discards
 * the result. Preparation has to come first, because WriteScene only picks up nodes whose
 * attribute is a mesh and needs to know beforehand whether there is a material library. mFailed
 * and mWritten carry the outcome of Write to FileClose and the destructor.
 */
#include "formats/obj/kviz_writer_obj.h"

#include <vector>

#include "core/support/kfile_path.h"
#include "formats/obj/kviz_obj_material_writer_internal.h"
#include "formats/obj/kviz_obj_mesh_writer_internal.h"
#include "formats/obj/kviz_obj_text_out_internal.h"
#include "io/kviz_scene_renamer.h"
#include "io/kviz_triangulated_nodes_internal.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_stream_options_formats.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"

namespace {

// The scene renaming the format asks for: unique names, ":" between name spaces.
constexpr int kRenamingMode = 3;

// The nodes under root (root included), each before its children, children in order.
std::vector<KVizNode*> NodesDepthFirst(KVizNode* root) {
    std::vector<KVizNode*> nodes;
    // An explicit stack replaces recursion, so a deep hierarchy cannot exhaust the call stack.
    std::vector<KVizNode*> pending{root};
    while (!pending.empty()) {
        KVizNode* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        nodes.push_back(node);
        // Pushed last to first, so that the first child is popped next: a root with children A and
        // B, where A has a child C, gives root, A, C, B.
        for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
    }
    return nodes;
}

int AttributeType(KVizNode* node) {
    const KVizNodeAttribute* attribute = node->GetNodeAttribute();
    return attribute ? attribute->GetAttributeType() : -1;
}

// Meshes count even when they are not to be triangulated, since PrepareNodes also looks at their
// materials and textures.
bool IsGeometryNode(KVizNode* node) {
    const int type = AttributeType(node);
    return type == KVizNodeAttribute::eMesh || type == KVizNodeAttribute::eNurb ||
           type == KVizNodeAttribute::ePatch;
}

// The destroyed-at-the-end material of the meshes that have none.
struct MaterialDestroyer {
    void operator()(KVizSurfaceMaterial* material) const { material->Destroy(false, false); }
};

}  // namespace

KVizWriterObj::KVizWriterObj(KVizSdkManagerBase* manager)
    : KVizWriter(manager),
      mOut(std::make_unique<ObjTextOut>()),
      mNumbers(std::make_unique<ObjElementNumbers>()) {}

KVizWriterObj::~KVizWriterObj() {
    // Only a file a write completed replaces its target: a writer given up early (its options
    // could not be made, the export failed before writing) leaves the old file as it was.
    if (mWritten) FileClose();
}

bool KVizWriterObj::FileCreate(const char* fileName) {
    FileClose();
    // Reset only after FileClose, which needs the flag of the previous file to choose between
    // commit and discard.
    mFailed = false;
    mWritten = false;
    if (!fileName || !*fileName || !mFile.Create(fileName)) {
        GetError().SetLastError(eFileNotCreated, NotCreatedText(fileName).Buffer());
        return false;
    }
    mOut->SetStream(mFile.GetStream());
    mFilePath = fileName;
    return true;
}

bool KVizWriterObj::FileClose() {
    if (!mFile.IsOpen()) return true;
    bool done = !mFailed && mOut->Flush();
    // Detached before the file is committed or discarded, so mOut keeps no pointer to a stream
    // that is gone.
    mOut->SetStream(nullptr);
    // The library first: a geometry file never names a library that is not there.
    if (done && mMaterials) done = mMaterials->Commit();
    done = done && mFile.Commit();
    if (!done) {
        mFile.Discard();
        if (mMaterials) mMaterials->Discard();
        // Set only when the failure first shows here; after a failed write the last error is left
        // as it stands.
        if (!mFailed) GetError().SetLastError(eOutOfDiskSpace, NotWrittenText(mFilePath.Buffer()).Buffer());
    }
    mMaterials.reset();
    mFilePath.Clear();
    return done;
}

KVizStreamOptions* KVizWriterObj::GetWriteOptions() {
    return KVizStreamOptionsObjWriter::Create(GetSdkManager(), "");
}

bool KVizWriterObj::PreprocessScene(KVizScene& scene) {
    KVizSceneRenamer(&scene).RenameFor(kRenamingMode);
    return true;
}

bool KVizWriterObj::PostprocessScene(KVizScene& /*scene*/) {
    return false;
}

// A negative code marks the write as failed without touching the last error. The result is false,
// so callers can return the call itself.
bool KVizWriterObj::Fail(int error) {
    if (error >= 0) GetError().SetLastError(error);
    mFailed = true;
    return false;
}

bool KVizWriterObj::Write(KVizScene* scene, KVizStreamOptions* options) {
    if (!scene) return Fail(-1);
    const bool written = KVizFailOnOutOfMemory(GetError(), kVizWriteOutOfMemory, [&] {
        return KVizWriteKeepingScene(GetSdkManager(), mTriangulated,
                                     [&] { return WriteWithOptions(scene, options); });
    });
    // Covers failures that do not pass through Fail, such as running out of memory, so that
    // FileClose discards the files.
    if (!written) mFailed = true;
    mWritten = written;
    return written;
}

bool KVizWriterObj::WriteWithOptions(KVizScene* scene, KVizStreamOptions* options) {
    PreprocessScene(*scene);
    // Also catches null options, which the lines below dereference.
    if (!dynamic_cast<KVizStreamOptionsObjWriter*>(options)) return Fail(eStreamOptionsNotSet);
    if (!mFile.IsOpen()) return Fail(eFileNotOpened);
    options->GetOption("TRIANGULATE").GetBool(mTriangulate);
    options->GetOption("DEFORMATION").GetBool(mDeformation);
    if (!PrepareNodes(scene->GetRootNode())) return Fail(-1);
    if (!WriteScene(*scene)) return false;
    // PostprocessScene returns false here, so its result must not decide the outcome of the write.
    PostprocessScene(*scene);
    return true;
}

bool KVizWriterObj::PrepareNodes(KVizNode* root) {
    if (!root) return false;
    for (KVizNode* node : NodesDepthFirst(root)) {
        if (!IsGeometryNode(node)) continue;
        const int type = AttributeType(node);
        // With TRIANGULATE off, a mesh keeps its polygons while a NURBS surface or patch is still
        // converted, as WriteScene would otherwise pass it over.
        if (type != KVizNodeAttribute::eMesh || mTriangulate) {
            mTriangulated->Triangulate(node);
        }
        // The attribute is fetched again after the conversion, because the node may now hold a
        // different one.
        const auto* geometry = dynamic_cast<const KVizLayerContainer*>(node->GetNodeAttribute());
        if (geometry && (geometry->GetMaterialCount() > 0 || geometry->GetTextureCount() > 0)) {
            // One such node is enough. This must be settled before any output, since the mtllib
            // line precedes all groups.
            mMaterialsNeeded = true;
        }
    }
    return true;
}

bool KVizWriterObj::WriteScene(KVizScene& scene) {
    mOut->Text("# \n# Wavefront OBJ file\n# Created with Zudirod VIZ\n# \n");
    // Owned locally, so an early return destroys this temporary material as well.
    std::unique_ptr<KVizSurfaceMaterial, MaterialDestroyer> defaultMaterial;
    if (mMaterialsNeeded) {
        mMaterials = std::make_unique<ObjMaterialWriter>(GetInfoText());
        if (!mMaterials->Open(mFilePath)) return Fail(eFileNotCreated);
        mOut->Text("mtllib ").Text(ObjOneLine(mMaterials->GetLibraryName().Buffer())).Text("\n\n");
        // "default" is taken, so the default material's entry is "default1".
        mMaterials->ReserveName("default");
        defaultMaterial.reset(KVizSurfaceMaterial::Create(GetSdkManager(), "default"));
    }
    ObjMeshWriterSettings settings;
    // Both material pointers stay null when no node needs materials.
    settings.mMaterials = mMaterials.get();
    settings.mDefaultMaterial = defaultMaterial.get();
    settings.mDeformation = mDeformation;
    ObjMeshWriter meshes(*mOut, *mNumbers, settings, GetInfoText());
    for (KVizNode* node : NodesDepthFirst(scene.GetRootNode())) {
        // The list is already flat, so passing over a node does not pass over its children.
        if (AttributeType(node) != KVizNodeAttribute::eMesh) continue;
        if (auto* mesh = dynamic_cast<KVizMesh*>(node->GetNodeAttribute()))
            meshes.Write(node, mesh);
    }
    defaultMaterial.reset();
    if (mMaterials && !mMaterials->Finish()) return Fail(eOutOfDiskSpace);
    // Text and the mesh writer's output calls return no status; since the buffer remembers a
    // failed write, this check also catches one that happened during an earlier automatic flush.
    if (!mOut->Flush()) return Fail(eOutOfDiskSpace);
    return true;
}

KVizWriter* KVizCreateObjWriter(KVizSdkManagerBase* manager, KVizExporter* /*exporter*/,
                                int /*subIndex*/) {
    return new KVizWriterObj(manager);
}
