#include "formats/3ds/kviz_reader_3ds.h"

#include "formats/3ds/kviz_3ds_formats.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "formats/3dsftk/ftk_background.h"
#include "formats/3dsftk/ftk_camera.h"
#include "formats/3dsftk/ftk_chunk_tags.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file.h"
#include "formats/3dsftk/ftk_keyframer.h"
#include "formats/3dsftk/ftk_light.h"
#include "formats/3dsftk/ftk_material.h"
#include "formats/3dsftk/ftk_mesh.h"
#include "formats/3dsftk/ftk_mesh_settings.h"
#include "formats/3dsftk/ftk_motion.h"
#include "formats/3dsftk/ftk_primitives.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_stream_options_formats.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"

namespace {

const char kTakeName[] = "default take";

void CopyName(char* to, std::size_t size, const char* from) {
    // Names come from fixed-size fields: never look past the bound for their end.
    const std::size_t length = static_cast<std::size_t>(std::find(from, from + size - 1, '\0') - from);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

}  // namespace

KVizReader3DS::KVizReader3DS(KVizSdkManagerBase* manager) : KVizReader(manager) {}

KVizReader3DS::~KVizReader3DS() {
    ReleaseRecords();
    KVizReader3DS::FileClose();
}

bool KVizReader3DS::FileOpen(const char* fileName) {
    if (!fileName) return false;
    // A read starts afresh: errors a failed file left behind must not fail this one.
    FtkClearErrors();
    if (mFile) FileClose();
    mFile = FtkOpenFile(fileName, "rb");
    return true;
}

bool KVizReader3DS::FileClose() {
    if (mFile) {
        // The database reads its data from the file: it goes first.
        FtkReleaseMeshSettings(&mMeshSettings);
        FtkReleaseDatabase(&mDatabase);
        FtkCloseFile(mFile);
        mFile = nullptr;
    }
    return true;
}

KVizStreamOptions* KVizReader3DS::GetReadOptions(bool /*parseFile*/) {
    KVizStreamOptions3dsReader* options = KVizStreamOptions3dsReader::Create(GetSdkManager(), "");
    if (options)
        options->Reset();
    else
        GetError().SetLastError(eUnidentifiedError, kVizReadOutOfMemory);
    return options;
}

void KVizReader3DS::ReadOptions(KVizStreamOptions* options) {
    auto* own = dynamic_cast<KVizStreamOptions3dsReader*>(options);
    if (!own) {
        GetError().SetLastError(eStreamOptionsNotSet);
        return;
    }
    const struct {
        const char* mName;
        bool* mFlag;
    } flags[] = {{"TEXTURE", &mTexture},          {"MATERIAL", &mMaterial},
                 {"ANIMATION", &mAnimation},      {"MESH", &mMesh},
                 {"LIGHT", &mLight},              {"CAMERA", &mCamera},
                 {"FILTER", &mFilter},            {"AMBIENT LIGHT", &mAmbientLight},
                 {"SMOOTHGROUP", &mSmoothGroup},  {"REFERENCENODE", &mUseReferenceNode},
                 {"RESCALING", &mRescaling}};
    for (const auto& flag : flags) {
        bool value = *flag.mFlag;
        if (own->GetOption(flag.mName).GetBool(value)) *flag.mFlag = value;
    }
    KString take(kTakeName);
    own->GetOption("TAKE NAME").Set(&take, eVizValueString);
}

bool KVizReader3DS::ReadScene(KVizScene* scene, KVizStreamOptions* options) {
    ReadOptions(options);
    ReleaseRecords();
    if (!scene || !mFile || FtkErrorPending()) {
        if (!mFile || FtkErrorPending()) GetError().SetLastError(eFileNotOpened);
        ReleaseLoadingState();
        return false;
    }
    FtkClearErrors();
    FtkResetCutTextCount();
    mScale = mRescaling ? 2.54 : 1.0;
    const bool built = KVizFailOnOutOfMemory(GetError(), kVizReadOutOfMemory, [&] {
        const bool read = LoadRecords() && BuildScene(scene);
        // A record the toolkit could not allocate (the background, read past when it fails)
        // fails the read for memory, not as a read that went wrong without a reason.
        if (FtkOutOfMemoryPending()) throw std::bad_alloc();
        return read;
    });
    if (!built && GetLastErrorCode() < 0) GetError().SetLastError(eFileCorrupted);
    // A toolkit call that failed for another reason after the scene was built fails the read too,
    // with a reason.
    if (built && FtkErrorPending()) GetError().SetLastError(eFileCorrupted);
    // Whatever happened, the database and the file are given back, so that a later read of the
    // same path starts fresh.
    ReleaseLoadingState();
    return built && !FtkErrorPending();
}

bool KVizReader3DS::LoadRecords() {
    FtkInitDatabase(&mDatabase);
    if (FtkErrorPending()) return false;
    FtkLoadDatabase(mFile, mDatabase);
    if (FtkErrorPending()) return false;
    if (FtkGetDatabaseType(mDatabase) == kFtkNoDatabase) {
        FtkPushError(ERR_INVALID_DATABASE);
        return false;
    }
    FtkInitMeshSettings(&mMeshSettings);
    FtkGetMeshSettings(mDatabase, &mMeshSettings);
    if (FtkErrorPending()) return false;
    if (mMeshSettings->masterScale > 0.0f) mScale *= mMeshSettings->masterScale;
    mAmbient[0] = mMeshSettings->ambientColor.red;
    mAmbient[1] = mMeshSettings->ambientColor.green;
    mAmbient[2] = mMeshSettings->ambientColor.blue;

    mMeshes.resize(FtkGetMeshCount(mDatabase));
    for (std::size_t i = 0; i < mMeshes.size() && !FtkErrorPending(); ++i) {
        FtkGetMeshByIndex(mDatabase, static_cast<std::uint32_t>(i), &mMeshes[i].mRecord);
        const FtkMeshRecord* mesh = mMeshes[i].mRecord;
        if (mesh && (mesh->droppedFaces || mesh->droppedMaterialFaces ||
                     mesh->droppedSmoothGroups || mesh->droppedTexVertices)) {
            GetInfoText() += "Mesh ";
            GetInfoText() += mesh->name;
            GetInfoText() += ": faces, material groups or arrays that do not fit were left out.\n";
        }
    }
    if (mLight) {
        mOmnilights.resize(FtkGetOmnilightCount(mDatabase));
        for (std::size_t i = 0; i < mOmnilights.size() && !FtkErrorPending(); ++i)
            FtkGetOmnilightByIndex(mDatabase, static_cast<std::uint32_t>(i),
                                   &mOmnilights[i].mRecord);
        mSpotlights.resize(FtkGetSpotlightCount(mDatabase));
        for (std::size_t i = 0; i < mSpotlights.size() && !FtkErrorPending(); ++i)
            FtkGetSpotlightByIndex(mDatabase, static_cast<std::uint32_t>(i),
                                   &mSpotlights[i].mRecord);
    }
    if (mCamera) {
        mCameras.resize(FtkGetCameraCount(mDatabase));
        for (std::size_t i = 0; i < mCameras.size() && !FtkErrorPending(); ++i)
            FtkGetCameraByIndex(mDatabase, static_cast<std::uint32_t>(i), &mCameras[i].mRecord);
    }
    mMaterials.resize(FtkGetMaterialCount(mDatabase));
    for (std::size_t i = 0; i < mMaterials.size() && !FtkErrorPending(); ++i)
        FtkGetMaterialByIndex(mDatabase, static_cast<std::uint32_t>(i), &mMaterials[i].mRecord);
    if (FtkErrorPending()) return false;
    // Every material group of every mesh looks its material up by name: hashed, so that many
    // materials and groups do not make the read quadratic. The first of equal names is kept.
    mMaterialByName.clear();
    mMaterialByName.reserve(mMaterials.size());
    for (std::size_t i = 0; i < mMaterials.size(); ++i)
        if (mMaterials[i].mRecord) mMaterialByName.emplace(mMaterials[i].mRecord->name, i);
    if (!LoadMotions()) return false;
    // Other programs write names past the format's length; they are read, cut.
    if (const std::uint32_t cut = FtkCutTextCount()) {
        GetInfoText() += static_cast<int>(cut);
        GetInfoText() += cut == 1 ? " name longer than " : " names longer than ";
        GetInfoText() += kFtkNameSize - 1;
        GetInfoText() += " characters kept only their first ";
        GetInfoText() += kFtkNameSize - 1;
        GetInfoText() += ".\n";
    }
    return true;
}

namespace {

template <typename Motions>
bool HasMotionNamed(const Motions& motions, const char* name) {
    for (const auto& motion : motions)
        if (motion.mRecord && std::strcmp(motion.mRecord->name, name) == 0) return true;
    return false;
}

// How many motions carry each name.
template <typename Motions>
std::unordered_map<std::string, std::size_t> MotionsByName(const Motions& motions) {
    std::unordered_map<std::string, std::size_t> count;
    for (const auto& motion : motions)
        if (motion.mRecord) ++count[motion.mRecord->name];
    return count;
}

// Loads the keyframer nodes of one kind, by index.
template <typename Motions, typename Get>
void LoadFileMotions(FtkDatabase* database, std::uint32_t count, Motions& motions, Get get) {
    motions.resize(count);
    for (std::uint32_t i = 0; i < count && !FtkErrorPending(); ++i)
        get(database, i, &motions[i].mRecord);
}

// The one key of a track made for an object the keyframer does not hold.
template <typename Track, typename Value>
void SetFirstKey(Track& track, const Value& value) {
    if (track.keyCount > 0 && track.values) track.values[0] = value;
}

}  // namespace

// An object without a keyframer node (every object of a file without keyframer) stays where its
// own record puts it: a mesh keeps the world-space vertices it has (no node transform), a light
// or a camera gets its record's position, target and roll as one key.
bool KVizReader3DS::LoadMotions() {
    LoadFileMotions(mDatabase, FtkGetObjectMotionCount(mDatabase), mObjectMotions,
                    FtkGetObjectMotionByIndex);
    // The n-th mesh of a name belongs to the n-th keyframer node of that name; a mesh beyond the
    // nodes of its name (every mesh of a file without keyframer) gets a motion of its own, so
    // that meshes sharing a name are each read once.
    const auto noded = MotionsByName(mObjectMotions);
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < mMeshes.size() && !FtkErrorPending(); ++i) {
        const FtkMeshRecord* mesh = mMeshes[i].mRecord;
        if (!mesh) continue;
        const auto found = noded.find(mesh->name);
        if (seen[mesh->name]++ < (found == noded.end() ? 0 : found->second)) continue;
        mMeshes[i].mPlacedByNode = false;
        mObjectMotions.emplace_back();
        FtkInitObjectMotion(&mObjectMotions.back().mRecord, 0, 0, 0, 0, 0);
        if (FtkObjectMotionRecord* motion = mObjectMotions.back().mRecord)
            CopyName(motion->name, sizeof motion->name, mesh->name);
    }
    if (FtkErrorPending()) return false;
    if (mLight) {
        LoadFileMotions(mDatabase, FtkGetOmnilightMotionCount(mDatabase), mOmnilightMotions,
                        FtkGetOmnilightMotionByIndex);
        for (std::size_t i = 0; i < mOmnilights.size() && !FtkErrorPending(); ++i) {
            const FtkLightRecord* light = mOmnilights[i].mRecord;
            if (!light || HasMotionNamed(mOmnilightMotions, light->name)) continue;
            mOmnilightMotions.emplace_back();
            FtkInitOmnilightMotion(&mOmnilightMotions.back().mRecord, 1, 0);
            if (FtkOmnilightMotionRecord* motion = mOmnilightMotions.back().mRecord) {
                CopyName(motion->name, sizeof motion->name, light->name);
                SetFirstKey(motion->position, light->position);
            }
        }
        LoadFileMotions(mDatabase, FtkGetNodeCount(mDatabase, FtkTag::SPOTLIGHT_NODE_TAG),
                        mSpotlightMotions, FtkGetSpotlightMotionByIndex);
        for (std::size_t i = 0; i < mSpotlights.size() && !FtkErrorPending(); ++i) {
            const FtkLightRecord* light = mSpotlights[i].mRecord;
            if (!light || HasMotionNamed(mSpotlightMotions, light->name)) continue;
            mSpotlightMotions.emplace_back();
            FtkInitSpotlightMotion(&mSpotlightMotions.back().mRecord, 1, 0, 0, 0, 0, 1);
            if (FtkSpotlightMotionRecord* motion = mSpotlightMotions.back().mRecord) {
                CopyName(motion->name, sizeof motion->name, light->name);
                SetFirstKey(motion->position, light->position);
                if (light->spot) SetFirstKey(motion->targetPosition, light->spot->target);
            }
        }
    }
    if (FtkErrorPending()) return false;
    if (mCamera) {
        LoadFileMotions(mDatabase, FtkGetCameraMotionCount(mDatabase), mCameraMotions,
                        FtkGetCameraMotionByIndex);
        for (std::size_t i = 0; i < mCameras.size() && !FtkErrorPending(); ++i) {
            const FtkCameraRecord* camera = mCameras[i].mRecord;
            if (!camera || HasMotionNamed(mCameraMotions, camera->name)) continue;
            mCameraMotions.emplace_back();
            FtkInitCameraMotion(&mCameraMotions.back().mRecord, 1, 0, 1, 1);
            if (FtkCameraMotionRecord* motion = mCameraMotions.back().mRecord) {
                CopyName(motion->name, sizeof motion->name, camera->name);
                SetFirstKey(motion->position, camera->position);
                SetFirstKey(motion->targetPosition, camera->target);
                SetFirstKey(motion->roll, camera->roll);
            }
        }
    }
    return !FtkErrorPending();
}

