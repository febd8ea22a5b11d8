// The constraints: identities, the defaults of every public property, enumerations, object lists,
// channels, offsets, parent per-source offsets and clones.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/kfcurve_node.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_constraint.h"
#include "rigging/kviz_constraint_internal.h"
#include "scene/kviz_node.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Checks constraints from two sides: the public object with its properties and takes, and the
// internal block behind it. Make builds one from a numeric kind code, Block reaches its block, and
// the tests write on one side and read on the other, or compare both with tables of expected
// values. Later tests follow object links, offset vectors, clones and the take that holds the
// animation channels. Make leaves its result registered with the manager, so constraints gather
// there during a test unless the test destroys them; checks that count objects therefore compare
// with a count taken just before.
class KVizConstraintTest : public KVizSceneTest {
protected:
    // The null check uses EXPECT, which records the failure but does not end the test, so a failed
    // creation still returns null to the caller. The default name may repeat freely: one test
    // often holds many constraints called C.
    KVizConstraint* Make(int type, const char* name = "C") {
        KVizConstraint* constraint = mManager->CreateKVizConstraint(name, type);
        EXPECT_NE(constraint, nullptr) << "type " << type;
        return constraint;
    }

    // The cast gives null when the internal object is not a constraint block. The test of the
    // plain base constraint relies on this: there the internal object exists, but Block returns
    // null.
    static KVizConstraint_internal* Block(const KVizConstraint* constraint) {
        return dynamic_cast<KVizConstraint_internal*>(constraint->GetInternalObjectImpl());
    }

    // The names of the channels directly under the root of a take.
    static std::vector<std::string> Channels(KVizTakeNode* take) {
        // A null take and a take without a root both give an empty list instead of failing. Names
        // are kept in the order of the root's children, so comparing the result with a table also
        // checks the channel order.
        std::vector<std::string> names;
        KFCurveNode* root = take ? take->GetKFCurveNode() : nullptr;
        for (int i = 0; root && i < root->GetCount(); ++i) names.push_back(root->Get(i)->GetName());
        return names;
    }

    static void ExpectVector(const KVizProperty& property, double x, double y, double z) {
        // Starting from -1 keeps a read that writes nothing from passing as the zero vector, which
        // is the expected default of several properties.
        double v[3] = {-1, -1, -1};
        property.GetDouble3(v[0], v[1], v[2]);
        EXPECT_EQ(v[0], x);
        EXPECT_EQ(v[1], y);
        EXPECT_EQ(v[2], z);
    }
};

// ---- identities ---------------------------------------------------------------------------------

TEST_F(KVizConstraintTest, EveryKindHasItsTypeCodeTypeNameAndBlock) {
    // Each row is checked in three stages on one new constraint: the identity of the public
    // object, the identity of its block, and the take it starts with. A new kind needs a row here
    // with its code, type name, block record and class.
    struct Case {
        int mType;
        const char* mTypeName;
        const char* mBlockRecord;
        KClassId* mClass;
    };
    const Case kCases[] = {
        {1, "Position From Positions", "KVizConstraintPosition_internal",
         &KVizConstraintPosition::ClassId},
        {2, "Rotation From Rotations", "KVizConstraintRotation_internal",
         &KVizConstraintRotation::ClassId},
        {3, "Scale From Scales", "KVizConstraintScale_internal", &KVizConstraintScale::ClassId},
        {4, "Parent-Child", "KVizConstraintParent_internal", &KVizConstraintParent::ClassId},
        {5, "Single Chain IK", "KVizConstraintSingleChainIK_internal",
         &KVizConstraintSingleChainIK::ClassId},
        {6, "Aim", "KVizConstraintAim_internal", &KVizConstraintAim::ClassId},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mTypeName);
        KVizConstraint* constraint = Make(c.mType, "Rig");
        ASSERT_NE(constraint, nullptr);
        // The table holds pointers to the class ids, so the pointer is followed and the ids
        // themselves are compared, not their addresses.
        EXPECT_EQ(constraint->GetRuntimeClassId(), *c.mClass);
        EXPECT_EQ(constraint->GetConstraintType(), c.mType);
        EXPECT_STREQ(constraint->GetTypeName().Buffer(), c.mTypeName);
        EXPECT_EQ(constraint->GetObjectTypeCode(), 13);
        EXPECT_STREQ(constraint->GetNameWithPrefix().Buffer(), "Constraint::Rig");
        const KStringList names = constraint->GetTypeNameList();
        ASSERT_EQ(names.GetCount(), 1);
        // The type name list holds one entry even though its text is empty. This is separate from
        // GetTypeName, which returns the readable name of the kind.
        EXPECT_STREQ(names.GetStringAt(0), "");

        KVizConstraint_internal* block = Block(constraint);
        ASSERT_NE(block, nullptr);
        EXPECT_STREQ(block->GetClassTypeInfo()->mName, c.mBlockRecord);
        // The record name checked above is particular to the kind, while this asks whether the
        // block also counts as the common base block. Code that handles blocks through the base
        // type depends on the second.
        EXPECT_TRUE(block->IsA(*KVizConstraint_internal::GetTypeRecord().mTypeId));
        EXPECT_EQ(block->GetOwner(), constraint);
        EXPECT_STREQ(block->GetName(), "Rig");
        // The object and plug views of the internals must lead to the same block; two different
        // pointers would mean that the connections and the values live in different places.
        EXPECT_EQ(constraint->GetInternalPlugImpl(), block);

        ASSERT_EQ(constraint->GetTakeNodeCount(), 1);
        EXPECT_STREQ(constraint->GetTakeNodeName(0), "Default");
        EXPECT_EQ(constraint->GetCurrentTakeNodeIndex(), 0);
        // An error id of -1 is the state before any error was set. Id 0 is already a real entry,
        // with the text "Error", so zero cannot be used to mean that nothing went wrong.
        EXPECT_EQ(constraint->GetError().GetLastErrorID(), -1);
    }
}

