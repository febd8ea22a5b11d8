/*
 * Turns a scene into a 3DS file by filling an in-memory toolkit database and saving it to a stage
 * file that then replaces the target. FileCreate has to succeed before Write, because it opens the
 * record the database is saved to. Write wraps WriteWithOptions, which reads the options, bakes
 * placements for nodes whose inheritance needs it, walks the tree putting an object record and a
 * keyframer record per node, then adds the settings, saves and commits. Failures inside the
 * toolkit travel through its pending-error state, which the steps test between them. ReleaseAll
 * gives back what a write holds, on success and on failure.
 */
#include "formats/3ds/kviz_writer_3ds.h"

#include <cmath>
#include <cstring>

#include "animation/kfcurve.h"
#include "core/math/kviz_rotation.h"
#include "formats/3ds/kviz_3ds_formats.h"
#include "formats/3ds/kviz_writer_3ds_placement_internal.h"
#include "formats/3ds/krenaming_strategy_3ds.h"
#include "formats/3dsftk/ftk_background.h"
#include "formats/3dsftk/ftk_camera.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file.h"
#include "formats/3dsftk/ftk_keyframe_settings.h"
#include "formats/3dsftk/ftk_light.h"
#include "formats/3dsftk/ftk_mesh.h"
#include "formats/3dsftk/ftk_mesh_settings.h"
#include "formats/3dsftk/ftk_motion.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_scene_renamer.h"
#include "io/kviz_triangulated_nodes_internal.h"
#include "io/kviz_stream_options_formats.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_surface_material.h"

namespace k3ds_writer {

// Each row is the image of one axis under the rotation, so points multiply as row vectors from the
// left. With a = b = 0 and c = 90 the first row is (0, 1, 0) and the second (-1, 0, 0): X turns
// onto Y.
void EulerRows(double a, double b, double c, double rows[3][3]) {
    const double k = 0.017453292519943295;
    const double sa = std::sin(a * k), ca = std::cos(a * k), sb = std::sin(b * k),
                 cb = std::cos(b * k), sc = std::sin(c * k), cc = std::cos(c * k);
    const double e[3][3] = {{cc * cb, sc * cb, -sb},
                            {sb * sa * cc - sc * ca, sb * sa * sc + cc * ca, cb * sa},
                            {sb * ca * cc + sc * sa, sb * ca * sc - cc * sa, cb * ca}};
    // The parameter rows is a pointer here, so the size has to come from the local array to cover
    // all nine values.
    std::memcpy(rows, e, sizeof e);
}

KTime FrameTime(int frame) {
    KTime time;
    // The whole frame number goes into the frame argument and is not split into seconds: frame 45
    // is 1.5 seconds.
    time.SetTimeWithResidual(0, 0, 0, frame, 0, 0, KTime::eFrames30);
    return time;
}

void CopyName(char* field, std::size_t n, const char* text) {
    // strncpy pads a short text with zeros but leaves one of n or more characters unterminated,
    // hence the explicit zero after it. With n = 10, "Chandelier01" becomes "Chandelier".
    std::strncpy(field, text ? text : "", n);
    field[n] = '\0';
}

}  // namespace k3ds_writer

using namespace k3ds_writer;

