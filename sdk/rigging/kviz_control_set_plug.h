#pragma once
// KVizControlSet: the rig through which a character is driven: forward-kinematics nodes for the
// character's slots and effectors (inverse-kinematics handles), each with auxiliary nodes and
// pinning flags. Every character owns one.
//
// KVizControlSetPlug: the same rig as a scene object, whose properties have the FK and effector
// nodes connected as sources; ToPlug and FromPlug convert between the two.

#include <array>

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_property.h"
#include "core/support/kerror_state.h"
#include "core/support/kstring.h"

class KVizCharacter;
class KVizControlSetPlug;
class KVizControlSetPlug_internal;
class KVizNode;

struct KVizControlSetLinkRecord {
    KVizNode* mNode = nullptr;  // not owned
    KString mTemplateName;

    // A node or a non-empty template name.
    bool IsSet() const { return mNode || !mTemplateName.IsEmpty(); }
    void Reset() {
        mNode = nullptr;
        mTemplateName = "";
    }
};

struct KVizControlSetEffectorRecord {
    KVizNode* mNode = nullptr;  // not owned
    bool mShow = true;
    bool mTActive = false;
    bool mRActive = false;
    bool mCandidateTActive = false;
    bool mCandidateRActive = false;

    void Reset() { *this = KVizControlSetEffectorRecord(); }
};

class KVizControlSet {
public:
    static constexpr int kLinkCount = 191;
    static constexpr int kEffectorCount = 44;
    static constexpr int kAuxCount = 14;  // auxiliary indexes 1 to 14

    // The system gives the type's values no names.
    enum EType : int { eNone = 0 };

    explicit KVizControlSet(KVizCharacter* owner);
    // Resets once more, removing any back-link left.
    ~KVizControlSet();
    KVizControlSet(const KVizControlSet&) = delete;
    KVizControlSet& operator=(const KVizControlSet&) = delete;

    KVizCharacter* GetOwner() const { return mOwner; }
    void SetType(int type) { mType = type; }
    int GetType() const { return mType; }
    void SetUseAxis(bool useAxis) { mUseAxis = useAxis; }
    bool GetUseAxis() const { return mUseAxis; }
    void SetLockTransform(bool lock) { mLockTransform = lock; }
    bool GetLockTransform() const { return mLockTransform; }
    void SetLock3DPick(bool lock) { mLock3DPick = lock; }
    bool GetLock3DPick() const { return mLock3DPick; }

    // Setters answer false, without change, for an id (or auxiliary index) out of range; getters
    // also for a slot that is not set.
    bool SetControlSetLink(int nodeId, const KVizControlSetLinkRecord& link);
    bool GetControlSetLink(int nodeId, KVizControlSetLinkRecord* link) const;
    // A record without a node empties the effector (presets are not applied again).
    bool SetEffector(int effectorId, const KVizControlSetEffectorRecord& effector);
    bool GetEffector(int effectorId, KVizControlSetEffectorRecord* effector) const;
    // The effector's record whether or not it has a node (the writers save the flags of every
    // effector); an empty record outside 0..43.
    const KVizControlSetEffectorRecord& GetEffectorRecord(int effectorId) const;
    bool SetEffectorAux(int effectorId, KVizNode* node, int auxIndex);
    bool GetEffectorAux(int effectorId, KVizNode** node, int auxIndex) const;

    // Null outside 0..43.
    static const char* GetEffectorName(int effectorId);
    // -1 for none; case-sensitive.
    static int GetEffectorIndex(const char* name);

    // Type 0, locks off, every slot emptied (back-links removed), presets applied; the use-axis
    // flag is kept.
    void Reset();
    void ToPlug(KVizControlSetPlug* plug) const;
    void FromPlug(KVizControlSetPlug* plug);

private:
    void ApplyPresets();
    void AddBackLink(KVizNode* node, int kind, int id, int subIndex) const;
    void RemoveBackLink(KVizNode* node, int kind, int id, int subIndex) const;

    KVizCharacter* mOwner;
    int mType = 0;
    bool mUseAxis = true;
    bool mLockTransform = false;
    bool mLock3DPick = false;
    std::array<KVizControlSetLinkRecord, kLinkCount> mLinks;
    std::array<KVizControlSetEffectorRecord, kEffectorCount> mEffectors;
    std::array<std::array<KVizNode*, kAuxCount>, kEffectorCount> mAux{};
};

class KVizControlSetPlug : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizControlSetPlug, 12);

    ~KVizControlSetPlug() override;

    // "ControlSetType" and "UseAxis".
    void SetControlSetType(int type);
    int GetControlSetType() const;
    void SetUseAxis(bool useAxis);
    bool GetUseAxis() const;
    // The link properties (one per named node id, in id order) and the effector properties (one
    // per effector, in id order); invalid handles past the ends.
    int GetLinkPropertyCount() const;
    KVizProperty GetLinkProperty(int index) const;
    int GetEffectorPropertyCount() const;
    KVizProperty GetEffectorProperty(int index) const;

    KErrorState& GetError() { return mError; }

    // ---- object operations ----
    // The plug's block is made with it; no plain mirror besides.
    void CreateInternalObject() override;
    void Destruct(bool recursive, bool dependents) override;
    // For clone type 2, a new plug with this one's name, takes, error status and the two values;
    // null otherwise.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;

protected:
    KVizControlSetPlug(KVizSdkManagerBase* manager, const char* name);

private:
    KErrorState mError;
    KVizControlSetPlug_internal* mBlock =
        nullptr;  // released by the take-node container's destruct
};
