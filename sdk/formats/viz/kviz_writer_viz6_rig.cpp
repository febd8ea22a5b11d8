// The rig of a scene: poses, deformers and clusters, caches, control-set plugs and constraints
// with the characters' links, and the order in which the objects section holds them with the
// look of the scene.
#include "core/object/kviz_property.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "rigging/kviz_cache.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_constraint.h"
#include "rigging/kviz_constraint_parent.h"
#include "rigging/kviz_control_set_plug.h"
#include "rigging/kviz_vertex_cache_deformer.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"

namespace {

// Writes the rig's part of the objects section, where poses, deformers, caches, plugs and
// constraints get a block with the shared property block and the fields of their kind.
// WriteObjectsOfRigAndLook sets the order and places materials, videos and textures between them.
// WriteDeformers hands clusters to WriteClusterData, and WriteConstraint hands characters to
// WriteCharacterData, which writes their links through WriteCharacterLink. The scene is passed
// down that last path so that a link to a node of another scene can be told apart.
void Matrix(KViz& viz, const char* name, const KVizAffineMatrix& m) {
    viz.FieldWriteBegin(name);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) viz.FieldWriteDouble(m[row][column]);
    }
    viz.FieldWriteEnd();
}

// The file holds a cluster's geometry and associate-model matrices relative to its link (m, then
// the inverse of the link); the reader brings them back into the scene's frame.
// A link at the identity leaves the matrix exactly as it is.
KVizAffineMatrix RelativeToLink(const KVizAffineMatrix& m, const KVizAffineMatrix& link) {
    // Returning early also spares the matrix the rounding of an inverse and a product. Otherwise,
    // with a link moved 10 along X and m moved 15, the result is moved 5.
    if (link == KVizAffineMatrix()) return m;
    KVizAffineMatrix out;
    KVizAffineMatrixMultiply(out, link.Inverse(), m);
    return out;
}

void Vector3(KViz& viz, const char* name, const KVizVec4& v) {
    viz6::Doubles(viz, name, {v[0], v[1], v[2]});
}

// A pose entry's node as the file names it: "Model::" and the name without its name space.
KString PoseNodeName(const KVizObjectName& record) {
    const KString& nameSpace = record.GetNameSpace();
    KString name(record.GetCurrentName());
    // An empty name space counts as not found, so the name is kept whole instead of being searched
    // for an empty text.
    const int at = nameSpace.IsEmpty() ? -1 : name.Find(nameSpace.Buffer());
    if (at >= 0) {
        KString rest = name.Mid(at + nameSpace.GetLen());
        // Drops the one separator left behind by the name space: with name space Rig, Rig:Hip
        // leaves :Hip and then Hip, and the result is Model::Hip. Text before the name space is
        // kept.
        if (!rest.IsEmpty() && (rest[0] == ':' || rest[0] == '.')) rest = rest.Mid(1);
        name = name.Left(at) + rest;
    }
    return KString("Model::") + name;
}

// Group blocks of a character and the group each holds (group 8 is not written).
struct CharacterGroup {
    const char* name;
    int group;
};
// The order here is the order of the blocks in the file, not that of the group numbers: NECK,
// group 9, stands between groups 2 and 3.
const CharacterGroup kGroups[] = {{"BASE", 0},       {"AUXILIARY", 1}, {"SPINE", 2},
                                  {"NECK", 9},       {"ROLL", 3},      {"SPECIAL", 4},
                                  {"LEFTHAND", 5},   {"RIGHTHAND", 6}, {"LEFTFOOT", 10},
                                  {"RIGHTFOOT", 11}, {"PROPS", 7}};

}  // namespace

// The order of these calls is the order of the objects in the file. Poses, materials, deformers,
// videos, textures and caches are called for whatever the options, while plugs and constraints
// depend on them.
void KVizWriterViz6::WriteObjectsOfRigAndLook(KVizScene& scene) {
    WritePoses(scene);
    WriteMaterials(scene);
    WriteDeformers(scene);
    WriteVideos(scene);
    WriteTextures(scene);
    WriteCaches(scene);
    if (Option("CHARACTER")) WriteControlSetPlugs(scene);
    // Characters are in the same list as the other constraints, so either option is reason enough
    // to walk it; ConstraintWanted then decides on each one.
    if (Option("CONSTRAINT") || Option("CHARACTER")) {
        for (int i = 0; i < scene.GetSrcObjectCount(KVizConstraint::ClassId); ++i) {
            auto* constraint =
                static_cast<KVizConstraint*>(scene.GetSrcObject(KVizConstraint::ClassId, i));
            if (ConstraintWanted(constraint)) WriteConstraint(constraint, scene);
        }
    }
}

