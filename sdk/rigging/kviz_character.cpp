/*
 * Holds a character's link records, one slot per node id, beside a fixed catalogue that sorts the
 * ids into named groups, and keeps both ends of each link in step. SetCharacterLink, SetLinkNode
 * and Reset change a slot's node and call ChangeLinkNode so that the node's back-link follows.
 * Connecting a node to a slot's property reaches the same slot through OnConnectionEvent and
 * LinkIdOf. When a node goes away, ReleaseNodeLink uses the back-link to clear the slot or
 * control-set entry still pointing at it. CopyFrom repeats the links on another character through
 * the same setters.
 */
#include "rigging/kviz_character.h"

#include <cstring>
#include <iterator>

#include "rigging/kviz_character_internal.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/kviz_node.h"

namespace {

const char* const kErrorTexts[] = {"internal error"};

// The character is a constraint kind whose properties all live in its block.
constexpr KVizConstraint::KindDescription kKind = {KVizConstraint::eCharacter, "Character", nullptr,
                                                   nullptr, 0};

// LinkIdOf subtracts this from a property's user tag to get the node id: tag 1014 gives 14,
// LeftHand.
constexpr int kLinkTagBase = 1000;
// These three codes are compared with GetObjectTypeCode in InputTypeOf; an object with another
// code cannot serve as input.
constexpr int kObjectTypeActor = 6;
constexpr int kObjectTypeCharacter = 8;
constexpr int kObjectTypeControlSetPlug = 12;

// The link kinds of a node's back-links.
constexpr int kBackLinkCharacter = 0;

// ---- the catalogue of node ids ----

struct Element {
    // The id picks the slot in mLinks and is unrelated to the element's position in its group. Ids
    // 67 to 69, 88 and 89 stand in no group, so a catalogue search for them fails.
    int mNodeId;
    const char* mName;
    int mVersion;
};

// BASE
constexpr Element kGroup0[] = {
    {0, "Hips", 4000},          {1, "LeftUpLeg", 4000},  {2, "LeftLeg", 4000},
    {3, "LeftFoot", 4000},      {5, "RightUpLeg", 4000}, {6, "RightLeg", 4000},
    {7, "RightFoot", 4000},     {9, "Spine", 4000},      {12, "LeftArm", 4000},
    {13, "LeftForeArm", 4000},  {14, "LeftHand", 4000},  {16, "RightArm", 4000},
    {17, "RightForeArm", 4000}, {18, "RightHand", 4000}, {20, "Head", 4000},
};
// AUXILIARY
constexpr Element kGroup1[] = {
    {4, "LeftToeBase", 4000},      {8, "RightToeBase", 4000}, {11, "LeftShoulder", 4000},
    {15, "RightShoulder", 4000},   {19, "Neck", 4000},        {90, "LeftFingerBase", 4500},
    {91, "RightFingerBase", 4500},
};
// SPINE
constexpr Element kGroup2[] = {
    {10, "Spine1", 4000}, {29, "Spine2", 4000}, {30, "Spine3", 4000},
    {31, "Spine4", 4000}, {32, "Spine5", 4000}, {33, "Spine6", 4000},
    {34, "Spine7", 4000}, {35, "Spine8", 4000}, {36, "Spine9", 4000},
};
// ROLL
constexpr Element kGroup3[] = {
    {21, "LeftUpLegRoll", 4000}, {22, "LeftLegRoll", 4000},      {23, "RightUpLegRoll", 4000},
    {24, "RightLegRoll", 4000},  {25, "LeftArmRoll", 4000},      {26, "LeftForeArmRoll", 4000},
    {27, "RightArmRoll", 4000},  {28, "RightForeArmRoll", 4000},
};
// SPECIAL
constexpr Element kGroup4[] = {
    {70, "HipsTranslation", 4000},
};
// LEFTHAND
constexpr Element kGroup5[] = {
    {37, "LeftHandThumb1", 4000},        {38, "LeftHandThumb2", 4000},
    {39, "LeftHandThumb3", 4000},        {40, "LeftHandIndex1", 4000},
    {41, "LeftHandIndex2", 4000},        {42, "LeftHandIndex3", 4000},
    {43, "LeftHandMiddle1", 4000},       {44, "LeftHandMiddle2", 4000},
    {45, "LeftHandMiddle3", 4000},       {46, "LeftHandRing1", 4000},
    {47, "LeftHandRing2", 4000},         {48, "LeftHandRing3", 4000},
    {49, "LeftHandPinky1", 4000},        {50, "LeftHandPinky2", 4000},
    {51, "LeftHandPinky3", 4000},        {101, "LeftInHandThumb", 4500},
    {102, "LeftHandThumb4", 4500},       {103, "LeftInHandIndex", 4500},
    {104, "LeftHandIndex4", 4500},       {105, "LeftInHandMiddle", 4500},
    {106, "LeftHandMiddle4", 4500},      {107, "LeftInHandRing", 4500},
    {108, "LeftHandRing4", 4500},        {109, "LeftInHandPinky", 4500},
    {110, "LeftHandPinky4", 4500},       {111, "LeftInHandExtraFinger", 4500},
    {112, "LeftHandExtraFinger1", 4500}, {113, "LeftHandExtraFinger2", 4500},
    {114, "LeftHandExtraFinger3", 4500}, {115, "LeftHandExtraFinger4", 4500},
};
// RIGHTHAND
constexpr Element kGroup6[] = {
    {52, "RightHandThumb1", 4000},        {53, "RightHandThumb2", 4000},
    {54, "RightHandThumb3", 4000},        {55, "RightHandIndex1", 4000},
    {56, "RightHandIndex2", 4000},        {57, "RightHandIndex3", 4000},
    {58, "RightHandMiddle1", 4000},       {59, "RightHandMiddle2", 4000},
    {60, "RightHandMiddle3", 4000},       {61, "RightHandRing1", 4000},
    {62, "RightHandRing2", 4000},         {63, "RightHandRing3", 4000},
    {64, "RightHandPinky1", 4000},        {65, "RightHandPinky2", 4000},
    {66, "RightHandPinky3", 4000},        {116, "RightInHandThumb", 4500},
    {117, "RightHandThumb4", 4500},       {118, "RightInHandIndex", 4500},
    {119, "RightHandIndex4", 4500},       {120, "RightInHandMiddle", 4500},
    {121, "RightHandMiddle4", 4500},      {122, "RightInHandRing", 4500},
    {123, "RightHandRing4", 4500},        {124, "RightInHandPinky", 4500},
    {125, "RightHandPinky4", 4500},       {126, "RightInHandExtraFinger", 4500},
    {127, "RightHandExtraFinger1", 4500}, {128, "RightHandExtraFinger2", 4500},
    {129, "RightHandExtraFinger3", 4500}, {130, "RightHandExtraFinger4", 4500},
};
// PROPS
constexpr Element kGroup7[] = {
    {71, "Props0", 4000}, {72, "Props1", 4000}, {73, "Props2", 4000},
    {74, "Props3", 4000}, {75, "Props4", 4000},
};
// GAMEMODEPARENT
constexpr Element kGroup8[] = {
    {76, "GameModeParentLeftHipRoll", 4000},      {77, "GameModeParentLeftKnee", 4000},
    {78, "GameModeParentLeftKneeRoll", 4000},     {79, "GameModeParentRightHipRoll", 4000},
    {80, "GameModeParentRightKnee", 4000},        {81, "GameModeParentRightKneeRoll", 4000},
    {82, "GameModeParentLeftShoulderRoll", 4000}, {83, "GameModeParentLeftElbow", 4000},
    {84, "GameModeParentLeftElbowRoll", 4000},    {85, "GameModeParentRightShoulderRoll", 4000},
    {86, "GameModeParentRightElbow", 4000},       {87, "GameModeParentRightElbowRoll", 4000},
};
// NECK
constexpr Element kGroup9[] = {
    {92, "Neck1", 4500}, {93, "Neck2", 4500}, {94, "Neck3", 4500},
    {95, "Neck4", 4500}, {96, "Neck5", 4500}, {97, "Neck6", 4500},
    {98, "Neck7", 4500}, {99, "Neck8", 4500}, {100, "Neck9", 4500},
};
// LEFTFOOT
constexpr Element kGroup10[] = {
    {131, "LeftInFootThumb", 4500},      {132, "LeftFootThumb1", 4500},
    {133, "LeftFootThumb2", 4500},       {134, "LeftFootThumb3", 4500},
    {135, "LeftFootThumb4", 4500},       {136, "LeftInFootIndex", 4500},
    {137, "LeftFootIndex1", 4500},       {138, "LeftFootIndex2", 4500},
    {139, "LeftFootIndex3", 4500},       {140, "LeftFootIndex4", 4500},
    {141, "LeftInFootMiddle", 4500},     {142, "LeftFootMiddle1", 4500},
    {143, "LeftFootMiddle2", 4500},      {144, "LeftFootMiddle3", 4500},
    {145, "LeftFootMiddle4", 4500},      {146, "LeftInFootRing", 4500},
    {147, "LeftFootRing1", 4500},        {148, "LeftFootRing2", 4500},
    {149, "LeftFootRing3", 4500},        {150, "LeftFootRing4", 4500},
    {151, "LeftInFootPinky", 4500},      {152, "LeftFootPinky1", 4500},
    {153, "LeftFootPinky2", 4500},       {154, "LeftFootPinky3", 4500},
    {155, "LeftFootPinky4", 4500},       {156, "LeftInFootExtraFinger", 4500},
    {157, "LeftFootExtraFinger1", 4500}, {158, "LeftFootExtraFinger2", 4500},
    {159, "LeftFootExtraFinger3", 4500}, {160, "LeftFootExtraFinger4", 4500},
};
// RIGHTFOOT
constexpr Element kGroup11[] = {
    {161, "RightInFootThumb", 4500},      {162, "RightFootThumb1", 4500},
    {163, "RightFootThumb2", 4500},       {164, "RightFootThumb3", 4500},
    {165, "RightFootThumb4", 4500},       {166, "RightInFootIndex", 4500},
    {167, "RightFootIndex1", 4500},       {168, "RightFootIndex2", 4500},
    {169, "RightFootIndex3", 4500},       {170, "RightFootIndex4", 4500},
    {171, "RightInFootMiddle", 4500},     {172, "RightFootMiddle1", 4500},
    {173, "RightFootMiddle2", 4500},      {174, "RightFootMiddle3", 4500},
    {175, "RightFootMiddle4", 4500},      {176, "RightInFootRing", 4500},
    {177, "RightFootRing1", 4500},        {178, "RightFootRing2", 4500},
    {179, "RightFootRing3", 4500},        {180, "RightFootRing4", 4500},
    {181, "RightInFootPinky", 4500},      {182, "RightFootPinky1", 4500},
    {183, "RightFootPinky2", 4500},       {184, "RightFootPinky3", 4500},
    {185, "RightFootPinky4", 4500},       {186, "RightInFootExtraFinger", 4500},
    {187, "RightFootExtraFinger1", 4500}, {188, "RightFootExtraFinger2", 4500},
    {189, "RightFootExtraFinger3", 4500}, {190, "RightFootExtraFinger4", 4500},
};

// One catalogue group; mElements points at a static array of exactly mCount entries.
struct Group {
    const char* mBlockName;
    const Element* mElements;
    int mCount;
};

// Takes the count from the array itself, so adding an element to a group needs no second edit. It
// works only with a real array, since std::size rejects a pointer.
#define TREVANE_CHARACTER_GROUP(Name, Elements) \
    { Name, Elements, static_cast<int>(std::size(Elements)) }
// A group's number is its position here, so reordering the rows changes what callers get for a
// given number. A kGroupCount larger than the number of rows would still compile and leave empty
// groups with null names at the end.
constexpr Group kGroups[KVizCharacter::kGroupCount] = {
    TREVANE_CHARACTER_GROUP("BASE", kGroup0),
    TREVANE_CHARACTER_GROUP("AUXILIARY", kGroup1),
    TREVANE_CHARACTER_GROUP("SPINE", kGroup2),
    TREVANE_CHARACTER_GROUP("ROLL", kGroup3),
    TREVANE_CHARACTER_GROUP("SPECIAL", kGroup4),
    TREVANE_CHARACTER_GROUP("LEFTHAND", kGroup5),
    TREVANE_CHARACTER_GROUP("RIGHTHAND", kGroup6),
    TREVANE_CHARACTER_GROUP("PROPS", kGroup7),
    TREVANE_CHARACTER_GROUP("GAMEMODEPARENT", kGroup8),
    TREVANE_CHARACTER_GROUP("NECK", kGroup9),
    TREVANE_CHARACTER_GROUP("LEFTFOOT", kGroup10),
    TREVANE_CHARACTER_GROUP("RIGHTFOOT", kGroup11),
};
#undef TREVANE_CHARACTER_GROUP

// The shared bounds check behind the element getters: null for a group or index out of range,
// which each getter turns into its own "none" value.
const Element* ElementAt(int group, int index) {
    if (group < 0 || group >= KVizCharacter::kGroupCount) return nullptr;
    if (index < 0 || index >= kGroups[group].mCount) return nullptr;
    return &kGroups[group].mElements[index];
}

// Must pass before an id is used to index mLinks, which is accessed without a check of its own.
bool ValidNodeId(int nodeId) {
    return nodeId >= 0 && nodeId < KVizCharacter::kNodeIdCount;
}

// The input type an object of the type code can be.
int InputTypeOf(int typeCode) {
    switch (typeCode) {
        case kObjectTypeActor:
            return KVizCharacter::eInputActor;
        case kObjectTypeCharacter:
            return KVizCharacter::eInputCharacter;
        case kObjectTypeControlSetPlug:
            return KVizCharacter::eInputControlSet;
        default:
            return KVizCharacter::eInputNone;
    }
}

}  // namespace

