// The rig of VIZ 5 files: the poses of the "SceneGenericPersistence" section (character poses
// among them, each a nested VIZ 5 body), and the characters of older files, which keep their
// input, parameters and control set in top-level "CHARACTER" fields whose links name models.
#include <map>

#include "file/kviz.h"
#include "formats/viz/kviz_read_field.h"
#include "formats/viz/kviz_read_rig_fields.h"
#include "formats/viz/kviz_reader_viz.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_character_parameter_table.h"
#include "rigging/kviz_character_pose.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"

namespace {

using viz_read::Field;

// Reads the next value of the field the cursor is in and takes the name prefix off. A null text
// becomes an empty string.
KString StrippedText(KViz& viz) {
    const char* text = viz.FieldReadString();
    return KVizObject::StripNamePrefix(KString(text ? text : ""));
}

// The control set's group blocks in the order they are read, with the group each one fills.
struct GroupBlock {
    const char* mWord;
    int mGroup;
};
// Blocks are looked up by word, so the file may order them differently. The numbers do not follow
// the table's order: "NECK" fills group 9 but is read before "ROLL", group 3.
constexpr GroupBlock kControlSetGroups[] = {
    {"BASE", 0},     {"AUXILIARY", 1}, {"SPINE", 2},     {"NECK", 9},      {"ROLL", 3},
    {"SPECIAL", 4},  {"LEFTHAND", 5},  {"RIGHTHAND", 6}, {"LEFTFOOT", 10}, {"RIGHTFOOT", 11},
};

// The link that the "REFERENCE" block fills. That block holds a single link directly, which is why
// it is not in the group table.
constexpr int kReferenceLink = 67;
constexpr int kGameModeParentGroup = 8;

// The input a character of an older file names: its type (0 actor, 1 character, 2 control set)
// and the index of its source.
struct Input {
    // Both start at -1, which matches neither of the types the last loop of ReadCharacters
    // connects, so a character whose block named no input stays unconnected.
    int mType = -1;
    int mIndex = -1;
};

}  // namespace

// ---- poses -------------------------------------------------------------------------------------

namespace {

// The pose types of the persistence block: 1 bind, 0 rest, -1 neither.
int BindOrRest(const KString& type) {
    if (type == "BindPose") return 1;
    if (type == "RestPose") return 0;
    return -1;
}

}  // namespace

// The pose is connected to the scene only after it was read successfully; otherwise it is
// destroyed here, since nothing else holds it yet.
void KVizReaderViz::ReadPersistencePose(KVizScene& scene, const KString& name, bool bind) {
    KVizPose* pose = KVizPose::Create(GetSdkManager(), name.Buffer());
    if (!pose) return;
    pose->SetIsBindPose(bind);
    if (ReadPose(scene, *pose, bind)) {
        scene.ConnectSrcObject(pose);
    } else {
        pose->Destroy();
    }
}

// Reads bind and rest poses as well as character poses. The result is false as soon as one bind or
// rest pose was met and true if there was none; it does not tell whether reading a pose failed.
bool KVizReaderViz::ReadScenePosesWithCharacters(KVizScene& scene) {
    KViz& viz = Viz();
    bool result = true;
    for (;;) {
        // A new field is opened on each pass, which moves on to the next "Pose". The loop ends
        // when none is left, and a continue closes the current one first.
        Field field(viz, "Pose");
        if (!field.Begun()) break;
        // The name is the field's own value, so it is read before the block is entered.
        const KString name = StrippedText(viz);
        if (!field.Enter()) continue;
        const KString type(viz.FieldReadNamedString("Type", ""));
        if (type == "CharacterPose") {
            // Declared after the outer field and therefore destroyed before it, which keeps the
            // nested levels closing in order.
            Field body(viz, "PoseScene");
            if (!body.Enter()) continue;
            const int index = scene.CreateCharacterPose(name.Buffer());
            KVizCharacterPose* pose = index < 0 ? nullptr : scene.GetCharacterPose(index);
            // The character pose already exists in the scene when its body is read, so a failed
            // read has to take it out again.
            if (pose && !ReadCharacterPose(*pose)) scene.DestroyCharacterPose(index);
        } else if (const int bind = BindOrRest(type); bind >= 0) {
            ReadPersistencePose(scene, name, bind == 1);
            result = false;
        }
    }
    return result;
}

// The same walk without character poses: BindOrRest gives -1 for their type, so they are passed
// over like any unknown one.
bool KVizReaderViz::ReadScenePoses(KVizScene& scene) {
    KViz& viz = Viz();
    for (;;) {
        Field field(viz, "Pose");
        if (!field.Begun()) break;
        const KString name = StrippedText(viz);
        if (!field.Enter()) continue;
        const int bind = BindOrRest(KString(viz.FieldReadNamedString("Type", "")));
        if (bind >= 0) ReadPersistencePose(scene, name, bind == 1);
    }
    return true;
}

// ---- characters --------------------------------------------------------------------------------

KVizNode* KVizReaderViz::FindNode(const KString& name) {
    return vizrig::FindNamedNode(mNodes, name);
}

