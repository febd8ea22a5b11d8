#pragma once
// KVizConstraint: the base of the constraints, which bind a constrained object to source objects
// with a weight, an on/off switch and switches per axis. The constraints evaluate nothing; they
// carry properties that files save and restore by name.
//
// Each kind is a public object and a property block (an older-layer object it owns, reached as
// its internal object). Its public properties are bound to typed handles from the kind's table;
// those the block provides are found there, the others are made on the public object. The kinds
// live in their own files (kviz_constraint_aim.h and the others).

#include <memory>
#include <vector>

#include "animation/kviz_take_node_container.h"
#include "core/math/kviz_vector.h"
#include "core/object/kviz_class_declare.h"
#include "core/support/kerror_state.h"

class KVizConstraint_internal;

class KVizConstraint : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraint, 13);

    // The type codes GetConstraintType answers.
    enum EConstraintType {
        eUnidentified = 0,
        ePosition = 1,
        eRotation = 2,
        eScale = 3,
        eParent = 4,
        eSingleChainIK = 5,
        eAim = 6,
        eCharacter = 7,
    };

    ~KVizConstraint() override;

    // ---- KVizObject operations ----
    // A base constraint keeps the plain mirror; a kind makes its block while it is built.
    void CreateInternalObject() override;
    // The take-node container's teardown, which takes the block with it.
    void Destruct(bool recursive, bool dependents) override;
    // For clone type 2, a new constraint of the same kind with this one's name, takes, error
    // status and public property values (its own block, no connections); null otherwise and for
    // a base constraint.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    // "Constraint", or the kind's type name.
    KString GetTypeName() const override;
    // One entry, the empty text.
    KStringList GetTypeNameList() const override;
    // The channels of the block's animatable properties, in block order; nothing for a base
    // constraint. Properties made on the public object get none.
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;
    // A property leaving the object leaves the typed handle bound to it invalid.
    void PropertyRemoved(KVizProperty* property) override;

    // ---- constraint operations ----
    virtual int GetConstraintType() const;
    // x, y and z of the offset into the kind's offset vector; nothing for kinds without one.
    virtual void SetOffset(KVizVec4 offset);

    // The objects of one of the kind's object-list properties, in connection order: the sources
    // of a list whose direction is source, the destinations (the constrained objects) of the
    // others. Counts are 0, look-ups null and changes false for a name that is no object list,
    // for a null object and for an index outside 0..count-1.
    int GetConstraintObjectCount(const char* listName) const;
    KVizObject* GetConstraintObject(const char* listName, int index) const;
    bool AddConstraintObject(const char* listName, KVizObject* object);
    bool RemoveConstraintObject(const char* listName, KVizObject* object);

    KErrorState& GetError() { return mError; }
    const KErrorState& GetError() const { return mError; }

    // ---- a kind's table of public properties ----
    // Value kinds of the public properties.
    enum EPublicType { eBoolValue, eEnumValue, eWeightValue, eNumberValue, eVectorValue, eObject };

    // One public property of a kind, in creation order.
    struct PublicRow {
        const char* mName;
        EPublicType mType;
        bool mHasDefault;
        double mDefault[3];  // a bool is set when its first component is not 0
        bool mAnimatable;
    };
    static constexpr PublicRow BoolRow(const char* name, bool value) {
        return {name, eBoolValue, true, {value ? 1.0 : 0.0, 0.0, 0.0}, false};
    }
    // The value is the block's.
    static constexpr PublicRow EnumRow(const char* name) {
        return {name, eEnumValue, false, {0.0, 0.0, 0.0}, false};
    }
    static constexpr PublicRow WeightRow() {
        return {"Weight", eWeightValue, true, {100.0, 0.0, 0.0}, true};
    }
    static constexpr PublicRow NumberRow(const char* name, double value) {
        return {name, eNumberValue, true, {value, 0.0, 0.0}, true};
    }
    static constexpr PublicRow VectorRow(const char* name, double x, double y, double z) {
        return {name, eVectorValue, true, {x, y, z}, true};
    }
    static constexpr PublicRow ObjectRow(const char* name) {
        return {name, eObject, false, {0.0, 0.0, 0.0}, false};
    }

    // What tells the kinds apart.
    struct KindDescription {
        EConstraintType mType;
        const char* mTypeName;
        const char* mOffsetName;  // null: SetOffset does nothing
        const PublicRow* mRows;
        int mRowCount;
    };

protected:
    KVizConstraint(KVizSdkManagerBase* manager, const char* name);

    // The construction of a kind after the base: the block (made by the kind, owned from here
    // on), the default take (its channels built when first reached), the block's name, the block's properties wrapped on the object, then
    // the public table bound, defaulted and flagged. Called once, by the kind's constructor.
    void BuildKind(KVizConstraint_internal* block, const KindDescription& kind);
    // Properties a kind makes on itself once its block is in place, before the takes are made and
    // the block's properties wrapped (so that they come first).
    virtual void CreateKindProperties() {}

    void BuildPendingDefaultTake(KVizTakeNode* takeNode) override;
    bool PendingTakeIgnores(KVizProperty* property) const override;

private:
    // The default take, made when first reached with the channels the block's properties have
    // now.
    void DeferDefaultTake();
    bool HasDeferredChannel(const KProperty* property) const;
    static KVizPropertyDataType DataTypeOf(EPublicType type);
    // A handle of the value type the row holds.
    static std::unique_ptr<KVizProperty> MakeHandle(EPublicType type);
    // Finds or makes the row's property, binds the handle to it, sets its default and flags.
    void BindRow(const PublicRow& row, KVizProperty& handle);
    KVizProperty ListProperty(const char* listName, bool* sources) const;
    bool ChangeConstraintObject(const char* listName, KVizObject* object, bool connect);

    KErrorState mError;
    const KindDescription* mKind = nullptr;
    KVizConstraint_internal* mBlock = nullptr;  // destroyed by Destruct
    // One per row of the kind's table; the object keeps pointers to those it created them for.
    std::vector<std::unique_ptr<KVizProperty>> mHandles;
    // While the default take is pending: the block's properties it gets channels for, by address.
    std::vector<const KProperty*> mDeferredChannels;
};

// The kinds, for callers that know the constraints by this header.
#include "rigging/kviz_constraint_aim.h"
#include "rigging/kviz_constraint_parent.h"
#include "rigging/kviz_constraint_position.h"
#include "rigging/kviz_constraint_rotation.h"
#include "rigging/kviz_constraint_scale.h"
#include "rigging/kviz_constraint_single_chain_ik.h"
