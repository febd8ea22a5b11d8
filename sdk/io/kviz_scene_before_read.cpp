#include "io/kviz_scene_before_read_internal.h"

#include <algorithm>

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_connection.h"
#include "core/plug/kplug.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

KVizSceneBeforeRead::KVizSceneBeforeRead(KVizScene& scene) : mScene(scene) {
    const int count = scene.GetSrcObjectCount();
    mObjects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) mObjects.push_back(scene.GetSrcObject(KClassId(), i));
    std::sort(mObjects.begin(), mObjects.end());
    mNames.reserve(mObjects.size());
    for (KVizObject* object : mObjects) mNames.emplace_back(object ? object->GetName() : "");
    if (KVizNode* root = scene.GetRootNode()) {
        mRootTakes = root->GetTakeNodeCount();
        mRootChildren.reserve(static_cast<std::size_t>(root->GetChildCount()));
        for (int i = 0; i < root->GetChildCount(); ++i) mRootChildren.push_back(root->GetChild(i));
        std::sort(mRootChildren.begin(), mRootChildren.end());
    }
    mTakes = scene.CopyTakeRecords();
    mCurrentTake = scene.GetCurrentTakeName();
    mAmbient = scene.GetGlobalLightSettings().GetAmbientColor();
    if (KVizGlobalSettings* settings = scene.GetGlobalSettings()) {
        mHasGlobalSettings = true;
        mAxes = settings->GetAxisSystem();
        mUnit = settings->GetSystemUnit();
    }
    for (int i = 0; i < KVizSceneCameraSettings::eProducerCount; ++i) {
        const auto which = static_cast<KVizSceneCameraSettings::EProducer>(i);
        if (KVizCamera* camera = scene.GetGlobalCameraSettings().GetProducerCamera(which))
            mBackgrounds[i] = camera->GetDefaultBackgroundColor();
    }
}

void KVizSceneBeforeRead::RemoveAdded() noexcept {
    // Last connected first; objects destroyed with another one leave the list shorter. Straight
    // from the connection list: a filtered view of it would be made, which needs memory.
    KPlug* list = mScene.GetInternalPlug();
    if (!list) return;
    for (int i = list->GetSrcCount() - 1; i >= 0; --i) {
        i = std::min(i, list->GetSrcCount() - 1);
        if (i < 0) break;
        KVizObject* object = KVizObjectOfClass(list->GetSrc(i), KVizObject::ClassId);
        if (!object || object->IsDestructing() || std::binary_search(mObjects.begin(), mObjects.end(), object))
            continue;
        try {
            object->Destroy();
        } catch (...) {
        }
    }
}

void KVizSceneBeforeRead::RemoveAddedRootChildren() noexcept {
    KVizNode* root = mScene.GetRootNode();
    if (!root) return;
    for (int i = root->GetChildCount() - 1; i >= 0; --i) {
        i = std::min(i, root->GetChildCount() - 1);
        if (i < 0) break;
        KVizNode* child = root->GetChild(i);
        if (!child || child->IsDestructing() || std::binary_search(mRootChildren.begin(), mRootChildren.end(), child))
            continue;
        try {
            child->Destroy();
        } catch (...) {
        }
    }
}

void KVizSceneBeforeRead::PutBackNames() noexcept {
    // The objects the scene holds now (each of the caller's, the read's being gone), looked up
    // among those kept.
    KPlug* list = mScene.GetInternalPlug();
    if (!list) return;
    for (int i = 0; i < list->GetSrcCount(); ++i) {
        KVizObject* object = KVizObjectOfClass(list->GetSrc(i), KVizObject::ClassId);
        const auto kept = std::lower_bound(mObjects.begin(), mObjects.end(), object);
        if (!object || kept == mObjects.end() || *kept != object) continue;
        const KString& name = mNames[static_cast<std::size_t>(kept - mObjects.begin())];
        if (name == object->GetName()) continue;
        // A name given back is no longer than the block the new one holds, as a rule: should it
        // need memory that is not there, the others are given back all the same.
        try {
            object->SetName(name.Buffer(), false);
        } catch (...) {
        }
    }
}

void KVizSceneBeforeRead::PutBack() noexcept {
    RemoveAdded();
    RemoveAddedRootChildren();
    PutBackNames();
    mScene.SwapTakeRecords(mTakes, mCurrentTake);
    try {
        if (KVizNode* root = mScene.GetRootNode()) {
            for (int i = root->GetTakeNodeCount() - 1; i >= mRootTakes && i >= 1; --i) root->RemoveTakeNode(i);
        }
    } catch (...) {
    }
    // The values below are stored in place, which needs no memory; should a setter ever ask for
    // some and fail, the objects are back all the same.
    try {
        PutBackValues();
    } catch (...) {
    }
}

void KVizSceneBeforeRead::PutBackValues() {
    mScene.GetGlobalLightSettings().SetAmbientColor(mAmbient);
    for (int i = 0; i < KVizSceneCameraSettings::eProducerCount; ++i) {
        const auto which = static_cast<KVizSceneCameraSettings::EProducer>(i);
        if (KVizCamera* camera = mScene.GetGlobalCameraSettings().GetProducerCamera(which))
            camera->SetDefaultBackgroundColor(mBackgrounds[i]);
    }
    if (KVizGlobalSettings* settings = mScene.GetGlobalSettings(); settings && mHasGlobalSettings) {
        settings->SetAxisSystem(mAxes);
        settings->SetSystemUnit(mUnit);
    }
    for (int i = 0; i < mScene.GetTakeNodeContainerCount(); ++i) {
        if (KVizTakeNodeContainer* container = mScene.GetTakeNodeContainer(i))
            container->SetCurrentTakeNode(mScene.GetCurrentTakeName());
    }
}