void KVizWriterViz6::WritePoses(KVizScene& scene) {
    KViz& viz = Viz();
    for (int i = 0; i < scene.GetPoseCount(); ++i) {
        KVizPose* pose = scene.GetPose(i);
        viz6::Block block(viz, "Pose",
                          {pose->GetNameWithPrefix().Buffer(), pose->GetTypeName().Buffer()});
        viz6::String(viz, "Type", pose->IsBindPose() ? "BindPose" : "RestPose");
        viz6::Int(viz, "Version", 100);
        WriteObjectProperties(pose);
        // The count comes before the entries and is the same number that bounds the loop, so the
        // two agree.
        viz6::Int(viz, "NbPoseNodes", pose->GetCount());
        for (int e = 0; e < pose->GetCount(); ++e) {
            viz6::Block entry(viz, "PoseNode");
            viz6::String(viz, "Node", PoseNodeName(pose->GetNodeName(e)).Buffer());
            Matrix(viz, "Matrix", pose->GetMatrix(e));
            // Only a rest pose says whether an entry's matrix is local; a bind pose has no such
            // field.
            if (!pose->IsBindPose()) viz6::Int(viz, "Local", pose->IsLocalMatrix(e) ? 1 : 0);
        }
    }
}

void KVizWriterViz6::WriteDeformers(KVizScene& scene) {
    KViz& viz = Viz();
    // Writes what all deformers share, then calls writeRest while the block is still open, so the
    // fields of the kind land behind the properties.
    auto each = [&](KClassId kind, auto writeRest) {
        for (int i = 0; i < scene.GetSrcObjectCount(kind); ++i) {
            auto* deformer =
                static_cast<KVizDeformerParts<KVizTakeNodeContainer>*>(scene.GetSrcObject(kind, i));
            const KString type = deformer->GetTypeName();
            viz6::Block block(viz, "Deformer",
                              {deformer->GetNameWithPrefix().Buffer(), type.Buffer()});
            viz6::Int(viz, "Version", 100);
            viz6::Int(viz, "MultiLayer", deformer->GetMultiLayer() ? 1 : 0);
            viz6::String(viz, "Type", type.Buffer());
            WriteObjectProperties(deformer);
            writeRest(deformer);
        }
    };
    // All skins go out first, then all clusters, then the vertex cache deformers, which have
    // nothing to add to the shared part.
    each(KVizSkin::ClassId, [&](KVizObject* object) {
        viz6::Double(viz, "Link_DeformAcuracy",
                     static_cast<KVizSkin*>(object)->GetDeformAccuracy());
    });
    each(KVizCluster::ClassId,
         [&](KVizObject* object) { WriteClusterData(static_cast<KVizCluster*>(object)); });
    each(KVizVertexCacheDeformer::ClassId, [](KVizObject*) {});
}

