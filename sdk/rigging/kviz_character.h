#pragma once
// KVizCharacter: which scene nodes play which part of a body. The body is a fixed catalogue of
// character node ids (hips, legs, spine, arms, fingers, toes, props, floor contacts...); the
// character holds one link per id, its solver's settings (a property block mirrored into a
// parameter table), a control set and an input. It is a constraint that evaluates nothing.
//
// Every node a character refers to keeps a back-link entry (character, kind, id, sub-index) for
// each slot it fills: kind 0 a character link, 1 a control-set link, 2 an effector, 3 an
// auxiliary effector.

#include <array>
#include <memory>

#include "core/math/kviz_vector.h"
#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_property.h"
#include "core/support/kstring.h"
#include "rigging/kviz_character_parameter_table.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_limits.h"

class KVizCharacter_Internal;
class KVizControlSet;
class KVizNode;
struct KVizNodeCharacterLink;

// The enumerations of the character's property block. Files may hold any int: the types are
// int-based so that every value is one.
enum kCharacterPosture : int { eCharacterBiped = 0, eCharacterQuadruped = 1 };
enum kCharacterRollExtractionMode : int { eCharacterRelative = 0, eCharacterAbsolute = 1 };
enum kCharacterFloorPivot : int {
    eCharacterPivotAuto = 0,
    eCharacterPivotAnkle = 1,
    eCharacterPivotToes = 2
};
enum kCharacterFloorContactType : int {
    eCharacterContactNormal = 0,
    eCharacterContactAnkle = 1,
    eCharacterContactToeBase = 2,
    eCharacterContactHoof = 3,
};
enum kCharacterFingerContactMode : int {
    eCharacterSticky = 0,
    eCharacterSpread = 1,
    eCharacterStickySpread = 2,
};
enum kCharacterHipsTranslationMode : int { eCharacterWorldRigid = 0, eCharacterBodyRigid = 1 };
enum kCharacterAutoUser : int { eCharacterAuto = 0, eCharacterUser = 1 };
enum kCharacterOffAutoUser : int {
    eCharacterOffAutoUserOff = 0,
    eCharacterOffAutoUserAuto = 1,
    eCharacterOffAutoUserUser = 2,
};
enum kCharacterContactBehaviour : int {
    eCharacterNeverSync = 0,
    eCharacterSyncOnKey = 1,
    eCharacterAlwaysSync = 2,
};

// The link of one character node id. Copies take every field except the link property: a
// record keeps the handle of its own slot.
class KVizCharacterLinkRecord {
public:
    KVizCharacterLinkRecord();
    KVizCharacterLinkRecord(const KVizCharacterLinkRecord& other);
    KVizCharacterLinkRecord& operator=(const KVizCharacterLinkRecord& other);
    ~KVizCharacterLinkRecord();

    void Reset();
    // A node or a non-empty template name.
    bool IsSet() const;

    KVizNode* mNode = nullptr;  // not owned
    KString mTemplateName;
    KVizVec4 mOffsetT;
    KVizVec4 mOffsetR;
    KVizVec4 mOffsetS;
    KVizVec4 mParentROffset;
    bool mHasRotSpace = false;  // the fields below are meaningful
    KVizLimits mRLimits;
    KVizVec4 mPreRotation;
    KVizVec4 mPostRotation;
    int mRotationOrder = 0;
    double mAxisLen = 1.0;
    KVizProperty mPropertyLink;  // the character's "%sLink" property of the slot
};

class KVizCharacter : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizCharacter, 8);

    static constexpr int kNodeIdCount = 191;
    static constexpr int kGroupCount = 12;
    static constexpr int kReferenceNodeId = 67;

    // What the input is, by its type code.
    enum EInputType { eInputActor = 0, eInputCharacter = 1, eInputControlSet = 2, eInputNone = 4 };

    ~KVizCharacter() override;

    // ---- links ----
    // False, without change, for an id outside the catalogue. With updateProperty, the slot's
    // "%sLink" property ends with exactly the new node as its source.
    bool SetCharacterLink(int nodeId, const KVizCharacterLinkRecord& link, bool updateProperty);
    // False outside the catalogue and for a link that is not set.
    bool GetCharacterLink(int nodeId, KVizCharacterLinkRecord* link) const;

    // ---- the catalogue (group 0..11, index below the group's count; others answer 0, null or
    // false) ----
    static int GetCharacterGroupCount(int group);
    static int GetCharacterGroupElement(int group, int index);
    static const char* GetCharacterGroupElementName(int group, int index);
    static int GetCharacterGroupElementVersion(int group, int index);
    // The block name files give the group.
    static const char* GetCharacterGroupBlockName(int group);
    // With limit, groups 0 to the group passed in; else all. Case-sensitive.
    static bool FindCharacterGroupElementByName(const char* name, bool limit, int& group,
                                                int& index);
    static bool FindCharacterGroupElement(int nodeId, int& group, int& index);
    // "Reference" for id 67; false for the floor-contact ids and outside the catalogue.
    static bool GetCharacterLinkName(int nodeId, const char*& name);

    // ---- input ----
    // Nothing for a null object or one whose type code does not fit the input type.
    void SetInput(int inputType, KVizObject* object);
    int GetInputType() const;
    KVizObject* GetInputObject() const;

    // ---- parts ----
    KVizControlSet& GetControlSet();
    const KVizControlSet& GetControlSet() const;
    KVizCharacterParameterTable& GetParameterTable() { return mParameters; }
    const KVizCharacterParameterTable& GetParameterTable() const { return mParameters; }

    // Name, input, the set links, the parameters and the control set (type, links, effectors and
    // their first auxiliaries) of the other. Property values are not copied.
    KVizCharacter& CopyFrom(const KVizCharacter& other);
    // Empty name, every link and the control set reset; back-links removed.
    void Reset();

    // A node going away: the slot its back-link names forgets it (a character link keeps its
    // offsets and template name, an effector is emptied). Fit to be the nodes' release hook.
    static void ReleaseNodeLink(KVizNode* node, const KVizNodeCharacterLink& link);

    // ---- object operations ----
    bool OnConnectionEvent(const ConnectionEvent& event) override;
    void Destruct(bool recursive, bool dependents) override;
    // For clone type 2 a new character copied from this one; null otherwise.
    KVizObject* Clone(int cloneType) override;
    KStringList GetTypeNameList() const override;

protected:
    KVizCharacter(KVizSdkManagerBase* manager, const char* name);
    void CreateKindProperties() override;

private:
    friend class KVizCharacter_Internal;

    // A link's node changes: the back-links follow.
    void ChangeLinkNode(int nodeId, KVizNode* from, KVizNode* to);
    // SetCharacterLink of the slot's own record with only its node changed, the property left
    // alone: what the connection events do, without copying the record.
    void SetLinkNode(int nodeId, KVizNode* node);
    void ConnectInputList(const char* name, KVizObject* object);
    // The link of the slot a "%sLink" property stands for; -1 for any other plug.
    int LinkIdOf(const KVizProperty* property) const;

    KErrorState mCharacterError;
    std::array<KVizCharacterLinkRecord, kNodeIdCount> mLinks;
    std::unique_ptr<KVizControlSet> mControlSet;
    KVizCharacterParameterTable mParameters;
    KVizCharacter_Internal* mBlock = nullptr;  // released by the take-node container's destruct
};
