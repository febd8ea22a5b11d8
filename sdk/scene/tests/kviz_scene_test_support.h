#pragma once
// A manager with every class registered, torn down with all its objects after each test.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <memory>

#include "core/math/kviz_affine_matrix.h"
#include "core/plug/kplug.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_skeleton.h"

// The identity moved by (x, y, z).
inline KVizAffineMatrix KVizTestTranslation(double x, double y = 0.0, double z = 0.0) {
    KVizAffineMatrix m;
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

class KVizSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        KPlug::LibraryInit();
        mManager = std::make_unique<KVizSdkManager>();
        ASSERT_TRUE(KVizNode::ClassId.IsValid());
    }

    void TearDown() override {
        mManager->DestroyAllObjects();
        mManager.reset();
        KPlug::LibraryRelease();
    }

    KVizNode* Node(const char* name) {
        KVizNode* node = KVizNode::Create(mManager.get(), name);
        EXPECT_NE(node, nullptr);
        return node;
    }
    KVizSkeleton* Skeleton(const char* name = "") {
        KVizSkeleton* skeleton = KVizSkeleton::Create(mManager.get(), name);
        EXPECT_NE(skeleton, nullptr);
        return skeleton;
    }

    std::unique_ptr<KVizSdkManager> mManager;
};

// Runs the work on a thread whose stack is too small for a walk that recurses once per level of a
// hierarchy thousands of levels deep.
inline void RunOnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body,
                             const_cast<std::function<void()>*>(&work)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}
