#pragma once
// The property blocks of the constraints: older-layer objects that hold each kind's bool,
// enumeration and object-list properties and its animatable values. For the SDK's own sources
// only.
//
// Each kind's block is declared from one row list, TREVANE_CONSTRAINT_<KIND>_ROWS(X), in which
// every row reads X(Kind, Ident, "Name", Type, A, B) in registration order:
//   Bool:  a bool, false at construction;                       Type, A, B unused
//   Enum:  an int of enumeration Type;                          A item texts, B initial value
//   List:  an object list;                                      A maximum count, B direction
//   Value: a value made on the block, animatable;               A data type, B initial value
// From that list the macros below give the block its members, one virtual setter and getter per
// bool and enumeration (setter first), the value callbacks and the registration.

#include <cstddef>
#include <iterator>

#include "animation/kviz_take_node_container_internal.h"
#include "core/plug/kproperty_list.h"
#include "core/plug/kproperty_template.h"
#include "rigging/kviz_constraint_aim.h"
#include "rigging/kviz_constraint_single_chain_ik.h"

class KDataType;

// An object list that keeps the maximum count it was declared with and its direction. The
// maximum is reported, not enforced.
class KVizConstraintObjectList : public KPropertyObjectList {
public:
    static constexpr int kUnlimited = -1;
    enum EDirection { eSource, eDestination };

    int GetMaxCount() const { return mMaxCount; }
    EDirection GetDirection() const { return mDirection; }
    void Declare(int maxCount, EDirection direction) {
        mMaxCount = maxCount;
        mDirection = direction;
    }

private:
    int mMaxCount = kUnlimited;
    EDirection mDirection = eSource;
};

// The base of the constraints' blocks: the class identity, and the registration steps the rows
// expand to.
class KVizConstraint_internal : public KVizTakeNodeContainer_internal {
public:
    static TypeInfo& GetTypeRecord();

    explicit KVizConstraint_internal(KVizObject* owner);
    ~KVizConstraint_internal() override;
    TypeInfo* GetClassTypeInfo() const override;

    // The object list of that name; null when the block has none.
    KVizConstraintObjectList* FindObjectList(const char* name) const;

protected:
    // Closes the block before its embedded properties go; every kind's destructor calls it.
    void CloseEmbedded();
    void RegisterBool(KPropertyTemplate<bool>& member, const char* name,
                      KPropertyTemplate<bool>::Getter getter,
                      KPropertyTemplate<bool>::Setter setter);
    // The member, bound already, typed as an enumeration with its item texts.
    void RegisterEnum(KProperty& member, KPropertyEnumNameCallback items);
    void RegisterObjectList(KVizConstraintObjectList& list, const char* name, int maxCount,
                            KVizConstraintObjectList::EDirection direction);
    // A property of the data type made on the block, animatable and marked animated, holding
    // initial in each of its components.
    void RegisterValue(const char* name, const char* dataType, double initial);
};

// The text of an enumeration value from a list of texts; null outside the list.
template <std::size_t Count, const char* const (&Texts)[Count]>
const char* KVizConstraintEnumText(KPlug* /*owner*/, int index, int /*sameIndex*/,
                                   KProperty* /*property*/) {
    return index >= 0 && static_cast<std::size_t>(index) < Count ? Texts[index] : nullptr;
}

// ---- the expansions of one row ----

#define TREVANE_CONSTRAINT_MEMBER(Kind, Ident, Name, Type, A, B) \
    TREVANE_CONSTRAINT_MEMBER_##Kind(Ident, Type)
#define TREVANE_CONSTRAINT_MEMBER_Bool(Ident, Type) KPropertyTemplate<bool> m##Ident;
#define TREVANE_CONSTRAINT_MEMBER_Enum(Ident, Type) KPropertyTemplate<Type> m##Ident;
#define TREVANE_CONSTRAINT_MEMBER_List(Ident, Type) KVizConstraintObjectList m##Ident;
#define TREVANE_CONSTRAINT_MEMBER_Value(Ident, Type)

#define TREVANE_CONSTRAINT_ACCESSOR(Kind, Ident, Name, Type, A, B) \
    TREVANE_CONSTRAINT_ACCESSOR_##Kind(Ident)
#define TREVANE_CONSTRAINT_ACCESSOR_Bool(Ident) \
    virtual void Set##Ident(bool value);        \
    virtual bool Get##Ident();
#define TREVANE_CONSTRAINT_ACCESSOR_Enum(Ident) \
    virtual void Set##Ident(int value);         \
    virtual int Get##Ident();
#define TREVANE_CONSTRAINT_ACCESSOR_List(Ident)
#define TREVANE_CONSTRAINT_ACCESSOR_Value(Ident)