void KVizReader3DS::ReleaseRecords() {
    for (MeshEntry& entry : mMeshes) FtkReleaseMesh(&entry.mRecord);
    for (MaterialEntry& entry : mMaterials) FtkReleaseMaterial(&entry.mRecord);
    for (LightEntry& entry : mOmnilights) FtkReleaseLight(&entry.mRecord);
    for (LightEntry& entry : mSpotlights) FtkReleaseLight(&entry.mRecord);
    for (CameraEntry& entry : mCameras) FtkReleaseCamera(&entry.mRecord);
    for (auto& entry : mObjectMotions) FtkReleaseObjectMotion(&entry.mRecord);
    for (auto& entry : mOmnilightMotions) FtkReleaseOmnilightMotion(&entry.mRecord);
    for (auto& entry : mSpotlightMotions) FtkReleaseSpotlightMotion(&entry.mRecord);
    for (auto& entry : mCameraMotions) FtkReleaseCameraMotion(&entry.mRecord);
    mMeshes.clear();
    mMaterials.clear();
    mMaterialByName.clear();
    mOmnilights.clear();
    mSpotlights.clear();
    mCameras.clear();
    mObjectMotions.clear();
    mOmnilightMotions.clear();
    mSpotlightMotions.clear();
    mCameraMotions.clear();
    mReferenceNode = nullptr;
    mNodesByName.clear();
    mDefaultParent = nullptr;
}

