// Characters with their links, parameter tables and control sets; the characters again as
// constraints; the scene persistence block with the character poses (each pose's scene a nested
// body), the bind and rest poses and the scene information; the light and renderer settings.
#include "file/iviz_object.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_scene.h"
#include "formats/viz/kviz_writer_viz.h"
#include "io/kviz_exporter.h"
#include "io/kviz_stream_options.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_character_parameter_table.h"
#include "rigging/kviz_character_pose.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"

namespace {

// The mode's row in the time-mode table, which is what the field holds (not the mode's id); -1
// for a mode without a row.
int TimeModeIndex(int mode) {
    // The subtraction yields a row number only because Find hands back a pointer into the very
    // array GetTable returns: a mode found in the third row gives 2. A pointer to a copy of the
    // row would make the result meaningless.
    const KTimeModeInfo* row = KTimeModeInfo::Find(mode);
    return row ? static_cast<int>(row - KTimeModeInfo::GetTable()) : -1;
}

// Pairs a block name with the group number that KVizCharacter's static group functions take. The
// order of an array of these is the order of the blocks in the file, not that of the numbers,
// which is why NECK with 9 stands between 2 and 3.
struct NamedGroup {
    const char* name;
    int group;
};

// The group blocks of a control set; a character's add "PROPS" and "GAMEMODEPARENT".
const NamedGroup kControlSetGroups[] = {{"BASE", 0},      {"AUXILIARY", 1}, {"SPINE", 2},
                                        {"NECK", 9},      {"ROLL", 3},      {"SPECIAL", 4},
                                        {"LEFTHAND", 5},  {"RIGHTHAND", 6}, {"LEFTFOOT", 10},
                                        {"RIGHTFOOT", 11}};

// Nested pose scenes deeper than this are left empty: a pose whose scene holds the pose again
// would otherwise never end. The nested writers are the exporter's, so the depth is counted here.
constexpr int kMaxPoseNesting = 8;
// Raised and lowered around the nested export in WritePoseScene. One count per thread, so exports
// running side by side on several threads don't use up each other's depth.
thread_local int gPoseNesting = 0;

// False for a null node as well as for a node of another scene, so a caller may use the node
// without a further test once this returns true.
bool InScene(const KVizNode* node, const KVizScene& scene) {
    return node && node->GetScene() == &scene;
}

}  // namespace

// ---- characters --------------------------------------------------------------------------------

void KVizWriterViz::WriteCharacters(KVizScene& scene) {
    // The block is opened before WriteCharacter tests for a null character, so each index of the
    // scene gets its CHARACTER block, if only an empty one. That keeps the place of a block equal
    // to the scene index, which is what CHARACTERINDEX refers to.
    for (int i = 0; i < scene.GetCharacterCount(); ++i) {
        viz6::Block block(Viz(), "CHARACTER");
        WriteCharacter(scene, i);
    }
}