namespace {

// This is 1 / 2.54, so a length of 10 cm becomes about 3.937 inches.
const double kInchesPerCentimetre = 0.3937007874015748;

// Only the first seven characters count, so whatever follows them in the name does not matter.
bool StartsWithVizRoot(const char* name) {
    return std::strncmp(name, "Viz_Roo", 7) == 0;
}

// A quarter turn about X from Y up to Z up, which keeps handedness: (1, 2, 3) becomes (1, -3, 2).
KVizVec4 ConvertPosition(const KVizVec4& v) {
    return KVizVec4(v[0], -v[2], v[1]);
}

void SetPoint(FtkPoint& point, const KVizVec4& v) {
    point = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// The value of a track's first key, when it has one, into the field.
template <typename Track, typename Value>
void FirstKey(const Track& track, Value& field) {
    if (track.keyCount > 0 && track.values) field = track.values[0];
}

}  // namespace

// The sources are tried in order of precedence: a baked placement, then the conversion from
// another rotation order, then the plain curve or value. The sign applies to the last of these
// alone.
double KVizWriter3DS::Channel::At(KTime time) const {
    if (mPlacement) return mPlacement->Value(time, mPart, mAxis);
    if (mOrderCode != 0) {
        KVizVec4 angles;
        // An angle without a curve keeps its static value, so a node may have just one of its
        // three angles animated.
        for (int c = 0; c < 3; ++c) angles[c] = mAngleCurves[c] ? mAngleCurves[c]->Evaluate(time) : mAngleValues[c];
        KVizAffineMatrix rotation;
        // A single angle cannot be converted between orders on its own, so all three build one
        // rotation and the XYZ angles are read back from it, though just one is returned.
        KVizAffineMatrix::SetREulerOrder(mOrderCode, rotation, angles);
        KVizVec4 xyz;
        KVizAffineMatrix::GetREulerOrder(eVIZ_EULER_XYZ, xyz, rotation);
        return xyz[mAxis];
    }
    return mSign * (mCurve ? mCurve->Evaluate(time) : mValue);
}

KVizWriter3DS::KVizWriter3DS(KVizSdkManagerBase* manager) : KVizWriter(manager) {}

KVizWriter3DS::~KVizWriter3DS() {
    ReleaseAll();
}

// On success the toolkit's file stays open until ReleaseAll closes it at the end of Write;
// FileClose does nothing. A null name fails without setting an error.
bool KVizWriter3DS::FileCreate(const char* fileName) {
    if (!fileName) return false;
    // A write starts afresh: errors an earlier file left behind must not fail this one.
    FtkClearErrors();
    // The toolkit opens files by name: the stage file is made and closed empty, and the toolkit
    // opens it again under its own name.
    if (mStage.Create(fileName) && mStage.Close()) {
        mFileRecord = FtkOpenFile(mStage.GetStagePath().Buffer(), "wb");
        if (mFileRecord) return true;
    }
    mStage.Discard();
    GetError().SetLastError(eFileNotCreated, NotCreatedText(fileName).Buffer());
    // The failed open may have left a toolkit error pending; it has been reported through the
    // writer's own error by now.
    FtkClearErrors();
    return false;
}

KVizStreamOptions* KVizWriter3DS::GetWriteOptions() {
    KVizStreamOptions3dsWriter* options = KVizStreamOptions3dsWriter::Create(GetSdkManager(), "");
    if (options) options->Reset();
    return options;
}

// Called from WriteWithOptions before RenameObjects shortens the names, and inside the guard by
// which Write keeps the scene's own names.
bool KVizWriter3DS::PreprocessScene(KVizScene& scene) {
    KVizSceneRenamer renamer(&scene);
    renamer.RenameFor(3);
    return true;
}

// Null options, or options of another type, set an error and leave the flags as they are.
// PrepareExport does not stop for that, so the write goes on with the current flags.
void KVizWriter3DS::ReadOptions(KVizStreamOptions* options) {
    auto* own = dynamic_cast<KVizStreamOptions3dsWriter*>(options);
    if (!own) {
        GetError().SetLastError(eStreamOptionsNotSet);
        return;
    }
    const struct {
        const char* mName;
        bool* mFlag;
    } flags[] = {{"TEXTURE", &mExportTexture},          {"MATERIAL", &mExportMaterial},
                 {"ANIMATION", &mExportAnimation},      {"MESH", &mExportMesh},
                 {"LIGHT", &mExportLight},              {"CAMERA", &mExportCamera},
                 {"AMBIENT LIGHT", &mExportAmbientLight}, {"TEXUVBYPOLY", &mTexUVByPolygon},
                 {"REFERENCENODE", &mUseReferenceNode}, {"RESCALING", &mRescale}};
    for (const auto& flag : flags) {
        bool value = *flag.mFlag;
        // The flag changes only when the option yields a value, so a missing option leaves it
        // alone.
        if (own->GetOption(flag.mName).GetBool(value)) *flag.mFlag = value;
    }
}

// Goes through the manager's objects, not just those of the scene being written. It has to run
// before the export walk, which reads the shortened names.
void KVizWriter3DS::RenameObjects() {
    auto rename = [this](KClassId classId, unsigned limit) {
        // A strategy of its own for each class keeps node names and material names from competing
        // with each other.
        KRenamingStrategy3DS strategy;
        KVizSdkManagerBase* manager = GetSdkManager();
        const int count = manager->GetObjectCount(classId);
        for (int i = 0; i < count; ++i) {
            KVizObject* object = manager->GetObject(classId, i);
            if (!object) continue;
            KString name(object->GetName());
            strategy.RenameWithLimit(name, limit);
            object->SetName(name.Buffer(), false);
        }
    };
    // The limit of 10 is the length CopyName is given for object names, so names are fitted here
    // instead of merely being cut there.
    rename(KVizNode::ClassId, 10);
    rename(KVizSurfaceMaterial::ClassId, 15);
}

// mScene must be set before this runs, and the options are read before the scale because mRescale
// decides it. A false result leaves cleaning up to the caller.
bool KVizWriter3DS::PrepareExport(KVizStreamOptions* options) {
    mRootNode = mScene->GetRootNode();
    ReadOptions(options);
    mSceneScale = mRescale ? kInchesPerCentimetre : 1.0;
    FtkInitDatabase(&mDatabase);
    if (FtkErrorPending()) return false;
    FtkCreateNewDatabase(mDatabase, kFtkMeshDatabase);
    if (FtkErrorPending()) return false;
    FtkInitMeshSettings(&mMeshSettings);
    if (FtkErrorPending()) return false;
    RenameObjects();
    mAnimate = mExportAnimation;
    mRootNode->GetSubtreeAnimationInterval(mAnimationStart, mAnimationStop);
    // An empty interval means nothing moves: the tracks are built as static whatever the option
    // says, and the file gets a length of 100 frames. With the option off but keys present, the
    // interval stays, and so does the length written from it.
    if (mAnimationStop.Get() == mAnimationStart.Get()) {
        mAnimate = false;
        mAnimationStart = KTime();
        mAnimationStop.SetTime(0, 0, 0, 100, 0, KTime::eDefaultMode);
    }
    return true;
}

bool KVizWriter3DS::Write(KVizScene* scene, KVizStreamOptions* options) {
    if (!scene) return false;
    // Without a manager there is nothing to name or create objects through.
    if (!GetSdkManager()) {
        GetError().SetLastError(eUnidentifiedError);
        ReleaseAll();
        return false;
    }
    // WriteWithOptions relies on being run through here: mTriangulated, which ExportMeshNode uses
    // for NURBS and patches, is set only while this call lasts.
    const bool written = KVizWriteKeepingScene(GetSdkManager(), mTriangulated, [&] {
        return KVizFailOnOutOfMemory(GetError(), kVizWriteOutOfMemory,
                                     [&] { return WriteWithOptions(scene, options); });
    });
    // A write that failed or ran out of memory left the database and the stage file behind.
    if (!written) {
        ReleaseAll();
        mStage.Discard();
    }
    return written;
}

bool KVizWriter3DS::WriteWithOptions(KVizScene* scene, KVizStreamOptions* options) {
    // Material names and long map numbers belong to one write; leftovers would make names of an
    // earlier file count as taken.
    mMaterialNameOf.clear();
    mMaterialNamesUsed.clear();
    mLongMapNumbers.clear();
    PreprocessScene(*scene);
    mScene = scene;
    // The order matters: PrepareExport creates the database only when there is an open file and no
    // toolkit error pending.
    if (!mFileRecord || FtkErrorPending() || !PrepareExport(options)) {
        if (GetLastErrorCode() < 0 || !mFileRecord) GetError().SetLastError(eFileNotCreated);
        ReleaseAll();
        return false;
    }
    std::vector<PlacementLink> chain;
    // Placements have to be complete before the export walk, because ExportMeshNode looks them up
    // by node to choose the matrix for its points.
    PlaceNodes(mRootNode, chain);
    ExportTree(mRootNode);
    mPlacements.clear();
    // A record whose arrays could not be had left the toolkit's error: nothing is written, and
    // the file that was there stays.
    if (FtkErrorPending()) {
        GetError().SetLastError(KVizIO::eUnidentifiedError, kVizWriteOutOfMemory);
        ReleaseAll();
        return false;
    }
    const KVizColorRGBA ambient = scene->GetGlobalLightSettings().GetAmbientColor();
    if (mExportAmbientLight)
        mMeshSettings->ambientColor = {static_cast<float>(ambient.GetRed()),
                                       static_cast<float>(ambient.GetGreen()),
                                       static_cast<float>(ambient.GetBlue())};
    else
        mMeshSettings->ambientColor = {0.0f, 0.0f, 0.0f};
    // Must follow the export walk, since ExportOtherNode may replace the scale when it meets a
    // "Viz_Root" node.
    mMeshSettings->masterScale = static_cast<float>(mRescale ? mSceneScale : 1.0);
    mMeshSettings->spareValue = 0;
    mMeshSettings->rayBias = 3.0f;
    mMeshSettings->shadowMapSize = 500;
    mMeshSettings->shadowFilter = 3.0f;
    FtkPutMeshSettings(mDatabase, mMeshSettings);
    if (FtkErrorPending()) {
        ReleaseAll();
        return false;
    }
    FtkKeyframeSettingsRecord* settings = nullptr;
    FtkInitKeyframeSettings(&settings);
    // Toolkit errors from these calls are not tested here; SaveAndClose tests for them before it
    // writes anything.
    if (settings) {
        settings->animationLength =
            static_cast<std::uint32_t>(mAnimationStop.GetFrame(true, KTime::eDefaultMode));
        FtkPutKeyframeSettings(mDatabase, settings);
        FtkReleaseKeyframeSettings(&settings);
    }
    // Saving also closes the toolkit's file, which has to happen before the stage file can take
    // the target's place.
    if (!SaveAndClose()) {
        GetError().SetLastError(eOutOfDiskSpace);
        return false;
    }
    if (!mStage.Commit()) {
        GetError().SetLastError(eFileNotCreated, NotCreatedText(mStage.GetTargetPath().Buffer()).Buffer());
        return false;
    }
    PostprocessScene(*scene);
    return true;
}

// Tells HangTargetOnInterest whether an interest has a keyframer node to hang on, so that no
// target names a parent the walk did not write.
bool KVizWriter3DS::WritesKeyframerNode(KVizNode* node) const {
    KVizNodeAttribute* attribute = node->GetNodeAttribute();
    const int type = attribute ? attribute->GetAttributeType() : KVizNodeAttribute::eUnidentified;
    if (type == KVizNodeAttribute::eMesh || type == KVizNodeAttribute::eNurb ||
        type == KVizNodeAttribute::ePatch)
        return mExportMesh;
    if (type == KVizNodeAttribute::eLight) {
        const KVizLight* light = node->GetLight();
        return mExportLight && light &&
               (light->GetLightType() == KVizLight::ePOINT || light->GetLightType() == KVizLight::eSPOT);
    }
    if (type == KVizNodeAttribute::eCamera) return mExportCamera && node->GetCamera();
    // The same conditions under which ExportOtherNode returns early: a node without a parent needs
    // the reference node option, and a "Viz_Root" node is not written.
    return (node->GetParent() || mUseReferenceNode) && std::strncmp(node->GetName(), "Viz_Roo", 7) != 0;
}

// A camera's or spot's interest that the file holds as a node of its own carries the target: the
// target hangs on it at its origin at every key, which places it where the interest is whatever
// the interest does, and tells a reader which node the aim is (a null of the same place is not).
void KVizWriter3DS::HangTargetOnInterest(KVizNode* node, char* targetParent, FtkPoint* values,
                                         std::uint32_t count) const {
    KVizNode* interest = node->GetLookAtTarget();
    if (!interest || !WritesKeyframerNode(interest)) return;
    ParentName(interest, targetParent, false);
    // Without a parent name the target keeps its own positions; zeroing them then would aim the
    // camera or light at the origin.
    if (targetParent[0] == '\0') return;
    for (std::uint32_t k = 0; values && k < count; ++k) values[k] = FtkPoint{};
}

void KVizWriter3DS::ExportNode(KVizNode* node) {
    Channel t[3], r[3], s[3];
    TransformChannels(node, t, r, s, true);
    const KVizVec4 T(t[0].At(KTime()), t[1].At(KTime()), t[2].At(KTime()));
    const KVizVec4 R(r[0].At(KTime()), r[1].At(KTime()), r[2].At(KTime()));
    const KVizVec4 S(s[0].At(KTime()), s[1].At(KTime()), s[2].At(KTime()));
    KVizNodeAttribute* attribute = node->GetNodeAttribute();
    const int type = attribute ? attribute->GetAttributeType() : KVizNodeAttribute::eUnidentified;
    const char* name = node->GetName();
    if (type == KVizNodeAttribute::eMesh || type == KVizNodeAttribute::eNurb ||
        type == KVizNodeAttribute::ePatch) {
        if (mExportMesh) ExportMeshNode(node, T, R, S);
    } else if (WrittenAsDummy(node)) {
        // This test comes before the light and camera branches because those write nothing for a
        // kind or option they exclude, which would lose the place of the node's children.
        ExportOtherNode(node);
    } else if (type == KVizNodeAttribute::eLight) {
        auto* light = node->GetLight();
        if (mExportLight && light && light->GetLightType() == KVizLight::ePOINT) {
            FtkLightRecord* record = BuildOmnilight(light, T, name);
            FtkPutOmnilight(mDatabase, record);
            FtkReleaseLight(&record);
            FtkOmnilightMotionRecord* motion = BuildOmnilightMotion(node);
            FtkPutOmnilightMotion(mDatabase, motion);
            FtkReleaseOmnilightMotion(&motion);
        } else if (mExportLight && light && light->GetLightType() == KVizLight::eSPOT) {
            // The motion is built first so that its first keys can be copied into the record
            // below.
            FtkSpotlightMotionRecord* motion = BuildSpotlightMotion(node);
            FtkLightRecord* record = BuildSpotlight(light, T, R, name);
            // The objects section holds what the keyframer holds at the first frame, for the
            // readers that look only there.
            if (record && record->spot && motion) {
                // A track without keys leaves the record's own value, here the position from T.
                FirstKey(motion->position, record->position);
                FirstKey(motion->targetPosition, record->spot->target);
                // BuildSpotlight sets the hotspot but not the falloff, which comes from here.
                FirstKey(motion->falloff, record->spot->falloff);
                // Has to follow the FirstKey calls: it zeroes the target track in place, and the
                // object record needs the real target position from before that.
                HangTargetOnInterest(node, motion->targetParent, motion->targetPosition.values,
                                     motion->targetPosition.keyCount);
            }
            FtkPutSpotlight(mDatabase, record);
            FtkReleaseLight(&record);
            FtkPutSpotlightMotion(mDatabase, motion);
            FtkReleaseSpotlightMotion(&motion);
        }
    } else if (type == KVizNodeAttribute::eCamera) {
        if (mExportCamera && node->GetCamera()) {
            FtkCameraMotionRecord* motion = BuildCameraMotion(node);
            FtkCameraRecord* record = BuildCamera(node->GetCamera(), T, name);
            if (record && motion) {
                // The same order as for a spotlight. BuildCamera leaves target, field of view and
                // roll to these copies.
                FirstKey(motion->position, record->position);
                FirstKey(motion->targetPosition, record->target);
                FirstKey(motion->fov, record->fov);
                FirstKey(motion->roll, record->roll);
                HangTargetOnInterest(node, motion->targetParent, motion->targetPosition.values,
                                     motion->targetPosition.keyCount);
            }
            FtkPutCamera(mDatabase, record);
            FtkReleaseCamera(&record);
            FtkPutCameraMotion(mDatabase, motion);
            FtkReleaseCameraMotion(&motion);
        }
    } else {
        ExportOtherNode(node);
    }
}

void KVizWriter3DS::ExportTree(KVizNode* root) {
    // Depth first, each node before its children, on a stack of its own: a hierarchy is as deep
    // as the scene makes it.
    struct Level {
        KVizNode* mNode;
        int mNext;
    };
    std::vector<Level> stack;
    ExportNode(root);
    stack.push_back({root, 0});
    // A failed put ends the walk: the write fails at its next check.
    while (!stack.empty() && !FtkErrorPending()) {
        // This reference points into the stack, and push_back may move the elements, so it must
        // not be used after the push at the end of the loop.
        Level& level = stack.back();
        if (level.mNext >= level.mNode->GetChildCount()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the null test, so a missing child is skipped and not met
        // again.
        KVizNode* child = level.mNode->GetChild(level.mNext++);
        if (!child) continue;
        ExportNode(child);
        stack.push_back({child, 0});
    }
}

void KVizWriter3DS::ExportMeshNode(KVizNode* node, const KVizVec4& t, const KVizVec4& r,
                                   const KVizVec4& s) {
    // Kept so that both exits can restore the option: NURBS and patches are written without
    // textures, but the meshes after them still need theirs.
    const bool texture = mExportTexture;
    if (node->GetNodeAttribute()->GetAttributeType() != KVizNodeAttribute::eMesh) {
        mExportTexture = false;
        mTriangulated->Triangulate(node);
    }
    const auto placed = mPlacements.find(node);
    // The matrix is held by the placement, so mPlacements must not change before BuildMesh is done
    // with it.
    const KVizAffineMatrix* vertexMatrix =
        placed == mPlacements.end() ? nullptr : &placed->second->VertexMatrix(KTime());
    FtkMeshRecord* mesh = BuildMesh(node->GetMesh(), t, r, s, node->GetName(), vertexMatrix);
    if (mesh) {
        FtkPutMesh(mDatabase, mesh);
        FtkReleaseMesh(&mesh);
    }
    // A toolkit error ends the node here. A mesh that could not be built without such an error
    // still gets its keyframer node.
    if (FtkErrorPending()) {
        mExportTexture = texture;
        return;
    }
    FtkObjectMotionRecord* motion = BuildObjectMotion(node);
    FtkPutObjectMotion(mDatabase, motion);
    FtkReleaseObjectMotion(&motion);
    mExportTexture = texture;
}

void KVizWriter3DS::ExportOtherNode(KVizNode* node) {
    const bool vizRoot = StartsWithVizRoot(node->GetName());
    if (vizRoot) {
        KVizVec4 scaling;
        node->GetLclScaling(scaling);
        // The node itself is not written; its X scaling stands for all three axes and goes into
        // the master scale. A scaling of 2 gives about 0.787.
        mSceneScale = scaling[0] * kInchesPerCentimetre;
        return;
    }
    if (!node->GetParent() && !mUseReferenceNode) return;
    FtkObjectMotionRecord* motion = BuildObjectMotion(node);
    if (!motion) return;
    // The format marks a dummy by this fixed object name, so the node's own name goes into the
    // instance field.
    CopyName(motion->name, 10, "$$$DUMMY");
    CopyName(motion->instance, 10, node->GetName());
    // A dummy has no mesh to take bounds from, so it gets a unit cube around its origin.
    motion->boundMin = {-0.5f, -0.5f, -0.5f};
    motion->boundMax = {0.5f, 0.5f, 0.5f};
    FtkPutObjectMotion(mDatabase, motion);
    FtkReleaseObjectMotion(&motion);
}

// Places the nodes below root, not root itself. For A, then "Viz_Root", then B, the chain at B
// holds B alone.
void KVizWriter3DS::PlaceNodes(KVizNode* root, std::vector<PlacementLink>& chain) {
    // Depth first on a stack of its own. Each level leaving takes its link off the chain; a
    // "Viz_Root" level starts a chain of its own (its children are top level in the file, below
    // nothing the file composes) and gives the outer one back when it leaves.
    struct Level {
        KVizNode* mNode = nullptr;
        int mNext = 0;
        bool mLinked = false;
        bool mOwnChain = false;
        std::vector<PlacementLink> mOuter;
    };
    std::vector<Level> stack(1);
    stack.back().mNode = root;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.mNext >= level.mNode->GetChildCount()) {
            if (level.mLinked) chain.pop_back();
            // The saved chain lives in the level, so it has to be moved out before the level is
            // popped.
            if (level.mOwnChain) chain = std::move(level.mOuter);
            stack.pop_back();
            continue;
        }
        KVizNode* child = level.mNode->GetChild(level.mNext++);
        if (!child) continue;
        Level next;
        next.mNode = child;
        if (StartsWithVizRoot(child->GetName())) {
            next.mOwnChain = true;
            next.mOuter = std::move(chain);
            // A moved-from vector has no guaranteed content, so it is emptied explicitly before
            // the new chain starts.
            chain.clear();
        } else {
            PlaceNode(child, chain);
            next.mLinked = true;
        }
        stack.push_back(std::move(next));
    }
}

