/*
 * Builds small scenes in memory for the writer tests and offers helpers to inspect the XML that
 * comes out. A scene grows from the root node: nodes are attached, given a mesh, camera, light or
 * skeleton, and then keyed through Animate, which selects the take and hands the chosen curve to
 * SetKeys. Objects are created with the fixture's manager, and the ready-made scenes are put
 * together from the same small helpers. Transforms have to be set before clusters are added,
 * because a cluster records the global matrices of that moment. Tests repeat many of the figures
 * set here as expected values, so a change to a scene can need a change in them.
 */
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
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_skeleton.h"
#include "scene/kviz_light.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

using CurveGetter = KFCurve* (KVizTakeNode::*)();

// One key: time in seconds, value, and for a cubic user key its left and right slopes.
struct TestKey {
    double mSeconds;
    float mValue;
    // The defaults let a linear key be given as time and value alone, such as {1.0, 5.0f}.
    int mInterpolation = KFCURVE_INTERPOLATION_LINEAR;
    // Read for cubic keys only; SetKeys ignores both slopes for the other interpolations.
    float mLeftSlope = 0.0f;
    float mRightSlope = 0.0f;
};

class ColladaSceneWriterTest : public ColladaWriterTest {
protected:
    KVizScene* NewScene() { return mManager->CreateKVizScene(); }

    // A refused AddChild is recorded as a failure without stopping the test, and the node is
    // returned either way.
    KVizNode* AddNode(KVizNode* parent, const char* name) {
        KVizNode* node = KVizNode::Create(mManager.get(), name);
        EXPECT_TRUE(parent->AddChild(node));
        return node;
    }
    // Attaches the node directly below the scene's root.
    KVizNode* AddNode(KVizScene* scene, const char* name) {
        return AddNode(scene->GetRootNode(), name);
    }

