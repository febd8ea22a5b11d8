// Scene objects through a manager against a model of what the manager holds: objects of a few
// classes are created, connected into any graph (cycles included), put into scenes and destroyed,
// recursively or not, and at the end the manager goes with whatever is left. After every step:
// - the manager holds exactly the objects the model expects: a destruction takes the object and,
//   once each, every source it owns, and those sources' owned sources, over the graph as it was;
// - every connection names registered objects, and each one is seen from both of its ends.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "fuzz_input.h"
#include "manager/kviz_sdk_classes.h"
#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry_weighted_map.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_null.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_texture.h"

namespace {

const KClassId* const kClasses[] = {
    &KVizNode::ClassId,
    &KVizNode::ClassId,
    &KVizNull::ClassId,
    &KVizMesh::ClassId,
    &KVizSkin::ClassId,
    &KVizCluster::ClassId,
    &KVizScene::ClassId,
    &KVizTexture::ClassId,
    &KVizConstraintAim::ClassId,
    &KVizObject::ClassId,
    &KVizGeometryWeightedMap::ClassId,
};
constexpr int kClassCount = static_cast<int>(sizeof(kClasses) / sizeof(kClasses[0]));
constexpr int kMaxObjects = 14;

using ObjectSet = std::set<KVizObject*>;

// In the manager's order, so that a run does not depend on where objects were allocated.
std::vector<KVizObject*> RegisteredInOrder(KVizSdkManager& manager) {
    std::vector<KVizObject*> objects;
    const int count = manager.GetObjectCount(KVizObject::ClassId);
    for (int i = 0; i < count; ++i) objects.push_back(manager.GetObject(KVizObject::ClassId, i));
    return objects;
}

ObjectSet Registered(KVizSdkManager& manager) {
    const std::vector<KVizObject*> objects = RegisteredInOrder(manager);
    return {objects.begin(), objects.end()};
}

std::vector<KVizObject*> Sources(KVizObject* object) {
    std::vector<KVizObject*> result;
    const int count = object->GetSrcObjectCount(KVizObject::ClassId);
    for (int i = 0; i < count; ++i) result.push_back(object->GetSrcObject(KVizObject::ClassId, i));
    return result;
}

std::vector<KVizObject*> Destinations(KVizObject* object) {
    std::vector<KVizObject*> result;
    const int count = object->GetDstObjectCount(KVizObject::ClassId);
    for (int i = 0; i < count; ++i) result.push_back(object->GetDstObject(KVizObject::ClassId, i));
    return result;
}

// What destroying the object takes with it: the object, then each owned source, once. A scene
// destroys its sources without recursion, recursive or not itself (a node under it takes its
// child nodes along only when they are members too, which they are unless they left). It also
// takes its scene information and the producer nodes of its camera settings, which are not its
// sources, without recursion too.
ObjectSet Doomed(KVizObject* root, bool recursive) {
    ObjectSet doomed{root};
    std::vector<std::pair<KVizObject*, bool>> work{{root, recursive}};
    auto doom = [&](KVizObject* object, bool objectRecursive) {
        if (object && doomed.insert(object).second) work.emplace_back(object, objectRecursive);
    };
    while (!work.empty()) {
        const auto [owner, ownerRecursive] = work.back();
        work.pop_back();
        const bool isScene = dynamic_cast<KVizScene*>(owner) != nullptr;
        for (KVizObject* source : Sources(owner)) {
            if (source && KVizSdkManager::IsOwnedSource(owner, source, ownerRecursive)) {
                doom(source, ownerRecursive && !isScene);
            }
        }
        if (auto* scene = dynamic_cast<KVizScene*>(owner)) {
            doom(scene->GetSceneInfo(), false);
            for (int i = 0; i < KVizSceneCameraSettings::eProducerCount; ++i) {
                doom(scene->GetGlobalCameraSettings().GetProducerNode(
                         static_cast<KVizSceneCameraSettings::EProducer>(i)),
                     false);
            }
        }
    }
    return doomed;
}

class Run {
public:
    explicit Run(FuzzInput& in) : mIn(in), mManager(std::make_unique<KVizSdkManager>()) {
        mModel = Registered(*mManager);
    }

