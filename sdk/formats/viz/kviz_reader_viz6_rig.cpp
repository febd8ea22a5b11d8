// The rig objects of the "Objects" section: constraints with the parent constraint's offsets,
// bind and rest poses, characters with their links and groups, and character poses, whose bodies
// are scenes of their own read by the nested reader of older bodies.
#include <cstring>

#include "core/math/kviz_affine_matrix.h"
#include "core/object/kviz_property.h"
#include "file/iviz_object.h"
#include "file/kviz.h"
#include "formats/viz/kviz_read_field.h"
#include "formats/viz/kviz_read_rig_fields.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "io/kviz_importer.h"
#include "io/kviz_stream_options.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_character_pose.h"
#include "rigging/kviz_constraint.h"
#include "rigging/kviz_constraint_aim.h"
#include "rigging/kviz_constraint_parent.h"
#include "rigging/kviz_constraint_position.h"
#include "rigging/kviz_constraint_rotation.h"
#include "rigging/kviz_constraint_scale.h"
#include "rigging/kviz_constraint_single_chain_ik.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"

namespace {

// How deep character-pose bodies may nest. Each level is a whole scene read by a reader of its
// own, so the count lives outside any one reader; reads never run side by side.
constexpr int kMaxCharacterPoseDepth = 8;
thread_local int gCharacterPoseDepth = 0;

class PoseDepth {
public:
    PoseDepth() { ++gCharacterPoseDepth; }
    ~PoseDepth() { --gCharacterPoseDepth; }
    PoseDepth(const PoseDepth&) = delete;
    PoseDepth& operator=(const PoseDepth&) = delete;
    bool TooDeep() const { return gCharacterPoseDepth > kMaxCharacterPoseDepth; }
};

using viz_read::Field;

// Three doubles of a field into the vector; false, the vector untouched, without the field.
bool ReadTriple(KViz& viz, const char* name, KVizVec4& vector) {
    if (!viz.FieldReadBegin(name)) return false;
    for (int axis = 0; axis < 3; ++axis) vector[axis] = viz.FieldReadDouble();
    viz.FieldReadEnd();
    return true;
}

// The offsets of a link: "<prefix>X", "<prefix>Y", "<prefix>Z", each its own field.
KVizVec4 ReadAxes(KViz& viz, const char* prefix, double absent) {
    KVizVec4 vector(absent, absent, absent, 0.0);
    for (int axis = 0; axis < 3; ++axis) {
        const KString name = KString(prefix) + "XYZ"[axis];
        vector[axis] = viz.FieldReadNamedDouble(name.Buffer(), absent);
    }
    return vector;
}

// The constraint classes by their subtype code (1 to 6).
KVizConstraint* CreateConstraint(KVizSdkManagerBase* manager, const char* name, int code) {
    switch (code) {
        case KVizConstraint::ePosition:
            return KVizConstraintPosition::Create(manager, name);
        case KVizConstraint::eRotation:
            return KVizConstraintRotation::Create(manager, name);
        case KVizConstraint::eScale:
            return KVizConstraintScale::Create(manager, name);
        case KVizConstraint::eParent:
            return KVizConstraintParent::Create(manager, name);
        case KVizConstraint::eSingleChainIK:
            return KVizConstraintSingleChainIK::Create(manager, name);
        case KVizConstraint::eAim:
            return KVizConstraintAim::Create(manager, name);
        default:
            return nullptr;
    }
}

// Group blocks of a character in the order they are read, with the group each one fills.
struct GroupBlock {
    const char* mWord;
    int mGroup;
};
constexpr GroupBlock kGroupBlocks[] = {
    {"BASE", 0},     {"AUXILIARY", 1}, {"SPINE", 2},    {"NECK", 9},
    {"ROLL", 3},     {"SPECIAL", 4},   {"LEFTHAND", 5}, {"RIGHTHAND", 6},
    {"LEFTFOOT", 10}, {"RIGHTFOOT", 11}, {"PROPS", 7},
};

// The links outside the groups, by their block word.
struct SingleLink {
    const char* mWord;
    int mLink;
};
constexpr SingleLink kSingleLinks[] = {{"REFERENCE", 67},
                                       {"LEFT_FLOOR", 68},
                                       {"RIGHT_FLOOR", 69},
                                       {"LEFT_HANDFLOOR", 88},
                                       {"RIGHT_HANDFLOOR", 89}};

}  // namespace

int ParseConstraintType(const KString& word) {
    static const char* const kWords[] = {"Position From Positions", "Rotation From Rotations",
                                         "Scale From Scales",       "Parent-Child",
                                         "Single Chain IK",         "Aim",
                                         "Character"};
    for (int i = 0; i < 7; ++i) {
        if (word == kWords[i]) return i + 1;
    }
    return 0;
}

// ---- dispatch ------------------------------------------------------------------------------------

