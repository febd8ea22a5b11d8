#pragma once
// A manager with every class registered, torn down with all its objects after each test.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <memory>
#include <string>

#include "core/math/kviz_affine_matrix.h"
#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "animation/kviz_take_node_container.h"
#include "core/plug/kplug.h"
#include "core/plug/kproperty.h"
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

// The takes of an object as a text: each take's channel tree with its default values, then the
// default take's links in order. Two objects whose takes were built at different moments after
// the same steps must describe alike.
inline void KVizDescribeChannels(const KFCurveNode& node, std::string& out) {
    out += node.GetName();
    if (const KFCurve* curve = node.GetCurve()) out += "=" + std::to_string(curve->GetDefaultValue());
    out += "(";
    for (int i = 0; i < node.GetCount(); ++i) KVizDescribeChannels(*node.Get(i), out);
    out += ")";
}

inline std::string KVizDescribeTakes(KVizTakeNodeContainer& object) {
    std::string out = std::to_string(object.GetTakeNodeCount()) + " takes;";
    for (int t = 0; t < object.GetTakeNodeCount(); ++t) {
        out += object.GetTakeNodeName(t);
        KVizDescribeChannels(*object.GetTakeNode(t)->GetKFCurveNode(), out);
        out += ";";
    }
    for (int i = 0; i < object.GetPropertyCurveLinkCount(); ++i) {
        const KVizPropertyCurveLink* link = object.GetPropertyCurveLink(i);
        out += std::string(" ") + link->mProperty->GetName() + "/" +
               std::to_string(link->mComponent) + "=" +
               std::to_string(link->mCurve->GetDefaultValue());
    }
    return out;
}

// A connection made through the older layer's mirrors, below the rules the object layer keeps
// (as a damaged file or another program could leave one): for walks that must end whatever
// loops or shared children they meet.
inline bool KVizConnectMirrors(KVizPlug* destination, KVizPlug* source) {
    KPlug* to = destination ? destination->GetInternalPlug() : nullptr;
    KPlug* from = source ? source->GetInternalPlug() : nullptr;
    return to && from && to->ConnectSrc(from);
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
