// The blocks that describe the object graph: how many objects of each kind, every object once,
// and the links between objects and properties.
#include <vector>

#include "core/object/kviz_property.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_scene.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "rigging/kviz_cache.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_geometry_weighted_map.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_scene.h"

namespace {

// Writes one entry holding two strings, the object's prefixed name and its type name. Nothing is
// written inside the block, so it opens and ends within this call.
void ObjectEntry(KViz& viz, const char* kind, const KVizObject* object) {
    viz6::Block entry(viz, kind,
                      {object->GetNameWithPrefix().Buffer(), object->GetTypeName().Buffer()});
}

// A null object gives false, since dynamic_cast of a null pointer yields null.
bool IsCharacter(const KVizObject* object) {
    const auto* constraint = dynamic_cast<const KVizConstraint*>(object);
    return constraint && constraint->GetConstraintType() == KVizConstraint::eCharacter;
}

KVizObject* ListItem(KVizScene& scene, KVizScene::EObjectList list, int index) {
    return scene.GetObjectListItem(list, index);
}

}  // namespace

// A character constraint answers to CHARACTER and any other constraint to CONSTRAINT, so neither
// option brings in the other's objects. WriteRelations and WriteConnections both filter with this,
// and ConstraintCountForOptions splits its count the same way; change the three together.
bool KVizWriterViz6::ConstraintWanted(KVizObject* constraint) {
    return IsCharacter(constraint) ? Option("CHARACTER") : Option("CONSTRAINT");
}

// Gets the number by subtraction instead of testing each constraint. With 5 constraints of which 2
// are characters, both options give 5, CHARACTER alone 2, CONSTRAINT alone 3, and neither 0. This
// relies on GetCharacterCount counting the same objects that IsCharacter accepts.
int KVizWriterViz6::ConstraintCountForOptions(KVizScene& scene) {
    const int all = scene.GetSrcObjectCount(KVizConstraint::ClassId);
    const bool characters = Option("CHARACTER");
    const bool constraints = Option("CONSTRAINT");
    if (characters && constraints) return all;
    if (characters) return scene.GetCharacterCount();
    if (constraints) return all - scene.GetCharacterCount();
    return 0;
}

void KVizWriterViz6::WriteDefinitions(KVizScene& scene) {
    KViz& viz = Viz();
    Comments({"", " Object definitions", viz6::Dashes(66).Buffer(), ""});
    const bool model = Option("MODEL");
    const bool link = Option("LINK");
    const bool character = Option("CHARACTER");
    const int models = scene.GetNodeCount() + 6;
    const int geometries = model ? scene.GetSrcObjectCount(KVizGeometry::ClassId) : 0;
    const int maps = model ? scene.GetSrcObjectCount(KVizGeometryWeightedMap::ClassId) : 0;
    const int generic = scene.GetGenericNodeCount();
    const int materials = scene.GetMaterialCount();
    const int textures = scene.GetTextureCount();
    const int videos = scene.GetVideoCount();
    // Deformers and sub-deformers share one count because both are written under the kind
    // "Deformer"; WriteRelations goes through the same two class ids.
    const int deformers = scene.GetSrcObjectCount(KVizDeformer::ClassId) +
                          scene.GetSrcObjectCount(KVizSubDeformer::ClassId);
    const int caches = scene.GetSrcObjectCount(KVizCache::ClassId);
    const int sceneInfo = scene.GetSceneInfo() ? 1 : 0;
    // Character poses count towards "Pose" just when CHARACTER is on, while the scene's own poses
    // count whatever the options. WriteRelations lists them by the same rule.
    const int characterPoses = character ? scene.GetCharacterPoseCount() : 0;
    const int poses = scene.GetPoseCount() + characterPoses;
    const int characters = character ? scene.GetCharacterCount() : 0;
    const int plugs = character ? scene.GetControlSetPlugCount() : 0;
    const bool material = Option("MATERIAL");
    const bool texture = Option("TEXTURE");
    const bool media = Option("MEDIA");

    viz6::Block definitions(viz, "Definitions");
    viz6::Int(viz, "Version", 100);
    // Materials, textures, videos, deformers and caches were counted above without looking at
    // their options, so the options are applied here: 3 materials with MATERIAL off add 0.
    // Geometries, weighted maps, character poses, characters and plugs are already 0 when their
    // option is off.
    viz6::Int(viz, "Count",
              models + generic + geometries + maps + (material ? materials : 0) +
                  (texture ? textures : 0) + (media ? videos : 0) +
                  (link ? deformers + caches : 0) + sceneInfo + poses + characters + plugs);
    // A count alone does not tell whether a kind is written: 4 textures with TEXTURE off keep the
    // count 4, yet their entry must be left out. Hence the separate flag.
    struct Kind {
        const char* name;
        int count;
        bool written;
    };
    const bool anyConstraint = Option("CONSTRAINT") || character;
    const int constraints = anyConstraint ? ConstraintCountForOptions(scene) : 0;
    // The order of the rows is the order of the ObjectType blocks in the file. SceneInfo has a
    // fixed count of 1 and relies on its flag to drop out when the scene has none; GlobalSettings
    // is written for any scene.
    const Kind kinds[] = {
        {"Model", models, models > 0},
        {"Geometry", geometries, geometries > 0},
        {"GeometryWeightedMap", maps, maps > 0},
        {"GenericNode", generic, generic != 0},
        {"Material", materials, material && materials != 0},
        {"Texture", textures, texture && textures != 0},
        {"Video", videos, media && videos != 0},
        {"SceneInfo", 1, sceneInfo != 0},
        {"Deformer", deformers, link && deformers != 0},
        {"Cache", caches, link && caches != 0},
        {"Pose", poses, characterPoses != 0 || scene.GetPoseCount() != 0},
        {"ControlSetPlug", plugs, character && plugs > 0},
        {"Constraint", constraints, constraints > 0},
        {"GlobalSettings", 1, true},
    };
    for (const Kind& kind : kinds) {
        if (!kind.written) continue;
        viz6::Block type(viz, "ObjectType", {kind.name});
        viz6::Int(viz, "Count", kind.count);
    }
}