// Besides filling the character, reports the input its block names. The two references are written
// only for older files, and the index only for types 0 and 1, so the caller must set both
// beforehand.
void KVizReaderViz::ReadCharacter(KVizCharacter& character, int& inputType, int& inputIndex) {
    KViz& viz = Viz();
    const bool old = IsOldFormat();
    if (old) {
        inputType = viz.FieldReadNamedInt("INPUTOUTPUTTYPE", character.GetInputType());
        if (inputType == 0) inputIndex = viz.FieldReadNamedInt("ACTORINDEX", -1);
        if (inputType == 1) inputIndex = viz.FieldReadNamedInt("CHARACTERINDEX", -1);
    }
    // Properties, links and groups as VIZ 6 has them; links of older files name their models.
    ReadCharacter(character);
    if (!old) return;
    {
        // The braces end this field before "FILTERSET" is looked up, so the search runs at the
        // level of the character's block.
        Field field(viz, "GAMEMODEPARENT");
        if (field.Enter()) ReadCharacterGroup(character, kGameModeParentGroup);
    }
    {
        Field field(viz, "FILTERSET");
        if (field.Enter()) ReadCharacterParameters(character.GetParameterTable());
    }
    // "CONTROLSET" is preferred when both words are present. If neither is, the field is not
    // entered and the control set stays as it was.
    const char* controlSet = viz.FieldReadGetCountOf("CONTROLSET") > 0 ? "CONTROLSET"
                                                                       : "MB_CONTROLSET";
    Field field(viz, controlSet);
    if (field.Enter()) ReadControlSet(character.GetControlSet());
}

void KVizReaderViz::ReadCharacterParameters(KVizCharacterParameterTable& table) {
    KViz& viz = Viz();
    auto set = [&table](const KString& name, int mode, double value) {
        // A parameter name the table does not know is ignored, and its neighbours are still read.
        const int index = KVizCharacterParameterTable::FindParameter(name.Buffer());
        if (index < 0) return;
        table.SetMode(index, mode);
        table.SetValue(index, value);
    };
    for (;;) {
        Field field(viz, "PARAM");
        if (!field.Begun()) break;
        if (!field.Enter()) continue;
        const KString name(viz.FieldReadNamedString("NAME", "PARAM"));
        const int mode = viz.FieldReadNamedInt("MODE", 0);
        const double value = viz.FieldReadNamedDouble("VALUE", 0.0);
        // "VALUE0" falls back to "VALUE", and that to 0, so both ways of writing a parameter end
        // up in first.
        const double first = viz.FieldReadNamedDouble("VALUE0", value);
        if (name == "ChestTOffset" || name == "HipsTOffset") {
            // These two names stand for three parameters, with X, Y and Z added. Missing parts
            // take the first value: "ChestTOffset" with only VALUE = 5 sets all three to 5, and
            // VALUE0 = 1 with VALUE1 = 2 gives 1, 2, 1.
            const double second = viz.FieldReadNamedDouble("VALUE1", first);
            const double third = viz.FieldReadNamedDouble("VALUE2", first);
            set(name + "X", mode, first);
            set(name + "Y", mode, second);
            set(name + "Z", mode, third);
        } else {
            set(name, mode, first);
        }
    }
}

// Fills the control set from its block: type and locks, the reference link, the groups, then the
// effectors. A missing type or lock keeps the value the set already has, because that value is
// passed as the default.
void KVizReaderViz::ReadControlSet(KVizControlSet& controlSet) {
    KViz& viz = Viz();
    controlSet.SetType(viz.FieldReadNamedInt("TYPE", controlSet.GetType()));
    controlSet.SetLockTransform(
        viz.FieldReadNamedInt("LOCK_XFORM", controlSet.GetLockTransform() ? 1 : 0) != 0);
    controlSet.SetLock3DPick(
        viz.FieldReadNamedInt("LOCK_PICK", controlSet.GetLock3DPick() ? 1 : 0) != 0);
    {
        Field field(viz, "REFERENCE");
        if (field.Enter()) ReadControlSetLink(controlSet, kReferenceLink);
    }
    for (const GroupBlock& group : kControlSetGroups) {
        Field field(viz, group.mWord);
        if (field.Enter()) ReadControlSetGroup(controlSet, group.mGroup);
    }
    // Both effector blocks have the same shape, a run of "LINK" fields, and differ only in the
    // function that reads a link, so the table pairs each word with its member function.
    const struct {
        const char* mWord;
        void (KVizReaderViz::*mRead)(KVizControlSet&);
    } effectorBlocks[] = {{"EFFECTOR", &KVizReaderViz::ReadControlSetEffector},
                          {"EFFECTOR_AUX1", &KVizReaderViz::ReadControlSetAuxEffector}};
    for (const auto& block : effectorBlocks) {
        Field field(viz, block.mWord);
        if (!field.Enter()) continue;
        // Goes on until no further "LINK" begins within this block. A link without a block is
        // passed over and does not end the run.
        for (;;) {
            Field link(viz, "LINK");
            if (!link.Begun()) break;
            if (link.Enter()) (this->*block.mRead)(controlSet);
        }
    }
}