// ---- link records -------------------------------------------------------------------------------

KVizCharacterLinkRecord::KVizCharacterLinkRecord() : mRLimits(nullptr) {
    // The limits are marked as rotation limits before Reset fills in their values.
    mRLimits.SetKind(KVizLimits::eRotation);
    Reset();
}

KVizCharacterLinkRecord::KVizCharacterLinkRecord(const KVizCharacterLinkRecord& other)
    : mRLimits(nullptr) {
    // The kind is set here as in the default constructor, and the assignment then copies the
    // fields. The new record's mPropertyLink stays at its default, because operator= leaves it
    // out.
    mRLimits.SetKind(KVizLimits::eRotation);
    *this = other;
}

KVizCharacterLinkRecord::~KVizCharacterLinkRecord() = default;

// Copies what fills a slot but not mPropertyLink. SetCharacterLink depends on this: it assigns the
// caller's record over the slot and then still uses the slot's own property.
KVizCharacterLinkRecord& KVizCharacterLinkRecord::operator=(const KVizCharacterLinkRecord& other) {
    if (this == &other) return *this;
    mNode = other.mNode;
    mTemplateName = other.mTemplateName;
    mOffsetT = other.mOffsetT;
    mOffsetR = other.mOffsetR;
    mOffsetS = other.mOffsetS;
    mParentROffset = other.mParentROffset;
    mHasRotSpace = other.mHasRotSpace;
    mRLimits = other.mRLimits;
    mPreRotation = other.mPreRotation;
    mPostRotation = other.mPostRotation;
    mRotationOrder = other.mRotationOrder;
    mAxisLen = other.mAxisLen;
    return *this;
}