// Gives objects a bare entry of name and type, kind by kind, under the same options that
// WriteDefinitions uses. The model entries come from mNodes, which must have been filled before
// this call.
void KVizWriterViz6::WriteRelations(KVizScene& scene) {
    KViz& viz = Viz();
    Comments({"", " Object relations", viz6::Dashes(66).Buffer(), ""});
    viz6::Block relations(viz, "Relations");
    KVizNode* root = scene.GetRootNode();
    KVizNode* switcher = scene.GetCameraSwitcherNode();
    for (KVizNode* node : mNodes) {
        // The root gets no entry from this loop. The camera switcher is held back because it is
        // written after the producer nodes; without the test it would appear twice if mNodes holds
        // it.
        if (node != root && node != switcher) ObjectEntry(viz, "Model", node);
    }
    for (KVizNode* node : viz6::ProducerNodes(scene)) ObjectEntry(viz, "Model", node);
    if (switcher) ObjectEntry(viz, "Model", switcher);
    if (Option("MATERIAL")) {
        for (int i = 0; i < scene.GetMaterialCount(); ++i) {
            ObjectEntry(viz, "Material", ListItem(scene, KVizScene::eMaterials, i));
        }
    }
    if (Option("TEXTURE")) {
        for (int i = 0; i < scene.GetTextureCount(); ++i) {
            const KVizObject* texture = ListItem(scene, KVizScene::eTextures, i);
            // The prefix is rebuilt from the plain name instead of being taken from
            // GetNameWithPrefix. "Old::wood" and "wood" both become "Texture::wood"; the 2 steps
            // over the colons.
            const KString name(texture->GetName());
            const int separator = name.Find("::");
            const KString bare = separator >= 0 ? name.Mid(separator + 2) : name;
            // A name with nothing after its "::" stays empty and does not turn into a lone
            // "Texture::".
            const KString prefixed = bare.IsEmpty() ? bare : KString("Texture::") + bare;
            viz6::Block entry(viz, "Texture", {prefixed.Buffer(), texture->GetTypeName().Buffer()});
        }
    }
    if (Option("MEDIA")) {
        for (int i = 0; i < scene.GetVideoCount(); ++i) {
            ObjectEntry(viz, "Video", ListItem(scene, KVizScene::eVideos, i));
        }
    }
    if (Option("LINK")) {
        for (KClassId kind : {KVizDeformer::ClassId, KVizSubDeformer::ClassId}) {
            for (int i = 0; i < scene.GetSrcObjectCount(kind); ++i) {
                ObjectEntry(viz, "Deformer", scene.GetSrcObject(kind, i));
            }
        }
    }
    for (int i = 0; i < scene.GetPoseCount(); ++i) {
        ObjectEntry(viz, "Pose", ListItem(scene, KVizScene::ePoses, i));
    }
    if (Option("CHARACTER")) {
        for (int i = 0; i < scene.GetCharacterPoseCount(); ++i) {
            ObjectEntry(viz, "Pose", ListItem(scene, KVizScene::eCharacterPoses, i));
        }
    }
    if (scene.GetSceneInfo()) {
        // The entry uses fixed strings, so the scene info object's own name does not show here.
        viz6::Block entry(viz, "SceneInfo", {"SceneInfo::GlobalInfo", "UserData"});
    }
    // This test just saves the walk when both options are off. With one of them on,
    // ConstraintWanted still decides for each constraint.
    if (Option("CONSTRAINT") || Option("CHARACTER")) {
        for (int i = 0; i < scene.GetSrcObjectCount(KVizConstraint::ClassId); ++i) {
            KVizObject* constraint = scene.GetSrcObject(KVizConstraint::ClassId, i);
            if (ConstraintWanted(constraint)) ObjectEntry(viz, "Constraint", constraint);
        }
    }
}

