#include "io/kviz_scene_before_read_internal.h"

#include <algorithm>

#include "animation/kviz_take_node_container.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

KVizSceneBeforeRead::KVizSceneBeforeRead(KVizScene& scene) : mScene(scene) {
    const int count = scene.GetSrcObjectCount();
    mObjects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) mObjects.push_back(scene.GetSrcObject(KClassId(), i));
    std::sort(mObjects.begin(), mObjects.end());
    if (KVizNode* root = scene.GetRootNode()) mRootTakes = root->GetTakeNodeCount();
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
    // Last connected first; objects destroyed with another one leave the list shorter.
    for (int i = mScene.GetSrcObjectCount() - 1; i >= 0; --i) {
        i = std::min(i, mScene.GetSrcObjectCount() - 1);
        if (i < 0) break;
        KVizObject* object = mScene.GetSrcObject(KClassId(), i);
        if (!object || object->IsDestructing() || std::binary_search(mObjects.begin(), mObjects.end(), object))
            continue;
        object->Destroy();
    }
}

void KVizSceneBeforeRead::PutBack() noexcept {
    RemoveAdded();
    if (KVizNode* root = mScene.GetRootNode()) {
        for (int i = root->GetTakeNodeCount() - 1; i >= mRootTakes && i >= 1; --i) root->RemoveTakeNode(i);
    }
    mScene.SwapTakeRecords(mTakes, mCurrentTake);
    // The values below are stored in place, which needs no memory; should a setter ever ask for
    // some and fail, the objects are back all the same.
    try {
        PutBackValues();
    } catch (...) {
    }
}

void KVizSceneBeforeRead::PutBackValues() {
    for (int i = 0; i < mScene.GetTakeNodeContainerCount(); ++i) {
        if (KVizTakeNodeContainer* container = mScene.GetTakeNodeContainer(i))
            container->SetCurrentTakeNode(mScene.GetCurrentTakeName());
    }
    mScene.GetGlobalLightSettings().SetAmbientColor(mAmbient);
    if (KVizGlobalSettings* settings = mScene.GetGlobalSettings(); settings && mHasGlobalSettings) {
        settings->SetAxisSystem(mAxes);
        settings->SetSystemUnit(mUnit);
    }
    for (int i = 0; i < KVizSceneCameraSettings::eProducerCount; ++i) {
        const auto which = static_cast<KVizSceneCameraSettings::EProducer>(i);
        if (KVizCamera* camera = mScene.GetGlobalCameraSettings().GetProducerCamera(which))
            camera->SetDefaultBackgroundColor(mBackgrounds[i]);
    }
}