// The link property stays: it belongs to the slot, not to what fills it.
void KVizCharacterLinkRecord::Reset() {
    mNode = nullptr;
    mTemplateName = "";
    // The neutral state: no translation or rotation, scale 1 on each axis, and rotation limits
    // switched off with both bounds at zero.
    mOffsetT = KVizVec4(0, 0, 0, 1);
    mOffsetR = KVizVec4(0, 0, 0, 1);
    mOffsetS = KVizVec4(1, 1, 1, 1);
    mParentROffset = KVizVec4(0, 0, 0, 1);
    mHasRotSpace = false;
    mRLimits.SetLimitMinActive(false, false, false);
    mRLimits.SetLimitMaxActive(false, false, false);
    mRLimits.SetLimitMin(KVizVec4(0, 0, 0, 0));
    mRLimits.SetLimitMax(KVizVec4(0, 0, 0, 0));
    mPreRotation = KVizVec4(0, 0, 0, 1);
    mPostRotation = KVizVec4(0, 0, 0, 1);
    mRotationOrder = 0;
    mAxisLen = 1.0;
}

// A template name alone is enough, so a slot can count as set while mNode is null. Code that reads
// a set link must still check the node.
bool KVizCharacterLinkRecord::IsSet() const {
    return mNode || !mTemplateName.IsEmpty();
}