TEST_F(KVizConstraintTest, BaseConstraintIsTypeZeroAndDoesNotClone) {
    // The base class has to be created through its class id, because CreateKVizConstraint returns
    // null for type 0.
    auto* constraint =
        dynamic_cast<KVizConstraint*>(mManager->CreateObject(KVizConstraint::ClassId, "Plain"));
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(constraint->GetConstraintType(), 0);
    EXPECT_STREQ(constraint->GetTypeName().Buffer(), "Constraint");
    EXPECT_EQ(constraint->GetObjectTypeCode(), 13);
    EXPECT_NE(constraint->GetInternalObjectImpl(), nullptr);
    EXPECT_EQ(Block(constraint), nullptr);
    EXPECT_EQ(constraint->GetPropertyCount(), 0);
    // Without a constraint block there is no offset to write and no list to count. Both calls must
    // still be harmless: the first changes nothing and the second answers 0.
    constraint->SetOffset(KVizVec4(1, 2, 3, 4));
    EXPECT_EQ(constraint->GetConstraintObjectCount("Source"), 0);

    // The count is taken before the refused clone and compared after it, so an object that was
    // created and then abandoned would show up even though the call returned null.
    const int objects = mManager->GetObjectCount();
    EXPECT_EQ(constraint->Clone(2), nullptr);
    EXPECT_EQ(mManager->GetObjectCount(), objects);
    // The error table has the one text.
    constraint->GetError().SetLastError(0);
    EXPECT_STREQ(constraint->GetError().GetLastErrorString(), "Error");
}

TEST_F(KVizConstraintTest, ManagerCreatesNothingOutsideTheKindCodes) {
    // The values sit on both sides of the accepted range 1 to 6. Zero is refused here although the
    // base constraint reports it as its own type.
    for (int type : {-1, 0, 7, 8}) EXPECT_EQ(mManager->CreateKVizConstraint("None", type), nullptr);
    EXPECT_EQ(mManager->GetObjectCount(KVizConstraint::ClassId), 0);
}

// ---- defaults -----------------------------------------------------------------------------------

// What a new constraint holds in one public property.
struct DefaultRow {
    int mType;
    const char* mName;
    // This text is also what selects the reader in the test: Bool, Enum and Vector each have their
    // own, object rows have no value to read, and the remaining types are read as one double.
    const char* mDataType;
    double mValue[3];  // a bool or an enumeration in the first component
    // Compared with two flags, eAnimatable and eAnimated: a new constraint must have both set or
    // both clear for a given property.
    bool mAnimatable;
};

// Boolean defaults are stored as doubles because all rows share one value array; the test turns
// them back by comparing the first component with 0.
constexpr double T = 1.0;
constexpr double F = 0.0;