void KVizWriterViz6::WriteClusterData(KVizCluster* cluster) {
    KViz& viz = Viz();
    const int mode = cluster->GetLinkMode();
    // Mode 1 is Additive and mode 2 is Total1; for any other mode the field is left out.
    if (mode == 1 || mode == 2) viz6::String(viz, "Mode", mode == 1 ? "Additive" : "Total1");
    viz6::Strings(viz, "UserData",
                  {cluster->GetUserDataID().Buffer(), cluster->GetUserData().Buffer()});
    // One count serves both arrays, so the weight at a position belongs to the index at the same
    // position.
    const int count = cluster->GetControlPointIndicesCount();
    viz6::IntArray(viz, "Indexes", cluster->GetControlPointIndices(), count,
                   [](int v) { return v; });
    viz.FieldWriteBegin("Weights");
    const double* weights = cluster->GetControlPointWeights();
    // Without a weights array the loop does not run, and the Weights field is written empty.
    for (int i = 0; weights && i < count; ++i) viz.FieldWriteDouble(weights[i]);
    viz.FieldWriteEnd();
    KVizAffineMatrix matrix;
    KVizAffineMatrix link;
    // The link is read first because Transform, written before TransformLink, is already relative
    // to it. The variable matrix is only scratch that the calls below fill anew.
    cluster->GetTransformLinkMatrix(link);
    Matrix(viz, "Transform", RelativeToLink(cluster->GetTransformMatrix(matrix), link));
    Matrix(viz, "TransformLink", link);
    const KVizProperty reference = cluster->FindProperty("SrcModelReference", true);
    // The associate model's matrix is written only when a node is connected to this property; a
    // property without one adds no block.
    if (reference.IsValid() && reference.GetSrcObjectCount(KVizNode::ClassId) > 0) {
        viz6::Block associate(viz, "AssociateModel");
        Matrix(viz, "Transform",
               RelativeToLink(cluster->GetTransformAssociateModelMatrix(matrix), link));
    }
    if (cluster->IsTransformParentSet()) {
        // Unlike the two Transform matrices above, this one is written as it is, not relative to
        // the link.
        Matrix(viz, "TransformParent", cluster->GetTransformParentMatrix(matrix));
    }
}

void KVizWriterViz6::WriteCaches(KVizScene& scene) {
    for (int i = 0; i < scene.GetSrcObjectCount(KVizCache::ClassId); ++i) {
        // These steps use up the share of the progress total that WriteObjects set aside for the
        // caches.
        StepProgress();
        KVizObject* cache = scene.GetSrcObject(KVizCache::ClassId, i);
        viz6::Block block(Viz(), "Cache",
                          {cache->GetNameWithPrefix().Buffer(), cache->GetTypeName().Buffer()});
        viz6::Int(Viz(), "Version", 100);
        WriteObjectProperties(cache);
    }
}

void KVizWriterViz6::WriteControlSetPlugs(KVizScene& scene) {
    KViz& viz = Viz();
    for (int i = 0; i < scene.GetControlSetPlugCount(); ++i) {
        KVizObject* plug = scene.GetObjectListItem(KVizScene::eControlSetPlugs, i);
        const KString type = plug->GetTypeName();
        viz6::Block block(viz, "ControlSetPlug",
                          {plug->GetNameWithPrefix().Buffer(), type.Buffer()});
        viz6::String(viz, "Type", type.Buffer());
        viz6::Int(viz, "MultiLayer", 0);
        WriteObjectProperties(plug);
    }
}

void KVizWriterViz6::WriteConstraint(KVizConstraint* constraint, KVizScene& scene) {
    KViz& viz = Viz();
    const KString type = constraint->GetTypeName();
    viz6::Block block(viz, "Constraint", {constraint->GetNameWithPrefix().Buffer(), type.Buffer()});
    viz6::String(viz, "Type", type.Buffer());
    viz6::Int(viz, "MultiLayer", 0);
    WriteObjectProperties(constraint);
    // A character is also a constraint and is recognised here by its real type. Kinds that match
    // neither cast end with their property block.
    if (auto* character = dynamic_cast<KVizCharacter*>(constraint)) {
        WriteCharacterData(character, scene);
    } else if (auto* parent = dynamic_cast<KVizConstraintParent*>(constraint)) {
        KVizObject* source = parent->GetConstraintSource(0);
        // A parent constraint without a source gets neither Version nor Offset; with several
        // sources only the first one's offset is written.
        if (!source) return;
        viz6::Int(viz, "Version", 101);
        const KVizVec4 r = parent->GetRotationOffset(source);
        const KVizVec4 t = parent->GetTranslationOffset(source);
        // Rotation comes before translation, and three zeros fill up the nine numbers: rotation 0,
        // 90, 0 with translation 1, 2, 3 gives 0, 90, 0, 1, 2, 3, 0, 0, 0.
        viz6::Doubles(viz, "Offset", {r[0], r[1], r[2], t[0], t[1], t[2], 0.0, 0.0, 0.0});
    }
}