// Writes links from the side of their destination: the node tree is walked from the root, then
// control set plugs and constraints are handled one by one without descending into their sources.
void KVizWriterViz6::WriteConnections(KVizScene& scene) {
    Comments({"", " Object connections", viz6::Dashes(66).Buffer(), ""});
    viz6::Block connections(Viz(), "Connections");
    if (KVizNode* root = scene.GetRootNode()) {
        const KString former(root->GetName());
        // Connections name their ends by the object's current name, so the root is called "Scene"
        // while the tree is written and gets its former name back afterwards. The name must be
        // copied before SetName replaces it.
        root->SetName("Scene", false);
        WriteObjectConnections(root, true);
        root->SetName(former.Buffer(), false);
    }
    if (Option("CHARACTER")) {
        for (int i = 0; i < scene.GetControlSetPlugCount(); ++i) {
            WriteObjectConnections(ListItem(scene, KVizScene::eControlSetPlugs, i), false);
        }
    }
    if (Option("CONSTRAINT") || Option("CHARACTER")) {
        for (int i = 0; i < scene.GetSrcObjectCount(KVizConstraint::ClassId); ++i) {
            KVizObject* constraint = scene.GetSrcObject(KVizConstraint::ClassId, i);
            if (ConstraintWanted(constraint)) WriteObjectConnections(constraint, false);
        }
    }
}

// Writes the object's own incoming connections first and then, if recursive, those of the objects
// below it, parents before children. A null object is ignored, so callers can pass on a list item
// unchecked.
void KVizWriterViz6::WriteObjectConnections(KVizObject* object, bool recursive) {
    if (!object) return;
    WriteOwnConnections(object);
    if (!recursive) return;
    // Depth first through the node tree with a stack of our own: a deep hierarchy must not cost
    // a call frame per level. A material or a deformer is named by the connections written for
    // it, not walked into.
    struct Frame {
        KVizObject* object;
        // Whether the sources of this object get frames of their own. Their connections are
        // written either way.
        bool further;
        // Index of the next source to visit. It is kept in the frame so the loop can resume here
        // once a child's frame has been popped.
        int next;
        int count;  // of the object's sources, asked once: the write changes none
    };
    // Nodes and node attributes are the kinds whose sources are followed to any depth.
    auto walksOn = [](KVizObject* o) {
        return dynamic_cast<KVizNode*>(o) != nullptr || dynamic_cast<KVizNodeAttribute*>(o) != nullptr;
    };
    std::vector<Frame> stack{{object, walksOn(object), 0, object->GetSrcObjectCount()}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.count) {
            stack.pop_back();
            continue;
        }
        // The index moves on before anything is pushed, so a finished or null child is not visited
        // again. The empty class id puts no particular class in the request.
        KVizObject* child = top.object->GetSrcObject(KClassId(), top.next++);
        // Copied out because push_back may move the frames and leave top dangling. Do not use top
        // after the push below.
        const bool further = top.further;
        if (!child) continue;
        WriteOwnConnections(child);
        // The parent's flag decides the push and the child's own flag goes into its frame. Take
        // node, material, texture: the material gets a frame because the node walks on, and the
        // texture's connections are written from it, but the texture gets no frame because the
        // material does not walk on.
        if (further) stack.push_back({child, walksOn(child), 0, child->GetSrcObjectCount()});
    }
}