// The table must be complete for each kind, because the number of rows of a kind is also its
// expected property count. Aim has 14 rows, so a fifteenth public property on it fails the test
// until a row is added here.
const DefaultRow kDefaults[] = {
    // aim
    {6, "Active", "Bool", {T}, false},
    {6, "Lock", "Bool", {F}, false},
    {6, "Weight", "Weight", {100.0}, true},
    {6, "RotationOffset", "Vector", {0, 0, 0}, true},
    {6, "Aim At Object", "object", {}, false},
    {6, "Constrained Object", "object", {}, false},
    {6, "WorldUpType", "Enum", {0}, false},
    {6, "World Up Object", "object", {}, false},
    {6, "WorldUpVector", "Vector", {0, 1, 0}, true},
    {6, "UpVector", "Vector", {0, 1, 0}, true},
    {6, "AimVector", "Vector", {1, 0, 0}, true},
    {6, "AffectX", "Bool", {T}, false},
    {6, "AffectY", "Bool", {T}, false},
    {6, "AffectZ", "Bool", {T}, false},
    // single-chain IK
    {5, "Active", "Bool", {T}, false},
    {5, "Lock", "Bool", {F}, false},
    {5, "First Joint", "object", {}, false},
    {5, "End Joint", "object", {}, false},
    {5, "Effector", "object", {}, false},
    {5, "Pole Vector Object", "object", {}, false},
    {5, "SolverType", "Enum", {1}, false},
    {5, "PoleVectorType", "Enum", {0}, false},
    {5, "EvaluateTSAnim", "Enum", {0}, false},
    {5, "PoleVector", "Vector", {0, 1, 0}, true},
    {5, "Twist", "Number", {0.0}, true},
    {5, "Weight", "Weight", {100.0}, true},
    // parent
    {4, "Active", "Bool", {T}, false},
    {4, "Lock", "Bool", {F}, false},
    {4, "Constrained object (Child)", "object", {}, false},
    {4, "Source (Parent)", "object", {}, false},
    {4, "AffectTranslationX", "Bool", {T}, false},
    {4, "AffectTranslationY", "Bool", {T}, false},
    {4, "AffectTranslationZ", "Bool", {T}, false},
    {4, "AffectRotationX", "Bool", {T}, false},
    {4, "AffectRotationY", "Bool", {T}, false},
    {4, "AffectRotationZ", "Bool", {T}, false},
    {4, "AffectScalingX", "Bool", {F}, false},
    {4, "AffectScalingY", "Bool", {F}, false},
    {4, "AffectScalingZ", "Bool", {F}, false},
    {4, "Weight", "Weight", {100.0}, true},
    // position
    {1, "Active", "Bool", {T}, false},
    {1, "Lock", "Bool", {F}, false},
    {1, "Constrained Object", "object", {}, false},
    {1, "Source", "object", {}, false},
    {1, "AffectX", "Bool", {T}, false},
    {1, "AffectY", "Bool", {T}, false},
    {1, "AffectZ", "Bool", {T}, false},
    {1, "Translation", "Vector", {0, 0, 0}, true},
    {1, "Weight", "Weight", {100.0}, true},
    // rotation
    {2, "Active", "Bool", {T}, false},
    {2, "Lock", "Bool", {F}, false},
    {2, "Constrained Object", "object", {}, false},
    {2, "Source", "object", {}, false},
    {2, "AffectX", "Bool", {T}, false},
    {2, "AffectY", "Bool", {T}, false},
    {2, "AffectZ", "Bool", {T}, false},
    {2, "Rotation", "Vector", {0, 0, 0}, true},
    {2, "Weight", "Weight", {100.0}, true},
    // scale: the offset starts at 0 like the others
    {3, "Active", "Bool", {T}, false},
    {3, "Lock", "Bool", {F}, false},
    {3, "Constrained Object", "object", {}, false},
    {3, "Source", "object", {}, false},
    {3, "AffectX", "Bool", {T}, false},
    {3, "AffectY", "Bool", {T}, false},
    {3, "AffectZ", "Bool", {T}, false},
    {3, "Scaling", "Vector", {0, 0, 0}, true},
    {3, "Weight", "Weight", {100.0}, true},
};

TEST_F(KVizConstraintTest, NewConstraintsHoldTheirDefaults) {
    // Indexed directly by the type code, so it has seven slots for the codes 1 to 6 and slot 0
    // stays unused.
    int rowsOfType[7] = {};
    for (const DefaultRow& row : kDefaults) {
        SCOPED_TRACE(std::to_string(row.mType) + " " + row.mName);
        ++rowsOfType[row.mType];
        // A new constraint is made for each row, so reading one property cannot influence the
        // default seen in the next.
        KVizConstraint* constraint = Make(row.mType);
        ASSERT_NE(constraint, nullptr);
        const KVizProperty property = constraint->FindProperty(row.mName, true);
        ASSERT_TRUE(property.IsValid());
        EXPECT_STREQ(property.GetPropertyDataType().GetName(), row.mDataType);
        EXPECT_EQ(property.GetFlag(KVizProperty::eAnimatable), row.mAnimatable);
        EXPECT_EQ(property.GetFlag(KVizProperty::eAnimated), row.mAnimatable);
        // Copied into a std::string so that the comparisons below compare the text; comparing two
        // character pointers would compare addresses.
        const std::string type = row.mDataType;
        if (type == "Bool") {
            EXPECT_EQ(property.GetBool(), row.mValue[0] != 0.0);
        } else if (type == "Enum") {
            EXPECT_EQ(property.GetInt(), static_cast<int>(row.mValue[0]));
        } else if (type == "Vector") {
            ExpectVector(property, row.mValue[0], row.mValue[1], row.mValue[2]);
        } else if (type != "object") {
            // Weight and Number rows end up here. Object rows skip all the branches, since their
            // contents are links and not a value.
            EXPECT_EQ(property.GetDouble(), row.mValue[0]);
        }
    }
    // Nothing beyond the table.
    for (int type = 1; type <= 6; ++type) {
        EXPECT_EQ(Make(type)->GetPropertyCount(), rowsOfType[type]) << "type " << type;
    }
}

