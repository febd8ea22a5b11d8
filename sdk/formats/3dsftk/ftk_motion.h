#pragma once
// Keyframer motions of 3DS files: the node chunks of KFDATA (cameras with their targets, spot
// lights with their targets, omni lights and objects) as records of tracks, and back. Parents are
// kept as names (PARENT_NAME); the save turns them into the file's parent indexes.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk.h"
#include "formats/3dsftk/ftk_chunk_data.h"

struct FtkDatabase;

// One track: keyCount keys and as many values, both owned; no arrays without keys.
template <typename Value>
struct FtkTrack {
    std::uint32_t keyCount;
    std::uint16_t flags;
    FtkKeyHeader* keys;
    Value* values;
};

using FtkPointTrack = FtkTrack<FtkPoint>;             // position, scale
using FtkRotationTrack = FtkTrack<FtkRotationValue>;  // angle about an axis
using FtkFloatTrack = FtkTrack<float>;                // field of view, roll, hotspot, falloff
using FtkColorTrack = FtkTrack<FtkColorF>;
using FtkMorphTrack = FtkTrack<FtkMorphValue>;

// The hide track has keys only.
struct FtkHideTrack {
    std::uint32_t keyCount;
    std::uint16_t flags;
    FtkKeyHeader* keys;
};

// Room for a parent's name: a node name, a point and an instance name.
constexpr int kFtkParentNameSize = 2 * kFtkNameSize;

struct FtkCameraMotionRecord {
    char name[kFtkNameSize];
    char parent[kFtkParentNameSize];
    std::uint16_t flags1, flags2;
    FtkPointTrack position;
    FtkFloatTrack fov;
    FtkFloatTrack roll;
    char targetParent[kFtkParentNameSize];
    FtkPointTrack targetPosition;
    std::uint16_t targetFlags1, targetFlags2;
};

struct FtkSpotlightMotionRecord {
    char name[kFtkNameSize];
    char parent[kFtkParentNameSize];
    std::uint16_t flags1, flags2;
    FtkPointTrack position;
    FtkColorTrack color;
    FtkFloatTrack hotspot;
    FtkFloatTrack falloff;
    FtkFloatTrack roll;
    char targetParent[kFtkParentNameSize];
    FtkPointTrack targetPosition;
    std::uint16_t targetFlags1, targetFlags2;
};

struct FtkOmnilightMotionRecord {
    char name[kFtkNameSize];
    char parent[kFtkParentNameSize];
    std::uint16_t flags1, flags2;
    FtkPointTrack position;
    FtkColorTrack color;
};

struct FtkObjectMotionRecord {
    char name[kFtkNameSize];
    char parent[kFtkParentNameSize];
    std::uint16_t flags1, flags2;
    FtkPoint pivot;
    char instance[kFtkNameSize];
    FtkPoint boundMin;
    FtkPoint boundMax;
    FtkPointTrack position;
    FtkRotationTrack rotation;
    FtkPointTrack scale;
    FtkMorphTrack morph;
    FtkHideTrack hide;
    float morphSmooth;
};

// Init: allocates the record when the pointer is null (names empty, flags 0, no keys), then
// gives each track whose count is not 0 that many zero keys and default values (position 0,
// rotation 0 about z, scale 1, field of view 60, roll 0, colour 1 for omni and 0 for spot lights,
// morph " ", hotspot and falloff 90); the other tracks of an existing record are kept.
void FtkInitCameraMotion(FtkCameraMotionRecord** motion, std::uint32_t positionKeys,
                         std::uint32_t fovKeys, std::uint32_t rollKeys, std::uint32_t targetKeys);
void FtkInitSpotlightMotion(FtkSpotlightMotionRecord** motion, std::uint32_t positionKeys,
                            std::uint32_t colorKeys, std::uint32_t hotspotKeys,
                            std::uint32_t falloffKeys, std::uint32_t rollKeys,
                            std::uint32_t targetKeys);
void FtkInitOmnilightMotion(FtkOmnilightMotionRecord** motion, std::uint32_t positionKeys,
                            std::uint32_t colorKeys);
void FtkInitObjectMotion(FtkObjectMotionRecord** motion, std::uint32_t positionKeys,
                         std::uint32_t rotationKeys, std::uint32_t scaleKeys,
                         std::uint32_t morphKeys, std::uint32_t hideKeys);

void FtkReleaseCameraMotion(FtkCameraMotionRecord** motion);
void FtkReleaseSpotlightMotion(FtkSpotlightMotionRecord** motion);
void FtkReleaseOmnilightMotion(FtkOmnilightMotionRecord** motion);
void FtkReleaseObjectMotion(FtkObjectMotionRecord** motion);

// Keyframer nodes of each kind.
std::uint32_t FtkGetCameraMotionCount(FtkDatabase* database);
std::uint32_t FtkGetOmnilightMotionCount(FtkDatabase* database);
std::uint32_t FtkGetObjectMotionCount(FtkDatabase* database);

void FtkGetCameraNodeNameList(FtkDatabase* database, FtkList** list);
void FtkGetSpotlightNodeNameList(FtkDatabase* database, FtkList** list);
void FtkGetOmnilightNodeNameList(FtkDatabase* database, FtkList** list);

// Camera, spot and omni motions are found by the name of the index-th node of their kind (the
// first node of that name is read); a spot light is read only with its target. Object motions
// are found by position, so instances of one object are told apart. An index past the end leaves
// the record untouched.
void FtkGetCameraMotionByIndex(FtkDatabase* database, std::uint32_t index,
                               FtkCameraMotionRecord** motion);
void FtkGetSpotlightMotionByIndex(FtkDatabase* database, std::uint32_t index,
                                  FtkSpotlightMotionRecord** motion);
void FtkGetOmnilightMotionByIndex(FtkDatabase* database, std::uint32_t index,
                                  FtkOmnilightMotionRecord** motion);
void FtkGetObjectMotionByIndex(FtkDatabase* database, std::uint32_t index,
                               FtkObjectMotionRecord** motion);

// The target node may be null for a camera.
void FtkReadCameraMotion(FtkChunk* node, FtkChunk* target, FtkCameraMotionRecord** motion);
void FtkReadSpotlightMotion(FtkChunk* node, FtkChunk* target, FtkSpotlightMotionRecord** motion);
void FtkReadOmnilightMotion(FtkChunk* node, FtkOmnilightMotionRecord** motion);
void FtkReadObjectMotion(FtkChunk* node, FtkObjectMotionRecord** motion);

// Writes the motion's node (and target node) into KFDATA, replacing nodes of its name.
void FtkPutCameraMotion(FtkDatabase* database, const FtkCameraMotionRecord* motion);
void FtkPutSpotlightMotion(FtkDatabase* database, const FtkSpotlightMotionRecord* motion);
void FtkPutOmnilightMotion(FtkDatabase* database, const FtkOmnilightMotionRecord* motion);
void FtkPutObjectMotion(FtkDatabase* database, const FtkObjectMotionRecord* motion);
