// Controllers: a "skin" for a mesh whose skin deformers have clusters (joints, inverse bind
// matrices, weights by control point) and a "morph" for a mesh with shapes (target ids and
// weights), with one full mesh per shape kept for the geometry library.
#include <string>
#include <utility>
#include <vector>

#include "formats/collada/kviz_writer_collada.h"
#include "formats/collada/kviz_writer_collada_scene_internal.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"

using namespace collada_writer;

namespace {

// One influence of a control point: the joint's place in the joint list and the weight.
struct Influence {
    int mJoint;
    double mWeight;
};

KVizSkin* SkinOfIndex(KVizGeometry* geometry, int index) {
    return static_cast<KVizSkin*>(geometry->GetDeformerOfType(index, KVizDeformer::eSkin));
}

// Morph targets are references to geometries: an IDREF_array, which is what COLLADA readers
// (pycollada among them) look for there.
void AddIdrefSource(xmlNode* parent, const KString& id, const std::vector<KString>& ids) {
    xmlNode* source = AddElement(parent, "source");
    SetAttribute(source, "id", id);
    std::string text;
    for (const KString& target : ids) {
        if (!text.empty()) text += ' ';
        text.append(target.Buffer(), static_cast<std::size_t>(target.GetLen()));
    }
    const KString arrayId = id + "-array";
    xmlNode* array = AddElement(source, "IDREF_array", text.c_str());
    SetAttribute(array, "id", arrayId);
    SetAttribute(array, "count", std::to_string(ids.size()).c_str());
    DaeAddAccessor(AddElement(source, "technique_common"), (KString("#") + arrayId).Buffer(),
                   static_cast<int>(ids.size()), 1, nullptr, "IDREF");
}

// The normal of the point when the geometry keeps one per control point; the fallback otherwise.
KVizVec4 PointNormal(KVizGeometryBase* geometry, int index, const KVizVec4& fallback) {
    const KVizVec4* normals = geometry->GetNormals();
    const bool byPoint = geometry->GetNormalsCount() == geometry->GetControlPointsCount();
    return normals && byPoint && index < geometry->GetNormalsCount() ? normals[index] : fallback;
}

}  // namespace

xmlNode* collada_writer::AddMatrixSource(xmlNode* parent, const char* id,
                                         const std::vector<KVizAffineMatrix>& matrices) {
    xmlNode* source = AddElement(parent, "source");
    SetAttribute(source, "id", id);
    std::vector<double> values;
    values.reserve(matrices.size() * 16);
    for (const KVizAffineMatrix& matrix : matrices) {
        for (int k = 0; k < 16; ++k) values.push_back(matrix.mData[k % 4][k / 4]);
    }
    const std::string arrayId = std::string(id) + "-array";
    DaeAddDoubleArray(source, arrayId.c_str(), values.data(), static_cast<int>(values.size()));
    DaeAddAccessor(AddElement(source, "technique_common"), ("#" + arrayId).c_str(),
                   static_cast<int>(matrices.size()), 16, nullptr, "float4x4");
    return source;
}