// The two sides are two views of one value, so the test writes through each of them in turn and
// reads through the other. A copy kept on either side would go stale and fail here.
TEST_F(KVizConstraintTest, PublicValuesReachTheBlockAccessors) {
    auto* ik = static_cast<KVizConstraintSingleChainIK*>(Make(5));
    auto* block = dynamic_cast<KVizConstraintSingleChainIK_internal*>(Block(ik));
    ASSERT_NE(block, nullptr);
    // The public object overwrote the block's initial "Active".
    EXPECT_TRUE(block->GetActive());
    // The block reports the default of 1 from the table, which is eSCSolver. The write below moves
    // it to 0, so the change is visible and cannot be mistaken for the starting value.
    EXPECT_EQ(block->GetSolverType(), KVizConstraintSingleChainIK::eSCSolver);

    KVizProperty solver = ik->FindProperty("SolverType");
    EXPECT_TRUE(solver.SetInt(KVizConstraintSingleChainIK::eRPSolver));
    EXPECT_EQ(block->GetSolverType(), 0);
    block->SetEvaluateTSAnim(KVizConstraintSingleChainIK::eEvalTSAlways);
    EXPECT_EQ(ik->FindProperty("EvaluateTSAnim").GetInt(), 2);
    block->SetLock(true);
    EXPECT_TRUE(ik->FindProperty("Lock").GetBool());

    auto* parent = Make(4);
    auto* parentBlock = dynamic_cast<KVizConstraintParent_internal*>(Block(parent));
    ASSERT_NE(parentBlock, nullptr);
    EXPECT_TRUE(parentBlock->GetAffectRotationZ());
    EXPECT_FALSE(parentBlock->GetAffectScalingX());
    // AffectScalingY starts as false, unlike the translation and rotation flags, so setting it to
    // true proves that the write arrived in the block.
    EXPECT_TRUE(parent->FindProperty("AffectScalingY").SetBool(true));
    EXPECT_TRUE(parentBlock->GetAffectScalingY());
}

TEST_F(KVizConstraintTest, EnumerationsListTheirTexts) {
    struct Case {
        int mType;
        const char* mName;
        std::vector<std::string> mTexts;
    };
    const Case kCases[] = {
        {6, "WorldUpType", {"Scene Up", "Object Up", "Object Rotation Up", "Vector", "None"}},
        {5, "SolverType", {"ikRPSolver", "ikSCSolver"}},
        {5, "PoleVectorType", {"Vector", "Object"}},
        {5, "EvaluateTSAnim", {"Never", "Auto", "Always"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        KVizConstraint* constraint = Make(c.mType);
        const KVizProperty property = constraint->FindProperty(c.mName);
        ASSERT_EQ(property.GetEnumCount(), static_cast<int>(c.mTexts.size()));
        for (int i = 0; i < property.GetEnumCount(); ++i) {
            // The position of a text is the integer the property stores. For WorldUpType, value 3
            // is therefore "Vector"; reordering the texts would change the meaning of stored
            // numbers.
            EXPECT_EQ(property.GetEnumValue(i), c.mTexts[static_cast<std::size_t>(i)]);
        }
        // The naming function itself stops at both ends.
        KProperty* older = Block(constraint)->FindProperty(c.mName);
        ASSERT_NE(older, nullptr);
        EXPECT_EQ(older->GetType(), eKPropertyEnum);
        EXPECT_EQ(older->GetEnumItem(-1), nullptr);
        EXPECT_EQ(older->GetEnumItem(static_cast<int>(c.mTexts.size())), nullptr);
    }
}

// ---- object lists -------------------------------------------------------------------------------

TEST_F(KVizConstraintTest, ObjectListsReportTheirMaximumAndDirection) {
    constexpr int kUnlimited = KVizConstraintObjectList::kUnlimited;
    constexpr auto kSource = KVizConstraintObjectList::eSource;
    constexpr auto kDestination = KVizConstraintObjectList::eDestination;
    struct Case {
        int mType;
        const char* mName;
        int mMax;
        KVizConstraintObjectList::EDirection mDirection;
    };
    const Case kCases[] = {
        {6, "Aim At Object", kUnlimited, kSource},
        {6, "Constrained Object", 1, kDestination},
        {6, "World Up Object", 1, kSource},
        {5, "First Joint", 1, kDestination},
        {5, "End Joint", 1, kDestination},
        {5, "Effector", 1, kSource},
        {5, "Pole Vector Object", kUnlimited, kSource},
        {4, "Constrained object (Child)", 1, kDestination},
        {4, "Source (Parent)", kUnlimited, kSource},
        {1, "Constrained Object", 1, kDestination},
        {1, "Source", kUnlimited, kSource},
        {2, "Constrained Object", 1, kDestination},
        {2, "Source", kUnlimited, kSource},
        {3, "Constrained Object", 1, kDestination},
        {3, "Source", kUnlimited, kSource},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.mType) + " " + c.mName);
        const KVizConstraintObjectList* list = Block(Make(c.mType))->FindObjectList(c.mName);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetMaxCount(), c.mMax);
        EXPECT_EQ(list->GetDirection(), c.mDirection);
        EXPECT_EQ(list->GetType(), eKPropertyObject);
    }
    // WorldUpType does exist as a property of the aim constraint, but it is an enumeration, so the
    // lookup must check the kind of property as well as the name.
    EXPECT_EQ(Block(Make(6))->FindObjectList("WorldUpType"), nullptr);
}