// Writes the connections that end at this object, then those that end at its properties. Each loop
// asks for sources by rising index until it gets null, so no count is needed.
void KVizWriterViz6::WriteOwnConnections(KVizObject* object) {
    for (int i = 0;; ++i) {
        // Asking for the plug class brings in objects and properties alike; WriteConnection tells
        // them apart.
        KVizPlug* source = KVizObject::GetSrcObjectImpl(object, KVizPlug::ClassId, i);
        if (!source) break;
        WriteConnection(source, object);
    }
    // A handle still to be made has no connections: making it here would only leave it behind.
    object->ForEachMadeProperty([&](int, const KVizProperty& made) {
        // The callback receives a const handle, while the calls below need a pointer to a
        // non-const plug, so they work on a local copy.
        KVizProperty property(made);
        for (int i = 0;; ++i) {
            KVizPlug* source = KVizObject::GetSrcObjectImpl(&property, KVizPlug::ClassId, i);
            if (!source) break;
            WriteConnection(source, &property);
        }
    });
}

namespace {

// A node attribute written inside its node's model stands for the node.
KVizObject* ResolveConnectionObject(KVizObject* object) {
    // Geometry that is written separately keeps its own name. Any other attribute is replaced by
    // the first node it is connected to, or by null if it has none, and WriteConnection then
    // writes nothing for that link. A null object comes back as null.
    if (dynamic_cast<KVizNodeAttribute*>(object) && !viz6::IsSeparateGeometry(object)) {
        return object->GetDstObject(KVizNode::ClassId, 0);
    }
    return object;
}

}  // namespace

// Writes one "Connect" field. The first letter of its code stands for the source and the second
// for the destination, O for object and P for property. A property takes two strings, its owner's
// name and its own, so OO is followed by two strings, PO and OP by three, and PP by four.
void KVizWriterViz6::WriteConnection(KVizPlug* sourcePlug, KVizPlug* destinationPlug) {
    KVizObject* sourceObject = sourcePlug->AsVizObject();
    KVizObject* destinationObject = destinationPlug->AsVizObject();
    KVizObject* source = ResolveConnectionObject(sourceObject);
    KVizObject* destination = ResolveConnectionObject(destinationObject);
    // A plug is an object or a property: only one that is no object is cast, for a cast that
    // fails walks the object's whole class tree, and nearly every plug here is an object.
    auto* sourceProperty = sourceObject ? nullptr : dynamic_cast<KVizProperty*>(sourcePlug);
    auto* destinationProperty =
        destinationObject ? nullptr : dynamic_cast<KVizProperty*>(destinationPlug);
    KViz& viz = Viz();
    // A property without an owner gets an empty owner name, which keeps the number of strings in
    // the field the same.
    auto ownerName = [](const KVizProperty* property) {
        const KVizObject* owner = property->GetObject();
        return owner ? owner->GetNameWithPrefix() : KString();
    };
    if (source && destination) {
        // An attribute connected to its own node resolves to that node on both sides, and the link
        // would join the node to itself.
        if (source == destination) return;
        // For this pair of type codes the link is written just when MODEL is on and the source is
        // separate geometry.
        if (source->GetObjectTypeCode() == 14 && destination->GetObjectTypeCode() == 1 &&
            !(Option("MODEL") && viz6::IsSeparateGeometry(source))) {
            return;
        }
        // The names are temporaries that live until the end of the full statement, so the Buffer
        // pointers stay valid during the call. Do not move them into variables that outlive it.
        viz6::Strings(viz, "Connect",
                      {"OO", source->GetNameWithPrefix().Buffer(),
                       destination->GetNameWithPrefix().Buffer()});
    } else if (sourceProperty && destination) {
        viz6::Strings(viz, "Connect",
                      {"PO", ownerName(sourceProperty).Buffer(), sourceProperty->GetName().Buffer(),
                       destination->GetNameWithPrefix().Buffer()});
    } else if (source && destinationProperty) {
        viz6::Strings(
            viz, "Connect",
            {"OP", source->GetNameWithPrefix().Buffer(), ownerName(destinationProperty).Buffer(),
             destinationProperty->GetName().Buffer()});
    } else if (sourceProperty && destinationProperty) {
        viz6::Strings(
            viz, "Connect",
            {"PP", ownerName(sourceProperty).Buffer(), sourceProperty->GetName().Buffer(),
             ownerName(destinationProperty).Buffer(), destinationProperty->GetName().Buffer()});
    }
}