// Parents must be placed before their children, since the decision reads the mBaked and
// mUnitScales of the link above. The link pushed here stays for the child's subtree, and
// PlaceNodes takes it off.
void KVizWriter3DS::PlaceNode(KVizNode* child, std::vector<PlacementLink>& chain) {
    PlacementLink link;
    link.mNode = child;
    TransformChannels(child, link.mT, link.mR, link.mS, true);
    child->GetTransformationInheritType(link.mInheritType);
    const bool parentBaked = !chain.empty() && chain.back().mBaked;
    const bool unitAbove = chain.empty() || chain.back().mUnitScales;
    link.mUnitScales = unitAbove;
    // True only while this node and the links above it have constant scales of exactly 1. A scale
    // curve clears it even if its keys are all 1.
    for (const Channel& s : link.mS) link.mUnitScales = link.mUnitScales && !s.mCurve && !s.mPlacement && s.mValue == 1.0;
    // A child composing plainly with a parent placed exactly is exact itself; below parents that
    // never scale, every inherit type composes as plain matrices do, and the chain above need not
    // be evaluated for each node of it.
    link.mBaked = parentBaked || (link.mInheritType != 1 && !unitAbove);
    chain.push_back(link);
    if (!link.mBaked) return;
    // The chain must already contain the child's own link, because the placement is built from the
    // whole chain.
    auto placement = std::make_unique<Placement>(chain);
    bool differs = parentBaked;
    // Below a baked parent the answer is already known, so the empty list skips the sampling.
    // Otherwise the first frame that differs settles it.
    for (int frame : parentBaked ? Frames{} : ChainFrames(chain, nullptr)) {
        if ((differs = placement->DiffersFromOwnValues(FrameTime(frame)))) break;
    }
    if (differs)
        mPlacements[child] = std::move(placement);
    else
        chain.back().mBaked = false;
}