// ---- lifetime -----------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCharacter)

KVizCharacter::KVizCharacter(KVizSdkManagerBase* manager, const char* name)
    : KVizConstraint(manager, name),
      mCharacterError(kErrorTexts, 1),
      mControlSet(std::make_unique<KVizControlSet>(this)) {
    // The block must be assigned before the kind is built, because CreateKindProperties does
    // nothing while mBlock is null.
    mBlock = new KVizCharacter_Internal(this);
    BuildKind(mBlock, kKind);
}

KVizCharacter::~KVizCharacter() = default;

void KVizCharacter::CreateKindProperties() {
    if (mBlock) mBlock->CreateLinkProperties();
}

// Empties the name, the links and the control set but keeps the object usable. The input
// connection and mParameters are not touched here.
void KVizCharacter::Reset() {
    SetName("", false);
    for (int id = 0; id < kNodeIdCount; ++id) {
        KVizCharacterLinkRecord& link = mLinks[static_cast<std::size_t>(id)];
        // The back-link is taken off the node while the slot still knows which node it is;
        // link.Reset then clears the pointer. In the other order the node would keep an entry for
        // a slot that no longer refers to it.
        ChangeLinkNode(id, link.mNode, nullptr);
        link.Reset();
    }
    if (mControlSet) mControlSet->Reset();
}

