// Blend shapes of a geometry, skins with their clusters (as objects and as "Link" blocks of a
// geometry), vertex-cache deformers and caches. Indices read here name control points of a
// geometry: each is checked against it, and entries naming none are skipped and counted in one
// warning per shape or cluster.
#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/object/kviz_sdk_manager_base.h"
#include "core/support/kfile_path.h"
#include "file/iviz_object.h"
#include "file/kviz.h"
#include "file/kviz_field_values.h"
#include "formats/viz/kviz_read_field.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "rigging/kviz_cache.h"
#include "rigging/kviz_vertex_cache_deformer.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_layer_element_factory.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_trim_nurbs_surface.h"

namespace {

using viz_read::Field;

// The sub-block of the current field, left when the guard goes.
class SubBlock {
public:
    // Remembers whether a block was entered, so that only then is one left. Ending the field
    // around it stays with the caller, who must do so after this guard has gone.
    explicit SubBlock(KViz& viz) : mViz(viz), mEntered(viz.FieldReadBlockBegin()) {}
    ~SubBlock() {
        if (mEntered) mViz.FieldReadBlockEnd();
    }
    // A copy would leave the block twice.
    SubBlock(const SubBlock&) = delete;
    SubBlock& operator=(const SubBlock&) = delete;
    explicit operator bool() const { return mEntered; }

private:
    KViz& mViz;
    bool mEntered;
};

// Sixteen doubles, row by row, into m; false (m untouched) without the field.
bool ReadMatrix(KViz& viz, const char* name, KVizAffineMatrix& m) {
    Field field(viz, name);
    if (!field) return false;
    // The values are stored row after row: value 6 goes to row 1, column 2.
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = field.Double(i);
    return true;
}

// The matrix built again from its translation, XYZ rotation and signed scaling: no shear.
KVizAffineMatrix Rebuilt(const KVizAffineMatrix& m) {
    KVizAffineMatrix out;
    out.SetTRSKeepRest(m.GetT(), m.GetR(), m.GetS());
    return out;
}

// first, then second, for a row vector.
KVizAffineMatrix Then(const KVizAffineMatrix& first, const KVizAffineMatrix& second) {
    KVizAffineMatrix out;
    // The multiply call takes its operands in the opposite order to this helper's parameters.
    // Matrix products do not commute, so swapping them would apply the link before the transform.
    KVizAffineMatrixMultiply(out, second, first);
    return out;
}

// Case does not matter, so "additive" is found too. A word that matches neither name, the empty
// one included, means eNormalize.
int LinkMode(const char* word) {
    const KString text(word);
    if (text.CompareNoCase("Additive") == 0) return KVizCluster::eAdditive;
    if (text.CompareNoCase("Total1") == 0) return KVizCluster::eTotal1;
    return KVizCluster::eNormalize;
}

// Moves count entries of the points by the triples of the values, entry i to the point its index
// names; answers the entries skipped (no such point, or values without an index).
int MoveByOffsets(KVizVec4* points, int pointCount, const std::vector<int>& indices,
                  const Field& values) {
    // The division drops an incomplete last triple: 8 values make 2 entries, and the 2 values left
    // over are neither used nor counted.
    const int triples = values.Count() / 3;
    const int entries = std::min<int>(triples, static_cast<int>(indices.size()));
    // Triples beyond the end of the index list start the count: 5 triples with 3 indices begin at
    // 2 skipped. Indices without a triple move nothing and are not counted.
    int skipped = triples - entries;
    for (int i = 0; i < entries; ++i) {
        const int index = indices[static_cast<std::size_t>(i)];
        // The index comes from the file and is used to write into the array, so it is checked
        // first. With 4 points, 0 to 3 are accepted, while 4 and -1 are skipped.
        if (index < 0 || index >= pointCount) {
            ++skipped;
            continue;
        }
        // The offset is added, so the points must already hold their base positions. An index
        // listed twice moves its point twice. The fourth component is left alone.
        for (int c = 0; c < 3; ++c) points[index][c] += values.Double(3 * i + c);
    }
    return skipped;
}

// Compares plain bytes, so both paths must come in the same cleaned form. An empty folder contains
// nothing, which also keeps root.back() below from being called on an empty string.
bool IsInside(const KString& path, const KString& folder) {
    if (folder.IsEmpty()) return false;
    const std::string text(path.Buffer());
    std::string root(folder.Buffer());
    // The closing slash makes the match end at a whole folder name: without it "/a/bc/x" would
    // count as inside "/a/b".
    if (root.back() != '/') root += '/';
    // The path must be longer than the root, so the folder itself does not count as a file inside
    // it.
    return text.size() > root.size() && text.compare(0, root.size(), root) == 0;
}

// The "AssociateModel" field: its "Transform" taken relative to the link, stored in the scene's
// frame; the link form also keeps the field's name for the associate model.
void ReadAssociateModel(KViz& viz, KVizCluster& cluster, const KVizAffineMatrix& rebuiltLink,
                        bool keepName) {
    if (!viz.FieldReadBegin("AssociateModel")) return;
    // The name is a value of the field itself, so it is read before the block is entered.
    if (keepName) cluster.SetAssociateModelNameAsRead(KString(viz.FieldReadString()));
    {
        // The braces end this guard before FieldReadEnd below: the block has to be left while its
        // field is still open.
        SubBlock block(viz);
        KVizAffineMatrix associate;
        if (block && ReadMatrix(viz, "Transform", associate)) {
            cluster.SetTransformAssociateModelMatrix(associate);
            // What the cluster's getter hands back is composed with the link, not the matrix as
            // read. The second set then replaces the first, so the cluster ends with the composed
            // matrix.
            KVizAffineMatrix rebuilt;
            cluster.GetTransformAssociateModelMatrix(rebuilt);
            cluster.SetTransformAssociateModelMatrix(Then(rebuilt, rebuiltLink));
        }
    }
    viz.FieldReadEnd();
}

}  // namespace

