#pragma once
// Scenes for the Collada writer's node, camera, light, controller and animation tests: nodes with
// transforms, attributes, and keys in the take "Take 001" (the take the Collada reader keys).

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "core/support/ktime.h"
#include "formats/collada/tests/collada_writer_support.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

using CurveGetter = KFCurve* (KVizTakeNode::*)();

// One key: time in seconds, value, and for a cubic user key its left and right slopes.
struct TestKey {
    double mSeconds;
    float mValue;
    int mInterpolation = KFCURVE_INTERPOLATION_LINEAR;
    float mLeftSlope = 0.0f;
    float mRightSlope = 0.0f;
};

class ColladaSceneWriterTest : public ColladaWriterTest {
protected:
    KVizScene* NewScene() { return mManager->CreateKVizScene(); }

    KVizNode* AddNode(KVizNode* parent, const char* name) {
        KVizNode* node = KVizNode::Create(mManager.get(), name);
        EXPECT_TRUE(parent->AddChild(node));
        return node;
    }
    KVizNode* AddNode(KVizScene* scene, const char* name) {
        return AddNode(scene->GetRootNode(), name);
    }

    KVizCamera* AddCamera(KVizNode* node) {
        KVizCamera* camera = KVizCamera::Create(mManager.get(), "");
        node->SetNodeAttribute(camera);
        return camera;
    }
    KVizLight* AddLight(KVizNode* node, KVizLight::ELightType type) {
        KVizLight* light = KVizLight::Create(mManager.get(), "");
        node->SetNodeAttribute(light);
        light->SetLightType(type);
        return light;
    }

    // The node's take "Take 001", made current.
    static KVizTakeNode* Take(KVizNode* node) {
        node->CreateTakeNode("Take 001");
        node->SetCurrentTakeNode("Take 001");
        return node->GetCurrentTakeNode();
    }

    static void SetKeys(KFCurve* curve, const std::vector<TestKey>& keys) {
        ASSERT_NE(curve, nullptr);
        curve->KeyModifyBegin();
        for (const TestKey& key : keys) {
            KTime time;
            time.SetSeconds(key.mSeconds);
            const int index = curve->AddKeyAuto(time);
            ASSERT_GE(index, 0);
            const bool user = key.mInterpolation == KFCURVE_INTERPOLATION_CUBIC;
            curve->KeySet(index, time, key.mValue, key.mInterpolation,
                          user ? KFCURVE_TANGENT_USER : KFCURVE_TANGENT_AUTO);
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].mInterpolation != KFCURVE_INTERPOLATION_CUBIC) continue;
            const int index = static_cast<int>(i);
            curve->SetLeftDerivative(index, keys[i].mLeftSlope);
            curve->SetRightDerivative(index, keys[i].mRightSlope);
            if (keys[i].mLeftSlope != keys[i].mRightSlope) curve->SetKeyBreak(index, true);
        }
        curve->KeyModifyEnd();
    }
    static void Animate(KVizNode* node, CurveGetter getter, const std::vector<TestKey>& keys) {
        SetKeys((Take(node)->*getter)(), keys);
    }

    // The element children of a node element that are transforms, as "element sid text".
    static std::vector<std::string> Transforms(const xmlNode* node) {
        std::vector<std::string> found;
        for (xmlNode* child = DaeFirstElement(node); child; child = DaeNextElement(child)) {
            const std::string name = DaeName(child);
            if (name != "translate" && name != "rotate" && name != "scale" && name != "matrix") {
                continue;
            }
            std::string text = ColladaDocument::Text(child);
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            found.push_back(name + " " + ColladaDocument::Attribute(child, "sid") + " " + text);
        }
        return found;
    }

    // The numbers of a text.
    static std::vector<double> Numbers(const std::string& text) {
        std::vector<double> values;
        const char* cursor = text.c_str();
        while (DaeTextRemains(cursor)) values.push_back(DaeNextDouble(cursor));
        return values;
    }

    // The node element of that id anywhere below the visual scene.
    static xmlNode* NodeElement(const ColladaDocument& document, const std::string& id) {
        return FindById(document.Find("library_visual_scenes/visual_scene"), id);
    }
    static xmlNode* FindById(xmlNode* element, const std::string& id) {
        for (xmlNode* child = DaeFirstElement(element); child; child = DaeNextElement(child)) {
            if (ColladaDocument::Attribute(child, "id") == id) return child;
            if (xmlNode* found = FindById(child, id)) return found;
        }
        return nullptr;
    }

    // Runs a command; its exit status.
    static int Run(const std::string& command) {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Whether xmllint finds the file well-formed (skipped when xmllint is missing).
    static void ExpectWellFormed(const std::string& path) {
        if (Run("command -v xmllint > /dev/null 2>&1") != 0) return;
        EXPECT_EQ(Run("xmllint --noout '" + path + "'"), 0) << path;
    }
};