// Writes the fields of one character into the CHARACTER block its caller holds open: first the
// input, then the fixed links, the link groups, the parameter table and last the control set. Each
// nested block lasts as long as its Block variable, so the braces around the sections decide where
// a block ends; without them the next section would land inside the one before.
void KVizWriterViz::WriteCharacter(KVizScene& scene, int index) {
    KVizCharacter* character = scene.GetCharacter(index);
    if (!character) return;
    KViz& viz = Viz();
    viz6::Int(viz, "CHARACTERIZE", 1);
    viz6::Int(viz, "LOCK_XFORM", 0);
    viz6::Int(viz, "LOCK_PICK", 0);
    viz6::String(viz, "CONSTRAINT", character->GetNameWithPrefix().Buffer());
    const int input = character->GetInputType();
    viz6::Int(viz, "INPUTOUTPUTTYPE", input);
    // Input type 0 writes neither index. Every other type writes both, with -1 for ACTORINDEX.
    if (input != 0) {
        viz6::Int(viz, "ACTORINDEX", -1);
        int source = -1;
        // Only input type 1 is looked up; for the others the loop never starts and the index stays
        // -1. The test on source ends the search at the first match, so an input object that is
        // the scene's third character gives 2. A character without an input object, or with one
        // from outside this scene, also gives -1.
        for (int i = 0; input == 1 && i < scene.GetCharacterCount() && source < 0; ++i) {
            if (character->GetInputObject() &&
                scene.GetCharacter(i) == character->GetInputObject()) {
                source = i;
            }
        }
        viz6::Int(viz, "CHARACTERINDEX", source);
    }
    // These links belong to none of the groups written below and are addressed by node id
    // directly.
    const struct {
        const char* name;
        int node;
    } fixed[] = {{"REFERENCE", 67},
                 {"LEFT_FLOOR", 68},
                 {"RIGHT_FLOOR", 69},
                 {"LEFT_HANDFLOOR", 88},
                 {"RIGHT_HANDFLOOR", 89}};
    // Defaults are asked for here, so each of these blocks carries its offsets even when the
    // character has no such link.
    for (const auto& link : fixed) {
        viz6::Block block(viz, link.name);
        WriteCharacterLink(character, link.node, scene, true);
    }
    for (const NamedGroup& group : kControlSetGroups) {
        viz6::Block block(viz, group.name);
        WriteCharacterGroup(character, group.group, scene);
    }
    {
        viz6::Block block(viz, "PROPS");
        WriteCharacterGroup(character, 7, scene);
    }
    {
        viz6::Block block(viz, "FILTERSET");
        WriteParameterTable(character);
    }
    {
        viz6::Block block(viz, "GAMEMODEPARENT");
        WriteCharacterGroup(character, 8, scene);
    }
    // Needs no braces of its own: it is the last section, and the block closes when the method
    // returns.
    viz6::Block block(viz, "MB_CONTROLSET");
    WriteControlSet(character->GetControlSet(), scene);
}

// Writes one link into the block the caller has opened. With defaults on, an unset link still gets
// its offset fields, filled with the starting values; with defaults off, an unset link writes
// nothing at all.
void KVizWriterViz::WriteCharacterLink(KVizCharacter* character, int nodeId, KVizScene& scene,
                                       bool defaults) {
    KVizCharacterLinkRecord link;
    const bool found = character->GetCharacterLink(nodeId, &link);
    // A link counts as set when its node belongs to this scene or when it has at least a template
    // name. The record is looked at only after a successful lookup, since found is tested first.
    const bool set = found && (InScene(link.mNode, scene) || !link.mTemplateName.IsEmpty());
    if (!set && !defaults) return;
    KViz& viz = Viz();
    // The starting values hold for a link that isn't set: the scale must be 1 on each axis, as a
    // scale of 0 would flatten whatever it is applied to.
    KVizVec4 offsets[3] = {KVizVec4(), KVizVec4(), KVizVec4(1.0, 1.0, 1.0)};
    if (set) {
        if (link.mNode) viz6::String(viz, "MODEL", link.mNode->GetNameWithPrefix().Buffer());
        if (!link.mTemplateName.IsEmpty()) {
            viz6::String(viz, "NAME", link.mTemplateName.Buffer());
        }
        offsets[0] = link.mOffsetT;
        offsets[1] = link.mOffsetR;
        offsets[2] = link.mOffsetS;
    }
    static const char* const kPrefixes[] = {"TOFFSET", "ROFFSET", "SOFFSET"};
    // With defaults on, the nine offset fields are written twice over with the same values, 18
    // fields in all; with defaults off they are written once. The number of fields is thus part of
    // the layout and depends on the flag, not on whether the link is set.
    for (int pass = 0; pass < (defaults ? 2 : 1); ++pass) {
        for (int kind = 0; kind < 3; ++kind) {
            for (int axis = 0; axis < 3; ++axis) {
                // The prefix has to become a KString before the axis letter is added: a plain char
                // pointer plus a char would move the pointer instead of joining text. Kind 1 with
                // axis 2 gives ROFFSETZ.
                viz6::Double(viz, (KString(kPrefixes[kind]) + "XYZ"[axis]).Buffer(),
                             offsets[kind][axis]);
            }
        }
    }
}