bool KVizWriterCollada::ExportSkinController(KVizMesh* mesh) {
    KVizNode* node = MeshNode(mesh);
    const KString name = node ? KString(node->GetName()) : KString();
    const KString controllerId = name + "Controller";
    xmlNode* controller = NewDocElement(mXmlDocument, "controller");
    if (!controller) return true;
    SetAttribute(controller, "id", controllerId);
    if (!AppendToLibrary(mLibraryControllers, "library_controllers", controller)) return true;
    xmlNode* skin = AddElement(controller, "skin");
    SetAttribute(skin, "source", KString("#") + name + "-lib");

    // A skin deformer without clusters leaves the bind shape at the identity.
    KVizAffineMatrix bindShape;
    if (KVizCluster* first = KVizSkin::GetCluster(SkinOfIndex(mesh, 0), 0)) {
        first->GetTransformMatrix(bindShape);
    }
    AddElement(skin, "bind_shape_matrix", DaeMatrixToText(bindShape).Buffer());

    std::vector<KVizCluster*> clusters;
    KStringList joints;
    bool warned = false;
    const int deformers = mesh->GetDeformerCount();
    for (int d = 0; d < deformers; ++d) {
        KVizSkin* deformer = SkinOfIndex(mesh, d);
        for (int c = 0; c < KVizSkin::GetClusterCount(deformer); ++c) {
            KVizCluster* cluster = deformer->GetCluster(c);
            KVizNode* link = cluster ? cluster->GetLink() : nullptr;
            if (!link) {
                if (!warned) AddWarning(KString("Not able to export all links for mesh ") + name);
                warned = true;
                continue;
            }
            if (cluster->GetLinkMode() != KVizCluster::eTotal1) {
                AddWarning(KString("link ") + link->GetName() +
                           "'s mode is not supported. It will be treated as mode eTOTAL1.");
                warned = true;
            }
            clusters.push_back(cluster);
            joints.AddWhole(link->GetName());
        }
    }
    const KString jointsId = controllerId + "-Joints";
    const KString matricesId = controllerId + "-Matrices";
    const KString weightsId = controllerId + "-Weights";
    DaeAddNameSource(skin, jointsId.Buffer(), joints, "name", true);
    std::vector<KVizAffineMatrix> inverseBinds;
    inverseBinds.reserve(clusters.size());
    for (KVizCluster* cluster : clusters) {
        KVizAffineMatrix link;
        cluster->GetTransformLinkMatrix(link);
        inverseBinds.push_back(AffineInverse(link));
    }
    AddMatrixSource(skin, matricesId.Buffer(), inverseBinds);

    // The influences of each control point in joint order; a point listed twice in a cluster
    // takes the last of its weights.
    const int points = mesh->GetControlPointsCount();
    std::vector<std::vector<Influence>> influences(static_cast<std::size_t>(points));
    for (std::size_t j = 0; j < clusters.size(); ++j) {
        const int* indices = clusters[j]->GetControlPointIndices();
        const double* weights = clusters[j]->GetControlPointWeights();
        if (!indices || !weights) continue;
        for (int k = 0; k < clusters[j]->GetControlPointIndicesCount(); ++k) {
            const int point = indices[k];
            if (point < 0 || point >= points) continue;
            std::vector<Influence>& list = influences[static_cast<std::size_t>(point)];
            if (!list.empty() && list.back().mJoint == static_cast<int>(j)) {
                list.back().mWeight = weights[k];
            } else {
                list.push_back({static_cast<int>(j), weights[k]});
            }
        }
    }
    std::vector<double> weightValues{1.0};
    std::string counts;
    std::string pairs;
    for (const std::vector<Influence>& list : influences) {
        if (!counts.empty()) counts += ' ';
        AppendInt(counts, static_cast<long long>(list.size()));
        for (const Influence& influence : list) {
            if (!pairs.empty()) pairs += ' ';
            AppendInt(pairs, influence.mJoint);
            pairs += ' ';
            AppendInt(pairs, static_cast<long long>(weightValues.size()));
            weightValues.push_back(Single(influence.mWeight));
        }
    }
    DaeAddFloatSource(skin, weightsId.Buffer(), KStringList(), weightValues.data(),
                      static_cast<int>(weightValues.size()), true);

    xmlNode* jointsElement = AddElement(skin, "joints");
    DaeAddInput(jointsElement, "JOINT", jointsId.Buffer(), -1, -1);
    DaeAddInput(jointsElement, "INV_BIND_MATRIX", matricesId.Buffer(), -1, -1);
    xmlNode* vertexWeights = AddElement(skin, "vertex_weights");
    SetAttribute(vertexWeights, "count", std::to_string(points).c_str());
    DaeAddInput(vertexWeights, "JOINT", jointsId.Buffer(), 0, -1);
    DaeAddInput(vertexWeights, "WEIGHT", weightsId.Buffer(), 1, -1);
    AddElement(vertexWeights, "vcount", counts.c_str());
    AddElement(vertexWeights, "v", pairs.c_str());
    return true;
}

