#include "formats/viz/kviz_viz_written_names.h"

#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "formats/viz/kviz_viz6_scene.h"
#include "rigging/kviz_cache.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_generic_node.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace {

// The mark of a duplicate the scene renamer's decoding removes.
constexpr const char* kDuplicateMark = "_ncl1_";

struct NamedKind {
    KClassId mClassId;
    const char* mWhat;  // the kind's word in the info text
};

std::vector<KVizObject*> SourcesOf(KVizScene& scene, const KClassId& classId) {
    std::vector<KVizObject*> objects;
    if (!classId.IsValid()) return objects;  // a class never registered has no objects
    const int count = scene.GetSrcObjectCount(classId);
    objects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (KVizObject* object = scene.GetSrcObject(classId, i)) objects.push_back(object);
    }
    return objects;
}

// The models of the file: the names the file itself gives come first (the root's, then the camera
// switcher's and the producer cameras'), so that a node of the scene never takes them; the other
// nodes follow in the scene's order.
std::vector<KVizObject*> Models(KVizScene& scene, std::unordered_set<std::string>& taken, const char* rootName) {
    KVizNode* root = scene.GetRootNode();
    KVizNode* switcher = scene.GetCameraSwitcherNode();
    if (rootName && *rootName) taken.insert(rootName);
    std::vector<KVizObject*> fixed;
    if (switcher) fixed.push_back(switcher);
    for (KVizNode* producer : viz6::ProducerNodes(scene)) fixed.push_back(producer);
    for (KVizObject* object : fixed) taken.insert(object->GetName());
    std::vector<KVizObject*> nodes;
    for (KVizObject* node : SourcesOf(scene, KVizNode::ClassId)) {
        if (node != root && node != switcher) nodes.push_back(node);
    }
    return nodes;
}

}  // namespace

namespace viz6 {

void WrittenNames::Separate(KVizScene& scene, const char* rootName, KString& info) {
    mFormer.clear();
    const NamedKind kinds[] = {
        {KVizNode::ClassId, "node"},         {KVizSurfaceMaterial::ClassId, "material"},
        {KVizTexture::ClassId, "texture"},   {KVizVideo::ClassId, "video"},
        {KVizDeformer::ClassId, "deformer"}, {KVizSubDeformer::ClassId, "sub-deformer"},
        {KVizConstraint::ClassId, "constraint"}, {KVizGenericNode::ClassId, "generic node"},
        {KVizCache::ClassId, "cache"},
    };
    for (const NamedKind& kind : kinds) {
        // Every name of the kind is taken from the start: a new name is never one a later object has.
        std::unordered_set<std::string> taken;
        const std::vector<KVizObject*> objects =
            kind.mClassId == KVizNode::ClassId ? Models(scene, taken, rootName) : SourcesOf(scene, kind.mClassId);
        std::unordered_set<std::string> held(taken);
        for (KVizObject* object : objects) taken.insert(object->GetName());
        std::unordered_map<std::string, unsigned long> lastNumber;
        for (KVizObject* object : objects) {
            const std::string name = object->GetName();
            if (held.insert(name).second) continue;
            unsigned long& number = lastNumber[name];
            std::string written;
            do {
                written = name + kDuplicateMark + std::to_string(++number);
            } while (taken.count(written) > 0);
            taken.insert(written);
            held.insert(written);
            // A former name that could not be kept could not be given back.
            KString former(name.c_str());
            if (!former.IsOk()) throw std::bad_alloc();
            mFormer.emplace_back(object, std::move(former));
            object->SetName(written.c_str(), false);
            if (!info.IsEmpty()) info += "\n";
            info += KString("The ") + kind.mWhat + " \"" + name.c_str() + "\" is written as \"" + written.c_str() +
                    "\": another " + kind.mWhat + " of the file has its name";
        }
    }
}

void WrittenNames::Restore() {
    for (auto it = mFormer.rbegin(); it != mFormer.rend(); ++it) it->first->SetName(it->second.Buffer(), false);
    mFormer.clear();
}

}  // namespace viz6