// ---- objects -----------------------------------------------------------------------------------

bool KVizReaderViz6::ReadSurfaceOrDeformerObject(KVizScene& scene, const KString& type,
                                                  const KString& subType, const KString& name,
                                                  const KString& fullName) {
    KVizSdkManagerBase* manager = GetSdkManager();
    const char* bare = name.Buffer();
    KVizObject* object = nullptr;
    // Made, read and kept; the reader's result does not decide whether the object stays.
    auto make = [&](auto* created, auto read) {
        if (created) (this->*read)(*created);
        object = created;
    };
    if (type == "Geometry") {
        if (subType == "Nurb") make(KVizNurb::Create(manager, bare), &KVizReaderViz6::ReadNurb);
        else if (subType == "NurbsSurface")
            make(KVizNurbsSurface::Create(manager, bare), &KVizReaderViz6::ReadNurbsSurface);
        else if (subType == "Patch") make(KVizPatch::Create(manager, bare), &KVizReaderViz6::ReadPatch);
        else if (subType == "NurbsCurve")
            make(KVizNurbsCurve::Create(manager, bare), &KVizReaderViz6::ReadNurbsCurve);
        else if (subType == "TrimNurbsSurface")
            make(KVizTrimNurbsSurface::Create(manager, bare),
                 &KVizReaderViz6::ReadTrimNurbsSurface);
        else if (subType == "Boundary")
            make(KVizBoundary::Create(manager, bare), &KVizReaderViz6::ReadBoundary);
        else return false;
    } else if (type == "Deformer") {
        if (subType == "Skin") make(KVizSkin::Create(manager, bare), &KVizReaderViz6::ReadSkin);
        else if (subType == "Cluster")
            make(KVizCluster::Create(manager, bare), &KVizReaderViz6::ReadCluster);
        else if (subType == "VertexCacheDeformer")
            make(KVizVertexCacheDeformer::Create(manager, bare),
                 &KVizReaderViz6::ReadVertexCacheDeformer);
        else return false;
    } else if (type == "Cache") {
        make(KVizCache::Create(manager, bare), &KVizReaderViz6::ReadCache);
    } else {
        // False leaves the object to the caller: this function has not read or created anything
        // for it. The same goes for an unlisted sub-type of "Geometry" or "Deformer".
        return false;
    }
    if (object) {
        // The record uses the full name, whereas the object was created under the bare one.
        RecordObject(fullName, object);
        scene.ConnectSrcObject(object);
    }
    // The result tells whether the kind is handled here, so it is true even when the object could
    // not be made.
    return true;
}

// ---- shapes -------------------------------------------------------------------------------------