// Writes one LINK block for each member of the group that is set or belongs to the base layout.
// The test for a set link repeats the one in WriteCharacterLink because it must be made before the
// block is opened; otherwise skipped members would leave empty blocks behind.
void KVizWriterViz::WriteCharacterGroup(KVizCharacter* character, int group, KVizScene& scene) {
    for (int i = 0; i < KVizCharacter::GetCharacterGroupCount(group); ++i) {
        const int id = KVizCharacter::GetCharacterGroupElement(group, i);
        // Members up to version 4000 are written whether set or not, later ones only when set. An
        // unset member of version 4000 gets a block with default offsets; an unset one of version
        // 4001 gets none.
        const bool defaults = KVizCharacter::GetCharacterGroupElementVersion(group, i) <= 4000;
        KVizCharacterLinkRecord link;
        const bool set = character->GetCharacterLink(id, &link) &&
                         (InScene(link.mNode, scene) || !link.mTemplateName.IsEmpty());
        if (!set && !defaults) continue;
        viz6::Block block(Viz(), "LINK",
                          {KVizCharacter::GetCharacterGroupElementName(group, i)});
        WriteCharacterLink(character, id, scene, defaults);
    }
}

void KVizWriterViz::WriteParameterTable(KVizCharacter* character) {
    KViz& viz = Viz();
    const KVizCharacterParameterTable& table = character->GetParameterTable();
    // Name, minimum and maximum come from static functions and are the same for every character;
    // only the mode and the value are this character's own. No parameter is skipped, so the blocks
    // stay in index order.
    for (int i = 0; i < KVizCharacterParameterTable::GetCount(); ++i) {
        viz6::Block block(viz, "PARAM");
        viz6::String(viz, "NAME", KVizCharacterParameterTable::GetParameterName(i));
        viz6::Int(viz, "MODE", table.GetMode(i));
        viz6::Double(viz, "MIN", KVizCharacterParameterTable::GetParameterMinimum(i));
        viz6::Double(viz, "MAX", KVizCharacterParameterTable::GetParameterMaximum(i));
        viz6::Double(viz, "VALUE0", table.GetValue(i));
    }
}