TEST_F(KVizConstraintTest, ParentSourcesAreConnectedCountedAndFoundByIndex) {
    auto* parent = static_cast<KVizConstraintParent*>(Make(4));
    EXPECT_EQ(parent->GetConstraintSourceCount(), 0);
    EXPECT_EQ(parent->GetConstraintSource(0), nullptr);

    KVizNode* a = Node("A");
    KVizNode* b = Node("B");
    EXPECT_TRUE(parent->AddConstraintObject("Source (Parent)", a));
    // The property itself is the list: connecting to it is the same.
    EXPECT_TRUE(parent->FindProperty("Source (Parent)").ConnectSrcObject(b));
    EXPECT_EQ(parent->GetConstraintSourceCount(), 2);
    EXPECT_EQ(parent->GetConstraintSource(0), a);
    EXPECT_EQ(parent->GetConstraintSource(1), b);
    // With two sources the valid indices are 0 and 1, so 2 is the first index past the end.
    // Negative and far indices also give null.
    for (int index : {-1, 2, 1000}) EXPECT_EQ(parent->GetConstraintSource(index), nullptr);
    // Sources of the list are not sources of the constraint itself.
    EXPECT_EQ(parent->GetSrcObjectCount(), 0);

    EXPECT_TRUE(parent->RemoveConstraintObject("Source (Parent)", a));
    EXPECT_EQ(parent->GetConstraintSourceCount(), 1);
    // Removing A closes the gap: B moves from index 1 to index 0. An index held across a removal
    // may therefore name another source or none.
    EXPECT_EQ(parent->GetConstraintSource(0), b);
}

// The link is followed from both ends, because for a destination list the object holds the
// property as its source. Adding and removing must change the two ends together, or one of them
// would keep a link the other no longer knows.
TEST_F(KVizConstraintTest, ConstrainedObjectsAreDestinationsOfTheirList) {
    auto* position = Make(1);
    KVizNode* child = Node("Child");
    EXPECT_EQ(position->GetConstraintObjectCount("Constrained Object"), 0);
    EXPECT_TRUE(position->AddConstraintObject("Constrained Object", child));
    EXPECT_EQ(position->GetConstraintObjectCount("Constrained Object"), 1);
    EXPECT_EQ(position->GetConstraintObject("Constrained Object", 0), child);
    EXPECT_EQ(position->GetConstraintObject("Constrained Object", 1), nullptr);
    EXPECT_EQ(position->GetConstraintObject("Constrained Object", -1), nullptr);
    EXPECT_EQ(position->GetConstraintObjectCount("Source"), 0);

    // The child sees the property as one of its sources.
    const KVizProperty list = position->FindProperty("Constrained Object");
    ASSERT_EQ(child->GetSrcObjectCount(KVizPlug::ClassId), 1);
    auto* seen =
        dynamic_cast<KVizProperty*>(KVizObject::GetSrcObjectImpl(child, KVizPlug::ClassId, 0));
    ASSERT_NE(seen, nullptr);
    // The handle found through the child and the one found by name are separate objects, so they
    // are compared by value: equal handles refer to the same property.
    EXPECT_EQ(*seen, list);

    EXPECT_TRUE(position->RemoveConstraintObject("Constrained Object", child));
    EXPECT_EQ(position->GetConstraintObjectCount("Constrained Object"), 0);
    EXPECT_EQ(child->GetSrcObjectCount(KVizPlug::ClassId), 0);
}

TEST_F(KVizConstraintTest, ObjectListOperationsRefuseWhatIsNoList) {
    KVizConstraint* aim = Make(6);
    KVizNode* node = Node("N");
    // Three names are refused for different reasons: Weight is a number, WorldUpType an
    // enumeration, and Nothing matches no property. The cast on the null entry gives the braced
    // list one element type; a bare nullptr beside string literals would not compile.
    for (const char* name :
         {"Weight", "WorldUpType", "Nothing", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? name : "null");
        EXPECT_FALSE(aim->AddConstraintObject(name, node));
        EXPECT_EQ(aim->GetConstraintObjectCount(name), 0);
        EXPECT_EQ(aim->GetConstraintObject(name, 0), nullptr);
    }
    EXPECT_FALSE(aim->AddConstraintObject("Aim At Object", nullptr));
    // The node was never added, since the attempts above were refused, so there is no link to
    // remove and the call reports false.
    EXPECT_FALSE(aim->RemoveConstraintObject("Aim At Object", node));
    // The maximum is reported, not enforced.
    EXPECT_TRUE(aim->AddConstraintObject("World Up Object", node));
    EXPECT_TRUE(aim->AddConstraintObject("World Up Object", Node("M")));
    EXPECT_EQ(aim->GetConstraintObjectCount("World Up Object"), 2);
}

// ---- channels and offsets -----------------------------------------------------------------------