bool KVizReaderViz6::ReadShapes(KVizGeometry& geometry) {
    // A switched-off option is not a failure, so the geometry still counts as read. The "Shape"
    // fields are simply left unread.
    if (!OptionBool("SHAPE")) return true;
    KViz& viz = Viz();
    while (viz.FieldReadBegin("Shape")) {
        const KString name = KVizObject::StripNamePrefix(viz.FieldReadString());
        // The shape is created without a name. AddShape receives the name from the file and
        // decides whether it can be used.
        if (KVizShape* shape = KVizShape::Create(GetSdkManager(), "")) {
            ReadShape(*shape, geometry);
            // Refused (already there, no name, name taken): the shape goes at once.
            if (geometry.AddShape(shape, name.Buffer()) < 0) shape->Destroy();
        }
        // Reached whatever became of the shape, so that the loop can go on to the next "Shape"
        // field.
        viz.FieldReadEnd();
    }
    return true;
}

// The file lists only the entries that differ, as offsets, while the shape keeps full positions.
// With a base point 0 at (1, 2, 3), index 0 and offset (0, 0.5, 0), the shape's point 0 becomes
// (1, 2.5, 3), and points not listed equal the base. The geometry's control points, and its
// normals for a mesh, must therefore be read before its shapes.
bool KVizReaderViz6::ReadShape(KVizShape& shape, KVizGeometry& geometry) {
    KViz& viz = Viz();
    SubBlock block(viz);
    if (!block) return true;
    // One index list serves both "Vertices" and "Normals". Without "Indexes" it stays empty, and
    // every triple is then counted as skipped.
    std::vector<int> indices;
    if (Field field{viz, "Indexes"}) {
        indices.resize(static_cast<std::size_t>(field.Count()));
        for (int i = 0; i < field.Count(); ++i) indices[static_cast<std::size_t>(i)] = field.Int(i);
    }
    int skipped = 0;
    if (Field vertices{viz, "Vertices"}) {
        const int count = geometry.GetControlPointsCount();
        const KVizVec4* base = geometry.GetControlPoints();
        // A shape without the room for its points would read as one that moves nothing.
        if (!shape.InitControlPoints(count)) throw std::bad_alloc();
        if (count > 0) {
            KVizVec4* points = shape.GetControlPoints();
            // MoveByOffsets adds to what is there, so the base positions have to be in place
            // first.
            std::copy(base, base + count, points);
            skipped += MoveByOffsets(points, count, indices, vertices);
        }
    }
    if (geometry.GetAttributeType() == KVizNodeAttribute::eMesh) {
        KVizLayer* layer = shape.GetLayer(0);
        // Layer 0 is fetched again only if the new layer really got number 0. Otherwise the shape
        // goes without normals.
        if (!layer && shape.CreateLayer() == 0) layer = shape.GetLayer(0);
        KVizLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
        if (layer && !normals) {
            KVizLayerElementFactory* factory = KVizGetLayerElementFactory(GetSdkManager());
            normals = factory ? factory->CreateLayerElementNormal("") : nullptr;
            layer->SetNormals(normals);
        }
        if (normals) {
            // One directly stored normal for each control point lets the index list of the
            // vertices address the normals as well.
            normals->SetMappingMode(KVizLayerElement::eByControlPoint);
            normals->SetReferenceMode(KVizLayerElement::eDirect);
            KVizLayer* baseLayer = geometry.GetLayer(0);
            const KVizLayerElementNormal* baseNormals =
                baseLayer ? baseLayer->GetNormals() : nullptr;
            const int count = baseNormals ? baseNormals->GetDirectCount() : 0;
            // The offsets need base normals to start from. Without any, the array is sized to 0
            // and "Normals" is not read.
            if (normals->GetDirectArray().SetCount(count) && count > 0) {
                for (int i = 0; i < count; ++i) normals->SetDirectAt(i, baseNormals->GetDirectAt(i));
                if (Field offsets{viz, "Normals"}) {
                    // The bound here is the number of base normals, which is the size of the
                    // buffer being written, and not the number of control points.
                    skipped += MoveByOffsets(normals->GetDirectBuffer(), count, indices, offsets);
                }
            }
        }
    }
    // Vertices and normals share the count, so a single bad index with a triple in both fields is
    // reported as 2.
    if (skipped > 0) {
        const std::string text = "a shape named " + std::to_string(skipped) +
                                 " control points or normals that do not exist; those entries "
                                 "were skipped";
        Warn(text.c_str());
    }
    return true;
}