FtkLightRecord* KVizWriter3DS::BuildOmnilight(KVizLight* light, const KVizVec4& t,
                                              const char* name) {
    FtkLightRecord* record = nullptr;
    FtkInitOmnilight(&record);
    if (!record) return nullptr;
    CopyName(record->name, 10, name);
    SetPoint(record->position, ConvertPosition(t));
    KVizColorRGBA color;
    light->GetDefaultColor(color);
    record->color = {static_cast<float>(color.GetRed()), static_cast<float>(color.GetGreen()),
                     static_cast<float>(color.GetBlue())};
    // Intensity is a percentage in the scene and a factor in the file: 50 becomes 0.5.
    record->multiplier = static_cast<float>(light->GetDefaultIntensity() / 100.0);
    return record;
}

// The rotation goes unused, since the aim is given by the target position that ExportNode copies
// from the motion.
FtkLightRecord* KVizWriter3DS::BuildSpotlight(KVizLight* light, const KVizVec4& t,
                                              const KVizVec4&, const char* name) {
    FtkLightRecord* record = nullptr;
    FtkInitSpotlight(&record);
    if (!record) return nullptr;
    // A temporary point light supplies the fields both kinds share, so that name, position, colour
    // and multiplier are derived in one place. It is released once they are copied.
    FtkLightRecord* omni = BuildOmnilight(light, t, name);
    if (omni) {
        std::memcpy(record->name, omni->name, sizeof record->name);
        record->position = omni->position;
        record->color = omni->color;
        record->multiplier = omni->multiplier;
        FtkReleaseLight(&omni);
    }
    if (record->spot) record->spot->hotspot = static_cast<float>(light->GetDefaultConeAngle());
    return record;
}