void KVizCharacter::Destruct(bool recursive, bool dependents) {
    // Runs first, while the control set still exists, so that links and control set let go of
    // their nodes before anything is freed.
    Reset();
    // From here on mControlSet is null, which is why OnConnectionEvent, ReleaseNodeLink and Reset
    // test it. GetControlSet does not, and must not be called on a destroyed character.
    mControlSet.reset();
    mParameters.Destroy();
    KVizConstraint::Destruct(recursive, dependents);
    mBlock = nullptr;
}

KVizObject* KVizCharacter::Clone(int cloneType) {
    // Only clone type 2 yields a copy; other types return null, so callers must be ready for that.
    if (cloneType != 2) return nullptr;
    KVizCharacter* copy = Create(GetSdkManager(), GetName());
    if (copy) copy->CopyFrom(*this);
    return copy;
}

KStringList KVizCharacter::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("Character");
    return list;
}

KVizControlSet& KVizCharacter::GetControlSet() {
    return *mControlSet;
}

const KVizControlSet& KVizCharacter::GetControlSet() const {
    return *mControlSet;
}

// ---- links --------------------------------------------------------------------------------------

void KVizCharacter::ChangeLinkNode(int nodeId, KVizNode* from, KVizNode* to) {
    // Removing comes before adding so that a call with the same node on both sides still ends with
    // the node registered. Either side may be null: a null from only adds, a null to only removes.
    if (from) from->RemoveCharacterLink(this, kBackLinkCharacter, nodeId, 0);
    if (to) to->AddCharacterLink(this, kBackLinkCharacter, nodeId, 0);
}

// Replaces the whole slot, so a record with a null node unlinks the old one. An id out of range
// returns false and changes nothing. Without updateProperty the slot changes but the property's
// connections stay as they were.
bool KVizCharacter::SetCharacterLink(int nodeId, const KVizCharacterLinkRecord& link,
                                     bool updateProperty) {
    if (!ValidNodeId(nodeId)) return false;
    KVizCharacterLinkRecord& current = mLinks[static_cast<std::size_t>(nodeId)];
    // Remembered before the assignment overwrites it, since the old node must lose its back-link.
    KVizNode* previous = current.mNode;
    current = link;
    ChangeLinkNode(nodeId, previous, current.mNode);
    if (updateProperty && current.mPropertyLink.IsValid()) {
        // The property's events bring the link along: it ends holding the new node.
        KVizProperty property = current.mPropertyLink;
        // Saved because disconnecting can clear the slot again. Say slot 14 goes from node A to
        // node B: the back-link has already moved to B, then dropping A from the property raises
        // eVizBeforeRemoveSrc, and OnConnectionEvent sets the slot to null and takes B's back-link
        // away. Connecting the saved B raises eVizAfterAddSrc, which puts both back.
        KVizNode* node = current.mNode;
        property.DisconnectAllSrcObject();
        if (node) property.ConnectSrcObject(node);
    }
    return true;
}