// ---- skins and clusters -------------------------------------------------------------------------

bool KVizReaderViz6::ReadLink(KVizGeometry& geometry) {
    if (!OptionBool("LINK")) return true;
    KViz& viz = Viz();
    while (viz.FieldReadBegin("Link")) {
        if (KVizCluster* cluster = KVizCluster::Create(GetSdkManager(), "")) {
            // The cluster is read first and attached afterwards. If either step fails, nothing
            // holds it and it is destroyed here. Passing the geometry lets the indices be bounded
            // during the read.
            if (!ReadLinkCluster(*cluster, &geometry) || geometry.AddCluster(cluster) < 0) {
                cluster->Destroy();
            }
        }
        viz.FieldReadEnd();
    }
    return true;
}

bool KVizReaderViz6::ReadSkin(KVizSkin& skin) {
    KViz& viz = Viz();
    viz.FieldReadNamedInt("Version", 100);
    skin.SetMultiLayer(viz.FieldReadNamedInt("MultiLayer", 0) != 0);
    // This is the virtual form, so a derived reader that keeps its property blocks differently
    // reads them its own way.
    ReadObjectProperties(skin);
    // The key is matched as spelled here, so changing its spelling would stop the field from being
    // found. Without the field the skin's accuracy is not touched.
    if (Field accuracy{viz, "Link_DeformAcuracy"}) skin.SetDeformAccuracy(accuracy.Double(0));
    return true;
}

void KVizReaderViz6::ReadClusterFields(KVizCluster& cluster, const KVizGeometry* geometry) {
    KViz& viz = Viz();
    // Set before the field is looked for, so a cluster without "Mode" normalizes.
    cluster.SetLinkMode(KVizCluster::eNormalize);
    if (Field mode{viz, "Mode"}) cluster.SetLinkMode(LinkMode(viz.FieldReadString()));
    if (Field data{viz, "UserData"}) {
        // The id is the field's first string and the data its second. Two statements fix that
        // order, which two reads inside one argument list would not.
        const KString id(viz.FieldReadString());
        cluster.SetUserData(id, KString(viz.FieldReadString()));
    }
    std::vector<int> indices;
    if (Field field{viz, "Indexes"}) {
        indices.resize(static_cast<std::size_t>(field.Count()));
        for (int i = 0; i < field.Count(); ++i) indices[static_cast<std::size_t>(i)] = field.Int(i);
    }
    // Missing weights stay 0; a geometry known here bounds the indices at once, the others are
    // bounded once the connections have placed the cluster (ResolveClusters).
    Field weights(viz, "Weights");
    // -1 stands for a geometry not known yet, and then only negative indices are refused. With 8
    // points index 8 is skipped here, while without a geometry it is kept for now.
    const int points = geometry ? geometry->GetControlPointsCount() : -1;
    int skipped = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const int index = indices[i];
        if (index < 0 || (points >= 0 && index >= points)) {
            ++skipped;
            continue;
        }
        // The weight is taken by the entry's position, so a skipped entry does not shift the ones
        // after it: indices 2, -1, 5 with weights 0.3, 0.4, 0.5 give point 2 the weight 0.3 and
        // point 5 the weight 0.5.
        cluster.AddControlPointIndex(index, weights.Double(static_cast<int>(i)));
    }
    if (skipped > 0) {
        const std::string text = "a cluster named " + std::to_string(skipped) +
                                 " control points that do not exist; those entries were skipped";
        Warn(text.c_str());
    }
}