void KVizReaderViz6::ReadConstraintObject(KVizScene& scene, const KString& subType,
                                          const KString& name, const KString& fullName) {
    const int code = ParseConstraintType(subType);
    if (code == KVizConstraint::eCharacter) {
        const int index = scene.CreateCharacter(name.Buffer());
        KVizCharacter* character = index < 0 ? nullptr : scene.GetCharacter(index);
        if (!character) return;
        ReadCharacter(*character);
        RecordObject(fullName, character);
        scene.ConnectSrcObject(character);
        return;
    }
    KVizConstraint* constraint = CreateConstraint(GetSdkManager(), name.Buffer(), code);
    if (!constraint) return;
    if (!ReadConstraint(*constraint)) {
        constraint->Destroy();
        return;
    }
    RecordObject(fullName, constraint);
    scene.ConnectSrcObject(constraint);
}

void KVizReaderViz6::ReadPoseObject(KVizScene& scene, const KString& subType,
                                    const KString& name) {
    if (subType == "CharacterPose") {
        const int index = scene.CreateCharacterPose(name.Buffer());
        KVizCharacterPose* pose = index < 0 ? nullptr : scene.GetCharacterPose(index);
        if (pose && !ReadCharacterPose(*pose)) scene.DestroyCharacterPose(index);
        return;
    }
    if (subType != "BindPose" && subType != "RestPose") return;
    KVizPose* pose = KVizPose::Create(GetSdkManager(), name.Buffer());
    if (!pose) return;
    const bool bind = subType == "BindPose";
    pose->SetIsBindPose(bind);
    if (ReadPose(scene, *pose, bind)) {
        scene.ConnectSrcObject(pose);
    } else {
        pose->Destroy();
    }
}

// ---- constraints ---------------------------------------------------------------------------------

bool KVizReaderViz6::ReadConstraint(KVizConstraint& constraint) {
    if (!OptionBool("CONSTRAINT")) return false;
    KViz& viz = Viz();
    ReadObjectProperties(constraint);
    constraint.SyncPropertiesFromInternal();
    if (constraint.GetConstraintType() != KVizConstraint::eParent) return true;
    if (!viz.FieldReadBegin("Version")) return true;
    if (viz.FieldReadInt() == 101) ReadParentOffsets(constraint);
    viz.FieldReadEnd();
    return true;
}