// Changes only the node and its back-link; offsets, limits and template name stay, and so do the
// property's connections. The id is not checked, so callers validate it first, as LinkIdOf and
// ReleaseNodeLink do.
void KVizCharacter::SetLinkNode(int nodeId, KVizNode* node) {
    KVizCharacterLinkRecord& current = mLinks[static_cast<std::size_t>(nodeId)];
    KVizNode* previous = current.mNode;
    current.mNode = node;
    ChangeLinkNode(nodeId, previous, node);
}

// False means either a bad id or an unset slot, and leaves the caller's record alone. Pass null to
// ask only whether the slot is set.
bool KVizCharacter::GetCharacterLink(int nodeId, KVizCharacterLinkRecord* link) const {
    if (!ValidNodeId(nodeId)) return false;
    const KVizCharacterLinkRecord& current = mLinks[static_cast<std::size_t>(nodeId)];
    if (!current.IsSet()) return false;
    if (link) *link = current;
    return true;
}

int KVizCharacter::LinkIdOf(const KVizProperty* property) const {
    if (!property || !property->IsValid()) return -1;
    const int id = property->GetUserTag() - kLinkTagBase;
    if (!ValidNodeId(id)) return -1;
    // The tag alone proves nothing, as another property could carry a number in the same range.
    // The id counts only if that slot's own property is the one passed in.
    return mLinks[static_cast<std::size_t>(id)].mPropertyLink == *property ? id : -1;
}

// ---- the catalogue ------------------------------------------------------------------------------

int KVizCharacter::GetCharacterGroupCount(int group) {
    return group >= 0 && group < kGroupCount ? kGroups[group].mCount : 0;
}

int KVizCharacter::GetCharacterGroupElement(int group, int index) {
    const Element* element = ElementAt(group, index);
    return element ? element->mNodeId : -1;
}

const char* KVizCharacter::GetCharacterGroupElementName(int group, int index) {
    const Element* element = ElementAt(group, index);
    return element ? element->mName : nullptr;
}

int KVizCharacter::GetCharacterGroupElementVersion(int group, int index) {
    const Element* element = ElementAt(group, index);
    return element ? element->mVersion : 0;
}

const char* KVizCharacter::GetCharacterGroupBlockName(int group) {
    return group >= 0 && group < kGroupCount ? kGroups[group].mBlockName : nullptr;
}

// With limit set, group is also an input: the last group to search. Looking for "Neck" with group
// 0 searches only BASE and fails; with group 1 it finds group 1, index 4. Matching is
// case-sensitive, and both outputs keep their values on failure.
bool KVizCharacter::FindCharacterGroupElementByName(const char* name, bool limit, int& group,
                                                    int& index) {
    if (!name) return false;
    const int last = limit ? group : kGroupCount - 1;
    // The second condition caps a limit beyond the last group; a negative limit searches nothing.
    for (int g = 0; g <= last && g < kGroupCount; ++g) {
        for (int i = 0; i < kGroups[g].mCount; ++i) {
            if (std::strcmp(kGroups[g].mElements[i].mName, name) != 0) continue;
            group = g;
            index = i;
            return true;
        }
    }
    return false;
}

// A linear search, since ids do not follow group order: id 29 gives group 2, index 1. On failure
// the outputs are unchanged.
bool KVizCharacter::FindCharacterGroupElement(int nodeId, int& group, int& index) {
    for (int g = 0; g < kGroupCount; ++g) {
        for (int i = 0; i < kGroups[g].mCount; ++i) {
            if (kGroups[g].mElements[i].mNodeId != nodeId) continue;
            group = g;
            index = i;
            return true;
        }
    }
    return false;
}