bool KVizReaderViz6::ReadCluster(KVizCluster& cluster) {
    KViz& viz = Viz();
    viz.FieldReadNamedInt("Version", 100);
    cluster.SetMultiLayer(viz.FieldReadNamedInt("MultiLayer", 0) != 0);
    ReadObjectProperties(cluster);
    // A cluster read as an object of its own does not know its geometry until the connections are
    // made, hence the null.
    ReadClusterFields(cluster, nullptr);
    KVizAffineMatrix transform;
    KVizAffineMatrix link;
    ReadMatrix(viz, "Transform", transform);
    ReadMatrix(viz, "TransformLink", link);
    // The file holds the geometry relative to the link; the cluster keeps it in the scene's
    // frame.
    const KVizAffineMatrix rebuiltLink = Rebuilt(link);
    // The link is stored as read. Its rebuilt form serves only to bring the transform and the
    // associate model into the scene's frame. For pure translations, a transform of (1, 0, 0) and
    // a link of (10, 0, 0) store (11, 0, 0).
    cluster.SetTransformLinkMatrix(link);
    cluster.SetTransformMatrix(Then(Rebuilt(transform), rebuiltLink));
    ReadAssociateModel(viz, cluster, rebuiltLink, false);
    KVizAffineMatrix parent;
    // The parent matrix is stored as read, without the link applied.
    if (ReadMatrix(viz, "TransformParent", parent)) cluster.SetTransformParentMatrix(parent);
    return true;
}

bool KVizReaderViz6::ReadLinkCluster(KVizCluster& cluster, const KVizGeometry* geometry) {
    KViz& viz = Viz();
    // Only the name is kept, because the node may not have been read yet. ResolveClusters turns it
    // into a link later. The string belongs to the field, so it is taken before the block is
    // entered.
    cluster.SetLinkNameAsRead(KString(viz.FieldReadString()));
    SubBlock block(viz);
    // A "Link" field without a block still counts as a cluster, one that has a link name and no
    // points.
    if (!block) return true;
    ReadClusterFields(cluster, geometry);
    KVizAffineMatrix transform;
    ReadMatrix(viz, "Transform", transform);
    cluster.SetTransformMatrix(transform);
    KVizAffineMatrix link;
    // Without the field the cluster's own link matrix stays, and the getter below then supplies
    // that one for the composition.
    if (ReadMatrix(viz, "TransformLink", link)) cluster.SetTransformLinkMatrix(link);
    KVizAffineMatrix rebuiltTransform;
    KVizAffineMatrix rebuiltLink;
    cluster.GetTransformMatrix(rebuiltTransform);
    cluster.GetTransformLinkMatrix(rebuiltLink);
    // Both matrices come back through the cluster's getters before they are composed. This set
    // must come last, since it replaces the relative transform stored above with the one in the
    // scene's frame.
    cluster.SetTransformMatrix(Then(rebuiltTransform, rebuiltLink));
    ReadAssociateModel(viz, cluster, rebuiltLink, true);
    KVizAffineMatrix parent;
    if (ReadMatrix(viz, "TransformParent", parent)) cluster.SetTransformParentMatrix(parent);
    return true;
}

bool KVizReaderViz6::ReadVertexCacheDeformer(KVizVertexCacheDeformer& deformer) {
    KViz& viz = Viz();
    viz.FieldReadNamedInt("Version", 100);
    deformer.SetMultiLayer(viz.FieldReadNamedInt("MultiLayer", 0) != 0);
    // Calls the VIZ 6 form directly rather than through the virtual ReadObjectProperties, so a
    // derived reader's own form is not used for this deformer.
    ReadProperties60(deformer);
    return true;
}

// ---- caches -------------------------------------------------------------------------------------

bool KVizReaderViz6::CacheFileAllowed(const KString& path) const {
    // Lexically inside the file's folder or its data folder: a name from the file may not make
    // the reader look anywhere else on the system.
    KViz& viz = Viz();
    // IsInside compares bytes, so the path and both folders are cleaned before they are compared.
    const KString clean = KVizPathClean(path.Buffer());
    // A relative path cannot be compared with an absolute folder, so it is refused, as is an empty
    // one.
    if (clean.IsEmpty() || KVizPathIsRelative(clean.Buffer())) return false;
    const KString folder = KVizPathClean(viz.GetAbsolutePath("").Buffer());
    const KString data = viz.GetDataFolder(false);
    // Either folder is enough. A file without a data folder is judged by its own folder alone.
    return IsInside(clean, folder) ||
           (!data.IsEmpty() && IsInside(clean, KVizPathClean(data.Buffer())));
}