// Follows the layout of a character, but its links carry no offsets, and the effectors come after
// them. The type and the two locks are taken from the control set, where WriteCharacter writes
// fixed zeros for the character's own locks.
void KVizWriterViz::WriteControlSet(KVizControlSet& controlSet, KVizScene& scene) {
    KViz& viz = Viz();
    viz6::Int(viz, "TYPE", controlSet.GetType());
    viz6::Int(viz, "LOCK_XFORM", controlSet.GetLockTransform() ? 1 : 0);
    viz6::Int(viz, "LOCK_PICK", controlSet.GetLock3DPick() ? 1 : 0);
    // Writes at most two fields into whichever block is open. A failed lookup writes nothing, so
    // the surrounding block stays empty.
    auto linkFields = [&](int nodeId) {
        KVizControlSetLinkRecord link;
        if (!controlSet.GetControlSetLink(nodeId, &link)) return;
        if (InScene(link.mNode, scene)) {
            viz6::String(viz, "MODEL", link.mNode->GetNameWithPrefix().Buffer());
        }
        if (!link.mTemplateName.IsEmpty()) {
            viz6::String(viz, "NAME", link.mTemplateName.Buffer());
        }
    };
    {
        viz6::Block block(viz, "REFERENCE");
        linkFields(67);
    }
    for (const NamedGroup& group : kControlSetGroups) {
        viz6::Block block(viz, group.name);
        for (int i = 0; i < KVizCharacter::GetCharacterGroupCount(group.group); ++i) {
            const int id = KVizCharacter::GetCharacterGroupElement(group.group, i);
            KVizControlSetLinkRecord link;
            const bool set = controlSet.GetControlSetLink(id, &link) &&
                             (InScene(link.mNode, scene) || !link.mTemplateName.IsEmpty());
            // The same version rule as in WriteCharacterGroup, but an unset member up to version
            // 4000 becomes a LINK block with no fields, since there are no default offsets to put
            // in it.
            if (!set && KVizCharacter::GetCharacterGroupElementVersion(group.group, i) > 4000) {
                continue;
            }
            viz6::Block entry(viz, "LINK",
                              {KVizCharacter::GetCharacterGroupElementName(group.group, i)});
            linkFields(id);
        }
    }
    {
        viz6::Block block(viz, "EFFECTOR");
        for (int i = 0; i < KVizControlSet::kEffectorCount; ++i) {
            KVizControlSetEffectorRecord effector;
            // Effectors without a node in this scene are left out, so an entry is identified by
            // its NAME and not by its place in the list. The InScene test also makes the use of
            // mNode below valid.
            if (!controlSet.GetEffector(i, &effector) || !InScene(effector.mNode, scene)) continue;
            viz6::Block link(viz, "LINK");
            viz6::String(viz, "NAME", KVizControlSet::GetEffectorName(i));
            viz6::String(viz, "MODEL", effector.mNode->GetNameWithPrefix().Buffer());
            viz6::Int(viz, "SHOW", effector.mShow ? 1 : 0);
            viz6::Int(viz, "TACTIVE", effector.mTActive ? 1 : 0);
            viz6::Int(viz, "RACTIVE", effector.mRActive ? 1 : 0);
            viz6::Int(viz, "CANDIDATE_TACTIVE", effector.mCandidateTActive ? 1 : 0);
            viz6::Int(viz, "CANDIDATE_RACTIVE", effector.mCandidateRActive ? 1 : 0);
        }
    }
    // Holds the nodes of auxiliary set 1, the last argument of GetEffectorAux. As above, unused
    // effectors are left out and NAME tells which one an entry belongs to.
    viz6::Block block(viz, "EFFECTOR_AUX1");
    for (int i = 0; i < KVizControlSet::kEffectorCount; ++i) {
        KVizNode* node = nullptr;
        if (!controlSet.GetEffectorAux(i, &node, 1) || !InScene(node, scene)) continue;
        viz6::Block link(viz, "LINK");
        viz6::String(viz, "NAME", KVizControlSet::GetEffectorName(i));
        viz6::String(viz, "MODEL", node->GetNameWithPrefix().Buffer());
    }
}

// The block name is the same prefixed name that WriteCharacter puts in its CONSTRAINT field, so
// the two sections refer to each other by it and must change together. A scene without characters
// gets no block at all.
void KVizWriterViz::WriteConstraints(KVizScene& scene) {
    if (scene.GetCharacterCount() == 0) return;
    KViz& viz = Viz();
    viz6::Block block(viz, "Constraints");
    viz6::Double(viz, "Version", 4.0);
    viz6::Block group(viz, "Group", {"Constraint Group"});
    for (int i = 0; i < scene.GetCharacterCount(); ++i) {
        KVizCharacter* character = scene.GetCharacter(i);
        if (!character) continue;
        viz6::Block constraint(viz, "Constraint", {character->GetNameWithPrefix().Buffer()});
        viz6::String(viz, "Type", "Character");
        viz6::Int(viz, "MultiLayer", 1);
        viz6::String(viz, "Flags", "Active");
        viz6::String(viz, "Description", "Character");
    }
}

// ---- poses and the scene persistence block -----------------------------------------------------