bool KVizCharacter::GetCharacterLinkName(int nodeId, const char*& name) {
    // Answered before the catalogue is searched. The names handed out here and below are static
    // strings that the caller must not free.
    if (nodeId == kReferenceNodeId) {
        name = "Reference";
        return true;
    }
    int group = 0;
    int index = 0;
    if (!FindCharacterGroupElement(nodeId, group, index)) return false;
    name = kGroups[group].mElements[index].mName;
    return true;
}

// ---- input --------------------------------------------------------------------------------------

void KVizCharacter::ConnectInputList(const char* name, KVizObject* object) {
    KVizProperty property = FindProperty(name, true);
    if (!property.IsValid()) return;
    // Earlier sources are dropped first, so the property ends with at most the one new source and
    // GetInputObject has a single answer.
    property.DisconnectAllSrcObject();
    property.ConnectSrcObject(object);
}

void KVizCharacter::SetInput(int inputType, KVizObject* object) {
    // A null object or eInputNone leaves the present input connected, so this call cannot be used
    // to remove an input.
    if (!object || inputType == eInputNone) return;
    // The stated type must match the object's own type code, otherwise nothing is connected. An
    // actor passes only as eInputActor.
    if (InputTypeOf(object->GetObjectTypeCode()) != inputType) return;
    // "SourceObject" is connected for each input type and is the one GetInputObject reads.
    // Characters and control sets are connected a second time under their own property; an actor
    // is not.
    ConnectInputList("SourceObject", object);
    if (inputType == eInputCharacter) ConnectInputList("Character", object);
    if (inputType == eInputControlSet) ConnectInputList("ControlSet", object);
}

// Worked out from the connected object on each call, so there is no stored type that could drift
// from the connection.
int KVizCharacter::GetInputType() const {
    KVizObject* input = GetInputObject();
    return input ? InputTypeOf(input->GetObjectTypeCode()) : eInputNone;
}

KVizObject* KVizCharacter::GetInputObject() const {
    const KVizProperty property = FindProperty("SourceObject", true);
    if (!property.IsValid() || property.GetSrcObjectCount() == 0) return nullptr;
    return property.GetSrcObject();
}

// ---- connections --------------------------------------------------------------------------------

bool KVizCharacter::OnConnectionEvent(const ConnectionEvent& event) {
    // The event is about either the character itself as destination or one of its properties. The
    // first case turns a direct connection into an input; the second keeps link slots and the
    // control set in step.
    if (event.mDst == this) {
        auto* source = KVizAsObject(event.mSrc);
        // Refuses to connect a source that is already connected to the character.
        if (event.mType == eVizAskAddSrc && source && IsConnectedTo(source)) return false;
        if (event.mType == eVizAfterAddSrc) {
            if (auto* plug = dynamic_cast<KVizControlSetPlug*>(source)) {
                // The control set is loaded from the plug before the plug becomes the input.
                if (mControlSet) mControlSet->FromPlug(plug);
                SetInput(eInputControlSet, plug);
            } else if (auto* character = dynamic_cast<KVizCharacter*>(source)) {
                SetInput(eInputCharacter, character);
            }
        }
    } else if (event.mType == eVizAfterAddSrc || event.mType == eVizBeforeRemoveSrc) {
        // Other plugs than properties are neither links nor "ControlSet".
        const auto* property =
            KVizAsObject(event.mDst) ? nullptr : dynamic_cast<const KVizProperty*>(event.mDst);
        // A null property, or one that belongs to no slot, gives -1, and the link handling below
        // is skipped.
        const int id = LinkIdOf(property);
        if (id >= 0) {
            // Sources that are not nodes leave the slot alone. A removal is reported beforehand
            // and passes null, which clears the slot and its back-link.
            if (auto* node = dynamic_cast<KVizNode*>(event.mSrc))
                SetLinkNode(id, event.mType == eVizAfterAddSrc ? node : nullptr);
        }
        // A control-set plug connected as "ControlSet" (no link's name) loads the control set.
        if (id < 0 && property && mControlSet && event.mType == eVizAfterAddSrc) {
            auto* plug = dynamic_cast<KVizControlSetPlug*>(event.mSrc);
            if (plug && property->GetName() == "ControlSet") mControlSet->FromPlug(plug);
        }
    }
    // The base class gets its turn after the slots are up to date, except when a duplicate was
    // refused above.
    return KVizConstraint::OnConnectionEvent(event);
}