// The accessors hold the value in the member itself.
#define TREVANE_CONSTRAINT_ACCESSOR_BODY(Kind, Ident, Name, Type, A, B) \
    TREVANE_CONSTRAINT_ACCESSOR_BODY_##Kind(Ident, Type)
#define TREVANE_CONSTRAINT_ACCESSOR_BODY_Bool(Ident, Type) \
    void Block::Set##Ident(bool value) {                   \
        m##Ident.GetStoredValue() = value;                 \
    }                                                      \
    bool Block::Get##Ident() {                             \
        return m##Ident.GetStoredValue();                  \
    }
#define TREVANE_CONSTRAINT_ACCESSOR_BODY_Enum(Ident, Type)    \
    void Block::Set##Ident(int value) {                       \
        m##Ident.GetStoredValue() = static_cast<Type>(value); \
    }                                                         \
    int Block::Get##Ident() {                                 \
        return static_cast<int>(m##Ident.GetStoredValue());   \
    }
#define TREVANE_CONSTRAINT_ACCESSOR_BODY_List(Ident, Type)
#define TREVANE_CONSTRAINT_ACCESSOR_BODY_Value(Ident, Type)

// Value callbacks: static members of the block, through its virtual accessors.
#define TREVANE_CONSTRAINT_CALLBACK(Kind, Ident, Name, Type, A, B) \
    TREVANE_CONSTRAINT_CALLBACK_##Kind(Ident, Type)
#define TREVANE_CONSTRAINT_CALLBACK_Bool(Ident, Type) \
    static bool Get##Ident##Value(KPlug* owner);      \
    static void Set##Ident##Value(KPlug* owner, const bool& value);
#define TREVANE_CONSTRAINT_CALLBACK_Enum(Ident, Type) \
    static Type Get##Ident##Value(KPlug* owner);      \
    static void Set##Ident##Value(KPlug* owner, const Type& value);
#define TREVANE_CONSTRAINT_CALLBACK_List(Ident, Type)
#define TREVANE_CONSTRAINT_CALLBACK_Value(Ident, Type)

#define TREVANE_CONSTRAINT_CALLBACK_BODY(Kind, Ident, Name, Type, A, B) \
    TREVANE_CONSTRAINT_CALLBACK_BODY_##Kind(Ident, Type)
#define TREVANE_CONSTRAINT_CALLBACK_BODY_Bool(Ident, Type)           \
    bool Block::Get##Ident##Value(KPlug* owner) {                    \
        return static_cast<Block*>(owner)->Get##Ident();             \
    }                                                                \
    void Block::Set##Ident##Value(KPlug* owner, const bool& value) { \
        static_cast<Block*>(owner)->Set##Ident(value);               \
    }
#define TREVANE_CONSTRAINT_CALLBACK_BODY_Enum(Ident, Type)                  \
    Type Block::Get##Ident##Value(KPlug* owner) {                           \
        return static_cast<Type>(static_cast<Block*>(owner)->Get##Ident()); \
    }                                                                       \
    void Block::Set##Ident##Value(KPlug* owner, const Type& value) {        \
        static_cast<Block*>(owner)->Set##Ident(static_cast<int>(value));    \
    }
#define TREVANE_CONSTRAINT_CALLBACK_BODY_List(Ident, Type)
#define TREVANE_CONSTRAINT_CALLBACK_BODY_Value(Ident, Type)

#define TREVANE_CONSTRAINT_REGISTER(Kind, Ident, Name, Type, A, B) \
    TREVANE_CONSTRAINT_REGISTER_##Kind(Ident, Name, Type, A, B)
