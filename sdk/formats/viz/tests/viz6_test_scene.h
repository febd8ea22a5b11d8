#pragma once
// Scenes for the VIZ 6 writer tests and benchmark: one holding every object kind the writer
// handles, animated in two takes, and the plain scene of n animated nodes with a small mesh each.
#include <string>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "io/kviz_image_buffer.h"
#include "io/kviz_tiff.h"
#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry_weighted_map.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_null.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_skeleton.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_weighted_mapping.h"

namespace viz6_test {

// Keys at frames first, first + step, ... on the curve (30 frames a second), values growing.
inline void AddKeys(KFCurve* curve, int count, int first = 0, int step = 1, float scale = 1.0f) {
    for (int k = 0; curve && k < count; ++k) {
        const KTime time(KTime::kTicksPerSecond / 30 * (first + k * step));
        const int index = curve->AddKeyAuto(time);
        curve->KeySetValue(index, scale * static_cast<float>(k));
    }
}

// A grid mesh of quads, columns x 1 quads, with per-point normals and indexed UVs.
inline KVizMesh* QuadStrip(KVizSdkManager& manager, const char* name, int quads) {
    KVizMesh* mesh = manager.CreateKVizMesh(name);
    const int points = 2 * (quads + 1);
    mesh->InitControlPoints(points);
    mesh->InitNormals(points);
    for (int i = 0; i <= quads; ++i) {
        const KVizVec4 up(0.0, 0.0, 1.0);
        mesh->SetControlPointAt(KVizVec4(i, 0.0, 0.0), up, 2 * i);
        mesh->SetControlPointAt(KVizVec4(i, 1.0, 0.0), up, 2 * i + 1);
    }
    mesh->ReservePolygons(quads, 4 * quads);
    for (int q = 0; q < quads; ++q) {
        mesh->BeginPolygon();
        for (int corner : {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1}) mesh->AddPolygon(corner);
    }
    return mesh;
}

// A node under the parent with T.X, T.Y and R.Z animated in the take, keys many.
inline void Animate(KVizNode* node, const char* take, int keys, int first = 0) {
    KVizTakeNode* takeNode = node->CreateTakeNode(take);
    if (!takeNode) return;
    AddKeys(takeNode->GetTranslationXCurve(), keys, first, 1, 1.0f);
    AddKeys(takeNode->GetTranslationYCurve(), keys, first, 1, 0.5f);
    AddKeys(takeNode->GetRotationZCurve(), keys, first, 1, 2.0f);
}

// n nodes under the root, each with a mesh of 8 quads and 3 channels of keys in one take.
inline KVizScene* NodesScene(KVizSdkManager& manager, int nodes, int keys) {
    KVizScene* scene = manager.CreateKVizScene();
    for (int i = 0; i < nodes; ++i) {
        const std::string name = "node" + std::to_string(i);
        KVizNode* node = manager.CreateKVizNode(name.c_str());
        node->SetNodeAttribute(QuadStrip(manager, ("mesh" + std::to_string(i)).c_str(), 8));
        scene->GetRootNode()->AddChild(node);
        Animate(node, "Take 001", keys);
    }
    return scene;
}

// A 2 x 2 RGB TIFF image at the path.
inline bool WriteImage(const std::string& path) {
    KVizImageBuffer image;
    image.Init(2, 2, true, KVizImageBuffer::eRGB, 3);
    for (std::size_t i = 0; i < image.GetPixelBytes(); ++i) {
        image.GetPixels()[i] = static_cast<std::uint8_t>(i * 20);
    }
    return KVizWriteTiffFile(KString(path.c_str()), true, &image);
}

// The look and rig of the full scene: materials, the textures' videos (their image at imagePath),
// poses, a skin with a cluster, a parent constraint and a character.
inline void AddLookAndRig(KVizSdkManager& manager, KVizScene* scene, const std::string& imagePath) {
    KVizNode* body = scene->FindNodeByName("Body");
    KVizNode* arm = scene->FindNodeByName("Arm");
    auto* mesh = static_cast<KVizMesh*>(body->GetNodeAttribute());
    auto* skin = static_cast<KVizSurfaceLambert*>(scene->FindMaterial("Skin"));
    skin->GetTransparentColor().Set(vizVectorTemplate3<double>(1.0, 1.0, 1.0));
    skin->GetTransparencyFactor().Set(0.25);
    KVizSurfacePhong* shiny = KVizSurfacePhong::Create(&manager, "Shiny");
    shiny->GetReflectionColor().Set(vizVectorTemplate3<double>(0.5, 0.5, 0.5));
    shiny->GetReflectionFactor().Set(0.5);
    mesh->AddMaterial(shiny, 1);
    KVizTexture* tiles = scene->FindTexture("Tiles");
    tiles->SetFileName(imagePath.c_str());
    KVizTexture* again = manager.CreateKVizTexture("Again");
    again->SetFileName(imagePath.c_str());
    mesh->AddTexture(again, 1);

    KVizPose* bind = manager.CreateKVizPose("Bind", true);
    bind->Add(body, KVizAffineMatrix(), false);
    bind->Add(arm, KVizAffineMatrix(), false);
    scene->ConnectSrcObject(bind);
    KVizPose* rest = manager.CreateKVizPose("Rest", false);
    rest->Add(arm, KVizAffineMatrix(), true);
    scene->ConnectSrcObject(rest);

    KVizSkin* deformer = KVizSkin::Create(&manager, "");
    KVizCluster* cluster = manager.CreateKVizCluster();
    cluster->SetLink(arm);
    cluster->SetLinkMode(0);
    cluster->AddControlPointIndex(1, 0.5);
    cluster->AddControlPointIndex(3, 1.0);
    mesh->AddDeformer(deformer);
    mesh->AddCluster(cluster);

    KVizConstraint* follow = manager.CreateKVizConstraint("Follow", 4);
    follow->FindProperty("Source (Parent)").ConnectSrcObject(body);
    follow->FindProperty("Constrained object (Child)").ConnectSrcObject(arm);
    scene->ConnectSrcObject(follow);
    scene->CreateCharacter("Hero");
}

// The scene with every object kind the writer handles (see the test that lists them).
inline KVizScene* FullScene(KVizSdkManager& manager) {
    KVizScene* scene = manager.CreateKVizScene();
    KVizNode* root = scene->GetRootNode();

    KVizNode* body = manager.CreateKVizNode("Body");
    KVizMesh* mesh = QuadStrip(manager, "", 2);
    body->SetNodeAttribute(mesh);
    root->AddChild(body);
    body->SetLclTranslation(KVizVec4(1.0, 2.0, 3.0));
    body->SetShadingMode(2);
    // UVs by polygon vertex through an index; a material for the whole mesh.
    mesh->InitTextureUV(KVizLayerElement::eByPolygonVertex);
    for (int i = 0; i < 4; ++i) mesh->AddTextureUV(KVizVec2(i * 0.25, 1.0 - i * 0.25));
    KVizSurfaceLambert* skin = KVizSurfaceLambert::Create(&manager, "Skin");
    mesh->AddMaterial(skin);
    KVizTexture* texture = manager.CreateKVizTexture("Tiles");
    mesh->AddTexture(texture);
    KVizShape* smile = manager.CreateKVizShape();
    smile->InitControlPoints(mesh->GetControlPointsCount());
    smile->InitNormals(mesh->GetControlPointsCount());
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        KVizVec4 point = mesh->GetControlPointAt(i);
        if (i == 3) point[2] = 0.5;
        smile->SetControlPointAt(point, KVizVec4(0.0, 0.0, 1.0), i);
    }
    mesh->AddShape(smile, "Smile");