TEST_F(KVizConstraintTest, DefaultTakeHoldsChannelsOfTheBlocksValues) {
    struct Case {
        int mType;
        std::vector<std::string> mChannels;
    };
    const Case kCases[] = {
        {1, {"Translation", "Weight"}},
        {2, {"Rotation", "Weight"}},
        {3, {"Scaling", "Weight"}},
        {4, {"Weight"}},
        {5, {"PoleVector", "Twist", "Weight"}},
        // The aim block has no values; its vectors and weight belong to the public object.
        {6, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mType);
        KVizConstraint* constraint = Make(c.mType);
        EXPECT_EQ(Channels(constraint->GetDefaultTakeNode()), c.mChannels);
        // Later takes are copies of the default one.
        EXPECT_EQ(Channels(constraint->CreateTakeNode("Take 001")), c.mChannels);
    }
}

// SetOffset takes four components but the property holds three, so (1, 2, 3, 4) is stored as (1,
// 2, 3). Each kind with an offset names it differently, and for parent and single-chain IK the
// call must leave everything as it was.
TEST_F(KVizConstraintTest, SetOffsetWritesTheKindsOffsetVector) {
    struct Case {
        int mType;
        const char* mOffset;  // null: nothing changes
    };
    const Case kCases[] = {
        {6, "RotationOffset"}, {1, "Translation"}, {2, "Rotation"},
        {3, "Scaling"},        {4, nullptr},       {5, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mType);
        KVizConstraint* constraint = Make(c.mType);
        // A text snapshot of every property is taken first. Afterwards the offset must hold the
        // new vector and each other property must still match its entry, which catches a write
        // that reaches the wrong property.
        std::vector<std::string> before;
        for (int i = 0; i < constraint->GetPropertyCount(); ++i) {
            before.push_back(KVizPropertyGetString(constraint->GetProperty(i)).Buffer());
        }
        constraint->SetOffset(KVizVec4(1, 2, 3, 4));
        for (int i = 0; i < constraint->GetPropertyCount(); ++i) {
            const KVizProperty property = constraint->GetProperty(i);
            // The null check has to come first: kinds without an offset have no name to compare,
            // and strcmp must not be given null.
            if (c.mOffset && std::strcmp(property.GetName().Buffer(), c.mOffset) == 0) {
                ExpectVector(property, 1, 2, 3);
            } else {
                EXPECT_EQ(KVizPropertyGetString(property).Buffer(),
                          before[static_cast<std::size_t>(i)])
                    << property.GetName().Buffer();
            }
        }
    }
}

// ---- parent per-source offsets ------------------------------------------------------------------

TEST_F(KVizConstraintTest, ParentOffsetsFollowTheSourcesInitialName) {
    auto* parent = static_cast<KVizConstraintParent*>(Make(4));
    KVizNode* hips = Node("Model::Hips");
    ASSERT_STREQ(hips->GetInitialName(), "Model::Hips");
    KVizProperty::Create(parent, "Hips.Offset T", DTVector, "");
    KVizProperty::Create(parent, "Hips.Offset R", DTVector, "");
    const double translation[3] = {4, 5, 6};
    parent->FindProperty("Hips.Offset T").Set(translation, eVizValueDouble3);

    // Renamed after the offsets were made: both directions still find them.
    hips->SetName("Pelvis", false);
    // The fourth component given is 9, but the property stores three values and the getter fills
    // in 1, so what is read back is (1, 2, 3, 1).
    parent->SetRotationOffset(hips, KVizVec4(1, 2, 3, 9));
    const KVizVec4 rotation = parent->GetRotationOffset(hips);
    EXPECT_EQ(rotation, KVizVec4(1, 2, 3, 1));
    EXPECT_EQ(rotation[3], 1.0);
    const KVizVec4 offsetT = parent->GetTranslationOffset(hips);
    EXPECT_EQ(offsetT, KVizVec4(4, 5, 6, 1));
    EXPECT_EQ(offsetT[3], 1.0);
    ExpectVector(parent->FindProperty("Hips.Offset R"), 1, 2, 3);
    // The rename must neither redirect the lookup to the new name nor create a second property
    // under it, since either would separate the source from its stored offsets.
    EXPECT_FALSE(parent->FindProperty("Pelvis.Offset R").IsValid());
}

// A source without an offset property, and a null source, both read as (0, 0, 0, 1). Writing to
// them is ignored: the property count at the end shows that the setter does not create what it
// fails to find.
TEST_F(KVizConstraintTest, ParentOffsetsWithoutPropertyReadAsIdentity) {
    auto* parent = static_cast<KVizConstraintParent*>(Make(4));
    KVizNode* arm = Node("Arm");
    const int properties = parent->GetPropertyCount();
    const KVizVec4 identity(0, 0, 0, 1);
    for (const KVizObject* source :
         {static_cast<const KVizObject*>(arm), static_cast<const KVizObject*>(nullptr)}) {
        EXPECT_EQ(parent->GetTranslationOffset(source)[3], 1.0);
        EXPECT_EQ(parent->GetRotationOffset(source)[3], 1.0);
        EXPECT_EQ(parent->GetTranslationOffset(source), identity);
        EXPECT_EQ(parent->GetRotationOffset(source), identity);
        parent->SetRotationOffset(source, KVizVec4(1, 2, 3, 4));
    }
    EXPECT_EQ(parent->GetPropertyCount(), properties);
    // Names are compared exactly.
    KVizProperty::Create(parent, "arm.Offset R", DTVector, "");
    parent->SetRotationOffset(arm, KVizVec4(1, 2, 3, 4));
    ExpectVector(parent->FindProperty("arm.Offset R"), 0, 0, 0);
    EXPECT_EQ(parent->GetRotationOffset(arm), identity);
}