void KVizWriterViz::WriteScenePersistence(KVizScene& scene) {
    // The option decides both whether character poses are written and whether they alone justify
    // the block. With the option off, a scene that has nothing but character poses writes nothing
    // here. When poses are the reason for the block, WriteSceneInfo may be handed a null pointer.
    const bool characters = Option("CHARACTER");
    if (scene.GetPoseCount() == 0 && !scene.GetSceneInfo() &&
        !(characters && scene.GetCharacterPoseCount() > 0)) {
        return;
    }
    viz6::Block block(Viz(), "SceneGenericPersistence");
    if (characters) WriteCharacterPoses(scene);
    WritePoses(scene);
    WriteSceneInfo(scene.GetSceneInfo());
}

void KVizWriterViz::WriteCharacterPoses(KVizScene& scene) {
    KViz& viz = Viz();
    for (int i = 0; i < scene.GetCharacterPoseCount(); ++i) {
        KVizCharacterPose* pose = scene.GetCharacterPose(i);
        if (!pose) continue;
        viz6::Block block(viz, "Pose", {pose->GetNameWithPrefix().Buffer()});
        viz6::String(viz, "Type", "CharacterPose");
        // This block must still be open while the nested scene is written, because WritePoseScene
        // adds to the same file. A pose without a scene leaves it empty.
        viz6::Block body(viz, "PoseScene");
        WritePoseScene(pose);
    }
}

void KVizWriterViz::WritePoseScene(KVizCharacterPose* pose) {
    KVizScene* poseScene = pose->GetPoseScene();
    // The outermost export runs with a count of 0, so eight nested levels are written; poses met
    // while the count is 8 get an empty PoseScene.
    if (!poseScene || gPoseNesting >= kMaxPoseNesting) return;
    KVizStreamOptionsVizWriter* options = KVizStreamOptionsVizWriter::Create(GetSdkManager(), "");
    if (!options) return;
    // Switches off these parts for the nested scene. CHARACTER is not among them, so the nested
    // export keeps that option as Create set it and may come back here for poses of its own.
    for (const char* name : {"MODEL", "MATERIAL", "TEXTURE", "SHAPE", "GOBO", "PIVOT", "ANIMATION",
                             "GLOBAL SETTINGS", "EMBEDDED"}) {
        KVizProperty option = options->GetOption(name);
        if (option.IsValid()) option.SetBool(false);
    }
    // The pose's scene is written as it is, with no preparation, into the open block.
    if (KVizExporter* exporter = KVizExporter::Create(GetSdkManager(), "")) {
        ++gPoseNesting;
        // The nested export gets a bare pointer to this writer's file; mFile keeps the ownership.
        exporter->ExportViz5ToFile(poseScene, options, mFile.get());
        --gPoseNesting;
        exporter->Destroy();
    }
    options->Destroy();
}

// Each entry of a pose is written, even one whose node is gone, because NbPoseNodes states the
// full count ahead of the entries and has to agree with the number of PoseNode blocks.
void KVizWriterViz::WritePoses(KVizScene& scene) {
    KViz& viz = Viz();
    for (int i = 0; i < scene.GetPoseCount(); ++i) {
        KVizPose* pose = scene.GetPose(i);
        if (!pose) continue;
        viz6::Block block(viz, "Pose", {pose->GetNameWithPrefix().Buffer()});
        viz6::String(viz, "Type", pose->IsBindPose() ? "BindPose" : "RestPose");
        viz6::Int(viz, "NbPoseNodes", pose->GetCount());
        for (int e = 0; e < pose->GetCount(); ++e) {
            viz6::Block entry(viz, "PoseNode");
            // An entry whose node is gone still names it, by the name it recorded.
            KVizNode* node = pose->GetNode(e);
            // The recorded name gets its prefix by hand to match the form GetNameWithPrefix gives:
            // a recorded Hip becomes Model::Hip.
            const KString name = node ? node->GetNameWithPrefix()
                                      : KString("Model::") + pose->GetNodeName(e).GetCurrentName();
            viz6::String(viz, "Node", name.Buffer());
            const KVizAffineMatrix& m = pose->GetMatrix(e);
            viz.FieldWriteBegin("Matrix");
            for (int row = 0; row < 4; ++row) {
                // Sixteen values in one field, row after row, so m[3][0] is the thirteenth.
                for (int column = 0; column < 4; ++column) viz.FieldWriteDouble(m[row][column]);
            }
            viz.FieldWriteEnd();
            // Only rest poses say whether a matrix is local; a bind pose has no such field.
            if (!pose->IsBindPose()) viz6::Int(viz, "Local", pose->IsLocalMatrix(e) ? 1 : 0);
        }
    }
}