    KVizCamera* AddCamera(KVizNode* node) {
        // The attribute has an empty name; tests find it through its node.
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

    // A quad of four points with normals by control point, as the node's attribute.
    KVizMesh* AddQuad(KVizNode* node) {
        KVizMesh* mesh = KVizMesh::Create(mManager.get(), "");
        mesh->InitControlPoints(4);
        mesh->InitNormals();
        // The unit square in the XY plane, listed counterclockwise as seen from +Z, which agrees
        // with the normal (0, 0, 1) given to every point.
        const KVizVec4 points[4] = {KVizVec4(0, 0, 0), KVizVec4(1, 0, 0), KVizVec4(1, 1, 0),
                                    KVizVec4(0, 1, 0)};
        for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(points[i], KVizVec4(0, 0, 1), i);
        mesh->BeginPolygon();
        for (int i = 0; i < 4; ++i) mesh->AddPolygon(i);
        node->SetNodeAttribute(mesh);
        return mesh;
    }

    // A shape of the quad's points moved by the offset, with its default weight.
    void AddShape(KVizNode* node, const char* name, const KVizVec4& offset, double weight) {
        // The node must already carry a mesh of four control points, as AddQuad makes it, since
        // the count is fixed at four below.
        KVizMesh* mesh = node->GetMesh();
        KVizShape* shape = KVizShape::Create(mManager.get(), "");
        shape->InitControlPoints(4);
        shape->InitNormals();
        for (int i = 0; i < 4; ++i) {
            // The shape stores full positions and not differences: with the offset (0, 0.5, 0) the
            // corner (1, 1, 0) becomes (1, 1.5, 0).
            shape->SetControlPointAt(mesh->GetControlPointAt(i) + offset, KVizVec4(0, 1, 0), i);
        }
        const int index = mesh->AddShape(shape, name);
        ASSERT_GE(index, 0);
        // The weight goes to the channel of the default take, apart from the keys that "Take 001"
        // may hold for the same shape.
        KFCurve* channel = mesh->GetShapeChannel(node->GetDefaultTakeNode(), index);
        ASSERT_NE(channel, nullptr);
        // Weights are in percent here: the 25 of "smile" is expected as 0.25 in the written
        // document.
        channel->SetDefaultValue(static_cast<float>(weight));
    }

    // A cluster of the mesh's skin (made when missing) linked to the joint, with its pairs; the
    // bind matrices are the mesh node's and the joint's global matrices.
    KVizCluster* AddCluster(KVizNode* node, KVizNode* joint,
                            const std::vector<std::pair<int, double>>& pairs) {
        KVizMesh* mesh = node->GetMesh();
        // Reuses the first skin of the mesh, so repeated calls gather their clusters in one skin.
        // The count is checked before the skin is asked for.
        KVizSkin* skin = mesh->GetDeformerCountOfType(KVizDeformer::eSkin) != 0
                             ? static_cast<KVizSkin*>(mesh->GetDeformerOfType(0, KVizDeformer::eSkin))
                             : nullptr;
        if (!skin) {
            skin = KVizSkin::Create(mManager.get(), "");
            mesh->AddDeformer(skin);
        }
        KVizCluster* cluster = KVizCluster::Create(mManager.get(), "");
        cluster->SetLink(joint);
        cluster->SetLinkMode(KVizCluster::eTotal1);
        // Pairs are passed on as given, so a point may be listed twice or its weights may not add
        // up to 1.
        for (const auto& pair : pairs) cluster->AddControlPointIndex(pair.first, pair.second);
        // Takes both matrices as they stand now; moving the node or the joint afterwards leaves
        // the recorded bind pose behind.
        cluster->SetTransformMatrix(node->EvaluateGlobalTransform());
        cluster->SetTransformLinkMatrix(joint->EvaluateGlobalTransform());
        skin->ConnectSrcObject(cluster);
        return cluster;
    }

    // Two joints and a skinned quad whose points are weighed by them (point 3 by neither).
    KVizScene* BuildSkinnedScene() {
        KVizScene* scene = NewScene();
        KVizNode* hips = AddNode(scene, "hips");
        hips->SetNodeAttribute(KVizSkeleton::Create(mManager.get(), ""));
        // The hips stand at (0, 1, 0) and the knee, 2 above them, at (0, 3, 0). All transforms are
        // set before the clusters record them.
        hips->SetLclTranslation(KVizVec4(0, 1, 0));
        KVizNode* knee = AddNode(hips, "knee");
        knee->SetNodeAttribute(KVizSkeleton::Create(mManager.get(), ""));
        knee->SetLclTranslation(KVizVec4(0, 2, 0));
        knee->SetLclRotation(KVizVec4(0, 0, 30));
        KVizNode* leg = AddNode(scene, "leg");
        leg->SetLclTranslation(KVizVec4(1, 0, 0));
        AddQuad(leg);
        AddCluster(leg, hips, {{0, 1.0}, {1, 0.5}});
        // Point 0 follows the hips alone and point 1 is shared half and half. Point 2 is listed
        // twice for the knee, 0.25 and 1.0, which adds up to 1.25, so the writer meets both a
        // repeated index and a total above 1.
        AddCluster(leg, knee, {{1, 0.5}, {2, 0.25}, {2, 1.0}});
        return scene;
    }

    // Cameras and lights turned every way a scene holds them: a rotated camera, one with rotation
    // order, post-rotation and translation, a spot, a directional and a point light.
    KVizScene* BuildViewScene() {
        KVizScene* scene = NewScene();
        KVizNode* still = AddNode(scene, "still");
        AddCamera(still);
        still->SetLclRotation(KVizVec4(0, 0, 30));
        KVizNode* posted = AddNode(scene, "posted");
        AddCamera(posted);
        posted->SetRotationActive(true);
        posted->SetRotationOrder(0, 3);
        // With angles about both X and Y, the rotation order affects the result; a turn about one
        // axis would hide a wrong order.
        posted->SetLclRotation(KVizVec4(10, 40, 0));
        posted->SetPostRotation(0, KVizVec4(0, 0, 20));
        posted->SetLclTranslation(KVizVec4(1, 2, 3));
        KVizNode* spot = AddNode(scene, "spot");
        AddLight(spot, KVizLight::eSPOT);
        spot->SetLclRotation(KVizVec4(-45, 0, 0));
        KVizNode* sun = AddNode(scene, "sun");
        AddLight(sun, KVizLight::eDIRECTIONAL);
        sun->SetLclRotation(KVizVec4(0, 30, 60));
        KVizNode* bulb = AddNode(scene, "bulb");
        AddLight(bulb, KVizLight::ePOINT);
        return scene;
    }

    // A quad with two shapes of default weights 25 and 50, the first animated.
    KVizScene* BuildMorphedScene() {
        KVizScene* scene = NewScene();
        KVizNode* face = AddNode(scene, "face");
        AddQuad(face);
        AddShape(face, "smile", KVizVec4(0, 0.5, 0), 25.0);
        AddShape(face, "frown", KVizVec4(0, -0.5, 0.25), 50.0);
        // Index 0 is "smile" because it was added first, and the shape must exist before its
        // channel can be fetched. The keys go into "Take 001" while the default weight 25 stays in
        // the default take.
        SetKeys(Take(face)->GetShapeChannel(face->GetMesh(), 0),
                {{0.0, 0.0f}, {1.0, 100.0f}, {2.0, 40.0f}});
        return scene;
    }

    // Nodes with every transform value, a skeleton, cameras, lights, a coloured ambient, and
    // keys on their transform, light and camera channels.
    KVizScene* BuildTransformScene() {
        KVizScene* scene = NewScene();
        scene->GetGlobalLightSettings().SetAmbientColor(KVizColorRGBA(0.125, 0.25, 0.5));
        KVizNode* a = AddNode(scene, "a");
        a->SetLclTranslation(KVizVec4(1, 2, 3));
        a->SetLclRotation(KVizVec4(10, 20, 30));
        // The uneven scaling matters for the children: b is rotated below it, so the global
        // matrices hold only if parent and child are multiplied as plain matrices, which is
        // inherit type 1.
        a->SetLclScaling(KVizVec4(1, 2, 0.5));
        a->SetRotationActive(true);
        a->SetRotationOffset(0, KVizVec4(0.5, 0, 0));
        a->SetRotationPivot(0, KVizVec4(0, 1, 0));
        a->SetScalingOffset(0, KVizVec4(0, 0, 0.25));
        a->SetScalingPivot(0, KVizVec4(1, 0, 0));
        a->SetPreRotation(0, KVizVec4(0, 0, 30));
        a->SetPostRotation(0, KVizVec4(5, 0, 15));
        a->SetTransformationInheritType(1);
        KVizNode* b = AddNode(a, "b");
        b->SetTransformationInheritType(1);
        b->SetLclTranslation(KVizVec4(0, 5, 0));
        // Three angles that are not zero make the rotation order set on the next line count.
        b->SetLclRotation(KVizVec4(10, 45, 90));
        b->SetRotationOrder(0, 4);
        b->SetRotationActive(true);
        // Left and right slopes differ at each of the three keys, so all of them become broken
        // tangents in SetKeys. The first key repeats the node's own X of 0.
        Animate(b, &KVizTakeNode::GetTranslationXCurve,
                {{0.0, 0.0f, KFCURVE_INTERPOLATION_CUBIC, 0.0f, 2.0f},
                 {1.0, 2.0f, KFCURVE_INTERPOLATION_CUBIC, -1.0f, 1.5f},
                 {2.5, 1.0f, KFCURVE_INTERPOLATION_CUBIC, 0.5f, 0.0f}});
        Animate(b, &KVizTakeNode::GetRotationYCurve, {{0.0, 45.0f}, {2.0, 90.0f}});
        // Constant keys: the scaling stays at 1 until 1.5 s and then jumps to 3.
        Animate(b, &KVizTakeNode::GetScalingZCurve,
                {{0.5, 1.0f, KFCURVE_INTERPOLATION_CONSTANT},
                 {1.5, 3.0f, KFCURVE_INTERPOLATION_CONSTANT}});
        KVizNode* bone = AddNode(b, "bone");
        bone->SetNodeAttribute(KVizSkeleton::Create(mManager.get(), ""));
        bone->SetTransformationInheritType(1);
        bone->SetLclTranslation(KVizVec4(0, 2, 0));

        KVizNode* eye = AddNode(scene, "eye");
        eye->SetLclTranslation(KVizVec4(0, 0, 10));
        KVizCamera* camera = AddCamera(eye);
        camera->SetApertureMode(KVizCamera::eHORIZONTAL);
        camera->SetDefaultFieldOfView(45.0);
        camera->SetNearPlane(0.5);
        camera->SetFarPlane(500.0);
        camera->SetApertureWidth(1.5);
        camera->SetApertureHeight(1.0);
        camera->SetSqueezeRatio(1.25);
        // Starts at the default field of view of 45, so the still value and the first key agree.
        Animate(eye, &KVizTakeNode::GetFieldOfViewCurve, {{0.0, 45.0f}, {1.0, 60.0f}});
        KVizCamera* ortho = AddCamera(AddNode(scene, "ortho"));
        ortho->SetProjectionType(KVizCamera::eORTHOGRAPHIC);
        ortho->SetOrthoZoom(2.5);

        const struct {
            const char* mName;
            KVizLight::ELightType mType;
        } lights[] = {{"point", KVizLight::ePOINT},
                      {"sun", KVizLight::eDIRECTIONAL},
                      {"spot", KVizLight::eSPOT}};
        // The three lights share rotation, colour, intensity and cone angle and differ in type
        // alone.
        for (const auto& entry : lights) {
            KVizNode* node = AddNode(scene, entry.mName);
            node->SetLclRotation(KVizVec4(-30, 0, 0));
            KVizLight* light = AddLight(node, entry.mType);
            light->SetDefaultColor(KVizColorRGBA(1.0, 0.5, 0.25));
            light->SetDefaultIntensity(80.0);
            light->SetDefaultConeAngle(35.0);
        }
        KVizNode* spot = Find(scene, "spot");
        // Both curves start at the light's default values, 80 and 35, and end at different times,
        // so a mix-up of the two would be noticed.
        Animate(spot, &KVizTakeNode::GetIntensityCurve, {{0.0, 80.0f}, {1.0, 40.0f}});
        Animate(spot, &KVizTakeNode::GetConeAngleCurve, {{0.0, 35.0f}, {2.0, 50.0f}});
        return scene;
    }

    // The node's take "Take 001", made current.
    static KVizTakeNode* Take(KVizNode* node) {
        // Animate comes through here once for each curve, so on a node with several curves the
        // take already exists; the curves keyed earlier have to survive the repeated call.
        node->CreateTakeNode("Take 001");
        node->SetCurrentTakeNode("Take 001");
        return node->GetCurrentTakeNode();
    }

    // List the keys in rising time with no time repeated: the second loop takes the position in
    // the list as the index of the key in the curve.
    static void SetKeys(KFCurve* curve, const std::vector<TestKey>& keys) {
        ASSERT_NE(curve, nullptr);
        curve->KeyModifyBegin();
        for (const TestKey& key : keys) {
            KTime time;
            time.SetSeconds(key.mSeconds);
            // The index returned is the one to use for KeySet; a negative one means that no key
            // was added.
            const int index = curve->AddKeyAuto(time);
            ASSERT_GE(index, 0);
            const bool user = key.mInterpolation == KFCURVE_INTERPOLATION_CUBIC;
            // A constant key holds its own value (the bit of automatic tangents would make it
            // hold the next key's).
            int mode = KFCURVE_TANGENT_AUTO;
            if (user) mode = KFCURVE_TANGENT_USER;
            if (key.mInterpolation == KFCURVE_INTERPOLATION_CONSTANT) {
                mode = KFCURVE_CONSTANT_STANDARD;
            }
            curve->KeySet(index, time, key.mValue, key.mInterpolation, mode);
        }
        // Slopes are set in a second pass, when all keys are in place, so no later insertion can
        // change the neighbours of a key whose slopes are set.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].mInterpolation != KFCURVE_INTERPOLATION_CUBIC) continue;
            const int index = static_cast<int>(i);
            curve->SetLeftDerivative(index, keys[i].mLeftSlope);
            curve->SetRightDerivative(index, keys[i].mRightSlope);
            // A key with slopes -1.0 and 1.5 has a corner, so its tangent is marked as broken;
            // equal slopes leave it smooth.
            if (keys[i].mLeftSlope != keys[i].mRightSlope) curve->SetKeyBreak(index, true);
        }
        curve->KeyModifyEnd();
    }
    // Also makes "Take 001" the node's current take, which lets the written scene be evaluated
    // with these keys later on.
    static void Animate(KVizNode* node, CurveGetter getter, const std::vector<TestKey>& keys) {
        SetKeys((Take(node)->*getter)(), keys);
    }