// ---- clones -------------------------------------------------------------------------------------

TEST_F(KVizConstraintTest, ClonesAreIndependentOfTheirSource) {
    for (int type = 1; type <= 6; ++type) {
        SCOPED_TRACE(type);
        KVizConstraint* source = Make(type, "Original");
        KVizProperty weight = source->FindProperty("Weight");
        weight.SetDouble(25.0);
        source->FindProperty("Active").SetBool(false);
        source->CreateTakeNode("Walk");
        source->GetError().SetLastError(0);

        const int objects = mManager->GetObjectCount();
        // A clone type of 1 is refused for these kinds while 2 succeeds, and the refusal must
        // leave no extra object in the manager.
        EXPECT_EQ(source->Clone(1), nullptr);
        EXPECT_EQ(mManager->GetObjectCount(), objects);

        auto* clone = dynamic_cast<KVizConstraint*>(source->Clone(2));
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone, source);
        EXPECT_EQ(clone->GetRuntimeClassId(), source->GetRuntimeClassId());
        EXPECT_EQ(clone->GetConstraintType(), type);
        EXPECT_STREQ(clone->GetName(), "Original");
        EXPECT_EQ(clone->GetTakeNodeCount(), 2);
        EXPECT_STREQ(clone->GetTakeNodeName(1), "Walk");
        EXPECT_EQ(clone->GetError().GetLastErrorID(), 0);
        EXPECT_STREQ(clone->GetError().GetLastErrorString(), "Error");
        EXPECT_NE(Block(clone), nullptr);
        // The clone needs a block of its own. Sharing the block would let the two objects change
        // each other's values and would leave the clone without internals once the source is gone.
        EXPECT_NE(Block(clone), Block(source));
        EXPECT_EQ(clone->GetPropertyCount(), source->GetPropertyCount());
        EXPECT_EQ(clone->FindProperty("Weight").GetDouble(), 25.0);
        EXPECT_FALSE(clone->FindProperty("Active").GetBool());

        // Both directions are tried. Writing 75 to the clone must leave 25 in the source, and then
        // writing 10 to the source must leave 75 in the clone.
        clone->FindProperty("Weight").SetDouble(75.0);
        EXPECT_EQ(weight.GetDouble(), 25.0);
        weight.SetDouble(10.0);
        EXPECT_EQ(clone->FindProperty("Weight").GetDouble(), 75.0);

        // The clone outlives its source.
        source->Destroy();
        EXPECT_EQ(clone->FindProperty("Weight").GetDouble(), 75.0);
        EXPECT_TRUE(clone->FindProperty("Active").SetBool(true));
        EXPECT_TRUE(clone->FindProperty("Active").GetBool());
    }
}

// Covers values that only one kind has. The solver type is set to 0 because its default is 1, so a
// clone that kept the default would be noticed.
TEST_F(KVizConstraintTest, CloneTakesTheKindsOwnValues) {
    auto* ik = Make(5);
    ik->FindProperty("SolverType").SetInt(0);
    const double pole[3] = {7, 8, 9};
    ik->FindProperty("PoleVector").Set(pole, eVizValueDouble3);
    auto* aim = Make(6);
    aim->SetOffset(KVizVec4(1, 2, 3, 0));
    aim->FindProperty("WorldUpType").SetInt(KVizConstraintAim::eAimAtVector);

    auto* ikClone = static_cast<KVizConstraint*>(ik->Clone(2));
    auto* aimClone = static_cast<KVizConstraint*>(aim->Clone(2));
    ASSERT_NE(ikClone, nullptr);
    ASSERT_NE(aimClone, nullptr);
    EXPECT_EQ(ikClone->FindProperty("SolverType").GetInt(), 0);
    ExpectVector(ikClone->FindProperty("PoleVector"), 7, 8, 9);
    ExpectVector(aimClone->FindProperty("RotationOffset"), 1, 2, 3);
    EXPECT_EQ(aimClone->FindProperty("WorldUpType").GetInt(), 3);
    // Connections stay with the source.
    aim->AddConstraintObject("Aim At Object", Node("Target"));
    auto* second = static_cast<KVizConstraint*>(aim->Clone(2));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetConstraintObjectCount("Aim At Object"), 0);
}

TEST_F(KVizConstraintTest, RemovedPropertyLeavesItsHandleInvalid) {
    KVizConstraint* aim = Make(6);
    KVizProperty offset = aim->FindProperty("RotationOffset");
    ASSERT_TRUE(offset.IsValid());
    // This removes the property from the constraint itself, not just the local handle, so a new
    // lookup by name finds nothing.
    offset.Destroy();
    EXPECT_FALSE(aim->FindProperty("RotationOffset").IsValid());
    // Nothing to write into any more; nothing breaks.
    aim->SetOffset(KVizVec4(1, 2, 3, 4));
    EXPECT_FALSE(aim->FindProperty("RotationOffset").IsValid());
}