void KVizReaderViz::ReadControlSetGroup(KVizControlSet& controlSet, int group) {
    vizrig::ReadGroupLinks(Viz(), group, [&](int link) { ReadControlSetLink(controlSet, link); });
}

// Expects the cursor inside the link's block. A record that does not count as set is not stored,
// so it cannot replace a link that is already there.
void KVizReaderViz::ReadControlSetLink(KVizControlSet& controlSet, int link) {
    KViz& viz = Viz();
    KVizControlSetLinkRecord record;
    record.mNode = FindNode(KString(viz.FieldReadNamedString("MODEL", "")));
    record.mTemplateName = viz.FieldReadNamedString("NAME", "");
    if (record.IsSet()) controlSet.SetControlSetLink(link, record);
}

// Both a known effector name and a model that can be found are needed. If either is missing the
// effector is left unchanged.
void KVizReaderViz::ReadControlSetEffector(KVizControlSet& controlSet) {
    KViz& viz = Viz();
    const int index = KVizControlSet::GetEffectorIndex(viz.FieldReadNamedString("NAME", "Unknown"));
    if (index < 0) return;
    KVizNode* node = FindNode(KString(viz.FieldReadNamedString("MODEL", "")));
    if (!node) return;
    // Starts from the effector's current record, so flags the file leaves out keep their values
    // when the record is written back.
    KVizControlSetEffectorRecord record = controlSet.GetEffectorRecord(index);
    record.mNode = node;
    auto flag = [&viz](const char* name, bool& value) {
        // The flag's present value serves as the default, and any nonzero number turns it on.
        value = viz.FieldReadNamedInt(name, value ? 1 : 0) != 0;
    };
    flag("SHOW", record.mShow);
    flag("TACTIVE", record.mTActive);
    flag("RACTIVE", record.mRActive);
    flag("CANDIDATE_TACTIVE", record.mCandidateTActive);
    flag("CANDIDATE_RACTIVE", record.mCandidateRActive);
    controlSet.SetEffector(index, record);
}

void KVizReaderViz::ReadControlSetAuxEffector(KVizControlSet& controlSet) {
    KViz& viz = Viz();
    const int index = KVizControlSet::GetEffectorIndex(viz.FieldReadNamedString("NAME", "Unknown"));
    if (index < 0) return;
    if (KVizNode* node = FindNode(KString(viz.FieldReadNamedString("MODEL", "")))) {
        controlSet.SetEffectorAux(index, node, 1);
    }
}

// Works in two passes. The first creates the characters and notes the input each block names; the
// second connects them, since a block may name a character that comes later. If character 0 names
// character 2, that one does not exist yet while 0 is being read.
void KVizReaderViz::ReadCharacters(KVizScene& scene) {
    if (!IsOldFormat()) return;
    KViz& viz = Viz();
    // Scene character index -> the input its block named.
    std::map<int, Input> inputs;
    int unnamed = 0;
    for (;;) {
        Field field(viz, "CHARACTER");
        if (!field.Begun()) break;
        if (!field.Enter()) continue;
        KString name;
        if (viz.FieldReadBegin("CONSTRAINT")) {
            name = StrippedText(viz);
            viz.FieldReadEnd();
        } else {
            // The counter moves only for blocks without a "CONSTRAINT" name, so the named ones in
            // between leave no gaps in it.
            name = unnamed == 0 ? KString("Character") : KString("Character") + unnamed;
            ++unnamed;
        }
        const int index = scene.CreateCharacter(name.Buffer());
        KVizCharacter* character = index < 0 ? nullptr : scene.GetCharacter(index);
        if (!character) continue;
        Input input;
        ReadCharacter(*character, input.mType, input.mIndex);
        inputs[index] = input;
    }
    for (int i = 0; i < scene.GetCharacterCount(); ++i) {
        KVizCharacter* character = scene.GetCharacter(i);
        if (!character) continue;
        const auto found = inputs.find(i);
        // The scene may hold characters that were not read by the loop above; they get the empty
        // input and are not connected.
        const Input input = found == inputs.end() ? Input() : found->second;
        // The plug is the input of a character driven by its control set; the character index
        // its block named stays that of a character driven by another character.
        int plugIndex = -1;
        const KVizControlSet& controlSet = character->GetControlSet();
        // A plug is made for any character whose control set has a type other than 0, whether or
        // not its input names the control set.
        if (controlSet.GetType() != 0) {
            const KString plugName = KString(character->GetName()) + "_Ctrl";
            plugIndex = scene.CreateControlSetPlug(plugName.Buffer());
            if (KVizControlSetPlug* plug = scene.GetControlSetPlug(plugIndex)) {
                controlSet.ToPlug(plug);
            }
        }
        // The index comes straight from the file, so it is checked against the characters that
        // really exist before it is used.
        if (input.mType == 1 && input.mIndex >= 0 && input.mIndex < scene.GetCharacterCount()) {
            character->SetInput(1, scene.GetCharacter(input.mIndex));
        } else if (input.mType == 2 && plugIndex >= 0) {
            character->SetInput(2, scene.GetControlSetPlug(plugIndex));
        }
    }
}