// ---- nodes going away ---------------------------------------------------------------------------

void KVizCharacter::ReleaseNodeLink(KVizNode* node, const KVizNodeCharacterLink& link) {
    // Works on the character named in the back-link. Each case first checks that the entry still
    // holds this node, so an outdated back-link cannot clear a slot that has since been given to
    // another node.
    KVizCharacter* character = link.mCharacter;
    if (!node || !character) return;
    KVizControlSet* set = character->mControlSet.get();
    switch (link.mLinkType) {
        case kBackLinkCharacter: {
            if (!ValidNodeId(link.mLinkIndex)) return;
            if (character->mLinks[static_cast<std::size_t>(link.mLinkIndex)].mNode != node) return;
            character->SetLinkNode(link.mLinkIndex, nullptr);
            return;
        }
        case 1: {
            KVizControlSetLinkRecord record;
            if (!set || !set->GetControlSetLink(link.mLinkIndex, &record) || record.mNode != node)
                return;
            // Only the node is cleared; the record was read in full and is written back, so its
            // other fields survive.
            record.mNode = nullptr;
            set->SetControlSetLink(link.mLinkIndex, record);
            return;
        }
        case 2: {
            KVizControlSetEffectorRecord record;
            if (!set || !set->GetEffector(link.mLinkIndex, &record) || record.mNode != node) return;
            // Unlike the control-set link above, the whole effector record returns to its
            // defaults, not just the node.
            set->SetEffector(link.mLinkIndex, KVizControlSetEffectorRecord());
            return;
        }
        case 3: {
            KVizNode* aux = nullptr;
            // The back-link counts auxiliaries from 0 while the control set counts from 1, so
            // sub-index 0 means auxiliary 1.
            if (!set || !set->GetEffectorAux(link.mLinkIndex, &aux, link.mSubIndex + 1) ||
                aux != node)
                return;
            set->SetEffectorAux(link.mLinkIndex, nullptr, link.mSubIndex + 1);
            return;
        }
        default:
            return;
    }
}

// ---- copy ---------------------------------------------------------------------------------------

KVizCharacter& KVizCharacter::CopyFrom(const KVizCharacter& other) {
    // Copying onto itself would only disconnect and reconnect its own input and links.
    if (&other == this) return *this;
    CopyName(&other);
    // If the source has no input, SetInput returns early and this character keeps the one it had.
    SetInput(other.GetInputType(), other.GetInputObject());
    for (int id = 0; id < kNodeIdCount; ++id) {
        const KVizCharacterLinkRecord& link = other.mLinks[static_cast<std::size_t>(id)];
        // Only set slots are copied, so a slot filled here but empty in the source keeps its
        // content. The nodes are shared, not cloned: each gains a back-link to this character, and
        // the slot's property is connected as well.
        if (link.IsSet()) SetCharacterLink(id, link, true);
    }
    mParameters.CopyFrom(other.mParameters);

    // Copied after the input, because connecting a control-set plug as input can load this control
    // set; the source's own records are then written over the result.
    const KVizControlSet& from = other.GetControlSet();
    KVizControlSet& to = GetControlSet();
    to.SetType(from.GetType());
    KVizControlSetLinkRecord fkLink;
    for (int id = 0; id < KVizControlSet::kLinkCount; ++id) {
        // As with the character links, entries the source does not report are left as they are
        // here.
        if (from.GetControlSetLink(id, &fkLink)) to.SetControlSetLink(id, fkLink);
    }
    KVizControlSetEffectorRecord effector;
    for (int id = 0; id < KVizControlSet::kEffectorCount; ++id) {
        if (from.GetEffector(id, &effector)) to.SetEffector(id, effector);
    }
    // Only the first auxiliary of each effector is carried over.
    for (int id = 0; id < KVizControlSet::kEffectorCount; ++id) {
        KVizNode* aux = nullptr;
        if (from.GetEffectorAux(id, &aux, 1)) to.SetEffectorAux(id, aux, 1);
    }
    return *this;
}
