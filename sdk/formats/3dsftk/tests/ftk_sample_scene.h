/*
 * Small helpers compute corners, faces and key headers, and the Put functions use them to fill
 * records and hand these to an FtkDatabase. The pattern throughout is init, fill, put, release,
 * followed by an assertion on the shared FtkErrorFlag, so the flag has to be clear before the
 * first call. The records are tied together by name: the box's face lists name the materials, the
 * omni light excludes "BOX", and the motions carry the names of what they move. A name changed in
 * one function must be changed in the others.
 */
#pragma once
// A small scene put into a toolkit database through the record operations: a textured box with
// smoothing groups and two materials, a camera, an omni light and a spot light, and keyframer
// motions for each of them.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/3dsftk/ftk_camera.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_keyframe_settings.h"
#include "formats/3dsftk/ftk_light.h"
#include "formats/3dsftk/ftk_material.h"
#include "formats/3dsftk/ftk_mesh.h"
#include "formats/3dsftk/ftk_motion.h"
#include "formats/3dsftk/ftk_error_internal.h"

namespace ftk_test {

// The box: 8 corners, 12 faces; the first 6 faces of material "RED", the rest of "BRICK".
constexpr int kBoxVertices = 8;
constexpr int kBoxFaces = 12;

// Bits 0, 1 and 2 of the index pick the low or high x, y and z, so corner 5 (binary 101) is (1.5,
// -2.25, 3.0). The coordinates are exact in binary floating point, so they can be compared for
// equality.
inline FtkPoint BoxVertex(int i) {
    return {(i & 1) ? 1.5f : -1.5f, (i & 2) ? 2.25f : -2.25f, (i & 4) ? 3.0f : 0.125f};
}

// Takes i from 0 to 11. Each pair of rows covers one side of the box, first the two sides of
// constant z, then y, then x; PutBox relies on that pairing for the smoothing groups.
inline FtkFace BoxFace(int i) {
    static const std::uint16_t kCorners[kBoxFaces][3] = {
        {0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
        {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    return {kCorners[i][0], kCorners[i][1], kCorners[i][2], 7};
}

// The name is copied without a length check, so it must fit the record's name array. The ASSERT
// macros return from the enclosing function, which is why the Put functions return void.
inline void PutBox(FtkDatabase* database, const char* name) {
    FtkMeshRecord* mesh = nullptr;
    FtkInitMesh(&mesh, kBoxVertices, kBoxFaces, kFtkMeshAllArrays);
    ASSERT_NE(mesh, nullptr);
    std::strcpy(mesh->name, name);
    for (int i = 0; i < kBoxVertices; ++i) {
        mesh->vertices[i] = BoxVertex(i);
        mesh->texVertices[i] = {0.125f * i, 1.0f - 0.125f * i};
        mesh->vertexFlags[i] = static_cast<std::uint16_t>(i);
    }
    for (int i = 0; i < kBoxFaces; ++i) {
        mesh->faces[i] = BoxFace(i);
        // Faces 0 and 1 get bit 0, faces 10 and 11 get bit 5 (value 32): one smoothing group for
        // each side, so neighbouring sides share none.
        mesh->smoothGroups[i] = 1u << (i / 2);
    }
    const float matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};
    std::memcpy(mesh->matrix, matrix, sizeof matrix);
    // The count comes before the sizing call because FtkInitMesh was told only the numbers of
    // vertices and faces; the two materialFaces entries are written after it.
    mesh->materialFaceCount = 2;
    FtkSizeMeshArrays(mesh, kFtkMeshAllArrays);
    const char* materials[] = {"RED", "BRICK"};
    for (std::uint16_t g = 0; g < 2; ++g) {
        std::strcpy(mesh->materialFaces[g].name, materials[g]);
        mesh->materialFaces[g].faceCount = 6;
        FtkInitMeshMaterialFaces(mesh, g, 6);
        for (std::uint16_t f = 0; f < 6; ++f) mesh->materialFaces[g].faces[f] = g * 6 + f;
    }
    mesh->meshColor = 3;
    mesh->hidden = 1;
    FtkPutMesh(database, mesh);
    FtkReleaseMesh(&mesh);
    ASSERT_FALSE(FtkErrorFlag);
}

inline void PutMaterials(FtkDatabase* database) {
    FtkMaterialRecord* material = nullptr;
    FtkInitMaterial(&material);
    std::strcpy(material->name, "RED");
    material->ambient = {0.2f, 0.0f, 0.0f};
    material->diffuse = {1.0f, 0.0f, 0.0f};
    material->specular = {1.0f, 1.0f, 1.0f};
    material->shininess = 0.45f;
    material->shin2Pct = 0.2f;
    material->transparency = 0.25f;
    material->twoSide = 1;
    FtkPutMaterial(database, material);
    // The pointer still holds RED here. The values BRICK leaves unset, such as shininess and
    // twoSide, rest on this call starting the record afresh.
    FtkInitMaterial(&material);
    std::strcpy(material->name, "BRICK");
    material->diffuse = {0.5f, 0.25f, 0.0f};
    std::strcpy(material->texMap.name, "BRICK.TGA");
    material->texMap.percent = 0.75f;
    material->texMap.uScale = 2.0f;
    material->texMap.vScale = 4.0f;
    material->texMap.uOffset = 0.5f;
    material->texMap.angle = 30.0f;
    std::strcpy(material->bumpMap.name, "BUMP.TGA");
    material->bumpMap.percent = 0.5f;
    FtkPutMaterial(database, material);
    FtkReleaseMaterial(&material);
    ASSERT_FALSE(FtkErrorFlag);
}

// Positions, roll, field of view and cone angles are repeated in the keys of PutMotions; change
// both together so that the objects and their motions agree.
inline void PutCameraAndLights(FtkDatabase* database) {
    FtkCameraRecord* camera = nullptr;
    FtkInitCamera(&camera);
    std::strcpy(camera->name, "CAM1");
    camera->position = {10, -20, 5};
    camera->target = {0, 0, 1};
    camera->roll = 15;
    camera->fov = 40;
    camera->nearRange = 2;
    camera->farRange = 500;
    camera->showCone = 1;
    FtkPutCamera(database, camera);
    FtkReleaseCamera(&camera);
    FtkLightRecord* omni = nullptr;
    FtkInitOmnilight(&omni);
    std::strcpy(omni->name, "OMNI1");
    omni->position = {1, 2, 3};
    omni->color = {0.5f, 0.75f, 1.0f};
    omni->multiplier = 2;
    omni->off = 1;
    FtkAddToList(&omni->exclude, "BOX");
    FtkPutOmnilight(database, omni);
    FtkReleaseLight(&omni);
    FtkLightRecord* spot = nullptr;
    FtkInitSpotlight(&spot);
    std::strcpy(spot->name, "SPOT1");
    spot->position = {-5, -5, 10};
    spot->color = {1, 1, 0.5f};
    // The values particular to a spotlight sit behind a pointer that is not set here, so the
    // record must come from FtkInitSpotlight.
    spot->spot->target = {0, 0, 0};
    spot->spot->hotspot = 30;
    spot->spot->falloff = 40;
    spot->spot->roll = 5;
    spot->spot->shadowed = 1;
    spot->spot->rectangular = 1;
    spot->spot->aspect = 1.5f;
    spot->spot->localShadow = 1;
    spot->spot->shadowBias = 2;
    spot->spot->shadowFilter = 4;
    spot->spot->shadowMapSize = 256;
    FtkPutSpotlight(database, spot);
    FtkReleaseLight(&spot);
    ASSERT_FALSE(FtkErrorFlag);
}

// Resets the whole header, so flags, tension and bias must be set after this call, as PutMotions
// does for key 1 of the box.
inline void SetKey(FtkKeyHeader* key, std::uint32_t frame) {
    *key = FtkKeyHeader{};
    key->frame = frame;
}

inline void PutMotions(FtkDatabase* database) {
    FtkObjectMotionRecord* object = nullptr;
    // The counts size the tracks: position takes indexes 0 to 2 and rotation 0 and 1. Entries not
    // written below keep what the init call gave them.
    FtkInitObjectMotion(&object, 3, 2, 1, 0, 0);
    std::strcpy(object->name, "BOX");
    object->pivot = {0.5f, 0.5f, 0.5f};
    for (std::uint32_t i = 0; i < 3; ++i) {
        SetKey(&object->position.keys[i], i * 10);
        object->position.values[i] = {float(i), float(2 * i), float(3 * i)};
    }
    object->position.keys[1].flags = 0x05;
    object->position.keys[1].tension = 0.25f;
    object->position.keys[1].bias = -0.5f;
    SetKey(&object->rotation.keys[0], 0);
    SetKey(&object->rotation.keys[1], 20);
    object->rotation.values[1] = {1.0f, 0.0f, 0.0f, 1.0f};
    FtkPutObjectMotion(database, object);
    FtkReleaseObjectMotion(&object);
    FtkCameraMotionRecord* camera = nullptr;
    FtkInitCameraMotion(&camera, 2, 1, 1, 1);
    std::strcpy(camera->name, "CAM1");
    SetKey(&camera->position.keys[1], 30);
    camera->position.values[0] = {10, -20, 5};
    camera->position.values[1] = {12, -18, 6};
    camera->fov.values[0] = 40;
    camera->roll.values[0] = 15;
    camera->targetPosition.values[0] = {0, 0, 1};
    FtkPutCameraMotion(database, camera);
    FtkReleaseCameraMotion(&camera);
    FtkOmnilightMotionRecord* omni = nullptr;
    FtkInitOmnilightMotion(&omni, 1, 1);
    std::strcpy(omni->name, "OMNI1");
    omni->position.values[0] = {1, 2, 3};
    omni->color.values[0] = {0.5f, 0.75f, 1.0f};
    FtkPutOmnilightMotion(database, omni);
    FtkReleaseOmnilightMotion(&omni);
    FtkSpotlightMotionRecord* spot = nullptr;
    FtkInitSpotlightMotion(&spot, 1, 1, 1, 1, 1, 1);
    std::strcpy(spot->name, "SPOT1");
    spot->position.values[0] = {-5, -5, 10};
    spot->hotspot.values[0] = 30;
    spot->falloff.values[0] = 40;
    spot->targetPosition.values[0] = {0, 0, 0};
    FtkPutSpotlightMotion(database, spot);
    FtkReleaseSpotlightMotion(&spot);
    FtkKeyframeSettingsRecord* settings = nullptr;
    FtkInitKeyframeSettings(&settings);
    settings->animationLength = 100;
    settings->currentFrame = 7;
    settings->segmentUsed = 1;
    settings->segmentBegin = 5;
    settings->segmentEnd = 20;
    FtkPutKeyframeSettings(database, settings);
    FtkReleaseKeyframeSettings(&settings);
    ASSERT_FALSE(FtkErrorFlag);
}

// A failed assertion returns only from its own Put function, so the later ones still run; since
// nothing clears FtkErrorFlag in between, they may fail as a consequence.
inline void PutSampleScene(FtkDatabase* database) {
    PutMaterials(database);
    PutBox(database, "BOX");
    PutCameraAndLights(database);
    PutMotions(database);
}

}  // namespace ftk_test
