/*
 * WalkFile drives the rest: it opens and loads a file, passes the database to WalkMeshes,
 * WalkMotions and WalkObjects, saves a copy and closes everything. Meshes and object motions are
 * judged; the other kinds are just fetched and released, so they matter only through crashes or
 * sanitizer reports. A toolkit error is not a false answer by itself.
 */
#pragma once
// Loads a file as a database and fetches every kind of record from it, then saves what was
// loaded, checking that what a record hands out holds together. Errors are expected (the file may
// be anything); each step starts with the error state cleared so that every step runs. Answers
// false when a fetched record breaks its promises.
#include <cstdint>
#include <string>

#include "formats/3dsftk/ftk_background.h"
#include "formats/3dsftk/ftk_camera.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file.h"
#include "formats/3dsftk/ftk_keyframer.h"
#include "formats/3dsftk/ftk_light.h"
#include "formats/3dsftk/ftk_material.h"
#include "formats/3dsftk/ftk_mesh.h"
#include "formats/3dsftk/ftk_mesh_settings.h"
#include "formats/3dsftk/ftk_motion.h"
#include "formats/3dsftk/ftk_error_internal.h"

namespace ftk_walk {

// Records of any count fetched by index, each index no further than a bound.
constexpr std::uint32_t kMostPerKind = 64;

// Reads of array ends go here, so that the sanitizers see every array's last element touched.
inline volatile std::uint32_t gSink = 0;

// Needs a non-null mesh. One without vertices, faces and lists passes. Otherwise each face corner
// must lie below vertexCount: with 8 vertices, 7 passes and 8 fails.
inline bool MeshHoldsTogether(const FtkMeshRecord* mesh) {
    if ((mesh->vertexCount && !mesh->vertices) || (mesh->faceCount && !mesh->faces)) return false;
    for (std::uint16_t i = 0; i < mesh->faceCount; ++i) {
        const FtkFace& face = mesh->faces[i];
        if (face.a >= mesh->vertexCount || face.b >= mesh->vertexCount ||
            face.c >= mesh->vertexCount) {
            return false;
        }
        // The groups are optional. An array shorter than faceCount shows up as a sanitizer report
        // on this read, not as a false answer.
        if (mesh->smoothGroups) gSink = mesh->smoothGroups[i];
    }
    // Texture vertices are optional too, but once present there must be at least one for each
    // vertex: with 8 vertices, counts of 0 and 8 pass and 5 fails.
    if (mesh->texVertexCount && (mesh->texVertexCount < mesh->vertexCount || !mesh->texVertices)) {
        return false;
    }
    for (std::uint16_t g = 0; g < mesh->materialFaceCount; ++g) {
        const FtkMaterialFaces& list = mesh->materialFaces[g];
        if (list.faceCount && !list.faces) return false;
        for (std::uint16_t i = 0; i < list.faceCount; ++i) {
            if (list.faces[i] >= mesh->faceCount) return false;
        }
    }
    return true;
}

template <typename Record, typename Get, typename Release>
void FetchAll(FtkDatabase* database, std::uint32_t count, Get get, Release release) {
    // Record cannot be deduced from the arguments, so callers name it. The release call runs even
    // when the fetch failed, so it has to accept the address of a null pointer.
    for (std::uint32_t i = 0; i < count && i < kMostPerKind; ++i) {
        FtkClearErrors();
        Record* record = nullptr;
        get(database, i, &record);
        release(&record);
    }
}

template <typename Value>
bool TouchTrack(const FtkTrack<Value>& track) {
    // A track without keys is whole, whatever its pointers are.
    if (!track.keyCount) return true;
    if (!track.keys || !track.values) return false;
    gSink = track.keys[track.keyCount - 1].frame;
    // Reads the last byte of the last value through a volatile pointer, whatever type Value is:
    // with 3 keys of 12 bytes, byte 35.
    gSink = static_cast<const volatile unsigned char*>(
        static_cast<const void*>(track.values + track.keyCount))[-1];
    return true;
}

inline bool WalkMeshes(FtkDatabase* database) {
    FtkClearErrors();
    const std::uint32_t count = FtkGetMeshCount(database);
    bool whole = true;
    for (std::uint32_t i = 0; i < count && i < kMostPerKind; ++i) {
        FtkClearErrors();
        FtkMeshRecord* mesh = nullptr;
        FtkGetMeshByIndex(database, i, &mesh);
        // A mesh that comes with an error may be half filled, so it is not judged. The loop goes
        // on after a bad one, so that the rest are fetched as well.
        if (mesh && !FtkErrorFlag && !MeshHoldsTogether(mesh)) whole = false;
        FtkReleaseMesh(&mesh);
    }
    return whole;
}

inline bool WalkMotions(FtkDatabase* database) {
    bool whole = true;
    FtkClearErrors();
    const std::uint32_t objects = FtkGetObjectMotionCount(database);
    for (std::uint32_t i = 0; i < objects && i < kMostPerKind; ++i) {
        FtkClearErrors();
        FtkObjectMotionRecord* motion = nullptr;
        FtkGetObjectMotionByIndex(database, i, &motion);
        // Unlike a mesh, a motion is judged even when the fetch set the error flag.
        if (motion && !(TouchTrack(motion->position) && TouchTrack(motion->rotation) &&
                        TouchTrack(motion->scale) && TouchTrack(motion->morph))) {
            whole = false;
        }
        FtkReleaseObjectMotion(&motion);
    }
    FtkClearErrors();
    FetchAll<FtkCameraMotionRecord>(database, FtkGetCameraMotionCount(database),
                                    FtkGetCameraMotionByIndex, FtkReleaseCameraMotion);
    FtkClearErrors();
    FetchAll<FtkOmnilightMotionRecord>(database, FtkGetOmnilightMotionCount(database),
                                       FtkGetOmnilightMotionByIndex, FtkReleaseOmnilightMotion);
    FtkClearErrors();
    FetchAll<FtkSpotlightMotionRecord>(database,
                                       FtkGetNodeCount(database, FtkTag::SPOTLIGHT_NODE_TAG),
                                       FtkGetSpotlightMotionByIndex, FtkReleaseSpotlightMotion);
    return whole;
}

inline void WalkObjects(FtkDatabase* database) {
    FtkClearErrors();
    FetchAll<FtkMaterialRecord>(database, FtkGetMaterialCount(database), FtkGetMaterialByIndex,
                                FtkReleaseMaterial);
    FtkClearErrors();
    FetchAll<FtkCameraRecord>(database, FtkGetCameraCount(database), FtkGetCameraByIndex,
                              FtkReleaseCamera);
    FtkClearErrors();
    FetchAll<FtkLightRecord>(database, FtkGetOmnilightCount(database), FtkGetOmnilightByIndex,
                             FtkReleaseLight);
    FtkClearErrors();
    FetchAll<FtkLightRecord>(database, FtkGetSpotlightCount(database), FtkGetSpotlightByIndex,
                             FtkReleaseLight);
    FtkClearErrors();
    FtkBackgroundRecord* background = nullptr;
    FtkGetBackground(database, &background);
    FtkReleaseBackground(&background);
    FtkClearErrors();
    FtkMeshSettingsRecord* settings = nullptr;
    FtkGetMeshSettings(database, &settings);
    FtkReleaseMeshSettings(&settings);
}

// Loads path, walks it and saves it to copy; every file is closed at the end.
inline bool WalkFile(const std::string& path, const std::string& copy) {
    FtkClearErrors();
    bool whole = true;
    FtkFileRecord* file = FtkOpenFile(path.c_str(), "rb");
    FtkDatabase* database = nullptr;
    FtkInitDatabase(&database);
    if (file) FtkLoadDatabase(file, database);
    // A file that cannot be opened or loaded is no broken promise: whole stays true.
    if (file && !FtkErrorFlag) {
        // Motions are skipped once a mesh has failed, since the answer is already false;
        // WalkObjects runs either way.
        whole = WalkMeshes(database) && WalkMotions(database);
        WalkObjects(database);
        FtkClearErrors();
        if (FtkFileRecord* out = FtkOpenFile(copy.c_str(), "wb")) FtkSaveDatabase(out, database);
    }
    // The saved file is not closed above: FtkCloseAllFiles closes it along with the source file,
    // and errors of the save are cleared, not reported.
    FtkReleaseDatabase(&database);
    FtkCloseAllFiles();
    FtkClearErrors();
    return whole;
}

}  // namespace ftk_walk