bool KVizWriterCollada::ExportMorphController(KVizMesh* mesh) {
    KVizNode* node = MeshNode(mesh);
    const KString name = node ? KString(node->GetName()) : KString();
    const KString morphId = name + "-lib-morph";
    xmlNode* controller = NewDocElement(mXmlDocument, "controller");
    if (!controller) return true;
    SetAttribute(controller, "id", morphId);
    if (!AppendToLibrary(mLibraryControllers, "library_controllers", controller)) return true;
    xmlNode* morph = AddElement(controller, "morph");
    SetAttribute(morph, "source", KString("#") + name + "-lib");
    // Whole target shapes, blended as the scene blends them: (1 - sum of weights) x base + the
    // weighted targets is COLLADA's NORMALIZED; RELATIVE would add the targets to the base.
    SetAttribute(morph, "method", "NORMALIZED");

    const int shapes = mesh->GetShapeCount();
    std::vector<KString> targets;
    std::vector<double> weights;
    for (int i = 0; i < shapes; ++i) {
        // The node's name keeps the ids of two meshes' shapes of one name apart.
        targets.push_back(name + "-" + mesh->GetShapeName(i) + "-lib");
        // Shape channels hold percentages; COLLADA's morph weights are fractions.
        // A copy's shape channels are those of the node's own geometry, of the same shapes.
        KVizGeometry* channels = node && node->GetGeometry() ? node->GetGeometry() : mesh;
        weights.push_back(channels->GetShapeChannelDefault(i) / 100.0);
    }
    const KString targetsId = morphId + "-targets";
    const KString weightsId = morphId + "-weights";
    AddIdrefSource(morph, targetsId, targets);
    KStringList weightParam;
    weightParam.AddWhole("WEIGHT");
    DaeAddFloatSource(morph, weightsId.Buffer(), weightParam, weights.data(), shapes, true);
    xmlNode* targetsElement = AddElement(morph, "targets");
    DaeAddInput(targetsElement, "MORPH_TARGET", targetsId.Buffer(), -1, -1);
    DaeAddInput(targetsElement, "MORPH_WEIGHT", weightsId.Buffer(), -1, -1);

    for (int i = 0; i < shapes; ++i) {
        KVizGeometryBase* shape = mesh->GetShape(i);
        if (!shape) continue;
        KVizMesh* target = KVizMesh::Create(GetSdkManager(), mesh->GetShapeName(i));
        if (!target) continue;
        CopyMeshGeometry(target, mesh);
        for (int p = 0; p < target->GetControlPointsCount(); ++p) {
            // A shape without normals of its own keeps the base mesh's.
            const KVizVec4 normal = PointNormal(shape, p, PointNormal(target, p, KVizVec4()));
            target->SetControlPointAt(shape->GetControlPointAt(p), normal, p);
        }
        mShapeGeometries.emplace_back(targets[static_cast<std::size_t>(i)], target);
    }
    return true;
}

void KVizWriterCollada::CopyMeshGeometry(KVizMesh* target, KVizMesh* source) {
    const int points = source->GetControlPointsCount();
    target->InitControlPoints(points);
    target->InitNormals(points);
    for (int i = 0; i < points; ++i) {
        target->SetControlPointAt(source->GetControlPointAt(i), PointNormal(source, i, KVizVec4()), i);
    }
    for (int p = 0; p < source->GetPolygonCount(); ++p) {
        target->BeginPolygon(-1, -1, -1, true);
        for (int k = 0; k < source->GetPolygonSize(p); ++k) {
            target->AddPolygon(source->GetPolygonVertex(p, k), -1);
        }
    }
    for (int j = 0; j < source->GetLayerCount(); ++j) {
        while (target->GetLayerCount() <= j) {
            if (target->CreateLayer() < 0) return;
        }
        target->GetLayer(j)->Copy(*source->GetLayer(j), GetSdkManager());
    }
}