void KVizReaderViz6::ReadParentOffsets(KVizConstraint& constraint) {
    static const char kRotation[] = ".Offset R";
    KVizProperty rotation;
    for (int i = 0; i < constraint.GetPropertyCount() && !rotation.IsValid(); ++i) {
        KVizProperty property = constraint.GetProperty(i);
        if (property.GetName().Find(kRotation) >= 0) rotation = property;
    }
    if (!rotation.IsValid()) return;
    // Only the first source's offsets are in the file; a missing field gives zeros.
    KViz& viz = Viz();
    double values[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    if (viz.FieldReadBegin("Offset")) {
        for (double& value : values) value = viz.FieldReadDouble();
        viz.FieldReadEnd();
    }
    const KString name = rotation.GetName();
    rotation.Set(values, eVizValueDouble3);
    const KString translationName = name.Left(name.Find(kRotation)) + ".Offset T";
    KVizProperty translation = constraint.FindProperty(translationName.Buffer(), true);
    if (translation.IsValid()) translation.Set(values + 3, eVizValueDouble3);
    constraint.SyncPropertiesFromInternal();
}

// ---- poses ---------------------------------------------------------------------------------------

bool KVizReaderViz6::ReadPose(KVizScene& /*scene*/, KVizPose& pose, bool bindPose) {
    KViz& viz = Viz();
    const int count = viz.FieldReadNamedInt("NbPoseNodes", 0);
    const int present = viz.FieldReadGetCountOf("PoseNode");
    if (count < 0 || count > present) {
        Warn("a pose names more entries than it holds; the entries present were read");
    }
    // Rounds past the last entry would read nothing: the loop ends with the entries.
    for (int i = 0; i < count && i < present; ++i) {
        Field entry(viz, "PoseNode");
        if (!entry.Begun()) break;
        if (!entry.Enter()) continue;
        const KString nodeName(viz.FieldReadNamedString("Node", ""));
        KVizAffineMatrix matrix;
        if (viz.FieldReadBegin("Matrix")) {
            for (int row = 0; row < 4; ++row) {
                for (int column = 0; column < 4; ++column) {
                    matrix[row][column] = viz.FieldReadDouble();
                }
            }
            viz.FieldReadEnd();
        }
        const bool local = !bindPose && viz.FieldReadNamedInt("Local", 0) != 0;
        KVizObject* found = LookUp(nodeName.Buffer());
        // Models of the older VIZ 5 form are known by their bare names, while the writers store
        // prefixed ones.
        if (!found && IsViz5Reader()) {
            found = LookUp(KVizObject::StripNamePrefix(nodeName).Buffer());
        }
        auto* node = dynamic_cast<KVizNode*>(found);
        // Entries whose node is not in the file are dropped.
        if (node) pose.Add(node, matrix, local);
    }
    return true;
}

bool KVizReaderViz6::ReadCharacterPose(KVizCharacterPose& pose) {
    PoseDepth depth;
    if (depth.TooDeep()) {
        Warn("character poses nest too deeply; the deeper ones were left out");
        return false;
    }
    KVizScene* poseScene = pose.GetPoseScene();
    KVizImporter* importer = KVizImporter::Create(GetSdkManager(), "");
    if (!poseScene || !importer) {
        if (importer) importer->Destroy();
        return false;
    }
    KVizStreamOptions* options = importer->GetViz5ReadOptionsFromFile(mFile);
    bool read = false;
    if (options) {
        // The pose's own body gives its tree and character only.
        for (const char* name : {"MODEL", "MATERIAL", "TEXTURE", "SHAPE", "GOBO", "PIVOT",
                                 "ANIMATION", "GLOBAL SETTINGS"}) {
            KVizProperty option = options->GetOption(name);
            if (option.IsValid()) option.SetBool(false);
        }
        read = importer->ImportViz5FromFile(poseScene, options, mFile);
        options->Destroy();
    }
    importer->Destroy();
    if (!read) Warn("a character pose could not be read and was left out");
    return read;
}

// ---- characters ----------------------------------------------------------------------------------

void KVizReaderViz6::ReadCharacter(KVizCharacter& character) {
    KViz& viz = Viz();
    ReadObjectProperties(character);
    character.SyncPropertiesFromInternal();
    for (const SingleLink& single : kSingleLinks) {
        Field field(viz, single.mWord);
        if (field.Enter()) ReadCharacterLink(character, single.mLink);
    }
    for (const GroupBlock& group : kGroupBlocks) {
        Field field(viz, group.mWord);
        if (field.Enter()) ReadCharacterGroup(character, group.mGroup);
    }
}

void KVizReaderViz6::ReadCharacterLink(KVizCharacter& character, int link) {
    KViz& viz = Viz();
    KVizCharacterLinkRecord record;
    // Links of older VIZ 5 files name their models; the nodes are all read by now.
    if (IsViz5Reader() && IsOldFormat()) {
        record.mNode = vizrig::FindNamedNode(mNodes, KString(viz.FieldReadNamedString("MODEL", "")));
    }
    const KString templateName(viz.FieldReadNamedString("NAME", ""));
    if (!templateName.IsEmpty()) record.mTemplateName = templateName;
    record.mOffsetT = ReadAxes(viz, "TOFFSET", 0.0);
    record.mOffsetR = ReadAxes(viz, "ROFFSET", 0.0);
    record.mOffsetS = ReadAxes(viz, "SOFFSET", 1.0);
    record.mParentROffset = ReadAxes(viz, "PARENTROFFSET", 0.0);
    {
        Field space(viz, "ROTATIONSPACE");
        if (space.Enter()) ReadCharacterLinkRotationSpace(record);
    }
    // Otherwise the link's node arrives later, through the connections to its "%sLink" property.
    character.SetCharacterLink(link, record, true);
}

void KVizReaderViz6::ReadCharacterLinkRotationSpace(KVizCharacterLinkRecord& record) {
    KViz& viz = Viz();
    record.mHasRotSpace = true;
    ReadTriple(viz, "PRE", record.mPreRotation);
    ReadTriple(viz, "POST", record.mPostRotation);
    record.mAxisLen = viz.FieldReadNamedDouble("AXISLEN", 0.0);
    record.mRotationOrder = viz.FieldReadNamedInt("ORDER", 0);
    bool active[2][3];
    static const char* const kEnables[2][3] = {{"XMINENABLE", "YMINENABLE", "ZMINENABLE"},
                                               {"XMAXENABLE", "YMAXENABLE", "ZMAXENABLE"}};
    for (int side = 0; side < 2; ++side) {
        for (int axis = 0; axis < 3; ++axis) {
            active[side][axis] = viz.FieldReadNamedInt(kEnables[side][axis], 0) != 0;
        }
    }
    record.mRLimits.SetLimitMinActive(active[0][0], active[0][1], active[0][2]);
    record.mRLimits.SetLimitMaxActive(active[1][0], active[1][1], active[1][2]);
    // One vector serves both: a missing maximum repeats the minimum.
    KVizVec4 limit(0.0, 0.0, 0.0, 0.0);
    ReadTriple(viz, "MIN", limit);
    record.mRLimits.SetLimitMin(limit);
    ReadTriple(viz, "MAX", limit);
    record.mRLimits.SetLimitMax(limit);
}

void KVizReaderViz6::ReadCharacterGroup(KVizCharacter& character, int group) {
    vizrig::ReadGroupLinks(Viz(), group, [&](int link) { ReadCharacterLink(character, link); });
}