    KVizNode* arm = manager.CreateKVizNode("Arm");
    arm->SetNodeAttribute(manager.CreateKVizSkeleton());
    body->AddChild(arm);
    arm->SetVisibility(false);

    KVizNode* marker = manager.CreateKVizNode("Null");
    marker->SetNodeAttribute(manager.CreateKVizNull());
    root->AddChild(marker);

    KVizNode* lamp = manager.CreateKVizNode("Lamp");
    lamp->SetNodeAttribute(manager.CreateKVizLight());
    root->AddChild(lamp);

    KVizNode* eye = manager.CreateKVizNode("Eye");
    eye->SetNodeAttribute(manager.CreateKVizCamera());
    root->AddChild(eye);

    KVizNode* sheet = manager.CreateKVizNode("Sheet");
    KVizNurb* nurb = manager.CreateKVizNurb("Sheet");
    nurb->SetOrder(4, 4);
    nurb->InitControlPoints(4, KVizNurbsDirections::eOpen, 4, KVizNurbsDirections::eOpen);
    sheet->SetNodeAttribute(nurb);
    root->AddChild(sheet);

    KVizNode* cloth = manager.CreateKVizNode("Cloth");
    KVizPatch* patch = KVizPatch::Create(&manager, "Cloth");
    patch->InitControlPoints(2, 0, 2, 0);
    cloth->SetNodeAttribute(patch);
    root->AddChild(cloth);

    KVizNode* hull = manager.CreateKVizNode("Hull");
    KVizNurbsSurface* surface = KVizNurbsSurface::Create(&manager, "Hull");
    surface->SetOrder(4, 4);
    surface->InitControlPoints(4, KVizNurbsDirections::eOpen, 4, KVizNurbsDirections::eOpen);
    hull->SetNodeAttribute(surface);
    root->AddChild(hull);

    KVizSceneInfo* info = KVizSceneInfo::Create(&manager, "");
    info->mTitle = "Everything";
    info->mAuthor = "viz6 tests";
    scene->SetSceneInfo(info);

    Animate(body, "Walk", 5, 0);
    Animate(arm, "Walk", 3, 2);
    Animate(body, "Run cycle", 4, 20);
    KVizTakeRecord walk;
    walk.mName = "Walk";
    walk.mDescription = "slow";
    scene->SetTakeInfo(walk);
    scene->SetCurrentTakeName("Walk");
    return scene;
}

}  // namespace viz6_test