#define TREVANE_CONSTRAINT_REGISTER_Bool(Ident, Name, Type, A, B) \
    RegisterBool(m##Ident, Name, &Get##Ident##Value, &Set##Ident##Value);
#define TREVANE_CONSTRAINT_REGISTER_Enum(Ident, Name, Type, A, B)      \
    m##Ident.Init(Name, this, &Get##Ident##Value, &Set##Ident##Value); \
    RegisterEnum(m##Ident, &KVizConstraintEnumText<std::size(A), A>);  \
    m##Ident.GetStoredValue() = static_cast<Type>(B);
#define TREVANE_CONSTRAINT_REGISTER_List(Ident, Name, Type, A, B) \
    RegisterObjectList(m##Ident, Name, A, KVizConstraintObjectList::B);
#define TREVANE_CONSTRAINT_REGISTER_Value(Ident, Name, Type, A, B) RegisterValue(Name, A, B);

// ---- a kind's block from its rows ----

// The declaration, in this header.
#define TREVANE_CONSTRAINT_BLOCK(Block, ROWS)        \
    class Block : public KVizConstraint_internal {   \
    public:                                          \
        static TypeInfo& GetTypeRecord();            \
        explicit Block(KVizObject* owner);           \
        ~Block() override;                           \
        TypeInfo* GetClassTypeInfo() const override; \
        ROWS(TREVANE_CONSTRAINT_ACCESSOR)            \
                                                     \
    private:                                         \
        ROWS(TREVANE_CONSTRAINT_CALLBACK)            \
        ROWS(TREVANE_CONSTRAINT_MEMBER)              \
    }

// The definitions, in the kind's source, where the enumerations' text lists are in scope.
#define TREVANE_CONSTRAINT_BLOCK_IMPLEMENT(BlockClass, ROWS)                     \
    KPlug::TypeInfo& BlockClass::GetTypeRecord() {                               \
        static KPlug::TypeInfo& record = KVizConstraintBlockRecord(#BlockClass); \
        return record;                                                           \
    }                                                                            \
    KPlug::TypeInfo* BlockClass::GetClassTypeInfo() const {                      \
        return &GetTypeRecord();                                                 \
    }                                                                            \
    BlockClass::BlockClass(KVizObject* owner) : KVizConstraint_internal(owner) { \
        GetTypeRecord();                                                         \
        ROWS(TREVANE_CONSTRAINT_REGISTER)                                        \
    }                                                                            \
    BlockClass::~BlockClass() {                                                  \
        CloseEmbedded();                                                         \
    }                                                                            \
    using Block = BlockClass;                                                    \
    ROWS(TREVANE_CONSTRAINT_CALLBACK_BODY)                                       \
    ROWS(TREVANE_CONSTRAINT_ACCESSOR_BODY)                                       \
    static_assert(true, "")

// The load-time record of a block class, registered with its parents when not yet.
KPlug::TypeInfo& KVizConstraintBlockRecord(const char* name);

// ---- the kinds' rows ----

#define TREVANE_CONSTRAINT_AIM_ROWS(X)                                                      \
    X(List, AimAtObject, "Aim At Object", _, KVizConstraintObjectList::kUnlimited, eSource) \
    X(List, ConstrainedObject, "Constrained Object", _, 1, eDestination)                    \
    X(List, WorldUpObject, "World Up Object", _, 1, eSource)                                \
    X(Enum, WorldUpType, "WorldUpType", KVizConstraintAim::EAimConstraintWoldUpType,        \
      kWorldUpTypeTexts, 0)

#define TREVANE_CONSTRAINT_SINGLE_CHAIN_IK_ROWS(X)                                                \
    X(Bool, Active, "Active", _, _, _)                                                            \
    X(Bool, Lock, "Lock", _, _, _)                                                                \
    X(List, FirstJoint, "First Joint", _, 1, eDestination)                                        \
    X(List, EndJoint, "End Joint", _, 1, eDestination)                                            \
    X(List, Effector, "Effector", _, 1, eSource)                                                  \
    X(List, PoleVectorObject, "Pole Vector Object", _, KVizConstraintObjectList::kUnlimited,      \
      eSource)                                                                                    \
    X(Enum, SolverType, "SolverType", KVizConstraintSingleChainIK::ESolverType, kSolverTypeTexts, \
      1)                                                                                          \
    X(Enum, PoleVectorType, "PoleVectorType", KVizConstraintSingleChainIK::EPoleVectorType,       \
      kPoleVectorTypeTexts, 0)                                                                    \
    X(Enum, EvaluateTSAnim, "EvaluateTSAnim", KVizConstraintSingleChainIK::EEvalTS, kEvalTSTexts, \
      0)                                                                                          \
    X(Value, PoleVector, "PoleVector", _, "Vector", 0.0)                                          \
    X(Value, Twist, "Twist", _, "Number", 0.0)                                                    \
    X(Value, Weight, "Weight", _, "Weight", 100.0)

#define TREVANE_CONSTRAINT_PARENT_ROWS(X)                                                \
    X(Bool, Active, "Active", _, _, _)                                                   \
    X(Bool, Lock, "Lock", _, _, _)                                                       \
    X(List, ConstrainedObject, "Constrained object (Child)", _, 1, eDestination)         \
    X(List, Source, "Source (Parent)", _, KVizConstraintObjectList::kUnlimited, eSource) \
    X(Bool, AffectTranslationX, "AffectTranslationX", _, _, _)                           \
    X(Bool, AffectTranslationY, "AffectTranslationY", _, _, _)                           \
    X(Bool, AffectTranslationZ, "AffectTranslationZ", _, _, _)                           \
    X(Bool, AffectRotationX, "AffectRotationX", _, _, _)                                 \
    X(Bool, AffectRotationY, "AffectRotationY", _, _, _)                                 \
    X(Bool, AffectRotationZ, "AffectRotationZ", _, _, _)                                 \
    X(Bool, AffectScalingX, "AffectScalingX", _, _, _)                                   \
    X(Bool, AffectScalingY, "AffectScalingY", _, _, _)                                   \
    X(Bool, AffectScalingZ, "AffectScalingZ", _, _, _)                                   \
    X(Value, Weight, "Weight", _, "Weight", 100.0)

// Position, rotation and scale differ only in the name of their offset vector.
#define TREVANE_CONSTRAINT_CHANNEL_ROWS(X, OffsetName)                          \
    X(Bool, Active, "Active", _, _, _)                                          \
    X(Bool, Lock, "Lock", _, _, _)                                              \
    X(List, ConstrainedObject, "Constrained Object", _, 1, eDestination)        \
    X(List, Source, "Source", _, KVizConstraintObjectList::kUnlimited, eSource) \
    X(Bool, AffectX, "AffectX", _, _, _)                                        \
    X(Bool, AffectY, "AffectY", _, _, _)                                        \
    X(Bool, AffectZ, "AffectZ", _, _, _)                                        \
    X(Value, Offset, OffsetName, _, "Vector", 0.0)                              \
    X(Value, Weight, "Weight", _, "Weight", 100.0)
#define TREVANE_CONSTRAINT_POSITION_ROWS(X) TREVANE_CONSTRAINT_CHANNEL_ROWS(X, "Translation")
#define TREVANE_CONSTRAINT_ROTATION_ROWS(X) TREVANE_CONSTRAINT_CHANNEL_ROWS(X, "Rotation")
#define TREVANE_CONSTRAINT_SCALE_ROWS(X) TREVANE_CONSTRAINT_CHANNEL_ROWS(X, "Scaling")

TREVANE_CONSTRAINT_BLOCK(KVizConstraintAim_internal, TREVANE_CONSTRAINT_AIM_ROWS);
TREVANE_CONSTRAINT_BLOCK(KVizConstraintSingleChainIK_internal,
                         TREVANE_CONSTRAINT_SINGLE_CHAIN_IK_ROWS);
TREVANE_CONSTRAINT_BLOCK(KVizConstraintParent_internal, TREVANE_CONSTRAINT_PARENT_ROWS);
TREVANE_CONSTRAINT_BLOCK(KVizConstraintPosition_internal, TREVANE_CONSTRAINT_POSITION_ROWS);
TREVANE_CONSTRAINT_BLOCK(KVizConstraintRotation_internal, TREVANE_CONSTRAINT_ROTATION_ROWS);
TREVANE_CONSTRAINT_BLOCK(KVizConstraintScale_internal, TREVANE_CONSTRAINT_SCALE_ROWS);

// A position, rotation or scale constraint: its public table (every property the block's, the
// values here replacing the block's initial ones), its block and its construction.
#define TREVANE_CONSTRAINT_CHANNEL_IMPLEMENT(Class, ROWS, TypeCode, TypeName, OffsetName)         \
    namespace {                                                                                   \
    constexpr KVizConstraint::PublicRow k##Class##Rows[] = {                                      \
        KVizConstraint::BoolRow("Lock", false),                                                   \
        KVizConstraint::BoolRow("Active", true),                                                  \
        KVizConstraint::BoolRow("AffectX", true),                                                 \
        KVizConstraint::BoolRow("AffectY", true),                                                 \
        KVizConstraint::BoolRow("AffectZ", true),                                                 \
        KVizConstraint::VectorRow(OffsetName, 0.0, 0.0, 0.0),                                     \
        KVizConstraint::WeightRow(),                                                              \
        KVizConstraint::ObjectRow("Constrained Object"),                                          \
        KVizConstraint::ObjectRow("Source"),                                                      \
    };                                                                                            \
    constexpr KVizConstraint::KindDescription k##Class##Kind = {                                  \
        KVizConstraint::TypeCode, TypeName, OffsetName, k##Class##Rows,                           \
        static_cast<int>(std::size(k##Class##Rows))};                                             \
    }                                                                                             \
    TREVANE_CONSTRAINT_BLOCK_IMPLEMENT(Class##_internal, ROWS);                                   \
    TREVANE_VIZ_CLASS_IMPLEMENT(Class)                                                            \
    Class::Class(KVizSdkManagerBase* manager, const char* name) : KVizConstraint(manager, name) { \
        BuildKind(new Class##_internal(this), k##Class##Kind);                                    \
    }                                                                                             \
    static_assert(true, "")