// Besides filling the record, this puts the camera's background colour into the database, so that
// happens for each camera exported.
FtkCameraRecord* KVizWriter3DS::BuildCamera(KVizCamera* camera, const KVizVec4& t,
                                            const char* name) {
    FtkCameraRecord* record = nullptr;
    FtkInitCamera(&record);
    if (!record) return nullptr;
    CopyName(record->name, 10, name);
    SetPoint(record->position, ConvertPosition(t));
    record->nearRange = static_cast<float>(camera->GetNearPlane());
    record->farRange = static_cast<float>(camera->GetFarPlane());
    FtkBackgroundRecord* background = nullptr;
    FtkInitBackground(&background);
    if (background) {
        const KVizColorRGBA color = camera->GetDefaultBackgroundColor();
        background->solidColor = {static_cast<float>(color.GetRed()),
                                  static_cast<float>(color.GetGreen()),
                                  static_cast<float>(color.GetBlue())};
        FtkPutBackground(mDatabase, background);
        FtkReleaseBackground(&background);
    }
    return record;
}

bool KVizWriter3DS::SaveAndClose() {
    if (FtkErrorPending()) {
        ReleaseAll();
        return false;
    }
    FtkSaveDatabase(mFileRecord, mDatabase);
    // Read before ReleaseAll and tested again after it, because closing the file can fail as well
    // as saving. Either way the database and the file are gone on return.
    const bool saved = !FtkErrorPending();
    ReleaseAll();
    return saved && !FtkErrorPending();
}

// One failed write may come here several times, from WriteWithOptions, from Write and from the
// destructor, so it has to work on state already released. Clearing the file record keeps the
// files from being closed twice.
void KVizWriter3DS::ReleaseAll() {
    mPlacements.clear();
    FtkReleaseMeshSettings(&mMeshSettings);
    FtkReleaseDatabase(&mDatabase);
    if (mFileRecord) {
        FtkCloseAllFiles();
        mFileRecord = nullptr;
    }
}

// The exporter and the number are not used. The new writer has no file yet, so Write fails until
// FileCreate has succeeded.
KVizWriter* KVizCreate3dsWriter(KVizSdkManagerBase* manager, KVizExporter*, int) {
    return new KVizWriter3DS(manager);
}