bool KVizReaderViz6::ReadCache(KVizCache& cache) {
    KViz& viz = Viz();
    viz.FieldReadNamedInt("Version", 100);
    ReadProperties60(cache);
    KString relative;
    KString absolute;
    // Both names come from the properties just read, so this has to follow ReadProperties60.
    cache.GetCacheFileName(relative, absolute);
    bool refused = false;
    if (!absolute.IsEmpty()) {
        // A refused absolute name does not end the search, since the relative name may still lead
        // to the cache.
        if (!CacheFileAllowed(absolute)) {
            refused = true;
        } else if (KVizFileExists(KVizPathClean(absolute.Buffer()).Buffer())) {
            // The absolute name already points to an existing file, so the names stay as they are
            // and the relative one is not tried.
            return true;
        }
    }
    KString folder = viz.GetAbsolutePath("");
    if (folder.IsEmpty() || KVizPathIsRelative(folder.Buffer())) {
        folder = KVizPathGetParent(KVizPathMakeAbsoluteFromCwd(folder.Buffer()).Buffer());
    }
    if (!relative.IsEmpty()) {
        // The relative name is joined to the folder and cleaned before it is judged, so a name
        // that climbs out with ".." is tested by where it ends up.
        const KString candidate = KVizPathClean((folder + "/" + relative).Buffer());
        if (!CacheFileAllowed(candidate)) {
            refused = true;
        } else if (KVizFileExists(candidate.Buffer())) {
            // The absolute name is replaced by the path where the file was found, while the
            // relative one is kept as read.
            cache.SetCacheFileName(relative.Buffer(), candidate.Buffer());
            // Finding the cache makes an earlier refusal of the absolute name irrelevant, so no
            // warning follows.
            refused = false;
        }
    }
    // A cache that is merely missing from an allowed place gives no warning. One appears only when
    // a name was refused and the other did not lead to a file.
    if (refused) Warn("a cache file named outside the file's folder was not looked for");
    return true;
}

// ---- after the connections ----------------------------------------------------------------------

void KVizReaderViz6::ResolveClusters(KVizScene& scene) {
    // A geometry can be reached both from the scene and from its node. The set makes sure it is
    // handled once.
    std::set<KVizGeometry*> geometries;
    for (int i = 0; i < scene.GetSrcObjectCount(KVizGeometry::ClassId); ++i) {
        geometries.insert(static_cast<KVizGeometry*>(scene.GetSrcObject(KVizGeometry::ClassId, i)));
    }
    // Adds the geometries that are reached through a named node, whether or not the scene lists
    // them itself.
    for (int i = 0; i < mNodes.GetCount(); ++i) {
        auto* node = static_cast<KVizNode*>(mNodes.GetAt(i));
        if (KVizGeometry* geometry = node ? node->GetGeometry() : nullptr) {
            geometries.insert(geometry);
        }
    }
    // Nodes are looked up by bare name, so the prefix is stripped first. A cluster that carries no
    // name gives null and keeps what it has.
    auto node = [this](const KString& name) {
        const KString bare = KVizObject::StripNamePrefix(name);
        return bare.IsEmpty() ? nullptr : static_cast<KVizNode*>(mNodes.Find(bare.Buffer()));
    };
    int removed = 0;
    for (KVizGeometry* geometry : geometries) {
        if (!geometry) continue;
        // Clusters are reached only through the skins of a geometry, so this must run after the
        // connections have attached them.
        for (int s = 0; s < geometry->GetDeformerCountOfType(KVizDeformer::eSkin); ++s) {
            auto* skin = static_cast<KVizSkin*>(geometry->GetDeformerOfType(s, KVizDeformer::eSkin));
            // The null test sits in the loop condition, so a missing skin is passed over.
            for (int c = 0; skin && c < skin->GetClusterCount(); ++c) {
                KVizCluster* cluster = skin->GetCluster(c);
                // A link block names its nodes; they exist once every model is read.
                if (!cluster->GetLink()) {
                    if (KVizNode* link = node(cluster->GetLinkNameAsRead())) cluster->SetLink(link);
                }
                if (!cluster->GetSrcModelReference()) {
                    KVizNode* model = node(cluster->GetAssociateModelNameAsRead());
                    if (model) cluster->SetSrcModelReference(model);
                }
                // This is the upper bound that ReadCluster could not apply. For a geometry of 4
                // points, a cluster with indices 1, 4 and 9 keeps 1 and adds 2 to the count.
                removed += cluster->RemoveInvalidIndices(geometry->GetControlPointsCount());
            }
        }
    }
    if (removed > 0) {
        const std::string text = "clusters named " + std::to_string(removed) +
                                 " control points their geometry does not have; those entries "
                                 "were skipped";
        Warn(text.c_str());
    }
}