void KVizWriterViz6::WriteCharacterData(KVizCharacter* character, KVizScene& scene) {
    KViz& viz = Viz();
    viz6::Int(viz, "CHARACTERIZE", 1);
    viz6::Int(viz, "LOCK_XFORM", 0);
    viz6::Int(viz, "LOCK_PICK", 0);
    const struct {
        const char* name;
        int link;
    } fixed[] = {{"REFERENCE", 67},
                 {"LEFT_FLOOR", 68},
                 {"RIGHT_FLOOR", 69},
                 {"LEFT_HANDFLOOR", 88},
                 {"RIGHT_HANDFLOOR", 89}};
    // These five blocks are opened before their link is looked at, so an unused one still appears
    // in the file, empty.
    for (const auto& block : fixed) {
        viz6::Block link(viz, block.name);
        WriteCharacterLink(character, block.link, scene);
    }
    for (const CharacterGroup& group : kGroups) {
        viz6::Block block(viz, group.name);
        for (int i = 0; i < KVizCharacter::GetCharacterGroupCount(group.group); ++i) {
            const int id = KVizCharacter::GetCharacterGroupElement(group.group, i);
            KVizCharacterLinkRecord link;
            if (!character->GetCharacterLink(id, &link)) continue;
            // The same test as in WriteCharacterLink, made before the LINK block is opened so that
            // an unused link leaves no empty entry. The two tests must stay alike.
            if (!(link.mNode && link.mNode->GetScene() == &scene) && link.mTemplateName.IsEmpty()) {
                continue;
            }
            viz6::Block entry(viz, "LINK",
                              {KVizCharacter::GetCharacterGroupElementName(group.group, i)});
            WriteCharacterLink(character, id, scene);
        }
    }
}

void KVizWriterViz6::WriteCharacterLink(KVizCharacter* character, int id, KVizScene& scene) {
    KVizCharacterLinkRecord link;
    if (!character->GetCharacterLink(id, &link)) return;
    // A link is written if its node belongs to this scene or if it has a template name. A node of
    // another scene does not count by itself.
    if (!(link.mNode && link.mNode->GetScene() == &scene) && link.mTemplateName.IsEmpty()) return;
    KViz& viz = Viz();
    if (!link.mTemplateName.IsEmpty()) viz6::String(viz, "NAME", link.mTemplateName.Buffer());
    const struct {
        const char* prefix;
        const KVizVec4& value;
    } offsets[] = {{"TOFFSET", link.mOffsetT},
                   {"ROFFSET", link.mOffsetR},
                   {"SOFFSET", link.mOffsetS},
                   {"PARENTROFFSET", link.mParentROffset}};
    for (const auto& offset : offsets) {
        for (int axis = 0; axis < 3; ++axis) {
            // Builds the field name from the prefix and the axis letter, so TOFFSET with axis 0
            // becomes TOFFSETX. The four prefixes give twelve fields, X, Y and Z together for
            // each.
            viz6::Double(viz, (KString(offset.prefix) + "XYZ"[axis]).Buffer(), offset.value[axis]);
        }
    }
    // A link without a rotation space ends after its offsets, with no ROTATIONSPACE block.
    if (!link.mHasRotSpace) return;
    viz6::Block space(viz, "ROTATIONSPACE");
    Vector3(viz, "PRE", link.mPreRotation);
    Vector3(viz, "POST", link.mPostRotation);
    viz6::Double(viz, "AXISLEN", link.mAxisLen);
    viz6::Int(viz, "ORDER", link.mRotationOrder);
    bool minimum[3] = {false, false, false};
    bool maximum[3] = {false, false, false};
    link.mRLimits.GetLimitMinActive(minimum[0], minimum[1], minimum[2]);
    link.mRLimits.GetLimitMaxActive(maximum[0], maximum[1], maximum[2]);
    const char* const minNames[] = {"XMINENABLE", "YMINENABLE", "ZMINENABLE"};
    const char* const maxNames[] = {"XMAXENABLE", "YMAXENABLE", "ZMAXENABLE"};
    // The three minimum switches go out before the three maximum ones. MIN and MAX follow whether
    // or not their switches are on, so an inactive limit still has its number in the file.
    for (int axis = 0; axis < 3; ++axis) viz6::Int(viz, minNames[axis], minimum[axis] ? 1 : 0);
    for (int axis = 0; axis < 3; ++axis) viz6::Int(viz, maxNames[axis], maximum[axis] ? 1 : 0);
    Vector3(viz, "MIN", link.mRLimits.GetLimitMin());
    Vector3(viz, "MAX", link.mRLimits.GetLimitMax());
}