void KVizReader3DS::ReleaseLoadingState() {
    // A failure of the release is still a failure of the read; the pending error says so.
    FtkReleaseMeshSettings(&mMeshSettings);
    FtkReleaseDatabase(&mDatabase);
    FtkCloseAllFiles();
    mFile = nullptr;
}

bool KVizReader3DS::BuildScene(KVizScene* scene) {
    const KVizColorRGBA ambient = mAmbientLight
                                      ? KVizColorRGBA(mAmbient[0], mAmbient[1], mAmbient[2], 1.0)
                                      : KVizColorRGBA(0.0, 0.0, 0.0, 1.0);
    scene->GetGlobalLightSettings().SetAmbientColor(ambient);
    ImportBackground(scene);
    if (mMaterial && !ImportMaterials()) return false;
    if (!CreateNodeAttributes()) return false;
    if (!CreateNodes()) return false;
    mDefaultParent = scene->GetRootNode();
    if (mUseReferenceNode) CreateReferenceNode(scene);
    IndexNodesByName();
    if (!BuildMeshHierarchy(scene) || !BuildOmnilightHierarchy(scene) ||
        !BuildSpotlightHierarchy(scene) || !BuildCameraHierarchy(scene))
        return false;
    if (!ImportMeshAnimation() || !ImportOmnilightAnimation() || !ImportSpotlightAnimation() ||
        !ImportCameraAnimation())
        return false;
    NameDummiesByInstance();
    BuildTake(scene);
    return true;
}

