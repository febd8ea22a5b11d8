/*
 * Writes a scene as DXF pairs: a fixed head, the tables, an empty block section, then one POLYLINE
 * for each node that holds a mesh. FileCreate has to come before Write, which guards
 * WriteWithOptions against memory running out and has the scene's own state kept aside.
 * WriteWithOptions renames the objects, lists the nodes once and settles their layer names, then
 * walks that list twice. The first walk writes the layers and triangulates geometry as it goes, so
 * the second finds meshes ready to write. mFailed and mWritten carry the outcome to FileClose and
 * the destructor.
 */
#include "formats/dxf/kviz_writer_dxf.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "formats/dxf/kviz_dxf_colors.h"
#include "formats/dxf/kviz_dxf_pair_writer_internal.h"
#include "formats/obj/kviz_export_deformation.h"
#include "io/kviz_scene_renamer.h"
#include "io/kviz_triangulated_nodes_internal.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_stream_options_formats.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"

namespace {

// The scene renaming the format asks for: unique names, ":" between name spaces.
constexpr int kRenamingMode = 3;

const DxfTextPair kHead[] = {
    {999, "Zudirod Dxf writer for VIZ"},
    {0, "SECTION"}, {2, "HEADER"},
    {9, "$ACADVER"}, {1, "AC1008"},
    {9, "$UCSORG"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
    {9, "$UCSXDIR"}, {10, "1.0"}, {20, "0.0"}, {30, "0.0"},
    {9, "$TILEMODE"}, {70, "   1"},
    {9, "$UCSYDIR"}, {10, "0.0"}, {20, "1.0"}, {30, "0.0"},
    {0, "ENDSEC"},
};

// WriteLayerEntry names CONTINUOUS as the line type of its layers, so the table that defines it
// goes out ahead of the layer table.
const DxfTextPair kLineTypeTable[] = {
    {0, "TABLE"}, {2, "LTYPE"}, {70, "   1"},
    {0, "LTYPE"}, {2, "CONTINUOUS"}, {70, "   64"}, {3, "Solid line"}, {72, "   65"},
    {73, "   0"}, {40, "0.0"},
    {0, "ENDTAB"},
};

const DxfTextPair kEmptyBlocks[] = {
    {0, "SECTION"}, {2, "BLOCKS"}, {0, "ENDSEC"},
};

// The polyface mesh flag, "vertices follow" and the unused base point of a POLYLINE; the zero
// point of a face record.
const DxfTextPair kPolylineFlags[] = {
    {66, "   1"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {70, "   64"},
};
const DxfTextPair kFaceRecordFlags[] = {
    {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {70, "   128"},
};

// The nodes under root (root excluded), each before its children, children in order.
std::vector<KVizNode*> NodesDepthFirst(KVizNode* root) {
    // A stack of its own, not recursion, so a deep tree cannot exhaust the call stack. Children
    // are pushed last to first and therefore pop in order: A with a child A1, then B, gives A, A1,
    // B. Null children are dropped, so the list holds no null.
    std::vector<KVizNode*> nodes;
    std::vector<KVizNode*> pending;
    for (int i = root->GetChildCount() - 1; i >= 0; --i) pending.push_back(root->GetChild(i));
    while (!pending.empty()) {
        KVizNode* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        nodes.push_back(node);
        for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
    }
    return nodes;
}

// Null when the node has no attribute or one of another type. A NURBS or patch node therefore
// gives a mesh only once it has been triangulated.
KVizMesh* MeshOf(KVizNode* node) {
    KVizNodeAttribute* attribute = node->GetNodeAttribute();
    if (!attribute || attribute->GetAttributeType() != KVizNodeAttribute::eMesh) return nullptr;
    return dynamic_cast<KVizMesh*>(attribute);
}

// A node's name as a layer name. A line break would end the value line early and shift every
// pair after it, and DXF symbol names may not hold < > / \ " : ; ? * | = ` (readers refuse the
// layer): a name-space separator becomes '.', which a layer name may hold, any other of them '_'.
// A layer is flat: the marks that keep name spaces of two branches apart in a tree go.
std::string LayerText(const std::string& name) {
    static const std::string kClashMark = "_NSclash";
    std::string text;
    for (std::size_t at = 0; at < name.size();) {
        // The mark goes only when digits and a ':' follow it. The position is left on the ':',
        // which the next round turns into '.': "car_NSclash2:door" gives "car.door". Without the
        // digits or the ':' it is ordinary text and stays.
        if (name.compare(at, kClashMark.size(), kClashMark) == 0) {
            std::size_t end = at + kClashMark.size();
            while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
            if (end > at + kClashMark.size() && end < name.size() && name[end] == ':') {
                at = end;
                continue;
            }
        }
        const char c = name[at++];
        text += c == ':' ? '.' : (c == '\n' || c == '\r' || std::strchr("<>/\\\";?*|=`", c)) ? '_' : c;
    }
    return text;
}

// The result is a key for comparing names; layers are written in their own letter case. The cast
// to unsigned char is needed because toupper is undefined for negative char values.
std::string Folded(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Asked before anything is triangulated, so NURBS and patches count too: their names must be
// reserved before WriteLayerEntry turns them into meshes.
bool MakesMesh(const KVizNode* node) {
    const KVizNodeAttribute* attribute = node->GetNodeAttribute();
    const int type = attribute ? attribute->GetAttributeType() : -1;
    return type == KVizNodeAttribute::eMesh || type == KVizNodeAttribute::eNurb || type == KVizNodeAttribute::ePatch;
}

// A layer per mesh node, each its own: readers take one layer for one object, and compare layer
// names without regard to case. A name the layer holds as it is keeps it; a name the layer had to
// change gives way, with a number, to one that is already so.
std::unordered_map<const KVizNode*, std::string> LayerNames(const std::vector<KVizNode*>& nodes) {
    std::unordered_map<const KVizNode*, std::string> names;
    std::unordered_set<std::string> taken;
    std::vector<std::pair<const KVizNode*, std::string>> changed;
    for (const KVizNode* node : nodes) {
        if (!MakesMesh(node)) continue;
        const std::string name = node->GetName();
        const std::string text = LayerText(name);
        // The comparison has to come first. Were a changed text put into the taken set here, it
        // could take the name from a later node that holds it unchanged. A repeat, even one that
        // differs only in case, also waits for the second pass.
        if (text == name && taken.insert(Folded(text)).second) {
            names[node] = text;
        } else {
            changed.emplace_back(node, text);
        }
    }
    std::unordered_map<std::string, unsigned long> lastNumber;
    for (const auto& [node, text] : changed) {
        std::string layer = text;
        // Nodes "a:b" and "a.b" both give the text "a.b": the second keeps it and the first
        // becomes "a.b1". The last number is kept for each folded text, so a further clash goes on
        // from there, and the loop still tests each candidate because "a.b1" may be some node's
        // own name.
        unsigned long& number = lastNumber[Folded(text)];
        while (!taken.insert(Folded(layer)).second) layer = text + std::to_string(++number);
        names[node] = layer;
    }
    return names;
}

// The material index of an item (control point or polygon), -1 when it has none.
int MaterialIndexOf(const int* indexes, int indexCount, int item) {
    // Without an index array, item n uses material n. The result has no upper check here, so
    // callers compare it with the number of materials before using it.
    if (!indexes) return item;
    return item < indexCount ? indexes[item] : -1;
}

}  // namespace

KVizWriterDxf::KVizWriterDxf(KVizSdkManagerBase* manager)
    : KVizWriter(manager), mOut(std::make_unique<DxfPairWriter>()) {}

KVizWriterDxf::~KVizWriterDxf() {
    // A file nothing was written to is not left behind.
    if (mWritten) FileClose();
}

bool KVizWriterDxf::FileCreate(const char* fileName) {
    // This must come before the flags are reset, since FileClose reads mFailed to decide whether
    // the earlier file is kept or discarded.
    FileClose();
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

bool KVizWriterDxf::FileClose() {
    if (!mFile.IsOpen()) return true;
    // The order matters: a failed write stops the chain before Commit, and the pair writer is
    // flushed while its stream is still attached.
    const bool done = !mFailed && mOut->Flush() && mFile.Commit();
    mOut->SetStream(nullptr);
    if (!done) {
        mFile.Discard();
        // After a failed write the error is left alone, so the caller still sees the first cause.
        if (!mFailed) GetError().SetLastError(eOutOfDiskSpace, NotWrittenText(mFilePath.Buffer()).Buffer());
    }
    mFilePath.Clear();
    return done;
}

KVizStreamOptions* KVizWriterDxf::GetWriteOptions() {
    return KVizStreamOptionsDxfWriter::Create(GetSdkManager(), "");
}

bool KVizWriterDxf::PreprocessScene(KVizScene& scene) {
    KVizSceneRenamer(&scene).RenameFor(kRenamingMode);
    return true;
}

bool KVizWriterDxf::PostprocessScene(KVizScene& /*scene*/) {
    return false;
}

std::string KVizWriterDxf::LayerName(const KVizNode* node) const {
    const auto found = mLayerNames.find(node);
    return found != mLayerNames.end() ? found->second : LayerText(node->GetName());
}

// A negative error leaves the last error as it was. Either way the file is marked for FileClose to
// discard, and the false result lets callers return this call directly.
bool KVizWriterDxf::Fail(int error) {
    if (error >= 0) GetError().SetLastError(error);
    mFailed = true;
    return false;
}

bool KVizWriterDxf::Write(KVizScene* scene, KVizStreamOptions* options) {
    if (!scene || !scene->GetRootNode()) return Fail(-1);
    const bool written = KVizFailOnOutOfMemory(GetError(), kVizWriteOutOfMemory, [&] {
        return KVizWriteKeepingScene(GetSdkManager(), mTriangulated,
                                     [&] { return WriteWithOptions(scene, options); });
    });
    // Not every failure passes through Fail, memory running out being one, so the flag is set here
    // as well.
    if (!written) mFailed = true;
    return written;
}

bool KVizWriterDxf::WriteWithOptions(KVizScene* scene, KVizStreamOptions* options) {
    PreprocessScene(*scene);
    // The cast also gives null for null options, so both cases end here, before the first pair is
    // written.
    if (!dynamic_cast<KVizStreamOptionsDxfWriter*>(options)) return Fail(eStreamOptionsNotSet);
    if (!mFile.IsOpen()) return Fail(eFileNotOpened);
    options->GetOption("TRIANGULATE").GetBool(mTriangulate);
    options->GetOption("DEFORMATION").GetBool(mDeformation);

    KVizNode* root = scene->GetRootNode();
    const std::vector<KVizNode*> nodes = NodesDepthFirst(root);
    mLayerNames = LayerNames(nodes);
    WriteHead();
    // Must run before the entity loop: it triangulates the nodes, and MeshOf below would pass over
    // a NURBS or patch that is not yet a mesh.
    WriteTables(root, nodes);
    mOut->Texts(kEmptyBlocks);
    mOut->Text(0, "SECTION");
    mOut->Text(2, "ENTITIES");
    for (KVizNode* node : nodes) {
        if (KVizMesh* mesh = MeshOf(node)) WritePolyline(node, *mesh);
    }
    mOut->Text(0, "ENDSEC");
    mOut->Text(0, "EOF");
    // The calls above are not checked one by one; this flush decides whether the write counts as a
    // success, so mWritten is set only after it.
    if (!mOut->Flush()) return Fail(eOutOfDiskSpace);
    mWritten = true;
    mLayerNames.clear();
    PostprocessScene(*scene);
    return true;
}

void KVizWriterDxf::WriteHead() {
    mOut->Texts(kHead);
}

void KVizWriterDxf::WriteTables(KVizNode* root, const std::vector<KVizNode*>& nodes) {
    mOut->Text(0, "SECTION");
    mOut->Text(2, "TABLES");
    // With no nodes under the root, the section is written without tables.
    if (root->GetChildCount() > 0) {
        mOut->Texts(kLineTypeTable);
        mOut->Text(0, "TABLE");
        mOut->Text(2, "LAYER");
        // This number comes from the node tree, not from the entries written: WriteLayerEntry
        // skips nodes without a mesh, so fewer entries may follow.
        mOut->Integer(70, root->GetChildCount(true));
        for (KVizNode* node : nodes) WriteLayerEntry(node);
        mOut->Text(0, "ENDTAB");
    }
    mOut->Text(0, "ENDSEC");
}

void KVizWriterDxf::WriteLayerEntry(KVizNode* node) {
    const KVizNodeAttribute* attribute = node->GetNodeAttribute();
    if (!attribute) return;
    const int type = attribute->GetAttributeType();
    if (type == KVizNodeAttribute::eNurb || type == KVizNodeAttribute::ePatch ||
        (type == KVizNodeAttribute::eMesh && mTriangulate)) {
        mTriangulated->Triangulate(node);
    }
    // The node is asked again because the attribute read above may no longer be its geometry after
    // triangulation. If there is still no mesh, the node gets no layer.
    KVizMesh* mesh = MeshOf(node);
    if (!mesh) return;
    const int materials = mesh->GetMaterialCount();
    // The last material stands for the whole mesh, as it does for the POLYLINE in WritePolyline.
    const int color = materials > 0 ? GetMaterialColorIndex(mesh->GetMaterial(materials - 1)) : 0;
    mOut->Text(0, "LAYER");
    mOut->Text(2, LayerName(node));
    mOut->Text(70, "   0");
    // A hidden node's layer is off.
    mOut->Integer(62, node->GetVisibility() ? color : -color);
    mOut->Text(6, "CONTINUOUS");
}

int KVizWriterDxf::GetMaterialColorIndex(KVizSurfaceMaterial* material) {
    // These defaults stand when a property is absent: without a diffuse colour the material counts
    // as black, and without a factor the colour is used unscaled. A red of 0.8 with a factor of
    // 0.5 is looked up as 0.4.
    double factor = 1.0;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    if (material) {
        const KVizProperty diffuseFactor = material->FindProperty("DiffuseFactor", false);
        if (diffuseFactor.IsValid()) diffuseFactor.GetDouble(factor);
        const KVizProperty diffuse = material->FindProperty("DiffuseColor", false);
        if (diffuse.IsValid()) diffuse.GetDouble3(red, green, blue);
    }
    return KVizDxfRgbToColorIndex(red * factor, green * factor, blue * factor);
}

void KVizWriterDxf::WritePolyline(KVizNode* node, KVizMesh& mesh) {
    const std::string layer = LayerName(node);
    const int count = mesh.GetControlPointsCount();
    const int materials = mesh.GetMaterialCount();
    // Worked out once for each material and indexed like the mesh's materials, so vertices and
    // faces need only a lookup.
    std::vector<int> colors(static_cast<std::size_t>(materials > 0 ? materials : 0));
    for (int i = 0; i < materials; ++i) colors[i] = GetMaterialColorIndex(mesh.GetMaterial(i));
    const KVizAffineMatrix global = node->EvaluateGlobalTransform();

    mOut->Text(0, "POLYLINE");
    mOut->Text(8, layer);
    const int meshColor = materials > 0 ? colors[materials - 1] : 0;
    if (materials > 0) mOut->Integer(62, meshColor);
    mOut->Texts(kPolylineFlags);
    mOut->Integer(71, count);
    mOut->Integer(72, mesh.GetPolygonCount());

    std::vector<KVizVec4> points;
    // A copy, so shapes and skin can move the points without touching the mesh. Shapes are applied
    // before the skin, which then bends the already shaped points.
    if (const KVizVec4* own = mesh.GetControlPoints()) points.assign(own, own + count);
    if (mDeformation && !points.empty()) {
        if (mesh.GetShapeCount() > 0) KVizExportApplyShapes(&mesh, points.data(), count);
        if (mesh.GetDeformerCountOfType(KVizDeformer::eSkin) > 0) {
            KVizExportApplySkin(global, &mesh, points.data(), count);
        }
    }
    const bool byControlPoint = mesh.GetMaterialMappingMode() == KVizLayerElement::eByControlPoint;
    const int* indexes = mesh.GetMaterialIndices();
    const int indexCount = mesh.GetMaterialIndexCount();
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        // Only q is in world space; points stays in the mesh's space, and WriteFaceRecords uses it
        // in that form to cut up polygons.
        const KVizVec4 q = global.MultT(points[i]);
        mOut->Text(0, "VERTEX");
        mOut->Text(8, layer);
        const int material = byControlPoint ? MaterialIndexOf(indexes, indexCount, i) : -1;
        if (material >= 0 && material < materials) mOut->Integer(62, colors[material]);
        mOut->Real(10, q[0]);
        // The scene's Y axis becomes the drawing's Z: (1, 2, 3) is written as (1, -3, 2). This is
        // a pure quarter turn about X, not a mirroring, so faces keep the way they turn. Swapping
        // Y and Z without the minus sign would reverse them.
        mOut->Real(20, -q[2]);
        mOut->Real(30, q[1]);
        mOut->Text(70, "   192");
    }
    WriteFaceRecords(layer.c_str(), mesh, points, colors, meshColor);
    mOut->Text(0, "SEQEND");
}

void KVizWriterDxf::WriteFaceRecords(const char* layer, KVizMesh& mesh,
                                     const std::vector<KVizVec4>& points,
                                     const std::vector<int>& colors, int meshColor) {
    std::vector<int> corners;
    std::vector<KVizVec4> positions;
    const int materials = static_cast<int>(colors.size());
    const bool byPolygon = mesh.GetMaterialMappingMode() == KVizLayerElement::eByPolygon;
    const int* indexes = mesh.GetMaterialIndices();
    const int indexCount = mesh.GetMaterialIndexCount();
    for (int j = 0; j < mesh.GetPolygonCount(); ++j) {
        const int size = mesh.GetPolygonSize(j);
        int color = meshColor;
        mOut->Text(0, "VERTEX");
        mOut->Text(8, layer);
        if (byPolygon) {
            const int material = MaterialIndexOf(indexes, indexCount, j);
            if (material >= 0 && material < materials) {
                // Kept beyond this record, because a larger polygon writes it again on its further
                // triangles.
                color = colors[material];
                mOut->Integer(62, color);
            }
        } else if (meshColor > 0) {
            mOut->Integer(62, meshColor);
        }
        mOut->Texts(kFaceRecordFlags);
        // Corners in the polygon's order: other programs take the face turned anticlockwise
        // towards them as its front, as the scene does.
        if (size <= 4) {
            // Corner numbers count from 1 in the order the points were written, so control point 0
            // is 1. A quad fills groups 71 to 74, a triangle 71 to 73.
            for (int k = 0; k < size; ++k) mOut->Integer(71 + k, mesh.GetPolygonVertex(j, k) + 1);
            continue;
        }
        // A larger polygon as triangles that stay inside it (a fan from its first vertex when it
        // is convex, its ears cut off when it is not), each in the polygon's order.
        corners.resize(3 * (static_cast<std::size_t>(size) - 2));
        positions.resize(static_cast<std::size_t>(size));
        bool known = true;
        for (int k = 0; k < size && known; ++k) {
            const int vertex = mesh.GetPolygonVertex(j, k);
            // One vertex outside the points makes the positions unusable as a set. Null is passed
            // then, since the reused buffer may still hold corners of an earlier polygon.
            known = vertex >= 0 && vertex < static_cast<int>(points.size());
            if (known) positions[static_cast<std::size_t>(k)] = points[vertex];
        }
        TriangulatePolygonCorners(corners.data(), known ? positions.data() : nullptr, size, true);
        for (int t = 0; t < size - 2; ++t) {
            // The first triangle uses the record begun above; only the later ones need a VERTEX of
            // their own.
            if (t > 0) {
                mOut->Text(0, "VERTEX");
                mOut->Text(8, layer);
                if (color > 0) mOut->ShortInteger(62, color);
                mOut->Texts(kFaceRecordFlags);
            }
            // An entry of corners is a place within the polygon, not a control point, so it goes
            // through GetPolygonVertex before the 1 is added.
            for (int c = 0; c < 3; ++c)
                mOut->Integer(71 + c, mesh.GetPolygonVertex(j, corners[3 * t + c]) + 1);
        }
    }
}

KVizWriter* KVizCreateDxfWriter(KVizSdkManagerBase* manager, KVizExporter* /*exporter*/,
                                int /*subIndex*/) {
    // The caller owns the new writer; the exporter and the sub-index play no part.
    return new KVizWriterDxf(manager);
}
