#pragma once
// A manager that can build scenes with the classes the scene renamer looks at. The test program
// of this library sits below the typed manager, so it lists those classes itself (a class another
// test already listed is simply kept).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/plug/kplug.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_null.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

inline void KVizListRenamingTestClasses() {
    struct Row {
        const char* mName;
        KClassId* mHandle;
        const char* mParent;
        KVizClassAllocator mAllocator;
    };
    static const Row kRows[] = {
        {"KVizScene", &KVizScene::ClassId, "KVizObject", &KVizScene::Allocate},
        {"KVizPose", &KVizPose::ClassId, "KVizObject", &KVizPose::Allocate},
        {"KVizGlobalSettings", &KVizGlobalSettings::ClassId, "KVizObject",
         &KVizGlobalSettings::Allocate},
        {"KVizTakeNodeContainer", &KVizTakeNodeContainer::ClassId, "KVizObject",
         &KVizTakeNodeContainer::Allocate},
        {"KVizNodeAttribute", &KVizNodeAttribute::ClassId, "KVizObject",
         &KVizNodeAttribute::Allocate},
        {"KVizNode", &KVizNode::ClassId, "KVizTakeNodeContainer", &KVizNode::Allocate},
        {"KVizSurfaceMaterial", &KVizSurfaceMaterial::ClassId, "KVizTakeNodeContainer",
         &KVizSurfaceMaterial::Allocate},
        {"KVizTexture", &KVizTexture::ClassId, "KVizTakeNodeContainer", &KVizTexture::Allocate},
        {"KVizVideo", &KVizVideo::ClassId, "KVizTakeNodeContainer", &KVizVideo::Allocate},
        {"KVizDeformer", &KVizDeformer::ClassId, "KVizTakeNodeContainer",
         &KVizDeformer::Allocate},
        {"KVizSubDeformer", &KVizSubDeformer::ClassId, "KVizTakeNodeContainer",
         &KVizSubDeformer::Allocate},
        {"KVizConstraint", &KVizConstraint::ClassId, "KVizTakeNodeContainer",
         &KVizConstraint::Allocate},
        {"KVizNull", &KVizNull::ClassId, "KVizNodeAttribute", &KVizNull::Allocate},
        {"KVizCameraSwitcher", &KVizCameraSwitcher::ClassId, "KVizNodeAttribute",
         &KVizCameraSwitcher::Allocate},
    };
    for (const Row& row : kRows) {
        KVizAddStandardClass(row.mName, row.mHandle, row.mParent, row.mAllocator);
    }
}

class KVizRenamingSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        KPlug::LibraryInit();
        KVizListRenamingTestClasses();
        mManager = std::make_unique<KVizSdkManagerBase>();
        ASSERT_TRUE(KVizNode::ClassId.IsValid());
        mScene = KVizScene::Create(mManager.get(), "scene");
        ASSERT_NE(mScene, nullptr);
    }

    void TearDown() override {
        mManager->DestroyAllObjects();
        mManager.reset();
        KPlug::LibraryRelease();
    }

    // A node under the parent (the scene's root when null).
    KVizNode* AddNode(const char* name, KVizNode* parent = nullptr) {
        KVizNode* node = KVizNode::Create(mManager.get(), name);
        EXPECT_NE(node, nullptr);
        EXPECT_TRUE((parent ? parent : mScene->GetRootNode())->AddChild(node));
        return node;
    }
    // An object of the class connected to the scene.
    KVizObject* AddObject(KClassId classId, const char* name) {
        KVizObject* object = mManager->CreateObject(classId, name);
        EXPECT_NE(object, nullptr);
        EXPECT_TRUE(mScene->ConnectSrcObject(object));
        return object;
    }

    static std::vector<std::string> NamesOf(const std::vector<KVizObject*>& objects) {
        std::vector<std::string> names;
        for (const KVizObject* object : objects) names.emplace_back(object->GetName());
        return names;
    }

    std::unique_ptr<KVizSdkManagerBase> mManager;
    KVizScene* mScene = nullptr;
};