    // The element children of a node element that are transforms, as "element sid text".
    static std::vector<std::string> Transforms(const xmlNode* node) {
        // Keeps the order of the document, which matters because COLLADA applies the transforms of
        // a node in the order they are listed. Elements further down are not visited.
        std::vector<std::string> found;
        for (xmlNode* child = DaeFirstElement(node); child; child = DaeNextElement(child)) {
            const std::string name = DaeName(child);
            if (name != "translate" && name != "rotate" && name != "scale" && name != "matrix") {
                continue;
            }
            std::string text = ColladaDocument::Text(child);
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            // A translate element with sid "t" and text "0 1 0" gives "translate t 0 1 0";
            // newlines and spaces at the end of the text are cut so that strings compare cleanly.
            found.push_back(name + " " + ColladaDocument::Attribute(child, "sid") + " " + text);
        }
        return found;
    }

    // The numbers of a text.
    static std::vector<double> Numbers(const std::string& text) {
        std::vector<double> values;
        // DaeNextDouble moves the cursor past each number it reads, and the loop ends when no text
        // remains. "0 1 0" gives three values and an empty text gives none.
        const char* cursor = text.c_str();
        while (DaeTextRemains(cursor)) values.push_back(DaeNextDouble(cursor));
        return values;
    }

    // The node element of that id anywhere below the visual scene.
    static xmlNode* NodeElement(const ColladaDocument& document, const std::string& id) {
        return FindById(document.Find("library_visual_scenes/visual_scene"), id);
    }
    // Depth first: a child is tested before its own subtree, so the first match in document order
    // wins. The starting element itself is not tested, elements of any name can match, and null
    // means that the id was not found.
    static xmlNode* FindById(xmlNode* element, const std::string& id) {
        for (xmlNode* child = DaeFirstElement(element); child; child = DaeNextElement(child)) {
            if (ColladaDocument::Attribute(child, "id") == id) return child;
            if (xmlNode* found = FindById(child, id)) return found;
        }
        return nullptr;
    }

    // Runs a command; its exit status.
    static int Run(const std::string& command) {
        // std::system returns a wait status and not the exit code, so it has to be unpacked: a
        // command that exits with 3 gives 3, one ended by a signal gives -1.
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Runs the very same check as ExpectValid under a second name.
    static void ExpectWellFormed(const std::string& path) { ExpectValid(path); }
};