void KVizReader3DS::IndexNodesByName() {
    mNodesByName.clear();
    auto add = [this](KVizNode* node) {
        if (node) mNodesByName.emplace(node->GetName(), node);
    };
    for (auto& motion : mObjectMotions) add(motion.mNode);
    for (auto& motion : mOmnilightMotions) add(motion.mNode);
    for (auto& motion : mSpotlightMotions) {
        add(motion.mNode);
        add(motion.mTarget);
    }
    for (auto& motion : mCameraMotions) {
        add(motion.mNode);
        add(motion.mTarget);
    }
    add(mReferenceNode);
}

// A keyframer dummy is a placeholder named "$$$DUMMY" that carries the name of the null it stands
// for as its instance name. Children found it by the joined name while the hierarchy was built;
// once that is done the node takes the null's own name, which is what the scene called it.
void KVizReader3DS::NameDummiesByInstance() {
    for (auto& motion : mObjectMotions) {
        const FtkObjectMotionRecord* record = motion.mRecord;
        if (!record || !motion.mNode || record->instance[0] == '\0') continue;
        if (std::strcmp(record->name, "$$$DUMMY") != 0) continue;
        motion.mNode->SetInitialName(record->instance);
    }
}

void KVizReader3DS::ImportBackground(KVizScene* scene) {
    FtkBackgroundRecord* background = nullptr;
    FtkInitBackground(&background);
    if (background) {
        FtkGetBackground(mDatabase, &background);
        mBackground[0] = background->solidColor.red;
        mBackground[1] = background->solidColor.green;
        mBackground[2] = background->solidColor.blue;
        FtkReleaseBackground(&background);
    }
    const KVizColorRGBA color(mBackground[0], mBackground[1], mBackground[2], 1.0);
    const KVizSceneCameraSettings::EProducer producers[] = {
        KVizSceneCameraSettings::eBack,        KVizSceneCameraSettings::eBottom,
        KVizSceneCameraSettings::eFront,       KVizSceneCameraSettings::eLeft,
        KVizSceneCameraSettings::ePerspective, KVizSceneCameraSettings::eRight,
        KVizSceneCameraSettings::eTop};
    for (auto producer : producers) {
        KVizCamera* camera = scene->GetGlobalCameraSettings().GetProducerCamera(producer);
        if (camera) camera->SetDefaultBackgroundColor(color);
    }
}

void KVizReader3DS::BuildTake(KVizScene* scene) {
    KTime start(KTime::kPlusInfinity);
    KTime stop(KTime::kMinusInfinity);
    scene->GetRootNode()->GetSubtreeAnimationInterval(start, stop);
    if (stop.Get() == KTime::kMinusInfinity || start.Get() == KTime::kPlusInfinity) {
        start.SetTime(0, 0, 0, 0, 0, KTime::eFrames30);
        stop.SetTime(0, 0, 0, 150, 0, KTime::eFrames30);
    }
    KVizTakeRecord take;
    take.mName = kTakeName;
    take.mLocalTimeSpan = {start, stop};
    take.mReferenceTimeSpan = {start, stop};
    scene->SetTakeInfo(take);
    scene->SetCurrentTakeName(kTakeName);
}

KVizReader* KVizCreate3dsReader(KVizSdkManagerBase* manager, KVizImporter*, int) {
    return new KVizReader3DS(manager);
}