    void Go() {
        for (mStep = 0; mStep < 200 && !mIn.Done(); ++mStep) {
            Step();
            Check();
        }
        // Whatever is left, cycles included, goes with the manager.
        mManager.reset();
    }

private:
    // Objects that another object made with itself (a scene's root, camera switcher, global
    // settings and producer cameras) stay in the model but are not picked: the runs connect and
    // destroy the classes listed above, as they did before scenes had members of their own.
    KVizObject* Pick() {
        std::vector<KVizObject*> objects;
        for (KVizObject* object : RegisteredInOrder(*mManager)) {
            if (!mMadeAlong.count(object)) objects.push_back(object);
        }
        if (objects.empty()) return nullptr;
        return objects[static_cast<std::size_t>(mIn.Below(static_cast<int>(objects.size())))];
    }

    void Step() {
        const int op = mIn.Below(8);
        if (op == 0 || mModel.size() - mMadeAlong.size() < 2) {
            if (mModel.size() - mMadeAlong.size() >= kMaxObjects) return;
            KVizObject* object = mManager->CreateObject(*kClasses[mIn.Below(kClassCount)], "o");
            FUZZ_CHECK(object != nullptr, mStep);
            const ObjectSet now = Registered(*mManager);
            FUZZ_CHECK(now.count(object) == 1, mStep);
            // Objects may make others of their own; none of the old ones goes.
            FUZZ_CHECK(std::includes(now.begin(), now.end(), mModel.begin(), mModel.end()), mStep);
            for (KVizObject* made : now) {
                if (made != object && !mModel.count(made)) mMadeAlong.insert(made);
            }
            mModel = now;
            return;
        }
        KVizObject* a = Pick();
        KVizObject* b = Pick();
        if (!a || !b) return;
        switch (op) {
            case 1:
            case 2:
                a->ConnectSrcObject(b);
                break;
            case 3:
                if (mIn.Flag()) {
                    a->DisconnectSrcObject(b);
                } else {
                    a->DisconnectAllSrcObject();
                }
                break;
            case 4: {
                auto* scene = dynamic_cast<KVizScene*>(b);
                a->SetScene(mIn.Flag() ? scene : nullptr);
                break;
            }
            case 5:
                a->ConnectDstObject(b);
                break;
            default: {
                const bool recursive = mIn.Flag();
                const ObjectSet doomed = Doomed(a, recursive);
                a->Destroy(recursive, mIn.Flag());
                ObjectSet expected;
                std::set_difference(mModel.begin(), mModel.end(), doomed.begin(), doomed.end(),
                                    std::inserter(expected, expected.end()));
                mModel = Registered(*mManager);
                for (KVizObject* gone : doomed) mMadeAlong.erase(gone);
                if (mModel != expected) Report(a, doomed, expected);
                FUZZ_CHECK(mModel == expected, mStep);
                break;
            }
        }
    }

    // What a destruction took that the model did not expect, or left that it did; a is freed.
    void Report(const KVizObject* root, const ObjectSet& doomed, const ObjectSet& expected) {
        std::fprintf(stderr, "destroying %p: %zu expected to stay, %zu stayed\n",
                     static_cast<const void*>(root), expected.size(), mModel.size());
        for (KVizObject* object : expected) {
            if (!mModel.count(object)) {
                std::fprintf(stderr, "  also gone: %p\n", static_cast<void*>(object));
            }
        }
        for (KVizObject* object : mModel) {
            if (!expected.count(object)) {
                std::fprintf(stderr, "  stayed: %s %p\n", object->GetRuntimeClassId().GetName(),
                             static_cast<void*>(object));
            }
        }
        std::fprintf(stderr, "  doomed: %zu\n", doomed.size());
    }

    void Check() {
        FUZZ_CHECK(Registered(*mManager) == mModel, mStep);
        for (KVizObject* object : mModel) {
            for (KVizObject* source : Sources(object)) {
                FUZZ_CHECK(mModel.count(source) == 1, mStep);
                FUZZ_CHECK(source->IsConnectedDstObject(object), mStep);
            }
            for (KVizObject* destination : Destinations(object)) {
                FUZZ_CHECK(mModel.count(destination) == 1, mStep);
                FUZZ_CHECK(destination->IsConnectedSrcObject(object), mStep);
            }
        }
    }

    FuzzInput& mIn;
    std::unique_ptr<KVizSdkManager> mManager;
    ObjectSet mModel;
    ObjectSet mMadeAlong;
    int mStep = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool loaded = KVizSdkInitialize();
    if (!loaded) return 0;
    FuzzInput in(data, size);
    Run(in).Go();
    return 0;
}