// ---- the default take, built when first reached -------------------------------------------------

// Every animatable property of the object set to values of its own, through the object.
void SetAnimatableValues(KVizConstraint& constraint, double base) {
    for (int i = 0; i < constraint.GetPropertyCount(); ++i) {
        KVizProperty property = constraint.GetProperty(i);
        if (!property.GetFlag(KVizProperty::eAnimatable)) continue;
        const double value[3] = {base + i, base + 2 * i, base + 3 * i};
        if (property.GetPropertyType() == KVizProperty::eVector) {
            property.Set(value, eVizValueDouble3);
        } else {
            property.SetDouble(value[0]);
        }
    }
}

struct ConstraintSteps {
    const char* mName;
    // A plain function pointer, so the lambdas in the table cannot capture anything; whatever a
    // step needs must come from the constraint it is given.
    void (*mRun)(KVizConstraint& constraint);
};

// Every entry is run on every kind and twice per round, once for each of the compared constraints.
// A step must therefore suit all kinds and do the same on both objects.
const ConstraintSteps kConstraintSteps[] = {
    {"nothing", [](KVizConstraint&) {}},
    {"values", [](KVizConstraint& c) { SetAnimatableValues(c, 3.0); }},
    {"values twice", [](KVizConstraint& c) {
         SetAnimatableValues(c, 3.0);
         SetAnimatableValues(c, -8.5);
     }},
    {"properties of the object's own",
     [](KVizConstraint& c) {
         // Plain never gets the animatable flag, so SetAnimatableValues passes over it and it
         // keeps 2. Animated does get the flag, so its 3 is overwritten by the call further down.
         KVizProperty::Create(&c, "Plain", DTNumber, "").SetDouble(2.0);
         KVizProperty animated = KVizProperty::Create(&c, "Animated", DTNumber, "");
         animated.ModifyFlag(KVizProperty::eAnimatable, true);
         animated.SetDouble(3.0);
         SetAnimatableValues(c, 1.0);
         // A name that finds a component channel of the block's vectors.
         KVizProperty clash = KVizProperty::Create(&c, "X", DTNumber, "");
         clash.ModifyFlag(KVizProperty::eAnimatable, true);
         clash.SetDouble(7.0);
     }},
    {"a value removed",
     [](KVizConstraint& c) {
         SetAnimatableValues(c, 4.0);
         KVizProperty weight = c.FindProperty("Weight");
         // The check lets the step run on a constraint that has no Weight. After the removal the
         // properties behind it move down one index, so the next round of values is also spread
         // differently.
         if (weight.IsValid()) weight.Destroy();
         SetAnimatableValues(c, 5.0);
     }},
    {"another take, then values",
     [](KVizConstraint& c) {
         SetAnimatableValues(c, 2.0);
         c.CreateTakeNode("Walk");
         // Making Walk current before the second round means that the values are set once with the
         // default take current and once with another.
         c.SetCurrentTakeNode("Walk");
         SetAnimatableValues(c, 6.0);
     }},
};

// Runs the same steps on two constraints that differ in one respect: one has its default take
// fetched before the steps, the other does not. If building the take late missed or altered a
// value, their descriptions would differ.
TEST_F(KVizConstraintTest, DefaultTakeReachedLateHoldsWhatOneReachedEarlyHolds) {
    const auto make = [this](int type, const char* name) -> KVizConstraint* {
        // Characters are constraints too but have their own creation function, since
        // CreateKVizConstraint accepts only the six kinds tested above.
        if (type == KVizConstraint::eCharacter) return KVizCharacter::Create(mManager.get(), name);
        return Make(type, name);
    };
    for (int type = KVizConstraint::ePosition; type <= KVizConstraint::eCharacter; ++type) {
        for (const ConstraintSteps& steps : kConstraintSteps) {
            SCOPED_TRACE(std::to_string(type) + " " + steps.mName);
            KVizConstraint* early = make(type, "early");
            // This call does more than check for null. It is what makes the early object reach its
            // default take, so it has to stay ahead of the steps.
            ASSERT_NE(early->GetDefaultTakeNode(), nullptr);
            KVizConstraint* late = make(type, "late");
            // Counting, naming and choosing the takes does not need the channels.
            EXPECT_EQ(late->GetTakeNodeCount(), 1);
            EXPECT_STREQ(late->GetTakeNodeName(0), "Default");
            EXPECT_TRUE(late->SetCurrentTakeNode("Default"));
            steps.mRun(*early);
            steps.mRun(*late);
            // The whole description of the takes is compared as one value, so a difference in any
            // take it covers fails the round, and the trace names the kind and the steps.
            EXPECT_EQ(KVizDescribeTakes(*late), KVizDescribeTakes(*early));
            // Both objects are removed at the end of each round, so the next pair is built without
            // them in the manager.
            early->Destroy();
            late->Destroy();
        }
    }
}

}  // namespace