// ---- settings ----------------------------------------------------------------------------------

void KVizWriterViz::WriteLightSettings(KVizScene& scene) {
    viz6::WriteLightSettings(Viz(), scene);
}

// Writes two blocks: a short RendererSetting with the default camera, then Settings, which stays
// open to the end of the method and holds the producer cameras, the time settings and the markers.
void KVizWriterViz::WriteRendererSetting(KVizScene& scene) {
    KViz& viz = Viz();
    const KVizSceneCameraSettings& cameras = scene.GetGlobalCameraSettings();
    {
        viz6::Block renderer(viz, "RendererSetting");
        viz6::String(viz, "DefaultCamera", cameras.GetDefaultCamera());
        viz6::Int(viz, "DefaultViewingMode", cameras.GetDefaultViewingMode());
    }
    viz6::Block settings(viz, "Settings");
    using P = KVizSceneCameraSettings;
    const struct {
        P::EProducer which;
        const char* name;
    } producers[] = {{P::ePerspective, "Producer Perspective"}, {P::eTop, "Producer Top"},
                     {P::eFront, "Producer Front"},             {P::eRight, "Producer Right"},
                     {P::eLeft, "Producer Left"},               {P::eBack, "Producer Back"},
                     {P::eBottom, "Producer Bottom"}};
    for (const auto& producer : producers) {
        KVizNode* node = cameras.GetProducerNode(producer.which);
        KVizCamera* camera = node ? node->GetCamera() : nullptr;
        // A producer the scene lacks has nothing to write.
        if (!camera) continue;
        viz6::Block block(viz, "Camera", {producer.name});
        // The file shows producers hidden and in wire frame; the scene's own display comes back
        // after the write.
        mFormerDisplays.push_back({node, node->GetVisibility(), node->GetShadingMode()});
        // The former state is recorded just above, before these two calls; recorded after them, it
        // would hold the hidden state and the scene couldn't be put back. Both calls also have to
        // come before the node is written, or the file would show the scene's own display.
        node->SetVisibility(false);
        node->SetShadingMode(1);
        WriteModelHead(node);
        WriteLimits(node);
        WriteProperties(node);
        WriteAnimatedProperties(node);
        WriteCamera(camera, true);
    }
    KVizSceneTimeSettings& time = scene.GetGlobalTimeSettings();
    // The mode is written twice, here as a table row and below as a name; a mode without a name
    // gives an empty text.
    viz6::Int(viz, "TimeMode", TimeModeIndex(time.GetTimeMode()));
    const char* mode = KTime::GetTimeModeName(time.GetTimeMode());
    viz6::String(viz, "FrameRate", mode ? mode : "");
    viz6::Int(viz, "TimeFormat", time.GetTimeProtocol());
    viz6::Int(viz, "SnapOnFrames", time.GetSnapOnFrameMode());
    viz6::Int(viz, "ReferenceTimeIndex", time.GetCurrentTimeMarker());
    for (int i = 0; i < time.GetTimeMarkerCount(); ++i) {
        const KVizTimeMarker* marker = time.GetTimeMarker(i);
        if (!marker) continue;
        viz6::Block block(viz, "TimeMarker", {marker->mName.Buffer()});
        viz.FieldWriteBegin("Time");
        viz.FieldWriteTime(marker->mTime);
        viz.FieldWriteEnd();
        viz6::Int(viz, "Loop", marker->mLoop ? 1 : 0);
    }
}
