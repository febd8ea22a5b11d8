#pragma once
// A manager with every class registered and one scene, torn down with all its objects after each
// test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/plug/kplug.h"
#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

class KVizRenamingSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        KPlug::LibraryInit();
        mManager = std::make_unique<KVizSdkManager>();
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

    std::unique_ptr<KVizSdkManager> mManager;
    KVizScene* mScene = nullptr;
};
